// The racers' fixture's test truck class.
#include "tests/rules/RosterSupport.h"

namespace kyv::ai::rostertest {

KYV_IMPLEMENT_CLASS(RosterTruck, kyv::ai::Vehicle, kyv::kNoScriptExports)

} // namespace kyv::ai::rostertest
