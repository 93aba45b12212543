/*
 * Builds and takes down a fresh world for each test case: a folder named after the case becomes
 * the working folder, with links to the game's fonts and GUI data, then the log manager with its
 * capture, headless OGRE, and CEGUI on the Null renderer with its resource groups. TearDown undoes
 * these steps in reverse order and deletes the folder. The helpers write files into that folder,
 * build plain TGA sheets, add the folder to group "Main", and set the globals a level needs.
 */
#include "GuiWorld.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <CEGUI/RendererModules/Null/Renderer.h>

#include "GAGUIAtlasFont.h"
#include "GAGlobals.h"
#include "GARandom.h"

void GuiWorld::SetUp()
{
    // The folder is the case's name taken relative to the starting working folder; remove_all
    // clears anything a failed earlier run left behind.
    m_Dir = std::filesystem::absolute(::testing::UnitTest::GetInstance()->current_test_info()->name()).string();
    std::filesystem::remove_all(m_Dir);
    std::filesystem::create_directories(m_Dir + "/fonts");
    // Saved so TearDown can return to it before deleting the folder.
    m_Cwd = std::filesystem::current_path();
    std::filesystem::current_path(m_Dir);
    // The font file and the font it names sit in one CEGUI folder.
    std::filesystem::create_symlink(SourceDir() + "/data/fonts/simhei-10.font", m_Dir + "/fonts/simhei-10.font");
    std::filesystem::create_symlink(YUNLEI_WQY_FONT, m_Dir + "/fonts/wqy-microhei.ttc");
    // The GUI root's screens load their layouts from CEGUI's default folder; the
    // unit list is read from group "Main" once the folder is added.
    for (const char* name : {"main.layout", "unlock.layout", "start.layout", "lock.xml", "yunlei.looknfeel"})
        std::filesystem::create_symlink(SourceDir() + "/data/gui/" + name, m_Dir + "/" + name);

    // Created with new and owned as a singleton; TearDown deletes it through getSingletonPtr after
    // taking the listener off.
    new CGALogManager("gui.log", false);
    CGALogManager::getSingleton().AddListener(&m_Log);
    m_Ogre = std::make_unique<OgreHeadless>();

    // The Null renderer draws nothing, but CEGUI still needs a display size to lay windows out.
    m_Renderer = &CEGUI::NullRenderer::create();
    m_Renderer->setDisplaySize(CEGUI::Sizef(800, 600));
    CEGUI::System::create(*m_Renderer);
    // The cast assumes CEGUI's default resource provider, which is what System::create sets up
    // when none is given.
    auto* provider = static_cast<CEGUI::DefaultResourceProvider*>(CEGUI::System::getSingleton().getResourceProvider());
    const std::string data = YUNLEI_CEGUI_DATA_DIR;
    provider->setResourceGroupDirectory("schemes", data + "/schemes/");
    provider->setResourceGroupDirectory("imagesets", data + "/imagesets/");
    provider->setResourceGroupDirectory("looknfeels", data + "/looknfeel/");
    provider->setResourceGroupDirectory("fonts", m_Dir + "/fonts/");
    // Image files named without a group (the animation sheets) come from the test's folder.
    provider->setResourceGroupDirectory("test", m_Dir + "/");
    // Names loaded with no group, such as sheet.tga or an imageset's image file, resolve in the
    // test's folder through group "test".
    provider->setDefaultResourceGroup("test");
    CEGUI::Scheme::setDefaultResourceGroup("schemes");
    CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
    CEGUI::WidgetLookManager::setDefaultResourceGroup("looknfeels");
    CEGUI::Font::setDefaultResourceGroup("fonts");
    // Must come after the font group is set, or "simhei-10.font" would not be found.
    CGAGUIAtlasFont::CreateFromFile("simhei-10.font");
}

void GuiWorld::TearDown()
{
    // CEGUI goes before its renderer. The listener comes off before the log manager is deleted.
    // The working folder is restored before remove_all so the process never sits in a removed
    // folder.
    CEGUI::System::destroy();
    CEGUI::NullRenderer::destroy(*m_Renderer);
    m_Ogre.reset();
    CGALogManager::getSingleton().RemoveListener(&m_Log);
    delete CGALogManager::getSingletonPtr();
    std::filesystem::current_path(m_Cwd);
    std::filesystem::remove_all(m_Dir);
}

std::string GuiWorld::Write(const std::string& name, const std::string& bytes) const
{
    const std::string path = m_Dir + "/" + name;
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when the path is returned; binary mode writes the bytes as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

void GuiWorld::WriteSheet(const std::string& name, int width, int height) const
{
    // An 18-byte TGA header. Image type 2 is at byte 2, the little-endian width and height are at
    // bytes 12 to 15, the bits per pixel at 16, and the descriptor at 17 (8 alpha bits,
    // bottom-left origin). For 64 x 32 that is 18 + 64·32·4 = 8210 bytes, with pixels of 0xff:
    // opaque white.
    std::vector<uint8_t> tga(18, 0);
    tga[2] = 2; // uncompressed true colour
    tga[12] = static_cast<uint8_t>(width);
    tga[13] = static_cast<uint8_t>(width >> 8);
    tga[14] = static_cast<uint8_t>(height);
    tga[15] = static_cast<uint8_t>(height >> 8);
    tga[16] = 32;
    tga[17] = 8;
    tga.resize(18 + static_cast<size_t>(width) * height * 4, 0xff);
    Write(name, std::string(tga.begin(), tga.end()));
}

void GuiWorld::AddDataFolder() { m_Ogre->AddFolder(m_Dir, "Main"); }

void GuiWorld::PlayAs(const std::string& name)
{
    m_Ogre->LoadImageCodec();
    m_Ogre->AddGameMaterials();
    g_PlayerRecord.Reset();
    g_PlayerName = name;
    // The start screen takes the player in use from record.xml and loads its
    // record: a new player's.
    std::ofstream("record.xml") << "<record player=\"" << name << "\"><" << name << "/></record>";
    g_Paused = false;
    g_GameOver = 0;
    g_FrameMilliseconds = 15;
    g_FrameSeconds = 0.015f;
    BindOgreRandomToCrt();
}
