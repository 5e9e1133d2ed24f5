#pragma once
// Recorded game traffic of the transport and the byte-frequency tables made
// from it. The traffic is a fixed-seed simulation of a race session: bodies
// of datagrams (the commands after the 8-byte header, plain) as clients send
// them to the server (acknowledgements, control records, now and then a text
// or a ping) and as the server sends them to clients (acknowledgements,
// delta-coded snapshots of the vehicles, entity events). The same calls give
// the same bytes on every run and machine: no clock, no libm functions, no
// engine generator.
//
// kyvnetfreq writes code/src/net/NetByteFrequencies.cpp from MakeTables; the
// net tests check that the checked-in file still equals what it makes, and
// the benchmarks compress the same bodies. One thread at a time.
#include <cstdint>
#include <string>
#include <vector>

namespace kyv::netfreq {

enum class Direction { ClientToServer, ServerToClient };

// The shape a built-in table must have: the total of its counts, byte 0's
// count (the largest) and the smallest count.
struct TableShape {
    uint32_t total = 0;
    uint32_t zeroCount = 0;
    uint32_t minimum = 0;
};
constexpr TableShape kClientToServerShape{229818, 92760, 69};
constexpr TableShape kServerToClientShape{507914, 112020, 355};

// The bodies counted for each table.
constexpr uint32_t kTableBodies = 3000;

// The first count bodies of one direction's recorded traffic (at most one
// MTU's worth each, never empty).
std::vector<std::vector<uint8_t>> MakeBodies(Direction direction, uint32_t count);

// Adds every byte of the bodies to counts.
void CountBytes(const std::vector<std::vector<uint8_t>>& bodies, uint64_t counts[256]);

// Maps raw counts onto a table of the shape: byte 0 gets zeroCount, every
// other byte minimum plus its share of the rest in proportion to how far its
// raw count lies above the smallest raw count of bytes 1..255 (remainders go
// to the largest fractions, lower byte first), so the total is exact and the
// smallest raw count lands on minimum. False (out untouched) when the raw
// counts are all alike past byte 0, or when the result would break the shape
// (another byte reaching zeroCount, minimum not met).
bool ScaleCounts(const uint64_t counts[256], const TableShape& shape, uint32_t out[256]);

// Both built-in tables from kTableBodies bodies of each direction. False when
// a table cannot take its shape.
bool MakeTables(uint32_t clientToServer[256], uint32_t serverToClient[256]);

// The text of NetByteFrequencies.cpp holding the two tables.
std::string FormatSource(const uint32_t clientToServer[256], const uint32_t serverToClient[256]);

} // namespace kyv::netfreq
