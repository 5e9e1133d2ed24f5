#pragma once
// What game code asks of the script-driven UI (a warning box, the pause
// menu), and the game's answer to the online service's in-game overlay:
// while the overlay shows, held keys are released, the pads are disabled and
// the master volume (s_masterVolume) is lowered; a single-player game falls
// into the pause menu once nothing else holds the screen for half a second.
//
// The UI is the global script table UI with the methods ShowErrorMessage
// (title key, text, button count; returns the box's object id), RemoveUiObj
// (id) and ShowPauseMenu. Without a started script server, the table or the
// method a request does nothing and reports failure; an error inside the
// script is logged by the call. The UI sends the kernel event
// kEventUiObjectClosed with the object id as its second parameter when one
// of its objects closes.
//
// Main thread only.
#include <cstdint>

namespace kyv::ai {

inline constexpr int32_t kEventUiObjectClosed = 116;
inline constexpr int32_t kNoUiMessageBox = -1;
// Seconds the auto pause waits after a cinematic, a video or the 0x20
// control mode let go of the screen.
inline constexpr float kAutoPauseGrace = 0.5f;
// The share of the master volume kept while the overlay shows.
inline constexpr float kOverlayVolumeScale = 0.3f;
// Control mode bits: while one of the blocking bits is set the auto pause
// leaves the game alone (a menu or the console has the input); the holding
// bit restarts its grace time.
inline constexpr uint32_t kAutoPauseBlockingModes = 0x02 | 0x04 | 0x80;
inline constexpr uint32_t kAutoPauseHoldingMode = 0x20;

// Shows a warning box (title key "Warning_Title", two buttons or one); a box
// still shown is removed first. On the first call the closed-box listener
// joins the kernel. True when the UI answered with an object id other than
// -1, which becomes the current box; false otherwise (no current box then).
bool ShowUiErrorMessage(const char* text, bool twoButtons);
// Removes the current box, if any, and forgets it.
void RemoveUiErrorMessage();
// The current box's object id; kNoUiMessageBox when none is shown.
int32_t GetUiErrorMessageId();

// Asks the UI for the pause menu.
void ShowPauseMenu();

// Once a frame while the overlay shows over a single-player game. A playing
// cinematic or video restarts the grace time; a blocking control mode does
// nothing; the holding mode restarts the grace time. Otherwise, with grace,
// the grace time runs down by the game timer's real frame time and the pause
// menu is asked for once it is used up; without grace at once. The menu is
// asked for again every frame until one of the first cases applies.
void CheckAutoPause(bool grace);
// Seconds of grace left.
float GetAutoPauseGraceLeft();

// The overlay opened (true) or closed (false); nothing when the state does
// not change. Both release every held key. Opening disables the pads, keeps
// s_masterVolume's value and sets the cvar to 0.3 times it; closing enables
// the pads and puts the kept value back.
void SetOverlayActive(bool active);
bool IsOverlayActive();
// While the overlay keeps a lowered volume: the player's own s_masterVolume
// as the cvar's text (what settings and the profile store); else null.
const char* GetOverlayKeptMasterVolume();

// Whether a video plays. The default asks the sound's video player; tests
// install their own (null puts the default back). Returns the previous one.
using VideoPlayingQuery = bool (*)();
VideoPlayingQuery SetVideoPlayingQuery(VideoPlayingQuery query);

// Takes the closed-box listener out of the kernel and clears every state
// (no box, overlay inactive, no grace) without calling the UI or touching
// input and volume. For the shutdown and for tests.
void ResetOverlayPause();

} // namespace kyv::ai
