// The hand-held weapons of the demo: five weapons and the shield, each a few
// boxes on one root bone, with their bones, description, skins and
// collision model (ModelGenerators.h). The numbers live in the tables
// below; the bounds, the collision box and the texts are made from them, so
// they stay where the boxes are.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/model/BoxPropParts.h"
#include "tools/model/ModelGenerators.h"

namespace kyv::modeltool {

namespace {

// The thinnest half extent of a collision box: the physics layer's boxes
// keep a margin of 0.04 inside their extents, and a box thinner than that
// falls through the ground.
constexpr float kWeaponMinCollisionHalfExtent = 0.05f;
// At most this many boxes and bones a weapon.
constexpr int kWeaponMaxBoxes = 5;
constexpr int kWeaponMaxBones = 4;

struct WeaponBox {
    uint16_t slot;
    float minimum[3];
    float maximum[3];
};

struct WeaponBone {
    const char* name;
    float x, y, z;
};

struct WeaponColour {
    float r, g, b;
};

// One weapon: its file-name kind, what it is (for the texts), its boxes and
// bones (bone 0 the root at the origin, the others its children), its
// slots' colours, clean and bloodied.
struct WeaponTable {
    const char* name;
    const char* what;
    int boxCount;
    WeaponBox boxes[kWeaponMaxBoxes];
    int boneCount;
    WeaponBone bones[kWeaponMaxBones];
    int slotCount;
    WeaponColour colours[2];
    WeaponColour bloodyColours[2];
    bool bloodySkin;
    bool collision;
};

// Slot 0 the metal, slot 1 the furniture (stock, grip, magazine). The
// barrels point along -z: the muzzle bone Fire_01 sits at the barrel's end,
// the Sight bone above the receiver.
constexpr WeaponTable kWeaponTables[kWeaponModelKindCount] = {
    {"rifle",
     "an automatic rifle 1.05 long",
     4,
     {{0, {-0.03f, -0.05f, -0.25f}, {0.03f, 0.05f, 0.15f}},
      {0, {-0.015f, 0.005f, -0.6f}, {0.015f, 0.035f, -0.25f}},
      {1, {-0.025f, -0.08f, 0.15f}, {0.025f, 0.03f, 0.45f}},
      {1, {-0.02f, -0.22f, -0.15f}, {0.02f, -0.05f, -0.07f}}},
     3,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Fire_01", 0.0f, 0.02f, -0.6f}, {"Sight", 0.0f, 0.07f, -0.05f}},
     2,
     {{0.16f, 0.16f, 0.17f}, {0.42f, 0.26f, 0.14f}},
     {},
     false,
     true},
    {"shotgun",
     "a pump shotgun 1.25 long",
     4,
     {{0, {-0.03f, -0.05f, -0.2f}, {0.03f, 0.05f, 0.15f}},
      {0, {-0.02f, 0.0f, -0.75f}, {0.02f, 0.04f, -0.2f}},
      {1, {-0.03f, -0.05f, -0.55f}, {0.03f, 0.0f, -0.35f}},
      {1, {-0.025f, -0.1f, 0.15f}, {0.025f, 0.03f, 0.5f}}},
     3,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Fire_01", 0.0f, 0.02f, -0.75f}, {"Sight", 0.0f, 0.06f, -0.1f}},
     2,
     {{0.2f, 0.2f, 0.22f}, {0.36f, 0.2f, 0.1f}},
     {},
     false,
     true},
    {"pistol",
     "a pistol 0.2 long",
     2,
     {{0, {-0.015f, 0.0f, -0.18f}, {0.015f, 0.04f, 0.02f}},
      {1, {-0.015f, -0.12f, -0.02f}, {0.015f, 0.0f, 0.03f}}},
     3,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Fire_01", 0.0f, 0.02f, -0.18f}, {"Sight", 0.0f, 0.05f, -0.01f}},
     2,
     {{0.14f, 0.14f, 0.15f}, {0.1f, 0.1f, 0.1f}},
     {},
     false,
     true},
    {"chaingun",
     "a chain gun 1.05 long with its ammunition box",
     4,
     {{0, {-0.1f, -0.1f, -0.2f}, {0.1f, 0.1f, 0.25f}},
      {0, {-0.06f, -0.06f, -0.8f}, {0.06f, 0.06f, -0.2f}},
      {1, {-0.02f, 0.1f, -0.1f}, {0.02f, 0.18f, 0.1f}},
      {1, {0.1f, -0.12f, -0.1f}, {0.25f, 0.05f, 0.15f}}},
     3,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Fire_01", 0.0f, 0.0f, -0.8f}, {"Sight", 0.0f, 0.2f, 0.0f}},
     2,
     {{0.25f, 0.26f, 0.24f}, {0.3f, 0.34f, 0.2f}},
     {},
     false,
     true},
    // Slot 0 the blade, slot 1 the guard and the grip. The blade runs from
    // the guard (the Blade bone, the hit box's frame, at the origin) to the
    // Tip bone 0.95 out along -z, the last bone.
    {"sword",
     "a sword 1.17 long",
     3,
     {{0, {-0.03f, -0.008f, -0.95f}, {0.03f, 0.008f, -0.02f}},
      {1, {-0.1f, -0.02f, -0.02f}, {0.1f, 0.02f, 0.02f}},
      {1, {-0.02f, -0.02f, 0.02f}, {0.02f, 0.02f, 0.22f}}},
     3,
     {{"root", 0.0f, 0.0f, 0.0f}, {"Blade", 0.0f, 0.0f, 0.0f}, {"Tip", 0.0f, 0.0f, -0.95f}},
     2,
     {{0.72f, 0.74f, 0.78f}, {0.3f, 0.18f, 0.1f}},
     {{0.55f, 0.08f, 0.06f}, {0.3f, 0.1f, 0.07f}},
     true,
     true},
    // A flat plate across the x axis: its front faces -x, where the shield
    // sends bullets back. Held by its holder, never lying free: no collision
    // model.
    {"shield",
     "a shield plate 1.2 high and 0.8 wide facing -x",
     1,
     {{0, {-0.02f, -0.6f, -0.4f}, {0.02f, 0.6f, 0.4f}}},
     1,
     {{"root", 0.0f, 0.0f, 0.0f}},
     1,
     {{0.35f, 0.6f, 0.95f}, {}},
     {},
     false,
     false},
};

const WeaponTable& WeaponTableOf(WeaponModelKind kind) {
    const int index = int(kind);
    return kWeaponTables[index >= 0 && index < kWeaponModelKindCount ? index : 0];
}

} // namespace

const char* WeaponModelKindName(WeaponModelKind kind) {
    const int index = int(kind);
    return index >= 0 && index < kWeaponModelKindCount ? kWeaponTables[index].name : "";
}

bool ParseWeaponModelKind(const std::string& name, WeaponModelKind& kind) {
    for (int i = 0; i < kWeaponModelKindCount; ++i) {
        if (name == kWeaponTables[i].name) {
            kind = WeaponModelKind(i);
            return true;
        }
    }
    return false;
}

ModelFileDesc MakeWeaponModel(WeaponModelKind kind, bool meshes) {
    return MakePropModel(WeaponTableOf(kind), meshes);
}

std::string WeaponModelText(const std::string& fileName, WeaponModelKind kind) {
    const WeaponTable& table = WeaponTableOf(kind);
    std::string text = "// The demo's " + std::string(table.name) + " (" + fileName + ".mdl";
    if (table.collision) text += " and " + fileName + ".mdp";
    text +=
        ", written by kyvmodel weapon):\n// " + std::string(table.what) + ", its boxes on the root bone.\n";
    text += "mesh " + fileName + "\n";
    if (table.collision) text += "physics " + fileName + "\n";
    text += "\nskin default " + fileName + "\n";
    if (table.bloodySkin) text += "skin bloody " + fileName + "_bloody\n";
    return text;
}

std::string WeaponSkinText(WeaponModelKind kind, bool bloody) {
    const WeaponTable& table = WeaponTableOf(kind);
    const bool useBloody = bloody && table.bloodySkin;
    std::string text = "// The demo's " + std::string(table.name) + (useBloody ? ", bloodied" : "") +
                       ": one colour a slot.\nmaterials\n{\n";
    for (int slot = 0; slot < table.slotCount; ++slot) {
        const WeaponColour& c = useBloody ? table.bloodyColours[slot] : table.colours[slot];
        text += "    material model { param UserParam0_Float4 { default (" + PropNumber(c.r) + " " +
                PropNumber(c.g) + " " + PropNumber(c.b) + " 1) } }\n";
    }
    text += "}\n";
    return text;
}

std::string WeaponPhysicsText(WeaponModelKind kind) {
    return PropPhysicsText(WeaponTableOf(kind), kWeaponMinCollisionHalfExtent);
}

bool WriteWeaponModel(const std::string& base, WeaponModelKind kind, std::string& error, bool meshes) {
    const std::string fileName = std::filesystem::path(base).filename().string();
    if (fileName.empty()) {
        error = "weapon: no file name in '" + base + "'";
        return false;
    }
    const WeaponTable& table = WeaponTableOf(kind);
    if (!SaveModel(base + ".mdl", MakeWeaponModel(kind, meshes), &error) ||
        !SavePropText(base + ".model", WeaponModelText(fileName, kind), error) ||
        !SavePropText(base + ".mdf", WeaponSkinText(kind, false), error))
        return false;
    if (table.bloodySkin && !SavePropText(base + "_bloody.mdf", WeaponSkinText(kind, true), error))
        return false;
    if (!table.collision) return true;
    return SavePropCollision(base, WeaponPhysicsText(kind), "weapon", error);
}

} // namespace kyv::modeltool
