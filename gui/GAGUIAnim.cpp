/*
 * Reads an XML list of interface animations, cuts each named sprite sheet into a grid of equal
 * cells registered as CEGUI images, and keeps the frame lists by ID. LoadAnimations validates each
 * Anim element on its own, so a bad one is logged and skipped while the rest still load. Find
 * hands out pointers into the map, and GetFrameAt steps an animation's frame index on the caller's
 * request.
 */
#include "GAGUIAnim.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>
#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "Clock.h"
#include "GADataFile.h"

// getSingleton dereferences this pointer unchecked, so it needs a live manager; getSingletonPtr
// returns null before one exists.
template <> CGAGUIAnimManager* Ogre::Singleton<CGAGUIAnimManager>::msSingleton = nullptr;
CGAGUIAnimManager& CGAGUIAnimManager::getSingleton() { return *msSingleton; }
CGAGUIAnimManager* CGAGUIAnimManager::getSingletonPtr() { return msSingleton; }

namespace {

// A sheet that would cut more cells than this is a typing error, not an animation.
constexpr int kMaxFrames = 4096;
// No interface sheet is larger; beyond it a float step of one cell may vanish.
constexpr float kMaxCoordinate = 65536.0f;

// A texture already defined under the sheet's file name is shared, so several animations cut from
// one sheet use one texture.
CEGUI::Texture& SheetTexture(const std::string& file)
{
    CEGUI::Renderer& renderer = *CEGUI::System::getSingleton().getRenderer();
    const CEGUI::String name(file.c_str());
    if (renderer.isTextureDefined(name))
        return renderer.getTexture(name);
    return renderer.createTexture(name, name, "");
}

// An image of an earlier load of the same animation is reused, so pointers that
// callers already hold stay valid.
CEGUI::BasicImage& CellImage(const CEGUI::String& name)
{
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    if (images.isDefined(name))
        return static_cast<CEGUI::BasicImage&>(images.get(name));
    return static_cast<CEGUI::BasicImage&>(images.create("BasicImage", name));
}

} // namespace

const CEGUI::Image* CGAGUIAnimInfo::GetCurrentFrame() { return GetFrameAt(GetTickCount()); }

const CEGUI::Image* CGAGUIAnimInfo::GetFrameAt(uint32_t tick)
{
    // Also keeps the modulo below from dividing by zero.
    if (Frames.empty())
        return nullptr;
    // Unsigned difference: the tick counter's wrap does not stall the animation.
    if (static_cast<int64_t>(tick - LastTick) > static_cast<int64_t>(LastTime)) {
        LastTick = tick;
        FrameIndex = (FrameIndex + 1) % static_cast<int>(Frames.size());
    }
    return Frames[static_cast<size_t>(FrameIndex)];
}

void CGAGUIAnimManager::LoadAnimations(const std::string& file)
{
    TiXmlDocument doc;
    std::string why;
    // Each failure status logs and returns before any animation is defined.
    switch (ReadXmlResource(doc, file, Ogre::RGN_AUTODETECT, &why)) {
    case DataFileStatus::kRead:
        break;
    case DataFileStatus::kNotFound:
        LogDataError("interface animations: no file " + file);
        return;
    case DataFileStatus::kUnreadable:
        LogDataError("interface animations: cannot open " + file + ": " + why);
        return;
    case DataFileStatus::kNotXml:
        LogDataError("interface animations: " + file + " line " + std::to_string(doc.ErrorRow()) + ": " +
                     doc.ErrorDesc());
        return;
    }
    const TiXmlElement* root = doc.RootElement();
    if (!root || root->ValueStr() != "GUIAnims") {
        LogDataError("interface animations: " + file + " has no GUIAnims element");
        return;
    }
    for (const TiXmlElement* anim = root->FirstChildElement("Anim"); anim; anim = anim->NextSiblingElement("Anim")) {
        const char* id = anim->Attribute("ID");
        const char* image = anim->Attribute("Image");
        const char* size = anim->Attribute("Size");
        const char* start = anim->Attribute("Start");
        const char* end = anim->Attribute("End");
        const char* lastTime = anim->Attribute("LastTime");
        // A missing attribute skips only this Anim; later siblings still load.
        if (!id || !image || !size || !start || !end || !lastTime) {
            LogDataError("interface animations: " + file + " line " + std::to_string(anim->Row()) +
                         ": an Anim needs ID, Image, Size, Start, End and LastTime");
            continue;
        }
        const CEGUI::Sizef cell = CEGUI::PropertyHelper<CEGUI::Sizef>::fromString(size);
        const CEGUI::Vector2f first = CEGUI::PropertyHelper<CEGUI::Vector2f>::fromString(start);
        const CEGUI::Vector2f last = CEGUI::PropertyHelper<CEGUI::Vector2f>::fromString(end);
        // A cell without width or height would step in place for ever, and so would
        // a step that a huge or infinite coordinate swallows.
        if (!(cell.d_width >= 1.0f) || !(cell.d_height >= 1.0f)) {
            LogDataError("interface animations: " + file + ": " + id + " has an empty cell size");
            continue;
        }
        const float limits[] = {cell.d_width, cell.d_height, first.d_x, first.d_y, last.d_x, last.d_y};
        // Also rejects NaN and infinite values, which a plain range test would pass.
        if (std::any_of(std::begin(limits), std::end(limits), [](float v) { return !(std::fabs(v) <= kMaxCoordinate); })) {
            LogDataError("interface animations: " + file + ": " + id + " has a size or position beyond " +
                         std::to_string(static_cast<int>(kMaxCoordinate)) + " pixels");
            continue;
        }
        // Start x 0, end x 96, width 32 gives floor(3) + 1 = 4 columns; an end before the start
        // gives 0, so the loops below cut nothing and the animation is stored without frames.
        const double columns = last.d_x >= first.d_x ? std::floor((last.d_x - first.d_x) / cell.d_width) + 1 : 0;
        const double rows = last.d_y >= first.d_y ? std::floor((last.d_y - first.d_y) / cell.d_height) + 1 : 0;
        // The product is taken in double so a huge grid cannot overflow before the check.
        if (columns * rows > kMaxFrames) {
            LogDataError("interface animations: " + file + ": " + id + " cuts more than " +
                         std::to_string(kMaxFrames) + " frames");
            continue;
        }

        // Filled locally and stored only after every cell succeeded, so a failing sheet leaves an
        // earlier animation of the same ID untouched.
        CGAGUIAnimInfo info;
        try {
            CEGUI::Texture& texture = SheetTexture(image);
            int number = 0;
            for (float y = first.d_y; y <= last.d_y; y += cell.d_height)
                for (float x = first.d_x; x <= last.d_x; x += cell.d_width) {
                    // Frames are numbered row by row from the top left: a 2×2 grid names the top
                    // row 0 and 1 and the bottom row 2 and 3.
                    const CEGUI::String name = CEGUI::String(image) + "/Anim_" + id + "_" +
                                               CEGUI::PropertyHelper<int>::toString(number++);
                    CEGUI::BasicImage& frame = CellImage(name);
                    frame.setTexture(&texture);
                    // The rectangle is given by its top-left corner and the cell size.
                    frame.setArea(CEGUI::Rectf(CEGUI::Vector2f(x, y), cell));
                    frame.setOffset(CEGUI::Vector2f(0.0f, 0.0f));
                    frame.setAutoScaled(CEGUI::ASM_Disabled);
                    info.Frames.push_back(&frame);
                }
        } catch (const std::exception& e) {
            LogDataError("interface animations: " + file + ": " + id + ": " + e.what());
            continue;
        }
        info.Size = cell;
        info.LastTime = ParseInt10(lastTime);
        // Assigning into an existing key overwrites its node in place, so pointers already
        // returned by Find now see the new animation.
        m_Anims[CEGUI::String(id)] = info;
    }
}

CGAGUIAnimInfo* CGAGUIAnimManager::Find(const CEGUI::String& id)
{
    // std::map nodes never move, so the returned pointer stays valid while the manager lives.
    auto it = m_Anims.find(id);
    return it == m_Anims.end() ? nullptr : &it->second;
}
