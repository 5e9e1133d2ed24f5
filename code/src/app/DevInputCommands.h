#pragma once
// The developer input commands. They post the kernel events the main
// window posts for real input, so a console line or a -concmd script drives
// the game and its UI through the same path as the keyboard and the mouse:
//   in_key <key name> [down|up]  a key of the key-name table (ImpulseManager.h):
//                                keyboard keys as key events, mouse buttons as
//                                button events, the wheel names as one wheel
//                                step, pad and joystick names as pad-key events.
//                                Without a direction: down now, up a frame later
//                                (through the command buffer's wait).
//   in_mouse <x> <y> [click]     a mouse move to (x, y) in virtual-screen units
//                                (1024 by 768), then a left press and release.
// A wrong line prints its usage and posts nothing. Main thread only.
#include <cstdint>

namespace kyv {

class DevInputCommands {
public:
    // Registers in_key and in_mouse (a name the table holds already stays).
    static void Register();
};

} // namespace kyv
