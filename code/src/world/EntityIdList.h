#pragma once
// The entities that get one more Update at the end of each entity update
// while their states run (at most 64 ids). Main thread only.
#include <cstdint>

#include "world/EntityId.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

class EntityIdList {
public:
    static constexpr int32_t kCapacity = 64;

    // Appends the entity's id unless it is listed; a 65th id is refused with
    // an ERROR line (false).
    static bool AddUnique(BaseEntity* entity);
    // Takes the entity's id out (the last id moves into its place).
    static void Remove(BaseEntity* entity);
    // Update of every listed entity that still resolves (over a copy).
    static void UpdateAll();
    // Every id back to none.
    static void Clear();
    static int32_t GetCount();
    // int32 count, then the ids.
    static bool Save(BinaryBuffer& image);
    static bool Restore(BinaryBuffer& image);
};

} // namespace kyv::ai
