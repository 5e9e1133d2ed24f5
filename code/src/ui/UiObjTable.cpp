// The UI object factory and table (see UiObjTable.h).
#include "ui/UiObjTable.h"

#include <algorithm>

#include "core/StringUtils.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/widgets/ButtonWnd.h"
#include "ui/widgets/CheckButtonWnd.h"
#include "ui/widgets/ComboBoxWnd.h"
#include "ui/widgets/EditWnd.h"
#include "ui/widgets/MsgBoxWnd.h"
#include "ui/widgets/RadioButtonWnd.h"
#include "ui/widgets/ScrollWnd.h"
#include "ui/widgets/SliderWnd.h"
#include "ui/widgets/ProgressBarWnd.h"
#include "ui/widgets/StringList.h"
#include "ui/widgets/TextBoxWnd.h"
#include "ui/widgets/TooltipWnd.h"
#include "ui/widgets/WndList.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

// --- UiObjFactory -------------------------------------------------------------

UiObj* UiObjFactory::CreateObj(const char* className) {
    // Names are compared exactly, and an unknown, null or empty one gives null, which CreateObj of
    // the table turns into kUiNoHandle.
    if (StrIsEmpty(className)) return nullptr;
    // The window classes join this list as they are built.
    if (StrEqual(className, "UiObj")) {
        UiObj* object = new UiObj();
        if (object) object->SetClass(&UiObj::s_classInfo);
        return object;
    }
    if (StrEqual(className, "Wnd")) {
        Wnd* object = new Wnd();
        if (object) object->SetClass(&Wnd::s_classInfo);
        return object;
    }
    if (StrEqual(className, "MsgBoxWnd")) return new MsgBoxWnd();
    if (StrEqual(className, "ButtonWnd")) return new ButtonWnd();
    if (StrEqual(className, "CheckButtonWnd")) return new CheckButtonWnd();
    if (StrEqual(className, "RadioButtonWnd")) return new RadioButtonWnd();
    if (StrEqual(className, "StringList")) return new StringList();
    if (StrEqual(className, "ComboBoxWnd")) return new ComboBoxWnd();
    if (StrEqual(className, "ScrollWnd")) return new ScrollWnd();
    if (StrEqual(className, "SliderWnd")) return new SliderWnd();
    if (StrEqual(className, "WndList")) return new WndList();
    if (StrEqual(className, "TextBoxWnd")) return new TextBoxWnd();
    if (StrEqual(className, "ProgressBarWnd")) return new ProgressBarWnd();
    if (StrEqual(className, "TooltipWnd")) return new TooltipWnd();
    if (StrEqual(className, "EditWnd")) return new EditWnd();
    return nullptr;
}

// Takes the address of the pointer so that the caller's copy is nulled along with the delete; a
// null object is fine.
void UiObjFactory::DestroyObj(UiObj** object) {
    if (!object) return;
    delete *object;
    *object = nullptr;
}

// --- UiObjTable ---------------------------------------------------------------

UiObjTable::UiObjTable(int32_t reserved, UiObjFactory* factory)
    : m_reserved(std::clamp(reserved, 2, kCapacity)), m_factory(factory ? factory : new UiObjFactory()) {
    // Both lists get their full capacity up front, one entry for each slot, so ordinary use does
    // not reallocate them.
    m_freeStack.reserve(kCapacity);
    m_purgeQueue.reserve(kCapacity);
    Reset();
}

UiObjTable::~UiObjTable() {
    // Objects have to go before the factory, because the factory is what destroys them.
    ReleaseAll();
    delete m_factory;
}

void UiObjTable::Reset() {
    for (Entry& entry : m_entries) entry = Entry{};
    m_freeStack.clear();
    // Pushed from the top down, so the lowest free slot is taken first: with 2 reserved, the first
    // AllocSlot gives slot 2. Slots below m_reserved never enter the stack.
    for (int32_t slot = kCapacity - 1; slot >= m_reserved; --slot) m_freeStack.push_back(slot);
    m_liveCount = 0;
    m_firstLive = m_lastLive = -1;
    m_purgeQueue.clear();
}

// Appends to the end of a doubly linked list threaded through the entries by slot number, with -1
// for no neighbour. The list therefore runs in order of creation.
void UiObjTable::LinkLive(int32_t slot, UiObj* object) {
    Entry& entry = m_entries[slot];
    entry.object = object;
    entry.live = true;
    entry.prev = m_lastLive;
    entry.next = -1;
    if (m_lastLive >= 0) m_entries[m_lastLive].next = slot;
    else m_firstLive = slot;
    m_lastLive = slot;
    ++m_liveCount;
}

int32_t UiObjTable::CreateObj(int32_t handle, const char* className) {
    UiObj* object = m_factory->CreateObj(className);
    if (!object) return kUiNoHandle;
    if (handle == kUiNoHandle) {
        const int32_t made = AllocSlot(object);
        // With no slot left nobody would own the new object, so it is destroyed here.
        if (made == kUiNoHandle) m_factory->DestroyObj(&object);
        return made;
    }
    object->SetHandle(handle);
    // A negative handle or an occupied slot is refused, and the object is destroyed as above.
    if (!AllocAt(handle, object)) {
        m_factory->DestroyObj(&object);
        return kUiNoHandle;
    }
    return handle;
}

int32_t UiObjTable::AllocSlot(UiObj* object) {
    if (!object || m_freeStack.empty()) return kUiNoHandle;
    const int32_t slot = m_freeStack.back();
    m_freeStack.pop_back();
    LinkLive(slot, object);
    // The generation sits above the slot bits: slot 5 in generation 3 gives 5 + (3 <<
    // kUiObjGenerationShift). Reusing the slot raises the generation, so old handles no longer
    // match.
    const int32_t handle = slot + (m_entries[slot].generation << kUiObjGenerationShift);
    object->SetHandle(handle);
    return handle;
}

bool UiObjTable::AllocAt(int32_t handle, UiObj* object) {
    if (!object || handle < 0) return false;
    const int32_t slot = handle & kUiObjSlotMask;
    Entry& entry = m_entries[slot];
    // Any live slot is refused, whatever its generation: entering over it
    // would lose the object that lives there.
    if (entry.live) return false;
    // The entry takes its generation from the handle, so that the two agree when the handle is
    // looked up later.
    entry.generation = handle >> kUiObjGenerationShift;
    // A slot outside the reserved range may still be on the free stack; left there, AllocSlot
    // would hand it out a second time.
    const auto free = std::find(m_freeStack.begin(), m_freeStack.end(), slot);
    if (free != m_freeStack.end()) m_freeStack.erase(free);
    LinkLive(slot, object);
    object->SetHandle(handle);
    return true;
}

void UiObjTable::Release(UiObj* object) {
    // An object already released is passed over, so it is not shut down or queued twice.
    if (!object || !object->IsAlive()) return;
    // The script's F_Shutdown replaces the built-in shutdown.
    ScriptDict* table = GetUiScriptTable(object);
    const UiCallbackInfo* info = table ? FindUiCallback(kUiCallbackShutdown) : nullptr;
    if (!info || !CallScriptCallback(*table, info, nullptr)) object->Shutdown();
    // Release only marks and queues: the memory stays valid until Purge, so code still running on
    // the object can finish.
    object->SetAlive(false);
    const int32_t handle = object->GetHandle();
    if (handle >= 0) m_purgeQueue.push_back(handle & kUiObjSlotMask);
}

void UiObjTable::FreeSlot(int32_t slot) {
    Entry& entry = m_entries[slot];
    // A reserved slot, entered only under its fixed handle, never goes back.
    if (entry.generation < kMaxGeneration && entry.object && slot >= m_reserved &&
        int32_t(m_freeStack.size()) < kCapacity)
        m_freeStack.push_back(slot);
    // Neighbours are joined around the slot, or the list ends moved when it was first or last,
    // before the object is destroyed.
    if (entry.prev >= 0) m_entries[entry.prev].next = entry.next;
    else m_firstLive = entry.next;
    if (entry.next >= 0) m_entries[entry.next].prev = entry.prev;
    else m_lastLive = entry.prev;
    UiObj* object = entry.object;
    entry.object = nullptr;
    m_factory->DestroyObj(&object);
    // Raised on each release. Once the generation has reached kMaxGeneration, the test above keeps
    // the slot off the free stack for good.
    ++entry.generation;
    entry.live = false;
    entry.prev = entry.next = -1;
    --m_liveCount;
}

void UiObjTable::Purge() {
    if (m_purgeQueue.empty()) return;
    m_purging = true;
    // Destructors may release further objects: those join the queue and are
    // freed in the same pass.
    for (size_t i = 0; i < m_purgeQueue.size(); ++i) {
        const int32_t slot = m_purgeQueue[i];
        // A slot can stand in the queue and already be free; the test keeps it from being freed
        // twice.
        if (m_entries[slot].live) FreeSlot(slot);
    }
    m_purging = false;
    m_purgeQueue.clear();
}

void UiObjTable::ReleaseAll() {
    // Release leaves the links alone, so reading next after it is valid. Objects that are already
    // released are only waiting for the purge.
    for (int32_t slot = m_firstLive; slot >= 0; slot = m_entries[slot].next) {
        UiObj* object = m_entries[slot].object;
        if (object && object->IsAlive()) Release(object);
    }
    // The purge must come before Reset, which clears the entries without destroying what they
    // point to.
    Purge();
    Reset();
}

} // namespace kyv
