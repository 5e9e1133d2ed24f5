// Fuzz target: the saved state of the entity library's triggers, by the
// input's first byte; the rest of the input is the save image.
//
// 0x00: a damage trigger's whole state (the entity record, its data
// description down from the box trigger's, then its damage list).
// 0x01: a damage trigger's damage list alone (a 32-bit count and {id, time}
// entries), read after the record of a fresh damage trigger.
// 0x02: a clip box's whole state; its collision group follows its clip type.
// 0x03: a class filter's whole state; its class follows its class name.
// 0x04 .. 0x09: the whole state of a location, a removal trigger, a
// teleport point, a tag point, a spawn spot and a path.
// Each state read must save again, and that save must read back whole into
// a fresh entity and save to the same bytes after one more round (a restore
// puts each output action at the front of its list). A damage list keeps at
// most 64 entries.
// Any other first byte, or none, reads nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "FuzzSupport.h"
#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "entities/BaseClip.h"
#include "entities/EntityFilters.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PointTeleport.h"
#include "entities/TriggerEntities.h"
#include "entities/TriggerHurt.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/PathObject.h"
#include "world/entity/SpawnSpot.h"
#include "world/entity/TagPoint.h"

namespace fuzz_triggerstate {

using namespace kyv;
using namespace kyv::game;

namespace {

void RequireSameBytes(const BinaryBuffer& a, const BinaryBuffer& b) {
    if (a.GetSize() != b.GetSize() || std::memcmp(a.GetData(), b.GetData(), a.GetSize()) != 0) std::abort();
}

template <class Entity>
void RequireInvariants(const Entity& entity) {
    (void)entity;
}
template <>
void RequireInvariants<TriggerHurt>(const TriggerHurt& entity) {
    if (entity.GetDamageCount() < 0 || entity.GetDamageCount() > TriggerHurt::kMaxEntries) std::abort();
}
template <>
void RequireInvariants<BaseClip>(const BaseClip& entity) {
    if (entity.GetGroup() != ClipTypeGroup(entity.m_clipType)) std::abort();
}
template <>
void RequireInvariants<FilterClass>(const FilterClass& entity) {
    if (entity.m_class == nullptr) std::abort();
}

// Reads the image into an entity of the class, then round-trips its save.
template <class Entity>
void FuzzState(BinaryBuffer& input) {
    Entity record;
    record.RestoreState(input);
    if (input.GetReadPos() > input.GetSize()) std::abort();
    RequireInvariants(record);
    BinaryBuffer state;
    if (!record.SaveState(state)) std::abort();
    Entity again;
    if (!again.RestoreState(state) || state.GetRemaining() != 0) std::abort();
    RequireInvariants(again);
    BinaryBuffer stateAgain;
    if (!again.SaveState(stateAgain) || stateAgain.GetSize() != state.GetSize()) std::abort();
    Entity third;
    if (!third.RestoreState(stateAgain) || stateAgain.GetRemaining() != 0) std::abort();
    BinaryBuffer stateThird;
    if (!third.SaveState(stateThird)) std::abort();
    RequireSameBytes(state, stateThird);
}

// The damage list after a fresh trigger's record: the list is the image's
// tail, so the record is the fresh save without its count of 0.
void FuzzDamageList(const uint8_t* data, uint32_t size) {
    TriggerHurt fresh;
    BinaryBuffer image;
    if (!fresh.SaveState(image) || image.GetSize() < 4) std::abort();
    if (!image.Resize(image.GetSize() - 4) || !image.Write(data, size)) std::abort();
    FuzzState<TriggerHurt>(image);
}

void Setup() {
    fuzz::Setup();
    InstallEntityLibraryClasses();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(ai::EntityContainer::s_classInfo);
    ai::RegisterGameClasses();
    ai::CreateEntityContainer();
}

} // namespace
} // namespace fuzz_triggerstate

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = (fuzz_triggerstate::Setup(), true);
    (void)ready;
    if (size == 0 || size > 0x100000) return 0;
    kyv::fuzz::Reached();
    kyv::BinaryBuffer input;
    if (!input.Write(data + 1, uint32_t(size - 1))) std::abort();
    switch (data[0]) {
    case 0x00:
        fuzz_triggerstate::FuzzState<kyv::game::TriggerHurt>(input);
        break;
    case 0x01:
        fuzz_triggerstate::FuzzDamageList(data + 1, uint32_t(size - 1));
        break;
    case 0x02:
        fuzz_triggerstate::FuzzState<kyv::game::BaseClip>(input);
        break;
    case 0x03:
        fuzz_triggerstate::FuzzState<kyv::game::FilterClass>(input);
        break;
    case 0x04:
        fuzz_triggerstate::FuzzState<kyv::game::Location>(input);
        break;
    case 0x05:
        fuzz_triggerstate::FuzzState<kyv::game::TriggerRemove>(input);
        break;
    case 0x06:
        fuzz_triggerstate::FuzzState<kyv::game::PointTeleport>(input);
        break;
    case 0x07:
        fuzz_triggerstate::FuzzState<kyv::ai::TagPoint>(input);
        break;
    case 0x08:
        fuzz_triggerstate::FuzzState<kyv::ai::SpawnSpot>(input);
        break;
    case 0x09:
        fuzz_triggerstate::FuzzState<kyv::ai::PathObject>(input);
        break;
    default:
        break;
    }
    return 0;
}
