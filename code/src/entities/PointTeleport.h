#pragma once
// PointTeleport: moves its target ("!activator", "!caller" or an entity
// name) onto itself, facing its forward direction, on the input Teleport.
// Main thread only.
#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class PointTeleport : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    PointTeleport();
    const ai::DataDescHeader* GetDataDesc() const override;
    // A green sphere at the point and a white segment one unit forward.
    void DrawDebug() override;

    // Moves the target; nothing when it resolves to no entity.
    void Teleport(BaseEntity* activator, BaseEntity* caller);
    void ActionTeleport(ai::InputData& data);

    FixedString<59> m_target;
};

bool InstallPointTeleportClass();

} // namespace kyv::game
