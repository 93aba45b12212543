// Interface frame animations: cutting sheets into frames, and the frame clock.
#include "GuiWorld.h"

#include <CEGUI/CEGUI.h>

#include "GAGUIAnim.h"

namespace {

class GuiAnim : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        m_Anims = new CGAGUIAnimManager;
    }
    void TearDown() override
    {
        delete m_Anims;
        GuiWorld::TearDown();
    }
    void Load(const std::string& anims)
    {
        Write("anims.xml", "<GUIAnims>" + anims + "</GUIAnims>");
        AddDataFolder();
        m_Anims->LoadAnimations("anims.xml");
    }
    static std::string Anim(const char* id, const char* size, const char* start, const char* end, const char* ms)
    {
        return std::string("<Anim ID=\"") + id + "\" Image=\"sheet.tga\" Size=\"" + size + "\" Start=\"" + start +
               "\" End=\"" + end + "\" LastTime=\"" + ms + "\"/>";
    }
    CGAGUIAnimManager* m_Anims = nullptr;
};

} // namespace

// Where on the sheet each cell lies shows only with a real texture (the Null
// renderer's textures have no texel scale): the start-up test checks it.
TEST_F(GuiAnim, CutsCellsRowByRow)
{
    WriteSheet("sheet.tga", 96, 64);
    // Cells of a single pixel are cells too.
    Load(Anim("sweep", "w:32 h:32", "x:0 y:0", "x:64 y:32", "100") + Anim("dots", "w:1 h:1", "x:0 y:0", "x:2 y:1", "5") +
         Anim("low", "w:1 h:1", "x:3000 y:3000", "x:3001 y:3000", "5"));
    ASSERT_NE(m_Anims->Find("dots"), nullptr);
    EXPECT_EQ(m_Anims->Find("dots")->Frames.size(), 6u);
    // The frame count is the span's, wherever on the sheet it lies.
    ASSERT_NE(m_Anims->Find("low"), nullptr);
    EXPECT_EQ(m_Anims->Find("low")->Frames.size(), 2u);
    ASSERT_EQ(CGAGUIAnimManager::getSingletonPtr(), m_Anims);
    CGAGUIAnimInfo* info = m_Anims->Find("sweep");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Size, CEGUI::Sizef(32, 32));
    EXPECT_EQ(info->LastTime, 100);
    ASSERT_EQ(info->Frames.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        const CEGUI::Image* frame = info->Frames[i];
        EXPECT_EQ(frame->getName(), "sheet.tga/Anim_sweep_" + CEGUI::PropertyHelper<int>::toString(static_cast<int>(i)));
        EXPECT_EQ(CEGUI::ImageManager::getSingleton().isDefined(frame->getName()), true);
        EXPECT_EQ(frame->getRenderedSize(), CEGUI::Sizef(32, 32));
    }
    EXPECT_EQ(m_Anims->Find("other"), nullptr);
}

TEST_F(GuiAnim, FramesAdvanceOnceLastTimeHasPassed)
{
    WriteSheet("sheet.tga", 64, 32);
    Load(Anim("two", "w:32 h:32", "x:0 y:0", "x:32 y:0", "100") + Anim("one", "w:32 h:32", "x:0 y:0", "x:0 y:0", "0"));
    CGAGUIAnimInfo* two = m_Anims->Find("two");
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(two->Frames.size(), 2u);
    // The clock starts at 0: the first request already steps to frame 1.
    const uint32_t t0 = 5000;
    EXPECT_EQ(two->GetFrameAt(t0), two->Frames[1]);
    // Requests every 15 ms: the next step comes with the first one more than 100 ms on.
    int steps = 0;
    uint32_t steppedAt = 0;
    for (uint32_t t = t0 + 15; t <= t0 + 15 * 14; t += 15) {
        const int before = two->FrameIndex;
        two->GetFrameAt(t);
        if (two->FrameIndex != before) {
            ++steps;
            if (steps == 1)
                steppedAt = t;
        }
    }
    EXPECT_EQ(steppedAt, t0 + 105);
    EXPECT_EQ(steps, 2); // at 105 and 210 ms
    // However long the pause, one step per request, wrapping to 0.
    const int before = two->FrameIndex;
    two->GetFrameAt(t0 + 100000);
    EXPECT_EQ(two->FrameIndex, (before + 1) % 2);
    // The tick counter's wrap is one more step, not a stall.
    two->LastTick = 0xFFFFFFF0u;
    two->GetFrameAt(200);
    EXPECT_EQ(two->LastTick, 200u);

    CGAGUIAnimInfo* one = m_Anims->Find("one");
    ASSERT_NE(one, nullptr);
    for (uint32_t t = 1; t < 100; t += 7)
        EXPECT_EQ(one->GetFrameAt(t), one->Frames[0]);
    EXPECT_EQ(one->FrameIndex, 0);

    CGAGUIAnimInfo empty;
    EXPECT_EQ(empty.GetCurrentFrame(), nullptr);
}

TEST_F(GuiAnim, ALaterAnimationOfTheSameIdIsKept)
{
    WriteSheet("sheet.tga", 64, 64);
    Load(Anim("a", "w:32 h:32", "x:0 y:0", "x:32 y:32", "10") + Anim("a", "w:16 h:16", "x:0 y:0", "x:16 y:0", "20"));
    EXPECT_EQ(m_Anims->GetCount(), 1u);
    CGAGUIAnimInfo* a = m_Anims->Find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Frames.size(), 2u);
    EXPECT_EQ(a->LastTime, 20);
    EXPECT_EQ(a->Size, CEGUI::Sizef(16, 16));
}

TEST_F(GuiAnim, BadFilesAndEntriesDefineNothing)
{
    WriteSheet("sheet.tga", 64, 64);
    struct Case {
        std::string text;
        const char* logged;
    };
    const Case cases[] = {
        {"<Other>" + Anim("a", "w:32 h:32", "x:0 y:0", "x:0 y:0", "1") + "</Other>", "no GUIAnims"},
        {"<GUIAnims><Anim", "line"},
        {"<GUIAnims><Anim ID=\"b\" Image=\"sheet.tga\"/></GUIAnims>", "needs ID"},
        // A cell of no size would step in place for ever.
        {"<GUIAnims>" + Anim("c", "w:0 h:32", "x:0 y:0", "x:64 y:0", "1") + "</GUIAnims>", "empty cell"},
        {"<GUIAnims>" + Anim("d", "w:1 h:1", "x:0 y:0", "x:9999 y:9999", "1") + "</GUIAnims>", "more than"},
        {"<GUIAnims><Anim ID=\"e\" Image=\"nosheet.tga\" Size=\"w:8 h:8\" Start=\"x:0 y:0\" End=\"x:0 y:0\""
         " LastTime=\"1\"/></GUIAnims>",
         "e:"},
    };
    int n = 0;
    for (const Case& c : cases)
        Write("bad" + std::to_string(n++) + ".xml", c.text);
    AddDataFolder();
    m_Anims->LoadAnimations("missing.xml");
    EXPECT_TRUE(m_Log.Has({"missing.xml"}));
    n = 0;
    for (const Case& c : cases) {
        const std::string file = "bad" + std::to_string(n++) + ".xml";
        m_Log.errors.clear();
        m_Anims->LoadAnimations(file);
        EXPECT_TRUE(m_Log.Has({c.logged})) << c.text;
    }
    EXPECT_EQ(m_Anims->GetCount(), 0u);
}
