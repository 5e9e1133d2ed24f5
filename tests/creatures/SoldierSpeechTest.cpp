// The soldier's lines with the sound system running over a bank that holds
// two of the cues ("sentences_soldier_Pain1", "sentences_soldier_CombatAlone1");
// with s_logEmit on, every cue that is missing names itself in an ERROR
// line, so each test reads which cue a line tried. Covered: the speech
// table (kinds, times, global timeouts), two soldiers and the COMBAT kind,
// the voice's cue, the lines' own conditions, the cinematic, the suspicious
// sound, the new enemy's class and the console report.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/classes/Soldier.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "sound/SoundTestSupport.h"
#include "support/TempDataFolder.h"
#include "world/ai/Sentence.h"
#include "world/entity/StateNames.h"
#include "world/game/GameViews.h"

namespace kyv::game {
namespace {

// Creatures the game's class table puts under the classes the new-enemy
// line tells apart (one type each: the class record is set at construction).
template <int Kind> class SoldierSpeechEnemy : public BaseMonster {
public:
    // A static member of a class template exists once per Kind, so the four aliases below have
    // four separate class records although they share one body.
    static ClassInfo s_info;
    // The base constructor has already run when this body does, so the record set here is the one
    // the finished object keeps.
    SoldierSpeechEnemy() { SetClass(&s_info); }
};
using SoldierSpeechHunter = SoldierSpeechEnemy<0>;
using SoldierSpeechKamikadze = SoldierSpeechEnemy<1>;
using SoldierSpeechTerminator = SoldierSpeechEnemy<2>;
using SoldierSpeechSparg = SoldierSpeechEnemy<3>;
// Each record is an explicit specialization because its name string differs from one Kind to the
// next. That string has to match the class field in kSoldierSpeechDefs, or the definition would
// not lead to this type.
template <>
ClassInfo SoldierSpeechHunter::s_info = test::MakeTestClassInfo<SoldierSpeechHunter>("SoldierSpeechHunter");
template <>
ClassInfo SoldierSpeechKamikadze::s_info =
    test::MakeTestClassInfo<SoldierSpeechKamikadze>("SoldierSpeechKamikadze");
template <>
ClassInfo SoldierSpeechTerminator::s_info =
    test::MakeTestClassInfo<SoldierSpeechTerminator>("SoldierSpeechTerminator");
template <>
ClassInfo SoldierSpeechSparg::s_info = test::MakeTestClassInfo<SoldierSpeechSparg>("SoldierSpeechSparg");

// A soldier whose class lists STATE_HIDE_AND_RELOAD as a state that waits.
class SoldierSpeechReloading : public Soldier {
public:
    static ClassInfo s_info;
    SoldierSpeechReloading() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Leaves stage alone and returns the wait result, so the state thread stays in this state. The
    // lost-enemy case depends on that: it checks the running state and then asks for the line.
    int32_t StateHide(int32_t& stage) {
        (void)stage;
        return kStateResultWait;
    }
};
using SoldierSpeechReloadingDesc = ai::DataDescFor<SoldierSpeechReloading>;
// Ties StateHide to the id kStateHideAndReload, the same id the conditions test hands to
// ResetToState.
constexpr ai::DataDescEntry kSoldierSpeechReloadingEntries[] = {
    SoldierSpeechReloadingDesc::State<&SoldierSpeechReloading::StateHide>(
        "StateHide", "STATE_HIDE_AND_RELOAD", kStateHideAndReload),
};
// Names the base monster's table as the parent, so this table needs to list nothing but the one
// added state.
constexpr ai::DataDescHeader kSoldierSpeechReloadingDesc =
    ai::MakeDataDesc(kSoldierSpeechReloadingEntries, "SoldierSpeechReloading", &g_baseMonsterDataDesc);
const ai::DataDescHeader* SoldierSpeechReloading::GetDataDesc() const {
    return &kSoldierSpeechReloadingDesc;
}
ClassInfo SoldierSpeechReloading::s_info =
    test::MakeTestClassInfo<SoldierSpeechReloading>("SoldierSpeechReloading");

// The keys are the names the tests spawn by, and the class fields name the records. A new enemy
// type needs an entry here, a class record and a line in RegisterTestClasses.
constexpr const char* kSoldierSpeechDefs =
    "Def = {"
    " soldier = { class = 'Soldier', health = 100, damageable = true, ranged_weapon = '' },"
    " reloading = { class = 'SoldierSpeechReloading', health = 100, damageable = true, ranged_weapon = '' },"
    " squad = { class = 'Squad' },"
    " target = { class = 'BaseEntity' },"
    " player = { class = 'PlayerCharacter', health = 100 },"
    " hunter = { class = 'SoldierSpeechHunter' },"
    " kamikadze = { class = 'SoldierSpeechKamikadze' },"
    " terminator = { class = 'SoldierSpeechTerminator' },"
    " sparg = { class = 'SoldierSpeechSparg' },"
    "}";

// A cinematic that never ends.
class SoldierSpeechCinematics : public ai::IGameCinematics {
public:
    bool Init() override { return true; }
    void Reset() override {}
    void Update(float) override {}
    bool PlaySequence(const char*) override { return true; }
    void StopSequence(bool, bool) override {}
    void Skip() override {}
    // This answer is what makes the cinematic count as playing. The other overrides exist to
    // satisfy the interface and do nothing.
    bool IsIdle() const override { return false; }
    void DrawDebug() override {}
    void ListSequenceNames(void (*)(const char*, void*), void*) const override {}
};

// Builds the sound bank in memory. A cue listed here plays without an error, so adding one takes
// it out of what MissingCues can report, and tests that expect its name there would fail.
std::vector<uint8_t> SoldierSpeechBank() {
    audio::SoundBankDesc bank;
    bank.name = "tones";
    bank.waveBanks = {"tones"};
    for (const char* name : {"sentences_soldier_Pain1", "sentences_soldier_CombatAlone1"}) {
        audio::CueDesc cue;
        cue.name = name;
        cue.category = "Default";
        cue.variations = {{0, 1}};
        bank.cues.push_back(cue);
    }
    return soundgen::WriteSoundBank(bank);
}

class SoldierSpeechTest : public test::CreatureWorldTest {
protected:
    // The clock is set well above zero on purpose of the checks: a kind's time of 0 means
    // untouched, while even a timeout of 0 seconds is stored as 10, so the two can be told apart.
    static constexpr float kNow = 10.0f;

    const char* DefsScript() const override { return kSoldierSpeechDefs; }
    // The second argument is the class each record is filed under. In C++ the four enemies derive
    // from BaseMonster alone, so it is this registration, not inheritance, that makes one of them
    // a Hunter or a Sparg to the new-enemy line.
    void RegisterTestClasses() override {
        test::RegisterTestClass(SoldierSpeechHunter::s_info, "Hunter");
        test::RegisterTestClass(SoldierSpeechKamikadze::s_info, "Kamikadze");
        test::RegisterTestClass(SoldierSpeechTerminator::s_info, "Terminator");
        test::RegisterTestClass(SoldierSpeechSparg::s_info, "Sparg");
        test::RegisterTestClass(SoldierSpeechReloading::s_info, "Soldier");
    }

    void SetUp() override {
        // The files must all be in the folder before Index runs, and the index must be ready
        // before the sound system starts up, since the settings and banks come from these files.
        ASSERT_TRUE(m_data.Create("kyv_soldier_speech"));
        m_data.Put("sounds/Win/boulderwagon_sounds.xgs",
                   soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_data.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_data.Put("sounds/tones.xsb", SoldierSpeechBank());
        m_data.Put("sounds/audio_settings.lua", test::kSoundTestSettings);
        m_data.Put("sounds/playlist.lua", test::kSoundTestPlaylists);
        m_data.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
        ASSERT_TRUE(m_data.Index());
        test::CreatureWorldTest::SetUp();
        // A fatal failure inside the base SetUp returns from that function alone, so it has to be
        // checked here before going on with a half-built world.
        if (HasFatalFailure()) return;
        SoundSystem* sound = SoundSystem::Create();
        ASSERT_NE(sound, nullptr);
        // The opener and the world are handed over before Startup, so that the device is opened
        // through the loopback.
        sound->SetDeviceOpener(&test::OpenSoundLoopback);
        sound->SetWorld(&m_soundWorld);
        ASSERT_TRUE(sound->Startup());
        ASSERT_TRUE(FindCvar("s_logEmit")->SetFromString("1"));
        GetGameTimer().SetGameTime(kNow);
        // The times are static and outlast a test, so each test starts by clearing what an earlier
        // one may have left.
        ai::Sentence::Clear();
        m_soldier = SpawnSoldier(Vec3{});
        ASSERT_NE(m_soldier, nullptr);
        // Drops whatever startup and spawning logged, so that the tests read just the messages
        // their own lines cause.
        m_log->Clear();
    }
    // Runs even when SetUp or a test body stops at a failed ASSERT. That is why the cinematic, the
    // times and the cvars are reset here as well, and why the container and the cvar are checked
    // for null.
    void TearDown() override {
        ai::SetGameCinematics(nullptr);
        ai::Sentence::Clear();
        ai::g_aiDebugSentences.SetInt(0);
        if (Cvar* logEmit = FindCvar("s_logEmit")) logEmit->SetFromString(logEmit->GetDefault());
        // The soldiers' emitters go before the sound system.
        if (m_container != nullptr) {
            m_container->RemoveAll();
            m_container->FlushDeletions();
            m_container->FlushDeletions();
        }
        SoundSystem::Destroy();
        test::CreatureWorldTest::TearDown();
        // The file server is shut down before the folder it indexed is deleted.
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A soldier of voice 0 at full health standing at the point.
    Soldier* SpawnSoldier(const Vec3& at, const char* def = "soldier") {
        auto* soldier =
            Soldier::Cast(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("soldier"), def));
        EXPECT_NE(soldier, nullptr);
        if (soldier == nullptr) return nullptr;
        soldier->SetPos(at);
        // Voice 0 gives cue names ending in 1, which is the ending the expected names in most
        // tables below carry.
        soldier->m_voicePackIdx = 0;
        // With a maximum of 100, a health value in a test reads directly as a percentage.
        soldier->m_maxHealth = soldier->m_health = 100.0f;
        return soldier;
    }
    // A squad of the soldier and count - 1 more, standing 10 apart along x.
    Squad* SquadOf(Soldier& soldier, int32_t count) {
        auto* squad = Squad::Cast(Spawn("squad", m_container->GenerateUniqueName("squad")));
        EXPECT_NE(squad, nullptr);
        if (squad == nullptr) return nullptr;
        Squad::AddMember(&soldier, squad);
        // Starts at 1 because the given soldier is the first member. A count of 1 makes a squad of
        // that soldier alone; a count of 3 adds mates at x = 10 and x = 20, measured from the
        // origin and not from the soldier.
        for (int32_t i = 1; i < count; ++i)
            Squad::AddMember(SpawnSoldier(Vec3{10.0f * float(i), 0.0f, 0.0f}), squad);
        return squad;
    }
    // The cues tried and missing from the bank since the last clear.
    std::vector<std::string> MissingCues() const {
        std::vector<std::string> cues;
        // The message is this prefix, the cue name and a closing quote. For a name of two letters
        // the text is 23 characters, the prefix 20, and 23 - 20 - 1 leaves the two. Errors that do
        // not begin this way are skipped.
        const std::string prefix = "Failed to play cue '";
        for (const std::string& text : m_log->Texts(LOG_ERROR))
            if (text.rfind(prefix, 0) == 0)
                cues.push_back(text.substr(prefix.size(), text.size() - prefix.size() - 1));
        return cues;
    }
    // Gives the game time from which a kind may be said again. It is an absolute time, and one
    // table serves all soldiers.
    static float Next(int32_t kind) { return ai::Sentence::s_nextTime[kind]; }

    test::TempDataFolder m_data;
    test::TestSoundWorld m_soundWorld;
    Soldier* m_soldier = nullptr;
};

using SoldierSay = bool (Soldier::*)();

// --- The table ---------------------------------------------------------------------------------

TEST_F(SoldierSpeechTest, EachLineSetsItsKindsAfterTheGlobalTimeout) {
    // A kind and the span its next time must fall in. Equal bounds demand an exact time; unequal
    // ones, as for COMBAT, allow any value between them.
    struct Time {
        int32_t kind;
        float min, max; // seconds from now
    };
    // A null cue marks a line whose cue is in the bank: it logs no error, so the name is not
    // checked.
    struct Case {
        const char* name;
        SoldierSay say;
        const char* cue; // with voice 0
        float global;
        std::vector<Time> times;
    };
    // The first entry in times must be the line's own kind, because the repeat check at the end of
    // the loop reads times[0]. Its max of 0 means the line can be said again at once, as with
    // pain; combat, with 5.5, must refuse the second call.
    const Case cases[] = {
        {"combat", &Soldier::SayCombat, nullptr, 1.0f, {{0, 4.0f, 5.5f}, {12, 2.0f, 2.0f}, {10, 1.0f, 1.0f}}},
        {"enemy killed", &Soldier::SayEnemyKilled, "sentences_soldier_EnemyKilled1", 2.0f, {{1, 2.0f, 2.0f}}},
        {"lost enemy",
         &Soldier::SayLostEnemy,
         "sentences_soldier_LostEnemy1",
         0.0f,
         {{2, 7.0f, 12.0f}, {12, 4.0f, 4.0f}, {0, 4.0f, 4.0f}}},
        {"pain", &Soldier::SayPain, nullptr, 0.5f, {{3, 0.0f, 0.0f}}},
        {"death", &Soldier::SayDeath, "sentences_soldier_Death1", 0.0f, {{4, 0.0f, 0.0f}}},
        {"incoming grenade",
         &Soldier::SayIncomingGrenade,
         "sentences_soldier_IncomingGrenade1",
         4.0f,
         {{5, 0.0f, 0.0f}}},
        {"explosive danger",
         &Soldier::SayExplosiveDanger,
         "sentences_soldier_IncomingGrenade1",
         4.0f,
         {{6, 0.0f, 0.0f}}},
        {"throw grenade",
         &Soldier::SayThrowGrenade,
         "sentences_soldier_ThrowGrenade1",
         0.0f,
         {{8, 3.0f, 3.0f}, {5, 3.0f, 3.0f}}},
        {"left alone",
         &Soldier::SayLeftAlone,
         "sentences_solder_LeftAlone1",
         0.0f,
         {{10, 2.0f, 2.0f}, {0, 3.0f, 3.0f}, {2, 3.0f, 3.0f}, {12, 3.0f, 3.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the times set by the previous case would silence the next one, as all cases
        // run at the same game time.
        ai::Sentence::Clear();
        m_log->Clear();
        ASSERT_TRUE((m_soldier->*c.say)());
        if (c.cue != nullptr) {
            EXPECT_EQ(MissingCues(), std::vector<std::string>{c.cue});
        }
        // Goes through every kind, not just the listed ones, so a line that touches a kind it
        // should leave alone fails too.
        for (int32_t kind = 0; kind < ai::Sentence::kKindCount; ++kind) {
            SCOPED_TRACE(ai::Sentence::GetName(kind));
            // Starts from the global timeout and lets a listed time replace it. For combat that
            // gives 14 to 15.5 for kind 0, 12 for kind 12 and 11 for the rest. With a global
            // timeout of 0, unlisted kinds must still be at 0.
            float min = kNow + c.global, max = kNow + c.global;
            if (c.global == 0.0f) min = max = 0.0f; // untouched
            for (const Time& time : c.times)
                if (time.kind == kind) min = kNow + time.min, max = kNow + time.max;
            EXPECT_GE(Next(kind), min);
            EXPECT_LE(Next(kind), max);
        }
        // Said once, the line waits for its kind's time.
        EXPECT_EQ((m_soldier->*c.say)(), c.times[0].max == 0.0f);
    }
}

TEST_F(SoldierSpeechTest, TheSecondOfTwoSoldiersWhoMaySayCombatStaysSilent) {
    Soldier* second = SpawnSoldier(Vec3{3.0f, 0.0f, 0.0f});
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(m_soldier->SayCombat());
    EXPECT_TRUE(m_soldier->IsSoundPlaying(0)) << "sentences_soldier_CombatAlone1 is in the bank";
    EXPECT_GE(Next(0), kNow + 4.0f);
    EXPECT_LE(Next(0), kNow + 5.5f);
    // Kind 3 has no time of its own in the combat line, so what it shows is the global timeout
    // alone.
    EXPECT_FLOAT_EQ(Next(3), kNow + 1.0f) << "the global timeout";
    // The second soldier has said nothing yet; the time the first one set in the shared table is
    // what stops him.
    EXPECT_FALSE(second->SayCombat());
    EXPECT_FALSE(second->IsSoundPlaying(0));
    // Once the COMBAT time has come the second may speak.
    GetGameTimer().SetGameTime(kNow + 5.5f);
    // The clock now stands at 15.5, the upper end of the COMBAT span, so the kind is free again
    // whichever time was drawn.
    EXPECT_TRUE(second->SayCombat());
}

TEST_F(SoldierSpeechTest, TheCueIsTheBaseTextFollowedByTheVoiceNumber) {
    struct Case {
        int32_t voice;
        bool playing;
        std::vector<std::string> missing;
    };
    for (const Case& c : {Case{0, true, {}}, Case{1, false, {"sentences_soldier_Pain2"}}}) {
        SCOPED_TRACE(c.voice);
        ai::Sentence::Clear();
        m_log->Clear();
        // A new soldier for each case, so that the sound started for voice 0 cannot be mistaken
        // for one played by voice 1.
        Soldier* soldier = SpawnSoldier(Vec3{});
        ASSERT_NE(soldier, nullptr);
        soldier->m_voicePackIdx = c.voice;
        // A missing cue plays nothing, but the line counts as said.
        EXPECT_TRUE(soldier->SayPain());
        EXPECT_EQ(soldier->IsSoundPlaying(0), c.playing);
        EXPECT_EQ(MissingCues(), c.missing);
    }
}

// --- Conditions ---------------------------------------------------------------------------------

TEST_F(SoldierSpeechTest, ALinesOwnConditionKeepsTheSoldierQuiet) {
    struct Case {
        const char* name;
        SoldierSay say;
        int32_t squad; // members, 0: none
        float health;  // of 100
        bool damageable;
        bool ambush;
        bool reloading;
        bool said;
    };
    // The cases come in pairs around a limit. Combat needs more than 20 percent health and pain
    // more than 10; reload needs at least three in the squad, man down at least two, and left
    // alone a soldier with no mates remaining.
    const Case cases[] = {
        {"combat at 20% health", &Soldier::SayCombat, 0, 20.0f, true, false, false, false},
        {"combat at 21% health", &Soldier::SayCombat, 0, 21.0f, true, false, false, true},
        {"pain at 10% health", &Soldier::SayPain, 0, 10.0f, true, false, false, false},
        {"pain at 11% health", &Soldier::SayPain, 0, 11.0f, true, false, false, true},
        {"death while not damageable", &Soldier::SayDeath, 0, 0.0f, false, false, false, false},
        {"death while damageable", &Soldier::SayDeath, 0, 0.0f, true, false, false, true},
        {"lost enemy in ambush", &Soldier::SayLostEnemy, 0, 100.0f, true, true, false, false},
        {"lost enemy while hiding to reload", &Soldier::SayLostEnemy, 0, 100.0f, true, false, true, false},
        {"reload with two in the squad", &Soldier::SayReload, 2, 100.0f, true, false, false, false},
        {"reload with three in the squad", &Soldier::SayReload, 3, 100.0f, true, false, false, true},
        {"left alone in a squad of two", &Soldier::SayLeftAlone, 2, 100.0f, true, false, false, false},
        {"left alone, the last of the squad", &Soldier::SayLeftAlone, 1, 100.0f, true, false, false, true},
        {"man down, the last of the squad", &Soldier::SayManDownGroup, 1, 100.0f, true, false, false, false},
        {"man down in a squad of two", &Soldier::SayManDownGroup, 2, 100.0f, true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::Sentence::Clear();
        Soldier* soldier = SpawnSoldier(Vec3{0.0f, 0.0f, -50.0f}, c.reloading ? "reloading" : "soldier");
        ASSERT_NE(soldier, nullptr);
        if (c.squad > 0) {
            ASSERT_NE(SquadOf(*soldier, c.squad), nullptr);
        }
        // Has to follow the spawn, which fills health up to 100.
        soldier->m_health = c.health;
        if (!c.damageable)
            soldier->ai::BaseEntity::m_flags =
                uint8_t(soldier->ai::BaseEntity::m_flags & ~ai::kEntityDamageable);
        soldier->m_ambush = c.ambush;
        if (c.reloading) {
            // Puts the soldier straight into the reload state; the ASSERT below makes sure he is
            // really in it, since otherwise a silent line would prove nothing.
            soldier->m_stateThread.ResetToState(kStateHideAndReload, 0.0f);
            ASSERT_EQ(soldier->GetRunningStateId(), kStateHideAndReload);
        }
        EXPECT_EQ((soldier->*c.say)(), c.said);
        // Takes the latest time over all kinds. After Clear they are 0, so any line said pushes it
        // above 0: death, with a timeout of 0, still stores 10.
        float latest = 0.0f;
        for (float next : ai::Sentence::s_nextTime) latest = std::max(latest, next);
        EXPECT_EQ(latest > 0.0f, c.said) << "a silent soldier sets no time";
    }
}

TEST_F(SoldierSpeechTest, TheSquadLinesPickTheGroupFormsBySupport) {
    ASSERT_NE(SquadOf(*m_soldier, 2), nullptr);
    ASSERT_TRUE(m_soldier->SayCombat());
    // The combat line has just put a global timeout on the other kinds, which would hold back the
    // man-down line. The log is left as it is, so both cues are read together, in the order they
    // were tried.
    ai::Sentence::Clear();
    ASSERT_TRUE(m_soldier->SayManDownGroup());
    EXPECT_EQ(MissingCues(),
              (std::vector<std::string>{"sentences_soldier_CombatGroup1", "sentences_solder_ManDownGroup1"}));
    EXPECT_FLOAT_EQ(Next(11), kNow + 2.0f);
    // The man-down line also holds back these three kinds, for longer than its own.
    for (int32_t kind : {0, 2, 12}) EXPECT_FLOAT_EQ(Next(kind), kNow + 3.0f) << kind;
}

TEST_F(SoldierSpeechTest, NoLineIsSaidWhileACinematicPlays) {
    SoldierSpeechCinematics cinematics;
    ai::SetGameCinematics(&cinematics);
    for (SoldierSay say : {&Soldier::SayPain, &Soldier::SayCombat, &Soldier::SayThrowGrenade}) {
        EXPECT_FALSE((m_soldier->*say)());
    }
    // A refused line must leave no trace: no time set, no sound and no cue tried.
    for (float next : ai::Sentence::s_nextTime) EXPECT_EQ(next, 0.0f);
    EXPECT_FALSE(m_soldier->IsSoundPlaying(0));
    EXPECT_TRUE(MissingCues().empty());
    // Takes back the pointer to the local object before it goes out of scope. Pain can then be
    // said at once because the refused calls set no times.
    ai::SetGameCinematics(nullptr);
    EXPECT_TRUE(m_soldier->SayPain());
}

TEST_F(SoldierSpeechTest, OnlyTheNearestOfTheSquadMentionsADistantSoundLongAfterItsEnemy) {
    struct Case {
        const char* name;
        float sinceEnemy;
        Vec3 sound;
        bool squad; // the soldier and a mate 10 along x
        bool said;
    };
    // The limits are strict: 3 seconds since the enemy is too soon, 3.1 is enough. The offsets (1,
    // 0.98) and (1.2, 0.9) give distances of about 1.4 and exactly 1.5. With a mate at x = 10, a
    // sound at x = 8 is 8 from the soldier and 2 from the mate, so the soldier leaves it to him.
    const Case cases[] = {
        {"an enemy 3 s ago", 3.0f, {0.0f, 0.0f, -5.0f}, false, false},
        {"an enemy 3.1 s ago", 3.1f, {0.0f, 0.0f, -5.0f}, false, true},
        {"a sound 1.4 away", 10.0f, {1.0f, 0.0f, 0.98f}, false, false},
        {"a sound 1.5 away", 10.0f, {1.2f, 0.0f, 0.9f}, false, true},
        {"nearer to the mate", 10.0f, {8.0f, 0.0f, 0.0f}, true, false},
        {"nearer to the soldier", 10.0f, {2.0f, 0.0f, 0.0f}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::Sentence::Clear();
        m_log->Clear();
        Soldier* soldier = SpawnSoldier(Vec3{0.0f, 0.0f, -50.0f});
        ASSERT_NE(soldier, nullptr);
        if (c.squad) {
            ASSERT_NE(SquadOf(*soldier, 2), nullptr);
        }
        soldier->SetPos(Vec3{});
        // Sets the age of the last enemy by hand; for 3.1 seconds the stored time is 6.9.
        soldier->m_timeLastHaveEnemy = kNow - c.sinceEnemy;
        EXPECT_EQ(soldier->SaySuspiciousSound(c.sound), c.said);
        if (c.said) {
            EXPECT_EQ(MissingCues(), std::vector<std::string>{"sentences_solder_SuspiciousSoundAlone1"});
            EXPECT_FLOAT_EQ(Next(7), kNow + 7.0f);
            EXPECT_FLOAT_EQ(Next(0), kNow + 1.0f);
        }
        // Moves the finished soldier away from the origin, where the next case puts its own.
        soldier->SetPos(Vec3{0.0f, 0.0f, -50.0f});
    }
    // A soldier that never had an enemy speaks too.
    ai::Sentence::Clear();
    EXPECT_TRUE(m_soldier->SaySuspiciousSound(Vec3{0.0f, 0.0f, -5.0f}));
}

TEST_F(SoldierSpeechTest, TheNewEnemyLineNamesAFreshEnemysClass) {
    struct Case {
        const char* def;
        const char* cue;
    };
    // The last case is a plain BaseEntity that fits none of the classes, so it must get the
    // general cue.
    const Case cases[] = {
        {"player", "sentences_soldier_NewEnemyPlayer1"},
        {"hunter", "sentences_soldier_NewEnemyHunter1"},
        {"kamikadze", "sentences_soldier_NewEnemyKamikadze1"},
        {"terminator", "sentences_soldier_NewEnemyTerminator1"},
        {"sparg", "sentences_soldier_NewEnemySparg1"},
        {"target", "sentences_soldier_NewEnemy1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        ai::Sentence::Clear();
        m_log->Clear();
        ai::BaseEntity* enemy = Spawn(c.def, m_container->GenerateUniqueName(c.def));
        ASSERT_NE(enemy, nullptr);
        m_soldier->m_enemy = enemy->m_id;
        // The line needs the enemy in the soldier's memory as well as in m_enemy. Updating it at
        // the current time makes it fresh, so the class alone decides the cue.
        m_soldier->m_entityMemory.Update(Vec3{0.0f, 0.0f, -10.0f}, enemy, true, false);
        EXPECT_TRUE(m_soldier->SayNewEnemy());
        EXPECT_EQ(MissingCues(), std::vector<std::string>{c.cue});
        // The line's own kind is free again at once, while COMBAT has to wait 2 seconds.
        EXPECT_FLOAT_EQ(Next(12), kNow);
        EXPECT_FLOAT_EQ(Next(0), kNow + 2.0f);
    }
}

TEST_F(SoldierSpeechTest, AnEnemySeenOrNoticedTwoSecondsAgoIsNoNewsAndNoEnemyNeither) {
    // The three stages build on each other: first no enemy, then an enemy the memory does not
    // hold, then a remembered one whose times are varied.
    EXPECT_FALSE(m_soldier->SayNewEnemy()) << "no enemy";
    ai::BaseEntity* enemy = Spawn("target", "enemy");
    ASSERT_NE(enemy, nullptr);
    m_soldier->m_enemy = enemy->m_id;
    EXPECT_FALSE(m_soldier->SayNewEnemy()) << "not in the memory";
    struct Case {
        const char* name;
        float seenAgo;
        float noticedAgo;
        bool said;
    };
    // Both ages must be under 2 seconds; either one at exactly 2 keeps the soldier quiet. The huge
    // age in the last case is a marker for never seen.
    const Case cases[] = {
        {"seen 2 s ago", 2.0f, 1.0f, false},
        {"noticed 2 s ago", 1.0f, 2.0f, false},
        {"seen and noticed 1.9 s ago", 1.9f, 1.9f, true},
        {"only reported", 1e30f, 1.0f, false},
    };
    m_soldier->m_entityMemory.Update(Vec3{0.0f, 0.0f, -10.0f}, enemy, true, false);
    EntityMemoryEntry* entry = m_soldier->m_entityMemory.GetEntry(enemy);
    ASSERT_NE(entry, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ai::Sentence::Clear();
        // Turns the marker into kNeverSeen instead of subtracting it. The entry is written
        // directly, so each case gets exact times without moving the clock.
        entry->lastSeenTime = c.seenAgo > 1e29f ? EntityMemory::kNeverSeen : kNow - c.seenAgo;
        entry->noticeTime = kNow - c.noticedAgo;
        EXPECT_EQ(m_soldier->SayNewEnemy(), c.said);
    }
}

// --- Console --------------------------------------------------------------------------------------

TEST_F(SoldierSpeechTest, UnderAiDebugSentencesEachLineReportsItsKindAndTimeout) {
    struct Case {
        SoldierSay say;
        const char* line;
    };
    // The timeout reported is the line's global one, not the time of its own kind: lost enemy
    // shows 0.0 although its kind waits 7 to 12 seconds.
    const Case cases[] = {
        {&Soldier::SayCombat, "Sentence: type = COMBAT, timeout = 1.0"},
        {&Soldier::SayPain, "Sentence: type = PAIN, timeout = 0.5"},
        {&Soldier::SayLostEnemy, "Sentence: type = ENEMY_OCCLUDED, timeout = 0.0"},
    };
    ai::g_aiDebugSentences.SetInt(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ai::Sentence::Clear();
        m_log->Clear();
        ASSERT_TRUE((m_soldier->*c.say)());
        EXPECT_EQ(m_log->Count(LOG_CONSOLE, c.line), 1);
    }
    // With the switch off again the same line must write nothing to the console, which shows that
    // the reports above came from the switch.
    ai::g_aiDebugSentences.SetInt(0);
    ai::Sentence::Clear();
    m_log->Clear();
    ASSERT_TRUE(m_soldier->SayCombat());
    EXPECT_EQ(m_log->Count(LOG_CONSOLE), 0);
}

} // namespace
} // namespace kyv::game
