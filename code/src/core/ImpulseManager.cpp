/*
 * Turns key presses into console command text through one table of bindings. A key change enters
 * at OnKey, which collects the live bindings whose keys are down; Evaluate drops those hidden by a
 * longer combination, and Fire appends the text to the bindings' command buffer. The bind and
 * unbind commands change the table through Bind and AddOrReplace, and SaveBindings writes it as
 * lines that bind reads back. These paths share m_active and the active counts per id, so an
 * active binding has to go through Fire before it is replaced or removed.
 */
#include "core/ImpulseManager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "core/StringUtils.h"
#include "core/TokenList.h"

namespace kyv {

namespace {

// Ids index the active counts; larger ids are refused so that a stray id
// cannot grow the array without bound.
constexpr uint32_t kMaxBindingId = 0xFFFF;

// Create allocates the table; Destroy deletes it and resets this to null, so Get returns null
// before the one and after the other.
ImpulseManager* g_impulseManager = nullptr;

// A name must not hold a blank, a tab or "+", because ParseKeyString splits its text there; code
// 107 is therefore spelled "plus". Codes have to stay below 350, the mark of an unused place. Both
// lookups walk from the top, so of two entries with the same name or code the first would win.
constexpr KeyName kKeyNames[] = {
    {"backspace", 8}, {"tab", 9}, {"enter", 13}, {"shift", 16}, {"ctrl", 17}, {"alt", 18}, {"pause", 19},
    {"capslock", 20}, {"esc", 27}, {"space", 32}, {"pgup", 33}, {"pgdn", 34}, {"end", 35}, {"home", 36},
    {"leftarrow", 37}, {"uparrow", 38}, {"rightarrow", 39}, {"downarrow", 40}, {"ins", 45}, {"del", 46},
    {"0", 48}, {"1", 49}, {"2", 50}, {"3", 51}, {"4", 52}, {"5", 53}, {"6", 54}, {"7", 55}, {"8", 56}, {"9", 57},
    {"a", 65}, {"b", 66}, {"c", 67}, {"d", 68}, {"e", 69}, {"f", 70}, {"g", 71}, {"h", 72}, {"i", 73}, {"j", 74},
    {"k", 75}, {"l", 76}, {"m", 77}, {"n", 78}, {"o", 79}, {"p", 80}, {"q", 81}, {"r", 82}, {"s", 83}, {"t", 84},
    {"u", 85}, {"v", 86}, {"w", 87}, {"x", 88}, {"y", 89}, {"z", 90},
    {"num0", 96}, {"num1", 97}, {"num2", 98}, {"num3", 99}, {"num4", 100}, {"num5", 101}, {"num6", 102},
    {"num7", 103}, {"num8", 104}, {"num9", 105}, {"mul", 106}, {"plus", 107}, {"minus", 109}, {"dot", 110},
    {"div", 111}, {"f1", 112}, {"f2", 113}, {"f3", 114}, {"f4", 115}, {"f5", 116}, {"f6", 117}, {"f7", 118},
    {"f8", 119}, {"f9", 120}, {"f10", 121}, {"f11", 122}, {"f12", 123}, {"numlock", 144}, {"scroll", 145},
    {"semicl", 186}, {"eq", 187}, {",", 188}, {"-", 189}, {".", 190}, {"?", 191}, {"~", 192}, {"[", 219},
    {"reverse_slash", 220}, {"]", 221}, {"apostrophe", 222},
    {"mouse1", 224}, {"mouse2", 225}, {"mouse3", 226}, {"mxbutton1", 227}, {"mxbutton2", 228},
    {"mwheelup", 229}, {"mwheeldown", 230},
    {"xinput_up", 231}, {"xinput_down", 232}, {"xinput_left", 233}, {"xinput_right", 234},
    {"xinput_start", 235}, {"xinput_back", 236}, {"xinput_lthumb", 237}, {"xinput_rthumb", 238},
    {"xinput_lshift", 239}, {"xinput_rshift", 240}, {"xinput_ltrigger", 241}, {"xinput_rtrigger", 242},
    {"xinput_a", 243}, {"xinput_b", 244}, {"xinput_x", 245}, {"xinput_y", 246},
    {"xinput1_up", 247}, {"xinput1_down", 248}, {"xinput1_left", 249}, {"xinput1_right", 250},
    {"xinput1_start", 251}, {"xinput1_back", 252}, {"xinput1_lthumb", 253}, {"xinput1_rthumb", 254},
    {"xinput1_lshift", 255}, {"xinput1_rshift", 256}, {"xinput1_ltrigger", 257}, {"xinput1_rtrigger", 258},
    {"xinput1_a", 259}, {"xinput1_b", 260}, {"xinput1_x", 261}, {"xinput1_y", 262},
    {"cell_up", 263}, {"cell_down", 264}, {"cell_left", 265}, {"cell_right", 266}, {"cell_select", 267},
    {"cell_start", 268}, {"cell_l1", 269}, {"cell_l2", 270}, {"cell_l3", 271}, {"cell_r1", 272},
    {"cell_r2", 273}, {"cell_r3", 274}, {"cell_square", 275}, {"cell_cross", 276}, {"cell_circle", 277},
    {"cell_triangle", 278},
    {"cell1_up", 279}, {"cell1_down", 280}, {"cell1_left", 281}, {"cell1_right", 282}, {"cell1_select", 283},
    {"cell1_start", 284}, {"cell1_l1", 285}, {"cell1_l2", 286}, {"cell1_l3", 287}, {"cell1_r1", 288},
    {"cell1_r2", 289}, {"cell1_r3", 290}, {"cell1_square", 291}, {"cell1_cross", 292}, {"cell1_circle", 293},
    {"cell1_triangle", 294},
    {"joy1", 295}, {"joy2", 296}, {"joy3", 297}, {"joy4", 298}, {"joy5", 299}, {"joy6", 300}, {"joy7", 301},
    {"joy8", 302}, {"joy9", 303}, {"joy10", 304}, {"joy11", 305}, {"joy12", 306}, {"joy13", 307},
    {"joy14", 308}, {"joy15", 309}, {"joy16", 310}, {"joy17", 311}, {"joy18", 312}, {"joy19", 313},
    {"joy20", 314}, {"joy21", 315}, {"joy22", 316}, {"joy23", 317}, {"joy24", 318}, {"joy25", 319},
    {"joy26", 320}, {"joy27", 321}, {"joy28", 322}, {"joy29", 323}, {"joy30", 324}, {"joy31", 325},
    {"joy32", 326},
};
constexpr uint32_t kKeyNameCount = sizeof(kKeyNames) / sizeof(kKeyNames[0]);
static_assert(kKeyNameCount == 199, "the key-name table holds 199 names");

char g_keyStringBuffer[256];

// Compares place by place, so order counts: "ctrl+a" parses to {17, 65, 350} and "a+ctrl" to {65,
// 17, 350}, which are two separate bindings to AddOrReplace and GetCommandByKeys.
bool SameKeys(const uint32_t a[3], const uint32_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// A key of 350 would match a binding with an unused place, so callers rule it out first.
bool HasKey(const Binding& binding, uint32_t key) {
    for (uint32_t k : binding.m_keys) {
        if (k == key) return true;
    }
    return false;
}

// Every key of a (that is not 350) is among b's keys.
bool KeysContained(const Binding& a, const Binding& b) {
    for (uint32_t k : a.m_keys) {
        if (k != KEY_NONE && !HasKey(b, k)) return false;
    }
    return true;
}

// Ignores order and repeats, unlike SameKeys. Evaluate needs this: without it "ctrl+a" and
// "a+ctrl" would hide each other and neither would fire.
bool SameKeySet(const Binding& a, const Binding& b) { return KeysContained(a, b) && KeysContained(b, a); }

// Writes the key string of the codes into out (capacity bytes).
void FormatKeys(const uint32_t keys[3], char* out, size_t capacity) {
    // With no capacity there is no room even for the terminator.
    if (capacity == 0) return;
    out[0] = '\0';
    // Cleared once a name is written, so skipped places leave no stray "+": {17, 350, 65} gives
    // "ctrl+a". Codes without a name are skipped the same way.
    bool first = true;
    for (uint32_t i = 0; i < Binding::kMaxKeys; ++i) {
        if (keys[i] == KEY_NONE) continue;
        const char* name = KeyCodeToName(keys[i]);
        if (name == nullptr) continue;
        if (!first) StrAppend(out, capacity, "+");
        StrAppend(out, capacity, name);
        first = false;
    }
}

// The cast wraps a negative number, so -1 becomes 0xFFFFFFFF, a mask with all 32 bits set. This
// mirrors the signed %d with which masks are listed and saved.
uint32_t ParseMode(const char* text) { return uint32_t(StrToInt(text)); }

// ---- Console commands ----

void CmdBind(const CommandArgs& args) {
    // The command's own name is counted, so 3 means a key and a command, and 4 adds the mode.
    if (args.Count() != 3 && args.Count() != 4) {
        ConsolePrint("usage: /bind <key> <command> [<mode>]");
        return;
    }
    uint32_t mode = 1;
    if (args.Count() == 4) {
        mode = ParseMode(args[3]);
        // A zero mask shares no bit with a control mode, so such a binding could neither be
        // pressed nor be found again by AddOrReplace.
        if (mode == 0) {
            ConsolePrint("^1failed to bind: bad control mode '%s'", args[3]);
            return;
        }
    }
    // The command is kept exactly as the command line split it.
    ImpulseManager* manager = ImpulseManager::Get();
    if (manager == nullptr || !manager->Bind(args[2], mode, args[1])) {
        ConsolePrint("^1failed to bind '%s' to command '%s'", args[1], args[2]);
    }
}

// Unbinding is a Bind with an empty command, which makes AddOrReplace remove the entry. A valid
// key that is not bound counts as success and prints nothing. The mode has to equal the stored
// mask: a binding with mask 3 is not removed by the default mode 1, because the two overlap but
// differ.
void CmdUnbind(const CommandArgs& args) {
    if (args.Count() != 2 && args.Count() != 3) {
        ConsolePrint("usage: /unbind <key> [<mode>]");
        return;
    }
    uint32_t mode = 1;
    if (args.Count() == 3) {
        mode = ParseMode(args[2]);
        if (mode == 0) {
            ConsolePrint("^1failed to unbind: bad control mode '%s'", args[2]);
            return;
        }
    }
    ImpulseManager* manager = ImpulseManager::Get();
    if (manager == nullptr || !manager->Bind("", mode, args[1])) ConsolePrint("^1failed to unbind '%s'", args[1]);
}

void CmdUnbindAll(const CommandArgs&) {
    if (ImpulseManager* manager = ImpulseManager::Get()) manager->UnbindAll();
}

// With "key" and a name, lists the bindings that use that key, alone or in a combination.
// Otherwise the first argument is a text looked for in the finished line, so it can match a key
// name, the command or the mode number. "bindList key" without a name is the second case.
void CmdBindList(const CommandArgs& args) {
    const char* filter = nullptr;
    bool byKey = false;
    uint32_t key = KEY_NONE;
    if (args.Count() >= 3 && (StrEqual(args[1], "key") || StrEqual(args[1], "Key"))) {
        byKey = true;
        key = KeyNameToCode(args[2]);
    } else if (args.Count() >= 2) {
        filter = args[1];
    }
    int printed = 0;
    ImpulseManager* manager = ImpulseManager::Get();
    // Without a table the loop does not run and the count printed is 0.
    for (uint32_t i = 0; manager != nullptr && i < manager->GetCount(); ++i) {
        const Binding* binding = manager->GetBinding(i);
        if (!binding->m_user || binding->m_command.Length() == 0) continue;
        // An unknown key name matches nothing (unused places hold 350 too).
        if (byKey && (key == KEY_NONE || !HasKey(*binding, key))) continue;
        char keys[256];
        FormatKeys(binding->m_keys, keys, sizeof(keys));
        char line[512];
        StrPrintf(line, sizeof(line), "bind %s ^5\"%s\" %d", keys, binding->m_command.c_str(),
                  int32_t(binding->m_modeMask));
        if (filter != nullptr && StrFind(line, filter) == nullptr) continue;
        ConsolePrint("%s", line);
        ++printed;
    }
    ConsolePrint("\n%d bindings\n", printed);
}

} // namespace

// ---- Key names ----

const KeyName* GetKeyNames(uint32_t& count) {
    count = kKeyNameCount;
    return kKeyNames;
}

uint32_t KeyNameToCode(const char* name) {
    if (StrIsEmpty(name)) return KEY_NONE;
    for (const KeyName& entry : kKeyNames) {
        if (StrIEqual(entry.m_name, name)) return entry.m_code;
    }
    return KEY_NONE;
}

const char* KeyCodeToName(uint32_t code) {
    for (const KeyName& entry : kKeyNames) {
        if (entry.m_code == code) return entry.m_name;
    }
    return nullptr;
}

const char* KeysToString(const uint32_t keys[3]) {
    FormatKeys(keys, g_keyStringBuffer, sizeof(g_keyStringBuffer));
    return g_keyStringBuffer;
}

bool ParseKeyString(const char* text, uint32_t keys[3]) {
    keys[0] = keys[1] = keys[2] = KEY_NONE;
    TokenList<3, 30> tokens;
    tokens.SetSeparators(" \t+");
    tokens.Tokenize(text);
    if (tokens.Count() <= 0) return false;
    // TokenList keeps at most three tokens, so i stays within the three places of keys.
    for (int i = 0; i < tokens.Count(); ++i) {
        const uint32_t code = KeyNameToCode(tokens[i]);
        if (code == KEY_NONE) {
            // One unknown name voids the whole text. The places filled before it are reset, so the
            // caller does not get half a combination.
            keys[0] = keys[1] = keys[2] = KEY_NONE;
            return false;
        }
        keys[i] = code;
    }
    return true;
}

// ---- The table ----

CommandBuffer& GetBindingCommandBuffer() {
    // Built on the first call and shared from then on, so Fire and the code that runs the buffer
    // work on the same object.
    static CommandBuffer buffer(&GetCommandTable(), &GetAliasTable());
    return buffer;
}

ImpulseManager* ImpulseManager::Create() {
    // A repeated call returns the existing table with its bindings; a failed allocation leaves the
    // pointer null and the next call tries again.
    if (g_impulseManager == nullptr) g_impulseManager = new (std::nothrow) ImpulseManager();
    return g_impulseManager;
}

void ImpulseManager::Destroy() {
    delete g_impulseManager;
    g_impulseManager = nullptr;
}

ImpulseManager* ImpulseManager::Get() { return g_impulseManager; }

bool ImpulseManager::Bind(const char* command, uint32_t mode, const char* keys) {
    Binding binding;
    if (!ParseKeyString(keys, binding.m_keys)) return false;
    const size_t length = StrLen(command);
    // A longer text is refused whole, since a command cut short could run as a different one.
    if (length > binding.m_command.Capacity()) {
        KYV_LOG_ERROR("Failed to bind: the command is longer than %u characters", binding.m_command.Capacity());
        return false;
    }
    binding.m_id = kUserBindingId;
    binding.m_kind = kKindKeys;
    binding.m_modeMask = mode;
    binding.m_active = false;
    binding.m_user = true;
    binding.m_command = command;
    return AddOrReplace(binding);
}

bool ImpulseManager::AddOrReplace(const Binding& binding) {
    for (uint32_t i = 0; i < m_count; ++i) {
        Binding& existing = m_bindings[i];
        if ((existing.m_modeMask & binding.m_modeMask) == 0 || existing.m_kind != binding.m_kind ||
            !SameKeys(existing.m_keys, binding.m_keys)) {
            continue;
        }
        // Masks 1 and 3 share a bit but differ, so this fails. Masks 1 and 2 share none, so the
        // same keys can be bound once in both.
        if (existing.m_modeMask != binding.m_modeMask) {
            KYV_LOG_ERROR("Failed to bind: new control mode (%u) collides with the old one (%u)",
                          binding.m_modeMask, existing.m_modeMask);
            return false;
        }
        // A held binding is released with its old command first, so that its
        // "-" twin still runs and the active count stays right.
        if (existing.m_active) {
            existing.m_active = false;
            Fire(existing, false, true);
        }
        if (binding.m_command.Length() > 0) {
            // The entry keeps its place, id and user flag; the text alone changes. It is inactive
            // now, so if its keys are still held the next key press in its mode fires the new
            // command, unless a longer combination hides it.
            existing.m_command = binding.m_command;
        } else {
            // The later entries shift down here, so the loop must not go on with i; the method
            // returns right after.
            RemoveAt(i);
        }
        return true;
    }
    // Nothing matched, so an unbind has nothing to remove and succeeds.
    if (binding.m_command.Length() == 0) return true;
    if (m_count >= kMaxBindings) {
        KYV_LOG_ERROR("Failed to bind: the table holds %u bindings already", kMaxBindings);
        return false;
    }
    if (binding.m_id > kMaxBindingId) {
        KYV_LOG_ERROR("Failed to bind: binding id %u is above %u", binding.m_id, kMaxBindingId);
        return false;
    }
    // Fire skips ids beyond the array, so it has to cover the id before the binding can become
    // active. Id 1000 needs 1001 counts; the counts already there are kept.
    if (m_activeCounts.size() < size_t(binding.m_id) + 1) m_activeCounts.resize(size_t(binding.m_id) + 1, 0);
    m_bindings[m_count] = binding;
    // The active count does not include the new entry, so it starts inactive whatever the caller
    // passed.
    m_bindings[m_count].m_active = false;
    ++m_count;
    return true;
}

// Moves the later entries down by one, which keeps the table order in which commands are fired. It
// does not release the binding, so the caller has to do that first.
void ImpulseManager::RemoveAt(uint32_t index) {
    if (index >= m_count) return;
    for (uint32_t i = index; i + 1 < m_count; ++i) m_bindings[i] = m_bindings[i + 1];
    --m_count;
    m_bindings[m_count] = Binding();
}

// Compacts the table in one pass. kept is the next place to fill and cannot pass i, so an entry is
// read before its place is overwritten. If entries 1 and 2 of five go, 3 and 4 move to 1 and 2 and
// m_count becomes 3.
uint32_t ImpulseManager::UnbindAll() {
    uint32_t kept = 0;
    uint32_t removed = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        Binding& binding = m_bindings[i];
        if (binding.m_user && binding.m_command.Length() > 0) {
            // Without this a held "+" command would lose its "-" twin and the count of its id
            // would stay one too high.
            if (binding.m_active) {
                binding.m_active = false;
                Fire(binding, false, true);
            }
            ++removed;
            continue;
        }
        if (kept != i) m_bindings[kept] = binding;
        ++kept;
    }
    for (uint32_t i = kept; i < m_count; ++i) m_bindings[i] = Binding();
    m_count = kept;
    return removed;
}

// Asks ImpulseSystem for the key states instead of tracking them here, so a key's new state must
// be stored before OnKey is called. Without a system no binding is satisfied.
bool ImpulseManager::Satisfied(const Binding& binding) const {
    const ImpulseSystem* system = ImpulseSystem::Get();
    if (system == nullptr) return false;
    bool any = false;
    for (uint32_t key : binding.m_keys) {
        if (key == KEY_NONE) continue;
        if (!system->IsKeyDown(key)) return false;
        any = true;
    }
    return any; // a binding without keys is never pressed
}

// Acts on a change between before and now and ignores the rest. Callers store m_active themselves;
// this method keeps the count and the command buffer in step with it.
void ImpulseManager::Fire(Binding& binding, bool now, bool before) {
    if (now == before) return;
    if (binding.m_id < m_activeCounts.size()) {
        uint16_t& count = m_activeCounts[binding.m_id];
        if (now) {
            // Both ends are bounded, so the 16-bit count cannot wrap.
            if (count < UINT16_MAX) ++count;
        } else if (count > 0) {
            --count;
        }
    }
    if (binding.m_command.Length() == 0) return;
    CommandBuffer& buffer = GetBindingCommandBuffer();
    if (now) {
        // The line end closes the command, so the next text appended starts a new one.
        buffer.Append(binding.m_command.c_str());
        buffer.Append("\n");
    } else if (binding.m_command[0] == '+') {
        // Swap the first character in a copy: the binding keeps its text.
        char release[130];
        // The first character is known to be "+", so "+forward" goes out as "-forward".
        StrCopy(release, sizeof(release), binding.m_command.c_str());
        release[0] = '-';
        buffer.Append(release);
        buffer.Append("\n");
    } else {
        buffer.Append("\n");
    }
}

// Takes bindings whose keys are down and presses those that no other in the list hides. With ctrl
// held and a pressed, the list can hold "ctrl" and "ctrl+a": the first is released if it was
// active, the second is pressed. Hiding is judged by keys, not by m_active, so list order affects
// the order of the text in the buffer but not which bindings win.
void ImpulseManager::Evaluate(const uint32_t* indices, uint32_t count) {
    for (uint32_t n = 0; n < count; ++n) {
        Binding& binding = m_bindings[indices[n]];
        bool blocked = false;
        for (uint32_t m = 0; m < count && !blocked; ++m) {
            if (m == n) continue;
            const Binding& other = m_bindings[indices[m]];
            blocked = KeysContained(binding, other) && !SameKeySet(binding, other);
        }
        const bool now = !blocked;
        const bool before = binding.m_active;
        binding.m_active = now;
        // A binding that was active and stays so gives now equal to before, so pressing further
        // keys does not repeat its command.
        Fire(binding, now, before);
    }
}

// A press can only add satisfied bindings, so one evaluation is enough. A release first lets go of
// the bindings that use the key and then looks for shorter ones that were hidden. The set has room
// for the whole table, as m_count stays within kMaxBindings.
void ImpulseManager::OnKey(uint32_t key, bool down) {
    uint32_t set[kMaxBindings];
    uint32_t count = 0;
    if (down) {
        for (uint32_t i = 0; i < m_count; ++i) {
            if ((m_bindings[i].m_modeMask & m_mode) != 0 && Satisfied(m_bindings[i])) set[count++] = i;
        }
        Evaluate(set, count);
        return;
    }
    for (uint32_t i = 0; i < m_count; ++i) {
        Binding& binding = m_bindings[i];
        if ((binding.m_modeMask & m_mode) == 0 || !HasKey(binding, key)) continue;
        const bool before = binding.m_active;
        binding.m_active = false;
        Fire(binding, false, before);
    }
    // With ctrl and a held, releasing a ends "ctrl+a" and this pass presses "ctrl" again. It takes
    // ids with no active binding left; user bindings share id 1000, so one that is still active
    // holds the others back.
    for (uint32_t i = 0; i < m_count; ++i) {
        const Binding& binding = m_bindings[i];
        if ((binding.m_modeMask & m_mode) != 0 && GetActiveCount(binding.m_id) == 0 && Satisfied(binding)) {
            set[count++] = i;
        }
    }
    Evaluate(set, count);
}

// OnKey skips bindings outside the current mode, so one left active here would miss its key
// release and its "-" twin. Bindings live in both modes are not released by the first loop.
void ImpulseManager::ReleaseModeKeys(uint32_t oldMode, uint32_t newMode) {
    for (uint32_t i = 0; i < m_count; ++i) {
        Binding& binding = m_bindings[i];
        if ((binding.m_modeMask & oldMode) == 0 || (binding.m_modeMask & newMode) != 0) continue;
        const bool before = binding.m_active;
        binding.m_active = false;
        Fire(binding, false, before);
    }
    uint32_t set[kMaxBindings];
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Binding& binding = m_bindings[i];
        // Commands without "+" are left out, so a mode switch alone does not run a one-shot
        // command whose keys happen to be held.
        if ((binding.m_modeMask & newMode) != 0 && binding.m_user && binding.m_command.Length() > 0 &&
            binding.m_command[0] == '+' && Satisfied(binding)) {
            set[count++] = i;
        }
    }
    Evaluate(set, count);
}

void ImpulseManager::GetCommandByKeys(const char* keys, uint32_t mode, std::vector<BoundCommand>& out) const {
    uint32_t codes[3];
    if (!ParseKeyString(keys, codes)) {
        KYV_LOG_ERROR("GetCommandByKeys(): cannot parse key string");
        return;
    }
    out.clear();
    for (uint32_t i = 0; i < m_count; ++i) {
        const Binding& binding = m_bindings[i];
        if ((binding.m_modeMask & mode) == 0 || !SameKeys(binding.m_keys, codes)) continue;
        BoundCommand entry;
        entry.m_command = binding.m_command;
        entry.m_modeMask = binding.m_modeMask;
        out.push_back(entry);
    }
}

// The mask must match exactly, where GetCommandByKeys needs just an overlap: a binding with mask 3
// is not listed for mode 1. The search stops at three hits because BoundKeys has three places.
void ImpulseManager::GetKeysByCommand(const char* command, uint32_t mode, BoundKeys& out) const {
    out = BoundKeys();
    if (StrIsEmpty(command) || mode == 0) return;
    for (uint32_t i = 0; i < m_count && out.m_count < Binding::kMaxKeys; ++i) {
        const Binding& binding = m_bindings[i];
        if (binding.m_modeMask != mode || !StrEqual(binding.m_command.c_str(), command)) continue;
        char keys[256];
        FormatKeys(binding.m_keys, keys, sizeof(keys));
        out.m_keys[out.m_count++] = keys;
    }
}

void ImpulseManager::SaveBindings(LineSink sink, void* context) const {
    if (sink == nullptr) return;
    struct Entry {
        const Binding* binding;
        // The longest names have 16 characters ("xinput1_rtrigger"), so three of them with two "+"
        // and the terminator take 51 bytes.
        char keys[64];
    };
    std::vector<Entry> entries;
    entries.reserve(m_count);
    for (uint32_t i = 0; i < m_count; ++i) {
        const Binding& binding = m_bindings[i];
        if (!binding.m_user || binding.m_command.Length() == 0) continue;
        Entry entry;
        // Points into m_bindings, so the sink must not add or remove bindings while the lines go
        // out.
        entry.binding = &binding;
        FormatKeys(binding.m_keys, entry.keys, sizeof(entry.keys));
        entries.push_back(entry);
    }
    // Byte order, so "f10" comes before "f2". The stable sort keeps table order for equal strings,
    // such as the same keys bound in two modes.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return std::strcmp(a.keys, b.keys) < 0; });
    for (const Entry& entry : entries) {
        const char* command = entry.binding->m_command.c_str();
        if (!CanQuoteOnCommandLine(command)) {
            KYV_LOG_WARNING(
                "SaveConfig: the command of binding '%s' holds a double quote or a line end; not saved",
                entry.keys);
            continue;
        }
        char line[1024];
        // Mode 1 is what bind assumes when no mode is given, so it is left out of the line.
        if (entry.binding->m_modeMask != 1) {
            StrPrintf(line, sizeof(line), "bind %s \"%s\" %d\r\n", entry.keys, command,
                      int32_t(entry.binding->m_modeMask));
        } else {
            StrPrintf(line, sizeof(line), "bind %s \"%s\"\r\n", entry.keys, command);
        }
        sink(context, line);
    }
}

bool ImpulseManager::SaveBindings(TextFileWriter& writer) const {
    bool ok = true;
    struct Context {
        TextFileWriter* writer;
        bool* ok;
    } context{&writer, &ok};
    // The lambda captures nothing, as it must to convert to a LineSink, and gets the writer and
    // the result through the context pointer.
    SaveBindings(
        [](void* raw, const char* line) {
            Context* c = static_cast<Context*>(raw);
            // A failed write is remembered, and the remaining lines are still tried.
            if (!c->writer->WriteString(line)) *c->ok = false;
        },
        &context);
    return ok;
}

void ImpulseManager::RegisterCommands() {
    // ImpulseSystem::Init calls this each time it succeeds in joining the kernel, so the flag
    // keeps a later start from registering the names twice.
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterCommand("bind", CmdBind);
    RegisterCommand("unbind", CmdUnbind);
    RegisterCommand("unbindall", CmdUnbindAll);
    RegisterCommand("bindList", CmdBindList);
}

} // namespace kyv
