#pragma once
// Model instances: one drawn copy of a render model.
//
// A ModelInstance lives inside its owner (a game object). It holds one
// reference on its model, the bone matrices of the current pose, one material
// instance per mesh of the applied skin, its pins, opacity, three controller
// values, material parameter overrides, dynamic and projected lights, the
// irradiance that lights it and, for models whose meshes carry a second
// vertex stream, a per-instance vertex channel painted at run time.
//
// The material instances' parameters (bones, position, transparency,
// irradiance, lights, controllers) point at the instance's own storage: the
// instance must not move while it holds material instances. Changes made
// between draws (pins, opacity, controllers, overrides, lights, skin) take
// effect at the next Draw.
//
// Main thread only (the frame's recording step). Limits: 4 dynamic lights,
// 3 projected lights, 3 pending paint points, 255 material overrides.
#include <cstdint>

#include "core/Math.h"
#include "render/SceneServices.h"
#include "render/ShaderParams.h"

namespace kyv {

class BinaryBuffer;
class RenderModel;
struct ModelBone;

namespace rend {
class Geometry;
struct MaterialInstance;
struct Texture;
} // namespace rend

// The projected lights the scene hands an instance each frame: count lights
// (3 are used at most), each with its 4 rows, 1 colour and 1 sampler.
struct ProjectedLights {
    uint32_t count = 0;
    rend::Texture* const* samplers = nullptr;
    const rend::Vector4* lights = nullptr;
    const rend::Vector4* colors = nullptr;
};

class ModelInstance {
public:
    static constexpr uint32_t kMaxLights = 4;
    static constexpr uint32_t kMaxProjectedLights = 3;
    static constexpr uint32_t kMaxPaintPoints = 3;
    static constexpr uint32_t kMaxOverrides = 255;
    static constexpr uint32_t kControllerCount = 3;
    // The effect bit of a highlighted instance (what the player may use).
    static constexpr uint32_t kEffectHighlight = 0x10000000u;
    // The effect bits of the fading render mode (the swarm isolation's and
    // the fading creatures'): the bits of pin User2 in the pins word.
    static constexpr uint32_t kEffectFadeModes = 0x3000000u;
    // The controller whose value the fading render mode reads.
    static constexpr uint32_t kFadeController = 1;
    static constexpr uint32_t kIrradianceRegisters = 7;
    // The bytes Save appends.
    static constexpr uint32_t kSaveSize = 27;
    // The level-of-detail distances the model gives are squared distances;
    // the fade starts at this part of the item's squared draw distance.
    static constexpr float kFadeStart = 0.64f;
    // The irradiance blend moves this part of the way per second.
    static constexpr float kIrradianceRate = 12.0f;

    // One pending paint point of the vertex channel.
    struct PaintPoint {
        Vec3 position;
        float radius = 0.0f;
        float intensity = 0.0f;
        int32_t bone = 0;
        uint32_t channelByte = 0;
    };
    // The per-instance vertex channel: 4 bytes per channel vertex, the
    // current and the previous state, and the points waiting for the next
    // draw.
    struct VertexChannel {
        uint8_t* current = nullptr;
        uint8_t* previous = nullptr;
        uint32_t vertexCount = 0;
        PaintPoint points[kMaxPaintPoints];
        uint32_t pendingCount = 0;
    };
    // A material parameter override: the perInstance slot of the global
    // parameter reads registerCount float4 rows at value.
    struct Override {
        uint32_t paramId = 0;
        const rend::Vector4* value = nullptr;
        uint32_t registerCount = 1;
    };

    ModelInstance() { Init(); }
    ~ModelInstance() = default; // the owner calls Release
    ModelInstance(const ModelInstance&) = delete;
    ModelInstance& operator=(const ModelInstance&) = delete;

    // The initial values (nothing is released: call on a fresh or released
    // instance).
    void Init();
    // Binds a model (null unbinds): the vertex channel, bone buffer,
    // material instances and lights block go, the new model gains a
    // reference and the old one loses one, the bone buffer is sized for the
    // skeleton, no skin is selected or applied, and the vertex channel is
    // enabled when a mesh geometry has two or more streams. The owner then
    // selects a skin.
    void SetModel(RenderModel* model);
    // ReleaseModelData, the lights block, every material instance and the
    // model reference; the instance is as after Init.
    void Release();

    // The skin the next draw applies (-1: none). A skin not loaded yet is
    // loaded when it is applied.
    void SelectSkin(int32_t skin) { m_selectedSkin = skin; }
    int32_t GetSelectedSkin() const { return m_selectedSkin; }
    int32_t GetAppliedSkin() const { return m_appliedSkin; }

    // Writes a pin's field into the instance's pins and marks it in the mask.
    void SetPin(uint32_t pin, uint32_t value);
    // Sets a pin's field in the overrides of the current kernel frame (both
    // words cleared first when they belong to an earlier frame); they win
    // over SetPin's values at this frame's draws and lapse in the next one.
    void SetFramePin(uint32_t pin, uint32_t value);
    uint32_t GetFramePins() const { return m_projPins; }
    uint32_t GetFramePinMask() const { return m_projPinMask; }
    int32_t GetFramePinFrame() const { return m_projFrame; }
    // Crossing 1 downwards sets the Transparent pin, upwards clears it.
    void SetOpacity(float value);
    float GetOpacity() const { return m_fade.w; }
    // index 0-2 (others refused with a log line).
    void SetControllerValue(uint32_t index, float value);
    float GetControllerValue(uint32_t index) const { return index < kControllerCount ? m_controllers[index] : 0.0f; }
    bool IsControllerSet(uint32_t index) const { return index < kControllerCount && m_controllerSet[index] != 0; }
    // The transition parameter of a model changing form (a float with its
    // enable flag); kept for the material, read by nothing else here.
    void SetTransitionParameter(float value, bool enabled) {
        m_transitionValue = value;
        m_transitionEnabled = enabled;
    }
    float GetTransitionParameter() const { return m_transitionValue; }
    bool IsTransitionParameterEnabled() const { return m_transitionEnabled; }
    // Appends an override (the array grows by 2 entries when full); the
    // 256th is refused with a log line. The value must outlive the instance's
    // material instances.
    void AddMaterialOverride(uint32_t paramId, const rend::Vector4* value, uint32_t registerCount = 1);
    uint32_t GetOverrideCount() const { return m_overrideCount; }
    // The scene's lights for this instance: count (at most 4) indices in the
    // scene's light table. Applied at the next draw.
    void SetLights(uint32_t count, const uint8_t* indices);
    // Appends one scene light to the list; false, the list unchanged, when
    // it already holds 4.
    bool AddLight(uint8_t index);
    // Stamps the current frame, sets the ProjLights pin to min(count, 3) and
    // points every material instance's projected-light parameters at the
    // arrays (which must stay valid until the frame is drawn).
    void SetProjectedLights(const ProjectedLights& lights);
    // The projected lights last set (count already limited to 3).
    const ProjectedLights& GetProjectedLights() const { return m_projLights; }
    // Moves the irradiance (7 float4) towards target by 12 x the game time
    // since the last blend; copies it when that is 0 or above 1.
    void BlendIrradiance(const float* target);
    // Restarts the irradiance blend clock at gameTime (the scene found no
    // ambient sample for the instance); the irradiance itself is kept.
    void RestartIrradianceBlend(float gameTime) { m_irradianceTime = gameTime; }
    // Queues a paint point when the vertex channel is enabled; a 4th pending
    // point is dropped.
    void AddDeformation(const Vec3& position, float radius, float intensity, int32_t bone, uint32_t channelByte);
    // Asks the next draw to clear the vertex channel.
    void RequestChannelReset() { m_channelResetRequested = 1; }

    // Draws the instance: boneTransforms holds one matrix per skeleton bone
    // (may be null for a model without bones). immediate: one draw command
    // per mesh straight into the command stream; otherwise every mesh of
    // the level of detail goes to the render queue for each view set and
    // wrap copy the item is seen in (item may then not be null).
    void Draw(const Matrix4* boneTransforms, const SceneItemView* item, bool immediate);
    // Submits every mesh once per cube face of faces (bit f: sub-pass f).
    void DrawToCubeFaces(uint32_t faces = 0x3F);

    // Applies the selected skin's materials (Draw calls it when the selected
    // skin differs from the applied one).
    void ApplySkin();
    // The bone matrices of a pose: for each bone, its inverse bind transform
    // x its current transform, transposed to 3 rows of 4 (the fourth column
    // the translation, taken relative to position). out holds 3 rows per
    // bone.
    static void BuildBoneMatrices(const ModelBone* bones, const Matrix4* transforms, uint32_t boneCount,
                                  const Vec3& position, rend::Vector4* out);
    // Fills the lights block from the scene's light records.
    void FillLightsBlock();
    // At the first paint: creates the channel buffers (4 bytes per vertex of
    // every mesh, cleared) and, for each mesh whose second stream holds
    // 3 floats and 4 shorts a vertex (format 30), a copy of its geometry that
    // borrows its two streams and indices and adds its slice of the channel
    // as a third stream; those meshes draw the copy with the Morph pin. A
    // mesh with another second stream keeps the model's geometry (one
    // WARNING line).
    void CreateChannelCopies();
    // Paints the pending points into the channel and uploads it.
    void ApplyDeformation();
    // Writes each copied mesh's slice of the current channel (from the mesh's
    // first channel vertex) into its copy's channel stream.
    void UploadChannel();

    // The game's effect bits of the instance (glow 0xf0000, swarm isolation
    // 0x1000000 and 0x2000000, highlight 0x10000000): the bits of mask take
    // value's, and are marked changed for the renderer. Not saved: the
    // owners set them again as they update.
    //
    // The fading render mode: while either bit of kEffectFadeModes is set or
    // pin User2 is not 0, and controller 1 is set above 0, every mesh draws
    // with the model pattern's fading techniques, which discard the pixels
    // whose fixed noise lies below controller 1's value (0 or below: all
    // drawn, 1: none), in the shadow pass too. Draw takes the fade bits'
    // changes and looks at the value at every draw; the material instances
    // carry User2 1 while the instance fades and 0 otherwise.
    void SetEffectFlags(uint32_t value, uint32_t mask) {
        m_effectFlags = (m_effectFlags & ~mask) | (value & mask);
        m_effectChangedMask |= mask;
        m_effectsChanged = 1;
    }
    uint32_t GetEffectFlags() const { return m_effectFlags; }
    // The use highlight of usable things (weapons, grenades, items, corpses
    // to harvest): the highlight bit set or cleared.
    void SetHighlighted(bool on) { SetEffectFlags(on ? kEffectHighlight : 0u, kEffectHighlight); }
    uint32_t GetEffectChangedMask() const { return m_effectChangedMask; }
    bool AreEffectsChanged() const { return m_effectsChanged != 0; }
    // The renderer took the changes.
    void ClearEffectChanges() {
        m_effectChangedMask = 0;
        m_effectsChanged = 0;
    }
    // The two values the effect bits draw with; each marks the effects
    // changed.
    void SetGlowValue(float value) {
        m_glowValue = value;
        m_effectsChanged = 1;
    }
    float GetGlowValue() const { return m_glowValue; }
    void SetHighlightValue(float value) {
        m_highlightValue = value;
        m_effectsChanged = 1;
    }
    float GetHighlightValue() const { return m_highlightValue; }
    // The damage the material shows, 0 (undamaged) up to 4; marks the
    // effects changed. Not saved: the owner sets it again.
    void SetDamageValue(float value) {
        m_damageValue = value;
        m_effectsChanged = 1;
    }
    float GetDamageValue() const { return m_damageValue; }

    // Appends pins, pin mask, opacity, the three controller values and
    // their three set flags (27 bytes).
    void Save(BinaryBuffer& buffer) const;
    // Reads the same fields, each only while the reader still holds its
    // bytes; loads the selected skin and marks pins and controllers changed.
    void Load(BinaryBuffer& reader);

    // State, for the owner and for tests.
    RenderModel* GetModel() const { return m_model; }
    uint32_t GetMaterialInstanceCount() const { return m_materialInstanceCount; }
    rend::MaterialInstance* GetMaterialInstance(uint32_t mesh) const {
        return mesh < m_materialInstanceCount ? m_materialInstances[mesh] : nullptr;
    }
    const rend::Vector4* GetBoneMatrices() const { return m_bones; }
    uint32_t GetBoneCount() const { return m_boneCount; }
    const rend::Vector4& GetPosition() const { return m_position; }
    uint32_t GetPins() const { return m_pins; }
    // True when the last draw chose the fading techniques.
    bool IsDrawnFading() const { return m_fading != 0; }
    uint32_t GetPinMask() const { return m_pinMask; }
    float GetTransparency() const { return m_fade.x; }
    float GetFadeFactor(uint32_t i) const { return i == 0 ? m_fade.y : m_fade.z; }
    const rend::Vector4* GetIrradiance() const { return m_irradiance; }
    const InstanceLightBlock* GetLightsBlock() const { return m_lightsBlock; }
    uint32_t GetLightCount() const { return m_lightCount; }
    bool IsVertexChannelEnabled() const { return m_channelEnabled != 0; }
    const VertexChannel* GetVertexChannel() const { return m_channel; }
    // The geometry a mesh draws with: the instance's copy or the model's.
    rend::Geometry* GetMeshGeometry(uint32_t mesh) const;
    // True when the mesh draws with a copy of its own.
    bool HasGeometryCopy(uint32_t mesh) const;

private:
    // Frees the vertex channel (and the geometry copies) and the bone buffer.
    // The material instances still point at the bone buffer: only SetModel
    // and Release call it, and they let the material instances go too.
    void ReleaseModelData();
    void ReleaseMaterialInstances();
    void ReturnLightsBlock();
    void BindToAll(uint32_t paramId, const rend::Vector4* rows, uint32_t registerCount);
    void ApplyPins();
    // Whether the instance fades now (the effect bits or pin, controller 1
    // above 0).
    bool WantsFading() const;
    void ApplyControllers();
    void ApplyOverrides();
    void SubmitMeshes(const SceneItemView& item);
    uint32_t MeshCount() const;

    RenderModel* m_model = nullptr;
    rend::MaterialInstance** m_materialInstances = nullptr;
    uint16_t m_materialInstanceCount = 0;
    rend::Vector4* m_bones = nullptr; // 3 rows per skeleton bone
    uint32_t m_boneCount = 0;
    rend::Vector4 m_position;
    int32_t m_appliedSkin = -1;
    int32_t m_selectedSkin = -1;
    InstanceLightBlock* m_lightsBlock = nullptr;
    uint8_t m_lightCount = 0;
    uint8_t m_lightsChanged = 0;
    uint8_t m_lightIndices[kMaxLights] = {};
    rend::Vector4 m_irradiance[kIrradianceRegisters];
    float m_irradianceTime = -100.0f;
    uint32_t m_pins = 0;
    uint32_t m_pinMask = 0;
    uint32_t m_appliedPinMask = 0;
    uint32_t m_projPins = 0;
    uint32_t m_projPinMask = 0;
    int32_t m_projFrame = -1;
    ProjectedLights m_projLights; // the last ones set (restored by ApplySkin)
    // One register: transparency (copied from the opacity at each draw), the
    // two fade factors -1 / (D - F) and F / (D - F) + 1, and the opacity.
    rend::Vector4 m_fade;
    // Applied controller values, one register each (x).
    rend::Vector4 m_appliedControllers[kControllerCount];
    float m_controllers[kControllerCount] = {};
    uint8_t m_controllerSet[kControllerCount] = {};
    uint8_t m_controllersChanged = 0;
    uint8_t m_pinsChanged = 0;
    Override* m_overrides = nullptr;
    uint8_t m_overrideCount = 0;
    uint8_t m_overrideCapacity = 0;
    uint8_t m_overridesApplied = 0;
    uint8_t m_channelEnabled = 0;
    uint8_t m_channelResetRequested = 0;
    VertexChannel* m_channel = nullptr;
    rend::Geometry** m_meshGeometries = nullptr; // the instance's copies, null where the model's is drawn
    uint32_t m_meshGeometryCount = 0;
    uint32_t m_effectFlags = 0;
    float m_transitionValue = 0.0f;
    bool m_transitionEnabled = false;
    uint32_t m_effectChangedMask = 0;
    uint8_t m_effectsChanged = 0;
    uint8_t m_fading = 0; // the fading techniques applied
    float m_glowValue = 0.0f;
    float m_highlightValue = 0.0f;
    float m_damageValue = 0.0f;
};

} // namespace kyv
