// Fuzz target: the entity part of a level's Scene.xml and its relationship
// table. Each input is read as an XML document into a new entity container
// over a fixed table of definitions (with every entity attribute: position,
// rotation, model, skin, shadow, view distance, collision, obstacle,
// relationship, game modes, effect and bind text, and a ragdoll's Bone
// children over a three-bone model of the data folder, and the level logic's
// triggers, filters, clip boxes and teleport points); every entity then gets
// its post-load step, as a level load does. The level's entities are written
// back, and every named entity read must be written; then every breakable
// read is broken (its pieces spawned, its OnBreak fired). The RelationshipTable
// element is read into the table, whose every value must stay 0..2.
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Xml.h"
#include "entities/EntityLibraryClasses.h"
#include "render/ModelManager.h"
#include "script/ScriptServer.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/entity/RagdollEntity.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/SpawnSpot.h"
#include "world/entity/TagPoint.h"

namespace fuzz_sceneentities {

using namespace kyv;

namespace {

// Entity definitions, one with a model and skin that no data folder holds,
// one with a child, an effect entity's (without the particle storage its
// effect never plays), a ragdoll's, a breakable's (breaking into a piece and
// a lasting lamp), a tag point's, a spawn spot's, a path's, the level
// logic's, and one whose class does not exist (left out by the load).
const char kSceneFuzzDefs[] =
    "Def = { crate = { health = 20, damageable = true }, lamp = { class = 'BaseEntity' },"
    " car = { model = 'models/none/car', skin = 'red', shadowCaster = false, maxViewDist = 90 },"
    " parent = { children = { { def = 'lamp' } } },"
    " fx = { class = 'EffectEntity', effect = 'effects/demo' },"
    " body = { class = 'RagdollEntity', model = 'models/fuzz/body' },"
    " box = { class = 'BreakableEntity', health = 10, damageable = true, drop_chance = 1, drop_item = 'lamp',"
    "  broken_defs = { { def = 'crate', force_debris = true }, { def = 'lamp' } } },"
    " tag = { class = 'TagPoint' }, spot = { class = 'SpawnSpot' }, path = { class = 'PathObject' },"
    " Location = { class = 'Location' }, TriggerRemove = { class = 'TriggerRemove' },"
    " TriggerHurt = { class = 'TriggerHurt' }, BaseClip = { class = 'BaseClip' },"
    " PointTeleport = { class = 'PointTeleport' }, FilterClass = { class = 'FilterClass' },"
    " FilterName = { class = 'FilterName' }, FilterPlayerVehicle = { class = 'FilterPlayerVehicle' },"
    " [12] = {}, broken = { class = 'NoSuchClass' } }";

// The entity library's classes of the level logic, bases first.
const char* const kLevelLogicClasses[] = {"Touchable",     "TriggerBase", "Location",    "TriggerRemove",
                                          "TriggerHurt",   "BaseClip",    "PointTeleport", "BaseFilter",
                                          "FilterClass",   "FilterName",  "FilterPlayerVehicle"};

// The ragdoll's model: three chained bones, no meshes.
void PutSceneFuzzRagdollModel() {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 0;
    model.skeleton = modeltool::MakeChainSkeleton(3, 0.5f);
    const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/models/fuzz/body.mdl", bytes.data(), bytes.size()) ||
        !fuzz::PutDataFile("models/fuzz/body.mdf", "materials\n{\n}\n"))
        std::abort();
    GetFileServer()->Rescan();
    ModelManager::Create();
}

bool StartSceneFuzzWorld() {
    fuzz::StartFileServer();
    PutSceneFuzzRagdollModel();
    InstallXmlAllocator();
    CloseCvarRegistration();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(ai::EntityContainer::s_classInfo);
    ClassInfo::Register(ai::BaseEntity::s_classInfo);
    ClassInfo::Register(ai::EffectEntity::s_classInfo);
    ClassInfo::Register(ai::AnimatedEntity::s_classInfo);
    ClassInfo::Register(ai::RagdollEntity::s_classInfo);
    ClassInfo::Register(ai::BreakableEntity::s_classInfo);
    ClassInfo::Register(ai::TagPoint::s_classInfo);
    ClassInfo::Register(ai::SpawnSpot::s_classInfo);
    ClassInfo::Register(ai::PathObject::s_classInfo);
    if (!game::InstallEntityLibraryClasses()) std::abort();
    for (const char* name : kLevelLogicClasses) {
        ClassInfo* record = ai::FindGameClass(name);
        if (record == nullptr || !ClassInfo::Register(*record)) std::abort();
    }
    if (!GetScriptServer().Init() || !GetScriptServer().ExecuteString(kSceneFuzzDefs, "defs")) std::abort();
    static ai::EntityDefs defs;
    defs.Load(); // false: the broken class
    if (defs.Find("crate") == nullptr || defs.Find("fx") == nullptr || defs.Find("body") == nullptr ||
        defs.Find("box") == nullptr)
        std::abort();
    ai::SetEntityDefs(&defs);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartSceneFuzzWorld();
    (void)ready;

    xml::Document document;
    if (!document.LoadFromMemory(data, size)) return 0;
    xml::Node node = document.Root().child("Scene").child("EntityContainer");
    if (node.IsEmpty()) node = document.Root().child("EntityContainer");

    fuzz::Reached();
    ai::EntityContainer* container = ai::CreateEntityContainer();
    if (container == nullptr) std::abort();
    container->LoadScene(node);
    const int32_t count = container->GetAllEntities().GetCount();
    for (int32_t i = 0; i < count; ++i) container->GetAllEntities().GetAt(i)->PostLoad();
    int32_t levelEntities = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ai::BaseEntity* entity = container->GetAllEntities().GetAt(i);
        if (entity->m_def == nullptr || container->GetEntity(entity->m_id) != entity) std::abort();
        // A child of a definition is made at run time, and an unnamed entity cannot be written.
        if ((entity->m_flags & ai::kEntityRuntime) == 0 && !entity->m_name.IsEmpty()) ++levelEntities;
    }
    xml::Document saved;
    xml::Node savedNode = xml::Node::AppendChild(xml::Node::AppendChild(saved.Root(), "Scene"), "EntityContainer");
    container->SaveScene(savedNode);
    const auto written = std::distance(savedNode.children("Entity").begin(), savedNode.children("Entity").end());
    if (written != levelEntities) std::abort();
    for (int32_t i = 0; i < count; ++i)
        if (auto* breakable = KyvCast<ai::BreakableEntity>(container->GetAllEntities().GetAt(i))) breakable->Break();
    container->Update(0.1f);
    ai::DestroyEntityContainer();

    xml::Node relationships = document.Root().child("Scene").child("RelationshipTable");
    if (relationships.IsEmpty()) relationships = document.Root().child("RelationshipTable");
    static ai::RelationshipTable table;
    table.Load(relationships);
    for (int32_t i = 0; i < ai::RelationshipTable::kEntryCount; ++i)
        if (uint32_t(table.GetValues()[i]) > uint32_t(ai::RelationshipTable::kHostile)) std::abort();
    return 0;
}

} // namespace fuzz_sceneentities
