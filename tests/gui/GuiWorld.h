#pragma once
// OGRE without a render system and CEGUI's Null renderer at 800 x 600, with the
// WindowsLook scheme's folders, the font "simhei-10", the game log captured and
// a folder of the test's own (in group "Main", and CEGUI's working folder for
// image files and the main screen's layout). The test runs in that folder: the
// cases of one executable run at once, and the screens read and write
// record.xml, save/ and game.cfg in the working folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LogCapture.h"
#include "OgreHeadless.h"

namespace CEGUI {
class NullRenderer;
}

class GuiWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file into the test's folder; answers its path.
    std::string Write(const std::string& name, const std::string& bytes) const;
    // Writes an uncompressed 32-bit TGA of the given size into the test's folder.
    void WriteSheet(const std::string& name, int width, int height) const;
    // Makes the test's folder a location of group "Main" (after writing its files).
    void AddDataFolder();
    // Ready to run levels as a new player `name`: images and the game's materials
    // loaded, record.xml naming the player, not paused, 15 ms frames, OGRE's draws
    // from the shared generator.
    void PlayAs(const std::string& name);

    std::unique_ptr<OgreHeadless> m_Ogre;
    CEGUI::NullRenderer* m_Renderer = nullptr;
    LogCapture m_Log;
    std::string m_Dir;
    std::filesystem::path m_Cwd;
};
