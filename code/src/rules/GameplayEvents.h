#pragma once
// Gameplay events and notifications: what the players must see or hear of a
// game (the countdown, a repair, a lap, a flag, a knockout, the finish) is an
// event number, the racer it concerns (16: everybody) and a value. The rules
// raise it on the server or in a local game; it is shown at once and, on a
// server, sent to every client as rules message 10, which each client shows
// the same way. Showing means calling functions of the script table UI and
// playing the notifications of the table GameplayNotifications (sound, post
// effect, on-screen message). Main thread only.
#include <cstdint>
#include <initializer_list>

namespace kyvNet {
class BitStream;
} // namespace kyvNet

namespace kyv::ai {

class GameplayRules;

// The gameplay events (numbers 11, 12 and 41 show nothing).
enum GameplayEvent : int32_t {
    kEventShowHud = 0,
    kEventStart = 1,
    kEventCountdown = 2,
    kEventRepairing = 3,
    kEventRepairCountdown = 4,
    kEventVictory = 5,
    kEventFinalScreen = 6,
    kEventCheckpoint = 7,
    kEventWrongCheckpoint = 8,
    kEventLapComplete = 9,
    kEventLastLap = 10,
    kEventWrecked = 13,
    kEventBonusTaken = 14,
    kEventInfected = 15,
    kEventDisinfected = 16,
    kEventFlagSeized = 17,
    kEventFlagLost = 18,
    kEventFlagStolen = 19,
    kEventFlagReturned = 20,
    kEventFlagBonus = 21,
    kEventFlagDelivered = 22,
    kEventWonGateJamboree = 23,
    kEventWonGateHunt = 24,
    kEventWonGateMark = 25,
    kEventWonGate = 26,
    kEventKnockedOut = 27,
    kEventLapCounterMax = 28,
    kEventLapCounter = 29,
    kEventScoreGoal = 30,
    kEventBrokenWheel = 31,
    kEventRacerFinished = 32,
    kEventTwoLeft = 33,
    kEventGatesLeft = 34,
    kEventDropBonusBronze = 35,
    kEventDropBonusSilver = 36,
    kEventDropBonusGold = 37,
    kEventPickupBonusBronze = 38,
    kEventPickupBonusSilver = 39,
    kEventPickupBonusGold = 40,
    kEventLapTime = 42,
    kEventSaveProfile = 43,
    kEventFinishTimer = 44,
};

// The highest event number.
inline constexpr int32_t kMaxGameplayEvent = 44;
// Rules messages (game message ids).
inline constexpr uint8_t kRulesMessageGpsTarget = 9;
inline constexpr uint8_t kRulesMessageGameplayEvent = 10;
inline constexpr uint8_t kRulesMessageStatistic = 11;

// One argument of a UI call: a number, a text or nil.
struct UiArg {
    enum Kind : uint8_t { kNumber, kString, kNil };
    Kind kind = kNil;
    double number = 0.0;
    const char* text = nullptr;

    UiArg() = default;
    UiArg(double value) : kind(kNumber), number(value) {}
    UiArg(float value) : kind(kNumber), number(value) {}
    UiArg(int32_t value) : kind(kNumber), number(value) {}
    // A null text passes nil.
    UiArg(const char* value) : kind(value != nullptr ? kString : kNil), text(value) {}
};

// Calls the function of that name of the script table UI as a method (the
// table first) with the arguments; nothing when the table or the function is
// missing. A script error is logged and the call counts as done.
void CallUi(const char* function, std::initializer_list<UiArg> args = {});
// The same call answering the function's boolean result: false when the
// table or the function is missing, the call fails or the answer is no
// boolean.
bool CallUiBool(const char* function, std::initializer_list<UiArg> args = {});

// Shows the event here and, on a server, broadcasts rules message 10.
void TriggerGameplayEvent(GameplayRules& rules, int32_t racer, int32_t event, float value);
// Shows an event on this machine (a client does it for each message 10).
void ShowGameplayEvent(GameplayRules& rules, int32_t racer, int32_t event, float value);
// Plays the notification of that name in view 0, view 1, or (any other view)
// in view 0 and, in split screen, view 1.
void ShowNotification(GameplayRules& rules, const char* name, int32_t view);
// Plays the cue unless a notification of higher priority still plays.
void PlayNotificationSound(GameplayRules& rules, int32_t priority, const char* cue);

// Rules message 10: {u8 id 10, u8 event, u8 racer, f32 value}.
struct GameplayEventMessage {
    int32_t event = 0;
    int32_t racer = 0;
    float value = 0.0f;
};
void WriteGameplayEventMessage(kyvNet::BitStream& stream, const GameplayEventMessage& message);
// Reads the message after its id byte. False (the record dropped) for a
// short stream, an event above 44, a racer above 16 or a value that is not
// finite.
bool ReadGameplayEventMessage(kyvNet::BitStream& stream, GameplayEventMessage& message);

} // namespace kyv::ai
