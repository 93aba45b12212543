// The demo units drawn by the real renderer: their part materials' programs
// compile, and every type stands on the map wearing its parts.
#include "ShellGlFixture.h"

#include <Ogre.h>

#include "GACameraController.h"
#include "GAMain.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "GAUnitModel.h"
#include "WinApi.h"

// The demo map is loaded first so that the camera controller has a look-at point to place the
// units around.
TEST_F(ShellGl, DemoUnitsDrawWithTheirPartMaterials)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    ASSERT_TRUE(CGATerrainManager::getSingleton().LoadMap("demo.xml", 16));
    CGAUnitManager& units = CGAUnitManager::getSingleton();
    const Ogre::Vector3 centre = *CGACameraController::getSingleton().GetLookAt();
    std::vector<CGAUnit*> made;
    // The row starts 8 units left of the centre, and each template's unit stands 1.6 further along
    // x, all at the centre's z.
    float x = centre.x - 8.0f;
    for (const auto& entry : units.GetUnitTemplates()) {
        CGAUnit* unit = units.NewUnit(entry.first);
        ASSERT_NE(unit, nullptr);
        unit->SetPositionXZ(x, centre.z);
        x += 1.6f;
        made.push_back(unit);
    }
    // Parts come through the background loader; the frames finish its loads.
    ASSERT_TRUE(PumpUntil(
        [&made] {
            for (CGAUnit* unit : made) {
                // A unit still holding part requests has not finished loading. The wait ends once
                // no unit holds any, or gives up after 10000.
                if (!unit->GetPartRequests().empty())
                    return false;
            }
            return true;
        },
        10000));
    ASSERT_TRUE(PumpFrames(5));
    for (CGAUnit* unit : made) {
        SCOPED_TRACE(unit->GetTypeName());
        Ogre::Entity* body = unit->GetModel()->GetEntity();
        ASSERT_NE(body, nullptr);
        Ogre::Technique* technique = body->getSubEntity(0)->getTechnique();
        ASSERT_NE(technique, nullptr);
        // A fragment program on the first pass tells the unit material apart from a material
        // without one.
        EXPECT_TRUE(technique->getPass(0)->hasFragmentProgram()) << "drawn with the unit material, not a fallback";
    }
    for (const char* program : {"unit_human_fp", "unit_human_1_fp", "unit_human_2_fp"}) {
        // RGN_AUTODETECT finds each program whatever resource group it was declared in.
        Ogre::GpuProgramPtr fp = Ogre::GpuProgramManager::getSingleton().getByName(program, Ogre::RGN_AUTODETECT);
        ASSERT_TRUE(fp) << program;
        EXPECT_TRUE(fp->isLoaded()) << program;
        EXPECT_FALSE(fp->hasCompileError()) << program;
    }
    CGATerrainManager::getSingleton().UnloadMap();
    // Closing the main window ends the message loop, which must then return 0.
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
