// The mode table, the server settings and the rules factory.
#include "rules/RulesFactory.h"

#include <algorithm>
#include <memory>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "rules/Bonus.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayOverlay.h"
#include "rules/GameplayRules.h"
#include "rules/GameplayRules_CaptureFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "rules/GameplayRules_DestructionZone.h"
#include "rules/GameplayRules_GateHunt.h"
#include "rules/GameplayRules_Greed.h"
#include "rules/GameplayRules_Jamboree.h"
#include "rules/GameplayRules_MarkGate.h"
#include "rules/GameplayRules_MissionScript.h"
#include "rules/GameplayRules_Pathfinder.h"
#include "rules/GameplayRules_Race.h"
#include "rules/GameplayRules_Ravock.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "rules/RacerRoster.h"
#include "script/ScriptServer.h"
#include "world/game/GameLogic.h"
#include "world/player/ServerSettingHooks.h"

namespace kyv::ai {

// Defines the server settings of the game modes and builds the rules object for a level.
// InstallGameplayRules registers CreateGameplayRulesForLevel as the factory; it settles mode, bot
// count and career level from the settings or, on a reload, from the old rules, which it then
// destroys. CreateRulesOfMode picks the class, and MakeCurrent hands the object over as the
// current rules. The definition tables must be in place before OnInit, since the modes read their
// scores from them there. Local racers and bots are prepared last.
Cvar g_svNextLevel(CVAR_STRING, "sv_nextLevel", "nz1", nullptr, CVAR_NETSYNC, OnServerLevelSettingChanged);
// The value is bounded to 0..kMaxBots; in a network game the factory also caps it with
// sv_maxPlayers.
Cvar g_svNumBots("sv_numBots", "5", nullptr, CVAR_NETSYNC, 0, kMaxBots, OnServerLevelSettingChanged);
Cvar g_svVehicleClass("sv_vehicleClass", "0", nullptr, CVAR_NETSYNC, 0, 7, OnServerVehicleClassChanged);
Cvar g_svMaxPlayers("sv_maxPlayers", "8", nullptr, CVAR_NETSYNC, 1, 8);
// Used up by the next rules creation, which copies the text and then empties the setting.
Cvar g_svCareerLevel(CVAR_STRING, "sv_careerLevel", "", nullptr, 0);
// The limit of both the offroad race and Reversi, as GetGameLimitCvar maps them.
Cvar g_svLapCount("sv_lapCount", "2", nullptr, CVAR_NETSYNC, 1, 8, OnServerScoreSettingChanged);
Cvar g_svMaxScoreTimeAttack("sv_maxScoreTimeAttack", "75", nullptr, CVAR_NETSYNC, 10.0f, 10000.0f,
                            OnServerScoreSettingChanged);
Cvar g_svMaxScoreDestruction("sv_maxScoreDestruction", "150", nullptr, 0, 1.0f, 50000.0f,
                             OnServerScoreSettingChanged);
// GameplayRules_Ravock::OnInit copies this into its score limit, so rules created later start with
// the value set here.
Cvar g_svMaxScoreRavock("sv_maxScoreRavock", "150", nullptr, 0, 1.0f, 50000.0f, OnServerScoreSettingChanged);
// One gate count serves both Pathfinder and Gate Hunt.
Cvar g_svMaxGates("sv_maxGates", "30", nullptr, CVAR_NETSYNC, 2, 30, OnServerScoreSettingChanged);
Cvar g_svMaxScoreMarkGate("sv_maxScoreMarkGate", "500", nullptr, CVAR_NETSYNC, 1.0f, 50000.0f,
                          OnServerScoreSettingChanged);
Cvar g_svMaxScoreJamboree("sv_maxScoreJamboree", "5", nullptr, CVAR_NETSYNC, 1.0f, 50000.0f,
                          OnServerScoreSettingChanged);
Cvar g_svMaxScoreCaptureFlag("sv_maxScoreCaptureFlag", "100", nullptr, CVAR_NETSYNC, 1.0f, 50000.0f,
                             OnServerScoreSettingChanged);
Cvar g_svMaxScoreReturnFlag("sv_maxScoreReturnFlag", "50", nullptr, CVAR_NETSYNC, 1.0f, 50000.0f,
                            OnServerScoreSettingChanged);
Cvar g_svMaxScoreChaseFlag("sv_maxScoreChaseFlag", "100", nullptr, CVAR_NETSYNC, 1.0f, 50000.0f,
                           OnServerScoreSettingChanged);
Cvar g_svMaxScoreGreed("sv_maxScoreGreed", "50", nullptr, CVAR_NETSYNC, 1.0f, 50000.0f,
                       OnServerScoreSettingChanged);
Cvar g_svKnockoutTime("sv_knockoutTime", "20", nullptr, CVAR_NETSYNC, 1.0f, 600.0f,
                      OnServerScoreSettingChanged);
Cvar g_svHandicap("sv_handicap", "1", nullptr, 0, 0, 1);
Cvar g_svRespawnTime("sv_respawnTime", "1", nullptr, 0, 0.0f, 10.0f);
Cvar g_svAutoRespawnTime("sv_autoRespawnTime", "3", nullptr, 0, 0.0f, 10.0f);
Cvar g_svLogGameplayStatistic("sv_logGameplayStatistic", "0", nullptr, CVAR_NOSAVE, 0, 1);

float g_testRunStartRealTime = 0.0f;

namespace {

// The lobby rules of the network lobby level: nothing to race, the local
// player seated in slot 0.
class LobbyRules final : public GameplayRules {
public:
    bool IsLobby() const override { return true; }
    bool Postload() override;
    // The racer table, then the server settings.
    void DrawDebug() override;
    // The lobby writes nothing, so ReadNetState must read nothing either; changing one without the
    // other would put the stream out of step.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override { (void)stream; }
    void ReadNetState(kyvNet::BitStreamDelta& stream) override { (void)stream; }
};

void LobbyRules::DrawDebug() {
    if (g_clDrawGameplayInfo.GetInt() == 0) return;
    GameplayOverlay overlay;
    // The racer table is laid out first and the lobby panel is added to the same overlay, so a
    // single draw call shows both.
    LayOutGameplayOverlay(*this, OverlayScreenHeight(), OverlayCellWidth(), overlay);
    LayOutLobbyPanel(OverlayScreenWidth(), OverlayScreenHeight(), overlay);
    DrawGameplayOverlay(overlay);
}

bool LobbyRules::Postload() {
    GameLogic* logic = GetGameLogic();
    // Without game logic there is nobody to seat, and the lobby still loads.
    if (logic == nullptr) return true;
    PlayerSlot& slot = logic->GetPlayers().GetSlot(0);
    slot.m_name.Assign(GetProfilePlayerName(0));
    SeatLocalPlayer();
    // The slot reference is still used after SeatLocalPlayer, so seating must leave the slot where
    // it is.
    slot.m_color = PickFreeRacerColor(0);
    return true;
}

// A new empty table of the script state.
ScriptDict NewTable() {
    return ScriptDict(GetScriptServer().GetState());
}

// The class of a mode. A type that names no mode (None, or a number from a
// hostile list) plays by the base rules.
std::unique_ptr<GameplayRules> CreateRulesOfMode(int32_t type) {
    // All race types share one class, which is why the exact type has to be kept in m_gameplayType
    // as well.
    if (IsRaceGameplay(type)) return std::make_unique<GameplayRules_Race>();
    if (type == kGameplayMissionScript) return std::make_unique<GameplayRules_MissionScript>();
    if (type == kGameplayGreed) return std::make_unique<GameplayRules_Greed>();
    if (type == kGameplayPathfinder) return std::make_unique<GameplayRules_Pathfinder>();
    if (type == kGameplayGateHunt) return std::make_unique<GameplayRules_GateHunt>();
    if (type == kGameplayMarkGate) return std::make_unique<GameplayRules_MarkGate>();
    if (type == kGameplayJamboree) return std::make_unique<GameplayRules_Jamboree>();
    if (type == kGameplayCaptureFlag) return std::make_unique<GameplayRules_CaptureFlag>();
    if (type == kGameplayReturnFlag) return std::make_unique<GameplayRules_ReturnFlag>();
    if (type == kGameplayChaseFlag) return std::make_unique<GameplayRules_ChaseFlag>();
    if (type == kGameplayDestructionZone) return std::make_unique<GameplayRules_DestructionZone>();
    if (type == kGameplayRavock) return std::make_unique<GameplayRules_Ravock>();
    return std::make_unique<GameplayRules>();
}

bool IsNetworkGame() {
    const GameLogic* logic = GetGameLogic();
    return logic != nullptr && logic->IsMultiplayer();
}

// Fills what the factory gives every rules object and makes it current.
GameplayRules& MakeCurrent(std::unique_ptr<GameplayRules> rules, const char* levelName, int32_t botCount,
                           int32_t reloadCount) {
    // The reference is taken before the pointer is moved away. Ownership goes to the current-rules
    // holder, so the reference is good only until the current rules are destroyed or replaced.
    GameplayRules& made = *rules;
    made.m_levelName.Assign(levelName);
    made.m_botCount = botCount;
    made.m_reloadCount = reloadCount;
    made.m_statusWord = 1;
    // The rules become current here, before the caller has filled in the tables and called OnInit,
    // so code that runs during OnInit can already find them as the current rules.
    SetCurrentRules(std::move(rules));
    return made;
}

} // namespace

// Maps a mode to the setting that ends it: laps, gates, points or the knockout time. Modes without
// such a setting, the mission script among them, give null, so the caller must check.
Cvar* GetGameLimitCvar(int32_t type) {
    switch (type) {
        case kGameplayOffroadRace:
        case kGameplayReversi: return &g_svLapCount;
        case kGameplayDestructionZone: return &g_svMaxScoreDestruction;
        case kGameplayRavock: return &g_svMaxScoreRavock;
        case kGameplayPathfinder:
        case kGameplayGateHunt: return &g_svMaxGates;
        case kGameplayMarkGate: return &g_svMaxScoreMarkGate;
        case kGameplayJamboree: return &g_svMaxScoreJamboree;
        case kGameplayCaptureFlag: return &g_svMaxScoreCaptureFlag;
        case kGameplayReturnFlag: return &g_svMaxScoreReturnFlag;
        case kGameplayChaseFlag: return &g_svMaxScoreChaseFlag;
        case kGameplayGreed: return &g_svMaxScoreGreed;
        case kGameplayTimeAttack: return &g_svMaxScoreTimeAttack;
        case kGameplayKnockoutRace: return &g_svKnockoutTime;
        default: return nullptr;
    }
}

// Returns false only when the game logic wants no rules, and even then the old ones are destroyed.
// Other calls end with a new current object, if need be of the base class.
bool CreateGameplayRulesForLevel(const char* levelName, bool reload) {
    GameLogic* logic = GetGameLogic();
    if (logic != nullptr && logic->IsNoRules()) {
        DestroyCurrentRules();
        return false;
    }
    const char* level = levelName != nullptr ? levelName : "";
    LoadBotNickNames();
    LoadRacerColors();
    LoadVehicleClassification();

    const bool networkGame = IsNetworkGame();
    int32_t mode = g_svGameMode.GetInt();
    int32_t botCount = std::min(g_svNumBots.GetInt(), kMaxBots);
    // With 5 bots wanted and sv_maxPlayers at 4, a network game gets 4.
    if (networkGame) botCount = std::min(botCount, g_svMaxPlayers.GetInt());
    // The text is copied before the setting is emptied, so the career level counts for this
    // creation and is not picked up by the next one.
    FixedString<59> career(g_svCareerLevel.GetString());
    g_svCareerLevel.SetFromString("");
    if (networkGame) career.Assign("");

    int32_t reloadCount = 0;
    const GameplayRules* old = GetGameplayRules();
    if (reload && old != nullptr) {
        // A reload repeats the running game: mode, career level and bot count come from the old
        // rules and override the settings read above, which may have changed meanwhile. The count
        // goes up by one, while a fresh load starts at 0.
        mode = old->m_gameplayType;
        career = old->m_careerLevel;
        botCount = old->m_botCount;
        reloadCount = old->m_reloadCount + 1;
    }
    // The old pointer is dead after this, so everything needed from the old rules has to be copied
    // above.
    DestroyCurrentRules();

    if (StrIEqual(level, "mp_lobby")) {
        GameplayRules& rules = MakeCurrent(std::make_unique<LobbyRules>(), level, botCount, reloadCount);
        // The lobby has no definitions, but OnInit still gets two valid empty tables to read from.
        rules.m_gameplayDef = NewTable();
        rules.m_levelDef = NewTable();
        rules.m_gameplayType = kGameplayNone;
        rules.OnInit();
        KYV_LOG_INFO("Gameplay rules %s for level %s", "lobby", level);
        return true;
    }
    if (StrIEqual(level, "mainmenu")) {
        // The main menu runs its level's mission script (as mode 0).
        GameplayRules& rules = MakeCurrent(CreateRulesOfMode(kGameplayMissionScript), level, botCount, reloadCount);
        rules.m_gameplayDef = NewTable();
        rules.m_levelDef = NewTable();
        // The object is of the mission script class, but its type stays None.
        rules.m_gameplayType = kGameplayNone;
        rules.OnInit();
        PrepareLocalRacer(0, 0);
        KYV_LOG_INFO("Gameplay rules %s for level %s", "Mission_Script", level);
        return true;
    }

    ScriptDict globals = GetScriptServer().GetGlobals();
    ScriptDict levelDefs;
    ScriptDict levelDef;
    // A missing LevelDef table or a level not listed in it gives an empty table, so later lookups
    // find no key instead of failing.
    if (!globals.GetTable("LevelDef", levelDefs) || !levelDefs.GetTable(level, levelDef)) levelDef = NewTable();
    // The level's own mode is used only when none was chosen; a mode from the setting or from a
    // reload takes precedence.
    if (mode == kGameplayNone) {
        int32_t levelMode = 0;
        if (levelDef.GetInt("gameplay_type", levelMode)) {
            if (levelMode < 0 || levelMode > kGameplayTypeCount) {
                KYV_LOG_ERROR("Wrong gameplay type for level %s", level);
                // Values outside 0..kGameplayTypeCount are refused. On a fresh load g_svGameMode
                // is what gave None above, so the base rules follow.
                levelMode = g_svGameMode.GetInt();
            }
            mode = levelMode;
        }
    }
    ScriptDict gameplayDef;
    ScriptDict gameplayDefs;
    // Modes count from 1 and the definitions from 0, so mode 1 reads entry 0. Testing mode < 1
    // first keeps mode 0 from asking for entry -1.
    if (mode < 1 || !globals.GetTable("GameplayDef", gameplayDefs) || !gameplayDefs.GetTableAt(mode - 1, gameplayDef))
        gameplayDef = NewTable();

    GameplayRules& rules = MakeCurrent(CreateRulesOfMode(mode), level, botCount, reloadCount);
    rules.m_gameplayDef = gameplayDef;
    rules.m_levelDef = levelDef;
    rules.m_careerLevel = career;
    rules.m_gameplayType = mode;
    // Has to follow the four assignments above: the Ravock and Return_Flag rules, for instance,
    // read their scores from m_gameplayDef in it.
    rules.OnInit();
    KYV_LOG_INFO("Gameplay rules %s for level %s", mode != kGameplayNone ? GetGameplayTypeName(mode) : "base",
                 level);

    // Split screen prepares racers 0 and 1. Otherwise a local game prepares its own slot, or slot
    // 0 while the local slot is negative; a network game without split screen prepares none here.
    if (logic != nullptr && logic->IsSplitScreen()) {
        PrepareLocalRacer(0, 0);
        PrepareLocalRacer(1, 1);
    } else if (logic != nullptr && !networkGame) {
        PrepareLocalRacer(logic->GetLocalSlot() >= 0 ? logic->GetLocalSlot() : 0, 0);
    }
    // Runs after the local racers are in place and takes the count from the rules, so a change
    // made to m_botCount in OnInit is respected.
    PrepareBots(reload, rules.m_botCount);
    return true;
}

// Must run before the first level is loaded, so that the factory and the checkpoint, bonus and
// flag classes are there when the level needs them.
void InstallGameplayRules() {
    SetRulesFactory(&CreateGameplayRulesForLevel);
    InstallCheckpointClasses();
    InstallBonusClasses();
    InstallFlagClasses();
}

void UninstallGameplayRules() {
    // Only the factory is withdrawn; the installed classes are left as they are.
    SetRulesFactory(nullptr);
}

} // namespace kyv::ai
