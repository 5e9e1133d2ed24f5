// Animation files and sampling: the reader's checks and messages, key
// interpolation, composition onto poses and the track lookup.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "core/ChunkFile.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "render/Animation.h"
#include "support/LogCapture.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"

namespace {

using namespace kyv;
using namespace kyv::modeltool;
using namespace kyv::rend::test;
using kyv::test::LogCapture;

constexpr float kEps = 1e-5f;
constexpr double kPi = 3.14159265358979323846;

// Both strings are the beginnings of messages. MalformedChunksAreRefused appends a space and the
// file name before it searches the log, so the reader has to print the name straight after this
// text.
const char* const kCorrupted = "Bones animation chunk data corrupted in file";
const char* const kOutOfDate = "Wrong animation header (may animation file";

// A quaternion holds the sine and cosine of half the angle, hence 360 and not 180 in the
// conversion: 90 degrees gives h = pi / 4 and so x = w = 0.7071. The members stand in the order x,
// y, z, w.
Quat AboutX(double degrees) {
    const double h = degrees * kPi / 360.0;
    return {float(std::sin(h)), 0.0f, 0.0f, float(std::cos(h))};
}

// The Hamilton product a b, written out.
Quat Hamilton(const Quat& a, const Quat& b) {
    // The sums fill x, y, z, w in that order. Swapping a and b flips the sign of the cross-product
    // terms: AboutX(90) times AboutZ(90) is (0.5, -0.5, 0.5, 0.5), while the other way round y is
    // +0.5.
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

// Three tracks of the three key types on bones in different mask words.
AnimationDesc MixedAnimation() {
    // The malformed, truncation and mutation tests work on the bytes written from this
    // description, so a change to the bones, key counts or track order here also changes what
    // their patches hit.
    AnimationDesc a;
    a.length = 2.0f;
    // The braces give bone, key type and keys. A type 0 key carries time, position and rotation, 8
    // floats in the file.
    a.tracks.push_back({3, 0, {Key(0, {1, 2, 3}, AboutX(0)), Key(2, {3, 2, 1}, AboutX(90))}});
    a.tracks.push_back({40, 1, {Key(0, {0, 0, 0}, {}), Key(1, {4, 0, 0}, {}), Key(2, {4, 8, 0}, {})}});
    // A type 2 key stores no position, so the nines must not come back:
    // KeyTypesFillTheMissingPartWithTheIdentity expects (0, 0, 0) for bone 255.
    a.tracks.push_back({255, 2, {Key(0.5f, {9, 9, 9}, AboutZ(30))}});
    // Bits 0 and 31 of word 1 stand for bones 32 and 63, which have no tracks. Mask B is not tied
    // to the tracks as mask A is, so the reader has to accept these bits and hand them back
    // unchanged.
    a.maskB[1] = 0x80000001u;
    return a;
}

// Owns a record loaded from an image and frees it.
struct Loaded {
    AnimationData record;
    bool ok = false;
    // This also runs after a refused read and when an ASSERT leaves the test early, so freeing has
    // to cope with a record that holds nothing.
    ~Loaded() { FreeAnimationData(record); }
};

// Callers pass temporary images, and the ChunkFile is gone on return, yet they go on using the
// record. It must therefore own its tracks and keys and not point into the image. A false result
// does not tell which of the three stages failed.
bool ReadImage(const std::vector<uint8_t>& image, AnimationData& record, const char* name = "test.anim") {
    ChunkFile file;
    if (ChunkFile::Parse(name, file, image.data(), image.size()) != CHUNKFILE_OK) return false;
    const int32_t chunk = file.FindChunk(kAnimationChunkKind);
    // A negative index means there is no such chunk. It has to be caught here, because the cast
    // below would turn -1 into 0xFFFFFFFF.
    if (chunk < 0) return false;
    return SourceAnimation::ReadChunk(uint32_t(chunk), record, file);
}

// The container around the bytes is built afresh and is well formed, so a refusal comes from the
// animation reader and not from the container's parser.
std::vector<uint8_t> ImageWithChunk(const std::vector<uint8_t>& chunk) {
    return BuildChunkFile({RawChunk{kChunkAnimation, chunk}});
}

class AnimationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Another suite in the same test program may have made the dispatcher already, so it is
        // created only when absent. It is not destroyed here and outlives the suite.
        if (GetLogDispatcher() == nullptr) CreateLogDispatcher();
        ReadBuffers::Create();
    }
    // GoogleTest builds a new fixture for each test, after SetUpTestSuite has run, so the
    // dispatcher exists when this capture starts and no lines carry over from the test before.
    LogCapture m_log;
};

TEST_F(AnimationTest, ReaderKeepsEveryFieldOfTheWriter) {
    Loaded a;
    ASSERT_TRUE(ReadImage(WriteAnimation(MixedAnimation()), a.record));
    const AnimationData& r = a.record;
    EXPECT_FLOAT_EQ(r.length, 2.0f);
    EXPECT_EQ(r.GetTrackCount(), 3u);
    EXPECT_EQ(r.maskA.words[0], 1u << 3);
    EXPECT_EQ(r.maskA.words[1], 1u << 8);
    EXPECT_EQ(r.maskA.words[7], 1u << 31);
    EXPECT_EQ(r.maskB.words[1], 0x80000001u);
    // Entry i counts the tracks on bones in the mask words below i, and entry 8 is the total. Bone
    // 40 lies in word 1 at bit 8 with no lower bit set there, so its track index is prefix[1] + 0
    // = 1, which FindTrack confirms below.
    const uint16_t prefix[9] = {0, 1, 2, 2, 2, 2, 2, 2, 3};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.trackPrefix[i], prefix[i]) << i;

    const struct {
        uint32_t bone, keyCount, keyType;
    } tracks[] = {{3, 2, 0}, {40, 3, 1}, {255, 1, 2}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.FindTrack(tracks[i].bone), int32_t(i));
        EXPECT_EQ(r.tracks[i].bone, tracks[i].bone);
        EXPECT_EQ(r.tracks[i].keyCount, tracks[i].keyCount);
        EXPECT_EQ(r.tracks[i].keyType, tracks[i].keyType);
    }
    // Keys live in one block, type 0 first, then 1, then 2.
    EXPECT_EQ(r.tracks[0].keys, r.keys);
    // Offsets are in floats. Two type 0 keys of 8 floats put track 1 at 16, and its three type 1
    // keys of 4 floats (time, x, y, z) put track 2 at 28.
    EXPECT_EQ(r.tracks[1].keys, r.keys + 2 * 8);
    EXPECT_EQ(r.tracks[2].keys, r.keys + 2 * 8 + 3 * 4);
    EXPECT_FLOAT_EQ(r.tracks[1].keys[4 * 2 + 2], 8.0f); // third key's y
    EXPECT_FLOAT_EQ(r.tracks[2].keys[0], 0.5f);
    // Two different misses share the result -1: bone 4 is a valid number without a track, while
    // 256 is past the last bit of the 256-bit mask.
    EXPECT_EQ(r.FindTrack(4), -1);
    EXPECT_EQ(r.FindTrack(256), -1);
    EXPECT_TRUE(m_log.Empty());
}

TEST_F(AnimationTest, BendSamplesMatchHandComputedPoses) {
    Loaded a;
    ASSERT_TRUE(ReadImage(WriteAnimation(MakeTwoBoneBend()), a.record));
    // The quarter points tell a constant-speed rotation from a normalized linear blend, which
    // would give about 21.6 degrees at 0.25 instead of 22.5. At 0.5 the two agree, so the midpoint
    // alone would not show the difference.
    const struct {
        float t;
        double degrees;
    } cases[] = {{0.0f, 0.0}, {0.25f, 22.5}, {0.5f, 45.0}, {0.75f, 67.5}, {1.0f, 90.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        Pose pose;
        // Sample composes onto what the pose holds, so each time needs a fresh pose. Without this
        // the rotations of the earlier cases would pile up.
        ResetPose(pose);
        SourceAnimation::Sample(a.record, c.t, pose);
        ExpectQuatNear(pose.bones[1].rotation, AboutZ(c.degrees));
        ExpectVecNear(pose.bones[1].position, 0, 1, 0);
        // Bone 0 has no track: untouched.
        ExpectQuatNear(pose.bones[0].rotation, Quat::Identity());
        ExpectVecNear(pose.bones[0].position, 0, 0, 0);

        BonePose one;
        SourceAnimation::SampleBoneTrack(one, 1, a.record, c.t);
        ExpectQuatNear(one.rotation, AboutZ(c.degrees));
    }
    // After the last key the bone keeps what it had; SampleBoneTrack gives
    // the identity.
    Pose pose;
    ResetPose(pose);
    // Values that no sample of this animation yields, so that both a reset to the identity and a
    // stray write would show up.
    pose.bones[1].position = {5, 6, 7};
    pose.bones[1].rotation = AboutX(10);
    SourceAnimation::Sample(a.record, 1.5f, pose);
    SourceAnimation::SampleInto(a.record, 1.5f, pose);
    ExpectVecNear(pose.bones[1].position, 5, 6, 7);
    ExpectQuatNear(pose.bones[1].rotation, AboutX(10));
    BonePose after;
    after.position = {1, 1, 1};
    // The second argument is a track index, not a bone number: bone 1 is animated by track 0. Past
    // the last key SampleTrack returns false and leaves the output alone, whereas SampleBoneTrack
    // below takes the bone and overwrites the output with the identity.
    EXPECT_FALSE(SourceAnimation::SampleTrack(1.5f, 0, a.record, after));
    ExpectVecNear(after.position, 1, 1, 1);
    SourceAnimation::SampleBoneTrack(after, 1, a.record, 1.5f);
    ExpectVecNear(after.position, 0, 0, 0);
    ExpectQuatNear(after.rotation, Quat::Identity());
}

TEST_F(AnimationTest, SampleComposesWithThePoseOnTheLeftAndSampleIntoReplaces) {
    Loaded a;
    ASSERT_TRUE(ReadImage(WriteAnimation(MakeTwoBoneBend()), a.record));
    const Quat start = AboutX(90);
    Pose pose;
    ResetPose(pose);
    pose.bones[1].rotation = start;
    pose.bones[1].position = {1, 0, 0};
    SourceAnimation::Sample(a.record, 1.0f, pose);
    // The pose's rotation is the left factor. The two turns are about different axes, so the
    // reversed product would have the opposite sign in y and fail.
    ExpectQuatNear(pose.bones[1].rotation, Hamilton(start, AboutZ(90)));
    // Positions are simply added: (1, 0, 0) + (0, 1, 0). Were the track's offset first turned by
    // the starting 90 degrees about X, the result would be (1, 0, 1).
    ExpectVecNear(pose.bones[1].position, 1, 1, 0);

    // The position is deliberately not set back: it still holds (1, 1, 0) from Sample, so the (0,
    // 1, 0) expected below proves that SampleInto replaces it.
    pose.bones[1].rotation = start;
    SourceAnimation::SampleInto(a.record, 1.0f, pose);
    ExpectQuatNear(pose.bones[1].rotation, AboutZ(90));
    ExpectVecNear(pose.bones[1].position, 0, 1, 0);
}

TEST_F(AnimationTest, KeyTypesFillTheMissingPartWithTheIdentity) {
    Loaded a;
    ASSERT_TRUE(ReadImage(WriteAnimation(MixedAnimation()), a.record));
    // Bone 3 at 1.0 is halfway between its keys at 0 and 2, so x is (1 + 3) / 2 = 2 and the angle
    // 45. Bone 40 at 1.5 is halfway from (4, 0, 0) to (4, 8, 0). Bone 255 is sampled past its
    // single key at 0.5 and still gives that key, unlike a track of several keys, which gives
    // nothing after its last.
    const struct {
        uint32_t bone;
        float t;
        Vec3 position;
        Quat rotation;
    } cases[] = {
        {3, 1.0f, {2, 2, 2}, AboutX(45)},     // position and rotation, halfway
        {40, 0.5f, {2, 0, 0}, Quat{}},         // position only
        {40, 1.5f, {4, 4, 0}, Quat{}},         // second interval
        {255, 1.7f, {0, 0, 0}, AboutZ(30)},    // one rotation key: any time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bone " << c.bone << " t " << c.t);
        BonePose out;
        SourceAnimation::SampleBoneTrack(out, c.bone, a.record, c.t);
        ExpectVecNear(out.position, c.position.x, c.position.y, c.position.z);
        ExpectQuatNear(out.rotation, c.rotation);
    }
}

TEST_F(AnimationTest, StaticAnimationGivesTheFirstKeysAtEveryTime) {
    AnimationDesc desc = MakeTwoBoneBend();
    desc.length = 0.0f;
    Loaded a;
    ASSERT_TRUE(ReadImage(WriteAnimation(desc), a.record));
    EXPECT_TRUE(a.record.IsStatic());
    // A length of 0 in the description does not come back as 0 but as this constant, so code that
    // compares the length with zero would miss static animations.
    EXPECT_EQ(a.record.length, kStaticAnimationLength);
    // Time 50 is far past the last key, where an ordinary animation would leave the pose alone. A
    // static one must still write its first keys.
    for (float t : {0.0f, 0.7f, 1.0f, 50.0f}) {
        SCOPED_TRACE(t);
        Pose pose;
        ResetPose(pose);
        SourceAnimation::Sample(a.record, t, pose);
        ExpectQuatNear(pose.bones[1].rotation, Quat::Identity());
        ExpectVecNear(pose.bones[1].position, 0, 1, 0);
    }
}

// Times before the first key clamp to it (no extrapolation backwards).
TEST_F(AnimationTest, TimesBeforeTheFirstKeyClampToIt) {
    AnimationDesc desc;
    desc.length = 2.0f;
    desc.tracks.push_back({7, 0, {Key(0.5f, {1, 0, 0}, AboutZ(10)), Key(1.5f, {3, 0, 0}, AboutZ(50))}});
    Loaded a;
    ASSERT_TRUE(ReadImage(WriteAnimation(desc), a.record));
    // Carried on backwards, the line through the two keys would give x = 0 at time 0 and x = -6 at
    // time -3. Clamping gives 1 at both.
    for (float t : {0.0f, 0.25f, 0.5f, -3.0f}) {
        SCOPED_TRACE(t);
        BonePose out;
        ASSERT_TRUE(SourceAnimation::SampleTrack(t, 0, a.record, out));
        ExpectVecNear(out.position, 1, 0, 0);
        ExpectQuatNear(out.rotation, AboutZ(10));
    }
    // The fraction is taken between the keys' own times: (1.0 - 0.5) / (1.5 - 0.5) = 0.5, hence x
    // = 2 and 30 degrees.
    BonePose mid;
    ASSERT_TRUE(SourceAnimation::SampleTrack(1.0f, 0, a.record, mid));
    ExpectVecNear(mid.position, 2, 0, 0);
    ExpectQuatNear(mid.rotation, AboutZ(30));
}

// Each malformed chunk is refused with its message and leaves the record
// owning nothing.
TEST_F(AnimationTest, MalformedChunksAreRefused) {
    const AnimationDesc base = MixedAnimation();
    const std::vector<uint8_t> good = WriteAnimationChunk(base);
    // Offsets inside the chunk: tracks start at 116, 44 bytes each.
    const size_t track0 = kAnimTracksOffset;
    const size_t track1 = kAnimTracksOffset + kAnimTrackSize;
    // For three tracks this is 116 + 132 = 248, where the size word of the type 0 key block
    // stands, 2 * 32 = 64 in the good chunk.
    const size_t keyBlock0 = kAnimTracksOffset + 3 * kAnimTrackSize;
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer. All
        // of them receive the three offsets and leave unnamed those they don't use.
        void (*patch)(std::vector<uint8_t>&, size_t, size_t, size_t);
        const char* message;
    };
    // Inside a track record the bone is at +0, the key count at +36 and the key type at +40.
    // Swapping track 0 to type 1 leaves 64 bytes of type 0 keys that no track claims. The huge
    // counts and sizes probe for wrap-around: 0xFFFFFFFF keys of 32 bytes come to 0xFFFFFFE0 in 32
    // bits. The last case leaves four mask bits for three tracks.
    const Case cases[] = {
        {"header size 107", [](auto& c, size_t, size_t, size_t) { PatchU32(c, kAnimHeaderSizeOffset, 107); },
         kOutOfDate},
        {"header size 112", [](auto& c, size_t, size_t, size_t) { PatchU32(c, kAnimHeaderSizeOffset, 112); },
         kOutOfDate},
        {"track count above the mask's bits",
         [](auto& c, size_t, size_t, size_t) {
             // The block size is raised along with the count, so the two agree and the
             // disagreement with the mask's three bits is what remains to be caught.
             PatchU32(c, kAnimTrackCountOffset, 4);
             PatchU32(c, kAnimTrackBlockSizeOffset, 4 * 44);
         },
         kCorrupted},
        {"track count below the mask's bits",
         [](auto& c, size_t, size_t, size_t) { PatchU32(c, kAnimTrackCountOffset, 2); }, kCorrupted},
        {"track block size", [](auto& c, size_t, size_t, size_t) { PatchU32(c, kAnimTrackBlockSizeOffset, 44 * 3 + 4); },
         kCorrupted},
        {"bone outside mask A", [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0, 4); }, kCorrupted},
        {"bone 256", [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0, 256); }, kCorrupted},
        {"bone 0xFFFFFFFF", [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0, 0xFFFFFFFFu); }, kCorrupted},
        {"two tracks of one bone", [](auto& c, size_t, size_t t1, size_t) { PatchU32(c, t1, 3); }, kCorrupted},
        {"key type 3", [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0 + 40, 3); }, kCorrupted},
        {"key type swapped (sizes no longer add up)",
         [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0 + 40, 1); }, kCorrupted},
        {"no keys", [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0 + 36, 0); }, kCorrupted},
        {"key count 0xFFFFFFFF", [](auto& c, size_t t0, size_t, size_t) { PatchU32(c, t0 + 36, 0xFFFFFFFFu); },
         kCorrupted},
        {"key block size", [](auto& c, size_t, size_t, size_t k0) { PatchU32(c, k0, 2 * 32 + 4); }, kCorrupted},
        {"key block size 0xFFFFFFF0", [](auto& c, size_t, size_t, size_t k0) { PatchU32(c, k0, 0xFFFFFFF0u); },
         kCorrupted},
        {"length NaN", [](auto& c, size_t, size_t, size_t) { PatchF32(c, kAnimLengthOffset, std::nanf("")); },
         kCorrupted},
        {"negative length", [](auto& c, size_t, size_t, size_t) { PatchF32(c, kAnimLengthOffset, -1.0f); },
         kCorrupted},
        {"mask bit of a bone without track",
         [](auto& c, size_t, size_t, size_t) { PatchU32(c, kAnimMaskAOffset, (1u << 3) | 1u); }, kCorrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case patches its own copy; otherwise the damage would add up and a later case
        // could be refused for an earlier one's reason.
        std::vector<uint8_t> chunk = good;
        c.patch(chunk, track0, track1, keyBlock0);
        LogCapture log;
        AnimationData record;
        EXPECT_FALSE(ReadImage(ImageWithChunk(chunk), record, "bad.anim"));
        // The count must be exactly one: a refusal that logs nothing, or reports the same chunk
        // twice, fails here.
        EXPECT_EQ(log.CountContaining(LOG_ERROR, std::string(c.message) + " bad.anim"), 1);
        // The record is not freed in this loop, so null pointers are what shows that a refusal
        // leaks nothing.
        EXPECT_EQ(record.tracks, nullptr);
        EXPECT_EQ(record.keys, nullptr);
        EXPECT_EQ(record.GetTrackCount(), 0u);
    }
}

TEST_F(AnimationTest, EveryTruncationOfTheChunkIsRefused) {
    const std::vector<uint8_t> good = WriteAnimationChunk(MixedAnimation());
    // Chunk data is padded to 4 bytes in the file, so cuts are whole words.
    for (size_t size = 0; size < good.size(); size += 4) {
        SCOPED_TRACE(size);
        // The container records the shortened size as the chunk's true size, so the reader has to
        // notice the cut from its own header, counts and block sizes. Size 0 is included, the full
        // size is not.
        const std::vector<uint8_t> chunk(good.begin(), good.begin() + ptrdiff_t(size));
        LogCapture log;
        AnimationData record;
        EXPECT_FALSE(ReadImage(ImageWithChunk(chunk), record));
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        EXPECT_EQ(record.tracks, nullptr);
    }
}

// A bounded mutation loop: any accepted image samples without a sanitizer
// report, any refused one logs and holds nothing.
TEST_F(AnimationTest, MutatedChunksAreReadOrRefusedSafely) {
    const std::vector<uint8_t> good = WriteAnimationChunk(MixedAnimation());
    // The seed is fixed, so a failing round number can be repeated. It must not be zero, because
    // the shifts and xors below would then yield zero for ever.
    uint32_t state = 0x12345678u;
    auto next = [&]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> chunk = good;
        // One to four flips. Two of them may hit the same bit and cancel out, which leaves the
        // chunk good; such a round counts as accepted.
        const int flips = 1 + int(next() % 4);
        // Since C++17 the right side of ^= is evaluated first, so the bit is drawn before the byte
        // index and the sequence doesn't depend on the compiler.
        for (int f = 0; f < flips; ++f) chunk[next() % chunk.size()] ^= uint8_t(1u << (next() % 8));
        LogCapture log;
        AnimationData record;
        if (ReadImage(ImageWithChunk(chunk), record)) {
            ++accepted;
            Pose pose;
            ResetPose(pose);
            // The times lie before, inside and after the animation's original two seconds. No
            // result is compared, since flipped keys may hold any float; the calls matter for
            // their memory accesses.
            for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 3.0f}) {
                SourceAnimation::Sample(record, t, pose);
                SourceAnimation::SampleInto(record, t, pose);
                BonePose one;
                for (uint32_t bone : {3u, 40u, 255u}) SourceAnimation::SampleBoneTrack(one, bone, record, t);
            }
        } else {
            EXPECT_EQ(log.Count(LOG_ERROR), 1) << round;
            EXPECT_EQ(record.keys, nullptr);
        }
        // Runs on both paths: it releases an accepted record and has to accept the empty one of a
        // refused chunk.
        FreeAnimationData(record);
    }
    // Without this the loop would still pass if the reader refused everything and the sampling
    // above never ran.
    EXPECT_GT(accepted, 0); // flips inside key values keep the file valid
}

TEST_F(AnimationTest, LoadReportsNamesFilesAndTypes) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kyv-anim-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ASSERT_TRUE(SaveAnimation(dir + "/bend.anim", MakeTwoBoneBend()));
    // The chunk itself is a good one; the file tag MESH alone makes Load refuse it, with the same
    // message as for a missing file.
    ASSERT_TRUE(SaveBytes(dir + "/mesh.anim", BuildChunkFile({RawChunk{kChunkAnimation, WriteAnimationChunk(MakeTwoBoneBend())}}, "MESH")));
    ASSERT_TRUE(SaveBytes(dir + "/nochunk.anim", BuildChunkFile({RawChunk{kChunkMesh, {0, 0, 0, 0}}})));
    ASSERT_TRUE(SaveBytes(dir + "/garbage.anim", std::vector<uint8_t>(64, 0x5A)));

    // The two lengths sit on either side of the limit: 39 characters are accepted and 40 refused.
    const std::string name39(39, 'n');
    const std::string name40(40, 'n');
    // Name and file vary independently. The overlong name is paired with the good bend.anim, so
    // the name alone causes that refusal, and the two accepted cases show that the record takes
    // its name from the argument and not from the path.
    const struct {
        std::string name;
        std::string file;
        bool ok;
        std::string message;
    } cases[] = {
        {"bend", "bend.anim", true, ""},
        {name39, "bend.anim", true, ""},
        {name40, "bend.anim", false, "Name of animation '" + name40 + "' too long"},
        {"missing", "missing.anim", false, "Failed to open '" + dir + "/missing.anim' animation file!"},
        {"mesh", "mesh.anim", false, "Failed to open '" + dir + "/mesh.anim' animation file!"},
        {"nochunk", "nochunk.anim", false, "Failed to open '" + dir + "/nochunk.anim' animation file!"},
        {"garbage", "garbage.anim", false, "Failed to load anim '" + dir + "/garbage.anim', bad format?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        Loaded a;
        const std::string path = dir + "/" + c.file;
        EXPECT_EQ(SourceAnimation::Load(c.name.c_str(), a.record, path.c_str()), c.ok);
        if (c.ok) {
            EXPECT_STREQ(a.record.name, c.name.c_str());
            EXPECT_EQ(a.record.GetTrackCount(), 1u);
            EXPECT_EQ(log.Count(LOG_ERROR), 0);
        } else {
            // The first line is printed only if there is one; indexing an empty list while
            // building the failure text would be undefined.
            EXPECT_TRUE(log.Has(LOG_ERROR, c.message)) << (log.Lines().empty() ? "" : log.Lines()[0]);
            EXPECT_EQ(a.record.keys, nullptr);
        }
    }
    std::filesystem::remove_all(dir);
}

TEST_F(AnimationTest, ResetPoseAndMasks) {
    Pose pose;
    pose.bones[200].position = {1, 2, 3};
    pose.bones[200].rotation = AboutX(20);
    ResetPose(pose);
    ExpectVecNear(pose.bones[200].position, 0, 0, 0);
    ExpectQuatNear(pose.bones[200].rotation, Quat::Identity());

    BoneMask m;
    EXPECT_TRUE(m.IsEmpty());
    // Both ends of word 0, the first bit of word 1 and the last bit of the mask, where a wrong
    // shift or word index would show. Bone 255 is bit 31 of word 255 / 32 = 7.
    for (uint32_t b : {0u, 31u, 32u, 255u}) m.Set(b);
    m.Set(256); // ignored
    EXPECT_EQ(m.Count(), 4u);
    EXPECT_TRUE(m.Test(31));
    EXPECT_TRUE(m.Test(32));
    EXPECT_FALSE(m.Test(33));
    EXPECT_FALSE(m.Test(256));
    EXPECT_EQ(m.words[7], 0x80000000u);
}

} // namespace
