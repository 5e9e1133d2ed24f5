// The entity and AI services over the entity container and the AI manager.
#include "app/GameEntities.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "core/Lexan.h"
#include "creatures/monsters/BaseMonster.h"
#include "particles/ParticleEffect.h"
#include "physics/PhysicsObject.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/ShaderParams.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavMesh.h"
#include "world/ai/NavigationHelper.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/AnimSequencer.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/Decal.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/LevelEnvironment.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv {

namespace {

using ai::BaseEntity;
using ai::EntityId;

BaseEntity* Resolve(int32_t id) {
    const ai::EntityContainer* container = ai::GetEntityContainer();
    return container ? container->GetEntity(EntityId(id)) : nullptr;
}

ai::EffectEntity* ResolveEffect(int32_t id) { return KyvCast<ai::EffectEntity>(Resolve(id)); }
ModelInstance* InstanceOf(int32_t id) {
    BaseEntity* entity = Resolve(id);
    return entity != nullptr ? entity->m_modelInstance : nullptr;
}

// The preview model's material parameter that shows the tint: the fourth
// user vector of the model patterns.
constexpr uint32_t kPreviewTintParam = rend::PARAM_UserParam0_Float4 + 3;

const char* KindClassName(EntityKind kind) {
    switch (kind) {
    case EntityKind::Animated: return "AnimatedEntity";
    case EntityKind::AnimSequencer: return "AnimSequencer";
    case EntityKind::Effect: return "EffectEntity";
    case EntityKind::Vehicle: return "Vehicle";
    case EntityKind::Monster: return "BaseMonster";
    case EntityKind::Creature: return "BaseCharacter";
    case EntityKind::Camera: return "CameraEntity";
    case EntityKind::EnvironmentSettings: return "EnvironmentSettings";
    }
    return nullptr;
}

class GameEntities final : public EntityService {
public:
    // The developer commands' decals and dents. The entity's class decides
    // where a decal goes (the level's geometry hands it to the scene; most
    // classes keep none); false only without an entity or a name.
    bool AddDecal(int32_t id, const Vec3& point, const Vec3 (&frame)[3], float size,
                  const char* decal) override {
        BaseEntity* entity = Resolve(id);
        if (entity == nullptr || decal == nullptr) return false;
        ai::Decal kind(decal);
        entity->AddDecal(&kind, point, frame[2], frame[0], size, 0);
        return true;
    }
    // The dent goes to the model's bone 0; mode selects the vertex channel
    // byte. With children, each directly attached child's model takes the
    // same dent.
    bool AddDeformation(int32_t id, const Vec3& point, float strength, int32_t mode, float radius,
                        bool children) override {
        BaseEntity* entity = Resolve(id);
        if (entity == nullptr || entity->m_modelInstance == nullptr || mode < 0) return false;
        entity->m_modelInstance->AddDeformation(point, radius, strength, 0, uint32_t(mode));
        if (!children) return true;
        BaseEntity* child = entity->GetFirstChild();
        for (int32_t walked = 0; child != nullptr && walked < entity->m_childCount; ++walked) {
            if (child->m_modelInstance != nullptr)
                child->m_modelInstance->AddDeformation(point, radius, strength, 0, uint32_t(mode));
            child = child->GetNextSibling();
        }
        return true;
    }
    bool ApplyVehicleDeformation(int32_t id, const Vec3& point, float strength, int32_t mode,
                                 float radius) override {
        ai::Vehicle* vehicle = KyvCast<ai::Vehicle>(Resolve(id));
        if (vehicle == nullptr) return false;
        vehicle->ApplyDeformation(point, radius, strength, 0, mode);
        return true;
    }

    int32_t Find(const char* name) const override {
        const ai::EntityContainer* container = ai::GetEntityContainer();
        return container && name ? container->FindIdByName(name).value : -1;
    }
    bool Exists(int32_t id) const override { return Resolve(id) != nullptr; }
    bool IsKind(int32_t id, EntityKind kind) const override {
        return ai::IsKindOfGameClass(Resolve(id), KindClassName(kind));
    }
    bool DefinitionExists(const char* definition) const override {
        const ai::EntityDefs* defs = ai::GetEntityDefs();
        return defs != nullptr && definition != nullptr && defs->Find(definition) != nullptr;
    }
    int32_t Spawn(const char* definition, const char* name, const Vec3& position, const Vec3& direction) override {
        ai::EntityContainer* container = ai::GetEntityContainer();
        const ai::EntityDefs* defs = ai::GetEntityDefs();
        if (container == nullptr || defs == nullptr || definition == nullptr) return -1;
        const EntityId id = container->SpawnEntity(definition, defs->Find(definition), name, ai::kNoEntity, true);
        BaseEntity* entity = container->GetEntity(id);
        if (entity == nullptr) return -1;
        // Placed at the position, turned about the vertical axis to face the
        // direction's horizontal part (straight up or down keeps no turn).
        const float yaw = (direction.x != 0.0f || direction.z != 0.0f) ? std::atan2(direction.x, direction.z) : 0.0f;
        Matrix4 placement = Matrix4::RotationY(yaw);
        placement.SetTranslation(position);
        entity->SetTransform(placement);
        return id.value;
    }
    bool SetEffect(int32_t id, const char* particleSystem) override {
        ai::EffectEntity* effect = ResolveEffect(id);
        return effect != nullptr && particleSystem != nullptr && effect->SetEffect(particleSystem);
    }
    void ControlEffect(int32_t id, int32_t action) override {
        ai::EffectEntity* effect = ResolveEffect(id);
        if (effect == nullptr) return;
        switch (action) {
        case 0: effect->Stop(); break;
        case 1: effect->Start(false); break;
        case 2: effect->Restart(false); break;
        default: break;
        }
    }
    // The live particles' box (collapsed at the effect's place while none
    // lives) and the effect's own box at the effect transform.
    bool GetEffectBounds(int32_t id, Vec3& min, Vec3& max, Vec3& min2, Vec3& max2) const override {
        ai::EffectEntity* entity = ResolveEffect(id);
        const ParticleEffect* effect = entity != nullptr ? entity->GetEffectInstance().GetEffect() : nullptr;
        if (effect == nullptr) return false;
        const Matrix4 transform = entity->GetEffectTransform();
        const BoundingBox own = ai::TransformBoxBounds(transform, effect->GetBounds());
        BoundingBox live = entity->GetEffectInstance().ComputeBounds();
        if (entity->GetEffectInstance().GetParticleCount() == 0) live.min = live.max = transform.GetTranslation();
        min = live.min;
        max = live.max;
        min2 = own.min;
        max2 = own.max;
        return true;
    }
    // A body made before is released first: the preview commands may ask
    // again for the same entity.
    bool InitPhysics(int32_t id) override {
        BaseEntity* entity = Resolve(id);
        return entity != nullptr && entity->InitPhysics() && entity->m_physicsObject != nullptr;
    }
    // An impulse at the body's centre (the developer commands give a push),
    // waking the body.
    void AddForce(int32_t id, const Vec3& force) override {
        BaseEntity* entity = Resolve(id);
        PhysicsObject* body = entity != nullptr ? entity->m_physicsObject : nullptr;
        if (body == nullptr) return;
        body->Activate();
        body->AddForce(force, ForceMode::Impulse);
    }
    // The entity and its body move; a body put to sleep where it was wakes,
    // so that it falls from its new place.
    void SetPosition(int32_t id, const Vec3& position) override {
        BaseEntity* entity = Resolve(id);
        if (entity == nullptr) return;
        entity->SetPos(position);
        if (entity->m_physicsObject != nullptr) entity->m_physicsObject->Activate();
    }
    void DrawEntities() override {
        const ai::EntityContainer* container = ai::GetEntityContainer();
        if (container == nullptr) return;
        const ai::EntityList& all = container->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i)
            if (BaseEntity* entity = all.GetAt(i)) entity->UpdateModelIfVisible();
    }

    // --- Animation -----------------------------------------------------------------
    // The activity from the start of its sequence (the previews show it
    // from its first frame); false for an entity that is not animated.
    bool SetActivity(int32_t id, int32_t activity, bool loop) override {
        ai::AnimatedEntity* entity = KyvCast<ai::AnimatedEntity>(Resolve(id));
        if (entity == nullptr) return false;
        entity->SetActivity(activity, loop, true, false);
        return true;
    }
    // The text goes into the sequencer's model as one more description
    // statement; the activity is queued whether or not the text was read
    // (the model may hold a sequence of that activity already).
    bool AddPreviewSequence(int32_t id, const char* text, uint32_t activity) override {
        auto* sequencer = KyvCast<ai::AnimSequencer>(Resolve(id));
        RenderModel* model = sequencer != nullptr ? sequencer->GetModel() : nullptr;
        if (model == nullptr || text == nullptr) return false;
        Lexan lexan;
        bool read = lexan.LoadMemory(text, std::strlen(text), "preview sequence", LEXAN_PATH_NAMES);
        read = read && model->LoadDesc(lexan, model->name.c_str());
        const bool queued = activity <= uint32_t(INT32_MAX) && sequencer->AddSequence(int32_t(activity));
        return read && queued;
    }
    void ShowSequencerMenu(int32_t id) override {
        if (auto* sequencer = KyvCast<ai::AnimSequencer>(Resolve(id))) sequencer->ShowMenu();
    }
    void DrawAnimationDebug(int32_t id) override {
        if (auto* animated = KyvCast<ai::AnimatedEntity>(Resolve(id))) animated->DrawDebugText();
    }
    void SetPoseParameters(int32_t id, const float (&values)[kPoseParameterCount]) override {
        static_assert(kPoseParameterCount < uint32_t(ai::AnimatedEntity::kPoseParameters));
        ai::AnimatedEntity* entity = KyvCast<ai::AnimatedEntity>(Resolve(id));
        if (entity == nullptr) return;
        for (uint32_t i = 0; i < kPoseParameterCount; ++i)
            if (!std::isnan(values[i])) entity->SetPoseParameter(int32_t(i), values[i]);
    }

    // --- Preview entities --------------------------------------------------------
    bool SetModel(int32_t id, const char* model) override {
        BaseEntity* entity = Resolve(id);
        ModelManager* models = ModelManager::Instance();
        if (entity == nullptr || models == nullptr || model == nullptr) return false;
        // A model that cannot be loaded shows as the manager's fallback, and
        // the caller hears of it.
        if (!entity->SetModel(model)) return false;
        const bool loaded = !models->LastWasDefault();
        entity->SetSkinIndex(0);
        return loaded;
    }
    bool GetBounds(int32_t id, Vec3& min, Vec3& max) const override {
        BaseEntity* entity = Resolve(id);
        if (entity == nullptr) return false;
        entity->GetWorldBounds(min, max);
        return true;
    }
    bool HasModelPhysics(int32_t id) const override {
        const BaseEntity* entity = Resolve(id);
        const RenderModel* model = entity != nullptr ? entity->GetModel() : nullptr;
        return model != nullptr && model->physics != nullptr;
    }
    bool HasModelInstance(int32_t id) const override { return InstanceOf(id) != nullptr; }
    void SetMaterialParameters(int32_t id, const float (&values)[3]) override {
        ModelInstance* instance = InstanceOf(id);
        if (instance == nullptr) return;
        for (uint32_t i = 0; i < 3; ++i) instance->SetControllerValue(i, values[i]);
    }
    void SetPreviewTint(int32_t id, const float (&tint)[4]) override {
        ModelInstance* instance = InstanceOf(id);
        if (instance == nullptr) return;
        m_tint = rend::Vector4{tint[0], tint[1], tint[2], tint[3]};
        // Bound once per instance: the instance reads the vector at every
        // draw, and each binding takes one of its override slots.
        if (m_tintEntity != id || m_tintInstance != instance) {
            instance->AddMaterialOverride(kPreviewTintParam, &m_tint);
            m_tintEntity = id;
            m_tintInstance = instance;
        }
    }
    void SetPreviewLighting(int32_t id, const float (&vectors)[7][4]) override {
        static_assert(ModelInstance::kIrradianceRegisters == 7);
        if (ModelInstance* instance = InstanceOf(id)) instance->BlendIrradiance(&vectors[0][0]);
    }
    bool SetPin(int32_t id, uint32_t pin, uint32_t value) override {
        ModelInstance* instance = InstanceOf(id);
        if (instance == nullptr || pin >= rend::kPinCount) return false;
        instance->SetPin(pin, value);
        return true;
    }
    bool GetDefinitionModelHalfExtent(const char* definition, Vec3& half) override {
        const ai::EntityDefs* defs = ai::GetEntityDefs();
        const ai::EntityDef* def =
            defs != nullptr && definition != nullptr ? defs->Find(definition) : nullptr;
        ModelManager* models = ModelManager::Instance();
        if (def == nullptr || def->m_model.IsEmpty() || models == nullptr) return false;
        const RenderModel* model = models->Get(def->m_model.c_str());
        if (model == nullptr || models->LastWasDefault()) return false;
        half = Vec3{model->bounds[3] - model->bounds[0], model->bounds[4] - model->bounds[1],
                    model->bounds[5] - model->bounds[2]} *
               0.5f;
        return true;
    }

    // --- Environment -----------------------------------------------------------------
    bool ApplyEnvironmentSettings(int32_t id) override {
        return ai::GetLevelEnvironment().ApplySettings(Resolve(id));
    }

private:
    // The tint vector the preview's instance reads (it must outlive the
    // instance's materials), and the instance it is bound to.
    rend::Vector4 m_tint;
    int32_t m_tintEntity = -1;
    const ModelInstance* m_tintInstance = nullptr;
};

class GameAi final : public AiService {
public:
    // The level's navigation mesh and world graph.
    void BuildNavMesh(bool flag) override {
        if (ai::GameLogic* logic = ai::GetGameLogic()) logic->BuildNavMesh(flag);
    }
    void GrowNavMesh(const Vec3& seed, int32_t steps) override { ai::GetNavMesh().Grow(seed, steps); }
    void DestroyNavMesh() override { ai::GetNavMesh().Destroy(); }
    void RebuildNavMesh() override {
        ai::GetNavMesh().Rebuild();
        ai::NavigationHelper::RelinkAll(true);
    }
    bool SaveNavMesh(const char* path, int32_t mode) override {
        const ai::NavMesh& mesh = ai::GetNavMesh();
        if (mesh.m_nodes.empty()) return false;
        mesh.Save(path, mode != 0);
        return true;
    }
    void TestNavMesh(const Vec3& point, int32_t mode) override { ai::GetNavMesh().Test(mode, point); }
    void DynamicLinkNavMesh(const Vec3& from, const Vec3& to, int32_t value) override {
        ai::GetNavMesh().DynamicLink(from, to, float(value));
    }

    // The level's world graph (GameLogic loads it with the level).
    bool HasWorldGraph() const override { return ai::GetWorldGraph().IsLoaded(); }
    void CreateWorldGraphNode(const Vec3& position) override { ai::GetWorldGraph().CreateNode(position); }
    void DeleteWorldGraphNode(const Vec3& from, const Vec3& to) override {
        ai::WorldGraph& graph = ai::GetWorldGraph();
        graph.DeleteNode(graph.FindNodeOnRay(from, to));
    }
    void RebuildWorldGraph() override { ai::GetWorldGraph().Rebuild(); }
    void DestroyWorldGraph() override {
        ai::GetWorldGraph().Destroy();
        m_graphTestStarted = false;
    }
    // wg_testRoute: the first point starts a test, the second ends it with
    // the hull-0 route between them, drawn for a while.
    void TestWorldGraphRoute(const Vec3& target) override {
        if (!m_graphTestStarted) {
            m_graphTestStart = target;
            m_graphTestStarted = true;
            return;
        }
        m_graphTestStarted = false;
        ai::GetWorldGraph().TestRoute(m_graphTestStart, target);
    }
    bool WorldGraphNeedsRebuild() const override { return ai::GetWorldGraph().NeedsRebuild(); }
    bool SaveWorldGraphLua(const char* path) override { return ai::GetWorldGraph().SaveLua(path); }
    bool SaveWorldGraph(const char* path) override { return ai::GetWorldGraph().Save(path); }
    bool LoadWorldGraph(const char* dataName) override { return ai::GetWorldGraph().Load(dataName); }
    bool LoadWorldGraphLua(const char* dataName) override { return ai::GetWorldGraph().LoadLua(dataName); }

    void ListActiveCreatureNames(void (*visit)(const char* name, void* user), void* user) const override {
        const ai::AIManager* manager = ai::GetAIManager();
        if (manager == nullptr || visit == nullptr) return;
        for (int32_t i = 0; i < manager->GetMonsterCount(); ++i) {
            const ai::AiCreature* creature = manager->GetMonster(i);
            const BaseEntity& entity = creature->GetCreatureEntity();
            if ((creature->m_aiFlags & ai::AiCreature::kAiInactive) != 0 || (entity.m_flags & ai::kEntityDead) != 0)
                continue;
            visit(entity.GetName(), user);
        }
    }
    // veh_drive: the vehicle's computer driver heads for the point or
    // pursues the target; false when the id is no vehicle (or the target no
    // entity) or no path was found.
    bool DriveToGoalPoint(int32_t vehicle, const Vec3& point) override {
        ai::Vehicle* driven = FindVehicle(vehicle);
        return driven != nullptr && driven->DriveToGoalPoint(point);
    }
    bool PursuitEntity(int32_t vehicle, int32_t target) override {
        ai::Vehicle* driven = FindVehicle(vehicle);
        BaseEntity* pursued = Resolve(target);
        if (driven == nullptr || pursued == nullptr) return false;
        driven->PursuitEntity(pursued);
        return driven->m_ai.hasPath;
    }
    // The names of the AI manager's vehicles, in registration order (the
    // completion of veh_drive).
    void ListVehicleNames(void (*visit)(const char* name, void* user), void* user) const override {
        const ai::AIManager* manager = ai::GetAIManager();
        if (manager == nullptr || visit == nullptr) return;
        for (int32_t i = 0; i < manager->GetVehicleCount(); ++i) {
            const BaseEntity* vehicle = manager->GetVehicle(i);
            if (vehicle != nullptr) visit(vehicle->GetName(), user);
        }
    }
    // The creatures' origin is their feet: a creature placed at a ground
    // point stands on it, so no class lifts it.
    float GetClassHeightOffset(int32_t entity) const override {
        (void)entity;
        return 0.0f;
    }
    // npc_teleport: the creature and its body to the point, its fall ended.
    bool TeleportCreature(const char* name, const Vec3& point) override {
        ai::EntityContainer* container = ai::GetEntityContainer();
        if (name == nullptr || container == nullptr) return false;
        game::BaseMonster* creature = game::BaseMonster::Cast(container->FindEntityByName(name));
        if (creature == nullptr || creature->IsRemoved()) return false;
        creature->SetPos(point);
        creature->m_verticalSpeed = 0.0f;
        return true;
    }
    // npc_go: a forced scripted run to the point (BaseMonster::ForceRunToPoint);
    // false for an id that is no living creature or a refused run.
    bool OrderMoveTo(int32_t entity, const Vec3& point) override {
        game::BaseMonster* creature = game::BaseMonster::Cast(Resolve(entity));
        return creature != nullptr && !creature->IsRemoved() && creature->ForceRunToPoint(point);
    }
    // npc_angry: the creature notices the target as reported to it
    // (BaseMonster::NoticeEntity); false when the id is no creature or the
    // target no character.
    bool SetAngryAt(int32_t monster, int32_t target) override {
        game::BaseMonster* creature = game::BaseMonster::Cast(Resolve(monster));
        return creature != nullptr && !creature->IsRemoved() && creature->NoticeEntity(target);
    }
    // npc_deactivateAll / npc_activateAll: every creature the AI manager
    // knows is deactivated or activated (BaseMonster::SetActive; dead ones
    // are left alone); activation only while npc_think is on.
    void DeactivateAllCreatures() override { SetAllActive(false); }
    void ActivateAllCreatures(bool thinkOn) override {
        if (thinkOn) SetAllActive(true);
    }

private:
    static ai::Vehicle* FindVehicle(int32_t id) { return KyvCast<ai::Vehicle>(Resolve(id)); }
    static void SetAllActive(bool active) {
        ai::AIManager* manager = ai::GetAIManager();
        if (manager == nullptr) return;
        for (int32_t i = 0; i < manager->GetMonsterCount(); ++i) {
            ai::AiCreature* registered = manager->GetMonster(i);
            if (game::BaseMonster* creature = game::BaseMonster::Cast(&registered->GetCreatureEntity()))
                creature->SetActive(active);
        }
    }

    // wg_testRoute's first point, while a test is started.
    Vec3 m_graphTestStart;
    bool m_graphTestStarted = false;
};

GameEntities g_entities;
GameAi g_ai;

} // namespace

EntityService& GetGameEntityService() { return g_entities; }
AiService& GetGameAiService() { return g_ai; }

} // namespace kyv
