#pragma once
// The attribute attractors: one class template whose arguments fix a kind's
// target, mode, frame and the kind and inputs of each source. Internal to the
// particles library; include it only where kinds are instantiated (the
// Attribute*Kinds.cpp files). Main thread only.
//
// A kind with one source writes a scalar target (opacity, scaleX, scaleY,
// twist, frameIdx, propPP) or multiplies a position or velocity; a kind with
// three sources (x, y, z) writes colour, rotation, position or velocity. The
// kind reads its block once with its effect and is then shared read-only by
// every running instance: Apply changes particles, never the attractor.
//
// Apply is one loop over the block's range in index order. Everything about
// sources, inputs and modes is decided by the template arguments, so the loop
// holds no such decision; per particle it calls only the random generator
// (for "rand" inputs, once per lookup, x before y before z) and, for the
// multipliers, pow.

#include "particles/AttributeMakers.h"
#include "particles/AttributeSources.h"
#include "particles/Particle.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <new>
#include <tuple>

namespace kyv {

// The 16-bit input of a lookup for one particle.
template <AttributeInput Input>
inline uint16_t AttributeInputOf(const Particle& particle, uint16_t effectTime) {
    if constexpr (Input == AttributeInput::Rand)
        return RandInput();
    else if constexpr (Input == AttributeInput::Time)
        return effectTime;
    else if constexpr (Input == AttributeInput::Lifetime)
        return particle.age;
    else
        return particle.propPP;
}

// A constant; 0 until its block gives "value".
struct ValueSource {
    float value = 0.0f;

    bool Read(EffectReader& reader) { return ReadValueBlock(*reader.lexan, value); }
    float Evaluate(const Particle&, uint16_t) const { return value; }
};

template <AttributeInput Input> struct Table1dSource {
    Table1d table;

    bool Read(EffectReader& reader) { return table.Read(reader); }
    float Evaluate(const Particle& particle, uint16_t effectTime) const {
        return table.Lookup(AttributeInputOf<Input>(particle, effectTime));
    }
};

template <AttributeInput RowInput, AttributeInput ColumnInput> struct Table2dSource {
    Table2d table;

    bool Read(EffectReader& reader) { return table.Read(reader); }
    float Evaluate(const Particle& particle, uint16_t effectTime) const {
        // Named inputs are distinct, so at most one of them draws.
        const uint16_t row = AttributeInputOf<RowInput>(particle, effectTime);
        const uint16_t column = AttributeInputOf<ColumnInput>(particle, effectTime);
        return table.Lookup(row, column);
    }
};

// field + trunc(frameScale * v * unit), wrapping in 16 bits.
template <class Field> inline Field AttributeAddFixed(Field field, float frameScale, float v, float unit) {
    return Field(uint16_t(uint16_t(field) + TruncLow16(frameScale * v * unit)));
}

template <AttributeTarget Target, AttributeMode Mode, AttributeFrame Frame, class... Sources>
class AttributeAttractor final : public Attractor {
    static constexpr bool kOneSource = sizeof...(Sources) == 1;
    static constexpr bool kVectorTarget =
        Target == AttributeTarget::Color || Target == AttributeTarget::Rotation ||
        Target == AttributeTarget::Position || Target == AttributeTarget::Velocity;

    static_assert(sizeof...(Sources) == 1 || sizeof...(Sources) == 3);
    static_assert(kOneSource ? !kVectorTarget || Mode == AttributeMode::Mult
                             : kVectorTarget && Mode != AttributeMode::Mult,
                  "scalar targets take one source; vector targets three, or one to multiply by");
    static_assert(Mode != AttributeMode::Mult || Target == AttributeTarget::ScaleX ||
                  Target == AttributeTarget::ScaleY || Target == AttributeTarget::Position ||
                  Target == AttributeTarget::Velocity);
    static_assert(Mode != AttributeMode::Add ||
                  (Target != AttributeTarget::Opacity && Target != AttributeTarget::PropPP &&
                   Target != AttributeTarget::Color));
    static_assert(Frame == AttributeFrame::Effect || Target == AttributeTarget::Position ||
                  Target == AttributeTarget::Velocity);

public:
    bool Read(EffectReader& reader) override {
        if constexpr (kOneSource) {
            return std::get<0>(m_sources).Read(reader);
        } else {
            return ReadComponents(reader, &ReadComponent, this);
        }
    }

    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float,
               uint16_t effectTime, float frameScale) const override {
        if (first >= end) return;
        assert(end <= kParticlesPerBlock && entry.particles != nullptr);
        Particle* const particles = entry.particles;
        if constexpr (kOneSource && !kVectorTarget) {
            ApplyScalar(particles, first, end, effectTime, frameScale);
        } else if constexpr (kOneSource) {
            ApplyMultiplier(particles, transform, first, end, effectTime, frameScale);
        } else if constexpr (Target == AttributeTarget::Color || Target == AttributeTarget::Rotation) {
            ApplyColorOrRotation(particles, first, end, effectTime, frameScale);
        } else {
            ApplyVector(particles, transform, first, end, effectTime, frameScale);
        }
    }

private:
    static bool ReadComponent(void* member, uint32_t component, EffectReader& reader) {
        if constexpr (!kOneSource) {
            auto& sources = static_cast<AttributeAttractor*>(member)->m_sources;
            switch (component) {
            case 0:
                return std::get<0>(sources).Read(reader);
            case 1:
                return std::get<1>(sources).Read(reader);
            default:
                return std::get<2>(sources).Read(reader);
            }
        } else {
            (void)member, (void)component, (void)reader;
            return false;
        }
    }

    void ApplyScalar(Particle* particles, uint32_t first, uint32_t end, uint16_t effectTime,
                     float frameScale) const {
        const auto& source = std::get<0>(m_sources);
        for (uint32_t i = first; i < end; ++i) {
            Particle& p = particles[i];
            const float v = source.Evaluate(p, effectTime);
            if constexpr (Target == AttributeTarget::Opacity) {
                p.color = (p.color & 0x00FFFFFFu) | (uint32_t(ColorByte(v)) << 24);
            } else if constexpr (Target == AttributeTarget::PropPP) {
                p.propPP = ToFixed65536(v);
            } else if constexpr (Target == AttributeTarget::FrameIdx) {
                if constexpr (Mode == AttributeMode::Set)
                    p.frame = int16_t(ToFixed65536(v));
                else
                    p.frame = AttributeAddFixed(p.frame, frameScale, v, 65536.0f);
            } else if constexpr (Target == AttributeTarget::Twist) {
                if constexpr (Mode == AttributeMode::Set)
                    p.twist = int16_t(ToFixed1024(v));
                else
                    p.twist = AttributeAddFixed(p.twist, frameScale, v, 1024.0f);
            } else {
                uint16_t& field = Target == AttributeTarget::ScaleX ? p.scaleX : p.scaleY;
                if constexpr (Mode == AttributeMode::Set) {
                    field = ToFixed1024(v);
                } else if constexpr (Mode == AttributeMode::Add) {
                    field = AttributeAddFixed(field, frameScale, v, 1024.0f);
                } else {
                    // The field read as unsigned, the product in double.
                    field = TruncLow16(std::pow(double(v), double(frameScale)) * double(field));
                }
            }
        }
    }

    void ApplyColorOrRotation(Particle* particles, uint32_t first, uint32_t end, uint16_t effectTime,
                              float frameScale) const {
        const auto& sx = std::get<0>(m_sources);
        const auto& sy = std::get<1>(m_sources);
        const auto& sz = std::get<2>(m_sources);
        for (uint32_t i = first; i < end; ++i) {
            Particle& p = particles[i];
            const float x = sx.Evaluate(p, effectTime);
            const float y = sy.Evaluate(p, effectTime);
            const float z = sz.Evaluate(p, effectTime);
            if constexpr (Target == AttributeTarget::Color) {
                p.color = (p.color & 0xFF000000u) | (uint32_t(ColorByte(x)) << 16) |
                          (uint32_t(ColorByte(y)) << 8) | uint32_t(ColorByte(z));
            } else if constexpr (Mode == AttributeMode::Set) {
                p.twist = int16_t(ToFixed1024(x));
                p.frame = int16_t(ToFixed1024(y));
                p.rotZ = int16_t(ToFixed1024(z));
            } else {
                p.twist = AttributeAddFixed(p.twist, frameScale, x, 1024.0f);
                p.frame = AttributeAddFixed(p.frame, frameScale, y, 1024.0f);
                p.rotZ = AttributeAddFixed(p.rotZ, frameScale, z, 1024.0f);
            }
        }
    }

    // Position and velocity from three components: v x R (+ T) in the effect's
    // frame, v (+ T) along the world axes.
    void ApplyVector(Particle* particles, const Matrix4& transform, uint32_t first, uint32_t end,
                     uint16_t effectTime, float frameScale) const {
        const auto& sx = std::get<0>(m_sources);
        const auto& sy = std::get<1>(m_sources);
        const auto& sz = std::get<2>(m_sources);
        [[maybe_unused]] const float(&m)[4][4] = transform.m;
        [[maybe_unused]] const Vec3 t = transform.GetTranslation();
        for (uint32_t i = first; i < end; ++i) {
            Particle& p = particles[i];
            const float x = sx.Evaluate(p, effectTime);
            const float y = sy.Evaluate(p, effectTime);
            const float z = sz.Evaluate(p, effectTime);
            Vec3 v{x, y, z};
            if constexpr (Frame == AttributeFrame::Effect) {
                v = Vec3{x * m[0][0] + y * m[1][0] + z * m[2][0], x * m[0][1] + y * m[1][1] + z * m[2][1],
                         x * m[0][2] + y * m[1][2] + z * m[2][2]};
            }
            Vec3& field = Target == AttributeTarget::Position ? p.position : p.velocity;
            if constexpr (Mode == AttributeMode::Add) {
                field += v * frameScale;
            } else if constexpr (Target == AttributeTarget::Position) {
                field = v + t;
            } else {
                field = v;
            }
        }
    }

    // k = s ^ frameScale per particle. Velocity: every component times k.
    // Position: the offset from the effect's origin, taken into the effect's
    // frame, times k, carried back out.
    void ApplyMultiplier(Particle* particles, const Matrix4& transform, uint32_t first, uint32_t end,
                         uint16_t effectTime, float frameScale) const {
        const auto& source = std::get<0>(m_sources);
        [[maybe_unused]] const float(&m)[4][4] = transform.m;
        [[maybe_unused]] const Vec3 t = transform.GetTranslation();
        [[maybe_unused]] const Vec3 r0 = transform.GetRow(0);
        [[maybe_unused]] const Vec3 r1 = transform.GetRow(1);
        [[maybe_unused]] const Vec3 r2 = transform.GetRow(2);
        for (uint32_t i = first; i < end; ++i) {
            Particle& p = particles[i];
            const double k = std::pow(double(source.Evaluate(p, effectTime)), double(frameScale));
            if constexpr (Target == AttributeTarget::Velocity) {
                p.velocity = Vec3{float(double(p.velocity.x) * k), float(double(p.velocity.y) * k),
                                  float(double(p.velocity.z) * k)};
            } else {
                const Vec3 d = p.position - t;
                const float lx = float(double(Dot(d, r0)) * k);
                const float ly = float(double(Dot(d, r1)) * k);
                const float lz = float(double(Dot(d, r2)) * k);
                p.position = Vec3{lx * m[0][0] + ly * m[1][0] + lz * m[2][0] + t.x,
                                  lx * m[0][1] + ly * m[1][1] + lz * m[2][1] + t.y,
                                  lx * m[0][2] + ly * m[1][2] + lz * m[2][2] + t.z};
            }
        }
    }

    std::tuple<Sources...> m_sources;
};

template <AttributeTarget Target, AttributeMode Mode, AttributeFrame Frame, class... Sources>
Attractor* NewAttributeAttractor() {
    return new (std::nothrow) AttributeAttractor<Target, Mode, Frame, Sources...>();
}

} // namespace kyv
