#pragma once
// Shared by the unit tests: the game log with its errors collected.

#include <memory>
#include <string>
#include <vector>

#include "GALogManager.h"

class ErrorCollector : public CGALogListener {
public:
    ErrorCollector() : m_Log(new CGALogManager("units-test-log.txt", false)) { m_Log->AddListener(this); }
    ~ErrorCollector() override { m_Log->RemoveListener(this); }

    void OnLogMessage(const std::string& message, int level) override
    {
        if (level == 1)
            errors.push_back(message);
    }
    // Whether some error line holds every one of the fragments.
    bool Has(std::initializer_list<const char*> fragments) const
    {
        for (const std::string& e : errors) {
            bool all = true;
            for (const char* f : fragments)
                all = all && e.find(f) != std::string::npos;
            if (all)
                return true;
        }
        return false;
    }

    std::vector<std::string> errors;

private:
    std::unique_ptr<CGALogManager> m_Log;
};
