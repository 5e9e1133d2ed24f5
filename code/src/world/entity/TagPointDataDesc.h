#pragma once
// The tag point's member table: `m_type` (keyed "type", the debug view) and
// `m_locker` (saved: the entity holding the point), chained to BaseEntity's.
// A constant: any thread.
#include "world/entity/DataDesc.h"

namespace kyv::ai {

// The table named "TagPoint", base g_baseEntityDataDesc.
const DataDescHeader* GetTagPointDataDesc();

} // namespace kyv::ai
