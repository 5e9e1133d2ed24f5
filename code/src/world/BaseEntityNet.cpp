// BaseEntity: network state, client-side corrections and entity events.
#include "world/BaseEntity.h"

#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace kyv::ai {

// Nothing is written here and ReadNetState takes nothing out. The two must stay matched, since a
// field handled on one side only would shift all that follows it in the stream.
void BaseEntity::WriteNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }

void BaseEntity::ReadNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }

void BaseEntity::StepNetCorrection(float dt) { (void)dt; }

void BaseEntity::ApplyNetCorrection(const Vec3& position, const Quat& rotation, const Vec3& linearVelocity,
                                    const Vec3& angularVelocity) {
    (void)position;
    (void)rotation;
    (void)linearVelocity;
    (void)angularVelocity;
}

bool BaseEntity::SendNetEvent(int32_t type, const kyvNet::BitStream* payload) {
    (void)type;
    (void)payload;
    // The payload is not read, so null is accepted for any type.
    return false;
}

} // namespace kyv::ai
