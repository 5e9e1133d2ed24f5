#pragma once
// The online service's in-game overlay (the service's own screen over the
// game: friends, invitations, purchases). The local stand-in has no overlay
// and never opens one by itself; ReportOverlayState is where a service's
// notification enters, and what tests call. The game installs a listener
// that hears each change.
//
// Main thread only.

namespace kyv::online {

// Hears the overlay open (true) or close (false).
using OverlayListener = void (*)(bool active);

// Replaces the listener (null: nobody hears); returns the previous one.
OverlayListener SetOverlayListener(OverlayListener listener);
// The overlay opened or closed: the listener hears it when the state
// changes; a repeated report of the same state is dropped.
void ReportOverlayState(bool active);
bool IsOverlayShown();

} // namespace kyv::online
