#pragma once
// What the base entity's files share among themselves: the export table of
// its script methods (BaseEntityScript.cpp), which the class record in
// BaseEntity.cpp names. Derived classes reach the methods through the class
// registry's base chain, not through this header.
#include "core/ClassInfo.h"

namespace kyv::ai {

// The 34 methods scripts call on any entity, in their fixed order, ended by
// the null entry.
extern const ScriptExportEntry kBaseEntityExports[];

} // namespace kyv::ai
