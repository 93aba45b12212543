/*
 * Pins down CGAAttribute's slot store. Int slots start at 1 and string slots start empty. Indices
 * outside the slots read 0 or "" and write nothing. A timer slot counts as running only above 1.
 * ApplyTemplateAttributes copies a template's fields into fixed slots and then applies its extra
 * slot/value pairs in order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <type_traits>

#include "GAAttribute.h"
#include "GAUnit.h"
#include "GAUnitTemplate.h"

using namespace CGAAttributeSlot;

TEST(Attribute, FreshStore)
{
    CGAAttribute a;
    EXPECT_EQ(a.GetType(), 0);
    for (int i = 0; i < CGAAttribute::kIntSlotCount; ++i)
        EXPECT_EQ(a.GetIntAttribute(i), 1) << "slot " << i;
    for (int i = 0; i < CGAAttribute::kStringSlotCount; ++i)
        EXPECT_EQ(a.GetStringAttribute(i), "");
    EXPECT_EQ(a.GetNamedAttribute("absent"), "");
    a.SetNamedAttribute("colour", "red");
    a.SetNamedAttribute("colour", "blue");
    EXPECT_EQ(a.GetNamedAttribute("colour"), "blue");
    a.SetStringAttribute(3, "last");
    EXPECT_EQ(a.GetStringAttribute(3), "last");
}

TEST(Attribute, IndicesOutsideTheSlotsTouchNothing)
{
    CGAAttribute a;
    // Here 18 and -1 fall outside the int slots. Writing to them must leave every slot at 1, and
    // reading them gives 0.
    a.SetIntAttribute(18, 99);
    a.SetIntAttribute(-1, 99);
    EXPECT_EQ(a.GetIntAttribute(18), 0);
    EXPECT_EQ(a.GetIntAttribute(-1), 0);
    for (int i = 0; i < CGAAttribute::kIntSlotCount; ++i)
        EXPECT_EQ(a.GetIntAttribute(i), 1);
    a.SetStringAttribute(4, "x");
    // The reference returned for a bad index can be written through. That write must reach neither
    // a real slot nor a later bad-index read.
    a.GetStringAttribute(-1) = "written through";
    EXPECT_EQ(a.GetStringAttribute(4), "");
    EXPECT_EQ(a.GetStringAttribute(-1), "");
}

TEST(Attribute, TimerRunsOnlyAboveOne)
{
    CGAAttribute a;
    EXPECT_FALSE(a.IsTimerActive(kStunTime)) << "the initial 1 means off";
    a.SetIntAttribute(kStunTime, 2);
    EXPECT_TRUE(a.IsTimerActive(kStunTime));
    a.SetIntAttribute(kStunTime, 0);
    EXPECT_FALSE(a.IsTimerActive(kStunTime));
    // A negative time counts as off, just like 0 and 1.
    a.SetIntAttribute(kSlowTime, -500);
    EXPECT_FALSE(a.IsTimerActive(kSlowTime));
}

TEST(Attribute, DeletedThroughTheBase)
{
    // Checked at compile time: the unique_ptr below deletes a CGAUnit through a CGAAttribute
    // pointer, which needs a virtual destructor.
    static_assert(std::has_virtual_destructor<CGAAttribute>::value, "units are deleted through CGAAttribute");
    std::unique_ptr<CGAAttribute> unit(new CGAUnit(nullptr, nullptr));
    unit->SetIntAttribute(kHp, 5);
    EXPECT_EQ(unit->GetIntAttribute(kHp), 5);
}

TEST(Attribute, TemplateValuesThenPairsInFileOrder)
{
    CGAUnitTemplate t;
    t.Hp = 300;
    t.Range = 9;
    t.AttackTime = 1500;
    t.AttackValue = -40;
    t.UnlockPrice = 120;
    t.Price = 75;
    // Each pair is a slot and a value. Slot 1 appears twice (kHp, going by the expectations below)
    // to show that the later pair wins over both the earlier pair and the table's Hp.
    t.ExtraAttributes = {{14, 3}, {1, 50}, {1, 60}, {12, 2}};
    CGAAttribute a;
    ApplyTemplateAttributes(t, a);
    EXPECT_EQ(a.GetIntAttribute(kMaxHp), 300);
    EXPECT_EQ(a.GetIntAttribute(kHp), 60) << "the last pair for a slot wins over the table";
    EXPECT_EQ(a.GetIntAttribute(kRange), 9);
    EXPECT_EQ(a.GetIntAttribute(kAttackInterval), 1500);
    // The applier writes 0 into the cooldown slot rather than leaving it at the fresh 1.
    EXPECT_EQ(a.GetIntAttribute(kAttackCooldown), 0);
    EXPECT_EQ(a.GetIntAttribute(kAttackValue), -40);
    EXPECT_EQ(a.GetIntAttribute(kPrice), 75);
    // The template's UnlockPrice lands in the kGold slot.
    EXPECT_EQ(a.GetIntAttribute(kGold), 120);
    EXPECT_EQ(a.GetIntAttribute(kVision), 3);
    EXPECT_EQ(a.GetIntAttribute(kRepel), 2);
    EXPECT_EQ(a.GetIntAttribute(kFaction), 1) << "slots no table value writes stay 1";
    EXPECT_EQ(a.GetIntAttribute(kStunTime), 1);
}
