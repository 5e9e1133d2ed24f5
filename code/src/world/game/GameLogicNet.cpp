// Snapshots, baselines and acknowledgements (see GameLogicNet.h).
#include "world/game/GameLogicNet.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <new>
#include <vector>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetworkSystem.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "scene/Scene.h"
#include "text/DebugText.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"

namespace kyv::ai {

using kyv::Cvar;

// Sends the networked entities and the rules as numbered snapshots, each coded as a delta against
// one the other side is known to hold. SV_WriteSnapshot builds the message, CL_ReadSnapshot reads
// it in the same order and acknowledges it, and SV_OnSnapshotAck then makes that snapshot the
// baseline. Both roles share g_slots, where each slot lists its snapshots newest first and the
// snapshots own their state records. Entities hold bare pointers to the records that serve as
// baselines, so new baselines are set before older snapshots are freed, and a pointer is cleared
// before its record goes.
Cvar g_netReliableSnapshotTimeout("net_reliableSnapshotTimeout", "0.3",
                                  "Seconds a snapshot's baseline may age (beyond the round trip) before "
                                  "snapshots go out reliably",
                                  CVAR_NOSAVE, 0.0f, 5.0f);

namespace {

constexpr uint32_t kPoolBlockSize = 4096;
// Bits of the loss and reliable rings.
constexpr int32_t kRingBits = 256;
// A client that stopped acknowledging: this many seconds and numbers behind.
constexpr float kAckTimeoutSeconds = 10.0f;
constexpr uint32_t kAckTimeoutNumbers = 10;
// Snapshots a slot keeps at most behind its newest: a server drops a client
// that acknowledged nothing for that many (the rule above needs an answer
// beyond the first snapshot), a client lets older ones go but its baselines.
constexpr uint32_t kMaxStoredNumbers = 1024;

// Built on the first call, so it does not depend on the order of static initialisation. The pool
// hands out raw storage, hence the placement new and the explicit destructor calls below.
RecordPool& SnapshotPool() {
    static RecordPool pool(uint32_t(sizeof(NetSnapshot)), kPoolBlockSize);
    return pool;
}
RecordPool& StatePool() {
    static RecordPool pool(uint32_t(sizeof(NetStateRecord)), kPoolBlockSize);
    return pool;
}

// A server uses one entry per client slot; a client uses the entry of its own local slot.
NetSnapshotSlot g_slots[kNetSnapshotSlots];
GameLogicNetLinks g_links;

bool IsSlot(int32_t slot) { return slot >= 0 && slot < kNetSnapshotSlots; }

float GameClock() { return GetGameTimer().GetGameTime(); }

// --- Records ---------------------------------------------------------------------

NetStateRecord* NewState(uint32_t id) {
    void* storage = StatePool().Alloc();
    if (storage == nullptr) {
        KYV_LOG_ERROR("GameLogicNet: no memory for a state record");
        return nullptr;
    }
    auto* record = new (storage) NetStateRecord();
    record->id = id;
    record->live = NetStateRecord::kLiveMark;
    return record;
}

// Pointers to the record are left alone: callers clear the baselines they can reach, and
// EntityBaseline recognises the rest by the mark and the id.
void FreeState(NetStateRecord* record) {
    if (record == nullptr) return;
    // The pool keeps its link in the first bytes only: the mark stays cleared
    // while the record is free, so a stale baseline pointer is recognised.
    record->live = 0;
    record->~NetStateRecord();
    StatePool().Free(record);
}

// The snapshot is not yet in a list; the caller links it at the head of its slot.
NetSnapshot* NewSnapshot(float time, uint32_t number, uint32_t baseline) {
    void* storage = SnapshotPool().Alloc();
    if (storage == nullptr) {
        KYV_LOG_ERROR("GameLogicNet: no memory for a snapshot record");
        return nullptr;
    }
    auto* snapshot = new (storage) NetSnapshot();
    snapshot->time = time;
    snapshot->number = number;
    snapshot->baseline = baseline;
    return snapshot;
}

void FreeSnapshotRecord(NetSnapshot* snapshot) {
    if (snapshot == nullptr) return;
    snapshot->~NetSnapshot();
    SnapshotPool().Free(snapshot);
}

// The snapshot with its states, whatever points at them (callers clear
// baselines first).
void FreeSnapshotWhole(NetSnapshot* snapshot) {
    NetStateRecord* state = snapshot->states;
    while (state != nullptr) {
        // Read before FreeState, because the record's storage belongs to the pool afterwards.
        NetStateRecord* next = state->next;
        FreeState(state);
        state = next;
    }
    FreeSnapshotRecord(snapshot);
}

// Appends to the snapshot's list, keeping the order of writing.
struct StateListTail {
    explicit StateListTail(NetSnapshot* snapshot) : at(&snapshot->states) {}
    void Append(NetStateRecord* record) {
        record->next = nullptr;
        *at = record;
        at = &record->next;
    }
    // The link the next record goes into: first the snapshot's states pointer, then the next field
    // of the last record, so appending needs no walk and no special case for an empty list.
    NetStateRecord** at;
};

// The entity's baseline for the slot when it is a live record of that entity.
NetStateRecord* EntityBaseline(BaseEntity& entity, int32_t slot) {
    NetStateRecord* record = entity.m_netBaselines[slot];
    if (record == nullptr) return nullptr;
    // The mark alone is not enough: a freed record may have been handed out again for another
    // entity, which sets the mark anew, so the id must match too.
    if (record->live != NetStateRecord::kLiveMark || record->id != uint32_t(entity.m_netId)) {
        entity.m_netBaselines[slot] = nullptr;
        return nullptr;
    }
    return record;
}

BaseEntity* NetworkEntity(uint32_t netId) {
    EntityContainer* container = GetEntityContainer();
    // The rules state shares the id field of the entity states but belongs to no entity.
    if (container == nullptr || netId == kNetRulesStateId) return nullptr;
    return container->GetEntityByNetId(EntityId(int32_t(netId)));
}

// Null when the number was never stored or is already freed. A snapshot that is found may have
// been thinned by FreeSnapshotsOf to the states still in use as baselines.
NetSnapshot* FindSnapshot(const NetSnapshotSlot& book, uint32_t number) {
    for (NetSnapshot* snapshot = book.snapshots; snapshot != nullptr; snapshot = snapshot->next)
        if (snapshot->number == number) return snapshot;
    return nullptr;
}

// --- Rings -------------------------------------------------------------------------

void SetRingBit(uint32_t (&ring)[8], uint32_t number, bool on) {
    // Number 300 gives bit 44, which is bit 12 of word 1. Each number reuses the bit of the one
    // 256 before it, so the ring covers the last 256 numbers.
    const uint32_t bit = number % uint32_t(kRingBits);
    if (on) ring[bit >> 5] |= 1u << (bit & 31u);
    else ring[bit >> 5] &= ~(1u << (bit & 31u));
}

// Marks the numbers strictly between from and to as lost; a gap wider than
// the ring marks each bit once.
void MarkLost(uint32_t (&ring)[8], uint32_t from, uint32_t to) {
    if (to <= from + 1) return;
    // From 5 to 9 gives 3, the numbers 6, 7 and 8. The test above keeps this unsigned subtraction
    // from wrapping when there is no gap.
    uint32_t count = to - from - 1;
    if (count > uint32_t(kRingBits)) count = uint32_t(kRingBits);
    for (uint32_t i = 1; i <= count; ++i) SetRingBit(ring, from + i, true);
}

int32_t RingCount(const uint32_t (&ring)[8]) {
    int32_t count = 0;
    for (uint32_t word : ring) count += __builtin_popcount(word);
    return count;
}

// --- Network services -----------------------------------------------------------

uint32_t RoundTripMs(int32_t slot) {
    // A link set through GameLogicNet_SetLinksForTest takes the place of the network system. With
    // neither, the round trip counts as 0 and only the cvar limits the baseline's age.
    if (g_links.roundTripMs != nullptr) return g_links.roundTripMs(slot);
    const kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    return net != nullptr ? net->GetSlotRoundTripMs(slot) : 0;
}

void DisconnectSlot(int32_t slot, uint32_t reason) {
    if (g_links.disconnect != nullptr) {
        g_links.disconnect(slot, reason);
        return;
    }
    if (kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem()) net->DisconnectSlot(slot, reason);
}

void SendAck(uint32_t number) {
    if (g_links.sendAck != nullptr) {
        g_links.sendAck(number);
        return;
    }
    kyvNet::NetworkSystem* net = kyvNet::GetNetworkSystem();
    if (net == nullptr) return;
    kyvNet::BitStream message;
    message.WriteU8(kGameMessageSnapshotAck);
    message.WriteU32(number);
    net->SendToServer(message, 1, false);
}

int32_t LocalSlot() {
    const GameLogic* logic = GetGameLogic();
    // The -1 fails IsSlot, so CL_ReadSnapshot does nothing without a game logic.
    return logic != nullptr ? logic->GetLocalSlot() : -1;
}

// Frees the slot's snapshots numbered up to `upTo` (see
// GameLogicNet_FreeSnapshots); the caller checked the slot.
void FreeSnapshotsOf(int32_t slot, uint32_t upTo, bool dropBaselines) {
    NetSnapshotSlot& book = g_slots[slot];
    // Points at the pointer that leads to the current snapshot, so one can be unlinked without
    // remembering its predecessor.
    NetSnapshot** link = &book.snapshots;
    while (NetSnapshot* snapshot = *link) {
        // The newest come first, so those above the limit are stepped over and the walk goes on to
        // the older ones.
        if (snapshot->number > upTo) {
            link = &snapshot->next;
            continue;
        }
        NetStateRecord* kept = nullptr;
        NetStateRecord** keptTail = &kept;
        NetStateRecord* state = snapshot->states;
        while (state != nullptr) {
            NetStateRecord* next = state->next;
            if (state->id == kNetRulesStateId) {
                // The rules record is freed whatever dropBaselines says, so the slot's pointer
                // must go first. Callers that move to a new baseline set it beforehand, and it
                // then lies in a snapshot above upTo.
                if (book.rulesBaseline == state) book.rulesBaseline = nullptr;
                FreeState(state);
            } else {
                BaseEntity* entity = NetworkEntity(state->id);
                const bool isBaseline = entity != nullptr && entity->m_netBaselines[slot] == state;
                // A state still in use as its entity's baseline survives in its old snapshot,
                // which remains the owner. This happens when a newer acknowledged snapshot held no
                // state for that entity.
                if (isBaseline && !dropBaselines) {
                    // Cut from the old chain at once, since the record after it may be freed in
                    // the next round.
                    state->next = nullptr;
                    *keptTail = state;
                    keptTail = &state->next;
                } else {
                    if (isBaseline) entity->m_netBaselines[slot] = nullptr;
                    FreeState(state);
                }
            }
            state = next;
        }
        snapshot->states = kept;
        // A snapshot that still holds baselines stays in the list with just those; a later pass
        // removes it once they have been replaced.
        if (kept == nullptr) {
            *link = snapshot->next;
            FreeSnapshotRecord(snapshot);
        } else {
            link = &snapshot->next;
        }
    }
}

// Drops the snapshot at the head of the slot's list with its states (one
// that was not sent, or was abandoned while read).
void DropNewestSnapshot(NetSnapshotSlot& book) {
    NetSnapshot* snapshot = book.snapshots;
    if (snapshot == nullptr) return;
    book.snapshots = snapshot->next;
    // Baselines are not checked here: callers drop a snapshot from which none was taken yet, or
    // clear the pointers beforehand.
    FreeSnapshotWhole(snapshot);
}

// Creates the networked entity a snapshot names: spawned from its definition
// at the centre of the level's box, with its physics and the network id.
BaseEntity* CreateNetworkEntity(uint32_t netId, const char* defName) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return nullptr;
    // The application lets its running worker tasks finish before entities
    // are spawned from a message.
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{rend::kEventRenderSync, 0, 0});
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    if (entity == nullptr) {
        KYV_LOG_ERROR("client: cannot spawn networked entity %u of def '%s'", netId, defName);
        return nullptr;
    }
    const BoundingBox& bounds = GetScene().m_bounds;
    const Vec3 centre = (bounds.min + bounds.max) * 0.5f;
    entity->SetPosRot(entity->GetWorldRotation(), centre);
    entity->InitPhysics();
    // Later snapshots find the entity by this id alone. Without it the entity would be unreachable
    // for them, so it is removed again and the caller abandons the snapshot.
    if (container->SetNetId(entity, EntityId(int32_t(netId))).IsNone()) {
        KYV_LOG_ERROR("client: cannot give network id %u to the entity of def '%s'", netId, defName);
        entity->Remove();
        return nullptr;
    }
    return entity;
}

} // namespace

// --- Pools -------------------------------------------------------------------------

void GameLogicNet_CreateRecordPools() {
    // A refusal is only logged, since NewSnapshot and NewState test for null on every allocation.
    if (!SnapshotPool().Reserve() || !StatePool().Reserve())
        KYV_LOG_ERROR("GameLogicNet_CreateRecordPools: the heap refused the record pools");
}

void GameLogicNet_FreeRecordPools() {
    // Whatever entities still exist let go of records that are about to go.
    if (EntityContainer* container = GetEntityContainer()) {
        const EntityList& all = container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) all.GetAt(i)->ClearNetBaselines();
    }
    for (NetSnapshotSlot& book : g_slots) {
        while (book.snapshots != nullptr) DropNewestSnapshot(book);
        book = NetSnapshotSlot{};
    }
    // Must come last: the loop above still walks records that live in this memory and returns them
    // to the pools.
    SnapshotPool().FreeAll();
    StatePool().FreeAll();
}

uint32_t GameLogicNet_GetSnapshotRecordsInUse() { return SnapshotPool().LiveCount(); }
uint32_t GameLogicNet_GetStateRecordsInUse() { return StatePool().LiveCount(); }

// --- Server --------------------------------------------------------------------------

void SV_WriteSnapshot(int32_t slot, kyvNet::BitStream& stream, bool& send, bool& reliable) {
    send = false;
    reliable = false;
    if (!IsSlot(slot)) return;
    NetSnapshotSlot& book = g_slots[slot];
    const float now = GameClock();
    const int32_t start = stream.GetLength();

    const uint32_t number = ++book.lastNumber;
    uint32_t baseline = book.ackNumber;
    if (const NetSnapshot* base = baseline != 0 ? FindSnapshot(book, baseline) : nullptr) {
        // With the default 0.3 and a round trip of 150 ms the limit is 0.45 seconds; a baseline
        // older than that makes this snapshot reliable.
        const float limit = g_netReliableSnapshotTimeout.GetFloat() + float(RoundTripMs(slot)) * 0.001f;
        if (now - base->time > limit) reliable = true;
    } else {
        // Nothing acknowledged, or the acknowledged snapshot is no longer stored: 0 tells the
        // client that the states are coded against nothing.
        baseline = 0;
    }

    NetSnapshot* snapshot = NewSnapshot(now, number, baseline);
    if (snapshot == nullptr) {
        --book.lastNumber;
        return;
    }
    stream.WriteF32(now);
    stream.WriteU32(number);
    stream.WriteU32(baseline);
    // Linked before it is filled, so that DropNewestSnapshot can undo it from the head of the list
    // on each failing path.
    snapshot->next = book.snapshots;
    book.snapshots = snapshot;
    StateListTail tail(snapshot);

    bool changed = false;
    bool failed = false;
    if (EntityContainer* container = GetEntityContainer()) {
        const EntityList& network = container->GetNetworkEntities();
        const int32_t count = network.GetCount();
        for (int32_t i = 0; i < count && !failed; ++i) {
            BaseEntity* entity = network.GetAt(i);
            if (entity == nullptr || entity->IsRemoved()) continue;
            // The entity's part starts here; cutting back to it removes the id and the delta
            // together.
            const int32_t mark = stream.GetLength();
            const uint32_t netId = uint32_t(network.GetIdAt(i).value);
            stream.WriteU32(netId);
            NetStateRecord* base = nullptr;
            // Without a baseline the entity's old pointer is dropped as well, matching the client,
            // which clears its own in GameLogicNet_SetBaselines when it reads 0.
            if (baseline != 0) base = EntityBaseline(*entity, slot);
            else entity->m_netBaselines[slot] = nullptr;
            // The same record serves every snapshot until a newer one is acknowledged, so its read
            // position must return to the start each time.
            if (base != nullptr) base->stream.Rewind();
            NetStateRecord* record = NewState(netId);
            if (record == nullptr) {
                failed = true;
                break;
            }
            // The base is what the values are compared with, the record's stream takes the full
            // state, and the message takes the delta. The last argument is the message to read
            // from, used on the client.
            kyvNet::BitStreamDelta delta(base != nullptr ? &base->stream : nullptr, &record->stream, &stream,
                                         nullptr);
            delta.WriteString(entity->GetDefName());
            entity->WriteNetState(delta);
            if (delta.IsFailed()) {
                // One failing entity does not stop the others. With no state in this snapshot, an
                // acknowledgement leaves its older baseline in place, and FreeSnapshotsOf keeps
                // that record alive.
                stream.Truncate(mark);
                FreeState(record);
            } else if (delta.IsChanged()) {
                changed = true;
                tail.Append(record);
            } else {
                // Left out of the message, but its full state (the same as
                // its baseline's) stays with the snapshot: acknowledging the
                // snapshot then sets every entity's baseline from it alone,
                // as the client does with its copies.
                stream.Truncate(mark);
                tail.Append(record);
            }
        }
    }
    // The client reads entities until it meets this mark, so no count has to be known before the
    // unchanged ones are cut out.
    stream.WriteU32(kNetSnapshotEndMark);

    if (!failed) {
        // The rules carry no id in the message, as their place after the end mark identifies them.
        // Unchanged rules are not cut out either, because the client reads them whenever it gets
        // this far.
        NetStateRecord* record = NewState(kNetRulesStateId);
        if (record == nullptr) {
            failed = true;
        } else {
            tail.Append(record);
            NetStateRecord* base = baseline != 0 ? book.rulesBaseline : nullptr;
            if (base != nullptr) base->stream.Rewind();
            kyvNet::BitStreamDelta delta(base != nullptr ? &base->stream : nullptr, &record->stream, &stream,
                                         nullptr);
            if (RulesStatus* rules = GetRulesStatus()) rules->WriteNetState(delta);
            if (delta.IsChanged()) changed = true;
        }
    }

    if (failed) {
        stream.Truncate(start);
        DropNewestSnapshot(book);
        --book.lastNumber;
        reliable = false;
        return;
    }
    // The number is taken back whenever nothing is sent, so this holds until a first snapshot
    // really goes out. That one is sent even if nothing changed, and reliably.
    const bool first = book.lastNumber == 1;
    if (first) {
        changed = true;
        reliable = true;
    }
    if (!changed) {
        stream.Truncate(start);
        DropNewestSnapshot(book);
        --book.lastNumber;
        reliable = false;
        return;
    }
    send = true;
    // Lengths are in bits, rounded up to whole bytes: 17 bits count as 3.
    book.lastSnapshotBytes = (stream.GetLength() - start + 7) / 8;
    if (first) {
        for (uint32_t& word : book.reliableRing) word = 0;
        book.reliableCount = 1;
    } else if (reliable) {
        ++book.reliableCount;
    }
    // Written for unreliable snapshots too, to clear what the number 256 before left in this bit.
    SetRingBit(book.reliableRing, number, reliable);
    // The first snapshot counts as acknowledged as soon as it is written, and the client sends no
    // answer for it. The call must wait until here, because it takes the baselines from the
    // finished list of states.
    if (first) SV_OnSnapshotAck(1, slot);
}

void SV_OnSnapshotAck(uint32_t number, int32_t slot) {
    if (!IsSlot(slot)) return;
    NetSnapshotSlot& book = g_slots[slot];
    // Accepting a number that was never sent would break the rule that ackNumber does not pass
    // lastNumber, on which the unsigned differences in SV_CheckSnapshotAcks rely.
    if (number > book.lastNumber) {
        KYV_LOG_ERROR("server: got SNAPSHOT_ACK for snapshot %d that newer was sented (max sented %d)",
                      int32_t(number), int32_t(book.lastNumber));
        return;
    }
    if (number <= book.ackNumber) {
        KYV_LOG_ERROR("server: got SNAPSHOT_ACK for old snapshot. alredy have %d and got %d",
                      int32_t(book.ackNumber), int32_t(number));
        return;
    }
    // If 7 arrives after 4, then 5 and 6 are marked lost, and a late answer for 6 is turned away
    // by the test above.
    MarkLost(book.lossRing, book.ackNumber, number);
    SetRingBit(book.lossRing, number, false);
    // Baselines move first: freed in the other order, the old records would still be in use and
    // would be kept. The limit number - 1 spares the acknowledged snapshot itself, and cannot wrap
    // since number is above ackNumber.
    GameLogicNet_SetBaselines(number, slot);
    GameLogicNet_FreeSnapshots(slot, number - 1, false);
    book.ackNumber = number;
}

void SV_CheckSnapshotAcks() {
    for (int32_t slot = 0; slot < kNetSnapshotSlots; ++slot) {
        const NetSnapshotSlot& book = g_slots[slot];
        if (book.lastNumber - book.ackNumber > kMaxStoredNumbers) {
            DisconnectSlot(slot, kyvNet::kCloseScript);
            continue;
        }
        // The time rule compares two stored snapshots, so it waits for an answer beyond the first,
        // which the server acknowledged itself.
        if (book.lastNumber <= 2 || book.ackNumber <= 1 || book.snapshots == nullptr) continue;
        const NetSnapshot* newest = book.snapshots;
        const NetSnapshot* acked = FindSnapshot(book, book.ackNumber);
        if (acked == nullptr) continue;
        // Both limits must be passed. An unchanged world sends no snapshots, so after 12 quiet
        // seconds a single new one is far ahead in time but only one number ahead, and the client
        // stays.
        if (newest->time - acked->time > kAckTimeoutSeconds && newest->number - book.ackNumber > kAckTimeoutNumbers)
            DisconnectSlot(slot, kyvNet::kCloseScript);
    }
}

// --- Client --------------------------------------------------------------------------

void CL_ReadSnapshot(kyvNet::BitStream& stream) {
    const int32_t slot = LocalSlot();
    if (!IsSlot(slot)) return;
    NetSnapshotSlot& book = g_slots[slot];
    const int32_t start = stream.GetReadCursor();
    float serverTime = 0.0f;
    uint32_t number = 0;
    uint32_t baseline = 0;
    // A message too short for its header is dropped before the slot's record is touched.
    if (!stream.ReadF32Checked(serverTime) || !stream.ReadU32Checked(number) || !stream.ReadU32Checked(baseline))
        return;
    if (number <= book.lastNumber)
        KYV_LOG_ERROR("client: got snapshot with number %d lesser that already owned snapshot %d", int32_t(number),
                      int32_t(book.lastNumber));
    else
        MarkLost(book.lossRing, book.lastNumber, number);
    SetRingBit(book.lossRing, number, false);
    book.lastNumber = number;
    // On a client this field holds the baseline the server last coded against, not the last number
    // acknowledged.
    book.ackNumber = baseline;

    // Naming a baseline shows that the server counts that snapshot as received. Its states must
    // become the baselines before the deltas below are read, because they were coded against them.
    GameLogicNet_SetBaselines(baseline, slot);
    // For baseline 0 the limit wraps to 0xFFFFFFFF and every stored snapshot is covered; the call
    // above has just cleared the baselines, so none of them holds a record back.
    GameLogicNet_FreeSnapshots(slot, baseline - 1, false);
    // Number 1500 frees up to 476, except entity states still in use as baselines. The test keeps
    // the subtraction from wrapping for the first 1024 numbers.
    if (number > kMaxStoredNumbers) GameLogicNet_FreeSnapshots(slot, number - kMaxStoredNumbers, false);

    NetSnapshot* snapshot = NewSnapshot(serverTime, number, baseline);
    // No acknowledgement goes out, so the server goes on coding against an older baseline.
    if (snapshot == nullptr) return;
    snapshot->next = book.snapshots;
    book.snapshots = snapshot;
    StateListTail tail(snapshot);

    bool abandoned = false;
    EntityContainer* container = GetEntityContainer();
    EntityDefs* defs = GetEntityDefs();
    // The entities the message names, for the copies of the others' baselines.
    static std::vector<const BaseEntity*> named;
    // The vector is static to keep its capacity between snapshots, so the last message's entities
    // must be emptied out here.
    named.clear();
    for (;;) {
        uint32_t netId = 0;
        if (!stream.ReadU32Checked(netId) || netId == kNetSnapshotEndMark) break;
        BaseEntity* entity = container != nullptr ? container->GetEntityByNetId(EntityId(int32_t(netId))) : nullptr;
        NetStateRecord* base = entity != nullptr && baseline != 0 ? EntityBaseline(*entity, slot) : nullptr;
        if (base != nullptr) base->stream.Rewind();
        NetStateRecord* record = NewState(netId);
        if (record == nullptr) {
            abandoned = true;
            break;
        }
        // Appended before it is read, so that abandoning the snapshot frees it along with the
        // others.
        tail.Append(record);
        kyvNet::BitStreamDelta delta(base != nullptr ? &base->stream : nullptr, &record->stream, nullptr, &stream);
        char defName[kyvNet::BitStreamDelta::kStringMax] = {};
        // The name leads each state and is delta-coded like the rest, so it has to be read even
        // for an entity that already exists.
        delta.ReadString(defName);
        if (delta.IsFailed()) {
            abandoned = true;
            break;
        }
        const EntityDef* def = defs != nullptr ? defs->Find(defName) : nullptr;
        if (def == nullptr) KYV_LOG_FATAL("Multiplayer: Critical error! Invalid entity def name '%s'!", defName);
        if (entity == nullptr) {
            // The rest of the snapshot cannot be read in step without it.
            entity = def != nullptr ? CreateNetworkEntity(netId, defName) : nullptr;
            if (entity == nullptr) {
                abandoned = true;
                break;
            }
        }
        entity->ReadNetState(delta);
        if (delta.IsFailed()) {
            abandoned = true;
            break;
        }
        named.push_back(entity);
    }

    // The entities the server left out did not change against their
    // baselines: the snapshot keeps a copy of each, as the server keeps
    // their unchanged states.
    if (!abandoned && baseline != 0 && container != nullptr) {
        // Sorted by address for the binary search that tells named entities from those left out.
        std::sort(named.begin(), named.end());
        const EntityList& network = container->GetNetworkEntities();
        for (int32_t i = 0; i < network.GetCount() && !abandoned; ++i) {
            BaseEntity* entity = network.GetAt(i);
            if (entity == nullptr || std::binary_search(named.begin(), named.end(), entity)) continue;
            const NetStateRecord* base = EntityBaseline(*entity, slot);
            if (base == nullptr) continue;
            // A copy rather than the baseline itself, since each record belongs to one snapshot
            // and is freed with it. Once this snapshot becomes the baseline, the older one can go.
            NetStateRecord* copy = NewState(base->id);
            if (copy == nullptr) {
                abandoned = true;
                break;
            }
            copy->stream.WriteBits(base->stream.GetData(), base->stream.GetLength());
            tail.Append(copy);
        }
    }

    if (!abandoned) {
        NetStateRecord* record = NewState(kNetRulesStateId);
        if (record == nullptr) {
            abandoned = true;
        } else {
            tail.Append(record);
            NetStateRecord* base = baseline != 0 ? book.rulesBaseline : nullptr;
            if (base != nullptr) base->stream.Rewind();
            kyvNet::BitStreamDelta delta(base != nullptr ? &base->stream : nullptr, &record->stream, nullptr,
                                         &stream);
            if (RulesStatus* rules = GetRulesStatus()) rules->ReadNetState(delta);
            if (delta.IsFailed()) abandoned = true;
        }
    }

    if (abandoned) {
        // Nothing may take a baseline from what was not read whole; the server
        // hears nothing and falls back to an older baseline.
        for (NetStateRecord* state = snapshot->states; state != nullptr; state = state->next) {
            // The slot's rules baseline still points into an earlier snapshot, so it needs no
            // clearing.
            if (state->id == kNetRulesStateId) continue;
            if (BaseEntity* owner = NetworkEntity(state->id); owner != nullptr && owner->m_netBaselines[slot] == state)
                owner->m_netBaselines[slot] = nullptr;
        }
        DropNewestSnapshot(book);
        return;
    }
    book.lastSnapshotBytes = (stream.GetReadCursor() - start + 7) / 8 + 1;
    // The server acknowledged number 1 on its own when sending it, and would log an answer to it
    // as old.
    if (number != 1) SendAck(number);
}

// --- Baselines -----------------------------------------------------------------------

void GameLogicNet_SetBaselines(uint32_t number, int32_t slot) {
    if (!IsSlot(slot)) return;
    NetSnapshotSlot& book = g_slots[slot];
    // Number 0 stands for no baseline, so the entities and the rules are all set back to none.
    if (number == 0) {
        if (EntityContainer* container = GetEntityContainer()) {
            const EntityList& network = container->GetNetworkEntities();
            for (int32_t i = 0; i < network.GetCount(); ++i) network.GetAt(i)->m_netBaselines[slot] = nullptr;
        }
        book.rulesBaseline = nullptr;
        return;
    }
    const NetSnapshot* snapshot = FindSnapshot(book, number);
    // An unknown number leaves the present baselines as they are.
    if (snapshot == nullptr) return;
    // Only entities with a state in this snapshot move on; the others keep the record they had.
    // The pointers do not own anything, the records stay in the snapshot's list.
    for (NetStateRecord* state = snapshot->states; state != nullptr; state = state->next) {
        if (state->id == kNetRulesStateId) {
            book.rulesBaseline = state;
        } else if (BaseEntity* entity = NetworkEntity(state->id)) {
            entity->m_netBaselines[slot] = state;
        }
    }
}

void GameLogicNet_FreeSnapshots(int32_t slot, uint32_t upTo, bool dropBaselines) {
    if (!IsSlot(slot)) return;
    FreeSnapshotsOf(slot, upTo, dropBaselines);
}

void GameLogicNet_ResetSlot(int32_t slot) {
    if (!IsSlot(slot)) return;
    NetSnapshotSlot& book = g_slots[slot];
    // The highest possible number, so no snapshot is passed over.
    FreeSnapshotsOf(slot, 0xFFFFFFFFu, true);
    // Records kept by an entity whose network id changed since are not
    // reached by the walk above: they go with the list.
    if (EntityContainer* container = GetEntityContainer()) {
        const EntityList& all = container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) all.GetAt(i)->m_netBaselines[slot] = nullptr;
    }
    while (book.snapshots != nullptr) DropNewestSnapshot(book);
    // Numbering starts again from 0, so the next snapshot written is number 1 and takes the
    // reliable, self-acknowledged path.
    book = NetSnapshotSlot{};
}

void GameLogicNet_ResetAllSlots() {
    for (int32_t slot = 0; slot < kNetSnapshotSlots; ++slot) GameLogicNet_ResetSlot(slot);
}

void GameLogicNet_SetLastControlTime(int32_t slot, float time) {
    // The statistics subtract this from the game clock, so the time must come from that same
    // clock.
    if (IsSlot(slot)) g_slots[slot].lastControlTime = time;
}

// A slot out of range gives slot 0's record, so the reference is valid but the caller cannot tell
// the two cases apart.
const NetSnapshotSlot& GameLogicNet_GetSlot(int32_t slot) { return g_slots[IsSlot(slot) ? slot : 0]; }

// Null puts the network system back in use.
void GameLogicNet_SetLinksForTest(const GameLogicNetLinks* links) { g_links = links != nullptr ? *links : GameLogicNetLinks{}; }

// --- Statistics ----------------------------------------------------------------------

namespace {

// Each text is 8 characters wide, which keeps the table's columns in line.
const char* SlotStatusText(int32_t status) {
    switch (status) {
    case 1: return "connecte";
    case 2: return "map load";
    case 3: return "spectate";
    case 4: return "  active";
    default: return "    none";
    }
}

} // namespace

void GameLogicNet_StatsLines(void (*line)(void* user, const char* text), void* user) {
    if (line == nullptr) return;
    // One buffer serves all the lines, so the callback must use or copy the text before it
    // returns.
    char text[256];
    std::snprintf(text, sizeof(text), "Snapshot pool size:      %d", int32_t(SnapshotPool().LiveCount()));
    line(user, text);
    std::snprintf(text, sizeof(text), "Entity States pool size: %d", int32_t(StatePool().LiveCount()));
    line(user, text);
    const GameLogic* logic = GetGameLogic();
    if (logic == nullptr) return;
    const float now = GameClock();
    // A server prints the table and returns, so a process that is both server and client does not
    // get the client lines.
    if (logic->IsServer()) {
        line(user, " # |   status | Snap# | Snap Ack | Reliable Snap | Snap Missed | Snap stored | State in Snap | "
                   "Snap size | Last Ctrl");
        line(user, "---+----------+-------+----------+---------------+-------------+-------------+---------------+"
                   "-----------+----------");
        for (int32_t slot = 0; slot < kNetSnapshotSlots; ++slot) {
            const int32_t status = logic->GetPlayers().GetSlot(slot).m_kind;
            if (status == 0) continue;
            const NetSnapshotSlot& book = g_slots[slot];
            int32_t stored = 0;
            for (const NetSnapshot* s = book.snapshots; s != nullptr; s = s->next) ++stored;
            int32_t states = 0;
            // States are counted in the newest snapshot only, whereas the stored count also
            // includes old snapshots kept for their baselines.
            if (book.snapshots != nullptr)
                for (const NetStateRecord* r = book.snapshots->states; r != nullptr; r = r->next) ++states;
            // The percentages are shares of the ring's 256 bits: 64 set bits print as 25.0%, and a
            // slot with fewer than 256 numbers so far is still measured against 256.
            std::snprintf(text, sizeof(text), "%2d | %s |%6d |%6d %2d |%8d %4.1f%% |      %4.1f%%  | %11d |%14d |%10d |%8.3f ",
                          slot, SlotStatusText(status), int32_t(book.lastNumber), int32_t(book.ackNumber),
                          int32_t(book.lastNumber - book.ackNumber), book.reliableCount,
                          double(RingCount(book.reliableRing)) * 100.0 / kRingBits,
                          double(RingCount(book.lossRing)) * 100.0 / kRingBits, stored, states,
                          book.lastSnapshotBytes, double(now - book.lastControlTime));
            line(user, text);
        }
        return;
    }
    const int32_t slot = logic->GetLocalSlot();
    if (!IsSlot(slot)) return;
    const NetSnapshotSlot& book = g_slots[slot];
    int32_t stored = 0;
    for (const NetSnapshot* s = book.snapshots; s != nullptr; s = s->next) ++stored;
    std::snprintf(text, sizeof(text), "Last goted snapshot: %d", int32_t(book.lastNumber));
    line(user, text);
    // A client's losses are gaps in the numbers it received; on a server they are numbers skipped
    // by the acknowledgements.
    std::snprintf(text, sizeof(text), "Missed snapshots:    %0.1f%%",
                  double(RingCount(book.lossRing)) * 100.0 / kRingBits);
    line(user, text);
    std::snprintf(text, sizeof(text), "Num stored snapshot: %d", stored);
    line(user, text);
    std::snprintf(text, sizeof(text), "Last snapshot size:  %d", book.lastSnapshotBytes);
    line(user, text);
    std::snprintf(text, sizeof(text), "Last ack snapshot:   %d", int32_t(book.ackNumber));
    line(user, text);
}

void GameLogicNet_DrawStats(float y) {
    struct Cursor {
        float y;
    } cursor{y};
    // The lambda captures nothing, as it must to convert to a plain function pointer, so the
    // cursor travels through the user argument. Starting at y 100, the lines land at 100, 110, 120
    // and so on.
    GameLogicNet_StatsLines(
        [](void* user, const char* text) {
            auto* at = static_cast<Cursor*>(user);
            DebugText_PrintfPlain(10.0f, at->y, "%s", text);
            at->y += 10.0f;
        },
        &cursor);
}

} // namespace kyv::ai
