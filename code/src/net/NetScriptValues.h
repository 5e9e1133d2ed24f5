#pragma once
// Script values and tables on the wire: the typed values of the Lua remote
// calls and the user-info tables of the connection and game messages.
#include <cstdint>

namespace kyv {
class ScriptDict;
} // namespace kyv

namespace kyvNet {

class BitStream;

// Writes the table's entries and the end tag; false when an entry could not
// be written as it stands (it was reported and passed over).
bool WriteScriptTable(BitStream& stream, const kyv::ScriptDict& table);
// Reads a table into a new script table that replaces what target held;
// false, target left empty, when the data is malformed.
bool ReadScriptTable(BitStream& stream, kyv::ScriptDict& target);

} // namespace kyvNet
