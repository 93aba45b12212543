// Map loading and unloading of CGATerrainManager: the Scene document and its
// raw side files.

#include "GATerrainManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>

#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgrePixelFormat.h>
#include <OgreMaterialManager.h>
#include <OgreLight.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <tinyxml.h>

#include "GACollideManager.h"
#include "GACoverageMap.h"
#include "GADataFile.h"
#include "GAGlobals.h"
#include "GAMapXml_Local.h"
#include "GAPathFinder.h"
#include "GASettings.h"
#include "GATerrainBlend.h"
#include "GATerrainTile.h"

namespace {

// Big enough for any map the game's 512-unit grids can use, small enough that
// a corrupt Scene cannot ask for gigabytes.
constexpr int kMaxGridCells = 8192;
// Step and Scale must both lie in 1..64; LoadMapDocument refuses other values.
constexpr int kMaxStepOrScale = 64;
// The largest terrain side, in Scene Width or Height, that LoadTerrainDrawing accepts.
constexpr long kMaxTerrainVertices = 1024;
// The limit for messages: the raw value and its world-unit equivalent, found by integer division.
std::string HeightLimitText()
{
    return std::to_string(kMaxRawHeight) + " (" + std::to_string(kMaxRawHeight / kRawPerWorldUnit) +
           " world units, the camera's far clip)";
}

// An empty name gives a null stream without asking the resource system. Otherwise every group is
// searched, and the last argument turns off throwing, so a missing file also gives a null stream
// that callers test.
Ogre::DataStreamPtr OpenFile(const std::string& name)
{
    if (name.empty())
        return Ogre::DataStreamPtr();
    return Ogre::ResourceGroupManager::getSingleton().openResource(name, Ogre::RGN_AUTODETECT, nullptr, false);
}

// True only for a parsed document; each failure is logged with its own text, and the final return
// covers any status outside the four cases.
bool ParseDocument(const std::string& file, TiXmlDocument& document)
{
    std::string why;
    switch (ReadXmlResource(document, file, Ogre::RGN_AUTODETECT, &why)) {
    case DataFileStatus::kRead:
        return true;
    case DataFileStatus::kNotFound:
        LogDataError("Map file '" + file + "' not found");
        return false;
    case DataFileStatus::kUnreadable:
        LogDataError("Map file '" + file + "' cannot be read: " + why);
        return false;
    case DataFileStatus::kNotXml:
        LogDataError("Map file '" + file + "' is not valid XML: " + document.ErrorDesc());
        return false;
    }
    return false;
}

enum class MapImage {
    kNone,    // no file named, or it is missing or undecodable (logged): the map goes without it
    kRead,    // decoded into plain pixels
    kRefused, // decoded into pixels no coverage map takes (logged): the map fails to load
};

// Reads an image of the map. Block-compressed images (a DDS that the render system
// keeps compressed), volumes and cube maps cannot be scaled or converted into a
// coverage map's bytes.
MapImage LoadMapImage(const std::string& file, const char* what, Ogre::Image& image)
{
    // No file named is not an error and logs nothing.
    if (file.empty())
        return MapImage::kNone;
    Ogre::DataStreamPtr stream = OpenFile(file);
    if (!stream) {
        LogDataError(std::string("Map ") + what + " image '" + file + "' not found");
        return MapImage::kNone;
    }
    // The text after the last dot is the decoder's type hint; a name without a dot passes an empty
    // hint.
    const size_t dot = file.find_last_of('.');
    try {
        // A decode failure is caught and turns into kNone, so the map loads without this image.
        image.load(stream, dot == std::string::npos ? "" : file.substr(dot + 1));
    } catch (const std::exception& e) {
        LogDataError(std::string("Map ") + what + " image '" + file + "' cannot be read: " + e.what());
        return MapImage::kNone;
    }
    // Zero-sized images are refused along with compressed, volume and cube images.
    if (Ogre::PixelUtil::isCompressed(image.getFormat()) || image.getDepth() != 1 || image.getNumFaces() != 1 ||
        image.getWidth() == 0 || image.getHeight() == 0) {
        LogDataError(std::string("Map ") + what + " image '" + file + "' is " +
                     Ogre::PixelUtil::getFormatName(image.getFormat()) + ", " + std::to_string(image.getWidth()) +
                     " x " + std::to_string(image.getHeight()) + " x " + std::to_string(image.getDepth()) + " in " +
                     std::to_string(image.getNumFaces()) + " faces; the map needs an uncompressed 2D image");
        return MapImage::kRefused;
    }
    return MapImage::kRead;
}

// A light or colour image covers the whole map whatever its size. False when the
// image is unusable and the map must not load.
bool LoadScaledImage(const TiXmlElement* terrain, const char* attribute, const char* what, CGACoverageMap& map)
{
    // True for a missing or unreadable image (the map goes on without it), false only for a
    // refused one.
    const std::string file = Attr(terrain, attribute);
    Ogre::Image image;
    const MapImage read = LoadMapImage(file, what, image);
    if (read != MapImage::kRead)
        return read == MapImage::kNone;
    // Scaled bilinearly to the map's size, so that LoadFromImage's exact-size check passes: a 512
    // x 512 light image on a 128 x 128 vertex map is shrunk.
    if (image.getWidth() != map.GetWidth() || image.getHeight() != map.GetHeight())
        image.resize(static_cast<Ogre::ushort>(map.GetWidth()), static_cast<Ogre::ushort>(map.GetHeight()),
                     Ogre::Image::FILTER_BILINEAR);
    map.LoadFromImage(image);
    return true;
}

} // namespace

// Builds the light, colour and blend maps and the paint layers of a map whose Terrain element
// LoadMapDocument has already found. width and height are the Scene's raw Width and Height, not
// the vertex counts cut to whole tiles. False when an image is refused, the terrain is too large
// or the paint data file is missing.
bool CGATerrainManager::LoadTerrainDrawing(const TiXmlElement* scene, const std::string& mapFile, long width,
                                           long height)
{
    // The blend map has 4 x 4 texels per cell and must stay a texture every GL takes.
    if (width > kMaxTerrainVertices || height > kMaxTerrainVertices) {
        LogDataError("Map '" + mapFile + "': a terrain of " + std::to_string(width) + " x " + std::to_string(height) +
                     " vertices is larger than the " + std::to_string(kMaxTerrainVertices) + " a side it can draw");
        return false;
    }
    const TiXmlElement* terrain = scene->FirstChildElement("Terrain");
    const unsigned vx = static_cast<unsigned>(m_VertexColumns), vz = static_cast<unsigned>(m_VertexRows);
    // The fixed texture names work because UnloadMap, which LoadMap runs before any load, has
    // already released the previous maps. Without a LightMap image the light map keeps the
    // constructor's zero bytes.
    m_LightMap.reset(new CGACoverageMap("ETLightmap", "ET", vx, vz, 3));
    if (!LoadScaledImage(terrain, "LightMap", "light", *m_LightMap))
        return false;
    m_ColourMap.reset(new CGACoverageMap("ETColourmap", "ET", vx, vz, 3));
    // The colour map starts white and is uploaded, so that without a ColourMap image the texture
    // is white rather than the constructor's 0.
    for (unsigned j = 0; j < vz; ++j)
        for (unsigned i = 0; i < vx; ++i)
            for (unsigned c = 0; c < 3; ++c)
                m_ColourMap->SetByte(i, j, c, 255);
    m_ColourMap->Upload();
    if (!LoadScaledImage(terrain, "ColourMap", "colour", *m_ColourMap))
        return false;

    Ogre::Image blendImage;
    const std::string blendFile = Attr(terrain, "BlendMap");
    // A refused blend image fails the map; a missing one leaves the blend map as the blend created
    // it.
    const MapImage blendRead = LoadMapImage(blendFile, "blend", blendImage);
    if (blendRead == MapImage::kRefused)
        return false;
    const bool haveBlendImage = blendRead == MapImage::kRead;
    // The blend grid is sized from the raw Width and Height minus one.
    m_Blend.reset(new CGATerrainBlend(static_cast<unsigned>(width - 1), static_cast<unsigned>(height - 1)));
    // The blend image is not scaled like the light and colour images: a wrong size is only logged,
    // and the blend map keeps its initial contents.
    if (haveBlendImage && !m_Blend->GetBlendMap()->LoadFromImage(blendImage))
        LogDataError("Map blend image '" + blendFile + "' is " + std::to_string(blendImage.getWidth()) + " x " +
                     std::to_string(blendImage.getHeight()) + "; the map needs " +
                     std::to_string(m_Blend->GetBlendMap()->GetWidth()) + " x " +
                     std::to_string(m_Blend->GetBlendMap()->GetHeight()));

    // A layer whose picture is missing is drawn without it; its name is a typo
    // of the map's author, told once however many entries use it.
    std::set<std::string> missing;
    // set::insert's second is false for a name already logged, so each missing texture is reported
    // once.
    const auto checkTexture = [&](const TiXmlElement* t, const char* table) {
        const std::string name = Attr(t, "Name");
        if (!Ogre::ResourceGroupManager::getSingleton().resourceExistsInAnyGroup(name) && missing.insert(name).second)
            LogDataError("Map '" + mapFile + "': " + table + " texture '" + name +
                         "' is in no resource location; its layer is drawn without it");
    };
    if (const TiXmlElement* list = scene->FirstChildElement("TerrainTextures"))
        for (const TiXmlElement* t = list->FirstChildElement("Texture"); t; t = t->NextSiblingElement("Texture")) {
            checkTexture(t, "TerrainTextures");
            // Every entry is registered even when its picture is missing; their number is the
            // bound that the paint layers are checked against below.
            m_Blend->AddTerrainTexture(Attr(t, "Name"), static_cast<int>(AttrInt(t, "Height")),
                                       static_cast<int>(AttrInt(t, "Width")));
        }
    if (const TiXmlElement* list = scene->FirstChildElement("TexturesBlend"))
        for (const TiXmlElement* t = list->FirstChildElement("Texture"); t; t = t->NextSiblingElement("Texture")) {
            checkTexture(t, "TexturesBlend");
            m_Blend->AddBlendTexture(Attr(t, "Name"), static_cast<int>(AttrInt(t, "Layer")));
        }
    // CreateTiles later sets each tile it creates to layers 0, 1, 2, 3, after these entries are
    // applied.
    if (const TiXmlElement* list = scene->FirstChildElement("TileTextures"))
        for (const TiXmlElement* t = list->FirstChildElement("Tile"); t; t = t->NextSiblingElement("Tile"))
            m_Blend->SetTileLayers(static_cast<int>(AttrInt(t, "ID")), static_cast<int>(AttrInt(t, "Layer_0")),
                                   static_cast<int>(AttrInt(t, "Layer_1")), static_cast<int>(AttrInt(t, "Layer_2")),
                                   static_cast<int>(AttrInt(t, "Layer_3")));

    const std::string paintFile = Attr(terrain, "PaintData");
    // Cleared first, so that paint left from an earlier map is never applied.
    m_PaintData.clear();
    if (!paintFile.empty()) {
        // Unlike the other side files, a named but missing paint file refuses the map. The probe
        // opens the file once, and ReadSideFile opens it again.
        if (!OpenFile(paintFile)) {
            LogDataError("Map '" + mapFile + "': paint data file '" + paintFile + "' not found");
            return false;
        }
        // Two bytes per entry, zero-filled. m_PaintData takes the buffer only when the read
        // succeeds, so a rejected file leaves every vertex on layer 0.
        std::vector<uint8_t> paint(m_Blend->GetPaintDataSize());
        if (ReadSideFile(paintFile, "paint data", paint.size(), 2, paint.data()))
            m_PaintData.swap(paint);
    }
    // Every vertex the tiles draw gets its layer; the stored entries keep their
    // layout, so x runs over the vertex columns even on maps that are not square.
    int unknownLayer = -1;
    for (int z = 0; z < m_VertexRows; ++z) {
        for (int x = 0; x < m_VertexColumns; ++x) {
            // Without paint data every vertex gets layer 0 and its variant is left as the blend
            // has it.
            if (m_PaintData.empty()) {
                SetBaseLayer(x, z, 0);
                continue;
            }
            // Entry e holds the layer in byte 2e and the variant in byte 2e + 1: entry 10 uses
            // bytes 20 and 21.
            const size_t e = m_Blend->GetVertexIndex(x, z);
            const int layer = m_PaintData[2 * e];
            // Only the first unknown layer is kept, so that a single line is logged for the whole
            // map.
            if (layer >= m_Blend->GetTerrainTextureCount() && unknownLayer < 0)
                unknownLayer = layer;
            m_Blend->SetVariant(x, z, m_PaintData[2 * e + 1]);
            SetBaseLayer(x, z, layer);
        }
    }
    if (unknownLayer >= 0)
        LogDataError("Map '" + mapFile + "': paint data names layer " + std::to_string(unknownLayer) + ", but only " +
                     std::to_string(m_Blend->GetTerrainTextureCount() - 1) +
                     " terrain textures exist; such vertices are drawn without detail");
    return true;
}

// Checks the five base materials Newterrain_0..4; in edit mode each found one gets the obstacle
// pass on its first technique. Tiles are then made in row-major order, id n = r * columns + c,
// each covering tileSize vertices from (c * tileSize, r * tileSize). With 3 columns, the tile at
// row 1, column 2 gets id 5 and starts at (2T, T).
void CGATerrainManager::CreateTiles()
{
    // The base materials come with the game's data; without them the tiles are
    // drawn plain (the blend logs it), so the check only reports.
    for (int n = 0; n <= 4; ++n) {
        const std::string name = "Newterrain_" + std::to_string(n);
        if (!Ogre::MaterialManager::getSingleton().resourceExists(name, Ogre::RGN_DEFAULT))
            LogDataError("Terrain material '" + name + "' is missing");
        else if (m_EditMode)
            AddObstaclePass(Ogre::MaterialManager::getSingleton().getByName(name)->getTechnique(0));
    }
    SetLoadingStatus(80, "生成地块");
    // The blend stays in its loading state only while the tiles are created.
    m_Blend->SetLoading(true);
    unsigned n = 0;
    for (unsigned r = 0; r < m_TileRows; ++r) {
        for (unsigned c = 0; c < m_TileColumns; ++c, ++n) {
            m_Blend->SetTileLayers(static_cast<int>(n), 0, 1, 2, 3);
            std::unique_ptr<CGATerrainTile> tile(
                new CGATerrainTile(m_MapName + std::to_string(n), m_SceneManager, m_RootNode, static_cast<int>(n)));
            // The last argument is Scale times Step: Scale 2 and Step 4 pass 8.
            tile->Create(c * m_TileSize, r * m_TileSize, m_TileSize, m_TileSize,
                         static_cast<unsigned>(m_Scale * m_Step));
            m_Tiles.push_back(std::move(tile));
        }
    }
    m_Blend->SetLoading(false);
}

// The tiles are destroyed first, then the blend (after its textures are reset), then the coverage
// maps and the obstacle overlay.
void CGATerrainManager::UnloadTerrainDrawing()
{
    m_Tiles.clear();
    if (m_Blend) {
        m_Blend->ResetTerrainTextures();
        m_Blend.reset();
    }
    m_LightMap.reset();
    m_ColourMap.reset();
    m_ObstacleOverlay.reset();
}

// Copies at most size bytes into out, and only after every check passes, so a refused file leaves
// out untouched and a short one leaves the bytes past its end as they were. With size 8 and unit
// 4: 6 bytes is refused (not whole entries), 4 bytes is logged and copied, and 9 or more is
// refused.
bool CGATerrainManager::ReadSideFile(const std::string& file, const char* what, size_t size, size_t unit,
                                     uint8_t* out) const
{
    Ogre::DataStreamPtr stream = OpenFile(file);
    if (!stream) {
        LogDataError(std::string("Map ") + what + " file '" + file + "' not found");
        return false;
    }
    // One byte more than expected tells an oversized file from an exact one
    // without trusting the stream's reported size.
    std::vector<uint8_t> data(size + 1);
    const size_t got = stream->read(data.data(), data.size());
    stream->close();
    // got can exceed size only because the buffer holds size + 1 bytes.
    if (got > size || got % unit != 0) {
        LogDataError(std::string("Map ") + what + " file '" + file + "' has " + (got > size ? "more than " : "") +
                     std::to_string(got) + " bytes; the map needs at most " + std::to_string(size) +
                     (unit > 1 ? " in whole entries of " + std::to_string(unit) : std::string()));
        return false;
    }
    // A shorter file is a map saved by an editor that wrote only what it had:
    // the rest keeps its fill values.
    if (got < size)
        LogDataError(std::string("Map ") + what + " file '" + file + "' holds " + std::to_string(got) + " of " +
                     std::to_string(size) + " bytes; the rest keeps its fill values");
    std::memcpy(out, data.data(), got);
    return true;
}

// Any loaded map is unloaded first. A failed load is cleaned up by UnloadMap as well, so a failure
// leaves no map at all, not half of one.
bool CGATerrainManager::LoadMap(const std::string& mapFile, unsigned tileSize)
{
    if (m_HasMap)
        UnloadMap();
    SetLoadingStatus(0, "开始读取地图");
    if (!LoadMapDocument(mapFile, tileSize)) {
        UnloadMap();
        return false;
    }
    m_HasMap = true;
    SetLoadingStatus(100, "读物完毕");
    // The unit types the map uses are loaded before its first wave; a map
    // without terrain is a backdrop and brings no units.
    if (m_UnitListLoader && m_Blend) {
        m_UnitListLoader("mob_" + m_MapName + ".unit");
        m_UnitListLoader("npc_" + m_MapName + ".unit");
    }
    return true;
}

// Steps run in order: checks and grid sizes, scene nodes and static list, obstacle and logic
// grids, path finder, lights and fog, objects and effects, and then, only when Scene Terrain is
// true, the terrain. Anything created before a false return is released by LoadMap's call to
// UnloadMap.
bool CGATerrainManager::LoadMapDocument(const std::string& mapFile, unsigned tileSize)
{
    if (tileSize == 0) {
        LogDataError("Map '" + mapFile + "': tile size 0");
        return false;
    }
    m_TileSize = tileSize;

    // The parsed document is kept in the manager after this call returns.
    m_Document.reset(new TiXmlDocument);
    if (!ParseDocument(mapFile, *m_Document))
        return false;
    const TiXmlElement* scene = FindFirstElement(m_Document.get(), "Scene");
    if (!scene) {
        LogDataError("Map file '" + mapFile + "' has no Scene element");
        return false;
    }

    const long width = AttrInt(scene, "Width");
    const long height = AttrInt(scene, "Height");
    const long step = AttrInt(scene, "Step");
    const long scale = AttrInt(scene, "Scale");
    if (step < 1 || step > kMaxStepOrScale || scale < 1 || scale > kMaxStepOrScale) {
        LogDataError("Map '" + mapFile + "': Step and Scale must lie in 1.." + std::to_string(kMaxStepOrScale));
        return false;
    }
    // Whole tiles only: Width 129 with tile size 32 gives 4 columns and 128 vertices; Scale 2 then
    // gives a grid 256 cells wide. A Width of 0 or less gives no columns.
    const long columns = width > 0 ? width / static_cast<long>(tileSize) : 0;
    const long rows = height > 0 ? height / static_cast<long>(tileSize) : 0;
    const long vx = columns * tileSize;
    const long vz = rows * tileSize;
    // Fewer than 2 vertices on a side, or more than 8192 grid cells on a side, refuses the map.
    if (vx < 2 || vz < 2 || vx * scale > kMaxGridCells || vz * scale > kMaxGridCells) {
        LogDataError("Map '" + mapFile + "': Width " + std::to_string(width) + " and Height " + std::to_string(height) +
                 " give no usable grid with tile size " + std::to_string(tileSize));
        return false;
    }
    // The world size is vertices times Scale times Step: 128 * 2 * 4 = 1024 is over 512, which is
    // logged, but the map still loads.
    if (vx * scale * step > 512 || vz * scale * step > 512)
        LogDataError("Map '" + mapFile + "' is larger than 512 world units; the unit and collision grids do not reach "
                 "beyond that");

    m_MapName = Attr(scene, "Name");
    m_MapFile = mapFile;
    m_Step = static_cast<int>(step);
    m_Scale = static_cast<int>(scale);
    m_TileColumns = static_cast<unsigned>(columns);
    m_TileRows = static_cast<unsigned>(rows);
    m_VertexColumns = static_cast<int>(vx);
    m_VertexRows = static_cast<int>(vz);
    m_GridWidth = static_cast<int>(vx * scale);
    m_GridDepth = static_cast<int>(vz * scale);

    Ogre::SceneNode* sceneRoot = m_SceneManager->getRootSceneNode();
    // Node names come from the map's name; UnloadMap destroys both nodes with all their children.
    m_RootNode = sceneRoot->createChildSceneNode(m_MapName + "_root_node");
    m_StaticRootNode = sceneRoot->createChildSceneNode(m_MapName + "_static_root_node");
    // The static list is optional, and its failure is only logged.
    if (const char* staticList = scene->Attribute("StaticList"); staticList && *staticList)
        LoadStaticList(staticList);

    const size_t cells = static_cast<size_t>(m_GridWidth) * static_cast<size_t>(m_GridDepth);
    // Every obstacle cell starts at 255 and every logic cell at 0; a short file leaves the cells
    // past its end at these values, and a failed read leaves them all there.
    m_Obstacle.assign(cells, 255);
    // Attr is tested for an empty string, so an absent attribute skips the read without a log
    // line.
    if (*Attr(scene, "ObstacleData") && !ReadSideFile(Attr(scene, "ObstacleData"), "obstacle grid", cells, 1, m_Obstacle.data()))
        std::fill(m_Obstacle.begin(), m_Obstacle.end(), 255);
    m_Logic.assign(cells, 0);
    if (*Attr(scene, "LogicData") && !ReadSideFile(Attr(scene, "LogicData"), "logic grid", cells, 1, m_Logic.data()))
        std::fill(m_Logic.begin(), m_Logic.end(), 0);

    // Created only after both grids hold their final contents.
    m_PathFinder.reset(new CGAPathFinder(this, m_SceneManager));
    if (m_EditMode)
        CreateObstacleOverlay();

    if (const TiXmlElement* ambient = scene->FirstChildElement("Ambient"))
        m_SceneManager->setAmbientLight(AttrColour(ambient, "Color"));
    // The main light is created or found once and kept across maps; UnloadMap does not destroy it.
    // It gets its own node only when it has none.
    if (!m_MainLight) {
        m_MainLight = m_SceneManager->hasLight("mainlight") ? m_SceneManager->getLight("mainlight")
                                                             : m_SceneManager->createLight("mainlight");
        m_MainLight->setType(Ogre::Light::LT_DIRECTIONAL);
        m_MainLight->setShadowFarDistance(30.0f);
        if (!m_MainLight->getParentSceneNode())
            sceneRoot->createChildSceneNode("mainlight_node")->attachObject(m_MainLight);
    }
    if (const TiXmlElement* light = scene->FirstChildElement("DirectionLight")) {
        const Ogre::ColourValue colour = AttrColour(light, "Color");
        const Ogre::Vector3 direction = AttrVector3(light, "Direction");
        // Colour and direction are checked separately, and each usable one is applied. A zero
        // direction points nowhere and is skipped. Shadows are turned on whenever the element
        // exists.
        const bool colourUsable = IsUsable(colour), directionUsable = IsUsable(direction, kMaxWorldCoordinate);
        if (!colourUsable || !directionUsable)
            LogDataError("Map '" + mapFile + "': DirectionLight has a colour or direction that is no usable number");
        if (colourUsable)
            m_MainLight->setDiffuseColour(colour);
        if (directionUsable && !direction.isZeroLength())
            m_MainLight->getParentSceneNode()->setDirection(direction, Ogre::Node::TS_PARENT);
        m_MainLight->setCastShadows(true);
    }
    // The fog's mode in the file is not used: the game keeps the fog off and
    // only records its colour and range in the scene.
    if (const TiXmlElement* fog = scene->FirstChildElement("Fog"))
        m_SceneManager->setFog(Ogre::FOG_NONE, AttrColour(fog, "Color"), AttrReal(fog, "Density"),
                               AttrReal(fog, "Start"), AttrReal(fog, "End"));

    SetLoadingStatus(20, "读物物件");
    LoadSceneObjects(scene);
    // BuildObjects are read by nothing.
    SetLoadingStatus(40, "读物构架");
    if (const TiXmlElement* lights = scene->FirstChildElement("Lights")) {
        for (const TiXmlElement* l = lights->FirstChildElement("Light"); l; l = l->NextSiblingElement("Light")) {
            const Ogre::Vector3 position = AttrVector3(l, "Position");
            const Ogre::ColourValue colour = AttrColour(l, "Colour");
            const float attenuation[4] = {AttrReal(l, "Range"), AttrReal(l, "Constant"), AttrReal(l, "Linear"),
                                          AttrReal(l, "Quadratic")};
            // A light is skipped when its position, colour or any of its four attenuation values
            // is unusable; attenuation[0] is the range.
            bool usable = IsUsable(position, kMaxWorldCoordinate) && IsUsable(colour);
            for (float a : attenuation)
                usable = usable && IsUsable(a, kMaxWorldCoordinate);
            if (!usable) {
                LogDataError("Map '" + mapFile + "': light '" + Attr(l, "Name") +
                             "' has a position, colour or attenuation that is no usable number; it is left out");
                continue;
            }
            CreatePointLight(Attr(l, "Name"), position, colour, attenuation[0], attenuation[1], attenuation[2],
                             attenuation[3]);
        }
    }
    LoadSceneEffects(scene);

    // With Terrain false the map is a backdrop: no terrain images, heights, water, tiles, grass,
    // map info or fantasy settings.
    if (!AttrBool(scene, "Terrain"))
        return true;

    const TiXmlElement* terrain = scene->FirstChildElement("Terrain");
    if (!terrain) {
        LogDataError("Map '" + mapFile + "': Scene has Terrain true but no Terrain element; the map is refused");
        return false;
    }
    // Checked before anything is drawn: a height that no view shows leaves only
    // the water on screen while the level runs on.
    const char* defaultText = Attr(terrain, "DefaultHeight");
    // Leading spaces and tabs are skipped. A negative number becomes ~0 so that the limit check
    // refuses it, while "-0" gives 0. Text with no digits parses as 0, and an overflow gives the
    // largest value, which is refused too. "  300" gives 300.
    const char* digits = defaultText + std::strspn(defaultText, " \t");
    const unsigned long long defaultHeight =
        *digits == '-' ? (std::strtoll(digits, nullptr, 10) < 0 ? ~0ULL : 0ULL) : std::strtoull(digits, nullptr, 10);
    if (defaultHeight > kMaxRawHeight) {
        LogDataError("Map '" + mapFile + "': DefaultHeight " + defaultText + " is above the highest raw height " +
                     HeightLimitText() + "; the map is refused");
        return false;
    }

    SetLoadingStatus(60, "读物灯光贴图");
    if (!LoadTerrainDrawing(scene, mapFile, width, height))
        return false;

    SetLoadingStatus(70, "读取地图高度");
    const size_t vertices = static_cast<size_t>(m_VertexColumns) * static_cast<size_t>(m_VertexRows);
    // Every vertex starts at the default height; a missing or rejected height file leaves it
    // there.
    m_Heights.assign(vertices, static_cast<uint32_t>(defaultHeight));
    const std::string heightFile = Attr(terrain, "HeightData");
    if (!heightFile.empty()) {
        // Filled with the default height, so that a short file leaves it on the vertices past its end.
        std::vector<uint8_t> raw(vertices * 4);
        // Each 4-byte entry holds the default height little-endian, byte k from bits 8k..8k+7:
        // 0x0102 gives 02 01 00 00.
        for (size_t n = 0; n < raw.size(); ++n)
            raw[n] = static_cast<uint8_t>(defaultHeight >> (8 * (n % 4)));
        if (ReadSideFile(heightFile, "height data", raw.size(), 4, raw.data())) {
            for (size_t n = 0; n < vertices; ++n) {
                const uint8_t* b = &raw[n * 4];
                // Each entry is read back little-endian, the same order the fill wrote.
                m_Heights[n] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                               static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
            }
        }
        // Only the highest vertex is reported, by column (n mod width) and row (n / width).
        const auto highest = std::max_element(m_Heights.begin(), m_Heights.end());
        if (highest != m_Heights.end() && *highest > kMaxRawHeight) {
            const size_t n = static_cast<size_t>(highest - m_Heights.begin());
            LogDataError("Map '" + mapFile + "': height data file '" + heightFile + "' gives vertex (" +
                         std::to_string(n % static_cast<size_t>(m_VertexColumns)) + ", " +
                         std::to_string(n / static_cast<size_t>(m_VertexColumns)) + ") the raw height " +
                         std::to_string(*highest) + ", above the highest " + HeightLimitText() +
                         "; the map is refused");
            return false;
        }
    }
    // Water, tiles and grass come after the heights are final.
    LoadWater(terrain);
    CreateTiles();
    LoadGrass(scene);

    if (const TiXmlElement* info = scene->FirstChildElement("MapInfo"))
        SetMapInfo(Attr(info, "name"), Attr(info, "position"), Attr(info, "intro"));
    if (const TiXmlElement* fantasy = scene->FirstChildElement("FantasyCompositor"))
        SetFantasyValues(AttrReal(fantasy, "lum"), AttrReal(fantasy, "contrast"), AttrReal(fantasy, "soft"),
                         AttrReal(fantasy, "black"));
    // Set anew for every map, so that a switch the previous map left on does not carry over.
    SetFantasyEnabled(ReadGameSetting("Bloom") != 0);
    return true;
}

// This also cleans up a half-loaded map, so each step checks for what may be absent. The grids are
// swapped with empty vectors to free their memory, not just clear it. Sizes and m_HasMap are
// zeroed, and unreferenced reloadable resources of the default group are unloaded. The main light
// stays.
void CGATerrainManager::UnloadMap()
{
    UnloadTerrainDrawing();
    if (CGACollideManager* collide = CGACollideManager::getSingletonPtr())
        collide->Clear();
    UnloadSceneObjects();
    // The map's point lights go with it: a later map must not be lit by them, nor
    // save them as its own.
    for (const auto& entry : m_PointLights) {
        Ogre::SceneNode* node = entry.second->getParentSceneNode();
        m_SceneManager->destroyLight(entry.second);
        if (node)
            m_SceneManager->destroySceneNode(node);
    }
    m_PointLights.clear();
    // Both map roots go with all their child nodes, and are reset to null so that a second unload
    // skips them.
    for (Ogre::SceneNode** node : {&m_RootNode, &m_StaticRootNode}) {
        if (*node) {
            (*node)->removeAndDestroyAllChildren();
            m_SceneManager->destroySceneNode(*node);
            *node = nullptr;
        }
    }
    m_PathFinder.reset();
    std::vector<uint32_t>().swap(m_Heights);
    std::vector<uint8_t>().swap(m_Obstacle);
    std::vector<uint8_t>().swap(m_Logic);
    std::vector<uint8_t>().swap(m_PaintData);
    m_VertexColumns = m_VertexRows = 0;
    m_GridWidth = m_GridDepth = 0;
    m_TileColumns = m_TileRows = 0;
    m_HasMap = false;
    Ogre::ResourceGroupManager::getSingleton().unloadUnreferencedResourcesInGroup(
        Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, true);
}

// A missing list is told apart from one that is unreadable, not XML or has no Static root; any of
// these returns false with nothing added. Definitions are stored under each Object's Name.
bool CGATerrainManager::LoadStaticList(const std::string& file)
{
    TiXmlDocument document;
    const DataFileStatus status = ReadXmlResource(document, file, Ogre::RGN_AUTODETECT);
    if (status == DataFileStatus::kNotFound) {
        LogDataError("Static list '" + file + "' not found");
        return false;
    }
    const TiXmlElement* root = document.FirstChildElement("Static");
    if (status != DataFileStatus::kRead || !root) {
        LogDataError("Static list '" + file + "' is not a Static document");
        return false;
    }
    for (const TiXmlElement* o = root->FirstChildElement("Object"); o; o = o->NextSiblingElement("Object")) {
        StaticObjectDef def;
        def.Mesh = Attr(o, "Mesh");
        def.Flash = Attr(o, "Flash");
        // Without a Scale attribute the definition keeps its default scale.
        if (o->Attribute("Scale"))
            def.Scale = AttrVector3(o, "Scale", Ogre::Vector3::UNIT_SCALE);
        // The editor places objects at this scale.
        if (!IsUsable(def.Scale, kMaxObjectScale)) {
            LogDataError("Static list '" + file + "': object '" + Attr(o, "Name") +
                         "' has a Scale that is no usable number; it keeps 1 1 1");
            def.Scale = Ogre::Vector3::UNIT_SCALE;
        }
        m_StaticDefs.emplace(Attr(o, "Name"), def);
    }
    return true;
}

// Copies the definition into out; out is left untouched when the name is unknown.
bool CGATerrainManager::FindStaticDef(const std::string& name, StaticObjectDef& out) const
{
    auto it = m_StaticDefs.find(name);
    if (it == m_StaticDefs.end())
        return false;
    out = it->second;
    return true;
}

// Creates a point light on its own child node of the scene root, named after the light, and
// records it by name so that UnloadMap can destroy both. It returns nullptr when the name or node
// name is already taken.
Ogre::Light* CGATerrainManager::CreatePointLight(const std::string& name, const Ogre::Vector3& position,
                                                 const Ogre::ColourValue& colour, float range, float constant,
                                                 float linear, float quadratic)
{
    // A name the scene already has is another light (the main light, or one of
    // this map named twice): taking it over would move or destroy that light.
    const std::string nodeName = name + "_light_node";
    if (m_SceneManager->hasLight(name) || m_SceneManager->hasSceneNode(nodeName)) {
        LogDataError("Map '" + m_MapFile + "': a light named '" + name + "' exists already; the second is left out");
        return nullptr;
    }
    Ogre::Light* light = m_SceneManager->createLight(name);
    m_SceneManager->getRootSceneNode()->createChildSceneNode(nodeName)->attachObject(light);
    light->setType(Ogre::Light::LT_POINT);
    // The position goes on the node the light was just attached to.
    if (Ogre::SceneNode* node = light->getParentSceneNode())
        node->setPosition(position);
    light->setDiffuseColour(colour);
    light->setAttenuation(range, constant, linear, quadratic);
    m_PointLights[name] = light;
    return light;
}
