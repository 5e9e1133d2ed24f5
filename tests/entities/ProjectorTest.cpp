// Projectors: the definition's bounds, the frustum's local box and apex,
// the inputs and properties, the frame registration with the scene and the
// saved state with its texture name. The scene's projector list and items
// work without a loaded level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Math.h"
#include "entities/Projector.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

// Angles in the entity and the scene are in radians while a definition's fov is in degrees, so
// expected values are multiplied by this.
constexpr float kDegrees = kPi / 180.0f;

const char* ProjectorDefs() {
    // Some entries break the limits on purpose: narrow has too small an angle and a zero near
    // distance, wide has too large an angle and a far distance below its near one, and bad_colour
    // gives two components instead of three.
    return "Def = {"
           " projector = { class = 'Projector' },"
           " narrow = { class = 'Projector', fov = 10, near_dist = 0, far_dist = 5 },"
           " wide = { class = 'Projector', fov = 170, near_dist = 2, far_dist = 1 },"
           " plain = { class = 'Projector', fov = 60, near_dist = 0.5, far_dist = 30, width = 2, height = 1,"
           "           color = '255 128 0', texture = 'textures/demo/slide' },"
           " bad_colour = { class = 'Projector', color = '255 0' },"
           "}";
}

// A texture handle on a registered map of that name: what a load gives
// when the file is there (the tests have no texture files).
rend::Texture* NamedTexture(const char* name) {
    rend::Texture* texture = rend::CreateEmptyTexture();
    if (texture == nullptr) return nullptr;
    // Maps are registered under the normalised name, so a different spelling of the same path
    // finds the same map.
    const PathString key = rend::NormalizeTextureName(name);
    rend::TexMap* map = rend::TexMap::Find(key.c_str());
    if (map == nullptr) map = rend::TexMap::CreateRegistered(key.c_str());
    rend::Texture::SetMap(texture, map);
    return texture;
}

// Runs projectors against the real scene and script server, which outlive a single test. SetUp
// therefore brings the definitions, the scene items and the container up in that order, and
// TearDown has to leave no entity, item or definition pointer behind for the next test.
class ProjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // TearDown does not undo the cvar closing or the dispatcher, so later tests in the same
        // process must skip both steps.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(ProjectorDefs(), m_defs);
        // A fatal assertion inside the helper only returns from the helper, so the failure has to
        // be checked here to stop SetUp as well.
        if (::testing::Test::HasFatalFailure()) return;
        // The scene's reserved items: the projectors get items of their own.
        GetScene().InitRender();
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        GetScene().ClearProjectors();
    }
    void TearDown() override {
        GetScene().ClearProjectors();
        // The entities go while the scene is still up, because each projector refers to one of its
        // items.
        ai::DestroyEntityContainer();
        GetScene().Unload();
        GetScene().Shutdown();
        // The definitions are a member of this fixture, so the global pointer is taken away before
        // they are cleared and destroyed.
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    Projector* Spawn(const char* def, const char* name) {
        // The unique name lets a test ask for "p" again in every pass of a loop without a clash
        // with an entity removed just before.
        Projector* p = Projector::Cast(m_container->SpawnEntityByDefName(m_container->GenerateUniqueName(name), def));
        // ASSERT_NE cannot be used here, since it needs a function that returns void.
        EXPECT_NE(p, nullptr) << def;
        return p;
    }
    // Marks the entity's scene item seen by view set 0 in the current frame.
    static void MarkSeen(Projector& p) {
        Scene& scene = GetScene();
        SceneItem* item = scene.GetItem(p.m_sceneItem);
        ASSERT_NE(item, nullptr);
        // An item counts as seen only when its frame number equals the scene's current one. Mask 1
        // has just bit 0 set, the bit of view set 0.
        item->m_viewFrame = scene.m_visFrame;
        item->m_viewMask = 1;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(ProjectorTest, DefinitionValuesAreBounded) {
    struct Case {
        const char* def;
        float fov, nearDist, farDist;
    };
    // The angle is held between 25 and 165 degrees, the near distance is at least 0.01, and the
    // far distance is never below the near one: wide asks for 2 and 1 and gets 2 and 2. The plain
    // values lie within the limits and pass unchanged.
    const Case cases[] = {
        {"narrow", 25.0f * kDegrees, 0.01f, 5.0f},
        {"wide", 165.0f * kDegrees, 2.0f, 2.0f},
        {"plain", 60.0f * kDegrees, 0.5f, 30.0f},
        // No keys: the constructor's values, the near distance raised.
        {"projector", 0.5f, 0.01f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        Projector* p = Spawn(c.def, "p");
        EXPECT_NEAR(p->m_fov, c.fov, 1e-5f);
        EXPECT_FLOAT_EQ(p->m_nearDist, c.nearDist);
        EXPECT_FLOAT_EQ(p->m_farDist, c.farDist);
        p->Remove();
    }
}

TEST_F(ProjectorTest, ColourKeyAndItsError) {
    Projector* plain = Spawn("plain", "p");
    // The key '255 128 0' gives FF, 80 and 00 for red, green and blue; the top byte is a full
    // alpha, which the key does not mention.
    EXPECT_EQ(plain->m_color, 0xFFFF8000u);
    // Checked before the bad definition is spawned, so that the single error counted later can
    // only come from that one.
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Can't read color"), 0);
    Projector* bad = Spawn("bad_colour", "b");
    // An unreadable colour leaves the projector opaque white instead of a partly read value.
    EXPECT_EQ(bad->m_color, 0xFFFFFFFFu);
    EXPECT_EQ(m_log->CountContaining(LOG_ERROR, "Can't read color"), 1);
    EXPECT_TRUE(m_log->Contains(LOG_ERROR, "'bad_colour': Can't read color"));
}

TEST_F(ProjectorTest, LocalBoundsAndApex) {
    struct Case {
        float fovDegrees, width, height, nearDist, farDist;
        Vec3 min, max;
        float apex;
    };
    // Y runs from near to far. The half height at the far end is height + far * tan(fov / 2), and
    // the half width is that times width / height. First case: 0.5 + 10 * 1 = 10.5 and 10.5 * 2 =
    // 21. The apex lies height / tan(fov / 2) behind the origin: 0.5 / 0.57735 = 0.8660 in the
    // second case.
    const Case cases[] = {
        {90.0f, 1.0f, 0.5f, 0.0f, 10.0f, {-21.0f, 0.0f, -10.5f}, {21.0f, 10.0f, 10.5f}, 0.5f},
        {60.0f, 0.5f, 0.5f, 1.0f, 4.0f, {-2.8094f, 1.0f, -2.8094f}, {2.8094f, 4.0f, 2.8094f}, 0.8660f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fovDegrees);
        Projector* p = Spawn("projector", "p");
        p->m_fov = c.fovDegrees * kDegrees;
        p->m_width = c.width;
        p->m_height = c.height;
        p->m_nearDist = c.nearDist;
        p->m_farDist = c.farDist;
        // Writing the members directly does not touch the box, so it has to be worked out again
        // before it is read.
        p->ComputeBounds();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR((&p->m_localBoundsMin.x)[axis], (&c.min.x)[axis], 1e-3f) << axis;
            EXPECT_NEAR((&p->m_localBoundsMax.x)[axis], (&c.max.x)[axis], 1e-3f) << axis;
        }
        EXPECT_NEAR(p->ApexDistance(), c.apex, 1e-3f);
        // Placed at (3, 4, 5) turned a quarter about Z: its Y axis points
        // along -X, and the apex lies behind it.
        p->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 0.0f, 1.0f}, kPi * 0.5f), Vec3{3.0f, 4.0f, 5.0f});
        const Vec3 forward = p->GetWorldTransform().GetRow(1);
        const Vec3 apex = p->Apex();
        // In the first case forward is (-1, 0, 0) and the apex distance 0.5, which puts the apex
        // at (3.5, 4, 5).
        const Vec3 expected = Vec3{3.0f, 4.0f, 5.0f} - forward * c.apex;
        EXPECT_NEAR(apex.x, expected.x, 1e-4f);
        EXPECT_NEAR(apex.y, expected.y, 1e-4f);
        EXPECT_NEAR(apex.z, expected.z, 1e-4f);
        p->Remove();
    }
}

TEST_F(ProjectorTest, InputsAndProperties) {
    Projector* p = Spawn("plain", "p");
    struct Step {
        const char* input;
        bool enabled;
    };
    // Each step starts from the state the step before left. The last two show that turning on a
    // light that is on keeps it on, where a toggle would switch it off.
    const Step steps[] = {{"TurnOffLight", false}, {"ToggleLight", true}, {"ToggleLight", false},
                          {"TurnOnLight", true},   {"TurnOnLight", true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.input);
        EXPECT_TRUE(p->AcceptEvent(s.input, nullptr, nullptr, ai::Variant()));
        EXPECT_EQ(p->m_enabled, s.enabled);
    }

    // A geometry key sets its member unchanged (fov in radians) and the
    // bounds follow.
    ASSERT_TRUE(p->SetProperty("far_dist", "12"));
    EXPECT_FLOAT_EQ(p->m_farDist, 12.0f);
    EXPECT_FLOAT_EQ(p->m_localBoundsMax.y, 12.0f);
    // The property takes radians, unlike the definition's key: 1.5 stays 1.5 and is not converted
    // or limited to the definition's range of degrees.
    ASSERT_TRUE(p->SetProperty("fov", "1.5"));
    EXPECT_FLOAT_EQ(p->m_fov, 1.5f);
    // Half height at the far end with height 1 and the new far distance: tan(0.75) * 12 + 1, about
    // 12.18. It holds only if both property changes reached the box.
    EXPECT_NEAR(p->m_localBoundsMax.z, std::tan(0.75f) * 12.0f + 1.0f, 1e-4f);

    ASSERT_TRUE(p->SetProperty("texture", "textures/demo/Other_Slide"));
    ai::Variant value;
    // With no texture files the load may leave no handle, so the name is compared only when there
    // is one.
    if (p->GetTexture() != nullptr) {
        ASSERT_TRUE(p->GetProperty("texture", value));
        // The name reads back in its normalised form, in lower case and with backslashes.
        EXPECT_STREQ(value.ToString(), "textures\\demo\\other_slide");
    }
    p->Remove();
}

TEST_F(ProjectorTest, RegistersWithTheSceneOnlyWhenSeenEnabledAndTextured) {
    Projector* p = Spawn("plain", "p");
    // Without a rotation the projector looks along +Y, so the distances below can be read straight
    // off the world axes.
    p->SetPosRot(Quat::Identity(), Vec3{1.0f, 8.0f, 2.0f});
    p->PostLoad();
    // Held after PostLoad, so that the test's own handle is in place whatever became of the
    // definition's texture.
    p->HoldTexture(NamedTexture("textures/demo/slide"));
    ASSERT_NE(p->GetTexture(), nullptr);
    // Clamped addressing keeps the picture from repeating where coordinates run past its edges.
    EXPECT_EQ(p->GetTexture()->AddressU(), rend::TADDR_Clamp);
    EXPECT_EQ(p->GetTexture()->AddressV(), rend::TADDR_Clamp);
    Scene& scene = GetScene();
    struct Case {
        const char* what;
        bool seen, enabled, hidden;
        bool registered;
    };
    const Case cases[] = {
        {"seen", true, true, false, true},
        {"not seen", false, true, false, false},
        {"disabled", true, false, false, false},
        {"hidden", true, true, true, false},
    };
    // Without a texture nothing is registered either.
    rend::Texture* held = p->GetTexture();
    // This extra reference keeps the handle alive while the projector lets go of it. It is
    // released only after the projector holds the texture again.
    held->refs.fetch_add(1);
    p->HoldTexture(nullptr);
    // The projector is enabled and marked seen, so the missing texture is the one thing that can
    // keep it out of the list.
    MarkSeen(*p);
    p->UpdateModelIfVisible();
    EXPECT_TRUE(scene.m_projectors.empty());
    p->HoldTexture(held);
    rend::ReleaseTexture(held);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Registrations add up until the list is cleared, and the one from an earlier case would
        // spoil the count.
        scene.ClearProjectors();
        p->m_enabled = c.enabled;
        p->SetHiddenFlag(c.hidden);
        // MarkSeen demands a scene item. The hidden case takes the other branch, which copes with
        // an entity that has none.
        if (c.seen && !c.hidden) {
            MarkSeen(*p);
        } else if (SceneItem* item = scene.GetItem(p->m_sceneItem)) {
            // Any frame number other than the current one means not seen; this also wipes the mark
            // left by an earlier case.
            item->m_viewFrame = scene.m_visFrame + 1;
        }
        p->UpdateModelIfVisible();
        ASSERT_EQ(scene.m_projectors.size(), c.registered ? 1u : 0u);
        if (!c.registered) continue;
        const SceneProjector& sp = scene.m_projectors[0];
        // fov 60, height 1: the apex lies sqrt(3) behind the entity.
        const float f = std::sqrt(3.0f);
        EXPECT_TRUE(sp.m_usable);
        EXPECT_EQ(sp.m_texture, p->GetTexture());
        EXPECT_EQ(sp.m_colour, 0xFFFF8000u);
        EXPECT_NEAR(sp.m_aspect, 2.0f, 1e-6f);
        // The scene measures near and far from the apex and not from the entity: 1.732 + 0.5 =
        // 2.232 and 1.732 + 30 = 31.732.
        EXPECT_NEAR(sp.m_near, f + 0.5f, 1e-4f);
        EXPECT_NEAR(sp.m_far, f + 30.0f, 1e-4f);
        EXPECT_NEAR(sp.m_tanHalfFov, std::tan(30.0f * kDegrees), 1e-5f);
        // The near rectangle's centre lies 0.5 along the entity's Y axis.
        EXPECT_NEAR(sp.m_nearCentre.x, 1.0f, 1e-4f);
        EXPECT_NEAR(sp.m_nearCentre.y, 8.5f, 1e-4f);
        EXPECT_NEAR(sp.m_nearCentre.z, 2.0f, 1e-4f);
        // Across the picture at the entity: half width 2, half height 1.
        const float nearHalfWidth = 2.0f * (f + 0.5f) / f;
        // The full width at the far end is 4 * 31.732 / 1.732, about 73.28; the looser tolerance
        // suits the larger number.
        EXPECT_NEAR(sp.m_box.max.x - sp.m_box.min.x, 2.0f * 2.0f * (f + 30.0f) / f, 1e-2f);
        // The corner is an offset and not a world position, as the entity's x of 1 does not show
        // up in it. The absolute value leaves open on which side corner 0 lies.
        EXPECT_NEAR(std::fabs(sp.m_nearCorners[0].x), nearHalfWidth, 1e-3f);
    }
    p->SetHiddenFlag(false);
    p->Remove();
}

// The saved state of a projector.
BinaryBuffer SavedState(Projector& p) {
    BinaryBuffer image;
    EXPECT_TRUE(p.SaveState(image));
    return image;
}

TEST_F(ProjectorTest, SavedStateRoundTrips) {
    Projector* p = Spawn("plain", "p");
    // These values differ from the definition, while height and the two distances stay as plain
    // gives them, so the record has to carry both kinds.
    p->m_fov = 1.2f;
    p->m_width = 3.0f;
    p->m_enabled = false;
    p->m_color = 0x80112233u;
    p->HoldTexture(NamedTexture("textures/demo/Slide"));
    ASSERT_STREQ(p->GetTextureName(), "textures\\demo\\slide");
    BinaryBuffer image = SavedState(*p);
    // Spawned from a definition with other values (near 0.01, far 10), so a match below can only
    // come from the record.
    Projector* back = Spawn("projector", "back");
    ASSERT_TRUE(back->RestoreState(image));
    // The restore must use up exactly the bytes the save wrote, or whatever follows in a larger
    // image would be read from the wrong place.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(back->m_fov, 1.2f);
    EXPECT_EQ(back->m_width, 3.0f);
    EXPECT_EQ(back->m_height, 1.0f);
    EXPECT_EQ(back->m_nearDist, 0.5f);
    EXPECT_EQ(back->m_farDist, 30.0f);
    EXPECT_FALSE(back->m_enabled);
    EXPECT_EQ(back->m_color, 0x80112233u);
    // The name comes back; the file behind it is not there in the tests.
    BinaryBuffer again = SavedState(*p);
    // The record ends with the name: a four-byte length and then 19 characters, without a closing
    // zero.
    const uint32_t nameAt = again.GetSize() - 4 - 19;
    int32_t length = 0;
    // Copied bytewise because the length word may sit at an address that is not a multiple of
    // four.
    std::memcpy(&length, again.GetData() + nameAt, 4);
    EXPECT_EQ(length, 19);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.GetData()) + nameAt + 4, 19), "textures\\demo\\slide");
    // The bounds follow the restored geometry.
    EXPECT_NEAR(back->m_localBoundsMax.z, std::tan(0.6f) * 30.0f + 1.0f, 1e-3f);
    p->Remove();
    back->Remove();
}

TEST_F(ProjectorTest, RestoreOfCutAndDamagedRecords) {
    Projector* p = Spawn("projector", "p");
    BinaryBuffer base = SavedState(*p);
    // The entity record without the name.
    const uint32_t nameAt = base.GetSize() - 4 - uint32_t(std::strlen(p->GetTextureName()));
    p->Remove();
    const std::string longest(Projector::kMaxTextureName, 'a');
    struct Case {
        const char* what;
        int32_t length;     // the length word written after the entity record
        std::string chars;  // the characters that follow it
        uint32_t cutAfter;  // bytes of the name part kept (~0u: all)
        bool whole;
    };
    // The limit is inclusive: kMaxTextureName characters load, one more fails. A cut after 2 bytes
    // leaves half the length word, and one after 7 leaves the word and three of five characters.
    // The huge length would overflow a signed 32-bit sum of position and length.
    const Case cases[] = {
        {"a short name", 5, "abcde", ~0u, true},
        {"the longest name", int32_t(longest.size()), longest, ~0u, true},
        {"one character over", int32_t(longest.size()) + 1, longest + "a", ~0u, false},
        {"a negative length", -1, "", ~0u, false},
        {"a length past the bytes left", 40, "abc", ~0u, false},
        {"cut inside the length", 5, "abcde", 2, false},
        {"cut inside the characters", 5, "abcde", 7, false},
        {"a huge length", 0x7FFFFFFF, "abc", ~0u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer name;
        ASSERT_TRUE(name.WriteValue(c.length));
        if (!c.chars.empty()) {
            ASSERT_TRUE(name.Write(c.chars.data(), uint32_t(c.chars.size())));
        }
        // The value ~0u is larger than any size here, so it keeps the whole name part.
        const uint32_t keep = c.cutAfter < name.GetSize() ? c.cutAfter : name.GetSize();
        BinaryBuffer image;
        ASSERT_TRUE(image.Write(base.GetData(), nameAt));
        ASSERT_TRUE(image.Write(name.GetData(), keep));
        Projector* back = Spawn("projector", "back");
        EXPECT_EQ(back->RestoreState(image), c.whole);
        // A refused record must not push the read position past the end of the buffer either.
        EXPECT_LE(image.GetReadPos(), image.GetSize());
        if (c.whole && back->GetTexture() != nullptr) {
            // The names are plain lower-case letters, so normalising leaves them as they were
            // written.
            EXPECT_EQ(std::string(back->GetTextureName()), c.chars);
        }
        back->Remove();
    }
}

TEST_F(ProjectorTest, AStateSavedWithoutATextureRestoresWithoutOne) {
    Projector* bare = Spawn("projector", "bare");
    bare->HoldTexture(nullptr);
    BinaryBuffer image = SavedState(*bare);
    Projector* back = Spawn("plain", "back");
    // The target starts with a texture, so a null handle afterwards shows that the restore dropped
    // it.
    back->HoldTexture(NamedTexture("textures/demo/slide"));
    // Spawning may have logged errors of its own, for instance about a texture file; only those of
    // the restore count below.
    m_log->Clear();
    ASSERT_TRUE(back->RestoreState(image));
    EXPECT_EQ(back->GetTexture(), nullptr);
    // Nothing was looked up for the empty name.
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0);
    bare->Remove();
    back->Remove();
}

} // namespace
} // namespace kyv::game
