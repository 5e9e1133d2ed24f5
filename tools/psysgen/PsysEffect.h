#pragma once
// Whole particle effect files (.psys text) from a small description: the
// systems with their keys, visualizer and trails blocks, the emitters and
// attractors (their blocks given, or the sample blocks of PsysBlocks.h), the
// bindings, the playback mode, the cycle time and the bounds. The writer
// lays the text out the way the bundled effects read: one member a block,
// tab-indented, numbers in their shortest form ("%g").

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kyv::psysgen {

// One "system <name> { ... }" block.
struct PsysSystem {
    std::string name;
    // Keys written first, in order ("lifetime", "2"), ("move_type", "free").
    std::vector<std::pair<std::string, std::string>> keys;
    // "type <visualizerKind> <visualizerBlock>"; no type when the kind is empty.
    std::string visualizerKind;
    std::string visualizerBlock;
    // "trails <trailsBlock>"; none when empty.
    std::string trailsBlock;
};

// An emitter ("omni_emitter", "direct_emitter") or an attractor (any keyword
// of the attractor factory): its kind, name and block. An empty block takes
// the kind's sample block (SampleEmitterBlock, SampleAttractorBlock).
struct PsysMember {
    std::string kind;
    std::string name;
    std::string block;
};

// One line of the binders block: an emitter or attractor bound to a system,
// "on_creation" after it for an attractor of the on-creation list.
struct PsysBinding {
    std::string source;
    std::string system;
    bool onCreation = false;
};

struct PsysEffect {
    std::vector<PsysSystem> systems;
    std::vector<PsysMember> emitters;
    std::vector<PsysMember> attractors;
    std::vector<PsysBinding> bindings;
    bool looped = true;     // "playback_mode looped", else "once"
    float cycleTime = 1.0f; // "cycle_time"
    // "effect_bound { ( minX minY minZ maxX maxY maxZ ) }" after the effect;
    // none written (the reader's -1 to 1 box) when absent.
    std::optional<std::array<float, 6>> bounds;
};

// The effect's whole text. A member whose block is empty and whose kind has
// no sample block is written with an empty block "{ }".
std::string WriteEffectText(const PsysEffect& effect);

// A number as effect files write it: the shortest form of "%g".
std::string PsysNumber(float value);

// A visualizer block: "{ material <pattern> { param DiffuseSampler { sampler
// { texture "<texture>" } } } <keys> }"; without a texture the material has
// no parameter block, without keys none follow.
std::string VisualizerBlock(const std::string& pattern, const std::string& texture,
                            const std::string& keys = {});

// A trails block: "{ segment_length <length> move_type <moveType> material
// <pattern> }".
std::string TrailsBlock(float segmentLength, const std::string& moveType, const std::string& pattern);

// A one-dimensional table block of an attribute attractor: "{ num_points <n>
// { v1 ... vn } }".
std::string TableBlock(const std::vector<float>& values);

// A ramp table: "{ min_value <min> max_value <max> num_points <n> { k1 v1 ...
// } }" with the (key, value) points.
std::string RampTableBlock(float minValue, float maxValue,
                           const std::vector<std::pair<float, float>>& points);

} // namespace kyv::psysgen
