// The vehicles' small helpers: colour packing and blending, the up-axis
// turn, random times, the bonus list, and the cue functions over the sound
// system on OpenAL Soft's loopback device (the sound tests' tone bank).
#include "world/vehicles/VehicleMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "sound/SoundTestSupport.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

TEST(VehicleMathTest, ColoursPackAndBlendByteByByte) {
    struct PackCase {
        float r, g, b, a;
        uint32_t packed;
    };
    const PackCase packs[] = {
        {1.0f, 0.0f, 0.0f, 1.0f, 0xFFFF0000u},
        {0.0f, 0.5f, 1.0f, 0.0f, 0x00007FFFu}, // 127.5 truncates to 127
        {2.0f, -1.0f, 0.0f, 1.0f, 0xFFFE0100u}, // 510 and -255 keep their low bytes
        {NAN, INFINITY, 1.0f, 1.0f, 0xFF0000FFu}, // not finite: 0
    };
    for (const PackCase& c : packs) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b << " " << c.a);
        EXPECT_EQ(PackColor(c.r, c.g, c.b, c.a), c.packed);
    }

    struct LerpCase {
        uint32_t a, b;
        float t;
        uint32_t blended;
    };
    const LerpCase lerps[] = {
        {0xFF000000u, 0x00FFFFFFu, 0.5f, 0x7F7F7F7Fu},
        {0x12345678u, 0x9ABCDEF0u, 1.0f, 0x12345678u}, // t = 1 gives a
        {0x12345678u, 0x9ABCDEF0u, 0.0f, 0x9ABCDEF0u}, // t = 0 gives b
        {0x00000064u, 0x000000C8u, 0.25f, 0x000000AFu}, // 200 x 0.75 + 100 x 0.25
    };
    for (const LerpCase& c : lerps) {
        SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << " " << c.t);
        EXPECT_EQ(LerpColor(c.a, c.b, c.t), c.blended);
    }
}

TEST(VehicleMathTest, RotateAroundUpAxisTurnsAboutWorldY) {
    Vec3 out;
    const Vec3& same = RotateAroundUpAxis(out, Vec3{0.0f, 2.0f, 1.0f}, 90.0f);
    EXPECT_EQ(&same, &out);
    EXPECT_NEAR(out.x, 1.0f, 1e-5f);
    EXPECT_NEAR(out.y, 2.0f, 1e-5f); // the up component stays
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);
    RotateAroundUpAxis(out, Vec3{1.0f, 0.0f, 0.0f}, -90.0f);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.z, 1.0f, 1e-5f);
    RotateAroundUpAxis(out, Vec3{3.0f, -1.0f, 4.0f}, 360.0f);
    EXPECT_NEAR(out.x, 3.0f, 1e-4f);
    EXPECT_NEAR(out.z, 4.0f, 1e-4f);
}

TEST(VehicleMathTest, RandomTimeFromNowLiesBetweenTheTwoSpans) {
    GameTimer& timer = GetGameTimer();
    const float saved = timer.GetGameTime();
    timer.SetGameTime(100.0f);
    SRand(7);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(RandomTimeFromNow(2.0f, 2.0f), 102.0f);
        const float t = RandomTimeFromNow(1.0f, 3.0f);
        EXPECT_GE(t, 101.0f);
        EXPECT_LE(t, 103.0f);
    }
    timer.SetGameTime(saved);
}

TEST(VehicleMathTest, EraseBonusEntryClosesTheGapAndRefusesForeignEntries) {
    BonusEntry list[4] = {{EntityId(1), 1.0f}, {EntityId(2), 2.0f}, {EntityId(3), 3.0f}, {EntityId(9), 9.0f}};
    int32_t count = 3;
    EXPECT_TRUE(EraseBonusEntry(&list[0], list, count));
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].id.value, 2);
    EXPECT_EQ(list[1].id.value, 3);
    EXPECT_EQ(list[3].id.value, 9); // past the count: untouched
    EXPECT_TRUE(EraseBonusEntry(&list[1], list, count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[0].id.value, 2);
    // Outside the counted entries, or another list: nothing changes.
    const BonusEntry other{EntityId(5), 5.0f};
    EXPECT_FALSE(EraseBonusEntry(&list[1], list, count));
    EXPECT_FALSE(EraseBonusEntry(&other, list, count));
    EXPECT_FALSE(EraseBonusEntry(nullptr, list, count));
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(EraseBonusEntry(&list[0], list, count));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(EraseBonusEntry(&list[0], list, count));
}

TEST(VehicleMathTest, CueFunctionsWithoutASoundSystemDoNothing) {
    ASSERT_EQ(SoundSystem::Get(), nullptr);
    SetCueVolume(3, 0.5f);
    SetCuePosition(kNoCueHandle, Vec3{1.0f, 2.0f, 3.0f});
    PauseCue(3, true);
}

class VehicleCueTest : public test::SoundTest {};

TEST_F(VehicleCueTest, CueFunctionsReachOnlyALiveCue) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    const int startErrors = SoundErrors(); // the fixture's data has some on purpose
    const CueHandle live = sound.PlayCue("tone", 0, 1.0f, Vec3{});
    ASSERT_NE(live, kNoCueHandle);

    SetCueVolume(live, 0.25f);
    EXPECT_FLOAT_EQ(sound.GetCueVolume(live), 0.25f);
    PauseCue(live, true);
    EXPECT_TRUE(sound.IsCuePaused(live));
    PauseCue(live, false);
    EXPECT_FALSE(sound.IsCuePaused(live));
    SetCuePosition(live, Vec3{5.0f, 0.0f, 0.0f}); // no way to read it back; must not disturb the cue
    EXPECT_TRUE(sound.IsCuePlaying(live));

    // -1 reaches nothing.
    SetCueVolume(kNoCueHandle, 0.5f);
    PauseCue(kNoCueHandle, true);
    SetCuePosition(kNoCueHandle, Vec3{});
    EXPECT_FLOAT_EQ(sound.GetCueVolume(live), 0.25f);
    EXPECT_FALSE(sound.IsCuePaused(live));

    // A short cue that has ended: its handle reaches neither its old record
    // nor anything else.
    const CueHandle ended = sound.PlayCue("tone_short", 0, 1.0f, Vec3{});
    ASSERT_NE(ended, kNoCueHandle);
    Render(0.3); // the 0.1 s blip ends and the frame frees its record
    ASSERT_FALSE(sound.IsCueLive(ended));
    SetCueVolume(ended, 0.75f);
    PauseCue(ended, true);
    SetCuePosition(ended, Vec3{1.0f, 1.0f, 1.0f});
    EXPECT_FALSE(sound.IsCueLive(ended));
    EXPECT_FLOAT_EQ(sound.GetCueVolume(live), 0.25f);
    EXPECT_FALSE(sound.IsCuePaused(live));
    EXPECT_EQ(SoundErrors(), startErrors);
}

} // namespace
