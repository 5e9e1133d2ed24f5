#pragma once
// What the game materials ask of the game entity library: their collision
// sound requests go to the frame's collision sound list, which the game
// logic's update plays and its level cleanup empties. Bound effects are not
// made here yet (the base answer: none). The game installs these services
// (SetGameMaterialServices) while its game logic exists. Main thread only.
#include "world/entity/GameMaterial.h"

namespace kyv::game {

class EntityMaterialServices final : public GameMaterialServices {
public:
    void PlayCollisionSound(const char* sound, const Vec3& point, float volume, int32_t priority) override;
    void UpdateCollisionSounds() override;
    void ClearCollisionSounds() override;
};

// The one instance the game installs.
EntityMaterialServices& GetEntityMaterialServices();

} // namespace kyv::game
