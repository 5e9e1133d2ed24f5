// Fuzz target: an entity's state in the save image, read into an entity
// whose class declares one member of every saved type, an output and a think
// function (chained to BaseEntity's table). Each input is read twice: as the
// members alone, and as the whole entity record (model part, think state,
// flags, bones, bounds, parent, health and the rest, then the members and
// the physics byte). Accepted or refused, what was read must save again,
// and that save must read back whole into a fresh entity and save to the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "world/DataDesc.h"

namespace fuzz_entitystate {

using namespace kyv;
using namespace kyv::ai;

namespace {

class FuzzStateEntity : public BaseEntity {
public:
    const DataDescHeader* GetDataDesc() const override;
    void FuzzThink() {}

    int32_t m_count = 0;
    uint32_t m_tint = 0xFFFFFFFFu;
    float m_scale = 1.0f;
    bool m_active = false;
    std::string m_label;
    FixedString<59> m_target;
    BaseEntity* m_owner = nullptr;
    Vec3 m_offset;
    Quat m_turn;
    Vec3 m_aim;
    EntityId m_partner;
    ActionList m_onFire;
};

using FuzzDesc = DataDescFor<FuzzStateEntity>;
constexpr DataDescEntry kFuzzStateEntries[] = {
    FuzzDesc::Field(&FuzzStateEntity::m_count, "m_count", kDescKeyed, "count"),
    FuzzDesc::Field(&FuzzStateEntity::m_tint, "m_tint", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_scale, "m_scale", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_active, "m_active", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_label, "m_label", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_target, "m_target", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_owner, "m_owner", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_offset, "m_offset", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_turn, "m_turn", kDescSaved),
    FuzzDesc::Direction(&FuzzStateEntity::m_aim, "m_aim", kDescSaved),
    FuzzDesc::Field(&FuzzStateEntity::m_partner, "m_partner", kDescSaved),
    FuzzDesc::Output(&FuzzStateEntity::m_onFire, "m_onFire", "OnFire"),
    FuzzDesc::Think<&FuzzStateEntity::FuzzThink>("FuzzThink"),
};
constexpr DataDescHeader kFuzzStateDesc = MakeDataDesc(kFuzzStateEntries, "FuzzStateEntity", &g_baseEntityDataDesc);
const DataDescHeader* FuzzStateEntity::GetDataDesc() const { return &kFuzzStateDesc; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    BinaryBuffer input;
    if (!input.Write(data, uint32_t(size))) std::abort();
    FuzzStateEntity entity;
    const bool whole = entity.RestorePropertiesState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();

    BinaryBuffer saved;
    if (!entity.SavePropertiesState(saved)) std::abort();
    // Names are cut and unknown think names dropped: a save is never longer.
    if (whole && saved.GetSize() > input.GetReadPos()) std::abort();
    FuzzStateEntity again;
    if (!again.RestorePropertiesState(saved) || saved.GetRemaining() != 0) std::abort();
    BinaryBuffer resaved;
    if (!again.SavePropertiesState(resaved) || resaved.GetSize() != saved.GetSize()) std::abort();
    if (std::memcmp(resaved.GetData(), saved.GetData(), saved.GetSize()) != 0) std::abort();

    input.Rewind();
    FuzzStateEntity record;
    record.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    BinaryBuffer state;
    if (!record.SaveState(state)) std::abort();
    FuzzStateEntity recordAgain;
    if (!recordAgain.RestoreState(state) || state.GetRemaining() != 0) std::abort();
    BinaryBuffer stateAgain;
    if (!recordAgain.SaveState(stateAgain) || stateAgain.GetSize() != state.GetSize()) std::abort();
    if (std::memcmp(stateAgain.GetData(), state.GetData(), state.GetSize()) != 0) std::abort();
    return 0;
}

} // namespace fuzz_entitystate
