// 256 vehicle network states (24 fields: packed pose and velocities, bools,
// floats and control bytes), a quarter of their fields changed against their
// baselines, written and read through the delta coder, against a
// hand-written packer of the same fields and widths into a uint64_t
// accumulator. Both sides do the same work per field: read the baseline's
// plain value, append the plain value to the new full state, and put (or
// take) the change bit and the difference in the message. Before timing,
// the two sides must give the same message and full-state bytes.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "BenchStats.h"
#include "core/Math.h"
#include "core/Rand.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace {

using kyvNet::BitStream;
using kyvNet::BitStreamDelta;
using kyvNet::CompressedQuat;
using kyvNet::CompressedVec3;

// Random baselines and partly changed states are made once, and a first write without a baseline
// gives the plain records that both sides start from. Each side then encodes all states into one
// message and decodes that message again, keeping a new full record at both ends. Baseline, full
// record and message carry no field tags, so they stay in step just because writer and reader
// visit the fields in the same order and with the same widths. The timed loop runs the two sides
// in turn after one checked pass.
constexpr int kStates = 256;
// Each vector counts as one field, the rotation as one and each wheel as one: 20 single members
// and 4 wheels. ChangeAQuarter's switch uses this numbering.
constexpr int kFields = 24;

struct VehicleState {
    kyv::Vec3 position;
    kyv::Quat rotation;
    kyv::Vec3 linearVelocity;
    kyv::Vec3 angularVelocity;
    bool headlight, handbrake, airControl, horn, weakened;
    float weaknessDelay;
    bool boostAvailable, held, lights;
    uint8_t throttle, steering;
    float paralysisLeft;
    bool boostPressed, boostEmpty;
    float boostFuel, handicap;
    uint8_t wheelHealth[4];
};

// The order of these calls is the record layout. ReadState, PlainWriteState and PlainReadState
// must follow it; moving or adding a field in one of them shifts every later field.
void WriteState(BitStreamDelta& d, const VehicleState& s) {
    d.WriteCompressedVec3(s.position);
    const CompressedQuat q = CompressedQuat::Pack(s.rotation);
    d.WriteU16(q.x);
    d.WriteU16(q.y);
    d.WriteU16(q.z);
    d.WriteBool(q.negativeW);
    d.WriteCompressedVec3(s.linearVelocity);
    d.WriteCompressedVec3(s.angularVelocity);
    d.WriteBool(s.headlight);
    d.WriteBool(s.handbrake);
    d.WriteBool(s.airControl);
    d.WriteBool(s.horn);
    d.WriteBool(s.weakened);
    d.WriteF32(s.weaknessDelay);
    d.WriteBool(s.boostAvailable);
    d.WriteBool(s.held);
    d.WriteBool(s.lights);
    d.WriteU8(s.throttle);
    d.WriteU8(s.steering);
    d.WriteF32(s.paralysisLeft);
    d.WriteBool(s.boostPressed);
    d.WriteBool(s.boostEmpty);
    d.WriteF32(s.boostFuel);
    d.WriteF32(s.handicap);
    for (uint8_t h : s.wheelHealth) d.WriteU8(h);
}

// Packed vectors and rotations come back rounded, so the result is compared with the plain side's
// result and not with the state that was sent.
void ReadState(BitStreamDelta& d, VehicleState& s) {
    s.position = d.ReadCompressedVec3();
    CompressedQuat q;
    q.x = d.ReadU16();
    q.y = d.ReadU16();
    q.z = d.ReadU16();
    q.negativeW = d.ReadBool();
    s.rotation = q.Unpack();
    s.linearVelocity = d.ReadCompressedVec3();
    s.angularVelocity = d.ReadCompressedVec3();
    s.headlight = d.ReadBool();
    s.handbrake = d.ReadBool();
    s.airControl = d.ReadBool();
    s.horn = d.ReadBool();
    s.weakened = d.ReadBool();
    s.weaknessDelay = d.ReadF32();
    s.boostAvailable = d.ReadBool();
    s.held = d.ReadBool();
    s.lights = d.ReadBool();
    s.throttle = d.ReadU8();
    s.steering = d.ReadU8();
    s.paralysisLeft = d.ReadF32();
    s.boostPressed = d.ReadBool();
    s.boostEmpty = d.ReadBool();
    s.boostFuel = d.ReadF32();
    s.handicap = d.ReadF32();
    for (uint8_t& h : s.wheelHealth) h = d.ReadU8();
}

// ---------------------------------------------------------------------------
// The hand-written side: 32 bits at a time through a 64-bit accumulator.

struct PlainWriter {
    // The caller owns the buffer and gives it room for whole 4-byte words, including the one that
    // Flush adds.
    uint8_t* out;
    // Pending bits, the oldest lowest. Between calls fewer than 32 are held, so a further 32 still
    // fit.
    uint64_t acc = 0;
    int bits = 0;
    size_t at = 0;

    // Value must have no bits above width, or they would run into the next field; width is at most
    // 32. With 30 bits pending, an 8-bit value makes 38: one word is stored and 6 bits stay. The
    // copy takes the low half of acc, which relies on a little-endian machine.
    void Put(uint32_t value, int width) {
        acc |= uint64_t(value) << bits;
        bits += width;
        if (bits >= 32) {
            std::memcpy(out + at, &acc, 4);
            at += 4;
            acc >>= 32;
            bits -= 32;
        }
    }
    // Writes a full word even when few or no bits are pending, which moves at by 4. LengthBits
    // therefore has to be read before this call.
    void Flush() {
        std::memcpy(out + at, &acc, 4);
        at += 4;
        acc = 0;
        bits = 0;
    }
    size_t LengthBits() const { return at * 8 + size_t(bits); }
};

struct PlainReader {
    const uint8_t* in;
    size_t size;
    uint64_t acc = 0;
    int bits = 0;
    size_t at = 0;

    // One refill is enough, since width is at most 32. Past the end, or with fewer than 4 bytes
    // left, the refill is zeros and at still advances, so the input should be a whole number of
    // words, as Flush leaves it.
    uint32_t Get(int width) {
        if (bits < width) {
            uint32_t next = 0;
            if (at + 4 <= size) std::memcpy(&next, in + at, 4);
            at += 4;
            acc |= uint64_t(next) << bits;
            bits += 32;
        }
        // The mask is built in 64 bits because a 32-bit shift by 32 would be undefined when a
        // whole float is read.
        const uint32_t value = uint32_t(acc & ((uint64_t(1) << width) - 1));
        acc >>= width;
        bits -= width;
        return value;
    }
};

// One sender and one receiver record side by side.
struct PlainSender {
    // The baseline reader and the full writer belong to one record, while the message writer is
    // shared: records follow each other in the message without padding.
    PlainReader base;
    PlainWriter full;
    PlainWriter& message;

    // Sends the difference modulo 2 to the width, so wrapping needs no sign bit. With 8 bits,
    // baseline 250 and value 3, 3 - 250 becomes 9, and the receiver's (250 + 9) & 255 gives 3
    // again. The baseline is read in either case to stay aligned.
    void Number(uint32_t value, int width) {
        full.Put(value, width);
        const uint32_t b = base.Get(width);
        if (value == b) {
            message.Put(0, 1);
            return;
        }
        message.Put(1, 1);
        message.Put((value - b) & uint32_t((uint64_t(1) << width) - 1), width);
    }
    void Float(float value) {
        const float b = std::bit_cast<float>(base.Get(32));
        if (value == b) {
            // Stores the baseline's bits, not the value's: 0.0 and -0.0 compare equal, and the
            // receiver can only keep what its baseline holds.
            full.Put(std::bit_cast<uint32_t>(b), 32);
            message.Put(0, 1);
            return;
        }
        const float difference = value - b;
        // The subtraction may round, so the record keeps the sum the receiver will compute and not
        // the value itself. With b = 1e8 and value = 1 the difference rounds to -1e8 and both ends
        // store 0. Storing value would let the two baselines drift apart.
        full.Put(std::bit_cast<uint32_t>(b + difference), 32);
        message.Put(1, 1);
        message.Put(std::bit_cast<uint32_t>(difference), 32);
    }
    void Bool(bool value) {
        full.Put(value, 1);
        // The baseline bit is read just to move past it. A change bit would cost as much as the
        // value, so the value itself is sent.
        base.Get(1);
        message.Put(value, 1);
    }
    // The vector is packed first and its four numbers are compared one by one: 4 bits when nothing
    // changed, 68 when all did.
    void Vector(const kyv::Vec3& v) {
        const CompressedVec3 p = CompressedVec3::Pack(v);
        Number(p.x, 16);
        Number(p.y, 16);
        Number(p.z, 16);
        Number(p.length, 16);
    }
};

struct PlainReceiver {
    PlainReader base;
    PlainWriter full;
    PlainReader& message;

    // Undoes PlainSender::Number: takes the baseline, adds the difference if the change bit is
    // set, wraps to the width, and stores the result as the new record.
    uint32_t Number(int width) {
        uint32_t value = base.Get(width);
        if (message.Get(1)) value = (value + message.Get(width)) & uint32_t((uint64_t(1) << width) - 1);
        full.Put(value, width);
        return value;
    }
    float Float() {
        float value = std::bit_cast<float>(base.Get(32));
        // This has to be the same addition as in PlainSender::Float, or the two full records would
        // differ in their last bits.
        if (message.Get(1)) value += std::bit_cast<float>(message.Get(32));
        full.Put(std::bit_cast<uint32_t>(value), 32);
        return value;
    }
    bool Bool() {
        base.Get(1);
        const bool value = message.Get(1) != 0;
        full.Put(value, 1);
        return value;
    }
    kyv::Vec3 Vector() {
        CompressedVec3 p;
        p.x = uint16_t(Number(16));
        p.y = uint16_t(Number(16));
        p.z = uint16_t(Number(16));
        p.length = uint16_t(Number(16));
        return p.Unpack();
    }
};

void PlainWriteState(PlainSender& w, const VehicleState& s) {
    w.Vector(s.position);
    const CompressedQuat q = CompressedQuat::Pack(s.rotation);
    w.Number(q.x, 16);
    w.Number(q.y, 16);
    w.Number(q.z, 16);
    w.Bool(q.negativeW);
    w.Vector(s.linearVelocity);
    w.Vector(s.angularVelocity);
    w.Bool(s.headlight);
    w.Bool(s.handbrake);
    w.Bool(s.airControl);
    w.Bool(s.horn);
    w.Bool(s.weakened);
    w.Float(s.weaknessDelay);
    w.Bool(s.boostAvailable);
    w.Bool(s.held);
    w.Bool(s.lights);
    w.Number(s.throttle, 8);
    w.Number(s.steering, 8);
    w.Float(s.paralysisLeft);
    w.Bool(s.boostPressed);
    w.Bool(s.boostEmpty);
    w.Float(s.boostFuel);
    w.Float(s.handicap);
    for (uint8_t h : s.wheelHealth) w.Number(h, 8);
}

void PlainReadState(PlainReceiver& r, VehicleState& s) {
    s.position = r.Vector();
    CompressedQuat q;
    q.x = uint16_t(r.Number(16));
    q.y = uint16_t(r.Number(16));
    q.z = uint16_t(r.Number(16));
    q.negativeW = r.Bool();
    s.rotation = q.Unpack();
    s.linearVelocity = r.Vector();
    s.angularVelocity = r.Vector();
    s.headlight = r.Bool();
    s.handbrake = r.Bool();
    s.airControl = r.Bool();
    s.horn = r.Bool();
    s.weakened = r.Bool();
    s.weaknessDelay = r.Float();
    s.boostAvailable = r.Bool();
    s.held = r.Bool();
    s.lights = r.Bool();
    s.throttle = uint8_t(r.Number(8));
    s.steering = uint8_t(r.Number(8));
    s.paralysisLeft = r.Float();
    s.boostPressed = r.Bool();
    s.boostEmpty = r.Bool();
    s.boostFuel = r.Float();
    s.handicap = r.Float();
    for (uint8_t& h : s.wheelHealth) h = uint8_t(r.Number(8));
}

// ---------------------------------------------------------------------------

float Draw(float scale) {
    // Maps 0 to -scale and 1 to scale; a draw of 0.75 with scale 800 gives 400.
    return (kyv::RandUnit() * 2.0f - 1.0f) * scale;
}

VehicleState RandomState() {
    VehicleState s{};
    s.position = {Draw(800), Draw(50), Draw(800)};
    s.rotation = kyv::Quat::FromAxisAngle(kyv::Vec3{Draw(1), Draw(1), Draw(1)}.GetNormalized(), Draw(3));
    s.linearVelocity = {Draw(30), Draw(5), Draw(30)};
    s.angularVelocity = {Draw(2), Draw(2), Draw(2)};
    s.headlight = kyv::Rand() & 1;
    s.handbrake = kyv::Rand() & 1;
    s.airControl = kyv::Rand() & 1;
    s.horn = kyv::Rand() & 1;
    s.weakened = kyv::Rand() & 1;
    s.weaknessDelay = Draw(5);
    s.boostAvailable = kyv::Rand() & 1;
    s.held = kyv::Rand() & 1;
    s.lights = kyv::Rand() & 1;
    s.throttle = uint8_t(kyv::Rand() % 255);
    s.steering = uint8_t(kyv::Rand() % 255);
    s.paralysisLeft = Draw(3);
    s.boostPressed = kyv::Rand() & 1;
    s.boostEmpty = kyv::Rand() & 1;
    s.boostFuel = Draw(100);
    s.handicap = Draw(1);
    for (uint8_t& h : s.wheelHealth) h = uint8_t(kyv::Rand() % 255);
    return s;
}

// The state with six of its 24 fields taken from other.
VehicleState ChangeAQuarter(const VehicleState& base, const VehicleState& other) {
    VehicleState s = base;
    bool picked[kFields] = {};
    // n grows only when a field is picked for the first time, so repeats are drawn again and
    // exactly 24 / 4 = 6 different fields change.
    for (int n = 0; n < kFields / 4;) {
        const int f = kyv::Rand() % kFields;
        if (picked[f]) continue;
        picked[f] = true;
        ++n;
        switch (f) {
        case 0:
            s.position = other.position;
            break;
        case 1:
            s.rotation = other.rotation;
            break;
        case 2:
            s.linearVelocity = other.linearVelocity;
            break;
        case 3:
            s.angularVelocity = other.angularVelocity;
            break;
        case 4:
            // Flags are flipped instead of copied from other, which could hold the same value and
            // leave the field unchanged.
            s.headlight = !s.headlight;
            break;
        case 5:
            s.handbrake = !s.handbrake;
            break;
        case 6:
            s.airControl = !s.airControl;
            break;
        case 7:
            s.horn = !s.horn;
            break;
        case 8:
            s.weakened = !s.weakened;
            break;
        case 9:
            s.weaknessDelay = other.weaknessDelay;
            break;
        case 10:
            s.boostAvailable = !s.boostAvailable;
            break;
        case 11:
            s.held = !s.held;
            break;
        case 12:
            s.lights = !s.lights;
            break;
        case 13:
            // Adding 1 always gives a different byte; 255 wraps to 0.
            s.throttle = uint8_t(s.throttle + 1);
            break;
        case 14:
            s.steering = uint8_t(s.steering + 1);
            break;
        case 15:
            s.paralysisLeft = other.paralysisLeft;
            break;
        case 16:
            s.boostPressed = !s.boostPressed;
            break;
        case 17:
            s.boostEmpty = !s.boostEmpty;
            break;
        case 18:
            s.boostFuel = other.boostFuel;
            break;
        case 19:
            s.handicap = other.handicap;
            break;
        default:
            // Fields 20 to 23 are wheels 0 to 3. Adding 7 wraps as well: 252 becomes 3.
            s.wheelHealth[f - 20] = uint8_t(s.wheelHealth[f - 20] + 7);
            break;
        }
    }
    return s;
}

std::vector<uint8_t> Bytes(const BitStream& s) {
    // GetLength counts bits, so it is rounded up: 427 bits need 54 bytes.
    std::vector<uint8_t> bytes(size_t((s.GetLength() + 7) / 8));
    s.CopyOut(bytes.data());
    return bytes;
}

// The plain packer's bits against a stream's, bit for bit over its length.
bool SameBits(const uint8_t* plain, size_t plainBits, const BitStream& stream) {
    // Lengths are compared first, so the loop stays inside both buffers. Bits after the end are
    // left out, as the padding may differ.
    if (plainBits != size_t(stream.GetLength())) return false;
    const uint8_t* data = stream.GetData();
    for (size_t i = 0; i < plainBits; ++i)
        if (((plain[i / 8] >> (i % 8)) & 1) != ((data[i / 8] >> (i % 8)) & 1)) return false;
    return true;
}

// Exact float comparison is meant: both sides do the same arithmetic on the same bits. Members are
// compared singly because a memcmp of the whole struct would also read its padding.
bool SameState(const VehicleState& a, const VehicleState& b) {
    return a.position == b.position && a.rotation == b.rotation && a.linearVelocity == b.linearVelocity &&
           a.angularVelocity == b.angularVelocity && a.headlight == b.headlight &&
           a.handbrake == b.handbrake && a.airControl == b.airControl && a.horn == b.horn &&
           a.weakened == b.weakened && a.weaknessDelay == b.weaknessDelay &&
           a.boostAvailable == b.boostAvailable && a.held == b.held && a.lights == b.lights &&
           a.throttle == b.throttle && a.steering == b.steering && a.paralysisLeft == b.paralysisLeft &&
           a.boostPressed == b.boostPressed && a.boostEmpty == b.boostEmpty && a.boostFuel == b.boostFuel &&
           a.handicap == b.handicap && std::memcmp(a.wheelHealth, b.wheelHealth, sizeof a.wheelHealth) == 0;
}

void BM_VehicleStatesDeltaAgainstPlain(benchmark::State& state) {
    // The fixed seed gives every repetition the same states, and so the same message.
    kyv::SRand(104);
    std::vector<VehicleState> baselines(kStates), states(kStates);
    for (int i = 0; i < kStates; ++i) {
        baselines[i] = RandomState();
        states[i] = ChangeAQuarter(baselines[i], RandomState());
    }

    // The baselines' plain records, the same for both sides.
    std::vector<BitStream> senderBase(kStates), receiverBase(kStates), senderFull(kStates),
        receiverFull(kStates);
    // A plain record has 427 bits: 192 for the vectors, 49 for the rotation, 10 for the flags, 128
    // for the floats and 48 for the bytes. PlainWriter stores it as 14 words, 56 bytes. In the
    // message 25 change bits can be added, 452 bits at most, so 128 bytes per state hold either.
    constexpr size_t kRecordBytes = 128;
    std::vector<uint8_t> plainBase(kStates * kRecordBytes), plainSenderFull(kStates * kRecordBytes),
        plainReceiverFull(kStates * kRecordBytes), plainMessage(kStates * kRecordBytes);
    for (int i = 0; i < kStates; ++i) {
        BitStream message;
        // With no baseline given, this write serves to fill senderBase; its message is dropped.
        BitStreamDelta first(nullptr, &senderBase[i], &message, nullptr);
        WriteState(first, baselines[i]);
        const std::vector<uint8_t> bytes = Bytes(senderBase[i]);
        receiverBase[i].WriteBits(bytes.data(), senderBase[i].GetLength());
        // The rest of each 128-byte slot stays zero, so PlainReader can load the last word whole.
        std::memcpy(&plainBase[i * kRecordBytes], bytes.data(), bytes.size());
    }
    std::vector<VehicleState> engineOut(kStates), plainOut(kStates);
    BitStream message;
    size_t plainMessageBits = 0;
    std::vector<size_t> plainFullBits(kStates);

    auto engineSide = [&] {
        message.Reset();
        for (int i = 0; i < kStates; ++i) {
            // The previous pass left the baseline read to its end and the full record filled, so
            // one is rewound and the other emptied before reuse.
            senderBase[i].Rewind();
            senderFull[i].Reset();
            BitStreamDelta sender(&senderBase[i], &senderFull[i], &message, nullptr);
            WriteState(sender, states[i]);
        }
        // One reading stream serves all the states, since their records are packed back to back.
        BitStream received(message.GetData(), uint32_t((message.GetLength() + 7) / 8));
        for (int i = 0; i < kStates; ++i) {
            receiverBase[i].Rewind();
            receiverFull[i].Reset();
            BitStreamDelta receiver(&receiverBase[i], &receiverFull[i], nullptr, &received);
            ReadState(receiver, engineOut[i]);
        }
    };
    auto plainSide = [&] {
        PlainWriter out{plainMessage.data()};
        for (int i = 0; i < kStates; ++i) {
            PlainSender sender{
                {&plainBase[i * kRecordBytes], kRecordBytes}, {&plainSenderFull[i * kRecordBytes]}, out};
            PlainWriteState(sender, states[i]);
            // The last 11 of the 427 bits are still in the accumulator and would be missing from
            // the record without this.
            sender.full.Flush();
        }
        // The exact length is taken before Flush pads it to a word. The reader below needs the
        // padded size in out.at, so it comes after.
        plainMessageBits = out.LengthBits();
        out.Flush();
        PlainReader in{plainMessage.data(), out.at};
        for (int i = 0; i < kStates; ++i) {
            PlainReceiver receiver{
                {&plainBase[i * kRecordBytes], kRecordBytes}, {&plainReceiverFull[i * kRecordBytes]}, in};
            PlainReadState(receiver, plainOut[i]);
            plainFullBits[i] = receiver.full.LengthBits();
            receiver.full.Flush();
        }
    };

    // Both sides must agree before they are timed.
    engineSide();
    plainSide();
    if (!SameBits(plainMessage.data(), plainMessageBits, message)) {
        state.SkipWithError("the coder and the plain packer wrote different messages");
        return;
    }
    // For each state, both receivers must hold the same new record, the coder's receiver must
    // match its sender, and the decoded members must agree.
    for (int i = 0; i < kStates; ++i) {
        if (!SameBits(&plainReceiverFull[i * kRecordBytes], plainFullBits[i], receiverFull[i]) ||
            Bytes(receiverFull[i]) != Bytes(senderFull[i]) || !SameState(engineOut[i], plainOut[i])) {
            state.SkipWithError("the coder and the plain packer disagree on a record");
            return;
        }
    }

    using Clock = kyv::bench::PairedTimes::Clock;
    kyv::bench::PairedTimes times;
    // Each iteration times both sides back to back, a to b for the coder and b to c for the
    // packer, so a slow spell of the machine tends to touch both. The benchmark's own time column
    // covers the two together.
    for (auto _ : state) {
        const Clock::time_point a = Clock::now();
        engineSide();
        const Clock::time_point b = Clock::now();
        plainSide();
        const Clock::time_point c = Clock::now();
        times.Add(a, b, c);
        benchmark::DoNotOptimize(engineOut.data());
        benchmark::DoNotOptimize(plainOut.data());
        benchmark::ClobberMemory();
    }
    // The total for all 256 states, not for one. An unchanged state would take 36 bits: 25 change
    // bits and 11 flags, the sign of w among them.
    state.counters["message_bits"] = double(message.GetLength());
    times.Report(state, "delta");
}

} // namespace

BENCHMARK(BM_VehicleStatesDeltaAgainstPlain)->Unit(benchmark::kMicrosecond)->Repetitions(5);
