/*
 * Passes the game materials' collision sound calls on to the static CollisionSoundsList, which
 * holds the requests between PlayCollisionSound and the next update or clear; the services object
 * itself keeps no state.
 */
#include "entities/EntityMaterialServices.h"

#include "entities/CollisionSoundsList.h"

namespace kyv::game {

void EntityMaterialServices::PlayCollisionSound(const char* sound, const Vec3& point, float volume,
                                                int32_t priority) {
    CollisionSoundsList::PlaySound(sound, point, volume, priority);
}

void EntityMaterialServices::UpdateCollisionSounds() { CollisionSoundsList::Update(); }

void EntityMaterialServices::ClearCollisionSounds() { CollisionSoundsList::Clear(); }

EntityMaterialServices& GetEntityMaterialServices() {
    static EntityMaterialServices services;
    return services;
}

} // namespace kyv::game
