#pragma once
// The attribute store that every unit is: a unit type, 18 integer slots, 4 string
// slots and named strings. Game rules address the integer slots by index (see
// CGAAttributeSlot); the slot meanings are shared by units, screens and effects.

#include <map>
#include <string>

// The integer slots by meaning. Times are milliseconds; a timer slot is active
// while its value is above 1, and 1 (the initial value) means off.
namespace CGAAttributeSlot {
constexpr int kMaxHp = 0;
constexpr int kHp = 1;
constexpr int kAttackInterval = 2;
constexpr int kAttackCooldown = 3;
constexpr int kFaction = 4; // 0 the attacking side, 1 the player's side
constexpr int kRange = 5;
constexpr int kAttackValue = 6; // added to the victim's hit points: negative harms
constexpr int kPrice = 7;       // silver; also a coin's worth
constexpr int kGold = 8;
constexpr int kStunTime = 9;
constexpr int kSlowTime = 10;
constexpr int kRepel = 12;
constexpr int kVision = 14; // lane half-width in lanes, 1 = its own lane only
constexpr int kLifeTime = 15;
constexpr int kHiddenTime = 16;
constexpr int kPickupAge = 17;
} // namespace CGAAttributeSlot

// Unit types; every value not named here is a fighter.
namespace CGAUnitType {
constexpr int kFighterNoShadow = 0;
constexpr int kIncome = 1;
constexpr int kHealer = 3;
constexpr int kBlocker = 4;
constexpr int kPickup = 6;
constexpr int kMustSurvive = 7;
constexpr int kUntargetable = 8;
} // namespace CGAUnitType

class CGAAttribute {
public:
    static constexpr int kIntSlotCount = 18;
    static constexpr int kStringSlotCount = 4;

    // Type 0, every int slot 1, empty strings.
    CGAAttribute();
    virtual ~CGAAttribute();

    // Assigns a named string, creating it when absent.
    virtual void SetNamedAttribute(const std::string& name, const std::string& value);
    // Assigns string slot `index`; an index outside 0..3 changes nothing.
    virtual void SetStringAttribute(int index, const std::string& value);
    // The named string; an absent name is inserted empty.
    virtual std::string& GetNamedAttribute(const std::string& name);
    // String slot `index`; an index outside 0..3 yields a scratch string that is empty on every call.
    virtual std::string& GetStringAttribute(int index);
    // Assigns int slot `index`; an index outside 0..17 changes nothing.
    virtual void SetIntAttribute(int index, int value);
    // Int slot `index`; an index outside 0..17 reads 0.
    virtual int GetIntAttribute(int index);

    void SetType(int type) { m_Type = type; }
    int GetType() const { return m_Type; }

    // A timer slot runs while above 1; 1 (the initial value) and below mean off.
    bool IsTimerActive(int index) { return GetIntAttribute(index) > 1; }

    static bool IsIntSlot(int index) { return index >= 0 && index < kIntSlotCount; }

private:
    int m_Type;
    std::string m_Strings[kStringSlotCount];
    int m_Ints[kIntSlotCount];
    std::map<std::string, std::string> m_Named;
    std::string m_Scratch;
};
