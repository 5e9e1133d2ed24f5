/*
 * Translates between SDL scancodes and virtual-key numbers, using arithmetic for runs of
 * neighbouring keys and a table for the rest. The reverse direction has no table of its own: it
 * tries scancodes until the forward mapping gives the wanted number. The character lookup goes
 * through that reverse search, asks SDL what the current layout puts on the key, and turns to a
 * fixed US table when SDL offers nothing printable. No function here keeps state, so results vary
 * only with the arguments and SDL's layout.
 */
#include "platform/input/KeyCodes.h"

#include <SDL.h>

namespace kyv::input {

namespace {

struct ScancodeKey {
    int32_t scancode;
    int32_t virtualKey;
};

// Scancodes of keys that do not run in blocks (letters, digits, function and
// keypad digits are computed).
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_RETURN, 13},
    {SDL_SCANCODE_ESCAPE, 27},
    {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},
    {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_NONUSHASH, 220},
    {SDL_SCANCODE_SEMICOLON, 186},
    {SDL_SCANCODE_APOSTROPHE, 222},
    {SDL_SCANCODE_GRAVE, 192},
    {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_PERIOD, 190},
    {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_CAPSLOCK, 20},
    {SDL_SCANCODE_PRINTSCREEN, 44},
    {SDL_SCANCODE_SCROLLLOCK, 145},
    {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_HOME, 36},
    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_DELETE, 46},
    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_PAGEDOWN, 34},
    {SDL_SCANCODE_RIGHT, 39},
    {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40},
    {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_NUMLOCKCLEAR, 144},
    {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PLUS, 107},
    {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_KP_0, 96},
    {SDL_SCANCODE_KP_PERIOD, 110},
    {SDL_SCANCODE_NONUSBACKSLASH, 226},
    {SDL_SCANCODE_APPLICATION, 93},
    {SDL_SCANCODE_LCTRL, 17},
    {SDL_SCANCODE_RCTRL, 17},
    {SDL_SCANCODE_LSHIFT, 16},
    {SDL_SCANCODE_RSHIFT, 16},
    {SDL_SCANCODE_LALT, 18},
    {SDL_SCANCODE_RALT, 18},
    {SDL_SCANCODE_LGUI, 91},
    {SDL_SCANCODE_RGUI, 92},
};

// Characters of a US layout, unshifted and shifted, for the keys that give one.
struct KeyChars {
    int32_t virtualKey;
    char plain;
    char shifted;
};

// Order matters: ShiftUs takes the first entry with a matching plain character. '-', '.' and '/'
// occur twice, and the main keys must stay ahead of the keypad keys, or shifted '-' would give '-'
// instead of '_'.
constexpr KeyChars kUsChars[] = {
    {32, ' ', ' '},  {186, ';', ':'}, {187, '=', '+'}, {188, ',', '<'}, {189, '-', '_'}, {190, '.', '>'},
    {191, '/', '?'}, {192, '`', '~'}, {219, '[', '{'}, {220, '\\', '|'}, {221, ']', '}'}, {222, '\'', '"'},
    {106, '*', '*'}, {107, '+', '+'}, {109, '-', '-'}, {110, '.', '.'}, {111, '/', '/'},
    {8, '\b', '\b'}, {9, '\t', '\t'}, {13, '\r', '\r'}, {27, '\x1b', '\x1b'},
};

// Indexed by the digit's value, so it starts with the sign above 0: '2' picks index 2, '@'.
constexpr char kShiftedDigits[] = ")!@#$%^&*(";

// The shifted form of an ASCII character on a US layout.
char ShiftUs(char c) {
    if (c >= '0' && c <= '9') return kShiftedDigits[c - '0'];
    for (const KeyChars& k : kUsChars) {
        if (k.plain == c) return k.shifted;
    }
    // Characters with no entry, such as an already shifted sign, come back unchanged.
    return c;
}

} // namespace

int32_t VirtualKeyFromScancode(int32_t scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    // SDL numbers the 0 key after 9, so it cannot join the range above.
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
    // SDL's scancodes have a gap between F12 and F13 while the virtual keys run on (F12 is 123,
    // F13 is 124), hence two ranges.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return 124 + (scancode - SDL_SCANCODE_F13);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return 97 + (scancode - SDL_SCANCODE_KP_1);
    for (const ScancodeKey& k : kScancodeKeys) {
        if (k.scancode == scancode) return k.virtualKey;
    }
    return -1;
}

int32_t VirtualKeyFromSdl(int32_t scancode, int32_t keycode) {
    // On a French layout the key in the US Q position reports 'a' and so becomes 65, not 81. Keys
    // giving anything else are numbered by position.
    if (keycode >= 'a' && keycode <= 'z') return 'A' + (keycode - 'a');
    return VirtualKeyFromScancode(scancode);
}

int32_t ScancodeFromVirtualKey(uint32_t virtualKey) {
    // Also keeps 0xFFFFFFFF out: cast to int32_t it would be -1 and match the first scancode that
    // has no virtual key.
    if (virtualKey > 255) return -1;
    // Where several keys share a number the lowest scancode wins: 13 gives the main Return key
    // rather than keypad Enter, and 17 the left Ctrl.
    for (int32_t scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (VirtualKeyFromScancode(scancode) == int32_t(virtualKey)) return scancode;
    }
    return -1;
}

bool VirtualKeyToChar(uint32_t virtualKey, bool shift, bool capsLock, char& out) {
    if (virtualKey > 255) return false;
    const int32_t vk = int32_t(virtualKey);
    char plain = 0;
    // The keypad gives its digits whatever the layout.
    if (vk >= 96 && vk <= 105) {
        out = char('0' + (vk - 96));
        return true;
    }
    // Letter keys carry the layout's letter already.
    if (vk >= 'A' && vk <= 'Z') plain = char(vk - 'A' + 'a');
    // Letters skip the scancode search because it goes by US position: on a French layout, 'A'
    // would lead to the key that gives 'q' there.
    const int32_t scancode = plain == 0 ? ScancodeFromVirtualKey(virtualKey) : -1;
    if (scancode >= 0) {
        const SDL_Keycode keycode = SDL_GetKeyFromScancode(SDL_Scancode(scancode));
        // Control characters such as Return and Tab, and SDL's keypad key codes, lie outside this
        // range and are left to the US table below.
        if (keycode >= 32 && keycode < 127) plain = char(keycode);
    }
    if (plain == 0) {
        // SDL's keyboard is not up (or the layout gives nothing printable):
        // fall back to a US layout.
        if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
            plain = vk >= 'A' ? char(vk - 'A' + 'a') : char(vk);
        } else {
            for (const KeyChars& k : kUsChars) {
                if (k.virtualKey == vk) {
                    out = shift ? k.shifted : k.plain;
                    return true;
                }
            }
            return false;
        }
    }
    if (plain >= 'a' && plain <= 'z') {
        // Shift and Caps Lock cancel each other for letters; digits and signs below ignore Caps
        // Lock.
        out = (shift != capsLock) ? char(plain - 'a' + 'A') : plain;
        return true;
    }
    out = shift ? ShiftUs(plain) : plain;
    return true;
}

} // namespace kyv::input
