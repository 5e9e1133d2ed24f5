/*
 * Pairs a fixed set of integer state ids with their printable names through one table and a
 * bounds-checked lookup. An id is the name's position in the table, and the named constants repeat
 * those positions as literals, so table and constants must be changed together. Entity state
 * threads find a class's handler by comparing these ids, print them through the lookup in errors
 * and debug text, and write them into saved games. Changing the number of an existing state would
 * therefore make older saved entries resolve to another state, or to none.
 */
#pragma once
// The state ids every state thread shares: one table of names, indexed by
// id, serves the messages and debug text of the entities' threads and of
// every other owner's thread. Ids 0 to 111; 0 is "None". Constants only:
// safe from any thread.
#include <cstdint>

namespace kyv {

// Sizes the table and bounds the lookup. More names than this don't compile, but fewer do: the
// remaining entries become null pointers, and GetStateName would hand that null to its caller.
// Raise it only together with a new name.
inline constexpr int32_t kStateCount = 112;

// clang-format off
inline constexpr const char* kStateNames[kStateCount] = {
    "None", "Idle", "AggresiveIdle", "Relax", "In", "Out", "Open", "Opening", "Closed", "Closing", "Wakeup",
    "Sleep", "Inactive", "Active", "Deactivate", "Activate", "Combat", "Approaching", "InvestigateSound",
    "FaceBestSound", "FaceEnemy", "Seek", "Flee", "MeleeAttack", "MeleeAttack2", "RangeAttack", "Pain",
    "Death", "Dissolve", "Undissolve", "Roam", "Evade", "ScriptRunTo", "Threat", "CastedAway", "Sideways",
    "Throw", "IdleWait", "Strafe", "ScriptPatrol", "Patrol", "EstablishLineOfFire", "PressAttack",
    "TakeCoverFromDamage", "TakeCoverFromBestSound", "TakeCover", "TakeCoverShooting", "Retreat",
    "WaitInCover", "MoveToShootSpot", "ChangeShootPosition", "ReturnToIdle", "HideAndReload", "ForceGrenade",
    "StandFire", "SitFire", "MoveFire", "PlayActivity", "Destroy", "KneelDown", "Consume", "JumpAttack",
    "AfterAttack", "Explode", "Hang", "Exploration", "Teleport", "Appear", "Dumb", "Hide", "Born",
    "RamAttack", "BreakEntity", "Enrage", "SwarmIsolateStart", "Convulsion", "Aim", "Fall", "Rotate", "Move",
    "Jump", "Block", "Harvest", "PickingUpWeapon", "AlienView", "DoSwarmIsolate", "Reload", "RollGrenade",
    "Leap", "ReadyCheck", "CountDown", "Finish", "AutotestWait", "Save", "Load", "LoadAutoSave",
    "CheckSignIn", "SelectStorageDevice", "GameInvitation", "SESSION_CREATE_HOST", "SESSION_CREATE_CLIENT",
    "SESSION_SEARCH", "SESSION_PRE_GAME", "SESSION_REGISTER", "SESSION_START", "SESSION_IN_GAME",
    "SESSION_FINISH", "SESSION_DELETE", "FETCH_PLAYERS_STATS", "FETCH_LEADERBOARDS", "SAVE_PLAYERS_STATS",
    "LEADERBOARDS_FETCH_TIME_WAIT",
};
// clang-format on

// The name of a state id; "unknown" outside 0 .. kStateCount - 1 (a caller's
// id is never trusted to index the table).
constexpr const char* GetStateName(int32_t id) {
    // Both ends are checked because the id is signed: -1 and 112 give "unknown", 0 gives "None"
    // and 111 the last name. The result points to a string literal, so it stays valid and must not
    // be freed.
    return id >= 0 && id < kStateCount ? kStateNames[id] : "unknown";
}

// Doubles as the answer for no state: EntityStateThread::GetRunningStateId returns 0 when nothing
// runs, and a saved entry without a state is written with id 0.
inline constexpr int32_t kStateNone = 0;
// From here on each literal must equal the position of its name in kStateNames. Nothing in the
// code checks this: inserting a name in the middle of the table would shift every later name by
// one while the constants stayed, and messages would then show the wrong states.
inline constexpr int32_t kStateIdle = 1;
// Spelled with one "s" in both the constant and the table's text; a search for the usual spelling
// finds neither.
inline constexpr int32_t kStateAggresiveIdle = 2;
inline constexpr int32_t kStateRelax = 3;
inline constexpr int32_t kStateIn = 4;
inline constexpr int32_t kStateOut = 5;
inline constexpr int32_t kStateOpen = 6;
inline constexpr int32_t kStateOpening = 7;
inline constexpr int32_t kStateClosed = 8;
inline constexpr int32_t kStateClosing = 9;
inline constexpr int32_t kStateWakeup = 10;
inline constexpr int32_t kStateSleep = 11;
inline constexpr int32_t kStateInactive = 12;
inline constexpr int32_t kStateActive = 13;
inline constexpr int32_t kStateDeactivate = 14;
inline constexpr int32_t kStateActivate = 15;
inline constexpr int32_t kStateCombat = 16;
inline constexpr int32_t kStateApproaching = 17;
inline constexpr int32_t kStateInvestigateSound = 18;
inline constexpr int32_t kStateFaceBestSound = 19;
inline constexpr int32_t kStateFaceEnemy = 20;
inline constexpr int32_t kStateSeek = 21;
inline constexpr int32_t kStateFlee = 22;
inline constexpr int32_t kStateMeleeAttack = 23;
// A state of its own next to kStateMeleeAttack: a class that describes only id 23 has no handler
// for 24, and GotoState fails for it.
inline constexpr int32_t kStateMeleeAttack2 = 24;
inline constexpr int32_t kStateRangeAttack = 25;
inline constexpr int32_t kStatePain = 26;
inline constexpr int32_t kStateDeath = 27;
inline constexpr int32_t kStateDissolve = 28;
inline constexpr int32_t kStateUndissolve = 29;
inline constexpr int32_t kStateRoam = 30;
inline constexpr int32_t kStateEvade = 31;
inline constexpr int32_t kStateScriptRunTo = 32;
inline constexpr int32_t kStateThreat = 33;
inline constexpr int32_t kStateCastedAway = 34;
inline constexpr int32_t kStateSideways = 35;
inline constexpr int32_t kStateThrow = 36;
inline constexpr int32_t kStateIdleWait = 37;
inline constexpr int32_t kStateStrafe = 38;
inline constexpr int32_t kStateScriptPatrol = 39;
inline constexpr int32_t kStatePatrol = 40;
inline constexpr int32_t kStateEstablishLineOfFire = 41;
inline constexpr int32_t kStatePressAttack = 42;
inline constexpr int32_t kStateTakeCoverFromDamage = 43;
inline constexpr int32_t kStateTakeCoverFromBestSound = 44;
inline constexpr int32_t kStateTakeCover = 45;
inline constexpr int32_t kStateTakeCoverShooting = 46;
inline constexpr int32_t kStateRetreat = 47;
inline constexpr int32_t kStateWaitInCover = 48;
inline constexpr int32_t kStateMoveToShootSpot = 49;
inline constexpr int32_t kStateChangeShootPosition = 50;
inline constexpr int32_t kStateReturnToIdle = 51;
inline constexpr int32_t kStateHideAndReload = 52;
inline constexpr int32_t kStateForceGrenade = 53;
inline constexpr int32_t kStateStandFire = 54;
inline constexpr int32_t kStateSitFire = 55;
inline constexpr int32_t kStateMoveFire = 56;
inline constexpr int32_t kStatePlayActivity = 57;
inline constexpr int32_t kStateDestroy = 58;
inline constexpr int32_t kStateKneelDown = 59;
inline constexpr int32_t kStateConsume = 60;
inline constexpr int32_t kStateJumpAttack = 61;
inline constexpr int32_t kStateAfterAttack = 62;
inline constexpr int32_t kStateExplode = 63;
inline constexpr int32_t kStateHang = 64;
inline constexpr int32_t kStateExploration = 65;
inline constexpr int32_t kStateTeleport = 66;
inline constexpr int32_t kStateAppear = 67;
inline constexpr int32_t kStateDumb = 68;
inline constexpr int32_t kStateHide = 69;
inline constexpr int32_t kStateBorn = 70;
inline constexpr int32_t kStateRamAttack = 71;
inline constexpr int32_t kStateBreakEntity = 72;
inline constexpr int32_t kStateEnrage = 73;
inline constexpr int32_t kStateSwarmIsolateStart = 74;
inline constexpr int32_t kStateConvulsion = 75;
inline constexpr int32_t kStateAim = 76;
inline constexpr int32_t kStateFall = 77;
inline constexpr int32_t kStateRotate = 78;
inline constexpr int32_t kStateMove = 79;
inline constexpr int32_t kStateJump = 80;
inline constexpr int32_t kStateBlock = 81;
inline constexpr int32_t kStateHarvest = 82;
inline constexpr int32_t kStatePickingUpWeapon = 83;
inline constexpr int32_t kStateAlienView = 84;
inline constexpr int32_t kStateDoSwarmIsolate = 85;
inline constexpr int32_t kStateReload = 86;
inline constexpr int32_t kStateRollGrenade = 87;
inline constexpr int32_t kStateLeap = 88;
inline constexpr int32_t kStateReadyCheck = 89;
inline constexpr int32_t kStateCountDown = 90;
inline constexpr int32_t kStateFinish = 91;
inline constexpr int32_t kStateAutotestWait = 92;
inline constexpr int32_t kStateSave = 93;
inline constexpr int32_t kStateLoad = 94;
inline constexpr int32_t kStateLoadAutoSave = 95;
inline constexpr int32_t kStateCheckSignIn = 96;
inline constexpr int32_t kStateSelectStorageDevice = 97;
inline constexpr int32_t kStateGameInvitation = 98;
// From here to the last id the table's text is in capitals with underscores, so this one prints as
// "SESSION_CREATE_HOST". Search logs for that form, not for the constant's name.
inline constexpr int32_t kStateSessionCreateHost = 99;
inline constexpr int32_t kStateSessionCreateClient = 100;
inline constexpr int32_t kStateSessionSearch = 101;
inline constexpr int32_t kStateSessionPreGame = 102;
inline constexpr int32_t kStateSessionRegister = 103;
inline constexpr int32_t kStateSessionStart = 104;
inline constexpr int32_t kStateSessionInGame = 105;
inline constexpr int32_t kStateSessionFinish = 106;
inline constexpr int32_t kStateSessionDelete = 107;
inline constexpr int32_t kStateFetchPlayersStats = 108;
inline constexpr int32_t kStateFetchLeaderboards = 109;
inline constexpr int32_t kStateSavePlayersStats = 110;
// The last id, kStateCount - 1. To add a state without moving the others, append its name to the
// table, give it the constant 112 and raise kStateCount to 113.
inline constexpr int32_t kStateLeaderboardsFetchTimeWait = 111;

} // namespace kyv
