// Emitters: how many particles are due each frame, where they start, which
// way and how fast they go, in which order they draw their random numbers,
// and what their reader makes of malformed blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "EffectTextReader.h"
#include "core/Rand.h"
#include "particles/EmitterKinds.h"
#include "particles/ParticleBlockList.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysBlocks.h"

namespace kyv {
namespace {

using test::LogCapture;

constexpr float kLifetime = 2.0f; // seconds, as the default particle holds it

// Makes exactly one Rand() call, which the replay in EachParticleDrawsItsRandomNumbersInOrder
// depends on. A draw of 0 gives minimum and a draw of 32767 gives maximum itself.
float EmitterTestRange(float minimum, float maximum) {
    return minimum + (maximum - minimum) * float(Rand()) / 32767.0f;
}

class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pool.Init());
        Particle defaults;
        // In the default particle ageRate holds the lifetime in seconds. In a created particle the
        // same field holds age units per second, 65536 / lifetime, so 2 seconds become 32768.
        defaults.ageRate = kLifetime;
        ASSERT_TRUE(m_list.Init(&m_pool, defaults));
    }
    // The list hands its blocks back while m_pool still exists.
    void TearDown() override { m_list.ReleaseAll(); }

    // Creates an emitter and reads its block, failing the test if the reader refuses it. The kind
    // must be one that Create knows, because the result is used without a null check, and T must
    // match the kind, because the static_cast does not verify it.
    template <class T = Emitter> std::unique_ptr<T> Make(const char* kind, const std::string& text) {
        std::unique_ptr<Emitter> emitter(Emitter::Create(kind));
        EXPECT_TRUE(emitter->Read(m_text.Load(text))) << text;
        return std::unique_ptr<T>(static_cast<T*>(emitter.release()));
    }
    // The particles created so far, in creation order.
    std::vector<Particle> Created() const {
        // The particles are copied out, so the result stays valid after the list is cleared.
        // Walking the blocks in order and the slots within each gives the creation order.
        std::vector<Particle> particles;
        for (uint32_t b = 0; b < m_list.GetBlockCount(); ++b) {
            const ParticleBlockEntry& entry = m_list.GetEntry(b);
            particles.insert(particles.end(), entry.particles, entry.particles + entry.count);
        }
        return particles;
    }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    test::EffectTextReader m_text;
    ParticlePool m_pool;
    ParticleBlockList m_list;
};

TEST_F(EmitterTest, CreateKnowsTheTwoKindsExactly) {
    // The temporary unique_ptr lives until the end of the full expression, so the cast pointer is
    // compared while the emitter still exists, and the emitter is deleted afterwards.
    EXPECT_NE(dynamic_cast<OmniEmitter*>(std::unique_ptr<Emitter>(Emitter::Create("omni_emitter")).get()), nullptr);
    EXPECT_NE(dynamic_cast<DirectEmitter*>(std::unique_ptr<Emitter>(Emitter::Create("direct_emitter")).get()),
              nullptr);
    // Matching is exact in case and length, so a capital letter or a trailing blank makes the word
    // unknown, and an unknown word gives null.
    for (const char* word : {"Omni_emitter", "omni_emitter ", "emitter", ""})
        EXPECT_EQ(std::unique_ptr<Emitter>(Emitter::Create(word)), nullptr) << word;
    EXPECT_EQ(Emitter::Create(nullptr), nullptr);
}

// The particles due are rate * dt plus the carry. The whole part is created, up to 64 in a frame,
// and only the fraction goes on to the next frame; whole particles over the limit are dropped.
TEST_F(EmitterTest, RunCarriesOnlyTheFractionOfAParticle) {
    struct Case {
        const char* text;
        float dt;
        std::vector<uint32_t> counts; // per frame
        float carry;                  // after the last frame
    };
    // At 20 per second and 1/60 second a frame adds a third of a particle, so every third frame
    // creates one. A rate of 100.25 creates 64, drops 36 and carries 0.25. At 100000.5 the two
    // halves left over add up to a whole particle, so the carry ends at 0.
    const Case cases[] = {
        {"{ rate 20 }", 0.05f, {1, 1, 1, 1}, 0.0f},
        {"{ rate 0.5 }", 1.0f, {0, 1, 0, 1}, 0.0f},
        {"{ rate 20 }", 1.0f / 60.0f, {0, 0, 1, 0, 0, 1}, 0.0f},
        {"{ rate 100.25 }", 1.0f, {64}, 0.25f},
        // Over 65535 due in a frame is still 64, and the carry stays a fraction.
        {"{ rate 100000.5 }", 1.0f, {64, 64}, 0.0f},
        // A negative rate creates nothing and owes nothing.
        {"{ rate -5 }", 1.0f, {0, 0, 0}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto emitter = Make("omni_emitter", c.text);
        // One carry runs through all frames of a case, while the list is cleared before each frame
        // so that its count is that frame's alone.
        float carry = 0.0f;
        for (uint32_t expected : c.counts) {
            m_list.Clear();
            EXPECT_EQ(emitter->Run({0, 0, 0}, m_list, carry, c.dt, Matrix4::Identity(), 1.0f, 0), expected);
            EXPECT_EQ(m_list.GetParticleCount(), expected);
        }
        EXPECT_NEAR(carry, c.carry, 1e-4f);
    }
    // After a negative rate, a positive one emits at once.
    const auto negative = Make("omni_emitter", "{ rate -5 }");
    // The same carry passes through both emitters. Had the negative rate left a debt of -5 in it,
    // the rate of 1 would create nothing in the run below.
    float carry = 0.0f;
    negative->Run({0, 0, 0}, m_list, carry, 1.0f, Matrix4::Identity(), 1.0f, 0);
    const auto positive = Make("omni_emitter", "{ rate 1 }");
    EXPECT_EQ(positive->Run({0, 0, 0}, m_list, carry, 1.0f, Matrix4::Identity(), 1.0f, 0), 1u);
}

// The keys replace the plain rate of 99. The effect time runs over 65536 steps, so 16384 is a
// quarter of the cycle and gives 2.5. The last step, 65535, stays just under the final key at
// about 9.9998, which makes 9 particles and not 10.
TEST_F(EmitterTest, RateKeysRiseAcrossTheCycle) {
    const auto emitter = Make("omni_emitter", "{ rate 99 rate_animation 2 { 0 10 } }");
    struct Case {
        uint16_t effectTime;
        float rate;
        uint32_t count; // in one second
    };
    const Case cases[] = {{0, 0.0f, 0}, {16384, 2.5f, 2}, {32768, 5.0f, 5}, {49152, 7.5f, 7}, {65535, 9.9998f, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effectTime);
        EXPECT_NEAR(emitter->RateAt(c.effectTime), c.rate, 1e-3f);
        float carry = 0.0f;
        m_list.Clear();
        EXPECT_EQ(emitter->Run({0, 0, 0}, m_list, carry, 1.0f, Matrix4::Identity(), 1.0f, c.effectTime), c.count);
    }
    // rateScale multiplies the keyed rate; one key holds for the whole cycle.
    float carry = 0.0f;
    // Halfway through the cycle the keyed rate is 5, and the scale of 2 makes it 10 particles in
    // the second.
    EXPECT_EQ(emitter->Run({0, 0, 0}, m_list, carry, 1.0f, Matrix4::Identity(), 2.0f, 32768), 10u);
    const auto single = Make("omni_emitter", "{ rate_animation 1 { 7 } }");
    EXPECT_EQ(single->RateAt(0), 7.0f);
    EXPECT_EQ(single->RateAt(65535), 7.0f);
}

// The two numbers are a speed and the factor reached at that speed. The factor rises in a straight
// line from 1 at rest and stops at its maximum: a speed of 5 is halfway to 10, so the factor is 2
// and the rate 20, while a speed of 40 still gives 3 and 30.
TEST_F(EmitterTest, SpeedRateFactorScalesTheRateWithTheOwnersSpeed) {
    const auto emitter = Make("omni_emitter", "{ rate 10 speed_rate_factor 10 3 }");
    struct Case {
        Vec3 ownerVelocity;
        uint32_t count;
    };
    const Case cases[] = {{{0, 0, 0}, 10}, {{3, 0, 4}, 20}, {{0, 10, 0}, 30}, {{0, 0, -40}, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        float carry = 0.0f;
        m_list.Clear();
        EXPECT_EQ(emitter->Run(c.ownerVelocity, m_list, carry, 1.0f, Matrix4::Identity(), 1.0f, 0), c.count);
    }
}

TEST_F(EmitterTest, OmniEmitterPlacesParticlesOnTheLineOfTheirVelocity) {
    auto emitter = Make<OmniEmitter>("omni_emitter", "{ position ( 0 1 0 ) velocity 3 min_dist 1 max_dist 2 }");
    const Matrix4 owner = Matrix4::FromTranslation({5, 0, 0});
    ASSERT_EQ(emitter->Emit(m_list, 64, 0, owner), 64u);
    // The owner's translation (5, 0, 0) is added to the emitter position (0, 1, 0).
    const Vec3 source{5, 1, 0};
    for (const Particle& p : Created()) {
        const Vec3 offset = p.position - source;
        const float distance = offset.Length();
        EXPECT_GE(distance, 1.0f - 1e-4f);
        EXPECT_LE(distance, 2.0f + 1e-4f);
        // A cross product near zero puts the particle on the line of its velocity, and the
        // positive dot product below puts it ahead of the source and not behind it.
        EXPECT_NEAR(Cross(offset, p.velocity).Length(), 0.0f, 1e-3f);
        EXPECT_GT(Dot(offset, p.velocity), 0.0f);
        EXPECT_NEAR(p.velocity.Length(), 3.0f, 1e-3f);
        EXPECT_FLOAT_EQ(p.ageRate, 65536.0f / kLifetime);
    }
    // Without distances every particle starts at the source, which follows
    // the path keys over the cycle.
    emitter = Make<OmniEmitter>("omni_emitter",
                                "{ trans_animation 2 { ( 0 0 0 ) ( 0 0 0 1 ) ( 10 0 0 ) ( 0 0 0 1 ) } }");
    m_list.Clear();
    // Effect time 32768 is halfway between the two path keys, at x = 5. The owner's own 5 makes
    // the expected 10.
    ASSERT_EQ(emitter->Emit(m_list, 1, 32768, owner), 1u);
    EXPECT_EQ(Created()[0].position, Vec3(10, 0, 0));
}

TEST_F(EmitterTest, DirectEmitterWithoutSpreadThrowsAlongItsDirection) {
    // The rotation makes the owner's axes differ from the world's, so a direction or position left
    // in the wrong space shows up in the result.
    Matrix4 owner = Matrix4::RotationZ(kHalfPi); // the owner's y axis is the world's -x
    owner.SetTranslation({0, 0, 4});
    struct Case {
        const char* text;
        Vec3 along;
        Vec3 source;
    };
    // By default both the direction and the position are turned by the owner. With spatial_type
    // global only the owner's translation counts, so the source (1, 0, 0) becomes (1, 0, 4) and
    // the direction stays the world's y axis.
    const Case cases[] = {
        {"{ velocity 2 position ( 1 0 0 ) }", owner.GetRow(1), owner.TransformPoint({1, 0, 0})},
        {"{ velocity 2 position ( 1 0 0 ) spatial_type global }", {0, 1, 0}, {1, 0, 4}},
        // A one-key path turns the direction by the key's rotation.
        {"{ velocity 2 spatial_type global trans_animation 1 { ( 0 3 0 ) ( 0 0 0.7071068 0.7071068 ) } }",
         Quat(0, 0, 0.7071068f, 0.7071068f).RotateVector({0, 1, 0}),
         {0, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto emitter = Make("direct_emitter", c.text);
        m_list.Clear();
        ASSERT_EQ(emitter->Emit(m_list, 8, 0, owner), 8u);
        for (const Particle& p : Created()) {
            // Only the direction is compared, so the velocity is normalized first.
            EXPECT_TRUE(Vec3::IsNear(p.velocity.GetNormalized(), c.along, 1e-3f));
            EXPECT_TRUE(Vec3::IsNear(p.position, c.source, 1e-4f));
        }
    }
}

// BuildConeBasis must give two axes that are perpendicular to the direction and to each other. The
// first has unit length and the second takes the length of the direction, which the (2r, 2r, -2r)
// entry, of length 2, tells apart from a fixed length of 1.
TEST_F(EmitterTest, ConeBasisIsPerpendicularForEveryDirection) {
    const float r = 1.0f / std::sqrt(3.0f);
    const float h = std::sqrt(0.5f);
    // Almost but not quite the (1, 1, -1) diagonal, so a special case that tests for the exact
    // diagonal would miss it while a cross product with that diagonal would be tiny.
    const Vec3 nearDiagonal = Vec3{0.998f, 1.002f, -1.0f}.GetNormalized();
    const Vec3 directions[] = {{0, 1, 0},  {1, 0, 0},    {0, 0, -1},       {r, r, -r},   {-r, -r, r},
                               {2 * r, 2 * r, -2 * r}, {0.6f, 0, 0.8f}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0},
                               nearDiagonal};
    for (const Vec3& d : directions) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        Vec3 u;
        Vec3 w;
        DirectEmitter::BuildConeBasis(d, u, w);
        EXPECT_NEAR(u.Length(), 1.0f, 1e-3f);
        EXPECT_NEAR(w.Length(), d.Length(), 1e-3f);
        EXPECT_NEAR(Dot(u, d), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(w, d), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(u, w), 0.0f, 1e-5f);
    }
}

TEST_F(EmitterTest, ConeDirectionsStayWithinTheSpread) {
    for (const char* direction : {"( 0 1 0 )", "( 0.6 0 0.8 )", "( 0.57735027 0.57735027 -0.57735027 )",
                                  "( 0.70710678 0.70710678 0 )", "( 0.70710678 -0.70710678 0 )"}) {
        for (float spread : {0.25f, 0.5f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << direction << " spread " << spread);
            const auto emitter = Make("direct_emitter", "{ velocity 1 spread " + std::to_string(spread) +
                                                            " direction " + direction + " }");
            m_list.Clear();
            ASSERT_EQ(emitter->Emit(m_list, 64, 0, Matrix4::Identity()), 64u);
            // The direction is taken from the emitter as the reader stored it, so the angles are
            // measured against the axis that Emit used.
            const Vec3 d = static_cast<const DirectEmitter&>(*emitter).m_direction;
            // This equals the sine of spread * 90 degrees: 0.25 gives about 0.383, 0.5 gives about
            // 0.707 and 1 gives 1, a half sphere.
            const float s = std::cos(kHalfPi - spread * kHalfPi);
            float widest = 0.0f;
            for (const Particle& p : Created()) {
                const Vec3 v = p.velocity.GetNormalized();
                // For unit vectors the length of the cross product is the sine of the angle
                // between them, so it can be compared with s directly.
                const float sine = Cross(v, d).Length();
                EXPECT_LE(sine, s + 1e-3f);
                // The sine is the same for an angle and its supplement, so a particle thrown
                // backwards would pass the check above without this one.
                EXPECT_GT(Dot(v, d), 0.0f);
                widest = std::max(widest, sine);
            }
            // The cone is used, not collapsed onto its axis (the (1, 1, -1)
            // and (1, +-1, 0) directions have no basis of their own).
            EXPECT_GT(widest, s * 0.5f);
        }
    }
}

// The emitter runs from a known seed, then the test sets the same seed and draws the numbers
// itself. Adding, dropping or reordering a Rand() call in either emitter shifts every later value,
// so the comparison fails even if the spread of the results looks the same.
TEST_F(EmitterTest, EachParticleDrawsItsRandomNumbersInOrder) {
    auto omni = Make("omni_emitter", "{ velocity 3 velocity_rrange 1 min_dist 1 max_dist 2 }");
    // The lifetime range is set directly on the emitter. Both ranges are full widths around the
    // middle value: 0.5 varies the lifetime by up to 0.25 either way, and velocity_rrange 1 varies
    // the speed by up to 0.5.
    omni->m_lifetimeRRange = 0.5f;
    SRand(77);
    ASSERT_EQ(omni->Emit(m_list, 1, 0, Matrix4::Identity()), 1u);
    SRand(77);
    // The omni emitter's order is lifetime, z, y, x, speed, distance. Each draw is a statement of
    // its own, which fixes the order of the calls.
    const float lifetime = kLifetime + EmitterTestRange(-0.25f, 0.25f);
    const float z = EmitterTestRange(-1, 1);
    const float y = EmitterTestRange(-1, 1);
    const float x = EmitterTestRange(-1, 1);
    // The small term under the root keeps the division finite when all three components are zero.
    // It also leaves the direction very slightly shorter than 1.
    const Vec3 direction = Vec3{x, y, z} * (1.0f / std::sqrt(x * x + y * y + z * z + 1.1920929e-7f));
    const float speed = 3.0f + EmitterTestRange(-0.5f, 0.5f);
    const float distance = EmitterTestRange(1, 2);
    Particle p = Created()[0];
    EXPECT_FLOAT_EQ(p.ageRate, 65536.0f / lifetime);
    EXPECT_TRUE(Vec3::IsNear(p.velocity, direction * speed, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(p.position, direction * distance, 1e-5f));

    auto direct = Make("direct_emitter", "{ velocity 3 velocity_rrange 1 spread 0.5 }");
    direct->m_lifetimeRRange = 0.5f;
    m_list.Clear();
    SRand(78);
    ASSERT_EQ(direct->Emit(m_list, 1, 0, Matrix4::Identity()), 1u);
    SRand(78);
    // The direct emitter's order is lifetime, first cone offset, second cone offset, speed. It
    // draws no distance, so the particle starts exactly at the source.
    const float directLifetime = kLifetime + EmitterTestRange(-0.25f, 0.25f);
    const float s = std::cos(kHalfPi - 0.5f * kHalfPi);
    const float a = EmitterTestRange(-s, s);
    // The range of the second offset depends on the first, which keeps the pair inside a circle of
    // radius s. With s = 0.7071 and a = 0.5, h is 0.5.
    const float h = std::sqrt(s * s - a * a);
    const float b = EmitterTestRange(-h, h);
    // At full spread a * a + b * b can reach 1, and the added 0.01 keeps the value under the root
    // positive. It also makes the thrown vector a little longer than a unit vector, so the speed
    // is not exactly directSpeed.
    const float c = std::sqrt(1.0f - a * a - b * b + 0.01f);
    const float directSpeed = 3.0f + EmitterTestRange(-0.5f, 0.5f);
    Vec3 u;
    Vec3 w;
    DirectEmitter::BuildConeBasis({0, 1, 0}, u, w);
    p = Created()[0];
    EXPECT_FLOAT_EQ(p.ageRate, 65536.0f / directLifetime);
    EXPECT_TRUE(Vec3::IsNear(p.velocity, (u * a + w * b + Vec3{0, 1, 0} * c) * directSpeed, 1e-5f));
    EXPECT_EQ(p.position, Vec3(0, 0, 0));
}

TEST_F(EmitterTest, AFullListStopsEmissionForTheFrame) {
    const auto emitter = Make("omni_emitter", "{ rate 10 velocity 1 }");
    while (m_list.GetParticleCount() < kMaxBlocksPerList * kParticlesPerBlock - 6) ASSERT_NE(m_list.AllocParticle(), nullptr);
    float carry = 0.0f;
    // Ten particles are due but only six slots are left. Run returns the number created, not the
    // number due, and a second run on the full list returns 0.
    EXPECT_EQ(emitter->Run({0, 0, 0}, m_list, carry, 1.0f, Matrix4::Identity(), 1.0f, 0), 6u);
    EXPECT_EQ(emitter->Run({0, 0, 0}, m_list, carry, 1.0f, Matrix4::Identity(), 1.0f, 0), 0u);
    EXPECT_EQ(m_list.GetBlockCount(), kMaxBlocksPerList);
    EXPECT_EQ(m_list.GetParticleCount(), kMaxBlocksPerList * kParticlesPerBlock);
}

// Each key is a position, with the key's index as x, followed by the identity rotation. Every key
// starts with a blank, so the text can follow a brace directly.
std::string PathKeys(int count) {
    std::string keys;
    for (int i = 0; i < count; ++i) keys += " ( " + std::to_string(i) + " 0 0 ) ( 0 0 0 1 )";
    return keys;
}

TEST_F(EmitterTest, ReaderRefusesOrLogsMalformedBlocks) {
    struct Case {
        const char* kind;
        std::string text;
        bool result;
        std::vector<std::string> errors;
        const char* rest; // tokens after the block
    };
    // The leftover tokens show where the reader stopped. A refused key count leaves the whole key
    // list unread, whereas a token standing where a brace should be is consumed: in
    // "rate_animation 2 5 rate 3 }" the 5 is gone and "rate 3 }" remains. The counts 340 and 146
    // are read as the largest allowed for their kinds, and 341 and 147 are refused.
    const Case cases[] = {
        {"omni_emitter", "rate 5 }", false, {"test.psys(1)Parser: Expected '{'"}, ""},
        {"omni_emitter", "{ bogus } next", true, {"Unknown token 'bogus'"}, "next"},
        {"omni_emitter", "{ rate } next", false, {"Particles: emitter key 'rate' in 'test.psys' without its number"},
         "next"},
        {"omni_emitter", "{ position ( 1 2 ) }", false,
         {"Particles: emitter position in 'test.psys' is not ( x y z )"}, "}"},
        // speed_rate_factor takes only numbers that are there.
        {"omni_emitter", "{ speed_rate_factor 10 } next", true, {}, "next"},
        {"omni_emitter", "{ speed_rate_factor } next", true, {}, "next"},
        // A count is one token; 32-bit numbers wrap to negative counts.
        {"omni_emitter", "{ rate_animation 4294967295 { } }", false,
         {"Particles: rate_animation of -1 keys in 'test.psys' refused (0 to 1022)"}, "{ } }"},
        {"omni_emitter", "{ rate_animation 1023 { } }", false,
         {"Particles: rate_animation of 1023 keys in 'test.psys' refused (0 to 1022)"}, "{ } }"},
        // A missing "{" ends the block as a success, there.
        {"omni_emitter", "{ rate_animation 2 5 rate 3 }", true, {"Expect token '{'"}, "rate 3 }"},
        // A key too many ends the list; its brace then ends the block.
        {"omni_emitter", "{ rate_animation 1 { 4 5 } rate 3 }", true, {"Too many keys in rate animations"},
         "rate 3 }"},
        {"omni_emitter", "{ trans_animation 341 { } }", false,
         {"Particles: trans_animation of 341 keys in 'test.psys' refused (0 to 340)"}, "{ } }"},
        {"omni_emitter", "{ trans_animation 2 ( 0 0 0 ) }", false, {"Expect token '{'"}, "0 0 0 ) }"},
        {"omni_emitter", "{ trans_animation 2 { ( 0 0 0 ) ( 0 0 0 1 ) } }", false,
         {"test.psys(1)Parser: Cannot read transformation keyframe animations array"}, ""},
        {"omni_emitter", "{ trans_animation 1 { ( 0 0 0 ) ( 0 0 0 1 ) ( 1 1 1 ) } }", false,
         {"test.psys(1)Parser: Expected '}' - number of keyframes of transformation animation mismatch"}, ""},
        {"omni_emitter", "{ trans_animation 340 {" + PathKeys(340) + " } } next", true, {}, "next"},
        {"direct_emitter", "{ trans_animation 147 { } }", false,
         {"Particles: trans_animation of 147 keys in 'test.psys' refused (0 to 146)"}, "{ } }"},
        {"direct_emitter", "{ trans_animation 0xFFFFFFFD { } }", false,
         {"Particles: trans_animation of -3 keys in 'test.psys' refused (0 to 146)"}, "{ } }"},
        // A sign written apart is no part of the count.
        {"direct_emitter", "{ trans_animation -3 { } }", false, {"Expect token '{'"}, "{ } }"},
        {"direct_emitter", "{ trans_animation 146 {" + PathKeys(146) + " } } next", true, {}, "next"},
        {"direct_emitter", "{ trans_animation 0 { } } next", true, {}, "next"},
        {"direct_emitter", "{ direction ( 1 ) } next", true, {"Unknown token 'direction'"}, "next"},
        {"direct_emitter", "{ spatial_type global", true, {}, ""},
    };
    for (const Case& c : cases) {
        // The text is cut to 80 characters because a block with 340 path keys would flood the
        // trace.
        SCOPED_TRACE(std::string(c.kind) + " " + c.text.substr(0, 80));
        // The capture is shared by the whole test, so messages of the case before must go first.
        m_log.Clear();
        std::unique_ptr<Emitter> emitter(Emitter::Create(c.kind));
        // The result and the messages are checked apart, because several faults are logged and the
        // block still counts as read.
        EXPECT_EQ(emitter->Read(m_text.Load(c.text)), c.result);
        EXPECT_EQ(m_log.Texts(LOG_ERROR), c.errors);
        // Rest() consumes the tokens it returns, so it has to follow Read and can be asked only
        // once per case.
        EXPECT_EQ(m_text.Rest(), c.rest);
    }
}

TEST_F(EmitterTest, KeyCountsOfZeroMeanNoKeysAndMissingKeysAreZero) {
    const auto none = Make("omni_emitter", "{ rate 3 rate_animation 0 { } }");
    EXPECT_EQ(none->m_rateKeys, nullptr);
    // Without keys the plain rate holds at every effect time.
    EXPECT_EQ(none->RateAt(40000), 3.0f);
    const auto few = Make("omni_emitter", "{ rate_animation 3 { 4 } }");
    ASSERT_NE(few->m_rateKeys, nullptr);
    // Three keys span two intervals. Only the first key is given in the text, so the other two
    // must read as zero.
    EXPECT_EQ(few->m_rateKeyIntervals, 2);
    EXPECT_EQ(few->m_rateKeys[1], 0.0f);
    EXPECT_EQ(few->m_rateKeys[2], 0.0f);
    const auto path = Make<OmniEmitter>("omni_emitter", "{ trans_animation 0 { } }");
    EXPECT_EQ(path->m_moveKeys, nullptr);
    // A one-key path holds its place over the whole cycle.
    const auto one = Make<OmniEmitter>("omni_emitter", "{ trans_animation 1 { ( 1 2 3 ) ( 0 0 0 1 ) } }");
    // The last effect time is the hardest for a single key, as there is no second key to blend
    // towards.
    ASSERT_EQ(one->Emit(m_list, 1, 65535, Matrix4::Identity()), 1u);
    EXPECT_EQ(Created()[0].position, Vec3(1, 2, 3));
}

TEST_F(EmitterTest, SampleBlocksReadWholeAndWithoutMessages) {
    for (const char* kind : {"omni_emitter", "direct_emitter"}) {
        SCOPED_TRACE(kind);
        // The extra word proves that the reader stops at the end of the block and does not run
        // into what follows.
        const std::string text = psysgen::SampleEmitterBlock(kind) + " next";
        std::unique_ptr<Emitter> emitter(Emitter::Create(kind));
        EXPECT_TRUE(emitter->Read(m_text.Load(text)));
        EXPECT_EQ(m_text.Rest(), "next");
        EXPECT_NE(emitter->m_rateKeys, nullptr);
    }
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty());
    // A kind that is not an emitter gives an empty block text.
    EXPECT_EQ(psysgen::SampleEmitterBlock("gravity"), "");
}

} // namespace
} // namespace kyv
