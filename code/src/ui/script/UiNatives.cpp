// The UI's global script natives (see UiNatives.h).
#include "ui/script/UiNatives.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/ClassInfo.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/Math.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "text/WStr.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/VertexStream.h"
#include "ui/fx/Effect.h"
#include "ui/fx/EffectsPool.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// What the natives made and scripts have not destroyed yet. Effects are kept
// by serial (other code may destroy them); pools and wide strings only go
// through the natives.
struct ScriptMade {
    // Serials, not pointers, because an effect can be deleted by other code while its entry stays
    // here. A stale serial is looked up again through Effect::FindLive at cleanup, while a stale
    // pointer could not be told from a live one.
    std::vector<uint64_t> effects;
    // Raw owning pointers. An entry is taken out just before its pool is deleted, so a pool still
    // listed is one that cleanup has to delete.
    std::vector<EffectsPool*> pools;
    // Owned in the same way as the pools: DestroyWStr or the final cleanup deletes each entry,
    // whichever comes first.
    std::vector<WStr*> strings;
};

// The single record shared by the create and destroy natives and by DestroyScriptMadeUiObjects. It
// is built on the first call and handed out by reference, so changes made through the result
// persist. Nothing here locks it, so callers have to stay on one thread.
ScriptMade& Made() {
    static ScriptMade made;
    return made;
}

// Removes the first entry equal to the item and reports whether there was one. The pool and string
// natives use the answer as an ownership test: false means that the object is not in the record
// and must not be deleted through them. The search is linear and the order of the remaining
// entries is kept.
template <class T> bool Forget(std::vector<T>& list, const T& item) {
    const auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

// Pairs the type an argument must have with the word the script author sees in the error when it
// does not match.
struct ArgKind {
    ScriptValueType type;
    const char* word;
};
constexpr ArgKind kObject{ScriptValueType::Object, "object"};
// Also stands for integer arguments such as layers, indices, handles and key codes: scripts pass
// them as Number, and the natives read them with GetInt after this check.
constexpr ArgKind kFloat{ScriptValueType::Number, "float"};
constexpr ArgKind kQuatArg{ScriptValueType::Quat, "Quat"};
constexpr ArgKind kString{ScriptValueType::String, "string"};

// The count of the required arguments, then the kind of each in order: -1
// with the message pushed on the first fault, else 0.
int32_t CheckArgs(ScriptCall* call, std::initializer_list<ArgKind> required) {
    // The count is tested before any type, so the loop below never asks for the type of an
    // argument that was not passed. Extra arguments are let through, which is what leaves room for
    // optional ones: UI_SpawnEffect requires two and looks at a third by itself.
    if (call->GetCount() < required.size()) return call->ErrorNotEnough(int32_t(required.size()));
    int32_t i = 0;
    for (const ArgKind& kind : required) {
        if (call->GetType(i) != kind.type) return call->ErrorBadType(i, kind.word);
        ++i;
    }
    return 0;
}

// The optional argument i was passed and is not nil.
bool HasOptional(ScriptCall* call, int32_t i) {
    // The count test comes first, so GetType is reached only for an argument that exists. With two
    // arguments passed, i = 2 gives 2 > 2, which is false, and the type is not read. An explicit
    // nil counts as omitted, so the caller need not check its type.
    return call->GetCount() > uint32_t(i) && call->GetType(i) != ScriptValueType::Nil;
}

// Gives a printable name for error messages in every case: a fixed text for a null object and a
// question mark when the class record or its name is missing. The result is never null, so it can
// go straight into a %s.
const char* ClassNameOf(const kyvUnk* object) {
    if (!object) return "destroyed object";
    const ClassInfo* info = object->GetClass();
    return info && info->m_name ? info->m_name : "?";
}

// Scripts pass a rectangle as one Quat, used here only as a carrier of four floats. The type must
// have been checked already, since the pointer from GetQuat is read without a test.
UiRect QuatArg(ScriptCall* call, int32_t i) {
    const float* q = call->GetQuat(i);
    return UiRect{q[0], q[1], q[2], q[3]};
}

// Pushes four separate numbers, not one object, and the last two are a size, not the far corner. A
// rectangle at 10, 20 that is 100 wide and 50 high arrives in the script as 10, 20, 100, 50. The
// push order is the order in which the script receives them.
void PushRect(ScriptCall* call, const UiRect& rect) {
    call->PushFloat(rect.left);
    call->PushFloat(rect.top);
    call->PushFloat(rect.width);
    call->PushFloat(rect.height);
}

// Null while there is no UI manager, so callers must test the result before using it.
UiResourceManager* Resources() {
    UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

// --- Windows ----------------------------------------------------------------------------

// Checks the arguments (window first, then `more`); the window, or null with
// the error pushed.
Wnd* WndArgs(ScriptCall* call, const char* native, std::initializer_list<ArgKind> kinds) {
    if (CheckArgs(call, kinds) < 0) return nullptr;
    kyvUnk* object = call->GetObject(0);
    // The cast also accepts classes derived from Wnd, as the error text below says. The type check
    // before it only proves that the argument is an object, not which class it has.
    if (Wnd* window = KyvCast<Wnd>(object)) return window;
    // The error is already pushed here, so a caller that gets null only returns -1 and must not
    // push a second message or a result.
    call->Error("%s()[ERROR]: Invalid type of object: '%s' ('Wnd' or kind of 'Wnd' expected)", native,
                ClassNameOf(object));
    return nullptr;
}

int32_t WndGetRect(ScriptCall* call) {
    const Wnd* window = WndArgs(call, "UI_Wnd_GetRect", {kObject});
    if (!window) return -1;
    PushRect(call, window->GetRect());
    return 0;
}

int32_t WndGetLayerRect(ScriptCall* call) {
    const Wnd* window = WndArgs(call, "UI_Wnd_GetLayerRect", {kObject, kFloat, kFloat});
    if (!window) return -1;
    // Both numbers are cut to integers and handed on unchecked: layer first, then appearance, as
    // in the prototype text. Any range handling is left to the window.
    PushRect(call, window->GetLayerRect(call->GetInt(1), call->GetInt(2)));
    return 0;
}

int32_t WndGetMaskRect(ScriptCall* call) {
    const Wnd* window = WndArgs(call, "UI_Wnd_GetMaskRect", {kObject, kFloat, kFloat});
    if (!window) return -1;
    PushRect(call, window->GetMaskRect(call->GetInt(1), call->GetInt(2)));
    return 0;
}

int32_t WndToScreen(ScriptCall* call) {
    const Wnd* window = WndArgs(call, "UI_Wnd_ToScreen", {kObject, kQuatArg});
    if (!window) return -1;
    // The Quat is read only after WndArgs has confirmed its type. ToWindow and ToParent below
    // follow the same pattern and differ only in the conversion they call.
    PushRect(call, window->ToScreen(QuatArg(call, 1)));
    return 0;
}

int32_t WndToWindow(ScriptCall* call) {
    const Wnd* window = WndArgs(call, "UI_Wnd_ToWindow", {kObject, kQuatArg});
    if (!window) return -1;
    PushRect(call, window->ToWindow(QuatArg(call, 1)));
    return 0;
}

int32_t WndToParent(ScriptCall* call) {
    const Wnd* window = WndArgs(call, "UI_Wnd_ToParent", {kObject, kQuatArg});
    if (!window) return -1;
    PushRect(call, window->ToParent(QuatArg(call, 1)));
    return 0;
}

// --- Vertex streams ---------------------------------------------------------------------

// Checks the stream and the index; the stream, or null with the error pushed.
const VertexStream* StreamArgs(ScriptCall* call, const char* native) {
    if (CheckArgs(call, {kObject, kFloat}) < 0) return nullptr;
    kyvUnk* object = call->GetObject(0);
    // As with windows, the argument check proves only that this is an object; the cast decides
    // whether it is a vertex stream.
    if (const VertexStream* stream = KyvCast<VertexStream>(object)) return stream;
    call->Error(
        "%s()[ERROR]: Invalid type of object: '%s' ('VertexStream' or kind of 'VertexStream' expected)",
        native, ClassNameOf(object));
    return nullptr;
}

// An index outside the stream (negative ones included) reads zeros.
int32_t VertexStreamGetPos(ScriptCall* call) {
    const VertexStream* stream = StreamArgs(call, "UI_VertexStream_GetPos");
    if (!stream) return -1;
    // The conversion to unsigned folds negative indices into the too-large case: -1 becomes
    // 4294967295, so one upper bound in the stream covers both ends.
    const Vec2 pos = stream->GetPos(uint32_t(call->GetInt(1)));
    call->PushFloat(pos.x);
    call->PushFloat(pos.y);
    // The stream position has two components, but the script is promised three numbers, so the
    // third is a constant zero.
    call->PushFloat(0.0f);
    return 0;
}

int32_t VertexStreamGetQuadRect(ScriptCall* call) {
    const VertexStream* stream = StreamArgs(call, "UI_VertexStream_GetQuadRect");
    if (!stream) return -1;
    // The index counts quads here, not vertices. The unsigned conversion treats negative values as
    // in the vertex native above.
    PushRect(call, stream->GetQuadRect(uint32_t(call->GetInt(1))));
    return 0;
}

// --- Effects ----------------------------------------------------------------------------

// Every argument is checked before anything is made: a wrong position
// leaves no effect behind.
int32_t SpawnEffect(ScriptCall* call) {
    if (CheckArgs(call, {kString, kFloat}) < 0) return -1;
    // An omitted or nil position leaves the effect where CreateEffect put it, because SetPos is
    // then not called at all.
    const bool hasPos = HasOptional(call, 2);
    if (hasPos && call->GetType(2) != ScriptValueType::Vec3) return call->ErrorBadType(2, "Vec3");
    const char* name = call->GetString(0);
    const int32_t owner = call->GetInt(1);
    Vec2 pos;
    if (hasPos) {
        const float* v = call->GetVec3(2);
        // Only the first two components are used; the third one of the Vec3 is ignored.
        pos = Vec2(v[0], v[1]);
    }
    UiResourceManager* resources = Resources();
    const int32_t handle =
        resources ? resources->GetResourceHandleByName(int32_t(kUiResEffect), name, true) : kUiNoResource;
    // A missing manager and an unknown effect name end up here alike. The call succeeds but pushes
    // no result, so the script sees no effect instead of an error.
    if (handle == kUiNoResource) return 0;
    Effect* effect = CreateEffect(handle, owner);
    if (!effect) {
        // No effect exists to use the handle obtained above, so it is given back here; otherwise
        // the reference would leak. The manager cannot be null at this point, since a null one
        // yields kUiNoResource and has already returned.
        resources->ReleaseResourceHandle(handle);
        return 0;
    }
    if (hasPos) effect->SetPos(pos);
    // Recorded before the script gets the object, so cleanup finds the effect even if the script
    // drops it.
    Made().effects.push_back(effect->GetSerial());
    call->PushObject(effect);
    return 0;
}

int32_t DestroyEffect(ScriptCall* call) {
    if (CheckArgs(call, {kObject}) < 0) return -1;
    // An object that does not cast to Effect is passed over without an error, unlike in the pool
    // and string natives, which reject it.
    if (Effect* effect = KyvCast<Effect>(call->GetObject(0))) {
        // The serial has to be read while the effect still exists, so this comes before the
        // delete. The result is ignored, because an effect that is not in the record is deleted
        // too.
        Forget(Made().effects, effect->GetSerial());
        delete effect;
    }
    return 0;
}

int32_t CreateUiEffectsPool(ScriptCall* call) {
    const bool hasCount = HasOptional(call, 0);
    if (hasCount && call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    EffectsPool* pool = new EffectsPool();
    if (pool) {
        // The optional number only sets the initial reserve; without it the pool keeps what its
        // constructor set up.
        if (hasCount) pool->Reserve(call->GetInt(0));
        Made().pools.push_back(pool);
    }
    call->PushObject(pool);
    return 0;
}

int32_t DestroyUiEffectsPool(ScriptCall* call) {
    if (CheckArgs(call, {kObject}) < 0) return -1;
    EffectsPool* pool = KyvCast<EffectsPool>(call->GetObject(0));
    // Only pools made by UI_CreateUiEffectsPool and still on record get past this line; any other
    // pool is refused with the same error as a wrong class. Forget also takes the entry out before
    // the delete, so the final cleanup cannot delete the pool a second time.
    if (!pool || !Forget(Made().pools, pool)) return call->ErrorBadType(0, "EffectsPool");
    delete pool;
    return 0;
}

// --- Text masks -------------------------------------------------------------------------

// The texture of a TEXTURE or dynamic-texture resource, null for any other
// handle.
rend::Texture* MaskTexture(int32_t handle) {
    const UiResourceTexture* resource = UiDrawer::FindTexture(handle);
    return resource ? resource->GetTexture() : nullptr;
}

// Copies field by field into the font code's own rectangle type. Both describe a corner plus a
// size, so no arithmetic is needed.
TextRect TextRectArg(ScriptCall* call, int32_t i) {
    const UiRect rect = QuatArg(call, i);
    TextRect out;
    out.x = rect.left;
    out.y = rect.top;
    out.width = rect.width;
    out.height = rect.height;
    return out;
}

int32_t FontBeginMask(ScriptCall* call) {
    if (CheckArgs(call, {kFloat, kQuatArg}) < 0) return -1;
    // Arguments are checked even when there is no font manager, so a faulty script call is
    // reported either way. A handle that is not a texture still reaches the manager as a null
    // mask, without an error to the script.
    if (FontManager* fonts = GetFontManager())
        fonts->SetMaskTexture(MaskTexture(call->GetInt(0)), TextRectArg(call, 1));
    return 0;
}

int32_t FontBeginMask2(ScriptCall* call) {
    // All handles come first, then all rectangles in the same order: handle 0 goes with rectangle
    // 2, and handle 1 with rectangle 3.
    if (CheckArgs(call, {kFloat, kFloat, kQuatArg, kQuatArg}) < 0) return -1;
    if (FontManager* fonts = GetFontManager())
        fonts->SetMaskTextures2(MaskTexture(call->GetInt(0)), MaskTexture(call->GetInt(1)),
                                TextRectArg(call, 2), TextRectArg(call, 3));
    return 0;
}

int32_t FontBeginMask3(ScriptCall* call) {
    // Same layout with three pairs: handles 0, 1 and 2 go with rectangles 3, 4 and 5.
    if (CheckArgs(call, {kFloat, kFloat, kFloat, kQuatArg, kQuatArg, kQuatArg}) < 0) return -1;
    if (FontManager* fonts = GetFontManager())
        fonts->SetMaskTextures3(MaskTexture(call->GetInt(0)), MaskTexture(call->GetInt(1)),
                                MaskTexture(call->GetInt(2)), TextRectArg(call, 3), TextRectArg(call, 4),
                                TextRectArg(call, 5));
    return 0;
}

int32_t FontEndMask(ScriptCall*) {
    // No argument is read, so none is checked. Without a font manager the call does nothing and
    // still succeeds.
    if (FontManager* fonts = GetFontManager()) fonts->ClearMaskTextures();
    return 0;
}

// --- Keys -------------------------------------------------------------------------------

bool IsKeyCode(int32_t key) {
    // Valid codes run from 0 to KEY_COUNT - 1. The test is done on the signed value, so negative
    // numbers are turned away before callers convert the key to unsigned.
    return key >= 0 && key < int32_t(KEY_COUNT);
}

int32_t InputIsKeyPressed(ScriptCall* call) {
    if (CheckArgs(call, {kFloat}) < 0) return -1;
    const int32_t key = call->GetInt(0);
    const ImpulseSystem* input = ImpulseSystem::Get();
    // The order matters: the range test guards the conversion, and the null test guards the call.
    // An invalid code or a missing input system simply reads as not pressed.
    call->PushBool(IsKeyCode(key) && input && input->IsKeyDown(uint32_t(key)));
    return 0;
}

int32_t InputKeyToString(ScriptCall* call) {
    if (CheckArgs(call, {kFloat}) < 0) return -1;
    const int32_t key = call->GetInt(0);
    const char* name = IsKeyCode(key) ? KeyCodeToName(uint32_t(key)) : nullptr;
    // PushString is never handed null: a code out of range and one without a name both fall back
    // to the literal.
    call->PushString(name ? name : "");
    return 0;
}

// --- Wide strings -----------------------------------------------------------------------

int32_t CreateWStr(ScriptCall* call) {
    const bool hasSource = HasOptional(call, 0);
    // Only a value that is not an object stops the call. An object of another class is handled
    // further down, where it is logged and the new string is still returned.
    if (hasSource && call->GetType(0) != ScriptValueType::Object) return call->ErrorBadType(0, "object");
    WStr* text = new WStr();
    if (text) {
        // Recorded before the copy, so the string is already on the cleanup list whatever happens
        // with the source.
        Made().strings.push_back(text);
        if (hasSource) {
            if (WStr* source = KyvCast<WStr>(call->GetObject(0)))
                WStr::Copy(source, text);
            else
                KYV_LOG_ERROR("CreateWStr(): invalid object type; 'WStr' expected");
        }
    }
    call->PushObject(text);
    return 0;
}

int32_t DestroyWStr(ScriptCall* call) {
    if (CheckArgs(call, {kObject}) < 0) return -1;
    WStr* text = KyvCast<WStr>(call->GetObject(0));
    // As with pools, a string must be on record to be deleted. Taking it off the list first keeps
    // the final cleanup from deleting it again.
    if (!text || !Forget(Made().strings, text)) return call->ErrorBadType(0, "WStr");
    delete text;
    return 0;
}

int32_t IsUnicode(ScriptCall* call) {
    // A constant answer; arguments are neither read nor checked.
    call->PushBool(false);
    return 0;
}

// One registration entry: three texts for the script server and the function it calls. The
// argument checks above read nothing from the prototype text, so changing one does not change the
// other.
struct NativeRow {
    const char* name;
    const char* prototype;
    const char* help;
    ScriptNativeFn function;
};

// A native becomes visible to scripts only through a row here; writing the function alone is not
// enough.
const NativeRow kNatives[] = {
    {"UI_Wnd_GetRect", "float, float, float, float UI_Wnd_GetRect( Wnd* w )",
     "Returns window rectangle as four numbers: x0, y0, width and height", &WndGetRect},
    {"UI_Wnd_GetLayerRect",
     "float, float, float, float UI_Wnd_GetLayerRect( Wnd* w, int layer, int appearance )",
     "Returns window layer rectangle as four numbers: x0, y0, width and height", &WndGetLayerRect},
    {"UI_Wnd_GetMaskRect",
     "float, float, float, float UI_Wnd_GetMaskRect( Wnd* w, int layer, int appearance )",
     "Returns window mask rectangle as four numbers: x0, y0, width and height", &WndGetMaskRect},
    {"UI_Wnd_ToScreen", "float, float, float, float UI_Wnd_ToScreen( Wnd* w, Quat rect )",
     "Returns rectangle converted from window to screen space as four numbers: x0, y0, width and height",
     &WndToScreen},
    {"UI_Wnd_ToWindow", "float, float, float, float UI_Wnd_ToWindow( Wnd* w, Quat rect )",
     "Returns rectangle converted from screen to window space as four numbers: x0, y0, width and height",
     &WndToWindow},
    {"UI_Wnd_ToParent", "float, float, float, float UI_Wnd_ToParent( Wnd* w, Quat rect )",
     "Returns rectangle converted from window to parent window space as four numbers: x0, y0, width and "
     "height",
     &WndToParent},
    {"UI_VertexStream_GetPos", "float, float, float, UI_VertexStream_GetPos( VertexStream* vs, int idx )",
     "Returns position of a vertex in the VertexStrem object as three numbers", &VertexStreamGetPos},
    {"UI_VertexStream_GetQuadRect",
     "float, float, float, float UI_VertexStream_GetQuadRect( VertexStream* vs, int quadIdx )",
     "Returns rectangle of a quad in the VertexStrem object as four numbers", &VertexStreamGetQuadRect},
    {"UI_SpawnEffect", "UiEffect* UI_SpawnEffect( string effectName, Vec3 pod [optional])", "", &SpawnEffect},
    {"UI_DestroyEffect", "void UI_DestroyEffect( UiEffect* effect )", "", &DestroyEffect},
    {"UI_CreateUiEffectsPool", "SpritePool* UI_CreateUiEffectsPool()", "", &CreateUiEffectsPool},
    {"UI_DestroyUiEffectsPool", "void UI_DestroyUiEffectsPool( EffectsPool* effectsPool )", "",
     &DestroyUiEffectsPool},
    {"Font_BeginMask", "void Font_BeginMask( UiResourceHandle hTexMask, Quat maskRect )", "", &FontBeginMask},
    {"Font_BeginMask2",
     "void Font_BeginMask2( UiResourceHandle hTexMask1, UiResourceHandle hTexMask2, Quat maskRect1, Quat "
     "maskRect2 )",
     "", &FontBeginMask2},
    {"Font_BeginMask3",
     "void Font_BeginMask3( UiResourceHandle hTexMask1, UiResourceHandle hTexMask2, UiResourceHandle "
     "hTexMask2, "
     "Quat maskRect1, Quat maskRect2, Quat maskRect3 )",
     "", &FontBeginMask3},
    {"Font_EndMask", "void Font_EndMask()", "", &FontEndMask},
    {"Input_IsKeyPressed", "bool Input_IsKeyPressed( int key )", "", &InputIsKeyPressed},
    {"Input_KeyToString", "string Input_KeyToString( int key )", "", &InputKeyToString},
    {"CreateWStr", "WStr* CreateWStr( [WStr* srcWStr] )", "", &CreateWStr},
    {"DestroyWStr", "void DestroyWStr( WStr* wStr )", "", &DestroyWStr},
    {"IsUnicode", "bool IsUnicode()", "", &IsUnicode},
};

} // namespace

void RegisterUiNatives(ScriptServer& server) {
    // Call this after the script server has started. Earlier calls return without registering
    // anything and without reporting it.
    if (!server.IsStarted()) return;
    for (const NativeRow& row : kNatives)
        server.RegisterFunction(row.name, row.prototype, row.help, row.function);
}

// Deletes whatever scripts created through these natives and did not destroy. The record is left
// empty, so a second call has nothing to do unless scripts have made new objects in between.
void DestroyScriptMadeUiObjects() {
    ScriptMade& made = Made();
    // Swapped out first: a destructor that reaches the natives finds the
    // record empty.
    std::vector<uint64_t> effects;
    std::vector<EffectsPool*> pools;
    std::vector<WStr*> strings;
    effects.swap(made.effects);
    pools.swap(made.pools);
    strings.swap(made.strings);
    // Pools first: an owned effect goes with its pool, a borrowed one is
    // only forgotten.
    for (EffectsPool* pool : pools) delete pool;
    // The list may still name effects that went with their pool or were deleted elsewhere. For
    // those the lookup yields null, and deleting null does nothing.
    for (uint64_t serial : effects) delete Effect::FindLive(serial);
    for (WStr* text : strings) delete text;
}

} // namespace kyv
