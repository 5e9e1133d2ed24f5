#pragma once
// Light handles: entities that own a dynamic point light of the scene (the
// lights of projectiles and their impacts) keep it as the light's slot in the
// scene's light table, a uint8_t with kNoLightHandle for none. A handle
// member is declared as a custom member of the data description with the one
// serializer below, so that a restored entity gets its light back, in
// whatever slot the scene then gives it:
//
//     DataDescFor<Rocket>::Custom<&Rocket::m_lightHandle>("m_lightHandle", kDescSaved,
//                                                         &g_lightHandleSerializer),
//
// The owner removes its light from the scene when it lets it go; the
// serializer never removes one. Main thread only (the scene's light table).
#include <cstdint>

#include "world/entity/DataDesc.h"

namespace kyv::ai {

// The handle of no light (the scene's kNoLight).
constexpr uint8_t kNoLightHandle = 0xFF;

// The saved form: one presence byte, 0 for no light; 1 followed by the
// light's description as the scene's table holds it, field by field (the
// position x, y, z, the falloff start and the radius as floats, the two
// colours as uint32, the intensity as a float: 32 bytes).
class LightHandleSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    static constexpr uint32_t kDescSize = 32;

    constexpr LightHandleSerializer() = default;

    // Writes 0 for kNoLightHandle and for a handle that names no light in
    // use (a slot past the table, or one the scene has freed): a stale
    // handle must not bring a light back on load. Otherwise 1 and the slot's
    // description.
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
    // Reads the presence byte and, when it is 1, the description; the light
    // is added to the scene only when the record is whole and every float of
    // it is finite, and the handle becomes the slot the scene gives it
    // (kNoLightHandle when the table is full). Anything else reads as no
    // light, and the read position follows the record:
    //   no byte left: kNoLightHandle, false (the walk stops);
    //   presence 0: kNoLightHandle, one byte read, true;
    //   presence 1 with fewer than 32 bytes after it (cut short), or any
    //   other presence byte (a damaged image, its length unknown):
    //   kNoLightHandle, false, nothing read (the walk stops there);
    //   presence 1 with a float that is not finite: kNoLightHandle, the 33
    //   bytes read, true (the record's length is known, so the members after
    //   it still read from their own bytes).
    // A light the member held before is neither removed nor kept track of:
    // members are restored into entities that own no light yet.
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override;
};

extern const LightHandleSerializer g_lightHandleSerializer;

} // namespace kyv::ai
