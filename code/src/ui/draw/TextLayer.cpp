// The text layer and its script methods (see TextLayer.h).
#include "ui/draw/TextLayer.h"

#include <cstring>

#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "text/Font.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/UiDrawer.h"

namespace kyv {

namespace {

// Shows a layer's text by keeping a layout buffer between frames and having the font manager
// refill it only when something that shapes the text has changed. Setters, Load and CopyFrom store
// new values and set one dirty flag; DrawText is where that flag is cleared and the layout is
// made. The shown text comes either from the layer's own string or from a string resource held by
// handle, and setting one drops the other. The script functions at the top are thin wrappers that
// unpack arguments and call the same public methods.
UiResourceManager* TextLayerResources() {
    const UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

TextRect TextRectOf(const UiRect& rect) {
    return TextRect{rect.left, rect.top, rect.width, rect.height};
}

bool UiRectsNearlyEqual(const UiRect& a, const UiRect& b) {
    return TextRectsNearlyEqual(TextRectOf(a), TextRectOf(b));
}

// --- script methods ---

TextLayer* TextLayerSelf(IScriptMethodCall& call) {
    // Argument 0 is the layer and the method's own arguments start at 1. The cast relies on
    // GetObject being asked for TextLayer's class; callers must handle a null result.
    return static_cast<TextLayer*>(call.GetObject(0, TextLayer::s_classInfo));
}

int TextLayerGetText(IScriptMethodCall& call) {
    const TextLayer* self = TextLayerSelf(call);
    call.PushString(self ? self->GetText() : nullptr);
    return 1;
}

int TextLayerSetText(IScriptMethodCall& call) {
    const char* text = call.GetString(1);
    if (TextLayer* self = TextLayerSelf(call)) self->SetText(text);
    return 0;
}

int TextLayerGetTextHandle(IScriptMethodCall& call) {
    const TextLayer* self = TextLayerSelf(call);
    call.PushInt(self ? self->GetTextHandle() : -1);
    return 1;
}

int TextLayerSetTextHandle(IScriptMethodCall& call) {
    const int32_t handle = call.GetInt(1);
    if (TextLayer* self = TextLayerSelf(call)) self->SetTextHandle(handle);
    return 0;
}

int TextLayerGetTextFormatFlags(IScriptMethodCall& call) {
    const TextLayer* self = TextLayerSelf(call);
    call.PushInt(self ? int32_t(self->GetFormatFlags()) : 0);
    return 1;
}

int TextLayerSetTextFormatFlags(IScriptMethodCall& call) {
    const int32_t flags = call.GetInt(1);
    // Scripts pass signed integers, so the flags are cast both ways; the bits stay the same.
    if (TextLayer* self = TextLayerSelf(call)) self->SetFormatFlags(uint32_t(flags));
    return 0;
}

int TextLayerGetFont(IScriptMethodCall& call) {
    const TextLayer* self = TextLayerSelf(call);
    call.PushInt(self ? self->GetFontHandle() : -1);
    return 1;
}

int TextLayerSetFont(IScriptMethodCall& call) {
    const int32_t handle = call.GetInt(1);
    TextLayer* self = TextLayerSelf(call);
    call.PushBool(self && self->SetFont(handle));
    return 1;
}

// The accessor is a template argument, so each spacing gets a plain function of its own that fits
// the export table. Without a layer the answer is kFontSpacing, the same value an untouched layer
// reports.
template <int32_t (TextLayer::*Get)() const> int TextLayerGetSpacing(IScriptMethodCall& call) {
    const TextLayer* self = TextLayerSelf(call);
    call.PushInt(self ? (self->*Get)() : TextLayer::kFontSpacing);
    return 1;
}

template <void (TextLayer::*Set)(int32_t)> int TextLayerSetSpacing(IScriptMethodCall& call) {
    const int32_t value = call.GetInt(1);
    if (TextLayer* self = TextLayerSelf(call)) (self->*Set)(value);
    return 0;
}

int TextLayerResizeTextFormatStructure(IScriptMethodCall& call) {
    const int32_t lines = call.GetInt(1);
    const int32_t runs = call.GetInt(2);
    if (TextLayer* self = TextLayerSelf(call)) self->ResizeTextFormatStructure(lines, runs);
    return 0;
}

// The names are what scripts call, so renaming one breaks scripts that use it. The null pair
// closes the table and must stay last.
const ScriptExportEntry s_textLayerExports[] = {
    {"GetText", &TextLayerGetText},
    {"SetText", &TextLayerSetText},
    {"GetTextHandle", &TextLayerGetTextHandle},
    {"SetTextHandle", &TextLayerSetTextHandle},
    {"GetTextFormatFlags", &TextLayerGetTextFormatFlags},
    {"SetTextFormatFlags", &TextLayerSetTextFormatFlags},
    {"GetFont", &TextLayerGetFont},
    {"SetFont", &TextLayerSetFont},
    {"GetCharSpacing", &TextLayerGetSpacing<&TextLayer::GetCharSpacing>},
    {"SetCharSpacing", &TextLayerSetSpacing<&TextLayer::SetCharSpacing>},
    {"GetWordSpacing", &TextLayerGetSpacing<&TextLayer::GetWordSpacing>},
    {"SetWordSpacing", &TextLayerSetSpacing<&TextLayer::SetWordSpacing>},
    {"GetLineSpacing", &TextLayerGetSpacing<&TextLayer::GetLineSpacing>},
    {"SetLineSpacing", &TextLayerSetSpacing<&TextLayer::SetLineSpacing>},
    {"ResizeTextFormatStructure", &TextLayerResizeTextFormatStructure},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(TextLayer, WndLayer, s_textLayerExports)

WndLayer* CreateTextLayer() {
    return new TextLayer();
}

TextLayer::TextLayer() : WndLayer(kTypeText) {
    SetClass(&s_classInfo);
    // Starting values until a font is chosen; SetFont overwrites both fields.
    m_font.scaledForResolution = true;
    m_font.height = -1.0f;
}

TextLayer::~TextLayer() {
    // The layout buffer belongs to this layer alone and is deleted, while the string resource is
    // shared, so only the layer's reference on it is given back.
    DeleteLayout();
    ReleaseTextHandle();
}

void TextLayer::SetRect(const UiRect& rect) {
    WndLayer::SetRect(rect);
    m_layoutDirty = true;
}

void TextLayer::SetColor(uint32_t color) {
    WndLayer::SetColor(color);
    m_layoutDirty = true;
}

void TextLayer::Draw(const LayerDrawRects& rects) {
    DrawText(rects, GetText());
}

void TextLayer::OnResetDevice() {
    m_layoutDirty = true;
}

void TextLayer::RestoreResources() {
    m_layoutDirty = true;
}

const char* TextLayer::GetText() const {
    // A held handle takes precedence over m_text. The returned pointer is borrowed: for the own
    // text it is valid only until m_text changes.
    if (m_textHandle == -1) return m_text.c_str();
    const UiManager* manager = UiManager::Get();
    return manager ? manager->GetStringByHandle(m_textHandle) : "BAD_STRING_HANDLE";
}

void TextLayer::SetText(const char* text) {
    // Copied before the handle is released, because the caller may pass a pointer got from
    // GetText, which can belong to the very resource that is about to be released.
    m_text = text ? text : "";
    ReleaseTextHandle();
    m_layoutDirty = true;
}

void TextLayer::SetTextHandle(int32_t handle) {
    m_text.clear();
    ReleaseTextHandle();
    m_textHandle = handle;
    if (UiResourceManager* resources = TextLayerResources(); resources && handle != -1)
        resources->ReferenceResourceHandle(handle);
    m_layoutDirty = true;
}

void TextLayer::ReleaseTextHandle() {
    // -1 stands for no handle, and the field returns to it below, so calling this twice gives the
    // reference back once.
    if (m_textHandle != -1)
        if (UiResourceManager* resources = TextLayerResources())
            resources->ReleaseResourceHandle(m_textHandle);
    m_textHandle = -1;
}

bool TextLayer::SetFont(int32_t fontHandle) {
    m_font.patternName = "";
    m_font.scaledForResolution = false;
    m_font.height = 0.0f;
    // The height stays 0 when the handle is -1 or the font manager does not know it. The handle is
    // stored either way, so a true result does not prove that the font exists.
    if (fontHandle != -1)
        if (const FontManager* fonts = GetFontManager())
            if (const Font* font = fonts->GetFontByHandle(fontHandle))
                m_font.height = font->m_requestedHeight;
    m_font.fontHandle = fontHandle;
    m_layoutDirty = true;
    return fontHandle != -1;
}

void TextLayer::SetFormatFlags(uint32_t flags) {
    m_formatFlags = flags;
    m_layoutDirty = true;
}

void TextLayer::SetCharSpacing(int32_t value) {
    m_charSpacing = value;
    m_layoutDirty = true;
}

void TextLayer::SetWordSpacing(int32_t value) {
    m_wordSpacing = value;
    m_layoutDirty = true;
}

void TextLayer::SetLineSpacing(int32_t value) {
    m_lineSpacing = value;
    m_layoutDirty = true;
}

void TextLayer::DeleteLayout() {
    // Clearing the remembered text along with the buffer keeps the two in step: any text DrawText
    // accepts is non-empty, so it differs from the cleared one and forces a new layout.
    delete m_layout;
    m_layout = nullptr;
    m_laidOutText.clear();
}

void TextLayer::EnsureLayoutCapacity(int32_t lines, int32_t runsPerLine) {
    // Counts compare as the font manager's buffer classes read them: a
    // negative count asks for the largest class.
    if (m_layout && (uint32_t(m_layout->GetLineCapacity()) < uint32_t(lines) ||
                     uint32_t(m_layout->GetRunCapacity()) < uint32_t(runsPerLine)))
        DeleteLayout();
    if (!m_layout)
        if (FontManager* fonts = GetFontManager())
            fonts->CreateTextLayoutBuffer(m_layout, lines, runsPerLine);
    m_layoutDirty = true;
}

// Scripts reach the capacity check through this. With a buffer of 4 lines by 8 runs, a request for
// 2 by 16 replaces it because 8 is below 16, while a request for 2 by 8 keeps it.
void TextLayer::ResizeTextFormatStructure(int32_t lines, int32_t runsPerLine) {
    EnsureLayoutCapacity(lines, runsPerLine);
}

void TextLayer::DrawText(const LayerDrawRects& rects, const char* text) {
    if (!text || !text[0]) return;
    FontManager* fonts = GetFontManager();
    if (!fonts) return;
    // The comparison is against the rectangles of the last layout, not of the last draw, so tiny
    // moves add up. With steps of 0.0004 the third one, 0.0012 away, passes the 0.001 tolerance
    // and triggers a layout.
    const bool moved = !UiRectsNearlyEqual(rects.rect, m_laidOutRects.rect) ||
                       !UiRectsNearlyEqual(rects.clip, m_laidOutRects.clip);
    if (moved) m_laidOutRects = rects;
    // The laid-out runs index the text they were made from, so a text that
    // changed without the layer knowing (another appearance's text, a
    // reloaded string) is laid out again too.
    if (moved || m_layoutDirty || m_laidOutText != text) {
        // The layer keeps its own copy because the caller's pointer may not outlive this call,
        // while DrawLayout needs the same characters on later frames.
        m_laidOutText = text;
        const TextRect rect = TextRectOf(m_laidOutRects.rect);
        const TextRect clip = TextRectOf(m_laidOutRects.clip);
        fonts->LayoutText(m_layout, m_laidOutText.c_str(), m_font.fontHandle, rect, m_color,
                          int32_t(m_formatFlags), &clip, m_charSpacing, m_wordSpacing, m_lineSpacing);
        m_layoutDirty = false;
    }
    // What the drawer queued goes out first, so it stays below the text.
    UiDrawer* drawer = UiDrawer::Get();
    if (drawer) drawer->EndUiDrawing();
    // The blend mode is applied at draw time and is not part of the layout, so changing it needs
    // no new layout. Alpha is set again afterwards so that later texts do not inherit this layer's
    // mode.
    const bool ownBlend = m_blendMode != kBlendAlpha;
    if (ownBlend) fonts->SetBlendMode(m_blendMode);
    fonts->DrawLayout(m_laidOutText.c_str(), m_font.fontHandle, m_layout);
    if (ownBlend) fonts->SetBlendMode(kBlendAlpha);
    if (drawer) drawer->BeginUiDrawing();
}

bool TextLayer::Load(const ScriptDict& desc, bool stretch) {
    if (!WndLayer::Load(desc, stretch)) return false;
    // From here on a bad key only clears this result and reading continues, so one faulty entry
    // does not stop the others from being applied.
    bool ok = true;
    const char* text = nullptr;
    if (desc.GetString("text", text)) {
        // "^name" of a known STRING resource; anything else (also "^" alone
        // or an unknown name) is the layer's own text, shown as written.
        const int32_t handle = StringHandleFromText(text);
        if (handle != -1)
            SetTextHandle(handle);
        else
            SetText(text);
    }
    int32_t flags = 0;
    if (desc.GetInt("formatFlags", flags)) SetFormatFlags(uint32_t(flags));
    ScriptDict sizes;
    if (desc.GetTable("formatInfoSz", sizes)) {
        int32_t lines = 0;
        int32_t runs = 0;
        // Both entries must be present and readable as integers: {4, 16} asks for 4 lines of 16
        // runs, while {4} leaves the buffer alone and makes the load fail.
        if (sizes.GetSize() == 2 && sizes.GetIntAt(0, lines) && sizes.GetIntAt(1, runs))
            EnsureLayoutCapacity(lines, runs);
        else
            ok = false;
    }
    ScriptDict font;
    if (desc.GetTable("font", font)) {
        if (!m_font.Read(font)) ok = false;
        // Set even when Read fails, since m_font may have been partly filled by then.
        m_layoutDirty = true;
    } else if (m_font.fontHandle == -1) {
        ok = false;
    }
    // One variable serves all three keys; its value is used only when the lookup succeeds, so a
    // missing key leaves that spacing as it was.
    int32_t spacing = 0;
    if (desc.GetInt("charSpacing", spacing)) SetCharSpacing(spacing);
    if (desc.GetInt("wordSpacing", spacing)) SetWordSpacing(spacing);
    if (desc.GetInt("lineSpacing", spacing)) SetLineSpacing(spacing);
    return ok;
}

bool TextLayer::CopyFrom(const WndLayer* other) {
    return CopyFrom(other, true);
}

bool TextLayer::CopyFrom(const WndLayer* other, bool copyText) {
    if (!WndLayer::CopyFrom(other)) return false;
    // The class must match exactly, since the cast below reads TextLayer fields. The common part
    // has already been copied when this fails, so a false result does not mean the layer is
    // unchanged.
    if (other->GetClass() != &s_classInfo) return false;
    const TextLayer& source = *static_cast<const TextLayer*>(other);
    if (copyText) {
        // Both values are copied out first because the setters clear m_text and m_textHandle,
        // which are also the source's fields if a layer is copied onto itself.
        const std::string text = source.m_text;
        const int32_t handle = source.m_textHandle;
        if (handle != -1)
            SetTextHandle(handle);
        else
            SetText(text.c_str());
    }
    // The fields are written directly, without the setters; the single dirty mark at the end
    // covers them all.
    m_formatFlags = source.m_formatFlags;
    m_font = source.m_font;
    m_charSpacing = source.m_charSpacing;
    m_wordSpacing = source.m_wordSpacing;
    m_lineSpacing = source.m_lineSpacing;
    // Only the capacities are taken over, never the other layer's buffer, so each layer keeps
    // deleting its own. The contents are laid out afresh on the next draw.
    if (source.m_layout)
        EnsureLayoutCapacity(source.m_layout->GetLineCapacity(), source.m_layout->GetRunCapacity());
    else
        DeleteLayout();
    m_layoutDirty = true;
    return true;
}

} // namespace kyv
