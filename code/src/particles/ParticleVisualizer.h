#pragma once
// Particle visualizers: what turns the live particles of one system instance
// into draws. Every particle system owns one, made by kind name from the
// system's "type" key and configured by the block after it. The processor
// writes no vertex: each kind packs what its shader needs (ParticlePacking.h)
// into scratch blocks of the frame (ParticleRenderShared), points the
// InstanceData parameter of one material instance per batch at a block and
// submits one draw per batch, view set and wrap copy to the render queue.
// The material's Type pin (the kind) and the instance's Light pin (the light
// count) pick the shader (materials\particles\*.mmp).
//
// Kinds: ten camera-facing sprite kinds (108 a batch), streaks (72 a batch)
// and models (a small mesh repeated per batch, up to 108 copies; see
// docs/particles.md for the model data).
//
// Limits: 128 material instances, so 128 batches a visualizer per frame;
// the particles past them are not drawn that frame (nothing is logged).
// Main thread only: reading, drawing and the frame's reset.
#include <cstdint>
#include <string>

#include "core/Math.h"
#include "particles/ParticlePacking.h"

namespace kyv {

class Lexan;
struct LexanToken;
class ParticleBlockList;
struct ParticleRenderShared;
class RenderModel;
namespace rend {
struct Material;
struct MaterialInstance;
struct MaterialParam;
class Geometry;
} // namespace rend

class ParticleVisualizer {
public:
    static constexpr uint32_t kMaxInstances = 128;
    static constexpr uint32_t kLightRows = 13; // four-float values of a light block with 6 lights
    static constexpr uint32_t kMaxLights = 6;
    // The system movement type whose models turn with their owner.
    static constexpr uint32_t kMoveFullInherit = 0;

    virtual ~ParticleVisualizer();
    ParticleVisualizer(const ParticleVisualizer&) = delete;
    ParticleVisualizer& operator=(const ParticleVisualizer&) = delete;

    // The visualizer of a kind name (exact, case-sensitive), with nothing
    // read yet. "models" comes in the variant that keeps each particle's
    // orientation from its emission unless moveType is kMoveFullInherit.
    // Null, with the ERROR "Unsupported particle system visualizer '%s'",
    // for any other name.
    static ParticleVisualizer* Create(const char* kind, uint32_t moveType);

    // Reads the block after the kind name: "{", then keys up to "}" (or the
    // end of the text): "material <pattern> [{ material parameters }]" (a
    // later one replaces an earlier one) and the kind's own keys. Then the
    // Type pin and the first material instance. False when the block does
    // not open with "{" (Lexan error "Expected '{'"), a material parameter
    // block fails, a key is unknown or bad ("Unknown/bad token or material
    // parameter '%s'" and the kinds' own messages), or the block names no
    // material (ERROR: nothing could be drawn).
    bool ReadBlock(Lexan& lexan);

    // Draws the particles of one system instance, last block first and, in
    // a block, last particle first, in batches; each batch is submitted
    // once per view set in use and wrap copy whose bit (6 x view set + copy)
    // is set in visibilityMask, sorted by its squared distance from the view
    // set's camera to centre moved by that copy's offset. lightBlock holds
    // 1 + 2 x lightCount four-float values (docs/particles.md; null draws
    // with full ambient light and no point light), lightCount 0 to 6 of its
    // lights are used (more count as 6; the instances read the ambient row
    // and two rows for each light used, no further); the instances read the
    // block in place, so it must stay until the frame is drawn. world is the owner's transform,
    // read by models that turn with their owner; orientations
    // (orientationCount of them, indexed by the particle's slot in its
    // block) by models that keep their orientation from emission; a particle
    // without an entry, or without world, is not turned. Draws nothing once
    // 128 batches were submitted this frame, and stops when the frame has no
    // scratch block left.
    virtual void Draw(const ParticleBlockList& particles, uint32_t visibilityMask, const float* lightBlock,
                      uint32_t lightCount, const Vec3& centre, const Matrix4* world, const Quat* orientations,
                      uint32_t orientationCount, ParticleRenderShared& shared) = 0;

    // True when the system instance must keep each particle's orientation
    // from its emission (the models that do not turn with their owner).
    virtual bool KeepsEmitOrientation() const { return false; }
    // One key of the kind; false when it is not one of its keys or its value
    // cannot be read.
    virtual bool ReadKey(const LexanToken& token, Lexan& lexan);

    // Writes the kind into the material's Type pin (nothing without a
    // material).
    void SetTypePin();
    // Makes material instances until count exist (at most 128). Each gets
    // the light block of full ambient light until a draw points it at the
    // caller's. Stops early when there is no material or no instance can be
    // made.
    void EnsureInstances(uint32_t count);
    // The start of a frame (the particle storage calls it): no batch used.
    void ResetBatches() { m_batchesUsed = 0; }

    ParticleVisKind GetKind() const { return m_kind; }
    rend::Material* GetMaterial() const { return m_material; }
    uint32_t GetInstanceCount() const { return m_instanceCount; }
    rend::MaterialInstance* GetInstance(uint32_t i) const {
        return i < m_instanceCount ? m_instances[i] : nullptr;
    }
    uint32_t GetBatchesUsed() const { return m_batchesUsed; }

protected:
    explicit ParticleVisualizer(ParticleVisKind kind) : m_kind(kind) {}

    // What one draw call of a kind needs for its batches.
    struct BatchTarget {
        rend::Geometry* geometry = nullptr;
        uint32_t indicesPerParticle = 0;
        uint32_t perBatch = 0;
        uint32_t valuesPerParticle = 0;
        uint32_t visibilityMask = 0;
        const float* lightBlock = nullptr;
        uint32_t lightCount = 0;
        Vec3 centre;
    };
    // The walk shared by every kind: pack(particle, slot in its block, out)
    // writes one particle's values.
    template <class Pack>
    void DrawBatches(const ParticleBlockList& particles, const BatchTarget& target,
                     ParticleRenderShared& shared, Pack&& pack);
    // The next token and the tokens that touch it, as one name: a name such
    // as particles/Default reads as several tokens unless the text was
    // loaded with path names. False (nothing read) at the end of the text
    // or before a brace.
    static bool ReadJoinedName(Lexan& lexan, std::string& out);
    // Sets the current instance's parameters and pins and submits it.
    void SubmitBatch(const float* block, uint32_t count, const BatchTarget& target);
    // The anim kinds' frame width, set on the instance before it is
    // submitted; 0 for the others.
    float m_frameWidth = 0.0f;

private:
    void ReleaseInstances();
    void ReleaseMaterial();

    ParticleVisKind m_kind;
    rend::Material* m_material = nullptr; // one reference held
    rend::MaterialInstance* m_instances[kMaxInstances] = {};
    // Each instance's parameter slots, looked up once when it is made (an
    // instance keeps its slots until it is released).
    struct BatchSlots {
        rend::MaterialParam* data = nullptr;
        rend::MaterialParam* lights = nullptr;
        rend::MaterialParam* frameWidth = nullptr;
    };
    BatchSlots m_slots[kMaxInstances] = {};
    uint32_t m_instanceCount = 0;
    uint8_t m_batchesUsed = 0;
};

// The ten sprite kinds: camera-facing quads of the shared sprite geometry.
// The anim kinds read "num_frames n" (a power of two below 256): frame
// count n, frame mask NOT(65536 / n - 1), so the top log2(n) bits of the
// particle's frame pick one of n frames of a horizontal atlas. Before any
// num_frames the count is 1 (mask 0: the first frame).
class ParticleVisSprites final : public ParticleVisualizer {
public:
    explicit ParticleVisSprites(ParticleVisKind kind);
    void Draw(const ParticleBlockList& particles, uint32_t visibilityMask, const float* lightBlock,
              uint32_t lightCount, const Vec3& centre, const Matrix4* world, const Quat* orientations,
              uint32_t orientationCount, ParticleRenderShared& shared) override;
    // "num_frames": an integer of one bit, below 256. A count that is not a
    // power of two fails with the Lexan error "Number of frames should be
    // power of 2", one of 256 or more with "Particles: ..." (the count is
    // kept in 8 bits); either leaves the count and mask as they were.
    bool ReadKey(const LexanToken& token, Lexan& lexan) override;

    uint32_t GetFrameCount() const { return m_frameCount; }
    uint16_t GetFrameMask() const { return m_frameMask; }

private:
    template <ParticleVisKind Kind>
    void DrawKind(const ParticleBlockList& particles, const BatchTarget& target,
                  ParticleRenderShared& shared);

    uint8_t m_frameCount = 1;
    uint16_t m_frameMask = 0;
};

// Streaks: quads stretched from the particle back along its velocity times
// "tail_size" / 15 (tail size 1 when not given).
class ParticleVisStreaks final : public ParticleVisualizer {
public:
    ParticleVisStreaks() : ParticleVisualizer(ParticleVisKind::Streaks) {}
    void Draw(const ParticleBlockList& particles, uint32_t visibilityMask, const float* lightBlock,
              uint32_t lightCount, const Vec3& centre, const Matrix4* world, const Quat* orientations,
              uint32_t orientationCount, ParticleRenderShared& shared) override;
    // "tail_size": a float; a missing number fails the key.
    bool ReadKey(const LexanToken& token, Lexan& lexan) override;

    float GetTailSize() const { return m_tailSize; }

private:
    float m_tailSize = 1.0f;
};

// Models: the first mesh of "model_name", whose copies (the mesh word; the
// copy number in each vertex's first blend index) draw one particle each.
// A batch holds the model's copies, at most 108. Draws nothing without a
// model or with a model of no copies.
class ParticleVisModels final : public ParticleVisualizer {
public:
    // keepEmitOrientation: the variant whose particles keep the orientation
    // they had when they were emitted (read from the system instance's
    // orientation table); otherwise they turn with the owner's transform.
    explicit ParticleVisModels(bool keepEmitOrientation);
    ~ParticleVisModels() override;
    void Draw(const ParticleBlockList& particles, uint32_t visibilityMask, const float* lightBlock,
              uint32_t lightCount, const Vec3& centre, const Matrix4* world, const Quat* orientations,
              uint32_t orientationCount, ParticleRenderShared& shared) override;
    bool KeepsEmitOrientation() const override { return m_keepEmitOrientation; }
    // "model_name": the model through the model manager (its default model
    // when the name cannot be loaded, with the ERROR "Can't initialize
    // ParticleVisModels '%s' with model '%s'"; the key still counts as
    // read). False only when the name is missing.
    bool ReadKey(const LexanToken& token, Lexan& lexan) override;

    RenderModel* GetModel() const { return m_model; }
    // The model's copy count (the first mesh's word), as the model gives it.
    uint32_t GetCopiesPerBatch() const { return m_copiesPerBatch; }

private:
    void DropModel();

    RenderModel* m_model = nullptr; // one reference held
    uint32_t m_copiesPerBatch = 0;
    bool m_keepEmitOrientation;
};

} // namespace kyv
