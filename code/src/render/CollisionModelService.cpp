/*
 * Forwards loading and releasing of collision models through one global copy of the installed
 * function pointers; while a pointer is null, loading yields null and releasing does nothing.
 */
#include "render/CollisionModelService.h"

namespace kyv {

namespace {
CollisionModelHooks g_hooks;
} // namespace

void SetCollisionModelHooks(const CollisionModelHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : CollisionModelHooks{}; }

CollisionModel* LoadCollisionModel(const void* image, uint32_t size, const char* name) {
    if (g_hooks.load == nullptr) return nullptr;
    return g_hooks.load(image, size, name);
}

void ReleaseCollisionModel(CollisionModel* model) {
    if (model != nullptr && g_hooks.release != nullptr) g_hooks.release(model);
}

} // namespace kyv
