// Placeholder bodies; the rendering code replaces them.
#include "world/BaseEntity.h"

namespace kyv::ai {

void BaseEntity::SetRenderModel(RenderModel* model) { (void)model; }
void BaseEntity::UpdateModelIfVisible() {}
void BaseEntity::DrawDebug() {}
void BaseEntity::UpdateRenderObject() {}
bool BaseEntity::SetModel(const char* name) { (void)name; return false; }
// Null stands for an entity without a model, so callers must test the pointer before they ask it
// for bones or skins.
RenderModel* BaseEntity::GetModel() const { return nullptr; }
// The answer for a name that is not found is -1. The bone matrix getters turn a negative index
// into bone 0, so a caller that must tell a missing bone from the root has to check for -1 before
// using it.
int32_t BaseEntity::FindBone(const char* name) const { (void)name; return -1; }
// As with bones, -1 means not found and cannot be confused with skin 0.
int32_t BaseEntity::FindSkin(const char* name) const { (void)name; return -1; }
void BaseEntity::SetSkinIndex(int32_t skin) { (void)skin; }
void BaseEntity::SetSkin(const char* name) { (void)name; }
void BaseEntity::SetSkinRecursive(int32_t skin) { (void)skin; }
const char* BaseEntity::GetSkinName() const { return nullptr; }
void BaseEntity::ChooseSpawnSkin() {}
// Goes through SetHidden, so the flag bit is changed in one place only.
void BaseEntity::SetHiddenFlag(bool hidden) { SetHidden(hidden); }
// Changes only the kEntityHidden bit and keeps the other flags; repeating a call has no further
// effect. The complement is computed as an int, so the cast brings the mask back to eight bits: a
// bit of 0x04, say, would give the mask 0xFB.
void BaseEntity::SetHidden(bool hidden) {
    if (hidden)
        m_flags |= kEntityHidden;
    else
        m_flags &= uint8_t(~kEntityHidden);
}
void BaseEntity::SetAlwaysVisible(bool on) { (void)on; }
void BaseEntity::SetShadowCaster(bool on) { (void)on; }
void BaseEntity::SetAlpha(float value) { (void)value; }
void BaseEntity::SetMaxViewDist(float distance) { (void)distance; }
// The stored limit is returned as it is, with no scaling.
float BaseEntity::GetEffectiveViewDist() const { return m_maxViewDist; }
bool BaseEntity::IsVisible(uint32_t viewMask) const { (void)viewMask; return false; }
void BaseEntity::UpdateSceneBounds() {}
void BaseEntity::ReleaseRenderResources() {}
void BaseEntity::PlaySoundFromDef(const char* key, int32_t cueKey, uint32_t flags, float volume) { (void)key, (void)cueKey, (void)flags, (void)volume; }
void BaseEntity::PlaySound(int32_t cueKey, const char* cueName, uint32_t flags, float volume) { (void)cueKey, (void)cueName, (void)flags, (void)volume; }
// The cue key is not looked up, so any key, known or not, gives the same answer.
bool BaseEntity::IsSoundPlaying(int32_t cueKey) const { (void)cueKey; return false; }
void BaseEntity::SetSoundVariable(int32_t cueKey, float value) { (void)cueKey, (void)value; }
void BaseEntity::UpdateSoundPosition() {}
void BaseEntity::SpawnEffectFromDef(const char* key, const Matrix4& transform, float scale) { (void)key, (void)transform, (void)scale; }
void BaseEntity::SpawnEffectFromDefAtPos(const Vec3& position, const char* key) { (void)position, (void)key; }
void BaseEntity::ReserveModelInstancePool() {}
void BaseEntity::ReleaseModelInstancePool() {}
uint32_t BaseEntity::GetLiveModelInstanceCount() { return 0; }

} // namespace kyv::ai
