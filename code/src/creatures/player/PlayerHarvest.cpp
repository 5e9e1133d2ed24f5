// PlayerCharacter: draining corpses and cocoons (the harvest), finishing
// weakened creatures (the fatality) with its soul charge, the genes gained,
// and the UI's count of the genes placed on an ability's level.
//
// A corpse gives its charge x m_harvestSoulScale, scaled once more as it
// drains; a cocoon gives its soul and health charges, scaled once as they
// drain. Energy gains stay within 0..m_maxEnergy and health gains within
// 0..the maximum health. Main thread only.
#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/creatures/Cocoon.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/player/PlayerCharacter.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"

namespace kyv::game {

namespace {

// The corpse's stand point lies this far short of its chest; the player
// faces the chest turned by this many degrees of yaw.
constexpr float kHarvestStandOff = 1.0f;
constexpr float kHarvestFacingYaw = -8.0f;
// A leaning cocoon is harvested from this far out along its lean, this far
// to the side of it.
constexpr float kHarvestTiltedOut = 1.2f;
constexpr float kHarvestTiltedSide = 0.15f;
constexpr float kHarvestDegrees = 3.14159265358979f / 180.0f;
constexpr int32_t kHarvestSoundKey = 0;

float HarvestDuration() {
    return CvarFloatOr("game_timeToHarvest", 0.7f);
}

BaseMonster* HarvestMonster(const ai::EntityId& id) {
    return BaseMonster::Cast(ai::GetPresentEntity(id));
}

Cocoon* HarvestCocoon(const ai::EntityId& id) {
    return Cocoon::Cast(ai::GetPresentEntity(id));
}

// A corpse's or victim's charge; the default of a creature without one is
// -1, which gives nothing rather than taking energy.
float HarvestCharge(const BaseMonster& monster) {
    return monster.m_corpseCharge > 0.0f ? monster.m_corpseCharge : 0.0f;
}

// One draw: true with the chance given.
bool HarvestChance(float chance) {
    return RandUnit() < chance;
}

// The unit horizontal direction, or the fallback when it has none.
Vec3 HarvestFlat(const Vec3& v, const Vec3& fallback) {
    const Vec3 flat = Vec3::MakeHorizontalDir(v.x, v.z);
    return flat.IsZero() ? fallback : flat;
}

// The horizontal direction turned by degrees of yaw (yaw = atan2(x, -z)).
Vec3 HarvestTurnYaw(const Vec3& dir, float degrees) {
    const float yaw = std::atan2(dir.x, -dir.z) + degrees * kHarvestDegrees;
    return Vec3{std::sin(yaw), 0.0f, -std::cos(yaw)};
}

} // namespace

// --- Energy and health gains ------------------------------------------------------------------

namespace {

void HarvestAddEnergy(PlayerCharacter& player, float amount) {
    if (!std::isfinite(amount)) return;
    player.m_energy = std::clamp(player.m_energy + amount, 0.0f, std::max(player.m_maxEnergy, 0.0f));
}

// True when the health rose.
bool HarvestAddHealth(PlayerCharacter& player, float amount) {
    if (!std::isfinite(amount)) return false;
    const float before = player.m_health;
    player.m_health = std::clamp(player.m_health + amount, 0.0f, std::max(player.m_maxHealth, 0.0f));
    return player.m_health > before;
}

// The weapon in use noted to return to; melee mode when the player may
// carry no melee weapon or carries one (its index 0, the index before
// moved to m_prevWeaponIdx); both weapons hidden.
void HarvestTakeHandsFree(PlayerCharacter& player) {
    player.m_weaponIdxBeforeRage = player.m_curWeaponIdx;
    if (!player.m_useMeleeWeapon || player.m_meleeWeapon != nullptr) {
        player.EnterMeleeMode();
        if (player.m_curWeaponIdx != 0) {
            player.m_prevWeaponIdx = player.m_curWeaponIdx;
            player.m_curWeaponIdx = 0;
        }
    }
    player.ShowWeapons(true);
}

// The part of what is left that a frame of delta drains from the time left:
// all of it (and no time left) when the frame reaches the end.
float HarvestDrainShare(float& timeLeft, float delta) {
    if (delta >= timeLeft) {
        timeLeft = 0.0f;
        return 1.0f;
    }
    const float share = delta / timeLeft;
    timeLeft -= delta;
    return share;
}

} // namespace

// --- The harvest ------------------------------------------------------------------------------------

bool PlayerCharacter::StartHarvest() {
    if (BaseMonster* corpse = HarvestMonster(m_harvestCorpse)) {
        corpse->SetCorpseUser(this);
        m_harvestSoulLeft = HarvestCharge(*corpse) * m_harvestSoulScale;
        m_harvestHealthLeft = 0.0f;
    } else if (Cocoon* cocoon = HarvestCocoon(m_harvestCocoon)) {
        cocoon->StartHarvest();
        m_harvestSoulLeft = cocoon->GetSoulCharge();
        m_harvestHealthLeft = cocoon->GetHealthCharge();
    } else {
        m_harvestCorpse = ai::EntityId{};
        m_harvestCocoon = ai::EntityId{};
        return false;
    }
    m_harvestTime = HarvestDuration();
    m_harvestPuzzleComplete = false;
    m_isHarvesting = true;
    CallPostEffect("StartHarvest");

    HarvestTakeHandsFree(*this);
    return true;
}

void PlayerCharacter::ApproachHarvestTarget() {
    const Vec3 position = GetWorldPosition();
    const Vec3 facing = HarvestFlat(GetDir(), Vec3{0.0f, 0.0f, -1.0f});
    Vec3 stand = position;
    Vec3 face{0.0f, 0.0f, -1.0f};
    // The stand point one metre short of p, facing p a little to the left.
    auto shortOf = [&](const Vec3& p) {
        const Vec3 u = HarvestFlat(p - position, facing);
        stand = p - u * kHarvestStandOff;
        face = HarvestTurnYaw(u, kHarvestFacingYaw);
    };
    if (BaseMonster* corpse = HarvestMonster(m_harvestCorpse)) {
        shortOf(corpse->GetChestPos());
    } else if (Cocoon* cocoon = HarvestCocoon(m_harvestCocoon)) {
        if (cocoon->IsTilted()) {
            const Vec3 up = cocoon->GetWorldTransform().GetRow(1);
            const Vec3 lean = HarvestFlat(up, facing);
            stand = cocoon->GetWorldPosition() + lean * kHarvestTiltedOut +
                    Vec3{lean.z, 0.0f, -lean.x} * kHarvestTiltedSide;
            face = lean * -1.0f;
        } else {
            shortOf(cocoon->GetWorldPosition());
        }
    }

    const float left = GetTimeLeft();
    const float delta = GetGameTimer().GetDelta();
    TurnToDirection(face, left);
    const float share = left > delta ? delta / left : 1.0f;
    m_addDisplacement.x += (stand.x - position.x) * share;
    m_addDisplacement.z += (stand.z - position.z) * share;
}

void PlayerCharacter::UpdateHarvest() {
    const float share = HarvestDrainShare(m_harvestTime, GetGameTimer().GetDelta());
    const float soul = share >= 1.0f ? m_harvestSoulLeft : m_harvestSoulLeft * share;
    const float health = share >= 1.0f ? m_harvestHealthLeft : m_harvestHealthLeft * share;
    m_harvestSoulLeft = share >= 1.0f ? 0.0f : m_harvestSoulLeft - soul;
    m_harvestHealthLeft = share >= 1.0f ? 0.0f : m_harvestHealthLeft - health;
    HarvestAddEnergy(*this, m_harvestSoulScale * soul);
    if (HarvestAddHealth(*this, m_harvestSoulScale * health) && !rageMode)
        PlaySoundFromDef("heal_sound", kHarvestSoundKey, 0u, 1.0f);

    if (Cocoon* cocoon = HarvestCocoon(m_harvestCocoon)) {
        const float duration = HarvestDuration();
        const float rest = duration > 0.0f ? std::clamp(m_harvestTime / duration, 0.0f, 1.0f) : 0.0f;
        cocoon->Harvest(1.0f - rest);
    }
}

void PlayerCharacter::FinishHarvest() {
    if (BaseMonster* corpse = HarvestMonster(m_harvestCorpse)) {
        const int32_t genes = corpse->GetCorpseGenes();
        if (genes >= 1 && HarvestChance(m_harvestGeneProb)) PostGenesGained(genes);
        corpse->OnHarvested(this);
    } else if (Cocoon* cocoon = HarvestCocoon(m_harvestCocoon)) {
        const int32_t genes = cocoon->GetGeneCount();
        if (genes >= 1 && (m_harvestPuzzleComplete || cocoon->GetHarvestPuzzleId() <= 0))
            PostGenesGained(genes);
        cocoon->OnHarvested(this, m_harvestPuzzleComplete);
    }
    AbortHarvest();
}

void PlayerCharacter::AbortHarvest() {
    m_harvestCorpse = ai::EntityId{};
    m_harvestCocoon = ai::EntityId{};
    m_harvestSoulLeft = 0.0f;
    m_harvestHealthLeft = 0.0f;
    CallPostEffect("EndHarvest");
    SelectWeapon(m_weaponIdxBeforeRage, false);
    ShowWeapons(false);
}

// --- The fatality choice ----------------------------------------------------------------------------

bool PlayerCharacter::IsLivingAllyMonster(ai::BaseEntity* e) const {
    if (e == nullptr || e->IsRemoved() || (e->m_flags & ai::kEntityDead) != 0) return false;
    return BaseMonster::Cast(e) != nullptr && ai::BaseEntity::IsAlly(this, e);
}

bool PlayerCharacter::CanStartFatality(ai::BaseEntity* target) {
    if (rageMode || target == nullptr || target->IsRemoved() || (target->m_flags & ai::kEntityDead) != 0)
        return false;
    if (ai::BaseEntity::IsAlly(this, target)) return false;
    BaseMonster* monster = BaseMonster::Cast(target);
    if (monster == nullptr) return false;
    const int32_t activity = monster->HasFatality();
    const RenderModel* model = GetModel();
    if (activity == 0 || model == nullptr || model->FindSequenceByActivity(activity) == nullptr) return false;
    if (!monster->CanDoFatality(this)) return false;

    // The player must be able to walk to the victim's fatality point.
    const Vec3 point = monster->GetWorldTransform().TransformPoint(monster->GetFatalityDisp());
    MoveProbe probe;
    probe.Init(this);
    ai::MoveResult result;
    probe.SweepStep(GetWorldPosition(), result, point);
    return result.kind == ai::kMoveFree || result.entity == target;
}

bool PlayerCharacter::TryFatality(ai::BaseEntity* target) {
    if (DbgAlwaysFatalityCvar().GetInt() == 0) {
        const BaseMonster* monster = BaseMonster::Cast(target);
        if (monster == nullptr || monster->m_autoFatalityProb < RandUnit()) return false;
    }
    return CanStartFatality(target);
}

void PlayerCharacter::PlayAlliesAttackFailedSound() {
    PlaySoundFromDef("allies_attack_failed_sound", kHarvestSoundKey, 0u, 1.0f);
}

// --- The fatality --------------------------------------------------------------------------------------

namespace {

// The victim's genes, with the player's chance.
void HarvestOfferVictimGenes(PlayerCharacter& player, const BaseMonster& victim) {
    const int32_t genes = victim.GetCorpseGenes();
    if (genes >= 1 && HarvestChance(player.m_harvestGeneProb)) player.PostGenesGained(genes);
}

} // namespace

void PlayerCharacter::StartFatality() {
    BaseMonster* victim = HarvestMonster(m_fatalityTarget);
    if (victim == nullptr) return;
    victim->StartFatality(this);
    m_fatalityMode = true;
    m_harvestTime = -1.0f;
    HarvestTakeHandsFree(*this);
}

void PlayerCharacter::SetSoulCharge(float time) {
    const BaseMonster* victim = HarvestMonster(m_fatalityTarget);
    if (time == 0.0f) {
        if (victim != nullptr) HarvestAddEnergy(*this, HarvestCharge(*victim) * m_harvestSoulScale);
        return;
    }
    m_harvestTime = time;
    m_harvestSoulLeft = victim != nullptr ? HarvestCharge(*victim) : 0.0f;
}

void PlayerCharacter::UpdateSoulCharge() {
    const float share = HarvestDrainShare(m_harvestTime, GetGameTimer().GetDelta());
    const float soul = share >= 1.0f ? m_harvestSoulLeft : m_harvestSoulLeft * share;
    m_harvestSoulLeft = share >= 1.0f ? 0.0f : m_harvestSoulLeft - soul;
    HarvestAddEnergy(*this, m_harvestSoulScale * soul);
}

void PlayerCharacter::ReleaseFatalityVictim() {
    if (BaseMonster* victim = HarvestMonster(m_fatalityTarget)) {
        victim->FinishFatality(this);
        HarvestOfferVictimGenes(*this, *victim);
    }
    m_fatalityTarget = ai::EntityId{};
}

void PlayerCharacter::EndFatality() {
    if (BaseMonster* victim = HarvestMonster(m_fatalityTarget)) {
        victim->FinishFatality(this);
        HarvestOfferVictimGenes(*this, *victim);
    }
    HarvestAddEnergy(*this, m_harvestSoulLeft * m_harvestSoulScale);
    m_harvestSoulLeft = 0.0f;
    m_fatalityTarget = ai::EntityId{};
    m_isHitting = false;
    m_fatalityMode = false;
    SelectWeapon(m_weaponIdxBeforeRage, true);
    ShowWeapons(false);
}

// --- Genes ------------------------------------------------------------------------------------------

void PlayerCharacter::PostGenesGained(int32_t genes) {
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{kEventPlayerGenes, intptr_t(genes), 0});
}

int32_t CallUiPuzzleGetNumActiveGenes(int32_t ability, int32_t level) {
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return 0;
    ScriptDict ui;
    if (!server.GetGlobals().GetTable("UI", ui)) return 0;
    // A field call: the function takes its arguments without the table.
    if (!ui.BeginFieldCall("PuzzleGetNumActiveGenes")) return 0;
    ui.PushArgInt(ability);
    ui.PushArgInt(level);
    int32_t genes = 0;
    if (!ui.EndCallInt(genes)) return 0;
    return genes;
}

} // namespace kyv::game
