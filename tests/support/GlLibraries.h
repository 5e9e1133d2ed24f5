#pragma once
// Keeps the GL libraries and Mesa's software driver mapped to the end of the
// process: their allocations then stay reachable from their globals, so the
// leak checker does not report them as unnamed leaks once SDL or the driver
// would have unloaded them. A library that is missing is skipped.
#include <dlfcn.h>

namespace kyv::test {

inline void PinGlLibraries() {
    for (const char* library : {"libGLdispatch.so.0", "libglapi.so.0", "libEGL.so.1", "libEGL_mesa.so.0",
                                "libGL.so.1", "libGLX_mesa.so.0"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
    for (const char* driver : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"})
        if (dlopen(driver, RTLD_NOW | RTLD_NODELETE))
            break;
}

} // namespace kyv::test
