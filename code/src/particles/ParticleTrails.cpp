/*
 * Keeps a ring of eight points behind each trailed particle and draws the rings in batches. One
 * description holds the settings, the material and a chain of records, one per block list, found
 * by the list's address. Trail i of a record follows particle i in list order, so births, deaths
 * and moves have to be reported in step: AddTrails after creation, RemoveDead for each block with
 * deaths, then Follow. Draw packs the rings into shader constants, and m_batchesThisFrame lets
 * several lists share the material instances within a frame. SaveRecord and LoadRecord carry the
 * rings through a save.
 */
#include "particles/ParticleTrails.h"

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/HeldMaterial.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticleRenderShared.h"
#include "particles/ReadValues.h"
#include "particles/TrailSegmentGeometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace kyv {

// Only Draw looks at this. At 0 the trails go on following their particles, so they are up to date
// when drawing is turned on again.
Cvar g_cvarDrawTrails("g_drawTrails", "1", nullptr, CVAR_NOSAVE);

namespace {

// Each later ring point lies 0.02 s further back along the velocity and a
// little lower, so that no two points coincide.
constexpr float kStartStep = 0.02f;
// Entry i - 1 belongs to ring point i, so the largest drop goes to point 1, the oldest of a new
// ring.
constexpr float kStartDrops[kTrailPoints - 1] = {0.000016f, 0.000014f, 0.000012f, 0.00001f,
                                                 0.000008f, 0.000006f, 0.000004f};

// The bit pattern of base plus an integer in its low bits: the shader takes
// the integer back as (value - base) times the base's step.
float AddToBits(float base, uint32_t add) {
    // At 32768 neighbouring floats are 1/256 apart, so adding 512 to the bits gives 32770. The
    // mantissa has room for the 16-bit values packed in Draw without touching the exponent.
    uint32_t bits;
    std::memcpy(&bits, &base, sizeof(bits));
    bits += add;
    float out;
    std::memcpy(&out, &bits, sizeof(out));
    return out;
}

// The ambient term alone: what a draw without the instance's constants gets.
const rend::Vector4 kNeutralLight[1] = {{0.5f, 0.5f, 0.5f, 1.0f}};

// The particle at an index of a block list, walking its blocks; null past
// the live particles.
const Particle* TrailsParticleAt(const ParticleBlockList& list, uint32_t index) {
    // index shrinks by each block passed: with blocks of 60 and 20 particles, index 65 becomes
    // slot 5 of the second.
    for (uint32_t b = 0; b < list.GetBlockCount(); ++b) {
        const ParticleBlockEntry& entry = list.GetEntry(b);
        if (index < entry.count) return &entry.particles[index];
        index -= entry.count;
    }
    return nullptr;
}

// Written field by field, which keeps struct padding out of the save. ReadEntry takes the same
// layout apart by offset, so the two must change together.
void WriteEntry(BinaryBuffer& buffer, const TrailEntry& entry) {
    for (const Vec3& p : entry.points) {
        buffer.WriteValue(p.x);
        buffer.WriteValue(p.y);
        buffer.WriteValue(p.z);
    }
    buffer.WriteValue(entry.head);
    buffer.WriteValue(entry.fixedCount);
    buffer.WriteValue(entry.scale);
    buffer.WriteValue(entry.fraction);
    buffer.WriteValue(entry.color);
}

// One saved entry, only when all 108 bytes are there.
bool ReadEntry(BinaryBuffer& buffer, TrailEntry& entry) {
    uint8_t bytes[kTrailEntryBytes];
    // One read for the whole entry, so a short buffer leaves the caller's entry untouched. The
    // values are not checked here; LoadRecord does that.
    if (!buffer.Read(bytes, kTrailEntryBytes)) return false;
    const uint8_t* p = bytes;
    for (Vec3& point : entry.points) {
        std::memcpy(&point.x, p, 4);
        std::memcpy(&point.y, p + 4, 4);
        std::memcpy(&point.z, p + 8, 4);
        p += 12;
    }
    // p now stands at byte 96, after eight points of 12 bytes. The last 12 bytes are head,
    // fixedCount, a 2-byte scale, fraction and color.
    entry.head = p[0];
    entry.fixedCount = p[1];
    std::memcpy(&entry.scale, p + 2, 2);
    std::memcpy(&entry.fraction, p + 4, 4);
    std::memcpy(&entry.color, p + 8, 4);
    return true;
}

// A token is a start and a length within the text, so a copy is needed to get a terminated string.
std::string TokenText(const LexanToken& token) {
    return std::string(token.m_begin, token.Length());
}

// Every live particle of a list in order with its index, while index < limit.
template <class Fn> void ForEachTrailParticle(const ParticleBlockList& list, uint32_t limit, Fn&& fn) {
    // index runs on across the blocks, which makes it the trail's index in the record. Both loops
    // test the limit, so the walk ends as soon as it is reached.
    uint32_t index = 0;
    for (uint32_t b = 0; b < list.GetBlockCount() && index < limit; ++b) {
        const ParticleBlockEntry& entry = list.GetEntry(b);
        for (uint32_t s = 0; s < entry.count && index < limit; ++s) fn(index++, entry.particles[s]);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The record pool

TrailRecord* TrailRecordPool::AllocTrailRecord() {
    // Returned records are used again before the heap is asked. A failed allocation gives null,
    // which AttachRecord passes on.
    TrailRecord* record = m_free;
    if (record) {
        m_free = record->next;
        --m_freeCount;
    } else {
        record = new (std::nothrow) TrailRecord;
        if (!record) return nullptr;
    }
    // Only the header is reset: old trail entries stay in the array, hidden by the count of 0.
    record->owner = nullptr;
    record->count = 0;
    record->next = nullptr;
    return record;
}

// The free list uses the same next link as a description's chain, so the caller must have unlinked
// the record, or kept its next, before this call.
void TrailRecordPool::FreeTrailRecord(TrailRecord* record) {
    if (!record) return;
    record->owner = nullptr;
    record->count = 0;
    record->next = m_free;
    m_free = record;
    ++m_freeCount;
}

// Deletes the records on the free list only. Those still attached hang on their description's
// chain and have to be returned first.
void TrailRecordPool::Shutdown() {
    while (m_free) {
        TrailRecord* next = m_free->next;
        delete m_free;
        m_free = next;
    }
    m_freeCount = 0;
}

// ---------------------------------------------------------------------------
// The description

bool ParticleTrails::Read(Lexan& lexan) {
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) break;
        if (token.Equals("segment_length")) {
            float length = 0.0f;
            if (!lexan.ReadFloat(length)) return false;
            // A length of 0 or less would fix a point every frame and make
            // the draw's steps infinite.
            if (!(length > 0.0f) || !std::isfinite(length)) {
                // The negated test above also catches NaN. Skipping the rest keeps the old length
                // and its inverse as a matching pair.
                lexan.RecoverableError("segment_length %g is not a positive number, %g kept", double(length),
                                       double(m_segmentLength));
                continue;
            }
            m_segmentLength = length;
            // Follow multiplies by the inverse for each trail, so it has to change together with
            // the length: 0.5 gives 2.
            m_invSegmentLength = 1.0f / length;
        } else if (token.Equals("move_type")) {
            LexanToken word;
            if (!ReadValueToken(lexan, word)) {
                lexan.Error("Particles: trails move_type without a value");
                return false;
            }
            if (word.Equals("inherit_position"))
                m_moveType = kTrailMoveInheritPosition;
            else if (word.Equals("full_inherit"))
                m_moveType = kTrailMoveFullInherit;
            else if (word.Equals("free"))
                m_moveType = kTrailMoveFree;
            else
                lexan.Error("Unknown movement type '%.*s'", int(word.Length()), word.m_begin);
        } else if (token.Equals("material")) {
            LexanToken name;
            if (!ReadValueToken(lexan, name)) {
                lexan.Error("Particles: trails material without a pattern name");
                return false;
            }
            // The instances were made from the old material, so they go before it; the count of 0
            // then has new ones made from the new material.
            for (uint32_t i = 0; i < m_instanceCount; ++i) DropHeldInstance(m_instances[i]);
            m_instanceCount = 0;
            DropHeldMaterial(m_material);
            m_material = NewHeldMaterial(TokenText(name).c_str());
            LexanToken next;
            // The parameter block is optional. Peeking leaves the token in place, so a word that
            // is not a brace is read as the next keyword.
            if (!lexan.PeekToken(next) || !next.IsChar('{')) continue;
            if (m_material) {
                if (!rend::Material::ReadParams(m_material, lexan)) return false;
            } else {
                std::string skipped; // no material to read it into
                // Without this the block's words would be taken for trail keywords and its closing
                // brace would end the trail section.
                if (!lexan.ReadBracedSection(0, skipped)) return false;
            }
        }
        // Any other word is passed over.
    }
    // One instance is made ahead of time. A failure here is not final, because Draw asks again for
    // as many as it needs.
    if (m_material) EnsureInstances(1);
    return true;
}

// Instances go before the material they were made from. Attached records are not touched;
// ReturnRecords gives those back.
void ParticleTrails::Destroy() {
    for (uint32_t i = 0; i < m_instanceCount; ++i) DropHeldInstance(m_instances[i]);
    m_instanceCount = 0;
    m_batchesThisFrame = 0;
    DropHeldMaterial(m_material);
}

// Grows the set and never shrinks it. After a failure the instances already made stay usable, and
// Draw goes by m_instanceCount rather than by this result.
bool ParticleTrails::EnsureInstances(uint32_t count) {
    count = std::min(count, kMaxTrailBatches);
    while (m_instanceCount < count) {
        rend::MaterialInstance* instance = NewHeldInstance(m_material);
        if (!instance) return false;
        m_instances[m_instanceCount++] = instance;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Records

void ParticleTrails::ReturnRecords(TrailRecordPool& pool) {
    // next is read first because FreeTrailRecord overwrites it with the free list's link.
    while (m_records) {
        TrailRecord* next = m_records->next;
        pool.FreeTrailRecord(m_records);
        m_records = next;
    }
}

TrailRecord* ParticleTrails::AttachRecord(TrailRecordPool& pool, const ParticleBlockList* owner) {
    // One record per block list: a second would never be found again.
    if (TrailRecord* held = FindRecord(owner)) {
        held->count = 0;
        return held;
    }
    TrailRecord* record = pool.AllocTrailRecord();
    // Without a record the particles simply have no trails: the methods that look it up find none
    // and do nothing.
    if (!record) return nullptr;
    record->owner = owner;
    record->next = m_records;
    m_records = record;
    return record;
}

void ParticleTrails::ReleaseRecord(TrailRecordPool& pool, const ParticleBlockList* owner) {
    // link points at the pointer leading to the current record, m_records itself for the first, so
    // the head needs no case of its own. Stopping at the first match is enough because
    // AttachRecord keeps one record per list.
    for (TrailRecord** link = &m_records; *link; link = &(*link)->next) {
        if ((*link)->owner != owner) continue;
        TrailRecord* record = *link;
        *link = record->next;
        pool.FreeTrailRecord(record);
        return;
    }
}

// The owner's address is only compared, never followed, so it serves purely as a key.
TrailRecord* ParticleTrails::FindRecord(const ParticleBlockList* owner) const {
    for (TrailRecord* record = m_records; record; record = record->next)
        if (record->owner == owner) return record;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Following the particles

void ParticleTrails::StartEntry(TrailEntry& entry, const Particle& particle) {
    // head is the newest fixed point, and the slot after it, (7 + 1) & 7 = 0, is the moving end
    // that starts on the particle.
    entry.head = 7;
    entry.fixedCount = 1;
    entry.fraction = 0.0f;
    entry.scale = particle.scaleX;
    entry.color = particle.color;
    entry.points[0] = particle.position;
    for (uint32_t i = 1; i < kTrailPoints; ++i) {
        // Point 1 lies 0.02 * 8 = 0.16 s back and point 7 lies 0.04 s back, so the ring runs from
        // oldest to newest and ends at slot 0. For a particle at rest only the drops keep the
        // points apart.
        Vec3 p = particle.position - particle.velocity * (kStartStep * float(kTrailPoints + 1 - i));
        p.y -= kStartDrops[i - 1];
        entry.points[i] = p;
    }
}

void ParticleTrails::AddTrails(const ParticleBlockList& particles, uint32_t n) {
    TrailRecord* record = FindRecord(&particles);
    if (!record || record->count >= kMaxTrailsPerRecord) return;
    const uint32_t total = particles.GetParticleCount();
    // Besides saving work, this keeps total - record->count below from wrapping.
    if (record->count >= total) return;
    // A new trail starts at the particle it is going to follow: trail i
    // belongs to particle i, so the new ones are those of the first
    // particles without a trail (the new particles themselves, unless the
    // record was full before).
    const uint32_t k = std::min({n, kMaxTrailsPerRecord - record->count, total - record->count});
    // With 10 trails, 15 particles and n = 3, k is 3 and trails 10 to 12 are started. The walk
    // still begins at particle 0 and passes over the first 10.
    const uint32_t first = record->count;
    ForEachTrailParticle(particles, first + k, [&](uint32_t index, const Particle& p) {
        if (index >= first) StartEntry(record->trails[index], p);
    });
    record->count = first + k;
}

void ParticleTrails::RemoveDead(const DeadList& dead, const ParticleBlockList& particles,
                                uint32_t baseIndex) {
    TrailRecord* record = FindRecord(&particles);
    if (!record) return;
    const uint32_t n = std::min<uint32_t>(dead.count & 0xFFu, kParticlesPerBlock);
    // Runs from the highest slot down so that each removal leaves the lower indices valid. With 2
    // and 5 dead, 5 goes first; the other way round, index 5 would hold what had been trail 6.
    for (uint32_t j = n; j-- > 0;) {
        const uint64_t index = uint64_t(baseIndex) + dead.slots[j];
        if (index >= record->count) continue; // a particle without a trail
        TrailEntry* at = &record->trails[index];
        // Source and target overlap, hence memmove. For the last trail the length is 0.
        std::memmove(at, at + 1, (record->count - index - 1) * sizeof(TrailEntry));
        --record->count;
    }
}

// Births and deaths must have been passed on before this, or trail i would be drawn out to some
// other particle.
void ParticleTrails::Follow(const ParticleBlockList& particles) {
    TrailRecord* record = FindRecord(&particles);
    if (!record) return;
    ForEachTrailParticle(particles, record->count, [&](uint32_t index, const Particle& p) {
        TrailEntry& entry = record->trails[index];
        entry.color = p.color;
        entry.scale = p.scaleX;
        const Vec3 d = p.position - entry.points[entry.head & 7u];
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // The share of a segment between the newest fixed point and the particle: 0.2 away with a
        // segment length of 0.5 gives 0.4.
        entry.fraction = distance * m_invSegmentLength;
        if (distance > m_segmentLength) {
            // The moving end becomes a fixed point.
            if (entry.fixedCount < kTrailPoints) ++entry.fixedCount;
            // head moves onto the slot holding the last position stored, which becomes fixed
            // there. The new position then overwrites the oldest point: from head 7, head becomes
            // 0 and slot 1 is written. One call fixes at most one point, however far the particle
            // jumped.
            entry.head = uint8_t((entry.head + 1) & 7u);
            entry.fraction = 0.0f;
        }
        entry.points[(entry.head + 1) & 7u] = p.position;
    });
}

// The movement type here is the trails' own, so a free trail can stay in place while its particles
// are carried along. The whole ring moves, the moving end included.
void ParticleTrails::SetTransform(const Matrix4& newTransform, const Matrix4& oldTransform,
                                  const ParticleBlockList& particles, bool force) {
    TrailRecord* record = FindRecord(&particles);
    if (!record) return;
    const Vec3 oldPosition = oldTransform.GetTranslation();
    const Vec3 newPosition = newTransform.GetTranslation();
    if (force || m_moveType == kTrailMoveFullInherit) {
        // The rotation part of the move, points taken about the old position.
        const Matrix4 change = Matrix4::Multiply(oldTransform.Inverse(), newTransform);
        for (uint32_t i = 0; i < record->count; ++i)
            for (Vec3& p : record->trails[i].points)
                p = change.TransformVector(p - oldPosition) + newPosition;
    } else if (m_moveType == kTrailMoveInheritPosition) {
        const Vec3 delta = newPosition - oldPosition;
        for (uint32_t i = 0; i < record->count; ++i)
            for (Vec3& p : record->trails[i].points) p += delta;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void ParticleTrails::Draw(const ParticleBlockList& particles, uint32_t viewMask, const rend::Vector4* lights,
                          uint32_t lightCount, const Vec3& position, ParticleRenderShared& shared) {
    if (g_cvarDrawTrails.GetInt() == 0) return;
    TrailRecord* record = FindRecord(&particles);
    if (!record || record->count == 0 || !m_material || !shared.segmentGeometry) return;
    const uint32_t count = std::min(record->count, kMaxTrailsPerRecord);
    // Rounds up: if a batch held 20 trails, 45 trails would take (45 + 19) / 20 = 3 batches.
    const uint32_t wanted = (count + kTrailsPerBatch - 1) / kTrailsPerBatch;
    if (m_batchesThisFrame >= kMaxTrailBatches) return;
    EnsureInstances(m_batchesThisFrame + wanted);
    // Takes only instances not yet used this frame: with 3 wanted, 10 used and 12 made, 2 batches
    // are drawn and the remaining trails are left out. The comparison keeps the subtraction from
    // wrapping.
    const uint32_t batches =
        std::min(wanted, m_instanceCount > m_batchesThisFrame ? m_instanceCount - m_batchesThisFrame : 0u);
    if (!lights) {
        // The neutral table has a single row, so the light count must be 0 for the 1 + 2 *
        // lightCount rows set below to stay inside it.
        lights = kNeutralLight;
        lightCount = 0;
    }
    lightCount = std::min(lightCount, kMaxTrailLights);

    // The eye point of every view set and wrap copy the mask names.
    Scene& scene = GetScene();
    const uint32_t viewSets = std::min(rend::ViewSetsInUse(), kSceneViewSets);
    float distances[kSceneViewSets][kSceneWrapCopies] = {};
    for (uint32_t t = 0; t < viewSets; ++t) {
        const Camera* camera = scene.GetViewCamera(t);
        const Vec3 view = camera ? camera->m_position : Vec3{};
        for (uint32_t i = 0; i < kSceneWrapCopies; ++i) {
            const float* offset = scene.m_viewData.wrapOffsets[t][i];
            // Taking the wrap offset from the eye gives the same distance as adding it to the
            // object's position.
            const Vec3 d = view - Vec3{offset[0], offset[1], offset[2]} - position;
            distances[t][i] = d.x * d.x + d.y * d.y + d.z * d.z;
        }
    }

    uint32_t used = 0;
    for (uint32_t b = 0; b < batches; ++b) {
        float* block = shared.scratch.Alloc();
        // Out of scratch space: the batches already submitted stand, and the remaining trails are
        // not drawn.
        if (!block) break;
        const uint32_t first = b * kTrailsPerBatch;
        const uint32_t n = std::min(kTrailsPerBatch, count - first);
        for (uint32_t g = 0; g < n; ++g) {
            const TrailEntry& entry = record->trails[first + g];
            float* c = block + g * kTrailConstants * 4;
            const uint32_t a = entry.color >> 24, r = (entry.color >> 16) & 0xFFu,
                           gr = (entry.color >> 8) & 0xFFu, bl = entry.color & 0xFFu;
            // Two colour bytes share one float. Red 2 and blue 128 make 640, and 640 / 256 = 2.5
            // gives 32770.5, with red in the whole part and blue in the fraction.
            c[0] = AddToBits(32768.0f, r * 256 + bl);
            c[1] = AddToBits(32768.0f, gr * 256 + a);
            c[2] = AddToBits(8192.0f, entry.scale);
            c[3] = 0.0f; // not read
            // 0.2 is 1 / (0.625 * 8), the same formula for a full ring with the fraction left out.
            // fixedCount is at least 1, which keeps the divisor above 0 for a new trail, whose
            // fraction is 0: the step is then 1.6.
            const float step = entry.fixedCount >= kTrailPoints
                                   ? 0.2f
                                   : 1.0f / (0.625f * (entry.fraction + float(entry.fixedCount)));
            // The ring from the oldest point around to the moving end.
            for (uint32_t m = 0; m < kTrailPoints; ++m) {
                const Vec3& p = entry.points[(entry.head + 2 + m) & 7u];
                float* out = c + (1 + m) * 4;
                out[0] = p.x;
                out[1] = p.y;
                out[2] = p.z;
                // Measures how far back a point lies, 0 at the moving end. A full ring with
                // fraction 0.5 gives 0.1 at the newest fixed point and 1.3 at the oldest. The last
                // point needs its own case because the unsigned subtraction would wrap.
                out[3] = m + 1 < kTrailPoints ? (entry.fraction + float(kTrailPoints - 2 - m)) * step : 0.0f;
            }
        }
        rend::MaterialInstance* instance = m_instances[m_batchesThisFrame + b];
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, instance))
            rend::MaterialParam::SetExternalRows(slot, reinterpret_cast<const rend::Vector4*>(block),
                                                 n * kTrailConstants);
        if (rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_LightsColors, instance))
            rend::MaterialParam::SetExternalRows(slot, lights, 1 + 2 * lightCount);
        SetInstanceLightCount(instance, lightCount);
        // Each mask bit is one wrap copy of one view set: with 4 copies, set 1 and copy 2 would be
        // bit 6. The index count follows n, so a short last batch draws only the trails it filled.
        for (uint32_t t = 0; t < viewSets; ++t)
            for (uint32_t i = 0; i < kSceneWrapCopies; ++i)
                if (viewMask & (1u << (t * kSceneWrapCopies + i)))
                    rend::SubmitObject(0, shared.segmentGeometry, instance, 0, n * kTrailIndices,
                                       distances[t][i], 0, 0, t, i);
        ++used;
    }
    // Adds the batches really filled, so the next list drawn continues with the first unused
    // instance.
    m_batchesThisFrame += used;
}

// ---------------------------------------------------------------------------
// Saving

void ParticleTrails::SaveRecord(BinaryBuffer& buffer, const ParticleBlockList& particles) const {
    // A list without a record still writes a count of 0, so LoadRecord finds the same layout. Two
    // trails take 4 + 2 * 108 = 220 bytes.
    const TrailRecord* record = FindRecord(&particles);
    const uint32_t count = record ? std::min(record->count, kMaxTrailsPerRecord) : 0;
    buffer.WriteValue(count);
    for (uint32_t i = 0; i < count; ++i) WriteEntry(buffer, record->trails[i]);
}

// Keeps whatever is usable from a damaged record and reports the damage through the result. Saving
// more trails than there are particles counts as damage too.
bool ParticleTrails::LoadRecord(const ParticleBlockList& particles, BinaryBuffer& buffer) {
    uint32_t saved = 0;
    // A save without the record leaves the instance's trails as they are.
    if (!buffer.ReadValue(saved)) return true;
    TrailRecord* record = FindRecord(&particles);
    // Trail i follows particle i, and the particles were read before the
    // record: a trail past the live particles would never move again and
    // would keep new particles from getting trails (AddTrails starts none
    // while the record holds as many as there are particles). Such entries
    // are read past like those over 300.
    const uint32_t particleCount = particles.GetParticleCount();
    const uint32_t keep = std::min({saved, kMaxTrailsPerRecord, particleCount});
    uint32_t read = 0, restarted = 0;
    TrailEntry entry;
    // Entries that are not kept are still read, which leaves the buffer just behind the record. A
    // count far too large ends at the first entry that is not all there.
    for (uint32_t i = 0; i < saved; ++i) {
        if (!ReadEntry(buffer, entry)) break;
        ++read;
        if (!record || i >= keep) continue;
        // A bad head or count restarts the trail at its particle. A fixedCount of 0 with a
        // fraction of 0 would make Draw divide by zero.
        if (entry.head >= kTrailPoints || entry.fixedCount < 1 || entry.fixedCount > kTrailPoints) {
            const Particle* p = TrailsParticleAt(particles, i);
            StartEntry(entry, p ? *p : Particle{});
            ++restarted;
        }
        record->trails[i] = entry;
    }
    // After a short read only the trails really read count; the particles past them can get theirs
    // from later AddTrails calls.
    if (record) record->count = std::min(read, keep);
    if (saved <= keep && read == saved && restarted == 0) return true;
    KYV_LOG_ERROR("Particles: saved trail record damaged (count %u for %u particles, %u entries there, %u "
                  "restarted)",
                  saved, particleCount, read, restarted);
    return false;
}

} // namespace kyv
