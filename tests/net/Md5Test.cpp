// MD5 digests: the RFC 1321 test suite, and messages appended in pieces of
// every awkward size giving the digest of the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "net/Md5.h"

namespace {

// Turns a digest into lowercase hex so that it compares directly with the published strings, and
// so that a mismatch prints readably.
std::string Hex(const uint8_t digest[16]) {
    std::string text;
    char pair[3];
    for (int i = 0; i < 16; ++i) {
        // The two-digit width keeps leading zeros, so 0x0c becomes "0c". The third byte of the
        // buffer holds the terminator.
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

TEST(Md5, DigestsOfTheRfcTestSuite) {
    struct Case {
        const char* message;
        const char* digest;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        uint8_t digest[16];
        kyvNet::Md5Digest(c.message, std::strlen(c.message), digest);
        EXPECT_EQ(Hex(digest), c.digest);
    }
}

TEST(Md5, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
    // Lengths around the 56-byte padding edge and the 64-byte block.
    std::vector<uint8_t> message(1000);
    // The factor is odd, so the pattern repeats only after 256 bytes (7, 138, 13, ...).
    // Neighbouring 64-byte blocks therefore differ, and a block hashed twice or out of order
    // changes the digest.
    for (size_t i = 0; i < message.size(); ++i) message[i] = uint8_t(i * 131 + 7);
    // After 55 bytes, the 0x80 marker and the 8-byte length just fill a block (55 + 1 + 8 = 64);
    // 56 needs another one. 119 and 120 are the same edge one block later.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        uint8_t whole[16];
        kyvNet::Md5Digest(message.data(), length, whole);
        for (size_t piece : {1u, 3u, 7u, 63u, 64u, 65u}) {
            SCOPED_TRACE(testing::Message() << length << " in pieces of " << piece);
            kyvNet::Md5 md5;
            md5.Init();
            for (size_t at = 0; at < length; at += piece) {
                // The last piece is shortened to what is left: 55 bytes in pieces of 7 end with 6
                // bytes at offset 49.
                md5.Update(message.data() + at, std::min(piece, length - at));
                // An empty update, even with a null pointer, must leave the buffered bytes and the
                // length count alone.
                md5.Update(nullptr, 0);
            }
            uint8_t digest[16];
            md5.Final(digest);
            EXPECT_EQ(Hex(digest), Hex(whole));
        }
    }
}

TEST(Md5, AStateStartsOverAfterInit) {
    kyvNet::Md5 md5;
    md5.Init();
    md5.Update("something else", 14);
    uint8_t digest[16];
    md5.Final(digest);
    // Without this second Init the 14 bytes hashed above, or the padding from Final, could leak
    // into the digest of "abc".
    md5.Init();
    md5.Update("abc", 3);
    md5.Final(digest);
    EXPECT_EQ(Hex(digest), "900150983cd24fb0d6963f7d28e17f72");
}

} // namespace
