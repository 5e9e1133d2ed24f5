// The sound entities over a sound system on a loopback device (the sound
// tests' tone bank): AmbientSound's map keys and start, its play, stop and
// fades against the game clock, its saved state and its block pool, and
// EnvSoundGroupVolume fading a group.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "core/Xml.h"
#include "entities/AmbientSound.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/SoundGroupVolume.h"
#include "script/ScriptServer.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

// The definitions the entities are made from. ambient sets nothing but the class, so tests that
// use it see the class defaults and the map keys, while ambient_tone shows values that come from
// the definition.
constexpr const char* kSoundEntityDefs = "Def = {"
                              " ambient = { class = 'AmbientSound' },"
                              " ambient_tone = { class = 'AmbientSound', sound = 'tone', start_silent = true },"
                              " group_volume = { class = 'EnvSoundGroupVolume' },"
                              "}";

// Puts an entity container on top of the sound tests' system. Read makes an entity as a map load
// would, Input sends it an event, and Frame or Run moves the clock, the entity and the sound
// output forward together, so no test depends on real time.
class SoundEntitiesTest : public test::SoundTest {
protected:
    void SetUp() override {
        test::SoundTest::SetUp();
        m_sound = &Start();
        ASSERT_TRUE(m_started);
        ASSERT_TRUE(InstallEntityLibraryClasses());
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
        ASSERT_TRUE(ai::RegisterGameClasses());
        NamedObjectRegistry::Clear();
        // The script fills the Def table before Load reads it, and the definitions are in place
        // before the container is created.
        ASSERT_TRUE(GetScriptServer().ExecuteString(kSoundEntityDefs, "defs"));
        ASSERT_TRUE(m_defs.Load());
        ai::SetEntityDefs(&m_defs);
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        // The clock starts at 100 s, so fades are timed from a start that is not zero.
        GetGameTimer().SetGameTime(100.0f);
        // Drops the messages of the setup, so that log checks see those of the test.
        m_log->Clear();
    }
    void TearDown() override {
        // The container goes first, while the definitions and the sound system its entities use
        // still exist. The global pointer is then cleared because m_defs is a member and dies with
        // the fixture.
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetGameTimer().SetDelta(0.0f);
        GetGameTimer().SetGameTime(0.0f);
        test::SoundTest::TearDown();
    }

    // A map entity: `<Entity Name Def Pos attributes/>` read and post-loaded.
    template <class T = AmbientSound> T* Read(const char* name, const std::string& attributes,
                                              const char* def = "ambient") {
        // The name and the attributes go into the XML as they are, so they must not hold
        // characters that need escaping there.
        const std::string text = std::string("<Entity Name=\"") + name + "\" Def=\"" + def + "\" Pos=\"0 0 -2\" " +
                                 attributes + "/>";
        xml::Document document;
        EXPECT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        const ai::EntityId id = m_container->ReadEntity(xml::Node(document.Root().first_child()));
        BaseEntity* entity = m_container->GetEntity(id);
        // ASSERT_ macros need a void function, so a failure here is recorded and returned as null;
        // callers check the result before they use it.
        EXPECT_NE(entity, nullptr) << text;
        if (entity == nullptr) return nullptr;
        EXPECT_TRUE(entity->PostLoad());
        // The cast is not checked: def must name a definition whose class is T.
        return static_cast<T*>(entity);
    }
    // One game frame of dt seconds: the clock, the container's update of the
    // entity, then the sound system over dt of rendered output.
    void Frame(BaseEntity* entity, float dt = 0.05f) {
        GameTimer& timer = GetGameTimer();
        timer.SetGameTime(timer.GetGameTime() + dt);
        timer.SetDelta(dt);
        timer.IncrementFrameCounter();
        // Updates the given entity alone. Others made in the same test do not think during this
        // frame, though their cues go on sounding in Render.
        m_container->UpdateEntity(entity, dt);
        Render(dt);
    }
    void Run(BaseEntity* entity, float seconds) {
        // Rounds to whole frames of 0.05 s, so 0.15 gives 3. Plain truncation could lose a frame
        // when the division lands just below a whole number.
        for (int32_t i = 0, n = int32_t(std::lround(seconds / 0.05f)); i < n; ++i) Frame(entity);
    }
    // Sends a named event with a float parameter and returns whether the entity accepted it.
    // Inputs that need no value, such as Stop, are given 0.
    static bool Input(BaseEntity* entity, const char* name, float value) {
        ai::Variant parameter;
        parameter.SetFloat(value);
        return entity->AcceptEvent(name, nullptr, nullptr, parameter);
    }
    static float CueVolume(const AmbientSound* sound) {
        // Without an emitter the result is -1, which no valid volume equals, so a check fails
        // cleanly and no null pointer is followed.
        return sound->m_soundEmitter != nullptr ? sound->m_soundEmitter->GetVolume(AmbientSound::kCueKey) : -1.0f;
    }
    static bool Playing(const AmbientSound* sound) { return sound->IsSoundPlaying(AmbientSound::kCueKey); }

    SoundSystem* m_sound = nullptr;
    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
};

TEST_F(SoundEntitiesTest, MapKeysAndTheStartAfterLoading) {
    struct Case {
        const char* name;
        const char* attributes;
        float volume;
        int32_t flags;
        float maxDistance;
        bool active;
        const char* error; // null: none
    };
    // An empty attribute list shows the defaults: volume 1, flags 0, distance 1, active. A volume
    // outside 0 to 1 is logged and moved to the nearer end, so 1.5 becomes 1 and -0.25 becomes 0.
    const Case cases[] = {
        {"keys", "soundname=\"tone\" volume=\"0.5\" flags=\"3\" max_distance=\"12\"", 0.5f, 3, 12.0f, true, nullptr},
        {"absent keys", "", 1.0f, 0, 1.0f, true, nullptr},
        {"silent", "start_silent=\"1\"", 1.0f, 0, 1.0f, false, nullptr},
        {"loud", "volume=\"1.5\"", 1.0f, 0, 1.0f, true,
         "Bad 'volume' field value (1.500) for AmbientSound 'loud' (allowed range is [0, 1])"},
        {"negative", "volume=\"-0.25\"", 0.0f, 0, 1.0f, true,
         "Bad 'volume' field value (-0.250) for AmbientSound 'negative' (allowed range is [0, 1])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        AmbientSound* sound = Read(c.name, c.attributes);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->m_volume, c.volume);
        EXPECT_EQ(sound->m_cueFlags, c.flags);
        EXPECT_EQ(sound->m_maxDistance, c.maxDistance);
        EXPECT_EQ(sound->IsActive(), c.active);
        EXPECT_EQ(sound->IsUpdating(), c.active);
        // An active entity waits for the start delay before its first think, so nothing has
        // started yet when PostLoad returns. A silent one has no delay and stays off the updating
        // list.
        EXPECT_FLOAT_EQ(sound->m_thinkDelay, c.active ? AmbientSound::kStartDelay : 0.0f);
        EXPECT_FALSE(sound->IsStarted());
        EXPECT_NE(sound->m_flags & ai::kEntityNoDrawing, 0);
        if (c.error != nullptr) {
            EXPECT_EQ(m_log->Count(LOG_ERROR), 1);
            EXPECT_TRUE(m_log->Has(LOG_ERROR, c.error)) << testing::PrintToString(m_log->Lines());
        } else {
            EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
        }
    }
    // A volume that is not a number is as bad, and silent.
    AmbientSound* nan = Read("nan", "start_silent=\"1\"");
    ASSERT_NE(nan, nullptr);
    // Set in the field directly, then PostLoad runs again. NaN compares false with both ends of
    // the range, so a plain test for below 0 or above 1 would let it through.
    nan->m_volume = std::numeric_limits<float>::quiet_NaN();
    m_log->Clear();
    EXPECT_TRUE(nan->PostLoad());
    EXPECT_EQ(nan->m_volume, 0.0f);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Bad 'volume' field value (nan) for AmbientSound 'nan' (allowed range is [0, 1])"));

    // A definition's sound and start_silent; spawned entities wait off the
    // updating list.
    auto* spawned = static_cast<AmbientSound*>(m_container->SpawnEntityByDefName("spawned", "ambient_tone"));
    ASSERT_NE(spawned, nullptr);
    EXPECT_STREQ(spawned->m_soundName.c_str(), "tone");
    EXPECT_TRUE(spawned->m_startSilent);
    EXPECT_FALSE(spawned->IsUpdating());
    EXPECT_TRUE(spawned->SetSound("tone_short"));
    EXPECT_FALSE(spawned->SetSound("no_such_cue"));
    // The name is stored even though SetSound returned false for the unknown cue.
    EXPECT_STREQ(spawned->m_soundName.c_str(), "no_such_cue");
}

TEST_F(SoundEntitiesTest, ALoopPlaysUntilStoppedAndAOneShotEndsTheEntity) {
    AmbientSound* loop = Read("loop", "soundname=\"tone\" volume=\"0.5\" flags=\"3\"");
    ASSERT_NE(loop, nullptr);
    Frame(loop); // the start delay of 0.1 s
    EXPECT_FALSE(loop->IsStarted());
    // Two more frames make 0.15 s in all, which is past the start delay.
    Run(loop, 0.1f);
    ASSERT_TRUE(loop->IsStarted());
    EXPECT_TRUE(Playing(loop));
    EXPECT_FLOAT_EQ(CueVolume(loop), 0.5f);
    // Checks the rendered samples too, since a cue can be reported as playing and yet be silent.
    EXPECT_GT(Render(0.05).Rms(0), 0.0);
    Run(loop, 1.0f);
    EXPECT_TRUE(loop->IsStarted());
    EXPECT_TRUE(Input(loop, "Stop", 0.0f));
    EXPECT_FALSE(loop->IsActive());
    EXPECT_FALSE(loop->IsStarted());
    EXPECT_FALSE(loop->IsUpdating());
    EXPECT_FALSE(Playing(loop));

    // tone_short lasts 0.1 s: the entity stops itself, and Play starts it again.
    AmbientSound* shot = Read("shot", "soundname=\"tone_short\" flags=\"3\"");
    ASSERT_NE(shot, nullptr);
    Run(shot, 0.15f);
    ASSERT_TRUE(shot->IsStarted());
    Run(shot, 0.5f);
    EXPECT_FALSE(shot->IsActive());
    EXPECT_FALSE(shot->IsUpdating());
    EXPECT_TRUE(Input(shot, "Play", 0.0f));
    EXPECT_TRUE(shot->IsActive());
    // Play leaves no delay, so a single frame is enough to start the cue, unlike the start after
    // loading.
    EXPECT_FLOAT_EQ(shot->m_thinkDelay, 0.0f);
    Frame(shot);
    EXPECT_TRUE(shot->IsStarted());

    // A cue no bank has: active, never started, tried 20 times a second.
    AmbientSound* missing = Read("missing", "soundname=\"no_such_cue\"");
    ASSERT_NE(missing, nullptr);
    Run(missing, 0.5f);
    EXPECT_TRUE(missing->IsActive());
    EXPECT_FALSE(missing->IsStarted());
    // The interval less one frame of 0.05 s is left, so a failed start still schedules the next
    // try.
    EXPECT_FLOAT_EQ(missing->m_thinkDelay, AmbientSound::kUpdateInterval - 0.05f);

    // Flags outside 0 .. 3 are logged and play flat.
    m_log->Clear();
    AmbientSound* bad = Read("bad", "soundname=\"tone\" flags=\"7\"");
    ASSERT_NE(bad, nullptr);
    Run(bad, 0.15f);
    EXPECT_TRUE(bad->IsStarted());
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "Bad flags (7) for AmbientSound 'bad'"));

    // Removal stops the cues (after the tone's release).
    const uint32_t live = m_sound->GetLiveCueCount();
    ASSERT_GT(live, 0u);
    bad->Remove();
    Render(0.5);
    EXPECT_EQ(m_sound->GetLiveCueCount(), live - 1);
}

TEST_F(SoundEntitiesTest, FadesFollowTheGameClock) {
    struct Sample {
        float at;   // seconds after the input
        float fade; // the factor then; < 0: the entity has stopped
    };
    struct Row {
        const char* name;
        const char* input;
        float duration;
        bool playingBefore;
        std::vector<Sample> samples;
    };
    // The factor moves in a straight line: a fade out over 2 s from 1 stands at 1 - 0.5/2 = 0.75
    // after 0.5 s. The last sample of that row is one frame past the end, by which time the entity
    // must have stopped itself.
    const Row rows[] = {
        {"FadeOut 2 at factor 1", "FadeOut", 2.0f, true, {{0.5f, 0.75f}, {1.0f, 0.5f}, {1.5f, 0.25f}, {2.05f, -1}}},
        {"FadeIn 0 from silence takes half a second", "FadeIn", 0.0f, false, {{0.25f, 0.5f}, {0.5f, 1.0f}, {1.0f, 1.0f}}},
        {"FadeIn 1 from silence", "FadeIn", 1.0f, false, {{0.5f, 0.5f}, {1.0f, 1.0f}}},
        {"FadeOut on an inactive entity does nothing", "FadeOut", 1.0f, false, {{0.5f, 1.0f}, {1.0f, 1.0f}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AmbientSound* sound = Read(row.name, "soundname=\"tone\" flags=\"3\"", "ambient");
        ASSERT_NE(sound, nullptr);
        if (row.playingBefore) {
            Run(sound, 0.15f);
            ASSERT_TRUE(Playing(sound));
        } else {
            // A loaded entity is active, so it must be stopped for the fade to begin from silence.
            sound->Stop();
        }
        // The input is accepted even in the row where it has no effect.
        ASSERT_TRUE(Input(sound, row.input, row.duration));
        float elapsed = 0.0f;
        for (const Sample& sample : row.samples) {
            // Sample times count from the input, so just the difference from the previous sample
            // is run.
            Run(sound, sample.at - elapsed);
            elapsed = sample.at;
            SCOPED_TRACE(sample.at);
            if (sample.fade < 0.0f) {
                EXPECT_FALSE(sound->IsActive());
                EXPECT_FALSE(Playing(sound));
                EXPECT_EQ(sound->GetFade(), 0.0f);
                continue;
            }
            // The tolerance is a little over one frame of the 2 s fade (0.05/2 = 0.025) but less
            // than one frame of the half-second fade (0.05/0.5 = 0.1), so a fade in that lags by a
            // frame fails.
            EXPECT_NEAR(sound->GetFade(), sample.fade, 0.03f);
            // The map volume is 1 here, so the cue's volume equals the fade factor.
            if (Playing(sound)) {
                EXPECT_NEAR(CueVolume(sound), sample.fade, 0.03f);
            }
        }
        // Removes the entity so that its cue does not sound on into the next row.
        sound->Remove();
    }
}

TEST_F(SoundEntitiesTest, PlayAfterACompletedFadeOutStartsSilent) {
    AmbientSound* sound = Read("wind", "soundname=\"tone\" flags=\"3\"");
    ASSERT_NE(sound, nullptr);
    Run(sound, 0.15f);
    ASSERT_TRUE(Input(sound, "FadeOut", 0.2f));
    Run(sound, 0.3f);
    ASSERT_FALSE(sound->IsActive());
    ASSERT_TRUE(Input(sound, "Play", 0.0f));
    Frame(sound);
    ASSERT_TRUE(Playing(sound));
    // Play does not reset the fade: the factor stays at exactly 0 after the fade out, so the cue
    // runs unheard until a FadeIn raises it.
    EXPECT_EQ(CueVolume(sound), 0.0f);
    ASSERT_TRUE(Input(sound, "FadeIn", 0.5f));
    Run(sound, 0.6f);
    EXPECT_FLOAT_EQ(CueVolume(sound), 1.0f);
}

TEST_F(SoundEntitiesTest, SavedStateComesBackAndARestoredCueStartsAgain) {
    AmbientSound* saved = Read("saved", "soundname=\"tone\" volume=\"0.8\" flags=\"2\" max_distance=\"9\"");
    ASSERT_NE(saved, nullptr);
    Run(saved, 0.15f);
    ASSERT_TRUE(Input(saved, "FadeOut", 2.0f));
    Run(saved, 0.5f);
    BinaryBuffer image;
    ASSERT_TRUE(saved->SaveState(image));
    const uint32_t size = image.GetSize();

    // Loaded silent and with default keys, so the active state and the other values checked below
    // can come from the image alone.
    AmbientSound* restored = Read("restored", "start_silent=\"1\"");
    ASSERT_NE(restored, nullptr);
    // Reading begins where the position stands, so the buffer is wound back after the write.
    image.SetReadPos(0);
    ASSERT_TRUE(restored->RestoreState(image));
    // Nothing left over means that RestoreState reads exactly what SaveState wrote; a field added
    // to one must be added to the other.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_STREQ(restored->m_soundName.c_str(), "tone");
    EXPECT_EQ(restored->m_volume, 0.8f);
    EXPECT_EQ(restored->m_cueFlags, 2);
    EXPECT_EQ(restored->m_maxDistance, 9.0f);
    EXPECT_TRUE(restored->IsActive());
    EXPECT_TRUE(restored->IsUpdating());
    // The saved entity has not been updated since the image was taken, so its fields still show
    // what was written.
    EXPECT_EQ(restored->m_fadeTo, saved->m_fadeTo);
    EXPECT_EQ(restored->m_fadeFrom, saved->m_fadeFrom);
    EXPECT_EQ(restored->m_curFade, saved->m_curFade);
    EXPECT_EQ(restored->m_fadeTime, saved->m_fadeTime);
    EXPECT_EQ(restored->m_fadeRate, saved->m_fadeRate);
    // Saved as started, but nothing plays here: the cue starts again and the
    // fade goes on.
    EXPECT_FALSE(restored->IsStarted());
    Frame(restored);
    EXPECT_TRUE(restored->IsStarted());
    // The cue's volume is the map volume times the fade factor, not the factor alone.
    EXPECT_NEAR(CueVolume(restored), 0.8f * restored->GetFade(), 1e-5f);
    // 0.5 s before the save and one frame after it make 0.55 s of a 2 s fade, so the factor is
    // near 1 - 0.275 = 0.725, within the 0.03 allowed around 0.7.
    EXPECT_NEAR(restored->GetFade(), 0.7f, 0.03f);

    // Cut images fail without reading past their end.
    for (uint32_t cut : {0u, 1u, size / 2, size - 1}) {
        SCOPED_TRACE(cut);
        BinaryBuffer part;
        ASSERT_TRUE(part.Write(image.GetData(), cut));
        part.SetReadPos(0);
        AmbientSound* target = Read(("cut" + std::to_string(cut)).c_str(), "start_silent=\"1\"");
        ASSERT_NE(target, nullptr);
        EXPECT_FALSE(target->RestoreState(part));
        EXPECT_TRUE(std::isfinite(target->GetFade()));
    }
}

TEST_F(SoundEntitiesTest, AmbientSoundsComeFromTheirPool) {
    // Counts are taken relative to this value, so sounds that already live in the pool do not
    // matter.
    const uint32_t before = GetAmbientSoundPoolLiveCount();
    std::vector<BaseEntity*> made;
    for (int i = 0; i < 40; ++i) made.push_back(m_container->SpawnEntityByDefName(("a" + std::to_string(i)).c_str(), "ambient"));
    for (BaseEntity* entity : made) ASSERT_NE(AmbientSound::Cast(entity), nullptr);
    EXPECT_EQ(GetAmbientSoundPoolLiveCount(), before + 40);
    for (BaseEntity* entity : made) entity->Remove();
    // The count is checked after two flushes of the container's pending deletions, not straight
    // after Remove.
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(GetAmbientSoundPoolLiveCount(), before);
}

TEST_F(SoundEntitiesTest, GroupVolumeEntityFadesItsGroupAndRestoresIt) {
    auto* group = Read<EnvSoundGroupVolume>("duck", "sound_groups=\"1\" fade_over_time=\"3\"", "group_volume");
    ASSERT_NE(group, nullptr);
    // The entity does not think; the sound system carries out the fade, so the steps below call
    // Render without updating the entity.
    EXPECT_FALSE(group->IsUpdating());
    EXPECT_NE(group->m_flags & ai::kEntityNoDrawing, 0);
    struct Step {
        const char* input;
        float value;
        float seconds;
        float volume;
    };
    // Going from 1 to 0.2 over 3 s gives 1 - 0.8/2 = 0.6 at half time. The way back passes 0.6
    // again, and the last step runs 0.1 s longer so that the fade is surely complete. A null input
    // just lets time pass.
    const Step steps[] = {
        {"FadeVolume", 0.2f, 1.5f, 0.6f},
        {nullptr, 0.0f, 1.5f, 0.2f},
        {"RestoreVolume", 0.0f, 1.5f, 0.6f},
        {nullptr, 0.0f, 1.6f, 1.0f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.input != nullptr ? step.input : "later");
        if (step.input != nullptr) {
            ASSERT_TRUE(Input(group, step.input, step.value));
        }
        Render(step.seconds);
        EXPECT_NEAR(m_sound->GetGroupVolume(1), step.volume, 0.02f);
    }
    // A group outside 0 .. 15 changes nothing.
    for (const char* number : {"16", "-1"}) {
        SCOPED_TRACE(number);
        auto* outside = Read<EnvSoundGroupVolume>((std::string("g") + number).c_str(),
                                                  std::string("sound_groups=\"") + number + "\" fade_over_time=\"0\"",
                                                  "group_volume");
        ASSERT_NE(outside, nullptr);
        ASSERT_TRUE(Input(outside, "FadeVolume", 0.0f));
        Render(0.1);
        for (int32_t g = 0; g < int32_t(SoundSystem::kGroupCount); ++g) EXPECT_EQ(m_sound->GetGroupVolume(g), 1.0f) << g;
    }
}

} // namespace
} // namespace kyv::game
