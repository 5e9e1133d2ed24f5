/*
 * Keeps name and object pairs packed at the front of a fixed array, with a count marking where the
 * live ones end. Registration appends there and lookup scans from the front, so the oldest entry
 * of a name wins. Erasing shifts the later entries down over the gap, so an entry pointer held
 * across an erase may then refer to another entry or to a cleared slot.
 */
#include "core/NamedObjectRegistry.h"

#include <cstring>

#include "core/Log.h"

namespace kyv {

namespace {

NamedObjectEntry s_entries[NamedObjectRegistry::kCapacity];
uint32_t s_count = 0;

} // namespace

bool NamedObjectRegistry::Register(const char* name, void* object) {
    if (name == nullptr || name[0] == 0) {
        KYV_LOG_ERROR("NamedObjectRegistry: can't register an object without a name");
        return false;
    }
    // The bound stops the scan after 32 characters: a length of 31 passes, 32 or more is refused.
    if (::strnlen(name, kMaxNameLength + 1) > kMaxNameLength) {
        KYV_LOG_ERROR("NamedObjectRegistry: name '%s' is longer than %u characters", name,
                      kMaxNameLength);
        return false;
    }
    // Any entry of that name that holds an object makes the name taken.
    for (Entry* entry = GetBegin(); (entry = Find(entry, GetEnd(), name)) != GetEnd(); ++entry) {
        // An entry without an object doesn't settle it: the search resumes behind it, since a
        // later entry of the same name may hold one.
        if (entry->m_object != nullptr) return false;
    }
    if (s_count >= kCapacity) {
        KYV_LOG_ERROR("NamedObjectRegistry: table full (%u entries), '%s' not registered", kCapacity,
                      name);
        return false;
    }
    Entry& entry = s_entries[s_count++];
    entry.m_name = name;
    entry.m_object = object;
    return true;
}

NamedObjectEntry* NamedObjectRegistry::Find(Entry* first, Entry* last, const char* name) {
    if (name == nullptr) return last;
    for (; first != last; ++first) {
        if (first->m_name == name) return first;
    }
    return last;
}

NamedObjectEntry* NamedObjectRegistry::Find(const char* name) {
    Entry* entry = Find(GetBegin(), GetEnd(), name);
    return entry != GetEnd() ? entry : nullptr;
}

void* NamedObjectRegistry::FindObject(const char* name) {
    Entry* entry = Find(name);
    return entry != nullptr ? entry->m_object : nullptr;
}

void NamedObjectRegistry::Erase(Entry* first, Entry* last) {
    Entry* begin = GetBegin();
    Entry* end = GetEnd();
    // Compared as addresses so that a stray pointer is refused without
    // relational comparison of unrelated pointers.
    const auto at = [](const Entry* e) { return reinterpret_cast<uintptr_t>(e); };
    // last may equal end, as it is exclusive; the remainder tests refuse pointers into the middle
    // of an entry.
    if (first == nullptr || last == nullptr || at(first) < at(begin) || at(last) > at(end) ||
        at(first) > at(last) || (at(first) - at(begin)) % sizeof(Entry) != 0 ||
        (at(last) - at(begin)) % sizeof(Entry) != 0) {
        KYV_LOG_ERROR("NamedObjectRegistry: erase of a range outside the registry ignored");
        return;
    }
    const uint32_t removed = uint32_t(last - first);
    if (removed == 0) return;
    // Ascending order matters because source and target can overlap. With 5 entries, erasing [1,
    // 3) copies 3 and 4 to 1 and 2.
    for (Entry* to = first; last != end; ++to, ++last) *to = *last;
    s_count -= removed;
    // The count is already reduced, so this clears just the vacated tail: slots 3 and 4 in that
    // example.
    for (uint32_t i = s_count; i < s_count + removed; ++i) {
        s_entries[i].m_name.Clear();
        s_entries[i].m_object = nullptr;
    }
}

void NamedObjectRegistry::Erase(Entry* entry) {
    if (entry != nullptr) Erase(entry, entry + 1);
}

NamedObjectEntry* NamedObjectRegistry::GetBegin() {
    return s_entries;
}

NamedObjectEntry* NamedObjectRegistry::GetEnd() {
    return s_entries + s_count;
}

uint32_t NamedObjectRegistry::GetCount() {
    return s_count;
}

void NamedObjectRegistry::Clear() {
    Erase(GetBegin(), GetEnd());
}

} // namespace kyv
