// The creature family's cvars.
#include "creatures/monsters/MonsterCvars.h"

#include "core/Cvar.h"

namespace kyv::game {

namespace {

// These objects have internal linkage, so other files reach them through the accessors below, each
// of which returns a reference to the one object. An accessor must not be used from another file's
// static initializer, because the order in which files construct their globals is not fixed.
Cvar g_npcThink("npc_think", "1", "0 stops every creature's update", CVAR_NOSAVE, 0, 1);
Cvar g_npcIgnoreSounds("npc_ignoreSounds", "0", "1 switches the creatures' hearing off", CVAR_NOSAVE, 0, 1);
Cvar g_npcIgnoreDormant("npc_ignoreDormant", "0", "1 keeps every creature awake", CVAR_NOSAVE, 0, 1);
// Declared without the 0 to 1 limits its neighbours have: BaseMonster::DrawDebug compares the
// value with a creature's entity id, so 57 selects creature 57.
Cvar g_npcDbgEnemy("npc_dbgEnemy", "0", "Creatures' enemy debug output", CVAR_NOSAVE);
Cvar g_npcDbgDormantState("npc_dbgDormantState", "0", "Creatures' dormancy debug output", CVAR_NOSAVE, 0, 1);
Cvar g_npcDbgHealth("npc_dbgHealth", "0", "Creatures' health debug output", CVAR_NOSAVE, 0, 1);
Cvar g_npcDbgSquad("npc_dbgSquad", "0", "Creatures' squad debug output", CVAR_NOSAVE, 0, 1);
Cvar g_npcDbgMovePP("npc_dbgMovePP", "0", "Creatures' ground probe debug drawing", CVAR_NOSAVE, 0, 1);
Cvar g_dbgAlwaysGib("dbg_alwaysGib", "0", "Every creature death gibs", CVAR_NOSAVE, 0, 1);
Cvar g_dbgAlwaysFatality("dbg_alwaysFatality", "0", "Every fatality is allowed", CVAR_NOSAVE, 0, 1);

} // namespace

// Returning the object rather than its value lets a caller read the current setting at each use,
// so a change made at run time takes effect.
Cvar& NpcThinkCvar() {
    return g_npcThink;
}
Cvar& NpcIgnoreSoundsCvar() {
    return g_npcIgnoreSounds;
}
Cvar& NpcIgnoreDormantCvar() {
    return g_npcIgnoreDormant;
}
Cvar& NpcDbgEnemyCvar() {
    return g_npcDbgEnemy;
}
Cvar& NpcDbgDormantStateCvar() {
    return g_npcDbgDormantState;
}
Cvar& NpcDbgHealthCvar() {
    return g_npcDbgHealth;
}
Cvar& NpcDbgSquadCvar() {
    return g_npcDbgSquad;
}
Cvar& NpcDbgMovePPCvar() {
    return g_npcDbgMovePP;
}
Cvar& DbgAlwaysGibCvar() {
    return g_dbgAlwaysGib;
}
Cvar& DbgAlwaysFatalityCvar() {
    return g_dbgAlwaysFatality;
}

} // namespace kyv::game
