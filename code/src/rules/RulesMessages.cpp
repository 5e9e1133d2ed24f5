// The rules' game messages 9 and 10 and a client's dispatch of them (with
// message 11, whose writer and reader live with the statistics).
#include "rules/RulesMessages.h"

#include <cmath>

#include "core/Log.h"
#include "net/BitStream.h"
#include "rules/GameplayEvents.h"
#include "rules/GameplayRules.h"
#include "rules/RulesStatistics.h"

namespace kyv::ai {

// Turns rules messages into bit-stream records and back, and hands received ones to the rules. The
// writers put the id byte first, while the readers start after it, because HandleRulesMessage has
// already consumed it to choose the reader. Each writer and its reader must keep the same field
// order and widths, since the stream carries no field marks.
void WriteGpsTargetMessage(kyvNet::BitStream& stream, int32_t targetNetId) {
    stream.WriteU8(kRulesMessageGpsTarget);
    // Every negative id collapses to the one "none" pattern, so -5 is sent like -1 and arrives as
    // -1.
    stream.WriteU32(targetNetId < 0 ? 0xFFFFFFFFu : uint32_t(targetNetId));
}

bool ReadGpsTargetMessage(kyvNet::BitStream& stream, int32_t& targetNetId) {
    uint32_t target = 0;
    if (!stream.ReadU32Checked(target)) return false;
    targetNetId = int32_t(target);
    return true;
}

void WriteGameplayEventMessage(kyvNet::BitStream& stream, const GameplayEventMessage& message) {
    stream.WriteU8(kRulesMessageGameplayEvent);
    // The casts keep the low 8 bits, so a value of 256 would arrive as 0.
    stream.WriteU8(uint8_t(message.event));
    stream.WriteU8(uint8_t(message.racer));
    stream.WriteF32(message.value);
}

bool ReadGameplayEventMessage(kyvNet::BitStream& stream, GameplayEventMessage& message) {
    uint8_t event = 0;
    uint8_t racer = 0;
    float value = 0.0f;
    // Fields land in locals first, so a refused record leaves the caller's message untouched.
    if (!stream.ReadU8Checked(event) || !stream.ReadU8Checked(racer) || !stream.ReadF32Checked(value))
        return false;
    // kAllRacers itself passes as a racer; NaN and infinities are refused here, before they can
    // reach the rules.
    if (event > kMaxGameplayEvent || racer > kAllRacers || !std::isfinite(value)) return false;
    message.event = event;
    message.racer = racer;
    message.value = value;
    return true;
}

bool HandleRulesMessage(GameplayRules& rules, kyvNet::BitStream& stream) {
    uint8_t id = 0;
    if (!stream.ReadU8Checked(id)) {
        KYV_LOG_ERROR("HandleRulesMessage(): empty message");
        return false;
    }
    switch (id) {
    case kRulesMessageGpsTarget: {
        int32_t target = -1;
        if (!ReadGpsTargetMessage(stream, target)) {
            KYV_LOG_ERROR("HandleRulesMessage(): message %u refused", unsigned(id));
            return false;
        }
        rules.OnGpsTargetMessage(target);
        return true;
    }
    case kRulesMessageGameplayEvent: {
        GameplayEventMessage message;
        if (!ReadGameplayEventMessage(stream, message)) {
            KYV_LOG_ERROR("HandleRulesMessage(): message %u refused", unsigned(id));
            return false;
        }
        // The racer goes before the event here, the reverse of ApplyStatEvent below.
        ShowGameplayEvent(rules, message.racer, message.event, message.value);
        return true;
    }
    case kRulesMessageStatistic: {
        StatEventMessage message;
        if (!ReadStatEventMessage(stream, message)) {
            KYV_LOG_ERROR("HandleRulesMessage(): message %u refused", unsigned(id));
            return false;
        }
        ApplyStatEvent(message.event, rules, message.racer, message.value);
        return true;
    }
    // An unknown id gives no record length, so the rest of the stream stays unread.
    default:
        KYV_LOG_ERROR("HandleRulesMessage(): unknown message %u", unsigned(id));
        return false;
    }
}

} // namespace kyv::ai
