// The animation sequencer entity.
#include "world/AnimSequencer.h"

#include <cfloat>

#include "world/DataDesc.h"

namespace kyv::ai {

// The limits span the whole finite float range, so they hold back no finite setting.
Cvar g_animDbgBottomOffset("anim_dbgBottomOffset", "50", "", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_animDbgWidth("anim_dbgWidth", "100", "", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_animDbgBaseColor("anim_dbgBaseColor", "0 0 0 200", "", CVAR_NOSAVE);

KYV_IMPLEMENT_CLASS(AnimSequencer, kyv::ai::AnimatedEntity, kyv::kNoScriptExports)

AnimSequencer::AnimSequencer() { SetClass(&s_classInfo); }
AnimSequencer::~AnimSequencer() = default;
// The base description is passed on unchanged, so this class adds no saved fields, keys or inputs
// to those of AnimatedEntity.
const DataDescHeader* AnimSequencer::GetDataDesc() const { return AnimatedEntity::GetDataDesc(); }
void AnimSequencer::Update() { AnimatedEntity::Update(); }
void AnimSequencer::DrawDebugText() {}
// The answer is false for each activity, so callers must handle a refusal.
bool AnimSequencer::AddSequence(int32_t activity) {
    (void)activity;
    return false;
}
void AnimSequencer::ShowMenu() {}
void AnimSequencer::OnMenuPick(int32_t index, const char* text) { (void)index, (void)text; }

} // namespace kyv::ai
