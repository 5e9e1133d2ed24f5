#pragma once
// The world's network session (world/player/NetSession.h) over the application's
// NetService: the level and network console commands reach the session
// layer through it, and so do the multiplayer natives (connections, LAN
// searches, ready flags, script calls). Installed with the game logic.
// Main thread only.
namespace kyv {

namespace ai {
class NetSession;
}

// The program's adapter; it asks the current services' NetService on every
// call, so tests that replace the services are heard.
ai::NetSession& GetGameNetSession();

} // namespace kyv
