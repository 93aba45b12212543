#pragma once
// An OIS keyboard fed by the window layer's key events instead of OIS's own X11
// device, which loses key presses on a window that SDL also reads. Register the
// factory with OIS (InputManager::addFactoryCreator) and create the keyboard with
// the vendor kSdlKeyboardVendor; its capture() then delivers the key events that
// the message pump collected since the last capture, in order.

namespace OIS {
class FactoryCreator;
}

// The vendor name under which the factory offers its one keyboard.
extern const char* const kSdlKeyboardVendor;

// The process's factory (lives until the process ends).
OIS::FactoryCreator* GetSdlKeyboardFactory();

// Queues a key event for the keyboard's next capture (the window layer calls it);
// dropped while no keyboard exists. `keyCode` is an OIS::KeyCode.
void QueueKeyboardEvent(int keyCode, bool pressed, unsigned text);

// OIS::KeyCode of an SDL scancode; 0 (KC_UNASSIGNED) for keys OIS has no code for.
int OisKeyFromSdlScancode(int scancode);
