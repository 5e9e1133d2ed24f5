#pragma once
// The logic entities between level logic and the on-foot player.
// EnvPlayerState: the one entity through which the player's pain, death
// and alien view reach level logic as outputs, and through which level
// logic allows and forbids the player's abilities, switches them all off,
// or kills the player. LogicChangePlayer: replaces the on-foot player by a
// player of another definition. Their log lines name the source
// Pelnor/EnvPlayerState.
//
// Main thread only.
#include <cstdint>

#include "entities/LogicEntities.h"
#include "world/entity/ActionList.h"
#include <string>

namespace kyv::game {

class EnvPlayerState : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    static EnvPlayerState* Cast(kyvUnk* object);
    // The level's single instance, null when none.
    static EnvPlayerState* Get();

    // The first one becomes the single instance. A later one logs
    // "EnvPlayerState: Only single entity of this class is allowed (entity
    // '%s' ignored)" (ERROR) and removes itself when it is spawned (it has
    // its name then).
    EnvPlayerState();
    // The single instance clears the reference.
    ~EnvPlayerState() override;
    const ai::DataDescHeader* GetDataDesc() const override;
    void Spawn(const ScriptDict& defTable) override;

    // The outputs of the single instance (nothing without one).
    static void FireOnPain(ai::BaseEntity* activator, ai::BaseEntity* caller);
    static void FireOnKilled(ai::BaseEntity* activator, ai::BaseEntity* caller);
    static void FireOnActivateAlienView(ai::BaseEntity* activator, ai::BaseEntity* caller);
    static void FireOnDeactivateAlienView(ai::BaseEntity* activator, ai::BaseEntity* caller);

    // The ability inputs, each for the current player (nothing without one):
    // nothing when the ability's bit of the allowed set already says the
    // same; else the bit changes, the ability's levels are applied again
    // with the UI puzzle's gene counts (a forbidden ability gets level 0),
    // and kernel event 50026 (ability, 1 allowed / 0 not) is posted.
    // Forbidding the shield also withdraws the block request; forbidding
    // the alien view switches a running one off (post effect EndAlienView,
    // output OnDeactivateAlienView); forbidding rage mode stops it.
    void ActionEnableShield(ai::InputData& data);
    void ActionDisableShield(ai::InputData& data);
    void ActionEnableHarvest(ai::InputData& data);
    void ActionDisableHarvest(ai::InputData& data);
    void ActionEnableAlienView(ai::InputData& data);
    void ActionDisableAlienView(ai::InputData& data);
    void ActionEnableRageMode(ai::InputData& data);
    void ActionDisableRageMode(ai::InputData& data);
    void ActionEnableSwarmIsolate(ai::InputData& data);
    void ActionDisableSwarmIsolate(ai::InputData& data);
    void ActionEnableAbilityEvolution(ai::InputData& data);
    void ActionDisableAbilityEvolution(ai::InputData& data);
    void ActionEnableAbilityTransformation(ai::InputData& data);
    void ActionDisableAbilityTransformation(ai::InputData& data);
    // Switches every running ability of the player off.
    void ActionToggleOffAbilities(ai::InputData& data);
    // Kills a living player (an empty damage record); a dead one stays as
    // it is.
    void ActionDie(ai::InputData& data);

    ai::ActionList m_onPlayerPain;
    ai::ActionList m_onPlayerKilled;
    ai::ActionList m_onActivateAlienView;
    ai::ActionList m_onDeactivateAlienView;

private:
    // The allow or forbid of one ability (the inputs' common steps).
    void ChangeAbility(int32_t ability, bool allowed);
    // A second instance logs and removes itself (once).
    void DropIfNotSingle();
};

class LogicChangePlayer : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    static LogicChangePlayer* Cast(kyvUnk* object);
    LogicChangePlayer();
    const ai::DataDescHeader* GetDataDesc() const override;
    // The logic base's post-load; then an empty new_player_def logs "'%s':
    // No player def specified" and one PlayerCharacter::PrecachePlayerDef
    // refuses logs "'%s': Wrong player def specified" (ERROR, the entity's
    // name), and the answer is false.
    bool PostLoad() override;
    // Replaces the current player by one of new_player_def. Refused with
    // one ERROR: "No player found, ReplacePlayer disabled" without a
    // player, "Player is dead, ReplacePlayer disabled" for a dead one,
    // "Player def for replace not specified" without a definition.
    void ActionChangePlayer(ai::InputData& data);

    std::string m_newPlayerDef; // keyed new_player_def
};

// Fills the EnvPlayerState and LogicChangePlayer rows of the class table;
// false when a row could not be filled.
bool InstallPlayerStateEntityClasses();

} // namespace kyv::game
