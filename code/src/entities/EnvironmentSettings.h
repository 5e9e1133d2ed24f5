#pragma once
// EnvironmentSettings: the level's environment entity (the level names it
// map_env_settings). Its keyed values (fog, light colours and direction,
// shadow ranges, colour remap, bloom, exposure, wind yaw, sun flare) are
// pushed into the engine's cvars and the script's PostEffects table by
// ApplyToEngine and read back by CaptureCurrent. It loops its area sound,
// keeps the level's fogscapes and blends the fog toward the nearest one in
// view, and draws a sun flare in each view. The first one constructed is
// the global instance; a later one never replaces it. Its area effect names
// and rain flag are what the player views and the vehicles read (through
// world/entity/LevelEnvironment.h). Main thread only.
#include <cstdint>
#include <string>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/FlareInstance.h"

namespace kyv::game {

using ai::BaseEntity;

class EnvFogscape;

// The five fog values the engine keeps in cvars.
struct FogValues {
    uint32_t color = 0x10101010u;
    float start = 0.0f;
    float end = 1000.0f;
    float power = 1.0f;
    float threshold = 1.0f;
};

// The fog cvars' current values (g_fogColor, g_fogNearDist, g_fogFarDist,
// g_fogPower, g_fogThreshold; an absent cvar reads as the default above).
FogValues ReadFogCvars();
void WriteFogCvars(const FogValues& fog);
// a + t (b - a) for each value; the colour per byte (each channel over 255,
// interpolated, times 255, rounded to the nearest, halves to even).
FogValues LerpFog(const FogValues& a, const FogValues& b, float t);
uint32_t LerpColour(uint32_t a, uint32_t b, float t);

class EnvironmentSettings : public BaseEntity {
public:
    static constexpr int32_t kMaxFogscapes = 128;
    static constexpr int32_t kAreaSoundKey = 28;

    static ClassInfo& ClassRecord();
    static EnvironmentSettings* Cast(kyvUnk* object);
    // The first one constructed while it lives; null otherwise.
    static EnvironmentSettings* GetGlobal();

    // Not drawn by the model update, always visible, no collision attribute,
    // updating; the sun flare takes the g_sunFlare* cvars' defaults.
    EnvironmentSettings();
    ~EnvironmentSettings() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    // Area sound, two fogscapes, the fog blend, the flares' fade.
    void Update() override;
    void Remove() override;
    // The base's; then an empty sun flare texture becomes the default one
    // and the values are applied.
    bool PostLoad() override;
    // The base's, the fogscape ids and the five fog cvars.
    bool SaveState(BinaryBuffer& image) override;
    // Each item only when the image still holds it; a non-zero count
    // replaces the fogscape list (at most 128 kept).
    bool RestoreState(BinaryBuffer& image) override;
    // Draws the sun flares.
    void UpdateModelIfVisible() override;
    void DrawDebug() override;
    // The base's; the values are applied whether it succeeded or not.
    bool SetProperty(const char* key, const char* text) override;

    void ApplyToEngine();
    void CaptureCurrent();
    void HandToPostEffects() const;
    void SetupSunFlares();
    void DrawSunFlares();

    // Appends unless 128 are listed (ERROR); removes keeping the order and
    // forgets it as the current one.
    void RegisterFogscape(EnvFogscape* fogscape);
    void UnregisterFogscape(EnvFogscape* fogscape);
    // From the fog cvars toward the current fogscape's values, starting now;
    // nothing without a current fogscape.
    void StartFogBlend();
    int32_t GetFogscapeCount() const { return m_fogscapeCount; }
    EnvFogscape* GetFogscape(int32_t index) const;
    EnvFogscape* GetCurrentFogscape() const;
    void SetCurrentFogscape(EnvFogscape* fogscape);
    int32_t GetNextFogscapeIndex() const { return m_nextFogscape; }
    bool IsFogBlending() const { return m_blendStart >= 0.0f; }
    const ai::FlareInstance& GetSunFlare(int32_t view) const { return m_sunFlares[view == 1 ? 1 : 0]; }

    void ActionSetFogColor(ai::InputData& data);
    void ActionSetFogPower(ai::InputData& data);
    void ActionSetFogThreshold(ai::InputData& data);
    void ActionSetFogStart(ai::InputData& data);
    void ActionSetFogEnd(ai::InputData& data);

    uint32_t m_fogColor = 0x10101010u;
    float m_fogPower = 1.0f;
    float m_fogStart = 0.0f;
    float m_fogEnd = 1000.0f;
    float m_fogThreshold = 1.0f;
    uint32_t m_ambientColor = 0xFFFFFFFFu;
    uint32_t m_diffuseColor = 0xFFFFFFFFu;
    uint32_t m_specularColor = 0xFFFFFFFFu;
    Vec3 m_lightDir{0.0f, -1.0f, 0.0f};
    float m_shadowDir = 40.0f;
    float m_shadowDistance = 20.0f;
    float m_shadowMaxHeight = 2.5f;
    uint32_t m_remapTinDelta = 0xFFFFFFFFu;
    uint32_t m_remapBias = 0;
    float m_remapBiasAlpha = 1.0f;
    float m_remapTinLerp = 0.5f;
    float m_bloomnessFactor = 1.0f;
    float m_exposureScale = 0.5f;
    float m_windYaw = 0.0f;
    FixedString<59> m_areaEffect;
    FixedString<59> m_areaEffect2;
    FixedString<59> m_areaEffectOnSpeed;
    FixedString<59> m_areaSound;
    bool m_areaRain = false;
    float m_sunFlareSize = 100.0f;
    float m_sunFlareOccl = 0.5f;
    float m_sunFlareAngle = 150.0f;
    uint32_t m_sunFlareColor = 0xFFC89682u;
    std::string m_sunFlareTexture;

private:
    ai::EntityId m_fogscapes[kMaxFogscapes];
    int32_t m_fogscapeCount = 0;
    ai::EntityId m_currentFogscape;
    int32_t m_nextFogscape = 0;
    FogValues m_blendFrom;
    FogValues m_blendTo;
    float m_blendStart = -1.0f;
    ai::FlareInstance m_sunFlares[2];
};

// Installs EnvironmentSettings, EnvFog and EnvFogscape, and the reader of
// the level's environment (world/entity/LevelEnvironment.h).
bool InstallEnvironmentClasses();

} // namespace kyv::game
