// The frame's break sound list (the 16-request limit, the 50-unit cut from
// the nearer listener, the sound gate, Update playing the 4 nearest and a cue
// not twice in a row, through the sound system), the services' explosion
// (armed with its inflictor; the message for a definition of another class)
// and the entity services the game installs for the world.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "entities/BreakSoundsList.h"
#include "entities/EntityGameServices.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PhysExplosion.h"
#include "script/ScriptServer.h"
#include "sound/SoundTestSupport.h"
#include "support/LogCapture.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {
namespace {

// Equality is memberwise and exact on the floats. The tests compare whole vectors of these, so
// they check the order of the plays as well as their cues and positions.
struct PlayedBreak {
    CueId cue;
    Vec3 position;
    bool operator==(const PlayedBreak&) const = default;
};

// The play functions used here are a plain function and captureless lambdas, which cannot reach a
// fixture member, so the record is a function-local static. It outlives each test, which is why
// SetUp empties it.
std::vector<PlayedBreak>& PlayedBreaks() {
    static std::vector<PlayedBreak> played;
    return played;
}

// The handle 1 stands for a cue that started. Returning kNoCueHandle instead makes Update log a
// failure, as a later test does on purpose.
CueHandle RecordBreak(CueId cue, const Vec3& position) {
    PlayedBreaks().push_back({cue, position});
    return 1;
}

// Over a sound system on a loopback device (the sound tests' tone bank with
// extra cues), its first listener at the origin; played requests are
// recorded unless a test restores the sound system's player.
class BreakSoundsListTest : public test::SoundTest {
protected:
    // The list and its play function are static and carry over from test to test, so both are set
    // afresh here. The cue bank goes into the folder before a test starts the sound system, which
    // has to find extra0 and the others in it.
    void SetUp() override {
        test::SoundTest::SetUp();
        m_folder.Put("sounds/tones.xsb", test::ToneBankCues("tones", 20));
        BreakSoundsList::Clear();
        BreakSoundsList::SetPlayFunction(&RecordBreak);
        PlayedBreaks().clear();
    }
    // Null gives the list its default player back, so tests that run later do not write into this
    // record. The requests go before the sound system whose cue ids they hold.
    void TearDown() override {
        BreakSoundsList::Clear();
        BreakSoundsList::SetPlayFunction(nullptr);
        test::SoundTest::TearDown();
    }
    // EXPECT is used since gtest's ASSERT macros need a function returning void. The log is
    // cleared last, so messages from starting up do not count in a test's SoundErrors.
    SoundSystem& StartSound() {
        SoundSystem& sound = Start();
        EXPECT_TRUE(m_started);
        m_log->Clear();
        return sound;
    }
    CueId Id(const char* name) { return Sound().FindCue(name); }
};

TEST_F(BreakSoundsListTest, SixteenRequestsAFrameAndWhatIsDropped) {
    SoundSystem& sound = StartSound();
    // Request 18 comes after the list has filled at 16, so its unknown name must not reach the cue
    // lookup, or an error would be logged. Twenty requests for one cue also show that this list
    // does not merge them. The x values, 0 to 19, stay inside the 50 units and number the
    // requests.
    for (int i = 0; i < 20; ++i) BreakSoundsList::PlaySound(i == 18 ? "no_such_cue" : "tone_short", Vec3{float(i), 0, 0});
    ASSERT_EQ(BreakSoundsList::GetCount(), BreakSoundsList::kMaxRequests);
    EXPECT_EQ(BreakSoundsList::GetRequest(15)->position, (Vec3{15, 0, 0}));
    EXPECT_EQ(BreakSoundsList::GetRequest(15)->cue, Id("tone_short"));
    // An index at or past the count gives null rather than a stale entry.
    EXPECT_EQ(BreakSoundsList::GetRequest(16), nullptr);
    // A full list is not looked up.
    EXPECT_EQ(SoundErrors(), 0);
    BreakSoundsList::Clear();

    // The third vector is the listener's position. Moving it to (100, 0, 0) shows that the cut is
    // measured from the listener and not from the origin: a request at the origin is now 100 units
    // away and is dropped.
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{100, 0, 0}, Vec3{});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const char* cue;
        Vec3 position;
        bool listed;
        int errors;
    };
    // Distances are from (100, 0, 0): z = 49.9 is kept and z = -50.1 is cut. The unknown name is
    // logged even from far away, so the lookup comes before the distance cut. Null and empty names
    // are dropped without an error.
    const Case cases[] = {
        {"within 50 units", "tone_short", Vec3{100, 0, 49.9f}, true, 0},
        {"too far", "tone_short", Vec3{100, 0, -50.1f}, false, 0},
        {"far from the first listener", "tone_short", Vec3{0, 0, 0}, false, 0},
        {"near the second listener", "tone_short", Vec3{0, 0, 0}, true, 0},
        {"not a number", "tone_short", Vec3{nan, 0, 0}, false, 0},
        {"no bank's cue", "no_such_cue", Vec3{100, 0, 0}, false, 1},
        {"no bank's cue, far away", "no_such_cue", Vec3{0, 0, 500}, false, 1},
        {"an empty name", "", Vec3{100, 0, 0}, false, 0},
        {"no name", nullptr, Vec3{100, 0, 0}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BreakSoundsList::Clear();
        // Cleared for each case, so that c.errors is the count for one request alone.
        m_log->Clear();
        // A second listener in split screen hears its own surroundings.
        const bool second = std::string(c.name) == "near the second listener";
        // The second listener is placed at (0, 0, 10) in each case but counts only while in use.
        // The same request at the origin, 10 units from it, is therefore dropped in one case and
        // listed in the other.
        sound.SetSecondListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{0, 0, 10}, Vec3{});
        sound.SetSecondListenerInUse(second);
        BreakSoundsList::PlaySound(c.cue, c.position);
        EXPECT_EQ(BreakSoundsList::GetCount(), c.listed ? 1u : 0u);
        EXPECT_EQ(SoundErrors(), c.errors);
        if (c.errors > 0) {
            EXPECT_TRUE(m_log->Has(LOG_ERROR, "BreakSoundsList::PlaySound: could not find sound 'no_such_cue'"));
        }
    }
}

TEST_F(BreakSoundsListTest, NothingIsListedWhileSoundIsOffOrMissing) {
    // No sound system: nothing can be found, nothing is logged.
    BreakSoundsList::PlaySound("tone_short", Vec3{});
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
    StartSound();
    // The cvar is consulted at each request: switching it back to 1 below lets the very next
    // PlaySound through without restarting anything.
    SetCvar("s_soundEnable", "0");
    BreakSoundsList::PlaySound("tone_short", Vec3{});
    // With sound off, the name is not looked up either. The check for zero errors at the end of
    // the test would catch a lookup here.
    BreakSoundsList::PlaySound("no_such_cue", Vec3{});
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
    SetCvar("s_soundEnable", "1");
    BreakSoundsList::PlaySound("tone_short", Vec3{});
    EXPECT_EQ(BreakSoundsList::GetCount(), 1u);
    EXPECT_EQ(SoundErrors(), 0);
}

TEST_F(BreakSoundsListTest, UpdatePlaysTheFourNearestAndACueNotTwiceInARow) {
    StartSound();
    // Requests lie on the z axis and the listener is at the origin, so a request's distance is the
    // absolute value of z.
    struct Req {
        const char* cue;
        float z;
    };
    struct Row {
        const char* name;
        std::vector<Req> requests;
        std::vector<Req> played;
    };
    // The four nearest are chosen before repeats are skipped. In the second row the distances sort
    // to extra1 (1), extra1 (2), extra4 (3), extra2 (5), then extra5 and extra0. The repeated
    // extra1 uses up one of the four places, so three cues play and extra5 does not move up.
    const Row rows[] = {
        {"six breaks: the four nearest",
         {{"extra0", 9}, {"extra1", -1}, {"extra2", 5}, {"extra3", 2}, {"extra4", -3}, {"extra5", 7}},
         {{"extra1", -1}, {"extra3", 2}, {"extra4", -3}, {"extra2", 5}}},
        {"six breaks: two adjacent with one cue play once",
         {{"extra0", 9}, {"extra1", -1}, {"extra2", 5}, {"extra1", 2}, {"extra4", -3}, {"extra5", 7}},
         {{"extra1", -1}, {"extra4", -3}, {"extra2", 5}}},
        {"one cue apart in distance order plays twice",
         {{"extra1", 1}, {"extra2", 2}, {"extra1", 3}},
         {{"extra1", 1}, {"extra2", 2}, {"extra1", 3}}},
        {"equal distances keep their arrival order",
         {{"extra3", 4}, {"extra2", -4}, {"extra1", 4}, {"extra0", -4}, {"extra5", 0.5f}},
         {{"extra5", 0.5f}, {"extra3", 4}, {"extra2", -4}, {"extra1", 4}}},
        {"a run of one cue plays once", {{"extra1", 1}, {"extra1", 2}, {"extra1", 3}}, {{"extra1", 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlayedBreaks().clear();
        for (const Req& r : row.requests) BreakSoundsList::PlaySound(r.cue, Vec3{0, 0, r.z});
        // Each request is counted, even three for the same cue, so leaving out repeats is the work
        // of Update and not of PlaySound.
        ASSERT_EQ(BreakSoundsList::GetCount(), row.requests.size());
        BreakSoundsList::Update();
        std::vector<PlayedBreak> expected;
        for (const Req& r : row.played) expected.push_back({Id(r.cue), Vec3{0, 0, r.z}});
        EXPECT_EQ(PlayedBreaks(), expected);
        EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
    }
    EXPECT_EQ(SoundErrors(), 0);

    // A cue that does not start is logged; the rest still play.
    BreakSoundsList::SetPlayFunction([](CueId cue, const Vec3& position) {
        // Recording happens before the failure is returned, so the record counts attempts.
        RecordBreak(cue, position);
        return kNoCueHandle;
    });
    PlayedBreaks().clear();
    BreakSoundsList::PlaySound("extra0", Vec3{});
    // A different cue is needed: a second extra0 would be skipped as a repeat and leave one
    // attempt instead of two.
    BreakSoundsList::PlaySound("extra1", Vec3{});
    BreakSoundsList::Update();
    EXPECT_EQ(PlayedBreaks().size(), 2u);
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Failed to play break sound"), 2);

    // A request made while the list plays waits for the next Update; a
    // cleared list plays nothing.
    BreakSoundsList::SetPlayFunction([](CueId cue, const Vec3& position) {
        RecordBreak(cue, position);
        // This calls back into the list from inside Update. If the new request were taken up in
        // the same pass, the player would run again and the record would hold more than one entry.
        BreakSoundsList::PlaySound("tone_short", position);
        return CueHandle(1);
    });
    PlayedBreaks().clear();
    BreakSoundsList::PlaySound("extra0", Vec3{});
    BreakSoundsList::Update();
    EXPECT_EQ(PlayedBreaks().size(), 1u);
    // The request made during playing is still there after Update returns. Emptying the list after
    // the playing would lose it.
    ASSERT_EQ(BreakSoundsList::GetCount(), 1u);
    EXPECT_EQ(BreakSoundsList::GetRequest(0)->cue, Id("tone_short"));
    BreakSoundsList::Clear();
    BreakSoundsList::Update();
    EXPECT_EQ(PlayedBreaks().size(), 1u);
}

TEST_F(BreakSoundsListTest, TheServicesForwardBreakSoundsToTheList) {
    StartSound();
    ai::GameEntityServices& services = GetEntityGameServices();
    services.PlayBreakSound("tone_short", Vec3{1, 2, 3});
    ASSERT_EQ(BreakSoundsList::GetCount(), 1u);
    services.UpdateBreakSounds();
    // The recorder is still the play function, so this entry shows that the services' update ran
    // the list's own Update.
    EXPECT_EQ(PlayedBreaks(), (std::vector<PlayedBreak>{{Id("tone_short"), Vec3{1, 2, 3}}}));
    services.PlayBreakSound("tone_short", Vec3{});
    services.ClearBreakSounds();
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
}

TEST_F(BreakSoundsListTest, TheDefaultPlayerStartsTheNearestCuesThroughTheSoundSystem) {
    SoundSystem& sound = StartSound();
    BreakSoundsList::SetPlayFunction(nullptr);
    // Six different names, so that the repeat rule skips none and the limit of four alone decides.
    // The requests only wait in the list: no cue is live until Update.
    for (uint32_t i = 0; i < 6; ++i) BreakSoundsList::PlaySound(("extra" + std::to_string(i)).c_str(), Vec3{0, 0, -2});
    ASSERT_EQ(sound.GetLiveCueCount(), 0u);
    BreakSoundsList::Update();
    EXPECT_EQ(sound.GetLiveCueCount(), BreakSoundsList::kMaxPlayed);
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
    // A nonzero level in the rendered output shows that the cues really sound, beyond being
    // counted as live.
    EXPECT_GT(Render(0.05).Rms(0), 0.0);
    EXPECT_EQ(SoundErrors(), 0);
}

// --- The explosion's least form ----------------------------------------------------------

class PhysExplosionTest : public ::testing::Test {
protected:
    // The order matters: the log dispatcher exists before the capture, the classes are registered
    // before anything is spawned, and the script defines Def before m_defs loads it. The container
    // comes last, once the definitions are installed.
    void SetUp() override {
        // Closing the registration and creating the dispatcher affect the whole process, so each
        // is done only if it has not happened yet.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        ASSERT_TRUE(InstallEntityLibraryClasses());
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        ScriptServer& scripts = GetScriptServer();
        ASSERT_TRUE(scripts.Init());
        ASSERT_TRUE(scripts.ExecuteString("Def = { blast = { class = 'PhysExplosion' },"
                                          " marker = { class = 'BaseEntity' } }",
                                          "defs"));
        ASSERT_TRUE(m_defs.Load());
        ai::SetEntityDefs(&m_defs);
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
    }
    // Undone roughly in reverse: the entities go first, and the global definitions pointer is
    // unset before the member it refers to is cleared.
    void TearDown() override {
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(PhysExplosionTest, TheServicesArmTheExplosionTheyMakeAndADefinitionOfAnotherClassIsRemoved) {
    struct Case {
        const char* def;
        const char* error; // null: an armed explosion at the point
    };
    // The marker definition spawns without trouble but yields another class, while the third name
    // fails in the spawn itself. Each reports its own message.
    const Case cases[] = {
        {"blast", nullptr},
        {"marker", "EntityDef 'marker' is not PhysExplosion"},
        {"nothing", "SpawnEntity: no entityDef 'nothing' for entity 'n/a'"},
    };
    ai::BaseEntity* inflictor = m_container->SpawnEntityByDefName("crate", "marker");
    ASSERT_NE(inflictor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        m_log->Clear();
        // Through the services the world calls, with a breakable as inflictor.
        ai::BaseEntity* made = GetEntityGameServices().SpawnExplosion(c.def, Vec3{1, 2, 3}, inflictor);
        if (c.error == nullptr) {
            auto* explosion = PhysExplosion::Cast(made);
            ASSERT_NE(explosion, nullptr);
            // Being armed shows in two ways: the explosion is updating, and it holds the id of the
            // inflictor as its activator.
            EXPECT_TRUE(explosion->IsUpdating());
            EXPECT_EQ(explosion->m_activator, inflictor->m_id);
            EXPECT_EQ(explosion->GetWorldPosition(), (Vec3{1, 2, 3}));
            EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
            continue;
        }
        EXPECT_EQ(made, nullptr);
        // Exactly one error: a failed spawn must not also be reported as a definition of the wrong
        // class.
        EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
        EXPECT_TRUE(m_log->Has(LOG_ERROR, c.error)) << testing::PrintToString(m_log->Lines());
    }
    // The entity of the other class was made and removed at once.
    const ai::EntityList& all = m_container->GetAllEntities();
    // The three are the crate, the armed explosion and the rejected marker at index 2; the unknown
    // definition added none. Removal marks the entity, which is still in the container's list at
    // this point.
    ASSERT_EQ(all.GetCount(), 3);
    EXPECT_TRUE(all.GetAt(2)->IsRemoved());
    EXPECT_EQ(SpawnPhysExplosion(nullptr, Vec3{}), nullptr);
}

} // namespace
} // namespace kyv::game
