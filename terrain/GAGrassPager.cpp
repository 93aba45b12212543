/*
 * Keeps every grass patch in a flat grid of pages, page (column, row) at index column + row *
 * columns, and turns the pages near the camera into static geometry. AddGrass and RemoveGrass
 * change only the stored patches and mark the pages they touch dirty. Update, which needs a
 * camera, then rebuilds the dirty or unbuilt pages in reach and destroys the rest. LoadPage asks
 * the height function at build time, so a patch follows later ground edits only when its page is
 * rebuilt. The pager creates each page's geometry through the scene manager and destroys it the
 * same way.
 */
#include "GAGrassPager.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreStaticGeometry.h>

// Pages round up and there is always at least one: width 40 gives ceil(2.5) = 3 columns, and width
// 0 or less gives 1.
CGAGrassPager::CGAGrassPager(Ogre::SceneManager* sceneManager, const std::string& name, float width, float depth)
    : m_SceneManager(sceneManager), m_Name(name),
      m_Columns(std::max(1, static_cast<int>(std::ceil(width / kPageSize)))),
      m_Rows(std::max(1, static_cast<int>(std::ceil(depth / kPageSize))))
{
    m_Pages.resize(static_cast<size_t>(m_Columns) * static_cast<size_t>(m_Rows));
}

CGAGrassPager::~CGAGrassPager()
{
    for (Page& page : m_Pages)
        UnloadPage(page);
}

void CGAGrassPager::AddGrass(Ogre::Entity* kind, const Ogre::Vector3& position, float yawDegrees, float scale)
{
    // Written as !(x >= 0) so that NaN coordinates are refused along with negative ones.
    if (!kind || !(position.x >= 0.0f) || !(position.z >= 0.0f))
        return;
    // Truncation picks the page: x 33.5 lies in column 2. Positions past the last page are dropped
    // by the next check.
    const int column = static_cast<int>(position.x / kPageSize);
    const int row = static_cast<int>(position.z / kPageSize);
    if (column >= m_Columns || row >= m_Rows)
        return;
    // The scale is kept as a uniform vector for the geometry, and the yaw in degrees for
    // GetPatches.
    const float s = std::clamp(scale, kMinScale, kMaxScale);
    Page& page = m_Pages[static_cast<size_t>(column) + static_cast<size_t>(row) * m_Columns];
    page.Patches.push_back({kind, position, Ogre::Quaternion(Ogre::Degree(yawDegrees), Ogre::Vector3::UNIT_Y),
                            Ogre::Vector3(s, s, s), yawDegrees});
    // Dirty makes Update rebuild the page even when it is already loaded.
    page.Dirty = true;
}

size_t CGAGrassPager::RemoveGrass(const Ogre::Vector3& position, float radius)
{
    // Only x and z are compared, against the squared radius, so a radius of -2 removes what 2
    // would.
    const float limit = radius * radius;
    size_t removed = 0;
    for (Page& page : m_Pages) {
        const size_t before = page.Patches.size();
        page.Patches.erase(std::remove_if(page.Patches.begin(), page.Patches.end(),
                                          [&](const Patch& patch) {
                                              const float dx = patch.Position.x - position.x;
                                              const float dz = patch.Position.z - position.z;
                                              return dx * dx + dz * dz <= limit;
                                          }),
                           page.Patches.end());
        // Only pages that actually lost patches are marked for a rebuild.
        if (page.Patches.size() != before) {
            removed += before - page.Patches.size();
            page.Dirty = true;
        }
    }
    return removed;
}

// Pages come in row-major order. remove_if keeps the order of the patches that survive, so
// insertion order holds within each page.
std::vector<CGAGrassPager::PatchInfo> CGAGrassPager::GetPatches() const
{
    std::vector<PatchInfo> out;
    for (const Page& page : m_Pages)
        for (const Patch& patch : page.Patches)
            out.push_back({patch.Kind, patch.Position, patch.Yaw, patch.Scale.x});
    return out;
}

void CGAGrassPager::Update()
{
    // Without a camera no page is loaded or dropped.
    if (!m_Camera)
        return;
    const Ogre::Vector3 eye = m_Camera->getDerivedPosition();
    const float reach = kRange + kTransition;
    for (int row = 0; row < m_Rows; ++row) {
        for (int column = 0; column < m_Columns; ++column) {
            const size_t index = static_cast<size_t>(column) + static_cast<size_t>(row) * m_Columns;
            Page& page = m_Pages[index];
            // Distance on the ground from the camera to the nearest point of the page.
            const float x0 = column * kPageSize, z0 = row * kPageSize;
            // dx is 0 when the camera's x lies inside the page and otherwise the gap to the nearer
            // edge. Column 2 spans 32..48: eye.x 60 gives 12, eye.x 40 gives 0. The page is in
            // reach when that gap is within 45.
            const float dx = std::max({x0 - eye.x, 0.0f, eye.x - (x0 + kPageSize)});
            const float dz = std::max({z0 - eye.z, 0.0f, eye.z - (z0 + kPageSize)});
            const bool inRange = dx * dx + dz * dz <= reach * reach;
            // Empty pages are unloaded too, so removing every patch of a page drops its geometry.
            if (!inRange || page.Patches.empty()) {
                UnloadPage(page);
            } else if (!page.Geometry || page.Dirty) {
                // The old geometry is destroyed before the new one is created under the same name.
                UnloadPage(page);
                LoadPage(index);
            }
        }
    }
}

void CGAGrassPager::LoadPage(size_t index)
{
    Page& page = m_Pages[index];
    page.Dirty = false;
    std::vector<Ogre::Vector3> places;
    float low = 0.0f, high = 0.0f;
    for (const Patch& patch : page.Patches) {
        Ogre::Vector3 at = patch.Position;
        // Heights are sampled now. Each page's y range is collected for its region below.
        at.y = m_Height ? m_Height(at.x, at.z) : 0.0f;
        low = places.empty() ? at.y : std::min(low, at.y);
        high = places.empty() ? at.y : std::max(high, at.y);
        places.push_back(at);
    }
    // The name comes from the pager's name and the page index, so it is unique within this pager.
    page.Geometry = m_SceneManager->createStaticGeometry(m_Name + "_page_" + std::to_string(index));
    // The static geometry files its regions by index within a fixed range around
    // its origin; ground far up or down (raw heights near 2^32) would fall out of
    // it, so the page's one region starts at its lowest patch and spans them all.
    page.Geometry->setOrigin(Ogre::Vector3(0.0f, low, 0.0f));
    // The region is at least 1000 high and spans all patches with 1000 to spare: heights 5..25
    // give 1020.
    page.Geometry->setRegionDimensions(Ogre::Vector3(kPageSize, std::max(1000.0f, high - low + 1000.0f), kPageSize));
    page.Geometry->setRenderQueueGroup(kRenderQueue);
    page.Geometry->setCastShadows(false);
    // 50 units, which is beyond the 45-unit load reach.
    page.Geometry->setRenderingDistance(kRange + kTransition * 2.0f);
    for (size_t n = 0; n < page.Patches.size(); ++n)
        page.Geometry->addEntity(page.Patches[n].Kind, places[n], page.Patches[n].Orientation, page.Patches[n].Scale);
    page.Geometry->build();
}

// This may be called on a page that was never built; the pointer is reset so that the load queries
// see it as gone.
void CGAGrassPager::UnloadPage(Page& page)
{
    if (page.Geometry) {
        m_SceneManager->destroyStaticGeometry(page.Geometry);
        page.Geometry = nullptr;
    }
}

size_t CGAGrassPager::GetPatchCount() const
{
    size_t n = 0;
    for (const Page& page : m_Pages)
        n += page.Patches.size();
    return n;
}

size_t CGAGrassPager::GetLoadedPageCount() const
{
    return static_cast<size_t>(std::count_if(m_Pages.begin(), m_Pages.end(),
                                             [](const Page& page) { return page.Geometry != nullptr; }));
}

bool CGAGrassPager::IsPageLoaded(int column, int row) const
{
    // Pages outside the grid count as not loaded rather than indexing out of range.
    if (column < 0 || row < 0 || column >= m_Columns || row >= m_Rows)
        return false;
    return m_Pages[static_cast<size_t>(column) + static_cast<size_t>(row) * m_Columns].Geometry != nullptr;
}
