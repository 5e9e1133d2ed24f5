#pragma once
// A network session for the rules tests that keeps every game message it is
// given (to one player slot, or -1 for every client) instead of sending it.
#include <cstdint>
#include <vector>

#include "net/BitStream.h"
#include "world/player/NetSession.h"

namespace kyv::ai::rulestest {

class RecordingNetSession : public NetSession {
public:
    struct Sent {
        int32_t slot; // -1: to every client
        int32_t bits;
        std::vector<uint8_t> bytes;
    };
    bool BroadcastGameMessage(const kyvNet::BitStream& message) override { return Keep(-1, message); }
    bool SendGameMessageToSlot(int32_t slot, const kyvNet::BitStream& message) override {
        return Keep(slot, message);
    }
    std::vector<Sent> m_sent;

private:
    bool Keep(int32_t slot, const kyvNet::BitStream& message) {
        std::vector<uint8_t> bytes(size_t(message.GetLength() + 7) / 8);
        message.CopyOut(bytes.data());
        m_sent.push_back({slot, int32_t(message.GetLength()), bytes});
        return true;
    }
};

} // namespace kyv::ai::rulestest
