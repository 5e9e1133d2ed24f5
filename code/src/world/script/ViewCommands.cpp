// The player view console commands: fades, flashes and shakes of the first
// local player's view.
#include "core/ConsoleCommand.h"
#include "core/StringUtils.h"
#include "render/Camera.h"
#include "world/game/GameViews.h"
#include "world/script/GameCommandsInternal.h"

namespace kyv::ai {

namespace {

// Argument i as a number, or the fallback when it was not given.
float ArgOr(const CommandArgs& args, int i, float fallback) {
    return args.Count() > i ? StrToFloat(args[i]) : fallback;
}

} // namespace

namespace commands {

// cl_fadeout [time = 1]: to opaque black.
void FadeOut(const CommandArgs& args) {
    if (IPlayerView* view = GetPlayerView(0)) view->FadeTo(ViewColour{0.0f, 0.0f, 0.0f, 1.0f}, ArgOr(args, 1, 1.0f));
}

// cl_fadein [time = 1]: from black to clear.
void FadeIn(const CommandArgs& args) {
    if (IPlayerView* view = GetPlayerView(0)) view->FadeTo(ViewColour{}, ArgOr(args, 1, 1.0f));
}

// shakeView [radius = 200] [amplitude = 5] [frequency = 50] [duration = 2],
// felt at the current camera's eye (the origin without a camera).
void ShakeView(const CommandArgs& args) {
    IPlayerView* view = GetPlayerView(0);
    if (view == nullptr) return;
    const Camera* camera = GetCurrentCamera();
    const Vec3 origin = camera != nullptr ? camera->m_position : Vec3();
    view->AddShake(origin, ArgOr(args, 1, 200.0f), ArgOr(args, 2, 5.0f), ArgOr(args, 3, 50.0f), ArgOr(args, 4, 2.0f),
                   -1);
}

// screenFlash time: opaque white, fading out over the time.
void ScreenFlash(const CommandArgs& args) {
    if (args.Count() < 2) return;
    if (IPlayerView* view = GetPlayerView(0)) view->Flash(ViewColour{1.0f, 1.0f, 1.0f, 1.0f}, StrToFloat(args[1]));
}

// screenFade red green blue alpha [time = 1].
void ScreenFade(const CommandArgs& args) {
    if (args.Count() < 5) return;
    const ViewColour colour{StrToFloat(args[1]), StrToFloat(args[2]), StrToFloat(args[3]), StrToFloat(args[4])};
    if (IPlayerView* view = GetPlayerView(0)) view->FadeTo(colour, ArgOr(args, 5, 1.0f));
}

} // namespace commands

} // namespace kyv::ai
