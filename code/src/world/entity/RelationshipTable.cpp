// The relationship table: values, the level file's element, the global table
// and its script methods.
#include "world/entity/RelationshipTable.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Xml.h"
#include "script/ScriptCall.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

namespace {

// Set by Create once the table is built and cleared by Release before the table is destroyed. The
// free functions below test it on each call, so they also work while no table exists.
RelationshipTable* g_relationshipTable = nullptr;

constexpr const char* kRegistryName = "RelationshipTable";

// The cast turns a negative group into a huge number, so one compare checks both ends: -1 becomes
// 4294967295 and fails, 31 passes, 32 fails.
bool IsRelationshipGroup(int32_t group) { return uint32_t(group) < uint32_t(RelationshipTable::kGroupCount); }
// Uses <= because kHostile (2) is itself a valid value; negatives fail through the same cast.
bool IsRelationshipValue(int32_t value) { return uint32_t(value) <= uint32_t(RelationshipTable::kHostile); }

// The one source of the default pattern, shared by Reset and by GetGroupRelationship when no table
// exists, so both give the same answers.
int32_t DefaultGroupRelationship(int32_t row, int32_t column) {
    return row == column ? RelationshipTable::kFriendly : RelationshipTable::kNeutral;
}

// The attribute as a decimal integer: leading blanks and a sign, then digits
// up to the first other character; no digits read as 0. A number beyond the
// int32 range is held at the nearest end, so it fails every range check that
// a stored value must pass. False when the attribute is missing.
bool ReadRelationshipAttribute(const xml::Node& node, const char* name, int32_t& out) {
    const pugi::xml_attribute attribute = node.attribute(name);
    if (!attribute) return false;
    // strtoll sets errno on overflow but does not clear it on success. A leftover ERANGE would
    // make a plain 5 read as INT32_MAX below.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(attribute.value(), &end, 10);
    // end still at the start means that no digits were consumed.
    if (end == attribute.value()) out = 0;
    else if (value > INT32_MAX || (errno == ERANGE && value > 0)) out = INT32_MAX;
    else if (value < INT32_MIN || (errno == ERANGE && value < 0)) out = INT32_MIN;
    else out = int32_t(value);
    return true;
}

} // namespace

RelationshipTable::RelationshipTable() {
    SetClass(&s_classInfo);
    Reset();
}

void RelationshipTable::Reset() {
    for (int32_t row = 0; row < kGroupCount; ++row)
        for (int32_t column = 0; column < kGroupCount; ++column)
            m_values[row * kGroupCount + column] = DefaultGroupRelationship(row, column);
}

// The groups are checked before the index is formed. The -1 lies outside the stored values 0..2,
// so a caller can tell it from a real relationship.
int32_t RelationshipTable::GetRelationship(int32_t row, int32_t column) const {
    if (!IsRelationshipGroup(row) || !IsRelationshipGroup(column)) {
        KYV_LOG_ERROR("Cannot get relationship between groups %d, %d!", row, column);
        return -1;
    }
    return m_values[row * kGroupCount + column];
}

bool RelationshipTable::SetRelationship(int32_t row, int32_t column, int32_t value) {
    if (!IsRelationshipGroup(row) || !IsRelationshipGroup(column) || !IsRelationshipValue(value)) {
        KYV_LOG_ERROR("Cannot set relationship %d between groups %d, %d!", value, row, column);
        return false;
    }
    // Only one direction changes: (1, 2) writes index 1 * 32 + 2 = 34, while (2, 1) at index 66
    // keeps its value.
    m_values[row * kGroupCount + column] = value;
    return true;
}

bool RelationshipTable::Load(const xml::Node& node) {
    // Everything friendly before the checks: a level's element lists only the
    // pairs that are not, and a refused element leaves no earlier level's
    // hostility behind.
    for (int32_t& value : m_values) value = kFriendly;
    if (node.IsEmpty() || std::strcmp(node.name(), kRegistryName) != 0) return false;
    for (pugi::xml_node child = node.child("Relationship"); child; child = child.next_sibling("Relationship")) {
        const xml::Node entry(child);
        int32_t index = 0;
        int32_t value = 0;
        // The index is checked before it is used for the write below; entryIdx 67 means row 2,
        // column 3. An entry that repeats an index overwrites the earlier one.
        if (!ReadRelationshipAttribute(entry, "entryIdx", index) || uint32_t(index) >= uint32_t(kEntryCount)) return false;
        if (!ReadRelationshipAttribute(entry, "entryVal", value) || !IsRelationshipValue(value)) return false;
        m_values[index] = value;
    }
    return true;
}

bool RelationshipTable::RestoreValues(const int32_t* values, int32_t count) {
    if (values == nullptr || count != kEntryCount) return false;
    // All values are checked before the first is copied, so a refused image changes nothing. Load
    // differs: it writes as it reads.
    for (int32_t i = 0; i < kEntryCount; ++i)
        if (!IsRelationshipValue(values[i])) return false;
    // The count check above guarantees that the source holds as many values as sizeof(m_values)
    // covers.
    std::memcpy(m_values, values, sizeof(m_values));
    return true;
}

RelationshipTable* RelationshipTable::Create() {
    // A second call does not hand back the existing table; it returns null, and the first table
    // stays in place.
    if (g_relationshipTable != nullptr) {
        KYV_LOG_ERROR("RelationshipTable::Create: a table exists already");
        return nullptr;
    }
    auto* table = new RelationshipTable();
    if (table == nullptr) {
        KYV_LOG_ERROR("RelationshipTable::Create: out of memory (%u bytes)", uint32_t(sizeof(RelationshipTable)));
        return nullptr;
    }
    // A name taken already leaves the table reachable from C++ only; the
    // game still runs, but scripts would reach the other object.
    if (!NamedObjectRegistry::Register(kRegistryName, table))
        KYV_LOG_ERROR("RelationshipTable::Create: the name '%s' is taken", kRegistryName);
    g_relationshipTable = table;
    return table;
}

void RelationshipTable::Release() {
    RelationshipTable* table = g_relationshipTable;
    if (table == nullptr) return;
    NamedObjectRegistry::Entry* entry = NamedObjectRegistry::Find(kRegistryName);
    // The name may belong to another object when Create could not register it, so the entry is
    // erased only if it points to this table.
    if (entry != nullptr && entry->m_object == table) NamedObjectRegistry::Erase(entry);
    // Cleared before the destruction, so a lookup made meanwhile gets the default pattern and not
    // a dying table.
    g_relationshipTable = nullptr;
    kyvUnk::Destroy(table);
}

RelationshipTable* GetRelationshipTable() { return g_relationshipTable; }

int32_t GetGroupRelationship(int32_t row, int32_t column) {
    if (!IsRelationshipGroup(row) || !IsRelationshipGroup(column)) return -1;
    // The groups have passed the check above, so the values are read directly, without
    // GetRelationship's second check and its ERROR line.
    if (g_relationshipTable != nullptr)
        return g_relationshipTable->GetValues()[row * RelationshipTable::kGroupCount + column];
    return DefaultGroupRelationship(row, column);
}

// The arguments swap roles: with a in group 3 and b in group 5 this reads row 5, column 3 (index
// 163). A group out of range gives -1, with an ERROR line only when a table exists.
int32_t GetEntityRelationship(const BaseEntity* a, const BaseEntity* b) {
    if (a == nullptr || b == nullptr) return RelationshipTable::kNeutral;
    if (g_relationshipTable != nullptr)
        return g_relationshipTable->GetRelationship(b->m_relationshipGroup, a->m_relationshipGroup);
    return GetGroupRelationship(b->m_relationshipGroup, a->m_relationshipGroup);
}

// --- The script methods -----------------------------------------------------------

namespace {

// Argument 0 is the table the script calls the method on, so the methods' own arguments start at
// 1.
RelationshipTable* RelationshipSelf(IScriptMethodCall& call) {
    return static_cast<RelationshipTable*>(call.GetObject(0, RelationshipTable::s_classInfo));
}

int MethodSetRelationship(IScriptMethodCall& call) {
    RelationshipTable* self = RelationshipSelf(call);
    const int32_t row = call.GetInt(1);
    const int32_t column = call.GetInt(2);
    const int32_t value = call.GetInt(3);
    // A null self pushes false without touching a table; otherwise the script gets
    // SetRelationship's own result, false for a refused group or value.
    call.PushBool(self != nullptr && self->SetRelationship(row, column, value));
    return 1;
}

int MethodGetRelationship(IScriptMethodCall& call) {
    RelationshipTable* self = RelationshipSelf(call);
    const int32_t row = call.GetInt(1);
    const int32_t column = call.GetInt(2);
    // A missing table and a group out of range both reach the script as -1.
    call.PushInt(self != nullptr ? self->GetRelationship(row, column) : -1);
    return 1;
}

const ScriptExportEntry s_relationshipTableExports[] = {
    {"SetRelationship", &MethodSetRelationship},
    {"GetRelationship", &MethodGetRelationship},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(RelationshipTable, kyv::kyvUnk, s_relationshipTableExports)

} // namespace kyv::ai
