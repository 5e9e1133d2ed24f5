#pragma once
// What the table-driven prop generators share (kyvmodel weapon, kyvmodel
// arsenal). A prop table gives its name, its boxes ({slot, minimum,
// maximum}, each a mesh of one box on the root bone), its bones ({name, x,
// y, z}: bone 0 the root, the others its children, bind transforms plain
// translations), its slot count and whether it has a collision model (one
// body, the box round all its boxes, of metal).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/model/GeneratorParts.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::modeltool {

// A number of the texts, to a ten-thousandth (the tables' sums and
// differences leave float noise behind), never "-0".
inline std::string PropNumber(float value) {
    return GeneratorNumber(value);
}

// The box round every box of the table.
template <class Table> void PropBounds(const Table& table, float (&minimum)[3], float (&maximum)[3]) {
    for (int i = 0; i < table.boxCount; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            if (i == 0 || table.boxes[i].minimum[axis] < minimum[axis])
                minimum[axis] = table.boxes[i].minimum[axis];
            if (i == 0 || table.boxes[i].maximum[axis] > maximum[axis])
                maximum[axis] = table.boxes[i].maximum[axis];
        }
    }
}

// The model: the bones, and with meshes one XNT box mesh per box.
template <class Table> ModelFileDesc MakePropModel(const Table& table, bool meshes) {
    constexpr uint32_t kPropFormatXNT = 14;
    ModelFileDesc model;
    model.header.slotCount = uint16_t(table.slotCount);
    for (int i = 0; i < table.boneCount; ++i)
        model.skeleton.bones.push_back(TranslatedBoneDesc(table.bones[i], i == 0 ? -1 : 0));
    if (meshes) {
        for (int i = 0; i < table.boxCount; ++i) {
            std::vector<VertexDesc> vertices;
            std::vector<uint16_t> indices;
            AppendBox(vertices, indices, table.boxes[i].minimum, table.boxes[i].maximum);
            ModelMeshDesc mesh = MakeMesh(kPropFormatXNT, vertices, indices, table.boxes[i].slot);
            mesh.firstBone = 0;
            mesh.boneCount = 1;
            model.meshes.push_back(mesh);
        }
    }
    PropBounds(table, model.header.boundsMin, model.header.boundsMax);
    return model;
}

// The collision model's description (empty without one): one body, the box
// round the table's boxes with half extents of at least minHalfExtent.
template <class Table> std::string PropPhysicsText(const Table& table, float minHalfExtent) {
    if (!table.collision) return std::string();
    float minimum[3], maximum[3];
    PropBounds(table, minimum, maximum);
    std::string text =
        "# The " + std::string(table.name) + "'s collision model: one body, the box round its boxes.\n";
    text += "body root\nbox";
    for (int axis = 0; axis < 3; ++axis)
        text += " " + PropNumber(std::max((maximum[axis] - minimum[axis]) * 0.5f, minHalfExtent));
    text += " pos";
    for (int axis = 0; axis < 3; ++axis) text += " " + PropNumber((maximum[axis] + minimum[axis]) * 0.5f);
    text += " material metal\n";
    return text;
}

inline bool SavePropText(const std::string& path, const std::string& text, std::string& error) {
    return SaveGeneratorText(path, text, error);
}

// Writes <base>.mdp from the description; `tool` names the generator in the
// error.
inline bool SavePropCollision(const std::string& base, const std::string& description, const char* tool,
                              std::string& error) {
    return SaveGeneratorPhysics(tool, base + ".mdp", description, error);
}

} // namespace kyv::modeltool
