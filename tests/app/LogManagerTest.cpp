#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "GALogManager.h"

namespace {

struct RecordingListener : CGALogListener {
    std::vector<std::pair<std::string, int>> seen;
    void OnLogMessage(const std::string& message, int level) override { seen.emplace_back(message, level); }
};

std::string ReadAll(const char* file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace

TEST(LogManager, LineFormat)
{
    std::tm t{};
    t.tm_year = 2011 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 2;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(CGALogManager::FormatLine(t, "boom", 1), "2011-3-2 9:5:7 (error)\tboom");
    EXPECT_EQ(CGALogManager::FormatLine(t, "hi", 0), "2011-3-2 9:5:7 ( std )\thi");
    EXPECT_EQ(CGALogManager::FormatLine(t, "x", 5), "2011-3-2 9:5:7 x");
}

TEST(LogManager, DisabledWritesNothingButReachesListeners)
{
    std::remove("disabled.txt");
    {
        CGALogManager log("disabled.txt", false);
        EXPECT_EQ(CGALogManager::getSingletonPtr(), &log);
        RecordingListener a, b;
        log.AddListener(&a);
        log.AddListener(&b);
        log.LogMessage("one", 0);
        log.RemoveListener(&a);
        log.RemoveListener(&a); // not registered any more: nothing changes
        log.LogMessage("two", 1);
        EXPECT_EQ(a.seen.size(), 1u);
        ASSERT_EQ(b.seen.size(), 2u);
        EXPECT_EQ(b.seen[1], std::make_pair(std::string("two"), 1));
    }
    EXPECT_EQ(CGALogManager::getSingletonPtr(), nullptr);
    EXPECT_FALSE(std::ifstream("disabled.txt").good());
}

TEST(LogManager, EnabledWritesStartLinesAndShutdown)
{
    {
        CGALogManager log("enabled.txt", true);
        log.LogMessage("path found", 0);
    }
    std::string text = ReadAll("enabled.txt");
    EXPECT_EQ(text.rfind("Log Manager Start\n", 0), 0u);
    EXPECT_NE(text.find("( std )\tpath found\n"), std::string::npos);
    EXPECT_NE(text.find("\nLog Manager Shut down\n"), std::string::npos);
    std::remove("enabled.txt");
}
