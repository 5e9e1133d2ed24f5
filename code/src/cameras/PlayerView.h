#pragma once
// A local player's view effects on top of the camera: a camera shake summed
// from up to 32 shake sources, a full-screen colour fade or flash, four
// screen effect slots (particle effects attached to the view), the surround
// effect of the player's vehicle, the level's two area effects and the
// screen effect of the ground under the wheels. Two exist, one per local
// player (view index 0 and 1); the effects they create are visible in their
// own view only. Times are game time. Main thread only.
//
// State record (SaveState), little-endian: shake count (4), the shake
// records (60 bytes each: start, end, duration, next jitter time,
// amplitude, frequency, origin 12, radius, id 4, jitter 12, jitter roll),
// total shake offset (12) and roll (4), fade colour, target and start
// (16 each), fade timer (4), fade inverse time (4).
#include <cstdint>

#include "core/Math.h"
#include "render/Camera.h"
#include "world/entity/EntityId.h"
#include "world/game/GameViews.h"

namespace kyv {

class PlayerView : public ai::IPlayerView {
public:
    static constexpr int32_t kMaxShakes = 32;
    static constexpr int32_t kScreenEffectSlots = 4;
    static constexpr uint32_t kShakeRecordSize = 60;
    // Frames after a reset before the fade clock runs.
    static constexpr int32_t kFadeDelayFrames = 5;

    struct Shake {
        float startTime = 0.0f, endTime = 0.0f, duration = 0.0f, nextJitterTime = 0.0f;
        float amplitude = 0.0f, frequency = 0.0f;
        Vec3 origin;
        float radius = 0.0f;
        int32_t id = -1;
        Vec3 jitter;
        float jitterRoll = 0.0f;
    };

    explicit PlayerView(uint8_t viewIndex);
    ~PlayerView() override;
    PlayerView(const PlayerView&) = delete;
    PlayerView& operator=(const PlayerView&) = delete;

    void SaveState(BinaryBuffer& out) const override;
    bool LoadState(BinaryBuffer& in) override;
    void FadeTo(const ai::ViewColour& colour, float time) override;
    void Flash(const ai::ViewColour& colour, float time) override;
    void AddShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                  int32_t id) override;
    void AddShakeOnce(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                      int32_t id) override;
    void Reset() override;
    void GetShake(Vec3& offset, float& roll) const override;
    void Update(const Vec3& viewPosition, float dt, const Matrix4& cameraTransform) override;
    void DrawFade() override;
    void SetScreenEffectEntity(int32_t slot, ai::BaseEntity* entity) override;
    void ClearScreenEffects() override;
    void SetWheelSurface(int32_t surface, uint32_t colour) override;
    ai::BaseEntity* StartScreenEffect(int32_t slot, const char* name) override;

    int32_t m_shakeCount = 0;
    Shake m_shakes[kMaxShakes];
    uint8_t m_viewIndex = 0;
    Vec3 m_totalShakeOffset;
    float m_totalShakeRoll = 0.0f; // degrees
    float m_shakeCooldown = -1.0f;
    ai::ViewColour m_fadeColour;
    ai::ViewColour m_fadeTarget;
    ai::ViewColour m_fadeFrom;
    float m_fadeTimer = -1.0f;
    float m_fadeInvTime = 0.0f;
    int32_t m_fadeDelayFrames = 0;
    ai::EntityId m_surroundEffect;
    ai::EntityId m_areaEffect1, m_areaEffect2;
    ai::EntityId m_screenEffects[kScreenEffectSlots];
    ai::EntityId m_wheelEffect;
    int32_t m_wheelSurface = -1;
    uint32_t m_wheelEffectColour = 0;
};

// Moves a copy of a view's camera by the view's summed shake: eye and
// look-at point by the offset, then a roll about its view axis.
void ShakeCamera(const ai::IPlayerView& view, Camera& camera);

} // namespace kyv
