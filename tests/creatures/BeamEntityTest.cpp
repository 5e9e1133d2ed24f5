// The BeamEntity: its keys and colour, the beam along the entity's up axis
// through every move, the halos from the definition (with their defaults),
// the map and the properties, the soft kind, updating exactly while a halo
// is shown, the draw-time stamp, the saved record with its halo records
// (whole and finite only), and the beam given back with the entity.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "CreatureClassTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "creatures/props/BeamEntity.h"
#include "particles/BeamManager.h"
#include "world/entity/FlareInstance.h"

namespace kyv::test {
namespace {

using game::BeamEntity;

// Spawns entities from a small script table into a test world and compares three views of each:
// its own fields, its two halo records and the slot BeamManager holds for it. The fixture brings
// up the world first and the manager second, then empties the container before shutting both down
// in reverse order. Tests reach the slot through the entity's beam id, so they see what a move, a
// property, a map load or a restore really left in the manager. Counts of slots in use show
// whether a beam was taken, replaced or given back.
constexpr const char* kBeamEntityDefs =
    "Def = {"
    " beam = { class = 'BeamEntity' },"
    " beam_keyed = { class = 'BeamEntity', size = 6, width = 0.5, color = '0x80FF2010' },"
    " beam_badcolor = { class = 'BeamEntity', color = 'dark teal' },"
    " beam_halo = { class = 'BeamEntity', halo1 = true },"
    " beam_halos = { class = 'BeamEntity', halo1 = true, halo1_base_size = 2, halo1_size_warp = 0.3,"
    "   halo1_occl_size = 0.8, halo1_vis_angle = 60, halo1_base_color = '0xFF102030',"
    "   halo2 = true, halo2_base_size = 3, halo2_occl_size = 2, halo2_base_color = 'pale blue' },"
    " beam_halo2 = { class = 'BeamEntity', halo2 = true, halo2_occl_size = 1 },"
    "}";

class BeamEntityTest : public CreatureClassWorldTest<BeamEntity> {
protected:
    const char* DefsScript() const override { return kBeamEntityDefs; }
    void WriteClassData() override {}
    void SetUp() override {
        CreatureClassWorldTest<BeamEntity>::SetUp();
        // A failed assertion in the base SetUp only returns from that function, so it has to be
        // checked here before anything relies on the world.
        if (HasFatalFailure()) return;
        // Reads the render data through the particle storage, so it has to come after the base
        // SetUp.
        ASSERT_TRUE(BeamManager::Init(ParticlesStorage::Get()->GetRenderShared()));
    }
    void TearDown() override {
        // The beams go back with their entities, before the manager.
        if (m_container != nullptr) {
            // TearDown also runs after a SetUp that stopped early, which is why the container is
            // checked for null before it is emptied.
            m_container->RemoveAll();
            m_container->FlushDeletions();
            m_container->FlushDeletions();
        }
        BeamManager::Shutdown();
        CreatureClassWorldTest<BeamEntity>::TearDown();
    }
    // Looks the slot up by id on each call. A test that switches the kind must use this again
    // afterwards, because the entity then holds a newly made beam and an older pointer may no
    // longer be its own.
    static BeamSlot* Slot(const BeamEntity& beam) { return BeamManager::Get()->GetBeam(beam.GetBeamId()); }
    // A refused key gives "(none)", so a failed comparison shows that the property was missing and
    // not that it held a wrong value.
    static std::string Property(BeamEntity& beam, const char* key) {
        ai::Variant value;
        if (!beam.GetProperty(key, value)) return "(none)";
        return value.ToString();
    }
    static void ExpectNear(const Vec3& a, const Vec3& b) {
        EXPECT_NEAR(a.x, b.x, 1e-4f);
        EXPECT_NEAR(a.y, b.y, 1e-4f);
        EXPECT_NEAR(a.z, b.z, 1e-4f);
    }
};

TEST_F(BeamEntityTest, TheBeamRunsAlongTheUpAxisThroughEveryMove) {
    BeamEntity* beam = Make("beam_keyed", Vec3{1.0f, 2.0f, 3.0f});
    ASSERT_NE(beam, nullptr);
    EXPECT_FLOAT_EQ(beam->m_size, 6.0f);
    EXPECT_FLOAT_EQ(beam->m_width, 0.5f);
    EXPECT_EQ(beam->m_beamColor, 0x80FF2010u);
    // This pointer is kept to the end of the test: moves, size and colour have to be written into
    // the same slot, not into a new beam.
    BeamSlot* slot = Slot(*beam);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->kind, uint32_t(kBeamFlat));
    EXPECT_EQ(slot->color, 0x80FF2010u);
    EXPECT_FLOAT_EQ(slot->width, 0.5f);
    ExpectNear(slot->start, Vec3{1.0f, 2.0f, 3.0f});
    ExpectNear(slot->end, Vec3{1.0f, 8.0f, 3.0f});

    // Turned a quarter about z: the beam lies along the new up axis.
    const float quarter = 1.5707963f;
    beam->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 0.0f, 1.0f}, quarter), Vec3{0.0f, 1.0f, 0.0f});
    // The expected end is built from the entity's own up row, and only the size of its x is
    // checked, so the test does not depend on which way a positive angle turns.
    const Vec3 up = beam->GetWorldTransform().GetRow(1);
    EXPECT_NEAR(std::fabs(up.x), 1.0f, 1e-4f);
    ExpectNear(slot->start, Vec3{0.0f, 1.0f, 0.0f});
    ExpectNear(slot->end, Vec3{0.0f, 1.0f, 0.0f} + up * 6.0f);
    // The kinematic move too.
    Matrix4 moved = Matrix4::Identity();
    // The matrix starts from identity, so the quarter turn is gone and up is +Y again: the end is
    // at y = 0 + 6.
    moved.SetTranslation(Vec3{4.0f, 0.0f, 0.0f});
    beam->SetKinematicTransform(moved);
    ExpectNear(slot->start, Vec3{4.0f, 0.0f, 0.0f});
    ExpectNear(slot->end, Vec3{4.0f, 6.0f, 0.0f});
    // A property of the base moves it along as well.
    ASSERT_TRUE(beam->SetProperty("size", "2"));
    // Only the length changed: the start stays at y = 0 and the end drops from 6 to 2, without
    // another move.
    ExpectNear(slot->end, Vec3{4.0f, 2.0f, 0.0f});
    // The property is called base_color, while the definition key for the same colour is color.
    ASSERT_TRUE(beam->SetProperty("base_color", "0xFF00FF00"));
    EXPECT_EQ(slot->color, 0xFF00FF00u);
}

TEST_F(BeamEntityTest, AColourThatDoesNotParseIsLoggedAndKeptWhite) {
    BeamEntity* beam = Make("beam_badcolor");
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->m_beamColor, 0xFFFFFFFFu);
    // Exactly one error is expected, and it has to carry the definition's name so that the bad
    // entry can be found.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "'beam_badcolor': Can't read color"), 1);
}

TEST_F(BeamEntityTest, HalosComeFromTheDefinitionWithTheirDefaults) {
    // The fields from baseSize to color describe halo 1 only; boundsHalf belongs to the whole
    // entity.
    struct Case {
        const char* def;
        bool shown1, shown2;
        float baseSize, sizeWarp, occlusion, cosine;
        uint32_t color;
        float boundsHalf;
    };
    const Case cases[] = {
        // Without halos: never updating, the records' own values untouched.
        {"beam", false, false, 1.0f, 0.2f, 0.3f, -1.0f, 0xFFFFFFFFu, 1.1f * 0.3f},
        // A shown halo without its keys: 1, 0, 0.5 and a 90 degree cone.
        {"beam_halo", true, false, 1.0f, 0.0f, 0.5f, 0.0f, 0xFFFFFFFFu, 1.1f * 0.5f},
        {"beam_halos", true, true, 2.0f, 0.3f, 0.8f, 0.5f, 0xFF102030u, 1.1f * 2.0f},
        {"beam_halo2", false, true, 1.0f, 0.2f, 0.3f, -1.0f, 0xFFFFFFFFu, 1.1f * 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        BeamEntity* beam = Make(c.def);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->m_hasHalo1, c.shown1);
        EXPECT_EQ(beam->m_hasHalo2, c.shown2);
        EXPECT_EQ(beam->IsUpdating(), c.shown1 || c.shown2);
        const ai::FlareInstance* first = beam->GetHalo(0);
        // Both records exist even when neither halo is shown, so callers can set values on a
        // hidden halo.
        ASSERT_TRUE(first != nullptr && beam->GetHalo(1) != nullptr);
        EXPECT_EQ(first->m_enabled, c.shown1);
        EXPECT_EQ(beam->GetHalo(1)->m_enabled, c.shown2);
        EXPECT_FLOAT_EQ(first->m_baseSize, c.baseSize);
        EXPECT_FLOAT_EQ(first->m_sizeWarp, c.sizeWarp);
        EXPECT_FLOAT_EQ(first->m_occlusionSize, c.occlusion);
        // The angle is kept as a cosine: 60 degrees gives 0.5 and the default 90 gives 0. The -1
        // belongs to a record that the definition never wrote to.
        EXPECT_NEAR(first->m_visibilityCos, c.cosine, 1e-5f);
        EXPECT_EQ(first->m_color, c.color);
        // The half size is 1.1 times the larger occluder of the two halos, hidden ones included.
        // For beam_halos that is max(0.8, 2) * 1.1 = 2.2; the base sizes 2 and 3 play no part. For
        // beam both records still hold 0.3, which gives 0.33.
        EXPECT_NEAR(beam->m_localBoundsMax.x, c.boundsHalf, 1e-5f);
        EXPECT_NEAR(beam->m_localBoundsMin.y, -c.boundsHalf, 1e-5f);
    }
    // Halo 2 of beam_halos: its own size and occluder, 90 degrees, and a
    // colour text that does not parse leaves it white.
    BeamEntity* both = Make("beam_halos");
    ASSERT_NE(both, nullptr);
    EXPECT_FLOAT_EQ(both->GetHalo(1)->m_baseSize, 3.0f);
    EXPECT_FLOAT_EQ(both->GetHalo(1)->m_sizeWarp, 0.0f);
    EXPECT_NEAR(both->GetHalo(1)->m_visibilityCos, 0.0f, 1e-6f);
    EXPECT_EQ(both->GetHalo(1)->m_color, 0xFFFFFFFFu);
}

TEST_F(BeamEntityTest, PropertiesReachTheHalosAndTheSoftKindAndTheUpdating) {
    BeamEntity* beam = Make("beam");
    ASSERT_NE(beam, nullptr);
    // Halo 2 is hidden here, yet its record takes the value; setting parameters does not show a
    // halo, as the updating check below confirms.
    ASSERT_TRUE(beam->SetProperty("halo2_vis_angle", "60"));
    EXPECT_NEAR(beam->GetHalo(1)->m_visibilityCos, 0.5f, 1e-5f);
    ASSERT_TRUE(beam->SetProperty("halo2_base_color", "0xFF336699"));
    EXPECT_EQ(Property(*beam, "halo2_base_color"), "0xFF336699");
    EXPECT_EQ(Property(*beam, "halo1_base_color"), "0xFFFFFFFF");
    ASSERT_TRUE(beam->SetProperty("halo1_base_size", "4"));
    EXPECT_FLOAT_EQ(beam->GetHalo(0)->m_baseSize, 4.0f);
    // A key with a known halo prefix but an unknown rest has to be refused, not silently accepted.
    EXPECT_FALSE(beam->SetProperty("halo1_unknown", "4"));
    EXPECT_FALSE(beam->IsUpdating());

    // Soft: the beam is made again as kind 2, and back.
    ASSERT_TRUE(beam->SetProperty("soft", "true"));
    ASSERT_NE(Slot(*beam), nullptr);
    EXPECT_EQ(Slot(*beam)->kind, uint32_t(kBeamFlatFired));
    // The definition has no width key, so 1 is the default, and the remade beam has to carry it
    // too.
    EXPECT_FLOAT_EQ(Slot(*beam)->width, 1.0f);
    ASSERT_TRUE(beam->SetProperty("soft", "false"));
    EXPECT_EQ(Slot(*beam)->kind, uint32_t(kBeamFlat));
    // Two switches of kind made two new beams, so a count of one proves that each old beam was
    // given back.
    EXPECT_EQ(BeamManager::Get()->GetSlotsInUse(), 1u);

    // Showing a halo puts it on the updating list; hiding both takes it off.
    ASSERT_TRUE(beam->SetProperty("has_halo_2", "true"));
    EXPECT_TRUE(beam->IsUpdating());
    EXPECT_TRUE(beam->GetHalo(1)->m_enabled);
    EXPECT_FALSE(beam->GetHalo(0)->m_enabled);
    ASSERT_TRUE(beam->SetProperty("has_halo_2", "false"));
    EXPECT_FALSE(beam->IsUpdating());
}

TEST_F(BeamEntityTest, TheMapSetsTheHaloParametersAndPostLoadTheKind) {
    const std::string text = R"(<Entity Pos="0 0 0" soft="true" has_halo_1="true" halo1_base_size="2.5" )"
                             R"(halo1_vis_angle="60" halo2_occl_size="0.7" halo2_base_color="0xFF0000FF"/>)";
    xml::Document document;
    ASSERT_TRUE(document.LoadFromMemory(text.data(), text.size()));
    // The definition already shows both halos with values of their own, so the map attributes have
    // to override them: base size 2 becomes 2.5 and the second occluder 2 becomes 0.7.
    BeamEntity* beam = Make("beam_halos");
    ASSERT_NE(beam, nullptr);
    ASSERT_TRUE(beam->Load(xml::Node(document.Root().first_child())));
    EXPECT_FLOAT_EQ(beam->GetHalo(0)->m_baseSize, 2.5f);
    EXPECT_NEAR(beam->GetHalo(0)->m_visibilityCos, 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(beam->GetHalo(0)->m_sizeWarp, 0.3f); // absent: unchanged
    EXPECT_FLOAT_EQ(beam->GetHalo(1)->m_occlusionSize, 0.7f);
    EXPECT_EQ(beam->GetHalo(1)->m_color, 0xFF0000FFu);
    // Load only reads the attributes; the slot's kind is checked after PostLoad, which is the step
    // that has to apply the soft flag to the beam.
    ASSERT_TRUE(beam->PostLoad());
    ASSERT_NE(Slot(*beam), nullptr);
    EXPECT_EQ(Slot(*beam)->kind, uint32_t(kBeamFlatFired));
    EXPECT_TRUE(beam->IsUpdating());
}

TEST_F(BeamEntityTest, DrawingStampsTheBeamUnlessHiddenAndUpdatesFadeTheShownHalos) {
    BeamEntity* beam = Make("beam_halo");
    ASSERT_NE(beam, nullptr);
    const uint32_t frame = BeamManager::Get()->GetFrameCounter();
    // A value the frame counter does not hold now, so an untouched stamp and a fresh one can be
    // told apart.
    const uint32_t stale = frame + 7;
    Slot(*beam)->frameStamp = stale;
    beam->SetHiddenFlag(true);
    beam->UpdateModelIfVisible();
    EXPECT_EQ(Slot(*beam)->frameStamp, stale);
    beam->SetHiddenFlag(false);
    beam->UpdateModelIfVisible();
    EXPECT_EQ(Slot(*beam)->frameStamp, frame);

    // The shown halo fades toward its target; the hidden one stays.
    ai::FlareInstance* shown = beam->GetHalo(0);
    ai::FlareInstance* hidden = beam->GetHalo(1);
    // Both halos get the same target, so only the enabled flag can make the difference after the
    // updates.
    shown->m_target = 1.0f;
    hidden->m_target = 1.0f;
    for (int32_t i = 0; i < 3; ++i) beam->Update();
    EXPECT_GT(shown->m_visibility, 0.0f);
    EXPECT_EQ(hidden->m_visibility, 0.0f);
}

TEST_F(BeamEntityTest, TheSavedRecordComesBackWithItsHalos) {
    BeamEntity* source = Make("beam_halos", Vec3{0.0f, 2.0f, 0.0f});
    ASSERT_NE(source, nullptr);
    // The fields are set directly, not through SetProperty, so the source's own beam stays as it
    // was. The record has to be written from the fields, not from the slot.
    source->m_soft = true;
    source->m_size = 4.0f;
    source->GetHalo(1)->m_baseSize = 7.0f;
    source->GetHalo(0)->m_color = 0xFF445566u;
    BinaryBuffer image;
    ASSERT_TRUE(source->SaveState(image));

    image.Rewind();
    // Restored into a definition without halos, so both halos and their values can only have come
    // from the record.
    BeamEntity* back = Make("beam");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->RestoreState(image));
    // Nothing may be left over: restore has to read exactly as many bytes as save wrote, or
    // whatever follows in a larger stream would be read from the wrong place.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_TRUE(back->m_soft && back->m_hasHalo1 && back->m_hasHalo2);
    EXPECT_FLOAT_EQ(back->GetHalo(1)->m_baseSize, 7.0f);
    EXPECT_EQ(back->GetHalo(0)->m_color, 0xFF445566u);
    EXPECT_TRUE(back->IsUpdating());
    ASSERT_NE(Slot(*back), nullptr);
    EXPECT_EQ(Slot(*back)->kind, uint32_t(kBeamFlatFired));
    // The end is worked out from the slot's own start and the restored axis, so this checks the
    // restored size of 4.
    ExpectNear(Slot(*back)->end, Slot(*back)->start + back->GetWorldTransform().GetRow(1) * 4.0f);

    // Halo records cut short or holding values that are no numbers fail the
    // restore and leave the halo as it was.
    const uint32_t haloEnd = image.GetSize();
    // The halo records close the image and halo 2's is the last, so its start is found by counting
    // back one record from the end.
    const uint32_t halo2 = haloEnd - BeamEntity::kHaloRecordSize;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        uint32_t length; // bytes of the image kept
        uint32_t poke;   // offset in halo 2's record written with value (past the record: none)
        float value;
    };
    const Case cases[] = {
        {"cut inside halo 2", haloEnd - 4, 99, 0.0f},
        {"halo 2 missing", halo2, 99, 0.0f},
        {"a base size that is no number", haloEnd, 0, nan},
        {"an infinite occluder", haloEnd, 8, inf},
        {"an infinite cone", haloEnd, 16, -inf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer bad;
        // Each case damages a fresh copy, so the good image stays intact for the next one.
        bad.Write(image.GetData(), c.length);
        if (c.poke < BeamEntity::kHaloRecordSize) std::memcpy(bad.GetData() + halo2 + c.poke, &c.value, 4);
        bad.Rewind();
        // This definition gives halo 2 a base size of 3 and the image holds 7, so a 3 after the
        // failed restore proves that nothing from the bad record reached the halo.
        BeamEntity* target = Make("beam_halos");
        ASSERT_NE(target, nullptr);
        EXPECT_FALSE(target->RestoreState(bad));
        EXPECT_FLOAT_EQ(target->GetHalo(1)->m_baseSize, 3.0f);
        EXPECT_FLOAT_EQ(target->GetHalo(1)->m_occlusionSize, 2.0f);
        EXPECT_TRUE(std::isfinite(target->GetHalo(1)->m_visibilityCos));
    }
}

TEST_F(BeamEntityTest, WithoutAFreeBeamTheEntityKeepsNoneAndItsOperationsDoNothing) {
    // The assertion in the loop also keeps it from running forever: if a beam can't be made before
    // the limit is reached, the test stops there.
    BeamManager* beams = BeamManager::Get();
    // Every slot taken, on the scene's fixed items.
    while (beams->GetSlotsInUse() < kMaxBeams) ASSERT_GE(beams->CreateBeamOfKind(false, 1), 0);
    // A missing beam must not stop the spawn; the entity lives on with the id -1.
    BeamEntity* beam = Make("beam_halos", Vec3{1.0f, 0.0f, 0.0f});
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beam->GetBeamId(), -1);
    beam->SetPos(Vec3{2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(beam->SetProperty("soft", "true"));
    EXPECT_EQ(beam->GetBeamId(), -1);
    beam->UpdateModelIfVisible();
    EXPECT_TRUE(beam->PostLoad());
    BinaryBuffer image;
    ASSERT_TRUE(beam->SaveState(image));
    image.Rewind();
    EXPECT_TRUE(beam->RestoreState(image));
    // The manager is still full: none of the calls above may have freed a slot that belongs to
    // something else.
    EXPECT_EQ(beams->GetSlotsInUse(), kMaxBeams);
    beam->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(beams->GetSlotsInUse(), kMaxBeams);
}

TEST_F(BeamEntityTest, TheBeamGoesBackWithTheEntity) {
    BeamManager* beams = BeamManager::Get();
    // Compared with a count taken beforehand and not with zero, so beams already in use would not
    // matter.
    const uint32_t before = beams->GetSlotsInUse();
    BeamEntity* beam = Make("beam_halos");
    ASSERT_NE(beam, nullptr);
    EXPECT_EQ(beams->GetSlotsInUse(), before + 1);
    beam->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(beams->GetSlotsInUse(), before);
}

} // namespace
} // namespace kyv::test
