// The transport's key pair and its arithmetic: results checked against
// values worked out independently with unbounded integers, the small key of
// 11 and 13 by hand, and generated keys by their round trips.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/KeyPair.h"
#include "net/NetRandom.h"

namespace keypair_test {

using namespace kyvNet;
using namespace kyvNet::keymath;

// Big-endian hex text to n little-endian words.
std::vector<uint32_t> W(const std::string& hex, int n) {
    // Walks the text from its last digit, the lowest, at four bits per digit. In "10001" the fifth
    // digit from the right lands at bit 16, giving word 0 = 0x10001. Short texts leave the upper
    // words zero, and digits beyond n words are dropped.
    std::vector<uint32_t> words(size_t(n), 0);
    int bit = 0;
    for (auto it = hex.rbegin(); it != hex.rend(); ++it, bit += 4) {
        const char c = *it;
        // c | 0x20 turns A-F into a-f, so either case works; other characters aren't checked.
        const uint32_t v = uint32_t(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (bit / 32 < n) words[size_t(bit / 32)] |= v << (bit % 32);
    }
    return words;
}

// The byte order that key blocks use: lowest byte of the lowest word first, so 0x10001 becomes 01
// 00 01 00.
std::vector<uint8_t> Wire(const std::vector<uint32_t>& words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) bytes.push_back(uint8_t(w >> (8 * b)));
    return bytes;
}

// Copies a plain array into a vector so that EXPECT_EQ compares the words, not the addresses.
std::vector<uint32_t> Words(const uint32_t* data, int n) {
    return std::vector<uint32_t>(data, data + n);
}

// Each case satisfies u = q * v + r with r below v. The quotient has as many words as u and the
// remainder as many as v, leading zeros included. For the divisor 7, 2^128 leaves 4, so 2^128 - 1
// leaves 3.
TEST(KeyPairMath, DivisionAgainstIndependentResults) {
    struct Case {
        int m, n;
        const char *u, *v, *q, *r;
    };
    // The two long ones need the add-back step of the long division.
    const Case cases[] = {
        {8, 3, "ca282c17fffffffe7fffffff399b58930000000080000001ffffffff00000000", "fffffffffffffffeffffffff",
         "ca282c17ffffffff4a282c1803c384aa4a282c17", "cdebb0c44debb0c04a282c17"},
        {16, 3,
         "ffffffffffffffff80000000fffffffe00000000800000007fffffff7fffffff80000001e4a4fd4700000001779bd008c97"
         "b0e"
         "c600000001a5f2fedafffffffe",
         "7fffffffffffffffffffffff",
         "1ffffffffffffffff00000005fffffffbffffffff0000000cfffffff6fffffffd0000001dc949fa7bfffffffcef37a04d25"
         "8a1"
         "283",
         "7ffffffe952a9f28258a1281"},
        {16, 3,
         "7fffffff7fffffff7fffffffd0930b64fffffffe09c9d592000000017fffffff00000001fffffffe1b1466f6fffffffe7ff"
         "fff"
         "ff000000015f4aebeb",
         "8000000080000000ffffffff",
         "fffffffdffffffff00000006a12616c15ed9e92b726d9483122ac6abc6ade2a2f9d7b90f9d220efe32b3121686b84209",
         "2712dbe22bfad00ee6032df4"},
        // One-word divisor, a dividend below the divisor, equal values.
        {4, 4, "ffffffffffffffffffffffffffffffff", "7", "24924924924924924924924924924924", "3"},
        {8, 8, "1234", "953cd355e590d3c66580c739b1f00b0b", "0", "1234"},
        {8, 8, "953cd355e590d3c66580c739b1f00b0b", "953cd355e590d3c66580c739b1f00b0b", "1", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        const std::vector<uint32_t> u = W(c.u, c.m), v = W(c.v, c.n);
        // The filler exposes a word that DivMod fails to write, such as a high quotient word that
        // should be zero.
        std::vector<uint32_t> q(size_t(c.m), 0xDEADBEEF), r(size_t(c.n), 0xDEADBEEF);
        ASSERT_TRUE(DivMod(u.data(), c.m, v.data(), c.n, q.data(), r.data()));
        EXPECT_EQ(q, W(c.q, c.m));
        EXPECT_EQ(r, W(c.r, c.n));
    }
    const std::vector<uint32_t> zero(4, 0), one = W("1", 4);
    std::vector<uint32_t> out(4, 9);
    // A zero divisor must be refused before anything is written, so one buffer can stand in for
    // both results.
    EXPECT_FALSE(DivMod(one.data(), 4, zero.data(), 4, out.data(), out.data()));
    EXPECT_EQ(out, std::vector<uint32_t>(4, 9));
}

TEST(KeyPairMath, WordOperationsCarryAcrossWords) {
    std::vector<uint32_t> a = W("ffffffffffffffff", 4), one = W("1", 4), r(4);
    // 2^64 - 1 plus 1 carries through two full words into the third. The return value is the carry
    // out of the top word, 0 here.
    EXPECT_EQ(Add(r.data(), a.data(), one.data(), 4), 0u);
    EXPECT_EQ(r, W("10000000000000000", 4));
    // 1 - (2^64 - 1) is negative, so the result is taken modulo 2^128, which gives 2^128 - 2^64 +
    // 2.
    EXPECT_EQ(Sub(r.data(), one.data(), a.data(), 4), 1u); // borrows out of the top
    EXPECT_EQ(r, W("ffffffffffffffff0000000000000002", 4));
    std::vector<uint32_t> d = W("100000000", 4);
    Decrement(d.data(), 4);
    EXPECT_EQ(d, W("ffffffff", 4));
    // 36 is one whole word plus 4 bits, so both the move by words and the shift within them are
    // exercised.
    ShiftLeft(r.data(), a.data(), 4, 36);
    EXPECT_EQ(r, W("ffffffffffffffff000000000", 4));
    // Source and target are the same array, so a word must not be overwritten while it is still
    // needed. Left by 36, then right by 37, is a net right shift by 1.
    ShiftRight(r.data(), r.data(), 4, 37);
    EXPECT_EQ(r, W("7fffffffffffffff", 4));
    std::vector<uint32_t> product(8);
    const std::vector<uint32_t> all = W("ffffffffffffffffffffffffffffffff", 4);
    // The product takes twice the words: (2^128 - 1)^2 = 2^256 - 2^129 + 1.
    Square(product.data(), all.data(), 4);
    EXPECT_EQ(product, W("fffffffffffffffffffffffffffffffe00000000000000000000000000000001", 8));
    EXPECT_EQ(Compare(all.data(), a.data(), 4), 1);
    EXPECT_EQ(Compare(a.data(), all.data(), 4), -1);
}

TEST(KeyPairMath, ExponentInverseAndGcdAgainstIndependentResults) {
    std::vector<uint32_t> r(8);
    const auto m = W("4f52d3fefa342b15167cd62efb01996463e5a05be665559b3e06d750369a9ad7", 8);
    const auto b = W("b7e06d03e8f51608430ac63152056395eea93b6fca71067bfa0c31f68975fcdb", 8);
    const auto k = W("5790db4f70dee6930981abb61530959b813547e25937c1f0040182fcdb14a009", 8);
    ModExp(r.data(), b.data(), k.data(), m.data(), 8); // the base above the modulus
    EXPECT_EQ(r, W("4e7da8eb1ed2645338252bdcbf0279522e93942a2d41725637cf7f7970bb1aaf", 8));

    const auto a = W("37e2265e0745e6cfeb7544127cc95bc246773aadc4aaf35a6be1fcde8ce09659", 8);
    const auto mi = W("887aae6a2c42eeac08fc9878ccc39dd26dcea371106607dcde17b009cf23cf20", 8);
    // The modulus here is even, and that case matters: the private exponent is an inverse modulo
    // (p - 1)(q - 1), which is even for odd primes.
    ASSERT_TRUE(ModInverse(r.data(), a.data(), mi.data(), 8));
    EXPECT_EQ(r, W("69e89e2bbef53fb131442461ecc2e1994c4bb0f77576e4002184e86813a35209", 8));
    const auto even = W("2", 8);
    EXPECT_FALSE(ModInverse(r.data(), even.data(), mi.data(), 8)); // both even

    // The temporary vectors live until the end of the full statement, so the pointers into them
    // stay valid during the call.
    Gcd(r.data(), W("2a81d358728bbd2ab2353194aa32a56584", 8).data(),
        W("2dfbaeea0adec95ad3f8c00cc8fcdb91fcec613", 8).data(), 8);
    EXPECT_EQ(r, W("2dfdc1c35", 8));
}

TEST(KeyPairMath, PrimeCandidatesStopWhereExpected) {
    EXPECT_EQ(SmallPrime(0), 3u);
    // Counting from 3 at index 0, 1621 is the 256th odd prime. The next prime is 1627, so products
    // of 1627 and larger primes have no factor in this range and have to be stopped by
    // Miller-Rabin in the cases below.
    EXPECT_EQ(SmallPrime(255), 1621u);
    struct Case {
        const char* candidate;
        PrimeVerdict verdict;
    };
    const Case cases[] = {
        {"34805f61e6af2586d1c920f94971a04d", PrimeVerdict::TrialDivision}, // 1621 x a 116-bit value
        {"28ba9ea46efef6adf7419851e83a43", PrimeVerdict::MillerRabin},     // 1627^11
        {"28a3e7", PrimeVerdict::MillerRabin},                             // 1627 x 1637
        {"7fffffffffffffffffffffffffffffff", PrimeVerdict::Prime},         // 2^127 - 1
        {"9955bf313473f51ffb7a3b3ba6bd1349", PrimeVerdict::Prime},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidate);
        // The verdict names the stage that rejected the candidate, so a composite caught by the
        // wrong stage fails here too.
        EXPECT_EQ(CheckPrimeCandidate(W(c.candidate, 4).data()), c.verdict);
    }
}

TEST(KeyPair, SmallKeyOfElevenAndThirteen) {
    KeyPair key;
    // The primes go in larger first but are stored smaller first. The coefficient depends on that
    // order, being the inverse of primes[0] modulo primes[1].
    key.FromPrimes(W("d", 4).data(), W("b", 4).data());
    EXPECT_EQ(Words(key.primes[0], 4), W("b", 4));
    EXPECT_EQ(Words(key.primes[1], 4), W("d", 4));
    EXPECT_EQ(Words(key.exponent, 8), W("7", 8)); // 5 divides 120
    // 0x67 is 103, and 7 x 103 = 721 = 6 x 120 + 1, where 120 = 10 x 12.
    EXPECT_EQ(Words(key.privateExponent, 8), W("67", 8));
    EXPECT_EQ(Words(key.modulus, 8), W("8f", 8));
    EXPECT_EQ(Words(key.coefficient, 4), W("6", 4)); // 11 x 6 = 1 mod 13
    std::vector<uint8_t> block(32, 0), out(32);
    block[0] = 42;
    key.Encrypt(block.data(), out.data());
    // 42^7 modulo 143: 42^2 gives 48, 42^4 gives 16, 42^6 gives 53 and 42^7 gives 81. The result
    // is below 256, so the other 31 bytes are zero.
    EXPECT_EQ(out[0], 81);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 1, out.end()), std::vector<uint8_t>(31, 0));
    // Input and output are the same buffer, so Decrypt must be done with the block before it
    // overwrites it.
    ASSERT_TRUE(key.Decrypt(out.data(), out.data()));
    EXPECT_EQ(out, block);
}

TEST(KeyPair, FromPrimesOfOneHundredTwentyEightBits) {
    KeyPair key;
    key.FromPrimes(W("f928c6a1af65b9a415bdc39d5a11cca5", 4).data(),
                   W("9955bf313473f51ffb7a3b3ba6bd1349", 4).data());
    EXPECT_EQ(Words(key.exponent, 8), W("10001", 8));
    EXPECT_EQ(Words(key.modulus, 8),
              W("953cd355e590d3c66580c739b1f00b0bf142bf0ea744a17ae61ab06c15149a0d", 8));
    EXPECT_EQ(Words(key.privateExponent, 8),
              W("75faaa1003f624957974ff0acb72bb27ad976eafa26390119de6c0ff474d8041", 8));
    EXPECT_EQ(Words(key.coefficient, 4), W("52e44109bb34cbeb60fedb6f5874cc73", 4));
    const auto x = Wire(W("fce5367b7b8b1a0ec9a5dc8a440f745cc5dcd5fd17f17d2ddbc8dddb8d0c65d", 8));
    std::vector<uint8_t> sealed(32), opened(32);
    key.Encrypt(x.data(), sealed.data());
    EXPECT_EQ(sealed, Wire(W("36159edfc019c618cad3489c549239984f1957bc8adc9d973e84d1d30941f48", 8)));
    ASSERT_TRUE(key.Decrypt(sealed.data(), opened.data()));
    EXPECT_EQ(opened, x);

    // A public-only key from the wire form encrypts alike and cannot decrypt.
    KeyPair client;
    // The exponent is passed as a plain number, the modulus as 32 little-endian bytes.
    client.SetPublic(65537, Wire(Words(key.modulus, 8)).data());
    std::vector<uint8_t> again(32, 0x55);
    client.Encrypt(x.data(), again.data());
    EXPECT_EQ(again, sealed);
    EXPECT_FALSE(client.Decrypt(sealed.data(), again.data()));
    // The refused call leaves its output alone: again still holds what Encrypt put there.
    EXPECT_EQ(again, sealed);
}

TEST(KeyPair, GeneratedKeysRoundTripBlocksBelowTheModulus) {
    KeyPair key;
    ASSERT_TRUE(key.Generate());
    EXPECT_EQ(Words(key.exponent, 8), W("10001", 8));
    for (const auto& prime : key.primes) {
        // prime[3] is the highest word. With its top bit set each prime is at least 2^127, so the
        // modulus is at least 2^254.
        EXPECT_NE(prime[3] & 0x80000000u, 0u);
        EXPECT_EQ(CheckPrimeCandidate(prime), PrimeVerdict::Prime);
    }
    // Strictly less, so the two primes differ as well as being in order.
    EXPECT_LT(Compare(key.primes[0], key.primes[1], 4), 0);
    std::vector<uint32_t> n(8);
    Multiply(n.data(), key.primes[0], key.primes[1], 4);
    EXPECT_EQ(Words(key.modulus, 8), n);

    std::vector<std::vector<uint32_t>> blocks = {W("0", 8), W("1", 8)};
    std::vector<uint32_t> below = n;
    Decrement(below.data(), 8);
    // 0, 1 and n - 1 are the edges of the range that survives a round trip; with an odd exponent
    // each of them encrypts to itself.
    blocks.push_back(below);
    for (int i = 0; i < 4; ++i) {
        std::vector<uint32_t> random(8);
        for (uint32_t& w : random) w = Random32();
        // Clears the top two of the 256 bits.
        random[7] &= 0x3FFFFFFFu; // below 2^254 <= n
        blocks.push_back(random);
    }
    for (const auto& block : blocks) {
        const auto plain = Wire(block);
        std::vector<uint8_t> sealed(32), opened(32);
        key.Encrypt(plain.data(), sealed.data());
        ASSERT_TRUE(key.Decrypt(sealed.data(), opened.data()));
        EXPECT_EQ(opened, plain);
    }
}

// Encrypt works modulo n, so a block and its remainder give the same output and the difference
// can't be recovered. A caller that needs its block back must keep it below n.
TEST(KeyPair, BlocksAtOrAboveTheModulusComeBackAsTheirRemainder) {
    KeyPair key;
    key.FromPrimes(W("f928c6a1af65b9a415bdc39d5a11cca5", 4).data(),
                   W("9955bf313473f51ffb7a3b3ba6bd1349", 4).data());
    const std::vector<uint32_t> n = Words(key.modulus, 8);
    std::vector<uint32_t> five = W("5", 8), nPlusFive(8), top(8, 0xFFFFFFFFu), topRest(8);
    Add(nPlusFive.data(), n.data(), five.data(), 8);
    // The top word of n is 0x953cd355, more than half the range, so taking n away once already
    // gives the remainder.
    Sub(topRest.data(), top.data(), n.data(), 8); // 2^256 - 1 < 2n
    struct Case {
        std::vector<uint32_t> block, remainder;
    };
    const Case cases[] = {{n, W("0", 8)}, {nPlusFive, five}, {top, topRest}};
    for (const Case& c : cases) {
        std::vector<uint8_t> sealed(32), reference(32), opened(32);
        key.Encrypt(Wire(c.block).data(), sealed.data());
        key.Encrypt(Wire(c.remainder).data(), reference.data());
        EXPECT_EQ(sealed, reference);
        ASSERT_TRUE(key.Decrypt(sealed.data(), opened.data()));
        EXPECT_EQ(opened, Wire(c.remainder));
    }
}

} // namespace keypair_test
