/*
 * Builds the text of a particle effect by appending to one string, touching no file and checking
 * no name or keyword. WriteEffectText walks the description in a fixed order: systems, emitters,
 * attractors, bindings, playback settings, then bounds. The block helpers return one-line strings
 * that callers store in the description beforehand, and these are later copied in as they stand.
 * Numeric fields and table values go through PsysNumber, so they share one format.
 */
#include "tools/psysgen/PsysEffect.h"

#include "tools/psysgen/PsysBlocks.h"

#include <cstdio>

namespace kyv::psysgen {

namespace {

// A member's block, each of its lines indented by one tab under the member's
// line (the sample blocks end with a line break, given blocks need not).
void AppendMemberBlock(std::string& text, const std::string& block) {
    if (block.empty()) {
        text += "\t{ }\n";
        return;
    }
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos) end = block.size();
        text += '\t';
        text.append(block, start, end - start);
        text += '\n';
        // Steps past the line break. A block ending in one leaves start at its size, so no blank
        // line follows: "{\n}\n" gives two indented lines, as does "{\n}".
        start = end + 1;
    }
}

void AppendMember(std::string& text, const PsysMember& member, bool emitter) {
    text += '\t' + member.kind + ' ' + member.name + '\n';
    if (!member.block.empty()) {
        AppendMemberBlock(text, member.block);
        return;
    }
    // The flag picks the sample table, since the kind alone is not examined here.
    AppendMemberBlock(text, emitter ? SampleEmitterBlock(member.kind.c_str())
                                    : SampleAttractorBlock(member.kind.c_str()));
}

void AppendSystem(std::string& text, const PsysSystem& system) {
    text += "\tsystem " + system.name + "\n\t{\n";
    for (const auto& [key, value] : system.keys) text += "\t\t" + key + ' ' + value + '\n';
    // The kind decides: a visualizer block given without a kind is dropped.
    if (!system.visualizerKind.empty())
        text += "\t\ttype " + system.visualizerKind + ' ' + system.visualizerBlock + '\n';
    if (!system.trailsBlock.empty()) text += "\t\ttrails " + system.trailsBlock + '\n';
    text += "\t}\n";
}

} // namespace

std::string PsysNumber(float value) {
    char buffer[32];
    // "%g" keeps six significant digits, which hides float rounding: 0.1f gives "0.1" and 60.0f
    // gives "60". Larger values lose digits, 1234567 becoming "1.23457e+06". The longest result
    // fits the buffer easily.
    std::snprintf(buffer, sizeof(buffer), "%g", double(value));
    return buffer;
}

std::string WriteEffectText(const PsysEffect& effect) {
    std::string text = "effect\n{\n";
    for (const PsysSystem& system : effect.systems) AppendSystem(text, system);
    for (const PsysMember& emitter : effect.emitters) AppendMember(text, emitter, true);
    for (const PsysMember& attractor : effect.attractors) AppendMember(text, attractor, false);
    if (!effect.bindings.empty()) {
        text += "\tbinders\n\t{\n";
        // One binding a line: the reader tells a binding's flag from the next
        // binding by the line break.
        for (const PsysBinding& binding : effect.bindings)
            text += "\t\t" + binding.source + ' ' + binding.system +
                    (binding.onCreation ? " on_creation\n" : "\n");
        text += "\t}\n";
    }
    // The std::string is needed because two C strings cannot be joined with +.
    text += std::string("\tplayback_mode ") + (effect.looped ? "looped" : "once") + '\n';
    text += "\tcycle_time " + PsysNumber(effect.cycleTime) + "\n}\n";
    if (effect.bounds) {
        text += "effect_bound\n{\n\t(";
        for (float v : *effect.bounds) text += ' ' + PsysNumber(v);
        text += " )\n}\n";
    }
    return text;
}

std::string VisualizerBlock(const std::string& pattern, const std::string& texture, const std::string& keys) {
    std::string block = "{ material " + pattern;
    if (!texture.empty()) block += " { param DiffuseSampler { sampler { texture \"" + texture + "\" } } }";
    if (!keys.empty()) block += ' ' + keys;
    return block + " }";
}

std::string TrailsBlock(float segmentLength, const std::string& moveType, const std::string& pattern) {
    return "{ segment_length " + PsysNumber(segmentLength) + " move_type " + moveType + " material " +
           pattern + " }";
}

std::string TableBlock(const std::vector<float>& values) {
    // The count comes from the vector, so it cannot disagree with the values listed after it.
    std::string block = "{ num_points " + std::to_string(values.size()) + " {";
    for (float v : values) block += ' ' + PsysNumber(v);
    return block + " } }";
}

std::string RampTableBlock(float minValue, float maxValue,
                           const std::vector<std::pair<float, float>>& points) {
    // num_points counts pairs, not numbers: (0, 1), (0.7, 0.8), (1, 0) give "num_points 3 { 0 1
    // 0.7 0.8 1 0 }". Points are written in the order given, neither sorted nor clamped.
    std::string block = "{ min_value " + PsysNumber(minValue) + " max_value " + PsysNumber(maxValue) +
                        " num_points " + std::to_string(points.size()) + " {";
    for (const auto& [key, value] : points) block += ' ' + PsysNumber(key) + ' ' + PsysNumber(value);
    return block + " } }";
}

} // namespace kyv::psysgen
