// Fuzz target: a saved trail record read into the record of a running system
// instance that already holds trails. Accepted or refused, the record must
// come out usable: at most 300 trails and no more than the instance's live
// particles, every ring index below 8 and every point count from 1 to 8; following the particles and saving it again stay
// inside it, and the saved copy reads back whole.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleTrails.h"

namespace fuzz_trailrecord {

using namespace kyv;

void CheckTrailRecord(const TrailRecord* record, const ParticleBlockList& particles) {
    if (!record || record->count > kMaxTrailsPerRecord || record->count > particles.GetParticleCount())
        std::abort();
    for (uint32_t i = 0; i < record->count; ++i) {
        const TrailEntry& e = record->trails[i];
        if (e.head >= kTrailPoints || e.fixedCount < 1 || e.fixedCount > kTrailPoints) std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    static ParticlePool pool;
    if (!pool.IsReady() && !pool.Init()) std::abort();
    static TrailRecordPool records;

    fuzz::Reached();
    BinaryBuffer buffer;
    if (!buffer.Write(data, uint32_t(size))) std::abort();
    Particle defaultParticle;
    defaultParticle.ageRate = 1.0f;
    defaultParticle.color = 0xFFFFFFFFu;
    defaultParticle.scaleX = 1024;
    ParticleBlockList list;
    if (!list.Init(&pool, defaultParticle)) std::abort();
    ParticleTrails trails;
    if (!trails.AttachRecord(records, &list)) std::abort();
    // An instance with 140 moving particles, 20 of them with trails.
    for (int i = 0; i < 140; ++i) {
        Particle* p = list.AllocParticle();
        p->position = Vec3{float(i), 0.0f, 0.0f};
        p->velocity = Vec3{0.0f, 0.0f, 12.0f};
        if (i == 19) trails.AddTrails(list, 20);
    }
    trails.LoadRecord(list, buffer);
    CheckTrailRecord(trails.FindRecord(&list), list);

    for (uint32_t b = 0; b < list.GetBlockCount(); ++b) {
        ParticleBlockEntry& entry = list.GetEntry(b);
        for (uint32_t s = 0; s < entry.count; ++s) entry.particles[s].position.z += 1.5f;
    }
    trails.Follow(list);
    CheckTrailRecord(trails.FindRecord(&list), list);
    BinaryBuffer again;
    trails.SaveRecord(again, list);
    const uint32_t count = trails.FindRecord(&list)->count;
    if (again.GetSize() != 4 + count * kTrailEntryBytes) std::abort();
    if (!trails.LoadRecord(list, again) || trails.FindRecord(&list)->count != count) std::abort();

    trails.ReleaseRecord(records, &list);
    list.ReleaseAll();
    return 0;
}

} // namespace fuzz_trailrecord
