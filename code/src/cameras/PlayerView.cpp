// The player view effects.
#include "cameras/PlayerView.h"

namespace kyv {

PlayerView::PlayerView(uint8_t viewIndex) : m_viewIndex(viewIndex) {}
PlayerView::~PlayerView() = default;

void PlayerView::SaveState(BinaryBuffer& out) const { (void)out; }
void PlayerView::LoadState(BinaryBuffer& in) { (void)in; }
void PlayerView::FadeTo(const ai::ViewColour& colour, float time) {
    (void)colour;
    (void)time;
}
void PlayerView::Flash(const ai::ViewColour& colour, float time) {
    (void)colour;
    (void)time;
}
void PlayerView::AddShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                          int32_t id) {
    (void)origin, (void)radius, (void)amplitude, (void)frequency, (void)duration, (void)id;
}
void PlayerView::AddShakeOnce(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                              int32_t id) {
    (void)origin, (void)radius, (void)amplitude, (void)frequency, (void)duration, (void)id;
}
void PlayerView::Reset() {}
void PlayerView::GetShake(Vec3& offset, float& roll) const {
    offset = Vec3();
    roll = 0.0f;
}
void PlayerView::Update(const Vec3& viewPosition, float dt, const Matrix4& cameraTransform) {
    (void)viewPosition, (void)dt, (void)cameraTransform;
}
void PlayerView::DrawFade() {}
void PlayerView::SetScreenEffectEntity(int32_t slot, ai::BaseEntity* entity) { (void)slot, (void)entity; }
void PlayerView::ClearScreenEffects() {}
void PlayerView::SetWheelSurface(int32_t surface, uint32_t colour) {
    m_wheelSurface = surface;
    m_wheelEffectColour = colour;
}
ai::BaseEntity* PlayerView::StartScreenEffect(int32_t slot, const char* name) {
    (void)slot, (void)name;
    return nullptr;
}

} // namespace kyv
