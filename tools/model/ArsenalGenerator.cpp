// The player's arsenal of the demo: the two grenades, the plasma bolt and
// the pick-up boxes, each a few boxes on one root bone, with their bones,
// description, skins and (for those that lie or fly as bodies) collision
// model (ModelGenerators.h). The numbers live in the tables below; the
// bounds, the collision box and the texts are made from them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

constexpr uint32_t kArsenalFormatXNT = 14;
// The thinnest half extent of a collision box (as the weapons': the physics
// layer's boxes keep a margin of 0.04 inside their extents).
constexpr float kArsenalMinCollisionHalfExtent = 0.05f;
constexpr int kArsenalMaxBoxes = 4;
constexpr int kArsenalMaxBones = 3;
constexpr int kArsenalMaxSkins = 3;

struct ArsenalBox {
    uint16_t slot;
    float minimum[3];
    float maximum[3];
};

struct ArsenalBone {
    const char* name;
    float x, y, z;
};

struct ArsenalColour {
    float r, g, b;
};

// A named skin: one colour a slot.
struct ArsenalSkin {
    const char* name;
    ArsenalColour colours[2];
};

struct ArsenalTable {
    const char* name;
    const char* what;
    int boxCount;
    ArsenalBox boxes[kArsenalMaxBoxes];
    int boneCount;
    ArsenalBone bones[kArsenalMaxBones];
    int slotCount;
    int skinCount;
    ArsenalSkin skins[kArsenalMaxSkins]; // the first is "default"
    bool collision;
};

constexpr ArsenalTable kArsenalTables[kArsenalModelKindCount] = {
    // Slot 0 the body, slot 1 the fuse cap and lever.
    {"grenade",
     "a hand grenade 0.13 high, its body round the origin",
     3,
     {{0, {-0.035f, -0.05f, -0.035f}, {0.035f, 0.05f, 0.035f}},
      {1, {-0.015f, 0.05f, -0.015f}, {0.015f, 0.08f, 0.015f}},
      {1, {0.015f, 0.0f, -0.008f}, {0.03f, 0.07f, 0.008f}}},
     1,
     {{"root", 0.0f, 0.0f, 0.0f}},
     2,
     1,
     {{"default", {{0.25f, 0.3f, 0.18f}, {0.55f, 0.55f, 0.5f}}}},
     true},
    // A drum lying along x that rolls about it; slot 0 the drum, slot 1 the
    // lamp on its rim (the Lamp bone, where the light shines from).
    {"rolling_grenade",
     "a rolling grenade, a drum 0.16 across with its lamp on the rim",
     3,
     {{0, {-0.06f, -0.08f, -0.08f}, {0.06f, 0.08f, 0.08f}},
      {0, {-0.08f, -0.05f, -0.05f}, {0.08f, 0.05f, 0.05f}},
      {1, {-0.02f, 0.08f, -0.02f}, {0.02f, 0.11f, 0.02f}}},
     2,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Lamp", 0.0f, 0.11f, 0.0f}},
     2,
     1,
     {{"default", {{0.22f, 0.24f, 0.28f}, {0.55f, 0.9f, 1.0f}}}},
     true},
    // The bolt flies along -z; its trail rides the Trail bone at the tail.
    // No body: it sweeps its path instead.
    {"plasma_bolt",
     "a plasma bolt 0.4 long flying along -z",
     2,
     {{0, {-0.03f, -0.03f, -0.3f}, {0.03f, 0.03f, 0.1f}},
      {1, {-0.05f, -0.05f, -0.12f}, {0.05f, 0.05f, -0.02f}}},
     2,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Trail", 0.0f, 0.0f, 0.1f}},
     2,
     1,
     {{"default", {{0.55f, 0.9f, 1.0f}, {0.85f, 0.97f, 1.0f}}}},
     false},
    // A crate standing on the origin; slot 0 the box, slot 1 the lid's
    // band. The health kit and the grenade box wear their own colours.
    {"ammo_box",
     "an ammunition box 0.5 long standing on the origin",
     2,
     {{0, {-0.25f, 0.0f, -0.15f}, {0.25f, 0.24f, 0.15f}},
      {1, {-0.26f, 0.24f, -0.16f}, {0.26f, 0.3f, 0.16f}}},
     1,
     {{"root", 0.0f, 0.0f, 0.0f}},
     2,
     3,
     {{"default", {{0.3f, 0.36f, 0.22f}, {0.2f, 0.2f, 0.2f}}},
      {"health", {{0.9f, 0.9f, 0.88f}, {0.8f, 0.1f, 0.1f}}},
      {"grenades", {{0.25f, 0.3f, 0.18f}, {0.85f, 0.6f, 0.1f}}}},
     true},
    // A small pack of shells standing on the origin.
    {"ammo_shotgun",
     "a pack of shotgun shells 0.3 long standing on the origin",
     2,
     {{0, {-0.15f, 0.0f, -0.1f}, {0.15f, 0.12f, 0.1f}},
      {1, {-0.15f, 0.12f, -0.1f}, {0.15f, 0.14f, 0.1f}}},
     1,
     {{"root", 0.0f, 0.0f, 0.0f}},
     2,
     1,
     {{"default", {{0.6f, 0.12f, 0.1f}, {0.75f, 0.6f, 0.25f}}}},
     true},
};

const ArsenalTable& ArsenalTableOf(ArsenalModelKind kind) {
    const int index = int(kind);
    return kArsenalTables[index >= 0 && index < kArsenalModelKindCount ? index : 0];
}

std::string ArsenalNumber(float value) {
    double rounded = std::round(double(value) * 10000.0) / 10000.0;
    if (rounded == 0.0) rounded = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%g", rounded);
    return text;
}

void ArsenalBounds(const ArsenalTable& table, float (&minimum)[3], float (&maximum)[3]) {
    for (int i = 0; i < table.boxCount; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            if (i == 0 || table.boxes[i].minimum[axis] < minimum[axis])
                minimum[axis] = table.boxes[i].minimum[axis];
            if (i == 0 || table.boxes[i].maximum[axis] > maximum[axis])
                maximum[axis] = table.boxes[i].maximum[axis];
        }
    }
}

bool SaveArsenalText(const std::string& path, const std::string& text, std::string& error) {
    return SaveBytes(path, std::vector<uint8_t>(text.begin(), text.end()), &error);
}

} // namespace

const char* ArsenalModelKindName(ArsenalModelKind kind) {
    const int index = int(kind);
    return index >= 0 && index < kArsenalModelKindCount ? kArsenalTables[index].name : "";
}

bool ParseArsenalModelKind(const std::string& name, ArsenalModelKind& kind) {
    for (int i = 0; i < kArsenalModelKindCount; ++i) {
        if (name == kArsenalTables[i].name) {
            kind = ArsenalModelKind(i);
            return true;
        }
    }
    return false;
}

ModelFileDesc MakeArsenalModel(ArsenalModelKind kind, bool meshes) {
    const ArsenalTable& table = ArsenalTableOf(kind);
    ModelFileDesc model;
    model.header.slotCount = uint16_t(table.slotCount);
    for (int i = 0; i < table.boneCount; ++i) {
        const ArsenalBone& b = table.bones[i];
        ModelBoneDesc bone;
        bone.name = b.name;
        bone.parent = i == 0 ? -1 : 0;
        TranslationMatrix(bone.bind, b.x, b.y, b.z);
        TranslationMatrix(bone.inverseBind, -b.x, -b.y, -b.z);
        model.skeleton.bones.push_back(bone);
    }
    if (meshes) {
        for (int i = 0; i < table.boxCount; ++i) {
            std::vector<VertexDesc> vertices;
            std::vector<uint16_t> indices;
            AppendBox(vertices, indices, table.boxes[i].minimum, table.boxes[i].maximum);
            ModelMeshDesc mesh = MakeMesh(kArsenalFormatXNT, vertices, indices, table.boxes[i].slot);
            mesh.firstBone = 0;
            mesh.boneCount = 1;
            model.meshes.push_back(mesh);
        }
    }
    ArsenalBounds(table, model.header.boundsMin, model.header.boundsMax);
    return model;
}

std::string ArsenalModelText(const std::string& fileName, ArsenalModelKind kind) {
    const ArsenalTable& table = ArsenalTableOf(kind);
    std::string text = "// The demo's " + std::string(table.name) + " (" + fileName + ".mdl";
    if (table.collision) text += " and " + fileName + ".mdp";
    text += ", written by kyvmodel arsenal):\n// " + std::string(table.what) + ", its boxes on the root bone.\n";
    text += "mesh " + fileName + "\n";
    if (table.collision) text += "physics " + fileName + "\n";
    text += "\n";
    for (int skin = 0; skin < table.skinCount; ++skin) {
        const std::string name = table.skins[skin].name;
        text += "skin " + name + " " + (skin == 0 ? fileName : fileName + "_" + name) + "\n";
    }
    return text;
}

std::string ArsenalSkinText(ArsenalModelKind kind, int skin) {
    const ArsenalTable& table = ArsenalTableOf(kind);
    const ArsenalSkin& s = table.skins[skin >= 0 && skin < table.skinCount ? skin : 0];
    std::string text = "// The demo's " + std::string(table.name) + ", skin " + s.name +
                       ": one colour a slot.\nmaterials\n{\n";
    for (int slot = 0; slot < table.slotCount; ++slot) {
        const ArsenalColour& c = s.colours[slot];
        text += "    material model { param UserParam0_Float4 { default (" + ArsenalNumber(c.r) + " " +
                ArsenalNumber(c.g) + " " + ArsenalNumber(c.b) + " 1) } }\n";
    }
    text += "}\n";
    return text;
}

int ArsenalSkinCount(ArsenalModelKind kind) {
    return ArsenalTableOf(kind).skinCount;
}

std::string ArsenalPhysicsText(ArsenalModelKind kind) {
    const ArsenalTable& table = ArsenalTableOf(kind);
    if (!table.collision) return std::string();
    float minimum[3], maximum[3];
    ArsenalBounds(table, minimum, maximum);
    std::string text =
        "# The " + std::string(table.name) + "'s collision model: one body, the box round its boxes.\n";
    text += "body root\nbox";
    for (int axis = 0; axis < 3; ++axis)
        text += " " + ArsenalNumber(
                          std::max((maximum[axis] - minimum[axis]) * 0.5f, kArsenalMinCollisionHalfExtent));
    text += " pos";
    for (int axis = 0; axis < 3; ++axis) text += " " + ArsenalNumber((maximum[axis] + minimum[axis]) * 0.5f);
    text += " material metal\n";
    return text;
}

bool WriteArsenalModel(const std::string& base, ArsenalModelKind kind, std::string& error, bool meshes) {
    const std::string fileName = std::filesystem::path(base).filename().string();
    if (fileName.empty()) {
        error = "arsenal: no file name in '" + base + "'";
        return false;
    }
    const ArsenalTable& table = ArsenalTableOf(kind);
    if (!SaveModel(base + ".mdl", MakeArsenalModel(kind, meshes), &error) ||
        !SaveArsenalText(base + ".model", ArsenalModelText(fileName, kind), error))
        return false;
    for (int skin = 0; skin < table.skinCount; ++skin) {
        const std::string file = skin == 0 ? base : base + "_" + table.skins[skin].name;
        if (!SaveArsenalText(file + ".mdf", ArsenalSkinText(kind, skin), error)) return false;
    }
    if (!table.collision) return true;
    mdpgen::ModelDesc physics;
    std::string physicsError;
    if (!mdpgen::ParseDescription(ArsenalPhysicsText(kind), &physics, &physicsError)) {
        error = "arsenal: collision model: " + physicsError;
        return false;
    }
    return SaveBytes(base + ".mdp", mdpgen::EncodeMdpFile(physics), &error);
}

} // namespace kyv::modeltool
