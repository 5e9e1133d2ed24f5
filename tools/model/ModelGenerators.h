#pragma once
// Generated demo models: exact, small models whose numbers tests can rely
// on. kyvmodel writes them ("kyvmodel box-vehicle <folder/name>", "kyvmodel
// two-bone <folder/name>", "kyvmodel grass <shape> <folder/name>",
// "kyvmodel bonus-crate|parachute|flag|flag-onboard <folder/name>",
// "kyvmodel debris <folder/name>", "kyvmodel walker <folder/name>"); the
// functions give the descriptions themselves.
//
// Axes: y up, the vehicle faces +z. Bind transforms are plain translations.
//
// Box vehicle (<name>.mdl, <name>_spin.anim):
//   bones  0 "root"     (-)     at (0, 0, 0)        the mover bone
//          1 "body"     (root)  at (0, 0.7, 0)
//          2 "wheel_fl" (body)  at (-1, 0.4, 1.3)   3 "wheel_fr" at (1, 0.4, 1.3)
//          4 "wheel_rl" (body)  at (-1, 0.4, -1.3)  5 "wheel_rr" at (1, 0.4, -1.3)
//          6 "antenna"  (body)  at (0.6, 1.2, -1.6)
//   slots: 0 body paint, 1 wheels.
//   meshes (all XNT, static, one bone each):
//     LOD 0: 0 body box (-0.9 0.3 -2)..(0.9 1.1 2) on bone 1;
//            1..4 wheels, boxes of half size (0.2, 0.4, 0.4) around their
//            bones, on bones 2..5;
//     LOD 1: 5 body box, 6..9 wheels, the same boxes (a far copy);
//   LOD boundaries {5, 5, 5, 5}, distances {400, 400, 400, 400}: meshes 0..4
//   within 20 units, 5..9 beyond.
//   bounds (-1.2, 0, -2) .. (1.2, 1.2, 2).
//   Animation "spin": length 1 s, one posrot track per wheel bone 2..5 with
//   keys at 0, 1/3, 2/3, 1 s: position = the wheel's offset from the body
//   (bind difference), rotation 0, 120, 240, 360 degrees about +x.
//
// Two-bone bar (<name>.mdl, <name>_bend.anim):
//   bones 0 "lower" (-) at (0, 0, 0); 1 "upper" (lower) at (0, 1, 0).
//   one XNTIW mesh, slot 0, bones 0..1 (first 0, count 2): a bar of square
//   section x, z in -0.1..0.1 from y = 0 to y = 2, rings of four vertices at
//   y = 0 (bone 0, weights 1 0 0 0), y = 1 (bones 0 and 1, weights 0.5 0.5)
//   and y = 2 (bone 1, weights 1 0 0 0); normals point out from the axis.
//   bounds (-0.1, 0, -0.1) .. (0.1, 2, 0.1).
//   Animation "bend": length 1 s, one posrot track for bone 1, keys
//     t = 0    position (0, 1, 0) rotation (0, 0, 0, 1)
//     t = 0.5  position (0, 1, 0) rotation (0, 0, sin 22.5°, cos 22.5°)
//     t = 1    position (0, 1, 0) rotation (0, 0, sin 45°, cos 45°)
//   i.e. 0, 45 and 90 degrees about +z; bone 0 has no track.
//
// Cube: one XNT mesh, slot 0, on bone 0 "root" at the origin, 24 vertices
// (flat normals), 36 indices, corners at +-half.
//
// Grass (<name>.mdl; the skin is <name>.mdf beside it, pattern "grass"):
//   one XNTI mesh, slot 0, on bone 0 "root" at the origin, holding one shape
//   repeated batch times: copy c has the shape's vertices c x V .. c x V +
//   V - 1 and its indices moved by c x V, all copies at the same place. The
//   copy number c is the first blend index of every vertex of the copy (the
//   grass shader places copy c at instance c of its draw). The mesh word
//   holds batch: the renderer draws up to that many instances per draw by
//   drawing count x (indices of one copy) indices from 0. The shape stands
//   on the origin, y up, at most 1 unit high; the first texture coordinate
//   is (across 0..1, height 0 at the root .. 1 at the tip), the height the
//   wind's weight; normals point up.
//   Shapes: blade   one tapered blade in the x/y plane, 5 vertices, 3
//                   triangles (base half width 0.04, 0.025 at half height,
//                   the tip at (0.02, 1, 0));
//           tuft    three such blades turned 0, 120 and 240 degrees about
//                   +y, each leaning 0.15 outwards at the tip (15 vertices,
//                   9 triangles), 0.8 high;
//           placeholder  two crossed quads 0.5 wide and 0.5 high (8
//                   vertices, 4 triangles), for grass kinds without a model.
//   Batch: 1 .. kMaxGrassBatch; the copies must fit 16-bit indices.
//
// Debris (<name>.mdl; the skin is <name>.mdf beside it, pattern
//   "particles/Models"): the particle models visualizer's model, laid out as
//   the grass is (one XNTI mesh on bone 0 "root", the shape repeated copies
//   times, the copy number in the first blend index, the mesh word holding
//   copies). The shape is a chunk: an octahedron of radius kDebrisRadius
//   across and kDebrisHeight up and down, eight flat faces of three
//   vertices each (24 vertices, 24 indices a copy), u and v from x and z.
//   Copies: 1 .. kDebrisCopies, the most a particle draw holds.
//
// Bone chain (for descriptions and skins: no bind transforms, no bounds):
//   bones 0 "root", 1 "hip", 2 "knee", 3 "foot", 4 "toe", 5 "spring", each
//   the child of the one before; three slots, one XNT mesh per slot 0..2,
//   all the triangle (0, 0, 0) (1, 0, 0) (0, 1, 0), static.
//   Animation: length 1 s, one track of key type 2 for bone 1, zero keys at
//   0 and 1 s.
//
// Chain skeleton (a skeleton alone, for the skeleton and entity bone tests
//   and benchmarks): count bones "chain0", "chain1", ..., each the child of
//   the one before, bone i bound at (0, i x spacing, 0).
#include <string>

#include "tools/model/ModelWriter.h"

namespace kyv::modeltool {

ModelFileDesc MakeCube(float half);
ModelFileDesc MakeBoxVehicle();
// The demo truck, a pickup of boxes with its nose towards -z: bones root,
// body, FL, FR, RL, RR (the wheels where its collision model has them),
// Smoke_01 and Smoke_02 (the exhaust pipes' ends under the rear bumper),
// Roof (the middle of the cab's roof), Engine (on the bonnet), Light_01 and
// Light_02 (the head lamps), Stop_01 and Stop_02 (the stop lamps) and
// Flag_01 (bones 0..14), all children of body. One XNT mesh per slot, on bone 1: 0 paint (bonnet,
// cab up to y = 0.6 over z -1.05..0.3, the bed from z = 0.36 with walls up
// to y = 0.32), 1 trim (frame, grille, mirrors, exhaust pipes), 2 bumpers,
// 3 glass, 4 head lamps, 5 stop lamps. The wheels are parts at the wheel
// bones (MakeTruckWheel); the bounds take them in: (-0.95, -0.45, -2) ..
// (0.95, 0.6, 2). No animation.
// Flag_01 (the top of the bed's left side wall by the tailgate, where a
// carried flag stands) comes last, after the lamps.
ModelFileDesc MakeTruck();
// The demo truck's wheel part (<name>.mdl): bone 0 "root" at the origin,
// two XNT meshes about the x axis, kTruckWheelSides flat sides round: slot 0
// the tyre (tread of radius kTruckWheelPartRadius from x =
// -kTruckWheelPartHalfWidth to +, its walls in to the rim), slot 1 the hub
// (the rim's inside and a disc sunk kTruckWheelHubDepth into each side, of
// kTruckWheelHubShare times the radius). Bounds (-0.15, -0.35, -0.35) ..
// (0.15, 0.35, 0.35).
constexpr float kTruckWheelPartRadius = 0.35f;
constexpr float kTruckWheelPartHalfWidth = 0.15f;
constexpr int kTruckWheelSides = 12;
constexpr float kTruckWheelHubShare = 0.6f;
constexpr float kTruckWheelHubDepth = 0.04f;
ModelFileDesc MakeTruckWheel();
// The roof rack part (<name>.mdl): bone 0 "root" at the origin, one XNT
// mesh on slot 0: a frame of four rails 0.05 thick round a 1.2 x 1.6
// rectangle on four short posts, standing on y = 0. Bounds (-0.6, 0, -0.8)
// .. (0.6, 0.2, 0.8).
ModelFileDesc MakeRoofRack();
// The demo checkpoint gate (<name>.mdl; the skin is <name>.mdf beside it):
// an arch standing on the origin across the x axis, driven through along z.
// Two posts kGatePostWidth square whose inner faces stand kGateHalfOpening
// either side of the origin, from kGatePostFoot (below the ground, so that
// uneven ground never shows a gap) up to a top beam from kGateClearance to
// kGateTop, as wide as both posts. Bones: 0 "root" at the origin, 1..4
// "Light_01".."Light_04" (children of root) evenly spaced along the beam
// at its middle height, kGateLightZ out on the +z face, each in a small
// lamp housing. One XNT mesh per slot on bone 0: 0 the frame (posts and
// beam), 1 the lamp housings. Bounds: the frame and the housings.
constexpr float kGateHalfOpening = 5.0f;
constexpr float kGatePostWidth = 0.6f;
constexpr float kGatePostFoot = -1.0f;
constexpr float kGateClearance = 5.0f;
constexpr float kGateTop = 5.8f;
constexpr float kGateLightZ = 0.4f;
constexpr int kGateLights = 4;
ModelFileDesc MakeCheckpointGate();
// The bonus crate (<name>.mdl; skins in <name>.model): a crate of 1 x 1 x 1
// standing on the origin, bones 0 "root" at the origin and 1 "Flare_01"
// (root) on the top of a small lamp in the lid's centre at (0,
// kBonusCrateFlareY, 0). XNT meshes on bone 0, one per slot: 0 the panels
// (the skin's colour), 1 the corner posts and the rims round the lid and the
// foot, standing kCrateBandOut proud, 2 the lamp.
constexpr float kBonusCrateFlareY = 1.08f;
ModelFileDesc MakeBonusCrate();
// The parachute of a dropped crate (<name>.mdl, <name>_sway.anim,
// <name>_collapse.anim), bound to the crate's root: bones 0 "root" at the
// origin, 1 "canopy" (root) at (0, kParachuteCanopyHeight, 0). Two XNTIW
// meshes over both bones: slot 0 the canopy, an eight-sided dome of radius
// 1.8 rising 0.7 above the canopy bone, two-sided, on bone 1; slot 1 eight
// lines from the crate's top corners (+-0.45, 1, +-0.45; bone 0) to the rim
// corners (bone 1), so they follow the canopy.
//   sway: 4 s loop, the canopy leaning 6 degrees about a level axis that
//     turns once round, nine keys;
//   collapse: 1.5 s, the canopy sinking beside the crate (towards +z) and
//     tipping 85 degrees about +x until it lies at y = 0.15.
constexpr float kParachuteCanopyHeight = 4.0f;
ModelFileDesc MakeParachute();
AnimationDesc MakeParachuteSway();
AnimationDesc MakeParachuteCollapse();
// The flag (<name>.mdl and its flutter animations): a pole standing on the
// origin, scale x kFlagPoleHeight high, with a cloth of scale x
// kFlagClothLength by scale x kFlagClothHeight hanging from scale x
// kFlagClothTop down its side, streaming along +z in the bind pose. Bones:
// 0 "root" at the origin; 1 "cloth" (root) at the pole, 2 "cloth_mid"
// (cloth) and 3 "cloth_end" (cloth_mid) a third and two thirds out along
// the cloth. Slot 0 the cloth: one two-sided XNTIW mesh over bones 0..3,
// seven columns of vertices, the bones' columns and the halves between them
// shared half and half, the last column on cloth_end; slot 1 the pole and
// the knob on its top: XNT on bone 0. kFlagOnboardScale makes the copy
// carried on a vehicle.
constexpr float kFlagPoleHeight = 3.0f;
constexpr float kFlagPoleHalfWidth = 0.04f;
constexpr float kFlagClothTop = 2.9f;
constexpr float kFlagClothLength = 1.2f;
constexpr float kFlagClothHeight = 0.8f;
constexpr float kFlagOnboardScale = 0.5f;
ModelFileDesc MakeFlag(float scale);
// Flutter of the flag's cloth (kinds 0 slow, 1 medium, 2 fast: periods 1.6,
// 0.8 and 0.4 s, the swing smaller the faster), one loop of nine keys per
// cloth bone: a wave of turns about +y running out along the cloth, each
// bone a quarter period behind the one before. windYaw (degrees) is the
// heading the wind comes from relative to the flag's forward (-z): the
// cloth bone turns -windYaw about +y, so the cloth streams away from it
// (towards +z at 0). A kind outside 0..2 gives an empty animation. The
// model's sequences blend kFlagWindYaws by the WindYaw pose parameter.
constexpr int kFlagFlutterKinds = 3;
constexpr float kFlagWindYaws[5] = {-180.0f, -90.0f, 0.0f, 90.0f, 180.0f};
AnimationDesc MakeFlagFlutter(float scale, int kind, float windYaw);
// "slow", "medium", "fast"; "" outside 0..2.
const char* FlagFlutterName(int kind);
// The file name part of a wind yaw: "m180", "m90", "0", "p90", "p180".
std::string FlagYawSuffix(float windYaw);
AnimationDesc MakeWheelSpin();
ModelFileDesc MakeTwoBone();
AnimationDesc MakeTwoBoneBend();
ModelFileDesc MakeBoneChain();
ModelSkeletonDesc MakeChainSkeleton(uint32_t count, float spacing);

enum class GrassShape { Blade, Tuft, Placeholder };
// Copies per draw of the bundled grass models: two float4 of instance data
// each (128 vertex registers), within what GL 3.3 guarantees a vertex
// stage beside the wind rows and the matrices.
constexpr uint32_t kGrassBatch = 64;
// The copy number is stored in an unsigned byte.
constexpr uint32_t kMaxGrassBatch = 255;
// Vertices and indices of one copy of a shape.
uint32_t GrassShapeVertexCount(GrassShape shape);
uint32_t GrassShapeIndexCount(GrassShape shape);
// "blade", "tuft", "placeholder"; false for any other name.
bool ParseGrassShape(const std::string& name, GrassShape& shape);
// The grass model; false with a reason in error for a batch of 0, above
// kMaxGrassBatch, or whose copies do not fit 16-bit indices.
bool MakeGrass(GrassShape shape, uint32_t batch, ModelFileDesc& model, std::string& error);
AnimationDesc MakeBoneChainTrack();

constexpr uint32_t kDebrisCopies = 108;
constexpr float kDebrisRadius = 0.25f;
constexpr float kDebrisHeight = 0.15f;
constexpr uint32_t kDebrisVerticesPerCopy = 24;
// The debris model; false with a reason in error for 0 copies or more than
// kDebrisCopies.
bool MakeDebris(uint32_t copies, ModelFileDesc& model, std::string& error);

// The vertices and indices of an axis-aligned box with flat normals.
void AppendBox(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices, const float (&minimum)[3],
               const float (&maximum)[3]);

// Write <base>.mdl and the animation beside it; base is a path without
// extension whose folder must exist. False with a reason in error.
bool WriteBoxVehicle(const std::string& base, std::string& error);
bool WriteTruck(const std::string& base, std::string& error);
bool WriteTruckWheel(const std::string& base, std::string& error);
bool WriteRoofRack(const std::string& base, std::string& error);
bool WriteCheckpointGate(const std::string& base, std::string& error);
bool WriteBonusCrate(const std::string& base, std::string& error);
// <base>.mdl, <base>_sway.anim and <base>_collapse.anim.
bool WriteParachute(const std::string& base, std::string& error);
// <base>.mdl and <base>_<kind>_<yaw>.anim for every flutter kind and wind
// yaw (FlagFlutterName, FlagYawSuffix).
bool WriteFlag(const std::string& base, float scale, std::string& error);
bool WriteTwoBone(const std::string& base, std::string& error);
bool WriteGrass(const std::string& base, GrassShape shape, uint32_t batch, std::string& error);
bool WriteDebris(const std::string& base, uint32_t copies, std::string& error);

// The sky dome (<name>.mdl; the skin is <name>.mdf beside it, pattern
// "skydome"): one XNT mesh, slot 0, on bone 0 "root" at the origin. Its
// positions are unit directions (the sky shader draws them infinitely far
// away): kSkyDomeSegments columns around +y and kSkyDomeRings rings from
// kSkyDomeLowestDegrees below the horizon up to the zenith, each column's
// top a vertex of its own at (0, 1, 0); u runs around, v up. Bounds -1 .. 1
// on every axis.
constexpr int kSkyDomeSegments = 16;
constexpr int kSkyDomeRings = 6;
constexpr float kSkyDomeLowestDegrees = 15.0f;
ModelFileDesc MakeSkyDome();
bool WriteSkyDome(const std::string& base, std::string& error);

// The road train (<name>.mdl, <name>_work.anim; the skin is <name>.mdf
// beside it): one bone "root" at the origin, the mover bone of its model
// description. Slot 0 a low deck (-1.2, 0.3, -3) .. (1.2, 0.9, 3), slot 1 a
// cab box (-1, 0.9, 1.6) .. (1, 2.1, 3) and four wheel boxes of half size
// (0.2, 0.3, 0.3) at (+-1.2, 0.3, +-2.1); all XNT on bone 0. Bounds
// (-1.4, 0, -3) .. (1.4, 2.1, 3).
//   work: a kRoadTrainLapSeconds loop of kRoadTrainLoopKeys + 1 keys on the
//     root that drives once round a circle of kRoadTrainLoopRadius, turning
//     left from +z (key k at cycle position k / keys and angle a = 2 pi k /
//     keys: position (r (1 - cos a), 0, r sin a), heading a about +y); the
//     last key repeats the first.
constexpr float kRoadTrainLoopRadius = 12.0f;
constexpr float kRoadTrainLapSeconds = 16.0f;
constexpr int kRoadTrainLoopKeys = 24;
ModelFileDesc MakeRoadTrain();
AnimationDesc MakeRoadTrainWork();
bool WriteRoadTrain(const std::string& base, std::string& error);

// The walker (kyvmodel walker <folder/name>): a small humanoid of boxes
// standing on the origin and facing -z, the zombies' model. WriteWalker
// writes everything loading it by name takes: <name>.mdl, one
// <name>_<sequence>.anim per entry of kWalkerSequences, the description
// <name>.model (mover bone "root", skins "default" <name>.mdf and "bloody"
// <name>_bloody.mdf, hit boxes, the sequences by activity, the ATTACK
// sequence's frame command "ai_attack1 Rwrist" at kWalkerAttackSeconds),
// the two skins, and the collision model <name>.mdp: one capsule body
// named after each limb bone (WalkerPhysicsText), which a ragdoll over the
// same model turns into its bodies. And the pieces a chopped walker falls
// into, <name>_top (Spine and what hangs from it) and <name>_legs (Pelvis
// and the legs): .mdl, .mdp and .model each, the walker's bones of the same
// names with their boxes and capsules, the walker's skins.
//   bones (kWalkerBoneCount, bind poses plain translations in model space):
//     root (the mover bone, at the feet), Pelvis, Spine, Head, lp_camera
//     (the eye, on the face), Lshoulder, Lelbow, Lwrist, Rshoulder, Relbow,
//     Rwrist, Fire_01 (a muzzle point under the right hand), and two legs
//     of hip, knee, ankle and toe (Lhip .. Ltoe, Rhip .. Rtoe).
//   slots: 0 the clothes, 1 the skin (head and hands). One XNT box mesh per
//     bone that has a body part, on that bone.
//   hit boxes: origins in the bone's frame, half extents; type 1 the head,
//     2 the torso, 3 the arms, 4 the legs.
//   sequences: one second each, key times cycle positions; WALK and RUN
//     carry the root kWalkerWalkSpeed and kWalkerRunSpeed units ahead (-z),
//     ROT_LEFT and ROT_RIGHT turn it 90 degrees on the spot (as the deer's
//     do), the others keep it still. The looping ones end in the pose they
//     start in.
constexpr uint32_t kWalkerBoneCount = 20;
constexpr uint32_t kWalkerSlotCount = 2;
constexpr float kWalkerWalkSpeed = 1.5f;
constexpr float kWalkerRunSpeed = 4.0f;
constexpr float kWalkerAttackSeconds = 0.5f;
constexpr float kWalkerHeight = 1.8f;
struct WalkerSequence {
    const char* name;     // sequence name and file suffix
    const char* activity; // activity name of the description
    int32_t activityId;   // its number in the activity table
    bool loops;
};
constexpr int kWalkerSequenceCount = 10;
extern const WalkerSequence kWalkerSequences[kWalkerSequenceCount];
// Without meshes: the skeleton and bounds alone (slots kept), for tests
// that load the walker with no render device (a mesh's geometry needs the
// device's buffers).
ModelFileDesc MakeWalker(bool meshes = true);
constexpr int kWalkerPieceCount = 2;
// "top", "legs".
extern const char* const kWalkerPieceNames[kWalkerPieceCount];
// An empty model outside 0..kWalkerPieceCount - 1.
ModelFileDesc MakeWalkerPiece(int piece, bool meshes = true);
std::string WalkerPieceModelText(const std::string& fileName, int piece);
// The animation of kWalkerSequences[index]; an empty one outside the table.
AnimationDesc MakeWalkerAnimation(int index);
// The description text of the model whose files are named fileName (the
// base's last part).
std::string WalkerModelText(const std::string& fileName);
std::string WalkerSkinText(bool bloody);
// The collision model in kyvmdpgen's text (tools/mdpgen/MdpGen.h).
std::string WalkerPhysicsText();
// False with a reason in error when a file cannot be written.
bool WriteWalker(const std::string& base, std::string& error, bool meshes = true);

// The on-foot player (kyvmodel walker player <folder/name>): the walker's
// boxes and bones with two more, "LP_right" in the right fist (the sword's
// bind bone) and "LP_shield" outside the left forearm (the shield's); the
// rifle binds to the walker's Rwrist. Its "lp_camera" is no eye: the
// character camera's anchor, a child of the pelvis kPlayerCameraBoneHeight
// over the ground (the camera raises its pivot cam_charVertOffs over it). WritePlayer writes <name>.mdl, the
// clips <name>_<clip>.anim of kPlayerClips, the description <name>.model
// (mover bone "root", skin "default" <name>.mdf and skin "alt"
// <name>_alt.mdf, the walker's hit boxes) and the two skins.
//   pose parameters, as layers over the sequences: HeadYaw
//     (-kPlayerHeadYawRange..+) by HeadPitch (-kPlayerHeadPitchRange..+)
//     turn the head, on every sequence; AimYaw (-kPlayerAimYawRange..+) by
//     AimPitch (-kPlayerAimPitchRange..+) turn the upper body, on the
//     STAND_AIM and RUN_AIM families and the aimed turns; MoveRoll
//     (-kPlayerLeanRange..+) leans it, on the runs. The layer clips are
//     static rotations of their bone with no offset, added to the pose.
//   sequences: one a name of kPlayerSequences, named after its activity in
//     lower case; the runs blend four clips by MoveYaw (-180 back, -90
//     left, 0 ahead, 90 right, 180 back), each carrying the root
//     kWalkerRunSpeed units along its way over its second; WALK carries it
//     kWalkerWalkSpeed ahead, the turns turn it 90 degrees as the walker's
//     do, the others keep it still.
//   frame commands (kPlayerFrameCommands): the swings' starts and stops on
//     the blows and kicks, a single shot on the fire sequences, the
//     grenade's release on THROW and ROLL, footsteps on the walk and the
//     runs, the harvest's effect on HARVEST_START and HARVEST_WAIT.
constexpr uint32_t kPlayerBoneCount = kWalkerBoneCount + 2;
constexpr float kPlayerCameraBoneHeight = 0.15f;
constexpr float kPlayerHeadYawRange = 70.0f;
constexpr float kPlayerHeadPitchRange = 45.0f;
constexpr float kPlayerAimYawRange = 90.0f;
constexpr float kPlayerAimPitchRange = 60.0f;
constexpr float kPlayerLeanRange = 30.0f;
struct PlayerClip {
    const char* name; // file suffix
    bool loops;
    bool layer; // a static layer pose (length 0)
};
constexpr int kPlayerClipCount = 31;
extern const PlayerClip kPlayerClips[kPlayerClipCount];
// A group of sequences sharing their clip ("run": the MoveYaw blend of the
// four run clips) and layers; activities null-terminated.
struct PlayerSequenceGroup {
    const char* clip;
    bool look, aim, lean; // the layers it adds
    const char* activities[13];
};
constexpr int kPlayerSequenceGroupCount = 27;
extern const PlayerSequenceGroup kPlayerSequences[kPlayerSequenceGroupCount];
// A frame command of a sequence (named by its activity): its time in
// seconds, its kind's name and its parameter text ("" for none). The
// description writes them in the sequence's "fc" block.
struct PlayerFrameCommand {
    const char* activity;
    float time;
    const char* command;
    const char* param;
};
extern const PlayerFrameCommand kPlayerFrameCommands[];
extern const int kPlayerFrameCommandCount;
ModelFileDesc MakePlayer(bool meshes = true);
// The clip kPlayerClips[index]; an empty animation outside the table.
AnimationDesc MakePlayerAnimation(int index);
std::string PlayerModelText(const std::string& fileName);
// The default skin, or with alt the second look (skin "alt", <name>_alt.mdf).
std::string PlayerSkinText(bool alt);
// False with a reason in error when a file cannot be written.
bool WritePlayer(const std::string& base, std::string& error, bool meshes = true);

// The demo's hand-held weapons (kyvmodel weapon <kind> <folder/name>):
// small models of a few XNT boxes, all on bone 0 "root" at the origin
// (bind poses plain translations, the other bones children of root), the
// barrel or blade along -z. WriteWeaponModel writes <name>.mdl, the
// description <name>.model (its skins and, for the weapons that lie free,
// "physics <name>"), the skin <name>.mdf (one colour a slot) and, for the
// sword, the skin "bloody" <name>_bloody.mdf; for every kind but the shield
// the collision model <name>.mdp: one body "root", one box of material
// "metal" round the model's boxes, each half extent at least 0.05 (a box
// thinner than the physics layer's margin of 0.04 falls through the ground).
//   rifle, shotgun, pistol, chaingun: bones root, Fire_01 (the muzzle, at
//     the barrel's end), Sight (above the receiver); slots 0 metal, 1 the
//     furniture.
//   sword: bones root, Blade (the guard, at the origin: the hit box's
//     frame) and Tip (0.95 out along -z, the last bone); slots 0 the blade,
//     1 the guard and the grip.
//   shield: bone root; a plate across x (its front facing -x), 1.2 high and
//     0.8 wide; one slot.
enum class WeaponModelKind { Rifle, Shotgun, Pistol, ChainGun, Sword, Shield };
constexpr int kWeaponModelKindCount = 6;
// "rifle", "shotgun", "pistol", "chaingun", "sword", "shield"; "" for
// another value.
const char* WeaponModelKindName(WeaponModelKind kind);
// False for a name that is none of the above.
bool ParseWeaponModelKind(const std::string& name, WeaponModelKind& kind);
// Without meshes: the skeleton and bounds alone, for tests that load it
// with no render device.
ModelFileDesc MakeWeaponModel(WeaponModelKind kind, bool meshes = true);
std::string WeaponModelText(const std::string& fileName, WeaponModelKind kind);
// The bloodied colours only for the sword; the clean ones otherwise.
std::string WeaponSkinText(WeaponModelKind kind, bool bloody);
// The collision model in kyvmdpgen's text; empty for the shield.
std::string WeaponPhysicsText(WeaponModelKind kind);
// False with a reason in error when a file cannot be written.
bool WriteWeaponModel(const std::string& base, WeaponModelKind kind, std::string& error, bool meshes = true);

// The player's arsenal (kyvmodel arsenal <kind> <folder/name>): small models
// of a few XNT boxes on bone 0 "root" at the origin (the other bones its
// children, bind poses plain translations). WriteArsenalModel writes
// <name>.mdl, the description <name>.model (its skins and, for every kind
// but the bolt, "physics <name>"), one skin a name (<name>.mdf for
// "default", <name>_<skin>.mdf for the others; one colour a slot) and, but
// for the bolt, the collision model <name>.mdp: one body "root", one box of
// material "metal" round the model's boxes, each half extent at least 0.05.
//   grenade: a hand grenade round the origin; slots 0 the body, 1 the fuse.
//   rolling_grenade: a drum about x round the origin and its lamp on the
//     rim, bones root and Lamp; slots 0 the drum, 1 the lamp.
//   plasma_bolt: a bolt along -z, bones root and Trail (at the tail, +z);
//     no collision model; slots 0 the core, 1 the glow.
//   ammo_box: a box standing on the origin; skins "default" (rounds),
//     "health" (the health kit) and "grenades" (the grenade box).
//   ammo_shotgun: a smaller pack of shells standing on the origin.
enum class ArsenalModelKind { Grenade, RollingGrenade, PlasmaBolt, AmmoBox, AmmoShotgun };
constexpr int kArsenalModelKindCount = 5;
// "grenade", "rolling_grenade", "plasma_bolt", "ammo_box", "ammo_shotgun";
// "" for another value.
const char* ArsenalModelKindName(ArsenalModelKind kind);
// False for a name that is none of the above.
bool ParseArsenalModelKind(const std::string& name, ArsenalModelKind& kind);
// Without meshes: the skeleton and bounds alone.
ModelFileDesc MakeArsenalModel(ArsenalModelKind kind, bool meshes = true);
std::string ArsenalModelText(const std::string& fileName, ArsenalModelKind kind);
int ArsenalSkinCount(ArsenalModelKind kind);
// Skin index 0..ArsenalSkinCount - 1 (another index gives the default).
std::string ArsenalSkinText(ArsenalModelKind kind, int skin);
// The collision model in kyvmdpgen's text; empty for the bolt.
std::string ArsenalPhysicsText(ArsenalModelKind kind);
// False with a reason in error when a file cannot be written.
bool WriteArsenalModel(const std::string& base, ArsenalModelKind kind, std::string& error, bool meshes = true);

// The demo's cocoon (kyvmodel cocoon <folder/name>): a pod of XNT boxes
// standing on the origin, bones "root" (the base), "Pod" (the body, a child
// of root) and "Lid" (the top, hinged at its back edge, a child of Pod);
// slots 0 the husk, 1 the flesh. WriteCocoon writes <name>.mdl, the
// sequences <name>_<name of kCocoonSequences>.anim (kCocoonSequenceSeconds
// long: IDLE breathes, HARVEST_WAIT opens the lid and lets the pod sag),
// the description <name>.model (skin "default" <name>.mdf, "physics
// <name>") and the collision model <name>.mdp: one body "root", one metal
// box round the boxes. The cocoon's look beyond its animation comes from
// the pins and controllers the Cocoon class sets on its instance.
constexpr uint32_t kCocoonBoneCount = 3;
constexpr uint32_t kCocoonSlotCount = 2;
constexpr float kCocoonSequenceSeconds = 2.0f;
struct CocoonSequence {
    const char* name; // file suffix and sequence name
    const char* activity;
};
constexpr int kCocoonSequenceCount = 2;
extern const CocoonSequence kCocoonSequences[kCocoonSequenceCount];
ModelFileDesc MakeCocoon(bool meshes = true);
// The animation of kCocoonSequences[index]; an empty one outside the table.
AnimationDesc MakeCocoonAnimation(int index);
std::string CocoonModelText(const std::string& fileName);
std::string CocoonSkinText();
// The collision model in kyvmdpgen's text.
std::string CocoonPhysicsText();
// False with a reason in error when a file cannot be written.
bool WriteCocoon(const std::string& base, std::string& error, bool meshes = true);

// The demo's creatures with their own classes: the Hunter and the soldier.
// Both write <name>.mdl, one <name>_<clip>.anim per clip, the description
// <name>.model (mover bone "root", skin "default" <name>.mdf, hit boxes,
// the sequences by activity with their frame commands), the skin and the
// collision model <name>.mdp. Clips are one second long unless their table
// says otherwise; the looping ones end in the pose they start in.
//
// A sequence of a creature: its clip (file suffix), the activities that
// play it, whether the soldier's aim layer is added, and its length.
struct CreatureSequence {
    const char* clip;
    const char* activities[5]; // null-terminated
    bool aim;                  // adds the aim layer (the soldier's AimYaw, AimPitch)
};
// A frame command of a sequence (named by its activity): its time in
// seconds, its kind's name and its parameter text ("" for none).
struct CreatureFrameCommand {
    const char* activity;
    float time;
    const char* command;
    const char* param;
};

// The Hunter (kyvmodel hunter <folder/name>): a low, hunched beast of boxes
// standing on the origin and facing -z, the size of a small hull. Bones:
// root (the mover bone), Pelvis, Spine, Head, lp_camera (the eye), tonque
// (the tongue, in the mouth; the Hunter's default "tongue" key spells it
// so), the arms Lshoulder, Lelbow, Lwrist, Lfing (the left claw) and the
// same on the right (Rfing the right claw), and two legs Lhip, Lknee,
// Lankle, Ltoe and Rhip .. Rtoe. Slots: 0 the hide, 1 the claws and the
// tongue. Hit boxes are the limbs' boxes (1 head, 2 torso, 3 arms, 4 legs);
// the collision model one box a limb body, named after its bone, a little
// inside the limb's box.
//   clips: kHunterClips; the strikes carry "ai_attack1_start" and
//   "ai_attack1_stop" (kHunterFrameCommands) over the blow's sweep. The
//   take-off (STAND_JUMP) carries the root kHunterLeapAhead ahead (-z) and
//   kHunterLeapRise up over its kHunterLeapSeconds; WALK and RUN carry it
//   kWalkerWalkSpeed and kHunterRunSpeed ahead a second, EVADE
//   kHunterEvadeDistance back, the turns turn it 90 degrees.
constexpr uint32_t kHunterBoneCount = 22;
constexpr uint32_t kHunterSlotCount = 2;
constexpr float kHunterHeight = 1.1f;
constexpr float kHunterRunSpeed = 5.0f;
constexpr float kHunterLeapSeconds = 0.5f;
constexpr float kHunterLeapAhead = 2.5f;
constexpr float kHunterLeapRise = 1.0f;
constexpr float kHunterEvadeDistance = 1.5f;
struct CreatureClip {
    const char* name; // file suffix
    float length;     // seconds
};
constexpr int kHunterClipCount = 18;
extern const CreatureClip kHunterClips[kHunterClipCount];
constexpr int kHunterSequenceCount = 18;
extern const CreatureSequence kHunterSequences[kHunterSequenceCount];
extern const CreatureFrameCommand kHunterFrameCommands[];
extern const int kHunterFrameCommandCount;
ModelFileDesc MakeHunter(bool meshes = true);
// The clip kHunterClips[index]; an empty animation outside the table.
AnimationDesc MakeHunterAnimation(int index);
std::string HunterModelText(const std::string& fileName);
std::string HunterSkinText();
// The collision model in kyvmdpgen's text.
std::string HunterPhysicsText();
// False with a reason in error when a file cannot be written.
bool WriteHunter(const std::string& base, std::string& error, bool meshes = true);

// The soldier (kyvmodel soldier <folder/name>): the walker's humanoid of
// boxes and bones (its real eye lp_camera on the face, the rifle's bind
// bone Rwrist and muzzle Fire_01) with one more bone, "r_hand_low_joint"
// in the right palm (a child of Rwrist), the hand a grenade leaves, and
// the legs block of the walker's two legs (0: Lhip, Lknee, Lankle, Ltoe;
// 1: Rhip .. Rtoe). Its clips are the on-foot player's (kPlayerClips, the
// same bone indices) under the soldier's name, and a crouch of its own;
// its sequences (kSoldierSequences) cover what the soldier plays with the
// rifle and without: the plain activities and their "_AG" translations.
// The head look and the aim are layers as on the player (HeadYaw and
// HeadPitch on every standing or moving sequence; AimYaw and AimPitch on
// the aimed ones). Frame commands (kSoldierFrameCommands): the butt's
// "ai_attack1" and "ai_attack1_stop" on ATTACK, "ai_attack2" as the fire
// sequences start (a single-shot weapon's shot), "ai_attack3" as the
// grenade leaves the hand on THROW, and on the walks "leg_ik_enable" and
// "leg_ik_disable" with the leg index as each foot is planted and lifted.
// Skins "default" <name>.mdf; the walker's hit boxes and collision model.
constexpr uint32_t kSoldierBoneCount = kWalkerBoneCount + 1;
constexpr int kSoldierSequenceCount = 19;
extern const CreatureSequence kSoldierSequences[kSoldierSequenceCount];
extern const CreatureFrameCommand kSoldierFrameCommands[];
extern const int kSoldierFrameCommandCount;
// The soldier's clips: the player's by name (the layers look_0..3 and
// aim_0..3 among them) and its own "crouch".
constexpr int kSoldierClipCount = 22;
extern const char* const kSoldierClips[kSoldierClipCount];
ModelFileDesc MakeSoldier(bool meshes = true);
// The clip kSoldierClips[index]; an empty animation outside the table.
AnimationDesc MakeSoldierAnimation(int index);
std::string SoldierModelText(const std::string& fileName);
std::string SoldierSkinText();
// False with a reason in error when a file cannot be written.
bool WriteSoldier(const std::string& base, std::string& error, bool meshes = true);

// The demo's alien creatures (kyvmodel alien <kind> <folder/name>): the
// walker's humanoid of boxes and bones (ModelGenerators.h's walker: root the
// mover bone, Pelvis, Spine, Head, lp_camera, the arms down to Lwrist and
// Rwrist, Fire_01 under the right hand, the legs down to the toes) scaled
// by AlienModelScale, with bones of their own after the walker's (in the
// order given, children of the walker's bones), hit boxes on the limbs
// (1 head, 2 torso, 3 arms, 4 legs), two skin slots (0 the hide, 1 claws,
// blades, eyes and sacs) and a collision model of one box a limb, named
// after its bone:
//   explorer (1): "Eye" on the face, its x axis turned to look ahead (-z),
//     the scanning beam's bone; the wrists strike. STAND_ATTACK strikes
//     with the right then the left hand ("ai_attack1_start" and
//     "ai_attack1_stop" with the texts "1", then "2"), SPEC_ATTACK flashes
//     ("ai_attack2"), EXPLORATION scans ("tail_start", "tail_stop"),
//     RUN_SCARY is the panic run, THREAT.
//   sparg (1.1): the blades "RightBB" and "LeftBB" on the forearms, the
//     second muzzle "Fire_02" under the left hand. STAND_ATTACK and ATTACK
//     (the lunge, kAlienLungeDistance ahead) strike twice as the Explorer's,
//     STAND_FIRE shoots twice ("ai_attack2" "1", then "2"), THREAT,
//     SPARG_FATALITY.
//   terminator (1.25): the chain gun's default bone "LP_left" in the left
//     fist. STAND_FIRE holds the gun ahead in the right fist (the demo's
//     chain gun binds to its def's Rwrist); ATTACK_ROT_LEFT, _RIGHT (a quarter
//     turn, kAlienBlowTurn) and ATTACK_ROT_BACK_LEFT, _RIGHT
//     (kAlienBackBlowTurn) club with it, one strike each; KNEE_HURT_DOWN,
//     KNEE_HURT, KNEE_HURT_UP; TERMINATOR_FATALITY.
//   kamikadze (0.25): HANG, STAND_JUMP (the drop, kAlienDropDistance down
//     over kAlienDropSeconds), FALL, STAND_LANDING, ATTACK (the crouch
//     before a leap), RUN_JUMP (the leap's take-off, kAlienLeapAhead ahead
//     over kAlienLeapSeconds and up by the pose parameter "Height" from
//     kAlienLeapLowest to kAlienLeapHighest), RUN_FALL, RUN_LANDING,
//     THREAT; its collision model is one box round the whole body on the
//     Pelvis (the body a kick throws).
//   marauder (1.05): the sword's bone "LP_right" in the right fist.
//     STAND_ATTACK strikes once ("ai_attack1_start", "ai_attack1_stop"),
//     STRAFE_LEFT and STRAFE_RIGHT step sideways, THREAT.
//   surgeon (1.3): the birth bones "LParasitBorn" and "RParasitBorn" on the
//     belly (with their sacs), the claws "LF22" and "RF22" under the hands.
//     STAND_ATTACK strikes twice as the Explorer's, SPEC_ATTACK is the
//     birth, RUN_SCARY.
//   parasite (0.25): STAND_ATTACK is its birth, "ai_toggle_light" (the
//     command that shows it) at its start.
// Every kind also plays IDLE, AGGRESSIVE_IDLE, WALK and RUN (kWalkerWalkSpeed
// and kWalkerRunSpeed ahead a second, times the scale), ROT_LEFT and
// ROT_RIGHT (90 degrees), PAIN and DEATH1. Clips are one second long but
// for the scan and the fatalities (2), the birth (1.5), the Parasite's
// birth (0.8), the crouch and the landing (0.5), the drop and the leap.
// WriteAlienModel writes <name>.mdl, <name>_<clip>.anim for each of
// AlienModelClipNames, the description <name>.model, the skin <name>.mdf
// and the collision model <name>.mdp.
enum class AlienModelKind {
    Explorer,
    Sparg,
    Terminator,
    Kamikadze,
    Marauder,
    Surgeon,
    Parasite,
    Gunner,
    Colossus,
    Annihilator
};
constexpr int kAlienModelKindCount = 10;
// The heavy creatures' moves: the Annihilator's charge (GALLOP) ahead a
// cycle, in its own scale, and the Colossus's sidestep a cycle.
constexpr float kAlienGallopSpeed = 7.0f;
constexpr float kAlienLungeDistance = 1.0f;
constexpr float kAlienBlowTurn = 60.0f;
constexpr float kAlienBackBlowTurn = 150.0f;
constexpr float kAlienDropSeconds = 0.3f;
constexpr float kAlienDropDistance = 0.3f;
constexpr float kAlienLeapSeconds = 0.3f;
constexpr float kAlienLeapAhead = 0.8f;
constexpr float kAlienLeapLowest = 0.1f;
constexpr float kAlienLeapHighest = 2.0f;
// "explorer", "sparg", "terminator", "kamikadze", "marauder", "surgeon",
// "parasite".
const char* AlienModelKindName(AlienModelKind kind);
// False for a name that is none of the above.
bool ParseAlienModelKind(const std::string& name, AlienModelKind& kind);
float AlienModelScale(AlienModelKind kind);
// Without meshes: the skeleton and bounds alone.
ModelFileDesc MakeAlienModel(AlienModelKind kind, bool meshes = true);
// The clips its sequences play, each once.
std::vector<std::string> AlienModelClipNames(AlienModelKind kind);
// The clip of that name; an empty animation for a clip the kind lacks.
AnimationDesc MakeAlienAnimation(AlienModelKind kind, const std::string& clip);
std::string AlienModelText(const std::string& fileName, AlienModelKind kind);
std::string AlienSkinText(AlienModelKind kind);
// The collision model in kyvmdpgen's text.
std::string AlienPhysicsText(AlienModelKind kind);
// False with a reason in error when a file cannot be written.
bool WriteAlienModel(const std::string& base, AlienModelKind kind, std::string& error, bool meshes = true);

// The fixed guns (kyvmodel turret <kind>): the sentry gun, a head that
// swivels on a post with its muzzle bone joint7 and its mood light joint8,
// and the disrupter, a plasma barrel on a pedestal firing from Fire_01.
// Each turns its head by the pose parameters AimYaw and AimPitch (a layer
// every sequence adds) within kTurretAimRange degrees either way.
enum class TurretModelKind { SentryGun, Disrupter };
constexpr int kTurretModelKindCount = 2;
constexpr float kTurretAimRange = 90.0f;
const char* TurretModelKindName(TurretModelKind kind);
bool ParseTurretModelKind(const std::string& name, TurretModelKind& kind);
ModelFileDesc MakeTurretModel(TurretModelKind kind, bool meshes = true);
std::vector<std::string> TurretModelClipNames(TurretModelKind kind);
AnimationDesc MakeTurretAnimation(TurretModelKind kind, const std::string& clip);
std::string TurretModelText(const std::string& fileName, TurretModelKind kind);
std::string TurretSkinText(TurretModelKind kind);
std::string TurretPhysicsText(TurretModelKind kind);
bool WriteTurretModel(const std::string& base, TurretModelKind kind, std::string& error, bool meshes = true);

// The demo's level props (kyvmodel prop <kind> <folder/name>): boxes on a few
// bones standing on the origin, y up, their fronts facing -z, two skin slots
// (0 the body, 1 the lit or painted part), bind transforms plain
// translations. Sequences by activity (Sequence.cpp's names), frame commands
// in seconds of their clip:
//   door: "Hinge" at the leaf's left edge carrying the leaf (2 wide, 2.5
//     high), the sill on the root. OPEN swings the leaf a quarter turn about
//     +y (to +z) with "open" at kDemoDoorOpenCommandShare of the clip, CLOSE
//     swings it back. One hit box round the leaf on "Hinge" (the sweep box);
//     bone boxes (below). No collision model.
//   lever: "Base" and the handle's pivot "Handle". OPEN pulls the handle
//     towards -z by kDemoLeverPullDegrees, CLOSE returns it.
//   valve: the standpipe on the root, the wheel on "Wheel" facing -z. IDLE
//     blends kDemoValvePoseSteps poses of the wheel turned about its axle
//     by the pose parameter kDemoValvePoseParameter over -180..180 degrees.
//   button: the back plate on the root, the push plate (slot 1) on "Plate".
//     IDLE breathes, CLOSE pushes the plate in by kDemoButtonTravel, OPEN
//     lets it out again.
//   generator: the machine on the root, the rotor (its blades slot 1) on
//     "Rotor", "Effect" above it for the work effect. IDLE spins the rotor
//     once a second, OPEN spins it up, CLOSE runs it down to rest.
//   elevator: a 4 x 4 platform on "Platform", its top at y 0. OPEN holds
//     it still for one frame.
// No sequence keys a root bone (that would place the entity itself).
//   turret: "Base", "Rot" (turned about +y), "Aim" (tilted about +x) and
//     the muzzles "Fire01" and "Fire02" of the two barrels, looking along -z.
//     No sequences: the turret poses Rot and Aim itself.
//   launcher: a small marker pointing along -z, one bone.
//   barrier: "joint_left" and "joint_right" kDemoBarrierHalfWidth either side
//     of the root, each carrying a post, and a translucent sheet (slot 1)
//     skinned to both ends: moving the end bones along x widens it.
// The lever, valve, button, generator and elevator have a collision model
// of one body on the root, the box round their boxes. The door's skeleton
// carries one extra item per bone: the box round the bone's meshes in the
// bone's own frame, six floats (minimum x, y, z, maximum x, y, z).
// WriteDemoPropModel writes <name>.mdl, <name>_<clip>.anim for each of
// DemoPropClipNames, the description <name>.model, the skin <name>.mdf and,
// where the kind has one, the collision model <name>.mdp.
enum class DemoPropKind { Door, Lever, Valve, Button, Generator, Elevator, Turret, Launcher, Barrier };
constexpr int kDemoPropKindCount = 9;
constexpr float kDemoDoorOpenCommandShare = 0.95f;
constexpr float kDemoLeverPullDegrees = 50.0f;
constexpr int kDemoValvePoseSteps = 9;
constexpr const char* kDemoValvePoseParameter = "User1";
constexpr float kDemoButtonTravel = 0.08f;
constexpr float kDemoBarrierHalfWidth = 2.5f;
// "door", "lever", "valve", "button", "generator", "elevator", "turret",
// "launcher", "barrier".
const char* DemoPropKindName(DemoPropKind kind);
// False for a name that is none of the above.
bool ParseDemoPropKind(const std::string& name, DemoPropKind& kind);
// Without meshes: the skeleton and bounds alone.
ModelFileDesc MakeDemoPropModel(DemoPropKind kind, bool meshes = true);
std::vector<std::string> DemoPropClipNames(DemoPropKind kind);
// The clip of that name; an empty animation for a clip the kind lacks.
AnimationDesc MakeDemoPropAnimation(DemoPropKind kind, const std::string& clip);
std::string DemoPropModelText(const std::string& fileName, DemoPropKind kind);
std::string DemoPropSkinText(DemoPropKind kind);
// The collision model in kyvmdpgen's text; empty for a kind without one.
std::string DemoPropPhysicsText(DemoPropKind kind);
// False with a reason in error when a file cannot be written.
bool WriteDemoPropModel(const std::string& base, DemoPropKind kind, std::string& error, bool meshes = true);

} // namespace kyv::modeltool
