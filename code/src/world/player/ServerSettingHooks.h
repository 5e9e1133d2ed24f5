#pragma once
// The change callbacks of the server settings (the sv_* cvars): the lobby
// screens hear of a change through an engine event; on a hosting server a
// change of level, mode, bots or vehicle class also refreshes the public
// description and resets the players' ready flags. Main thread only.
#include <cstdint>

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyv::ai {

// Engine event of a changed server setting: param1 1 for the vehicle class,
// 0 for every other setting.
inline constexpr int32_t kServerSettingChangedEvent = 50038;

// The score and limit settings: the event with 0. Each callback answers
// true: the change stands.
bool OnServerScoreSettingChanged(Cvar* cvar, uintptr_t userData);
// Level, mode and bots: on a server MpUpdateServerInfo, then
// SV_ResetPlayersReady; then the event with 0.
bool OnServerLevelSettingChanged(Cvar* cvar, uintptr_t userData);
// The vehicle class: as the level settings, the event with 1.
bool OnServerVehicleClassChanged(Cvar* cvar, uintptr_t userData);

// What a server does before the event: the public description's refresh and
// the ready reset (null: MpUpdateServerInfo and SV_ResetPlayersReady). Tests
// put recorders in; both null restores the game's.
using ServerSettingAction = void (*)();
void SetServerSettingActions(ServerSettingAction updateServerInfo, ServerSettingAction resetPlayersReady);

} // namespace kyv::ai
