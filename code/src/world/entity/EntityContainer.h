#pragma once
// The entity container: owns every entity of the running level. It hands out
// ids, keeps the name index, creates entities from their definitions through
// the class registry, runs the per-frame update parent first, deletes removed
// entities two flushes after their removal (so an entity removed during a
// frame's update survives that frame's physics step) and reads the entity
// part of a level's Scene.xml. One container exists while the game logic
// does; it is also the script object "EntityContainer". Main thread only.
#include <cstdint>
#include <unordered_map>
#include <string>

#include "core/ClassInfo.h"
#include "core/Math.h"
#include "world/entity/EntityId.h"

namespace kyv {
class Cvar;
class ScriptDict;
namespace xml {
class Node;
}
} // namespace kyv

namespace kyv::ai {

class BaseEntity;
struct EntityDef;

class EntityContainer : public kyvUnk {
    KYV_DECLARE_CLASS(EntityContainer)
public:
    static constexpr int32_t kMaxEntities = 2048;

    EntityContainer();
    ~EntityContainer() override;

    // -1 on failure (each failure logged): the 2048-entity limit, no def, no
    // object of the def's class, an object that is not an entity, an own id
    // taken (the object made is destroyed again).
    EntityId SpawnEntity(const char* defName, const EntityDef* def, const char* entityName, EntityId id,
                         bool spawn);
    BaseEntity* SpawnEntityByDefName(const char* entityName, const char* defName);
    BaseEntity* SpawnEntityForLoad(const char* defName, const char* entityName, EntityId id);

    EntityId AllocateId(BaseEntity* entity);
    // Adds the entity under its own id (and its network id when it has one);
    // on failure nothing stays added.
    bool AddWithOwnId(BaseEntity* entity);
    // -1: a new network id. Otherwise that id, or -1 (the entity keeps its
    // field) when the id is taken. A network id the entity held before is freed.
    EntityId SetNetId(BaseEntity* entity, EntityId netId);
    // Joins (when not there) or leaves the updating list.
    void JoinUpdatingList(BaseEntity* entity, bool join);
    // Appends the id to the current deferred-deletion list (BaseEntity::Remove).
    void QueueDeletion(EntityId id);
    // Frees the entity's network id (BaseEntity::Remove).
    void ReleaseNetId(BaseEntity* entity);

    BaseEntity* GetEntity(EntityId id) const { return m_all.Get(id); }
    BaseEntity* GetEntityByNetId(EntityId netId) const { return m_network.Get(netId); }
    BaseEntity* FindEntityByName(const char* name) const;
    EntityId FindIdByName(const char* name) const;
    void SetEntityName(EntityId id, const char* name);
    // The prefix followed by the lowest number no entity named like it uses
    // ("%s%d"), in a temporary buffer.
    const char* GenerateUniqueName(const char* prefix) const;

    bool InitAllPhysics();
    // The per-frame update over a snapshot of the updating list: each entity
    // at most once per game frame, its parent first, Update when its think
    // delay is below 0.000001; every visited entity's delay drops by delta.
    void Update(float delta);
    void UpdateEntity(BaseEntity* entity, float delta);
    // Deletes the entities removed before the previous flush.
    void FlushDeletions();
    // Removes every entity and drains both deferred lists; the lists, the
    // name index and the serials start again.
    void RemoveAll();

    // The entity part of a level's Scene.xml: the EntityContainer element's
    // Entity children. The first entity that fails stops the read (false);
    // the entities read before stay.
    bool LoadScene(const xml::Node& node);
    bool LoadSceneAsClient(const xml::Node& node);
    EntityId ReadEntity(const xml::Node& node);
    // Entities made at run time are left out, except, with
    // withNetworkEntities (a network client), those the server announced
    // by name (a player's vehicle): there they stand for the level's own.
    bool SaveScene(xml::Node& node, bool withNetworkEntities = false);

    const EntityList& GetAllEntities() const { return m_all; }
    const EntityList& GetUpdatingEntities() const { return m_updating; }
    const EntityList& GetNetworkEntities() const { return m_network; }

private:
    struct DeletionList {
        int32_t count = 0;
        EntityId ids[EntityList::kCapacity];
    };

    // UpdateEntity within the given game frame.
    void UpdateInFrame(BaseEntity* entity, float delta, int32_t frame);
    // Drops the entity's name from the index when the entry is still its own.
    void ForgetName(const BaseEntity* entity);

    EntityList m_all;
    EntityList m_updating;
    EntityList m_network;
    // Looked up by every scene element read and every spawn by name; never walked in order.
    std::unordered_map<std::string, EntityId> m_names;
    DeletionList m_deletions[2];
    int32_t m_currentDeletions = 0;
};

// The container global: set by CreateEntityContainer, cleared by Destroy.
EntityContainer* GetEntityContainer();

// Creates the container, registers it as the named object "EntityContainer"
// and stores it in the global; null when the heap refuses.
EntityContainer* CreateEntityContainer();
// Unregisters, clears the scripts' references, destroys it, clears the global.
void DestroyEntityContainer();

// Small helpers kept with the container.
//
// The attribute as an unsigned number whose base follows its prefix ("0x"
// hexadecimal, a leading 0 octal, else decimal). False, with out unchanged,
// for a missing node or attribute, a text without digits, or a value outside
// 0 .. 0xFFFFFFFF (a negative one included).
bool GetXmlAttributeUInt(const xml::Node& node, const char* name, uint32_t& out);
// The same reading of a text already taken from its attribute (null: false).
bool XmlUIntFromText(const char* text, uint32_t& out);

// A box given by its local bounds and the rigid transform that places it.
struct OrientedBox {
    Matrix4 transform;
    Vec3 min;
    Vec3 max;
};
// The point of the box nearest to point: point in the box's frame, clamped
// to the bounds, back in the world.
Vec3 ClosestPointInOrientedBox(const OrientedBox& box, const Vec3& point);
// The axis-aligned bounds of the box's eight corners transformed by matrix.
BoundingBox TransformBoxBounds(const Matrix4& matrix, const BoundingBox& box);

// The container's cvars (never saved): ai_update switches the entity update;
// the debug distances and the def-name switch are read by nothing yet.
extern Cvar g_aiUpdate;
extern Cvar g_aiDebugDrawDistance;
extern Cvar g_aiDebugDistanceForNames;
extern Cvar g_aiDrawDebugDefName;

} // namespace kyv::ai
