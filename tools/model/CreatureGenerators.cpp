// The demo's creatures with classes of their own: the Hunter, a hunched
// beast of boxes with two claws and a tongue, and the soldier, the walker's
// humanoid with the grenade hand, its legs block and the sequences a
// soldier plays with its rifle (ModelGenerators.h). The numbers live in the
// tables below; the texts are made from them.
#include <cmath>
#include <filesystem>
#include <string>

#include "tools/model/GeneratorParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

constexpr uint32_t kCreatureFormatXNT = 14;

struct CreatureBone {
    const char* name;
    int32_t parent;
    float x, y, z; // model space
};

// --- The Hunter -------------------------------------------------------------------------

// Every parent comes before its children.
constexpr CreatureBone kHunterBones[kHunterBoneCount] = {
    {"root", -1, 0.0f, 0.0f, 0.0f},         // 0 the mover bone
    {"Pelvis", 0, 0.0f, 0.7f, 0.2f},        // 1
    {"Spine", 1, 0.0f, 0.75f, 0.0f},        // 2 the hunched back
    {"Head", 2, 0.0f, 0.85f, -0.42f},       // 3
    {"lp_camera", 3, 0.0f, 1.0f, -0.7f},    // 4 the eye
    {"tonque", 3, 0.0f, 0.82f, -0.72f},     // 5 the tongue, in the mouth
    {"Lshoulder", 2, -0.24f, 0.85f, -0.3f}, // 6
    {"Lelbow", 6, -0.24f, 0.55f, -0.38f},   // 7
    {"Lwrist", 7, -0.24f, 0.28f, -0.5f},    // 8
    {"Lfing", 8, -0.24f, 0.12f, -0.68f},    // 9 the left claw
    {"Rshoulder", 2, 0.24f, 0.85f, -0.3f},  // 10
    {"Relbow", 10, 0.24f, 0.55f, -0.38f},   // 11
    {"Rwrist", 11, 0.24f, 0.28f, -0.5f},    // 12
    {"Rfing", 12, 0.24f, 0.12f, -0.68f},    // 13 the right claw
    {"Lhip", 1, -0.2f, 0.65f, 0.2f},        // 14
    {"Lknee", 14, -0.2f, 0.38f, 0.05f},     // 15
    {"Lankle", 15, -0.2f, 0.1f, 0.22f},     // 16
    {"Ltoe", 16, -0.2f, 0.02f, 0.05f},      // 17
    {"Rhip", 1, 0.2f, 0.65f, 0.2f},         // 18
    {"Rknee", 18, 0.2f, 0.38f, 0.05f},      // 19
    {"Rankle", 19, 0.2f, 0.1f, 0.22f},      // 20
    {"Rtoe", 20, 0.2f, 0.02f, 0.05f},       // 21
};

enum HunterBoneIndex : uint32_t {
    kHunterRoot = 0,
    kHunterPelvis,
    kHunterSpine,
    kHunterHead,
    kHunterEye,
    kHunterTongue,
    kHunterLshoulder,
    kHunterLelbow,
    kHunterLwrist,
    kHunterLclaw,
    kHunterRshoulder,
    kHunterRelbow,
    kHunterRwrist,
    kHunterRclaw,
    kHunterLhip,
    kHunterLknee,
    kHunterLankle,
    kHunterLtoe,
    kHunterRhip,
    kHunterRknee,
    kHunterRankle,
    kHunterRtoe
};

// The boxes in model space, on the bone they move with; hit type 1 head,
// 2 torso, 3 arms, 4 legs, 0 none; body: a collision body of its own.
struct HunterPart {
    uint32_t bone;
    uint16_t slot; // 0 the hide, 1 the claws and the tongue
    int32_t hitType;
    bool body;
    float minimum[3];
    float maximum[3];
};

constexpr HunterPart kHunterParts[] = {
    {kHunterPelvis, 0, 2, true, {-0.18f, 0.55f, 0.05f}, {0.18f, 0.85f, 0.4f}},
    {kHunterSpine, 0, 2, true, {-0.24f, 0.6f, -0.4f}, {0.24f, 0.95f, 0.05f}},
    {kHunterHead, 0, 1, true, {-0.13f, 0.72f, -0.75f}, {0.13f, kHunterHeight, -0.4f}},
    {kHunterTongue, 1, 0, false, {-0.04f, 0.8f, -0.8f}, {0.04f, 0.84f, -0.7f}},
    {kHunterLshoulder, 0, 3, true, {-0.29f, 0.55f, -0.42f}, {-0.19f, 0.88f, -0.26f}},
    {kHunterLelbow, 0, 3, true, {-0.28f, 0.28f, -0.54f}, {-0.2f, 0.55f, -0.34f}},
    {kHunterLwrist, 0, 3, false, {-0.29f, 0.14f, -0.6f}, {-0.19f, 0.3f, -0.44f}},
    {kHunterLclaw, 1, 3, false, {-0.28f, 0.04f, -0.78f}, {-0.2f, 0.16f, -0.6f}},
    {kHunterRshoulder, 0, 3, true, {0.19f, 0.55f, -0.42f}, {0.29f, 0.88f, -0.26f}},
    {kHunterRelbow, 0, 3, true, {0.2f, 0.28f, -0.54f}, {0.28f, 0.55f, -0.34f}},
    {kHunterRwrist, 0, 3, false, {0.19f, 0.14f, -0.6f}, {0.29f, 0.3f, -0.44f}},
    {kHunterRclaw, 1, 3, false, {0.2f, 0.04f, -0.78f}, {0.28f, 0.16f, -0.6f}},
    {kHunterLhip, 0, 4, true, {-0.26f, 0.38f, 0.0f}, {-0.14f, 0.7f, 0.26f}},
    {kHunterLknee, 0, 4, true, {-0.25f, 0.1f, 0.0f}, {-0.15f, 0.4f, 0.26f}},
    {kHunterLankle, 0, 4, false, {-0.25f, 0.0f, 0.02f}, {-0.15f, 0.12f, 0.28f}},
    {kHunterLtoe, 1, 0, false, {-0.25f, 0.0f, -0.08f}, {-0.15f, 0.06f, 0.06f}},
    {kHunterRhip, 0, 4, true, {0.14f, 0.38f, 0.0f}, {0.26f, 0.7f, 0.26f}},
    {kHunterRknee, 0, 4, true, {0.15f, 0.1f, 0.0f}, {0.25f, 0.4f, 0.26f}},
    {kHunterRankle, 0, 4, false, {0.15f, 0.0f, 0.02f}, {0.25f, 0.12f, 0.28f}},
    {kHunterRtoe, 1, 0, false, {0.15f, 0.0f, -0.08f}, {0.25f, 0.06f, 0.06f}},
};

// A collision body's box is the limb's box shrunk by this share, so that
// neighbouring bodies do not start in contact.
constexpr float kHunterBodyShare = 0.8f;

// A key of a bone: its bind offset from its parent moved by (dx, dy, dz),
// turned by degrees about one axis.
struct CreatureKey {
    float time;
    float degrees;
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
};

constexpr int kCreatureAxisX = 0;
constexpr int kCreatureAxisY = 1;
constexpr int kCreatureAxisZ = 2;

template <size_t N>
AnimTrackDesc CreatureTrack(const CreatureBone (&bones)[N], uint32_t bone, int axis,
                            std::initializer_list<CreatureKey> keys) {
    const CreatureBone& b = bones[bone];
    const CreatureBone* parent = b.parent >= 0 ? &bones[b.parent] : nullptr;
    AnimTrackDesc track;
    track.bone = bone;
    track.keyType = 0;
    for (const CreatureKey& k : keys) {
        AnimKeyDesc key;
        key.time = k.time;
        key.position[0] = (parent ? b.x - parent->x : b.x) + k.dx;
        key.position[1] = (parent ? b.y - parent->y : b.y) + k.dy;
        key.position[2] = (parent ? b.z - parent->z : b.z) + k.dz;
        AxisAngleQuat(key.rotation, axis == kCreatureAxisX ? 1.0f : 0.0f,
                      axis == kCreatureAxisY ? 1.0f : 0.0f, axis == kCreatureAxisZ ? 1.0f : 0.0f, k.degrees);
        track.keys.push_back(key);
    }
    return track;
}

AnimTrackDesc HunterTrack(uint32_t bone, int axis, std::initializer_list<CreatureKey> keys) {
    return CreatureTrack(kHunterBones, bone, axis, keys);
}

// The mover bone: (up, ahead) units over length seconds and degrees about
// +y, evenly, in quarter steps (ahead is along -z).
AnimTrackDesc HunterRootTrack(float length, float ahead, float up, float degrees) {
    AnimTrackDesc track;
    track.bone = kHunterRoot;
    track.keyType = 0;
    for (int k = 0; k <= 4; ++k) {
        const float share = float(k) / 4.0f;
        AnimKeyDesc key;
        key.time = length * share;
        key.position[1] = up * share;
        key.position[2] = -ahead * share;
        AxisAngleQuat(key.rotation, 0.0f, 1.0f, 0.0f, degrees * share);
        track.keys.push_back(key);
    }
    return track;
}

// The four legs' gait: the hips swing by swing degrees, the knees bend by
// bend as their leg comes forward; twice a cycle with twice.
void HunterLegs(AnimationDesc& animation, float swing, float bend, bool twice) {
    const float h = twice ? 0.25f : 0.5f;
    animation.tracks.push_back(
        HunterTrack(kHunterLhip, kCreatureAxisX,
                    twice ? std::initializer_list<CreatureKey>{{0, swing},
                                                               {0.25f, -swing},
                                                               {0.5f, swing},
                                                               {0.75f, -swing},
                                                               {1, swing}}
                          : std::initializer_list<CreatureKey>{{0, swing}, {0.5f, -swing}, {1, swing}}));
    animation.tracks.push_back(
        HunterTrack(kHunterRhip, kCreatureAxisX,
                    twice ? std::initializer_list<CreatureKey>{{0, -swing},
                                                               {0.25f, swing},
                                                               {0.5f, -swing},
                                                               {0.75f, swing},
                                                               {1, -swing}}
                          : std::initializer_list<CreatureKey>{{0, -swing}, {0.5f, swing}, {1, -swing}}));
    animation.tracks.push_back(
        HunterTrack(kHunterLknee, kCreatureAxisX, {{0, 0}, {h * 1.5f, bend}, {2 * h, 0}, {1, 0}}));
    animation.tracks.push_back(
        HunterTrack(kHunterRknee, kCreatureAxisX, {{0, 0}, {h * 0.5f, bend}, {h, 0}, {1, 0}}));
    // The forelegs go against the hind legs on their side.
    animation.tracks.push_back(
        HunterTrack(kHunterLshoulder, kCreatureAxisX,
                    twice ? std::initializer_list<CreatureKey>{{0, -swing},
                                                               {0.25f, swing},
                                                               {0.5f, -swing},
                                                               {0.75f, swing},
                                                               {1, -swing}}
                          : std::initializer_list<CreatureKey>{{0, -swing}, {0.5f, swing}, {1, -swing}}));
    animation.tracks.push_back(
        HunterTrack(kHunterRshoulder, kCreatureAxisX,
                    twice ? std::initializer_list<CreatureKey>{{0, swing},
                                                               {0.25f, -swing},
                                                               {0.5f, swing},
                                                               {0.75f, -swing},
                                                               {1, swing}}
                          : std::initializer_list<CreatureKey>{{0, swing}, {0.5f, -swing}, {1, swing}}));
}

// A claw strike of one arm (shoulder, elbow): raised, swept down and
// across as the body turns into it, and back; the swing's sweep is
// 0.3 .. 0.55 of the clip (kHunterFrameCommands).
void HunterClawStrike(AnimationDesc& animation, uint32_t shoulder, uint32_t elbow, float side) {
    animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, 0.0f));
    animation.tracks.push_back(
        HunterTrack(kHunterSpine, kCreatureAxisY, {{0, 0}, {0.3f, 20 * side}, {0.55f, -20 * side}, {1, 0}}));
    animation.tracks.push_back(
        HunterTrack(shoulder, kCreatureAxisX, {{0, 10}, {0.3f, 130}, {0.55f, 20}, {1, 10}}));
    animation.tracks.push_back(HunterTrack(elbow, kCreatureAxisX, {{0, 0}, {0.3f, 40}, {0.55f, 0}, {1, 0}}));
}

// A fall onto one side (side 1 the left, -1 the right): the body drops and
// rolls over, the limbs go slack; it ends lying.
void HunterKnockDown(AnimationDesc& animation, float side) {
    const float t = animation.length;
    animation.tracks.push_back(HunterRootTrack(t, 0.0f, 0.0f, 0.0f));
    animation.tracks.push_back(
        HunterTrack(kHunterPelvis, kCreatureAxisZ,
                    {{0, 0}, {t * 0.4f, 50 * side, 0, -0.25f}, {t, 85 * side, 0, -0.45f}}));
    animation.tracks.push_back(HunterTrack(kHunterHead, kCreatureAxisX, {{0, 0}, {t * 0.5f, 25}, {t, 10}}));
    animation.tracks.push_back(HunterTrack(kHunterLshoulder, kCreatureAxisZ, {{0, 0}, {t, -40}}));
    animation.tracks.push_back(HunterTrack(kHunterRshoulder, kCreatureAxisZ, {{0, 0}, {t, 40}}));
    animation.tracks.push_back(HunterTrack(kHunterLknee, kCreatureAxisX, {{0, 0}, {t, 30}}));
    animation.tracks.push_back(HunterTrack(kHunterRknee, kCreatureAxisX, {{0, 0}, {t, 30}}));
}

} // namespace

const CreatureClip kHunterClips[kHunterClipCount] = {
    {"idle", 1.0f},         {"walk", 1.0f},          {"run", 1.0f},
    {"rot_left", 1.0f},     {"rot_right", 1.0f},     {"attack_left", 1.0f},
    {"attack_right", 1.0f}, {"attack_tongue", 1.0f}, {"jump", kHunterLeapSeconds},
    {"fall", 1.0f},         {"land", 0.5f},          {"evade", 0.6f},
    {"threat", 1.0f},       {"aggressive", 1.0f},    {"devour", 2.0f},
    {"knock_left", 1.2f},   {"knock_right", 1.2f},   {"fatality", 2.0f},
};

const CreatureSequence kHunterSequences[kHunterSequenceCount] = {
    {"idle", {"IDLE", nullptr}, false},
    {"walk", {"WALK", nullptr}, false},
    {"run", {"RUN", nullptr}, false},
    {"rot_left", {"ROT_LEFT", nullptr}, false},
    {"rot_right", {"ROT_RIGHT", nullptr}, false},
    {"attack_left", {"STAND_ATTACK", nullptr}, false},
    {"attack_right", {"STAND_ATTACK2", nullptr}, false},
    {"attack_tongue", {"STAND_ATTACK3", nullptr}, false},
    {"jump", {"STAND_JUMP", nullptr}, false},
    {"fall", {"FALL", nullptr}, false},
    {"land", {"STAND_LANDING", nullptr}, false},
    {"evade", {"EVADE", nullptr}, false},
    {"threat", {"THREAT", nullptr}, false},
    {"aggressive", {"AGGRESSIVE_IDLE", nullptr}, false},
    {"devour", {"DEVOUR", nullptr}, false},
    {"knock_left", {"KNOCK_DOWN_LEFT", nullptr}, false},
    {"knock_right", {"KNOCK_DOWN_RIGHT", nullptr}, false},
    {"fatality", {"HUNTER_FATALITY", nullptr}, false},
};

// The strikes: the swing is live over the blow's sweep.
const CreatureFrameCommand kHunterFrameCommands[] = {
    {"STAND_ATTACK", 0.3f, "ai_attack1_start", ""},   {"STAND_ATTACK", 0.55f, "ai_attack1_stop", ""},
    {"STAND_ATTACK2", 0.3f, "ai_attack1_start", ""},  {"STAND_ATTACK2", 0.55f, "ai_attack1_stop", ""},
    {"STAND_ATTACK3", 0.35f, "ai_attack1_start", ""}, {"STAND_ATTACK3", 0.7f, "ai_attack1_stop", ""},
};
const int kHunterFrameCommandCount = int(sizeof kHunterFrameCommands / sizeof kHunterFrameCommands[0]);

ModelFileDesc MakeHunter(bool meshes) {
    ModelFileDesc model;
    model.header.slotCount = uint16_t(kHunterSlotCount);
    for (const CreatureBone& b : kHunterBones)
        model.skeleton.bones.push_back(TranslatedBoneDesc(b, b.parent));
    bool first = true;
    for (const HunterPart& part : kHunterParts) {
        if (meshes)
            model.meshes.push_back(
                MakeBoxMesh(kCreatureFormatXNT, part.minimum, part.maximum, part.slot, int32_t(part.bone)));
        WidenBounds(model.header.boundsMin, model.header.boundsMax, part.minimum, part.maximum, first);
        first = false;
    }
    return model;
}

AnimationDesc MakeHunterAnimation(int index) {
    AnimationDesc animation;
    if (index < 0 || index >= kHunterClipCount) return animation;
    animation.length = kHunterClips[index].length;
    const std::string name = kHunterClips[index].name;
    if (name == "idle") {
        animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(HunterTrack(kHunterSpine, kCreatureAxisX, {{0, 0}, {0.5f, -3}, {1, 0}}));
        animation.tracks.push_back(HunterTrack(kHunterHead, kCreatureAxisX, {{0, 0}, {0.5f, 4}, {1, 0}}));
    } else if (name == "walk") {
        animation.tracks.push_back(HunterRootTrack(1.0f, kWalkerWalkSpeed, 0.0f, 0.0f));
        HunterLegs(animation, 25.0f, 35.0f, false);
    } else if (name == "run") {
        animation.tracks.push_back(HunterRootTrack(1.0f, kHunterRunSpeed, 0.0f, 0.0f));
        animation.tracks.push_back(HunterTrack(kHunterSpine, kCreatureAxisX, {{0, -8}, {1, -8}}));
        HunterLegs(animation, 40.0f, 60.0f, true);
    } else if (name == "rot_left" || name == "rot_right") {
        animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, name == "rot_left" ? -90.0f : 90.0f));
        HunterLegs(animation, 12.0f, 20.0f, false);
    } else if (name == "attack_left") {
        HunterClawStrike(animation, kHunterLshoulder, kHunterLelbow, 1.0f);
    } else if (name == "attack_right") {
        HunterClawStrike(animation, kHunterRshoulder, kHunterRelbow, -1.0f);
    } else if (name == "attack_tongue") {
        // The head drawn back, then the tongue lashing out ahead and back in
        // (live over 0.35 .. 0.7).
        animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(
            HunterTrack(kHunterHead, kCreatureAxisX, {{0, 0}, {0.3f, 12}, {0.45f, -8}, {0.7f, -8}, {1, 0}}));
        animation.tracks.push_back(HunterTrack(kHunterTongue, kCreatureAxisX,
                                               {{0, 0},
                                                {0.35f, 0, 0, 0, -0.1f},
                                                {0.45f, 0, 0, 0, -0.9f},
                                                {0.6f, 0, 0, 0, -0.9f},
                                                {0.75f, 0, 0, 0, -0.1f},
                                                {1, 0}}));
    } else if (name == "jump") {
        // The take-off: the root carried ahead and up evenly, the hind legs
        // driving and the forelegs reaching ahead.
        animation.tracks.push_back(
            HunterRootTrack(kHunterLeapSeconds, kHunterLeapAhead, kHunterLeapRise, 0.0f));
        const float t = kHunterLeapSeconds;
        animation.tracks.push_back(HunterTrack(kHunterLhip, kCreatureAxisX, {{0, 30}, {t, -40}}));
        animation.tracks.push_back(HunterTrack(kHunterRhip, kCreatureAxisX, {{0, 30}, {t, -40}}));
        animation.tracks.push_back(HunterTrack(kHunterLshoulder, kCreatureAxisX, {{0, 0}, {t, 80}}));
        animation.tracks.push_back(HunterTrack(kHunterRshoulder, kCreatureAxisX, {{0, 0}, {t, 80}}));
    } else if (name == "fall") {
        animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(
            HunterTrack(kHunterLshoulder, kCreatureAxisX, {{0, 70}, {0.5f, 80}, {1, 70}}));
        animation.tracks.push_back(
            HunterTrack(kHunterRshoulder, kCreatureAxisX, {{0, 80}, {0.5f, 70}, {1, 80}}));
        animation.tracks.push_back(HunterTrack(kHunterLhip, kCreatureAxisX, {{0, -30}, {1, -30}}));
        animation.tracks.push_back(HunterTrack(kHunterRhip, kCreatureAxisX, {{0, -30}, {1, -30}}));
    } else if (name == "land") {
        animation.tracks.push_back(HunterRootTrack(0.5f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(HunterTrack(kHunterPelvis, kCreatureAxisX,
                                               {{0, 0, 0, -0.15f}, {0.15f, 0, 0, -0.25f}, {0.5f, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterLknee, kCreatureAxisX, {{0, 40}, {0.15f, 60}, {0.5f, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterRknee, kCreatureAxisX, {{0, 40}, {0.15f, 60}, {0.5f, 0}}));
    } else if (name == "evade") {
        // A spring back, away from what it struck.
        animation.tracks.push_back(HunterRootTrack(0.6f, -kHunterEvadeDistance, 0.0f, 0.0f));
        animation.tracks.push_back(
            HunterTrack(kHunterSpine, kCreatureAxisX, {{0, 0}, {0.3f, 12}, {0.6f, 0}}));
        animation.tracks.push_back(HunterTrack(kHunterLhip, kCreatureAxisX, {{0, 0}, {0.3f, 30}, {0.6f, 0}}));
        animation.tracks.push_back(HunterTrack(kHunterRhip, kCreatureAxisX, {{0, 0}, {0.3f, 30}, {0.6f, 0}}));
    } else if (name == "threat") {
        // Rearing with the claws spread, the tongue out.
        animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(
            HunterTrack(kHunterSpine, kCreatureAxisX, {{0, 0}, {0.3f, 25}, {0.7f, 25}, {1, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterLshoulder, kCreatureAxisZ, {{0, 0}, {0.3f, -60}, {0.7f, -60}, {1, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterRshoulder, kCreatureAxisZ, {{0, 0}, {0.3f, 60}, {0.7f, 60}, {1, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterTongue, kCreatureAxisX,
                        {{0, 0}, {0.3f, 0, 0, -0.05f, -0.3f}, {0.7f, 0, 0, -0.05f, -0.3f}, {1, 0}}));
    } else if (name == "aggressive") {
        // Crouched low and swaying, ready to spring.
        animation.tracks.push_back(HunterRootTrack(1.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(HunterTrack(kHunterPelvis, kCreatureAxisX,
                                               {{0, 0, 0, -0.08f}, {0.5f, 0, 0, -0.1f}, {1, 0, 0, -0.08f}}));
        animation.tracks.push_back(HunterTrack(kHunterHead, kCreatureAxisZ, {{0, -6}, {0.5f, 6}, {1, -6}}));
        animation.tracks.push_back(HunterTrack(kHunterLknee, kCreatureAxisX, {{0, 25}, {1, 25}}));
        animation.tracks.push_back(HunterTrack(kHunterRknee, kCreatureAxisX, {{0, 25}, {1, 25}}));
    } else if (name == "devour") {
        // Bent over the corpse, the head tearing down at it, twice.
        animation.tracks.push_back(HunterRootTrack(2.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(
            HunterTrack(kHunterSpine, kCreatureAxisX, {{0, 0}, {0.3f, -25}, {1.7f, -25}, {2, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterHead, kCreatureAxisX,
                        {{0, 0}, {0.5f, -35}, {0.8f, -10}, {1.1f, -35}, {1.4f, -10}, {2, 0}}));
        animation.tracks.push_back(
            HunterTrack(kHunterTongue, kCreatureAxisX,
                        {{0, 0}, {0.5f, 0, 0, 0, -0.25f}, {0.8f, 0}, {1.1f, 0, 0, 0, -0.25f}, {2, 0}}));
    } else if (name == "knock_left") {
        HunterKnockDown(animation, 1.0f);
    } else if (name == "knock_right") {
        HunterKnockDown(animation, -1.0f);
    } else {
        // fatality: held and shaken, the body jerking, then slumping onto
        // its side.
        animation.tracks.push_back(HunterRootTrack(2.0f, 0.0f, 0.0f, 0.0f));
        animation.tracks.push_back(
            HunterTrack(kHunterSpine, kCreatureAxisX,
                        {{0, 0}, {0.2f, 20}, {0.4f, -10}, {0.6f, 25}, {0.8f, -15}, {1.2f, 10}, {2, 0}}));
        animation.tracks.push_back(HunterTrack(
            kHunterPelvis, kCreatureAxisZ, {{0, 0}, {1.2f, 0}, {1.6f, 50, 0, -0.25f}, {2, 85, 0, -0.45f}}));
        animation.tracks.push_back(
            HunterTrack(kHunterLshoulder, kCreatureAxisZ, {{0, 0}, {0.4f, -50}, {0.8f, -20}, {2, -40}}));
        animation.tracks.push_back(
            HunterTrack(kHunterRshoulder, kCreatureAxisZ, {{0, 0}, {0.4f, 50}, {0.8f, 20}, {2, 40}}));
    }
    return animation;
}

std::string HunterModelText(const std::string& fileName) {
    std::string text;
    text += "// The Hunter (" + fileName + ".mdl, its " + fileName +
            "_*.anim clips, its skin and its\n"
            "// collision model " +
            fileName +
            ".mdp, all written by kyvmodel hunter): a hunched beast of\n"
            "// boxes facing -Z whose root is the mover bone. Its claws are the bones\n"
            "// Lfing and Rfing, its tongue tonque. Hit boxes: type, bone, centre in\n"
            "// the bone's frame, half extents (1 head, 2 torso, 3 arms, 4 legs). The\n"
            "// strikes' frame commands (fc) time the swing.\n";
    text += "mesh " + fileName + "\n";
    text += "physics " + fileName + "\n\n";
    text += "skin default " + fileName + "\n\n";
    text += "moverBone root\n\n";
    text += "hitBoxes\n{\n";
    for (const HunterPart& part : kHunterParts) {
        if (part.hitType == 0) continue;
        const CreatureBone& bone = kHunterBones[part.bone];
        const float origin[3] = {(part.minimum[0] + part.maximum[0]) * 0.5f - bone.x,
                                 (part.minimum[1] + part.maximum[1]) * 0.5f - bone.y,
                                 (part.minimum[2] + part.maximum[2]) * 0.5f - bone.z};
        text += "    " + std::to_string(part.hitType) + " " + bone.name + " (" + GeneratorNumber(origin[0]) +
                " " + GeneratorNumber(origin[1]) + " " + GeneratorNumber(origin[2]) + ") (" +
                GeneratorNumber((part.maximum[0] - part.minimum[0]) * 0.5f) + " " +
                GeneratorNumber((part.maximum[1] - part.minimum[1]) * 0.5f) + " " +
                GeneratorNumber((part.maximum[2] - part.minimum[2]) * 0.5f) + ")\n";
    }
    text += "}\n";
    for (const CreatureSequence& sequence : kHunterSequences) {
        for (const char* const* activity = sequence.activities; *activity != nullptr; ++activity) {
            text += "\nanim " + GeneratorLowerCase(*activity) + "\n{\n";
            text += "    file " + fileName + "_" + sequence.clip + "\n";
            text += "    activity " + std::string(*activity) + "\n";
            text += FrameCommandsText(kHunterFrameCommands, kHunterFrameCommandCount, *activity);
            text += "}\n";
        }
    }
    return text;
}

std::string HunterSkinText() {
    // Slot 0 the hide, slot 1 the claws and the tongue.
    return TwoSlotSkinText("The Hunter: a mottled olive hide, bone-white claws and a red tongue.",
                           "0.32 0.36 0.2 1", "0.86 0.8 0.7 1");
}

std::string HunterPhysicsText() {
    std::string text = "# The Hunter's collision model: one box a limb, named after its bone.\n";
    for (const HunterPart& part : kHunterParts) {
        if (!part.body) continue;
        text += "body " + std::string(kHunterBones[part.bone].name) + " pos " +
                GeneratorNumber((part.minimum[0] + part.maximum[0]) * 0.5f) + " " +
                GeneratorNumber((part.minimum[1] + part.maximum[1]) * 0.5f) + " " +
                GeneratorNumber((part.minimum[2] + part.maximum[2]) * 0.5f) + "\n";
        text += "box " + GeneratorNumber((part.maximum[0] - part.minimum[0]) * 0.5f * kHunterBodyShare) +
                " " + GeneratorNumber((part.maximum[1] - part.minimum[1]) * 0.5f * kHunterBodyShare) + " " +
                GeneratorNumber((part.maximum[2] - part.minimum[2]) * 0.5f * kHunterBodyShare) + "\n";
    }
    return text;
}

bool WriteHunter(const std::string& base, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, "hunter", fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeHunter(meshes), &error)) return false;
    if (!SaveGeneratorClips(
            base, kHunterClipCount, [](int i) { return kHunterClips[i].name; }, MakeHunterAnimation, error))
        return false;
    return SaveGeneratorPhysics("hunter", base + ".mdp", HunterPhysicsText(), error) &&
           SaveGeneratorText(base + ".model", HunterModelText(fileName), error) &&
           SaveGeneratorText(base + ".mdf", HunterSkinText(), error);
}

// --- The soldier ------------------------------------------------------------------------

namespace {

// The walker's bones the soldier's own clip moves (kWalkerBones' indices
// and places; ModelGenerators.h lists them).
constexpr CreatureBone kSoldierWalkerBones[kWalkerBoneCount] = {
    {"root", -1, 0.0f, 0.0f, 0.0f},        {"Pelvis", 0, 0.0f, 0.95f, 0.0f},
    {"Spine", 1, 0.0f, 1.05f, 0.0f},       {"Head", 2, 0.0f, 1.55f, 0.0f},
    {"lp_camera", 3, 0.0f, 1.68f, -0.12f}, {"Lshoulder", 2, -0.26f, 1.45f, 0.0f},
    {"Lelbow", 5, -0.26f, 1.17f, 0.0f},    {"Lwrist", 6, -0.26f, 0.9f, 0.0f},
    {"Rshoulder", 2, 0.26f, 1.45f, 0.0f},  {"Relbow", 8, 0.26f, 1.17f, 0.0f},
    {"Rwrist", 9, 0.26f, 0.9f, 0.0f},      {"Fire_01", 10, 0.26f, 0.8f, -0.06f},
    {"Lhip", 1, -0.1f, 0.88f, 0.0f},       {"Lknee", 12, -0.1f, 0.5f, 0.0f},
    {"Lankle", 13, -0.1f, 0.08f, 0.0f},    {"Ltoe", 14, -0.1f, 0.03f, -0.12f},
    {"Rhip", 1, 0.1f, 0.88f, 0.0f},        {"Rknee", 16, 0.1f, 0.5f, 0.0f},
    {"Rankle", 17, 0.1f, 0.08f, 0.0f},     {"Rtoe", 18, 0.1f, 0.03f, -0.12f},
};

// The grenade hand: in the right palm, a child of Rwrist.
constexpr CreatureBone kSoldierHandBone = {"r_hand_low_joint", 10, 0.26f, 0.84f, -0.03f};

AnimTrackDesc SoldierTrack(uint32_t bone, int axis, std::initializer_list<CreatureKey> keys) {
    return CreatureTrack(kSoldierWalkerBones, bone, axis, keys);
}

// The soldier's own clip: down on its haunches behind cover, the rifle
// held ready across the body. The pelvis sinks as far as the bent legs
// take it, so that the feet stay on the ground.
AnimationDesc SoldierCrouch() {
    AnimationDesc animation;
    animation.length = 1.0f;
    AnimTrackDesc root;
    root.bone = 0;
    for (float t : {0.0f, 1.0f}) {
        AnimKeyDesc key;
        key.time = t;
        root.keys.push_back(key);
    }
    animation.tracks.push_back(root);
    animation.tracks.push_back(SoldierTrack(1, kCreatureAxisX, {{0, 0, 0, -0.35f}, {1, 0, 0, -0.35f}}));
    animation.tracks.push_back(SoldierTrack(2, kCreatureAxisX, {{0, -10}, {0.5f, -12}, {1, -10}}));
    animation.tracks.push_back(SoldierTrack(3, kCreatureAxisX, {{0, 0}, {1, 0}}));
    for (uint32_t hip : {12u, 16u})
        animation.tracks.push_back(SoldierTrack(hip, kCreatureAxisX, {{0, 70}, {1, 70}}));
    for (uint32_t knee : {13u, 17u})
        animation.tracks.push_back(SoldierTrack(knee, kCreatureAxisX, {{0, -110}, {1, -110}}));
    for (uint32_t ankle : {14u, 18u})
        animation.tracks.push_back(SoldierTrack(ankle, kCreatureAxisX, {{0, 40}, {1, 40}}));
    animation.tracks.push_back(SoldierTrack(8, kCreatureAxisX, {{0, 60}, {1, 60}}));
    animation.tracks.push_back(SoldierTrack(9, kCreatureAxisX, {{0, 40}, {1, 40}}));
    animation.tracks.push_back(SoldierTrack(5, kCreatureAxisX, {{0, 50}, {1, 50}}));
    animation.tracks.push_back(SoldierTrack(6, kCreatureAxisX, {{0, 50}, {1, 50}}));
    return animation;
}

// The walker's hit boxes, as its description gives them.
std::string SoldierHitBoxText() {
    const std::string walker = WalkerModelText("walker");
    const size_t begin = walker.find("hitBoxes");
    const size_t end = walker.find("}\n", begin);
    if (begin == std::string::npos || end == std::string::npos) return std::string();
    return walker.substr(begin, end + 2 - begin);
}

} // namespace

const char* const kSoldierClips[kSoldierClipCount] = {
    "idle",   "aim",    "walk",   "run_fwd", "run_left", "run_right", "rot_left", "rot_right",
    "attack", "throw",  "reload", "thrown",  "die",      "crouch",    "look_0",   "look_1",
    "look_2", "look_3", "aim_0",  "aim_1",   "aim_2",    "aim_3",
};

const CreatureSequence kSoldierSequences[kSoldierSequenceCount] = {
    {"idle", {"IDLE", "STAND_AG", nullptr}, false},
    {"aim", {"STAND_AIM", "STAND_AIM_AG", "AIM_LOOKING", "AGGRESSIVE_IDLE", nullptr}, true},
    {"aim", {"STAND_AIM_FIRE", "STAND_AIM_FIRE_AG", nullptr}, true},
    {"walk", {"WALK", nullptr}, false},
    {"walk", {"WALK_AIM", "WALK_AIM_AG", "WALK_AIM_FIRE", "WALK_AIM_FIRE_AG", nullptr}, true},
    {"run_fwd", {"RUN", "RUN_AG", nullptr}, false},
    {"run_fwd", {"RUN_AIM", "RUN_AIM_AG", "RUN_AIM_FIRE", "RUN_AIM_FIRE_AG", nullptr}, true},
    {"rot_left", {"ROT_LEFT", "ROT_LEFT_AG", nullptr}, false},
    {"rot_right", {"ROT_RIGHT", "ROT_RIGHT_AG", nullptr}, false},
    {"rot_left", {"AIM_ROT_LEFT", "AIM_ROT_LEFT_AG", nullptr}, true},
    {"rot_right", {"AIM_ROT_RIGHT", "AIM_ROT_RIGHT_AG", nullptr}, true},
    {"run_left", {"EVADE_LEFT", nullptr}, true},
    {"run_right", {"EVADE_RIGHT", nullptr}, true},
    {"attack", {"ATTACK", nullptr}, false},
    {"throw", {"THROW", nullptr}, false},
    {"reload", {"STAND_RELOAD_AG", nullptr}, false},
    {"crouch", {"SIT_IDLE", nullptr}, true},
    {"thrown", {"SOLDIER_FATALITY", nullptr}, false},
    {"die", {"SOLDIER_FATALITY2", "DEATH1", nullptr}, false},
};

// Leg 0 (the left) is planted from the walk cycle's start to its middle,
// leg 1 (the right) from its middle to its end.
#define KYV_SOLDIER_WALK_MARKS(activity)                                                                     \
    {activity, 0.0f, "leg_ik_enable", "0"}, {activity, 0.0f, "leg_ik_disable", "1"},                         \
        {activity, 0.5f, "leg_ik_enable", "1"}, {                                                            \
        activity, 0.5f, "leg_ik_disable", "0"                                                                \
    }

const CreatureFrameCommand kSoldierFrameCommands[] = {
    // The butt stroke: struck as the rifle comes down, over as it rises.
    {"ATTACK", 0.45f, "ai_attack1", ""},
    {"ATTACK", 0.7f, "ai_attack1_stop", ""},
    // A single-shot weapon's shot as the fire sequences start.
    {"STAND_AIM_FIRE", 0.05f, "ai_attack2", ""},
    {"STAND_AIM_FIRE_AG", 0.05f, "ai_attack2", ""},
    {"WALK_AIM_FIRE", 0.05f, "ai_attack2", ""},
    {"WALK_AIM_FIRE_AG", 0.05f, "ai_attack2", ""},
    {"RUN_AIM_FIRE", 0.05f, "ai_attack2", ""},
    {"RUN_AIM_FIRE_AG", 0.05f, "ai_attack2", ""},
    // The grenade leaves the hand as the arm comes through.
    {"THROW", 0.5f, "ai_attack3", ""},
    KYV_SOLDIER_WALK_MARKS("WALK"),
    KYV_SOLDIER_WALK_MARKS("WALK_AIM"),
    KYV_SOLDIER_WALK_MARKS("WALK_AIM_AG"),
    KYV_SOLDIER_WALK_MARKS("WALK_AIM_FIRE"),
    KYV_SOLDIER_WALK_MARKS("WALK_AIM_FIRE_AG"),
};
#undef KYV_SOLDIER_WALK_MARKS
const int kSoldierFrameCommandCount = int(sizeof kSoldierFrameCommands / sizeof kSoldierFrameCommands[0]);

ModelFileDesc MakeSoldier(bool meshes) {
    ModelFileDesc model = MakeWalker(meshes);
    model.skeleton.bones.push_back(TranslatedBoneDesc(kSoldierHandBone, kSoldierHandBone.parent));
    return model;
}

AnimationDesc MakeSoldierAnimation(int index) {
    if (index < 0 || index >= kSoldierClipCount) return AnimationDesc{};
    const std::string name = kSoldierClips[index];
    if (name == "crouch") return SoldierCrouch();
    for (int i = 0; i < kPlayerClipCount; ++i)
        if (name == kPlayerClips[i].name) return MakePlayerAnimation(i);
    return AnimationDesc{};
}

std::string SoldierModelText(const std::string& fileName) {
    std::string text;
    text += "// The soldier (" + fileName + ".mdl, its " + fileName +
            "_*.anim clips, its skin and its\n"
            "// collision model " +
            fileName +
            ".mdp, all written by kyvmodel soldier): the walker's humanoid of\n"
            "// boxes with the grenade hand r_hand_low_joint, and its two legs for the\n"
            "// feet's adaptation to the ground. The first two sequences are layers\n"
            "// the others add: the head look (HeadYaw, HeadPitch) and the upper\n"
            "// body's aim (AimYaw, AimPitch). The frame commands (fc) time the butt\n"
            "// stroke, single shots, the grenade's release and the planted feet.\n";
    text += "mesh " + fileName + "\n";
    text += "physics " + fileName + "\n\n";
    text += "skin default " + fileName + "\n\n";
    text += "moverBone root\n\n";
    text += "legs\n{\n"
            "    (\"Lhip\" \"Lknee\" \"Lankle\" \"Ltoe\")\n"
            "    (\"Rhip\" \"Rknee\" \"Rankle\" \"Rtoe\")\n"
            "}\n\n";
    text += SoldierHitBoxText();
    const auto layer = [&](const char* sequence, const char* clip, const char* x, float xRange, const char* y,
                           float yRange) {
        text += "\nanim " + std::string(sequence) + "\n{\n    files {";
        for (int i = 0; i < 4; ++i) text += " " + fileName + "_" + clip + "_" + std::to_string(i);
        text += " }\n    poseParameterX " + std::string(x) + " " + GeneratorNumber(-xRange) + " " +
                GeneratorNumber(xRange) + "\n";
        text += "    poseParameterY " + std::string(y) + " " + GeneratorNumber(-yRange) + " " +
                GeneratorNumber(yRange) + "\n}\n";
    };
    layer("look", "look", "HeadYaw", kPlayerHeadYawRange, "HeadPitch", kPlayerHeadPitchRange);
    layer("aim_pose", "aim", "AimYaw", kPlayerAimYawRange, "AimPitch", kPlayerAimPitchRange);
    for (const CreatureSequence& sequence : kSoldierSequences) {
        const bool dead = std::string(sequence.clip) == "thrown" || std::string(sequence.clip) == "die";
        for (const char* const* activity = sequence.activities; *activity != nullptr; ++activity) {
            text += "\nanim " + GeneratorLowerCase(*activity) + "\n{\n";
            text += "    file " + fileName + "_" + sequence.clip + "\n";
            text += "    activity " + std::string(*activity) + "\n";
            text += FrameCommandsText(kSoldierFrameCommands, kSoldierFrameCommandCount, *activity);
            if (!dead) text += "    addLayer look\n";
            if (sequence.aim) text += "    addLayer aim_pose\n";
            text += "}\n";
        }
    }
    return text;
}

std::string SoldierSkinText() {
    // Slot 0 the clothes, slot 1 the skin.
    return TwoSlotSkinText("The soldier: olive drab fatigues, a tanned skin.", "0.28 0.32 0.18 1",
                           "0.78 0.6 0.46 1");
}

bool WriteSoldier(const std::string& base, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, "soldier", fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeSoldier(meshes), &error)) return false;
    if (!SaveGeneratorClips(
            base, kSoldierClipCount, [](int i) { return kSoldierClips[i]; }, MakeSoldierAnimation, error))
        return false;
    return SaveGeneratorPhysics("soldier", base + ".mdp", WalkerPhysicsText(), error) &&
           SaveGeneratorText(base + ".model", SoldierModelText(fileName), error) &&
           SaveGeneratorText(base + ".mdf", SoldierSkinText(), error);
}

} // namespace kyv::modeltool

// --- The alien creatures ----------------------------------------------------------------

namespace kyv::modeltool {

namespace {

// The walker's bones by index (kSoldierWalkerBones).
enum AlienWalkerBone : uint32_t {
    kAlienRoot = 0,
    kAlienPelvis,
    kAlienSpine,
    kAlienHead,
    kAlienCamera,
    kAlienLshoulder,
    kAlienLelbow,
    kAlienLwrist,
    kAlienRshoulder,
    kAlienRelbow,
    kAlienRwrist,
    kAlienFire,
    kAlienLhip,
    kAlienLknee,
    kAlienLankle,
    kAlienLtoe,
    kAlienRhip,
    kAlienRknee,
    kAlienRankle,
    kAlienRtoe
};

// A bone an alien adds to the walker's: its parent (an index of the bones
// before it), its place in the walker's model space (scaled with the rest)
// and a turn of its bind about +y, in degrees.
struct AlienBone {
    const char* name;
    uint32_t parent;
    float x, y, z;
    float yaw;
};

// A box on a bone, in the walker's model space: slot 0 the hide, 1 the
// claws, blades, eyes and sacs; hit type 1 head, 2 torso, 3 arms, 4 legs,
// 0 none.
struct AlienPart {
    uint32_t bone;
    uint16_t slot;
    int32_t hitType;
    float minimum[3];
    float maximum[3];
};

// The walker's limbs as every alien has them.
constexpr AlienPart kAlienBodyParts[] = {
    {kAlienPelvis, 0, 2, {-0.17f, 0.84f, -0.1f}, {0.17f, 1.05f, 0.1f}},
    {kAlienSpine, 0, 2, {-0.2f, 1.05f, -0.12f}, {0.2f, 1.5f, 0.12f}},
    {kAlienHead, 0, 1, {-0.11f, 1.55f, -0.12f}, {0.11f, 1.8f, 0.1f}},
    {kAlienLshoulder, 0, 3, {-0.31f, 1.17f, -0.05f}, {-0.21f, 1.48f, 0.05f}},
    {kAlienLelbow, 0, 3, {-0.3f, 0.9f, -0.045f}, {-0.22f, 1.17f, 0.045f}},
    {kAlienLwrist, 1, 3, {-0.29f, 0.77f, -0.04f}, {-0.23f, 0.9f, 0.04f}},
    {kAlienRshoulder, 0, 3, {0.21f, 1.17f, -0.05f}, {0.31f, 1.48f, 0.05f}},
    {kAlienRelbow, 0, 3, {0.22f, 0.9f, -0.045f}, {0.3f, 1.17f, 0.045f}},
    {kAlienRwrist, 1, 3, {0.23f, 0.77f, -0.04f}, {0.29f, 0.9f, 0.04f}},
    {kAlienLhip, 0, 4, {-0.17f, 0.5f, -0.075f}, {-0.03f, 0.88f, 0.075f}},
    {kAlienLknee, 0, 4, {-0.16f, 0.08f, -0.065f}, {-0.04f, 0.5f, 0.065f}},
    {kAlienLankle, 0, 4, {-0.16f, 0.0f, -0.12f}, {-0.04f, 0.1f, 0.07f}},
    {kAlienLtoe, 0, 0, {-0.16f, 0.0f, -0.2f}, {-0.04f, 0.06f, -0.12f}},
    {kAlienRhip, 0, 4, {0.03f, 0.5f, -0.075f}, {0.17f, 0.88f, 0.075f}},
    {kAlienRknee, 0, 4, {0.04f, 0.08f, -0.065f}, {0.16f, 0.5f, 0.065f}},
    {kAlienRankle, 0, 4, {0.04f, 0.0f, -0.12f}, {0.16f, 0.1f, 0.07f}},
    {kAlienRtoe, 0, 0, {0.04f, 0.0f, -0.2f}, {0.16f, 0.06f, -0.12f}},
};

// A sequence: its activity and clip; a second clip makes it a blend of the
// two by the pose parameter (its range from low to high).
struct AlienSequence {
    const char* activity;
    const char* clip;
    const char* highClip = nullptr;
    const char* parameter = nullptr;
    float low = 0.0f, high = 0.0f;
};

// A layer every living sequence adds: static poses turning one bone by a
// pose parameter. With a second parameter it is the aim: four corner poses,
// the bone turned by -x degrees about +y (the aim's yaw counts to the
// right) and by y about +x; with one, two poses at its low and high ends,
// the bone turned about the axis by lowDegrees and highDegrees.
struct AlienLayer {
    const char* name; // the layer's sequence and its clips' prefix
    uint32_t bone;
    const char* parameterX;
    float xLow, xHigh;
    const char* parameterY = nullptr;
    float yLow = 0.0f, yHigh = 0.0f;
    int axis = kCreatureAxisX;
    float lowDegrees = 0.0f, highDegrees = 0.0f;
};

// A leg of the legs block: hip, knee, foot and toe bones.
struct AlienLeg {
    const char* bones[4];
};

struct AlienModelDesc {
    const char* name;
    float scale;
    std::vector<AlienBone> bones;
    std::vector<AlienPart> parts;
    std::vector<AlienSequence> sequences;
    std::vector<CreatureFrameCommand> commands;
    bool oneBody; // a single box body round the whole model
    const char* comment;
    const char* slot0;
    const char* slot1;
    std::vector<AlienLayer> layers = {};
    std::vector<AlienLeg> legs = {};
    // The first of the hind legs' eight bones (left hip, knee, ankle, foot,
    // then the right's), which step with the walker's legs; 0: none.
    uint32_t hindHip = 0;
};

// What every alien plays: standing, moving, turning, hurt and dying.
std::vector<AlienSequence> AlienCommonSequences(std::initializer_list<AlienSequence> own) {
    std::vector<AlienSequence> sequences = {
        {"IDLE", "idle"},         {"AGGRESSIVE_IDLE", "aggressive"}, {"WALK", "walk"}, {"RUN", "run"},
        {"ROT_LEFT", "rot_left"}, {"ROT_RIGHT", "rot_right"},        {"PAIN", "pain"}, {"DEATH1", "die"},
    };
    sequences.insert(sequences.end(), own.begin(), own.end());
    return sequences;
}

// Two strikes, the first hand's then the second's (the texts "1" and "2"
// name them).
#define KYV_ALIEN_STRIKES(activity)                                                                          \
    {activity, 0.25f, "ai_attack1_start", "1"}, {activity, 0.4f, "ai_attack1_stop", "1"},                    \
        {activity, 0.55f, "ai_attack1_start", "2"}, {                                                        \
        activity, 0.7f, "ai_attack1_stop", "2"                                                               \
    }
// One blow, live over its sweep.
#define KYV_ALIEN_BLOW(activity)                                                                             \
    {activity, 0.35f, "ai_attack1_start", ""}, {                                                             \
        activity, 0.6f, "ai_attack1_stop", ""                                                                \
    }

// Three bolts, the gun thrust ahead for each.
#define KYV_ALIEN_VOLLEY(activity)                                                                           \
    {activity, 0.2f, "ai_attack2", ""}, {activity, 0.45f, "ai_attack2", ""}, {                               \
        activity, 0.7f, "ai_attack2", ""                                                                     \
    }
// One hand's blow, live from start to stop; the text "2" names the second
// hand.
#define KYV_ALIEN_HAND(activity, start, stop, hand)                                                          \
    {activity, start, "ai_attack1_start", hand}, {                                                           \
        activity, stop, "ai_attack1_stop", hand                                                              \
    }
// The feet coming down: the left as the cycle starts, the right halfway.
#define KYV_ALIEN_STEPS(activity)                                                                            \
    {activity, 0.05f, "footstep_left", ""}, {                                                                \
        activity, 0.55f, "footstep_right", ""                                                                \
    }
// The hind legs' eight bones from index first on, under the pelvis and
// behind it: the left hip, knee, ankle and foot, then the right's.
#define KYV_ALIEN_HIND_LEGS(pelvis, first)                                                                   \
    {"LBhip", pelvis, -0.13f, 0.88f, 0.4f, 0.0f}, {"LBknee", first, -0.13f, 0.5f, 0.42f, 0.0f},              \
        {"LBankle", first + 1, -0.13f, 0.08f, 0.4f, 0.0f}, {"LBfoot", first + 2, -0.13f, 0.0f, 0.3f, 0.0f},  \
        {"RBhip", pelvis, 0.13f, 0.88f, 0.4f, 0.0f}, {"RBknee", first + 4, 0.13f, 0.5f, 0.42f, 0.0f},        \
        {"RBankle", first + 5, 0.13f, 0.08f, 0.4f, 0.0f}, {                                                  \
        "RBfoot", first + 6, 0.13f, 0.0f, 0.3f, 0.0f                                                         \
    }
// The hind quarters on the pelvis and the hind legs' boxes.
#define KYV_ALIEN_HIND_PARTS(first)                                                                          \
    {kAlienPelvis, 0, 2, {-0.2f, 0.8f, 0.1f}, {0.2f, 1.0f, 0.5f}},                                           \
        {first, 0, 4, {-0.2f, 0.5f, 0.34f}, {-0.06f, 0.88f, 0.46f}},                                         \
        {first + 1, 0, 4, {-0.19f, 0.08f, 0.36f}, {-0.07f, 0.5f, 0.48f}},                                    \
        {first + 2, 0, 4, {-0.2f, 0.0f, 0.26f}, {-0.06f, 0.1f, 0.46f}},                                      \
        {first + 4, 0, 4, {0.06f, 0.5f, 0.34f}, {0.2f, 0.88f, 0.46f}},                                       \
        {first + 5, 0, 4, {0.07f, 0.08f, 0.36f}, {0.19f, 0.5f, 0.48f}}, {                                    \
        first + 6, 0, 4, {0.06f, 0.0f, 0.26f}, {                                                             \
            0.2f, 0.1f, 0.46f                                                                                \
        }                                                                                                    \
    }
// A foot's height on the ground (a leg's pose parameter, -range..range
// units): its thigh raised or lowered by up to 25 degrees.
#define KYV_ALIEN_FOOT_LAYER(name, hip, parameter)                                                           \
    {                                                                                                        \
        name, hip, parameter, -kAlienFootRange, kAlienFootRange, nullptr, 0.0f, 0.0f, kCreatureAxisX,        \
            -25.0f, 25.0f                                                                                    \
    }

// The aim layers' reach either way, degrees; the Colossus's Distance and
// Height ranges and its feet's; where the hind legs' bones start.
constexpr float kAlienAimRange = 45.0f;
constexpr float kAlienColossusReach = 30.0f;
constexpr float kAlienColossusLift = 10.0f;
constexpr float kAlienFootRange = 5.0f;
constexpr uint32_t kAlienColossusHindHip = 24;
constexpr uint32_t kAlienAnnihilatorHindHip = 22;

std::vector<AlienModelDesc> MakeAlienDescs() {
    std::vector<AlienModelDesc> descs(kAlienModelKindCount);
    descs[int(AlienModelKind::Explorer)] = {
        "explorer",
        1.0f,
        // The eye the scanning beam leaves from: on the face, its x axis
        // turned to look ahead (-z).
        {{"Eye", kAlienHead, 0.0f, 1.7f, -0.13f, 90.0f}},
        {},
        AlienCommonSequences({{"RUN_SCARY", "run_scary"},
                              {"STAND_ATTACK", "strike_both"},
                              {"SPEC_ATTACK", "slam"},
                              {"EXPLORATION", "scan"},
                              {"THREAT", "threat"}}),
        {KYV_ALIEN_STRIKES("STAND_ATTACK"),
         {"SPEC_ATTACK", 0.5f, "ai_attack2", ""},
         {"EXPLORATION", 0.2f, "tail_start", ""},
         {"EXPLORATION", 1.8f, "tail_stop", ""}},
        false,
        "The Explorer: a pale, thin hide, a glowing eye and wrists.",
        "0.7 0.72 0.62 1",
        "0.4 0.95 0.9 1",
    };
    descs[int(AlienModelKind::Sparg)] = {
        "sparg",
        1.1f,
        // The blades along the forearms and the second muzzle under the
        // left hand.
        {{"RightBB", kAlienRwrist, 0.26f, 0.75f, -0.15f, 0.0f},
         {"LeftBB", kAlienLwrist, -0.26f, 0.75f, -0.15f, 0.0f},
         {"Fire_02", kAlienLwrist, -0.26f, 0.8f, -0.06f, 0.0f}},
        {{20, 1, 0, {0.25f, 0.7f, -0.3f}, {0.27f, 0.95f, 0.0f}},
         {21, 1, 0, {-0.27f, 0.7f, -0.3f}, {-0.25f, 0.95f, 0.0f}}},
        AlienCommonSequences({{"STAND_ATTACK", "strike_both"},
                              {"ATTACK", "lunge_both"},
                              {"STAND_FIRE", "fire_both"},
                              {"THREAT", "threat"},
                              {"SPARG_FATALITY", "fatality"}}),
        {KYV_ALIEN_STRIKES("STAND_ATTACK"),
         KYV_ALIEN_STRIKES("ATTACK"),
         {"STAND_FIRE", 0.3f, "ai_attack2", "1"},
         {"STAND_FIRE", 0.6f, "ai_attack2", "2"}},
        false,
        "The Sparg: a dark violet hide, bone-green blades.",
        "0.3 0.18 0.36 1",
        "0.7 0.9 0.6 1",
    };
    descs[int(AlienModelKind::Terminator)] = {
        "terminator",
        1.25f,
        // The chain gun's bind bone in the left fist.
        {{"LP_left", kAlienLwrist, -0.26f, 0.8f, -0.02f, 0.0f}},
        {},
        AlienCommonSequences({{"STAND_FIRE", "gun_ready"},
                              {"ATTACK_ROT_LEFT", "blow_left"},
                              {"ATTACK_ROT_RIGHT", "blow_right"},
                              {"ATTACK_ROT_BACK_LEFT", "blow_back_left"},
                              {"ATTACK_ROT_BACK_RIGHT", "blow_back_right"},
                              {"KNEE_HURT_DOWN", "knee_down"},
                              {"KNEE_HURT", "knee"},
                              {"KNEE_HURT_UP", "knee_up"},
                              {"TERMINATOR_FATALITY", "fatality"}}),
        {KYV_ALIEN_BLOW("ATTACK_ROT_LEFT"), KYV_ALIEN_BLOW("ATTACK_ROT_RIGHT"),
         KYV_ALIEN_BLOW("ATTACK_ROT_BACK_LEFT"), KYV_ALIEN_BLOW("ATTACK_ROT_BACK_RIGHT")},
        false,
        "The Terminator: a gunmetal carapace, rust-red joints.",
        "0.32 0.34 0.38 1",
        "0.55 0.2 0.12 1",
    };
    descs[int(AlienModelKind::Kamikadze)] = {
        "kamikadze",
        0.25f,
        {},
        {},
        AlienCommonSequences({{"HANG", "hang"},
                              {"STAND_JUMP", "drop"},
                              {"FALL", "fall"},
                              {"STAND_LANDING", "land"},
                              {"ATTACK", "crouch"},
                              {"RUN_JUMP", "leap_low", "leap_high", "Height", 0.0f, kAlienLeapHighest},
                              {"RUN_FALL", "fall"},
                              {"RUN_LANDING", "land"},
                              {"THREAT", "threat"}}),
        {},
        true,
        "The Kamikadze: a swollen yellow sac of a body, red limbs.",
        "0.85 0.75 0.2 1",
        "0.7 0.15 0.1 1",
    };
    descs[int(AlienModelKind::Marauder)] = {
        "marauder",
        1.05f,
        // The sword's bone in the right fist.
        {{"LP_right", kAlienRwrist, 0.26f, 0.8f, -0.02f, 0.0f}},
        {},
        AlienCommonSequences({{"STAND_ATTACK", "strike_right"},
                              {"STRAFE_LEFT", "strafe_left"},
                              {"STRAFE_RIGHT", "strafe_right"},
                              {"THREAT", "threat"}}),
        {{"STAND_ATTACK", 0.3f, "ai_attack1_start", ""}, {"STAND_ATTACK", 0.55f, "ai_attack1_stop", ""}},
        false,
        "The Marauder: a scarred brown hide, black bone plates.",
        "0.42 0.3 0.2 1",
        "0.12 0.1 0.1 1",
    };
    descs[int(AlienModelKind::Surgeon)] = {
        "surgeon",
        1.3f,
        // The sacs the brood is born from, either side of the belly, and the
        // claws' tips under the hands.
        {{"LParasitBorn", kAlienSpine, -0.12f, 1.15f, -0.16f, 0.0f},
         {"RParasitBorn", kAlienSpine, 0.12f, 1.15f, -0.16f, 0.0f},
         {"LF22", kAlienLwrist, -0.26f, 0.62f, -0.04f, 0.0f},
         {"RF22", kAlienRwrist, 0.26f, 0.62f, -0.04f, 0.0f}},
        {{20, 1, 2, {-0.2f, 1.08f, -0.2f}, {-0.04f, 1.24f, -0.12f}},
         {21, 1, 2, {0.04f, 1.08f, -0.2f}, {0.2f, 1.24f, -0.12f}},
         {22, 1, 0, {-0.28f, 0.58f, -0.06f}, {-0.24f, 0.77f, -0.02f}},
         {23, 1, 0, {0.24f, 0.58f, -0.06f}, {0.28f, 0.77f, -0.02f}}},
        AlienCommonSequences(
            {{"RUN_SCARY", "run_scary"}, {"STAND_ATTACK", "strike_both"}, {"SPEC_ATTACK", "birth"}}),
        {KYV_ALIEN_STRIKES("STAND_ATTACK")},
        false,
        "The Surgeon: a bloated grey-pink hide, purple sacs and claws.",
        "0.62 0.5 0.52 1",
        "0.45 0.16 0.4 1",
    };
    descs[int(AlienModelKind::Parasite)] = {
        "parasite",
        0.25f,
        {},
        {},
        AlienCommonSequences({{"STAND_ATTACK", "born"}}),
        {{"STAND_ATTACK", 0.05f, "ai_toggle_light", ""}},
        false,
        "The Parasite: a glistening purple grub.",
        "0.45 0.16 0.4 1",
        "0.8 0.5 0.7 1",
    };
    descs[int(AlienModelKind::Gunner)] = {
        "gunner",
        1.15f,
        // The shields' bones on the forearms, outside the elbows; the bolts
        // leave from the walker's Fire_01 in the right fist.
        {{"LShield", kAlienLelbow, -0.36f, 1.05f, -0.02f, 0.0f},
         {"RShield", kAlienRelbow, 0.36f, 1.05f, -0.02f, 0.0f}},
        // The plasma gun in the right fist, along the fire bone.
        {{kAlienFire, 1, 0, {0.22f, 0.74f, -0.4f}, {0.3f, 0.86f, -0.02f}}},
        AlienCommonSequences({{"WALK_FIRE", "walk_fire"}, {"STAND_FIRE", "volley"}, {"THREAT", "threat"}}),
        {KYV_ALIEN_VOLLEY("STAND_FIRE"),
         {"WALK_FIRE", 0.25f, "ai_attack2", ""},
         {"WALK_FIRE", 0.75f, "ai_attack2", ""}},
        false,
        "The Gunner: a steel-blue armoured hide, a glowing cyan plasma gun.",
        "0.25 0.3 0.45 1",
        "0.3 0.9 1 1",
        {{"aim_pose", kAlienSpine, "AimYaw", -kAlienAimRange, kAlienAimRange, "AimPitch", -kAlienAimRange,
          kAlienAimRange}},
    };
    descs[int(AlienModelKind::Colossus)] = {
        "colossus",
        5.0f,
        // The fists' striking ends, the front feet's soles and the hind
        // legs behind the pelvis (kAlienColossusHindHip on).
        {{"RWeaponEnd", kAlienRwrist, 0.26f, 0.72f, -0.02f, 0.0f},
         {"fing22", kAlienLwrist, -0.26f, 0.72f, -0.02f, 0.0f},
         {"LFfoot", kAlienLankle, -0.1f, 0.0f, -0.1f, 0.0f},
         {"RFfoot", kAlienRankle, 0.1f, 0.0f, -0.1f, 0.0f},
         KYV_ALIEN_HIND_LEGS(kAlienPelvis, kAlienColossusHindHip)},
        {KYV_ALIEN_HIND_PARTS(kAlienColossusHindHip),
         {20, 1, 0, {0.22f, 0.62f, -0.06f}, {0.3f, 0.77f, 0.02f}},
         {21, 1, 0, {-0.3f, 0.62f, -0.06f}, {-0.22f, 0.77f, 0.02f}}},
        AlienCommonSequences({{"STAND_ATTACK", "strike_right"},
                              {"STAND_ATTACK2", "sweep_left"},
                              {"STAND_ATTACK3", "sweep_left"},
                              {"STAND_ATTACK4", "strike_right"},
                              {"STAND_FIRE", "volley"},
                              {"ATTACK_KICK", "kick"},
                              {"STRAFE_LEFT", "strafe_left"},
                              {"STRAFE_RIGHT", "strafe_right"},
                              {"THREAT", "threat"},
                              {"TAUNT", "threat"}}),
        {KYV_ALIEN_HAND("STAND_ATTACK", 0.3f, 0.55f, "1"), KYV_ALIEN_HAND("STAND_ATTACK4", 0.3f, 0.55f, "1"),
         KYV_ALIEN_HAND("STAND_ATTACK2", 0.35f, 0.6f, "2"), KYV_ALIEN_HAND("STAND_ATTACK3", 0.35f, 0.6f, "2"),
         KYV_ALIEN_VOLLEY("STAND_FIRE"), KYV_ALIEN_STEPS("WALK"), KYV_ALIEN_STEPS("STRAFE_LEFT"),
         KYV_ALIEN_STEPS("STRAFE_RIGHT"), KYV_ALIEN_STEPS("ROT_LEFT"), KYV_ALIEN_STEPS("ROT_RIGHT"),
         KYV_ALIEN_STEPS("RUN")},
        false,
        "The Colossus: a giant of grey stone hide on four legs, molten orange fists.",
        "0.35 0.32 0.3 1",
        "0.9 0.45 0.15 1",
        // The aim, the reach to the enemy (Distance) and the fist's height
        // (Height), and the four feet's heights on the ground (User1..4).
        {{"aim_pose", kAlienSpine, "AimYaw", -kAlienAimRange, kAlienAimRange, "AimPitch", -kAlienAimRange,
          kAlienAimRange},
         {"reach", kAlienPelvis, "Distance", 0.0f, kAlienColossusReach, nullptr, 0.0f, 0.0f, kCreatureAxisX,
          -20.0f, 0.0f},
         {"lift", kAlienRshoulder, "Height", -kAlienColossusLift, kAlienColossusLift, nullptr, 0.0f, 0.0f,
          kCreatureAxisX, -40.0f, 40.0f},
         KYV_ALIEN_FOOT_LAYER("foot_1", kAlienLhip, "User1"),
         KYV_ALIEN_FOOT_LAYER("foot_2", kAlienRhip, "User2"),
         KYV_ALIEN_FOOT_LAYER("foot_3", kAlienColossusHindHip, "User3"),
         KYV_ALIEN_FOOT_LAYER("foot_4", kAlienColossusHindHip + 4, "User4")},
        {{{"Lhip", "Lknee", "Lankle", "LFfoot"}},
         {{"Rhip", "Rknee", "Rankle", "RFfoot"}},
         {{"LBhip", "LBknee", "LBankle", "LBfoot"}},
         {{"RBhip", "RBknee", "RBankle", "RBfoot"}}},
        kAlienColossusHindHip,
    };
    descs[int(AlienModelKind::Annihilator)] = {
        "annihilator",
        1.5f,
        // The ram's bone on the mover's place (the charge's zone lies ahead
        // of it), the hip's over the hind quarters, and the hind legs.
        {{"Root", kAlienRoot, 0.0f, 0.0f, 0.0f, 0.0f},
         {"Hip", kAlienPelvis, 0.0f, 0.9f, 0.45f, 0.0f},
         KYV_ALIEN_HIND_LEGS(kAlienPelvis, kAlienAnnihilatorHindHip)},
        {KYV_ALIEN_HIND_PARTS(kAlienAnnihilatorHindHip),
         {kAlienHead, 1, 0, {-0.05f, 1.68f, -0.32f}, {0.05f, 1.76f, -0.12f}}},
        AlienCommonSequences({{"GALLOP", "gallop"},
                              {"THREAT", "threat"},
                              {"STUN", "stun"},
                              {"STAND_ATTACK", "stamp"},
                              {"STAND_FIRE", "volley"}}),
        {KYV_ALIEN_VOLLEY("STAND_FIRE"),
         {"STAND_ATTACK", 0.5f, "screen_shake", ""},
         {"GALLOP", 0.5f, "screen_shake", ""}},
        false,
        "The Annihilator: a charging beast of rust-red plates on four legs, a bone horn.",
        "0.5 0.18 0.12 1",
        "0.85 0.8 0.65 1",
        // The aim, and the head reared up through the stun (Height 0..1).
        {{"aim_pose", kAlienSpine, "AimYaw", -kAlienAimRange, kAlienAimRange, "AimPitch", -kAlienAimRange,
          kAlienAimRange},
         {"rear", kAlienHead, "Height", 0.0f, 1.0f, nullptr, 0.0f, 0.0f, kCreatureAxisX, 0.0f, 35.0f}},
        {},
        kAlienAnnihilatorHindHip,
    };
    return descs;
}
#undef KYV_ALIEN_VOLLEY
#undef KYV_ALIEN_HAND
#undef KYV_ALIEN_STEPS
#undef KYV_ALIEN_HIND_LEGS
#undef KYV_ALIEN_HIND_PARTS
#undef KYV_ALIEN_FOOT_LAYER
#undef KYV_ALIEN_STRIKES
#undef KYV_ALIEN_BLOW

const AlienModelDesc& AlienDesc(AlienModelKind kind) {
    static const std::vector<AlienModelDesc> descs = MakeAlienDescs();
    const int index = int(kind);
    return descs[index >= 0 && index < kAlienModelKindCount ? index : 0];
}

// The skeleton of an alien: the walker's bones and its own, in its own
// scale.
std::vector<CreatureBone> AlienBones(const AlienModelDesc& desc) {
    std::vector<CreatureBone> bones;
    for (const CreatureBone& b : kSoldierWalkerBones)
        bones.push_back({b.name, b.parent, b.x * desc.scale, b.y * desc.scale, b.z * desc.scale});
    for (const AlienBone& b : desc.bones)
        bones.push_back({b.name, int32_t(b.parent), b.x * desc.scale, b.y * desc.scale, b.z * desc.scale});
    return bones;
}

std::vector<AlienPart> AlienParts(const AlienModelDesc& desc) {
    std::vector<AlienPart> parts(std::begin(kAlienBodyParts), std::end(kAlienBodyParts));
    parts.insert(parts.end(), desc.parts.begin(), desc.parts.end());
    for (AlienPart& part : parts)
        for (int axis = 0; axis < 3; ++axis) {
            part.minimum[axis] *= desc.scale;
            part.maximum[axis] *= desc.scale;
        }
    return parts;
}

// The clip's tracks, built over an alien's bones.
class AlienClipBuilder {
public:
    AlienClipBuilder(const std::vector<CreatureBone>& bones, float scale, float length)
        : m_bones(bones), m_scale(scale) {
        m_animation.length = length;
    }

    // A bone turned about one axis through the keys (times as shares of
    // the clip, moves in the walker's units).
    void Turn(uint32_t bone, int axis, std::initializer_list<CreatureKey> keys) {
        const CreatureBone& b = m_bones[bone];
        const CreatureBone* parent = b.parent >= 0 ? &m_bones[size_t(b.parent)] : nullptr;
        AnimTrackDesc track;
        track.bone = bone;
        for (const CreatureKey& k : keys) {
            AnimKeyDesc key;
            key.time = k.time * m_animation.length;
            key.position[0] = (parent ? b.x - parent->x : b.x) + k.dx * m_scale;
            key.position[1] = (parent ? b.y - parent->y : b.y) + k.dy * m_scale;
            key.position[2] = (parent ? b.z - parent->z : b.z) + k.dz * m_scale;
            AxisAngleQuat(key.rotation, axis == kCreatureAxisX ? 1.0f : 0.0f,
                          axis == kCreatureAxisY ? 1.0f : 0.0f, axis == kCreatureAxisZ ? 1.0f : 0.0f,
                          k.degrees);
            track.keys.push_back(key);
        }
        m_animation.tracks.push_back(track);
    }

    // The mover bone: (side, up, ahead) units in the alien's own scale and
    // degrees about +y over the clip, evenly, in quarter steps (ahead is
    // along -z).
    void Root(float side, float up, float ahead, float degrees) {
        AnimTrackDesc track;
        track.bone = kAlienRoot;
        for (int k = 0; k <= 4; ++k) {
            const float share = float(k) / 4.0f;
            AnimKeyDesc key;
            key.time = m_animation.length * share;
            key.position[0] = side * share;
            key.position[1] = up * share;
            key.position[2] = -ahead * share;
            AxisAngleQuat(key.rotation, 0.0f, 1.0f, 0.0f, degrees * share);
            track.keys.push_back(key);
        }
        m_animation.tracks.push_back(track);
    }

    // Legs stepping: hips swinging by swing degrees, knees bending by bend
    // as their leg comes through; four steps a cycle with twice.
    void Legs(float swing, float bend, bool twice) {
        if (!twice) {
            Turn(kAlienLhip, kCreatureAxisX, {{0, swing}, {0.5f, -swing}, {1, swing}});
            Turn(kAlienRhip, kCreatureAxisX, {{0, -swing}, {0.5f, swing}, {1, -swing}});
            Turn(kAlienLknee, kCreatureAxisX, {{0, 0}, {0.25f, -bend}, {0.5f, 0}, {1, 0}});
            Turn(kAlienRknee, kCreatureAxisX, {{0, 0}, {0.5f, 0}, {0.75f, -bend}, {1, 0}});
            return;
        }
        Turn(kAlienLhip, kCreatureAxisX,
             {{0, swing}, {0.25f, -swing}, {0.5f, swing}, {0.75f, -swing}, {1, swing}});
        Turn(kAlienRhip, kCreatureAxisX,
             {{0, -swing}, {0.25f, swing}, {0.5f, -swing}, {0.75f, swing}, {1, -swing}});
        Turn(kAlienLknee, kCreatureAxisX,
             {{0, -10}, {0.125f, -bend}, {0.25f, -10}, {0.625f, -bend}, {1, -10}});
        Turn(kAlienRknee, kCreatureAxisX,
             {{0, -10}, {0.375f, -bend}, {0.5f, -10}, {0.875f, -bend}, {1, -10}});
    }

    // Both arms held still, raised ahead by degrees.
    void ArmsAt(float left, float right) {
        Turn(kAlienLshoulder, kCreatureAxisX, {{0, left}, {1, left}});
        Turn(kAlienRshoulder, kCreatureAxisX, {{0, right}, {1, right}});
    }

    // A blow of one arm (shoulder, elbow) raised high at `up`, swept down
    // through `down` and back by the clip's end.
    void Blow(uint32_t shoulder, uint32_t elbow, float up, float down) {
        Turn(shoulder, kCreatureAxisX, {{0, 20}, {up, 150}, {down, 20}, {1, 20}});
        Turn(elbow, kCreatureAxisX, {{0, 10}, {up, 50}, {down, 0}, {1, 10}});
    }

    // Down on the knees: the pelvis sunk as the bent legs take it.
    void Kneel(std::initializer_list<CreatureKey> pelvis, std::initializer_list<CreatureKey> hips,
               std::initializer_list<CreatureKey> knees) {
        Turn(kAlienPelvis, kCreatureAxisX, pelvis);
        Turn(kAlienLhip, kCreatureAxisX, hips);
        Turn(kAlienRhip, kCreatureAxisX, hips);
        Turn(kAlienLknee, kCreatureAxisX, knees);
        Turn(kAlienRknee, kCreatureAxisX, knees);
    }

    // The hind legs (eight bones from first on) stepping against the
    // front legs on their side.
    void HindLegs(uint32_t first, float swing, float bend, bool twice) {
        if (!twice) {
            Turn(first, kCreatureAxisX, {{0, -swing}, {0.5f, swing}, {1, -swing}});
            Turn(first + 4, kCreatureAxisX, {{0, swing}, {0.5f, -swing}, {1, swing}});
            Turn(first + 1, kCreatureAxisX, {{0, 0}, {0.5f, 0}, {0.75f, bend}, {1, 0}});
            Turn(first + 5, kCreatureAxisX, {{0, 0}, {0.25f, bend}, {0.5f, 0}, {1, 0}});
            return;
        }
        Turn(first, kCreatureAxisX,
             {{0, -swing}, {0.25f, swing}, {0.5f, -swing}, {0.75f, swing}, {1, -swing}});
        Turn(first + 4, kCreatureAxisX,
             {{0, swing}, {0.25f, -swing}, {0.5f, swing}, {0.75f, -swing}, {1, swing}});
        Turn(first + 1, kCreatureAxisX, {{0, 10}, {0.375f, bend}, {0.5f, 10}, {0.875f, bend}, {1, 10}});
        Turn(first + 5, kCreatureAxisX, {{0, 10}, {0.125f, bend}, {0.25f, 10}, {0.625f, bend}, {1, 10}});
    }

    // A bone no track moves yet held at its bind offset, so that a layer
    // turning it adds to a placed bone.
    void Keep(uint32_t bone) {
        for (const AnimTrackDesc& track : m_animation.tracks)
            if (track.bone == bone) return;
        Turn(bone, kCreatureAxisX, {{0, 0}, {1, 0}});
    }

    AnimationDesc Take() { return std::move(m_animation); }

private:
    const std::vector<CreatureBone>& m_bones;
    float m_scale;
    AnimationDesc m_animation;
};

// A clip's length in seconds.
float AlienClipLength(const std::string& clip) {
    if (clip == "scan" || clip == "fatality") return 2.0f;
    if (clip == "birth") return 1.5f;
    if (clip == "born") return 0.8f;
    if (clip == "drop") return kAlienDropSeconds;
    if (clip == "leap_low" || clip == "leap_high") return kAlienLeapSeconds;
    if (clip == "land" || clip == "crouch") return 0.5f;
    if (clip == "kick" || clip == "stamp") return 1.2f;
    if (clip == "stun") return 2.0f;
    return 1.0f;
}

// q = a * b (x, y, z, w).
void AlienQuatMultiply(const float (&a)[4], const float (&b)[4], float (&q)[4]) {
    q[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    q[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    q[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    q[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// A layer's clip i: a static pose of one rotation-only key, no offset, so
// that it adds to the pose beneath. The aim's corners in the order of its
// files (x low and high at y low, then at y high); a one-parameter
// layer's low then high end.
AnimationDesc AlienLayerPose(const AlienLayer& layer, int i) {
    float rotation[4];
    if (layer.parameterY != nullptr) {
        const float x = (i & 1) ? layer.xHigh : layer.xLow, y = (i & 2) ? layer.yHigh : layer.yLow;
        float turn[4], tilt[4];
        AxisAngleQuat(turn, 0.0f, 1.0f, 0.0f, -x);
        AxisAngleQuat(tilt, 1.0f, 0.0f, 0.0f, y);
        AlienQuatMultiply(turn, tilt, rotation);
    } else {
        AxisAngleQuat(rotation, layer.axis == kCreatureAxisX ? 1.0f : 0.0f,
                      layer.axis == kCreatureAxisY ? 1.0f : 0.0f, layer.axis == kCreatureAxisZ ? 1.0f : 0.0f,
                      i == 0 ? layer.lowDegrees : layer.highDegrees);
    }
    AnimationDesc animation;
    animation.length = 0.0f;
    AnimTrackDesc track;
    track.bone = layer.bone;
    track.keyType = 2;
    AnimKeyDesc key;
    for (int k = 0; k < 4; ++k) key.rotation[k] = rotation[k];
    track.keys.push_back(key);
    animation.tracks.push_back(track);
    return animation;
}

int AlienLayerClipCount(const AlienLayer& layer) {
    return layer.parameterY != nullptr ? 4 : 2;
}

std::string AlienLayerClipName(const AlienLayer& layer, int i) {
    return std::string(layer.name) + "_" + std::to_string(i);
}

// The clip of an alien by name; an empty animation for a name it does not
// know.
AnimationDesc MakeAlienClip(const AlienModelDesc& desc, const std::vector<CreatureBone>& bones,
                            const std::string& clip) {
    const float s = desc.scale;
    AlienClipBuilder a(bones, s, AlienClipLength(clip));
    if (clip == "idle") {
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -4}, {0.5f, -7}, {1, -4}});
        a.Turn(kAlienHead, kCreatureAxisY, {{0, 0}, {0.5f, 10}, {1, 0}});
        a.ArmsAt(12, 12);
    } else if (clip == "aggressive") {
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -18}, {0.5f, -22}, {1, -18}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 45}, {0.5f, 55}, {1, 45}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 55}, {0.5f, 45}, {1, 55}});
        a.Kneel({{0, 0, 0, -0.08f}, {1, 0, 0, -0.08f}}, {{0, 20}, {1, 20}}, {{0, -30}, {1, -30}});
    } else if (clip == "walk") {
        a.Root(0, 0, kWalkerWalkSpeed * s, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -6}, {0.25f, -8}, {0.5f, -6}, {0.75f, -8}, {1, -6}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, -15}, {0.5f, 15}, {1, -15}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 15}, {0.5f, -15}, {1, 15}});
        a.Legs(25, 35, false);
    } else if (clip == "run" || clip == "run_scary") {
        a.Root(0, 0, kWalkerRunSpeed * s, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -15}, {1, -15}});
        if (clip == "run") {
            a.Turn(kAlienLshoulder, kCreatureAxisX,
                   {{0, 40}, {0.25f, 100}, {0.5f, 40}, {0.75f, 100}, {1, 40}});
            a.Turn(kAlienRshoulder, kCreatureAxisX,
                   {{0, 100}, {0.25f, 40}, {0.5f, 100}, {0.75f, 40}, {1, 100}});
        } else {
            // Panic: the arms flung up and flailing, the head thrown back.
            a.Turn(kAlienLshoulder, kCreatureAxisZ,
                   {{0, -150}, {0.25f, -170}, {0.5f, -150}, {0.75f, -170}, {1, -150}});
            a.Turn(kAlienRshoulder, kCreatureAxisZ,
                   {{0, 170}, {0.25f, 150}, {0.5f, 170}, {0.75f, 150}, {1, 170}});
            a.Turn(kAlienHead, kCreatureAxisX, {{0, 20}, {1, 20}});
        }
        a.Legs(40, 70, true);
    } else if (clip == "rot_left" || clip == "rot_right") {
        a.Root(0, 0, 0, clip == "rot_left" ? -90.0f : 90.0f);
        a.ArmsAt(12, 12);
        a.Legs(10, 20, false);
    } else if (clip == "pain") {
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -5}, {0.25f, -30}, {1, -5}});
        a.Turn(kAlienHead, kCreatureAxisX, {{0, 0}, {0.25f, -20}, {1, 0}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 12}, {0.25f, 50}, {1, 12}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 12}, {0.25f, 50}, {1, 12}});
    } else if (clip == "die" || clip == "fatality") {
        // The knees give and the body folds forward; the fatality first
        // reels back from the blow.
        a.Root(0, 0, 0, 0);
        if (clip == "fatality")
            a.Turn(kAlienSpine, kCreatureAxisX, {{0, 0}, {0.25f, 25}, {0.5f, -10}, {1, -70}});
        else
            a.Turn(kAlienSpine, kCreatureAxisX, {{0, -5}, {0.5f, -40}, {1, -70}});
        a.Turn(kAlienHead, kCreatureAxisX, {{0, 0}, {1, -30}});
        a.ArmsAt(10, 10);
        a.Kneel({{0, 0}, {1, 0, 0, -0.45f}}, {{0, 0}, {1, 80}}, {{0, 0}, {1, -120}});
    } else if (clip == "strike_both" || clip == "lunge_both") {
        // The right hand's blow, then the left's (KYV_ALIEN_STRIKES' times);
        // the lunge carries the body ahead through them.
        a.Root(0, 0, clip == "lunge_both" ? kAlienLungeDistance * s : 0.0f, 0);
        a.Turn(kAlienSpine, kCreatureAxisY, {{0, 0}, {0.3f, -25}, {0.6f, 25}, {1, 0}});
        a.Blow(kAlienRshoulder, kAlienRelbow, 0.2f, 0.4f);
        a.Blow(kAlienLshoulder, kAlienLelbow, 0.5f, 0.7f);
    } else if (clip == "strike_right") {
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisY, {{0, 0}, {0.3f, -25}, {0.55f, 30}, {1, 0}});
        a.Blow(kAlienRshoulder, kAlienRelbow, 0.3f, 0.55f);
    } else if (clip == "slam" || clip == "birth") {
        // Both arms high and down; the birth bends over as the sacs open.
        a.Root(0, 0, 0, 0);
        const float bow = clip == "birth" ? -45.0f : -30.0f;
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -5}, {0.4f, 10}, {0.6f, bow}, {1, -5}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 12}, {0.4f, 170}, {0.6f, 30}, {1, 12}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 12}, {0.4f, 170}, {0.6f, 30}, {1, 12}});
        a.Turn(kAlienLknee, kCreatureAxisX, {{0, 0}, {0.6f, -25}, {1, 0}});
        a.Turn(kAlienRknee, kCreatureAxisX, {{0, 0}, {0.6f, -25}, {1, 0}});
    } else if (clip == "scan") {
        // Bent to the point, the head sweeping side to side under the beam.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -5}, {0.1f, -25}, {0.9f, -25}, {1, -5}});
        a.Turn(kAlienHead, kCreatureAxisY, {{0, 0}, {0.25f, 35}, {0.5f, -35}, {0.75f, 35}, {1, 0}});
        a.ArmsAt(30, 30);
    } else if (clip == "fire_both") {
        // The right arm thrust ahead for the first shot, the left for the
        // second.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 20}, {0.3f, 90}, {0.5f, 40}, {1, 20}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 20}, {0.3f, 40}, {0.6f, 90}, {1, 20}});
    } else if (clip == "threat") {
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, 0}, {0.3f, 15}, {0.7f, 15}, {1, 0}});
        a.Turn(kAlienHead, kCreatureAxisX, {{0, 0}, {0.3f, 25}, {0.7f, 25}, {1, 0}});
        a.Turn(kAlienLshoulder, kCreatureAxisZ, {{0, 0}, {0.3f, -120}, {0.7f, -120}, {1, 0}});
        a.Turn(kAlienRshoulder, kCreatureAxisZ, {{0, 0}, {0.3f, 120}, {0.7f, 120}, {1, 0}});
    } else if (clip == "gun_ready") {
        // The gun held ahead in the right fist (where the demo's chain gun
        // binds, its def's Rwrist), the left hand under it.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -4}, {0.5f, -6}, {1, -4}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 85}, {1, 85}});
        a.Turn(kAlienRelbow, kCreatureAxisX, {{0, 5}, {1, 5}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 60}, {1, 60}});
    } else if (clip.rfind("blow_", 0) == 0) {
        // A club blow with the gun arm, turning into it: a quarter turn
        // each side, most of a half turn behind.
        const bool back = clip.find("back") != std::string::npos;
        const float side = clip.find("left") != std::string::npos ? -1.0f : 1.0f;
        a.Root(0, 0, 0, side * (back ? kAlienBackBlowTurn : kAlienBlowTurn));
        a.Turn(kAlienSpine, kCreatureAxisY, {{0, 0}, {0.3f, -20 * side}, {0.6f, 20 * side}, {1, 0}});
        a.Blow(kAlienRshoulder, kAlienRelbow, 0.3f, 0.6f);
    } else if (clip == "knee_down" || clip == "knee" || clip == "knee_up") {
        // Down on the knees (from standing, held there, back up).
        const float first = clip == "knee_down" ? 0.0f : 1.0f, last = clip == "knee_up" ? 0.0f : 1.0f;
        a.Root(0, 0, 0, 0);
        a.Kneel({{0, 0, 0, -0.45f * first}, {1, 0, 0, -0.45f * last}}, {{0, 80 * first}, {1, 80 * last}},
                {{0, -120 * first}, {1, -120 * last}});
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -10}, {0.5f, -20}, {1, -10}});
    } else if (clip == "hang") {
        // Clinging upside: arms up to the hold, knees drawn in, swaying.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 170}, {0.5f, 160}, {1, 170}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 160}, {0.5f, 170}, {1, 160}});
        a.Turn(kAlienLhip, kCreatureAxisX, {{0, 60}, {1, 60}});
        a.Turn(kAlienRhip, kCreatureAxisX, {{0, 60}, {1, 60}});
        a.Turn(kAlienLknee, kCreatureAxisX, {{0, -90}, {1, -90}});
        a.Turn(kAlienRknee, kCreatureAxisX, {{0, -90}, {1, -90}});
    } else if (clip == "drop") {
        // Letting go: the hold's arms open and the body drops away.
        a.Root(0, -kAlienDropDistance, 0, 0);
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 170}, {1, 90}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 170}, {1, 90}});
    } else if (clip == "fall") {
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienLshoulder, kCreatureAxisZ, {{0, -100}, {0.5f, -120}, {1, -100}});
        a.Turn(kAlienRshoulder, kCreatureAxisZ, {{0, 100}, {0.5f, 120}, {1, 100}});
        a.Turn(kAlienLknee, kCreatureAxisX, {{0, -40}, {1, -40}});
        a.Turn(kAlienRknee, kCreatureAxisX, {{0, -40}, {1, -40}});
    } else if (clip == "land" || clip == "crouch") {
        // The knees take the landing and straighten; the crouch before a
        // leap sinks and stays down.
        a.Root(0, 0, 0, 0);
        if (clip == "land")
            a.Kneel({{0, 0, 0, -0.1f}, {0.25f, 0, 0, -0.25f}, {1, 0}}, {{0, 30}, {0.25f, 70}, {1, 0}},
                    {{0, -50}, {0.25f, -110}, {1, 0}});
        else
            a.Kneel({{0, 0}, {1, 0, 0, -0.25f}}, {{0, 0}, {1, 70}}, {{0, 0}, {1, -110}});
    } else if (clip == "leap_low" || clip == "leap_high") {
        // The take-off: ahead and up (a hop or the full height of the
        // Height range), the legs straightening.
        a.Root(0, clip == "leap_high" ? kAlienLeapHighest : kAlienLeapLowest, kAlienLeapAhead, 0);
        a.Kneel({{0, 0, 0, -0.25f}, {1, 0}}, {{0, 70}, {1, 0}}, {{0, -110}, {1, 0}});
        a.ArmsAt(120, 120);
    } else if (clip == "strafe_left" || clip == "strafe_right") {
        const float side = clip == "strafe_left" ? -1.0f : 1.0f;
        a.Root(side * kWalkerWalkSpeed * s, 0, 0, 0);
        a.Turn(kAlienLhip, kCreatureAxisZ, {{0, 0}, {0.25f, -20}, {0.5f, 0}, {0.75f, 10}, {1, 0}});
        a.Turn(kAlienRhip, kCreatureAxisZ, {{0, 0}, {0.25f, -10}, {0.5f, 0}, {0.75f, 20}, {1, 0}});
        a.ArmsAt(30, 30);
    } else if (clip == "walk_fire") {
        // Walking with the gun held ahead in the right fist.
        a.Root(0, 0, kWalkerWalkSpeed * s, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -6}, {0.25f, -8}, {0.5f, -6}, {0.75f, -8}, {1, -6}});
        a.Turn(kAlienRshoulder, kCreatureAxisX, {{0, 85}, {0.25f, 90}, {0.5f, 85}, {0.75f, 90}, {1, 85}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 30}, {1, 30}});
        a.Legs(25, 35, false);
    } else if (clip == "volley") {
        // The gun arm thrust ahead, kicked up by each of the three shots
        // (KYV_ALIEN_VOLLEY's times).
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -4}, {1, -4}});
        a.Turn(kAlienRshoulder, kCreatureAxisX,
               {{0, 75}, {0.2f, 90}, {0.3f, 78}, {0.45f, 90}, {0.55f, 78}, {0.7f, 90}, {1, 75}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 30}, {1, 30}});
    } else if (clip == "sweep_left") {
        // The left fist swung low across the body, the trunk turning into it.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisY, {{0, 0}, {0.35f, 30}, {0.6f, -30}, {1, 0}});
        a.Turn(kAlienLshoulder, kCreatureAxisX, {{0, 20}, {0.35f, 70}, {0.6f, 50}, {1, 20}});
        a.Turn(kAlienLelbow, kCreatureAxisX, {{0, 10}, {0.35f, 40}, {0.6f, 0}, {1, 10}});
    } else if (clip == "kick") {
        // The left front leg drawn up and thrust ahead.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienLhip, kCreatureAxisX, {{0, 0}, {0.3f, 40}, {0.5f, 75}, {0.7f, 10}, {1, 0}});
        a.Turn(kAlienLknee, kCreatureAxisX, {{0, 0}, {0.3f, -80}, {0.5f, -5}, {0.7f, -20}, {1, 0}});
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, 0}, {0.5f, -10}, {1, 0}});
        a.ArmsAt(20, 20);
    } else if (clip == "gallop") {
        // The charge: head down, the legs thrown out, far ahead a cycle.
        a.Root(0, 0, kAlienGallopSpeed * s, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -25}, {0.5f, -30}, {1, -25}});
        a.Turn(kAlienHead, kCreatureAxisX, {{0, -15}, {1, -15}});
        a.ArmsAt(30, 30);
        a.Legs(50, 85, true);
    } else if (clip == "stun") {
        // Reeling from the blow: thrown back, the knees giving, shaking
        // the head and recovering.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, 0}, {0.15f, 25}, {0.5f, -25}, {0.8f, -10}, {1, 0}});
        a.Turn(kAlienHead, kCreatureAxisY,
               {{0, 0}, {0.3f, 25}, {0.45f, -25}, {0.6f, 20}, {0.75f, -15}, {1, 0}});
        a.Kneel({{0, 0}, {0.4f, 0, 0, -0.2f}, {1, 0}}, {{0, 0}, {0.4f, 40}, {1, 0}},
                {{0, 0}, {0.4f, -70}, {1, 0}});
        a.ArmsAt(15, 15);
    } else if (clip == "stamp") {
        // Rearing up on the hind legs and stamping down (the shake as the
        // front feet land, halfway).
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, 0}, {0.4f, 30}, {0.5f, -15}, {1, 0}});
        a.Turn(kAlienLhip, kCreatureAxisX, {{0, 0}, {0.4f, 60}, {0.5f, 0}, {1, 0}});
        a.Turn(kAlienRhip, kCreatureAxisX, {{0, 0}, {0.4f, 60}, {0.5f, 0}, {1, 0}});
        a.Turn(kAlienLknee, kCreatureAxisX, {{0, 0}, {0.4f, -70}, {0.5f, 0}, {1, 0}});
        a.Turn(kAlienRknee, kCreatureAxisX, {{0, 0}, {0.4f, -70}, {0.5f, 0}, {1, 0}});
    } else if (clip == "born") {
        // Out of its sac: curled up, then unrolling onto its feet.
        a.Root(0, 0, 0, 0);
        a.Turn(kAlienSpine, kCreatureAxisX, {{0, -70}, {0.6f, -20}, {1, -5}});
        a.Kneel({{0, 0, 0, -0.4f}, {1, 0}}, {{0, 90}, {1, 0}}, {{0, -130}, {1, 0}});
        a.ArmsAt(12, 12);
    } else {
        return AnimationDesc{};
    }
    if (desc.hindHip != 0) {
        // Four-legged: the hind legs step as the front legs do.
        if (clip == "walk" || clip == "walk_fire")
            a.HindLegs(desc.hindHip, 25, 35, false);
        else if (clip == "run" || clip == "gallop")
            a.HindLegs(desc.hindHip, clip == "gallop" ? 50.0f : 40.0f, clip == "gallop" ? 85.0f : 70.0f,
                       true);
        else if (clip == "rot_left" || clip == "rot_right" || clip.rfind("strafe_", 0) == 0)
            a.HindLegs(desc.hindHip, 10, 20, false);
    }
    for (const AlienLayer& layer : desc.layers) a.Keep(layer.bone);
    return a.Take();
}

// The clips an alien's sequences name, each once, in order.
std::vector<std::string> AlienClipNames(const AlienModelDesc& desc) {
    std::vector<std::string> names;
    const auto add = [&](const char* clip) {
        if (clip == nullptr) return;
        for (const std::string& name : names)
            if (name == clip) return;
        names.push_back(clip);
    };
    for (const AlienSequence& sequence : desc.sequences) {
        add(sequence.clip);
        add(sequence.highClip);
    }
    for (const AlienLayer& layer : desc.layers)
        for (int i = 0; i < AlienLayerClipCount(layer); ++i) names.push_back(AlienLayerClipName(layer, i));
    return names;
}

} // namespace

const char* AlienModelKindName(AlienModelKind kind) {
    const int index = int(kind);
    return index >= 0 && index < kAlienModelKindCount ? AlienDesc(kind).name : "";
}

bool ParseAlienModelKind(const std::string& name, AlienModelKind& kind) {
    for (int i = 0; i < kAlienModelKindCount; ++i)
        if (name == AlienDesc(AlienModelKind(i)).name) {
            kind = AlienModelKind(i);
            return true;
        }
    return false;
}

float AlienModelScale(AlienModelKind kind) {
    return AlienDesc(kind).scale;
}

ModelFileDesc MakeAlienModel(AlienModelKind kind, bool meshes) {
    const AlienModelDesc& desc = AlienDesc(kind);
    ModelFileDesc model;
    model.header.slotCount = 2;
    const std::vector<CreatureBone> bones = AlienBones(desc);
    for (size_t i = 0; i < bones.size(); ++i) {
        ModelBoneDesc bone = TranslatedBoneDesc(bones[i], bones[i].parent);
        const float yaw = i >= kWalkerBoneCount ? desc.bones[i - kWalkerBoneCount].yaw : 0.0f;
        if (yaw != 0.0f) {
            // Rows are the bone's axes in model space: x turned about +y.
            const double r = double(yaw) * 3.14159265358979323846 / 180.0;
            const float c = float(std::cos(r)), sn = float(std::sin(r));
            const float rotation[9] = {c, 0.0f, -sn, 0.0f, 1.0f, 0.0f, sn, 0.0f, c};
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    bone.bind[row * 4 + column] = rotation[row * 3 + column];
            InverseRigid(bone.bind, bone.inverseBind);
        }
        model.skeleton.bones.push_back(bone);
    }
    bool first = true;
    for (const AlienPart& part : AlienParts(desc)) {
        if (meshes)
            model.meshes.push_back(
                MakeBoxMesh(kCreatureFormatXNT, part.minimum, part.maximum, part.slot, int32_t(part.bone)));
        WidenBounds(model.header.boundsMin, model.header.boundsMax, part.minimum, part.maximum, first);
        first = false;
    }
    return model;
}

std::vector<std::string> AlienModelClipNames(AlienModelKind kind) {
    return AlienClipNames(AlienDesc(kind));
}

AnimationDesc MakeAlienAnimation(AlienModelKind kind, const std::string& clip) {
    const AlienModelDesc& desc = AlienDesc(kind);
    const std::vector<std::string> names = AlienClipNames(desc);
    bool known = false;
    for (const std::string& name : names) known = known || name == clip;
    if (!known) return AnimationDesc{};
    for (const AlienLayer& layer : desc.layers)
        for (int i = 0; i < AlienLayerClipCount(layer); ++i)
            if (clip == AlienLayerClipName(layer, i)) return AlienLayerPose(layer, i);
    return MakeAlienClip(desc, AlienBones(desc), clip);
}

std::string AlienModelText(const std::string& fileName, AlienModelKind kind) {
    const AlienModelDesc& desc = AlienDesc(kind);
    const std::vector<CreatureBone> bones = AlienBones(desc);
    std::string text;
    text += "// " + std::string(desc.comment) + "\n// (" + fileName + ".mdl, its " + fileName +
            "_*.anim clips, its skin and its collision\n"
            "// model " +
            fileName + ".mdp, all written by kyvmodel alien " + desc.name +
            "): the walker's humanoid\n"
            "// of boxes at " +
            GeneratorNumber(desc.scale) +
            " times its size, facing -Z, whose root is the mover bone.\n"
            "// Hit boxes: type, bone, centre in the bone's frame, half extents. The\n"
            "// frame commands (fc) time the strikes, shots and the rest.\n";
    text += "mesh " + fileName + "\n";
    text += "physics " + fileName + "\n\n";
    text += "skin default " + fileName + "\n\n";
    text += "moverBone root\n\n";
    if (!desc.legs.empty()) {
        // The legs whose feet keep to the ground, in the order of their
        // pose parameters.
        text += "legs\n{\n";
        for (const AlienLeg& leg : desc.legs)
            text += "    (\"" + std::string(leg.bones[0]) + "\" \"" + leg.bones[1] + "\" \"" + leg.bones[2] +
                    "\" \"" + leg.bones[3] + "\")\n";
        text += "}\n\n";
    }
    text += "hitBoxes\n{\n";
    for (const AlienPart& part : AlienParts(desc)) {
        if (part.hitType == 0) continue;
        const CreatureBone& bone = bones[part.bone];
        const float origin[3] = {(part.minimum[0] + part.maximum[0]) * 0.5f - bone.x,
                                 (part.minimum[1] + part.maximum[1]) * 0.5f - bone.y,
                                 (part.minimum[2] + part.maximum[2]) * 0.5f - bone.z};
        text += "    " + std::to_string(part.hitType) + " " + bone.name + " (" + GeneratorNumber(origin[0]) +
                " " + GeneratorNumber(origin[1]) + " " + GeneratorNumber(origin[2]) + ") (" +
                GeneratorNumber((part.maximum[0] - part.minimum[0]) * 0.5f) + " " +
                GeneratorNumber((part.maximum[1] - part.minimum[1]) * 0.5f) + " " +
                GeneratorNumber((part.maximum[2] - part.minimum[2]) * 0.5f) + ")\n";
    }
    text += "}\n";
    for (const AlienLayer& layer : desc.layers) {
        // The layers the living sequences add.
        text += "\nanim " + std::string(layer.name) + "\n{\n    files {";
        for (int i = 0; i < AlienLayerClipCount(layer); ++i)
            text += " " + fileName + "_" + AlienLayerClipName(layer, i);
        text += " }\n";
        if (layer.parameterY != nullptr) {
            text += "    poseParameterX " + std::string(layer.parameterX) + " " +
                    GeneratorNumber(layer.xLow) + " " + GeneratorNumber(layer.xHigh) + "\n";
            text += "    poseParameterY " + std::string(layer.parameterY) + " " +
                    GeneratorNumber(layer.yLow) + " " + GeneratorNumber(layer.yHigh) + "\n";
        } else {
            text += "    poseParameter " + std::string(layer.parameterX) + " " + GeneratorNumber(layer.xLow) +
                    " " + GeneratorNumber(layer.xHigh) + "\n";
        }
        text += "}\n";
    }
    const int commandCount = int(desc.commands.size());
    for (const AlienSequence& sequence : desc.sequences) {
        text += "\nanim " + GeneratorLowerCase(sequence.activity) + "\n{\n";
        if (sequence.highClip != nullptr) {
            text += "    files { " + fileName + "_" + sequence.clip + " " + fileName + "_" +
                    sequence.highClip + " }\n";
            text += "    poseParameter " + std::string(sequence.parameter) + " " +
                    GeneratorNumber(sequence.low) + " " + GeneratorNumber(sequence.high) + "\n";
        } else {
            text += "    file " + fileName + "_" + sequence.clip + "\n";
        }
        text += "    activity " + std::string(sequence.activity) + "\n";
        text += FrameCommandsText(desc.commands.data(), commandCount, sequence.activity);
        if (std::string(sequence.activity) != "DEATH1")
            for (const AlienLayer& layer : desc.layers)
                text += "    addLayer " + std::string(layer.name) + "\n";
        text += "}\n";
    }
    return text;
}

std::string AlienSkinText(AlienModelKind kind) {
    const AlienModelDesc& desc = AlienDesc(kind);
    return TwoSlotSkinText(desc.comment, desc.slot0, desc.slot1);
}

std::string AlienPhysicsText(AlienModelKind kind) {
    const AlienModelDesc& desc = AlienDesc(kind);
    const std::vector<CreatureBone> bones = AlienBones(desc);
    const std::vector<AlienPart> parts = AlienParts(desc);
    const auto body = [](const char* bone, const float(&minimum)[3], const float(&maximum)[3], float share) {
        return "body " + std::string(bone) + " pos " + GeneratorNumber((minimum[0] + maximum[0]) * 0.5f) +
               " " + GeneratorNumber((minimum[1] + maximum[1]) * 0.5f) + " " +
               GeneratorNumber((minimum[2] + maximum[2]) * 0.5f) + "\nbox " +
               GeneratorNumber((maximum[0] - minimum[0]) * 0.5f * share) + " " +
               GeneratorNumber((maximum[1] - minimum[1]) * 0.5f * share) + " " +
               GeneratorNumber((maximum[2] - minimum[2]) * 0.5f * share) + "\n";
    };
    if (desc.oneBody) {
        // One box round every limb, on the pelvis: the body a kick throws.
        float minimum[3] = {}, maximum[3] = {};
        bool first = true;
        for (const AlienPart& part : parts) {
            WidenBounds(minimum, maximum, part.minimum, part.maximum, first);
            first = false;
        }
        return "# The " + std::string(desc.name) + "'s collision model: one box round the whole body.\n" +
               body(bones[kAlienPelvis].name, minimum, maximum, 1.0f);
    }
    std::string text =
        "# The " + std::string(desc.name) + "'s collision model: one box a limb, named after its bone.\n";
    std::vector<uint32_t> used; // one body a bone: its first box
    for (const AlienPart& part : parts) {
        if (part.hitType == 0 || part.bone == kAlienLankle || part.bone == kAlienRankle ||
            part.bone == kAlienLwrist || part.bone == kAlienRwrist)
            continue;
        bool taken = false;
        for (uint32_t bone : used) taken = taken || bone == part.bone;
        if (taken) continue;
        used.push_back(part.bone);
        text += body(bones[part.bone].name, part.minimum, part.maximum, kHunterBodyShare);
    }
    return text;
}

bool WriteAlienModel(const std::string& base, AlienModelKind kind, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, "alien", fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeAlienModel(kind, meshes), &error)) return false;
    const std::vector<std::string> clips = AlienModelClipNames(kind);
    if (!SaveGeneratorClips(
            base, int(clips.size()), [&](int i) { return clips[size_t(i)]; },
            [&](int i) { return MakeAlienAnimation(kind, clips[size_t(i)]); }, error))
        return false;
    return SaveGeneratorPhysics(AlienModelKindName(kind), base + ".mdp", AlienPhysicsText(kind), error) &&
           SaveGeneratorText(base + ".model", AlienModelText(fileName, kind), error) &&
           SaveGeneratorText(base + ".mdf", AlienSkinText(kind), error);
}

} // namespace kyv::modeltool
