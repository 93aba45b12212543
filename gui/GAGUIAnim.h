#pragma once
// Interface frame animations: sprite sheets cut into equal cells shown one after
// another. The GUI root creates the one CGAGUIAnimManager at start-up and has it
// read "gui_animation.xml"; the animations and their images live until the
// process ends (the manager's destruction, in tests, leaves the images to CEGUI).
// Frames advance only when somebody asks for them, at most one step per request.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <CEGUI/Size.h>
#include <CEGUI/String.h>
#include <OgreSingleton.h>

namespace CEGUI {
class Image;
}

class CGAGUIAnimInfo {
public:
    // The frame to show now, advancing by one when more than LastTime ms passed
    // since the last step; null for an animation without frames.
    const CEGUI::Image* GetCurrentFrame();
    // The same at a given tick count (ms); GetCurrentFrame reads GetTickCount.
    const CEGUI::Image* GetFrameAt(uint32_t tick);

    std::vector<const CEGUI::Image*> Frames;
    CEGUI::Sizef Size{0.0f, 0.0f};
    uint32_t LastTick = 0;
    int FrameIndex = 0;
    int LastTime = 0;
};

class CGAGUIAnimManager : public Ogre::Singleton<CGAGUIAnimManager> {
public:
    CGAGUIAnimManager() = default;
    ~CGAGUIAnimManager() = default;

    // Reads the animation list `file` from any resource group; a missing or
    // malformed file defines nothing (logged). An animation replaces an earlier one
    // of the same ID.
    void LoadAnimations(const std::string& file);
    // The animation of that ID, or null. Stays valid: the map is only filled at load.
    CGAGUIAnimInfo* Find(const CEGUI::String& id);
    size_t GetCount() const { return m_Anims.size(); }

    static CGAGUIAnimManager& getSingleton();
    static CGAGUIAnimManager* getSingletonPtr();

private:
    std::map<CEGUI::String, CGAGUIAnimInfo> m_Anims;
};
