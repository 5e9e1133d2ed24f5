#pragma once
// A loaded model: its meshes with their geometries, skins (one material per
// slot each), skeleton, sequences and cached animations, physics, geometry
// data for the scene's painters, hit boxes, legs and jiggle bones.
//
// A model is loaded by name: "<name>.model" is its text description; without
// one, "<name>.mdl" is read bare, with "<name>.skins" or one "default" skin,
// and "<name>.mdp" when present. Records are cut from the model manager's pool
// (ModelManager.h), which constructs them; Init empties a record, Destroy
// releases everything it holds so the record can go back to the pool.
//
// The .mdl mesh file is a chunk file of type "MODEL", version 3: a model
// header chunk (kind 13) first, then mesh chunks (kind 0), one skeleton chunk
// (kind 1, ModelSkeleton.h) and an optional geometry data chunk (kind 7).
// Every size, count, offset and index of the file is checked before use; a
// file that does not add up is refused with an "out of date" or "corrupted"
// ERROR line naming the file.
//
// Limits: 65535 meshes and material slots, 32 skins, 32 hit boxes, 4 legs,
// 16 jiggle bones, 256 bones.
// Threads: main thread only; the reference count is a plain counter.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "render/ModelSkeleton.h"

namespace kyv {

class Lexan;
class ChunkFile;
class CollisionModel;
class Sequence;
struct AnimationData;

namespace rend {
class Geometry;
struct Material;
} // namespace rend

constexpr uint32_t kModelLodLevels = 4;
constexpr uint32_t kMaxModelSkins = 32;
constexpr uint32_t kMaxModelHitBoxes = 32;
constexpr uint32_t kMaxModelLegs = 4;
constexpr uint32_t kMaxModelJiggleBones = 16;

// Chunk kinds of the model files.
constexpr uint32_t kModelChunkMesh = 0;
constexpr uint32_t kModelChunkSkeleton = 1;
constexpr uint32_t kModelChunkGeomData = 7;
constexpr uint32_t kModelChunkPhysics = 9;
constexpr uint32_t kModelChunkHeader = 13;
constexpr uint32_t kModelFileVersion = 3;
constexpr uint32_t kModelMeshHeaderSize = 64;
constexpr uint32_t kModelHeaderChunkSize = 52;
constexpr uint32_t kGeomDataHeaderSize = 8;
constexpr uint32_t kGeomDataPartSize = 52;
constexpr uint32_t kGeomDataTripleSize = 12;
constexpr uint32_t kGeomDataItemSize = 12;

// One mesh of the .mdl file.
struct ModelMesh {
    uint16_t materialSlot = 0;
    uint16_t word = 0;     // kept for the scene (mesh header offset 24)
    int32_t firstBone = -1; // -1: the whole skeleton
    uint32_t boneCount = 0;
    uint32_t firstVertex = 0; // in the model's vertex channel; + vertex count <= the meshes' vertices
};

// One part of the geometry data chunk, pointing into the model's blocks.
struct ModelGeomPart {
    uint32_t vertexFormat = 0;
    const uint8_t* vertices = nullptr; // vertex block + vertex offset
    const uint16_t* indices = nullptr; // index block + index offset
    const uint16_t* third = nullptr;   // third block + index offset, null when it is empty
    const uint8_t* fourth = nullptr;   // fourth block + 12 x item offset
    uint32_t word3 = 0; // the part's index count (three per triangle)
    uint32_t word4 = 0; // the part's triangle radius as f32 bits: the largest triangle centre-to-corner distance
    // What the blocks hold from the part's offsets on (the file's words are
    // not checked against them: readers bound their walks by these).
    uint32_t vertexRoom = 0; // whole vertices of the part's format
    uint32_t indexRoom = 0;  // indices (and third-block values, when it is not empty)
    uint32_t fourthRoom = 0; // 12-byte items
};

// One skin: a named set of materials, read from its .mdf file on first use.
struct ModelSkin {
    rend::Material** materials = nullptr; // the skin's row of the material table; null until loaded
    FixedString<23> name;
    FixedString<59> file; // description file, relative to the model's folder, without extension
};

struct ModelHitBox {
    int32_t type = 0;
    float origin[3] = {0, 0, 0};
    float extents[3] = {0, 0, 0};
    int32_t bone = -1;
    FixedString<35> boneName;
};

// Bone indices of one leg. The names are kept from the description until the
// bones are resolved.
struct ModelLeg {
    int32_t hip = -1, knee = -1, foot = -1, toe = -1;
    FixedString<63> boneNames[4]; // hip, knee, foot, toe
};

// Limits in radians.
struct ModelJiggleBone {
    uint32_t bone = 0;
    float length = 0, stiffness = 0, damping = 0;
    float xMin = -3.4028235e38f, xMax = 3.4028235e38f;
    float yMin = -3.4028235e38f, yMax = 3.4028235e38f;
    float zMin = -3.4028235e38f, zMax = 3.4028235e38f;
};

// One cached animation and the file it was read from (normalised path).
struct ModelAnimation {
    AnimationData* data = nullptr;
    FixedString<251> path;
};

class RenderModel {
public:
    // ---- Record (RenderModel.cpp) ----

    // Empties the record: no meshes, skins, skeleton or sequences, mover bone
    // -1, every count 0. Holds nothing afterwards (call Destroy first on a
    // loaded record).
    void Init();
    // Stores the normalised name and loads "<name>.model" through LoadDesc
    // when it opens, else LoadBare. Returns the result of either.
    bool Load(const char* name);
    // Reads one .mdl file into the record. False (ERROR line naming the file)
    // when the record already has meshes, the file is missing, not a model
    // chunk file of version 3, or any mesh or the skeleton does not add up.
    // A geometry data chunk that does not add up is logged and skipped.
    bool LoadMesh(const char* path);
    // "<name>.mdl", then "<name>.skins" or one skin "default" whose file is
    // the model's file name, then "<name>.mdp" when it loads.
    bool LoadBare(const char* name);
    // Reads one .mdp file: the first kind 9 chunk becomes the physics. True
    // when the file has no such chunk (no physics); false when the file is
    // missing, not a chunk file, the model has physics already, or the
    // physics layer refuses the image ("Failed load model physics file").
    bool LoadPhysics(const char* path);
    // Releases sequences, materials, geometries, physics, geometry data,
    // cached animations (their records go back to the manager's pool) and
    // the skeleton, and clears every count.
    void Destroy();

    // The folder of the model's name, with its trailing separator ("" for a
    // name without one).
    FixedString<251> GetFolder() const;
    // The part of the name after its last separator.
    const char* GetFileName() const;
    // Allocates count skin records and the material table (count x
    // materialSlotCount, all null) in place of any held. False (ERROR line)
    // for 0 or more than 32 skins, or skins already allocated.
    bool AllocateSkins(uint32_t count);

    // ---- Description and skins (ModelDesc.cpp) ----

    // Reads a .model (or .skins) description from source and then finishes
    // the model (skins, material table, hit box and leg bones, jiggle bone
    // order). name is the model's name.
    bool LoadDesc(Lexan& source, const char* name);
    // The index of the skin with exactly that name, or -1.
    int32_t FindSkin(const char* name) const;
    // Loads the skin's materials once; returns the index.
    int32_t LoadSkin(int32_t index);
    void LoadAllSkins();
    // Reads one .mdf file into the skin's row of the material table.
    bool LoadSkinFile(const char* path, int32_t skin);
    // The cached animation of the folder and file name, loaded on first use;
    // null when it cannot be loaded.
    AnimationData* GetAnimation(const char* folder, const char* fileName);
    // The cache key of an animation: folder joined with the file name
    // (".anim" added when it has no extension), normalised. Empty when the
    // path would not fit.
    static FixedString<251> AnimationPath(const char* folder, const char* fileName);
    // Opens the developer menu of the model (DebugMenu.h).
    void DebugMenuText();
    // Writes edited sequence values back into the model's .model file.
    bool SaveDesc();

    // ---- Sequence lookups (Sequence.cpp) ----

    Sequence* FindSequence(const char* name) const;
    Sequence* FindSequenceByActivity(int32_t activity) const;
    Sequence* FindTransitionSequence(int32_t from, int32_t to) const;
    // A random sequence of the activity, chosen by weight (kyv::Rand); null
    // when none has a positive weight.
    Sequence* SelectWeightedSequence(int32_t activity) const;

    // ---- Fields ----

    int32_t refs = 0;
    FixedString<251> name;

    uint16_t meshCount = 0;
    // Where each level of detail begins: [0..3] the file's boundaries 1 to
    // 4 (at most meshCount), [4] 0. Level i (0 coarsest) draws meshes
    // lodBoundaries[i] .. (i ? lodBoundaries[i - 1] : meshCount) - 1.
    uint16_t lodBoundaries[kModelLodLevels + 1] = {};
    float lodDistances[kModelLodLevels] = {};
    ModelMesh* meshes = nullptr;         // meshCount records
    rend::Geometry** geometries = nullptr; // meshCount, one reference each

    uint16_t skinCount = 0;
    uint16_t materialSlotCount = 0;
    ModelSkin* skins = nullptr;           // skinCount records
    rend::Material** materials = nullptr; // skinCount x materialSlotCount, row per skin, one reference each

    ModelSkeleton skeleton;
    int32_t moverBone = -1;

    std::vector<Sequence*> sequences;       // description order, owned
    std::vector<ModelAnimation> animations; // cache, records of the manager's pool

    float bounds[6] = {}; // minimum x, y, z, maximum x, y, z

    CollisionModel* physics = nullptr;

    // Geometry data: four blocks owned by the model, and the parts into them.
    uint8_t* geomVertices = nullptr;
    uint32_t geomVertexBytes = 0;
    uint16_t* geomIndices = nullptr;
    uint32_t geomIndexCount = 0;
    uint16_t* geomThird = nullptr;
    uint32_t geomThirdCount = 0;
    uint8_t* geomFourth = nullptr;
    uint32_t geomFourthCount = 0; // 12-byte items
    ModelGeomPart* geomParts = nullptr;
    uint32_t geomPartCount = 0;

    uint32_t hitBoxCount = 0;
    ModelHitBox hitBoxes[kMaxModelHitBoxes];
    uint32_t legCount = 0;
    ModelLeg legs[kMaxModelLegs];
    uint32_t jiggleBoneCount = 0;
    ModelJiggleBone jiggleBones[kMaxModelJiggleBones];

private:
    bool LoadMeshChunk(const ChunkFile& file, uint32_t chunk, uint32_t meshIndex, const char* path);
    bool LoadGeomData(const ChunkFile& file, uint32_t chunk);
    void FreeGeomData();
};

} // namespace kyv
