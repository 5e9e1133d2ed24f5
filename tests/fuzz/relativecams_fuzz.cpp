// Fuzz target: the relative cameras' file. Each input is the file
// cameras/relative_cams.xml of the data folder, read through the table's
// loader; every entry read must hold finite offsets.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "cameras/RelativeCameras.h"
#include "core/FileServer.h"
#include "core/Xml.h"

namespace fuzz_relativecams {

using namespace kyv;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The file exists before the file server's index is made again, so
    // each input only replaces its bytes.
    static const bool ready = (fuzz::StartFileServer(), InstallXmlAllocator(),
                               fuzz::PutDataFile(RelativeCameraContainer::kDefaultFile, ""),
                               GetFileServer()->Rescan(), true);
    (void)ready;
    if (!fuzz::PutDataFile(RelativeCameraContainer::kDefaultFile,
                           std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    fuzz::ReachedIfIndexed(RelativeCameraContainer::kDefaultFile);
    RelativeCameraContainer table;
    table.Load(RelativeCameraContainer::kDefaultFile);
    for (const char* name : {"", "fps9", "turret1", "chase_high", "a"})
        if (const RelativeCameraEntry* entry = table.Get(name))
            if (!Finite(entry->dist) || !Finite(entry->focus)) std::abort();
    return 0;
}

} // namespace fuzz_relativecams
