#pragma once
// Console variables: named, typed settings declared as static records. Each
// record links itself into one list before main; CloseCvarRegistration applies
// the defaults and builds the sorted registry used by every name lookup.
#include <cstdint>

namespace kyv {

enum CvarType : int32_t {
    CVAR_INT = 0,
    CVAR_FLOAT = 1,
    CVAR_STRING = 2,
    CVAR_COLOR = 3,
};

enum CvarFlags : uint32_t {
    CVAR_INFO = 0x1,
    CVAR_SAVED = 0x4,
    CVAR_NOSAVE = 0x8,
    CVAR_HEX = 0x10,
    CVAR_NETSYNC = 0x20,
    // A secret (a password): the console never shows its value.
    CVAR_SECRET = 0x40,
};

class Cvar;
// Change callback: true accepts the new value, false refuses it.
using CvarCallback = bool (*)(Cvar* cvar, uintptr_t userData);

class Cvar {
public:
    static constexpr int kMaxCvars = 640;

    // Int cvar (bounds default to the full int range).
    Cvar(const char* name, const char* defaultText, const char* description = nullptr, uint32_t flags = 0,
         int32_t minimum = INT32_MIN, int32_t maximum = INT32_MAX, CvarCallback callback = nullptr,
         uintptr_t userData = 0);
    // Float cvar (bounds default to the full finite float range).
    Cvar(const char* name, const char* defaultText, const char* description, uint32_t flags, float minimum,
         float maximum, CvarCallback callback = nullptr, uintptr_t userData = 0);
    // String or colour cvar.
    Cvar(CvarType type, const char* name, const char* defaultText, const char* description = nullptr,
         uint32_t flags = 0, CvarCallback callback = nullptr, uintptr_t userData = 0);

    // Releases the text buffer and takes the record out of the program-wide
    // list or registry, so that nothing keeps a pointer to a dead record.
    ~Cvar();

    Cvar(const Cvar&) = delete;
    Cvar& operator=(const Cvar&) = delete;

    bool SetFromString(const char* text);
    bool SetInt(int32_t value);
    bool SetFloat(float value);
    bool SetBool(bool value);
    bool SetColor(uint32_t value);

    int32_t GetInt() const;
    float GetFloat() const;
    bool GetBool() const;
    const char* GetString();
    bool IsDefault() const;

    // Bounds may be changed by start-up initialisers.
    void SetIntBounds(int32_t minimum, int32_t maximum);
    void SetFloatBounds(float minimum, float maximum);

    const char* GetName() const { return m_name; }
    const char* GetDefault() const { return m_default; }
    const char* GetDescription() const { return m_description; }
    CvarType GetType() const { return m_type; }
    uint32_t GetFlags() const { return m_flags; }
    // The value as the console shows it: "(hidden)" for a secret.
    const char* GetShownString() { return (m_flags & CVAR_SECRET) != 0 ? "(hidden)" : GetString(); }
    void SetFlags(uint32_t flags) { m_flags = flags; }
    uintptr_t GetUserData() const { return m_userData; }

    // The binary value, read directly by the declaring module every frame.
    union Value {
        int32_t i;
        float f;
        uint32_t color;
    };
    Value m_value{};
    char* m_text = nullptr;  // heap text buffer (capacity + 1 bytes); the value itself for string cvars
    uint32_t m_capacity = 0; // characters the text buffer holds
    Cvar* m_next = nullptr;  // static registration list
    CvarType m_type = CVAR_INT;
    const char* m_name = nullptr;
    const char* m_default = nullptr;
    const char* m_description = nullptr;
    Value m_min{};
    Value m_max{};
    uint32_t m_flags = 0;
    CvarCallback m_callback = nullptr;
    uintptr_t m_userData = 0;

private:
    void Link();
    // Offers the current value to the net-sync hook or the change callback.
    bool Notify();
    // Makes the text buffer hold at least `length` characters (and at least
    // `minimum` when it has to be reallocated); false when allocation fails.
    bool ReserveText(uint32_t length, uint32_t minimum);
    // String cvars: replaces the text, notifies, restores it when refused.
    bool SetText(const char* text);
    // Stores a binary value after the unchanged-value test and notifies.
    bool StoreValue(Value value);
    // Writes `text` into the buffer (reallocating as needed) and returns it.
    const char* CacheText(const char* text, uint32_t minimum);
};

// The list that static records link into and the sorted registry built from
// it at close. The program uses one instance (constant-initialised, so records
// may link into it from any static initialiser); tests may build their own.
class CvarRegistry {
public:
    constexpr CvarRegistry() = default;
    CvarRegistry(const CvarRegistry&) = delete;
    CvarRegistry& operator=(const CvarRegistry&) = delete;

    static CvarRegistry& Global();

    // Puts a record at the head of the list; false (and nothing linked) once closed.
    bool Link(Cvar* cvar);
    // Applies the defaults and builds the sorted registry; see CloseCvarRegistration.
    void Close();
    bool IsClosed() const { return m_closed; }
    Cvar* Find(const char* name) const;
    void FreeTexts();
    int GetCount() const { return m_count; }
    Cvar* GetAt(int index) const;
    // Takes a record out of the list (while open) or the registry (once closed).
    void Forget(Cvar* cvar);
    Cvar* GetListHead() const { return m_head; }

    // While one of these lives, newly constructed records link into
    // `registry` instead of the program-wide one (main thread only).
    class LinkScope {
    public:
        explicit LinkScope(CvarRegistry& registry);
        ~LinkScope();
        LinkScope(const LinkScope&) = delete;
        LinkScope& operator=(const LinkScope&) = delete;

    private:
        CvarRegistry* m_previous;
    };

private:
    Cvar* m_head = nullptr;
    bool m_closed = false;
    int32_t m_count = 0;
    Cvar* m_entries[Cvar::kMaxCvars] = {};
};

// Case-insensitive name order of the registry: characters compared as lower
// case; a null name equals the empty name.
int CompareCvarNames(const char* a, const char* b);

// Registration and the sorted registry.
void CloseCvarRegistration();
bool IsCvarRegistrationClosed();
Cvar* FindCvar(const char* name);
// Reads of a cvar another subsystem registers: while it does not exist (that
// subsystem has not started, as in a unit test of one library) the caller's
// fallback.
inline int32_t CvarIntOr(const char* name, int32_t fallback) {
    const Cvar* cvar = FindCvar(name);
    return cvar ? cvar->GetInt() : fallback;
}
inline float CvarFloatOr(const char* name, float fallback) {
    const Cvar* cvar = FindCvar(name);
    return cvar ? cvar->GetFloat() : fallback;
}
void FreeCvarTexts();
int GetCvarCount();
Cvar* GetCvarAt(int index);

// The network layer's hook for CVAR_NETSYNC cvars; null until the network starts.
void SetCvarNetSyncHook(CvarCallback hook);
CvarCallback GetCvarNetSyncHook();

// Called on the changing thread before a cvar takes a new value or text
// (after the unchanged-value test, before the change callback). The game
// waits there for the tasks of its frame that read cvars on other threads
// (the render task), so that a frame's passes see one value of each cvar and
// a string cvar's text is never replaced under a reader. Null: nothing waits.
using CvarChangeGate = void (*)();
void SetCvarChangeGate(CvarChangeGate gate);
CvarChangeGate GetCvarChangeGate();

// Cvars that the core declares for subsystems that read them elsewhere.
extern Cvar g_cvarUiJoy;              // "ui_joy"
extern Cvar g_cvarUiEnableStatus;     // "ui_enableStatus"
extern Cvar g_cvarDrawEffects;        // "g_drawEffects"
extern Cvar g_cvarShowParticlesStats; // "g_showParticlesStats"
extern Cvar g_cvarSceneShowZoneName;  // "scene_showZoneName"

} // namespace kyv
