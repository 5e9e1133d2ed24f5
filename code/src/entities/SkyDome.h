#pragma once
// SkyDome: the level's sky model. It hands its model three controller
// values (0 the level's extent along X, 1 the landscape's wrap height step,
// 2 the thunderbolt value) and plays thunderbolt flashes on request. A flash
// lasts 1.3 seconds and follows a 50-point intensity curve; controller 2
// carries the variant in its integer part and the intensity in its fraction.
//
// One sky dome at a time: the newest one is the current one until it goes.
// It updates only while a flash plays. Main thread only.
#include <cstdint>

#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class SkyDome : public BaseEntity {
public:
    static constexpr int32_t kVariantCount = 4;
    static constexpr int32_t kCurvePoints = 50;
    static constexpr float kFlashSeconds = 1.3f;
    // The shortest time between two random thunderbolts.
    static constexpr float kRandomGap = 3.0f;

    static ClassInfo& ClassRecord();
    static SkyDome* Cast(kyvUnk* object);
    // The current sky dome, null without one.
    static SkyDome* GetCurrent();

    // Always visible, no collision attribute, not updating; becomes the
    // current sky dome.
    SkyDome();
    ~SkyDome() override;
    // One step of the flash; past its end controller 2 returns to 0 and the
    // dome leaves the updating list.
    void Update() override;
    // Bounds -1 .. 1 and controllers 0 and 1, then the base's.
    bool PostLoad() override;
    // While g_drawSky is set: the base's drawing and the six cube faces.
    void UpdateModelIfVisible() override;

    // Starts a flash of the variant now.
    void Thunderbolt(int32_t variant);
    // A flash of the next variant of the shuffled sequence when the current
    // sky dome's last flash started kRandomGap seconds ago or more.
    static void RandomThunderbolt();
    // The next variant of the sequence; a new shuffle never starts with the
    // variant just played.
    int32_t NextVariant();
    // Controller 2 at flash time t (0 at the start, 1 at the end).
    float FlashValue(float t) const;

    int32_t GetVariant() const { return m_variant; }
    float GetFlashStart() const { return m_flashStart; }
    static float CurvePoint(int32_t index);

private:
    void Shuffle();
    void SetController(uint32_t index, float value);

    int32_t m_variant = 1;
    float m_flashStart = 0.0f;
    int32_t m_sequence[kVariantCount] = {1, 2, 3, 4};
    int32_t m_readPos = 0;
};

bool InstallSkyDomeClass();

} // namespace kyv::game
