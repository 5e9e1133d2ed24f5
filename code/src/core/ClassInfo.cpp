/*
 * Keeps the table of registered classes with the bit matrix for kind-of tests, and gives the root
 * class its allocation and destruction. Register hands out the next free index and builds the
 * class's matrix row by walking its base chain, which is why ResetRegistry has to run first and
 * bases have to precede derived classes. Lookup by name scans the same table, and creation by name
 * goes through the function pointer in the record found. The table, count and matrix are static
 * and unlocked, so registration must not overlap with readers.
 */
#include "core/ClassInfo.h"

#include "core/Log.h"
#include "core/MemoryHeap.h"

#include <cstring>

namespace kyv {

const ScriptExportEntry kNoScriptExports[1] = {{nullptr, nullptr}};

ClassInfo* ClassInfo::s_classes[ClassInfo::kMaxClasses] = {};
int32_t ClassInfo::s_count = 0;
uint8_t ClassInfo::s_kindOf[ClassInfo::kMaxClasses][ClassInfo::kMatrixRowBytes] = {};

ClassInfo kyvUnk::s_classInfo = {"kyvUnk",
                                 uint32_t(sizeof(kyvUnk)),
                                 &kyvUnk::Create,
                                 &kyvUnk::Destroy,
                                 nullptr,
                                 -1,
                                 -1,
                                 -1,
                                 kNoScriptExports,
                                 0,
                                 0};

namespace {
ScriptReleaseHook g_scriptReleaseHook = nullptr;
} // namespace

void SetScriptReleaseHook(ScriptReleaseHook hook) {
    g_scriptReleaseHook = hook;
}
ScriptReleaseHook GetScriptReleaseHook() {
    return g_scriptReleaseHook;
}

// ---------------------------------------------------------------------------
// Registry

void ClassInfo::ResetRegistry() {
    // Register only ORs bits into a row, so the rows must start out zero.
    std::memset(s_kindOf, 0, sizeof(s_kindOf));
    for (int32_t i = 0; i < s_count; ++i) {
        // A byte index left over from before would let this class pass as a registered base in
        // Register although it no longer has a slot.
        s_classes[i]->m_registryIndex = -1;
        s_classes[i]->m_byteIndex = -1;
        s_classes[i]->m_bitMask = -1;
        s_classes[i] = nullptr;
    }
    s_count = 0;
    Register(kyvUnk::s_classInfo);
}

bool ClassInfo::Register(ClassInfo& info) {
    const char* name = info.m_name ? info.m_name : "(null)";
    // A stored index alone proves nothing; the slot must also point back at this very record.
    if (info.m_registryIndex >= 0 && info.m_registryIndex < s_count &&
        s_classes[info.m_registryIndex] == &info) {
        KYV_LOG_WARNING("ClassInfo: class '%s' is already registered", name);
        return false;
    }
    if (s_count >= kMaxClasses) {
        KYV_LOG_ERROR("ClassInfo: cannot register class '%s': the registry holds at most %d classes", name,
                      int(kMaxClasses));
        info.m_registryIndex = info.m_byteIndex = info.m_bitMask = -1;
        return false;
    }
    // Every base must already have its column, or the row would be incomplete.
    for (const ClassInfo* base = info.m_base; base; base = base->m_base) {
        if (base->m_byteIndex < 0 || base == &info) {
            KYV_LOG_ERROR("ClassInfo: cannot register class '%s': base class '%s' is not registered", name,
                          base->m_name ? base->m_name : "(null)");
            info.m_registryIndex = info.m_byteIndex = info.m_bitMask = -1;
            return false;
        }
    }

    const int32_t index = s_count;
    info.m_registryIndex = index;
    // Index 10 gives byte 1 and mask 4, because 10 is 8 + 2.
    info.m_byteIndex = index >> 3;
    info.m_bitMask = 1 << (index & 7);
    s_classes[index] = &info;
    s_count = index + 1;

    uint8_t* row = s_kindOf[index];
    // A class at index 10 directly under kyvUnk (index 0) gets row[1] = 4 for itself and row[0] =
    // 1 for its base.
    for (const ClassInfo* c = &info; c; c = c->m_base) row[c->m_byteIndex] |= uint8_t(c->m_bitMask);
    return true;
}

ClassInfo* ClassInfo::Find(const char* name) {
    for (int32_t i = 0; i < s_count; ++i) {
        const char* n = s_classes[i]->m_name;
        // The pointer comparison settles null against null, so strcmp only gets two real strings.
        if (n == name || (n && name && std::strcmp(n, name) == 0)) return s_classes[i];
    }
    return nullptr;
}

kyvUnk* ClassInfo::CreateByName(const char* name) {
    ClassInfo* info = Find(name);
    if (!info || !info->m_create) return nullptr;
    return info->m_create();
}

ClassInfo* ClassInfo::GetByIndex(int32_t index) {
    if (index < 0 || index >= s_count) return nullptr;
    return s_classes[index];
}

// ---------------------------------------------------------------------------
// kyvUnk

kyvUnk::~kyvUnk() {
    // With no hook installed at this moment, the reference is dropped without a release.
    if (m_scriptRef != kNoScriptRef && g_scriptReleaseHook) g_scriptReleaseHook(m_scriptRef);
}

void* kyvUnk::operator new(std::size_t size) noexcept {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? heap->Alloc(size, __FILE__, __LINE__, nullptr) : nullptr;
}

void kyvUnk::operator delete(void* block) noexcept {
    // After the Global heap is gone (program exit) its pages are released already.
    MemoryHeap* heap = GetGlobalHeap();
    if (block && heap) heap->Free(block);
}

kyvUnk* kyvUnk::Create() {
    return new kyvUnk();
}

void kyvUnk::Destroy(kyvUnk* object) {
    delete object;
}

} // namespace kyv
