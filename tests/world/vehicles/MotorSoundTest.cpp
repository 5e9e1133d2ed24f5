// The engine sound over the sound system on OpenAL Soft's loopback device
// (the sound tests' tone bank): the cross-fade of neighbouring bands and the
// pitch, the gear rises and drops, the airborne load, the distance and
// same-sound silences, and the description's checks.
#include "world/vehicles/MotorSound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/SoundTestSupport.h"

namespace kyv::ai {
namespace {

// The same-sound limit holds only for the first description named since
// start-up; this name takes that place before any test runs, and the other
// names here are registered before a test can fill the registry.
int32_t RegisterMotorTestNames() {
    // The first registration gets the lowest free index, so calling this before the loop is what
    // gives this name index 0. The return value is kept so that a test can check it.
    const int32_t first = MotorSound::RegisterName("MotorSndFirst");
    for (const char* name : {"MotorSndFade", "MotorSndGears", "MotorSndOther", "MotorSndLong"})
        MotorSound::RegisterName(name);
    return first;
}
// A namespace-scope constant is initialised before main runs the tests, which is how the names get
// in ahead of them. The order among source files is not fixed by the language, so the test that
// depends on index 0 asserts it first.
const int32_t kMotorFirstIndex = RegisterMotorTestNames();

// Bands are given in rpm as start and length: in MotorSndFade the first runs from 1000 to 3000 and
// the second from 2500 to 5000, so they overlap for 500. MotorSndFirst and MotorSndOther give no
// range and run on the default 0 .. 10000, where a position of 0.2 means 2,000 rpm.
constexpr char kMotorTables[] = R"(
MotorSndFade = {
  min_rpm = 0, max_rpm = 10000,
  on_load = { { sample = "tone", start = 1000, length = 2000, natural = 1000 },
              { sample = "tone_music", start = 2500, length = 2500, natural = 2500 } },
  off_load = { { sample = "tone_ui", start = 0, length = 10000, natural = 2000 } },
}
MotorSndGears = {
  min_rpm = 0, max_rpm = 8000, gear_up = 6000, def_gear_up_lower = 3000,
  gear_up_lower_1_2 = 3500, gear_up_lower_2_3 = 4000, gear_up_lower_3_4 = 4300, gear_up_lower_4_5 = 4500,
  on_load = { { sample = "tone", start = 0, length = 8000, natural = 4000 } }, off_load = {},
}
MotorSndFirst = { on_load = { { sample = "tone", start = 0, length = 10000, natural = 1000 } }, off_load = {} }
MotorSndOther = { on_load = { { sample = "tone", start = 0, length = 10000, natural = 1000 } }, off_load = {} }
)";

class MotorSoundTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        Start();
        ASSERT_TRUE(m_started);
        ASSERT_TRUE(GetScriptServer().ExecuteString(kMotorTables, "motors"));
        // One Update is a frame of 50 ms, and the expected numbers follow from it: a rate of 5 a
        // second moves 0.25 a frame, a rate of 1 a second moves 0.05.
        GetGameTimer().SetDelta(0.05f);
        Sound().SetListener(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{}, Vec3{});
    }
    void TearDown() override {
        // The motors hold emitters, so they are destroyed before the base fixture's teardown runs.
        m_motors.clear();
        GetGameTimer().SetDelta(0.0f);
        // Console variables outlive a test, so the ones changed here go back to their defaults and
        // cannot alter the next test.
        for (const char* name : {"veh_motorSndEnable", "veh_motorSndMaxSame", "veh_motorSndSmooth"})
            FindCvar(name)->SetFromString(FindCvar(name)->GetDefault());
        test::SoundTest::TearDown();
    }

    // The reference stays valid while more motors are made, since the vector moves the owning
    // pointers and not the motors. The table's name serves both to find the global and as the name
    // the motor registers under. A value is returned, so a failure can only be an EXPECT here, not
    // an ASSERT.
    MotorSound& Motor(const char* table) {
        m_motors.push_back(std::make_unique<MotorSound>());
        ScriptDict description;
        EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable(table, description)) << table;
        EXPECT_TRUE(m_motors.back()->Load(description, table));
        return *m_motors.back();
    }
    // Frames on the ground, on load, without boost, at full volume.
    static void Run(MotorSound& motor, int frames, float rpm, int32_t gear = 0, int32_t wheels = 4,
                    const Vec3& at = Vec3{}, bool boost = false) {
        // The rpm is a fraction of the description's range, not a speed: 0.275 on 0 .. 10000 is
        // 2,750 rpm. Wheels is the number touching the ground, with 0 meaning airborne.
        for (int i = 0; i < frames; ++i) motor.Update(gear, at, rpm, wheels, true, boost, 1.0f);
    }

    std::vector<std::unique_ptr<MotorSound>> m_motors;
};

TEST_F(MotorSoundTest, NeighbouringBandsCrossFadeAndEachSampleIsPitchedByItsNaturalSpeed) {
    MotorSound& motor = Motor("MotorSndFade");
    // The fades come from the overlap of neighbours: the first band ends at 1000 + 2000 = 3000 and
    // the second starts at 2500, so one fades out and the other in over the same 500 rpm.
    EXPECT_EQ(motor.GetOnLoad().fadeOut[0], 500.0f);
    EXPECT_EQ(motor.GetOnLoad().fadeIn[1], 500.0f);
    SoundEmitter* emitter = motor.GetEmitter();
    ASSERT_NE(emitter, nullptr);

    Run(motor, 40, 0.275f); // the position rises to the target: 2,750 rpm
    ASSERT_FLOAT_EQ(motor.GetPosition(), 0.275f);
    // 2,750 rpm is the middle of the overlap 2500 .. 3000. Each sample plays at the square root of
    // its half share, about 0.707, so the two powers add up to 1. Cues 16 and 17 are the first two
    // load samples and 21 is the first no-load sample.
    EXPECT_NEAR(emitter->GetVolume(16), std::sqrt(0.5f), 0.02f * std::sqrt(0.5f));
    EXPECT_NEAR(emitter->GetVolume(17), std::sqrt(0.5f), 0.02f * std::sqrt(0.5f));
    EXPECT_FALSE(emitter->IsPlaying(21)) << "the no-load set is silent on load";

    // At 2,000 rpm only the first band plays, at full volume and twice its
    // natural pitch: the 440 Hz tone sounds at 880 Hz.
    Run(motor, 20, 0.2f);
    EXPECT_FALSE(emitter->IsPlaying(17));
    EXPECT_FLOAT_EQ(emitter->GetVolume(16), 1.0f);
    // This first stretch is rendered and thrown away, so that the frequency is measured after the
    // change from the earlier mix and pitch.
    Render(0.05);
    EXPECT_NEAR(Render(0.3).Frequency(), 880.0, 6.0);

    // Off load the no-load sample starts and the load samples fade out by
    // veh_motorSndLoadSmooth (5 a second) times the volume factor.
    motor.Update(0, Vec3{}, 0.2f, 4, false, false, 0.5f);
    EXPECT_NEAR(emitter->GetVolume(16), (1.0f - 0.25f) * 0.5f, 1e-5f);
    EXPECT_TRUE(emitter->IsPlaying(21));
    // The no-load sample does not fade in: its first frame is already at full volume times the
    // factor of 0.5.
    EXPECT_NEAR(emitter->GetVolume(21), 0.5f, 1e-5f);
    // The load set stands at 0.75 after the frame above and loses 0.25 a frame, so it reaches zero
    // in three more; five leave a margin.
    for (int i = 0; i < 5; ++i) motor.Update(0, Vec3{}, 0.2f, 4, false, false, 1.0f);
    EXPECT_FALSE(emitter->IsPlaying(16));
}

TEST_F(MotorSoundTest, AnUpshiftRisesToGearUpThenDropsToTheGearsLowerSpeed) {
    MotorSound& motor = Motor("MotorSndGears");
    Run(motor, 1, 0.3f, 2); // out of gear 0: taken at once, nothing queued
    EXPECT_EQ(motor.GetGearIndex(), 2);
    float aims[8] = {};
    EXPECT_EQ(motor.GetQueuedAims(aims, 8), 0);

    Run(motor, 1, 0.3f, 3);
    // An upshift queues a pair of aims, the rise to gear_up first and then the lower speed that
    // belongs to this change, here from 2 to 3.
    ASSERT_EQ(motor.GetQueuedAims(aims, 8), 2);
    EXPECT_FLOAT_EQ(aims[0], 0.75f); // gear_up 6000 / 8000
    EXPECT_FLOAT_EQ(aims[1], 0.5f);  // gear_up_lower_2_3 4000 / 8000
    float highest = 0.0f;
    int frames = 0;
    // The first aim leaves the queue in the frame that reaches it, so that frame's position still
    // counts towards the highest. The frame counter runs on into the next loop and keeps both from
    // hanging if an aim is never reached.
    while (motor.GetQueuedAims(aims, 8) == 2 && frames++ < 100) {
        Run(motor, 1, 0.3f, 3);
        highest = std::max(highest, motor.GetPosition());
    }
    EXPECT_FLOAT_EQ(highest, 0.75f) << "rises to gear_up, ignoring the engine's 0.3";
    // The position lands exactly on the aim without overshooting, even though the last step may be
    // shorter than a full one.
    EXPECT_FLOAT_EQ(motor.GetPosition(), 0.75f);
    while (motor.GetQueuedAims(aims, 8) == 1 && frames++ < 200) Run(motor, 1, 0.3f, 3);
    EXPECT_FLOAT_EQ(motor.GetPosition(), 0.5f);
    Run(motor, 20, 0.3f, 3);
    EXPECT_FLOAT_EQ(motor.GetPosition(), 0.3f) << "then follows the engine again";

    // Downshifts queue nothing.
    Run(motor, 1, 0.3f, 1);
    // The change from 3 to 1 happens in a single frame, unlike a rise of several gears, which goes
    // one gear at a time.
    EXPECT_EQ(motor.GetGearIndex(), 1);
    EXPECT_EQ(motor.GetQueuedAims(aims, 8), 0);
}

TEST_F(MotorSoundTest, AJumpOfGearsIsTakenOneGearAFrameAndTheQueueKeepsItsOrderAsItGrows) {
    MotorSound& motor = Motor("MotorSndGears");
    GetGameTimer().SetDelta(0.0f); // nothing is reached, so every aim stays queued
    Run(motor, 1, 0.0f, 1);
    // Gear 4 is asked for in each frame, but the motor passes through 2 and 3 on the way. Each
    // step appends its own pair, so three steps leave six aims.
    for (int32_t expected : {2, 3, 4}) {
        Run(motor, 1, 0.0f, 4);
        EXPECT_EQ(motor.GetGearIndex(), expected);
    }
    float aims[8] = {};
    ASSERT_EQ(motor.GetQueuedAims(aims, 8), 6);
    // Each pair is 6000 / 8000 followed by the lower speed of its own change: 3500 for 1 to 2,
    // 4000 for 2 to 3 and 4300 for 3 to 4.
    const float expected[6] = {0.75f, 3500.0f / 8000.0f, 0.75f, 0.5f, 0.75f, 4300.0f / 8000.0f};
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(aims[i], expected[i]) << i;
}

TEST_F(MotorSoundTest, AirborneOrBoostingTheTargetRisesByAFifthAndStaysWithinTheRange) {
    const struct {
        int32_t wheels;
        bool boost;
        float rpm;
        float loadFactor;
        float position;
    } cases[] = {
        {4, false, 0.5f, 1.0f, 0.5f},
        {0, false, 0.5f, 1.2f, 0.6f},
        {4, true, 0.5f, 1.2f, 0.6f},
        {0, false, 0.9f, 1.2f, 1.0f}, // 1.08, capped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wheels << " wheels, boost " << c.boost << ", rpm " << c.rpm);
        MotorSound& motor = Motor("MotorSndFade");
        // Sixty frames are three seconds, long enough for both the load factor and the position to
        // settle before they are compared: 0.5 * 1.2 gives 0.6.
        Run(motor, 60, c.rpm, 0, c.wheels, Vec3{}, c.boost);
        EXPECT_FLOAT_EQ(motor.GetLoadFactor(), c.loadFactor);
        EXPECT_FLOAT_EQ(motor.GetPosition(), c.position);
    }
    // Back on the ground the factor falls to 1 at one a second.
    MotorSound& motor = *m_motors.back();
    // This is the motor of the last case, left airborne with a factor of 1.2. Two frames of 0.05 s
    // take off 0.1.
    Run(motor, 2, 0.9f);
    EXPECT_NEAR(motor.GetLoadFactor(), 1.1f, 1e-5f);
}

TEST_F(MotorSoundTest, FarFromTheListenersOrSwitchedOffTheMotorIsSilent) {
    MotorSound& motor = Motor("MotorSndFirst");
    SoundEmitter* emitter = motor.GetEmitter();
    Run(motor, 1, 0.2f, 0, 4, Vec3{74.0f, 0.0f, 0.0f});
    EXPECT_TRUE(emitter->IsPlaying(16));
    // Out of range the cues are stopped, not just turned down, so the emitter's count falls to
    // zero. The limit lies between the 74 units above and these 75.5.
    Run(motor, 1, 0.2f, 0, 4, Vec3{0.0f, 0.0f, 75.5f});
    EXPECT_EQ(emitter->GetCueCount(), 0u);
    // The second listener counts when it is in use.
    Sound().SetSecondListener(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 0.0f, 100.0f}, Vec3{});
    Sound().SetSecondListenerInUse(true);
    // The motor has not moved and is still too far from the first listener, but it is 24.5 units
    // from the second, and one listener in range is enough.
    Run(motor, 1, 0.2f, 0, 4, Vec3{0.0f, 0.0f, 75.5f});
    EXPECT_TRUE(emitter->IsPlaying(16));
    Sound().SetSecondListenerInUse(false);

    // The motor is heard again at the origin first, so that the silence below can come only from
    // the switch.
    Run(motor, 1, 0.2f);
    EXPECT_TRUE(emitter->IsPlaying(16));
    SetCvar("veh_motorSndEnable", "0");
    Run(motor, 1, 0.2f);
    EXPECT_EQ(emitter->GetCueCount(), 0u);
}

TEST_F(MotorSoundTest, OnlyTheNearestMotorsOfTheFirstDescriptionPlay) {
    // The limit applies to index 0 alone; with another index the counts below would mean nothing,
    // so the test stops here.
    ASSERT_EQ(kMotorFirstIndex, 0);
    SetCvar("veh_motorSndMaxSame", "3");
    // Four of the first description at 10 .. 40 units, one of another at 50.
    std::vector<MotorSound*> motors;
    for (int i = 0; i < 4; ++i) motors.push_back(&Motor("MotorSndFirst"));
    motors.push_back(&Motor("MotorSndOther"));
    EXPECT_EQ(motors[0]->GetNameIndex(), 0);
    EXPECT_GT(motors[4]->GetNameIndex(), 0);
    // A motor is ranked against the positions the others had at their last update, so the second
    // pass is the one that compares real distances. The first four stand at 40, 30, 20 and 10:
    // motor 0 has three nearer ones and exceeds the limit of 3, while motor 1 has two and plays.
    for (int pass = 0; pass < 2; ++pass) // the first pass places them all
        for (size_t i = 0; i < motors.size(); ++i)
            Run(*motors[i], 1, 0.2f, 0, 4, Vec3{10.0f * float(4 - i) + 10.0f * float(i == 4), 0.0f, 0.0f});
    // Listed the other way round: the farthest (index 0, at 40) is silent.
    EXPECT_FALSE(motors[0]->GetEmitter()->IsPlaying(16));
    for (size_t i = 1; i < motors.size(); ++i) EXPECT_TRUE(motors[i]->GetEmitter()->IsPlaying(16)) << i;

    SetCvar("veh_motorSndMaxSame", "4");
    // The limit is read at each update, so one frame of this motor is enough: three nearer ones
    // now leave it a place.
    Run(*motors[0], 1, 0.2f, 0, 4, Vec3{40.0f, 0.0f, 0.0f});
    EXPECT_TRUE(motors[0]->GetEmitter()->IsPlaying(16));

    // Motors that went quiet (a wrecked truck stops its motor and is no
    // longer updated) count no more, wherever they last stood.
    SetCvar("veh_motorSndMaxSame", "3");
    for (int i = 1; i < 4; ++i) motors[size_t(i)]->StopAll();
    Run(*motors[0], 1, 0.2f, 0, 4, Vec3{40.0f, 0.0f, 0.0f});
    EXPECT_TRUE(motors[0]->GetEmitter()->IsPlaying(16));
}

TEST_F(MotorSoundTest, ABadDescriptionFailsWithItsMessageAndLeavesTheMotorReset) {
    // Each table is valid script that runs and is refused by Load. The sample s is a good one
    // defined ahead of the table, so six of them fail by their number alone. In Lua 0/0 is NaN and
    // 1/0 is infinity, which slip past simple comparisons and need their own check.
    const struct {
        const char* table;
        const char* message;
    } cases[] = {
        {"{ off_load = {} }", "'on_load' not found!"},
        {"{ on_load = {} }", "'off_load' not found!"},
        {"{ on_load = {s, s, s, s, s, s}, off_load = {} }", "Too many motor sound samples in 'on_load'! 5 is maximum!"},
        {"{ on_load = {}, off_load = {s, s, s, s, s, s} }",
         "Too many motor sound samples in 'off_load'! 5 is maximum!"},
        {"{ on_load = { 5 }, off_load = {} }", "Invalid motor sound sample definition!"},
        {"{ on_load = { { start = 0, length = 1, natural = 1 } }, off_load = {} }",
         "Invalid motor sound sample definition!"},
        {"{ on_load = { { sample = 'tone', start = 0, length = 1 } }, off_load = {} }",
         "Invalid motor sound sample definition!"},
        {"{ on_load = {}, off_load = { { sample = 'tone', start = 0, length = 1, natural = 0 } } }",
         "Invalid motor sound sample definition!"},
        {"{ on_load = { { sample = 'tone', start = 0/0, length = 1, natural = 1 } }, off_load = {} }",
         "Invalid motor sound sample definition!"},
        {"{ on_load = {}, off_load = {}, min_rpm = 3000, max_rpm = 3000 }", "Invalid motor sound sample definition!"},
        {"{ on_load = {}, off_load = {}, min_rpm = -1 }", "Invalid motor sound sample definition!"},
        {"{ on_load = {}, off_load = {}, max_rpm = 1/0 }", "Invalid motor sound sample definition!"},
        {"{ on_load = {}, off_load = {}, gear_up = 0/0 }", "Invalid motor sound sample definition!"},
    };
    MotorSound& motor = Motor("MotorSndGears");
    ScriptDict good, bad;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("MotorSndGears", good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const std::string text =
            std::string("local s = { sample = 'tone', start = 0, length = 1, natural = 1 }\nMotorSndBad = ") + c.table;
        ASSERT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "bad"));
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("MotorSndBad", bad));
        // A playing motor with a description first.
        ASSERT_TRUE(motor.Load(good, "MotorSndGears"));
        Run(motor, 5, 0.5f, 2);
        // Without a cue playing here, the zero count after the failed load would prove nothing.
        ASSERT_GT(motor.GetEmitter()->GetCueCount(), 0u);
        m_log->Clear();
        EXPECT_FALSE(motor.Load(bad, "MotorSndBad"));
        EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{c.message});
        EXPECT_EQ(motor.GetOnLoad().count + motor.GetOffLoad().count, 0);
        EXPECT_EQ(motor.GetNameIndex(), -1);
        // The range goes back to the defaults 0 .. 10000 and does not keep the 0 .. 8000 of the
        // good description loaded just before.
        EXPECT_EQ(motor.GetMinRpm(), 0.0f);
        EXPECT_EQ(motor.GetMaxRpm(), 10000.0f);
        EXPECT_EQ(motor.GetEmitter()->GetCueCount(), 0u);
        // Nothing reaches the sound system afterwards.
        Run(motor, 5, 0.5f);
        EXPECT_EQ(motor.GetEmitter()->GetCueCount(), 0u);
    }
}

TEST_F(MotorSoundTest, ADescriptionLoadsItsBandsAndGearsAndAbsentKeysKeepTheirValues) {
    ASSERT_TRUE(GetScriptServer().ExecuteString(R"(
MotorSndLong = { max_rpm = 4000, gear_up = 5000,
  on_load = {}, off_load = { { sample = "a_sample_name_longer_than_thirty_five_characters", start = 0, length = 3,
                               natural = 2 } } }
)", "long"));
    MotorSound& motor = Motor("MotorSndGears");
    EXPECT_EQ(motor.GetMinRpm(), 0.0f);
    EXPECT_EQ(motor.GetMaxRpm(), 8000.0f);
    EXPECT_EQ(motor.GetPosition(), 0.0f) << "the sound starts at the bottom of its range";
    EXPECT_EQ(motor.GetOnLoad().count, 1);
    // A band without a neighbour has nothing to cross-fade with, so both its fades are zero.
    EXPECT_EQ(motor.GetOnLoad().fadeIn[0], 0.0f);
    EXPECT_EQ(motor.GetOnLoad().fadeOut[0], 0.0f);
    EXPECT_EQ(motor.GetOffLoad().count, 0);
    const int32_t index = motor.GetNameIndex();
    EXPECT_GE(index, 0);
    EXPECT_EQ(MotorSound::RegisterName("MotorSndGears"), index);

    // Loaded again from a table without the range: it keeps 0 .. 8000 for
    // min_rpm; max_rpm and gear_up are its own, the aim capped at the range.
    Run(motor, 10, 0.5f, 1);
    // This upshift fills the queue on purpose, so that the load below has old aims to drop.
    Run(motor, 1, 0.5f, 2);
    float aims[4] = {};
    ASSERT_EQ(motor.GetQueuedAims(aims, 4), 2);
    ScriptDict description;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("MotorSndLong", description));
    ASSERT_TRUE(motor.Load(description, "MotorSndLong"));
    EXPECT_EQ(motor.GetMinRpm(), 0.0f);
    EXPECT_EQ(motor.GetMaxRpm(), 4000.0f);
    EXPECT_EQ(motor.GetPosition(), 0.0f);
    // Back in gear 0, the motor takes the next gear at once without queueing, so the later step
    // from 1 to 2 leaves exactly one pair.
    EXPECT_EQ(motor.GetGearIndex(), 0);
    EXPECT_EQ(motor.GetQueuedAims(aims, 4), 0) << "the old description's aims are gone";
    // A sample name is cut to 35 characters, and the description still loads.
    EXPECT_EQ(std::string(motor.GetOffLoad().names[0].c_str()), "a_sample_name_longer_than_thirty_fi");
    EXPECT_EQ(motor.GetOffLoad().natural[0], 2.0f);
    Run(motor, 1, 0.5f, 1);
    Run(motor, 1, 0.5f, 2);
    ASSERT_EQ(motor.GetQueuedAims(aims, 4), 2);
    EXPECT_EQ(aims[0], 1.0f);                      // gear_up 5000 over 4000, capped
    // The speed was turned into a fraction when the first table was loaded, and the new range does
    // not rescale it: it stays 0.4375 and does not become 3500 / 4000 = 0.875.
    EXPECT_FLOAT_EQ(aims[1], 3500.0f / 8000.0f);   // gear_up_lower_1_2 kept as the fraction it was
}

TEST_F(MotorSoundTest, TheBundledDemoDescriptionLoads) {
    std::ifstream file(std::string(KYV_SOURCE_DATA) + "/gamedata/motor_sounds.lua", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(GetScriptServer().ExecuteString(text.c_str(), "motor_sounds"));
    // The log is cleared after the script has run, so the error count at the end covers the load
    // itself.
    m_log->Clear();
    MotorSound& motor = Motor("MotorSnd_demo");
    EXPECT_EQ(motor.GetOnLoad().count, 3);
    EXPECT_EQ(motor.GetOffLoad().count, 2);
    EXPECT_EQ(motor.GetMinRpm(), 1000.0f);
    EXPECT_EQ(motor.GetMaxRpm(), 8000.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

// A plain TEST without the fixture, since the second half needs a run without a sound system. The
// names it adds stay registered for the rest of the run.
TEST(MotorSoundRegistryTest, NamesAreKeptForTheRunAndListedMotorsAreCappedAtSixteen) {
    // Names longer than a slot find their own entry again.
    const char* longName = "MotorSndANameLongerThanThirtyTwoCharacters";
    const int32_t longIndex = MotorSound::RegisterName(longName);
    ASSERT_GE(longIndex, 0) << "the registry had room";
    EXPECT_EQ(MotorSound::RegisterName(longName), longIndex);
    EXPECT_EQ(MotorSound::RegisterName(nullptr), -1);
    int32_t last = longIndex;
    // One attempt more than the registry can hold must be refused even if it were empty; the loop
    // ends at the first refusal, leaving -1 in last.
    for (int i = 0; i < MotorSound::kMaxNames + 1 && last >= 0; ++i)
        last = MotorSound::RegisterName(("MotorSndFill" + std::to_string(i)).c_str());
    EXPECT_EQ(last, -1) << "a full registry takes no new name";
    // A full registry still finds the names it holds, with their old indices.
    EXPECT_EQ(MotorSound::RegisterName(longName), longIndex);
    EXPECT_EQ(MotorSound::RegisterName("MotorSndFirst"), 0);

    // Without a sound system a motor has no emitter and runs silent.
    ASSERT_EQ(SoundSystem::Get(), nullptr);
    const int32_t before = MotorSound::GetListedCount();
    {
        std::vector<std::unique_ptr<MotorSound>> motors;
        // One motor more than the list can hold: the last is made all the same but is not listed.
        for (int i = 0; i < MotorSound::kMaxListed + 1; ++i) motors.push_back(std::make_unique<MotorSound>());
        EXPECT_EQ(MotorSound::GetListedCount(), MotorSound::kMaxListed);
        EXPECT_EQ(motors[0]->GetEmitter(), nullptr);
        motors[0]->Update(1, Vec3{}, 0.5f, 4, true, false, 1.0f);
        motors[0]->SetPosition(Vec3{1.0f, 2.0f, 3.0f});
        motors[0]->StopAll();
        // The gear is tracked without an emitter, so a silent motor keeps its state.
        EXPECT_EQ(motors[0]->GetGearIndex(), 1);
    }
    // The motors are gone at the end of the block and have left the list; destroying the unlisted
    // one must not lower the count further.
    EXPECT_EQ(MotorSound::GetListedCount(), before);
}

} // namespace
} // namespace kyv::ai
