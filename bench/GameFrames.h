#pragma once
// Driving the started game from a benchmark: its frame counter, and the message
// loop run until a frame has ended. Header only.

#include <Ogre.h>

#include "WinApi.h"

inline int Frames() { return static_cast<int>(Ogre::Root::getSingleton().getNextFrameNumber()); }

// Dispatches messages as the game's loop does until frame `frame` has begun.
inline void PumpUntilFrame(int frame)
{
    MSG msg;
    while (Frames() < frame && GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
