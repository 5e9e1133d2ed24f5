#pragma once
// The relationship table: for every ordered pair of the 32 relationship
// groups, whether the first group (the row, the one that regards) takes the
// second (the column, the one regarded) as friendly (0), neutral (1) or
// hostile (2). One table exists while the game logic does; it is the script
// object "RelationshipTable" (methods SetRelationship, GetRelationship). The
// level's Scene.xml gives its contents through Load; logic entities and
// scripts change it while the level runs. Main thread only.
#include <cstdint>

#include "core/ClassInfo.h"

namespace kyv::xml {
class Node;
}

namespace kyv::ai {

class BaseEntity;

class RelationshipTable : public kyvUnk {
    KYV_DECLARE_CLASS(RelationshipTable)
public:
    static constexpr int32_t kGroupCount = 32;
    static constexpr int32_t kEntryCount = kGroupCount * kGroupCount;
    static constexpr int32_t kFriendly = 0;
    static constexpr int32_t kNeutral = 1;
    static constexpr int32_t kHostile = 2;

    // The default pattern (Reset).
    RelationshipTable();

    // Creates the one table, keeps it as the global and registers it as the
    // named object "RelationshipTable" (which scripts see). Null, with an
    // ERROR, when one exists already or the heap refuses.
    static RelationshipTable* Create();
    // Unregisters the name, destroys the table and clears the global; nothing
    // when there is none.
    static void Release();

    // Every group friendly to itself and neutral to the others: a new table
    // and the table after a level is unloaded.
    void Reset();

    // The value of (row, column); -1 with "Cannot get relationship between
    // groups %d, %d!" (ERROR) when either group is outside 0..31.
    int32_t GetRelationship(int32_t row, int32_t column) const;
    // Stores the value in the one direction given. False with "Cannot set
    // relationship %d between groups %d, %d!" (ERROR), the table unchanged,
    // for a group outside 0..31 or a value outside 0..2.
    bool SetRelationship(int32_t row, int32_t column, int32_t value);

    // Reads a level's RelationshipTable element: every entry becomes friendly
    // first (so a pair the level omits, a group to itself included, is
    // friendly), then each Relationship child in document order stores
    // entryVal at entryIdx (row * 32 + column). False for an empty node or
    // one of another name, and at the first Relationship child whose entryIdx
    // is missing or outside 0..1023 or whose entryVal is missing or outside
    // 0..2; the entries read before it stay. Attribute texts read as decimal
    // integers (no digits: 0). Other children are ignored.
    bool Load(const xml::Node& node);

    // The 1024 values, row by row (the save image stores them as they are).
    const int32_t* GetValues() const { return m_values; }
    // Takes 1024 values back from a save image; false, the table unchanged,
    // when count is not 1024 or any value is outside 0..2.
    bool RestoreValues(const int32_t* values, int32_t count);

private:
    int32_t m_values[kEntryCount];
};

// The table of the running game logic, null when none exists.
RelationshipTable* GetRelationshipTable();

// The relationship of the groups when nothing is at hand but the groups:
// the global table's value when one exists, else the default pattern; -1 for
// a group outside 0..31 (without a message: the callers check entities whose
// groups were checked when set).
int32_t GetGroupRelationship(int32_t row, int32_t column);

// How b's group regards a's group (row b, column a); neutral when either
// entity is missing.
int32_t GetEntityRelationship(const BaseEntity* a, const BaseEntity* b);

} // namespace kyv::ai
