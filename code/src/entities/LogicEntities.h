#pragma once
// Logic entities: invisible level entities without model or body that level
// designers wire between other entities' outputs and inputs. Counters,
// timers, relays, branches, the map-load signal, HUD messages, console
// commands, script evaluation, relationship changes, level changes, the auto
// save, the corpse manager's dissolve switch and the level rules. Each
// fires its outputs with itself as the caller; the activator is the input's
// (the entity itself for the timer and the map-load signal).
// LogicEntities.cpp holds the flow classes (counter to branch),
// LogicServices.cpp the classes that act on the rest of the game.
// Main thread only.
#include <cstdint>
#include <string>

#include "core/FixedString.h"
#include "world/entity/ActionList.h"
#include "world/entity/BaseEntity.h"

namespace kyv {
class Cvar;
}

namespace kyv::game {

using ai::BaseEntity;

// Kernel event a HUD message entity sends to every subscriber: (entity id, 0).
constexpr int32_t kEventLogicHudMessage = 50024;

// The base of every logic class: not drawn, always visible, no body, off the
// updating list. Its debug view is a red sphere at the position.
class LogicBase : public BaseEntity {
public:
    static ClassInfo& ClassRecord();
    LogicBase();
    void DrawDebug() override;

protected:
    // The debug sphere's colour (0xAARRGGBB, the alpha byte unused).
    virtual uint32_t DebugColour() const;
};

class LogicCounter : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicCounter();
    const ai::DataDescHeader* GetDataDesc() const override;

    // Fires OnReachedMaxValue / OnReachedMinValue when x enters a limit (once
    // until it leaves it again), stores x clamped to the limits, then fires
    // OnChangedValue.
    void CheckLimits(float x, BaseEntity* activator);

    void ActionAdd(ai::InputData& data);
    void ActionSubstract(ai::InputData& data);
    void ActionMultiply(ai::InputData& data);
    // A zero divisor is a design error (logged); the value stays.
    void ActionDivide(ai::InputData& data);
    void ActionSetCurValue(ai::InputData& data);
    void ActionSetMaxValue(ai::InputData& data);
    void ActionSetMinValue(ai::InputData& data);

    float m_curValue = 0.0f;
    float m_maxValue = 1.0f;
    float m_minValue = -1.0f;
    bool m_reachedMax = false;
    bool m_reachedMin = false;
    ai::ActionList m_onChangedValue;
    ai::ActionList m_onReachedMaxValue;
    ai::ActionList m_onReachedMinValue;
};

// Fires OnTimer on its first update and then every `timeout` seconds while
// enabled (the container's think delay counts the time).
class LogicTimer : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicTimer();
    const ai::DataDescHeader* GetDataDesc() const override;
    void Update() override;

    void Enable();
    void Disable();
    void ActionEnable(ai::InputData& data);
    void ActionDisable(ai::InputData& data);
    void ActionToggle(ai::InputData& data);
    void ActionReset(ai::InputData& data);
    void ActionForceFire(ai::InputData& data);
    void ActionSetTimeout(ai::InputData& data);

    bool m_disabled = false;
    float m_timeout = 0.0f;
    ai::ActionList m_onTimer;
};

// Fires OnLoad on its first update after the level has loaded, then removes
// itself.
class LogicMapLoad : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicMapLoad();
    const ai::DataDescHeader* GetDataDesc() const override;
    void Update() override;

    ai::ActionList m_onLoad;
};

class LogicRelay : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicRelay();
    const ai::DataDescHeader* GetDataDesc() const override;

    void ActionEnable(ai::InputData& data);
    void ActionDisable(ai::InputData& data);
    void ActionToggle(ai::InputData& data);
    // Fires OnTrigger unless disabled or removed; with remove_on_fire the
    // relay then removes itself.
    void ActionTrigger(ai::InputData& data);

    bool m_disabled = false;
    bool m_removeOnFire = false;
    ai::ActionList m_onTrigger;
};

class LogicBranch : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicBranch();
    const ai::DataDescHeader* GetDataDesc() const override;

    // OnTrue or OnFalse for the current value.
    void FireValue(BaseEntity* activator);
    void ActionSetValue(ai::InputData& data);
    void ActionSetValueTest(ai::InputData& data);
    void ActionToggle(ai::InputData& data);
    void ActionToggleTest(ai::InputData& data);
    void ActionTest(ai::InputData& data);

    bool m_value = false;
    ai::ActionList m_onTrue;
    ai::ActionList m_onFalse;
};

// ShowMessage sends kEventLogicHudMessage at once; the HUD reads the text,
// time and mode through the script methods GetMessage, GetTimeToShow and
// GetMessageMode.
class LogicHudMessage : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicHudMessage();
    const ai::DataDescHeader* GetDataDesc() const override;

    void ActionShowMessage(ai::InputData& data);

    std::string m_message;
    float m_timeToShow = 2.0f;
    int32_t m_messageMode = 0;
};

// ExecCommand puts its text and a newline in front of the program's command
// buffer and runs the buffer at once. Text the buffer cannot take (no room left, or
// a line longer than the buffer hands to a command) is dropped with an ERROR.
class LogicConsoleCommand : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicConsoleCommand();
    const ai::DataDescHeader* GetDataDesc() const override;

    // False when the text was dropped.
    bool ExecCommand(const char* text);
    void ActionExecCommand(ai::InputData& data);
};

// Eval runs its text as a script chunk named "eval_script".
class LogicEvalScript : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicEvalScript();
    const ai::DataDescHeader* GetDataDesc() const override;

    void ActionEval(ai::InputData& data);
};

// Sets how group1 regards group2 in the relationship table (that one
// direction only).
class LogicChangeRelationship : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicChangeRelationship();
    const ai::DataDescHeader* GetDataDesc() const override;

    // False, with an ERROR, when either group lies outside 0..31.
    bool SetRelationship(int32_t value);
    void ActionSetFriendly(ai::InputData& data);
    void ActionSetNeutral(ai::InputData& data);
    void ActionSetHostile(ai::InputData& data);

    int32_t m_group1 = -1;
    int32_t m_group2 = -1;
};

// ChangeLevel finds the level's map (a bare name is looked for under
// "levels"), sets cl_levelName and asks the application to load it.
class LogicChangeLevel : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicChangeLevel();
    const ai::DataDescHeader* GetDataDesc() const override;

    // False when nothing was asked (empty name, no such level, or the cvar
    // refused the name).
    bool ChangeLevel();
    void ActionChangeLevel(ai::InputData& data);

    FixedString<59> m_nextLevelName;
};

// Save runs the script function AutoSave().
class LogicAutoSave : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicAutoSave();
    const ai::DataDescHeader* GetDataDesc() const override;

    void ActionSave(ai::InputData& data);
};

// Sets and clears the AI manager's forced-dissolving flag. Its debug sphere
// is green.
class LogicCorpseManager : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicCorpseManager();
    const ai::DataDescHeader* GetDataDesc() const override;

    void ActionEnableForcedDissolving(ai::InputData& data);
    void ActionDisableForcedDissolving(ai::InputData& data);

protected:
    uint32_t DebugColour() const override;
};

// After the level is loaded, copies zombie_respawn into the level rule that
// lets dead zombies come back (after game_zombieRespawnTimer seconds).
class LogicLevelRules : public LogicBase {
public:
    static ClassInfo& ClassRecord();
    LogicLevelRules();
    const ai::DataDescHeader* GetDataDesc() const override;
    bool PostLoad() override;

    bool m_zombieAutoRespawn = true;
};

// The cvar game_zombieRespawnTimer: seconds a dead zombie waits before it
// comes back while the level rule allows it.
Cvar& GetZombieRespawnTimerCvar();

// Fills the table's records of the logic classes (the flow classes, then
// InstallLogicServiceClasses for the rest).
bool InstallLogicClasses();
bool InstallLogicServiceClasses();

} // namespace kyv::game
