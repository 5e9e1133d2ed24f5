// The attractor factory: which keywords make an attractor, which kinds they
// share, and that each attribute keyword's sample block reads and changes
// exactly the fields its target names.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "core/Lexan.h"
#include "core/Rand.h"
#include "particles/AttractorFactory.h"
#include "particles/ParticlePool.h"
#include "support/LogCapture.h"
#include "tools/psysgen/PsysBlocks.h"

namespace {

using namespace kyv;
using kyv::test::LogCapture;

// Every attractor keyword of the effect files: the physical attractors, the
// ramps, then the attribute family by target.
constexpr const char* kFactoryKeywords[] = {
    "gravity",
    "radial",
    "plane",
    "vortex",
    "unit_cube",
    "color_ramp",
    "opacity_ramp",
    "scale_ramp",
    "scaleX_ramp",
    "scaleY_ramp",
    "twist_ramp",
    "position_ramp",
    "velocity_ramp",
    "rotation_ramp",
    "frameIdx_ramp",
    "opacity_table1d_rand",
    "opacity_table1d_lifetime",
    "opacity_table1d_propPP",
    "opacity_table1d_time",
    "opacity_table2d_time_rand",
    "opacity_table2d_time_propPP",
    "opacity_table2d_lifetime_rand",
    "opacity_table2d_lifetime_propPP",
    "scale_value",
    "scale_value_add",
    "scale_table1d_rand",
    "scale_table1d_rand_add",
    "scale_table1d_lifetime",
    "scale_table1d_lifetime_add",
    "scale_table1d_propPP",
    "scale_table1d_propPP_add",
    "scale_table1d_time",
    "scale_table1d_time_add",
    "scale_table2d_time_rand",
    "scale_table2d_time_rand_add",
    "scale_table2d_time_propPP",
    "scale_table2d_time_propPP_add",
    "scale_table2d_lifetime_rand",
    "scale_table2d_lifetime_rand_add",
    "scale_table2d_lifetime_propPP",
    "scale_table2d_lifetime_propPP_add",
    "scaleX_value",
    "scaleX_value_add",
    "scaleX_value_mult",
    "scaleX_table1d_rand",
    "scaleX_table1d_rand_add",
    "scaleX_table1d_lifetime",
    "scaleX_table1d_lifetime_add",
    "scaleX_table1d_lifetime_mult",
    "scaleX_table1d_propPP",
    "scaleX_table1d_propPP_add",
    "scaleX_table1d_time",
    "scaleX_table1d_time_add",
    "scaleX_table2d_time_rand",
    "scaleX_table2d_time_rand_add",
    "scaleX_table2d_time_propPP",
    "scaleX_table2d_time_propPP_add",
    "scaleX_table2d_lifetime_rand",
    "scaleX_table2d_lifetime_rand_add",
    "scaleX_table2d_lifetime_propPP",
    "scaleX_table2d_lifetime_propPP_add",
    "scaleY_value",
    "scaleY_value_add",
    "scaleY_value_mult",
    "scaleY_table1d_rand",
    "scaleY_table1d_rand_add",
    "scaleY_table1d_lifetime",
    "scaleY_table1d_lifetime_add",
    "scaleY_table1d_lifetime_mult",
    "scaleY_table1d_propPP",
    "scaleY_table1d_propPP_add",
    "scaleY_table1d_time",
    "scaleY_table1d_time_add",
    "scaleY_table2d_time_rand",
    "scaleY_table2d_time_rand_add",
    "scaleY_table2d_time_propPP",
    "scaleY_table2d_time_propPP_add",
    "scaleY_table2d_lifetime_rand",
    "scaleY_table2d_lifetime_rand_add",
    "scaleY_table2d_lifetime_propPP",
    "scaleY_table2d_lifetime_propPP_add",
    "twist_value",
    "twist_value_add",
    "twist_table1d_rand",
    "twist_table1d_rand_add",
    "twist_table1d_lifetime",
    "twist_table1d_lifetime_add",
    "twist_table1d_propPP",
    "twist_table1d_propPP_add",
    "twist_table1d_time",
    "twist_table1d_time_add",
    "twist_table2d_time_rand",
    "twist_table2d_time_rand_add",
    "twist_table2d_time_propPP",
    "twist_table2d_time_propPP_add",
    "twist_table2d_lifetime_rand",
    "twist_table2d_lifetime_rand_add",
    "twist_table2d_lifetime_propPP",
    "twist_table2d_lifetime_propPP_add",
    "frameIdx_value",
    "frameIdx_value_add",
    "frameIdx_table1d_rand",
    "frameIdx_table1d_rand_add",
    "frameIdx_table1d_lifetime",
    "frameIdx_table1d_propPP",
    "frameIdx_table1d_propPP_add",
    "frameIdx_table1d_time",
    "frameIdx_table1d_time_add",
    "frameIdx_table2d_time_rand",
    "frameIdx_table2d_time_rand_add",
    "frameIdx_table2d_time_propPP",
    "frameIdx_table2d_time_propPP_add",
    "frameIdx_table2d_lifetime_rand",
    "frameIdx_table2d_lifetime_rand_add",
    "frameIdx_table2d_lifetime_propPP",
    "frameIdx_table2d_lifetime_propPP_add",
    "propPP_table1d_rand",
    "propPP_table1d_lifetime",
    "propPP_table1d_time",
    "propPP_table2d_time_rand",
    "propPP_table2d_lifetime_rand",
    "position_value_mult",
    "position_table1d_rand_mult",
    "position_table1d_lifetime_mult",
    "position_table1d_propPP_mult",
    "position_table1d_time_mult",
    "position_table2d_time_rand_mult",
    "position_table2d_time_propPP_mult",
    "position_table2d_lifetime_rand_mult",
    "position_table2d_lifetime_propPP_mult",
    "velocity_value_mult",
    "velocity_table1d_rand_mult",
    "velocity_table1d_lifetime_mult",
    "velocity_table1d_propPP_mult",
    "velocity_table1d_time_mult",
    "velocity_table2d_time_rand_mult",
    "velocity_table2d_time_propPP_mult",
    "velocity_table2d_lifetime_rand_mult",
    "velocity_table2d_lifetime_propPP_mult",
    "color_table1d_rand_table1d_rand_table1d_rand",
    "color_table1d_propPP_table1d_propPP_table1d_propPP",
    "color_value_value_value",
    "rotation_value_value_value",
    "rotation_table1d_rand_value_value",
    "rotation_value_table1d_rand_value",
    "rotation_value_value_table1d_rand",
    "rotation_table1d_time_value_value",
    "rotation_value_table1d_time_value",
    "rotation_value_value_table1d_time",
    "rotation_value_add_value_add_value_add",
    "rotation_table1d_lifetime_table1d_lifetime_table1d_lifetime",
    "rotation_table1d_rand_add_value_add_value_add",
    "rotation_value_add_table1d_rand_add_value_add",
    "rotation_value_add_value_add_table1d_rand_add",
    "rotation_table1d_time_add_value_add_value_add",
    "rotation_value_add_table1d_time_add_value_add",
    "rotation_value_add_value_add_table1d_time_add",
    "rotation_table1d_propPP_add_value_add_value_add",
    "rotation_value_add_table1d_propPP_add_value_add",
    "rotation_value_add_value_add_table1d_propPP_add",
    "rotation_table1d_propPP_add_table1d_propPP_add_value_add",
    "rotation_table1d_propPP_add_value_add_table1d_propPP_add",
    "rotation_value_add_table1d_propPP_add_table1d_propPP_add",
    "rotation_table1d_propPP_add_table1d_propPP_add_table1d_propPP_add",
    "rotation_table1d_propPP_value_value",
    "rotation_value_table1d_propPP_value",
    "rotation_value_value_table1d_propPP",
    "rotation_table1d_propPP_table1d_propPP_value",
    "rotation_table1d_propPP_value_table1d_propPP",
    "rotation_value_table1d_propPP_table1d_propPP",
    "rotation_table1d_propPP_table1d_propPP_table1d_propPP",
    "rotation_table1d_rand_table1d_rand_value",
    "rotation_table1d_rand_value_table1d_rand",
    "rotation_value_table1d_rand_table1d_rand",
    "rotation_table1d_rand_table1d_rand_table1d_rand",
    "rotation_table1d_lifetime_add_value_add_value_add",
    "rotation_value_add_table1d_lifetime_add_value_add",
    "rotation_value_add_value_add_table1d_lifetime_add",
    "rotation_table1d_lifetime_add_table1d_lifetime_add_value_add",
    "rotation_table1d_lifetime_add_value_add_table1d_lifetime_add",
    "rotation_value_add_table1d_lifetime_add_table1d_lifetime_add",
    "rotation_table1d_lifetime_add_table1d_lifetime_add_table1d_lifetime_add",
    "position_value_value_value",
    "position_value_add_value_add_value_add",
    "position_table1d_propPP_value_value",
    "position_value_table1d_propPP_value",
    "position_value_value_table1d_propPP",
    "position_table1d_propPP_table1d_propPP_table1d_propPP",
    "position_table1d_lifetime_value_value",
    "position_value_table1d_lifetime_value",
    "position_value_value_table1d_lifetime",
    "position_value_table1d_lifetime_table1d_lifetime",
    "position_table1d_lifetime_value_table1d_lifetime",
    "position_table1d_lifetime_table1d_lifetime_value",
    "position_table1d_lifetime_table1d_lifetime_table1d_lifetime",
    "position_table1d_lifetime_add_value_add_value_add",
    "position_value_add_table1d_lifetime_add_value_add",
    "position_value_add_value_add_table1d_lifetime_add",
    "position_value_add_table1d_lifetime_add_table1d_lifetime_add",
    "position_table1d_lifetime_add_value_add_table1d_lifetime_add",
    "position_table1d_lifetime_add_table1d_lifetime_add_value_add",
    "position_table1d_lifetime_add_table1d_lifetime_add_table1d_lifetime_add",
    "position_table1d_time_value_value",
    "position_value_table1d_time_value",
    "position_value_value_table1d_time",
    "position_value_table1d_time_table1d_time",
    "position_table1d_time_value_table1d_time",
    "position_table1d_time_table1d_time_value",
    "position_table1d_time_table1d_time_table1d_time",
    "position_table1d_time_add_value_add_value_add",
    "position_value_add_table1d_time_add_value_add",
    "position_value_add_value_add_table1d_time_add",
    "position_value_add_table1d_time_add_table1d_time_add",
    "position_table1d_time_add_value_add_table1d_time_add",
    "position_table1d_time_add_table1d_time_add_value_add",
    "position_table1d_time_add_table1d_time_add_table1d_time_add",
    "position_table1d_time_add_table1d_lifetime_add_table1d_lifetime_add",
    "position_table1d_lifetime_add_table1d_time_add_table1d_lifetime_add",
    "position_table1d_lifetime_add_table1d_lifetime_add_table1d_time_add",
    "position_table1d_lifetime_add_table1d_time_add_table1d_time_add",
    "position_table1d_time_add_table1d_lifetime_add_table1d_time_add",
    "position_table1d_time_add_table1d_time_add_table1d_lifetime_add",
    "position_table1d_time_table1d_lifetime_table1d_lifetime",
    "position_table1d_lifetime_table1d_time_table1d_lifetime",
    "position_table1d_lifetime_table1d_lifetime_table1d_time",
    "position_table1d_lifetime_table1d_time_table1d_time",
    "position_table1d_time_table1d_lifetime_table1d_time",
    "position_table1d_time_table1d_time_table1d_lifetime",
    "position_table1d_propPP_table1d_rand_table1d_propPP",
    "position_table1d_propPP_add_table1d_rand_add_table1d_propPP_add",
    "position_table1d_propPP_table1d_time_table1d_propPP",
    "position_table1d_propPP_add_table1d_time_add_table1d_propPP_add",
    "position_table1d_rand_value_value",
    "position_value_table1d_rand_value",
    "position_value_value_table1d_rand",
    "position_value_table1d_rand_table1d_rand",
    "position_table1d_rand_value_table1d_rand",
    "position_table1d_rand_table1d_rand_value",
    "position_table1d_rand_table1d_rand_table1d_rand",
    "position_value_table1d_rand_value_global",
    "position_table1d_rand_value_table1d_rand_global",
    "position_table1d_rand_table1d_rand_table1d_rand_global",
    "position_table1d_lifetime_table2d_lifetime_propPP_table1d_lifetime",
    "position_table1d_propPP_add_value_add_value_add",
    "position_value_add_table1d_propPP_add_value_add",
    "position_value_add_value_add_table1d_propPP_add",
    "position_table1d_propPP_add_table1d_propPP_add_table1d_propPP_add",
    "position_table1d_rand_add_value_add_value_add",
    "position_value_add_table1d_rand_add_value_add",
    "position_value_add_value_add_table1d_rand_add",
    "position_value_add_table1d_rand_add_table1d_rand_add",
    "position_table1d_rand_add_value_add_table1d_rand_add",
    "position_table1d_rand_add_table1d_rand_add_value_add",
    "position_table1d_rand_add_table1d_rand_add_table1d_rand_add",
    "position_value_add_table1d_rand_add_value_add_global",
    "position_table1d_rand_add_value_add_table1d_rand_add_global",
    "position_table1d_rand_add_table1d_rand_add_table1d_rand_add_global",
    "position_table2d_time_rand_table2d_time_rand_table2d_time_rand",
    "position_table2d_time_rand_add_table2d_time_rand_add_table2d_time_rand_add",
    "position_table2d_time_propPP_table2d_time_propPP_table2d_time_propPP",
    "position_table1d_propPP_table2d_time_propPP_table2d_time_propPP",
    "position_table2d_time_propPP_table1d_propPP_table2d_time_propPP",
    "position_table2d_time_propPP_table2d_time_propPP_table1d_propPP",
    "position_table2d_rand_propPP_table2d_rand_propPP_table2d_rand_propPP",
    "position_table1d_propPP_table2d_rand_propPP_table2d_rand_propPP",
    "position_table2d_rand_propPP_table1d_propPP_table2d_rand_propPP",
    "position_table2d_rand_propPP_table2d_rand_propPP_table1d_propPP",
    "position_table2d_rand_propPP_table2d_rand_propPP_table2d_rand_propPP_global",
    "velocity_table1d_lifetime_value_value",
    "velocity_value_table1d_lifetime_value",
    "velocity_value_value_table1d_lifetime",
    "velocity_value_table1d_lifetime_table1d_lifetime",
    "velocity_table1d_lifetime_value_table1d_lifetime",
    "velocity_table1d_lifetime_table1d_lifetime_value",
    "velocity_table1d_lifetime_table1d_lifetime_table1d_lifetime",
    "velocity_table1d_lifetime_add_value_add_value_add",
    "velocity_value_add_table1d_lifetime_add_value_add",
    "velocity_value_add_value_add_table1d_lifetime_add",
    "velocity_value_add_table1d_lifetime_add_table1d_lifetime_add",
    "velocity_table1d_lifetime_add_value_add_table1d_lifetime_add",
    "velocity_table1d_lifetime_add_table1d_lifetime_add_value_add",
    "velocity_table1d_lifetime_add_table1d_lifetime_add_table1d_lifetime_add",
    "velocity_value_value_value",
    "velocity_value_add_value_add_value_add",
    "velocity_table1d_propPP_value_value",
    "velocity_value_table1d_propPP_value",
    "velocity_value_value_table1d_propPP",
    "velocity_value_table1d_propPP_table1d_propPP",
    "velocity_table1d_propPP_value_table1d_propPP",
    "velocity_table1d_propPP_table1d_propPP_value",
    "velocity_table1d_propPP_table1d_propPP_table1d_propPP",
    "velocity_table1d_propPP_add_value_add_value_add",
    "velocity_value_add_table1d_propPP_add_value_add",
    "velocity_value_add_value_add_table1d_propPP_add",
    "velocity_table1d_propPP_add_table1d_propPP_add_table1d_propPP_add",
    "velocity_value_value_value_global",
    "velocity_table1d_rand_value_value",
    "velocity_value_table1d_rand_value",
    "velocity_value_value_table1d_rand",
    "velocity_value_table1d_rand_table1d_rand",
    "velocity_table1d_rand_value_table1d_rand",
    "velocity_table1d_rand_table1d_rand_value",
    "velocity_table1d_rand_table1d_rand_table1d_rand",
    "velocity_value_table1d_rand_value_global",
    "velocity_table1d_rand_value_table1d_rand_global",
    "velocity_table1d_rand_table1d_rand_table1d_rand_global",
    "velocity_table1d_rand_table1d_propPP_table1d_propPP",
    "velocity_table1d_propPP_table1d_rand_table1d_propPP",
    "velocity_table1d_propPP_table1d_propPP_table1d_rand",
    "velocity_table1d_propPP_table1d_rand_table1d_rand",
    "velocity_table1d_rand_table1d_propPP_table1d_rand",
    "velocity_table1d_rand_table1d_rand_table1d_propPP",
    "velocity_table1d_rand_table1d_propPP_table1d_propPP_global",
    "velocity_table1d_rand_add_value_add_value_add",
    "velocity_value_add_table1d_rand_add_value_add",
    "velocity_value_add_value_add_table1d_rand_add",
    "velocity_value_add_table1d_rand_add_table1d_rand_add",
    "velocity_table1d_rand_add_value_add_table1d_rand_add",
    "velocity_table1d_rand_add_table1d_rand_add_value_add",
    "velocity_table1d_rand_add_table1d_rand_add_table1d_rand_add",
    "velocity_value_add_table1d_rand_add_value_add_global",
    "velocity_table1d_rand_add_value_add_table1d_rand_add_global",
    "velocity_table1d_rand_add_table1d_rand_add_table1d_rand_add_global",
    "velocity_table1d_time_add_table1d_lifetime_add_table1d_lifetime_add",
    "velocity_table1d_lifetime_add_table1d_time_add_table1d_lifetime_add",
    "velocity_table1d_lifetime_add_table1d_lifetime_add_table1d_time_add",
    "velocity_table1d_lifetime_add_table1d_time_add_table1d_time_add",
    "velocity_table1d_time_add_table1d_lifetime_add_table1d_time_add",
    "velocity_table1d_time_add_table1d_time_add_table1d_lifetime_add",
    "velocity_table1d_time_table1d_lifetime_table1d_lifetime",
    "velocity_table1d_lifetime_table1d_time_table1d_lifetime",
    "velocity_table1d_lifetime_table1d_lifetime_table1d_time",
    "velocity_table1d_lifetime_table1d_time_table1d_time",
    "velocity_table1d_time_table1d_lifetime_table1d_time",
    "velocity_table1d_time_table1d_time_table1d_lifetime",
    "velocity_table1d_propPP_add_table1d_rand_add_table1d_propPP_add",
    "velocity_table1d_propPP_table1d_time_table1d_propPP",
    "velocity_table1d_propPP_add_table1d_time_add_table1d_propPP_add",
    "velocity_table2d_time_propPP_table2d_time_propPP_table2d_time_propPP",
    "velocity_table1d_propPP_table2d_time_propPP_table2d_time_propPP",
    "velocity_table2d_time_propPP_table1d_propPP_table2d_time_propPP",
    "velocity_table2d_time_propPP_table2d_time_propPP_table1d_propPP",
    "velocity_table2d_time_propPP_add_table2d_time_propPP_add_table2d_time_propPP_add",
    "velocity_table1d_propPP_add_table2d_time_propPP_add_table2d_time_propPP_add",
    "velocity_table2d_time_propPP_add_table1d_propPP_add_table2d_time_propPP_add",
    "velocity_table2d_time_propPP_add_table2d_time_propPP_add_table1d_propPP_add",
    "velocity_table2d_rand_propPP_table2d_rand_propPP_table2d_rand_propPP",
};

// Five physical attractors and ten ramps. The second test compares the index with this number to
// decide which keywords must have an attribute sample block, so a new physical attractor or ramp
// has to go in front of the attribute family and raise the count.
constexpr size_t kFactoryPhysicalAndRampCount = 15; // the first entries above

// A byte range of the 48-byte particle record.
struct FactoryFieldBytes {
    // begin is included and end is not, so {30, 32} covers bytes 30 and 31. The ranges must agree
    // with the layout of Particle, because the checks compare raw memory and not members.
    uint32_t begin;
    uint32_t end;
};

// The components have separate ranges so that an attractor which moves x and forgets z is caught;
// a single range for the whole vector would accept it.
constexpr FactoryFieldBytes kFactoryPositionX{0, 4}, kFactoryPositionY{4, 8}, kFactoryPositionZ{8, 12};
constexpr FactoryFieldBytes kFactoryVelocityX{12, 16}, kFactoryVelocityY{16, 20}, kFactoryVelocityZ{20, 24};
constexpr FactoryFieldBytes kFactoryPropPP{30, 32};
// The colour word lies low byte first with blue lowest, so 0xAARRGGBB has its alpha in byte 35.
// Alpha stands apart from the other three because the opacity keywords must change it alone and
// the color keywords must leave it as it was.
constexpr FactoryFieldBytes kFactoryBlue{32, 33}, kFactoryGreen{33, 34}, kFactoryRed{34, 35},
    kFactoryAlpha{35, 36};
constexpr FactoryFieldBytes kFactoryScaleX{36, 38}, kFactoryScaleY{38, 40}, kFactoryTwist{40, 42};
// Bytes 24 to 29 and 46 to 47 appear in no range, so the byte comparison fails for an Apply that
// alters any of them.
constexpr FactoryFieldBytes kFactoryFrame{42, 44}, kFactoryRotZ{44, 46};

// The fields a keyword's attractor writes; each must change on the fixture
// and every other byte must stay. The physical attractors and the ramps move
// or bend whole vectors, so their vectors count as one field.
std::vector<FactoryFieldBytes> FactoryExpectedFields(std::string_view keyword) {
    // These names have to be matched before the prefix rules. velocity_ramp would otherwise come
    // out as target velocity, which demands a change in each component by itself, and the physical
    // names would match no target at all.
    if (keyword == "gravity" || keyword == "radial" || keyword == "plane" || keyword == "vortex" ||
        keyword == "velocity_ramp")
        return {{12, 24}};
    // The prefix rules would cut unit_cube to unit, which matches nothing, and position_ramp to
    // position, with its three separate ranges.
    if (keyword == "unit_cube" || keyword == "position_ramp") return {{0, 12}};
    // The target is the text before the first underscore: scaleX_table1d_rand_add gives scaleX,
    // not scale. Without an underscore find returns npos and substr keeps the whole keyword.
    const std::string_view target = keyword.substr(0, keyword.find('_'));
    if (target == "opacity") return {kFactoryAlpha};
    // Plain scale must change scaleX and leave scaleY alone. The scale test further down checks
    // the same pairing by comparing the attractors themselves.
    if (target == "scale" || target == "scaleX") return {kFactoryScaleX};
    if (target == "scaleY") return {kFactoryScaleY};
    if (target == "twist") return {kFactoryTwist};
    if (target == "frameIdx") return {kFactoryFrame};
    if (target == "propPP") return {kFactoryPropPP};
    // color_ramp comes through here as well, so the ramp too must change all three colour bytes
    // and keep alpha.
    if (target == "color") return {kFactoryRed, kFactoryGreen, kFactoryBlue};
    // Rotation shares storage with two other targets: twist and frameIdx each write one of these
    // fields, and rotation writes them both together with rotZ. rotation_ramp also ends up here
    // and has to change all three.
    if (target == "rotation") return {kFactoryTwist, kFactoryFrame, kFactoryRotZ};
    if (target == "position") return {kFactoryPositionX, kFactoryPositionY, kFactoryPositionZ};
    if (target == "velocity") return {kFactoryVelocityX, kFactoryVelocityY, kFactoryVelocityZ};
    // The calling test rejects an empty list, so a keyword with a new prefix fails there instead
    // of passing with nothing to check.
    return {};
}

// Values that no sample block writes: the sample points lie between 0.25 and
// 0.75, and the fixture's transform only moves by (1, 1, 1).
Particle FactoryFixtureParticle(uint16_t age) {
    // A field must start away from what a sample yields, or a real write would look like none.
    // Twist shows the margin: the last test stores 1 as 1024, so samples of 0.25 to 0.75 come to
    // about 256 to 768, far from -3000. Anyone who changes a sample range or a value here has to
    // compare the two again.
    Particle p;
    p.position = Vec3{10.0f, -20.0f, 30.0f};
    p.velocity = Vec3{-7.0f, -8.0f, -9.0f};
    p.ageRate = 0.5f;
    p.age = age;
    p.propPP = 60000;
    // Alpha starts at 0x10 and the colour bytes at 0xFF, near opposite ends of the byte, so a
    // mid-range value written to any of the four shows up as a change.
    p.color = 0x10FFFFFFu;
    p.scaleX = 3000;
    p.scaleY = 3100;
    p.twist = -3000;
    p.frame = 1000;
    p.rotZ = 3333;
    return p;
}

// Holds one reader and one small particle block that the tests use over and over: read text into
// an attractor, reset the particles, apply, then compare m_particles with a freshly built fixture
// or a saved copy. Apply changes the particles in place, so without ResetBlock between two runs
// the second attractor would start from the first one's output.
class AttractorFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes a failure repeat. It is set once per test, so in a loop over keywords
        // the draws of one attractor can depend on those before it; a comparison of two attractors
        // has to seed again before each run.
        SRand(77);
        m_transform.SetTranslation(Vec3{1.0f, 1.0f, 1.0f});
        ResetBlock();
    }

    void ResetBlock() {
        // The ages are 5000, 25000, 45000 and 65000, so the four particles differ. A fifth would
        // reach 85000, which uint16_t turns into 19464, so the formula serves no more than four in
        // rising order.
        for (uint32_t i = 0; i < 4; ++i) m_particles[i] = FactoryFixtureParticle(uint16_t(5000 + 20000 * i));
    }

    // Reads block into attractor; false (with a failure) when it does not
    // read, logs a line or leaves tokens behind.
    bool ReadBlock(Attractor& attractor, const std::string& block) {
        // The copy in the fixture keeps the characters in place after this call, whatever m_lexan
        // or a token still points at. The next ReadBlock replaces them.
        m_text = block;
        // Cleared before loading, so lines from an earlier block do not count against this one,
        // while lines from the loading itself do.
        m_log.Clear();
        if (!m_lexan.LoadMemory(m_text.data(), m_text.size(), "sample.psys")) return false;
        const bool read = attractor.Read(m_reader);
        // Asking for one more token must fail, which shows that Read consumed the block to its
        // end, closing brace included.
        LexanToken rest;
        EXPECT_FALSE(m_lexan.ReadToken(rest)) << "left over: " << std::string(rest.m_begin, rest.m_end);
        // The message is built only when the expectation fails, so front() is reached only with a
        // line present. This check and the one above mark the test as failed but do not alter the
        // returned value, which is the result of Read.
        EXPECT_TRUE(m_log.Empty()) << m_log.Lines().front();
        return read;
    }

    // Particles 1 and 2 of the four in the block, half a thirtieth of a second.
    void ApplyToMiddle(const Attractor& attractor) {
        // Apply takes a half-open range, here from 1 up to but not including 3. Particles 0 and 3
        // are in the block but outside the range, one on either side, so an attractor that starts
        // early or runs on shows in their bytes.
        m_entry.count = 4;
        attractor.Apply(m_entry, m_transform, 1, 3, 1.0f / 60.0f, 30000, 0.5f);
    }

    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    Lexan m_lexan;
    // One arena serves all the blocks a test reads. It belongs to the fixture, which outlives the
    // attractors local to a test body, so tables they may refer to are still there when they are
    // destroyed.
    TableArena m_tables;
    // Takes pointers to the two members above and so has to be declared after them: members are
    // destroyed in reverse order, and the reader goes before what it points to.
    EffectReader m_reader{&m_lexan, &m_tables};
    std::string m_text;
    Matrix4 m_transform;
    // Sized for a full block, although ResetBlock fills just the first four and m_entry counts
    // four.
    Particle m_particles[kParticlesPerBlock];
    // Leads Apply to m_particles itself and not to a copy, which lets the tests read the results
    // straight from the array.
    ParticleBlockEntry m_entry{4, m_particles};
};

TEST_F(AttractorFactoryTest, TheTableHoldsExactlyTheEffectFileKeywords) {
    std::set<std::string> expected(std::begin(kFactoryKeywords), std::end(kFactoryKeywords));
    // A keyword listed twice would silently merge in the set, so the list is checked against
    // itself first, and the test stops here if it is at fault.
    ASSERT_EQ(expected.size(), std::size(kFactoryKeywords));
    std::set<std::string> table;
    for (const AttractorKeyword& keyword : GetAttractorKeywords()) table.insert(keyword.name);
    EXPECT_EQ(table, expected);
    // Equal sets do not rule out a name entered twice in the table: both sets would hold it once,
    // while the table's size would be one higher.
    EXPECT_EQ(GetAttractorKeywords().size(), std::size(kFactoryKeywords));
}

// One pass over every keyword: it makes an attractor; an attribute keyword's
// sample block reads, and one Apply over particles 1 and 2 of a block changes
// exactly the fields its target names.
TEST_F(AttractorFactoryTest, EveryKeywordMakesAnAttractorThatWritesOnlyItsTarget) {
    for (size_t n = 0; n < std::size(kFactoryKeywords); ++n) {
        const char* keyword = kFactoryKeywords[n];
        SCOPED_TRACE(keyword);
        const bool attribute = n >= kFactoryPhysicalAndRampCount;
        std::unique_ptr<Attractor> attractor(Attractor::Create(keyword));
        // An ASSERT ends the whole pass at the first keyword that cannot be made or read, since
        // the later steps need the attractor. A failed EXPECT is recorded and the pass goes on.
        ASSERT_NE(attractor, nullptr);
        // Checked before Read, so this is the value a new attractor starts with, whatever its
        // keyword and even when the name ends in _global.
        EXPECT_EQ(attractor->m_global, 1u);
        // The attribute sample writer must have a block for the attribute keywords and none for
        // the first 15; SampleAttractorBlock below must have one for both groups.
        EXPECT_EQ(psysgen::SampleAttributeAttractorBlock(keyword).empty(), !attribute);

        const std::string block = psysgen::SampleAttractorBlock(keyword);
        ASSERT_FALSE(block.empty());
        ASSERT_TRUE(ReadBlock(*attractor, block)) << block;

        ResetBlock();
        m_entry.count = 4;
        // Two ranges that select nothing: 2 to 2 is empty and 3 to 1 runs backwards. Both must
        // leave the block as it was. A count taken as end minus begin without a check would be 1 -
        // 3, which is 4294967294 in unsigned 32-bit arithmetic.
        attractor->Apply(m_entry, m_transform, 2, 2, 1.0f / 60.0f, 30000, 0.5f);
        attractor->Apply(m_entry, m_transform, 3, 1, 1.0f / 60.0f, 30000, 0.5f);
        for (uint32_t i = 0; i < 4; ++i) {
            const Particle fixture = FactoryFixtureParticle(uint16_t(5000 + 20000 * i));
            EXPECT_EQ(std::memcmp(&m_particles[i], &fixture, sizeof(Particle)), 0)
                << "empty range, particle " << i;
        }

        // No reset is needed first: if the loop above passed, the block still equals the fixture.
        ApplyToMiddle(*attractor);
        const std::vector<FactoryFieldBytes> fields = FactoryExpectedFields(keyword);
        ASSERT_FALSE(fields.empty());
        for (uint32_t i = 0; i < 4; ++i) {
            const Particle fixture = FactoryFixtureParticle(uint16_t(5000 + 20000 * i));
            const auto* before = reinterpret_cast<const uint8_t*>(&fixture);
            const auto* after = reinterpret_cast<const uint8_t*>(&m_particles[i]);
            // For particles 0 and 3 this is false, so inField stays false throughout and the last
            // loop demands that all their bytes match the fixture.
            const bool applied = i == 1 || i == 2;
            bool inField[sizeof(Particle)] = {};
            for (const FactoryFieldBytes& field : fields) {
                bool changed = false;
                // A field counts as changed when at least one of its bytes differs, since a small
                // step can leave the high byte alone: scaleX going from 3000 to 3008 is 0x0BB8 to
                // 0x0BC0. The same pass marks the field's bytes as allowed to differ.
                for (uint32_t b = field.begin; b < field.end; ++b) {
                    inField[b] = applied;
                    changed = changed || before[b] != after[b];
                }
                EXPECT_TRUE(changed || !applied)
                    << "particle " << i << ", bytes " << field.begin << " to " << field.end;
            }
            for (uint32_t b = 0; b < sizeof(Particle); ++b) {
                // Catches a write that spills into a neighbour, such as a 16-bit scaleX stored as
                // 32 bits, which would also overwrite scaleY in bytes 38 and 39.
                if (!inField[b]) {
                    EXPECT_EQ(before[b], after[b]) << "particle " << i << ", byte " << b;
                }
            }
        }
    }
}

TEST_F(AttractorFactoryTest, ScaleKeywordsMakeTheirScaleXKinds) {
    for (const char* keyword : kFactoryKeywords) {
        // The underscore in the compared prefix keeps scaleX_ and scaleY_ out. Adding 6 then skips
        // exactly that prefix, so scale_table1d_rand becomes scaleX_table1d_rand.
        if (std::strncmp(keyword, "scale_", 6) != 0) continue;
        const std::string scaleX = std::string("scaleX_") + (keyword + 6);
        SCOPED_TRACE(keyword);
        std::unique_ptr<Attractor> a(Attractor::Create(keyword));
        std::unique_ptr<Attractor> b(Attractor::Create(scaleX.c_str()));
        // Both must exist before typeid looks through the pointers below. There it compares the
        // classes of the objects made, not the declared type Attractor.
        ASSERT_TRUE(a && b);
        // One class serves every ramp, so for scale_ramp only the Apply
        // comparison below tells the targets apart.
        EXPECT_EQ(typeid(*a), typeid(*b));
        // Both attractors read the text written for the scaleX keyword, so a difference after
        // Apply can come only from the attractors and not from their input.
        const std::string block = psysgen::SampleAttractorBlock(scaleX.c_str());
        ASSERT_TRUE(ReadBlock(*a, block));
        ASSERT_TRUE(ReadBlock(*b, block));
        ResetBlock();
        // The same seed before each run gives both attractors the same random draws. Without the
        // second SRand, a kind that draws numbers could give two results even though the class is
        // the same.
        SRand(3);
        ApplyToMiddle(*a);
        // The first result has to be copied out, because the second run resets and reuses the same
        // particles.
        Particle viaScale[4];
        std::memcpy(viaScale, m_particles, sizeof(viaScale));
        ResetBlock();
        SRand(3);
        ApplyToMiddle(*b);
        EXPECT_EQ(std::memcmp(viaScale, m_particles, sizeof(viaScale)), 0);
        // Two attractors that both did nothing would also compare equal, so this asks that scaleX
        // has moved from its 3000. The age of 0 passed to the fixture has no effect on that field.
        EXPECT_NE(m_particles[1].scaleX, FactoryFixtureParticle(0).scaleX);
    }
}

TEST_F(AttractorFactoryTest, TimeLifetimePositionNamesMakeTheAllTimeKinds) {
    // In each pair the first name asks for lifetime tables in its second and third parts, yet must
    // give the class of the all-time name. Deriving the class from the parts of the keyword would
    // break this. Just these two pairs are compared, and by class alone; nothing is read or
    // applied.
    const char* const aliases[][2] = {{"position_table1d_time_table1d_lifetime_table1d_lifetime",
                                       "position_table1d_time_table1d_time_table1d_time"},
                                      {"position_table1d_time_add_table1d_lifetime_add_table1d_lifetime_add",
                                       "position_table1d_time_add_table1d_time_add_table1d_time_add"}};
    for (const auto& alias : aliases) {
        SCOPED_TRACE(alias[0]);
        std::unique_ptr<Attractor> a(Attractor::Create(alias[0]));
        std::unique_ptr<Attractor> b(Attractor::Create(alias[1]));
        ASSERT_TRUE(a && b);
        EXPECT_EQ(typeid(*a), typeid(*b));
    }
}

TEST_F(AttractorFactoryTest, OtherNamesMakeNothing) {
    // The first entries vary the spelling of valid names: case, blanks, a missing or an extra
    // character, so a match has to be exact and cover the whole string. The rest are built from
    // familiar parts but are not keywords. For example, scaleX_value_mult exists and
    // scale_value_mult does not, and frameIdx takes _add with its other sources but not with
    // table1d_lifetime. A factory that assembled kinds from the parts of a name would wrongly
    // accept these.
    const char* const unknown[] = {
        "",
        "Scale_value",
        "scale_valuE",
        "SCALE_VALUE",
        "scale_value ",
        " scale_value",
        "scale_value_",
        "scale_valu",
        "gravity2",
        "Gravity",
        "scale",
        "opacity_value",
        "opacity_table1d_rand_add",
        "opacity_table1d_lifetime_mult",
        "scale_value_mult",
        "twist_value_mult",
        "frameIdx_table1d_time_mult",
        "scaleX_table1d_rand_mult",
        "scaleY_table2d_time_rand_mult",
        "frameIdx_table1d_lifetime_add",
        "propPP_value",
        "propPP_table1d_propPP",
        "propPP_table2d_time_propPP",
        "propPP_table1d_rand_add",
        "position_value",
        "position_value_add",
        "velocity_table1d_time",
        "velocity_table1d_rand_add",
        "twist_table2d_rand_time",
        "scaleX_table2d_propPP_lifetime",
        "color_value_add_value_add_value_add",
        "color_table1d_time_table1d_time_table1d_time",
        "rotation_table2d_time_rand_value_value",
        "rotation_value_value_value_global",
        "position_value_add_value_value",
        "position_value_mult_value_mult_value_mult",
        "velocity_table1d_time_table1d_time_table1d_time",
        "position_value_value_value_global",
        "velocity_value_value",
    };
    for (const char* name : unknown) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Attractor::Create(name), nullptr);
        // The sample writer has to refuse the same names, so that it cannot offer a block for a
        // keyword the factory does not know.
        EXPECT_TRUE(psysgen::SampleAttributeAttractorBlock(name).empty());
    }
    // Null stands outside the loop because the loop also hands its names to the sample writer and
    // the trace; here only the factory has to cope with it.
    EXPECT_EQ(Attractor::Create(nullptr), nullptr);
}

TEST_F(AttractorFactoryTest, OneKeywordTwiceMakesIndependentAttractors) {
    std::unique_ptr<Attractor> a(Attractor::Create("twist_value"));
    std::unique_ptr<Attractor> b(Attractor::Create("twist_value"));
    ASSERT_TRUE(a && b);
    ASSERT_NE(a.get(), b.get());
    // Both blocks are read before either attractor is applied. If the value were shared between
    // objects of one class, the second read would overwrite the first and particle 0 would end at
    // 2048.
    ASSERT_TRUE(ReadBlock(*a, "{ value 1 }"));
    ASSERT_TRUE(ReadBlock(*b, "{ value 2 }"));
    ResetBlock();
    // The ranges 0 to 1 and 1 to 2 give each attractor one particle of its own, so neither result
    // can hide the other.
    a->Apply(m_entry, m_transform, 0, 1, 0.0f, 0, 1.0f);
    b->Apply(m_entry, m_transform, 1, 2, 0.0f, 0, 1.0f);
    // Twist is stored at 1024 to the unit, so value 1 gives 1024 and value 2 gives 2048. The
    // fixture's -3000 is replaced, not added to: a sum would give -1976 and -952.
    EXPECT_EQ(m_particles[0].twist, 1024);
    EXPECT_EQ(m_particles[1].twist, 2048);
}

} // namespace
