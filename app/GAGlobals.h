#pragma once
// Game state shared by every subsystem, read and written on the game thread only.
// The frame clock is written once per frame by CYourView::Tick; per-frame code
// reads it instead of taking a time argument.

#include <cstdint>
#include <string>

#include "PlayerRecord.h"

extern uint32_t g_TimeMilliseconds;  // frame timer reading at the start of this frame
extern uint32_t g_FrameMilliseconds; // this frame's duration, at most 200
extern float g_FrameSeconds;         // g_FrameMilliseconds * 0.001
extern int g_RedrawCountdown;        // ms until a forced interface redraw; <= 0: none pending
extern int g_LoadingPercent;
extern std::string g_LoadingText;

extern int g_Silver;         // the running level's silver
extern int g_LevelGold;      // gold collected in the running level
extern int g_GoldDropRate;   // percent chance of a gold coin where an enemy dies
extern int g_SilverDropRate; // percent chance of a silver coin when no gold dropped
extern int g_GameOver;       // 0 playing, 1 lost, 2 unlock panel shown
extern bool g_Paused;        // while set the tick skips the unit update

extern PlayerRecord g_PlayerRecord; // the running player's record
extern std::string g_PlayerName;    // the running player's name; empty when none is chosen

// Records loading progress (no screen reads it; start-up, map loading and
// preloading publish it).
void SetLoadingStatus(int percent, const std::string& text);

// The frame-time rule: the unsigned difference of two timer readings, where a
// difference above 200 (a stall, or a clock that ran backwards) counts as 33.
uint32_t ComputeFrameMilliseconds(uint32_t previous, uint32_t now);

// Advances the frame clock globals to the timer reading `now`.
void AdvanceFrameClock(uint32_t now);
