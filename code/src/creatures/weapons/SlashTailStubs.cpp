// Link placeholders until the slash tail is written.
#include "creatures/weapons/SlashTail.h"

namespace kyv::game {

// Keeps only the active flag: Begin sets it, Reset and Stop clear it, and IsActive reads it.
// Samples, colour and drawing have no effect.
SlashTail::SlashTail() = default;
SlashTail::~SlashTail() = default;
void SlashTail::SetColor(uint32_t argb) {
    (void)argb;
}
void SlashTail::Reset() {
    m_active = false;
}
void SlashTail::Begin(float endTime) {
    (void)endTime;
    m_active = true;
}
void SlashTail::Stop() {
    m_active = false;
}
void SlashTail::Update(const Vec3& nearEdge, const Vec3& farEdge, float time, float step) {
    (void)nearEdge, (void)farEdge, (void)time, (void)step;
}
void SlashTail::Draw() {}
bool SlashTail::IsActive() const {
    return m_active;
}
bool SlashTail::SaveState(BinaryBuffer& image) const {
    (void)image;
    // Succeeds with nothing written, which matches RestoreState, as that reads nothing.
    return true;
}
bool SlashTail::RestoreState(BinaryBuffer& image) {
    (void)image;
    return true;
}

} // namespace kyv::game
