/*
 * Tests the pak command-line tool and the pak writer. The tool is run as a child process with its
 * error output merged into its standard output, so each case checks the full output and the exit
 * code. The cases cover a pack, list and cat round trip, one-line error messages, a warning for an
 * entry the file cuts short, and WritePak's refusal of bad names. All files are written relative
 * to the current directory, and some tests reuse names, such as old.pak.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "GAPAK.h"
#include "PakWriter.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// status holds the tool's exit code, or -1 when popen failed or the tool did not exit normally.
struct ToolRun {
    int status;
    std::string out; // standard output and standard error together
};

ToolRun Tool(const std::string& arguments)
{
    // Appending 2>&1 makes the shell send error messages into the same pipe, which is why the
    // expected texts below include the tool's warnings and errors.
    const std::string command = std::string(YUNLEI_PAK_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ToolRun run{-1, ""};
    if (!pipe)
        return run;
    char buffer[4096];
    size_t count;
    // The loop reads until fread returns 0, so output longer than the buffer is kept whole.
    while ((count = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.out.append(buffer, count);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace

TEST(PakTool, PackListCat)
{
    // This removes src/self.pak from an earlier run, so the first pack sees only the three files
    // written below.
    fs::remove_all("src");
    WriteFile("src/unit.xml", "<units/>\n");
    WriteFile("src/models/Knight.mesh", std::string("\0\1\2", 3));
    WriteFile("src/empty.txt", "");

    ToolRun pack = Tool("pack src out.pak");
    EXPECT_EQ(pack.status, 0) << pack.out;
    EXPECT_EQ(pack.out, "");

    Ogre::PakArchive archive("out.pak", "Pak");
    archive.load();
    // The names come back sorted, and the file in the subfolder is named with a '/'.
    EXPECT_EQ(*archive.list(), (Ogre::StringVector{"empty.txt", "models/Knight.mesh", "unit.xml"}));

    ToolRun list = Tool("list out.pak");
    EXPECT_EQ(list.status, 0);
    // Each line is a name, a tab and a size: "<units/>\n" is 8 characters plus the newline, so 9
    // bytes.
    EXPECT_EQ(list.out, "empty.txt\t0\nmodels/Knight.mesh\t3\nunit.xml\t9\n");

    // The name asked for differs from the stored name in case and still finds the entry.
    ToolRun cat = Tool("cat out.pak models/knight.MESH");
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, std::string("\0\1\2", 3));

    // Packing again, with the pak inside the folder, leaves the pak itself out.
    ToolRun again = Tool("pack src src/self.pak");
    EXPECT_EQ(again.status, 0) << again.out;
    Ogre::PakArchive self("src/self.pak", "Pak");
    self.load();
    EXPECT_EQ(self.list()->size(), 3u);
}

TEST(PakTool, ErrorsAreOneLineAndNonZero)
{
    // The first 72 bytes form an all-zero header. The second header, named "loop", starts at 72
    // and stores offset 0, so reading it would go backwards, and the tool reports that.
    std::string loop(72, '\0');
    loop.replace(0, 4, "loop");
    WriteFile("loop.pak", std::string(72, '\0') + loop); // second header points back at 0
    // The empty file opens as a pak with no entries, so cat gets as far as the entry lookup.
    WriteFile("good.pak", "");

    struct Case {
        const char* arguments;
        const char* message;
    };
    const Case cases[] = {
        {"list loop.pak",
         "yunlei-pak: Pak archive 'loop.pak': the header at offset 72 stores offset 0 and size 0, so the next "
         "header would not come after it\n"},
        {"list missing.pak", "yunlei-pak: Cannot open file: missing.pak\n"},
        {"cat good.pak nothing", "yunlei-pak: no entry 'nothing' in good.pak\n"},
        {"pack no-such-folder x.pak", "yunlei-pak: not a folder: no-such-folder\n"},
    };
    for (const Case& c : cases) {
        ToolRun run = Tool(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_EQ(run.out, c.message) << c.arguments;
    }
    // Missing arguments give exit code 2, apart from the code 1 used for failures during a run.
    EXPECT_EQ(Tool("").status, 2);
    EXPECT_EQ(Tool("list").status, 2);
}

TEST(PakTool, CutEntryIsReportedAndKept)
{
    std::string pak(72, '\0');
    pak.replace(0, 5, "a.txt");
    pak[68] = 100; // claims 100 bytes, holds 3
    WriteFile("cut.pak", pak + "abc");
    ToolRun list = Tool("list cut.pak");
    // A cut entry is only a warning: the exit code stays 0 and the entry is listed with the 3
    // bytes that exist.
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out, "yunlei-pak: WARNING: Pak archive 'cut.pak': entry 'a.txt' at offset 0 holds 100 bytes "
                        "but the file ends after 3; reading 3, and no entry stored after it can be found\na.txt\t3\n");
}

TEST(PakWriter, RefusesNamesThatWouldBeLostOrCut)
{
    fs::remove_all("names");
    WriteFile("names/Unit.xml", "1");
    WriteFile("names/unit.XML", "2");
    WriteFile("names/" + std::string(64, 'x'), "3");
    WriteFile("old.pak", "old contents");

    // The folder reads without error. The clashing and too-long names are refused only when
    // WritePak writes them.
    auto sources = CollectPakFolder("names");
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_THROW(WritePak("old.pak", sources), std::runtime_error);
    // Two names that differ only in case are refused together.
    EXPECT_THROW(WritePak("old.pak", {sources[0], sources[1]}), std::runtime_error);
    EXPECT_THROW(WritePak("old.pak", {{"", "names/Unit.xml"}}), std::runtime_error);
    EXPECT_THROW(WritePak("old.pak", {{"a", "names/nothing"}}), std::runtime_error);
    // A refused pack leaves the old pak as it was and no temporary file behind.
    EXPECT_EQ(ReadFile("old.pak"), "old contents");
    EXPECT_FALSE(fs::exists("old.pak.tmp"));

    // 63 characters is accepted where 64 was refused. The first member of each pair is the stored
    // name, and the second is the source file.
    WritePak("old.pak", {{std::string(63, 'y'), "names/Unit.xml"}});
    Ogre::PakArchive archive("old.pak", "Pak");
    archive.load();
    EXPECT_EQ(*archive.list(), (Ogre::StringVector{std::string(63, 'y')}));
}
