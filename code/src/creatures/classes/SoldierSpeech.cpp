// The soldier's squad lines. Each Say operation checks its line's own
// condition, then the shared rules: no cinematic plays and the line's kind
// may be spoken again (ai::Sentence); saying it plays the cue "<text><voice
// + 1>" on the soldier's emitter, pushes every kind back by the line's
// global timeout and then sets the kinds the line names, so that soldiers do
// not talk over each other nor repeat a call. Whoever calls decides when a
// line is tried (see Soldier.cpp and SoldierStates.cpp).
#include <cstdio>
#include <initializer_list>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Soldier.h"
#include "world/ai/Sentence.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/game/GameViews.h"

namespace kyv::game {

namespace {

// The speech kinds of ai::Sentence the soldier uses.
constexpr int32_t kSoldierSpeechCombat = 0;
constexpr int32_t kSoldierSpeechEnemyDied = 1;
constexpr int32_t kSoldierSpeechEnemyOccluded = 2;
constexpr int32_t kSoldierSpeechPain = 3;
constexpr int32_t kSoldierSpeechDeath = 4;
constexpr int32_t kSoldierSpeechGrenadeDanger = 5;
constexpr int32_t kSoldierSpeechExplosiveDanger = 6;
constexpr int32_t kSoldierSpeechInterestingSound = 7;
constexpr int32_t kSoldierSpeechThrowGrenade = 8;
constexpr int32_t kSoldierSpeechReload = 9;
constexpr int32_t kSoldierSpeechLeftAlone = 10;
constexpr int32_t kSoldierSpeechTeammateDied = 11;
constexpr int32_t kSoldierSpeechEnemyFound = 12;

// The cue key of the voice and its volume.
constexpr int32_t kSoldierSpeechCueKey = 0;
constexpr uint32_t kSoldierSpeechCueFlags = 3; // placed in 3D, as the creatures' other sounds
constexpr float kSoldierSpeechVolume = 1.0f;

constexpr float kSoldierSpeechCombatHealth = 0.2f; // of the maximum
constexpr float kSoldierSpeechPainHealth = 0.1f;
constexpr float kSoldierSpeechQuietAfterEnemy = 3.0f;
constexpr float kSoldierSpeechSoundDistance2 = 2.0f; // squared
constexpr float kSoldierSpeechNewEnemyAge = 2.0f;

// One kind a line sets: now + delay + a random 0..spread.
struct SoldierSpeechTime {
    int32_t kind;
    float delay;
    float spread;
};

// The shared rules and the bookkeeping of one line (see the top of the
// file). False, nothing changed, when the line may not be said now.
bool SoldierSpeechSay(Soldier& soldier, const char* text, int32_t kind, float globalTimeout,
                      std::initializer_list<SoldierSpeechTime> times) {
    if (!ai::Cinematics_IsIdle()) return false;
    const float now = GetGameTimer().GetGameTime();
    if (ai::Sentence::s_nextTime[kind] > now) return false;

    if (ai::g_aiDebugSentences.GetInt() != 0)
        ConsolePrint("Sentence: type = %s, timeout = %.1f", ai::Sentence::GetName(kind),
                     double(globalTimeout));
    // Two voices; a voice outside them (a members-only restore does not
    // bound it) speaks as the first.
    const int32_t voice = soldier.m_voicePackIdx == 1 ? 2 : 1;
    char cue[128];
    std::snprintf(cue, sizeof(cue), "%s%d", text, voice);
    soldier.PlaySound(kSoldierSpeechCueKey, cue, kSoldierSpeechCueFlags, kSoldierSpeechVolume);

    // The global push first: the times the line names are its own and stay
    // as given (a line's own kind may come sooner than the push).
    if (globalTimeout > 0.0f) ai::Sentence::SetGlobalTimeout(globalTimeout);
    for (const SoldierSpeechTime& time : times)
        ai::Sentence::s_nextTime[time.kind] =
            now + time.delay + (time.spread > 0.0f ? RandUnit() * time.spread : 0.0f);
    return true;
}

} // namespace

bool Soldier::SayCombat() {
    if (!(m_health > kSoldierSpeechCombatHealth * m_maxHealth)) return false;
    const char* text =
        HasSquadSupport() < 2 ? "sentences_soldier_CombatAlone" : "sentences_soldier_CombatGroup";
    return SoldierSpeechSay(*this, text, kSoldierSpeechCombat, 1.0f,
                            {{kSoldierSpeechCombat, 4.0f, 1.5f},
                             {kSoldierSpeechEnemyFound, 2.0f, 0.0f},
                             {kSoldierSpeechLeftAlone, 1.0f, 0.0f}});
}

bool Soldier::SayEnemyKilled() {
    return SoldierSpeechSay(*this, "sentences_soldier_EnemyKilled", kSoldierSpeechEnemyDied, 2.0f,
                            {{kSoldierSpeechEnemyDied, 2.0f, 0.0f}});
}

bool Soldier::SayLostEnemy() {
    if (m_ambush || GetRunningStateId() == kStateHideAndReload) return false;
    return SoldierSpeechSay(*this, "sentences_soldier_LostEnemy", kSoldierSpeechEnemyOccluded, 0.0f,
                            {{kSoldierSpeechEnemyOccluded, 7.0f, 5.0f},
                             {kSoldierSpeechEnemyFound, 4.0f, 0.0f},
                             {kSoldierSpeechCombat, 4.0f, 0.0f}});
}

bool Soldier::SayPain() {
    if (!(m_health > kSoldierSpeechPainHealth * m_maxHealth)) return false;
    return SoldierSpeechSay(*this, "sentences_soldier_Pain", kSoldierSpeechPain, 0.5f,
                            {{kSoldierSpeechPain, 0.0f, 0.0f}});
}

bool Soldier::SayDeath() {
    // Only a soldier that could be hurt when it died cries out.
    if ((BaseEntity::m_flags & ai::kEntityDamageable) == 0) return false;
    return SoldierSpeechSay(*this, "sentences_soldier_Death", kSoldierSpeechDeath, 0.0f,
                            {{kSoldierSpeechDeath, 0.0f, 0.0f}});
}

bool Soldier::SayIncomingGrenade() {
    return SoldierSpeechSay(*this, "sentences_soldier_IncomingGrenade", kSoldierSpeechGrenadeDanger, 4.0f,
                            {{kSoldierSpeechGrenadeDanger, 0.0f, 0.0f}});
}

bool Soldier::SayExplosiveDanger() {
    return SoldierSpeechSay(*this, "sentences_soldier_IncomingGrenade", kSoldierSpeechExplosiveDanger, 4.0f,
                            {{kSoldierSpeechExplosiveDanger, 0.0f, 0.0f}});
}

bool Soldier::SaySuspiciousSound(const Vec3& stimulusPosition) {
    const float now = GetGameTimer().GetGameTime();
    if (!(now - m_timeLastHaveEnemy > kSoldierSpeechQuietAfterEnemy)) return false;
    if (!((stimulusPosition - GetWorldPosition()).LengthSquared() > kSoldierSpeechSoundDistance2))
        return false;
    // In a squad the member nearest to the sound speaks for all.
    if (!IsNearestSquadMember(stimulusPosition, true)) return false;
    return SoldierSpeechSay(*this, "sentences_solder_SuspiciousSoundAlone", kSoldierSpeechInterestingSound,
                            1.0f, {{kSoldierSpeechInterestingSound, 7.0f, 0.0f}});
}

bool Soldier::SayThrowGrenade() {
    return SoldierSpeechSay(
        *this, "sentences_soldier_ThrowGrenade", kSoldierSpeechThrowGrenade, 0.0f,
        {{kSoldierSpeechThrowGrenade, 3.0f, 0.0f}, {kSoldierSpeechGrenadeDanger, 3.0f, 0.0f}});
}

bool Soldier::SayReload() {
    if (HasSquadSupport() <= 2) return false;
    return SoldierSpeechSay(*this, "sentences_soldier_Reload", kSoldierSpeechReload, 1.0f,
                            {{kSoldierSpeechReload, 2.0f, 0.0f}});
}

bool Soldier::SayLeftAlone() {
    if (HasSquadSupport() != 1) return false;
    return SoldierSpeechSay(*this, "sentences_solder_LeftAlone", kSoldierSpeechLeftAlone, 0.0f,
                            {{kSoldierSpeechLeftAlone, 2.0f, 0.0f},
                             {kSoldierSpeechCombat, 3.0f, 0.0f},
                             {kSoldierSpeechEnemyOccluded, 3.0f, 0.0f},
                             {kSoldierSpeechEnemyFound, 3.0f, 0.0f}});
}

bool Soldier::SayManDownGroup() {
    if (HasSquadSupport() <= 1) return false;
    return SoldierSpeechSay(*this, "sentences_solder_ManDownGroup", kSoldierSpeechTeammateDied, 0.0f,
                            {{kSoldierSpeechTeammateDied, 2.0f, 0.0f},
                             {kSoldierSpeechCombat, 3.0f, 0.0f},
                             {kSoldierSpeechEnemyOccluded, 3.0f, 0.0f},
                             {kSoldierSpeechEnemyFound, 3.0f, 0.0f}});
}

bool Soldier::SayNewEnemy() {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr) return false;
    const EntityMemoryEntry* entry = m_entityMemory.GetEntry(enemy);
    const float now = GetGameTimer().GetGameTime();
    if (entry == nullptr || !(now - entry->lastSeenTime < kSoldierSpeechNewEnemyAge) ||
        !(now - entry->noticeTime < kSoldierSpeechNewEnemyAge))
        return false;
    const char* text = "sentences_soldier_NewEnemy";
    if (ai::IsKindOfGameClass(enemy, "PlayerCharacter"))
        text = "sentences_soldier_NewEnemyPlayer";
    else if (ai::IsKindOfGameClass(enemy, "Hunter"))
        text = "sentences_soldier_NewEnemyHunter";
    else if (ai::IsKindOfGameClass(enemy, "Kamikadze"))
        text = "sentences_soldier_NewEnemyKamikadze";
    else if (ai::IsKindOfGameClass(enemy, "Terminator"))
        text = "sentences_soldier_NewEnemyTerminator";
    else if (ai::IsKindOfGameClass(enemy, "Sparg"))
        text = "sentences_soldier_NewEnemySparg";
    return SoldierSpeechSay(*this, text, kSoldierSpeechEnemyFound, 2.0f,
                            {{kSoldierSpeechEnemyFound, 0.0f, 0.0f}});
}

} // namespace kyv::game
