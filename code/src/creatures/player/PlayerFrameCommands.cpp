// The on-foot player's frame commands: the marks in its animation
// sequences that time its single shots, grenade releases, footsteps,
// harvest effect, fatality events and the start and stop of its melee
// swings to the animation. Kinds the player does not handle go to the
// animated entity (sounds, effects, skins, gestures).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/PadRumble.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "particles/ParticlesStorage.h"
#include "render/Sequence.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameMaterial.h"

namespace kyv::game {

namespace {

// The kinds of the frame command table the player handles itself.
enum PlayerFrameKind : int32_t {
    kPlayerFrameJump = 11,
    kPlayerFrameBlow = 12,
    kPlayerFrameAttack1 = 13,
    kPlayerFrameAttack2 = 14,
    kPlayerFrameAttack3 = 15,
    kPlayerFrameAttack4 = 16,
    kPlayerFrameFootstepLeft = 17,
    kPlayerFrameFootstepRight = 18,
    kPlayerFrameStartPull = 21,
    kPlayerFrameFatalityHarvest = 27,
    kPlayerFrameFatalityRagdoll = 28,
    kPlayerFrameSwingStart = 31,
    kPlayerFrameSwingStop = 32,
};

// A footstep is a short noise around the player that the creatures near it
// notice (sense mask 2 | 4, its own slot key), in the air as well.
constexpr float kPlayerFootstepStimulusRadius = 4.0f;
constexpr int32_t kPlayerFootstepStimulusCategory = 6;
constexpr float kPlayerFootstepStimulusSeconds = 0.4f;
constexpr int32_t kPlayerFootstepStimulusKey = 2;
constexpr const char* kPlayerFootstepDefaultStage = "stage1";
constexpr float kPlayerFootstepEffectDistance = 100.0f;

// A body blow's pad rumble: 0.2 plus up to 0.1 at random, for 0.2 s.
constexpr float kPlayerSwingRumbleStrength = 0.2f;
constexpr float kPlayerSwingRumbleRandom = 0.1f;
constexpr float kPlayerSwingRumbleSeconds = 0.2f;

constexpr float kPlayerHarvestEffectScale = 100.0f;
constexpr float kPlayerHalfTurn = 3.14159265f;

// The parameter text as an integer (0 for an empty or missing one).
int32_t FrameCommandsInt(const char* text) {
    return text != nullptr ? int32_t(std::strtol(text, nullptr, 10)) : 0;
}

bool FrameCommandsIsLive(const ai::BaseEntity* entity) {
    return entity != nullptr && !entity->IsRemoved();
}

} // namespace

void PlayerCharacter::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    const char* text = command.params != nullptr ? command.params : "";
    switch (command.command) {
    case kPlayerFrameJump:
    case kPlayerFrameAttack1:
        return;
    case kPlayerFrameAttack2:
        // The single shot of the firearm's fire animation.
        if (!m_meleeMode) FireOnce();
        return;
    case kPlayerFrameAttack4:
        ReleaseGrenade();
        return;
    case kPlayerFrameFootstepLeft:
    case kPlayerFrameFootstepRight: {
        // The creatures hear the step wherever the player is, in the air too.
        ai::AiStimuli::Add(this, GetWorldPosition(), kPlayerFootstepStimulusRadius,
                           kPlayerFootstepStimulusCategory, kPlayerFootstepStimulusSeconds,
                           kPlayerFootstepStimulusKey, GetGameTimer().GetGameTime());
        if (m_groundSurface <= 0) return;
        const ai::GameMaterialManager* materials = ai::GetGameMaterialManager();
        const GameMaterial* material =
            materials != nullptr ? materials->GetAt(uint32_t(m_groundSurface - 1)) : nullptr;
        if (material == nullptr) return;
        const char* stage = kPlayerFootstepDefaultStage;
        if (m_def != nullptr && m_def->m_table.IsValid()) {
            const char* named = m_def->m_table.GetStringDef("mat_stage", nullptr);
            if (named != nullptr && named[0] != '\0') stage = named;
        }
        const GameMaterialFootstep step = material->GetFootstep(stage);
        if (step.m_sound != nullptr && step.m_sound[0] != '\0') PlaySound(0, step.m_sound, 0, 1.0f);
        if (step.m_effect != nullptr && step.m_effect[0] != '\0')
            if (ParticlesStorage* storage = ParticlesStorage::Get())
                storage->SpawnEffect(Matrix4::FromTranslation(GetWorldPosition()), step.m_effect,
                                     kPlayerFootstepEffectDistance);
        return;
    }
    case kPlayerFrameStartPull: {
        if (IsLowViolence()) return;
        const Matrix4 halfTurn = Matrix4::RotationY(kPlayerHalfTurn);
        if (BaseMonster* corpse = BaseMonster::Cast(ai::EntityId::Get(m_harvestCorpse));
            FrameCommandsIsLive(corpse)) {
            Matrix4 at = halfTurn;
            at.SetTranslation(corpse->GetChestPos());
            SpawnEffectFromDef("harvest_effect", at, kPlayerHarvestEffectScale);
        } else if (ai::BaseEntity* cocoon = ai::EntityId::Get(m_harvestCocoon); FrameCommandsIsLive(cocoon)) {
            SpawnEffectFromDef("harvest_effect", Matrix4::Multiply(halfTurn, cocoon->GetWorldTransform()),
                               kPlayerHarvestEffectScale);
        } else if (text[0] != '\0') {
            const int32_t bone = FindBone(text);
            if (bone < 0 || bone >= m_boneCount) return;
            Matrix4 at = halfTurn;
            at.SetTranslation(GetBoneWorldTransform(bone).GetTranslation());
            SpawnEffectFromDef("harvest_effect", at, kPlayerHarvestEffectScale);
        }
        return;
    }
    case kPlayerFrameFatalityHarvest: {
        // An empty parameter spreads the charge over the rest of the sequence;
        // so does one that is no finite number (a charge time of NaN would
        // never run down).
        const float time = text[0] != '\0' ? float(std::strtod(text, nullptr)) : GetTimeLeft();
        SetSoulCharge(std::isfinite(time) ? time : GetTimeLeft());
        return;
    }
    case kPlayerFrameFatalityRagdoll:
        ReleaseFatalityVictim();
        return;
    case kPlayerFrameSwingStart: {
        const int32_t slot = std::clamp(FrameCommandsInt(text), 0, kMeleeSlots);
        m_meleeAnimRestTime = GetTimeLeft();
        if (slot == 0) {
            if (GetMeleeWeapon() != nullptr && m_isHitting) {
                m_meleeStartExceedTime = seconds;
                m_meleeNeedToStart = true;
            }
            return;
        }
        GetRumbleManager().Add(-1, kPlayerSwingRumbleStrength + RandUnit() * kPlayerSwingRumbleRandom,
                               kPlayerSwingRumbleSeconds);
        PlayerMeleeSlot& body = m_meleeSlots[slot - 1];
        if (body.joint != -1 && (m_isHitting || body.kick)) {
            body.startExceedTime = seconds;
            body.needToStart = true;
        }
        return;
    }
    case kPlayerFrameSwingStop: {
        // Only the first three slots stop by a command; 0 or less is the weapon.
        const int32_t slot = std::min(FrameCommandsInt(text), kMeleeSlots - 1);
        if (slot <= 0) {
            if (GetMeleeWeapon() != nullptr) {
                m_meleeStopExceedTime = seconds;
                m_meleeNeedToStop = true;
            }
            return;
        }
        PlayerMeleeSlot& body = m_meleeSlots[slot - 1];
        if (body.joint != -1) {
            body.stopExceedTime = seconds;
            body.needToStop = true;
        }
        return;
    }
    default:
        // The base's kinds: 0 to 10, 12, 15, 19, 20, 22 to 26, 29, 30 and
        // every kind past 32.
        BaseCharacter::HandleFrameCommand(command, seconds);
        return;
    }
}

} // namespace kyv::game
