// The StaticShield: switching by input (with its sounds and a 2 s fade) and
// by property or map (at once), the visibility controller, the opacity and
// the off pin, the width with its end bones and box (held to 2..20, left
// alone with only_shield), the shield body's collision, the hum near the
// listener, the physics it makes none of, and the saved records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CreatureClassTestWorld.h"
#include "TestLoopbackSound.h"
#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "creatures/props/StaticShield.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "sound/SoundTestSupport.h"
#include "tools/model/ModelWriter.h"

namespace kyv::test {
namespace {

using game::StaticShield;

// Three variants cover the branches the tests need: a full shield with its hum and switch sounds,
// one with only_shield set and no sounds, and one with neither model nor sounds for the paths that
// must work without a model instance.
constexpr const char* kStaticShieldDefs =
    "Def = {"
    " shield = { class = 'StaticShield', model = 'models/test/barrier', sound = 'tone',"
    "   activate_sound = 'tone_short', deactivate_sound = 'tone_short' },"
    " shield_only = { class = 'StaticShield', model = 'models/test/barrier', only_shield = true },"
    " shield_bare = { class = 'StaticShield' },"
    "}";

// The barrier: a root with the two end bones 2.5 to either side, a box of
// 2.6 x 1 x 0.1 half sizes.
std::vector<uint8_t> StaticShieldModel() {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 0;
    // The box reaches 0.1 past the end bones (2.6 against 2.5), so the width test can tell a box
    // that is moved along with the bones from one that is simply set to the bones' positions.
    const float half[3] = {2.6f, 1.0f, 0.1f};
    for (int32_t axis = 0; axis < 3; ++axis) {
        model.header.boundsMin[axis] = -half[axis];
        model.header.boundsMax[axis] = half[axis];
    }
    const struct {
        const char* name;
        int32_t parent;
        float x;
    } bones[] = {{"root", -1, 0.0f}, {"joint_left", 0, -2.5f}, {"joint_right", 0, 2.5f}};
    for (const auto& b : bones) {
        modeltool::ModelBoneDesc bone;
        bone.name = b.name;
        bone.parent = b.parent;
        // Element 12 holds the x translation. The binds are pure translations and the root sits at
        // the origin, so the inverse bind is just the negated offset; a bind that also rotated
        // would need a real inverse.
        bone.bind[12] = b.x;
        bone.inverseBind[12] = -b.x;
        model.skeleton.bones.push_back(bone);
    }
    return modeltool::WriteModel(model);
}

class StaticShieldTest : public CreatureClassWorldTest<StaticShield> {
protected:
    const char* DefsScript() const override { return kStaticShieldDefs; }
    void WriteClassData() override {
        WriteFile("models/test/barrier.mdl", StaticShieldModel());
        WriteText("models/test/barrier.mdf", "materials\n{\n}\n");
    }

    // Steps the shield with a fixed frame time: 1.0 s at 0.05 gives 20 updates. The 1e-4 slack
    // keeps a rounding error in the summed t from adding another frame at the end. The delta is
    // set on the shared game timer and stays there after the call.
    static void Run(StaticShield& shield, float seconds, float dt = 0.05f) {
        GetGameTimer().SetDelta(dt);
        for (float t = 0.0f; t < seconds - 1e-4f; t += dt) shield.Update();
    }
    static float Visibility(const StaticShield& shield) {
        return shield.m_modelInstance->GetControllerValue(StaticShield::kVisibilityController);
    }
    // Reads 1 only when the shield is completely faded out; in the middle of a fade it is still 0,
    // in either direction.
    static uint32_t OffPin(const StaticShield& shield) {
        return rend::GetPinBits(shield.m_modelInstance->GetPins(), rend::PIN_User3);
    }
    // The result is in world space, so the entity's own position is part of it and callers have to
    // add that to the expected offset.
    float BoneX(StaticShield& shield, const char* bone) {
        return shield.GetBoneWorldTransform(shield.FindBone(bone)).GetTranslation().x;
    }
    // A body of the shield's own or a separate one, collision on.
    PhysicsObject* Body(StaticShield& shield, bool own) {
        if (own) {
            AttachBoxBody(shield, Vec3{0.0f, 5.0f, 0.0f}, 0.5f);
            return shield.m_physicsObject;
        }
        PhysicsObject* body = AddStaticBox(Vec3{-1.0f, 4.0f, -0.1f}, Vec3{1.0f, 6.0f, 0.1f});
        shield.m_shieldBody = body;
        return body;
    }
    // The flag is a negative one: collision is on when PHYSOBJ_NO_COLLISION is clear.
    static bool Collides(const PhysicsObject& body) { return (body.m_flags & PHYSOBJ_NO_COLLISION) == 0; }
};

TEST_F(StaticShieldTest, ANewShieldIsOnUpdatingAndMakesNoBody) {
    StaticShield* shield = Make("shield");
    ASSERT_NE(shield, nullptr);
    EXPECT_TRUE(shield->m_active);
    EXPECT_FLOAT_EQ(shield->m_width, 5.0f);
    EXPECT_FLOAT_EQ(shield->m_renderValue, 0.0f);
    EXPECT_FALSE(shield->m_onlyShield);
    EXPECT_TRUE(shield->IsUpdating());
    ASSERT_NE(shield->m_modelInstance, nullptr);
    // Only the range 0..1 is checked, since the test relies on no particular starting phase.
    const float phase = shield->m_modelInstance->GetControllerValue(StaticShield::kPhaseController);
    EXPECT_TRUE(phase >= 0.0f && phase <= 1.0f);
    // A false result is the expected outcome here: the shield has a model and still creates no
    // body from it.
    EXPECT_FALSE(shield->InitPhysics());
    EXPECT_EQ(shield->m_physicsObject, nullptr);
    StaticShield* only = Make("shield_only");
    ASSERT_NE(only, nullptr);
    EXPECT_TRUE(only->m_onlyShield);
}

// Three values are tied together: m_renderValue runs 0..1 over 2 s, the visibility controller is
// twice that, and the opacity equals it. One second of fading therefore gives 0.5, 1.0 and 0.5.
TEST_F(StaticShieldTest, TheInputsFadeOverTwoSecondsAndThePropertyJumps) {
    StaticShield* shield = Make("shield");
    ASSERT_NE(shield, nullptr);
    // Fading in from a new shield's 0.
    Run(*shield, 1.0f);
    EXPECT_NEAR(shield->m_renderValue, 0.5f, 1e-4f);
    EXPECT_NEAR(Visibility(*shield), 1.0f, 1e-4f);
    EXPECT_NEAR(shield->m_modelInstance->GetOpacity(), 0.5f, 1e-4f);
    EXPECT_EQ(OffPin(*shield), 0u);
    // 2 s of frames, the last one's rounding taken up by one more.
    Run(*shield, 1.05f);
    // 41 frames of 0.05 s make 2.05 s, more than the fade needs, so an exact 1 also shows that the
    // value is held at its upper end. The fade out below does the same at 0.
    EXPECT_FLOAT_EQ(shield->m_renderValue, 1.0f);
    EXPECT_FLOAT_EQ(Visibility(*shield), 2.0f);

    ASSERT_TRUE(Fire(*shield, "Deactivate"));
    EXPECT_FALSE(shield->m_active);
    Run(*shield, 1.0f);
    EXPECT_NEAR(shield->m_renderValue, 0.5f, 1e-4f);
    EXPECT_NEAR(Visibility(*shield), 1.0f, 1e-4f);
    EXPECT_EQ(OffPin(*shield), 0u);
    Run(*shield, 1.05f);
    EXPECT_FLOAT_EQ(shield->m_renderValue, 0.0f);
    EXPECT_FLOAT_EQ(Visibility(*shield), 0.0f);
    EXPECT_EQ(OffPin(*shield), 1u);

    // The property jumps to the end state at once, both ways.
    ASSERT_TRUE(shield->SetProperty("active", "true"));
    EXPECT_TRUE(shield->m_active);
    EXPECT_FLOAT_EQ(shield->m_renderValue, 1.0f);
    EXPECT_FLOAT_EQ(Visibility(*shield), 2.0f);
    EXPECT_EQ(OffPin(*shield), 0u);
    ASSERT_TRUE(shield->SetProperty("active", "false"));
    EXPECT_FALSE(shield->m_active);
    EXPECT_FLOAT_EQ(shield->m_renderValue, 0.0f);
    EXPECT_FLOAT_EQ(Visibility(*shield), 0.0f);
    EXPECT_EQ(OffPin(*shield), 1u);

    // Without a model the fade waits, and nothing breaks.
    StaticShield* bare = Make("shield_bare");
    ASSERT_NE(bare, nullptr);
    Run(*bare, 1.0f);
    // The shield is active and has had 20 updates, yet the value has not moved. The property below
    // still sets it to 1, because the jump does not depend on a model.
    EXPECT_FLOAT_EQ(bare->m_renderValue, 0.0f);
    ASSERT_TRUE(bare->SetProperty("active", "true"));
    EXPECT_FLOAT_EQ(bare->m_renderValue, 1.0f);
}

TEST_F(StaticShieldTest, TheWidthMovesTheEndBonesAndTheBoxWithinItsRange) {
    // The stored width is held to 2..20 and each end bone stands at half of it: 50 becomes 20, so
    // the bones go to 10. With only_shield the number is kept as given and the bones stay at their
    // modelled 2.5.
    const struct {
        const char* def;
        const char* width;
        float stored;
        float half; // where the end bones stand
    } cases[] = {
        {"shield", "10", 10.0f, 5.0f},      {"shield", "1", 2.0f, 1.0f},      {"shield", "50", 20.0f, 10.0f},
        {"shield_only", "50", 50.0f, 2.5f}, {"shield_only", "1", 1.0f, 2.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.def) + " " + c.width);
        // Standing at x = 3 shows that the width is applied around the entity and not around the
        // world origin: width 10 puts the bones at -2 and 8.
        StaticShield* shield = Make(c.def, Vec3{3.0f, 0.0f, 0.0f});
        ASSERT_NE(shield, nullptr);
        // Taken before the width changes, as the box is checked by how far it moves. Width 10
        // shifts each end outwards by 5 - 2.5 = 2.5, width 2 pulls it in by 1.5, and the
        // only_shield cases shift it by 0.
        const Vec3 min = shield->m_localBoundsMin, max = shield->m_localBoundsMax;
        ASSERT_TRUE(shield->SetProperty("width", c.width));
        EXPECT_FLOAT_EQ(shield->m_width, c.stored);
        EXPECT_NEAR(BoneX(*shield, "joint_left"), 3.0f - c.half, 1e-4f);
        EXPECT_NEAR(BoneX(*shield, "joint_right"), 3.0f + c.half, 1e-4f);
        // The box's ends move by as much as the bones did.
        EXPECT_NEAR(shield->m_localBoundsMin.x, min.x - (c.half - 2.5f), 1e-4f);
        EXPECT_NEAR(shield->m_localBoundsMax.x, max.x + (c.half - 2.5f), 1e-4f);
        EXPECT_FLOAT_EQ(shield->m_localBoundsMin.y, min.y);
    }
    // Without a model only the value is held.
    StaticShield* bare = Make("shield_bare");
    ASSERT_NE(bare, nullptr);
    ASSERT_TRUE(bare->SetProperty("width", "30"));
    // The upper limit applies here too, so the range check does not hang on having bones to move.
    EXPECT_FLOAT_EQ(bare->m_width, 20.0f);
}

// The same four switches run for both kinds of body: the two inputs, the property and a direct
// SetActive call. Each must change the collision flag at once, with no frame in between and no
// wait for the fade.
TEST_F(StaticShieldTest, SwitchingTurnsTheShieldBodysCollision) {
    for (bool own : {false, true}) {
        SCOPED_TRACE(own ? "its own body (only_shield)" : "a separate shield body");
        StaticShield* shield = Make(own ? "shield_only" : "shield");
        ASSERT_NE(shield, nullptr);
        PhysicsObject* body = Body(*shield, own);
        ASSERT_NE(body, nullptr);
        ASSERT_TRUE(Fire(*shield, "Deactivate"));
        EXPECT_FALSE(Collides(*body));
        ASSERT_TRUE(Fire(*shield, "Activate"));
        EXPECT_TRUE(Collides(*body));
        ASSERT_TRUE(shield->SetProperty("active", "0"));
        EXPECT_FALSE(Collides(*body));
        shield->SetActive(true);
        EXPECT_TRUE(Collides(*body));
        // The separate body is the shield's: its physics release deletes it.
        shield->ReleasePhysics();
        EXPECT_EQ(shield->m_shieldBody, nullptr);
        EXPECT_EQ(shield->m_physicsObject, nullptr);
        // Released bodies are freed here, before the next pass builds its own, so body is dangling
        // from this point on.
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(StaticShieldTest, TheMapJumpsToTheEndStateAndTheWidthApplies) {
    const struct {
        const char* attributes;
        bool active;
        float value, controller, width;
        uint32_t pin;
    } cases[] = {
        {R"(Pos="0 0 0" active="false" width="8")", false, 0.0f, 0.0f, 8.0f, 1u},
        {R"(Pos="0 0 0" active="true" width="40")", true, 1.0f, 2.0f, 20.0f, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        const std::string text = std::string("<Entity ") + c.attributes + "/>";
        xml::Document document;
        ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
        StaticShield* shield = Make("shield");
        ASSERT_NE(shield, nullptr);
        // Loading has to apply the state and the width together: width 40 is held to 20, which
        // puts the right bone at 10, and the value jumps to 0 or 1 without an Update.
        ASSERT_TRUE(shield->Load(xml::Node(document.Root().first_child())));
        EXPECT_EQ(shield->m_active, c.active);
        EXPECT_FLOAT_EQ(shield->m_renderValue, c.value);
        EXPECT_FLOAT_EQ(Visibility(*shield), c.controller);
        EXPECT_EQ(OffPin(*shield), c.pin);
        EXPECT_FLOAT_EQ(shield->m_width, c.width);
        EXPECT_NEAR(BoneX(*shield, "joint_right"), c.width * 0.5f, 1e-4f);
        // Off stays off over frames.
        Run(*shield, 0.5f);
        EXPECT_FLOAT_EQ(shield->m_renderValue, c.value);
    }
}

TEST_F(StaticShieldTest, TheSavedRecordsComeBack) {
    StaticShield* source = Make("shield");
    ASSERT_NE(source, nullptr);
    // The fields are written directly, bypassing the property setters, so the save must take them
    // as they stand. Both differ from a new shield's 5 and 0, so defaults cannot pass for restored
    // values.
    source->m_width = 7.0f;
    source->m_renderValue = 1.0f;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));
    // Saving leaves the buffer positioned at its end; reading needs it back at the start.
    image.Rewind();
    StaticShield* back = Make("shield");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->RestoreState(image));
    EXPECT_TRUE(back->m_active);
    EXPECT_FLOAT_EQ(back->m_width, 7.0f);
    EXPECT_FLOAT_EQ(back->m_renderValue, 1.0f);
    // Fully shown: drawn so at once.
    EXPECT_FLOAT_EQ(Visibility(*back), 2.0f);
    EXPECT_EQ(OffPin(*back), 0u);

    BinaryBuffer cut;
    // Two bytes short, the data runs out inside the saved records, and the restore must report
    // that by returning false.
    cut.Write(image.GetData(), image.GetSize() - 2);
    cut.Rewind();
    StaticShield* partial = Make("shield");
    ASSERT_NE(partial, nullptr);
    EXPECT_FALSE(partial->RestoreState(cut));

    // The physics record: one byte, whether the entity had its own body.
    for (bool own : {false, true}) {
        SCOPED_TRACE(own);
        StaticShield* shield = Make("shield_only");
        ASSERT_NE(shield, nullptr);
        if (own) Body(*shield, true);
        BinaryBuffer physics;
        ASSERT_TRUE(shield->SavePhysicsState(physics));
        ASSERT_EQ(physics.GetSize(), 1u);
        EXPECT_EQ(physics.GetData()[0], own ? 1 : 0);
        physics.Rewind();
        StaticShield* restored = Make("shield_only");
        ASSERT_NE(restored, nullptr);
        EXPECT_TRUE(restored->RestorePhysicsState(physics));
        // The byte is read but builds nothing: even a record saved with a body leaves the restored
        // shield without one.
        EXPECT_EQ(restored->m_physicsObject, nullptr);
        BinaryBuffer empty;
        // With no byte to read, the restore fails instead of assuming a default.
        EXPECT_FALSE(restored->RestorePhysicsState(empty));
    }
}

// The shield with the sound system running over the sound tests' tone bank
// (loopback output): "tone" loops, "tone_short" plays 0.25 s once.
class StaticShieldSoundTest : public test::WithLoopbackSound<StaticShieldTest> {
protected:
    // Only the position varies between calls; the orientation is fixed and the last vector is
    // zero. The shields stand at the origin, so the z passed in is the distance to the listener.
    static void Listen(const Vec3& at) {
        SoundSystem::Get()->SetListener(Vec3{0.0f, 0.0f, -1.0f}, Vec3{0.0f, 1.0f, 0.0f}, at, Vec3{});
    }
    static float HumVolume(const StaticShield& shield) {
        // The emitter can be null, which counts as volume 0 so that the tests can ask at any time.
        return shield.m_soundEmitter != nullptr ? shield.m_soundEmitter->GetVolume(StaticShield::kHumSoundKey)
                                                : 0.0f;
    }
};

TEST_F(StaticShieldSoundTest, TheInputsSoundOnlyWhenTheySwitch) {
    Listen(Vec3{0.0f, 0.0f, 100.0f});
    StaticShield* shield = Make("shield");
    ASSERT_NE(shield, nullptr);
    // A new shield is already active, so this input changes nothing and must stay silent.
    ASSERT_TRUE(Fire(*shield, "Activate"));
    EXPECT_FALSE(shield->IsSoundPlaying(StaticShield::kSwitchSoundKey));
    EXPECT_TRUE(shield->m_active);
    ASSERT_TRUE(Fire(*shield, "Deactivate"));
    EXPECT_TRUE(shield->IsSoundPlaying(StaticShield::kSwitchSoundKey));
    // 0.4 s outlasts the 0.25 s tone. The switch sound has to be over before the repeated
    // Deactivate, or a leftover sound would look like a new one.
    PlayLoopbackSound(0.4);
    ASSERT_FALSE(shield->IsSoundPlaying(StaticShield::kSwitchSoundKey));
    ASSERT_TRUE(Fire(*shield, "Deactivate"));
    EXPECT_FALSE(shield->IsSoundPlaying(StaticShield::kSwitchSoundKey));
    ASSERT_TRUE(Fire(*shield, "Activate"));
    EXPECT_TRUE(shield->IsSoundPlaying(StaticShield::kSwitchSoundKey));
}

TEST_F(StaticShieldSoundTest, ItHumsNearTheListenerWhileItShows) {
    StaticShield* shield = Make("shield");
    ASSERT_NE(shield, nullptr);
    // 25 units away: silent even fully on.
    Listen(Vec3{0.0f, 0.0f, 25.0f});
    // The property brings the value to 1 without a fade, so the silence that follows comes from
    // the distance alone.
    ASSERT_TRUE(shield->SetProperty("active", "true"));
    Run(*shield, 0.1f);
    EXPECT_FALSE(shield->IsSoundPlaying(StaticShield::kHumSoundKey));
    // 10 units away: the hum at full volume.
    Listen(Vec3{0.0f, 0.0f, 10.0f});
    Run(*shield, 0.05f);
    EXPECT_TRUE(shield->IsSoundPlaying(StaticShield::kHumSoundKey));
    EXPECT_NEAR(HumVolume(*shield), 1.0f, 1e-4f);
    // Fading out, the volume follows; silent once off.
    ASSERT_TRUE(Fire(*shield, "Deactivate"));
    Run(*shield, 1.0f);
    EXPECT_TRUE(shield->IsSoundPlaying(StaticShield::kHumSoundKey));
    // The tolerance is a little over one frame's step of the fade, 0.05 / 2 = 0.025, so the volume
    // may trail the value by a frame.
    EXPECT_NEAR(HumVolume(*shield), 0.5f, 0.03f);
    Run(*shield, 1.05f);
    EXPECT_FALSE(shield->IsSoundPlaying(StaticShield::kHumSoundKey));
    // Walking away stops it too.
    ASSERT_TRUE(shield->SetProperty("active", "true"));
    Run(*shield, 0.05f);
    ASSERT_TRUE(shield->IsSoundPlaying(StaticShield::kHumSoundKey));
    Listen(Vec3{0.0f, 0.0f, 30.0f});
    // A single frame is enough: the distance is looked at again in each Update, and the hum stops
    // although the shield is still fully on.
    Run(*shield, 0.05f);
    EXPECT_FALSE(shield->IsSoundPlaying(StaticShield::kHumSoundKey));

    // Loaded off from the map: off and silent near the listener.
    Listen(Vec3{0.0f, 0.0f, 5.0f});
    const std::string text = R"(<Entity Pos="0 0 0" active="false"/>)";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
    StaticShield* off = Make("shield");
    ASSERT_NE(off, nullptr);
    ASSERT_TRUE(off->Load(xml::Node(document.Root().first_child())));
    Run(*off, 0.5f);
    EXPECT_FALSE(off->IsSoundPlaying(StaticShield::kHumSoundKey));
    EXPECT_FLOAT_EQ(off->m_renderValue, 0.0f);
}

} // namespace
} // namespace kyv::test
