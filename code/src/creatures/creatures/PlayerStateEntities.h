#pragma once
// The logic entities between level logic and the on-foot player.
// EnvPlayerState: the one entity through which the player's pain, death
// and alien view reach level logic as outputs, and through which level
// logic allows and forbids the player's abilities, switches them all off,
// or kills the player. LogicChangePlayer: replaces the on-foot player by a
// player of another definition.
//
// Main thread only.
#include <cstdint>

#include "entities/LogicEntities.h"
#include "world/ActionList.h"
#include <string>

namespace kyv::game {

class EnvPlayerState : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    static EnvPlayerState* Cast(kyvUnk* object);
    // The level's single instance, null when none.
    static EnvPlayerState* Get();

    // The first one becomes the single instance; a second one logs and
    // removes itself.
    EnvPlayerState();
    ~EnvPlayerState() override;
    const ai::DataDescHeader* GetDataDesc() const override;

    // The outputs of the single instance (nothing without one).
    static void FireOnPain(ai::BaseEntity* activator, ai::BaseEntity* caller);
    static void FireOnKilled(ai::BaseEntity* activator, ai::BaseEntity* caller);
    static void FireOnActivateAlienView(ai::BaseEntity* activator, ai::BaseEntity* caller);
    static void FireOnDeactivateAlienView(ai::BaseEntity* activator, ai::BaseEntity* caller);

    ai::ActionList m_onPlayerPain;
    ai::ActionList m_onPlayerKilled;
    ai::ActionList m_onActivateAlienView;
    ai::ActionList m_onDeactivateAlienView;
};

class LogicChangePlayer : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    static LogicChangePlayer* Cast(kyvUnk* object);
    LogicChangePlayer();
    const ai::DataDescHeader* GetDataDesc() const override;
    bool PostLoad() override;
    void ActionChangePlayer(ai::InputData& data);

    std::string m_newPlayerDef; // keyed new_player_def
};

// Fills the EnvPlayerState and LogicChangePlayer rows of the class table;
// false when a row could not be filled.
bool InstallPlayerStateEntityClasses();

} // namespace kyv::game
