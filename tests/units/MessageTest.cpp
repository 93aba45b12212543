#include <gtest/gtest.h>

#include "GAMessage.h"

namespace {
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
    CGAEffectParams second = m.GetTimeline().begin()->second[1];
    EXPECT_EQ(second.GetValue("type"), "effect");
    EXPECT_EQ(second.GetValue("name"), "second");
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
    EXPECT_TRUE(m.OnMessage(p));
    EXPECT_EQ(m.GetTimeline().size(), 1u);
}
