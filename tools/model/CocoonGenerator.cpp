// The demo's cocoon: a pod of boxes standing on the ground, its two
// sequences, its description, skin and collision model (ModelGenerators.h).
// The numbers live in the tables below; the texts are made from them.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/model/BoxPropParts.h"
#include "tools/model/GeneratorParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

struct CocoonBone {
    const char* name;
    int32_t parent;
    float x, y, z; // model space
};

// Every parent comes before its children.
constexpr CocoonBone kCocoonBones[kCocoonBoneCount] = {
    {"root", -1, 0.0f, 0.0f, 0.0f}, // 0 the base on the ground
    {"Pod", 0, 0.0f, 0.15f, 0.0f},  // 1 the body's foot
    {"Lid", 1, 0.0f, 1.05f, 0.18f}, // 2 the lid's hinge, at its back edge
};

enum CocoonBoneIndex : uint32_t { kCocoonRoot = 0, kCocoonPod, kCocoonLid };

struct CocoonBox {
    uint32_t bone;
    uint16_t slot; // 0 the husk, 1 the glowing flesh
    float minimum[3];
    float maximum[3];
};

// In model space, on the bone they move with.
constexpr CocoonBox kCocoonBoxes[] = {
    {kCocoonRoot, 0, {-0.35f, 0.0f, -0.35f}, {0.35f, 0.15f, 0.35f}},
    {kCocoonPod, 0, {-0.3f, 0.15f, -0.26f}, {0.3f, 1.05f, 0.26f}},
    {kCocoonPod, 1, {-0.2f, 0.35f, -0.3f}, {0.2f, 0.85f, -0.26f}},
    {kCocoonLid, 1, {-0.2f, 1.05f, -0.18f}, {0.2f, 1.2f, 0.18f}},
};

// A key of a bone: its bind offset from its parent moved by (dy, dz), turned
// by degrees about +x.
struct CocoonKey {
    float time;
    float dy, dz;
    float degrees;
};

AnimTrackDesc CocoonTrack(uint32_t bone, std::initializer_list<CocoonKey> keys) {
    const CocoonBone& b = kCocoonBones[bone];
    const CocoonBone* parent = b.parent >= 0 ? &kCocoonBones[b.parent] : nullptr;
    AnimTrackDesc track;
    track.bone = bone;
    track.keyType = 0;
    for (const CocoonKey& k : keys) {
        AnimKeyDesc key;
        key.time = k.time;
        key.position[0] = parent ? b.x - parent->x : b.x;
        key.position[1] = (parent ? b.y - parent->y : b.y) + k.dy;
        key.position[2] = (parent ? b.z - parent->z : b.z) + k.dz;
        AxisAngleQuat(key.rotation, 1.0f, 0.0f, 0.0f, k.degrees);
        track.keys.push_back(key);
    }
    return track;
}

} // namespace

const CocoonSequence kCocoonSequences[kCocoonSequenceCount] = {
    {"idle", "IDLE"},
    {"harvest_wait", "HARVEST_WAIT"},
};

ModelFileDesc MakeCocoon(bool meshes) {
    constexpr uint32_t kCocoonFormatXNT = 14;
    ModelFileDesc model;
    model.header.slotCount = uint16_t(kCocoonSlotCount);
    for (const CocoonBone& b : kCocoonBones) model.skeleton.bones.push_back(TranslatedBoneDesc(b, b.parent));
    bool first = true;
    for (const CocoonBox& box : kCocoonBoxes) {
        if (meshes)
            model.meshes.push_back(
                MakeBoxMesh(kCocoonFormatXNT, box.minimum, box.maximum, box.slot, int32_t(box.bone)));
        WidenBounds(model.header.boundsMin, model.header.boundsMax, box.minimum, box.maximum, first);
        first = false;
    }
    return model;
}

AnimationDesc MakeCocoonAnimation(int index) {
    AnimationDesc animation;
    if (index < 0 || index >= kCocoonSequenceCount) return animation;
    animation.length = kCocoonSequenceSeconds;
    // No track on the root: the base stays where the entity stands.
    if (std::string(kCocoonSequences[index].name) == "idle") {
        // Breathing: the pod swells up a little and rocks, the lid stays shut.
        animation.tracks.push_back(CocoonTrack(
            kCocoonPod,
            {{0, 0, 0, 0}, {0.25f, 0.03f, 0, 3}, {0.5f, 0, 0, 0}, {0.75f, 0.03f, 0, -3}, {1, 0, 0, 0}}));
        animation.tracks.push_back(CocoonTrack(kCocoonLid, {{0, 0, 0, 0}, {1, 0, 0, 0}}));
    } else {
        // Drained: the lid swings open backwards and the pod sags into its
        // base, leaning back.
        animation.tracks.push_back(
            CocoonTrack(kCocoonPod, {{0, 0, 0, 0}, {0.3f, -0.02f, 0, 0}, {1, -0.12f, 0.04f, 12}}));
        animation.tracks.push_back(CocoonTrack(kCocoonLid, {{0, 0, 0, 0}, {0.3f, 0, 0, 40}, {1, 0, 0, 110}}));
    }
    return animation;
}

std::string CocoonModelText(const std::string& fileName) {
    std::string text = "// The demo's cocoon (" + fileName + ".mdl, its " + fileName +
                       "_*.anim sequences, its skin and its\n"
                       "// collision model " +
                       fileName +
                       ".mdp, all written by kyvmodel cocoon): a pod standing on its\n"
                       "// base, the lid on its top hinged at the back. IDLE breathes; HARVEST_WAIT\n"
                       "// opens the lid and lets the pod sag as it is drained.\n";
    text += "mesh " + fileName + "\n";
    text += "physics " + fileName + "\n\n";
    text += "skin default " + fileName + "\n\n";
    for (const CocoonSequence& sequence : kCocoonSequences)
        text += "anim " + std::string(sequence.name) + " " + fileName + "_" + sequence.name + " " +
                sequence.activity + "\n";
    return text;
}

std::string CocoonSkinText() {
    // Slot 0 the husk, slot 1 the flesh showing through.
    return TwoSlotSkinText("The demo's cocoon: a dark brown husk, sickly green flesh.", "0.3 0.22 0.14 1",
                           "0.45 0.85 0.3 1");
}

std::string CocoonPhysicsText() {
    float minimum[3] = {}, maximum[3] = {};
    bool first = true;
    for (const CocoonBox& box : kCocoonBoxes) {
        WidenBounds(minimum, maximum, box.minimum, box.maximum, first);
        first = false;
    }
    std::string text = "# The cocoon's collision model: one body, the box round its boxes.\nbody root\nbox";
    for (int axis = 0; axis < 3; ++axis) text += " " + PropNumber((maximum[axis] - minimum[axis]) * 0.5f);
    text += " pos";
    for (int axis = 0; axis < 3; ++axis) text += " " + PropNumber((maximum[axis] + minimum[axis]) * 0.5f);
    text += " material metal\n";
    return text;
}

bool WriteCocoon(const std::string& base, std::string& error, bool meshes) {
    std::string fileName;
    if (!GeneratorFileName(base, "cocoon", fileName, error)) return false;
    if (!SaveModel(base + ".mdl", MakeCocoon(meshes), &error)) return false;
    if (!SaveGeneratorClips(
            base, kCocoonSequenceCount, [](int i) { return kCocoonSequences[i].name; }, MakeCocoonAnimation,
            error))
        return false;
    return SavePropText(base + ".model", CocoonModelText(fileName), error) &&
           SavePropText(base + ".mdf", CocoonSkinText(), error) &&
           SavePropCollision(base, CocoonPhysicsText(), "cocoon", error);
}

} // namespace kyv::modeltool
