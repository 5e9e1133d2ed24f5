// The script class FontManager: 19 methods called on the manager object.
//
// Argument kinds: int = a number truncated toward zero to 32 bits; unsigned
// (colours, flags, alpha) = the same conversion read as unsigned, so values
// up to 0xFFFFFFFF keep their bits; rect = a Quat whose components are x, y,
// width, height. Rect results are pushed as a new Quat. Arguments are read
// from the last to the first, so a wrong type is reported for the last bad
// argument; the object itself (argument 0) is read last.
#include "core/Math.h"
#include "script/ScriptCall.h"
#include "text/Font.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"

namespace kyv {

namespace {

// Plain copy of a rectangle argument. The member order must stay x, y, width, height, because
// ReadRect fills it by position from the four floats.
struct Rect4 {
    float x, y, width, height;
};

// Copies the four components out at once, so no caller holds the call's own pointer while it reads
// further arguments.
Rect4 ReadRect(IScriptMethodCall& call, int32_t i) {
    const float* q = call.GetQuat(i);
    return Rect4{q[0], q[1], q[2], q[3]};
}

// The cast wraps modulo 2^32, so a script value of -1 arrives as 0xFFFFFFFF.
uint32_t ReadUnsigned(IScriptMethodCall& call, int32_t i) {
    return uint32_t(call.GetInt(i));
}

// Reads argument 0 against the FontManager class info, which the downcast relies on. Methods that
// use the pointer test it for null first, and then either push a fallback value or do nothing.
FontManager* Self(IScriptMethodCall& call) {
    return static_cast<FontManager*>(call.GetObject(0, FontManager::s_classInfo));
}

void PushRect(IScriptMethodCall& call, const TextRect& rect) {
    call.PushQuat(Quat(rect.x, rect.y, rect.width, rect.height));
}

// The arguments every text query shares after its indexes and handle: rect,
// flags, clip rect, three spacings, starting at `first`.
struct LayoutArgs {
    Rect4 rect;
    // Held unsigned here, but the manager's queries are given a signed value, so callers cast it
    // back with int32_t; the round trip keeps the bits.
    uint32_t flags;
    Rect4 clip;
    int32_t charSpacing, wordSpacing, lineSpacing;
};

// Takes six consecutive arguments: with first = 3 the rect is 3, the flags 4, the clip rect 5 and
// the spacings 6, 7 and 8. As these are the tail of the argument list, a caller must run this
// before reading its own lower-numbered arguments, or the last-to-first order breaks.
LayoutArgs ReadLayoutArgs(IScriptMethodCall& call, int32_t first) {
    LayoutArgs args{};
    args.lineSpacing = call.GetInt(first + 5);
    args.wordSpacing = call.GetInt(first + 4);
    args.charSpacing = call.GetInt(first + 3);
    args.clip = ReadRect(call, first + 2);
    args.flags = ReadUnsigned(call, first + 1);
    args.rect = ReadRect(call, first);
    return args;
}

// Each argument goes into its own local before the call, because C++ does not fix the evaluation
// order of function arguments and the reads must run from last to first. The returned 1 matches
// the single pushed value; methods that push nothing return 0.
int ScriptObtainFontHandleByPatternName(IScriptMethodCall& call) {
    const bool scaled = call.GetBool(3);
    const float height = call.GetFloat(2);
    const char* name = call.GetString(1);
    FontManager* self = Self(call);
    call.PushInt(self ? self->ObtainFontHandleByPatternName(name, height, scaled) : -1);
    return 1;
}

// The nine script arguments have the same order as the parameters of ObtainFontHandleByFontDesc,
// from fontName at 1 to scaled at 9. A parameter inserted in the middle shifts the number of every
// read for the ones after it.
int ScriptObtainFontHandleByFontDesc(IScriptMethodCall& call) {
    const bool scaled = call.GetBool(9);
    const float height = call.GetFloat(8);
    const bool isSystem = call.GetBool(7);
    const bool isHieroglyphic = call.GetBool(6);
    const int32_t codePage = call.GetInt(5);
    const bool isMonospaced = call.GetBool(4);
    const int32_t creationType = call.GetInt(3);
    const int32_t style = call.GetInt(2);
    const char* fontName = call.GetString(1);
    FontManager* self = Self(call);
    call.PushInt(self ? self->ObtainFontHandleByFontDesc(fontName, style, creationType, isMonospaced,
                                                         codePage, isHieroglyphic, isSystem, height, scaled)
                      : -1);
    return 1;
}

// ReadLayoutArgs does not fit here: the colour at 4 sits between the rect at 3 and the flags at 5,
// while that helper expects rect and flags side by side.
int ScriptDrawText(IScriptMethodCall& call) {
    const int32_t lineSpacing = call.GetInt(9);
    const int32_t wordSpacing = call.GetInt(8);
    const int32_t charSpacing = call.GetInt(7);
    const Rect4 clip = ReadRect(call, 6);
    const int32_t flags = call.GetInt(5);
    const uint32_t colour = ReadUnsigned(call, 4);
    const Rect4 rect = ReadRect(call, 3);
    const int32_t handle = call.GetInt(2);
    const char* text = call.GetString(1);
    FontManager* self = Self(call);
    call.PushInt(self ? self->DrawText(text, handle, rect.x, rect.y, rect.width, rect.height, colour, flags,
                                       clip.x, clip.y, clip.width, clip.height, charSpacing, wordSpacing,
                                       lineSpacing)
                      : -1);
    return 1;
}

// The result starts as a zero rectangle and is pushed whether or not there is a manager, so the
// script gets a Quat either way.
int ScriptMeasureText(IScriptMethodCall& call) {
    const LayoutArgs args = ReadLayoutArgs(call, 3);
    const int32_t handle = call.GetInt(2);
    const char* text = call.GetString(1);
    FontManager* self = Self(call);
    TextRect out{};
    if (self) {
        self->MeasureText(out, text, handle, args.rect.x, args.rect.y, args.rect.width, args.rect.height,
                          int32_t(args.flags), args.clip.x, args.clip.y, args.clip.width, args.clip.height,
                          args.charSpacing, args.wordSpacing, args.lineSpacing);
    }
    PushRect(call, out);
    return 1;
}

int ScriptGetFontSymbolHeight(IScriptMethodCall& call) {
    const int32_t handle = call.GetInt(1);
    FontManager* self = Self(call);
    call.PushFloat(self ? self->GetFontSymbolHeight(handle) : 0.0f);
    return 1;
}

int ScriptGetFontSymbolAverageWidth(IScriptMethodCall& call) {
    const int32_t handle = call.GetInt(1);
    FontManager* self = Self(call);
    call.PushFloat(self ? self->GetFontSymbolAverageWidth(handle) : 0.0f);
    return 1;
}

int ScriptSetBlendMode(IScriptMethodCall& call) {
    const int32_t mode = call.GetInt(1);
    if (FontManager* self = Self(call)) self->SetBlendMode(mode);
    return 0;
}

int ScriptSetInternalTextAlpha(IScriptMethodCall& call) {
    const uint32_t alpha = ReadUnsigned(call, 2);
    const char* text = call.GetString(1);
    // The rewriting is a free function and needs no manager; argument 0 is still read here, last,
    // as in the other methods.
    Self(call);
    call.PushString(SetInternalTextAlpha(text, alpha)); // nil when nothing was rewritten
    return 1;
}

int ScriptGetStringsNumber(IScriptMethodCall& call) {
    const LayoutArgs args = ReadLayoutArgs(call, 3);
    const int32_t handle = call.GetInt(2);
    const char* text = call.GetString(1);
    FontManager* self = Self(call);
    // Without a manager the count is 0, not the -1 that the handle and index queries push.
    call.PushInt(self ? self->GetStringsNumber(text, handle, args.rect.x, args.rect.y, args.rect.width,
                                               args.rect.height, int32_t(args.flags), args.clip.x,
                                               args.clip.y, args.clip.width, args.clip.height,
                                               args.charSpacing, args.wordSpacing, args.lineSpacing)
                      : 0);
    return 1;
}

int ScriptGetStringRect(IScriptMethodCall& call) {
    // The line index at 2 moves the handle to 3, so the layout arguments fill 4 to 9.
    const LayoutArgs args = ReadLayoutArgs(call, 4);
    const int32_t handle = call.GetInt(3);
    const int32_t lineIndex = call.GetInt(2);
    const char* text = call.GetString(1);
    FontManager* self = Self(call);
    TextRect out{};
    if (self) {
        self->GetStringRect4(out, text, lineIndex, handle, args.rect.x, args.rect.y, args.rect.width,
                             args.rect.height, int32_t(args.flags), args.clip.x, args.clip.y, args.clip.width,
                             args.clip.height, args.charSpacing, args.wordSpacing, args.lineSpacing);
    }
    PushRect(call, out);
    return 1;
}

int ScriptSetPixelAlign(IScriptMethodCall& call) {
    const bool alignY = call.GetBool(2);
    const bool alignX = call.GetBool(1);
    if (FontManager* self = Self(call)) self->SetPixelAlign(alignX, alignY);
    return 0;
}

int ScriptGetSubstringRect(IScriptMethodCall& call) {
    // Two character indexes come before the handle, which moves the layout arguments to 5 to 10.
    const LayoutArgs args = ReadLayoutArgs(call, 5);
    const int32_t handle = call.GetInt(4);
    const int32_t lastChar = call.GetInt(3);
    const int32_t firstChar = call.GetInt(2);
    const char* text = call.GetString(1);
    FontManager* self = Self(call);
    TextRect out{};
    if (self) {
        self->GetSubstringRect4(out, text, firstChar, lastChar, handle, args.rect.x, args.rect.y,
                                args.rect.width, args.rect.height, int32_t(args.flags), args.clip.x,
                                args.clip.y, args.clip.width, args.clip.height, args.charSpacing,
                                args.wordSpacing, args.lineSpacing);
    }
    PushRect(call, out);
    return 1;
}

// The five methods (text, index, handle, layout arguments) -> int.
template <int32_t kWhich> int ScriptCharOrLineId(IScriptMethodCall& call) {
    const LayoutArgs args = ReadLayoutArgs(call, 4);
    const int32_t handle = call.GetInt(3);
    const int32_t index = call.GetInt(2);
    const char* text = call.GetString(1);
    FontManager* self = Self(call);
    // kWhich tells the manager which of the five questions to answer. The index is passed on
    // unchanged, so whether it counts characters or lines depends on that number.
    call.PushInt(self ? self->GetCharOrLineId4(kWhich, text, index, handle, args.rect.x, args.rect.y,
                                               args.rect.width, args.rect.height, int32_t(args.flags),
                                               args.clip.x, args.clip.y, args.clip.width, args.clip.height,
                                               args.charSpacing, args.wordSpacing, args.lineSpacing)
                      : -1);
    return 1;
}

int ScriptGetFontByHandle(IScriptMethodCall& call) {
    const int32_t handle = call.GetInt(1);
    FontManager* self = Self(call);
    // A null object is pushed when there is no manager, which keeps the result count at 1.
    call.PushObject(self ? self->GetFontByHandle(handle) : nullptr);
    return 1;
}

int ScriptLoadFonts(IScriptMethodCall& call) {
    const bool loadAll = call.GetBool(2);
    const char* folder = call.GetString(1);
    FontManager* self = Self(call);
    call.PushBool(self ? self->LoadFonts(folder, loadAll) : false);
    return 1;
}

// Binds script names to functions. The five ScriptCharOrLineId rows differ only in the template
// number, so swapping two numbers still compiles but answers a different question. The null pair
// ends the table and must stay last.
const ScriptExportEntry s_fontManagerExports[] = {
    {"ObtainFontHandleByPatternName", &ScriptObtainFontHandleByPatternName},
    {"ObtainFontHandleByFontDesc", &ScriptObtainFontHandleByFontDesc},
    {"DrawText", &ScriptDrawText},
    {"MeasureText", &ScriptMeasureText},
    {"GetFontSymbolHeight", &ScriptGetFontSymbolHeight},
    {"GetFontSymbolAverageWidth", &ScriptGetFontSymbolAverageWidth},
    {"SetBlendMode", &ScriptSetBlendMode},
    {"SetInternalTextAlpha", &ScriptSetInternalTextAlpha},
    {"GetStringsNumber", &ScriptGetStringsNumber},
    {"GetStringRect", &ScriptGetStringRect},
    {"SetPixelAlign", &ScriptSetPixelAlign},
    {"GetSubstringRect", &ScriptGetSubstringRect},
    {"GetStringIdForChar", &ScriptCharOrLineId<0>},
    {"GetFirstCharIdForString", &ScriptCharOrLineId<1>},
    {"GetLastCharIdForString", &ScriptCharOrLineId<2>},
    {"GetFirstVisibleCharIdForString", &ScriptCharOrLineId<3>},
    {"GetLastVisibleCharIdForString", &ScriptCharOrLineId<4>},
    {"GetFontByHandle", &ScriptGetFontByHandle},
    {"LoadFonts", &ScriptLoadFonts},
    {nullptr, nullptr},
};

} // namespace

// The functions above have internal linkage, so scripts reach them through the table handed over
// here.
KYV_IMPLEMENT_CLASS(FontManager, kyv::kyvUnk, s_fontManagerExports)

} // namespace kyv
