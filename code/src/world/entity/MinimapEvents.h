#pragma once
// The kernel events by which an entity shows itself to the modules that list
// what the map shows (the minimap and the HUD's markers), and withdraws:
// {entity id, marker kind} and {entity id, 0}, sent to every subscriber.
#include <cstdint>

namespace kyv::ai {

inline constexpr int32_t kEventShowMinimapMarker = 50029;
inline constexpr int32_t kEventHideMinimapMarker = 50030;

} // namespace kyv::ai
