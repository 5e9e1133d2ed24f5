#pragma once
// Collision models: the rigid bodies, shapes, joints and names of a model's
// physics chunk (chunk kind 9 of its .mdp file, image version 10), read field
// by field into records of our own. Convex hull points and triangle meshes
// are copied out of the image; each mesh gets its search tree built at load.
// The library shapes bodies use are made per shape record on demand.
//
// Limits: an image must be consistent in every count, offset, string, shape
// range and block; a bad one is refused whole (one ERROR line) before
// anything is built. Records and built objects stay valid until Release;
// every library shape made from a model must be destroyed before it.
// Threads: main thread only (loading and release happen with model loads).
#include <cstdint>

#include "core/Math.h"

class btCollisionShape;
class btTransform;

namespace kyv {

class CollisionHull; // copied hull points (CollisionModel.cpp)
class CollisionMesh; // copied mesh with its tree (CollisionModel.cpp)

enum class CollisionShapeKind : int32_t {
    None = 0,
    Sphere = 1,       // params[0] radius
    Box = 2,          // params[0..2] half extents
    Capsule = 3,      // params[0] radius, params[1] height (y axis)
    Wheel = 4,        // params[0] radius; read by the vehicle, no library shape
    ConvexHull = 5,   // hull points
    TriangleMesh = 6, // triangle mesh
    Unused = 7,
};

// One shape of a body: its transform within the body and its parameters.
struct CollisionModelShape {
    float transform[12] = {};       // rotation rows (9 floats), then position (3)
    uint32_t extra = 0;             // carried unread
    int32_t kind = 0;               // CollisionShapeKind; other values build nothing
    const char* label = nullptr;    // first string, carried unread
    const char* material = nullptr; // game material name or a special name
    float params[3] = {};           // by kind (see CollisionShapeKind)
    // Hull (kind 5) or mesh (kind 6) built at load; null for a block of size 0.
    CollisionHull* hull = nullptr;
    CollisionMesh* mesh = nullptr;
};

// One rigid body: its transform in the model and its consecutive shapes.
struct CollisionModelBody {
    float transform[12] = {}; // rotation rows (9 floats), then position (3)
    uint32_t extra = 0;       // carried unread
    const char* name = nullptr;
    const char* second = nullptr;                // carried unread
    const CollisionModelShape* shapes = nullptr; // first shape
    uint32_t shapeCount = 0;
};

// A joint record: its bytes as stored, with its one string resolved.
struct CollisionModelJoint {
    static constexpr uint32_t kSize = 136;
    static constexpr uint32_t kStringAt = 120;
    uint8_t bytes[kSize] = {};
    const char* name = nullptr;
};

class CollisionModel {
public:
    static constexpr uint32_t kVersion = 10;

    CollisionModel() = default;
    ~CollisionModel();
    CollisionModel(const CollisionModel&) = delete;
    CollisionModel& operator=(const CollisionModel&) = delete;

    // Reads image[0, size) into the record (name, the file, for messages).
    // False without a message when the record already holds a model; false
    // with one ERROR line for a refused image, the record left empty. A
    // sphere, box or capsule size that is not above 0 (a capsule's height:
    // below 0) leaves that shape out (kind None; a wheel keeps its kind, the
    // vehicle check refuses its radius), and a size above 100,000 is held
    // there, each with a WARNING naming file, shape and field.
    static bool Load(CollisionModel* model, const void* image, uint32_t size, const char* name = nullptr);
    // Destroys the built hulls and meshes and empties the record (it can
    // be loaded again). Nothing for an empty record or null.
    static void Release(CollisionModel* model);

    bool IsLoaded() const { return m_loaded; }
    const CollisionModelBody* GetBodies() const { return m_bodies; }
    uint32_t GetBodyCount() const { return m_bodyCount; }
    const CollisionModelShape* GetShapes() const { return m_shapes; }
    uint32_t GetShapeCount() const { return m_shapeCount; }
    const CollisionModelJoint* GetJoints() const { return m_joints; }
    uint32_t GetJointCount() const { return m_jointCount; }

private:
    bool m_loaded = false;
    CollisionModelBody* m_bodies = nullptr;
    CollisionModelShape* m_shapes = nullptr;
    CollisionModelJoint* m_joints = nullptr;
    char* m_strings = nullptr; // copy of the string table
    uint32_t m_bodyCount = 0;
    uint32_t m_shapeCount = 0;
    uint32_t m_jointCount = 0;
};

// A new library shape for the record (the caller owns it), or null: kind 1
// sphere, 2 box with each half extent plus margin, 3 capsule, 5 convex hull,
// 6 triangle mesh over the model's mesh and tree; null for any other kind
// and for a hull or mesh record without a built object.
btCollisionShape* CreateShapeFromModelShape(const CollisionModelShape& shape, float margin);

// Basis rows from the nine rotation floats, origin from the three position
// floats (stored row by row: no transposition).
btTransform ModelTransformToTransform(const float transform[12]);
// The same as the engine's matrix (row vectors, translation in row 3).
Matrix4 ModelTransformToMatrix(const float transform[12]);

// The render models' collision hooks (the game installs them; physics does
// not depend on the renderer). Load: a new record loaded from the image,
// or null (nothing kept) when the image is refused; name is for messages
// only. Release: releases and frees the record; nothing for null.
CollisionModel* LoadCollisionModelImage(const void* image, uint32_t size, const char* name);
void ReleaseCollisionModelImage(CollisionModel* model);

} // namespace kyv
