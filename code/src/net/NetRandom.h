#pragma once
// Random numbers for the transport's handshake (session ids, challenges,
// secrets): drawn from the kernel, never from the engine's seeded generator.
// Any thread.
#include <cstddef>
#include <cstdint>

namespace kyvNet {

// Fills size bytes from the kernel's generator (getrandom, retried when a
// signal interrupts it); reads /dev/urandom when getrandom fails. When both
// fail, which only a broken system does, the rest is filled from the clock
// and an address, with one ERROR line.
void RandomBytes(void* data, size_t size);
// Four bytes of RandomBytes.
uint32_t Random32();

} // namespace kyvNet
