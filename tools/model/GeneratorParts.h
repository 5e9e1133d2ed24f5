#pragma once
// What the creature generators share (kyvmodel walker, cocoon, hunter,
// soldier): the file name a base path gives, one animation file per clip,
// a box mesh on one bone and the bounds round the boxes.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::modeltool {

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
