// The frame tick's order and the message loop's end, on the real start-up: what
// one frame of the running game does with units, effects, the listener and the
// camera, and what closing the window keeps.
#include "ShellGlFixture.h"

#include <filesystem>

#include <Ogre.h>

#include "GAAttribute.h"
#include "GAAudioManager.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAGlobals.h"
#include "GAMain.h"
#include "GAPlayerSave.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "GAUnitModel.h"
#include "YourView.h"

namespace fs = std::filesystem;

// Damage an effect deals in a frame is acted on by its victim in the next frame:
// the units update before the effects.
TEST_F(ShellGl, UnitsActOnEffectDamageTheFrameAfter)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_TRUE(CGATerrainManager::getSingleton().LoadMap("demo.xml", 16));
    g_Paused = false;
    CGAUnitManager& units = CGAUnitManager::getSingleton();
    CGAUnit* source = units.NewUnit("swordsman");
    CGAUnit* victim = units.NewUnit("goblin");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(victim, nullptr);
    // Standing in their lane, as placed units do.
    source->SetPositionXZ(60, 40);
    source->SetMoveTargetXZ(60, 40);
    victim->SetPositionXZ(62, 40);
    victim->SetMoveTargetXZ(62, 40);
    source->SetIntAttribute(CGAAttributeSlot::kHp, 100000);
    victim->SetIntAttribute(CGAAttributeSlot::kHp, 100000);
    // A unit acts once its model's parts have loaded.
    for (int i = 0; i < 500 && !(victim->GetModel()->GetEntity() && source->GetModel()->GetEntity()); ++i)
        view->Tick();
    view->Tick();
    ASSERT_TRUE(victim->GetModel()->GetEntity());
    ASSERT_FALSE(victim->IsRemoving());
    victim->SetIntAttribute(CGAAttributeSlot::kHp, 10);

    CGAEffectNode* node = CGAEffectManager::getSingleton().CreateEffect("slash");
    ASSERT_NE(node, nullptr);
    node->AttachToUnit(source, true);
    node->AddTarget(victim);
    node->AddMessage(0.0f, "skill_0", "-30,0,0,0,0,0");

    // Frame N: the effect deals the blow after the units have moved.
    view->Tick();
    EXPECT_LE(victim->GetIntAttribute(CGAAttributeSlot::kHp), 0);
    EXPECT_FALSE(victim->IsRemoving()) << "the victim died in the frame of the blow";
    // Frame N + 1: the victim dies.
    view->Tick();
    EXPECT_TRUE(victim->IsRemoving());
}

// The listener stands at the camera's look-at point as the frame begins, before
// the camera moves on: placed sounds are heard around what the player looks at.
TEST_F(ShellGl, ListenerFollowsTheCameraLookAtPoint)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    CGAAudioManager& audio = CGAAudioManager::getSingleton();
    ASSERT_TRUE(audio.IsAvailable());
    CGACameraController& camera = CGACameraController::getSingleton();
    for (const Ogre::Vector3& point : {Ogre::Vector3(80, 5, 30), Ogre::Vector3(20, 0, 70)}) {
        camera.SetLookAt(point);
        const Ogre::Vector3 lookAt = *camera.GetLookAt();
        view->Tick();
        EXPECT_EQ(audio.GetListenerPosition(), lookAt);
    }
}

// Closing the window saves the chosen player's record; with no player chosen no
// record is written.
TEST_F(ShellGl, ClosingTheWindowSavesThePlayer)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    fs::remove_all("save");
    g_PlayerName.clear();
    g_PlayerRecord.Gold = 4321;
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_FALSE(fs::exists("save/closer"));

    g_PlayerName = "closer";
    g_PlayerRecord.Gold = 4321;
    g_PlayerRecord.MaxLevel = 1;
    PostQuitMessage(0);
    EXPECT_EQ(RunMessageLoop(), 0);
    PlayerRecord saved;
    ASSERT_TRUE(LoadPlayerRecord("closer", saved));
    EXPECT_EQ(saved.Gold, 4321);
    EXPECT_EQ(saved.MaxLevel, 1);
    g_PlayerName.clear();
}
