/*
 * Forwards the game world's requests to the entity library's own lists and managers, so world code
 * needs only the services interface. The object holds no state: sounds, explosions, tracers and
 * joints live in the classes called here.
 */
#include "entities/EntityGameServices.h"

#include "core/Timer.h"
#include "entities/BreakSoundsList.h"
#include "entities/PhysExplosion.h"
#include "entities/PhysJoints.h"
#include "entities/Tracer.h"
#include "entities/TriggerEntities.h"

namespace kyv::game {

void EntityGameServices::PlayBreakSound(const char* cue, const Vec3& position) {
    BreakSoundsList::PlaySound(cue, position);
}

void EntityGameServices::UpdateBreakSounds() {
    BreakSoundsList::Update();
}

void EntityGameServices::ClearBreakSounds() {
    BreakSoundsList::Clear();
}

void EntityGameServices::PruneRecentExplosions() {
    // Ages are measured on the real-time clock, not on game time.
    RecentExplosions::Prune(GetRealTime());
}

void EntityGameServices::ClearRecentExplosions() {
    RecentExplosions::Clear();
}

void EntityGameServices::ClearTracers() {
    Tracer::ClearRecycleList();
}

void EntityGameServices::UpdateReverbVolumes() {
    ReverbVolumeList::Update();
}

ai::BaseEntity* EntityGameServices::SpawnExplosion(const char* defName, const Vec3& position,
                                                   ai::BaseEntity* inflictor) {
    // Spawning comes first because Explode works on the spawned entity; the caller receives the
    // explosion after that call, already set off on the inflictor's behalf.
    PhysExplosion* explosion = SpawnPhysExplosion(defName, position);
    BlastWave::Explode(inflictor, explosion);
    return explosion;
}

bool EntityGameServices::CreateJoints() { return PhysJointManager::CreateJoints(); }

bool EntityGameServices::SaveJoints(BinaryBuffer& image) { return PhysJointManager::Save(image); }

bool EntityGameServices::LoadJoints(BinaryBuffer& image) { return PhysJointManager::Load(image); }

EntityGameServices& GetEntityGameServices() {
    static EntityGameServices services;
    return services;
}

} // namespace kyv::game
