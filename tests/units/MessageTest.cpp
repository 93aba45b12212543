/*
 * Checks CGAMessage's timeline, a map from time to the messages due then. Entries ascend by time,
 * and messages at an equal time share one entry in the order they were added. FireDue passes each
 * due message to a callback once and removes it from the list. A list can share a read-only
 * timeline through ShareTimeline. Firing, copying, adding or asking for its timeline must then
 * behave as if the list had its own copy, and must leave the shared timeline unchanged.
 */
#include <gtest/gtest.h>

#include "GAMessage.h"

namespace {
// Collects the names at one time, in entry order, or nothing if there is no entry. The lookup is
// exact, so the caller must pass the same float that was added.
std::vector<std::string> NamesAt(const CGAMessage& m, float time)
{
    std::vector<std::string> names;
    auto entry = m.GetTimeline().find(time);
    if (entry != m.GetTimeline().end()) {
        for (const CGAEffectParams& p : entry->second)
            names.push_back(p.Name);
    }
    return names;
}
} // namespace

TEST(Message, EqualTimesShareAnEntryInAddingOrder)
{
    CGAMessage m;
    EXPECT_TRUE(m.AddMessage(0.5f, "damage", "first"));
    EXPECT_TRUE(m.AddMessage(0.5f, "effect", "second"));
    ASSERT_EQ(m.GetTimeline().size(), 1u);
    EXPECT_EQ(NamesAt(m, 0.5f), (std::vector<std::string>{"first", "second"}));
    // AddMessage stores its type and name arguments as the "type" and "name" values.
    CGAEffectParams second = m.GetTimeline().begin()->second[1];
    EXPECT_EQ(second.GetValue("type"), "effect");
    EXPECT_EQ(second.GetValue("name"), "second");
    // A missing key reads as an empty string.
    EXPECT_EQ(second.GetValue("absent"), "");
}

TEST(Message, EntriesAscendWhateverTheAddingOrder)
{
    CGAMessage m;
    m.AddMessage(1.0f, "a", "late");
    m.AddMessage(0.2f, "a", "early");
    m.AddMessage(0.7f, "a", "middle");
    std::vector<float> times;
    for (const auto& entry : m.GetTimeline())
        times.push_back(entry.first);
    EXPECT_EQ(times, (std::vector<float>{0.2f, 0.7f, 1.0f}));
}

TEST(Message, CopyFiresIndependently)
{
    CGAMessage source;
    source.AddMessage(0.1f, "a", "x");
    source.AddMessage(0.3f, "a", "y");
    CGAMessage copy(source);
    // Only the copy is changed, by dropping its first entry and rewriting a value. The source must
    // keep both entries and its original type.
    copy.GetTimeline().erase(copy.GetTimeline().begin());
    copy.GetTimeline().begin()->second.front().Values["type"] = "changed";
    EXPECT_EQ(source.GetTimeline().size(), 2u);
    EXPECT_EQ(source.GetTimeline().rbegin()->second.front().GetValue("type"), "a");
}

TEST(Message, OnMessageAcceptsAndChangesNothing)
{
    CGAMessage m;
    m.AddMessage(0.1f, "a", "x");
    CGAEffectParams p;
    p.Name = "anything";
    // OnMessage reports acceptance for any message and leaves the timeline alone.
    EXPECT_TRUE(m.OnMessage(p));
    EXPECT_EQ(m.GetTimeline().size(), 1u);
}

namespace {
// The names fired by one call, in firing order.
std::vector<std::string> FireUntil(CGAMessage& m, float now)
{
    std::vector<std::string> fired;
    // Every entry at or before `now` is due; each fired message's name is recorded in order.
    m.FireDue([now](float time) { return time <= now; },
              [&fired](const CGAEffectParams& message) { fired.push_back(message.Name); });
    return fired;
}

// Two messages at 0.1 and one at 0.5, frozen into a const timeline for lists to share.
std::shared_ptr<const CGAMessage::Timeline> Script()
{
    CGAMessage read;
    read.AddMessage(0.1f, "a", "x");
    read.AddMessage(0.1f, "b", "y");
    read.AddMessage(0.5f, "c", "z");
    return std::make_shared<const CGAMessage::Timeline>(read.GetTimeline());
}

using Names = std::vector<std::string>;
} // namespace

TEST(Message, ListsSharingATimelineFireAsTheirOwnCopiesWould)
{
    const auto shared = Script();
    CGAMessage first, second, own;
    first.ShareTimeline(shared);
    second.ShareTimeline(shared);
    // own is filled message by message with the same contents, unshared, as the reference the
    // sharing lists must match.
    for (const auto& entry : *shared)
        for (const CGAEffectParams& message : entry.second)
            own.AddMessage(entry.first, message.Values.at("type"), message.Name);

    EXPECT_EQ(FireUntil(first, 0.0f), Names{});
    EXPECT_EQ(FireUntil(first, 0.2f), (Names{"x", "y"}));
    EXPECT_EQ(FireUntil(own, 0.2f), (Names{"x", "y"}));
    // Asking again at the same time fires nothing, because the fired entries are gone from first's
    // list.
    EXPECT_EQ(FireUntil(first, 0.2f), Names{}) << "an entry fires once";
    // What one list fired is still to come for the other.
    CGAMessage copy(first);
    EXPECT_EQ(FireUntil(second, 1.0f), (Names{"x", "y", "z"}));
    EXPECT_EQ(FireUntil(first, 1.0f), (Names{"z"}));
    EXPECT_EQ(FireUntil(own, 1.0f), (Names{"z"}));
    EXPECT_EQ(FireUntil(copy, 1.0f), (Names{"z"})) << "a copy keeps its own place";
    EXPECT_TRUE(first.GetTimeline().empty());
    // The shared timeline still holds both times, with two messages at 0.1.
    ASSERT_EQ(shared->size(), 2u) << "firing leaves the shared timeline as it was";
    EXPECT_EQ(shared->begin()->second.size(), 2u);
}

TEST(Message, ASharedTimelineReadsAsTheListsOwnOnceAskedForOrChanged)
{
    const auto shared = Script();
    {
        SCOPED_TRACE("asked for after a firing: only what is left");
        CGAMessage m;
        m.ShareTimeline(shared);
        FireUntil(m, 0.2f);
        // Read through a const reference, the timeline shows only the 0.5 entry left after the
        // firing.
        const CGAMessage& constant = m;
        ASSERT_EQ(constant.GetTimeline().size(), 1u);
        EXPECT_EQ(constant.GetTimeline().begin()->first, 0.5f);
        // Writing through the non-const timeline changes only this list's messages.
        m.GetTimeline().begin()->second.front().Name = "changed";
        EXPECT_EQ(shared->rbegin()->second.front().Name, "z");
    }
    {
        SCOPED_TRACE("a message added after sharing joins the shared ones");
        CGAMessage m;
        m.ShareTimeline(shared);
        m.AddMessage(0.1f, "d", "w");
        m.AddMessage(0.3f, "d", "v");
        // w joins the 0.1 entry after x and y, and v at 0.3 falls between that entry and z.
        EXPECT_EQ(FireUntil(m, 1.0f), (Names{"x", "y", "w", "v", "z"}));
        EXPECT_EQ(shared->begin()->second.size(), 2u);
    }
    {
        SCOPED_TRACE("sharing into a list with messages adds after them");
        CGAMessage m;
        m.AddMessage(0.1f, "d", "first");
        m.ShareTimeline(shared);
        m.ShareTimeline(shared);
        // "first" was already at 0.1, so the shared messages follow it. Sharing twice adds them
        // twice, which doubles each time's messages.
        EXPECT_EQ(FireUntil(m, 1.0f), (Names{"first", "x", "y", "x", "y", "z", "z"}));
    }
    {
        SCOPED_TRACE("nothing to share");
        CGAMessage m;
        // Neither null nor an empty timeline gives the list anything to hold.
        m.ShareTimeline(nullptr);
        m.ShareTimeline(std::make_shared<const CGAMessage::Timeline>());
        EXPECT_EQ(m.FirstEntryAddress(), nullptr);
        EXPECT_TRUE(m.GetTimeline().empty());
    }
}

TEST(Message, AHandlerMayAddMessagesWhileItsListFires)
{
    const auto shared = Script();
    // The same scenario runs once with a shared timeline and once with the list's own copy.
    for (bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "shared" : "own");
        CGAMessage m;
        if (sharing)
            m.ShareTimeline(shared);
        else
            m.GetTimeline() = *shared;
        Names fired;
        m.FireDue([](float time) { return time <= 0.2f; },
                  [&](const CGAEffectParams& message) {
                      fired.push_back(message.Name);
                      // A due message added now fires in the same call, one not due stays.
                      if (message.Name == "x") {
                          m.AddMessage(0.15f, "e", "soon");
                          m.AddMessage(0.4f, "e", "later");
                      }
                  });
        // soon, at 0.15, is due, so it fires in the same call after y; later, at 0.4, is not due
        // and waits.
        EXPECT_EQ(fired, (Names{"x", "y", "soon"}));
        // The next call fires later and then z, in time order.
        EXPECT_EQ(FireUntil(m, 1.0f), (Names{"later", "z"}));
    }
}
