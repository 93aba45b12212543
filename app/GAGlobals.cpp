/*
 * Defines the shared game-state globals with their start values, and the frame clock that
 * AdvanceFrameClock moves once per frame.
 */
#include "GAGlobals.h"

uint32_t g_TimeMilliseconds = 0;
uint32_t g_FrameMilliseconds = 0;
float g_FrameSeconds = 0.0f;
int g_RedrawCountdown = 0;
int g_LoadingPercent = 0;
std::string g_LoadingText;

int g_Silver = 0;
int g_LevelGold = 0;
int g_GoldDropRate = 0;
int g_SilverDropRate = 0;
int g_GameOver = 0;
bool g_Paused = false;

PlayerRecord g_PlayerRecord;
std::string g_PlayerName;

void SetLoadingStatus(int percent, const std::string& text)
{
    g_LoadingPercent = percent;
    g_LoadingText = text;
}

uint32_t ComputeFrameMilliseconds(uint32_t previous, uint32_t now)
{
    // The subtraction is unsigned, so it wraps: readings of 1000 then 900 give about 4.29 billion,
    // which the next line then reads as 33.
    uint32_t ms = now - previous;
    return ms > 200u ? 33u : ms;
}

void AdvanceFrameClock(uint32_t now)
{
    g_FrameMilliseconds = ComputeFrameMilliseconds(g_TimeMilliseconds, now);
    g_TimeMilliseconds = now;
    g_FrameSeconds = static_cast<float>(static_cast<double>(g_FrameMilliseconds) * 0.001);
}
