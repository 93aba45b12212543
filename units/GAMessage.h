#pragma once
// A timeline of messages keyed by time in seconds. Effect nodes derive from it:
// the script parser fills the timeline and the node fires and erases the entries
// whose time has come. A copy owns its own messages.
//
// Every effect of one definition carries the same messages, so a list may share
// a timeline that nobody changes any more instead of copying it: the entries are
// then read in place and firing only moves past them. Adding a message, or
// asking for the timeline itself, first turns what is left into the list's own.

#include <map>
#include <memory>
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

    // Takes the messages of `timeline`, which must not change while any list
    // shares it: as AddMessage of each in order would, but an empty list reads
    // them in place.
    void ShareTimeline(const std::shared_ptr<const Timeline>& timeline);

    // The entries in ascending time; the owner erases entries once handled.
    Timeline& GetTimeline()
    {
        MakeOwn();
        return m_Timeline;
    }
    const Timeline& GetTimeline() const
    {
        MakeOwn();
        return m_Timeline;
    }

    // Fires the entries from the earliest while `due(time)` holds: each entry
    // leaves the list, then `handle(message)` runs for each of its messages in
    // order. A handler may add messages; they are considered in the same call.
    template <class Due, class Handle>
    void FireDue(Due due, Handle handle);

    // The earliest entry's messages, or none: for asking the memory ahead.
    const void* FirstEntryAddress() const;

private:
    // Turns the shared entries not yet fired into this list's own.
    void MakeOwn() const;

    mutable Timeline m_Timeline;
    // A shared timeline and its first entry not yet fired; m_Timeline is then empty.
    mutable std::shared_ptr<const Timeline> m_Shared;
    mutable Timeline::const_iterator m_SharedNext;
};

template <class Due, class Handle>
void CGAMessage::FireDue(Due due, Handle handle)
{
    while (m_Shared) {
        if (m_SharedNext == m_Shared->end()) {
            m_Shared.reset();
            break;
        }
        if (!due(m_SharedNext->first))
            return;
        // The shared messages outlive the handlers even if one of them makes the
        // list its own: hold the timeline for the call.
        const std::shared_ptr<const Timeline> held = m_Shared;
        const Timeline::const_iterator entry = m_SharedNext++;
        for (const CGAEffectParams& message : entry->second)
            handle(message);
    }
    while (!m_Timeline.empty() && due(m_Timeline.begin()->first)) {
        const std::vector<CGAEffectParams> messages = std::move(m_Timeline.begin()->second);
        m_Timeline.erase(m_Timeline.begin());
        for (const CGAEffectParams& message : messages)
            handle(message);
    }
}
