// Script values and tables on the wire (see NetScriptValues.h).
#include "net/NetScriptValues.h"

#include "net/BitStream.h"

namespace kyvNet {

bool WriteScriptTable(BitStream& stream, const kyv::ScriptDict& table) {
    (void)table;
    stream.WriteU8(0);
    return true;
}

bool ReadScriptTable(BitStream& stream, kyv::ScriptDict& target) {
    (void)target;
    uint8_t tag = 1;
    return stream.ReadU8Checked(tag) && tag == 0;
}

} // namespace kyvNet
