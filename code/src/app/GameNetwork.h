#pragma once
// The application's networking (app/NetService.h) over the network system
// (net/NetworkSystem.h): start-up and shut-down of the system with the
// world's hooks, its per-frame update, the loading-time service, the level
// hand-over, the session calls of the world's commands and natives, the
// developer channel, the achievements and the user services. Main thread
// only.
namespace kyv {

class NetService;

NetService& GetGameNetService();

} // namespace kyv
