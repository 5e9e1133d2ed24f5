// The logic classes that act on the rest of the game: HUD messages, console
// commands, script evaluation, relationship changes, level changes, the auto
// save, the corpse manager and the level rules.
#include <cfloat>
#include <cstring>
#include <string>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "entities/LogicEntities.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "world/ai/AIManager.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/Variant.h"
#include "world/game/GameLogic.h"
#include "world/player/LevelCommands.h"

namespace kyv::game {

using namespace ai;

namespace {

// In the 0xAARRGGBB order that DebugColour uses, only the green byte carries colour here; the
// leading FF is the alpha byte, which the debug sphere ignores.
constexpr uint32_t kLogicDebugGreen = 0xFF00FF00u;

// The bounds span the finite float range, so they hold back neither zero nor a negative number of
// seconds.
Cvar g_gameZombieRespawnTimer("game_zombieRespawnTimer", "30",
                              "Seconds before a dead zombie respawns while the level lets zombies respawn",
                              CVAR_SAVED, -FLT_MAX, FLT_MAX);

using HudMessageDesc = DataDescFor<LogicHudMessage>;
// The last text of a field is its key in the level data, and the last text of an input is the name
// that other entities' outputs are wired to. Existing levels depend on both, whatever the C++
// members are called.
constexpr DataDescEntry kHudMessageEntries[] = {
    HudMessageDesc::Field(&LogicHudMessage::m_message, "m_message", kDescKeyed, "message"),
    HudMessageDesc::Field(&LogicHudMessage::m_timeToShow, "m_timeToShow", kDescKeyed, "time_to_show"),
    HudMessageDesc::Field(&LogicHudMessage::m_messageMode, "m_messageMode", kDescKeyed, "message_mode"),
    HudMessageDesc::Input<&LogicHudMessage::ActionShowMessage>("ActionShowMessage", "ShowMessage"),
};
// Linking to g_baseEntityDataDesc keeps the base entity's own keys and inputs within reach of this
// class. constinit makes the compiler reject a header that would need run-time initialisation, so
// static constructors elsewhere can already rely on it.
constinit const DataDescHeader kHudMessageDataDesc =
    MakeDataDesc(kHudMessageEntries, "LogicHudMessage", &g_baseEntityDataDesc);

using ConsoleCommandDesc = DataDescFor<LogicConsoleCommand>;
constexpr DataDescEntry kConsoleCommandEntries[] = {
    ConsoleCommandDesc::Input<&LogicConsoleCommand::ActionExecCommand>("ActionExecCommand", "ExecCommand"),
};
constinit const DataDescHeader kConsoleCommandDataDesc =
    MakeDataDesc(kConsoleCommandEntries, "LogicConsoleCommand", &g_baseEntityDataDesc);

using EvalScriptDesc = DataDescFor<LogicEvalScript>;
constexpr DataDescEntry kEvalScriptEntries[] = {
    EvalScriptDesc::Input<&LogicEvalScript::ActionEval>("ActionEval", "Eval"),
};
constinit const DataDescHeader kEvalScriptDataDesc =
    MakeDataDesc(kEvalScriptEntries, "LogicEvalScript", &g_baseEntityDataDesc);

using RelationshipDesc = DataDescFor<LogicChangeRelationship>;
// The input names differ from the methods here: SetFriends reaches ActionSetFriendly and
// SetEnemies reaches ActionSetHostile. Search by this table when tracing a level's wiring.
constexpr DataDescEntry kRelationshipEntries[] = {
    RelationshipDesc::Field(&LogicChangeRelationship::m_group1, "m_group1", kDescKeyed, "group1"),
    RelationshipDesc::Field(&LogicChangeRelationship::m_group2, "m_group2", kDescKeyed, "group2"),
    RelationshipDesc::Input<&LogicChangeRelationship::ActionSetFriendly>("ActionSetFriendly", "SetFriends"),
    RelationshipDesc::Input<&LogicChangeRelationship::ActionSetNeutral>("ActionSetNeutral", "SetNeutral"),
    RelationshipDesc::Input<&LogicChangeRelationship::ActionSetHostile>("ActionSetHostile", "SetEnemies"),
};
constinit const DataDescHeader kRelationshipDataDesc =
    MakeDataDesc(kRelationshipEntries, "LogicChangeRelationship", &g_baseEntityDataDesc);

using ChangeLevelDesc = DataDescFor<LogicChangeLevel>;
constexpr DataDescEntry kChangeLevelEntries[] = {
    ChangeLevelDesc::Field(&LogicChangeLevel::m_nextLevelName, "m_nextLevelName", kDescKeyed,
                           "next_level_name"),
    ChangeLevelDesc::Input<&LogicChangeLevel::ActionChangeLevel>("ActionChangeLevel", "ChangeLevel"),
};
constinit const DataDescHeader kChangeLevelDataDesc =
    MakeDataDesc(kChangeLevelEntries, "LogicChangeLevel", &g_baseEntityDataDesc);

using AutoSaveDesc = DataDescFor<LogicAutoSave>;
constexpr DataDescEntry kAutoSaveEntries[] = {
    AutoSaveDesc::Input<&LogicAutoSave::ActionSave>("ActionSave", "Save"),
};
constinit const DataDescHeader kAutoSaveDataDesc =
    MakeDataDesc(kAutoSaveEntries, "LogicAutoSave", &g_baseEntityDataDesc);

using CorpseManagerDesc = DataDescFor<LogicCorpseManager>;
// There is no field to describe, because the switch these inputs flip lives in the AI manager and
// not in the entity.
constexpr DataDescEntry kCorpseManagerEntries[] = {
    CorpseManagerDesc::Input<&LogicCorpseManager::ActionEnableForcedDissolving>(
        "ActionEnableForcedDissolving", "EnableForcedDissolving"),
    CorpseManagerDesc::Input<&LogicCorpseManager::ActionDisableForcedDissolving>(
        "ActionDisableForcedDissolving", "DisableForcedDissolving"),
};
constinit const DataDescHeader kCorpseManagerDataDesc =
    MakeDataDesc(kCorpseManagerEntries, "LogicCorpseManager", &g_baseEntityDataDesc);

using LevelRulesDesc = DataDescFor<LogicLevelRules>;
// A level that places this entity without the zombie_respawn key keeps the member's default of
// true, so merely placing it turns respawning on at PostLoad.
constexpr DataDescEntry kLevelRulesEntries[] = {
    LevelRulesDesc::Field(&LogicLevelRules::m_zombieAutoRespawn, "m_zombieAutoRespawn", kDescKeyed,
                          "zombie_respawn"),
};
constinit const DataDescHeader kLevelRulesDataDesc =
    MakeDataDesc(kLevelRulesEntries, "LogicLevelRules", &g_baseEntityDataDesc);

// The HUD's script methods.
LogicHudMessage* HudMessageOf(IScriptMethodCall& call) {
    // The static_cast checks nothing itself; it relies on GetObject having matched argument 0
    // against the class record. The three methods below handle a null result.
    return static_cast<LogicHudMessage*>(call.GetObject(0, LogicHudMessage::ClassRecord()));
}

// One value is pushed on both paths, matching the returned 1, so a script call without a valid
// object still gets a result: empty text here, 0.0 and 0 in the two methods below.
int MethodGetMessage(IScriptMethodCall& call) {
    const LogicHudMessage* self = HudMessageOf(call);
    call.PushString(self != nullptr ? self->m_message.c_str() : "");
    return 1;
}

int MethodGetTimeToShow(IScriptMethodCall& call) {
    const LogicHudMessage* self = HudMessageOf(call);
    call.PushFloat(self != nullptr ? self->m_timeToShow : 0.0f);
    return 1;
}

int MethodGetMessageMode(IScriptMethodCall& call) {
    const LogicHudMessage* self = HudMessageOf(call);
    call.PushInt(self != nullptr ? self->m_messageMode : 0);
    return 1;
}

// The closing null pair marks the end of the list. Only a pointer goes into the class row further
// down, with no length beside it, so a new method must be added above that pair.
const ScriptExportEntry kHudMessageExports[] = {
    {"GetMessage", &MethodGetMessage},
    {"GetTimeToShow", &MethodGetTimeToShow},
    {"GetMessageMode", &MethodGetMessageMode},
    {nullptr, nullptr},
};

// The length of the text's longest line (lines end at a line feed or a
// carriage return, as the command buffer ends them).
size_t LongestLine(const char* text) {
    // For "ab", a carriage return, a line feed and "cdef", current runs 1, 2, 0, 0, 1, 2, 3, 4 and
    // the result is 4. Empty text gives 0.
    size_t longest = 0;
    size_t current = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' || *p == '\r') {
            current = 0;
            continue;
        }
        // The maximum is raised at each character and not at the line end, so a last line without
        // a line end counts too.
        if (++current > longest) longest = current;
    }
    return longest;
}

// Each instantiation is a plain function with the signature that the rows in
// InstallLogicServiceClasses store, which saves writing a factory per class.
template <class T> kyvUnk* CreateServiceLogic() { return new T(); }

} // namespace

Cvar& GetZombieRespawnTimerCvar() { return g_gameZombieRespawnTimer; }

// --- LogicHudMessage ---------------------------------------------------------------

ClassInfo& LogicHudMessage::ClassRecord() {
    // The lookup runs once, on the first call, and its result is dereferenced directly. The class
    // table must therefore know the name before anything asks for the record, and constructing an
    // entity already does so through SetClass. The other ClassRecord methods here follow the same
    // pattern.
    static ClassInfo& record = *FindGameClass("LogicHudMessage");
    return record;
}

// The base constructors have run by now, so the record set here is the one that stays: the most
// derived class sets it last.
LogicHudMessage::LogicHudMessage() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicHudMessage::GetDataDesc() const { return &kHudMessageDataDesc; }

void LogicHudMessage::ActionShowMessage(InputData& data) {
    (void)data;
    // Without text no event goes out, so the HUD is not told to fetch a message that is not there.
    if (m_message.empty()) {
        KYV_LOG_ERROR("LogicHudMessage: empty message for LogicHudMessage entity '%s' (%d)", GetName(),
                      m_id.value);
        return;
    }
    // The event carries the entity's id and no text, so a subscriber reads the message back from
    // the entity through the script methods and sees the members as they are at that moment.
    // Without a kernel the input has no effect.
    if (Kernel* kernel = GetKernel()) kernel->Send(-1, KernelEvent{kEventLogicHudMessage, m_id.value, 0});
}

// --- LogicConsoleCommand -----------------------------------------------------------

ClassInfo& LogicConsoleCommand::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicConsoleCommand");
    return record;
}

LogicConsoleCommand::LogicConsoleCommand() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicConsoleCommand::GetDataDesc() const { return &kConsoleCommandDataDesc; }

// The text is checked first, then put into the buffer, and the buffer runs last. The commands
// therefore take effect before this returns, inside the input that asked for them.
bool LogicConsoleCommand::ExecCommand(const char* text) {
    // Null becomes empty text, which passes the line check with a longest line of 0 and goes on to
    // Prepend like other text.
    if (text == nullptr) text = "";
    CommandBuffer& buffer = GetCommandBuffer();
    // Needed only for the second log line, which adds 1 for the newline that goes in with the
    // text: a command of 10 characters is reported as 11.
    const size_t length = std::strlen(text);
    bool taken = false;
    // The test has to come before Prepend, since afterwards the text would already be in the
    // buffer. A line of exactly kMaxLine characters still passes, and line ends do not count
    // towards it.
    if (LongestLine(text) > CommandBuffer::kMaxLine) {
        // The buffer would run the rest of a cut line as a command of its own.
        KYV_LOG_ERROR("LogicConsoleCommand '%s': a command line longer than %u characters, text dropped",
                      GetName(), CommandBuffer::kMaxLine);
    } else if (!buffer.Prepend(text)) {
        // In front of what the buffer holds: behind a pending "wait" and the
        // lines after it, the level's command would run late, or never when
        // a "quit" comes first.
        KYV_LOG_ERROR("LogicConsoleCommand '%s': %zu characters do not fit the command buffer, text dropped",
                      GetName(), length + 1);
    } else {
        taken = true;
    }
    // Runs even when the text was dropped, so commands that were already waiting still get their
    // turn. The result only tells whether the text was taken, not whether its commands succeeded.
    buffer.Execute();
    return taken;
}

void LogicConsoleCommand::ActionExecCommand(InputData& data) { ExecCommand(data.value.ToString()); }

// --- LogicEvalScript ---------------------------------------------------------------

ClassInfo& LogicEvalScript::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicEvalScript");
    return record;
}

LogicEvalScript::LogicEvalScript() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicEvalScript::GetDataDesc() const { return &kEvalScriptDataDesc; }

void LogicEvalScript::ActionEval(InputData& data) {
    // The script text is the value that arrives with the input; the entity has no key for it. A
    // null text is run as an empty chunk.
    const char* text = data.value.ToString();
    ScriptServer& scripts = GetScriptServer();
    // The server's last message is read straight after the failed call, while it still belongs to
    // this chunk.
    if (!scripts.ExecuteString(text != nullptr ? text : "", "eval_script"))
        KYV_LOG_ERROR("LogicEvalScript (%s): %s", GetName(), scripts.GetLastMessage());
}

// --- LogicChangeRelationship -------------------------------------------------------

ClassInfo& LogicChangeRelationship::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicChangeRelationship");
    return record;
}

LogicChangeRelationship::LogicChangeRelationship() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicChangeRelationship::GetDataDesc() const { return &kRelationshipDataDesc; }

bool LogicChangeRelationship::SetRelationship(int32_t value) {
    // Both members default to -1, so a key the designer left out fails this test just as a number
    // that is too large does. With group1 3 and group2 unset, the log shows 3 and -1 and the table
    // is not touched.
    const auto inRange = [](int32_t group) { return group >= 0 && group < RelationshipTable::kGroupCount; };
    if (!inRange(m_group1) || !inRange(m_group2)) {
        KYV_LOG_ERROR("LogicChangeRelationship: one of group is not specified. Group1: %d, group2: %d",
                      m_group1, m_group2);
        return false;
    }
    RelationshipTable* table = GetRelationshipTable();
    // False can also mean that there is no table or that the table refused the change; neither
    // case is logged here. For a mutual change, a second entity with the two groups swapped is
    // needed.
    return table != nullptr && table->SetRelationship(m_group1, m_group2, value);
}

// Which input fired decides the relationship; a value sent along with it is ignored. The same
// holds for the two inputs below.
void LogicChangeRelationship::ActionSetFriendly(InputData& data) {
    (void)data;
    SetRelationship(RelationshipTable::kFriendly);
}

void LogicChangeRelationship::ActionSetNeutral(InputData& data) {
    (void)data;
    SetRelationship(RelationshipTable::kNeutral);
}

void LogicChangeRelationship::ActionSetHostile(InputData& data) {
    (void)data;
    SetRelationship(RelationshipTable::kHostile);
}

// --- LogicChangeLevel --------------------------------------------------------------

ClassInfo& LogicChangeLevel::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicChangeLevel");
    return record;
}

LogicChangeLevel::LogicChangeLevel() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicChangeLevel::GetDataDesc() const { return &kChangeLevelDataDesc; }

bool LogicChangeLevel::ChangeLevel() {
    // An empty name ends here without a log line, unlike a name that finds no map.
    if (m_nextLevelName.IsEmpty()) return false;
    // FindLevelMap refuses names that are no data names (absolute, or still
    // climbing above the data root once normalised) as it refuses missing ones.
    const PathString level = FindLevelMap(m_nextLevelName.c_str());
    if (level.IsEmpty()) {
        KYV_LOG_ERROR("Level '%s' does not exist", m_nextLevelName.c_str());
        return false;
    }
    // The path that FindLevelMap returned is passed on, not the designer's text, so the level that
    // was checked is the one requested. The cvar may still refuse it, and that refusal becomes the
    // result.
    return SetCurrentLevelName(level.c_str(), false, false);
}

void LogicChangeLevel::ActionChangeLevel(InputData& data) {
    (void)data;
    // The result is dropped, so nothing tells the wiring entity that the change was refused.
    ChangeLevel();
}

// --- LogicAutoSave -----------------------------------------------------------------

ClassInfo& LogicAutoSave::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicAutoSave");
    return record;
}

LogicAutoSave::LogicAutoSave() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicAutoSave::GetDataDesc() const { return &kAutoSaveDataDesc; }

void LogicAutoSave::ActionSave(InputData& data) {
    (void)data;
    ScriptServer& scripts = GetScriptServer();
    // The chunk only calls a script function, so what gets saved is decided in script. Success
    // here means that the chunk ran without an error, not that a save was written.
    if (!scripts.ExecuteString("AutoSave()", "LogicAutoSave"))
        KYV_LOG_ERROR(
            "LogicAutoSave: failed to invoke AutoSave() script function (for LogicAutoSave '%s'): %s",
            GetName(), scripts.GetLastMessage());
}

// --- LogicCorpseManager ------------------------------------------------------------

ClassInfo& LogicCorpseManager::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicCorpseManager");
    return record;
}

LogicCorpseManager::LogicCorpseManager() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicCorpseManager::GetDataDesc() const { return &kCorpseManagerDataDesc; }

uint32_t LogicCorpseManager::DebugColour() const { return kLogicDebugGreen; }

void LogicCorpseManager::ActionEnableForcedDissolving(InputData& data) {
    (void)data;
    // The flag is a plain switch shared by all corpse managers, not a count: after two enables, a
    // single disable turns it off. Without an AI manager the request is lost and is not repeated
    // later.
    if (AIManager* manager = GetAIManager()) manager->m_forcedDissolving = true;
}

void LogicCorpseManager::ActionDisableForcedDissolving(InputData& data) {
    (void)data;
    if (AIManager* manager = GetAIManager()) manager->m_forcedDissolving = false;
}

// --- LogicLevelRules ---------------------------------------------------------------

ClassInfo& LogicLevelRules::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicLevelRules");
    return record;
}

LogicLevelRules::LogicLevelRules() { SetClass(&ClassRecord()); }

const DataDescHeader* LogicLevelRules::GetDataDesc() const { return &kLevelRulesDataDesc; }

bool LogicLevelRules::PostLoad() {
    // When the base fails to load, the level rule keeps its former setting.
    if (!LogicBase::PostLoad()) return false;
    // The rule belongs to the level and not to this entity, so with several LogicLevelRules
    // placed, the last one to get here decides. The member is copied once; changing it later has
    // no effect on the rule until PostLoad runs again.
    SetZombieRespawn(m_zombieAutoRespawn);
    return true;
}

// --- Installation ------------------------------------------------------------------

bool InstallLogicServiceClasses() {
    // One row for each class. The name must match the literal in that class's ClassRecord, or the
    // lookup there would ask for another record. Exports stay null for a class without script
    // methods of its own.
    struct Row {
        const char* name;
        uint32_t size;
        kyvUnk* (*create)();
        const ScriptExportEntry* exports;
    };
    const Row rows[] = {
        {"LogicHudMessage", sizeof(LogicHudMessage), &CreateServiceLogic<LogicHudMessage>,
         kHudMessageExports},
        {"LogicConsoleCommand", sizeof(LogicConsoleCommand), &CreateServiceLogic<LogicConsoleCommand>,
         nullptr},
        {"LogicEvalScript", sizeof(LogicEvalScript), &CreateServiceLogic<LogicEvalScript>, nullptr},
        {"LogicChangeRelationship", sizeof(LogicChangeRelationship),
         &CreateServiceLogic<LogicChangeRelationship>, nullptr},
        {"LogicChangeLevel", sizeof(LogicChangeLevel), &CreateServiceLogic<LogicChangeLevel>, nullptr},
        {"LogicAutoSave", sizeof(LogicAutoSave), &CreateServiceLogic<LogicAutoSave>, nullptr},
        {"LogicCorpseManager", sizeof(LogicCorpseManager), &CreateServiceLogic<LogicCorpseManager>, nullptr},
        {"LogicLevelRules", sizeof(LogicLevelRules), &CreateServiceLogic<LogicLevelRules>, nullptr},
    };
    bool ok = true;
    // InstallGameClass stands to the left of && so that it runs for each row. With ok in front,
    // the first failure would skip the remaining classes. If the third row fails, rows four to
    // eight are still installed and the result is false.
    for (const Row& row : rows)
        ok = InstallGameClass(row.name, row.size, row.create, nullptr, row.exports) && ok;
    return ok;
}

} // namespace kyv::game
