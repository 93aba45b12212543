/*
 * Implements sharing with copy-on-write. A list that owns nothing may point at a shared timeline
 * together with an iterator to its next unfired entry. Any change first copies that unfired
 * remainder into the list's own map.
 */
#include "GAMessage.h"

bool CGAMessage::OnMessage(CGAEffectParams) { return true; }

bool CGAMessage::AddMessage(float time, const std::string& type, const std::string& name)
{
    MakeOwn();
    CGAEffectParams message;
    message.Name = name;
    message.Values["type"] = type;
    message.Values["name"] = name;
    m_Timeline[time].push_back(std::move(message));
    return true;
}

void CGAMessage::ShareTimeline(const std::shared_ptr<const Timeline>& timeline)
{
    if (!timeline || timeline->empty())
        return;
    // Sharing starts only on an empty list that shares nothing, so MakeOwn can insert the
    // remainder without merging.
    if (m_Timeline.empty() && !m_Shared) {
        m_Shared = timeline;
        m_SharedNext = timeline->begin();
        return;
    }
    MakeOwn();
    // Messages at a time that is already present are appended after the existing ones, as repeated
    // AddMessage calls would do.
    for (const auto& entry : *timeline) {
        std::vector<CGAEffectParams>& messages = m_Timeline[entry.first];
        messages.insert(messages.end(), entry.second.begin(), entry.second.end());
    }
}

const void* CGAMessage::FirstEntryAddress() const
{
    if (m_Shared)
        return m_SharedNext != m_Shared->end() ? &*m_SharedNext : nullptr;
    return m_Timeline.empty() ? nullptr : &*m_Timeline.begin();
}

void CGAMessage::MakeOwn() const
{
    if (!m_Shared)
        return;
    // Sharing starts only on an empty list, and every change ends it first.
    m_Timeline.insert(m_SharedNext, m_Shared->end());
    m_Shared.reset();
}
