#pragma once
// Models with animation sequences made in memory for the world's tests, its
// fuzz target and its benchmark: a skeleton, cached animations and "anim"
// statements read as a model description gives them, a mover bone, jiggle
// bones and named skins. No files, no model manager, no renderer. Main
// thread only (the sequence reader and the samplers share global state).
//
// Key times of these animations are cycle positions (0 .. 1): an animated
// entity samples a sequence at its cycle position; an animation's length
// (seconds) gives the sequence's duration.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "core/Lexan.h"
#include "render/Animation.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::ai::animtest {

class TestAnimatedModel {
public:
    // name gives the model's folder, where its animations are cached.
    explicit TestAnimatedModel(const char* name) {
        m_model.Init();
        m_model.name = name;
    }
    ~TestAnimatedModel() { Release(); }
    TestAnimatedModel(const TestAnimatedModel&) = delete;
    TestAnimatedModel& operator=(const TestAnimatedModel&) = delete;

    RenderModel& Model() { return m_model; }

    // False when the skeleton chunk does not load.
    bool SetSkeleton(const modeltool::ModelSkeletonDesc& desc) {
        const std::vector<uint8_t> image =
            modeltool::BuildChunkFile({{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(desc)}});
        ChunkFile file;
        if (ChunkFile::Parse(m_model.name.c_str(), file, image.data(), image.size()) != CHUNKFILE_OK) return false;
        return ModelSkeleton::Load(0, file, m_model.skeleton, m_model.name.c_str());
    }
    // Caches an animation under its file name (".anim" is added).
    bool AddAnimation(const char* fileName, const modeltool::AnimationDesc& desc) {
        const std::vector<uint8_t> image = modeltool::WriteAnimation(desc);
        ChunkFile file;
        if (ChunkFile::Parse(fileName, file, image.data(), image.size()) != CHUNKFILE_OK) return false;
        const int32_t chunk = file.FindChunk(kAnimationChunkKind);
        if (chunk < 0) return false;
        auto* record = new AnimationData;
        if (!SourceAnimation::ReadChunk(uint32_t(chunk), *record, file)) {
            delete record;
            return false;
        }
        std::strncpy(record->name, fileName, kAnimationNameSize - 1);
        m_model.animations.push_back({record, RenderModel::AnimationPath(m_model.GetFolder().c_str(), fileName)});
        return true;
    }
    // Reads "anim" statements; false when one fails (the others stay).
    bool AddSequences(const std::string& text) {
        Lexan source;
        if (!source.LoadMemory(text.data(), text.size(), m_model.name.c_str(), LEXAN_PATH_NAMES)) return false;
        bool all = true;
        LexanToken token;
        while (source.ReadToken(token)) {
            if (!token.Equals("anim")) return false;
            auto* sequence = new Sequence;
            if (Sequence::ParseFile(source, *sequence, m_model.GetFolder().c_str(), m_model)) {
                m_model.sequences.push_back(sequence);
            } else {
                delete sequence;
                all = false;
            }
        }
        return all;
    }
    bool SetMoverBone(const char* bone) {
        m_model.moverBone = m_model.skeleton.FindBone(bone);
        return m_model.moverBone >= 0;
    }
    bool AddJiggleBone(const char* bone, float length, float stiffness, float damping) {
        const int32_t index = m_model.skeleton.FindBone(bone);
        if (index < 0 || m_model.jiggleBoneCount >= kMaxModelJiggleBones) return false;
        ModelJiggleBone& jiggle = m_model.jiggleBones[m_model.jiggleBoneCount++];
        jiggle = ModelJiggleBone{};
        jiggle.bone = uint32_t(index);
        jiggle.length = length;
        jiggle.stiffness = stiffness;
        jiggle.damping = damping;
        return true;
    }
    // Skins without materials: selecting one needs no renderer.
    void SetSkins(const std::vector<const char*>& names) {
        m_skins.assign(names.size(), ModelSkin{});
        for (size_t i = 0; i < names.size(); ++i) m_skins[i].name = names[i];
        m_model.skins = m_skins.data();
        m_model.skinCount = uint16_t(m_skins.size());
    }

private:
    void Release() {
        for (Sequence* s : m_model.sequences) delete s;
        m_model.sequences.clear();
        for (ModelAnimation& cached : m_model.animations) {
            FreeAnimationData(*cached.data);
            delete cached.data;
        }
        m_model.animations.clear();
        m_model.skins = nullptr;
        m_model.skinCount = 0;
        m_model.skeleton.Free();
    }

    RenderModel m_model;
    std::vector<ModelSkin> m_skins;
};

// --- Building blocks ---------------------------------------------------------------

inline modeltool::ModelBoneDesc TestBone(const char* name, int32_t parent, float x, float y, float z) {
    modeltool::ModelBoneDesc bone;
    bone.name = name;
    bone.parent = parent;
    modeltool::TranslationMatrix(bone.bind, x, y, z);
    modeltool::TranslationMatrix(bone.inverseBind, -x, -y, -z);
    return bone;
}

// One posrot track of a bone at a fixed local position, turning about an
// axis from `from` to `to` degrees over the cycle (keys at 0, 0.5 and 1).
inline modeltool::AnimTrackDesc TurningTrack(uint32_t bone, const float (&position)[3], const float (&axis)[3],
                                             float from, float to) {
    modeltool::AnimTrackDesc track;
    track.bone = bone;
    track.keyType = 0;
    for (int k = 0; k < 3; ++k) {
        modeltool::AnimKeyDesc key;
        key.time = 0.5f * float(k);
        std::memcpy(key.position, position, sizeof key.position);
        modeltool::AxisAngleQuat(key.rotation, axis[0], axis[1], axis[2], from + (to - from) * 0.5f * float(k));
        track.keys.push_back(key);
    }
    return track;
}

// One posrot track of a bone moving in a straight line over the cycle,
// without turning.
inline modeltool::AnimTrackDesc MovingTrack(uint32_t bone, const float (&from)[3], const float (&to)[3]) {
    modeltool::AnimTrackDesc track;
    track.bone = bone;
    track.keyType = 0;
    for (int k = 0; k < 2; ++k) {
        modeltool::AnimKeyDesc key;
        key.time = float(k);
        std::memcpy(key.position, k == 0 ? from : to, sizeof key.position);
        track.keys.push_back(key);
    }
    return track;
}

inline modeltool::AnimationDesc TestAnimation(float seconds, std::vector<modeltool::AnimTrackDesc> tracks) {
    modeltool::AnimationDesc animation;
    animation.length = seconds;
    animation.tracks = std::move(tracks);
    return animation;
}

// --- The rig -----------------------------------------------------------------------------
// Bones: 0 "root" at the origin, 1 "body" (root) at (0, 1, 0), 2 "arm"
// (body) at (1, 1, 0), 3 "hand" (arm) at (2, 1, 0), 4 "head" (body) at
// (0, 2, 0). Animations (key times are cycle positions; lengths in seconds):
//   idle_a     1 s: the arm turns 0 -> 90 degrees about +z
//   idle_b     2 s: the arm turns 0 -> -90 degrees about +z
//   walk       1 s: the arm at 45 degrees, the head turns 0 -> 30 about +y
//   idle_walk  0.5 s: the arm turns 90 -> 45 degrees about +z
//   jump       0.4 s: the head rises from 1 to 1.5 above the body
//   wave       0.5 s: the head turns 0 -> 60 degrees about +x
//   stride     1 s: the root moves from the origin to (0, 0, 2)
inline constexpr float kRigArm[3] = {1.0f, 0.0f, 0.0f};
inline constexpr float kRigHead[3] = {0.0f, 1.0f, 0.0f};
inline constexpr float kAxisX[3] = {1.0f, 0.0f, 0.0f};
inline constexpr float kAxisY[3] = {0.0f, 1.0f, 0.0f};
inline constexpr float kAxisZ[3] = {0.0f, 0.0f, 1.0f};

inline modeltool::ModelSkeletonDesc RigSkeleton() {
    modeltool::ModelSkeletonDesc skeleton;
    skeleton.bones = {TestBone("root", -1, 0, 0, 0), TestBone("body", 0, 0, 1, 0), TestBone("arm", 1, 1, 1, 0),
                      TestBone("hand", 2, 2, 1, 0), TestBone("head", 1, 0, 2, 0)};
    return skeleton;
}

inline bool AddRigAnimations(TestAnimatedModel& model) {
    static constexpr float kHeadLow[3] = {0.0f, 1.0f, 0.0f};
    static constexpr float kHeadHigh[3] = {0.0f, 1.5f, 0.0f};
    static constexpr float kOrigin[3] = {0.0f, 0.0f, 0.0f};
    static constexpr float kStrideEnd[3] = {0.0f, 0.0f, 2.0f};
    return model.AddAnimation("idle_a", TestAnimation(1.0f, {TurningTrack(2, kRigArm, kAxisZ, 0, 90)})) &&
           model.AddAnimation("idle_b", TestAnimation(2.0f, {TurningTrack(2, kRigArm, kAxisZ, 0, -90)})) &&
           model.AddAnimation("walk", TestAnimation(1.0f, {TurningTrack(2, kRigArm, kAxisZ, 45, 45),
                                                           TurningTrack(4, kRigHead, kAxisY, 0, 30)})) &&
           model.AddAnimation("idle_walk", TestAnimation(0.5f, {TurningTrack(2, kRigArm, kAxisZ, 90, 45)})) &&
           model.AddAnimation("jump", TestAnimation(0.4f, {MovingTrack(4, kHeadLow, kHeadHigh)})) &&
           model.AddAnimation("wave", TestAnimation(0.5f, {TurningTrack(4, kRigHead, kAxisX, 0, 60)})) &&
           model.AddAnimation("stride", TestAnimation(1.0f, {MovingTrack(0, kOrigin, kStrideEnd)}));
}

// The rig's sequences: two weighted IDLE variants (1 and 3) that blend into
// each other in 0.25 s; WALK with frame commands at 0.05 and 0.9 of its
// cycle, blend times towards STAND_JUMP of 0.001 and towards OPEN of 0.0011
// (0.1 otherwise); the IDLE -> WALK transition; STAND_JUMP; OPEN (the jump's
// animation, random start over the first half); the gesture "wave" without
// an activity.
inline constexpr const char* kRigSequences = R"(
anim idle_a
{
    file idle_a
    activity IDLE 1
    blendTimeTo IDLE 0.25
}
anim idle_b
{
    file idle_b
    activity IDLE 3
    blendTimeTo IDLE 0.25
}
anim walk
{
    file walk
    activity WALK
    blendTimeTo STAND_JUMP 0.001
    blendTimeTo OPEN 0.0011
    fc
    {
        time 0.05 sound walk_scuff
        time 0.9 sound walk_step
    }
}
anim idle_walk
{
    file idle_walk
    activity TRANSITION
    transition IDLE WALK
}
anim jump
{
    file jump
    activity STAND_JUMP
}
anim open
{
    file jump
    activity OPEN
    randTime 0.5
}
anim wave wave
)";

// The rig without a mover bone; false when a part does not load.
inline bool MakeRig(TestAnimatedModel& model) {
    model.SetSkins({"default", "blue", "red"});
    return model.SetSkeleton(RigSkeleton()) && AddRigAnimations(model) && model.AddSequences(kRigSequences);
}

// The rig's skeleton with the root as mover bone: IDLE (idle_a, looping) and
// RUN (stride, moving the root 2 units along +z per 1 s cycle).
inline bool MakeStrider(TestAnimatedModel& model) {
    return model.SetSkeleton(RigSkeleton()) && AddRigAnimations(model) &&
           model.AddSequences("anim stand idle_a IDLE\nanim stride stride RUN\n") && model.SetMoverBone("root");
}

// The rig's skeleton without sequences, its hand a jiggle bone of length
// 0.5 (stiffness 40, damping 4).
inline bool MakeWobbler(TestAnimatedModel& model) {
    return model.SetSkeleton(RigSkeleton()) && model.AddJiggleBone("hand", 0.5f, 40.0f, 4.0f);
}

// The demo buggy's skeleton, mover bone and wheel spin as its description
// plays it (sequence "spin", IDLE, a sound at half its cycle). The antenna's
// spring is left out.
inline bool MakeBuggySpin(TestAnimatedModel& model) {
    return model.SetSkeleton(modeltool::MakeBoxVehicle().skeleton) &&
           model.AddAnimation("buggy_spin", modeltool::MakeWheelSpin()) &&
           model.AddSequences("anim spin buggy_spin IDLE 1\n{\n    time 0.5 sound wheel_squeak\n}\n") &&
           model.SetMoverBone("root");
}

} // namespace kyv::ai::animtest
