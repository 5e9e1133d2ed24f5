// The game seen through its cameras, in the real program, headless on the
// bundled demo level: the free camera is flown over the level, the truck is
// dropped there and the chase camera follows it while the recorder records
// the flight; presets taken at two moments place the chase camera behind the
// moving truck; pictures with and without the entities show the truck in
// the lower middle; a cinematic sequence blacks the screen out. Then each
// placed view (the level's camera marker, the angle, top and cabin views and
// the intro cinematic over the chase camera) shows the level, its horizon
// where the camera's pitch puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "cameras/AnimatedCamera.h"
#include "cameras/GameCameras.h"
#include "core/ChunkFile.h"
#include "support/GameRun.h"
#include "support/SavedEntityPose.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

class CamerasRun : public test::GameRun {};

struct CamVec {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

CamVec CamSub(const CamVec& a, const CamVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float CamLength(const CamVec& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The named entity's position in an entity file written by testMapSave.
bool ReadEntityPosition(const std::string& path, const char* name, CamVec& out) {
    test::SavedEntityPose pose;
    if (!test::ReadSavedEntityPose(path, name, pose)) return false;
    out = CamVec{pose.pos[0], pose.pos[1], pose.pos[2]};
    return true;
}

// The presets text as cvarList prints it (cam_presets = "..."), which the
// console may wrap over several lines: "( x y z ) ( x y z ) " per preset,
// eye then look-at point. The first listing from the offset from on.
std::vector<CamVec> ReadPresetGroups(const std::string& dump, size_t from = 0) {
    std::vector<CamVec> groups;
    const size_t name = dump.find("cam_presets = \"", from);
    if (name == std::string::npos) return groups;
    const size_t open = dump.find('"', name);
    const size_t close = dump.find('"', open + 1);
    if (close == std::string::npos) return groups;
    std::string value = dump.substr(open + 1, close - open - 1);
    std::replace(value.begin(), value.end(), '\n', ' ');
    std::istringstream text(value);
    std::string token;
    while (text >> token) {
        if (token != "(") continue;
        CamVec v;
        if (!(text >> v.x >> v.y >> v.z)) break;
        groups.push_back(v);
    }
    return groups;
}

struct CamPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 3);
        if (!data) return false;
        rgb.assign(data, data + size_t(width) * size_t(height) * 3);
        stbi_image_free(data);
        return true;
    }
    const unsigned char* At(int x, int y) const { return &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// Pixels whose channels differ by more than 24 in one channel, and their
// centre.
struct CamDifference {
    double fraction = 0.0;
    double centreX = 0.0, centreY = 0.0; // 0..1, y down
};

CamDifference ComparePictures(const CamPicture& a, const CamPicture& b) {
    CamDifference d;
    if (a.width != b.width || a.height != b.height || a.width == 0) return d;
    size_t count = 0;
    double sx = 0.0, sy = 0.0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned char* p = a.At(x, y);
            const unsigned char* q = b.At(x, y);
            const int gap = std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
            if (gap <= 24) continue;
            ++count;
            sx += x;
            sy += y;
        }
    d.fraction = double(count) / (double(a.width) * double(a.height));
    if (count > 0) {
        d.centreX = sx / double(count) / double(a.width);
        d.centreY = sy / double(count) / double(a.height);
    }
    return d;
}

std::string FindFileUnder(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().filename() == name) return it->path().string();
    return std::string();
}

TEST_F(CamerasRun, TheChaseCameraFollowsTheTruckRecordsItsFlightAndACinematicBlacksOut) {
    const std::string script =
        "set r_width 320; set r_height 240; set r_fullscreen 0; set r_forceAniso 0; set g_drawGrass 0; wait 30; "
        "cl_fadein 0; set g_exposureAuto 0; set g_drawSky 0; cam_fly -20 4 -70 0 0 1; veh_drop; "
        // The zombies by the truck's road would move the drawn difference.
        "e_event demo_zombie_1 DeactivateZombie; e_event demo_zombie_2 DeactivateZombie; "
        "e_event demo_zombie_3 DeactivateZombie; e_event demo_zombie_4 DeactivateZombie; wait 30; set cam_mode 2; "
        "cam_startRecording zbar; +veh_throttleFwd; wait 60; "
        "testMapSave a.xml; cam_save 0; g_screenshot da; wait 90; "
        "testMapSave b.xml; cam_save 1; g_screenshot db; cam_stopRecording; -veh_throttleFwd; wait 240; "
        "g_screenshot s1; wait 10; set g_drawDynamic 0; wait 10; g_screenshot s0; wait 10; set g_drawDynamic 1; "
        "cvarList cam_presets; cam_set camera_flyby; wait 10; cinematics_play demo_blackout; wait 20; "
        "g_screenshot k; wait 10; con_dump cams.txt; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
    EXPECT_EQ(log.find("No camera with"), std::string::npos);
    EXPECT_NE(log.find("Camera recording complete to"), std::string::npos) << log;

    // The truck drove; the chase camera looked at it from behind and above.
    CamVec a, b;
    ASSERT_TRUE(ReadEntityPosition(m_userFolder + "/a.xml", "playerVehicle", a)) << log;
    ASSERT_TRUE(ReadEntityPosition(m_userFolder + "/b.xml", "playerVehicle", b)) << log;
    CamVec motion = CamSub(b, a);
    motion.y = 0.0f;
    const float moved = CamLength(motion);
    ASSERT_GE(moved, 2.0f);
    const CamVec along{motion.x / moved, 0.0f, motion.z / moved};

    const std::string dump = test::ReadFile(m_userFolder + "/cams.txt");
    const std::vector<CamVec> groups = ReadPresetGroups(dump);
    ASSERT_GE(groups.size(), 4u) << dump;
    const CamVec vehicles[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const CamVec& eye = groups[size_t(2 * i)];
        const CamVec& target = groups[size_t(2 * i + 1)];
        const CamVec& vehicle = vehicles[i];
        EXPECT_LE(CamLength(CamSub(target, vehicle)), 8.0f);
        const CamVec offset = CamSub(eye, vehicle);
        EXPECT_GE(CamLength(offset), 4.0f);
        EXPECT_LE(CamLength(offset), 40.0f);
        EXPECT_GT(offset.y, 0.0f);
        EXPECT_LE(offset.x * along.x + offset.z * along.z, -2.0f);
    }
    EXPECT_GE(CamLength(CamSub(groups[2], groups[0])), 2.0f);

    CamPicture da, db, s1, s0, k;
    const std::string shots = m_userFolder + "/Screenshots/";
    ASSERT_TRUE(da.Load(shots + "da.tga")) << stbi_failure_reason();
    ASSERT_TRUE(db.Load(shots + "db.tga")) << stbi_failure_reason();
    ASSERT_TRUE(s1.Load(shots + "s1.tga")) << stbi_failure_reason();
    ASSERT_TRUE(s0.Load(shots + "s0.tga")) << stbi_failure_reason();
    ASSERT_TRUE(k.Load(shots + "k.tga")) << stbi_failure_reason();
    EXPECT_GE(ComparePictures(da, db).fraction, 0.02);
    const CamDifference truck = ComparePictures(s1, s0);
    EXPECT_GE(truck.fraction, 0.002);
    EXPECT_GT(truck.centreX, 0.3);
    EXPECT_LT(truck.centreX, 0.7);
    EXPECT_GT(truck.centreY, 0.45);
    size_t black = 0;
    for (int y = 0; y < k.height; ++y)
        for (int x = 0; x < k.width; ++x) {
            const unsigned char* p = k.At(x, y);
            if (p[0] <= 8 && p[1] <= 8 && p[2] <= 8) ++black;
        }
    EXPECT_GE(double(black), 0.9 * double(k.width) * double(k.height));

    // The recording: one camera, its three tracks rising from 0 to 1, no
    // field of view keys.
    const std::string recorded = FindFileUnder(m_userFolder, "zbar.cam");
    ASSERT_FALSE(recorded.empty());
    const std::string bytes = test::ReadFile(recorded);
    ChunkFile file;
    ASSERT_EQ(ChunkFile::Parse("zbar.cam", file, bytes.data(), bytes.size()), CHUNKFILE_OK);
    ASSERT_TRUE(file.HasType(AnimatedCamera::kFileType));
    ASSERT_EQ(file.GetChunkCount(), 1u);
    AnimatedCamera camera;
    ASSERT_TRUE(camera.ReadRecord("zbar.cam", file.GetChunkData(0), file.GetChunkSize(0)));
    EXPECT_STREQ(camera.m_name.c_str(), "zbar");
    EXPECT_TRUE(camera.m_fovKeys.empty());
    for (const std::vector<CameraPositionKey>* keys : {&camera.m_positionKeys, &camera.m_targetKeys, &camera.m_upKeys}) {
        ASSERT_GE(keys->size(), 5u);
        EXPECT_GE(keys->front().time, 0.0f);
        EXPECT_LE(keys->back().time, 1.0f);
        for (size_t i = 1; i < keys->size(); ++i) EXPECT_GT((*keys)[i].time, (*keys)[i - 1].time);
    }
}

// The distinct colours of a picture.
size_t CountColours(const CamPicture& picture) {
    std::vector<uint32_t> colours;
    colours.reserve(picture.rgb.size() / 3);
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
        colours.push_back(uint32_t(picture.rgb[i]) << 16 | uint32_t(picture.rgb[i + 1]) << 8 | picture.rgb[i + 2]);
    std::sort(colours.begin(), colours.end());
    return size_t(std::unique(colours.begin(), colours.end()) - colours.begin());
}

// The share of the pixels in rows [y0, y1) and columns [x0, x1) within 10 of
// the sky's colour in every channel.
double SkyShare(const CamPicture& picture, const unsigned char* sky, int x0, int y0, int x1, int y1) {
    size_t count = 0, all = 0;
    for (int y = std::max(y0, 0); y < std::min(y1, picture.height); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, picture.width); ++x) {
            const unsigned char* p = picture.At(x, y);
            ++all;
            if (std::abs(p[0] - sky[0]) <= 10 && std::abs(p[1] - sky[1]) <= 10 && std::abs(p[2] - sky[2]) <= 10)
                ++count;
        }
    return all ? double(count) / double(all) : 0.0;
}

TEST_F(CamerasRun, EachPlacedViewAndTheIntroShowTheLevelWithTheHorizonWhereThePitchPutsIt) {
    // Each view is entered from the chase camera's truck and saved as a
    // preset in the frame its picture is asked for; the intro starts over
    // the chase camera, at a fixed game step of 0.04 s (wait 2n: n frames),
    // so its echo at 4 s falls between the markers at 3.6 s and 4.8 s.
    const std::string script =
        "set r_width 320; set r_height 240; set r_fullscreen 0; set r_forceAniso 0; set g_drawGrass 0; wait 30; "
        "cl_fadein 0; set g_exposureAuto 0; set g_drawSky 0; set g_backColor \"220 140 60 255\"; veh_drop; wait 30; "
        "set cam_mode 2; wait 20; cam_save 0; g_screenshot v2; wait 10; "
        "cam_set demo_camera; set cam_mode 3; wait 10; cam_save 1; g_screenshot v3; wait 10; "
        "set cam_mode 4; wait 10; cam_save 2; g_screenshot v4; wait 10; cvarList cam_presets; "
        "set cam_mode 5; wait 10; cam_save 0; g_screenshot v5; wait 10; "
        "set cam_mode 7; wait 10; cam_save 1; g_screenshot v7; wait 10; "
        "set cam_mode 2; wait 10; set timer_fixedstep 1; cinematics_play demo_intro; echo cine_started; "
        "wait 100; wait 80; echo cine_early; wait 60; echo cine_late; cam_save 2; g_screenshot vk; wait 10; "
        "cvarList cam_mode; cvarList cam_presets; con_dump views.txt; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    const std::string dump = test::ReadFile(m_userFolder + "/views.txt");
    // The console lists three presets at a time (the listing's line is
    // short): chase, marker and angle views, then top, cabin and intro.
    std::vector<CamVec> groups = ReadPresetGroups(dump);
    const std::vector<CamVec> later = ReadPresetGroups(dump, dump.find("cine_late"));
    groups.insert(groups.end(), later.begin(), later.end());
    ASSERT_EQ(groups.size(), 12u) << dump;

    // The intro's echo step: one whole line, on time.
    const size_t started = log.find("cine_started"), early = log.find("cine_early"),
                 echo = log.find("demo_intro: over the yard"), late = log.find("cine_late");
    ASSERT_NE(echo, std::string::npos) << log;
    EXPECT_LT(started, early);
    EXPECT_LT(early, echo) << log;
    EXPECT_LT(echo, late) << log;
    // The intro's animated camera took over from the chase camera.
    const size_t mode = dump.find("cam_mode = \"");
    ASSERT_NE(mode, std::string::npos) << dump;
    EXPECT_GE(std::atoi(dump.c_str() + mode + 12), kCameraAnimated) << dump;
    EXPECT_GE(CamLength(CamSub(groups[10], groups[0])), 5.0f);

    const std::string shots = m_userFolder + "/Screenshots/";
    CamPicture chase;
    ASSERT_TRUE(chase.Load(shots + "v2.tga")) << stbi_failure_reason();
    // The sky is the clear colour through the post effects: orange. The
    // median of the top row, as a rain streak may cross any one pixel.
    unsigned char sky[3] = {};
    for (int c = 0; c < 3; ++c) {
        std::vector<unsigned char> row;
        for (int x = 0; x < chase.width; ++x) row.push_back(chase.At(x, 0)[c]);
        std::nth_element(row.begin(), row.begin() + ptrdiff_t(row.size() / 2), row.end());
        sky[c] = row[row.size() / 2];
    }
    ASSERT_GT(sky[0], sky[1] + 40);
    ASSERT_GT(sky[1], sky[2] + 40);

    // Where each eye stands, seen from above: on the camera marker, or on
    // the truck (the chase camera's look-at point) for the angle and cabin
    // views.
    const CamVec marker{levelgen::kDemoCameraX, 0.0f, levelgen::kDemoCameraZ};
    const CamVec truck = groups[1];
    struct View {
        const char* shot;
        int preset;
        float fov; // vertical, radians; 0: no horizon (the top view, the intro's changing fov)
        const CamVec* anchor;
        float within;
    };
    const View views[] = {
        {"v3", 1, CameraFovFromRadians(std::stof(levelgen::kDemoCameraFov)), &marker, 0.1f},
        {"v4", 2, CameraFovFromDegrees(75.0f), &truck, 3.0f},
        {"v5", 3, 0.0f, nullptr, 0.0f},
        {"v7", 4, CameraFovFromDegrees(75.0f), &truck, 3.0f},
        {"vk", 5, 0.0f, nullptr, 0.0f},
    };
    for (const View& view : views) {
        SCOPED_TRACE(view.shot);
        CamPicture picture;
        ASSERT_TRUE(picture.Load(shots + view.shot + ".tga")) << stbi_failure_reason();
        EXPECT_GE(CountColours(picture), 300u);
        const int w = picture.width, h = picture.height;
        const CamVec eye = groups[size_t(2 * view.preset)];
        const CamVec look = CamSub(groups[size_t(2 * view.preset + 1)], eye);
        if (view.anchor) {
            CamVec apart = CamSub(eye, *view.anchor);
            apart.y = 0.0f;
            EXPECT_LE(CamLength(apart), view.within);
        }
        if (std::string(view.shot) == "v5") {
            // Straight down from on high: the yard fills the middle.
            EXPECT_LT(look.y, -0.99f * CamLength(look));
            EXPECT_EQ(SkyShare(picture, sky, w / 4, h / 4, 3 * w / 4, 3 * h / 4), 0.0);
            continue;
        }
        if (view.fov == 0.0f) {
            EXPECT_GE(ComparePictures(picture, chase).fraction, 0.3);
            continue;
        }
        // The horizon's row from the view's pitch (the views keep the world
        // up); distant hills rise a little above it, the ground beyond the
        // far plane shows a few pixels of sky below it.
        const float pitch = std::asin(look.y / CamLength(look));
        const float row = 0.5f * float(h) * (1.0f + std::tan(pitch) / std::tan(0.5f * view.fov));
        const int margin = 8;
        EXPECT_LE(SkyShare(picture, sky, 0, int(row) + margin, w, h), 0.01) << "horizon row " << row;
        if (row > 3 * margin) {
            EXPECT_GE(SkyShare(picture, sky, 0, 0, w, int(row) - 3 * margin), 0.5) << row;
        }
    }
}

} // namespace
} // namespace kyv
