#pragma once
// The game log's lines as tests see them. Header only: include it from tests
// that link app (CGALogManager lives there).

#include <initializer_list>
#include <string>
#include <vector>

#include "GALogManager.h"

// A listener keeping every line, and the error lines (level 1) apart.
class LogCapture : public CGALogListener {
public:
    void OnLogMessage(const std::string& message, int level) override
    {
        all.push_back(message);
        if (level == 1)
            errors.push_back(message);
    }
    // Whether some error line holds every one of the fragments.
    bool Has(std::initializer_list<const char*> fragments) const
    {
        for (const std::string& e : errors) {
            bool every = true;
            for (const char* f : fragments)
                every = every && e.find(f) != std::string::npos;
            if (every)
                return true;
        }
        return false;
    }
    bool Mentions(const std::string& text) const { return Has({text.c_str()}); }
    void Clear()
    {
        all.clear();
        errors.clear();
    }

    std::vector<std::string> all;
    std::vector<std::string> errors;
};

// A game log of its own (file writing off) whose lines are captured while it lives.
class CapturedLog : public LogCapture {
public:
    explicit CapturedLog(const std::string& file) : m_Log(file, false) { m_Log.AddListener(this); }
    ~CapturedLog() override { m_Log.RemoveListener(this); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

private:
    CGALogManager m_Log;
};
