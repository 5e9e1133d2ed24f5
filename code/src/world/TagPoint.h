#pragma once
// TagPoint: a named point of the level that the game looks up by the
// beginning of its name (bonus spawn points, mode targets). Not drawn, no
// collision, not updated every frame. Main thread only.
#include <cstdint>

#include "world/BaseEntity.h"

namespace kyv::ai {

class TagPoint : public BaseEntity {
    KYV_DECLARE_CLASS(TagPoint)
public:
    static constexpr int32_t kMaxBonusSpawnPoints = 32;

    TagPoint();
    const DataDescHeader* GetDataDesc() const override;

    // A tag point of the container whose name begins with the prefix
    // (case-sensitive), picked with kyv::Rand; null when none (or no
    // container). Removed tag points do not count.
    static TagPoint* FindRandom(const char* prefix);
    // The first (at most) kMaxBonusSpawnPoints tag points, in the
    // container's order, whose names begin with "BonusSpawnPoint"; answers
    // how many were written to out.
    static int32_t GetBonusSpawnPoints(TagPoint* (&out)[kMaxBonusSpawnPoints]);
};

} // namespace kyv::ai
