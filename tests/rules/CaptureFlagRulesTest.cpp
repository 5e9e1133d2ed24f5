// The Capture_Flag rules (and the flag handling Return_Flag shares): taking,
// stealing and losing the flag, immunity, the holding score, the checkpoint
// bonus and choice, the GPS targets, the bots' handicap, a flag removed
// meanwhile, the network block; the factory's three flag modes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/CheckPoint.h"
#include "rules/GameFlag.h"
#include "rules/GameplayRules_CaptureFlag.h"
#include "rules/GameplayRules_ChaseFlag.h"
#include "rules/GameplayRules_ReturnFlag.h"
#include "rules/RulesFactory.h"
#include "script/ScriptServer.h"
#include "tests/rules/FlagModesSupport.h"

namespace kyv::ai {
namespace {

using flagmodestest::Bytes;
using flagmodestest::FlagModesTest;

// ---- Capture_Flag --------------------------------------------------------------------------------

class CaptureFlagTest : public FlagModesTest {
protected:
    // The rules are installed after the base fixture is ready. Each test starts with them in place
    // but without gates or a flag, which StartGame or the test itself adds before Postload.
    void SetUp() override {
        FlagModesTest::SetUp();
        m_rules = Install<GameplayRules_CaptureFlag>(kGameplayCaptureFlag);
    }
    // Gates, the level's flag at (0, 0, 50), racers 0 and 1, running.
    void StartGame(int32_t gates = 3) {
        // Gates and flag come before Postload because it looks them up: with fewer than two gates
        // it fails, and without a level flag it spawns one. The racers are seated next, and Begin
        // comes last to bring the rules into the running state.
        MakeGates(gates);
        m_levelFlag = GameFlag::Cast(Place("Gameplay_GameFlag", "GameFlag1", Vec3{0.0f, 0.0f, 50.0f}));
        ASSERT_NE(m_levelFlag, nullptr);
        ASSERT_TRUE(m_rules->Postload());
        // The racers stand 10 units on either side of the flag at z = 50. The tests call the touch
        // and collision handlers themselves, so a take never depends on the vehicles driving
        // there.
        m_a = Seat(0, Vec3{0.0f, 0.0f, 40.0f});
        m_b = Seat(1, Vec3{0.0f, 0.0f, 60.0f});
        Begin();
    }
    // Asks the rules each time instead of keeping a pointer, since a flag can be removed and
    // another made during a test. m_levelFlag stays the one placed by StartGame, for comparison.
    GameFlag* Flag() { return m_rules->GetFlag(); }
    void EndBlink() {
        // A blinking flag is immune: it can be neither taken nor stolen and pays its holder
        // nothing. Setting the time to 0 ends that at once without moving the game clock, so other
        // timers are unaffected. With no flag there is nothing to end.
        if (GameFlag* flag = Flag()) flag->m_blinkTimeLeft = 0.0f;
    }
    // A take that must succeed. The flag has to be settled and the vehicle's racer free of
    // immunity and respawn delay, so tests clear these before calling it. Being bound to the
    // vehicle is what makes that vehicle the holder.
    void Take(Vehicle* vehicle) {
        ASSERT_TRUE(m_rules->OnTouchBonus(vehicle, Flag()));
        ASSERT_EQ(Flag()->GetParent(), vehicle);
    }
    uint32_t GateColor(int32_t index, int32_t player) {
        auto* gate = CheckpointGate::Cast(m_rules->CheckpointAt(index));
        // A missing gate gives 0 instead of a crash, so a wrong index shows up as a colour that
        // does not match.
        return gate != nullptr ? gate->GetPlayerColor(player) : 0u;
    }

    GameplayRules_CaptureFlag* m_rules = nullptr;
    GameFlag* m_levelFlag = nullptr;
    Vehicle* m_a = nullptr;
    Vehicle* m_b = nullptr;
};

TEST_F(CaptureFlagTest, SetUpNeedsTwoGatesAndFindsOrSpawnsTheFlag) {
    MakeGates(1);
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Not enough Checkpoints found on map (founded only 1)"));

    // No level flag and no spawn point: a flag from the definition, where it
    // was made, with a complaint.
    MakeGates(2);
    m_log->Clear();
    ASSERT_TRUE(m_rules->Postload());
    ASSERT_NE(m_rules->GetFlag(), nullptr);
    EXPECT_STREQ(m_rules->GetFlag()->GetDefName(), "Gameplay_GameFlag");
    EXPECT_TRUE(m_log->Contains("Cannot found point to spawn flag (must be named as 'BonusSpawnPoint..')"));

    // A spawn point: the spawned flag goes there.
    Place("TagPoint", "BonusSpawnPoint1", Vec3{7.0f, 1.0f, 9.0f});
    // The flag spawned by the previous Postload is removed first, so that this one has to spawn
    // again and can use the new spawn point.
    m_rules->GetFlag()->Remove();
    ASSERT_TRUE(m_rules->Postload());
    EXPECT_EQ(m_rules->GetFlag()->GetWorldPosition(), (Vec3{7.0f, 1.0f, 9.0f}));
    // The spawn place is remembered as the last known position as well, which is where a new flag
    // goes if this one is lost.
    EXPECT_EQ(m_rules->m_lastFlagPosition, (Vec3{7.0f, 1.0f, 9.0f}));

    // The level's flag wins; a definition that makes no flag fails.
    BaseEntity* level = Place("Gameplay_GameFlag", "GameFlag1", Vec3{1.0f, 2.0f, 3.0f});
    ASSERT_TRUE(m_rules->Postload());
    EXPECT_EQ(m_rules->GetFlag(), level);
    // With the level's flag gone, the set-up falls back on the definition named in the settings.
    // That one does not make a flag, so Postload has to fail instead of starting a flag game
    // without a flag.
    level->Remove();
    Settings("GameplayDef_test = { flag_def_name = 'NotAFlag' }");
    m_log->Clear();
    EXPECT_FALSE(m_rules->Postload());
    EXPECT_TRUE(m_log->Contains("Cannot spawn flag from def 'NotAFlag'"));
}

TEST_F(CaptureFlagTest, StartPaintsTheGatesRedAndMarksTheFlag) {
    StartGame();
    for (int32_t i = 0; i < 3; ++i) {
        auto* gate = CheckpointGate::Cast(m_rules->CheckpointAt(i));
        ASSERT_NE(gate, nullptr);
        // Player 5 is not seated in this test. The gates carry a marker and a colour for each
        // player slot, and an empty slot must be painted like the others.
        EXPECT_EQ(gate->GetPlayerMarkerState(5), kMarkerShown);
        EXPECT_EQ(GateColor(i, 5), GateColor(0, 0));
    }
    EXPECT_EQ(Flag()->GetMarkerState(), kMarkerAlwaysVisible);
    // No checkpoint is chosen until somebody takes the flag for the first time.
    EXPECT_EQ(m_rules->m_currentCheckpoint, -1);
    // Everybody chases the free flag.
    EXPECT_EQ(m_rules->GetGpsTarget(0), Flag());
    EXPECT_EQ(m_rules->GetGpsTarget(1), Flag());
}

TEST_F(CaptureFlagTest, WhoMayTakeTheFreeFlag) {
    StartGame();
    struct Case {
        const char* what;
        bool ghost;
        float respawnDelay;
        float immuneFor;
        bool flagBlinking;
        bool taken;
    };
    // Each of the first four rows has a single obstacle, and the last has none. As a refused touch
    // changes nothing, the flag is still free when the last row is reached.
    const Case cases[] = {
        {"ghost", true, 0.0f, 0.0f, false, false},         {"repairing", false, 1.0f, 0.0f, false, false},
        {"immune racer", false, 0.0f, 2.0f, false, false}, {"immune flag", false, 0.0f, 0.0f, true, false},
        {"free to take", false, 0.0f, 0.0f, false, true},
    };
    for (const Case& c : cases) {
        m_a->m_ghost = c.ghost;
        m_rules->m_respawnDelay[0] = c.respawnDelay;
        // An immunity that ends exactly now no longer counts, so 0 here means a racer who may take
        // the flag.
        m_rules->m_immunityEnd[0] = GameTimeNow() + c.immuneFor;
        Flag()->m_blinkTimeLeft = c.flagBlinking ? 1.0f : 0.0f;
        EXPECT_EQ(m_rules->OnTouchBonus(m_a, Flag()), c.taken) << c.what;
        EXPECT_EQ(Flag()->GetParent() == m_a, c.taken) << c.what;
    }
    // Exactly one take has been paid, 5 points, so the four refusals gave nothing. The single
    // event compared below shows the same for the announcements.
    EXPECT_FLOAT_EQ(Score(0), 5.0f);
    EXPECT_EQ(m_rules->GetFlagHolderRacer(), 0);
    EXPECT_TRUE(m_rules->IsCarrier(0));
    EXPECT_FLOAT_EQ(m_rules->m_carrierTime[0], GameTimeNow() + 2.0f);
    EXPECT_TRUE(Flag()->IsBlinking());
    EXPECT_EQ(Events(), (std::vector<std::string>{"17 0"}));
    // The first take chooses the checkpoints; the holder drives to the
    // current one, the rival to the holder.
    EXPECT_GE(m_rules->m_currentCheckpoint, 0);
    EXPECT_GE(m_rules->m_nextCheckpoint, 0);
    EXPECT_EQ(m_rules->GetGpsTarget(0), m_rules->CheckpointAt(m_rules->m_currentCheckpoint));
    EXPECT_EQ(m_rules->GetGpsTarget(1), m_a);
    // A held flag, a vehicle of nobody, another bonus.
    EndBlink();
    EXPECT_FALSE(m_rules->OnTouchBonus(m_b, Flag()));
    BaseEntity* stray = Place("truck", nullptr, Vec3{});
    // The rules only restrict the flag. Any other bonus is allowed, even to a vehicle that sits in
    // no player slot.
    EXPECT_TRUE(m_rules->OnTouchBonus(stray, Place("NotAFlag", nullptr, Vec3{})));
    // Outside the running state nobody takes it.
    m_rules->EnterState(kRulesStateFinish);
    EXPECT_FALSE(m_rules->OnTouchBonus(m_b, Flag()));
}

TEST_F(CaptureFlagTest, ALoserByOverturnOrRespawnGetsNothingForTheNextTake) {
    StartGame();
    struct Case {
        const char* how;
        bool respawn;
    };
    const Case cases[] = {{"overturned", false}, {"respawned", true}};
    for (const Case& c : cases) {
        // Both rounds start from the same state, so the second is not affected by the score,
        // immunity or respawn delay the first one left.
        Slot(0).m_score = 0.0f;
        m_rules->m_immunityEnd[0] = 0.0f;
        m_rules->m_respawnDelay[0] = 0.0f;
        EndBlink();
        Take(m_a);
        EXPECT_FLOAT_EQ(Score(0), 5.0f) << c.how;
        m_log->Clear();
        if (c.respawn) {
            ASSERT_TRUE(m_rules->RespawnRacer(0));
            EXPECT_EQ(Events(), (std::vector<std::string>{"3 0"}));
        } else {
            // An air time of 0.6 s leaves the flag with its holder and 0.8 s takes it away, so a
            // short jump costs nothing. The time is set by hand because no real jump is driven,
            // and it goes back to 0 so that later frames do not lose the flag again.
            m_a->m_airTime = 0.6f;
            Frame(0.1f);
            ASSERT_EQ(Flag()->GetParent(), m_a) << "0.6 s is not enough";
            m_a->m_airTime = 0.8f;
            Frame(0.1f);
            EXPECT_EQ(Events(), (std::vector<std::string>{"18 0"}));
            m_a->m_airTime = 0.0f;
        }
        EXPECT_EQ(Flag()->GetParent(), nullptr) << c.how;
        EXPECT_FALSE(m_rules->IsCarrier(0)) << c.how;
        EXPECT_EQ(m_rules->m_lastLoser, 0) << c.how;
        // The loser is immune for a while, then takes it for nothing.
        EXPECT_TRUE(m_rules->IsRacerImmune(0)) << c.how;
        // Slightly more than the 3 s of immunity. The respawn delay is cleared separately, because
        // it would refuse the take on its own after a respawn.
        Later(3.1f);
        m_rules->m_respawnDelay[0] = 0.0f;
        const float before = Score(0);
        EndBlink();
        Take(m_a);
        EXPECT_FLOAT_EQ(Score(0), before) << c.how;
        // The unpaid take uses up the mark of the last loser. Losing the flag on purpose and
        // taking it again therefore earns nothing, while the mark does not follow the racer for
        // the rest of the game.
        EXPECT_EQ(m_rules->m_lastLoser, -1) << c.how;
        m_rules->ResetFlag();
    }
    // Another racer's take clears the loser: it pays again afterwards.
    m_rules->m_lastLoser = 0;
    EndBlink();
    m_rules->m_immunityEnd[1] = 0.0f;
    Take(m_b);
    EXPECT_FLOAT_EQ(Score(1), 5.0f);
    EXPECT_EQ(m_rules->m_lastLoser, -1);
}

TEST_F(CaptureFlagTest, SharedScreensSlowTheHolderAndFreeTheOneWhoLostIt) {
    StartGame();
    struct Case {
        const char* what;
        bool split;
        float netHandicap;
        float holder; // the holder's factor after a take
    };
    // On one screen the take leaves the factor alone. With a split screen the holder gets the
    // network handicap, and a setting of 0.1 is raised to 0.5 so that the holder can still drive.
    const Case cases[] = {{"one screen", false, 0.85f, 1.25f},
                          {"split screen", true, 0.85f, 0.85f},
                          {"clamped", true, 0.1f, 0.5f}};
    for (const Case& c : cases) {
        m_logic.SetSplitScreen(c.split);
        m_rules->m_netHolderHandicap = c.netHandicap;
        // Both start at 1.25, a value the rules do not set here. That tells a factor put back to 1
        // apart from one that was never touched.
        m_a->m_handicap = 1.25f;
        m_b->m_handicap = 1.25f;
        m_rules->m_immunityEnd[0] = m_rules->m_immunityEnd[1] = 0.0f;
        EndBlink();
        Take(m_a);
        EXPECT_FLOAT_EQ(m_a->m_handicap, c.holder) << c.what;
        // Stolen: the thief is slowed, the robbed one back to 1.
        EndBlink();
        m_rules->OnVehiclesCollide(m_a, m_b);
        ASSERT_EQ(Flag()->GetParent(), m_b) << c.what;
        EXPECT_FLOAT_EQ(m_b->m_handicap, c.holder) << c.what;
        // Whoever loses the flag is set to 1, not to the 1.25 held before the take, as the old
        // factor is not remembered. On one screen both steps are left out and 1.25 stays.
        EXPECT_FLOAT_EQ(m_a->m_handicap, c.split ? 1.0f : 1.25f) << c.what;
        // Put back: the holder too.
        m_rules->ResetFlag();
        EXPECT_FLOAT_EQ(m_b->m_handicap, c.split ? 1.0f : c.holder) << c.what;
        EXPECT_TRUE(m_rules->IsRacerImmune(1)) << c.what;
    }
    m_logic.SetSplitScreen(false);
}

TEST_F(CaptureFlagTest, TheHolderLeavingPutsTheFlagBackOnTheGround) {
    StartGame();
    Take(m_b);
    // Another racer leaving changes nothing.
    m_rules->OnRemoveRacer(0);
    EXPECT_EQ(Flag()->GetParent(), m_b);
    m_rules->OnRemoveRacer(1);
    EXPECT_EQ(Flag()->GetParent(), nullptr);
    EXPECT_EQ(Flag(), m_levelFlag);
    EXPECT_FALSE(m_rules->IsCarrier(1));
}

TEST_F(CaptureFlagTest, StealingNeedsAFreeVehicleAndASettledFlag) {
    StartGame();
    Take(m_a);
    struct Case {
        const char* what;
        bool ghost;
        float takerImmuneFor;
        bool flagBlinking;
        bool stolen;
    };
    // Three obstacles one at a time, then a clean steal. The refused rows leave the flag with the
    // first racer, so each row starts with the same holder.
    const Case cases[] = {
        {"ghost", true, 0.0f, false, false},
        {"immune taker", false, 1.0f, false, false},
        {"immune flag", false, 0.0f, true, false},
        {"steal", false, 0.0f, false, true},
    };
    for (const Case& c : cases) {
        m_log->Clear();
        m_b->m_ghost = c.ghost;
        // 0 lies in the past and means no immunity, while the second row gives one more second.
        // Being hit in that second sets the end to the full immunity time again, so a racer under
        // constant contact stays protected.
        m_rules->m_immunityEnd[1] = c.takerImmuneFor > 0.0f ? GameTimeNow() + c.takerImmuneFor : 0.0f;
        Flag()->m_blinkTimeLeft = c.flagBlinking ? 1.0f : 0.0f;
        // Either order of the pair.
        m_rules->OnVehiclesCollide(m_b, m_a);
        EXPECT_EQ(Flag()->GetParent() == m_b, c.stolen) << c.what;
        if (c.takerImmuneFor > 0.0f) {
            // Hit while immune: the immunity starts again.
            EXPECT_FLOAT_EQ(m_rules->m_immunityEnd[1], GameTimeNow() + m_rules->m_immunityTime) << c.what;
        }
    }
    // The log is cleared at the start of each row, so this list belongs to the steal alone. After
    // it the robbed racer is immune and no longer the carrier, and the flag blinks so that it
    // cannot be stolen back at once.
    EXPECT_EQ(Events(), (std::vector<std::string>{"19 16"}));
    EXPECT_TRUE(m_rules->IsRacerImmune(0));
    EXPECT_FALSE(m_rules->IsCarrier(0));
    EXPECT_TRUE(m_rules->IsCarrier(1));
    EXPECT_TRUE(Flag()->IsBlinking());
    EXPECT_EQ(m_rules->GetGpsTarget(0), m_b);
    // No take score for a steal.
    EXPECT_FLOAT_EQ(Score(1), 0.0f);
}

TEST_F(CaptureFlagTest, ARobbedBotBacksOffAndWaits) {
    StartGame();
    Vehicle* bot = Seat(9, Vec3{0.0f, 0.0f, 45.0f});
    ASSERT_TRUE(Slot(9).m_bot);
    Take(bot);
    EndBlink();
    m_rules->OnVehiclesCollide(bot, m_a);
    ASSERT_EQ(Flag()->GetParent(), m_a);
    // The timer for the bot in slot 9 is expected in entry 1, so the index is not the slot number.
    // The wait is 3 s from the theft.
    EXPECT_FLOAT_EQ(m_rules->m_nextDecision[1], GameTimeNow() + 3.0f);
    // Until then it chases nobody new.
    bot->PursuitEntity(nullptr);
    // The target was cleared just before, so a target after this frame could only come from the
    // rules. None may appear while the bot waits; once the 3 s have passed, the next frame sends
    // it after the new holder.
    Frame(0.1f);
    EXPECT_EQ(bot->GetPursuitTarget(), nullptr);
    Later(3.0f);
    Frame(0.1f);
    EXPECT_EQ(bot->GetPursuitTarget(), m_a);
}

TEST_F(CaptureFlagTest, HoldingPaysOnlyWhileTheFlagIsSettledAndNotWhilePaused) {
    StartGame();
    Take(m_a);
    const float taken = Score(0);
    // The take has just made the flag blink, so this half second pays nothing. Once it has
    // settled, half a second pays 0.5, one point per second, and a frame of zero length pays
    // nothing.
    Frame(0.5f);
    EXPECT_FLOAT_EQ(Score(0), taken) << "immune: nothing";
    EndBlink();
    Frame(0.5f);
    EXPECT_FLOAT_EQ(Score(0), taken + 0.5f);
    Frame(0.0f);
    EXPECT_FLOAT_EQ(Score(0), taken + 0.5f) << "paused";
    // The limit by holding.
    m_rules->m_scoreLimit = taken + 1.0f;
    // The holder already has 0.5 of the 1.0 points left to the limit. Another 0.6 s brings 1.1,
    // past the limit, so the game ends by holding alone.
    Frame(0.6f);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
}

TEST_F(CaptureFlagTest, TwoGatesAlternateAndOnlyTheCurrentOnePays) {
    StartGame(2);
    Take(m_a);
    // The two colours are recorded as they are after the take and not written as constants. The
    // loop checks them for player 7 as well, since the colours are the same for all players and
    // not only for the holder.
    const uint32_t green = GateColor(m_rules->m_currentCheckpoint, 0);
    const uint32_t yellow = GateColor(m_rules->m_nextCheckpoint, 0);
    EXPECT_NE(green, yellow);
    // With two gates the only possible choice is to swap them, so each pass makes the next gate
    // current and the old one next. Four rounds go through the swap in both directions twice.
    for (int32_t round = 0; round < 4; ++round) {
        const int32_t current = m_rules->m_currentCheckpoint;
        const int32_t next = m_rules->m_nextCheckpoint;
        ASSERT_NE(current, next);
        // The wrong gate pays nothing.
        const float before = Score(0);
        // Passing the gate that comes next must change neither the score nor the choice of gates,
        // or the holder could skip the current one.
        m_rules->OnEnterCheckPoint(m_rules->CheckpointAt(next), m_a);
        EXPECT_FLOAT_EQ(Score(0), before);
        m_log->Clear();
        m_rules->OnEnterCheckPoint(m_rules->CheckpointAt(current), m_a);
        EXPECT_FLOAT_EQ(Score(0), before + 20.0f);
        EXPECT_EQ(Events(), (std::vector<std::string>{"21 0"}));
        EXPECT_EQ(m_rules->m_currentCheckpoint, next);
        EXPECT_EQ(m_rules->m_nextCheckpoint, current);
        EXPECT_EQ(GateColor(next, 7), green);
        EXPECT_EQ(GateColor(current, 7), yellow);
        EXPECT_EQ(m_rules->GetGpsTarget(0), m_rules->CheckpointAt(next));
    }
    // A racer without the flag scores nothing at the gate.
    const float rival = Score(1);
    m_rules->OnEnterCheckPoint(m_rules->CheckpointAt(m_rules->m_currentCheckpoint), m_b);
    EXPECT_FLOAT_EQ(Score(1), rival);
}

TEST_F(CaptureFlagTest, ManyGatesNeverRepeatTheCurrentOrNext) {
    StartGame(5);
    Take(m_a);
    // Each call makes the next gate current and draws a new next one. With five gates, leaving out
    // the two just used leaves three candidates. Forty rounds repeat the draw often enough for a
    // wrong pick to show.
    for (int32_t round = 0; round < 40; ++round) {
        const int32_t current = m_rules->m_currentCheckpoint;
        const int32_t next = m_rules->m_nextCheckpoint;
        m_rules->ChooseNextCheckpoints();
        EXPECT_EQ(m_rules->m_currentCheckpoint, next);
        EXPECT_NE(m_rules->m_nextCheckpoint, next);
        EXPECT_NE(m_rules->m_nextCheckpoint, current);
        EXPECT_GE(m_rules->m_nextCheckpoint, 0);
        EXPECT_LT(m_rules->m_nextCheckpoint, 5);
    }
}

TEST_F(CaptureFlagTest, FewerThanTwoGatesLeaveNothingToDraw) {
    StartGame(2);
    // Gates leaving the list after the set-up: no endless draw, no index
    // outside the list.
    struct Case {
        int32_t gates;
        int32_t current;
    };
    // One gate becomes the current one and has no successor; with none, both are -1. A draw that
    // must avoid the current and next gates would find no candidate here, so it must not be
    // started.
    const Case cases[] = {{1, 0}, {0, -1}};
    for (const Case& c : cases) {
        m_rules->m_checkpointCount = c.gates;
        m_rules->m_currentCheckpoint = -1;
        // Index 1 was valid with two gates but is outside both shorter lists, so it must not be
        // moved up to current as it usually would be.
        m_rules->m_nextCheckpoint = 1;
        m_rules->ChooseNextCheckpoints();
        EXPECT_EQ(m_rules->m_currentCheckpoint, c.current) << c.gates;
        EXPECT_EQ(m_rules->m_nextCheckpoint, -1) << c.gates;
    }
    // A gate index outside the list names no gate.
    EXPECT_EQ(m_rules->CheckpointAt(1), nullptr);
    // CheckpointAt checks the index against the current count, 0 at this point, and so also stops
    // one just past the largest possible list.
    EXPECT_EQ(m_rules->CheckpointAt(kMaxCheckpoints), nullptr);
}

TEST_F(CaptureFlagTest, TheLimitEndsTheGameWithoutAnnouncements) {
    StartGame();
    // Read before the first take, while the gates still have their starting colour, to compare
    // with the end of the game.
    const uint32_t red = GateColor(0, 0);
    // By the take itself: no seizure announced.
    m_rules->m_scoreLimit = 5.0f;
    // The take is worth 5 points and the limit is 5, so reaching the limit exactly is enough. The
    // game ends before a checkpoint is chosen or the take is announced.
    Take(m_a);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_rules->m_currentCheckpoint, -1);

    // By the checkpoint bonus: the gates go red, none is current.
    m_rules->ResetFlag();
    // Brings the finished rules back to the running state, and the update lets the state's thread
    // act on the change. The limit is raised before the next take, which would otherwise end the
    // game again at 5 points.
    ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
    m_rules->m_stateThread.Update();
    Slot(0).m_score = 0.0f;
    EndBlink();
    m_rules->m_immunityEnd[0] = 0.0f;
    m_rules->m_scoreLimit = 100.0f;
    Take(m_a);
    // The limit is set exactly one gate bonus away, so the 20 points for the current gate finish
    // the game.
    m_rules->m_scoreLimit = Score(0) + 20.0f;
    const int32_t current = m_rules->m_currentCheckpoint;
    const int32_t next = m_rules->m_nextCheckpoint;
    // The next gate must not be red yet, or the check at the end would pass without anything
    // having been repainted.
    ASSERT_NE(GateColor(next, 3), red);
    m_log->Clear();
    m_rules->OnEnterCheckPoint(m_rules->CheckpointAt(current), m_a);
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_EQ(m_rules->m_currentCheckpoint, -1);
    EXPECT_TRUE(Events().empty());
    // The gate that would have been next turns red with the one passed.
    EXPECT_EQ(GateColor(next, 3), red);
    EXPECT_EQ(GateColor(current, 3), red);
}

TEST_F(CaptureFlagTest, TabOnAFreeFlagTurnsTheArrowOffUntilTheNextRefresh) {
    StartGame();
    ASSERT_EQ(m_rules->GetGpsTarget(0), Flag());
    // While the flag lies free, the tab key clears the racer's target. The next refresh sets it
    // again, so the choice is not remembered.
    m_rules->OnTab(0, 1);
    EXPECT_EQ(m_rules->GetGpsTarget(0), nullptr);
    m_rules->RefreshGpsTargets();
    EXPECT_EQ(m_rules->GetGpsTarget(0), Flag());
    Take(m_b);
    struct Case {
        int32_t racer;
        BaseEntity* target;
    };
    // Once the flag is held, the tab key gives the target that fits the racer: the current
    // checkpoint for the holder, the holder for the rival. Each target is cleared first so that
    // the result comes from the key.
    const Case cases[] = {{1, m_rules->CheckpointAt(m_rules->m_currentCheckpoint)}, {0, m_b}};
    for (const Case& c : cases) {
        m_rules->SetGpsTarget(nullptr, c.racer);
        m_rules->OnTab(c.racer, 0);
        EXPECT_EQ(m_rules->GetGpsTarget(c.racer), c.target) << c.racer;
    }
}

TEST_F(CaptureFlagTest, ABotHolderIsSlowedOnlyOnceTheFlagSettles) {
    StartGame();
    Vehicle* bot = Seat(8, Vec3{});
    m_rules->m_scoreLimit = 100.0f;
    m_rules->m_handicapCoef = 1.0f;
    Slot(8).m_handicap = 1.0f;
    Slot(0).m_score = 50.0f;
    Slot(8).m_score = 30.0f;
    // b = 1.05 - 0.5 x 0.19999993; lead = 20 / 100 x 0.5 (unclamped).
    const float plain = (1.05f - 0.5f * 0.19999993f) + 0.1f;
    struct Case {
        bool holds;
        bool blinking;
        float factor;
    };
    // The unladen factor is about 0.95 + 0.1 = 1.05. A bot whose flag still blinks is helped, 1.05
    // / 0.9 = about 1.167, so that it can get away; once the flag has settled it is slowed, 1.05 x
    // 0.9 = 0.945.
    const Case cases[] = {{false, false, plain}, {true, true, plain / 0.9f}, {true, false, plain * 0.9f}};
    for (const Case& c : cases) {
        // The bot takes the flag in the second row and still holds it in the third, so the take
        // runs once.
        if (c.holds && Flag()->GetParent() != bot) {
            EndBlink();
            Take(bot);
        }
        Slot(8).m_score = 30.0f; // the take paid the bot
        Flag()->m_blinkTimeLeft = c.blinking ? 1.0f : 0.0f;
        m_rules->UpdateBotHandicap();
        EXPECT_NEAR(bot->m_handicap, c.factor, 1e-5f) << c.holds << c.blinking;
    }
    // A lead beyond the base's 0.3 clamp still counts; the factor stays
    // within 0.5..2.
    struct Lead {
        float botScore;
        float factor;
    };
    // The racer has 50 points. A bot at -200 is 250 behind: 250 / 100 x 0.5 = 1.25, and (0.95 +
    // 1.25) x 0.9 = 1.98 is still inside the range. At -400 the sum is 2.88 and is cut to 2; at
    // 400 it is negative and is raised to 0.5.
    const Lead leads[] = {
        {-200.0f, ((1.05f - 0.5f * 0.19999993f) + 1.25f) * 0.9f}, {-400.0f, 2.0f}, {400.0f, 0.5f}};
    for (const Lead& l : leads) {
        Slot(8).m_score = l.botScore;
        Flag()->m_blinkTimeLeft = 0.0f;
        m_rules->UpdateBotHandicap();
        EXPECT_NEAR(bot->m_handicap, l.factor, 1e-5f) << l.botScore;
    }
}

TEST_F(CaptureFlagTest, AFlagRemovedMeanwhileIsAbsentUntilPutBack) {
    StartGame();
    Take(m_a);
    Flag()->Remove();
    // The rules keep an id, not a pointer, so a removed flag reads as absent at once. The holder
    // and the flag's entity id both answer -1, and the full second that follows pays nobody.
    EXPECT_EQ(m_rules->GetFlag(), nullptr);
    EXPECT_EQ(m_rules->GetFlagHolderRacer(), -1);
    EXPECT_EQ(m_rules->GetGameFlagEntityId(), -1);
    const float before = Score(0);
    EndBlink();
    Frame(1.0f);
    EXPECT_FLOAT_EQ(Score(0), before);
    // A racer leaving puts a new flag where the old one was last seen.
    m_rules->m_lastFlagPosition = Vec3{30.0f, 0.0f, 30.0f};
    m_rules->OnRemoveRacer(1);
    GameFlag* fresh = m_rules->GetFlag();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, m_levelFlag);
    EXPECT_EQ(fresh->GetParent(), nullptr);
    EXPECT_EQ(fresh->GetMarkerState(), kMarkerAlwaysVisible);
    // The new flag is set down 5 units from the last known position, in a direction the test
    // leaves open. Only the distance on the ground is compared, so the height is not checked here.
    const Vec3 at = fresh->GetWorldPosition();
    EXPECT_NEAR(std::sqrt((at.x - 30.0f) * (at.x - 30.0f) + (at.z - 30.0f) * (at.z - 30.0f)), 5.0f, 1e-3f);
}

TEST_F(CaptureFlagTest, AFlagThatCannotBeMadeAgainStopsTheRules) {
    StartGame();
    Flag()->Remove();
    Settings("GameplayDef_test = { flag_def_name = 'NotAFlag' }");
    // The game started with a good definition, and the bad one is put in place only now, so the
    // failure happens in the middle of a game. Without a flag there is nothing to play for, and
    // the rules leave their running state instead of going on.
    m_rules->ResetFlag();
    EXPECT_TRUE(m_log->Contains("Cannot spawn flag from def 'NotAFlag'"));
    EXPECT_EQ(m_rules->m_stateId, uint32_t(kRulesStateNone));
    EXPECT_EQ(m_rules->CurrentStateId(), 0);
}

TEST_F(CaptureFlagTest, TheBlockCarriesTheFlagAndRefusesAnythingElse) {
    StartGame();
    // The block names the flag by its network id, so it needs one before the block is written. The
    // client object below is not installed as the level's rules; it only reads.
    ASSERT_FALSE(m_container->SetNetId(Flag(), kNoEntity).IsNone());
    const Bytes block = BlockOf(*m_rules);
    GameplayRules_CaptureFlag client;
    client.m_gameplayType = kGameplayCaptureFlag;
    ReadBlock(client, block);
    EXPECT_EQ(client.GetFlag(), Flag());

    BaseEntity* other = Place("NotAFlag", nullptr, Vec3{});
    ASSERT_FALSE(m_container->SetNetId(other, kNoEntity).IsNone());
    struct Case {
        const char* what;
        uint32_t netId;
        bool kept;
    };
    // An id is accepted only if it names an entity that is a flag. The fourth row is the flag's
    // own id with the top bit set: it must be refused as out of range, not cut down to the valid
    // id.
    const Case cases[] = {{"not a flag", uint32_t(other->m_netId), false},
                          {"none", 0xFFFFFFFFu, false},
                          {"no such id", 0x7FFFFFF0u, false},
                          {"beyond the ids", 0x80000000u | uint32_t(Flag()->m_netId), false},
                          {"the flag", uint32_t(Flag()->m_netId), true}};
    for (const Case& c : cases) {
        // The base block as a server writes it, then the id.
        GameplayRules_CaptureFlag server;
        server.m_gameplayType = kGameplayCaptureFlag;
        kyvNet::BitStream full;
        kyvNet::BitStream delta;
        kyvNet::BitStreamDelta writer(nullptr, &full, &delta, nullptr);
        // The call names the base class so that the Capture_Flag part is left out. The test then
        // writes the flag id itself and can put any number there.
        server.GameplayRules::WriteNetState(writer);
        writer.WriteU32(c.netId);
        Bytes bytes(size_t(delta.GetLength() + 7) / 8);
        delta.CopyOut(bytes.data());
        // The client starts with the right flag in each row. A refused id therefore has to clear
        // it, and a row that merely ignored the id would be noticed.
        client.m_flag = Flag()->m_id;
        ReadBlock(client, bytes);
        EXPECT_EQ(client.GetFlag() != nullptr, c.kept) << c.what;
    }
    // A cut block changes nothing.
    client.m_flag = kNoEntity;
    // The client now has no flag, and the complete block would give it one. With its last three
    // bytes missing the block must be ignored, so the flag stays absent.
    ReadBlock(client, Bytes(block.begin(), block.end() - 3));
    EXPECT_EQ(client.GetFlag(), nullptr);
}

// ---- The factory ---------------------------------------------------------------------------------

TEST_F(FlagModesTest, TheFactoryMakesEachModeWithItsLimitAndSettings) {
    // The game mode and the score limits are global and outlive this test. The mode is saved here
    // and set back at the end, and each limit is restored after its own case.
    const int32_t savedMode = g_svGameMode.GetInt();
    // The settings are looked up by the number of the mode. 0/0 gives a value that is not a
    // number, which must be replaced by the usual 3 s of immunity.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "GameplayDef = { [9] = { score_checkpoint = 25, score_flag_keep = 2, flag_immunity_time = 0/0 },"
        " [10] = { score_flag_drop = 4, mp_flag_holder_handicap = 0.7 },"
        " [11] = { max_score_per_second = 3, max_radius = 12 } }",
        "t"));
    struct Case {
        int32_t mode;
        Cvar* limit;
        const char* value;
    };
    const Case cases[] = {{kGameplayCaptureFlag, &g_svMaxScoreCaptureFlag, "150"},
                          {kGameplayReturnFlag, &g_svMaxScoreReturnFlag, "7"},
                          {kGameplayChaseFlag, &g_svMaxScoreChaseFlag, "90"}};
    for (const Case& c : cases) {
        // The old text is copied, because the next line changes the variable it comes from.
        const std::string saved = c.limit->GetString();
        ASSERT_TRUE(c.limit->SetFromString(c.value));
        g_svGameMode.SetInt(c.mode);
        ASSERT_TRUE(CreateGameplayRulesForLevel("canyon", false));
        GameplayRules* rules = GetGameplayRules();
        ASSERT_NE(rules, nullptr);
        EXPECT_FLOAT_EQ(rules->GetMaxScore(), float(std::atof(c.value))) << c.mode;
        // The concrete type shows that the factory chose the class belonging to the mode. Values
        // missing from the settings keep their defaults, such as 5 points for a take here, and
        // each mode has its own: Return_Flag gives 1.
        if (auto* capture = dynamic_cast<GameplayRules_CaptureFlag*>(rules)) {
            EXPECT_FLOAT_EQ(capture->m_checkpointScore, 25.0f);
            EXPECT_FLOAT_EQ(capture->m_keepScore, 2.0f);
            EXPECT_FLOAT_EQ(capture->m_takeScore, 5.0f);
            EXPECT_FLOAT_EQ(capture->m_immunityTime, 3.0f);
        } else if (auto* ret = dynamic_cast<GameplayRules_ReturnFlag*>(rules)) {
            EXPECT_FLOAT_EQ(ret->m_deliveryScore, 4.0f);
            EXPECT_FLOAT_EQ(ret->m_takeScore, 1.0f);
            EXPECT_FLOAT_EQ(ret->m_netHolderHandicap, 0.7f);
            EXPECT_FLOAT_EQ(ret->m_holderHandicap, 0.9f);
        } else if (auto* chase = dynamic_cast<GameplayRules_ChaseFlag*>(rules)) {
            EXPECT_FLOAT_EQ(chase->m_scorePerSecond, 3.0f);
            EXPECT_FLOAT_EQ(chase->m_radius, 12.0f);
        } else {
            // Rules of any other class are reported as a failure, so a wrong choice by the factory
            // cannot slip past the three branches unchecked.
            ADD_FAILURE() << "mode " << c.mode << " made no flag rules";
        }
        c.limit->SetFromString(saved.c_str());
    }
    g_svGameMode.SetInt(savedMode);
}

} // namespace
} // namespace kyv::ai
