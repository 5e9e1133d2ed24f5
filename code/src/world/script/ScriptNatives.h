#pragma once
// The game's script natives: 133 global functions the menu, HUD, lobby,
// mission and game-flow scripts call. GameScriptNatives::Register binds them
// once, in a fixed order (the order of the export dump), from the rows of
// the family files:
//   ScriptNativesPlayers.cpp  players, racers and the local vehicle
//   ScriptNativesLevel.cpp    level, views and the world wrap
//   ScriptNativesMultiplayer.cpp  network sessions, chat, ready flags, RPC
//   ScriptNativesFile.cpp     profiles, save folders and files
//   ScriptNativesInput.cpp    display modes, key bindings, controllers
//   ScriptNativesOnline.cpp   the online service: lobbies, achievements
// A name whose family has no row yet is left unbound.
//
// Conventions every native follows (see script/ScriptCall.h for the
// helpers): the count is checked first, then each argument's kind in order
// ("Bad #%d argument type: %s expected" with the 0-based index and "float"
// for every number); an entity argument of the wrong class counts as none;
// a failure of the game operation itself answers a neutral value and at
// most an ERROR line with the tag ScriptNatives, never a script error. A
// native that fails without a text of its own raises "native '%s' failed"
// (FailNative).
//
// Natives read level data (slots, rules, entities) and may be called from
// menus with no level: they then answer their neutral values. Main thread.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "core/Log.h"
#include "script/ScriptServer.h"
#include "script/ScriptTypes.h"

namespace kyv::ai {

struct GameNativeRow {
    const char* m_name;
    const char* m_prototype; // exactly as the scripts' documentation shows it
    const char* m_help;
    ScriptNativeFn m_function;
};

struct GameNativeFamily {
    const GameNativeRow* m_rows = nullptr;
    size_t m_count = 0;
};

// The family tables (each in its own file).
GameNativeFamily GetPlayerNatives();
GameNativeFamily GetLevelNatives();
GameNativeFamily GetMultiplayerNatives();
GameNativeFamily GetFileNatives();
GameNativeFamily GetInputNatives();
GameNativeFamily GetOnlineNatives();

class GameScriptNatives {
public:
    static constexpr size_t kNativeCount = 133;
    // Registers every bound row in the fixed order; nothing without a
    // started script server. A name registered before keeps its binding.
    static void Register();
    // The 133 names in registration order.
    static const char* const* GetRegistrationOrder();
    // The row bound to the name, or null.
    static const GameNativeRow* FindRow(const char* name);
    // "<text> <the system's message for errno>" at ERROR with the tag
    // ScriptNatives; the system message is cut at 255 characters.
    static void LogSystemError(const char* format, ...) __attribute__((format(printf, 1, 2)));
};

// Pushes "native '<name>' failed" and answers -1.
int32_t FailNative(ScriptCall* call, const char* name);

// An argument kind and the word its type error names.
struct NativeArgKind {
    ScriptValueType m_type;
    const char* m_word;
};
inline constexpr NativeArgKind kArgFloat{ScriptValueType::Number, "float"};
inline constexpr NativeArgKind kArgString{ScriptValueType::String, "string"};
inline constexpr NativeArgKind kArgBool{ScriptValueType::Boolean, "bool"};
inline constexpr NativeArgKind kArgTable{ScriptValueType::Table, "table"};
inline constexpr NativeArgKind kArgObject{ScriptValueType::Object, "object"};
inline constexpr NativeArgKind kArgVec3{ScriptValueType::Vec3, "Vec3"};

// The convention's checks: the count of the required arguments first, then
// the kind of each required argument and of each optional one the script
// passed, in order. -1 with the message pushed on the first fault, else 0.
int32_t CheckNativeArgs(ScriptCall* call, std::initializer_list<NativeArgKind> required,
                        std::initializer_list<NativeArgKind> optional = {});

} // namespace kyv::ai

// A failure line of a native at level ERROR, tagged ScriptNatives.
#define NATIVES_LOG_ERROR(...) ::kyv::LogPrint("ScriptNatives", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::ai {

} // namespace kyv::ai
