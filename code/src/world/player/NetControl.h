#pragma once
// The local player's controls on their way to the server: the control
// record a client sends at its rate, the vehicle state it adds with
// prediction mode 2, and the server's reading of both into the sender's
// slot. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/player/NetPlayers.h"

namespace kyvNet {
class BitStream;
class NetworkSystem;
} // namespace kyvNet

namespace kyv {
class Cvar;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;
struct PlayerControl;

// Bits of the vehicle state after its id byte: compressed position (64),
// rotation (49), linear and angular velocity (64 each).
inline constexpr int32_t kVehicleStateNetBits = 64 + 49 + 64 + 64;
// What the server takes from one vehicle state message at most: the sent
// position within this distance of its own copy, the sent velocities within
// this speed of its own.
inline constexpr float kMaxClientPositionCorrection = 10.0f;
inline constexpr float kMaxClientSpeedCorrection = 100.0f;

// net_reliableControl (int 0, 0..1, never saved): every control record is
// sent reliably.
extern Cvar g_netReliableControl;

// Game message 5 with the record into the stream (id byte first); the
// record's one-shot actions and cycle count are cleared. True when the
// message must go reliably: it carried a one-shot action or a cycle step,
// or net_reliableControl is on.
bool WriteControlMessage(PlayerControl& record, kyvNet::BitStream& stream);
// Whether the client adds the vehicle state: cl_interpolation on,
// test_controllPrediction 2 and a vehicle in the record.
bool ShouldSendVehicleState(const PlayerControl& record);
// Game message 12 with the vehicle's physics state (id byte first): pose and
// velocities of its physics object, else its entity pose and zero velocities.
void WriteVehicleStateMessage(BaseEntity& vehicle, kyvNet::BitStream& stream);
// The server's mend of a received state: the position moved towards the
// sent one by at most kMaxClientPositionCorrection from `current`, each
// velocity by at most kMaxClientSpeedCorrection from its current one.
Vec3 BoundCorrection(const Vec3& current, const Vec3& sent, float limit);
// The server takes a client's state of its vehicle (any entity in tests),
// bounded as above: into its physics object by BaseEntity::ApplyNetCorrection,
// else as its transform. False, nothing changed, for a value that is not finite.
bool TakeClientVehicleState(BaseEntity& vehicle, Vec3 position, Quat rotation, Vec3 linearVelocity,
                            Vec3 angularVelocity);


// Client: game message 5 (and 12 with prediction mode 2) to the server.
void CL_SendControl(kyvNet::NetworkSystem& net);
// Server: game message 5 / 12 from the client of the slot (stream past the
// id). A slot outside 0..7, a message cut short or, for 12, a value that is
// not finite changes nothing.
void SV_ReadControlRecord(int32_t slot, kyvNet::BitStream& stream);
void SV_ReadVehicleState(int32_t slot, kyvNet::BitStream& stream);

} // namespace kyv::ai
