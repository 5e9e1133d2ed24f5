// Sample blocks of the attribute attractors, built from the words of the
// keyword: its target, then each source ("value", "table1d_<input>",
// "table2d_<input>_<input>") with its mode suffix, then "_global".
#include "particles/Attractor.h"
#include "tools/psysgen/PsysBlocks.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::psysgen {

namespace {

constexpr std::string_view kAttributeTargets[] = {"opacity", "scale",    "scaleX",  "scaleY",
                                                  "twist",   "frameIdx", "propPP",  "rotation",
                                                  "color",   "position", "velocity"};
constexpr std::string_view kAttributeInputs[] = {"rand", "time", "lifetime", "propPP"};

enum class AttributeSampleSource { Value, Table1d, Table2d };

std::vector<std::string_view> SplitAttributeWords(std::string_view name) {
    std::vector<std::string_view> words;
    while (true) {
        const size_t end = name.find('_');
        words.push_back(name.substr(0, end));
        if (end == std::string_view::npos) return words;
        name.remove_prefix(end + 1);
    }
}

bool IsAttributeWordOf(std::string_view word, std::span<const std::string_view> set) {
    for (std::string_view s : set)
        if (s == word) return true;
    return false;
}

// The sources named after the target, in order; false when the words do not
// read as sources.
bool ReadAttributeSources(const std::vector<std::string_view>& words,
                          std::vector<AttributeSampleSource>& sources) {
    size_t i = 1;
    while (i < words.size()) {
        const std::string_view word = words[i++];
        if (word == "value") {
            sources.push_back(AttributeSampleSource::Value);
        } else if (word == "table1d" && i < words.size() && IsAttributeWordOf(words[i], kAttributeInputs)) {
            sources.push_back(AttributeSampleSource::Table1d);
            i += 1;
        } else if (word == "table2d" && i + 1 < words.size() &&
                   IsAttributeWordOf(words[i], kAttributeInputs) &&
                   IsAttributeWordOf(words[i + 1], kAttributeInputs)) {
            sources.push_back(AttributeSampleSource::Table2d);
            i += 2;
        } else if ((word == "add" || word == "mult") && !sources.empty()) {
            // The mode of the source before it.
        } else if (word == "global" && i == words.size() && !sources.empty()) {
            // The frame, last.
        } else {
            return false;
        }
    }
    return !sources.empty();
}

// Points between a quarter and three quarters: a visible change of every
// target, never the 0 or 1 a fresh particle often holds.
const char* AttributeSourceBlock(AttributeSampleSource source) {
    switch (source) {
    case AttributeSampleSource::Value:
        return "{ value 0.5 }";
    case AttributeSampleSource::Table1d:
        return "{ num_points 3 { 0.25 0.5 0.75 } }";
    case AttributeSampleSource::Table2d:
        break;
    }
    return "{ num_rows 2 num_columns 3 { 0.25 0.5 0.75 0.375 0.625 0.5 } }";
}

} // namespace

std::string SampleAttributeAttractorBlock(const char* keyword) {
    if (keyword == nullptr) return {};
    const std::vector<std::string_view> words = SplitAttributeWords(keyword);
    std::vector<AttributeSampleSource> sources;
    if (!IsAttributeWordOf(words[0], kAttributeTargets) || !ReadAttributeSources(words, sources)) return {};
    if (sources.size() != 1 && sources.size() != 3) return {};
    // The words allow names the factory does not know.
    if (std::unique_ptr<Attractor>(Attractor::Create(keyword)) == nullptr) return {};
    if (sources.size() == 1) return AttributeSourceBlock(sources[0]);
    std::string block = "{";
    const char* const components[] = {" x ", " y ", " z "};
    for (size_t c = 0; c < 3; ++c) {
        block += components[c];
        block += AttributeSourceBlock(sources[c]);
    }
    return block + " }";
}

} // namespace kyv::psysgen
