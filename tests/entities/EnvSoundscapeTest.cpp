// The soundscape entities over a sound system on a loopback device (the
// sound tests' tone bank) and a physics world for their line of sight: map
// keys, the nearer entity winning and loops common to two soundscapes going
// on, walls, disabling the active entity, removal, saved games, the manager's
// 100 sources and cut records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/EnvSoundscape.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

constexpr const char* kSoundscapeDefs = "Def = { soundscape = { class = 'EnvSoundscape' } }";

// yard and hall share the tone loop at other levels; hall adds tone_ui.
// cellar names a cue no bank has.
constexpr const char* kSoundscapes = R"(
Sndscape = {
    yard = { { type = "loop", name = "tone", volume = 0.5 } },
    hall = { { type = "loop", name = "tone", volume = 1.0 }, { type = "loop", name = "tone_ui", volume = 0.8 } },
    cellar = { { type = "loop", name = "no_such_cue" }, { type = "loop", name = "tone_movies" } },
}
)";

class EnvSoundscapeTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        m_folder.Put("sounds/soundscapes.sndscape", kSoundscapes);
        m_sound = &Start();
        ASSERT_TRUE(m_started);
        m_scapes = m_sound->GetSoundscapes();
        ASSERT_NE(m_scapes, nullptr);
        test::StartEntityLibraryWorld(kSoundscapeDefs, m_defs);
        if (HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        GetGameTimer().SetGameTime(100.0f);
        m_log->Clear();
    }
    void TearDown() override {
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetGameTimer().SetGameTime(0.0f);
        test::SoundTest::TearDown();
    }

    // A map entity at the position, read and post-loaded.
    EnvSoundscape* Read(const std::string& name, const Vec3& at, const std::string& attributes) {
        const std::string text = "<Entity Name=\"" + name + "\" Def=\"soundscape\" Pos=\"" + std::to_string(at.x) +
                                 " " + std::to_string(at.y) + " " + std::to_string(at.z) + "\" " + attributes + "/>";
        xml::Document document;
        EXPECT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        const ai::EntityId id = m_container->ReadEntity(xml::Node(document.Root().first_child()));
        BaseEntity* entity = m_container->GetEntity(id);
        EXPECT_NE(entity, nullptr) << text;
        if (entity == nullptr) return nullptr;
        EXPECT_TRUE(entity->PostLoad());
        return EnvSoundscape::Cast(entity);
    }
    EnvSoundscape* Scape(const std::string& name, const Vec3& at, const char* soundscape) {
        return Read(name, at, std::string("soundscape=\"") + soundscape + "\" enable=\"1\"");
    }
    // Listener 1 at the point for a few sound frames (the manager asks its
    // sources at each).
    void ListenAt(const Vec3& at) {
        m_sound->SetListener(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, at, Vec3{});
        Render(0.05);
    }
    void Wall(const Vec3& centre, const Vec3& halfExtents, uint32_t group) {
        ASSERT_NE(PhysicsWorld::CreateStaticBox(nullptr, halfExtents, Matrix4::FromTranslation(centre), group), nullptr);
    }
    // Removes the entities and deletes them (the destructor leaves the
    // manager).
    void Delete(std::vector<BaseEntity*> entities) {
        for (BaseEntity* entity : entities) entity->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    }
    // The target level of the loop of the cue, -1 when none plays.
    float LoopTarget(const char* cue) const {
        const CueId id = m_sound->FindCue(cue);
        for (const SoundscapeManager::Loop& loop : m_scapes->GetLoops())
            if (loop.id == id && m_sound->IsCueLive(loop.handle)) return loop.target;
        return -1.0f;
    }
    CueHandle LoopHandle(const char* cue) const {
        const CueId id = m_sound->FindCue(cue);
        for (const SoundscapeManager::Loop& loop : m_scapes->GetLoops())
            if (loop.id == id) return loop.handle;
        return kNoCueHandle;
    }
    static bool Input(BaseEntity* entity, const char* name) {
        return entity->AcceptEvent(name, nullptr, nullptr, ai::Variant());
    }

    SoundSystem* m_sound = nullptr;
    SoundscapeManager* m_scapes = nullptr;
    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
};

TEST_F(EnvSoundscapeTest, MapKeysAndTheConstructedEntity) {
    struct Case {
        const char* name;
        const char* attributes;
        const char* soundscape;
        bool enabled;
        const char* tag1;
        const char* tag8;
    };
    const Case cases[] = {
        {"keys", "soundscape=\"yard\" enable=\"1\" pos1=\"gate\" pos8=\"well\"", "yard", true, "gate", "well"},
        // The loader's absent bool is false: a map entity must say enable.
        {"absent keys", "", "", false, "", ""},
        {"disabled", "soundscape=\"hall\" enable=\"no\"", "hall", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnvSoundscape* scape = Read(c.name, Vec3{}, c.attributes);
        ASSERT_NE(scape, nullptr);
        EXPECT_STREQ(scape->m_soundscapeName.c_str(), c.soundscape);
        EXPECT_EQ(scape->m_enabled, c.enabled);
        EXPECT_STREQ(scape->m_tag1.c_str(), c.tag1);
        EXPECT_STREQ(scape->m_tag8.c_str(), c.tag8);
        EXPECT_EQ(scape->m_radius, EnvSoundscape::kDefaultRadius);
        EXPECT_FALSE(scape->IsUpdating());
        EXPECT_NE(scape->m_flags & ai::kEntityNoDrawing, 0);
        EXPECT_NE(scape->m_flags2 & ai::kEntityAlwaysVisible, 0);
        EXPECT_NE(scape->m_flags2 & ai::kEntityPoseOnly, 0);
        EXPECT_FALSE(scape->IsActive());
    }
    // Loading plays nothing.
    EXPECT_TRUE(m_scapes->GetLoops().empty());
    EXPECT_EQ(m_scapes->GetSourceCount(), 3u);
}

TEST_F(EnvSoundscapeTest, TheNearerSoundscapeWinsAndCommonLoopsGoOn) {
    EnvSoundscape* yard = Scape("yard", Vec3{0.0f, 0.0f, 0.0f}, "yard");
    EnvSoundscape* hall = Scape("hall", Vec3{20.0f, 0.0f, 0.0f}, "hall");
    ASSERT_NE(yard, nullptr);
    ASSERT_NE(hall, nullptr);
    struct Step {
        float x; // the listener on the line between them
        const EnvSoundscape* active;
        float tone, toneUi; // the loops' target levels (-1: not playing)
    };
    const Step steps[] = {
        {5.0f, yard, 0.5f, -1.0f},
        {9.0f, yard, 0.5f, -1.0f},
        // Equally far: the active one stays (either way round).
        {10.0f, yard, 0.5f, -1.0f},
        {11.0f, hall, 1.0f, 0.8f},
        {10.0f, hall, 1.0f, 0.8f},
        {9.5f, yard, 0.5f, 0.0f},
        // tone_ui, barely faded in, has faded out and stopped.
        {-3.0f, yard, 0.5f, -1.0f},
    };
    CueHandle tone = kNoCueHandle;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.x);
        ListenAt(Vec3{step.x, 0.0f, 0.0f});
        EXPECT_EQ(yard->IsActive(), step.active == yard);
        EXPECT_EQ(hall->IsActive(), step.active == hall);
        EXPECT_FLOAT_EQ(LoopTarget("tone"), step.tone);
        if (step.toneUi >= 0.0f) {
            EXPECT_FLOAT_EQ(LoopTarget("tone_ui"), step.toneUi);
        } else {
            EXPECT_EQ(LoopHandle("tone_ui"), kNoCueHandle);
        }
        // The loop both soundscapes hold is one cue from first to last.
        if (tone == kNoCueHandle) tone = LoopHandle("tone");
        EXPECT_EQ(LoopHandle("tone"), tone);
    }
    EXPECT_GT(Render(0.1).Rms(0), 0.0);
}

TEST_F(EnvSoundscapeTest, AWallHidesAnEntityBeyondItsRadius) {
    struct Case {
        const char* name;
        float distance; // from the listener, along -z
        bool wall;      // a wall 1 unit in front of the listener
        uint32_t group; // the wall's collision group
        bool active;
    };
    const Case cases[] = {
        {"in sight", 10.0f, false, 0, true},
        {"behind level geometry", 10.0f, true, kPhysicsGroupStatic, false},
        {"behind level geometry, just out of the radius", 2.2f, true, kPhysicsGroupStatic, false},
        {"behind level geometry, within the radius", 1.8f, true, kPhysicsGroupStatic, true},
        {"behind a prop", 10.0f, true, kPhysicsGroupDefault, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsWorld::Reset();
        ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f));
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        if (c.wall) Wall(Vec3{0.0f, 0.0f, -1.0f}, Vec3{5.0f, 5.0f, 0.1f}, c.group);
        EnvSoundscape* scape = Scape(c.name, Vec3{0.0f, 0.0f, -c.distance}, "yard");
        ASSERT_NE(scape, nullptr);
        for (int frame = 0; frame < 3; ++frame) ListenAt(Vec3{});
        EXPECT_EQ(scape->IsActive(), c.active);
        EXPECT_EQ(LoopTarget("tone") == 0.5f, c.active);
        Delete({scape});
        EXPECT_EQ(m_scapes->GetActiveSource(), nullptr);
        EXPECT_TRUE(m_scapes->GetLoops().empty()); // a deleted active entity stops its soundscape at once
    }
}

TEST_F(EnvSoundscapeTest, DisablingTheActiveEntityKeepsItsSoundscapeUntilAnotherTakesOver) {
    EnvSoundscape* yard = Scape("yard", Vec3{0.0f, 0.0f, 0.0f}, "yard");
    EnvSoundscape* hall = Scape("hall", Vec3{30.0f, 0.0f, 0.0f}, "hall");
    ASSERT_NE(yard, nullptr);
    ASSERT_NE(hall, nullptr);
    ASSERT_TRUE(Input(hall, "Disable"));
    ListenAt(Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_TRUE(yard->IsActive());
    ASSERT_TRUE(Input(hall, "Enable"));
    ASSERT_TRUE(Input(yard, "Disable"));
    EXPECT_FALSE(yard->m_enabled);
    EXPECT_TRUE(yard->IsActive()); // the input alone changes nothing
    EXPECT_FLOAT_EQ(LoopTarget("tone"), 0.5f);
    // The next frame the farther hall takes over from the disabled yard.
    ListenAt(Vec3{1.0f, 0.0f, 0.0f});
    EXPECT_FALSE(yard->IsActive());
    EXPECT_TRUE(hall->IsActive());
    EXPECT_FLOAT_EQ(LoopTarget("tone_ui"), 0.8f);
    // A disabled entity never takes over, however near.
    ListenAt(Vec3{0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(hall->IsActive());
    // Deleting an entity that is not active leaves the soundscape playing.
    Delete({yard});
    EXPECT_TRUE(hall->IsActive());
    EXPECT_FLOAT_EQ(LoopTarget("tone"), 1.0f);
}

TEST_F(EnvSoundscapeTest, SavedGamesRestoreTheActiveSoundscape) {
    EnvSoundscape* yard = Scape("yard", Vec3{0.0f, 0.0f, 0.0f}, "yard");
    EnvSoundscape* cellar = Scape("cellar", Vec3{40.0f, 0.0f, 0.0f}, "cellar");
    ASSERT_NE(yard, nullptr);
    ASSERT_NE(cellar, nullptr);
    yard->m_tag1 = "gate";
    yard->m_radius = 3.5f;
    ListenAt(Vec3{});
    ASSERT_TRUE(yard->IsActive());
    BinaryBuffer yardImage, cellarImage;
    ASSERT_TRUE(yard->SaveState(yardImage));
    ASSERT_TRUE(cellar->SaveState(cellarImage));
    Delete({yard, cellar});
    ASSERT_TRUE(m_scapes->GetLoops().empty());

    // Loading a game: the entities come back from the level, then their
    // states. With s_debugSoundscapes on, every named soundscape's missing
    // cues are reported, and only the saved active one plays.
    SetCvar("s_debugSoundscapes", "1");
    EnvSoundscape* yardAgain = Read("yard", Vec3{}, "");
    EnvSoundscape* cellarAgain = Read("cellar", Vec3{}, "");
    ASSERT_NE(yardAgain, nullptr);
    ASSERT_NE(cellarAgain, nullptr);
    m_log->Clear();
    ASSERT_TRUE(cellarAgain->RestoreState(cellarImage));
    EXPECT_EQ(cellarImage.GetRemaining(), 0u);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Soundscapes: Failed to find sound 'no_such_cue' for 'loop' command"));
    EXPECT_TRUE(m_scapes->GetLoops().empty());
    EXPECT_FALSE(cellarAgain->IsActive());
    ASSERT_TRUE(yardAgain->RestoreState(yardImage));
    EXPECT_EQ(yardImage.GetRemaining(), 0u);
    EXPECT_TRUE(yardAgain->IsActive());
    EXPECT_FLOAT_EQ(LoopTarget("tone"), 0.5f);
    EXPECT_STREQ(yardAgain->m_soundscapeName.c_str(), "yard");
    EXPECT_TRUE(yardAgain->m_enabled);
    EXPECT_STREQ(yardAgain->m_tag1.c_str(), "gate");
    EXPECT_EQ(yardAgain->m_radius, 3.5f);
    EXPECT_EQ(yardAgain->GetWorldPosition().x, 0.0f);
    EXPECT_EQ(cellarAgain->GetWorldPosition().x, 40.0f);
    // The restored yard holds on: the listener stands at it.
    ListenAt(Vec3{});
    EXPECT_TRUE(yardAgain->IsActive());

    // A level's entity reports its soundscape's missing cues when it loads.
    m_log->Clear();
    ASSERT_NE(Scape("cellar2", Vec3{80.0f, 0.0f, 0.0f}, "cellar"), nullptr);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Soundscapes: Failed to find sound 'no_such_cue' for 'loop' command"));
}

TEST_F(EnvSoundscapeTest, CutRecordsRestoreSafely) {
    EnvSoundscape* yard = Scape("yard", Vec3{0.0f, 0.0f, 0.0f}, "yard");
    ASSERT_NE(yard, nullptr);
    ListenAt(Vec3{});
    ASSERT_TRUE(yard->IsActive());
    BinaryBuffer image;
    ASSERT_TRUE(yard->SaveState(image));
    const uint32_t size = image.GetSize();
    Delete({yard});

    struct Case {
        uint32_t cut;
        bool restored; // the answer
        bool active;
    };
    const Case cases[] = {
        {0, false, false},
        {1, false, false},
        {size / 2, false, false},
        {size - 2, false, false},
        // Only the active byte is missing: the entity comes back inactive.
        {size - 1, true, false},
        {size, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut);
        BinaryBuffer part;
        ASSERT_TRUE(part.Write(image.GetData(), c.cut));
        part.SetReadPos(0);
        EnvSoundscape* target = Read("target" + std::to_string(c.cut), Vec3{50.0f, 0.0f, 0.0f}, "");
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->RestoreState(part), c.restored);
        EXPECT_LE(part.GetReadPos(), part.GetSize());
        EXPECT_EQ(target->IsActive(), c.active);
        Delete({target});
    }
}

TEST_F(EnvSoundscapeTest, TheHundredAndFirstEntityNeverPlays) {
    std::vector<BaseEntity*> first;
    for (uint32_t i = 0; i < SoundscapeManager::kMaxSources; ++i) {
        // Far away and disabled: registered, never in the way.
        EnvSoundscape* scape = Read("s" + std::to_string(i), Vec3{90.0f, 0.0f, 0.0f}, "soundscape=\"hall\"");
        ASSERT_NE(scape, nullptr);
        first.push_back(scape);
    }
    EnvSoundscape* last = Scape("last", Vec3{}, "yard");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(m_scapes->GetSourceCount(), SoundscapeManager::kMaxSources);
    ListenAt(Vec3{});
    EXPECT_FALSE(last->IsActive());
    EXPECT_TRUE(m_scapes->GetLoops().empty());
    // Room made later does not register it.
    Delete({first.back()});
    EXPECT_EQ(m_scapes->GetSourceCount(), SoundscapeManager::kMaxSources - 1);
    ListenAt(Vec3{});
    EXPECT_FALSE(last->IsActive());
    // One of the hundred, enabled, does play.
    ASSERT_TRUE(Input(first.front(), "Enable"));
    ListenAt(Vec3{});
    EXPECT_TRUE(EnvSoundscape::Cast(first.front())->IsActive());
}

} // namespace
} // namespace kyv::game
