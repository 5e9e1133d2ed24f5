// PlayerCharacter: spending energy, the frame's drains of rage mode and the
// alien view, and switching the running abilities off (rage mode, the
// alien view, swarm isolate, the ringing after a near blast). Turning the
// abilities on and their levels are not here.
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

// The time-scale factor of the world while swarm isolate runs.
Cvar g_cvarGameSlomoScaleSwarmIsolate("game_slomoScaleSwarmIsolate", "0.5", nullptr, CVAR_SAVED, -FLT_MAX,
                                      FLT_MAX);

namespace {

// The cue key of the rage-stop sound.
constexpr int32_t kAbilitySoundKey = 0;

void AbilityPost(int32_t id) {
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{id, 0, 0});
}

// Takes cost from energy; when it is not covered the energy becomes 0 and
// the answer is false.
bool AbilityDrain(float& energy, float cost) {
    if (cost <= energy) {
        energy -= cost;
        return true;
    }
    energy = 0.0f;
    return false;
}

} // namespace

bool PlayerCharacter::SpendEnergy(float amount) {
    if (energizer) return true;
    if (!(amount <= m_energy)) return false; // NaN included
    m_energy -= amount;
    return true;
}

void PlayerCharacter::UpdateRage() {
    if (!rageMode) return;
    const float delta = GetGameTimer().GetDelta();
    // The slow motion after a deadly blow runs on the player's time.
    if (m_slomoDeadlyStrikeTimeout > 0.0f) {
        m_slomoDeadlyStrikeTimeout -= delta;
        GameTimer& timer = GetGameTimer();
        if (m_slomoDeadlyStrikeTimeout <= 0.0f && timer.GetTimeFactor() != 1.0f)
            timer.SetTimeFactor(m_normalSlomoScale);
    }
    if (energizer) return;
    if (!AbilityDrain(m_energy, m_rageEnergyCost * delta)) StopRageMode();
}

void PlayerCharacter::UpdateAlienView() {
    if (!m_alienView || energizer) return;
    if (!AbilityDrain(m_energy, m_alienViewEnergyCost * GetGameTimer().GetDelta())) EndAlienView();
}

void PlayerCharacter::StopRageMode() {
    rageMode = false;
    SelectWeapon(m_weaponIdxBeforeRage, false);
    PlaySoundFromDef("rage_stop_sound", kAbilitySoundKey, 0u, 1.0f);
    CallPostEffect("StopRageMode");
    AbilityPost(kEventPlayerRageStopped);
    GetGameTimer().SetTimeFactor(1.0f);
}

void PlayerCharacter::StopRageIfOn() {
    if (rageMode) StopRageMode();
}

void PlayerCharacter::EndAlienView() {
    if (!m_alienView) return;
    m_alienView = false;
    CallPostEffect("EndAlienView");
}

void PlayerCharacter::EndSwarmIsolate() {
    if (!m_doSwarmIsolate) return;
    m_doSwarmIsolate = false;
    ShowWeapons(false);
    GetGameTimer().SetTimeFactor(1.0f);
}

void PlayerCharacter::SwitchOffAbilities() {
    StopRageIfOn();
    EndAlienView();
    EndSwarmIsolate();
    m_explosionRing = false;
    m_explosionRingStarted = -1.0f;
}

} // namespace kyv::game
