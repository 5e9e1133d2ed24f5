// EditWnd: editing, caret, selection, layout, clipboard, properties and
// script methods of the edit box (see EditWnd.h).
#include "ui/widgets/EditWnd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ImpulseSystem.h"
#include "core/StringUtils.h"
#include "platform/window/Clipboard.h"
#include "script/ScriptCall.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/widgets/ButtonWnd.h"

namespace kyv {

namespace editwnd {
namespace {

// Read in both directions: EditStyleFromNames turns these names into bits and EditStyleToNames
// turns bits back into names, so a new style needs just one entry here.
constexpr ButtonWnd::StyleName kStyleNames[] = {
    {EditWnd::kStyleAutoScroll, "ES_AUTOSCROLL"},
    {EditWnd::kStyleSelectOnFocus, "ES_SELECT_ON_FOCUS"},
};
constexpr size_t kNumStyleNames = sizeof(kStyleNames) / sizeof(kStyleNames[0]);

// The box finds its blink by this name among its own animations, so a window without an animation
// of that name has no blink to stop.
constexpr const char* kCaretAnimation = "CursorTwinkle";

bool SystemClipboardGet(char* buffer, size_t size) {
    return os::GetClipboardPlainText(buffer, size);
}

const EditWnd::Clipboard kSystemClipboard{&SystemClipboardGet, &SetClipboardText};
// Shared by all edit boxes and never null: SetClipboard puts the system one back when given null.
// Its get and set members may still be null, so Copy and Paste test them before the call.
const EditWnd::Clipboard* g_clipboard = &kSystemClipboard;

bool IsKeyHeld(uint32_t key) {
    const ImpulseSystem* input = ImpulseSystem::Get();
    return input && input->IsKeyDown(key);
}

// A text of at most kMaxTextLength characters built from up to three
// pieces; `full` keeps the length the pieces add up to.
struct EditBuffer {
    // Holds a terminated string from construction on. length never passes kMaxTextLength, so the
    // extra byte has room for the terminator.
    char text[EditWnd::kMaxTextLength + 1];
    size_t length = 0;
    size_t full = 0;

    // Copies what still fits and counts the whole piece. With room for 3 characters, a piece of 5
    // adds 3 to length and 5 to full, which lets ApplyText refuse a text that was already
    // shortened here. A null piece is allowed with a count of 0, since memcpy is then skipped.
    void Append(const char* piece, size_t count) {
        full += count;
        const size_t room = size_t(EditWnd::kMaxTextLength) - length;
        const size_t take = std::min(count, room);
        if (take) std::memcpy(text + length, piece, take);
        length += take;
        text[length] = '\0';
    }
    EditBuffer() { text[0] = '\0'; }
};

// --- Script methods ----------------------------------------------------------------------------

EditWnd* Self(IScriptMethodCall& call) {
    // Argument 0 is the object the script calls the method on. The methods below test the result
    // for null and then answer with a neutral value or do nothing. Their own return value is the
    // number of results they pushed.
    return static_cast<EditWnd*>(call.GetObject(0, EditWnd::s_classInfo));
}

int GetEditText(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushString(self ? self->GetEditText() : "");
    return 1;
}

// The reason goes through unchanged: 0 submits the text to the limit, another value bypasses it.
// The pushed result is false both for a missing object and for a refused text.
int SetEditText(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const char* text = call.GetString(1);
    const int32_t reason = call.GetInt(2);
    call.PushBool(self && self->SetEditText(text, reason));
    return 1;
}

int GetSelStart(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushInt(self ? self->GetSelStart() : -1);
    return 1;
}

int GetSelEnd(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushInt(self ? self->GetSelEnd() : -1);
    return 1;
}

// Takes the same special values as SetSelection: a start of -1 clears the selection and an end of
// -1 means the end of the text.
int SetSel(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t start = call.GetInt(1);
    const int32_t end = call.GetInt(2);
    if (self) self->SetSelection(start, end);
    return 0;
}

int ReplaceSel(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const char* text = call.GetString(1);
    const int32_t reason = call.GetInt(2);
    call.PushBool(self && self->ReplaceSel(text, reason));
    return 1;
}

int GetTextLimit(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushInt(self ? self->GetTextLimit() : -1);
    return 1;
}

int SetTextLimit(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t limit = call.GetInt(1);
    if (self) self->SetTextLimit(limit);
    return 0;
}

int Clear(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t reason = call.GetInt(1);
    if (self) self->Clear(reason);
    return 0;
}

int Copy(IScriptMethodCall& call) {
    if (EditWnd* self = Self(call)) self->Copy();
    return 0;
}

int Cut(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t reason = call.GetInt(1);
    if (self) self->Cut(reason);
    return 0;
}

int Paste(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t reason = call.GetInt(1);
    call.PushBool(self && self->Paste(reason));
    return 1;
}

int GetEditStyle(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushInt(self ? int32_t(self->GetEditStyle()) : 0);
    return 1;
}

int SetEditStyle(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetEditStyle(uint32_t(style));
    return 0;
}

int AddEditStyle(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetEditStyle(self->GetEditStyle() | uint32_t(bits));
    return 0;
}

// Clears the given bits and leaves the others, where SetEditStyle replaces the whole mask.
int RemoveEditStyle(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetEditStyle(self->GetEditStyle() & ~uint32_t(bits));
    return 0;
}

int HasEditStyle(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    // True when at least one of the given bits is set: asking for both styles at once succeeds
    // with just one of them present.
    call.PushBool(self && (self->GetEditStyle() & uint32_t(bits)) != 0);
    return 1;
}

int GetForbiddenChars(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushString(self ? self->GetForbiddenChars().c_str() : "");
    return 1;
}

int SetForbiddenChars(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    const char* chars = call.GetString(1);
    if (self) self->SetForbiddenChars(chars);
    return 0;
}

int RecalcLayot(IScriptMethodCall& call) {
    if (EditWnd* self = Self(call)) self->RecalcLayot();
    return 0;
}

int GetEditTextLayerIdx(IScriptMethodCall& call) {
    EditWnd* self = Self(call);
    call.PushInt(self ? self->GetTextLayerIndex() : -1);
    return 1;
}

} // namespace

// The null pair marks the end of the table and has to stay last.
const ScriptExportEntry kExports[] = {
    {"GetEditText", &GetEditText},
    {"SetEditText", &SetEditText},
    {"GetSelStart", &GetSelStart},
    {"GetSelEnd", &GetSelEnd},
    {"SetSel", &SetSel},
    {"ReplaceSel", &ReplaceSel},
    {"GetTextLimit", &GetTextLimit},
    {"SetTextLimit", &SetTextLimit},
    {"Clear", &Clear},
    {"Copy", &Copy},
    {"Cut", &Cut},
    {"Paste", &Paste},
    {"GetEditStyle", &GetEditStyle},
    {"SetEditStyle", &SetEditStyle},
    {"AddEditStyle", &AddEditStyle},
    {"RemoveEditStyle", &RemoveEditStyle},
    {"HasEditStyle", &HasEditStyle},
    {"GetForbiddenChars", &GetForbiddenChars},
    {"SetForbiddenChars", &SetForbiddenChars},
    {"RecalcLayot", &RecalcLayot},
    {"GetEditTextLayerIdx", &GetEditTextLayerIdx},
    {nullptr, nullptr},
};

} // namespace editwnd

KYV_IMPLEMENT_CLASS(EditWnd, Wnd, editwnd::kExports)

UiPropertyTable EditWnd::s_editProperties;

// Stores the pointer and not a copy, so the given Clipboard must live as long as it is in use. The
// change reaches every edit box, as they share the one pointer.
void EditWnd::SetClipboard(const Clipboard* clipboard) {
    editwnd::g_clipboard = clipboard ? clipboard : &editwnd::kSystemClipboard;
}

EditWnd::EditWnd() {
    SetClass(&s_classInfo);
}

EditWnd::~EditWnd() {
    // The capture must not outlive the box.
    if (m_mouseSelecting) EndMouseSelecting();
}

uint32_t EditWnd::EditStyleFromNames(const char* text) {
    return ButtonWnd::ParseStyleText(text, editwnd::kStyleNames, editwnd::kNumStyleNames);
}

std::string EditWnd::EditStyleToNames(uint32_t style) {
    return ButtonWnd::StyleText(style, editwnd::kStyleNames, editwnd::kNumStyleNames);
}

const ClassInfo* EditWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool EditWnd::HasSavedProperties() const {
    return s_editProperties.HasSaved() || Wnd::HasSavedProperties();
}

// --- Text access and measuring -----------------------------------------------------------------

TextLayer* EditWnd::EditTextLayer() const {
    // An index of -1 means that no text layer was chosen, and an index past the last layer is
    // treated alike. Editing reads and measures the normal appearance only.
    if (m_textLayer < 0 || m_textLayer >= GetNumLayers()) return nullptr;
    WndLayer* layer = GetLayer(m_textLayer, kAppearanceNormal);
    // Only text layers carry the text type.
    return layer && layer->GetLayerType() == WndLayer::kTypeText ? static_cast<TextLayer*>(layer) : nullptr;
}

// The view owns nothing and holds only until the layer's text changes. DeleteText and InsertText
// therefore build their result in a buffer of their own before ApplyText stores it. Without a text
// layer the view is empty and its data is null.
std::string_view EditWnd::CurrentText() const {
    const TextLayer* layer = EditTextLayer();
    if (!layer) return {};
    // The layer's own text knows its length; a STRING resource's is counted.
    if (layer->GetTextHandle() == -1) return layer->GetOwnText();
    const char* text = layer->GetText();
    return text ? std::string_view(text) : std::string_view();
}

// Turns the null data of an empty view into "", so callers can pass the result on as a string
// without a test.
const char* EditWnd::GetEditText() const {
    const std::string_view text = CurrentText();
    return text.data() ? text.data() : "";
}

int32_t EditWnd::GetTextLength() const {
    return int32_t(std::min(CurrentText().size(), size_t(INT32_MAX)));
}

// Measures the first length characters of text as laid out in reference. The copy into the scratch
// string gives a prefix its own terminator, which the font manager needs to stop in the middle of
// a text. With no layer, no fonts or no characters the result is a rectangle of zero size at the
// reference's corner.
UiRect EditWnd::Measure(const char* text, size_t length, const UiRect& reference, int32_t charSpacing,
                        int32_t wordSpacing, int32_t lineSpacing) const {
    const TextLayer* layer = EditTextLayer();
    TextRect out{reference.left, reference.top, 0.0f, 0.0f};
    FontManager* fonts = GetFontManager();
    if (!layer || !fonts || length == 0) return UiRect{out.x, out.y, out.width, out.height};
    m_measureScratch.assign(text, length);
    const TextRect rect{reference.left, reference.top, reference.width, reference.height};
    fonts->MeasureTextInRect(out, m_measureScratch.c_str(), layer->GetFontHandle(), rect,
                             int32_t(layer->GetFormatFlags()), nullptr, charSpacing, wordSpacing,
                             lineSpacing);
    return UiRect{out.x, out.y, out.width, out.height};
}

// The X of the gap before character pos, in the window's coordinates: the right edge of the
// measured text in front of it. A measured box at left 10 with width 24 gives 34. The layer's left
// edge moves with scrolling, so the result does too. Positions past the text count as its end.
float EditWnd::GetCaretX(int32_t pos) const {
    const TextLayer* layer = EditTextLayer();
    if (!layer) return 0.0f;
    const UiRect rect = layer->GetRect();
    if (pos <= 0) return rect.left;
    const std::string_view all = CurrentText();
    const char* text = all.data();
    const size_t length = std::min(size_t(pos), all.size());
    const UiRect box = Measure(text, length, rect, layer->GetCharSpacing(), layer->GetWordSpacing(), 0);
    return box.left + box.width;
}

// Finds the gap nearest to x by adding up the widths of single characters from the layer's left
// edge. A character from 10 to 18 gives its own index for x = 13 and the next one for x = 15; the
// middle, 14, goes to its own index. An x at or left of the bounds gives 0.
int32_t EditWnd::GetCharIndexAtX(float x, const char* text) const {
    const TextLayer* layer = EditTextLayer();
    if (!layer || !text) return 0;
    const UiRect bounds = (m_editStyle & kStyleAutoScroll) ? layer->GetRect() : m_textArea;
    if (bounds.left >= x) return 0;
    const size_t length = std::min<size_t>(std::strlen(text), size_t(INT32_MAX));
    float running = layer->GetRect().left;
    for (size_t i = 0; i < length; ++i) {
        const UiRect box = Measure(text + i, 1, bounds, layer->GetCharSpacing(), layer->GetWordSpacing(), 0);
        const float next = running + box.width;
        // Stops at the first character that does not fit whole. Asked for the right edge of the
        // text area, the method thus counts the characters that fit: at 8 units each in a width of
        // 50, six end at 48, the seventh would end at 56, and the result is 6.
        if (next > bounds.left + bounds.width) return int32_t(i);
        if (running <= x && x < next) return next - x >= x - running ? int32_t(i) : int32_t(i + 1);
        running = next;
    }
    return int32_t(length);
}

// With auto scroll the caret may go to the end of the text. Without it the text can't move, so the
// caret stops after the last character that fits the text area.
int32_t EditWnd::GetMaxCaretPos() const {
    if (m_editStyle & kStyleAutoScroll) return GetTextLength();
    return GetCharIndexAtX(m_textArea.left + m_textArea.width, GetEditText());
}

// --- Editing -----------------------------------------------------------------------------------

void EditWnd::SendEvent(int32_t id, const UiValue& value1) const {
    // The event is queued for the next frame, so a listener runs after the edit has finished and
    // sees its final state. Without a UI manager the event is dropped.
    UiManager* ui = UiManager::Get();
    if (!ui) return;
    const UiValue value2;
    ui->SendUiEvent(id, GetHandle(), kUiNoHandle, kUiDeliverNextFrame, value1, value2);
}

// The path that SetEditText, InsertText and DeleteText share for storing a text. fullLength is the
// length before any cut by the caller's buffer, and is raised to the real length if given too
// small. False means that the stored text was left as it was.
bool EditWnd::ApplyText(const char* text, size_t fullLength, int32_t reason, bool replaceAll) {
    if (!EditTextLayer() || !text) return false;
    const size_t rawLength = std::strlen(text);
    fullLength = std::max(fullLength, rawLength);
    // A text longer than the longest one is cut (a reason other than 0) or
    // refused by the limit below (reason 0).
    const char* stored = text;
    editwnd::EditBuffer cut;
    if (rawLength > size_t(kMaxTextLength)) {
        cut.Append(text, rawLength);
        stored = cut.text;
    }
    if (reason == 0) {
        // -1 stands for no limit of its own. Another negative value turns into a huge unsigned
        // number here and also ends at kMaxTextLength.
        size_t limit = m_textLimit == -1 ? size_t(kMaxTextLength)
                                         : std::min(size_t(uint32_t(m_textLimit)), size_t(kMaxTextLength));
        if (!(m_editStyle & kStyleAutoScroll))
            limit = std::min(limit, size_t(GetCharIndexAtX(m_textArea.left + m_textArea.width, stored)));
        // Compares the uncut length, so a text that the buffer shortened is still refused. With a
        // limit of 5, a sixth typed character gives 6 > 5: the limit event goes out and the five
        // characters stay.
        if (fullLength > limit) {
            SendEvent(kUiEvEditTextLimit, UiValue());
            return false;
        }
    }
    // Emptying the layer first brings the caret to 0 and drops the selection, so neither carries
    // over into the new text. The silent flag keeps this middle step from sending a change event
    // of its own.
    if (replaceAll && stored[0] != '\0') {
        DoSetText("", m_textLayer, kAppearanceNormal);
        OnTextChanged(reason, true);
    }
    DoSetText(stored, m_textLayer, kAppearanceNormal);
    OnTextChanged(reason, false);
    return true;
}

// Brings the dependent state in line with a new text. The layer's width comes first, because
// scrolling to the caret reads it. The caret and the selection are then passed through their
// setters with their old values, which clamps them to a text that may have become shorter.
void EditWnd::OnTextChanged(int32_t reason, bool silent) {
    FitTextLayerWidth();
    SetCaret(m_caretPos);
    StoreSelection(m_selStart, m_selEnd);
    if (silent) return;
    UiValue value1;
    value1.SetInt(reason);
    SendEvent(kUiEvEditChange, value1);
}

// Joins the text before pos with the text after the removed part: "abcdef" with pos 2 and count 2
// becomes "ab" plus "ef". A position outside the text changes nothing, which covers a backspace at
// the start, where pos is -1.
void EditWnd::DeleteText(int32_t pos, int32_t count, int32_t reason) {
    const std::string_view all = CurrentText();
    const char* text = all.data();
    const size_t length = all.size();
    if (pos < 0 || size_t(pos) >= length) return;
    // Compared unsigned: a negative count removes the rest.
    size_t removed = uint32_t(count);
    if (removed > length - size_t(pos)) removed = length - size_t(pos);
    if (removed == 0) return; // nothing to remove: no change, no event
    editwnd::EditBuffer buffer;
    buffer.Append(text, size_t(pos));
    buffer.Append(text + pos + removed, length - size_t(pos) - removed);
    ApplyText(buffer.text, buffer.full, reason, false);
}

// A pos equal to the length appends. False comes back for a null text, a position outside the
// current text, or a refusal by ApplyText.
bool EditWnd::InsertText(int32_t pos, const char* insert, int32_t reason) {
    const std::string_view all = CurrentText();
    const char* text = all.data();
    const size_t length = all.size();
    if (!insert || pos < 0 || size_t(pos) > length) return false;
    // Another reason than 0 inserts what still fits; reason 0 meets the
    // limit with the whole length.
    size_t count = std::strlen(insert);
    if (reason != 0 && length + count > size_t(kMaxTextLength))
        count = length < size_t(kMaxTextLength) ? size_t(kMaxTextLength) - length : 0;
    editwnd::EditBuffer buffer;
    buffer.Append(text, size_t(pos));
    buffer.Append(insert, count);
    buffer.Append(text + pos, length - size_t(pos));
    return ApplyText(buffer.text, buffer.full, reason, false);
}

// Works in two edits, so replacing a selection can send two change events, one for the deletion
// and one for the insertion. The result speaks of the insertion alone: an empty text deletes the
// selection and still returns false.
bool EditWnd::ReplaceSel(const char* text, int32_t reason) {
    if (!text) return false;
    const bool selected = HasSelection();
    // Taken before the deletion, which clamps or clears the selection it is read from.
    const int32_t pos = selected ? m_selStart : m_caretPos;
    if (selected) DeleteText(m_selStart, m_selEnd - m_selStart, reason);
    // A refused insertion leaves the caret where the text would have gone;
    // a shortened one moves it past what went in.
    const int32_t length = int32_t(std::min(std::strlen(text), size_t(kMaxTextLength)));
    bool ok = false;
    int32_t caretAfter = pos;
    if (length != 0) {
        // The growth of the text tells how much really went in. If 10 characters are inserted with
        // a reason other than 0 and only 3 still fit, the caret moves by 3.
        const int32_t before = GetTextLength();
        ok = InsertText(pos, text, reason);
        if (ok) caretAfter = pos + std::clamp(GetTextLength() - before, 0, length);
    }
    MoveCaret(caretAfter, false);
    return ok;
}

// The text is copied before the layer is touched, so a pointer into the box's own text stays
// usable while ApplyText empties the layer. After a success the caret stands at the end; after a
// refusal it does not move.
bool EditWnd::SetEditText(const char* text, int32_t reason) {
    if (!text) return false;
    const size_t full = std::strlen(text);
    editwnd::EditBuffer buffer;
    buffer.Append(text, full);
    const bool ok = ApplyText(buffer.text, buffer.full, reason, true);
    if (ok) SetCaret(GetTextLength());
    return ok;
}

// Removes the selected text, not the whole content, and does nothing without a selection.
void EditWnd::Clear(int32_t reason) {
    if (!HasSelection()) return;
    DeleteText(m_selStart, m_selEnd - m_selStart, reason);
    StoreSelection(-1, -1);
}

void EditWnd::Copy() {
    if (!HasSelection()) return;
    const std::string_view all = CurrentText();
    const char* text = all.data();
    const size_t length = all.size();
    // The stored offsets are cut to the current length before they index the text. The selection
    // usually ends in the middle of the text, so it is copied out to get a terminator.
    const size_t start = std::min(size_t(m_selStart), length);
    const size_t end = std::min(size_t(m_selEnd), length);
    if (end <= start || !editwnd::g_clipboard->set) return;
    const std::string selected(text + start, end - start);
    editwnd::g_clipboard->set(selected.c_str());
}

// Copy must come first, because Clear removes the characters it reads.
void EditWnd::Cut(int32_t reason) {
    Copy();
    Clear(reason);
}

bool EditWnd::Paste(int32_t reason) {
    char buffer[kPasteBufferSize];
    buffer[0] = '\0';
    if (!editwnd::g_clipboard->get || !editwnd::g_clipboard->get(buffer, sizeof(buffer))) return false;
    // Whatever the source wrote, the text ends within the buffer.
    buffer[sizeof(buffer) - 1] = '\0';
    // An empty clipboard ends here, before ReplaceSel, so the selection is not deleted by a paste
    // that has nothing to insert.
    if (buffer[0] == '\0') return false;
    return ReplaceSel(buffer, reason);
}

// Negative values other than -1 are ignored. A text already longer than the new limit is not
// shortened; the limit is tested at the next change with reason 0.
void EditWnd::SetTextLimit(int32_t limit) {
    if (limit >= 0 || limit == -1) m_textLimit = limit;
}

// --- Caret and selection -----------------------------------------------------------------------

void EditWnd::SetCaret(int32_t pos) {
    // Any position is accepted and clamped, so callers pass values such as caret - 1 without a
    // test. The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const int32_t clamped = std::clamp(pos, 0, std::max(0, GetMaxCaretPos()));
    if (clamped == m_caretPos) return;
    m_caretPos = clamped;
    OnCaretMoved();
}

// Leaves either -1, -1 for no selection or a range with 0 <= start < end <= GetMaxCaretPos. For
// ten characters with auto scroll, 0, -1 becomes 0, 10; 7, 3 becomes 3, 7; -3, 5 becomes 0, 5; and
// 4, 4 becomes no selection.
void EditWnd::NormalizeSelection(int32_t& start, int32_t& end) const {
    const int32_t length = GetTextLength();
    if (start == -1 || length == 0) {
        start = end = -1;
        return;
    }
    if (end == -1) end = length;
    if (start == end) {
        start = end = -1;
        return;
    }
    if (end < start) std::swap(start, end);
    const int32_t max = GetMaxCaretPos();
    // A start before the text keeps the selection inside it.
    if (start < 0) start = 0;
    if (start >= max) {
        start = end = -1;
        return;
    }
    if (end > max) end = max;
    if (end <= start) start = end = -1;
}

// The one place that writes the selection, so the stored pair is always normalized. An unchanged
// pair leaves the selection layer alone.
void EditWnd::StoreSelection(int32_t start, int32_t end) {
    NormalizeSelection(start, end);
    if (start == m_selStart && end == m_selEnd) return;
    m_selStart = start;
    m_selEnd = end;
    UpdateSelectionLayer();
}

void EditWnd::SetSelection(int32_t start, int32_t end) {
    StoreSelection(start, end);
}

// When extending, the end of the selection where the caret stood follows it and the other end
// stays as the anchor. With 2 to 5 selected and the caret at 5, a move to 1 passes 2, 1, which is
// stored as 1 to 2. A caret at neither end leaves the selection as it is.
void EditWnd::MoveCaret(int32_t pos, bool extend) {
    const int32_t old = m_caretPos;
    SetCaret(pos);
    const int32_t now = m_caretPos;
    if (!extend) {
        StoreSelection(-1, -1);
        return;
    }
    if (!HasSelection())
        StoreSelection(std::min(old, now), std::max(old, now));
    else if (old == m_selStart)
        StoreSelection(now, m_selEnd);
    else if (old == m_selEnd)
        StoreSelection(m_selStart, now);
}

// Skips spaces to the left, then the word before them, and returns where that word begins. In "ab
// cd", 5 gives 3 and 3 gives 0. Only the space character separates words; punctuation belongs to a
// word.
int32_t EditWnd::PrevWordStart(int32_t pos) const {
    const char* text = GetEditText();
    const int32_t length = GetTextLength();
    if (pos <= 0 || pos > length) return 0;
    bool inWord = false;
    for (int32_t i = pos - 1; i >= 0; --i) {
        if (text[i] == ' ') {
            if (inWord) return i + 1;
        } else {
            inWord = true;
        }
    }
    return 0;
}

// Returns the position after the first space that follows a word, or the length if there is none.
// In "ab cd", 0 gives 3 and 3 gives 5. With two spaces between the words the result is the second
// space, not the next word.
int32_t EditWnd::NextWordStart(int32_t pos) const {
    const char* text = GetEditText();
    const int32_t length = GetTextLength();
    if (pos < 0 || pos >= length) return length;
    bool inWord = false;
    for (int32_t i = pos; i < length; ++i) {
        if (text[i] == ' ') {
            if (inWord) return i + 1;
        } else {
            inWord = true;
        }
    }
    return length;
}

// Scrolling has to come before the caret layer is placed, because it moves the text layer from
// which the caret's X is measured. The blink restarts only while the caret is visible, so moving
// the caret in a box without focus doesn't start it.
void EditWnd::OnCaretMoved() {
    if (m_editStyle & kStyleAutoScroll) AutoScroll();
    UpdateCaretLayer();
    if (m_cursorLayer != -1 && IsOnScreen() && IsLayerVisible(m_cursorLayer, kAppearanceNormal))
        RestartCaretBlink();
}

void EditWnd::StopCaretBlink() {
    if (Animation* blink = GetAnimationByName(editwnd::kCaretAnimation)) StopAnimation(blink);
}

void EditWnd::RestartCaretBlink() {
    StopCaretBlink();
    StartAnimation(editwnd::kCaretAnimation, 0.0f);
}

void EditWnd::UpdateCaretLayer() {
    if (m_cursorLayer == -1) return;
    UiRect rect = GetLayerRect(m_cursorLayer, kAppearanceNormal);
    // Centres the layer on the caret's gap and puts its left edge on half a unit. A caret at 34
    // with a layer 3 wide gives 32.5, truncated to 32 and stored as 32.5.
    rect.left = std::trunc(GetCaretX(m_caretPos) - rect.width * 0.5f) + 0.5f;
    SetLayerRect(rect, m_cursorLayer, kAppearanceNormal);
}

// Moves the text layer, not the caret, when the caret is outside the text area. For an area from 0
// to 100, a layer at 0 with width 150, a caret at 108 and a scroll size of 20, the layer moves
// left by 8 + 20 and the caret lands at 80. The min stops the extra scroll at the end or start of
// the text layer.
void EditWnd::AutoScroll() {
    TextLayer* layer = EditTextLayer();
    if (!layer) return;
    const float cx = GetCaretX(m_caretPos);
    UiRect rect = layer->GetRect();
    const float right = m_textArea.left + m_textArea.width;
    if (cx >= right)
        rect.left -= (cx - right) + std::min(rect.left + rect.width - cx, m_autoScrollSize);
    else if (cx < m_textArea.left)
        rect.left += (m_textArea.left - cx) + std::min(cx - rect.left, m_autoScrollSize);
    else
        return;
    SetLayerRect(rect, m_textLayer, kAppearanceNormal);
}

// Stretches the layer between the caret positions of the two ends: ends at 12 and 40 give a left
// of 12 and a width of 28. Without a selection the layer is only hidden and keeps its old
// rectangle.
void EditWnd::UpdateSelectionLayer() {
    if (m_selectionLayer == -1) return;
    if (!HasSelection()) {
        SetLayerVisible(false, m_selectionLayer, kAppearanceNormal);
        return;
    }
    SetLayerVisible(true, m_selectionLayer, kAppearanceNormal);
    const float start = GetCaretX(m_selStart);
    UiRect rect = GetLayerRect(m_selectionLayer, kAppearanceNormal);
    rect.left = start;
    SetLayerRect(rect, m_selectionLayer, kAppearanceNormal);
    rect.width = GetCaretX(m_selEnd) - start;
    SetLayerRect(rect, m_selectionLayer, kAppearanceNormal);
}

// --- Layout ------------------------------------------------------------------------------------

void EditWnd::FitTextLayerWidth() {
    TextLayer* layer = EditTextLayer();
    if (!layer) return;
    const std::string_view text = CurrentText();
    // Measured in a rectangle of the whole screen's size, because the layer's own width is the
    // value being worked out here and must not influence the result.
    const UiRect box = Measure(text.data(), text.size(), UiRect{0.0f, 0.0f, kUiScreenWidth, kUiScreenHeight},
                               layer->GetCharSpacing(), layer->GetWordSpacing(), 0);
    UiRect rect = layer->GetRect();
    // A short text still gets a layer as wide as the text area.
    rect.width = std::max(box.width, m_textArea.width);
    SetLayerRect(rect, m_textLayer, kAppearanceNormal);
}

// The area is relative to the window: a window of 200 by 30 with edges 5, 3, 5, 3 gives left 5,
// top 3, width 190 and height 24. Putting the layer back at the area's left edge also undoes any
// scrolling.
void EditWnd::UpdateTextArea() {
    m_textArea = UiRect{m_edgeLeft, m_edgeTop, m_rect.width - m_edgeLeft - m_edgeRight,
                        m_rect.height - m_edgeTop - m_edgeBottom};
    TextLayer* layer = EditTextLayer();
    if (!layer) return;
    const UiRect rect{m_textArea.left, m_textArea.top, layer->GetRect().width, m_textArea.height};
    SetLayerRect(rect, m_textLayer, kAppearanceNormal);
}

// Takes the line height from a measured "A", so the result is the same for an empty box. A line at
// top 4 with height 16 and spaces of 2 and 3 gives the layer a top of 2 and a height of 21. Left
// and width are not touched.
void EditWnd::UpdateLayerHeight(int32_t index, float spaceTop, float spaceBottom, int32_t lineSpacing) {
    const TextLayer* layer = EditTextLayer();
    if (!layer || index == -1) return;
    const UiRect box = Measure("A", 1, layer->GetRect(), 0, 0, lineSpacing);
    UiRect rect = GetLayerRect(index, kAppearanceNormal);
    rect.height = spaceTop + box.height + spaceBottom;
    rect.top = box.top - spaceTop;
    SetLayerRect(rect, index, kAppearanceNormal);
}

// To be called after the size, edges, spaces or layer indices change, as their setters only store
// values. The text layer is placed before the caret and selection layers, whose X positions are
// measured from it. For those two, UpdateLayerHeight sets the vertical extent and the other call
// the horizontal one.
void EditWnd::RecalcLayot() {
    FitTextLayerWidth();
    UpdateTextArea();
    UpdateLayerHeight(m_cursorLayer, m_cursorSpaceTextTop, m_cursorSpaceTextBottom, 0);
    UpdateCaretLayer();
    UpdateLayerHeight(m_selectionLayer, m_selSpaceTextTop, m_selSpaceTextBottom, TextLayer::kFontSpacing);
    UpdateSelectionLayer();
}

// Sets the flag in every appearance, not just the normal one that is edited. Layers that are not
// text layers are passed over.
void EditWnd::MarkTextLayerLiteral() {
    if (m_textLayer < 0 || m_textLayer >= GetNumLayers()) return;
    for (int32_t appearance = 0; appearance < GetNumAppearances(); ++appearance) {
        TextLayer* layer = KyvCast<TextLayer>(GetLayer(m_textLayer, appearance));
        if (layer && layer->GetLayerType() == WndLayer::kTypeText)
            layer->SetFormatFlags(layer->GetFormatFlags() | TextLayer::kTfIgnoreFormatSymbols);
    }
}

// Only stores the indices, where -1 means no such layer; RecalcLayot puts the layers in place.
void EditWnd::SetLayerIndices(int32_t text, int32_t selection, int32_t cursor) {
    m_textLayer = text;
    m_selectionLayer = selection;
    m_cursorLayer = cursor;
}

void EditWnd::SetTextLayerEdges(float left, float top, float right, float bottom) {
    m_edgeLeft = left;
    m_edgeTop = top;
    m_edgeRight = right;
    m_edgeBottom = bottom;
}

// --- Input -------------------------------------------------------------------------------------

bool EditWnd::TypeChar(int32_t key) {
    char c = 0;
    // The cast matters where char is signed: a character such as 0xE9 would be -23 there and fail
    // the test as a control character. False tells the caller that the key types nothing.
    if (key < 0 || !KeyToChar(uint32_t(key), c) || static_cast<unsigned char>(c) < 32) return false;
    // A forbidden character is reported with the event and counts as handled, though the text
    // stays unchanged. A character refused by the text limit is likewise handled.
    if (m_forbiddenChars.find(c) != std::string::npos) {
        const char one[2] = {c, '\0'};
        UiValue value1;
        value1.SetString(one);
        SendEvent(kUiEvEditInvalidInput, value1);
        return true;
    }
    const char one[2] = {c, '\0'};
    ReplaceSel(one, 0);
    return true;
}

bool EditWnd::OnKeyboardKeyDown(int32_t key, int32_t flags) {
    (void)flags;
    // Focus movement comes first, so a key that moves the focus never edits the text.
    if (MoveFocusByKey(key)) return true;
    const bool shift = editwnd::IsKeyHeld(KEY_SHIFT);
    const bool ctrl = editwnd::IsKeyHeld(KEY_CTRL);
    // Keeps the start in a local, because DeleteText resets the selection before the caret is
    // moved there.
    const auto deleteSelection = [this] {
        const int32_t start = m_selStart;
        DeleteText(start, m_selEnd - start, 0);
        MoveCaret(start, false);
    };
    switch (key) {
    case kKeyBackspace:
        if (HasSelection()) {
            deleteSelection();
        } else {
            // The caret as it stood: the deletion may clamp it.
            const int32_t caret = m_caretPos;
            // At the start of the text this gives -1 without Ctrl: DeleteText then refuses the
            // position and MoveCaret clamps it back to 0.
            const int32_t start = ctrl ? PrevWordStart(caret) : caret - 1;
            DeleteText(start, caret - start, 0);
            MoveCaret(start, false);
        }
        return true;
    case kKeyEnd:
        MoveCaret(GetTextLength(), shift);
        return true;
    case kKeyHome:
        MoveCaret(0, shift);
        return true;
    case kKeyLeft:
        MoveCaret(ctrl ? PrevWordStart(m_caretPos) : m_caretPos - 1, shift);
        return true;
    case kKeyRight:
        MoveCaret(ctrl ? NextWordStart(m_caretPos) : m_caretPos + 1, shift);
        return true;
    // Ctrl copies and Shift pastes. With both held Ctrl wins, and the plain key is swallowed
    // without effect.
    case kKeyInsert:
        if (ctrl)
            Copy();
        else if (shift)
            Paste(0);
        return true;
    // The caret stays in place, since the text after it moves up. At the end of the text
    // DeleteText finds nothing to remove, so no event is sent.
    case kKeyDelete:
        if (HasSelection())
            deleteSelection();
        else
            DeleteText(m_caretPos, ctrl ? NextWordStart(m_caretPos) - m_caretPos : 1, 0);
        return true;
    case kKeyC:
        if (ctrl)
            Copy();
        else
            TypeChar(key);
        return true;
    case kKeyV:
        if (ctrl)
            Paste(0);
        else
            TypeChar(key);
        return true;
    case kKeyX:
        if (ctrl)
            Cut(0);
        else
            TypeChar(key);
        return true;
    default:
        return TypeChar(key);
    }
}

bool EditWnd::OnMouseLButtonDown(float x, float y, int32_t flags) {
    (void)y;
    (void)flags;
    UiManager* ui = UiManager::Get();
    // Has to be read before the focus is requested, as it is what tells a press that brings the
    // focus from one in a box that already had it.
    const bool hadFocus = ui && ui->GetKeyboardFocus() == GetHandle();
    if (m_style & kStyleFocusOnLButton) FocusSelfOrAncestor();
    // The press that gives the focus leaves caret and selection to it.
    if (!hadFocus && ui && ui->GetKeyboardFocus() == GetHandle()) return false;
    // Shift extends the selection from the old caret; without it the old selection is dropped and
    // a drag starts from here.
    MoveCaret(GetCharIndexAtX(x, GetEditText()), editwnd::IsKeyHeld(KEY_SHIFT));
    if (!m_mouseSelecting) {
        if (ui) ui->CaptureMouse(GetHandle());
        m_mouseSelecting = true;
    }
    return false;
}

bool EditWnd::OnMouseMove(float x, float y, float dx, float dy, int32_t flags) {
    (void)y;
    (void)dx;
    (void)dy;
    (void)flags;
    // Always extends, so the selection runs from the place of the press to the pointer. Moving
    // back across that place turns the selection around, because MoveCaret keeps the anchor.
    if (m_mouseSelecting) MoveCaret(GetCharIndexAtX(x, GetEditText()), true);
    return false;
}

bool EditWnd::OnMouseLButtonUp(float x, float y, int32_t flags) {
    (void)x;
    (void)y;
    (void)flags;
    if (m_mouseSelecting) EndMouseSelecting();
    return false;
}

// Selects the word at the pointer together with the space after it: a double click inside "ab" of
// "ab cd" gives 0 to 3. The caret goes to the selection's end, so a later extension moves that end
// and keeps the start.
bool EditWnd::OnMouseLButtonDblClick(float x, float y, int32_t flags) {
    (void)y;
    (void)flags;
    if (GetTextLength() == 0) return false;
    const int32_t pos = GetCharIndexAtX(x, GetEditText());
    const int32_t start = PrevWordStart(pos);
    const int32_t end = NextWordStart(pos);
    SetCaret(end);
    SetSelection(start, end);
    return false;
}

// Releases the capture only if this box still holds it, so a capture taken by another window
// survives. It may be called with no drag running, as hiding the box does.
void EditWnd::EndMouseSelecting() {
    m_mouseSelecting = false;
    UiManager* ui = UiManager::Get();
    if (ui && ui->GetMouseCapture() == GetHandle()) ui->CaptureMouse(kUiNoHandle);
}

// Selects everything if the style asks for it, then puts the caret at the end, which matches the
// selection's end, so Shift with an arrow key shrinks from there. SetCaret starts no blink while
// the caret layer is hidden, so the blink is started here once the layer is visible.
void EditWnd::OnObtainKeyboardFocus() {
    Wnd::OnObtainKeyboardFocus();
    if (m_editStyle & kStyleSelectOnFocus) SetSelection(0, -1);
    SetCaret(GetTextLength());
    if (m_cursorLayer != -1) {
        StopCaretBlink();
        SetLayerVisible(true, m_cursorLayer, kAppearanceNormal);
        StartAnimation(editwnd::kCaretAnimation, 0.0f);
    }
}

// The caret layer and the selection go with the focus, while the caret position is kept.
void EditWnd::OnLostKeyboardFocus() {
    Wnd::OnLostKeyboardFocus();
    StoreSelection(-1, -1);
    if (m_cursorLayer != -1) {
        StopCaretBlink();
        SetLayerVisible(false, m_cursorLayer, kAppearanceNormal);
    }
}

// --- Screen, drawing, loading ------------------------------------------------------------------

void EditWnd::OnAfterShowOnScreen() {
    Wnd::OnAfterShowOnScreen();
    UiManager* ui = UiManager::Get();
    // A box shown without the focus must not show a caret. No UI manager counts as no focus.
    if (m_cursorLayer != -1 && (!ui || ui->GetKeyboardFocus() != GetHandle()))
        SetLayerVisible(false, m_cursorLayer, kAppearanceNormal);
}

void EditWnd::OnAfterHideFromScreen() {
    Wnd::OnAfterHideFromScreen();
    EndMouseSelecting();
}

// Narrows the clip for the text and the selection only, since a scrolled text layer can be wider
// than the text area. The caret and the other layers keep the given clip. The area is moved from
// window to drawing coordinates: a window at 100, 50 and an area at 5, 3 give 105, 53.
void EditWnd::DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) {
    if (index != m_textLayer && index != m_selectionLayer) {
        Wnd::DrawLayer(context, layer, index);
        return;
    }
    WndDrawContext clipped = context;
    const UiRect area{context.rect.left + m_textArea.left, context.rect.top + m_textArea.top,
                      m_textArea.width, m_textArea.height};
    clipped.clip = IntersectRect(context.clip, area);
    Wnd::DrawLayer(clipped, layer, index);
}

bool EditWnd::PostLoad() {
    const bool ok = Wnd::PostLoad();
    // Must come before the layout, because measuring passes the layer's format flags to the font
    // manager.
    MarkTextLayerLiteral();
    RecalcLayot();
    return ok;
}

// --- Properties --------------------------------------------------------------------------------

void EditWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static and shared by all edit boxes, so only the first registration fills it.
    if (s_editProperties.IsFilled()) return;
    s_editProperties.Add(kPropTextLayer, "textLayer", 1);
    s_editProperties.Add(kPropSelectionLayer, "selectionLayer", 1);
    s_editProperties.Add(kPropCursorLayer, "cursorLayer", 1);
    s_editProperties.Add(kPropSelTextColor, "selTextColor", 1);
    s_editProperties.Add(kPropAutoScrollSize, "autoScrollSize", 1);
    s_editProperties.Add(kPropEditStyle, "editStyle", 1);
    s_editProperties.Add(kPropTextLimit, "textLimit", 1);
    s_editProperties.Add(kPropForbiddenChars, "forbiddenChars", 1);
    s_editProperties.Add(kPropTextLayerEdges, "textLayerEdges", 1);
    s_editProperties.Add(kPropCursorSpaceTextTop, "cursorSpaceTextTop", 1);
    s_editProperties.Add(kPropCursorSpaceTextBottom, "cursorSpaceTextBottom", 1);
    s_editProperties.Add(kPropSelSpaceTextTop, "selSpaceTextTop", 1);
    s_editProperties.Add(kPropSelSpaceTextBottom, "selSpaceTextBottom", 1);
    s_editProperties.SetFilled();
}

// Ids outside this class's table belong to Wnd. The default case is reached only by the last id of
// the table, so a newly added property needs a case of its own or it would answer with the
// selection's bottom space.
bool EditWnd::GetProperty(int32_t id, UiValue& out) const {
    if (!s_editProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropTextLayer:
        out.SetInt(m_textLayer);
        return true;
    case kPropSelectionLayer:
        out.SetInt(m_selectionLayer);
        return true;
    case kPropCursorLayer:
        out.SetInt(m_cursorLayer);
        return true;
    case kPropSelTextColor:
        out.SetInt(int32_t(m_selTextColor));
        return true;
    case kPropAutoScrollSize:
        out.SetFloat(m_autoScrollSize);
        return true;
    case kPropEditStyle:
        out.SetString(EditStyleToNames(m_editStyle).c_str());
        return true;
    case kPropTextLimit:
        out.SetInt(m_textLimit);
        return true;
    case kPropForbiddenChars:
        out.SetString(m_forbiddenChars.c_str());
        return true;
    case kPropTextLayerEdges:
        out.SetQuat(m_edgeLeft, m_edgeTop, m_edgeRight, m_edgeBottom);
        return true;
    case kPropCursorSpaceTextTop:
        out.SetFloat(m_cursorSpaceTextTop);
        return true;
    case kPropCursorSpaceTextBottom:
        out.SetFloat(m_cursorSpaceTextBottom);
        return true;
    case kPropSelSpaceTextTop:
        out.SetFloat(m_selSpaceTextTop);
        return true;
    default:
        out.SetFloat(m_selSpaceTextBottom);
        return true;
    }
}

// The default case gives 0.0 for all the sizes. The edit style comes out as a number here, while
// GetProperty gives its names; SetProperty accepts both forms.
bool EditWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_editProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    switch (id) {
    case kPropTextLayer:
    case kPropSelectionLayer:
    case kPropCursorLayer:
    case kPropTextLimit:
        out.SetInt(-1);
        return true;
    case kPropSelTextColor:
        out.SetUInt(0xFFFFFFFFu);
        return true;
    case kPropEditStyle:
        out.SetInt(int32_t(kStyleAutoScroll | kStyleSelectOnFocus));
        return true;
    case kPropForbiddenChars:
        out.SetString("");
        return true;
    case kPropTextLayerEdges:
        out.SetQuat(0.0f, 0.0f, 0.0f, 0.0f);
        return true;
    default:
        out.SetFloat(0.0f);
        return true;
    }
}

// Works in two steps: values without a unit are stored at once, whatever the reference size is,
// and sizes are scaled after it has been tested. Nothing is laid out again here; PostLoad does
// that after loading, and later changes need RecalcLayot.
bool EditWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_editProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    switch (id) {
    case kPropTextLayer:
        m_textLayer = value.ToInt();
        return true;
    case kPropSelectionLayer:
        m_selectionLayer = value.ToInt();
        return true;
    case kPropCursorLayer:
        m_cursorLayer = value.ToInt();
        return true;
    case kPropSelTextColor:
        m_selTextColor = ParseUiColor(value.ToString());
        return true;
    case kPropEditStyle:
        // A string is read as style names and any other kind as the bit mask itself.
        m_editStyle = value.GetKind() == UiValueKind::String ? EditStyleFromNames(value.ToString())
                                                             : uint32_t(value.ToInt());
        return true;
    case kPropTextLimit:
        m_textLimit = value.ToInt();
        return true;
    case kPropForbiddenChars:
        SetForbiddenChars(value.ToString());
        return true;
    default:
        break;
    }
    // The sizes come in the reference screen's units.
    if (!(refWidth > 0.0f) || !(refHeight > 0.0f)) return false;
    // A reference screen half as wide as kUiScreenWidth gives a factor of 2, so a size of 10 is
    // stored as 20. The negated test above also turns away a NaN, which a plain comparison with <=
    // would let through.
    const float sx = kUiScreenWidth / refWidth;
    const float sy = kUiScreenHeight / refHeight;
    switch (id) {
    case kPropAutoScrollSize:
        m_autoScrollSize = value.ToFloat() * sx;
        return true;
    case kPropTextLayerEdges: {
        const Quat edges = value.ToVector4();
        // Left and right scale with the width, top and bottom with the height.
        SetTextLayerEdges(edges.x * sx, edges.y * sy, edges.z * sx, edges.w * sy);
        return true;
    }
    case kPropCursorSpaceTextTop:
        m_cursorSpaceTextTop = value.ToFloat() * sy;
        return true;
    case kPropCursorSpaceTextBottom:
        m_cursorSpaceTextBottom = value.ToFloat() * sy;
        return true;
    case kPropSelSpaceTextTop:
        m_selSpaceTextTop = value.ToFloat() * sy;
        return true;
    default:
        m_selSpaceTextBottom = value.ToFloat() * sy;
        return true;
    }
}

// Appends to the list without clearing it, this class's ids before those of Wnd.
void EditWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    for (const UiPropertyDesc& entry : s_editProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void EditWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_editProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

// Asks this class's table first, so its entry wins over one of the same name in Wnd.
const UiPropertyDesc* EditWnd::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* desc = s_editProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* EditWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_editProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
