#pragma once
// EnvFog and EnvFogscape: fog entities without geometry.
//
// EnvFog blends the engine's fog from its current values to the entity's
// own over lerp_time seconds when its ApplyFogSettings input fires; a
// trigger while it blends is ignored.
//
// EnvFogscape is a fog zone registered with the global EnvironmentSettings:
// of the enabled fogscapes within 100 units of the current camera and in
// its sight, the nearest becomes the current one and the fog blends to its
// values over g_fogBlendTime. Main thread only.
#include <cstdint>

#include "entities/EnvironmentSettings.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

class EnvFog : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    static EnvFog* Cast(kyvUnk* object);

    // Not drawn by the model update, always visible, not updating.
    EnvFog();
    const ai::DataDescHeader* GetDataDesc() const override;
    // One step of the blend: all five fog cvars written; the last step
    // writes the entity's own values and stops updating.
    void Update() override;

    // From the fog cvars' values now; nothing while blending.
    void StartBlend();
    FogValues GetFog() const { return {m_fogColor, m_fogStart, m_fogEnd, m_fogPower, m_fogThreshold}; }

    void ActionApplyFogSettings(ai::InputData& data);

    uint32_t m_fogColor = 0x10101010u;
    float m_fogStart = 0.0f;
    float m_fogEnd = 1000.0f;
    float m_fogPower = 1.0f;
    float m_fogThreshold = 1.0f;
    float m_fadeTime = 1.0f;

private:
    FogValues m_from;
    float m_start = 0.0f;
};

class EnvFogscape : public BaseEntity {
public:
    static constexpr float kActiveDistance = 100.0f;

    static ClassInfo& ClassRecord();
    static EnvFogscape* Cast(kyvUnk* object);

    // Not drawn by the model update, not updating.
    EnvFogscape();
    const ai::DataDescHeader* GetDataDesc() const override;
    // Unregisters from the global instance, then the base's.
    void Remove() override;
    // Registers with the global instance (without one: ERROR, false).
    bool PostLoad() override;
    void DrawDebug() override;
    // The base's; when set, the global instance blends again (an edited
    // current fogscape fades to its new values).
    bool SetProperty(const char* key, const char* text) override;

    // Within 100 units of the current camera and in its sight.
    bool IsActive();
    // Becomes the current fogscape when enabled, active and nearer than an
    // enabled, active current one.
    void UpdateActive();
    FogValues GetFog() const { return {m_fogColor, m_fogStart, m_fogEnd, m_fogPower, m_fogThreshold}; }

    void ActionEnable(ai::InputData& data);
    void ActionDisable(ai::InputData& data);

    uint32_t m_fogColor = 0x10101010u;
    float m_fogStart = 0.0f;
    float m_fogEnd = 1000.0f;
    float m_fogPower = 1.0f;
    float m_fogThreshold = 1.0f;
    float m_fadeTime = 1.0f; // kept and saved; the blend takes g_fogBlendTime
    bool m_enabled = true;
};

// Installs EnvFog and EnvFogscape (InstallEnvironmentClasses calls it).
bool InstallEnvFogClasses();

} // namespace kyv::game
