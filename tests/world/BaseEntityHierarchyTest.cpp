// The entity tree, binding to bones, the bone matrices with their lazy marks,
// the transform setters and the children a definition names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/ChunkFile.h"
#include "core/Rand.h"
#include "render/RenderModel.h"
#include "script/ScriptDict.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::ai::entitytest {
namespace {

// Writes every physics move and bone notice to the journal; entities of this
// class take the skeleton of s_spawnSkeleton when they spawn.
class HierJournalEntity : public BaseEntity {
    KYV_DECLARE_CLASS(HierJournalEntity)
public:
    HierJournalEntity() { SetClass(&s_classInfo); }
    // The bones are set up before the base Spawn runs, so anything bound to this entity from then
    // on can find them by name. The definition test needs this for its 'chain5' child. With a null
    // s_spawnSkeleton the entity spawns with its root matrix alone.
    void Spawn(const ScriptDict& defTable) override {
        if (s_spawnSkeleton != nullptr) SetupBones(s_spawnSkeleton);
        BaseEntity::Spawn(defTable);
    }
    void SetPhysicsTransform(const Matrix4&) override {
        Journal().push_back("dynamic " + std::string(GetName()));
    }
    void SetKinematicPhysicsTransform(const Matrix4&) override {
        Journal().push_back("kinematic " + std::string(GetName()));
    }
    void OnBonesMovedPhysics(const BoneBits& bones) override {
        // Only the first word of the set is written, so bones 0 to 31 show and higher ones would
        // not. Bone 5 alone gives 1 << 5, written as "32".
        Journal().push_back("bones " + std::string(GetName()) + " " + std::to_string(bones[0]));
    }

    static const RenderModel* s_spawnSkeleton;
};
KYV_IMPLEMENT_CLASS(HierJournalEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)
const RenderModel* HierJournalEntity::s_spawnSkeleton = nullptr;

// The axis may have any length but zero, as it is normalised here. The translation is set after
// the rotation, so it lands in the matrix as given, not turned.
Matrix4 Rigid(const Vec3& axis, float degrees, const Vec3& translation) {
    Matrix4 m = Matrix4::FromAxisAngle(axis.GetNormalized(), degrees * kPi / 180.0f);
    m.SetTranslation(translation);
    return m;
}

::testing::AssertionResult MatrixNear(const Matrix4& actual, const Matrix4& expected,
                                      float tolerance = 1e-4f) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(actual.m[r][c] - expected.m[r][c]) <= tolerance))
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "] is "
                                                     << actual.m[r][c] << ", expected " << expected.m[r][c];
    return ::testing::AssertionSuccess();
}

// Writes the description to a chunk file in memory and loads it back, so the tests run on a
// skeleton that has been through the real writer and loader. Returns false when either the parse
// or the load fails.
bool LoadSkeletonModel(const modeltool::ModelSkeletonDesc& desc, const char* name, RenderModel& model) {
    model.Init();
    model.name = name;
    const std::vector<uint8_t> image =
        modeltool::BuildChunkFile({{modeltool::kChunkSkeleton, modeltool::WriteSkeletonChunk(desc)}});
    ChunkFile file;
    if (ChunkFile::Parse(name, file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    return ModelSkeleton::Load(0, file, model.skeleton, name);
}

// The names of a parent's children, first to last, and checked against the
// walk from the last one back.
std::vector<std::string> ChildNames(const BaseEntity& parent) {
    std::vector<std::string> forward, backward;
    // The limit of 64 ends the walk when a broken list runs in a circle, so the test fails on the
    // comparison below instead of hanging.
    for (BaseEntity* c = parent.GetFirstChild(); c != nullptr && forward.size() < 64; c = c->GetNextSibling())
        forward.push_back(c->GetName());
    // Walks the stored ids from the tail and inserts at the front, so a sound list gives the same
    // order as the forward walk. This is what catches a previous link that was not mended.
    for (BaseEntity* c = EntityId::Get(parent.m_lastChild); c != nullptr && backward.size() < 64;
         c = EntityId::Get(c->m_prevSibling))
        backward.insert(backward.begin(), c->GetName());
    EXPECT_EQ(forward, backward) << "the two directions disagree";
    EXPECT_EQ(int32_t(forward.size()), parent.m_childCount);
    return forward;
}

// Gives each test a fresh container and three skeletons: a vehicle of 7 bones that branches, a
// straight chain of 10, and a cube with a single bone.
class HierarchyTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(HierJournalEntity::s_classInfo));
        ASSERT_TRUE(LoadSkeletonModel(modeltool::MakeBoxVehicle().skeleton, "vehicle", m_vehicle));
        ASSERT_TRUE(LoadSkeletonModel(modeltool::MakeChainSkeleton(10, 1.0f), "chain", m_chain));
        ASSERT_TRUE(LoadSkeletonModel(modeltool::MakeCube(0.5f).skeleton, "cube", m_cube));
    }
    void TearDown() override {
        // The pointer is static and outlives the test, while the model it points to is a member of
        // the fixture. Left set, the next test would spawn entities from a destroyed skeleton.
        HierJournalEntity::s_spawnSkeleton = nullptr;
        ContainerFixture::TearDown();
    }

    // The cast holds because m_def is made for HierJournalEntity. The skeleton is given after
    // spawning here, unlike s_spawnSkeleton, which is used during it. Returns null when the spawn
    // fails.
    HierJournalEntity* Make(const char* name, const RenderModel* skeleton = nullptr) {
        auto* entity = static_cast<HierJournalEntity*>(Spawn(*m_def, name));
        if (entity != nullptr && skeleton != nullptr) entity->SetupBones(skeleton);
        return entity;
    }

    // The name of this definition appears in the logged errors, as in "rig(rig_def)".
    std::unique_ptr<EntityDef> m_def = MakeDef("rig_def", HierJournalEntity::s_classInfo);
    RenderModel m_vehicle, m_chain, m_cube;
};

TEST_F(HierarchyTest, SetupBonesTakesTheBindPoseIntoOneBlock) {
    HierJournalEntity* truck = Make("truck", &m_vehicle);
    ASSERT_EQ(truck->m_boneCount, 7);
    // The world matrices come first and the local ones right behind them: with 7 bones, entries 0
    // to 6 are world and 7 to 13 local.
    EXPECT_EQ(truck->m_boneLocal, truck->m_boneWorld + 7);
    EXPECT_NE(truck->m_boneWorld, &truck->m_rootMatrix);
    EXPECT_EQ(truck->GetBoneWorldTransform(6).GetTranslation(), Vec3(0.6f, 1.2f, -1.6f));
    // Local: relative to the parent bone (the wheel hangs from the body).
    EXPECT_TRUE(MatrixNear(truck->GetBoneLocalTransform(2), Matrix4::FromTranslation({-1.0f, -0.3f, 1.3f})));
    // Bone numbers outside 0 to 6 answer -1, the same as the root, so a caller can't tell "no
    // parent" from "no such bone" by this value.
    const struct { int32_t bone, parent; } parents[] = {{-1, -1}, {0, -1}, {1, 0}, {2, 1}, {6, 1}, {7, -1}};
    for (const auto& p : parents) EXPECT_EQ(truck->GetBoneParent(p.bone), p.parent) << p.bone;
    ASSERT_NE(truck->GetBoneDescendants(1), nullptr);
    // The mask leaves out the bone itself: bit 1 is clear, and 4 + 8 + 16 + 32 + 64 = 0x7C.
    EXPECT_EQ(truck->GetBoneDescendants(1)[0], 0x7Cu); // bones 2..6
    EXPECT_EQ(truck->GetBoneDescendants(7), nullptr);
    EXPECT_TRUE(MatrixNear(truck->GetBoneWorldTransform(-1), Matrix4::Identity()));

    // Given back, the entity keeps its place; the next skeleton reuses the
    // block (while another keeps the pool's page).
    HierJournalEntity* other = Make("other", &m_vehicle);
    Matrix4* block = truck->m_boneWorld;
    const Matrix4 place = Rigid({0, 1, 0}, 30.0f, {5, 0, 2});
    truck->SetTransform(place);
    truck->SetupBones(nullptr);
    EXPECT_EQ(truck->m_boneCount, 1);
    // Without a skeleton both pointers fall back to the root matrix inside the entity. Pointers
    // into the old block must not be kept across this call.
    EXPECT_EQ(truck->m_boneWorld, &truck->m_rootMatrix);
    EXPECT_EQ(truck->m_boneLocal, &truck->m_rootMatrix);
    EXPECT_TRUE(MatrixNear(truck->GetWorldTransform(), place));
    EXPECT_EQ(truck->GetBoneDescendants(0), nullptr);
    truck->SetupBones(&m_vehicle);
    EXPECT_EQ(truck->m_boneWorld, block);
    truck->SetupBones(nullptr);
    other->SetupBones(nullptr);
}

// With one bone there is no parent to be relative to, so world and local are the same matrix and
// both pointers lead to m_rootMatrix. A model with a single bone must behave just like no model.
TEST_F(HierarchyTest, AOneBoneEntitysWorldAndLocalMatrixAreOneStorage) {
    for (const RenderModel* model :
         {static_cast<const RenderModel*>(nullptr), static_cast<const RenderModel*>(&m_cube)}) {
        SCOPED_TRACE(model != nullptr ? "one-bone model" : "no model");
        HierJournalEntity* e = Make("single", model);
        EXPECT_EQ(e->m_boneCount, 1);
        EXPECT_EQ(e->m_boneWorld, &e->m_rootMatrix);
        EXPECT_EQ(e->m_boneLocal, &e->m_rootMatrix);
        const Matrix4 a = Rigid({1, 0, 0}, 45.0f, {1, 2, 3});
        // Written as world and read as local, then the other way round below, to show that neither
        // direction needs a conversion step.
        e->SetBoneWorldTransform(0, a);
        EXPECT_TRUE(MatrixNear(e->GetBoneLocalTransform(0), a));
        const Matrix4 b = Rigid({0, 0, 1}, -20.0f, {-4, 0, 1});
        e->SetBoneLocalTransform(0, b);
        EXPECT_TRUE(MatrixNear(e->GetWorldTransform(), b));
        EXPECT_TRUE(MatrixNear(e->m_rootMatrix, b));
    }
}

TEST_F(HierarchyTest, MovingABoneMovesTheChildrenBoundBelowIt) {
    // A chain: bone 5 hangs (through 4) from bone 3.
    HierJournalEntity* rig = Make("rig", &m_chain);
    rig->SetTransform(Matrix4::FromTranslation({10, 0, 0}));
    HierJournalEntity* at2 = Make("at2");
    HierJournalEntity* at3 = Make("at3");
    HierJournalEntity* at5 = Make("at5");
    HierJournalEntity* rider = Make("rider");
    BaseEntity::BindChildToBone(2, at2, rig);
    BaseEntity::BindChildToBone(3, at3, rig);
    BaseEntity::BindChildToBone(5, at5, rig);
    BaseEntity::BindChildToBone(0, rider, at5);
    // The chain's bones are 1 apart along y, so bone 5 stands at y 5 above the rig's origin at x
    // 10. The rider, bound to the root of at5, stands there too.
    EXPECT_TRUE(MatrixNear(at5->GetWorldTransform(), Matrix4::FromTranslation({10, 5, 0})));
    const Matrix4 before2 = at2->GetWorldTransform();
    // Copied before the move because setting bone 3 must leave the local matrices of the bones
    // below it alone; the expected world matrix is built from these copies.
    const Matrix4 local4 = rig->GetBoneLocalTransform(4), local5 = rig->GetBoneLocalTransform(5);

    Journal().clear();
    const Matrix4 moved = Rigid({0, 0, 1}, 90.0f, {10, 3, 0});
    rig->SetBoneTransform(3, moved);
    // at2 is missing because bone 2 lies above the moved bone. at5 is told although only bone 3
    // was set, and rider follows at5 as its own child. Each is told once.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"kinematic at3", "kinematic at5", "kinematic rider"}));
    EXPECT_TRUE(MatrixNear(at3->GetWorldTransform(), moved));
    // Matrices multiply child first, parent last. The quarter turn lays the chain on its side, so
    // bone 5 ends two units beside bone 3, at height 3, and no longer above it.
    EXPECT_TRUE(MatrixNear(at5->GetWorldTransform(), local5 * local4 * moved));
    EXPECT_TRUE(MatrixNear(at5->GetWorldTransform(), rig->GetBoneWorldTransform(5)));
    EXPECT_TRUE(MatrixNear(rider->GetWorldTransform(), at5->GetWorldTransform()));
    EXPECT_TRUE(MatrixNear(at2->GetWorldTransform(), before2));

    // Bones posed by their local matrices: the children of the named bones
    // follow, then the physics hears of the set.
    Journal().clear();
    // Setting a local matrix tells no one by itself; the children stay where they are until
    // OnBonesMoved names the bone. This lets several bones be posed before one notice.
    rig->SetBoneLocalTransform(5, Rigid({1, 0, 0}, 30.0f, {0, 1, 0}));
    BoneBits bones = {1u << 5};
    rig->OnBonesMoved(bones);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"kinematic at5", "kinematic rider", "bones rig 32"}));
    EXPECT_TRUE(MatrixNear(rider->GetWorldTransform(), rig->GetBoneWorldTransform(5)));
}

// A bad bone is logged but the child is still bound, at bone 0. The same child goes through all
// the cases without being unbound, so each bind also has to take it out of its former place.
TEST_F(HierarchyTest, BindingToABoneTheParentLacksBindsToItsRoot) {
    HierJournalEntity* rig = Make("rig", &m_chain); // ten bones
    HierJournalEntity* post = Make("post");         // no model
    HierJournalEntity* kid = Make("kid");
    rig->SetTransform(Matrix4::FromTranslation({0, 0, 7}));
    const std::string invalid = "rig(rig_def): trying to bind child 'kid' to invalid bone";
    struct Case {
        BaseEntity* parent;
        int32_t bone;
        const char* boneName; // used when bone is -2
        int32_t bound;
        std::string message;
    };
    // A bone of -2 is this table's own mark for binding by name. Numbers outside 0 to 9 and
    // unknown names log an error and bind to 0, while an empty or null name means the root and
    // logs nothing. 'post' has no model, so even the valid name 'chain1' fails there.
    const Case cases[] = {
        {rig, 99, nullptr, 0, invalid},
        {rig, -1, nullptr, 0, invalid},
        {rig, 9, nullptr, 9, ""},
        {rig, -2, "chain7", 7, ""},
        {rig, -2, "nope", 0, invalid + " 'nope'"},
        {rig, -2, "", 0, ""},
        {rig, -2, nullptr, 0, ""},
        {post, -2, "chain1", 0, "post(rig_def): trying to bind child 'kid' to invalid bone 'chain1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bone) + " " + (c.boneName ? c.boneName : "(null)"));
        // Cleared for each case, or the errors of earlier cases would add to the count checked
        // below.
        m_log->Clear();
        if (c.bone == -2) {
            BaseEntity::BindChildToBoneName(c.boneName, kid, c.parent);
        } else {
            BaseEntity::BindChildToBone(c.bone, kid, c.parent);
        }
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.message.empty() ? 0 : 1);
        if (!c.message.empty()) {
            EXPECT_TRUE(m_log->Has(LOG_ERROR, c.message)) << m_log->Texts().back();
        }
        EXPECT_EQ(kid->GetParent(), c.parent);
        EXPECT_EQ(kid->m_parentBone, c.bound);
        EXPECT_TRUE(MatrixNear(kid->GetWorldTransform(), c.parent->GetBoneWorldTransform(c.bound)));
        // Bound again and again: always in one list, once.
        EXPECT_EQ(ChildNames(*c.parent), std::vector<std::string>{"kid"});
        // Matters most in the last case, where kid moves from rig to post: rig's count must drop
        // to 0.
        EXPECT_EQ((c.parent == rig ? post : rig)->m_childCount, 0);
    }
}

TEST_F(HierarchyTest, RemoveChildMendsTheListAroundIt) {
    struct Case {
        std::vector<const char*> children;
        const char* removed;
        std::vector<std::string> left;
    };
    // Only child, first, middle and last: each one changes a different mix of the parent's end
    // links and the neighbours' links.
    const Case cases[] = {
        {{"a"}, "a", {}},
        {{"a", "b", "c"}, "a", {"b", "c"}},
        {{"a", "b", "c"}, "b", {"a", "c"}},
        {{"a", "b", "c"}, "c", {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.removed) + " of " + std::to_string(c.children.size()));
        HierJournalEntity* parent = Make("parent");
        HierJournalEntity* removed = nullptr;
        for (const char* name : c.children) {
            HierJournalEntity* child = Make(name);
            parent->AddChild(child);
            if (std::string(name) == c.removed) removed = child;
        }
        ASSERT_NE(removed, nullptr);
        parent->RemoveChild(removed);
        EXPECT_EQ(ChildNames(*parent), c.left);
        EXPECT_EQ(removed->m_parent, kNoEntity);
        EXPECT_EQ(removed->m_prevSibling, kNoEntity);
        EXPECT_EQ(removed->m_nextSibling, kNoEntity);
        // -1 marks an entity bound to nothing; 0 would mean the parent's root bone.
        EXPECT_EQ(removed->m_parentBone, -1);
        // When the last child goes, both ends must be cleared together, or one of them would still
        // name the removed entity.
        if (c.left.empty()) {
            EXPECT_EQ(parent->m_firstChild, kNoEntity);
            EXPECT_EQ(parent->m_lastChild, kNoEntity);
        }
        // Not (or no longer) its child: nothing changes.
        parent->RemoveChild(removed);
        HierJournalEntity* stranger = Make("stranger");
        parent->RemoveChild(stranger);
        EXPECT_EQ(ChildNames(*parent), c.left);
        m_container->RemoveAll();
    }
}

TEST_F(HierarchyTest, AddChildKeepsOneParentAndRefusesCycles) {
    HierJournalEntity* a = Make("a");
    HierJournalEntity* b = Make("b");
    HierJournalEntity* kid = Make("kid");
    ASSERT_TRUE(a->SetRelationshipGroup(5));
    kid->SetPos({3, 0, 0});
    a->AddChild(kid);
    // AddChild binds to the root bone, and the child takes over the parent's relationship group.
    // Unlike BindChildToBone it leaves the child's transform alone.
    EXPECT_EQ(kid->m_parentBone, 0);
    EXPECT_EQ(kid->m_relationshipGroup, 5);
    EXPECT_EQ(kid->GetWorldPosition(), Vec3(3, 0, 0)); // not moved
    // Adding to a second parent takes the child out of the first one's list, so no entity is in
    // two lists at once.
    b->AddChild(kid);
    EXPECT_EQ(ChildNames(*a), std::vector<std::string>{});
    EXPECT_EQ(ChildNames(*b), std::vector<std::string>{"kid"});

    // An ancestor, or the entity itself, would close a cycle.
    b->AddChild(a);
    m_log->Clear();
    // b is the parent of kid, so this would make a ring and a walk down the tree would not end. It
    // is refused with an error, while adding an entity to itself on the next line is refused
    // silently; hence the single message.
    kid->AddChild(b);
    kid->AddChild(kid);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{
                  "BaseEntity::AddChild: 'b' is an ancestor of 'kid', not added as its child"});
    EXPECT_EQ(ChildNames(*kid), std::vector<std::string>{});
    EXPECT_EQ(ChildNames(*b), (std::vector<std::string>{"kid", "a"}));
    EXPECT_EQ(a->GetParent(), b);

    // Removing the top takes the whole tree.
    b->Remove();
    EXPECT_TRUE(a->IsRemoved() && kid->IsRemoved());
    EXPECT_EQ(ChildNames(*b), std::vector<std::string>{});
}

// Runs 600 random steps on each skeleton, making the same change on the entity and on a plain
// reference. Reads, flushes and recomputing must not change any value, so they leave the reference
// as it is.
TEST_F(HierarchyTest, LazyMarksGiveTheMatricesOfEagerComputation) {
    // The eager reference: every world matrix recomputed after every change.
    struct Eager {
        std::vector<int32_t> parent;
        std::vector<Matrix4> local, world;
        // One pass is enough because parents have lower numbers than their children: world[parent]
        // is already up to date when bone i is reached.
        void Refresh() {
            for (size_t i = 0; i < local.size(); ++i)
                world[i] = parent[i] < 0 ? local[i] : local[i] * world[size_t(parent[i])];
        }
    };
    // A branching skeleton of 40 bones (bone i hangs from (i - 1) / 2) crosses
    // a word of the marks. (Deep chains are left to the other tests: there
    // the rounding of local matrices worked out from world ones grows with
    // every level, on both sides, but not alike.)
    modeltool::ModelSkeletonDesc tree = modeltool::MakeChainSkeleton(40, 0.5f);
    // Bone 39, for example, hangs from (39 - 1) / 2 = 19. Bones 32 to 39 fall in the second 32-bit
    // word of the marks.
    for (size_t i = 1; i < tree.bones.size(); ++i) tree.bones[i].parent = int32_t(i - 1) / 2;
    RenderModel wide;
    ASSERT_TRUE(LoadSkeletonModel(tree, "tree", wide));
    // A fixed seed, so that a failing step can be reached again with the same values.
    SRand(1234);
    auto randomRigid = [] {
        // The small offset on z covers draws of 0.5 on all three axes, which would otherwise leave
        // a zero vector to normalise.
        const Vec3 axis(RandUnit() - 0.5f, RandUnit() - 0.5f, RandUnit() - 0.5f + 0.01f);
        return Rigid(axis, RandUnit() * 360.0f, {RandUnit() * 4 - 2, RandUnit() * 4 - 2, RandUnit() * 4 - 2});
    };
    for (const RenderModel* model :
         {static_cast<const RenderModel*>(&m_vehicle), static_cast<const RenderModel*>(&m_chain),
          static_cast<const RenderModel*>(&wide)}) {
        SCOPED_TRACE(model->name.c_str());
        HierJournalEntity* e = Make("lazy", model);
        const int32_t count = e->m_boneCount;
        Eager eager;
        for (int32_t i = 0; i < count; ++i) {
            eager.parent.push_back(e->GetBoneParent(i));
            eager.local.push_back(e->GetBoneLocalTransform(i));
            eager.world.push_back(e->GetBoneWorldTransform(i));
        }
        for (int32_t step = 0; step < 600; ++step) {
            const int32_t bone = Rand() % count;
            const size_t b = size_t(bone);
            switch (Rand() % 6) {
            case 0: {
                const Matrix4 m = randomRigid();
                // Every other step writes in place where the bone is a leaf
                // (only a leaf can be written so).
                const bool leaf =
                    std::find(eager.parent.begin(), eager.parent.end(), bone) == eager.parent.end();
                // The in-place writer answers null for a bone that has children. Odd steps check
                // that against the reference and fall back to the ordinary setter, so the step
                // makes its change either way.
                Matrix4* local = step % 2 != 0 ? e->EditLeafBoneLocalTransform(bone) : nullptr;
                if (step % 2 != 0) ASSERT_EQ(local != nullptr, leaf) << step << " bone " << bone;
                if (local != nullptr)
                    *local = m;
                else
                    e->SetBoneLocalTransform(bone, m);
                eager.local[b] = m;
                eager.Refresh();
                break;
            }
            case 1: {
                const Matrix4 m = randomRigid();
                e->SetBoneWorldTransform(bone, m);
                const int32_t p = eager.parent[b];
                // From world = local * parentWorld follows local = world * inverse(parentWorld).
                // The rigid inverse is enough because every matrix here is a rotation and a
                // translation. The children keep their local matrices, so Refresh carries them
                // along.
                eager.local[b] = p < 0 ? m : m * eager.world[size_t(p)].InverseRigid();
                eager.Refresh();
                break;
            }
            case 2:
                ASSERT_TRUE(MatrixNear(e->GetBoneWorldTransform(bone), eager.world[b], 2e-3f)) << step;
                break;
            case 3:
                ASSERT_TRUE(MatrixNear(e->GetBoneLocalTransform(bone), eager.local[b], 2e-3f)) << step;
                break;
            case 4:
                e->FlushBoneTransforms();
                break;
            default: {
                // The shift binds tighter than the xor, so each word mixes two draws. Bits beyond
                // the last bone can be set, as with the vehicle's 7 bones, and have to do no harm.
                BoneBits some = {uint32_t(Rand()) << 17 ^ uint32_t(Rand()),
                                 uint32_t(Rand()) << 17 ^ uint32_t(Rand())};
                e->RecomputeLocalTransforms(some);
                break;
            }
            }
            // Lets steps 49, 99, 149 and so on through. Half of these (49, 149, ...) flush first;
            // the others go straight to the readers with whatever marks are still pending.
            if (step % 50 != 49) continue;
            // Whole comparisons: the flush and the raw arrays, or the readers
            // from the last bone up.
            if (step % 100 == 49) {
                e->FlushBoneTransforms();
                for (int32_t i = 0; i < count; ++i)
                    ASSERT_TRUE(MatrixNear(e->m_boneWorld[i], eager.world[size_t(i)], 2e-3f))
                        << step << " bone " << i;
                // After a flush no bone is waiting for its world matrix, so the raw array can be
                // read directly, as just done. Without the flush only the getters give current
                // values.
                for (uint32_t word : e->m_worldDirty) EXPECT_EQ(word, 0u);
            }
            // Starting with the last bone means its ancestors may still be marked, so the getter
            // has to bring the whole path up to the root up to date by itself.
            for (int32_t i = count; i-- > 0;) {
                ASSERT_TRUE(MatrixNear(e->GetBoneWorldTransform(i), eager.world[size_t(i)], 2e-3f))
                    << step << " bone " << i;
                ASSERT_TRUE(MatrixNear(e->GetBoneLocalTransform(i), eager.local[size_t(i)], 2e-3f))
                    << step << " bone " << i;
            }
        }
        // Needed before the test ends: 'wide' is a local variable, while the entity stays in the
        // container after it is gone.
        e->SetupBones(nullptr);
    }
}

TEST_F(HierarchyTest, TheSubtreeFollowsBothKindsOfMove) {
    HierJournalEntity* truck = Make("truck", &m_vehicle);
    HierJournalEntity* flag = Make("flag");
    HierJournalEntity* pennant = Make("pennant");
    BaseEntity::BindChildToBoneName("antenna", flag, truck);
    BaseEntity::BindChildToBone(0, pennant, flag);
    EXPECT_EQ(flag->m_parentBone, 6);
    const struct {
        const char* kind;
        bool kinematic;
    } cases[] = {{"dynamic", false}, {"kinematic", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Journal().clear();
        const Matrix4 place =
            Rigid({0, 1, 0}, c.kinematic ? 90.0f : -45.0f, {c.kinematic ? 4.0f : -8.0f, 1, 2});
        if (c.kinematic)
            truck->SetKinematicTransform(place);
        else
            truck->SetTransform(place);
        const std::string kind = c.kind;
        // The kind of move passes down unchanged: a plain SetTransform reaches the children as a
        // dynamic move and the kinematic setter as a kinematic one, parent before child.
        EXPECT_EQ(Journal(), (std::vector<std::string>{kind + " truck", kind + " flag", kind + " pennant"}));
        const Matrix4 antenna = Matrix4::FromTranslation({0.6f, 1.2f, -1.6f}) * place;
        EXPECT_TRUE(MatrixNear(truck->GetBoneWorldTransform(6), antenna));
        EXPECT_TRUE(MatrixNear(flag->GetWorldTransform(), antenna));
        EXPECT_TRUE(MatrixNear(pennant->GetWorldTransform(), antenna));
        // The root's local matrix is its world one.
        EXPECT_TRUE(MatrixNear(truck->GetBoneLocalTransform(0), place));
    }
}

TEST_F(HierarchyTest, TransformSettersAndReaders) {
    HierJournalEntity* e = Make("mover", &m_vehicle);
    e->SetLocalBounds({-1, 0, -2}, {1, 1, 2});

    e->SetPosRot({0, 0.7071068f, 0, 0.7071068f}, {1, 2, 3}); // 90 degrees about +y
    EXPECT_TRUE(Vec3::IsNear(e->GetWorldPosition(), {1, 2, 3}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(e->GetDir(), {-1, 0, 0}, 1e-5f)); // forward is -z turned
    EXPECT_TRUE(Vec3::IsNear(e->GetUp(), {0, 1, 0}, 1e-5f));
    Vec3 min, max;
    e->GetWorldBounds(min, max);
    // The quarter turn swaps the horizontal extents: z of -2..2 becomes x of 1 - 2 to 1 + 2, and x
    // of -1..1 becomes z of 3 - 1 to 3 + 1. Height stays 2 + 0 to 2 + 1.
    EXPECT_TRUE(Vec3::IsNear(min, {-1, 2, 2}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(max, {3, 3, 4}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(e->GetCenter(), {1, 2.5f, 3}, 1e-5f));

    e->SetPos({-5, 0, 0}); // keeps the rotation
    EXPECT_TRUE(Vec3::IsNear(e->GetDir(), {-1, 0, 0}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(e->GetWorldPosition(), {-5, 0, 0}, 1e-5f));
    e->SetRot({0, 0, 0, 0}); // no rotation at all: the identity; keeps the position
    EXPECT_TRUE(MatrixNear(e->GetWorldTransform(), Matrix4::FromTranslation({-5, 0, 0})));
    e->SetRot({0, 0, 0, 3}); // normalised
    EXPECT_EQ(e->GetWorldRotation(), Quat::Identity());

    // The direction comes first and the position second, the same order as rotation and position
    // in SetPosRot.
    e->SetPosDir({0, 0, 2}, {0, 1, 0});
    EXPECT_TRUE(Vec3::IsNear(e->GetDir(), {0, 0, 1}, 1e-5f));
    e->SetPosDir({0, 0, 0}, {7, 1, 0}); // no direction: the rotation stays
    EXPECT_TRUE(Vec3::IsNear(e->GetDir(), {0, 0, 1}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(e->GetWorldPosition(), {7, 1, 0}, 1e-5f));

    Journal().clear();
    e->SetPosRotKinematic(Quat::Identity(), {0, 0, 9});
    EXPECT_EQ(Journal(), std::vector<std::string>{"kinematic mover"});

    // A pending world matrix (set through the local one) reads as it will be.
    e->SetBoneLocalTransform(0, Matrix4::FromTranslation({4, 4, 4}));
    // The middle of the local bounds is (0, 0.5, 0), moved by (4, 4, 4). Reading the stored world
    // matrix without settling its mark would give the old place.
    EXPECT_TRUE(Vec3::IsNear(e->GetCenter(), {4, 4.5f, 4}, 1e-5f));
    EXPECT_TRUE(Vec3::IsNear(e->GetWorldPosition(), {4, 4, 4}, 1e-5f));
}

TEST_F(HierarchyTest, BindTextsNameTheParentAndItsBone) {
    HierJournalEntity* truck = Make("truck", &m_vehicle);
    HierJournalEntity* post = Make("post");
    HierJournalEntity* kid = Make("kid");
    // A known entity with an unknown bone still gives the entity, with bone -1 and false. 'truck:'
    // means the root, and 'post:antenna' is accepted as bone 0 because post has no skeleton to
    // look in.
    const struct {
        const char* text;
        BaseEntity* entity;
        int32_t bone;
        bool found;
    } cases[] = {
        {"truck", truck, 0, true},  {"truck:antenna", truck, 6, true}, {"truck:nope", truck, -1, false},
        {"truck:", truck, 0, true}, {"post:antenna", post, 0, true},   {"nobody", nullptr, 0, false},
        {"", nullptr, -1, false},   {nullptr, nullptr, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        // Both outputs start with values no case expects, so a failed parse that leaves the entity
        // untouched is noticed.
        BaseEntity* entity = kid;
        int32_t bone = 42;
        EXPECT_EQ(BaseEntity::ParseBindString(c.text, entity, bone), c.found);
        EXPECT_EQ(entity, c.entity);
        // For 'nobody' the bone is not checked: no entity was found, so the number has no meaning
        // for the caller.
        if (c.entity != nullptr || c.bone == -1) {
            EXPECT_EQ(bone, c.bone);
        }
    }

    EXPECT_EQ(BaseEntity::GetBindString(kid), nullptr);
    BaseEntity::BindChildToBone(0, kid, truck);
    // The root bone is left out of the text, and any other is added after a colon. ParseBindString
    // reads both forms back to the same parent and bone.
    EXPECT_STREQ(BaseEntity::GetBindString(kid), "truck");
    BaseEntity::BindChildToBone(6, kid, truck);
    EXPECT_STREQ(BaseEntity::GetBindString(kid), "truck:antenna");
    BaseEntity* parsed = nullptr;
    int32_t bone = -1;
    ASSERT_TRUE(BaseEntity::ParseBindString(BaseEntity::GetBindString(kid), parsed, bone));
    EXPECT_EQ(parsed, truck);
    EXPECT_EQ(bone, 6);
}

TEST_F(HierarchyTest, RestoringTheParentBindingRebuildsTheListOnce) {
    HierJournalEntity* truck = Make("truck", &m_vehicle);
    HierJournalEntity* kid = Make("kid");
    truck->SetTransform(Matrix4::FromTranslation({0, 0, 5}));
    // As a loaded save leaves it: the ids restored, no list.
    kid->m_parent = truck->m_id;
    kid->m_parentBone = 6;
    // A leftover link from before the save; it must not be followed as part of the rebuilt list.
    kid->m_nextSibling = EntityId(1234567);
    // The second round calls it on an entity already in the list, which must not be added again:
    // the count stays 1.
    for (int round = 0; round < 2; ++round) {
        kid->RestoreParentBinding();
        EXPECT_EQ(ChildNames(*truck), std::vector<std::string>{"kid"}) << round;
        EXPECT_EQ(kid->m_parentBone, 6);
        EXPECT_TRUE(MatrixNear(kid->GetWorldTransform(), truck->GetBoneWorldTransform(6)));
    }
    // A parent that is gone leaves the entity as it is.
    HierJournalEntity* orphan = Make("orphan");
    orphan->m_parent = EntityId(4095);
    orphan->RestoreParentBinding();
    EXPECT_EQ(orphan->m_parent, EntityId(4095));
    EXPECT_EQ(truck->m_childCount, 1);
}

TEST_F(HierarchyTest, DefinitionChildrenSpawnBoundAndStopNestingAtEleven) {
    HierJournalEntity::s_spawnSkeleton = &m_chain;
    // 'loop' names itself as its child. In 'rig' the number, the empty def and the entry with only
    // a joint are skipped silently, 'missing' logs an error, and the unknown joint 'nope' binds to
    // the root without one.
    LoadDefs(R"(Def = {
        loop = { class = 'BaseEntity', children = { { def = 'loop' } } },
        rig = { class = 'HierJournalEntity', children = {
            7, { def = '' }, { joint = 'chain2' },
            { def = 'thing', joint = 'chain5' }, { def = 'missing' }, { def = 'thing', joint = 'nope' },
            { def = 'thing' } } },
        thing = { class = 'BaseEntity' },
    })");
    ASSERT_NE(GetEntityDefs(), nullptr);

    // A definition naming itself: twelve deep, the last one says why it stops.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        BaseEntity* top = m_container->SpawnEntityByDefName("top", "loop");
        ASSERT_NE(top, nullptr);
        // Entities made from a children list carry the runtime flag and the one spawned by name
        // does not, which tells the two apart.
        EXPECT_EQ(top->m_flags & kEntityRuntime, 0);
        int depth = 1;
        for (BaseEntity* e = top->GetFirstChild(); e != nullptr; e = e->GetFirstChild(), ++depth) {
            EXPECT_NE(e->m_flags & kEntityRuntime, 0);
            EXPECT_EQ(e->m_childCount, e->GetFirstChild() != nullptr ? 1 : 0);
        }
        // The top plus eleven nested levels. The tree of the first round is still there in the
        // second, so the container then holds 24 entities and the log two errors.
        EXPECT_EQ(depth, 12);
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), 12 * round);
        EXPECT_EQ(m_log->Count(LOG_ERROR, "Too deep entitiy childrens 'loop', perhaps infinitely cycle"),
                  round);
    }

    m_container->RemoveAll();
    m_log->Clear();
    BaseEntity* rig = m_container->SpawnEntityByDefName("rig", "rig");
    ASSERT_NE(rig, nullptr);
    EXPECT_EQ(m_log->Texts(LOG_ERROR),
              std::vector<std::string>{"'rig': Can't spawn child Entity with def 'missing'"});
    ASSERT_EQ(rig->m_childCount, 3);
    // Three of the seven entries become children, in the order of the list: 'chain5' gives bone 5,
    // the unknown joint bone 0, and no joint bone 0.
    const int32_t bones[] = {5, 0, 0};
    int32_t i = 0;
    for (BaseEntity* c = rig->GetFirstChild(); c != nullptr; c = c->GetNextSibling(), ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(c->GetDefName(), "thing");
        EXPECT_NE(c->m_flags & kEntityRuntime, 0);
        EXPECT_EQ(c->m_parentBone, bones[i]);
    }
    EXPECT_TRUE(MatrixNear(rig->GetFirstChild()->GetWorldTransform(), Matrix4::FromTranslation({0, 5, 0})));
    // Unbound children keep their own place until the parent moves.
    rig->SetPos({0, 0, -3});
    EXPECT_TRUE(Vec3::IsNear(rig->GetFirstChild()->GetNextSibling()->GetWorldPosition(), {0, 0, -3}, 1e-5f));
}

} // namespace
} // namespace kyv::ai::entitytest
