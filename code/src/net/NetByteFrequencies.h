#pragma once
// The transport's built-in byte-frequency tables, from which both ends build
// their Huffman trees (Huffman.h): a host receiving from clients and a client
// sending to the server use the client-to-server table, the other two trees
// the server-to-client table. No count is zero; byte 0 has the largest.
//
//   client-to-server: total 229,818, byte 0 92,760, smallest 69
//   server-to-client: total 507,914, byte 0 112,020, smallest 355
//
// NetByteFrequencies.cpp is written by kyvnetfreq (tools/netfreq) from a
// recording of game traffic and checked in; the net tests fail when it no
// longer equals what the tool makes.
#include <cstdint>

namespace kyvNet {

extern const uint32_t kClientToServerByteFrequencies[256];
extern const uint32_t kServerToClientByteFrequencies[256];

} // namespace kyvNet
