#pragma once
// EnvShake and EnvFade: map entities without geometry that hand a request
// to the first player view on an input: a camera shake centred on the
// entity, and a fade of the screen to a colour and opacity over a time.
// Neither updates; the shake and the fade live in the view. Without an
// installed view the requests go nowhere. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class EnvShake : public BaseEntity {
public:
    static constexpr float kMaxAmplitude = 20.0f;
    static constexpr float kMaxFrequency = 200.0f;
    static constexpr float kMaxRadius = 1000.0f;
    static constexpr float kMaxDuration = 360.0f;

    static ClassInfo& ClassRecord();
    EnvShake();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's, then each definition key or its default.
    void Spawn(const ScriptDict& defTable) override;

    // The centre of the next shake: with player_oriented the on-foot
    // player's world position while there is a player (dead or alive),
    // else the entity's own.
    Vec3 GetShakeCentre();
    // A new shake of the first player view at the centre.
    void StartShake();

    void ActionStartShake(ai::InputData& data);
    // The parameter as a float, held in 0 .. the bound (not a number: 0).
    void ActionSetAmplitude(ai::InputData& data);
    void ActionSetFrequency(ai::InputData& data);
    void ActionSetRadius(ai::InputData& data);
    void ActionSetDuration(ai::InputData& data);

    float m_amplitude = 0.8f;
    float m_frequency = 80.0f;
    float m_radius = 30.0f;
    float m_duration = 5.0f;
    bool m_playerOriented = false;
};

class EnvFade : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    EnvFade();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's, then fade_color (a Vec3 of 0 .. 1 parts), fade_alpha and
    // fade_time (2 without it).
    void Spawn(const ScriptDict& defTable) override;

    // 0xFF000000 + red, green and blue times 255, each truncated and taken
    // modulo 256 (a part that is not a number counts as 0).
    static uint32_t ColourFromVec3(const Vec3& rgb);
    // Fades the first player view to the colour's red, green and blue at
    // opacity fade_alpha over fade_time.
    void StartFade();

    void ActionSetColor(ai::InputData& data);
    void ActionSetAlpha(ai::InputData& data);
    void ActionSetTime(ai::InputData& data);
    void ActionStart(ai::InputData& data);

    uint32_t m_color = 0xFF000000u;
    float m_alpha = 1.0f;
    float m_fadeTime = 2.0f;
};

bool InstallScreenEffectClasses();

} // namespace kyv::game
