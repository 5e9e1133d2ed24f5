#pragma once
// The tag point's member table. A tag point is a named marker of the level
// (a place and a turn that scripts and other entities look up by name); it
// declares no members, inputs or outputs of its own, so its table is empty
// and chained to BaseEntity's. The entity library's TagPoint class answers
// this table from its GetDataDesc. A constant: any thread.
#include "world/DataDesc.h"

namespace kyv::ai {

// The table named "TagPoint": no entries, base g_baseEntityDataDesc.
const DataDescHeader* GetTagPointDataDesc();

} // namespace kyv::ai
