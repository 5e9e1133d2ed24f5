#pragma once
// The transport's public-key pair: a server host makes one from two random
// 128-bit primes; a client encrypts a 32-byte session secret as one number
// under the server's exponent and 256-bit modulus (no padding), the server
// decrypts it with the private key by the Chinese remainder theorem.
//
// Numbers are unsigned little-endian arrays of 32-bit words (word 0 least
// significant) of 4, 8 and 16 words. On the wire a 256-bit number is its 8
// words in order, each little-endian: byte 0 is the least significant.
//
// Randomness comes from the kernel (Random32). A KeyPair serves one thread at
// a time.
#include <cstdint>

namespace kyvNet {

struct KeyPair {
    uint32_t exponent[8] = {};        // e in word 0, the rest zero
    uint32_t modulus[8] = {};         // n = p q
    uint8_t privatePresent = 0;       // d, the primes and the coefficient are set
    uint32_t privateExponent[8] = {}; // d = e^-1 mod (p - 1)(q - 1)
    uint32_t primes[2][4] = {};       // the smaller first
    uint32_t coefficient[4] = {};     // primes[0]^-1 mod primes[1]

    // Clears the key, draws two primes and builds the key from them, then
    // encrypts and decrypts a fixed block. False when the block does not come
    // back (the key is left as built); true otherwise.
    bool Generate();
    // Every field from two primes (either order): e is the first odd value
    // above 65,535 (above 3 when (p - 1)(q - 1) is below 65,535) prime to
    // (p - 1)(q - 1).
    void FromPrimes(const uint32_t p[4], const uint32_t q[4]);
    // A public-only key: the exponent and the modulus in wire form.
    void SetPublic(uint32_t publicExponent, const uint8_t modulusBytes[32]);
    // out = in^e mod n, both in wire form (in and out may be the same).
    void Encrypt(const uint8_t in[32], uint8_t out[32]) const;
    // out = in^d mod n; out unchanged (false) without the private part.
    bool Decrypt(const uint8_t in[32], uint8_t out[32]) const;
    void Clear();
};

// The arithmetic under the key pair, on n words (n at most 16), exposed for
// the tests. Results are exact.
namespace keymath {

inline constexpr int kMaxWords = 16;

int Compare(const uint32_t* a, const uint32_t* b, int n); // -1, 0, 1
bool IsZero(const uint32_t* a, int n);
uint32_t Add(uint32_t* r, const uint32_t* a, const uint32_t* b, int n); // the carry
uint32_t Sub(uint32_t* r, const uint32_t* a, const uint32_t* b, int n); // the borrow
void Decrement(uint32_t* a, int n);
// By 0..32n - 1 bits; r may be a.
void ShiftLeft(uint32_t* r, const uint32_t* a, int n, int bits);
void ShiftRight(uint32_t* r, const uint32_t* a, int n, int bits);
// r (2n words) = a b; r = a a. r must not overlap a or b.
void Multiply(uint32_t* r, const uint32_t* a, const uint32_t* b, int n);
void Square(uint32_t* r, const uint32_t* a, int n);
// u (m words) divided by v (n words, not zero, n <= m): the quotient into q
// (m words, may be null) and the remainder into r (n words, may be null).
// False, nothing written, when v is zero.
bool DivMod(const uint32_t* u, int m, const uint32_t* v, int n, uint32_t* q, uint32_t* r);
void Gcd(uint32_t* r, const uint32_t* a, const uint32_t* b, int n);
// r = a^-1 mod m; false (r untouched) when a and m are not coprime or m < 2.
bool ModInverse(uint32_t* r, const uint32_t* a, const uint32_t* m, int n);
// r = x^k mod m (m not zero): exponent bits from the least significant up,
// the base squared once for every position passed before each 1 bit.
void ModExp(uint32_t* r, const uint32_t* x, const uint32_t* k, const uint32_t* m, int n);

// Where a prime candidate (128 bits) stops: divisible by one of the 256 odd
// primes 3..1621, refused by the 10 Miller-Rabin rounds, or taken.
enum class PrimeVerdict { TrialDivision, MillerRabin, Prime };
PrimeVerdict CheckPrimeCandidate(const uint32_t candidate[4]);
// The odd prime at that index (0..255): 3 first, 1621 last.
uint32_t SmallPrime(int index);

} // namespace keymath

} // namespace kyvNet
