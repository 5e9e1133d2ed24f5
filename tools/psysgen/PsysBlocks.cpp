/*
 * Looks a keyword up among the fixed samples first, then tries attribute names.
 */
#include "tools/psysgen/PsysBlocks.h"

namespace kyv::psysgen {

std::string SampleAttractorBlock(const char* keyword) {
    std::string block = SamplePhysicalAttractorBlock(keyword);
    return block.empty() ? SampleAttributeAttractorBlock(keyword) : block;
}

} // namespace kyv::psysgen
