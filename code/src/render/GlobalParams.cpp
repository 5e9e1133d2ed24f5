// The renderer's global shader parameters: the register table read from
// global.fx, the values recomputed from the matrix stacks and the display
// cvars, their upload, and the shared rectangles of the command stream.
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "core/Timer.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend {

namespace {

constexpr float kDegrees = 3.14159265358979323846f / 180.0f;
constexpr uint32_t kUnusedRegister = 1024; // "the shader does not use it" in global.fx
// Format word of every shared rectangle; MakeRect writes one position and one texture coordinate
// per vertex in it.
constexpr uint32_t kXTFormat = 2;
constexpr uint32_t kRectPinBit = 1u;
constexpr uint32_t kRectClearedPins = 0xF000u; // pins bits 12-15

// Never destroyed: a slot's destructor would release textures after the
// texture pools are gone at exit. ReleaseGlobalParams empties them.
MaterialParam* const g_slots = new MaterialParam[kGlobalParamCount];
// One packed register word per parameter id. Each entry is written out because a shorter list
// would leave the rest 0 instead of kUnboundBinding, so this list has to grow with
// kGlobalParamCount.
uint32_t g_bindings[kGlobalParamCount] = {
    kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding,
    kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding,
    kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding, kUnboundBinding,
};
// True from InitGlobalParams to ReleaseGlobalParams. While false, GetGlobalParamSlot answers null
// and the functions that write or upload slots leave them alone.
bool g_slotsReady = false;
float g_renderTime = 0.0f;
int32_t g_keptWidth = 0, g_keptHeight = 0, g_keptQuality = 0;

Geometry* g_fullRect = nullptr;
// First index: 0 for halves along u, 1 for halves along v. Second index: 0 for the range 0 to 0.5,
// 1 for 0.5 to 1.
Geometry* g_halfRects[2][2] = {};
MaterialInstance* g_rectInstance = nullptr;
MaterialInstance* g_debugShapeInstance = nullptr;
// One opaque white texel: the texture of the command stream's plain
// coloured rectangles.
Texture* g_whiteTexture = nullptr;

// Quotient that is 0, never inf or NaN, for a zero denominator.
float SafeDiv(float numerator, float denominator) {
    return denominator != 0.0f ? numerator / denominator : 0.0f;
}

// A cvar read as a number: int cvars as their number, float cvars as their
// value, colour cvars as their unsigned value; 0 when there is no such cvar.
struct CvarRef {
    const char* name;
    Cvar* cvar = nullptr;
    // Looks the cvar up by name on first use and keeps the pointer from then on. A miss is not
    // remembered, so a cvar registered later is still found by the next call.
    Cvar* Get() {
        if (!cvar)
            cvar = FindCvar(name);
        return cvar;
    }
    float Number() {
        Cvar* c = Get();
        if (!c)
            return 0.0f;
        switch (c->GetType()) {
        case CVAR_INT: return float(c->GetInt());
        case CVAR_COLOR: return float(c->m_value.color);
        default: return c->GetFloat();
        }
    }
    // Returns the packed colour as an integer. Number would pass it through a float, which holds
    // only 24 significant bits and would round the low channel of most 32-bit colours.
    uint32_t Color() {
        Cvar* c = Get();
        return c ? (c->GetType() == CVAR_COLOR ? c->m_value.color : uint32_t(c->GetInt())) : 0;
    }
};
CvarRef g_fogNear{"g_fogNearDist"}, g_fogFar{"g_fogFarDist"}, g_fogPower{"g_fogPower"},
    g_fogThreshold{"g_fogThreshold"}, g_fogColor{"g_fogColor"}, g_exposure{"g_exposure"},
    g_exposureAuto{"g_exposureAuto"}, g_lightVert{"g_lightDirVert"}, g_lightDir{"g_lightDir"},
    g_specular{"g_specularColor"}, g_falloffStart{"g_falloffStartDist"}, g_falloffDetail{"g_falloffDetailDist"},
    g_shadersQuality{"r_shadersQuality"};

Vector4 Row(const Matrix4& m, int r) {
    return Vector4{m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

void SetIdentityRows(MaterialParam* slot) {
    const Matrix4 identity = Matrix4::Identity();
    const Vector4 rows[4] = {Row(identity, 0), Row(identity, 1), Row(identity, 2), Row(identity, 3)};
    MaterialParam::SetFloat4Array(4, slot, rows);
}

// WrapOffset without a scene's table: one zero row that every block index
// reads, so that whatever the shaders add stays in place.
void SetNoWrapOffsets(MaterialParam* slot) {
    const Vector4 zero{};
    MaterialParam::SetFloat4Array(1, slot, &zero);
    slot->SetRowsPerBlock(0);
}

// One declaration after its ":" (the name already taken): the semantic and
// "(" vs "," ps "," count ")".
void ReadDeclaration(Lexan& lexan, const std::string& name, uint32_t (&bindings)[kGlobalParamCount]) {
    const uint32_t id = FindParamId(name.c_str(), name.size());
    // Nothing behind the colon has been read yet. After this return the caller's loop steps over
    // the semantic and its numbers, which start no declaration because no further ':' follows a
    // name there.
    if (!IsGlobalParam(id)) {
        KYV_LOG_ERROR("Parameter '%s' from global param section in Global.fx is not global parameter", name.c_str());
        return;
    }
    LexanToken token;
    if (!lexan.ReadToken(token))
        return;
    // Both semantics are accepted alike and the difference is not stored; the binding comes from
    // the three numbers alone.
    if (!token.Equals("VSPS_REG") && !token.Equals("VSPS_SAMP")) {
        KYV_LOG_ERROR("Expected 'VSPS_REG' or 'VSPS_SAMP' but was '%s'",
                      std::string(token.m_begin, token.Length()).c_str());
        // Put back so that the caller can take it as a name. In "A : B : VSPS_REG(...)" A fails
        // here, and B is then read again and gets its own declaration.
        lexan.UnreadToken(token);
        return;
    }
    // In the order of the text: vertex shader register, pixel shader register, register count.
    int32_t numbers[3] = {};
    bool ok = lexan.ReadToken(token) && token.IsChar('(');
    for (int i = 0; ok && i < 3; ++i) {
        // At most one separating token between the numbers (a comma).
        if (i > 0 && lexan.PeekToken(token) && !token.IsNumber() && !token.IsChar('-') && !token.IsChar('+'))
            ok = lexan.ReadToken(token) && !token.IsChar(')');
        // Not reached once the separator step has met a ')', so a list with too few numbers ends
        // in the error below.
        ok = ok && lexan.ReadInt(numbers[i]);
    }
    ok = ok && lexan.ReadToken(token) && token.IsChar(')');
    // Every refusal from here on leaves bindings[id] as it was: unbound, or the word of an earlier
    // declaration of the same name.
    if (!ok) {
        KYV_LOG_ERROR("Global params: '%s' needs three numbers in parentheses", name.c_str());
        return;
    }
    // A register the binding word cannot hold would reach another register:
    // refused rather than cut to its low byte.
    for (int i = 0; i < 2; ++i) {
        // 1024 is let through first because it lies outside the range. kNoRegister itself is
        // refused as a number, since in the word it would read as "no register".
        if (numbers[i] != int32_t(kUnusedRegister) && (numbers[i] < 0 || numbers[i] >= int32_t(kNoRegister))) {
            KYV_LOG_ERROR("Global params: register %d of '%s' out of range (0..254, or 1024)", numbers[i],
                          name.c_str());
            return;
        }
    }
    // The one count serves both shaders, so the tighter limit of a used pixel register bounds it:
    // (0, 1024, 200) passes, (0, 5, 200) is refused.
    const int32_t maxCount = numbers[1] == int32_t(kUnusedRegister) ? 0xFF : 0x7F;
    if (numbers[2] < 0 || numbers[2] > maxCount) {
        KYV_LOG_ERROR("Global params: register count %d of '%s' out of range (0..%d)", numbers[2], name.c_str(),
                      maxCount);
        return;
    }
    const uint32_t vs = numbers[0] == int32_t(kUnusedRegister) ? kNoRegister : uint32_t(numbers[0]);
    const uint32_t ps = numbers[1] == int32_t(kUnusedRegister) ? kNoRegister : uint32_t(numbers[1]);
    // MakeBinding takes the pixel side first, while the text names the vertex side first. "(8,
    // 1024, 4)" gives vs = 8, ps = kNoRegister and a count of 4 for both.
    bindings[id] = MakeBinding(ps, uint32_t(numbers[2]), vs, uint32_t(numbers[2]));
}

Geometry* MakeRect(float u0, float u1, float v0, float v1) {
    Geometry* g = CreateGeometry(4, 6, kPrimTriangleList, kXTFormat);
    if (!g)
        return nullptr;
    // CreateGeometry hands out a count of 0; this is the one reference that ReleaseGeometry later
    // drops, which destroys the rectangle.
    g->AddRef();
    // Locks all 4 vertices and all 6 indices in the stream's own format. The renderer allows one
    // open lock at a time, so Unlock must run before the next rectangle is made.
    GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
    if (!w) {
        KYV_LOG_ERROR("Global params: the shared rectangle cannot be written");
        return g;
    }
    // Positions (0,0) (0,1) (1,1) (1,0); v runs opposite to y.
    const float corners[4][4] = {{0, 0, u0, v1}, {0, 1, u0, v0}, {1, 1, u1, v0}, {1, 0, u1, v1}};
    // With v0 = 0 and v1 = 0.5, corner (0,0) gets v = 0.5 and corner (0,1) gets v = 0. Each
    // WriteElement advances only its own slot, so both elements must be written for every corner
    // to stay in step.
    for (const auto& c : corners) {
        w->WriteElement(kSlotPosition, c[0], c[1], 0.0f, 1.0f);
        w->WriteElement(kSlotTexCoord0, c[2], c[3], 0.0f, 0.0f);
    }
    // Two triangles, 0-1-2 and 2-3-0, that share the diagonal between corners 0 and 2.
    for (uint16_t i : {0, 1, 2, 2, 3, 0})
        w->WriteIndex(i);
    g->Unlock();
    return g;
}

// Takes the pointer by reference and nulls it, so a second call does nothing and no getter hands
// out a destroyed geometry.
void ReleaseGeometry(Geometry*& g) {
    if (g)
        g->Release();
    g = nullptr;
}

void MakeSharedRects() {
    // Drops the earlier set first, because ReadGlobalParams may run again and overwriting the
    // pointers would lose the references they hold.
    ReleaseSharedRects();
    g_fullRect = MakeRect(0.0f, 1.0f, 0.0f, 1.0f);
    g_halfRects[0][0] = MakeRect(0.0f, 0.5f, 0.0f, 1.0f);
    g_halfRects[0][1] = MakeRect(0.5f, 1.0f, 0.0f, 1.0f);
    g_halfRects[1][0] = MakeRect(0.0f, 1.0f, 0.0f, 0.5f);
    g_halfRects[1][1] = MakeRect(0.0f, 1.0f, 0.5f, 1.0f);

    MaterialManager* manager = GetMaterialManager();
    // The debug shapes' material: without it (a data folder of tests) they
    // are not drawn, which is no fault of the frame.
    MaterialPattern* debugPattern = manager ? manager->FindPatternIfLoaded("misc\\debugshape") : nullptr;
    Material* debugMaterial = debugPattern ? MaterialPattern::CreateMaterial(debugPattern) : nullptr;
    g_debugShapeInstance = debugMaterial ? CreateMaterialInstance(debugMaterial) : nullptr;
    if (g_debugShapeInstance)
        AddRefInstance(g_debugShapeInstance);
    else
        KYV_LOG_INFO("Global params: no material pattern 'misc\\debugshape': debug shapes are not drawn");

    MaterialPattern* pattern = manager ? manager->FindPattern("misc\\rect2d") : nullptr;
    Material* material = pattern ? MaterialPattern::CreateMaterial(pattern) : nullptr;
    MaterialInstance* instance = material ? CreateMaterialInstance(material) : nullptr;
    // Leaving here also skips the white texture, so GetWhiteTexture answers null as well when the
    // rectangle material is missing.
    if (!instance) {
        KYV_LOG_ERROR("Global params: no instance of material pattern 'misc\\rect2d'");
        return;
    }
    AddRefInstance(instance);
    // Sets bit 0, clears bits 12 to 15 and keeps the others: 0xF002 becomes 0x0003.
    instance->pins = (instance->pins | kRectPinBit) & ~kRectClearedPins;
    g_rectInstance = instance;

    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    g_whiteTexture = CreateDynamicTexture("$WhiteTexel", 2, 2, DYNTEX_ManagedA8R8G8B8, false);
    if (g_whiteTexture && !Texture::WritePixels(white, 2, g_whiteTexture, 2)) {
        // A texture whose pixels could not be written is let go, so callers see null rather than
        // undefined contents.
        ReleaseTexture(g_whiteTexture);
        g_whiteTexture = nullptr;
    }
    if (!g_whiteTexture) KYV_LOG_ERROR("Global params: the white texture cannot be made");
}

// Recomputes slot values from the matrix stacks, the viewport, the clock and the cvars. It neither
// reads nor changes the dirty mask; UpdateGlobalConstants picks which of the results are uploaded.
void ComputeGlobals() {
    const Matrix4& world = GetWorldMatrix();
    const Matrix4& viewProj = GetViewProjMatrix();
    const Matrix4 inverse = world.Inverse();

    // Only rows 0 to 2 of the inverse go up here. Row 3, its translation, travels as xyz of
    // ViewerPos below, with z of ShadowProps in the spare w.
    const Vector4 inverseRows[3] = {Row(inverse, 0), Row(inverse, 1), Row(inverse, 2)};
    MaterialParam::SetFloat4Array(3, &g_slots[PARAM_ViewMatrixInv], inverseRows);
    const Matrix4 wvp = Matrix4::Multiply(world, viewProj);
    const Vector4 wvpRows[4] = {Row(wvp, 0), Row(wvp, 1), Row(wvp, 2), Row(wvp, 3)};
    MaterialParam::SetFloat4Array(4, &g_slots[PARAM_ViewProjMatrix], wvpRows);

    const Vector4 shadowProps = g_slots[PARAM_ShadowProps].GetFloat4();
    MaterialParam::SetFloat4(Vector4{inverse.m[3][0], inverse.m[3][1], inverse.m[3][2], shadowProps.z},
                             &g_slots[PARAM_ViewerPos]);

    const float renderTime = g_renderTime;
    // The frame counter wraps at 4096, so it stays a small whole number that a float holds
    // exactly: frame 5000 gives 904.
    MaterialParam::SetFloat4(
        Vector4{GetFrameTimeStamp(), renderTime, std::sin(renderTime), float(GetFrameCounter() % 4096u)},
        &g_slots[PARAM_GlobalTime]);

    const gfx::Viewport& vp = Globals().viewport;
    // Size of one pixel, with y negated, then the first two diagonal entries of the projection. A
    // 1280 by 720 viewport gives 0.00078125 and about -0.00139; an empty one gives 0.
    MaterialParam::SetFloat4(Vector4{SafeDiv(1.0f, float(vp.width)), SafeDiv(-1.0f, float(vp.height)),
                                     viewProj.m[0][0], viewProj.m[1][1]},
                             &g_slots[PARAM_ScreenSize]);

    const float fogNear = g_fogNear.Number();
    const float fogFar = g_fogFar.Number();
    // x + y * distance is a ramp from 1 at the near distance to 0 at the far one. Near 10 and far
    // 110 give 1.1 and -0.01, so distance 60 yields 0.5. Equal distances make both terms 0.
    MaterialParam::SetFloat4(Vector4{SafeDiv(fogFar, fogFar - fogNear), SafeDiv(-1.0f, fogFar - fogNear),
                                     g_fogPower.Number(), g_fogThreshold.Number()},
                             &g_slots[PARAM_FogTerm]);

    const uint32_t fog = g_fogColor.Color();
    const float exposure = g_exposure.Number() / 4.0f;
    // Automatic exposure squeezes the value below 1: a cvar of 4 is exposure 1 after the division
    // and is stored as 0.5. Otherwise the quarter value is stored unchanged.
    const float e = g_exposureAuto.Number() != 0.0f ? SafeDiv(exposure, exposure + 1.0f) : exposure;
    // Channels are doubled, so 0xFF is stored as 2.0 rather than 1.0. The colour's top byte is not
    // used; w carries the exposure.
    MaterialParam::SetFloat4(Vector4{2.0f * float((fog >> 16) & 0xFF) / 255.0f, 2.0f * float((fog >> 8) & 0xFF) / 255.0f,
                                     2.0f * float(fog & 0xFF) / 255.0f, e},
                             &g_slots[PARAM_FogColor]);

    const float v = g_lightVert.Number() * kDegrees;
    const float h = g_lightDir.Number() * kDegrees;
    // A unit vector from two angles: v is measured from the +y axis and h turns around it. v = 90,
    // h = 0 gives (0, 0, 1), and v = 0 gives (0, 1, 0) for any h.
    MaterialParam::SetFloat4(Vector4{std::sin(v) * std::sin(h), std::cos(v), std::sin(v) * std::cos(h), 0.0f},
                             &g_slots[PARAM_LightDir]);

    const uint32_t specular = g_specular.Color();
    // Unlike the fog colour, the channels stay within 0 to 1 and the top byte is kept in w.
    MaterialParam::SetFloat4(Vector4{float((specular >> 16) & 0xFF) / 255.0f,
                                     float((specular >> 8) & 0xFF) / 255.0f, float(specular & 0xFF) / 255.0f,
                                     float(specular >> 24) / 255.0f},
                             &g_slots[PARAM_SpecularColor]);

    // For a perspective matrix whose m[2][3] is 1, depth * x + y is 1 / view distance. Near 1 and
    // far 5 give m[2][2] = 1.25 and m[3][2] = -1.25, so x = -0.8 and y = 1; depth 0 yields 1 and
    // depth 1 yields 0.2. A zero m[3][2] makes both 0.
    MaterialParam::SetFloat4(
        Vector4{SafeDiv(1.0f, viewProj.m[3][2]), SafeDiv(-viewProj.m[2][2], viewProj.m[3][2]), 100.0f, 0.01f},
        &g_slots[PARAM_ProjectionData]);

    const float s = g_falloffStart.Number();
    const float sc = std::fmin(std::fmax(s, 0.0f), 1.0f);
    const float d = g_falloffDetail.Number();
    const float nearSpan = 100.0f - 100.0f * sc;
    const float detailSpan = d - s * d;
    // Two linear ramps. y + x * distance falls from 1 at 100 * s to 0 at 100; w + z * distance
    // rises from 0 at s * d to 1 at d. With s = 0.5 and d = 40 the vector is (-0.02, 2, 0.05, -1),
    // so distance 75 gives 0.5 on the first and distance 30 gives 0.5 on the second. s = 1 makes
    // both spans 0, leaving (0, 0, 0, 1).
    MaterialParam::SetFloat4(Vector4{SafeDiv(-1.0f, nearSpan), SafeDiv(100.0f, nearSpan), SafeDiv(1.0f, detailSpan),
                                     1.0f - SafeDiv(d, detailSpan)},
                             &g_slots[PARAM_FalloffDist]);
}

} // namespace

// ---------------------------------------------------------------------------
// The section of global.fx

bool FindGlobalParamsSection(const char* text, size_t size, const char** begin, size_t* length) {
    // The result points into text and is valid only as long as text is. On failure begin and
    // length are not written.
    if (!text || !begin || !length)
        return false;
    const std::string_view all(text, size);
    const size_t open = all.find(kGlobalParamsBegin);
    if (open == std::string_view::npos)
        return false;
    const size_t start = open + std::strlen(kGlobalParamsBegin);
    // The search starts behind the opening marker, so an end marker earlier in the text is not
    // taken for this section's.
    const size_t close = all.find(kGlobalParamsEnd, start);
    if (close == std::string_view::npos)
        return false;
    *begin = text + start;
    *length = close - start;
    return true;
}

// Remembers the latest name and reads a declaration when a ':' follows it. In "float4 Name[4] :
// VSPS_REG(8, 1024, 4)", Name replaces float4, the brackets are skipped without losing it, and the
// ':' hands it to ReadDeclaration. Parameters not declared end up unbound.
void ParseGlobalParamsSection(const char* text, size_t size, uint32_t (&bindings)[kGlobalParamCount]) {
    for (uint32_t& b : bindings)
        b = kUnboundBinding;
    if (!text || size == 0)
        return;
    Lexan lexan;
    if (!lexan.LoadMemory(text, size, "Global params reading"))
        return;
    LexanToken token;
    std::string name;
    bool haveName = false;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('[')) {
            // An array size: the name before it still counts.
            while (lexan.ReadToken(token) && !token.IsChar(']')) {
            }
            continue;
        }
        if (token.IsChar(':') && haveName) {
            ReadDeclaration(lexan, name, bindings);
            // The name is used up, so a further ':' does nothing until another name has been read.
            haveName = false;
            continue;
        }
        // Any other token, such as ';' or a number, drops the remembered name.
        haveName = token.IsName();
        if (haveName)
            name.assign(token.m_begin, token.Length());
    }
}

// ---------------------------------------------------------------------------
// Slots

MaterialParam* GetGlobalParamSlot(uint32_t id) {
    return g_slotsReady && id < kGlobalParamCount ? &g_slots[id] : nullptr;
}

uint32_t GetGlobalParamBinding(uint32_t id) {
    return id < kGlobalParamCount ? g_bindings[id] : kUnboundBinding;
}

// Changes only the register word. The value reaches the new register at the next upload of this
// parameter, so its dirty bit has to be set as well; the next ReadGlobalParams replaces the word.
void SetGlobalParamBinding(uint32_t id, uint32_t binding) {
    if (id < kGlobalParamCount)
        g_bindings[id] = binding;
}

// Has to run before ReadGlobalParams: it unbinds every register, and the named targets are put
// into the texture slots only once the slots are ready.
void InitGlobalParams() {
    for (uint32_t id = 0; id < kGlobalParamCount; ++id) {
        MaterialParam& slot = g_slots[id];
        slot.id = id;
        slot.storage = STORAGE_Global;
        slot.ResetTo(GetParamInfo(id).type);
        g_bindings[id] = kUnboundBinding;
    }
    SetIdentityRows(&g_slots[PARAM_ViewProjMatrix]);
    SetNoWrapOffsets(&g_slots[PARAM_WrapOffset]);
    // ComputeGlobals does not write this slot, so identity stays in place until it is set through
    // GetGlobalParamSlot.
    SetIdentityRows(&g_slots[PARAM_ShadowMatrix]);
    g_slotsReady = true;
    Globals().globalParamsDirty = kAllGlobalsDirty;
}

void ReleaseGlobalParams() {
    // Back to the empty slots of program start; the textures are let go.
    for (uint32_t id = 0; id < kGlobalParamCount; ++id) {
        MaterialParam& slot = g_slots[id];
        MaterialParam::Clear(&slot);
        slot.id = PARAM_UNDEF;
        slot.type = PARAM_Bool;
        slot.storage = STORAGE_Global;
        g_bindings[id] = kUnboundBinding;
    }
    g_slotsReady = false;
}

void ReadGlobalParams() {
    uint32_t bindings[kGlobalParamCount];
    for (uint32_t& b : bindings)
        b = kUnboundBinding;
    MaterialManager* manager = GetMaterialManager();
    const char* folder = manager ? manager->ShadersFolder() : "";
    if (folder && folder[0]) {
        std::string path(folder);
        path += "global.fx";
        void* data = nullptr;
        uint32_t size = 0;
        FileServer* files = GetFileServer();
        if (files && files->LoadFile(path.c_str(), &data, &size, nullptr)) {
            const char* section = nullptr;
            size_t length = 0;
            if (FindGlobalParamsSection(static_cast<const char*>(data), size, &section, &length))
                ParseGlobalParamsSection(section, length, bindings);
            else
                KYV_LOG_ERROR("Global params: no global parameter section in %s", path.c_str());
            // The section points into this buffer, so it is freed only after parsing.
            ReadBuffers::Free(data);
        } else {
            KYV_LOG_ERROR("Global params: can't read %s", path.c_str());
        }
    }
    // Replaces the whole table even when the file or its section could not be read; all parameters
    // are then unbound instead of keeping registers from an earlier read.
    std::memcpy(g_bindings, bindings, sizeof g_bindings);
    Globals().globalParamsDirty = kAllGlobalsDirty;

    // Kept for the reset check; from here on cvar callbacks act.
    g_keptWidth = g_cvarWidth.GetInt();
    g_keptHeight = g_cvarHeight.GetInt();
    Cvar* quality = g_shadersQuality.Get();
    g_keptQuality = quality ? quality->GetInt() : 0;
    Globals().ready = true;

    // The named targets at their real sizes, then handed to the shaders.
    CreateNamedTargets(true, true);
    if (g_slotsReady) {
        // Must follow CreateNamedTargets, since the slots take whichever target textures exist at
        // this moment.
        MaterialParam::SetTexture(GetNamedTarget(TARGET_Depth), &g_slots[PARAM_DepthSampler]);
        MaterialParam::SetTexture(GetNamedTarget(TARGET_ShadowMap1), &g_slots[PARAM_ShadowMapSampler]);
        MaterialParam::SetTexture(GetNamedTarget(TARGET_ShadowMap2), &g_slots[PARAM_ShadowMapSampler2]);
        MaterialParam::SetTexture(GetNamedTarget(TARGET_BackBuffer), &g_slots[PARAM_BackBufferSampler]);
    }
    MakeSharedRects();
}

void GetGlobalParamsScreenState(int32_t* width, int32_t* height, int32_t* shadersQuality) {
    if (width)
        *width = g_keptWidth;
    if (height)
        *height = g_keptHeight;
    if (shadersQuality)
        *shadersQuality = g_keptQuality;
}

// ---------------------------------------------------------------------------
// Values and upload

void UpdateGlobalConstants() {
    uint32_t& dirty = Globals().globalParamsDirty;
    // A clean mask skips the computation too, so a changed matrix, cvar or render time reaches the
    // shaders only after its parameter has been marked dirty.
    if (dirty == 0)
        return;
    if (g_slotsReady) {
        ComputeGlobals();
        for (uint32_t id = 0; id < kGlobalParamCount; ++id)
            if (dirty & (1u << id))
                MaterialParams::SetConstants(&g_slots[id], g_bindings[id], 0);
    }
    // Also cleared while the slots are not ready; nothing is lost, because InitGlobalParams marks
    // everything dirty again.
    dirty = 0;
}

void MarkGlobalParamsDirty(uint32_t mask) {
    // Bits that belong to no parameter are cut off, so they cannot set off a recomputation with
    // nothing to upload.
    Globals().globalParamsDirty |= mask & kAllGlobalsDirty;
}

void SetGlobalVector(const Vector4& value) {
    if (!g_slotsReady)
        return;
    MaterialParam::SetFloat4(value, &g_slots[PARAM_ShadowProps]);
    Globals().globalParamsDirty |= 1u << PARAM_ShadowProps;
}

void SetWrapOffsets(const Vector4* offsets) {
    if (!g_slotsReady)
        return;
    MaterialParam& slot = g_slots[PARAM_WrapOffset];
    // Emptied first because the slot switches between a single row and kWrapOffsetCount rows. A
    // non-null offsets must point to that many vectors.
    MaterialParam::Clear(&slot);
    if (offsets) {
        MaterialParam::SetFloat4Array(kWrapOffsetCount, &slot, offsets);
        slot.SetRowsPerBlock(1);
    } else {
        SetNoWrapOffsets(&slot);
    }
    Globals().globalParamsDirty |= 1u << PARAM_WrapOffset;
}

void ApplyWrapOffsetBlock(uint32_t block) {
    if (!g_slotsReady)
        return;
    // Uploads at once, past the dirty mask. UpdateGlobalConstants uploads block 0 when WrapOffset
    // is dirty, so it has to run before this call or the chosen block is replaced.
    MaterialParams::SetConstants(&g_slots[PARAM_WrapOffset], g_bindings[PARAM_WrapOffset], block);
}

void UnbindTextureStage() {
    const uint32_t stage = Globals().samplerStage;
    // The stage is checked before it indexes the cache, and a stage with nothing bound is skipped.
    // Going through SetTextureCached keeps the cache in step with the device.
    if (stage < kCachedSamplerStages && Globals().states.boundTextures[stage])
        SetTextureCached(stage, nullptr);
}

void SetRenderTime(float seconds) {
    // Seen by the shaders after the next UpdateGlobalConstants that uploads GlobalTime; this call
    // marks nothing dirty.
    g_renderTime = seconds;
}

float GetRenderTime() {
    return g_renderTime;
}

// ---------------------------------------------------------------------------
// Shared rectangles

Geometry* GetFullScreenRect() {
    return g_fullRect;
}

Geometry* GetHalfRect(uint32_t table, uint32_t entry) {
    // table counts from 1 and entry from 0: (2, 1) answers g_halfRects[1][1], the half with v from
    // 0.5 to 1.
    if (table < 1 || table > 2 || entry > 1)
        return nullptr;
    return g_halfRects[table - 1][entry];
}

MaterialInstance* GetRectMaterialInstance() {
    // No reference is added for the caller; the pointer holds until the shared rectangles are
    // released or made again. Null when the material could not be made.
    return g_rectInstance;
}

Texture* GetWhiteTexture() {
    return g_whiteTexture;
}

MaterialInstance* GetDebugShapeInstance() {
    return g_debugShapeInstance;
}

// Each pointer is nulled after its reference is dropped, so repeated calls and calls before
// anything was made do nothing.
void ReleaseSharedRects() {
    ReleaseGeometry(g_fullRect);
    for (auto& table : g_halfRects)
        for (Geometry*& g : table)
            ReleaseGeometry(g);
    if (g_rectInstance)
        ReleaseInstance(g_rectInstance);
    g_rectInstance = nullptr;
    if (g_debugShapeInstance)
        ReleaseInstance(g_debugShapeInstance);
    g_debugShapeInstance = nullptr;
    if (g_whiteTexture)
        ReleaseTexture(g_whiteTexture);
    g_whiteTexture = nullptr;
}

} // namespace kyv::rend
