#pragma once
// BloodSplatDecal: a one-shot marker that casts a ray of 10 units along its
// local Z axis, stamps one of the three blood decals ("man_blood_01" .. 03)
// at a random size (half to all of max_size) and rotation where the ray
// meets something, and removes itself. It fires at its first update after
// the level loads (project_on_start) or after the input ProjectDecal; what
// the hit entity does with the decal is its own affair (the level's scene
// physics entity queues it into the scene). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class BloodSplatDecal : public BaseEntity {
public:
    static constexpr float kRayLength = 10.0f;
    static constexpr uint32_t kRayKinds = 3;
    static constexpr uint32_t kRayMask = 2;
    static constexpr const char* kDecalNames[3] = {"man_blood_01", "man_blood_02", "man_blood_03"};

    static ClassInfo& ClassRecord();
    BloodSplatDecal();
    const ai::DataDescHeader* GetDataDesc() const override;
    // Projects the decal, leaves the updating list and removes itself.
    void Update() override;
    // Updating exactly when project_on_start is set; always true (the
    // base's is not run: the marker binds to nothing).
    bool PostLoad() override;
    // A red segment one unit along the ray.
    void DrawDebug() override;

    // The tangent of a decal on a surface of unit normal n, before its
    // random turn about n.
    static Vec3 SurfaceTangent(const Vec3& n);
    // Casts the ray and asks the entity hit to place a decal; false when
    // the ray hits no entity.
    bool Project();

    void ActionProject(ai::InputData& data);

    float m_maxSize = 2.0f;
    bool m_projectOnStart = true;
};

bool InstallBloodSplatDecalClass();

} // namespace kyv::game
