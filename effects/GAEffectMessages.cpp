// What the timed messages of an effect node do: damage and healing, stun and
// slow, coin drops, summoned blockers, capture, chained effects, unit actions,
// sounds and camera shake. Handlers keep no state; units they create belong to
// the unit manager, nodes they create to the effect manager (or to this node).

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <OgreMath.h>
#include <OgreSceneNode.h>
#include <OgreStringConverter.h>

#include "CrtRand.h"
#include "GAAttachPoint.h"
#include "GAAudioManager.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAEffectRead_Local.h"
#include "GAGlobals.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitModel.h"
#include "GAUnitManager.h"

namespace {

using namespace CGAAttributeSlot;

EffectLabelHandler s_LabelHandler = nullptr;

const std::string kInjured = "injured";

int LogicValueAt(float x, float z)
{
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    return terrain ? terrain->GetLogicValue(static_cast<int>(x), static_cast<int>(z)) : 0;
}

// The effect of an effect_target/effect_release message, and for their _bone
// kinds the bone after the comma; false when such a name has no bone.
bool EffectAndBone(const std::string& name, bool withBone, std::string& effect, std::string& bone)
{
    effect = name;
    bone.clear();
    if (!withBone)
        return true;
    const std::vector<std::string> pieces = CGAEffectNode::SplitCommaList(name);
    if (pieces.size() < 2)
        return false;
    effect = pieces[0];
    bone = pieces[1];
    return true;
}

// ParseInt10 of a piece that starts at `text`: base 10 stops at the comma that
// closes the piece as it would at the piece's end.
int ParseInt10At(const char* text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text)
        return 0;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, value)));
}

// The number of pieces of CGAEffectNode::SplitCommaList(text), and ParseInt10 of
// each of the first `room` into `numbers`; no piece is copied.
size_t ReadIntList(const std::string& text, int* numbers, size_t room)
{
    size_t pieces = 0;
    size_t start = 0;
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        if (pieces < room)
            numbers[pieces] = ParseInt10At(text.c_str() + start);
        ++pieces;
        start = comma + 1;
    }
    if (start < text.size()) {
        if (pieces < room)
            numbers[pieces] = ParseInt10At(text.c_str() + start);
        ++pieces;
    }
    return pieces;
}

// The blow lists of one script are one text: the last list read is kept with its
// numbers, so that thousands of blows landing together read it once.
struct SkillList {
    static constexpr size_t kRoom = 8;
    std::string Text;
    int Numbers[kRoom] = {};
    size_t Pieces = 0;
};
SkillList s_LastSkillList;

size_t ReadSkillList(const std::string& text, int (&numbers)[SkillList::kRoom])
{
    SkillList& last = s_LastSkillList;
    if (text != last.Text) {
        std::fill(std::begin(last.Numbers), std::end(last.Numbers), 0);
        last.Pieces = ReadIntList(text, last.Numbers, SkillList::kRoom);
        last.Text = text;
    }
    std::copy(std::begin(last.Numbers), std::end(last.Numbers), numbers);
    return last.Pieces;
}

int Cell(float coordinate) { return static_cast<int>(coordinate / CGAUnitManager::kCellSize); }

// Hit points after adding `delta`, kept inside int.
int AddClamped(int value, int delta)
{
    long long sum = static_cast<long long>(value) + delta;
    return static_cast<int>(std::max<long long>(INT_MIN, std::min<long long>(INT_MAX, sum)));
}

} // namespace

void SetEffectLabelHandler(EffectLabelHandler handler) { s_LabelHandler = handler; }
EffectLabelHandler GetEffectLabelHandler() { return s_LabelHandler; }

void CGAEffectNode::HandleMessage(const CGAEffectParams& message)
{
    using namespace std::string_view_literals;
    // A message holds two values: walking them reaches fewer cache lines than
    // hashing into the table, and a message is read once, when it fires.
    static const std::string kNone;
    const std::string* typeValue = &kNone;
    const std::string* nameValue = &kNone;
    for (const auto& entry : message.Values) {
        const std::string_view key(entry.first);
        if (key == "type"sv)
            typeValue = &entry.second;
        else if (key == "name"sv)
            nameValue = &entry.second;
    }
    const std::string& name = *nameValue;
    // Compared as views, lengths first: most types differ in length.
    const std::string_view type(*typeValue);
    if (type == "anim"sv || type == "anim_loop"sv) {
        // The model takes the request and plays nothing: units animate through
        // their actions.
        if (CGAUnit* unit = GetSourceUnit()) {
            if (CGAUnitModel* model = unit->GetModel())
                model->SetAnimation(name, type == "anim"sv ? 1 : -1, 1.0f, 0);
        }
        return;
    }
    if (type == "money"sv) {
        HandleMoney();
    } else if (type == "skill_2"sv) {
        HandleSplash();
    } else if (type == "skill_1"sv) {
        HandleSummon(name);
    } else if (type == "skill_0"sv) {
        HandleSkill(name);
    } else if (type.substr(0, 6) == "effect"sv) {
        HandleEffectMessage(*typeValue, name);
    } else if (type == "action_release"sv) {
        if (CGAUnit* unit = GetSourceUnit())
            unit->PlayAction(name);
    } else if (type == "action_target"sv) {
        if (m_CurrentTarget) {
            if (CGAUnit* unit = m_CurrentTarget->GetUnit())
                unit->PlayAction(name);
        }
    } else if (type == "sound3d"sv) {
        if (CGAAudioManager* audio = CGAAudioManager::getSingletonPtr())
            audio->PlaySound(name, m_SceneNode, kSound3DOnce, true);
    } else if (type == "dance"sv) {
        if (CGACameraController* camera = CGACameraController::getSingletonPtr())
            camera->SetShake(Ogre::StringConverter::parseReal(name, 0.0f));
    } else if (type == "to_target"sv) {
        HandleToTarget();
    }
    // "sound2d", "lua" and unknown types do nothing.
}

void CGAEffectNode::HandleMoney()
{
    // The coin's place and worth are the dying unit's: without one nothing drops.
    CGAUnit* source = GetSourceUnit();
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    if (!source || !units)
        return;
    CGAUnit* coin = nullptr;
    if (CrtRand() % 100 <= g_GoldDropRate)
        coin = units->NewUnit("gold");
    else if (CrtRand() % 100 <= g_SilverDropRate)
        coin = units->NewUnit("goldA");
    if (!coin)
        return;
    coin->SetType(CGAUnitType::kPickup);
    coin->SetPosition(source->GetPosition());
    coin->SetIntAttribute(kPrice, source->GetIntAttribute(kPrice));
    coin->SetIntAttribute(kFaction, 1);
}

void CGAEffectNode::HandleSplash()
{
    CGAUnit* source = GetSourceUnit();
    CGAUnit* target = m_CurrentTarget ? m_CurrentTarget->GetUnit() : nullptr;
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    if (!source || !target || !units)
        return;
    Ogre::Vector3 t = target->GetPosition();
    std::vector<CGAUnit*> found;
    units->CollectUnitsInSquare(found, Cell(t.x), Cell(t.z), 1);
    int attack = source->GetIntAttribute(kAttackValue);
    for (CGAUnit* unit : found) {
        if (unit->GetPosition().distance(t) >= 1.2f || unit->GetIntAttribute(kFaction) != 0)
            continue;
        unit->SetIntAttribute(kHp, AddClamped(unit->GetIntAttribute(kHp), attack));
        if (attack < 0)
            unit->PlayAction(kInjured);
    }
}

void CGAEffectNode::HandleSummon(const std::string& typeName)
{
    CGAUnit* source = GetSourceUnit();
    CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
    if (!source || !units)
        return;
    Ogre::Vector3 p = source->GetPosition();
    if (LogicValueAt(p.x, p.z) != 1)
        return;
    CGAUnit* blocker = units->NewUnit(typeName);
    if (!blocker)
        return;
    blocker->SetType(CGAUnitType::kBlocker);
    blocker->SetIntAttribute(kFaction, 0);
    blocker->SetPosition(p);
}

void CGAEffectNode::HandleSkill(const std::string& list)
{
    CGAUnit* source = GetSourceUnit();
    if (!source)
        return;
    // The pieces SplitCommaList would cut, read in place: every blow carries such
    // a list, and thousands may land in one frame.
    int n[SkillList::kRoom] = {};
    const size_t pieces = ReadSkillList(list, n);
    if (pieces < 6)
        return;
    int damage = n[0] != 0 ? n[0] : source->GetIntAttribute(kAttackValue);
    int radius = n[1];
    const int stunValue = n[2], stunChance = n[3], slowValue = n[4], slowChance = n[5];
    // A capture chance needs its bound: a list of seven pieces captures nothing.
    const bool capture = pieces >= 8;
    const int captureChance = n[6], captureBound = n[7];

    // A blow without a radius hits its one target: no list is made for it.
    std::vector<CGAUnit*> victims;
    CGAUnit* single = nullptr;
    if (radius >= 1) {
        CGAUnitManager* units = CGAUnitManager::getSingletonPtr();
        if (!units)
            return;
        // The search square grows with the radius; beyond the grid it finds nothing more.
        int cells = std::min(radius, CGAUnitManager::kGridSize);
        Ogre::Vector3 c = m_SceneNode->_getDerivedPosition();
        std::vector<CGAUnit*> found;
        units->CollectUnitsInSquare(found, Cell(c.x), Cell(c.z), cells);
        int faction = source->GetIntAttribute(kFaction);
        for (CGAUnit* unit : found) {
            Ogre::Vector3 p = unit->GetPosition();
            p.y = c.y;
            if (p.distance(c) < static_cast<float>(radius) && unit->GetIntAttribute(kFaction) != faction)
                victims.push_back(unit);
        }
    } else if (m_CurrentTarget) {
        single = m_CurrentTarget->GetUnit();
    }

    const size_t count = single ? 1 : victims.size();
    for (size_t i = 0; i < count; ++i) {
        CGAUnit* victim = single ? single : victims[i];
        if (victim->GetIntAttribute(kHp) < 0)
            continue;
        victim->SetIntAttribute(kHp, AddClamped(victim->GetIntAttribute(kHp), damage));
        if (source->GetIntAttribute(kAttackValue) < 0)
            victim->PlayAction(kInjured);

        if (victim->GetIntAttribute(kRepel) >= 2 && source->GetIntAttribute(kRange) < 10) {
            float r = Ogre::Math::RangeRandom(0.0f, 100.0f);
            Ogre::Vector3 p = victim->GetPosition();
            source->SetTarget(nullptr);
            source->SetIntAttribute(kHp, AddClamped(source->GetIntAttribute(kHp), victim->GetIntAttribute(kAttackValue)));
            if (r > 50.0f) {
                p.z += 2.0f;
                if (LogicValueAt(p.x, p.z) != 1)
                    p.z -= 4.0f;
            } else {
                p.z -= 2.0f;
                if (LogicValueAt(p.x, p.z) != 1)
                    p.z += 4.0f;
            }
            if (LogicValueAt(p.x, p.z) == 1) {
                source->StopMoving();
                source->AddPathPoint(victim->GetPosition());
                source->AddPathPoint(Ogre::Vector3(source->GetPosition().x, p.y, p.z));
            }
        }

        // One draw decides both the stun and the slow.
        float r = Ogre::Math::RangeRandom(0.0f, 100.0f);
        if (r < static_cast<float>(stunChance))
            victim->SetIntAttribute(kStunTime, stunValue);
        if (r < static_cast<float>(slowChance))
            victim->SetIntAttribute(kSlowTime, slowValue);

        if (capture) {
            float c = Ogre::Math::RangeRandom(0.0f, 100.0f);
            int hp = victim->GetIntAttribute(kHp);
            // A unit already on its way out was captured (or killed) before: no second bounty.
            if (c < static_cast<float>(captureChance) && hp >= 1 && hp < captureBound && !victim->IsRemoving()) {
                victim->SetRemoving(true, 500);
                int price = victim->GetIntAttribute(kPrice);
                g_Silver += price;
                if (s_LabelHandler)
                    s_LabelHandler("{colour,FFFFFF00}+$" + std::to_string(price), source->GetPosition(), 3.0f,
                                   "simhei-10");
            }
        }
    }
}

void CGAEffectNode::HandleEffectMessage(const std::string& type, const std::string& name)
{
    const Ogre::Vector3 here = m_SceneNode->_getDerivedPosition();
    if (type == "effect") {
        Make(name, true, this);
    } else if (type == "effect_self") {
        CGAEffectNode* node = Make(name);
        if (!node)
            return;
        node->SetCastMode(11);
        node->SetPosition(here);
        if (m_Source)
            node->AttachToUnit(m_Source->GetUnit(), true);
        node->SetLinkName("null");
    } else if (type == "effect_target" || type == "effect_target_bone") {
        const bool withBone = type == "effect_target_bone";
        std::string effect, bone;
        if (!EffectAndBone(name, withBone, effect, bone))
            return;
        // Copied: a new node may reach back into this node's targets.
        std::vector<CGAAttachPoint*> targets = m_Targets;
        for (CGAAttachPoint* target : targets) {
            CGAEffectNode* node = Make(effect);
            if (!node)
                continue;
            // By the message's kind: an empty bone piece is still the _bone placement.
            if (!withBone) {
                node->SetTargetPosition(here);
                node->SetPosition(target->GetPosition(false));
            } else {
                node->SetTargetPosition(m_TargetPoint);
                node->SetPosition(here);
            }
            node->AttachToUnit(target->GetUnit(), true);
            if (m_Source)
                node->AddTarget(m_Source->GetUnit());
            if (withBone)
                node->SetLinkName(bone);
            KeepIfEndless(node);
        }
    } else if (type == "effect_release" || type == "effect_release_bone") {
        std::string effect, bone;
        if (!EffectAndBone(name, type == "effect_release_bone", effect, bone))
            return;
        CGAEffectNode* node = Make(effect);
        if (!node)
            return;
        node->SetTargetPosition(m_TargetPoint);
        node->SetPosition(here);
        if (m_Source)
            node->AttachToUnit(m_Source->GetUnit(), true);
        if (m_CurrentTarget)
            node->AddTarget(m_CurrentTarget->GetUnit());
        if (!bone.empty())
            node->SetLinkName(bone);
        KeepIfEndless(node);
    }
}

void CGAEffectNode::HandleToTarget()
{
    CGAUnit* unit = GetSourceUnit();
    if (!unit)
        return;
    unit->SetPosition(m_TargetPoint);
    unit->SetMoveTargetXZ(m_TargetPoint.x, m_TargetPoint.z);
    m_SceneNode->setPosition(m_TargetPoint);
}
