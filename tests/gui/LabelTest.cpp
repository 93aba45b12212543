// Floating labels: layout, projection, rise, expiry, and the handlers of units and effects.
#include "GuiWorld.h"

#include <algorithm>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/GeometryBuffer.h>
#include <Ogre.h>

#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGUILabelEx.h"
#include "GAGlobals.h"
#include "GAListBoxRichItem.h"
#include "GAUnitHooks.h"
#include "ColourBuffer.h"

namespace {

// What the Null renderer keeps of a label's drawing: its vertices.
struct NullBufferFields : CEGUI::NullGeometryBuffer {
    static const std::vector<CEGUI::Vertex>& Vertices(const CEGUI::GeometryBuffer& buffer)
    {
        return static_cast<const CEGUI::NullGeometryBuffer&>(buffer).*(&NullBufferFields::d_vertices);
    }
};

class Labels : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        m_Labels = new CGAGUILabelEx;
        // An exact binary fraction: lives and heights reach 0 exactly.
        g_FrameSeconds = 0.125f;
        g_FrameMilliseconds = 125;
    }
    void TearDown() override
    {
        delete m_Labels;
        GuiWorld::TearDown();
    }
    // One frame as the tick runs it: age the labels, then CEGUI draws.
    void Frame()
    {
        m_Labels->Update();
        CEGUI::System::getSingleton().renderAllGUIContexts();
    }
    static CEGUI::Font& Font() { return CEGUI::FontManager::getSingleton().get("simhei-10"); }
    CGAGUILabelEx* m_Labels = nullptr;
};

} // namespace

TEST_F(Labels, RiseAHundredPixelsASecondAndExpireWithTheirLife)
{
    ASSERT_EQ(CGAGUILabelEx::getSingletonPtr(), m_Labels);
    // Without a camera the world point is taken as pixels.
    const CGAGUILabelEx::Label* a =
        m_Labels->FindLabel(m_Labels->AddLabel("{colour,FFFFFF00}+$30", Ogre::Vector3(400, 300, 7), 3.0f, "simhei-10"));
    const CGAGUILabelEx::Label* b = m_Labels->FindLabel(m_Labels->AddLabel("+$5", Ogre::Vector3(100, 200, 0), 3.0f, "simhei-10"));
    ASSERT_EQ(m_Labels->GetLabels().size(), 2u);
    for (int frame = 1; frame <= 24; ++frame) {
        Frame();
        ASSERT_EQ(m_Labels->GetLabels().size(), 2u) << frame;
        EXPECT_FLOAT_EQ(a->Position.y, 300.0f - 12.5f * frame);
        EXPECT_FLOAT_EQ(b->Position.y, 200.0f - 12.5f * frame);
        EXPECT_FLOAT_EQ(a->Position.x, 400.0f);
    }
    // After 3 s: at y = 0, life exactly 0; the next frame takes both.
    EXPECT_FLOAT_EQ(a->Position.y, 0.0f);
    EXPECT_FLOAT_EQ(a->Life, 0.0f);
    Frame();
    EXPECT_TRUE(m_Labels->GetLabels().empty());
}

TEST_F(Labels, TextIsLaidOutOnceIntoItsOwnBuffer)
{
    const CEGUI::Font& font = Font();
    const float h = font.getFontHeight();
    const float g = std::round((font.getLineSpacing(1.3f) - h) * 0.5f);
    struct Case {
        const char* markup;
        const char* shown; // the widest line's characters
        int lines;         // 0: broken into several
    };
    const Case cases[] = {
        {"{colour,FFFFFF00}+$30", "+$30", 1},
        {"ab{colour,FFFF0000}cd", "abcd", 1},
        {"{abc", "{abc", 1},       // no closing brace: plain text
        {"a}b", "ab", 1},          // a stray brace is dropped
        {"{unknown,1}x", "x", 1},  // other tags are skipped
        {"ab\nb", "ab", 2},
        {"0123456789012345678901234567890123456789", nullptr, 0}, // wider than 128 pixels
    };
    for (const Case& c : cases) {
        CGAListBoxRichItem* item = m_Labels->AddLabel(c.markup, Ogre::Vector3::ZERO, 1.0f, "simhei-10");
        const CEGUI::Sizef size = item->getPixelSize();
        if (c.lines > 0) {
            EXPECT_FLOAT_EQ(size.d_height, c.lines * (h + g)) << c.markup;
            EXPECT_FLOAT_EQ(size.d_width, font.getTextExtent(c.shown)) << c.markup;
        } else {
            EXPECT_GE(size.d_height, 2 * (h + g));
            EXPECT_LE(size.d_width, 128.0f);
            EXPECT_GT(size.d_width, 100.0f);
        }
        EXPECT_GT(m_Labels->FindLabel(item)->Buffer->getVertexCount(), 0u) << c.markup;
    }
    // The default font when none is named.
    CEGUI::System::getSingleton().getDefaultGUIContext().setDefaultFont("simhei-10");
    CGAListBoxRichItem* byDefault = m_Labels->AddLabel("+$1", Ogre::Vector3::ZERO, 1.0f, "");
    EXPECT_FLOAT_EQ(byDefault->getPixelSize().d_width, font.getTextExtent("+$1"));

    m_Labels->RemoveLabel(byDefault);
    m_Labels->RemoveLabel(byDefault);
    EXPECT_EQ(m_Labels->GetLabels().size(), std::size(cases));
}

TEST_F(Labels, TextIsDrawnOpaqueFromTheBuffersOwnOrigin)
{
    // The buffer holds the text as the item draws it at (0, 0) with full alpha;
    // only its translation moves it on the screen.
    for (const char* markup : {"{colour,FFFFFF00}+$30", "{colour,80FFFFFF}+$5", "ab\ncd"}) {
        CGAListBoxRichItem* item = m_Labels->AddLabel(markup, Ogre::Vector3(400, 300, 0), 3.0f, "simhei-10");
        const std::vector<CEGUI::Vertex>& drawn = NullBufferFields::Vertices(*m_Labels->FindLabel(item)->Buffer);
        ColourBuffer expected;
        item->draw(expected, CEGUI::Rectf(CEGUI::Vector2f(0.0f, 0.0f), item->getPixelSize()), 1.0f, nullptr);
        ASSERT_EQ(drawn.size(), expected.Vertices.size()) << markup;
        ASSERT_FALSE(drawn.empty()) << markup;
        float left = 1e9f;
        for (size_t i = 0; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].position, expected.Vertices[i].position) << markup << " " << i;
            EXPECT_EQ(drawn[i].colour_val, expected.Vertices[i].colour_val) << markup << " " << i;
            EXPECT_FLOAT_EQ(drawn[i].colour_val.getAlpha(), 1.0f) << markup << " " << i;
            left = std::min(left, drawn[i].position.d_x);
        }
        // The first glyph starts where the font places it on a line at x = 0.
        const CEGUI::Font& font = Font();
        const CEGUI::String text(markup[0] == '{' ? "+" : "a");
        const CEGUI::Image* glyph = font.getGlyphData(text[0])->getImage();
        EXPECT_FLOAT_EQ(left, glyph->getRenderedOffset().d_x) << markup;
    }
}

TEST_F(Labels, WorldPointsAreProjectedThroughTheCamera)
{
    Ogre::Camera* camera = m_Ogre->camera();
    camera->setAspectRatio(800.0f / 600.0f);
    camera->setNearClipDistance(1);
    CGACameraController controller(camera, m_Ogre->scene());
    Ogre::SceneNode* node = camera->getParentSceneNode();
    node->setPosition(0, 0, 10);
    node->lookAt(Ogre::Vector3::ZERO, Ogre::Node::TS_WORLD);
    node->_update(true, true);

    const CGAGUILabelEx::Label* ahead = m_Labels->FindLabel(m_Labels->AddLabel("+$1", Ogre::Vector3(0, 0, 0), 3.0f, "simhei-10"));
    EXPECT_NEAR(ahead->Position.x, 400.0f, 0.01f);
    EXPECT_NEAR(ahead->Position.y, 300.0f, 0.01f);
    // Behind the camera nothing projects: the world x and y stand as pixels.
    const CGAGUILabelEx::Label* behind = m_Labels->FindLabel(m_Labels->AddLabel("+$1", Ogre::Vector3(5, 6, 20), 3.0f, "simhei-10"));
    EXPECT_FLOAT_EQ(behind->Position.x, 5.0f);
    EXPECT_FLOAT_EQ(behind->Position.y, 6.0f);
}

TEST_F(Labels, UnitsAndEffectsShowLabelsThroughTheirHandlers)
{
    UnitLabelHandler unitLabel = GetUnitLabelHandler();
    ASSERT_NE(unitLabel, nullptr);
    unitLabel("{colour,FFFFFFFF}+$70", Ogre::Vector3(10, 20, 0), 3.0f, "simhei-10");
    ASSERT_EQ(m_Labels->GetLabels().size(), 1u);
    EXPECT_FLOAT_EQ(m_Labels->GetLabels()[0]->Item->getPixelSize().d_width, Font().getTextExtent("+$70"));
    EXPECT_FLOAT_EQ(m_Labels->GetLabels()[0]->Life, 3.0f);
    EffectLabelHandler effectLabel = GetEffectLabelHandler();
    ASSERT_NE(effectLabel, nullptr);
    effectLabel("{colour,FFFFFF00}+$15", Ogre::Vector3(10, 20, 0), 3.0f, "simhei-10");
    EXPECT_EQ(m_Labels->GetLabels().size(), 2u);

    delete m_Labels;
    m_Labels = nullptr;
    EXPECT_EQ(GetUnitLabelHandler(), nullptr);
    EXPECT_EQ(GetEffectLabelHandler(), nullptr);
    m_Labels = new CGAGUILabelEx;
}
