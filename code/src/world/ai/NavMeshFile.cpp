// Reading and writing navmesh.nmb / .nmx.
#include "world/ai/NavMesh.h"

namespace kyv::ai {

bool NavMesh::Load(const char* fileName) {
    (void)fileName;
    Destroy();
    return false;
}

void NavMesh::Save(const char* fileName, bool byteSwapped) const {
    (void)fileName;
    (void)byteSwapped;
}

} // namespace kyv::ai
