// Unlocking a unit type at the edges of the price: the banked gold that just
// pays for it, one piece short, and prices the data gets wrong.

#include "LevelWorld.h"

#include <filesystem>

#include <CEGUI/CEGUI.h>

#include "GAGUIIconEx.h"
#include "GAGUILock.h"
#include "GAPlayerSave.h"
#include "GAUnit.h"

namespace {

// Reads the bytes as UTF-8, so the non-ASCII messages below compare equal to the text the lock
// screen sets.
CEGUI::String Utf8(const char* text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text)); }

class UnlockPrice : public LevelWorld {
protected:
    // The player and demo levels are set before the managers are built, and the lock is fetched
    // after them; the HasFatalFailure check ends setup when a fatal assertion inside BuildManagers
    // returned only from that call.
    void SetUp() override
    {
        LevelWorld::SetUp();
        PlayAs("buyer");
        LinkDemoLevels();
        BuildManagers([](CGACameraController& camera) { camera.Update(); });
        ASSERT_FALSE(HasFatalFailure());
        m_Lock = m_Gui->GetLock();
        ASSERT_NE(m_Lock, nullptr);
    }

    // Finds the lock-screen icon whose unit has this Id, skipping icons with no unit; returns
    // nullptr if none matches.
    CGAGUIIconEx* Icon(const std::string& id) const
    {
        for (CGAGUIIconEx* icon : m_Lock->GetIcons())
            if (icon->GetUnit() && icon->GetUnit()->Id == id)
                return icon;
        return nullptr;
    }

    // Fires a left-button click on the icon's window, so the same CEGUI handler as a real click
    // runs.
    static void ClickIcon(CGAGUIIconEx* icon)
    {
        ASSERT_NE(icon, nullptr);
        CEGUI::MouseEventArgs args(icon->GetWindow());
        args.button = CEGUI::LeftButton;
        icon->GetWindow()->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    }

    CGAGUILock* m_Lock = nullptr;
};

TEST_F(UnlockPrice, ExactlyEnoughGoldUnlocksAndOneShortDoesNot)
{
    CGAUnitTemplate* knight = m_Units->GetUnitTemplate("knight");
    ASSERT_NE(knight, nullptr);
    if (CGAUnitTemplate* first = m_Units->GetUnitTemplate(knight->Lock))
        first->Unlocked = true;
    CEGUI::Window* text = m_Lock->GetRoot()->getChild("unlock/Text");
    CEGUI::Window* gold = m_Lock->GetRoot()->getChild("unlock/gold");
    struct Case {
        int price, gold;
        bool unlocks;
        int goldAfter;
    };
    // Traced: a price of 300 against 299 gold is refused and the gold stays 299; against 300 it
    // unlocks and leaves 0; a price of -50 leaves 0 gold at 0, not 50.
    const Case cases[] = {
        {300, 299, false, 299}, // one short
        {300, 300, true, 0},    // exactly the price
        {300, 301, true, 1},
        {0, 0, true, 0},        // a free type needs no gold
        {-50, 0, true, 0},      // a negative price in the data pays nothing out
        {1, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("price " + std::to_string(c.price) + ", gold " + std::to_string(c.gold));
        // Every piece of state a click touches is reset per case, and the message is cleared so
        // text from the previous case cannot pass.
        knight->Unlocked = false;
        knight->UnlockPrice = c.price;
        SetUnlockFlag(g_PlayerRecord, knight->Index, 0);
        g_PlayerRecord.Gold = c.gold;
        text->setText("");
        ClickIcon(Icon("knight"));
        EXPECT_EQ(knight->Unlocked, c.unlocks);
        EXPECT_EQ(g_PlayerRecord.Gold, c.goldAfter);
        EXPECT_EQ(GetUnlockFlag(g_PlayerRecord, knight->Index), c.unlocks ? 1 : 0);
        EXPECT_EQ(text->getText(), Utf8(c.unlocks ? "解锁成功！！" : "需要更多金币！！"));
        // After a successful unlock, the record loaded back from storage must already hold the new
        // gold and the flag.
        if (c.unlocks) {
            EXPECT_EQ(gold->getText(), std::to_string(c.goldAfter));
            PlayerRecord saved;
            ASSERT_TRUE(LoadPlayerRecord(g_PlayerName, saved));
            EXPECT_EQ(saved.Gold, c.goldAfter);
            EXPECT_EQ(GetUnlockFlag(saved, knight->Index), 1);
        }
    }
}

} // namespace
