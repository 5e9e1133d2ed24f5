// Shader keys and the shader cache file: round trips, the layout's padding,
// and refusal of every inconsistent size, count and sum.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "render/MaterialManager.h"
#include "render/ShaderCacheInternal.h"

namespace kyv::rend {
namespace {

using Bytes = std::vector<uint8_t>;

// Makes an entry whose code bytes follow a pattern shifted by the number of names, so entries with
// different counts start with different bytes: 3 for three names, 1 for one. names and hashes run
// in parallel, one hash per name.
ShaderCacheEntry Entry(size_t codeSize, std::vector<std::string> names, std::vector<uint32_t> hashes) {
    ShaderCacheEntry e;
    e.code.resize(codeSize);
    for (size_t i = 0; i < codeSize; ++i)
        e.code[i] = uint8_t(i * 7 + names.size());
    // Moved after the fill, which still reads names.size().
    e.names = std::move(names);
    e.hashes = std::move(hashes);
    return e;
}

// Code sizes 20 and 33 are not multiples of 16, so both need padding. The hashes are not 0,
// because a name with hash 0 is left out when the image is written.
ShaderCacheImage TwoEntries() {
    ShaderCacheImage image;
    image.sourceHash = 0x11223344u;
    image.globalHash = 0x55667788u;
    image.entries.push_back(Entry(20, {"a", "a X=1", "a Y=1"}, {1, 2, 3}));
    image.entries.push_back(Entry(33, {"b_v"}, {4}));
    return image;
}

uint32_t Word(const Bytes& b, size_t at) {
    return ReadU32(b.data() + at);
}

// Writes the value lowest byte first, so 0x11223344 is stored as 44 33 22 11.
void SetWord(Bytes& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// The _v suffix goes before the defines, and each define adds a blank, its name, an equals sign
// and its value. A key ends after 255 characters: a name of 300 uses them all, and the defines
// fall away.
TEST(ShaderKeyTest, BuildsLowerCaseBackslashNamesWithSuffixAndDefines) {
    const ShaderDefine ab[] = {{"A", "1"}, {"B", "2"}};
    const std::string longName(300, 'n');
    const struct {
        const char* name;
        const ShaderDefine* defines;
        uint32_t count;
        bool vertex;
        std::string key;
    } cases[] = {
        {"default", nullptr, 0, true, "default_v"},
        {"default", nullptr, 0, false, "default"},
        {"Misc/Rect2D", nullptr, 0, false, "misc\\rect2d"},
        {"name", ab, 2, false, "name A=1 B=2"},
        {"name", ab, 2, true, "name_v A=1 B=2"},
        {longName.c_str(), ab, 2, false, std::string(255, 'n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ShaderKey(c.name, c.defines, c.count, c.vertex), c.key);
    }
}

TEST(ShaderCacheTest, RoundTripKeepsCodeNamesAndHashes) {
    const ShaderCacheImage image = TwoEntries();
    const Bytes bytes = EncodeShaderCache(image);
    ShaderCacheImage back;
    ASSERT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &back), ShaderCacheStatus::Ok);
    EXPECT_EQ(back.sourceHash, image.sourceHash);
    EXPECT_EQ(back.globalHash, image.globalHash);
    ASSERT_EQ(back.entries.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back.entries[i].code, image.entries[i].code);
        EXPECT_EQ(back.entries[i].names, image.entries[i].names);
        EXPECT_EQ(back.entries[i].hashes, image.entries[i].hashes);
    }
}

TEST(ShaderCacheTest, CodeIsPaddedToSixteenAndNamesToFour) {
    // The header is seven words, 28 bytes. The word at 12 is the padded code size, 16 the names
    // size without padding, 20 the number of names and 24 the number of entries.
    const Bytes bytes = EncodeShaderCache(TwoEntries());
    // 20 bytes take 32, 33 take 48; names "a", "a X=1", "a Y=1", "b_v" with
    // terminators take 2 + 6 + 6 + 4 = 18 bytes, padded to 20.
    EXPECT_EQ(Word(bytes, 12), 80u);
    EXPECT_EQ(Word(bytes, 16), 18u);
    EXPECT_EQ(Word(bytes, 20), 4u);
    EXPECT_EQ(Word(bytes, 24), 2u);
    // After the header come code, names, one 4-byte hash per name and an 8-byte pair per entry: 28
    // + 80 + 20 + 16 + 16 = 160.
    EXPECT_EQ(bytes.size(), 28u + 80 + 20 + 4 * 4 + 8 * 2);
    // Compared as raw bytes with a length, since the terminator inside the literal would end a
    // string comparison early.
    EXPECT_EQ(std::memcmp(bytes.data() + 28 + 80, "a\0a X=1\0", 8), 0);
    // The second entry's code starts at the padded position.
    EXPECT_EQ(bytes[28 + 32], TwoEntries().entries[1].code[0]);
    EXPECT_EQ(Word(bytes, bytes.size() - 16), 3u); // names of entry 0
    EXPECT_EQ(Word(bytes, bytes.size() - 12), 20u); // its unpadded code size
}

TEST(ShaderCacheTest, StaleNamesAndEntriesLeftWithoutNamesAreNotWritten) {
    ShaderCacheImage image = TwoEntries();
    // The first entry loses one of three names and stays; the second loses the one name it has and
    // goes, code included.
    image.entries[0].hashes[1] = 0;
    image.entries[1].hashes[0] = 0;
    const Bytes bytes = EncodeShaderCache(image);
    ShaderCacheImage back;
    ASSERT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &back), ShaderCacheStatus::Ok);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].names, (std::vector<std::string>{"a", "a Y=1"}));
    EXPECT_EQ(back.entries[0].hashes, (std::vector<uint32_t>{1, 3}));
}

TEST(ShaderCacheTest, AnImageWithNothingLeftIsAHeaderWithZeroSizesWhichReadsAsDamaged) {
    ShaderCacheImage image = TwoEntries();
    for (ShaderCacheEntry& e : image.entries)
        for (uint32_t& h : e.hashes)
            h = 0;
    const Bytes bytes = EncodeShaderCache(image);
    ASSERT_EQ(bytes.size(), 28u);
    // The source hash is still written, while the sizes and counts after it are 0, which the
    // decoder refuses.
    EXPECT_EQ(Word(bytes, 4), image.sourceHash);
    for (size_t at = 12; at < 28; at += 4)
        EXPECT_EQ(Word(bytes, at), 0u);
    ShaderCacheImage back;
    EXPECT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &back), ShaderCacheStatus::Damaged);
}

TEST(ShaderCacheTest, EntryCountIsLimitedToTheTable) {
    // The encoder does not enforce the limit; it is applied when the bytes are read.
    for (uint32_t count : {kShaderCacheMaxEntries, kShaderCacheMaxEntries + 1}) {
        SCOPED_TRACE(count);
        ShaderCacheImage image;
        for (uint32_t i = 0; i < count; ++i)
            image.entries.push_back(Entry(4, {"s" + std::to_string(i)}, {1}));
        const Bytes bytes = EncodeShaderCache(image);
        ShaderCacheImage back;
        EXPECT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &back),
                  count <= kShaderCacheMaxEntries ? ShaderCacheStatus::Ok : ShaderCacheStatus::Damaged);
    }
}

TEST(ShaderCacheTest, InconsistentFilesAreRefused) {
    const Bytes good = EncodeShaderCache(TwoEntries());
    // The names begin after the header and the 80 bytes of code. The pairs are the last 16 bytes,
    // two words for each of the two entries.
    const size_t namesAt = 28 + 80;
    const size_t pairsAt = good.size() - 16;
    const struct {
        const char* what;
        // A lambda without captures converts to a plain function pointer, so the offsets of names
        // and pairs are passed in. Fewer than four bytes or a wrong tag give NotCache; the faults
        // set up behind an intact tag give Damaged.
        void (*change)(Bytes&, size_t, size_t);
        ShaderCacheStatus status;
    } cases[] = {
        {"empty", [](Bytes& b, size_t, size_t) { b.clear(); }, ShaderCacheStatus::NotCache},
        {"three bytes", [](Bytes& b, size_t, size_t) { b.resize(3); }, ShaderCacheStatus::NotCache},
        {"other tag", [](Bytes& b, size_t, size_t) { b[2] = '8'; }, ShaderCacheStatus::NotCache},
        {"header cut", [](Bytes& b, size_t, size_t) { b.resize(27); }, ShaderCacheStatus::Damaged},
        {"one byte short", [](Bytes& b, size_t, size_t) { b.pop_back(); }, ShaderCacheStatus::Damaged},
        {"one byte more", [](Bytes& b, size_t, size_t) { b.push_back(0); }, ShaderCacheStatus::Damaged},
        {"code size 0", [](Bytes& b, size_t, size_t) { SetWord(b, 12, 0); }, ShaderCacheStatus::Damaged},
        {"code size 5 MB", [](Bytes& b, size_t, size_t) { SetWord(b, 12, kShaderCacheCodeSize); },
         ShaderCacheStatus::Damaged},
        {"names size 0", [](Bytes& b, size_t, size_t) { SetWord(b, 16, 0); }, ShaderCacheStatus::Damaged},
        {"names size 1 MB", [](Bytes& b, size_t, size_t) { SetWord(b, 16, kShaderCacheNamesSize); },
         ShaderCacheStatus::Damaged},
        {"no entries", [](Bytes& b, size_t, size_t) { SetWord(b, 24, 0); }, ShaderCacheStatus::Damaged},
        {"huge name count", [](Bytes& b, size_t, size_t) { SetWord(b, 20, 0xFFFFFFFFu); },
         ShaderCacheStatus::Damaged},
        {"huge entry count", [](Bytes& b, size_t, size_t) { SetWord(b, 24, 0xFFFFFFFFu); },
         ShaderCacheStatus::Damaged},
        {"last name open", [](Bytes& b, size_t names, size_t) { b[names + 17] = 'x'; }, ShaderCacheStatus::Damaged},
        {"two names run together", [](Bytes& b, size_t names, size_t) { b[names + 1] = 'x'; },
         ShaderCacheStatus::Damaged},
        {"pair names do not sum to K", [](Bytes& b, size_t, size_t pairs) { SetWord(b, pairs, 2); },
         ShaderCacheStatus::Damaged},
        {"pair code beyond C", [](Bytes& b, size_t, size_t pairs) { SetWord(b, pairs + 4, 0xFFFFFFF0u); },
         ShaderCacheStatus::Damaged},
        {"pair code short of C", [](Bytes& b, size_t, size_t pairs) { SetWord(b, pairs + 12, 16); },
         ShaderCacheStatus::Damaged},
    };
    // The first terminator is byte 1 of the names and the last is byte 17; overwriting either
    // leaves three ends where four names are counted. A first pair with 2 names makes the sum 3,
    // and a second code size of 16 makes 32 + 16 = 48 where 80 is due.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        c.change(bytes, namesAt, pairsAt);
        ShaderCacheImage out;
        // A marker that differs from the stored hash, so a write into out before the refusal would
        // show.
        out.sourceHash = 7;
        EXPECT_EQ(DecodeShaderCache(bytes.data(), bytes.size(), &out), c.status);
        EXPECT_EQ(out.sourceHash, 7u); // untouched on refusal
    }
}

} // namespace
} // namespace kyv::rend
