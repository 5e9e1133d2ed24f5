// The lens-flare record's settings and fade.
#include "world/FlareInstance.h"

namespace kyv::ai {

namespace {

// The share of the distance to the target one frame's fade covers.
constexpr float kFadeStep = 0.25f;

} // namespace

void FlareInstance::SetTexture(const char* name) {
    m_texture.Assign(name != nullptr ? name : "");
    m_setupPending = true;
}

void FlareInstance::UpdateFade() {
    float target = m_target;
    if (!(target >= 0.0f)) target = 0.0f;
    if (target > 1.0f) target = 1.0f;
    m_visibility += (target - m_visibility) * kFadeStep;
}

void FlareInstance::Draw(const Matrix4& world, uint16_t sceneItem) {
    (void)world, (void)sceneItem;
}

void FlareInstance::Release() {
    m_texture.Assign("");
    m_setupPending = true;
    m_visibility = 0.0f;
}

} // namespace kyv::ai
