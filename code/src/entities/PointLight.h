#pragma once
// PointLight: a dynamic point light of the scene, placed by levels, spawned
// from definitions and flashed by explosions. While on it holds one slot of
// the scene's light table and animates it with two letter patterns: the
// flicker pattern drives the intensity, the expand pattern scales both radii.
// Letters run from 'a' (0) to 'z' (1) in steps of 0.04, and the value between
// two letters is interpolated over the phase.
//
// The patterns share one 128-byte buffer: the flicker letters, a copy of the
// first flicker letter, the expand letters and a copy of the first expand
// letter (F + E + 2 bytes), so that a looping pattern closes smoothly.
// Main thread only.
#include <cstdint>

#include "render/SceneServices.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class PointLight : public BaseEntity {
public:
    static constexpr int32_t kPatternBytes = 128;
    static constexpr uint8_t kNoSlot = 255;

    static ClassInfo& ClassRecord();
    static PointLight* Cast(kyvUnk* object);

    // Always visible, no collision attribute, off and not updating.
    PointLight();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The base's, then the definition's patterns, kill_after_play, radii,
    // fps and colours.
    void Spawn(const ScriptDict& defTable) override;
    // One step of the patterns (see PointLight.cpp).
    void Update() override;
    void Remove() override;
    bool Save(xml::Node& node) override;
    bool Load(const xml::Node& node) override;
    // The base's; then on unless start_off.
    bool PostLoad() override;
    // The base's, the pattern buffer, the light description and 1 when on.
    bool SaveState(BinaryBuffer& image) override;
    // Each item only when the image still holds it. Pattern lengths the
    // buffer cannot hold (F < 0, E < 0 or F + E + 2 > 128) clear both
    // patterns; a saved-on light whose description is not finite stays off.
    bool RestoreState(BinaryBuffer& image) override;
    void DrawDebug() override;
    // ext_rad, int_rad, diffuse_color, specular_color; the rest to the base.
    bool SetProperty(const char* key, const char* text) override;
    bool GetProperty(const char* key, ai::Variant& out) override;
    void SetTransform(const Matrix4& matrix) override;
    void SetKinematicTransform(const Matrix4& matrix) override;

    void TurnOn();
    void TurnOff();
    // False ("Can't set point light flicker...", ERROR) for 128 letters or
    // more, the buffer unchanged. The expand letters stay where they are;
    // when the two no longer fit the buffer the expand length becomes 0.
    bool SetFlicker(const char* pattern);
    // False (ERROR) when F + 1 + E would reach 128; an empty pattern clears
    // the expand pattern.
    bool SetExpand(const char* pattern);
    // The pattern values at phase t. The letter index is held inside the
    // pattern and its closing copy, so no phase reads outside the buffer.
    float FlickerAt(float t) const;
    float ExpandAt(float t) const;

    bool IsOn() const { return m_slot != kNoSlot; }
    uint8_t GetSlot() const { return m_slot; }
    const LightDesc& GetLightDesc() const { return m_light; }
    LightDesc& LightDescription() { return m_light; }
    const char* GetPatterns() const { return m_patterns; }

    // A flashing light from the "Lights_PointLight" definition that plays
    // cl_explosionLightPattern once over duration seconds and removes
    // itself; null when the definition is missing or of another class.
    static PointLight* SpawnExplosionLight(const Vec3& position, float innerRadius, float outerRadius,
                                           uint32_t colour, float duration);

    int32_t m_flickerSize = 0;
    int32_t m_expandSize = 0;
    float m_animTime = 0.0f;
    float m_fps = 30.0f;
    bool m_killAfterPlay = false;
    bool m_startOff = false;

    void ActionTurnOn(ai::InputData& data);
    void ActionTurnOff(ai::InputData& data);

private:
    float PatternAt(int32_t first, int32_t count, float t) const;
    void MoveLight(const Matrix4& matrix);

    LightDesc m_light;
    uint8_t m_slot = kNoSlot;
    char m_patterns[kPatternBytes] = {};
};

bool InstallPointLightClass();

} // namespace kyv::game
