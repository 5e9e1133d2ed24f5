// The demo's level props (ModelGenerators.h): the door, the lever, the
// valve, the button, the generator, the elevator, the mounted gun, the
// launcher's marker and the energy barrier. Boxes on a few bones, their
// sequences, descriptions, skins and collision models; the numbers live in
// the tables below and the texts are made from them.
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tools/model/BoxPropParts.h"
#include "tools/model/GeneratorParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

// The boxes are built in the first of these format codes. The barrier's sheet needs the second
// because each of its vertices is weighted to two bones.
constexpr uint32_t kDemoPropFormatXNT = 14;
constexpr uint32_t kDemoPropFormatXNTIW = 16;

// Bones are placed by translation only, with no bind rotation. That is why a child's offset from
// its parent can be found by plain subtraction when clips and bone boxes are made.
struct DemoPropBone {
    const char* name;
    int32_t parent; // an index before it
    float x, y, z;  // model space
};

// A box on a bone, in model space: slot 0 the body, 1 the lit or painted part.
struct DemoPropBox {
    // An index into the same description's bones, used unchecked, so reordering the bones means
    // renumbering the boxes and the tracks too.
    uint32_t bone;
    uint16_t slot;
    float minimum[3];
    float maximum[3];
};

// A key of one bone: its bind offset from its parent moved by (dx, dy, dz),
// turned by degrees about the track's axis.
struct DemoPropKey {
    // Multiplied by the clip's length when the clip is made: 0.8 in the door's 1.5 second clip
    // becomes a key at 1.2 seconds.
    float time; // a share of the clip
    float degrees;
    // Offsets are optional in the tables, where the values go by position: {0.5f, 0, 0, 0, -0.01f}
    // is half way through, no turn, moved 0.01 towards -z.
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
};

// A track sets the bone's position as well as its rotation, so even a pure turn carries the bone's
// bind offset in every key.
struct DemoPropTrack {
    uint32_t bone;
    int axis; // 0 x, 1 y, 2 z
    std::vector<DemoPropKey> keys;
};

struct DemoPropClip {
    // Also the key by which MakeDemoPropAnimation finds the clip. The first match wins, so names
    // must differ within a kind.
    const char* name; // file suffix
    // Serves twice in the description: in lower case as the name of the anim block, and as written
    // on its activity line.
    const char* activity;
    float length; // seconds
    std::vector<DemoPropTrack> tracks;
};

// {activity, time in seconds of the clip, command, its text}.
struct DemoPropCommand {
    // Must be spelled as the clip's activity is, since the description passes the whole command
    // table along with that activity for each clip.
    const char* activity;
    float time;
    const char* command;
    const char* param;
};

struct DemoPropDesc {
    const char* name;
    const char* comment; // the description's and the skin's first line
    std::vector<DemoPropBone> bones;
    std::vector<DemoPropBox> boxes;
    std::vector<DemoPropClip> clips;
    std::vector<DemoPropCommand> commands;
    // These number the boxes, not the bones; the bone is taken from the box itself.
    std::vector<uint32_t> hitBoxes; // boxes with a hit box round them, on their bone
    bool boneBoxes = false;         // the skeleton's extra items
    // Decides both the physics line in the description and whether a collision text is made at
    // all, so that the two agree.
    bool collision = false;
    // Colours are kept as text and go into the skin as they stand: red, green, blue, alpha.
    const char* slot0 = "0.5 0.5 0.5 1";
    const char* slot1 = "0.9 0.9 0.9 1";
};

// The door's leaf: two wide, its hinge at the left edge.
constexpr float kDemoDoorOpenSeconds = 1.5f;
// A positive turn about +y carries +x towards -z, so the leaf, which extends along +x from its
// hinge, needs a negative angle to reach +z.
constexpr float kDemoDoorSwing = -90.0f; // about +y: the leaf swings to +z
// The elevator's still pose lasts one frame of the sequences (24 a second).
constexpr float kDemoElevatorFrame = 1.0f / 24.0f;
// The barrier's sheet: its columns (shares of the width) and height.
constexpr float kDemoBarrierColumns[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
// The sheet stays 0.1 short of the posts' foot at 0 and of their top at 3, so the bounds of the
// posts enclose it.
constexpr float kDemoBarrierSheetLow = 0.1f;
constexpr float kDemoBarrierSheetHigh = 2.9f;
constexpr uint16_t kDemoBarrierSheetSlot = 1;

// Fills one entry per kind, indexed by the enum's value. The vector gets its full size first, so
// the references taken below stay valid. A new kind needs its own block here: name and comment
// have no defaults and are later read as C strings.
std::vector<DemoPropDesc> MakeDemoPropDescs() {
    std::vector<DemoPropDesc> descs(kDemoPropKindCount);
    // A positive turn about +x would carry the handle's top from +y towards +z, hence the minus
    // sign.
    const float pull = -kDemoLeverPullDegrees; // about +x: the handle's top towards -z

    DemoPropDesc& door = descs[int(DemoPropKind::Door)];
    door.name = "door";
    door.comment = "The demo door: a grey leaf on its hinge, a dark sill.";
    // The hinge lies on the leaf's left edge at x = -1, so the leaf swings round that edge and not
    // round its middle.
    door.bones = {{"root", -1, 0.0f, 0.0f, 0.0f}, {"Hinge", 0, -1.0f, 0.0f, 0.0f}};
    door.boxes = {{1, 0, {-1.0f, 0.02f, -0.05f}, {1.0f, 2.5f, 0.05f}},
                  {1, 1, {0.7f, 1.0f, -0.09f}, {0.85f, 1.08f, 0.09f}}, // the handle through the leaf
                  {0, 1, {-1.05f, 0.0f, -0.1f}, {1.05f, 0.02f, 0.1f}}};
    // The swing slows at the end: 95 percent of it, -85.5 degrees, is done at 1.2 seconds and the
    // rest takes 0.3. Closing is the same motion backwards, so each clip starts in the pose where
    // the other ends.
    door.clips = {{"open",
                   "OPEN",
                   kDemoDoorOpenSeconds,
                   {{1, 1, {{0, 0}, {0.8f, kDemoDoorSwing * 0.95f}, {1, kDemoDoorSwing}}}}},
                  {"close",
                   "CLOSE",
                   kDemoDoorOpenSeconds,
                   {{1, 1, {{0, kDemoDoorSwing}, {0.2f, kDemoDoorSwing * 0.95f}, {1, 0}}}}}};
    // Command times are in seconds, unlike key times, so the share is multiplied by the clip's
    // length here.
    door.commands = {{"OPEN", kDemoDoorOpenCommandShare * kDemoDoorOpenSeconds, "open", ""}};
    // Box 0 is the leaf, which rides the hinge bone, so its hit box is given in the hinge's frame.
    door.hitBoxes = {0};
    door.boneBoxes = true;
    door.slot0 = "0.55 0.57 0.6 1";
    door.slot1 = "0.15 0.15 0.16 1";

    DemoPropDesc& lever = descs[int(DemoPropKind::Lever)];
    lever.name = "lever";
    lever.comment = "The demo lever: a grey housing, a yellow knob.";
    // The handle's pivot is at 0.45, the top of the housing, where its rod begins.
    lever.bones = {
        {"root", -1, 0.0f, 0.0f, 0.0f}, {"Base", 0, 0.0f, 0.0f, 0.0f}, {"Handle", 1, 0.0f, 0.45f, 0.0f}};
    lever.boxes = {{1, 0, {-0.2f, 0.0f, -0.15f}, {0.2f, 0.45f, 0.15f}},
                   {2, 0, {-0.03f, 0.45f, -0.03f}, {0.03f, 1.05f, 0.03f}},
                   {2, 1, {-0.06f, 1.05f, -0.06f}, {0.06f, 1.15f, 0.06f}}};
    // Nine tenths of the pull are done by 0.56 of the 0.8 seconds; closing mirrors this from the
    // pulled pose back to rest.
    lever.clips = {{"open", "OPEN", 0.8f, {{2, 0, {{0, 0}, {0.7f, pull * 0.9f}, {1, pull}}}}},
                   {"close", "CLOSE", 0.8f, {{2, 0, {{0, pull}, {0.3f, pull * 0.9f}, {1, 0}}}}}};
    lever.collision = true;
    lever.slot0 = "0.4 0.42 0.45 1";
    lever.slot1 = "1 0.8 0.1 1";

    // The valve has no clips in its table. Its poses are made per step by MakeDemoValveTurn, and
    // its idle block is written separately in DemoPropModelText.
    DemoPropDesc& valve = descs[int(DemoPropKind::Valve)];
    valve.name = "valve";
    valve.comment = "The demo valve: a grey standpipe, a red wheel.";
    // The wheel bone sits at the centre of the rim boxes: they span 0.67 to 1.33 in height and
    // -0.25 to -0.19 in depth, so the wheel turns in place.
    valve.bones = {{"root", -1, 0.0f, 0.0f, 0.0f}, {"Wheel", 0, 0.0f, 1.0f, -0.22f}};
    valve.boxes = {{0, 0, {-0.08f, 0.0f, -0.08f}, {0.08f, 1.1f, 0.08f}},    // the standpipe
                   {0, 0, {-0.04f, 0.96f, -0.22f}, {0.04f, 1.04f, -0.08f}}, // the stem
                   {1, 1, {-0.3f, 1.27f, -0.25f}, {0.3f, 1.33f, -0.19f}},   // the rim's four sides
                   {1, 1, {-0.3f, 0.67f, -0.25f}, {0.3f, 0.73f, -0.19f}},
                   {1, 1, {-0.33f, 0.67f, -0.25f}, {-0.27f, 1.33f, -0.19f}},
                   {1, 1, {0.27f, 0.67f, -0.25f}, {0.33f, 1.33f, -0.19f}},
                   {1, 0, {-0.3f, 0.98f, -0.24f}, {0.3f, 1.02f, -0.2f}}, // the spokes
                   {1, 0, {-0.02f, 0.7f, -0.24f}, {0.02f, 1.3f, -0.2f}}};
    valve.collision = true;
    valve.slot0 = "0.45 0.47 0.5 1";
    valve.slot1 = "0.8 0.12 0.1 1";

    DemoPropDesc& button = descs[int(DemoPropKind::Button)];
    button.name = "button";
    button.comment = "The demo button: a dark back plate, a green push plate.";
    button.bones = {{"root", -1, 0.0f, 0.0f, 0.0f}, {"Plate", 0, 0.0f, 1.0f, 0.0f}};
    button.boxes = {{0, 0, {-0.3f, 0.7f, 0.0f}, {0.3f, 1.3f, 0.08f}},
                    {1, 1, {-0.2f, 0.8f, -0.1f}, {0.2f, 1.2f, 0.0f}}};
    // The bind pose is the plate standing out. Opening therefore runs from the travelled position
    // back to the bind pose and closing runs away from it, the reverse of the door and the lever.
    // The idle clip only nudges the plate by 0.01 and returns.
    button.clips = {{"idle", "IDLE", 2.0f, {{1, 2, {{0, 0}, {0.5f, 0, 0, 0, -0.01f}, {1, 0}}}}},
                    {"open", "OPEN", 0.5f, {{1, 2, {{0, 0, 0, 0, kDemoButtonTravel}, {1, 0}}}}},
                    {"close", "CLOSE", 0.5f, {{1, 2, {{0, 0}, {1, 0, 0, 0, kDemoButtonTravel}}}}}};
    button.collision = true;
    button.slot0 = "0.2 0.21 0.23 1";
    button.slot1 = "0.3 1 0.4 1";

    DemoPropDesc& generator = descs[int(DemoPropKind::Generator)];
    generator.name = "generator";
    generator.comment = "The demo generator: a blue-grey machine, orange rotor blades.";
    generator.bones = {
        {"root", -1, 0.0f, 0.0f, 0.0f}, {"Rotor", 0, 0.0f, 1.2f, 0.0f}, {"Effect", 0, 0.0f, 1.6f, 0.0f}};
    // The blades are two crossed bars centred on the rotor bone's axis at x = 0, z = 0, so turning
    // about +y keeps them centred over the machine.
    generator.boxes = {{0, 0, {-0.7f, 0.0f, -0.5f}, {0.7f, 1.2f, 0.5f}},
                       {1, 0, {-0.15f, 1.2f, -0.15f}, {0.15f, 1.4f, 0.15f}},
                       {1, 1, {-0.6f, 1.25f, -0.06f}, {0.6f, 1.35f, 0.06f}},
                       {1, 1, {-0.06f, 1.25f, -0.6f}, {0.06f, 1.35f, 0.6f}}};
    // A turn a second while working; the start-up gathers speed up to it
    // and the shut-down runs down from it, both ending at rest at a whole
    // turn so that the next sequence starts where they end.
    generator.clips = {
        {"idle", "IDLE", 1.0f, {{1, 1, {{0, 0}, {0.25f, 90}, {0.5f, 180}, {0.75f, 270}, {1, 360}}}}},
        {"open", "OPEN", 2.0f, {{1, 1, {{0, 0}, {0.4f, 40}, {0.6f, 110}, {0.8f, 220}, {1, 360}}}}},
        {"close", "CLOSE", 2.0f, {{1, 1, {{0, 0}, {0.2f, 140}, {0.4f, 250}, {0.6f, 320}, {1, 360}}}}}};
    generator.collision = true;
    generator.slot0 = "0.3 0.36 0.45 1";
    generator.slot1 = "1 0.55 0.1 1";

    DemoPropDesc& elevator = descs[int(DemoPropKind::Elevator)];
    elevator.name = "elevator";
    elevator.comment = "The demo elevator: a steel platform, yellow edges.";
    // The platform rides a bone of its own: a track on the root would place
    // the entity itself.
    elevator.bones = {{"root", -1, 0.0f, 0.0f, 0.0f}, {"Platform", 0, 0.0f, 0.0f, 0.0f}};
    // The platform's top is at y = 0, so the model's origin lies on the surface and the body hangs
    // below it. The yellow edges end 0.05 lower.
    elevator.boxes = {{1, 0, {-2.0f, -0.25f, -2.0f}, {2.0f, 0.0f, 2.0f}},
                      {1, 1, {-2.05f, -0.25f, -2.05f}, {2.05f, -0.05f, -1.95f}},
                      {1, 1, {-2.05f, -0.25f, 1.95f}, {2.05f, -0.05f, 2.05f}}};
    // Both keys hold the bind pose, so this clip moves nothing; it gives the OPEN activity a
    // sequence to name.
    elevator.clips = {{"open", "OPEN", kDemoElevatorFrame, {{1, 1, {{0, 0}, {1, 0}}}}}};
    elevator.collision = true;
    elevator.slot0 = "0.5 0.52 0.55 1";
    elevator.slot1 = "1 0.85 0.1 1";

    DemoPropDesc& turret = descs[int(DemoPropKind::Turret)];
    turret.name = "turret";
    turret.comment = "The demo mounted gun: olive armour, black barrels and grips.";
    // The bones form a chain: Base, Rot, Aim, then both Fire bones. Each Fire bone lies at the
    // centre of a barrel's front end, for example x = -0.12 in a barrel from -0.16 to -0.08, so it
    // follows the barrel when Aim turns.
    turret.bones = {{"root", -1, 0.0f, 0.0f, 0.0f},     {"Base", 0, 0.0f, 0.0f, 0.0f},
                    {"Rot", 1, 0.0f, 0.8f, 0.0f},       {"Aim", 2, 0.0f, 1.1f, 0.0f},
                    {"Fire01", 3, -0.12f, 1.1f, -1.3f}, {"Fire02", 3, 0.12f, 1.1f, -1.3f}};
    turret.boxes = {{1, 0, {-0.35f, 0.0f, -0.35f}, {0.35f, 0.15f, 0.35f}},  // the foot
                    {1, 0, {-0.1f, 0.15f, -0.1f}, {0.1f, 0.8f, 0.1f}},      // the post
                    {2, 0, {-0.3f, 0.8f, -0.3f}, {0.3f, 0.95f, 0.3f}},      // the swivel
                    {3, 0, {-0.25f, 0.95f, -0.45f}, {0.25f, 1.25f, 0.35f}}, // the gun's body
                    {3, 1, {-0.16f, 1.06f, -1.3f}, {-0.08f, 1.14f, -0.45f}},
                    {3, 1, {0.08f, 1.06f, -1.3f}, {0.16f, 1.14f, -0.45f}},
                    {3, 1, {-0.35f, 1.0f, 0.35f}, {0.35f, 1.06f, 0.45f}}}; // the grips
    turret.slot0 = "0.35 0.38 0.25 1";
    turret.slot1 = "0.08 0.08 0.08 1";

    DemoPropDesc& launcher = descs[int(DemoPropKind::Launcher)];
    launcher.name = "launcher";
    launcher.comment = "The demo launcher's marker: a dark block, a red nozzle.";
    launcher.bones = {{"root", -1, 0.0f, 0.0f, 0.0f}};
    launcher.boxes = {{0, 0, {-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}},
                      {0, 1, {-0.04f, -0.04f, -0.3f}, {0.04f, 0.04f, -0.1f}}};
    launcher.slot0 = "0.2 0.2 0.22 1";
    launcher.slot1 = "0.9 0.15 0.1 1";

    DemoPropDesc& barrier = descs[int(DemoPropKind::Barrier)];
    barrier.name = "barrier";
    barrier.comment = "The demo energy barrier: dark posts, a bright translucent cyan sheet.";
    // The order matters: MakeDemoBarrierSheet refers to the two joints by the numbers 1 and 2 and
    // covers exactly three bones.
    barrier.bones = {{"root", -1, 0.0f, 0.0f, 0.0f},
                     {"joint_left", 0, -kDemoBarrierHalfWidth, 0.0f, 0.0f},
                     {"joint_right", 0, kDemoBarrierHalfWidth, 0.0f, 0.0f}};
    // Only the posts are boxes. The sheet is added as a mesh of its own in MakeDemoPropModel and
    // is the only user of slot 1 here.
    barrier.boxes = {
        {1, 0, {-kDemoBarrierHalfWidth - 0.1f, 0.0f, -0.1f}, {-kDemoBarrierHalfWidth + 0.1f, 3.0f, 0.1f}},
        {2, 0, {kDemoBarrierHalfWidth - 0.1f, 0.0f, -0.1f}, {kDemoBarrierHalfWidth + 0.1f, 3.0f, 0.1f}}};
    barrier.slot0 = "0.15 0.17 0.2 1";
    barrier.slot1 = "0.35 0.9 1 0.45";
    return descs;
}

// The table is built on the first call and kept, so the returned reference stays valid. A kind out
// of range gets entry 0 instead of reading past the end; callers that must tell the difference
// check the range themselves.
const DemoPropDesc& DemoPropDescOf(DemoPropKind kind) {
    static const std::vector<DemoPropDesc> descs = MakeDemoPropDescs();
    const int index = int(kind);
    return descs[index >= 0 && index < kDemoPropKindCount ? index : 0];
}

// An axis other than 0, 1 or 2 gives the zero vector, which is no usable rotation axis.
void DemoPropAxis(int axis, float (&out)[3]) {
    out[0] = axis == 0 ? 1.0f : 0.0f;
    out[1] = axis == 1 ? 1.0f : 0.0f;
    out[2] = axis == 2 ? 1.0f : 0.0f;
}

// Turns a table clip into key data. Only bones with a track are written, and the key type stays at
// 0, which stores both position and rotation. Bone numbers are used unchecked.
AnimationDesc MakeDemoPropClip(const DemoPropDesc& desc, const DemoPropClip& clip) {
    AnimationDesc animation;
    animation.length = clip.length;
    for (const DemoPropTrack& t : clip.tracks) {
        const DemoPropBone& b = desc.bones[t.bone];
        const DemoPropBone* parent = b.parent >= 0 ? &desc.bones[size_t(b.parent)] : nullptr;
        float axis[3];
        DemoPropAxis(t.axis, axis);
        AnimTrackDesc track;
        track.bone = t.bone;
        for (const DemoPropKey& k : t.keys) {
            AnimKeyDesc key;
            key.time = k.time * clip.length;
            // Keys are relative to the parent while the table is in model space. The door's hinge
            // gives -1 - 0 = -1 in x; without this offset the bone would jump to its parent's
            // origin during the clip.
            key.position[0] = (parent ? b.x - parent->x : b.x) + k.dx;
            key.position[1] = (parent ? b.y - parent->y : b.y) + k.dy;
            key.position[2] = (parent ? b.z - parent->z : b.z) + k.dz;
            // Keys store orientations, not angles: 0 and 360 degrees look the same. A full turn
            // therefore needs keys between them, less than half a turn apart, as the generator's
            // clips have; their widest gap is 140 degrees.
            AxisAngleQuat(key.rotation, axis[0], axis[1], axis[2], k.degrees);
            track.keys.push_back(key);
        }
        animation.tracks.push_back(track);
    }
    return animation;
}

// The valve's wheel turned about its axle (+z) to the pose step's angle:
// the steps share -180..180 degrees evenly, each held for a second.
float DemoValveStepDegrees(int step) {
    // The first step gives -180 and the last 180, which show the wheel in the same orientation.
    // Dividing by the steps less one requires at least two steps.
    return -180.0f + 360.0f * float(step) / float(kDemoValvePoseSteps - 1);
}

// The clip list, the lookup and the description's file list all get the name from here, so the
// names in the text match the files saved.
std::string DemoValveClipName(int step) {
    return "turn_" + std::to_string(step);
}

AnimationDesc MakeDemoValveTurn(const DemoPropDesc& desc, int step) {
    const float degrees = DemoValveStepDegrees(step);
    // Bone 1 is the wheel and axis 2 is z. Two equal keys hold the pose for the whole second; the
    // name and activity stay empty because MakeDemoPropClip does not read them.
    DemoPropClip clip{"", "", 1.0f, {{1, 2, {{0, degrees}, {1, degrees}}}}};
    return MakeDemoPropClip(desc, clip);
}

// The box round the kind's boxes.
void DemoPropBounds(const DemoPropDesc& desc, float (&minimum)[3], float (&maximum)[3]) {
    // The flag marks the first box, which has nothing before it to be joined with. If a
    // description has no boxes, the caller's values are left as they were.
    bool first = true;
    for (const DemoPropBox& box : desc.boxes) {
        WidenBounds(minimum, maximum, box.minimum, box.maximum, first);
        first = false;
    }
}

// The barrier's sheet: columns across the width between the two end bones,
// each vertex weighted to the ends by its share of the width, so that the
// sheet stretches evenly as the ends move apart. It faces -z (drawn from
// both sides).
ModelMeshDesc MakeDemoBarrierSheet() {
    std::vector<VertexDesc> vertices;
    std::vector<uint16_t> indices;
    const uint16_t columns = uint16_t(std::size(kDemoBarrierColumns));
    for (uint16_t c = 0; c < columns; ++c) {
        const float share = kDemoBarrierColumns[c];
        for (float y : {kDemoBarrierSheetLow, kDemoBarrierSheetHigh}) {
            VertexDesc v;
            // Share 0 lands on the left joint and 1 on the right; 0.25 lies half way between the
            // left joint and the middle.
            v.position[0] = -kDemoBarrierHalfWidth + 2.0f * kDemoBarrierHalfWidth * share;
            v.position[1] = y;
            v.position[2] = 0.0f;
            v.normal[0] = 0.0f;
            v.normal[1] = 0.0f;
            v.normal[2] = -1.0f;
            v.uv0[0] = share;
            // The exact comparison is sound because y is a copy of one of the two constants, with
            // no arithmetic in between.
            v.uv0[1] = y == kDemoBarrierSheetLow ? 0.0f : 1.0f;
            v.boneIndices[0] = 1.0f; // joint_left
            v.boneIndices[1] = 2.0f; // joint_right
            // The two weights sum to 1: the column at 0.25 takes 0.75 from the left joint and 0.25
            // from the right. The other two weights keep their default of 0.
            v.boneWeights[0] = 1.0f - share;
            v.boneWeights[1] = share;
            vertices.push_back(v);
        }
    }
    for (uint16_t c = 0; c + 1 < columns; ++c) {
        // Each column added its low vertex and then its high one, so column c owns vertices 2c and
        // 2c + 1. For c = 1 the corners are 2, 3, 4 and 5, giving triangles 2, 3, 5 and 2, 5, 4.
        // Five columns make four such quads.
        const uint16_t low = uint16_t(c * 2), high = uint16_t(c * 2 + 1);
        const uint16_t nextLow = uint16_t(low + 2), nextHigh = uint16_t(high + 2);
        // Counter-clockwise seen from -z.
        indices.insert(indices.end(), {low, high, nextHigh, low, nextHigh, nextLow});
    }
    ModelMeshDesc mesh = MakeMesh(kDemoPropFormatXNTIW, vertices, indices, kDemoBarrierSheetSlot);
    // The range starts at bone 0, so the vertices' indices 1 and 2 are also the skeleton's bone
    // numbers.
    mesh.firstBone = 0;
    mesh.boneCount = 3;
    return mesh;
}

// The skeleton's extra items: per bone the box round its boxes in the
// bone's frame (a bone without boxes gets its point, an empty box there).
void AppendDemoPropBoneBoxes(const DemoPropDesc& desc, ModelSkeletonDesc& skeleton) {
    // One item is added per bone, in bone order, and the count must match the items because the
    // writer stores both as given. The door's two bones make 48 bytes.
    skeleton.extraCount = uint32_t(desc.bones.size());
    for (uint32_t bone = 0; bone < desc.bones.size(); ++bone) {
        float minimum[3] = {}, maximum[3] = {};
        bool first = true;
        for (const DemoPropBox& box : desc.boxes) {
            if (box.bone != bone) continue;
            WidenBounds(minimum, maximum, box.minimum, box.maximum, first);
            first = false;
        }
        const DemoPropBone& b = desc.bones[bone];
        const float origin[3] = {b.x, b.y, b.z};
        float item[6];
        for (int axis = 0; axis < 3; ++axis) {
            // The bone's position is subtracted to reach its own frame. The door's hinge bone
            // carries the leaf and the handle, so its box runs from (0, 0.02, -0.09) to (2, 2.5,
            // 0.09).
            item[axis] = first ? 0.0f : minimum[axis] - origin[axis];
            item[3 + axis] = first ? 0.0f : maximum[axis] - origin[axis];
        }
        // The six floats, minimum then maximum, are copied as they lie in memory: 24 bytes, the
        // size of one extra item. This relies on a little-endian host, as the file is
        // little-endian.
        const auto* bytes = reinterpret_cast<const uint8_t*>(item);
        skeleton.extraItems.insert(skeleton.extraItems.end(), bytes, bytes + sizeof item);
    }
}

// The hit box round a box, on its bone: type 1, centre in the bone's frame,
// half extents.
std::string DemoPropHitBoxLine(const DemoPropDesc& desc, const DemoPropBox& box) {
    // For the door's leaf the centre becomes (1, 1.26, 0) from the hinge and the half extents (1,
    // 1.24, 0.05).
    const DemoPropBone& bone = desc.bones[box.bone];
    const float origin[3] = {bone.x, bone.y, bone.z};
    std::string line = "    1 " + std::string(bone.name) + " (";
    for (int axis = 0; axis < 3; ++axis)
        line += (axis ? " " : "") +
                GeneratorNumber((box.minimum[axis] + box.maximum[axis]) * 0.5f - origin[axis]);
    line += ") (";
    for (int axis = 0; axis < 3; ++axis)
        line += (axis ? " " : "") + GeneratorNumber((box.maximum[axis] - box.minimum[axis]) * 0.5f);
    return line + ")\n";
}

} // namespace

const char* DemoPropKindName(DemoPropKind kind) {
    // The range is checked before the lookup, since DemoPropDescOf would answer an unknown kind
    // with the name of entry 0.
    const int index = int(kind);
    return index >= 0 && index < kDemoPropKindCount ? DemoPropDescOf(kind).name : "";
}

// Names must match exactly, including case. When none does, kind keeps the caller's value.
bool ParseDemoPropKind(const std::string& name, DemoPropKind& kind) {
    for (int i = 0; i < kDemoPropKindCount; ++i)
        if (name == DemoPropDescOf(DemoPropKind(i)).name) {
            kind = DemoPropKind(i);
            return true;
        }
    return false;
}

// Without meshes the model still has its skeleton, slot count and full bounds, because the bounds
// come from the table's boxes and not from the meshes made.
ModelFileDesc MakeDemoPropModel(DemoPropKind kind, bool meshes) {
    const DemoPropDesc& desc = DemoPropDescOf(kind);
    ModelFileDesc model;
    model.header.slotCount = 2;
    for (const DemoPropBone& b : desc.bones) model.skeleton.bones.push_back(TranslatedBoneDesc(b, b.parent));
    if (desc.boneBoxes) AppendDemoPropBoneBoxes(desc, model.skeleton);
    if (meshes) {
        // Each box becomes a mesh of its own, since a box rides a single bone; the mounted gun has
        // seven.
        for (const DemoPropBox& box : desc.boxes)
            model.meshes.push_back(
                MakeBoxMesh(kDemoPropFormatXNT, box.minimum, box.maximum, box.slot, int32_t(box.bone)));
        if (kind == DemoPropKind::Barrier) model.meshes.push_back(MakeDemoBarrierSheet());
    }
    DemoPropBounds(desc, model.header.boundsMin, model.header.boundsMax);
    return model;
}

// Lists exactly the names MakeDemoPropAnimation accepts for the kind, table clips first and then
// the valve's steps.
std::vector<std::string> DemoPropClipNames(DemoPropKind kind) {
    std::vector<std::string> names;
    for (const DemoPropClip& clip : DemoPropDescOf(kind).clips) names.push_back(clip.name);
    if (kind == DemoPropKind::Valve)
        for (int i = 0; i < kDemoValvePoseSteps; ++i) names.push_back(DemoValveClipName(i));
    return names;
}

AnimationDesc MakeDemoPropAnimation(DemoPropKind kind, const std::string& clip) {
    const DemoPropDesc& desc = DemoPropDescOf(kind);
    for (const DemoPropClip& c : desc.clips)
        if (clip == c.name) return MakeDemoPropClip(desc, c);
    if (kind == DemoPropKind::Valve)
        for (int i = 0; i < kDemoValvePoseSteps; ++i)
            if (clip == DemoValveClipName(i)) return MakeDemoValveTurn(desc, i);
    // An unknown name is not reported: the caller gets an animation of length 0 with no tracks.
    return AnimationDesc{};
}

// The mesh, physics, skin and clip names written here must match what WriteDemoPropModel saves.
// Both therefore take the clip names and the collision choice from the same table.
std::string DemoPropModelText(const std::string& fileName, DemoPropKind kind) {
    const DemoPropDesc& desc = DemoPropDescOf(kind);
    std::string text = "// " + std::string(desc.comment) + "\n// (" + fileName + ".mdl, its " + fileName +
                       "_*.anim clips and its skin" + (desc.collision ? " and collision model" : "") +
                       ", all written by\n// kyvmodel prop " + desc.name +
                       "): boxes standing on the origin, facing -Z.\n";
    if (!desc.hitBoxes.empty()) text += "// Hit box: type, bone, centre in the bone's frame, half extents.\n";
    text += "mesh " + fileName + "\n";
    if (desc.collision) text += "physics " + fileName + "\n";
    text += "\nskin default " + fileName + "\n";
    if (!desc.hitBoxes.empty()) {
        text += "\nhitBoxes\n{\n";
        for (uint32_t box : desc.hitBoxes) text += DemoPropHitBoxLine(desc, desc.boxes[box]);
        text += "}\n";
    }
    if (kind == DemoPropKind::Valve) {
        text += "\n// The wheel's turn follows the pose parameter " + std::string(kDemoValvePoseParameter) +
                " (degrees).\nanim idle\n{\n    files {";
        // The files are listed from the lowest angle to the highest, in the same direction as the
        // parameter's range written after them.
        for (int i = 0; i < kDemoValvePoseSteps; ++i) text += " " + fileName + "_" + DemoValveClipName(i);
        text += " }\n    poseParameterX " + std::string(kDemoValvePoseParameter) + " " +
                GeneratorNumber(DemoValveStepDegrees(0)) + " " +
                GeneratorNumber(DemoValveStepDegrees(kDemoValvePoseSteps - 1)) + "\n    activity IDLE\n}\n";
    }
    for (const DemoPropClip& clip : desc.clips) {
        text += "\nanim " + GeneratorLowerCase(clip.activity) + "\n{\n";
        text += "    file " + fileName + "_" + clip.name + "\n";
        text += "    activity " + std::string(clip.activity) + "\n";
        text += FrameCommandsText(desc.commands.data(), int(desc.commands.size()), clip.activity);
        text += "}\n";
    }
    return text;
}

// The first material takes slot 0's colour and the second slot 1's. The barrier has its own text
// because only its second material is transparent; the posts stay opaque.
std::string DemoPropSkinText(DemoPropKind kind) {
    const DemoPropDesc& desc = DemoPropDescOf(kind);
    if (kind != DemoPropKind::Barrier) return TwoSlotSkinText(desc.comment, desc.slot0, desc.slot1);
    // The sheet is drawn in the transparency pass, its alpha the coverage.
    return "// " + std::string(desc.comment) + "\nmaterials\n{\n" +
           "    material model { param UserParam0_Float4 { default (" + desc.slot0 + ") } }\n" +
           "    material model { pins { Transparent 1 } param UserParam0_Float4 { default (" + desc.slot1 +
           ") } }\n}\n";
}

std::string DemoPropPhysicsText(DemoPropKind kind) {
    const DemoPropDesc& desc = DemoPropDescOf(kind);
    // An empty text means that the kind has no collision model, and WriteDemoPropModel then saves
    // none.
    if (!desc.collision) return std::string();
    float minimum[3] = {}, maximum[3] = {};
    DemoPropBounds(desc, minimum, maximum);
    std::string text =
        "# The " + std::string(desc.name) + "'s collision model: one body, the box round its boxes.\n";
    text += "body root\nbox";
    // Sizes are written as half extents and the position as the box's centre. The generator spans
    // 1.4 in x, 0 to 1.4 in height and 1.2 in z with its blades, which gives 0.7 0.7 0.6 at 0 0.7
    // 0.
    for (int axis = 0; axis < 3; ++axis) text += " " + PropNumber((maximum[axis] - minimum[axis]) * 0.5f);
    text += " pos";
    for (int axis = 0; axis < 3; ++axis) text += " " + PropNumber((maximum[axis] + minimum[axis]) * 0.5f);
    text += " material metal\n";
    return text;
}

// Writes the mesh, the clips, the collision model if there is one, the description and the skin,
// in that order. It stops at the first failure with false, and files already written stay on disk.
bool WriteDemoPropModel(const std::string& base, DemoPropKind kind, std::string& error, bool meshes) {
    const char* name = DemoPropKindName(kind);
    std::string fileName;
    if (!GeneratorFileName(base, name, fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeDemoPropModel(kind, meshes), &error)) return false;
    // The same list supplies both the file suffix and the name looked up for its content, so each
    // clip is saved under its own name.
    const std::vector<std::string> clips = DemoPropClipNames(kind);
    if (!SaveGeneratorClips(
            base, int(clips.size()), [&](int i) { return clips[size_t(i)]; },
            [&](int i) { return MakeDemoPropAnimation(kind, clips[size_t(i)]); }, error))
        return false;
    const std::string physics = DemoPropPhysicsText(kind);
    if (!physics.empty() && !SavePropCollision(base, physics, name, error)) return false;
    // The skin is written only if the description was.
    return SavePropText(base + ".model", DemoPropModelText(fileName, kind), error) &&
           SavePropText(base + ".mdf", DemoPropSkinText(kind), error);
}

} // namespace kyv::modeltool
