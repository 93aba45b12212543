/*
 * Answers ray questions about static objects with triangle accuracy. Entities are filed by world
 * bounding box into a fixed grid of cells, each with a collidable and an occluder list. The ray
 * functions take candidates from the scene's ray query, from one cell or from the caller, and test
 * the ray against triangles. Triangles are read once per mesh from its hardware buffers in mesh
 * space and kept in m_Triangles by mesh name. Each test transforms them by the entity's node
 * transform, so all instances of a mesh share one entry. The grid holds raw entity pointers, so
 * entities must leave the grid before they are destroyed.
 */
#include "GACollideManager.h"

#include <algorithm>
#include <cmath>

#include <OgreEntity.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMath.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

// The Ogre::Singleton base sets this pointer at construction; getSingletonPtr returns it as is.
template <> CGACollideManager* Ogre::Singleton<CGACollideManager>::msSingleton = nullptr;

CGACollideManager& CGACollideManager::getSingleton() { return *msSingleton; }
CGACollideManager* CGACollideManager::getSingletonPtr() { return msSingleton; }

namespace {

bool IsCollisionMaterial(const std::string& name)
{
    // A case-sensitive suffix test: "rock_collide" matches, "collide_rock" and "Rock_Collide" do
    // not; the size check keeps short names from underflowing the offset.
    static const std::string kSuffix = "collide";
    return name.size() >= kSuffix.size() && name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// Cell coordinate of a world coordinate: truncated toward zero, so the first
// cell also takes the strip just below 0.
int CellCoordinate(float v)
{
    // With 4-unit cells: 9.5 → 2.375 → cell 2; -3 → -0.75 → -0 → cell 0; -4 → -1 → -1; 600 → 150 →
    // kCellsPerSide.
    const float c = std::trunc(v / static_cast<float>(CGACollideManager::kCellSize));
    // Out-of-range results are pinned to -1 or kCellsPerSide before any int conversion, so huge
    // floats never reach it and callers test only those two values.
    return (c >= 0.0f && c < static_cast<float>(CGACollideManager::kCellsPerSide)) ? static_cast<int>(c)
                                                                                    : (c < 0.0f ? -1 : CGACollideManager::kCellsPerSide);
}

// The cell range [first, last] of an interval, cut to the grid; false when the
// interval lies wholly outside.
bool CellRange(float lo, float hi, int& first, int& last)
{
    first = CellCoordinate(lo);
    last = CellCoordinate(hi);
    // Both ends beyond the same edge means the interval misses the grid; an interval spanning the
    // whole grid still clamps to 0..127.
    if (last < 0 || first >= CGACollideManager::kCellsPerSide)
        return false;
    first = std::max(first, 0);
    last = std::min(last, CGACollideManager::kCellsPerSide - 1);
    return first <= last;
}

void AppendVertices(const Ogre::VertexData* data, std::vector<Ogre::Vector3>& vertices, size_t offset,
                    const Ogre::Vector3& position, const Ogre::Quaternion& orientation, const Ogre::Vector3& scale)
{
    const Ogre::VertexElement* element = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    if (!element || element->getType() != Ogre::VET_FLOAT3)
        return;
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(element->getSource());
    const size_t stride = buffer->getVertexSize();
    // The count is cut to what the buffer holds after vertexStart, so a short buffer yields fewer
    // vertices; a vertexStart past the end gives 0.
    const size_t count = std::min(data->vertexCount, buffer->getNumVertices() - std::min(data->vertexStart, buffer->getNumVertices()));
    auto* base = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    base += data->vertexStart * stride;
    for (size_t i = 0; i < count; ++i) {
        float* p = nullptr;
        // baseVertexPointerToElement applies the element's offset inside each vertex, so
        // interleaved layouts are read correctly.
        element->baseVertexPointerToElement(base + i * stride, &p);
        const Ogre::Vector3 v(p[0], p[1], p[2]);
        // Scale, then orientation, then translation, the same order as a node transform; slots
        // past count keep the zeros assigned by the caller.
        vertices[offset + i] = position + orientation * (v * scale);
    }
    buffer->unlock();
}

void AppendIndices(const Ogre::IndexData* data, std::vector<uint32_t>& indices, uint32_t base)
{
    if (!data || !data->indexBuffer)
        return;
    const Ogre::HardwareIndexBufferSharedPtr& buffer = data->indexBuffer;
    const size_t available = buffer->getNumIndexes() - std::min(data->indexStart, buffer->getNumIndexes());
    // Rounded down to whole triangles: 10 indices give 9.
    const size_t count = std::min(data->indexCount, available) / 3 * 3;
    const void* locked = buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY);
    // The element width follows the buffer's index type: 32-bit, otherwise 16-bit.
    if (buffer->getType() == Ogre::HardwareIndexBuffer::IT_32BIT) {
        // Each index is offset by base, the start of this sub-mesh's vertices in the combined
        // array.
        const uint32_t* p = static_cast<const uint32_t*>(locked) + data->indexStart;
        for (size_t i = 0; i < count; ++i)
            indices.push_back(base + p[i]);
    } else {
        const uint16_t* p = static_cast<const uint16_t*>(locked) + data->indexStart;
        for (size_t i = 0; i < count; ++i)
            indices.push_back(base + p[i]);
    }
    buffer->unlock();
}

} // namespace

CGACollideManager::CGACollideManager(Ogre::SceneManager* sceneManager)
    : m_SceneManager(sceneManager), m_Cells(kCellsPerSide * kCellsPerSide)
{
    // The ray is replaced before every execute in RayPick; the mask 0xFFFFFFFF lets every query
    // flag through, and RayPick filters afterwards.
    m_RayQuery = m_SceneManager->createRayQuery(Ogre::Ray(), 0xFFFFFFFF);
}

// The query is returned to the scene manager that created it.
CGACollideManager::~CGACollideManager() { m_SceneManager->destroyQuery(m_RayQuery); }

int CGACollideManager::CellIndex(float x, float z)
{
    const int cx = CellCoordinate(x);
    const int cz = CellCoordinate(z);
    // Either axis outside gives -1; otherwise row-major with z as the row: (9.5, 5) → cells (2, 1)
    // → 1 × 128 + 2 = 130.
    if (cx < 0 || cz < 0 || cx >= kCellsPerSide || cz >= kCellsPerSide)
        return -1;
    return cz * kCellsPerSide + cx;
}

void CGACollideManager::RegisterEntity(Ogre::Entity* entity, int list)
{
    // Only lists 0 and 1 exist; other values and a null entity register nothing.
    if (!entity || (list != 0 && list != 1))
        return;
    // The node is updated first so the world box reflects its current transform even before the
    // frame's scene update.
    if (Ogre::SceneNode* node = entity->getParentSceneNode())
        node->_update(true, true);
    const Ogre::AxisAlignedBox box = entity->getWorldBoundingBox(true);
    // A null or infinite box cannot be mapped to cells, so such entities stay unregistered and
    // keep their query flags.
    if (!box.isFinite())
        return;
    int x0, x1, z0, z1;
    if (!CellRange(box.getMinimum().x, box.getMaximum().x, x0, x1) ||
        !CellRange(box.getMinimum().z, box.getMaximum().z, z0, z1))
        return;
    // The flag value marks the list; RayPick accepts only kCollidableFlags, so occluders are never
    // picked.
    entity->setQueryFlags(list == 0 ? kCollidableFlags : kOccluderFlags);
    // Filed in every touched cell: a box over x 2..12 and z 0..3 covers cells x 0..3 at z 0, four
    // entries for one entity.
    for (int cx = x0; cx <= x1; ++cx)
        for (int cz = z0; cz <= z1; ++cz)
            m_Cells[cz * kCellsPerSide + cx].Lists[list].push_back(entity);
}

void CGACollideManager::UnregisterEntity(const Ogre::Entity* entity)
{
    // Every cell and both lists are scanned, 32768 vectors, since an entity's cells are not
    // recorded; every copy of the pointer goes.
    for (Cell& cell : m_Cells)
        for (std::vector<Ogre::Entity*>& list : cell.Lists)
            list.erase(std::remove(list.begin(), list.end(), entity), list.end());
}

void CGACollideManager::Clear()
{
    for (Cell& cell : m_Cells) {
        // The vectors are emptied but keep their storage for the next map.
        cell.Lists[0].clear();
        cell.Lists[1].clear();
    }
}

void CGACollideManager::GetCellEntities(const Ogre::Vector3& point, std::vector<Ogre::Entity*>& out, int list) const
{
    // Only the cell under the point's x and z is used; y is ignored.
    const int index = CellIndex(point.x, point.z);
    if (index < 0 || (list != 0 && list != 1))
        return;
    const std::vector<Ogre::Entity*>& entities = m_Cells[index].Lists[list];
    // Appended to out; earlier contents are kept.
    out.insert(out.end(), entities.begin(), entities.end());
}

void CGACollideManager::GetMeshTriangles(const Ogre::Mesh* mesh, std::vector<Ogre::Vector3>& vertices,
                                         std::vector<uint32_t>& indices, const Ogre::Vector3& position,
                                         const Ogre::Quaternion& orientation, const Ogre::Vector3& scale,
                                         const std::string& filter)
{
    // Outputs are emptied first, so a null mesh yields two empty arrays.
    vertices.clear();
    indices.clear();
    if (!mesh)
        return;
    // The filter's text is never compared: any non-empty filter selects the "collide" suffix test.
    auto used = [&filter](const Ogre::SubMesh* sub) { return filter.empty() || IsCollisionMaterial(sub->getMaterialName()); };

    size_t vertexCount = 0;
    size_t indexCount = 0;
    bool usesShared = false;
    // The first pass only counts, so the vertex array is sized once and each sub-mesh writes its
    // own slice by offset.
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        if (!used(sub))
            continue;
        if (sub->useSharedVertices)
            usesShared = true;
        else if (sub->vertexData)
            vertexCount += sub->vertexData->vertexCount;
        if (sub->indexData)
            indexCount += sub->indexData->indexCount;
    }
    // Shared vertices are counted once, however many sub-meshes use them.
    if (usesShared && mesh->sharedVertexData)
        vertexCount += mesh->sharedVertexData->vertexCount;
    // Zero-filled, so vertices that AppendVertices skips (a position element that is not float3)
    // stay at the origin.
    vertices.assign(vertexCount, Ogre::Vector3::ZERO);
    indices.reserve(indexCount);

    size_t offset = 0;
    size_t sharedOffset = 0;
    // Shared data is appended on first use and later users point their indices at the same slice:
    // sub-mesh A with 8 own vertices, then B and C on 20 shared ones, gives A 0..7 and shared
    // 8..27, B and C both with base 8.
    bool sharedDone = false;
    for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        if (!used(sub))
            continue;
        const Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        // A sub-mesh without vertex data contributes no triangles, even with indices.
        if (!data)
            continue;
        size_t base = offset;
        if (sub->useSharedVertices) {
            if (!sharedDone) {
                sharedOffset = offset;
                AppendVertices(data, vertices, offset, position, orientation, scale);
                offset += data->vertexCount;
                sharedDone = true;
            }
            base = sharedOffset;
        } else {
            AppendVertices(data, vertices, offset, position, orientation, scale);
            offset += data->vertexCount;
        }
        // The indices are rebased onto the combined vertex array.
        AppendIndices(sub->indexData, indices, static_cast<uint32_t>(base));
    }
}

void CGACollideManager::CacheMeshTriangles(Ogre::Entity* entity, const std::string& filter)
{
    const Ogre::MeshPtr& mesh = entity->getMesh();
    // The first filter used for a mesh wins; later calls with another filter get the same cached
    // triangles.
    if (!mesh || m_Triangles.count(mesh->getName()))
        return;
    std::vector<Ogre::Vector3> vertices;
    std::vector<uint32_t> indices;
    // Identity placement keeps the triangles in mesh space, so every entity using the mesh can
    // share them; NearestHit applies each entity's transform.
    GetMeshTriangles(mesh.get(), vertices, indices, Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY,
                     Ogre::Vector3::UNIT_SCALE, filter);
    // operator[] creates the entry even when no triangle comes out; an empty entry still counts as
    // cached and never hits.
    AppendTriangleCorners(vertices, indices, m_Triangles[mesh->getName()]);
}

void CGACollideManager::AppendTriangleCorners(const std::vector<Ogre::Vector3>& vertices,
                                              const std::vector<uint32_t>& indices,
                                              std::vector<Ogre::Vector3>& corners)
{
    corners.reserve(corners.size() + indices.size());
    // One or two trailing indices that make no whole triangle are ignored.
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        // A corrupt index buffer drops its triangle rather than read past the vertices.
        if (indices[i] >= vertices.size() || indices[i + 1] >= vertices.size() || indices[i + 2] >= vertices.size())
            continue;
        corners.push_back(vertices[indices[i]]);
        corners.push_back(vertices[indices[i + 1]]);
        corners.push_back(vertices[indices[i + 2]]);
    }
}

const std::vector<Ogre::Vector3>* CGACollideManager::FindTriangles(const Ogre::Entity* entity) const
{
    // Keyed by mesh name only, so two meshes of the same name share one entry.
    const Ogre::MeshPtr& mesh = entity->getMesh();
    if (!mesh)
        return nullptr;
    auto it = m_Triangles.find(mesh->getName());
    return it == m_Triangles.end() ? nullptr : &it->second;
}

bool CGACollideManager::NearestHit(const Ogre::Entity* entity, const std::vector<Ogre::Vector3>& triangles,
                                   const Ogre::Ray& ray, float limit, bool firstOnly, float& distance)
{
    // The node's full transform scales before it rotates, as OGRE draws the
    // object, so non-uniformly scaled, turned objects are hit where they show.
    const Ogre::Affine3& transform = entity->_getParentNodeFullTransform();
    bool hit = false;
    // Starting at limit lets only hits nearer than it count; distance is written only on a hit.
    float nearest = limit;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3) {
        const std::pair<bool, Ogre::Real> r = Ogre::Math::intersects(
            ray, transform * triangles[i], transform * triangles[i + 1], transform * triangles[i + 2], true, true);
        if (r.first && r.second < nearest) {
            nearest = r.second;
            hit = true;
            // firstOnly stops at the first triangle under the limit, which need not be the
            // nearest: enough for a yes-or-no answer.
            if (firstOnly)
                break;
        }
    }
    if (hit)
        distance = nearest;
    return hit;
}

std::pair<bool, float> CGACollideManager::RayPick(const Ogre::Ray& ray, bool allSubMeshes)
{
    m_RayQuery->setRay(ray);
    // Unsorted: every result is tested anyway and the nearest triangle hit kept, since box order
    // says little about triangle order.
    m_RayQuery->setSortByDistance(false);
    const Ogre::RaySceneQueryResult& results = m_RayQuery->execute();
    bool hit = false;
    float nearest = std::numeric_limits<float>::max();
    for (const Ogre::RaySceneQueryResultEntry& r : results) {
        // Only entities whose flags equal kCollidableFlags exactly pass; occluders and other
        // movable types are skipped.
        if (!r.movable || r.movable->getQueryFlags() != kCollidableFlags ||
            r.movable->getMovableType() != Ogre::EntityFactory::FACTORY_TYPE_NAME)
            continue;
        auto* entity = static_cast<Ogre::Entity*>(r.movable);
        // Without allSubMeshes only "collide" sub-meshes are cached, unless an earlier call
        // already fixed the mesh's entry.
        if (!FindTriangles(entity))
            CacheMeshTriangles(entity, allSubMeshes ? "" : "collide");
        const std::vector<Ogre::Vector3>* triangles = FindTriangles(entity);
        float distance = 0.0f;
        // Passing nearest as the limit makes each entity beat the best hit so far.
        if (triangles && NearestHit(entity, *triangles, ray, nearest, false, distance)) {
            nearest = distance;
            hit = true;
        }
    }
    // A miss returns (false, 0).
    return hit ? std::make_pair(true, nearest) : std::make_pair(false, 0.0f);
}

bool CGACollideManager::RayTestCell(Ogre::Vector3& point, const Ogre::Ray& ray, int list)
{
    // Only the cell under the point's x and z is searched, so a ray leaving that cell is tested
    // only against objects registered there.
    const int index = CellIndex(point.x, point.z);
    if (index < 0 || (list != 0 && list != 1))
        return false;
    bool hit = false;
    float nearest = std::numeric_limits<float>::max();
    for (Ogre::Entity* entity : m_Cells[index].Lists[list]) {
        // The cheap box test screens entities before their triangles are tested.
        if (!ray.intersects(entity->getWorldBoundingBox(true)).first)
            continue;
        if (!FindTriangles(entity))
            CacheMeshTriangles(entity, list == 0 ? "collide" : "");
        const std::vector<Ogre::Vector3>* triangles = FindTriangles(entity);
        float distance = 0.0f;
        if (triangles && NearestHit(entity, *triangles, ray, nearest, false, distance)) {
            nearest = distance;
            hit = true;
        }
    }
    if (hit)
        point = ray.getPoint(nearest);
    return hit;
}

std::vector<Ogre::Entity*> CGACollideManager::GetEntitiesBetween(const Ogre::Vector3& a, const Ogre::Vector3& b,
                                                                 int list)
{
    std::vector<Ogre::Entity*> result;
    int x0, x1, z0, z1;
    // Each axis uses its min and max, so a and b may come in any order; y is ignored.
    if ((list != 0 && list != 1) || !CellRange(std::min(a.x, b.x), std::max(a.x, b.x), x0, x1) ||
        !CellRange(std::min(a.z, b.z), std::max(a.z, b.z), z0, z1))
        return result;
    for (int cx = x0; cx <= x1; ++cx) {
        for (int cz = z0; cz <= z1; ++cz) {
            for (Ogre::Entity* entity : m_Cells[cz * kCellsPerSide + cx].Lists[list]) {
                // The linear search keeps each entity once and in first-visit order; its cost
                // grows with the square of the result size.
                if (std::find(result.begin(), result.end(), entity) == result.end())
                    result.push_back(entity);
            }
        }
    }
    return result;
}

bool CGACollideManager::RayHitsEntity(Ogre::Entity* entity, const Ogre::Ray& ray, float maxDistance)
{
    // Null or invisible entities never count as a hit.
    if (!entity || !entity->isVisible())
        return false;
    const std::vector<Ogre::Vector3>* triangles = FindTriangles(entity);
    if (!triangles) {
        // The triangles are gathered now and tested from the next check on, which
        // keeps the first frame of a new occluder cheap.
        CacheMeshTriangles(entity, "");
        return false;
    }
    // The box test comes after the cache check, so triangles are gathered even for a ray that
    // misses the box.
    if (!ray.intersects(entity->getWorldBoundingBox(true)).first)
        return false;
    float distance = 0.0f;
    // With firstOnly any triangle nearer than maxDistance answers true.
    return NearestHit(entity, *triangles, ray, maxDistance, true, distance);
}
