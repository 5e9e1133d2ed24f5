// A server's snapshot round: 64 moving Vehicle entities (the demo truck's
// skeleton, the drive test car's collision model and handling) written by
// SV_WriteSnapshot for 7 clients, each against its acknowledged baselines,
// against the same entity records written through BitStreamDelta per client
// in a plain loop (definition name and network state of every vehicle
// against that client's previous full states, into one message). Between
// iterations, untimed, every vehicle moves and turns and each client
// acknowledges the snapshot it got, so both sides code the same changes
// against baselines one round old. Before timing, both sides must give
// messages of the same size. Target: within 1.3x (counter median_ratio).
//
// Run: ./kyv_net_bench --benchmark_filter=Snapshots
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/Timer.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetworkSystem.h"
#include "tests/world/vehicles/DriveCarRig.h"
#include "world/entity/EntityContainer.h"
#include "world/game/GameLogic.h"
#include "world/game/GameLogicNet.h"
#include "world/vehicles/Vehicle.h"

namespace {

using namespace kyv;
using namespace kyv::ai;

constexpr int kVehicles = 64;
constexpr int kClients = 7;

struct SnapshotWorld {
    vehtest::BenchDrivingWorld driving;
    std::unique_ptr<vehtest::BenchTruck> rig;
    GameLogic logic;
    std::vector<Vehicle*> vehicles;
    int round = 0;

    const char* Start() {
        if (const char* failed = driving.StartWorld(512.0f)) return failed;
        rig = std::make_unique<vehtest::BenchTruck>("models/bench/snapshot_truck");
        if (const char* failed = rig->SetUp("snapshot_truck")) return failed;
        SetGameLogic(&logic);
        GetGameTimer().SetGameTime(100.0f);
        GameLogicNetLinks links;
        links.roundTripMs = [](int32_t) { return uint32_t(50); };
        links.disconnect = [](int32_t, uint32_t) {};
        links.sendAck = [](uint32_t) {};
        GameLogicNet_SetLinksForTest(&links);
        GameLogicNet_CreateRecordPools();
        EntityContainer* container = CreateEntityContainer();
        if (container == nullptr) return "no container";
        for (int i = 0; i < kVehicles; ++i) {
            auto* vehicle = new Vehicle();
            if (container->AllocateId(vehicle).IsNone()) {
                delete vehicle;
                return "no entity id";
            }
            vehicle->SetRenderModel(&rig->model.Model());
            vehicle->m_settings = &rig->record;
            vehicle->SetPos(Vec3{(float(i % 8) - 3.5f) * 12.0f, 0.7f, (float(i / 8) - 3.5f) * 12.0f});
            if (!vehicle->InitPhysics() || vehicle->m_physicsObject == nullptr) return "no vehicle body";
            if (container->SetNetId(vehicle, kNoEntity).IsNone()) return "no network id";
            vehicles.push_back(vehicle);
        }
        return nullptr;
    }
    void Stop() {
        GameLogicNet_ResetAllSlots();
        for (Vehicle* vehicle : vehicles) {
            vehicle->ReleasePhysics();
            vehicle->SetRenderModel(nullptr);
        }
        vehicles.clear();
        DestroyEntityContainer();
        GameLogicNet_FreeRecordPools();
        GameLogicNet_SetLinksForTest(nullptr);
        SetGameLogic(nullptr);
        if (rig) rig->TearDown();
        rig.reset();
        driving.StopWorld();
    }
    // Every vehicle moves on, turns a little and changes speed; the clock
    // moves a server frame on.
    void Move() {
        ++round;
        for (int i = 0; i < kVehicles; ++i) {
            Vehicle* vehicle = vehicles[size_t(i)];
            const float t = float(round) * 0.05f + float(i);
            vehicle->SetPosRot(Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, t),
                               Vec3{(float(i % 8) - 3.5f) * 12.0f + std::sin(t) * 3.0f, 0.7f,
                                    (float(i / 8) - 3.5f) * 12.0f + std::cos(t) * 3.0f});
            vehicle->SetLinearVelocity(Vec3{std::cos(t) * 9.0f, 0.0f, -std::sin(t) * 9.0f});
        }
        GetGameTimer().SetGameTime(GetGameTimer().GetGameTime() + 1.0f / 15.0f);
    }
};

// The plain side: each client's previous full states of every vehicle.
struct PlainClients {
    std::vector<std::unique_ptr<kyvNet::BitStream>> baselines; // client-major
    std::vector<std::unique_ptr<kyvNet::BitStream>> fresh;

    PlainClients() {
        for (int i = 0; i < kClients * kVehicles; ++i) {
            baselines.push_back(std::make_unique<kyvNet::BitStream>());
            fresh.push_back(std::make_unique<kyvNet::BitStream>());
        }
    }
    // One client's message: the records of every vehicle against its last
    // full states, which the new ones then replace.
    void Write(int client, const std::vector<Vehicle*>& vehicles, kyvNet::BitStream& message, bool first) {
        for (int i = 0; i < kVehicles; ++i) {
            const size_t at = size_t(client * kVehicles + i);
            kyvNet::BitStream* base = first ? nullptr : baselines[at].get();
            if (base != nullptr) base->Rewind();
            fresh[at]->Reset();
            kyvNet::BitStreamDelta delta(base, fresh[at].get(), &message, nullptr);
            message.WriteU32(uint32_t(vehicles[size_t(i)]->m_netId));
            delta.WriteString(vehicles[size_t(i)]->GetDefName());
            vehicles[size_t(i)]->WriteNetState(delta);
            baselines[at].swap(fresh[at]);
        }
        message.WriteU32(0xFFFFFFFFu);
    }
};

void BM_SnapshotsAgainstPlainDelta(benchmark::State& state) {
    SnapshotWorld world;
    if (const char* failed = world.Start()) {
        world.Stop();
        state.SkipWithError(failed);
        return;
    }
    PlainClients plain;
    uint8_t buffer[4096];
    kyvNet::BitStream shared(kyvNet::BitStream::CallerBuffer{}, buffer, sizeof(buffer));
    kyvNet::BitStream plainMessage;
    std::vector<uint32_t> numbers(kClients, 0);

    // The first round, untimed: every client's snapshot 1 and the plain side's
    // full records; then both sides must write the same amount.
    auto serverRound = [&]() {
        int32_t bits = 0;
        for (int client = 0; client < kClients; ++client) {
            shared.Reset();
            shared.WriteU8(kyvNet::kMsgSnapshot);
            bool send = false;
            bool reliable = false;
            SV_WriteSnapshot(client + 1, shared, send, reliable);
            bits += shared.GetLength();
            numbers[size_t(client)] = GameLogicNet_GetSlot(client + 1).lastNumber;
        }
        return bits;
    };
    auto plainRound = [&](bool first) {
        int32_t bits = 0;
        for (int client = 0; client < kClients; ++client) {
            plainMessage.Reset();
            plainMessage.WriteU8(kyvNet::kMsgSnapshot);
            plainMessage.WriteF32(GetGameTimer().GetGameTime());
            plainMessage.WriteU32(1);
            plainMessage.WriteU32(0);
            plain.Write(client, world.vehicles, plainMessage, first);
            bits += plainMessage.GetLength();
        }
        return bits;
    };
    auto acknowledge = [&]() {
        for (int client = 0; client < kClients; ++client)
            if (numbers[size_t(client)] > 1) SV_OnSnapshotAck(numbers[size_t(client)], client + 1);
    };
    serverRound();
    plainRound(true);
    world.Move();
    const int32_t engineBits = serverRound();
    const int32_t plainBits = plainRound(false);
    acknowledge();
    if (engineBits != plainBits) {
        char text[128];
        std::snprintf(text, sizeof(text), "the snapshots hold %d bits, the plain records %d", engineBits, plainBits);
        world.Stop();
        state.SkipWithError(text);
        return;
    }

    bench::PairedTimes times;
    for (auto _ : state) {
        world.Move();
        const auto a = bench::PairedTimes::Clock::now();
        benchmark::DoNotOptimize(serverRound());
        const auto b = bench::PairedTimes::Clock::now();
        benchmark::DoNotOptimize(plainRound(false));
        const auto c = bench::PairedTimes::Clock::now();
        times.Add(a, b, c);
        acknowledge();
    }
    times.Report(state, "snapshots");
    state.counters["bytes_per_client"] = double(engineBits) / 8.0 / kClients;
    world.Stop();
}
BENCHMARK(BM_SnapshotsAgainstPlainDelta)->Unit(benchmark::kMicrosecond)->Repetitions(5);

} // namespace
