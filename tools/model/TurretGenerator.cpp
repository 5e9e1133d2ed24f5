// The demo's fixed guns (ModelGenerators.h): the sentry gun and the
// disrupter, boxes on a few bones, their sequences, the aim layer, their
// descriptions, skins and collision models. The numbers live in the tables
// below; the texts are made from them.
#include <cmath>
#include <string>
#include <vector>

#include "tools/model/GeneratorParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

constexpr uint32_t kTurretFormatXNT = 14;

struct TurretBone {
    const char* name;
    int32_t parent; // an index before it
    float x, y, z;  // model space
};

// A box on a bone, in model space: slot 0 the armour, 1 the glow.
struct TurretBox {
    uint32_t bone;
    uint16_t slot;
    float minimum[3];
    float maximum[3];
};

// A key of one bone: its bind offset from its parent moved by (dy, dz)
// along its parent's axes, turned by degrees about +x.
struct TurretKey {
    float time; // a share of the clip
    float degrees;
    float dy = 0.0f, dz = 0.0f;
};

struct TurretTrack {
    uint32_t bone;
    std::vector<TurretKey> keys;
};

struct TurretClip {
    const char* name; // file suffix
    const char* activity;
    float length; // seconds
    std::vector<TurretTrack> tracks;
};

struct TurretDesc {
    const char* name;
    std::vector<TurretBone> bones;
    std::vector<TurretBox> boxes;
    uint32_t aimBone; // the bone the aim layer turns
    std::vector<TurretClip> clips;
    std::vector<CreatureFrameCommand> commands;
    const char* comment;
    const char* slot0;
    const char* slot1;
};

// The sentry gun's bones: the head swivels on the post; joint7 is the
// muzzle at the barrel's end (its -z ahead), joint8 the mood light on the
// head's top.
enum SentryBone : uint32_t {
    kSentryRoot = 0,
    kSentryBase,
    kSentryHead,
    kSentryBarrel,
    kSentryMuzzle,
    kSentryLight
};
// The disrupter's: the mount turns on the pedestal, the barrel slides in
// it, Fire_01 at its mouth. Each stands on a base bone that never moves
// (the root is the character's own).
enum DisrupterBone : uint32_t {
    kDisrupterRoot = 0,
    kDisrupterBase,
    kDisrupterMount,
    kDisrupterBarrel,
    kDisrupterFire
};

// The head folded down when the gun is closed, degrees about +x.
constexpr float kSentryClosedPitch = -40.0f;

std::vector<TurretDesc> MakeTurretDescs() {
    std::vector<TurretDesc> descs(kTurretModelKindCount);
    descs[int(TurretModelKind::SentryGun)] = {
        "sentry_gun",
        {{"root", -1, 0.0f, 0.0f, 0.0f},
         {"Base", 0, 0.0f, 0.0f, 0.0f},
         {"Head", 1, 0.0f, 0.95f, 0.0f},
         {"Barrel", 2, 0.0f, 0.97f, -0.25f},
         {"joint7", 3, 0.0f, 0.97f, -0.8f},
         {"joint8", 2, 0.0f, 1.2f, 0.12f}},
        {{kSentryHead, 0, {-0.2f, 0.82f, -0.3f}, {0.2f, 1.15f, 0.25f}},
         {kSentryBarrel, 0, {-0.045f, 0.925f, -0.8f}, {0.045f, 1.015f, -0.25f}},
         {kSentryLight, 1, {-0.05f, 1.15f, 0.07f}, {0.05f, 1.25f, 0.17f}},
         // The tripod's foot and the post.
         {kSentryBase, 0, {-0.06f, 0.15f, -0.06f}, {0.06f, 0.82f, 0.06f}},
         {kSentryBase, 0, {-0.35f, 0.0f, -0.35f}, {0.35f, 0.15f, 0.35f}}},
        kSentryHead,
        {{"idle", "IDLE", 2.0f, {{kSentryHead, {{0, 0}, {1, 0}}}, {kSentryBarrel, {{0, 0}, {1, 0}}}}},
         {"open",
          "OPEN",
          1.0f,
          {{kSentryHead, {{0, kSentryClosedPitch}, {0.7f, 0}, {1, 0}}},
           {kSentryBarrel, {{0, 0, 0, 0.3f}, {0.5f, 0, 0, 0.3f}, {1, 0}}}}},
         {"close",
          "CLOSE",
          1.0f,
          {{kSentryHead, {{0, 0}, {0.3f, 0}, {1, kSentryClosedPitch}}},
           {kSentryBarrel, {{0, 0}, {0.5f, 0, 0, 0.3f}, {1, 0, 0, 0.3f}}}}},
         // The barrel kicked back by each shot.
         {"fire",
          "FIRE",
          0.3f,
          {{kSentryHead, {{0, 0}, {1, 0}}},
           {kSentryBarrel, {{0, 0}, {0.2f, 0, 0, 0.06f}, {0.5f, 0}, {0.7f, 0, 0, 0.06f}, {1, 0}}}}}},
        {},
        "The sentry gun: gunmetal grey, a red mood light.",
        "0.3 0.32 0.34 1",
        "1 0.25 0.2 1",
    };
    descs[int(TurretModelKind::Disrupter)] = {
        "disrupter",
        {{"root", -1, 0.0f, 0.0f, 0.0f},
         {"Base", 0, 0.0f, 0.0f, 0.0f},
         {"Mount", 1, 0.0f, 1.0f, 0.0f},
         {"Barrel", 2, 0.0f, 1.0f, -0.35f},
         {"Fire_01", 3, 0.0f, 1.0f, -1.15f}},
        {{kDisrupterMount, 0, {-0.3f, 0.85f, -0.35f}, {0.3f, 1.2f, 0.35f}},
         {kDisrupterBarrel, 0, {-0.08f, 0.92f, -1.1f}, {0.08f, 1.08f, -0.35f}},
         {kDisrupterFire, 1, {-0.06f, 0.94f, -1.15f}, {0.06f, 1.06f, -1.1f}},
         // The pedestal and its column under the mount's pivot.
         {kDisrupterBase, 0, {-0.12f, 0.3f, -0.12f}, {0.12f, 0.85f, 0.12f}},
         {kDisrupterBase, 0, {-0.4f, 0.0f, -0.4f}, {0.4f, 0.3f, 0.4f}}},
        kDisrupterMount,
        {{"idle",
          "IDLE",
          2.0f,
          {{kDisrupterMount, {{0, 0}, {1, 0}}}, {kDisrupterBarrel, {{0, 0}, {0.5f, 0, 0, 0.02f}, {1, 0}}}}},
         // Looping: a bolt each half second, the barrel recoiling.
         {"fire",
          "FIRE",
          1.0f,
          {{kDisrupterMount, {{0, 0}, {1, 0}}},
           {kDisrupterBarrel,
            {{0, 0}, {0.1f, 0, 0, 0.12f}, {0.3f, 0}, {0.6f, 0, 0, 0.12f}, {0.8f, 0}, {1, 0}}}}}},
        {{"FIRE", 0.1f, "ai_attack2", ""}, {"FIRE", 0.6f, "ai_attack2", ""}},
        "The disrupter: a dark green pedestal gun, a violet plasma mouth.",
        "0.2 0.3 0.22 1",
        "0.7 0.3 1 1",
    };
    return descs;
}

const TurretDesc& TurretDescOf(TurretModelKind kind) {
    static const std::vector<TurretDesc> descs = MakeTurretDescs();
    const int index = int(kind);
    return descs[index >= 0 && index < kTurretModelKindCount ? index : 0];
}

// The aim layer's four corners (x low and high at y low, then at y high):
// the head turned by -yaw about +y (the aim yaw counts to the right), then
// by pitch about +x, one rotation-only key without offset that adds to the
// pose beneath.
AnimationDesc TurretAimPose(uint32_t bone, int corner) {
    const float yaw = (corner & 1) ? kTurretAimRange : -kTurretAimRange;
    const float pitch = (corner & 2) ? kTurretAimRange : -kTurretAimRange;
    float turn[4], tilt[4], q[4];
    AxisAngleQuat(turn, 0.0f, 1.0f, 0.0f, -yaw);
    AxisAngleQuat(tilt, 1.0f, 0.0f, 0.0f, pitch);
    q[0] = turn[3] * tilt[0] + turn[0] * tilt[3] + turn[1] * tilt[2] - turn[2] * tilt[1];
    q[1] = turn[3] * tilt[1] - turn[0] * tilt[2] + turn[1] * tilt[3] + turn[2] * tilt[0];
    q[2] = turn[3] * tilt[2] + turn[0] * tilt[1] - turn[1] * tilt[0] + turn[2] * tilt[3];
    q[3] = turn[3] * tilt[3] - turn[0] * tilt[0] - turn[1] * tilt[1] - turn[2] * tilt[2];
    AnimationDesc animation;
    animation.length = 0.0f;
    AnimTrackDesc track;
    track.bone = bone;
    track.keyType = 2;
    AnimKeyDesc key;
    for (int i = 0; i < 4; ++i) key.rotation[i] = q[i];
    track.keys.push_back(key);
    animation.tracks.push_back(track);
    return animation;
}

constexpr int kTurretAimCorners = 4;

std::string TurretAimClipName(int corner) {
    return "aim_" + std::to_string(corner);
}

AnimationDesc MakeTurretClip(const TurretDesc& desc, const TurretClip& clip) {
    AnimationDesc animation;
    animation.length = clip.length;
    for (const TurretTrack& t : clip.tracks) {
        const TurretBone& b = desc.bones[t.bone];
        const TurretBone* parent = b.parent >= 0 ? &desc.bones[size_t(b.parent)] : nullptr;
        AnimTrackDesc track;
        track.bone = t.bone;
        for (const TurretKey& k : t.keys) {
            AnimKeyDesc key;
            key.time = k.time * clip.length;
            key.position[0] = parent ? b.x - parent->x : b.x;
            key.position[1] = (parent ? b.y - parent->y : b.y) + k.dy;
            key.position[2] = (parent ? b.z - parent->z : b.z) + k.dz;
            AxisAngleQuat(key.rotation, 1.0f, 0.0f, 0.0f, k.degrees);
            track.keys.push_back(key);
        }
        animation.tracks.push_back(track);
    }
    return animation;
}

} // namespace

const char* TurretModelKindName(TurretModelKind kind) {
    const int index = int(kind);
    return index >= 0 && index < kTurretModelKindCount ? TurretDescOf(kind).name : "";
}

bool ParseTurretModelKind(const std::string& name, TurretModelKind& kind) {
    for (int i = 0; i < kTurretModelKindCount; ++i)
        if (name == TurretDescOf(TurretModelKind(i)).name) {
            kind = TurretModelKind(i);
            return true;
        }
    return false;
}

ModelFileDesc MakeTurretModel(TurretModelKind kind, bool meshes) {
    const TurretDesc& desc = TurretDescOf(kind);
    ModelFileDesc model;
    model.header.slotCount = 2;
    for (const TurretBone& b : desc.bones) model.skeleton.bones.push_back(TranslatedBoneDesc(b, b.parent));
    bool first = true;
    for (const TurretBox& box : desc.boxes) {
        if (meshes)
            model.meshes.push_back(
                MakeBoxMesh(kTurretFormatXNT, box.minimum, box.maximum, box.slot, int32_t(box.bone)));
        WidenBounds(model.header.boundsMin, model.header.boundsMax, box.minimum, box.maximum, first);
        first = false;
    }
    return model;
}

std::vector<std::string> TurretModelClipNames(TurretModelKind kind) {
    std::vector<std::string> names;
    for (const TurretClip& clip : TurretDescOf(kind).clips) names.push_back(clip.name);
    for (int i = 0; i < kTurretAimCorners; ++i) names.push_back(TurretAimClipName(i));
    return names;
}

AnimationDesc MakeTurretAnimation(TurretModelKind kind, const std::string& clip) {
    const TurretDesc& desc = TurretDescOf(kind);
    for (const TurretClip& c : desc.clips)
        if (clip == c.name) return MakeTurretClip(desc, c);
    for (int i = 0; i < kTurretAimCorners; ++i)
        if (clip == TurretAimClipName(i)) return TurretAimPose(desc.aimBone, i);
    return AnimationDesc{};
}

std::string TurretModelText(const std::string& fileName, TurretModelKind kind) {
    const TurretDesc& desc = TurretDescOf(kind);
    std::string text = "// " + std::string(desc.comment) + "\n// (" + fileName + ".mdl, its " + fileName +
                       "_*.anim clips, its skin and its collision\n// model " + fileName +
                       ".mdp, all written by kyvmodel " + desc.name +
                       "): boxes standing on the origin, facing -Z.\n"
                       "// Every sequence adds the aim layer: the head turned by AimYaw and\n"
                       "// AimPitch. Hit box: type, bone, centre in the bone's frame, half extents.\n";
    text += "mesh " + fileName + "\n";
    text += "physics " + fileName + "\n\n";
    text += "skin default " + fileName + "\n\n";
    // One hit box round the head (the first box) on its bone.
    const TurretBox& head = desc.boxes[0];
    const TurretBone& bone = desc.bones[head.bone];
    text += "hitBoxes\n{\n    2 " + std::string(bone.name) + " (" +
            GeneratorNumber((head.minimum[0] + head.maximum[0]) * 0.5f - bone.x) + " " +
            GeneratorNumber((head.minimum[1] + head.maximum[1]) * 0.5f - bone.y) + " " +
            GeneratorNumber((head.minimum[2] + head.maximum[2]) * 0.5f - bone.z) + ") (" +
            GeneratorNumber((head.maximum[0] - head.minimum[0]) * 0.5f) + " " +
            GeneratorNumber((head.maximum[1] - head.minimum[1]) * 0.5f) + " " +
            GeneratorNumber((head.maximum[2] - head.minimum[2]) * 0.5f) + ")\n}\n";
    text += "\nanim aim_pose\n{\n    files {";
    for (int i = 0; i < kTurretAimCorners; ++i) text += " " + fileName + "_" + TurretAimClipName(i);
    text += " }\n    poseParameterX AimYaw " + GeneratorNumber(-kTurretAimRange) + " " +
            GeneratorNumber(kTurretAimRange) + "\n    poseParameterY AimPitch " +
            GeneratorNumber(-kTurretAimRange) + " " + GeneratorNumber(kTurretAimRange) + "\n}\n";
    for (const TurretClip& clip : desc.clips) {
        text += "\nanim " + GeneratorLowerCase(clip.activity) + "\n{\n";
        text += "    file " + fileName + "_" + clip.name + "\n";
        text += "    activity " + std::string(clip.activity) + "\n";
        text += FrameCommandsText(desc.commands.data(), int(desc.commands.size()), clip.activity);
        text += "    addLayer aim_pose\n}\n";
    }
    return text;
}

std::string TurretSkinText(TurretModelKind kind) {
    const TurretDesc& desc = TurretDescOf(kind);
    return TwoSlotSkinText(desc.comment, desc.slot0, desc.slot1);
}

std::string TurretPhysicsText(TurretModelKind kind) {
    const TurretDesc& desc = TurretDescOf(kind);
    float minimum[3] = {}, maximum[3] = {};
    bool first = true;
    for (const TurretBox& box : desc.boxes) {
        WidenBounds(minimum, maximum, box.minimum, box.maximum, first);
        first = false;
    }
    std::string text = "# The " + std::string(desc.name) +
                       "'s collision model: one body on its root, the box round its boxes.\nbody root pos";
    for (int axis = 0; axis < 3; ++axis)
        text += " " + GeneratorNumber((maximum[axis] + minimum[axis]) * 0.5f);
    text += "\nbox";
    for (int axis = 0; axis < 3; ++axis)
        text += " " + GeneratorNumber((maximum[axis] - minimum[axis]) * 0.5f);
    text += "\n";
    return text;
}

bool WriteTurretModel(const std::string& base, TurretModelKind kind, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, TurretModelKindName(kind), fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeTurretModel(kind, meshes), &error)) return false;
    const std::vector<std::string> clips = TurretModelClipNames(kind);
    if (!SaveGeneratorClips(
            base, int(clips.size()), [&](int i) { return clips[size_t(i)]; },
            [&](int i) { return MakeTurretAnimation(kind, clips[size_t(i)]); }, error))
        return false;
    return SaveGeneratorPhysics(TurretModelKindName(kind), base + ".mdp", TurretPhysicsText(kind), error) &&
           SaveGeneratorText(base + ".model", TurretModelText(fileName, kind), error) &&
           SaveGeneratorText(base + ".mdf", TurretSkinText(kind), error);
}

} // namespace kyv::modeltool
