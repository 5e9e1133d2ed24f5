#include "net/NetRandom.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

#include "core/Log.h"

#define NETRANDOM_LOG_ERROR(...) ::kyv::LogPrint("NetRandom", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyvNet {

namespace net_random {

// Bytes from getrandom; returns how many arrived before it failed.
size_t FromGetrandom(uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = getrandom(bytes + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        done += size_t(got);
    }
    return done;
}

size_t FromUrandom(uint8_t* bytes, size_t size) {
    FILE* file = std::fopen("/dev/urandom", "rb");
    if (!file) return 0;
    const size_t done = std::fread(bytes, 1, size, file);
    std::fclose(file);
    return done;
}

// The last resort: a 64-bit mix (splitmix) of the clock, a counter and an
// address. Not secret; reached only on a system without a kernel generator.
void FromClock(uint8_t* bytes, size_t size) {
    static thread_local uint64_t counter = 0;
    uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                    uint64_t(reinterpret_cast<uintptr_t>(&counter)) ^ (++counter << 32);
    for (size_t i = 0; i < size; ++i) {
        seed += 0x9e3779b97f4a7c15ull;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        bytes[i] = uint8_t(z ^ (z >> 31));
    }
}

} // namespace net_random

void RandomBytes(void* data, size_t size) {
    if (!data || size == 0) return;
    auto* bytes = static_cast<uint8_t*>(data);
    size_t done = net_random::FromGetrandom(bytes, size);
    if (done < size) done += net_random::FromUrandom(bytes + done, size - done);
    if (done < size) {
        NETRANDOM_LOG_ERROR(
            "NetRandom: the kernel gave %zu of %zu random bytes; the rest come from the clock", done, size);
        net_random::FromClock(bytes + done, size - done);
    }
}

uint32_t Random32() {
    uint32_t value = 0;
    RandomBytes(&value, sizeof value);
    return value;
}

} // namespace kyvNet
