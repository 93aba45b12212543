// CTest runs every test case as its own process, many at once, in one working
// folder. Each case gets a folder of its own under it, so files that tests
// write (settings, saves, logs) never collide.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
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
