// The key pair and its word-wise multi-precision arithmetic (schoolbook
// products, long division after Knuth's algorithm D).
#include "net/KeyPair.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "net/NetRandom.h"

namespace kyvNet {

namespace keymath {

namespace {

// One more than the largest word value. DivMod uses it to tell when a trial quotient no longer
// fits a single word.
constexpr uint64_t kBase = uint64_t(1) << 32;

// Word loops rather than memmove/memset: the counts are small, and the
// compiler cannot tell from an int count that the byte count stays sane.
void Copy(uint32_t* r, const uint32_t* a, int n) {
    for (int i = 0; i < n; ++i) r[i] = a[i];
}
void Zero(uint32_t* r, int n) {
    for (int i = 0; i < n; ++i) r[i] = 0;
}
void SetWord(uint32_t* r, int n, uint32_t value) {
    Zero(r, n);
    r[0] = value;
}
// Counts words up to the highest nonzero one, so a zero number gives 0. DivMod sizes its work by
// this rather than by the array length.
int SignificantWords(const uint32_t* a, int n) {
    while (n > 0 && a[n - 1] == 0) --n;
    return n;
}
bool IsOne(const uint32_t* a, int n) {
    return a[0] == 1 && SignificantWords(a + 1, n - 1) == 0;
}

// r = a b mod m, all n words.
void ModMultiply(uint32_t* r, const uint32_t* a, const uint32_t* b, const uint32_t* m, int n) {
    // The full product is formed in a local before DivMod reduces it, so r may be the same array
    // as a or b, as ModExp and ModInverse need.
    uint32_t product[2 * kMaxWords];
    Multiply(product, a, b, n);
    DivMod(product, 2 * n, m, n, nullptr, r);
}
void ModSquare(uint32_t* r, const uint32_t* a, const uint32_t* m, int n) {
    uint32_t product[2 * kMaxWords];
    Square(product, a, n);
    DivMod(product, 2 * n, m, n, nullptr, r);
}

constexpr int kSmallPrimeCount = 256;

// Filled at compile time by trial division over odd divisors up to the square root. For 9 the
// divisor 3 leaves no remainder, so it is skipped; for 3, 5 and 7 the inner loop never runs and
// they are kept.
struct SmallPrimes {
    uint32_t values[kSmallPrimeCount] = {};
    constexpr SmallPrimes() {
        int count = 0;
        for (uint32_t candidate = 3; count < kSmallPrimeCount; candidate += 2) {
            bool prime = true;
            for (uint32_t d = 3; d * d <= candidate && prime; d += 2) prime = candidate % d != 0;
            if (prime) values[count++] = candidate;
        }
    }
};
constexpr SmallPrimes kSmallPrimes;
static_assert(kSmallPrimes.values[kSmallPrimeCount - 1] == 1621);

uint32_t RemainderByWord(const uint32_t* a, int n, uint32_t divisor) {
    uint64_t rest = 0;
    // The running remainder is below a 32-bit divisor, so shifting it up one word still fits 64
    // bits. For the words {5, 1} and divisor 7, the top word leaves 1, then 4294967301 % 7 gives
    // 2.
    for (int i = n - 1; i >= 0; --i) rest = ((rest << 32) | a[i]) % divisor;
    return uint32_t(rest);
}

void RandomWords(uint32_t* r, int n) {
    for (int i = 0; i < n; ++i) r[i] = Random32();
}

constexpr int kMillerRabinRounds = 10;

// Writes candidate - 1 as 2^s t with t odd and tests random bases against it. With 13, s is 2 and
// t is 3: base 2 gives 2^3 = 8, whose square mod 13 is 12, which is candidate - 1, so that base
// passes.
bool PassesMillerRabin(const uint32_t candidate[4]) {
    uint32_t less[4];
    Copy(less, candidate, 4);
    Decrement(less, 4);
    // A candidate of 1 leaves zero here, and the search below for the lowest set bit would never
    // end.
    if (IsZero(less, 4)) return false;
    int s = 0;
    while (((less[s / 32] >> (s % 32)) & 1) == 0) ++s;
    uint32_t t[4];
    ShiftRight(t, less, 4, s);
    for (int round = 0; round < kMillerRabinRounds; ++round) {
        uint32_t base[4];
        RandomWords(base, 4);
        DivMod(base, 4, less, 4, nullptr, base);
        uint32_t x[4];
        ModExp(x, base, t, candidate, 4);
        if (IsOne(x, 4) || Compare(x, less, 4) == 0) continue;
        for (int j = 1; j < s; ++j) {
            ModSquare(x, x, candidate, 4);
            // Reaching 1 from a value that was neither 1 nor candidate - 1 exposes a square root
            // of 1 that a prime modulus cannot have.
            if (IsOne(x, 4)) return false;
            if (Compare(x, less, 4) == 0) break;
        }
        // Also reached when s is 1 and the loop above did not run, in which case x is still base^t
        // and has already failed both comparisons.
        if (Compare(x, less, 4) != 0) return false;
    }
    return true;
}

} // namespace

int Compare(const uint32_t* a, const uint32_t* b, int n) {
    for (int i = n - 1; i >= 0; --i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

bool IsZero(const uint32_t* a, int n) {
    return SignificantWords(a, n) == 0;
}

uint32_t Add(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) {
    uint64_t carry = 0;
    for (int i = 0; i < n; ++i) {
        carry += uint64_t(a[i]) + b[i];
        r[i] = uint32_t(carry);
        carry >>= 32;
    }
    return uint32_t(carry);
}

uint32_t Sub(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) {
    uint32_t borrow = 0;
    for (int i = 0; i < n; ++i) {
        // The operands are below 2^33, so bit 63 of the wrapped difference is set exactly when the
        // true result is negative.
        const uint64_t d = uint64_t(a[i]) - b[i] - borrow;
        r[i] = uint32_t(d);
        borrow = uint32_t(d >> 63);
    }
    return borrow;
}

// A zero word wraps to all ones and passes the borrow on, so {0, 1} becomes {0xFFFFFFFF, 0}. The
// first nonzero word ends the loop; zero as a whole wraps to all ones.
void Decrement(uint32_t* a, int n) {
    for (int i = 0; i < n; ++i)
        if (a[i]-- != 0) return;
}

void ShiftLeft(uint32_t* r, const uint32_t* a, int n, int bits) {
    const int words = bits / 32;
    const int rest = bits % 32;
    // Runs from the top word down because each result word reads words at or below its own index;
    // this is what lets r be a. ShiftRight goes upwards for the mirrored reason.
    for (int i = n - 1; i >= 0; --i) {
        const int from = i - words;
        uint32_t value = 0;
        if (from >= 0) {
            value = a[from] << rest;
            // The rest != 0 test avoids a shift by 32, which is undefined for a 32-bit word.
            if (rest != 0 && from > 0) value |= a[from - 1] >> (32 - rest);
        }
        r[i] = value;
    }
}

void ShiftRight(uint32_t* r, const uint32_t* a, int n, int bits) {
    const int words = bits / 32;
    const int rest = bits % 32;
    for (int i = 0; i < n; ++i) {
        const int from = i + words;
        uint32_t value = 0;
        if (from < n) {
            value = a[from] >> rest;
            if (rest != 0 && from + 1 < n) value |= a[from + 1] << (32 - rest);
        }
        r[i] = value;
    }
}

void Multiply(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) {
    Zero(r, 2 * n);
    for (int i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (int j = 0; j < n; ++j) {
            // The sum cannot overflow: (2^32 - 1)^2 plus two more values of at most 2^32 - 1 is
            // exactly 2^64 - 1.
            carry += uint64_t(a[i]) * b[j] + r[i + j];
            r[i + j] = uint32_t(carry);
            carry >>= 32;
        }
        // No earlier row has reached this word, so it is assigned rather than added to.
        r[i + n] = uint32_t(carry);
    }
}

void Square(uint32_t* r, const uint32_t* a, int n) {
    Multiply(r, a, a, n);
}

bool DivMod(const uint32_t* u, int m, const uint32_t* v, int n, uint32_t* q, uint32_t* r) {
    assert(n >= 1 && n <= kMaxWords && m >= n && m <= 2 * kMaxWords);
    const int vn = SignificantWords(v, n);
    if (vn == 0) return false;
    const int um = SignificantWords(u, m);
    // Results are built in locals and copied out at the end, so q or r may be the same array as u
    // or v. ModExp reduces a number in place this way.
    uint32_t quotient[2 * kMaxWords] = {};
    uint32_t remainder[kMaxWords] = {};
    if (um < vn) {
        Copy(remainder, u, um);
    } else if (vn == 1) {
        // A one-word divisor is handled apart because the general case reads the divisor's second
        // word. Dividing 2^32 (words {0, 1}) by 10 gives quotient 0 and rest 1 at the top word,
        // then 429496729 and remainder 6.
        uint64_t rest = 0;
        for (int j = um - 1; j >= 0; --j) {
            const uint64_t current = (rest << 32) | u[j];
            quotient[j] = uint32_t(current / v[0]);
            rest = current % v[0];
        }
        remainder[0] = uint32_t(rest);
    } else {
        // Normalise so that the divisor's top word has its top bit set.
        const int s = std::countl_zero(v[vn - 1]);
        uint32_t dn[kMaxWords];
        uint32_t un[2 * kMaxWords + 1];
        for (int i = vn - 1; i > 0; --i) dn[i] = (v[i] << s) | (s ? v[i - 1] >> (32 - s) : 0);
        dn[0] = v[0] << s;
        // The dividend gains a word for the bits shifted out at the top. The tests on s here and
        // nearby avoid a shift by 32 when the divisor is already normalised.
        un[um] = s ? u[um - 1] >> (32 - s) : 0;
        for (int i = um - 1; i > 0; --i) un[i] = (u[i] << s) | (s ? u[i - 1] >> (32 - s) : 0);
        un[0] = u[0] << s;
        for (int j = um - vn; j >= 0; --j) {
            // Estimates one quotient word from the top two words of the current remainder and the
            // divisor's top word. With a normalised divisor this guess is never too small and at
            // most 2 too large.
            const uint64_t numerator = (uint64_t(un[j + vn]) << 32) | un[j + vn - 1];
            uint64_t qhat = numerator / dn[vn - 1];
            uint64_t rhat = numerator % dn[vn - 1];
            // The divisor's second word corrects nearly every wrong guess, leaving qhat at most 1
            // too large. Once rhat reaches 2^32 the comparison could no longer succeed, and its
            // shift would lose bits, hence the break.
            while (qhat >= kBase || qhat * dn[vn - 2] > ((rhat << 32) | un[j + vn - 2])) {
                --qhat;
                rhat += dn[vn - 1];
                if (rhat >= kBase) break;
            }
            int64_t borrow = 0;
            int64_t t = 0;
            for (int i = 0; i < vn; ++i) {
                const uint64_t product = qhat * dn[i];
                t = int64_t(un[i + j]) - borrow - int64_t(product & 0xFFFFFFFFu);
                un[i + j] = uint32_t(t);
                // The arithmetic shift of a negative t yields a negative number, so subtracting it
                // adds the borrow to the product's high half.
                borrow = int64_t(product >> 32) - (t >> 32);
            }
            t = int64_t(un[j + vn]) - borrow;
            un[j + vn] = uint32_t(t);
            quotient[j] = uint32_t(qhat);
            if (t < 0) {
                // qhat was one too large: add the divisor back.
                --quotient[j];
                uint64_t carry = 0;
                for (int i = 0; i < vn; ++i) {
                    carry += uint64_t(un[i + j]) + dn[i];
                    un[i + j] = uint32_t(carry);
                    carry >>= 32;
                }
                // The carry cancels the borrow left in the top word by the subtraction above.
                un[j + vn] += uint32_t(carry);
            }
        }
        // Undoes the normalising shift; the quotient needs no such step, since both operands were
        // scaled alike.
        for (int i = 0; i < vn; ++i)
            remainder[i] = (un[i] >> s) | (s ? uint32_t(uint64_t(un[i + 1]) << (32 - s)) : 0);
    }
    if (q != nullptr) Copy(q, quotient, m);
    if (r != nullptr) Copy(r, remainder, n);
    return true;
}

// Euclid's algorithm: each pass replaces (x, y) by (y, x mod y) until y is zero. With b zero the
// result is a itself.
void Gcd(uint32_t* r, const uint32_t* a, const uint32_t* b, int n) {
    uint32_t x[kMaxWords], y[kMaxWords], rest[kMaxWords];
    Copy(x, a, n);
    Copy(y, b, n);
    while (!IsZero(y, n)) {
        DivMod(x, n, y, n, nullptr, rest);
        Copy(x, y, n);
        Copy(y, rest, n);
    }
    Copy(r, x, n);
}

// Extended Euclid. For a = 3, m = 7 the remainders run 7, 3, 1, 0 and the coefficients 0, 1, 5, 0;
// when r1 reaches zero, r0 is 1 and t0 is 5, and 3 * 5 = 15 is 1 mod 7.
bool ModInverse(uint32_t* r, const uint32_t* a, const uint32_t* m, int n) {
    uint32_t two[kMaxWords];
    SetWord(two, n, 2);
    if (Compare(m, two, n) < 0) return false;
    // Remainders r0, r1 and the coefficients of a, t0 and t1, kept in
    // [0, m): r_i = t_i a (mod m).
    uint32_t r0[kMaxWords], r1[kMaxWords], t0[kMaxWords], t1[kMaxWords];
    Copy(r0, m, n);
    DivMod(a, n, m, n, nullptr, r1);
    Zero(t0, n);
    SetWord(t1, n, 1);
    while (!IsZero(r1, n)) {
        uint32_t quotient[kMaxWords], rest[kMaxWords], step[kMaxWords], t2[kMaxWords];
        DivMod(r0, n, r1, n, quotient, rest);
        ModMultiply(step, quotient, t1, m, n);
        // A borrow means t0 - step went below zero; adding m wraps it back into [0, m).
        if (Sub(t2, t0, step, n) != 0) Add(t2, t2, m, n);
        Copy(r0, r1, n);
        Copy(r1, rest, n);
        Copy(t0, t1, n);
        Copy(t1, t2, n);
    }
    if (!IsOne(r0, n)) return false;
    Copy(r, t0, n);
    return true;
}

void ModExp(uint32_t* r, const uint32_t* x, const uint32_t* k, const uint32_t* m, int n) {
    uint32_t base[kMaxWords], result[kMaxWords];
    if (!DivMod(x, n, m, n, nullptr, base)) {
        Zero(r, n);
        return;
    }
    SetWord(result, n, 1);
    // Matters only for m = 1, where even x^0 must come out as 0.
    DivMod(result, n, m, n, nullptr, result);
    int passed = 0;
    for (int bit = 0; bit < 32 * n; ++bit) {
        if ((k[bit / 32] >> (bit % 32)) & 1) {
            // Squarings are saved up until a 1 bit needs them. For k = 5 (binary 101), bit 0
            // multiplies by x, then bit 2 squares twice and multiplies by x^4. Zeros above the
            // highest 1 bit cost no squaring.
            for (; passed > 0; --passed) ModSquare(base, base, m, n);
            ModMultiply(result, result, base, m, n);
        }
        ++passed;
    }
    Copy(r, result, n);
}

// The cheap divisions run first and spare most composites the modular powers. The 256 primes
// themselves also answer TrialDivision, being divisible by themselves.
PrimeVerdict CheckPrimeCandidate(const uint32_t candidate[4]) {
    for (uint32_t prime : kSmallPrimes.values)
        if (RemainderByWord(candidate, 4, prime) == 0) return PrimeVerdict::TrialDivision;
    return PassesMillerRabin(candidate) ? PrimeVerdict::Prime : PrimeVerdict::MillerRabin;
}

uint32_t SmallPrime(int index) {
    return index >= 0 && index < kSmallPrimeCount ? kSmallPrimes.values[index] : 0;
}

} // namespace keymath

// The key pair's functions name the arithmetic plainly through directives in
// their bodies: one at namespace scope would reach the files compiled after
// this one in a unity batch.

namespace {

// Both ends of the self-test: a value below every 256-bit modulus made of two
// 128-bit primes with their top bits set (n >= 2^254).
constexpr uint32_t kSelfTestWord = 0x2A5F0C31u;

void RandomPrime(uint32_t out[4]) {
    using namespace keymath;
    for (;;) {
        for (int i = 0; i < 4; ++i) out[i] = Random32();
        // The top bit keeps each prime at 2^127 or more, so the modulus is at least 2^254, which
        // the self-test block relies on.
        out[3] |= 0x80000000u;
        // Trial division starts at 3, so oddness has to be forced here.
        out[0] |= 1u;
        if (CheckPrimeCandidate(out) == PrimeVerdict::Prime) return;
    }
}

// Assembling words by shifts keeps the wire order the same on hosts of either byte order and needs
// no alignment.
void BytesToWords(const uint8_t* bytes, uint32_t* words, int n) {
    for (int i = 0; i < n; ++i)
        words[i] = uint32_t(bytes[4 * i]) | (uint32_t(bytes[4 * i + 1]) << 8) |
                   (uint32_t(bytes[4 * i + 2]) << 16) | (uint32_t(bytes[4 * i + 3]) << 24);
}

void WordsToBytes(const uint32_t* words, uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i)
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
}

// The 8-word form of a 4-word number.
void Widen(const uint32_t* a, uint32_t* r) {
    std::memcpy(r, a, 16);
    std::memset(r + 4, 0, 16);
}

} // namespace

void KeyPair::Clear() {
    *this = KeyPair{};
}

// Clear runs before p and q are read, so they must not point into this key's own primes. With the
// primes 5 and 11, phi is 40; e tries 5, which shares a factor, then takes 7, and d is 23, as 7 *
// 23 = 161 is 1 mod 40.
void KeyPair::FromPrimes(const uint32_t p[4], const uint32_t q[4]) {
    using namespace keymath;
    Clear();
    privatePresent = 1;
    const bool ordered = Compare(p, q, 4) <= 0;
    std::memcpy(primes[0], ordered ? p : q, 16);
    std::memcpy(primes[1], ordered ? q : p, 16);

    uint32_t pLess[4], qLess[4], phi[8];
    std::memcpy(pLess, primes[0], 16);
    std::memcpy(qLess, primes[1], 16);
    Decrement(pLess, 4);
    Decrement(qLess, 4);
    Multiply(phi, pLess, qLess, 4);

    uint32_t limit[8] = {65535};
    uint32_t e[8] = {};
    e[0] = Compare(phi, limit, 8) < 0 ? 3 : 65535;
    // Phi is zero when a prime is given as 1. Gcd would then return e itself, and the search would
    // not stop until e wrapped round to 1.
    if (!IsZero(phi, 8)) {
        uint32_t divisor[8];
        do {
            e[0] += 2;
            Gcd(divisor, phi, e, 8);
        } while (!IsOne(divisor, 8));
    }
    std::memcpy(exponent, e, sizeof exponent);
    if (!ModInverse(privateExponent, exponent, phi, 8))
        std::memset(privateExponent, 0, sizeof privateExponent);
    Multiply(modulus, primes[0], primes[1], 4);
    // Equal primes have no inverse of one modulo the other, so the coefficient becomes zero.
    if (!ModInverse(coefficient, primes[0], primes[1], 4)) std::memset(coefficient, 0, sizeof coefficient);
}

void KeyPair::SetPublic(uint32_t publicExponent, const uint8_t modulusBytes[32]) {
    Clear();
    exponent[0] = publicExponent;
    BytesToWords(modulusBytes, modulus, 8);
}

void KeyPair::Encrypt(const uint8_t in[32], uint8_t out[32]) const {
    using namespace keymath;
    uint32_t block[8], result[8];
    BytesToWords(in, block, 8);
    ModExp(result, block, exponent, modulus, 8);
    WordsToBytes(result, out, 8);
}

bool KeyPair::Decrypt(const uint8_t in[32], uint8_t out[32]) const {
    using namespace keymath;
    if (!privatePresent) return false;
    uint32_t c[8];
    BytesToWords(in, c, 8);
    // m_i = (c mod p_i)^(d mod (p_i - 1)) mod p_i.
    uint32_t parts[2][4] = {};
    // Working modulo each prime uses half-length numbers and exponents. With primes 5 and 11, d =
    // 23 and c = 28, the parts are 3^3 mod 5 = 2 and 6^3 mod 11 = 7.
    for (int i = 0; i < 2; ++i) {
        uint32_t less[4], reduced[4], power[4];
        std::memcpy(less, primes[i], 16);
        Decrement(less, 4);
        // DivMod refuses a zero prime, or a prime of 1 whose decrement is zero; that part then
        // stays zero.
        if (!DivMod(c, 8, primes[i], 4, nullptr, reduced) ||
            !DivMod(privateExponent, 8, less, 4, nullptr, power))
            continue;
        ModExp(parts[i], reduced, power, primes[i], 4);
    }
    // m = m0 + p0 ((m1 - m0) p0^-1 mod p1), with m0 < p0 <= p1.
    uint32_t difference[4];
    // Continuing the example, 7 - 2 = 5 times the coefficient 9 is 45, or 1 mod 11, and 1 * 5 + 2
    // = 7 is the message. With parts 3 and 2 the subtraction borrows, so 11 - 3 + 2 = 10 is used
    // instead.
    if (Sub(difference, parts[1], parts[0], 4) != 0) {
        Sub(difference, primes[1], parts[0], 4);
        Add(difference, difference, parts[1], 4);
    }
    uint32_t product[8], h[4] = {};
    Multiply(product, difference, coefficient, 4);
    DivMod(product, 8, primes[1], 4, nullptr, h);
    uint32_t m[8], low[8];
    Multiply(m, h, primes[0], 4);
    Widen(parts[0], low);
    // No carry is possible: h is below the larger prime and parts[0] below the smaller, so the sum
    // stays under the modulus.
    Add(m, m, low, 8);
    WordsToBytes(m, out, 8);
    return true;
}

bool KeyPair::Generate() {
    using namespace keymath;
    Clear();
    uint32_t p[4], q[4];
    RandomPrime(p);
    RandomPrime(q);
    FromPrimes(p, q);
    uint8_t block[32] = {};
    WordsToBytes(&kSelfTestWord, block, 1);
    // Fills word 7, the most significant, so the block spans the full width yet stays below the
    // modulus; a larger block would come back reduced and not match.
    WordsToBytes(&kSelfTestWord, block + 28, 1);
    uint8_t sealed[32], opened[32];
    Encrypt(block, sealed);
    if (!Decrypt(sealed, opened) || std::memcmp(opened, block, 32) != 0) return false;
    FromPrimes(p, q);
    return true;
}

} // namespace kyvNet
