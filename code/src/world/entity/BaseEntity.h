#pragma once
// The base class of every game object. The entity container creates entities
// through the class registry, gives them ids, spawns them from a definition,
// updates them each frame, removes them and deletes them two flushes later.
// Entities refer to each other only by EntityId. Main thread only, except the
// network correction step, which runs inside the physics step.
//
// The virtual operations keep one order (the animated entity, the wheeled
// entity and the vehicle append theirs after it). An operation a class does
// not override keeps the base behaviour of doing nothing.
//
// The class's code is split by topic: BaseEntity.cpp (construction, spawn,
// think, removal, links, relationships), BaseEntityHierarchy.cpp (children,
// bones and transforms), BaseEntityRender.cpp (model, skins, scene item,
// visibility, sounds, effects named by the definition, debug drawing),
// BaseEntityProperties.cpp (properties by name), BaseEntityScene.cpp (scene
// XML attributes and the save-image state), BaseEntityPhysics.cpp (the body,
// touches and collisions, the obstacle, damage), BaseEntityNet.cpp (network
// state, corrections and events) and DataDesc.cpp (the data description and
// the inputs).
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/EntityId.h"

namespace kyv {
class BinaryBuffer;
class ModelInstance;
struct ModelBone;
class PhysicsObject;
class RenderModel;
class ScriptDict;
class SoundEmitter;
namespace xml {
class Node;
} // namespace xml
} // namespace kyv

namespace kyvNet {
class BitStream;
class BitStreamDelta;
} // namespace kyvNet

namespace kyv::ai {

class Variant;
struct DataDescHeader;
struct EntityDef;
struct DamageInfo;
struct InputData;
struct ContactRecord;
class EntityStateThread;
class ActionList;
struct Obstacle;
struct ObstacleBox;
class Decal;
class EffectEntity;
struct NetStateRecord;

// A received pose and velocities an awake body is being moved towards, one
// physics sub-step at a time.
struct NetCorrection {
    Vec3 position;                            // position error
    Quat rotation;                            // rotation error; identity: none
    Vec3 linearVelocity;                      // linear velocity error
    Vec3 angularVelocity;                     // angular velocity error
    float timeLeft = 0.0f;                    // seconds; 0: nothing pending
};

// One bit per bone (at most 256 bones), scanned by words.
using BoneBits = uint32_t[8];

// m_flags
constexpr uint8_t kEntityDead = 0x01;
constexpr uint8_t kEntityDamageable = 0x04;
constexpr uint8_t kEntityRemoved = 0x08;
constexpr uint8_t kEntityRuntime = 0x10; // created at run time: not written to the level's scene file
constexpr uint8_t kEntityHidden = 0x20;
constexpr uint8_t kEntityNoDrawing = 0x40;
constexpr uint8_t kEntityUsable = 0x80; // the on-foot player may pick it up or use it
// m_flags2
constexpr uint8_t kEntityUpdating = 0x01;
constexpr uint8_t kEntityAlwaysVisible = 0x02;
constexpr uint8_t kEntityShadowCaster = 0x04;
constexpr uint8_t kEntityPoseOnly = 0x08; // no body at level start; position and rotation only on the network
constexpr uint8_t kEntityBlocksSight = 0x10;
constexpr uint8_t kEntityKeepsSkin = 0x20;
// m_physicsFlags (static, kinematic and the others of the definition: EntityDefs.h)
constexpr uint32_t kEntityTrigger = 0x2;      // the body reports overlaps and does not collide
constexpr uint32_t kEntityCollisionOff = 0x4; // the body does not collide
// A body owner bit (PhysicsObject::m_ownerFlags): the entity's velocity is
// its parent's, and the velocity setters leave the body alone.
constexpr uint32_t kBodyUsesParentVelocity = 0x1;

// One node of an entity's link list (joints and other pairings); nodes come
// from a pool of 64 KB pages.
struct EntityLink {
    EntityLink* next = nullptr;
    EntityLink* previous = nullptr;
    BaseEntity* entity = nullptr;
};

// A node of the touch and collision partner lists (the collision list keeps
// count at 0). Nodes come from the contact pairs' two link pools.
struct TouchLink {
    TouchLink* next = nullptr;
    TouchLink* previous = nullptr;
    int32_t count = 0;
    EntityId other;
};

class BaseEntity : public kyvUnk {
    KYV_DECLARE_CLASS(BaseEntity)
public:
    // A think function (none when null).
    using ThinkFn = void (BaseEntity::*)();

    static constexpr int32_t kMaxRelationshipGroup = 31;
    static constexpr uint32_t kDescriptionCapacity = 188; // 187 characters and the terminator

    BaseEntity();
    ~BaseEntity() override;

    // --- The virtual operations, in their order ----------------------------
    // (the destructor stands first)
    virtual const DataDescHeader* GetDataDesc() const;
    // Takes the definition's model, skin, shadow, damage, health, view
    // distance and body kind; spawns the definition's children.
    virtual void Spawn(const ScriptDict& defTable);
    virtual void Precache() {}
    virtual const char* GetName() const { return m_name.c_str(); }
    // Calls the think function when one is set.
    virtual void Update();
    // Marks the entity dead and removed, takes it out of the lists, queues its
    // id for deletion and unlinks it; nothing when already removed.
    virtual void Remove();
    virtual void OnLinkRemoved(BaseEntity* other) { (void)other; }
    // The entity's attributes of a scene XML element, then its keyed
    // members and outputs. Save refuses an unnamed entity; Load refuses an
    // element without "Pos".
    virtual bool Save(xml::Node& node);
    virtual bool Load(const xml::Node& node);
    // After every entity of the level is loaded: applies the bind text and
    // drops the obstacle of an entity that is none.
    virtual bool PostLoad();
    // The entity's state in the save image (derived classes append theirs
    // after the base's). A short image leaves the rest unchanged.
    virtual bool SaveState(BinaryBuffer& image);
    virtual bool RestoreState(BinaryBuffer& image);
    // Binds again to the stored parent and bone (after a save-image load).
    virtual void RestoreParentBinding();
    // Gives the entity a model instance of the model (null: none) and a
    // skeleton of its bones.
    virtual void SetRenderModel(RenderModel* model);
    // Submits the model instance with the bone matrices when the scene drew
    // the entity's item this frame.
    virtual void UpdateModelIfVisible();
    virtual void DrawDebug();
    virtual void DrawDebugShape(bool show, int32_t flag, float value, uint8_t alpha) {
        (void)show, (void)flag, (void)value, (void)alpha;
    }
    // Appends the child to the children (bone 0 when it had none); does not
    // move it.
    virtual void AddChild(BaseEntity* child);
    virtual void RemoveChild(BaseEntity* child);
    // Named values set from text and read as a Variant: the base properties
    // and the keyed members of the data description.
    virtual bool SetProperty(const char* key, const char* text);
    virtual bool GetProperty(const char* key, Variant& out);
    // Dispatches an input by its name through the data description.
    virtual bool AcceptEvent(const char* name, BaseEntity* activator, BaseEntity* caller, Variant parameter);
    // Moves the entity (bone 0's world matrix), its body, its scene item and
    // every child to its bone.
    virtual void SetTransform(const Matrix4& matrix);
    virtual void SetKinematicTransform(const Matrix4& matrix);
    virtual Vec3 GetCenter() const;
    virtual bool Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
        (void)activator, (void)caller, (void)value;
        return false;
    }
    virtual int32_t GetUseableType() const { return 0; }
    virtual uint32_t GetMinimapColor(int32_t player) const {
        (void)player;
        return 0xFF000000u;
    }
    virtual bool IsAlwaysVisibleOnMinimap(int32_t player) const {
        (void)player;
        return false;
    }
    virtual int32_t GetMinimapPriority(int32_t player) const {
        (void)player;
        return 0;
    }
    // Damage by the damageable flag: ignores the entity's own hits, lets the
    // attacker scale the amount, lowers health (held at -9999), then
    // OnDamaged while alive, else Killed once.
    virtual void TakeDamage(const DamageInfo& damage);
    // Sets the dead flag and credits the attacker (OnKilledEntity).
    virtual void Killed(const DamageInfo& damage);
    virtual void OnDamaged(const DamageInfo& damage) { (void)damage; }
    virtual void ModifyDealtDamage(BaseEntity* victim, const DamageInfo& damage, float& amount) {
        (void)victim, (void)damage, (void)amount;
    }
    // Passes the call to the parent.
    virtual void OnKilledEntity(BaseEntity* victim, const DamageInfo& damage);
    virtual void AddDecal(Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                          int32_t bone) {
        (void)decal, (void)position, (void)normal, (void)tangent, (void)size, (void)bone;
    }
    // The body the definition's solid type and physics flags ask for (none
    // for solid type 0), and the obstacle the definition names. False, with
    // an ERROR line, when the body cannot be made. A body made before is
    // released first. A removed entity makes none (false).
    virtual bool InitPhysics();
    // Ends every touch and collision and hands the body to the world's
    // deletion list. The partner lists are emptied with or without a body
    // (bodies of other kinds, as the scene's, collide too).
    virtual void ReleasePhysics();
    // 1 and the body, or 0.
    virtual int32_t GetPhysicsObjects(PhysicsObject** out, int32_t max);
    virtual int32_t GetBoneOfPhysicsObject(const PhysicsObject* body) const {
        (void)body;
        return 0;
    }
    // After a physics step: the body's transform becomes bone 0's (a body
    // that is not the entity's own, or one with values that are not finite,
    // is passed over).
    virtual void OnPhysicsMoved(PhysicsObject* body);
    // The body follows the entity: at once (teleport) or at the next step.
    virtual void SetPhysicsTransform(const Matrix4& matrix);
    virtual void SetKinematicPhysicsTransform(const Matrix4& matrix);
    virtual void OnBonesMovedPhysics(const BoneBits& bones);
    // One byte: 1 when the entity has a physics object.
    virtual bool SavePhysicsState(BinaryBuffer& image);
    // Reads that byte back; false when it is missing.
    virtual bool RestorePhysicsState(BinaryBuffer& image);
    virtual void StartTouch(BaseEntity* other) { (void)other; }
    virtual void EndTouch(BaseEntity* other) { (void)other; }
    // The base plays the body's game material's collision sound at a begin.
    virtual void OnCollision(const ContactRecord& record, int32_t side);
    // The entity's network state, delta coded: pose, and for a body its
    // sleeping flag and velocities (pose only with m_flags2 0x08). A read
    // applies the record: sleeping or bodiless entities are placed, static
    // and kinematic bodies moved, awake dynamic ones corrected over time. A
    // record that fails or holds a non-finite value is dropped whole.
    virtual void WriteNetState(kyvNet::BitStreamDelta& stream);
    virtual void ReadNetState(kyvNet::BitStreamDelta& stream);
    // A one-off event from the server (subtype and payload); the base
    // ignores it.
    virtual void OnNetEvent(int32_t type, kyvNet::BitStream& stream) { (void)type, (void)stream; }
    // One step of the pending correction, from the physics pre-step hook for
    // every network entity while cl_interpolation is on (dt 1/64 s).
    virtual void StepNetCorrection(float dt);
    // Keyed members and outputs to and from a scene XML node.
    virtual bool SaveProperties(xml::Node& node);
    virtual bool LoadProperties(const xml::Node& node);
    // Saved and keyed members and outputs to and from the save image.
    virtual bool SavePropertiesState(BinaryBuffer& image);
    virtual bool RestorePropertiesState(BinaryBuffer& image);
    // A new scene item for the entity's current state (hidden, always
    // visible or its own, filled with model, shadow, view distance and box).
    virtual void UpdateRenderObject();

    // --- Think and update ----------------------------------------------------
    // Stores the function; sets the updating flag and joins the updating list
    // when it is set, clears the flag and leaves the list when null.
    void SetThink(ThinkFn think);
    ThinkFn GetThink() const { return m_pfnThink; }
    void SetUpdating(bool on);
    // Joins or leaves the container's updating list (only with an id).
    void JoinUpdatingList(bool join);

    // --- Links and relationships ---------------------------------------------
    // Adds each to the other's links; nothing when either is null (or both
    // are the same entity).
    static void LinkEntities(BaseEntity* a, BaseEntity* b);
    // A node for other at the head of the links unless other is linked
    // already; nothing when the node pool cannot grow.
    void AddLink(BaseEntity* other);
    // Drops every node for other (only this side).
    void RemoveLink(BaseEntity* other);
    bool IsLinkedTo(const BaseEntity* other) const;
    // False (ERROR, nothing changed) outside 0..31; else this entity and,
    // recursively, every child.
    bool SetRelationshipGroup(int32_t group);
    // The group of this entity and its subtree, depth levels below the first.
    void SetSubtreeGroup(int32_t group, int32_t depth);
    static bool IsSameHierarchy(const BaseEntity* a, const BaseEntity* b);
    static bool IsEnemy(const BaseEntity* a, const BaseEntity* b);
    static bool IsAlly(const BaseEntity* a, const BaseEntity* b);

    // --- Small helpers --------------------------------------------------------
    BaseEntity* GetParent() const { return EntityId::Get(m_parent); }
    BaseEntity* GetFirstChild() const { return EntityId::Get(m_firstChild); }
    BaseEntity* GetNextSibling() const { return EntityId::Get(m_nextSibling); }
    // The definition's name, null without one.
    const char* GetDefName() const;
    Vec3 GetWorldPosition();
    Quat GetWorldRotation();
    Vec3 GetCenterPos() const { return GetCenter(); }
    bool IsRemoved() const { return (m_flags & kEntityRemoved) != 0; }
    bool IsUpdating() const { return (m_flags2 & kEntityUpdating) != 0; }

    // Preloads a definition's model, skin and children; "PrecacheDef: Failed
    // to find EntityDef '%s'" when there is none.
    static void PrecacheDef(const char* defName);

    // --- Hierarchy, bones and transforms (BaseEntityHierarchy.cpp) ----------
    // A bone of -1 or past the parent's bones logs its line and binds to 0;
    // the child joins the parent's children and moves to the bone.
    static void BindChildToBone(int32_t bone, BaseEntity* child, BaseEntity* parent);
    // Bone 0 for a null or empty name.
    static void BindChildToBoneName(const char* boneName, BaseEntity* child, BaseEntity* parent);
    // The parent's name, or "parent:bone" (FormatTemp); null when unbound.
    static const char* GetBindString(const BaseEntity* entity);
    // "name" or "name:bone": true when the entity is found and the bone
    // exists.
    static bool ParseBindString(const char* text, BaseEntity*& entity, int32_t& bone);
    // The children a definition names (its "children" table).
    void SpawnDefChildren(const ScriptDict& children);
    // The skeleton of a model: one world and one local matrix per bone, set
    // to the bind pose (one bone, in m_rootMatrix, for a one-bone model).
    // Null or a model without bones gives the bone block back and keeps the
    // entity where it stands; a skeleton past 256 bones is refused (ERROR)
    // the same way.
    void SetupBones(const RenderModel* model);

    const Matrix4& GetWorldTransform();
    // The identity for -1; the caller checks the index otherwise.
    const Matrix4& GetBoneWorldTransform(int32_t bone);
    const Matrix4& GetBoneLocalTransform(int32_t bone);
    void SetBoneLocalTransform(int32_t bone, const Matrix4& matrix);
    // The up-to-date local matrix of a bone with no bones below it, for the
    // caller to write in place; the bone is marked as SetBoneLocalTransform
    // marks it. Null for a bone the entity does not have or one with bones
    // below it (SetBoneLocalTransform keeps those in place).
    Matrix4* EditLeafBoneLocalTransform(int32_t bone);
    void SetBoneWorldTransform(int32_t bone, const Matrix4& matrix);
    void RecomputeLocalTransforms(const BoneBits& bones);
    // Brings every marked bone up to date, in index order.
    void FlushBoneTransforms();
    // Moves one bone and the children bound under it.
    void SetBoneTransform(int32_t bone, const Matrix4& matrix);
    void OnBonesMoved(const BoneBits& bones);
    // The bones below a bone of the model (the bone itself not included);
    // null without a skeleton or for an index past it.
    const uint32_t* GetBoneDescendants(int32_t bone) const;
    int32_t GetBoneParent(int32_t bone) const;

    void SetPos(const Vec3& position);
    void SetRot(const Quat& rotation);
    void SetPosRot(const Quat& rotation, const Vec3& position);
    void SetPosRotKinematic(const Quat& rotation, const Vec3& position);
    void SetPosDir(const Vec3& direction, const Vec3& position);
    Vec3 GetDir();
    Vec3 GetUp();
    void SetLocalBounds(const Vec3& min, const Vec3& max);
    void GetWorldBounds(Vec3& min, Vec3& max);

    // --- Outputs (ActionList.cpp) -------------------------------------------------
    // Fires an output with empty parameters; an entity fires its own outputs
    // with itself as the caller.
    static void FireOutput(ActionList& output, BaseEntity* activator, BaseEntity* caller);

    // --- Body, touches, collisions, obstacle (BaseEntityPhysics.cpp) ----------
    // The body's velocity while its state allows it, else the parent's
    // (zero at the root).
    Vec3 GetLinearVelocity();
    Vec3 GetAngularVelocity();
    // The body's velocity, then every child's, recursively.
    void SetLinearVelocity(const Vec3& velocity);
    void SetAngularVelocity(const Vec3& velocity);
    // The contact pairs' events of a frame (main thread, after the step).
    static void TouchBegan(BaseEntity* a, BaseEntity* b);
    static void TouchEnded(BaseEntity* a, BaseEntity* b);
    static void DispatchCollision(ContactRecord& record);
    void EndAllTouches();
    void EndAllCollisions();
    bool IsTouching(const BaseEntity* other) const;
    // Runs StartTouch once more for every entity on the touch list, in list
    // order (a state change handles what already stands inside as if it had
    // just entered). Partners the handlers took off the list meanwhile, and
    // removed ones, are passed over; nothing once this entity is removed.
    void ReplayTouches();
    // Registers the entity's obstacle on first use and adds a local box.
    // False when the registry is full or the entity has four boxes already
    // (the registry logs).
    bool AddObstacleShape(const Vec3& min, const Vec3& max, uint32_t flags);
    // The obstacle the definition names ("simple_obstacle" or "obstacle").
    // Boxes past the fourth are left out with one ERROR.
    void RegisterObstacleFromDef();
    // Gives the obstacle record back (the destructor, PostLoad).
    void ReleaseObstacle();
    // The level's physics set-up puts every body to sleep; when the level
    // starts, a dynamic body whose definition's physics table itself says
    // dbg_wakeup = true is woken (without the key a body starts asleep).
    void WakeBodyIfAsked();
    // The boxes a definition's table names, in the entity's local space:
    // "simple_obstacle" true gives the local bounds (hard when the body is
    // static or absent); else each table of the "obstacle" table's array
    // part, or the table itself without one, gives "min" and "max" (the
    // bounds' corners by default, ordered per axis) and the flags "static",
    // "ignore_if_goal" (false sets kObstacleVsPursuer) and "open_*". Answers
    // how many boxes the table names; only the first max are written.
    static int32_t ReadObstacleBoxes(const ScriptDict& defTable, const Vec3& boundsMin, const Vec3& boundsMax,
                                     bool staticBody, ObstacleBox* out, int32_t max);

    // --- Properties and scene state (BaseEntityProperties.cpp, BaseEntityScene.cpp)
    // Leaves the current parent and binds to the one a bind text names
    // ("name" or "name:bone"). False, with "Failed to bind '%s' using '%s'
    // bind string" and nothing changed, when the text names no entity or no
    // bone, or names this entity or one of its descendants.
    bool BindTo(const char* bindText);
    // The skin a level entity gets when its element names none: the
    // definition's skin on the definition's model, else 0.
    int32_t GetDefSkinIndex() const;
    // The model part of the save-image state (after its presence byte): the
    // model, the skin and the model instance's state. False when the image
    // ends inside it.
    bool RestoreModelState(BinaryBuffer& image);

    // --- Model, skins, scene item, sounds, effects (BaseEntityRender.cpp) ------
    // The model of that name from the model cache (false when it cannot be
    // loaded), through SetRenderModel.
    bool SetModel(const char* name);
    RenderModel* GetModel() const;
    int32_t FindBone(const char* name) const;
    int32_t FindSkin(const char* name) const;
    void SetSkinIndex(int32_t skin);
    void SetSkin(const char* name);
    void SetSkinRecursive(int32_t skin);
    const char* GetSkinName() const;
    // Step 2 of spawning: random, named or first skin (nothing for an
    // entity that keeps its skin or has no model).
    void ChooseSpawnSkin();

    // Sets or clears kEntityHidden, with a new render object when it changed.
    void SetHiddenFlag(bool hidden);
    // The same for the entity and every descendant (what the drawing inputs
    // change).
    void SetHidden(bool hidden);
    void SetAlwaysVisible(bool on);
    void SetShadowCaster(bool on);
    void SetAlpha(float value);
    void SetMaxViewDist(float distance);
    // m_maxViewDist, or ai_maxViewDist when that is 0 or less.
    float GetEffectiveViewDist() const;
    bool IsVisible(uint32_t viewMask) const;
    // The scene item's box and centre from the world box of the local bounds.
    void UpdateSceneBounds();
    // What the destructor gives back: bone block, scene item, model
    // instance, sound emitter.
    void ReleaseRenderResources();

    void PlaySoundFromDef(const char* key, int32_t cueKey, uint32_t flags, float volume);
    void PlaySound(int32_t cueKey, const char* cueName, uint32_t flags, float volume);
    bool IsSoundPlaying(int32_t cueKey) const;
    void SetSoundVariable(int32_t cueKey, float value);
    void UpdateSoundPosition();
    void SpawnEffectFromDef(const char* key, const Matrix4& transform, float scale);
    void SpawnEffectFromDefAtPos(const Vec3& position, const char* key);
    // EffectEntity.cpp: an effect entity playing the effect the key names;
    // null for an empty name or when it cannot be made.
    EffectEntity* SpawnEffectEntityFromDef(const char* key, bool removeWhenDone);

    // The pool of model-instance records (64 KB pages with a free list),
    // reserved and released with the link pool.
    static void ReserveModelInstancePool();
    static void ReleaseModelInstancePool();
    static uint32_t GetLiveModelInstanceCount();

    // --- Network corrections and events (BaseEntityNet.cpp) ------------------
    // Starts or replaces the correction of a dynamic, awake body, or snaps
    // it (cl_interpolation 0, a position error above cl_interpMaxPos, a
    // rotation error above cl_interpMaxRot).
    void ApplyNetCorrection(const Vec3& position, const Quat& rotation, const Vec3& linearVelocity,
                            const Vec3& angularVelocity);
    const NetCorrection& GetNetCorrection() const { return m_correction; }
    // Zero errors, identity rotation, nothing pending.
    void ClearNetCorrection() { m_correction = NetCorrection{}; }
    // Sends the subtype and payload (none: empty) to every client when the
    // game logic runs a network game and the entity has a network id; false
    // when nothing was sent.
    bool SendNetEvent(int32_t type, const kyvNet::BitStream* payload = nullptr);
    // Lets go of the snapshot baselines of every slot (the records stay with
    // their snapshots, which free them later).
    void ClearNetBaselines() {
        for (NetStateRecord*& baseline : m_netBaselines) baseline = nullptr;
    }

    // --- Inputs of BaseEntity's data description (DataDesc.cpp) ---------------
    void ActionRemove(InputData& data);
    void ActionEnableDrawing(InputData& data);
    void ActionDisableDrawing(InputData& data);
    void ActionSetKinematic(InputData& data);
    void ActionSetDynamic(InputData& data);
    void ActionEnableCollision(InputData& data);
    void ActionDisableCollision(InputData& data);
    void ActionPutToSleep(InputData& data);
    void ActionWakeUp(InputData& data);
    void ActionSetRenderPin0(InputData& data);
    void ActionClearTargetEvents(InputData& data);

    // The pool of link nodes (64 KB pages with a free list): the container
    // gives it its first page when it is constructed and releases the pages
    // when it is destroyed (kept while nodes are still in use).
    static void ReserveLinkPool();
    static void ReleaseLinkPool();
    static uint32_t GetLiveLinkCount();

    // --- The record ------------------------------------------------------------
    // What the container's update reads of every updating entity each frame
    // (flags, parent, think delay, last frame, think function) follows the
    // class pointer, within the object's first 56 bytes: one cache line or
    // two, as the heap places the object (EntityContainer::Update asks for
    // both ahead). The rest follows in its usual order. Nothing stores the
    // record as a block of bytes.
    uint8_t m_flags = 0;
    uint8_t m_flags2 = kEntityShadowCaster | kEntityBlocksSight;
    int32_t m_lastUpdateFrame = -1; // set to the frame counter - 1 by the constructor
    EntityId m_parent;
    float m_thinkDelay = 0.0f;
    ThinkFn m_pfnThink = nullptr;
    EntityId m_id;
    int32_t m_updatingIndex = -1; // id in the container's updating list
    int32_t m_netId = -1;         // id in the container's network list
    EntityId m_firstChild, m_lastChild;
    EntityId m_nextSibling, m_prevSibling;
    int32_t m_parentBone = -1;
    int32_t m_childCount = 0;
    const EntityDef* m_def = nullptr; // not owned
    FixedString<59> m_name;
    uint32_t m_color = 0xFFFFFFFFu;
    ModelInstance* m_modelInstance = nullptr;
    uint16_t m_sceneItem = 0;
    float m_health = 0.0f, m_maxHealth = 0.0f;
    PhysicsObject* m_physicsObject = nullptr;
    int32_t m_physicsKind = 0;
    uint32_t m_physicsFlags = 0;
    TouchLink* m_touching = nullptr;
    TouchLink* m_colliding = nullptr;
    EntityLink* m_links = nullptr;
    int32_t m_relationshipGroup = 0;
    float m_lastCollisionSoundTime = 0.0f;
    Vec3 m_localBoundsMin{-1.0f, -1.0f, -1.0f}, m_localBoundsMax{1.0f, 1.0f, 1.0f};
    Matrix4* m_boneWorld = &m_rootMatrix;
    Matrix4* m_boneLocal = &m_rootMatrix;
    uint32_t m_worldDirty[8] = {};
    uint32_t m_localDirty[8] = {};
    int32_t m_boneCount = 1;
    // The model whose skeleton the bones follow (SetupBones): their parents,
    // names and descendant sets; null without a skeleton.
    const RenderModel* m_skeletonModel = nullptr;
    Matrix4 m_rootMatrix = Matrix4::Identity();
    uint8_t m_bonesMoved = 0;
    float m_maxViewDist = 0.0f;
    FixedString<59> m_bindString;
    SoundEmitter* m_soundEmitter = nullptr;
    Obstacle* m_obstacle = nullptr;
    uint8_t m_isObstacle = 1;
    uint8_t m_alwaysVisibleKind = 3;
    uint32_t m_gameplaysMask = 0xFFFFFFFFu;
    NetCorrection m_correction;
    // The snapshot baseline of each network slot 0..7 (GameLogicNet.h): a
    // state record owned by a snapshot, never by the entity.
    NetStateRecord* m_netBaselines[8] = {};
    // The physics byte of the last restored state: the entity had a body
    // when it was saved (the load makes one for it again).
    bool m_savedWithBody = false;
};

// "Type: '%s', id: %d[, netId = %d], def = '%s'[, name = '%s']" in at most
// 187 characters, in one of the rotating temporary buffers; a missing
// definition reads "n/a".
const char* EntityDescription(const BaseEntity* entity);

// The debug view of ai_drawClientCorrection (BaseEntityRender.cpp): the
// entity's body box where it is (blue) and where its pending correction
// takes it (green); nothing without a body or a pending correction.
// DrawClientCorrections draws them for every networked entity while the
// cvar is on, once a frame.
void DrawNetCorrectionBoxes(const BaseEntity& entity);
void DrawClientCorrections();

// The entity of the id unless it is being removed; null otherwise (a
// removed entity stays in the container until the end of the update).
inline BaseEntity* GetPresentEntity(const EntityId& id) {
    BaseEntity* entity = EntityId::Get(id);
    return entity != nullptr && !entity->IsRemoved() ? entity : nullptr;
}

} // namespace kyv::ai
