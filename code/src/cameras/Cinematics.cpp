// Cinematic sequences.
#include "cameras/Cinematics.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "script/ScriptServer.h"
#include "sound/SoundSystem.h"
#include "text/DebugText.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/EntityContainer.h"

namespace kyv {

namespace {

Cvar g_cvarCinematicsIgnore("cinematics_ignore", "0", "Refuses every cinematic sequence", CVAR_SAVED, 0, 1);
Cvar g_cvarCinematicsSubtitles("cinematics_subtitles", "1", "Cinematic phrases send their subtitles", CVAR_SAVED,
                               0, 1);
// Read by scripts and the configuration only.
Cvar g_cvarCinematicsNoSounds("cinematics_noSounds", "0", "Cinematic sounds off (for scripts)", CVAR_NOSAVE, 0, 1);

constexpr const char* kDummyScript = "sys.out( 'dummy cinematics evan_script' )";
constexpr const char* kDummyConsole = "echo 'dummy cinematics evan_script'";

void SendCineEvent(int32_t id, intptr_t value, intptr_t parameter) {
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{id, value, parameter});
}

// A named table-valued entry of a script table.
struct TableEntry {
    std::string key;
    ScriptDict table;
};

// The table-valued entries of a table: the array items in index order, then
// the other entries in the language's order (keys that are strings or
// numbers, numbers as their text). Collected first so that no walk stays open
// while the entries are read.
std::vector<TableEntry> CollectTableEntries(const ScriptDict& table) {
    std::vector<TableEntry> entries;
    const int32_t size = table.GetSize();
    for (int32_t i = 0; i < size; ++i) {
        TableEntry entry{std::to_string(i + 1), ScriptDict()};
        if (table.GetTableAt(i, entry.table)) entries.push_back(std::move(entry));
    }
    ScriptDictIterator it(table);
    if (!it.Begin()) return entries;
    do {
        const char* key = nullptr;
        TableEntry entry;
        if (!it.GetKeyString(key) || !key || !it.GetValueTable(entry.table)) continue;
        entry.key = key;
        // An array item was taken above: its key reads as that index, its
        // text is the index's own and its value is the same table.
        int32_t index = 0;
        if (it.GetKeyInt(index) && index >= 1 && index <= size && entry.key == std::to_string(index)) {
            ScriptDict item;
            if (table.GetTableAt(index - 1, item) && item == entry.table) continue;
        }
        entries.push_back(std::move(entry));
    } while (it.Next());
    it.End();
    return entries;
}

// Calls the sequence table's method when it is a function. Through a handle
// of its own: the callback may free the sequence (a reload from a console
// line).
void CallSequenceMethod(const ScriptDict& table, const char* name) {
    ScriptDict callee = table;
    if (callee.BeginMethodCall(name)) callee.EndCall();
}

struct CommandTypeName {
    const char* name;
    int32_t type;
};

// In the order the type is tested.
constexpr CommandTypeName kCommandTypes[] = {
    {"phrase", Cinematics::kPhrase},         {"fadeout", Cinematics::kFadeOut},
    {"fadein", Cinematics::kFadeIn},         {"flash", Cinematics::kFlash},
    {"sound", Cinematics::kSound},           {"eval_script", Cinematics::kEvalScript},
    {"mission_script", Cinematics::kMissionScript}, {"entity_event", Cinematics::kEntityEvent},
    {"console", Cinematics::kConsole},       {"camera_anim", Cinematics::kCameraAnim},
};

std::string ReadText(const ScriptDict& table, const char* field, const char* defaultValue) {
    const char* text = table.GetStringDef(field, defaultValue);
    return text ? std::string(text) : std::string(defaultValue);
}

// Reads one command of the sequence into command; false rejects it (logged).
bool ParseSequenceCmdDesc(const Cinematics::Sequence& sequence, Cinematics::Command& command,
                          const ScriptDict& table) {
    const char* name = sequence.name.c_str();
    const char* typeText = nullptr;
    if (!table.GetString("type", typeText) || !typeText) {
        KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: No 'type' field for command in sequence '%s'", name);
        return false;
    }
    const std::string type = typeText;

    const Cinematics::Command* previous = sequence.commands.empty() ? nullptr : &sequence.commands.back();
    float delta = 0.0f;
    if (table.GetValueType("time_delta") != ScriptValueType::Nil) {
        // NaN is refused with the negative values: it would never be reached.
        if (!table.GetFloat("time_delta", delta) || !(delta >= 0.0f)) {
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: 'time_delta' for command in sequence '%s' could not be "
                          "negative",
                          name);
            return false;
        }
        command.time = previous ? previous->time + delta : delta;
    } else {
        float time = 0.0f;
        if (!table.GetFloat("time", time) || !(time >= 0.0f)) {
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Bad 'time' field for command in sequence '%s'", name);
            return false;
        }
        command.time = time;
    }
    if (previous && previous->time > command.time) {
        KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Time key for command in sequence '%s' should be greater or "
                      "equal to previous one",
                      name);
        KYV_LOG_ERROR("(command type: '%s', command time: %.2f, previous command time: %.2f)", type.c_str(),
                      double(command.time), double(previous->time));
        return false;
    }

    command.type = -1;
    for (const CommandTypeName& known : kCommandTypes) {
        if (StrIEqual(type.c_str(), known.name)) {
            command.type = known.type;
            break;
        }
    }
    switch (command.type) {
    case Cinematics::kPhrase:
        command.text1 = ReadText(table, "msg", "<No text>");
        command.text2 = ReadText(table, "snd", "");
        command.number = table.GetFloatDef("timeout", -1.0f);
        return true;
    case Cinematics::kFadeOut:
    case Cinematics::kFadeIn:
    case Cinematics::kFlash:
        command.number = table.GetFloatDef("time_to_fade", 1.0f);
        return true;
    case Cinematics::kSound:
        command.text1 = ReadText(table, "file", "<bad sound file name>");
        return true;
    case Cinematics::kEvalScript:
        command.text1 = ReadText(table, "cmd", "");
        if (command.text1.empty()) {
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Empty 'cmd' field for command 'eval_script' in sequence "
                          "'%s'",
                          name);
            command.text1 = kDummyScript;
        }
        return true;
    case Cinematics::kMissionScript:
        command.text1 = ReadText(table, "method", "");
        if (command.text1.empty())
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Empty 'method' field for command 'mission_script' in "
                          "sequence '%s'",
                          name);
        return true;
    case Cinematics::kEntityEvent:
        command.text1 = ReadText(table, "entity", "<no entity>");
        command.text2 = ReadText(table, "action", "<bad action>");
        command.text3 = ReadText(table, "param", "");
        if (command.text1.empty())
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Empty 'entity' field for command 'entity_event' in "
                          "sequence '%s'",
                          name);
        if (command.text2.empty())
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Empty 'action' field for command 'entity_event' in "
                          "sequence '%s'",
                          name);
        return true;
    case Cinematics::kConsole:
        command.text1 = ReadText(table, "cmd", "");
        if (command.text1.empty()) {
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Empty 'cmd' field for command 'console' in sequence '%s'",
                          name);
            command.text1 = kDummyConsole;
        }
        return true;
    case Cinematics::kCameraAnim:
        command.text1 = ReadText(table, "file", "");
        if (command.text1.empty())
            KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Empty 'file' field for command 'camera_anim' in "
                          "sequence '%s'",
                          name);
        return true;
    default:
        KYV_LOG_ERROR("Cinematics::ParseSequenceCmdDesc: Unknown type '%s' for command in sequence '%s'", type.c_str(),
                      name);
        return false;
    }
}

// Reads a sequence's total time and its commands; false rejects it (logged).
bool ParseSequenceDesc(Cinematics::Sequence& sequence, const char* name, const ScriptDict& table) {
    sequence.name = name;
    sequence.table = table;
    float totalTime = 0.0f;
    // NaN is refused: it would never end.
    if (table.GetValueType("totalTime") != ScriptValueType::Number || !table.GetFloat("totalTime", totalTime) ||
        !(totalTime >= 0.01f)) {
        KYV_LOG_ERROR("Cinematics::ParseSequenceDesc: Bad field 'totalTime' value for sequence '%s'", name);
        return false;
    }
    sequence.totalTime = totalTime;
    sequence.commands.reserve(size_t(std::max(table.GetSize(), 0)));
    for (const TableEntry& entry : CollectTableEntries(table)) {
        Cinematics::Command command;
        if (ParseSequenceCmdDesc(sequence, command, entry.table)) sequence.commands.push_back(std::move(command));
    }
    return true;
}

// Runs a sequence's console lines at once, on a buffer of their own: the
// program's buffer may be held by a wait of the console or of a script, and
// a step queued behind that wait would run when it ends, seconds late. A
// wait among the sequence's own lines holds the rest of them until its next
// console step.
void RunConsoleText(CommandBuffer& buffer, const std::string& text) {
    buffer.SetWaitCount(0);
    if (buffer.Append(text.c_str())) buffer.Execute();
}

} // namespace

std::unique_ptr<ai::IGameCinematics> Cinematics::Create() { return std::make_unique<Cinematics>(); }

Cinematics::Cinematics() = default;

Cinematics::~Cinematics() { Reset(); }

bool Cinematics::Init() {
    // Loading again over loaded sequences starts from none (the active one
    // would otherwise point at a freed sequence, or the list hold each twice).
    if (m_active || !m_sequences.empty() || m_table) Reset();
    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteFile(kScript)) {
        KYV_LOG_ERROR("Failed loading Cinematics: %s", server.GetLastMessage());
        return false;
    }
    m_table.Release();
    if (!server.GetGlobals().GetTable("Cinematics", m_table)) {
        KYV_LOG_ERROR("Cinematics::Init: Failed to find Cinematics table");
        return false;
    }
    for (const TableEntry& entry : CollectTableEntries(m_table)) {
        if (GetSequenceCount() >= kMaxSequences) {
            KYV_LOG_ERROR("Cinematics::Init: too many sequences (%d max allowed), sequence '%s' refused",
                          kMaxSequences, entry.key.c_str());
            continue;
        }
        auto sequence = std::make_unique<Sequence>();
        if (ParseSequenceDesc(*sequence, entry.key.c_str(), entry.table)) m_sequences.push_back(std::move(sequence));
    }
    return true;
}

void Cinematics::Reset() {
    StopSequence(false, false);
    m_sequences.clear();
    m_table.Release();
}

bool Cinematics::PlaySequence(const char* name) {
    if (g_cvarCinematicsIgnore.GetInt() != 0) return false;
    if (m_active) {
        KYV_LOG_ERROR("Can't start cinematics sequence '%s' while another one '%s' is still active", name ? name : "",
                      m_active->name.c_str());
        return false;
    }
    Sequence* found = nullptr;
    for (const std::unique_ptr<Sequence>& sequence : m_sequences) {
        if (name && StrIEqual(sequence->name.c_str(), name)) {
            found = sequence.get();
            break;
        }
    }
    if (!found) {
        KYV_LOG_WARNING("Cinematics::PlaySequence: sequence '%s' not found", name ? name : "");
        return false;
    }
    m_active = found;
    m_time = 0.0f;
    m_held = 0;
    m_nextCommand = 0;
    // Game time runs while a sequence plays, and its frames are not clamped.
    GetGameTimer().SetTimeFactor(1.0f);
    SendCineEvent(kCineStartEvent, 0, 0);
    g_timerAvoidFrameClamp.SetInt(1);
    CallSequenceMethod(found->table, "OnStart");
    return true;
}

void Cinematics::Update(float dt) {
    if (m_time < 0.0f || m_held || !m_active) return;
    // A broken frame time would leave the clock at NaN, playing for ever.
    if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
    Sequence* sequence = m_active;
    const float start = m_time;
    const float end = start + dt;
    while (m_nextCommand < int32_t(sequence->commands.size()) &&
           sequence->commands[size_t(m_nextCommand)].time <= end) {
        const int32_t index = m_nextCommand++;
        if (sequence->commands[size_t(index)].time < start) continue;
        PerformFrameCommand(index);
        // The command stopped the sequence (or replaced it): its walk is over.
        if (m_active != sequence || m_time < 0.0f) return;
    }
    if (end > sequence->totalTime) StopSequence(false, true);
    else m_time = end;
}

void Cinematics::PerformFrameCommand(int32_t index) {
    if (!m_active || index < 0 || index >= int32_t(m_active->commands.size())) return;
    // A copy: a console line or a script may reload the sequences meanwhile.
    const Command command = m_active->commands[size_t(index)];
    const std::string sequenceName = m_active->name;
    ai::IPlayerView* view = ai::GetPlayerView(0);
    switch (command.type) {
    case kFadeOut:
        if (view) view->FadeTo(ai::ViewColour{0.0f, 0.0f, 0.0f, 1.0f}, command.number);
        SendCineEvent(kCineFadeEvent, 1, index);
        break;
    case kFadeIn:
        if (view) view->FadeTo(ai::ViewColour{0.0f, 0.0f, 0.0f, 0.0f}, command.number);
        SendCineEvent(kCineFadeEvent, 0, index);
        break;
    case kFlash:
        if (view) view->Flash(ai::ViewColour{1.0f, 1.0f, 1.0f, 1.0f}, command.number);
        break;
    case kPhrase:
        if (!command.text2.empty()) StartCineSound(command.text2.c_str());
        if (g_cvarCinematicsSubtitles.GetInt() != 0) SendCineEvent(kCineSubtitleEvent, index, 0);
        break;
    case kSound:
        StartCineSound(command.text1.c_str());
        break;
    case kEvalScript:
        if (!GetScriptServer().ExecuteString(command.text1.c_str(), "CineSequence_String"))
            KYV_LOG_ERROR("Script error: %s", GetScriptServer().GetLastMessage());
        break;
    case kEntityEvent: {
        const ai::EntityContainer* container = ai::GetEntityContainer();
        const ai::EntityId target = container ? container->FindIdByName(command.text1.c_str()) : ai::EntityId();
        if (target.IsNone()) {
            KYV_LOG_ERROR("Cinematics::PerformFrameCommand: Bad entity name '%s' in sequence '%s'",
                          command.text1.c_str(), sequenceName.c_str());
            break;
        }
        ai::ActionEvent event;
        event.target = target;
        event.targetName = command.text1.c_str();
        event.actionName = command.text2.c_str();
        event.delay = 0.0f;
        if (!command.text3.empty()) event.params.SetString(command.text3.c_str());
        ai::ActionEvent::Dispatch(event);
        break;
    }
    case kConsole:
        RunConsoleText(m_console, command.text1 + "\n");
        break;
    case kCameraAnim: {
        // Quoted, so that a name with blanks or a ';' stays one argument.
        const std::string name =
            CanQuoteOnCommandLine(command.text1.c_str()) ? "\"" + command.text1 + "\"" : command.text1;
        RunConsoleText(m_console, "cam_set " + name + "\ncam_animPlay " + name + "\n");
        break;
    }
    case kMissionScript:
    default:
        // Mission scripts have no method to call until there is a mission.
        break;
    }
}

void Cinematics::StartCineSound(const char* name) {
    SoundSystem* sound = SoundSystem::Get();
    // Finished cues no longer count.
    std::erase_if(m_sounds, [sound](int32_t handle) { return !sound || !sound->IsCueLive(handle); });
    if (int32_t(m_sounds.size()) >= kMaxCineSounds) {
        KYV_LOG_WARNING("StartCineSound: too many active cine sounds (%d max allowed)", kMaxCineSounds);
        return;
    }
    if (!sound || !name) return;
    const CueHandle handle = sound->PlayCue(name, SOUND_CUE_2D, 1.0f, Vec3{});
    if (handle != kNoCueHandle) m_sounds.push_back(handle);
}

void Cinematics::StopSequence(bool interrupted, bool finished) {
    m_console.Clear();
    if (!m_active) {
        m_time = -1.0f;
        return;
    }
    // The sequence is over before its callback runs: a callback that stops
    // or reloads the sequences meets no playing one and the stop is
    // announced once.
    const ScriptDict table = m_active->table;
    m_active = nullptr;
    m_time = -1.0f;
    m_held = 1;
    if (interrupted) CallSequenceMethod(table, "OnStop");
    else if (finished) CallSequenceMethod(table, "OnFinish");
    SendCineEvent(kCineStopEvent, 0, 0);
    g_timerAvoidFrameClamp.SetInt(0);
}

void Cinematics::Skip() {
    if (!m_active || m_time < 1.0f) return;
    if (!m_active->table.GetBoolDef("allowToSkip", true)) return;
    StopSequence(true, false);
}

void Cinematics::DrawDebug() {
    if (!m_active) return;
    DebugText_Printf(10.0f, 10.0f, "%s sequence '%s': %3.2f/%3.2f", "Playing", m_active->name.c_str(), double(m_time),
                     double(m_active->totalTime));
    DebugText_Printf(10.0f, 20.0f, "Active cine sounds: %d", GetActiveSoundCount());
}

void Cinematics::ListSequenceNames(void (*visit)(const char* name, void* user), void* user) const {
    for (const std::unique_ptr<Sequence>& sequence : m_sequences) visit(sequence->name.c_str(), user);
}

const Cinematics::Sequence* Cinematics::GetSequence(int32_t index) const {
    return index >= 0 && index < GetSequenceCount() ? m_sequences[size_t(index)].get() : nullptr;
}

int32_t Cinematics::GetActiveSoundCount() const {
    const SoundSystem* sound = SoundSystem::Get();
    if (!sound) return 0;
    int32_t live = 0;
    for (int32_t handle : m_sounds)
        if (sound->IsCueLive(handle)) ++live;
    return live;
}

} // namespace kyv
