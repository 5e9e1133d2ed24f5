// Texture and mask layers: textured rectangles drawn through the UI drawer,
// the mask layer's cut through a mask texture, their resource references and
// script methods. The blend push shared by every layer that draws quads
// lives here as well.
#include <cmath>

#include "render/Texture.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/LayerInternal.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// The texture resource of a live handle, or null.
UiResourceTexture* TextureResource(int32_t handle) {
    UiResourceManager* resources = LayerResources();
    return resources ? KyvCast<UiResourceTexture>(resources->GetResource(handle)) : nullptr;
}

// Reads "tcs" (pixels) or "tcs0" (fractions) from the aspect table, then
// from the description. Answers whether a table was found; valid is false
// when it did not hold exactly four numbers.
bool ReadCoordinates(const ScriptDict& desc, const ScriptDict& aspect, float out[4], bool& pixels, bool& valid) {
    // The aspect table wins over the description as a whole: its "tcs0" is taken even when the
    // description has "tcs". Within one table pixels come before fractions.
    ScriptDict table;
    if (aspect.GetTable("tcs", table)) {
        pixels = true;
    } else if (aspect.GetTable("tcs0", table)) {
        pixels = false;
    } else if (desc.GetTable("tcs", table)) {
        pixels = true;
    } else if (desc.GetTable("tcs0", table)) {
        pixels = false;
    } else {
        return false;
    }
    valid = table.GetSize() == 4;
    if (!valid) return true;
    // Values are gathered here first, so a table with one unreadable entry leaves out untouched
    // instead of half overwritten. Such a table still counts as found, which keeps the caller from
    // falling back to the defaults.
    float values[4];
    for (int32_t i = 0; i < 4; ++i)
        if (!table.GetFloatAt(i, values[i])) valid = false;
    if (valid)
        for (int32_t i = 0; i < 4; ++i) out[i] = values[i];
    return true;
}

// Pixel coordinates along one axis into fractions of the resource's region:
// pixels / (texture size x region span). A region or texture without extent
// along the axis has no pixels to count: the axis spans its whole region
// (0 to 1) then.
void PixelsToRegion(float& c0, float& c1, uint32_t textureSize, float region0, float region1) {
    // For a 256 pixel texture and a region from 0.25 to 0.75 the span is 128 pixels, so pixels 32
    // and 96 become 0.25 and 0.75 of the region. The absolute value keeps the span positive for a
    // region stored back to front.
    const float span = float(textureSize) * std::fabs(region1 - region0);
    if (!(span > 0.0f)) {
        c0 = 0.0f;
        c1 = 1.0f;
        return;
    }
    c0 /= span;
    c1 /= span;
}

} // namespace

// --- Shared by the layer classes ---------------------------------------------------

UiResourceManager* LayerResources() {
    UiManager* ui = UiManager::Get();
    return ui ? ui->GetResources() : nullptr;
}

void ReleaseLayerResource(int32_t& handle) {
    // The handle is reset even when there is no resource manager, so a repeated call does nothing.
    // The stored name is deliberately not a parameter: it must outlive the handle for
    // RestoreResources to work.
    if (handle != kUiNoResource)
        if (UiResourceManager* resources = LayerResources()) resources->ReleaseResourceHandle(handle);
    handle = kUiNoResource;
}

void SetLayerResourceByName(uint32_t typeFlag, const char* name, int32_t& handle, WndLayer::Name& storedName) {
    ReleaseLayerResource(handle);
    if (!name) name = "";
    if (name[0] != '\0')
        if (UiResourceManager* resources = LayerResources())
            handle = resources->GetResourceHandleByName(int32_t(typeFlag), name, true);
    // Stored even if the lookup found nothing, so a later RestoreResources tries the same name
    // again. It is written last because name may point into storedName.
    storedName = name;
}

void SetLayerTextureHandle(int32_t newHandle, int32_t& handle, WndLayer::Name& storedName) {
    // Returning early keeps the reference already held. Releasing first could drop the last one
    // and leave nothing to take a reference on.
    if (newHandle == handle) return;
    ReleaseLayerResource(handle);
    storedName.Clear();
    UiResourceManager* resources = LayerResources();
    const UiResourceTexture* resource = newHandle != kUiNoResource ? TextureResource(newHandle) : nullptr;
    // A handle that is not a live texture leaves the layer with neither texture nor name. A
    // non-null resource implies a manager, since TextureResource got it from there, so resources
    // needs no check of its own.
    if (!resource || !resources->ReferenceResourceHandle(newHandle)) return;
    handle = newHandle;
    storedName = resource->GetName();
}

void CopyLayerResource(int32_t sourceHandle, const WndLayer::Name& sourceName, int32_t& handle,
                       WndLayer::Name& storedName) {
    // With equal handles the layer already holds its reference and the count must not change.
    // Otherwise the old reference goes first, and the handle stays at none if the new one cannot
    // be taken.
    if (sourceHandle != handle) {
        ReleaseLayerResource(handle);
        UiResourceManager* resources = LayerResources();
        if (resources && resources->ReferenceResourceHandle(sourceHandle)) handle = sourceHandle;
    }
    // The name is copied whatever happened to the handle, so a copy made while the source's
    // resources are released can still be restored later.
    storedName = sourceName;
}

bool WndLayer::BeginBlend() const {
    // Alpha needs no push. The result tells whether one was made and must be handed to EndBlend,
    // which keeps pushes and pops on the drawer paired.
    if (m_blendMode == kBlendAlpha) return false;
    UiDrawer* drawer = UiDrawer::Get();
    if (!drawer) return false;
    drawer->PushBlend(m_blendMode);
    return true;
}

void WndLayer::EndBlend(bool pushed) {
    if (!pushed) return;
    if (UiDrawer* drawer = UiDrawer::Get()) drawer->PopBlend();
}

// --- TextureLayer -------------------------------------------------------------------

TextureLayer::~TextureLayer() {
    ReleaseLayerResource(m_textureHandle);
}

void TextureLayer::DrawTextured(const LayerDrawRects& rects) {
    UiDrawer* drawer = UiDrawer::Get();
    if (!drawer) return;
    const bool pushed = BeginBlend();
    // The clip rectangle comes first and the full rectangle last; swapping them would still
    // compile, as both are UiRect.
    drawer->DrawQuad(rects.clip, m_textureHandle, m_color, m_u0, m_v0, m_u1, m_v1, rects.rect);
    EndBlend(pushed);
}

void TextureLayer::Draw(const LayerDrawRects& rects) {
    DrawTextured(rects);
}

bool TextureLayer::Load(const ScriptDict& desc, bool stretch) {
    if (!WndLayer::Load(desc, stretch)) return false;
    const char* name = nullptr;
    if (desc.GetString("texture", name)) {
        // Going through Name means the lookup uses exactly the text that is stored and that
        // RestoreResources will look up again.
        const Name copy(name);
        SetTexture(copy.c_str());
    }

    ScriptDict aspect;
    GetAspectTable(desc, aspect);
    // Starts from the current coordinates, so an invalid table writes the same values back and
    // only the result reports the failure.
    float coords[4] = {m_u0, m_v0, m_u1, m_v1};
    bool pixels = false;
    bool valid = true;
    if (!ReadCoordinates(desc, aspect, coords, pixels, valid)) {
        // The defaults depend on the texture's size and addressing, which is why the texture is
        // set before this point.
        SetDefaultTextureCoordinates();
        return true;
    }
    if (pixels && valid) {
        // The conversion needs the texture's size and its region within it. Indices 0 and 2 are
        // the horizontal pair, 1 and 3 the vertical pair.
        if (const UiResourceTexture* resource = TextureResource(m_textureHandle)) {
            uint32_t width = 0;
            uint32_t height = 0;
            rend::Texture::GetSize(resource->GetTexture(), &width, &height);
            PixelsToRegion(coords[0], coords[2], width, resource->m_u0, resource->m_u1);
            PixelsToRegion(coords[1], coords[3], height, resource->m_v0, resource->m_v1);
        }
    }
    SetTextureCoordinates(coords[0], coords[1], coords[2], coords[3]);
    return valid;
}

bool TextureLayer::CopyFrom(const WndLayer* other) {
    if (!WndLayer::CopyFrom(other)) return false;
    // Accepts classes derived from TextureLayer too, which MaskLayer::CopyFrom depends on when it
    // passes a mask layer through here. On failure the common part has already been copied.
    const TextureLayer* source = KyvCast<TextureLayer>(other);
    if (!source) return false;
    CopyLayerResource(source->m_textureHandle, source->m_textureName, m_textureHandle, m_textureName);
    SetTextureCoordinates(source->m_u0, source->m_v0, source->m_u1, source->m_v1);
    return true;
}

void TextureLayer::ReleaseResources() {
    // Only the reference goes; m_textureName stays as the key for RestoreResources.
    ReleaseLayerResource(m_textureHandle);
}

void TextureLayer::RestoreResources() {
    // A copy is needed because SetTexture writes m_textureName while still using the pointer it
    // was given. This also brings back a texture set by handle, since its resource name was stored
    // then.
    const Name name = m_textureName;
    SetTexture(name.c_str());
}

void TextureLayer::SetTexture(const char* name) {
    SetLayerResourceByName(kUiResTexture, name, m_textureHandle, m_textureName);
}

void TextureLayer::SetTextureHandle(int32_t handle) {
    SetLayerTextureHandle(handle, m_textureHandle, m_textureName);
}

void TextureLayer::SetTextureCoordinates(float u0, float v0, float u1, float v1) {
    m_u0 = u0;
    m_v0 = v0;
    m_u1 = u1;
    m_v1 = v1;
}

void TextureLayer::GetDefaultTextureCoordinates(float out[4]) const {
    out[0] = 0.0f;
    out[1] = 0.0f;
    out[2] = 1.0f;
    out[3] = 1.0f;
    const UiResourceTexture* resource = TextureResource(m_textureHandle);
    const rend::Texture* texture = resource ? resource->GetTexture() : nullptr;
    // Without a texture the whole region, 0 to 1, is the answer.
    if (!texture) return;
    uint32_t width = 0;
    uint32_t height = 0;
    rend::Texture::GetSize(texture, &width, &height);
    // One texel per virtual-screen unit along a repeating axis.
    if (texture->AddressU() == rend::TADDR_Wrap && width > 0) out[2] = m_rect.width / float(width);
    // Each axis is decided separately. A layer 96 units high with a wrapping texture 32 texels
    // high gets 3, so the image repeats three times; an axis that does not wrap keeps 1 and
    // stretches the image.
    if (texture->AddressV() == rend::TADDR_Wrap && height > 0) out[3] = m_rect.height / float(height);
}

void TextureLayer::SetDefaultTextureCoordinates() {
    float coords[4];
    GetDefaultTextureCoordinates(coords);
    SetTextureCoordinates(coords[0], coords[1], coords[2], coords[3]);
}

// --- MaskLayer ----------------------------------------------------------------------

MaskLayer::~MaskLayer() {
    // Releases the mask only; the TextureLayer destructor runs next and releases the main texture.
    ReleaseLayerResource(m_maskTextureHandle);
}

void MaskLayer::Draw(const LayerDrawRects& rects) {
    UiDrawer* drawer = UiDrawer::Get();
    if (!drawer) return;
    const Wnd* owner = GetOwnerWnd();
    // m_maskRect is relative to the owner window, so it is converted at each draw and follows the
    // window. Without an owner it is used as it stands.
    const UiRect maskRect = owner ? owner->ToScreen(m_maskRect) : m_maskRect;
    const UiRect none;
    // Only the first of the three mask slots is used; the others get no texture and an empty
    // rectangle. The quad must be drawn before EndMask for the mask to apply to it.
    drawer->BeginMask(m_maskTextureHandle, kUiNoResource, kUiNoResource, maskRect, none, none);
    DrawTextured(rects);
    drawer->EndMask();
}

bool MaskLayer::Load(const ScriptDict& desc, bool stretch) {
    // A false result from the texture part, for example for malformed coordinates, ends the load
    // here, so the mask keys are not read.
    if (!TextureLayer::Load(desc, stretch)) return false;
    const char* name = nullptr;
    if (desc.GetString("maskTexture", name)) {
        const Name copy(name);
        SetMaskTexture(copy.c_str());
    }
    ScriptDict aspect;
    GetAspectTable(desc, aspect);
    UiRect rect;
    // Read into a local first, so a missing or unreadable rectangle leaves the present mask
    // rectangle in place.
    if (ReadRect(desc, aspect, "maskRect", "maskRectAbs", stretch, rect)) m_maskRect = rect;
    return true;
}

bool MaskLayer::CopyFrom(const WndLayer* other) {
    if (!TextureLayer::CopyFrom(other)) return false;
    // An exact match is required, unlike in the texture part. Copying from a plain TextureLayer
    // therefore returns false but leaves its texture and coordinates copied.
    if (other->GetClass() != &MaskLayer::s_classInfo) return false;
    const MaskLayer* source = static_cast<const MaskLayer*>(other);
    CopyLayerResource(source->m_maskTextureHandle, source->m_maskTextureName, m_maskTextureHandle,
                      m_maskTextureName);
    m_maskRect = source->m_maskRect;
    return true;
}

void MaskLayer::ReleaseResources() {
    TextureLayer::ReleaseResources();
    ReleaseLayerResource(m_maskTextureHandle);
}

void MaskLayer::RestoreResources() {
    // Each texture is restored from its own stored name, so one that cannot be found does not
    // affect the other.
    TextureLayer::RestoreResources();
    const Name name = m_maskTextureName;
    SetMaskTexture(name.c_str());
}

void MaskLayer::SetMaskTexture(const char* name) {
    SetLayerResourceByName(kUiResTexture, name, m_maskTextureHandle, m_maskTextureName);
}

void MaskLayer::SetMaskTextureHandle(int32_t handle) {
    SetLayerTextureHandle(handle, m_maskTextureHandle, m_maskTextureName);
}

// --- Script methods -----------------------------------------------------------------

namespace {

TextureLayer* SelfTexture(IScriptMethodCall& call) {
    return static_cast<TextureLayer*>(call.GetObject(0, TextureLayer::s_classInfo));
}

int TextureSetTexture(IScriptMethodCall& call) {
    if (TextureLayer* self = SelfTexture(call)) {
        const WndLayer::Name name(call.GetString(1));
        self->SetTexture(name.c_str());
    }
    return 0;
}

int TextureSetTextureHandle(IScriptMethodCall& call) {
    if (TextureLayer* self = SelfTexture(call)) self->SetTextureHandle(call.GetInt(1));
    return 0;
}

int TextureGetTextureName(IScriptMethodCall& call) {
    TextureLayer* self = SelfTexture(call);
    call.PushString(self ? self->GetTextureName() : nullptr);
    return 1;
}

int TextureGetTexture(IScriptMethodCall& call) {
    TextureLayer* self = SelfTexture(call);
    // Answers the handle, not the name; kUiNoResource means no texture or no layer.
    call.PushInt(self ? self->GetTextureHandle() : kUiNoResource);
    return 1;
}

// One template body serves the four coordinate getters, each instance being a separate function
// for the table below.
template <float (TextureLayer::*Get)() const> int TextureGetCoord(IScriptMethodCall& call) {
    TextureLayer* self = SelfTexture(call);
    call.PushFloat(self ? (self->*Get)() : 0.0f);
    return 1;
}

template <void (TextureLayer::*Set)(float)> int TextureSetCoord(IScriptMethodCall& call) {
    if (TextureLayer* self = SelfTexture(call)) (self->*Set)(call.GetFloat(1));
    return 0;
}

int TextureSetTextureCoordinates(IScriptMethodCall& call) {
    // The values are stored as given, as fractions; the pixel conversion that Load applies to
    // "tcs" does not happen here.
    if (TextureLayer* self = SelfTexture(call))
        self->SetTextureCoordinates(call.GetFloat(1), call.GetFloat(2), call.GetFloat(3), call.GetFloat(4));
    return 0;
}

int TextureSetDefaultTextureCoordinates(IScriptMethodCall& call) {
    if (TextureLayer* self = SelfTexture(call)) self->SetDefaultTextureCoordinates();
    return 0;
}

const ScriptExportEntry s_textureLayerExports[] = {
    {"SetTexture", &TextureSetTexture},
    {"SetTextureHandle", &TextureSetTextureHandle},
    {"GetTextureName", &TextureGetTextureName},
    {"GetTexture", &TextureGetTexture},
    {"GetU0", &TextureGetCoord<&TextureLayer::GetU0>},
    {"GetV0", &TextureGetCoord<&TextureLayer::GetV0>},
    {"GetU1", &TextureGetCoord<&TextureLayer::GetU1>},
    {"GetV1", &TextureGetCoord<&TextureLayer::GetV1>},
    {"SetU0", &TextureSetCoord<&TextureLayer::SetU0>},
    {"SetV0", &TextureSetCoord<&TextureLayer::SetV0>},
    {"SetU1", &TextureSetCoord<&TextureLayer::SetU1>},
    {"SetV1", &TextureSetCoord<&TextureLayer::SetV1>},
    {"SetTextureCoordinates", &TextureSetTextureCoordinates},
    {"SetDefaultTextureCoordinates", &TextureSetDefaultTextureCoordinates},
    {nullptr, nullptr},
};

} // namespace

// The parent named here has to match the C++ base class, as casts by class information rely on it.
// MaskLayer adds no script methods of its own.
KYV_IMPLEMENT_CLASS(TextureLayer, WndLayer, s_textureLayerExports)
KYV_IMPLEMENT_CLASS(MaskLayer, TextureLayer, kNoScriptExports)

} // namespace kyv
