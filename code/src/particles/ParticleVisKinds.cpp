// The visualizer kinds: the batch walk they share, the sprite kinds, streaks
// and models.
#include <cstdint>
#include <string>

#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ParticleVisualizer.h"
#include "render/Geometry.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"

namespace kyv {

// Cuts an instance's particles into batches that the calling draw describes in target; pack writes
// one particle's rows at the pointer it is given. Blocks and the slots in them are walked from
// last to first, and a batch may run across several blocks. Full batches go to SubmitBatch at once
// and a partial one at the end. perBatch times valuesPerParticle rows must fit one scratch block,
// as nothing here checks it.
template <class Pack>
void ParticleVisualizer::DrawBatches(const ParticleBlockList& particles, const BatchTarget& target,
                                     ParticleRenderShared& shared, Pack&& pack) {
    if (target.geometry == nullptr || target.perBatch == 0 || m_batchesUsed >= kMaxInstances) return;
    // The batches this draw may use: the full ones and one for the rest,
    // within the frame's 128.
    uint32_t reserved = particles.GetParticleCount() / target.perBatch + 1;
    // The early return above keeps m_batchesUsed below kMaxInstances, so this unsigned subtraction
    // cannot wrap. With 24 per batch, 60 particles reserve 60 / 24 + 1 = 3 batches; 48 also
    // reserve 3, one more than they fill.
    if (reserved > kMaxInstances - m_batchesUsed) reserved = kMaxInstances - m_batchesUsed;
    EnsureInstances(m_batchesUsed + reserved);
    // EnsureInstances may stop early when an instance cannot be made, so the end is taken from the
    // instances that exist. SubmitBatch indexes them by m_batchesUsed without a check of its own.
    const uint32_t end =
        m_batchesUsed + reserved < m_instanceCount ? m_batchesUsed + reserved : m_instanceCount;
    if (m_batchesUsed >= end) return;

    // valuesPerParticle counts rows of four floats, while block and out are float pointers, hence
    // the factor 4.
    const uint32_t stride = target.valuesPerParticle * 4;
    float* block = nullptr; // taken when a batch gets its first particle
    uint32_t filled = 0;
    for (uint32_t b = particles.GetBlockCount(); b-- > 0;) {
        const ParticleBlockEntry& entry = particles.GetEntry(b);
        uint32_t i = entry.count < kParticlesPerBlock ? entry.count : kParticlesPerBlock;
        while (i > 0) {
            if (block == nullptr) {
                block = shared.scratch.Alloc();
                // Nothing filled is lost here: block is null only while filled is 0, and the
                // batches before it have been submitted.
                if (block == nullptr) return; // the frame has no room left: stop drawing
            }
            // As many of this block's particles as the batch has room for, in
            // one run.
            const uint32_t room = target.perBatch - filled;
            // With 24 per batch, 20 filled and i at 10, room is 4: slots 9 to 6 complete the
            // batch. The while loop then comes round with i at 6 and puts slots 5 to 0 into a new
            // block.
            const uint32_t run = i < room ? i : room;
            float* out = block + filled * stride;
            const Particle* const slots = entry.particles; // read once: the stores could alias it
            for (const uint32_t stop = i - run; i > stop; out += stride) {
                --i;
                pack(slots[i], i, out);
            }
            filled += run;
            if (filled < target.perBatch) continue;
            SubmitBatch(block, filled, target);
            // Both are cleared together, so that the next particle takes a block of its own and
            // starts at its first row.
            block = nullptr;
            filled = 0;
            // Out of instances: the particles not yet walked, those in the lower slots and earlier
            // blocks, are left undrawn.
            if (m_batchesUsed >= end) return;
        }
    }
    // The rest of the last batch. m_batchesUsed is still below end, because each submission in the
    // loop returns when it reaches it.
    if (filled > 0) SubmitBatch(block, filled, target);
}

// ---------------------------------------------------------------------------
// Sprites

ParticleVisSprites::ParticleVisSprites(ParticleVisKind kind) : ParticleVisualizer(kind) {
    // A frame width other than 0 marks an animated kind: ReadKey changes the width only then, and
    // SubmitBatch passes it to the material only then. 1 stands for a single frame across the
    // whole texture until num_frames is read.
    switch (kind) {
    case ParticleVisKind::AnimSprites:
    case ParticleVisKind::AnimSpritesSizable:
    case ParticleVisKind::AnimSpritesRotation:
    case ParticleVisKind::AnimSpritesRotationSizable:
    case ParticleVisKind::AnimSpritesVelRotated:
        m_frameWidth = 1.0f;
        break;
    default:
        break;
    }
}

// Takes num_frames for every sprite kind, animated or not. False covers both a foreign key and a
// bad value, and ReadBlock fails the whole block on either.
bool ParticleVisSprites::ReadKey(const LexanToken& token, Lexan& lexan) {
    if (!token.Equals("num_frames")) return false;
    int32_t n = 0;
    if (!lexan.ReadInt(n)) return false;
    const uint32_t frames = uint32_t(n);
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Negative
    // input becomes a large unsigned number and fails here, except for the lowest int32_t, which
    // is a power of two and is caught by the limit of 256 below.
    if (frames == 0 || (frames & (frames - 1)) != 0) {
        lexan.Error("Number of frames should be power of 2");
        return false;
    }
    if (frames >= 256) {
        lexan.Error("Particles: %d animation frames do not fit the frame count (at most 128)", n);
        return false;
    }
    // The check above makes 128 the largest count, so the narrowing to eight bits loses nothing.
    m_frameCount = uint8_t(frames);
    // Keeps the top bits of a 16-bit value, as many as are needed to number the frames. For 8
    // frames 65536 / 8 - 1 is 0x1FFF and the mask 0xE000, three bits; for one frame the mask is 0.
    m_frameMask = uint16_t(~(65536u / frames - 1u));
    if (m_frameWidth != 0.0f) m_frameWidth = 1.0f / float(frames);
    return true;
}

// Makes one batch loop per kind, so that the kind is chosen once per draw and not again for each
// particle. The mask is copied to a local so that the lambda holds the value itself.
template <ParticleVisKind Kind>
void ParticleVisSprites::DrawKind(const ParticleBlockList& particles, const BatchTarget& target,
                                  ParticleRenderShared& shared) {
    const uint16_t mask = m_frameMask;
    DrawBatches(particles, target, shared,
                [mask](const Particle& p, uint32_t, float* out) { PackSprite<Kind>(p, mask, out); });
}

// Sprites use neither the owner's matrix nor the emit orientations, so those parameters stay
// unnamed. A missing sprite geometry is left to DrawBatches, which then returns at once.
void ParticleVisSprites::Draw(const ParticleBlockList& particles, uint32_t visibilityMask,
                              const float* lightBlock, uint32_t lightCount, const Vec3& centre,
                              const Matrix4*, const Quat*, uint32_t, ParticleRenderShared& shared) {
    BatchTarget target;
    target.geometry = shared.spriteGeometry;
    // A quad is two triangles, six indices.
    target.indicesPerParticle = 6;
    target.perBatch = kSpritesPerBatch;
    target.valuesPerParticle = kSpriteValues;
    target.visibilityMask = visibilityMask;
    target.lightBlock = lightBlock;
    target.lightCount = lightCount;
    target.centre = centre;
    using K = ParticleVisKind;
    // Turns the run-time kind into a template argument. A new sprite kind needs a case here, or it
    // falls to the default and draws nothing.
    switch (GetKind()) {
    case K::Sprites:
        return DrawKind<K::Sprites>(particles, target, shared);
    case K::SpritesSizable:
        return DrawKind<K::SpritesSizable>(particles, target, shared);
    case K::SpritesRotation:
        return DrawKind<K::SpritesRotation>(particles, target, shared);
    case K::SpritesRotationSizable:
        return DrawKind<K::SpritesRotationSizable>(particles, target, shared);
    case K::AnimSprites:
        return DrawKind<K::AnimSprites>(particles, target, shared);
    case K::AnimSpritesSizable:
        return DrawKind<K::AnimSpritesSizable>(particles, target, shared);
    case K::AnimSpritesRotation:
        return DrawKind<K::AnimSpritesRotation>(particles, target, shared);
    case K::AnimSpritesRotationSizable:
        return DrawKind<K::AnimSpritesRotationSizable>(particles, target, shared);
    case K::SpritesVelRotated:
        return DrawKind<K::SpritesVelRotated>(particles, target, shared);
    case K::AnimSpritesVelRotated:
        return DrawKind<K::AnimSpritesVelRotated>(particles, target, shared);
    default:
        return;
    }
}

// ---------------------------------------------------------------------------
// Streaks

bool ParticleVisStreaks::ReadKey(const LexanToken& token, Lexan& lexan) {
    if (!token.Equals("tail_size")) return false;
    return lexan.ReadFloat(m_tailSize);
}

// Streaks share the sprites' quad geometry and differ in their batch size, row count and packing,
// which also takes the tail size.
void ParticleVisStreaks::Draw(const ParticleBlockList& particles, uint32_t visibilityMask,
                              const float* lightBlock, uint32_t lightCount, const Vec3& centre,
                              const Matrix4*, const Quat*, uint32_t, ParticleRenderShared& shared) {
    BatchTarget target;
    target.geometry = shared.spriteGeometry;
    target.indicesPerParticle = 6;
    target.perBatch = kStreaksPerBatch;
    target.valuesPerParticle = kStreakValues;
    target.visibilityMask = visibilityMask;
    target.lightBlock = lightBlock;
    target.lightCount = lightCount;
    target.centre = centre;
    const float tail = m_tailSize;
    DrawBatches(particles, target, shared,
                [tail](const Particle& p, uint32_t, float* out) { PackStreak(p, tail, out); });
}

// ---------------------------------------------------------------------------
// Models

ParticleVisModels::ParticleVisModels(bool keepEmitOrientation)
    : ParticleVisualizer(ParticleVisKind::Models), m_keepEmitOrientation(keepEmitOrientation) {}

ParticleVisModels::~ParticleVisModels() {
    DropModel();
}

// Only lowers the model's count and deletes nothing. Clearing the pointer makes a second call
// harmless, such as the destructor's after a reload.
void ParticleVisModels::DropModel() {
    if (m_model != nullptr) --m_model->refs;
    m_model = nullptr;
}

bool ParticleVisModels::ReadKey(const LexanToken& token, Lexan& lexan) {
    if (!token.Equals("model_name")) return false;
    // Cleared first, so that a name that cannot be read or a model without meshes leaves Draw with
    // nothing to draw, even while an older model is still held.
    m_copiesPerBatch = 0;
    std::string name;
    if (!ReadJoinedName(lexan, name)) return false;
    const PathString path(name.c_str());
    IModelManager* manager = ModelManager::Instance();
    RenderModel* model = manager != nullptr ? manager->Get(path.c_str()) : nullptr;
    // The old model is let go only after the new one has been looked up. When both are the same
    // model its count drops by one and is raised again below.
    DropModel();
    if (model != nullptr) {
        ++model->refs;
        m_model = model;
        // The first mesh's word is taken as the number of copies of the model its index buffer
        // holds; Draw divides by it.
        if (model->meshCount > 0 && model->meshes != nullptr) m_copiesPerBatch = model->meshes[0].word;
    }
    if (manager == nullptr || manager->LastWasDefault())
        KYV_LOG_ERROR("Can't initialize ParticleVisModels '%s' with model '%s'", lexan.GetSourceName(),
                      path.c_str());
    // A model that could not be found is logged but does not fail the block, so the rest of the
    // effect still loads.
    return true;
}

void ParticleVisModels::Draw(const ParticleBlockList& particles, uint32_t visibilityMask,
                             const float* lightBlock, uint32_t lightCount, const Vec3& centre,
                             const Matrix4* world, const Quat* orientations, uint32_t orientationCount,
                             ParticleRenderShared& shared) {
    // Without copies there is no batch to divide the mesh's indices by.
    if (m_model == nullptr || m_copiesPerBatch == 0) return;
    if (m_model->meshCount == 0 || m_model->geometries == nullptr) return;
    BatchTarget target;
    // Only the first geometry is drawn, matching the first mesh that gave the copy count.
    target.geometry = m_model->geometries[0];
    if (target.geometry == nullptr) return;
    // A geometry of 3600 indices with 10 copies gives 360 per particle, so a batch of 4 particles
    // draws the first 1440.
    target.indicesPerParticle = target.geometry->IndexCount() / m_copiesPerBatch;
    // A mesh with fewer indices than copies has no copy to draw (a count of
    // 0 would draw the whole mesh).
    if (target.indicesPerParticle == 0) return;
    target.perBatch = m_copiesPerBatch < kMaxModelsPerBatch ? m_copiesPerBatch : kMaxModelsPerBatch;
    target.valuesPerParticle = kModelValues;
    target.visibilityMask = visibilityMask;
    target.lightBlock = lightBlock;
    target.lightCount = lightCount;
    target.centre = centre;
    if (!m_keepEmitOrientation) {
        // Without kept emit orientations all particles turn with the owner as it stands now, so
        // its rotation is taken from the matrix once per draw.
        const Quat emitter = world != nullptr ? Quat::FromMatrix(*world) : Quat::Identity();
        DrawBatches(particles, target, shared,
                    [&emitter](const Particle& p, uint32_t, float* out) { PackModel(p, emitter, out); });
        return;
    }
    DrawBatches(particles, target, shared,
                [orientations, orientationCount](const Particle& p, uint32_t slot, float* out) {
                    // A particle without a stored orientation, because the array is null or too
                    // short, is packed with the identity.
                    const Quat emitter = orientations != nullptr && slot < orientationCount
                                             ? orientations[slot]
                                             : Quat::Identity();
                    PackModel(p, emitter, out);
                });
}

} // namespace kyv
