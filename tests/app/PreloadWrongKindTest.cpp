// A preload request whose name is a file of another kind: a unit part's mesh
// that names its texture. The image codec takes the file and throws what it
// likes (not OGRE's exception) as the load finishes at the end of a frame; the
// ticket fails with a line naming the file, and the frames go on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <Ogre.h>

#include "GAPreloadManager.h"
#include "LogCapture.h"
#include "OgreHeadless.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

TEST(PreloadWrongKind, AnImageAskedForAsAMeshFailsItsTicketByName)
{
    auto ogre = std::make_unique<OgreHeadless>();
    ogre->LoadImageCodec();
    const fs::path dir = fs::current_path() / "PreloadWrongKind";
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A 2 x 2 true-colour TGA: it decodes, into an image the mesh cannot take.
    const unsigned char tga[18 + 12] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0,
                                        255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    WriteFile(dir / "skin.tga", std::string(reinterpret_cast<const char*>(tga), sizeof(tga)));
    ogre->AddFolder(dir.string(), "Main");
    auto log = std::make_unique<CapturedLog>("log.txt");
    auto preload = std::make_unique<CGAPreloadManager>();

    const Ogre::BackgroundProcessTicket skin = preload->RequestLoad("Mesh", "skin.tga");
    bool ended = false;
    for (int frame = 0; frame < 1000 && !ended; ++frame) {
        ASSERT_NO_THROW(ogre->root()->_fireFrameEnded());
        ended = preload->IsLoaded(skin);
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(preload->GetState(skin), PreloadState::Failed);
    EXPECT_TRUE(log->Has({"Preload of skin.tga failed: not a Mesh"})) << (log->errors.empty() ? "" : log->errors[0]);

    preload.reset();
    log.reset();
    ogre.reset();
}
