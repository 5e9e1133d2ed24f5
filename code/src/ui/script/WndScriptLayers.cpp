// The window's layer methods for scripts (see WndScript.h). Setters take
// their values first, then the layer index (-1: the first layer of the
// setter's kind) and the appearance, and answer the window's setter; the
// queries take the layer index and the appearance and answer what the
// window's getter finds there, or the getter's default.
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/VertexStream.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/EffectsPool.h"
#include "ui/script/WndScriptMethods.h"

namespace kyv::wndscript {

// --- Layer setters ---------------------------------------------------------------------------------

// A setter of one float value.
static int SetLayerFloat(IScriptMethodCall& call, bool (Wnd::*set)(float, int32_t, int32_t)) {
    Wnd* self = SelfOf(call);
    const float value = call.GetFloat(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    // Value, layer and appearance go on in the order the script gave them. The bool the window's
    // setter answers is the script's result, while a missing window gives no result rather than
    // false.
    call.PushBool((self->*set)(value, layer, appearance));
    return 1;
}

// A setter of one int value.
static int SetLayerInt(IScriptMethodCall& call, bool (Wnd::*set)(int32_t, int32_t, int32_t)) {
    Wnd* self = SelfOf(call);
    const int32_t value = call.GetInt(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    // Same order as in SetLayerFloat; the separate helper keeps handles and modes as integers,
    // since a float cannot hold every 32-bit value exactly.
    call.PushBool((self->*set)(value, layer, appearance));
    return 1;
}

// A setter of one string value.
static int SetLayerString(IScriptMethodCall& call, bool (Wnd::*set)(const char*, int32_t, int32_t)) {
    Wnd* self = SelfOf(call);
    const char* value = call.GetString(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    call.PushBool((self->*set)(value, layer, appearance));
    return 1;
}

// One value of the layer's current rectangle replaced (Wnd::SetLayerLeft
// and its siblings take the layer index first).
static int SetLayerRectMember(IScriptMethodCall& call, bool (Wnd::*set)(int32_t, float, int32_t)) {
    Wnd* self = SelfOf(call);
    const float value = call.GetFloat(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    // The first two values change places here, because these setters of Wnd take the layer before
    // the value. Passing them in script order would still compile through implicit conversion: a
    // value of 12.5 for layer 2 would turn into the value 2 for layer 12.
    call.PushBool((self->*set)(layer, value, appearance));
    return 1;
}

// A spacing setter: an int value and no result.
static int SetLayerSpacing(IScriptMethodCall& call, bool (Wnd::*set)(float, int32_t, int32_t)) {
    Wnd* self = SelfOf(call);
    const int32_t value = call.GetInt(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    // Scripts give spacings in whole units, which are converted to float for the window. The
    // setter's bool is dropped, so these methods differ from the other layer setters in giving the
    // script no result.
    if (self) (self->*set)(float(value), layer, appearance);
    return 0;
}

int SetColor(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // The colour is read as an unsigned value and GetColor pushes it unsigned too, so a colour
    // with its top bit set does not turn negative on the way.
    const uint32_t color = UIntArg(call, 1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    call.PushBool(self->SetColor(color, layer, appearance));
    return 1;
}

int SetLayerRect(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const float left = call.GetFloat(1);
    const float top = call.GetFloat(2);
    const float width = call.GetFloat(3);
    const float height = call.GetFloat(4);
    // The rectangle fills arguments 1 to 4, which moves the layer index to 5 and the appearance to
    // 6; in SetLayerRectQuat below they are 2 and 3.
    const int32_t layer = call.GetInt(5);
    const int32_t appearance = call.GetInt(6);
    if (!self) return 0;
    call.PushBool(self->SetLayerRect(UiRect{left, top, width, height}, layer, appearance));
    return 1;
}

// Ends in the same window operation as SetLayerRect; only the form of the rectangle argument
// differs, one Quat instead of four floats.
int SetLayerRectQuat(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const UiRect rect = RectArg(call, 1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    call.PushBool(self->SetLayerRect(rect, layer, appearance));
    return 1;
}

int SetMaskRectQuat(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const UiRect rect = RectArg(call, 1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    call.PushBool(self->SetMaskRect(rect, layer, appearance));
    return 1;
}

// Wnd::SetLayerLeft takes the layer first, so it fits SetLayerRectMember and not SetLayerFloat.
// The difference in signature keeps the two helpers from being mixed up at compile time.
int SetLayerLeft(IScriptMethodCall& call) {
    return SetLayerRectMember(call, &Wnd::SetLayerLeft);
}

int SetLayerTop(IScriptMethodCall& call) {
    return SetLayerRectMember(call, &Wnd::SetLayerTop);
}

int SetLayerWidth(IScriptMethodCall& call) {
    return SetLayerRectMember(call, &Wnd::SetLayerWidth);
}

int SetLayerHeight(IScriptMethodCall& call) {
    return SetLayerRectMember(call, &Wnd::SetLayerHeight);
}

// Written out because no helper above takes a bool value; the argument order is the usual value,
// layer, appearance.
int SetLayerVisible(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool visible = call.GetBool(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    call.PushBool(self->SetLayerVisible(visible, layer, appearance));
    return 1;
}

int SetFrame(IScriptMethodCall& call) {
    return SetLayerString(call, &Wnd::SetFrame);
}

int SetTexture(IScriptMethodCall& call) {
    return SetLayerString(call, &Wnd::SetTexture);
}

// Goes through the int helper, whereas SetTexture takes a string. The queries are split in the
// same way: GetTextureName answers a string and GetTexture an int.
int SetTextureHandle(IScriptMethodCall& call) {
    return SetLayerInt(call, &Wnd::SetTextureHandle);
}

int SetMaskTexture(IScriptMethodCall& call) {
    return SetLayerString(call, &Wnd::SetMaskTexture);
}

int SetMaskTextureHandle(IScriptMethodCall& call) {
    return SetLayerInt(call, &Wnd::SetMaskTextureHandle);
}

int SetTextureU0(IScriptMethodCall& call) {
    return SetLayerFloat(call, &Wnd::SetTextureU0);
}

int SetTextureV0(IScriptMethodCall& call) {
    return SetLayerFloat(call, &Wnd::SetTextureV0);
}

int SetTextureU1(IScriptMethodCall& call) {
    return SetLayerFloat(call, &Wnd::SetTextureU1);
}

int SetTextureV1(IScriptMethodCall& call) {
    return SetLayerFloat(call, &Wnd::SetTextureV1);
}

int SetTextureCoordinates(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // The coordinates come in pairs, u0 and v0 before u1 and v1, and not both u values first. The
    // four floats put the layer at argument 5.
    const float u0 = call.GetFloat(1);
    const float v0 = call.GetFloat(2);
    const float u1 = call.GetFloat(3);
    const float v1 = call.GetFloat(4);
    const int32_t layer = call.GetInt(5);
    const int32_t appearance = call.GetInt(6);
    if (!self) return 0;
    call.PushBool(self->SetTextureCoordinates(u0, v0, u1, v1, layer, appearance));
    return 1;
}

int SetDefaultTextureCoordinates(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // There is no value to read, so the layer index moves up to argument 1 and the appearance to
    // 2, as in the queries.
    const int32_t layer = call.GetInt(1);
    const int32_t appearance = call.GetInt(2);
    if (!self) return 0;
    call.PushBool(self->SetDefaultTextureCoordinates(layer, appearance));
    return 1;
}

int SetText(IScriptMethodCall& call) {
    return SetLayerString(call, &Wnd::SetText);
}

int SetTextHandle(IScriptMethodCall& call) {
    return SetLayerInt(call, &Wnd::SetTextHandle);
}

int SetFont(IScriptMethodCall& call) {
    return SetLayerInt(call, &Wnd::SetFont);
}

int SetTextFormatFlags(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    // The window takes the flags as unsigned, which does not fit the signature SetLayerInt
    // expects, so the body is written out. The cast keeps all 32 bits of the script's int.
    const uint32_t flags = uint32_t(call.GetInt(1));
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    call.PushBool(self->SetTextFormatFlags(flags, layer, appearance));
    return 1;
}

// Goes through the spacing helper, so the script passes a whole number and gets nothing back.
// GetTextCharSpacing is the way to see the value that is in force.
int SetTextCharSpacing(IScriptMethodCall& call) {
    return SetLayerSpacing(call, &Wnd::SetTextCharSpacing);
}

int SetTextWordSpacing(IScriptMethodCall& call) {
    return SetLayerSpacing(call, &Wnd::SetTextWordSpacing);
}

int SetTextLineSpacing(IScriptMethodCall& call) {
    return SetLayerSpacing(call, &Wnd::SetTextLineSpacing);
}

int SetBlendMode(IScriptMethodCall& call) {
    return SetLayerInt(call, &Wnd::SetBlendMode);
}

// --- Layer queries ---------------------------------------------------------------------------------

// Reads argument 0 and the layer index and appearance at `first`; false
// (nothing to push) without a window.
static bool ReadLayerArgs(IScriptMethodCall& call, int32_t first, Wnd*& self, int32_t& layer,
                          int32_t& appearance) {
    // All three outputs are written before the return, whatever it answers, which is why callers
    // may declare them without a value. The appearance is expected directly after the layer index.
    self = SelfOf(call);
    layer = call.GetInt(first);
    appearance = call.GetInt(first + 1);
    return self != nullptr;
}

// T is deduced from the getter, so getters with different return types share this body. The cast
// to int32_t drops a fraction if the getter answers a float, so 2.75 reaches the script as 2, and
// an unsigned value keeps its bits but may read as negative.
template <class T> static int QueryInt(IScriptMethodCall& call, T (Wnd::*get)(int32_t, int32_t) const) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    call.PushInt(int32_t((self->*get)(layer, appearance)));
    return 1;
}

static int QueryFloat(IScriptMethodCall& call, float (Wnd::*get)(int32_t, int32_t) const) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    call.PushFloat((self->*get)(layer, appearance));
    return 1;
}

static int QueryString(IScriptMethodCall& call, const char* (Wnd::*get)(int32_t, int32_t) const) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // The getter's pointer is pushed as it comes, including whatever default the window answers
    // when it finds no such layer.
    call.PushString((self->*get)(layer, appearance));
    return 1;
}

static int QueryRectMember(IScriptMethodCall& call, float UiRect::*member) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // Fetches the whole rectangle and pushes one field of it, so the four single-value queries
    // agree with GetLayerRectQuat, also in the default for a layer that is not found.
    call.PushFloat(self->GetLayerRect(layer, appearance).*member);
    return 1;
}

int GetNumLayers(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetNumLayers());
    return 1;
}

// Unlike the other queries this one takes a mask first, so the layer index is argument 2 and the
// appearance 3, and ReadLayerArgs is not used.
int GetLayer(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t mask = call.GetInt(1);
    const int32_t layer = call.GetInt(2);
    const int32_t appearance = call.GetInt(3);
    if (!self) return 0;
    // A negative appearance is answered with null without asking the window, and still counts as
    // one result. The layer index is not tested, so -1 goes through to the getter. The mask, first
    // for the script, comes last for the window.
    call.PushObject(appearance < 0 ? nullptr : self->GetLayer(layer, appearance, mask));
    return 1;
}

int GetColor(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // QueryInt would not do here, since its cast would turn 0xFF000000 into -16777216. PushUInt
    // keeps it as 4278190080.
    call.PushUInt(self->GetColor(layer, appearance));
    return 1;
}

int GetLayerRectQuat(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    PushRect(call, self->GetLayerRect(layer, appearance));
    return 1;
}

int GetMaskRectQuat(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    PushRect(call, self->GetMaskRect(layer, appearance));
    return 1;
}

// The pointer to member picks the field, as in the window's own GetLeft, but the rectangle is the
// layer's.
int GetLayerLeft(IScriptMethodCall& call) {
    return QueryRectMember(call, &UiRect::left);
}

int GetLayerTop(IScriptMethodCall& call) {
    return QueryRectMember(call, &UiRect::top);
}

int GetLayerWidth(IScriptMethodCall& call) {
    return QueryRectMember(call, &UiRect::width);
}

int GetLayerHeight(IScriptMethodCall& call) {
    return QueryRectMember(call, &UiRect::height);
}

int IsLayerVisible(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    call.PushBool(self->IsLayerVisible(layer, appearance));
    return 1;
}

// Answers a string, while GetFrame below answers a number for the same layer and appearance
// arguments.
int GetFrameName(IScriptMethodCall& call) {
    return QueryString(call, &Wnd::GetFrameName);
}

int GetFrame(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetFrame);
}

int GetTextureName(IScriptMethodCall& call) {
    return QueryString(call, &Wnd::GetTextureName);
}

int GetTexture(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetTexture);
}

int GetMaskTextureName(IScriptMethodCall& call) {
    return QueryString(call, &Wnd::GetMaskTextureName);
}

int GetMaskTexture(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetMaskTexture);
}

int GetTextureU0(IScriptMethodCall& call) {
    return QueryFloat(call, &Wnd::GetTextureU0);
}

int GetTextureV0(IScriptMethodCall& call) {
    return QueryFloat(call, &Wnd::GetTextureV0);
}

int GetTextureU1(IScriptMethodCall& call) {
    return QueryFloat(call, &Wnd::GetTextureU1);
}

int GetTextureV1(IScriptMethodCall& call) {
    return QueryFloat(call, &Wnd::GetTextureV1);
}

// The text lives in appearance 0: the appearance argument is read only.
int GetText(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // The window's getter takes only the layer, so QueryString does not fit its signature.
    call.PushString(self->GetText(layer));
    return 1;
}

int GetTextHandle(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // As in GetText, the appearance is read and then left out, so a script gets the same handle
    // whatever appearance it passes.
    call.PushInt(self->GetTextHandle(layer));
    return 1;
}

int GetFont(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetFont);
}

// Flags with the top bit set come back negative because QueryInt casts to a signed int. The cast
// in SetTextFormatFlags undoes this, so a script can read the flags, change single bits and write
// them back.
int GetTextFormatFlags(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetTextFormatFlags);
}

// Whole numbers in both directions: a spacing set as 3 is handed to the window as 3.0 and is read
// back through an int cast.
int GetTextCharSpacing(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetTextCharSpacing);
}

int GetTextWordSpacing(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetTextWordSpacing);
}

int GetTextLineSpacing(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetTextLineSpacing);
}

int GetBlendMode(IScriptMethodCall& call) {
    return QueryInt(call, &Wnd::GetBlendMode);
}

int GetVertexStream(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // The pointer is pushed without a test, so a layer for which the window answers null still
    // gives one result. UI_VertexStream_GetPos and UI_VertexStream_GetQuadRect work on such a
    // stream.
    call.PushObject(self->GetVertexStream(layer, appearance));
    return 1;
}

int GetPacketDrawing(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    call.PushObject(self->GetPacketDrawing(layer, appearance));
    return 1;
}

// Effect layers live in appearance 0: the appearance argument is read only.
int GetEffectsPool(IScriptMethodCall& call) {
    Wnd* self;
    int32_t layer;
    int32_t appearance;
    if (!ReadLayerArgs(call, 1, self, layer, appearance)) return 0;
    // A pool obtained here belongs to an effect layer and is not in the record of pools made by
    // scripts, so UI_DestroyUiEffectsPool refuses it.
    call.PushObject(self->GetEffectsPool(layer));
    return 1;
}

} // namespace kyv::wndscript
