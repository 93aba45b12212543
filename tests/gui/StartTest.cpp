// The start screen: player profiles in record.xml, the level list, the logo.
#include "GuiWorld.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <tinyxml.h>

#include "GAGUILevels.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"

namespace {

class StartScreen : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        CEGUI::SchemeManager::getSingleton().createFromFile("WindowsLook.scheme");
    }
    void Click(CGAGUIStart& start, const char* path)
    {
        CEGUI::Window* window = start.GetRoot()->getChild(path);
        CEGUI::MouseEventArgs args(window);
        window->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    }
    void Type(CGAGUIStart& start, const std::string& name)
    {
        start.GetRoot()->getChild("player/newplayer/edit")->setText(
            CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(name.c_str())));
    }
    void SelectPlayer(CGAGUIStart& start, const std::string& name)
    {
        CEGUI::ListboxItem* item = start.GetPlayerList()->findItemWithText(name, nullptr);
        ASSERT_NE(item, nullptr) << name;
        start.GetPlayerList()->setItemSelectState(item, true);
    }
    static void WriteRecord(const std::string& text) { std::ofstream("record.xml", std::ios::binary) << text; }
    bool Visible(CGAGUIStart& start, const char* path) { return start.GetRoot()->getChild(path)->isVisible(); }
    std::string RecordPlayer()
    {
        TiXmlDocument doc;
        EXPECT_TRUE(doc.LoadFile("record.xml"));
        const char* player = doc.RootElement() ? doc.RootElement()->Attribute("player") : nullptr;
        return player ? player : "(none)";
    }
    void TearDown() override
    {
        g_PlayerName.clear();
        g_PlayerRecord.Reset();
        GuiWorld::TearDown();
    }
};

TEST_F(StartScreen, MissingRecordOpensTheNewPlayerDialogAndCreatesProfiles)
{
    CGAGUIStart start;
    EXPECT_TRUE(g_PlayerName.empty());
    EXPECT_TRUE(Visible(start, "player"));
    EXPECT_TRUE(Visible(start, "player/newplayer"));
    EXPECT_TRUE(start.GetProfiles().empty());

    PlayerRecord saved;
    saved.MaxLevel = 3;
    ASSERT_TRUE(SavePlayerRecord("abc", saved));
    Type(start, "abc");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(g_PlayerName, "abc");
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 3); // the save record of abc was loaded
    EXPECT_FALSE(Visible(start, "player/newplayer"));
    EXPECT_EQ(start.GetProfiles(), std::vector<std::string>{"abc"});
    EXPECT_EQ(start.GetPlayerList()->getItemCount(), 1u);
    EXPECT_EQ(RecordPlayer(), "abc");

    // The same name again, and names that could not be a file in save/ or an
    // element of record.xml, make no profile.
    for (const char* name : {"abc", "", "..", "a/b", "two words", "1st"}) {
        Type(start, name);
        Click(start, "player/newplayer/ok");
        EXPECT_EQ(g_PlayerName, "abc") << name;
    }
    EXPECT_EQ(start.GetProfiles(), std::vector<std::string>{"abc"});

    Type(start, "林间");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(g_PlayerName, "林间");
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
    EXPECT_EQ((start.GetProfiles()), (std::vector<std::string>{"abc", "林间"}));

    // After the first letter a name may hold digits, '-', '.' and ':' as element names do.
    Type(start, "a_1-b.c:d");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(g_PlayerName, "a_1-b.c:d");
}

TEST_F(StartScreen, RecordRoundTripChoosingAndDeleting)
{
    WriteRecord("<record player=\"abc\"><abc/><def/></record>");
    PlayerRecord abc, def;
    abc.MaxLevel = 1;
    def.MaxLevel = 2;
    ASSERT_TRUE(SavePlayerRecord("abc", abc));
    ASSERT_TRUE(SavePlayerRecord("def", def));
    {
        CGAGUIStart start;
        EXPECT_EQ(g_PlayerName, "abc");
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 1);
        EXPECT_FALSE(Visible(start, "player"));
        EXPECT_TRUE(Visible(start, "select_player"));
        EXPECT_EQ(start.GetPlayerList()->getItemCount(), 2u);

        // Without a selection, choose and delete do nothing.
        Click(start, "player/select");
        Click(start, "player/delect");
        EXPECT_EQ(start.GetProfiles().size(), 2u);

        g_PlayerRecord.Gold = 777; // abc's progress is saved when def is chosen
        // The banner's choose button trades an open level list and the banner
        // for the player panel.
        Click(start, "new_game");
        ASSERT_TRUE(Visible(start, "level_list"));
        Click(start, "select_player/select");
        EXPECT_TRUE(Visible(start, "player"));
        EXPECT_FALSE(Visible(start, "level_list"));
        EXPECT_FALSE(Visible(start, "select_player"));
        SelectPlayer(start, "def");
        Click(start, "player/select");
        EXPECT_EQ(g_PlayerName, "def");
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 2);
        // The panel gives way to the banner, which names the player now in use.
        EXPECT_FALSE(Visible(start, "player"));
        EXPECT_TRUE(Visible(start, "select_player"));
        const CEGUI::String banner = start.GetRoot()->getChild("select_player/text")->getText();
        EXPECT_EQ(banner.substr(0, 4), "def\n") << banner;
        EXPECT_EQ(RecordPlayer(), "def");
        PlayerRecord reread;
        ASSERT_TRUE(LoadPlayerRecord("abc", reread));
        EXPECT_EQ(reread.Gold, 777);

        SelectPlayer(start, "abc");
        Click(start, "player/delect");
        EXPECT_FALSE(std::filesystem::exists("save/abc"));
        EXPECT_TRUE(std::filesystem::exists("save/def"));
        EXPECT_EQ(start.GetProfiles(), std::vector<std::string>{"def"});
        EXPECT_EQ(start.GetPlayerList()->getItemCount(), 1u);
        EXPECT_EQ(g_PlayerName, "def");

        // Deleting the profile in use leaves no player, so nothing writes its record again.
        SelectPlayer(start, "def");
        Click(start, "player/delect");
        EXPECT_TRUE(g_PlayerName.empty());
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
        EXPECT_EQ(RecordPlayer(), "");
        EXPECT_FALSE(std::filesystem::exists("save/def"));
    }
    // Read back: no profiles, no player.
    CGAGUIStart again;
    EXPECT_TRUE(again.GetProfiles().empty());
    EXPECT_TRUE(Visible(again, "player/newplayer"));
}

// Leaving the game from the start screen keeps the running player's progress:
// the record is written before the process ends.
TEST_F(StartScreen, ExitGameSavesTheRunningPlayerFirst)
{
    WriteRecord("<record player=\"abc\"><abc/></record>");
    ASSERT_TRUE(SavePlayerRecord("abc", PlayerRecord{}));
    CGAGUIStart start;
    ASSERT_EQ(g_PlayerName, "abc");
    g_PlayerRecord.Gold = 777;
    // The ending process writes into this test's folder (a forked child).
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(Click(start, "exit_game"), ::testing::ExitedWithCode(0), "");
    PlayerRecord reread;
    ASSERT_TRUE(LoadPlayerRecord("abc", reread));
    EXPECT_EQ(reread.Gold, 777);
}

// Tests may end the interface before its screens: a screen deleted then leaves
// CEGUI alone.
TEST_F(StartScreen, AScreenOutlivingTheInterfaceGoesQuietly)
{
    auto start = std::make_unique<CGAGUIStart>();
    CEGUI::System::destroy();
    start.reset();
}

TEST_F(StartScreen, EmptyPlayerListsTheProfilesAndMalformedRecordIsKeptAside)
{
    WriteRecord("<record player=\"\"><abc/><def/></record>");
    {
        CGAGUIStart start;
        EXPECT_TRUE(g_PlayerName.empty());
        EXPECT_TRUE(Visible(start, "player/newplayer"));
        EXPECT_EQ(start.GetPlayerList()->getItemCount(), 2u);
    }
    WriteRecord("<record player=\"abc\"><abc></record");
    CGAGUIStart start;
    EXPECT_TRUE(g_PlayerName.empty());
    EXPECT_TRUE(start.GetProfiles().empty());
    EXPECT_TRUE(std::filesystem::exists("record.xml.bad"));
    Type(start, "xyz");
    Click(start, "player/newplayer/ok");
    EXPECT_EQ(RecordPlayer(), "xyz");
}

TEST_F(StartScreen, LevelListColoursAndStartsOnlyOpenLevels)
{
    Write("gui_animation.xml", "<GUIAnims/>");
    std::string levels = "<r>";
    const char* names[] = {"\xC1\xD6\xBC\xE4", "b", "c", "d"}; // 林间 in GBK
    for (int i = 0; i < 4; ++i)
        levels += std::string("<level id=\"demo.xml\" money=\"300\" gold_rat=\"") + std::to_string(30 + i) +
                  "\" name=\"" + names[i] + "\"><des/><units/><assaults/></level>";
    Write("level_1.xml", levels + "</r>");
    AddDataFolder();
    CGAGUIManager gui;
    CGAGUIStart& start = *gui.GetStart();
    ASSERT_EQ(g_Levels.size(), 4u);
    g_PlayerRecord.MaxLevel = 2;
    Click(start, "new_game");
    EXPECT_TRUE(Visible(start, "level_list"));
    CEGUI::Listbox* list = start.GetLevelList();
    ASSERT_EQ(list->getItemCount(), 4u);
    EXPECT_EQ(list->getListboxItemFromIndex(0)->getText(),
              CEGUI::String(reinterpret_cast<const CEGUI::utf8*>("林间 出金率％30")));
    for (size_t i = 0; i < 4; ++i) {
        auto* item = static_cast<CEGUI::ListboxTextItem*>(list->getListboxItemFromIndex(i));
        EXPECT_EQ(item->getID(), i);
        const CEGUI::Colour colour = item->getTextColours().d_top_left;
        EXPECT_EQ(colour, i <= 2 ? CEGUI::Colour(1, 1, 0, 1) : CEGUI::Colour(0.3f, 0, 0, 1)) << i;
    }
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    // Nothing chosen yet: OK starts the first level.
    Click(start, "level_list/ok");
    EXPECT_EQ(context.getRootWindow(), gui.GetMain()->GetRoot());
    EXPECT_EQ(gui.GetMain()->GetLevel(), &g_Levels[0]);
    gui.ShowStart();
    Click(start, "new_game");
    list->setItemSelectState(size_t(3), true);
    EXPECT_EQ(start.GetSelectedLevel(), 3);
    Click(start, "level_list/ok");
    EXPECT_EQ(context.getRootWindow(), start.GetRoot());
    list->setItemSelectState(size_t(2), true);
    Click(start, "level_list/ok");
    EXPECT_EQ(context.getRootWindow(), gui.GetMain()->GetRoot());
    EXPECT_EQ(gui.GetMain()->GetLevel(), &g_Levels[2]);

    // Back to the start screen: the level list is closed.
    gui.ShowStart();
    EXPECT_EQ(context.getRootWindow(), start.GetRoot());
    EXPECT_FALSE(Visible(start, "level_list"));

    // Its back button closes it too, and the screen stays.
    Click(start, "new_game");
    ASSERT_TRUE(Visible(start, "level_list"));
    Click(start, "level_list/beak");
    EXPECT_FALSE(Visible(start, "level_list"));
    EXPECT_EQ(context.getRootWindow(), start.GetRoot());
}

TEST_F(StartScreen, LogosFadeOneAfterTheOther)
{
    CGAGUIStart start;
    CEGUI::Window* first = start.GetRoot()->getChild("logo/quillon");
    CEGUI::Window* second = start.GetRoot()->getChild("logo/vemble");
    g_FrameSeconds = 0.1f;
    CEGUI::EventArgs args;
    // 0.08 phase a frame: each logo fades in from nothing, shows whole, and is
    // done after 51 frames, not before.
    auto play = [&](CEGUI::Window* logo, size_t left) {
        float peak = 0;
        for (int i = 0; i < 51; ++i) {
            start.OnUpdate(args);
            peak = std::max(peak, logo->getAlpha());
            if (i == 0) {
                EXPECT_NEAR(logo->getAlpha(), 2.0f * std::sin(0.08f), 1e-4f);
            }
            if (i == 49) {
                EXPECT_EQ(start.GetLogoCount(), left + 1);
            }
        }
        EXPECT_FLOAT_EQ(peak, 1.0f);
        EXPECT_LT(logo->getAlpha(), 0.1f);
        EXPECT_EQ(start.GetLogoCount(), left);
    };
    play(first, 1);
    EXPECT_TRUE(Visible(start, "logo"));
    EXPECT_EQ(second->getAlpha(), 0.0f);
    play(second, 0);
    EXPECT_FALSE(Visible(start, "logo"));
}

// Clicks through the GUI context as the game's input does: the pointer moves, the
// button goes down and up, and CEGUI finds the window under the pointer.
void ClickAt(const CEGUI::Vector2f& point)
{
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    context.injectMousePosition(point.d_x, point.d_y);
    context.injectMouseButtonDown(CEGUI::LeftButton);
    context.injectMouseButtonUp(CEGUI::LeftButton);
}

CEGUI::Vector2f Centre(const CEGUI::Window* window)
{
    const CEGUI::Rectf rect = window->getUnclippedOuterRect().get();
    return CEGUI::Vector2f(rect.left() + rect.getWidth() / 2, rect.top() + rect.getHeight() / 2);
}

// The studio panel's text fills the panel under its 关闭 button: a click on the
// text must not raise it over the button, or the panel can no longer be closed.
TEST_F(StartScreen, StudioPanelClosesAfterAClickOnItsText)
{
    WriteRecord("<record player=\"abc\"><abc/></record>");
    CGAGUIStart start;
    start.Show();
    CEGUI::Window* root = start.GetRoot();
    ClickAt(CEGUI::Vector2f(400, 300)); // the logo goes
    ASSERT_FALSE(Visible(start, "logo"));

    ClickAt(Centre(root->getChild("studio")));
    ASSERT_TRUE(Visible(start, "studio/show"));
    CEGUI::Window* text = root->getChild("studio/show/text");
    CEGUI::Window* exit = root->getChild("studio/show/exit");
    const CEGUI::Rectf textRect = text->getUnclippedOuterRect().get();
    // Twice, the second time right beside the button.
    ClickAt(CEGUI::Vector2f(textRect.left() + 20, textRect.top() + 20));
    ClickAt(Centre(exit) - CEGUI::Vector2f(60, 0));
    EXPECT_TRUE(Visible(start, "studio/show"));
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    EXPECT_EQ(context.getRootWindow()->getTargetChildAtPosition(Centre(exit)), exit);

    ClickAt(Centre(exit));
    EXPECT_FALSE(Visible(start, "studio/show"));
    // The menu under the panel answers again.
    ClickAt(Centre(root->getChild("new_game")));
    EXPECT_TRUE(Visible(start, "level_list"));
}

bool HoldsButton(const CEGUI::Window* window)
{
    if (dynamic_cast<const CEGUI::ButtonBase*>(window) && window->isVisible())
        return true;
    for (size_t i = 0; i < window->getChildCount(); ++i)
        if (!window->getChildAtIdx(i)->isAutoWindow() && HoldsButton(window->getChildAtIdx(i)))
            return true;
    return false;
}

// Every window without buttons of its own (a text, a picture) that a click raises
// over a sibling holding a button it overlaps. Panels that rise over each other
// take their buttons along, and an always-on-top window is in front already.
void FindBuryingWindows(const CEGUI::Window* parent, std::vector<std::string>& found)
{
    for (size_t i = 0; i < parent->getChildCount(); ++i) {
        const CEGUI::Window* raised = parent->getChildAtIdx(i);
        if (raised->isAutoWindow())
            continue;
        FindBuryingWindows(raised, found);
        if (!raised->isRiseOnClickEnabled() || !raised->isZOrderingEnabled() || raised->isMousePassThroughEnabled() ||
            HoldsButton(raised))
            continue;
        for (size_t j = 0; j < parent->getChildCount(); ++j) {
            const CEGUI::Window* other = parent->getChildAtIdx(j);
            if (other == raised || other->isAutoWindow() || !HoldsButton(other) ||
                other->isAlwaysOnTop() != raised->isAlwaysOnTop())
                continue;
            const CEGUI::Rectf overlap = raised->getUnclippedOuterRect().get().getIntersection(
                other->getUnclippedOuterRect().get());
            if (overlap.getWidth() > 0 && overlap.getHeight() > 0)
                found.push_back(std::string(raised->getNamePath().c_str()) + " over " + other->getNamePath().c_str());
        }
    }
}

} // namespace

// The same for every panel of the three layouts: no click on a window raises it
// over a button it overlaps.
TEST_F(StartScreen, NoClickBuriesAButton)
{
    CGAGUICommon::LoadSkin();
    for (const char* file : {"start.layout", "main.layout", "unlock.layout"}) {
        CEGUI::Window* root = CGAGUICommon::LoadLayout(file);
        std::vector<std::string> found;
        FindBuryingWindows(root, found);
        for (const std::string& pair : found)
            ADD_FAILURE() << file << ": " << pair;
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
    }
}

// The start screen's list boxes carry the game's ground, on which the item colours
// the screen gives (white names, yellow and dark red levels) can be read; the
// stock WindowsLook list is white.
TEST_F(StartScreen, ListBoxesUseTheGamesReadableGround)
{
    CGAGUIStart start;
    for (const char* path : {"player/listbox", "level_list/listbox"}) {
        CEGUI::Window* list = start.GetRoot()->getChild(path);
        EXPECT_EQ(list->getType(), "YunleiLook/Listbox") << path;
        EXPECT_EQ(list->getLookNFeel(), "YunleiLook/Listbox") << path;
    }
    EXPECT_TRUE(m_Log.errors.empty()) << m_Log.errors.front();
}

namespace {

// A texture that keeps the pixels a CEGUI image codec hands it (RGB or RGBA bytes).
class PixelTexture : public CEGUI::Texture {
public:
    const CEGUI::String& getName() const override { return m_Name; }
    const CEGUI::Sizef& getSize() const override { return m_Size; }
    const CEGUI::Sizef& getOriginalDataSize() const override { return m_Size; }
    const CEGUI::Vector2f& getTexelScaling() const override { return m_Scaling; }
    void loadFromFile(const CEGUI::String&, const CEGUI::String&) override {}
    void loadFromMemory(const void* buffer, const CEGUI::Sizef& size, PixelFormat format) override
    {
        m_Size = size;
        m_Channels = format == PF_RGBA ? 4 : format == PF_RGB ? 3 : 0;
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        m_Bytes.assign(bytes, bytes + static_cast<size_t>(size.d_width * size.d_height) * m_Channels);
    }
    void blitFromMemory(const void*, const CEGUI::Rectf&) override {}
    void blitToMemory(void*) override {}
    bool isPixelFormatSupported(const PixelFormat format) const override { return format == PF_RGBA || format == PF_RGB; }

    CEGUI::Colour At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(m_Size.d_width) + static_cast<size_t>(x)) * m_Channels;
        if (m_Channels == 0 || i + m_Channels > m_Bytes.size())
            return CEGUI::Colour(0, 0, 0, 0);
        return CEGUI::Colour(m_Bytes[i] / 255.0f, m_Bytes[i + 1] / 255.0f, m_Bytes[i + 2] / 255.0f,
                             m_Channels == 4 ? m_Bytes[i + 3] / 255.0f : 1.0f);
    }

private:
    CEGUI::String m_Name = "pixels";
    CEGUI::Sizef m_Size{0, 0};
    CEGUI::Vector2f m_Scaling{1, 1};
    size_t m_Channels = 0;
    std::vector<unsigned char> m_Bytes;
};

// The colour of an image's top-left pixel, read from the picture file its
// imageset names and decoded by CEGUI's image codec.
CEGUI::Colour ImagePixel(const CEGUI::Image& image)
{
    const std::string name = image.getName().c_str();
    const std::string set = name.substr(0, name.find('/'));
    CEGUI::ResourceProvider& files = *CEGUI::System::getSingleton().getResourceProvider();
    // The game's generated sets, else CEGUI's own.
    CEGUI::String group = CEGUI::ImageManager::getImagesetDefaultResourceGroup();
    CEGUI::RawDataContainer xml;
    try {
        files.loadRawDataContainer(set + ".imageset", xml, group);
    } catch (const CEGUI::Exception&) {
        group = "imagesets";
        files.loadRawDataContainer(set + ".imageset", xml, group);
    }
    TiXmlDocument doc;
    doc.Parse(std::string(reinterpret_cast<const char*>(xml.getDataPtr()), xml.getSize()).c_str());
    files.unloadRawDataContainer(xml);
    const TiXmlElement* root = doc.RootElement();
    const char* file = root ? root->Attribute("imagefile") : nullptr;
    const TiXmlElement* entry = root ? root->FirstChildElement("Image") : nullptr;
    while (entry && entry->Attribute("name") && set + "/" + entry->Attribute("name") != name)
        entry = entry->NextSiblingElement("Image");
    int x = -1, y = -1;
    if (!file || !entry || entry->QueryIntAttribute("xPos", &x) != TIXML_SUCCESS ||
        entry->QueryIntAttribute("yPos", &y) != TIXML_SUCCESS) {
        ADD_FAILURE() << "no picture for " << name;
        return CEGUI::Colour(0, 0, 0, 0);
    }
    CEGUI::RawDataContainer picture;
    files.loadRawDataContainer(file, picture, group);
    PixelTexture pixels;
    CEGUI::System::getSingleton().getImageCodec().load(picture, &pixels);
    files.unloadRawDataContainer(picture);
    return pixels.At(x, y);
}

CEGUI::Colour Tint(const CEGUI::Colour& a, const CEGUI::Colour& b)
{
    return CEGUI::Colour(a.getRed() * b.getRed(), a.getGreen() * b.getGreen(), a.getBlue() * b.getBlue(),
                         a.getAlpha() * b.getAlpha());
}

CEGUI::Colour Over(const CEGUI::Colour& top, const CEGUI::Colour& ground)
{
    const float a = top.getAlpha();
    return CEGUI::Colour(top.getRed() * a + ground.getRed() * (1 - a), top.getGreen() * a + ground.getGreen() * (1 - a),
                         top.getBlue() * a + ground.getBlue() * (1 - a), 1.0f);
}

// WCAG 2 relative luminance and contrast ratio.
double Luminance(const CEGUI::Colour& c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
}

double Contrast(const CEGUI::Colour& a, const CEGUI::Colour& b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ground a list box's look draws under its items: its main imagery's image
// in that imagery's colour.
CEGUI::Colour ListGround(const CEGUI::Window& list)
{
    const CEGUI::WidgetLookFeel& look = CEGUI::WidgetLookManager::getSingleton().getWidgetLook(list.getLookNFeel());
    CEGUI::ImagerySection::ImageryComponentIterator it = look.getImagerySection("main").getImageryComponentIterator();
    EXPECT_FALSE(it.isAtEnd()) << list.getLookNFeel();
    if (it.isAtEnd())
        return CEGUI::Colour(0, 0, 0, 0);
    const CEGUI::ColourRect& colours = it.getCurrentValue().getColours();
    EXPECT_TRUE(colours.isMonochromatic());
    return Over(Tint(ImagePixel(*it.getCurrentValue().getImage()), colours.d_top_left), CEGUI::Colour(0, 0, 0, 1));
}

} // namespace

// Every text colour the start screen gives its list items (white player names,
// yellow open levels, dark red closed ones) reads at 3:1 or better on the list's
// ground, and on the selected row's ground, both as the game draws them.
TEST_F(StartScreen, ListItemsAreReadableSelectedOrNot)
{
    Write("gui_animation.xml", "<GUIAnims/>");
    Write("level_1.xml", "<r><level id=\"a.xml\" name=\"a\"><des/><units/><assaults/></level>"
                         "<level id=\"b.xml\" name=\"b\"><des/><units/><assaults/></level></r>");
    AddDataFolder();
    WriteRecord("<record player=\"abc\"><abc/></record>");
    // The generated interface pictures, where the game finds them.
    auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(CEGUI::System::getSingleton().getResourceProvider());
    provider->setResourceGroupDirectory("gen", std::string(YUNLEI_RUN_DIR) + "/gen/gui/");
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("gen");
    CGAGUIManager gui;
    CGAGUIStart& start = *gui.GetStart();
    ASSERT_EQ(g_PlayerRecord.MaxLevel, 0);
    Click(start, "new_game");
    std::vector<CEGUI::Colour> seen;
    for (CEGUI::Listbox* list : {start.GetPlayerList(), start.GetLevelList()}) {
        const CEGUI::Colour ground = ListGround(*list);
        ASSERT_GT(list->getItemCount(), 0u);
        for (size_t i = 0; i < list->getItemCount(); ++i) {
            const auto* item = static_cast<const CEGUI::ListboxTextItem*>(list->getListboxItemFromIndex(i));
            const CEGUI::Image* brush = item->getSelectionBrushImage();
            ASSERT_NE(brush, nullptr) << list->getNamePath();
            const CEGUI::ColourRect tint = item->getSelectionColours();
            const CEGUI::ColourRect text = item->getTextColours();
            ASSERT_TRUE(tint.isMonochromatic() && text.isMonochromatic());
            const CEGUI::Colour selected = Over(Tint(ImagePixel(*brush), tint.d_top_left), ground);
            const double onGround = Contrast(text.d_top_left, ground);
            const double onSelected = Contrast(text.d_top_left, selected);
            std::printf("%s item %zu text %08X: %.2f:1 on the list, %.2f:1 selected\n", list->getNamePath().c_str(), i,
                        text.d_top_left.getARGB(), onGround, onSelected);
            EXPECT_GE(onGround, 3.0) << list->getNamePath() << " item " << i;
            EXPECT_GE(onSelected, 3.0) << list->getNamePath() << " item " << i;
            seen.push_back(text.d_top_left);
        }
    }
    // The table held the three colours.
    for (const CEGUI::Colour& colour : {CEGUI::Colour(1, 1, 1, 1), CEGUI::Colour(1, 1, 0, 1), CEGUI::Colour(0.3f, 0, 0, 1)})
        EXPECT_NE(std::find(seen.begin(), seen.end(), colour), seen.end()) << colour.getARGB();
}

namespace {

// Whether `inner` lies inside `outer` (half a pixel of rounding allowed).
bool Inside(const CEGUI::Rectf& inner, const CEGUI::Rectf& outer)
{
    return inner.left() >= outer.left() - 0.5f && inner.top() >= outer.top() - 0.5f &&
           inner.right() <= outer.right() + 0.5f && inner.bottom() <= outer.bottom() + 0.5f;
}

bool DrawsOwnTexture(const CEGUI::Window* window)
{
    for (; window; window = window->getParent())
        if (window->isUsingAutoRenderingSurface())
            return true;
    return false;
}

void CheckPlacement(const CEGUI::Window* window)
{
    const CEGUI::Rectf rect = window->getUnclippedOuterRect().get();
    EXPECT_TRUE(Inside(rect, CEGUI::Rectf(0, 0, 800, 600))) << window->getNamePath() << " leaves the screen";
    if (const CEGUI::Window* parent = window->getParent()) {
        // Outside its parent a window shows only when nothing cuts it to the
        // parent: not the parent's clip, nor a texture of its own or of an ancestor.
        const CEGUI::Rectf area = parent->getUnclippedInnerRect().get();
        if (!Inside(rect, area)) {
            EXPECT_FALSE(window->isClippedByParent()) << window->getNamePath() << " lies outside its parent";
            EXPECT_FALSE(DrawsOwnTexture(window)) << window->getNamePath() << " is cut to its parent's texture";
        }
    }
    for (size_t i = 0; i < window->getChildCount(); ++i) {
        const CEGUI::Window* child = window->getChildAtIdx(i);
        if (!child->isAutoWindow())
            CheckPlacement(child);
    }
}

} // namespace

// Every window of the three layouts lies on the 800 x 600 screen and where it is
// drawn; the recruit panel leaves the message and the recruit button free.
TEST_F(StartScreen, EveryLayoutWindowIsOnScreenAndDrawnWhereItLies)
{
    CGAGUICommon::LoadSkin();
    for (const char* file : {"start.layout", "main.layout", "unlock.layout"}) {
        CEGUI::Window* root = CGAGUICommon::LoadLayout(file);
        CheckPlacement(root);
        if (std::string(file) == "main.layout") {
            const CEGUI::Rectf panel = root->getChild("recruit")->getUnclippedOuterRect().get();
            for (const char* free : {"text", "call_recruit", "price", "gold"})
                EXPECT_EQ(panel.getIntersection(root->getChild(free)->getUnclippedOuterRect().get()).getWidth(), 0.0f)
                    << free;
        }
        CEGUI::WindowManager::getSingleton().destroyWindow(root);
    }
}

namespace {

// The children of this process still in the process table (running or zombie).
int ChildProcesses()
{
    int count = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state, parent;
        if (stat >> pid >> name >> state >> parent && parent == self)
            ++count;
    }
    return count;
}

} // namespace

// The web page opener ends without leaving a zombie behind.
TEST_F(StartScreen, OpeningTheWebPageLeavesNoZombie)
{
    std::filesystem::create_directory("bin");
    std::ofstream("bin/xdg-open") << "#!/bin/sh\nexit 0\n";
    std::filesystem::permissions("bin/xdg-open", std::filesystem::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (std::filesystem::current_path() / "bin").c_str(), 1);
    {
        WriteRecord("<record player=\"abc\"><abc/></record>");
        CGAGUIStart start;
        const int before = ChildProcesses();
        for (int i = 0; i < 3; ++i)
            Click(start, "bbs");
        int left = ChildProcesses();
        for (int i = 0; i < 300 && left > before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            left = ChildProcesses();
        }
        EXPECT_EQ(left, before);
    }
    setenv("PATH", path.c_str(), 1);
}
