// Placeholder bodies until the data description is written.
#include "core/BinaryBuffer.h"
#include "world/BaseEntity.h"
#include "world/Variant.h"

namespace kyv::ai {

// Null means there is no description, so code that walks the saved members must test for it first.
const DataDescHeader* BaseEntity::GetDataDesc() const { return nullptr; }
bool BaseEntity::AcceptEvent(const char*, BaseEntity*, BaseEntity*, Variant) { return false; }
// BaseEntity::Save returns this value as its own result, so a false here would make the whole save
// fail.
bool BaseEntity::SaveProperties(xml::Node&) { return true; }
bool BaseEntity::LoadProperties(const xml::Node&) { return true; }
bool BaseEntity::SavePropertiesState(BinaryBuffer&) { return true; }
bool BaseEntity::RestorePropertiesState(BinaryBuffer&) { return true; }

} // namespace kyv::ai
