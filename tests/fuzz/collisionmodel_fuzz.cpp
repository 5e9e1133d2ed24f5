// Fuzz target: the collision model reader. Each input is a collision image
// (the data of a model's physics chunk). An admitted model must keep every
// body's shape range inside its shape records and every string inside its
// table; each shape record then builds its library shape exactly when its
// kind has one (hulls and meshes over the copies, meshes with their tree),
// and the shape is destroyed before the model is released.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsWorld.h"

namespace fuzz_collisionmodel {

using namespace kyv;

volatile size_t g_lengths = 0;

void CheckModel(const CollisionModel& model) {
    const CollisionModelShape* first = model.GetShapes();
    const CollisionModelShape* end = first + model.GetShapeCount();
    if (model.GetBodyCount() == 0 || model.GetShapeCount() == 0) std::abort();
    for (uint32_t i = 0; i < model.GetBodyCount(); ++i) {
        const CollisionModelBody& body = model.GetBodies()[i];
        if (body.shapes < first || body.shapes + body.shapeCount > end) std::abort();
        // Every string is read whole: ASan stops at one that leaves its table.
        g_lengths = g_lengths + std::strlen(body.name) + std::strlen(body.second);
    }
    for (uint32_t i = 0; i < model.GetJointCount(); ++i)
        g_lengths = g_lengths + std::strlen(model.GetJoints()[i].name);
    for (const CollisionModelShape* s = first; s != end; ++s) {
        if (!s->material || !s->label) std::abort();
        g_lengths = g_lengths + std::strlen(s->material) + std::strlen(s->label);
        if ((s->hull && s->kind != 5) || (s->mesh && s->kind != 6)) std::abort();
        btCollisionShape* shape = CreateShapeFromModelShape(*s, 0.04f);
        const bool built = s->kind == 1 || s->kind == 2 || s->kind == 3 || s->hull || s->mesh;
        if ((shape != nullptr) != built) std::abort();
        PhysicsWorld::DestroyShape(shape);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz::Setup(), true);
    (void)ready;
    if (size > 0xFFFFFFu) return 0;
    fuzz::Reached();
    CollisionModel model;
    if (CollisionModel::Load(&model, data, uint32_t(size))) {
        CheckModel(model);
        if (CollisionModel::Load(&model, data, uint32_t(size))) std::abort(); // a loaded record refuses
        CollisionModel::Release(&model);
        if (model.IsLoaded() || model.GetShapes()) std::abort();
    } else if (model.IsLoaded() || model.GetBodies() || model.GetShapes() || model.GetJoints()) {
        std::abort();
    }
    return 0;
}

} // namespace fuzz_collisionmodel
