// The tag point's member table.
#include "world/entity/TagPointDataDesc.h"

#include "world/entity/TagPoint.h"

namespace kyv::ai {

namespace {

using TagPointDesc = DataDescFor<TagPoint>;

constexpr DataDescEntry kTagPointEntries[] = {
    TagPointDesc::Field(&TagPoint::m_type, "m_type", kDescKeyed, "type"),
    TagPointDesc::Field(&TagPoint::m_locker, "m_locker", kDescSaved),
};

// constinit makes the compiler reject a table that would need start-up code, so the pointer handed
// out below is already valid while other files' globals are being constructed.
constinit const DataDescHeader kTagPointDataDesc = MakeDataDesc(kTagPointEntries, "TagPoint", &g_baseEntityDataDesc);

} // namespace

const DataDescHeader* GetTagPointDataDesc() { return &kTagPointDataDesc; }

} // namespace kyv::ai
