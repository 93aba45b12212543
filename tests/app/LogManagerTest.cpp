/*
 * Tests CGALogManager: how it formats a line from a time, message and level, that it is the
 * singleton only for its lifetime, that it forwards each message to its listeners whether or not
 * it writes a file, and that an enabled log writes start and shut-down lines. The last test checks
 * that the game's log writes no file, yet error lines from LogDataError reach standard error and
 * OGRE's default log, both before and after the game log exists.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include <OgreLog.h>
#include <OgreLogManager.h>

#include "GADataFile.h"
#include "GALogManager.h"
#include "OgreHeadless.h"

namespace {

// Keeps each message and its level, in the order received.
struct RecordingListener : CGALogListener {
    std::vector<std::pair<std::string, int>> seen;
    void OnLogMessage(const std::string& message, int level) override { seen.emplace_back(message, level); }
};

// Returns the whole file, or an empty string when it cannot be opened.
std::string ReadAll(const char* file)
{
    std::ifstream in(file);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Records every OGRE log line; Has matches only lines logged at LML_CRITICAL, so an error must
// reach OGRE at that level.
struct OgreLines : Ogre::LogListener {
    std::vector<std::pair<std::string, Ogre::LogMessageLevel>> seen;
    void messageLogged(const Ogre::String& message, Ogre::LogMessageLevel level, bool, const Ogre::String&,
                       bool&) override
    {
        seen.emplace_back(message, level);
    }
    bool Has(const std::string& text) const
    {
        for (const auto& line : seen)
            if (line.first == text && line.second == Ogre::LML_CRITICAL)
                return true;
        return false;
    }
};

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
    // No field is zero-padded, and tm_mon counts from 0, so month 2 prints as 3; level 1 is tagged
    // (error) and 0 is ( std ).
    EXPECT_EQ(CGALogManager::FormatLine(t, "boom", 1), "2011-3-2 9:5:7 (error)\tboom");
    EXPECT_EQ(CGALogManager::FormatLine(t, "hi", 0), "2011-3-2 9:5:7 ( std )\thi");
    // Level 5 gets no tag and no tab, only a space after the time.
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
    // Destroying the manager clears the singleton pointer.
    EXPECT_EQ(CGALogManager::getSingletonPtr(), nullptr);
    // A disabled manager never creates its file.
    EXPECT_FALSE(std::ifstream("disabled.txt").good());
}

TEST(LogManager, EnabledWritesStartLinesAndShutdown)
{
    {
        CGALogManager log("enabled.txt", true);
        log.LogMessage("path found", 0);
    }
    std::string text = ReadAll("enabled.txt");
    // rfind from position 0 can match only at the start, so the file must begin with the start
    // line.
    EXPECT_EQ(text.rfind("Log Manager Start\n", 0), 0u);
    EXPECT_NE(text.find("( std )\tpath found\n"), std::string::npos);
    EXPECT_NE(text.find("\nLog Manager Shut down\n"), std::string::npos);
    std::remove("enabled.txt");
}

// The shipped game writes no log file, yet an error line (a broken data file, no
// sound device, a failed save) reaches standard error and OGRE's log, where a
// player and a maintainer look. Ordinary lines stay out of both.
TEST(LogManager, GameLogShowsErrorsWithoutWritingAFile)
{
    std::remove("Talvex.txt");
    OgreHeadless ogre;
    OgreLines ogreLines;
    Ogre::LogManager::getSingleton().getDefaultLog()->addListener(&ogreLines);
    // Start-up hands game.cfg's "ogrelog" (0 unless set) to OGRE's log.
    Ogre::LogManager::getSingleton().setLogDetail(static_cast<Ogre::LoggingLevel>(0));
    {
        std::unique_ptr<CGALogManager> log(CreateGameLog());
        EXPECT_FALSE(log->IsEnabled());
        // Capture starts before both lines, so the check shows the error was printed and the
        // ordinary line was not.
        testing::internal::CaptureStderr();
        LogDataError("save/hero: cannot write");
        log->LogMessage("path found", 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("save/hero: cannot write\n"), std::string::npos) << err;
        EXPECT_EQ(err.find("path found"), std::string::npos) << err;
        EXPECT_TRUE(ogreLines.Has("save/hero: cannot write"));
    }
    // Before the game's log exists (early start-up), the same two places.
    testing::internal::CaptureStderr();
    LogDataError("layout broken");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("layout broken"), std::string::npos);
    EXPECT_TRUE(ogreLines.Has("layout broken"));
    Ogre::LogManager::getSingleton().getDefaultLog()->removeListener(&ogreLines);
    // Neither the game log nor the early error created the game's log file.
    EXPECT_FALSE(std::ifstream("Talvex.txt").good());
}
