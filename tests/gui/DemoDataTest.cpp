// The demo levels and interface animations as the game ships them.
#include "GuiWorld.h"

#include <set>

#include <CEGUI/CEGUI.h>
#include <tinyxml.h>

#include "GAGUIAnim.h"
#include "GAGUICommon.h"
#include "GAGUIIconEx.h"
#include "GAGUILevels.h"

namespace {

class DemoData : public GuiWorld {};

// Returns false when the converted text holds U+FFFD, the replacement character for bytes that
// failed to convert, and also when the text is empty.
bool Readable(const std::string& gbk)
{
    const CEGUI::String s = CGAGUICommon::AnsiToGuiString(gbk.c_str());
    for (size_t i = 0; i < s.length(); ++i)
        if (s[i] == 0xFFFD)
            return false;
    return !s.empty();
}

} // namespace

TEST_F(DemoData, LevelsNameTheDemoMapUnitsAndSounds)
{
    // ReadLevelTable finds its files through this folder in the "Main" group.
    m_Ogre->AddFolder(SourceDir() + "/data/levels", "Main");
    std::vector<CGALevelInfo> levels;
    EXPECT_EQ(ReadLevelTable(levels), 2);
    ASSERT_EQ(levels.size(), 2u);
    // Google Test streams the message only on failure, so front() is only called when errors holds
    // at least one entry.
    EXPECT_TRUE(m_Log.errors.empty()) << m_Log.errors.front();

    TiXmlDocument units;
    ASSERT_TRUE(units.LoadFile(SourceDir() + "/data/units/unit.xml", TIXML_ENCODING_UNKNOWN));
    std::set<std::string> known;
    // known gathers every unit id, so each enemy in an assault can be checked against the unit
    // list.
    for (const TiXmlElement* u = units.RootElement()->FirstChildElement("unit"); u; u = u->NextSiblingElement("unit"))
        known.insert(u->Attribute("id"));

    for (const CGALevelInfo& level : levels) {
        EXPECT_EQ(level.id, "demo.xml");
        EXPECT_EQ(level.music, "music.ogg");
        EXPECT_GT(level.money, 0);
        for (const std::string* text : {&level.name, &level.win, &level.defeat, &level.des})
            EXPECT_TRUE(Readable(*text)) << *text;
        ASSERT_FALSE(level.assaults.empty());
        // Starting at 0 means the first assault time must be positive, and each later one strictly
        // larger.
        int previous = 0;
        for (const CGAAssaultInfo& a : level.assaults) {
            EXPECT_GT(a.time, previous);
            previous = a.time;
            EXPECT_TRUE(Readable(a.text));
            EXPECT_TRUE(a.sound.empty() || a.sound == "gold.wav");
            EXPECT_FALSE(a.enemies.empty());
            for (const CGAUnitCountInfo& e : a.enemies) {
                EXPECT_EQ(known.count(e.id), 1u) << e.id;
                EXPECT_GT(e.num, 0);
            }
        }
    }
}

TEST_F(DemoData, IconCooldownSweepIsCutFromTheGeneratedSheet)
{
    // The cast relies on CEGUI's default resource provider, which maps the group "test" to the
    // generated gui folder.
    auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(CEGUI::System::getSingleton().getResourceProvider());
    provider->setResourceGroupDirectory("test", std::string(YUNLEI_RUN_DIR) + "/gen/gui/");
    m_Ogre->AddFolder(SourceDir() + "/data/gui", "Main");
    CGAGUIAnimManager anims;
    anims.LoadAnimations("gui_animation.xml");
    EXPECT_TRUE(m_Log.errors.empty()) << m_Log.errors.front();
    CGAGUIAnimInfo* sweep = anims.Find("icon_effect_1");
    ASSERT_NE(sweep, nullptr);
    EXPECT_EQ(sweep->Frames.size(), 8u);
    // The 192 by 96 sheet holds 4 columns and 2 rows of 48-pixel frames, which is the 8 frames
    // counted above.
    EXPECT_EQ(sweep->Size, CEGUI::Sizef(48, 48));
    const CEGUI::Texture& sheet = CEGUI::System::getSingleton().getRenderer()->getTexture("icon_effect.tga");
    EXPECT_EQ(sheet.getOriginalDataSize(), CEGUI::Sizef(192, 96));
}

TEST_F(DemoData, EveryDemoUnitHasItsGeneratedIcon)
{
    auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(CEGUI::System::getSingleton().getResourceProvider());
    provider->setResourceGroupDirectory("gen", std::string(YUNLEI_RUN_DIR) + "/gen/gui/");
    // Imagesets loaded through GetUnitIcon now come from the generated folder. The last line
    // resets the default so later tests in the same process use "imagesets" again.
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("gen");
    TiXmlDocument units;
    ASSERT_TRUE(units.LoadFile(SourceDir() + "/data/units/unit.xml", TIXML_ENCODING_UNKNOWN));
    int count = 0;
    for (const TiXmlElement* u = units.RootElement()->FirstChildElement("unit"); u; u = u->NextSiblingElement("unit")) {
        const std::string icon = u->Attribute("icon");
        // Each icon name must be "UnitIcons/" followed by the unit's id.
        EXPECT_EQ(icon, std::string("UnitIcons/") + u->Attribute("id"));
        const CEGUI::Image* image = GetUnitIcon("UIHEAD", icon);
        ASSERT_NE(image, nullptr) << icon;
        EXPECT_EQ(image->getRenderedSize(), CEGUI::Sizef(64, 64));
        ++count;
    }
    EXPECT_GE(count, 10);
    // An icon string without the UnitIcons/ form must still give an image.
    EXPECT_NE(GetUnitIcon("UIHEAD", "-1 -1 -1"), nullptr);
    EXPECT_TRUE(CEGUI::ImageManager::getSingleton().isDefined("UnitIcons/swordsman"));
    EXPECT_TRUE(m_Log.errors.empty()) << m_Log.errors.front();
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
}
