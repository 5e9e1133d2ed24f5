// Engine-wide script natives and the service slots they read.
#include "script/GlobalScriptNatives.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/FixedString.h"
#include "core/Log.h"
#include "core/Profiler.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "script/ScriptServices.h"
#include "platform/os/System.h"

namespace kyv {

namespace {

// The three slots start empty and are filled through the setters at the end of the namespace. They
// are borrowed pointers: nothing here deletes them, so an owner must set its slot back to null
// before its service goes away. The natives look at the slot on each call, so a service may be set
// after registration.
IScriptCameraService* g_cameraService = nullptr;
IScriptSoundService* g_soundService = nullptr;
ScriptUserQuery g_onlineUserQuery = nullptr;

using ProfileKey = FixedString<kProfiledScriptKeyLength>;
// Entries are filled from the front and only the first g_profileKeyCount are valid. The array has
// a fixed place, so an entry stays where it is while others are appended.
ProfileKey g_profileKeys[kMaxProfiledScriptTexts];
uint32_t g_profileKeyCount = 0;

// A call is answered by the server that its Lua state belongs to, so natives registered with a
// second server run script text there. The program's server serves only states that FromState does
// not know.
ScriptServer& ServerOf(const ScriptCall* call) {
    ScriptServer* server = ScriptServer::FromState(call->GetState());
    return server ? *server : GetScriptServer();
}

// Without a camera manager there is no current camera and the default
// position is the origin.
Vec3 DefaultCameraPosition() {
    return g_cameraService ? g_cameraService->GetDefaultCameraPosition() : Vec3();
}

// A native pushes its results and returns 0, or leaves an error text on top of the stack and
// returns -1.
int32_t TimerGetGameTime(ScriptCall* call) {
    if (call->GetCount() != 0) return call->Error("TimerGetGameTime: bad arguments");
    call->PushFloat(GetGameTimer().GetGameTime());
    return 0;
}

// The real time the game frame handed to the game timer with its last advance.
int32_t TimerGetRealTime(ScriptCall* call) {
    if (call->GetCount() != 0) return call->Error("TimerGetRealTime: bad arguments");
    call->PushFloat(GetGameTimer().GetStamp());
    return 0;
}

// The default position is taken in two cases: no service is set, or the service has no current
// camera to report. The script therefore gets a vector either way and no error.
int32_t GetCameraPos(ScriptCall* call) {
    Vec3 position;
    if (!g_cameraService || !g_cameraService->GetCurrentCameraPosition(position))
        position = DefaultCameraPosition();
    call->PushVec3(position);
    return 0;
}

// The optional first argument picks a local view, counted from 0; further arguments are ignored.
// An invalid view is logged but is no script error: the script still receives three numbers, those
// of the default position.
int32_t GetCameraPos3(ScriptCall* call) {
    int32_t view = 0;
    if (call->GetCount() >= 1) {
        // GetInt alone would also take a string such as "1", because Lua converts numeric strings;
        // the type check refuses it.
        if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
        view = call->GetInt(0);
    }
    // At least one view is assumed, so view 0 passes the range check even without a service or
    // when the service counts none. With two views, 0 and 1 are accepted and 2 is logged.
    int32_t views = g_cameraService ? g_cameraService->GetLocalViewCount() : 1;
    if (views < 1) views = 1;
    Vec3 position = DefaultCameraPosition();
    if (view < 0 || view >= views) {
        KYV_LOG_ERROR("GetCameraPos3(): invalid player number: %d", view);
    } else if (g_cameraService) {
        // A separate variable receives the answer, so a failed query cannot disturb the default
        // already held in position.
        Vec3 viewPosition;
        if (g_cameraService->GetViewCameraPosition(view, viewPosition)) position = viewPosition;
    }
    call->PushFloat(position.x);
    call->PushFloat(position.y);
    call->PushFloat(position.z);
    return 0;
}

// The seed is the clock in whole seconds, so two calls within the same second start the same
// random sequence.
int32_t GenerateRandomSeed(ScriptCall* call) {
    if (call->GetCount() != 0) return call->Error("GenerateRandomSeed: bad arguments!");
    SRand(uint32_t(std::time(nullptr)));
    return 0;
}

// Both types are checked before any value is read, since GetBool would accept any Lua value and
// GetString would accept a number.
int32_t SoundPauseCategory(ScriptCall* call) {
    if (call->GetCount() != 2) return call->Error("Usage: SoundPauseCategory( <category name>, <pause> )");
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    if (call->GetType(1) != ScriptValueType::Boolean) return call->ErrorBadType(1, "bool");
    const char* name = call->GetString(0);
    // A missing service gives -1, the same as an unknown name. Both end in the script error below,
    // which is why g_soundService needs no further null check once the index is known to be 0 or
    // more.
    const int32_t index = g_soundService ? g_soundService->FindCategory(name) : -1;
    if (index < 0) return call->Error("SoundPauseCategory: bad category name '%s'", name);
    g_soundService->PauseCategory(index, call->GetBool(1));
    return 0;
}

// Follows the same path as SoundPauseCategory: a missing service and an unknown name both raise
// the bad category error, and past that check the service is known to exist.
int32_t SoundStopCategory(ScriptCall* call) {
    if (call->GetCount() != 1) return call->Error("Usage: SoundStopCategory( <category name> )");
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    const char* name = call->GetString(0);
    const int32_t index = g_soundService ? g_soundService->FindCategory(name) : -1;
    if (index < 0) return call->Error("SoundStopCategory: bad category name '%s'", name);
    g_soundService->StopCategory(index);
    return 0;
}

// Accepted for the scripts' sake; the renderer keeps its own default.
int32_t RenderSetDefaultReflection(ScriptCall* call) {
    if (call->GetCount() != 1)
        return call->Error("Usage: RenderSetDefaultReflection( 'reflection_texture_name' )");
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    return 0;
}

// Shared by the platform questions whose answer is fixed; the table below decides which name gets
// which answer. Arguments are ignored, not counted.
int32_t AnswerTrue(ScriptCall* call) {
    call->PushBool(true);
    return 0;
}

int32_t AnswerFalse(ScriptCall* call) {
    call->PushBool(false);
    return 0;
}

// Without a query the answer is false. The query runs on each call, so the answer may change while
// the program runs.
int32_t IsSteam(ScriptCall* call) {
    call->PushBool(g_onlineUserQuery && g_onlineUserQuery());
    return 0;
}

// Returns 0 when the single argument is a string. Otherwise the error text is already on the
// stack, and the caller only has to pass on -1.
int32_t CheckScriptTextArgument(ScriptCall* call) {
    if (call->GetCount() != 1) return call->ErrorWrongCount(1);
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    return 0;
}

// The table entry for a text, appended when new; null when the table is full.
const char* ProfileKeyOf(const char* text) {
    char key[kProfiledScriptKeyLength + 1];
    // The text is cut to the key length before the search, so the comparison sees the same form
    // that is stored. Comparing the uncut text would never match a long script and would add a new
    // entry on each run.
    std::snprintf(key, sizeof(key), "scr::%s", text);
    for (uint32_t i = 0; i < g_profileKeyCount; ++i) {
        if (std::strcmp(g_profileKeys[i].c_str(), key) == 0) return g_profileKeys[i].c_str();
    }
    // Checked only after the search, so texts already in the table can still be profiled when it
    // is full.
    if (g_profileKeyCount >= kMaxProfiledScriptTexts) {
        KYV_LOG_ERROR("Can not profile more then %d funcs", int(kMaxProfiledScriptTexts));
        return nullptr;
    }
    g_profileKeys[g_profileKeyCount].Assign(key);
    return g_profileKeys[g_profileKeyCount++].c_str();
}

// A failed check or run answers -1 with nothing pushed, so the script text
// (the only argument, on top of the stack) becomes the caller's error.
int32_t ExecAndProfileCode(ScriptCall* call) {
    if (CheckScriptTextArgument(call) != 0) return -1;
    const char* text = call->GetString(0);
    const char* key = ProfileKeyOf(text);
    if (!key) return -1;
    // The node must get the table's key, not a local copy, because the profiler keeps the pointer.
    ProfileScope::Begin(ProfileScope::CreateNode(key));
    const bool ran = ServerOf(call).ExecuteString(text, "ExecAndProfileCode");
    // Ends the scope before the result is looked at, so a failed run also leaves Begin and End
    // paired.
    ProfileScope::End();
    return ran ? 0 : -1;
}

int32_t ExecAndProfileCodeOnce(ScriptCall* call) {
    if (CheckScriptTextArgument(call) != 0) return -1;
    const char* text = call->GetString(0);
    const uint64_t start = os::QueryCounter();
    if (!ServerOf(call).ExecuteString(text, "ExecAndProfileCodeOnce")) return -1;
    const uint64_t end = os::QueryCounter();
    const uint64_t frequency = os::QueryCounterFrequency();
    // The counters are unsigned, so end is compared first: a difference below zero would wrap to a
    // huge time. A zero frequency also gives 0. For example, 25000 ticks at 10000000 per second
    // give 0.0025 seconds.
    const double seconds = frequency && end > start ? double(end - start) / double(frequency) : 0.0;
    call->PushNumber(seconds);
    return 0;
}

// The answer is fixed, but unlike AnswerFalse this native rejects a call with arguments.
int32_t IsEnterCancelButtonSwaped(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    call->PushBool(false);
    return 0;
}

// One row of the registration table. Prototype and description are only handed to the server as
// text; the argument checks are those written in the native itself.
struct GlobalNative {
    const char* name;
    const char* prototype;
    const char* description;
    ScriptNativeFn function;
};

// Rows are registered from top to bottom, and the header lists the names in this order. A new
// native needs a row here to become visible to scripts.
const GlobalNative kGlobalNatives[] = {
    {"TimerGetGameTime", "float TimerGetGameTime( void )", "return game time in seconds", &TimerGetGameTime},
    {"TimerGetRealTime", "float TimerGetRealTime( void )", "return real time in seconds", &TimerGetRealTime},
    {"GetCameraPos", "Vec3 GetCameraPos( void )", "return the position of active camera", &GetCameraPos},
    {"GetCameraPos3", "float, float, float GetCameraPos( void )",
     "return the position of active camera as three floats", &GetCameraPos3},
    {"GenerateRandomSeed", "void GenerateRandomSeed( void )", "generate and set random starting point",
     &GenerateRandomSeed},
    {"SoundPauseCategory", "void SoundPauseCategory( string category, bool bPause )",
     "pause/unpause all sounds for specified sound category", &SoundPauseCategory},
    {"SoundStopCategory", "void SoundStopCategory( string category )",
     "stop all sounds for specified sound category", &SoundStopCategory},
    {"RenderSetDefaultReflection", "void RenderSetDefaultReflection( string textureName )",
     "set reflection texture which will be used instead of 'textures/default_reflection' texture",
     &RenderSetDefaultReflection},
    {"IsPC", "bool IsPC()", "return true for PC platform target", &AnswerTrue},
    {"IsX360", "bool IsX360()", "return true for XBOX360 platform target", &AnswerFalse},
    {"IsWindowsLive", "bool IsWindowsLive()", "return true for Windows LIVE platform target", &AnswerFalse},
    {"IsPS3", "bool IsPS3()", "return true for PS3 platform target", &AnswerFalse},
    {"IsMac", "bool IsMac()", "return true for MacOS platform target", &AnswerFalse},
    {"IsSteam", "bool IsSteam()", "return true if application support Steam functionality", &IsSteam},
    {"ExecAndProfileCode", "void ProfileCode( string execString )", "", &ExecAndProfileCode},
    {"ExecAndProfileCodeOnce", "f32 ProfileCode( string execString )", "", &ExecAndProfileCodeOnce},
    {"IsEnterCancelButtonSwaped", "bool IsEnterCancelButtonSwaped()",
     "(PS3) return true if enter and cancel button swapped in system params", &IsEnterCancelButtonSwaped},
};

} // namespace

void RegisterGlobalScriptNatives(ScriptServer& server) {
    for (const GlobalNative& native : kGlobalNatives)
        server.RegisterFunction(native.name, native.prototype, native.description, native.function);
}

void RegisterGlobalScriptNatives() {
    RegisterGlobalScriptNatives(GetScriptServer());
}

// Counts distinct keys, not runs: profiling the same text again leaves the number unchanged.
uint32_t GetProfiledScriptTextCount() {
    return g_profileKeyCount;
}

const char* GetProfiledScriptKey(uint32_t index) {
    return index < g_profileKeyCount ? g_profileKeys[index].c_str() : nullptr;
}

// The used entries are cleared before the count is reset, since the loop depends on it. Pointers
// returned earlier by GetProfiledScriptKey no longer name their text afterwards.
void ClearProfiledScriptTexts() {
    for (uint32_t i = 0; i < g_profileKeyCount; ++i) g_profileKeys[i].Clear();
    g_profileKeyCount = 0;
}

// Null is allowed and returns the camera natives to their defaults. The previous service is simply
// dropped from the slot, not destroyed.
void SetScriptCameraService(IScriptCameraService* service) {
    g_cameraService = service;
}

IScriptCameraService* GetScriptCameraService() {
    return g_cameraService;
}

void SetScriptSoundService(IScriptSoundService* service) {
    g_soundService = service;
}

IScriptSoundService* GetScriptSoundService() {
    return g_soundService;
}

void SetScriptOnlineUserQuery(ScriptUserQuery query) {
    g_onlineUserQuery = query;
}

ScriptUserQuery GetScriptOnlineUserQuery() {
    return g_onlineUserQuery;
}

} // namespace kyv
