#pragma once
// The owner of every unit type. One instance, created by start-up on the game's
// scene manager after the terrain and collision managers, living until the
// process ends. It owns the unit templates (and the parsed "*.unt" documents,
// whose "Unit" elements unit creation reads), the critter and npc id tables, and
// loads them: templates once at start-up, the unit table at every player load,
// unit lists when a map loads. All on the game thread.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <OgreSingleton.h>

#include "GAUnitTemplate.h"

namespace Ogre {
class SceneManager;
}
class TiXmlDocument;
class TiXmlElement;

class CGAUnitManager : public Ogre::Singleton<CGAUnitManager> {
public:
    // Registers the instance; a second instance is an error.
    explicit CGAUnitManager(Ogre::SceneManager* sceneManager);
    ~CGAUnitManager();
    CGAUnitManager(const CGAUnitManager&) = delete;
    CGAUnitManager& operator=(const CGAUnitManager&) = delete;

    // Loads every "*.unt" of the group, in file name order, so that two definitions
    // of one type merge the same way on every machine.
    void LoadUnitTemplates(const std::string& group);
    // Loads every "Unit" child of the file's first element; false when the file is
    // missing or malformed (logged).
    bool LoadUnitTemplateFile(const std::string& file, const std::string& group);
    // Builds the template of one "Unit" element. A type already known is merged:
    // its name position and table values stay, its actions are replaced, its
    // skeleton files extended, and the new element becomes its Unit element.
    // Null (logged) when the element lacks its Name. The element's document must
    // outlive the manager.
    CGAUnitTemplate* LoadUnitTemplate(const TiXmlElement* unit);
    // Applies the unit table file (any resource group) to the templates, taking
    // unlock marks from g_PlayerRecord; false when the file is missing or malformed.
    bool LoadUnitInfo(const std::string& file);
    // The same from a parsed unit table.
    void ApplyUnitTable(const TiXmlDocument& doc);
    // Preloads (or unloads) the resources of every type a map's unit list names;
    // "mob_..." lists name critter ids, "npc_..." lists npc ids. Missing files and
    // other prefixes do nothing.
    void LoadUnitList(const std::string& file, bool preload);
    // Reads "critter.xml" (critter id -> type name); a missing file leaves the table empty.
    void LoadCritterTable();
    // Reads "npc.xml" (npc id -> type name); a missing file leaves the table empty.
    void LoadNpcTable();
    // Loads the skeleton files of the type into "General"; unknown types do nothing.
    void PreloadUnitType(const std::string& typeName);
    // Unloads what PreloadUnitType loads.
    void UnloadUnitType(const std::string& typeName);

    // The template of that type name, or null.
    CGAUnitTemplate* GetUnitTemplate(const std::string& typeName);
    const std::map<std::string, CGAUnitTemplate>& GetUnitTemplates() const { return m_Templates; }
    const std::map<std::string, std::string>& GetCritterTable() const { return m_CritterTable; }
    const std::map<std::string, std::string>& GetNpcTable() const { return m_NpcTable; }
    Ogre::SceneManager* GetSceneManager() const { return m_SceneManager; }

    static CGAUnitManager& getSingleton();
    static CGAUnitManager* getSingletonPtr();

private:
    void LoadIdTable(const std::string& file, const char* rowName, std::map<std::string, std::string>& table);

    Ogre::SceneManager* m_SceneManager;
    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::map<std::string, CGAUnitTemplate> m_Templates;
    std::map<std::string, std::string> m_NpcTable;
    std::map<std::string, std::string> m_CritterTable;
};
