/*
 * Checks the table between SDL scancodes and Windows-style virtual-key numbers in both directions,
 * then the step from a virtual key to a typed character. A key press goes from scancode, with the
 * layout's keycode where there is one, to a virtual key, and then with Shift and Caps Lock to a
 * char. The tests share no state, so each can run alone.
 */
#include "platform/input/KeyCodes.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace kyv::input {
namespace {

// Several scancodes may share one virtual key: both Enter keys give 13 and both Shift keys 16. The
// last rows pin -1 as "no key", for a scancode without an entry and for values just outside the
// table at either end, -5 and SDL_NUM_SCANCODES.
TEST(KeyCodes, ScancodesGiveVirtualKeys) {
    const struct {
        int32_t scancode;
        int32_t virtualKey;
    } cases[] = {
        {SDL_SCANCODE_A, 65},        {SDL_SCANCODE_Z, 90},          {SDL_SCANCODE_1, 49},
        {SDL_SCANCODE_9, 57},        {SDL_SCANCODE_0, 48},          {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27},     {SDL_SCANCODE_BACKSPACE, 8},
        {SDL_SCANCODE_TAB, 9},       {SDL_SCANCODE_SPACE, 32},      {SDL_SCANCODE_LSHIFT, 16},
        {SDL_SCANCODE_RSHIFT, 16},   {SDL_SCANCODE_LCTRL, 17},      {SDL_SCANCODE_RALT, 18},
        {SDL_SCANCODE_PAUSE, 19},    {SDL_SCANCODE_CAPSLOCK, 20},   {SDL_SCANCODE_PAGEUP, 33},
        {SDL_SCANCODE_PAGEDOWN, 34}, {SDL_SCANCODE_END, 35},        {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_LEFT, 37},     {SDL_SCANCODE_UP, 38},         {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_DOWN, 40},     {SDL_SCANCODE_INSERT, 45},     {SDL_SCANCODE_DELETE, 46},
        {SDL_SCANCODE_KP_0, 96},     {SDL_SCANCODE_KP_1, 97},       {SDL_SCANCODE_KP_9, 105},
        {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_MINUS, 109},
        {SDL_SCANCODE_KP_PERIOD, 110}, {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F12, 123},     {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_SCROLLLOCK, 145},
        {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_EQUALS, 187},  {SDL_SCANCODE_COMMA, 188},
        {SDL_SCANCODE_MINUS, 189},   {SDL_SCANCODE_PERIOD, 190},    {SDL_SCANCODE_SLASH, 191},
        {SDL_SCANCODE_GRAVE, 192},   {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220},
        {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222},
        {SDL_SCANCODE_UNKNOWN, -1},  {SDL_SCANCODE_MUTE, -1},       {-5, -1},
        {SDL_NUM_SCANCODES, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyFromScancode(c.scancode), c.virtualKey) << c.scancode;
}

TEST(KeyCodes, LettersFollowTheLayout) {
    // A French layout gives 'a' on the key where US layouts have Q.
    EXPECT_EQ(VirtualKeyFromSdl(SDL_SCANCODE_Q, 'a'), 'A');
    // Only a letter from the layout overrides the position. '&' is no letter, so the scancode
    // decides and gives '1'.
    EXPECT_EQ(VirtualKeyFromSdl(SDL_SCANCODE_1, '&'), '1');
    // F1 is 112 and the function keys count up from there, so F5 is 112 + 4 = 116.
    EXPECT_EQ(VirtualKeyFromSdl(SDL_SCANCODE_F5, SDLK_F5), 116);
}

TEST(KeyCodes, EveryVirtualKeyFindsAScancodeBack) {
    for (int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        const int32_t vk = VirtualKeyFromScancode(scancode);
        if (vk < 0) continue;
        const int32_t back = ScancodeFromVirtualKey(uint32_t(vk));
        ASSERT_GE(back, 0) << vk;
        // Compares virtual keys, not scancodes: keypad Enter gives 13, and the way back may name
        // the main Enter key instead.
        EXPECT_EQ(VirtualKeyFromScancode(back), vk);
    }
    // Virtual key 7 has no scancode, and 0x10000 is far past the byte-sized key numbers; both must
    // give -1.
    EXPECT_EQ(ScancodeFromVirtualKey(7), -1);
    EXPECT_EQ(ScancodeFromVirtualKey(0x10000), -1);
}

// Caps Lock affects letters only and cancels against Shift, so 'A' with both gives 'a' while '1'
// with Caps Lock stays '1'. Keypad 0 (96) ignores Shift.
TEST(KeyCodes, CharactersWithShiftAndCapsLock) {
    const struct {
        uint32_t virtualKey;
        bool shift, caps;
        char expected;
    } cases[] = {
        {'A', false, false, 'a'}, {'A', true, false, 'A'}, {'A', false, true, 'A'}, {'A', true, true, 'a'},
        {'1', false, false, '1'}, {'1', true, false, '!'}, {'1', false, true, '1'}, {'0', true, false, ')'},
        {32, false, false, ' '},  {186, true, false, ':'}, {189, false, false, '-'}, {222, true, false, '"'},
        {96, true, false, '0'},   {106, false, false, '*'}, {13, false, false, '\r'}, {8, false, false, '\b'},
    };
    for (const auto& c : cases) {
        char out = 0;
        EXPECT_TRUE(VirtualKeyToChar(c.virtualKey, c.shift, c.caps, out)) << c.virtualKey;
        EXPECT_EQ(out, c.expected) << c.virtualKey << " " << c.shift << c.caps;
    }
    for (uint32_t key : {16u, 17u, 37u, 112u, 144u, 300u}) {
        // Starts as 'x' to show that a key without a character leaves the output untouched.
        char out = 'x';
        EXPECT_FALSE(VirtualKeyToChar(key, false, false, out)) << key;
        EXPECT_EQ(out, 'x');
    }
}

} // namespace
} // namespace kyv::input
