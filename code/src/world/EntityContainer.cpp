// Placeholder bodies until the container is written.
#include "world/EntityContainer.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(EntityContainer, kyv::kyvUnk, kyv::kNoScriptExports)

EntityContainer::EntityContainer() { SetClass(&s_classInfo); }
EntityContainer::~EntityContainer() = default;
// Failure has two forms among the spawn calls: kNoEntity here, null from the two that answer a
// pointer. Callers test for the form they get.
EntityId EntityContainer::SpawnEntity(const char*, const EntityDef*, const char*, EntityId, bool) { return kNoEntity; }
BaseEntity* EntityContainer::SpawnEntityByDefName(const char*, const char*) { return nullptr; }
BaseEntity* EntityContainer::SpawnEntityForLoad(const char*, const char*, EntityId) { return nullptr; }
EntityId EntityContainer::AllocateId(BaseEntity*) { return kNoEntity; }
bool EntityContainer::AddWithOwnId(BaseEntity*) { return false; }
EntityId EntityContainer::SetNetId(BaseEntity*, EntityId) { return kNoEntity; }
void EntityContainer::JoinUpdatingList(BaseEntity*, bool) {}
void EntityContainer::QueueDeletion(EntityId) {}
void EntityContainer::ReleaseNetId(BaseEntity*) {}
BaseEntity* EntityContainer::FindEntityByName(const char*) const { return nullptr; }
EntityId EntityContainer::FindIdByName(const char*) const { return kNoEntity; }
void EntityContainer::SetEntityName(EntityId, const char*) {}
// The answer is a string literal: never null, and not the caller's to free.
const char* EntityContainer::GenerateUniqueName(const char*) const { return ""; }
// True lets a caller that stops on failure carry on.
bool EntityContainer::InitAllPhysics() { return true; }
void EntityContainer::Update(float) {}
void EntityContainer::UpdateEntity(BaseEntity*, float) {}
void EntityContainer::FlushDeletions() {}
void EntityContainer::RemoveAll() {}
bool EntityContainer::LoadScene(const xml::Node&) { return false; }
bool EntityContainer::LoadSceneAsClient(const xml::Node&) { return false; }
EntityId EntityContainer::ReadEntity(const xml::Node&) { return kNoEntity; }
bool EntityContainer::SaveScene(xml::Node&) { return false; }
// Null makes EntityList return before it prints anything, and testMapSave return before it builds
// a path or document.
EntityContainer* GetEntityContainer() { return nullptr; }
EntityContainer* CreateEntityContainer() { return nullptr; }
void DestroyEntityContainer() {}
// The output argument is not written, so a caller keeps whatever value it held before the call.
bool GetXmlAttributeUInt(const xml::Node&, const char*, uint32_t&) { return false; }

} // namespace kyv::ai
