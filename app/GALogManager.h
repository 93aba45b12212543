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
