// The 30 natives of the post-effect script and the table of live objects the
// script holds by handle (see PostEffectsInternal.h for the handle layout).
//
// Natives check their argument count first, then the kinds (numbers are
// "float", names "string"), then resolve handles; every refusal is a script
// error raised by the dispatcher. Recording natives append to the write
// buffer of the command stream.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/Log.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/PostEffectsInternal.h"
#include "render/RenderDevice.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend::PostEffects {

namespace {

// The constants split a handle into slot, kind and generation. Slot 5 at generation 1 gives 2053
// for a texture (1 x 2048 + 5) and 3077 for a material instance (1024 more).
constexpr uint32_t kSlotBits = 10;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kKindBit = 1u << kSlotBits;
constexpr uint32_t kGenerationShift = kSlotBits + 1;
// Twenty generation bits remain below the sign bit, so the limit is 1048575. The largest handle is
// then 2147483647, which still fits a positive int32_t.
constexpr uint32_t kMaxGeneration = (1u << (31 - kGenerationShift)) - 1;
// Ties the table size to the slot bits: a slot masked out of any number lies in 0 .. 1023 and can
// index g_entries without a further range check.
static_assert(kMaxObjects == 1u << kSlotBits);

// Render-target sizes the natives accept; others fall back as a failed
// creation does.
constexpr int32_t kMaxTargetSize = 8192;
// Side of the square target MakeTarget falls back to, so a script that asks for an unusable size
// still gets a texture it can render into.
constexpr uint32_t kFallbackTargetSize = 32;
constexpr const char* kTargetName = "PostEffect_";
// RecreateRtTexture recognises its own targets by this map name. It has to stay in step with
// kTargetName, the name MakeTarget passes at creation, or the targets made here would be refused.
constexpr const char* kTargetMapName = "dyntexture_PostEffect_";
constexpr const char* kHeatHazeMapName = "dyntexture_HeatHaze";

// One slot of the table. However many references the script holds, the entry keeps a single engine
// reference, taken in AddObject and dropped in FreeEntry. The members describe an object just
// while used is set, apart from generation, which outlives it.
struct Entry {
    // Untyped because textures and instances share the table. The kind member decides which type
    // it is cast back to, so the two have to be set together.
    void* object = nullptr;
    // Starts at 1 rather than 0, which keeps the smallest handle at 2048 and leaves 0 free to mean
    // "no handle".
    uint32_t generation = 1;
    // How many DestroyTexture / DestroyMaterial calls the script still owes. It is 0 for an entry
    // that HandleOfTexture made.
    uint32_t scriptRefs = 0;
    ObjectKind kind = ObjectKind::Texture;
    bool used = false;
};

Entry g_entries[kMaxObjects];

// The screen draws since BeginScreenDraws: whether the last was a
// full-screen one, its write-buffer index, and whether a
// StartRenderToTexture is open (its draws go into the texture, not onto the
// screen).
struct ScreenDraws {
    bool recorded = false;
    // Meaningful just while recorded is true.
    uint32_t lastIndex = 0;
    bool toTexture = false;
};
ScreenDraws g_screenDraws;

// Records a full-screen draw of the instance and notes it when it goes onto
// the screen.
void RecordFullscreenDraw(MaterialInstance* instance) {
    // The write count before the draw is the index the new record will get, so it has to be read
    // first. With 12 records before and 13 after, the draw sits at index 12.
    const uint32_t before = GetCommandStreamStats().writeCount;
    DrawFullscreen(instance);
    // A count that did not rise by exactly one means no single record stands for this draw. The
    // note of an earlier screen draw is then left as it was.
    if (g_screenDraws.toTexture || GetCommandStreamStats().writeCount != before + 1) return;
    g_screenDraws.recorded = true;
    g_screenDraws.lastIndex = before;
}

// Builds the number from the entry's current generation and kind, so both must be set before the
// call. FindEntry takes the same fields apart again.
int32_t MakeHandle(uint32_t slot) {
    const Entry& e = g_entries[slot];
    const uint32_t kind = e.kind == ObjectKind::Material ? kKindBit : 0u;
    return int32_t((e.generation << kGenerationShift) | kind | slot);
}

// The entry of a handle value of the given kind; null for anything else.
Entry* FindEntry(double value, ObjectKind kind) {
    // The comparison is written as a negation so that NaN, which fails both bounds, is refused
    // too. The check has to come before the cast, since converting an out-of-range double to
    // uint32_t is undefined. A fraction such as 3077.5 is refused rather than rounded to a
    // neighbouring handle.
    if (!(value >= 1.0 && value <= 2147483647.0) || std::floor(value) != value) return nullptr;
    const uint32_t handle = uint32_t(value);
    const uint32_t slot = handle & kSlotMask;
    const ObjectKind handleKind = (handle & kKindBit) ? ObjectKind::Material : ObjectKind::Texture;
    Entry& e = g_entries[slot];
    // Handle 3077 resolves to slot 5 just while that slot is in use, holds a material instance and
    // is at generation 1. Once the slot has been freed its generation is 2 and the same number
    // finds nothing, even if a new object has moved in.
    if (!e.used || handleKind != kind || e.kind != kind || e.generation != (handle >> kGenerationShift))
        return nullptr;
    return &e;
}

// Raises the object's count on behalf of the table. The local pointer goes out of scope without
// being cleared, which leaves the reference standing until FreeEntry gives it back.
void TakeEngineReference(Entry& e) {
    if (e.kind == ObjectKind::Texture) {
        Texture* held = nullptr;
        AssignTexture(held, static_cast<Texture*>(e.object));
    } else {
        AddRefInstance(static_cast<MaterialInstance*>(e.object));
    }
}

// Ends an entry whatever its script count. The engine reference goes first, while object and kind
// still tell what to release; the object itself lives on if something else holds it.
void FreeEntry(Entry& e) {
    if (e.kind == ObjectKind::Texture) {
        Texture* held = static_cast<Texture*>(e.object);
        AssignTexture(held, nullptr);
    } else {
        ReleaseInstance(static_cast<MaterialInstance*>(e.object));
    }
    e.object = nullptr;
    e.scriptRefs = 0;
    e.used = false;
    // Moving the generation on is what makes old handles of this slot stale. After 1048575 it
    // returns to 1, not 0, so the handle value 0 stays reserved.
    e.generation = e.generation >= kMaxGeneration ? 1 : e.generation + 1;
}

// Enters an object (one engine reference taken for a new entry); with
// scriptReference the script's count rises. 0 when the table is full.
int32_t AddObject(ObjectKind kind, void* object, bool scriptReference) {
    if (!object) return 0;
    int32_t freeSlot = -1;
    // The search runs over the whole table even after a free slot was seen, because the object may
    // sit in a later one. An object therefore has one entry and one handle: fetching the back
    // buffer twice gives the same number with a script count of 2, and two DestroyTexture calls
    // are needed to free it.
    for (uint32_t slot = 0; slot < kMaxObjects; ++slot) {
        Entry& e = g_entries[slot];
        if (e.used && e.kind == kind && e.object == object) {
            if (scriptReference) ++e.scriptRefs;
            return MakeHandle(slot);
        }
        if (!e.used && freeSlot < 0) freeSlot = int32_t(slot);
    }
    if (freeSlot < 0) {
        KYV_LOG_ERROR("PostEffects: object table full (%u entries)", kMaxObjects);
        return 0;
    }
    Entry& e = g_entries[freeSlot];
    e.object = object;
    e.kind = kind;
    e.used = true;
    e.scriptRefs = scriptReference ? 1 : 0;
    // Reached for a new entry only; the early return above adds no engine reference. On the
    // failure paths none has been taken either, so the caller still owns what it passed in.
    TakeEngineReference(e);
    return MakeHandle(uint32_t(freeSlot));
}

// A new texture (count 0) entered for the script; a texture the table
// cannot take is freed again. 0 when refused.
int32_t AddNewTexture(Texture* texture) {
    const int32_t handle = AddObject(ObjectKind::Texture, texture, true);
    // Only a texture nobody refers to is disposed of. One that LoadTexture returned with
    // references held elsewhere is left alone. Raising the count from 0 to 1 and dropping it again
    // sends the texture through the normal release.
    if (handle == 0 && texture && texture->refs.load() == 0) {
        Texture* held = nullptr;
        AssignTexture(held, texture);
        AssignTexture(held, nullptr);
    }
    return handle;
}

// Turns the "no handle" value into nil, so the script can test the result directly instead of
// receiving a 0 that a later native would reject.
void PushHandle(ScriptCall* call, int32_t handle) {
    if (handle == 0)
        call->PushNil();
    else
        call->PushInt(handle);
}

// Argument readers: 0 with the value, or the -1 of the error they pushed.
int32_t ArgNumber(ScriptCall* call, int32_t i, double& out) {
    if (call->GetType(i) != ScriptValueType::Number) return call->ErrorBadType(i, "float");
    out = call->GetDouble(i);
    return 0;
}

int32_t ArgName(ScriptCall* call, int32_t i, const char*& out) {
    if (call->GetType(i) != ScriptValueType::String) return call->ErrorBadType(i, "string");
    out = call->GetString(i);
    return 0;
}

// On success out is borrowed from the table: no reference is added, so a native that needs the
// texture beyond its own call has to rely on whatever it hands it to. On failure out is left
// untouched and the error is already pushed, so the caller just returns -1.
int32_t ArgTexture(ScriptCall* call, int32_t i, const char* native, Texture*& out) {
    double value = 0.0;
    if (ArgNumber(call, i, value) != 0) return -1;
    const Entry* e = FindEntry(value, ObjectKind::Texture);
    if (!e) return call->Error("%s: stale or unknown texture handle %.0f", native, value);
    out = static_cast<Texture*>(e->object);
    return 0;
}

int32_t ArgMaterial(ScriptCall* call, int32_t i, const char* native, MaterialInstance*& out) {
    double value = 0.0;
    if (ArgNumber(call, i, value) != 0) return -1;
    const Entry* e = FindEntry(value, ObjectKind::Material);
    if (!e) return call->Error("%s: stale or unknown material handle %.0f", native, value);
    out = static_cast<MaterialInstance*>(e->object);
    return 0;
}

// The parameter id of argument i; the native's own message for a name the
// shader parameter table does not hold.
int32_t ArgParam(ScriptCall* call, int32_t i, const char* native, uint32_t& out) {
    // Parameter names are resolved anew on each call; the script never sees the numeric ids. An id
    // at or above PARAM_UNDEF stands for a name that was not found.
    const char* name = nullptr;
    if (ArgName(call, i, name) != 0) return -1;
    out = FindParamId(name);
    if (out >= PARAM_UNDEF) return call->Error("%s: invalid input parameter name '%s'", native, name);
    return 0;
}

// A 32-bit word from a number: integers from -2^31 to 2^32 - 1 (negative
// ones as their two's complement).
int32_t ArgWord(ScriptCall* call, int32_t i, const char* native, uint32_t& out) {
    double value = 0.0;
    if (ArgNumber(call, i, value) != 0) return -1;
    if (!(value >= -2147483648.0 && value <= 4294967295.0))
        return call->Error("%s: value %g out of the 32-bit range", native, value);
    // Goes through int64_t because converting a negative double straight to an unsigned type is
    // undefined. -1 becomes 4294967295, and a fraction is cut towards zero, so 2.9 gives 2.
    out = uint32_t(int64_t(value));
    return 0;
}

// The slot of a parameter the instance reads: its own, else its material's.
const MaterialParam* FindSlot(MaterialInstance* instance, uint32_t id) {
    // The instance's own slot is tried first, so a value set on the instance hides the one of the
    // material it was made from.
    if (MaterialParam* slot = MaterialInstance::FindParam(id, instance)) return slot;
    return instance->material ? Material::FindParam(id, instance->material) : nullptr;
}

Vector4 SlotFloat4(MaterialInstance* instance, uint32_t id) {
    const MaterialParam* slot = FindSlot(instance, id);
    if (!slot || !slot->HasValue()) return Vector4{};
    // A slot of another type, such as a sampler, gives the same default vector as a missing or
    // empty one. The getters thus return numbers for any known parameter name and raise no error
    // for a type that does not fit.
    if (slot->type == PARAM_Float4 || slot->type == PARAM_Float) return slot->GetFloat4();
    return Vector4{};
}

bool OptionalFlag(ScriptCall* call, int32_t i) {
    // The count is tested first, so an omitted argument reads as false and GetBool is not asked
    // for an argument that is not there.
    return call->GetCount() > uint32_t(i) && call->GetBool(i);
}

// A render target of the post effects: the requested size, else 32 x 32.
bool MakeTarget(Texture* texture, double width, double height, bool alpha) {
    const uint32_t type = alpha ? DYNTEX_TargetA8R8G8B8 : 0u;
    // Sizes are checked as doubles, before the conversion to unsigned: 0.5, a negative number, NaN
    // and 9000 all lead to the fallback. Accepted fractions are cut, so 640.7 becomes 640.
    const bool sizeOk = width >= 1.0 && height >= 1.0 && width <= kMaxTargetSize && height <= kMaxTargetSize;
    if (sizeOk && Texture::CreateDynamic(texture, kTargetName, uint32_t(width), uint32_t(height), type, false))
        return true;
    KYV_LOG_WARNING("PostEffects: render target %gx%g cannot be created, 32x32 used", width, height);
    // The fallback counts as success, and the script learns of it through the log or the picture
    // alone. False comes back just when the 32 x 32 target fails as well.
    return Texture::CreateDynamic(texture, kTargetName, kFallbackTargetSize, kFallbackTargetSize, type, false);
}

// ---------------------------------------------------------------------------
// The natives.

int32_t NativeDrawFullscreen(ScriptCall* call) {
    // The natives share one convention: results are pushed onto the call and 0 is returned,
    // whatever their number, while -1 reports an error that has been raised. The return value is
    // not a count of results, as it would be in a plain Lua C function.
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    MaterialInstance* instance = nullptr;
    if (ArgMaterial(call, 0, "DrawFullscreen", instance) != 0) return -1;
    if (call->GetCount() < 2 || call->GetType(1) == ScriptValueType::Nil) {
        RecordFullscreenDraw(instance);
        return 0;
    }
    double player = 0.0;
    if (ArgNumber(call, 1, player) != 0) return -1;
    if (player != 1.0 && player != 2.0) return call->Error("DrawFullscreen: invalid player %g", player);
    // Players are numbered from 1 in the script and halves from 0 here. The check above admits
    // exactly 1 and 2, so half is 0 or 1.
    const uint32_t half = uint32_t(player) - 1;
    const int32_t mode = g_cvarSplitScreenMode.GetInt();
    // Without an active split the player argument has no effect, and the draw covers the whole
    // screen and is noted as such.
    if (mode != 1 && mode != 2) {
        RecordFullscreenDraw(instance);
        return 0;
    }
    const uint32_t width = g_cvarWidth.GetInt() > 0 ? uint32_t(g_cvarWidth.GetInt()) : 0u;
    const uint32_t height = g_cvarHeight.GetInt() > 0 ? uint32_t(g_cvarHeight.GetInt()) : 0u;
    gfx::Viewport viewport;
    viewport.width = width;
    viewport.height = height;
    // Mode 1 puts the halves side by side, mode 2 one above the other. At 1280 x 720, player 2
    // gets 640 x 720 at x = 640 in mode 1, and 1280 x 360 at y = 360 in mode 2.
    if (mode == 1) {
        viewport.width = width / 2;
        viewport.x = half * viewport.width;
    } else {
        viewport.height = height / 2;
        viewport.y = half * viewport.height;
    }
    SetViewport(viewport);
    DrawShape(instance, half, uint32_t(mode));
    // Half the screen drawn after the last whole draw: no draw covers the
    // picture last.
    if (!g_screenDraws.toTexture) g_screenDraws.recorded = false;
    gfx::Viewport full;
    full.width = width;
    full.height = height;
    // Puts the whole screen back as the viewport; otherwise the draws that follow would stay
    // confined to this player's half.
    SetViewport(full);
    return 0;
}

int32_t NativeGetBackBufferTexture(ScriptCall* call) {
    // Goes to AddObject directly, since the target belongs to the engine and must not be disposed
    // of when the table is full. Each successful call adds a script reference that needs its own
    // DestroyTexture.
    PushHandle(call, AddObject(ObjectKind::Texture, GetNamedTarget(TARGET_BackBuffer), true));
    return 0;
}

int32_t NativeCreateFileTexture(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    const char* name = nullptr;
    if (ArgName(call, 0, name) != 0) return -1;
    // Failing to load is not a script error: a null texture passes through AddNewTexture as 0 and
    // arrives in the script as nil.
    PushHandle(call, AddNewTexture(LoadTexture(name, 0)));
    return 0;
}

int32_t NativeCreateRtTexture(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    double width = 0.0, height = 0.0;
    if (ArgNumber(call, 0, width) != 0 || ArgNumber(call, 1, height) != 0) return -1;
    Texture* texture = CreateEmptyTexture();
    if (!texture) return call->Error("CreateRtTexture: no free texture handle");
    if (!MakeTarget(texture, width, height, OptionalFlag(call, 2))) {
        // The empty texture has no owner yet, so it is taken and released once to give its record
        // back before the error is raised.
        Texture* held = nullptr;
        AssignTexture(held, texture);
        AssignTexture(held, nullptr);
        return call->Error("CreateRtTexture: render target %gx%g cannot be created", width, height);
    }
    // Full-screen passes sample up to the edge of the target; clamping keeps the opposite edge
    // from bleeding in. The script can change this later with SetTextureWrapping.
    Texture::SetSamplerOption(texture, SAMPOPT_AddressUV, TADDR_Clamp);
    PushHandle(call, AddNewTexture(texture));
    return 0;
}

int32_t NativeRecreateRtTexture(ScriptCall* call) {
    if (call->GetCount() < 3) return call->ErrorNotEnough(3);
    Texture* texture = nullptr;
    double width = 0.0, height = 0.0;
    if (ArgTexture(call, 0, "RecreateRtTexture", texture) != 0) return -1;
    if (ArgNumber(call, 1, width) != 0 || ArgNumber(call, 2, height) != 0) return -1;
    // Only targets made here change size: a file texture or a shared target
    // (the back buffer) stays what it is.
    if (!texture->map || !IsTargetKind(texture->map->kind) ||
        std::strcmp(texture->map->name.c_str(), kTargetMapName) != 0)
        return call->Error("RecreateRtTexture: texture is not a post-effect render target");
    // The sampler word carries the filter and wrap modes the script chose. It is saved here and
    // put back after the target is rebuilt, so a resize does not depend on what creation does to
    // it. The Texture object stays the same, and so do its handle and the parameters that refer to
    // it.
    const uint32_t sampler = texture->sampler;
    if (!MakeTarget(texture, width, height, OptionalFlag(call, 3)))
        return call->Error("RecreateRtTexture: render target %gx%g cannot be created", width, height);
    texture->sampler = sampler;
    return 0;
}

int32_t NativeDestroyTexture(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    double value = 0.0;
    if (ArgNumber(call, 0, value) != 0) return -1;
    // Looks the entry up itself instead of using ArgTexture, because it needs the reference count
    // and not the texture.
    Entry* e = FindEntry(value, ObjectKind::Texture);
    if (!e) return call->Error("DestroyTexture: stale or unknown texture handle %.0f", value);
    // With more than one script reference the handle stays valid for the other holders. Otherwise
    // the entry is freed, and the handle is stale from then on even if the engine keeps the
    // texture alive.
    if (e->scriptRefs > 1)
        --e->scriptRefs;
    else
        FreeEntry(*e);
    return 0;
}

int32_t NativeCreateMaterial(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    const char* name = nullptr;
    if (ArgName(call, 0, name) != 0) return -1;
    MaterialManager* manager = GetMaterialManager();
    if (!manager) return call->Error("CreateMaterial: no material manager for '%s'", name);
    MaterialPattern* pattern = manager->FindPattern(name);
    // Pattern, material and instance are built in turn, and a null at any stage falls through to
    // the one error below.
    Material* material = pattern ? MaterialPattern::CreateMaterial(pattern) : nullptr;
    MaterialInstance* instance = material ? CreateMaterialInstance(material) : nullptr;
    if (!instance) return call->Error("CreateMaterial: cannot create an instance of '%s'", name);
    const int32_t handle = AddObject(ObjectKind::Material, instance, true);
    if (handle == 0) {
        // AddObject took no reference when it failed, so there is none to release; the unowned
        // instance record is freed directly.
        FreeMaterialInstanceRecord(instance);
        return call->Error("CreateMaterial: object table full for '%s'", name);
    }
    call->PushInt(handle);
    return 0;
}

int32_t NativeDestroyMaterial(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    double value = 0.0;
    if (ArgNumber(call, 0, value) != 0) return -1;
    Entry* e = FindEntry(value, ObjectKind::Material);
    if (!e) return call->Error("DestroyMaterial: stale or unknown material handle %.0f", value);
    if (e->scriptRefs > 1)
        --e->scriptRefs;
    else
        FreeEntry(*e);
    return 0;
}

int32_t NativeSetPin(ScriptCall* call) {
    if (call->GetCount() < 3) return call->ErrorNotEnough(3);
    MaterialInstance* instance = nullptr;
    const char* name = nullptr;
    uint32_t value = 0;
    // The chain stops at the first reader that fails, so one error is raised per call and the
    // instance is not touched before every argument has been accepted.
    if (ArgMaterial(call, 0, "SetPin", instance) != 0 || ArgName(call, 1, name) != 0 ||
        ArgWord(call, 2, "SetPin", value) != 0)
        return -1;
    const uint32_t pin = LookupPin(name);
    if (pin >= kPinCount) return call->Error("SetPin: invalid pin name '%s'", name);
    SetMaterialPin(instance, pin, value);
    return 0;
}

int32_t NativeGetPins(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    MaterialInstance* instance = nullptr;
    if (ArgMaterial(call, 0, "GetPins", instance) != 0) return -1;
    // Pushed as a double, which holds any 32-bit word exactly. As an int32_t, a word with bit 31
    // set would turn negative. ArgWord reads the number back unchanged in SetPins.
    call->PushNumber(double(instance->pins));
    return 0;
}

// The pins SetPins takes from a pins word: all but Cubepass (9) and NotDraw (10).
constexpr uint32_t kWordPins[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15};

int32_t NativeSetPins(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    MaterialInstance* instance = nullptr;
    uint32_t pins = 0;
    if (ArgMaterial(call, 0, "SetPins", instance) != 0 || ArgWord(call, 1, "SetPins", pins) != 0) return -1;
    // Sets the pins one by one through SetMaterialPin instead of overwriting the word, so pins 9
    // and 10 keep the instance's own values. SetPins(a, GetPins(b)) therefore copies the other
    // fourteen.
    for (uint32_t pin : kWordPins) SetMaterialPin(instance, pin, GetPinBits(pins, pin));
    return 0;
}

int32_t NativeSetTexParam(ScriptCall* call) {
    if (call->GetCount() < 3) return call->ErrorNotEnough(3);
    MaterialInstance* instance = nullptr;
    uint32_t id = 0;
    Texture* texture = nullptr;
    if (ArgMaterial(call, 0, "SetTexParam", instance) != 0 || ArgParam(call, 1, "SetTexParam", id) != 0 ||
        ArgTexture(call, 2, "SetTexParam", texture) != 0)
        return -1;
    SetMaterialTexture(instance, id, texture);
    return 0;
}

int32_t NativeGetTexParam(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    MaterialInstance* instance = nullptr;
    uint32_t id = 0;
    if (ArgMaterial(call, 0, "GetTexParam", instance) != 0 || ArgParam(call, 1, "GetTexParam", id) != 0) return -1;
    const MaterialParam* slot = FindSlot(instance, id);
    // A parameter that is missing, or is not a sampler, gives nil just like one without a texture.
    Texture* texture = slot && slot->type == PARAM_Sampler ? slot->GetTexture() : nullptr;
    // The handle comes without a script reference, so the script has none to give back for it. A
    // texture already in the table returns under the handle the script knows, which lets the two
    // be compared as numbers.
    PushHandle(call, HandleOfTexture(texture));
    return 0;
}

int32_t NativeGetTextureName(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    Texture* texture = nullptr;
    if (ArgTexture(call, 0, "GetTextureName", texture) != 0) return -1;
    call->PushString(texture->map ? texture->map->name.c_str() : "");
    return 0;
}

int32_t NativeSetFloatParam(ScriptCall* call) {
    if (call->GetCount() < 3) return call->ErrorNotEnough(3);
    MaterialInstance* instance = nullptr;
    uint32_t id = 0;
    double value = 0.0;
    if (ArgMaterial(call, 0, "SetFloatParam", instance) != 0 || ArgParam(call, 1, "SetFloatParam", id) != 0 ||
        ArgNumber(call, 2, value) != 0)
        return -1;
    SetMaterialFloat(instance, id, float(value));
    return 0;
}

// SetFloat3Param and SetFloat4Param: count values after the name (the
// fourth of a float3 is 0).
int32_t SetFloatsParam(ScriptCall* call, const char* native, int32_t count) {
    if (call->GetCount() < uint32_t(2 + count)) return call->ErrorNotEnough(2 + count);
    MaterialInstance* instance = nullptr;
    uint32_t id = 0;
    if (ArgMaterial(call, 0, native, instance) != 0 || ArgParam(call, 1, native, id) != 0) return -1;
    double v[4] = {0.0, 0.0, 0.0, 0.0};
    // The values are read in full before the parameter is written, so a bad last argument leaves
    // the old vector in place. The array bounds count at 4.
    for (int32_t i = 0; i < count; ++i)
        if (ArgNumber(call, 2 + i, v[i]) != 0) return -1;
    SetMaterialFloat4(instance, id, Vector4{float(v[0]), float(v[1]), float(v[2]), float(v[3])});
    return 0;
}

int32_t NativeSetFloat3Param(ScriptCall* call) { return SetFloatsParam(call, "SetFloat3Param", 3); }
int32_t NativeSetFloat4Param(ScriptCall* call) { return SetFloatsParam(call, "SetFloat4Param", 4); }

int32_t GetFloatsParam(ScriptCall* call, const char* native, int32_t count) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    MaterialInstance* instance = nullptr;
    uint32_t id = 0;
    if (ArgMaterial(call, 0, native, instance) != 0 || ArgParam(call, 1, native, id) != 0) return -1;
    const Vector4 value = SlotFloat4(instance, id);
    const float v[4] = {value.x, value.y, value.z, value.w};
    // Pushed in the order x, y, z, w, which is the order the script receives them in. With a count
    // of 3 the w component is dropped.
    for (int32_t i = 0; i < count; ++i) call->PushFloat(v[i]);
    return 0;
}

int32_t NativeGetFloat3Param(ScriptCall* call) { return GetFloatsParam(call, "GetFloat3Param", 3); }
int32_t NativeGetFloat4Param(ScriptCall* call) { return GetFloatsParam(call, "GetFloat4Param", 4); }

int32_t NativeSetColorParam(ScriptCall* call) {
    if (call->GetCount() < 3) return call->ErrorNotEnough(3);
    MaterialInstance* instance = nullptr;
    uint32_t id = 0;
    uint32_t argb = 0;
    if (ArgMaterial(call, 0, "SetColorParam", instance) != 0 || ArgParam(call, 1, "SetColorParam", id) != 0 ||
        ArgWord(call, 2, "SetColorParam", argb) != 0)
        return -1;
    constexpr float kScale = 1.0f / 255.0f;
    // The word is ordered A, R, G, B from the top byte, the vector R, G, B, A. 0xFF804000 becomes
    // about (0.502, 0.251, 0, 1).
    SetMaterialFloat4(instance, id,
                      Vector4{float((argb >> 16) & 0xFF) * kScale, float((argb >> 8) & 0xFF) * kScale,
                              float(argb & 0xFF) * kScale, float(argb >> 24) * kScale});
    return 0;
}

int32_t NativeGetCameraProjScales(ScriptCall* call) {
    const CameraMatrices camera = GetActiveCamera();
    // The two diagonal terms scale view-space x and y in the projection. The matrix is fetched
    // anew on each call, so the script sees the camera the source reports at that moment.
    call->PushFloat(camera.projection.m[0][0]);
    call->PushFloat(camera.projection.m[1][1]);
    return 0;
}

int32_t NativeCopyFromRt(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    Texture* texture = nullptr;
    if (ArgTexture(call, 0, "CopyFromRt", texture) != 0) return -1;
    ResolveToTexture(texture);
    return 0;
}

int32_t NativeTexCopy(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    Texture* source = nullptr;
    Texture* target = nullptr;
    if (ArgTexture(call, 0, "TexCopy", source) != 0 || ArgTexture(call, 1, "TexCopy", target) != 0) return -1;
    // The script names the source first, CopyTexture the target first; the swap is intended.
    CopyTexture(target, source);
    return 0;
}

// The scene's heat-haze target ("HeatHaze", made by the scene at start-up),
// found by its map's name; nil while the scene has none.
int32_t NativeGetHeatHazeRt(ScriptCall* call) {
    Texture* target = nullptr;
    for (uint32_t i = 0, n = GetTextureCount(); i < n && !target; ++i) {
        Texture* texture = GetTextureAt(i);
        // Records without a map or without references are passed over, so a released target that
        // still carries the name is not handed out. The first match ends the loop.
        if (texture && texture->map && texture->refs.load() > 0 &&
            std::strcmp(texture->map->name.c_str(), kHeatHazeMapName) == 0)
            target = texture;
    }
    PushHandle(call, AddObject(ObjectKind::Texture, target, true));
    return 0;
}

int32_t NativeSetTextureFiltering(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    Texture* texture = nullptr;
    double mode = 0.0;
    if (ArgTexture(call, 0, "SetTextureFiltering", texture) != 0 || ArgNumber(call, 1, mode) != 0) return -1;
    // Written as a negation so that NaN is refused as well, and before the cast, which would be
    // undefined for a negative number. Whole numbers from 0 to TFILTER_Anisotropic pass.
    if (!(mode >= 0.0 && mode <= double(TFILTER_Anisotropic)) || std::floor(mode) != mode)
        return call->Error("SetTextureFiltering: invalid filter mode %g", mode);
    Texture::SetSamplerOption(texture, SAMPOPT_Filter, uint32_t(mode));
    return 0;
}

int32_t NativeSetTextureWrapping(ScriptCall* call) {
    if (call->GetCount() < 2) return call->ErrorNotEnough(2);
    Texture* texture = nullptr;
    double mode = 0.0;
    if (ArgTexture(call, 0, "SetTextureWrapping", texture) != 0 || ArgNumber(call, 1, mode) != 0) return -1;
    if (!(mode >= 0.0 && mode <= double(TADDR_Border)) || std::floor(mode) != mode)
        return call->Error("SetTextureWrapping: invalid wrap mode %g", mode);
    // One mode goes to both axes; the script cannot set U and V apart.
    Texture::SetSamplerOption(texture, SAMPOPT_AddressU, uint32_t(mode));
    Texture::SetSamplerOption(texture, SAMPOPT_AddressV, uint32_t(mode));
    return 0;
}

int32_t NativeStartRenderToTexture(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    Texture* texture = nullptr;
    if (ArgTexture(call, 0, "StartRenderToTexture", texture) != 0) return -1;
    BeginRenderToTextureWith(texture, false, false);
    // A flag and not a depth: a single FinishRenderToTexture clears it, however many starts came
    // before. While it is set, DrawFullscreen leaves the record of the last screen draw alone.
    g_screenDraws.toTexture = true;
    return 0;
}

int32_t NativeFinishRenderToTexture(ScriptCall*) {
    FinishRenderToTexture();
    g_screenDraws.toTexture = false;
    return 0;
}

int32_t NativePushBlendMode(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    uint32_t mode = 0;
    if (ArgWord(call, 0, "PushBlendMode", mode) != 0) return -1;
    PushBlendMode(mode);
    return 0;
}

int32_t NativePopBlendMode(ScriptCall*) {
    PopBlendMode();
    return 0;
}

// One row of the registration table. Prototype and description are text handed to the script
// server; the arguments are checked in the functions themselves, which is why optional ones such
// as the player or the alpha flag work without appearing in the text.
struct NativeRecord {
    const char* name;
    const char* prototype;
    const char* description;
    ScriptNativeFn function;
};

const NativeRecord kNatives[] = {
    {"DrawFullscreen", "void DrawFullscreen( material )", "Draw fullscreen rect with input material",
     NativeDrawFullscreen},
    {"GetBackBufferTexture", "int GetBackBufferTexture()", "", NativeGetBackBufferTexture},
    {"CreateFileTexture", "int CreateFileTexture( filename )", "Load texture from file", NativeCreateFileTexture},
    {"CreateRtTexture", "int CreateRtTexture( width, height )",
     "Create render target texture with specific dimension", NativeCreateRtTexture},
    {"RecreateRtTexture", "void RecreateRtTexture( texture, width, height )",
     "Receate render target texture with specific dimension", NativeRecreateRtTexture},
    {"DestroyTexture", "void DestroyTexture( texture )", "Destroy texture", NativeDestroyTexture},
    {"CreateMaterial", "int CreateMaterial( materialName )", "Create instance of material", NativeCreateMaterial},
    {"DestroyMaterial", "void DestroyMaterial( material )", "Destroy material", NativeDestroyMaterial},
    {"SetPin", "void SetPin( material, pinName, pinValue )", "Set material pin value", NativeSetPin},
    {"GetPins", "void GetPins( material )", "Return current pins for specified material", NativeGetPins},
    {"SetPins", "void SetPins( material, pins )", "Set material pins", NativeSetPins},
    {"SetTexParam", "void SetTexParam( material, paramName, texture )", "Set material texture parameter",
     NativeSetTexParam},
    {"GetTexParam", "texture GetTexParam( material, paramName )", "Return material texture parameter",
     NativeGetTexParam},
    {"GetTextureName", "string GetTextureName( texture )", "Return texture name", NativeGetTextureName},
    {"SetFloatParam", "void SetFloatParam( material, paramName, float1 )", "Set material float parameter",
     NativeSetFloatParam},
    {"SetFloat3Param", "void SetFloat3Param( material, paramName, float1, float2, float3 )",
     "Set material float3 parameter", NativeSetFloat3Param},
    {"GetFloat3Param", "float1, float2, float3 GetFloat3Param( material, paramName )",
     "Get material float3 parameter", NativeGetFloat3Param},
    {"SetFloat4Param", "void SetFloat4Param( material, paramName, float1, float2, float3, float4 )",
     "Set material float4 parameter", NativeSetFloat4Param},
    {"GetFloat4Param", "float1, float2, float3, float4 GetFloat4Param( material, paramName )",
     "Get material float4 parameter", NativeGetFloat4Param},
    {"SetColorParam", "void SetColorParam( material, paramName, color )",
     "Set material float4 parameter with input color", NativeSetColorParam},
    {"GetCameraProjScales", "float1, float2 GetCameraProjScales()", "Return X and Y scales of active camera",
     NativeGetCameraProjScales},
    {"CopyFromRt", "void CopyFromRt( texture )", "Copy content of render target to texture", NativeCopyFromRt},
    {"TexCopy", "void TexCopy( src, dest )", "Copy content of one texture to another", NativeTexCopy},
    {"GetHeatHazeRt", "void GetHeatHazeRt()", "Return heat-haze render target", NativeGetHeatHazeRt},
    {"SetTextureFiltering", "void SetTextureFiltering( texture, filterMode )", "Setup texture filtering mode",
     NativeSetTextureFiltering},
    {"SetTextureWrapping", "void SetTextureWrapping( texture, wrapMode )", "Setup texture wrapping mode",
     NativeSetTextureWrapping},
    {"StartRenderToTexture", "void StartRenderToTexture( texture )", "Start rendering to texture",
     NativeStartRenderToTexture},
    {"FinishRenderToTexture", "void FinishRenderToTexture( void )", "Finish rendering to texture",
     NativeFinishRenderToTexture},
    {"PushBlendMode", "void PushBlendMode( blendMode )", "Push new blend mode", NativePushBlendMode},
    {"PopBlendMode", "void PopBlendMode( void )", "Pop old blend mode", NativePopBlendMode},
};
// Adding or removing a native means changing this number too, along with the count given in the
// comments and the list in PostEffects.h.
static_assert(sizeof kNatives / sizeof kNatives[0] == 30);

} // namespace

uint32_t RegisterNativeFunctions(ScriptServer& server) {
    uint32_t count = 0;
    for (const NativeRecord& native : kNatives)
        if (server.RegisterFunction(native.name, native.prototype, native.description, native.function)) ++count;
    return count;
}

int32_t HandleOfTexture(Texture* texture) {
    // The false keeps the script count unchanged, whether the entry is new or already there. A
    // null texture or a full table gives 0.
    return AddObject(ObjectKind::Texture, texture, false);
}

void ReleaseAllObjects() {
    // Frees entries regardless of the script's count. Because FreeEntry moves the generations on
    // and the table is not reset, handles kept from before do not match the objects entered next.
    for (Entry& e : g_entries)
        if (e.used) FreeEntry(e);
}

Texture* LookupTexture(double handle) {
    // The pointer is borrowed: no reference is added, so it must not be kept past the release of
    // the entry.
    const Entry* e = FindEntry(handle, ObjectKind::Texture);
    return e ? static_cast<Texture*>(e->object) : nullptr;
}

MaterialInstance* LookupMaterial(double handle) {
    const Entry* e = FindEntry(handle, ObjectKind::Material);
    return e ? static_cast<MaterialInstance*>(e->object) : nullptr;
}

uint32_t GetLiveObjectCount() {
    uint32_t count = 0;
    // Counts entries, not references: a texture the script fetched twice counts once, and those
    // entered by HandleOfTexture are included.
    for (const Entry& e : g_entries) count += e.used ? 1 : 0;
    return count;
}

void BeginScreenDraws() {
    // Also clears toTexture, so a StartRenderToTexture left open by a script that failed midway
    // does not hide the draws that come after.
    g_screenDraws = ScreenDraws{};
}

bool LastScreenDraw(uint32_t* index) {
    // On false the caller's index is left unwritten, so the result has to be checked before using
    // it.
    if (!g_screenDraws.recorded) return false;
    *index = g_screenDraws.lastIndex;
    return true;
}

} // namespace kyv::rend::PostEffects
