#pragma once
// The 3D backdrop of the start screen: the map "start.map" with its camera, and
// one "show" unit at a time (a character of a class, female or male) that can
// be turned and replaced.
//
// Ownership: start-up creates the one instance after the managers it uses; it
// lives until the process ends. Show units are ordinary units of the unit
// manager, which removes them after their removal delay. The units live above
// the terrain, so start-up hands the scene the unit operations it needs as
// hooks; without a Create hook no show unit is made.
//
// Frame order: nothing per frame; TurnShowUnit is called by its owner once a frame.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <OgreSingleton.h>
#include <OgreVector.h>

class CGAUnit;

// The unit operations of the start scene.
struct StartSceneUnitHooks {
    // A unit of the type under the unit name, of unit type 8, placed at the
    // position with the yaw (degrees) and the id; null when none could be made.
    std::function<CGAUnit*(const std::string& typeName, const std::string& unitName, const Ogre::Vector3& position,
                           float yaw, uint64_t id)>
        Create;
    // Marks the unit for removal after 100 ms and hides it.
    std::function<void(CGAUnit*)> Remove;
    std::function<std::string(const CGAUnit*)> TypeName;
    std::function<uint64_t(const CGAUnit*)> Id;
    // Turns the unit by the degrees.
    std::function<void(CGAUnit*, float degrees)> Turn;
    std::function<void(CGAUnit*, const std::string& action)> PlayAction;
};

class CGAStartScene : public Ogre::Singleton<CGAStartScene> {
public:
    // One character a player may choose: two keys, its unit type, its part choices.
    struct ShowEntry {
        int Key1 = 0;
        int Key2 = 0;
        std::string TypeName;
        std::vector<int> Parts; // kept for the caller; not shown
    };

    // Registers the instance: no entries, no show unit, counter 0.
    CGAStartScene();
    ~CGAStartScene();

    void SetUnitHooks(StartSceneUnitHooks hooks) { m_Hooks = std::move(hooks); }

    // Clears the scene, loads "start.map" with tile size 16 and makes the main
    // camera orthographic over it. False when the map could not be loaded.
    bool LoadStartScene();
    // Locks the camera on the show place and shows the first entry.
    void EnterShowView();
    // Appends an entry of the class's type; shows it when nothing is shown.
    void AddShowCharacter(int key1, int key2, bool female, int classNumber, const std::vector<int>& parts);
    // Replaces the show unit by the entry with both keys (none: nothing is shown).
    void ShowCharacter(int key1, int key2);
    // Shows the class model ("_f_show" / "_m_show"); the same model stays.
    void ShowClassModel(bool female, int classNumber);
    // Removes the show unit when its id is the two keys.
    void RemoveShowCharacter(int key1, int key2);
    // Turns the show unit by degreesPerSecond x the frame seconds.
    void TurnShowUnit(int degreesPerSecond);
    // The show unit leaves in 100 ms, hidden at once, and is forgotten.
    void RemoveShowUnit();
    // RemoveShowUnit and no entries.
    void ClearShow();
    // No entries, no show unit, no map.
    void Clear();

    CGAUnit* GetShowUnit() const { return m_ShowUnit; }
    const std::vector<ShowEntry>& GetEntries() const { return m_Entries; }
    int GetShowCounter() const { return m_ShowCounter; }

    // "Savage" for classes 1, 2, 4 and 5, "Master" for 3, else empty.
    static std::string ClassName(int classNumber);
    // The unit id of a show character: key 1 in the low, key 2 in the high half.
    static uint64_t MakeShowId(int key1, int key2);

    static CGAStartScene& getSingleton();
    static CGAStartScene* getSingletonPtr();

private:
    void PlaceShowCamera();

    CGAUnit* m_ShowUnit = nullptr;
    std::vector<ShowEntry> m_Entries;
    int m_ShowCounter = 0;
    StartSceneUnitHooks m_Hooks;
};
