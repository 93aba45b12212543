#pragma once
// An effect name with named string values, copied by value wherever it goes: the
// creation argument of an effect and one timed message of a CGAMessage. Lives
// with the units because the message list is theirs; the effects include it.

#include <string>
#include <unordered_map>

struct CGAEffectParams {
    std::string Name;
    std::unordered_map<std::string, std::string> Values;

    // The value of `key`; an absent key reads as an empty string (and is inserted).
    std::string& GetValue(const std::string& key) { return Values[key]; }
};
