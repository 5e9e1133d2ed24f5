#pragma once
// Materials and material instances that the trails and beams hold by
// reference: a new material of a named pattern with one reference, a new
// instance over it with one reference, and the drops that free each at its
// last reference. Main thread only.

#include <cstdint>

namespace kyv {
namespace rend {
struct Material;
struct MaterialInstance;
} // namespace rend

// A new material of the pattern (the material manager's default pattern,
// after its own ERROR, when there is none of that name) holding one
// reference. Null without a material manager (one ERROR naming the pattern).
rend::Material* NewHeldMaterial(const char* patternName);
// Drops the reference; the material is destroyed at its last. Null is
// ignored; the pointer becomes null.
void DropHeldMaterial(rend::Material*& material);
// A new instance over the material holding one reference; null without a
// material or when no instance record is left.
rend::MaterialInstance* NewHeldInstance(rend::Material* material);
// Drops the reference; the instance is released at its last. Null is
// ignored; the pointer becomes null.
void DropHeldInstance(rend::MaterialInstance*& instance);

// Sets the instance's Light pin (0 to 7); when the value changes, the
// instance selects its techniques again at its next submission.
void SetInstanceLightCount(rend::MaterialInstance* instance, uint32_t lightCount);

} // namespace kyv
