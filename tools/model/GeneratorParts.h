#pragma once
// What the model generators share (kyvmodel walker, cocoon, hunter,
// soldier, and through BoxPropParts.h weapon and arsenal): the numbers of
// the texts, saving a text and a collision model, the file name a base path
// gives, one animation file per clip, a bone bound by a translation, a box
// mesh on one bone and the bounds round the boxes, a sequence's frame
// commands and a skin of two slots.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::modeltool {

// A number of the texts, to a ten-thousandth (the tables' sums and
// differences leave float noise behind), never "-0".
inline std::string GeneratorNumber(float value) {
    double rounded = std::round(double(value) * 10000.0) / 10000.0;
    if (rounded == 0.0) rounded = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%g", rounded);
    return text;
}

inline bool SaveGeneratorText(const std::string& path, const std::string& text, std::string& error) {
    return SaveBytes(path, std::vector<uint8_t>(text.begin(), text.end()), &error);
}

// Writes the collision model of the description to path; `what` names the
// generator in the error.
inline bool SaveGeneratorPhysics(const char* what, const std::string& path, const std::string& description,
                                 std::string& error) {
    mdpgen::ModelDesc physics;
    std::string physicsError;
    if (!mdpgen::ParseDescription(description, &physics, &physicsError)) {
        error = std::string(what) + ": collision model: " + physicsError;
        return false;
    }
    return SaveBytes(path, mdpgen::EncodeMdpFile(physics), &error);
}

inline std::string GeneratorLowerCase(const char* text) {
    std::string name = text;
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// The frame command block of a sequence's activity ("" when it has none),
// from a table of {activity, time, command, param}.
template <class FrameCommand>
std::string FrameCommandsText(const FrameCommand* commands, int count, const char* activity) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const FrameCommand& command = commands[i];
        if (std::string(command.activity) != activity) continue;
        text += "        time " + GeneratorNumber(command.time) + " " + command.command;
        if (command.param[0] != '\0') text += " " + std::string(command.param);
        text += "\n";
    }
    return text.empty() ? text : "    fc\n    {\n" + text + "    }\n";
}

// A skin of two slots: the comment line's text, then each slot's colour
// ("r g b a").
inline std::string TwoSlotSkinText(const char* comment, const char* slot0, const char* slot1) {
    return "// " + std::string(comment) + "\nmaterials\n{\n" +
           "    material model { param UserParam0_Float4 { default (" + slot0 + ") } }\n" +
           "    material model { param UserParam0_Float4 { default (" + slot1 + ") } }\n" + "}\n";
}

// The file name of `base`; without one, fails with the error `what` names.
inline bool GeneratorFileName(const std::string& base, const char* what, std::string& fileName,
                              std::string& error) {
    fileName = std::filesystem::path(base).filename().string();
    if (fileName.empty()) {
        error = std::string(what) + ": no file name in '" + base + "'";
        return false;
    }
    return true;
}

// Writes <base>_<name>.anim for each of the `count` clips, clipName(i) its
// name and makeClip(i) its animation.
template <class ClipName, class MakeClip>
bool SaveGeneratorClips(const std::string& base, int count, ClipName clipName, MakeClip makeClip,
                        std::string& error) {
    for (int i = 0; i < count; ++i) {
        if (!SaveAnimation(base + "_" + std::string(clipName(i)) + ".anim", makeClip(i), &error))
            return false;
    }
    return true;
}

// A bone of a table ({name, x, y, z}, in model space) under parent: the
// bind a plain translation to it, the inverse bind back.
template <class Bone> ModelBoneDesc TranslatedBoneDesc(const Bone& b, int32_t parent) {
    ModelBoneDesc bone;
    bone.name = b.name;
    bone.parent = parent;
    TranslationMatrix(bone.bind, b.x, b.y, b.z);
    TranslationMatrix(bone.inverseBind, -b.x, -b.y, -b.z);
    return bone;
}

// A mesh of one box on one bone.
inline ModelMeshDesc MakeBoxMesh(uint32_t format, const float (&minimum)[3], const float (&maximum)[3],
                                 uint16_t slot, int32_t bone) {
    std::vector<VertexDesc> vertices;
    std::vector<uint16_t> indices;
    AppendBox(vertices, indices, minimum, maximum);
    ModelMeshDesc mesh = MakeMesh(format, vertices, indices, slot);
    mesh.firstBone = bone;
    mesh.boneCount = 1;
    return mesh;
}

// Widens the bounds to the box; the first box sets them.
inline void WidenBounds(float (&boundsMin)[3], float (&boundsMax)[3], const float (&minimum)[3],
                        const float (&maximum)[3], bool first) {
    for (int axis = 0; axis < 3; ++axis) {
        if (first || minimum[axis] < boundsMin[axis]) boundsMin[axis] = minimum[axis];
        if (first || maximum[axis] > boundsMax[axis]) boundsMax[axis] = maximum[axis];
    }
}

} // namespace kyv::modeltool
