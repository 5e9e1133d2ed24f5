#pragma once
// Conversions between the engine's Matrix4 (row vectors, translation in row 3)
// and the library's btTransform (basis columns, origin), and the aligned
// construction of library objects, used inside the physics layer only. Any
// thread.
#include <LinearMath/btAlignedAllocator.h>
#include <LinearMath/btTransform.h>

#include <new>

#include "core/Math.h"

namespace kyv {

// Basis column i from matrix row i, origin from row 3.
btTransform MatrixToTransform(const Matrix4& m);
// The reverse; the fourth column becomes (0, 0, 0, 1).
Matrix4 TransformToMatrix(const btTransform& t);
// The same written straight into out, with no temporary to copy: the
// per-frame and per-script-call readers of a body's pose use it.
void TransformToMatrix(const btTransform& t, Matrix4& out);
// All twelve values (basis and origin) finite.
bool IsValidTransform(const btTransform& t);

// Placement-constructs T in 16-byte aligned memory from the library's
// allocator (and so from the physics heap); null when it is out.
template <class T, class... Args> T* NewAligned(Args&&... args) {
    void* memory = btAlignedAlloc(sizeof(T), 16);
    if (!memory) return nullptr;
    return new (memory) T(static_cast<Args&&>(args)...);
}

// Destroys what NewAligned made; nothing for null.
template <class T> void DestroyAligned(T* object) {
    if (!object) return;
    object->~T();
    btAlignedFree(object);
}

} // namespace kyv
