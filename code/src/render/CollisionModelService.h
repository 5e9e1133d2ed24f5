#pragma once
// The physics layer's hook for model collision shapes. Models hand the image
// of their .mdp physics chunk to LoadCollisionModel; the physics layer
// installs the hook when it starts. Until then every load fails (null), so a
// model whose .mdp holds a physics chunk does not load its physics.
// Threads: main thread only.
#include <cstdint>

namespace kyv {

// Opaque to the renderer; defined by the physics layer.
class CollisionModel;

struct CollisionModelHooks {
    // A collision model built from the image (size bytes, named for
    // messages), or null when the image is refused.
    CollisionModel* (*load)(const void* image, uint32_t size, const char* name) = nullptr;
    void (*release)(CollisionModel* model) = nullptr;
};

// Installs (or, with null, removes) the hooks; they are copied.
void SetCollisionModelHooks(const CollisionModelHooks* hooks);
// Null without hooks or when the physics layer refuses the image.
CollisionModel* LoadCollisionModel(const void* image, uint32_t size, const char* name);
// Nothing for null or without hooks.
void ReleaseCollisionModel(CollisionModel* model);

} // namespace kyv
