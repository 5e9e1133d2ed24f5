// The frame's collision sound list: requests merged by cue, the 64-request
// limit and the refusals, Update playing each request once (through a
// recording player, and through the sound system on a loopback device), and
// the material services that forward to the list.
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

namespace kyv::game {
namespace {

struct PlayedSound {
    std::string cue;
    Vec3 point;
    float volume;
    bool operator==(const PlayedSound&) const = default;
};

std::vector<PlayedSound>& PlayedSounds() {
    static std::vector<PlayedSound> played;
    return played;
}

void RecordPlay(const char* cue, const Vec3& point, float volume) { PlayedSounds().push_back({cue, point, volume}); }

class CollisionSoundsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        CollisionSoundsList::Clear();
        CollisionSoundsList::SetPlayFunction(&RecordPlay);
        PlayedSounds().clear();
    }
    void TearDown() override {
        CollisionSoundsList::Clear();
        CollisionSoundsList::SetPlayFunction(nullptr);
        SetGameMaterialServices(nullptr);
        m_log.reset();
    }
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(CollisionSoundsListTest, RequestsForOneCueMergeIntoTheLouderPointWithTheirVolumesSummed) {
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
    const Row rows[] = {
        {"one request", {{0.3f, 1, 0}}, 0.3f, 1, 0},
        {"a quieter one keeps the point", {{0.3f, 1, 0}, {0.2f, 2, 5}}, 0.5f, 1, 5},
        {"a louder one takes it", {{0.1f, 1, 0}, {0.2f, 2, 0}, {0.25f, 3, 7}}, 0.55f, 2, 7},
        {"equal is not louder", {{0.2f, 1, 0}, {0.2f, 2, 0}}, 0.4f, 1, 0},
        {"ten make at most 1", std::vector<Call>(10, {0.15f, 4, 1}), 1.0f, 4, 1},
        {"volumes are clamped", {{2.0f, 1, 0}, {-1.0f, 2, 0}}, 1.0f, 1, 0},
        {"not a number is 0", {{nan, 1, 0}, {0.1f, 2, 0}}, 0.1f, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CollisionSoundsList::Clear();
        for (const Call& call : row.calls) CollisionSoundsList::PlaySound("metal_hit", Vec3{call.x, 0, 0}, call.volume, call.priority);
        CollisionSoundsList::PlaySound("wood_hit", Vec3{9, 9, 9}, 0.5f, 3);
        ASSERT_EQ(CollisionSoundsList::GetCount(), 2u);
        const CollisionSoundsList::Request* merged = CollisionSoundsList::GetRequest(0);
        EXPECT_STREQ(merged->cue.c_str(), "metal_hit");
        EXPECT_NEAR(merged->volume, row.volume, 1e-6f);
        EXPECT_EQ(merged->point, (Vec3{row.x, 0, 0}));
        EXPECT_EQ(merged->priority, row.priority);
        // Another cue stays apart, and names differ by case.
        CollisionSoundsList::PlaySound("Metal_hit", Vec3{}, 0.1f, 0);
        EXPECT_EQ(CollisionSoundsList::GetCount(), 3u);
        EXPECT_NEAR(CollisionSoundsList::GetRequest(1)->volume, 0.5f, 1e-6f);
    }
}

TEST_F(CollisionSoundsListTest, SixtyFourCuesAreKeptAndAListedCueStillMergesWhenFull) {
    for (uint32_t i = 0; i < CollisionSoundsList::kMaxRequests + 1; ++i)
        CollisionSoundsList::PlaySound(("cue" + std::to_string(i)).c_str(), Vec3{float(i), 0, 0}, 0.25f, 100);
    ASSERT_EQ(CollisionSoundsList::GetCount(), CollisionSoundsList::kMaxRequests);
    EXPECT_STREQ(CollisionSoundsList::GetRequest(63)->cue.c_str(), "cue63");
    EXPECT_EQ(CollisionSoundsList::GetRequest(64), nullptr);
    CollisionSoundsList::PlaySound("cue10", Vec3{}, 0.25f, 0);
    EXPECT_EQ(CollisionSoundsList::GetCount(), CollisionSoundsList::kMaxRequests);
    EXPECT_NEAR(CollisionSoundsList::GetRequest(10)->volume, 0.5f, 1e-6f);
}

TEST_F(CollisionSoundsListTest, NamesThatCannotBeCuesAreRefused) {
    const std::string longest(CollisionSoundsList::kMaxCueNameLength, 'a');
    const std::string tooLong = longest + "b";
    CollisionSoundsList::PlaySound(nullptr, Vec3{}, 1.0f, 0);
    CollisionSoundsList::PlaySound("", Vec3{}, 1.0f, 0);
    CollisionSoundsList::PlaySound(tooLong.c_str(), Vec3{}, 1.0f, 0);
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1u);
    // A cut name would merge with, or play, another cue.
    CollisionSoundsList::PlaySound(longest.c_str(), Vec3{}, 1.0f, 0);
    ASSERT_EQ(CollisionSoundsList::GetCount(), 1u);
    EXPECT_EQ(CollisionSoundsList::GetRequest(0)->cue.c_str(), longest);
}

TEST_F(CollisionSoundsListTest, UpdatePlaysEachRequestOnceInArrivalOrderAndEmptiesTheList) {
    CollisionSoundsList::Update(); // nothing listed: nothing played
    EXPECT_TRUE(PlayedSounds().empty());
    CollisionSoundsList::PlaySound("b", Vec3{1, 2, 3}, 0.5f, 0);
    CollisionSoundsList::PlaySound("a", Vec3{4, 5, 6}, 0.25f, 9);
    CollisionSoundsList::PlaySound("b", Vec3{7, 8, 9}, 0.75f, 0);
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds(), (std::vector<PlayedSound>{{"b", Vec3{7, 8, 9}, 1.0f}, {"a", Vec3{4, 5, 6}, 0.25f}}));
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds().size(), 2u);

    // A request made while the list plays waits for the next Update.
    CollisionSoundsList::SetPlayFunction([](const char* cue, const Vec3& point, float volume) {
        RecordPlay(cue, point, volume);
        if (std::string(cue) == "first") CollisionSoundsList::PlaySound("second", point, volume, 0);
    });
    PlayedSounds().clear();
    CollisionSoundsList::PlaySound("first", Vec3{}, 0.5f, 0);
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds().size(), 1u);
    EXPECT_EQ(CollisionSoundsList::GetCount(), 1u);
    CollisionSoundsList::Update();
    ASSERT_EQ(PlayedSounds().size(), 2u);
    EXPECT_EQ(PlayedSounds()[1].cue, "second");

    CollisionSoundsList::PlaySound("dropped", Vec3{}, 0.5f, 0);
    CollisionSoundsList::Clear();
    CollisionSoundsList::Update();
    EXPECT_EQ(PlayedSounds().size(), 2u);
}

TEST_F(CollisionSoundsListTest, TheMaterialServicesForwardToTheList) {
    SetGameMaterialServices(&GetEntityMaterialServices());
    GameMaterialServices& services = GetGameMaterialServices();
    services.PlayCollisionSound("metal_hit", Vec3{1, 0, 0}, 0.5f, 2);
    ASSERT_EQ(CollisionSoundsList::GetCount(), 1u);
    EXPECT_EQ(CollisionSoundsList::GetRequest(0)->priority, 2);
    services.UpdateCollisionSounds();
    EXPECT_EQ(PlayedSounds(), (std::vector<PlayedSound>{{"metal_hit", Vec3{1, 0, 0}, 0.5f}}));
    services.PlayCollisionSound("metal_hit", Vec3{1, 0, 0}, 0.5f, 2);
    services.ClearCollisionSounds();
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    EXPECT_FALSE(services.SpawnBoundEffect("sparks", Matrix4{}, nullptr, 0));
}

// The default player over the sound system on a loopback device.
class CollisionSoundsPlayTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        CollisionSoundsList::Clear();
        CollisionSoundsList::SetPlayFunction(nullptr);
    }
    void TearDown() override {
        CollisionSoundsList::Clear();
        test::SoundTest::TearDown();
    }
};

TEST_F(CollisionSoundsPlayTest, EachRequestPlaysItsCueOnceThroughTheSoundSystem) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    for (int i = 0; i < 5; ++i) CollisionSoundsList::PlaySound("tone_short", Vec3{0, 0, -2}, 0.3f, 0);
    CollisionSoundsList::PlaySound("tone", Vec3{0, 0, -2}, 0.3f, 0);
    CollisionSoundsList::PlaySound("no_such_cue", Vec3{0, 0, -2}, 0.3f, 0);
    ASSERT_EQ(sound.GetLiveCueCount(), 0u);
    CollisionSoundsList::Update();
    EXPECT_EQ(sound.GetLiveCueCount(), 2u);
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    EXPECT_GT(Render(0.05).Rms(0), 0.0);
}

TEST_F(CollisionSoundsPlayTest, WithoutASoundSystemTheListIsEmptiedSilently) {
    ASSERT_EQ(SoundSystem::Get(), nullptr);
    CollisionSoundsList::PlaySound("tone_short", Vec3{}, 0.3f, 0);
    CollisionSoundsList::Update();
    EXPECT_EQ(CollisionSoundsList::GetCount(), 0u);
    EXPECT_EQ(SoundErrors(), 0);
}

} // namespace
} // namespace kyv::game
