// The UI resource manager (see UiResourceManager.h).
#include "ui/UiResourceManager.h"

#include <cstring>

#include "core/Kernel.h"
#include "core/Lexan.h"
#include "render/TextureManager.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv {

namespace {

// The names resource lists use, by type index.
constexpr const char* kTypeNames[kUiResTypeCount] = {
    "STRING", "TEXTURE", "FRAME", "OBJ", "CURSOR", "SCRIPT", "PROTOTYPE", "COLOR", "SOUND", "DYN_TEXTURE", "EFFECT",
};

// Slot room reserved per type index at Init.
constexpr uint32_t kSlotRoom[kUiResTypeCount] = {512, 512, 16, 64, 8, 0, 64, 32, 32, 2, 20};

// The number of shifts down to 1 is the bit position: flag 8 goes 8, 4, 2, 1 and gives 3. A flag
// of 0 gives 0 as well, so pass a real type flag, as the order lists below do.
constexpr int32_t Index(uint32_t flag) {
    int32_t index = 0;
    while (flag > 1) {
        flag >>= 1;
        ++index;
    }
    return index;
}

// Strings and textures exist before the frames, cursors and windows that
// name them; prototypes before the windows made from them.
constexpr uint32_t kLoadOrder[] = {kUiResString, kUiResTexture, kUiResDynTexture, kUiResEffect,
                                   kUiResFrame,  kUiResCursor,  kUiResSound,      kUiResColor,
                                   kUiResScript, kUiResPrototype, kUiResObj};
// The reverse dependency order; scripts leave nothing to unload.
constexpr uint32_t kUnloadOrder[] = {kUiResObj,        kUiResPrototype, kUiResFrame,  kUiResCursor, kUiResEffect,
                                     kUiResDynTexture, kUiResTexture,   kUiResString, kUiResColor,  kUiResSound};
// What a reload reads from the new group before the loaded groups' scripts
// and windows.
constexpr uint32_t kReloadContentOrder[] = {kUiResString, kUiResTexture, kUiResDynTexture, kUiResFrame,
                                            kUiResCursor, kUiResSound,   kUiResColor,      kUiResEffect};
// Together with the content list this holds the same eleven flags as kLoadOrder.
constexpr uint32_t kReloadWindowOrder[] = {kUiResScript, kUiResPrototype, kUiResObj};

// An index outside the list reads as not set. That covers the -1 of a run-time resource and a file
// listed after the flags were sized.
bool Flag(const std::vector<uint8_t>& flags, int32_t index) {
    return index >= 0 && size_t(index) < flags.size() && flags[size_t(index)] != 0;
}

} // namespace

// Destroys what is left whatever its reference count. After Shutdown the slot lists are empty and
// the loops have nothing to do.
UiResourceManager::~UiResourceManager() {
    // No wait event here: the kernel may be gone. Shutdown sends it.
    for (TypeTable& table : m_types) {
        for (Slot& slot : table.m_slots) {
            // The slot is emptied before the hook runs, so a handle looked up from the hook no
            // longer resolves to a resource that is about to go.
            IUiResource* resource = slot.m_resource;
            slot.m_resource = nullptr;
            if (resource && m_unloadHook) m_unloadHook(m_unloadHookUser, resource);
            kyvUnk::Destroy(resource);
        }
    }
}

// The new resource belongs to the caller until RegisterResource accepts it.
IUiResource* UiResourceManager::CreateResource(uint32_t typeFlag) {
    IUiResource* resource = nullptr;
    switch (typeFlag) {
    case kUiResString: resource = new UiResourceString(); break;
    case kUiResColor: resource = new UiResourceColor(); break;
    case kUiResTexture:
    case kUiResDynTexture: resource = new UiResourceTexture(); break;
    case kUiResFrame: resource = new UiResourceWndFrame(); break;
    case kUiResCursor: resource = new UiResourceCursor(); break;
    case kUiResObj:
    case kUiResPrototype: resource = new UiResourceObj(); break;
    case kUiResEffect: resource = new UiResourceEffect(); break;
    default: return nullptr; // scripts and sounds make none
    }
    // Two pairs of types share a class, textures with dynamic textures and objects with
    // prototypes, so the flag alone tells them apart. RegisterResource also picks the type table
    // by it.
    if (resource) resource->SetResourceType(int32_t(typeFlag));
    return resource;
}

// Group loads, unloads and reloads send this before they touch a slot. Without a kernel nothing is
// sent.
void UiResourceManager::SendWaitEvent() {
    // The application finishes its worker tasks (the render task among them)
    // on this event, so nothing still draws with what is about to change.
    if (Kernel* kernel = GetKernel()) kernel->Send(Kernel::kAllSubscribers, KernelEvent{kWaitForRenderEvent, 0, 0});
}

// This reserves room and sets no limit: a list may grow up to kMaxSlots. Growth moves the slots,
// so keep no pointer or reference to a Slot across a registration.
bool UiResourceManager::Init() {
    for (int32_t i = 0; i < kUiResTypeCount; ++i) m_types[size_t(i)].m_slots.reserve(kSlotRoom[i]);
    return true;
}

void UiResourceManager::Shutdown() {
    // An empty group with force takes the resources of all groups, run-time ones included, even
    // while someone holds them. It must come before the lists are cleared, because the slots are
    // the way to the resources. Numbering then starts again at slot 0, generation 1, so no handle
    // may be kept past Shutdown.
    UnloadResourcesByGroup("", true);
    for (TypeTable& table : m_types) {
        table.m_files.clear();
        table.m_slots.clear();
        table.m_names.clear();
        table.m_groups.clear();
    }
    m_loadedGroups.clear();
}

// The match is exact, case included. The flag is 1 shifted by the table position: COLOR stands at
// index 7 and gives 128.
int32_t UiResourceManager::TypeFromName(const char* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < kUiResTypeCount; ++i) {
        if (std::strcmp(name, kTypeNames[i]) == 0) return int32_t(1u << i);
    }
    return -1;
}

const char* UiResourceManager::NameFromType(uint32_t typeFlag) const {
    const int32_t index = TypeIndexFromFlag(typeFlag);
    return index >= 0 ? kTypeNames[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Resource lists

bool UiResourceManager::LoadResourceList(const char* path) {
    // Each Item section is cut out as text and parsed by a reader of its own, so a bad item does
    // not disturb the ones after it. False means that something was refused; the good items are
    // listed all the same.
    Lexan lexan;
    if (!path || !lexan.LoadFile(path, LEXAN_PATH_NAMES)) return false;
    bool ok = true;
    LexanToken token;
    std::string section;
    while (lexan.ReadToken(token)) {
        if (!token.IsName() || !token.Equals("Item")) continue; // everything else at the top is skipped
        LexanToken next;
        // The brace is only peeked at, so that ReadBracedSection still finds it. Without a brace
        // the item is refused and reading goes on from the token after the word.
        if (!lexan.PeekToken(next) || !next.IsPunctuation() || !next.IsChar('{')) {
            ok = false;
            continue;
        }
        if (!lexan.ReadBracedSection(0, section)) {
            ok = false;
            break;
        }
        if (!ReadListItem(section)) ok = false;
    }
    return ok && !lexan.IsFailed();
}

// Keys may come in any order. The item is checked as a whole at the end, and nothing is entered in
// the tables before that.
bool UiResourceManager::ReadListItem(const std::string& section) {
    Lexan lexan;
    if (!lexan.LoadMemory(section.data(), section.size(), "Item", LEXAN_PATH_NAMES)) return false;
    UiResourceFile file;
    int32_t typeFlag = -1;
    bool nameTooLong = false;
    bool tooManyGroups = false;
    LexanToken key;
    LexanToken value;
    while (lexan.ReadToken(key)) {
        // Other keys are ignored; their values are then read as keys.
        if (key.Equals("fileName")) {
            if (!lexan.ReadToken(value)) break;
            // Refused rather than cut: a cut path names another file.
            nameTooLong = value.Length() > PathString::kCapacity;
            // A second fileName in the same item replaces the first, and so does its length
            // verdict.
            file.m_fileName.Clear();
            if (nameTooLong) continue;
            PathString path(value.m_begin, value.m_end);
            NormalizeDotDot(path);
            // The limit for a listed name is applied after NormalizeDotDot, so the normalized
            // length counts and not the length written in the list.
            nameTooLong = path.Length() > UiResourceFile::kMaxFileName;
            if (!nameTooLong) file.m_fileName.Assign(path.c_str(), path.c_str() + path.Length());
        } else if (key.Equals("resourceType")) {
            if (!lexan.ReadToken(value)) break;
            char name[16] = {};
            const size_t length = value.Length();
            // The zeroed buffer ends the copied name, which leaves room for 15 characters. The
            // longest known name, DYN_TEXTURE, needs 11. A longer word gives -1, and the checks at
            // the end refuse the item.
            typeFlag = length < sizeof name ? (std::memcpy(name, value.m_begin, length), TypeFromName(name)) : -1;
        } else if (key.Equals("loadingGroups")) {
            if (!lexan.ReadToken(value)) break;
            // Names separated by blanks; a quote groups a name.
            const char* p = value.m_begin;
            std::string_view word;
            while (NextQuotedWord(p, value.m_begin + value.Length(), word)) {
                // An empty group name means all files or all resources elsewhere in the manager,
                // so it must not get into a file's group list. IsFileInLoadedGroup relies on this
                // too.
                if (word.empty()) continue;
                const GroupName group(word.data(), word.data() + word.size());
                bool known = false;
                for (uint32_t i = 0; i < file.m_groupCount; ++i) known |= file.m_groups[i] == group;
                if (known) continue; // a group named twice holds the file once
                // One new group too many refuses the whole item, since dropping the group quietly
                // would leave the file out when that group loads. Repeated names were skipped
                // above and do not count.
                if (file.m_groupCount == UiResourceFile::kMaxGroups) {
                    tooManyGroups = true;
                    continue;
                }
                file.m_groups[file.m_groupCount++] = group;
            }
        }
    }
    // A break above lands here too, so an item cut short still has to show a path, a known type
    // and at least one group.
    if (lexan.IsFailed() || nameTooLong || tooManyGroups) return false;
    const int32_t typeIndex = typeFlag < 0 ? -1 : TypeIndexFromFlag(uint32_t(typeFlag));
    if (file.m_fileName.IsEmpty() || file.m_groupCount == 0 || typeIndex < 0) return false;
    AddListedFile(typeIndex, file);
    return true;
}

// A file's index is its position in m_files, counted per type. Group lists, resources and reload
// flags all store it, so files are appended and must not be moved or removed while resources
// exist.
void UiResourceManager::AddListedFile(int32_t typeIndex, const UiResourceFile& file) {
    TypeTable& table = m_types[size_t(typeIndex)];
    // The first listing of a file decides its groups.
    for (const UiResourceFile& listed : table.m_files) {
        if (listed.m_fileName == file.m_fileName) return;
    }
    const int32_t fileIndex = int32_t(table.m_files.size());
    table.m_files.push_back(file);
    for (uint32_t i = 0; i < file.m_groupCount; ++i) {
        const std::string_view name(file.m_groups[i].c_str(), file.m_groups[i].Length());
        // The third file of a type, listed for two groups, puts index 2 in both group lists. Each
        // list keeps the order of listing, which is also the order its files load in.
        auto it = table.m_groups.find(name);
        if (it == table.m_groups.end()) it = table.m_groups.emplace(std::string(name), std::vector<int32_t>()).first;
        it->second.push_back(fileIndex);
    }
}

// ---------------------------------------------------------------------------
// Groups

std::vector<UiResourceManager::GroupName>::iterator UiResourceManager::FindLoadedGroup(const GroupName& group) {
    // Gives end() when the group is not loaded. The iterator is good only until m_loadedGroups
    // changes, so look the group up again after loading files.
    auto it = m_loadedGroups.begin();
    while (it != m_loadedGroups.end() && !(*it == group)) ++it;
    return it;
}

bool UiResourceManager::IsGroupLoaded(const char* group) const {
    const GroupName name(group);
    for (const GroupName& loaded : m_loadedGroups) {
        if (loaded == name) return true;
    }
    return false;
}

// Tells whether a file is kept in memory by a group besides the given one. For a file of A and B
// with only A loaded, the answer is true when asked for B and false when asked for A. A run-time
// resource's index of -1 belongs to no group.
bool UiResourceManager::IsFileInOtherLoadedGroup(int32_t typeIndex, int32_t fileIndex, const GroupName& group) const {
    const std::vector<UiResourceFile>& files = m_types[size_t(typeIndex)].m_files;
    if (fileIndex < 0 || size_t(fileIndex) >= files.size()) return false;
    const UiResourceFile& file = files[size_t(fileIndex)];
    for (uint32_t i = 0; i < file.m_groupCount; ++i) {
        if (!(file.m_groups[i] == group) && IsGroupLoaded(file.m_groups[i].c_str())) return true;
    }
    return false;
}

bool UiResourceManager::IsFileInLoadedGroup(int32_t typeIndex, int32_t fileIndex) const {
    // The empty name equals no group of a listed file, so none is left out of the test.
    return IsFileInOtherLoadedGroup(typeIndex, fileIndex, GroupName());
}

// Goes by the file's listed groups, whether or not they are loaded. Run-time resources have no
// file and are in no group, so unloading a named group passes them by.
bool UiResourceManager::IsResourceInGroup(int32_t typeIndex, const IUiResource& resource,
                                          const GroupName& group) const {
    const std::vector<UiResourceFile>& files = m_types[size_t(typeIndex)].m_files;
    const int32_t fileIndex = resource.GetFileIndex();
    if (fileIndex < 0 || size_t(fileIndex) >= files.size()) return false;
    const UiResourceFile& file = files[size_t(fileIndex)];
    for (uint32_t i = 0; i < file.m_groupCount; ++i) {
        if (file.m_groups[i] == group) return true;
    }
    return false;
}

// The pointer leads to the table's own list, so reading another resource list may change what it
// shows and invalidate iterators into it.
const std::vector<UiResourceFile>* UiResourceManager::GetListedFiles(uint32_t typeFlag) const {
    const int32_t typeIndex = TypeIndexFromFlag(typeFlag);
    return typeIndex >= 0 ? &m_types[size_t(typeIndex)].m_files : nullptr;
}

// Null means an unknown type or a group that no file of this type names. An empty group finds
// nothing here, unlike in LoadGroupOfType, where it stands for all files.
const std::vector<int32_t>* UiResourceManager::GetGroupFiles(uint32_t typeFlag, const char* group) const {
    const int32_t typeIndex = TypeIndexFromFlag(typeFlag);
    if (typeIndex < 0) return nullptr;
    const NameMap<std::vector<int32_t>>& groups = m_types[size_t(typeIndex)].m_groups;
    const GroupName name(group);
    const auto it = groups.find(std::string_view(name.c_str(), name.Length()));
    return it != groups.end() ? &it->second : nullptr;
}

uint32_t UiResourceManager::GetListedFileCount() const {
    uint32_t count = 0;
    for (const TypeTable& table : m_types) count += uint32_t(table.m_files.size());
    return count;
}

// Counts by group, not by outcome: a file of two loaded groups counts once, and a file that failed
// to read counts as well.
uint32_t UiResourceManager::GetLoadedFileCount() const {
    uint32_t count = 0;
    for (int32_t t = 0; t < kUiResTypeCount; ++t) {
        for (size_t f = 0; f < m_types[size_t(t)].m_files.size(); ++f) count += IsFileInLoadedGroup(t, int32_t(f));
    }
    return count;
}

bool UiResourceManager::LoadResourcesByGroup(const char* group) {
    SendWaitEvent();
    const GroupName name(group);
    // True here says that the group is entered, not that its files read well. A group whose load
    // failed stays entered, so calling again does not retry it; unload it first.
    if (FindLoadedGroup(name) != m_loadedGroups.end()) return true;
    // Entered before its files load, so a script of the group that asks for
    // the group again finds it loaded instead of running itself again. The
    // rule for files of other loaded groups leaves the group itself out, so
    // this changes nothing else.
    m_loadedGroups.push_back(name);
    bool ok = true;
    // The &= runs the remaining types even after a failure, so one bad file costs only its own
    // resources.
    for (uint32_t flag : kLoadOrder) ok &= LoadGroupOfType(Index(flag), name, nullptr, nullptr);
    return ok;
}

bool UiResourceManager::LoadGroupOfType(int32_t typeIndex, const GroupName& group, UiReloadSet* reloadSet,
                                        ReloadState* reload) {
    // A plain load passes null for both reload arguments. With a ReloadState, its flags decide
    // which files are read, and reloadSet lets their resources be refilled in place.
    const TypeTable& table = m_types[size_t(typeIndex)];
    // A copy: a script run from here may read another list.
    std::vector<int32_t> files;
    if (group.IsEmpty()) {
        for (size_t i = 0; i < table.m_files.size(); ++i) files.push_back(int32_t(i));
    } else {
        const auto it = table.m_groups.find(std::string_view(group.c_str(), group.Length()));
        // A group without files of this type is no error; most calls walk through types the group
        // may not use.
        if (it == table.m_groups.end()) return true;
        files = it->second;
    }
    const uint32_t flag = 1u << typeIndex;
    bool ok = true;
    for (int32_t fileIndex : files) {
        if (reload) {
            std::vector<uint8_t>& read = reload->m_read[size_t(typeIndex)];
            // Each file once per reload; a file of another loaded group is
            // read only when it has resources to refill.
            if (Flag(read, fileIndex)) continue;
            // In the first pass of a reload, a file that another loaded group also lists is
            // skipped unless it is marked. Once m_everyGroup is set this test is off, and m_read
            // alone keeps a file from being read twice.
            if (!reload->m_everyGroup && !Flag(reload->m_marked[size_t(typeIndex)], fileIndex) &&
                IsFileInOtherLoadedGroup(typeIndex, fileIndex, group))
                continue;
            // A script run during the reload may list new files, so the flags grow on demand. The
            // file is marked before it loads: even if it fails it is not tried again, and
            // ReloadResources treats it as read.
            if (size_t(fileIndex) >= read.size()) read.resize(size_t(fileIndex) + 1, 0);
            read[size_t(fileIndex)] = 1;
        } else if (IsFileInOtherLoadedGroup(typeIndex, fileIndex, group)) {
            continue; // its resources are in memory already
        }
        ok &= LoadResourceFile(fileIndex, flag, reloadSet);
    }
    return ok;
}

// Without force, a resource that someone holds stays in its slot, although the group no longer
// counts as loaded.
void UiResourceManager::Unload(const char* group) {
    UnloadResourcesByGroup(group, false);
}

void UiResourceManager::UnloadResourcesByGroup(const char* group, bool force) {
    SendWaitEvent();
    const GroupName name(group);
    // The group is still in m_loadedGroups while its resources go. That does not keep them,
    // because the test for other groups leaves this one out.
    for (uint32_t flag : kUnloadOrder) UnloadGroupOfType(Index(flag), name, force);
    if (name.IsEmpty()) {
        m_loadedGroups.clear();
        return;
    }
    const auto it = FindLoadedGroup(name);
    if (it != m_loadedGroups.end()) m_loadedGroups.erase(it);
}

void UiResourceManager::UnloadGroupOfType(int32_t typeIndex, const GroupName& group, bool force) {
    TypeTable& table = m_types[size_t(typeIndex)];
    // By index: the unload hook may reach back into the manager.
    for (uint32_t slot = 0; slot < table.m_slots.size(); ++slot) {
        // An empty group skips both tests below, so run-time resources go too. With a name, shared
        // files stay: for a file of loaded groups A and B, unloading A keeps its resources and
        // unloading B afterwards lets them go.
        const IUiResource* resource = table.m_slots[slot].m_resource;
        if (!resource) continue;
        if (!group.IsEmpty()) {
            if (!IsResourceInGroup(typeIndex, *resource, group)) continue;
            if (IsFileInOtherLoadedGroup(typeIndex, resource->GetFileIndex(), group)) continue;
        }
        UnloadSlot(typeIndex, slot, force);
    }
}

void UiResourceManager::UnloadSlot(int32_t typeIndex, uint32_t slot, bool force) {
    TypeTable& table = m_types[size_t(typeIndex)];
    if (slot >= table.m_slots.size()) return;
    Slot& entry = table.m_slots[slot];
    IUiResource* resource = entry.m_resource;
    if (!resource) return;
    // A count of 1 is the manager's own reference, so anything above it belongs to a holder. Force
    // unloads regardless, and the holder's handle then resolves to null.
    if (resource->GetRefCount() > 1 && !force) return; // someone still holds it
    const int32_t handle = MakeUiResourceHandle(typeIndex, entry.m_generation, int32_t(slot));
    // The map key refers to the name text inside the resource, so the entry must be erased before
    // the resource is destroyed. The handle is compared so that only this slot's own entry goes.
    const auto it = table.m_names.find(std::string_view(resource->GetName()));
    if (it != table.m_names.end() && it->second == handle) table.m_names.erase(it);
    // The slot stays empty for good: its handle never resolves again.
    entry.m_resource = nullptr;
    // Gives back the manager's reference. Release frees nothing by itself; Destroy below does. The
    // hook between them still gets a whole object, and nothing after it touches entry or table,
    // which the hook may have changed.
    resource->Release();
    if (m_unloadHook) m_unloadHook(m_unloadHookUser, resource);
    kyvUnk::Destroy(resource);
}

// The table comes from the type index in the handle. A caller that passes false for sendWaitEvent
// must have made sure that nothing still draws with the resource.
void UiResourceManager::UnloadTexture(int32_t handle, bool force, bool sendWaitEvent) {
    if (!IsResourceHandleValid(handle)) return;
    if (sendWaitEvent) SendWaitEvent();
    UnloadSlot(UiResourceTypeIndex(handle), uint32_t(UiResourceSlot(handle)), force);
}

// ---------------------------------------------------------------------------
// Handles

bool UiResourceManager::IsResourceHandleValid(int32_t handle) const {
    return GetResource(handle) != nullptr;
}

IUiResource* UiResourceManager::GetResource(int32_t handle) const {
    // The type index, slot and generation are checked in turn before the slot is read, so a handle
    // out of range gives null. The slot of an unloaded resource holds null, which is the answer
    // for its old handle.
    if (handle == kUiNoResource) return nullptr;
    const int32_t typeIndex = UiResourceTypeIndex(handle);
    if (typeIndex < 0 || typeIndex >= kUiResTypeCount) return nullptr;
    const std::vector<Slot>& slots = m_types[size_t(typeIndex)].m_slots;
    const uint32_t slot = uint32_t(UiResourceSlot(handle));
    if (slot >= slots.size()) return nullptr;
    if (slots[slot].m_generation != UiResourceGeneration(handle)) return nullptr;
    return slots[slot].m_resource;
}

// Pairs with ReleaseResourceHandle. A new resource counts 1; this makes it 2, and an unforced
// unload then leaves it alone. One release brings it back to 1, and further releases change
// nothing.
bool UiResourceManager::ReferenceResourceHandle(int32_t handle) {
    IUiResource* resource = GetResource(handle);
    if (!resource) return false;
    resource->AddRef();
    return true;
}

void UiResourceManager::ReleaseResourceHandle(int32_t handle) {
    IUiResource* resource = GetResource(handle);
    // The manager's own reference stays: releasing never unloads.
    if (resource && resource->GetRefCount() > 1) resource->Release();
}

// On true the manager owns the resource; on false it stays with the caller, who must destroy it.
// The type flag and the name must be set beforehand, since they choose the table and the key.
bool UiResourceManager::RegisterResource(IUiResource* resource, int32_t fileIndex, int32_t* handleOut) {
    if (handleOut) *handleOut = kUiNoResource;
    if (!resource) return false;
    const int32_t typeIndex = TypeIndexFromFlag(uint32_t(resource->GetResourceType()));
    if (typeIndex < 0 || resource->GetName()[0] == '\0') return false;
    TypeTable& table = m_types[size_t(typeIndex)];
    // Emptied slots are not reused, so this limits all registrations of the type since the last
    // Shutdown, not just the live resources.
    if (table.m_slots.size() >= kMaxSlots) return false;
    const std::string_view name(resource->GetName());
    // Names are unique within one type; a string and a texture may share one. The key is a view of
    // the resource's own text, which is why the name must not change from here on.
    if (table.m_names.find(name) != table.m_names.end()) return false;
    Slot slot;
    slot.m_generation = 1; // a new slot starts at 0 and goes up with its first resource
    slot.m_resource = resource;
    // The list size before the push is the index the new slot will get: the first resource of a
    // type gets slot 0, generation 1.
    const int32_t handle = MakeUiResourceHandle(typeIndex, slot.m_generation, int32_t(table.m_slots.size()));
    table.m_slots.push_back(slot);
    table.m_names.emplace(name, handle);
    resource->SetFileIndex(fileIndex);
    resource->AddRef(); // the manager's own reference
    if (handleOut) *handleOut = handle;
    return true;
}

// Gives a reader the resource to fill. Null tells it that the definition is refused: a bad type or
// name, a type without resources, a duplicate, or a full table.
IUiResource* UiResourceManager::GetOrCreateResource(uint32_t typeFlag, const char* name, UiReloadSet* reloadSet) {
    const int32_t typeIndex = TypeIndexFromFlag(typeFlag);
    if (typeIndex < 0 || !name || !name[0]) return nullptr;
    // The lookup uses the name as cut to 59 characters, so two longer names that agree that far
    // count as the same name.
    const IUiResource::Name key(name); // the name a resource keeps
    const auto& names = m_types[size_t(typeIndex)].m_names;
    const auto it = names.find(std::string_view(key.c_str(), key.Length()));
    // Erase succeeds once per handle. During a reload the first definition of a name therefore
    // gets the existing resource, with its handle unchanged, and a second one is refused as a
    // duplicate.
    if (it != names.end()) {
        // Refilled in place during a reload; otherwise a second definition.
        if (reloadSet && reloadSet->Erase(it->second)) return GetResource(it->second);
        return nullptr;
    }
    IUiResource* resource = CreateResource(typeFlag);
    if (!resource) return nullptr;
    resource->SetName(key.c_str());
    // Entered as a run-time resource; a reader stores its file index.
    if (!RegisterResource(resource, -1)) {
        kyvUnk::Destroy(resource);
        return nullptr;
    }
    return resource;
}

// ---------------------------------------------------------------------------
// Reloading

bool UiResourceManager::ReloadResources(uint32_t typeMask, const char* oldGroup, const char* newGroup) {
    // Works in three steps: collect the handles to renew, read the files again so that
    // GetOrCreateResource refills those resources in place, then unload what no file defined
    // again. Handles held elsewhere stay good for the resources that were refilled.
    SendWaitEvent();
    const GroupName oldName(oldGroup);
    const GroupName newName(newGroup);
    UiReloadSet reloadSet;
    ReloadState state;
    // One flag per listed file and type: m_read for files read during this reload, m_marked for
    // files that own a collected resource.
    for (int32_t t = 0; t < kUiResTypeCount; ++t) {
        state.m_read[size_t(t)].assign(m_types[size_t(t)].m_files.size(), 0);
        state.m_marked[size_t(t)].assign(m_types[size_t(t)].m_files.size(), 0);
    }

    // Window objects are always made again: they may name any resource.
    for (uint32_t flag : kUnloadOrder) {
        if ((typeMask & flag) == 0) continue;
        const int32_t t = Index(flag);
        // With an old group named, strings, for example, are collected from that group alone, but
        // objects and prototypes from all groups.
        const bool every = oldName.IsEmpty() || flag == kUiResObj || flag == kUiResPrototype;
        const std::vector<Slot>& slots = m_types[size_t(t)].m_slots;
        for (uint32_t slot = 0; slot < slots.size(); ++slot) {
            const IUiResource* resource = slots[slot].m_resource;
            if (!resource || !(every || IsResourceInGroup(t, *resource, oldName))) continue;
            reloadSet.Insert(MakeUiResourceHandle(t, slots[slot].m_generation, int32_t(slot)));
            // The mark makes LoadGroupOfType read this file even if another loaded group lists it
            // too; otherwise its collected resources would not be refilled.
            const int32_t fileIndex = resource->GetFileIndex();
            if (fileIndex >= 0 && size_t(fileIndex) < state.m_marked[size_t(t)].size())
                state.m_marked[size_t(t)][size_t(fileIndex)] = 1;
        }
    }
    if (typeMask & kUiResTexture) rend::ReloadAllTextures();

    bool ok = true;
    if (!oldName.IsEmpty()) {
        for (uint32_t flag : kReloadContentOrder) {
            if (typeMask & flag) ok &= LoadGroupOfType(Index(flag), newName, &reloadSet, &state);
        }
        // Looked up only now, because scripts and loads may have changed the list. With A and B
        // loaded, replacing B by C leaves A and C; if C was loaded already, B is just dropped, so
        // no group stands twice. The swap must precede the loop below, which reads windows for the
        // groups then in the list.
        const auto it = FindLoadedGroup(oldName);
        if (it != m_loadedGroups.end()) {
            if (FindLoadedGroup(newName) == m_loadedGroups.end()) {
                *it = newName;
            } else {
                m_loadedGroups.erase(it);
            }
        }
        state.m_everyGroup = true;
        // A copy, because a script run by the loop may load or unload a group and change
        // m_loadedGroups under it.
        const std::vector<GroupName> groups = m_loadedGroups;
        for (const GroupName& group : groups) {
            for (uint32_t flag : kReloadWindowOrder) {
                if (typeMask & flag) ok &= LoadGroupOfType(Index(flag), group, &reloadSet, &state);
            }
        }
    } else {
        // Without an old group, each loaded group is read again in full load order and newGroup
        // plays no part.
        state.m_everyGroup = true;
        const std::vector<GroupName> groups = m_loadedGroups;
        for (const GroupName& group : groups) {
            for (uint32_t flag : kLoadOrder) {
                if (typeMask & flag) ok &= LoadGroupOfType(Index(flag), group, &reloadSet, &state);
            }
        }
    }

    // What was not defined again: a listed resource goes unless its file was
    // not read again and still belongs to a loaded group (a file the new
    // group does not list, kept by another group). Run-time resources stay.
    for (int32_t handle : reloadSet) {
        // The resource may have been unloaded by a script in the meantime, in which case the
        // handle gives null.
        const IUiResource* resource = GetResource(handle);
        if (!resource || resource->GetFileIndex() == -1) continue;
        const int32_t t = UiResourceTypeIndex(handle);
        const int32_t fileIndex = resource->GetFileIndex();
        // A file that was read but did not define the resource again lets it go. A file that was
        // not read, yet is in a loaded group, keeps it.
        if (!Flag(state.m_read[size_t(t)], fileIndex) && IsFileInLoadedGroup(t, fileIndex)) continue;
        // Forced, because a holder must not keep a resource that has lost its definition.
        UnloadSlot(t, uint32_t(UiResourceSlot(handle)), true);
    }
    // False reports that some file failed to read; the group swap and the unloading have been done
    // even so.
    return ok;
}

} // namespace kyv
