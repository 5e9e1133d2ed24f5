/*
 * Draws a panel of rows in which a console variable or a number in a script table is shown as a
 * bar and changed with the mouse. An entry text is parsed, resolved to its target and stored as a
 * row; adjuster_settings keeps the texts, and a change of that cvar from elsewhere rebuilds the
 * rows. Kernel mouse events become a press, move, release or wheel step on a row, while Draw
 * paints the rows and samples the eyedropper's pixel. Event handling and drawing share one layout,
 * read from the cvars. Create must run before rows exist or events arrive.
 */
#include "app/VarAdjuster.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/TextConversions.h"
#include "script/ScriptServer.h"
#include "script/ScriptTypes.h"
#include "app/CvarsByName.h"
#include "app/Services.h"
#include "platform/gfx/GfxDevice.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv {

// Saved and no-save at once: listed with the saved cvars, never written to
// the user configuration.
Cvar g_cvarAdjusterEnable("adjuster_enable", "0", "Shows the variable adjuster and lets the mouse drive it",
                          CVAR_SAVED | CVAR_NOSAVE);
// The limits let zero and negative sizes through, so the code that divides by the bar width or row
// height tests for a positive value first.
Cvar g_cvarAdjusterWidth("adjuster_width", "100", "Width of the adjuster's bars, in pixels", CVAR_SAVED | CVAR_NOSAVE,
                         -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarAdjusterHeight("adjuster_height", "10", "Height of the adjuster's rows, in pixels",
                          CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarAdjusterRightOffset("adjuster_rightOffset", "50",
                               "Distance of the adjuster's bars from the right screen edge, in pixels",
                               CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarAdjusterTopOffset("adjuster_topOffset", "10", "Distance of the adjuster's first row from the top, in pixels",
                             CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
// This is the opacity Draw passes for the panel; the colour cvar below supplies only its low 24
// bits there.
Cvar g_cvarAdjusterSubstrateTrans("adjuster_substrateTrans", "0.3", "Opacity of the adjuster panel's background",
                                  CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarAdjusterBaseColor(CVAR_COLOR, "adjuster_baseColor", "0 0 0 200", "Colour of the adjuster panel's background",
                             CVAR_SAVED | CVAR_NOSAVE);
// With two variables the text looks like "a:fl:0.5 0 10 ,b ,": the blank before the comma comes
// from the console command, which ends each argument with one.
Cvar g_cvarAdjusterSettings(CVAR_STRING, "adjuster_settings", "",
                            "The adjuster's variables: entry texts, each followed by ','", CVAR_SAVED | CVAR_NOSAVE);

namespace {

// Create subscribes to these four ids and HandleEvent switches on them; a new id has to be added
// in both places.
constexpr int32_t kEventMouseDown = 107;
constexpr int32_t kEventMouseUp = 108;
constexpr int32_t kEventMouseMove = 109;
constexpr int32_t kEventMouseWheel = 110;
constexpr intptr_t kFirstButton = 0;
// Mouse moves arrive in a 1024 by 768 space and are scaled to r_width and r_height, while presses
// and wheel events are taken as pixels. At r_width 1920 a move to x 512 becomes pixel 960.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;

// Horizontal zones relative to the bar (pixels).
constexpr float kGrabMargin = 5.0f;
// The eyedropper zone begins 10 pixels right of the bar, beyond the 5-pixel grab margin, so one
// press cannot mean both a drag and a pick. With the bar ending at 1870 it covers 1880 to 1905.
constexpr float kEyedropperStart = 10.0f;
constexpr float kEyedropperEnd = 35.0f;
constexpr float kNameGap = 5.0f;
constexpr float kValueGap = 5.0f;
constexpr float kSwatchStart = 5.0f;
constexpr float kSwatchEnd = 25.0f;
constexpr float kColourTextGap = 30.0f;

// Upper ends used when an entry text gives no maximum; the lower end is then 0 unless the text
// names one.
constexpr float kDefaultFloatMaximum = 100.0f;
constexpr float kDefaultOtherMaximum = 1.0f;
// The wheel step of a float row without its own step, as a share of its range: 0 to 100 gives
// steps of 1.
constexpr float kFloatStepShare = 0.01f;
constexpr int32_t kColourWheelStep = 5;

// Text colours carry their opacity in the top byte; the rectangle colours below are 24-bit, with
// the opacity passed as a separate argument.
constexpr uint32_t kTextColour = 0xFFFFFFFFu;
constexpr uint32_t kBarColour = 0x404040;
constexpr uint32_t kFillColour = 0x80C0FF;
constexpr float kBarAlpha = 0.6f;
constexpr float kFillAlpha = 0.8f;
constexpr uint32_t kChannelColours[3] = {0xFF4040, 0x40FF40, 0x4040FF};

// The one instance: set by Create, cleared by the destructor. The console commands outlive it and
// therefore test it for null.
VarAdjuster* g_adjuster = nullptr;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A whole word that is a finite number.
bool ParseNumber(const char* word, float& out) {
    // Trailing characters, infinities and NaN are refused, so "1.5x" and "inf" both fail. On
    // failure out keeps its value, which lets callers rely on their defaults.
    if (!word || !word[0]) return false;
    char* end = nullptr;
    const float value = std::strtof(word, &end);
    if (end == word || *end != '\0' || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// Copies at most size - 1 characters and terminates the result. The source need not end at length,
// so a piece from the middle of a text can be copied.
void CopyText(char* out, size_t size, const char* text, size_t length) {
    if (size == 0) return;
    if (length >= size) length = size - 1;
    std::memcpy(out, text, length);
    out[length] = '\0';
}

// The item's first word (after leading blanks) equals `word`.
bool FirstWordIs(const char* item, const char* word) {
    while (IsBlank(*item)) ++item;
    // The character after the match must end the word; otherwise "fog" would also match the item
    // "fogStart 0 1". An empty word matches nothing.
    const size_t length = std::strlen(word);
    return length != 0 && std::strncmp(item, word, length) == 0 && (item[length] == '\0' || IsBlank(item[length]));
}

// The first word of a text (leading blanks skipped) into out.
void FirstWord(const char* text, char* out, size_t size) {
    while (IsBlank(*text)) ++text;
    size_t length = 0;
    while (text[length] && !IsBlank(text[length])) ++length;
    CopyText(out, size, text, length);
}

// Appends "<item>," to out when it fits; false otherwise.
bool AppendItem(char* out, uint32_t size, uint32_t& used, const char* item) {
    // The 2 covers the comma and the terminator: an item of 6 characters just fits an empty buffer
    // of 8. The sum is made in 64 bits so it cannot wrap, and a refused item leaves out as it was.
    const size_t length = std::strlen(item);
    if (uint64_t(used) + length + 2 > size) return false;
    std::memcpy(out + used, item, length);
    used += uint32_t(length);
    out[used++] = ',';
    out[used] = '\0';
    return true;
}

// The upper limit is applied last, so a range given the wrong way round yields its maximum for any
// value.
float Clamp(float value, float minimum, float maximum) {
    if (!(value >= minimum)) value = minimum; // NaN takes the minimum
    if (value > maximum) value = maximum;
    return value;
}

// Converting a double outside the int range is undefined in C++, so the limits are tested before
// the cast. NaN fails the first test and gives INT32_MIN; values in range lose their fraction
// towards zero.
int32_t ClampToInt(double value) {
    if (!(value >= double(INT32_MIN))) return INT32_MIN;
    if (value >= double(INT32_MAX)) return INT32_MAX;
    return int32_t(value);
}

// Changes one colour byte and keeps the other three, alpha included: 0xFF102030 with channel 1 and
// value 255 becomes 0xFF10FF30.
uint32_t ReplaceByte(uint32_t colour, int32_t channel, int32_t value) {
    if (value < 0) value = 0;
    if (value > 255) value = 255;
    const uint32_t shift = uint32_t(2 - channel) * 8; // red 16, green 8, blue 0
    return (colour & ~(0xFFu << shift)) | (uint32_t(value) << shift);
}

int32_t ChannelOfT(float t) {
    const int32_t channel = int32_t(t * 3.0f);
    return channel < 0 ? 0 : channel > 2 ? 2 : channel;
}

void AddCvarCommand(const CommandArgs& args) {
    if (args.Count() < 2) {
        ConsolePrint("Usage: /adjuster_addCvar <cvar name> [<minvalue> <maxvalue>]\n");
        return;
    }
    if (!g_adjuster) {
        ConsolePrint("VarAdjuster: not created, '%s' not added\n", args.Arg(1));
        return;
    }
    // Each argument followed by a blank, as the settings keep it.
    char text[AdjusterEntryText::kMaxText + 1] = {};
    // The arguments "a", "0" and "10" become "a 0 10 ". The last blank matters: AddEntryText
    // refuses a text that has none.
    size_t used = 0;
    for (int32_t i = 1; i < args.Count(); ++i) {
        const int written = std::snprintf(text + used, sizeof text - used, "%s ", args.Arg(i));
        // snprintf returns the length it wanted to write, so a result that reaches the space left
        // means the text was cut. The whole command is then dropped rather than adding a shortened
        // entry.
        if (written < 0 || size_t(written) >= sizeof text - used) {
            ConsolePrint("VarAdjuster: entry text too long (%.32s...)\n", text);
            return;
        }
        used += size_t(written);
    }
    g_adjuster->AddEntryText(text);
}

// Offers just the cvar types that Resolve accepts; a string cvar would be refused there.
void AddCvarCompletion(const CommandArgs&, CompletionList& list) {
    for (int i = 0; i < GetCvarCount(); ++i) {
        const Cvar* cvar = GetCvarAt(i);
        if (!cvar) continue;
        const CvarType type = cvar->GetType();
        if (type == CVAR_INT || type == CVAR_FLOAT || type == CVAR_COLOR)
            list.Add("%s %s", "adjuster_addCvar", cvar->GetName());
    }
}

void RemoveCvarCommand(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("Usage: /adjuster_removeCvar <cvar name>\n");
        return;
    }
    if (g_adjuster) g_adjuster->RemoveEntry(args.Arg(1));
}

// The words come from the settings text, not from the live rows, so an item that could not be
// resolved is offered for removal too.
void RemoveCvarCompletion(const CommandArgs&, CompletionList& list) {
    AdjusterSettingsItems items;
    SplitAdjusterSettings(g_cvarAdjusterSettings.GetString(), items);
    for (uint32_t i = 0; i < items.count; ++i) {
        char word[AdjusterEntryText::kMaxText + 1];
        FirstWord(items.items[i], word, sizeof word);
        if (word[0]) list.Add("%s %s", "adjuster_removeCvar", word);
    }
}

// Sets adjuster_settings without its change callback, so the entries just
// made are not built again from the text.
void StoreSettings(const char* text) {
    // Callback and user data are both put back afterwards, so a later change of the cvar from the
    // console or a configuration still reaches OnSettingsChanged.
    const CvarCallback callback = g_cvarAdjusterSettings.m_callback;
    const uintptr_t userData = g_cvarAdjusterSettings.m_userData;
    g_cvarAdjusterSettings.m_callback = nullptr;
    g_cvarAdjusterSettings.SetFromString(text);
    g_cvarAdjusterSettings.m_callback = callback;
    g_cvarAdjusterSettings.m_userData = userData;
}

} // namespace

// ---------------------------------------------------------------------------
// Texts

int32_t ParseAdjusterTypeWord(const char* word) {
    // The comparison is exact and case-sensitive. The result -1 stands for a null or unknown word;
    // Resolve reports it and keeps the type taken from the variable itself.
    if (!word) return -1;
    if (std::strcmp(word, "int") == 0) return int32_t(AdjusterType::Int);
    if (std::strcmp(word, "fl") == 0 || std::strcmp(word, "float") == 0) return int32_t(AdjusterType::Float);
    if (std::strcmp(word, "col") == 0 || std::strcmp(word, "color") == 0) return int32_t(AdjusterType::Colour);
    if (std::strcmp(word, "br") == 0 || std::strcmp(word, "brightness") == 0)
        return int32_t(AdjusterType::Brightness);
    return -1;
}

// Reads "name[:type[:step]] [minimum] [maximum]". For "a:fl:0.5 0 10" the name is "a", the type
// word "fl", the step 0.5 and the range 0 to 10. The output is reset first, so a false return
// leaves defaults and not values of an earlier text.
bool ParseAdjusterEntryText(const char* text, AdjusterEntryText& out) {
    out = AdjusterEntryText();
    if (!text) return false;
    // The first 127 characters, split into at most 5 words; a word opening
    // with a quote runs to the matching quote.
    char words[AdjusterEntryText::kMaxWords][AdjusterEntryText::kMaxText + 1] = {};
    size_t length = std::strlen(text);
    if (length > AdjusterEntryText::kMaxText) length = AdjusterEntryText::kMaxText;
    size_t at = 0;
    uint32_t count = 0;
    while (count < AdjusterEntryText::kMaxWords) {
        while (at < length && IsBlank(text[at])) ++at;
        if (at >= length) break;
        size_t start = at;
        size_t end = at;
        // Quotes let a word contain blanks and are not copied into it. Without a closing quote the
        // word runs to the end of the text.
        if (text[at] == '"' || text[at] == '\'') {
            const char quote = text[at];
            start = ++at;
            while (at < length && text[at] != quote) ++at;
            end = at;
            if (at < length) ++at; // the closing quote
        } else {
            while (at < length && !IsBlank(text[at])) ++at;
            end = at;
        }
        CopyText(words[count], sizeof words[count], text + start, end - start);
        ++count;
    }
    if (count == 0) return false;
    out.wordCount = count;

    std::snprintf(out.firstWord, sizeof out.firstWord, "%s", words[0]);
    // name[:type[:step]]
    const char* first = words[0];
    // The first colon ends the name and the second ends the type word. firstWord keeps all of it,
    // since that full word is what rows and settings items are later matched by.
    const char* colon = std::strchr(first, ':');
    CopyText(out.name, sizeof out.name, first, colon ? size_t(colon - first) : std::strlen(first));
    if (colon) {
        const char* typeStart = colon + 1;
        const char* second = std::strchr(typeStart, ':');
        CopyText(out.typeWord, sizeof out.typeWord, typeStart,
                 second ? size_t(second - typeStart) : std::strlen(typeStart));
        out.hasType = true;
        out.type = ParseAdjusterTypeWord(out.typeWord);
        if (second) out.hasStep = ParseNumber(second + 1, out.step);
    }
    // A bound that is no number leaves its flag false, so Resolve falls back to the default
    // instead of rejecting the entry.
    if (count > 1) out.hasMinimum = ParseNumber(words[1], out.minimum);
    if (count > 2) out.hasMaximum = ParseNumber(words[2], out.maximum);
    return true;
}

// Cuts the text at commas into items that lie in out.buffer, so they are valid only while out
// exists. The source may change afterwards. Null gives no items.
void SplitAdjusterSettings(const char* text, AdjusterSettingsItems& out) {
    out.count = 0;
    out.buffer[0] = '\0';
    if (!text) return;
    size_t length = std::strlen(text);
    if (length > AdjusterSettingsItems::kMaxChars) length = AdjusterSettingsItems::kMaxChars;
    size_t used = 0;
    size_t at = 0;
    // "a 0 1 ,, b" gives the two items "a 0 1 " and " b": the blank piece between the commas is
    // dropped and the last item needs no comma. Text beyond the character or item limit is
    // ignored.
    while (at < length && out.count < AdjusterSettingsItems::kMaxItems) {
        size_t end = at;
        while (end < length && text[end] != ',') ++end;
        bool blank = true;
        for (size_t i = at; i < end && blank; ++i) blank = IsBlank(text[i]);
        // Each item takes its characters and a terminator: the buffer holds
        // 1,023 characters and 128 terminators, so this always fits.
        if (!blank && used + (end - at) + 1 <= sizeof out.buffer) {
            char* item = out.buffer + used;
            std::memcpy(item, text + at, end - at);
            item[end - at] = '\0';
            used += end - at + 1;
            out.items[out.count++] = item;
        }
        at = end + 1;
    }
}

// Replaces the item that has the same first word, in its place, or appends the new one: "a 0 1 ,b
// ," with "a 0 5 " becomes "a 0 5 ,b ,". The result is built in a separate buffer, so out is
// unchanged when the call fails.
bool RewriteAdjusterSettingsAdd(const char* settings, const char* entryText, char* out, uint32_t size) {
    if (!entryText || !out || size == 0) return false;
    char word[AdjusterEntryText::kMaxText + 1];
    FirstWord(entryText, word, sizeof word);
    if (!word[0]) return false;
    AdjusterSettingsItems items;
    SplitAdjusterSettings(settings, items);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return false;
    char* text = buffer.get();
    text[0] = '\0';
    uint32_t used = 0;
    bool replaced = false;
    bool ok = true;
    uint32_t written = 0;
    for (uint32_t i = 0; i < items.count && ok; ++i) {
        // The whole first word counts, type suffix included, so "a" and "a:int" are different
        // items. After one replacement further items with the same word are copied as they are.
        const bool match = !replaced && FirstWordIs(items.items[i], word);
        ok = AppendItem(text, size, used, match ? entryText : items.items[i]);
        replaced = replaced || match;
        ++written;
    }
    if (ok && !replaced) {
        // Appending also respects the item limit, since SplitAdjusterSettings would ignore an item
        // past it at the next rebuild.
        ok = written < AdjusterSettingsItems::kMaxItems && AppendItem(text, size, used, entryText);
    }
    // Read back, the text must give the same items: nothing past the first
    // 1,023 characters is ever read.
    ok = ok && used <= AdjusterSettingsItems::kMaxChars;
    if (ok) std::memcpy(out, text, size_t(used) + 1);
    return ok;
}

// Copies the items whose first word differs from name, so several items with that word go at once.
// A name that is not found still succeeds and gives the same items back.
bool RewriteAdjusterSettingsRemove(const char* settings, const char* name, char* out, uint32_t size) {
    if (!name || !out || size == 0) return false;
    AdjusterSettingsItems items;
    SplitAdjusterSettings(settings, items);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) return false;
    char* text = buffer.get();
    text[0] = '\0';
    uint32_t used = 0;
    bool ok = true;
    for (uint32_t i = 0; i < items.count && ok; ++i) {
        if (FirstWordIs(items.items[i], name)) continue;
        ok = AppendItem(text, size, used, items.items[i]);
    }
    if (ok) std::memcpy(out, text, size_t(used) + 1);
    return ok;
}

// ---------------------------------------------------------------------------
// The module

VarAdjuster::VarAdjuster() = default;

// The kernel slot and the cvar callback both lead back to this object, so they are undone before
// it goes.
VarAdjuster::~VarAdjuster() {
    if (m_slot >= 0) {
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_slot);
    }
    // The callback is cleared only when it still points at this object; a registration made by
    // someone else stays.
    if (g_cvarAdjusterSettings.m_callback == OnSettingsChanged &&
        g_cvarAdjusterSettings.m_userData == reinterpret_cast<uintptr_t>(this)) {
        g_cvarAdjusterSettings.m_callback = nullptr;
        g_cvarAdjusterSettings.m_userData = 0;
    }
    for (Entry& entry : m_entries) entry.table.Release();
    if (m_eyedropperTexture) rend::AssignTexture(m_eyedropperTexture, nullptr);
    if (g_adjuster == this) g_adjuster = nullptr;
}

// A second call returns the existing instance. The kernel slot and callback are set up first and
// the rows built last, from whatever the settings cvar already holds. Without a free slot the rows
// are still built and drawn.
VarAdjuster* VarAdjuster::Create() {
    if (g_adjuster) return g_adjuster;
    g_adjuster = new VarAdjuster();
    RegisterCommands();
    if (Kernel* kernel = GetKernel()) {
        g_adjuster->m_slot = kernel->AddModule(g_adjuster);
        if (g_adjuster->m_slot >= 0) {
            for (int32_t id : {kEventMouseDown, kEventMouseUp, kEventMouseMove, kEventMouseWheel})
                kernel->Subscribe(g_adjuster->m_slot, id);
        } else {
            KYV_LOG_ERROR("VarAdjuster: no kernel slot free, the bars will not see the mouse");
        }
    }
    g_cvarAdjusterSettings.m_callback = OnSettingsChanged;
    g_cvarAdjusterSettings.m_userData = reinterpret_cast<uintptr_t>(g_adjuster);
    g_adjuster->RebuildFromSettings(g_cvarAdjusterSettings.GetString());
    return g_adjuster;
}

// Deleting null does nothing, so this may be called without a Create or twice in a row.
void VarAdjuster::Destroy() {
    delete g_adjuster; // the destructor clears g_adjuster
}

VarAdjuster* VarAdjuster::Get() {
    return g_adjuster;
}

// The destructor leaves the commands registered, so a later Create finds them here and does not
// register them again.
void VarAdjuster::RegisterCommands() {
    if (!FindCommand("adjuster_addCvar"))
        RegisterCommand("adjuster_addCvar", AddCvarCommand, AddCvarCompletion);
    if (!FindCommand("adjuster_removeCvar"))
        RegisterCommand("adjuster_removeCvar", RemoveCvarCommand, RemoveCvarCompletion);
}

bool VarAdjuster::OnSettingsChanged(Cvar* cvar, uintptr_t userData) {
    VarAdjuster* adjuster = reinterpret_cast<VarAdjuster*>(userData);
    if (adjuster && cvar) adjuster->RebuildFromSettings(cvar->GetString());
    return true;
}

// A text service set on the adjuster goes before the program's own.
TextService& VarAdjuster::Text() const {
    return m_text ? *m_text : *GetGameServices().text;
}

// Turns a parsed text into a row: first a cvar of that name is sought, then a script value by its
// dotted path. On false the entry may be partly filled and must be dropped, as both callers do.
bool VarAdjuster::Resolve(const AdjusterEntryText& parsed, Entry& entry) const {
    entry = Entry();
    std::snprintf(entry.name, sizeof entry.name, "%s", parsed.firstWord);
    Cvar* cvar = FindCvar(parsed.name);
    int32_t type = int32_t(AdjusterType::Float);
    if (cvar) {
        switch (cvar->GetType()) {
        case CVAR_INT: type = int32_t(AdjusterType::Int); break;
        case CVAR_FLOAT: type = int32_t(AdjusterType::Float); break;
        case CVAR_COLOR: type = int32_t(AdjusterType::Colour); break;
        default:
            // A text cvar has no value a bar could show; setting it as a
            // number would replace its text.
            ConsolePrint("VarAdjuster: '%s' is a string cVar and cannot be adjusted\n", parsed.name);
            return false;
        }
        entry.cvar = cvar;
    } else {
        // A dotted path: a global table, tables in it, and a value.
        char parts[kMaxPathParts][AdjusterEntryText::kNameSize] = {};
        uint32_t count = 0;
        const char* at = parsed.name;
        for (;;) {
            const char* dot = std::strchr(at, '.');
            const size_t length = dot ? size_t(dot - at) : std::strlen(at);
            // Tested before the copy, so a path with too many parts is refused and does not write
            // past the array.
            if (count == kMaxPathParts) {
                ConsolePrint("Can't find script table value '%s'\n", parsed.name);
                return false;
            }
            CopyText(parts[count++], sizeof parts[0], at, length);
            if (!dot) break;
            at = dot + 1;
        }
        ScriptServer& server = GetScriptServer();
        ScriptDict table;
        // The started test comes first, so the globals are not touched while the script server is
        // down.
        if (!server.IsStarted() || !server.GetGlobals().GetTable(parts[0], table)) {
            ConsolePrint("Can't find cVar or global script table '%s'\n", parts[0]);
            return false;
        }
        // Walks only the tables between the first and the last part. For "a.b.c" the global table
        // is "a", this loop opens "b", and "c" is left as the key; for "a.b" it does not run.
        for (uint32_t i = 1; i + 1 < count; ++i) {
            ScriptDict inner;
            if (!table.GetTable(parts[i], inner)) {
                ConsolePrint("Can't find script table '%s'\n", parts[i]);
                return false;
            }
            table = inner;
        }
        // Only a number: a bar's first click would replace a table, a
        // function or a text with one.
        const char* key = count > 1 ? parts[count - 1] : "";
        // A name without a dot has no key and ends here even if a global table of that name
        // exists.
        if (count < 2 || table.GetValueType(key) != ScriptValueType::Number) {
            ConsolePrint("Can't find script table value '%s'\n", count > 1 ? key : parsed.name);
            return false;
        }
        entry.table = table;
        std::snprintf(entry.key, sizeof entry.key, "%s", key);
    }
    // A type given in the text overrides the variable's own; this is how a colour gets a
    // brightness row ("name:br") or an integer is shown as a colour.
    if (parsed.hasType) {
        if (parsed.type < 0)
            ConsolePrint("Unsupported variable type '%s'\n", parsed.typeWord);
        else
            type = parsed.type;
    }
    entry.type = AdjusterType(type);
    entry.minimum = parsed.hasMinimum ? parsed.minimum : 0.0f;
    entry.maximum = parsed.hasMaximum ? parsed.maximum
                    : entry.type == AdjusterType::Float ? kDefaultFloatMaximum
                                                        : kDefaultOtherMaximum;
    // The step matters to the wheel on float rows. Without a positive one, a range of 0 to 5 gives
    // 0.05; an empty or reversed range leaves it at 0 or below, and Wheel then does nothing.
    entry.step = parsed.hasStep ? parsed.step : 0.0f;
    if (entry.type == AdjusterType::Float && !(entry.step > 0.0f))
        entry.step = (entry.maximum - entry.minimum) * kFloatStepShare;
    return true;
}

// An entry with the same type and target replaces the old row in place, taking over its new range
// and name. The type is part of the match, so one colour can have both a colour row and a
// brightness row.
bool VarAdjuster::Store(Entry&& entry) {
    for (int32_t i = 0; i < m_count; ++i) {
        Entry& old = m_entries[i];
        if (old.type != entry.type) continue;
        const bool same = entry.cvar ? old.cvar == entry.cvar
                                     : !old.cvar && old.table == entry.table && std::strcmp(old.key, entry.key) == 0;
        if (same) {
            old = entry;
            return true;
        }
    }
    if (m_count >= kMaxEntries) {
        ConsolePrint("VarAdjuster: %d entries already, '%s' not added\n", kMaxEntries, entry.name);
        return false;
    }
    m_entries[m_count++] = entry;
    return true;
}

// Used by the rebuild: makes the row without touching the settings, which already hold the text.
bool VarAdjuster::ResolveEntryText(const char* text) {
    AdjusterEntryText parsed;
    if (!ParseAdjusterEntryText(text, parsed)) return false;
    Entry entry;
    if (!Resolve(parsed, entry)) return false;
    return Store(std::move(entry));
}

bool VarAdjuster::AddEntryText(const char* text) {
    if (!text) return false;
    const char* blank = text;
    while (*blank && !IsBlank(*blank)) ++blank;
    if (!*blank) {
        // The command always ends each argument with a blank.
        KYV_LOG_ERROR("Unknown error");
        return false;
    }
    AdjusterEntryText parsed;
    if (!ParseAdjusterEntryText(text, parsed)) return false;
    Entry entry;
    if (!Resolve(parsed, entry)) return false;
    // The text first: an entry whose settings item could not be kept would
    // be gone at the next rebuild.
    char settings[kSettingsSize];
    // The new text goes into a local buffer and reaches the cvar only after Store has succeeded,
    // so a full row table leaves both the rows and the settings as they were.
    if (!RewriteAdjusterSettingsAdd(g_cvarAdjusterSettings.GetString(), text, settings, sizeof settings)) {
        ConsolePrint("VarAdjuster: adjuster_settings is full, '%s' not added\n", parsed.firstWord);
        return false;
    }
    if (!Store(std::move(entry))) return false;
    StoreSettings(settings);
    return true;
}

void VarAdjuster::RemoveEntry(const char* name) {
    if (!name) return;
    for (int32_t i = 0; i < m_count; ++i) {
        if (std::strcmp(m_entries[i].name, name) != 0) continue;
        // Rows after the removed one move up by one, which keeps their order on screen. The freed
        // last slot is reset so it no longer refers to a cvar or script table.
        for (int32_t j = i; j + 1 < m_count; ++j) m_entries[j] = m_entries[j + 1];
        m_entries[--m_count] = Entry();
        // Row indices moved: no drag or eyedropper goes on into another row.
        CancelGesture();
        break;
    }
    char settings[kSettingsSize];
    // Runs even when no row matched, so an item that never resolved can still be removed from the
    // settings.
    if (RewriteAdjusterSettingsRemove(g_cvarAdjusterSettings.GetString(), name, settings, sizeof settings))
        StoreSettings(settings);
}

// Drops the rows and makes them again in the order of the text. An item that does not resolve is
// skipped but stays in the settings, so it can succeed at a later rebuild, for instance once its
// script table exists.
void VarAdjuster::RebuildFromSettings(const char* settings) {
    for (int32_t i = 0; i < m_count; ++i) m_entries[i] = Entry();
    m_count = 0;
    CancelGesture();
    AdjusterSettingsItems items;
    SplitAdjusterSettings(settings, items);
    for (uint32_t i = 0; i < items.count; ++i) ResolveEntryText(items.items[i]);
}

const VarAdjuster::Entry* VarAdjuster::GetEntry(int32_t index) const {
    return index >= 0 && index < m_count ? &m_entries[index] : nullptr;
}

// Colour and brightness rows give 0 here because their value is a packed colour, read with
// GetColour. An index outside the rows gives 0 as well.
float VarAdjuster::GetValue(int32_t index) const {
    const Entry* entry = GetEntry(index);
    if (!entry) return 0.0f;
    if (entry->type == AdjusterType::Colour || entry->type == AdjusterType::Brightness) return 0.0f;
    if (entry->cvar) return entry->type == AdjusterType::Int ? float(entry->cvar->GetInt()) : entry->cvar->GetFloat();
    float value = 0.0f;
    if (entry->type == AdjusterType::Int) {
        int32_t i = 0;
        if (entry->table.GetInt(entry->key, i)) value = float(i);
    } else {
        entry->table.GetFloat(entry->key, value);
    }
    return value;
}

// A cvar that is not a colour, such as an integer with the type "col", is read as a packed number.
uint32_t VarAdjuster::GetColour(int32_t index) const {
    const Entry* entry = GetEntry(index);
    if (!entry) return 0;
    if (entry->cvar)
        return entry->cvar->GetType() == CVAR_COLOR ? entry->cvar->m_value.color : uint32_t(entry->cvar->GetInt());
    // A script colour is the number of its packed 0xAARRGGBB, read whole: an
    // alpha of 0x80 or more puts it above the int range.
    double value = 0.0;
    // Read as a double because it holds any 32-bit number exactly; a float would lose the low
    // bits, which are the blue byte.
    entry->table.GetNumber(entry->key, value);
    return ScriptNumberToUIntTrunc(value);
}

// Like the two setters below, this does not check the index: callers must have made sure that the
// row exists.
void VarAdjuster::SetColourValue(int32_t index, uint32_t colour) {
    Entry& entry = m_entries[index];
    if (entry.cvar)
        entry.cvar->SetColor(colour);
    else
        entry.table.SetNumber(entry.key, double(colour));
}

void VarAdjuster::SetFloatValue(int32_t index, float value) {
    Entry& entry = m_entries[index];
    if (entry.cvar)
        entry.cvar->SetFloat(value);
    else
        entry.table.SetFloat(entry.key, value);
}

void VarAdjuster::SetIntValue(int32_t index, int32_t value) {
    Entry& entry = m_entries[index];
    if (entry.cvar)
        entry.cvar->SetInt(value);
    else
        entry.table.SetInt(entry.key, value);
}

// Read anew for each event and frame, so a changed cvar moves the drawn bars and their mouse zones
// together. With r_width 1920 and the defaults, the bar starts at 1920 - 50 - 100 = 1770 and ends
// at 1870.
VarAdjuster::Layout VarAdjuster::ComputeLayout() const {
    Layout layout;
    layout.barWidth = g_cvarAdjusterWidth.GetFloat();
    layout.barLeft = float(CvarIntOr("r_width", int32_t(kVirtualWidth))) -
                     g_cvarAdjusterRightOffset.GetFloat() - layout.barWidth;
    layout.top = g_cvarAdjusterTopOffset.GetFloat();
    layout.rowHeight = g_cvarAdjusterHeight.GetFloat();
    return layout;
}

// With top 10 and row height 10, y 27 gives 1.7 and so row 1; y 9 gives -1. The negated
// comparisons also turn NaN away, and the upper limit is tested before the cast so that it stays
// in range.
int32_t VarAdjuster::RowAt(float y) const {
    const Layout layout = ComputeLayout();
    if (!(layout.rowHeight > 0.0f) || !(y >= layout.top)) return -1;
    const float row = (y - layout.top) / layout.rowHeight;
    if (!(row < float(m_count))) return -1;
    return int32_t(row);
}

void VarAdjuster::SetFromT(int32_t index, float t) {
    if (index < 0 || index >= m_count) return;
    t = Clamp(t, 0.0f, 1.0f);
    const Entry& entry = m_entries[index];
    const float span = entry.maximum - entry.minimum;
    switch (entry.type) {
    case AdjusterType::Float:
        SetFloatValue(index, entry.minimum + span * t);
        break;
    // With a range of -2 to 2 and t 0.1 the sum is -2 + 0.4 + 0.5 = -1.1, which floor takes to -2;
    // plain truncation would give -1.
    case AdjusterType::Int:
        // Rounded to the nearest: floor, so negative ranges round as
        // positive ones do and the minimum stays reachable.
        SetIntValue(index, ClampToInt(std::floor(double(entry.minimum) + double(span) * t + 0.5)));
        break;
    case AdjusterType::Colour: {
        const int32_t channel = ChannelOfT(t);
        // The position inside the channel's third sets its byte: t 0.5 is channel 1 with share
        // 0.5, giving 127. At t 1.0 the channel is 2 and the share 1, giving 255.
        const float share = t * 3.0f - float(channel);
        SetColourValue(index, ReplaceByte(GetColour(index), channel, int32_t(Clamp(share * 255.0f, 0.0f, 255.0f))));
        break;
    }
    // Here t is the brightness itself. Hue and saturation are those Press stored, and the alpha
    // byte is kept.
    case AdjusterType::Brightness: {
        const uint32_t colour = GetColour(index);
        SetColourValue(index, (colour & 0xFF000000u) | (HsvToRgb(m_hue, m_saturation, t) & 0xFFFFFFu));
        break;
    }
    }
}

void VarAdjuster::Press(float x, float y) {
    m_mouseX = x;
    m_mouseY = y;
    const int32_t row = RowAt(y);
    if (row < 0) return;
    const Layout layout = ComputeLayout();
    const float barRight = layout.barLeft + layout.barWidth;
    const Entry& entry = m_entries[row];
    const bool colour = entry.type == AdjusterType::Colour || entry.type == AdjusterType::Brightness;
    // Tested before the bar, and only for rows that show a colour. The row is not changed until
    // the button is released.
    if (colour && x >= barRight + kEyedropperStart && x <= barRight + kEyedropperEnd) {
        m_eyedropper = true;
        m_eyedropperRow = row;
        // Starts with the row's own colour, so a release before any pixel was sampled writes back
        // what was there.
        m_picked = GetColour(row);
        return;
    }
    // The margin makes the ends easy to hit: a press up to 5 pixels outside is clamped by SetFromT
    // to the minimum or maximum.
    if (x < layout.barLeft - kGrabMargin || x > barRight + kGrabMargin) return;
    if (entry.type == AdjusterType::Brightness) {
        // Hue and saturation are held for the drag: a value of 0 would lose them.
        float hue = 0.0f;
        float saturation = 0.0f;
        float value = 0.0f;
        RgbToHsv(GetColour(row), hue, saturation, value);
        // Black has no hue to read, so the pair held from an earlier drag stays in use.
        if (value > 0.0f) {
            m_hue = hue;
            m_saturation = saturation;
        }
    }
    m_dragged = row;
    m_dragging = true;
    // The press already sets the value, so a click without movement works. A bar without width
    // counts as t 0 and avoids the division.
    SetFromT(row, layout.barWidth > 0.0f ? (x - layout.barLeft) / layout.barWidth : 0.0f);
}

void VarAdjuster::Move(float x, float y) {
    // Stored even when nothing is dragged, because the eyedropper samples at this position at the
    // next Draw. During a drag only x counts, so the pointer may leave the row.
    m_mouseX = x;
    m_mouseY = y;
    if (!m_dragging || m_dragged < 0 || m_dragged >= m_count) return;
    const Layout layout = ComputeLayout();
    SetFromT(m_dragged, layout.barWidth > 0.0f ? (x - layout.barLeft) / layout.barWidth : 0.0f);
}

void VarAdjuster::Release() {
    // Only a pick has something left to write; a drag has already stored its value with each move.
    if (m_eyedropper && m_eyedropperRow >= 0 && m_eyedropperRow < m_count) {
        // A screen pixel carries no opacity: the row keeps its alpha byte.
        const uint32_t colour = GetColour(m_eyedropperRow);
        SetColourValue(m_eyedropperRow, (colour & 0xFF000000u) | (m_picked & 0xFFFFFFu));
    }
    CancelGesture();
}

void VarAdjuster::CancelGesture() {
    m_dragged = -1;
    m_dragging = false;
    m_eyedropper = false;
    m_eyedropperRow = -1;
}

void VarAdjuster::Wheel(float x, float y, int32_t steps) {
    const int32_t row = RowAt(y);
    if (row < 0 || steps == 0) return;
    const Layout layout = ComputeLayout();
    if (x < layout.barLeft - kGrabMargin || x > layout.barLeft + layout.barWidth + kGrabMargin) return;
    const Entry& entry = m_entries[row];
    switch (entry.type) {
    case AdjusterType::Int: {
        // An integer row moves by one per event, whatever the number of steps; only their sign is
        // used.
        const double value = double(GetValue(row)) + (steps > 0 ? 1.0 : -1.0);
        SetIntValue(row, ClampToInt(Clamp(float(value), entry.minimum, entry.maximum)));
        break;
    }
    case AdjusterType::Float: {
        // No step (an empty range) or a value that is no number: nothing to
        // step from.
        const float value = GetValue(row);
        if (!(entry.step > 0.0f) || !std::isfinite(value)) return;
        // Snaps to whole multiples of the step, counted from 0 and not from the minimum. With step
        // 0.5 and value 1.3, trunc gives 2: one step up leads to 1.5, one step down to 0.5.
        const double stepped = (std::trunc(double(value) / double(entry.step)) + steps) * double(entry.step);
        SetFloatValue(row, Clamp(float(stepped), entry.minimum, entry.maximum));
        break;
    }
    case AdjusterType::Colour: {
        // The pointer's position chooses the channel, by the same thirds as a drag.
        const float t = layout.barWidth > 0.0f ? Clamp((x - layout.barLeft) / layout.barWidth, 0.0f, 1.0f) : 0.0f;
        const int32_t channel = ChannelOfT(t);
        const uint32_t colour = GetColour(row);
        const int32_t byte = int32_t((colour >> (uint32_t(2 - channel) * 8)) & 0xFFu);
        // Computed in 64 bits because steps may be near the int limit, where five times that would
        // overflow. Byte 250 with two steps gives 260 and is cut to 255.
        const int64_t changed = int64_t(byte) + int64_t(kColourWheelStep) * steps;
        SetColourValue(row, ReplaceByte(colour, channel, changed < 0 ? 0 : changed > 255 ? 255 : int32_t(changed)));
        break;
    }
    case AdjusterType::Brightness: break;
    }
}

// Passes mouse events on to the gesture methods. The result is true when a gesture holds the event
// or, for the wheel, when the pointer is at the height of a row.
bool VarAdjuster::HandleEvent(const KernelEvent& event) {
    if (g_cvarAdjusterEnable.GetInt() == 0 || m_count == 0) {
        // Switched off mid-gesture: the drag or pick ends here, writing
        // nothing, so no later move or release reaches a row.
        CancelGesture();
        return false;
    }
    switch (event.id) {
    case kEventMouseDown:
    case kEventMouseUp:
    case kEventMouseWheel: {
        // Two signed 16-bit pixel positions share the parameter, x in the low half and y in the
        // high half: 0x00140064 is x 100, y 20. The int16_t casts keep positions left of or above
        // the window negative.
        const uint32_t packed = uint32_t(event.param2);
        const float x = float(int16_t(packed & 0xFFFFu));
        const float y = float(int16_t(packed >> 16));
        if (event.id == kEventMouseDown) {
            if (event.param1 != kFirstButton) return false;
            Press(x, y);
            return m_dragging || m_eyedropper;
        }
        if (event.id == kEventMouseUp) {
            // Read before Release, which clears both flags; afterwards the result would always be
            // false.
            const bool held = m_dragging || m_eyedropper;
            Release();
            return held;
        }
        // Steps are a small signed count; anything wider is cut to the int range.
        const intptr_t steps = event.param1;
        Wheel(x, y, steps > INT32_MAX ? INT32_MAX : steps < -INT32_MAX ? -INT32_MAX : int32_t(steps));
        return RowAt(y) >= 0;
    }
    case kEventMouseMove:
        Move(EventParamToFloat(event.param1) * float(CvarIntOr("r_width", 1024)) / kVirtualWidth,
             EventParamToFloat(event.param2) * float(CvarIntOr("r_height", 768)) / kVirtualHeight);
        return m_dragging;
    default: return false;
    }
}

// ---------------------------------------------------------------------------
// Drawing

void VarAdjuster::UpdateEyedropper() {
    if (!m_eyedropper || g_cvarAdjusterEnable.GetInt() == 0 || m_count == 0) return;
    gfx::Device* device = rend::Globals().device;
    if (!device) return;
    // The one-pixel target is created at the first pick and kept until the destructor, so later
    // picks reuse it.
    if (!m_eyedropperTexture) {
        rend::Texture* texture =
            rend::CreateDynamicTexture(kEyedropperTarget, 1, 1, rend::DYNTEX_TargetA8R8G8B8, false);
        if (!texture) {
            KYV_LOG_ERROR("VarAdjuster: cannot create the eyedropper target '%s'", kEyedropperTarget);
            // Ending the pick here keeps the error from being logged again with every frame the
            // button is held.
            m_eyedropper = false;
            m_eyedropperRow = -1;
            return;
        }
        rend::AssignTexture(m_eyedropperTexture, texture);
    }
    // The back buffer holds the last presented picture here (the frame is
    // being recorded): the picked colour lags the screen by one frame.
    gfx::Surface* backBuffer = nullptr;
    if (gfx::Failed(device->GetBackBuffer(&backBuffer)) || !backBuffer) return;
    gfx::SurfaceDesc desc;
    gfx::Surface* dest = nullptr;
    if (gfx::Succeeded(backBuffer->GetDesc(&desc)) && desc.width > 0 && desc.height > 0 &&
        (dest = rend::TexMap::GetSurface(0, m_eyedropperTexture->map)) != nullptr) {
        // The position is clamped into the back buffer: with a width of 1920, x 2000 reads column
        // 1919. This also keeps the source rectangle valid when the pointer has left the window.
        const int32_t x = ClampToInt(Clamp(std::floor(m_mouseX), 0.0f, float(desc.width - 1)));
        const int32_t y = ClampToInt(Clamp(std::floor(m_mouseY), 0.0f, float(desc.height - 1)));
        const gfx::Rect pixel{x, y, x + 1, y + 1};
        uint32_t colour = 0;
        // The pixel is first copied into the small target and then read back from there. If either
        // call fails, m_picked keeps its last colour.
        if (gfx::Succeeded(device->StretchRect(backBuffer, &pixel, dest, nullptr, gfx::TEXF_None)) &&
            rend::Texture::ReadPixels(&colour, 1, m_eyedropperTexture, 1))
            m_picked = colour;
    }
    // Both surfaces hold a reference that has to be given back on every path past the back buffer
    // check, including failed copies.
    if (dest) dest->Release();
    backBuffer->Release();
}

// The pick is sampled first, then the rectangles of all rows are drawn, then their texts in one
// batch on top. The rectangles depend on the blend mode pushed here, so no return may come between
// push and pop.
void VarAdjuster::Draw() {
    if (g_cvarAdjusterEnable.GetInt() == 0 || m_count == 0) return;
    UpdateEyedropper();
    const Layout layout = ComputeLayout();
    const float barRight = layout.barLeft + layout.barWidth;
    int cellWidth = 0;
    int cellHeight = 0;
    TextService& text = Text();
    text.GetDebugCellSize(cellWidth, cellHeight);

    using rend::DebugRect;
    // The longest name sets the panel's left edge. With the bar at 1770, 12 characters and cells 8
    // pixels wide, it is 1770 - 5 - 96 - 5 = 1664.
    size_t longest = 0;
    for (int32_t i = 0; i < m_count; ++i) {
        const size_t length = std::strlen(m_entries[i].name);
        if (length > longest) longest = length;
    }
    const float screenWidth = float(CvarIntOr("r_width", int32_t(kVirtualWidth)));
    const float panelBottom = layout.top + float(m_count) * layout.rowHeight;
    rend::PushBlendMode(2);
    rend::DebugDrawRect2D(DebugRect{layout.barLeft - kNameGap - float(longest) * float(cellWidth) - kNameGap,
                                    layout.top - 2.0f, screenWidth, panelBottom + 2.0f},
                          g_cvarAdjusterBaseColor.m_value.color & 0xFFFFFFu, g_cvarAdjusterSubstrateTrans.GetFloat());
    for (int32_t i = 0; i < m_count; ++i) {
        const Entry& entry = m_entries[i];
        const float y0 = layout.top + float(i) * layout.rowHeight;
        // One pixel less than the row height leaves a gap between neighbouring bars.
        const float y1 = y0 + layout.rowHeight - 1.0f;
        rend::DebugDrawRect2D(DebugRect{layout.barLeft, y0, barRight, y1}, kBarColour, kBarAlpha);
        if (entry.type == AdjusterType::Colour) {
            // One third of the bar per channel, each filled by its byte.
            const uint32_t colour = GetColour(i);
            const float third = layout.barWidth / 3.0f;
            for (int32_t c = 0; c < 3; ++c) {
                const float share = float((colour >> (uint32_t(2 - c) * 8)) & 0xFFu) / 255.0f;
                const float x0 = layout.barLeft + third * float(c);
                rend::DebugDrawRect2D(DebugRect{x0, y0, x0 + third * share, y1}, kChannelColours[c], kFillAlpha);
            }
        } else {
            float share = 0.0f;
            if (entry.type == AdjusterType::Brightness) {
                float hue = 0.0f;
                float saturation = 0.0f;
                // The HSV value goes straight into share, so the bar shows the brightness from 0
                // to 1. The branch below skips an empty range, which would divide by zero, and its
                // bar stays unfilled.
                RgbToHsv(GetColour(i), hue, saturation, share);
            } else if (entry.maximum != entry.minimum) {
                share = (GetValue(i) - entry.minimum) / (entry.maximum - entry.minimum);
            }
            share = Clamp(share, 0.0f, 1.0f);
            rend::DebugDrawRect2D(DebugRect{layout.barLeft, y0, layout.barLeft + layout.barWidth * share, y1},
                                  kFillColour, kFillAlpha);
        }
        if (entry.type == AdjusterType::Colour || entry.type == AdjusterType::Brightness)
            rend::DebugDrawRect2D(DebugRect{barRight + kSwatchStart, y0, barRight + kSwatchEnd, y1},
                                  GetColour(i) & 0xFFFFFFu, 1.0f);
    }
    rend::PopBlendMode();

    // The longest text is "%f" of the largest float: a sign, 39 digits, a point and 6 decimals are
    // 47 characters, which fits.
    char value[64];
    text.BeginDebugText();
    for (int32_t i = 0; i < m_count; ++i) {
        const Entry& entry = m_entries[i];
        const float y = layout.top + float(i) * layout.rowHeight;
        // Names are right-aligned against the bar, which relies on the debug font having cells of
        // equal width.
        const float nameX = layout.barLeft - kNameGap - float(std::strlen(entry.name)) * float(cellWidth);
        text.DrawDebugText(nameX, y, kTextColour, entry.name);
        switch (entry.type) {
        case AdjusterType::Int:
            std::snprintf(value, sizeof value, "%d", ClampToInt(GetValue(i)));
            text.DrawDebugText(barRight + kValueGap, y, kTextColour, value);
            break;
        case AdjusterType::Float:
            std::snprintf(value, sizeof value, "%f", double(GetValue(i)));
            text.DrawDebugText(barRight + kValueGap, y, kTextColour, value);
            break;
        case AdjusterType::Colour:
        case AdjusterType::Brightness: {
            const uint32_t colour = GetColour(i);
            std::snprintf(value, sizeof value, "%03d|%03d|%03d", int((colour >> 16) & 0xFFu),
                          int((colour >> 8) & 0xFFu), int(colour & 0xFFu));
            // Placed 30 pixels from the bar, clear of the swatch that ends at 25. The three
            // decimal numbers are red, green and blue; alpha is not shown.
            text.DrawDebugText(barRight + kColourTextGap, y, kTextColour, value);
            break;
        }
        }
    }
    text.FlushDebugText();
}

} // namespace kyv
