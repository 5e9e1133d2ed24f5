// The game's console commands.
#include "world/script/GameCommands.h"

#include <charconv>

#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Xml.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"
#include "world/script/GameCommandsInternal.h"
#include "world/vehicles/VehicleCommands.h"

namespace kyv::ai {

namespace {

// The names of the save and load events not yet handled. Each posted event
// carries the address of a slot of its own, taken until the application has
// read the name and handed the slot back (ReleaseSaveEventName): two commands
// typed in one frame never share a name.
struct SaveEventName {
    // Room for 255 characters and the terminator. The address of this buffer is what the event
    // carries and what ReleaseSaveEventName compares.
    char m_text[256] = {};
    bool m_taken = false;
};
// Static storage keeps each address valid after the command returns, which is needed because the
// event is read later. The size sets how many saves and loads, counted together, can wait at once.
SaveEventName g_saveEventNames[kMaxPendingSaveEvents];

// Posts the save (120) or load (119) event with the typed name (empty
// without one); the application names the file after it. Refused, with a
// line, while every slot waits for its event.
void PostSaveEvent(const CommandArgs& args, int32_t eventId, const char* command) {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    // Takes the first free slot; a slot released early is reused before later ones, so slot order
    // says nothing about event order.
    SaveEventName* slot = nullptr;
    for (SaveEventName& candidate : g_saveEventNames) {
        if (candidate.m_taken) continue;
        slot = &candidate;
        break;
    }
    if (slot == nullptr) {
        ConsolePrint("^1%s: refused, %d saves and loads already wait to be done\n", command,
                     kMaxPendingSaveEvents);
        return;
    }
    // The name is copied because the event outlives this call. The slot was used before, so
    // without a typed name it must be overwritten with an empty text, or the previous name would
    // be sent again.
    StrCopy(slot->m_text, sizeof(slot->m_text), args.Count() >= 2 ? args[1] : "");
    slot->m_taken = true;
    // The address travels as an integer in the event, and the receiver has to turn it back into a
    // text pointer and then release it.
    if (!kernel->Post(KernelEvent{eventId, reinterpret_cast<intptr_t>(slot->m_text), 0})) {
        // An event that was not queued will never be handled, so nobody else would hand this slot
        // back. Without this line each refused post would use up one slot for good.
        slot->m_taken = false;
        ConsolePrint("^1%s: refused, the event queue is full\n", command);
    }
}

} // namespace

namespace commands {

// Scans for both slash styles and the colon, so "a/b", "a\b" and "c:x" all fail. The name must not
// be null, and an empty one passes, so TestMapSave rejects both beforehand.
bool IsBareFileName(const char* name) {
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') return false;
    // Two dots in a row are refused anywhere in the name: "scene.xml" passes, "a..b" does not.
    return StrFind(name, "..") == nullptr;
}

bool ParseWholeInt(const char* text, int32_t& out) {
    if (text == nullptr) return false;
    const char* end = text + StrLen(text);
    // from_chars ignores the locale and skips no leading spaces, and it takes no '+'. "-5" is
    // accepted; "12abc" stops at the 'a' and fails the end test, and "99999999999" fails with a
    // range error.
    const std::from_chars_result result = std::from_chars(text, end, out);
    return result.ec == std::errc() && result.ptr == end && result.ptr != text;
}

void Nothing(const CommandArgs&) {}

void TestSave(const CommandArgs& args) { PostSaveEvent(args, 120, "testSave"); }
void TestLoad(const CommandArgs& args) { PostSaveEvent(args, 119, "testLoad"); }

void TestMapSave(const CommandArgs& args) {
    // Without a name there is nothing to save to, and the command ends without a message.
    if (args.Count() < 2 || StrIsEmpty(args[1])) return;
    const char* name = args[1];
    if (!IsBareFileName(name)) {
        ConsolePrint("^1testMapSave: refused '%s': give a bare file name (no folder, drive or '..')\n", name);
        return;
    }
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    PathString path;
    // Turns the bare name into a full path in the user folder; when that fails nothing is built or
    // written.
    if (!MakeUserFilePath(name, path)) return;
    xml::Document document;
    // Nests the nodes as Scene, then EntityContainer, and the container writes its entities into
    // the inner one.
    xml::Node node = xml::Node::AppendChild(xml::Node::AppendChild(document.Root(), "Scene"), "EntityContainer");
    const GameLogic* logic = GetGameLogic();
    // With no game logic running, the scene is saved as a non-client one.
    const bool client = logic != nullptr && logic->IsClient();
    // The steps run left to right and stop at the first failure, so the file is written only after
    // the container has filled the node. All three failures share the message below.
    if (!node.IsEmpty() && container->SaveScene(node, client) && document.Save(path.c_str()))
        ConsolePrint("Saved ok to '%s'\n", path.c_str());
    else
        KYV_LOG_ERROR("Failed to save map to '%s'", path.c_str());
}

} // namespace commands

namespace {

// One row of the table below. A null completion means the command offers no candidates for its
// arguments.
struct GameCommand {
    const char* name;
    CommandHandler handler;
    CompletionHandler completion;
};

// In registration order.
constexpr GameCommand kGameCommands[] = {
    {"e_dump", commands::EntityDump, nullptr},
    {"e_setProperty", commands::EntitySetProperty, commands::CompleteEntitySetProperty},
    {"e_event", commands::EntityEvent, commands::CompleteEntityEvent},
    {"e_spawn", commands::EntitySpawn, commands::CompleteEntityDef},
    {"e_list", commands::EntityList, nullptr},
    {"e_listUpdating", commands::EntityListUpdating, nullptr},
    {"e_listRenderable", commands::EntityListRenderable, nullptr},
    {"e_listByClass", commands::EntityListByClass, commands::CompleteEntityClass},
    {"e_listByClassExact", commands::EntityListByClassExact, commands::CompleteEntityClass},
    {"e_listObstacles", commands::EntityListObstacles, nullptr},
    {"e_reportSize", commands::EntityReportSize, nullptr},
    {"e_jump", commands::EntityJump, commands::CompleteEntityEvent},
    {"cl_fadeout", commands::FadeOut, nullptr},
    {"cl_fadein", commands::FadeIn, nullptr},
    {"god", commands::Nothing, nullptr},
    {"energizer", commands::Nothing, nullptr},
    {"undying", commands::Nothing, nullptr},
    {"notarget", commands::Nothing, nullptr},
    {"give", commands::Give, commands::CompleteGive},
    {"dbg_saveMap", commands::DbgSaveMap, nullptr},
    {"dbg_saveEnvSets", commands::DbgSaveEnvSets, nullptr},
    {"dbg_forceWakeUp", commands::DbgForceWakeUp, nullptr},
    {"dbg_checkStickedObj", commands::DbgCheckStickedObj, nullptr},
    {"testSave", commands::TestSave, nullptr},
    {"testLoad", commands::TestLoad, nullptr},
    {"testMapSave", commands::TestMapSave, nullptr},
    {"shakeView", commands::ShakeView, nullptr},
    {"screenFlash", commands::ScreenFlash, nullptr},
    {"screenFade", commands::ScreenFade, nullptr},
    {"testTraceLines", commands::TestTraceLines, nullptr},
    {"testEntityVisible", commands::TestEntityVisible, nullptr},
    {"cinematics_play", commands::CinematicsPlay, commands::CompleteCinematicsPlay},
    {"cinematics_stop", commands::CinematicsStop, nullptr},
    {"cinematics_reload", commands::CinematicsReload, nullptr},
    {"xinput_vibration", commands::XInputVibration, nullptr},
    {"unlockAchievement", commands::UnlockAchievement, nullptr},
    // Levels and network sessions.
    {"map_reload", commands::MapReload, nullptr},
    {"map", commands::Map, commands::CompleteLevelName},
    {"game", commands::Game, commands::CompleteGame},
    {"load_maps", commands::LoadMaps, nullptr},
    {"test_gameplays", commands::TestGameplays, nullptr},
    {"test_gameplaysNext", commands::TestGameplaysNext, nullptr},
    {"sv_start", commands::ServerStart, commands::CompleteLevelName},
    {"sv_stop", commands::ServerStop, nullptr},
    {"sv_addBot", commands::ServerAddBot, nullptr},
    {"kick", commands::Kick, nullptr},
    {"findLanGames", commands::FindLanGames, nullptr},
    {"connect", commands::Connect, commands::CompleteConnect},
    {"disconnect", commands::Disconnect, nullptr},
    {"say", commands::Say, nullptr},
    {"net_dumpByteFreq", commands::NetDumpByteFreq, nullptr},
    {"net_dumpSnapshots", commands::Nothing, nullptr},
    {"net_dumpNetCvars", commands::Nothing, nullptr},
};

} // namespace

void RegisterGameConsoleCommands() {
    // A name already present keeps its existing handler, so calling this again does not replace
    // anything. For a name listed twice in the table, the first row would win.
    for (const GameCommand& command : kGameCommands)
        if (!FindCommand(command.name)) RegisterCommand(command.name, command.handler, command.completion);
    RegisterVehicleConsoleCommands();
}

// Compares addresses, not text. A separate copy of the same name releases nothing, and two slots
// holding equal names stay apart; the caller must pass back the very pointer the event carried.
// Once released, the buffer may be overwritten by the next testSave or testLoad, so the name has
// to be read or copied before this call.
void ReleaseSaveEventName(const char* name) {
    for (SaveEventName& slot : g_saveEventNames)
        if (name == slot.m_text) slot.m_taken = false;
}

} // namespace kyv::ai
