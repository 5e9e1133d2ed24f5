// The frame's collision sound list over a sound system on a loopback device
// (the sound tests' tone bank with extra cues): the cues registered from the
// game materials, the distance cut, merging, the full list's victim, the 4
// best played each frame, and the material services that forward to it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "entities/CollisionSoundsList.h"
#include "entities/EntityMaterialServices.h"
#include "sound/SoundTestSupport.h"
#include "support/LogCapture.h"
#include "world/entity/GameMaterial.h"

namespace kyv::game {
namespace {

// Volume takes part in the exact comparison. The tests that compare whole records use 0.5, which a
// float holds exactly, and cues requested once, so no rounding from summed volumes gets in.
struct PlayedSound {
    CueId cue;
    Vec3 point;
    float volume;
    bool operator==(const PlayedSound&) const = default;
};

// Players append here and nothing empties it by itself, so tests with several steps clear it
// before each new count.
std::vector<PlayedSound>& PlayedSounds() {
    static std::vector<PlayedSound> played;
    return played;
}

CueHandle RecordPlay(CueId cue, const Vec3& point, float volume) {
    PlayedSounds().push_back({cue, point, volume});
    return 1;
}

// "tone" and "tone_short" through two materials, "tone_movies" as a vehicle
// sound only, "extra0" .. "extra69" each on its own material; "tone_ui" and
// "tone_music" are no material's.
constexpr const char* kMaterials = R"(
Materials = {
    metal = { collision_sound = "tone", vehicle_collision_sound = "tone_short" },
    rock = { collision_sound = "tone" },
    tyre = { vehicle_collision_sound = "tone_movies" },
}
for i = 0, 69 do Materials["x" .. i] = { collision_sound = "extra" .. i } end
)";

// Two sets of static state are in play: the frame's requests and the cues registered from the
// materials. PlaySound lists a cue only if Init has registered it, so a test needs the sound
// system started, the materials loaded and Init called, in that order, before its requests count.
class CollisionSoundsListTest : public test::SoundTest {
protected:
    // Both files are put in place before a test starts the sound system or loads the materials.
    // Seventy extra cues are enough to fill the 64 places with different cues and still have
    // extra64 left as the newcomer.
    void SetUp() override {
        test::SoundTest::SetUp();
        m_folder.Put("sounds/tones.xsb", test::ToneBankCues("tones", 70));
        m_folder.Put(ai::GameMaterialManager::kScriptPath, kMaterials);
        CollisionSoundsList::Clear();
        CollisionSoundsList::ClearRegisteredCues();
        CollisionSoundsList::SetPlayFunction(&RecordPlay);
        PlayedSounds().clear();
    }
    // The registered cues are cleared too, since their ids belong to the sound system about to be
    // torn down. The installed material services are unset here for the test that sets them.
    void TearDown() override {
        CollisionSoundsList::Clear();
        CollisionSoundsList::ClearRegisteredCues();
        CollisionSoundsList::SetPlayFunction(nullptr);
        SetGameMaterialServices(nullptr);
        m_materials.reset();
        test::SoundTest::TearDown();
    }
    // The sound system, its listener at the origin, and the materials' cues
    // registered.
    SoundSystem& StartRegistered() {
        // The sound system must run before Init, which finds the cues through it; without it
        // nothing would be registered and the requests of the tests would be dropped.
        SoundSystem& sound = Start();
        EXPECT_TRUE(m_started);
        m_materials = std::make_unique<ai::GameMaterialManager>();
        EXPECT_TRUE(m_materials->Load());
        CollisionSoundsList::Init(*m_materials);
        // Errors from starting and registering are discarded, so SoundErrors counts what the test
        // itself causes.
        m_log->Clear();
        return sound;
    }
    CueId Id(const char* name) { return Sound().FindCue(name); }
    static std::string Extra(uint32_t i) { return "extra" + std::to_string(i); }

    std::unique_ptr<ai::GameMaterialManager> m_materials;
};

TEST_F(CollisionSoundsListTest, MaterialsRegisterTheirCuesOnceAndAMissingCollisionSoundEndsTheMaterial) {
    // Without a sound system no cue can be found: nothing registered, nothing logged.
    m_materials = std::make_unique<ai::GameMaterialManager>();
    // The sound system is not started in this step, so the folder is indexed by hand before the
    // material script is read from it.
    ASSERT_TRUE(m_folder.Index());
    ASSERT_TRUE(m_materials->Load());
    CollisionSoundsList::Init(*m_materials);
    EXPECT_EQ(CollisionSoundsList::GetRegisteredCount(), 0u);
    EXPECT_EQ(SoundErrors(), 0);

    // In b the collision sound is not in the bank, which ends that material before tone_ui is
    // reached. In c the collision sound is simply absent, and its vehicle sound is still
    // registered. Material d repeats the cues of a in swapped roles, and e fails on its vehicle
    // sound after a good collision sound.
    m_folder.Put(ai::GameMaterialManager::kScriptPath, R"(
Materials = {
    a = { collision_sound = "tone", vehicle_collision_sound = "tone_short" },
    b = { collision_sound = "missing", vehicle_collision_sound = "tone_ui" },
    c = { vehicle_collision_sound = "tone_movies" },
    d = { collision_sound = "tone_short", vehicle_collision_sound = "tone" },
    e = { collision_sound = "tone", vehicle_collision_sound = "gone" },
}
)");
    Start();
    ASSERT_TRUE(m_started);
    m_log->Clear();
    ASSERT_TRUE(m_materials->Load());
    CollisionSoundsList::Init(*m_materials);
    CollisionSoundsList::Init(*m_materials); // again: nothing added twice
    struct Case {
        const char* cue;
        bool registered;
    };
    const Case cases[] = {
        {"tone", true}, {"tone_short", true}, {"tone_movies", true}, {"tone_ui", false}, {"tone_music", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cue);
        EXPECT_EQ(CollisionSoundsList::IsRegistered(Id(c.cue)), c.registered);
    }
    // The cue tone is named by three materials and Init ran twice, yet it counts once, next to
    // tone_short and tone_movies.
    EXPECT_EQ(CollisionSoundsList::GetRegisteredCount(), 3u);
    // The id of a failed lookup must not count as registered, or an unknown name could pass the
    // gate.
    EXPECT_FALSE(CollisionSoundsList::IsRegistered(kNoCueId));
    // Registered cues are skipped on the second Init, but failed names are looked up again. Each
    // pass logs missing and gone once, which makes two of each and four errors in total.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Material collision sound 'missing' not found!"), 2);
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Material vehicle collision sound 'gone' not found!"), 2);
    EXPECT_EQ(SoundErrors(), 4);
}

TEST_F(CollisionSoundsListTest, WhatIsListedAndWhatIsDropped) {
    SoundSystem& sound = StartRegistered();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        const char* cue;
        Vec3 point;
        bool listed;
        int errors;
    };
    // The limit is 30 units from the nearer listener, with the first at the origin and the second
    // at (100, 0, 30). The point (100, 0, 31) is about 105 from the first but 1 from the second,
    // so it is listed. Unlike the break sound list, this one cuts by distance before it looks the
    // name up, so a missing cue 40 units away logs nothing. The cue tone_ui is in the bank but
    // unregistered, and is dropped without an error.
    const Case cases[] = {
        {"within 30 units", "tone", Vec3{0, 0, 29.9f}, true, 0},
        {"31 units from both listeners", "tone", Vec3{0, 0, 31}, false, 0},
        {"31 units but near the second listener", "tone", Vec3{100, 0, 31}, true, 0},
        {"a point that is not a number", "tone", Vec3{nan, 0, 0}, false, 0},
        {"no material's cue", "tone_ui", Vec3{}, false, 0},
        {"a registered vehicle cue", "tone_movies", Vec3{}, true, 0},
        {"no bank's cue", "no_such_cue", Vec3{}, false, 1},
        {"a far missing cue is not looked up", "no_such_cue", Vec3{0, 0, 40}, false, 0},
        {"an empty name", "", Vec3{}, false, 0},
        {"no name", nullptr, Vec3{}, false, 0},
    };
    sound.SetSecondListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{100, 0, 30}, Vec3{});
    sound.SetSecondListenerInUse(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CollisionSoundsList::Clear();
        // The expected errors are those of one request, so the log starts empty for each case.
        m_log->Clear();
        // Priority does not make a far request heard.
        CollisionSoundsList::PlaySound(c.cue, c.point, 0.5f, 1000);
        EXPECT_EQ(CollisionSoundsList::GetCount(), c.listed ? 1u : 0u);
        EXPECT_EQ(SoundErrors(), c.errors);
        if (c.errors > 0) {
            EXPECT_TRUE(m_log->Has(LOG_ERROR, "CollisionSoundsList::PlaySound: could not find sound 'no_such_cue'"));
        }
    }
}

TEST_F(CollisionSoundsListTest, RequestsForOneCueMergeIntoTheLouderPointWithTheirVolumesSummed) {
    StartRegistered();
    struct Call {
        float volume;
        float x; // the request's point is (x, 0, 0)
        int32_t priority;
    };
    struct Row {
        const char* name;
        std::vector<Call> calls;
        float volume;
        float x;
        int32_t priority;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A new request is compared with the volume summed so far, not with the loudest single one. In
    // the third row 0.1 at x = 1 gives way to 0.2 at x = 2, making 0.3; then 0.25 is not above
    // 0.3, so the point stays at 2 while the sum becomes 0.55. The priority is taken from the
    // latest request even when the point is not. Volumes are clamped to 0 .. 1 before they are
    // added, and so is the sum.
    const Row rows[] = {
        {"one request", {{0.3f, 1, 0}}, 0.3f, 1, 0},
        {"a quieter one keeps the point", {{0.3f, 1, 0}, {0.2f, 2, 5}}, 0.5f, 1, 5},
        {"a louder one takes it", {{0.1f, 1, 0}, {0.2f, 2, 0}, {0.25f, 3, 7}}, 0.55f, 2, 7},
        {"equal is not louder", {{0.2f, 1, 0}, {0.2f, 2, 0}}, 0.4f, 1, 0},
        {"ten make at most 1, at the last louder point",
         {{0.05f, 1, 1}, {0.1f, 2, 1}, {0.2f, 3, 1}, {0.4f, 4, 1}, {0.1f, 5, 1}, {0.1f, 6, 1}, {0.1f, 7, 1},
          {0.1f, 8, 1}, {0.1f, 9, 1}, {0.1f, 10, 1}},
         1.0f, 4, 1},
        {"volumes are clamped", {{2.0f, 1, 0}, {-1.0f, 2, 0}}, 1.0f, 1, 0},
        {"not a number is 0", {{nan, 1, 0}, {0.1f, 2, 0}}, 0.1f, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CollisionSoundsList::Clear();
        for (const Call& call : row.calls) CollisionSoundsList::PlaySound("tone", Vec3{call.x, 0, 0}, call.volume, call.priority);
        // A second cue at another point shows that merging goes by cue: it gets its own entry, and
        // its volume of 0.5 stays untouched by the sums in the first.
        CollisionSoundsList::PlaySound("tone_short", Vec3{9, 9, 9}, 0.5f, 3);
        ASSERT_EQ(CollisionSoundsList::GetCount(), 2u);
        const CollisionSoundsList::Request* merged = CollisionSoundsList::GetRequest(0);
        EXPECT_EQ(merged->cue, Id("tone"));
        // Compared with a tolerance, as sums such as 0.1 + 0.2 + 0.25 are not exact in floats.
        EXPECT_NEAR(merged->volume, row.volume, 1e-6f);
        EXPECT_EQ(merged->point, (Vec3{row.x, 0, 0}));
        EXPECT_EQ(merged->priority, row.priority);
        EXPECT_NEAR(CollisionSoundsList::GetRequest(1)->volume, 0.5f, 1e-6f);
    }
}

TEST_F(CollisionSoundsListTest, AFullListReplacesItsWeakestFarthestRequestOrDropsTheNewOne) {
    SoundSystem& sound = StartRegistered();
    // The first listener at the origin, a second one that makes the wrapped,
    // nearer-listener distance differ from the plain first-listener one.
    sound.SetSecondListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{0, 0, 20}, Vec3{});
    sound.SetSecondListenerInUse(true);
    struct Row {
        const char* name;
        Vec3 point;
        int32_t priority;
        int32_t replaced; // index of the replaced request, -1: dropped
    };
    // Requests 0 .. 63 have priority 5 at x = 1 + i / 4, except 10 (priority
    // 1, x = 2) and 20 and 30 (priority 1, x = 12): the weakest are 10, 20 and
    // 30; of those 20 and 30 are the farthest and 30, later, is chosen.
    const Row rows[] = {
        {"more important", Vec3{25, 0, 0}, 2, 30},
        {"less important", Vec3{0, 0, 0}, 0, -1},
        {"as important and nearer the first listener", Vec3{11, 0, 0}, 1, 30},
        {"as important and as far", Vec3{12, 0, 0}, 1, -1},
        // 1 from the second listener but 19 from the first: ties are judged
        // by the plain distance to the first listener.
        {"as important, nearer the first listener only", Vec3{0, 0, 19}, 1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CollisionSoundsList::Clear();
        for (uint32_t i = 0; i < CollisionSoundsList::kMaxRequests; ++i) {
            const bool weak = i == 10 || i == 20 || i == 30;
            // The last request lies at 1 + 63 / 4 = 16.75, farther than the weak ones at 12, so a
            // victim picked by distance alone would be the wrong one. These points all stay within
            // the 30 units.
            const float x = i == 10 ? 2.0f : weak ? 12.0f : 1.0f + float(i) / 4.0f;
            // Each request needs a cue of its own, since requests for one cue would merge and the
            // list would never fill.
            CollisionSoundsList::PlaySound(Extra(i).c_str(), Vec3{x, 0, 0}, 0.5f, weak ? 1 : 5);
        }
        ASSERT_EQ(CollisionSoundsList::GetCount(), CollisionSoundsList::kMaxRequests);
        CollisionSoundsList::PlaySound("extra64", row.point, 0.25f, row.priority);
        ASSERT_EQ(CollisionSoundsList::GetCount(), CollisionSoundsList::kMaxRequests);
        // The whole list is checked: a replacement takes over the victim's index, and the other
        // entries keep their places.
        for (uint32_t i = 0; i < CollisionSoundsList::kMaxRequests; ++i) {
            const CollisionSoundsList::Request* request = CollisionSoundsList::GetRequest(i);
            // For a dropped newcomer the expected index is -1, which no entry matches, so each of
            // the 64 must still hold its original cue.
            if (int32_t(i) == row.replaced) {
                EXPECT_EQ(request->cue, Id("extra64"));
                EXPECT_EQ(request->point, row.point);
                EXPECT_EQ(request->priority, row.priority);
            } else {
                EXPECT_EQ(request->cue, Id(Extra(i).c_str())) << i;
            }
        }
    }
    // A listed cue still merges into a full list.
    CollisionSoundsList::PlaySound("extra10", Vec3{}, 0.25f, 0);
    // The volume is 0.5 + 0.25. The priority falls from 1 to 0, so merging takes the latest value
    // and not the higher one.
    EXPECT_NEAR(CollisionSoundsList::GetRequest(10)->volume, 0.75f, 1e-6f);
    EXPECT_EQ(CollisionSoundsList::GetRequest(10)->priority, 0);
}

TEST_F(CollisionSoundsListTest, UpdatePlaysTheFourMostImportantAndNearestAndEmptiesTheList) {
    SoundSystem& sound = StartRegistered();
    CollisionSoundsList::Update(); // nothing listed: nothing played
    EXPECT_TRUE(PlayedSounds().empty());
    struct Req {
        uint32_t extra;
        float z;
        int32_t priority;
    };
    // Played: priority 9 (extra5), then priority 3 by distance: extra1 at 2,
    // extra2 and extra6 both at 4 (extra2 came first); not extra3 at 6, nor
    // the priority 0 ones however near.
    const Req requests[] = {{0, 0.5f, 0}, {1, 2, 3}, {2, -4, 3}, {3, 6, 3},
                            {4, 0, 0},    {5, 20, 9}, {6, 4, 3}, {7, 1, -2}};
    // The farthest request, extra5 at 20 units, plays first because of its priority 9. Distance
    // matters only between equal priorities, and the negative priority of extra7 is accepted and
    // ranks below 0.
    for (const Req& r : requests) CollisionSoundsList::PlaySound(Extra(r.extra).c_str(), Vec3{0, 0, r.z}, 0.5f, r.priority);
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds(), (std::vector<PlayedSound>{{Id("extra5"), Vec3{0, 0, 20}, 0.5f},
                                                        {Id("extra1"), Vec3{0, 0, 2}, 0.5f},
                                                        {Id("extra2"), Vec3{0, 0, -4}, 0.5f},
                                                        {Id("extra6"), Vec3{0, 0, 4}, 0.5f}}));
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    CollisionSoundsList::Update();
    // The second Update adds nothing to the four, so a played request is not repeated in the next
    // frame.
    EXPECT_EQ(PlayedSounds().size(), 4u);

    // Distances are the nearer listener's at the update.
    PlayedSounds().clear();
    CollisionSoundsList::PlaySound("extra0", Vec3{0, 0, 1}, 0.5f, 0);
    for (uint32_t i = 1; i < 6; ++i) CollisionSoundsList::PlaySound(Extra(i).c_str(), Vec3{0, 0, 10}, 0.5f, 0);
    // The listener moves after the requests are made. extra0 was the nearest at 1 unit but is now
    // 9 away, while extra1 to extra5 are at 0. The first four of those play in arrival order, and
    // extra0 and extra5 are left out.
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{0, 0, 10}, Vec3{});
    CollisionSoundsList::Update();
    ASSERT_EQ(PlayedSounds().size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(PlayedSounds()[i].cue, Id(Extra(i + 1).c_str()));

    // A listener that moves away between two requests and back: the update
    // measures from where it stands then.
    PlayedSounds().clear();
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{}, Vec3{});
    CollisionSoundsList::PlaySound("extra0", Vec3{0, 0, 5}, 0.5f, 0);
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{0, 0, 5}, Vec3{});
    // When requested, extra1 is 3 units from the listener and extra0 was 5. From the origin, where
    // the listener is again at the update, they are 8 and 5. Distances kept from the time of the
    // request would play extra1 first.
    CollisionSoundsList::PlaySound("extra1", Vec3{0, 0, 8}, 0.5f, 0);
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{}, Vec3{});
    CollisionSoundsList::Update();
    ASSERT_EQ(PlayedSounds().size(), 2u);
    EXPECT_EQ(PlayedSounds()[0].cue, Id("extra0"));
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{0, 0, 10}, Vec3{});

    // A request made while the list plays waits for the next Update.
    CollisionSoundsList::SetPlayFunction([](CueId cue, const Vec3& point, float volume) {
        RecordPlay(cue, point, volume);
        // A different cue from the one being played, so the entry found afterwards can be told
        // apart from the original request.
        CollisionSoundsList::PlaySound("tone", point, volume, 0);
        return CueHandle(1);
    });
    PlayedSounds().clear();
    CollisionSoundsList::PlaySound("tone_short", Vec3{0, 0, 10}, 0.5f, 0);
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds().size(), 1u);
    // The new request outlives the Update that caused it and was not played in the same pass,
    // where it would have made the record grow.
    ASSERT_EQ(CollisionSoundsList::GetCount(), 1u);
    EXPECT_EQ(CollisionSoundsList::GetRequest(0)->cue, Id("tone"));

    CollisionSoundsList::Clear();
    // The player would still record a play, so the unchanged size shows that Clear discarded the
    // waiting request.
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds().size(), 1u);
}

TEST_F(CollisionSoundsListTest, TheMaterialServicesForwardToTheList) {
    StartRegistered();
    // Installed globally, since a GameMaterial has no services passed to it; the calls on metal
    // below reach the list this way.
    SetGameMaterialServices(&GetEntityMaterialServices());
    GameMaterialServices& services = GetGameMaterialServices();
    services.PlayCollisionSound("tone", Vec3{1, 0, 0}, 0.5f, 2);
    ASSERT_EQ(CollisionSoundsList::GetCount(), 1u);
    EXPECT_EQ(CollisionSoundsList::GetRequest(0)->priority, 2);
    services.UpdateCollisionSounds();
    EXPECT_EQ(PlayedSounds(), (std::vector<PlayedSound>{{Id("tone"), Vec3{1, 0, 0}, 0.5f}}));
    services.PlayCollisionSound("tone", Vec3{1, 0, 0}, 0.5f, 2);
    services.ClearCollisionSounds();
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    EXPECT_FALSE(services.SpawnBoundEffect("sparks", Matrix4{}, nullptr, 0));
    // A material's own keys reach it too.
    const GameMaterial* metal = m_materials->Find("metal");
    ASSERT_NE(metal, nullptr);
    // The two calls use different keys of metal, tone and tone_short, so they make two entries
    // instead of merging. Only the vehicle call passes a priority here.
    metal->PlayCollisionSound(Vec3{}, 0.25f);
    metal->PlayVehicleCollisionSound(Vec3{}, 0.25f, 4);
    ASSERT_EQ(CollisionSoundsList::GetCount(), 2u);
    EXPECT_EQ(CollisionSoundsList::GetRequest(1)->cue, Id("tone_short"));
    EXPECT_EQ(CollisionSoundsList::GetRequest(1)->priority, 4);
}

TEST_F(CollisionSoundsListTest, TheDefaultPlayerStartsAtMostFourCuesThroughTheSoundSystem) {
    SoundSystem& sound = StartRegistered();
    CollisionSoundsList::SetPlayFunction(nullptr);
    // These five merge into a single entry whose summed volume, 1.5, is held at 1. With the six
    // extra cues the list has seven entries, more than Update may start.
    for (int i = 0; i < 5; ++i) CollisionSoundsList::PlaySound("tone_short", Vec3{0, 0, -2}, 0.3f, 0);
    for (uint32_t i = 0; i < 6; ++i) CollisionSoundsList::PlaySound(Extra(i).c_str(), Vec3{0, 0, -3}, 0.3f, 0);
    // Nothing is live yet, so the cues counted after Update were started by it.
    ASSERT_EQ(sound.GetLiveCueCount(), 0u);
    CollisionSoundsList::Update();
    EXPECT_EQ(sound.GetLiveCueCount(), CollisionSoundsList::kMaxPlayed);
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    // Checks that the default player's cues can be heard in the output, not just that they exist.
    EXPECT_GT(Render(0.05).Rms(0), 0.0);
    EXPECT_EQ(SoundErrors(), 0);
}

TEST_F(CollisionSoundsListTest, WithoutASoundSystemNothingIsListed) {
    // SetUp does not start the sound system, so this test runs without one. PlaySound and Update
    // must both cope with that, and the unlisted request is not reported as a missing sound.
    ASSERT_EQ(SoundSystem::Get(), nullptr);
    CollisionSoundsList::PlaySound("tone_short", Vec3{}, 0.3f, 0);
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    CollisionSoundsList::Update();
    EXPECT_TRUE(PlayedSounds().empty());
    EXPECT_EQ(SoundErrors(), 0);
}

} // namespace
} // namespace kyv::game
