// The walker: a small humanoid of boxes for the zombies, its ten
// sequences, its description, skins and collision model (ModelGenerators.h).
// The numbers live in the tables below; the texts are made from them, so
// the hit boxes and the capsules stay where the boxes are.
#include <cmath>
#include <filesystem>
#include <string>

#include "tools/model/GeneratorParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

const WalkerSequence kWalkerSequences[kWalkerSequenceCount] = {
    {"idle", "IDLE", 1, true},
    {"walk", "WALK", 9, true},
    {"run", "RUN", 10, true},
    {"rot_left", "ROT_LEFT", 12, true},
    {"rot_right", "ROT_RIGHT", 13, true},
    {"attack", "ATTACK", 14, false},
    {"stun", "STUN", 177, false},
    {"spec_attack", "SPEC_ATTACK", 16, false},
    {"pain", "PAIN", 135, false},
    {"die", "DEATH1", 178, false},
};

// The names become file suffixes, so a base of "zombie" gives zombie_top.mdl and zombie_legs.mdl.
// WriteWalker and WalkerPieceModelText each build the name from this table, which keeps a piece's
// description pointing at the mesh written beside it.
const char* const kWalkerPieceNames[kWalkerPieceCount] = {"top", "legs"};

namespace {

// One format serves the walker, its pieces and the player, since MakeWalkerModel builds the boxes
// of all three.
constexpr uint32_t kWalkerFormatXNT = 14;

// A joint of the bind pose. Only a position is kept, no rotation, so a bone's frame has the
// model's axes and a plain subtraction turns a model-space point into a bone-space one. The limb
// tracks and the hit box text both count on that.
struct WalkerBone {
    const char* name;
    // An index into kWalkerBones, or -1 for the root. The player's extra bones use walker indices
    // here too, which hold because they are appended after the walker's.
    int32_t parent;
    // Model space, not relative to the parent: Lelbow stands at y 1.17 and its parent Lshoulder at
    // 1.45, so the offset used in a track is -0.28.
    float x, y, z;
};

// Model-space joints; every parent comes before its children.
constexpr WalkerBone kWalkerBones[kWalkerBoneCount] = {
    {"root", -1, 0.0f, 0.0f, 0.0f},        // 0 the mover bone
    {"Pelvis", 0, 0.0f, 0.95f, 0.0f},      // 1
    {"Spine", 1, 0.0f, 1.05f, 0.0f},       // 2
    {"Head", 2, 0.0f, 1.55f, 0.0f},        // 3
    {"lp_camera", 3, 0.0f, 1.68f, -0.12f}, // 4 the eye
    {"Lshoulder", 2, -0.26f, 1.45f, 0.0f}, // 5
    {"Lelbow", 5, -0.26f, 1.17f, 0.0f},    // 6
    {"Lwrist", 6, -0.26f, 0.9f, 0.0f},     // 7
    {"Rshoulder", 2, 0.26f, 1.45f, 0.0f},  // 8
    {"Relbow", 8, 0.26f, 1.17f, 0.0f},     // 9
    {"Rwrist", 9, 0.26f, 0.9f, 0.0f},      // 10
    {"Fire_01", 10, 0.26f, 0.8f, -0.06f},  // 11 under the right hand
    {"Lhip", 1, -0.1f, 0.88f, 0.0f},       // 12
    {"Lknee", 12, -0.1f, 0.5f, 0.0f},      // 13
    {"Lankle", 13, -0.1f, 0.08f, 0.0f},    // 14
    {"Ltoe", 14, -0.1f, 0.03f, -0.12f},    // 15
    {"Rhip", 1, 0.1f, 0.88f, 0.0f},        // 16
    {"Rknee", 16, 0.1f, 0.5f, 0.0f},       // 17
    {"Rankle", 17, 0.1f, 0.08f, 0.0f},     // 18
    {"Rtoe", 18, 0.1f, 0.03f, -0.12f},     // 19
};

// Each value must equal the row of its bone in kWalkerBones, because the enumerators index that
// table and the built skeleton directly. A bone put in the middle of one list has to go into the
// same place in the other, or tracks, boxes and hit boxes move to the wrong joints. kEye is the
// row lp_camera, kFire the row Fire_01.
enum WalkerBoneIndex : uint32_t {
    kRoot = 0,
    kPelvis,
    kSpine,
    kHead,
    kEye,
    kLshoulder,
    kLelbow,
    kLwrist,
    kRshoulder,
    kRelbow,
    kRwrist,
    kFire,
    kLhip,
    kLknee,
    kLankle,
    kLtoe,
    kRhip,
    kRknee,
    kRankle,
    kRtoe
};

// One visible box, carried whole by a single bone: nothing is shared between two bones, so a joint
// bends by one box turning against the next. The same corners feed the mesh and the model's
// bounds.
struct WalkerPart {
    uint32_t bone;
    uint16_t slot; // 0 clothes, 1 skin
    float minimum[3];
    float maximum[3];
};

// The boxes in model space, on the bone they move with.
constexpr WalkerPart kWalkerParts[] = {
    {kPelvis, 0, {-0.17f, 0.84f, -0.1f}, {0.17f, 1.05f, 0.1f}},
    {kSpine, 0, {-0.2f, 1.05f, -0.12f}, {0.2f, 1.5f, 0.12f}},
    {kHead, 1, {-0.11f, 1.55f, -0.12f}, {0.11f, 1.8f, 0.1f}},
    {kLshoulder, 0, {-0.31f, 1.17f, -0.05f}, {-0.21f, 1.48f, 0.05f}},
    {kLelbow, 0, {-0.3f, 0.9f, -0.045f}, {-0.22f, 1.17f, 0.045f}},
    {kLwrist, 1, {-0.29f, 0.77f, -0.04f}, {-0.23f, 0.9f, 0.04f}},
    {kRshoulder, 0, {0.21f, 1.17f, -0.05f}, {0.31f, 1.48f, 0.05f}},
    {kRelbow, 0, {0.22f, 0.9f, -0.045f}, {0.3f, 1.17f, 0.045f}},
    {kRwrist, 1, {0.23f, 0.77f, -0.04f}, {0.29f, 0.9f, 0.04f}},
    {kLhip, 0, {-0.17f, 0.5f, -0.075f}, {-0.03f, 0.88f, 0.075f}},
    {kLknee, 0, {-0.16f, 0.08f, -0.065f}, {-0.04f, 0.5f, 0.065f}},
    {kLankle, 0, {-0.16f, 0.0f, -0.12f}, {-0.04f, 0.1f, 0.07f}},
    {kLtoe, 0, {-0.16f, 0.0f, -0.2f}, {-0.04f, 0.06f, -0.12f}},
    {kRhip, 0, {0.03f, 0.5f, -0.075f}, {0.17f, 0.88f, 0.075f}},
    {kRknee, 0, {0.04f, 0.08f, -0.065f}, {0.16f, 0.5f, 0.065f}},
    {kRankle, 0, {0.04f, 0.0f, -0.12f}, {0.16f, 0.1f, 0.07f}},
    {kRtoe, 0, {0.04f, 0.0f, -0.2f}, {0.16f, 0.06f, -0.12f}},
};

// Hit boxes as model-space boxes; the description gives them in their
// bone's frame. The forearm's box takes in the hand, the shin's the foot.
struct WalkerHitBox {
    int32_t type; // 1 head, 2 torso, 3 arm, 4 leg
    // The hand and the foot are covered through the forearm's and the shin's bone. That works
    // while the clips have no tracks for wrists, ankles or toes; a clip that turned a wrist would
    // move the hand out of its hit box.
    uint32_t bone;
    float minimum[3];
    float maximum[3];
};

// The order here is the order of the lines in the description. The walker and the player share the
// list through WalkerHitBoxText, so a change shows in both.
constexpr WalkerHitBox kWalkerHitBoxes[] = {
    {1, kHead, {-0.11f, 1.55f, -0.12f}, {0.11f, 1.8f, 0.1f}},
    {2, kSpine, {-0.2f, 1.05f, -0.12f}, {0.2f, 1.5f, 0.12f}},
    {2, kPelvis, {-0.17f, 0.84f, -0.1f}, {0.17f, 1.05f, 0.1f}},
    {3, kLshoulder, {-0.31f, 1.17f, -0.05f}, {-0.21f, 1.48f, 0.05f}},
    {3, kLelbow, {-0.3f, 0.77f, -0.045f}, {-0.22f, 1.17f, 0.045f}},
    {3, kRshoulder, {0.21f, 1.17f, -0.05f}, {0.31f, 1.48f, 0.05f}},
    {3, kRelbow, {0.22f, 0.77f, -0.045f}, {0.3f, 1.17f, 0.045f}},
    {4, kLhip, {-0.17f, 0.5f, -0.075f}, {-0.03f, 0.88f, 0.075f}},
    {4, kLknee, {-0.16f, 0.0f, -0.2f}, {-0.04f, 0.5f, 0.07f}},
    {4, kRhip, {0.03f, 0.5f, -0.075f}, {0.17f, 0.88f, 0.075f}},
    {4, kRknee, {0.04f, 0.0f, -0.2f}, {0.16f, 0.5f, 0.07f}},
};

// The collision model: an upright capsule inside each limb's box (model
// space centre, radius, height between the caps), apart from each other so
// that a ragdoll's neighbours do not start in contact.
struct WalkerCapsule {
    // Names the body: the collision text takes the bone's name from kWalkerBones, and a piece
    // keeps the capsules whose bone it has.
    uint32_t bone;
    float centre[3];
    float radius;
    // The whole capsule is this plus twice the radius. With 0 it is a plain sphere, as for the
    // pelvis.
    float height;
};

// The gaps are small, so a changed radius or height should be checked against the neighbours. The
// pelvis sphere reaches up to 0.95 + 0.09 = 1.04, and the spine's capsule starts at 1.28 - 0.08 -
// 0.13 = 1.07, which leaves 0.03. Between forearm and upper arm it is less: 0.98 + 0.14 + 0.045 =
// 1.165 against 1.32 - 0.09 - 0.05 = 1.18.
constexpr WalkerCapsule kWalkerCapsules[] = {
    {kPelvis, {0.0f, 0.95f, 0.0f}, 0.09f, 0.0f},     {kSpine, {0.0f, 1.28f, 0.0f}, 0.13f, 0.16f},
    {kHead, {0.0f, 1.675f, -0.01f}, 0.1f, 0.04f},    {kLshoulder, {-0.26f, 1.32f, 0.0f}, 0.05f, 0.18f},
    {kLelbow, {-0.26f, 0.98f, 0.0f}, 0.045f, 0.28f}, {kRshoulder, {0.26f, 1.32f, 0.0f}, 0.05f, 0.18f},
    {kRelbow, {0.26f, 0.98f, 0.0f}, 0.045f, 0.28f},  {kLhip, {-0.1f, 0.68f, 0.0f}, 0.06f, 0.22f},
    {kLknee, {-0.1f, 0.28f, 0.0f}, 0.055f, 0.3f},    {kRhip, {0.1f, 0.68f, 0.0f}, 0.06f, 0.22f},
    {kRknee, {0.1f, 0.28f, 0.0f}, 0.055f, 0.3f},
};

// The pieces a chopped walker falls into: bones of the walker, parents
// before children, the first the piece's root.
// In the order of kWalkerPieceNames.
struct WalkerPieceBones {
    uint32_t bones[10];
    // How many entries of bones are in use. The legs fill nine of the ten places and the last one
    // is zero, which is also the valid index kRoot, so a loop has to stop at count and can't look
    // for an end mark.
    uint32_t count;
};

// Together the two lists hold the walker's bones except the mover bone, each once. Spine and
// Pelvis come first because their parents are outside their piece: the parent lookup gives -1 for
// them, and that makes them roots.
constexpr WalkerPieceBones kWalkerPieceBones[kWalkerPieceCount] = {
    {{kSpine, kHead, kEye, kLshoulder, kLelbow, kLwrist, kRshoulder, kRelbow, kRwrist, kFire}, 10},
    {{kPelvis, kLhip, kLknee, kLankle, kLtoe, kRhip, kRknee, kRankle, kRtoe}, 9},
};

// The index of the walker's bone within the piece, -1 when it has none.
int32_t WalkerPieceIndex(const WalkerPieceBones& piece, uint32_t bone) {
    // A plain search, as a piece has ten bones at most. The position found is the bone's index in
    // the piece's own skeleton: kHead is 3 in the walker but 1 in the top piece.
    for (uint32_t i = 0; i < piece.count; ++i)
        if (piece.bones[i] == bone) return int32_t(i);
    // MakeWalkerModel uses this value in two ways: as a parent it makes the bone a root, and for a
    // box or capsule it means the part belongs to another piece and is left out.
    return -1;
}

// One key of a limb: a turn of degrees about +x (forward for a limb that
// hangs down), +y or +z at a cycle position.
struct WalkerTurn {
    // From 0 to 1. The walker's and the player's moving clips last one second, so the same number
    // is also the time in seconds.
    float time;
    // The sign depends on which way the bone points. About +x a positive turn brings a hanging arm
    // or leg forward but tips the upright spine or head back, so leaning forward is negative
    // there, and so is bending a knee.
    float degrees;
};

// A posrot track of a bone that keeps its bind offset from its parent and
// turns about one axis through the keys.
AnimTrackDesc WalkerLimbTrack(uint32_t bone, int axis, std::initializer_list<WalkerTurn> turns) {
    // Looks in the walker's table alone, so the bone must be one of WalkerBoneIndex; the player's
    // LP_right and LP_shield can't be animated through this function.
    const WalkerBone& b = kWalkerBones[bone];
    // Null for the mover bone, whose model-space position then serves as its offset.
    const WalkerBone* parent = b.parent >= 0 ? &kWalkerBones[b.parent] : nullptr;
    AnimTrackDesc track;
    track.bone = bone;
    // A key of this type carries a position as well as a rotation, so the offset below has to be
    // filled in for each key, even though it is the same throughout the track.
    track.keyType = 0;
    for (const WalkerTurn& turn : turns) {
        AnimKeyDesc key;
        key.time = turn.time;
        // The bind offset from the parent, here in x and likewise in y and z below. For Rknee it
        // is 0 in x and 0.5 - 0.88 = -0.38 in y. It keeps the joint in its place, so that the turn
        // pivots about the joint and the limb keeps its length.
        key.position[0] = parent ? b.x - parent->x : b.x;
        key.position[1] = parent ? b.y - parent->y : b.y;
        key.position[2] = parent ? b.z - parent->z : b.z;
        // The axis number becomes a unit vector: 0 gives (1, 0, 0), 1 gives (0, 1, 0), 2 gives (0,
        // 0, 1). Another number would leave the zero vector, which is no axis to turn about, so
        // callers pass the kAxis constants.
        AxisAngleQuat(key.rotation, axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f,
                      turn.degrees);
        track.keys.push_back(key);
    }
    return track;
}

// The mover bone: distance units ahead (-z) and degrees about +y over the
// cycle, evenly, in quarter steps.
AnimTrackDesc WalkerRootTrack(float distance, float degrees) {
    AnimTrackDesc track;
    track.bone = kRoot;
    track.keyType = 0;
    // Five keys, both ends included. Turning by 90 degrees gives 0, 22.5, 45, 67.5 and 90, so
    // neighbouring keys are never far apart and the speed is even over the cycle.
    for (int k = 0; k <= 4; ++k) {
        // The cast matters: in whole numbers k / 4 would be 0 up to the last key. Quarters are
        // exact in a float, so the last key falls on 1 exactly.
        const float t = float(k) / 4.0f;
        AnimKeyDesc key;
        key.time = t;
        // Ahead is -z, hence the minus. As the clips last one second, the distance passed in is
        // also the speed: the walk passes kWalkerWalkSpeed and covers just that in a cycle.
        key.position[2] = -distance * t;
        AxisAngleQuat(key.rotation, 0.0f, 1.0f, 0.0f, degrees * t);
        track.keys.push_back(key);
    }
    return track;
}

// These numbers are the ones WalkerLimbTrack compares its axis with. The axis in between, kAxisY,
// is declared further down with the player's clips.
constexpr int kAxisX = 0;
constexpr int kAxisZ = 2;

// Legs stepping in place or along: the hips swing by swing degrees, two
// steps per cycle (four with double), the knee bending as its leg comes
// back through.
void WalkerLegs(AnimationDesc& animation, float swing, float bend, bool twice) {
    // The single cycle is for walking and turning on the spot, the double one for running. Both
    // append four tracks, hips and knees, so a caller must not add tracks of its own for those
    // bones.
    if (!twice) {
        // With a swing of 25 the left hip goes 25, -25, 25 while the right goes -25, 25, -25. The
        // left leg is foremost at 0 and the right at 0.5, the times of the player's WALK
        // footsteps; if these keys move, the footsteps in kPlayerFrameCommands have to follow.
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, swing}, {0.5f, -swing}, {1, swing}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, -swing}, {0.5f, swing}, {1, -swing}}));
        // The bend peaks at 0.25, halfway between two extremes of the left hip, and the right knee
        // does the same at 0.75. The value is negated because a negative turn about +x folds the
        // shin backwards.
        animation.tracks.push_back(
            WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.25f, -bend}, {0.5f, 0}, {1, 0}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.5f, 0}, {0.75f, -bend}, {1, 0}}));
        return;
    }
    // The same pattern at twice the rate: with a swing of 40 the left hip reads 40, -40, 40, -40,
    // 40 at each quarter. The left leg is foremost at 0 and 0.5, the right at 0.25 and 0.75, which
    // are the times of the RUN footsteps.
    animation.tracks.push_back(WalkerLimbTrack(
        kLhip, kAxisX, {{0, swing}, {0.25f, -swing}, {0.5f, swing}, {0.75f, -swing}, {1, swing}}));
    animation.tracks.push_back(WalkerLimbTrack(
        kRhip, kAxisX, {{0, -swing}, {0.25f, swing}, {0.5f, -swing}, {0.75f, swing}, {1, -swing}}));
    // Between the bends the knees stay at -10 instead of 0, so a running leg is never quite
    // straight. First and last key agree, so the loop closes without a jump.
    animation.tracks.push_back(WalkerLimbTrack(
        kLknee, kAxisX, {{0, -10}, {0.125f, -bend}, {0.25f, -10}, {0.625f, -bend}, {0.75f, -10}, {1, -10}}));
    animation.tracks.push_back(
        WalkerLimbTrack(kRknee, kAxisX, {{0, -10}, {0.375f, -bend}, {0.5f, -10}, {0.875f, -bend}, {1, -10}}));
}

// Both arms held out ahead, the zombie way, swaying by sway degrees in
// opposite phase.
void WalkerArmsAhead(AnimationDesc& animation, float ahead, float sway) {
    // For the walk, ahead 80 and sway 8 give 72, 88, 72 on the left and 88, 72, 88 on the right.
    // An arm hangs at 0 and is level with the shoulder at 90, before the lean of the spine is
    // added.
    animation.tracks.push_back(
        WalkerLimbTrack(kLshoulder, kAxisX, {{0, ahead - sway}, {0.5f, ahead + sway}, {1, ahead - sway}}));
    animation.tracks.push_back(
        WalkerLimbTrack(kRshoulder, kAxisX, {{0, ahead + sway}, {0.5f, ahead - sway}, {1, ahead + sway}}));
}

} // namespace

namespace {

// The player's bones after the walker's: where its sword and its shield
// are bound (the rifle takes the walker's Rwrist).
constexpr WalkerBone kPlayerExtraBones[kPlayerBoneCount - kWalkerBoneCount] = {
    {"LP_right", int32_t(kRwrist), 0.26f, 0.8f, -0.02f},  // in the right fist
    {"LP_shield", int32_t(kLelbow), -0.33f, 1.05f, 0.0f}, // outside the left forearm
};

// The player's camera bone, in place of the walker's eye.
constexpr WalkerBone kPlayerCameraBone = {"lp_camera", int32_t(kPelvis), 0.0f, kPlayerCameraBoneHeight, 0.0f};

// The walker's bones that piece lists (all of them without a piece), the
// player's own after them when asked, their boxes and bounds.
ModelFileDesc MakeWalkerModel(const WalkerPieceBones* piece, bool meshes, bool player = false) {
    // The one builder behind the walker, its pieces and the player. A piece is given by its bone
    // list; null means the whole body.
    ModelFileDesc model;
    model.header.slotCount = uint16_t(kWalkerSlotCount);
    const uint32_t count = piece ? piece->count : kWalkerBoneCount;
    for (uint32_t i = 0; i < count; ++i) {
        // Without a piece the position in the skeleton is the row in kWalkerBones; with one, the
        // piece's list is walked instead and the bones are numbered afresh from 0.
        const WalkerBone& b = kWalkerBones[piece ? piece->bones[i] : i];
        int32_t parent = b.parent;
        // The table's parent is a walker index and has to become an index within the piece. A
        // parent of -1 is left alone, since cast to unsigned it would be a huge number. For the
        // legs, Lknee's parent 12 becomes 1, while Pelvis loses its parent 0 and becomes the root.
        if (parent >= 0 && piece != nullptr) parent = WalkerPieceIndex(*piece, uint32_t(parent));
        model.skeleton.bones.push_back(TranslatedBoneDesc(b, parent));
    }
    // Both steps need the whole skeleton: kEye is a position in it only when the bones were
    // numbered by the walker's table. In a piece that place would belong to another bone or to
    // none.
    if (player && piece == nullptr) {
        // The character camera raises its pivot cam_charVertOffs over this
        // bone: it rides the pelvis just above the ground, so that the
        // pivot stands at head height and dips as the body does.
        model.skeleton.bones[kEye] = TranslatedBoneDesc(kPlayerCameraBone, kPlayerCameraBone.parent);
        // Appended at the end, so that the walker's indices stay as they are. The tracks, boxes
        // and hit boxes made for the walker therefore fit the player without change.
        for (const WalkerBone& b : kPlayerExtraBones)
            model.skeleton.bones.push_back(TranslatedBoneDesc(b, b.parent));
    }
    // Stays true until a box has been kept, not just for the first turn of the loop. For the top
    // piece the pelvis box is skipped first, and the bounds must still start from the spine's box
    // rather than from what the header held before.
    bool first = true;
    for (const WalkerPart& part : kWalkerParts) {
        const int32_t bone = piece ? WalkerPieceIndex(*piece, part.bone) : int32_t(part.bone);
        // Skips the mesh and the bounds together, so a piece is bounded by its own boxes. The legs
        // span y 0 to 1.05, the top 0.77 to 1.8; both keep the walker's model space and are not
        // moved to an origin of their own.
        if (bone < 0) continue;
        // Only the mesh depends on this switch. The bounds are widened either way, so a model
        // written without meshes has the same header bounds as one with them.
        if (meshes)
            model.meshes.push_back(
                MakeBoxMesh(kWalkerFormatXNT, part.minimum, part.maximum, part.slot, bone));
        WidenBounds(model.header.boundsMin, model.header.boundsMax, part.minimum, part.maximum, first);
        first = false;
    }
    return model;
}

std::string WalkerPhysicsTextOf(const WalkerPieceBones* piece) {
    std::string text = "# The walker's collision model: one upright capsule a limb, named after its bone.\n";
    // Walks the capsules in table order, so the bodies of a piece come in the same order as in the
    // whole model. Spine, head and arms make six bodies for the top; pelvis and legs make five for
    // the other piece.
    for (const WalkerCapsule& capsule : kWalkerCapsules) {
        if (piece && WalkerPieceIndex(*piece, capsule.bone) < 0) continue;
        // The centre is written in model space as the table has it, unlike a hit box, whose centre
        // is taken relative to its bone. The bone's name ties the body to the skeleton, and a
        // piece keeps the walker's names, so the same line serves both.
        text += "body " + std::string(kWalkerBones[capsule.bone].name) + " pos " +
                GeneratorNumber(capsule.centre[0]) + " " + GeneratorNumber(capsule.centre[1]) + " " +
                GeneratorNumber(capsule.centre[2]) + "\n";
        text += "capsule " + GeneratorNumber(capsule.radius) + " " + GeneratorNumber(capsule.height) + "\n";
    }
    return text;
}

// The hit box block of a description: type, bone, centre in the bone's
// frame, half extents.
std::string WalkerHitBoxText() {
    std::string text;
    text += "hitBoxes\n{\n";
    for (const WalkerHitBox& box : kWalkerHitBoxes) {
        const WalkerBone& bone = kWalkerBones[box.bone];
        // The box's middle less the bone's joint. For the left shin, x is -0.1 - (-0.1) = 0, y is
        // 0.25 - 0.5 = -0.25 and z is (-0.2 + 0.07) / 2 = -0.065. The half extents written after
        // it are 0.06, 0.25 and 0.135.
        const float origin[3] = {(box.minimum[0] + box.maximum[0]) * 0.5f - bone.x,
                                 (box.minimum[1] + box.maximum[1]) * 0.5f - bone.y,
                                 (box.minimum[2] + box.maximum[2]) * 0.5f - bone.z};
        text += "    " + std::to_string(box.type) + " " + bone.name + " (";
        for (int i = 0; i < 3; ++i) {
            if (i > 0) text += ' ';
            text += GeneratorNumber(origin[i]);
        }
        text += ") (";
        for (int i = 0; i < 3; ++i) {
            if (i > 0) text += ' ';
            text += GeneratorNumber((box.maximum[i] - box.minimum[i]) * 0.5f);
        }
        text += ")\n";
    }
    text += "}\n\n";
    return text;
}

} // namespace

ModelFileDesc MakeWalker(bool meshes) {
    return MakeWalkerModel(nullptr, meshes);
}

// A piece number outside the table gives an empty model instead of reading past kWalkerPieceBones.
// The caller gets no error for it.
ModelFileDesc MakeWalkerPiece(int piece, bool meshes) {
    if (piece < 0 || piece >= kWalkerPieceCount) return ModelFileDesc{};
    return MakeWalkerModel(&kWalkerPieceBones[piece], meshes);
}

// Builds a fresh clip on each call from the name in the row, not from the index, so the table may
// be reordered freely. An index outside the table returns a clip without tracks.
AnimationDesc MakeWalkerAnimation(int index) {
    AnimationDesc animation;
    if (index < 0 || index >= kWalkerSequenceCount) return animation;
    // One second for each sequence. The root track's distances and the frame command's time both
    // rely on it: with another length the key times would no longer be seconds, nor the distances
    // speeds.
    animation.length = 1.0f;
    // Copied into a std::string so that the comparisons below look at the text; two char pointers
    // would be compared as addresses.
    const std::string name = kWalkerSequences[index].name;
    if (name == "idle") {
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // The looping clips end on the value they began with, here -3, so that the repeat doesn't
        // show. An edit to the first key needs the same edit to the last.
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -3}, {0.5f, -6}, {1, -3}}));
        animation.tracks.push_back(WalkerLimbTrack(kHead, kAxisZ, {{0, 0}, {0.5f, 8}, {1, 0}}));
        WalkerArmsAhead(animation, 70.0f, 4.0f);
    } else if (name == "walk") {
        animation.tracks.push_back(WalkerRootTrack(kWalkerWalkSpeed, 0.0f));
        // The body dips twice in a cycle, once for each step of WalkerLegs, while the head below
        // rolls from side to side once.
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisX, {{0, -8}, {0.25f, -10}, {0.5f, -8}, {0.75f, -10}, {1, -8}}));
        animation.tracks.push_back(WalkerLimbTrack(kHead, kAxisZ, {{0, -6}, {0.5f, 6}, {1, -6}}));
        WalkerArmsAhead(animation, 80.0f, 8.0f);
        WalkerLegs(animation, 25.0f, 35.0f, false);
    } else if (name == "run") {
        animation.tracks.push_back(WalkerRootTrack(kWalkerRunSpeed, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -15}, {1, -15}}));
        // The arms pump at the double rate of the legs. Written out here because WalkerArmsAhead
        // sways once in a cycle and would fall out of time with four steps.
        animation.tracks.push_back(
            WalkerLimbTrack(kLshoulder, kAxisX, {{0, 40}, {0.25f, 100}, {0.5f, 40}, {0.75f, 100}, {1, 40}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 100}, {0.25f, 40}, {0.5f, 100}, {0.75f, 40}, {1, 100}}));
        animation.tracks.push_back(WalkerLimbTrack(kLelbow, kAxisX, {{0, 40}, {1, 40}}));
        animation.tracks.push_back(WalkerLimbTrack(kRelbow, kAxisX, {{0, 40}, {1, 40}}));
        WalkerLegs(animation, 40.0f, 70.0f, true);
    } else if (name == "rot_left" || name == "rot_right") {
        animation.tracks.push_back(WalkerRootTrack(0.0f, name == "rot_left" ? -90.0f : 90.0f));
        WalkerArmsAhead(animation, 75.0f, 4.0f);
        WalkerLegs(animation, 10.0f, 20.0f, false);
    } else if (name == "attack") {
        // The right arm swings up and down on the target; the hit comes at
        // mid-swing (kWalkerAttackSeconds), the arm lowest and ahead.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.3f, 5}, {0.5f, -20}, {1, -5}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 75}, {1, 75}}));
        // Up to 160 at 0.3, nearly overhead, and down to 40 at 0.5 as the spine reaches its
        // deepest lean. The description times the hit by kWalkerAttackSeconds, so moving the 0.5
        // key means changing that constant too.
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 75}, {0.3f, 160}, {0.5f, 40}, {0.75f, 60}, {1, 75}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRelbow, kAxisX, {{0, 10}, {0.3f, 60}, {0.5f, 0}, {1, 10}}));
    } else if (name == "stun") {
        // Thrown back, arms flung out, and slowly forward again.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // Positive turns tip the spine back here, the opposite of the pain clip, where it goes to
        // -30. The jolt takes a fifth of the clip and the recovery the rest.
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.2f, 15}, {0.5f, 10}, {1, -5}}));
        animation.tracks.push_back(WalkerLimbTrack(kHead, kAxisX, {{0, 0}, {0.2f, 25}, {0.6f, 10}, {1, 0}}));
        // About +z a hanging arm moves towards +x when the turn is positive. The left arm is on
        // the -x side, so it needs -50 to go outwards where the right one needs 50.
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisZ, {{0, 0}, {0.2f, -50}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisZ, {{0, 0}, {0.2f, 50}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.3f, -25}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.3f, -25}, {1, 0}}));
    } else if (name == "pain") {
        // A flinch: the body doubles up, the head drops, and it straightens.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.25f, -30}, {1, -5}}));
        animation.tracks.push_back(WalkerLimbTrack(kHead, kAxisX, {{0, 0}, {0.25f, -20}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 70}, {0.25f, 30}, {1, 70}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 70}, {0.25f, 30}, {1, 70}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.25f, -15}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.25f, -15}, {1, 0}}));
    } else if (name == "die") {
        // The knees give, the body folds forward and the arms drop: it ends
        // slumped, as a death pose does.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // Unlike the other clips this one doesn't return to where it began, so its last keys are
        // the pose the body is left in. The player's die clip is this same animation.
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.5f, -40}, {1, -70}}));
        animation.tracks.push_back(WalkerLimbTrack(kHead, kAxisX, {{0, 0}, {1, -30}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 70}, {1, 10}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 70}, {1, 10}}));
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 0}, {1, 80}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 0}, {1, 80}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {1, -120}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {1, -120}}));
    } else {
        // spec_attack: both arms high and slammed down, the knees giving.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // This last branch also catches any name without a branch of its own, so a new row in
        // kWalkerSequences gets this slam until a branch is written for it.
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.4f, 10}, {0.6f, -30}, {1, -5}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kLshoulder, kAxisX, {{0, 75}, {0.4f, 170}, {0.6f, 30}, {1, 75}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 75}, {0.4f, 170}, {0.6f, 30}, {1, 75}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.6f, -25}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.6f, -25}, {1, 0}}));
    }
    return animation;
}

// The names put together here must match the files WriteWalker saves: the mesh, the collision
// model, the two skins and one .anim for each row of kWalkerSequences.
std::string WalkerModelText(const std::string& fileName) {
    std::string text;
    text += "// The walker (" + fileName + ".mdl, its " + fileName +
            "_*.anim sequences, its skins\n"
            "// and its collision model " +
            fileName +
            ".mdp, all written by kyvmodel walker):\n"
            "// a humanoid of boxes facing -Z whose root is the mover bone, so that\n"
            "// walking, running and turning carry the entity. Hit boxes: type, bone,\n"
            "// centre in the bone's frame, half extents (1 head, 2 torso, 3 arms,\n"
            "// 4 legs).\n";
    text += "mesh " + fileName + "\n";
    text += "physics " + fileName + "\n\n";
    text += "skin default " + fileName + "\n";
    text += "skin bloody " + fileName + "_bloody\n\n";
    // Must be the name of bone 0 in kWalkerBones, the bone WalkerRootTrack moves. It is written
    // out as text here, so renaming the bone means changing this line too.
    text += "moverBone root\n\n";
    text += WalkerHitBoxText();
    for (const WalkerSequence& sequence : kWalkerSequences) {
        // The row "walk" with a file name of "zombie" becomes "anim walk zombie_walk WALK":
        // sequence, clip file, activity.
        text += "anim " + std::string(sequence.name) + " " + fileName + "_" + sequence.name + " " +
                sequence.activity + "\n";
        // Only the plain attack gets a block with a timed command, the blow from the right hand's
        // bone. The block must follow its anim line directly, as it belongs to that sequence.
        if (std::string(sequence.name) == "attack")
            text += "{\n    time " + GeneratorNumber(kWalkerAttackSeconds) + " ai_attack1 Rwrist\n}\n";
    }
    return text;
}

// The two colours go to slot 0 and slot 1, the numbers the boxes in kWalkerParts carry. The meshes
// are the same for both skins; only the material text differs.
std::string WalkerSkinText(bool bloody) {
    // Slot 0 the clothes, slot 1 the skin.
    if (bloody)
        return TwoSlotSkinText("The walker, bloodied: clothes soaked dark red, the skin smeared.",
                               "0.45 0.07 0.05 1", "0.6 0.25 0.22 1");
    return TwoSlotSkinText("The walker: grey-green rags over a pallid skin.", "0.33 0.38 0.28 1",
                           "0.62 0.66 0.52 1");
}

std::string WalkerPhysicsText() {
    return WalkerPhysicsTextOf(nullptr);
}

// The mesh and the collision model are the piece's own, but the skins are named after the whole
// walker, so WriteWalker saves no skins for pieces. No hit boxes, mover bone or sequences are
// written. A piece number out of range gives an empty text.
std::string WalkerPieceModelText(const std::string& fileName, int piece) {
    if (piece < 0 || piece >= kWalkerPieceCount) return std::string();
    const std::string name = fileName + "_" + kWalkerPieceNames[piece];
    return "// A piece of a chopped walker (" + name + ".mdl and " + name +
           ".mdp, written by kyvmodel walker):\n"
           "// its bones are the walker's of the same names, so that it falls from\n"
           "// where they stood; the walker's skins.\n"
           "mesh " +
           name + "\nphysics " + name + "\n\nskin default " + fileName + "\nskin bloody " + fileName +
           "_bloody\n";
}

// Writes the whole set: model, clips, collision model, description and two skins, then three files
// for each piece. It stops at the first failure and returns false with error for the caller to
// read; files saved before that point are not taken back.
bool WriteWalker(const std::string& base, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, "walker", fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeWalker(meshes), &error)) return false;
    // Names and clips are asked for by the same index, so each .anim file's suffix and its content
    // come from one row of kWalkerSequences.
    if (!SaveGeneratorClips(
            base, kWalkerSequenceCount, [](int i) { return kWalkerSequences[i].name; }, MakeWalkerAnimation,
            error))
        return false;
    // The order of the tests is the order of writing, and || ends it at the first save that fails.
    if (!SaveGeneratorPhysics("walker", base + ".mdp", WalkerPhysicsText(), error) ||
        !SaveGeneratorText(base + ".model", WalkerModelText(fileName), error) ||
        !SaveGeneratorText(base + ".mdf", WalkerSkinText(false), error) ||
        !SaveGeneratorText(base + "_bloody.mdf", WalkerSkinText(true), error))
        return false;
    for (int piece = 0; piece < kWalkerPieceCount; ++piece) {
        // The same suffix WalkerPieceModelText adds to the file name, here put on the full path.
        const std::string pieceBase = base + "_" + kWalkerPieceNames[piece];
        if (!SaveModel(pieceBase + ".mdl", MakeWalkerPiece(piece, meshes), &error) ||
            !SaveGeneratorPhysics("walker", pieceBase + ".mdp",
                                  WalkerPhysicsTextOf(&kWalkerPieceBones[piece]), error) ||
            !SaveGeneratorText(pieceBase + ".model", WalkerPieceModelText(fileName, piece), error))
            return false;
    }
    return true;
}

// --- The on-foot player ----------------------------------------------------

const PlayerClip kPlayerClips[kPlayerClipCount] = {
    {"idle", true, false},      {"aim", true, false},      {"walk", true, false},
    {"run_fwd", true, false},   {"run_back", true, false}, {"run_left", true, false},
    {"run_right", true, false}, {"rot_left", true, false}, {"rot_right", true, false},
    {"attack", false, false},   {"jump", false, false},    {"fall", true, false},
    {"land", false, false},     {"harvest", true, false},  {"thrown", false, false},
    {"die", false, false},      {"look_0", false, true},   {"look_1", false, true},
    {"look_2", false, true},    {"look_3", false, true},   {"aim_0", false, true},
    {"aim_1", false, true},     {"aim_2", false, true},    {"aim_3", false, true},
    {"lean_0", false, true},    {"lean_1", false, true},   {"throw", false, false},
    {"roll", false, false},     {"kick", false, false},    {"block", true, false},
    {"reload", false, false},
};

// Each activity listed becomes a sequence of its own that plays the row's clip. The three flags
// choose the look, aim_pose and lean layers, which is why a clip may have several rows: RUN gets
// look and lean, RUN_AIM also the aim. A list must end in nullptr, since PlayerModelText reads
// until it finds one. The clip "run" is no file but stands for the blend of the four runs.
const PlayerSequenceGroup kPlayerSequences[kPlayerSequenceGroupCount] = {
    {"idle", true, false, false, {"IDLE", "STAND_AG", "STAND_SHOTGUN", nullptr}},
    {"aim",
     true,
     true,
     false,
     {"STAND_AIM", "STAND_AIM_FIRE", "STAND_AIM_FIRE_CYCLE", "STAND_AIM_AG", "STAND_AIM_FIRE_AG",
      "STAND_AIM_FIRE_CYCLE_AG", "STAND_HIP_SHOTGUN", "STAND_AIM_SHOTGUN", "STAND_HIP_FIRE_SHOTGUN",
      "STAND_AIM_FIRE_SHOTGUN", nullptr}},
    {"walk", true, false, false, {"WALK", nullptr}},
    {"run", true, false, true, {"RUN", "RUN_AG", "RUN_SHOTGUN", nullptr}},
    {"run",
     true,
     true,
     true,
     {"RUN_AIM", "RUN_AIM_FIRE", "RUN_AIM_FIRE_CYCLE", "RUN_AIM_AG", "RUN_AIM_FIRE_AG",
      "RUN_AIM_FIRE_CYCLE_AG", "RUN_HIP_SHOTGUN", "RUN_AIM_SHOTGUN", "RUN_HIP_FIRE_SHOTGUN",
      "RUN_AIM_FIRE_SHOTGUN", nullptr}},
    {"rot_left",
     true,
     false,
     false,
     {"ROT_LEFT", "ROT_BACK_LEFT", "ROT_LEFT_AG", "ROT_LEFT_SHOTGUN", nullptr}},
    {"rot_right",
     true,
     false,
     false,
     {"ROT_RIGHT", "ROT_BACK_RIGHT", "ROT_RIGHT_AG", "ROT_RIGHT_SHOTGUN", nullptr}},
    {"rot_left",
     true,
     true,
     false,
     {"AIM_ROT_LEFT", "AIM_ROT_BACK_LEFT", "AIM_ROT_LEFT_AG", "AIM_ROT_BACK_LEFT_AG", "HIP_ROT_LEFT_SHOTGUN",
      "AIM_ROT_LEFT_SHOTGUN", "HIP_ROT_BACK_LEFT_SHOTGUN", "AIM_ROT_BACK_LEFT_SHOTGUN", nullptr}},
    {"rot_right",
     true,
     true,
     false,
     {"AIM_ROT_RIGHT", "AIM_ROT_BACK_RIGHT", "AIM_ROT_RIGHT_AG", "AIM_ROT_BACK_RIGHT_AG",
      "HIP_ROT_RIGHT_SHOTGUN", "AIM_ROT_RIGHT_SHOTGUN", "HIP_ROT_BACK_RIGHT_SHOTGUN",
      "AIM_ROT_BACK_RIGHT_SHOTGUN", nullptr}},
    {"attack",
     true,
     false,
     false,
     {"ATTACK_STEP1", "ATTACK_STEP2", "ATTACK_STEP3", "ATTACK_STEP4", "ATTACK_STEP5", nullptr}},
    {"jump", true, false, false, {"STAND_JUMP", "RUN_JUMP", "STAND_JUMP_AG", "RUN_JUMP_AG", nullptr}},
    {"fall",
     true,
     false,
     false,
     {"FALL", "RUN_FALL", "LONG_FALL", "RUN_LONG_FALL", "FALL_AG", "RUN_FALL_AG", "LONG_FALL_AG",
      "RUN_LONG_FALL_AG", nullptr}},
    {"land",
     true,
     false,
     false,
     {"STAND_LANDING", "RUN_LANDING", "RUN_STOP_LANDING", "STAND_LONG_LANDING", "RUN_LONG_LANDING",
      "STAND_LANDING_AG", "RUN_LANDING_AG", "RUN_STOP_LANDING_AG", "STAND_LONG_LANDING_AG",
      "RUN_LONG_LANDING_AG", nullptr}},
    {"harvest", true, false, false, {"HARVEST_START", "HARVEST_WAIT", "HARVEST_LEAVE", nullptr}},
    {"thrown",
     false,
     false,
     false,
     {"CASTED_AWAY_FRONT", "CASTED_AWAY_BACK", "CASTED_AWAY_LEFT", "CASTED_AWAY_RIGHT", nullptr}},
    {"die", false, false, false, {"DEATH1", nullptr}},
    // The states' own sequences: the throws, the kicks, the block, the
    // reloads, and the standing and walking poses the states name that
    // share the plain clips.
    {"throw", false, false, false, {"THROW", nullptr}},
    {"roll", false, false, false, {"ROLL", nullptr}},
    {"kick",
     true,
     false,
     false,
     {"ATTACK_KICK", "ATTACK_KICK_AG", "ATTACK_LOW_KICK", "ATTACK_LOW_KICK_AG", nullptr}},
    {"block", true, false, false, {"STAND_BLOCK", nullptr}},
    {"walk", true, false, false, {"WALK_BLOCK", "SWARM_ISOLATE_WALK", nullptr}},
    {"rot_left", true, false, false, {"BLOCK_ROT_LEFT", nullptr}},
    {"rot_right", true, false, false, {"BLOCK_ROT_RIGHT", nullptr}},
    {"idle", true, false, false, {"RELAX", "THREAT", "HEADLIGHT", "SWARM_ISOLATE_STAND", nullptr}},
    {"aim", true, true, false, {"STAND_AIM_LEAVE", nullptr}},
    {"reload", true, false, false, {"STAND_RELOAD_AG", "STAND_RELOAD_SHOTGUN", nullptr}},
    {"run", true, false, true, {"RUN_FIRE", "RUN_AIM_LEAVE", "RUN_RELOAD_AG", "RUN_RELOAD_SHOTGUN", nullptr}},
};

// The frame commands the player's code reads, by sequence (times in seconds
// of the one-second clips).
const PlayerFrameCommand kPlayerFrameCommands[] = {
    // The sword's blows: the weapon's swing (slot 0) over the blow's sweep.
    {"ATTACK_STEP1", 0.3f, "ai_attack1_start", "0"},
    {"ATTACK_STEP1", 0.6f, "ai_attack1_stop", "0"},
    {"ATTACK_STEP2", 0.3f, "ai_attack1_start", "0"},
    {"ATTACK_STEP2", 0.6f, "ai_attack1_stop", "0"},
    {"ATTACK_STEP3", 0.3f, "ai_attack1_start", "0"},
    {"ATTACK_STEP3", 0.6f, "ai_attack1_stop", "0"},
    {"ATTACK_STEP4", 0.3f, "ai_attack1_start", "0"},
    {"ATTACK_STEP4", 0.6f, "ai_attack1_stop", "0"},
    {"ATTACK_STEP5", 0.3f, "ai_attack1_start", "0"},
    {"ATTACK_STEP5", 0.6f, "ai_attack1_stop", "0"},
    // The kicks: the third body slot (the def's kick, the right foot).
    {"ATTACK_KICK", 0.25f, "ai_attack1_start", "3"},
    {"ATTACK_KICK", 0.6f, "ai_attack1_stop", "3"},
    {"ATTACK_KICK_AG", 0.25f, "ai_attack1_start", "3"},
    {"ATTACK_KICK_AG", 0.6f, "ai_attack1_stop", "3"},
    {"ATTACK_LOW_KICK", 0.25f, "ai_attack1_start", "3"},
    {"ATTACK_LOW_KICK", 0.6f, "ai_attack1_stop", "3"},
    {"ATTACK_LOW_KICK_AG", 0.25f, "ai_attack1_start", "3"},
    {"ATTACK_LOW_KICK_AG", 0.6f, "ai_attack1_stop", "3"},
    // A single shot as the fire sequence starts.
    {"STAND_AIM_FIRE", 0.05f, "ai_attack2", ""},
    {"STAND_AIM_FIRE_AG", 0.05f, "ai_attack2", ""},
    {"STAND_HIP_FIRE_SHOTGUN", 0.05f, "ai_attack2", ""},
    {"STAND_AIM_FIRE_SHOTGUN", 0.05f, "ai_attack2", ""},
    {"RUN_FIRE", 0.05f, "ai_attack2", ""},
    {"RUN_AIM_FIRE", 0.05f, "ai_attack2", ""},
    {"RUN_AIM_FIRE_AG", 0.05f, "ai_attack2", ""},
    {"RUN_HIP_FIRE_SHOTGUN", 0.05f, "ai_attack2", ""},
    {"RUN_AIM_FIRE_SHOTGUN", 0.05f, "ai_attack2", ""},
    // The grenade leaves the hand as the arm comes through.
    {"THROW", 0.5f, "ai_attack4", ""},
    {"ROLL", 0.55f, "ai_attack4", ""},
    // The feet meet the ground: twice a walk cycle, four times a run's.
    {"WALK", 0.0f, "footstep_left", ""},
    {"WALK", 0.5f, "footstep_right", ""},
    {"RUN", 0.0f, "footstep_left", ""},
    {"RUN", 0.25f, "footstep_right", ""},
    {"RUN", 0.5f, "footstep_left", ""},
    {"RUN", 0.75f, "footstep_right", ""},
    {"RUN_AIM", 0.0f, "footstep_left", ""},
    {"RUN_AIM", 0.25f, "footstep_right", ""},
    {"RUN_AIM", 0.5f, "footstep_left", ""},
    {"RUN_AIM", 0.75f, "footstep_right", ""},
    {"RUN_AG", 0.0f, "footstep_left", ""},
    {"RUN_AG", 0.25f, "footstep_right", ""},
    {"RUN_AG", 0.5f, "footstep_left", ""},
    {"RUN_AG", 0.75f, "footstep_right", ""},
    {"RUN_AIM_AG", 0.0f, "footstep_left", ""},
    {"RUN_AIM_AG", 0.25f, "footstep_right", ""},
    {"RUN_AIM_AG", 0.5f, "footstep_left", ""},
    {"RUN_AIM_AG", 0.75f, "footstep_right", ""},
    // The drain's effect, from the right hand when there is nothing to
    // drain it from.
    {"HARVEST_START", 0.5f, "ai_start_pull", "Rwrist"},
    {"HARVEST_WAIT", 0.0f, "ai_start_pull", "Rwrist"},
};
// Counted by the compiler, so a new command needs no second edit. FrameCommandsText gets this with
// the table, as a bare pointer doesn't tell its length.
const int kPlayerFrameCommandCount = int(sizeof kPlayerFrameCommands / sizeof kPlayerFrameCommands[0]);

namespace {

// Turns about the upright axis twist the body. The sword blow and the overarm throw use it on the
// spine.
constexpr int kAxisY = 1;

// The mover bone carried dx, dz over the cycle, evenly (the walker's
// root track along any horizontal way).
AnimTrackDesc PlayerRootTrack(float dx, float dz) {
    AnimTrackDesc track;
    track.bone = kRoot;
    track.keyType = 0;
    for (int k = 0; k <= 4; ++k) {
        const float t = float(k) / 4.0f;
        AnimKeyDesc key;
        key.time = t;
        key.position[0] = dx * t;
        key.position[2] = dz * t;
        track.keys.push_back(key);
    }
    return track;
}

// q = a * b (x, y, z, w).
void PlayerQuatMultiply(const float (&a)[4], const float (&b)[4], float (&q)[4]) {
    // The order of the factors matters: turning a vector by q turns it by b first and then by a.
    // The result must go to an array other than a and b, because q[0] is written while a[0] and
    // b[0] are still needed for the other three.
    q[0] = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    q[1] = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    q[2] = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    q[3] = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
}

// A static layer pose: one rotation-only key turning the bone by yaw
// degrees about +y and then pitch degrees about +x, or roll degrees about
// +z; no offset, so that it adds to the pose beneath.
AnimationDesc PlayerLayerPose(uint32_t bone, float yaw, float pitch, float roll) {
    float turn[4], tilt[4], both[4], lean[4], all[4];
    AxisAngleQuat(turn, 0.0f, 1.0f, 0.0f, yaw);
    AxisAngleQuat(tilt, 1.0f, 0.0f, 0.0f, pitch);
    AxisAngleQuat(lean, 0.0f, 0.0f, 1.0f, roll);
    // The tilt is applied first and the turn about the upright axis after it, so looking up stays
    // looking up whichever way the head faces. The other order would tip the turn's own axis and
    // roll the head at the corners. The lean joins as the innermost turn; the callers give either
    // yaw and pitch or a roll, so one side of that product leaves things as they are.
    PlayerQuatMultiply(turn, tilt, both);
    PlayerQuatMultiply(both, lean, all);
    AnimationDesc animation;
    // A still pose with a single key has no duration. How far it is felt comes from the pose
    // parameters in the description.
    animation.length = 0.0f;
    AnimTrackDesc track;
    track.bone = bone;
    // Rotation only, unlike the 0 of the limb tracks. A position here would be added to the bone's
    // own offset and shift the head or the spine.
    track.keyType = 2;
    AnimKeyDesc key;
    for (int i = 0; i < 4; ++i) key.rotation[i] = all[i];
    track.keys.push_back(key);
    animation.tracks.push_back(track);
    return animation;
}

// The bones the layers turn keep their bind offset in every clip, so that
// a layer adds a turn to a placed bone instead of posing an unplaced one.
void PlayerKeepLayerBones(AnimationDesc& animation) {
    // Run on the full-body clips after their own tracks are in. The layer poses themselves skip
    // it: they must hold just the bone they turn.
    for (uint32_t bone : {uint32_t(kRoot), uint32_t(kSpine), uint32_t(kHead)}) {
        bool found = false;
        for (const AnimTrackDesc& track : animation.tracks) found = found || track.bone == bone;
        // A bone the clip already moves is left alone, so no bone gets two tracks. The walk has
        // root and spine tracks and gains one for the head; rot_left gains spine and head; thrown
        // has all three and gains none.
        if (found) continue;
        // A still track: for spine and head the bind offset with a turn of 0 at both ends, for the
        // mover bone no movement at all.
        animation.tracks.push_back(bone == kRoot ? PlayerRootTrack(0.0f, 0.0f)
                                                 : WalkerLimbTrack(bone, kAxisX, {{0, 0}, {1, 0}}));
    }
}

// Arms hanging a little out from the body, swinging by swing degrees in
// opposite phase (0: still).
void PlayerArmsDown(AnimationDesc& animation, float swing) {
    // The walk swings the arms by 20 degrees, the turns on the spot by 6. The elbows keep a steady
    // bend of 15, given as two equal keys. Shoulders and elbows are both taken here, so callers
    // add no tracks for them.
    animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, swing}, {0.5f, -swing}, {1, swing}}));
    animation.tracks.push_back(
        WalkerLimbTrack(kRshoulder, kAxisX, {{0, -swing}, {0.5f, swing}, {1, -swing}}));
    animation.tracks.push_back(WalkerLimbTrack(kLelbow, kAxisX, {{0, 15}, {1, 15}}));
    animation.tracks.push_back(WalkerLimbTrack(kRelbow, kAxisX, {{0, 15}, {1, 15}}));
}

// A run along (dx, dz) per second: legs in a double cycle, arms pumping.
AnimationDesc PlayerRun(float dx, float dz) {
    AnimationDesc animation;
    animation.length = 1.0f;
    // The direction goes into this track alone; the limbs move alike in the four runs. Their steps
    // therefore stay in phase, which lets the description blend them by MoveYaw without the legs
    // working against each other.
    animation.tracks.push_back(PlayerRootTrack(dx, dz));
    animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -12}, {1, -12}}));
    // Each shoulder swings between -35 and 45 twice in the cycle, against the leg of its own side:
    // at 0 the left arm is back while WalkerLegs has the left hip forward.
    animation.tracks.push_back(
        WalkerLimbTrack(kLshoulder, kAxisX, {{0, -35}, {0.25f, 45}, {0.5f, -35}, {0.75f, 45}, {1, -35}}));
    animation.tracks.push_back(
        WalkerLimbTrack(kRshoulder, kAxisX, {{0, 45}, {0.25f, -35}, {0.5f, 45}, {0.75f, -35}, {1, 45}}));
    animation.tracks.push_back(WalkerLimbTrack(kLelbow, kAxisX, {{0, 70}, {1, 70}}));
    animation.tracks.push_back(WalkerLimbTrack(kRelbow, kAxisX, {{0, 70}, {1, 70}}));
    // The double cycle puts a foot foremost at each quarter, matching the four footsteps of the
    // RUN commands.
    WalkerLegs(animation, 40.0f, 70.0f, true);
    return animation;
}

} // namespace

ModelFileDesc MakePlayer(bool meshes) {
    return MakeWalkerModel(nullptr, meshes, true);
}

// Layer names are sorted out first and return at once; the rest is built as a one-second clip and
// finished by PlayerKeepLayerBones. An index outside the table gives a clip without tracks.
AnimationDesc MakePlayerAnimation(int index) {
    if (index < 0 || index >= kPlayerClipCount) return AnimationDesc{};
    const std::string name = kPlayerClips[index].name;
    // The layers: a 2 x 2 grid of corners (X fastest) or a row of two.
    const float corner[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // name begins with the prefix.
    if (name.rfind("look_", 0) == 0) {
        // One digit is read, and it must be 0 to 3 to stay within corner. The names in
        // kPlayerClips keep to that; a look_4 would read past the array.
        const int i = name[5] - '0';
        // look_0 is the corner with both values low and look_1 the one with yaw high and pitch
        // low. The description lists the files in the same order, so the two must change together.
        return PlayerLayerPose(kHead, corner[i][0] * kPlayerHeadYawRange,
                               corner[i][1] * kPlayerHeadPitchRange, 0);
    }
    // The underscore keeps the plain "aim" clip out of here; that one is a full pose built below.
    if (name.rfind("aim_", 0) == 0) {
        // Aim yaw counts to the right, the turn about +y to the left.
        const int i = name[4] - '0';
        // For aim_1 the corner is (1, -1): the aim is at its right end, so the spine turns by
        // -kPlayerAimYawRange about +y, with the pitch at its low end.
        return PlayerLayerPose(kSpine, -corner[i][0] * kPlayerAimYawRange,
                               corner[i][1] * kPlayerAimPitchRange, 0);
    }
    // A row of two with one axis: lean_0 rolls by plus the range and lean_1 by minus it.
    if (name.rfind("lean_", 0) == 0)
        return PlayerLayerPose(kSpine, 0, 0, name[5] == '0' ? kPlayerLeanRange : -kPlayerLeanRange);

    AnimationDesc animation;
    animation.length = 1.0f;
    if (name == "idle") {
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -2}, {0.5f, -4}, {1, -2}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisZ, {{0, -8}, {0.5f, -10}, {1, -8}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisZ, {{0, 8}, {0.5f, 10}, {1, 8}}));
    } else if (name == "aim") {
        // The right arm levelled ahead, the left reaching in under it.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.5f, -6}, {1, -5}}));
        // Turns add up down the chain when they share an axis. The spine leans -5, the shoulder
        // turns 85 and the elbow 5, so the forearm ends 85 degrees up from hanging, close to
        // level. A new lean for the spine needs the shoulder corrected by as much.
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 85}, {1, 85}}));
        animation.tracks.push_back(WalkerLimbTrack(kRelbow, kAxisX, {{0, 5}, {1, 5}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 60}, {1, 60}}));
        animation.tracks.push_back(WalkerLimbTrack(kLelbow, kAxisX, {{0, 40}, {1, 40}}));
    } else if (name == "walk") {
        // The walker's speed is shared, so changing kWalkerWalkSpeed changes how far both figures
        // go in a walk cycle.
        animation.tracks.push_back(WalkerRootTrack(kWalkerWalkSpeed, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -4}, {1, -4}}));
        PlayerArmsDown(animation, 20.0f);
        WalkerLegs(animation, 25.0f, 35.0f, false);
    } else if (name == "run_fwd") {
        // The whole clip is replaced, its length included; PlayerRun sets that to one second as
        // well.
        animation = PlayerRun(0.0f, -kWalkerRunSpeed);
    } else if (name == "run_back") {
        animation = PlayerRun(0.0f, kWalkerRunSpeed);
    } else if (name == "run_left") {
        animation = PlayerRun(-kWalkerRunSpeed, 0.0f);
    } else if (name == "run_right") {
        animation = PlayerRun(kWalkerRunSpeed, 0.0f);
    } else if (name == "rot_left" || name == "rot_right") {
        animation.tracks.push_back(WalkerRootTrack(0.0f, name == "rot_left" ? -90.0f : 90.0f));
        PlayerArmsDown(animation, 6.0f);
        WalkerLegs(animation, 10.0f, 20.0f, false);
    } else if (name == "attack") {
        // A sword blow: the right arm high behind the head, down across the
        // body, back; the body turns into it.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // The twist of -25 takes the right shoulder back as the arm goes up, and 30 brings it
        // forward through the blow.
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisY, {{0, 0}, {0.3f, -25}, {0.55f, 30}, {1, 0}}));
        // Highest at 0.3 and down by 0.55. The ATTACK_STEP commands start the swing at 0.3 and
        // stop it at 0.6, so the window covers the way down; moving these keys means moving those
        // times.
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 30}, {0.3f, 170}, {0.55f, 20}, {1, 30}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRelbow, kAxisX, {{0, 20}, {0.3f, 50}, {0.55f, 0}, {1, 20}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 20}, {1, 20}}));
    } else if (name == "jump") {
        // Crouch, spring: arms thrown up, knees straight.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.3f, -25}, {0.6f, 0}, {1, -5}}));
        // The clip ends in another pose than it began, the arms at 90 and the legs slightly drawn
        // up.
        animation.tracks.push_back(
            WalkerLimbTrack(kLshoulder, kAxisX, {{0, 0}, {0.3f, -30}, {0.6f, 120}, {1, 90}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 0}, {0.3f, -30}, {0.6f, 120}, {1, 90}}));
        // Hip and knee work together in the crouch: 50 forward at the hip and -80 at the knee
        // leave the shin 30 degrees back from upright.
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 0}, {0.3f, 50}, {0.6f, 0}, {1, 20}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 0}, {0.3f, 50}, {0.6f, 0}, {1, 20}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.3f, -80}, {0.6f, 0}, {1, -30}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.3f, -80}, {0.6f, 0}, {1, -30}}));
    } else if (name == "fall") {
        // Arms out and up, legs drawn up, flailing a little.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, 5}, {1, 5}}));
        // About +z an arm is level at 90, so 100 to 120 holds it above the shoulder. The signs
        // differ because outwards is -x on the left and +x on the right.
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisZ, {{0, -100}, {0.5f, -120}, {1, -100}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisZ, {{0, 100}, {0.5f, 120}, {1, 100}}));
        // The hips trade 30 and 10 in opposite phase, and with equal ends the clip can repeat for
        // as long as the fall lasts.
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 30}, {0.5f, 10}, {1, 30}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 10}, {0.5f, 30}, {1, 10}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, -40}, {1, -40}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, -40}, {1, -40}}));
    } else if (name == "land") {
        // The knees take the fall and straighten.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // It begins with the legs already bent, is deepest at 0.25 and takes the rest of the
        // second to stand up.
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -10}, {0.25f, -35}, {1, -3}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 40}, {0.25f, 30}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 40}, {0.25f, 30}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 30}, {0.25f, 70}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 30}, {0.25f, 70}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, -50}, {0.25f, -110}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, -50}, {0.25f, -110}, {1, 0}}));
    } else if (name == "harvest") {
        // Bent over what it drains, both hands reaching down to it.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -40}, {0.5f, -44}, {1, -40}}));
        // The shoulders ride on the bent spine: 60 there less 40 of the spine leaves the arm 20
        // degrees ahead of hanging straight down, so the hands point at the ground. The two arms
        // move in opposite phase.
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 60}, {0.5f, 66}, {1, 60}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 66}, {0.5f, 60}, {1, 66}}));
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 25}, {1, 25}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 25}, {1, 25}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, -40}, {1, -40}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, -40}, {1, -40}}));
    } else if (name == "thrown") {
        // Flung back, arms out, and sagging as it lands: also the death.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // A positive turn throws the upper body back, and it settles at 15 rather than 0. The clip
        // does not end in its first pose.
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, 0}, {0.3f, 35}, {1, 15}}));
        animation.tracks.push_back(WalkerLimbTrack(kHead, kAxisX, {{0, 0}, {0.3f, 30}, {1, 10}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisZ, {{0, 0}, {0.3f, -70}, {1, -30}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisZ, {{0, 0}, {0.3f, 70}, {1, 30}}));
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 0}, {0.3f, 30}, {1, 10}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 0}, {0.3f, 20}, {1, 10}}));
        animation.tracks.push_back(WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.3f, -30}, {1, -20}}));
        animation.tracks.push_back(WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.3f, -20}, {1, -20}}));
    } else if (name == "throw") {
        // An overarm throw: the right arm drawn back high, brought over and
        // through (the grenade leaves the hand half way), the body turning
        // into it.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisY, {{0, 0}, {0.35f, -30}, {0.6f, 20}, {1, 0}}));
        // 180 is straight up, so 200 puts the arm a little behind the head. The THROW command
        // fires at 0.5, where the arm passes 130 and the elbow is nearly straight; a change to
        // this key should be matched there.
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 20}, {0.35f, 200}, {0.5f, 130}, {0.7f, 40}, {1, 20}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRelbow, kAxisX, {{0, 20}, {0.35f, 80}, {0.5f, 10}, {1, 20}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 20}, {0.35f, 60}, {1, 20}}));
    } else if (name == "roll") {
        // An underarm roll: down on the knees, the right arm swung low
        // from behind to ahead along the ground.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        // Held at -35 from 0.3 to 0.7, as are the hips and knees, so the body stays down while the
        // arm alone sweeps through.
        animation.tracks.push_back(
            WalkerLimbTrack(kSpine, kAxisX, {{0, 0}, {0.3f, -35}, {0.7f, -35}, {1, 0}}));
        // The arm passes from -50 behind to 40 ahead at 0.55, the moment the ROLL command lets the
        // grenade go.
        animation.tracks.push_back(
            WalkerLimbTrack(kRshoulder, kAxisX, {{0, 0}, {0.3f, -50}, {0.55f, 40}, {0.8f, 20}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kLhip, kAxisX, {{0, 0}, {0.3f, 50}, {0.7f, 50}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kRhip, kAxisX, {{0, 0}, {0.3f, 20}, {0.7f, 20}, {1, 0}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kLknee, kAxisX, {{0, 0}, {0.3f, -80}, {0.7f, -80}, {1, 0}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.3f, -60}, {0.7f, -60}, {1, 0}}));
    } else if (name == "kick") {
        // A front kick of the right foot: the thigh up, the shin snapping
        // out and back.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, 0}, {0.4f, 12}, {1, 0}}));
        animation.tracks.push_back(
            WalkerLimbTrack(kRhip, kAxisX, {{0, 0}, {0.25f, 70}, {0.45f, 85}, {0.7f, 30}, {1, 0}}));
        // Thigh and shin add up: at 0.25 it is 70 - 90 = -20, the shin still folded back; at 0.45
        // it is 85 - 5 = 80, the leg nearly level. The kick commands open at 0.25 and close at
        // 0.6, round this snap.
        animation.tracks.push_back(
            WalkerLimbTrack(kRknee, kAxisX, {{0, 0}, {0.25f, -90}, {0.45f, -5}, {0.7f, -40}, {1, 0}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 20}, {0.4f, 40}, {1, 20}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 20}, {0.4f, -20}, {1, 20}}));
    } else if (name == "block") {
        // Both forearms raised across the face, swaying a little.
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -8}, {0.5f, -10}, {1, -8}}));
        animation.tracks.push_back(WalkerLimbTrack(kLshoulder, kAxisX, {{0, 80}, {0.5f, 84}, {1, 80}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 80}, {0.5f, 84}, {1, 80}}));
        // With the shoulder at 80 and the spine at -8, a bend of 80 brings the forearm to 152
        // degrees from hanging, so it stands up in front of the face.
        animation.tracks.push_back(WalkerLimbTrack(kLelbow, kAxisX, {{0, 80}, {1, 80}}));
        animation.tracks.push_back(WalkerLimbTrack(kRelbow, kAxisX, {{0, 80}, {1, 80}}));
    } else if (name == "reload") {
        // Both hands brought in to the chest, the left pulled down and back
        // up (the clip out and in).
        animation.tracks.push_back(WalkerRootTrack(0.0f, 0.0f));
        animation.tracks.push_back(WalkerLimbTrack(kSpine, kAxisX, {{0, -5}, {0.5f, -12}, {1, -5}}));
        animation.tracks.push_back(WalkerLimbTrack(kRshoulder, kAxisX, {{0, 50}, {1, 50}}));
        animation.tracks.push_back(WalkerLimbTrack(kRelbow, kAxisX, {{0, 60}, {1, 60}}));
        // The left hand stays low from 0.3 to 0.6 while the right arm keeps still. The elbow below
        // starts back at 0.3 already, so the hand doesn't freeze in between.
        animation.tracks.push_back(
            WalkerLimbTrack(kLshoulder, kAxisX, {{0, 50}, {0.3f, 10}, {0.6f, 10}, {1, 50}}));
        animation.tracks.push_back(WalkerLimbTrack(kLelbow, kAxisX, {{0, 70}, {0.3f, 20}, {1, 70}}));
    } else {
        // die: the walker's fall forward.
        for (int i = 0; i < kWalkerSequenceCount; ++i)
            if (std::string(kWalkerSequences[i].name) == "die") animation = MakeWalkerAnimation(i);
    }
    // Done once for whichever branch ran. The last branch takes any name not handled above, so a
    // new row in kPlayerClips plays the walker's death until it gets a branch.
    PlayerKeepLayerBones(animation);
    return animation;
}

// Differs from the walker's description in having no physics line, as WritePlayer saves no
// collision model. The layers are written first, then one sequence for each activity in
// kPlayerSequences.
std::string PlayerModelText(const std::string& fileName) {
    std::string text;
    text += "// The on-foot player (" + fileName + ".mdl, its " + fileName +
            "_*.anim clips and its skin,\n"
            "// all written by kyvmodel walker player): the walker's humanoid of\n"
            "// boxes with the sword's bone LP_right and the shield's LP_shield.\n"
            "// The first three sequences are layers the others add: the head look\n"
            "// (HeadYaw, HeadPitch), the upper body's aim (AimYaw, AimPitch) and\n"
            "// the run's lean (MoveRoll). The runs blend their four ways by MoveYaw.\n"
            "// Many activities share one clip. The frame commands (fc) time the blows,\n"
            "// the shots, the throws, the footsteps and the harvest's effect.\n";
    text += "mesh " + fileName + "\n\n";
    text += "skin default " + fileName + "\n";
    text += "skin alt " + fileName + "_alt\n\n";
    text += "moverBone root\n\n";
    text += WalkerHitBoxText();
    // Writes one layer sequence into text. The files go out in index order, X running fastest, to
    // match the corners in MakePlayerAnimation. A null y leaves the second parameter out, for a
    // row of poses instead of a grid.
    auto layer = [&](const char* sequence, const char* clip, int count, const char* x, float xRange,
                     const char* y, float yRange) {
        text += "anim " + std::string(sequence) + "\n{\n    files {";
        for (int i = 0; i < count; ++i) text += " " + fileName + "_" + clip + "_" + std::to_string(i);
        // The limits are the same constants the poses were turned by, so a parameter of, say,
        // kPlayerAimYawRange asks for just the turn that the pose holds.
        text += " }\n    poseParameterX " + std::string(x) + " " + GeneratorNumber(-xRange) + " " +
                GeneratorNumber(xRange) + "\n";
        if (y != nullptr)
            text += "    poseParameterY " + std::string(y) + " " + GeneratorNumber(-yRange) + " " +
                    GeneratorNumber(yRange) + "\n";
        text += "}\n";
    };
    layer("look", "look", 4, "HeadYaw", kPlayerHeadYawRange, "HeadPitch", kPlayerHeadPitchRange);
    layer("aim_pose", "aim", 4, "AimYaw", kPlayerAimYawRange, "AimPitch", kPlayerAimPitchRange);
    layer("lean", "lean", 2, "MoveRoll", kPlayerLeanRange, nullptr, 0.0f);
    for (const PlayerSequenceGroup& group : kPlayerSequences) {
        // Stops at the closing nullptr of the group's list.
        for (const char* const* activity = group.activities; *activity != nullptr; ++activity) {
            text += "\nanim " + GeneratorLowerCase(*activity) + "\n{\n";
            // The name "run" has no clip behind it; the test compares text, and a row that spelled
            // it otherwise would point to a file that isn't written.
            if (std::string(group.clip) == "run") {
                // Five places spread evenly over -180 to 180: back at -180, left at -90, ahead at
                // 0, right at 90 and back again at 180. The backward run stands at both ends so
                // that the blend goes round without a break where the angle wraps.
                text += "    files { " + fileName + "_run_back " + fileName + "_run_left " + fileName +
                        "_run_fwd " + fileName + "_run_right " + fileName + "_run_back }\n";
                text += "    poseParameter MoveYaw -180 180\n";
            } else {
                text += "    file " + fileName + "_" + group.clip + "\n";
            }
            text += "    activity " + std::string(*activity) + "\n";
            // The whole table is passed with the activity, so that the sequence takes the commands
            // listed under its own name. RUN_AIM_FIRE has a shot in the table but no footsteps,
            // for example.
            text += FrameCommandsText(kPlayerFrameCommands, kPlayerFrameCommandCount, *activity);
            // The names are those given to the three layers above; a layer renamed there has to be
            // renamed here.
            if (group.look) text += "    addLayer look\n";
            if (group.aim) text += "    addLayer aim_pose\n";
            if (group.lean) text += "    addLayer lean\n";
            text += "}\n";
        }
    }
    return text;
}

// Both looks keep the same colour for slot 1 and change slot 0 alone.
std::string PlayerSkinText(bool alt) {
    // Slot 0 the clothes, slot 1 the skin.
    if (alt)
        return TwoSlotSkinText("The on-foot player's second look: a rust red suit, a warm skin.",
                               "0.5 0.16 0.08 1", "0.86 0.66 0.52 1");
    return TwoSlotSkinText("The on-foot player: a dark blue suit, a warm skin.", "0.12 0.2 0.42 1",
                           "0.86 0.66 0.52 1");
}

// A shorter set than the walker's: the model, the clips, the description and two skins, with no
// collision model and no pieces. As there, the first failure ends it, and what was already written
// stays.
bool WritePlayer(const std::string& base, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, "walker player", fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakePlayer(meshes), &error)) return false;
    // kPlayerClips gives both the suffix and, through MakePlayerAnimation, the content. The layer
    // poses are saved as clips in the same pass.
    if (!SaveGeneratorClips(
            base, kPlayerClipCount, [](int i) { return kPlayerClips[i].name; }, MakePlayerAnimation, error))
        return false;
    // && ends the chain at the first failed save. The _alt suffix has to agree with the "skin alt"
    // line in PlayerModelText.
    return SaveGeneratorText(base + ".model", PlayerModelText(fileName), error) &&
           SaveGeneratorText(base + ".mdf", PlayerSkinText(false), error) &&
           SaveGeneratorText(base + "_alt.mdf", PlayerSkinText(true), error);
}

} // namespace kyv::modeltool
