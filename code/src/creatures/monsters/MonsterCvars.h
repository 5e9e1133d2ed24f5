#pragma once
// The cvars of the creature family (ints, never saved). npc_think 0 stops
// every creature's update after its dead branch; npc_ignoreDormant 1 keeps
// every creature awake; npc_ignoreSounds 1 switches hearing off; the npc_dbg*
// switches drive the creatures' debug output; dbg_alwaysGib and
// dbg_alwaysFatality force the death and fatality choices.
namespace kyv {
class Cvar;
}

namespace kyv::game {

Cvar& NpcThinkCvar();
Cvar& NpcIgnoreSoundsCvar();
Cvar& NpcIgnoreDormantCvar();
Cvar& NpcDbgEnemyCvar();
Cvar& NpcDbgDormantStateCvar();
Cvar& NpcDbgHealthCvar();
Cvar& NpcDbgSquadCvar();
Cvar& NpcDbgMovePPCvar();
Cvar& DbgAlwaysGibCvar();
Cvar& DbgAlwaysFatalityCvar();

} // namespace kyv::game
