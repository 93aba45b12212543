// libFuzzer target for the pak index and its entry streams; tools/fuzz-pak.sh
// builds and runs it (clang only, not part of the normal build).
// Each input is written to a file and indexed as a pak; every entry is then read
// through each of OGRE's reading paths. Besides the sanitizers it checks that entries
// lie inside the file, that streams end at their entry's size, and that no line
// reader can go round more often than the entry has bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include <OgreException.h>

#include "GAPAK.h"

namespace {

void Check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "pak fuzz: %s\n", what);
        std::abort();
    }
}

const std::string& InputPath()
{
    static const std::string path =
        (access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm") : std::string("/tmp")) + "/yunlei-pak-fuzz-" +
        std::to_string(getpid()) + ".pak";
    return path;
}

void ReadEntry(Ogre::PakArchive& archive, const Ogre::PakArchive::Entry& entry, uint8_t knob)
{
    Ogre::DataStreamPtr stream = archive.open(entry.Name);
    Check(stream != nullptr, "a listed entry does not open");
    const size_t size = entry.Size;
    Check(stream->size() == size, "stream size differs from the index");

    // Plain reads in steps of 1 to 256 bytes.
    std::string bytes;
    char buffer[257];
    const size_t step = size_t(knob) + 1;
    size_t count;
    for (size_t rounds = 0; (count = stream->read(buffer, step)) > 0; ++rounds) {
        Check(rounds <= size, "read goes on past the entry");
        bytes.append(buffer, count);
    }
    Check(bytes.size() == size, "read delivered a different size");
    Check(stream->eof(), "no eof at the entry's end");

    stream->seek(0);
    Check(stream->getAsString() == bytes, "getAsString differs from read");

    // Line readers with a small buffer, and with OGRE's own loops.
    stream->seek(0);
    const size_t maxCount = 1 + knob % 16; // 0 stores nothing and never moves, as in OGRE
    for (size_t rounds = 0; !stream->eof(); ++rounds) {
        Check(rounds <= size + 1, "readLine does not move on");
        stream->readLine(buffer, maxCount, knob & 1 ? "\n" : ";x");
        Check(stream->tell() <= size, "readLine left the entry");
    }
    stream->seek(0);
    for (size_t rounds = 0; !stream->eof(); ++rounds) {
        Check(rounds <= size + 1, "getLine does not move on");
        stream->getLine(knob & 2);
    }
    stream->seek(0);
    for (size_t rounds = 0; !stream->eof(); ++rounds) {
        Check(rounds <= size + 1, "skipLine does not move on");
        stream->skipLine();
    }

    stream->seek(size_t(knob) * 977);
    Check(stream->tell() <= size, "seek left the entry");
    stream->skip(-long(knob) * 31);
    Check(stream->tell() <= size, "skip left the entry");
    stream->skip(long(size) + 1 + long(knob) * 1000003);
    Check(stream->tell() == size, "skip forward did not stop at the end");
    stream->close();
    Check(stream->read(buffer, 1) == 0 && stream->eof(), "a closed stream reads");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = InputPath();
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Ogre::PakArchive archive(path, "Pak");
    try {
        archive.load();
    } catch (const Ogre::InvalidParametersException&) {
        return 0; // a malformed header: refused, as it should be
    }

    const uint8_t knob = size > 0 ? data[size - 1] : 0;
    int opened = 0;
    for (const auto& item : archive.GetEntries()) {
        const Ogre::PakArchive::Entry& entry = item.second;
        Check(uint64_t(entry.Offset) + Ogre::kPakHeaderSize + entry.Size <= size, "an entry runs past the file");
        Check(archive.exists(entry.Name), "a listed entry does not exist");
        if (opened++ < 32)
            ReadEntry(archive, entry, knob);
    }
    Check(archive.list()->size() == archive.GetEntries().size(), "list differs from the index");
    Check(archive.list(true, true)->empty(), "a pak lists folders");
    archive.find("*.x");
    return 0;
}
