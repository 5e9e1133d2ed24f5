#pragma once
// Snapshots: the server writes each client's view of the networked entities
// and the rules as deltas against the last snapshot the client acknowledged;
// the client reads them, creates the networked entities it does not have yet
// and acknowledges. State and snapshot records come from pools. Main thread
// only.
//
// Records and baselines: a snapshot record lists the state records (the full
// state of one entity, or of the rules under id -1) that joined it. For each
// slot every networked entity may point at one state record, its baseline
// (BaseEntity::m_netBaselines); the rules baseline is kept with the slot. A
// record that is some entity's baseline outlives the snapshots before it; an
// entity that is removed lets go of its baselines (ClearNetBaselines), and
// the records are freed when later acknowledgements pass them.
#include <cstdint>

#include "net/BitStream.h"

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;

// net_reliableSnapshotTimeout (float, 0.3, 0..5 seconds): a snapshot goes out
// reliably once its baseline is older than this plus the round trip.
extern Cvar g_netReliableSnapshotTimeout;

inline constexpr int32_t kNetSnapshotSlots = 8;
// The id of the rules' state record.
inline constexpr uint32_t kNetRulesStateId = 0xFFFFFFFFu;
// The end mark after the entity records.
inline constexpr uint32_t kNetSnapshotEndMark = 0xFFFFFFFFu;
// Game message SNAPSHOT_ACK (client to server).
inline constexpr uint8_t kGameMessageSnapshotAck = 7;

// One object's full network state in one snapshot.
struct NetStateRecord {
    NetStateRecord* next = nullptr; // next record of the same snapshot
    uint32_t id = 0;                // network id, kNetRulesStateId for the rules
    uint32_t live = 0;              // kLiveMark while handed out
    kyvNet::BitStream stream;

    static constexpr uint32_t kLiveMark = 0x4C495645u;
};

struct NetSnapshot {
    NetSnapshot* next = nullptr; // older snapshot of the same slot
    NetStateRecord* states = nullptr;
    float time = 0.0f; // server: game clock when written; client: the server's clock
    uint32_t number = 0;
    uint32_t baseline = 0; // 0: coded without a baseline
};

// The bookkeeping of one slot. On a server each client slot; on a client its
// local slot.
struct NetSnapshotSlot {
    NetSnapshot* snapshots = nullptr; // newest first
    uint32_t lastNumber = 0;          // server: last written; client: last received
    uint32_t ackNumber = 0;           // server: last acknowledged; client: baseline of the last received
    NetStateRecord* rulesBaseline = nullptr;
    uint32_t lossRing[8] = {};     // bit n mod 256 per number
    uint32_t reliableRing[8] = {}; // server
    int32_t reliableCount = 0;     // server
    float lastControlTime = 0.0f;
    int32_t lastSnapshotBytes = 0;
};

// Pools of snapshot and state records: made at game start-up, released at exit
// (every slot's snapshots go with them).
void GameLogicNet_CreateRecordPools();
void GameLogicNet_FreeRecordPools();
// Records handed out and not returned.
uint32_t GameLogicNet_GetSnapshotRecordsInUse();
uint32_t GameLogicNet_GetStateRecordsInUse();

// Server: one snapshot for the slot (the stream already holds the id byte).
void SV_WriteSnapshot(int32_t slot, kyvNet::BitStream& stream, bool& send, bool& reliable);
// Server: the client of the slot acknowledged snapshot `number`.
void SV_OnSnapshotAck(uint32_t number, int32_t slot);
// Server, every frame: disconnects clients that stopped acknowledging.
void SV_CheckSnapshotAcks();
// Client: connection message 2 (the stream past the id). A snapshot that
// names an entity which cannot be created, or that cannot be read in step,
// is abandoned: its records are dropped and it is not acknowledged.
void CL_ReadSnapshot(kyvNet::BitStream& stream);

void GameLogicNet_SetBaselines(uint32_t number, int32_t slot);
void GameLogicNet_FreeSnapshots(int32_t slot, uint32_t upTo, bool dropBaselines);
// A slot starts over: its snapshots freed with their baselines, its numbers
// at 0 and its loss ring cleared (a client starting to load, a client
// accepted, a player leaving, the connection closing).
void GameLogicNet_ResetSlot(int32_t slot);
// Every slot starts over (leaving a game, shutting down).
void GameLogicNet_ResetAllSlots();
// The game clock of the last control record from the slot's client.
void GameLogicNet_SetLastControlTime(int32_t slot, float time);
// The statistics text from y on (debug text, 10 pixels a line at x 10).
void GameLogicNet_DrawStats(float y);
// The same lines handed to a callback, one call a line.
void GameLogicNet_StatsLines(void (*line)(void* user, const char* text), void* user);

// The slot's bookkeeping (slot 0..7; others answer slot 0's).
const NetSnapshotSlot& GameLogicNet_GetSlot(int32_t slot);

// The network system's services the snapshots use; tests replace them. A
// null member (or null links) uses the program's network system.
struct GameLogicNetLinks {
    uint32_t (*roundTripMs)(int32_t slot) = nullptr;
    void (*disconnect)(int32_t slot, uint32_t reason) = nullptr;
    void (*sendAck)(uint32_t number) = nullptr;
};
void GameLogicNet_SetLinksForTest(const GameLogicNetLinks* links);

} // namespace kyv::ai
