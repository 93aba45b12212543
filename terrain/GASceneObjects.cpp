// The scene objects of a map in CGATerrainManager: static objects (created at
// once or streamed in around the camera), animated objects, occluder fading,
// point lights' siblings the scene effects, grass and the water's refresh.

#include "GATerrainManager.h"

#include <set>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include <OgreAnimationState.h>
#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>
#include <tinyxml.h>

#include "CrtRand.h"
#include "GACameraController.h"
#include "GACollideManager.h"
#include "GADataFile.h"
#include "GAGlobals.h"
#include "GAGrassPager.h"
#include "GAMapXml_Local.h"
#include "GAPreloadManager.h"
#include "GATerrainTile.h"
#include "GATerrainWater.h"

namespace {

// Three render queue groups. OGRE draws groups in ascending id order, so collidable objects (50)
// come before plain objects (55). Objects being faded (75) come after both, which lets their alpha
// blend over what lies behind them.
constexpr uint8_t kCollidableQueue = 50;
constexpr uint8_t kObjectQueue = 55;
constexpr uint8_t kFadingQueue = 75;
// Objects whose top stands higher than this may hide the look-at point.
constexpr float kOccluderHeight = 4.0f;
// The collide query that picks occluders runs at most once per 200 ms. The alpha of listed entries
// still steps every frame.
constexpr uint32_t kFadeCheckMilliseconds = 200;
// Alpha stops falling once it is at or below this value. It can end slightly lower: 0.31 with a
// 0.05 s frame gives 0.26, and it stays there.
constexpr float kFadeFloor = 0.3f;

// True when `text` ends with `tail`; an empty tail always matches. The size test comes first, so a
// text shorter than the tail gives false without reaching compare.
bool EndsWith(const std::string& text, const char* tail)
{
    const size_t n = std::strlen(tail);
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// Scales CrtRand() by 1/32767, so results from 0 to 32767 span low to high inclusive. Example:
// RandomIn(0.7, 1.3) with 16384 gives 0.7 + 0.6 × 0.50002 ≈ 1.0.
float RandomIn(float low, float high)
{
    return low + (high - low) * static_cast<float>(CrtRand()) / 32767.0f;
}

// Where a map's static object or scene effect stands.
struct Placement {
    Ogre::Vector3 Position;
    Ogre::Vector3 Scale;
    Ogre::Quaternion Orientation;
};

// Reads the element's Position, Scale (1 1 1 when absent) and Quaternion. The
// collision grid and the effect nodes take the bounds these make, so they must
// stay finite: a value that is no usable number is logged, naming the map and
// the element (`what` and its Name), and gives false.
bool ReadPlacement(const TiXmlElement* element, const std::string& mapFile, const char* what, Placement& out)
{
    out.Position = AttrVector3(element, "Position");
    out.Scale = AttrVector3(element, "Scale", Ogre::Vector3::UNIT_SCALE);
    out.Orientation = AttrQuaternion(element, "Quaternion");
    if (IsUsable(out.Position, kMaxWorldCoordinate) && IsUsable(out.Scale, kMaxObjectScale) &&
        IsUsable(out.Orientation))
        return true;
    LogDataError("Map '" + mapFile + "': " + what + " '" + Attr(element, "Name") +
                 "' has a Position, Scale or Quaternion that is no usable number; it is left out");
    return false;
}

} // namespace

// Returns null when the name is not in the static list, when there is no root node, when the mesh
// cannot be loaded, or when the object is deferred. Deferral only applies outside edit mode: the
// object is then filed in its tile's pending list for StreamPendingObjects. In edit mode every
// object is built at once.
Ogre::SceneNode* CGATerrainManager::CreateStaticObject(const std::string& name, const Ogre::Vector3& position,
                                                       const Ogre::Vector3& scale,
                                                       const Ogre::Quaternion& orientation, bool deferred)
{
    StaticObjectDef def;
    if (!FindStaticDef(name, def) || !m_StaticRootNode)
        return nullptr;
    if (!m_EditMode && deferred) {
        AddPendingObject(name, position, scale, orientation);
        return nullptr;
    }
    // The counter suffix keeps entity and node names distinct when one definition is placed many
    // times. With the counter at 2, a "tree" becomes "tree_ent_2" under "tree_node_2".
    const std::string counter = std::to_string(m_ObjectCounter);
    Ogre::Entity* entity = nullptr;
    try {
        entity = m_SceneManager->createEntity(name + "_ent_" + counter, def.Mesh);
    } catch (const std::exception& e) {
        // Not only OGRE's own exceptions: a mesh name that names an image reaches
        // the image codec, which throws std::bad_cast.
        LogDataError("Static object '" + name + "': mesh '" + def.Mesh + "' cannot be loaded: " + e.what());
        return nullptr;
    }
    // Shadows are only kept in edit mode.
    if (!m_EditMode)
        entity->setCastShadows(false);
    Ogre::SceneNode* node = m_StaticRootNode->createChildSceneNode(name + "_node_" + counter);
    node->attachObject(entity);
    node->setPosition(position);
    node->setScale(scale);
    node->setOrientation(orientation);
    // Set before the collide check, which moves the entity to the collidable group if it has
    // collide parts.
    entity->setRenderQueueGroup(kObjectQueue);
    SetupObjectMaterials(entity);

    // Collidable starts at 0 and becomes 1 only when PrepareCollideParts finds a collide part.
    StaticObjectRecord record{name, node, entity, 0, 0};
    // The entity is registered under 0 for collision. Under 1 it is an occluder candidate, which
    // UpdateFading queries through GetEntitiesBetween(..., 1).
    if (PrepareCollideParts(entity)) {
        if (CGACollideManager* collide = CGACollideManager::getSingletonPtr())
            collide->RegisterEntity(entity, 0);
        entity->setRenderQueueGroup(kCollidableQueue);
        record.Collidable = 1;
        // The callback is raised whenever a collidable appears, as RemoveStaticObject does when
        // one goes.
        if (m_CollidablesChanged)
            m_CollidablesChanged();
    }
    // Keyed by node name, which the counter keeps unique. Objects with any animation states also
    // get a copy of the record in the animated map that AnimateObjects walks.
    m_StaticObjects[node->getName()] = record;
    if (const Ogre::AnimationStateSet* states = entity->getAllAnimationStates();
        states && !states->getAnimationStates().empty())
        m_AnimatedObjects[node->getName()] = record;
    // Local bounding-box top times the node's y scale; position and rotation are ignored. A mesh
    // 2.5 high scaled by 2 gives 5, which is above 4, so it is registered as an occluder.
    const float top = entity->getBoundingBox().getMaximum().y * node->getScale().y;
    if (top > kOccluderHeight || m_EditMode)
        if (CGACollideManager* collide = CGACollideManager::getSingletonPtr())
            collide->RegisterEntity(entity, 1);
    // Only reached after a successful creation, so failed creations do not consume a number.
    ++m_ObjectCounter;
    return node;
}

// For every pass of every sub-entity's material, adds the unit_vs/unit_ps programs where none are
// set and turns off fixed-function lighting. Where "unit_build" has a first pass, it copies that
// pass's colours and alpha-reject settings. Materials are shared by name in OGRE, so each entity
// using one sees these changes; running this again over the same material sets the same values.
void CGATerrainManager::SetupObjectMaterials(Ogre::Entity* entity)
{
    Ogre::MaterialPtr build =
        Ogre::MaterialManager::getSingleton().getByName("unit_build", Ogre::RGN_DEFAULT);
    const Ogre::Pass* source = nullptr;
    if (build && build->getNumTechniques() > 0 && build->getTechnique(0)->getNumPasses() > 0)
        source = build->getTechnique(0)->getPass(0);
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        const Ogre::MaterialPtr& material = entity->getSubEntity(i)->getMaterial();
        if (!material)
            continue;
        for (Ogre::Technique* technique : material->getTechniques()) {
            for (Ogre::Pass* pass : technique->getPasses()) {
                try {
                    // A material's own programs are kept. A failure to set them is logged, and the
                    // rest of the pass setup still runs.
                    if (!pass->hasVertexProgram())
                        pass->setVertexProgram("unit_vs", true);
                    if (!pass->hasFragmentProgram())
                        pass->setFragmentProgram("unit_ps", true);
                } catch (const Ogre::Exception& e) {
                    LogDataError("Object programs unit_vs/unit_ps: " + e.getDescription());
                }
                pass->setLightingEnabled(false);
                if (source) {
                    pass->setAmbient(source->getAmbient());
                    pass->setDiffuse(source->getDiffuse());
                    pass->setSelfIllumination(source->getSelfIllumination());
                    pass->setSpecular(source->getSpecular());
                    pass->setAlphaRejectSettings(source->getAlphaRejectFunction(), source->getAlphaRejectValue());
                }
                // Every pass blends by alpha, whether or not the object is ever faded.
                pass->setSceneBlending(Ogre::SBT_TRANSPARENT_ALPHA);
            }
        }
    }
}

// Puts full alpha (w = 1) into custom parameter 0 of every sub-entity, the slot SetEntityAlpha
// writes. It hides each sub-entity whose material name ends in "collide", for example
// "rock_collide", and reports whether any did.
bool CGATerrainManager::PrepareCollideParts(Ogre::Entity* entity)
{
    bool collidable = false;
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        Ogre::SubEntity* sub = entity->getSubEntity(i);
        sub->setCustomParameter(0, Ogre::Vector4(0, 0, 0, 1));
        if (EndsWith(sub->getSubMesh()->getMaterialName(), "collide")) {
            sub->setVisible(false);
            collidable = true;
        }
    }
    return collidable;
}

// Unloads the material of each sub-entity. Only called here while the whole scene's objects are
// torn down.
void CGATerrainManager::UnloadEntityMaterials(Ogre::Entity* entity)
{
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i)
        if (const Ogre::MaterialPtr& material = entity->getSubEntity(i)->getMaterial())
            material->unload();
}

// Files an object under the tile that holds it, converting world units to grid cells by m_Scale.
// If its mesh is not loaded yet, it carries one mesh load, and streaming waits on that before
// creating it.
void CGATerrainManager::AddPendingObject(const std::string& name, const Ogre::Vector3& position,
                                         const Ogre::Vector3& scale, const Ogre::Quaternion& orientation)
{
    StaticObjectDef def;
    if (!FindStaticDef(name, def))
        return;
    // Off the map no tile takes the object; the wrapped index would put it in
    // the wrong row.
    const float vx = position.x / static_cast<float>(m_Scale), vz = position.z / static_cast<float>(m_Scale);
    // The sign test comes before truncation, which rounds toward zero. With m_Scale 2 and x = -1,
    // vx is -0.5; truncated, that would be 0 and land in tile 0.
    const int index = (vx >= 0.0f && vz >= 0.0f) ? GetTileIndex(static_cast<int>(vx), static_cast<int>(vz)) : -1;
    if (index < 0 || static_cast<size_t>(index) >= m_Pending.size()) {
        LogDataError("Static object '" + name + "' at " + Ogre::StringConverter::toString(position) +
                     " lies off the map; it is left out");
        return;
    }
    PendingStaticObject pending;
    pending.Name = name;
    pending.Position = position;
    pending.Scale = scale;
    pending.Orientation = orientation;
    if (!Ogre::MeshManager::getSingleton().getByName(def.Mesh, Ogre::RGN_AUTODETECT))
        pending.Meshes.push_back(PendingMeshLoad{false, def.Mesh, 0});
    m_Pending[static_cast<size_t>(index)].push_back(std::move(pending));
}

// Builds every pending object at once. Afterwards m_Pending is empty, so GetPendingCount gives 0
// and StreamPendingObjects returns early.
void CGATerrainManager::CreatePendingObjects()
{
    // The lists are taken out first: a creation may not record anew into them.
    std::vector<TilePendingList> pending;
    pending.swap(m_Pending);
    for (const TilePendingList& list : pending)
        for (const PendingStaticObject& object : list)
            CreateStaticObject(object.Name, object.Position, object.Scale, object.Orientation, false);
}

size_t CGATerrainManager::GetPendingCount() const
{
    size_t n = 0;
    for (const TilePendingList& list : m_Pending)
        n += list.size();
    return n;
}

// Looks at the 3×3 tiles around the camera's look-at point. In each tile it takes one step on the
// front object only: build it, request its mesh, or drop a finished mesh load. At most nine
// objects are built per call. With m_Scale 2 and m_TileSize 32 a tile is 64 units, so look.x = 100
// visits columns 0 to 2.
void CGATerrainManager::StreamPendingObjects()
{
    CGACameraController* controller = CGACameraController::getSingletonPtr();
    if (m_Pending.empty() || !controller || m_TileSize == 0)
        return;
    const Ogre::Vector3 look = *controller->GetLookAt();
    const float perTile = static_cast<float>(m_Scale) * static_cast<float>(m_TileSize);
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            // Floored, so that the tiles left of and above the first ones are no
            // second visit of tile 0 (a truncation would step it twice a frame).
            const int tx = static_cast<int>(std::floor(look.x / perTile + static_cast<float>(i)));
            const int tz = static_cast<int>(std::floor(look.z / perTile + static_cast<float>(j)));
            // Columns past either border belong to no tile (no wrap into the next row).
            if (tx < 0 || tz < 0 || tx >= static_cast<int>(m_TileColumns) || tz >= static_cast<int>(m_TileRows))
                continue;
            const size_t index = static_cast<size_t>(tz) * m_TileColumns + static_cast<size_t>(tx);
            if (index >= m_Pending.size() || m_Pending[index].empty())
                continue;
            TilePendingList& list = m_Pending[index];
            PendingStaticObject& first = list.front();
            if (first.Meshes.empty()) {
                // Copied before the erase, which invalidates the `first` reference.
                const PendingStaticObject object = first;
                list.erase(list.begin());
                CreateStaticObject(object.Name, object.Position, object.Scale, object.Orientation, false);
                continue;
            }
            // Mesh loads are handled one at a time, front first. Each waits until the preload
            // manager reports its ticket loaded.
            PendingMeshLoad& mesh = first.Meshes.front();
            CGAPreloadManager* preload = CGAPreloadManager::getSingletonPtr();
            if (!preload) {
                // Nothing loads in the background: the creation loads the mesh itself.
                first.Meshes.erase(first.Meshes.begin());
            } else if (!mesh.Requested) {
                mesh.Requested = true;
                mesh.Ticket = preload->RequestLoad("Mesh", mesh.Mesh);
            } else if (preload->IsLoaded(mesh.Ticket)) {
                first.Meshes.erase(first.Meshes.begin());
            }
        }
    }
}

// Enables every animation state of each animated object and advances them all by the frame time,
// so all of an entity's animations run together.
void CGATerrainManager::AnimateObjects()
{
    for (auto& entry : m_AnimatedObjects) {
        Ogre::AnimationStateSet* states = entry.second.Entity->getAllAnimationStates();
        if (!states)
            continue;
        for (auto& state : states->getAnimationStates()) {
            if (!state.second->getEnabled())
                state.second->setEnabled(true);
            state.second->addTime(g_FrameSeconds);
        }
    }
}

// Renders the water's refraction at most once per call. That happens only when a tile is visible
// to the camera and the bottom of its local bounds lies under the water level; the first such tile
// ends the loop.
void CGATerrainManager::UpdateWaterRefraction()
{
    CGACameraController* controller = CGACameraController::getSingletonPtr();
    if (!m_Water || !m_Water->IsHighQuality() || !controller || !controller->GetCamera())
        return;
    const Ogre::Camera* camera = controller->GetCamera();
    for (const auto& tile : m_Tiles) {
        Ogre::ManualObject* mesh = tile->GetMesh();
        if (!mesh)
            continue;
        if (camera->isVisible(mesh->getWorldBoundingBox(true)) &&
            mesh->getBoundingBox().getMinimum().y < m_Water->GetWaterLevel()) {
            m_Water->UpdateRefraction();
            return;
        }
    }
}

// Writes alpha into the w of custom parameter 0 on every sub-entity, with x, y and z set to zero.
void CGATerrainManager::SetEntityAlpha(Ogre::Entity* entity, float alpha)
{
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i)
        entity->getSubEntity(i)->setCustomParameter(0, Ogre::Vector4(0, 0, 0, alpha));
}

void CGATerrainManager::UpdateFading()
{
    CGACameraController* controller = CGACameraController::getSingletonPtr();
    CGACollideManager* collide = CGACollideManager::getSingletonPtr();
    if (m_EditMode || !controller)
        return;
    if (collide && controller->GetCamera() && g_TimeMilliseconds - m_LastFadeCheck > kFadeCheckMilliseconds) {
        m_LastFadeCheck = g_TimeMilliseconds;
        // Hit is cleared before the query, so entities no longer in the way start returning.
        for (FadeEntry& entry : m_FadeList)
            entry.Hit = false;
        const Ogre::Ray ray = controller->GetViewportRay(0.5f, 0.5f);
        const Ogre::Vector3 eye = controller->GetCamera()->getDerivedPosition();
        // Candidates are the occluders between the look-at point and the eye. A hit counts only
        // when the centre ray meets the entity within the camera distance minus 3; with distance
        // 20, only hits within 17.
        for (Ogre::Entity* entity : collide->GetEntitiesBetween(*controller->GetLookAt(), eye, 1)) {
            if (!collide->RayHitsEntity(entity, ray, controller->GetDistance() - 3.0f))
                continue;
            auto it = std::find_if(m_FadeList.begin(), m_FadeList.end(),
                                   [entity](const FadeEntry& e) { return e.Entity == entity; });
            if (it != m_FadeList.end()) {
                it->Hit = true;
            } else {
                // A new entry starts at full alpha and already hit, so it begins fading this
                // frame.
                m_FadeList.push_back(FadeEntry{1.0f, entity, true});
                // Prints the fade list's size to standard output each time an entry is added.
                std::printf("数量 %d \n", static_cast<int>(m_FadeList.size()));
            }
        }
    }
    // erase returns the next iterator, so the restore branch continues without the increment.
    for (auto it = m_FadeList.begin(); it != m_FadeList.end();) {
        FadeEntry& entry = *it;
        if (entry.Hit) {
            if (entry.Alpha > kFadeFloor) {
                entry.Alpha -= g_FrameSeconds;
                SetEntityAlpha(entry.Entity, entry.Alpha);
                entry.Entity->setRenderQueueGroup(kFadingQueue);
            }
        } else if (entry.Alpha > 1.0f) {
            // Back to the plain objects' group, even a collidable one (drawn the same).
            entry.Entity->setRenderQueueGroup(kObjectQueue);
            SetEntityAlpha(entry.Entity, 1.0f);
            it = m_FadeList.erase(it);
            continue;
        } else {
            entry.Alpha += g_FrameSeconds * 0.5f;
            SetEntityAlpha(entry.Entity, entry.Alpha);
        }
        ++it;
    }
}

// Returns the hook's node name, or empty when there is no hook or the hook made nothing. A
// repeated name stays once in the list, but its record is overwritten with the latest placement.
std::string CGATerrainManager::CreateSceneEffect(const std::string& name, const Ogre::Vector3& position,
                                                 const Ogre::Vector3& scale, const Ogre::Quaternion& orientation)
{
    if (!m_SceneEffectHook)
        return std::string();
    std::string node = m_SceneEffectHook->CreateSceneEffect(name, position, scale, orientation);
    if (!node.empty() && std::find(m_SceneEffects.begin(), m_SceneEffects.end(), node) == m_SceneEffects.end())
        m_SceneEffects.push_back(node);
    if (!node.empty())
        m_SceneEffectRecords[node] = SceneEffectRecord{node, name, position, scale, orientation};
    return node;
}

// The pointer stays valid until RemoveSceneEffect or UnloadSceneObjects erases that record.
const SceneEffectRecord* CGATerrainManager::FindSceneEffect(const std::string& node) const
{
    auto it = m_SceneEffectRecords.find(node);
    return it == m_SceneEffectRecords.end() ? nullptr : &it->second;
}

// False for a name that is not listed. Otherwise the hook ends the effect, and both the list entry
// and the record are dropped.
bool CGATerrainManager::RemoveSceneEffect(const std::string& nodeName)
{
    auto it = std::find(m_SceneEffects.begin(), m_SceneEffects.end(), nodeName);
    if (it == m_SceneEffects.end())
        return false;
    if (m_SceneEffectHook)
        m_SceneEffectHook->EndSceneEffect(nodeName);
    m_SceneEffects.erase(it);
    m_SceneEffectRecords.erase(nodeName);
    return true;
}

// Snaps the point to the ground and builds the object at once, with the definition's scale and no
// rotation. It returns null in the same cases as CreateStaticObject.
Ogre::SceneNode* CGATerrainManager::PlaceStaticObject(const std::string& name, float x, float z)
{
    StaticObjectDef def;
    if (!FindStaticDef(name, def))
        return nullptr;
    Ogre::Vector3 point(x, 0.0f, z);
    SnapToGround(point, false);
    return CreateStaticObject(name, point, def.Scale, Ogre::Quaternion::IDENTITY, false);
}

bool CGATerrainManager::RemoveStaticObject(const std::string& nodeName)
{
    auto it = m_StaticObjects.find(nodeName);
    if (it == m_StaticObjects.end())
        return false;
    // Copied before the erase, since the iterator and its value go with it.
    const StaticObjectRecord record = it->second;
    m_StaticObjects.erase(it);
    m_AnimatedObjects.erase(nodeName);
    // The grid and the fade list point at the entity: they let go of it before
    // it is destroyed, or a later pick or fade would touch freed memory.
    if (CGACollideManager* collide = CGACollideManager::getSingletonPtr())
        collide->UnregisterEntity(record.Entity);
    m_FadeList.erase(std::remove_if(m_FadeList.begin(), m_FadeList.end(),
                                    [&](const FadeEntry& e) { return e.Entity == record.Entity; }),
                     m_FadeList.end());
    // Detached first, then the entity is destroyed before its node. The mesh and materials stay
    // loaded.
    record.Entity->detachFromParent();
    m_SceneManager->destroyEntity(record.Entity);
    m_SceneManager->destroySceneNode(record.Node);
    // Units that stood on the object come down to the ground.
    if (record.Collidable && m_CollidablesChanged)
        m_CollidablesChanged();
    return true;
}

// Ids outside the kind list are ignored silently. The kind passed on is the entry at that index.
void CGATerrainManager::AddGrass(int id, const Ogre::Vector3& position, float yaw, float scale)
{
    if (!m_Grass || id < 0 || static_cast<size_t>(id) >= m_GrassKinds.size())
        return;
    m_Grass->AddGrass(m_GrassKinds[static_cast<size_t>(id)], position, yaw, scale);
}

// The count that the pager reports removed, or 0 when the map has no grass.
size_t CGATerrainManager::RemoveGrass(const Ogre::Vector3& position, float radius)
{
    return m_Grass ? m_Grass->RemoveGrass(position, radius) : 0;
}

// Heights come from the manager given as userData, else from the singleton, else 0.
float TerrainHeightFunction(float x, float z, void* userData)
{
    const CGATerrainManager* terrain =
        userData ? static_cast<const CGATerrainManager*>(userData) : CGATerrainManager::getSingletonPtr();
    return terrain ? terrain->GetHeightAt(x, z) : 0.0f;
}

// Gives the entity's index in the kind list, the id AddGrass takes, or -1. A null entity matches
// the first kind that could not be made.
int CGATerrainManager::GetGrassId(const Ogre::Entity* entity) const
{
    auto it = std::find(m_GrassKinds.begin(), m_GrassKinds.end(), entity);
    return it == m_GrassKinds.end() ? -1 : static_cast<int>(it - m_GrassKinds.begin());
}

// Sizes the pending lists, one per tile, before any object is created, because deferred creation
// files objects into them. Each unknown name is logged once through the set, even if the map
// places it many times.
void CGATerrainManager::LoadSceneObjects(const TiXmlElement* scene)
{
    m_Pending.assign(static_cast<size_t>(m_TileColumns) * m_TileRows, TilePendingList());
    std::set<std::string> unknown;
    if (const TiXmlElement* list = scene->FirstChildElement("StaticObjects")) {
        for (const TiXmlElement* o = list->FirstChildElement("Object"); o; o = o->NextSiblingElement("Object")) {
            // A name the static list lacks is a typo of the map's author: named once,
            // however often the map places it.
            StaticObjectDef def;
            if (!FindStaticDef(Attr(o, "Name"), def)) {
                if (unknown.insert(Attr(o, "Name")).second)
                    LogDataError("Map '" + m_MapFile + "': static object '" + Attr(o, "Name") +
                                 "' is not in the static list '" + Attr(scene, "StaticList") + "'; it is left out");
                continue;
            }
            Placement at;
            if (ReadPlacement(o, m_MapFile, "static object", at))
                CreateStaticObject(Attr(o, "Name"), at.Position, at.Scale, at.Orientation, true);
        }
    }
}

// Reads the "Effect" children of "SceneEffect". Each one whose placement is usable goes to
// CreateSceneEffect.
void CGATerrainManager::LoadSceneEffects(const TiXmlElement* scene)
{
    if (const TiXmlElement* list = scene->FirstChildElement("SceneEffect")) {
        for (const TiXmlElement* e = list->FirstChildElement("Effect"); e; e = e->NextSiblingElement("Effect")) {
            Placement at;
            if (ReadPlacement(e, m_MapFile, "scene effect", at))
                CreateSceneEffect(Attr(e, "Name"), at.Position, at.Scale, at.Orientation);
        }
    }
}

// Water is created only when the terrain's Water attribute is true. A missing WaterHeight leaves
// the default level silently; one that is present but unusable is logged.
void CGATerrainManager::LoadWater(const TiXmlElement* terrain)
{
    if (!AttrBool(terrain, "Water"))
        return;
    m_Water.reset(new CGATerrainWater(m_SceneManager, m_GridWidth, m_GridDepth));
    const bool hasLevel = terrain->Attribute("WaterHeight") != nullptr;
    const float level = AttrReal(terrain, "WaterHeight");
    const bool levelUsable = hasLevel && IsUsable(level, kMaxWorldCoordinate);
    if (hasLevel && !levelUsable)
        LogDataError("Map '" + m_MapFile + "': WaterHeight '" + Attr(terrain, "WaterHeight") +
                     "' is no usable number; the water stays at its default level");
    // Setting the level recomputes the alpha map; the shore is worked out once.
    if (levelUsable)
        m_Water->SetWaterLevel(level);
    else
        m_Water->UpdateAlphaMap();
}

// The pager reads heights from this manager and uses "maincam" when the scene has it. Each Object
// makes one grass kind on the shared grass mesh. The kind uses the material named after it, or
// else a clone of grass_mat with its own random sway values and the kind's Image as first texture.
// A record's id is the Object's position in this list.
void CGATerrainManager::LoadGrass(const TiXmlElement* scene)
{
    const TiXmlElement* grass = scene->FirstChildElement("Grass");
    if (!grass)
        return;
    m_Grass.reset(new CGAGrassPager(m_SceneManager, m_MapName + "_grass", GetGridWidth(), GetGridDepth()));
    m_Grass->SetHeightFunction([this](float x, float z) { return TerrainHeightFunction(x, z, this); });
    if (m_SceneManager->hasCamera("maincam"))
        m_Grass->SetCamera(m_SceneManager->getCamera("maincam"));
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    for (const TiXmlElement* o = grass->FirstChildElement("Object"); o; o = o->NextSiblingElement("Object")) {
        const std::string name = Attr(o, "Name");
        Ogre::Entity* entity = nullptr;
        try {
            // The entity is named after the kind. OGRE throws on a duplicate entity name, so a
            // repeated kind name ends here and leaves a null slot.
            entity = m_SceneManager->createEntity(name, "Grass_Mesh.mesh");
        } catch (const std::exception& e) {
            LogDataError("Map '" + m_MapFile + "': grass kind '" + name + "' cannot be made: " + e.what());
            // The kind keeps its place, so that the ids of the kinds after it hold.
            m_GrassKinds.push_back(nullptr);
            continue;
        }
        entity->setCastShadows(false);
        // The same group as plain static objects.
        entity->setRenderQueueGroup(55);
        Ogre::MaterialPtr material = materials.getByName(name, Ogre::RGN_DEFAULT);
        if (!material) {
            Ogre::MaterialPtr base = materials.getByName("grass_mat", Ogre::RGN_DEFAULT);
            if (base) {
                material = base->clone(name);
                Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
                if (pass->hasVertexProgram()) {
                    Ogre::GpuProgramParametersSharedPtr params = pass->getVertexProgramParameters();
                    // Lets a grass_mat program that lacks these constants accept them without
                    // throwing.
                    params->setIgnoreMissingParams(true);
                    params->setNamedConstant("noise_x", RandomIn(-0.2f, 0.2f));
                    params->setNamedConstant("noise_z", RandomIn(-0.2f, 0.2f));
                    params->setNamedConstant("timeVal", RandomIn(0.7f, 1.3f));
                }
                if (pass->getNumTextureUnitStates() > 0)
                    pass->getTextureUnitState(0)->setTextureName(Attr(o, "Image"));
                if (!Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(Attr(o, "Image")))
                    LogDataError("Map '" + m_MapFile + "': grass kind '" + name + "' names the image '" +
                                 Attr(o, "Image") + "', which no resource location holds; the grass is drawn without it");
                m_GrassMaterials.push_back(material);
            } else {
                LogDataError("Grass material 'grass_mat' is missing");
            }
        }
        if (material)
            entity->setMaterial(material);
        m_GrassKinds.push_back(entity);
    }
    if (const TiXmlElement* records = grass->FirstChildElement("Records")) {
        // Records with unusable values are counted and reported in one message after the loop.
        size_t unusable = 0;
        for (const TiXmlElement* r = records->FirstChildElement("Record"); r; r = r->NextSiblingElement("Record")) {
            const Ogre::Vector3 position = AttrVector3(r, "position");
            const float yaw = AttrReal(r, "yaw"), scale = AttrReal(r, "scale");
            if (!IsUsable(position, kMaxWorldCoordinate) || !IsUsable(yaw, kMaxWorldCoordinate) ||
                !IsUsable(scale, kMaxObjectScale)) {
                ++unusable;
                continue;
            }
            // An id outside the kind list is dropped by AddGrass without a log.
            AddGrass(static_cast<int>(AttrInt(r, "id")), position, yaw, scale);
        }
        if (unusable > 0)
            LogDataError("Map '" + m_MapFile + "': " + std::to_string(unusable) +
                         " grass records have a position, yaw or scale that is no usable number; they are left out");
    }
}

// Destroys the static entities, then unloads their meshes by name; a mesh shared by several
// objects is unloaded once per user. Then it clears the object, animation and fade lists and ends
// every scene effect through the hook. The grass pager goes before the kind entities it was given,
// its cloned materials are removed from the manager, and the pending lists and water are dropped.
void CGATerrainManager::UnloadSceneObjects()
{
    // Entities go before their meshes are unloaded: several objects share a mesh.
    std::vector<std::string> meshes;
    for (auto& entry : m_StaticObjects) {
        Ogre::Entity* entity = entry.second.Entity;
        if (entity->getMesh())
            meshes.push_back(entity->getMesh()->getName());
        UnloadEntityMaterials(entity);
        entity->detachFromParent();
        m_SceneManager->destroyEntity(entity);
    }
    for (const std::string& mesh : meshes)
        if (Ogre::MeshPtr m = Ogre::MeshManager::getSingleton().getByName(mesh, Ogre::RGN_AUTODETECT))
            m->unload();
    m_StaticObjects.clear();
    m_AnimatedObjects.clear();
    m_FadeList.clear();
    for (const std::string& node : m_SceneEffects)
        if (m_SceneEffectHook)
            m_SceneEffectHook->EndSceneEffect(node);
    m_SceneEffects.clear();
    m_SceneEffectRecords.clear();
    m_Grass.reset();
    for (Ogre::Entity* entity : m_GrassKinds)
        if (entity)
            m_SceneManager->destroyEntity(entity);
    m_GrassKinds.clear();
    for (Ogre::MaterialPtr& material : m_GrassMaterials)
        Ogre::MaterialManager::getSingleton().remove(material);
    m_GrassMaterials.clear();
    m_Pending.clear();
    m_Water.reset();
}
