// Cinematic sequences.
#include "cameras/Cinematics.h"

namespace kyv {

std::unique_ptr<ai::IGameCinematics> Cinematics::Create() { return std::make_unique<Cinematics>(); }

Cinematics::Cinematics() = default;
Cinematics::~Cinematics() = default;

bool Cinematics::Init() { return false; }
void Cinematics::Reset() {}
void Cinematics::Update(float dt) { (void)dt; }
bool Cinematics::PlaySequence(const char* name) {
    (void)name;
    return false;
}
void Cinematics::StopSequence(bool interrupted, bool finished) {
    (void)interrupted, (void)finished;
    m_active = nullptr;
    m_time = -1.0f;
}
void Cinematics::Skip() {}
void Cinematics::DrawDebug() {}
void Cinematics::ListSequenceNames(void (*visit)(const char* name, void* user), void* user) const {
    for (const std::unique_ptr<Sequence>& sequence : m_sequences) visit(sequence->name.c_str(), user);
}
const Cinematics::Sequence* Cinematics::GetSequence(int32_t index) const {
    return index >= 0 && index < GetSequenceCount() ? m_sequences[size_t(index)].get() : nullptr;
}
int32_t Cinematics::GetActiveSoundCount() const { return int32_t(m_sounds.size()); }

} // namespace kyv
