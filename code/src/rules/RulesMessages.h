#pragma once
// The rules' game messages from a server to its clients, and a client's
// dispatch of them:
//   message 9, GPS target:      {u8 id 9, u32 target network id, all bits set for none}
//   message 10, gameplay event: {u8 id 10, u8 event, u8 racer, f32 value}
//                               (its writer and reader are in GameplayEvents.h)
//   message 11, statistic event: {u8 id 11, u8 event, u8 racer, f32 value}
//                               (its writer and reader are in RulesStatistics.h)
// Written with the bit stream, least significant bit first, nothing aligned.
// Every reader takes the message after its id byte and refuses a short or
// out-of-range record whole. Main thread only.
#include <cstdint>

namespace kyvNet {
class BitStream;
} // namespace kyvNet

namespace kyv::ai {

class GameplayRules;

// Writes the whole message 9, its id byte first; -1 (or any negative id)
// for no target.
void WriteGpsTargetMessage(kyvNet::BitStream& stream, int32_t targetNetId);
// Reads message 9 after its id byte: the target's network id, -1 for none.
// False (targetNetId untouched) when the stream runs short.
bool ReadGpsTargetMessage(kyvNet::BitStream& stream, int32_t& targetNetId);

// A client's handling of one rules message: reads the id byte, then message
// 9 makes the received target the local GPS target, message 10 shows the
// gameplay event and message 11 applies the statistic event. False, nothing changed, for an unknown id or a record its
// reader refuses (one ERROR line naming the id).
bool HandleRulesMessage(GameplayRules& rules, kyvNet::BitStream& stream);

} // namespace kyv::ai
