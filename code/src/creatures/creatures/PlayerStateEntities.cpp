// EnvPlayerState (the single instance, its outputs and the ability inputs)
// and LogicChangePlayer.
#include "creatures/creatures/PlayerStateEntities.h"

#include "core/Kernel.h"
#include "core/Log.h"
#include "creatures/player/PlayerCharacter.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"

// Connects level logic with the current player in both directions. Outputs go through one global
// instance pointer, which the first constructed entity claims and its destructor gives up, so the
// static fire functions work from any place and do nothing while it is null. The ability inputs
// all end in ChangeAbility, which edits the player's bit set, applies the levels again, ends what
// was running and then tells the kernel. The second entity checks its player definition after
// loading and hands it to the player code on request. Both classes have to be installed in the
// class table before an object is built.
#define PLAYER_STATE_LOG_ERROR(...)                                                                          \
    ::kyv::LogPrint("Pelnor/EnvPlayerState", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// Not an owner: the first constructor sets it, and that same object's destructor clears it.
EnvPlayerState* g_envPlayerState = nullptr;

using EnvPlayerStateDesc = DataDescFor<EnvPlayerState>;
// Ties members and handlers to the names level data uses for them: an output row ends with the
// name it is connected by, an input row with the name that calls its handler. Renaming one of
// these strings breaks the connections in levels that use it.
constexpr DataDescEntry kEnvPlayerStateEntries[] = {
    EnvPlayerStateDesc::Output(&EnvPlayerState::m_onPlayerPain, "m_onPlayerPain", "OnPain"),
    EnvPlayerStateDesc::Output(&EnvPlayerState::m_onPlayerKilled, "m_onPlayerKilled", "OnKilled"),
    EnvPlayerStateDesc::Output(&EnvPlayerState::m_onActivateAlienView, "m_onActivateAlienView",
                               "OnActivateAlienView"),
    EnvPlayerStateDesc::Output(&EnvPlayerState::m_onDeactivateAlienView, "m_onDeactivateAlienView",
                               "OnDeactivateAlienView"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableShield>("ActionEnableShield", "EnableShield"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableShield>("ActionDisableShield", "DisableShield"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableHarvest>("ActionEnableHarvest", "EnableHarvest"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableHarvest>("ActionDisableHarvest",
                                                                     "DisableHarvest"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableAlienView>("ActionEnableAlienView",
                                                                      "EnableAlienView"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableAlienView>("ActionDisableAlienView",
                                                                       "DisableAlienView"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableRageMode>("ActionEnableRageMode",
                                                                     "EnableRageMode"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableRageMode>("ActionDisableRageMode",
                                                                      "DisableRageMode"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableSwarmIsolate>("ActionEnableSwarmIsolate",
                                                                         "EnableSwarmIsolate"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableSwarmIsolate>("ActionDisableSwarmIsolate",
                                                                          "DisableSwarmIsolate"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableAbilityEvolution>("ActionEnableAbilityEvolution",
                                                                             "EnableAbilityEvolution"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableAbilityEvolution>("ActionDisableAbilityEvolution",
                                                                              "DisableAbilityEvolution"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionEnableAbilityTransformation>(
        "ActionEnableAbilityTransformation", "EnableAbilityTransformation"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDisableAbilityTransformation>(
        "ActionDisableAbilityTransformation", "DisableAbilityTransformation"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionToggleOffAbilities>("ActionToggleOffAbilities",
                                                                         "ToggleOffAbilities"),
    EnvPlayerStateDesc::Input<&EnvPlayerState::ActionDie>("ActionDie", "Die"),
};
// Initialised at compile time, so it can be used during static construction elsewhere. The last
// argument chains it to the base entity's description.
constinit const DataDescHeader kEnvPlayerStateDataDesc =
    MakeDataDesc(kEnvPlayerStateEntries, "EnvPlayerState", &g_baseEntityDataDesc);

using ChangePlayerDesc = DataDescFor<LogicChangePlayer>;
constexpr DataDescEntry kChangePlayerEntries[] = {
    ChangePlayerDesc::Field(&LogicChangePlayer::m_newPlayerDef, "m_newPlayerDef", kDescKeyed,
                            "new_player_def"),
    ChangePlayerDesc::Input<&LogicChangePlayer::ActionChangePlayer>("ActionChangePlayer", "ChangePlayer"),
};
constinit const DataDescHeader kChangePlayerDataDesc =
    MakeDataDesc(kChangePlayerEntries, "LogicChangePlayer", &g_baseEntityDataDesc);

// Fires one output of the single instance; nothing without one.
void PlayerStateFire(ActionList EnvPlayerState::*output, BaseEntity* activator, BaseEntity* caller) {
    // The pointer to member picks the list, so the four fire functions share this one null check.
    if (g_envPlayerState != nullptr) BaseEntity::FireOutput(g_envPlayerState->*output, activator, caller);
}

template <class T> kyvUnk* CreatePlayerStateEntity() {
    return new T();
}

} // namespace

// --- EnvPlayerState ---------------------------------------------------------------------------

ClassInfo& EnvPlayerState::ClassRecord() {
    // Looked up on the first call and kept from then on, so the class table must hold this name
    // before the first object is built or cast.
    static ClassInfo& record = *FindGameClass("EnvPlayerState");
    return record;
}

EnvPlayerState* EnvPlayerState::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<EnvPlayerState*>(object) : nullptr;
}

EnvPlayerState* EnvPlayerState::Get() {
    return g_envPlayerState;
}

EnvPlayerState::EnvPlayerState() {
    SetClass(&ClassRecord());
    // A later instance leaves the pointer alone. It stays a normal entity until Spawn, where
    // DropIfNotSingle finds that the pointer isn't its own.
    if (g_envPlayerState == nullptr) g_envPlayerState = this;
}

EnvPlayerState::~EnvPlayerState() {
    // The comparison matters when a rejected second instance is destroyed: without it, the first
    // one's outputs would stop firing.
    if (g_envPlayerState == this) g_envPlayerState = nullptr;
}

const DataDescHeader* EnvPlayerState::GetDataDesc() const {
    return &kEnvPlayerStateDataDesc;
}

void EnvPlayerState::Spawn(const ScriptDict& defTable) {
    LogicBase::Spawn(defTable);
    DropIfNotSingle();
}

void EnvPlayerState::DropIfNotSingle() {
    // The removed test keeps the error from being logged again for an entity that is already on
    // its way out.
    if (g_envPlayerState == this || IsRemoved()) return;
    PLAYER_STATE_LOG_ERROR(
        "EnvPlayerState: Only single entity of this class is allowed (entity '%s' ignored)", GetName());
    Remove();
}

void EnvPlayerState::FireOnPain(BaseEntity* activator, BaseEntity* caller) {
    PlayerStateFire(&EnvPlayerState::m_onPlayerPain, activator, caller);
}

void EnvPlayerState::FireOnKilled(BaseEntity* activator, BaseEntity* caller) {
    PlayerStateFire(&EnvPlayerState::m_onPlayerKilled, activator, caller);
}

void EnvPlayerState::FireOnActivateAlienView(BaseEntity* activator, BaseEntity* caller) {
    PlayerStateFire(&EnvPlayerState::m_onActivateAlienView, activator, caller);
}

void EnvPlayerState::FireOnDeactivateAlienView(BaseEntity* activator, BaseEntity* caller) {
    PlayerStateFire(&EnvPlayerState::m_onDeactivateAlienView, activator, caller);
}

// Shared path of the ability inputs. The order is bit, levels, clean-up of a running ability, then
// the kernel event, so a listener to the event finds the player already changed.
void EnvPlayerState::ChangeAbility(int32_t ability, bool allowed) {
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr) return;
    // The ability number is a bit index and must lie in 0 to 31. Ability 3, for example, gives 1
    // << 3 = 8.
    const uint32_t bit = 1u << uint32_t(ability);
    const uint32_t bits = uint32_t(player->m_alowedAbilities);
    // A repeated allow or forbid ends here, so levels aren't applied again and no second event is
    // posted.
    if (((bits & bit) != 0) == allowed) return;
    // With bits 5 (binary 101), allowing ability 1 gives 7 and forbidding ability 2 gives 1. The
    // set is stored before the levels are applied because the call below gets the gene counts in
    // both cases and no allowed flag.
    player->m_alowedAbilities = int32_t(allowed ? bits | bit : bits & ~bit);
    // A forbidden ability's levels become 0 here.
    PlayerCharacter::ApplyAbilityLevels(ability, player, CallUiPuzzleGetNumActiveGenes(ability, 1),
                                        CallUiPuzzleGetNumActiveGenes(ability, 2), true);
    // Allowing an ability starts nothing. Forbidding has to end what may be running, and the
    // abilities without a case here need no more than the bit and the levels.
    if (!allowed) {
        switch (ability) {
        case kAbilityShield:
            // The block state lowers the shield once the request is gone.
            player->m_wantBlocking = false;
            break;
        case kAbilityAlienView:
            // The test keeps the effect and the output from firing for a view that was not on. The
            // flag is cleared first, so whatever these two calls reach finds the view already
            // ended.
            if (player->m_alienView) {
                player->m_alienView = false;
                CallPostEffect("EndAlienView");
                FireOnDeactivateAlienView(player, player);
            }
            break;
        case kAbilityRageMode:
            // The player's own stop routine ends the mode, and it is called just for a mode that
            // is running.
            if (player->rageMode) player->StopRageMode();
            break;
        default:
            break;
        }
    }
    // Without a kernel the change to the player still stands; it is just not announced.
    if (Kernel* kernel = GetKernel())
        kernel->Post(KernelEvent{kEventPlayerAbility, ability, allowed ? 1 : 0});
}

// The ability inputs from here on ignore their data: the ability and the direction are fixed by
// which input was called.
void EnvPlayerState::ActionEnableShield(InputData&) {
    ChangeAbility(kAbilityShield, true);
}
void EnvPlayerState::ActionDisableShield(InputData&) {
    ChangeAbility(kAbilityShield, false);
}
void EnvPlayerState::ActionEnableHarvest(InputData&) {
    ChangeAbility(kAbilityHarvest, true);
}
void EnvPlayerState::ActionDisableHarvest(InputData&) {
    ChangeAbility(kAbilityHarvest, false);
}
void EnvPlayerState::ActionEnableAlienView(InputData&) {
    ChangeAbility(kAbilityAlienView, true);
}
void EnvPlayerState::ActionDisableAlienView(InputData&) {
    ChangeAbility(kAbilityAlienView, false);
}
void EnvPlayerState::ActionEnableRageMode(InputData&) {
    ChangeAbility(kAbilityRageMode, true);
}
void EnvPlayerState::ActionDisableRageMode(InputData&) {
    ChangeAbility(kAbilityRageMode, false);
}
void EnvPlayerState::ActionEnableSwarmIsolate(InputData&) {
    ChangeAbility(kAbilitySwarmIsolate, true);
}
void EnvPlayerState::ActionDisableSwarmIsolate(InputData&) {
    ChangeAbility(kAbilitySwarmIsolate, false);
}
void EnvPlayerState::ActionEnableAbilityEvolution(InputData&) {
    ChangeAbility(kAbilityEvolution, true);
}
void EnvPlayerState::ActionDisableAbilityEvolution(InputData&) {
    ChangeAbility(kAbilityEvolution, false);
}
void EnvPlayerState::ActionEnableAbilityTransformation(InputData&) {
    ChangeAbility(kAbilityTransformation, true);
}
void EnvPlayerState::ActionDisableAbilityTransformation(InputData&) {
    ChangeAbility(kAbilityTransformation, false);
}

// Bypasses ChangeAbility: this code edits no bit of the allowed set and posts no ability event, it
// asks the player to switch off what is running.
void EnvPlayerState::ActionToggleOffAbilities(InputData&) {
    if (PlayerCharacter* player = PlayerCharacter::GetCurrent()) player->SwitchOffAbilities();
}

void EnvPlayerState::ActionDie(InputData&) {
    PlayerCharacter* player = PlayerCharacter::GetCurrent();
    // A second death would tell the game and the UI of it once more.
    if (player == nullptr || player->IsDead()) return;
    DamageInfo damage;
    // No hit stands behind this death, so the record handed to Killed is cleared first and carries
    // no leftover values.
    damage.Clear();
    player->Killed(damage);
}

// --- LogicChangePlayer ------------------------------------------------------------------------

ClassInfo& LogicChangePlayer::ClassRecord() {
    static ClassInfo& record = *FindGameClass("LogicChangePlayer");
    return record;
}

LogicChangePlayer* LogicChangePlayer::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<LogicChangePlayer*>(object) : nullptr;
}

LogicChangePlayer::LogicChangePlayer() {
    SetClass(&ClassRecord());
}

const DataDescHeader* LogicChangePlayer::GetDataDesc() const {
    return &kChangePlayerDataDesc;
}

bool LogicChangePlayer::PostLoad() {
    // The base's answer is kept rather than returned at once. When it is false the definition is
    // still checked and precached, and the result is false all the same.
    const bool loaded = LogicBase::PostLoad();
    if (m_newPlayerDef.empty()) {
        PLAYER_STATE_LOG_ERROR("'%s': No player def specified", GetName());
        return false;
    }
    // Checking the definition at load brings a wrong name to light here, before an input asks for
    // the replacement in the middle of play.
    if (!PlayerCharacter::PrecachePlayerDef(m_newPlayerDef.c_str())) {
        PLAYER_STATE_LOG_ERROR("'%s': Wrong player def specified", GetName());
        return false;
    }
    return loaded;
}

void LogicChangePlayer::ActionChangePlayer(InputData&) {
    // The tests run in this order because the dead test reads through the pointer. Each refusal
    // logs its own line and leaves the current player as it is.
    const PlayerCharacter* player = PlayerCharacter::GetCurrent();
    if (player == nullptr) {
        PLAYER_STATE_LOG_ERROR("No player found, ReplacePlayer disabled");
        return;
    }
    if (player->IsDead()) {
        PLAYER_STATE_LOG_ERROR("Player is dead, ReplacePlayer disabled");
        return;
    }
    // PostLoad reports an empty definition too, but this input makes its own test, so an empty
    // name doesn't reach ReplacePlayer from here.
    if (m_newPlayerDef.empty()) {
        PLAYER_STATE_LOG_ERROR("Player def for replace not specified");
        return;
    }
    // The local player pointer must not be used after this call, since the entity it names is the
    // one being replaced.
    PlayerCharacter::ReplacePlayer(m_newPlayerDef.c_str());
}

// --- Installation ---------------------------------------------------------------------------

bool InstallPlayerStateEntityClasses() {
    bool ok = InstallGameClass("EnvPlayerState", sizeof(EnvPlayerState),
                               &CreatePlayerStateEntity<EnvPlayerState>, nullptr, nullptr);
    // The &= doesn't short-circuit: the second row is attempted even when the first failed, and
    // one failure is enough to make the answer false.
    ok &= InstallGameClass("LogicChangePlayer", sizeof(LogicChangePlayer),
                           &CreatePlayerStateEntity<LogicChangePlayer>, nullptr, nullptr);
    return ok;
}

} // namespace kyv::game
