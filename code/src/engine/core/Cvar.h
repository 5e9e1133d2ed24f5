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
};

// Registration and the sorted registry.
void CloseCvarRegistration();
bool IsCvarRegistrationClosed();
Cvar* FindCvar(const char* name);
void FreeCvarTexts();
int GetCvarCount();
Cvar* GetCvarAt(int index);

// The network layer's hook for CVAR_NETSYNC cvars; null until the network starts.
void SetCvarNetSyncHook(CvarCallback hook);
CvarCallback GetCvarNetSyncHook();

} // namespace kyv
