// The demo map's pond, rocks, trees and grass drawn by the real start-up under
// Xvfb, with the high-quality water that game.cfg asks for.
#include "ShellGlFixture.h"

#include "GlPicture.h"

#include <algorithm>
#include <fstream>

#include <Ogre.h>

#include "GACameraController.h"
#include "GAGrassPager.h"
#include "GAMain.h"
#include "GATerrainManager.h"
#include "GATerrainWater.h"
#include "YourView.h"

namespace {

// Pixels of the picture whose colour passes the test.
template <typename F> int CountPixels(const Picture& p, F test)
{
    int n = 0;
    for (size_t i = 0; i + 2 < p.Rgb.size(); i += 3)
        n += test(p.Rgb[i], p.Rgb[i + 1], p.Rgb[i + 2]);
    return n;
}

} // namespace

TEST_F(ShellGl, ThePondRocksTreesAndGrassOfTheDemoMapAreDrawn)
{
    std::ofstream("game.cfg") << "[system]\nWater=1\n";
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CYourView* view = CYourView::getSingletonPtr();
    CGATerrainManager& terrain = CGATerrainManager::getSingleton();
    ASSERT_TRUE(terrain.LoadMap("demo.xml", 16));
    terrain.CreatePendingObjects();
    EXPECT_EQ(terrain.GetStaticObjects().size(), 17u);
    CGATerrainWater* water = terrain.GetWater();
    ASSERT_NE(water, nullptr);
    EXPECT_TRUE(water->HasRenderTextures());
    EXPECT_TRUE(water->IsHighQuality());
    EXPECT_EQ(water->GetEntity()->getSubEntity(0)->getMaterialName(), "HighQuality_Water");
    // The high-quality material samples the two render textures and the alpha map.
    Ogre::Pass* waterPass = water->GetEntity()->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    ASSERT_GE(waterPass->getNumTextureUnitStates(), 4u);
    EXPECT_EQ(waterPass->getTextureUnitState(1)->getTextureName(), "Reflection");
    EXPECT_EQ(waterPass->getTextureUnitState(2)->getTextureName(), "Refraction");
    EXPECT_EQ(waterPass->getTextureUnitState(3)->getTextureName(), "Water_Alpha_H");

    // From far above, the grass pages stay out of reach.
    CGACameraController& controller = CGACameraController::getSingleton();
    controller.SetSmooth(false);
    controller.SetDistanceLimits(Ogre::Vector2(10, 200));
    controller.SetLookAt(Ogre::Vector3(64, 28, 84));
    controller.SetDistance(90);
    controller.Rotate(0, 0);
    ASSERT_TRUE(PumpFrames(3));
    ASSERT_NE(terrain.GetGrass(), nullptr);
    EXPECT_EQ(terrain.GetGrass()->GetLoadedPageCount(), 0u);

    // Looking down on the pond beyond the lanes' verge. The refraction texture
    // renders only on request: each frame with ground under water in view asks.
    struct Counter : Ogre::RenderTargetListener {
        int updates = 0;
        void postRenderTargetUpdate(const Ogre::RenderTargetEvent&) override { ++updates; }
    } refractions;
    Ogre::TexturePtr refraction = Ogre::TextureManager::getSingleton().getByName("Refraction", Ogre::RGN_DEFAULT);
    ASSERT_TRUE(refraction);
    Ogre::RenderTarget* refractionTarget = refraction->getBuffer()->getRenderTarget();
    refractionTarget->addListener(&refractions);
    controller.SetLookAt(Ogre::Vector3(50, 28, 36));
    controller.SetDistance(35);
    controller.Rotate(0, 0);
    ASSERT_TRUE(PumpFrames(10));
    refractionTarget->removeListener(&refractions);
    EXPECT_GE(refractions.updates, 5);
    const Picture shot = Grab(view->GetRenderWindow());
    view->GetRenderWindow()->writeContentsToFile("scene.png");

    // The pond shows beside the field: blue over green and red.
    const int bluish = CountPixels(shot, [](int r, int g, int b) { return b > r + 20 && b + 10 > g; });
    EXPECT_GT(bluish, shot.Width * shot.Height / 50) << "no water in view";
    // What the water shows never depends on the "Reflection" texture, which no
    // render fills: whatever its memory holds, the pond looks the same.
    Ogre::TexturePtr reflection = Ogre::TextureManager::getSingleton().getByName("Reflection", Ogre::RGN_DEFAULT);
    ASSERT_TRUE(reflection);
    auto fillReflection = [&](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> bytes;
        for (size_t n = 0; n < reflection->getWidth() * reflection->getHeight(); ++n)
            bytes.insert(bytes.end(), {r, g, b});
        reflection->getBuffer()->blitFromMemory(Ogre::PixelBox(reflection->getWidth(), reflection->getHeight(), 1,
                                                               Ogre::PF_BYTE_RGB, bytes.data()));
    };
    fillReflection(255, 0, 0);
    ASSERT_TRUE(PumpFrames(2));
    const Picture red = Grab(view->GetRenderWindow());
    fillReflection(0, 0, 255);
    ASSERT_TRUE(PumpFrames(2));
    const Picture blue = Grab(view->GetRenderWindow());
    // The ripples and the grass move between the two pictures; a pixel that
    // follows the texture turns redder in the first and bluer in the second.
    int differ = 0;
    for (size_t i = 0; i + 2 < red.Rgb.size(); i += 3)
        differ += red.Rgb[i] - blue.Rgb[i] > 8 && blue.Rgb[i + 2] - red.Rgb[i + 2] > 8;
    EXPECT_EQ(differ, 0) << "pixels that follow the Reflection texture's memory";
    reflection.reset();

    // The rocks and trees show: hiding them changes a good part of the picture.
    terrain.SetStaticObjectsVisible(false);
    ASSERT_TRUE(PumpFrames(2));
    const Picture bare = Grab(view->GetRenderWindow());
    terrain.SetStaticObjectsVisible(true);
    int changed = 0;
    for (size_t i = 0; i + 2 < shot.Rgb.size(); i += 3)
        changed += std::abs(shot.Rgb[i] - bare.Rgb[i]) + std::abs(shot.Rgb[i + 1] - bare.Rgb[i + 1]) > 40;
    EXPECT_GT(changed, 2000) << "no objects in view";

    // The objects wear their own textured materials: grey stone at a rock's
    // middle, green leaves at a tree's, never near-black.
    int rocks = 0, trees = 0;
    for (const auto& entry : terrain.GetStaticObjects()) {
        Ogre::Entity* entity = entry.second.Entity;
        for (size_t i = 0; i < entity->getNumSubEntities(); ++i)
            EXPECT_EQ(entity->getSubEntity(i)->getMaterialName(), entity->getSubEntity(i)->getSubMesh()->getMaterialName());
        EXPECT_EQ(entity->getSubEntity(0)->getMaterialName().rfind("scene/", 0), 0u) << entity->getName();
        Ogre::Vector3 screen;
        if (!controller.WorldToScreen(entity->getWorldBoundingBox(true).getCenter(), screen) || screen.x < 0.02f ||
            screen.x > 0.98f || screen.y < 0.02f || screen.y > 0.98f)
            continue;
        const bool rock = entity->getMesh()->getName() == "scene_rock.mesh";
        int r = 0, g = 0, b = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const uint8_t* px = shot.At(static_cast<int>(screen.x * shot.Width) + dx,
                                            static_cast<int>(screen.y * shot.Height) + dy);
                r += px[0] / 9, g += px[1] / 9, b += px[2] / 9;
            }
        SCOPED_TRACE(entity->getName() + " " + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b));
        EXPECT_GT(r + g + b, 60);
        if (rock) {
            ++rocks;
            EXPECT_LT(std::max({r, g, b}) - std::min({r, g, b}), 40);
        } else {
            ++trees;
            EXPECT_GT(g, r + 20);
            EXPECT_GT(g, b + 20);
        }
    }
    EXPECT_GE(rocks, 2);
    EXPECT_GE(trees, 2);

    // Grass pages come within reach at the game's own camera distances.
    controller.SetLookAt(Ogre::Vector3(40, 32, 66));
    controller.SetDistance(20);
    ASSERT_TRUE(PumpFrames(3));
    EXPECT_GT(terrain.GetGrass()->GetLoadedPageCount(), 0u);
    view->GetRenderWindow()->writeContentsToFile("grass.png");

    terrain.UnloadMap();
    EXPECT_EQ(CGATerrainWater::getSingletonPtr(), nullptr);
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("Refraction", Ogre::RGN_DEFAULT));
    // A second load builds the water and its render textures again.
    ASSERT_TRUE(terrain.LoadMap("demo.xml", 16));
    EXPECT_TRUE(terrain.GetWater()->IsHighQuality());
    ASSERT_TRUE(PumpFrames(2));
    terrain.UnloadMap();
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
