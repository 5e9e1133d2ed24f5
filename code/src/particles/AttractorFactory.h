#pragma once
// The attractor factory's keyword table. Internal to the particles library;
// Attractor::Create (Attractor.h) is the way in.

#include "particles/Attractor.h"

#include <span>

namespace kyv {

using AttractorMaker = Attractor* (*)();

struct AttractorKeyword {
    const char* name;
    AttractorMaker make;
};

// Every keyword of an attractor block, sorted by byte value (as strcmp
// orders them), each with the maker of its kind. Several keywords may share a
// maker ("scale_*" and "scaleX_*", for one).
std::span<const AttractorKeyword> GetAttractorKeywords();

} // namespace kyv
