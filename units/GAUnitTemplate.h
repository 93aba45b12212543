#pragma once
// One unit type: its look and actions from a "*.unt" file, completed by its row
// of the unit table "unit.xml". The unit manager holds templates by type name for
// the life of the program; units point at their template and share its actions.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <OgreVector.h>

#include "GAUnitAction.h"
#include "GAUnitPart.h"

class CGAAttribute;
class TiXmlElement;

struct CGAUnitTemplate {
    Ogre::Vector3 NamePosition = Ogre::Vector3::ZERO; // name tag anchor above the unit's origin
    // The template's "Unit" element; its document lives as long as the unit manager,
    // because unit creation reads its children.
    const TiXmlElement* UnitElement = nullptr;
    // Parts by part name, several to a name, in file order; a unit equips them by
    // name. Owned here; part requests of live units point at them.
    std::map<std::string, std::vector<std::unique_ptr<CGAUnitPart>>> ChoiceParts;
    std::vector<std::unique_ptr<CGAUnitAction>> Actions;
    std::vector<std::string> SkeletonFiles; // extra skeletons whose animations every unit links in

    // From the unit table.
    std::string Id;   // the type name
    std::string Name; // display name (GBK)
    std::string Text; // description (GBK)
    std::string Icon;
    std::string Need; // type a unit of this type must be placed on; empty for none
    std::string Lock; // type to unlock first; empty for none
    int Type = 0;
    int Hp = 0;
    int Price = 0;
    int FreeGold = 0;    // 0 makes the type unlocked from the start
    int UnlockPrice = 0; // banked gold the unlock costs; also int slot 8
    int Range = 0;
    int AttackTime = 0;
    int AttackValue = 0;
    int Ready = 0;    // placement cooldown, ms
    int Cooldown = 0; // running placement cooldown, ms
    float Radius = 0.0f;
    float Speed = 0.0f;
    bool Unlocked = false;
    int Index = 0; // place among the matched table rows (0..50); the unlock flag's index
    std::vector<std::pair<int, int>> ExtraAttributes; // (int slot 0..17, value), applied at creation
};

// Writes a new unit's int slots from the table values (0 and 1 hit points, 5 range,
// 2 attack interval, 3 a cooldown of 0, 6 attack value, 8 gold, 7 price), then each
// extra pair in file order, so that a pair overrides a fixed slot of its index.
void ApplyTemplateAttributes(const CGAUnitTemplate& unitTemplate, CGAAttribute& unit);
