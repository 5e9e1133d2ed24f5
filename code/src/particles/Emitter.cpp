#include "particles/Emitter.h"

#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "particles/Attractor.h"
#include "particles/EmitterKinds.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "particles/ReadValues.h"

#include <cmath>
#include <new>
#include <string_view>

namespace kyv {

namespace {

// min + (max - min) * r / 32767 for a fresh draw.
float EmitterRandomRange(float minimum, float maximum) {
    return minimum + (maximum - minimum) * float(Rand()) / 32767.0f;
}

// Where the effect time falls among intervals key intervals: the key before
// it and the fraction of the way to the next one.
struct KeyPlace {
    uint32_t index;
    float fraction;
};
KeyPlace PlaceAmongKeys(uint16_t intervals, uint16_t effectTime) {
    const uint32_t product = uint32_t(intervals) * effectTime;
    return KeyPlace{product >> 16, float(product & 0xFFFFu) / 65536.0f};
}

// A number that may be missing: read only when the next token is a number or
// its sign, so a missing number does not swallow the token after the key.
bool ReadNumberIfThere(Lexan& lexan, float& out) {
    LexanToken next;
    if (!lexan.PeekToken(next)) return false;
    if (!next.IsNumber() && !(next.IsPunctuation() && (next.IsChar('-') || next.IsChar('+')))) return false;
    return lexan.ReadFloat(out);
}

// "trans_animation": the key count and the "{" that opens the keys. The count
// of keys, or -1 after a logged failure.
int32_t ReadPathKeyCount(Lexan& lexan, int32_t maxKeys) {
    LexanToken token;
    const int32_t count = lexan.ReadToken(token) ? token.GetInt() : 0;
    if (count < 0 || count > maxKeys) {
        KYV_LOG_ERROR("Particles: trans_animation of %d keys in '%s' refused (0 to %d)", count, lexan.GetSourceName(),
                      maxKeys);
        return -1;
    }
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        KYV_LOG_ERROR("Expect token '{'");
        return -1;
    }
    return count;
}

// One key of a path: a place and a rotation.
bool ReadPathKey(Lexan& lexan, float (&position)[3], float (&rotation)[4]) {
    if (lexan.ReadFloatArray(3, position) && lexan.ReadFloatArray(4, rotation)) return true;
    lexan.Error("Cannot read transformation keyframe animations array");
    return false;
}

bool ReadPathEnd(Lexan& lexan) {
    LexanToken token;
    if (lexan.ReadToken(token) && token.IsChar('}')) return true;
    lexan.Error("Expected '}' - number of keyframes of transformation animation mismatch");
    return false;
}

// Outcome of "rate_animation".
enum class RateKeysRead { Read, EndBlock, Failed };

} // namespace

Emitter* Emitter::Create(const char* kind) {
    if (!kind) return nullptr;
    const std::string_view word(kind);
    if (word == "omni_emitter") return new OmniEmitter;
    if (word == "direct_emitter") return new DirectEmitter;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

RateKeysRead ReadRateKeys(EffectReader& reader, const float*& keysOut, uint16_t& intervalsOut) {
    Lexan& lexan = *reader.lexan;
    LexanToken token;
    const int32_t count = lexan.ReadToken(token) ? token.GetInt() : 0;
    if (count < 0 || count > Emitter::kMaxRateKeys) {
        KYV_LOG_ERROR("Particles: rate_animation of %d keys in '%s' refused (0 to %d)", count, lexan.GetSourceName(),
                      Emitter::kMaxRateKeys);
        return RateKeysRead::Failed;
    }
    float* keys = nullptr;
    if (count > 0) {
        keys = reader.tables->AllocArray<float>(uint32_t(count));
        if (!keys) return RateKeysRead::Failed; // the arena said why
        // Keys the list does not give stay 0.
        for (int32_t i = 0; i < count; ++i) keys[i] = 0.0f;
    }
    if (!lexan.ReadToken(token) || !token.IsChar('{')) {
        KYV_LOG_ERROR("Expect token '{'");
        return RateKeysRead::EndBlock;
    }
    int32_t written = 0;
    while (lexan.ReadToken(token) && !token.IsChar('}')) {
        if (written == count) {
            // The list ends at this token; what follows, its closing brace
            // included, is read as keys of the emitter block.
            KYV_LOG_ERROR("Too many keys in rate animations");
            break;
        }
        // One token each: a sign written apart is a key of its own (0).
        keys[written++] = token.GetFloat();
    }
    keysOut = keys;
    intervalsOut = count > 0 ? uint16_t(count - 1) : 0;
    return RateKeysRead::Read;
}

// Reads the number of a common key; false (one ERROR) without one.
bool ReadEmitterNumber(Lexan& lexan, const LexanToken& key, float& out) {
    if (lexan.ReadFloat(out)) return true;
    KYV_LOG_ERROR("Particles: emitter key '%.*s' in '%s' without its number", TokenLength(key), key.m_begin,
                  lexan.GetSourceName());
    return false;
}

} // namespace

bool Emitter::Read(EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (!ExpectOpeningBrace(lexan)) return false;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) return true;
        if (token.Equals("position")) {
            if (!ReadVec3(lexan, m_position)) {
                KYV_LOG_ERROR("Particles: emitter position in '%s' is not ( x y z )", lexan.GetSourceName());
                return false;
            }
        } else if (token.Equals("rate")) {
            if (!ReadEmitterNumber(lexan, token, m_rate)) return false;
        } else if (token.Equals("velocity")) {
            if (!ReadEmitterNumber(lexan, token, m_velocity)) return false;
        } else if (token.Equals("velocity_rrange")) {
            if (!ReadEmitterNumber(lexan, token, m_velocityRRange)) return false;
        } else if (token.Equals("min_dist")) {
            if (!ReadEmitterNumber(lexan, token, m_minDist)) return false;
        } else if (token.Equals("max_dist")) {
            if (!ReadEmitterNumber(lexan, token, m_maxDist)) return false;
        } else if (token.Equals("speed_rate_factor")) {
            // Missing numbers are not reported; what is there is taken.
            float speed = 0.0f;
            float factor = 0.0f;
            if (ReadNumberIfThere(lexan, speed)) {
                m_speedRateInvSpeed = 1.0f / speed;
                if (ReadNumberIfThere(lexan, factor)) m_speedRateFactor = factor;
            }
        } else if (token.Equals("rate_animation")) {
            switch (ReadRateKeys(reader, m_rateKeys, m_rateKeyIntervals)) {
            case RateKeysRead::Read: break;
            case RateKeysRead::EndBlock: return true;
            case RateKeysRead::Failed: return false;
            }
        } else {
            switch (ReadKey(token, reader)) {
            case EmitterKeyRead::Read: break;
            case EmitterKeyRead::Failed: return false;
            case EmitterKeyRead::Declined:
                KYV_LOG_ERROR("Unknown token '%.*s'", TokenLength(token), token.m_begin);
                break;
            }
        }
    }
    // The end of the text (or a tokenizer error, which ends it) closes the block.
    return true;
}

EmitterKeyRead OmniEmitter::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (token.Equals("spatial_type")) {
        LexanToken word;
        lexan.ReadToken(word); // an omni emitter has no direction to turn
        return EmitterKeyRead::Read;
    }
    if (!token.Equals("trans_animation")) return EmitterKeyRead::Declined;
    const int32_t count = ReadPathKeyCount(lexan, kMaxPathKeys);
    if (count < 0) return EmitterKeyRead::Failed;
    Vec3* keys = nullptr;
    if (count > 0) {
        void* memory = reader.tables->Alloc(uint32_t(count) * 3);
        if (!memory) return EmitterKeyRead::Failed; // the arena said why
        keys = static_cast<Vec3*>(memory);
        for (int32_t i = 0; i < count; ++i) new (&keys[i]) Vec3{};
    }
    for (int32_t i = 0; i < count; ++i) {
        float position[3];
        float rotation[4]; // read and dropped: the omni emitter throws everywhere
        if (!ReadPathKey(lexan, position, rotation)) return EmitterKeyRead::Failed;
        keys[i] = Vec3{position[0], position[1], position[2]};
    }
    if (!ReadPathEnd(lexan)) return EmitterKeyRead::Failed;
    m_moveKeys = keys;
    m_moveKeyIntervals = count > 0 ? uint16_t(count - 1) : 0;
    return EmitterKeyRead::Read;
}

EmitterKeyRead DirectEmitter::ReadKey(const LexanToken& token, EffectReader& reader) {
    Lexan& lexan = *reader.lexan;
    if (token.Equals("direction")) return ReadVec3(lexan, m_direction) ? EmitterKeyRead::Read : EmitterKeyRead::Declined;
    if (token.Equals("spread")) return lexan.ReadFloat(m_spread) ? EmitterKeyRead::Read : EmitterKeyRead::Declined;
    if (token.Equals("spatial_type")) {
        LexanToken word;
        if (lexan.ReadToken(word)) m_local = word.Equals("global") ? 0 : 1;
        return EmitterKeyRead::Read;
    }
    if (!token.Equals("trans_animation")) return EmitterKeyRead::Declined;
    const int32_t count = ReadPathKeyCount(lexan, kMaxPathKeys);
    if (count < 0) return EmitterKeyRead::Failed;
    EmitterPathKey* keys = nullptr;
    if (count > 0) {
        void* memory = reader.tables->Alloc(uint32_t(count) * 7);
        if (!memory) return EmitterKeyRead::Failed; // the arena said why
        keys = static_cast<EmitterPathKey*>(memory);
        for (int32_t i = 0; i < count; ++i) new (&keys[i]) EmitterPathKey{};
    }
    for (int32_t i = 0; i < count; ++i) {
        float position[3];
        float rotation[4];
        if (!ReadPathKey(lexan, position, rotation)) return EmitterKeyRead::Failed;
        keys[i].position = Vec3{position[0], position[1], position[2]};
        keys[i].rotation = Quat{rotation[0], rotation[1], rotation[2], rotation[3]};
    }
    if (!ReadPathEnd(lexan)) return EmitterKeyRead::Failed;
    m_pathKeys = keys;
    m_pathKeyIntervals = count > 0 ? uint16_t(count - 1) : 0;
    return EmitterKeyRead::Read;
}

// ---------------------------------------------------------------------------
// Emission

float Emitter::RateAt(uint16_t effectTime) const {
    if (!m_rateKeys) return m_rate;
    // One key has no interval to cross (and no second key to read).
    if (m_rateKeyIntervals == 0) return m_rateKeys[0];
    const KeyPlace place = PlaceAmongKeys(m_rateKeyIntervals, effectTime);
    const float a = m_rateKeys[place.index];
    const float b = m_rateKeys[place.index + 1];
    return a + (b - a) * place.fraction;
}

uint32_t Emitter::Run(const Vec3& ownerVelocity, ParticleBlockList& list, float& emitCarry, float dt,
                      const Matrix4& transform, float rateScale, uint16_t effectTime) const {
    float rate = RateAt(effectTime) * rateScale;
    if (m_speedRateFactor != 1.0f) {
        float w = ownerVelocity.Length() * m_speedRateInvSpeed;
        w = !(w > 0.0f) ? 0.0f : (w > 1.0f ? 1.0f : w);
        rate *= 1.0f + (m_speedRateFactor - 1.0f) * w;
    }
    const float due = rate * dt + emitCarry;
    // A negative (or NaN) total owes nothing; carrying it would hold back
    // emission long after the rate turns positive again.
    if (!(due >= 0.0f)) {
        emitCarry = 0.0f;
        return 0;
    }
    // Only the fraction carries over: particles past the 64 of a frame are
    // dropped. Floats from 2^24 on are whole; an infinite total carries 0.
    float whole = due < 16777216.0f ? std::trunc(due) : due;
    emitCarry = IsFiniteFloat(due) ? due - whole : 0.0f;
    const uint32_t count = whole >= float(kMaxPerFrame) ? kMaxPerFrame : uint32_t(whole);
    if (count == 0) return 0;
    return Emit(list, count, effectTime, transform);
}

void Emitter::StartParticle(Particle& particle) const {
    // The slot holds the system's lifetime in seconds until this line.
    const float lifetime = particle.ageRate + EmitterRandomRange(-m_lifetimeRRange * 0.5f, m_lifetimeRRange * 0.5f);
    particle.ageRate = 65536.0f / lifetime;
}

void Emitter::FinishParticle(Particle& particle, const Vec3& direction, const Vec3& source) const {
    const float speed = m_velocity + EmitterRandomRange(-m_velocityRRange * 0.5f, m_velocityRRange * 0.5f);
    particle.velocity = direction * speed;
    if (m_minDist < 0.000001f && m_maxDist < 0.000001f) particle.position = source;
    else particle.position = source + direction * EmitterRandomRange(m_minDist, m_maxDist);
}

Vec3 RandomUnitVector() {
    const float z = EmitterRandomRange(-1.0f, 1.0f);
    const float y = EmitterRandomRange(-1.0f, 1.0f);
    const float x = EmitterRandomRange(-1.0f, 1.0f);
    return Vec3{x, y, z}.GetNormalized();
}

Vec3 RandomConeVector(const Vec3& u, const Vec3& w, const Vec3& d, float s) {
    const float a = EmitterRandomRange(-s, s);
    // Rounding can put a a hair outside [-s, s]; the root must stay real.
    const float hSquared = s * s - a * a;
    const float h = hSquared > 0.0f ? std::sqrt(hSquared) : 0.0f;
    const float b = EmitterRandomRange(-h, h);
    const float c = std::sqrt(1.0f - a * a - b * b + 0.01f);
    return u * a + w * b + d * c;
}

uint32_t OmniEmitter::Emit(ParticleBlockList& list, uint32_t count, uint16_t effectTime,
                           const Matrix4& transform) const {
    Vec3 local = m_position;
    if (m_moveKeys) {
        if (m_moveKeyIntervals == 0) {
            local = m_moveKeys[0];
        } else {
            const KeyPlace place = PlaceAmongKeys(m_moveKeyIntervals, effectTime);
            const Vec3& a = m_moveKeys[place.index];
            const Vec3& b = m_moveKeys[place.index + 1];
            local = a + (b - a) * place.fraction;
        }
    }
    const Vec3 source = transform.TransformPoint(local);
    uint32_t created = 0;
    for (; created < count; ++created) {
        Particle* particle = list.AllocParticle();
        if (!particle) break; // the list is full: no more this frame
        StartParticle(*particle);
        const Vec3 direction = RandomUnitVector();
        FinishParticle(*particle, direction, source);
    }
    return created;
}

void DirectEmitter::BuildConeBasis(const Vec3& d, Vec3& u, Vec3& w) {
    const Vec3 t{d.y + d.z, d.x + d.z, 0.0f};
    u = Cross(t.GetNormalized(), d).GetNormalized();
    if (u.LengthSquared() < 0.5f) {
        // t vanished (D along (1, 1, -1)) or lies along D (D along (1, +-1, 0)):
        // the basis collapsed and the cone with it. Any axis across D will do;
        // the one least along D is safest.
        const float ax = FAbs(d.x);
        const float ay = FAbs(d.y);
        const float az = FAbs(d.z);
        Vec3 axis{1.0f, 0.0f, 0.0f};
        if (ay < ax && ay <= az) axis = Vec3{0.0f, 1.0f, 0.0f};
        else if (az < ax && az < ay) axis = Vec3{0.0f, 0.0f, 1.0f};
        u = Cross(axis, d).GetNormalized();
    }
    w = Cross(d, u);
}

uint32_t DirectEmitter::Emit(ParticleBlockList& list, uint32_t count, uint16_t effectTime,
                             const Matrix4& transform) const {
    Vec3 local = m_position;
    const Quat* keyRotation = nullptr;
    Quat rotation;
    if (m_pathKeys) {
        if (m_pathKeyIntervals == 0) {
            local = m_pathKeys[0].position;
            rotation = m_pathKeys[0].rotation;
        } else {
            const KeyPlace place = PlaceAmongKeys(m_pathKeyIntervals, effectTime);
            const EmitterPathKey& a = m_pathKeys[place.index];
            const EmitterPathKey& b = m_pathKeys[place.index + 1];
            local = a.position + (b.position - a.position) * place.fraction;
            rotation = Quat::Slerp(a.rotation, b.rotation, place.fraction);
        }
        keyRotation = &rotation;
    }
    Vec3 source;
    Vec3 d;
    if (m_local) {
        source = transform.TransformPoint(local);
        d = transform.TransformVector(m_direction);
    } else {
        source = transform.GetTranslation() + local;
        d = m_direction;
    }
    // Not normalised: a direction longer or shorter than 1 stretches the cone.
    if (keyRotation) d = keyRotation->ToMatrix().TransformVector(d);
    Vec3 u;
    Vec3 w;
    BuildConeBasis(d, u, w);
    const float s = FCos(kHalfPi - m_spread * kHalfPi);
    uint32_t created = 0;
    for (; created < count; ++created) {
        Particle* particle = list.AllocParticle();
        if (!particle) break; // the list is full: no more this frame
        StartParticle(*particle);
        const Vec3 direction = RandomConeVector(u, w, d, s);
        FinishParticle(*particle, direction, source);
    }
    return created;
}

} // namespace kyv
