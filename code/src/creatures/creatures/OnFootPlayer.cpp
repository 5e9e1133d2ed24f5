// The current on-foot player's registration.
#include "creatures/creatures/OnFootPlayer.h"

#include "world/BaseEntity.h"
#include "world/EntityContainer.h"

namespace kyv::game {

namespace {

// Keeps the player's entity id and accuracy function, and looks the id up in the entity container
// at each query instead of holding a pointer. Registration writes both values together, and the
// identity test and the accuracy read share one lookup, so they agree on who the player is.
ai::EntityId g_onFootPlayer{-1};
OnFootPlayerAccuracyFn g_onFootPlayerAccuracy = nullptr;

} // namespace

void SetOnFootPlayer(ai::BaseEntity* player, OnFootPlayerAccuracyFn accuracy) {
    g_onFootPlayer = player != nullptr ? player->m_id : ai::EntityId{-1};
    g_onFootPlayerAccuracy = player != nullptr ? accuracy : nullptr;
}

ai::BaseEntity* GetOnFootPlayer() {
    // A negative id means nobody is registered, so the container isn't asked.
    if (g_onFootPlayer.value < 0) {
        return nullptr;
    }
    ai::EntityContainer* container = ai::GetEntityContainer();
    return container != nullptr ? container->GetEntity(g_onFootPlayer) : nullptr;
}

bool IsOnFootPlayer(const ai::BaseEntity* entity) {
    return entity != nullptr && entity == GetOnFootPlayer();
}

float GetOnFootPlayerAccuracy() {
    ai::BaseEntity* player = GetOnFootPlayer();
    if (player == nullptr || g_onFootPlayerAccuracy == nullptr) {
        return 1.0f;
    }
    return g_onFootPlayerAccuracy(*player);
}

} // namespace kyv::game
