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

#include "tools/model/BoxPropParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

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
     {{0, {-0.25f, 0.0f, -0.15f}, {0.25f, 0.24f, 0.15f}}, {1, {-0.26f, 0.24f, -0.16f}, {0.26f, 0.3f, 0.16f}}},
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
     {{0, {-0.15f, 0.0f, -0.1f}, {0.15f, 0.12f, 0.1f}}, {1, {-0.15f, 0.12f, -0.1f}, {0.15f, 0.14f, 0.1f}}},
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
    return MakePropModel(ArsenalTableOf(kind), meshes);
}

std::string ArsenalModelText(const std::string& fileName, ArsenalModelKind kind) {
    const ArsenalTable& table = ArsenalTableOf(kind);
    std::string text = "// The demo's " + std::string(table.name) + " (" + fileName + ".mdl";
    if (table.collision) text += " and " + fileName + ".mdp";
    text +=
        ", written by kyvmodel arsenal):\n// " + std::string(table.what) + ", its boxes on the root bone.\n";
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
        text += "    material model { param UserParam0_Float4 { default (" + PropNumber(c.r) + " " +
                PropNumber(c.g) + " " + PropNumber(c.b) + " 1) } }\n";
    }
    text += "}\n";
    return text;
}

int ArsenalSkinCount(ArsenalModelKind kind) {
    return ArsenalTableOf(kind).skinCount;
}

std::string ArsenalPhysicsText(ArsenalModelKind kind) {
    return PropPhysicsText(ArsenalTableOf(kind), kArsenalMinCollisionHalfExtent);
}

bool WriteArsenalModel(const std::string& base, ArsenalModelKind kind, std::string& error, bool meshes) {
    const std::string fileName = std::filesystem::path(base).filename().string();
    if (fileName.empty()) {
        error = "arsenal: no file name in '" + base + "'";
        return false;
    }
    const ArsenalTable& table = ArsenalTableOf(kind);
    if (!SaveModel(base + ".mdl", MakeArsenalModel(kind, meshes), &error) ||
        !SavePropText(base + ".model", ArsenalModelText(fileName, kind), error))
        return false;
    for (int skin = 0; skin < table.skinCount; ++skin) {
        const std::string file = skin == 0 ? base : base + "_" + table.skins[skin].name;
        if (!SavePropText(file + ".mdf", ArsenalSkinText(kind, skin), error)) return false;
    }
    if (!table.collision) return true;
    return SavePropCollision(base, ArsenalPhysicsText(kind), "arsenal", error);
}

} // namespace kyv::modeltool
