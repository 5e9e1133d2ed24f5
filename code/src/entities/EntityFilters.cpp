// The entity filters: their keys, their answers and their class records.
#include "entities/EntityFilters.h"

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/game/OnFootPlayer.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::game {

using namespace ai;

namespace {

using BaseFilterDesc = DataDescFor<BaseFilter>;
constexpr DataDescEntry kBaseFilterEntries[] = {
    BaseFilterDesc::Field(&BaseFilter::m_negate, "m_negate", kDescKeyed, "negate"),
};
// Chaining to the base entity's description lets a filter read the keys of every entity as well as
// its own. The derived filters' descriptions chain to this one, which is how they get "negate".
constinit const DataDescHeader kBaseFilterDataDesc =
    MakeDataDesc(kBaseFilterEntries, "BaseFilter", &g_baseEntityDataDesc);

using FilterClassDesc = DataDescFor<FilterClass>;
constexpr DataDescEntry kFilterClassEntries[] = {
    FilterClassDesc::Field(&FilterClass::m_className, "m_className", kDescKeyed, "filter_class"),
    FilterClassDesc::Field(&FilterClass::m_testExact, "m_testExact", kDescKeyed, "exact_test"),
};
constinit const DataDescHeader kFilterClassDataDesc =
    MakeDataDesc(kFilterClassEntries, "FilterClass", &kBaseFilterDataDesc);

using FilterNameDesc = DataDescFor<FilterName>;
constexpr DataDescEntry kFilterNameEntries[] = {
    FilterNameDesc::Field(&FilterName::m_entityName, "m_entityName", kDescKeyed, "filter_name"),
};
constinit const DataDescHeader kFilterNameDataDesc =
    MakeDataDesc(kFilterNameEntries, "FilterName", &kBaseFilterDataDesc);

ClassInfo& Record(const char* name) {
    // The table names every class asked for here.
    return *FindGameClass(name);
}

bool IsLiving(const BaseEntity& entity) { return (entity.m_flags & kEntityDead) == 0; }

template <class T> kyvUnk* CreateFilter() { return new T(); }

} // namespace

// --- BaseFilter --------------------------------------------------------------------

ClassInfo& BaseFilter::ClassRecord() {
    // Looked up on the first call and kept, so later calls cost no search by name.
    static ClassInfo& record = Record("BaseFilter");
    return record;
}

BaseFilter* BaseFilter::Cast(kyvUnk* object) {
    // The class test has to come before the downcast: ids and map names can lead to entities of
    // other classes.
    return IsKindOf(object, ClassRecord()) ? static_cast<BaseFilter*>(object) : nullptr;
}

// Sets up a filter as an entity that is neither drawn nor updated. Derived constructors run after
// this one and replace the class record set here with their own.
BaseFilter::BaseFilter() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

const DataDescHeader* BaseFilter::GetDataDesc() const { return &kBaseFilterDataDesc; }

bool BaseFilter::PassesFilter(BaseEntity* entity) {
    (void)entity;
    return true;
}

bool FilterAccepts(BaseFilter& filter, BaseEntity* entity) {
    // The inequality flips the answer exactly when m_negate is set: a pass (true) with negate
    // (true) gives false, a refusal (false) with negate gives true.
    return filter.PassesFilter(entity) != filter.m_negate;
}

// --- FilterClass -------------------------------------------------------------------

ClassInfo& FilterClass::ClassRecord() {
    static ClassInfo& record = Record("FilterClass");
    return record;
}

// The pointer and the name start as a matching pair, so a filter whose map entry has no
// "filter_class" still has a name for PostLoad to look up.
FilterClass::FilterClass() : m_class(&BaseEntity::s_classInfo), m_className("BaseEntity") {
    SetClass(&ClassRecord());
}

const DataDescHeader* FilterClass::GetDataDesc() const { return &kFilterClassDataDesc; }

// Handles "filter_class" itself instead of leaving it to the keyed field, so that m_class and
// m_className change together or not at all. Other keys, "exact_test" among them, go to the base.
bool FilterClass::SetProperty(const char* key, const char* text) {
    if (key != nullptr && StrCmp(key, "filter_class") == 0) {
        const ClassInfo* found = text != nullptr ? ClassInfo::Find(text) : nullptr;
        if (found == nullptr) return false;
        m_class = found;
        m_className = text;
        return true;
    }
    return BaseFilter::SetProperty(key, text);
}

// Resolves the class again from the name, which is the form the data description holds; m_class
// itself is not described there.
bool FilterClass::PostLoad() {
    const ClassInfo* found = ClassInfo::Find(m_className.c_str());
    if (found == nullptr) {
        KYV_LOG_ERROR("Bad class name '%s' for filter '%s'", m_className.c_str(), GetName());
        return false;
    }
    m_class = found;
    return BaseFilter::PostLoad();
}

// Restoring brings back the name but not the class pointer, so the pointer is looked up afresh. An
// unknown name is logged and leaves m_class as it was, and the restore still counts as successful.
bool FilterClass::RestoreState(BinaryBuffer& image) {
    if (!BaseFilter::RestoreState(image)) return false;
    if (const ClassInfo* found = ClassInfo::Find(m_className.c_str()))
        m_class = found;
    else
        KYV_LOG_ERROR("Bad class name '%s' for filter '%s'", m_className.c_str(), GetName());
    return true;
}

bool FilterClass::PassesFilter(BaseEntity* entity) {
    if (entity == nullptr || m_class == nullptr) return false;
    // With the exact test a derived class fails: a filter for Vehicle then refuses an entity whose
    // own class record is a subclass of Vehicle.
    if (m_testExact != 0) return entity->GetClass() == m_class;
    return IsKindOf(entity, *m_class);
}

// --- FilterName ----------------------------------------------------------------------

bool NameMatchesFilter(const char* filterName, const char* name) {
    // "guard*" passes "guard_01" because they part at index 5, where the filter has '*'. It also
    // passes plain "guard", whose end meets the '*'. The filter "guard" refuses "guard_01": at
    // index 5 it has ended and the name has not.
    if (filterName == nullptr || filterName[0] == '\0') return true;
    if (name == nullptr) return false;
    // The name needs no end test of its own: its terminator differs from any filter character the
    // loop still accepts, so the walk stops there.
    size_t i = 0;
    while (filterName[i] != '\0' && filterName[i] == name[i]) ++i;
    if (filterName[i] == name[i]) return true; // both ended: equal
    return filterName[i] == '*';
}

ClassInfo& FilterName::ClassRecord() {
    static ClassInfo& record = Record("FilterName");
    return record;
}

FilterName::FilterName() { SetClass(&ClassRecord()); }

const DataDescHeader* FilterName::GetDataDesc() const { return &kFilterNameDataDesc; }

bool FilterName::PassesFilter(BaseEntity* entity) {
    // Tested before the null check, so an empty filter name passes even a null entity.
    if (m_entityName.IsEmpty()) return true;
    if (entity == nullptr) return false;
    return NameMatchesFilter(m_entityName.c_str(), entity->GetName());
}

// --- FilterPlayer, FilterPlayerVehicle -------------------------------------------------

ClassInfo& FilterPlayer::ClassRecord() {
    static ClassInfo& record = Record("FilterPlayer");
    return record;
}

FilterPlayer::FilterPlayer() { SetClass(&ClassRecord()); }

bool FilterPlayer::PassesFilter(BaseEntity* entity) {
    // The second test makes a dead player fail although the entity is still the player character.
    return IsOnFootPlayer(entity) && GetLivingOnFootPlayer() != nullptr;
}

ClassInfo& FilterPlayerVehicle::ClassRecord() {
    static ClassInfo& record = Record("FilterPlayerVehicle");
    return record;
}

FilterPlayerVehicle::FilterPlayerVehicle() { SetClass(&ClassRecord()); }

bool FilterPlayerVehicle::PassesFilter(BaseEntity* entity) {
    // The kind test guards the downcast below, since IsPlayerDriven exists only on vehicles.
    if (entity == nullptr || !IsKindOf(entity, Vehicle::s_classInfo)) return false;
    return static_cast<Vehicle*>(entity)->IsPlayerDriven() && IsLiving(*entity);
}

// Each install call stands to the left of "&& ok", so a failed row does not keep the later ones
// from being filled; the result is true only when all succeed.
bool InstallFilterClasses() {
    bool ok = InstallGameClass("BaseFilter", sizeof(BaseFilter), &CreateFilter<BaseFilter>, nullptr, nullptr);
    ok = InstallGameClass("FilterClass", sizeof(FilterClass), &CreateFilter<FilterClass>, nullptr, nullptr) && ok;
    ok = InstallGameClass("FilterName", sizeof(FilterName), &CreateFilter<FilterName>, nullptr, nullptr) && ok;
    ok = InstallGameClass("FilterPlayer", sizeof(FilterPlayer), &CreateFilter<FilterPlayer>, nullptr, nullptr) && ok;
    ok = InstallGameClass("FilterPlayerVehicle", sizeof(FilterPlayerVehicle), &CreateFilter<FilterPlayerVehicle>,
                          nullptr, nullptr) &&
         ok;
    return ok;
}

} // namespace kyv::game
