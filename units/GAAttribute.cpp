/*
 * Stores a unit's type, its fixed int and string slots and a map of named strings. Out-of-range
 * indices are ignored on writes and read as 0 or as an empty string.
 */
#include "GAAttribute.h"

CGAAttribute::CGAAttribute() : m_Type(0)
{
    // Timer slots treat the starting value of 1 as off.
    for (int& slot : m_Ints)
        slot = 1;
}

CGAAttribute::~CGAAttribute() = default;

void CGAAttribute::SetNamedAttribute(const std::string& name, const std::string& value) { m_Named[name] = value; }

void CGAAttribute::SetStringAttribute(int index, const std::string& value)
{
    if (index >= 0 && index < kStringSlotCount)
        m_Strings[index] = value;
}

std::string& CGAAttribute::GetNamedAttribute(const std::string& name) { return m_Named[name]; }

std::string& CGAAttribute::GetStringAttribute(int index)
{
    if (index >= 0 && index < kStringSlotCount)
        return m_Strings[index];
    // Cleared on every out-of-range read, so text written through an earlier returned reference is
    // not seen again.
    m_Scratch.clear();
    return m_Scratch;
}

void CGAAttribute::SetIntAttribute(int index, int value)
{
    if (IsIntSlot(index))
        m_Ints[index] = value;
}

int CGAAttribute::GetIntAttribute(int index) { return IsIntSlot(index) ? m_Ints[index] : 0; }
