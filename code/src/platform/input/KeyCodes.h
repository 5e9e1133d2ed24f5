#pragma once
// The keyboard's key numbers: SDL scancodes and key codes turned into the
// engine's virtual-key numbers (8 to 254, the numbering the key names use),
// and the character a key gives.
#include <cstdint>

namespace kyv::input {

// Key numbers of the keys the engine names.
enum VirtualKey : int32_t {
    VK_NUM_BACKSPACE = 8,
    VK_NUM_TAB = 9,
    VK_NUM_ENTER = 13,
    VK_NUM_SHIFT = 16,
    VK_NUM_CTRL = 17,
    VK_NUM_ALT = 18,
    VK_NUM_PAUSE = 19,
    VK_NUM_CAPSLOCK = 20,
    VK_NUM_ESCAPE = 27,
    VK_NUM_SPACE = 32,
};

// The virtual-key number of a key by its position (an SDL_Scancode value);
// -1 for keys without one. Letters come out by position (A is the key right
// of Tab's row start on a US layout); use VirtualKeyFromSdl for the layout's
// letters.
int32_t VirtualKeyFromScancode(int32_t scancode);
// As VirtualKeyFromScancode, but a key whose layout gives a letter (an SDL
// key code 'a' to 'z') takes that letter's number, as keyboard layouts place
// letters.
int32_t VirtualKeyFromSdl(int32_t scancode, int32_t keycode);
// The first scancode that gives the virtual key; -1 when none does.
int32_t ScancodeFromVirtualKey(uint32_t virtualKey);

// The one character that the key gives with the given Shift and Caps Lock
// state under the current layout (a US layout while SDL's keyboard is not
// up). False, and out untouched, when the key gives no single character.
bool VirtualKeyToChar(uint32_t virtualKey, bool shift, bool capsLock, char& out);

} // namespace kyv::input
