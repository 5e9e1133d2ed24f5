// The ramps: attractors that set one field of every particle from keyed
// curves over its age. They ignore the frame time, the effect time, the frame
// scale and the global flag.

#include "particles/RampTable.h"

#include "core/Lexan.h"
#include "core/Log.h"
#include "particles/AttractorKinds.h"
#include "particles/ParticlePool.h"
#include "particles/ReadValues.h"

#include <cassert>

namespace kyv {

namespace {

// The stored key of a point. The conversion to an unsigned key clamps: a key
// below 0 (whose truncated product would be negative) is stored as 0, so the
// point sits at the start of the life; NaN as well.
uint16_t RampKey(float k) {
    if (k >= 1.0f) return 65535;
    if (!(k > 0.0f)) return 0;
    return static_cast<uint16_t>(k * 65536.0f);
}

// Reads a number after a table key; logs and answers false without one.
bool ReadRampNumber(Lexan& lexan, const LexanToken& key, float& out) {
    if (lexan.ReadFloat(out)) return true;
    KYV_LOG_ERROR("Particles: ramp key '%.*s' in '%s' without its number", TokenLength(key), key.m_begin,
                  lexan.GetSourceName());
    return false;
}

} // namespace

bool RampTable::Read(Lexan& lexan, TableArena& tables) {
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    float minimum = 0.0f;
    float maximum = 1.0f;
    int32_t count = 0;
    bool havePoints = false;
    uint32_t pointCount = 0;
    uint16_t* keys = nullptr;
    float* values = nullptr;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) break;
        if (token.Equals("min_value")) {
            if (!ReadRampNumber(lexan, token, minimum)) return false;
        } else if (token.Equals("max_value")) {
            if (!ReadRampNumber(lexan, token, maximum)) return false;
        } else if (token.Equals("num_points")) {
            float number = 0.0f;
            if (!ReadRampNumber(lexan, token, number)) return false;
            // Counts are whole; the test below refuses what does not fit.
            count = number >= -2147483648.0f && number < 2147483648.0f ? static_cast<int32_t>(number) : -1;
        } else if (token.IsChar('{')) {
            if (count <= 0 || count > kMaxPoints) {
                KYV_LOG_ERROR("Particles: ramp of %d points in '%s' refused (1 to %d)", count, lexan.GetSourceName(),
                              kMaxPoints);
                return false;
            }
            keys = tables.AllocArray<uint16_t>(uint32_t(count));
            values = tables.AllocArray<float>(uint32_t(count));
            if (!keys || !values) return false; // the arena said why
            pointCount = 0;
            while (lexan.ReadToken(token) && !token.IsChar('}')) {
                if (pointCount == uint32_t(count)) {
                    // One token past the last point ends the points block; the
                    // table's own loop then meets it (a number there is refused).
                    lexan.UnreadToken(token);
                    break;
                }
                float key = 0.0f;
                float value = 0.0f;
                LexanToken valueToken = token;
                if (!TokenNumber(lexan, token, key) || !lexan.ReadToken(valueToken) ||
                    !TokenNumber(lexan, valueToken, value)) {
                    KYV_LOG_ERROR("Particles: ramp point %u in '%s' is not two numbers (at '%.*s')", pointCount + 1,
                                  lexan.GetSourceName(), TokenLength(valueToken), valueToken.m_begin);
                    return false;
                }
                keys[pointCount] = RampKey(key);
                values[pointCount] = minimum + (maximum - minimum) * value;
                ++pointCount;
            }
            havePoints = true;
        } else {
            KYV_LOG_ERROR("Unknown token '%.*s'", TokenLength(token), token.m_begin);
            return false;
        }
    }
    if (!havePoints) {
        KYV_LOG_ERROR("Particles: ramp table in '%s' without a points block", lexan.GetSourceName());
        return false;
    }
    // A points block that closed before its count holds only the points read.
    m_count = pointCount;
    m_keys = keys;
    m_values = values;
    return true;
}

float RampTable::Lookup(uint16_t u) const {
    if (m_count == 0) return 0.0f;
    if (u <= m_keys[0]) return m_values[0];
    for (uint32_t i = 1; i < m_count; ++i) {
        if (u < m_keys[i]) {
            // Keys K[i-1] <= u < K[i] here, so the span is never 0.
            const float span = float(m_keys[i] - m_keys[i - 1]);
            return m_values[i - 1] + (m_values[i] - m_values[i - 1]) * float(u - m_keys[i - 1]) / span;
        }
    }
    return m_values[m_count - 1];
}

// ---------------------------------------------------------------------------

namespace {

bool IsThreeTableRamp(RampTarget target) {
    return target == RampTarget::Color || target == RampTarget::Rotation || target == RampTarget::Position ||
           target == RampTarget::Velocity;
}

class RampAttractor final : public Attractor {
public:
    explicit RampAttractor(RampTarget target) : m_target(target) {}

    bool Read(EffectReader& reader) override {
        Lexan& lexan = *reader.lexan;
        if (!IsThreeTableRamp(m_target)) return m_tables[0].Read(lexan, *reader.tables);
        if (!ExpectOpeningBrace(lexan)) return false;
        LexanToken token;
        while (lexan.ReadToken(token)) {
            if (token.IsChar('}')) return true;
            int component = -1;
            if (token.Equals("x")) component = 0;
            else if (token.Equals("y")) component = 1;
            else if (token.Equals("z")) component = 2;
            if (component < 0) {
                KYV_LOG_ERROR("Unknown token '%.*s'", TokenLength(token), token.m_begin);
                return false;
            }
            if (!m_tables[component].Read(lexan, *reader.tables)) return false;
        }
        // A component never given keeps its empty table, which yields 0.
        return true;
    }

    void Apply(ParticleBlockEntry& entry, const Matrix4& transform, uint32_t first, uint32_t end, float, uint16_t,
               float) const override {
        if (first >= end) return;
        assert(end <= kParticlesPerBlock); // only a bug gets here
        Particle* p = entry.particles;
        const RampTable& a = m_tables[0];
        const RampTable& b = m_tables[1];
        const RampTable& c = m_tables[2];
        switch (m_target) {
        case RampTarget::Color:
            for (uint32_t i = first; i < end; ++i) {
                const uint16_t age = p[i].age;
                p[i].color = (p[i].color & 0xFF000000u) | uint32_t(ColorByte(a.Lookup(age))) << 16 |
                             uint32_t(ColorByte(b.Lookup(age))) << 8 | uint32_t(ColorByte(c.Lookup(age)));
            }
            break;
        case RampTarget::Opacity:
            for (uint32_t i = first; i < end; ++i)
                p[i].color = (p[i].color & 0x00FFFFFFu) | uint32_t(ColorByte(a.Lookup(p[i].age))) << 24;
            break;
        case RampTarget::ScaleX:
            for (uint32_t i = first; i < end; ++i) p[i].scaleX = ToFixed1024(a.Lookup(p[i].age));
            break;
        case RampTarget::ScaleY:
            for (uint32_t i = first; i < end; ++i) p[i].scaleY = ToFixed1024(a.Lookup(p[i].age));
            break;
        case RampTarget::Twist:
            for (uint32_t i = first; i < end; ++i) p[i].twist = int16_t(ToFixed1024(a.Lookup(p[i].age)));
            break;
        case RampTarget::Rotation:
            for (uint32_t i = first; i < end; ++i) {
                const uint16_t age = p[i].age;
                p[i].twist = int16_t(ToFixed1024(a.Lookup(age)));
                p[i].frame = int16_t(ToFixed1024(b.Lookup(age)));
                p[i].rotZ = int16_t(ToFixed1024(c.Lookup(age)));
            }
            break;
        case RampTarget::FrameIdx:
            for (uint32_t i = first; i < end; ++i) p[i].frame = int16_t(ToFixed65536(a.Lookup(p[i].age)));
            break;
        case RampTarget::Position:
            for (uint32_t i = first; i < end; ++i) {
                const uint16_t age = p[i].age;
                p[i].position = transform.TransformPoint(Vec3{a.Lookup(age), b.Lookup(age), c.Lookup(age)});
            }
            break;
        case RampTarget::Velocity:
            for (uint32_t i = first; i < end; ++i) {
                const uint16_t age = p[i].age;
                p[i].velocity = transform.TransformVector(Vec3{a.Lookup(age), b.Lookup(age), c.Lookup(age)});
            }
            break;
        }
    }

private:
    RampTarget m_target;
    RampTable m_tables[3]; // x, y, z; a single-table ramp uses the first
};

} // namespace

Attractor* NewRampAttractor(RampTarget target) { return new RampAttractor(target); }

} // namespace kyv
