#pragma once
// EnvBeam: a laser beam between two named entities, or from one entity ten
// units along the beam entity's negative local Z axis, drawn through the
// beam pool, that fires OnTouched in every update in which something blocks
// it. An optional filter entity decides which entities block (a negated
// filter: every entity but those it passes). Active from construction
// unless start_disabled; TurnOn, TurnOff and Toggle switch it. Ends more
// than 100 units apart, or not finite, are refused with an ERROR line and
// the previous ends kept. With the pool full the beam still fires but draws
// nothing. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class EnvBeam : public BaseEntity {
public:
    static constexpr float kBeamWidth = 0.03f;
    static constexpr float kDefaultLength = 10.0f;
    static constexpr float kMaxLengthSq = 10000.0f; // 100 units
    static constexpr uint32_t kBeamColour = 0xFF500000u;
    // The touch test's body kinds and collision-group mask.
    static constexpr uint32_t kTraceKinds = 2;
    static constexpr uint32_t kTraceMask = 65;

    static ClassInfo& ClassRecord();
    EnvBeam();
    // Gives the beam's slot back to the pool.
    ~EnvBeam() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // Resolves the start, end and filter names, applies start_disabled and
    // takes a beam slot. A name that finds no filter: "Bad filter name '%s'
    // for EnvBeam '%s'" (ERROR), no filter.
    bool PostLoad() override;
    // The base's state, a new beam slot and the ends; thinks when active.
    // Saved ends that are not finite come back as the origin.
    bool RestoreState(BinaryBuffer& image) override;
    // Marks the beam to be drawn this frame unless hidden or inactive.
    void UpdateModelIfVisible() override;
    // A translucent sphere at the entity and lines to both ends.
    void DrawDebug() override;
    // The base's answer; beam_intensity also reaches the beam slot.
    bool SetProperty(const char* key, const char* text) override;

    // Every update while active: the ends, then the touch test.
    void ActiveThink();
    void SetActive(bool active);
    void ActionTurnOn(ai::InputData& data);
    void ActionTurnOff(ai::InputData& data);
    void ActionToggle(ai::InputData& data);

    // The ends from the start and end entities; refused ends keep the old.
    void UpdateBeamPoints();
    int32_t GetBeamId() const { return m_beamId; }
    // True when no component is NaN or infinite.
    static bool IsFiniteVec3(const Vec3& v);

    ai::EntityId m_beamStart;
    FixedString<59> m_beamStartName;
    ai::EntityId m_beamEnd;
    FixedString<59> m_beamEndName;
    ai::EntityId m_filter;
    FixedString<59> m_filterName;
    Vec3 m_beamStartVec;
    Vec3 m_beamEndVec;
    bool m_startDisabled = false;
    bool m_active = true;
    bool m_hitSomeone = false;
    float m_beamIntensity = 1.0f;
    ai::ActionList m_touchedEvent;

private:
    // A pool slot with the intensity and colour, then the ends.
    void CreateBeam();
    void ReleaseBeam();
    void TouchTest();

    int32_t m_beamId = -1;
};

bool InstallEnvBeamClass();

} // namespace kyv::game
