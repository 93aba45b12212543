/*
 * Copies a template's table values into a new unit's int attribute slots.
 */
#include "GAUnitTemplate.h"

#include "GAAttribute.h"

void ApplyTemplateAttributes(const CGAUnitTemplate& t, CGAAttribute& unit)
{
    using namespace CGAAttributeSlot;
    unit.SetIntAttribute(kMaxHp, t.Hp);
    // Current hit points start equal to the maximum; the extra pairs, written last, override the
    // fixed slots.
    unit.SetIntAttribute(kHp, t.Hp);
    unit.SetIntAttribute(kRange, t.Range);
    unit.SetIntAttribute(kAttackInterval, t.AttackTime);
    unit.SetIntAttribute(kAttackCooldown, 0);
    unit.SetIntAttribute(kAttackValue, t.AttackValue);
    unit.SetIntAttribute(kGold, t.UnlockPrice);
    unit.SetIntAttribute(kPrice, t.Price);
    for (const auto& pair : t.ExtraAttributes)
        unit.SetIntAttribute(pair.first, pair.second);
}
