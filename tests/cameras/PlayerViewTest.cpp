// The player view: shakes (the tail of a shake, the radius falloff, the
// record limit, refresh by id, the cooldown, refused arguments), fades and
// flashes with the clock held after a reset, the fade rectangle recorded
// into the command stream, the state record (round trip, cut records, a
// count out of range) and the screen effects over a particle storage of a
// few renderer-free effects (the wide variant, visibility to one view).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "cameras/PlayerView.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDataFolder.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/EffectEntity.h"

namespace kyv {
namespace {

// Every Update in these tests gets the identity, so no view rotation enters the measured offsets.
const Matrix4 kViewTransform = Matrix4::Identity();

// Reduces the summed offset to one number, so tests can compare strength without knowing the
// jitter's direction. The roll is dropped here and checked through m_totalShakeRoll.
float ShakeLength(const PlayerView& view) {
    Vec3 offset;
    float roll = 0.0f;
    view.GetShake(offset, roll);
    return offset.Length();
}

// Shared ground for the shake, fade and state tests. Shakes take their start and end from the
// global game timer, so each test starts at time 0 with a fixed random seed, and the log capture
// lets tests count warnings and errors.
class PlayerViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
        At(0.0f);
        SRand(11);
    }
    // The game timer outlives the fixture, so time and delta go back to 0 for whatever test runs
    // next.
    void TearDown() override {
        At(0.0f);
        GetGameTimer().SetDelta(0.0f);
        m_log.reset();
    }
    static void At(float time) { GetGameTimer().SetGameTime(time); }
    // One frame of the fade clock: the game timer's raw frame time is dt.
    static void FadeFrame(PlayerView& view, float dt) {
        // The timer must advance before DrawFade, which moves the fade clock by the frame time it
        // finds there. Calling DrawFade alone would reuse the previous frame's step.
        GetGameTimer().Advance(true, dt, 0.0f);
        view.DrawFade();
    }

    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(PlayerViewTest, ShakeFadesToNothingInItsLastTenthAndGoesAfterItsDuration) {
    PlayerView view(0);
    view.AddShake(Vec3(), 100.0f, 1.0f, 10.0f, 2.0f, -1);
    ASSERT_EQ(view.m_shakeCount, 1);
    At(1.0f);
    view.Update(Vec3(), 0.0f, kViewTransform);
    EXPECT_GT(ShakeLength(view), 0.0f);

    // The last tenth of a 2 s shake runs from 1.8 to 2.0. At these samples the strength is already
    // exactly 0, yet the record still counts, even at 2.0 itself.
    for (float t : {1.91f, 1.95f, 2.0f}) {
        At(t);
        view.Update(Vec3(), 0.0f, kViewTransform);
        EXPECT_EQ(ShakeLength(view), 0.0f) << t;
        EXPECT_EQ(view.m_totalShakeRoll, 0.0f) << t;
        EXPECT_EQ(view.m_shakeCount, 1) << t;
    }
    // A shake is removed only once the time is past its end, so the check needs a moment later
    // than 2.0.
    At(2.01f);
    view.Update(Vec3(), 0.0f, kViewTransform);
    EXPECT_EQ(view.m_shakeCount, 0);
}

TEST_F(PlayerViewTest, ShakeWeakensLinearlyWithDistanceToNothingAtItsRadius) {
    // The share is 1 - distance / radius, held at 0 from the radius outwards. With a radius of 10,
    // a distance of 7.5 gives 0.25, and 15 gives 0 rather than -0.5, which would shake in reverse.
    const struct {
        float distance;
        float share;
    } cases[] = {{0.0f, 1.0f}, {5.0f, 0.5f}, {7.5f, 0.25f}, {10.0f, 0.0f}, {15.0f, 0.0f}};
    // Filled by the case at distance 0, which must therefore stay first in the table; the other
    // cases are measured against it.
    float full = 0.0f, fullRoll = 0.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        PlayerView view(0);
        At(0.1f); // sin(now x frequency) is not 0
        view.AddShake(Vec3{1.0f, 2.0f, 3.0f}, 10.0f, 2.0f, 5.0f, 0.0f, -1);
        // Seeded after AddShake and right before Update, so the random numbers Update draws are
        // the same in each case and only the distance changes the result.
        SRand(5); // the same jitter for every distance
        view.Update(Vec3{1.0f + c.distance, 2.0f, 3.0f}, 0.016f, kViewTransform);
        // No duration: the shake keeps its strength and lasts the one frame.
        if (c.distance == 0.0f) {
            full = ShakeLength(view);
            fullRoll = view.m_totalShakeRoll;
            ASSERT_GT(full, 0.0f);
        }
        EXPECT_NEAR(ShakeLength(view), full * c.share, 1e-5f);
        EXPECT_NEAR(view.m_totalShakeRoll, fullRoll * c.share, 1e-5f);
        // With a duration of 0 the shake ends at its start time of 0.1, so the first update after
        // that removes it.
        At(0.11f);
        view.Update(Vec3(), 0.016f, kViewTransform);
        EXPECT_EQ(view.m_shakeCount, 0);
    }
}

TEST_F(PlayerViewTest, ThirtyThirdShakeIsDroppedAndRefreshByIdNeverAdds) {
    PlayerView view(1);
    // Ids run from 0 to 31 in the order of the slots, so slot i holds id i. The checks on slots 31
    // and 5 below rely on this.
    for (int32_t i = 0; i < PlayerView::kMaxShakes; ++i) view.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, i);
    ASSERT_EQ(view.m_shakeCount, 32);
    // Both the anonymous shake and the unknown id 99 find the array full. They are dropped and do
    // not overwrite the last slot.
    view.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, -1);
    view.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, 99);
    EXPECT_EQ(view.m_shakeCount, 32);
    EXPECT_EQ(view.m_shakes[31].id, 31);

    At(1.0f);
    // Id 5 is already held, so its slot is rewritten even with the array full. Every argument
    // replaces the old value and the time restarts: start 1, end 1 + 4 = 5.
    view.AddShake(Vec3{4.0f, 0.0f, 0.0f}, 20.0f, 3.0f, 7.0f, 4.0f, 5);
    EXPECT_EQ(view.m_shakeCount, 32);
    const PlayerView::Shake& s = view.m_shakes[5];
    EXPECT_EQ(s.startTime, 1.0f);
    EXPECT_EQ(s.endTime, 5.0f);
    EXPECT_EQ(s.duration, 4.0f);
    EXPECT_EQ(s.amplitude, 3.0f);
    EXPECT_EQ(s.frequency, 7.0f);
    EXPECT_EQ(s.radius, 20.0f);
    EXPECT_EQ(s.origin.x, 4.0f);

    // Below the limit an id nobody holds adds a shake; -1 always adds.
    PlayerView fresh(0);
    fresh.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, 7);
    fresh.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, 7);
    fresh.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, -1);
    fresh.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, -1);
    // The two calls with id 7 share one record and the two with -1 take one each, which makes 3.
    EXPECT_EQ(fresh.m_shakeCount, 3);
}

TEST_F(PlayerViewTest, ShakeWithAFrequencyOfZeroOrLessOrAValueNotFiniteIsRefusedWithOneWarning) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row spoils one argument and keeps the others valid, so a refusal can be traced to that
    // argument alone.
    const struct {
        const char* name;
        Vec3 origin;
        float radius, amplitude, frequency, duration;
    } cases[] = {
        {"frequency 0", Vec3(), 10, 1, 0, 2},           {"negative frequency", Vec3(), 10, 1, -5, 2},
        {"frequency nan", Vec3(), 10, 1, nan, 2},       {"frequency inf", Vec3(), 10, 1, inf, 2},
        {"amplitude inf", Vec3(), 10, inf, 5, 2},       {"radius nan", Vec3(), nan, 1, 5, 2},
        {"duration inf", Vec3(), 10, 1, 5, inf},        {"origin nan", Vec3{0, nan, 0}, 10, 1, 5, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerView view(0);
        const int warnings = m_log->Count(LOG_WARNING);
        view.AddShake(c.origin, c.radius, c.amplitude, c.frequency, c.duration, -1);
        // AddShakeOnce has to refuse the same values before it touches its cooldown. Otherwise a
        // bad call would block the next good one.
        view.AddShakeOnce(c.origin, c.radius, c.amplitude, c.frequency, c.duration, -1);
        EXPECT_EQ(view.m_shakeCount, 0);
        EXPECT_EQ(m_log->Count(LOG_WARNING), warnings + 2); // one per refused call
        EXPECT_EQ(view.m_shakeCooldown, -1.0f);              // a refused shake starts no cooldown
        view.Update(Vec3(), 0.016f, kViewTransform);
        EXPECT_EQ(ShakeLength(view), 0.0f);
    }
    EXPECT_EQ(m_log->Count(LOG_FATAL), 0);
}

TEST_F(PlayerViewTest, ShakeOnceWaitsForItsCooldown) {
    PlayerView view(0);
    // The accepted call starts a cooldown equal to the shake's duration of 0.5 s, and the second
    // call is ignored while it runs.
    view.AddShakeOnce(Vec3(), 10.0f, 1.0f, 5.0f, 0.5f, -1);
    view.AddShakeOnce(Vec3(), 10.0f, 1.0f, 5.0f, 0.5f, -1);
    EXPECT_EQ(view.m_shakeCount, 1);
    EXPECT_EQ(view.m_shakeCooldown, 0.5f);
    // The cooldown runs on the time step passed to Update: 0.5 - 0.3 leaves 0.2 and still blocks,
    // and the next 0.3 uses it up. The game time stays at 0, so the first shake does not expire
    // and the count can reach 2.
    view.Update(Vec3(), 0.3f, kViewTransform);
    view.AddShakeOnce(Vec3(), 10.0f, 1.0f, 5.0f, 0.5f, -1);
    EXPECT_EQ(view.m_shakeCount, 1);
    view.Update(Vec3(), 0.3f, kViewTransform);
    view.AddShakeOnce(Vec3(), 10.0f, 1.0f, 5.0f, 0.5f, -1);
    EXPECT_EQ(view.m_shakeCount, 2);

    // The roll comes back in radians.
    view.m_totalShakeRoll = 90.0f;
    Vec3 offset;
    float roll = 0.0f;
    view.GetShake(offset, roll);
    EXPECT_NEAR(roll, kPi / 2.0f, 1e-6f);
}

TEST_F(PlayerViewTest, SecondFadeStartsFromTheColourTheFirstReached) {
    PlayerView view(0);
    // Reset starts the hold of kFadeDelayFrames frames. The later FadeTo calls in this test run
    // without a hold, because only Reset is followed by one.
    view.Reset();
    view.FadeTo(ai::ViewColour{0, 0, 0, 1}, 1.0f);
    // Five frames after the reset the clock holds: still the start (clear).
    for (int i = 0; i < PlayerView::kFadeDelayFrames; ++i) FadeFrame(view, 0.1f);
    EXPECT_FLOAT_EQ(view.m_fadeTimer, 1.0f);
    EXPECT_FLOAT_EQ(view.m_fadeColour.a, 0.0f);
    // Five steps of 0.1 s out of 1 s bring the alpha from 0 halfway to 1.
    for (int i = 0; i < 5; ++i) FadeFrame(view, 0.1f);
    EXPECT_NEAR(view.m_fadeColour.a, 0.5f, 1e-5f);

    // The new fade takes the colour on screen as its start, so the picture does not jump. From 0.5
    // towards 0 over 1 s, one step of 0.1 gives 0.5 x 0.9 = 0.45.
    view.FadeTo(ai::ViewColour{0, 0, 0, 0}, 1.0f);
    EXPECT_NEAR(view.m_fadeFrom.a, 0.5f, 1e-5f);
    FadeFrame(view, 0.1f);
    EXPECT_NEAR(view.m_fadeColour.a, 0.45f, 1e-5f);
    // Together with the frame above this makes 1.1 s, safely past the end whatever the rounding of
    // the steps. A timer of -1 marks that no fade runs.
    for (int i = 0; i < 10; ++i) FadeFrame(view, 0.1f);
    EXPECT_EQ(view.m_fadeColour.a, 0.0f);
    EXPECT_EQ(view.m_fadeTimer, -1.0f); // a clear end is no fade any more

    // Without a running fade the start is the target's opposite alpha.
    view.FadeTo(ai::ViewColour{0, 0, 0, 0}, 1.0f);
    // The target alpha is 0, so the start is 1 - 0 = 1. A fade to clear thus begins fully covered
    // instead of doing nothing visible.
    EXPECT_EQ(view.m_fadeFrom.a, 1.0f);
}

TEST_F(PlayerViewTest, FlashIsWhiteAtOnceAndClearAfterItsTimeAndAnOpaqueEndIsHeld) {
    PlayerView view(0);
    view.Reset();
    view.Flash(ai::ViewColour{1, 1, 1, 1}, 0.5f);
    // The held clock keeps the flash at its full colour, so none of its 0.5 s is spent during the
    // frames right after a reset.
    for (int i = 0; i < PlayerView::kFadeDelayFrames; ++i) {
        FadeFrame(view, 0.1f);
        EXPECT_EQ(view.m_fadeColour.a, 1.0f);
        EXPECT_EQ(view.m_fadeColour.r, 1.0f);
    }
    // Five steps of 0.1 s use up the 0.5 s, but their sum may miss it by a rounding error. Hence
    // the tolerance, and one more frame before the timer is expected to be -1.
    for (int i = 0; i < 5; ++i) FadeFrame(view, 0.1f);
    EXPECT_NEAR(view.m_fadeColour.a, 0.0f, 1e-5f);
    FadeFrame(view, 0.1f);
    EXPECT_EQ(view.m_fadeTimer, -1.0f);

    // An opaque end stays drawn however long the frames run on.
    view.FadeTo(ai::ViewColour{0, 0, 0, 1}, 0.0f);
    for (int i = 0; i < 200; ++i) FadeFrame(view, 0.05f);
    EXPECT_EQ(view.m_fadeColour.a, 1.0f);
    EXPECT_NE(view.m_fadeTimer, -1.0f);
}

TEST_F(PlayerViewTest, DrawFadeRecordsOneFullScreenRectangleOnlyWhileTheColourShows) {
    // DrawFade records into these buffers, so they have to exist before the first call and are
    // released at the end of the test.
    ASSERT_TRUE(rend::AllocCommandBuffers());
    rend::ResetDebugPoints();
    PlayerView view(0);
    view.DrawFade(); // no fade: nothing
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, 0u);

    // Channels outside 0..1 stay in their own byte.
    view.FadeTo(ai::ViewColour{2.0f, 0.5f, -1.0f, 0.5f}, 0.0f);
    view.DrawFade();
    rend::CommandStreamStats s = rend::GetCommandStreamStats();
    ASSERT_EQ(s.writeCount, 1u);
    EXPECT_EQ(s.writeCommands[0].opcode, uint32_t(rend::kDebugOpRect2D));
    // The bytes are alpha, red, green and blue from the top. 2.0 is clamped to FF, 0.5 gives 127.5
    // cut to 7F, and -1.0 is clamped to 00. Without the clamp the red value would spill into the
    // alpha byte.
    EXPECT_EQ(s.writeCommands[0].p2, 0x7FFF7F00u);
    // The command does not hold the rectangle itself; p1 tells where its data lies in the command
    // data.
    const rend::CommandUnit* rect = rend::GetCommandData(uint32_t(s.writeCommands[0].p1));
    ASSERT_NE(rect, nullptr);
    // The whole screen in pixels.
    EXPECT_EQ(rect->f[0], 0.0f);
    EXPECT_EQ(rect->f[1], 0.0f);
    EXPECT_EQ(rect->f[2], float(rend::g_cvarWidth.GetInt()));
    EXPECT_EQ(rect->f[3], float(rend::g_cvarHeight.GetInt()));

    view.FadeTo(ai::ViewColour{1, 1, 1, 0}, 0.0f);
    view.DrawFade(); // clear: nothing more
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, 1u);
    rend::ReleaseCommandBuffers();
}

TEST_F(PlayerViewTest, StateRecordRoundTripsAndACutRecordKeepsWhatItHolds) {
    PlayerView view(0);
    // Origin, radius and id differ from shake to shake, so records loaded in the wrong order would
    // be noticed.
    for (int32_t i = 0; i < 3; ++i) view.AddShake(Vec3{float(i), 1, 2}, 10.0f + i, 1.0f, 5.0f, 2.0f, i);
    // Fills the summed offset and roll before saving, so the round trip also covers values that
    // only Update computes.
    view.Update(Vec3(), 0.016f, kViewTransform);
    view.FadeTo(ai::ViewColour{0.25f, 0.5f, 0.75f, 1.0f}, 2.0f);
    BinaryBuffer image;
    view.SaveState(image);
    // The layout is the count (4), the shake records, the summed offset (12) and roll (4), three
    // colours of four floats (48), then the fade timer and its inverse time (8). A new saved field
    // changes this sum.
    ASSERT_EQ(image.GetSize(), 4 + 3 * PlayerView::kShakeRecordSize + 12 + 4 + 48 + 8);

    PlayerView back(0);
    back.LoadState(image);
    EXPECT_EQ(image.GetRemaining(), 0u);
    ASSERT_EQ(back.m_shakeCount, 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::memcmp(&back.m_shakes[i], &view.m_shakes[i], sizeof(PlayerView::Shake)), 0) << i;
    }
    EXPECT_EQ(back.m_totalShakeOffset, view.m_totalShakeOffset);
    EXPECT_EQ(back.m_totalShakeRoll, view.m_totalShakeRoll);
    EXPECT_EQ(back.m_fadeTarget.b, 0.75f);
    EXPECT_EQ(back.m_fadeFrom.a, 0.0f);
    EXPECT_EQ(back.m_fadeTimer, 2.0f);
    // The inverse of the 2 s fade time, 1/2.
    EXPECT_EQ(back.m_fadeInvTime, 0.5f);

    // Cut inside the third record: two records, the rest as it was.
    BinaryBuffer cut;
    // The count still says 3, but only 30 bytes of the third record follow. The loader keeps the
    // complete records and leaves the fade at its idle value, and a short record is not reported
    // as an error.
    cut.Write(image.GetData(), 4 + 2 * PlayerView::kShakeRecordSize + 30);
    PlayerView partial(0);
    partial.LoadState(cut);
    EXPECT_EQ(partial.m_shakeCount, 2);
    EXPECT_EQ(partial.m_shakes[1].id, 1);
    EXPECT_EQ(partial.m_fadeTimer, -1.0f);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
}

TEST_F(PlayerViewTest, StateRecordWithAShakeCountOutsideTheRecordsResetsTheView) {
    // 33 is one above the limit of 32, -1 would pass a check of the upper bound alone, and the
    // largest int would overflow when multiplied by the record size.
    for (int32_t count : {33, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        PlayerView view(0);
        // The view starts with a shake and a fade of its own, so the zero count and the idle timer
        // below prove a reset and not just a skipped load.
        view.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, -1);
        view.FadeTo(ai::ViewColour{0, 0, 0, 1}, 1.0f);
        BinaryBuffer image;
        image.WriteValue(count);
        // Forty records' worth of bytes follow, more than a count of 33 asks for, so the refusal
        // comes from the count and not from running out of data.
        for (int i = 0; i < 40; ++i) image.Write(std::string(PlayerView::kShakeRecordSize, '\x7f').data(), 60);
        const int errors = m_log->Count(LOG_ERROR);
        view.LoadState(image);
        EXPECT_EQ(m_log->Count(LOG_ERROR), errors + 1);
        EXPECT_EQ(view.m_shakeCount, 0);
        EXPECT_EQ(view.m_fadeTimer, -1.0f);
    }
}

// A record whose shake or fade values the update cannot work with (a shake
// that would never end, a fade clock of not-a-number) resets the view.
TEST_F(PlayerViewTest, StateRecordWithUnusableValuesResetsTheView) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each function spoils one field of a view that is otherwise valid. The lambdas capture
    // nothing, as a plain function pointer requires, so the special values arrive as arguments.
    const struct {
        const char* what;
        void (*damage)(PlayerView& saved, float nan, float inf);
    } cases[] = {
        {"shake end", [](PlayerView& v, float n, float) { v.m_shakes[0].endTime = n; }},
        {"shake frequency", [](PlayerView& v, float, float) { v.m_shakes[0].frequency = 0.0f; }},
        {"shake jitter", [](PlayerView& v, float, float i) { v.m_shakes[0].jitter.y = i; }},
        {"fade timer", [](PlayerView& v, float n, float) { v.m_fadeTimer = n; }},
        {"fade colour", [](PlayerView& v, float, float i) { v.m_fadeFrom.g = i; }},
        {"fade inverse time", [](PlayerView& v, float, float) { v.m_fadeInvTime = -1.0f; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlayerView saved(0);
        saved.AddShake(Vec3(), 10.0f, 1.0f, 5.0f, 2.0f, -1);
        saved.FadeTo(ai::ViewColour{0, 0, 0, 1}, 1.0f);
        // The fields are written directly because AddShake would refuse such values. SaveState
        // stores them as they are, which leaves the checking to LoadState.
        c.damage(saved, nan, inf);
        BinaryBuffer image;
        saved.SaveState(image);
        PlayerView view(0);
        const int errors = m_log->Count(LOG_ERROR);
        view.LoadState(image);
        EXPECT_EQ(m_log->Count(LOG_ERROR), errors + 1);
        EXPECT_EQ(view.m_shakeCount, 0);
        EXPECT_EQ(view.m_fadeTimer, -1.0f);
    }
}

// The picture shakes: a copy of the camera moves by the summed offset and
// rolls by the summed roll; no shake leaves it as it was.
TEST_F(PlayerViewTest, TheSummedShakeMovesAndRollsACameraCopy) {
    PlayerView view(0);
    Camera camera;
    camera.m_position = Vec3(0.0f, 2.0f, 0.0f);
    camera.m_target = Vec3(0.0f, 2.0f, 10.0f);
    camera.m_up = Vec3(0.0f, 1.0f, 0.0f);
    Camera still = camera;
    // Both sums are still 0 here, and the comparison is exact: a camera without shake must not
    // drift through rounding.
    ShakeCamera(view, still);
    EXPECT_EQ(still.m_position, camera.m_position);
    EXPECT_EQ(still.m_up, camera.m_up);

    view.m_totalShakeOffset = Vec3(0.5f, -0.25f, 0.0f);
    view.m_totalShakeRoll = 90.0f; // degrees
    // Position and target move by the same offset, 2 - 0.25 = 1.75 in height, so the view
    // direction stays along z and the roll turns only the up vector.
    ShakeCamera(view, camera);
    EXPECT_NEAR(camera.m_position.x, 0.5f, 1e-5f);
    EXPECT_NEAR(camera.m_position.y, 1.75f, 1e-5f);
    EXPECT_NEAR(camera.m_target.x, 0.5f, 1e-4f);
    EXPECT_NEAR(camera.m_target.z, 10.0f, 1e-4f);
    // The absolute value leaves open to which side the camera rolls.
    EXPECT_NEAR(std::fabs(camera.m_up.x), 1.0f, 1e-4f) << "rolled a quarter turn";
    EXPECT_NEAR(camera.m_up.y, 0.0f, 1e-4f);
}

// --- Screen effects --------------------------------------------------------

constexpr struct {
    const char* file;
    const char* text;
} kViewEffectFiles[] = {
    {"particles/rain.psys",
     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
     " binders { e s } playback_mode once cycle_time 10 }"},
    {"particles/rain_wide.psys",
     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 60 velocity 1 }"
     " binders { e s } playback_mode once cycle_time 10 }"},
    {"particles/dust.psys",
     "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
     " binders { e s } playback_mode once cycle_time 10 }"},
};

// Runs the screen effects on real entities and a real particle storage. The effect files are
// written once per suite into a temporary folder, while the entities, the storage and the current
// camera are set up anew for each test.
class PlayerViewEffectsTest : public ai::entitytest::ContainerFixture {
protected:
    static void SetUpTestSuite() {
        ContainerFixture::SetUpTestSuite();
        s_data = new test::TempDataFolder;
        if (!s_data->Create("kyv_player_view")) return;
        for (const auto& file : kViewEffectFiles) s_data->Put(file.file, file.text);
    }
    static void TearDownTestSuite() {
        delete s_data;
        s_data = nullptr;
    }
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(ai::EffectEntity::s_classInfo));
        // The files are indexed before the particle storage starts, so that the effects can be
        // found by name.
        ASSERT_TRUE(s_data->Index());
        ASSERT_TRUE(ParticlesStorage::Init());
        LoadDefs("Def = { EffectEntity = { class = 'EffectEntity' }, plain = {} }");
        m_camera.m_aspect = 16.0f / 9.0f;
        SetCurrentCamera(&m_camera);
    }
    void TearDown() override {
        // The current camera points at a member of this fixture and must be cleared before the
        // fixture goes. The entities hold effect instances, so their container is destroyed before
        // the particle storage shuts down.
        SetCurrentCamera(nullptr);
        rend::g_cvarSplitScreenMode.SetInt(0);
        ai::DestroyEntityContainer();
        ContainerFixture::TearDown();
        ParticlesStorage::Shutdown();
        GetFileServer()->Shutdown();
    }
    // Gives the name of the effect an entity really plays, which shows the variant chosen and not
    // the name asked for. An entity of another class or without an effect gives the fallback
    // instead of a null access.
    static std::string Played(const ai::BaseEntity* entity) {
        const ai::EffectEntity* effect = KyvCast<ai::EffectEntity>(entity);
        const ParticleEffect* played = effect != nullptr ? effect->GetEffectInstance().GetEffect() : nullptr;
        return played != nullptr ? played->GetName() : "";
    }

    static inline test::TempDataFolder* s_data = nullptr;
    Camera m_camera;
};

TEST_F(PlayerViewEffectsTest, WideScreenPicksTheWideVariantWhenItExists) {
    // The wide variant needs an aspect of at least 1.5, no split screen and a current camera to
    // read the aspect from. Failing any of these, or when no wide file exists, the plain name is
    // played.
    const struct {
        const char* name;
        float aspect;
        int32_t split;
        bool camera;
        const char* effect;
        const char* played; // as the storage keeps its names
    } cases[] = {
        {"16:9", 16.0f / 9.0f, 0, true, "rain", "particles\\rain_wide"},
        {"exactly 1.5", 1.5f, 0, true, "rain", "particles\\rain_wide"},
        {"16:9 without a wide variant", 16.0f / 9.0f, 0, true, "dust", "particles\\dust"},
        {"4:3", 4.0f / 3.0f, 0, true, "rain", "particles\\rain"},
        {"split screen", 16.0f / 9.0f, 1, true, "rain", "particles\\rain"},
        {"no current camera", 16.0f / 9.0f, 0, false, "rain", "particles\\rain"},
    };
    PlayerView view(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_camera.m_aspect = c.aspect;
        rend::g_cvarSplitScreenMode.SetInt(c.split);
        SetCurrentCamera(c.camera ? &m_camera : nullptr);
        // All cases use slot 2 of the same view, so from the second case on each start also
        // replaces the effect before it.
        ai::BaseEntity* entity = view.StartScreenEffect(2, std::string("particles/").append(c.effect).c_str());
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(Played(entity), c.played);
        EXPECT_EQ(view.m_screenEffects[2], entity->m_id);
        EXPECT_TRUE(KyvCast<ai::EffectEntity>(entity)->IsPlayed());
        // Visible in view 1 only, whatever the scene sees.
        EXPECT_NE(entity->m_flags2 & ai::kEntityAlwaysVisible, 0);
        // The kind is the view's index plus one: view 1 gives 2 here, and view 0 gives 1 in the
        // next test.
        EXPECT_EQ(entity->m_alwaysVisibleKind, 2);
        EXPECT_NE(entity->m_flags & ai::kEntityRuntime, 0);
    }
    rend::g_cvarSplitScreenMode.SetInt(0);
}

TEST_F(PlayerViewEffectsTest, SlotsReplaceStopAndIgnoreIndicesOutsideTheFour) {
    PlayerView view(0);
    ai::BaseEntity* first = view.StartScreenEffect(0, "particles/dust");
    ASSERT_NE(first, nullptr);
    // The id is copied while the entity exists, because replacing the effect may free it and the
    // pointer must not be read afterwards.
    const ai::EntityId firstId = first->m_id;
    ai::BaseEntity* second = view.StartScreenEffect(0, "particles/dust");
    ASSERT_NE(second, nullptr);
    // The replaced entity may be gone already or only be marked as removed; both count as stopped.
    EXPECT_FALSE(ai::EntityId::IsValid(firstId) && !ai::EntityId::Get(firstId)->IsRemoved());
    // This call starts nothing, yet it still stops the effect in the slot and leaves the slot
    // empty.
    EXPECT_EQ(view.StartScreenEffect(0, ""), nullptr);
    EXPECT_EQ(view.m_screenEffects[0], ai::kNoEntity);

    // The valid slots are 0 to 3, so -1 and 4 test both edges. Neither call may write outside the
    // array.
    for (int32_t slot : {-1, 4, 1000}) {
        EXPECT_EQ(view.StartScreenEffect(slot, "particles/dust"), nullptr) << slot;
        view.SetScreenEffectEntity(slot, second);
    }

    // A placed entity joins a slot and shows in this view only.
    ai::BaseEntity* placed = Spawn(*m_defs->Find("plain"), "placed");
    ASSERT_NE(placed, nullptr);
    view.SetScreenEffectEntity(3, placed);
    EXPECT_EQ(view.m_screenEffects[3], placed->m_id);
    EXPECT_EQ(placed->m_alwaysVisibleKind, 1);
    EXPECT_NE(placed->m_flags2 & ai::kEntityAlwaysVisible, 0);

    // Clearing stops the effects (they go once played out) and empties the slots.
    ai::EffectEntity* playing = KyvCast<ai::EffectEntity>(view.StartScreenEffect(1, "particles/rain"));
    ASSERT_NE(playing, nullptr);
    view.ClearScreenEffects();
    // The entity outlives the call because it is stopped and not deleted, so the pointer can still
    // be read here.
    EXPECT_FALSE(playing->IsPlayed());
    for (const ai::EntityId& id : view.m_screenEffects) EXPECT_EQ(id, ai::kNoEntity);
}

} // namespace
} // namespace kyv
