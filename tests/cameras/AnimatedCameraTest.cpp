// Animated cameras: camera files written by the camera generator and read
// back, playback over the tracks, damaged records and files, and the list of
// a level's animated cameras.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "cameras/AnimatedCamera.h"
#include "cameras/GameCameras.h"
#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/camgen/CamGen.h"

namespace kyv {
namespace {

using camgen::CameraDesc;
using camgen::CameraFileDesc;
using camgen::Key;

// Builds camera records and files in memory with the camgen encoder, damages some of them, and
// checks what AnimatedCamera and GameCameras make of the bytes. The path is the same throughout: a
// CameraDesc is filled by hand or parsed from text, encoded, then read back either straight as a
// record or through a temporary data folder and the file server. Playback tests set the camera's
// clock and compare the pose after Update. The file tests share one folder and one error log, so
// they put files before indexing them and clear the log before the load whose messages they check.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// A file that can't be opened gives an empty string, not an error, so a wrong path shows up later,
// in the callers' checks of the camera count. The extra parentheses around the first iterator keep
// the line from being parsed as a function declaration.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// EXPECT is used because gtest's ASSERT macros need a function that returns void. After a failed
// parse the caller still gets the description, so callers assert the number of cameras before they
// index into it.
CameraFileDesc ParseOrFail(const std::string& text) {
    CameraFileDesc file;
    std::string error;
    EXPECT_TRUE(camgen::ParseDescription(text, &file, &error)) << error;
    return file;
}

// EXPECT_FLOAT_EQ allows a few units in the last place, which is next to nothing around zero: a
// component expected to be 0 has to come out practically exact.
void ExpectVec(const Vec3& v, float x, float y, float z) {
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// A camera of length 10 with two keys in each of the four tracks.
CameraDesc TwoKeyCamera(const char* name = "cam") {
    CameraDesc camera;
    camera.name = name;
    camera.length = 10.0f;
    // The start eye (1, 2, 3) differs from the first eye key (0, 0, 0) on purpose of the checks: a
    // camera that falls back to its start pose can be told from one that plays its first key. The
    // same holds for the target, 4 against 5 in x.
    camera.eye[0] = 1, camera.eye[1] = 2, camera.eye[2] = 3;
    camera.target[0] = 4;
    camera.keys[camgen::kEye] = {Key{0.0f, {0, 0, 0}}, Key{1.0f, {10, 20, 30}}};
    camera.keys[camgen::kTarget] = {Key{0.0f, {5, 5, 5}}, Key{1.0f, {5, 5, 15}}};
    // Key times run from 0 to 1 as a share of the length, while the camera's clock is in seconds.
    // The up keys are 2 and 4 long, so an up vector that was not normalised would fail the check
    // for 1.
    camera.keys[camgen::kUp] = {Key{0.0f, {0, 2, 0}}, Key{1.0f, {0, 4, 0}}};
    camera.keys[camgen::kFov] = {Key{0.0f, {0.5f}}, Key{1.0f, {1.5f}}};
    return camera;
}

// Samples the pose at one moment: the record is read first, then the clock is set by hand and
// Update is called without Advance. So the result depends on the given time alone, not on speed or
// looping.
AnimatedCamera Playing(const CameraDesc& desc, float time) {
    const std::vector<uint8_t> record = camgen::EncodeCameraRecord(desc);
    AnimatedCamera camera;
    EXPECT_TRUE(camera.ReadRecord("test.cam", record.data(), record.size()));
    camera.m_playing = 1;
    camera.m_time = time;
    camera.Update();
    return camera;
}

class AnimatedCameraFiles : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works on a folder that was
    // not created.
    void SetUp() override { ASSERT_TRUE(m_data.Create("kyv_animated_camera")); }
    void TearDown() override {
        // The file server is shut down before the folder goes, so it is not left serving an index
        // of deleted files.
        GetFileServer()->Shutdown();
        m_data.Remove();
    }
    // Writes the file but does not index it; a test calls Index on the folder once its files are
    // in place.
    void PutFile(const std::string& name, const CameraFileDesc& file) {
        m_data.Put(name, camgen::EncodeCameraFile(file));
    }

    test::TempDataFolder m_data;
    // Captures at error level for the whole life of the fixture, so messages pile up across loads.
    // Tests that compare the exact list call Clear before each load.
    test::LogCapture m_log{LOG_ERROR, test::LogCapture::Dispatcher::Create};
};

TEST(AnimatedCameraText, GeneratorTextRoundTripsThroughTheLoader) {
    const CameraFileDesc file = ParseOrFail("camera Overview   # a comment\n"
                                            "length 12.5\n"
                                            "eye 1 2 3\ntarget 4 5 6\nup 0 0 1\n"
                                            "fov 1.2\naspect 1.5\n"
                                            "key eye 0 1 2 3\nkey eye 1 7 8 9\n"
                                            "key target 0.5 4 5 6\n"
                                            "key fov 0 0.5\nkey fov 0.25 0.6\nkey fov 1 0.7\n");
    ASSERT_EQ(file.cameras.size(), 1u);
    const std::vector<uint8_t> record = camgen::EncodeCameraRecord(file.cameras[0]);
    // The counts are in track order: two eye keys, one target key, no up keys and three field of
    // view keys, as in the text above.
    EXPECT_EQ(record.size(), camgen::RecordSize(2, 1, 0, 3));

    AnimatedCamera camera;
    ASSERT_TRUE(camera.ReadRecord("a.cam", record.data(), record.size()));
    EXPECT_STREQ(camera.m_name.c_str(), "Overview");
    EXPECT_FLOAT_EQ(camera.m_length, 12.5f);
    ExpectVec(camera.m_startPosition, 1, 2, 3);
    ExpectVec(camera.m_startTarget, 4, 5, 6);
    ExpectVec(camera.m_startUp, 0, 0, 1);
    // The recorded field of view is not read: the start keeps pi / 4.
    EXPECT_FLOAT_EQ(camera.m_startFov, 0.7853982f);
    ASSERT_EQ(camera.m_positionKeys.size(), 2u);
    EXPECT_FLOAT_EQ(camera.m_positionKeys[1].time, 1.0f);
    EXPECT_FLOAT_EQ(camera.m_positionKeys[1].z, 9.0f);
    ASSERT_EQ(camera.m_targetKeys.size(), 1u);
    EXPECT_TRUE(camera.m_upKeys.empty());
    ASSERT_EQ(camera.m_fovKeys.size(), 3u);
    EXPECT_FLOAT_EQ(camera.m_fovKeys[1].fov, 0.6f);
    // Posed at its start.
    ExpectVec(camera.m_position, 1, 2, 3);
    ExpectVec(camera.m_target, 4, 5, 6);
    ExpectVec(camera.m_up, 0, 0, 1);

    std::string error;
    CameraFileDesc refused;
    // One description for each way to go wrong: a value before any camera, an unknown track, too
    // few numbers, a word in place of a number, a negative count and an unknown keyword. The error
    // has to name a line.
    for (const char* bad : {"length 3\n", "camera a\nkey side 0 1 2 3\n", "camera a\neye 1 2\n",
                            "camera a\nfov x\n", "camera a\ncount eye -1\n", "camera a\nwobble 1\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(camgen::ParseDescription(bad, &refused, &error));
        EXPECT_NE(error.find("line "), std::string::npos);
    }
}

TEST(AnimatedCameraPlayback, TracksFollowTheClockAsTheTableSays) {
    CameraDesc lastAtNine = TwoKeyCamera();
    // With the last eye key at 0.9 of a length of 10, the eye track ends at 9 s while the other
    // tracks go on to 10 s. At 9.5 s the eye is back at its start pose, but the target's z is
    // still 5 + 0.95 * 10 = 14.5.
    lastAtNine.keys[camgen::kEye][1].time = 0.9f;
    CameraDesc oneKey = TwoKeyCamera();
    // A track needs two keys to move anything: with one key left in each, the expected pose is the
    // start pose, not that key's value.
    for (auto& keys : oneKey.keys) keys.resize(1);
    CameraDesc step = TwoKeyCamera();
    // Two keys share the time 0.5, so the stretch between them has no duration. At 5 s of 10 the
    // later one, (2, 2, 2), has to win, with no division by the zero gap showing in the result.
    step.keys[camgen::kEye] = {Key{0.5f, {1, 1, 1}}, Key{0.5f, {2, 2, 2}}, Key{1.0f, {3, 3, 3}}};
    struct Case {
        const char* what;
        CameraDesc desc;
        float time;
        Vec3 eye, target;
        float upY, fov;
    } cases[] = {
        {"a quarter of the way", TwoKeyCamera(), 2.5f, {2.5f, 5, 7.5f}, {5, 5, 7.5f}, 1, 0.75f},
        {"at the end", TwoKeyCamera(), 10.0f, {10, 20, 30}, {5, 5, 15}, 1, 1.5f},
        {"past a last key at 0.9: the start eye", lastAtNine, 9.5f, {1, 2, 3}, {5, 5, 14.5f}, 1, 1.45f},
        {"before the last key at 0.9", lastAtNine, 4.5f, {5, 10, 15}, {5, 5, 9.5f}, 1, 0.95f},
        {"one key a track: the start pose", oneKey, 5.0f, {1, 2, 3}, {4, 0, 0}, 1, 0.7853982f},
        {"equal key times give the later key", step, 5.0f, {2, 2, 2}, {5, 5, 10}, 1, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For the first case 2.5 s of 10 s is 0.25 of the way: the eye is 0.25 * (10, 20, 30) =
        // (2.5, 5, 7.5), the target's z is 5 + 0.25 * 10 = 7.5 and the field of view is 0.5 + 0.25
        // * 1 = 0.75.
        const AnimatedCamera camera = Playing(c.desc, c.time);
        ExpectVec(camera.m_position, c.eye.x, c.eye.y, c.eye.z);
        ExpectVec(camera.m_target, c.target.x, c.target.y, c.target.z);
        EXPECT_NEAR(camera.m_up.y, c.upY, 1e-6f); // normalised
        EXPECT_FLOAT_EQ(camera.m_fov, c.fov);
        EXPECT_EQ(camera.m_changed, 1);
    }

    // Not playing: back at the start pose whatever the clock says.
    AnimatedCamera stopped = Playing(TwoKeyCamera(), 5.0f);
    stopped.m_playing = 0;
    stopped.Update();
    ExpectVec(stopped.m_position, 1, 2, 3);
    EXPECT_FLOAT_EQ(stopped.m_fov, 0.7853982f);
}

TEST(AnimatedCameraPlayback, TheClockWrapsWhileLoopingAndStopsOtherwise) {
    AnimatedCamera camera;
    camera.m_length = 2.0f;
    camera.m_playing = 1;
    camera.m_loop = 1;
    camera.m_speed = 2.0f;
    // The speed scales the step: 0.75 s at speed 2 moves the clock by 1.5. The next step of 0.5 s
    // brings it to 2.5, which wraps at the length of 2 to 0.5 while the camera goes on playing.
    camera.Advance(0.75f);
    EXPECT_FLOAT_EQ(camera.m_time, 1.5f);
    camera.Advance(0.5f);
    EXPECT_FLOAT_EQ(camera.m_time, 0.5f);
    EXPECT_EQ(camera.m_playing, 1);
    camera.m_loop = 0;
    // This step would again take the clock from 0.5 to 2.5, past the end. Without looping the
    // camera stops there, and the clock is expected to read 0.5.
    camera.Advance(1.0f);
    EXPECT_FLOAT_EQ(camera.m_time, 0.5f);
    EXPECT_EQ(camera.m_playing, 0);
    camera.Advance(1.0f); // stopped: the clock stands
    EXPECT_FLOAT_EQ(camera.m_time, 0.5f);

    // A looping path of length 0 stops at its first advance and, playing or
    // not, stays at its start pose.
    AnimatedCamera empty = Playing(TwoKeyCamera(), 0.0f);
    empty.m_length = 0.0f;
    empty.m_loop = 1;
    empty.Update();
    // The first eye key is (0, 0, 0), so (1, 2, 3) shows that the tracks are not sampled at all
    // when the length is 0 and a share of the length has no meaning.
    ExpectVec(empty.m_position, 1, 2, 3);
    empty.Advance(0.016f);
    EXPECT_EQ(empty.m_playing, 0);
}

TEST(AnimatedCameraRecord, DamagedRecordsAreRefusedAndLeaveTheCameraAsItWas) {
    // Overrides the count stored for a track while the keys themselves stay as they are, so the
    // count and the rest of the record disagree. withSize does the same for the stored size, and
    // edited covers changes to any other field.
    const auto withCount = [](uint32_t track, uint32_t count) {
        CameraDesc d = TwoKeyCamera();
        d.count[track] = count;
        return d;
    };
    const auto withSize = [](uint32_t track, uint32_t size) {
        CameraDesc d = TwoKeyCamera();
        d.size[track] = size;
        return d;
    };
    const auto edited = [](auto edit) {
        CameraDesc d = TwoKeyCamera();
        edit(d);
        return d;
    };
    struct Case {
        const char* what;
        CameraDesc desc;
        bool accepted;
    } cases[] = {
        {"sound", TwoKeyCamera(), true},
        {"eye size word", withSize(camgen::kEye, 16), false},
        {"look-at size word", withSize(camgen::kTarget, 48), false},
        {"up size word", withSize(camgen::kUp, 0), false},
        {"fov size word 16 x F", withSize(camgen::kFov, 32), false},
        // 16 x 0x10000000 is 0 in 32 bits: the counts and sizes agree there.
        {"count x 16 wraps", edited([](CameraDesc& d) {
             // Without keys the track takes no bytes, so its size matches the wrapped product of
             // 0. A loader that multiplies in 32 bits would accept the record and then believe in
             // 0x10000000 keys that are not there.
             d.keys[camgen::kUp].clear();
             d.count[camgen::kUp] = 0x10000000u;
         }), false},
        {"count beyond the record", withCount(camgen::kTarget, 3), false},
        {"record longer than its tracks", edited([](CameraDesc& d) { d.extra = 4; }), false},
        {"record shorter than its tracks", edited([](CameraDesc& d) { d.cut = 4; }), false},
        {"shorter than a header", edited([](CameraDesc& d) { d.cut = 120; }), false},
        {"NaN length", edited([](CameraDesc& d) { d.length = kNan; }), false},
        {"negative length", edited([](CameraDesc& d) { d.length = -1.0f; }), false},
        {"infinite start eye", edited([](CameraDesc& d) { d.eye[1] = INFINITY; }), false},
        {"NaN start up", edited([](CameraDesc& d) { d.up[2] = kNan; }), false},
        {"NaN key time", edited([](CameraDesc& d) { d.keys[camgen::kTarget][1].time = kNan; }), false},
        {"NaN field of view key", edited([](CameraDesc& d) { d.keys[camgen::kFov][0].value[0] = kNan; }), false},
        {"NaN recorded fov (not read)", edited([](CameraDesc& d) { d.fov = kNan; }), true},
        {"empty tracks", edited([](CameraDesc& d) {
             for (auto& keys : d.keys) keys.clear();
         }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh capture for each case keeps one case's message from being counted in the next.
        test::LogCapture log(LOG_ERROR, test::LogCapture::Dispatcher::Create);
        const std::vector<uint8_t> record = camgen::EncodeCameraRecord(c.desc);
        AnimatedCamera camera;
        // A marker that a refused read must leave alone. Together with the checks for default
        // values below, it shows that the loader validates the record before it stores anything in
        // the camera.
        camera.m_name = "before";
        EXPECT_EQ(camera.ReadRecord("levels\\x\\cameras\\x.cam", record.data(), record.size()), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(log.Empty());
            continue;
        }
        // The list is compared as a whole, so a second message about the same record would fail as
        // well.
        EXPECT_EQ(log.Texts(), std::vector<std::string>{"Camera 'levels\\x\\cameras\\x.cam' animations chunk corrupted"});
        EXPECT_STREQ(camera.m_name.c_str(), "before");
        EXPECT_FLOAT_EQ(camera.m_length, 0.0f);
        ExpectVec(camera.m_startPosition, 0, 0, 10);
        EXPECT_TRUE(camera.m_positionKeys.empty());
        ExpectVec(camera.m_position, 0, 0, 0);
    }

    // A name that fills its 32 bytes without a terminator is read to 31
    // characters.
    CameraDesc longName = TwoKeyCamera("abcdefghijklmnopqrstuvwxyz0123456789");
    const std::vector<uint8_t> record = camgen::EncodeCameraRecord(longName);
    // Checks the test's own input: a zero byte within the first 32 would mean that the name was
    // terminated after all and the read below would prove nothing.
    ASSERT_EQ(std::memchr(record.data(), 0, 32), nullptr) << "the name field is written unterminated";
    AnimatedCamera camera;
    ASSERT_TRUE(camera.ReadRecord("n.cam", record.data(), record.size()));
    EXPECT_STREQ(camera.m_name.c_str(), "abcdefghijklmnopqrstuvwxyz01234");
}

TEST_F(AnimatedCameraFiles, DamagedFilesAreRefusedWithTheirMessages) {
    CameraFileDesc wrongType;
    wrongType.type = "MODEL";
    wrongType.cameras = {TwoKeyCamera()};
    CameraFileDesc version3;
    version3.version = 3;
    version3.cameras = {TwoKeyCamera()};
    PutFile("cameras/type.cam", wrongType);
    PutFile("cameras/v3.cam", version3);
    m_data.Put("cameras/junk.cam", std::string("not a chunk file at all, not even close to one"));
    m_data.Put("cameras/empty.cam", std::string());
    ASSERT_TRUE(m_data.Index());

    struct Case {
        const char* name;
        bool loaded;
        const char* message;
    } cases[] = {
        {"cameras\\missing.cam", false, "Can't open camera file 'cameras\\missing.cam'"},
        {"cameras\\junk.cam", false, "Input file 'cameras\\junk.cam': bad chunk file"},
        {"cameras\\empty.cam", false, "Input file 'cameras\\empty.cam': bad chunk file"},
        {"cameras\\type.cam", false, "Input file 'cameras\\type.cam': bad camera file"},
        // The list reader does not look at the version.
        {"cameras\\v3.cam", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.Clear();
        // A new list for each case, so the count afterwards is 1 or 0 for this file alone.
        GameCameras cameras;
        EXPECT_EQ(cameras.LoadCameraFile(c.name), c.loaded);
        EXPECT_EQ(cameras.GetAnimatedCount(), c.loaded ? 1 : 0);
        if (c.message) {
            EXPECT_EQ(m_log.Texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(m_log.Empty());
        }
    }
}

TEST_F(AnimatedCameraFiles, TheWobblePathIsTheFirstCameraOfAVersion2File) {
    CameraDesc second = TwoKeyCamera("second");
    CameraDesc first = TwoKeyCamera("first");
    CameraFileDesc file;
    file.cameras = {first, second};
    // With its kind changed, the first record is passed over and the camera named second is the
    // one that has to be loaded, which the name check at the end of the loop confirms.
    file.cameras[0].kind = 5; // skipped
    const char* message = "Input file 'cameras\\aux_motion.cam' not correct cameras file or camera format out of date";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool loaded;
        const char* message;
    } cases[] = {
        {"first kind-3 record", camgen::EncodeCameraFile(file), true, nullptr},
        {"version 3", camgen::EncodeCameraFile({"CAMERAS", 3, {first}}), false, message},
        {"another type", camgen::EncodeCameraFile({"CAMERAZ", 2, {first}}), false, message},
        {"no camera", camgen::EncodeCameraFile({"CAMERAS", 2, {}}), false, message},
        {"no chunk file", std::vector<uint8_t>(60, 'x'), false,
         "Input file 'cameras\\aux_motion.cam' not correct chunk file"},
        {"corrupt record", camgen::EncodeCameraFile({"CAMERAS", 2, {TwoKeyCamera()}}), false,
         "Camera 'cameras\\aux_motion.cam' animations chunk corrupted"},
    };
    // Index 5 is the corrupt record's row, so the order of the table matters. The offset counts
    // back from the end of the file and depends on what the encoder writes last; a change to the
    // keys of TwoKeyCamera or to the layout moves the word.
    cases[5].bytes[cases[5].bytes.size() - 16 - 4 * 5] ^= 0x40; // the fov track's size word
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the same path, because LoadAuxMotion takes no name. The folder is
        // indexed again after each write, before the load.
        m_data.Put("cameras/aux_motion.cam", c.bytes);
        ASSERT_TRUE(m_data.Index());
        m_log.Clear();
        AnimatedCamera camera;
        EXPECT_EQ(camera.LoadAuxMotion(), c.loaded);
        if (c.message) {
            EXPECT_EQ(m_log.Texts(), std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(m_log.Empty());
        }
        if (c.loaded) {
            EXPECT_STREQ(camera.m_name.c_str(), "second");
        }
    }
    m_log.Clear();
    // Here the file is gone rather than damaged, which has to be reported as a failure to open and
    // not as a bad format.
    m_data.ResetData();
    AnimatedCamera camera;
    EXPECT_FALSE(camera.LoadAuxMotion());
    EXPECT_EQ(m_log.Texts(), std::vector<std::string>{"Can't open camera file 'cameras\\aux_motion.cam'"});
}

TEST_F(AnimatedCameraFiles, ALevelsCameraFilesFillTheListInOrder) {
    CameraFileDesc three;
    three.cameras = {TwoKeyCamera("One"), TwoKeyCamera("two"), TwoKeyCamera("three")};
    three.cameras[1].extra = 4;                   // corrupt: keeps its place at the default pose
    // The insertion moves the corrupt camera from index 1 to 2, so the next line changes the kind
    // of the inserted record. The file then holds One, the other kind, the corrupt camera and
    // three.
    three.cameras.insert(three.cameras.begin() + 1, TwoKeyCamera("other kind"));
    three.cameras[1].kind = 9;                    // not a camera
    CameraFileDesc unnamed;
    unnamed.cameras = {TwoKeyCamera("")};
    PutFile("levels/l/cameras/a.cam", three);
    PutFile("levels/l/cameras/b.cam", unnamed);
    // Lies outside the level's cameras folder, so it must not add to the count.
    PutFile("levels/l/other/c.cam", unnamed);
    PutFile("levels/bad/cameras/a.cam", unnamed);
    m_data.Put("levels/bad/cameras/b.cam", std::string("junk"));
    PutFile("levels/bad/cameras/c.cam", unnamed);
    ASSERT_TRUE(m_data.Index());

    GameCameras cameras;
    EXPECT_TRUE(cameras.LoadCameraFiles("levels\\l"));
    // Three entries come from a.cam, since the record of another kind takes no place but the
    // corrupt one does, and one comes from b.cam. A corrupt record costs an error message but does
    // not make the load fail.
    ASSERT_EQ(cameras.GetAnimatedCount(), 4);
    EXPECT_STREQ(cameras.GetAnimatedCamera(0)->m_name.c_str(), "One");
    EXPECT_STREQ(cameras.GetAnimatedCamera(1)->m_name.c_str(), "");
    ExpectVec(cameras.GetAnimatedCamera(1)->m_startPosition, 0, 0, 10);
    EXPECT_STREQ(cameras.GetAnimatedCamera(2)->m_name.c_str(), "three");
    EXPECT_EQ(cameras.GetAnimatedCamera(4), nullptr);
    EXPECT_EQ(cameras.GetAnimatedCamera(-1), nullptr);
    EXPECT_EQ(m_log.Count(LOG_ERROR), 1);

    // Lookup ignores case; a null name finds the first unnamed camera.
    EXPECT_EQ(cameras.FindAnimatedCamera("ONE"), cameras.GetAnimatedCamera(0));
    // The camera from b.cam at index 3 is unnamed too; the corrupt one at index 1 comes first in
    // the list and is the one found.
    EXPECT_EQ(cameras.FindAnimatedCamera(nullptr), cameras.GetAnimatedCamera(1));
    EXPECT_EQ(cameras.FindAnimatedCamera("four"), nullptr);
    AnimatedCamera* three_ = cameras.GetAnimatedCamera(2);
    // Values left over from an earlier run, so that the checks below can see PlayAnimation put the
    // clock back to 0 and the speed back to 1.
    three_->m_time = 4.0f;
    three_->m_speed = 3.0f;
    EXPECT_TRUE(cameras.PlayAnimation("Three", true));
    EXPECT_EQ(three_->m_playing, 1);
    EXPECT_EQ(three_->m_loop, 1);
    EXPECT_FLOAT_EQ(three_->m_time, 0.0f);
    EXPECT_FLOAT_EQ(three_->m_speed, 1.0f);
    EXPECT_TRUE(cameras.StopAnimation("three"));
    EXPECT_EQ(three_->m_playing, 0);
    EXPECT_FALSE(cameras.PlayAnimation("four", false));
    EXPECT_FALSE(cameras.StopAnimation("four"));

    // Unloading drops them all and never leaves one current.
    SetCurrentCamera(cameras.GetAnimatedCamera(3));
    cameras.UnloadAnimatedCameras();
    EXPECT_EQ(cameras.GetAnimatedCount(), 0);
    EXPECT_EQ(GetCurrentCamera(), nullptr);

    // The first failing file stops the folder; an absolute folder loads
    // nothing and counts as done.
    EXPECT_FALSE(cameras.LoadCameraFiles("levels\\bad"));
    // a.cam was loaded before b.cam failed and stays in the list; c.cam is never reached. The two
    // calls below load nothing and leave that one camera in place.
    EXPECT_EQ(cameras.GetAnimatedCount(), 1);
    EXPECT_TRUE(cameras.LoadCameraFiles(m_data.Data().c_str()));
    EXPECT_TRUE(cameras.LoadCameraFiles("levels\\none"));
    EXPECT_EQ(cameras.GetAnimatedCount(), 1);
}

// The bundled camera descriptions: the wobble closes on itself within 0.15
// units, the fly-by takes 20 s with eye, look-at and field of view tracks and
// passes the doorway between the halls (x 16, z 4..12, below 6).
TEST(AnimatedCameraData, TheBundledPathsAreWhatTheGameExpects) {
    // KYV_SOURCE_DIR has to be a string literal, as it is joined to the path at compile time.
    const CameraFileDesc aux = ParseOrFail(ReadText(KYV_SOURCE_DIR "/tools/camgen/demo/aux_motion.txt"));
    ASSERT_EQ(aux.cameras.size(), 1u);
    const std::vector<Key>& wobble = aux.cameras[0].keys[camgen::kEye];
    ASSERT_GE(wobble.size(), 3u);
    EXPECT_EQ(wobble.front().time, 0.0f);
    // The last key has to sit at the very end: past a track's last key the eye jumps to its start
    // pose, as the playback table shows. Equal first and last values keep the path from jumping
    // when it wraps.
    EXPECT_EQ(wobble.back().time, 1.0f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(wobble.front().value[i], wobble.back().value[i]);
    for (const Key& key : wobble)
        EXPECT_LE(std::hypot(key.value[0], key.value[1], key.value[2]), 0.15f) << key.time;

    const CameraFileDesc demo = ParseOrFail(ReadText(KYV_SOURCE_DIR "/tools/camgen/demo/demo.txt"));
    ASSERT_EQ(demo.cameras.size(), 2u);
    const CameraDesc& flyby = demo.cameras[0];
    EXPECT_EQ(flyby.name, "camera_flyby");
    EXPECT_FLOAT_EQ(flyby.length, 20.0f);
    // Two keys are the least that makes a track move, since a track with a single key keeps the
    // start pose.
    for (uint32_t t : {camgen::kEye, camgen::kTarget, camgen::kFov}) EXPECT_GE(flyby.keys[t].size(), 2u) << t;
    bool throughDoorway = false;
    for (const Key& key : flyby.keys[camgen::kEye])
        throughDoorway |= key.value[0] == 16.0f && key.value[1] < 6.0f && key.value[2] > 4.0f && key.value[2] < 12.0f;
    // The doorway counts as passed only if a key lies exactly at x 16. A path that crosses it
    // between two keys would fail here even though the camera flies through, so an edit of the
    // description has to keep such a key.
    EXPECT_TRUE(throughDoorway);
    const CameraDesc& hall = demo.cameras[1];
    EXPECT_EQ(hall.name, "camera_hall");
    // Only the end of the hall camera's path is checked, so its earlier keys may lie outside the
    // hall.
    const Key& end = hall.keys[camgen::kEye].back();
    EXPECT_TRUE(end.value[0] > 0 && end.value[0] < 16 && end.value[2] > 0 && end.value[2] < 16); // in the west hall
    // Both records read back as sound cameras.
    for (const CameraDesc& camera : demo.cameras) {
        const std::vector<uint8_t> record = camgen::EncodeCameraRecord(camera);
        AnimatedCamera read;
        EXPECT_TRUE(read.ReadRecord("demo.cam", record.data(), record.size())) << camera.name;
    }
}

} // namespace
} // namespace kyv
