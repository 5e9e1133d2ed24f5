// NavigationHelper: jump marks that become the mesh's dynamic links.
#include "world/ai/NavigationHelper.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(NavigationHelper, kyv::ai::BaseEntity, kyv::kNoScriptExports)

NavigationHelper::NavigationHelper() = default;

void NavigationHelper::RelinkAll(bool trace) {
    (void)trace;
}

} // namespace kyv::ai
