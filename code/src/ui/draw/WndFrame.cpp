// The window frame base (see WndFrame.h) and its script class.
#include "ui/draw/WndFrame.h"

#include "script/ScriptCall.h"

namespace kyv {

namespace {

// Draw(x, y, width, height, clip x, clip y, clip width, clip height, colour).
int WndFrameDraw(IScriptMethodCall& call) {
    WndFrame* self = static_cast<WndFrame*>(call.GetObject(0, WndFrame::s_classInfo));
    if (!self) return 0;
    const UiRect rect{call.GetFloat(1), call.GetFloat(2), call.GetFloat(3), call.GetFloat(4)};
    const UiRect clip{call.GetFloat(5), call.GetFloat(6), call.GetFloat(7), call.GetFloat(8)};
    self->Draw(rect, clip, uint32_t(call.GetInt(9)));
    return 0;
}

const ScriptExportEntry s_wndFrameExports[] = {{"Draw", &WndFrameDraw}, {nullptr, nullptr}};

} // namespace

KYV_IMPLEMENT_CLASS(WndFrame, kyvUnk, s_wndFrameExports)

} // namespace kyv
