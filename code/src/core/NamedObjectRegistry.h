#pragma once
// The named object registry: a few long-lived engine objects (the UI manager
// and drawer, the entity container, the relationship table, the font manager)
// enter themselves here under a name when they are created and leave when they
// are destroyed, so that code without a direct link to them - the script server
// above all - can find them.
//
// The registry is one program-wide array of at most 128 entries kept in
// registration order. Names are compared byte for byte. Main thread only.
//
//     NamedObjectRegistry::Register("FontManager", this);   // at creation
//     ...
//     NamedObjectRegistry::Erase(NamedObjectRegistry::Find("FontManager"));  // at destruction
#include <cstdint>

#include "core/FixedString.h"

namespace kyv {

struct NamedObjectEntry {
    FixedString<31> m_name; // the object's name
    void* m_object;         // the registered object (not owned); may be null
};

class NamedObjectRegistry {
public:
    using Entry = NamedObjectEntry;
    static constexpr uint32_t kCapacity = 128;
    static constexpr uint32_t kMaxNameLength = 31;

    // Appends {name, object} and answers true, unless an entry of that name
    // holds a non-null object (false, nothing changes). An entry of the same
    // name whose object is null stays where it is and is found before the new
    // one. Refused with a log line and false: a null or empty name, a name
    // longer than 31 characters (it could never be found again), a full table.
    static bool Register(const char* name, void* object);

    // The first entry of [first, last) whose name equals name, else last.
    static Entry* Find(Entry* first, Entry* last, const char* name);
    // The first entry of the whole registry named name; null when there is none.
    static Entry* Find(const char* name);
    // The object of the entry that Find(name) answers; null when there is no
    // such entry or it holds no object.
    static void* FindObject(const char* name);

    // Removes the entries of [first, last), moving the later entries up and
    // shrinking the count. A range that is not inside [GetBegin(), GetEnd()]
    // is logged and ignored.
    static void Erase(Entry* first, Entry* last);
    // Removes one entry; null (a name that was not found) is ignored.
    static void Erase(Entry* entry);

    static Entry* GetBegin();
    static Entry* GetEnd();
    static uint32_t GetCount();

    // Empties the registry (at exit and between tests).
    static void Clear();
};

} // namespace kyv
