// Sample blocks of the physical attractors, the ramps and the two emitters.
// Each block uses every key of its kind once, with values whose effect shows.

#include "tools/psysgen/PsysBlocks.h"

#include <cstring>

namespace kyv::psysgen {

namespace {

// One row of a lookup table. Both pointers refer to string literals, so a row owns nothing and its
// text stays valid for the whole run.
struct PhysicalSampleBlock {
    const char* keyword;
    const char* text;
};

// A ramp table over the whole life: rises from the first value to the second
// and falls back to the third, scaled to [min, max].
#define KYV_RAMP_TABLE(minimum, maximum) \
    "{\n\t\tmin_value " minimum "\n\t\tmax_value " maximum "\n\t\tnum_points 3\n\t\t{ 0 0  0.5 1  1 0.25 }\n\t}"

// The macro joins adjacent string literals, so its bounds must be quoted literals, not numbers.
// Its points are pairs of life fraction and value: for scale_ramp, with bounds 0.5 and 2, the
// middle value 1 stands for 2 and the last, 0.25, for 0.5 + 0.25 * 1.5 = 0.875. Ramps with x, y
// and z carry one such table per component.
const PhysicalSampleBlock kPhysicalBlocks[] = {
    {"gravity", "{\n\tspatial_type global\n\tdirection ( 0 -1 0 )\n\tposition ( 0 0 0 )\n\tforce 9.8\n}\n"},
    {"radial", "{\n\tspatial_type local\n\tposition ( 0 1 0 )\n\tforce 2\n\tmax_distance 1000\n}\n"},
    {"plane",
     "{\n\tspatial_type global\n\tpoint ( 0 0 0 )\n\tnormal ( 0 1 0 )\n\tresilience 0.5\n\tfriction 0.2\n}\n"},
    {"vortex", "{\n\tspatial_type local\n\taxis ( 0 1 0 )\n\tforce 9\n\tposition ( 0 0 0 )\n}\n"},
    {"unit_cube", "{\n\tspatial_type global\n\tsize_xz 10\n\tsize_y 4\n}\n"},
    {"opacity_ramp", KYV_RAMP_TABLE("0", "1") "\n"},
    {"scale_ramp", KYV_RAMP_TABLE("0.5", "2") "\n"},
    {"scaleX_ramp", KYV_RAMP_TABLE("0.5", "3") "\n"},
    {"scaleY_ramp", KYV_RAMP_TABLE("0.25", "2") "\n"},
    {"twist_ramp", KYV_RAMP_TABLE("0", "3.14") "\n"},
    {"frameIdx_ramp", KYV_RAMP_TABLE("0", "0.99") "\n"},
    {"color_ramp", "{\n\tx " KYV_RAMP_TABLE("0.2", "1") "\n\ty " KYV_RAMP_TABLE("0", "0.8") "\n\tz " KYV_RAMP_TABLE(
                       "0", "0.5") "\n}\n"},
    {"rotation_ramp", "{\n\tx " KYV_RAMP_TABLE("0", "3.14") "\n\ty " KYV_RAMP_TABLE("0", "1.57") "\n\tz " KYV_RAMP_TABLE(
                          "-1", "1") "\n}\n"},
    {"position_ramp", "{\n\tx " KYV_RAMP_TABLE("-1", "1") "\n\ty " KYV_RAMP_TABLE("0", "2") "\n\tz " KYV_RAMP_TABLE(
                          "-1", "1") "\n}\n"},
    {"velocity_ramp", "{\n\tx " KYV_RAMP_TABLE("-2", "2") "\n\ty " KYV_RAMP_TABLE("1", "4") "\n\tz " KYV_RAMP_TABLE(
                          "0", "1") "\n}\n"},
};

#undef KYV_RAMP_TABLE

// The number before an animation list states its entries, so change both together: rate_animation
// 3 precedes three numbers, and trans_animation 2 precedes two pairs, each a group of three
// numbers and a group of four.
const PhysicalSampleBlock kEmitterBlocks[] = {
    {"omni_emitter", "{\n"
                     "\tposition ( 0 0.5 0 )\n"
                     "\trate 40\n"
                     "\tvelocity 3\n"
                     "\tvelocity_rrange 1\n"
                     "\tmin_dist 0.5\n"
                     "\tmax_dist 1\n"
                     "\tspeed_rate_factor 10 2\n"
                     "\trate_animation 3 { 20 40 20 }\n"
                     "\ttrans_animation 2 { ( 0 0 0 ) ( 0 0 0 1 ) ( 0 1 0 ) ( 0 0 0 1 ) }\n"
                     "\tspatial_type local\n"
                     "}\n"},
    {"direct_emitter", "{\n"
                       "\tposition ( 0 0 0 )\n"
                       "\trate 30\n"
                       "\tvelocity 5\n"
                       "\tvelocity_rrange 2\n"
                       "\tmin_dist 0.25\n"
                       "\tmax_dist 0.5\n"
                       "\tspeed_rate_factor 20 3\n"
                       "\trate_animation 2 { 10 30 }\n"
                       "\tdirection ( 0 1 0 )\n"
                       "\tspread 0.25\n"
                       "\tspatial_type global\n"
                       "\ttrans_animation 2 { ( 0 0 0 ) ( 0 0 0 1 ) ( 1 0 0 ) ( 0 0.7071068 0 0.7071068 ) }\n"
                       "}\n"},
};

// Taking the array by reference lets N be deduced, so tables of different lengths share this
// search and need no end marker. The match is exact and case-sensitive, and the first matching row
// wins.
template <size_t N> std::string FindPhysicalSample(const PhysicalSampleBlock (&blocks)[N], const char* keyword) {
    // Must come before the loop, since strcmp on a null pointer is undefined.
    if (!keyword) return {};
    for (const PhysicalSampleBlock& block : blocks)
        if (std::strcmp(block.keyword, keyword) == 0) return block.text;
    // No row has empty text, so an empty result can only mean that nothing matched;
    // SampleAttractorBlock relies on this to go on to the attribute keywords.
    return {};
}

} // namespace

std::string SamplePhysicalAttractorBlock(const char* keyword) { return FindPhysicalSample(kPhysicalBlocks, keyword); }

// Searches its own table, so an emitter kind is not found through SamplePhysicalAttractorBlock.
std::string SampleEmitterBlock(const char* kind) { return FindPhysicalSample(kEmitterBlocks, kind); }

} // namespace kyv::psysgen
