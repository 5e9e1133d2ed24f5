#pragma once
// The binding table: key combinations of up to three keys joined with console
// command texts and a mask of control modes. When all keys of a live binding
// are down its command goes to the bindings' command buffer; when a "+"
// command is released its "-" twin follows. A longer combination hides the
// shorter ones it contains.
//
// The bindings' buffer is not the program's: a script of console commands
// that waits (-concmd "wait 600; quit") holds back only its own buffer, and
// the keys pressed meanwhile still act. The game frame runs the bindings'
// buffer just before the program's, at both of its points in the frame.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"

namespace kyv {

class CommandBuffer;
class TextFileWriter;

// The buffer the bindings' commands go to (the program's command and alias
// tables); a `wait` run from a binding holds back this buffer only.
CommandBuffer& GetBindingCommandBuffer();

struct Binding {
    static constexpr uint32_t kMaxKeys = 3;

    uint32_t m_id = 0;
    uint32_t m_kind = 0; // 0: key combination
    uint32_t m_keys[kMaxKeys] = {350, 350, 350};
    uint32_t m_modeMask = 0;
    bool m_active = false;
    bool m_user = false; // made by bind: listed, saved, removed by unbindall
    FixedString<128> m_command;
};

// One answer of GetCommandByKeys.
struct BoundCommand {
    FixedString<128> m_command;
    uint32_t m_modeMask = 0;
};

// The answer of GetKeysByCommand: at most three key strings.
struct BoundKeys {
    uint32_t m_count = 0;
    FixedString<64> m_keys[Binding::kMaxKeys];
};

class ImpulseManager {
public:
    static constexpr uint32_t kMaxBindings = 256;
    static constexpr uint32_t kUserBindingId = 1000;
    static constexpr uint32_t kKindKeys = 0;

    ImpulseManager() = default;
    ImpulseManager(const ImpulseManager&) = delete;
    ImpulseManager& operator=(const ImpulseManager&) = delete;

    // The program's table: Create makes it (once), Destroy frees it.
    static ImpulseManager* Create();
    static void Destroy();
    static ImpulseManager* Get();

    // Parses the key text and adds or replaces the user binding {id 1000,
    // kind 0, keys, mode} with the command. False for a bad key text, a
    // command too long for a binding, a mode collision or a full table.
    bool Bind(const char* command, uint32_t mode, const char* keys);
    // Same keys and kind in an overlapping mode: an equal mask takes the new
    // command (an empty one removes the binding), another mask collides
    // (logged, false). Otherwise an empty command changes nothing and a new
    // binding is appended unless 256 exist (false).
    bool AddOrReplace(const Binding& binding);
    // A key's state changed (called by ImpulseSystem::KeyChanged).
    void OnKey(uint32_t key, bool down);
    // Releases the bindings that leave the mode and presses the held "+"
    // user bindings of the new one. Does not store the mode.
    void ReleaseModeKeys(uint32_t oldMode, uint32_t newMode);
    // Removes every user binding that has a command; returns how many.
    uint32_t UnbindAll();

    uint32_t GetControlMode() const { return m_mode; }
    void SetControlModeValue(uint32_t mode) { m_mode = mode; }

    uint32_t GetCount() const { return m_count; }
    const Binding* GetBinding(uint32_t index) const { return index < m_count ? &m_bindings[index] : nullptr; }
    // Active bindings of an id (0 for ids never used).
    uint32_t GetActiveCount(uint32_t id) const { return id < m_activeCounts.size() ? m_activeCounts[id] : 0; }

    // {command, mode mask} of every binding live in the mode whose keys equal
    // the parsed key text; logs and leaves the list alone for a bad text.
    void GetCommandByKeys(const char* keys, uint32_t mode, std::vector<BoundCommand>& out) const;
    // Key strings of the bindings (at most 3) whose mask equals the mode and
    // whose command equals the text (case-sensitive). Empty command or mode 0
    // lists nothing.
    void GetKeysByCommand(const char* command, uint32_t mode, BoundKeys& out) const;

    // Writes a "bind" line (ending "\r\n") for every user binding with a
    // command, sorted by key string, the command between double quotes as it
    // is. A command that holds a double quote, CR or LF would leave its quotes
    // or its line when read back: its line is left out with one WARNING
    // naming the binding's keys.
    using LineSink = void (*)(void* context, const char* line);
    void SaveBindings(LineSink sink, void* context) const;
    bool SaveBindings(TextFileWriter& writer) const;

    // Console commands: bind, unbind, unbindall, bindList.
    static void RegisterCommands();

private:
    bool Satisfied(const Binding& binding) const;
    void Fire(Binding& binding, bool now, bool before);
    // Evaluates the bindings whose indices are listed (table order).
    void Evaluate(const uint32_t* indices, uint32_t count);
    void RemoveAt(uint32_t index);

    uint32_t m_count = 0;
    Binding m_bindings[kMaxBindings];
    std::vector<uint16_t> m_activeCounts;
    uint32_t m_mode = 0;
};

// The key-name table: 199 names, matched ignoring case.
struct KeyName {
    const char* m_name;
    uint32_t m_code;
};
const KeyName* GetKeyNames(uint32_t& count);
// 350 for a null, empty or unknown name.
uint32_t KeyNameToCode(const char* name);
// The first name of the code, or null.
const char* KeyCodeToName(uint32_t code);
// The names of the codes that are not 350 joined by "+", in a shared buffer
// that the next call overwrites (main thread only).
const char* KeysToString(const uint32_t keys[3]);
// Splits the text (at most 29 characters read) at blanks and "+" into at most
// three names; false for no name or any unknown name. Unused places stay 350.
bool ParseKeyString(const char* text, uint32_t keys[3]);

} // namespace kyv
