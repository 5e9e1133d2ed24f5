#pragma once
// The fixed guns' test model: a chain of root, the muzzle (joint7), the
// mood light (joint8) and the barrel (Fire_01), with one-second still
// sequences for IDLE, OPEN, CLOSE and FIRE (whose middle sends
// ai_attack2), and a bare chain without those bones.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::test {

// models/test/fixed_gun_mesh.mdl, the chain the .model text names (0.25
// apart up the y axis, bounds of 0.1 each way, one material slot), and its
// .mdf.
inline std::vector<uint8_t> FixedGunMesh() {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 1;
    for (int32_t axis = 0; axis < 3; ++axis) {
        model.header.boundsMin[axis] = -0.1f;
        model.header.boundsMax[axis] = 0.1f;
    }
    const char* const bones[] = {"root", "joint7", "joint8", "Fire_01"};
    model.skeleton = modeltool::MakeChainSkeleton(4, 0.25f);
    for (size_t i = 0; i < 4; ++i) model.skeleton.bones[i].name = bones[i];
    return modeltool::WriteModel(model);
}
inline constexpr const char* kFixedGunMaterials = "materials\n{\n    material model { }\n}\n";

// models/test/fixed_gun_clip.anim: the root still for one second.
inline std::vector<uint8_t> FixedGunClip() {
    modeltool::AnimationDesc clip;
    clip.length = 1.0f;
    modeltool::AnimTrackDesc track;
    track.bone = 0;
    track.keys.resize(2);
    track.keys[1].time = 1.0f;
    clip.tracks.push_back(track);
    return modeltool::WriteAnimation(clip);
}

// models/test/fixed_gun.model.
inline std::string FixedGunModelText() {
    return "mesh fixed_gun_mesh\n"
           "skin default fixed_gun_mesh\n"
           "anim idle fixed_gun_clip IDLE\n"
           "anim open fixed_gun_clip OPEN\n"
           "anim close fixed_gun_clip CLOSE\n"
           "anim fire fixed_gun_clip FIRE\n"
           "{\n    time 0.5 ai_attack2\n}\n";
}

} // namespace kyv::test
