// The light handle member of the data description.
#include "world/entity/LightHandle.h"

#include <cmath>

#include "core/BinaryBuffer.h"
#include "scene/Scene.h"

namespace kyv::ai {

static_assert(kNoLightHandle == kNoLight, "a handle of no light is the scene's own");
static_assert(sizeof(LightDesc) == LightHandleSerializer::kDescSize, "the saved description is the scene's");

constinit const LightHandleSerializer g_lightHandleSerializer;

namespace {

bool WriteLightDesc(BinaryBuffer& image, const LightDesc& desc) {
    return image.WriteValue(desc.m_position.x) && image.WriteValue(desc.m_position.y) &&
           image.WriteValue(desc.m_position.z) && image.WriteValue(desc.m_falloffStart) &&
           image.WriteValue(desc.m_radius) && image.WriteValue(desc.m_color) &&
           image.WriteValue(desc.m_color2) && image.WriteValue(desc.m_intensity);
}

// The caller has checked that the 32 bytes are there.
bool ReadLightDesc(BinaryBuffer& image, LightDesc& desc) {
    return image.ReadValue(desc.m_position.x) && image.ReadValue(desc.m_position.y) &&
           image.ReadValue(desc.m_position.z) && image.ReadValue(desc.m_falloffStart) &&
           image.ReadValue(desc.m_radius) && image.ReadValue(desc.m_color) &&
           image.ReadValue(desc.m_color2) && image.ReadValue(desc.m_intensity);
}

// A light whose sphere is not a number would reach every leaf test of the
// scene with NaN; such a record only comes from a damaged image.
bool IsFiniteLight(const LightDesc& desc) {
    return std::isfinite(desc.m_position.x) && std::isfinite(desc.m_position.y) &&
           std::isfinite(desc.m_position.z) && std::isfinite(desc.m_falloffStart) &&
           std::isfinite(desc.m_radius) && std::isfinite(desc.m_intensity);
}

} // namespace

bool LightHandleSerializer::Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    const uint8_t handle = *static_cast<const uint8_t*>(context.member);
    if (handle >= kSceneMaxLights) return image.WriteByte(0);
    const SceneLight& light = GetScene().GetLight(handle);
    if (!light.m_inUse) return image.WriteByte(0);
    return image.WriteByte(1) && WriteLightDesc(image, light.m_desc);
}

bool LightHandleSerializer::Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const {
    uint8_t& handle = *static_cast<uint8_t*>(context.member);
    handle = kNoLightHandle;
    const uint32_t start = image.GetReadPos();
    uint8_t present = 0;
    if (!image.ReadByte(present)) return false;
    if (present == 0) return true;
    if (present != 1 || image.GetRemaining() < kDescSize) {
        image.SetReadPos(start);
        return false;
    }
    LightDesc desc;
    if (!ReadLightDesc(image, desc)) { // the size was checked: only a bug gets here
        image.SetReadPos(start);
        return false;
    }
    if (IsFiniteLight(desc)) handle = GetScene().AddLight(desc);
    return true;
}

} // namespace kyv::ai
