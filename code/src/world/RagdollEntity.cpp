// The ragdoll entity, spawning a ragdoll and chopping a character into gibs.
#include "world/RagdollEntity.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(RagdollEntity, AnimatedEntity, kyv::kNoScriptExports)

namespace {
// A plain counter without locking, which relies on ragdolls being created and destroyed on the
// main thread.
int32_t g_liveRagdolls = 0;
} // namespace

RagdollEntity::RagdollEntity() {
    // The base constructor has already run, so the class set here is the one that stays.
    SetClass(&s_classInfo);
    // Paired with the decrement in the destructor, so the count follows object lifetime.
    ++g_liveRagdolls;
}
RagdollEntity::~RagdollEntity() { --g_liveRagdolls; }
bool RagdollEntity::Init(RagdollEntity* ragdoll, BaseEntity* character) {
    (void)ragdoll, (void)character;
    return false;
}
int32_t RagdollEntity::GetLiveCount() { return g_liveRagdolls; }
RagdollEntity* SpawnRagdoll(BaseEntity* character, bool playSound, bool playEffect) {
    (void)character, (void)playSound, (void)playEffect;
    return nullptr;
}
int32_t ChopIntoGibs(BaseEntity* character, BaseEntity** out, int32_t max) {
    (void)character, (void)out, (void)max;
    return 0;
}

} // namespace kyv::ai
