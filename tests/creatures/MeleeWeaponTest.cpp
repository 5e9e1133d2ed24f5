// The melee hit query (its steps, the box test against the bodies in its
// path, the hit list, the player's flag, the save image and the refused
// images) and the melee weapon (spawn from its definition, the bloody skin,
// the held swing, dropping, the saved members), over a sword model with a
// hit bone, a tail bone and a last bone beyond it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestOnFootPlayer.h"
#include "core/BinaryBuffer.h"
#include "creatures/weapons/MeleeHitQuery.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "particles/ParticlesStorage.h"
#include "physics/CollisionModel.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"

namespace kyv::game {
namespace {

// The three swords share one model and differ in what they leave out, so each checks a fallback.
// The first sets every weapon key. The second has no tail bone, damage, drops or scale, and ends
// up with tail bone 3, damage 1 and no drops. The third names a bone, 'blade', that the model
// lacks.
constexpr const char* kMeleeTestDefs =
    "Def = {"
    " EffectEntity = { class = 'EffectEntity' },"
    " sword = { class = 'MeleeWeaponBase', model = 'models/test/sword', hit_bone = 'hit', tail_bone = 'tail',"
    "   damage = 10, blood_drops = 'particles/test/drops', box_scale = { 0.5, 2, 1 },"
    "   physics = { solid_type = 2, mass = 2 } },"
    " sword_no_tail = { class = 'MeleeWeaponBase', model = 'models/test/sword', hit_bone = 'hit' },"
    " sword_bad_joint = { class = 'MeleeWeaponBase', model = 'models/test/sword', hit_bone = 'blade' },"
    " target = { class = 'BaseEntity', damageable = true, health = 100 },"
    "}";

// Four bones: root, hit, tail and a last one beyond the tail.
constexpr const char* kSwordBones[] = {"root", "hit", "tail", "tip"};

// Each test gets a freshly written data folder, with the model and particle services running on
// top of the creature world. The debug cvar, the debug shapes, the collision hooks and the test
// player are global state, so whatever a test or SetUp changes there is put back in TearDown.
class MeleeWeaponTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kMeleeTestDefs; }

    // The order matters: the files are complete on disk before Index(), and the hooks, the model
    // manager and the particle storage are in place before the base SetUp brings up the world.
    void SetUp() override {
        ASSERT_TRUE(m_data.Create("kyv_melee"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        std::filesystem::create_directories(m_data.Data() + "/particles/test");
        modeltool::ModelFileDesc sword;
        sword.header.slotCount = 1;
        // The bones are named by position in the chain, which fixes the indices the tests compare
        // with: root 0, hit 1, tail 2, tip 3. Changing the order of the names changes those
        // expectations.
        sword.skeleton = modeltool::MakeChainSkeleton(4, 0.5f);
        for (size_t i = 0; i < 4; ++i) sword.skeleton.bones[i].name = kSwordBones[i];
        const std::vector<uint8_t> bytes = modeltool::WriteModel(sword);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the folder is indexed.
        std::ofstream(m_data.Data() + "/models/test/sword.mdl", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The first line becomes skin 0, which the blood test relies on when it goes back to
        // "default" with SetSkinIndex(0).
        WriteText("models/test/sword.skins", "skin default sword\nskin bloody sword_bloody\n");
        WriteText("models/test/sword.mdf", "materials { material blade { } }\n");
        WriteText("models/test/sword_bloody.mdf", "materials { material blade { } }\n");
        WriteText("particles/test/drops.psys",
                  "effect { system s { lifetime 0.5 move_type free } omni_emitter e { rate 30 velocity 1 }"
                  " binders { e s } playback_mode looped cycle_time 1 }");
        ASSERT_TRUE(m_data.Index());
        // Static because the hooks are handed over by address and must outlive this function;
        // TearDown replaces them with null.
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
        ASSERT_TRUE(ParticlesStorage::Init());
        CreatureWorldTest::SetUp();
        // A fatal assertion inside the base SetUp returns from that function alone, so the failure
        // has to be checked here before going on.
        if (::testing::Test::HasFatalFailure()) return;
        SetGameDebugShapes(&GameDebugShapesStatic());
        GameDebugShapesStatic().Clear();
        // A start time other than zero, so that times taken from the clock, such as the ribbon's
        // end at 10 + 1 = 11, cannot be confused with plain durations.
        GetGameTimer().SetGameTime(10.0f);
    }
    // Runs even when SetUp stopped at a failed assertion. The world goes down before the particle
    // storage and the model manager that its entities use, and the data folder is removed last.
    void TearDown() override {
        test::SetTestOnFootPlayer(nullptr, nullptr);
        MeleeHitQuery::DebugCvar().SetInt(0);
        GameDebugShapesStatic().Clear();
        SetGameDebugShapes(nullptr);
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        ParticlesStorage::Shutdown();
        // SetUp may have failed before the manager was created, so there may be nothing to shut
        // down.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // The folder must already exist, since a stream does not create directories. The file is
    // closed when the function returns, so it can be indexed right after.
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream out(m_data.Data() + "/" + name);
        out << text;
    }

    // A damageable entity with a dynamic box body of that half size at the
    // point (group 0, no gravity: it stays where it is put).
    ai::BaseEntity* AddTarget(const Vec3& at, float half = 0.5f) {
        // Several targets may stand in one test, so each needs its own name. On a failed spawn the
        // caller gets null and has to assert on it.
        ai::BaseEntity* entity = Spawn("target", m_container->GenerateUniqueName("target"));
        if (entity == nullptr) return nullptr;
        entity->SetPos(at);
        test::AttachBoxBody(*entity, at, half);
        return entity;
    }

    // A query of the owner with damage 5 whose sub-steps are on or off.
    static MeleeHitQuery MakeQuery(const ai::BaseEntity* owner, bool subSteps) {
        MeleeHitQuery query;
        // Without an owner the query holds a default id, and then no entity is left out of the box
        // test as owner or as part of its hierarchy.
        query.SetOwner(owner != nullptr ? owner->m_id : ai::EntityId{});
        query.SetDamage(5.0f);
        query.SetFlags(subSteps ? MeleeHitQuery::kFlagSubSteps : uint8_t(0));
        return query;
    }

    // The fixed part of a query's image with the given counts, then the ids.
    static void WriteImage(BinaryBuffer& image, int32_t prevCount, int32_t count,
                           const std::vector<int32_t>& ids, float life = 1.0f) {
        // Offsets in bytes: flags 0, life 1, damage 5, box minimum 9, box maximum 21, the player's
        // flag 33, one more byte 34, previous count 35, direction 39, transform 51 (12 floats),
        // count 99, ids from 103. The save test reads a real image at these same places.
        image.WriteByte(0x10);
        image.WriteValue(life);
        image.WriteValue(2.0f);
        for (float v : {-0.1f, -0.2f, -0.3f, 0.1f, 0.2f, 0.3f}) image.WriteValue(v);
        image.WriteByte(0);
        image.WriteByte(0);
        image.WriteValue(prevCount);
        for (float v : {0.0f, 0.0f, -1.0f}) image.WriteValue(v);
        image.WriteMatrix43(Matrix4::FromTranslation(Vec3{1, 2, 3}));
        // The count is written as given and not taken from the number of ids, so a test can make
        // the two disagree.
        image.WriteValue(count);
        for (int32_t id : ids) image.WriteValue(id);
    }

    test::TempDataFolder m_data;
};

// Boxes drawn stand in for steps taken, which cannot be read from the query directly. There are no
// bodies in the world, so each update must return 0 whatever the box passes.
TEST_F(MeleeWeaponTest, TheQuerySwingEdgeCases) {
    // life, dt, sub-steps, the move, whether the step changes the query, and
    // the boxes drawn (cl_debugMelee): every step draws one.
    struct Case {
        const char* name;
        float life;
        float dt;
        bool subSteps;
        Vec3 to;
        bool changes;
        uint32_t boxes;
    };
    // In the "moves under 0.01" case each component is below 0.01 while the whole move is about
    // 0.016 long, so comparing that length with 0.01 would wrongly let it count. Its five boxes
    // are still drawn: the steps run, but leave transform and direction alone.
    const Case cases[] = {
        {"life 0", 0.0f, 0.05f, true, Vec3{0, 0, -1}, false, 0},
        {"life below 0", -1.0f, 0.05f, true, Vec3{0, 0, -1}, false, 0},
        {"0.05 s takes 5 steps", 1.0f, 0.05f, true, Vec3{0, 0, -1}, true, 5},
        {"no sub-steps takes 1", 1.0f, 0.05f, false, Vec3{0, 0, -1}, true, 1},
        {"moves under 0.01", 1.0f, 0.05f, true, Vec3{0.009f, -0.009f, 0.0099f}, false, 5},
        {"a move of 0.01 counts", 1.0f, 0.05f, false, Vec3{0.0f, 0.01f, 0.0f}, true, 1},
    };
    MeleeHitQuery::DebugCvar().SetInt(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameDebugShapesStatic().Clear();
        MeleeHitQuery query = MakeQuery(nullptr, c.subSteps);
        // Start draws a box of its own. It is checked and cleared here so that the count after
        // Update holds the steps' boxes and nothing else.
        query.Start(c.life, Matrix4::Identity());
        ASSERT_EQ(GameDebugShapesStatic().GetCount(), 1u); // the start's box
        GameDebugShapesStatic().Clear();
        EXPECT_EQ(query.Update(Matrix4::FromTranslation(c.to), c.dt, ai::kDmgSword, 1.0f, nullptr), 0);
        EXPECT_EQ(GameDebugShapesStatic().GetCount(), c.boxes);
        if (c.changes) {
            EXPECT_EQ(query.GetPrevTransform().GetTranslation(), c.to);
            EXPECT_NEAR(query.GetDirection().Length(), 1.0f, 1e-5f);
            // Life drops by the whole dt once, however many sub-steps ran: 1 - 0.05 = 0.95 for
            // five steps as well as for one.
            EXPECT_FLOAT_EQ(query.GetLife(), c.life - c.dt);
        } else {
            EXPECT_EQ(query.GetPrevTransform(), Matrix4::Identity());
            EXPECT_EQ(query.GetDirection(), Vec3{});
            if (c.life <= 0.0f) {
                EXPECT_EQ(query.GetLife(), c.life);
            }
        }
    }
    // The last step's colour tells whether hits were added.
    const DebugShapeEntry* last = GameDebugShapesStatic().GetEntry(GameDebugShapesStatic().GetCount() - 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->m_colour, MeleeHitQuery::kDebugMissColour);
}

// The target's body spans z -2.5 to -1.5. A single step tests the box at -4, well past it, while
// sub-steps also test places in between. The owner stands at y 10, out of the way.
TEST_F(MeleeWeaponTest, SubStepsHitWhatLiesInThePathOnceASwing) {
    ai::BaseEntity* owner = AddTarget(Vec3{0, 10, 0});
    ai::BaseEntity* target = AddTarget(Vec3{0, 0, -2});
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(target, nullptr);
    // Sub-stepped, the box passes through the target on its way to -4;
    // without sub-steps it jumps over it.
    for (bool subSteps : {false, true}) {
        SCOPED_TRACE(subSteps);
        // Both passes use the same target, so its health is put back before each one.
        target->m_health = 100.0f;
        MeleeHitQuery query = MakeQuery(owner, subSteps);
        query.Start(1.0f, Matrix4::Identity());
        const int32_t hits =
            query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.05f, ai::kDmgSword, 2.0f, nullptr);
        if (!subSteps) {
            EXPECT_EQ(hits, 0);
            EXPECT_EQ(target->m_health, 100.0f);
            EXPECT_FALSE(query.WasHit(target));
            continue;
        }
        EXPECT_EQ(hits, 1);
        EXPECT_EQ(target->m_health, 90.0f); // 5 x 2
        EXPECT_TRUE(query.WasHit(target));
        EXPECT_EQ(query.GetHitEntity(0), target);
        // One hit was added, so index 0 is the sole valid one; an index past the end or below zero
        // gives null instead of reading outside the list.
        EXPECT_EQ(query.GetHitEntity(1), nullptr);
        EXPECT_EQ(query.GetHitEntity(-1), nullptr);
        // Back through it: the same swing does not hit it twice.
        EXPECT_EQ(query.Update(Matrix4::Identity(), 0.05f, ai::kDmgSword, 2.0f, nullptr), 0);
        EXPECT_EQ(target->m_health, 90.0f);
        // GetHitEntity numbers the hits added by the latest Update, and this one added none. The
        // target is still on the swing's list, which is why it took no second damage.
        EXPECT_EQ(query.GetHitEntity(0), nullptr);
        // A new swing may.
        query.Start(1.0f, Matrix4::Identity());
        EXPECT_FALSE(query.WasHit(target));
        EXPECT_EQ(query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.05f, ai::kDmgSword, 2.0f, nullptr),
                  1);
        EXPECT_EQ(target->m_health, 80.0f);
    }
}

// All three bodies lie in the box's path, with the owner and its child ahead of the target, so a
// missing skip would show as lost health on either of them and as a hit count above 1.
TEST_F(MeleeWeaponTest, TheBoxSkipsItsOwnerAndTheOwnersHierarchy) {
    ai::BaseEntity* owner = AddTarget(Vec3{0, 0, -1});
    ai::BaseEntity* child = AddTarget(Vec3{0, 0, -2});
    ai::BaseEntity* target = AddTarget(Vec3{0, 0, -3});
    ASSERT_TRUE(owner != nullptr && child != nullptr && target != nullptr);
    ai::BaseEntity::BindChildToBone(0, child, owner);
    // Placed again after the bind, so that the child stands in the path whatever binding did to
    // its position.
    child->SetPos(Vec3{0, 0, -2});
    MeleeHitQuery query = MakeQuery(owner, true);
    query.Start(1.0f, Matrix4::Identity());
    EXPECT_EQ(query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.1f, ai::kDmgSword, 1.0f, nullptr), 1);
    EXPECT_EQ(owner->m_health, 100.0f);
    EXPECT_EQ(child->m_health, 100.0f);
    EXPECT_EQ(target->m_health, 95.0f);
    EXPECT_FALSE(query.WasHit(owner));
    EXPECT_FALSE(query.WasHit(child));
    EXPECT_EQ(query.GetHitEntity(0), target);
}

// The player has a flag of its own next to the hit list. WasHit and GetHitEntity must give the
// same answers as for any other entity, and the flag must also stop a second hit within the swing,
// which the way back checks.
TEST_F(MeleeWeaponTest, ThePlayerIsRecordedThroughTheFlag) {
    ai::BaseEntity* player = AddTarget(Vec3{0, 0, -2});
    ASSERT_NE(player, nullptr);
    test::SetTestOnFootPlayer(player, nullptr);
    MeleeHitQuery query = MakeQuery(nullptr, true);
    query.Start(1.0f, Matrix4::Identity());
    EXPECT_FALSE(query.WasHit(player));
    EXPECT_EQ(query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.05f, ai::kDmgSword, 1.0f, nullptr), 1);
    EXPECT_TRUE(query.WasPlayerHit());
    EXPECT_TRUE(query.WasHit(player));
    EXPECT_EQ(query.GetHitEntity(0), player);
    EXPECT_EQ(player->m_health, 95.0f);
    EXPECT_EQ(query.Update(Matrix4::Identity(), 0.05f, ai::kDmgSword, 1.0f, nullptr), 0);
    EXPECT_EQ(player->m_health, 95.0f);
}

// The damage is 5 times the scale, so these cases give 0 and -5. Neither may form a hit, and the
// negative one must not raise the health. As nothing is hurt, the target can serve both passes
// without a reset.
TEST_F(MeleeWeaponTest, NoDamageFormsNoHits) {
    ai::BaseEntity* target = AddTarget(Vec3{0, 0, -2});
    ASSERT_NE(target, nullptr);
    for (float scale : {0.0f, -1.0f}) {
        SCOPED_TRACE(scale);
        MeleeHitQuery query = MakeQuery(nullptr, true);
        query.Start(1.0f, Matrix4::Identity());
        EXPECT_EQ(
            query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.05f, ai::kDmgSword, scale, nullptr), 0);
        EXPECT_EQ(target->m_health, 100.0f);
        // The swing still moved.
        EXPECT_EQ(query.GetPrevTransform().GetTranslation(), (Vec3{0, 0, -4}));
    }
}

TEST_F(MeleeWeaponTest, WithSixteenHitsNoStepChangesTheQuery) {
    ai::BaseEntity* target = AddTarget(Vec3{0, 0, -2});
    ASSERT_NE(target, nullptr);
    std::vector<int32_t> ids;
    // Restoring an image fills the list to its limit without sixteen real bodies. The ids belong
    // to no spawned entity, and RestoreState accepts them all the same.
    for (int32_t i = 0; i < 16; ++i) ids.push_back(1000 + i);
    BinaryBuffer image;
    WriteImage(image, 3, 16, ids);
    MeleeHitQuery query;
    ASSERT_TRUE(query.RestoreState(image));
    ASSERT_EQ(query.GetHitCount(), 16);
    const Matrix4 before = query.GetPrevTransform();
    const Vec3 direction = query.GetDirection();
    // The image carries a life of 1, so the swing has not run out; it is the full list that stops
    // the step. Transform, direction and hits all stay as restored, and the target keeps its
    // health.
    EXPECT_EQ(query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.05f, ai::kDmgSword, 1.0f, nullptr), 0);
    EXPECT_EQ(query.GetPrevTransform(), before);
    EXPECT_EQ(query.GetDirection(), direction);
    EXPECT_EQ(query.GetHitCount(), 16);
    EXPECT_EQ(target->m_health, 100.0f);
}

// Reads the saved bytes at fixed offsets, so a change in the order or size of the members fails
// here even if saving and restoring still agree with each other.
TEST_F(MeleeWeaponTest, TheQuerySavesInItsOrderAndReadsItBack) {
    ai::BaseEntity* owner = AddTarget(Vec3{0, 10, 0});
    ai::BaseEntity* target = AddTarget(Vec3{0, 0, -2});
    ASSERT_TRUE(owner != nullptr && target != nullptr);
    MeleeHitQuery query = MakeQuery(owner, true);
    query.SetBox(Vec3{-0.1f, -0.2f, -0.3f}, Vec3{0.1f, 0.2f, 0.3f});
    query.Start(1.0f, Matrix4::Identity());
    ASSERT_EQ(query.Update(Matrix4::FromTranslation(Vec3{0, 0, -4}), 0.05f, ai::kDmgSword, 1.0f, nullptr), 1);

    BinaryBuffer image;
    ASSERT_TRUE(query.SaveState(image));
    // The fixed part is 103 bytes and each hit adds a 4-byte id, which makes 107 for this single
    // hit.
    ASSERT_EQ(image.GetSize(), MeleeHitQuery::kFixedSaveSize + 4u);
    const uint8_t* bytes = image.GetData();
    float life = 0.0f, boxMinY = 0.0f, dirZ = 0.0f, moveZ = 0.0f;
    // Starts at -5 because the expected value is 0: a copy that did not happen would otherwise
    // pass unnoticed.
    int32_t prevCount = -5, count = 0, id = 0;
    std::memcpy(&life, bytes + 1, 4);
    std::memcpy(&boxMinY, bytes + 13, 4);
    std::memcpy(&prevCount, bytes + 35, 4);
    std::memcpy(&dirZ, bytes + 47, 4);
    // The transform begins at byte 51 and its translation is the last three of twelve floats, so z
    // is 44 bytes in.
    std::memcpy(&moveZ, bytes + 51 + 44, 4);
    std::memcpy(&count, bytes + 99, 4);
    std::memcpy(&id, bytes + 103, 4);
    EXPECT_EQ(bytes[0], MeleeHitQuery::kFlagSubSteps);
    EXPECT_FLOAT_EQ(life, 0.95f);
    EXPECT_FLOAT_EQ(boxMinY, -0.2f);
    EXPECT_EQ(bytes[33], 0); // the player's flag
    EXPECT_EQ(prevCount, 0);
    EXPECT_FLOAT_EQ(dirZ, -1.0f);
    EXPECT_FLOAT_EQ(moveZ, -4.0f);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(id, target->m_id.value);

    MeleeHitQuery back;
    // The owner is not part of the image, so whoever restores a query has to set it separately.
    back.SetOwner(owner->m_id);
    ASSERT_TRUE(back.RestoreState(image));
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(back.GetHitEntity(0), target);
    EXPECT_TRUE(back.WasHit(target));
    EXPECT_EQ(back.GetPrevTransform(), query.GetPrevTransform());
    EXPECT_EQ(back.GetBoxMin(), query.GetBoxMin());
    EXPECT_FLOAT_EQ(back.GetLife(), 0.95f);
    // Saving the restored query again and comparing all bytes also covers the members that were
    // not read one by one above.
    BinaryBuffer again;
    ASSERT_TRUE(back.SaveState(again));
    ASSERT_EQ(again.GetSize(), image.GetSize());
    EXPECT_EQ(std::memcmp(again.GetData(), image.GetData(), image.GetSize()), 0);
}

// Two kinds of refusal: bad counts reset the query except for its owner, while an image that ends
// inside the fixed part keeps the members read so far.
TEST_F(MeleeWeaponTest, ABrokenQueryImageIsRefusedAndTheQueryReset) {
    // Hit counts past 16 or below 0, more ids than the bytes hold, a
    // previous count past the count.
    struct Case {
        const char* name;
        int32_t prevCount;
        int32_t count;
        int32_t idsWritten;
    };
    const Case cases[] = {
        {"17 hits", 0, 17, 17},
        {"negative count", 0, -1, 0},
        {"ids cut", 0, 3, 2},
        {"previous count past the count", 2, 1, 1},
        {"negative previous count", -1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BinaryBuffer image;
        // Exactly idsWritten ids go in, whatever the count claims: "ids cut" announces 3 and holds
        // 2.
        WriteImage(image, c.prevCount, c.count, std::vector<int32_t>(size_t(c.idsWritten), 7));
        MeleeHitQuery query;
        query.SetOwner(ai::EntityId{42});
        // Gives the query a life and a transform that differ from the reset state, so the checks
        // below can tell a reset from a query left untouched.
        query.Start(1.0f, Matrix4::FromTranslation(Vec3{5, 5, 5}));
        EXPECT_FALSE(query.RestoreState(image));
        EXPECT_EQ(query.GetLife(), 0.0f);
        EXPECT_EQ(query.GetHitCount(), 0);
        EXPECT_EQ(query.GetPrevHitCount(), 0);
        EXPECT_EQ(query.GetPrevTransform(), Matrix4::Identity());
        EXPECT_EQ(query.GetOwner(), ai::EntityId{42});
        EXPECT_EQ(query.GetHitEntity(0), nullptr);
    }
    // Cut in the fixed part: the items that are there are taken.
    BinaryBuffer whole;
    WriteImage(whole, 0, 0, {});
    BinaryBuffer cut;
    // Nine bytes are the flags (1), the life (4) and the damage (4). The box is cut off, so its
    // minimum keeps the default of -0.2 on each axis instead of the image's -0.1, -0.2, -0.3.
    cut.Write(whole.GetData(), 9);
    MeleeHitQuery query;
    EXPECT_FALSE(query.RestoreState(cut));
    EXPECT_EQ(query.GetFlags(), 0x10);
    EXPECT_FLOAT_EQ(query.GetLife(), 1.0f);
    EXPECT_FLOAT_EQ(query.GetDamage(), 2.0f);
    EXPECT_EQ(query.GetBoxMin(), (Vec3{-0.2f, -0.2f, -0.2f}));
}

TEST_F(MeleeWeaponTest, TheSwordSpawnsFromItsDefinition) {
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->GetUseableType(), 2);
    EXPECT_NE(sword->m_flags & MeleeWeaponBase::kUsableFlag, 0);
    EXPECT_EQ(sword->m_hitBone, sword->FindBone("hit"));
    EXPECT_EQ(sword->m_hitBone, 1);
    EXPECT_EQ(sword->m_tailBone, 2);
    EXPECT_EQ(sword->m_bloodSkinIdx, sword->FindSkin("bloody"));
    EXPECT_GE(sword->m_bloodSkinIdx, 0);
    const MeleeHitQuery& query = sword->GetQuery();
    EXPECT_EQ(query.GetFlags(), MeleeWeaponBase::kQueryFlags);
    EXPECT_EQ(query.GetDamage(), 10.0f);
    // The query belongs to the sword itself and not to whoever holds it.
    EXPECT_EQ(query.GetOwner(), sword->m_id);
    EXPECT_EQ(query.GetBoxMin(), sword->m_localBoundsMin);
    EXPECT_EQ(query.GetBoxMax(), sword->m_localBoundsMax);
    // The drops sit on the hit bone the key names, emitting nothing yet.
    auto* drops = KyvCast<ai::EffectEntity>(ai::EntityId::Get(sword->m_bloodDrops));
    ASSERT_NE(drops, nullptr);
    EXPECT_EQ(drops->GetParent(), sword);
    EXPECT_EQ(drops->m_parentBone, 1);

    struct Case {
        const char* def;
        int32_t hitBone;
        int32_t tailBone;
        bool error;
    };
    // Without a tail bone the last bone, 3, is taken. With an unknown hit bone the sword still
    // spawns, falls back to bone 0 and logs the error.
    for (const Case& c : {Case{"sword_no_tail", 1, 3, false}, Case{"sword_bad_joint", 0, 3, true}}) {
        SCOPED_TRACE(c.def);
        // Emptied for each case, so that an error found below was logged by this spawn.
        m_log->Clear();
        auto* other = Spawn<MeleeWeaponBase>(c.def, c.def);
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->m_hitBone, c.hitBone);
        EXPECT_EQ(other->m_tailBone, c.tailBone);
        EXPECT_EQ(other->GetQuery().GetDamage(), 1.0f);
        EXPECT_EQ(other->m_bloodDrops, ai::kNoEntity);
        EXPECT_EQ(m_log->Has(LOG_ERROR, std::string("'") + c.def +
                                            "': joint 'blade' not found! weapon won't be able to hit!"),
                  c.error);
    }
}

// Both swords use the same model, so the unscaled one gives the reference. The factors 0.5, 2 and
// 1 change a float without rounding, which is why exact comparison works here.
TEST_F(MeleeWeaponTest, ThePlainBoundsAreScaledByBoxScale) {
    auto* plain = Spawn<MeleeWeaponBase>("sword_no_tail", "plain");
    auto* scaled = Spawn<MeleeWeaponBase>("sword", "scaled");
    ASSERT_TRUE(plain != nullptr && scaled != nullptr);
    const Vec3 min = plain->m_localBoundsMin;
    const Vec3 max = plain->m_localBoundsMax;
    EXPECT_EQ(scaled->m_localBoundsMin, (Vec3{min.x * 0.5f, min.y * 2.0f, min.z}));
    EXPECT_EQ(scaled->m_localBoundsMax, (Vec3{max.x * 0.5f, max.y * 2.0f, max.z}));
}

TEST_F(MeleeWeaponTest, ABloodyRateSwitchesToTheBloodySkinOnce) {
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_NE(sword, nullptr);
    auto* drops = KyvCast<ai::EffectEntity>(ai::EntityId::Get(sword->m_bloodDrops));
    ASSERT_NE(drops, nullptr);
    sword->SetBloodDropsRate(0.0f);
    EXPECT_STREQ(sword->GetSkinName(), "default");
    sword->SetBloodDropsRate(2.0f);
    EXPECT_STREQ(sword->GetSkinName(), "bloody");
    // The index is dropped to -1 once used, which is what makes the switch happen a single time:
    // after the skin is set back by hand, a further rate of 3 leaves it at "default".
    EXPECT_EQ(sword->m_bloodSkinIdx, -1);
    EXPECT_EQ(sword->m_bloodDropsRate, 2.0f);
    sword->SetSkinIndex(0);
    sword->SetBloodDropsRate(3.0f);
    EXPECT_STREQ(sword->GetSkinName(), "default");
    // Hidden, the drops stop; shown, they play again at the rate.
    sword->SetHidden(true);
    EXPECT_FALSE(drops->IsPlayed());
    sword->SetHidden(false);
    EXPECT_TRUE(drops->IsPlayed());
    EXPECT_EQ(sword->m_flags & ai::kEntityHidden, 0);
}

// The target stands at y 0.5 because the hit bone sits that much above the sword's root; when the
// holder moves to z -3, the bone ends up inside the target's body.
TEST_F(MeleeWeaponTest, AHeldSwordHitsAlongItsHoldersSwingButNotTheHolder) {
    ai::BaseEntity* holder = AddTarget(Vec3{0, 0, 0}, 0.3f);
    ai::BaseEntity* target = AddTarget(Vec3{0, 0.5f, -3}, 0.5f);
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_TRUE(holder != nullptr && target != nullptr && sword != nullptr);
    sword->InitPhysics();
    ASSERT_NE(sword->m_physicsObject, nullptr);
    // Taking an owner removes the free sword's body. While it is held, InitPhysics reports success
    // but creates none, so callers cannot take true to mean that a body exists.
    sword->SetOwner(holder);
    EXPECT_EQ(sword->m_physicsObject, nullptr);
    EXPECT_EQ(sword->GetOwner(), holder);
    EXPECT_TRUE(sword->InitPhysics());
    EXPECT_EQ(sword->m_physicsObject, nullptr);
    ai::BaseEntity::BindChildToBone(0, sword, holder);
    sword->GetQuery().SetBox(Vec3{-0.3f, -0.3f, -0.3f}, Vec3{0.3f, 0.3f, 0.3f});

    sword->StartSwing();
    EXPECT_EQ(sword->GetQuery().GetLife(), MeleeWeaponBase::kSwingLife);
    EXPECT_TRUE(sword->GetTail().IsActive());
    // The sword is bound to the holder, so moving the holder is what carries the hit bone along;
    // the sword is not moved itself.
    holder->SetPos(Vec3{0, 0, -3});
    sword->UpdateHeld(0, 1.0f);
    EXPECT_EQ(target->m_health, 90.0f);
    EXPECT_EQ(holder->m_health, 100.0f);
    EXPECT_TRUE(sword->GetQuery().WasHit(target));
    // Stopping sets the life to 0, and a query without life ignores further updates, so calling
    // UpdateHeld between swings is harmless.
    sword->StopSwing();
    EXPECT_EQ(sword->GetQuery().GetLife(), 0.0f);
    EXPECT_FALSE(sword->GetTail().IsActive());
    sword->UpdateHeld(0, 1.0f);
    EXPECT_EQ(target->m_health, 90.0f);
}

TEST_F(MeleeWeaponTest, ThePlayersSwingFollowsTheHandWhereverTheSwordStands) {
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_NE(sword, nullptr);
    sword->SetPos(Vec3{5, 0, 0});
    // The hit bone sits 0.5 above the sword's root: carried by a hand, it
    // sits 0.5 above the hand, whatever the sword's own place.
    const Vec3 local = sword->GetBoneWorldTransform(sword->m_hitBone).GetTranslation() - Vec3{5, 0, 0};
    // Guards the test itself: with no offset between root and hit bone, the checks below could not
    // tell whether the offset is applied.
    ASSERT_GT(local.Length(), 0.1f);
    const Matrix4 hand = Matrix4::FromTranslation(Vec3{1, 2, 3});
    sword->StartSwing(hand);
    // The hand has no rotation, so the offset simply adds up. With an offset of (0, 0.5, 0) the
    // swing starts at (1, 2.5, 3) and not at the sword's own (5, 0.5, 0).
    const Vec3 start = sword->GetQuery().GetPrevTransform().GetTranslation();
    EXPECT_NEAR(start.x, 1.0f + local.x, 1e-5f);
    EXPECT_NEAR(start.y, 2.0f + local.y, 1e-5f);
    EXPECT_NEAR(start.z, 3.0f + local.z, 1e-5f);
    sword->UpdateSwing(Matrix4::FromTranslation(Vec3{1, 2, 1}), 0.05f, 0, 1.0f);
    const Vec3 moved = sword->GetQuery().GetPrevTransform().GetTranslation();
    EXPECT_NEAR(moved.x, 1.0f + local.x, 1e-4f);
    EXPECT_NEAR(moved.y, 2.0f + local.y, 1e-4f);
    EXPECT_NEAR(moved.z, 1.0f + local.z, 1e-4f);
    EXPECT_NEAR(sword->GetQuery().GetDirection().z, -1.0f, 1e-5f);
    // The ribbon's edges are carried the same way.
    const Vec3 tip = sword->GetBoneWorldTransform(sword->m_tailBone).GetTranslation() - Vec3{5, 0, 0};
    sword->UpdateTail(Matrix4::FromTranslation(Vec3{1, 2, 1}), GetGameTimer().GetGameTime(), 0.012f);
    const SlashTail& tail = sword->GetTail();
    const Vec3 nearEdge = tail.GetNearPoint(tail.GetNewestIndex());
    const Vec3 farEdge = tail.GetFarPoint(tail.GetNewestIndex());
    EXPECT_NEAR(nearEdge.y, 2.0f + local.y, 1e-4f);
    EXPECT_NEAR(nearEdge.z, 1.0f + local.z, 1e-4f);
    EXPECT_NEAR(farEdge.y, 2.0f + tip.y, 1e-4f);
    EXPECT_NEAR(farEdge.x, 1.0f + tip.x, 1e-4f);
}

// The holder moves one unit along x in each frame, so every sample lies somewhere new and a stale
// one would fail. Three frames of 0.05 s stay well inside the ribbon's one second.
TEST_F(MeleeWeaponTest, AHeldSwingFeedsTheRibbonFromTheHitBoneToTheTailBone) {
    ai::BaseEntity* holder = AddTarget(Vec3{0, 10, 0}, 0.3f);
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_TRUE(holder != nullptr && sword != nullptr);
    sword->SetOwner(holder);
    ai::BaseEntity::BindChildToBone(0, sword, holder);
    SlashTail& tail = sword->GetTail();
    EXPECT_EQ(tail.GetColor(), MeleeWeaponBase::kTailColour);
    sword->StartSwing();
    EXPECT_TRUE(tail.IsActive());
    EXPECT_FLOAT_EQ(tail.GetEndTime(), GetGameTimer().GetGameTime() + 1.0f);
    for (int32_t frame = 1; frame <= 3; ++frame) {
        SCOPED_TRACE(frame);
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 0.05f);
        holder->SetPos(Vec3{float(frame), 10, 0});
        sword->UpdateHeld(0, 1.0f);
        const int32_t newest = tail.GetNewestIndex();
        EXPECT_EQ(tail.GetNearPoint(newest), sword->GetBoneWorldTransform(sword->m_hitBone).GetTranslation());
        EXPECT_EQ(tail.GetFarPoint(newest), sword->GetBoneWorldTransform(sword->m_tailBone).GetTranslation());
        EXPECT_FLOAT_EQ(tail.GetSampleTime(newest), GetGameTimer().GetGameTime());
    }
    // Each sample gives a near and a far vertex, hence twice the sample limit. The single swing
    // forms one unbroken run.
    SlashTail::StripVertex vertices[SlashTail::kMaxDrawnSamples * 2];
    SlashTail::StripRun runs[SlashTail::kSegmentCount];
    EXPECT_EQ(tail.BuildStrip(GetGameTimer().GetGameTime(), vertices, runs), 1u);
    // Past its second the ribbon is no longer fed; the swing's stop ends it.
    sword->StopSwing();
    EXPECT_FALSE(tail.IsActive());
    // The segment's last time is replaced by a marker, so an ended segment is told apart by that
    // value and not by comparing times.
    EXPECT_EQ(tail.GetSegment(tail.GetCurrentSegment()).lastTime, SlashTail::kSegmentEnded);
}

// Puts the sword into the state of a held, hidden, swinging weapon with its own group, which Drop
// has to undo. The second pass drops it again when it is already free, so Drop must also work
// without an owner.
TEST_F(MeleeWeaponTest, ADroppedSwordIsAFreeSpinningBodyAgain) {
    ai::BaseEntity* holder = AddTarget(Vec3{0, 5, 0});
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_TRUE(holder != nullptr && sword != nullptr);
    sword->SetOwner(holder);
    sword->SetHidden(true);
    sword->SetAlpha(0.2f);
    sword->SetRelationshipGroup(3);
    sword->StartSwing();
    for (const Vec3& velocity : {Vec3{}, Vec3{0, 2, 0}}) {
        SCOPED_TRACE(velocity.y);
        sword->Drop(velocity);
        EXPECT_EQ(sword->GetOwner(), nullptr);
        EXPECT_EQ(sword->GetQuery().GetLife(), 0.0f);
        EXPECT_FALSE(sword->GetTail().IsActive());
        EXPECT_EQ(sword->m_flags & ai::kEntityHidden, 0);
        EXPECT_EQ(sword->m_relationshipGroup, 0);
        ASSERT_NE(sword->m_physicsObject, nullptr);
        EXPECT_EQ(sword->m_physicsObject->GetCollisionGroup(), kPhysicsGroupDebris);
        if (velocity.y != 0.0f) {
            EXPECT_NEAR(sword->m_physicsObject->GetLinearVelocity().y, 2.0f, 1e-4f);
            // The spin is checked as a range, 0 to 1 on x and y, and not as fixed values.
            const Vec3 spin = sword->m_physicsObject->GetAngularVelocity();
            EXPECT_TRUE(spin.x >= 0.0f && spin.x <= 1.0f && spin.y >= 0.0f && spin.y <= 1.0f);
        }
    }
}

TEST_F(MeleeWeaponTest, TheSwordsMembersSaveAndReadBack) {
    ai::BaseEntity* target = AddTarget(Vec3{0, 0.5f, -3});
    auto* sword = Spawn<MeleeWeaponBase>("sword", "sword");
    ASSERT_TRUE(target != nullptr && sword != nullptr);
    sword->GetQuery().SetBox(Vec3{-0.3f, -0.3f, -0.3f}, Vec3{0.3f, 0.3f, 0.3f});
    sword->StartSwing();
    sword->SetPos(Vec3{0, 0, -3});
    sword->UpdateHeld(0, 1.0f);
    ASSERT_TRUE(sword->GetQuery().WasHit(target));
    sword->SetBloodDropsRate(1.5f);

    BinaryBuffer image;
    ASSERT_TRUE(sword->SavePropertiesState(image));
    // Spawned from the definition with other values (tail bone 3, damage 1, no drops), so the
    // matches below must come from the image and not from the spawn.
    auto* back = Spawn<MeleeWeaponBase>("sword_no_tail", "back");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->RestorePropertiesState(image));
    EXPECT_EQ(back->m_hitBone, sword->m_hitBone);
    EXPECT_EQ(back->m_tailBone, 2);
    // The saved sword had already turned bloody, and the used-up index is carried over, so the
    // restored one will not switch again.
    EXPECT_EQ(back->m_bloodSkinIdx, -1);
    EXPECT_EQ(back->m_bloodDropsRate, 1.5f);
    EXPECT_EQ(back->m_bloodDrops, sword->m_bloodDrops);
    EXPECT_TRUE(back->GetQuery().WasHit(target));
    EXPECT_EQ(back->GetQuery().GetDamage(), 10.0f);
    // The restored swing is the new weapon's own.
    EXPECT_EQ(back->GetQuery().GetOwner(), back->m_id);
}

} // namespace
} // namespace kyv::game
