/*
 * Drives the start screen's backdrop: LoadStartScene swaps the terrain to the start map and frames
 * it with an orthographic camera, while the show methods keep a list of selectable characters and
 * at most one displayed unit. Every unit operation goes through the hook table, so a create,
 * remove, turn or query does nothing when its hook is empty. m_ShowUnit is the single shared
 * handle, and every path that creates a unit removes the previous one first, so units never stack.
 */
#include "GAStartScene.h"

#include <OgreCamera.h>
#include <OgreSceneNode.h>

#include "GACameraController.h"
#include "GAGlobals.h"
#include "GATerrainManager.h"

template <> CGAStartScene* Ogre::Singleton<CGAStartScene>::msSingleton = nullptr;

CGAStartScene& CGAStartScene::getSingleton() { return *msSingleton; }
CGAStartScene* CGAStartScene::getSingletonPtr() { return msSingleton; }

namespace {

constexpr int kShowUnitType = 8;
constexpr int kRemoveDelayMs = 100;
constexpr float kShowYaw = 321.0f;
const Ogre::Vector3 kEntryPlace(30.7f, 0.0f, 221.158f);
const Ogre::Vector3 kClassModelPlace(31.5f, 0.0f, 221.158f);

} // namespace

CGAStartScene::CGAStartScene() = default;

CGAStartScene::~CGAStartScene() = default;

std::string CGAStartScene::ClassName(int classNumber)
{
    switch (classNumber) {
    case 1:
    case 2:
    case 4:
    case 5:
        return "Savage";
    case 3:
        return "Master";
    default:
        return "";
    }
}

uint64_t CGAStartScene::MakeShowId(int key1, int key2)
{
    // Each key is cast to uint32_t first so a negative key fills only its own 32 bits instead of
    // sign-extending over the other half; for example keys 5 and 2 give 0x0000000200000005, and
    // key1 -1 with key2 0 gives 0x00000000FFFFFFFF.
    return static_cast<uint64_t>(static_cast<uint32_t>(key1)) | static_cast<uint64_t>(static_cast<uint32_t>(key2)) << 32;
}

bool CGAStartScene::LoadStartScene()
{
    Clear();
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return false;
    terrain->UnloadMap();
    const bool loaded = terrain->LoadMap("start.map", 16);
    if (loaded)
        terrain->CreatePendingObjects();
    if (CGACameraController* controller = CGACameraController::getSingletonPtr()) {
        Ogre::Camera* camera = controller->GetCamera();
        camera->setProjectionType(Ogre::PT_ORTHOGRAPHIC);
        // 15 by 11.25 is a 4:3 window; the node sits at z 30 and looks down the negative z axis at
        // the same height.
        camera->setOrthoWindow(15.0f, 11.25f);
        if (Ogre::SceneNode* node = camera->getParentSceneNode()) {
            node->setPosition(0.0f, 53.5f, 30.0f);
            node->lookAt(Ogre::Vector3(0.0f, 53.5f, 1.0f), Ogre::Node::TS_WORLD);
        }
    }
    return loaded;
}

void CGAStartScene::PlaceShowCamera()
{
    CGACameraController* controller = CGACameraController::getSingletonPtr();
    if (!controller)
        return;
    controller->SetLocked(true);
    controller->SetTarget(nullptr);
    controller->SetLookAt(Ogre::Vector3(147.4f, 66.0f, 154.4f));
    Ogre::Camera* camera = controller->GetCamera();
    camera->setProjectionType(Ogre::PT_PERSPECTIVE);
    if (Ogre::SceneNode* node = camera->getParentSceneNode()) {
        node->setPosition(27.0988f, 49.7854f, 225.22f);
        node->setDirection(Ogre::Vector3(0.666587f, 0.0871548f, -0.740314f), Ogre::Node::TS_WORLD);
    }
}

void CGAStartScene::EnterShowView()
{
    PlaceShowCamera();
    RemoveShowUnit();
    if (!m_Entries.empty())
        ShowCharacter(m_Entries.front().Key1, m_Entries.front().Key2);
}

void CGAStartScene::AddShowCharacter(int key1, int key2, bool female, int classNumber, const std::vector<int>& parts)
{
    ShowEntry entry;
    entry.Key1 = key1;
    entry.Key2 = key2;
    // A class that ClassName does not know yields just "_f" or "_m" as the type name.
    entry.TypeName = ClassName(classNumber) + (female ? "_f" : "_m");
    entry.Parts = parts;
    m_Entries.push_back(entry);
    if (!m_ShowUnit)
        ShowCharacter(key1, key2);
}

void CGAStartScene::ShowCharacter(int key1, int key2)
{
    RemoveShowUnit();
    // Duplicate key pairs are allowed; only the first matching entry is ever shown.
    for (const ShowEntry& entry : m_Entries) {
        if (entry.Key1 != key1 || entry.Key2 != key2)
            continue;
        if (m_Hooks.Create)
            m_ShowUnit = m_Hooks.Create(entry.TypeName, std::to_string(m_ShowCounter) + "_show", kEntryPlace, kShowYaw,
                                        MakeShowId(key1, key2));
        // The counter advances even when no Create hook exists, so names such as "0_show" and
        // "1_show" never repeat.
        ++m_ShowCounter;
        return;
    }
}

void CGAStartScene::ShowClassModel(bool female, int classNumber)
{
    CGACameraController* controller = CGACameraController::getSingletonPtr();
    if (controller) {
        controller->SetLocked(true);
        controller->SetTarget(nullptr);
    }
    // Only classes 2 and 3 move the camera to the show place; the others just lock it where it is.
    if (classNumber == 2 || classNumber == 3)
        PlaceShowCamera();
    const std::string typeName = ClassName(classNumber) + (female ? "_f_show" : "_m_show");
    // If the shown unit already has this type it is kept, so its "show" action is not restarted.
    if (m_ShowUnit && m_Hooks.TypeName && m_Hooks.TypeName(m_ShowUnit) == typeName)
        return;
    RemoveShowUnit();
    if (!m_Hooks.Create)
        return;
    // The class model uses its type name as unit name and id 0, which MakeShowId produces only for
    // keys 0 and 0.
    m_ShowUnit = m_Hooks.Create(typeName, typeName, kClassModelPlace, kShowYaw, 0);
    if (m_ShowUnit && m_Hooks.PlayAction)
        m_Hooks.PlayAction(m_ShowUnit, "show");
}

void CGAStartScene::RemoveShowCharacter(int key1, int key2)
{
    if (m_ShowUnit && m_Hooks.Id && m_Hooks.Id(m_ShowUnit) == MakeShowId(key1, key2))
        RemoveShowUnit();
}

void CGAStartScene::TurnShowUnit(int degreesPerSecond)
{
    if (m_ShowUnit && m_Hooks.Turn)
        m_Hooks.Turn(m_ShowUnit, static_cast<float>(degreesPerSecond) * g_FrameSeconds);
}

void CGAStartScene::RemoveShowUnit()
{
    if (!m_ShowUnit)
        return;
    if (m_Hooks.Remove)
        m_Hooks.Remove(m_ShowUnit);
    // The pointer is dropped even without a Remove hook, so later calls no longer see a unit.
    m_ShowUnit = nullptr;
}

void CGAStartScene::ClearShow()
{
    RemoveShowUnit();
    m_Entries.clear();
}

void CGAStartScene::Clear()
{
    m_Entries.clear();
    RemoveShowUnit();
    if (CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr())
        terrain->UnloadMap();
}
