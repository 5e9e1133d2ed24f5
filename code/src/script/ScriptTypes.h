#pragma once
// How the engine classifies script values, and the type tags that mark engine
// values in scripts.
//
// An engine value is a full userdata whose metatable holds, under the light
// userdata key KYV_SCRIPT_TYPE_TAG (the address of that text), a light
// userdata that is the address of one of the tag texts below. Tags are
// compared by address, never by text, so only these definitions count.
//
// Userdata payloads:
//   OBJECT_TAG  the engine object's address (one pointer, kyvUnk*)
//   VECTOR_TAG  Vec3: three floats x, y, z
//   VEC2_TAG    Vec2: two floats x, y
//   QUAT_TAG    Quat: four floats x, y, z, w
//
// The metatable says how a value behaves in scripts, not what it is: with
// the debug library a script can put any metatable on any userdata. What a
// value is comes from a header the engine writes in front of the payload when
// it makes the value (the tag's address), which no script can write; the
// engine reads a payload only when the userdata has exactly the header plus
// its tag's payload size and the header names that tag (ScriptServer::ToTagged).
// The engine's metatables answer `false` to getmetatable.
#include <cstdint>

namespace kyv {

extern const char KYV_SCRIPT_TYPE_TAG[];
extern const char OBJECT_TAG[];
extern const char VECTOR_TAG[];
extern const char VEC2_TAG[];
extern const char QUAT_TAG[];

// The kind of a script value. The numbers are stable: scripts and tools see them.
enum class ScriptValueType : int32_t {
    Number = 2,
    String = 3,
    Boolean = 4,
    Function = 5,
    Table = 6,
    Object = 7, // userdata tagged OBJECT_TAG
    Vec3 = 8,   // VECTOR_TAG
    Vec2 = 9,   // VEC2_TAG
    Quat = 10,  // QUAT_TAG
    Nil = 11,
    Unknown = 12, // no value, light userdata, thread, or untagged userdata
};

// Payload sizes of the engine value userdata, and the header before them.
inline constexpr unsigned kScriptValueHeader = sizeof(void*);
inline constexpr unsigned kScriptObjectPayload = sizeof(void*);
inline constexpr unsigned kScriptVec3Payload = 3 * sizeof(float);
inline constexpr unsigned kScriptVec2Payload = 2 * sizeof(float);
inline constexpr unsigned kScriptQuatPayload = 4 * sizeof(float);

// Number conversions shared by every typed read of script values.
//
// To int: rounded to the nearest integer, halves to even. A value outside the
// int range (or NaN) gives INT32_MIN, the processor's "integer indefinite".
int32_t ScriptNumberToInt(double value);
// Truncated toward zero through a 64-bit integer, low 32 bits kept. A value
// outside the 64-bit range (or NaN) gives 0 (the low half of INT64_MIN).
uint32_t ScriptNumberToUIntTrunc(double value);
inline int32_t ScriptNumberToIntTrunc(double value) {
    return int32_t(ScriptNumberToUIntTrunc(value));
}

} // namespace kyv
