#pragma once
// What the world's entities ask of the game entity library and of the item
// classes, which sit above the world: break sounds, explosions, and the
// dropped items' own handling. The game installs its implementation while
// its game logic exists; until then (and in tests that install none) the
// defaults answer: no sound, no explosion, an item is left as it is. Item
// definitions are precached by what the item classes install
// (SetItemDefPrecacher), whichever services are installed.
// Main thread only.
#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;

class GameEntityServices {
public:
    virtual ~GameEntityServices() = default;
    // A break sound request of the frame (a few of the nearest are played).
    virtual void PlayBreakSound(const char* cue, const Vec3& position) { (void)cue, (void)position; }
    // Plays the frame's break sound requests (once a frame) and drops the
    // pending ones (level cleanup).
    virtual void UpdateBreakSounds() {}
    virtual void ClearBreakSounds() {}
    // Once a frame after the break sounds: the recent explosions a second
    // old are dropped; the level cleanup empties the list.
    virtual void PruneRecentExplosions() {}
    virtual void ClearRecentExplosions() {}
    // Level cleanup: the recycled shot tracers belong to the level left.
    virtual void ClearTracers() {}
    // Once a frame after the entities: the reverb volumes tell the sound
    // system whether the listener stands inside one.
    virtual void UpdateReverbVolumes() {}
    // Spawns the explosion definition at the position and arms it with the
    // inflictor, so that it goes off at its next update; null when none was
    // made (the library logs why).
    virtual BaseEntity* SpawnExplosion(const char* defName, const Vec3& position, BaseEntity* inflictor) {
        (void)defName, (void)position, (void)inflictor;
        return nullptr;
    }
    // An item a breakable dropped, right after it was spawned; the item may
    // remove itself.
    virtual void OnItemDropped(BaseEntity* item) { (void)item; }
    // Preloads what an item definition draws: the installed item precacher
    // (nothing without one).
    virtual void PrecacheItemDef(const char* defName);
    // The third step of preparing a level's physics, after the physics
    // scene and the entities' bodies: builds the joints. False (the library
    // logs why) fails the level load. Without joints: true.
    virtual bool CreateJoints() { return true; }
    // The joints' part of the save image: u32 count, then a u8 sleeping flag
    // and an i32 entity id per joint. The default writes an empty list.
    virtual bool SaveJoints(BinaryBuffer& image);
    // Reads that part back. The default skips the entries; false (ERROR)
    // when the count cannot be read or its entries do not fit in the bytes
    // left, and what follows is then out of step.
    virtual bool LoadJoints(BinaryBuffer& image);
};

// The item classes' precaching of an item definition, which the default
// PrecacheItemDef calls; null (the start) precaches nothing.
using ItemDefPrecacher = void (*)(const char* defName);
void SetItemDefPrecacher(ItemDefPrecacher precacher);

// The installed services, or the defaults (never null). Not owned.
void SetGameEntityServices(GameEntityServices* services);
GameEntityServices& GetGameEntityServices();

} // namespace kyv::ai
