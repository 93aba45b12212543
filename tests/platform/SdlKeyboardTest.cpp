// The SDL scancode table at its ends: the window layer hands over whatever scancode
// SDL reports, and one past the table must not be read as a key.
#include <gtest/gtest.h>

#include <OISFactoryCreator.h>
#include <OISKeyboard.h>
#include <SDL_scancode.h>

#include "SdlKeyboard.h"

TEST(SdlScancodes, CodesAtAndPastTheEndsOfTheTableNameNoKey)
{
    // As in the game, the keyboard exists while the window layer looks keys up.
    OIS::FactoryCreator* factory = GetSdlKeyboardFactory();
    OIS::Object* keyboard = factory->createObject(nullptr, OIS::OISKeyboard, true, kSdlKeyboardVendor);
    ASSERT_TRUE(keyboard);
    struct Case {
        int sdl;
        int ois;
    } cases[] = {
        {SDL_SCANCODE_UNKNOWN, OIS::KC_UNASSIGNED},
        {SDL_SCANCODE_A, OIS::KC_A},
        {SDL_SCANCODE_SLEEP, OIS::KC_SLEEP}, // the highest scancode OIS has a code for
        {SDL_NUM_SCANCODES - 1, OIS::KC_UNASSIGNED},
        {SDL_NUM_SCANCODES, OIS::KC_UNASSIGNED},
        {SDL_NUM_SCANCODES + 1, OIS::KC_UNASSIGNED},
    };
    // Twice: the first call fills the table, the second reads the filled one.
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases)
            EXPECT_EQ(OisKeyFromSdlScancode(c.sdl), c.ois) << c.sdl << " in round " << round;
    factory->destroyObject(keyboard);
}
