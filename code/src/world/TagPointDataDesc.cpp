// The tag point's member table.
#include "world/TagPointDataDesc.h"

namespace kyv::ai {

namespace {

// MakeDataDesc takes an array, and an array cannot be empty: the header is
// written out.
constexpr DataDescHeader kTagPointDataDesc{{nullptr, 0, "TagPoint", &g_baseEntityDataDesc}};

} // namespace

const DataDescHeader* GetTagPointDataDesc() { return &kTagPointDataDesc; }

} // namespace kyv::ai
