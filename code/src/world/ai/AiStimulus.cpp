#include "world/ai/AiStimulus.h"

#include "core/BinaryBuffer.h"

namespace kyv::ai {

Vec3 AiStimulus::GetPosition() const { return position; }

bool AiStimulus::Save(BinaryBuffer& image) const {
    (void)image;
    return false;
}

bool AiStimulus::Restore(BinaryBuffer& image) {
    (void)image;
    return false;
}

} // namespace kyv::ai
