#pragma once
// Script values and tables on the wire: the typed values of the Lua remote
// calls and the user-info tables of the connection and game messages.
//
// A value travels as its wire code's encoding (the code itself is written by
// whoever frames the value):
//   1 integer  u32 (only read: a script number)
//   2 number   the 32 bits of a single float (numbers always travel so)
//   3 text     zero-terminated; read with at most kMaxWireText bytes, the
//              rest of a longer text is skipped
//   4 boolean  one bit
//   6 table    the entries below, then the end tag 0
//   8 Vec3     compressed, 64 bits
//   10 Quat    compressed, 49 bits
//   11 nil     nothing (Lua remote calls only)
//
// A table entry is a tag (u8, key type * 16 + value type), the key (key type
// 1 or 2: u32; key type 3: text) and the value. An entry whose value has no
// encoding is its tag alone ("Unsupported value type %d for send through
// BitStream"); one whose key has none is its tag and value, which the reader
// drops ("Unsupported key type %d for send through BitStream").
//
// Readers take nothing on trust: a table nested deeper than kMaxTableDepth,
// one with more than kMaxTableEntries tags, or a value cut by the end of the
// message makes the whole read fail (the matching "Unsupported ..." line is
// logged and nothing is pushed or stored).
//
// The script state is the script server's; main thread only.
#include <cstdint>
#include <string>

struct lua_State;

namespace kyv {
class ScriptDict;
} // namespace kyv

namespace kyvNet {

class BitStream;

enum WireValueCode : uint8_t {
    kWireInteger = 1,
    kWireNumber = 2,
    kWireText = 3,
    kWireBoolean = 4,
    kWireTable = 6,
    kWireVec3 = 8,
    kWireQuat = 10,
    kWireNil = 11,
};

// The outermost table is level 1.
inline constexpr int32_t kMaxTableDepth = 8;
inline constexpr int32_t kMaxTableEntries = 256;
// Bytes of a received text with its terminator (255 characters).
inline constexpr int32_t kMaxWireText = 256;
// Bits of the compressed Vec3 and Quat.
inline constexpr int32_t kWireVec3Bits = 64;
inline constexpr int32_t kWireQuatBits = 49;

// The wire code of the value at the stack index (2, 3, 4, 6, 8, 10, 11), or
// 0 when its kind has no encoding.
uint8_t WireCodeOf(lua_State* state, int index);
// Writes the value at the stack index by its wire code (not the code). False,
// nothing written, for a kind with no encoding; a table is written even when
// some of its entries were passed over.
bool WriteScriptValue(BitStream& stream, lua_State* state, int index);
// Reads a value of the given code and pushes it. False, nothing pushed, for
// an unknown code (its "Unsupported value type" line logged) or bad data.
// depth is the table level a table value would have.
bool ReadScriptValue(BitStream& stream, lua_State* state, uint8_t code, int32_t depth = 1);

// The table at the stack index: its entries and the end tag. False when an
// entry was passed over (reported, see above), or the table was deeper or
// longer than a reader takes (cut there, reported).
bool WriteScriptTable(BitStream& stream, lua_State* state, int index, int32_t depth = 1);
// Reads a table and pushes it as a new table. False, nothing pushed, when
// the data is malformed or beyond the limits.
bool ReadScriptTable(BitStream& stream, lua_State* state, int32_t depth = 1);

// Writes the table's entries and the end tag; false when an entry could not
// be written as it stands (it was reported and passed over).
bool WriteScriptTable(BitStream& stream, const kyv::ScriptDict& table);
// Reads a table into a new script table that replaces what target held;
// false, target left empty, when the data is malformed.
bool ReadScriptTable(BitStream& stream, kyv::ScriptDict& target);

// The call by name's argument text back into values: a comma-separated list
// of numbers, single-quoted texts (\' and \\ escaped), true, false, nil and
// Vec3( x, y, z ) / Quat( x, y, z, w ) of numbers. Pushes the values and
// answers their count; -1, nothing pushed, for any other text.
int32_t PushArgumentLiterals(lua_State* state, const char* text);
// Appends text to out in single quotes with ' and \ escaped, the form
// PushArgumentLiterals reads.
void AppendQuotedText(std::string& out, const char* text);

} // namespace kyvNet
