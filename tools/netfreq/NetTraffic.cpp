#include "tools/netfreq/NetTraffic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/Math.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace kyv::netfreq {

namespace {

using kyvNet::BitStream;
using kyvNet::BitStreamDelta;

// A fixed-seed generator of its own (splitmix64): the engine's generator
// keeps per-thread state that other code seeds.
class Generator {
public:
    explicit Generator(uint64_t seed) : m_state(seed) {}
    uint32_t Next() {
        m_state += 0x9e3779b97f4a7c15ull;
        uint64_t z = m_state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return uint32_t((z ^ (z >> 31)) >> 32);
    }
    // 0..n-1.
    uint32_t Below(uint32_t n) { return uint32_t((uint64_t(Next()) * n) >> 32); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    uint64_t m_state;
};

// Command numbers and flags of the transport's command header.
constexpr uint8_t kAcknowledge = 1;
constexpr uint8_t kPing = 6;
constexpr uint8_t kSendReliable = 7;
constexpr uint8_t kSendUnreliable = 8;
constexpr uint8_t kAcknowledgeFlag = 0x40;
constexpr uint8_t kConnectionChannel = 4;
constexpr uint8_t kChannelCount = 3;
// Commands are added while the datagram stays this far below a 1400-byte
// MTU, header included.
constexpr size_t kBodyLimit = 1400 - 36;

// Game message types inside the payloads.
constexpr uint8_t kMsgControl = 2;
constexpr uint8_t kMsgSnapshot = 5;
constexpr uint8_t kMsgText = 6;
constexpr uint8_t kMsgEntityEvent = 7;
constexpr uint8_t kMsgScore = 9;

std::vector<uint8_t> StreamBytes(const BitStream& stream) {
    std::vector<uint8_t> bytes(size_t((stream.GetLength() + 7) / 8));
    stream.CopyOut(bytes.data());
    return bytes;
}

// A body being assembled: big-endian fields, as the transport writes them.
class Body {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v) {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    }
    void U32(uint32_t v) {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    }
    void Header(uint8_t command, uint8_t flags, uint8_t channel, uint16_t reliableSequence) {
        U8(uint8_t(command | flags));
        U8(channel);
        U16(reliableSequence);
    }
    void Acknowledge(uint8_t channel, uint32_t receivedSentTime, uint16_t receivedSequence) {
        Header(kAcknowledge, 0, channel, 0);
        U32(receivedSentTime);
        U16(receivedSequence);
    }
    void Data(const std::vector<uint8_t>& data) { m_bytes.insert(m_bytes.end(), data.begin(), data.end()); }
    size_t Size() const { return m_bytes.size(); }
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<uint8_t> m_bytes;
};

// One end's sequence numbers: reliable per channel (index 4 the
// connection's own), unreliable per channel.
struct Sequences {
    uint16_t reliable[kConnectionChannel + 1] = {};
    uint16_t unreliable[kChannelCount] = {};
};

void SendReliable(Body& body, Sequences& seq, uint8_t channel, const std::vector<uint8_t>& data) {
    body.Header(kSendReliable, kAcknowledgeFlag, channel, ++seq.reliable[channel]);
    body.U16(uint16_t(data.size()));
    body.Data(data);
}

void SendUnreliable(Body& body, Sequences& seq, uint8_t channel, const std::vector<uint8_t>& data) {
    body.Header(kSendUnreliable, 0, channel, seq.reliable[channel]);
    body.U16(uint16_t(data.size()));
    body.U16(++seq.unreliable[channel]);
    body.Data(data);
}

const char* const kChat[] = {"gg",    "nice one", "wait for me", "rematch?", "lag...", "who took the boost",
                             "ready", "go go go", "sorry",       "lol"};
const char* const kNames[] = {"Rookie", "Tarmac", "Viper", "Nox", "Blaze", "Kestrel", "Grit", "Mika"};

// A client of a race session: control records every frame, now and then a
// chat line or a ping, acknowledgements of what the server sent reliably.
class ClientSimulation {
public:
    explicit ClientSimulation(uint64_t seed) : m_rng(seed), m_time(0x00052A10u + m_rng.Below(100000)) {}

    std::vector<uint8_t> NextBody() {
        Body body;
        m_time += 16 + m_rng.Below(24);
        m_frame += 1 + m_rng.Below(2);
        // The server's reliable commands that arrived since the last body.
        const uint32_t acks = m_rng.Chance(25) ? 1 + (m_rng.Chance(20) ? 1 : 0) : 0;
        for (uint32_t i = 0; i < acks; ++i) {
            const bool connection = m_rng.Chance(10);
            const uint8_t channel = connection ? kConnectionChannel : 0;
            body.Acknowledge(channel, m_time - 40 - m_rng.Below(60), ++m_serverReliable[connection ? 1 : 0]);
        }
        SendUnreliable(body, m_seq, 1, ControlMessage());
        if (m_rng.Chance(2)) SendReliable(body, m_seq, 0, TextMessage());
        if (m_rng.Chance(1)) body.Header(kPing, kAcknowledgeFlag, kConnectionChannel, ++m_seq.reliable[4]);
        return body.Take();
    }

private:
    std::vector<uint8_t> ControlMessage() {
        BitStream s;
        s.WriteU8(kMsgControl);
        s.WriteU32(m_frame);
        s.WriteU32(m_frame - 2 - m_rng.Below(4)); // the last snapshot received
        const uint32_t records = 1 + m_rng.Below(3);
        s.WriteU8(uint8_t(records));
        for (uint32_t r = 0; r < records; ++r) {
            if (m_rng.Chance(8)) m_throttle = m_rng.Chance(70) ? 255 : uint8_t(m_rng.Below(256));
            if (m_rng.Chance(30))
                m_steering = uint8_t(std::clamp<int>(m_steering + int(m_rng.Below(41)) - 20, 0, 255));
            if (m_rng.Chance(10)) m_steering = 128;
            if (m_rng.Chance(5)) m_yaw = uint16_t(m_yaw + m_rng.Below(512) - 256);
            s.WriteU8(m_throttle);
            s.WriteU8(m_steering);
            s.WriteU8(m_rng.Chance(6) ? uint8_t(m_rng.Below(256)) : 0); // brake
            s.WriteBool(m_rng.Chance(3));                               // handbrake
            s.WriteBool(m_rng.Chance(10));                              // boost
            s.WriteBool(m_rng.Chance(4));                               // fire
            s.WriteBool(m_rng.Chance(1));                               // horn
            s.WriteU16(m_yaw);
            s.WriteU8(uint8_t(16 + m_rng.Below(18))); // milliseconds of the frame
        }
        return StreamBytes(s);
    }

    std::vector<uint8_t> TextMessage() {
        BitStream s;
        s.WriteU8(kMsgText);
        s.WriteU8(uint8_t(m_rng.Below(2))); // to all, to the team
        s.WriteString(kChat[m_rng.Below(sizeof kChat / sizeof kChat[0])]);
        return StreamBytes(s);
    }

    Generator m_rng;
    uint32_t m_time;
    uint32_t m_frame = 1200;
    uint8_t m_throttle = 0;
    uint8_t m_steering = 128;
    uint16_t m_yaw = 0x4000;
    uint16_t m_serverReliable[2] = {};
    Sequences m_seq;
};

// The server's side of the same session: a delta-coded snapshot of every
// vehicle against the last acknowledged one, entity events and scores sent
// reliably, acknowledgements of the client's reliable commands.
class ServerSimulation {
public:
    static constexpr uint32_t kVehicles = 8;

    explicit ServerSimulation(uint64_t seed) : m_rng(seed), m_time(0x0004F220u + m_rng.Below(100000)) {
        for (uint32_t i = 0; i < kVehicles; ++i) {
            Vehicle& v = m_vehicles[i];
            v.netId = uint16_t(0x40 + 3 * i);
            v.position = {float(i % 4) * 6.0f - 9.0f, 0.5f, float(i / 4) * -8.0f};
            v.velocity = {0.0f, 0.0f, 0.0f};
            v.heading = 16;
        }
    }

    std::vector<uint8_t> NextBody() {
        Body body;
        m_time += 33 + m_rng.Below(17);
        ++m_frame;
        Step();
        if (m_rng.Chance(12)) {
            const bool connection = m_rng.Chance(30);
            body.Acknowledge(connection ? kConnectionChannel : 0, m_time - 30 - m_rng.Below(50),
                             ++m_clientReliable[connection ? 1 : 0]);
        }
        SendUnreliable(body, m_seq, 1, Snapshot());
        const uint32_t events = m_rng.Chance(20) ? 1 + m_rng.Below(3) : 0;
        for (uint32_t i = 0; i < events && body.Size() < kBodyLimit - 64; ++i)
            SendReliable(body, m_seq, 0, EntityEvent());
        if (m_rng.Chance(3) && body.Size() < kBodyLimit - 128) SendReliable(body, m_seq, 2, ScoreMessage());
        return body.Take();
    }

private:
    struct Vehicle {
        uint16_t netId = 0;
        kyv::Vec3 position;
        kyv::Vec3 velocity;
        int32_t heading = 0; // 0..31
        uint8_t throttle = 0;
        uint8_t steering = 128;
        bool boost = false;
        bool handbrake = false;
        float boostFuel = 1.0f;
        uint8_t lap = 1;
        uint16_t checkpoint = 0;
        uint8_t health = 100;
        std::vector<uint8_t> baseline; // the last acknowledged full state
    };

    // Plain arithmetic only (no libm beyond sqrt), so every machine moves the
    // vehicles alike.
    void Step() {
        constexpr float kDt = 1.0f / 32.0f;
        for (Vehicle& v : m_vehicles) {
            if (m_rng.Chance(10)) v.heading = (v.heading + int32_t(m_rng.Below(3)) - 1 + 32) % 32;
            if (m_rng.Chance(8)) v.throttle = m_rng.Chance(75) ? 255 : uint8_t(m_rng.Below(256));
            if (m_rng.Chance(20)) v.steering = uint8_t(96 + m_rng.Below(65));
            v.boost = m_rng.Chance(10);
            v.handbrake = m_rng.Chance(3);
            if (v.boost)
                v.boostFuel = std::max(0.0f, v.boostFuel - 0.015625f);
            else if (m_rng.Chance(20))
                v.boostFuel = std::min(1.0f, v.boostFuel + 0.0078125f);
            const float dx = float(v.heading - 16) / 16.0f;
            const float dz = 1.0f - std::fabs(dx);
            const float speed = float(v.throttle) / 8.0f;
            v.velocity = {v.velocity.x * 0.75f + dx * speed * 0.25f, v.velocity.y * 0.5f,
                          v.velocity.z * 0.75f + dz * speed * 0.25f};
            v.position = {v.position.x + v.velocity.x * kDt, v.position.y + v.velocity.y * kDt,
                          v.position.z + v.velocity.z * kDt};
            if (m_rng.Chance(2)) ++v.checkpoint;
            if (m_rng.Chance(1)) v.health = uint8_t(v.health > 10 ? v.health - 10 : 100);
        }
    }

    kyv::Quat Rotation(const Vehicle& v) const {
        const float a = float(v.heading - 16);
        const float b = 10.0f;
        const float n = std::sqrt(a * a + b * b);
        return kyv::Quat(0.0f, a / n, 0.0f, b / n);
    }

    std::vector<uint8_t> Snapshot() {
        BitStream s;
        s.WriteU8(kMsgSnapshot);
        s.WriteU32(m_frame);
        // Now and then the client missed too much and gets full states.
        const bool full = m_rng.Chance(2);
        s.WriteU32(full ? 0 : m_frame - 1 - m_rng.Below(3));
        s.WriteU8(uint8_t(kVehicles));
        for (Vehicle& v : m_vehicles) {
            s.WriteU16(v.netId);
            BitStream fullState;
            BitStream baseline(v.baseline.data(), uint32_t(v.baseline.size()));
            BitStreamDelta d(full || v.baseline.empty() ? nullptr : &baseline, &fullState, &s, nullptr);
            d.WriteCompressedVec3(v.position);
            d.WriteCompressedQuat(Rotation(v));
            d.WriteCompressedVec3(v.velocity);
            d.WriteU8(v.throttle);
            d.WriteU8(v.steering);
            d.WriteBool(v.boost);
            d.WriteBool(v.handbrake);
            d.WriteF32(v.boostFuel);
            d.WriteU8(v.lap);
            d.WriteU16(v.checkpoint);
            d.WriteU8(v.health);
            v.baseline = StreamBytes(fullState);
        }
        return StreamBytes(s);
    }

    std::vector<uint8_t> EntityEvent() {
        const Vehicle& v = m_vehicles[m_rng.Below(kVehicles)];
        BitStream s;
        s.WriteU8(kMsgEntityEvent);
        s.WriteU16(v.netId);
        const uint8_t subtype = uint8_t(m_rng.Below(6));
        s.WriteU8(subtype);
        switch (subtype) {
        case 0: // hit: damage and where
            s.WriteU16(uint16_t(5 + m_rng.Below(40)));
            s.WriteCompressedVec3(v.position);
            break;
        case 1: // pick-up: the bonus's entity
            s.WriteU16(uint16_t(0x200 + m_rng.Below(32)));
            break;
        case 2: // sound cue
            s.WriteU8(uint8_t(m_rng.Below(24)));
            s.WriteF32(float(m_rng.Below(8)) / 8.0f);
            break;
        case 3: // checkpoint passed
            s.WriteU16(v.checkpoint);
            s.WriteU32(m_time);
            break;
        default: // no payload
            break;
        }
        return StreamBytes(s);
    }

    std::vector<uint8_t> ScoreMessage() {
        BitStream s;
        s.WriteU8(kMsgScore);
        s.WriteU8(uint8_t(kVehicles));
        for (uint32_t i = 0; i < kVehicles; ++i) {
            s.WriteString(kNames[i]);
            s.WriteU16(uint16_t(m_rng.Below(3000)));
            s.WriteU8(m_vehicles[i].lap);
            s.WriteU32(m_time - m_rng.Below(600000));
        }
        return StreamBytes(s);
    }

    Generator m_rng;
    uint32_t m_time;
    uint32_t m_frame = 4800;
    Vehicle m_vehicles[kVehicles];
    uint16_t m_clientReliable[2] = {};
    Sequences m_seq;
};

constexpr uint64_t kClientSeed = 0x5eed0001c11e47ull;
constexpr uint64_t kServerSeed = 0x5eed00025e7fe7ull;

} // namespace

std::vector<std::vector<uint8_t>> MakeBodies(Direction direction, uint32_t count) {
    std::vector<std::vector<uint8_t>> bodies;
    bodies.reserve(count);
    if (direction == Direction::ClientToServer) {
        ClientSimulation client(kClientSeed);
        for (uint32_t i = 0; i < count; ++i) bodies.push_back(client.NextBody());
    } else {
        ServerSimulation server(kServerSeed);
        for (uint32_t i = 0; i < count; ++i) bodies.push_back(server.NextBody());
    }
    return bodies;
}

void CountBytes(const std::vector<std::vector<uint8_t>>& bodies, uint64_t counts[256]) {
    for (const std::vector<uint8_t>& body : bodies)
        for (uint8_t b : body) ++counts[b];
}

bool ScaleCounts(const uint64_t counts[256], const TableShape& shape, uint32_t out[256]) {
    const uint64_t rest = uint64_t(shape.total) - shape.zeroCount;
    if (shape.zeroCount > shape.total || rest < 255ull * shape.minimum) return false;
    const uint64_t spread = rest - 255ull * shape.minimum;
    const uint64_t floor = *std::min_element(counts + 1, counts + 256);
    uint64_t above = 0;
    for (int v = 1; v < 256; ++v) above += counts[v] - floor;
    if (above == 0) return false;

    uint32_t table[256];
    uint64_t remainders[256] = {};
    uint64_t given = 0;
    table[0] = shape.zeroCount;
    for (int v = 1; v < 256; ++v) {
        // 128-bit products: raw totals times the spread may pass 64 bits.
        const unsigned __int128 product = (unsigned __int128)(counts[v] - floor) * spread;
        const uint64_t share = uint64_t(product / above);
        remainders[v] = uint64_t(product % above);
        table[v] = uint32_t(shape.minimum + share);
        given += share;
    }
    // The shares left by rounding down go to the largest remainders.
    int order[255];
    for (int i = 0; i < 255; ++i) order[i] = i + 1;
    std::stable_sort(order, order + 255, [&](int a, int b) { return remainders[a] > remainders[b]; });
    for (uint64_t i = 0; i < spread - given; ++i) ++table[order[i]];

    uint64_t total = 0;
    uint32_t smallest = UINT32_MAX;
    for (int v = 0; v < 256; ++v) {
        total += table[v];
        smallest = std::min(smallest, table[v]);
        if (v > 0 && table[v] >= shape.zeroCount) return false;
    }
    if (total != shape.total || smallest != shape.minimum) return false;
    std::copy(table, table + 256, out);
    return true;
}

bool MakeTables(uint32_t clientToServer[256], uint32_t serverToClient[256]) {
    uint64_t clientCounts[256] = {};
    uint64_t serverCounts[256] = {};
    CountBytes(MakeBodies(Direction::ClientToServer, kTableBodies), clientCounts);
    CountBytes(MakeBodies(Direction::ServerToClient, kTableBodies), serverCounts);
    uint32_t c[256], s[256];
    if (!ScaleCounts(clientCounts, kClientToServerShape, c) ||
        !ScaleCounts(serverCounts, kServerToClientShape, s))
        return false;
    std::copy(c, c + 256, clientToServer);
    std::copy(s, s + 256, serverToClient);
    return true;
}

std::string FormatSource(const uint32_t clientToServer[256], const uint32_t serverToClient[256]) {
    std::string text = "// The transport's built-in byte-frequency tables. Written by kyvnetfreq\n"
                       "// (tools/netfreq) from its recorded game traffic; do not edit. To make\n"
                       "// them again: kyvnetfreq code/src/net/NetByteFrequencies.cpp\n"
                       "// clang-format off\n"
                       "#include \"net/NetByteFrequencies.h\"\n"
                       "\n"
                       "namespace kyvNet {\n";
    const auto table = [&text](const char* name, const uint32_t counts[256]) {
        text += "\nconst uint32_t ";
        text += name;
        text += "[256] = {\n";
        char line[160];
        for (int row = 0; row < 256; row += 16) {
            text += "   ";
            for (int v = row; v < row + 16; ++v) {
                std::snprintf(line, sizeof line, " %u,", counts[v]);
                text += line;
            }
            std::snprintf(line, sizeof line, " // 0x%02x\n", row);
            text += line;
        }
        text += "};\n";
    };
    table("kClientToServerByteFrequencies", clientToServer);
    table("kServerToClientByteFrequencies", serverToClient);
    text += "\n} // namespace kyvNet\n";
    return text;
}

} // namespace kyv::netfreq
