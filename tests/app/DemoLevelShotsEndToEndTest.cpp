// The demo level drawn by the real program, headless: two screenshots from
// the free camera put where a default camera stands (at the origin, looking
// along +X, a field of view of pi/4), the first with the grass, the second
// without. Where the
// sky, the ground, the east hall's wall and the grass patch fall in the
// picture follows from the level generator's layout projected through that
// camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "StbImageSupport.h"
#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxImage.h"
#include "render/Camera.h"
#include "support/GameRun.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv {
namespace {

namespace lg = levelgen;

// The clear colour the script sets (red, green, blue): the sky dome is
// switched off, so the picture's sky is this colour through the post
// effects.
constexpr int kBackRed = 220, kBackGreen = 140, kBackBlue = 60;

// The free camera as a default camera: at the origin looking along +X, a
// vertical field of view of pi/4 (2 atan(0.625 tan(d / 2)) for d = 67.0592
// degrees), the far plane at 2000; the level's opening fade is cut short
// and the sky dome is not drawn.
constexpr const char* kDefaultView =
    "cam_fly 0 0 0 1 0 0; set cam_fpsFovInit 67.0592; set cam_farPlane 2000; cl_fadein 0; set g_drawSky 0;";

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<Rgb> pixels; // row 0 at the top

    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        if (!data) return false;
        pixels.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = Rgb{data[4 * i], data[4 * i + 1], data[4 * i + 2]};
        stbi_image_free(data);
        return true;
    }
    const Rgb& At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// A rectangle of pixels [x0, x1) x [y0, y1).
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
};

int MaxChannelGap(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Projects the layout's points through the scene's fixed camera (a default
// camera: at the origin, looking along +X, aspect 4/3, field of view pi/4)
// onto a picture of width x height.
class FixedCameraProjection {
public:
    FixedCameraProjection(int width, int height) : m_width(width), m_height(height) {
        Matrix4 view;
        Matrix4 projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        m_viewProj = view * projection;
    }
    // The pixel position (x right, y down) of a point in front of the eye.
    void Pixel(const Vec3& p, float& x, float& y) const {
        const Matrix4& m = m_viewProj;
        const float cx = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float cy = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float cw = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        x = (cx / cw + 1.0f) * 0.5f * float(m_width);
        y = (1.0f - cy / cw) * 0.5f * float(m_height);
    }
    // The pixels covered by a box's projection, widened by margin pixels on
    // each side (the picture's edges cut it).
    Rect BoxRect(const Vec3& min, const Vec3& max, int margin) const {
        float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
        for (int k = 0; k < 8; ++k) {
            const Vec3 corner{k & 1 ? max.x : min.x, k & 2 ? max.y : min.y, k & 4 ? max.z : min.z};
            float x, y;
            Pixel(corner, x, y);
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
        }
        return Clip(Rect{int(std::floor(x0)) - margin, int(std::floor(y0)) - margin, int(std::ceil(x1)) + margin,
                         int(std::ceil(y1)) + margin});
    }
    // The pixel row of a point straight ahead at height `rise` per unit of
    // distance (0: the horizon).
    float Row(float rise) const {
        float x, y;
        Pixel(Vec3{100.0f, 100.0f * rise, 0.0f}, x, y);
        return y;
    }
    Rect Clip(Rect r) const {
        r.x0 = std::clamp(r.x0, 0, m_width);
        r.x1 = std::clamp(r.x1, 0, m_width);
        r.y0 = std::clamp(r.y0, 0, m_height);
        r.y1 = std::clamp(r.y1, 0, m_height);
        return r;
    }

private:
    Camera m_camera;
    Matrix4 m_viewProj;
    int m_width, m_height;
};

using DemoLevelShots = test::GameRun;

// The command buffer sets a cvar only through "set": a bare "name value"
// line names no command and is dropped without a word.
TEST_F(DemoLevelShots, SkyGroundWallAndGrassFallWhereTheLayoutPutsThem) {
    // A small window keeps the software renderer's frames short; the
    // commands before the first wait run before the display mode is set.
    // So does plain filtering: Mesa's software sampler filters ground seen
    // at grazing angles (the world's wrap copies beyond the ridge) several
    // times slower anisotropically, and the layout checked here does not
    // depend on it.
    // The level's rain and sun flare are left out of the layout.
    const std::string script = "set r_width 320; set r_height 240; set r_fullscreen 0; set r_forceAniso 0; "
                               "set g_drawEffects 0; set g_sunFlareSize 0; "
                               "wait 10; " + std::string(kDefaultView) + " set g_exposureAuto 0; set g_backColor \"" +
                               std::to_string(kBackRed) + " " + std::to_string(kBackGreen) + " " +
                               std::to_string(kBackBlue) +
                               " 255\"; wait 5; g_screenshot a; wait 10; set g_drawGrass 0; wait 5; "
                               "g_screenshot b; wait 10; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(log.find("Failed to load and initialize scene!!!!!"), std::string::npos) << log;
    EXPECT_EQ(test::ProblemLinesWith(log, {"Scene", "scene", "Zone", "zone", "Landscape", "landscape", "GrassSystem",
                                     "grass", "Grass", "трав"}),
              std::vector<std::string>{})
        << log;

    Picture a, b;
    ASSERT_TRUE(a.Load(m_userFolder + "/Screenshots/a.tga")) << stbi_failure_reason() << "\n" << log;
    ASSERT_TRUE(b.Load(m_userFolder + "/Screenshots/b.tga")) << stbi_failure_reason();
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_GE(a.width, 64);
    ASSERT_GE(a.height, 48);
    const FixedCameraProjection camera(a.width, a.height);
    const int margin = 3;

    // The east hall's far wall, seen through the doorway; the grass patch
    // from the lowest ground under it to its tallest blade, widened for the
    // blades' lean and the wind.
    const Rect wall = camera.BoxRect(Vec3{lg::kDemoWallX, 0.0f, 0.0f},
                                     Vec3{lg::kDemoWallX, lg::kDemoWallHeight, 16.0f}, margin);
    const float lowestGround = -3.5f; // the waves reach 0.6 below the ground's -2.5 there
    const Rect grass = camera.BoxRect(
        Vec3{lg::kDemoGrassMinX - 0.5f, lowestGround, lg::kDemoGrassMinZ - 0.5f},
        Vec3{lg::kDemoGrassMaxX + 0.5f, -1.9f + lg::kDemoGrassMaxSize + 0.5f, lg::kDemoGrassMaxZ + 0.5f}, margin);
    // The demo box falls from its drop height to the ground while the shots
    // are taken: its column, from the lowest ground to the top of the cube
    // at its start, may change between them (it stays below the sky's rows
    // and shows as ground).
    const Rect box = camera.BoxRect(Vec3{lg::kDemoBoxX - 1.0f, lowestGround, lg::kDemoBoxZ - 1.0f},
                                    Vec3{lg::kDemoBoxX + 1.0f, -1.9f + lg::kDemoBoxDrop + 0.5f + 0.6f,
                                         lg::kDemoBoxZ + 1.0f},
                                    margin);
    // The idling prop's wheels turn between the shots: its box (the buggy
    // model's, side on) changes too.
    const float idlerGround = -3.0f; // the waves put it near -2.93 there
    const Rect idler = camera.BoxRect(Vec3{lg::kDemoIdlerX - 1.2f, idlerGround, lg::kDemoIdlerZ - 2.0f},
                                      Vec3{lg::kDemoIdlerX + 1.2f, idlerGround + 1.3f, lg::kDemoIdlerZ + 2.0f},
                                      margin);
    // The glider circles the demo path (16 units round the teleport gate,
    // on ground between -1 and 5 high) and may have moved between them.
    const Rect glider = camera.BoxRect(Vec3{lg::kDemoTeleportGateX - 17.0f, -1.5f, lg::kDemoTeleportGateZ - 17.0f},
                                       Vec3{lg::kDemoTeleportGateX + 17.0f, 6.5f, lg::kDemoTeleportGateZ + 17.0f},
                                       margin);
    // The east hall's creatures stand out of view, but one soldier patrols
    // up to 7 units round its spawn point and may walk into the picture:
    // its ground, from the floor to above its head, may change too.
    const float patrol = 8.0f;
    const lg::DemoSoldierPlace& patroller = lg::kDemoSoldiers[1];
    const Rect soldier = camera.BoxRect(Vec3{patroller.x - patrol, lg::kDemoHallFloorY - 0.2f, patroller.z - patrol},
                                        Vec3{patroller.x + patrol, lg::kDemoHallFloorY + 2.2f, patroller.z + patrol},
                                        margin);
    ASSERT_FALSE(wall.Empty());
    ASSERT_FALSE(grass.Empty());
    ASSERT_FALSE(box.Empty());
    ASSERT_FALSE(idler.Empty());
    EXPECT_FALSE(idler.Holds((wall.x0 + wall.x1) / 2, (wall.y0 + wall.y1) / 2));
    EXPECT_FALSE(box.Holds((wall.x0 + wall.x1) / 2, (wall.y0 + wall.y1) / 2));
    // Nothing but the wall rises higher than 0.15 of its distance above the
    // eye (the ridge ahead tops out near 12 units from x 96 on); the ground
    // is taken from a little below the horizon down.
    const int skyBottom = int(camera.Row(0.15f)) - margin;
    const int groundTop = int(camera.Row(-0.06f)) + margin;
    ASSERT_GT(skyBottom, 0);
    ASSERT_LT(groundTop, a.height);

    // Above the horizon, outside the wall, the HUD's race panel (336 by 172
    // of the UI's 1024 by 768 from the top left corner) and its compass strip
    // (x 362 to 662, down to 44): one colour, the clear colour's hue (red
    // over green over blue).
    const Rect hud{0, 0, (336 * a.width + 1023) / 1024 + 1, (172 * a.height + 767) / 768 + 1};
    const Rect compass{362 * a.width / 1024 - 1, 0, (662 * a.width + 1023) / 1024 + 1,
                       (44 * a.height + 767) / 768 + 1};
    const Rgb sky = a.At(a.width - 1, 0);
    uint32_t skyPixels = 0, offSky = 0;
    for (int y = 0; y < skyBottom; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (wall.Holds(x, y) || hud.Holds(x, y) || compass.Holds(x, y)) continue;
            ++skyPixels;
            if (MaxChannelGap(a.At(x, y), sky) > 2) ++offSky;
        }
    EXPECT_GT(skyPixels, uint32_t(a.width) * uint32_t(skyBottom) / 2);
    EXPECT_EQ(offSky, 0u) << "sky " << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_GT(sky.r, sky.g + 20);
    EXPECT_GT(sky.g, sky.b + 20);

    // Below the horizon, right of the halls: the ground, shaded, not the
    // sky, seen in the shot without the grass (which covers the near ground
    // there). The halls' floors start on the eye's own line (z =
    // kDemoHallMinZ) and fill the picture left of its column.
    float floorEdge = 0.0f, unused = 0.0f;
    camera.Pixel(Vec3{lg::kDemoWallX, lg::kDemoHallFloorY, lg::kDemoHallMinZ}, floorEdge, unused);
    const int hallsRight = int(std::ceil(floorEdge)) + margin;
    std::set<int> greys;
    uint32_t groundPixels = 0, skyColoured = 0;
    for (int y = groundTop; y < b.height; ++y)
        for (int x = hallsRight; x < b.width; ++x) {
            const Rgb& p = b.At(x, y);
            ++groundPixels;
            greys.insert((p.r * 299 + p.g * 587 + p.b * 114) / 1000);
            if (MaxChannelGap(p, sky) <= 8) ++skyColoured;
        }
    EXPECT_GT(groundPixels, 1000u);
    EXPECT_GE(greys.size(), 16u);
    EXPECT_LT(skyColoured, groundPixels / 100) << "the ground shows the clear colour";

    // The wall's inside (clear of the doorway's edges and the horizon): blue
    // over green and red, as its material is.
    const Rect inner{wall.x0 + 2 * margin, wall.y0 + 2 * margin, wall.x1 - 2 * margin,
                     std::min(wall.y1, int(camera.Row(0.0f))) - 2 * margin};
    ASSERT_FALSE(inner.Empty());
    uint32_t wallPixels = 0, blue = 0;
    for (int y = inner.y0; y < inner.y1; ++y)
        for (int x = inner.x0; x < inner.x1; ++x) {
            const Rgb& p = a.At(x, y);
            ++wallPixels;
            if (p.b > p.r + 30 && p.b > p.g + 15) ++blue;
        }
    EXPECT_GT(blue, wallPixels * 9 / 10) << "of " << wallPixels << " wall pixels";

    // Without the grass the picture is the same but for the patch, where the
    // grass was drawn (and the falling box's column, the idling prop and the
    // patrolling soldier's ground).
    // Outside, a pixel may move by a few levels: under a loaded machine a
    // few pixels of the hall floor left of the doorway came out 3 levels
    // apart between the two pictures (about one run in twelve), shading
    // noise and no part of the layout.
    uint32_t changedOutside = 0, changedInside = 0;
    std::string where; // the first pixels changed outside, for the failure's message
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int gap = MaxChannelGap(a.At(x, y), b.At(x, y));
            if (box.Holds(x, y) || idler.Holds(x, y) || glider.Holds(x, y) || soldier.Holds(x, y)) continue;
            if (grass.Holds(x, y)) {
                changedInside += gap > 16 ? 1 : 0;
            } else if (gap > 4) {
                if (++changedOutside <= 8)
                    where += " (" + std::to_string(x) + ", " + std::to_string(y) + ") by " + std::to_string(gap);
            }
        }
    EXPECT_EQ(changedOutside, 0u) << where;
    EXPECT_GT(changedInside, 200u) << "the grass does not show";
}

// The level's entities: the red buggy stands where the level puts it and
// goes when the entities are not drawn; testMapSave writes every entity of
// the level's entity file back with its name, definition and position and
// without the attributes that hold their defaults. A shot is taken some
// frames after it is asked for, so the entities are turned off only once
// the first has been written.
TEST_F(DemoLevelShots, TheBuggyStandsInRedAndTheEntitiesAreWrittenBack) {
    const std::string script = "set r_width 320; set r_height 240; set r_fullscreen 0; set r_forceAniso 0; "
                               "wait 30; " + std::string(kDefaultView) + " set g_exposureAuto 0; set g_drawGrass 0; wait 5; g_screenshot a; "
                               "wait 20; set g_drawDynamic 0; wait 20; g_screenshot b; testMapSave out.xml; "
                               "wait 5; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::ProblemLinesWith(log, {"Entity", "entity", "skin", "model", "Model", "Effect", "bind", "map"}),
              std::vector<std::string>{})
        << log;

    // The level's entities as the generator wrote them.
    pugi::xml_document level;
    ASSERT_TRUE(level.load_string(lg::DemoSceneXml().c_str()));
    const pugi::xml_node levelEntities = level.child("Scene").child("EntityContainer");
    const pugi::xml_node buggyElement = levelEntities.find_child_by_attribute("Entity", "Name", "demo_buggy_1");
    ASSERT_TRUE(buggyElement);
    Vec3 buggy;
    ASSERT_EQ(std::sscanf(buggyElement.attribute("Pos").value(), "%f %f %f", &buggy.x, &buggy.y, &buggy.z), 3);

    Picture a, b;
    ASSERT_TRUE(a.Load(m_userFolder + "/Screenshots/a.tga")) << stbi_failure_reason() << "\n" << log;
    ASSERT_TRUE(b.Load(m_userFolder + "/Screenshots/b.tga")) << stbi_failure_reason();
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    const FixedCameraProjection camera(a.width, a.height);
    // The buggy model's box, (-1.2, 0, -2) .. (1.2, 1.2, 2) about its root.
    const Rect box = camera.BoxRect(buggy + Vec3{-1.2f, 0.0f, -2.0f}, buggy + Vec3{1.2f, 1.2f, 2.0f}, 2);
    ASSERT_FALSE(box.Empty());
    uint32_t changedInside = 0, redInside = 0, changedOutside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const bool changed = MaxChannelGap(a.At(x, y), b.At(x, y)) > 16;
            if (!box.Holds(x, y)) {
                changedOutside += changed ? 1 : 0;
                continue;
            }
            if (!changed) continue;
            ++changedInside;
            const Rgb& p = a.At(x, y);
            if (p.r > p.g + 30 && p.r > p.b + 30) ++redInside;
        }
    EXPECT_GT(changedInside, 100u) << "the buggy does not show";
    EXPECT_GT(redInside, changedInside / 2) << "of " << changedInside << " buggy pixels";
    // Elsewhere only the fountain changes (it plays on): it stands well away
    // from the buggy in the picture.
    const Rect fountain = camera.BoxRect(Vec3{lg::kDemoEffectX - 3.0f, -4.0f, lg::kDemoEffectZ - 3.0f},
                                         Vec3{lg::kDemoEffectX + 3.0f, 6.0f, lg::kDemoEffectZ + 3.0f}, 4);
    EXPECT_FALSE(fountain.Holds((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2));

    // testMapSave: the same entities, each with Name, Def and Pos; the
    // buggy and the markers carry nothing else (their rotation, model, skin,
    // shadow, view distance and switches are the defaults), the marker in
    // group 1 its group, the flag its binding.
    pugi::xml_document saved;
    ASSERT_TRUE(saved.load_file((m_userFolder + "/out.xml").c_str())) << log;
    const pugi::xml_node savedEntities = saved.child("Scene").child("EntityContainer");
    ASSERT_TRUE(savedEntities);
    // The crate breaks when it lands, about when the map is saved, and takes
    // the marker it names with it: the two may or may not be there. The
    // map-load signal and the blood splat go at their first update.
    const auto leaves = [](const char* name) {
        return std::string(name) == lg::kDemoCrateEntity || std::string(name) == lg::kDemoBreakTarget ||
               std::string(name) == "demo_logic_start" || std::string(name) == "demo_blood";
    };
    size_t levelCount = 0;
    for (pugi::xml_node e = levelEntities.child("Entity"); e; e = e.next_sibling("Entity")) {
        if (leaves(e.attribute("Name").value())) continue;
        ++levelCount;
        SCOPED_TRACE(e.attribute("Name").value());
        const pugi::xml_node out = savedEntities.find_child_by_attribute("Entity", "Name", e.attribute("Name").value());
        ASSERT_TRUE(out);
        EXPECT_STREQ(out.attribute("Def").value(), e.attribute("Def").value());
        EXPECT_TRUE(out.attribute("Pos"));
    }
    size_t savedCount = 0;
    for (pugi::xml_node e = savedEntities.child("Entity"); e; e = e.next_sibling("Entity"))
        savedCount += leaves(e.attribute("Name").value()) ? 0 : 1;
    EXPECT_EQ(savedCount, levelCount);
    const auto names = [&](const char* entity) {
        std::set<std::string> found;
        const pugi::xml_node out = savedEntities.find_child_by_attribute("Entity", "Name", entity);
        for (pugi::xml_attribute attribute = out.first_attribute(); attribute; attribute = attribute.next_attribute())
            found.insert(attribute.name());
        return found;
    };
    using Names = std::set<std::string>;
    EXPECT_EQ(names("demo_buggy_1"), (Names{"Name", "Def", "Pos"}));
    EXPECT_EQ(names("marker_yard"), (Names{"Name", "Def", "Pos"}));
    EXPECT_EQ(names("marker_hall"), (Names{"Name", "Def", "Relationship", "Pos"}));
    EXPECT_EQ(savedEntities.find_child_by_attribute("Entity", "Name", "demo_flag_1").attribute("bindTo").value(),
              std::string("demo_buggy_1:antenna"));
}

// An entity's position and rotation in an entity file; the rotation is the
// identity when the element holds none.
struct SavedPose {
    Vec3 pos;
    float rot[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

bool ReadSavedPose(const pugi::xml_node& container, const char* name, SavedPose& out) {
    const pugi::xml_node entity = container.find_child_by_attribute("Entity", "Name", name);
    if (!entity) return false;
    if (std::sscanf(entity.attribute("Pos").value(), "%f %f %f", &out.pos.x, &out.pos.y, &out.pos.z) != 3)
        return false;
    const pugi::xml_attribute rot = entity.attribute("Rot");
    return !rot || std::sscanf(rot.value(), "%f %f %f %f", &out.rot[0], &out.rot[1], &out.rot[2], &out.rot[3]) == 4;
}

// One run of the level at the fixed game step (the simulated time is the
// same however fast the frames run), two saves 60 frames apart. The demo box,
// placed above the ground, falls when the level starts and comes to rest on
// the terrain (not on the level's bounding plane far below): 3 to 4 units lower
// than the level holds it. The demo truck is built from its settings and
// collision model without a failure line, drops the unit it is placed above
// the ground onto its four wheels and stands there, level. Both are at rest:
// the same in the two saves.
TEST_F(DemoLevelShots, TheDemoBoxAndTruckFallAndComeToRestOnTheGround) {
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set timer_fixedstep 1; wait 200; testMapSave a.xml; wait 60; testMapSave b.xml; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    pugi::xml_document level;
    ASSERT_TRUE(level.load_string(lg::DemoSceneXml().c_str()));
    const pugi::xml_node placed = level.child("Scene").child("EntityContainer");
    SavedPose boxStart, truckStart;
    ASSERT_TRUE(ReadSavedPose(placed, lg::kDemoBoxEntity, boxStart));
    ASSERT_TRUE(ReadSavedPose(placed, lg::kDemoTruckEntity, truckStart));

    SavedPose box[2], truck[2];
    const char* const files[2] = {"a.xml", "b.xml"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        pugi::xml_document saved;
        ASSERT_TRUE(saved.load_file((m_userFolder + "/" + files[i]).c_str())) << log;
        const pugi::xml_node container = saved.child("Scene").child("EntityContainer");
        ASSERT_TRUE(ReadSavedPose(container, lg::kDemoBoxEntity, box[i]));
        EXPECT_GE(boxStart.pos.y - box[i].pos.y, 3.0f);
        EXPECT_LE(boxStart.pos.y - box[i].pos.y, 4.0f);
        ASSERT_TRUE(ReadSavedPose(container, lg::kDemoTruckEntity, truck[i]));
        // Lower than placed (it dropped onto its wheels), but not through
        // the ground.
        EXPECT_GT(truckStart.pos.y - truck[i].pos.y, 0.0f);
        EXPECT_LT(truckStart.pos.y - truck[i].pos.y, 1.5f);
        EXPECT_LT(std::fabs(truck[i].rot[0]), 0.05f) << "rolled";
        EXPECT_LT(std::fabs(truck[i].rot[2]), 0.05f) << "pitched";
    }
    for (const SavedPose* pair : {box, truck}) {
        EXPECT_NEAR(pair[0].pos.x, pair[1].pos.x, 0.05f);
        EXPECT_NEAR(pair[0].pos.y, pair[1].pos.y, 0.05f);
        EXPECT_NEAR(pair[0].pos.z, pair[1].pos.z, 0.05f);
    }
}

// The rows of an e_list dump: (entity def, name) of each listed entity.
std::vector<std::pair<std::string, std::string>> ListedEntities(const std::string& dump) {
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        int id = -1;
        std::string def, className, name;
        if (!(fields >> id >> def >> className)) continue;
        fields >> name;
        rows.emplace_back(def, name);
    }
    return rows;
}

// The crate dropped 12 units lands hard enough to break: its debris and lid
// take its place, and its OnBreak removes the marker it names. The game step
// is fixed (0.04 s a frame), so the 300 frames are 12 s of game time on any
// machine.
TEST_F(DemoLevelShots, TheCrateBreaksOnLandingAndItsOnBreakRemovesTheMarker) {
    ASSERT_EQ(Run({"-s", "levels\\demo\\demo", "-concmd",
                   "set timer_fixedstep 1; wait 3; e_list; con_dump a.txt; wait 300; clear; e_list; "
                   "con_dump b.txt; clear; e_list demo_b*; e_list demo_c*; e_list marker*; con_dump c.txt; quit"}),
              0)
        << Stderr();
    const std::string log = GameLog();
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;

    using Row = std::pair<std::string, std::string>;
    const auto has = [](const std::vector<Row>& rows, const Row& row) {
        return std::find(rows.begin(), rows.end(), row) != rows.end();
    };
    const auto defCount = [](const std::vector<Row>& rows, const std::string& def) {
        return std::count_if(rows.begin(), rows.end(), [&](const Row& row) { return row.first == def; });
    };
    const std::vector<Row> before = ListedEntities(test::ReadFile(m_userFolder + "/a.txt"));
    EXPECT_TRUE(has(before, Row{"demo_crate", lg::kDemoCrateEntity})) << log;
    EXPECT_TRUE(has(before, Row{"marker", lg::kDemoBreakTarget}));
    EXPECT_EQ(defCount(before, "demo_crate_lid"), 0);

    // The whole listing has outgrown the rows the console keeps, which lose
    // its first rows: the level's named entities of those rows are listed
    // again by name (c.txt); the lid, unnamed and spawned late, is in the
    // whole listing's last rows.
    const std::vector<Row> whole = ListedEntities(test::ReadFile(m_userFolder + "/b.txt"));
    ASSERT_FALSE(whole.empty()) << log;
    std::vector<Row> after = ListedEntities(test::ReadFile(m_userFolder + "/c.txt"));
    ASSERT_FALSE(after.empty()) << log;
    after.insert(after.end(), whole.begin(), whole.end());
    EXPECT_EQ(defCount(after, "demo_crate"), 0);
    for (const Row& row : after) {
        EXPECT_NE(row.second, lg::kDemoCrateEntity);
        EXPECT_NE(row.second, lg::kDemoBreakTarget);
    }
    // The lid stays, unnamed; the rest of the level is untouched.
    EXPECT_TRUE(has(after, Row{"demo_crate_lid", ""}));
    EXPECT_TRUE(has(after, Row{"demo_box", lg::kDemoBoxEntity}));
    EXPECT_TRUE(has(after, Row{"marker", "marker_yard"}));
}

// The model and particle previews spawn their entities.
TEST_F(DemoLevelShots, ThePreviewsSpawnTheirEntities) {
    for (const char* option : {"-m", "-p"}) {
        SCOPED_TRACE(option);
        const char* what = option[1] == 'm' ? "models/demo/buggy" : "particles/demo/fountain.psys";
        ASSERT_EQ(Run({"-skiplogos", "-logFull", option, what, "-concmd",
                       "set r_width 320; set r_height 240; set r_fullscreen 0; wait 10; quit"}),
                  0)
            << Stderr();
        const std::string log = GameLog();
        for (const char* failure : {"Can't create model preview entity", "Can't create 'EffectEntity'"})
            EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;
    }
}

// The cube shot on the demo level: the scene's dynamic cube map, drawn
// around the fixed camera (the main view while no camera manager exists; no
// player exists to centre it otherwise), as a DDS cube. Nothing stands above
// the camera (the sky dome is off), the ground lies all around below it, and
// the horizon splits the side faces: their top rows see nothing, their
// bottom rows the ground.
TEST_F(DemoLevelShots, TheCubeShotWritesTheCubeMapSeenFromTheCamera) {
    const std::string script = "set r_width 320; set r_height 240; set r_fullscreen 0; set g_drawSky 0; wait 10; "
                               "g_cubeScreenshot cube; wait 10; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::ProblemLinesWith(log, {"Screenshot", "texcopy", "export"}), std::vector<std::string>{})
        << log;

    const std::string bytes = test::ReadFile(m_userFolder + "/Screenshots/cube.dds");
    ASSERT_GE(bytes.size(), 128u) << log;
    gfx::ImageData image;
    ASSERT_EQ(gfx::DecodeImageFile(bytes.data(), bytes.size(), &image), gfx::kOk);
    uint32_t caps2 = 0;
    for (size_t i = 0; i < 4; ++i) caps2 |= uint32_t(uint8_t(bytes[112 + i])) << (8 * i);
    EXPECT_EQ(caps2, 0xFE00u) << "a cube map with all six faces";
    EXPECT_EQ(image.info.resourceType, gfx::ResourceType::CubeTexture);
    EXPECT_EQ(image.info.format, gfx::Format::Dxt5);
    const uint32_t edge = image.info.width;
    ASSERT_EQ(edge, 64u) << "g_cubemapResolution of the low preset (a software rasteriser)";
    ASSERT_EQ(image.faces, 6u);
    ASSERT_EQ(image.levels.size(), size_t(6) * image.info.mipLevels);

    // The top level of each face, +X, -X, +Y, -Y, +Z, -Z.
    std::vector<std::vector<Rgb>> faces(6);
    for (uint32_t face = 0; face < 6; ++face) {
        std::vector<uint8_t> bgra(size_t(edge) * edge * 4);
        ASSERT_TRUE(gfx::ToBgra8(gfx::Format::Dxt5, image.levels[face * image.info.mipLevels].data(),
                                 gfx::RowPitch(gfx::Format::Dxt5, edge), edge, edge, bgra.data()));
        for (size_t i = 0; i < size_t(edge) * edge; ++i)
            faces[face].push_back(Rgb{bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]});
    }
    const auto drawn = [](const Rgb& p) { return p.r + p.g + p.b > 30; };
    const auto countDrawn = [&](const std::vector<Rgb>& face, uint32_t y0, uint32_t y1) {
        uint32_t count = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < edge; ++x) count += drawn(face[size_t(y) * edge + x]) ? 1 : 0;
        return count;
    };
    EXPECT_EQ(countDrawn(faces[2], 0, edge), 0u) << "+Y sees nothing";
    EXPECT_EQ(countDrawn(faces[3], 0, edge), edge * edge) << "-Y sees the ground everywhere";
    for (const uint32_t side : {0u, 1u, 4u, 5u}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(countDrawn(faces[side], 0, 4), 0u) << "above the horizon";
        EXPECT_GT(countDrawn(faces[side], edge - 4, edge), 4 * edge * 9 / 10) << "below the horizon";
    }
}

} // namespace
} // namespace kyv
