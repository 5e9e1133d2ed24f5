// The overlay notification of the online service (see OnlineOverlay.h).
#include "platform/online/OnlineOverlay.h"

namespace kyv::online {

namespace {

OverlayListener g_overlayListener = nullptr;
bool g_overlayShown = false;

} // namespace

OverlayListener SetOverlayListener(OverlayListener listener) {
    const OverlayListener previous = g_overlayListener;
    g_overlayListener = listener;
    return previous;
}

void ReportOverlayState(bool active) {
    if (active == g_overlayShown) return;
    g_overlayShown = active;
    if (g_overlayListener != nullptr) g_overlayListener(active);
}

bool IsOverlayShown() { return g_overlayShown; }

} // namespace kyv::online
