// The Generator: its keys, the work effect on its joint, the start-up on the
// update after "Activate", the work with its sleep when unseen and its
// wake, the shut-down, use and the usable flag, death, a level's load, the
// hum against the listener's distance and the glow, removal, and the saved
// record in the middle of a start-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CreatureClassTestWorld.h"
#include "FixedGunTestModel.h"
#include "TestLoopbackSound.h"
#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "creatures/props/Generator.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsObject.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "sound/SoundTestSupport.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

namespace kyv::test {
namespace {

using game::Generator;

// The definitions differ in what they leave out. 'generator' has health, sounds and an effect on
// joint8; 'generator_nojoint' names a bone the mesh lacks; 'generator_root' names no joint;
// 'generator_plain' has neither effect nor sounds, so in the restore test a work effect found on
// it must have come from the record.
constexpr const char* kGeneratorDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " generator = { class = 'Generator', model = 'models/test/fixed_gun', health = 10, damageable = true,"
    "   work_effect = 'particles/test/hum', effect_joint = 'joint8', death_effect = 'particles/test/fire',"
    "   work_sound = 'tone', death_sound = 'tone_short', physics = { solid_type = 2 } },"
    " generator_nojoint = { class = 'Generator', model = 'models/test/fixed_gun',"
    "   work_effect = 'particles/test/fire', effect_joint = 'nope' },"
    " generator_root = { class = 'Generator', model = 'models/test/fixed_gun', work_effect = "
    "'particles/test/fire' },"
    " generator_plain = { class = 'Generator', model = 'models/test/fixed_gun' },"
    "}";

// Puts the model, its clip and the hum effect into the data folder and gives the tests readers for
// what a generator shows: glow, pin, usable flag and effect. A frame lasts 0.05 s (55 of them are
// 2.75 s), so the one-second OPEN and CLOSE sequences take 20 frames; the frame counts in the
// tests are chosen around that number.
class GeneratorTest : public CreatureClassWorldTest<Generator> {
protected:
    const char* DefsScript() const override { return kGeneratorDefs; }
    // The .model text refers to the mesh and the clip by name, so the file names here have to
    // match those in FixedGunModelText. The sound fixture extends this method and calls it first.
    void WriteClassData() override {
        WriteFile("models/test/fixed_gun_mesh.mdl", FixedGunMesh());
        WriteText("models/test/fixed_gun_mesh.mdf", kFixedGunMaterials);
        WriteFile("models/test/fixed_gun_clip.anim", FixedGunClip());
        WriteText("models/test/fixed_gun.model", FixedGunModelText());
        // The effect is looped so that it goes on playing until the generator stops it. If it ran
        // out by itself, the sleep and shut-down checks could pass without the generator doing
        // anything.
        WriteText("particles/test/hum.psys",
                  "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
                  " binders { e s } playback_mode looped cycle_time 1 }");
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so the failure has to be
        // asked for here before the world is used.
        if (HasFatalFailure()) return;
        // The storage read its effects before the class's files were written.
        ASSERT_NE(ParticlesStorage::Get()->FindOrLoadEffect("particles/test/hum"), nullptr);
        // The outputs of the generator put their actions into this queue, and the tests read its
        // count to see whether an output fired.
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
    }
    void TearDown() override {
        // Cleared while the world still stands, because tests leave actions waiting in the queue
        // that no ProcessQueue call has run.
        ai::ActionEvent::ClearQueue();
        CreatureClassWorldTest::TearDown();
    }

    // A generator of the definition at the origin (the view, at 0 2 10, is
    // farther than 10 units), run into its first state.
    Generator* Gen(const char* def = "generator") {
        Generator* generator = Make(def);
        // The first update enters the resting state. A null generator is passed on, for the
        // caller's ASSERT_NE to report.
        if (generator != nullptr) Frame();
        return generator;
    }
    // A generator of the definition loaded from a level element.
    Generator* Loaded(const std::string& attributes, const char* def = "generator") {
        // No frame is run here, so a test can look at the generator as Load left it and then again
        // after its first update.
        Generator* generator = Make(def);
        if (generator == nullptr) return nullptr;
        xml::Document document;
        const std::string text = "<Entity Pos=\"0 0 0\" " + attributes + "/>";
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns a pointer.
        EXPECT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        EXPECT_TRUE(generator->Load(xml::Node(document.Root().first_child())));
        return generator;
    }
    // A generator switched on and through its start-up.
    Generator* Working() {
        Generator* generator = Loaded("active=\"true\" usable=\"true\"");
        // Two frames are 0.1 s, far less than the 20 frames of OPEN. A generator that a level
        // places switched on is at work by then, and the tests that call this rely on finding it
        // in kStateActive at once.
        if (generator != nullptr) Frames(2);
        return generator;
    }

    // One action on the output: its activator stops being drawn.
    static void HideActivatorOn(ai::ActionList& output) {
        // The buffer imitates a saved action list: the number of actions, then the fields of one
        // action in the order in which RestoreState reads them. Changing the saved layout of an
        // action means changing this too.
        BinaryBuffer actions;
        ASSERT_TRUE(actions.WriteValue(int32_t(1)) && actions.WriteString("!activator") &&
                    actions.WriteString("DisableDrawing") && actions.WriteString("") &&
                    actions.WriteValue(0.0f) && actions.WriteValue(int32_t(-1)));
        // Writing leaves the position at the end, so without the rewind RestoreState would find
        // nothing to read.
        actions.Rewind();
        ASSERT_TRUE(output.RestoreState(actions));
    }
    // Read from the model instance, not from a member of the generator, so that the test sees the
    // value the model is drawn with.
    static float Glow(const Generator& generator) {
        return generator.m_modelInstance->GetControllerValue(Generator::kGlowController);
    }
    // 1 while the generator rests switched off, 0 from the moment the start-up begins.
    static uint32_t OffPin(const Generator& generator) {
        return rend::GetPinBits(generator.m_modelInstance->GetPins(), rend::PIN_User3);
    }
    // This is the entity's flag, which differs from m_usable. The flag drops during start-up,
    // shut-down and after death, while m_usable keeps what the level or the SetUsable and
    // SetUnusable inputs asked for and decides the flag again at rest and at work.
    static bool Usable(const Generator& generator) { return (generator.m_flags & ai::kEntityUsable) != 0; }
    // False also when there is no effect at all, so a test that expects silence should first have
    // seen the effect exist or play.
    static bool EffectPlays(const Generator& generator) {
        const ai::EffectEntity* effect = generator.GetWorkEffect();
        return effect != nullptr && effect->IsPlayed();
    }
};

// A joint that is not found and a joint that is not named both put the effect on the root bone,
// but just the first is reported as an error.
TEST_F(GeneratorTest, SpawnBindsTheWorkEffectToItsJointAndWaitsSwitchedOff) {
    const struct {
        const char* def;
        const char* joint; // null: no effect
        bool logged;
    } cases[] = {
        {"generator", "joint8", false},
        {"generator_nojoint", "root", true},
        {"generator_root", "root", false},
        {"generator_plain", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.def);
        // The log is not cleared between cases, so each case compares with the count from before
        // its own spawn.
        const size_t errors = m_log->Texts(LOG_ERROR).size();
        Generator* generator = Gen(c.def);
        ASSERT_NE(generator, nullptr);
        EXPECT_FALSE(generator->m_active);
        EXPECT_TRUE(generator->m_usable);
        EXPECT_TRUE(Usable(*generator));
        EXPECT_EQ(generator->GetUseableType(), Generator::kUseableOff);
        EXPECT_EQ(Running(*generator), kStateInactive);
        EXPECT_EQ(OffPin(*generator), 1u);
        EXPECT_FLOAT_EQ(Glow(*generator), 0.0f);
        const ai::EffectEntity* effect = generator->GetWorkEffect();
        if (c.joint == nullptr) {
            EXPECT_EQ(effect, nullptr);
            EXPECT_TRUE(generator->m_workEffect.IsNone());
            continue;
        }
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetParent(), generator);
        // The bone is looked up by name on the generator's own model, so the check does not depend
        // on the order of the bones in the chain.
        EXPECT_EQ(effect->m_parentBone, generator->FindBone(c.joint));
        EXPECT_FALSE(effect->IsPlayed());
        const std::vector<std::string> texts = m_log->Texts(LOG_ERROR);
        EXPECT_EQ(texts.size(), errors + (c.logged ? 1 : 0));
        if (c.logged) {
            EXPECT_EQ(texts.back(), "'generator_nojoint': joint 'nope' not found! effect will be in center!");
        }
    }
}

// "Activate" just sets m_active; the state machine acts on it in the following update. The output
// fires on entering kStateActivate, which is why the queue count is still unchanged right after
// the input.
TEST_F(GeneratorTest, ActivateStartsUpOnTheNextUpdateAndAnActiveOneIgnoresIt) {
    Generator* generator = Gen();
    ASSERT_NE(generator, nullptr);
    HideActivatorOn(generator->m_activateEvent);
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    ASSERT_TRUE(Fire(*generator, "Activate"));
    EXPECT_TRUE(generator->m_active);
    EXPECT_EQ(Running(*generator), kStateInactive);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued);

    Frame();
    EXPECT_EQ(Running(*generator), kStateActivate);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    EXPECT_EQ(generator->m_currentActivity, LookupActivity("OPEN"));
    EXPECT_FALSE(Usable(*generator));
    EXPECT_EQ(OffPin(*generator), 0u);
    Frames(8);
    // The glow rises with the OPEN sequence to 2 at its end: about 8 frames in, the cycle is near
    // 0.4 and the glow near 0.8. The next check, above 0.5, makes sure that the sequence really
    // moved and that the comparison is not 0 with 0.
    EXPECT_NEAR(Glow(*generator), 2.0f * generator->GetCycle(), 1e-5f);
    EXPECT_GT(Glow(*generator), 0.5f);
    EXPECT_FALSE(EffectPlays(*generator));

    // With the 9 frames before, this makes 24 frames or 1.2 s, past the one second of OPEN.
    Frames(15);
    EXPECT_EQ(Running(*generator), kStateActive);
    EXPECT_EQ(generator->m_currentActivity, LookupActivity("IDLE"));
    EXPECT_TRUE(generator->m_cycled);
    EXPECT_TRUE(EffectPlays(*generator));
    EXPECT_FLOAT_EQ(Glow(*generator), 2.0f);
    EXPECT_TRUE(Usable(*generator));
    EXPECT_EQ(generator->GetUseableType(), Generator::kUseableOn);

    // Once more: nothing new starts.
    ASSERT_TRUE(Fire(*generator, "Activate"));
    Frames(3);
    EXPECT_EQ(Running(*generator), kStateActive);
    // A second start-up would have fired m_activateEvent again and left two new actions in the
    // queue.
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    // Frames leave the queue alone, so the action has waited here since the start-up, even with a
    // delay of zero. Running it now shows whom the output named as its activator.
    ai::ActionEvent::ProcessQueue(0.0f);
    EXPECT_NE(generator->m_flags & ai::kEntityHidden, 0); // the generator was the activator
}

// Seen here means near the view. From 0 2 10 the distance to the origin is the root of 104, about
// 10.2 units, and the generator may sleep; from 0 2 9 it is the root of 85, about 9.2, and it
// wakes.
TEST_F(GeneratorTest, UnseenForThreeSecondsItSleepsAndSeenAgainItWakes) {
    Generator* generator = Working();
    ASSERT_NE(generator, nullptr);
    ASSERT_EQ(Running(*generator), kStateActive);
    ASSERT_TRUE(EffectPlays(*generator));
    Frames(55); // 2.75 s unseen
    EXPECT_EQ(generator->m_currentActivity, LookupActivity("IDLE"));
    EXPECT_TRUE(EffectPlays(*generator));
    Frames(15); // 3.5 s
    EXPECT_EQ(generator->m_currentActivity, 0);
    EXPECT_EQ(generator->GetCurrentSequence(), nullptr);
    EXPECT_FALSE(EffectPlays(*generator));
    // Sleep is not a state of its own: the activity, the sequence and the effect are dropped while
    // the state machine stays in kStateActive.
    EXPECT_EQ(Running(*generator), kStateActive);
    Frames(40);
    EXPECT_EQ(generator->m_currentActivity, 0);

    // The view comes within 10 units: awake again.
    SetView(Vec3{0.0f, 2.0f, 9.0f});
    Frames(2);
    EXPECT_EQ(generator->m_currentActivity, LookupActivity("IDLE"));
    EXPECT_TRUE(EffectPlays(*generator));
    // Seen, it stays awake.
    Frames(80);
    // 80 frames are 4 s, longer than the three seconds after which an unseen generator sleeps, so
    // the timer must have been refreshed while it was in view.
    EXPECT_EQ(generator->m_currentActivity, LookupActivity("IDLE"));
    EXPECT_NEAR(generator->m_lastTimeInPVS, Now(), 1e-4f);

    // Switched off while asleep: the shut-down follows.
    SetView(Vec3{0.0f, 2.0f, 30.0f});
    // 3.5 s out of view, enough to fall asleep again.
    Frames(70);
    ASSERT_EQ(generator->m_currentActivity, 0);
    ASSERT_TRUE(Fire(*generator, "Deactivate"));
    Frame();
    EXPECT_EQ(Running(*generator), kStateDeactivate);
    EXPECT_EQ(generator->m_currentActivity, LookupActivity("CLOSE"));
}

// Use flips m_active and the useable type at once, while the state, the output and the effect
// follow with the next update, as they do for the inputs.
TEST_F(GeneratorTest, ShutDownFiresOnDeactivateAndUseFlipsTheSwitch) {
    Generator* generator = Working();
    ASSERT_NE(generator, nullptr);
    HideActivatorOn(generator->m_deactivateEvent);
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    // Use returns false here although it did switch the generator off, so its result does not tell
    // whether the switch moved.
    EXPECT_FALSE(generator->Use(nullptr, nullptr, 1));
    EXPECT_FALSE(generator->m_active);
    EXPECT_EQ(generator->GetUseableType(), Generator::kUseableOff);
    Frame();
    EXPECT_EQ(Running(*generator), kStateDeactivate);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    EXPECT_FALSE(Usable(*generator));
    EXPECT_FALSE(EffectPlays(*generator));
    Frames(6);
    // The glow falls from full as CLOSE plays: at a cycle of 0.3 it is 2 - 0.6 = 1.4.
    EXPECT_NEAR(Glow(*generator), 2.0f - 2.0f * generator->GetCycle(), 1e-5f);
    Frames(20);
    EXPECT_EQ(Running(*generator), kStateInactive);
    EXPECT_EQ(OffPin(*generator), 1u);
    EXPECT_FLOAT_EQ(Glow(*generator), 0.0f);
    EXPECT_TRUE(Usable(*generator));

    // SetUnusable holds at rest too; SetUsable gives it back.
    ASSERT_TRUE(Fire(*generator, "SetUnusable"));
    EXPECT_FALSE(Usable(*generator));
    // Use does not itself look at the usable flag: the generator, just made unusable, is at work
    // 25 frames later.
    EXPECT_FALSE(generator->Use(nullptr, nullptr, 1));
    Frames(25);
    EXPECT_EQ(Running(*generator), kStateActive);
    // Entering kStateActive normally gives the flag back, but not while m_usable is false.
    EXPECT_FALSE(Usable(*generator));
    ASSERT_TRUE(Fire(*generator, "SetUsable"));
    EXPECT_TRUE(Usable(*generator));
    EXPECT_TRUE(generator->m_usable);

    // A level's attributes: usable false, inactive.
    Generator* placed = Loaded("usable=\"false\"");
    ASSERT_NE(placed, nullptr);
    EXPECT_FALSE(Usable(*placed));
    EXPECT_EQ(Running(*placed), kStateInactive);
    Frame();
    // The first update enters the resting state, which must not bring back a flag that the level
    // switched off.
    EXPECT_FALSE(Usable(*placed));
}

// Death takes the usable flag and starts the death effect inside TakeDamage, while the shut-down
// runs through the ordinary state in the next update and fires m_deactivateEvent like any other.
TEST_F(GeneratorTest, AKilledGeneratorShutsDownForGood) {
    Generator* generator = Working();
    ASSERT_NE(generator, nullptr);
    // The other tests do without a body, so this one asks for it. The body is kinematic, so forces
    // do not move it.
    ASSERT_TRUE(generator->InitPhysics());
    ASSERT_NE(generator->m_physicsObject, nullptr);
    EXPECT_TRUE(generator->m_physicsObject->IsKinematic());
    HideActivatorOn(generator->m_deactivateEvent);
    const int32_t queued = ai::ActionEvent::GetQueuedCount();
    const uint32_t effects = ParticlesStorage::Get()->GetOneShotCount();
    ai::DamageInfo damage;
    // 50 damage against the 10 health of the definition kills in one blow.
    damage.InitAtPos(Vec3{}, 50.0f, nullptr, nullptr, ai::kDmgBullet);
    generator->TakeDamage(damage);
    EXPECT_NE(generator->m_flags & ai::kEntityDead, 0);
    EXPECT_FALSE(Usable(*generator));
    EXPECT_EQ(ParticlesStorage::Get()->GetOneShotCount(), effects + 1);

    Frame();
    EXPECT_EQ(Running(*generator), kStateDeactivate);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    Frames(25);
    EXPECT_EQ(Running(*generator), kStateInactive);
    // A living generator gets the flag back on coming to rest; a dead one must not.
    EXPECT_FALSE(Usable(*generator));
    // It stays down whatever asks it up.
    ASSERT_TRUE(Fire(*generator, "Activate"));
    // Used twice, because one call might merely flip the switch that "Activate" has just set back
    // to off.
    generator->Use(nullptr, nullptr, 1);
    generator->Use(nullptr, nullptr, 1);
    Frames(10);
    EXPECT_EQ(Running(*generator), kStateInactive);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), queued + 1);
    EXPECT_FALSE(EffectPlays(*generator));
}

// The record has to carry the state, the sequence with its cycle, the switch, the usable wish, the
// time last seen and the id of the work effect, so that the start-up goes on from where it was
// saved.
TEST_F(GeneratorTest, TheRecordComesBackInTheMiddleOfAStartUp) {
    Generator* source = Gen();
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(Fire(*source, "Activate"));
    Frames(8);
    ASSERT_EQ(Running(*source), kStateActivate);
    // Both values differ from what a fresh generator has, m_usable being true after a spawn, so
    // finding them later shows that they were read from the record.
    source->m_usable = false;
    source->m_lastTimeInPVS = Now() - 1.0f;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    Generator* restored = Make("generator_plain");
    ASSERT_NE(restored, nullptr);
    image.Rewind();
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_TRUE(restored->m_active);
    EXPECT_FALSE(restored->m_usable);
    EXPECT_FLOAT_EQ(restored->m_lastTimeInPVS, Now() - 1.0f);
    EXPECT_EQ(restored->m_workEffect, source->m_workEffect);
    EXPECT_EQ(Running(*restored), kStateActivate);
    EXPECT_EQ(restored->m_currentActivity, LookupActivity("OPEN"));
    EXPECT_NEAR(restored->GetCycle(), source->GetCycle(), 1e-5f);
    // The restored start-up was already several frames in, so 20 more carry it past the end of
    // OPEN.
    Frames(20);
    EXPECT_EQ(Running(*restored), kStateActive);
    EXPECT_FALSE(Usable(*restored)); // m_usable came back false

    // A record cut short fails the restore.
    BinaryBuffer shorter;
    // Dropping the last three bytes leaves the beginning of the record whole, so RestoreState has
    // to notice the failed read near the end and pass it on.
    shorter.Write(image.GetData(), image.GetSize() - 3);
    shorter.Rewind();
    Generator* partial = Make("generator_plain");
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->RestoreState(shorter));
}

// The generator with the sound system running over the sound tests' tone
// bank (loopback output): "tone" loops, "tone_short" plays 0.25 s once.
class GeneratorSoundTest : public GeneratorTest {
protected:
    // The base files are written first, as the generator still needs its model and effect here;
    // then come the settings, wave bank, cue bank and scripts of the sound tests.
    void WriteClassData() override {
        GeneratorTest::WriteClassData();
        std::filesystem::create_directories(m_data.Data() + "/sounds/Win");
        WriteFile("sounds/Win/boulderwagon_sounds.xgs",
                  soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        WriteFile("sounds/tones.xwb", test::ToneBankWaves());
        WriteFile("sounds/tones.xsb", test::ToneBankCues());
        WriteText("sounds/audio_settings.lua", test::kSoundTestSettings);
        WriteText("sounds/playlist.lua", test::kSoundTestPlaylists);
        WriteText("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
    }
    void SetUp() override {
        GeneratorTest::SetUp();
        if (HasFatalFailure()) return;
        StartLoopbackSound(m_soundWorld);
    }
    void TearDown() override {
        // The sound is stopped before the base TearDown, while the container handed over here
        // still exists.
        StopLoopbackSound(m_container);
        GeneratorTest::TearDown();
    }
    // Direction and up vector stay the same for each call; the tests move just the position, since
    // the hum depends on the distance.
    static void Listen(const Vec3& at) {
        SoundSystem::Get()->SetListener(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, at, Vec3{});
    }
    static bool Hums(const Generator& generator) { return generator.IsSoundPlaying(Generator::kHumSoundKey); }
    // Without an emitter there is no sound to ask, so the volume counts as 0.
    static float HumVolume(const Generator& generator) {
        return generator.m_soundEmitter != nullptr
                   ? generator.m_soundEmitter->GetVolume(Generator::kHumSoundKey)
                   : 0.0f;
    }

    test::TestSoundWorld m_soundWorld;
};

// The distance decides whether the hum plays at all, and the glow decides how loud. It is checked
// again in each update, so one frame after the listener moves is enough.
TEST_F(GeneratorSoundTest, TheHumFollowsTheGlowWithinTenUnitsOfTheListener) {
    Listen(Vec3{0.0f, 0.0f, 10.5f});
    Generator* generator = Gen();
    ASSERT_NE(generator, nullptr);
    ASSERT_TRUE(Fire(*generator, "Activate"));
    Frames(10);
    EXPECT_FALSE(Hums(*generator)); // beyond 10 units

    Listen(Vec3{0.0f, 0.0f, 9.5f});
    Frame();
    ASSERT_TRUE(Hums(*generator));
    // The volume is half the glow: at a cycle of 0.55 the glow is 1.1 and the hum 0.55. The limit
    // of 0.9 below makes sure that the start-up is still under way and the volume has not reached
    // its full 1.
    EXPECT_NEAR(HumVolume(*generator), generator->GetCycle(), 1e-5f);
    EXPECT_LT(HumVolume(*generator), 0.9f);
    Frames(15);
    ASSERT_EQ(Running(*generator), kStateActive);
    EXPECT_FLOAT_EQ(HumVolume(*generator), 1.0f);

    // Beyond 10 units the working hum stops, and comes back within.
    Listen(Vec3{0.0f, 0.0f, 20.0f});
    Frame();
    EXPECT_FALSE(Hums(*generator));
    Listen(Vec3{0.0f, 0.0f, 3.0f});
    Frame();
    EXPECT_TRUE(Hums(*generator));

    // The shut-down fades it, the rest silences it.
    ASSERT_TRUE(Fire(*generator, "Deactivate"));
    Frames(6);
    ASSERT_EQ(Running(*generator), kStateDeactivate);
    // The fade mirrors the start-up: at a cycle of 0.3 the hum is at 0.7.
    EXPECT_NEAR(HumVolume(*generator), 1.0f - generator->GetCycle(), 1e-5f);
    Frames(20);
    ASSERT_EQ(Running(*generator), kStateInactive);
    EXPECT_FALSE(Hums(*generator));
}

// Two generators, because one is killed and the other removed while alive; with a single one, its
// death could have stopped the hum before the removal.
TEST_F(GeneratorSoundTest, DeathSoundsAndRemovalSilencesTheHum) {
    Listen(Vec3{0.0f, 0.0f, 3.0f});
    Generator* generator = Working();
    Generator* other = Working();
    ASSERT_TRUE(generator && other);
    Frame();
    ASSERT_TRUE(Hums(*generator) && Hums(*other));

    ai::DamageInfo damage;
    damage.InitAtPos(Vec3{}, 50.0f, nullptr, nullptr, ai::kDmgBullet);
    generator->TakeDamage(damage);
    // Asked before any update, since the death sound starts within TakeDamage and lasts just 0.25
    // s. It has its own key and so can play beside the hum.
    EXPECT_TRUE(generator->IsSoundPlaying(Generator::kDeathSoundKey));

    other->Remove();
    // No frame runs after Remove, so the hum must stop within that call and not in a later update.
    EXPECT_FALSE(Hums(*other));
}

} // namespace
} // namespace kyv::test
