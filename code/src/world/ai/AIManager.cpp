// The AI manager: registration, the think rebalance, the nearest creatures
// and the developers' drawing and report.
#include "world/ai/AIManager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"

namespace kyv::ai {

namespace {

// Registers creatures and vehicles, plans when the creatures think and caches sight answers.
// Creatures add themselves through the global manager when constructed and leave when destroyed.
// Update gathers those able to think, sorts them by countdown and writes new countdowns back into
// them; it also stores a short snapshot of the plan, which DebugPrint shows later. The sight cache
// is separate: a flat array of (target, looker) entries, linked by index into hash chains, so
// whatever moves an entry or changes its pair must also repair the chains.
AIManager* g_aiManager = nullptr;

// Seconds between two thinks of a creature.
constexpr double kThinkWindow = 0.1;
// The frame delta the rebalance plans with is held inside these bounds.
constexpr float kMinPlanDelta = 0.01f;
constexpr float kMaxPlanDelta = 0.2f;
// Squared radius of FindNearestActor.
constexpr float kNearestActorRadiusSq = 400.0f;

// The integer part of x (toward zero). Countdowns come from creature data:
// a value beyond any tick count is held at a bound the schedule never
// reaches, and NaN reads as 0, so the conversion stays defined.
int64_t TruncTicks(double x) {
    if (!(x == x)) return 0;
    if (x > 1e9) return int64_t(1e9);
    if (x < -1e9) return -int64_t(1e9);
    return int64_t(x);
}

struct DueCreature {
    float countdown; // the sort key
    AiCreature* creature;
};

} // namespace

// --- The creature's part -------------------------------------------------------

AiCreature::AiCreature(BaseEntity& entity) : m_entity(&entity) {
    // Creatures made in the same frame would otherwise think in step until a rebalance.
    m_thinkCountdown = float(Rand() * kThinkWindow / 32767.0);
    // The pointer is listed while the derived class is still under construction, so AddMonster may
    // store and compare it but must not call its virtual functions.
    if (AIManager* manager = GetAIManager()) manager->AddMonster(this);
}

AiCreature::~AiCreature() {
    if (AIManager* manager = GetAIManager()) manager->RemoveMonster(this);
}

// --- The manager -----------------------------------------------------------------

AIManager* GetAIManager() { return g_aiManager; }

bool IsNpcThinkOn() {
    // Looked up by name on each call, so the cvar may be registered late or change at any time.
    const Cvar* cvar = FindCvar("npc_think");
    if (cvar == nullptr) return false;
    if (cvar->GetType() == CVAR_INT) return cvar->GetInt() != 0;
    if (cvar->GetType() == CVAR_FLOAT) return cvar->GetFloat() != 0.0f;
    return false;
}

AIManager* AIManager::Create() {
    if (g_aiManager != nullptr) {
        KYV_LOG_ERROR("AIManager::Create: a manager exists already");
        return nullptr;
    }
    // The object carries the whole sight cache of 128 * 128 = 16384 entries in one block; a failed
    // allocation gives null here instead of an exception.
    g_aiManager = new (std::nothrow) AIManager();
    if (g_aiManager == nullptr)
        KYV_LOG_ERROR("AIManager::Create: out of memory (%u bytes)", uint32_t(sizeof(AIManager)));
    return g_aiManager;
}

void AIManager::Destroy() {
    delete g_aiManager;
    // Creatures destroyed after this find null and skip RemoveMonster.
    g_aiManager = nullptr;
}

bool AIManager::AddMonster(AiCreature* creature) {
    // A creature listed twice would be scheduled twice, and a single RemoveMonster would leave a
    // dangling pointer behind.
    if (creature == nullptr || std::find(m_monsters, m_monsters + m_monsterCount, creature) != m_monsters + m_monsterCount)
        return false;
    if (m_monsterCount >= kMaxMonsters) {
        KYV_LOG_FATAL("Ai manager: monsters overflow!!!");
        return false;
    }
    m_monsters[m_monsterCount++] = creature;
    return true;
}

bool AIManager::AddVehicle(BaseEntity* vehicle) {
    if (vehicle == nullptr || std::find(m_vehicles, m_vehicles + m_vehicleCount, vehicle) != m_vehicles + m_vehicleCount)
        return false;
    if (m_vehicleCount >= kMaxVehicles) {
        KYV_LOG_FATAL("Ai manager: monsters overflow!!!");
        return false;
    }
    m_vehicles[m_vehicleCount++] = vehicle;
    return true;
}

void AIManager::RemoveMonster(AiCreature* creature) {
    AiCreature** end = m_monsters + m_monsterCount;
    AiCreature** it = std::find(m_monsters, end, creature);
    if (it == end) return;
    // Removing a from [a, b, c] gives [b, c, c]; the count then drops and the spare last slot is
    // cleared. Registration order survives, which FindNearestActor relies on.
    std::copy(it + 1, end, it);
    m_monsters[--m_monsterCount] = nullptr;
}

void AIManager::RemoveVehicle(BaseEntity* vehicle) {
    BaseEntity** end = m_vehicles + m_vehicleCount;
    BaseEntity** it = std::find(m_vehicles, end, vehicle);
    if (it == end) return;
    std::copy(it + 1, end, it);
    m_vehicles[--m_vehicleCount] = nullptr;
}

int32_t AIManager::FindNearestActor(const Vec3& point, AiCreature* out[kMaxNearestActors]) const {
    int32_t count = 0;
    // The result is not sorted by distance: when more than 32 creatures are in range, the earliest
    // registered are taken, even if a later one stands closer.
    for (int32_t i = 0; i < m_monsterCount && count < kMaxNearestActors; ++i) {
        AiCreature* creature = m_monsters[i];
        BaseEntity& entity = creature->GetCreatureEntity();
        if (entity.IsRemoved() || entity.GetThink() == nullptr) continue;
        const Vec3 d = entity.GetWorldPosition() - point;
        // Compares squared lengths to avoid a square root; 400 is 20 * 20, and a creature at
        // exactly 20 units is left out.
        if (d.x * d.x + d.y * d.y + d.z * d.z < kNearestActorRadiusSq) out[count++] = creature;
    }
    return count;
}

void AIManager::Update() {
    const GameTimer& timer = GetGameTimer();
    // Stamped even when nothing gets scheduled, so the interval starts again and a forced request
    // is used up.
    m_lastRebalance = timer.GetGameTime();

    DueCreature due[kMaxMonsters];
    int32_t n = 0;
    // With thinking off, n stays 0: no countdown is touched, and the snapshot and its count are
    // emptied.
    if (IsNpcThinkOn()) {
        for (int32_t i = 0; i < m_monsterCount; ++i) {
            AiCreature* creature = m_monsters[i];
            if (creature == nullptr || (creature->m_aiFlags & (AiCreature::kAiDormant | AiCreature::kAiInactive)) != 0)
                continue;
            if ((creature->GetCreatureEntity().m_flags & kEntityDead) != 0) continue;
            const float countdown = creature->m_thinkCountdown;
            // A NaN key would break the sort's ordering: it sorts as due now.
            due[n++] = {countdown == countdown ? countdown : 0.0f, creature};
        }
    }
    std::sort(due, due + n, [](const DueCreature& a, const DueCreature& b) { return a.countdown < b.countdown; });

    m_thinkListCount = 0;
    const float delta = timer.GetDelta();
    // The negated comparison also sends a NaN delta to the minimum.
    const float dt = !(delta >= kMinPlanDelta) ? kMinPlanDelta : (delta > kMaxPlanDelta ? kMaxPlanDelta : delta);
    const double dtd = double(dt);
    // A frame longer than the think window still holds one frame of it:
    // without this a step above 0.1 s leaves the per-frame count no divisor.
    int64_t ticks = TruncTicks(kThinkWindow / dtd);
    if (ticks < 1) ticks = 1;
    m_ticksBetweenThink = uint32_t(ticks);
    m_thinkMonsterCount = uint32_t(n);
    // At a 0.02 s frame the window holds 5 ticks: 8 creatures give ceil(8 / 5) = 2 and take the
    // first branch below, 13 give 3 and take the second.
    const int64_t perTick = int64_t(std::ceil(double(n) / double(ticks)));

    auto record = [this](const AiCreature* creature, int64_t tick) {
        // Only the snapshot is cut short here; creatures past its end still get their countdowns.
        // Because the list is sorted, it keeps those due soonest.
        if (m_thinkListCount >= kMaxThinkList) return;
        ThinkRecord& entry = m_thinkList[m_thinkListCount++];
        entry.id = creature->GetCreatureEntity().m_id;
        entry.tick = uint32_t(tick);
        entry.countdown = creature->m_thinkCountdown;
    };

    if (perTick < 3) {
        // Few creatures a frame: each keeps the frame its countdown points
        // at, moved later only while that frame is full.
        int64_t t = 0;
        int64_t room = perTick;
        for (int32_t k = 0; k < n; ++k) {
            AiCreature* creature = due[k].creature;
            const int64_t wanted = TruncTicks(double(due[k].countdown) / dtd);
            if (t < wanted) {
                t = wanted;
                room = perTick;
            } else if (room == 0) {
                room = perTick;
                ++t;
            } else if (k + 1 < n && t + 1 < TruncTicks(double(due[k + 1].countdown) / dtd) && room < perTick) {
                // This frame already has a creature and the next one due leaves a gap, so this one
                // moves into the empty frame. With two to a frame and wanted frames 0, 0, 5, the
                // result is 0, 1, 5.
                room = perTick;
                ++t;
            }
            // A creature left on its own frame keeps its exact countdown, fraction included; a
            // frame beyond the window is recorded but not written back.
            if (t <= ticks && t != wanted) creature->m_thinkCountdown = float(double(t) * dtd);
            record(creature, t);
            --room;
        }
    } else {
        // Many creatures a frame: packed about n / ticks to a frame, spread
        // evenly inside each frame's share.
        int64_t t = 0;
        int64_t room = perTick;
        int64_t current = perTick;
        for (int32_t k = 0; k < n; ++k) {
            AiCreature* creature = due[k].creature;
            if (room == 0) {
                ++t;
                // The shares keep t below ticks; the guard only keeps the
                // divisor positive.
                const int64_t framesLeft = ticks - t > 0 ? ticks - t : 1;
                // The share is worked out again for each frame from what is left, so the rounding
                // up does not use up the creatures early. 13 creatures over 5 frames go 3, 3, 3,
                // 2, 2.
                current = int64_t(std::ceil(double(n - k) / double(framesLeft)));
                room = current;
            }
            // Frame start plus an even step inside it: four creatures in a 0.02 s frame get 0,
            // 0.005, 0.010 and 0.015 s past its start.
            creature->m_thinkCountdown = float(dtd * double(t) + double(current - room) * dtd / double(current));
            record(creature, t);
            --room;
        }
    }
}

void AIManager::DrawDebug() const {
    if (!IsNpcThinkOn()) return;
    for (int32_t i = 0; i < m_monsterCount; ++i) {
        AiCreature* creature = m_monsters[i];
        // Only dormancy is tested: an inactive creature is still drawn, though Update leaves it
        // out.
        if ((creature->m_aiFlags & AiCreature::kAiDormant) != 0) continue;
        if ((creature->GetCreatureEntity().m_flags & kEntityDead) != 0) continue;
        creature->DrawDebug();
    }
}

void AIManager::DebugPrint(PrintFn print) const {
    if (print == nullptr) return;
    constexpr float kX = 10.0f;
    constexpr float kLine = 10.0f;
    float y = 210.0f;
    char text[256];
    auto line = [&](const char* format, auto... values) {
        std::snprintf(text, sizeof(text), format, values...);
        print(text, kX, y);
        y += kLine;
    };

    print("^2Active NPC:", kX, y);
    y += kLine;
    for (int32_t i = 0; i < m_thinkListCount; ++i) {
        // The snapshot may be seconds old, so it holds ids rather than pointers; an id that no
        // longer resolves is skipped.
        const BaseEntity* entity = EntityId::Get(m_thinkList[i].id);
        if (entity == nullptr) continue;
        line("^2%2d - %0.3f: %s", int32_t(m_thinkList[i].tick), double(m_thinkList[i].countdown), entity->GetName());
    }
    if (uint32_t(m_thinkListCount) < m_thinkMonsterCount) {
        print("^2...", kX, y);
        y += kLine;
    }

    y += 5.0f;
    print("^2Squads:", kX, y);
    y += kLine;
    int32_t squads = 0;
    int32_t emptySquads = 0;
    const ClassInfo* squadClass = ClassInfo::Find("Squad");
    if (const EntityContainer* container = GetEntityContainer(); container != nullptr && squadClass != nullptr) {
        const EntityList& all = container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) {
            BaseEntity* entity = all.GetAt(i);
            if (entity == nullptr || entity->GetClass() == nullptr || !ClassInfo::IsKindOf(*entity->GetClass(), *squadClass))
                continue;
            // AiSquad is not a base of BaseEntity, so this casts sideways through the object's
            // real type and gives null when the entity does not also derive from AiSquad.
            const auto* squad = dynamic_cast<const AiSquad*>(entity);
            if (squad == nullptr) continue;
            ++squads;
            if (squad->GetMemberCount() == 0) ++emptySquads;
            line("^2%2d - %2d   : %s", squad->CountLivingMembers(), squad->GetMemberCount(), entity->GetName());
        }
    }

    y += 5.0f;
    line("^2Total NPC           : %d", m_monsterCount);
    line("^2Think NPC           : %d", int32_t(m_thinkMonsterCount));
    line("^2Ticks between think : %d", int32_t(m_ticksBetweenThink));
    // Goes negative while a rebalance is overdue or forced: a request at game time 50 stores -3,
    // and the line reads 3 - 53 = -50.
    line("^2Next rebalance      : %0.3f", double(kRebalanceInterval - (GetGameTimer().GetGameTime() - m_lastRebalance)));
    line("^2Total Squads        : %d", squads);
    line("^2Empty Squads        : %d", emptySquads);
}

// --- The sight cache -------------------------------------------------------------

uint32_t AIManager::VisibilityBucket(EntityId target, EntityId looker) {
    // Different multipliers keep the pair ordered: swapping target and looker normally gives
    // another bucket.
    const uint32_t mixed = uint32_t(target.value) * 0x9E3779B1u ^ uint32_t(looker.value) * 0x85EBCA77u;
    // The mask keeps only the low 12 bits, so higher bits are folded down first; masking needs a
    // power-of-two bucket count.
    return (mixed ^ (mixed >> 15)) & uint32_t(kVisibilityBuckets - 1);
}

int32_t AIManager::FindVisibility(EntityId target, EntityId looker) const {
    int32_t index = m_visibilityHeads[VisibilityBucket(target, looker)];
    // No chain can be longer than the number of entries, so the step limit ends the walk even if a
    // chain were to loop.
    for (int32_t steps = 0; index >= 0 && steps < m_visibilityCount; ++steps) {
        const VisibilityEntry& entry = m_visibility[index];
        if (entry.target == target && entry.looker == looker) return index;
        index = entry.nextInBucket;
    }
    return -1;
}

void AIManager::LinkVisibility(int32_t index) {
    VisibilityEntry& entry = m_visibility[index];
    int32_t& head = m_visibilityHeads[VisibilityBucket(entry.target, entry.looker)];
    entry.nextInBucket = head;
    head = index;
}

void AIManager::UnlinkVisibility(int32_t index) {
    const VisibilityEntry& entry = m_visibility[index];
    // link points at whichever index leads to the entry, the bucket head or a neighbour's
    // nextInBucket, so both cases are unlinked by the same write.
    int32_t* link = &m_visibilityHeads[VisibilityBucket(entry.target, entry.looker)];
    for (int32_t steps = 0; *link >= 0 && steps < m_visibilityCount; ++steps) {
        if (*link == index) {
            *link = entry.nextInBucket;
            return;
        }
        link = &m_visibility[*link].nextInBucket;
    }
}

bool AIManager::LookupVisibility(EntityId target, EntityId looker, float now, float maxAge, bool& visible) const {
    const int32_t index = FindVisibility(target, looker);
    // An entry exactly maxAge old still counts; on failure visible is left as the caller set it.
    if (index < 0 || now - m_visibility[index].time > maxAge) return false;
    visible = m_visibility[index].visible;
    return true;
}

void AIManager::StoreVisibility(EntityId target, EntityId looker, bool visible, float now) {
    int32_t index = FindVisibility(target, looker);
    if (index < 0) {
        if (m_visibilityCount < kVisibilityEntries) {
            index = m_visibilityCount++;
        } else {
            index = 0;
            // Scans the whole array, but only for a new pair when the cache is full; on equal
            // times the lowest index goes.
            for (int32_t i = 1; i < m_visibilityCount; ++i)
                if (m_visibility[i].time < m_visibility[index].time) index = i;
            // Must come before the new ids are written, because the bucket to unlink from is
            // computed from the old pair.
            UnlinkVisibility(index);
        }
        m_visibility[index].target = target;
        m_visibility[index].looker = looker;
        LinkVisibility(index);
    }
    m_visibility[index].visible = visible;
    m_visibility[index].time = now;
}

void AIManager::ForgetVisibility(EntityId entity) {
    int32_t kept = 0;
    for (int32_t i = 0; i < m_visibilityCount; ++i) {
        if (m_visibility[i].target == entity || m_visibility[i].looker == entity) continue;
        if (kept != i) m_visibility[kept] = m_visibility[i];
        ++kept;
    }
    // Nothing was dropped, so no entry moved and the chains still hold.
    if (kept == m_visibilityCount) return;
    // The entries moved: the chains are made again.
    m_visibilityCount = kept;
    for (int32_t& head : m_visibilityHeads) head = -1;
    for (int32_t i = 0; i < m_visibilityCount; ++i) LinkVisibility(i);
}

void AIManager::ClearVisibility() {
    m_visibilityCount = 0;
    // The heads have no initial value of their own, so the constructor calls this before any
    // look-up. Old entries stay in the array but can no longer be reached.
    for (int32_t& head : m_visibilityHeads) head = -1;
}

} // namespace kyv::ai
