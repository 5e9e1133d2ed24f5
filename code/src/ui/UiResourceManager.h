#pragma once
// The UI resource manager: every named asset of the UI, found by type and
// name, held by handle and kept alive by a reference count.
//
// Two resource lists name the resource files and the loading groups each
// file belongs to (up to three). Groups load and unload whole; a file listed
// in several groups is loaded once and stays while any of its loaded groups
// remains. A handle is type index << 24 | generation << 16 | slot (UiTypes.h).
// A slot is never refilled after its resource went, so an old handle never
// resolves again. Every load, unload and reload first sends the kernel's
// wait event (121), so no worker task still uses what changes.
//
// The manager writes no log line: callers report failures. Main thread only.
#include <array>
#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/FixedString.h"
#include "ui/UiResource.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/UiTypes.h"

namespace kyv {

class UiObj;

namespace rend {
struct Texture;
}

// The handles a reload refills: a reader that meets a name whose handle is
// in the set takes the resource out of the set and fills it again.
class UiReloadSet {
public:
    void Insert(int32_t handle) { m_handles.insert(handle); }
    // True when the handle was in the set.
    bool Erase(int32_t handle) { return m_handles.erase(handle) != 0; }
    bool Contains(int32_t handle) const { return m_handles.count(handle) != 0; }
    size_t Size() const { return m_handles.size(); }
    bool IsEmpty() const { return m_handles.empty(); }
    void Clear() { m_handles.clear(); }
    std::set<int32_t>::const_iterator begin() const { return m_handles.begin(); }
    std::set<int32_t>::const_iterator end() const { return m_handles.end(); }

private:
    std::set<int32_t> m_handles;
};

// One file of a resource list.
struct UiResourceFile {
    static constexpr uint32_t kMaxGroups = 3;
    static constexpr uint32_t kMaxFileName = 123;

    FixedString<kMaxFileName> m_fileName; // normalised: lower case, backslashes, ".." folded
    uint32_t m_groupCount = 0;
    FixedString<59> m_groups[kMaxGroups];
};

class UiResourceManager {
public:
    using GroupName = FixedString<59>;
    // Slots one type holds at most.
    static constexpr uint32_t kMaxSlots = 65535;
    // The kernel event sent before every load, unload and reload.
    static constexpr int32_t kWaitForRenderEvent = 121;

    // Called just before a resource is destroyed (the UI manager removes the
    // windows of OBJ and PROTOTYPE resources here).
    using UnloadHook = void (*)(void* user, IUiResource* resource);

    // Where TEXTURE and DYN_TEXTURE resources get their textures: the render
    // system's LoadTexture and CreateDynamicTexture unless replaced (tests
    // and fuzzing make textures without a device). Both answer a handle
    // without references of its own, or null.
    struct TextureLoader {
        rend::Texture* (*load)(const char* fileName, uint32_t flags);
        rend::Texture* (*createDynamic)(const char* name, uint32_t width, uint32_t height, uint32_t type,
                                        bool mipChain);
    };
    static TextureLoader RenderTextureLoader();
    // The flags byte of a texture loaded without the render system's error
    // lines ("dontSpew").
    static constexpr uint32_t kQuietTextureFlag = 16;
    // Dynamic textures are render targets of at most this many pixels a side.
    static constexpr int32_t kMaxDynTextureSize = 4096;

    UiResourceManager() = default;
    UiResourceManager(const UiResourceManager&) = delete;
    UiResourceManager& operator=(const UiResourceManager&) = delete;
    // Shutdown: nothing outlives the manager.
    virtual ~UiResourceManager();

    // Reserves slot room per type. Always true.
    virtual bool Init();
    // Unloads every group (forced), then forgets the lists and groups.
    virtual void Shutdown();
    // Loads the group's files type by type (strings and textures before the
    // frames and windows that name them). A loaded group loads nothing and
    // answers true. False when a file failed; the group counts as loaded
    // all the same.
    virtual bool LoadResourcesByGroup(const char* group);
    // UnloadResourcesByGroup without forcing.
    virtual void Unload(const char* group);
    // Unloads the resources of the group's files whose other groups are not
    // loaded, in reverse dependency order; without force a resource somebody
    // else holds (count above 1) stays. An empty group unloads everything.
    virtual void UnloadResourcesByGroup(const char* group, bool force);
    // Reads one listed file with the reader of its kind (UiResourceReaders.cpp):
    // SCRIPT runs it through the script server, SOUND loads nothing (true).
    // False when the file does not open or an entry was incomplete, a second
    // definition or failed to load; the entries read before stay.
    virtual bool LoadResourceFile(int32_t fileIndex, uint32_t typeFlag, UiReloadSet* reloadSet);
    // The flag of a list's type name (exact, case-sensitive), or -1.
    virtual int32_t TypeFromName(const char* name) const;
    // The list's name of a type flag, or null.
    virtual const char* NameFromType(uint32_t typeFlag) const;

    // Reads a resource list (Lexan, paths without quotes) and adds its items.
    // False when the file does not open or an item is invalid: an empty file
    // name, no group, an unknown type, more than three groups, or a file name
    // over 123 characters. Invalid items are skipped, the rest is read. A file
    // listed again under the same type keeps the groups of its first listing.
    bool LoadResourceList(const char* path);

    // The handle of the named resource of one type (a single flag), or -1
    // (also for a null or empty name). With addRef the resource gains a
    // reference. Builds no string (inline: the UI looks names up per frame).
    int32_t GetResourceHandleByName(int32_t typeFlag, const char* name, bool addRef) {
        const int32_t typeIndex = TypeIndexFromFlag(uint32_t(typeFlag));
        if (typeIndex < 0 || !name || !name[0]) return kUiNoResource;
        const auto& names = m_types[size_t(typeIndex)].m_names;
        const auto it = names.find(std::string_view(name));
        if (it == names.end()) return kUiNoResource;
        if (addRef) ReferenceResourceHandle(it->second);
        return it->second;
    }
    bool IsResourceHandleValid(int32_t handle) const;
    // A valid handle's resource gains a reference; false for an invalid one.
    bool ReferenceResourceHandle(int32_t handle);
    // A valid handle's resource loses a reference while its count is above 1:
    // releasing never unloads.
    void ReleaseResourceHandle(int32_t handle);
    // Refills the resources of the masked types in place (language changes,
    // device resets). With an old group: the old group's resources (every
    // window object) are refilled from the new group's files, which replaces
    // the old group in the loaded list. Without one: every loaded group's
    // files are read again. A file listed in two loaded groups is read once.
    // A listed resource that was not defined again is destroyed unless its
    // file was not read again and is still listed in a loaded group; run-time
    // resources stay. False when a file failed.
    bool ReloadResources(uint32_t typeMask, const char* oldGroup, const char* newGroup);
    // Null unless the handle is valid.
    IUiResource* GetResource(int32_t handle) const;
    // For readers: the resource of that name, new (entered with file index -1;
    // the reader stores its file index), or the existing one when its handle
    // is in the reload set (taken out of it). Null for a second definition, a
    // null or empty name, a kind that cannot be created or a full type.
    IUiResource* GetOrCreateResource(uint32_t typeFlag, const char* name, UiReloadSet* reloadSet);
    // Enters a resource of its own type flag with one reference (the
    // manager's) in a new slot; the manager owns it from then on. False
    // (resource not taken) for an unknown type, a name already entered or a
    // full type. handleOut receives the handle.
    bool RegisterResource(IUiResource* resource, int32_t fileIndex, int32_t* handleOut = nullptr);
    // Unloads one resource of any type as a group unload does.
    void UnloadTexture(int32_t handle, bool force, bool sendWaitEvent);
    // A run-time EFFECT resource under name, read from the sprite animation
    // file at path (with aspectDependent the display's variant first, as a
    // listed effect); it belongs to no listed file. Sends the wait event
    // first. The handle with one reference for the caller on top of the
    // manager's own; -1 for a null or empty path or name, a name already
    // entered or a file that does not read.
    int32_t LoadEffect(const char* path, const char* name, bool aspectDependent);

    // Files listed over all types.
    uint32_t GetListedFileCount() const;
    // Listed files one of whose groups is loaded.
    uint32_t GetLoadedFileCount() const;
    bool IsGroupLoaded(const char* group) const;
    // The listed files of one type (a single flag); null for another flag.
    const std::vector<UiResourceFile>* GetListedFiles(uint32_t typeFlag) const;
    // The file indices of a group of one type, in listing order; null when
    // the type lists no file of that group.
    const std::vector<int32_t>* GetGroupFiles(uint32_t typeFlag, const char* group) const;
    const std::vector<GroupName>& GetLoadedGroups() const { return m_loadedGroups; }

    void SetTextureLoader(const TextureLoader& loader) { m_textureLoader = loader; }
    // The effects' sprites take their textures from here.
    SpriteTextureSource& GetEffectTextures() { return m_effectTextures; }
    // After an OBJ or PROTOTYPE window was made: its script's F_PostLoad when
    // its table has one, else its own PostLoad. Nothing for an object without
    // the loadable interface.
    static void PostLoadObject(UiObj* object);

    void SetUnloadHook(UnloadHook hook, void* user) {
        m_unloadHook = hook;
        m_unloadHookUser = user;
    }

    // A new empty resource of the type's class; null for types without one.
    static IUiResource* CreateResource(uint32_t typeFlag);
    // The index of a single type flag, or -1.
    static int32_t TypeIndexFromFlag(uint32_t typeFlag) {
        if (!std::has_single_bit(typeFlag)) return -1;
        const int32_t index = std::countr_zero(typeFlag);
        return index < kUiResTypeCount ? index : -1;
    }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    };
    template <class T> using NameMap = std::unordered_map<std::string, T, NameHash, std::equal_to<>>;

    struct Slot {
        uint8_t m_generation = 0;
        IUiResource* m_resource = nullptr;
    };
    struct TypeTable {
        std::vector<UiResourceFile> m_files;
        std::vector<Slot> m_slots;
        // Keys are views of the entered resources' own names, which stay
        // in place while they are entered: a look-up builds no string.
        std::unordered_map<std::string_view, int32_t> m_names;
        NameMap<std::vector<int32_t>> m_groups;
    };
    // What one reload has read so far, per type.
    struct ReloadState {
        std::array<std::vector<uint8_t>, kUiResTypeCount> m_read;   // file read again
        std::array<std::vector<uint8_t>, kUiResTypeCount> m_marked; // file has resources in the set
        // Set for passes over every loaded group: each file once, whatever
        // its other groups.
        bool m_everyGroup = false;
    };

    // TEXTURE resources' textures by name, with the data's references.
    class EffectTextures final : public SpriteTextureSource {
    public:
        explicit EffectTextures(UiResourceManager& owner) : m_owner(owner) {}
        int32_t Acquire(const char* name) override;
        void Release(int32_t handle) override;
        void SetAddressing(int32_t handle, bool clampU, bool clampV) override;

    private:
        UiResourceManager& m_owner;
    };
    struct TextureBlock;

    // The readers: each takes the listed file's index and path.
    bool LoadStrings(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);
    bool LoadTextures(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);
    // One texture block; the resource's handle, or -1.
    int32_t AddTexture(const TextureBlock& block, int32_t fileIndex, UiReloadSet* reloadSet);
    rend::Texture* FindSharedTexture(const char* fileName, bool wrapU, bool wrapV) const;
    bool LoadDynTextures(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);
    bool LoadFrames(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);
    bool LoadCursors(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);
    bool LoadObjects(int32_t fileIndex, const char* path, uint32_t typeFlag, UiReloadSet* reloadSet);
    bool LoadColors(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);
    bool LoadEffects(int32_t fileIndex, const char* path, UiReloadSet* reloadSet);

    static void SendWaitEvent();
    bool LoadGroupOfType(int32_t typeIndex, const GroupName& group, UiReloadSet* reloadSet, ReloadState* reload);
    void UnloadGroupOfType(int32_t typeIndex, const GroupName& group, bool force);
    void UnloadSlot(int32_t typeIndex, uint32_t slot, bool force);
    bool IsFileInOtherLoadedGroup(int32_t typeIndex, int32_t fileIndex, const GroupName& group) const;
    bool IsFileInLoadedGroup(int32_t typeIndex, int32_t fileIndex) const;
    bool IsResourceInGroup(int32_t typeIndex, const IUiResource& resource, const GroupName& group) const;
    bool ReadListItem(const std::string& section);
    void AddListedFile(int32_t typeIndex, const UiResourceFile& file);
    std::vector<GroupName>::iterator FindLoadedGroup(const GroupName& group);

    std::array<TypeTable, kUiResTypeCount> m_types;
    std::vector<GroupName> m_loadedGroups;
    UnloadHook m_unloadHook = nullptr;
    void* m_unloadHookUser = nullptr;
    TextureLoader m_textureLoader = RenderTextureLoader();
    EffectTextures m_effectTextures{*this};
};

} // namespace kyv
