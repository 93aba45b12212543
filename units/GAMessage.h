#pragma once
// A timeline of messages keyed by time in seconds. Effect nodes derive from it:
// the script parser fills the timeline and the node fires and erases the entries
// whose time has come. A copy owns its own messages.

#include <map>
#include <string>
#include <vector>

#include "GAEffectParams.h"

class CGAMessage {
public:
    using Timeline = std::map<float, std::vector<CGAEffectParams>>;

    CGAMessage() = default;
    CGAMessage(const CGAMessage&) = default;
    CGAMessage& operator=(const CGAMessage&) = default;
    // Virtual: effect nodes are deleted through this base as well as their own type.
    virtual ~CGAMessage() = default;

    // Accepts a message and does nothing with it; answers true.
    virtual bool OnMessage(CGAEffectParams message);

    // Appends a message {name, "type" = type, "name" = name} to the entry of `time`,
    // after any message already added at the same time; always true.
    bool AddMessage(float time, const std::string& type, const std::string& name);

    // The entries in ascending time; the owner erases entries once handled.
    Timeline& GetTimeline() { return m_Timeline; }
    const Timeline& GetTimeline() const { return m_Timeline; }

private:
    Timeline m_Timeline;
};
