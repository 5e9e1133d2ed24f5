#pragma once
// The variable adjuster: a developer tool that shows a column of slider bars
// at the top right of the screen, one per chosen variable, and lets the mouse
// drag or wheel them. A variable is a cvar (int, float or colour) or a number
// in a global script table reached by a dotted path ("Table.Sub.key").
// Colour rows are edited channel by channel, brightness rows through the
// value of the colour's hue/saturation/value form, and an eyedropper copies
// the colour of a screen pixel into a colour row.
//
// The chosen variables live as text in the cvar `adjuster_settings` (entry
// texts each followed by ","); the list is rebuilt whenever it changes, and
// the commands adjuster_addCvar / adjuster_removeCvar rewrite it.
//
// Entry text: "<name>[:<type>[:<step>]] [<min> [<max>]]", type words "int",
// "fl"/"float", "col"/"color", "br"/"brightness".
//
// Limits: 64 entries (a 65th is refused with a console line); 128 settings
// items from the first 1,023 characters; entry texts of at most 127
// characters in at most 5 words; names of at most 131 characters; script
// paths of at most 8 parts.
// Threads: main thread only (kernel events, console commands, the 2-D pass).
#include <cstdint>

#include "core/Kernel.h"
#include "script/ScriptDict.h"

namespace kyv {

class Cvar;
class TextService;

namespace rend {
struct Texture;
}

extern Cvar g_cvarAdjusterEnable;          // "adjuster_enable"
extern Cvar g_cvarAdjusterWidth;           // "adjuster_width"
extern Cvar g_cvarAdjusterHeight;          // "adjuster_height"
extern Cvar g_cvarAdjusterRightOffset;     // "adjuster_rightOffset"
extern Cvar g_cvarAdjusterTopOffset;       // "adjuster_topOffset"
extern Cvar g_cvarAdjusterSubstrateTrans;  // "adjuster_substrateTrans"
extern Cvar g_cvarAdjusterBaseColor;       // "adjuster_baseColor"
extern Cvar g_cvarAdjusterSettings;        // "adjuster_settings"

enum class AdjusterType : int32_t { Int = 0, Float = 1, Colour = 2, Brightness = 3 };

// An entry text split into its parts, before any lookup. Needs no script
// server (the fuzz target drives it over arbitrary text).
struct AdjusterEntryText {
    static constexpr uint32_t kMaxText = 127;
    static constexpr uint32_t kMaxWords = 5;
    static constexpr uint32_t kNameSize = 132;

    char firstWord[kMaxText + 1] = {}; // the name with its type and step, as written
    char name[kNameSize] = {};         // its part before the first ':'
    char typeWord[kMaxText + 1] = {};  // "" when not given
    bool hasType = false;
    int32_t type = -1;                 // AdjusterType of the type word; -1 unknown or none
    bool hasStep = false;              // the third part is a number
    float step = 0.0f;
    bool hasMinimum = false;           // the second word is a number
    float minimum = 0.0f;
    bool hasMaximum = false;           // the third word is a number
    float maximum = 0.0f;
    uint32_t wordCount = 0;
};

// Splits an entry text; false (out left empty) for a null or blank text.
bool ParseAdjusterEntryText(const char* text, AdjusterEntryText& out);
// The type of a type word; -1 for any other word.
int32_t ParseAdjusterTypeWord(const char* word);

// The items of a settings text: split at ",", at most 128 items from the
// first 1,023 characters. Blank-only items are kept as they are.
struct AdjusterSettingsItems {
    static constexpr uint32_t kMaxItems = 128;
    static constexpr uint32_t kMaxChars = 1023;

    uint32_t count = 0;
    const char* items[kMaxItems] = {};
    char buffer[kMaxChars + 1 + kMaxItems] = {};
};
void SplitAdjusterSettings(const char* text, AdjusterSettingsItems& out);

// The settings text after adding `entryText` (an item starting with its first
// word is replaced, else it is appended) or removing the item starting with
// `name` followed by a blank; each item is written followed by ",". False
// (out unchanged) when the result would not fit `size`.
bool RewriteAdjusterSettingsAdd(const char* settings, const char* entryText, char* out, uint32_t size);
bool RewriteAdjusterSettingsRemove(const char* settings, const char* name, char* out, uint32_t size);

class VarAdjuster : public KernelModule {
public:
    static constexpr int32_t kMaxEntries = 64;
    static constexpr uint32_t kMaxPathParts = 8;
    static constexpr uint32_t kKeySize = 132;
    static constexpr uint32_t kSettingsSize = 1024 + 2 * AdjusterSettingsItems::kMaxItems;
    static constexpr const char* kEyedropperTarget = "texForEyedropp";

    struct Entry {
        AdjusterType type = AdjusterType::Float;
        char name[AdjusterEntryText::kNameSize] = {}; // the first word of the entry text
        Cvar* cvar = nullptr;                         // null for a script value
        ScriptDict table;                             // the table holding a script value
        char key[kKeySize] = {};                      // the script value's key
        float minimum = 0.0f;
        float maximum = 0.0f;
        float step = 0.0f;
    };

    // The bars' screen rectangle (pixels).
    struct Layout {
        float barLeft = 0.0f;  // screen width - right offset - bar width
        float barWidth = 0.0f;
        float top = 0.0f;
        float rowHeight = 0.0f;
    };

    VarAdjuster();
    ~VarAdjuster() override;
    VarAdjuster(const VarAdjuster&) = delete;
    VarAdjuster& operator=(const VarAdjuster&) = delete;

    // The program's adjuster (game start): registers the commands, adds the
    // kernel module with the mouse events 107-110, installs the change
    // callback of adjuster_settings and builds the entries from its text.
    // Create answers the one that exists already. Destroy removes it from the
    // kernel and the callback, and releases the script handles and the
    // eyedropper target. Get answers null outside that span.
    static VarAdjuster* Create();
    static void Destroy();
    static VarAdjuster* Get();
    // Registers adjuster_addCvar and adjuster_removeCvar (Create does it too,
    // once). Without an adjuster the commands print that there is none.
    static void RegisterCommands();

    // Resolves an entry text and adds or replaces its entry. False (list
    // unchanged) with a console line on a resolution failure or a full list.
    bool ResolveEntryText(const char* text);
    // The command's step: resolves, then rewrites adjuster_settings with its
    // change callback suspended. False with nothing changed: a text without
    // a blank ("Unknown error" at ERROR), a resolution failure, a full list,
    // or a settings text that would pass 128 items or 1,023 characters (a
    // console line each).
    bool AddEntryText(const char* text);
    // Removes the entry named exactly `name` and its settings item.
    void RemoveEntry(const char* name);
    // Forgets every entry and resolves the items of a settings text.
    void RebuildFromSettings(const char* settings);

    int32_t GetEntryCount() const { return m_count; }
    // Null outside 0 .. count - 1.
    const Entry* GetEntry(int32_t index) const;
    // The current value of an int or float row; 0 for an index out of range
    // (colour and brightness rows: GetColour).
    float GetValue(int32_t index) const;
    // The packed 0xAARRGGBB of a colour or brightness row (a script colour is
    // its number truncated to 32 bits, and is written back as a number);
    // 0 for an index out of range.
    uint32_t GetColour(int32_t index) const;

    // Mouse handling (only while adjuster_enable is on and there are
    // entries): 107 press of the first button, 108 release, 109 move
    // (scaled from the 1024 x 768 window space to r_width x r_height), 110
    // wheel. True when the event hit a bar or ended a drag. While disabled
    // (or empty) any event ends a drag or pick without writing a value.
    bool HandleEvent(const KernelEvent& event) override;
    // The steps of the mouse handling, in screen pixels. A press on a bar
    // (5 pixels of margin) drags its row; on a colour or brightness row, 10
    // to 35 pixels right of the bar starts the eyedropper. The wheel acts
    // over a bar only: int rows step by one, float rows by their step,
    // colour rows move the channel of the third under the mouse by 5.
    // The release sets the eyedropper's colour (keeping the row's alpha).
    void Press(float x, float y);
    void Move(float x, float y);
    void Release();
    void Wheel(float x, float y, int32_t steps);
    // Sets a row from t (0..1, clamped).
    void SetFromT(int32_t index, float t);

    Layout ComputeLayout() const;
    // The row under a screen y, or -1.
    int32_t RowAt(float y) const;

    // The eyedropper step (Draw runs it first): while it is active, the
    // pixel under the mouse is copied from the device's back buffer into the
    // 1x1 target "texForEyedropp" (made on first use) and read back as the
    // picked colour. It runs while the frame is recorded, so the back buffer
    // holds the last presented picture: the pick lags the screen by a frame.
    // Needs the device on this thread; nothing without a device.
    void UpdateEyedropper();
    // The 2-D pass's step (after the small axis): the eyedropper step, then
    // the panel (background, names, bars, values, swatches) through the debug
    // draw and the text service's debug text; nothing while disabled or empty.
    void Draw();

    bool IsEyedropperActive() const { return m_eyedropper; }
    int32_t GetDraggedRow() const { return m_dragged; }
    uint32_t GetPickedColour() const { return m_picked; }
    float GetMouseX() const { return m_mouseX; }
    float GetMouseY() const { return m_mouseY; }
    int32_t GetKernelSlot() const { return m_slot; }

    // For tests: the text service the panel draws with (the program's when null).
    void SetTextService(TextService* text) { m_text = text; }

private:
    TextService& Text() const;
    bool Resolve(const AdjusterEntryText& parsed, Entry& entry) const;
    bool Store(Entry&& entry);
    // Forgets the dragged row and the eyedropper, writing nothing.
    void CancelGesture();
    void SetColourValue(int32_t index, uint32_t colour);
    void SetFloatValue(int32_t index, float value);
    void SetIntValue(int32_t index, int32_t value);
    static bool OnSettingsChanged(Cvar* cvar, uintptr_t userData);

    int32_t m_count = 0;
    Entry m_entries[kMaxEntries];
    int32_t m_dragged = -1;
    int32_t m_eyedropperRow = -1;
    bool m_dragging = false;
    bool m_eyedropper = false;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    uint32_t m_picked = 0;
    float m_hue = 0.0f;        // of a brightness row, taken at the press
    float m_saturation = 0.0f;
    rend::Texture* m_eyedropperTexture = nullptr;
    int32_t m_slot = -1;
    TextService* m_text = nullptr;
};

} // namespace kyv
