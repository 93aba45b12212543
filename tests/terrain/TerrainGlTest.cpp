// The terrain drawn by the real start-up under Xvfb: the demo map's tiles with
// their materials and GLSL programs, grass and lanes told apart on screen.
#include "ShellGlFixture.h"

#include "GlPicture.h"

#include <set>

#include <Ogre.h>

#include "GACameraController.h"
#include "GAMain.h"
#include "GATerrainBlend.h"
#include "GATerrainManager.h"
#include "GATerrainTile.h"
#include "YourView.h"

namespace {

// Mean colour of a 9 x 9 patch.
Ogre::Vector3 Patch(const Picture& p, int cx, int cy)
{
    Ogre::Vector3 sum(0, 0, 0);
    for (int y = cy - 4; y <= cy + 4; ++y)
        for (int x = cx - 4; x <= cx + 4; ++x)
            sum += Ogre::Vector3(p.At(x, y)[0], p.At(x, y)[1], p.At(x, y)[2]);
    return sum / 81.0f;
}

} // namespace

TEST_F(ShellGl, TheDemoTerrainIsDrawnWithItsLanes)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CYourView* view = CYourView::getSingletonPtr();
    CGATerrainManager& terrain = CGATerrainManager::getSingleton();
    ASSERT_TRUE(terrain.LoadMap("demo.xml", 16));
    EXPECT_EQ(terrain.GetTileCount(), 16u);
    ASSERT_NE(terrain.GetBlend(), nullptr);
    // The terrain's programs compiled: the clones kept a supported technique.
    Ogre::MaterialPtr material = terrain.GetTile(0)->GetMesh()->getSections().front()->getMaterial();
    ASSERT_TRUE(material);
    EXPECT_NE(material->getBestTechnique(), nullptr);
    EXPECT_TRUE(material->getBestTechnique()->getPass(0)->hasFragmentProgram());

    // Far enough back that lanes and the ground beside them are in view.
    CGACameraController& controller = CGACameraController::getSingleton();
    controller.SetSmooth(false);
    controller.SetDistanceLimits(Ogre::Vector2(10, 200));
    controller.SetDistance(70);
    controller.Rotate(0, 0);
    ASSERT_TRUE(PumpFrames(10));
    const Picture shot = Grab(view->GetRenderWindow());
    view->GetRenderWindow()->writeContentsToFile("terrain.png");
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < shot.Rgb.size(); i += 3)
        colours.insert(shot.Rgb[i] << 16 | shot.Rgb[i + 1] << 8 | shot.Rgb[i + 2]);
    EXPECT_GT(colours.size(), 100u) << "the screenshot is (nearly) one colour";

    // The camera looks at the middle of the lanes (world z 43..53): the centre
    // of the picture is earth-coloured, and up and down the middle column the
    // ground beside the lanes is green.
    const Ogre::Vector3 lane = Patch(shot, shot.Width / 2, shot.Height / 2);
    EXPECT_GT(lane.x, lane.y + 15.0f) << lane;
    EXPECT_GT(lane.y, lane.z + 15.0f) << lane;
    int greenAbove = 0, greenBelow = 0, earth = 0;
    for (int y = 0; y < shot.Height; ++y) {
        const uint8_t* p = shot.At(shot.Width / 2, y);
        if (p[1] > p[0] + 30 && p[1] > p[2] + 30)
            ++(y < shot.Height / 2 ? greenAbove : greenBelow);
        else if (p[0] > p[1] + 15 && p[1] > p[2] + 15)
            ++earth;
    }
    EXPECT_GT(greenAbove, shot.Height / 10) << "no grass beyond the lanes";
    EXPECT_GT(greenBelow, shot.Height / 10) << "no grass before the lanes";
    // The six lanes are 12 of the 128 units of ground; from this far back they
    // take about a sixth of the column.
    EXPECT_GT(earth, shot.Height / 10) << "the lanes are not told apart";

    terrain.UnloadMap();
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("BlendTerrain", Ogre::RGN_DEFAULT));
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("ETLightmap", "ET"));
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
