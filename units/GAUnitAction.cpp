/*
 * Holds an action's probability and timed events, and plays them on a unit. Update scans the
 * events from the unit's event index and hands each one whose time the action clock has passed to
 * Perform, which plays an animation, an effect, a sound or a chained action, or changes an
 * attribute. The unit owns the clock and the index and passes them in by reference, so the action
 * keeps no per-unit state. Update stops at any event that starts another action, because the clock
 * and index then belong to that action.
 */
#include "GAUnitAction.h"

#include <algorithm>
#include <climits>

#include <OgreStringConverter.h>

#include "GAAttribute.h"
#include "GAUnit.h"
#include "GAUnitHooks.h"
#include "GAUnitModel.h"
#include "GAUnitXml_Local.h"

void CGAUnitAction::SetProbability(float probability) { m_Probability = TruncToInt(probability); }

// Events are kept in the order they are added, and Update scans them in that order.
void CGAUnitAction::AddEvent(CGAActionEventKind kind, float time, const std::vector<std::string>& params)
{
    m_Events.push_back({kind, time, params});
}

void CGAUnitAction::Update(CGAUnit& unit, float& actionTime, int& eventIndex) const
{
    // A negative event index means nothing of this action plays.
    if (eventIndex < 0)
        return;
    for (size_t i = static_cast<size_t>(eventIndex); i < m_Events.size(); ++i) {
        const CGAActionEvent& event = m_Events[i];
        // An event fires only once the clock is strictly past its time: an event at 0.5 waits
        // while the clock reads 0.5.
        if (!(event.Time < actionTime))
            continue;
        // Flag "0" replays the named action on the unit itself, so the new action takes over the
        // index and clock, and this loop must not touch them.
        if (event.Kind == CGAActionEventKind::Action && event.Params.size() >= 2 && event.Params[1] == "0") {
            unit.PlayAction(event.Params[0]);
            return;
        }
        // The clock is set back to the event's time and the index moves past the event before it
        // runs, so the next call resumes after it.
        actionTime = event.Time;
        ++eventIndex;
        // An event may start another action on this very unit (a healer aiming an
        // Action event at itself); the index and time then belong to that action.
        unsigned starts = unit.GetActionStartCount();
        Perform(unit, event);
        if (unit.GetActionStartCount() != starts)
            return;
    }
}

void CGAUnitAction::Perform(CGAUnit& unit, const CGAActionEvent& event) const
{
    const std::vector<std::string>& p = event.Params;
    switch (event.Kind) {
    case CGAActionEventKind::Anim:
        // The parameters are the animation name, a real number, and a flag that is on when it is
        // not 0. A failed play is reported against this action.
        if (p.size() >= 3) {
            CGAUnitModel* model = unit.GetModel();
            if (model &&
                !model->PlayAnimation(p[0], static_cast<float>(Ogre::StringConverter::parseReal(p[1])),
                                      ParseInt10(p[2]) != 0))
                ReportUnitSlip(unit, "its action '" + GetName() + "' names the animation '" + p[0] +
                                         "', which its skeleton does not have");
        }
        break;
    case CGAActionEventKind::Effect: {
        if (p.empty())
            break;
        CGAUnitEffectHook* effects = GetUnitEffectHook();
        CGAUnit* target = unit.GetTarget();
        // When the third parameter is "1", the effect goes on the target and the unit and target
        // swap places in the call. Nothing is made for a target whose removal is due.
        bool onTarget = p.size() >= 3 && p[2] == "1";
        if (onTarget && target && target->IsRemoveDue())
            break;
        if (!effects)
            break;
        const std::string& link = p.size() >= 2 ? p[1] : std::string();
        CGAEffectNode* node = onTarget ? effects->CreateUnitEffect(p[0], unit.GetPosition(), link, target, &unit)
                                       : effects->CreateUnitEffect(p[0], unit.GetPosition(), link, &unit, target);
        // A null node is reported only when the hook has no effect of that name.
        if (!node && !effects->HasEffect(p[0]))
            ReportMissingEffect(unit, "its action '" + GetName() + "'", p[0]);
        // Effects placed on the target neither turn the unit nor end with the action.
        if (!node || onTarget)
            break;
        if (target)
            unit.FaceTo(target->GetPosition().x, target->GetPosition().z, true);
        // Endless effects (a beam, a glow) end with the action that made them.
        if (effects->IsEndless(node))
            unit.AddActionEffect(node);
        break;
    }
    case CGAActionEventKind::Sound:
        if (!p.empty()) {
            if (CGAUnitSoundHook* sounds = GetUnitSoundHook())
                sounds->PlayUnitSound(unit, p[0]);
        }
        break;
    case CGAActionEventKind::Action:
        // Flag "0" was handled by Update; any other flag hands the action to the target.
        if (!p.empty()) {
            if (CGAUnit* target = unit.GetTarget())
                target->PlayAction(p[0]);
        }
        break;
    case CGAActionEventKind::Space:
        if (p.size() < 2)
            break;
        if (p[0] == "self_exp") {
            // The sum is taken in 64 bits and clamped to the int range, so an hp of INT_MAX-5 plus
            // 10 stays INT_MAX.
            long long hp = static_cast<long long>(unit.GetIntAttribute(CGAAttributeSlot::kHp)) + ParseInt10(p[1]);
            unit.SetIntAttribute(CGAAttributeSlot::kHp, static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, hp))));
        } else if (p[0] == "hiding") {
            unit.SetIntAttribute(CGAAttributeSlot::kHiddenTime, ParseInt10(p[1]));
        }
        break;
    }
}
