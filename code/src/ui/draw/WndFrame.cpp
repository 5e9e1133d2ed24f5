// Window frames (see WndFrame.h).
#include "ui/draw/WndFrame.h"

namespace kyv {

KYV_IMPLEMENT_CLASS(WndFrame, kyvUnk, kNoScriptExports)

} // namespace kyv
