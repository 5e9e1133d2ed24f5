// The Destruction zone rules over a small level of tag points: scoring hits
// and wrecks, the respawn delay, dropping and taking the damage bonus, the
// HUD timers, the bots and the network block.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "rules/GameplayRules_DestructionZone.h"
#include "rules/RulesFactory.h"
#include "tests/rules/CombatRulesSupport.h"
#include "world/entity/DamageInfo.h"

namespace kyv::ai {
namespace {

using combattest::CombatFixture;
using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

// Adds to the shared fixture what these tests need: the mode's gameplay type, a restored respawn
// delay setting, and helpers that start a game, build a hit and wait for a bonus. The tests drive
// the rules' methods directly and move the game time by frames.
class DestructionZoneRulesTest : public CombatFixture<GameplayRules_DestructionZone> {
protected:
    // The base set-up has to run first, since it creates the rules that m_rules points to.
    void SetUp() override {
        CombatFixture::SetUp();
        m_rules->m_gameplayType = kGameplayDestructionZone;
        // The setting is global, so its text is kept here and put back in TearDown(); otherwise a
        // delay set by one test would reach the next.
        m_savedDelay = g_svRespawnTimeDestruction.GetString();
    }
    void TearDown() override {
        g_svRespawnTimeDestruction.SetFromString(m_savedDelay.c_str());
        CombatFixture::TearDown();
    }
    // The set-up and the Active state's first stage.
    void StartGame(int32_t points) {
        // The tag points stand before Postload() runs, and the Active state is entered only after
        // that. One update of the state thread then makes IsActiveState() true.
        MakePoints(points);
        ASSERT_TRUE(m_rules->Postload());
        ASSERT_TRUE(m_rules->EnterState(kRulesStateActive));
        m_rules->m_stateThread.Update();
        ASSERT_TRUE(m_rules->IsActiveState());
        // Events logged while starting are dropped, so that a test sees just those of its own
        // actions.
        m_log->Clear();
    }
    // The attacker doubles as the inflictor and may be null. The amount is the raw damage, before
    // the rules apply their score factor.
    static DamageInfo Hit(BaseEntity* attacker, float amount) {
        DamageInfo damage;
        damage.m_attacker = attacker;
        damage.m_inflictor = attacker;
        damage.m_amount = amount;
        return damage;
    }
    // Runs frames until the bonus drops (at most 10 s).
    BaseEntity* WaitForBonus() {
        // 100 frames of 0.1 s cover the 5 s timeout, and also the 9 s wait after a bonus with a 4
        // s damage time. The result is null if nothing dropped, so callers check it.
        for (int32_t i = 0; i < 100 && m_rules->LiveBonus() == nullptr; ++i) Frame(0.1f);
        return m_rules->LiveBonus();
    }
    std::string m_savedDelay;
};

// Scores run on from row to row, so the order of the cases matters and each row gives the totals
// after it.
TEST_F(DestructionZoneRulesTest, HitsScoreForTheRacerWhoseVehicleDealtThem) {
    StartGame(1);
    Vehicle* a = Seat(0, Vec3{});
    Vehicle* b = Seat(1, Vec3{20.0f, 0.0f, 0.0f});
    BaseEntity* stray = Place("truck", nullptr, Vec3{});
    m_rules->m_damageScoreFactor = 0.5f;
    struct Case {
        const char* what;
        BaseEntity* damaged;
        BaseEntity* attacker;
        float amount;
        float scoreA, scoreB;
    };
    // With the factor 0.5, 10 damage gives a 5 points, 4 damage gives b 2, and a's 2 damage to
    // itself still adds 1, making 6. The remaining rows must leave 6 and 2 as they are, including
    // the NaN amount, which would otherwise spoil the sum for good.
    const Case cases[] = {
        {"a hits b", b, a, 10.0f, 5.0f, 0.0f},
        {"b hits a", a, b, 4.0f, 5.0f, 2.0f},
        {"a hurts itself", a, a, 2.0f, 6.0f, 2.0f},
        {"no attacker", a, nullptr, 8.0f, 6.0f, 2.0f},
        {"a vehicle of no racer attacks", a, stray, 8.0f, 6.0f, 2.0f},
        {"a vehicle of no racer is hit", stray, a, 8.0f, 6.0f, 2.0f},
        {"no number", b, a, std::numeric_limits<float>::quiet_NaN(), 6.0f, 2.0f},
    };
    for (const Case& c : cases) {
        m_rules->OnVehicleDamage(c.damaged, Hit(c.attacker, c.amount));
        EXPECT_FLOAT_EQ(Score(0), c.scoreA) << c.what;
        EXPECT_FLOAT_EQ(Score(1), c.scoreB) << c.what;
    }
    // Nothing counts outside the running game or on a client.
    m_logic.SetNetworkRole(false, true);
    // Counted, this hit would bring a to 11; the score must still be 6 afterwards.
    m_rules->OnVehicleDamage(b, Hit(a, 10.0f));
    m_logic.SetNetworkRole(false, false);
    EXPECT_FLOAT_EQ(Score(0), 6.0f);
    // The limit finishes the game.
    m_rules->m_scoreLimit = 10.0f;
    // 8 damage at 0.5 adds 4 to the 6 points and reaches the limit of 10 exactly, which is enough
    // to finish. The same hit again then finds the game finished and adds nothing.
    m_rules->OnVehicleDamage(b, Hit(a, 8.0f));
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    m_rules->OnVehicleDamage(b, Hit(a, 8.0f));
    EXPECT_FLOAT_EQ(Score(0), 10.0f);
}

TEST_F(DestructionZoneRulesTest, AWreckScoresItsHitOnceAndRespawnsAfterTheModesDelay) {
    StartGame(1);
    Vehicle* a = Seat(0, Vec3{});
    Vehicle* bot = Seat(9, Vec3{30.0f, 0.0f, 0.0f});
    ASSERT_TRUE(Slot(9).m_bot);
    struct Case {
        const char* delay;
        float expected;
        bool held;
    };
    // A delay of 0 neither starts a delay nor holds the vehicle, yet the respawn is still counted
    // and its event logged.
    const Case cases[] = {{"1", 1.0f, true}, {"2.5", 2.5f, true}, {"0", 0.0f, false}};
    float score = 0.0f;
    for (const Case& c : cases) {
        ASSERT_TRUE(g_svRespawnTimeDestruction.SetFromString(c.delay));
        // The delay left by the previous case is cleared, because a wreck during a running delay
        // asks for no respawn. The hold is cleared too, so that the check sees this case's own
        // result.
        m_rules->m_respawnDelay[9] = 0.0f;
        bot->m_held = false;
        // The count grows over the cases, so each one compares with the value just before its
        // wreck.
        const int32_t respawns = m_rules->m_respawnCount[9];
        m_log->Clear();
        m_rules->OnKillVehicle(bot, Hit(a, 7.0f));
        // The score factor is 1 here, so 7 damage is 7 points: 7, 14 and 21 over the three cases.
        score += 7.0f;
        EXPECT_FLOAT_EQ(Score(0), score) << c.delay;
        EXPECT_FLOAT_EQ(m_rules->m_respawnDelay[9], c.expected);
        EXPECT_EQ(m_rules->m_respawnCount[9], respawns + 1);
        EXPECT_EQ(bot->m_held, c.held);
        // The event carries the wrecked racer, 9, and not racer 0 who scored.
        EXPECT_EQ(Events(), (std::vector<std::string>{"13 9"}));
    }
    // A wreck during a running delay scores but respawns nothing.
    ASSERT_TRUE(g_svRespawnTimeDestruction.SetFromString("3"));
    // The running delay differs from the setting of 3 s on purpose: it must stay at 1, which shows
    // that the second wreck does not restart it.
    m_rules->m_respawnDelay[9] = 1.0f;
    const int32_t respawns = m_rules->m_respawnCount[9];
    m_log->Clear();
    m_rules->OnKillVehicle(bot, Hit(a, 7.0f));
    EXPECT_FLOAT_EQ(Score(0), score + 7.0f);
    EXPECT_EQ(m_rules->m_respawnCount[9], respawns);
    EXPECT_FLOAT_EQ(m_rules->m_respawnDelay[9], 1.0f);
    EXPECT_TRUE(Events().empty());
}

TEST_F(DestructionZoneRulesTest, TheBonusDropsAfterTheTimeoutOverASpawnPoint) {
    struct Case {
        int32_t points;
        bool drops;
    };
    const Case cases[] = {{0, false}, {1, true}, {3, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points);
        // Every case needs a fresh level with its own number of points. The framework has already
        // run SetUp() once, so tearing down first keeps the calls paired, and the last SetUp() is
        // matched by the framework's own TearDown().
        TearDown();
        SetUp();
        StartGame(c.points);
        Vehicle* a = Seat(0, Vec3{});
        // 4.9 s and then 5.1 s in total lie on either side of the 5 s timeout.
        Frame(4.9f);
        EXPECT_EQ(m_rules->LiveBonus(), nullptr);
        Frame(0.2f);
        BaseEntity* bonus = m_rules->LiveBonus();
        EXPECT_EQ(bonus != nullptr, c.drops);
        if (bonus == nullptr) continue;
        EXPECT_FLOAT_EQ(bonus->GetWorldPosition().y, m_rules->m_spawnHeight);
        EXPECT_EQ(m_rules->GetGpsTarget(0), bonus);
        // Taken: the next one waits the timeout and the damage time; never
        // twice in a row at one point when there are several.
        float lastX = bonus->GetWorldPosition().x;
        for (int32_t round = 0; round < 6; ++round) {
            ASSERT_TRUE(m_rules->OnTouchBonus(a, m_rules->LiveBonus()));
            EXPECT_EQ(m_rules->LiveBonus(), nullptr);
            // The 5 s timeout and the 4 s damage_scale_time of FallingBonus make 9 s. This frame
            // stops at 8.9 s and the next one reaches 9.1 s.
            Frame(5.0f + 4.0f - 0.1f);
            EXPECT_EQ(m_rules->LiveBonus(), nullptr);
            Frame(0.2f);
            ASSERT_NE(m_rules->LiveBonus(), nullptr);
            // The points are told apart by their x, so a different x means a different point. With
            // a single point the bonus has to come back to x = 0.
            const float x = m_rules->LiveBonus()->GetWorldPosition().x;
            if (c.points == 1)
                EXPECT_FLOAT_EQ(x, 0.0f);
            else
                EXPECT_NE(x, lastX);
            lastX = x;
        }
    }
}

TEST_F(DestructionZoneRulesTest, ABonusThatIsNoFallingBonusOrGoneIsNotUsed) {
    // NotABonus is a plain BaseEntity, so even 5.5 s, past the timeout, must leave no live bonus.
    SetSettings("{ bonus_def_name = 'NotABonus' }");
    StartGame(2);
    Frame(5.5f);
    EXPECT_EQ(m_rules->LiveBonus(), nullptr);
    SetSettings("{ bonus_def_name = '' }");
    Frame(0.1f);
    EXPECT_EQ(m_rules->LiveBonus(), nullptr);
    // With no name given, the mode falls back to its own bonus definition. The settings are looked
    // up while the game runs, so no restart is needed.
    SetSettings("{}");
    BaseEntity* bonus = WaitForBonus();
    ASSERT_NE(bonus, nullptr);
    // Removed meanwhile: treated as absent, another drops.
    bonus->Remove();
    // The bonus counts as gone at once, without a frame in between. A single 0.1 s frame then
    // brings the next, so a removed bonus starts no new timeout as a taken one does.
    EXPECT_EQ(m_rules->LiveBonus(), nullptr);
    Frame(0.1f);
    EXPECT_NE(m_rules->LiveBonus(), nullptr);
    EXPECT_NE(m_rules->LiveBonus(), bonus);
}

TEST_F(DestructionZoneRulesTest, TakingTheBonusScoresAndMovesTheDamageEndForEverybody) {
    StartGame(2);
    Vehicle* a = Seat(0, Vec3{});
    Vehicle* b = Seat(1, Vec3{});
    BaseEntity* stray = Place("truck", nullptr, Vec3{});
    // Not the live bonus: the bonus's own handling; no racer: refused.
    BaseEntity* other = Place("FallingBonus", nullptr, Vec3{});
    // True leaves the touch to the bonus itself, while a vehicle without a racer gets false for
    // the live bonus.
    EXPECT_TRUE(m_rules->OnTouchBonus(a, other));
    ASSERT_NE(WaitForBonus(), nullptr);
    EXPECT_FALSE(m_rules->OnTouchBonus(stray, m_rules->LiveBonus()));
    m_log->Clear();
    ASSERT_TRUE(m_rules->OnTouchBonus(a, m_rules->LiveBonus()));
    // No frame runs between the touch and this reading, so the end times below can be compared
    // with it exactly.
    const float takenA = GetGameTimer().GetGameTime();
    EXPECT_FLOAT_EQ(Score(0), 10.0f);
    EXPECT_EQ(Events(), (std::vector<std::string>{"14 0"}));
    EXPECT_FLOAT_EQ(m_rules->m_damageScale[0], 3.0f);
    // The taker's vehicle deals three times the damage for the bonus's time.
    EXPECT_FLOAT_EQ(a->m_hitDamageMultiplier, 3.0f);
    EXPECT_FLOAT_EQ(a->m_hitDamageMultiplierUntil, takenA + 4.0f);
    EXPECT_FLOAT_EQ(b->m_hitDamageMultiplier, 1.0f);
    EXPECT_TRUE(m_rules->IsRacerInfected(0));
    EXPECT_FALSE(m_rules->IsRacerInfected(1));
    // One of the 4 seconds passes, leaving 3 on both racers' timers. The HUD timer is the mode's
    // and shows for everybody, whereas being infected belongs to the taker alone.
    Frame(1.0f);
    for (int32_t r : {0, 1}) {
        EXPECT_EQ(m_rules->m_timerMode[r], kTimerDown);
        EXPECT_NEAR(m_rules->m_timerValue[r], 3.0f, 1e-4f);
    }
    // b takes a bonus while a's multiplier runs: the mode's end is b's.
    m_rules->m_nextBonusTime = 0.0f;
    // With the next bonus time set to 0 the bonus drops in the next 0.1 s frame. Waiting out the
    // usual 9 s would let a's multiplier end first, and the overlap would not be tested.
    ASSERT_NE(WaitForBonus(), nullptr);
    ASSERT_TRUE(m_rules->OnTouchBonus(b, m_rules->LiveBonus()));
    const float takenB = GetGameTimer().GetGameTime();
    EXPECT_FLOAT_EQ(m_rules->m_damageScaleEnd, takenB + 4.0f);
    EXPECT_GT(takenB, takenA);
    Frame(0.5f);
    // b's 4 s less the 0.5 s frame leave 3.5 s, on a's timer as well.
    EXPECT_NEAR(m_rules->m_timerValue[0], takenB + 4.0f - GetGameTimer().GetGameTime(), 1e-4f);
    EXPECT_NEAR(m_rules->GetRacerTimerValue(1), m_rules->m_timerValue[1], 1e-4f);
    // a's own multiplier ends at its own time; the timers at b's.
    GetGameTimer().SetGameTime(takenA + 4.0f);
    // The end is exclusive: at exactly 4 s after the taking, a is no longer infected. b took its
    // bonus about 1.1 s later and still is.
    EXPECT_FALSE(m_rules->IsRacerInfected(0));
    EXPECT_FLOAT_EQ(m_rules->GetRacerTimerValue(0), 0.0f);
    EXPECT_TRUE(m_rules->IsRacerInfected(1));
    GetGameTimer().SetGameTime(takenB + 4.0f);
    // A frame of no length refreshes the timers without moving the game time past b's end.
    Frame(0.0f);
    for (int32_t r : {0, 1}) {
        EXPECT_EQ(m_rules->m_timerMode[r], kTimerOff);
        EXPECT_FLOAT_EQ(m_rules->m_timerValue[r], -1.0f);
    }
    // A bonus bringing the score to the limit finishes without event 14.
    m_rules->m_scoreLimit = 20.0f;
    m_rules->m_nextBonusTime = 0.0f;
    ASSERT_NE(WaitForBonus(), nullptr);
    m_log->Clear();
    // The second pick-up adds 10 to a's 10 points and meets the limit of 20. The touch still
    // returns true.
    ASSERT_TRUE(m_rules->OnTouchBonus(a, m_rules->LiveBonus()));
    EXPECT_EQ(m_rules->CurrentStateId(), kRulesStateFinish);
    EXPECT_TRUE(Events().empty());
}

// PlainBonus has neither damage key, so the multiplier is 5 for 10 s. The next bonus is due after
// 10 + 5 = 15 s.
TEST_F(DestructionZoneRulesTest, ABonusWithoutDamageKeysUsesTheDefaults) {
    SetSettings("{ bonus_def_name = 'PlainBonus' }");
    StartGame(1);
    Vehicle* a = Seat(0, Vec3{});
    ASSERT_NE(WaitForBonus(), nullptr);
    ASSERT_TRUE(m_rules->OnTouchBonus(a, m_rules->LiveBonus()));
    EXPECT_FLOAT_EQ(m_rules->m_damageScale[0], 5.0f);
    EXPECT_FLOAT_EQ(m_rules->m_damageScaleEnd, GetGameTimer().GetGameTime() + 10.0f);
    EXPECT_FLOAT_EQ(m_rules->m_nextBonusTime, GetGameTimer().GetGameTime() + 15.0f);
}

TEST_F(DestructionZoneRulesTest, BotsAttackARivalBackOffAndRespawnWhenStuck) {
    StartGame(1);
    Vehicle* rival = Seat(0, Vec3{100.0f, 0.0f, 0.0f});
    Vehicle* bot = Seat(9, Vec3{});
    // Without a bonus a choosing bot attacks the only rival.
    Frame(0.1f);
    // Only 0.1 s has passed, well before the first bonus can drop, so attacking is the choice
    // left.
    EXPECT_EQ(m_rules->m_botState[9], kDestructionBotAttack);
    EXPECT_EQ(bot->GetPursuitTarget(), rival);
    // Far off: keeps attacking. In contact past the decision time: backs
    // off (4..7 s) or chooses again.
    bot->m_ai.hasPath = true;
    Frame(0.1f);
    EXPECT_EQ(m_rules->m_botState[9], kDestructionBotAttack);
    // The rival is put 1 unit from the bot, and the time is moved just past the decision time:
    // contact alone does not show the change, the decision must be due as well.
    rival->SetTransform(Matrix4::FromTranslation(Vec3{1.0f, 0.0f, 0.0f}));
    GetGameTimer().SetGameTime(m_rules->m_botDecisionTime[9] + 0.1f);
    Frame(0.0f);
    // The choice is partly random, so both outcomes are accepted, and the waiting time is checked
    // only for backing off.
    const int32_t state = m_rules->m_botState[9];
    EXPECT_TRUE(state == kDestructionBotBackOff || state == kDestructionBotChoose) << state;
    if (state == kDestructionBotBackOff) {
        const float wait = m_rules->m_botDecisionTime[9] - GetGameTimer().GetGameTime();
        EXPECT_GE(wait, 4.0f);
        EXPECT_LE(wait, 7.0f);
    }
    // Stuck: respawned; waiting for a respawn: left alone.
    struct Case {
        float stuckTime;
        float respawnDelay;
        bool respawned;
    };
    // 10.5 s stuck leads to a respawn and 9 s does not. A running respawn delay prevents it even
    // at 10.5 s.
    const Case cases[] = {{10.5f, 0.0f, true}, {10.5f, 1.0f, false}, {9.0f, 0.0f, false}};
    for (const Case& c : cases) {
        Respawned().clear();
        bot->m_ai.stuckTime = c.stuckTime;
        m_rules->m_respawnDelay[9] = c.respawnDelay;
        // The zero frame lets the rules look at the bot without changing the stuck time or the
        // delay by elapsed time.
        Frame(0.0f);
        EXPECT_EQ(Respawned(), c.respawned ? std::vector<int32_t>{9} : std::vector<int32_t>{});
    }
}

// The block of a server's rules read by a client's.
bool DestructionRoundTrip(GameplayRules_DestructionZone& server, GameplayRules_DestructionZone& client,
                          size_t cut = 0) {
    BitStream full, message;
    BitStreamDelta writer(nullptr, &full, &message, nullptr);
    server.WriteNetState(writer);
    // The message length is in bits and is rounded up to whole bytes, so 9 bits take 2 bytes. A
    // cut is given in bytes, and 0 means the whole message.
    const uint32_t length = cut > 0 ? uint32_t(cut) : uint32_t(message.GetLength() + 7) / 8;
    BitStream received(message.GetData(), length);
    BitStream clientFull;
    BitStreamDelta reader(nullptr, &clientFull, nullptr, &received);
    client.ReadNetState(reader);
    // False means that the reader failed, as on a message that ends early. A complete message
    // whose values are refused still gives true.
    return !reader.IsFailed();
}

TEST_F(DestructionZoneRulesTest, TheNetworkBlockCarriesWhoIsPoweredUpAndForHowLong) {
    Seat(0, Vec3{});
    Seat(3, Vec3{});
    GameplayRules_DestructionZone server;
    server.m_gameplayType = kGameplayDestructionZone;
    server.m_stateId = kRulesStateActive;
    const float now = GetGameTimer().GetGameTime();
    // The multiplier and its end are kept in the rules object, so the client can know them only
    // from the message. The scores lie in the racer slots, which both objects share here.
    server.m_damageScale[3] = 3.0f;
    server.m_damageScaleUntil[3] = now + 2.5f;
    server.m_damageScaleEnd = now + 2.5f;
    Slot(3).m_score = 12.0f;
    GameplayRules_DestructionZone client;
    client.m_gameplayType = kGameplayDestructionZone;
    ASSERT_TRUE(DestructionRoundTrip(server, client));
    EXPECT_EQ(client.m_stateId, uint32_t(kRulesStateActive));
    EXPECT_TRUE(client.IsRacerInfected(3));
    EXPECT_FALSE(client.IsRacerInfected(0));
    EXPECT_NEAR(client.GetRacerTimerValue(3), 2.5f, 1e-4f);
    // Racer 0 has no multiplier, yet its timer counts down, as the mode's end is sent as well.
    EXPECT_EQ(client.m_timerMode[0], kTimerDown);

    // Refused: a time left that is negative or no number; the whole block
    // is dropped (the base part too).
    const float bad[] = {-1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    for (const float left : bad) {
        SCOPED_TRACE(left);
        GameplayRules_DestructionZone fresh;
        fresh.m_gameplayType = kGameplayDestructionZone;
        Slot(3).m_score = 0.0f;
        // The base rules write a valid first part and the mode's part is added by hand: a 16-bit
        // mask with bit 3 set for racer 3, then the time left. This puts values into the message
        // that a running game would not give.
        GameplayRules base;
        base.m_gameplayType = kGameplayDestructionZone;
        base.m_stateId = kRulesStateFinish;
        BitStream full, message;
        BitStreamDelta writer(nullptr, &full, &message, nullptr);
        // The score is 40 while writing and 0 again before reading. If the base part were applied
        // despite the bad time, 40 would show up in the slot.
        Slot(3).m_score = 40.0f;
        base.WriteNetState(writer);
        writer.WriteU16(uint16_t(1u << 3));
        writer.WriteF32(left);
        Slot(3).m_score = 0.0f;
        BitStream received(message.GetData(), uint32_t(message.GetLength() + 7) / 8);
        BitStream clientFull;
        BitStreamDelta reader(nullptr, &clientFull, nullptr, &received);
        fresh.ReadNetState(reader);
        EXPECT_EQ(fresh.m_stateId, uint32_t(kRulesStateNone));
        EXPECT_FLOAT_EQ(Score(3), 0.0f);
        EXPECT_FALSE(fresh.IsRacerInfected(3));
        EXPECT_TRUE(m_log->Contains("GameplayRules_DestructionZone::ReadNetState()"));
        m_log->Clear();
    }
    server.m_damageScaleEnd = now + 2.5f;
    server.m_stateId = kRulesStateFinish;
    GameplayRules_DestructionZone shortClient;
    shortClient.m_gameplayType = kGameplayDestructionZone;
    Slot(3).m_score = 1.0f;
    // Only the first 85 bytes arrive, so the reader fails and the client keeps the state it had,
    // not Finish.
    EXPECT_FALSE(DestructionRoundTrip(server, shortClient, 85));
    EXPECT_EQ(shortClient.m_stateId, uint32_t(kRulesStateNone));
    // A base part the base refuses (an unknown state) drops the mode's part.
    server.m_stateId = 7;
    EXPECT_TRUE(DestructionRoundTrip(server, shortClient));
    EXPECT_EQ(shortClient.m_stateId, uint32_t(kRulesStateNone));
    EXPECT_FALSE(shortClient.IsRacerInfected(3));
    EXPECT_EQ(shortClient.m_timerMode[0], kTimerOff);
}

TEST_F(DestructionZoneRulesTest, TheFactoryMakesTheModeWithItsLimitAndSettings) {
    // Both settings are global, so their values are kept and put back at the end of the test.
    const std::string savedLimit = g_svMaxScoreDestruction.GetString();
    const int32_t savedMode = g_svGameMode.GetInt();
    ASSERT_TRUE(g_svMaxScoreDestruction.SetFromString("220"));
    g_svGameMode.SetInt(kGameplayDestructionZone);
    // The 0/0 gives a coefficient that is no number. It is refused and the factor stays at its
    // default of 1, while the valid pick-up score of 4 is taken.
    ASSERT_TRUE(GetScriptServer().ExecuteString(
        "GameplayDef = { [3] = { score_bonus_pick_up = 4, damage_to_score_coef = 0/0 } }", "t"));
    ASSERT_TRUE(CreateGameplayRulesForLevel("canyon", false));
    auto* rules = dynamic_cast<GameplayRules_DestructionZone*>(GetGameplayRules());
    ASSERT_NE(rules, nullptr);
    // The fixture's helpers work through m_rules, so it must follow the newly made current rules.
    m_rules = rules;
    EXPECT_FLOAT_EQ(rules->GetMaxScore(), 220.0f);
    EXPECT_FLOAT_EQ(rules->m_pickUpScore, 4.0f);
    EXPECT_FLOAT_EQ(rules->m_damageScoreFactor, 1.0f);
    g_svMaxScoreDestruction.SetFromString(savedLimit.c_str());
    g_svGameMode.SetInt(savedMode);
}

} // namespace
} // namespace kyv::ai
