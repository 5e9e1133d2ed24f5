#pragma once
// The decal an entity is asked to place (BaseEntity::AddDecal): the kind's
// name as a game material's effect names it. The record lives only during
// the call; an entity that keeps the decal copies the name. Main thread only.
#include "core/FixedString.h"

namespace kyv::ai {

class Decal {
public:
    // Decal kind names have at most 31 characters (the scene's kind table);
    // a longer name is cut there.
    static constexpr uint32_t kNameChars = 31;

    explicit Decal(const char* name) : m_name(name) {}
    const char* GetName() const { return m_name.c_str(); }

private:
    FixedString<kNameChars> m_name;
};

} // namespace kyv::ai
