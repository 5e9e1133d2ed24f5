// The frame's break sound list (the 16-request limit, the 50-unit cut from
// the nearest listener, Update playing each request once through the sound
// system), the explosion's least form (the container's message for the
// explosion definition, the message for a definition of another class) and
// the entity services the game installs for the world.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "entities/BreakSoundsList.h"
#include "entities/EntityGameServices.h"
#include "entities/PhysExplosion.h"
#include "script/ScriptServer.h"
#include "sound/SoundTestSupport.h"
#include "support/LogCapture.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"

namespace kyv::game {
namespace {

struct PlayedBreak {
    std::string cue;
    Vec3 position;
    bool operator==(const PlayedBreak&) const = default;
};

std::vector<PlayedBreak>& PlayedBreaks() {
    static std::vector<PlayedBreak> played;
    return played;
}

void RecordBreak(const char* cue, const Vec3& position) {
    PlayedBreaks().push_back({cue, position});
}

class BreakSoundsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        BreakSoundsList::Clear();
        BreakSoundsList::SetPlayFunction(&RecordBreak);
        PlayedBreaks().clear();
    }
    void TearDown() override {
        BreakSoundsList::Clear();
        BreakSoundsList::SetPlayFunction(nullptr);
        m_log.reset();
    }
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(BreakSoundsListTest, SixteenRequestsAFrameArePlayedOnceInOrderAndTheRestDropped) {
    for (int i = 0; i < 20; ++i) BreakSoundsList::PlaySound("crash", Vec3{float(i), 0, 0});
    ASSERT_EQ(BreakSoundsList::GetCount(), BreakSoundsList::kMaxRequests);
    EXPECT_EQ(BreakSoundsList::GetRequest(15)->position, (Vec3{15, 0, 0}));
    EXPECT_EQ(BreakSoundsList::GetRequest(16), nullptr);
    BreakSoundsList::Update();
    ASSERT_EQ(PlayedBreaks().size(), 16u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_EQ(PlayedBreaks()[i], (PlayedBreak{"crash", Vec3{float(i), 0, 0}}));
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
    // The next frame has room again; a cleared list plays nothing.
    BreakSoundsList::PlaySound("crash", Vec3{});
    EXPECT_EQ(BreakSoundsList::GetCount(), 1u);
    BreakSoundsList::Clear();
    BreakSoundsList::Update();
    EXPECT_EQ(PlayedBreaks().size(), 16u);
}

TEST_F(BreakSoundsListTest, NamesThatCannotBeCuesAreRefused) {
    const std::string longest(BreakSoundsList::kMaxCueNameLength, 'a');
    BreakSoundsList::PlaySound(nullptr, Vec3{});
    BreakSoundsList::PlaySound("", Vec3{});
    BreakSoundsList::PlaySound((longest + "b").c_str(), Vec3{});
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
    BreakSoundsList::PlaySound(longest.c_str(), Vec3{});
    ASSERT_EQ(BreakSoundsList::GetCount(), 1u);
    EXPECT_EQ(BreakSoundsList::GetRequest(0)->cue.c_str(), longest);
}

TEST_F(BreakSoundsListTest, TheServicesForwardBreakSoundsToTheList) {
    ai::GameEntityServices& services = GetEntityGameServices();
    services.PlayBreakSound("crash", Vec3{1, 2, 3});
    ASSERT_EQ(BreakSoundsList::GetCount(), 1u);
    services.UpdateBreakSounds();
    EXPECT_EQ(PlayedBreaks(), (std::vector<PlayedBreak>{{"crash", Vec3{1, 2, 3}}}));
    services.PlayBreakSound("crash", Vec3{});
    services.ClearBreakSounds();
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
}

// The default player over the sound system on a loopback device.
class BreakSoundsPlayTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        BreakSoundsList::Clear();
        BreakSoundsList::SetPlayFunction(nullptr);
    }
    void TearDown() override {
        BreakSoundsList::Clear();
        test::SoundTest::TearDown();
    }
};

TEST_F(BreakSoundsPlayTest, BreaksWithinFiftyUnitsOfTheNearestListenerPlayTheirCues) {
    SoundSystem& sound = Start();
    ASSERT_TRUE(m_started);
    sound.SetListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{100, 0, 0}, Vec3{});
    BreakSoundsList::PlaySound("tone_short", Vec3{100, 0, 49.9f});
    BreakSoundsList::PlaySound("tone_short", Vec3{100, 0, -50.1f}); // too far
    BreakSoundsList::PlaySound("tone_short", Vec3{0, 0, 0});        // far from the first listener
    EXPECT_EQ(BreakSoundsList::GetCount(), 1u);
    // A second listener in split screen hears its own surroundings.
    sound.SetSecondListener(Vec3{0, 0, -1}, Vec3{0, 1, 0}, Vec3{0, 0, 10}, Vec3{});
    sound.SetSecondListenerInUse(true);
    BreakSoundsList::PlaySound("tone_short", Vec3{0, 0, 0});
    BreakSoundsList::PlaySound("no_such_cue", Vec3{0, 0, 0});
    EXPECT_EQ(BreakSoundsList::GetCount(), 3u);
    ASSERT_EQ(sound.GetLiveCueCount(), 0u);
    BreakSoundsList::Update();
    EXPECT_EQ(sound.GetLiveCueCount(), 2u);
    EXPECT_EQ(BreakSoundsList::GetCount(), 0u);
}

// --- The explosion's least form ----------------------------------------------------------

class PhysExplosionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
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

TEST_F(PhysExplosionTest, NoExplosionCanBeMadeYetAndADefinitionOfAnotherClassIsRemoved) {
    struct Case {
        const char* def;
        const char* error;
    };
    const Case cases[] = {
        {"blast", "SpawnEntity: could create entity of class 'PhysExplosion' for entityDef 'blast'"},
        {"marker", "EntityDef 'marker' is not PhysExplosion"},
        {"nothing", "SpawnEntity: no entityDef 'nothing' for entity 'n/a'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        m_log->Clear();
        // Through the services the world calls, with a breakable as inflictor.
        ai::BaseEntity inflictor;
        EXPECT_EQ(GetEntityGameServices().SpawnExplosion(c.def, Vec3{1, 2, 3}, &inflictor), nullptr);
        EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
        EXPECT_TRUE(m_log->Has(LOG_ERROR, c.error)) << testing::PrintToString(m_log->Lines());
    }
    // The entity of the other class was made and removed at once.
    const ai::EntityList& all = m_container->GetAllEntities();
    ASSERT_EQ(all.GetCount(), 1);
    EXPECT_TRUE(all.GetAt(0)->IsRemoved());
    EXPECT_EQ(SpawnPhysExplosion(nullptr, Vec3{}), nullptr);
}

} // namespace
} // namespace kyv::game
