#pragma once
// The engine's run-time type information.
//
// Every class that scripts can see, that is created by name, or that code casts
// to at run time derives from kyvUnk and owns a static ClassInfo record named
// `s_classInfo`. Registering a record gives it an index (0..255) and a bit; a
// 256 x 256 bit matrix then answers "is an object of class X a kind of class Y"
// with one bit test. Bases must be registered before the classes derived from
// them; the registry is reset (which registers kyvUnk as index 0) by the
// program's main before anything else registers, and is read-only afterwards,
// so kind-of tests may run on any thread.
//
// Declaring a class:
//
//     // Foo.h
//     class Foo : public kyv::kyvUnk {
//         KYV_DECLARE_CLASS(Foo)
//     public:
//         Foo() { SetClass(&s_classInfo); }   // every constructor stamps its class
//     };
//
//     // Foo.cpp
//     static const kyv::ScriptExportEntry s_fooExports[] = {{"Bar", &FooBar}, {nullptr, nullptr}};
//     KYV_IMPLEMENT_CLASS(Foo, kyv::kyvUnk, s_fooExports)
//     // or, without exported methods:
//     KYV_IMPLEMENT_CLASS(Foo, kyv::kyvUnk, kyv::kNoScriptExports)
//
// KYV_DECLARE_CLASS declares `static ClassInfo s_classInfo` and the create
// function `static kyvUnk* CreateInstance()`; KYV_IMPLEMENT_CLASS defines both
// (the create function allocates on the Global heap with the default
// constructor and answers null when the heap refuses; the destroy function is
// kyvUnk::Destroy). Use KYV_DECLARE_CLASS first in the class body (members
// after it are private until the next access specifier) and KYV_IMPLEMENT_CLASS
// inside the class's namespace with the unqualified class name, which becomes
// the registered name. A class without a default constructor may define the record
// by hand with its own create function, or with a null one.
//
// Casts: KyvCast<Foo>(obj) answers obj when it is a kind of Foo, else null
// (also for a null obj); IsKindOf(obj, Foo::s_classInfo) is the bare test.
#include <cstddef>
#include <cstdint>

namespace kyv {

class kyvUnk;
class IScriptMethodCall;

// A method exported to scripts: receives the call and answers the number of
// results it pushed.
using ScriptMethodFn = int (*)(IScriptMethodCall& call);

// One entry of a class's export table; the table ends with a null name.
struct ScriptExportEntry {
    const char* name;
    ScriptMethodFn function;
};

// The export table of a class that exports nothing: only the end entry.
extern const ScriptExportEntry kNoScriptExports[1];

// The static type record of a class. Plain aggregate so the records are
// constant-initialised before any code runs.
struct ClassInfo {
    static constexpr int32_t kMaxClasses = 256;
    static constexpr int32_t kMatrixRowBytes = kMaxClasses / 8;

    const char* m_name;                 // unique, compared byte for byte
    uint32_t m_size;                    // object size in bytes
    kyvUnk* (*m_create)();              // new object of the class, or null
    void (*m_destroy)(kyvUnk* object);  // destroys an object (kyvUnk::Destroy for most)
    const ClassInfo* m_base;            // null for a root
    int32_t m_registryIndex;            // -1 until registered, then 0..255
    int32_t m_byteIndex;                // registry index / 8, -1 until registered
    int32_t m_bitMask;                  // 1 << (registry index & 7), -1 until registered
    const ScriptExportEntry* m_exports; // methods exported to scripts
    // Owned by the script binding: the metatable generation (0 until a
    // metatable is built) and the metatable reference. Zero in the record.
    uintptr_t m_scriptGeneration;
    intptr_t m_scriptMetatableRef;

    // Clears the kind-of matrix, marks every listed class unregistered, empties
    // the list and registers kyvUnk.
    static void ResetRegistry();
    // Gives the class the next index and sets its kind-of row from itself and
    // its bases. Refused (false, logged, class left unregistered) for the
    // 257th class, for a class already registered and for a class whose base
    // chain holds an unregistered class.
    static bool Register(ClassInfo& info);
    // The registered class whose name equals `name` (case-sensitive; a null
    // name matches a class whose name is null), or null.
    static ClassInfo* Find(const char* name);
    // Find, then the class's create function; null when unknown or refused.
    static kyvUnk* CreateByName(const char* name);

    static int32_t GetCount() { return s_count; }
    // The class registered at `index`, or null.
    static ClassInfo* GetByIndex(int32_t index);

    bool IsRegistered() const { return m_registryIndex >= 0; }

    // True when class `derived` is `base` or derives from it (both registered).
    static bool IsKindOf(const ClassInfo& derived, const ClassInfo& base) {
        if (derived.m_registryIndex < 0 || base.m_byteIndex < 0) return false;
        return (s_kindOf[derived.m_registryIndex][base.m_byteIndex] & uint8_t(base.m_bitMask)) != 0;
    }

    static ClassInfo* s_classes[kMaxClasses];
    static int32_t s_count;
    // Row r holds the bits of class r itself and of each of its bases.
    static uint8_t s_kindOf[kMaxClasses][kMatrixRowBytes];
};

// Called with an object's script reference when an object that has one is
// destroyed; installed by the script server. Null means nothing to release.
using ScriptReleaseHook = void (*)(intptr_t scriptRef);
void SetScriptReleaseHook(ScriptReleaseHook hook);
ScriptReleaseHook GetScriptReleaseHook();

// The root of every engine class hierarchy. Objects live on the Global heap:
// the class-level operator new answers null when the heap refuses (and the
// constructor is skipped), operator delete frees into the Global heap.
class kyvUnk {
public:
    static ClassInfo s_classInfo;
    static constexpr intptr_t kNoScriptRef = -2;

    kyvUnk() = default;
    kyvUnk(const kyvUnk&) = delete;
    kyvUnk& operator=(const kyvUnk&) = delete;
    // Releases the script reference through the release hook when there is one.
    virtual ~kyvUnk();

    static void* operator new(std::size_t size) noexcept;
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // kyvUnk's create function: a new kyvUnk, or null when the heap refuses.
    static kyvUnk* Create();
    // The shared destroy function: virtual destructor and free; null is ignored.
    static void Destroy(kyvUnk* object);

    const ClassInfo* GetClass() const { return m_class; }
    void SetClass(const ClassInfo* info) { m_class = info; }
    intptr_t GetScriptRef() const { return m_scriptRef; }
    void SetScriptRef(intptr_t ref) { m_scriptRef = ref; }

protected:
    const ClassInfo* m_class = &s_classInfo;
    intptr_t m_scriptRef = kNoScriptRef; // reference in the script state, -2 when none
};

// Object is not null and its class is `info` or derives from it.
inline bool IsKindOf(const kyvUnk* object, const ClassInfo& info) {
    return object && object->GetClass() && ClassInfo::IsKindOf(*object->GetClass(), info);
}

// The object as a T when it is a kind of T (T::s_classInfo), else null.
template <class T> T* KyvCast(kyvUnk* object) {
    return IsKindOf(object, T::s_classInfo) ? static_cast<T*>(object) : nullptr;
}
template <class T> const T* KyvCast(const kyvUnk* object) {
    return IsKindOf(object, T::s_classInfo) ? static_cast<const T*>(object) : nullptr;
}

} // namespace kyv

#define KYV_DECLARE_CLASS(Name)                                                                              \
public:                                                                                                      \
    static ::kyv::ClassInfo s_classInfo;                                                                     \
    static ::kyv::kyvUnk* CreateInstance();                                                                  \
                                                                                                             \
private:

#define KYV_IMPLEMENT_CLASS(Name, Base, Exports)                                                             \
    ::kyv::kyvUnk* Name::CreateInstance() {                                                                  \
        Name* object = new Name();                                                                           \
        if (object) object->SetClass(&Name::s_classInfo);                                                    \
        return object;                                                                                       \
    }                                                                                                        \
    ::kyv::ClassInfo Name::s_classInfo = {#Name,                                                             \
                                          uint32_t(sizeof(Name)),                                            \
                                          &Name::CreateInstance,                                             \
                                          &::kyv::kyvUnk::Destroy,                                           \
                                          &Base::s_classInfo,                                                \
                                          -1,                                                                \
                                          -1,                                                                \
                                          -1,                                                                \
                                          Exports,                                                           \
                                          0,                                                                 \
                                          0};
