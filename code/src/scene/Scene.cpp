#include "scene/Scene.h"

namespace kyv {

namespace {
Scene g_scene;
} // namespace

Scene& GetScene() {
    return g_scene;
}

} // namespace kyv
