#pragma once
// What the game world's entities ask of the game entity library: break
// sounds go to the frame's break sound list (played by the game logic's
// update, emptied by its level cleanup), explosions are spawned through
// SpawnPhysExplosion and armed at once, and the recent-explosion list is
// pruned each frame and emptied at level cleanup, as is the tracers'
// recycle list.
// Dropped items keep the base answer (nothing is done with them); item
// precaching is the base's, which calls what the item classes install. The game installs these services (SetGameEntityServices)
// while its game logic exists. Main thread only.
#include "world/entity/GameEntityServices.h"

namespace kyv::game {

class EntityGameServices final : public ai::GameEntityServices {
public:
    void PlayBreakSound(const char* cue, const Vec3& position) override;
    void UpdateBreakSounds() override;
    void ClearBreakSounds() override;
    void PruneRecentExplosions() override;
    void ClearRecentExplosions() override;
    void ClearTracers() override;
    void UpdateReverbVolumes() override;
    ai::BaseEntity* SpawnExplosion(const char* defName, const Vec3& position,
                                   ai::BaseEntity* inflictor) override;
    // The joint manager's CreateJoints, Save and Load.
    bool CreateJoints() override;
    bool SaveJoints(BinaryBuffer& image) override;
    bool LoadJoints(BinaryBuffer& image) override;
};

// The one instance the game installs.
EntityGameServices& GetEntityGameServices();

} // namespace kyv::game
