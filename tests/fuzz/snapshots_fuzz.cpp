// Fuzz target: a snapshot as a client receives it (connection message 2
// past its id byte), read against the baselines of SnapshotFuzzFixture.h:
// the client holds snapshot 1 of three props. A snapshot may name props it
// has, entities it must create from their definition, or anything else.
//
// Nothing may read past its bytes; afterwards every networked entity's pose
// is a number, every baseline pointer names a live record of its entity,
// and once the slots start over no snapshot or state record is left in use.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "FuzzSupport.h"
#include "SnapshotFuzzFixture.h"

namespace fuzz_snapshots {

using namespace kyv;
using namespace kyv::ai;

namespace {

void RequireSoundEntities(const EntityContainer& container) {
    const EntityList& network = container.GetNetworkEntities();
    for (int32_t i = 0; i < network.GetCount(); ++i) {
        BaseEntity* entity = network.GetAt(i);
        if (entity == nullptr || !IsFinite(entity->GetWorldPosition())) std::abort();
        for (const NetStateRecord* record : entity->m_netBaselines)
            if (record != nullptr && (record->live != NetStateRecord::kLiveMark || record->id != uint32_t(entity->m_netId)))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    fuzz::SnapshotFuzzWorld world;
    if (!world.Create()) std::abort();
    fuzz::Reached();
    const std::vector<uint8_t> input(data, data + size);
    fuzz::SnapshotFuzzWorld::ReadClient(input);
    RequireSoundEntities(*world.container);
    const NetSnapshotSlot& client = GameLogicNet_GetSlot(fuzz::SnapshotFuzzWorld::kClientSlot);
    for (const NetSnapshot* snapshot = client.snapshots; snapshot != nullptr; snapshot = snapshot->next)
        for (const NetStateRecord* record = snapshot->states; record != nullptr; record = record->next)
            if (record->live != NetStateRecord::kLiveMark) std::abort();
    // A second read of the same bytes goes the same way or is refused.
    fuzz::SnapshotFuzzWorld::ReadClient(input);
    RequireSoundEntities(*world.container);
    GameLogicNet_ResetAllSlots();
    if (GameLogicNet_GetSnapshotRecordsInUse() != 0 || GameLogicNet_GetStateRecordsInUse() != 0) std::abort();
    world.Destroy();
    return 0;
}

} // namespace fuzz_snapshots
