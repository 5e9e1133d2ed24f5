/*
 * Turns the text of a system block into the settings, visualizer, trails and initial particles of
 * one ParticleSystem. Read loops over the keys and stores each value as it comes, handing nested
 * blocks to the visualizer, the trails or ReadParticles. Key order matters, because the initial
 * particles and the visualizer are made from the values read up to that point. Attractors don't
 * come from this text; they are added through AddAttractor.
 */
#include "particles/ParticleSystem.h"

#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "particles/ParticleTrails.h"
#include "particles/ParticleVisualizer.h"

#include <cstdlib>
#include <string>

namespace kyv {

namespace {

// Copies the token's characters into a string of their own, which gives the log calls the
// terminated text that %s needs.
std::string SystemTokenText(const LexanToken& token) {
    return std::string(token.m_begin, token.Length());
}

// "(" x y z ")" of an initial particle. The token that closes the vector is
// taken without looking at it, as the files have always been read.
bool ReadParticleVector(Lexan& lexan, Vec3& out) {
    LexanToken token;
    float v[3];
    if (!lexan.ReadToken(token)) return false;
    for (float& f : v)
        if (!lexan.ReadFloat(f)) return false;
    if (!lexan.ReadToken(token)) return false;
    // Written only after the whole vector was read, so a failure leaves the caller's value as it
    // was.
    out = Vec3{v[0], v[1], v[2]};
    return true;
}

} // namespace

ParticleSystem::~ParticleSystem() {
    delete m_visualizer;
    delete m_trails;
    // The array comes from calloc, hence free and not delete. The emitter and attractors are only
    // pointed at and stay alive.
    std::free(m_initialParticles);
}

Particle ParticleSystem::MakeDefaultParticle() const {
    Particle p;
    // Holds the lifetime in seconds here, not a rate; ReadParticles overwrites it with a real rate
    // for the hand-placed particles.
    p.ageRate = m_lifetime;
    p.color = m_color;
    p.scaleX = m_scaleX;
    p.scaleY = m_scaleY;
    p.twist = m_twist;
    return p;
}

bool ParticleSystem::AddAttractor(const Attractor* attractor, bool onCreation) {
    // A reference to the chosen list's own counter, so the increment below updates the right one.
    // With 20 entries present, the refused binding is reported as number 21.
    uint32_t& count = onCreation ? m_onCreationCount : m_attractorCount;
    if (count >= kMaxAttractors) {
        KYV_LOG_ERROR("Particles: a system takes at most %u %sattractors; binding %u refused", kMaxAttractors,
                      onCreation ? "on-creation " : "", count + 1);
        return false;
    }
    (onCreation ? m_onCreationAttractors : m_attractors)[count++] = attractor;
    return true;
}

bool ParticleSystem::ReadParticles(Lexan& lexan) {
    LexanToken token;
    int32_t count = 0;
    if (!lexan.ReadInt(count)) {
        KYV_LOG_ERROR("Particles: initial particle count expected in '%s'", lexan.GetSourceName());
        return false;
    }
    if (count < 0 || count > kMaxInitialParticles) {
        KYV_LOG_ERROR("Particles: initial particle count %d outside 0 to %d in '%s'", count,
                      kMaxInitialParticles, lexan.GetSourceName());
        return false;
    }
    // A second "particles" key replaces the first. Pointer and count are cleared together, so a
    // failure further down never leaves a count without its array.
    std::free(m_initialParticles);
    m_initialParticles = nullptr;
    m_initialCount = 0;
    if (count > 0) {
        m_initialParticles = static_cast<Particle*>(std::calloc(size_t(count), sizeof(Particle)));
        if (m_initialParticles == nullptr) {
            KYV_LOG_ERROR("Particles: no memory for %d initial particles", count);
            return false;
        }
    }
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{'");
        return false;
    }
    // Lifetime, colour, scales and twist are copied now; keys that follow "particles" in the file
    // don't reach these particles.
    const Particle start = MakeDefaultParticle();
    for (int32_t i = 0; i < count; ++i) {
        Particle& p = m_initialParticles[i];
        p = start;
        // Counted before its values are read: a failure in the third particle leaves
        // m_initialCount at 3, the last one only partly filled.
        ++m_initialCount;
        float age = 0.0f;
        if (!lexan.ReadFloat(age) || !ReadParticleVector(lexan, p.position) ||
            !ReadParticleVector(lexan, p.velocity)) {
            lexan.Error("failed read expected token");
            return false;
        }
        // Fixed point with 32768 standing for 1.0, so an age of 0.25 is stored as 8192.
        p.age = TruncLow16(double(age) * 32768.0);
        const float r = float(kyv::Rand());
        // Spreads the lifetime evenly around m_lifetime. With lifetime 2 and range 1, r = 0 gives
        // 1.5 seconds and r = 32767 gives 2.5, so the rates are about 43691 and 26214 per second.
        p.ageRate = 65536.0f / (m_lifetime - m_lifetimeRRange * 0.5f + m_lifetimeRRange * r / 32767.0f);
    }
    // The brace must follow exactly count particles, so a file that lists more than it announced
    // fails here.
    if (!lexan.ReadToken(token) || !token.IsChar('}')) {
        lexan.Error("Expected '}' - number or some properties of particles can be incompatible");
        return false;
    }
    return true;
}

bool ParticleSystem::Read(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        lexan.Error("Expected '{'");
        return false;
    }
    while (lexan.ReadToken(token) && !token.IsChar('}')) {
        // Points straight at the field when the number is stored as read, or at value when it must
        // be clamped or scaled first.
        float* number = nullptr;
        float value = 0.0f;
        if (token.Equals("lifetime")) {
            number = &m_lifetime;
        } else if (token.Equals("lifetime_rrange")) {
            number = &m_lifetimeRRange;
        } else if (token.Equals("start_time") || token.Equals("scaleX") || token.Equals("scaleY") ||
                   token.Equals("twist")) {
            number = &value;
        }
        if (number != nullptr) {
            if (!lexan.ReadFloat(*number)) {
                KYV_LOG_ERROR("Particles: number expected after '%s' in '%s'", SystemTokenText(token).c_str(),
                              lexan.GetSourceName());
                return false;
            }
            if (token.Equals("start_time")) m_startTime = value < 0.0f ? 0.0f : value;
            // Scales are fixed point with 1024 for 1.0, so 1.5 becomes 1536; twist below uses 512,
            // so 0.5 becomes 256.
            if (token.Equals("scaleX")) m_scaleX = TruncLow16(double(value * 1024.0f));
            if (token.Equals("scaleY")) m_scaleY = TruncLow16(double(value * 1024.0f));
            if (token.Equals("twist")) m_twist = int16_t(TruncLow16(double(value * 512.0f)));
            continue;
        }
        if (token.Equals("move_type")) {
            LexanToken word;
            // Text ending after the key only leaves the loop, so Read still returns true with the
            // earlier move type kept.
            if (!lexan.ReadToken(word)) break;
            if (word.Equals("full_inherit"))
                m_moveType = kMoveFullInherit;
            else if (word.Equals("inherit_position"))
                m_moveType = kMoveInheritPosition;
            else if (word.Equals("velocity_inherit"))
                m_moveType = kMoveVelocityInherit;
            else if (word.Equals("free"))
                m_moveType = kMoveFree;
            else
                lexan.Error("Unknown movement type '%s'", SystemTokenText(word).c_str());
        } else if (token.Equals("type")) {
            LexanToken kind;
            if (!lexan.ReadToken(kind)) break;
            // A repeated "type" replaces the earlier visualizer. The new one is created with the
            // move type known so far; a "move_type" placed after this key changes only m_moveType.
            delete m_visualizer;
            m_visualizer = ParticleVisualizer::Create(SystemTokenText(kind).c_str(), m_moveType);
            if (m_visualizer == nullptr) {
                lexan.Error("Unknown particle system type '%s'", SystemTokenText(kind).c_str());
                return false;
            }
            // A visualizer whose block fails stays in m_visualizer and is deleted by the
            // destructor.
            if (!m_visualizer->ReadBlock(lexan)) return false;
        } else if (token.Equals("particles")) {
            if (!ReadParticles(lexan)) return false;
        } else if (token.Equals("color")) {
            LexanToken colour;
            if (!lexan.ReadToken(colour)) break;
            m_color = uint32_t(colour.GetInt());
        } else if (token.Equals("trails")) {
            delete m_trails;
            m_trails = new ParticleTrails;
            // Failing trails don't fail the system: the object is dropped and the loop carries on
            // from wherever its reader stopped.
            if (!m_trails->Read(lexan)) {
                delete m_trails;
                m_trails = nullptr;
            }
        } else {
            // Only this one token is skipped. A value behind an unknown key is taken as the next
            // key, and is logged too unless it matches one.
            KYV_LOG_ERROR("Unknown token '%s' in particle system '%s'", SystemTokenText(token).c_str(),
                          lexan.GetSourceName());
        }
    }
    return true;
}

} // namespace kyv
