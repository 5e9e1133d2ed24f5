// Collision models: image version 10 read field by field, checked whole
// before any hull or mesh is built.
#include "physics/CollisionModel.h"

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

#include "core/Log.h"
#include "physics/PhysicsObjectPrivate.h"

namespace kyv {

// Copied hull points; the library hull shapes are made over them.
class CollisionHull {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();
    // Holds at least one point, since CheckHull refuses a count of 0; CreateShapeFromModelShape
    // takes the address of element 0 and relies on that.
    btAlignedObjectArray<btVector3> m_points;
};

// A copied triangle mesh (3 floats a vertex, 32-bit indices) with the tree
// built over it at load. Every mesh shape made from it shares the tree.
class CollisionMesh {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();
    CollisionMesh() = default;
    // Copying is ruled out because the destructor deletes m_tree and m_mesh keeps raw pointers
    // into this object's own arrays: a copy would delete the tree twice and read the other
    // object's memory.
    CollisionMesh(const CollisionMesh&) = delete;
    CollisionMesh& operator=(const CollisionMesh&) = delete;
    ~CollisionMesh() { delete m_tree; }

    // m_mesh points into this array and the next one, so neither may be resized once BuildMesh has
    // registered them.
    btAlignedObjectArray<float> m_vertices;
    btAlignedObjectArray<int> m_indices;
    btTriangleIndexVertexArray m_mesh;
    // Owned here and lent to the library shapes, which also refer to m_mesh. Those shapes must
    // therefore be gone before this object is deleted.
    btOptimizedBvh* m_tree = nullptr;
};

namespace {

// Sizes in the image, not of the C++ structs. A body is 12 floats, an extra word, two string
// offsets, the first shape and the shape count: 48 + 4 + 8 + 8 = 68. A shape is 12 floats, an
// extra word, the kind, two string offsets and 12 bytes that depend on the kind: 48 + 4 + 4 + 8 +
// 12 = 76.
constexpr uint32_t kHeaderSize = 24;
constexpr uint32_t kBodySize = 68;
constexpr uint32_t kShapeSize = 76;

// Where the payload starts inside a hull or mesh block, counted from the start of the block. The
// check and build functions share these two values and must keep agreeing on them.
constexpr uint32_t kHullPointsAt = 80;
constexpr uint32_t kMeshDataAt = 240;
// The quantized tree keeps a triangle index in 21 bits.
constexpr uint32_t kMaxMeshTriangles = (1u << 21) - 1;

// Puts the value together byte by byte, lowest first, so the result depends neither on the host's
// byte order nor on the alignment of p.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint16_t ReadU16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}
float ReadF32(const uint8_t* p) {
    const uint32_t bits = ReadU32(p);
    float v;
    // Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
    // Bytes 00 00 80 3F become 0x3F800000, which is 1.0.
    std::memcpy(&v, &bits, 4);
    return v;
}

// Reads count floats; false when one is NaN or infinite.
bool ReadFinite(const uint8_t* p, float* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = ReadF32(p + 4 * i);
        // Stops at the first bad number with the earlier ones already written to out, so a caller
        // must drop its output on false.
        if (!std::isfinite(out[i])) return false;
    }
    return true;
}

// The largest radius, half extent or height a shape record may give: past it
// a body's box would reach the size at which the dynamics world disables it,
// and sizes near the float range break the broadphase's arithmetic.
constexpr float kMaxShapeSize = 100000.0f;

// The sizes of a sphere, box, capsule or wheel record: each must be above 0
// (a capsule's height may be 0, a sphere between its caps) and is held at
// kMaxShapeSize. A size that is not above 0 leaves a sphere, box or capsule
// out (its kind becomes None, so it builds nothing); a wheel builds no
// library shape, and the vehicle check refuses its radius itself. One
// WARNING per refused or held size, naming the file, the shape and the
// field.
void CheckShapeSizes(CollisionModelShape& shape, uint32_t index, const char* file) {
    struct Field {
        // Index into the record's params: 0 to 2 for a box, 0 and 1 for a capsule.
        uint32_t param;
        const char* name;
        bool zeroAllowed;
    };
    static constexpr Field kRadius[] = {{0, "radius", false}};
    static constexpr Field kBox[] = {
        {0, "half extent x", false}, {1, "half extent y", false}, {2, "half extent z", false}};
    static constexpr Field kCapsule[] = {{0, "radius", false}, {1, "height", true}};
    struct Kind {
        CollisionShapeKind kind;
        const char* name;
        const Field* fields;
        size_t count;
        bool leftOut; // by a size that is not above 0
    };
    static constexpr Kind kKinds[] = {
        {CollisionShapeKind::Sphere, "sphere", kRadius, std::size(kRadius), true},
        {CollisionShapeKind::Box, "box", kBox, std::size(kBox), true},
        {CollisionShapeKind::Capsule, "capsule", kCapsule, std::size(kCapsule), true},
        {CollisionShapeKind::Wheel, "wheel", kRadius, std::size(kRadius), false},
    };
    const Kind* match = nullptr;
    for (const Kind& k : kKinds)
        if (int32_t(k.kind) == shape.kind) match = &k;
    // None and kinds outside the table have no sizes to test and pass through unchanged.
    if (match == nullptr) return;
    const char* kind = match->name;
    const Field* fields = match->fields;
    const size_t count = match->count;
    for (size_t f = 0; f < count; ++f) {
        // A reference, so holding the size further down changes the stored record that
        // CreateShapeFromModelShape reads later.
        float& value = shape.params[fields[f].param];
        // Load has already refused NaN and infinity, which matters because NaN would fail both
        // this test and the upper one. A capsule of radius 1 and height 0 passes; a box of 2, 0, 1
        // is refused at its second field.
        if (value < 0.0f || (value == 0.0f && !fields[f].zeroAllowed)) {
            KYV_LOG_WARNING("CollisionModel: '%s' shape %u (%s) %s %g is %s; %s", file, index, kind,
                            fields[f].name, double(value), fields[f].zeroAllowed ? "below 0" : "not above 0",
                            match->leftOut ? "the shape is left out" : "no vehicle takes it");
            if (match->leftOut) shape.kind = int32_t(CollisionShapeKind::None);
            // The first refused size ends the check, so the fields after it are neither tested nor
            // held. A size that is merely too large lets the loop go on to the next field.
            return;
        }
        if (value > kMaxShapeSize) {
            KYV_LOG_WARNING("CollisionModel: '%s' shape %u (%s) %s %g is held at %g", file, index, kind,
                            fields[f].name, double(value), double(kMaxShapeSize));
            value = kMaxShapeSize;
        }
    }
}

// The image as checked so far: sections and the string table.
struct ImageView {
    // Borrowed from the caller of Load. The offsets and sizes below are 64-bit so that sums of
    // 32-bit counts taken from the image cannot wrap.
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t shapesAt = 0;
    uint64_t jointsAt = 0;
    uint64_t stringsAt = 0;
    uint64_t stringsSize = 0;
    uint64_t dataAt = 0;
    uint64_t dataSize = 0;
};

// A string of the table: an offset inside it with its terminator inside it.
bool StringOk(const ImageView& view, uint32_t offset) {
    // Must come before the search, whose length would otherwise wrap below 0. With a table of 10
    // bytes, offset 9 is accepted when byte 9 is the terminator and offset 10 is refused; an empty
    // table refuses every offset.
    if (offset >= view.stringsSize) return false;
    const void* end = std::memchr(view.bytes + view.stringsAt + offset, 0, size_t(view.stringsSize - offset));
    return end != nullptr;
}

// A block of the data area; false (with its message) when it does not fit.
bool BlockOk(const ImageView& view, uint32_t index, uint32_t offset, uint32_t size) {
    // Widened before adding: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
    // pass.
    if (uint64_t(offset) + size > view.dataSize) {
        KYV_LOG_ERROR("CollisionModel: shape %u block [%u, +%u) is outside the data area of %llu bytes",
                      index, offset, size, (unsigned long long)view.dataSize);
        return false;
    }
    return true;
}

// Proves everything BuildHull takes for granted: the head is present, there is at least one point,
// the points lie inside the block and their coordinates are finite.
bool CheckHull(const ImageView& view, uint32_t index, uint32_t offset, uint32_t size) {
    if (!BlockOk(view, index, offset, size)) return false;
    if (size < kHullPointsAt) {
        KYV_LOG_ERROR("CollisionModel: shape %u hull block of %u bytes is shorter than its %u-byte head",
                      index, size, kHullPointsAt);
        return false;
    }
    const uint8_t* block = view.bytes + view.dataAt + offset;
    const uint32_t count = ReadU32(block + 48);
    // A stored point takes 16 bytes. A block of 128 bytes has 48 left after its head and so holds
    // at most three points. The subtraction cannot wrap because shorter blocks were refused above.
    if (count == 0 || uint64_t(count) * 16 > size - kHullPointsAt) {
        KYV_LOG_ERROR("CollisionModel: shape %u hull of %u points does not fit its block of %u bytes", index,
                      count, size);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        float p[3];
        // Tests three of the four floats of a point; the fourth is ignored here and by BuildHull.
        if (!ReadFinite(block + kHullPointsAt + 16ull * i, p, 3)) {
            KYV_LOG_ERROR("CollisionModel: shape %u hull point %u is not finite", index, i);
            return false;
        }
    }
    return true;
}

// The part of a mesh head that both CheckMesh and BuildMesh decode, so that the arrays that were
// checked are the arrays that get copied.
struct MeshLayout {
    uint32_t triangles = 0;
    uint32_t vertices = 0;
    bool wideIndices = false;
    bool wideVertices = false;
};

// Reads as far as byte 223 without a test of its own, so the block must already be known to hold
// its whole head.
MeshLayout ReadMeshLayout(const uint8_t* block) {
    MeshLayout m;
    m.wideIndices = block[176] != 0;
    m.wideVertices = block[177] != 0;
    m.triangles = ReadU32(block + 208);
    m.vertices = ReadU32(block + 220);
    return m;
}

// Proves what BuildMesh takes for granted. The order matters: the head's size before its fields,
// the strides and counts before the total size, and the total size before any vertex or index is
// read.
bool CheckMesh(const ImageView& view, uint32_t index, uint32_t offset, uint32_t size) {
    if (!BlockOk(view, index, offset, size)) return false;
    if (size < kMeshDataAt) {
        KYV_LOG_ERROR("CollisionModel: shape %u mesh block of %u bytes is shorter than its %u-byte head",
                      index, size, kMeshDataAt);
        return false;
    }
    const uint8_t* block = view.bytes + view.dataAt + offset;
    const MeshLayout m = ReadMeshLayout(block);
    // A vertex is four or three floats, and a triangle is three indices of 32 or 16 bits. The
    // stride is per triangle, not per index.
    const uint32_t vertexStride = m.wideVertices ? 16 : 12;
    const uint32_t indexStride = m.wideIndices ? 12 : 6;
    const uint32_t storedIndexStride = ReadU32(block + 216);
    const uint32_t storedVertexStride = ReadU32(block + 228);
    // The sizes below and the copy in BuildMesh use strides derived from the flags, so a block
    // that states other strides would be read at the wrong places.
    if (storedIndexStride != indexStride || storedVertexStride != vertexStride) {
        KYV_LOG_ERROR("CollisionModel: shape %u mesh strides %u/%u do not match its flags (%u/%u)", index,
                      storedIndexStride, storedVertexStride, indexStride, vertexStride);
        return false;
    }
    if (m.triangles == 0 || m.vertices == 0 || m.triangles > kMaxMeshTriangles) {
        KYV_LOG_ERROR("CollisionModel: shape %u mesh of %u triangles over %u vertices is refused", index,
                      m.triangles, m.vertices);
        return false;
    }
    const uint64_t vertexBytes = uint64_t(m.vertices) * vertexStride;
    const uint64_t indexBytes = uint64_t(m.triangles) * indexStride;
    // Four narrow vertices and two narrow triangles need 240 + 48 + 12 = 300 bytes. Passing also
    // bounds the vertex count: at 12 bytes or more each in a 32-bit size, three times the count
    // still fits the int sizes in BuildMesh.
    if (kMeshDataAt + vertexBytes + indexBytes > size) {
        KYV_LOG_ERROR(
            "CollisionModel: shape %u mesh of %u triangles over %u vertices does not fit its block of %u "
            "bytes",
            index, m.triangles, m.vertices, size);
        return false;
    }
    const uint8_t* vertices = block + kMeshDataAt;
    for (uint32_t v = 0; v < m.vertices; ++v) {
        float p[3];
        if (!ReadFinite(vertices + uint64_t(v) * vertexStride, p, 3)) {
            KYV_LOG_ERROR("CollisionModel: shape %u mesh vertex %u is not finite", index, v);
            return false;
        }
    }
    // The indices follow the last vertex directly, without padding.
    const uint8_t* indices = vertices + vertexBytes;
    const uint64_t indexCount = uint64_t(m.triangles) * 3;
    for (uint64_t i = 0; i < indexCount; ++i) {
        const uint32_t vi = m.wideIndices ? ReadU32(indices + 4 * i) : ReadU16(indices + 2 * i);
        // The library uses these indices to reach into the vertex array without testing them, so
        // one past the end would read foreign memory during the tree build or a later query.
        if (vi >= m.vertices) {
            KYV_LOG_ERROR("CollisionModel: shape %u mesh index %u at %llu is past its %u vertices", index, vi,
                          (unsigned long long)i, m.vertices);
            return false;
        }
    }
    return true;
}

// Tests nothing itself and may be called only on a block that CheckHull accepted. The caller owns
// the result.
CollisionHull* BuildHull(const uint8_t* block) {
    const uint32_t count = ReadU32(block + 48);
    auto* hull = new CollisionHull;
    hull->m_points.resize(int(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = block + kHullPointsAt + 16ull * i;
        hull->m_points[int(i)] = btVector3(ReadF32(p), ReadF32(p + 4), ReadF32(p + 8));
    }
    return hull;
}

// Needs a block that CheckMesh accepted. Whatever the stored widths, the copy ends up with three
// floats a vertex and 32-bit indices, so a single library layout covers all four flag
// combinations. The caller owns the result.
CollisionMesh* BuildMesh(const uint8_t* block) {
    const MeshLayout m = ReadMeshLayout(block);
    const uint32_t vertexStride = m.wideVertices ? 16 : 12;
    auto* mesh = new CollisionMesh;
    // Both arrays get their final size before their addresses are handed to the library below;
    // growing them later could move them and leave m_mesh pointing at freed memory.
    mesh->m_vertices.resize(int(m.vertices * 3));
    const uint8_t* vertices = block + kMeshDataAt;
    for (uint32_t v = 0; v < m.vertices; ++v)
        for (uint32_t c = 0; c < 3; ++c)
            mesh->m_vertices[int(v * 3 + c)] = ReadF32(vertices + uint64_t(v) * vertexStride + 4 * c);
    const uint8_t* indices = vertices + uint64_t(m.vertices) * vertexStride;
    mesh->m_indices.resize(int(m.triangles * 3));
    for (uint32_t i = 0; i < m.triangles * 3; ++i)
        mesh->m_indices[int(i)] =
            int(m.wideIndices ? ReadU32(indices + 4ull * i) : ReadU16(indices + 2ull * i));

    btIndexedMesh part;
    part.m_numTriangles = int(m.triangles);
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(&mesh->m_indices[0]);
    // Bytes from one triangle to the next, 12 with a 4-byte int, not from one index to the next.
    part.m_triangleIndexStride = 3 * int(sizeof(int));
    part.m_numVertices = int(m.vertices);
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(&mesh->m_vertices[0]);
    part.m_vertexStride = 3 * int(sizeof(float));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    // The library stores the pointers and does not copy the arrays, which is why they live in the
    // same object as m_mesh.
    mesh->m_mesh.addIndexedMesh(part, PHY_INTEGER);

    // The stored tree is not used: it is built again over the copy, and the
    // bounds are kept so the shapes made later skip their own pass.
    btVector3 aabbMin, aabbMax;
    // Has to run before the tree is built, because the quantized tree scales its node boxes to
    // these bounds.
    mesh->m_mesh.calculateAabbBruteForce(aabbMin, aabbMax);
    mesh->m_mesh.setPremadeAabb(aabbMin, aabbMax);
    mesh->m_tree = new btOptimizedBvh();
    // The true asks for a quantized tree and has to match the flag CreateShapeFromModelShape gives
    // to the mesh shape that uses it.
    mesh->m_tree->build(&mesh->m_mesh, true, aabbMin, aabbMax);
    return mesh;
}

} // namespace

CollisionModel::~CollisionModel() {
    // Does nothing for a model that was never loaded or has already been released, so deleting
    // either is fine.
    Release(this);
}

// Fills an empty model from an image in three steps: check the header and sections, read and check
// every record into local arrays, then build the hulls and meshes and hand all of it over. On
// failure the model is left untouched. On success it keeps no pointer into the image, as strings,
// joints, points and triangles are all copies. A null model or one already loaded is refused
// without a message.
bool CollisionModel::Load(CollisionModel* model, const void* image, uint32_t size, const char* name) {
    if (!model || model->m_loaded) return false;
    if (name == nullptr) name = "collision image";
    if (!image || size < kHeaderSize) {
        KYV_LOG_ERROR("CollisionModel: image of %u bytes is shorter than its %u-byte header",
                      image ? size : 0u, kHeaderSize);
        return false;
    }
    ImageView view;
    view.bytes = static_cast<const uint8_t*>(image);
    view.size = size;
    const uint8_t* head = view.bytes;
    const uint32_t version = ReadU32(head);
    const uint32_t bodyCount = ReadU32(head + 4);
    const uint32_t shapeCount = ReadU32(head + 8);
    const uint32_t jointCount = ReadU32(head + 12);
    const uint32_t reserved = ReadU32(head + 16);
    const uint32_t dataAt = ReadU32(head + 20);
    if (version != kVersion) {
        KYV_LOG_ERROR("Invalid collision model version!");
        return false;
    }
    if (reserved != 0) {
        KYV_LOG_ERROR("CollisionModel: reserved header word is 0x%08x, not 0", reserved);
        return false;
    }
    if (bodyCount == 0) {
        KYV_LOG_ERROR("Number of rigid bodies is zero!");
        return false;
    }
    if (shapeCount == 0) {
        KYV_LOG_ERROR("Number of physics shape is zero!");
        return false;
    }
    // The sections follow one another without gaps. One body and two shapes put the shapes at 24 +
    // 68 = 92 and the joints at 92 + 152 = 244; without joints the strings start at 244 too.
    view.shapesAt = kHeaderSize + uint64_t(kBodySize) * bodyCount;
    view.jointsAt = view.shapesAt + uint64_t(kShapeSize) * shapeCount;
    view.stringsAt = view.jointsAt + uint64_t(CollisionModelJoint::kSize) * jointCount;
    // Whatever lies between the last joint and the data area is the string table. The test also
    // ties the three counts to the image size, so the allocations below cannot be driven far
    // beyond it by a false count.
    if (view.stringsAt > dataAt || dataAt > size) {
        KYV_LOG_ERROR(
            "CollisionModel: %u bodies, %u shapes and %u joints with the data area at %u do not fit %u bytes",
            bodyCount, shapeCount, jointCount, dataAt, size);
        return false;
    }
    view.stringsSize = dataAt - view.stringsAt;
    view.dataAt = dataAt;
    view.dataSize = size - uint64_t(dataAt);

    // Every record is read and checked before a hull or mesh is built.
    std::unique_ptr<CollisionModelBody[]> bodies(new CollisionModelBody[bodyCount]);
    std::unique_ptr<CollisionModelShape[]> shapes(new CollisionModelShape[shapeCount]);
    // Without joints this stays null, which delete[] accepts in Release.
    std::unique_ptr<CollisionModelJoint[]> joints(jointCount ? new CollisionModelJoint[jointCount] : nullptr);
    std::unique_ptr<char[]> strings(new char[size_t(view.stringsSize) + 1]);
    std::memcpy(strings.get(), view.bytes + view.stringsAt, size_t(view.stringsSize));
    // The extra byte ends the copied table with a terminator whatever the image holds there.
    strings[size_t(view.stringsSize)] = 0;

    for (uint32_t i = 0; i < bodyCount; ++i) {
        const uint8_t* r = view.bytes + kHeaderSize + uint64_t(kBodySize) * i;
        CollisionModelBody& body = bodies[i];
        // Hides the parameter of the same name inside this loop: here name is an offset into the
        // string table.
        const uint32_t name = ReadU32(r + 52);
        const uint32_t second = ReadU32(r + 56);
        const uint32_t first = ReadU32(r + 60);
        const uint32_t count = ReadU32(r + 64);
        if (!ReadFinite(r, body.transform, 12)) {
            KYV_LOG_ERROR("CollisionModel: body %u transform is not finite", i);
            return false;
        }
        if (!StringOk(view, name) || !StringOk(view, second)) {
            KYV_LOG_ERROR("CollisionModel: body %u strings %u/%u are outside the string table of %llu bytes",
                          i, name, second, (unsigned long long)view.stringsSize);
            return false;
        }
        // The range may end exactly at the shape count, and a count of 0 is allowed. Ranges are
        // not compared with each other, so two bodies may refer to the same shapes.
        if (uint64_t(first) + count > shapeCount) {
            KYV_LOG_ERROR("CollisionModel: body %u shapes [%u, +%u) are past the %u shapes", i, first, count,
                          shapeCount);
            return false;
        }
        body.extra = ReadU32(r + 48);
        body.name = strings.get() + name;
        body.second = strings.get() + second;
        // Points at records that the next loop fills in. That works because the array was
        // allocated whole and does not move.
        body.shapes = shapes.get() + first;
        body.shapeCount = count;
    }

    for (uint32_t i = 0; i < shapeCount; ++i) {
        const uint8_t* r = view.bytes + view.shapesAt + uint64_t(kShapeSize) * i;
        CollisionModelShape& shape = shapes[i];
        const uint32_t label = ReadU32(r + 56);
        const uint32_t material = ReadU32(r + 60);
        shape.extra = ReadU32(r + 48);
        shape.kind = int32_t(ReadU32(r + 52));
        if (!ReadFinite(r, shape.transform, 12)) {
            KYV_LOG_ERROR("CollisionModel: shape %u transform is not finite", i);
            return false;
        }
        if (!StringOk(view, label) || !StringOk(view, material)) {
            KYV_LOG_ERROR("CollisionModel: shape %u strings %u/%u are outside the string table of %llu bytes",
                          i, label, material, (unsigned long long)view.stringsSize);
            return false;
        }
        shape.label = strings.get() + label;
        shape.material = strings.get() + material;
        const auto kind = CollisionShapeKind(shape.kind);
        // The last 12 bytes of a record depend on its kind: a block size and a block offset for a
        // hull or mesh, three floats for every other kind. Reading one form as the other would
        // give meaningless values.
        if (kind == CollisionShapeKind::ConvexHull || kind == CollisionShapeKind::TriangleMesh) {
            const uint32_t blockSize = ReadU32(r + 64);
            const uint32_t blockAt = ReadU32(r + 68);
            if (blockSize == 0) continue; // no object: the record builds no shape
            if (kind == CollisionShapeKind::ConvexHull ? !CheckHull(view, i, blockAt, blockSize)
                                                       : !CheckMesh(view, i, blockAt, blockSize))
                return false;
        } else if (!ReadFinite(r + 64, shape.params, 3)) {
            KYV_LOG_ERROR("CollisionModel: shape %u parameters are not finite", i);
            return false;
        } else {
            // Comes after the test for finite numbers and may turn the kind into None, but never
            // into a hull or mesh, so the build loop further down still selects the records that
            // were checked.
            CheckShapeSizes(shape, i, name);
        }
    }

    for (uint32_t i = 0; i < jointCount; ++i) {
        const uint8_t* r = view.bytes + view.jointsAt + uint64_t(CollisionModelJoint::kSize) * i;
        CollisionModelJoint& joint = joints[i];
        // The joint is kept as raw bytes. Of its fields, only the string offset is read and
        // checked here.
        std::memcpy(joint.bytes, r, CollisionModelJoint::kSize);
        const uint32_t name = ReadU32(r + CollisionModelJoint::kStringAt);
        if (!StringOk(view, name)) {
            KYV_LOG_ERROR("CollisionModel: joint %u string %u is outside the string table of %llu bytes", i,
                          name, (unsigned long long)view.stringsSize);
            return false;
        }
        joint.name = strings.get() + name;
    }

    // The image is sound: build the hulls and meshes from their blocks.
    for (uint32_t i = 0; i < shapeCount; ++i) {
        CollisionModelShape& shape = shapes[i];
        const auto kind = CollisionShapeKind(shape.kind);
        // This choice and the test for an empty block mirror the checking loop. Building a record
        // that loop skipped would hand an unchecked block to BuildHull or BuildMesh.
        if (kind != CollisionShapeKind::ConvexHull && kind != CollisionShapeKind::TriangleMesh) continue;
        const uint8_t* r = view.bytes + view.shapesAt + uint64_t(kShapeSize) * i;
        const uint32_t blockSize = ReadU32(r + 64);
        if (blockSize == 0) continue;
        const uint8_t* block = view.bytes + view.dataAt + ReadU32(r + 68);
        if (kind == CollisionShapeKind::ConvexHull)
            shape.hull = BuildHull(block);
        else
            shape.mesh = BuildMesh(block);
    }

    // Releasing hands over the same allocations, so the string and shape pointers stored in the
    // records stay valid. No return of false may be put between the build loop and this point
    // without first deleting the hulls and meshes, which the local arrays do not free.
    model->m_bodies = bodies.release();
    model->m_shapes = shapes.release();
    model->m_joints = joints.release();
    model->m_strings = strings.release();
    model->m_bodyCount = bodyCount;
    model->m_shapeCount = shapeCount;
    model->m_jointCount = jointCount;
    // Set once everything is in place, because Release uses this flag to decide whether there is
    // anything to free.
    model->m_loaded = true;
    return true;
}

// Frees what Load handed over and returns the model to its empty state, so it can be loaded again
// and a second call does nothing. Library shapes made from its meshes must be destroyed first.
void CollisionModel::Release(CollisionModel* model) {
    if (!model || !model->m_loaded) return;
    for (uint32_t i = 0; i < model->m_shapeCount; ++i) {
        // Hulls and meshes are reached through the shape records and so must go before the array
        // of records. Records without one hold null, which delete ignores.
        delete model->m_shapes[i].hull;
        delete model->m_shapes[i].mesh;
    }
    delete[] model->m_bodies;
    delete[] model->m_shapes;
    delete[] model->m_joints;
    delete[] model->m_strings;
    model->m_bodies = nullptr;
    model->m_shapes = nullptr;
    model->m_joints = nullptr;
    model->m_strings = nullptr;
    model->m_bodyCount = model->m_shapeCount = model->m_jointCount = 0;
    model->m_loaded = false;
}

// Returns a new shape that the caller owns, or null when the record builds nothing. The margin is
// used for boxes alone.
btCollisionShape* CreateShapeFromModelShape(const CollisionModelShape& shape, float margin) {
    const float* p = shape.params;
    switch (CollisionShapeKind(shape.kind)) {
    case CollisionShapeKind::Sphere:
        return new btSphereShape(p[0]);
    case CollisionShapeKind::Box:
        // The library counts a box's collision margin as part of the half extents it is given. A
        // stored 0.5 with a margin of 0.04 becomes 0.54.
        return new btBoxShape(btVector3(p[0] + margin, p[1] + margin, p[2] + margin));
    case CollisionShapeKind::Capsule:
        // The height is the distance between the centres of the two caps, along Y: radius 1 and
        // height 2 give a capsule 4 long.
        return new btCapsuleShape(p[0], p[1]);
    case CollisionShapeKind::ConvexHull:
        if (!shape.hull) return nullptr;
        // The stride steps over the unused fourth component of each btVector3. The library shape
        // makes its own copy of the points.
        return new btConvexHullShape(&shape.hull->m_points[0].x(), shape.hull->m_points.size(),
                                     sizeof(btVector3));
    case CollisionShapeKind::TriangleMesh: {
        if (!shape.mesh) return nullptr;
        // The false keeps the constructor from building a tree of its own; the shared one is
        // attached on the next line and is not deleted with the shape. Without that call the shape
        // would have no tree to query.
        auto* mesh = new btBvhTriangleMeshShape(&shape.mesh->m_mesh, true, false);
        mesh->setOptimizedBvh(shape.mesh->m_tree);
        return mesh;
    }
    // Covers None, wheels and kind numbers this function does not know, so callers must expect
    // null.
    default:
        return nullptr;
    }
}

btTransform ModelTransformToTransform(const float transform[12]) {
    const float* t = transform;
    // The first nine floats are the basis row by row and the last three the origin. The rows 0 -1
    // 0, 1 0 0, 0 0 1 turn the X axis onto the Y axis.
    const btMatrix3x3 basis(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8]);
    return btTransform(basis, btVector3(t[9], t[10], t[11]));
}

Matrix4 ModelTransformToMatrix(const float transform[12]) {
    // Goes through the library transform, so the float layout is decoded in one place and both
    // forms agree.
    return TransformToMatrix(ModelTransformToTransform(transform));
}

CollisionModel* LoadCollisionModelImage(const void* image, uint32_t size, const char* name) {
    auto* model = new CollisionModel;
    if (!CollisionModel::Load(model, image, size, name)) {
        // A failed Load leaves the model marked as not loaded, so its destructor has nothing to
        // free.
        delete model;
        return nullptr;
    }
    return model;
}

void ReleaseCollisionModelImage(CollisionModel* model) {
    // The destructor calls Release, so hulls, meshes and records go with the model; null is
    // accepted.
    delete model;
}

} // namespace kyv
