// Fuzz target: opens arbitrary sealed datagram bodies (at most what the
// receive buffer holds after the header) with a fixed key, in a buffer of
// exactly the input's length. A body that opens must be shorter than what
// was sealed by 6 to 13 bytes and come back from sealing it again; any input
// sealed as a body must open to itself. The input is never written.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "FuzzSupport.h"
#include "net/Seal.h"

namespace fuzz_sealed {

constexpr uint32_t kMaxSealed = 8000 - 8;
const uint32_t kKey[8] = {0x01234567, 0x89ABCDEF, 0xFEDCBA98, 0x76543210,
                          0x0F1E2D3C, 0x4B5A6978, 0x8796A5B4, 0xC3D2E1F0};

// Seals n bytes and opens them again: they must come back.
void RoundTrip(const uint8_t* body, uint32_t n) {
    const uint32_t sealedLength = kyvNet::Seal_SealedLength(n);
    std::unique_ptr<uint8_t[]> sealed(new uint8_t[sealedLength]);
    uint32_t length = 0;
    kyvNet::Seal_Encrypt(sealed.get(), body, n, length, kKey);
    if (length != sealedLength || length % 8 != 0 || length < n + 6 || length > n + 13) std::abort();
    std::unique_ptr<uint8_t[]> opened(new uint8_t[n == 0 ? 1 : n]);
    uint32_t openedLength = 0;
    if (!kyvNet::Seal_Decrypt(sealed.get(), length, opened.get(), openedLength, kKey)) std::abort();
    if (openedLength != n || (n > 0 && std::memcmp(opened.get(), body, n) != 0)) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (kyv::fuzz::Setup(), true);
    (void)ready;
    if (size > kMaxSealed) return 0;
    const uint32_t n = uint32_t(size);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[n]);
    if (n > 0) std::memcpy(copy.get(), data, n);
    kyv::fuzz::Reached();
    uint32_t openedLength = 0;
    if (kyvNet::Seal_Decrypt(copy.get(), n, copy.get(), openedLength, kKey)) {
        if (n < 8 || n % 8 != 0 || openedLength + 6 > n || openedLength + 13 < n) std::abort();
        RoundTrip(copy.get(), openedLength);
    }
    if (n + 13 <= kMaxSealed) RoundTrip(data, n);
    return 0;
}

} // namespace fuzz_sealed
