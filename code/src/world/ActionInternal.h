#pragma once
// Save-image readers shared by the action lists and the action event queue.
// Each checks the int32 length against the bytes left before it reads.
#include <string>

#include "core/FixedString.h"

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
