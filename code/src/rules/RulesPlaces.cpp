// Places, the bots' handicap and the checkpoint list: the ranking of the
// active racers, the rubber band that eases or stiffens the bots by the
// local player's lead, and the level's gates in course order (or trimmed at
// random to the wanted number in the gate modes).
#include <algorithm>
#include <cstring>

#include "core/Log.h"
#include "core/Rand.h"
#include "rules/CheckPoint.h"
#include "rules/GameplayRules.h"
#include "rules/RulesFactory.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Only gates named like this make the course.
constexpr char kCourseGatePrefix[] = "Checkpoint";
constexpr size_t kCourseGatePrefixLength = sizeof(kCourseGatePrefix) - 1;

// The handicap's base runs from 1.05 at no score down to 0.85 at the score
// limit; the step is the single-precision difference of the two.
constexpr float kHandicapBaseTop = 1.05f;
constexpr float kHandicapBaseDrop = 0.19999993f;
constexpr float kHandicapMaxLead = 0.3f;
constexpr float kHandicapMin = 0.5f;
constexpr float kHandicapMax = 2.0f;

constexpr int32_t kMaxMarkGateRacers = 8;

// A float's bits as an unsigned integer of the same order (-0 taken as +0).
uint32_t PlaceOrderedBits(float value) {
    value += 0.0f;
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

// A racer's place in the order, smaller ahead: a higher score; on equal
// scores a human before a bot, then (same kind) the earlier time. Equal keys
// share a place. (Scores and times are finite: the readers refuse others.)
struct PlaceKey {
    uint64_t scoreAndKind = 0;
    uint32_t time = 0;
    bool operator<(const PlaceKey& other) const {
        return scoreAndKind != other.scoreAndKind ? scoreAndKind < other.scoreAndKind : time < other.time;
    }
    bool operator!=(const PlaceKey& other) const {
        return scoreAndKind != other.scoreAndKind || time != other.time;
    }
};

PlaceKey PlaceKeyOf(const PlayerSlot& slot, int32_t index) {
    const uint64_t score = ~PlaceOrderedBits(slot.m_score);
    return {score << 1 | (index < kHumanRacerCount ? 0u : 1u), PlaceOrderedBits(slot.m_scoreTime)};
}

// Shorter names first, equal lengths in character order.
bool CourseNameBefore(const char* a, const char* b) {
    const size_t la = std::strlen(a);
    const size_t lb = std::strlen(b);
    if (la != lb) return la < lb;
    return std::strcmp(a, b) < 0;
}

const char* CourseGateName(int32_t id) {
    const BaseEntity* entity = EntityId::Get(EntityId(id));
    return entity != nullptr ? entity->GetName() : "";
}

} // namespace

void GameplayRules::UpdatePlaces() {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    PlayerSlots& players = logic->GetPlayers();
    // The active racers in place order: each place is one more than the
    // number of racers strictly ahead.
    PlaceKey key[kRacerCount];
    int32_t order[kRacerCount];
    int32_t count = 0;
    for (int32_t i = 0; i < kRacerCount; ++i) {
        if (!IsRacerActive(i)) continue;
        key[i] = PlaceKeyOf(players.GetSlot(i), i);
        order[count++] = i;
    }
    std::sort(order, order + count, [&key](int32_t a, int32_t b) { return key[a] < key[b]; });
    int32_t place = 1;
    for (int32_t n = 0; n < count; ++n) {
        if (n > 0 && key[order[n]] != key[order[n - 1]]) place = n + 1;
        players.GetSlot(order[n]).m_place = place;
    }
}

void GameplayRules::UpdateBotHandicap() {
    GameLogic* logic = GetGameLogic();
    if (logic == nullptr || !IsRacerActive(0)) return;
    const PlayerSlots& players = logic->GetPlayers();
    const float maxScore = GetMaxScore();
    const float playerScore = players.GetSlot(0).m_score;
    // Without a score limit there is no lead to measure: the bots drive at
    // their own handicap.
    const bool scored = maxScore > 0.0f;
    const float base = scored ? kHandicapBaseTop - (playerScore / maxScore) * kHandicapBaseDrop : 1.0f;
    for (int32_t racer = kHumanRacerCount; racer < kRacerCount; ++racer) {
        if (!IsRacerActive(racer)) continue;
        Vehicle* vehicle = GetRacerVehicle(racer);
        if (vehicle == nullptr) continue;
        const PlayerSlot& slot = players.GetSlot(racer);
        const float lead = scored ? std::clamp(2.0f * (playerScore - slot.m_score) / maxScore,
                                               -kHandicapMaxLead, kHandicapMaxLead)
                                  : 0.0f;
        const float factor = (base + lead) * slot.m_handicap * m_handicapCoef;
        vehicle->m_handicap = std::clamp(factor, kHandicapMin, kHandicapMax);
    }
}

bool GameplayRules::CollectCheckpoints() {
    m_checkpointCount = 0;
    for (int32_t& id : m_checkpoints) id = -1;
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return true;

    const EntityList& entities = container->GetAllEntities();
    for (int32_t i = 0; i < entities.GetCount(); ++i) {
        CheckpointGate* gate = CheckpointGate::Cast(entities.GetAt(i));
        if (gate == nullptr || gate->IsRemoved() ||
            std::strncmp(gate->GetName(), kCourseGatePrefix, kCourseGatePrefixLength) != 0)
            continue;
        if (m_checkpointCount == kMaxCheckpoints) {
            KYV_LOG_ERROR("Too many checkpoints on level (max allowed %d)", kMaxCheckpoints);
            // The free and the script modes go on with the first ones.
            if (m_gameplayType != kGameplayNone && m_gameplayType != kGameplayMissionScript) return false;
            break;
        }
        m_checkpoints[m_checkpointCount++] = gate->m_id.value;
        gate->SetMarkerStateForAll(kMarkerShown);
    }

    const bool gateMode = m_gameplayType == kGameplayPathfinder || m_gameplayType == kGameplayGateHunt ||
                          m_gameplayType == kGameplayMarkGate;
    if (!gateMode) {
        std::sort(m_checkpoints, m_checkpoints + m_checkpointCount, [](int32_t a, int32_t b) {
            return CourseNameBefore(CourseGateName(a), CourseGateName(b));
        });
        return true;
    }

    int32_t keep = g_svMaxGates.GetInt();
    if (m_gameplayType == kGameplayMarkGate) {
        const GameLogic* logic = GetGameLogic();
        int32_t racers = 1;
        if (logic != nullptr && logic->IsSplitScreen()) {
            racers = 2;
        } else if (logic != nullptr && logic->IsMultiplayer()) {
            for (int32_t slot = 1; slot < kHumanRacerCount; ++slot)
                if (logic->GetPlayers().GetSlot(slot).m_kind != kSlotEmpty) ++racers;
        }
        racers = std::min(racers + m_botCount, kMaxMarkGateRacers);
        keep = 2 * racers;
        // Entry r - 1 of the table for r racers.
        ScriptDict gatesNum;
        if (m_gameplayDef.GetTable("gates_num", gatesNum)) gatesNum.GetIntAt(racers - 1, keep);
    }

    // The gate modes: a random choice of the wanted number, the rest leave
    // the level.
    keep = std::clamp(keep, 0, m_checkpointCount);
    for (int32_t i = m_checkpointCount - 1; i > 0; --i)
        std::swap(m_checkpoints[i], m_checkpoints[Rand() % (i + 1)]);
    for (int32_t i = m_checkpointCount - 1; i >= keep; --i) {
        if (BaseEntity* gate = EntityId::Get(EntityId(m_checkpoints[i]))) gate->Remove();
        m_checkpoints[i] = -1;
    }
    m_checkpointCount = keep;
    return true;
}

int32_t GameplayRules::NthActiveRacer(int32_t n) const {
    for (int32_t racer = 0; racer < kRacerCount; ++racer) {
        if (!IsRacerActive(racer)) continue;
        if (n-- == 0) return racer;
    }
    return -1;
}

void GameplayRules::SlotsByPlace(int32_t (&order)[kRacerCount]) const {
    for (int32_t i = 0; i < kRacerCount; ++i) order[i] = i;
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const PlayerSlots& players = logic->GetPlayers();
    std::stable_sort(order, order + kRacerCount, [&players](int32_t a, int32_t b) {
        const PlayerSlot& sa = players.GetSlot(a);
        const PlayerSlot& sb = players.GetSlot(b);
        const bool aEmpty = sa.m_kind == kSlotEmpty;
        const bool bEmpty = sb.m_kind == kSlotEmpty;
        if (aEmpty != bEmpty) return bEmpty;
        return !aEmpty && sa.m_place < sb.m_place;
    });
}

} // namespace kyv::ai
