// Sealing of datagram bodies: the checksum, the block cipher against the
// published test vector of its substitution boxes, the framing lengths,
// tampering, and refusals that must not read outside the sealed bytes (the
// buffers are exactly as long as their contents, so the address sanitizer
// sees any stray read).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "net/Seal.h"

namespace seal_test {

using namespace kyvNet;

const uint32_t kKey[8] = {0xffeeddcc, 0xbbaa9988, 0x77665544, 0x33221100,
                          0xf0f1f2f3, 0xf4f5f6f7, 0xf8f9fafb, 0xfcfdfeff};

std::vector<uint8_t> Body(uint32_t n, uint8_t seed = 1) {
    std::vector<uint8_t> body(n);
    for (uint32_t i = 0; i < n; ++i) body[i] = uint8_t(seed + i * 37);
    return body;
}

std::vector<uint8_t> Sealed(const std::vector<uint8_t>& body, const SealKey key = kKey) {
    std::vector<uint8_t> out(Seal_SealedLength(uint32_t(body.size())));
    uint32_t length = 0;
    Seal_Encrypt(out.data(), body.data(), uint32_t(body.size()), length, key);
    EXPECT_EQ(length, out.size());
    return out;
}

// Opens a copy in a buffer of exactly its length; the body, or false.
bool Open(std::vector<uint8_t> sealed, std::vector<uint8_t>& body, const SealKey key = kKey) {
    const size_t size = sealed.size();
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    if (size > 0) std::memcpy(exact.get(), sealed.data(), size);
    uint32_t length = 0;
    if (!Seal_Decrypt(exact.get(), uint32_t(size), exact.get(), length, key)) return false;
    body.assign(exact.get(), exact.get() + length);
    return true;
}

TEST(Seal, ChecksumOfTheByteCipher) {
    struct Case {
        const char* text;
        uint32_t sum;
    };
    const Case cases[] = {{"", 0}, {"abc", 413}};
    for (const Case& c : cases)
        EXPECT_EQ(Seal_Checksum(reinterpret_cast<const uint8_t*>(c.text), uint32_t(std::strlen(c.text))),
                  c.sum)
            << c.text;
}

TEST(Seal, BlockCipherMatchesThePublishedVectorAndComesBack) {
    // Key ffeeddcc...fcfdfeff, plaintext fedcba9876543210, ciphertext
    // 4ee901e5c2d8ca3d, the 64-bit values little-endian in the block.
    uint8_t block[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    const uint8_t plain[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
    const uint8_t expected[8] = {0x3d, 0xca, 0xd8, 0xc2, 0xe5, 0x01, 0xe9, 0x4e};
    BlockCipher_Encrypt(kKey, block);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(expected, expected + 8));
    BlockCipher_Decrypt(kKey, block);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(plain, plain + 8));
}

TEST(Seal, SealedLengthsAndRoundTrips) {
    struct Case {
        uint32_t body, sealed;
    };
    const Case cases[] = {{3, 16}, {10, 16}, {0, 8}, {2, 8}, {1, 8}, {1200, 1208}, {7964, 7976}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(Seal_SealedLength(c.body), c.sealed);
        const std::vector<uint8_t> body = Body(c.body);
        const std::vector<uint8_t> sealed = Sealed(body);
        ASSERT_EQ(sealed.size(), c.sealed);
        std::vector<uint8_t> opened;
        ASSERT_TRUE(Open(sealed, opened));
        EXPECT_EQ(opened, body);
    }
}

TEST(Seal, SealingInPlaceMovesTheBodyUp) {
    const std::vector<uint8_t> body = Body(21);
    std::vector<uint8_t> buffer(Seal_SealedLength(21));
    std::memcpy(buffer.data(), body.data(), body.size()); // the body at the start
    uint32_t length = 0;
    Seal_Encrypt(buffer.data(), buffer.data(), 21, length, kKey);
    std::vector<uint8_t> opened;
    ASSERT_TRUE(Open(buffer, opened));
    EXPECT_EQ(opened, body);
}

TEST(Seal, AnySingleChangedByteFailsToOpen) {
    // The additive checksum of a short body spans only a few thousand values,
    // so a change outside block 0 (which holds the stored sum) passes about
    // once in a thousand seals. A fresh seal makes a chance pass three times
    // running negligible; a byte the checks do not cover passes every time.
    const std::vector<uint8_t> body = Body(27);
    const size_t length = Seal_SealedLength(27);
    for (size_t i = 0; i < length; ++i) {
        for (uint8_t flip : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
            bool refused = false;
            for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
                std::vector<uint8_t> changed = Sealed(body);
                changed[i] ^= flip;
                std::vector<uint8_t> opened;
                refused = !Open(changed, opened);
            }
            EXPECT_TRUE(refused) << "byte " << i << " flip " << int(flip);
        }
    }
    uint32_t otherKey[8];
    std::memcpy(otherKey, kKey, sizeof otherKey);
    otherKey[3] ^= 1;
    std::vector<uint8_t> opened;
    EXPECT_FALSE(Open(Sealed(body), opened, otherKey));
}

TEST(Seal, TwoSealsOfOneBodyDifferAndBothOpen) {
    const std::vector<uint8_t> body = Body(3);
    const std::vector<uint8_t> a = Sealed(body), b = Sealed(body);
    EXPECT_NE(a, b);
    for (const auto& sealed : {a, b}) {
        std::vector<uint8_t> opened;
        ASSERT_TRUE(Open(sealed, opened));
        EXPECT_EQ(opened, body);
    }
}

TEST(Seal, BadLengthsAndPadCountsAreRefused) {
    for (uint32_t length : {0u, 1u, 7u, 9u, 15u, 17u}) {
        std::vector<uint8_t> opened;
        EXPECT_FALSE(Open(std::vector<uint8_t>(length, 0x5A), opened)) << length;
    }
    // One block whose pad count (7) needs more than its 8 bytes, with a
    // matching checksum.
    uint8_t block[8] = {0, 0, 0, 0, 0x11, 7, 0x22, 0x33};
    const uint32_t sum = Seal_Checksum(block + 4, 4);
    for (int i = 0; i < 4; ++i) block[i] = uint8_t(sum >> (8 * i));
    BlockCipher_Encrypt(kKey, block);
    std::vector<uint8_t> opened;
    EXPECT_FALSE(Open(std::vector<uint8_t>(block, block + 8), opened));
    // The same with a pad count of 2 opens to nothing.
    uint8_t fits[8] = {0, 0, 0, 0, 0x11, 2, 0x22, 0x33};
    const uint32_t fitSum = Seal_Checksum(fits + 4, 4);
    for (int i = 0; i < 4; ++i) fits[i] = uint8_t(fitSum >> (8 * i));
    BlockCipher_Encrypt(kKey, fits);
    ASSERT_TRUE(Open(std::vector<uint8_t>(fits, fits + 8), opened));
    EXPECT_TRUE(opened.empty());
}

TEST(Seal, GatheringFragmentsKeepsItsPlace) {
    const uint8_t a[3] = {1, 2, 3}, c[5] = {4, 5, 6, 7, 8}, d[2] = {9, 10};
    const kyv::sockets::SendBuffer buffers[] = {{3, a}, {0, nullptr}, {5, c}, {2, d}};
    EXPECT_EQ(Seal_FragmentsLength(buffers, 4), 10u);
    SealGatherCursor cursor;
    uint8_t out[10] = {};
    ASSERT_TRUE(Seal_GatherFragments(buffers, 4, cursor, out, 4));
    ASSERT_TRUE(Seal_GatherFragments(buffers, 4, cursor, out + 4, 5));
    ASSERT_TRUE(Seal_GatherFragments(buffers, 4, cursor, out + 9, 1));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(out[i], i + 1);
    uint8_t more = 0;
    EXPECT_FALSE(Seal_GatherFragments(buffers, 4, cursor, &more, 1));
    SealGatherCursor fresh;
    uint8_t all[11] = {};
    EXPECT_FALSE(Seal_GatherFragments(buffers, 4, fresh, all, 11));
    EXPECT_EQ(all[9], 10);
}

} // namespace seal_test
