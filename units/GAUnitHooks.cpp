/*
 * Keeps the effect hook, sound hook and label handler in file-scope pointers; each setter replaces
 * the earlier registration, and each getter answers null until one is registered.
 */
#include "GAUnitHooks.h"

namespace {
CGAUnitEffectHook* s_EffectHook = nullptr;
CGAUnitSoundHook* s_SoundHook = nullptr;
UnitLabelHandler s_LabelHandler = nullptr;
} // namespace

void SetUnitEffectHook(CGAUnitEffectHook* hook) { s_EffectHook = hook; }
CGAUnitEffectHook* GetUnitEffectHook() { return s_EffectHook; }
void SetUnitSoundHook(CGAUnitSoundHook* hook) { s_SoundHook = hook; }
CGAUnitSoundHook* GetUnitSoundHook() { return s_SoundHook; }
void SetUnitLabelHandler(UnitLabelHandler handler) { s_LabelHandler = handler; }
UnitLabelHandler GetUnitLabelHandler() { return s_LabelHandler; }
