/*
 * Reads the blocks of five attractors and applies them to ranges of particles inside one block.
 * PhysicalAttractor::Read walks the keys and passes each one it does not know to the kind's
 * ReadKey; Apply then changes the particles from first to end - 1. Gravity, radial and vortex add
 * to the velocity, the plane mirrors it, and the cube wraps the position. Except for the cube, the
 * global flag decides whether the values are used as world values or go through the owner's
 * transform first. Plane blocks also share their point and normal through the EffectReader.
 */
#include "particles/PhysicalAttractors.h"

#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/AttractorKinds.h"
#include "particles/ReadValues.h"

#include <cassert>
#include <cmath>

namespace kyv {

namespace {

// v limited to 0 to 1; NaN gives 0.
float LimitToUnit(float v) {
    // Written as a negated test because every comparison with NaN is false; v <= 0.0f would let
    // NaN through.
    if (!(v > 0.0f)) return 0.0f;
    return v > 1.0f ? 1.0f : v;
}

// The particles first to end - 1 of a block; null when the range is empty.
Particle* PhysicalRange(ParticleBlockEntry& entry, uint32_t first, uint32_t end) {
    if (first >= end) return nullptr;
    assert(end <= kParticlesPerBlock); // only a bug gets here
    // This is the start of the block, not of the range, so callers index it from first.
    return entry.particles;
}

// x wrapped into [low, low + size) for particles less than one size below the
// box; an axis of no positive finite size keeps its value (no remainder by 0).
float WrapCubeAxis(float x, float low, float size) {
    if (!(size > 0.0f) || !IsFiniteFloat(size)) return x;
    // fmod keeps the sign of its first argument, hence the extra size. With low -5 and size 10, x
    // = 6 gives fmod(21, 10) = 1 and lands at -4, while x = -6 gives 9 and lands at 4.
    return low + std::fmod(x - low + size, size);
}

} // namespace

bool PhysicalAttractor::Read(EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    // The only failure of a block; whatever goes wrong after the brace is logged or ends the
    // block, and the attractor is kept.
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) return true;
        if (token.Equals("spatial_type")) {
            LexanToken word;
            if (!lexan.ReadToken(word)) break;
            // Any word other than "global" selects the owner's space.
            m_global = word.Equals("global") ? 1u : 0u;
            continue;
        }
        // False covers both an unknown key and a known key with an unreadable value, so both give
        // this message. Only the key itself has been consumed: the value after an unknown key is
        // tried as a key next and reported too.
        if (!ReadKey(token, reader)) {
            KYV_LOG_ERROR("Unknown token '%.*s' in particle system attractor '%s'", TokenLength(token), token.m_begin,
                          lexan.GetSourceName());
        }
    }
    // The end of the text (or a tokenizer error, which ends it) closes the block.
    return true;
}

// ---------------------------------------------------------------------------

bool GravityAttractor::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (token.Equals("direction")) return ReadVec3(lexan, m_direction);
    if (token.Equals("position")) return ReadVec3(lexan, m_position);
    if (token.Equals("force")) return lexan.ReadFloat(m_force);
    return false;
}

void GravityAttractor::Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end,
                             float frameTime, uint16_t, float) const {
    Particle* p = PhysicalRange(entry, first, end);
    if (!p) return;
    const Vec3 direction = m_global ? m_direction : transform.TransformVector(m_direction);
    // The same step serves the whole range. The direction is not normalised here, so its length
    // scales the pull: (0, -1, 0) with force 10 over 0.1 s takes 1 off the y velocity.
    const Vec3 step = direction * m_force * frameTime;
    for (uint32_t i = first; i < end; ++i) p[i].velocity += step;
}

// ---------------------------------------------------------------------------

bool RadialAttractor::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (token.Equals("position")) return ReadVec3(lexan, m_position);
    if (token.Equals("force")) return lexan.ReadFloat(m_force);
    if (token.Equals("max_distance")) {
        float distance = 0.0f;
        if (!lexan.ReadFloat(distance)) return false;
        // Kept squared so that Apply can compare without a square root; a distance of 5 is stored
        // as 25, and the sign is lost.
        m_maxDistanceSq = distance * distance;
        return true;
    }
    return false;
}

void RadialAttractor::Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end,
                            float frameTime, uint16_t, float) const {
    Particle* p = PhysicalRange(entry, first, end);
    if (!p) return;
    const Vec3 centre = m_global ? m_position : transform.TransformPoint(m_position);
    const float scale = m_force * frameTime;
    for (uint32_t i = first; i < end; ++i) {
        const Vec3 d = p[i].position - centre;
        // The offset points away from the centre, so a positive force pushes outwards and a
        // negative one pulls in. The push grows with distance: force 2 over 0.5 s adds 3 at a
        // distance of 3. A particle exactly at the maximum distance is left alone.
        if (d.LengthSquared() < m_maxDistanceSq) p[i].velocity += d * scale;
    }
}

// ---------------------------------------------------------------------------

void PlaneAttractor::TakeSharedPlane(const EffectReader& reader) {
    m_normal = reader.planeNormal;
    // The plane is kept as Dot(x, normal) = distance: point (0, 2, 0) with normal (0, 1, 0) gives
    // 2.
    m_distance = Dot(reader.planePoint, reader.planeNormal);
}

bool PlaneAttractor::Read(EffectReader& reader) {
    // Taken before any key is read, so a block that names neither point nor normal still has a
    // plane.
    TakeSharedPlane(reader);
    return PhysicalAttractor::Read(reader);
}

bool PlaneAttractor::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    bool read = false;
    float value = 0.0f;
    if (token.Equals("point")) {
        // The value goes into the reader, not into this attractor, so later plane blocks start
        // from it.
        read = ReadVec3(lexan, reader.planePoint);
    } else if (token.Equals("normal")) {
        read = ReadVec3(lexan, reader.planeNormal);
    } else if (token.Equals("resilience")) {
        read = lexan.ReadFloat(value);
        if (read) m_resilience = LimitToUnit(value);
    } else if (token.Equals("friction")) {
        read = lexan.ReadFloat(value);
        // Stored as the share of sliding speed that survives a bounce: friction 0.25 keeps 0.75,
        // and friction of 1 or more keeps nothing.
        if (read) m_keep = LimitToUnit(1.0f - value);
    }
    // Every accepted key takes the shared plane again: a block that names only
    // a normal uses the point some earlier plane block gave.
    if (read) TakeSharedPlane(reader);
    return read;
}

void PlaneAttractor::Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float,
                           uint16_t, float) const {
    Particle* p = PhysicalRange(entry, first, end);
    if (!p) return;
    Vec3 n = m_normal;
    float k = m_distance;
    if (!m_global) {
        n = transform.TransformVector(m_normal);
        // A point on the local plane is carried into the world and measured along the turned
        // normal. With normal (0, 1, 0), distance 2 and an owner 5 higher, the point is at y = 7
        // and k is 7.
        k = Dot(transform.TransformPoint(m_normal * m_distance), n);
    }
    for (uint32_t i = first; i < end; ++i) {
        Particle& particle = p[i];
        // Skips particles in front of the plane and those already moving away from it. The second
        // test keeps a bounced particle that is still behind the plane from being mirrored back
        // into it, since only the velocity is changed here.
        if (Dot(particle.position, n) - k > 0.0f || Dot(particle.velocity, n) > 0.0f) continue;
        const float speed = particle.velocity.Length();
        // A particle at rest on the plane has no direction to mirror.
        if (speed < 1e-6f) continue;
        const Vec3 u = particle.velocity * (1.0f / speed);
        const Vec3 r = u - n * (2.0f * Dot(u, n));
        const float c = Dot(r, n);
        // The mirrored direction is split along the normal and along the plane, and each part is
        // scaled by itself. Velocity (3, -4, 0) on normal (0, 1, 0) has speed 5 and mirrors to
        // (0.6, 0.8, 0); with resilience 0.5 and 0.75 kept it leaves as (2.25, 2, 0).
        particle.velocity = (n * (m_resilience * c) + (r - n * c) * m_keep) * speed;
    }
}

// ---------------------------------------------------------------------------

bool VortexAttractor::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (token.Equals("axis")) return ReadVec3(lexan, m_axis);
    if (token.Equals("position")) return ReadVec3(lexan, m_position);
    if (token.Equals("force")) {
        float force = 0.0f;
        if (!lexan.ReadFloat(force)) return false;
        // Scaled once on reading, so Apply uses the stored value directly: a force of 9 in the
        // text is kept as about 2.
        m_force = force * 0.22222222f;
        return true;
    }
    // The vortex words its own message and takes the token as read, so the
    // block reader's longer message does not follow.
    KYV_LOG_ERROR("Unknown token '%.*s'", TokenLength(token), token.m_begin);
    return true;
}

void VortexAttractor::Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end,
                            float frameTime, uint16_t, float) const {
    Particle* p = PhysicalRange(entry, first, end);
    if (!p) return;
    const Vec3 axis = m_global ? m_axis : transform.TransformVector(m_axis);
    const Vec3 centre = m_global ? m_position : transform.TransformPoint(m_position);
    const float scale = m_force * frameTime;
    // The cross product is at right angles to both the axis and the offset, so particles are
    // driven around the axis, harder the farther out they are. An offset of (1, 0, 0) with axis
    // (0, 1, 0) pushes towards +z.
    for (uint32_t i = first; i < end; ++i) p[i].velocity += Cross(p[i].position - centre, axis) * scale;
}

// ---------------------------------------------------------------------------

bool UnitCubeAttractor::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (token.Equals("size_xz")) return lexan.ReadFloat(m_sizeXZ);
    if (token.Equals("size_y")) return lexan.ReadFloat(m_sizeY);
    return false;
}

void UnitCubeAttractor::Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end,
                              float, uint16_t, float) const {
    Particle* p = PhysicalRange(entry, first, end);
    if (!p) return;
    // The box travels with the owner but stays aligned to the world axes, so
    // the global flag plays no part.
    const float halfXZ = m_sizeXZ * 0.5f;
    // The centre lies half a box along the owner's z axis, so the box starts at the owner. With an
    // owner at the origin, unturned, and sizes 10 and 4, the centre is (0, 0, 5) and the low
    // corner (-5, -2, 0).
    const Vec3 centre = transform.TransformPoint(Vec3{0.0f, 0.0f, halfXZ});
    const Vec3 low = centre - Vec3{halfXZ, m_sizeY * 0.5f, halfXZ};
    for (uint32_t i = first; i < end; ++i) {
        Vec3& position = p[i].position;
        // A particle leaving through one face comes back in through the opposite one with its
        // velocity unchanged.
        position.x = WrapCubeAxis(position.x, low.x, m_sizeXZ);
        position.y = WrapCubeAxis(position.y, low.y, m_sizeY);
        position.z = WrapCubeAxis(position.z, low.z, m_sizeXZ);
    }
}

// ---------------------------------------------------------------------------

Attractor* NewGravityAttractor() { return new GravityAttractor; }
Attractor* NewRadialAttractor() { return new RadialAttractor; }
Attractor* NewPlaneAttractor() { return new PlaneAttractor; }
Attractor* NewVortexAttractor() { return new VortexAttractor; }
Attractor* NewUnitCubeAttractor() { return new UnitCubeAttractor; }

} // namespace kyv
