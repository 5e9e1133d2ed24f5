// Gameplay events: raising one (shown here, broadcast by a server), showing
// one (the event table: UI calls and notifications per view), and playing a
// notification of the table GameplayNotifications.
#include "rules/GameplayEvents.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "rules/GameplayRules.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "sound/MusicManager.h"
#include "sound/SoundSystem.h"
#include "world/game/GameLogic.h"
#include "world/player/NetSession.h"
#include "world/player/Profile.h"

namespace kyv::ai {

namespace {

// Kernel event of the flag HUD: {0 nobody holds it, 1 stolen, 2 seized, 0}.
constexpr int32_t kEventFlagHud = 50032;
constexpr int32_t kFlagHudFree = 0;
constexpr int32_t kFlagHudStolen = 1;
constexpr int32_t kFlagHudSeized = 2;
// A second "wrong checkpoint" within this many seconds of game time of the
// last checkpoint message stays quiet.
constexpr float kWrongCheckpointQuiet = 5.0f;
// The chase camera's mode of cam_mode.
constexpr int32_t kChaseCameraMode = 2;
// ShowNotification's view for "every view".
constexpr int32_t kAllViews = -1;

// The value as an integer: truncated, or the smallest integer when it does
// not fit (NaN included).
int32_t ToInt(float value) {
    // The test is negated so that NaN, which fails both comparisons, also takes the early return.
    // Casting a float that does not fit an int32_t is undefined, so the range must be checked
    // first. The upper bound is exclusive because 2147483648 is one more than the largest int32_t.
    // 2.9 gives 2 and -2.9 gives -2.
    if (!(value > -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}

// Both ends are inclusive: events 0 to 44, racers 0 to kAllRacers. That also keeps both numbers
// within the single bytes of rules message 10. Numbers 11, 12 and 41 pass here and end in the
// default case of ShowGameplayEvent.
bool IsGameplayEvent(int32_t event, int32_t racer) {
    return event >= 0 && event <= kMaxGameplayEvent && racer >= 0 && racer <= kAllRacers;
}

// "Rival_Finish_%d" and its siblings: the name with the number.
std::string NumberedName(const char* prefix, int32_t n) {
    // There is no padding or separator, so the prefix must bring its own underscore:
    // "Finish_Timer_" with 3 gives "Finish_Timer_3", "GatesLeft" with 3 gives "GatesLeft3".
    return prefix + std::to_string(n);
}

// Who an event concerns, seen from this machine.
struct Audience {
    int32_t racer = 0;
    int32_t hud = 0;       // the HUD's racer
    int32_t localSlot = 0; // the local player's slot
    bool splitScreen = false;
    bool network = false;
    bool first = false;  // the HUD's racer
    bool second = false; // split screen and racer 1
};

// Works out once per event which local view the racer belongs to. Without a GameLogic the slot
// stays 0 and the flags stay false, so second cannot be set and just the HUD racer is matched.
Audience AudienceOf(const GameplayRules& rules, int32_t racer) {
    Audience who;
    who.racer = racer;
    who.hud = rules.GetHudRacer();
    if (const GameLogic* logic = GetGameLogic()) {
        who.localSlot = logic->GetLocalSlot();
        who.splitScreen = logic->IsSplitScreen();
        who.network = logic->IsMultiplayer();
    }
    who.first = racer == who.hud;
    who.second = who.splitScreen && racer == 1;
    return who;
}

// The notification in the first's view (0) and the second's view (1);
// nothing for anybody else.
void NotifyOwnViews(GameplayRules& rules, const Audience& who, const char* name) {
    // Two separate tests, not an else: if the HUD's racer is 1 in split screen, first and second
    // both hold and both views get the notification.
    if (who.first) ShowNotification(rules, name, 0);
    if (who.second) ShowNotification(rules, name, 1);
}

// The first's or second's notification in their own view, everybody else's
// in every view.
void NotifyOwnOrRival(GameplayRules& rules, const Audience& who, const char* own, const char* rival) {
    // In split screen with HUD racer 0, an event of racer 1 shows own in view 1 and nothing in
    // view 0, while an event of racer 5 shows rival in both views.
    if (who.first || who.second) {
        NotifyOwnViews(rules, who, own);
    } else {
        ShowNotification(rules, rival, kAllViews);
    }
}

// A gate won: "WonGate" in the winner's view, the mode's rival text in the
// others (view 1 only in split screen).
void NotifyGateWon(GameplayRules& rules, const Audience& who, const char* rival) {
    // Unlike NotifyOwnOrRival, the view that did not win is told too. In split screen with HUD
    // racer 0, a gate won by racer 1 gives the rival text in view 0 and "WonGate" in view 1; one
    // won by racer 4 gives the rival text in both.
    ShowNotification(rules, who.first ? "WonGate" : rival, 0);
    if (who.splitScreen) ShowNotification(rules, who.second ? "WonGate" : rival, 1);
}

// Without a kernel the state is dropped; nothing is kept here to send it later.
void SendFlagHud(int32_t state) {
    if (Kernel* kernel = GetKernel()) kernel->Send(-1, KernelEvent{kEventFlagHud, state, 0});
}

// The countdown's step by value: the lights come on one by one, then go.
void ShowCountdown(GameplayRules& rules, float value) {
    // The steps are 0, 1, 2 and then 3 or more for the go. No state is kept between calls, so the
    // caller must raise the steps in order: SvetophoreStart comes from step 0, SvetophoreHide from
    // the last. Any value below 1 counts as step 0, and NaN fails the three comparisons and lands
    // in the go branch.
    if (value < 1.0f) {
        CallUi("ShowHud");
        CallUi("SvetophoreStart");
        ShowNotification(rules, "Countdown_one", kAllViews);
    } else if (value < 2.0f) {
        CallUi("SvetophoreNext");
        ShowNotification(rules, "Countdown_two", kAllViews);
    } else if (value < 3.0f) {
        CallUi("SvetophoreNext");
        ShowNotification(rules, "Countdown_three", kAllViews);
    } else {
        CallUi("SvetophoreNext");
        CallUi("SvetophoreHide");
        ShowNotification(rules, "Countdown_go", kAllViews);
        SoundSystem* sound = SoundSystem::Get();
        // Music starts with the go step. A missing sound system or music manager skips it without
        // touching the notification already shown.
        if (MusicManager* music = sound != nullptr ? sound->GetMusic() : nullptr) {
            std::string playlist = "GameMusic";
            const char* named = nullptr;
            // The level's own playlist replaces the default "GameMusic"; a missing key or a null
            // text leaves the default in place.
            if (rules.m_levelDef.GetString("music_playlist", named) && named != nullptr) playlist = named;
            music->Play(playlist.c_str());
        }
    }
}

// A repair that ends in value seconds: the whole seconds left, rounded up,
// from 1 to 5; nothing for more.
void ShowRepairCountdown(GameplayRules& rules, const Audience& who, float value) {
    static const char* const kNames[] = {"Repair_in_1_sec", "Repair_in_2_sec", "Repair_in_3_sec",
                                         "Repair_in_4_sec", "Repair_in_5_sec"};
    for (int32_t i = 0; i < 5; ++i) {
        // The first match wins, so the names must stay in ascending order. A value of 2.3 fails
        // against 1 and 2, passes against 3 and shows "Repair_in_3_sec". Zero and negative values
        // show the 1 second text; 5.1 or NaN shows nothing.
        if (value <= float(i + 1)) {
            NotifyOwnViews(rules, who, kNames[i]);
            return;
        }
    }
}

// In split screen each view gets its own text, so when one local racer is knocked out the other
// view reads "Rival_KnockedOut". The notification goes to every view: "Wrecked" if either local
// racer is concerned, "RivalWrecked" otherwise.
void ShowKnockout(GameplayRules& rules, const Audience& who) {
    if (who.splitScreen) {
        if (who.first || who.second) {
            CallUi("ShowWowMsgById", {who.first ? "You_KnockedOut" : "Rival_KnockedOut", 0});
            CallUi("ShowWowMsgById", {who.second ? "You_KnockedOut" : "Rival_KnockedOut", 1});
            ShowNotification(rules, "Wrecked", kAllViews);
        } else {
            CallUi("ShowWowMsgById", {"Rival_KnockedOut", 0});
            CallUi("ShowWowMsgById", {"Rival_KnockedOut", 1});
            ShowNotification(rules, "RivalWrecked", kAllViews);
        }
        return;
    }
    // Outside split screen the racer is compared with the local player's slot, not with the HUD's
    // racer, and the UI call carries no view number.
    const bool own = who.racer == who.localSlot;
    CallUi("ShowWowMsgById", {own ? "You_KnockedOut" : "Rival_KnockedOut"});
    ShowNotification(rules, own ? "Wrecked" : "RivalWrecked", kAllViews);
}

// Picks the unit text by game mode and passes the value on unrounded. A mode that is not listed
// returns before the UI call, so a new mode with a goal needs a case here.
void ShowScoreGoal(const GameplayRules& rules, float value) {
    const char* units = nullptr;
    switch (rules.m_gameplayType) {
    case kGameplayPathfinder:
    case kGameplayJamboree:
        units = "units_gate";
        break;
    case kGameplayTimeAttack:
        units = "units_time";
        break;
    case kGameplayDestructionZone:
    case kGameplayRavock:
    case kGameplayMarkGate:
    case kGameplayCaptureFlag:
    case kGameplayReturnFlag:
    case kGameplayChaseFlag:
    case kGameplayGreed:
        units = "units_score";
        break;
    default:
        return;
    }
    CallUi("ShowMaxScore", {value, units});
}

// A racer finished with place n: the victory screen in the finisher's own
// view, the rival's finish text in the other.
void ShowFinish(const Audience& who, int32_t place) {
    // Kept in a named string because UiArg stores just the pointer; the text must outlive both
    // calls below. Place 2 gives "Rival_Finish_2".
    const std::string rival = NumberedName("Rival_Finish_", place);
    if (who.first) {
        CallUi("ShowVictory", {0, place});
    } else {
        CallUi("ShowWowMsgById", {rival.c_str(), 0});
    }
    if (who.second) {
        CallUi("ShowVictory", {1, place});
    } else {
        CallUi("ShowWowMsgById", {rival.c_str(), 1});
    }
}

// Two racers left in a knockout; second is the slot of the one behind.
void ShowTwoLeft(const Audience& who, int32_t second) {
    // The event's racer is the leader and its value is the slot of the second. With HUD racer 0,
    // leader 3 and second 0, view 0 reads "Knock_Two_Left_You_Second". A HUD racer who is neither
    // of the two gets no message.
    if (who.first) {
        CallUi("ShowWowMsgById", {"Knock_Two_Left_You_Lead", 0});
    } else if (who.hud == second) {
        CallUi("ShowWowMsgById", {"Knock_Two_Left_You_Second", 0});
    }
    if (who.second) {
        CallUi("ShowWowMsgById", {"Knock_Two_Left_You_Lead", 1});
    } else if (who.splitScreen && second == 1) {
        CallUi("ShowWowMsgById", {"Knock_Two_Left_You_Second", 1});
    }
}

} // namespace

// Shows the event here first, whatever the role, and then sends it if this machine is a server. In
// a local game or on a client the role test returns after the showing. ShowGameplayEvent makes the
// same range check itself and logs the warning, so none is logged here.
void TriggerGameplayEvent(GameplayRules& rules, int32_t racer, int32_t event, float value) {
    ShowGameplayEvent(rules, racer, event, value);
    // What the message cannot carry (and a client would drop) is not sent.
    if (!IsGameplayEvent(event, racer) || GetNetSession().GetRole() < kNetRoleServer) return;
    // Every client shows it the same way.
    kyvNet::BitStream stream;
    WriteGameplayEventMessage(stream, GameplayEventMessage{event, racer, value});
    GetNetSession().BroadcastGameMessage(stream);
}

// Checks the numbers, works out the audience and picks the calls for the event; the cases follow
// the enum GameplayEvent. What value means depends on the event: a countdown step, seconds left, a
// place, a slot, a lap, a goal or a count. Events that concern one racer go through who, the
// others address every view.
void ShowGameplayEvent(GameplayRules& rules, int32_t racer, int32_t event, float value) {
    if (!IsGameplayEvent(event, racer)) {
        KYV_LOG_WARNING("Gameplay event %d racer %d: no such event or racer", event, racer);
        return;
    }
    KYV_LOG_INFO("Gameplay event %d racer %d value %g", event, racer, double(value));
    const Audience who = AudienceOf(rules, racer);
    // The whole number for the cases that need a place, a slot or a count; the others use value
    // itself.
    const int32_t n = ToInt(value);
    switch (event) {
    case 0:
    case 1:
        // A racer other than the local player must not switch this machine's camera or HUD, so
        // just the local slot or an event for everybody goes on.
        if (racer != kAllRacers && racer != who.localSlot) break;
        if (Cvar* camMode = FindCvar("cam_mode")) camMode->SetInt(kChaseCameraMode);
        CallUi("ShowHud");
        // Events 0 and 1 both come here; clearing the flag keeps the second from hiding the start
        // screen again. Whatever shows that screen has to set the flag.
        if (rules.m_startScreenShown) {
            CallUi("HideGameplayStart");
            rules.m_startScreenShown = false;
        }
        break;
    case 2:
        ShowCountdown(rules, value);
        break;
    case 3:
        NotifyOwnViews(rules, who, "Repairing");
        break;
    case 4:
        ShowRepairCountdown(rules, who, value);
        break;
    case 5:
        if (who.first) CallUi("ShowVictory", {0, n});
        // The second view's victory screen is left out in a multiplayer game.
        if (who.second && !who.network) CallUi("ShowVictory", {1, n});
        break;
    case 6:
        CallUi("ShowFinalScreen");
        break;
    case 7:
        NotifyOwnViews(rules, who, "Checkpoint");
        // Events 7 and 8 share this one stamp, and so do both views.
        rules.m_lastCheckpointMessageTime = GetGameTimer().GetGameTime();
        break;
    case 8: {
        const float now = GetGameTimer().GetGameTime();
        // After a checkpoint at 100 s, a wrong one at 104 s stays quiet, as does one at exactly
        // 105 s; one at 105.5 s is shown and starts a new quiet time. A quiet one leaves the stamp
        // alone, so repeated mistakes do not prolong the silence.
        if ((who.first || who.second) && now - rules.m_lastCheckpointMessageTime > kWrongCheckpointQuiet) {
            NotifyOwnViews(rules, who, "WrongCheckpoint");
            rules.m_lastCheckpointMessageTime = now;
        }
        break;
    }
    case 9:
        NotifyOwnViews(rules, who, "LapComplete");
        break;
    case 10:
        NotifyOwnViews(rules, who, "LastLap");
        break;
    case 13:
        NotifyOwnViews(rules, who, "Wrecked");
        break;
    case 14:
        NotifyOwnOrRival(rules, who, "GetBonus", "RivalGetBonus");
        break;
    case 15:
    case 16: {
        const char* text = event == 15 ? "Infected" : "Disinfected";
        if (who.first) CallUi("ShowWowMsgById", {text, 0});
        if (who.second) CallUi("ShowWowMsgById", {text, 1});
        break;
    }
    case 17:
        // The flag events 17 to 19 are told to every view whoever the racer is, and each then sets
        // the flag HUD to its own state.
        ShowNotification(rules, "FlagSeized", kAllViews);
        SendFlagHud(kFlagHudSeized);
        break;
    case 18:
        ShowNotification(rules, "FlagLost", kAllViews);
        SendFlagHud(kFlagHudFree);
        break;
    case 19:
        ShowNotification(rules, "FlagStolen", kAllViews);
        SendFlagHud(kFlagHudStolen);
        break;
    case 20:
    case 22:
        NotifyOwnOrRival(rules, who, "ReturnFlag", "RivalReturnFlag");
        SendFlagHud(kFlagHudFree);
        break;
    case 21:
        NotifyOwnViews(rules, who, "FlagBonus");
        break;
    case 23:
        // Events 23 to 25 differ in the rival's text alone. Event 26 tells the winner and nobody
        // else.
        NotifyGateWon(rules, who, "RivalWonGateJamboree");
        break;
    case 24:
        NotifyGateWon(rules, who, "RivalWonGateGateHunt");
        break;
    case 25:
        NotifyGateWon(rules, who, "RivalWonGateMarkGate");
        break;
    case 26:
        NotifyOwnViews(rules, who, "WonGate");
        break;
    case 27:
        ShowKnockout(rules, who);
        break;
    case 28:
        CallUi("ShowLapsCounter", {0});
        CallUi("SetLapsCounterMaxVal", {value, 0});
        if (who.splitScreen) {
            CallUi("ShowLapsCounter", {1});
            CallUi("SetLapsCounterMaxVal", {value, 1});
        }
        break;
    case 29:
        // A lap of one racer changes the counter in that racer's view; kAllRacers sets it in view
        // 0 and, in split screen, in view 1 as well.
        if (who.first || racer == kAllRacers) CallUi("SetLapsCounterCurVal", {value, 0});
        if (who.splitScreen && (who.second || racer == kAllRacers))
            CallUi("SetLapsCounterCurVal", {value, 1});
        break;
    case 30:
        ShowScoreGoal(rules, value);
        break;
    case 31:
        if (who.first) ShowNotification(rules, "BrokenWheel", 0);
        if (who.second) ShowNotification(rules, "BrokenWheel", 1);
        break;
    case 32:
        ShowFinish(who, n);
        break;
    case 33:
        ShowTwoLeft(who, n);
        break;
    case 34:
        // The temporary string lives until the end of the whole statement, so its c_str() stays
        // valid throughout the call.
        ShowNotification(rules, NumberedName("GatesLeft", n).c_str(), kAllViews);
        break;
    case 35:
        ShowNotification(rules, "DropBonusBronze", kAllViews);
        break;
    case 36:
        ShowNotification(rules, "DropBonusSilver", kAllViews);
        break;
    case 37:
        ShowNotification(rules, "DropBonusGold", kAllViews);
        break;
    case 38:
        ShowNotification(rules, "PickupBonusBronze", kAllViews);
        break;
    case 39:
        ShowNotification(rules, "PickupBonusSilver", kAllViews);
        break;
    case 40:
        ShowNotification(rules, "PickupBonusGold", kAllViews);
        break;
    case 42:
        if (who.first) CallUi("ShowWowMsgLapTime", {value, 0});
        if (who.second) CallUi("ShowWowMsgLapTime", {value, 1});
        break;
    case 43:
        // The racer is not looked at: each machine that shows this event saves.
        Profile::Save(0);
        break;
    case 44:
        ShowNotification(rules, NumberedName("Finish_Timer_", n).c_str(), kAllViews);
        break;
    default:
        break; // 11, 12 and 41 show nothing
    }
}

// Looks the name up in the script table and plays what its entry has: the sound once, the post
// effect and the message once per view. A missing table or entry ends it without a log line, so a
// misspelt name is simply not seen.
void ShowNotification(GameplayRules& rules, const char* name, int32_t view) {
    if (name == nullptr) return;
    ScriptDict notifications, entry;
    if (!GetScriptServer().GetGlobals().GetTable("GameplayNotifications", notifications)) return;
    if (!notifications.GetTable(name, entry)) return;
    // -1 stands for an entry without a priority: it is passed to the sound as it is, and to the
    // message as nil.
    int32_t priority = -1;
    entry.GetInt("priority", priority);
    // Copies: the calls below run scripts, which may change the entry.
    auto text = [&entry](const char* key) {
        // A missing key and a null text both become an empty string, which makes the matching part
        // below be skipped.
        const char* value = nullptr;
        return entry.GetString(key, value) && value != nullptr ? std::string(value) : std::string();
    };
    const std::string sound = text("sound"), postEffect = text("post_effect");
    const std::string message = text("wow_message"), icon = text("wow_icon");

    int32_t views[2] = {view, -1};
    int32_t viewCount = 1;
    // View 0 or 1 is kept as the single target. Any other number, such as kAllViews, becomes view
    // 0 alone, or views 0 and 1 in split screen.
    if (view != 0 && view != 1) {
        const GameLogic* logic = GetGameLogic();
        views[0] = 0;
        if (logic != nullptr && logic->IsSplitScreen()) views[viewCount++] = 1;
    }
    if (!sound.empty()) PlayNotificationSound(rules, priority, sound.c_str());
    if (!postEffect.empty()) {
        ScriptDict effects;
        if (GetScriptServer().GetGlobals().GetTable("PostEffects", effects)) {
            for (int32_t i = 0; i < viewCount; ++i) {
                // A function that cannot be called for the first view is not tried for the second.
                if (!effects.BeginFieldCall(postEffect.c_str())) break;
                // The effect functions count views from 1, so view 0 passes 1; the UI calls below
                // take the view from 0.
                effects.PushArgInt(views[i] + 1);
                effects.EndCall();
            }
        }
    }
    if (!message.empty()) {
        for (int32_t i = 0; i < viewCount; ++i) {
            // The nil in third place keeps the icon fourth and the priority fifth, the positions
            // the script function receives them in. An empty icon becomes nil as well.
            CallUi("ShowWowMsgById",
                   {message.c_str(), views[i], UiArg(), icon.empty() ? nullptr : icon.c_str(),
                    priority != -1 ? UiArg(priority) : UiArg()});
        }
    }
}

// The rules hold one cue handle and its priority, so at most one notification sound is tracked at
// a time. The new cue either gives way to the current one or replaces it.
void PlayNotificationSound(GameplayRules& rules, int32_t priority, const char* cue) {
    SoundSystem* sound = SoundSystem::Get();
    // A more important notification still speaking is not cut.
    if (priority < rules.m_notifyPriority && sound != nullptr && sound->IsCuePlaying(rules.m_notifySound))
        return;
    // The old cue must be stopped before its handle is overwritten, as no other copy is kept here
    // to stop it with.
    if (sound != nullptr && rules.m_notifySound != kNoCueHandle) sound->StopCue(rules.m_notifySound);
    rules.m_notifySound = kNoCueHandle;
    rules.m_notifyPriority = priority;
    // A null cue comes this far on purpose of the order above: it silences the current cue,
    // records its priority and starts nothing.
    if (sound == nullptr || cue == nullptr) return;
    rules.m_notifySound = sound->PlayCue(cue, SOUND_CUE_2D, 1.0f, Vec3{});
}

} // namespace kyv::ai
