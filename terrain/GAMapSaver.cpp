// Map saving of CGATerrainManager: the kept Scene document brought up to date
// and written with its side files under the save path.

#include "GATerrainManager.h"

#include <cstdio>
#include <array>
#include <fstream>
#include <utility>

#include <OgreCamera.h>
#include <OgreDataStream.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>
#include <tinyxml.h>

#include "GACameraController.h"
#include "GACoverageMap.h"
#include "GADataFile.h"
#include "GAGrassPager.h"
#include "GAMapXml_Local.h"
#include "GATerrainBlend.h"
#include "GATerrainWater.h"

namespace {

using FileList = std::vector<std::pair<std::string, std::string>>; // path, contents

// Returns the first child element of that name, appending an empty one when there is none, so the
// saver always has an element to fill and keeps the order of those already in the file.
TiXmlElement* Child(TiXmlElement* parent, const char* name)
{
    TiXmlElement* e = parent->FirstChildElement(name);
    if (!e)
        e = parent->InsertEndChild(TiXmlElement(name))->ToElement();
    return e;
}

// Removes every child node, not only elements, so each list section is rebuilt wholly from the
// manager's state instead of growing on every save.
void ClearChildren(TiXmlElement* element)
{
    while (element->FirstChild())
        element->RemoveChild(element->FirstChild());
}

// Goes through Ogre::StringConverter, so vectors, quaternions and colours are written as
// space-separated numbers in the form that the map reader's StringConverter parse calls take back.
template <typename T> void SetAttr(TiXmlElement* e, const char* name, const T& value)
{
    e->SetAttribute(name, Ogre::StringConverter::toString(value).c_str());
}

// As a non-template exact match this overload wins for std::string, so text is stored as it is and
// not passed through StringConverter.
void SetAttr(TiXmlElement* e, const char* name, const std::string& value) { e->SetAttribute(name, value.c_str()); }

// A static object or scene effect in the form the map loader reads back.
void AddPlaced(TiXmlElement* list, const char* tag, const std::string& name, const Ogre::Vector3& position,
               const Ogre::Vector3& scale, const Ogre::Quaternion& orientation)
{
    // Always appends, so callers clear the list first; entries are written in the order the calls
    // are made.
    TiXmlElement* e = list->InsertEndChild(TiXmlElement(tag))->ToElement();
    SetAttr(e, "Name", name);
    SetAttr(e, "Position", position);
    SetAttr(e, "Scale", scale);
    SetAttr(e, "Quaternion", orientation);
}

// A raw copy of size bytes, embedded zero bytes included.
std::string Bytes(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

// An uncompressed 32-bit TGA, top row first, of a 4-channel coverage map.
std::string EncodeTga(const CGACoverageMap& map)
{
    const unsigned w = map.GetWidth(), h = map.GetHeight();
    // An 18-byte TGA header, zero-filled so the ID length, colour-map fields and origin offsets
    // stay 0; only the type, size and pixel fields are set below.
    std::string out(18, '\0');
    out[2] = 2; // true colour, uncompressed
    // Width and height are stored as little-endian 16-bit values: a width of 1024 gives bytes 0x00
    // then 0x04.
    out[12] = static_cast<char>(w & 0xFF);
    out[13] = static_cast<char>(w >> 8);
    out[14] = static_cast<char>(h & 0xFF);
    out[15] = static_cast<char>(h >> 8);
    out[16] = 32;
    out[17] = 0x28; // 8 alpha bits, origin top left
    out.reserve(out.size() + size_t(w) * h * 4);
    // Ogre::Image does the byte order, so the file holds the same colours on any map format.
    Ogre::Image image;
    // SaveToImage takes a non-const map, hence the cast.
    const_cast<CGACoverageMap&>(map).SaveToImage(image);
    for (unsigned y = 0; y < h; ++y) {
        for (unsigned x = 0; x < w; ++x) {
            const Ogre::ColourValue c = image.getColourAt(x, y, 0);
            // TGA keeps each pixel as blue, green, red, alpha; each channel is rounded to the
            // nearest byte, so 0.5 becomes 128 (0.5 * 255 + 0.5 = 128.0).
            for (float v : {c.b, c.g, c.r, c.a})
                out.push_back(static_cast<char>(static_cast<uint8_t>(v * 255.0f + 0.5f)));
        }
    }
    return out;
}

std::string EncodePng(CGACoverageMap& map)
{
    Ogre::Image image;
    map.SaveToImage(image);
    // Needs an image codec registered for "png"; a failure throws Ogre::Exception, which SaveMap
    // catches.
    Ogre::DataStreamPtr stream = image.encode("png");
    return stream->getAsString();
}

// Writes every file beside its old one, then replaces the old ones; any failure
// removes what was written and leaves the old files alone.
bool WriteAll(const FileList& files, std::string& why)
{
    std::vector<std::string> written;
    bool ok = true;
    for (const auto& file : files) {
        // Each file first goes to a ".saving" file beside its target, so the old file stays whole
        // until the rename.
        const std::string temp = file.first + ".saving";
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(file.second.data(), static_cast<std::streamsize>(file.second.size()));
        out.close();
        // Tested after close, so a failure while flushing counts as well as a failed open or
        // write.
        if (!out) {
            why = "cannot write '" + temp + "'";
            // The failing file never reached the written list, so it is removed here.
            std::remove(temp.c_str());
            ok = false;
            break;
        }
        written.push_back(temp);
    }
    if (ok) {
        // written[n] belongs to files[n], because the loop above filled written in the same order
        // and stopped at the first failure.
        for (size_t n = 0; n < files.size(); ++n) {
            if (std::rename(written[n].c_str(), files[n].first.c_str()) != 0) {
                why = "cannot replace '" + files[n].first + "'";
                // The files renamed so far are complete; the rest keep their old contents.
                for (size_t k = n; k < written.size(); ++k)
                    std::remove(written[k].c_str());
                return false;
            }
        }
        return true;
    }
    // Only reached after a write failure: every finished temporary is dropped and no target has
    // been touched.
    for (const std::string& temp : written)
        std::remove(temp.c_str());
    return false;
}

} // namespace

// Returns false without logging when no map is loaded or the document has no Scene; any failure
// after that is logged.
bool CGATerrainManager::SaveMap(int)
{
    if (!m_Document || !m_HasMap)
        return false;
    // Changes go into a copy: a failed save leaves the kept document as it was.
    std::unique_ptr<TiXmlDocument> document(new TiXmlDocument(*m_Document));
    // Searched depth first, so a Scene element nested below the root is found as well.
    TiXmlElement* scene = FindFirstElement(document.get(), "Scene");
    if (!scene)
        return false;
    FileList files;

    TiXmlElement* objects = Child(scene, "StaticObjects");
    ClearChildren(objects);
    for (const auto& entry : m_StaticObjects) {
        const Ogre::SceneNode* node = entry.second.Node;
        // Position and orientation are the node's world values, while scale is its own local
        // scale.
        AddPlaced(objects, "Object", entry.second.Name, node->_getDerivedPosition(), node->getScale(),
                  node->_getDerivedOrientation());
    }
    // Objects still waiting for the camera are the map's as much as the created ones.
    for (const TilePendingList& list : m_Pending)
        for (const PendingStaticObject& object : list)
            AddPlaced(objects, "Object", object.Name, object.Position, object.Scale, object.Orientation);
    // The build objects are read by nothing and saved empty.
    ClearChildren(Child(scene, "BuildObjects"));
    TiXmlElement* effects = Child(scene, "SceneEffect");
    ClearChildren(effects);
    // Effect names with no record are skipped without a message.
    for (const std::string& node : m_SceneEffects)
        if (const SceneEffectRecord* record = FindSceneEffect(node))
            AddPlaced(effects, "Effect", record->Name, record->Position, record->Scale, record->Orientation);
    TiXmlElement* lights = Child(scene, "Lights");
    ClearChildren(lights);
    for (const auto& entry : m_PointLights) {
        const Ogre::Light* light = entry.second;
        TiXmlElement* l = lights->InsertEndChild(TiXmlElement("Light"))->ToElement();
        SetAttr(l, "Name", entry.first);
        // The light's position is its parent node's local position, or the origin when the light
        // hangs on no node.
        SetAttr(l, "Position", light->getParentSceneNode() ? light->getParentSceneNode()->getPosition()
                                                           : Ogre::Vector3::ZERO);
        SetAttr(l, "Colour", light->getDiffuseColour());
        SetAttr(l, "Range", light->getAttenuationRange());
        SetAttr(l, "Constant", light->getAttenuationConstant());
        SetAttr(l, "Linear", light->getAttenuationLinear());
        SetAttr(l, "Quadratic", light->getAttenuationQuadric());
    }
    SetAttr(Child(scene, "Ambient"), "Color", m_SceneManager->getAmbientLight());
    // Without a main light, the DirectionLight element keeps whatever the loaded document held.
    if (m_MainLight) {
        TiXmlElement* direction = Child(scene, "DirectionLight");
        SetAttr(direction, "Color", m_MainLight->getDiffuseColour());
        SetAttr(direction, "Direction", m_MainLight->getDerivedDirection());
    }
    TiXmlElement* fog = Child(scene, "Fog");
    // The fog mode is stored as the number of Ogre's FogMode value.
    SetAttr(fog, "Mode", static_cast<int>(m_SceneManager->getFogMode()));
    SetAttr(fog, "Color", m_SceneManager->getFogColour());
    SetAttr(fog, "Start", m_SceneManager->getFogStart());
    SetAttr(fog, "End", m_SceneManager->getFogEnd());
    SetAttr(fog, "Density", m_SceneManager->getFogDensity());

    // The document holds names without a path, while the files go under m_SavePath; for a map
    // called Town this gives "Town_obstacle.dat".
    const std::string obstacleName = m_MapName + "_obstacle" + ".dat";
    const std::string logicName = m_MapName + "_logic" + ".dat";
    SetAttr(scene, "ObstacleData", obstacleName);
    // The obstacle and logic files are always written, as zero-byte files when their grids are
    // empty.
    files.emplace_back(m_SavePath + obstacleName, Bytes(m_Obstacle.data(), m_Obstacle.size()));
    SetAttr(scene, "LogicData", logicName);
    files.emplace_back(m_SavePath + logicName, Bytes(m_Logic.data(), m_Logic.size()));

    // Without blend data or heights, the Terrain, TileTextures, Grass, camera, MapInfo and
    // FantasyCompositor parts keep their loaded contents.
    if (m_Blend && !m_Heights.empty()) {
        TiXmlElement* terrain = Child(scene, "Terrain");
        const std::string paintName = m_MapName + "_paint" + ".dat";
        const std::string heightName = m_MapName + "_height" + ".dat";
        const std::string lightName = m_MapName + "_Light" + ".png";
        const std::string colourName = m_MapName + "_Colour" + ".png";
        const std::string blendName = m_MapName + "_Blend" + ".tga";
        SetAttr(terrain, "PaintData", paintName);
        files.emplace_back(m_SavePath + paintName, Bytes(m_Blend->GetPaintData().data(), m_Blend->GetPaintDataSize()));
        SetAttr(terrain, "HeightData", heightName);
        std::string heights;
        // Each height is written as four little-endian bytes on any host: 0x01020304 gives 04 03
        // 02 01.
        heights.reserve(m_Heights.size() * 4);
        for (uint32_t v : m_Heights)
            for (int k = 0; k < 4; ++k)
                heights.push_back(static_cast<char>(v >> (8 * k)));
        files.emplace_back(m_SavePath + heightName, std::move(heights));
        if (m_Water)
            SetAttr(terrain, "WaterHeight", m_Water->GetWaterLevel());
        // Leaving here happens before WriteAll runs, so neither the files on disk nor the kept
        // document change.
        try {
            SetAttr(terrain, "LightMap", lightName);
            files.emplace_back(m_SavePath + lightName, EncodePng(*m_LightMap));
            SetAttr(terrain, "ColourMap", colourName);
            files.emplace_back(m_SavePath + colourName, EncodePng(*m_ColourMap));
        } catch (const Ogre::Exception& e) {
            LogDataError("Map '" + m_MapName + "' not saved: its images cannot be encoded: " + e.getDescription());
            return false;
        }
        SetAttr(terrain, "BlendMap", blendName);
        // Built by hand without a codec, so it needs no exception handling.
        files.emplace_back(m_SavePath + blendName, EncodeTga(*m_Blend->GetBlendMap()));

        TiXmlElement* tileTextures = Child(scene, "TileTextures");
        ClearChildren(tileTextures);
        for (size_t n = 0; n < m_Tiles.size(); ++n) {
            // The four layer slots start at zero before GetTileLayers fills them.
            std::array<int, 4> layers{};
            m_Blend->GetTileLayers(static_cast<int>(n), layers);
            TiXmlElement* t = tileTextures->InsertEndChild(TiXmlElement("Tile"))->ToElement();
            // Tile IDs are the tile indices 0 to size - 1, one Tile element per tile.
            t->SetAttribute("ID", static_cast<int>(n));
            t->SetAttribute("Layer_0", layers[0]);
            t->SetAttribute("Layer_1", layers[1]);
            t->SetAttribute("Layer_2", layers[2]);
            t->SetAttribute("Layer_3", layers[3]);
        }
        // Unlike the other sections, Grass is never created: its records are rebuilt only when the
        // loaded document already has the element.
        TiXmlElement* grass = scene->FirstChildElement("Grass");
        if (grass && m_Grass) {
            TiXmlElement* records = Child(grass, "Records");
            ClearChildren(records);
            for (const CGAGrassPager::PatchInfo& patch : m_Grass->GetPatches()) {
                TiXmlElement* r = records->InsertEndChild(TiXmlElement("Record"))->ToElement();
                SetAttr(r, "id", GetGrassId(patch.Kind));
                SetAttr(r, "position", patch.Position);
                SetAttr(r, "yaw", patch.Yaw);
                SetAttr(r, "scale", patch.Scale);
            }
        }
        // The camera attributes are written only while a camera controller singleton exists;
        // otherwise the loaded values stay.
        if (CGACameraController* camera = CGACameraController::getSingletonPtr()) {
            SetAttr(scene, "cam_position", camera->GetCamera()->getDerivedPosition());
            SetAttr(scene, "cam_direction", camera->GetCamera()->getDerivedDirection());
        }
        TiXmlElement* info = Child(scene, "MapInfo");
        SetAttr(info, "name", m_MapInfoName);
        SetAttr(info, "position", m_MapInfoPosition);
        SetAttr(info, "intro", m_MapInfoIntro);
        TiXmlElement* fantasy = Child(scene, "FantasyCompositor");
        SetAttr(fantasy, "lum", m_FantasyLum);
        SetAttr(fantasy, "contrast", m_FantasyContrast);
        SetAttr(fantasy, "soft", m_FantasySoft);
        SetAttr(fantasy, "black", m_FantasyBlack);
    }

    // Printed after every edit. The .map file is added last, so it is renamed only after all its
    // side files have been replaced.
    TiXmlPrinter printer;
    document->Accept(&printer);
    files.emplace_back(m_SavePath + m_MapName + ".map", printer.Str());
    std::string why;
    if (!WriteAll(files, why)) {
        LogDataError("Map '" + m_MapName + "' not saved: " + why);
        return false;
    }
    // Only after every file has been replaced does the edited copy become the kept document.
    m_Document = std::move(document);
    return true;
}
