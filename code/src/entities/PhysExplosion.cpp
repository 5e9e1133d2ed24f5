#include "entities/PhysExplosion.h"

#include "core/Log.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"

namespace kyv::game {

ai::BaseEntity* SpawnPhysExplosion(const char* defName, const Vec3& position) {
    ai::EntityContainer* container = ai::GetEntityContainer();
    if (container == nullptr) return nullptr;
    const ai::EntityDefs* defs = ai::GetEntityDefs();
    const ai::EntityDef* def = defs != nullptr && defName != nullptr ? defs->Find(defName) : nullptr;
    // The container names what failed: a missing definition or an object
    // its class cannot make.
    ai::BaseEntity* entity =
        container->GetEntity(container->SpawnEntity(defName, def, nullptr, ai::kNoEntity, true));
    if (entity == nullptr) return nullptr;
    if (!ai::IsKindOfGameClass(entity, "PhysExplosion")) {
        KYV_LOG_ERROR("EntityDef '%s' is not PhysExplosion", defName);
        entity->Remove();
        return nullptr;
    }
    entity->m_flags = uint8_t(entity->m_flags | ai::kEntityRuntime);
    entity->SetPos(position);
    return entity;
}

} // namespace kyv::game
