// The built-in byte-frequency tables: their required shape, that the
// checked-in file still equals what kyvnetfreq makes from its recorded
// traffic, the scaling onto a shape, and the recorded bodies themselves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "net/NetByteFrequencies.h"
#include "tools/netfreq/NetTraffic.h"

namespace {

namespace netfreq = kyv::netfreq;

struct Table {
    const char* name;
    const uint32_t* counts;
    netfreq::TableShape shape;
};

const Table kTables[] = {
    {"client to server", kyvNet::kClientToServerByteFrequencies, {229818, 92760, 69}},
    {"server to client", kyvNet::kServerToClientByteFrequencies, {507914, 112020, 355}},
};

TEST(NetByteFrequencies, TablesHaveTheirTotalsZeroCountAndSmallestCount) {
    for (const Table& t : kTables) {
        SCOPED_TRACE(t.name);
        const uint64_t total = std::accumulate(t.counts, t.counts + 256, uint64_t(0));
        EXPECT_EQ(total, t.shape.total);
        EXPECT_EQ(t.counts[0], t.shape.zeroCount);
        EXPECT_EQ(*std::min_element(t.counts, t.counts + 256), t.shape.minimum);
        for (int v = 1; v < 256; ++v) ASSERT_LT(t.counts[v], t.counts[0]) << v;
    }
}

TEST(NetByteFrequencies, TheCheckedInTablesAreWhatTheToolMakes) {
    uint32_t clientToServer[256];
    uint32_t serverToClient[256];
    ASSERT_TRUE(netfreq::MakeTables(clientToServer, serverToClient));
    // On failure: build kyvnetfreq and run it on code/src/net/NetByteFrequencies.cpp.
    EXPECT_TRUE(std::equal(clientToServer, clientToServer + 256, kyvNet::kClientToServerByteFrequencies));
    EXPECT_TRUE(std::equal(serverToClient, serverToClient + 256, kyvNet::kServerToClientByteFrequencies));
}

TEST(NetByteFrequencies, ScalingHitsTheShapeExactly) {
    // Raw counts: byte 0 anything, the rest 5 + v % 7 (smallest 5, five values above it).
    uint64_t raw[256];
    raw[0] = 3;
    for (int v = 1; v < 256; ++v) raw[v] = 5 + uint64_t(v % 7);
    struct Case {
        const char* name;
        netfreq::TableShape shape;
        bool ok;
    };
    const Case cases[] = {
        {"client shape", netfreq::kClientToServerShape, true},
        {"server shape", netfreq::kServerToClientShape, true},
        {"remainders to spread", {100000, 40000, 3}, true},
        {"no room above the minimum for byte 0", {3000, 10, 11}, false},
        {"minimums alone pass the total", {1000, 10, 4}, false},
        {"byte 0 above the total", {100, 200, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t out[256];
        std::fill(out, out + 256, 7u);
        ASSERT_EQ(netfreq::ScaleCounts(raw, c.shape, out), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(std::all_of(out, out + 256, [](uint32_t x) { return x == 7; }));
            continue;
        }
        EXPECT_EQ(std::accumulate(out, out + 256, uint64_t(0)), c.shape.total);
        EXPECT_EQ(out[0], c.shape.zeroCount);
        EXPECT_EQ(*std::min_element(out, out + 256), c.shape.minimum);
        // The order of the raw counts survives (rounding moves a count by one
        // at most): the smallest raw count lands on the minimum.
        for (int a = 1; a < 256; ++a) {
            if (raw[a] == 5) {
                ASSERT_EQ(out[a], c.shape.minimum) << a;
            }
            for (int b = 1; b < 256; ++b) {
                if (raw[a] > raw[b]) {
                    ASSERT_GE(out[a], out[b]) << a << " " << b;
                }
            }
        }
    }
    uint64_t flat[256];
    std::fill(flat, flat + 256, uint64_t(9));
    uint32_t out[256];
    EXPECT_FALSE(netfreq::ScaleCounts(flat, netfreq::kClientToServerShape, out));
}

// The recorded bodies are whole transport command sequences: each command
// known, its fixed part and data inside the body, the body within an MTU.
TEST(NetByteFrequencies, RecordedBodiesAreWellFormedCommandSequences) {
    const uint32_t kSizes[13] = {0, 10, 32, 84, 68, 8, 4, 6, 8, 8, 24, 12, 16};
    for (netfreq::Direction direction :
         {netfreq::Direction::ClientToServer, netfreq::Direction::ServerToClient}) {
        SCOPED_TRACE(int(direction));
        const auto bodies = netfreq::MakeBodies(direction, 400);
        ASSERT_EQ(bodies.size(), 400u);
        EXPECT_EQ(netfreq::MakeBodies(direction, 400), bodies);
        for (const std::vector<uint8_t>& body : bodies) {
            ASSERT_FALSE(body.empty());
            ASSERT_LE(body.size(), 1400u - 36u);
            size_t at = 0;
            while (at < body.size()) {
                ASSERT_LE(at + 4, body.size());
                const uint32_t number = body[at] & 0x3F;
                ASSERT_TRUE(number >= 1 && number <= 12) << number;
                ASSERT_LE(at + kSizes[number], body.size());
                size_t dataLength = 0;
                if (number >= 7 && number <= 10) dataLength = size_t(body[at + 4]) << 8 | body[at + 5];
                at += kSizes[number] + dataLength;
            }
            EXPECT_EQ(at, body.size());
        }
    }
}

} // namespace
