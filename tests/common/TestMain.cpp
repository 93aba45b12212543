// CTest runs every test case as its own process, many at once, in one working
// folder. Each case gets a folder of its own under it, so files that tests
// write (settings, saves, logs) never collide.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    setenv("YUNLEI_SOURCE_DIR", YUNLEI_SOURCE_DIR_DEFAULT, 0);
    setenv("YUNLEI_RUN_DIR", YUNLEI_RUN_DIR_DEFAULT, 0);
    // No sound card in CI: OpenAL Soft's null output.
    setenv("ALSOFT_DRIVERS", "null", 0);
    ::testing::InitGoogleTest(&argc, argv);
    std::string filter = ::testing::GTEST_FLAG(filter);
    if (!filter.empty() && filter != "*") {
        std::string folder;
        for (char c : filter)
            folder += (isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
        mkdir(folder.c_str(), 0755);
        if (chdir(folder.c_str()) != 0)
            return 2;
    }
    return RUN_ALL_TESTS();
}
