#pragma once
// The level generator: lays out a level's scene files from plain
// descriptions. kyvlevelgen writes the bundled demo level with it; the scene
// tests and benchmarks build their levels (and deliberately broken files)
// with it.
//
// A level is a text scene file "<name>.map" naming zone files, and zone
// files: each a model mesh file (.mdl, chunk file "MODEL" version 3, see
// tools/model/ModelWriter.h) whose geometry data chunk (kind 7) holds the
// zone geometry, carrying the scene chunks besides the model's own:
//  - kind 5, a zone: header size 92, the 92-byte header (name[32], index,
//    inner count, leaf count, material reference count, texture count,
//    plane count, point count, four kept words, 16 bytes unread), then
//    blocks A..H, each {u32 byte size, data}: A texture name offsets (u32
//    each), B zero-terminated names (A and B padded with zeros so the next
//    block starts at a multiple of 4 from the block's data start), C planes
//    (nx, ny, nz, d, 4 unused bytes; only when planes exist), D hull points
//    (only when points exist), E inner nodes (64 bytes: box, cell box, 4 x
//    i32 children: c >= 0 inner node c, -1 ends, c <= -2 leaf -c-2), F
//    leaves (80 bytes: box, cell box, drawable box, u16 material reference
//    count, u16 surface count, u32 landscape sector), G material references
//    (u32, low 16 bits used), H surfaces (20 bytes: u16 texture slot, u16
//    geometry, u16 first triangle, u16 triangle count, f32 radius, u8
//    shading, 7 unread bytes);
//  - kind 6, portals: u32 header size 4, u32 n, u32 n x 16, n records {u32
//    point count, u32 owning zone index, u32 target zone index, u32 kind
//    word: low byte 0 portal, else occluder}, u32 point bytes, the points
//    (3 x f32) of every record in order;
//  - kind 10, a checksum block: u32 56, u32 0, 20 block bytes, zero padding
//    to 56 bytes. Only such chunks change the scene checksum.
// All little-endian. The writers write what they are given: counts come from
// the vectors unless an override is set, so broken chunks are easy to make.
// Main thread only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/levelgen/LevelGenGrass.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelWriter.h"

namespace kyv::levelgen {

constexpr uint32_t kChunkZone = 5;
constexpr uint32_t kChunkPortals = 6;
constexpr uint32_t kChunkChecksum = 10;
constexpr uint32_t kZoneHeaderSize = 92;
constexpr uint32_t kInnerNodeRecordSize = 64;
constexpr uint32_t kLeafRecordSize = 80;
constexpr uint32_t kSurfaceRecordSize = 20;
constexpr uint32_t kPortalRecordSize = 16;
constexpr uint32_t kChecksumChunkSize = 56;

// min x, y, z, max x, y, z
using Box = std::array<float, 6>;
using Point = std::array<float, 3>;

struct SurfaceDesc {
    uint16_t textureSlot = 0;
    uint16_t geometry = 0;
    uint16_t firstTriangle = 0;
    uint16_t triangleCount = 0;
    float radius = 0.0f;
    uint8_t shading = 0;
};

struct InnerNodeDesc {
    Box box{};
    Box cellBox{};
    std::array<int32_t, 4> children{-1, -1, -1, -1};
};

struct LeafDesc {
    Box box{};
    Box cellBox{};
    Box drawBox{};
    std::vector<uint16_t> materialRefs; // model material slots
    std::vector<SurfaceDesc> surfaces;
    uint32_t sector = 0;
};

struct PlaneDesc {
    Point normal{};
    float d = 0.0f; // inside when normal . p - d >= 0
};

struct ZoneDesc {
    std::string name; // at most 31 characters are written with their zero;
                      // a 32-character name fills the field without one
    uint32_t index = 0;
    std::vector<std::string> textures;
    std::vector<PlaneDesc> planes;
    std::vector<Point> hullPoints;
    std::vector<InnerNodeDesc> inner;
    std::vector<LeafDesc> leaves;
    std::array<uint32_t, 4> headerWords{};
    // Raw control for broken chunks.
    std::optional<uint32_t> headerSizeOverride;
    std::optional<uint32_t> textureCountOverride;
    std::optional<uint32_t> innerCountOverride;
    std::optional<uint32_t> leafCountOverride;
    std::optional<uint32_t> materialRefCountOverride;
    std::optional<uint32_t> planeCountOverride;
    std::optional<uint32_t> pointCountOverride;
};

struct PortalDesc {
    uint32_t zone = 0;   // owning zone index
    uint32_t target = 0; // zone index it leads to
    uint32_t kind = 0;   // low byte 0 portal, else occluder
    std::vector<Point> points;
    std::optional<uint32_t> pointCountOverride;
};

std::vector<uint8_t> WriteZoneChunk(const ZoneDesc& zone);
std::vector<uint8_t> WritePortalsChunk(const std::vector<PortalDesc>& portals);
std::vector<uint8_t> WriteChecksumChunk(const std::array<uint8_t, 20>& block);

// Little-endian patching of chunk bytes (no-op past the end).
using modeltool::PatchF32;
using modeltool::PatchU32;

// One triangle list geometry of a zone model: positions (x, y, z) in the
// vertex format XNpTn; triangles as index triples.
struct GeometryDesc {
    std::vector<Point> positions;
    std::vector<std::array<uint16_t, 3>> triangles;
};

// A checker texture written beside the level: "<folder>/<fileName>.tga",
// size x size pixels of 8 x 8 squares alternating two A8R8G8B8 colours.
struct TextureFileDesc {
    std::string fileName; // relative to the level folder, without extension
    uint32_t size = 64;
    uint32_t colorA = 0xFF808080u;
    uint32_t colorB = 0xFF606060u;
};

// Any other file written beside the level: its bytes as they are (an empty
// one fails the write: the encoders answer empty when they fail).
struct LevelFileDesc {
    std::string fileName; // relative to the level folder, with its extension
    std::vector<uint8_t> bytes;
};

// A whole level.
struct LevelDesc {
    std::string name;            // the scene's base name (.map name)
    std::vector<ZoneDesc> zones; // written into one zone file
    std::vector<PortalDesc> portals;
    std::vector<std::array<uint8_t, 20>> checksumBlocks;
    std::vector<GeometryDesc> geometries; // the zone model's geometry table
    // The zone model's material slots, written to its skin file
    // "<name>_zones.mdf" as "material <entry>": a material pattern name,
    // optionally followed by its parameter block ("model { param ... }").
    std::vector<std::string> materials;
    std::vector<TextureFileDesc> textureFiles; // written beside the level
    std::vector<LevelFileDesc> files;          // written beside the level
    // Extra lines of the .map after the zone line (wrap_only_x, grass, ...).
    std::vector<std::string> mapLines;
    // The game material of the level's static collision; empty: none. When
    // set, the zone model gets its collision model "<name>_zones.mdp"
    // (LevelCollision), which the level's scene physics entity builds.
    std::string collisionMaterial;
};

// The collision model of the level's geometries: one body per geometry with
// triangles ("geometry<i>"), of the level's collision material: a flat
// geometry (no extent along an axis) a box over its bounds, kCollisionSlab
// thick behind its face (against its triangles' mean normal); any other a
// triangle mesh of its positions and triangles in level coordinates. No
// bodies without a collision material.
constexpr float kCollisionSlab = 0.5f;
mdpgen::ModelDesc LevelCollision(const LevelDesc& level);

// The text of the level's scene file: a comment line, the zone line naming
// "<name>_zones", then the level's map lines.
std::string MapText(const LevelDesc& level);

// Writes "<folder>/<name>.map" (MapText) and the
// zone file "<folder>/<name>_zones.mdl" with its skin file (when the level
// has materials), its collision model (when it has a collision material),
// its texture files and its other files; the chunks of
// `extraChunks` ({kind, bytes}) follow the level's own. False when a file
// cannot be written.
bool WriteLevel(const LevelDesc& level, const std::string& folder,
                const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& extraChunks = {});

// The bundled demo level, to be written into data/levels/demo (its
// landscape names its surface description by that data name):
//  - zone 0 "yard", open, the box -128..128 in X and Z, -20..40 in Y: a
//    depth-2 quad tree whose 16 leaves (row-major, row by Z) each hold the
//    landscape sector under them (same index), without geometry of their own:
//    the terrain is the yard's ground; each leaf's draw box is its cell over
//    its sector's heights, the skirts included;
//  - zones 1 "hall_west" (0..16, kDemoHallFloorY..8, 0..16) and 2
//    "hall_east" (16..32, same), hull zones of depth 1 whose leaves have
//    floors at kDemoHallFloorY, on the ground (pattern
//    "zone", grey in the west hall, beige in the east) and name the sector
//    under them (10), joined by a doorway portal pair; an occluder in the
//    east hall; the east hall's two leaves at x 24..32 also hold its far
//    wall, x = kDemoWallX from kDemoWallBottom (below the ground there) to
//    kDemoWallHeight over z 0..16, facing -X, blue, their draw boxes
//    reaching down to its foot, in view of the fixed camera at the origin through the
//    doorway; each leaf's floor and wall are a geometry and material slot of
//    their own (a leaf draws its geometries whole): the west floors slots
//    0-3, the east floors 4-7, the wall 8-9, leaves in file order; one
//    checksum chunk; the floors and the wall collide (collision material
//    kDemoHallMaterial: demo_zones.mdp);
//  - files beside the zone file: demo_zones.land (MakeDemoLandscape),
//    demo_zones.ird (MakeDemoIrradiance), lightmaps/landscape.tga and
//    colormap/land_colormap_0_0.tga (the landscape's base maps),
//    land/surfaces.txt with its textures land/*.tga (the surface
//    description, DemoSurfaceDescription); the grass: grass.dat
//    (MakeDemoGrass), which the .map names by its data name kDemoGrassFile
//    (line "grass <name>"), and its area's colour map grass_colormap.tga
//    with the light map grass_colormap_lm.tga (32 x 32); the placed decals
//    (LevelGenDecals.h): demo/decals.dat in the scene folder
//    (MakeDemoDecals) and extra/decals.dat (MakeDemoExtraDecals), whose
//    folder the .map names (line "decals <kDemoDecalFile>").
LevelDesc MakeDemoLevel();

// The demo level's entity file (scene.xml in the scene's own folder, demo/
// beside the map, where the placed decals are too): two markers,
// "marker_yard" and "marker_hall" (the latter in relationship group 1), the
// buggy "demo_buggy_1" (def demo_buggy) standing on the yard's ground at
// kDemoBuggyX, kDemoBuggyZ, facing +Z, with "demo_flag_1" (def demo_flag)
// bound to its "antenna" bone, an effect entity kDemoEffectEntity
// (definition "EffectEntity") playing kDemoEffect on the ground at
// kDemoEffectX, kDemoEffectZ, the dynamic box kDemoBoxEntity (def demo_box,
// a unit cube) kDemoBoxDrop units above the ground at kDemoBoxX, kDemoBoxZ,
// the static block kDemoBlockEntity (def demo_block, a unit cube) resting on
// the ground at kDemoBlockX, kDemoBlockZ, the breakable crate
// kDemoCrateEntity (def demo_crate, a unit cube) kDemoCrateDrop units above
// the ground at kDemoCrateX, kDemoCrateZ, whose output m_breakEvent (OnBreak)
// fires Remove at the marker kDemoBreakTarget beside it, the animated prop
// kDemoIdlerEntity (def demo_idler, the buggy model, isPlayed 2: its idle
// looped) on the ground at kDemoIdlerX, kDemoIdlerZ, the truck
// kDemoTruckEntity (def demo_truck, a vehicle) kDemoTruckDrop units above
// the ground at kDemoTruckX, kDemoTruckZ, facing -Z, the camera marker
// kDemoCameraEntity looking at it, the marker kDemoNavSeedEntity on open
// ground at kDemoNavSeedX, kDemoNavSeedZ (the navigation mesh grows from
// it), the navigation helper kDemoJumpEntity at kDemoJumpX, kDemoJumpZ whose
// landing is the marker kDemoJumpLandEntity kDemoJumpLength units ahead
// along +Z, both on the grass, the two computer-driven trucks
// kDemoBotAEntity and kDemoBotBEntity (def demo_truck) on open ground, each
// 80 units or more from the marker kDemoGoalEntity, the static barrier
// kDemoBarrierEntity (def demo_barrier, 12 wide along X) across bot a's
// straight line to the goal, and a relationship table that makes groups 0
// and 1 hostile to each other, groups 0 and kDemoCreatureGroup (the east
// hall's creatures, DemoEastHallXml) too and groups 0 and kDemoMonsterGroup
// (the west hall's) friends, and the race's start grid: kDemoStartCount
// spawn spots "Start01" .. "Start06" (DemoStartSpot), kDemoTruckDrop units
// above the ground, facing +Z, then the checkpoint gates, the race's
// helpers and the game modes' objects (DemoCheckpointGatesXml,
// DemoRaceHelpersXml, DemoGameplayObjectsXml).
std::string DemoSceneXml();
// Writes DemoSceneXml() as "<folder>/demo/scene.xml"; false when it cannot.
bool WriteDemoScene(const std::string& folder);
// The demo's world graph as script text: 26 nodes over the yard, in both
// halls and each side of their doorway, and a way over the yard to the
// on-foot player's spot, no links yet; written as
// "<folder>/demo/worldgraph.wga", where the level loads it when no linked
// worldgraph.wgb lies beside it. False when it cannot be written.
std::string DemoWorldGraphText();
bool WriteDemoWorldGraph(const std::string& folder);
// Where the navigation mesh is grown from, and the demo's jump mark.
constexpr char kDemoNavSeedEntity[] = "NavMesh_Generator";
constexpr float kDemoNavSeedX = -20.0f, kDemoNavSeedZ = -30.0f;
constexpr char kDemoJumpEntity[] = "demo_jump";
constexpr char kDemoJumpLandEntity[] = "demo_jump_land";
constexpr float kDemoJumpX = -40.0f, kDemoJumpZ = 4.0f;
constexpr float kDemoJumpLength = 20.0f;
// The computer drivers' demo: two bots facing -Z, over 100 units from the
// goal in the level's middle (so that a pursuit circling the goal stays on
// the level), and a barrier half way along bot a's line to it.
constexpr char kDemoBotAEntity[] = "demo_bot_a";
constexpr float kDemoBotAX = -30.0f, kDemoBotAZ = 70.0f;
constexpr char kDemoBotBEntity[] = "demo_bot_b";
constexpr float kDemoBotBX = -110.0f, kDemoBotBZ = 40.0f;
constexpr char kDemoGoalEntity[] = "demo_goal";
constexpr float kDemoGoalX = -30.0f, kDemoGoalZ = -40.0f;
constexpr char kDemoBarrierEntity[] = "demo_barrier";
constexpr float kDemoBarrierX = -30.0f, kDemoBarrierZ = 15.0f;
constexpr float kDemoBarrierHalfHeight = 1.5f;
// The start grid: two rows of three spawn spots on open, nearly flat ground
// south-west of the middle, clear of the other demo entities and the bots'
// drives, facing +Z (towards the level's middle). Spot i (0-based) stands
// in row i / 3 (row 0 in front), column i % 3, kDemoStartSpacing apart.
constexpr int32_t kDemoStartCount = 6;
constexpr float kDemoStartX = -60.0f, kDemoStartZ = -60.0f;
constexpr float kDemoStartSpacing = 8.0f;
// Spot i's position on the ground (x, z).
constexpr float DemoStartX(int32_t i) {
    return kDemoStartX + float(i % 3) * kDemoStartSpacing;
}
constexpr float DemoStartZ(int32_t i) {
    return kDemoStartZ - float(i / 3) * kDemoStartSpacing;
}
// The fountain stands on the grass patch ahead of the fixed camera, so that
// all it throws stays in the patch's part of the picture, below the horizon.
constexpr char kDemoEffectEntity[] = "demo_fountain";
constexpr char kDemoEffect[] = "particles/demo/fountain";
constexpr float kDemoEffectX = 12.0f, kDemoEffectZ = 1.0f;
// The halls stand on the ground: their floors lie at kDemoHallFloorY over
// x kDemoHallMinX..kDemoWallX, z kDemoHallMinZ..kDemoHallMaxZ, where the
// landscape is flat kDemoHallGroundGap below them (DemoLandscapeHeight).
constexpr float kDemoHallMinX = 0.0f;
constexpr float kDemoHallMinZ = 0.0f, kDemoHallMaxZ = 16.0f;
constexpr float kDemoHallFloorY = -2.2f;
constexpr float kDemoHallGroundGap = 0.05f;
constexpr float kDemoWallX = 32.0f;
constexpr float kDemoWallHeight = 8.0f;
// The wall's foot lies below the ground and the floor in front of it.
constexpr float kDemoWallBottom = -3.5f;
constexpr char kDemoHallMaterial[] = "rock";
// The buggy stands in the fixed camera's view (at the origin, looking along
// +X), right of the grass patch and short of the ridge, seen side on.
constexpr float kDemoBuggyX = 26.0f;
constexpr float kDemoBuggyZ = -9.0f;
// The box falls in the fixed camera's view, on the gently waving ground
// between the grass patch's far edge and the buggy, below the horizon once
// it rests; its fall stays clear of the wall and the buggy in the picture.
constexpr char kDemoBoxEntity[] = "demo_box_1";
constexpr float kDemoBoxX = 22.0f, kDemoBoxZ = -3.0f;
constexpr float kDemoBoxDrop = 4.0f;
// The block stands behind the fixed camera, out of its picture.
constexpr char kDemoBlockEntity[] = "demo_block_1";
constexpr float kDemoBlockX = -8.0f, kDemoBlockZ = 3.0f;
// The crate falls far to the fixed camera's left, out of its picture, onto
// ground that is flat where it lands (the terrain's waves have no slope at
// x = 0, z = pi / 0.14), and breaks there; the marker it removes stands beside.
constexpr char kDemoCrateEntity[] = "demo_crate";
constexpr float kDemoCrateX = 0.0f, kDemoCrateZ = 22.44f;
constexpr float kDemoCrateDrop = 12.0f;
constexpr char kDemoBreakTarget[] = "demo_breakTarget";
constexpr float kDemoBreakTargetX = 3.0f;
// The idling prop stands side on in the fixed camera's view, far beyond the
// grass patch at the foot of the ridge, left of the falling box's column in
// the picture and clear of the buggy and the halls.
constexpr char kDemoIdlerEntity[] = "demo_idler_1";
constexpr float kDemoIdlerX = 44.0f, kDemoIdlerZ = -2.2f;
// The truck drops onto its wheels at the fixed camera's right, out of its
// picture, on ground that is flat where it lands (the terrain's waves have
// no slope at x = 0, z = -pi / 0.14): it comes to rest level.
constexpr char kDemoTruckEntity[] = "demo_truck";
constexpr float kDemoTruckX = 0.0f, kDemoTruckZ = -22.44f;
constexpr float kDemoTruckDrop = 1.0f;
// A camera marker (def demo_camera) overlooking the truck from behind its
// right rear corner, kDemoCameraHeight above the ground, aimed at the
// truck's "Roof" bone; its field of view kDemoCameraFov radians (60
// degrees), its Z axis turned about Y towards the truck: (-0.6, 0, -0.8).
constexpr char kDemoCameraEntity[] = "demo_camera";
constexpr float kDemoCameraX = 6.0f, kDemoCameraZ = -14.44f;
constexpr float kDemoCameraHeight = 5.0f;
constexpr char kDemoCameraFov[] = "1.047";
constexpr char kDemoCameraRot[] = "0 -0.9487 0 0.3162";

// The race's checkpoint gates (def CheckpointGate): kDemoGateCount gates
// "Checkpoint00".."Checkpoint03" standing on the ground at kDemoGates, in
// race order round a loop of about 155 units west of the goal, on open
// ground clear of the halls, the barrier, the bots' drives and the jump.
// Checkpoint00 stands ahead of the start grid (which faces +Z) and the way
// from Checkpoint03 back to it passes beside the grid. Each gate's forward
// axis (-Z of its frame) points along the loop: the direction from the gate
// before it to the gate after it, so that a vehicle coming from the one and
// going on to the other crosses its opening. The gates load in the race and
// gate modes and Capture_Flag (the flag's delivery gates): GameplaysMask
// kDemoGateModes (modes 1, 2, 5..9, 13, 14; the mission script's mode takes
// every entity).
constexpr int32_t kDemoGateCount = 4;
struct DemoGatePlace {
    float x, z;
};
constexpr DemoGatePlace kDemoGates[kDemoGateCount] = {
    {-52.0f, -45.0f}, {-76.0f, -15.0f}, {-100.0f, -45.0f}, {-76.0f, -75.0f}};
constexpr uint32_t kDemoGateModes = 0x1u | 0x2u | 0x10u | 0x20u | 0x40u | 0x80u | 0x100u | 0x1000u | 0x2000u;
// The gate modes' two more gates "Checkpoint04" and "Checkpoint05" (in modes
// 5..8 only, kDemoGateOnlyModes, so that the races keep their loop of four)
// north-west of the loop, both facing -Z, and the Return_Flag depot
// "Depot1" (a CheckPoint box kDemoDepotSize wide, in mode 10 only) north of
// the hall.
constexpr int32_t kDemoExtraGateCount = 2;
constexpr DemoGatePlace kDemoExtraGates[kDemoExtraGateCount] = {{-66.0f, 22.0f}, {-100.0f, 8.0f}};
constexpr uint32_t kDemoGateOnlyModes = 0x10u | 0x20u | 0x40u | 0x80u;
constexpr float kDemoDepotX = 20.0f, kDemoDepotZ = 28.0f;
constexpr uint32_t kDemoDepotModes = 0x200u;
constexpr float kDemoDepotSize = 8.0f;
// Gate i's turn about +Y in radians: its -Z axis along the loop.
float DemoGateYaw(int32_t i);
// The gates' entity lines, which DemoSceneXml lists after the barrier.
std::string DemoCheckpointGatesXml();
// The race's helpers: the respawn path of the stretch after Checkpoint01
// ("Checkpoint01_RespawnPath1", a PathObject of kDemoRespawnPathCount points
// on the ground from gate 1 toward gate 2) and a respawn trigger
// "AutoRespawnTrigger" (a CheckPoint box kDemoRespawnTriggerSize wide) beside
// the barrier, both in the race modes (kDemoRaceModes).
constexpr int32_t kDemoRespawnPathCount = 4;
constexpr uint32_t kDemoRaceModes = 0x1u | 0x2u | 0x1000u | 0x2000u;
constexpr float kDemoRespawnTriggerX = -16.0f, kDemoRespawnTriggerZ = 15.0f;
constexpr float kDemoRespawnTriggerSize = 6.0f;
std::string DemoRaceHelpersXml();
// The game modes' objects: kDemoBonusSpawnCount tag points
// "BonusSpawnPoint1".."BonusSpawnPoint8" on open ground round the goal
// (the Greed mode drops its bonuses over them), the path "ChaseFlagPath"
// (a PathObject of kDemoChasePathCount points on the ground, a loop round
// the same ground), kDemoRaceBonusCount pickups "RaceBonus1".. (def
// RaceBonus) half way between the gates that follow each other, in the race
// and gate modes (kDemoGateModes), and the flag "GameFlag1" (def
// Gameplay_GameFlag) on the ground west of the hall, in the flag modes
// (kDemoFlagModes: Capture_Flag and Return_Flag). None stands within 12
// units of the jump, the barrier, the gates or the vehicles.
constexpr int32_t kDemoBonusSpawnCount = 8;
constexpr DemoGatePlace kDemoBonusSpawns[kDemoBonusSpawnCount] = {
    {-20.0f, -12.0f}, {-38.0f, -58.0f}, {-48.0f, -24.0f}, {-15.0f, -48.0f},
    {-62.0f, -32.0f}, {-28.0f, -30.0f}, {-58.0f, -4.0f},  {-8.0f, -36.0f}};
constexpr int32_t kDemoChasePathCount = 5;
constexpr DemoGatePlace kDemoChasePath[kDemoChasePathCount] = {
    {-10.0f, -20.0f}, {-30.0f, -6.0f}, {-56.0f, -16.0f}, {-50.0f, -50.0f}, {-20.0f, -56.0f}};
constexpr int32_t kDemoRaceBonusCount = 3;
constexpr uint32_t kDemoFlagModes = 0x100u | 0x200u;
constexpr float kDemoFlagX = -6.0f, kDemoFlagZ = 12.0f;
std::string DemoGameplayObjectsXml();

// The level's invisible logic:
//  - the gate: a Location kDemoTeleportGateEntity (12 x 8 x 12, standing on
//    the ground at kDemoTeleportGateX, kDemoTeleportGateZ) whose filter is
//    the FilterPlayerVehicle "demo_filter_playerVehicle"; its OnEnter fires
//    Teleport (and the view's shake and fade, below; every time) on the
//    PointTeleport kDemoTeleportPointEntity (target
//    "!activator") kDemoTeleportDistance units south (towards -Z), 1.5
//    above the ground and facing -Z, so a player's vehicle driving into the
//    gate lands there;
//  - the hall's reverb: a Location "demo_hall_reverb" filling both halls
//    (reverb_volume set) whose OnEnter and OnLeave switch the TriggerRemove
//    "demo_remover" on and off and fade the music (every time);
//  - a wall of three boxes along the east side of bot a's route
//    (x = kDemoRouteWallX, z from kDemoRouteWallMinZ, each 8 long along Z):
//    the TriggerHurt "demo_hurt", the TriggerRemove "demo_remover" (off at
//    the start; nothing fires its RemovEntities) and the vehicle clip
//    BaseClip "demo_clip" (clip_type 5);
//  - the tag points "ExplorePoint1" and "ExplorePoint2" (the bonus spawn
//    points are DemoGameplayObjectsXml's);
//  - the path "demo_path": a loop of kDemoLoopPathCount points with
//    borders round the gate, following itself;
//  - the glider kDemoGliderEntity (def demo_glider, a PathTrackedEntity)
//    on "demo_path" from its first point, kDemoGliderLegTime seconds a leg;
//  - the logic chain: the map-load signal "demo_logic_start" enables the
//    timer "demo_logic_timer" (2 s) whose ticks go through the relay
//    "demo_logic_relay" to the counter "demo_logic_counter" (max 3); on
//    reaching it the branch "demo_logic_branch" (true) has the console
//    command entity "demo_logic_console" run "echo demo logic: counter
//    reached 3";
//  - the ambient sound "demo_wind" (cue wind_loop) 3 units above the yard at
//    kDemoWindX, kDemoWindZ, and the music group's volume entity
//    "demo_music_volume", which the halls' reverb Location fades to half on
//    entering and restores on leaving;
//  - the lamps "demo_hall_lamp_1" and "demo_hall_lamp_2" (def demo_lamp),
//    one under each hall's roof; the gate's shake "demo_gate_shake" and fade
//    in from black "demo_gate_fade" (alpha 0 over 1 s), both fired with the
//    teleport; the blood splat "demo_blood" aimed down at the west hall's
//    floor; the pusher kDemoPusherEntity (mode 2, value 8: the velocity 8
//    along +Z) whose target is the demo box; the soundscape entities
//    "demo_soundscape_yard" (demo_outdoor) and "demo_soundscape_hall"
//    (demo_nested, in the east hall);
//  - the level's environment "map_env_settings" (EnvironmentSettings: the
//    engine's default light and shadow values, the default sun direction,
//    fog 60 to 400, the area effects particles\demo\rain and rain_fast,
//    rain on the vehicles, the area sound rain_loop, the sun flare 100);
//    the fog entities "demo_hall_fog" (closer, darker) and "demo_yard_fog"
//    (the level's fog), which the halls' reverb Location fires on entering
//    and leaving; the fogscapes "demo_fogscape_1" and "_2" in the far
//    corners at x 100;
//  - the sky dome "demo_sky"; the projector "demo_hall_projector" 4.5 units
//    above the west hall's floor throwing the spot light's shape down onto
//    it; the lamp post "demo_post" (kDemoPostHeight high, at kDemoPostX,
//    kDemoPostZ in the east of the yard) and its flare "demo_post_flare" at
//    its top;
//  - the sign kDemoSignEntity (def demo_sign, the unit cube) beside the lamp
//    post's top on its +X side, hung from the post by the ball joint
//    "demo_sign_joint" (def demo_joint) at the post's face, 0.1 below its
//    top; the laser fence kDemoBeamEntity (def demo_beam) 1 unit above the
//    ground from the post "demo_beam_post_1" to the tag point
//    "demo_beam_end" over "demo_beam_post_2", kDemoBeamLength along +X from
//    kDemoBeamX, kDemoBeamZ; while something blocks it, it starts the
//    gate's shake "demo_gate_shake".
//  - the blast kDemoBlastEntity (def demo_blast) kDemoBlastOffset units east
//    of the demo box, half a unit above the ground (blast_radius 8,
//    blast_minDistance 0 on its node), idle until its Explode input
//    detonates (and removes) it.
//  - the tornado kDemoTornadoEntity (def demo_tornado) on the loop
//    kDemoTornadoPathEntity: kDemoTornadoPathCount points round
//    kDemoTornadoX, kDemoTornadoZ, kDemoTornadoLoopRadius out, in the
//    north of the yard away from the race route and out of the fixed
//    camera's view along +X; the level's snowstorm kDemoStormEntity (def
//    demo_storm).
constexpr char kDemoTeleportGateEntity[] = "demo_gate";
constexpr float kDemoTeleportGateX = 64.0f, kDemoTeleportGateZ = -40.0f;
constexpr char kDemoTeleportPointEntity[] = "demo_teleport";
constexpr float kDemoTeleportDistance = 30.0f;
constexpr float kDemoTeleportHeight = 1.5f;
constexpr char kDemoHallReverbEntity[] = "demo_hall_reverb";
constexpr float kDemoRouteWallX = -16.0f, kDemoRouteWallMinZ = 40.0f;
constexpr int32_t kDemoLoopPathCount = 6;
constexpr char kDemoGliderEntity[] = "demo_glider";
constexpr float kDemoGliderLegTime = 2.5f;
constexpr float kDemoWindX = -4.0f, kDemoWindZ = -8.0f;
constexpr char kDemoPusherEntity[] = "demo_pusher";
constexpr char kDemoBlastEntity[] = "demo_blast";
constexpr float kDemoBlastOffset = 4.0f;
constexpr float kDemoPostX = 40.0f, kDemoPostZ = -24.0f;
constexpr float kDemoPostHeight = 4.0f;
constexpr char kDemoSignEntity[] = "demo_sign";
constexpr char kDemoBeamEntity[] = "demo_beam";
constexpr float kDemoBeamX = 44.0f, kDemoBeamZ = -32.0f;
constexpr float kDemoBeamLength = 8.0f;
// The lightning kDemoLightningEntity (def demo_lightning, auto-shock radius
// 5) on the ground at kDemoLightningX, kDemoLightningZ in the north-east,
// away from the race's loop, and its tag points kDemoLightningTagPrefix 1..3
// on the ground around it; the road train kDemoRoadTrainEntity (def
// demo_road_train) at kDemoRoadTrainX, kDemoRoadTrainZ, starting its
// model's working loop (the ACTIVE activity: the activity table has no
// WORK), which carries it round a circle 24 units across east of there.
constexpr char kDemoLightningEntity[] = "demo_lightning";
constexpr char kDemoLightningTagPrefix[] = "LightningTarget";
constexpr float kDemoLightningX = 80.0f, kDemoLightningZ = 70.0f;
constexpr int32_t kDemoLightningTargetCount = 3;
struct DemoOffset {
    float dx, dz;
};
constexpr DemoOffset kDemoLightningTargets[kDemoLightningTargetCount] = {
    {-8.0f, -6.0f}, {8.0f, -6.0f}, {0.0f, 9.0f}};
constexpr char kDemoRoadTrainEntity[] = "demo_road_train";
constexpr char kDemoRoadTrainActivity[] = "ACTIVE";
constexpr float kDemoRoadTrainX = 70.0f, kDemoRoadTrainZ = 20.0f;
constexpr char kDemoTornadoEntity[] = "demo_tornado";
constexpr char kDemoTornadoPathEntity[] = "demo_tornado_loop";
constexpr char kDemoStormEntity[] = "demo_storm";
constexpr float kDemoTornadoX = 40.0f, kDemoTornadoZ = 90.0f;
constexpr float kDemoTornadoLoopRadius = 14.0f;
constexpr int32_t kDemoTornadoPathCount = 6;
std::string DemoLevelLogicXml();

// The meadow: open, flat ground south of the truck, off the race route and
// the bots' drives, covered by wide navigation nodes (2 by 2 cells and more,
// which the animals' flat-ground paths need) and near enough to the first
// view (within 50 units) for the animals there to animate. Two deer (def
// demo_deer) graze on it, kDemoDeerSpacing apart along the diagonal,
// facing -Z.
constexpr char kDemoDeerPrefix[] = "demo_deer_";
constexpr int32_t kDemoDeerCount = 2;
constexpr float kDemoMeadowX = 17.0f, kDemoMeadowZ = -47.0f;
constexpr float kDemoDeerSpacing = 6.0f;
std::string DemoMeadowXml();
// The track's zombies: kDemoZombieCount walkers on the ground (kDemoZombies:
// name, def, x, z) by the zombie view's spot (kDemoZombieViewX, _Z, where a
// free camera looks along +Z at demo_zombie_1 12 units ahead) and on bot a's
// line. demo_zombie_1 starts within a zombie's look radius (35) of the
// player's truck and walks to it; the others start where no truck is within
// that radius: demo_zombie_2 on the lane ahead of the view's spot (a truck
// set down there and driven ahead meets it), the armed demo_zombie_3 on bot
// a's line, which the nitro artifact draws up the line, and the bomb
// demo_zombie_4 south-east of the spot, away from the start grid and the
// trucks (it arms when a truck comes within its radius and blows up three
// seconds later). None stands on the trucks' start or the start grid. They
// are in relationship group kDemoZombieGroup, which the level's table makes
// hostile to the players' group 0: the on-foot player's weapons hurt them
// (a group's own members are allies, whom no bullet harms). The level rules
// kDemoLevelRulesEntity (LogicLevelRules) bring dead zombies back
// (zombie_respawn 1).
struct DemoZombiePlace {
    const char* name;
    const char* def;
    float x, z;
};
constexpr int32_t kDemoZombieCount = 4;
constexpr int32_t kDemoZombieGroup = 1;
constexpr float kDemoZombieViewX = -20.0f, kDemoZombieViewY = 3.0f, kDemoZombieViewZ = -62.0f;
constexpr DemoZombiePlace kDemoZombies[kDemoZombieCount] = {
    {"demo_zombie_1", "demo_zombie", kDemoZombieViewX, kDemoZombieViewZ + 12.0f},
    {"demo_zombie_2", "demo_zombie", kDemoZombieViewX, kDemoZombieViewZ + 10.0f},
    {"demo_zombie_3", "demo_zombie_armed", -30.0f, 0.0f},
    {"demo_zombie_4", "demo_zombie_bomb", -8.0f, -72.0f},
};
constexpr char kDemoLevelRulesEntity[] = "demo_level_rules";
std::string DemoZombiesXml();
// The free weapons by the zombie view's spot (the drop point): one of each
// kind the demo has (kDemoWeapons: name, def, x, z, and whether it lies on
// its side, its thin axis up), in a row 4 units behind the spot, off the
// lane a truck set down there drives ahead (+z) and clear of the zombies'
// ways. Each is placed kDemoWeaponDrop above the ground and falls the
// little way onto it, as the dynamic body a free weapon is, and rests.
struct DemoWeaponPlace {
    const char* name;
    const char* def;
    float x, z;
    bool onSide;
};
constexpr int32_t kDemoWeaponCount = 5;
constexpr float kDemoWeaponDrop = 0.3f;
constexpr DemoWeaponPlace kDemoWeapons[kDemoWeaponCount] = {
    {"demo_weapon_akm", "Weapons_AKM", kDemoZombieViewX - 4.0f, kDemoZombieViewZ - 4.0f, true},
    {"demo_weapon_shotgun", "Weapons_Shotgun", kDemoZombieViewX - 2.0f, kDemoZombieViewZ - 4.0f, true},
    {"demo_weapon_pm", "Weapons_PM", kDemoZombieViewX, kDemoZombieViewZ - 4.0f, true},
    {"demo_weapon_chaingun", "Weapons_ChainGun", kDemoZombieViewX + 2.0f, kDemoZombieViewZ - 4.0f, true},
    {"demo_weapon_sword", "Weapons_Sword", kDemoZombieViewX + 4.0f, kDemoZombieViewZ - 4.0f, false},
};
// A quarter turn about the weapon's barrel (z): lying on its side.
constexpr char kDemoWeaponSideRot[] = "0 0 0.7071068 0.7071068";
std::string DemoWeaponsXml();
// The on-foot player's pick-ups in the yard east of the zombie view's spot
// (kDemoItems: name, def, x, z), static boxes standing on the ground: the
// ammunition box right under the point the free camera drops a player from
// in the arsenal's run (kDemoItemDropX, kDemoItemDropZ), so that the player
// falls onto it and takes it, the health kit and the grenade box 1.5 units
// either side of it along x, clear of a player standing on the box. They
// come last in the scene: the entities before them keep their numbers, and
// a listing of the level ends with them.
struct DemoItemPlace {
    const char* name;
    const char* def;
    float x, z;
};
constexpr float kDemoItemDropX = -10.0f, kDemoItemDropZ = -62.0f;
constexpr int32_t kDemoItemCount = 3;
constexpr DemoItemPlace kDemoItems[kDemoItemCount] = {
    {"demo_ammo_box_1", "demo_ammo_box", kDemoItemDropX, kDemoItemDropZ},
    {"demo_healthkit_1", "demo_healthkit", kDemoItemDropX + 1.5f, kDemoItemDropZ},
    {"demo_grenade_box_1", "demo_grenade_box", kDemoItemDropX - 1.5f, kDemoItemDropZ},
};
std::string DemoItemsXml();
// The on-foot player's demo: the player kDemoPlayerEntity (def
// kDemoPlayerDef) standing on the ground kDemoPlayerOffset units west of
// the zombie view's spot (the drop point), beside the row of free weapons
// and clear of it, facing -X (kDemoPlayerRot), along open ground; the
// player-state bridge kDemoPlayerStateEntity (EnvPlayerState) and the
// player change kDemoChangePlayerEntity (LogicChangePlayer, new_player_def
// kDemoChangePlayerDef) beside it; the cocoon kDemoCocoonEntity (def
// kDemoCocoonDef) on the west hall's floor in its north-west corner, clear
// of the hall's creatures and out of the fixed camera's view. They come
// before the pick-ups (DemoItemsXml), which stay last.
constexpr char kDemoPlayerEntity[] = "Player";
constexpr char kDemoPlayerDef[] = "demo_player";
constexpr float kDemoPlayerOffset = 4.0f;
constexpr float kDemoPlayerX = kDemoZombieViewX - kDemoPlayerOffset, kDemoPlayerZ = kDemoZombieViewZ;
// A quarter turn about +y: the model's -Z ahead becomes -X.
constexpr char kDemoPlayerRot[] = "0 0.7071068 0 0.7071068";
constexpr char kDemoPlayerStateEntity[] = "demo_player_state";
constexpr char kDemoChangePlayerEntity[] = "demo_change_player";
constexpr char kDemoChangePlayerDef[] = "demo_player_alt";
constexpr char kDemoCocoonEntity[] = "demo_cocoon_1";
constexpr char kDemoCocoonDef[] = "demo_cocoon";
constexpr float kDemoCocoonX = 2.5f, kDemoCocoonZ = 14.0f;
std::string DemoOnFootXml();
// The east hall's creatures (DemoEastHallXml), on its floor in its
// north-west part by the doorway, out of the fixed camera's view (its
// picture reaches z = 0.55 x on that side) and clear of the hall's lamp,
// soundscape, screen (x 24, z 5..11) and world graph points: the Hunter
// kDemoHunterEntity (def kDemoHunterDef) nearest the doorway, the soldiers
// kDemoSoldiers (def kDemoSoldierDef) by the north side in the squad
// kDemoSoldierSquadEntity (a Squad logic entity between them), the second
// patrolling round its spawn point (do_patrol). They stand in relationship
// group kDemoCreatureGroup (their map attribute "Relationship"); the level's
// relationship table makes it and the player's group 0 hostile to each
// other. They come after
// the west hall's corpse manager, before the on-foot player.
constexpr char kDemoHunterEntity[] = "demo_hunter";
constexpr char kDemoHunterDef[] = "demo_hunter";
constexpr float kDemoHunterX = 18.5f, kDemoHunterZ = 11.5f;
constexpr char kDemoSoldierSquadEntity[] = "demo_soldiers";
constexpr char kDemoSoldierDef[] = "demo_soldier";
constexpr int32_t kDemoCreatureGroup = 2;
// The west hall's creatures (demo_monster_1, _2) stand in a group of their
// own, friendly to the player's group 0 (as they were in it) and neutral to
// kDemoCreatureGroup, so that the two halls' creatures leave each other be.
constexpr int32_t kDemoMonsterGroup = 3;
struct DemoSoldierPlace {
    const char* name;
    float x, z;
    bool patrols;
};
constexpr int32_t kDemoSoldierCount = 2;
constexpr DemoSoldierPlace kDemoSoldiers[kDemoSoldierCount] = {
    {"demo_soldier_1", 18.0f, 14.5f, false},
    {"demo_soldier_2", 20.5f, 15.0f, true},
};
std::string DemoEastHallXml();
// The halls' alien creatures (DemoAlienCreaturesXml), in relationship group
// kDemoCreatureGroup with the east hall's (hostile to the player's group 0),
// out of the fixed camera's view (z more than 1.5 units above 0.55 x) and
// clear of the halls' creatures, cocoon and world graph points and of the
// halls' south parts, which the east hall's creatures cross on their way to
// the yard: kDemoAliens (name, def, x, z, height above the floor) on the
// floors, the Explorer in the west hall's north-west corner, the Sparg, the
// Terminator and the Marauder in its north part, and the Kamikadze hanging
// (hang) kDemoKamikadzeHeight above the east hall's floor by its north
// side; the Surgeon kDemoSurgeonEntity (def kDemoSurgeonDef) by the west
// hall's north side, in a squad of its own kDemoSurgeonSquadEntity (a
// Squad logic entity above it), the brood it gives birth to joining it; and
// the exploration points kDemoExplorePoints (tag points named
// "ExplorePoint<n>" from kDemoFirstExplorePoint on, after the level's two
// in the yard) round the Explorer, each farther than 2 units from it, two
// on the west hall's floor and one on the ground of the yard beyond its
// open west side, north of the way a truck driven into the hall along z 8
// takes. They come after the on-foot player's entities, before the
// pick-ups: the entities before them keep their numbers.
struct DemoAlienPlace {
    const char* name;
    const char* def;
    float x, z;
    float up;
};
constexpr float kDemoKamikadzeHeight = 3.5f;
constexpr int32_t kDemoAlienCount = 5;
constexpr DemoAlienPlace kDemoAliens[kDemoAlienCount] = {
    {"demo_explorer", "demo_explorer", 1.0f, 11.0f, 0.0f},
    {"demo_sparg", "demo_sparg", 8.0f, 15.0f, 0.0f},
    {"demo_terminator", "demo_terminator", 11.0f, 11.0f, 0.0f},
    {"demo_marauder", "demo_marauder", 11.0f, 15.0f, 0.0f},
    {"demo_kamikadze", "demo_kamikadze", 23.0f, 14.5f, kDemoKamikadzeHeight},
};
constexpr char kDemoSurgeonEntity[] = "demo_surgeon";
constexpr char kDemoSurgeonDef[] = "demo_surgeon";
constexpr char kDemoSurgeonSquadEntity[] = "demo_surgeons";
constexpr float kDemoSurgeonX = 4.5f, kDemoSurgeonZ = 15.0f;
constexpr int32_t kDemoFirstExplorePoint = 3;
constexpr int32_t kDemoExplorePointCount = 3;
struct DemoExplorePoint {
    float x, z;
    bool inHall;
};
constexpr DemoExplorePoint kDemoExplorePoints[kDemoExplorePointCount] = {
    {3.5f, 10.2f, true}, {0.6f, 15.5f, true}, {-2.5f, 10.5f, false}};
std::string DemoAlienCreaturesXml();
// The heavy creatures (DemoHeavyCreaturesXml), in relationship group
// kDemoCreatureGroup (hostile to the player's group 0), out of the fixed
// camera's view and of the ways the level's runs take: the Gunner, the two
// sentry guns (the second closed, start_turned_off) and the Disrupter in
// the yard behind the east hall's far wall (kDemoHeavyGuards: name, def, x,
// z, facing +X when outward, else -Z; the wall hides them from the fixed
// camera), on the ground there, by its north and south ends: a truck the
// yard's runs drive into the wall's middle along z 8 passes between them;
// the Colossus and the Annihilator far out in
// the yard's south-east corner (kDemoHeavyGiants), clear of every other
// entity, where nothing hostile comes within their sight, so that they stand
// idle unless the player walks up to them. Then the west hall's spawner
// kDemoSpawnerEntity (MonsterSpawner) by the hall's north-east corner, out
// of the fixed camera's view, whose prototype kDemoSpawnPrototypeEntity
// (def kDemoSpawnPrototypeDef, deactivated: start_inactive) stands beside
// it in the west hall's creatures' group kDemoMonsterGroup: active, it adds
// copies of the prototype to demo_squad while the squad holds fewer than
// kDemoSpawnerMaxActive, one a kDemoSpawnerDelay seconds, at most
// kDemoSpawnerMaxSpawn in all, each standing where the spawner stands (no
// goal). They come after the alien creatures, before the pick-ups.
struct DemoHeavyPlace {
    const char* name;
    const char* def;
    float x, z;
    bool outward;
    bool turnedOff;
};
constexpr int32_t kDemoHeavyGuardCount = 4;
constexpr DemoHeavyPlace kDemoHeavyGuards[kDemoHeavyGuardCount] = {
    {"demo_gunner", "demo_gunner", 38.5f, 15.5f, true, false},
    {"demo_sentry_1", "demo_sentry", 34.5f, 14.5f, true, false},
    {"demo_sentry_2", "demo_sentry", 34.5f, 1.5f, true, true},
    {"demo_disrupter", "demo_disrupter", 37.0f, 2.0f, true, false},
};
constexpr int32_t kDemoHeavyGiantCount = 2;
constexpr DemoHeavyPlace kDemoHeavyGiants[kDemoHeavyGiantCount] = {
    {"demo_colossus", "demo_colossus", 105.0f, -85.0f, false, false},
    {"demo_annihilator", "demo_annihilator", 85.0f, -112.0f, false, false},
};
// A quarter turn about +y the other way: the model's -Z ahead becomes +X.
constexpr char kDemoOutwardRot[] = "0 -0.7071068 0 0.7071068";
constexpr char kDemoSpawnerEntity[] = "demo_spawner";
constexpr float kDemoSpawnerX = 14.8f, kDemoSpawnerZ = 14.8f;
constexpr char kDemoSpawnPrototypeEntity[] = "demo_spawn_prototype";
constexpr char kDemoSpawnPrototypeDef[] = "demo_spawn_monster";
constexpr float kDemoSpawnPrototypeX = 15.0f, kDemoSpawnPrototypeZ = 12.3f;
constexpr int32_t kDemoSpawnerMaxActive = 4;
constexpr int32_t kDemoSpawnerMaxSpawn = 2;
constexpr float kDemoSpawnerDelay = 1.0f;
constexpr float kDemoSpawnerMinDistance = 10.0f, kDemoSpawnerMaxDistance = 30.0f;
std::string DemoHeavyCreaturesXml();
// The level props (DemoPropsXml), every keyed member spelled out (the map
// load sets an absent float to 1 and an absent switch to off):
//  - the door kDemoDoorEntity (def demo_door) in the doorway between the
//    halls (x 16, z 4..12), its leaf of 2 spanning the doorway's north part
//    (the origin is the leaf's middle, the hinge kDemoDoorHalfLeaf south of
//    it), turned so that its front faces the east hall, placed open
//    (startOpened): the world graph links the halls through the doorway, the
//    east hall's creatures cross it on their way to the yard and the on-foot
//    player walks through it; the door has no body and blocks nobody, and
//    open it shows the way as it is; open, its
//    leaf lies along the hinge's row into the west hall. Shut or open it
//    stands out of the fixed camera's picture (z more than 0.55 x);
//  - the lever kDemoLeverEntity (def demo_lever) beside it in the east
//    hall, usable again 2 s after each pull, whose OnUsed opens the door
//    (after the level or the console has shut it);
//  - in the east hall, on its floor: the elevator kDemoElevatorEntity (def
//    demo_elevator, the 4 x 4 platform, its top kDemoElevatorLift above the
//    floor) in the south-east corner by the far wall, travelling kDemoElevatorDistance
//    up (map attributes distace, speed 1, axis 1); the mounted gun
//    kDemoTurretEntity (def demo_turret) by the far wall's south end; the
//    generator kDemoGeneratorEntity (def demo_generator, off) by the far
//    wall's middle; all three below the eye's height (their tops under 2.2
//    above the floor) and still until the level moves them, so that the
//    fixed camera's picture sees them unchanged below the far wall; the
//    energy barrier kDemoBarrierShieldEntity (def demo_energy_barrier, on,
//    kDemoBarrierShieldWidth wide along x) by the north side, out of the
//    picture, as its sheet shimmers;
//  - in the yard north of the east hall, out of the picture and off the
//    creatures' and the runs' ways: the valve kDemoValveEntity (def
//    demo_valve), whose OnUsed sends the elevator up (Toggle); the button
//    kDemoButtonEntity (def demo_button), facing the hall, whose
//    OnActivated switches the barrier off; the light beam
//    kDemoLightBeamEntity (def demo_light_beam, halo 1 shown);
//  - far out in the yard's north-west corner, behind the fixed camera and
//    more than 30 units from anything else: the launcher kDemoLauncherEntity
//    (def demo_launcher) kDemoLauncherHeight above the ground, its -Z
//    pitched kDemoLauncherPitchDegrees down so that its 40-unit shots end in
//    the ground a few units ahead (their impacts' stimulus, heard within 20,
//    reaches no creature), and the timer kDemoLauncherTimerEntity
//    (LogicTimer, every kDemoLauncherPeriod s from its first update) whose
//    OnTimer starts it firing and stops it kDemoLauncherBurst s later.
// They come after the heavy creatures, before the pick-ups.
struct DemoPropPlace {
    const char* name;
    const char* def;
    float x, z;
};
constexpr char kDemoDoorEntity[] = "demo_door";
constexpr float kDemoDoorX = 16.2f, kDemoDoorZ = 10.6f;
constexpr float kDemoDoorHalfLeaf = 1.0f;
constexpr char kDemoLeverEntity[] = "demo_lever";
constexpr float kDemoLeverX = 17.0f, kDemoLeverZ = 13.2f;
constexpr char kDemoElevatorEntity[] = "demo_elevator";
constexpr float kDemoElevatorX = 29.5f, kDemoElevatorZ = 13.5f;
constexpr float kDemoElevatorLift = 0.02f;
constexpr float kDemoElevatorDistance = 4.0f;
constexpr float kDemoElevatorSpeed = 1.0f;
constexpr char kDemoTurretEntity[] = "demo_turret";
constexpr float kDemoTurretX = 30.5f, kDemoTurretZ = 1.0f;
constexpr char kDemoGeneratorEntity[] = "demo_generator";
constexpr float kDemoGeneratorX = 30.8f, kDemoGeneratorZ = 6.0f;
constexpr char kDemoBarrierShieldEntity[] = "demo_energy_barrier";
constexpr float kDemoBarrierShieldX = 25.0f, kDemoBarrierShieldZ = 15.6f;
constexpr float kDemoBarrierShieldWidth = 3.0f;
constexpr char kDemoValveEntity[] = "demo_valve";
constexpr float kDemoValveX = 24.0f, kDemoValveZ = 20.0f;
constexpr char kDemoButtonEntity[] = "demo_button";
constexpr float kDemoButtonX = 30.0f, kDemoButtonZ = 20.0f;
constexpr char kDemoLightBeamEntity[] = "demo_light_beam";
constexpr float kDemoLightBeamX = 27.0f, kDemoLightBeamZ = 21.0f;
constexpr char kDemoLauncherEntity[] = "demo_launcher";
constexpr float kDemoLauncherX = -80.0f, kDemoLauncherZ = 110.0f;
constexpr float kDemoLauncherHeight = 2.5f;
constexpr float kDemoLauncherPitchDegrees = 30.0f;
constexpr char kDemoLauncherTimerEntity[] = "demo_launcher_timer";
constexpr float kDemoLauncherPeriod = 4.0f;
constexpr float kDemoLauncherBurst = 1.5f;
// Every prop, in the scene's order (the timer last).
constexpr int32_t kDemoPropCount = 11;
constexpr DemoPropPlace kDemoProps[kDemoPropCount] = {
    {kDemoDoorEntity, "demo_door", kDemoDoorX, kDemoDoorZ},
    {kDemoLeverEntity, "demo_lever", kDemoLeverX, kDemoLeverZ},
    {kDemoElevatorEntity, "demo_elevator", kDemoElevatorX, kDemoElevatorZ},
    {kDemoTurretEntity, "demo_turret", kDemoTurretX, kDemoTurretZ},
    {kDemoGeneratorEntity, "demo_generator", kDemoGeneratorX, kDemoGeneratorZ},
    {kDemoBarrierShieldEntity, "demo_energy_barrier", kDemoBarrierShieldX, kDemoBarrierShieldZ},
    {kDemoValveEntity, "demo_valve", kDemoValveX, kDemoValveZ},
    {kDemoButtonEntity, "demo_button", kDemoButtonX, kDemoButtonZ},
    {kDemoLightBeamEntity, "demo_light_beam", kDemoLightBeamX, kDemoLightBeamZ},
    {kDemoLauncherEntity, "demo_launcher", kDemoLauncherX, kDemoLauncherZ},
    {kDemoLauncherTimerEntity, "LogicTimer", kDemoLauncherX, kDemoLauncherZ + 1.0f},
};
std::string DemoPropsXml();
// Artifacts and vegetation: the nitro artifact kDemoArtifactEntity on bot a's
// line to the goal (kDemoArtifactHeight above the ground, so that a truck
// driving past passes through its trigger), respawning after 10 seconds;
// kDemoBushCount flexible bushes and one hard tree (kDemoTreeEntity) off the
// line, where vehicles may brush them.
constexpr char kDemoArtifactEntity[] = "demo_artifact_1";
constexpr float kDemoArtifactX = -30.0f, kDemoArtifactZ = 48.0f;
constexpr float kDemoArtifactHeight = 1.0f;
constexpr int32_t kDemoBushCount = 3;
struct DemoPlantPlace {
    float x, z, scale;
};
constexpr DemoPlantPlace kDemoBushes[kDemoBushCount] = {
    {-37.0f, 56.0f, 1.0f}, {-23.5f, 33.0f, 1.3f}, {-37.5f, 30.0f, 0.8f}};
constexpr char kDemoTreeEntity[] = "demo_tree_1";
constexpr DemoPlantPlace kDemoTree = {-44.0f, 44.0f, 1.0f};
std::string DemoPlantsXml();

// The demo's grass.dat: the description kDemoGrassDescription, one area
// over the patch kDemoGrassMinX..MaxX by kDemoGrassMinZ..MaxZ (angle 0,
// half height 1, centred on the terrain) with the colour map
// kDemoGrassColormap (its light map the name + "_lm"), and two kinds:
// kDemoGrassBlades of kind 0 ("blade", blended) then kDemoGrassTufts of
// kind 1 ("tuft", alpha-tested), each at a fixed pseudo-random place of the
// patch on the terrain (DemoLandscapeHeight), sized kDemoGrassMinSize ..
// kDemoGrassMaxSize, turned 0..2 pi, tinted 0.85..1.15, instance i bent
// by wind matrix i mod 4 (the bundled wind.dat moves four).
// The patch lies ahead of the fixed camera, below its eye and the horizon.
GrassFileDesc MakeDemoGrass();
constexpr char kDemoGrassFile[] = "levels\\demo\\grass.dat";
constexpr char kDemoGrassDescription[] = "gamedata\\grass\\grass.txt";
constexpr char kDemoGrassColormap[] = "levels\\demo\\grass_colormap";
constexpr float kDemoGrassMinX = 8.0f, kDemoGrassMaxX = 20.0f;
constexpr float kDemoGrassMinZ = -6.0f, kDemoGrassMaxZ = 2.0f;
constexpr float kDemoGrassMinSize = 0.8f, kDemoGrassMaxSize = 1.5f;
constexpr uint32_t kDemoGrassBlades = 320;
constexpr uint32_t kDemoGrassTufts = 160;

// A generated level for measurements: `zones` zones (at most 8) in a row of
// hull zones joined by portals, each a quad tree of depth `depth` over a
// square of `zoneSize` units.
LevelDesc MakeGridLevel(uint32_t zones, uint32_t depth, float zoneSize);

// A zone over a box: a full quad tree of `depth` levels splitting X and Z
// (depth 0: one leaf, the root; depth d: (4^d - 1) / 3 inner nodes in
// breadth-first order, then 4^d leaves), every node's three boxes the cell's
// box over the whole height of the zone. A hull zone gets the six inward
// planes of the box and its eight corners as hull points. No textures,
// materials or surfaces.
ZoneDesc MakeBoxZone(uint32_t index, const Box& box, bool hull, uint32_t depth, const std::string& name = "");

// A rectangle portal (or occluder, kind 1) in the plane where axis (0 X,
// 1 Y, 2 Z) equals `at`, spanning [lo0, hi0] x [lo1, hi1] over the two
// other axes in order (X: y then z; Y: x then z; Z: x then y). Its plane's
// normal points along the axis with the sign of `ownerSide` (the owning
// zone's side).
PortalDesc MakeAxisPortal(uint32_t zone, uint32_t target, uint32_t axis, float at, float lo0, float hi0,
                          float lo1, float hi1, float ownerSide, uint32_t kind = 0);

// A portal cycle that runs every walk through it to the depth limit: for
// each zone of `zones`, one portal (MakeAxisPortal, same rectangle for all)
// to every zone of the list, itself included, zone by zone in list order.
// Each portal lies in the plane of the one passed before it, so a walk
// branches zones.size() ways at every level.
std::vector<PortalDesc> MakePortalCycle(const std::vector<uint32_t>& zones, uint32_t axis, float at, float lo0,
                                        float hi0, float lo1, float hi1, float ownerSide);

// The bytes of an uncompressed TGA file of a checker texture (see
// TextureFileDesc).
std::vector<uint8_t> EncodeCheckerTexture(uint32_t size, uint32_t colorA, uint32_t colorB);
// The bytes of an uncompressed TGA file of width x height A8R8G8B8 pixels
// (argb row-major, row 0 first); empty when the sizes and the pixel count
// disagree or the encoder fails.
std::vector<uint8_t> EncodeArgbTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& argb);

} // namespace kyv::levelgen
