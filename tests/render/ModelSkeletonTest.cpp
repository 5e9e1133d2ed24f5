// Skeleton chunks: bones and header kept as written, the extra items, the
// refusals of chunks that do not add up, bone lookup by name and the sets of
// bones below each bone.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "render/ModelSkeleton.h"
#include "render/RenderModel.h"
#include "support/LogCapture.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace kyv::test {
namespace {

using namespace kyv::modeltool;

// Handed to Load as the model's file name. The refusal messages quote it, so the expected texts in
// the refusal test spell the same path and must change with it.
constexpr const char* kFile = "models\\t\\rig.mdl";

// Builds the chain root, Arm, hand, with each bone hanging from the one before it. The tests rely
// on this shape: Arm is bone 1 with parent 0, and hand is bone 2 with parent 1.
ModelSkeletonDesc ThreeBones() {
    ModelSkeletonDesc s;
    ModelBoneDesc root;
    root.name = "root";
    // Root and Arm get different translations, so a bind matrix stored under the wrong bone, or
    // swapped with its inverse, fails the byte comparison.
    TranslationMatrix(root.bind, 1, 2, 3);
    InverseRigid(root.bind, root.inverseBind);
    ModelBoneDesc arm;
    arm.name = "Arm";
    arm.parent = 0;
    TranslationMatrix(arm.bind, 0, 5, 0);
    InverseRigid(arm.bind, arm.inverseBind);
    ModelBoneDesc hand;
    hand.name = std::string(31, 'h'); // the longest name that keeps its zero
    hand.parent = 1;
    s.bones = {root, arm, hand};
    return s;
}

// Parses an image holding the one chunk and loads the skeleton from it.
bool LoadChunk(const std::vector<uint8_t>& chunk, ModelSkeleton& skeleton) {
    // The image is gone when this function returns, so whatever the tests read from the skeleton
    // afterwards has to be its own copy.
    const std::vector<uint8_t> image = BuildChunkFile({{kChunkSkeleton, chunk}});
    ChunkFile file;
    // A parse failure also gives false, without Load having run. A test that expects a refusal
    // therefore checks the logged message too.
    if (ChunkFile::Parse("rig", file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    return ModelSkeleton::Load(0, file, skeleton, kFile);
}

class ModelSkeletonTest : public ::testing::Test {
protected:
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
};

TEST_F(ModelSkeletonTest, BonesAndHeaderAreKeptAsWritten) {
    const ModelSkeletonDesc desc = ThreeBones();
    std::vector<uint8_t> chunk = WriteSkeletonChunk(desc);
    // The header words start after the 4-byte size field, so word 5 lies at byte 4 + 4 * 5 = 24.
    PatchU32(chunk, 4 + 4 * 5, 0xABCD1234u); // a header word the engine does not read
    ModelSkeleton skeleton;
    ASSERT_TRUE(LoadChunk(chunk, skeleton));
    ASSERT_EQ(skeleton.BoneCount(), 3u);
    EXPECT_EQ(skeleton.Header().words[5], 0xABCD1234u);
    EXPECT_EQ(skeleton.ExtraCount(), 0u);
    EXPECT_EQ(skeleton.Extras(), nullptr);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ModelBone& bone = skeleton.Bone(i);
        EXPECT_EQ(std::string(bone.name), desc.bones[i].name);
        EXPECT_EQ(bone.parent, desc.bones[i].parent);
        // Compared as bytes, not within a tolerance: loading must not recompute or round the
        // matrices.
        EXPECT_EQ(0, std::memcmp(bone.bind, desc.bones[i].bind, sizeof bone.bind));
        EXPECT_EQ(0, std::memcmp(bone.inverseBind, desc.bones[i].inverseBind, sizeof bone.inverseBind));
    }
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);

    // A second load replaces the first.
    ModelSkeletonDesc one;
    one.bones.push_back(ModelBoneDesc{});
    one.bones[0].name = "only";
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(one), skeleton));
    EXPECT_EQ(skeleton.BoneCount(), 1u);
    EXPECT_EQ(skeleton.FindBone("only"), 0);
}

TEST_F(ModelSkeletonTest, ExtraItemsAreReadFromTwoOn) {
    // Count 1: nothing read, and no room needed for it.
    ModelSkeletonDesc desc = ThreeBones();
    // Only the count is set and no item bytes are supplied, so the load would fail if a count of 1
    // asked for data.
    desc.extraCount = 1;
    ModelSkeleton skeleton;
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(desc), skeleton));
    EXPECT_EQ(skeleton.ExtraCount(), 0u);
    EXPECT_EQ(skeleton.Extras(), nullptr);

    desc.extraCount = 2;
    // The two items take 48 bytes, filled with 1 to 48. No two bytes are equal and none is zero,
    // so a wrong offset or a zeroed copy shows up.
    for (uint8_t i = 0; i < 48; ++i) desc.extraItems.push_back(uint8_t(i + 1));
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(desc), skeleton));
    ASSERT_EQ(skeleton.ExtraCount(), 2u);
    EXPECT_EQ(0, std::memcmp(skeleton.Extras(), desc.extraItems.data(), 48));
}

// Each case damages a fresh, valid three-bone chunk in one way, then checks the message and that
// the skeleton ends up empty.
TEST_F(ModelSkeletonTest, ChunksThatDoNotAddUpAreRefused) {
    const std::string outOfDate = "Skeleton chunk data 'models\\t\\rig.mdl' header out of date";
    const std::string corrupted = "Skeleton chunk data 'models\\t\\rig.mdl' corrupted";
    struct Case {
        const char* label;
        std::function<void(std::vector<uint8_t>&)> change;
        // A reference to one of the two strings above, which must outlive the table.
        const std::string& message;
    };
    // Bone records are 240 bytes, so boneAt + 240 is bone 1 and boneAt + 2 * 240 is bone 2.
    const uint32_t boneAt = kSkeletonBonesOffset;
    const Case cases[] = {
        {"header size 68", [](auto& c) { PatchU32(c, 0, 68); }, outOfDate},
        {"empty chunk", [](auto& c) { c.clear(); }, outOfDate},
        {"cut inside the header", [](auto& c) { c.resize(40); }, corrupted},
        {"cut before the bone data size", [](auto& c) { c.resize(76); }, corrupted},
        {"bone data size off by one bone", [](auto& c) { PatchU32(c, kSkeletonBoneDataSizeOffset, 240 * 2); },
         corrupted},
        {"bone count above the data", [](auto& c) { PatchU32(c, kSkeletonBoneCountOffset, 4); }, corrupted},
        {"257 bones",
         [](auto& c) {
             // Count, data size and chunk length are all raised together to 257 bones. The sizes
             // agree, so only the limit of 256 bones can refuse the chunk.
             PatchU32(c, kSkeletonBoneCountOffset, 257);
             PatchU32(c, kSkeletonBoneDataSizeOffset, 257 * 240);
             c.resize(kSkeletonBonesOffset + 257 * 240);
         },
         corrupted},
        {"bone count wrapping the size", [](auto& c) {
             PatchU32(c, kSkeletonBoneCountOffset, 0x11111112u); // 240 x this wraps to 32 bits
             // The full product is 68719476960, whose low 32 bits are 224. A size check done in 32
             // bits would find count and size in agreement, and 224 bytes do fit in the chunk.
             PatchU32(c, kSkeletonBoneDataSizeOffset, uint32_t(0x11111112ull * 240));
         },
         corrupted},
        {"last bone cut", [](auto& c) { c.resize(c.size() - 8); }, corrupted},
        {"extra items missing", [](auto& c) { PatchU32(c, kSkeletonExtraCountOffset, 2); }, corrupted},
        {"huge extra count", [](auto& c) { PatchU32(c, kSkeletonExtraCountOffset, 0xFFFFFFFFu); }, corrupted},
        {"parent past the bones", [=](auto& c) { PatchU32(c, boneAt + 240 + kBoneParentOffset, 3); }, corrupted},
        {"parent is the bone itself", [=](auto& c) { PatchU32(c, boneAt + 240 + kBoneParentOffset, 1); },
         corrupted},
        {"parent below -1", [=](auto& c) { PatchU32(c, boneAt + kBoneParentOffset, uint32_t(-2)); }, corrupted},
        {"name without its zero",
         [=](auto& c) { std::memset(c.data() + boneAt + 2 * 240, 'n', modeltool::kBoneNameSize); }, corrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<uint8_t> chunk = WriteSkeletonChunk(ThreeBones());
        c.change(chunk);
        ModelSkeleton skeleton;
        // The skeleton is filled from a good chunk first. Otherwise the checks for no bones would
        // pass on a skeleton that had never held any.
        ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(ThreeBones()), skeleton));
        // Cleared after the good load, so the message found below comes from the refused one.
        m_log.Clear();
        EXPECT_FALSE(LoadChunk(chunk, skeleton));
        EXPECT_TRUE(m_log.Has(LOG_ERROR, c.message)) << (m_log.Texts().empty() ? "" : m_log.Texts().back());
        // A refused chunk leaves no bones behind.
        EXPECT_EQ(skeleton.BoneCount(), 0u);
        EXPECT_EQ(skeleton.Bones(), nullptr);
        EXPECT_EQ(skeleton.FindBone("root"), -1);
    }
}

TEST_F(ModelSkeletonTest, FindBoneComparesNamesExactly) {
    RenderModel model;
    model.Init();
    EXPECT_EQ(ModelSkeleton::FindBone(model, "root"), -1); // no bones
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(ThreeBones()), model.skeleton));
    // A different case, a mere prefix, an empty name and a null name all find nothing.
    const struct {
        const char* name;
        int32_t bone;
    } cases[] = {{"root", 0}, {"Arm", 1}, {"arm", -1}, {"ROOT", -1}, {"roo", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(ModelSkeleton::FindBone(model, c.name), c.bone);
    }
    EXPECT_EQ(ModelSkeleton::FindBone(model, std::string(31, 'h').c_str()), 2);
    model.Destroy();
}

// The bones a set holds, in index order.
std::vector<uint32_t> SkeletonSetBones(const uint32_t* set) {
    std::vector<uint32_t> bones;
    // One bit per bone in 32-bit words: bone 33 is bit 1 of word 1. The walk covers all 256 bits
    // whatever the bone count, so stray bits above it are seen too.
    for (uint32_t i = 0; i < kMaxModelBones; ++i)
        if ((set[i / 32] >> (i % 32)) & 1u) bones.push_back(i);
    return bones;
}

TEST_F(ModelSkeletonTest, DescendantSetsHoldEveryBoneBelowAndNotTheBone) {
    // The vehicle branches: the body carries the wheels and the antenna.
    ModelSkeleton skeleton;
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(MakeBoxVehicle().skeleton), skeleton));
    const std::vector<std::vector<uint32_t>> expected = {{1, 2, 3, 4, 5, 6}, {2, 3, 4, 5, 6}, {}, {}, {}, {}, {}};
    for (uint32_t bone = 0; bone < 7; ++bone) {
        SCOPED_TRACE(bone);
        ASSERT_NE(skeleton.Descendants(bone), nullptr);
        EXPECT_EQ(SkeletonSetBones(skeleton.Descendants(bone)), expected[bone]);
    }
    // The vehicle has bones 0 to 6, so 7 is the first index out of range.
    EXPECT_EQ(skeleton.Descendants(7), nullptr);

    // The longest chain fills every word: bone b holds b + 1 .. 255.
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(MakeChainSkeleton(kMaxModelBones, 0.1f)), skeleton));
    // The picks sit around word edges: the set of bone 31 starts at bit 0 of word 1, that of 254
    // holds just 255, and that of 255 is empty.
    for (uint32_t bone : {0u, 31u, 32u, 200u, 254u, 255u}) {
        SCOPED_TRACE(bone);
        const std::vector<uint32_t> bones = SkeletonSetBones(skeleton.Descendants(bone));
        // Size and first bone are enough to prove the whole run. For bone 200 the set must hold 55
        // bones starting at 201, and only 201 to 255 fits that.
        ASSERT_EQ(bones.size(), kMaxModelBones - 1 - bone);
        if (!bones.empty()) {
            EXPECT_EQ(bones.front(), bone + 1);
        }
    }

    // Two roots keep apart; a refused chunk leaves no sets.
    ModelSkeletonDesc twoRoots = ThreeBones();
    // Arm becomes a root of its own, so hand is now below bone 1 and no longer below bone 0.
    twoRoots.bones[1].parent = -1;
    ASSERT_TRUE(LoadChunk(WriteSkeletonChunk(twoRoots), skeleton));
    EXPECT_EQ(SkeletonSetBones(skeleton.Descendants(0)), std::vector<uint32_t>{});
    EXPECT_EQ(SkeletonSetBones(skeleton.Descendants(1)), std::vector<uint32_t>{2});
    std::vector<uint8_t> broken = WriteSkeletonChunk(ThreeBones());
    // Makes Arm its own parent. The skeleton still holds the two-root sets at this point, so the
    // null below shows that the refusal dropped them.
    PatchU32(broken, kSkeletonBonesOffset + 240 + kBoneParentOffset, 1);
    EXPECT_FALSE(LoadChunk(broken, skeleton));
    EXPECT_EQ(skeleton.Descendants(0), nullptr);
}

} // namespace
} // namespace kyv::test
