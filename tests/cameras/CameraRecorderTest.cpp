// The camera recorder: sampling the current camera on the update event at
// 1/30 s of real time, the camera file it writes (read back by the camera
// manager's loader), its blocks, names and failures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cameras/CameraRecorder.h"
#include "cameras/GameCameras.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/Timer.h"
#include "render/Camera.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

namespace kyv {
namespace {

// Ticks of the test clock per second: a 60 fps frame is 10 ticks exactly.
constexpr uint64_t kRecTicksPerSecond = 600;

// Gives each test a clock it moves by hand, a temporary folder and a current camera. The clock,
// the current camera and the file server are global, so TearDown has to put them back for the
// tests that follow.
class CameraRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before StartClock, which replaces the state saved here.
        m_clock = Timer::SaveClock();
        Timer::StartClock(0, kRecTicksPerSecond);
        ASSERT_TRUE(m_folder.Create("kyv-camrec"));
        ASSERT_TRUE(m_folder.Index());
        m_camera.m_fov = 0.9f;
        // The recorder samples whichever camera is current. This one is a member of the fixture,
        // so TearDown clears the pointer before the camera is destroyed.
        SetCurrentCamera(&m_camera);
        m_log = std::make_unique<test::LogCapture>(LOG_ALL);
    }
    void TearDown() override {
        m_log.reset();
        SetCurrentCamera(nullptr);
        Timer::RestoreClock(m_clock);
        // Comes before the folder is removed, so that the server is no longer working on it when
        // its files go.
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        m_folder.Remove();
    }

    // Moves the clock to the tick and sends the update event; the camera's
    // eye is at x = the time, its look-at point at y = the time.
    void Frame(CameraRecorder& recorder, uint64_t tick) {
        // The tick is absolute, not a step from the last frame: tick 30 is 30 / 600 = 0.05 s.
        // Clock and pose are both set before the event, because the sample is taken while the
        // event is handled.
        Timer::UpdateFromCounter(tick);
        const float time = float(tick) / float(kRecTicksPerSecond);
        m_camera.m_position = Vec3(time, 1.0f, 2.0f);
        m_camera.m_target = Vec3(0.0f, time, 0.0f);
        recorder.HandleEvent(KernelEvent{EV_UPDATE, 0, 0});
    }

    // The cameras of a written file, through the camera manager's loader.
    static std::unique_ptr<GameCameras> LoadBack(const std::string& path) {
        auto cameras = std::make_unique<GameCameras>();
        // A fatal assertion cannot be used in a function that returns a value, so a failed load
        // still returns an object. Callers check GetAnimatedCount before they read camera 0.
        EXPECT_TRUE(cameras->LoadCameraFile(path.c_str()));
        return cameras;
    }

    // The name is passed without an extension, since the recorder adds ".cam" itself; checks of
    // the written file add it by hand.
    std::string Abs(const std::string& name) const { return m_folder.Root() + "/" + name; }

    Timer::ClockState m_clock{};
    test::TempDataFolder m_folder;
    Camera m_camera;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(CameraRecorderTest, TwoSecondsAtSixtyFramesGiveThirtySamplesASecondWithNormalisedTimes) {
    CameraRecorder recorder;
    recorder.StartRecording(Abs("flight").c_str());
    ASSERT_TRUE(recorder.IsRecording());
    // Ticks 10 to 1200 cover 2 s. A step of 1/30 s is 20 ticks, so every second frame is due,
    // which makes about 60 samples.
    for (uint64_t frame = 1; frame <= 120; ++frame) Frame(recorder, frame * 10);
    EXPECT_NEAR(recorder.GetSampleCount(), 60, 1);
    recorder.StopRecording();
    EXPECT_FALSE(recorder.IsRecording());
    // Stopping empties the recorder, which is why the sample count is checked before the stop.
    EXPECT_EQ(recorder.GetSampleCount(), 0);
    EXPECT_TRUE(m_log->Has(LOG_CONSOLE, "^2Camera recording complete to " + Abs("flight.cam") + "\n"));

    const std::unique_ptr<GameCameras> cameras = LoadBack(Abs("flight.cam"));
    ASSERT_EQ(cameras->GetAnimatedCount(), 1);
    const AnimatedCamera& camera = *cameras->GetAnimatedCamera(0);
    EXPECT_STREQ(camera.m_name.c_str(), "flight");
    EXPECT_NEAR(camera.m_length, 2.0f, 1e-4f);
    EXPECT_NEAR(camera.m_startPosition.x, 0.0f, 1e-6f);
    // The fov stays at 0.9 during the whole recording, and the loaded camera is expected to have
    // no keys for it.
    EXPECT_TRUE(camera.m_fovKeys.empty());
    for (const std::vector<CameraPositionKey>* track : {&camera.m_positionKeys, &camera.m_targetKeys,
                                                          &camera.m_upKeys})
        EXPECT_NEAR(int(track->size()), 60, 1);
    const std::vector<CameraPositionKey>& eye = camera.m_positionKeys;
    ASSERT_GE(eye.size(), 2u);
    // The real-time clock runs in steps of 1/4096 s, which can put a due
    // sample one frame (1/120 of the length) late.
    EXPECT_NEAR(eye.front().time, 1.0f / 60.0f, 1.0f / 110.0f);
    // Key times are fractions of the length. One step is 1/60 of it, about 0.017, so 0.95 allows
    // the last key to lie nearly three steps before the end.
    EXPECT_GE(eye.back().time, 0.95f);
    EXPECT_LE(eye.back().time, 1.0f);
    for (size_t i = 0; i < eye.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_GT(eye[i].time, eye[i - 1].time);
        }
        // The sample holds the pose of its own frame.
        EXPECT_NEAR(eye[i].x, eye[i].time * 2.0f, 1e-3f);
        // Time multiplied by the length of 2 s gives seconds again, the value Frame put into y: a
        // key at 0.5 must hold 1.0.
        EXPECT_NEAR(camera.m_targetKeys[i].y, eye[i].time * 2.0f, 1e-3f);
        EXPECT_FLOAT_EQ(camera.m_upKeys[i].y, 1.0f);
    }
}

TEST_F(CameraRecorderTest, StoppingWithoutASampleWritesNoFile) {
    CameraRecorder recorder;
    recorder.StartRecording(Abs("empty").c_str());
    // 5 / 600 is 1/120 s, a quarter of the 1/30 s step, so no sample is due.
    Frame(recorder, 5); // less than one step
    recorder.StopRecording();
    EXPECT_FALSE(std::filesystem::exists(Abs("empty.cam")));
    EXPECT_FALSE(m_log->Contains("Camera recording complete"));
}

TEST_F(CameraRecorderTest, NothingIsRecordedWithoutACurrentCamera) {
    // Takes away the camera that SetUp made current, so StartRecording has nothing to sample and
    // must stay idle.
    SetCurrentCamera(nullptr);
    CameraRecorder recorder;
    recorder.StartRecording(Abs("none").c_str());
    EXPECT_FALSE(recorder.IsRecording());
}

TEST_F(CameraRecorderTest, RecordingsBeyondOneBlockAreWrittenInTimeOrder) {
    CameraRecorder recorder;
    recorder.StartRecording(Abs("long").c_str());
    // Two full blocks and 37 samples of a third, which covers both the passage between blocks and
    // a last block that is only partly filled.
    constexpr int32_t kSamples = 2 * CameraRecorder::kBlockSamples + 37;
    const float start = GetRealTime();
    for (int32_t i = 1; i <= kSamples; ++i) {
        m_camera.m_position = Vec3(float(i), 0.0f, 0.0f);
        // The times are given to Sample directly, without moving the clock. They lie 1.001 steps
        // apart, a little more than needed, so float rounding does not make a call come too early
        // and lose its sample.
        recorder.Sample(start + float(i) * CameraRecorder::kStep * 1.001f);
    }
    EXPECT_EQ(recorder.GetSampleCount(), kSamples);
    // With 20 ticks to a step the last sample lies near kSamples * 20.02 ticks; 21 ticks for each
    // puts the stop after it.
    Timer::UpdateFromCounter(uint64_t(kSamples) * 21);
    recorder.StopRecording();
    const std::unique_ptr<GameCameras> cameras = LoadBack(Abs("long.cam"));
    ASSERT_EQ(cameras->GetAnimatedCount(), 1);
    const std::vector<CameraPositionKey>& eye = cameras->GetAnimatedCamera(0)->m_positionKeys;
    ASSERT_EQ(int32_t(eye.size()), kSamples);
    for (int32_t i = 0; i < kSamples; ++i) {
        // The samples were numbered from 1, so key 0 holds 1. Blocks written in the wrong order
        // would break this sequence.
        ASSERT_FLOAT_EQ(eye[size_t(i)].x, float(i + 1)) << i;
        if (i > 0) {
            ASSERT_GT(eye[size_t(i)].time, eye[size_t(i) - 1].time) << i;
        }
    }
}

TEST_F(CameraRecorderTest, ALongFileNameIsCutInTheRecordButNotOnDisk) {
    // 52 characters, of which the record keeps the first 31, "a_flight_name_much_longer_than_".
    const std::string name = "a_flight_name_much_longer_than_thirty_one_characters";
    CameraRecorder recorder;
    recorder.StartRecording(Abs(name).c_str());
    // Tick 30 is 0.05 s, past the first step at about 0.033 s, so this single frame gives the one
    // sample a file needs.
    Frame(recorder, 30);
    recorder.StopRecording();
    ASSERT_TRUE(std::filesystem::exists(Abs(name + ".cam")));
    const std::unique_ptr<GameCameras> cameras = LoadBack(Abs(name + ".cam"));
    ASSERT_EQ(cameras->GetAnimatedCount(), 1);
    EXPECT_EQ(std::string(cameras->GetAnimatedCamera(0)->m_name.c_str()), name.substr(0, 31));
}

TEST_F(CameraRecorderTest, ADataNameIsWrittenWhereTheFileServerPutsIt) {
    CameraRecorder recorder;
    // A relative name ends up below the data folder, while the console line repeats it as given,
    // with the extension added.
    recorder.StartRecording("cameras/recorded");
    Frame(recorder, 30);
    recorder.StopRecording();
    EXPECT_TRUE(std::filesystem::exists(m_folder.Data() + "/cameras/recorded.cam"));
    EXPECT_TRUE(m_log->Has(LOG_CONSOLE, "^2Camera recording complete to cameras/recorded.cam\n"));
}

TEST_F(CameraRecorderTest, AFileThatCannotBeWrittenIsReportedNotAnnouncedAsComplete) {
    // A regular file where the folder should be.
    m_folder.Put("blocker", std::string_view("x"));
    // The path treats the file "blocker" as a folder, so the recording cannot be created there.
    const std::string path = m_folder.Data() + "/blocker/flight";
    CameraRecorder recorder;
    recorder.StartRecording(path.c_str());
    Frame(recorder, 30);
    recorder.StopRecording();
    EXPECT_FALSE(m_log->Contains("Camera recording complete"));
    EXPECT_EQ(m_log->Count(LOG_ERROR, "CameraRecorder: could not write the recording to '" + path + ".cam'"), 1);
    // The samples are dropped after a failed write too, so they cannot run into a later recording.
    EXPECT_EQ(recorder.GetSampleCount(), 0);
}

TEST_F(CameraRecorderTest, TheRecorderHearsTheKernelsUpdateWhileItLives) {
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    int32_t slot = -1;
    {
        CameraRecorder recorder;
        // Copied out because the slot is checked again after the recorder is gone.
        slot = recorder.m_moduleIndex;
        ASSERT_GE(slot, 0);
        EXPECT_EQ(kernel->GetModule(slot), &recorder);
        recorder.StartRecording(Abs("kernel").c_str());
        // Frame would call HandleEvent itself; here only the clock is moved, so the sample proves
        // that the kernel's broadcast reached the recorder.
        Timer::UpdateFromCounter(30);
        kernel->BroadcastUpdate();
        EXPECT_EQ(recorder.GetSampleCount(), 1);
    }
    // Destroying the recorder, even in the middle of a recording, must free its slot, or the
    // kernel would send its next update to a dead object.
    EXPECT_EQ(kernel->GetModule(slot), nullptr);
}

} // namespace
} // namespace kyv
