// Particle systems and effect files without a renderer: the system block and
// its initial particles, the per-frame step of a system instance (start
// point, burst and emission states, ageing to death, movement types, bounds,
// saves), and the effect grammar (playback words, limits, bindings, names).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Lexan.h"
#include "core/Rand.h"
#include "particles/Attractor.h"
#include "particles/Emitter.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlePool.h"
#include "particles/ParticleSystem.h"
#include "particles/ParticleSystemInst.h"
#include "particles/ParticleTrails.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysBlocks.h"

namespace kyv {
namespace {

using test::LogCapture;

// An effect parsed from text with its own tokenizer and table memory, and
// system instances over a pool of their own.
class ParticleSystemTest : public ::testing::Test {
protected:
    // The reader only borrows the tokenizer and table arena, so both must stay members that live
    // as long as it does. The fixed seed makes any random draws repeat from run to run.
    void SetUp() override {
        ASSERT_TRUE(m_pool.Init());
        m_reader.lexan = &m_lexan;
        m_reader.tables = &m_tables;
        SRand(7);
    }
    void TearDown() override {
        // Hands the particles back while the pool still exists. Looped tests have already released
        // their instances by now, so Release must bear a second call.
        for (auto& inst : m_insts) inst->Release();
    }

    // Each call replaces the effect, which ends every ParticleSystem reference taken from the
    // previous one. A test that parses in a loop therefore releases its instance before the next
    // case.
    bool Parse(const std::string& text, const char* name = "particles\\test.psys") {
        m_effect = std::make_unique<ParticleEffect>();
        // LoadText gets a bare pointer and size, so the text is copied into a member that outlives
        // the call rather than left in the caller's temporary.
        m_text = text;
        return ParticleEffect::LoadText(m_text.data(), m_text.size(), name, *m_effect, m_reader);
    }
    // An effect of one system "s" with the given keys, parsed (asserting).
    ParticleSystem& System(const std::string& keys, const std::string& extra = "") {
        // The extra text lands after the system's closing brace but still inside the effect, where
        // emitters, attractors and the binders block belong.
        const bool ok = Parse("effect { system s { " + keys + " } " + extra + " }");
        // A gtest ASSERT returns without a value and so cannot be used in a function that returns
        // a reference. After a failure here the test runs on.
        EXPECT_TRUE(ok) << keys;
        EXPECT_EQ(m_effect->GetSystemCount(), 1u);
        return *m_effect->GetSystem(0);
    }
    // Each instance sits behind its own unique_ptr, so references handed out earlier stay valid
    // when the vector grows; the save test holds several at once.
    ParticleSystemInst& Inst(const ParticleSystem& system) {
        m_insts.push_back(std::make_unique<ParticleSystemInst>());
        EXPECT_TRUE(m_insts.back()->Init(system, m_pool, m_records));
        return *m_insts.back();
    }
    // Advances one frame with the owner's velocity at zero and the frame scale derived from dt. A
    // test that needs another owner velocity calls Update itself.
    static void Step(ParticleSystemInst& inst, float dt = 0.1f, uint16_t effectTime = 0,
                     const Matrix4& transform = Matrix4::Identity()) {
        inst.Update(dt, effectTime, FrameScale(dt), transform, Vec3{0, 0, 0}, "test", 1.0f);
    }
    // Flattens the block list into one vector, taking only the first count entries of each block.
    // The result is a copy, so it must be fetched again after each step.
    static std::vector<Particle> Live(const ParticleSystemInst& inst) {
        std::vector<Particle> out;
        const ParticleBlockList& list = inst.GetParticles();
        for (uint32_t b = 0; b < list.GetBlockCount(); ++b)
            out.insert(out.end(), list.GetEntry(b).particles,
                       list.GetEntry(b).particles + list.GetEntry(b).count);
        return out;
    }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    Lexan m_lexan;
    TableArena m_tables;
    EffectReader m_reader;
    std::string m_text;
    std::unique_ptr<ParticleEffect> m_effect;
    ParticlePool m_pool;
    TrailRecordPool m_records;
    // Declared last and so destroyed first, before the record pool, the particle pool and the
    // effect the instances were set up with.
    std::vector<std::unique_ptr<ParticleSystemInst>> m_insts;
};

// ---------------------------------------------------------------------------
// The system block

TEST_F(ParticleSystemTest, SystemKeysFillTheDescriptionAndTheInitialParticlesTakeTheValuesReadBeforeThem) {
    // The order of keys is the point: scaleX, color and lifetime stand before the particles key
    // and reach the particles, while scaleY and lifetime_rrange stand after it and do not.
    ParticleSystem& s = System(
        "lifetime 2 scaleX 1.5 color 0x80FF0000 particles 2 { 1.0 (1 2 3) (0 1 0) 2.5 (0 0 0) (0 0 0) } "
        "scaleY 0.5 twist -1 start_time -3 move_type full_inherit lifetime_rrange 0.5 bogus");
    EXPECT_EQ(s.m_lifetime, 2.0f);
    EXPECT_EQ(s.m_lifetimeRRange, 0.5f);
    // Scales are fixed point with 1024 as one: 1.5 * 1024 = 1536, and 0.5 * 1024 = 512 below.
    EXPECT_EQ(s.m_scaleX, 1536);
    EXPECT_EQ(s.m_scaleY, 512);
    EXPECT_EQ(s.m_twist, -512); // times 512, not 1024
    // The negative start_time of -3 ends up as zero.
    EXPECT_EQ(s.m_startTime, 0.0f);
    EXPECT_EQ(s.m_moveType, uint32_t(kMoveFullInherit));
    EXPECT_EQ(s.m_visualizer, nullptr);
    ASSERT_EQ(s.m_initialCount, 2u);
    const Particle& first = s.m_initialParticles[0];
    // Ages are stored as a 16-bit share of the life: 1.0 / 2 * 65536 = 32768. The second
    // particle's 2.5 / 2 = 1.25 keeps only its fraction, 0.25 * 65536 = 16384.
    EXPECT_EQ(first.age, 32768); // 1.0 is half the life
    EXPECT_EQ(s.m_initialParticles[1].age, 16384); // 2.5 wraps past the end
    EXPECT_EQ(first.position.y, 2.0f);
    EXPECT_EQ(first.velocity.y, 1.0f);
    EXPECT_EQ(first.scaleX, 1536);
    EXPECT_EQ(first.scaleY, 1024); // scaleY came later
    EXPECT_EQ(first.color, 0x80FF0000u);
    // The rate is in age units per second, a whole life of 65536 spread over the lifetime of 2
    // seconds.
    EXPECT_FLOAT_EQ(first.ageRate, 65536.0f / 2.0f); // no range yet when they were read
    // An unknown word is logged and skipped without failing the parse, unlike the malformed blocks
    // of the next test.
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "Unknown token 'bogus' in particle system"), 1);
}

TEST_F(ParticleSystemTest, MalformedSystemBlocksFailTheFile) {
    // The two short particle cases differ in where they break: the first lacks its velocity group,
    // while the second has a complete particle and then a number where the count of 1 calls for
    // the closing brace.
    const struct {
        const char* keys;
        const char* message;
    } cases[] = {
        {"lifetime", "number expected after 'lifetime'"},
        {"particles -1 { }", "initial particle count -1"},
        {"particles 4097 { }", "initial particle count 4097"},
        {"particles 1 ( )", "Expected '{'"},
        {"particles 1 { 0 (0 0 0) }", "failed read expected token"},
        {"particles 1 { 0 (0 0 0) (0 0 0) 0 }", "Expected '}' - number"},
        {"type sparkles { }", "Unsupported particle system visualizer 'sparkles'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // A capture of its own for each case, so that the count of exactly one message is not
        // blurred by earlier cases.
        LogCapture log;
        EXPECT_FALSE(Parse(std::string("effect { system s { ") + c.keys + " } }"));
        EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1) << ::testing::PrintToString(log.Lines());
    }
    // A system block without its brace.
    EXPECT_FALSE(Parse("effect { system s lifetime 1 }"));
}

// ---------------------------------------------------------------------------
// The per-frame step

TEST_F(ParticleSystemTest, EmissionStartsAtTheSystemsStartPointOfTheCycle) {
    // The effect time is the place in the cycle as a share of 65536, so 0.5 starts at 32768 and
    // 32767 is one unit early. Only the fraction of a start time counts: 1 acts as 0, and 1.75
    // starts at 0.75 * 65536 = 49152, one past the time tried.
    const struct {
        const char* startTime;
        uint16_t effectTime;
        bool emits;
    } cases[] = {
        {"0.5", 32767, false}, {"0.5", 32768, true}, {"1", 0, true}, {"0", 0, true}, {"1.75", 49151, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.startTime) + " at " + std::to_string(c.effectTime));
        // A lifetime of 5 outlasts the 0.1 second step, so a count of zero means nothing was
        // emitted, not that particles have already died.
        ParticleSystem& s = System(std::string("lifetime 5 start_time ") + c.startTime,
                                   "omni_emitter e { rate 100 } binders { e s }");
        ParticleSystemInst& inst = Inst(s);
        Step(inst, 0.1f, c.effectTime);
        EXPECT_EQ(inst.GetParticleCount() > 0, c.emits);
        inst.Release();
    }
}

TEST_F(ParticleSystemTest, TheBurstPlaysOnceUntilEmissionIsStoppedRatherThanPaused) {
    // The long lifetime keeps the first burst alive throughout, so the particle count alone tells
    // how often the burst has played.
    ParticleSystem& s = System("lifetime 100 particles 2 { 0 (1 0 0) (0 0 0) 0 (2 0 0) (0 0 0) }");
    ParticleSystemInst& inst = Inst(s);
    Matrix4 at = Matrix4::FromTranslation(Vec3{10, 0, 0});
    Step(inst, 0.1f, 0, at);
    ASSERT_EQ(inst.GetParticleCount(), 2u);
    EXPECT_EQ(Live(inst)[1].position.x, 12.0f); // placed by the transform
    // Pausing and starting again leaves the burst marked as done, so the count stays at 2.
    inst.PauseEmission();
    Step(inst);
    inst.StartEmission();
    Step(inst);
    EXPECT_EQ(inst.GetParticleCount(), 2u);
    // Stopping re-arms the burst but neither removes live particles nor plays it at once; the next
    // start does that, giving 2 + 2 = 4.
    inst.StopEmission();
    Step(inst);
    EXPECT_EQ(inst.GetParticleCount(), 2u);
    inst.StartEmission();
    Step(inst);
    EXPECT_EQ(inst.GetParticleCount(), 4u);
}

TEST_F(ParticleSystemTest, AParticleOfOneSecondAgesBy6553AStepAndDiesInItsEleventh) {
    ParticleSystem& s = System("lifetime 1 particles 1 { 0 (0 0 0) (1 0 0) }");
    ParticleSystemInst& inst = Inst(s);
    // A step adds 65536 * 0.1 = 6553.6, cut to 6553. The burst particle is already aged in the
    // step that creates it, so after ten steps it stands at 65530, and the eleventh would pass
    // 65536.
    for (int step = 1; step <= 10; ++step) {
        Step(inst);
        ASSERT_EQ(inst.GetParticleCount(), 1u) << step;
        EXPECT_EQ(Live(inst)[0].age, 6553 * step);
    }
    EXPECT_NEAR(Live(inst)[0].position.x, 1.0f, 1e-5f); // a system without a type still moves
    Step(inst);
    EXPECT_EQ(inst.GetParticleCount(), 0u);
}

TEST_F(ParticleSystemTest, AnAgeStepThatIsNotFiniteOrSpansALifeEndsTheParticle) {
    // With a lifetime of 0.000001 one step is about 6.5e9 age units, far beyond a whole life. NaN
    // fails every ordered comparison, and converting an out-of-range float to an integer is
    // undefined in C++, so such steps must be caught before the conversion. A negative lifetime
    // gives a negative step, which ends the particle too.
    const struct {
        const char* lifetime;
        float dt;
        const char* age;
    } cases[] = {{"0.000001", 0.1f, "0.5"}, {"1", NAN, "0.5"}, {"1", 1e30f, "0.5"}, {"-1", 0.1f, "0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.lifetime) + " " + std::to_string(c.dt));
        ParticleSystem& s = System(std::string("lifetime ") + c.lifetime + " particles 1 { " + c.age + " (0 0 0) (0 0 0) }");
        ParticleSystemInst& inst = Inst(s);
        Step(inst, c.dt);
        EXPECT_EQ(inst.GetParticleCount(), 0u);
        inst.Release();
    }
}

TEST_F(ParticleSystemTest, OwnerMovesCarryParticlesByTheirMovementType) {
    const Matrix4 start = Matrix4::Identity();
    const Matrix4 moved = Matrix4::FromTranslation(Vec3{1, 0, 0});
    const Matrix4 turned = Matrix4::RotationY(1.5707964f);
    // All cases begin with the particle at (2, 0, 0) moving along +z. A turn about the origin does
    // not shift the owner's position, so inherit_position leaves the particle in place, while
    // full_inherit swings both position and velocity. The force flag carries even a free particle
    // along.
    const struct {
        const char* moveType;
        const Matrix4* to;
        bool force;
        Vec3 position, velocity;
    } cases[] = {
        {"inherit_position", &moved, false, {3, 0, 0}, {0, 0, 1}},
        {"inherit_position", &turned, false, {2, 0, 0}, {0, 0, 1}},
        {"free", &moved, false, {2, 0, 0}, {0, 0, 1}},
        {"velocity_inherit", &moved, false, {2, 0, 0}, {0, 0, 1}},
        {"free", &moved, true, {3, 0, 0}, {0, 0, 1}},
        {"full_inherit", &turned, false, {0, 0, -2}, {1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.moveType) + (c.force ? " forced" : ""));
        ParticleSystem& s =
            System(std::string("lifetime 100 move_type ") + c.moveType + " particles 1 { 0 (2 0 0) (0 0 1) }");
        ParticleSystemInst& inst = Inst(s);
        // A step of zero length creates the burst without moving or ageing it, so any later change
        // comes from SetTransform alone.
        Step(inst, 0.0f);
        inst.SetTransform(*c.to, start, c.force);
        const Particle p = Live(inst)[0];
        // The quarter turn is a rounded float, so its cosine is not exactly zero and the
        // comparisons need a tolerance.
        EXPECT_NEAR(p.position.x, c.position.x, 1e-5f);
        EXPECT_NEAR(p.position.y, c.position.y, 1e-5f);
        EXPECT_NEAR(p.position.z, c.position.z, 1e-5f);
        EXPECT_NEAR(p.velocity.x, c.velocity.x, 1e-5f);
        EXPECT_NEAR(p.velocity.z, c.velocity.z, 1e-5f);
        inst.Release();
    }
}

TEST_F(ParticleSystemTest, BoundsAreTheOriginWhenEmptyAndWidenByEachParticlesScale) {
    ParticleSystem& s = System("lifetime 100 scaleX 2 particles 2 { 0 (1 0 0) (0 0 0) 0 (-1 3 0) (0 0 0) }");
    ParticleSystemInst& inst = Inst(s);
    // No step has run yet, so the burst has not been created and the list is empty.
    BoundingBox box = inst.ComputeBounds();
    EXPECT_EQ(box.min.x, 0.0f);
    EXPECT_EQ(box.max.y, 0.0f);
    Step(inst, 0.0f);
    box = inst.ComputeBounds();
    // The 2048 is scaleX 2 in fixed point, giving r of about 1.202. The box thus runs from -2.202
    // to 2.202 in x and up to 4.202 in y.
    const float r = 2048 * 0.00058694824f;
    EXPECT_FLOAT_EQ(box.min.x, -1.0f - r);
    EXPECT_FLOAT_EQ(box.max.x, 1.0f + r);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f + r);
    EXPECT_FLOAT_EQ(box.min.z, -r);
}

TEST_F(ParticleSystemTest, TheOnCreationAttractorsSeeOnlyTheNewParticlesAndVelocityInheritAddsTheOwners) {
    // A gravity of 9.8 applied with a frame scale of 1 moves only the new
    // particle's velocity on its creation frame.
    ParticleSystem& s = System("lifetime 100 move_type velocity_inherit particles 1 { 0 (0 0 0) (0 0 0) }",
                               "gravity g " + psysgen::SampleAttractorBlock("gravity") +
                                   " binders { g s on_creation }");
    ASSERT_EQ(s.m_onCreationCount, 1u);
    ParticleSystemInst& inst = Inst(s);
    // Called directly because Step passes a zero owner velocity; the 5 along z given here must
    // turn up in the new particle's velocity.
    inst.Update(0.1f, 0, 3.0f, Matrix4::Identity(), Vec3{0, 0, 5}, "test", 1.0f);
    const float vy = Live(inst)[0].velocity.y;
    EXPECT_LT(vy, 0.0f);
    EXPECT_EQ(Live(inst)[0].velocity.z, 5.0f);
    Step(inst);
    // The comparison can be exact: the attractor is bound only for creation, so nothing touches
    // this velocity in a later step.
    EXPECT_EQ(Live(inst)[0].velocity.y, vy); // not applied again
}

TEST_F(ParticleSystemTest, SavedInstancesComeBackAndDamagedOnesAreRefused) {
    // The three particles differ in age, position or velocity, so a load that mixed up their order
    // would show in the byte comparison.
    ParticleSystem& s = System("lifetime 100 particles 3 { 0 (1 0 0) (0 0 0) 0.5 (2 0 0) (0 1 0) 1 (3 0 0) (0 0 0) }");
    ParticleSystemInst& inst = Inst(s);
    Step(inst);
    // Paused after the burst has played, so the save carries a state that differs from a fresh
    // instance in both emission and burst.
    inst.PauseEmission();
    BinaryBuffer saved;
    inst.Save(saved);

    ParticleSystemInst& back = Inst(s);
    saved.Rewind();
    ASSERT_TRUE(back.Load(saved));
    // Load must consume exactly what Save wrote; a remainder would mean the two disagree about the
    // layout.
    EXPECT_EQ(saved.GetRemaining(), 0u);
    EXPECT_FALSE(back.IsEmitting());
    // If this flag were lost, the loaded instance would play its burst again on top of the
    // restored particles.
    EXPECT_TRUE(back.IsBurstDone());
    ASSERT_EQ(back.GetParticleCount(), 3u);
    EXPECT_EQ(std::memcmp(Live(back).data(), Live(inst).data(), 3 * sizeof(Particle)), 0);

    // The block count of the list cut to nothing, and a buffer that ends in
    // the list.
    BinaryBuffer bad;
    // The damage is done to a copy, because the intact bytes are needed again for the shortened
    // buffer below.
    bad.Write(saved.GetData(), saved.GetSize());
    bad.GetData()[0] = 0;
    ParticleSystemInst& refused = Inst(s);
    EXPECT_FALSE(refused.Load(bad));
    // A refused load must leave the instance empty, not half filled.
    EXPECT_EQ(refused.GetParticleCount(), 0u);
    BinaryBuffer cut;
    cut.Write(saved.GetData(), 40);
    EXPECT_FALSE(Inst(s).Load(cut));
}

// ---------------------------------------------------------------------------
// Effect files

TEST_F(ParticleSystemTest, AMinimalEffectIsLoopedWithItsCycleAndTheDefaultBounds) {
    ASSERT_TRUE(Parse("effect { cycle_time 2 }", "particles\\fire_big.psys"));
    // Only the extension is dropped; the folder and its backslash stay part of the name.
    EXPECT_STREQ(m_effect->GetName(), "particles\\fire_big");
    EXPECT_EQ(m_effect->GetSystemCount(), 0u);
    EXPECT_TRUE(m_effect->IsLooped());
    EXPECT_EQ(m_effect->GetCycleTime(), 2.0f);
    EXPECT_EQ(m_effect->GetBounds().min.y, -1.0f);
    EXPECT_EQ(m_effect->GetBounds().max.z, 1.0f);

    // The bounds block stands after the effect's closing brace and lists three minima, then three
    // maxima.
    ASSERT_TRUE(Parse("effect { bogus } effect_bound { ( -2 -3 -4 5 6 7 ) }", "a.b/effect"));
    EXPECT_STREQ(m_effect->GetName(), "a.b/effect"); // a dot before the last slash is no extension
    EXPECT_EQ(m_effect->GetBounds().min.z, -4.0f);
    EXPECT_EQ(m_effect->GetBounds().max.x, 5.0f);
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "Unknown token 'bogus' in particle effect"), 1);

}

// A file cut short anywhere before the effect's closing brace (inside a
// system, its ramp table, an emitter, the binders, or between them) is no
// effect: it fails, whatever the inner blocks made of their end.
TEST_F(ParticleSystemTest, AnEffectCutShortInsideAnyBlockFails) {
    const std::string text = "effect { cycle_time 4 system s { lifetime 1 particles 1 { 0 (0 0 0) (0 1 0) } }"
                             " omni_emitter e { rate 20 velocity 3 } color_ramp c " +
                             psysgen::SampleAttractorBlock("color_ramp") + " binders { e s\n c s } }";
    // The whole text has to parse first, so that each failure below can only come from the cut.
    ASSERT_TRUE(Parse(text));
    ASSERT_EQ(m_effect->GetSystemCount(), 1u);
    const size_t last = text.rfind('}');
    int cuts = 0;
    // Starts at the effect's own opening brace and stops before its closing one, so every prefix
    // tried is an unfinished effect. Cutting only at blanks keeps the tokens whole.
    for (size_t at = text.find('{'); at < last; ++at) {
        if (text[at] != ' ') continue;
        SCOPED_TRACE(text.substr(0, at));
        LogCapture log;
        EXPECT_FALSE(Parse(text.substr(0, at)));
        EXPECT_GE(log.Count(LOG_ERROR), 1);
        ++cuts;
    }
    // Guards against a change of the text that would leave the loop with hardly any cuts to try.
    EXPECT_GT(cuts, 20);
    LogCapture log;
    EXPECT_FALSE(Parse("effect { cycle_time 4 system s { lifetime 1"));
    // The whole list is compared, so the blocks cut short inside the effect may not add errors of
    // their own.
    EXPECT_EQ(log.Texts(LOG_ERROR),
              std::vector<std::string>{"Particles: effect 'particles\\test.psys' ends before its closing '}'"});
}

TEST_F(ParticleSystemTest, OnlyTheExactWordLoopedPlaysInALoop) {
    // An effect without this key is looped, so the words other than the exact one must actively
    // switch looping off, including the one that differs only in case.
    const struct {
        const char* word;
        bool looped;
    } cases[] = {{"looped", true}, {"once", false}, {"stop", false}, {"Looped", false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(Parse(std::string("effect { playback_mode ") + c.word + " }"));
        EXPECT_EQ(m_effect->IsLooped(), c.looped) << c.word;
    }
}

TEST_F(ParticleSystemTest, MalformedEffectsFailWithTheirMessage) {
    std::string systems, emitters, attractors;
    // 21 systems or emitters and 61 attractors are each too many for one effect. The numbered
    // names keep them distinct, so it is the count that fails and not a repeated name.
    for (int i = 0; i < 21; ++i) {
        systems += "system s" + std::to_string(i) + " { } ";
        emitters += "omni_emitter e" + std::to_string(i) + " { } ";
    }
    for (int i = 0; i < 61; ++i) attractors += "gravity g" + std::to_string(i) + " { } ";
    // In the binding cases one side exists and the other does not, so each message names the
    // missing side. The last case has no system word before the brace, hence the empty name.
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"system s { }", "Expect 'effect'"},
        {"effect cycle_time 1", "Expect '{'"},
        {"effect { " + systems + "}", "Too many systems in effect particles\\test"},
        {"effect { " + emitters + "}", "Too many emitters in effect particles\\test"},
        {"effect { " + attractors + "}", "Too many attractors in effect particles\\test"},
        {"effect { cycle_time }", "number expected after 'cycle_time'"},
        {"effect { binders ( ) }", "Expect '{'"},
        {"effect { } effect_bound ( 1 2 3 4 5 6 )", "Expect '{'"},
        {"effect { } effect_bound { ( 1 2 3 4 5 6 ) ", "Expect '}'"},
        {"effect { system s { } binders { g s } }", "Can't find emitter/attractor 'g' for binding"},
        {"effect { omni_emitter e { } binders { e t } }", "Can't find particle system 't' for binding"},
        {"effect { omni_emitter e { } binders { e } }", "Can't find particle system '' for binding"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        LogCapture log;
        EXPECT_FALSE(Parse(c.text));
        EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1) << ::testing::PrintToString(log.Lines());
    }
}

TEST_F(ParticleSystemTest, BindingLinesFillTheEmitterAndBothAttractorLists) {
    const std::string gravity = psysgen::SampleAttractorBlock("gravity");
    ASSERT_TRUE(Parse("effect {\n"
                      "  system a { lifetime_rrange 0.25 }\n"
                      "  system b { lifetime_rrange 0.75 }\n"
                      "  omni_emitter e1 { }\n"
                      "  omni_emitter e2 { }\n"
                      "  gravity g1 " + gravity + "  gravity g2 " + gravity + "  gravity g3 " + gravity +
                      "  binders {\n"
                      "    e1 a\n"
                      "    e1 b\n"
                      "    e2 b\n"
                      "    g1 a on_creation\n"
                      "    g2 a regular\n"
                      "    g3\n"
                      "    a\n"
                      "    g1 b }\n"
                      "}\n"));
    const ParticleSystem& a = *m_effect->GetSystem(0);
    const ParticleSystem& b = *m_effect->GetSystem(1);
    EXPECT_EQ(a.m_emitter, m_effect->GetEmitter(0));
    EXPECT_EQ(b.m_emitter, m_effect->GetEmitter(1)); // replaced by the later binding
    // The range is stored on the emitter, which both systems shared: binding a set 0.25, then
    // binding b overwrote it with 0.75. It stays so even though b ends up with the other emitter.
    EXPECT_EQ(m_effect->GetEmitter(0)->m_lifetimeRRange, 0.75f); // the last system bound gave its range
    EXPECT_EQ(m_effect->GetEmitter(1)->m_lifetimeRRange, 0.75f);
    ASSERT_EQ(a.m_onCreationCount, 1u);
    EXPECT_EQ(a.m_onCreationAttractors[0], m_effect->GetAttractor(0));
    // The word regular and no word at all both lead to this list, which keeps the order of the
    // binding lines.
    ASSERT_EQ(a.m_attractorCount, 2u);
    EXPECT_EQ(a.m_attractors[0], m_effect->GetAttractor(1));
    EXPECT_EQ(a.m_attractors[1], m_effect->GetAttractor(2)); // the two-line form
    ASSERT_EQ(b.m_attractorCount, 1u);
    EXPECT_EQ(b.m_attractors[0], m_effect->GetAttractor(0)); // one attractor, two systems
}

TEST_F(ParticleSystemTest, EffectNamesOf63CharactersLoadAndLongerOnesFail) {
    const std::string name63(63, 'n');
    // The argument is 68 characters long with its extension, so the limit applies to the name
    // after the extension is removed.
    EXPECT_TRUE(Parse("effect { }", (name63 + ".psys").c_str()));
    EXPECT_EQ(m_effect->GetName(), name63);
    LogCapture log;
    EXPECT_FALSE(Parse("effect { }", (name63 + "n.psys").c_str()));
    // The message in code page 1251, as the game's logs have it.
    EXPECT_EQ(log.Count(LOG_ERROR, "\xD1\xEB\xE8\xF8\xEA\xEE\xEC \xE4\xEB\xE8\xED\xED\xEE\xE5 \xE8\xEC\xFF "
                                   "\xFD\xF4\xF4\xE5\xEA\xF2\xE0 '" + name63 + "n'"),
              1);
}

} // namespace
} // namespace kyv
