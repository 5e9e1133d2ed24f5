// The developer input commands (see DevInputCommands.h).
#include "app/DevInputCommands.h"

#include <cmath>
#include <string>

#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"

namespace kyv {

// Named: the app library builds as one unit, where anonymous names meet.
namespace devinput {

bool PostInput(int32_t id, intptr_t param1, intptr_t param2) {
    Kernel* kernel = GetKernel();
    if (kernel && kernel->Post(KernelEvent{id, param1, param2})) return true;
    ConsolePrint("^1in: the kernel queue took no event %d", id);
    return false;
}

// The events of one key's change, as the window and the input system post
// them.
void PostKey(uint32_t key, bool down) {
    if (key >= KEY_PAD0_FIRST && key <= KEY_JOY_LAST) {
        PostInput(down ? EV_PAD_KEY_DOWN : EV_PAD_KEY_UP, intptr_t(key), 0);
    } else if (key >= KEY_MOUSE1 && key <= KEY_MOUSE5) {
        PostInput(down ? EV_MOUSE_DOWN : EV_MOUSE_UP, intptr_t(key - KEY_MOUSE1), 0);
    } else if (key == KEY_MWHEELUP || key == KEY_MWHEELDOWN) {
        // A wheel step has no release.
        if (down) PostInput(EV_MOUSE_WHEEL, key == KEY_MWHEELUP ? 1 : -1, 0);
    } else {
        PostInput(down ? EV_KEY_DOWN : EV_KEY_UP, intptr_t(key), 0);
    }
}

void CmdInKey(const CommandArgs& args) {
    const uint32_t key = args.Count() >= 2 ? KeyNameToCode(args[1]) : uint32_t(KEY_NONE);
    const bool directed = args.Count() == 3 && (StrIEqual(args[2], "down") || StrIEqual(args[2], "up"));
    if (key == KEY_NONE || (args.Count() != 2 && !directed)) {
        ConsolePrint("usage: in_key <key name> [down|up]");
        return;
    }
    if (directed) {
        PostKey(key, StrIEqual(args[2], "down"));
        return;
    }
    PostKey(key, true);
    // The release runs a frame later: the frame runs the buffers twice, and
    // wait counts runs. The name came from the table, so quoting it is safe.
    const std::string release = std::string("wait 2\nin_key \"") + KeyCodeToName(key) + "\" up";
    GetActiveCommandBuffer().Prepend(release.c_str());
}

bool ParseCoordinate(const char* text, float& out) {
    if (StrIsEmpty(text) || !StrIsNumber(text)) return false;
    out = StrToFloat(text);
    return std::isfinite(out);
}

void CmdInMouse(const CommandArgs& args) {
    float x = 0.0f;
    float y = 0.0f;
    const bool click = args.Count() == 4 && StrIEqual(args[3], "click");
    if ((args.Count() != 3 && !click) || !ParseCoordinate(args[1], x) || !ParseCoordinate(args[2], y)) {
        ConsolePrint("usage: in_mouse <x> <y> [click]");
        return;
    }
    if (!PostInput(EV_MOUSE_MOVE, FloatToEventParam(x), FloatToEventParam(y)) || !click) return;
    if (PostInput(EV_MOUSE_DOWN, 0, 0)) PostInput(EV_MOUSE_UP, 0, 0);
}

} // namespace devinput

void DevInputCommands::Register() {
    if (!FindCommand("in_key")) RegisterCommand("in_key", devinput::CmdInKey, nullptr);
    if (!FindCommand("in_mouse")) RegisterCommand("in_mouse", devinput::CmdInMouse, nullptr);
}

} // namespace kyv
