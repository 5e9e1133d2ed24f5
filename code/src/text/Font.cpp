// The script class Font: a font handle's record and its read-only methods.
#include "text/Font.h"

#include "script/ScriptCall.h"
#include "text/FontInternal.h"
#include "platform/glyphs/CodePages.h"

namespace kyv {

// The lookup gives a negative number for a code page it does not know. Since that becomes 0 here,
// a caller cannot tell an unknown code page from a real id of 0.
int32_t Font::GetCharset() const {
    const int32_t charset = glyphs::CharsetFromCodePage(m_desc.codePage);
    return charset < 0 ? 0 : charset;
}

// Reads the atlas itself, not m_requestedHeight, so the two may differ.
float Font::GetFontSize() const {
    return m_atlas ? m_atlas->GetHeight() : 0.0f;
}

bool Font::IsSecondary() const {
    return m_atlas && m_atlas->IsSecondary();
}

namespace {

// The object the method was called on; null only for a nil self.
const Font* Self(IScriptMethodCall& call) {
    // Argument 0 is the object itself. Asking for it by Font's class info is what the static_cast
    // relies on.
    return static_cast<const Font*>(call.GetObject(0, Font::s_classInfo));
}

// Lets the script methods skip a null check: on a nil self they read a default-built Font and so
// return handle -1, empty strings, zeros and false. The record is shared by all such calls and is
// const, so none of them can change it.
const Font& SelfOrEmpty(IScriptMethodCall& call) {
    static const Font kEmpty;
    const Font* font = Self(call);
    return font ? *font : kEmpty;
}

// As in the methods below, the returned 1 is the number of values pushed; the two must stay equal.
int MethodGetFontHandle(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_handle);
    return 1;
}

int MethodGetName(IScriptMethodCall& call) {
    call.PushString(SelfOrEmpty(call).m_desc.fontName.c_str());
    return 1;
}

int MethodGetStyle(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_desc.style);
    return 1;
}

int MethodGetCreationType(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_desc.creationType);
    return 1;
}

int MethodIsMonospaced(IScriptMethodCall& call) {
    call.PushBool(SelfOrEmpty(call).m_desc.isMonospaced);
    return 1;
}

// Gives the derived id, where MethodGetCodePage gives the stored number: for code page 1251 they
// return 204 and 1251.
int MethodGetCharset(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).GetCharset());
    return 1;
}

int MethodGetCodePage(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_desc.codePage);
    return 1;
}

int MethodGetFontSize(IScriptMethodCall& call) {
    call.PushFloat(SelfOrEmpty(call).GetFontSize());
    return 1;
}

// Returns the height as it was asked for, in 1024 x 768 units, even when the font has no atlas and
// GetFontSize gives 0.
int MethodGetFontSize1024x768(IScriptMethodCall& call) {
    call.PushFloat(SelfOrEmpty(call).m_requestedHeight);
    return 1;
}

// A number, not a boolean: 0 still counts as true in a script condition.
int MethodIsScaledForResolution(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_scaledForResolution ? 1 : 0);
    return 1;
}

// Pushes a real boolean, so unlike IsScaledForResolution it can be tested directly in a script
// condition.
int MethodIsSecondary(IScriptMethodCall& call) {
    call.PushBool(SelfOrEmpty(call).IsSecondary());
    return 1;
}

int MethodGetPatternName(IScriptMethodCall& call) {
    call.PushString(SelfOrEmpty(call).m_patternName.c_str());
    return 1;
}

// This and the two spacing methods below return what the pattern set, so 0 can mean either a
// pattern value of 0 or no pattern.
int MethodGetDefaultCharSpacing(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_defaultCharSpacing);
    return 1;
}

int MethodGetDefaultWordSpacing(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_defaultWordSpacing);
    return 1;
}

int MethodGetDefaultLineSpacing(IScriptMethodCall& call) {
    call.PushInt(SelfOrEmpty(call).m_defaultLineSpacing);
    return 1;
}

// Pairs each name scripts call with its function. The null pair marks the end, so a new method
// goes above it.
const ScriptExportEntry s_fontExports[] = {
    {"GetFontHandle", &MethodGetFontHandle},
    {"GetName", &MethodGetName},
    {"GetStyle", &MethodGetStyle},
    {"GetCreationType", &MethodGetCreationType},
    {"IsMonospaced", &MethodIsMonospaced},
    {"GetCharset", &MethodGetCharset},
    {"GetCodePage", &MethodGetCodePage},
    {"GetFontSize", &MethodGetFontSize},
    {"GetFontSize1024x768", &MethodGetFontSize1024x768},
    {"IsScaledForResolution", &MethodIsScaledForResolution},
    {"IsSecondary", &MethodIsSecondary},
    {"GetPatternName", &MethodGetPatternName},
    {"GetDefaultCharSpacing", &MethodGetDefaultCharSpacing},
    {"GetDefaultWordSpacing", &MethodGetDefaultWordSpacing},
    {"GetDefaultLineSpacing", &MethodGetDefaultLineSpacing},
    {nullptr, nullptr},
};

} // namespace

// Ties the table to the class, with kyvUnk as its base; it must come after s_fontExports, which it
// names.
KYV_IMPLEMENT_CLASS(Font, kyv::kyvUnk, s_fontExports)

} // namespace kyv
