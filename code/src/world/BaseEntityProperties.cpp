// Placeholder bodies; the property code replaces them.
#include "world/BaseEntity.h"

namespace kyv::ai {

bool BaseEntity::SetProperty(const char* key, const char* text) { (void)key, (void)text; return false; }
bool BaseEntity::GetProperty(const char* key, Variant& out) { (void)key, (void)out; return false; }

} // namespace kyv::ai
