#pragma once
// What the action lists and the action event queue share: their log source
// and the save-image text readers, each of which checks the int32 length
// against the bytes left before it reads.
#include <string>

#include "core/FixedString.h"
#include "core/Log.h"

#define ACTION_LOG_ERROR(...) ::kyv::LogPrint("ActionEvent", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai::actiondetail {

// A text into a name of 59 characters: the characters past the capacity are
// skipped, so the next field follows them. False when the length is not all
// there, is negative or passes the bytes left.
bool ReadName(BinaryBuffer& image, FixedString<59>& out);
// A text of any length, on the same terms.
bool ReadText(BinaryBuffer& image, std::string& out);

} // namespace kyv::ai::actiondetail
