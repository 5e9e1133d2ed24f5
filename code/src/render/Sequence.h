#pragma once
// Sequences: named ways of playing animation on a model. A sequence plays one
// animation, or blends a row or a grid of animations by one or two pose
// parameters; it has a speed, blend times towards activities, additive
// layers (earlier sequences of the same model) and frame commands that fire
// game events at given times.
//
// Sequences are read from "anim" statements of a model description and owned
// by their kyv::RenderModel (which calls Destroy and deletes them). This
// header also holds the three name tables sequences use (activities, pose
// parameters, frame commands) and the sequence's developer menu.
//
// Main thread only: sampling uses global scratch poses and is not re-entrant.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "render/Animation.h"

namespace kyv {

class Lexan;
class RenderModel;

// Activity table: 365 names, index = value. kActivityNone marks "none".
constexpr int32_t kActivityCount = 365;
constexpr int32_t kActivityNone = 365;
constexpr int32_t kActivityTransition = 3;
// The index of an exact (case-sensitive) name, or kActivityNone.
int32_t LookupActivity(const char* name);
// The name of an activity; "" for none or an index out of range.
const char* GetActivityName(int32_t activity);

// Pose parameter table: 24 names. Pose parameter values are passed as an
// array of kPoseParameterCount floats indexed by pose parameter.
constexpr int32_t kPoseParameterCount = 24;
constexpr int32_t kPoseParameterNone = 24;
constexpr int32_t kPoseParameterMoveYaw = 0;
int32_t LookupPoseParameter(const char* name);
const char* GetPoseParameterName(int32_t parameter);

// Frame command table: 44 names; the game gives each its meaning.
constexpr int32_t kFrameCommandCount = 44;
constexpr int32_t kFrameCommandNone = 44;
int32_t LookupFrameCommand(const char* name);
const char* GetFrameCommandName(int32_t command);

// Frames convert to seconds at 24 frames per second.
constexpr float kSecondsPerFrame = 0.041666668f;
// Blend times of 0 or less are stored as this.
constexpr float kMinBlendTime = 1e-5f;
// Layers of one sequence, its layers' own layers included: a layer added
// twice doubles the list, so a short text could otherwise ask for millions.
constexpr size_t kMaxSequenceLayers = 32;
// Bytes of frame command parameter text per sequence.
constexpr uint32_t kSequenceParamTextSize = 1024;

struct SequenceFrameCommand {
    float time = 0.0f;               // fraction of the shortest animation (block form) or seconds (short form)
    int32_t command = 0;             // FrameCommand index
    const char* params = nullptr;    // into the sequence's paramText, or null
};

struct SequenceBlend {
    int32_t activity = kActivityNone;
    float time = 0.0f;
};

class Sequence {
public:
    FixedString<59> name;
    int32_t activity = kActivityNone;
    int32_t transitionFrom = kActivityNone;
    int32_t transitionTo = kActivityNone;
    int32_t weight = 1;
    std::vector<AnimationData*> animations; // owned by the model's cache; grid order, X fastest
    std::vector<Sequence*> layers;          // earlier sequences of the model (not owned)
    float duration = 0.0f;                  // shortest animation length / speed and layer durations
    float speed = 1.0f;
    float defaultBlendTime = 0.1f;
    float randomStart = 0.0f;               // 0..1
    std::vector<SequenceBlend> blendTable;
    int32_t poseParameterX = kPoseParameterNone;
    int32_t poseParameterY = kPoseParameterNone;
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
    uint16_t gridX = 0;
    uint16_t gridY = 0;
    std::vector<SequenceFrameCommand> frameCommands;
    char paramText[kSequenceParamTextSize] = {};
    uint32_t paramTextUsed = 0; // bytes of paramText taken (terminators included)

    Sequence() = default;
    Sequence(const Sequence&) = delete;
    Sequence& operator=(const Sequence&) = delete;
    ~Sequence() { Destroy(); }

    uint32_t GetAnimationCount() const { return uint32_t(animations.size()); }
    uint32_t GetLayerCount() const { return uint32_t(layers.size()); }

    // --- reading (source: the model description) ---
    // One "anim" statement, the keyword already read: the short form on one
    // line or the block form. False (ERROR lines with source name and line)
    // when the statement is malformed or an animation file is missing; the
    // statement's block is skipped then and the caller discards the sequence.
    static bool ParseFile(Lexan& source, Sequence& sequence, const char* folder, RenderModel& model);
    // The block form's "{ ... }" (the opening brace is the next token).
    static bool ParseBlock(Sequence& sequence, Lexan& source, const char* folder, RenderModel& model);
    // A frame command block "{ time|frame value command params... }". Bad
    // lines are logged and dropped; text past the parameter area is refused
    // with an ERROR line (that command is dropped).
    static void ParseFrameCommands(Sequence& sequence, Lexan& source);

    // The blend table's time for the activity, else the default blend time.
    float GetBlendTimeTo(int32_t activity) const;
    // True when this sequence or a layer has MoveYaw as pose parameter X or Y.
    bool UsesMoveYaw() const;
    // The merged interval of this sequence and its layers for a pose
    // parameter; false (and the full float range) when none uses it.
    bool GetPoseParameterRange(int32_t parameter, float& minimum, float& maximum) const;
    // Frees the arrays this record owns; the record reads as empty after.
    void Destroy();

    // --- sampling (params: kPoseParameterCount values) ---
    // Chooses the animations to blend and their weights: 1 (one animation,
    // weight 1), 2 (animations[0..1], weights[0] the blend factor) or 4
    // (animations[0..3], weights[0] the X factor, weights[1] the Y factor).
    uint32_t SelectAnimations(const AnimationData** out, const float* params, float* weights) const;
    // Composes the sample at time t onto the pose and ORs the masks of the
    // animations used into maskA and maskB.
    void Sample(float t, const float* params, Pose& pose, BoneMask& maskA, BoneMask& maskB) const;
    // Sample of this sequence, then of each layer in order, onto one pose.
    void SampleLayers(float t, const float* params, Pose& pose, BoneMask& maskA, BoneMask& maskB) const;
    // Samples this sequence with its layers into a scratch identity pose,
    // ORs the masks into maskA / maskB, and moves every bone of the resulting
    // maskA of destination towards the sample by weight (1 replaces, 0 keeps).
    void SampleAndBlend(BoneMask& maskA, float t, float weight, const float* params, Pose& destination,
                        BoneMask& maskB) const;
    // One bone: identity, then the selected animations' samples of that bone
    // blended as Sample does and composed onto it. Layers are not sampled.
    void SampleBone(BonePose& out, uint32_t bone, float t, const float* params) const;

    // --- developer menu and saving ---
    // The menu entries, each ending in ';': "<-back;", "speed;",
    // "defaultBlendTime;", "blendTimeTo <activity>;" per blend entry and
    // "fc <command>;" per frame command.
    void DebugMenuText(std::string& out) const;
    // Shows the menu through the debug selector (DebugMenu.h), remembering
    // the menu shown before as the "back" action. False without a selector.
    bool ShowDebugMenu();
    // Chooses an entry of DebugMenuText: 0 runs the remembered back action;
    // the others bind anim_paramValue to that value (the value goes into the
    // cvar, each change of the cvar is written back here) and queue the
    // on-screen adjuster commands. False for an index outside the list.
    bool DebugMenuChoose(int32_t index);
    // Rewrites the numbers of this sequence's statement with the current
    // values. source stands right after the statement's name token and reads
    // a text in caller memory ending at textEnd; out receives that text from
    // copied up to the end of the statement with the numbers replaced
    // (" %5.3f"), and copied moves to the end of the statement. Tokens that
    // do not lie in [copied, textEnd) (included files, macro expansions) are
    // kept as written; without textEnd only the start is checked. False on
    // a malformed statement.
    bool Save(Lexan& source, const char*& copied, std::string& out, const char* textEnd = nullptr) const;
};

// The value edited by the sequence menu (float, default 0, never saved).
class Cvar;
Cvar& GetAnimParamValueCvar();

} // namespace kyv
