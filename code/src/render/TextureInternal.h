#pragma once
// Helpers shared by the texture sources of the render system; not for callers
// outside it. Main thread only.
#include "render/Texture.h"

namespace kyv::rend {

// Reads level 0 of a map's device texture into its description (left empty
// when the device refuses).
void ReadTexMapLevelDesc(TexMap* map);

} // namespace kyv::rend
