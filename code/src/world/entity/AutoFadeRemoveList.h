#pragma once
// The auto-fade remove list: leftovers (debris, gibs, bodies, broken-off
// parts, dropped weapons) must not pile up in a level. Code that leaves such
// an entity behind lists it here; the list removes it once it has stayed out
// of sight for its delay, or fades it out over the last two seconds of its
// lifetime and then removes it. With more than 30 listed entities on screen,
// the oldest of them start their final fade early.
//
// One global list of at most 500 entries in the order they were added (no
// allocation); the entity container empties it. Main thread only.
#include <cstdint>

#include "world/entity/EntityId.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

class AutoFadeRemoveList {
public:
    static constexpr uint32_t kCapacity = 500;
    // More listed entities on screen than this start their fade early.
    static constexpr uint32_t kMaxVisibleWaiting = 30;
    // Seconds of the final fade.
    static constexpr float kFadeSeconds = 2.0f;

    struct Entry {
        EntityId entity;
        float delay = 0.0f;     // seconds out of sight before removal
        float delayLeft = 0.0f; // the out-of-sight countdown
        float fadeTime = -1.0f; // lifetime left; below 0: none
        bool seen = false;      // drawn on screen in some frame
        bool isEffect = false;  // an effect entity: stopped, not faded
    };

    // Lists the entity and, recursively, its children with the same values.
    // A full list logs and removes the entity at once (its children are not
    // listed); an entity listed already changes nothing. A fade time above 0
    // and below 2 becomes 2.
    static void Add(BaseEntity* entity, float delay, float fadeTime);
    // Drops the first entry of the entity (taken back into play); the entity
    // is left alone.
    static void RemoveEntity(BaseEntity* entity);
    // The frame's pass (after the entity update and the end-of-update list).
    static void Update();
    static void Clear();
    static uint32_t GetCount();
    // Entry i (null past the count).
    static const Entry* GetEntry(uint32_t index);
    // u32 count, then 18 bytes an entry: id, delay, delay left, fade time,
    // seen, is effect.
    static bool Save(BinaryBuffer& image);
    // Appends the entries read; at most 500 are kept (one ERROR for more).
    // False when the image ends inside the list.
    static bool Restore(BinaryBuffer& image);
};

} // namespace kyv::ai
