// The unit's frame step and its behaviour by type.
#include "GAUnit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <OgreMath.h>

#include "GADataFile.h"
#include "GAGlobals.h"
#include "GAPathFinder.h"
#include "GATerrainManager.h"
#include "GAUnitHooks.h"
#include "GAUnitManager.h"
#include "GAUnitModel.h"

using namespace CGAAttributeSlot;

namespace {

// Units collected by one search. The unit updates run one after another on the
// game thread, so one list serves them all and keeps its capacity between frames.
std::vector<CGAUnit*> s_Candidates;

// How far from the unit's row a target or patient may stand, in world units:
// vision 1 is the unit's own row, each further step one row (2 units) each way.
float LaneBand(int vision) { return std::fabs(2.0f * static_cast<float>(vision) - 2.0f + 0.1f); }

// Collects the units of the cells around the unit's remembered cell: `halfWidthX`
// cells each way in x, vision - 1 in z (none below vision 1).
void CollectAround(const CGAUnit& unit, int halfWidthX, int vision)
{
    const int halfWidthZ = std::max(vision, 0) - 1;
    // Room for crowded lanes from the start, so that the list seldom grows in play.
    if (s_Candidates.capacity() < 256)
        s_Candidates.reserve(256);
    s_Candidates.clear();
    CGAUnitManager* manager = CGAUnitManager::getSingletonPtr();
    if (!manager)
        return;
    std::pair<int, int> cell = unit.GetCell();
    manager->CollectUnitsInRect(s_Candidates, cell.first, cell.second, halfWidthX, halfWidthZ);
}

// Counts the attack cooldown down by the frame (the speed factor aside); once it
// has run out it starts again from the attack interval and the answer is true.
bool AttackCooldownOver(CGAAttribute& unit)
{
    int cooldown = TruncToInt(static_cast<double>(unit.GetIntAttribute(kAttackCooldown)) - g_FrameMilliseconds);
    unit.SetIntAttribute(kAttackCooldown, cooldown);
    if (cooldown > 0)
        return false;
    unit.SetIntAttribute(kAttackCooldown, unit.GetIntAttribute(kAttackInterval));
    return true;
}

} // namespace

uint64_t CGAUnit::s_TargetSearches = 0;
uint64_t CGAUnit::s_PathSearches = 0;

int CGAUnit::LogicValueHere() const
{
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return 0;
    return terrain->GetLogicValue(static_cast<int>(m_Position.x), static_cast<int>(m_Position.z));
}

bool CGAUnit::Update()
{
    const int frameMs = static_cast<int>(g_FrameMilliseconds);
    CountDownRemoval(frameMs);
    UpdateMove();
    if (!ServePartRequests())
        return true;

    // Fading: in over about 1 s, out over about 5 s; a unit faded out is hidden
    // and does nothing more until the manager deletes it.
    if (m_Alpha < 0.1f && m_TargetAlpha < 0.1f) {
        m_Alpha = 0.0f;
        m_TargetAlpha = 0.0f;
        SetVisible(false);
        EndActionEffects();
        return true;
    }
    if (std::fabs(m_Alpha - m_TargetAlpha) < g_FrameSeconds)
        m_Alpha = m_TargetAlpha;
    else if (m_TargetAlpha < m_Alpha)
        m_Alpha -= g_FrameSeconds * 0.2f;
    else
        m_Alpha += g_FrameSeconds;

    Ogre::Vector4 colour;
    if (GetIntAttribute(kStunTime) > 1) {
        colour = Ogre::Vector4(0, 1, 0, m_Alpha);
    } else if (GetIntAttribute(kSlowTime) > 1) {
        colour = Ogre::Vector4(0, 0, 1, m_Alpha);
    } else {
        colour = m_Tint;
        colour.w = m_Alpha;
        if (GetIntAttribute(kHiddenTime) > 1) {
            SetIntAttribute(kHiddenTime, GetIntAttribute(kHiddenTime) - frameMs);
            colour.w = 0.5f;
        }
    }
    if (m_Model) {
        m_Model->SetCustomParameter(0, colour);
        m_Model->Update();
    }
    UpdateAction();

    // Between two rows (a unit pushed across lanes) nothing counts down or acts.
    if (m_MoveTarget.z != m_Position.z)
        return true;
    const int type = GetType();
    if (type == CGAUnitType::kUntargetable)
        return true;

    if (GetIntAttribute(kLifeTime) > 1) {
        SetIntAttribute(kLifeTime, GetIntAttribute(kLifeTime) - frameMs);
        if (GetIntAttribute(kLifeTime) <= 1)
            SetIntAttribute(kHp, 0);
    }
    if (type == CGAUnitType::kPickup) {
        SetIntAttribute(kPickupAge, TruncToInt(static_cast<double>(GetIntAttribute(kPickupAge)) + frameMs));
        if (GetIntAttribute(kPickupAge) > 5000 && !m_Removing)
            SetRemoving(true, 100);
        return true;
    }
    if (GetIntAttribute(kHp) <= 0) {
        StopMoving();
        if (!m_Died)
            Die();
        return true;
    }

    if (GetIntAttribute(kSlowTime) > 1) {
        SetIntAttribute(kSlowTime, GetIntAttribute(kSlowTime) - frameMs);
        m_SpeedFactor = 0.5f;
    } else {
        m_SpeedFactor = 1.0f;
    }
    if (m_Model)
        m_Model->SetAnimSpeed(m_SpeedFactor);

    if (GetIntAttribute(kStunTime) > 1) {
        if (IsMoving())
            StopMoving();
        SetIntAttribute(kStunTime, GetIntAttribute(kStunTime) - frameMs);
        return true;
    }
    switch (type) {
    case CGAUnitType::kBlocker:
        return true;
    case CGAUnitType::kIncome:
        return UpdateIncome();
    case CGAUnitType::kHealer:
        return UpdateHealer();
    default:
        UpdateFighter();
        return true;
    }
}

void CGAUnit::Die()
{
    // Once in a unit's life, whether or not its type has a "die" action to play:
    // the countdown, the coin and the lost level must not repeat every frame.
    m_Died = true;
    if (GetType() == CGAUnitType::kMustSurvive)
        g_GameOver = 1;
    SetRemoving(true, 2000);
    PlayAction("die");
    if (GetIntAttribute(kFaction) != 1) {
        // The effect's messages drop the coin.
        if (CGAUnitEffectHook* effects = GetUnitEffectHook())
            effects->CreateUnitEffect("money2", m_Position, std::string(), this, nullptr);
    }
}

bool CGAUnit::UpdateIncome()
{
    if (!AttackCooldownOver(*this))
        return true;
    float value = static_cast<float>(GetIntAttribute(kAttackValue));
    int income = TruncToInt(Ogre::Math::RangeRandom(0.7f * value, value));
    // The table's values may be as large as an int holds: the silver stops at its limits.
    g_Silver = TruncToInt(static_cast<double>(g_Silver) + income);
    if (UnitLabelHandler label = GetUnitLabelHandler())
        label("{colour,FFFFFFFF}+$" + std::to_string(income), m_Position, 3.0f, "simhei-10");
    return true;
}

bool CGAUnit::UpdateHealer()
{
    if (!AttackCooldownOver(*this))
        return true;
    if (LogicValueHere() == 0)
        return true;
    m_Target = nullptr;
    const int vision = GetIntAttribute(kVision);
    const int range = GetIntAttribute(kRange);
    const int faction = GetIntAttribute(kFaction);
    const float band = LaneBand(vision);
    CollectAround(*this, range, vision);
    float best = 10000.0f;
    for (CGAUnit* candidate : s_Candidates) {
        if (candidate->GetIntAttribute(kFaction) != faction || candidate->GetType() == CGAUnitType::kUntargetable)
            continue;
        int hp = candidate->GetIntAttribute(kHp);
        if (hp <= 0 || hp >= candidate->GetIntAttribute(kMaxHp))
            continue;
        if (std::fabs(candidate->m_Position.z - m_Position.z) > band)
            continue;
        float distance = m_Position.distance(candidate->m_Position);
        if (best >= distance && distance < static_cast<float>(range)) {
            m_Target = candidate;
            best = distance;
        }
    }
    if (m_Target) {
        FaceTo(m_Target->m_Position.x, m_Target->m_Position.z, true);
        PlayAction("attack");
    }
    return true;
}

CGAUnit* CGAUnit::FindTarget(int halfWidth, int /*unused*/)
{
    ++s_TargetSearches;
    m_Target = nullptr;
    if (LogicValueHere() == 0)
        return nullptr;
    const int vision = GetIntAttribute(kVision);
    const float range = static_cast<float>(GetIntAttribute(kRange));
    const int faction = GetIntAttribute(kFaction);
    const float band = LaneBand(vision);
    CollectAround(*this, halfWidth, vision);
    float best = 10000.0f;
    for (CGAUnit* candidate : s_Candidates) {
        if (candidate->GetIntAttribute(kFaction) == faction || candidate->GetType() == CGAUnitType::kUntargetable ||
            candidate->GetIntAttribute(kHp) <= 0 || std::fabs(candidate->m_Position.z - m_Position.z) > band ||
            candidate->GetIntAttribute(kHiddenTime) >= 2)
            continue;
        float dx = std::fabs(candidate->m_Position.x - m_Position.x);
        if (best >= dx && dx < range) {
            m_Target = candidate;
            best = dx;
            // A point-sized target (a decoy) takes every attack that finds it.
            if (candidate->m_Radius <= 0.1f)
                break;
        }
    }
    return m_Target;
}

void CGAUnit::UpdateFighter()
{
    if (m_Target && (m_Target->GetIntAttribute(kHp) <= 0 || m_Target->m_Removing ||
                     m_Target->GetIntAttribute(kHiddenTime) > 1)) {
        PlayAction("ready");
        m_Target = nullptr;
    }
    float cooldown = static_cast<float>(GetIntAttribute(kAttackCooldown)) -
                     static_cast<float>(g_FrameMilliseconds) * m_SpeedFactor;
    SetIntAttribute(kAttackCooldown, TruncToInt(cooldown));
    if (GetIntAttribute(kAttackCooldown) > 1) {
        // The unit notices an enemy next to it; it strikes when the cooldown ends.
        if (!m_Target)
            FindTarget(1);
    } else {
        FindTarget(GetIntAttribute(kRange) / 2);
        SetIntAttribute(kAttackCooldown, GetIntAttribute(kAttackInterval));
        if (m_Target) {
            FaceTo(m_Target->m_Position.x, m_Target->m_Position.z, true);
            PlayAction("attack");
        }
    }

    const int faction = GetIntAttribute(kFaction);
    if (faction == 0 && !m_Removing && LogicValueHere() == 3)
        g_GameOver = 1;
    if (m_Target) {
        if (IsMoving())
            StopMoving();
        return;
    }
    if (faction != 0 || IsMoving())
        return;
    StopMoving();
    WalkToGoal();
}

void CGAUnit::WalkToGoal()
{
    int goalX = m_GoalX;
    int goalZ = m_GoalZ;
    if (std::fabs(static_cast<float>(goalX) - m_Position.x) < 2.0f &&
        std::fabs(static_cast<float>(goalZ) - m_Position.z) < 2.0f) {
        // Arrived: gone in 1000 ms, without dying (no coin). Marked once, so the
        // countdown runs instead of restarting every frame.
        if (!m_Removing)
            SetRemoving(true, 1000);
        return;
    }
    if (goalX == 0)
        goalX = static_cast<int>(m_Position.x);
    else if (goalZ == 0)
        goalZ = static_cast<int>(m_Position.z);

    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    CGAPathFinder* finder = terrain ? terrain->GetPathFinder() : nullptr;
    if (!finder)
        return; // no map: the unit stands
    const int cellX = static_cast<int>(m_Position.x);
    const int cellZ = static_cast<int>(m_Position.z);
    if (m_StuckValid && m_StuckCellX == cellX && m_StuckCellZ == cellZ && m_StuckGoalX == goalX &&
        m_StuckGoalZ == goalZ)
        return;
    ++s_PathSearches;
    // One route list for every search; it keeps its room between frames.
    static std::vector<Ogre::Vector2> route;
    if (route.capacity() < 64)
        route.reserve(64);
    finder->FindPath(Ogre::Vector2(m_Position.x, m_Position.z),
                     Ogre::Vector2(static_cast<float>(goalX), static_cast<float>(goalZ)), 500, route);
    AddPathPointXZ(m_Position.x, m_Position.z);
    for (size_t i = 1; i < route.size(); ++i)
        AddPathPointXZ(route[i].x, route[i].y);
    // The search from here found no step toward the goal: the same search would
    // answer the same, so the unit waits where it is instead of asking every frame.
    m_StuckValid = route.size() <= 1;
    m_StuckCellX = cellX;
    m_StuckCellZ = cellZ;
    m_StuckGoalX = goalX;
    m_StuckGoalZ = goalZ;
}
