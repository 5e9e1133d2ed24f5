#pragma once
// The entities that get one more Update at the end of each entity update
// while their states run (at most 64 ids). Owners add themselves when their
// states start and remove themselves once their threads have nothing more to
// run. The list lives for the program; the container empties it when it is
// made and when it removes every entity. Main thread only.
#include <cstdint>

#include "world/entity/EntityId.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

class EntityIdList {
public:
    static constexpr int32_t kCapacity = 64;

    // Appends the entity's id unless it is listed (true either way). False
    // for null or an entity without an id; a 65th id is refused with an
    // ERROR line (false).
    static bool AddUnique(BaseEntity* entity);
    // Takes the entity's id out (the last id moves into its place); nothing
    // when it is not listed.
    static void Remove(BaseEntity* entity);
    // Update of every listed entity that still resolves and is not removed,
    // walking a copy: an Update may add or remove ids. Ids whose entity is
    // gone or removed leave the list first, so they never hold a place that
    // a live entity needs.
    static void UpdateAll();
    // Every id back to none.
    static void Clear();
    static int32_t GetCount();
    // Id i of the list (none outside 0 .. count - 1).
    static EntityId GetAt(int32_t index);
    // int32 count, then the ids.
    static bool Save(BinaryBuffer& image);
    // Replaces the list from the image. Each id resolves through the
    // container: an id whose entity is gone (stale), -1 and a repeated id are
    // dropped. A count above 64 keeps the first 64 ids (one ERROR, the rest
    // read and skipped). False, with the list and the read position
    // unchanged, for a negative count or ids that are not all there.
    static bool Restore(BinaryBuffer& image);
};

} // namespace kyv::ai
