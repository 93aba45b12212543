/*
 * Implements the game's log. Each message goes first to every registered listener, then as a
 * stamped line to the file, but only when writing is enabled and the file opened. CreateGameLog
 * builds the start-up instance with writing off and a CGAErrorEcho that lives with the process, so
 * error lines still reach standard error and OGRE's log.
 */
#include "GALogManager.h"

#include <algorithm>
#include <cstdio>

#include <OgreLogManager.h>

template <> CGALogManager* Ogre::Singleton<CGALogManager>::msSingleton = nullptr;

CGALogManager& CGALogManager::getSingleton() { return *msSingleton; }
CGALogManager* CGALogManager::getSingletonPtr() { return msSingleton; }

CGALogManager::CGALogManager(const std::string& file, bool enabled) : m_FileName(file), m_Enabled(enabled)
{
    if (m_Enabled) {
        m_File.open(m_FileName, std::ios::out | std::ios::trunc);
        if (m_File)
            m_File << "Log Manager Start" << std::endl;
    }
}

CGALogManager::~CGALogManager()
{
    if (m_Enabled && m_File.is_open()) {
        m_File << "Log Manager Shut down" << std::endl;
        m_File.close();
    }
}

std::string CGALogManager::FormatLine(const std::tm& t, const std::string& message, int level)
{
    char stamp[64];
    // Fields are not zero-padded, so 5 minutes 3 seconds prints as ":5:3". tm_year counts from
    // 1900 and tm_mon from 0, hence the offsets.
    std::snprintf(stamp, sizeof(stamp), "%d-%d-%d %d:%d:%d ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                  t.tm_min, t.tm_sec);
    std::string line(stamp);
    if (level == 0)
        line += "( std )\t";
    else if (level == 1)
        line += "(error)\t";
    line += message;
    return line;
}

void CGALogManager::LogMessage(const std::string& message, int level)
{
    // Listeners run before the enabled check, so they see every message even while the file is off
    // or failed to open.
    for (CGALogListener* listener : m_Listeners)
        listener->OnLogMessage(message, level);
    if (!m_Enabled || !m_File.is_open())
        return;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's own tm rather than a shared static one.
    localtime_r(&now, &local);
    m_File << FormatLine(local, message, level) << std::endl;
}

void CGALogManager::AddListener(CGALogListener* listener) { m_Listeners.push_back(listener); }

void CGALogManager::RemoveListener(CGALogListener* listener)
{
    auto it = std::find(m_Listeners.begin(), m_Listeners.end(), listener);
    if (it != m_Listeners.end())
        m_Listeners.erase(it);
}

void CGAErrorEcho::OnLogMessage(const std::string& message, int level)
{
    if (level == 1)
        Echo(message);
}

void CGAErrorEcho::Echo(const std::string& message)
{
    std::fprintf(stderr, "yunlei: error: %s\n", message.c_str());
    std::fflush(stderr);
    if (Ogre::LogManager* ogre = Ogre::LogManager::getSingletonPtr())
        ogre->logMessage(message, Ogre::LML_CRITICAL);
}

CGALogManager* CreateGameLog()
{
    // A function-local static, so the pointer handed to AddListener stays valid for the rest of
    // the process.
    static CGAErrorEcho echo;
    CGALogManager* log = new CGALogManager("Talvex.txt", false);
    log->AddListener(&echo);
    return log;
}
