// yunlei-pak: packs a folder into a pak file, lists a pak, prints one entry.
//   yunlei-pak pack DIR OUT
//   yunlei-pak list PAK        one line per entry: name, a tab, size
//   yunlei-pak cat PAK NAME    the entry's bytes on standard output
// Errors are one line on standard error and a non-zero exit status.

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include <OgreException.h>
#include <OgreLogManager.h>

#include "GAPAK.h"
#include "PakWriter.h"

namespace {

// Pak warnings (an entry cut at the end of the file) go to standard error; OGRE's
// own echo of exceptions does not, since the caught message says it once.
class WarningsToStderr : public Ogre::LogListener {
public:
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel, bool, const Ogre::String&,
                       bool& skipThisMessage) override
    {
        if (message.compare(0, 8, "WARNING:") == 0)
            std::cerr << "yunlei-pak: " << message << '\n';
        skipThisMessage = true;
    }
};

int Usage()
{
    std::cerr << "usage: yunlei-pak pack DIR OUT | list PAK | cat PAK NAME\n";
    return 2;
}

int Pack(const std::string& dir, const std::string& out)
{
    WritePak(out, CollectPakFolder(dir, {out, out + ".tmp"}));
    return 0;
}

int List(const std::string& pak)
{
    Ogre::PakArchive archive(pak, "Pak");
    archive.load();
    for (const auto& item : archive.GetEntries())
        std::cout << item.second.Name << '\t' << item.second.Size << '\n';
    return 0;
}

int Cat(const std::string& pak, const std::string& name)
{
    Ogre::PakArchive archive(pak, "Pak");
    archive.load();
    Ogre::DataStreamPtr stream = archive.open(name);
    if (!stream)
        throw std::runtime_error("no entry '" + name + "' in " + pak);
    char buffer[64 * 1024];
    size_t count;
    while ((count = stream->read(buffer, sizeof(buffer))) > 0)
        std::cout.write(buffer, std::streamsize(count));
    std::cout.flush();
    if (!std::cout)
        throw std::runtime_error("cannot write to standard output");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Ogre::LogManager logs;
    WarningsToStderr warnings;
    logs.createLog("yunlei-pak", true, false, true)->addListener(&warnings);

    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "pack" && argc == 4)
            return Pack(argv[2], argv[3]);
        if (command == "list" && argc == 3)
            return List(argv[2]);
        if (command == "cat" && argc == 4)
            return Cat(argv[2], argv[3]);
    } catch (const Ogre::Exception& e) {
        std::cerr << "yunlei-pak: " << e.getDescription() << '\n';
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "yunlei-pak: " << e.what() << '\n';
        return 1;
    }
    return Usage();
}
