#pragma once
// NavigationHelper: a designer's mark of a jump, drop or other connection
// the navigation mesh's grid cannot see. It stands at the take-off point,
// faces the landing and names the landing by another entity, by a stored
// point or by a distance along its facing; its width is the room the
// connection has. Every load, generation or rebuild of the mesh turns each
// helper into one dynamic link (RelinkAll). Otherwise inert: not drawn, no
// collision, not updated every frame.
//
// Keys: "second_point_name" (the landing entity), "valid" (the stored
// invalid flag), "distance" (along the facing, 50), "width" (1 to 24, 4),
// "second_point" (the landing found). Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

class NavigationHelper : public BaseEntity {
    KYV_DECLARE_CLASS(NavigationHelper)
public:
    static constexpr int32_t kMaxHelpers = 48;
    static constexpr float kMinWidth = 1.0f;
    static constexpr float kMaxWidth = 24.0f;
    // Colours of the debug view (ARGB): steady, and the blink's other end.
    static constexpr uint32_t kSteadyColour = 0xAA00FFFFu;
    static constexpr uint32_t kBlinkColour = 0xFFFF0000u;

    // Invalid, 50 units, width 4; not drawn, always visible, pose-only and
    // not updating.
    NavigationHelper();

    const DataDescHeader* GetDataDesc() const override;
    // Validates with ground tracing while invalid.
    void Update() override;
    // The jump (arc, corridor, box at the take-off); blinking where invalid
    // or off the mesh.
    void DrawDebug() override;
    // The base's, then invalid again, the width held in [1, 24] and the
    // bounds (-width, -1, -0.5) .. (width, 1, 0.5).
    bool SetProperty(const char* key, const char* text) override;
    // The base's, then invalid again.
    void SetTransform(const Matrix4& matrix) override;

    // Recomputes the landing: the named entity's position (valid); else the
    // point `distance` along the facing, with trace dropped onto the ground
    // (valid on a hit) or kept as it is (invalid).
    void Validate(bool trace);
    // The named entity's position when it exists; else while invalid the
    // point along the facing; else the stored landing.
    Vec3 GetSecondPoint();
    // The unit horizontal facing (the negated Z row of the world matrix).
    Vec3 GetFacing();

    // Re-creates the dynamic links of every helper (trace: validate landings
    // against the ground). The first 48 in the container's order count; each
    // further one, each helper left invalid and each link the mesh refuses
    // is logged (ERROR).
    static void RelinkAll(bool trace);

    // --- The record (the data description names these members) ---------------
    Vec3 m_point2;          // keyed "second_point"
    bool m_invalid = true;  // keyed "valid"
    float m_dist = 50.0f;   // keyed "distance"
    float m_halfWidth = 4.0f; // keyed "width"
    FixedString<59> m_secondPointName; // keyed "second_point_name"
};

} // namespace kyv::ai
