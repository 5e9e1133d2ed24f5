#pragma once
// Sample blocks of particle effect text: what follows a keyword and its name
// in a .psys file ("{ ... }"), with values that make the block's attractor or
// emitter do something visible. Shared by the tests, fuzz seeds and benchmarks.

#include <string>

namespace kyv::psysgen {

// The sample block of any attractor keyword; empty for an unknown keyword.
std::string SampleAttractorBlock(const char* keyword);
// The sample block of the five physical attractors and the ramps; empty for
// other keywords.
std::string SamplePhysicalAttractorBlock(const char* keyword);
// The sample block of an attribute attractor keyword, built from the words of
// its name (a value block for "value", a table block for each table source);
// empty for other keywords.
std::string SampleAttributeAttractorBlock(const char* keyword);
// The sample block of "omni_emitter" or "direct_emitter"; empty otherwise.
std::string SampleEmitterBlock(const char* kind);

} // namespace kyv::psysgen
