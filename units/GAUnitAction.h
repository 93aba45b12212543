#pragma once
// One named action of a unit type: timed events in file order. Owned by its
// template and shared by every unit of the type; the playing state (time, event
// index, effects) belongs to each unit.

#include <string>
#include <vector>

class CGAUnit;

enum class CGAActionEventKind { Anim = 0, Effect = 1, Sound = 2, Action = 3, Space = 4 };

struct CGAActionEvent {
    CGAActionEventKind Kind;
    float Time; // seconds from the start of the action
    std::vector<std::string> Params;
};

class CGAUnitAction {
public:
    CGAUnitAction() = default;

    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    // An action of a higher level is not interrupted by one of a lower level.
    int GetLevel() const { return m_Level; }
    void SetLevel(int level) { m_Level = level; }
    // The weight among variants of one name, held as a whole number.
    float GetProbability() const { return static_cast<float>(m_Probability); }
    // Truncates toward zero (49.9 is 49).
    void SetProbability(float probability);
    // Appends an event; events are expected in ascending time.
    void AddEvent(CGAActionEventKind kind, float time, const std::vector<std::string>& params);
    const std::vector<CGAActionEvent>& GetEvents() const { return m_Events; }

    // One frame of this action on `unit`: fires the first event from `eventIndex` on
    // whose time is below `actionTime`, sets the time back to the event's and moves
    // the index past it. An Action event with target flag "0" makes the unit play
    // the named action instead, without moving the index.
    void Update(CGAUnit& unit, float& actionTime, int& eventIndex) const;

private:
    void Perform(CGAUnit& unit, const CGAActionEvent& event) const;

    std::vector<CGAActionEvent> m_Events;
    int m_Level = 0;
    int m_Probability = 1;
    std::string m_Name;
};
