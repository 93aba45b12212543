#pragma once
// The game's own log file. Start-up creates the one instance with writing off,
// so only listeners see messages then; it lives until the process ends.

#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <OgreSingleton.h>

class CGALogListener {
public:
    virtual ~CGALogListener() = default;
    // Called for every message, whether or not the file is written.
    virtual void OnLogMessage(const std::string& message, int level) = 0;
};

// Shows error lines (level 1) where a player and a maintainer look: standard error
// and OGRE's log (when OGRE runs). Other levels stay with the game's log.
class CGAErrorEcho : public CGALogListener {
public:
    void OnLogMessage(const std::string& message, int level) override;
    // One error line to standard error and OGRE's log, whoever logs it.
    static void Echo(const std::string& message);
};

class CGALogManager : public Ogre::Singleton<CGALogManager> {
public:
    // Opens (truncates) the file and writes "Log Manager Start" when enabled.
    CGALogManager(const std::string& file, bool enabled);
    // Writes "Log Manager Shut down" when enabled.
    virtual ~CGALogManager();

    // Hands the message to every listener, then writes one stamped line when enabled.
    // Level 0 is standard, 1 error; other levels carry no tag.
    void LogMessage(const std::string& message, int level = 0);
    // Appends a listener (not owned).
    void AddListener(CGALogListener* listener);
    // Removes the listener's first occurrence; an unknown listener changes nothing.
    void RemoveListener(CGALogListener* listener);
    bool IsEnabled() const { return m_Enabled; }

    // One log line without its line end: "Y-M-D h:m:s " stamp, tag, message.
    static std::string FormatLine(const std::tm& time, const std::string& message, int level);

    static CGALogManager& getSingleton();
    static CGALogManager* getSingletonPtr();

private:
    std::string m_FileName;
    std::ofstream m_File;
    bool m_Enabled;
    std::vector<CGALogListener*> m_Listeners;
};

// The game's log as start-up makes it: "Talvex.txt" with writing off, so no file
// appears, and error lines echoed by a CGAErrorEcho that lives with the process.
CGALogManager* CreateGameLog();
