// Placeholder bodies until the variant is written.
#include "world/Variant.h"

namespace kyv::ai {

Variant::Variant(const Variant& other) { Copy(*this, other); }
Variant& Variant::operator=(const Variant& other) {
    Copy(*this, other);
    return *this;
}
Variant::~Variant() = default;
void Variant::Copy(Variant& dst, const Variant& src) {
    if (&dst == &src) return;
    for (int i = 0; i < 4; ++i) dst.m_value[i] = src.m_value[i];
    dst.m_kind = src.m_kind;
}

} // namespace kyv::ai
