// The wind simulation: the settings file, the springs, the oscillators, the
// gusts and the bend matrices.
#include "scene/WindSimulation.h"

#include <cmath>
#include <cstring>

#include "core/Lexan.h"
#include "core/Rand.h"

namespace kyv {

namespace {

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Reads up to count numbers (with an optional sign) into out[0..count). Stops
// at the first value that is not a finite number: that token is given back to
// the text, reported, and the values from there on keep what they held.
// Returns how many values were read.
int ReadValues(Lexan& lexan, const LexanToken& keyword, float* const* out, int count) {
    for (int i = 0; i < count; ++i) {
        LexanToken token;
        if (!lexan.ReadToken(token)) return i;
        bool negative = false;
        if (token.IsPunctuation() && (token.IsChar('-') || token.IsChar('+'))) {
            negative = token.IsChar('-');
            if (!lexan.ReadToken(token)) return i;
        }
        const float value = token.IsNumber() ? (negative ? -token.GetFloat() : token.GetFloat()) : NAN;
        if (!std::isfinite(value)) {
            if (!token.IsNumber()) lexan.UnreadToken(token);
            lexan.RecoverableError("WindSimulation::Parse: value %d of %.*s is not a finite number ('%.*s')",
                                   i + 1, int(keyword.Length()), keyword.m_begin, int(token.Length()),
                                   token.m_begin);
            return i;
        }
        *out[i] = value;
    }
    return count;
}

// A count read as a float, clamped to 1..limit before it becomes an integer
// (a float beyond the integer range must never reach the conversion).
uint32_t CountFromFloat(float v, uint32_t limit) {
    if (!(v >= 1.0f)) return 1;
    if (v >= float(limit)) return limit;
    return uint32_t(v);
}

// La Ls Ha Hs: calm amplitude (degrees), calm speed, strong amplitude
// (degrees), strong speed.
void ReadOscillator(Lexan& lexan, const LexanToken& keyword, WindOscillator& o) {
    float calmDegrees = o.m_calmAmplitude / kWindDegreesToRadians;
    float strongDegrees = o.m_strongAmplitude / kWindDegreesToRadians;
    float calmSpeed = o.m_calmSpeed, strongSpeed = o.m_strongSpeed;
    float* const out[] = {&calmDegrees, &calmSpeed, &strongDegrees, &strongSpeed};
    const int read = ReadValues(lexan, keyword, out, 4);
    // Only the values read change: a value left alone keeps its exact radians.
    if (read > 0) o.m_calmAmplitude = calmDegrees * kWindDegreesToRadians;
    if (read > 1) o.m_calmSpeed = calmSpeed;
    if (read > 2) o.m_strongAmplitude = strongDegrees * kWindDegreesToRadians;
    if (read > 3) o.m_strongSpeed = strongSpeed;
}

// The rotation by angle about a unit axis, for row vectors.
Matrix4 Rotation(const Vec3& axis, float angle) {
    return Quat::FromAxisAngle(axis, angle).ToMatrix();
}

} // namespace

WindSimulation::WindSimulation() {
    SetCounts(kWindMaxMatrices, kWindMaxLeaves);
}

bool WindSimulation::Load() {
    Lexan lexan;
    if (!lexan.LoadFile(kWindSettingsFile, 0)) return false;
    Parse(lexan);
    return true;
}

void WindSimulation::Parse(Lexan& lexan) {
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (token.Equals("NumWindMatricesAndLeafAngles")) {
            float m = float(m_matrixCount), l = float(m_leafCount);
            float* const out[] = {&m, &l};
            ReadValues(lexan, token, out, 2);
            SetCounts(CountFromFloat(m, kWindMaxMatrices), CountFromFloat(l, kWindMaxLeaves));
        } else if (token.Equals("WindResponseAndLimit")) {
            float* const out[] = {&m_response, &m_limit};
            ReadValues(lexan, token, out, 2);
        } else if (token.Equals("MaxBendAngle")) {
            float degrees = 0.0f;
            float* const out[] = {&degrees};
            if (ReadValues(lexan, token, out, 1) == 1) m_maxBendAngle = degrees * kWindDegreesToRadians;
        } else if (token.Equals("BranchExponent")) {
            float* const out[] = {&m_branchExponent};
            ReadValues(lexan, token, out, 1);
        } else if (token.Equals("LeafExponent")) {
            float* const out[] = {&m_leafExponent};
            ReadValues(lexan, token, out, 1);
        } else if (token.Equals("GustStrengthFreqDuration")) {
            float* const out[] = {&m_gustStrength, &m_gustFrequency, &m_gustDuration};
            ReadValues(lexan, token, out, 3);
        } else if (token.Equals("BranchOscillationX_LaLsHaHs")) {
            ReadOscillator(lexan, token, m_branchX);
        } else if (token.Equals("BranchOscillationY_LaLsHaHs")) {
            ReadOscillator(lexan, token, m_branchY);
        } else if (token.Equals("LeafRocking_LaLsHaHs")) {
            ReadOscillator(lexan, token, m_leafRocking);
        } else if (token.Equals("LeafRustling_LaLsHaHs")) {
            ReadOscillator(lexan, token, m_leafRustling);
        }
    }
}

void WindSimulation::SetCounts(uint32_t m, uint32_t l) {
    m = m < 1 ? 1 : (m > kWindMaxMatrices ? kWindMaxMatrices : m);
    l = l < 1 ? 1 : (l > kWindMaxLeaves ? kWindMaxLeaves : l);
    m_matrixCount = m;
    m_leafCount = l;
    for (uint32_t j = m; j < kWindMaxMatrices; ++j) m_matrices[j] = Matrix4::Identity();
    WindOscillator* const branches[] = {&m_branchX, &m_branchY};
    for (WindOscillator* o : branches) {
        std::memset(o->m_values, 0, sizeof(o->m_values));
        o->m_valueCount = m;
    }
    WindOscillator* const leaves[] = {&m_leafRocking, &m_leafRustling};
    for (WindOscillator* o : leaves) {
        std::memset(o->m_values, 0, sizeof(o->m_values));
        o->m_valueCount = l;
    }
}

void WindSimulation::Destroy() {
    m_matrixCount = 0;
    m_leafCount = 0;
    WindOscillator* const all[] = {&m_branchX, &m_branchY, &m_leafRocking, &m_leafRustling};
    for (WindOscillator* o : all) {
        std::memset(o->m_values, 0, sizeof(o->m_values));
        o->m_valueCount = 0;
    }
    for (Matrix4& matrix : m_matrices) matrix = Matrix4::Identity();
}

void WindSimulation::SpringStep(WindSpring& spring, float dt, float response, float limit) {
    dt = dt < kWindMaxSpringStep ? dt : kWindMaxSpringStep;
    if (dt < 0.0f) dt = 0.0f; // a step back in time moves nothing
    // A fraction above 1 overshoots and still settles; above 2 the spring
    // would swing ever wider and run off to infinity, and below 0 it would
    // run away from its target.
    float fraction = dt * response;
    fraction = fraction > 0.0f ? (fraction < kWindMaxSpringFraction ? fraction : kWindMaxSpringFraction) : 0.0f;
    float step = (spring.m_target - spring.m_value) * fraction;
    if (limit != 0.0f) {
        const float bound = std::fabs(limit); // a negative limit bounds as its size
        if (std::fabs(step) > std::fabs(spring.m_step) && dt > 0.0f && spring.m_stepTime > 0.0f) {
            float change = step / dt - spring.m_step / spring.m_stepTime;
            change = change < -bound ? -bound : (change > bound ? bound : change);
            step = change * dt + spring.m_step;
        }
        spring.m_step = step;
        spring.m_stepTime = dt;
    }
    spring.m_value += step;
}

void WindSimulation::StepOscillator(WindOscillator& o, float factor, float dt) {
    const float amplitude = o.m_calmAmplitude + (o.m_strongAmplitude - o.m_calmAmplitude) * factor;
    const float speed = o.m_calmSpeed + (o.m_strongSpeed - o.m_calmSpeed) * factor;
    o.m_phase += speed * dt;
    const uint32_t count = o.m_valueCount < kWindMaxMatrices ? o.m_valueCount : kWindMaxMatrices;
    for (uint32_t i = 0; i < count; ++i) o.m_values[i] = amplitude * std::sin(float(i) + o.m_phase);
}

void WindSimulation::Update(float t) {
    if (!std::isfinite(t)) return;
    float dt = t - m_lastTime;
    m_lastTime = t;
    if (dt < 0.0f) {
        // The game time went back (a restarted timer): nothing advances, and
        // a gust timed by the old clock must not outlast its duration.
        dt = 0.0f;
        m_gust = 0.0f;
        m_gustEnd = t;
    }

    if (t > m_gustEnd) {
        m_gust = 0.0f;
        if (m_gustFrequency * dt > float(Rand()) / float(kRandMax)) {
            const float r2 = float(Rand()) / float(kRandMax);
            const float r3 = float(Rand()) / float(kRandMax);
            m_gust = (r2 + 0.25f) * m_gustStrength;
            m_gustEnd = (r3 + 1.0f) * m_gustDuration * 0.5f + t;
        }
    }

    m_strength.m_target = Clamp01(m_gust + m_baseStrength);
    SpringStep(m_strength, dt, m_response, m_limit);
    m_strength.m_value = Clamp01(m_strength.m_value);
    SpringStep(m_dirX, dt, m_response, m_limit);
    SpringStep(m_dirY, dt, m_response, m_limit);
    SpringStep(m_dirZ, dt, m_response, m_limit);

    // The blend factors stay in 0..1: a negative exponent would otherwise
    // give an infinite bend at a calm.
    const float s = m_strength.m_value;
    const float b = Clamp01(std::pow(s, m_branchExponent));
    const float f = Clamp01(std::pow(s, m_leafExponent));

    const float dx = m_dirX.m_value, dy = m_dirY.m_value, dz = m_dirZ.m_value;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    m_bend = m_maxBendAngle * length * b;

    StepOscillator(m_branchX, b, dt);
    StepOscillator(m_branchY, b, dt);
    StepOscillator(m_leafRocking, f, dt);
    StepOscillator(m_leafRustling, f, dt);

    const uint32_t leaves = m_leafCount < kWindMaxLeaves ? m_leafCount : kWindMaxLeaves;
    for (uint32_t i = 0; i < leaves; ++i) {
        m_leafValues[i][0] = i < m_leafRocking.m_valueCount ? m_leafRocking.m_values[i] : 0.0f;
        m_leafValues[i][1] = i < m_leafRustling.m_valueCount ? m_leafRustling.m_values[i] : 0.0f;
    }

    // The bend axis lies across the wind in the X/Y plane, the sway axis
    // against it; the matrices bend first, then sway.
    const float theta = (dx == 0.0f && dy == 0.0f) ? 0.0f : -std::atan2(dx, dy);
    const float c = std::cos(theta), sn = std::sin(theta);
    const Vec3 bendAxis(-c, -sn, 0.0f);
    const Vec3 swayAxis(sn, -c, 0.0f);
    const uint32_t matrices = m_matrixCount < kWindMaxMatrices ? m_matrixCount : kWindMaxMatrices;
    for (uint32_t j = 0; j < matrices; ++j) {
        const float swayAngle = j < m_branchX.m_valueCount ? m_branchX.m_values[j] : 0.0f;
        const float bendAngle = (j < m_branchY.m_valueCount ? m_branchY.m_values[j] : 0.0f) + m_bend;
        m_matrices[j] = Matrix4::Multiply(Rotation(bendAxis, bendAngle), Rotation(swayAxis, swayAngle));
    }
}

} // namespace kyv
