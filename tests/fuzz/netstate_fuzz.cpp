// Fuzz target: network state records and vehicle events as a client
// receives them, read into the fixture entities of NetStateFuzzFixture.h.
// The input's first byte picks what the rest is:
//
// 0x00: an entity record for the box with a dynamic body, no baseline.
// 0x01: the same against a baseline taken from the input.
// 0x02: an entity record for the pose-only entity, no baseline.
// 0x03: a vehicle record for the truck, no baseline.
// 0x04: the same against a baseline taken from the input.
// 0x05: a vehicle event: the next byte is the subtype, the rest the payload.
// 0x06: a road train record, no baseline.
// 0x07: the same against a baseline taken from the input.
// 0x08: a lightning notification on a network client: the next byte is the
// subtype, the rest the payload; the truck holds a network id, so a vehicle
// strike may find it.
// Any other first byte, or none, reads nothing.
//
// A vehicle record's second byte sets the client it lands on: bit 0 makes
// the truck the local player's vehicle on a network client, bits 1 and 2
// the prediction mode (3 reads as 2), bit 3 turns smoothing off. A baseline
// is a 16-bit little-endian byte count (cut to what is left) and that many
// bytes; the delta stream is the rest.
//
// Nothing may read past its bytes, and after the record or event and a few
// correction steps every body, pose, velocity, pending correction, input,
// timer and part health must still be a number; a road train's cycle
// position stays in 0..1.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "DeltaRecordFuzz.h"
#include "FuzzSupport.h"
#include "NetStateFuzzFixture.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "net/NetGame.h"

namespace fuzz_netstate {

using namespace kyv;
using namespace kyv::ai;

namespace {

constexpr float kStep = 1.0f / 64.0f;

void RequireFinite(float value) {
    if (!std::isfinite(value)) std::abort();
}
void RequireFinite(const Vec3& v) {
    if (!IsFinite(v)) std::abort();
}
void RequireFinite(const Quat& q) {
    if (!IsFinite(q)) std::abort();
}

void RequireSoundEntity(BaseEntity& entity) {
    const Matrix4 world = entity.GetWorldTransform();
    for (int32_t row = 0; row < 4; ++row) RequireFinite(world.GetRow(row));
    if (PhysicsObject* body = entity.m_physicsObject) {
        Matrix4 real;
        body->GetRealTransform(real);
        for (int32_t row = 0; row < 4; ++row) RequireFinite(real.GetRow(row));
        RequireFinite(body->GetLinearVelocity());
        RequireFinite(body->GetAngularVelocity());
    }
    const NetCorrection& c = entity.GetNetCorrection();
    RequireFinite(c.position);
    RequireFinite(c.rotation);
    RequireFinite(c.linearVelocity);
    RequireFinite(c.angularVelocity);
    RequireFinite(c.timeLeft);
}

void RequireSoundVehicle(Vehicle& vehicle) {
    RequireSoundEntity(vehicle);
    for (const float value :
         {vehicle.m_throttle, vehicle.m_steering, vehicle.m_weaknessTime, vehicle.m_paralyzedUntil,
          vehicle.m_boostFuel, vehicle.m_handicap, vehicle.m_health})
        RequireFinite(value);
    if (!(vehicle.m_throttle >= -1.0f && vehicle.m_throttle <= 1.01f)) std::abort();
    for (int32_t slot = 0; slot < 4; ++slot) {
        if (const BaseEntity* part = EntityId::Get(vehicle.m_parts[slot])) {
            RequireFinite(part->m_health);
            RequireFinite(part->m_maxHealth);
        }
    }
}

// A few correction steps, as the physics pre-step would run them.
void StepCorrections(BaseEntity& entity) {
    for (int32_t i = 0; i < 3; ++i) entity.StepNetCorrection(kStep);
}

void SetClient(fuzz::NetStateFuzzWorld& world, uint8_t flags) {
    const bool local = (flags & 1) != 0;
    world.logic.SetNetworkRole(false, local);
    world.logic.GetPlayers().GetSlot(world.logic.GetLocalSlot()).m_entity =
        local ? world.vehicle->m_id : kNoEntity;
    kyvNet::g_testControllPrediction.SetInt(std::min((flags >> 1) & 3, 2));
    kyvNet::g_clInterpolation.SetInt((flags & 8) != 0 ? 0 : 1);
}

void Run(fuzz::NetStateFuzzWorld& world, uint8_t selector, const uint8_t* data, size_t size) {
    switch (selector) {
    case 0x00:
    case 0x01:
        fuzz::ReadEntityRecord(*world.body, data, size, selector == 0x01);
        StepCorrections(*world.body);
        RequireSoundEntity(*world.body);
        break;
    case 0x02:
        fuzz::ReadEntityRecord(*world.poseOnly, data, size, false);
        RequireSoundEntity(*world.poseOnly);
        break;
    case 0x03:
    case 0x04:
        if (size < 1) return;
        SetClient(world, data[0]);
        fuzz::ReadEntityRecord(*world.vehicle, data + 1, size - 1, selector == 0x04);
        StepCorrections(*world.vehicle);
        RequireSoundVehicle(*world.vehicle);
        break;
    case 0x05: {
        if (size < 1) return;
        kyvNet::BitStream payload(data + 1, uint32_t(size - 1));
        world.vehicle->OnNetEvent(data[0], payload);
        if (payload.GetReadCursor() > payload.GetLength()) std::abort();
        StepCorrections(*world.vehicle);
        RequireSoundVehicle(*world.vehicle);
        break;
    }
    case 0x06:
    case 0x07: {
        game::RoadTrain& train = *world.roadTrain;
        fuzz::ReadEntityRecord(train, data, size, selector == 0x07);
        if (!(train.m_localTime >= 0.0f && train.m_localTime <= 1.0f)) std::abort();
        const int32_t activity = train.m_currentActivity;
        if (activity < 0 || activity > game::RoadTrain::kMaxNetActivity) std::abort();
        RequireSoundEntity(train);
        break;
    }
    case 0x08: {
        if (size < 1) return;
        world.logic.SetNetworkRole(false, true);
        GetEntityContainer()->SetNetId(world.vehicle, EntityId(-1));
        kyvNet::BitStream payload(data + 1, uint32_t(size - 1));
        world.lightning->OnNetEvent(data[0], payload);
        if (payload.GetReadCursor() > payload.GetLength()) std::abort();
        RequireSoundVehicle(*world.vehicle);
        RequireSoundEntity(*world.lightning);
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), CloseCvarRegistration(), true);
    (void)ready;
    if (size == 0 || data[0] > 0x08) return 0;
    // Bigger inputs only repeat what a record or payload can hold.
    if (size > 4096) return 0;
    fuzz::NetStateFuzzWorld world;
    if (!world.Create()) std::abort();
    fuzz::Reached();
    Run(world, data[0], data + 1, size - 1);
    world.Destroy();
    kyvNet::g_testControllPrediction.SetFromString(kyvNet::g_testControllPrediction.GetDefault());
    kyvNet::g_clInterpolation.SetFromString(kyvNet::g_clInterpolation.GetDefault());
    return 0;
}

} // namespace fuzz_netstate
