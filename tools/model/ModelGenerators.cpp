/*
 * Builds test and game models, with their animations, straight from constants and saves them under
 * a base path. A Make function fills a description: the header's slot count, the bones, the meshes
 * and the bounds. Geometry gathers in a vertex array and an index array through the Append
 * helpers, and MakeMesh then turns the pair into a mesh that is tied to a range of bones. Bone
 * binds are given in model space but animation keys relative to the parent bone, and tracks name
 * bones by index, so a model's bone order and its animation have to change together. The Write
 * functions save the model first and then its animations, and stop at the first failure.
 */
#include "tools/model/ModelGenerators.h"

#include "render/VertexFormats.h"

#include <algorithm>
#include <cmath>

namespace kyv::modeltool {

namespace {

// Vertex formats handed to MakeMesh. Rigid meshes take 14, the batched copies that carry a copy
// number in the first blend index take 15, and meshes whose vertices carry bone indices with
// weights take 16.
constexpr uint32_t kFormatXNT = 14;
constexpr uint32_t kFormatXNTI = 15;
constexpr uint32_t kFormatXNTIW = 16;

// The place is in model space even when the bone has a parent, so a child's offset is the
// difference of the two places. Negating the translation gives the inverse bind only because the
// bind holds no rotation or scale.
ModelBoneDesc MakeBone(const char* name, int32_t parent, float x, float y, float z) {
    ModelBoneDesc bone;
    bone.name = name;
    bone.parent = parent;
    TranslationMatrix(bone.bind, x, y, z);
    TranslationMatrix(bone.inverseBind, -x, -y, -z);
    return bone;
}

// The corners are in model space, whatever the bone's own place: the bone decides what moves the
// box, not where it rests. One call makes one mesh, so callers that want several boxes in a single
// mesh use AppendBox directly.
ModelMeshDesc BoxMesh(const float (&minimum)[3], const float (&maximum)[3], uint16_t slot, int32_t bone) {
    std::vector<VertexDesc> vertices;
    std::vector<uint16_t> indices;
    AppendBox(vertices, indices, minimum, maximum);
    ModelMeshDesc mesh = MakeMesh(kFormatXNT, vertices, indices, slot);
    mesh.firstBone = bone;
    mesh.boneCount = 1;
    return mesh;
}

// Points are a flat run of x, y, z, so the index modulo 3 is the axis and the length has to be a
// multiple of three. An empty run leaves the header's bounds as they were. For {-1, 0, 2, 3, -4,
// 1} the bounds become (-1, -4, 1) to (3, 0, 2).
void ComputeBounds(ModelFileDesc& model, const std::vector<float>& points) {
    for (size_t i = 0; i < points.size(); ++i) {
        const size_t axis = i % 3;
        // The first three values are taken unconditionally, so the result doesn't depend on what
        // the header held before.
        if (i < 3 || points[i] < model.header.boundsMin[axis]) model.header.boundsMin[axis] = points[i];
        if (i < 3 || points[i] > model.header.boundsMax[axis]) model.header.boundsMax[axis] = points[i];
    }
}

struct Vec3f {
    float x, y, z;
};

// One flat triangle facing the normal: the corners are taken in the order
// that makes it front-facing (counter-clockwise seen from the normal's side).
void AppendTriangle(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices,
                    const Vec3f (&corners)[3], const Vec3f& normal) {
    const Vec3f& p = corners[0];
    const Vec3f& q = corners[1];
    const Vec3f& s = corners[2];
    const Vec3f e1{q.x - p.x, q.y - p.y, q.z - p.z};
    const Vec3f e2{s.x - p.x, s.y - p.y, s.z - p.z};
    // The cross product of the two edges, dotted with the wanted normal: positive when p, q, s run
    // counter-clockwise seen from the normal's side. With p at the origin, q at (1, 0, 0) and s at
    // (0, 1, 0) the product is (0, 0, 1), so a normal of +z gives 1 and keeps the order, while -z
    // gives -1 and swaps the last two corners.
    const float facing = (e1.y * e2.z - e1.z * e2.y) * normal.x + (e1.z * e2.x - e1.x * e2.z) * normal.y +
                         (e1.x * e2.y - e1.y * e2.x) * normal.z;
    // Read before the vertices go in, so it is the index of the first corner. Indices are 16-bit,
    // which limits one array to 65536 vertices.
    const uint16_t base = uint16_t(vertices.size());
    for (const Vec3f& c : corners) {
        VertexDesc v;
        v.position[0] = c.x;
        v.position[1] = c.y;
        v.position[2] = c.z;
        v.normal[0] = normal.x;
        v.normal[1] = normal.y;
        v.normal[2] = normal.z;
        vertices.push_back(v);
    }
    // A triangle without area, or one edge-on to the normal, gives 0 and keeps the order it came
    // in.
    if (facing >= 0.0f)
        indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    else
        indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1)});
}

// A flat quad of corners in order round its edge, as two triangles.
void AppendQuad(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices, const Vec3f (&corners)[4],
                const Vec3f& normal) {
    // Both halves share the diagonal from corner 0 to corner 2, which is why the corners must run
    // round the edge: in crossed order the halves would overlap. Each half settles its own winding
    // from the normal, so callers may go round either way. A quad costs six vertices, as the
    // halves share none.
    AppendTriangle(vertices, indices, {corners[0], corners[1], corners[2]}, normal);
    AppendTriangle(vertices, indices, {corners[0], corners[2], corners[3]}, normal);
}

// A wheel bone's name and its centre in model space.
struct WheelPlace {
    const char* name;
    float x, y, z;
};
// Height of the body bone, the parent of the wheels. MakeWheelSpin subtracts it to turn wheel
// heights into offsets from that parent.
constexpr float kBodyY = 0.7f;
// The order is fixed by use: entry w becomes bone 2 + w in MakeBoxVehicle, and MakeWheelSpin
// addresses the same index.
constexpr WheelPlace kWheels[4] = {
    {"wheel_fl", -1.0f, 0.4f, 1.3f},
    {"wheel_fr", 1.0f, 0.4f, 1.3f},
    {"wheel_rl", -1.0f, 0.4f, -1.3f},
    {"wheel_rr", 1.0f, 0.4f, -1.3f},
};

// The truck matches its collision model (tools/mdpgen/demo/truck.txt): a
// chassis 0.2 above the origin and four wheels of radius 0.35, the nose
// towards negative z and the left side at negative x.
struct TruckWheelPlace {
    const char* name;
    float x, y, z;
};
constexpr float kTruckBodyY = 0.2f;
// Used to widen the truck's bounds; the wheel model itself takes its radius from
// kTruckWheelPartRadius.
constexpr float kTruckWheelRadius = 0.35f;
// The truck's material slots (its .mdf files list them in this order).
constexpr uint16_t kTruckPaint = 0;
constexpr uint16_t kTruckTrim = 1;
constexpr uint16_t kTruckBumper = 2;
constexpr uint16_t kTruckGlass = 3;
constexpr uint16_t kTruckHeadLamp = 4;
constexpr uint16_t kTruckStopLamp = 5;
// MakeTruck makes one mesh for each slot below this count, so a block with a slot at or above it
// would be left out without an error.
constexpr uint16_t kTruckSlotCount = 6;
// Centres in model space, like the boxes: -0.1 lies 0.3 below the body bone at 0.2. They follow
// root and body, so they become bones 2 to 5.
constexpr TruckWheelPlace kTruckWheels[4] = {
    {"FL", -0.8f, -0.1f, -1.3f},
    {"FR", 0.8f, -0.1f, -1.3f},
    {"RL", -0.8f, -0.1f, 1.3f},
    {"RR", 0.8f, -0.1f, 1.3f},
};

} // namespace

// Adds 24 vertices and 36 indices. Corners are not shared between faces, because each face needs
// its own normal and its own 0 to 1 texture square. Minimum must lie below maximum on each axis,
// or the faces wind inwards against their normals. Blend indices and weights are left alone.
void AppendBox(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices, const float (&minimum)[3],
               const float (&maximum)[3]) {
    // Per face: the axis of its normal, the normal's sign; corners walk the
    // other two axes.
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            // Taking the axes in cyclic order makes u cross v point along the positive axis. For
            // axis 1, u is z and v is x, and z cross x is +y; the corner walk below is therefore
            // counter-clockwise seen from the positive side.
            const int u = (axis + 1) % 3;
            const int v = (axis + 2) % 3;
            const uint16_t base = uint16_t(vertices.size());
            static constexpr float kCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (const auto& corner : kCorner) {
                VertexDesc vertex;
                vertex.position[axis] = side ? maximum[axis] : minimum[axis];
                vertex.position[u] = corner[0] ? maximum[u] : minimum[u];
                vertex.position[v] = corner[1] ? maximum[v] : minimum[v];
                vertex.normal[0] = vertex.normal[1] = vertex.normal[2] = 0.0f;
                vertex.normal[axis] = side ? 1.0f : -1.0f;
                vertex.uv0[0] = corner[0];
                vertex.uv0[1] = corner[1];
                vertices.push_back(vertex);
            }
            // Both sides wind the same way seen from outside.
            if (side) {
                // On the maximum side the corner walk is already counter-clockwise from outside,
                // so the triangles are 0 1 2 and 0 2 3.
                indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base,
                                               uint16_t(base + 2), uint16_t(base + 3)});
            } else {
                // From the minimum side the same walk looks clockwise, so the last two indices of
                // both triangles are exchanged.
                indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1), base,
                                               uint16_t(base + 3), uint16_t(base + 2)});
            }
        }
    }
}

// The argument is half the edge: 0.5 gives a cube of edge 1, centred on the root bone.
ModelFileDesc MakeCube(float half) {
    ModelFileDesc model;
    model.header.slotCount = 1;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    const float minimum[3] = {-half, -half, -half};
    const float maximum[3] = {half, half, half};
    model.meshes.push_back(BoxMesh(minimum, maximum, 0, 0));
    ComputeBounds(model, {-half, -half, -half, half, half, half});
    return model;
}

// Bones come out as 0 root, 1 body, 2 to 5 the wheels and 6 the antenna. Ten meshes follow in two
// equal sets of five, the body in slot 0 and the wheels in slot 1.
ModelFileDesc MakeBoxVehicle() {
    ModelFileDesc model;
    model.header.slotCount = 2;
    auto& bones = model.skeleton.bones;
    bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    bones.push_back(MakeBone("body", 0, 0.0f, kBodyY, 0.0f));
    for (const WheelPlace& wheel : kWheels)
        bones.push_back(MakeBone(wheel.name, 1, wheel.x, wheel.y, wheel.z));
    // Comes after the wheels so that it doesn't shift their indices. No mesh is tied to it.
    bones.push_back(MakeBone("antenna", 1, 0.6f, 1.2f, -1.6f));

    std::vector<float> points;
    // Both passes build the same boxes, so the second adds meshes but can't change the bounds.
    for (int lod = 0; lod < 2; ++lod) {
        const float bodyMin[3] = {-0.9f, 0.3f, -2.0f};
        const float bodyMax[3] = {0.9f, 1.1f, 2.0f};
        model.meshes.push_back(BoxMesh(bodyMin, bodyMax, 0, 1));
        points.insert(points.end(), {bodyMin[0], bodyMin[1], bodyMin[2], bodyMax[0], bodyMax[1], bodyMax[2]});
        for (int w = 0; w < 4; ++w) {
            const WheelPlace& wheel = kWheels[w];
            // A wheel is 0.4 wide and 0.8 high and long. The one at (-1.0, 0.4, 1.3) spans x -1.2
            // to -0.8, y 0 to 0.8 and z 0.9 to 1.7, so it stands on y = 0 and reaches 0.3 beyond
            // the body's side.
            const float wheelMin[3] = {wheel.x - 0.2f, wheel.y - 0.4f, wheel.z - 0.4f};
            const float wheelMax[3] = {wheel.x + 0.2f, wheel.y + 0.4f, wheel.z + 0.4f};
            // Wheel w hangs on bone 2 + w, which holds as long as the wheels are pushed straight
            // after root and body.
            model.meshes.push_back(BoxMesh(wheelMin, wheelMax, 1, 2 + w));
            points.insert(points.end(),
                          {wheelMin[0], wheelMin[1], wheelMin[2], wheelMax[0], wheelMax[1], wheelMax[2]});
        }
    }
    for (int level = 0; level < 4; ++level) {
        // Five is the number of meshes one pass above pushes, the body and four wheels. A box
        // added to the pass has to be counted here too.
        model.header.lodBoundaries[level] = 5;
        model.header.lodDistances[level] = 400.0f;
    }
    ComputeBounds(model, points);
    return model;
}

// The body is one mesh per material slot, in slot order, all on the body bone. The wheels get
// bones but no geometry here; they count only towards the bounds.
ModelFileDesc MakeTruck() {
    ModelFileDesc model;
    model.header.slotCount = kTruckSlotCount;
    auto& bones = model.skeleton.bones;
    bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    bones.push_back(MakeBone("body", 0, 0.0f, kTruckBodyY, 0.0f));
    for (const TruckWheelPlace& wheel : kTruckWheels) bones.push_back(MakeBone(wheel.name, 1, wheel.x, wheel.y, wheel.z));
    // The exhaust pipes' ends under the rear bumper, the middle of the cab's
    // roof and the engine under the bonnet: where the vehicle's effects and
    // parts attach. The lamps: head lamps in the nose, stop lamps in the
    // back of the bed's side walls (left before right).
    bones.push_back(MakeBone("Smoke_01", 1, -0.45f, -0.15f, 1.98f));
    bones.push_back(MakeBone("Smoke_02", 1, 0.45f, -0.15f, 1.98f));
    // Its z is the middle of the cab box, (-1.05 + 0.3) / 2 = -0.375, and its height the cab's
    // top, 0.6. Moving the cab in the block table means moving this bone.
    bones.push_back(MakeBone("Roof", 1, 0.0f, 0.6f, -0.375f));
    bones.push_back(MakeBone("Engine", 1, 0.0f, 0.3f, -1.5f));
    // The centre of the left head lamp's box: x from -0.73 to -0.47, y from 0.12 to 0.25 and z
    // from -1.965 to -1.945 give (-0.6, 0.185, -1.955). Bone and box are separate numbers and must
    // be moved together.
    bones.push_back(MakeBone("Light_01", 1, -0.6f, 0.185f, -1.955f));
    bones.push_back(MakeBone("Light_02", 1, 0.6f, 0.185f, -1.955f));
    // Likewise the centre of the left stop lamp's box, with z rounded from 1.9575 to 1.958.
    bones.push_back(MakeBone("Stop_01", 1, -0.77f, 0.22f, 1.958f));
    bones.push_back(MakeBone("Stop_02", 1, 0.77f, 0.22f, 1.958f));
    // A carried flag stands here: on top of the left side wall of the bed,
    // just ahead of the tailgate.
    bones.push_back(MakeBone("Flag_01", 1, -0.77f, 0.32f, 1.8f));

    // One box of the body: its material slot and its two corners in model space, min below max on
    // each axis as AppendBox needs. Blocks of one slot may stand anywhere in the table, since they
    // are picked out by slot.
    struct Block {
        uint16_t slot;
        float min[3], max[3];
    };
    // A pickup of boxes, the nose towards -z: bonnet and cab, the bed behind
    // the cab, the frame under both. The wheels are parts at the wheel bones.
    static constexpr Block kBlocks[] = {
        // Paint: the bonnet with the cab's lower half, the cab, the bed's
        // floor, side walls, headboard and tailgate.
        {kTruckPaint, {-0.82f, 0.0f, -1.95f}, {0.82f, 0.3f, 0.3f}},
        {kTruckPaint, {-0.78f, 0.3f, -1.05f}, {0.78f, 0.6f, 0.3f}},
        {kTruckPaint, {-0.82f, 0.0f, 0.36f}, {0.82f, 0.1f, 1.95f}},
        {kTruckPaint, {-0.82f, 0.1f, 0.36f}, {-0.72f, 0.32f, 1.95f}},
        {kTruckPaint, {0.72f, 0.1f, 0.36f}, {0.82f, 0.32f, 1.95f}},
        {kTruckPaint, {-0.72f, 0.1f, 0.36f}, {0.72f, 0.32f, 0.44f}},
        {kTruckPaint, {-0.72f, 0.1f, 1.87f}, {0.72f, 0.32f, 1.95f}},
        // The rear wheels' wells in the bed.
        {kTruckPaint, {-0.72f, 0.1f, 0.9f}, {-0.58f, 0.28f, 1.7f}},
        {kTruckPaint, {0.58f, 0.1f, 0.9f}, {0.72f, 0.28f, 1.7f}},
        // Trim: the frame, the grille, the mirrors and the exhaust pipes.
        {kTruckTrim, {-0.5f, -0.22f, -1.85f}, {0.5f, 0.0f, 1.85f}},
        {kTruckTrim, {-0.45f, 0.06f, -1.96f}, {0.45f, 0.24f, -1.95f}},
        {kTruckTrim, {-0.9f, 0.4f, -0.98f}, {-0.78f, 0.48f, -0.93f}},
        {kTruckTrim, {0.78f, 0.4f, -0.98f}, {0.9f, 0.48f, -0.93f}},
        {kTruckTrim, {-0.49f, -0.19f, 1.4f}, {-0.41f, -0.11f, 1.98f}},
        {kTruckTrim, {0.41f, -0.19f, 1.4f}, {0.49f, -0.11f, 1.98f}},
        // Bumpers, front and rear, out to the full length.
        {kTruckBumper, {-0.86f, -0.1f, -2.0f}, {0.86f, 0.08f, -1.93f}},
        {kTruckBumper, {-0.86f, -0.08f, 1.93f}, {0.86f, 0.06f, 2.0f}},
        // Glass: windscreen, side windows, rear window, just outside the cab.
        {kTruckGlass, {-0.68f, 0.34f, -1.06f}, {0.68f, 0.56f, -1.05f}},
        {kTruckGlass, {-0.79f, 0.36f, -0.95f}, {-0.78f, 0.56f, 0.2f}},
        {kTruckGlass, {0.78f, 0.36f, -0.95f}, {0.79f, 0.56f, 0.2f}},
        {kTruckGlass, {-0.6f, 0.38f, 0.3f}, {0.6f, 0.55f, 0.31f}},
        // Lamps round the light bones.
        {kTruckHeadLamp, {-0.73f, 0.12f, -1.965f}, {-0.47f, 0.25f, -1.945f}},
        {kTruckHeadLamp, {0.47f, 0.12f, -1.965f}, {0.73f, 0.25f, -1.945f}},
        {kTruckStopLamp, {-0.81f, 0.14f, 1.95f}, {-0.73f, 0.3f, 1.965f}},
        {kTruckStopLamp, {0.73f, 0.14f, 1.95f}, {0.81f, 0.3f, 1.965f}},
    };
    std::vector<float> points;
    // Goes through the whole table once per slot, so the mesh index equals the slot. A block
    // passes the test below in just one of the rounds and so enters the bounds once.
    for (uint16_t slot = 0; slot < kTruckSlotCount; ++slot) {
        std::vector<VertexDesc> vertices;
        std::vector<uint16_t> indices;
        for (const Block& block : kBlocks) {
            if (block.slot != slot) continue;
            AppendBox(vertices, indices, block.min, block.max);
            points.insert(points.end(), {block.min[0], block.min[1], block.min[2], block.max[0], block.max[1],
                                         block.max[2]});
        }
        ModelMeshDesc mesh = MakeMesh(kFormatXNT, vertices, indices, slot);
        // Bone 1 is the body. The blocks keep their model space places; the body bone's height of
        // 0.2 is not taken off them.
        mesh.firstBone = 1;
        mesh.boneCount = 1;
        model.meshes.push_back(mesh);
    }
    // The bounds take in the wheels that the parts put at the wheel bones.
    for (const TruckWheelPlace& wheel : kTruckWheels) {
        // The wheels decide the bottom of the bounds: a centre at -0.1 less the radius 0.35 is
        // -0.45, below the frame's -0.22. Without them the bounds would cut through the wheels.
        const float r = kTruckWheelRadius, w = kTruckWheelPartHalfWidth;
        points.insert(points.end(),
                      {wheel.x - w, wheel.y - r, wheel.z - r, wheel.x + w, wheel.y + r, wheel.z + r});
    }
    ComputeBounds(model, points);
    return model;
}

// The axle runs along x through the root bone. Slot 0 is the tyre and slot 1 the hub; both are
// built as flat faces, one set per angle step. A step adds three quads to the tyre, the tread and
// two walls, and two quads with two triangles to the hub.
ModelFileDesc MakeTruckWheel() {
    ModelFileDesc model;
    model.header.slotCount = 2;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    const float r = kTruckWheelPartRadius;
    const float w = kTruckWheelPartHalfWidth;
    // The rim's radius is a share of the tyre's, so it keeps its proportion when the radius
    // changes.
    const float hubRadius = r * kTruckWheelHubShare;
    // How far from the middle the hub's discs stand. The share has to stay below 1 and the depth
    // below the half width, or the walls and the sunk discs turn inside out.
    const float hubX = w - kTruckWheelHubDepth;
    // The point at angle step i of a circle of the radius about the x axis.
    auto at = [](float x, float radius, float step) {
        // Step 0 points along +y and steps turn towards +z: a quarter of kTruckWheelSides gives
        // (x, 0, radius). The step is a float so that half steps can be asked for.
        const float angle = 2.0f * 3.14159265f * step / float(kTruckWheelSides);
        return Vec3f{x, radius * std::cos(angle), radius * std::sin(angle)};
    };
    std::vector<VertexDesc> tyre, hub;
    std::vector<uint16_t> tyreIndices, hubIndices;
    for (int i = 0; i < kTruckWheelSides; ++i) {
        // The last b equals kTruckWheelSides, a full turn, which brings the ring back to step 0.
        // The half step gives the direction square to the flat facet between a and b.
        const float a = float(i), b = float(i + 1), mid = float(i) + 0.5f;
        // The tread, its normal through the middle of the step.
        const Vec3f out = at(0.0f, 1.0f, mid);
        AppendQuad(tyre, tyreIndices, {at(-w, r, a), at(w, r, a), at(w, r, b), at(-w, r, b)}, out);
        // The inside of the rim, facing the axle.
        const Vec3f in{0.0f, -out.y, -out.z};
        // Two strips line the rim, one on each side, from the disc's plane out to the tyre's wall.
        // The space between the two discs stays open inside the wheel and can't be seen.
        AppendQuad(hub, hubIndices,
                   {at(hubX, hubRadius, a), at(w, hubRadius, a), at(w, hubRadius, b), at(hubX, hubRadius, b)},
                   in);
        AppendQuad(
            hub, hubIndices,
            {at(-w, hubRadius, a), at(-hubX, hubRadius, a), at(-hubX, hubRadius, b), at(-w, hubRadius, b)},
            in);
        // The two sides are mirror images. Mirroring x reverses the corners' turn, and the winding
        // test in AppendTriangle puts that right from the facing normal.
        for (const float side : {-1.0f, 1.0f}) {
            const Vec3f facing{side, 0.0f, 0.0f};
            // The tyre's wall from the tread in to the rim; the hub's disc
            // sunk into the rim.
            AppendQuad(tyre, tyreIndices,
                       {at(side * w, r, a), at(side * w, r, b), at(side * w, hubRadius, b),
                        at(side * w, hubRadius, a)},
                       facing);
            // A slice of the disc: a radius of 0 puts the first corner on the axle whatever the
            // step.
            AppendTriangle(
                hub, hubIndices,
                {at(side * hubX, 0.0f, a), at(side * hubX, hubRadius, a), at(side * hubX, hubRadius, b)},
                facing);
        }
    }
    // The position in both arrays is the material slot, so they must list tyre and hub in the same
    // order.
    const std::vector<VertexDesc>* vertices[2] = {&tyre, &hub};
    const std::vector<uint16_t>* indices[2] = {&tyreIndices, &hubIndices};
    for (uint16_t slot = 0; slot < 2; ++slot) {
        ModelMeshDesc mesh = MakeMesh(kFormatXNT, *vertices[slot], *indices[slot], slot);
        mesh.firstBone = 0;
        mesh.boneCount = 1;
        model.meshes.push_back(mesh);
    }
    // Taken from the full circle of the tread; the facets touch it at their corners and lie inside
    // it between them.
    ComputeBounds(model, {-w, -r, -r, w, r, r});
    return model;
}

// The posts stand on y = 0, so the root bone lies in the plane of the feet. All eight boxes share
// one mesh, one slot and one bone.
ModelFileDesc MakeRoofRack() {
    ModelFileDesc model;
    model.header.slotCount = 1;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    std::vector<VertexDesc> vertices;
    std::vector<uint16_t> indices;
    // The rack is 1.2 wide, 1.6 long and 0.2 high. Rails and posts are 0.05 thick, which puts the
    // rails between y = 0.15 and 0.2.
    constexpr float kHalfX = 0.6f, kHalfZ = 0.8f, kRail = 0.05f, kTop = 0.2f;
    // Two side rails along z, two cross rails along x, four posts.
    const float boxes[8][2][3] = {
        {{-kHalfX, kTop - kRail, -kHalfZ}, {-kHalfX + kRail, kTop, kHalfZ}},
        {{kHalfX - kRail, kTop - kRail, -kHalfZ}, {kHalfX, kTop, kHalfZ}},
        {{-kHalfX, kTop - kRail, -kHalfZ}, {kHalfX, kTop, -kHalfZ + kRail}},
        {{-kHalfX, kTop - kRail, kHalfZ - kRail}, {kHalfX, kTop, kHalfZ}},
        {{-kHalfX, 0.0f, -kHalfZ}, {-kHalfX + kRail, kTop, -kHalfZ + kRail}},
        {{kHalfX - kRail, 0.0f, -kHalfZ}, {kHalfX, kTop, -kHalfZ + kRail}},
        {{-kHalfX, 0.0f, kHalfZ - kRail}, {-kHalfX + kRail, kTop, kHalfZ}},
        {{kHalfX - kRail, 0.0f, kHalfZ - kRail}, {kHalfX, kTop, kHalfZ}},
    };
    // Where rails meet posts the boxes overlap; nothing is cut away. Eight boxes make 192 vertices
    // and 288 indices.
    for (const auto& box : boxes) AppendBox(vertices, indices, box[0], box[1]);
    ModelMeshDesc mesh = MakeMesh(kFormatXNT, vertices, indices, 0);
    mesh.firstBone = 0;
    mesh.boneCount = 1;
    model.meshes.push_back(mesh);
    ComputeBounds(model, {-kHalfX, 0.0f, -kHalfZ, kHalfX, kTop, kHalfZ});
    return model;
}

// Slot 0 is the frame, two posts and a beam, and slot 1 the lamp housings. The light bones come
// after the root, but both meshes hang on the root, so moving a light bone doesn't move its
// housing.
ModelFileDesc MakeCheckpointGate() {
    ModelFileDesc model;
    model.header.slotCount = 2;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    // The post's width is added outside the half opening, so the whole opening stays clear between
    // the posts.
    constexpr float kOuter = kGateHalfOpening + kGatePostWidth;
    constexpr float kHalfDepth = kGatePostWidth * 0.5f;
    // Half way up the beam, whose underside is kGateClearance and whose top is kGateTop.
    constexpr float kLightY = (kGateClearance + kGateTop) * 0.5f;
    constexpr float kHousing = 0.2f; // half the lamp housing's width and height
    std::vector<VertexDesc> frame;
    std::vector<uint16_t> frameIndices;
    // The beam rests on the posts and spans them to their outer faces. The posts reach down to
    // kGatePostFoot, which is also the bottom of the bounds.
    const float boxes[3][2][3] = {
        {{-kOuter, kGatePostFoot, -kHalfDepth}, {-kGateHalfOpening, kGateClearance, kHalfDepth}},
        {{kGateHalfOpening, kGatePostFoot, -kHalfDepth}, {kOuter, kGateClearance, kHalfDepth}},
        {{-kOuter, kGateClearance, -kHalfDepth}, {kOuter, kGateTop, kHalfDepth}},
    };
    for (const auto& box : boxes) AppendBox(frame, frameIndices, box[0], box[1]);
    ModelMeshDesc frameMesh = MakeMesh(kFormatXNT, frame, frameIndices, 0);
    frameMesh.firstBone = 0;
    frameMesh.boneCount = 1;
    model.meshes.push_back(frameMesh);

    // The lights split the opening into equal parts; each housing sits on
    // the beam's +z face with its bone at the housing's front.
    std::vector<VertexDesc> lamps;
    std::vector<uint16_t> lampIndices;
    // One name per light. If kGateLights grew without new names here, the added entries would be
    // null pointers handed to MakeBone.
    static const char* const kLightNames[kGateLights] = {"Light_01", "Light_02", "Light_03", "Light_04"};
    for (int i = 0; i < kGateLights; ++i) {
        // The centre of part i of the opening. With four lights and a half opening H the places
        // are -0.75 H, -0.25 H, 0.25 H and 0.75 H.
        const float x = -kGateHalfOpening + 2.0f * kGateHalfOpening * (float(i) + 0.5f) / float(kGateLights);
        model.skeleton.bones.push_back(MakeBone(kLightNames[i], 0, x, kLightY, kGateLightZ));
        // The housing is a box 0.4 wide and high that starts on the beam's face. kGateLightZ must
        // exceed half the post's width, or its two z limits change places.
        const float lo[3] = {x - kHousing, kLightY - kHousing, kHalfDepth};
        const float hi[3] = {x + kHousing, kLightY + kHousing, kGateLightZ};
        AppendBox(lamps, lampIndices, lo, hi);
    }
    ModelMeshDesc lampMesh = MakeMesh(kFormatXNT, lamps, lampIndices, 1);
    lampMesh.firstBone = 0;
    lampMesh.boneCount = 1;
    model.meshes.push_back(lampMesh);
    // Not symmetrical in z: the housings stand out in front of the beam on the +z side.
    ComputeBounds(model, {-kOuter, kGatePostFoot, -kHalfDepth, kOuter, kGateTop, kGateLightZ});
    return model;
}

// ---- bonus crate, parachute, flags -----------------------------------------

namespace {

// Sizes the vertex and index arrays in MakeBonusCrate and gives the number of meshes: panels, trim
// and lamp.
constexpr uint16_t kCrateSlotCount = 3;
// Half the width in x and z. The height is a plain 1.0 in MakeBonusCrate and doesn't follow this
// value.
constexpr float kCrateHalf = 0.5f;
constexpr float kCrateBand = 0.06f;    // the corner posts' and rims' width
constexpr float kCrateBandOut = 0.02f; // how far the trim stands proud
constexpr float kCrateLampHalf = 0.1f;

constexpr float kParachuteRimRadius = 1.8f;
constexpr float kParachuteDomeHeight = 0.7f;
// MakeParachute gives two neighbouring rim corners to each of the crate's four corners, so another
// number here would upset that pairing.
constexpr int kParachuteSides = 8;
// Passed to AppendLine as the distance from the line's middle to the edges of its square section.
constexpr float kParachuteLineHalf = 0.015f;
constexpr float kParachuteSwayPeriod = 4.0f;
constexpr float kParachuteSwayDegrees = 6.0f;
// Both the length of the animation and the time of its last key.
constexpr float kParachuteCollapseLength = 1.5f;

// One vertex of a skinned mesh: position, normal, up to two bones.
VertexDesc SkinnedVertex(const Vec3f& p, const Vec3f& n, uint32_t bone0, uint32_t bone1, float weight1) {
    // The normal given here counts for AppendLine; AppendTwoSidedTriangle replaces it with one
    // worked out from the corners.
    VertexDesc v;
    v.position[0] = p.x;
    v.position[1] = p.y;
    v.position[2] = p.z;
    v.normal[0] = n.x;
    v.normal[1] = n.y;
    v.normal[2] = n.z;
    // Indices are held as floats. SkinnedMesh starts its bone range at 0, so they are the
    // skeleton's own indices.
    v.boneIndices[0] = float(bone0);
    v.boneIndices[1] = float(bone1);
    // The weights add up to 1 as long as weight1 stays within 0 to 1. With weight1 at 0 the second
    // bone has no effect, and callers then pass 0 for it.
    v.boneWeights[0] = 1.0f - weight1;
    v.boneWeights[1] = weight1;
    return v;
}

// Right-handed a x b. Exchanging the arguments turns the result round, and with it the normals and
// sides worked out from it.
Vec3f Cross(const Vec3f& a, const Vec3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A vector without length becomes +y, which avoids a division by zero and still gives a unit
// vector.
Vec3f Normalized(const Vec3f& a) {
    const float length = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
    return length > 0.0f ? Vec3f{a.x / length, a.y / length, a.z / length} : Vec3f{0.0f, 1.0f, 0.0f};
}

// A triangle of skinned vertices, facing the normal, with a copy facing
// away (cloth is seen from both sides).
void AppendTwoSidedTriangle(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices,
                            const VertexDesc (&corners)[3]) {
    const auto at = [&](int i) {
        return Vec3f{corners[i].position[0], corners[i].position[1], corners[i].position[2]};
    };
    const Vec3f p = at(0), q = at(1), r = at(2);
    // From the corners' order, counter-clockwise being the front. It overrides the normals the
    // corners came with.
    const Vec3f n = Normalized(Cross({q.x - p.x, q.y - p.y, q.z - p.z}, {r.x - p.x, r.y - p.y, r.z - p.z}));
    // The two copies lie at the same places but share no vertices, since their normals are
    // opposite: six vertices a triangle.
    for (int side = 0; side < 2; ++side) {
        const float sign = side ? -1.0f : 1.0f;
        const uint16_t base = uint16_t(vertices.size());
        for (const VertexDesc& corner : corners) {
            // Copied whole, so texture coordinates, bone indices and weights carry over to both
            // sides and the two move as one.
            VertexDesc v = corner;
            v.normal[0] = n.x * sign;
            v.normal[1] = n.y * sign;
            v.normal[2] = n.z * sign;
            vertices.push_back(v);
        }
        if (side)
            indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 1)});
        else
            indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2)});
    }
}

// A line of square section from a point on bone0 to a point on bone1: four
// long faces, each end vertex wholly on its bone.
void AppendLine(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices, const Vec3f& from,
                uint32_t bone0, const Vec3f& to, uint32_t bone1, float half) {
    // If both ends coincide this falls back to +y, and the line shrinks to a square without
    // length.
    const Vec3f along = Normalized({to.x - from.x, to.y - from.y, to.z - from.z});
    // The second vector has to differ in direction from the line, or the cross product would
    // vanish. The y axis serves until the line is within about 26 degrees of it (|y| of 0.9 or
    // more); then x takes over.
    const Vec3f side = Normalized(Cross(along, std::fabs(along.y) < 0.9f ? Vec3f{0, 1, 0} : Vec3f{1, 0, 0}));
    // Of unit length already, being the product of two unit vectors at right angles.
    const Vec3f other = Cross(along, side);
    // The corners of the section in order round the line. They lie at distance half from its
    // middle, so a face is half times the square root of 2 wide: 0.015 gives about 0.021.
    const Vec3f offsets[4] = {side, other, {-side.x, -side.y, -side.z}, {-other.x, -other.y, -other.z}};
    for (int f = 0; f < 4; ++f) {
        const Vec3f& a = offsets[f];
        const Vec3f& b = offsets[(f + 1) % 4];
        // The normal halfway between two neighbouring corners is square to the face they bound.
        const Vec3f n = Normalized({a.x + b.x, a.y + b.y, a.z + b.z});
        const uint16_t base = uint16_t(vertices.size());
        // The order of the pushes matters: a at both ends, then b at both ends, is what the
        // indices below count on. The ends stay open, as no caps are added.
        for (const Vec3f* o : {&a, &b}) {
            vertices.push_back(SkinnedVertex(
                {from.x + o->x * half, from.y + o->y * half, from.z + o->z * half}, n, bone0, 0, 0.0f));
            vertices.push_back(SkinnedVertex({to.x + o->x * half, to.y + o->y * half, to.z + o->z * half}, n,
                                             bone1, 0, 0.0f));
        }
        // base: a at from, +1 a at to, +2 b at from, +3 b at to; outwards
        // is the side a x along turns to.
        indices.insert(indices.end(), {base, uint16_t(base + 2), uint16_t(base + 3), base, uint16_t(base + 3),
                                       uint16_t(base + 1)});
    }
}

// An XNTIW mesh over bones 0 .. boneCount - 1.
ModelMeshDesc SkinnedMesh(const std::vector<VertexDesc>& vertices, const std::vector<uint16_t>& indices,
                          uint16_t slot, uint32_t boneCount) {
    ModelMeshDesc mesh = MakeMesh(kFormatXNTIW, vertices, indices, slot);
    mesh.firstBone = 0;
    mesh.boneCount = boneCount;
    return mesh;
}

// The corner of the parachute's rim at index i (model space, the canopy
// bone at kParachuteCanopyHeight).
Vec3f ParachuteRim(int i) {
    // The half step puts the corners at 22.5, 67.5 degrees and so on, so they lie evenly about
    // both axes. Index kParachuteSides is allowed and comes round to corner 0.
    const float angle = 2.0f * 3.14159265f * (float(i) + 0.5f) / float(kParachuteSides);
    return {kParachuteRimRadius * std::sin(angle), kParachuteCanopyHeight,
            kParachuteRimRadius * std::cos(angle)};
}

// Flutter of the flag cloth: period in seconds and the swing of each cloth
// bone about y (degrees), the tip's the largest.
struct FlutterShape {
    // Length of one wave, and so of the animation that loops it.
    float period;
    // Indexed by cloth bone from the pole outwards. A bone also inherits its parents' turns, so
    // the swings add up along the cloth.
    float swing[3];
};
// The order has to match the names in FlagFlutterName, because the kind indexes both tables.
constexpr FlutterShape kFlutter[kFlagFlutterKinds] = {
    {1.6f, {6.0f, 12.0f, 18.0f}},
    {0.8f, {5.0f, 10.0f, 15.0f}},
    {0.4f, {3.0f, 6.0f, 9.0f}},
};
// Being a multiple of four, it puts the quarter period between neighbouring bones at exactly two
// keys, so peaks fall on keys.
constexpr int kFlutterKeys = 8; // keys per period (one more closes the loop)

} // namespace

// A cube of edge 1 standing on y = 0, with all three meshes on the root bone. The lamp is a
// separate slot so that it can have its own material.
ModelFileDesc MakeBonusCrate() {
    ModelFileDesc model;
    model.header.slotCount = kCrateSlotCount;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    model.skeleton.bones.push_back(MakeBone("Flare_01", 0, 0.0f, kBonusCrateFlareY, 0.0f));
    const float h = kCrateHalf, b = kCrateBand, o = kCrateBandOut;
    std::vector<VertexDesc> vertices[kCrateSlotCount];
    std::vector<uint16_t> indices[kCrateSlotCount];
    // Slot 0: the panels.
    const float body[2][3] = {{-h, 0.0f, -h}, {h, 1.0f, h}};
    AppendBox(vertices[0], indices[0], body[0], body[1]);
    // Slot 1: corner posts and rims round the top and the bottom.
    for (int corner = 0; corner < 4; ++corner) {
        // Bit 0 of the corner picks the side in x and bit 1 the side in z. A low post runs from
        // -0.52 to -0.44 and a high one from 0.44 to 0.52: 0.06 into the panel and 0.02 beyond it.
        const float x = (corner & 1) ? h - b : -h - o;
        const float z = (corner & 2) ? h - b : -h - o;
        const float lo[3] = {x, 0.0f, z};
        const float hi[3] = {x + b + o, 1.0f, z + b + o};
        AppendBox(vertices[1], indices[1], lo, hi);
    }
    // The two heights at which a rim starts: 0 to 0.06 at the bottom, 0.94 to 1 at the top.
    for (const float y : {0.0f, 1.0f - b}) {
        // The first two bars take the full width in x, corners included; the other two fill the
        // gap between them, z from -0.44 to 0.44, so the four don't overlap each other.
        const float rims[4][2][3] = {
            {{-h - o, y, -h - o}, {h + o, y + b, -h + b}},
            {{-h - o, y, h - b}, {h + o, y + b, h + o}},
            {{-h - o, y, -h + b}, {-h + b, y + b, h - b}},
            {{h - b, y, -h + b}, {h + o, y + b, h - b}},
        };
        for (const auto& rim : rims) AppendBox(vertices[1], indices[1], rim[0], rim[1]);
    }
    // Slot 2: the lamp on the lid's centre, the flare bone on its top.
    const float lamp[2][3] = {{-kCrateLampHalf, 1.0f, -kCrateLampHalf},
                              {kCrateLampHalf, kBonusCrateFlareY, kCrateLampHalf}};
    AppendBox(vertices[2], indices[2], lamp[0], lamp[1]);
    for (uint16_t slot = 0; slot < kCrateSlotCount; ++slot) {
        ModelMeshDesc mesh = MakeMesh(kFormatXNT, vertices[slot], indices[slot], slot);
        mesh.firstBone = 0;
        mesh.boneCount = 1;
        model.meshes.push_back(mesh);
    }
    // The trim sets the sides, at 0.52 rather than the panels' 0.5, and the lamp's top sets the
    // height.
    ComputeBounds(model, {-h - o, 0.0f, -h - o, h + o, kBonusCrateFlareY, h + o});
    return model;
}

// Bone 0 stays with the crate and bone 1 carries the canopy. The lines have one end on each, so
// moving bone 1 stretches and turns them without any track of their own.
ModelFileDesc MakeParachute() {
    ModelFileDesc model;
    model.header.slotCount = 2;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    model.skeleton.bones.push_back(MakeBone("canopy", 0, 0.0f, kParachuteCanopyHeight, 0.0f));
    // Slot 0: the canopy, a dome of kParachuteSides panels from the apex to
    // the rim, all on the canopy bone.
    std::vector<VertexDesc> cloth;
    std::vector<uint16_t> clothIndices;
    const Vec3f apex{0.0f, kParachuteCanopyHeight + kParachuteDomeHeight, 0.0f};
    const Vec3f up{0.0f, 1.0f, 0.0f};
    // The last panel asks for rim corner kParachuteSides, which closes the ring at corner 0. The
    // up normal is a mere filler, since AppendTwoSidedTriangle works out its own.
    for (int i = 0; i < kParachuteSides; ++i) {
        AppendTwoSidedTriangle(cloth, clothIndices,
                               {SkinnedVertex(apex, up, 1, 0, 0.0f),
                                SkinnedVertex(ParachuteRim(i + 1), up, 1, 0, 0.0f),
                                SkinnedVertex(ParachuteRim(i), up, 1, 0, 0.0f)});
    }
    model.meshes.push_back(SkinnedMesh(cloth, clothIndices, 0, 2));
    // Slot 1: the lines, from the crate's top corners (on the root bone) to
    // every other rim corner (on the canopy bone), two lines a corner.
    std::vector<VertexDesc> lines;
    std::vector<uint16_t> lineIndices;
    // A little inside the crate's half width of 0.5, so the lines start on the lid and not at its
    // very edge.
    const float c = 0.45f;
    // Listed by the same turn as the rim, from +z towards +x, which the index below depends on.
    const Vec3f corners[4] = {{c, 1.0f, c}, {c, 1.0f, -c}, {-c, 1.0f, -c}, {-c, 1.0f, c}};
    for (int i = 0; i < kParachuteSides; ++i) {
        // Rim corner i lies at angle (i + 0.5) x 45 degrees from +z towards
        // +x: corners 0, 1 over the crate's (+x, +z) corner, and so on.
        const Vec3f& foot = corners[(i / 2) % 4];
        AppendLine(lines, lineIndices, foot, 0, ParachuteRim(i), 1, kParachuteLineHalf);
    }
    model.meshes.push_back(SkinnedMesh(lines, lineIndices, 1, 2));
    const float r = kParachuteRimRadius;
    // The bind pose, from the crate's foot to the apex.
    ComputeBounds(model, {-r, 0.0f, -r, r, apex.y, r});
    return model;
}

// For the skeleton of MakeParachute, where bone 1 is the canopy.
AnimationDesc MakeParachuteSway() {
    AnimationDesc animation;
    animation.length = kParachuteSwayPeriod;
    AnimTrackDesc track;
    track.bone = 1;
    track.keyType = 0;
    // The canopy leans kParachuteSwayDegrees about a level axis that turns
    // once round per period: a slow circling wobble that closes its loop.
    constexpr int kKeys = 8;
    // Nine keys for eight steps. The last takes its phase through the modulo, so it equals the
    // first to the bit and no rounding of a full turn shows at the loop.
    for (int k = 0; k <= kKeys; ++k) {
        AnimKeyDesc key;
        key.time = kParachuteSwayPeriod * float(k) / float(kKeys);
        // A key holds the bone's whole offset from its parent, not a change from the bind. Left at
        // zero, the canopy would drop to the root.
        key.position[1] = kParachuteCanopyHeight;
        const float phase = 2.0f * 3.14159265f * float(k % kKeys) / float(kKeys);
        // The angle stays at 6 degrees while the axis moves: key 0 leans about +x, key 2 about +z,
        // key 4 about -x.
        AxisAngleQuat(key.rotation, std::cos(phase), 0.0f, std::sin(phase), kParachuteSwayDegrees);
        track.keys.push_back(key);
    }
    animation.tracks.push_back(track);
    return animation;
}

// Runs once from the upright canopy to the ground and doesn't return, so its last key differs from
// its first.
AnimationDesc MakeParachuteCollapse() {
    AnimationDesc animation;
    animation.length = kParachuteCollapseLength;
    AnimTrackDesc track;
    track.bone = 1;
    track.keyType = 0;
    // The canopy sinks beside the crate and tips over until it lies on its
    // side on the ground, the lines going slack with it.
    static constexpr struct {
        // Height and z of the canopy bone relative to the root, and its turn about x. Times must
        // rise, and the last one has to be the animation's length.
        float time, y, z, degrees;
    } kKeys[] = {
        {0.0f, kParachuteCanopyHeight, 0.0f, 0.0f},
        {0.5f, 0.75f * kParachuteCanopyHeight, 0.4f, 20.0f},
        {1.0f, 0.4f * kParachuteCanopyHeight, 1.2f, 55.0f},
        {kParachuteCollapseLength, 0.15f, 2.2f, 85.0f},
    };
    for (const auto& k : kKeys) {
        AnimKeyDesc key;
        key.time = k.time;
        key.position[1] = k.y;
        key.position[2] = k.z;
        AxisAngleQuat(key.rotation, 1.0f, 0.0f, 0.0f, k.degrees);
        track.keys.push_back(key);
    }
    animation.tracks.push_back(track);
    return animation;
}

// The scale multiplies every length, so a flag of any size keeps its shape. Bones 1 to 3 form a
// chain along the cloth, and MakeFlagFlutter needs the same scale to put them in the same places.
ModelFileDesc MakeFlag(float scale) {
    ModelFileDesc model;
    model.header.slotCount = 2;
    const float s = scale;
    const float top = kFlagClothTop * s;
    // Three equal parts of the cloth: a bone stands at the start of each one.
    const float step = kFlagClothLength * s / 3.0f;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    model.skeleton.bones.push_back(MakeBone("cloth", 0, 0.0f, top, 0.0f));
    model.skeleton.bones.push_back(MakeBone("cloth_mid", 1, 0.0f, top, step));
    model.skeleton.bones.push_back(MakeBone("cloth_end", 2, 0.0f, top, 2.0f * step));
    // Slot 0: the cloth in the y/z plane from the pole out along +z, seven
    // columns of two vertices: the bones' columns and halfway between them,
    // the last column on the end bone.
    std::vector<VertexDesc> cloth;
    std::vector<uint16_t> clothIndices;
    // Two columns for each of the three parts and one to close the last. Columns 0, 2 and 4 then
    // stand exactly at the three bones.
    constexpr int kColumns = 7;
    const float bottom = top - kFlagClothHeight * s;
    // Builds the vertex of column c at height y, with its place, bones and texture coordinates.
    auto column = [&](int c, float y) {
        const float z = kFlagClothLength * s * float(c) / float(kColumns - 1);
        // Bone of the column: c / 2 from the pole; odd columns halfway to
        // the next bone, the last two wholly on the end bone.
        const uint32_t bone = 1 + uint32_t(std::min(c / 2, 2));
        const bool between = c % 2 == 1 && c < 5;
        VertexDesc v = SkinnedVertex({0.0f, y, z}, {1.0f, 0.0f, 0.0f}, bone, between ? bone + 1 : 0,
                                     between ? 0.5f : 0.0f);
        v.uv0[0] = float(c) / float(kColumns - 1);
        // The exact comparison works because callers pass top or bottom themselves, not a height
        // worked out again.
        v.uv0[1] = y == top ? 0.0f : 1.0f;
        return v;
    };
    // One panel between two columns, as two triangles with the same diagonal. Six panels need
    // seven columns, hence the c + 1 in the test.
    for (int c = 0; c + 1 < kColumns; ++c) {
        AppendTwoSidedTriangle(cloth, clothIndices,
                               {column(c, top), column(c, bottom), column(c + 1, bottom)});
        AppendTwoSidedTriangle(cloth, clothIndices,
                               {column(c, top), column(c + 1, bottom), column(c + 1, top)});
    }
    // The bone range takes in the root, though no cloth vertex uses it, so that the blend indices
    // can count from bone 0.
    model.meshes.push_back(SkinnedMesh(cloth, clothIndices, 0, 4));
    // Slot 1: the pole with a knob on its top, on the root bone.
    std::vector<VertexDesc> pole;
    std::vector<uint16_t> poleIndices;
    const float p = kFlagPoleHalfWidth * s;
    const float height = kFlagPoleHeight * s;
    const float poleBox[2][3] = {{-p, 0.0f, -p}, {p, height, p}};
    // Twice the pole's width and three half widths high, standing on the pole's end.
    const float knob[2][3] = {{-2.0f * p, height, -2.0f * p}, {2.0f * p, height + 3.0f * p, 2.0f * p}};
    AppendBox(pole, poleIndices, poleBox[0], poleBox[1]);
    AppendBox(pole, poleIndices, knob[0], knob[1]);
    ModelMeshDesc poleMesh = MakeMesh(kFormatXNT, pole, poleIndices, 1);
    poleMesh.firstBone = 0;
    poleMesh.boneCount = 1;
    model.meshes.push_back(poleMesh);
    // The cloth rests along +z, but MakeFlagFlutter can turn it to any side. The bounds therefore
    // reach a cloth's length both ways in x and z.
    ComputeBounds(model, {-kFlagClothLength * s, 0.0f, -kFlagClothLength * s, kFlagClothLength * s,
                          height + 3.0f * p, kFlagClothLength * s});
    return model;
}

// For the skeleton MakeFlag builds at the same scale. The wind's yaw is in degrees.
AnimationDesc MakeFlagFlutter(float scale, int kind, float windYaw) {
    AnimationDesc animation;
    // A kind outside the table gives an animation without tracks.
    if (kind < 0 || kind >= kFlagFlutterKinds) return animation;
    const FlutterShape& shape = kFlutter[kind];
    animation.length = shape.period;
    const float step = kFlagClothLength * scale / 3.0f;
    // A wave running out along the cloth: each bone a quarter period behind
    // the one before; the first also turns the whole cloth away from the
    // wind.
    for (uint32_t b = 0; b < 3; ++b) {
        AnimTrackDesc track;
        // Bone 0 is the root and has no track; the cloth's bones are 1 to 3.
        track.bone = 1 + b;
        track.keyType = 0;
        for (int k = 0; k <= kFlutterKeys; ++k) {
            AnimKeyDesc key;
            key.time = shape.period * float(k) / float(kFlutterKeys);
            // Offsets from the parent: the first bone sits up the pole, the others one step along
            // the bone before. They repeat the bind, since a key replaces it.
            if (b == 0)
                key.position[1] = kFlagClothTop * scale;
            else
                key.position[2] = step;
            // Taking a quarter off per bone delays the wave: bone 1 peaks at key 2, bone 2 at key
            // 4 and bone 3 at key 6. The modulo makes the closing key equal to the first.
            const float phase =
                2.0f * 3.14159265f * (float(k % kFlutterKeys) / float(kFlutterKeys) - 0.25f * float(b));
            // Only the first bone takes off the yaw, as the others inherit it. For the first kind
            // with a yaw of 45, key 2 gives 6 - 45 = -39 degrees.
            const float degrees = shape.swing[b] * std::sin(phase) - (b == 0 ? windYaw : 0.0f);
            AxisAngleQuat(key.rotation, 0.0f, 1.0f, 0.0f, degrees);
            track.keys.push_back(key);
        }
        animation.tracks.push_back(track);
    }
    return animation;
}

// Becomes part of a file name in WriteFlag. A kind out of range gives an empty string, not a null
// pointer.
const char* FlagFlutterName(int kind) {
    static const char* const kNames[kFlagFlutterKinds] = {"slow", "medium", "fast"};
    return kind >= 0 && kind < kFlagFlutterKinds ? kNames[kind] : "";
}

// Whole degrees with a letter for the sign: -45 gives "m45", 90 gives "p90" and 0.4 gives "0".
// Yaws that round to the same degree would get the same file name.
std::string FlagYawSuffix(float windYaw) {
    const int degrees = int(std::lround(windYaw));
    if (degrees == 0) return "0";
    return (degrees < 0 ? "m" : "p") + std::to_string(degrees < 0 ? -degrees : degrees);
}

// For the skeleton of MakeBoxVehicle: one full turn of the four wheels about their x axes.
AnimationDesc MakeWheelSpin() {
    AnimationDesc animation;
    animation.length = 1.0f;
    for (int w = 0; w < 4; ++w) {
        AnimTrackDesc track;
        track.bone = uint32_t(2 + w);
        track.keyType = 0;
        // Four keys a third apart, at 0, 120, 240 and 360 degrees. Steps below half a turn leave
        // no doubt about the direction; with just 0 and 360 both keys would hold the same
        // orientation and the wheel would stand still.
        for (int k = 0; k < 4; ++k) {
            AnimKeyDesc key;
            key.time = float(k) / 3.0f;
            key.position[0] = kWheels[w].x;
            // The parent is the body bone, so its height comes off: 0.4 - 0.7 = -0.3. The body is
            // at 0 in x and z, so those need no change.
            key.position[1] = kWheels[w].y - kBodyY;
            key.position[2] = kWheels[w].z;
            AxisAngleQuat(key.rotation, 1.0f, 0.0f, 0.0f, 120.0f * float(k));
            track.keys.push_back(key);
        }
        animation.tracks.push_back(track);
    }
    return animation;
}

// A square column 0.2 thick and 2 high with the joint half way up, to show blending between two
// bones. It has three rings of four vertices, shared between the sides.
ModelFileDesc MakeTwoBone() {
    ModelFileDesc model;
    model.header.slotCount = 1;
    model.skeleton.bones.push_back(MakeBone("lower", -1, 0.0f, 0.0f, 0.0f));
    model.skeleton.bones.push_back(MakeBone("upper", 0, 0.0f, 1.0f, 0.0f));

    std::vector<VertexDesc> vertices;
    static constexpr float kCorners[4][2] = {{-0.1f, -0.1f}, {0.1f, -0.1f}, {0.1f, 0.1f}, {-0.1f, 0.1f}};
    for (int ring = 0; ring < 3; ++ring) {
        for (const auto& corner : kCorners) {
            VertexDesc v;
            v.position[0] = corner[0];
            v.position[1] = float(ring);
            v.position[2] = corner[1];
            // The normal points out along the corner's diagonal, about 0.707 in x and z, as one
            // vertex serves both sides that meet there.
            const float length = std::sqrt(corner[0] * corner[0] + corner[1] * corner[1]);
            v.normal[0] = corner[0] / length;
            v.normal[1] = 0.0f;
            v.normal[2] = corner[1] / length;
            // Brings x from -0.1 .. 0.1 to 0 .. 1.
            v.uv0[0] = (corner[0] + 0.1f) * 5.0f;
            v.uv0[1] = float(ring) * 0.5f;
            // The ring at the joint follows both bones equally, so it bends half as far as the
            // upper part. The bottom ring belongs to bone 0 and the top ring to bone 1 by ring /
            // 2; what isn't set here keeps VertexDesc's defaults.
            if (ring == 1) {
                v.boneIndices[1] = 1.0f;
                v.boneWeights[0] = 0.5f;
                v.boneWeights[1] = 0.5f;
            } else {
                v.boneIndices[0] = float(ring / 2);
            }
            vertices.push_back(v);
        }
    }
    std::vector<uint16_t> indices;
    for (uint16_t ring = 0; ring < 2; ++ring) {
        for (uint16_t side = 0; side < 4; ++side) {
            // Corners a and b are neighbours in one ring, d and c the ones above them. The modulo
            // closes the ring: ring 0, side 3 gives a = 3, b = 0, c = 4, d = 7.
            const uint16_t a = uint16_t(ring * 4 + side);
            const uint16_t b = uint16_t(ring * 4 + (side + 1) % 4);
            const uint16_t c = uint16_t(b + 4);
            const uint16_t d = uint16_t(a + 4);
            indices.insert(indices.end(), {a, b, c, a, c, d});
        }
    }
    // End caps.
    indices.insert(indices.end(), {0, 2, 1, 0, 3, 2, 8, 9, 10, 8, 10, 11});
    ModelMeshDesc mesh = MakeMesh(kFormatXNTIW, vertices, indices, 0);
    mesh.firstBone = 0;
    mesh.boneCount = 2;
    model.meshes.push_back(mesh);
    ComputeBounds(model, {-0.1f, 0.0f, -0.1f, 0.1f, 2.0f, 0.1f});
    return model;
}

// For MakeTwoBone: the upper half bends about z from 0 through 45 to 90 degrees.
AnimationDesc MakeTwoBoneBend() {
    AnimationDesc animation;
    animation.length = 1.0f;
    AnimTrackDesc track;
    track.bone = 1;
    track.keyType = 0;
    static constexpr float kTimes[3] = {0.0f, 0.5f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        AnimKeyDesc key;
        key.time = kTimes[k];
        // The joint's height above the lower bone. It stays the same in all keys, so the bone
        // turns in place.
        key.position[1] = 1.0f;
        AxisAngleQuat(key.rotation, 0.0f, 0.0f, 1.0f, 45.0f * float(k));
        track.keys.push_back(key);
    }
    animation.tracks.push_back(track);
    return animation;
}

// A bare skeleton of six bones, each the child of the one before, with the same small triangle
// once in each of three slots. Binds and bounds are left as the descriptions start out.
ModelFileDesc MakeBoneChain() {
    static const char* const kNames[] = {"root", "hip", "knee", "foot", "toe", "spring"};
    ModelFileDesc model;
    model.header.slotCount = 3;
    for (int b = 0; b < 6; ++b) {
        ModelBoneDesc bone;
        bone.name = kNames[b];
        // Gives -1 for the first bone, which marks it as the root.
        bone.parent = b - 1;
        model.skeleton.bones.push_back(bone);
    }
    std::vector<VertexDesc> vertices(3);
    vertices[1].position[0] = 1.0f;
    vertices[2].position[1] = 1.0f;
    for (uint16_t slot = 0; slot < 3; ++slot) model.meshes.push_back(MakeMesh(kFormatXNT, vertices, {0, 1, 2}, slot));
    return model;
}

// Bone b stands at height spacing x b in model space, so each is one spacing above its parent. A
// count of 0 gives an empty skeleton.
ModelSkeletonDesc MakeChainSkeleton(uint32_t count, float spacing) {
    ModelSkeletonDesc skeleton;
    for (uint32_t b = 0; b < count; ++b) {
        const std::string name = "chain" + std::to_string(b);
        skeleton.bones.push_back(MakeBone(name.c_str(), int32_t(b) - 1, 0.0f, spacing * float(b), 0.0f));
    }
    return skeleton;
}

// The least a track can be here: two keys on bone 1, where only the second key's time is set and
// everything else keeps its default.
AnimationDesc MakeBoneChainTrack() {
    AnimationDesc animation;
    animation.length = 1.0f;
    AnimTrackDesc track;
    track.bone = 1;
    track.keyType = 2;
    track.keys.resize(2);
    track.keys[1].time = 1.0f;
    animation.tracks.push_back(track);
    return animation;
}

namespace {

// One tapered blade: base pair, middle pair, tip; turned by angle (radians)
// about +y, its tip leaning outwards by lean along the blade's own +z.
void AppendBlade(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices, float angle, float height,
                 float lean) {
    // The row order is what the indices at the end count on: left and right of the base, left and
    // right of the middle, then the tip.
    static constexpr float kRows[5][3] = {
        // x across, height fraction, u
        {-0.04f, 0.0f, 0.0f}, {0.04f, 0.0f, 1.0f}, {-0.025f, 0.5f, 0.0f}, {0.025f, 0.5f, 1.0f}, {0.02f, 1.0f, 0.5f}};
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const uint16_t base = uint16_t(vertices.size());
    for (const auto& row : kRows) {
        const float x = row[0];
        // The square makes the blade curve: a lean of 0.15 moves the middle pair by 0.0375 and the
        // tip by the full 0.15, while the base stays put.
        const float z = lean * row[1] * row[1];
        VertexDesc v;
        // Turning about +y: x' = x cos + z sin, z' = -x sin + z cos.
        v.position[0] = x * c + z * s;
        v.position[1] = row[1] * height;
        v.position[2] = -x * s + z * c;
        // Straight up whatever the blade's turn or lean.
        v.normal[0] = 0.0f;
        v.normal[1] = 1.0f;
        v.normal[2] = 0.0f;
        v.uv0[0] = row[2];
        v.uv0[1] = row[1];
        vertices.push_back(v);
    }
    // Two triangles for the lower part and one for the tip: nine indices on five vertices, the
    // figures GrassShapeVertexCount and GrassShapeIndexCount give out.
    indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 3), base, uint16_t(base + 3),
                                   uint16_t(base + 2), uint16_t(base + 2), uint16_t(base + 3), uint16_t(base + 4)});
}

void AppendQuad(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices, float dx, float dz) {
    const uint16_t base = uint16_t(vertices.size());
    static constexpr float kCorners[4][2] = {{-1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (const auto& corner : kCorners) {
        VertexDesc v;
        v.position[0] = corner[0] * dx;
        v.position[1] = corner[1] * 0.5f;
        v.position[2] = corner[0] * dz;
        v.normal[0] = 0.0f;
        v.normal[1] = 1.0f;
        v.normal[2] = 0.0f;
        v.uv0[0] = (corner[0] + 1.0f) * 0.5f;
        v.uv0[1] = corner[1];
        vertices.push_back(v);
    }
    indices.insert(indices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2),
                                   uint16_t(base + 3)});
}

// Appends one copy of the shape; MakeCopies does the repeating.
void AppendGrassShape(GrassShape shape, std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices) {
    constexpr float kThird = 2.0943951f; // 120 degrees
    switch (shape) {
    case GrassShape::Blade: AppendBlade(vertices, indices, 0.0f, 1.0f, 0.0f); break;
    case GrassShape::Tuft:
        // Three blades a third of a turn apart, shorter than the single blade and leaning away
        // from the middle.
        for (int i = 0; i < 3; ++i) AppendBlade(vertices, indices, kThird * float(i), 0.8f, 0.15f);
        break;
    case GrassShape::Placeholder:
        // Two quads crossing at right angles, so that one of them shows from each side.
        AppendQuad(vertices, indices, 0.25f, 0.0f);
        AppendQuad(vertices, indices, 0.0f, 0.25f);
        break;
    }
}

} // namespace

// Written out by hand and to be kept in step with AppendGrassShape: a blade has 5 vertices, a tuft
// 3 x 5 and the placeholder 2 x 4.
uint32_t GrassShapeVertexCount(GrassShape shape) {
    switch (shape) {
    case GrassShape::Blade: return 5;
    case GrassShape::Tuft: return 15;
    case GrassShape::Placeholder: return 8;
    }
    return 0;
}

// Kept in step in the same way: 9 for a blade, 3 x 9 for a tuft, 2 x 6 for the placeholder.
uint32_t GrassShapeIndexCount(GrassShape shape) {
    switch (shape) {
    case GrassShape::Blade: return 9;
    case GrassShape::Tuft: return 27;
    case GrassShape::Placeholder: return 12;
    }
    return 0;
}

// Names match exactly, in lower case. An unknown name returns false and leaves shape as it was.
bool ParseGrassShape(const std::string& name, GrassShape& shape) {
    if (name == "blade") {
        shape = GrassShape::Blade;
    } else if (name == "tuft") {
        shape = GrassShape::Tuft;
    } else if (name == "placeholder") {
        shape = GrassShape::Placeholder;
    } else {
        return false;
    }
    return true;
}

namespace {

// The one-mesh model of a shape repeated copies times at the same place,
// copy c's vertices marked by c in their first blend index and its indices
// moved by c x V; the mesh word holds copies. what names the model in
// errors.
bool MakeCopies(const char* what, const std::vector<VertexDesc>& one, const std::vector<uint16_t>& oneIndices,
                uint32_t copies, uint32_t maxCopies, ModelFileDesc& model, std::string& error) {
    if (copies == 0 || copies > maxCopies) {
        error = std::string(what) + " batch " + std::to_string(copies) + " is outside 1.." + std::to_string(maxCopies);
        return false;
    }
    // Multiplied in 64 bits so that a large count can't wrap round and pass. A tuft of 15 vertices
    // fits 4369 times (65535 vertices); 4370 copies would need 65550.
    if (uint64_t(copies) * one.size() > 65536u) {
        error = std::string(what) + " batch " + std::to_string(copies) + " of " + std::to_string(one.size()) +
                " vertices each passes 16-bit indices";
        return false;
    }
    std::vector<VertexDesc> vertices;
    std::vector<uint16_t> indices;
    vertices.reserve(one.size() * copies);
    indices.reserve(oneIndices.size() * copies);
    for (uint32_t copy = 0; copy < copies; ++copy) {
        // Fits 16 bits thanks to the check above. For a tuft, copy 2 starts at vertex 30.
        const uint16_t offset = uint16_t(copy * one.size());
        // Taken by value, so the mark goes on the copy and the shape itself stays unmarked.
        for (VertexDesc v : one) {
            v.boneIndices[0] = float(copy);
            vertices.push_back(v);
        }
        for (uint16_t index : oneIndices) indices.push_back(uint16_t(index + offset));
    }
    // Starts afresh only after both checks, so a refused count leaves the caller's model
    // untouched.
    model = ModelFileDesc();
    model.header.slotCount = 1;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    ModelMeshDesc mesh = MakeMesh(kFormatXNTI, vertices, indices, 0);
    mesh.firstBone = 0;
    mesh.boneCount = 1;
    mesh.word = uint16_t(copies);
    model.meshes.push_back(mesh);
    std::vector<float> points;
    // One copy is enough for the bounds, because all copies lie at the same place.
    for (const VertexDesc& v : one) points.insert(points.end(), {v.position[0], v.position[1], v.position[2]});
    ComputeBounds(model, points);
    return true;
}

// The debris chunk: an octahedron squashed to kDebrisHeight, its eight faces
// flat (three vertices each), u and v from x and z.
void AppendDebrisChunk(std::vector<VertexDesc>& vertices, std::vector<uint16_t>& indices) {
    const float r = kDebrisRadius, h = kDebrisHeight;
    // The four points round the middle, in order +x, +z, -x, -z; neighbours in the list share an
    // edge.
    const float ring[4][3] = {{r, 0.0f, 0.0f}, {0.0f, 0.0f, r}, {-r, 0.0f, 0.0f}, {0.0f, 0.0f, -r}};
    const float tips[2][3] = {{0.0f, h, 0.0f}, {0.0f, -h, 0.0f}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 4; ++k) {
            const float* a = tips[t];
            // Counter-clockwise seen from outside for the top, the other way
            // for the bottom.
            const float* b = ring[t == 0 ? (k + 1) % 4 : k];
            const float* c = ring[t == 0 ? k : (k + 1) % 4];
            const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
            const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const float centre[3] = {(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f,
                                     (a[2] + b[2] + c[2]) / 3.0f};
            // The chunk is convex about the origin, so an outward normal points the same way as
            // the face's centre. A negative product means the normal points inwards and has to be
            // turned.
            const float sign = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] < 0.0f ? -1.0f : 1.0f;
            // Sets the length to 1 and turns the normal in one step; the order of the corners
            // isn't touched.
            for (float& value : n) value *= sign / length;
            for (const float* p : {a, b, c}) {
                VertexDesc v;
                for (int i = 0; i < 3; ++i) {
                    v.position[i] = p[i];
                    v.normal[i] = n[i];
                }
                // Brings -r .. r to 0 .. 1, so both tips land in the texture's middle at 0.5.
                v.uv0[0] = 0.5f + 0.5f * p[0] / r;
                v.uv0[1] = 0.5f + 0.5f * p[2] / r;
                // Has to come before the push, while the size is still the index the new vertex
                // will get.
                indices.push_back(uint16_t(vertices.size()));
                vertices.push_back(v);
            }
        }
}

} // namespace

// The batch may run from 1 to kMaxGrassBatch. On failure error says which limit was passed.
bool MakeGrass(GrassShape shape, uint32_t batch, ModelFileDesc& model, std::string& error) {
    std::vector<VertexDesc> one;
    std::vector<uint16_t> oneIndices;
    AppendGrassShape(shape, one, oneIndices);
    return MakeCopies("grass", one, oneIndices, batch, kMaxGrassBatch, model, error);
}

// The upper limit is kDebrisCopies; otherwise the same path as MakeGrass.
bool MakeDebris(uint32_t copies, ModelFileDesc& model, std::string& error) {
    std::vector<VertexDesc> one;
    std::vector<uint16_t> oneIndices;
    AppendDebrisChunk(one, oneIndices);
    return MakeCopies("debris", one, oneIndices, copies, kDebrisCopies, model, error);
}

bool WriteBoxVehicle(const std::string& base, std::string& error) {
    // The && stops at the first failure, so error keeps that one's text. A model already saved
    // stays on disk when its animation fails.
    return SaveModel(base + ".mdl", MakeBoxVehicle(), &error) &&
           SaveAnimation(base + "_spin.anim", MakeWheelSpin(), &error);
}

bool WriteTruck(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeTruck(), &error);
}

bool WriteTruckWheel(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeTruckWheel(), &error);
}

bool WriteRoofRack(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeRoofRack(), &error);
}

bool WriteCheckpointGate(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeCheckpointGate(), &error);
}

bool WriteBonusCrate(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeBonusCrate(), &error);
}

bool WriteParachute(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeParachute(), &error) &&
           SaveAnimation(base + "_sway.anim", MakeParachuteSway(), &error) &&
           SaveAnimation(base + "_collapse.anim", MakeParachuteCollapse(), &error);
}

// Saves the model and then one animation for each pair of flutter kind and wind yaw. A failure
// part way leaves the files saved so far.
bool WriteFlag(const std::string& base, float scale, std::string& error) {
    if (!SaveModel(base + ".mdl", MakeFlag(scale), &error)) return false;
    for (int kind = 0; kind < kFlagFlutterKinds; ++kind) {
        for (const float yaw : kFlagWindYaws) {
            // The first kind with a yaw of -45 would be saved as <base>_slow_m45.anim.
            const std::string path = base + "_" + FlagFlutterName(kind) + "_" + FlagYawSuffix(yaw) + ".anim";
            // The same scale as the model's, or the keys would put the cloth's bones off their
            // places.
            if (!SaveAnimation(path, MakeFlagFlutter(scale, kind, yaw), &error)) return false;
        }
    }
    return true;
}

bool WriteTwoBone(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeTwoBone(), &error) &&
           SaveAnimation(base + "_bend.anim", MakeTwoBoneBend(), &error);
}

bool WriteGrass(const std::string& base, GrassShape shape, uint32_t batch, std::string& error) {
    ModelFileDesc model;
    // A refused batch ends here, before a file is opened for it.
    return MakeGrass(shape, batch, model, error) && SaveModel(base + ".mdl", model, &error);
}

bool WriteDebris(const std::string& base, uint32_t copies, std::string& error) {
    ModelFileDesc model;
    return MakeDebris(copies, model, error) && SaveModel(base + ".mdl", model, &error);
}

// Part of a sphere of radius 1 round the root bone, meant to be seen from inside: normals and
// winding both face the centre.
ModelFileDesc MakeSkyDome() {
    ModelFileDesc model;
    model.header.slotCount = 1;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    std::vector<VertexDesc> vertices;
    std::vector<uint16_t> indices;
    // Negative, so the dome begins below the horizon by that many degrees.
    const float lowest = -kSkyDomeLowestDegrees * 3.14159265f / 180.0f;
    const float top = 3.14159265f * 0.5f;
    // Rings 0 .. kSkyDomeRings, the last at the zenith; a closing column
    // repeats the first so that u runs 0 .. 1.
    for (int ring = 0; ring <= kSkyDomeRings; ++ring) {
        const float v = float(ring) / float(kSkyDomeRings);
        // Rings are evenly spaced in elevation, not in height, and v follows the elevation.
        const float elevation = lowest + (top - lowest) * v;
        for (int column = 0; column <= kSkyDomeSegments; ++column) {
            const float u = float(column) / float(kSkyDomeSegments);
            const float angle = 2.0f * 3.14159265f * u;
            VertexDesc vertex;
            // The top ring gets exactly 0 and 1, as the cosine of a rounded quarter turn would
            // leave a small hole. Its vertices share one place but keep their own u.
            const float across = ring == kSkyDomeRings ? 0.0f : std::cos(elevation);
            vertex.position[0] = across * std::sin(angle);
            vertex.position[1] = ring == kSkyDomeRings ? 1.0f : std::sin(elevation);
            vertex.position[2] = across * std::cos(angle);
            for (int axis = 0; axis < 3; ++axis) vertex.normal[axis] = -vertex.position[axis];
            vertex.uv0[0] = u;
            vertex.uv0[1] = v;
            vertices.push_back(vertex);
        }
    }
    // One more than the segments, because of the closing column.
    const int row = kSkyDomeSegments + 1;
    for (int ring = 0; ring < kSkyDomeRings; ++ring) {
        for (int column = 0; column < kSkyDomeSegments; ++column) {
            // a and b are neighbours in a ring, c and d the ones above. Rings and columns together
            // have to stay within 65536 vertices for these 16-bit indices.
            const uint16_t a = uint16_t(ring * row + column), b = uint16_t(a + 1);
            const uint16_t c = uint16_t(a + row), d = uint16_t(c + 1);
            // In the topmost ring c and d coincide, so the second triangle of the cell has no area
            // there.
            for (const uint16_t index : {a, c, b, b, c, d}) indices.push_back(index);
        }
    }
    ModelMeshDesc mesh = MakeMesh(kFormatXNT, vertices, indices, 0);
    mesh.firstBone = 0;
    mesh.boneCount = 1;
    model.meshes.push_back(mesh);
    // The whole unit sphere, although the dome ends at its lowest ring.
    ComputeBounds(model, {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f});
    return model;
}

bool WriteSkyDome(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeSkyDome(), &error);
}

// All boxes hang on the root, bone 0, so the single track of MakeRoadTrainWork carries the whole
// vehicle. Slot 0 is the deck; the cab and wheels share slot 1.
ModelFileDesc MakeRoadTrain() {
    ModelFileDesc model;
    model.header.slotCount = 2;
    model.skeleton.bones.push_back(MakeBone("root", -1, 0.0f, 0.0f, 0.0f));
    const float deckMin[3] = {-1.2f, 0.3f, -3.0f};
    const float deckMax[3] = {1.2f, 0.9f, 3.0f};
    model.meshes.push_back(BoxMesh(deckMin, deckMax, 0, 0));
    const float cabMin[3] = {-1.0f, 0.9f, 1.6f};
    const float cabMax[3] = {1.0f, 2.1f, 3.0f};
    model.meshes.push_back(BoxMesh(cabMin, cabMax, 1, 0));
    // The wheels are centred on the deck's side faces and reach 0.2 beyond them, which gives the
    // 1.4 in the bounds below.
    for (const float x : {-1.2f, 1.2f}) {
        for (const float z : {-2.1f, 2.1f}) {
            const float wheelMin[3] = {x - 0.2f, 0.0f, z - 0.3f};
            const float wheelMax[3] = {x + 0.2f, 0.6f, z + 0.3f};
            model.meshes.push_back(BoxMesh(wheelMin, wheelMax, 1, 0));
        }
    }
    ComputeBounds(model, {-1.4f, 0.0f, -3.0f, 1.4f, 2.1f, 3.0f});
    return model;
}

// Drives the root once round a circle, with the vehicle facing along its path.
AnimationDesc MakeRoadTrainWork() {
    AnimationDesc animation;
    animation.length = kRoadTrainLapSeconds;
    AnimTrackDesc track;
    track.bone = 0;
    track.keyType = 0;
    for (int k = 0; k <= kRoadTrainLoopKeys; ++k) {
        // The last key is the first again, so the loop closes exactly.
        const int step = k % kRoadTrainLoopKeys;
        const float angle = 2.0f * 3.14159265f * float(step) / float(kRoadTrainLoopKeys);
        AnimKeyDesc key;
        // Key times are cycle positions (0 .. 1), not seconds.
        key.time = float(k) / float(kRoadTrainLoopKeys);
        // The circle's centre lies at x = radius, so the path starts at the origin heading for +z.
        // A quarter of the way round it is at (radius, radius) in x and z, and half way at (2 x
        // radius, 0).
        key.position[0] = kRoadTrainLoopRadius * (1.0f - std::cos(angle));
        key.position[2] = kRoadTrainLoopRadius * std::sin(angle);
        // The turn about y equals the angle on the circle, so +z, the cab's end, keeps to the
        // direction of travel: after a quarter turn it points along +x.
        AxisAngleQuat(key.rotation, 0.0f, 1.0f, 0.0f, 360.0f * float(step) / float(kRoadTrainLoopKeys));
        track.keys.push_back(key);
    }
    animation.tracks.push_back(track);
    return animation;
}

bool WriteRoadTrain(const std::string& base, std::string& error) {
    return SaveModel(base + ".mdl", MakeRoadTrain(), &error) &&
           SaveAnimation(base + "_work.anim", MakeRoadTrainWork(), &error);
}

} // namespace kyv::modeltool
