/*
 * Checks, stores and records the calls made on a graphics device, and leaves the real work to Hw
 * hooks. A typical setter records the call, validates it, stores the value and sets a dirty bit;
 * draws, clears, copies and uploads go on to a hook once their arguments pass. Images and buffers
 * sit in stores that register with the device as children: while the device lives, a dying child
 * destroys its hardware object through it, and when the device goes first, DetachAll cuts the
 * link. Reset needs a closed scene, and applies the new parameters before it resets states and
 * rebuilds the default targets.
 */
#include "platform/gfx/GfxDeviceCore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/gfx/RecordingDevice.h"

namespace kyv::gfx {

// Gives a literal for messages, so the caller neither frees nor copies it. Codes that are not
// listed, including success codes other than kOk and kFalse, come out as "unknown".
const char* ResultName(Result r) {
    switch (r) {
    case kOk: return "ok";
    case kFalse: return "false";
    case kErrOutOfMemory: return "out of memory";
    case kErrInvalidArg: return "invalid argument";
    case kErrNotImplemented: return "not implemented";
    case kErrFail: return "failure";
    case kErrOutOfVideoMemory: return "out of video memory";
    case kErrWasStillDrawing: return "was still drawing";
    case kErrDriverInternal: return "driver internal error";
    case kErrNotFound: return "not found";
    case kErrDeviceLost: return "device lost";
    case kErrDeviceNotReset: return "device not reset";
    case kErrNotAvailable: return "not available";
    case kErrInvalidCall: return "invalid call";
    case kErrInvalidMesh: return "invalid mesh";
    case kErrInvalidData: return "invalid data";
    default: return "unknown";
    }
}

// Size in bytes of one vertex element. The 0 for an unlisted type doubles as the validity test in
// CreateVertexDeclaration, so a new element type has to be added here before a declaration can use
// it.
uint32_t DeclTypeSize(uint8_t type) {
    switch (type) {
    case DECLTYPE_Float1: case DECLTYPE_Color: case DECLTYPE_UByte4: case DECLTYPE_Short2:
    case DECLTYPE_UByte4N: case DECLTYPE_Short2N: case DECLTYPE_UShort2N: case DECLTYPE_UDec3:
    case DECLTYPE_Dec3N: case DECLTYPE_Float16x2: return 4;
    case DECLTYPE_Float2: case DECLTYPE_Short4: case DECLTYPE_Short4N: case DECLTYPE_UShort4N:
    case DECLTYPE_Float16x4: return 8;
    case DECLTYPE_Float3: return 12;
    case DECLTYPE_Float4: return 16;
    default: return 0;
    }
}

namespace detail {

namespace {
// Copies the bit pattern instead of converting the number, because render states are stored as
// uint32_t: 1.0f becomes 0x3F800000, not 1. memcpy avoids the undefined behaviour of reading a
// float through an integer pointer.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// Added to the stored lock flags of an image level, so that a lock taken with flags 0 still leaves
// a non-zero entry. LockImage and UnlockImage take non-zero to mean "locked".
constexpr uint32_t kLocked = 0x80000000u;
} // namespace

// The cases are grouped by value, not by meaning: the 1 shared by the first group is "on" for a
// switch such as RS_ZEnable but an enum value for RS_BlendOp. States holding floats return their
// bits. A state that is not listed starts at 0. ResetStates makes one exception for RS_ZEnable.
uint32_t DefaultRenderState(uint32_t s) {
    switch (s) {
    case RS_ZEnable: case RS_ZWriteEnable: case RS_LastPixel: case RS_Clipping: case RS_Lighting:
    case RS_ColorVertex: case RS_LocalViewer: case RS_DiffuseMaterialSource: case RS_MultisampleAntialias:
    case RS_StencilFail: case RS_StencilZFail: case RS_StencilPass: case RS_CcwStencilFail:
    case RS_CcwStencilZFail: case RS_CcwStencilPass: case RS_BlendOp: case RS_BlendOpAlpha:
    case RS_DestBlend: case RS_DestBlendAlpha: case RS_NormalDegree: return 1;
    case RS_FillMode: case RS_CullMode: case RS_PositionDegree: return 3;
    case RS_ShadeMode: case RS_SrcBlend: case RS_SrcBlendAlpha: case RS_SpecularMaterialSource: return 2;
    case RS_ZFunc: return CMP_LessEqual;
    case RS_AlphaFunc: case RS_StencilFunc: case RS_CcwStencilFunc: return CMP_Always;
    case RS_StencilMask: case RS_StencilWriteMask: case RS_TextureFactor: case RS_MultisampleMask:
    case RS_BlendFactor: return 0xFFFFFFFFu;
    case RS_ColorWriteEnable: case RS_ColorWriteEnable1: case RS_ColorWriteEnable2: case RS_ColorWriteEnable3:
        return 0xF;
    case RS_FogEnd: case RS_FogDensity: case RS_PointSize: case RS_PointSizeMin: case RS_PointScaleA:
    case RS_MinTessellationLevel: case RS_MaxTessellationLevel: case RS_AdaptiveTessZ: return FloatBits(1.0f);
    case RS_PointSizeMax: return FloatBits(64.0f);
    default: return 0;
    }
}

// Address modes, the mag and min filters and the anisotropy limit start at 1; the remaining
// sampler states start at 0.
uint32_t DefaultSamplerState(uint32_t t) {
    switch (t) {
    case SS_AddressU: case SS_AddressV: case SS_AddressW: case SS_MagFilter: case SS_MinFilter:
    case SS_MaxAnisotropy: return 1;
    default: return 0;
    }
}

// Maps a render state to the dirty bit of the group that must be applied again when it changes. 0
// means that SetRenderState stores the value but marks nothing, so a state that a hook should
// react to through m_dirty needs an entry here.
uint32_t StateGroup(uint32_t s) {
    switch (s) {
    case RS_SrcBlend: case RS_DestBlend: case RS_AlphaBlendEnable: case RS_BlendOp: case RS_BlendFactor:
    case RS_SeparateAlphaBlendEnable: case RS_SrcBlendAlpha: case RS_DestBlendAlpha: case RS_BlendOpAlpha:
        return DIRTY_Blend;
    case RS_ZEnable: case RS_ZWriteEnable: case RS_ZFunc: return DIRTY_Depth;
    case RS_StencilEnable: case RS_StencilFail: case RS_StencilZFail: case RS_StencilPass: case RS_StencilFunc:
    case RS_StencilRef: case RS_StencilMask: case RS_StencilWriteMask: case RS_TwoSidedStencilMode:
    case RS_CcwStencilFail: case RS_CcwStencilZFail: case RS_CcwStencilPass: case RS_CcwStencilFunc:
        return DIRTY_Stencil;
    case RS_CullMode: case RS_FillMode: case RS_DepthBias: case RS_SlopeScaleDepthBias:
    case RS_MultisampleAntialias: case RS_PointSize: return DIRTY_Raster;
    case RS_ScissorTestEnable: return DIRTY_Scissor;
    case RS_ColorWriteEnable: case RS_ColorWriteEnable1: case RS_ColorWriteEnable2: case RS_ColorWriteEnable3:
        return DIRTY_ColorMask;
    case RS_AlphaTestEnable: case RS_AlphaFunc: case RS_AlphaRef: return DIRTY_AlphaTest;
    case RS_SrgbWriteEnable: return DIRTY_Srgb;
    default: return 0;
    }
}

// Number of vertices (or indices) that n primitives take. Two triangles need 6 as a list but 4 as
// a strip or fan, since each triangle after the first adds one vertex. The draw calls refuse a
// count of 0, which is how an unknown type is turned away.
uint32_t VertexCount(PrimitiveType type, uint32_t n) {
    switch (type) {
    case PrimitiveType::PointList: return n;
    case PrimitiveType::LineList: return 2 * n;
    case PrimitiveType::LineStrip: return n + 1;
    case PrimitiveType::TriangleList: return 3 * n;
    case PrimitiveType::TriangleStrip: case PrimitiveType::TriangleFan: return n + 2;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Resources

ImageStore::~ImageStore() {
    // The device is null here when DetachAll has already destroyed the hardware image, or when
    // creation failed before Register. Otherwise the hook runs first, while the members of the
    // store are still alive, and then the device drops its pointer to this store.
    if (device) {
        device->HwDestroyImage(*this);
        device->ForgetChild(this);
    }
}

BufferStore::~BufferStore() {
    if (device) {
        device->HwDestroyBuffer(*this);
        device->ForgetChild(this);
    }
}

// A declaration has no hardware object of its own, so it only leaves the device's child list.
DeclarationImpl::~DeclarationImpl() {
    if (device)
        device->ForgetChild(this);
}

ShaderImpl::~ShaderImpl() {
    if (device) {
        device->HwDestroyShader(*this);
        device->ForgetChild(this);
    }
}

QueryImpl::~QueryImpl() {
    if (device) {
        device->HwDestroyQuery(*this);
        device->ForgetChild(this);
    }
}

// A query that outlives its device reports kErrDeviceLost, whereas locks on orphaned images and
// buffers report kErrInvalidCall.
Result QueryImpl::Issue(uint32_t flags) { return device ? device->QueryIssue(*this, flags) : kErrDeviceLost; }
Result QueryImpl::GetData(void* data, uint32_t size, uint32_t flags) {
    return device ? device->QueryGetData(*this, data, size, flags) : kErrDeviceLost;
}

namespace {

// Describes one level as a surface: the type is Surface even when the store belongs to a texture,
// and the size is that of the level, not of level 0.
void FillSurfaceDesc(const ImageStore& s, uint32_t level, SurfaceDesc* d) {
    d->format = s.format;
    d->type = ResourceType::Surface;
    d->usage = s.usage;
    d->pool = s.pool;
    d->multiSampleType = s.multiSample;
    d->multiSampleQuality = s.multiSampleQuality;
    d->width = s.W(level);
    d->height = s.H(level);
}

// Shared by textures, cube faces and surfaces. Turns the signed rectangle into a box one slice
// deep and passes it to LockImage, which checks the upper bounds and the lock state.
Result LockRectOf(ImageStore& s, uint32_t face, uint32_t level, LockedRect* locked, const Rect* rect,
                  uint32_t flags) {
    if (!locked || !s.device)
        return kErrInvalidCall;
    Box box{0, 0, s.W(level), s.H(level), 0, 1};
    if (rect) {
        // Negative edges must be refused before the casts below: -1 as uint32_t would be
        // 4294967295. Empty and inverted rectangles fail here too.
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top)
            return kErrInvalidCall;
        box = Box{uint32_t(rect->left), uint32_t(rect->top), uint32_t(rect->right), uint32_t(rect->bottom), 0, 1};
    }
    // LockImage writes a slice pitch in every successful case, but a LockedRect has no place for
    // it, so it is dropped.
    int32_t slice = 0;
    return s.device->LockImage(s, face, level, &box, flags, &locked->bits, &locked->pitch, &slice);
}

// An orphaned store cannot be unlocked, because the upload that may follow needs the device.
Result UnlockOf(ImageStore& s, uint32_t face, uint32_t level) {
    return s.device ? s.device->UnlockImage(s, face, level) : kErrInvalidCall;
}

// The level has to be checked before the description is filled; on failure desc stays untouched.
Result SurfaceLevelDesc(const ImageStore& s, uint32_t level, SurfaceDesc* desc) {
    if (!desc || level >= s.levels)
        return kErrInvalidCall;
    FillSurfaceDesc(s, level, desc);
    return kOk;
}

VolumeDesc VolumeDescOf(const ImageStore& s, uint32_t level) {
    return VolumeDesc{s.format, ResourceType::Volume, s.usage, s.pool, s.W(level), s.H(level), s.D(level)};
}

// A missing box locks the whole level.
Result LockBoxOf(ImageStore& s, uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) {
    if (!locked || !s.device)
        return kErrInvalidCall;
    Box b = box ? *box : Box{0, 0, s.W(level), s.H(level), 0, s.D(level)};
    return s.device->LockImage(s, 0, level, &b, flags, &locked->bits, &locked->rowPitch, &locked->slicePitch);
}

// The size reported is that of the memory copy, which NewBuffer sets to the requested length.
Result BufferDescOf(const BufferStore& s, BufferDesc* desc) {
    if (!desc)
        return kErrInvalidCall;
    *desc = BufferDesc{s.format, s.type, s.usage, s.pool, uint32_t(s.data.size())};
    return kOk;
}

} // namespace

Result TextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
    return SurfaceLevelDesc(store, level, desc);
}
// Makes a new wrapper on each call, so two calls for the same level return different pointers to
// the same pixels. The wrapper starts with the caller's one reference and holds one on the
// texture.
Result TextureImpl::GetSurfaceLevel(uint32_t level, Surface** surface) {
    if (!surface || level >= store.levels)
        return kErrInvalidCall;
    *surface = new SurfaceImpl(this, &store, 0, level);
    return kOk;
}
Result TextureImpl::LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) {
    return LockRectOf(store, 0, level, locked, rect, flags);
}
Result TextureImpl::UnlockRect(uint32_t level) { return UnlockOf(store, 0, level); }

Result CubeTextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* desc) const {
    return SurfaceLevelDesc(store, level, desc);
}
// The face is checked as an unsigned number, so an out-of-range enum value, even a negative one,
// fails the test against 6.
Result CubeTextureImpl::GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) {
    if (!surface || level >= store.levels || uint32_t(face) >= 6)
        return kErrInvalidCall;
    *surface = new SurfaceImpl(this, &store, uint32_t(face), level);
    return kOk;
}
Result CubeTextureImpl::LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                                 uint32_t flags) {
    return LockRectOf(store, uint32_t(face), level, locked, rect, flags);
}
Result CubeTextureImpl::UnlockRect(CubeFace face, uint32_t level) {
    return UnlockOf(store, uint32_t(face), level);
}

Result VolumeTextureImpl::GetLevelDesc(uint32_t level, VolumeDesc* desc) const {
    if (!desc || level >= store.levels)
        return kErrInvalidCall;
    *desc = VolumeDescOf(store, level);
    return kOk;
}
// Like GetSurfaceLevel: a new wrapper per call that keeps the volume texture alive until it is
// released.
Result VolumeTextureImpl::GetVolumeLevel(uint32_t level, Volume** volume) {
    if (!volume || level >= store.levels)
        return kErrInvalidCall;
    *volume = new VolumeImpl(this, &store, level);
    return kOk;
}
Result VolumeTextureImpl::LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) {
    return LockBoxOf(store, level, locked, box, flags);
}
Result VolumeTextureImpl::UnlockBox(uint32_t level) { return UnlockOf(store, 0, level); }

// For a level of a texture: the store is a member of the owner, so the reference on the owner is
// what keeps the store pointer valid.
SurfaceImpl::SurfaceImpl(RefCounted* o, ImageStore* s, uint32_t f, uint32_t l) : store(s), face(f), level(l), owner(o) {
    if (owner)
        owner->AddRef();
}
// For a standalone surface, which owns its store and has no owner object. The raw pointer is taken
// from o before o is moved from; that holds only because store is initialised ahead of own, in the
// order the class declares its members.
SurfaceImpl::SurfaceImpl(std::unique_ptr<ImageStore> o) : store(o.get()), face(0), level(0), owner(nullptr), own(std::move(o)) {}
SurfaceImpl::~SurfaceImpl() {
    // A standalone store is destroyed here, which runs its hardware clean-up. For a texture level
    // own is empty, and the Release below may destroy the texture together with the store this
    // surface pointed to.
    own.reset();
    if (owner)
        owner->Release();
}
Result SurfaceImpl::GetDesc(SurfaceDesc* desc) const {
    if (!desc)
        return kErrInvalidCall;
    FillSurfaceDesc(*store, level, desc);
    return kOk;
}
Result SurfaceImpl::LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) {
    return LockRectOf(*store, face, level, locked, rect, flags);
}
Result SurfaceImpl::UnlockRect() { return UnlockOf(*store, face, level); }

// A volume exists only as a level of a volume texture, so the owner is required here and is not
// tested for null.
VolumeImpl::VolumeImpl(RefCounted* o, ImageStore* s, uint32_t l) : store(s), level(l), owner(o) { owner->AddRef(); }
VolumeImpl::~VolumeImpl() { owner->Release(); }
Result VolumeImpl::GetDesc(VolumeDesc* desc) const {
    if (!desc)
        return kErrInvalidCall;
    *desc = VolumeDescOf(*store, level);
    return kOk;
}
Result VolumeImpl::LockBox(LockedBox* locked, const Box* box, uint32_t flags) {
    return LockBoxOf(*store, level, locked, box, flags);
}
Result VolumeImpl::UnlockBox() { return UnlockOf(*store, 0, level); }

Result VertexBufferImpl::GetDesc(BufferDesc* desc) const { return BufferDescOf(store, desc); }
// Vertex and index buffers share one lock path in the device; the store carries the lock state, so
// one buffer can have one lock at a time.
Result VertexBufferImpl::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return store.device ? store.device->LockBuffer(store, offset, size, data, flags) : kErrInvalidCall;
}
Result VertexBufferImpl::Unlock() { return store.device ? store.device->UnlockBuffer(store) : kErrInvalidCall; }
Result IndexBufferImpl::GetDesc(BufferDesc* desc) const { return BufferDescOf(store, desc); }
Result IndexBufferImpl::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    return store.device ? store.device->LockBuffer(store, offset, size, data, flags) : kErrInvalidCall;
}
Result IndexBufferImpl::Unlock() { return store.device ? store.device->UnlockBuffer(store) : kErrInvalidCall; }

// Picks the concrete class by the reported type before the static_cast, so GetType has to match
// the real class of the object. Null and other types give null.
ImageStore* StoreOf(BaseTexture* t) {
    if (!t)
        return nullptr;
    switch (t->GetType()) {
    case ResourceType::Texture: return &static_cast<TextureImpl*>(t)->store;
    case ResourceType::CubeTexture: return &static_cast<CubeTextureImpl*>(t)->store;
    case ResourceType::VolumeTexture: return &static_cast<VolumeTextureImpl*>(t)->store;
    default: return nullptr;
    }
}

// An unchecked downcast: a surface handed to this device must be a SurfaceImpl. Null stays null,
// which callers use to test for a missing surface.
SurfaceImpl* SurfaceOf(Surface* s) { return static_cast<SurfaceImpl*>(s); }

namespace {

// Points a binding at a new object: the new one is referenced before the old
// one is let go, so rebinding the same object is safe.
template <class T>
void Rebind(T*& slot, T* object) {
    // Were the old object released first, rebinding the object already in the slot could drop its
    // last reference and destroy it before AddRef.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Hands a freshly made object to the caller when the rest of its creation
// succeeded, and frees it otherwise.
template <class T, class Out>
Result HandOut(T* object, Result r, Out** out) {
    // Release drops the only reference, so the destructor runs. If the object was registered
    // before the failure, that destructor also calls the hardware clean-up hook, which therefore
    // has to cope with a half-made object. On failure out is not written.
    if (Failed(r)) {
        object->Release();
        return r;
    }
    *out = object;
    return kOk;
}

} // namespace

// ---------------------------------------------------------------------------
// Device

DeviceCore::DeviceCore(DeviceKind kind, const PresentParams& params, const Caps& caps)
    : m_kind(kind), m_params(params), m_caps(caps) {
    // Starts with the ramp that changes nothing: i * 257 repeats the byte in both halves of the
    // entry, so level 128 is 0x8080 and level 255 is 0xFFFF.
    for (int i = 0; i < 256; ++i) {
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = uint16_t(i * 257);
    }
}

// During this destructor virtual calls no longer reach a derived class. A derived device whose
// hooks must free hardware objects has to call DetachAll in its own destructor; a second run then
// finds no bindings and no children.
DeviceCore::~DeviceCore() { DetachAll(); }

// Does nothing unless a record list is attached. Most calls record before they check their
// arguments, so refused calls appear in the list as well. The text is copied, but object is kept
// as a bare pointer without a reference.
void DeviceCore::Record(uint32_t call, uint64_t a, uint64_t b, uint64_t c, uint64_t d, uint64_t e,
                        const void* object, const char* text, uint32_t count) {
    if (!m_record)
        return;
    RecordedCall rc{Call(call), a, b, c, d, e, count, object, text ? std::string(text) : std::string()};
    m_record->push_back(std::move(rc));
}

// Links child and device without a reference in either direction. From here on the child's
// destructor calls the hardware hooks, so creation functions register before they call the hook
// that may fail.
void DeviceCore::Register(DeviceChild* child) {
    child->device = this;
    m_children.insert(child);
}

void DeviceCore::ForgetChild(DeviceChild* child) { m_children.erase(child); }

// Drops every binding, the default targets and the hardware objects of
// resources the caller still holds.
void DeviceCore::DetachAll() {
    // Bindings go first: where the device held the last reference, the resource is destroyed now
    // and removes itself from m_children through ForgetChild.
    for (uint32_t i = 0; i < kSamplerSlotCount; ++i)
        SafeRelease(m_textures[i]);
    SafeRelease(m_vs);
    SafeRelease(m_ps);
    SafeRelease(m_decl);
    SafeRelease(m_ib);
    for (Stream& s : m_streams)
        SafeRelease(s.vb);
    for (SurfaceImpl*& rt : m_rt)
        SafeRelease(rt);
    SafeRelease(m_ds);
    ReleaseDefaultTargets();
    // What is left is held by callers. The loop works on a copy, so the set may change while it
    // runs.
    std::vector<DeviceChild*> children(m_children.begin(), m_children.end());
    for (DeviceChild* c : children) {
        // Each kind of child has its own hook. Declarations match no branch because they own
        // nothing in hardware.
        if (auto* s = dynamic_cast<ImageStore*>(c))
            HwDestroyImage(*s);
        else if (auto* b = dynamic_cast<BufferStore*>(c))
            HwDestroyBuffer(*b);
        else if (auto* sh = dynamic_cast<ShaderImpl*>(c))
            HwDestroyShader(*sh);
        else if (auto* q = dynamic_cast<QueryImpl*>(c))
            HwDestroyQuery(*q);
        // Clears the back pointer so that the child, when its holder releases it later, does not
        // call into a device that is gone.
        c->device = nullptr;
    }
    m_children.clear();
}

// Drops only the device's own references. A caller, or a render target slot, may still keep the
// old back buffer alive.
void DeviceCore::ReleaseDefaultTargets() {
    SafeRelease(m_backBuffer);
    SafeRelease(m_autoDepth);
}

// Makes the back buffer and, when asked for, the depth surface from m_params, then binds them. It
// goes through NewSurface, not the public create calls, so these surfaces do not show up in the
// recording.
Result DeviceCore::CreateDefaultTargets() {
    ReleaseDefaultTargets();
    Surface* s = nullptr;
    Result r = NewSurface(m_params.backBufferWidth, m_params.backBufferHeight, m_params.backBufferFormat,
                          kUsageRenderTarget, Pool::Default, m_params.multiSampleType, m_params.multiSampleQuality,
                          false, &s);
    if (Failed(r))
        return r;
    m_backBuffer = SurfaceOf(s);
    if (m_params.enableAutoDepthStencil) {
        r = NewSurface(m_params.backBufferWidth, m_params.backBufferHeight, m_params.autoDepthStencilFormat,
                       kUsageDepthStencil, Pool::Default, m_params.multiSampleType, m_params.multiSampleQuality,
                       false, &s);
        if (Failed(r))
            return r;
        m_autoDepth = SurfaceOf(s);
    }
    // The old targets are unbound only after both new surfaces exist, so a failed creation returns
    // before it touches the bound slots.
    for (SurfaceImpl*& rt : m_rt)
        SafeRelease(rt);
    SafeRelease(m_ds);
    // The back buffer is now held twice, by m_backBuffer and by slot 0, so each place needs its
    // own reference. The depth surface below follows the same rule.
    m_rt[0] = m_backBuffer;
    m_rt[0]->AddRef();
    if (m_autoDepth) {
        m_ds = m_autoDepth;
        m_ds->AddRef();
    }
    // The viewport and scissor of the old size would not fit a resized back buffer, so both return
    // to the full new size.
    m_viewport = Viewport{0, 0, m_params.backBufferWidth, m_params.backBufferHeight, 0.0f, 1.0f};
    m_scissor = Rect{0, 0, int32_t(m_params.backBufferWidth), int32_t(m_params.backBufferHeight)};
    m_dirty = DIRTY_All;
    return kOk;
}

// Resets states, samplers, bindings and constants, but not render targets, viewport or scissor;
// CreateDefaultTargets sets those, and Reset calls it right after.
void DeviceCore::ResetStates() {
    for (uint32_t i = 0; i < 256; ++i)
        m_rs[i] = DefaultRenderState(i);
    // Without an automatic depth surface no depth target is bound by default, so depth testing
    // starts off in place of the table's 1.
    if (!m_params.enableAutoDepthStencil)
        m_rs[RS_ZEnable] = 0;
    for (auto& stage : m_ss)
        for (uint32_t t = 0; t < kSamplerStateCount; ++t)
            stage[t] = DefaultSamplerState(t);
    for (uint32_t i = 0; i < kSamplerSlotCount; ++i)
        SafeRelease(m_textures[i]);
    SafeRelease(m_vs);
    SafeRelease(m_ps);
    SafeRelease(m_decl);
    SafeRelease(m_ib);
    // The whole entry is replaced, so offset and stride return to their defaults along with the
    // buffer.
    for (Stream& s : m_streams) {
        if (s.vb) s.vb->Release();
        s = Stream{};
    }
    std::memset(m_vc, 0, sizeof m_vc);
    std::memset(m_pc, 0, sizeof m_pc);
    std::memset(m_vi, 0, sizeof m_vi);
    std::memset(m_pi, 0, sizeof m_pi);
    std::memset(m_vb, 0, sizeof m_vb);
    std::memset(m_pb, 0, sizeof m_pb);
    // The register files have changed without a call to SetConstants, so the serial moves on here
    // too, for code that compares it.
    ++m_constSerial;
    m_dirty = DIRTY_All;
    m_dirtySamplers = 0xFFFFFFFFu;
}

Result DeviceCore::TestCooperativeLevel() {
    Record(uint32_t(Call::TestCooperativeLevel));
    return kOk;
}

// Scenes do not nest: a second BeginScene before EndScene fails and leaves the first one open.
// Reset refuses to run while a scene is open.
Result DeviceCore::BeginScene() {
    Record(uint32_t(Call::BeginScene));
    if (m_inScene)
        return Keep(kErrInvalidCall);
    m_inScene = true;
    return Keep(kOk);
}

Result DeviceCore::EndScene() {
    Record(uint32_t(Call::EndScene));
    if (!m_inScene)
        return Keep(kErrInvalidCall);
    m_inScene = false;
    return Keep(kOk);
}

// Does not look at m_inScene; the whole job and its result belong to the hook.
Result DeviceCore::Present() {
    Record(uint32_t(Call::Present));
    return Keep(HwPresent());
}

// Refused inside a scene. Nothing is changed until the hook has accepted the new parameters.
Result DeviceCore::Reset(PresentParams* params) {
    Record(uint32_t(Call::Reset));
    if (!params || m_inScene)
        return Keep(kErrInvalidCall);
    // The hook works on a copy, so a failure leaves both the caller's structure and m_params as
    // they were. The window of the device cannot be changed by a reset: the caller's deviceWindow
    // is overwritten with the current one.
    PresentParams p = *params;
    p.deviceWindow = m_params.deviceWindow;
    Result r = HwReset(p); // fills a zero back-buffer size from the window
    if (Failed(r))
        return Keep(r);
    // Must come before the two calls below, which read the depth option, the sizes and the formats
    // from m_params. The caller gets the same values back, including a size the hook filled in.
    m_params = p;
    *params = p;
    ResetStates();
    return Keep(CreateDefaultTargets());
}

Result DeviceCore::GetPresentParams(PresentParams* params) const {
    if (!params)
        return kErrInvalidCall;
    *params = m_params;
    return kOk;
}

// Only records the call and reports success; no resource is touched.
Result DeviceCore::EvictManagedResources() {
    Record(uint32_t(Call::EvictManagedResources));
    return Keep(kOk);
}

Result DeviceCore::GetDeviceCaps(Caps* caps) const {
    if (!caps)
        return kErrInvalidCall;
    *caps = m_caps;
    return kOk;
}

Result DeviceCore::SetRenderState(uint32_t state, uint32_t value) {
    Record(uint32_t(Call::SetRenderState), state, value);
    if (state >= kRenderStateCount)
        return Keep(kErrInvalidCall);
    // The value is stored as it comes, without a range check, and its group is marked even when
    // the value is the same as before.
    m_rs[state] = value;
    m_dirty |= StateGroup(state);
    return kOk;
}

Result DeviceCore::GetRenderState(uint32_t state, uint32_t* value) const {
    if (state >= kRenderStateCount || !value)
        return kErrInvalidCall;
    *value = m_rs[state];
    return kOk;
}

namespace {
// Maps the public sampler number to an index into the sampler and texture arrays: pixel samplers
// come first and vertex samplers follow. With 16 pixel samplers, kVertexSampler0 + 2 becomes slot
// 18. Numbers in the gap or past the end are refused and slot is not written.
bool SamplerSlot(uint32_t sampler, uint32_t* slot) {
    if (sampler < kPixelSamplerCount) {
        *slot = sampler;
        return true;
    }
    if (sampler >= kVertexSampler0 && sampler < kVertexSampler0 + kVertexSamplerCount) {
        *slot = kPixelSamplerCount + sampler - kVertexSampler0;
        return true;
    }
    return false;
}
} // namespace

Result DeviceCore::SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) {
    Record(uint32_t(Call::SetSamplerState), sampler, type, value);
    uint32_t slot;
    if (!SamplerSlot(sampler, &slot) || type >= kSamplerStateCount)
        return Keep(kErrInvalidCall);
    // Unlike render states, an unchanged value does not mark the sampler, which saves applying it
    // again. There is one bit per slot, so m_dirtySamplers has room for 32 slots.
    if (m_ss[slot][type] != value) {
        m_ss[slot][type] = value;
        m_dirtySamplers |= 1u << slot;
    }
    return kOk;
}

Result DeviceCore::GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const {
    uint32_t slot;
    if (!SamplerSlot(sampler, &slot) || type >= kSamplerStateCount || !value)
        return kErrInvalidCall;
    *value = m_ss[slot][type];
    return kOk;
}

Result DeviceCore::SetTexture(uint32_t sampler, BaseTexture* texture) {
    Record(uint32_t(Call::SetTexture), sampler, 0, 0, 0, 0, texture);
    uint32_t slot;
    if (!SamplerSlot(sampler, &slot))
        return Keep(kErrInvalidCall);
    // Binding the same texture again changes neither its reference count nor the dirty bits.
    if (m_textures[slot] == texture)
        return kOk;
    // The device holds its own reference, so the caller may release the texture while it is still
    // bound.
    if (texture)
        texture->AddRef();
    SafeRelease(m_textures[slot]);
    m_textures[slot] = texture;
    m_dirtySamplers |= 1u << slot;
    return kOk;
}

// An empty slot is not an error: the call gives null and kOk. A bound texture comes back with an
// extra reference for the caller.
Result DeviceCore::GetTexture(uint32_t sampler, BaseTexture** texture) {
    uint32_t slot;
    if (!SamplerSlot(sampler, &slot) || !texture)
        return kErrInvalidCall;
    *texture = m_textures[slot];
    if (*texture)
        (*texture)->AddRef();
    return kOk;
}

// Decodes the code, checks its stage, then registers the shader and lets the hook build it. The
// out-pointer is cleared first, so a failure leaves it null.
Result DeviceCore::CreateShader(ShaderStage stage, const void* code, size_t size, Shader** shader) {
    if (!shader)
        return Keep(kErrInvalidCall);
    *shader = nullptr;
    auto* s = new ShaderImpl;
    // Code made for the other stage is refused even if it decodes well. The shader is not
    // registered yet, so a plain delete is enough.
    if (!DecodeShaderCode(code, size, &s->code) || s->code.stage != stage) {
        delete s;
        return Keep(kErrInvalidCall);
    }
    Register(s);
    // Set before the hook runs so that the hook can already use it. Shaders and vertex
    // declarations draw their serials from the same counter.
    s->serial = m_serial++;
    return Keep(HandOut(s, HwCreateShader(*s), shader));
}

Result DeviceCore::CreateVertexShader(const void* code, size_t size, Shader** shader) {
    Record(uint32_t(Call::CreateVertexShader), size);
    return CreateShader(ShaderStage::Vertex, code, size, shader);
}

Result DeviceCore::CreatePixelShader(const void* code, size_t size, Shader** shader) {
    Record(uint32_t(Call::CreatePixelShader), size);
    return CreateShader(ShaderStage::Pixel, code, size, shader);
}

// Binds a shader of the given stage (or none) to that stage's slot.
Result DeviceCore::BindShader(ShaderStage stage, Shader* shader, ShaderImpl*& slot) {
    // The stage decides which slot a shader may enter; without this test a pixel shader could be
    // bound as m_vs. Null passes and empties the slot.
    if (shader && shader->Stage() != stage)
        return Keep(kErrInvalidCall);
    auto* s = static_cast<ShaderImpl*>(shader);
    if (s == slot)
        return kOk;
    Rebind(slot, s);
    m_dirty |= DIRTY_Program;
    return kOk;
}

Result DeviceCore::SetVertexShader(Shader* shader) {
    Record(uint32_t(Call::SetVertexShader), 0, 0, 0, 0, 0, shader);
    return BindShader(ShaderStage::Vertex, shader, m_vs);
}

Result DeviceCore::SetPixelShader(Shader* shader) {
    Record(uint32_t(Call::SetPixelShader), 0, 0, 0, 0, 0, shader);
    return BindShader(ShaderStage::Pixel, shader, m_ps);
}

namespace {
// Copies into a register file after a range test that cannot overflow: start is checked first, so
// fileRegs - start does not wrap. In a file of 256 registers, start 250 leaves room for 6, so a
// count of 10 is refused and nothing is written. A count of 0 is accepted.
template <class T>
Result SetRegs(T* file, uint32_t fileRegs, uint32_t width, uint32_t start, const T* data, uint32_t count) {
    if (!data || start > fileRegs || count > fileRegs - start)
        return kErrInvalidCall;
    std::memcpy(file + size_t(start) * width, data, sizeof(T) * width * count);
    return kOk;
}

// Reads count float4 registers from start of one register file.
Result GetFloatRegs(const float* file, uint32_t fileRegs, uint32_t start, float* data, uint32_t count4) {
    if (!data || start > fileRegs || count4 > fileRegs - start)
        return kErrInvalidCall;
    // A float4 register is 4 floats or 16 bytes, so register 3 begins at float 12.
    std::memcpy(data, file + start * 4, count4 * 16);
    return kOk;
}
} // namespace

// Stores count registers of width values from start into one register file and
// marks the stage's constants for upload before the next draw.
template <class T>
Result DeviceCore::SetConstants(uint32_t call, T* file, uint32_t fileRegs, uint32_t width, uint32_t dirty,
                                uint32_t start, const T* data, uint32_t count) {
    Record(call, start, count);
    Result r = SetRegs(file, fileRegs, width, start, data, count);
    // A refused call leaves the dirty bits and the serial alone. An accepted one marks them even
    // when the values are equal, because the old contents are not compared.
    if (Succeeded(r)) {
        m_dirty |= dirty;
        ++m_constSerial;
    }
    return Keep(r);
}

Result DeviceCore::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    return SetConstants(uint32_t(Call::SetVertexShaderConstantF), m_vc, kVertexFloatRegs, 4, DIRTY_VsConst, start, data, count4);
}
Result DeviceCore::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) {
    return SetConstants(uint32_t(Call::SetVertexShaderConstantI), m_vi, kIntRegs, 4, DIRTY_VsConst, start, data, count4);
}
// Bool registers take one int32_t each, hence the width of 1; float and integer registers take
// four values.
Result DeviceCore::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return SetConstants(uint32_t(Call::SetVertexShaderConstantB), m_vb, kBoolRegs, 1, DIRTY_VsConst, start, data, count);
}
Result DeviceCore::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    return SetConstants(uint32_t(Call::SetPixelShaderConstantF), m_pc, kPixelFloatRegs, 4, DIRTY_PsConst, start, data, count4);
}
Result DeviceCore::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) {
    return SetConstants(uint32_t(Call::SetPixelShaderConstantI), m_pi, kIntRegs, 4, DIRTY_PsConst, start, data, count4);
}
Result DeviceCore::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    return SetConstants(uint32_t(Call::SetPixelShaderConstantB), m_pb, kBoolRegs, 1, DIRTY_PsConst, start, data, count);
}
Result DeviceCore::GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count4) const {
    return GetFloatRegs(m_vc, kVertexFloatRegs, start, data, count4);
}
Result DeviceCore::GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count4) const {
    return GetFloatRegs(m_pc, kPixelFloatRegs, start, data, count4);
}

// Makes a vertex or index buffer of length zeroed bytes (arguments checked
// by the caller).
template <class Impl, class Out>
Result DeviceCore::NewBuffer(ResourceType type, Format format, uint32_t length, uint32_t usage, Pool pool,
                             Out** out) {
    // The bytes live in the store, which is what Lock hands out; the store is registered, not the
    // buffer object around it. The result of the hook decides whether the buffer reaches the
    // caller.
    auto* b = new Impl;
    b->store.type = type;
    b->store.format = format;
    b->store.usage = usage;
    b->store.pool = pool;
    b->store.data.resize(length);
    Register(&b->store);
    return HandOut(b, HwCreateBuffer(b->store), out);
}

Result DeviceCore::CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** vb) {
    Record(uint32_t(Call::CreateVertexBuffer), length, usage);
    // Lengths run from 1 byte to 1 GiB, which also keeps the later uint32_t arithmetic on sizes
    // within range.
    if (!vb || length == 0 || length > (1u << 30))
        return Keep(kErrInvalidCall);
    return Keep(
        NewBuffer<VertexBufferImpl>(ResourceType::VertexBuffer, Format::VertexData, length, usage, pool, vb));
}

Result DeviceCore::CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib) {
    Record(uint32_t(Call::CreateIndexBuffer), length, usage, uint32_t(format));
    // Index buffers hold 16-bit or 32-bit indices only; DrawIndexedPrimitive relies on this and
    // takes anything but Index32 as 2 bytes.
    if (!ib || length == 0 || length > (1u << 30) || (format != Format::Index16 && format != Format::Index32))
        return Keep(kErrInvalidCall);
    return Keep(NewBuffer<IndexBufferImpl>(ResourceType::IndexBuffer, format, length, usage, pool, ib));
}

// Gives a pointer straight into the memory copy and notes the range for UnlockBuffer. A buffer
// that is already locked is refused.
Result DeviceCore::LockBuffer(BufferStore& b, uint32_t offset, uint32_t size, void** data, uint32_t flags) {
    uint32_t length = uint32_t(b.data.size());
    if (!data || b.locked || offset > length)
        return kErrInvalidCall;
    // Size 0 means the rest of the buffer: with a length of 100 and an offset of 60, 40 bytes are
    // locked.
    if (size == 0)
        size = length - offset;
    // Comparing with the remainder, not offset + size with the length, avoids a wrap for huge
    // sizes; the test of offset above keeps the subtraction from going negative.
    if (size > length - offset)
        return kErrInvalidCall;
    b.locked = true;
    b.lockOffset = offset;
    b.lockSize = size;
    b.lockFlags = flags;
    *data = b.data.data() + offset;
    return kOk;
}

Result DeviceCore::UnlockBuffer(BufferStore& b) {
    if (!b.locked)
        return kErrInvalidCall;
    b.locked = false;
    // Only the locked range is passed on, so bytes written outside it are not announced to the
    // hook. A read-only lock uploads nothing, and changes made under it stay in the memory copy
    // alone.
    if (!(b.lockFlags & kLockReadOnly))
        HwUploadBuffer(b, b.lockOffset, b.lockSize, (b.lockFlags & kLockDiscard) != 0);
    return kOk;
}

// Copies elements up to the closing entry, so the caller's array is not needed afterwards. The
// result of a list that starts with the closing entry is an empty declaration.
Result DeviceCore::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) {
    Record(uint32_t(Call::CreateVertexDeclaration));
    if (!elements || !decl)
        return Keep(kErrInvalidCall);
    auto* d = new DeclarationImpl;
    for (uint32_t i = 0;; ++i) {
        // Tested before elements[i] is read, which bounds the walk when the closing entry is
        // missing. The closing entry therefore has to lie within the first kMaxVertexElements
        // entries.
        if (i >= kMaxVertexElements) {
            delete d;
            return Keep(kErrInvalidCall);
        }
        const VertexElement& e = elements[i];
        // Stream 0xFF marks the closing entry. It must be tested before the range check on
        // streams, which would refuse it.
        if (e.stream == 0xFF)
            break;
        if (e.stream >= kMaxStreams || DeclTypeSize(e.type) == 0 || e.usage > DECLUSAGE_Sample) {
            delete d;
            return Keep(kErrInvalidCall);
        }
        d->elements.push_back(e);
    }
    Register(d);
    d->serial = m_serial++;
    *decl = d;
    return Keep(kOk);
}

Result DeviceCore::SetVertexDeclaration(VertexDeclaration* decl) {
    Record(uint32_t(Call::SetVertexDeclaration), 0, 0, 0, 0, 0, decl);
    auto* d = static_cast<DeclarationImpl*>(decl);
    if (d == m_decl)
        return kOk;
    Rebind(m_decl, d);
    m_dirty |= DIRTY_Vertex;
    return kOk;
}

Result DeviceCore::SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) {
    Record(uint32_t(Call::SetStreamSource), stream, offset, stride, 0, 0, vb);
    if (stream >= kMaxStreams)
        return Keep(kErrInvalidCall);
    Stream& s = m_streams[stream];
    auto* b = static_cast<VertexBufferImpl*>(vb);
    // Buffer, offset and stride are compared together, so moving the offset within the same buffer
    // still marks the vertex setup for renewal.
    if (s.vb == b && s.offset == offset && s.stride == stride)
        return kOk;
    // New reference first, as in Rebind: the same buffer may come back with only a different
    // offset or stride.
    if (b)
        b->AddRef();
    if (s.vb)
        s.vb->Release();
    s = Stream{b, offset, stride};
    m_dirty |= DIRTY_Vertex;
    return kOk;
}

Result DeviceCore::SetIndices(IndexBuffer* ib) {
    Record(uint32_t(Call::SetIndices), 0, 0, 0, 0, 0, ib);
    auto* b = static_cast<IndexBufferImpl*>(ib);
    if (b == m_ib)
        return kOk;
    Rebind(m_ib, b);
    // Index buffer changes share the dirty bit of the declaration and the streams, so they are
    // renewed together.
    m_dirty |= DIRTY_Vertex;
    return kOk;
}

Result DeviceCore::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) {
    Record(uint32_t(Call::DrawPrimitive), uint32_t(type), startVertex, primitiveCount, 0, 0, nullptr, nullptr,
           primitiveCount);
    // A draw needs a declaration and both shaders. The hook gets a vertex count, not a primitive
    // count.
    uint32_t count = VertexCount(type, primitiveCount);
    if (count == 0 || !m_decl || !m_vs || !m_ps)
        return Keep(kErrInvalidCall);
    return Keep(HwDraw(type, count, false, 0, startVertex));
}

// Only baseVertex and the index range reach the hook; minIndex and numVertices are recorded and
// otherwise unused.
Result DeviceCore::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t numVertices, uint32_t startIndex, uint32_t primitiveCount) {
    Record(uint32_t(Call::DrawIndexedPrimitive), uint32_t(type), uint32_t(baseVertex), minIndex, numVertices,
           startIndex, nullptr, nullptr, primitiveCount);
    uint32_t count = VertexCount(type, primitiveCount);
    if (count == 0 || !m_decl || !m_vs || !m_ps || !m_ib)
        return Keep(kErrInvalidCall);
    // Checks that the index range lies inside the buffer, with the sum in 64 bits so that it
    // cannot wrap. A 16-bit buffer of 100 bytes holds 50 indices: starting at 45, two listed
    // triangles would end at 51 and are refused. The index values themselves are not looked at.
    uint32_t indexSize = m_ib->store.format == Format::Index32 ? 4 : 2;
    if (uint64_t(startIndex) + count > m_ib->store.data.size() / indexSize)
        return Keep(kErrInvalidCall);
    return Keep(HwDraw(type, count, true, baseVertex, startIndex));
}

namespace {
// Size of the level the surface stands for. Without a surface the outputs are left alone, so
// callers that may pass null set them to 0 first.
bool TargetSize(SurfaceImpl* s, uint32_t* w, uint32_t* h) {
    if (!s)
        return false;
    *w = s->store->W(s->level);
    *h = s->store->H(s->level);
    return true;
}
} // namespace

Result DeviceCore::SetViewport(const Viewport& v) {
    Record(uint32_t(Call::SetViewport), v.x, v.y, v.width, v.height);
    uint32_t w = 0, h = 0;
    // With no target bound, w and h stay 0 and the test below refuses every viewport.
    TargetSize(m_rt[0], &w, &h);
    // The viewport must be non-empty and lie inside target 0: x 600 with width 50 ends at 650 and
    // fails on a target 640 wide. The 64-bit sums cannot wrap, and the negated depth test also
    // refuses NaN, for which each comparison is false.
    if (v.width == 0 || v.height == 0 || uint64_t(v.x) + v.width > w || uint64_t(v.y) + v.height > h ||
        !(v.minZ >= 0.0f && v.maxZ <= 1.0f && v.minZ <= v.maxZ))
        return Keep(kErrInvalidCall);
    m_viewport = v;
    m_dirty |= DIRTY_Viewport;
    return kOk;
}

Result DeviceCore::GetViewport(Viewport* v) const {
    if (!v)
        return kErrInvalidCall;
    *v = m_viewport;
    return kOk;
}

Result DeviceCore::SetScissorRect(const Rect& r) {
    Record(uint32_t(Call::SetScissorRect), uint32_t(r.left), uint32_t(r.top), uint32_t(r.right), uint32_t(r.bottom));
    // An empty rectangle is allowed here, unlike for locks and copies, and the rectangle is not
    // compared with the size of the target.
    if (r.left < 0 || r.top < 0 || r.right < r.left || r.bottom < r.top)
        return Keep(kErrInvalidCall);
    m_scissor = r;
    m_dirty |= DIRTY_Scissor;
    return kOk;
}

Result DeviceCore::GetScissorRect(Rect* r) const {
    if (!r)
        return kErrInvalidCall;
    *r = m_scissor;
    return kOk;
}

Result DeviceCore::Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) {
    Record(uint32_t(Call::Clear), rectCount, flags, color, stencil, FloatBits(z));
    // The three low bits are the only clear flags; no flag at all, or an unknown one, is refused.
    // A count without rectangles is refused too, so the hook can read rects whenever rectCount is
    // above 0.
    if ((rectCount > 0 && !rects) || (flags & ~7u) || flags == 0)
        return Keep(kErrInvalidCall);
    // Clearing depth or stencil needs a bound depth surface; the call then fails as a whole, and
    // the colour target is not cleared either.
    if ((flags & (kClearZBuffer | kClearStencil)) && !m_ds)
        return Keep(kErrInvalidCall);
    if ((flags & kClearTarget) && !m_rt[0])
        return Keep(kErrInvalidCall);
    return Keep(HwClear(rectCount, rects, flags, color, z, stencil));
}

// The common path of all textures and surfaces. It checks everything before it writes to s, then
// fills the store, registers it and calls the creation hook. With levelData the pixels come from
// the caller, one vector per level.
Result DeviceCore::NewImage(ResourceType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                            uint32_t faces, uint32_t usage, Format format, Pool pool, ImageStore& s,
                            std::vector<std::vector<uint8_t>>* levelData) {
    FormatInfo info = GetFormatInfo(format);
    // A format without a pixel size is unknown here, and index formats belong to buffers.
    if (info.bitsPerPixel == 0 || format == Format::Index16 || format == Format::Index32)
        return kErrInvalidCall;
    uint32_t maxExtent = type == ResourceType::VolumeTexture ? m_caps.maxVolumeExtent : m_caps.maxTextureWidth;
    if (width == 0 || height == 0 || depth == 0 || width > maxExtent || height > maxExtent || depth > maxExtent)
        return kErrInvalidCall;
    uint32_t full = FullChainLevels(width, height, depth);
    if (levels == 0)
        levels = (usage & kUsageAutoGenMipmap) ? full : full;
    // A chain cannot have more levels than the full one, which a request for 0 levels has just
    // selected.
    if (levels > full)
        return kErrInvalidCall;
    // Render targets and depth surfaces are limited to the default pool.
    if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) && pool != Pool::Default)
        return kErrInvalidCall;
    // Depth formats and depth usage go together: either one without the other is refused.
    if (info.depth != ((usage & kUsageDepthStencil) != 0))
        return kErrInvalidCall;
    if (levelData) {
        if ((usage & (kUsageRenderTarget | kUsageDepthStencil)) || levelData->size() != size_t(levels) * faces)
            return kErrInvalidCall;
        // The data is ordered face by face: with 4 levels, level 1 of face 2 is entry 2 * 4 + 1 =
        // 9. Each extent halves per level but stops at 1, so a 16x4 image is 4x1 at level 2 and
        // 2x1 at level 3. Every entry must have exactly the size of its level.
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l)
                if ((*levelData)[size_t(f) * levels + l].size() !=
                    LevelSize(format, std::max(1u, width >> l), std::max(1u, height >> l)) * std::max(1u, depth >> l))
                    return kErrInvalidCall;
    }
    s.type = type;
    s.format = format;
    s.width = width;
    s.height = height;
    s.depth = depth;
    s.levels = levels;
    s.faces = faces;
    s.usage = usage;
    s.pool = pool;
    s.data.assign(size_t(levels) * faces, {});
    s.lockFlags.assign(size_t(levels) * faces, 0);
    // Swapping takes over the caller's pixels without a copy and leaves empty vectors behind.
    // Without such data, an image that keeps its pixels in memory starts zeroed; other images keep
    // empty vectors, which LockImage sizes when needed.
    if (levelData)
        for (size_t i = 0; i < s.data.size(); ++i) s.data[i].swap((*levelData)[i]);
    else if (s.HasMemory())
        for (uint32_t f = 0; f < faces; ++f)
            for (uint32_t l = 0; l < levels; ++l)
                s.data[s.Sub(f, l)].assign(s.SubSize(l), 0);
    // Comes after the fields are set and before the hook: if the hook fails, the destructor of the
    // store then cleans up through the device.
    Register(&s);
    const Result r = levelData ? HwCreateFilledImage(s) : HwCreateImage(s);
    // Undoes the swap above, so after a failure the caller's vectors hold their pixels again and
    // can be used for another attempt.
    if (Failed(r) && levelData) // the caller keeps its pixels
        for (size_t i = 0; i < s.data.size(); ++i) s.data[i].swap((*levelData)[i]);
    return r;
}

// Hands out a pointer into the memory copy of one level. Each face and level has its own lock
// entry, so different levels can be locked at the same time, but one level only once. The box must
// not be null; callers that lock a whole level build it themselves.
Result DeviceCore::LockImage(ImageStore& s, uint32_t face, uint32_t level, const Box* box, uint32_t flags,
                             void** bits, int32_t* rowPitch, int32_t* slicePitch) {
    if (level >= s.levels || face >= s.faces || !bits)
        return kErrInvalidCall;
    uint32_t sub = s.Sub(face, level);
    if (s.lockFlags[sub])
        return kErrInvalidCall;
    uint32_t w = s.W(level), h = s.H(level), d = s.D(level);
    // The box must be non-empty and inside the level. The ends are exclusive, so right may equal
    // the width.
    if (box->right > w || box->bottom > h || box->back > d || box->left >= box->right || box->top >= box->bottom ||
        box->front >= box->back)
        return kErrInvalidCall;
    FormatInfo info = GetFormatInfo(s.format);
    // Compressed formats are stored in 4x4 blocks, so a box must start on a multiple of 4. The far
    // edges are free, since small levels can be narrower than a block.
    if (info.compressed && ((box->left | box->top) & 3))
        return kErrInvalidCall;
    // The image keeps no pixels in memory, so they are read back first. Such an image can be
    // locked for writing only if it was created lockable, and not at all when multisampled.
    if (!s.HasMemory()) {
        if (!(flags & kLockReadOnly) && !s.lockable)
            return kErrInvalidCall;
        if (s.multiSample > 1)
            return kErrInvalidCall;
        s.data[sub].resize(s.SubSize(level));
        Result r = HwReadImage(s, face, level);
        // The lock entry is set only at the end, so a failed read-back leaves the level unlocked.
        if (Failed(r))
            return r;
    }
    uint32_t pitch = RowPitch(s.format, w);
    uint32_t slice = pitch * RowCount(s.format, h);
    size_t offset = size_t(box->front) * slice;
    // Byte offset of the corner of the box. With a pitch of 256 and 32-bit pixels, left 2 and top
    // 1 give 256 + 2 * 32 / 8 = 264. With 8-byte blocks, left 8 and top 4 give one block row plus
    // two blocks: pitch + 16. The pitches are those of the whole level, not of the box.
    if (info.compressed)
        offset += size_t(box->top / 4) * pitch + size_t(box->left / 4) * info.blockBytes;
    else
        offset += size_t(box->top) * pitch + size_t(box->left) * info.bitsPerPixel / 8;
    *bits = s.data[sub].data() + offset;
    *rowPitch = int32_t(pitch);
    *slicePitch = int32_t(slice);
    s.lockFlags[sub] = flags | kLocked;
    return kOk;
}

Result DeviceCore::UnlockImage(ImageStore& s, uint32_t face, uint32_t level) {
    if (level >= s.levels || face >= s.faces)
        return kErrInvalidCall;
    uint32_t sub = s.Sub(face, level);
    uint32_t flags = s.lockFlags[sub];
    // Zero means the level was not locked; kLocked makes sure that a lock without flags does not
    // look like this.
    if (!flags)
        return kErrInvalidCall;
    s.lockFlags[sub] = 0;
    // The hook is given the level but not the locked box, so it cannot tell which part was
    // written.
    if (!(flags & kLockReadOnly))
        HwUploadImage(s, face, level);
    return kOk;
}

Result DeviceCore::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                 Pool pool, Texture** texture) {
    Record(uint32_t(Call::CreateTexture), width, height, levels, uint32_t(format), usage);
    if (!texture)
        return Keep(kErrInvalidCall);
    *texture = nullptr;
    // NewImage fills the store inside the texture object, and HandOut frees the whole object if
    // that fails.
    auto* t = new TextureImpl;
    Result r = NewImage(ResourceType::Texture, width, height, 1, levels, 1, usage, format, pool, t->store);
    return Keep(HandOut(t, r, texture));
}

// Creates a texture from finished pixels. On success the vectors in data have been emptied by the
// swap in NewImage; on failure they still hold their contents. The call is recorded as an ordinary
// CreateTexture.
Result DeviceCore::CreateTextureWithLevels(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                           Format format, Pool pool, std::vector<std::vector<uint8_t>>& data,
                                           Texture** texture) {
    Record(uint32_t(Call::CreateTexture), width, height, levels, uint32_t(format), usage);
    // The full chain cannot be requested with 0 here: the caller has to state the number of
    // levels, and NewImage compares it with the number of vectors in data.
    if (!texture || levels == 0)
        return Keep(kErrInvalidCall);
    *texture = nullptr;
    auto* t = new TextureImpl;
    Result r = NewImage(ResourceType::Texture, width, height, 1, levels, 1, usage, format, pool, t->store, &data);
    return Keep(HandOut(t, r, texture));
}

// Creates the image, then uploads level by level from the pixels NewImage has already placed in
// the store. The results of the uploads are not part of the returned value.
Result DeviceCore::HwCreateFilledImage(ImageStore& s) {
    const Result r = HwCreateImage(s);
    if (Succeeded(r))
        for (uint32_t f = 0; f < s.faces; ++f)
            for (uint32_t l = 0; l < s.levels; ++l) HwUploadImage(s, f, l);
    return r;
}

Result DeviceCore::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                                     CubeTexture** texture) {
    Record(uint32_t(Call::CreateCubeTexture), edge, edge, levels, uint32_t(format), usage);
    if (!texture)
        return Keep(kErrInvalidCall);
    *texture = nullptr;
    // Six faces with the same edge share one store, so a full chain of n levels has 6 * n entries.
    auto* t = new CubeTextureImpl;
    Result r = NewImage(ResourceType::CubeTexture, edge, edge, 1, levels, 6, usage, format, pool, t->store);
    return Keep(HandOut(t, r, texture));
}

Result DeviceCore::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool, VolumeTexture** texture) {
    Record(uint32_t(Call::CreateVolumeTexture), width, height, levels, uint32_t(format), usage);
    if (!texture)
        return Keep(kErrInvalidCall);
    *texture = nullptr;
    // Volume textures cannot serve as render targets or depth surfaces.
    if (usage & (kUsageRenderTarget | kUsageDepthStencil))
        return Keep(kErrInvalidCall);
    auto* t = new VolumeTextureImpl;
    Result r = NewImage(ResourceType::VolumeTexture, width, height, depth, levels, 1, usage, format, pool, t->store);
    return Keep(HandOut(t, r, texture));
}

// Makes a one-level image wrapped in a surface that owns it. The sample count and the lockable
// flag are set before NewImage runs, so the creation hook already sees them. It neither records
// nor keeps the result; the public callers do that.
Result DeviceCore::NewSurface(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool,
                              uint32_t multiSample, uint32_t quality, bool lockable, Surface** surface) {
    if (!surface)
        return kErrInvalidCall;
    *surface = nullptr;
    auto store = std::make_unique<ImageStore>();
    store->standalone = true;
    store->multiSample = multiSample;
    store->multiSampleQuality = quality;
    store->lockable = lockable;
    // The store moves into the surface on the next line, which leaves the unique_ptr empty, so the
    // raw pointer is needed to fill it afterwards.
    ImageStore* raw = store.get();
    auto* s = new SurfaceImpl(std::move(store));
    Result r = NewImage(ResourceType::Surface, width, height, 1, 1, 1, usage, format, pool, *raw);
    return HandOut(s, r, surface);
}

Result DeviceCore::CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                      uint32_t quality, bool lockable, Surface** surface) {
    Record(uint32_t(Call::CreateRenderTarget), width, height, multiSample, uint32_t(format), quality);
    return Keep(NewSurface(width, height, format, kUsageRenderTarget, Pool::Default, multiSample, quality, lockable,
                           surface));
}

// The discard wish is ignored, and these surfaces are never lockable for writing.
Result DeviceCore::CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                             uint32_t quality, bool /*discard*/, Surface** surface) {
    Record(uint32_t(Call::CreateDepthStencilSurface), width, height, multiSample, uint32_t(format), quality);
    return Keep(NewSurface(width, height, format, kUsageDepthStencil, Pool::Default, multiSample, quality, false,
                           surface));
}

Result DeviceCore::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** surface) {
    Record(uint32_t(Call::CreateOffscreenPlainSurface), width, height, 0, uint32_t(format), uint32_t(pool));
    // No target usage, no multisampling and lockable: a plain surface can be locked for writing in
    // whichever pool it lives.
    return Keep(NewSurface(width, height, format, 0, pool, 0, 0, true, surface));
}

Result DeviceCore::GetBackBuffer(Surface** surface) {
    if (!surface || !m_backBuffer)
        return Keep(kErrInvalidCall);
    m_backBuffer->AddRef();
    *surface = m_backBuffer;
    return kOk;
}

Result DeviceCore::GetRenderTarget(uint32_t index, Surface** surface) {
    if (!surface || index >= kMaxRenderTargets)
        return Keep(kErrInvalidCall);
    *surface = m_rt[index];
    // An empty slot gives null together with kErrNotFound, unlike GetTexture, which reports kOk
    // for an empty slot.
    if (!m_rt[index])
        return Keep(kErrNotFound);
    m_rt[index]->AddRef();
    return kOk;
}

Result DeviceCore::SetRenderTarget(uint32_t index, Surface* surface) {
    Record(uint32_t(Call::SetRenderTarget), index, 0, 0, 0, 0, surface);
    auto* s = SurfaceOf(surface);
    // Slot 0 must always have a target, while the other slots can be emptied with null. A surface
    // has to be created as a render target to be bound.
    if (index >= kMaxRenderTargets || (index == 0 && !s) || (s && !(s->store->usage & kUsageRenderTarget)))
        return Keep(kErrInvalidCall);
    Rebind(m_rt[index], s);
    // Changing the first target discards the viewport and scissor the caller had set, so both have
    // to be set after this call. The other slots leave them alone.
    if (index == 0) {
        uint32_t w = 0, h = 0;
        TargetSize(s, &w, &h);
        m_viewport = Viewport{0, 0, w, h, 0.0f, 1.0f};
        m_scissor = Rect{0, 0, int32_t(w), int32_t(h)};
        m_dirty |= DIRTY_Viewport | DIRTY_Scissor;
    }
    m_dirty |= DIRTY_Targets;
    return kOk;
}

Result DeviceCore::GetDepthStencilSurface(Surface** surface) {
    if (!surface)
        return Keep(kErrInvalidCall);
    *surface = m_ds;
    if (!m_ds)
        return Keep(kErrNotFound);
    m_ds->AddRef();
    return kOk;
}

Result DeviceCore::SetDepthStencilSurface(Surface* surface) {
    Record(uint32_t(Call::SetDepthStencilSurface), 0, 0, 0, 0, 0, surface);
    auto* s = SurfaceOf(surface);
    // Null is allowed and unbinds the depth surface; Clear then refuses depth and stencil flags.
    if (s && !(s->store->usage & kUsageDepthStencil))
        return Keep(kErrInvalidCall);
    Rebind(m_ds, s);
    m_dirty |= DIRTY_Targets;
    return kOk;
}

// Checks a copy between two default-pool surfaces and replaces missing rectangles by the full
// level before it calls the hook, which therefore gets two valid rectangles.
Result DeviceCore::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               uint32_t filter) {
    Record(uint32_t(Call::StretchRect), filter, 0, 0, 0, 0, source);
    auto* s = SurfaceOf(source);
    auto* d = SurfaceOf(dest);
    if (!s || !d || s == d || s->store->pool != Pool::Default || d->store->pool != Pool::Default)
        return Keep(kErrInvalidCall);
    // A depth copy goes between depth-stencil surfaces, a colour copy into a render target.
    const uint32_t destUsage = d->store->IsDepth() ? kUsageDepthStencil : kUsageRenderTarget;
    // Colour and depth cannot be mixed, and depth is copied only as a whole, so a rectangle on
    // either side is refused there.
    if (!(d->store->usage & destUsage) || s->store->IsDepth() != d->store->IsDepth() ||
        (s->store->IsDepth() && (sourceRect || destRect)))
        return Keep(kErrInvalidCall);
    uint32_t sw = 0, sh = 0, dw = 0, dh = 0;
    TargetSize(s, &sw, &sh);
    TargetSize(d, &dw, &dh);
    Rect sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(sw), int32_t(sh)};
    Rect dr = destRect ? *destRect : Rect{0, 0, int32_t(dw), int32_t(dh)};
    // Checks the signs before the casts to unsigned, so a negative edge cannot pass as a large
    // number.
    auto ok = [](const Rect& r, uint32_t w, uint32_t h) {
        return r.left >= 0 && r.top >= 0 && r.right > r.left && r.bottom > r.top && uint32_t(r.right) <= w &&
               uint32_t(r.bottom) <= h;
    };
    if (!ok(sr, sw, sh) || !ok(dr, dw, dh))
        return Keep(kErrInvalidCall);
    return Keep(HwStretchRect(*s, sr, *d, dr, filter));
}

Result DeviceCore::GetRenderTargetData(Surface* renderTarget, Surface* dest) {
    Record(uint32_t(Call::GetRenderTargetData), 0, 0, 0, 0, 0, renderTarget);
    auto* s = SurfaceOf(renderTarget);
    auto* d = SurfaceOf(dest);
    // The target is copied one to one: same format and size, no multisampling, and the destination
    // in system memory.
    if (!s || !d || !(s->store->usage & kUsageRenderTarget) || d->store->pool != Pool::SystemMem ||
        s->store->format != d->store->format || s->store->W(s->level) != d->store->W(d->level) ||
        s->store->H(s->level) != d->store->H(d->level) || s->store->multiSample > 1)
        return Keep(kErrInvalidCall);
    return Keep(HwGetRenderTargetData(*s, *d));
}

Result DeviceCore::CreateQuery(QueryType type, Query** query) {
    Record(uint32_t(Call::CreateQuery), uint32_t(type));
    const bool known = type == QueryType::Occlusion || type == QueryType::Event || type == QueryType::Timestamp ||
                       type == QueryType::TimestampFreq;
    // Tested ahead of the null out-pointer, so a question about an unsupported type gets
    // kErrNotAvailable and not kOk.
    if (!known || !HwSupportsQuery(type))
        return Keep(kErrNotAvailable);
    if (!query) // a null out-pointer asks whether the type is supported
        return Keep(kOk);
    auto* q = new QueryImpl;
    q->type = type;
    Register(q);
    return Keep(HandOut(q, HwCreateQuery(*q), query));
}

// Keeps the state that QueryGetData checks: begun while a span is open, issued once an end was
// given. An occlusion query has to go through begin and end in turn, and can be used again after
// that.
Result DeviceCore::QueryIssue(QueryImpl& q, uint32_t flags) {
    if (q.type != QueryType::Occlusion) {
        // The marker kinds have no span: only an end places them.
        if (!(flags & kIssueEnd) || (flags & kIssueBegin))
            return kErrInvalidCall;
        q.issued = true;
        return HwIssueQuery(q, flags);
    }
    if (flags & kIssueBegin) {
        if (q.begun)
            return kErrInvalidCall;
        // A new begin withdraws the old answer: until the matching end, QueryGetData returns
        // kErrInvalidCall.
        q.begun = true;
        q.issued = false;
    } else if (flags & kIssueEnd) {
        if (!q.begun)
            return kErrInvalidCall;
        q.begun = false;
        q.issued = true;
    } else {
        return kErrInvalidCall;
    }
    return HwIssueQuery(q, flags);
}

Result DeviceCore::QueryGetData(QueryImpl& q, void* data, uint32_t size, uint32_t flags) {
    if (!q.issued || q.begun)
        return kErrInvalidCall;
    // Timestamps and their frequency are 8 bytes, the other answers 4. A null data pointer skips
    // the size test and only asks whether the answer is there.
    const bool wide = q.type == QueryType::Timestamp || q.type == QueryType::TimestampFreq;
    const uint32_t answerSize = wide ? sizeof(uint64_t) : sizeof(uint32_t);
    if (data && size < answerSize)
        return kErrInvalidCall;
    uint64_t value = 0;
    Result r = HwQueryData(q, &value, (flags & kGetDataFlush) != 0);
    // Compares with kOk, not with Failed, because kFalse (still pending) is no failure code but
    // must not lead to a copy either.
    if (r != kOk)
        return r;
    if (data && wide) {
        std::memcpy(data, &value, sizeof value);
    } else if (data) {
        // Only the low 32 bits are handed out, through a variable of the right size, so that the
        // copy does not depend on byte order.
        const uint32_t narrow = uint32_t(value);
        std::memcpy(data, &narrow, sizeof narrow);
    }
    return kOk;
}

// The base's and the OpenGL layer's timestamps count nanoseconds.
constexpr uint64_t kNanosecondsPerSecond = 1000000000ull;

// Answers the marker kinds on the CPU at the moment of issue. For other kinds, such as occlusion,
// q.result stays as it is.
Result DeviceCore::HwIssueQuery(QueryImpl& q, uint32_t /*flags*/) {
    switch (q.type) {
    case QueryType::Event:
        q.result = 1;
        break;
    case QueryType::Timestamp:
        // steady_clock never runs backwards, but its starting point is arbitrary, so only the
        // difference of two timestamps means something. A difference of 2,500,000 divided by the
        // frequency answer is 2.5 ms.
        q.result = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        break;
    case QueryType::TimestampFreq:
        q.result = kNanosecondsPerSecond;
        break;
    default:
        break;
    }
    return kOk;
}

Result DeviceCore::SetGammaRamp(uint32_t swapChain, uint32_t /*flags*/, const GammaRamp& ramp) {
    Record(uint32_t(Call::SetGammaRamp), swapChain);
    if (swapChain != 0)
        return Keep(kErrInvalidCall);
    // The ramp is copied, so the caller's structure may go away; GetGammaRamp returns this copy.
    m_gamma = ramp;
    HwSetGammaRamp(m_gamma);
    return kOk;
}

Result DeviceCore::GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) const {
    if (swapChain != 0 || !ramp)
        return kErrInvalidCall;
    *ramp = m_gamma;
    return kOk;
}

Result DeviceCore::GetFrontBufferData(uint32_t swapChain, Surface* dest) {
    Record(uint32_t(Call::GetFrontBufferData), swapChain, 0, 0, 0, 0, dest);
    auto* d = SurfaceOf(dest);
    // Pool and format are checked here, the size is not: this layer does not know the window's
    // pixel size, so the hook has to compare it.
    if (swapChain != 0 || !d || d->store->pool != Pool::SystemMem || d->store->format != Format::A8R8G8B8)
        return Keep(kErrInvalidCall);
    return Keep(HwGetFrontBufferData(*d));
}

Result DeviceCore::SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) {
    Record(uint32_t(Call::SetCursorProperties), hotX, hotY, 0, 0, 0, image);
    auto* s = SurfaceOf(image);
    if (!s || (s->store->format != Format::A8R8G8B8 && s->store->format != Format::X8R8G8B8))
        return Keep(kErrInvalidCall);
    uint32_t w = s->store->W(s->level), h = s->store->H(s->level);
    // The hot spot must be a pixel of the image: 0 to 31 for a width of 32.
    if (hotX >= w || hotY >= h)
        return Keep(kErrInvalidCall);
    LockedRect lr;
    // A read-only lock, so that the unlock below uploads nothing. It fails if the caller still has
    // the image locked.
    Result r = s->LockRect(&lr, nullptr, kLockReadOnly);
    if (Failed(r))
        return Keep(r);
    // Tightly packed, 4 bytes per pixel. The rows of the surface may be spaced by a larger pitch,
    // which the conversion takes into account, and the hook does not depend on the surface after
    // the unlock.
    std::vector<uint8_t> px(size_t(w) * h * 4);
    ToBgra8(s->store->format, static_cast<const uint8_t*>(lr.bits), uint32_t(lr.pitch), w, h, px.data());
    s->UnlockRect();
    return Keep(HwSetCursor(hotX, hotY, px.data(), w, h));
}

void DeviceCore::SetCursorPosition(int32_t x, int32_t y, uint32_t /*flags*/) {
    Record(uint32_t(Call::SetCursorPosition), uint32_t(x), uint32_t(y));
    // Remembered as well as passed on, in the units the caller used.
    m_cursorX = x;
    m_cursorY = y;
    HwCursorPosition(x, y);
}

// Returns the former setting, so a caller can restore it later. The call is not recorded.
bool DeviceCore::ShowCursor(bool show) {
    bool was = m_cursorShown;
    m_cursorShown = show;
    HwShowCursor(show);
    return was;
}

// A null name becomes an empty one for both the recording and the hook.
void DeviceCore::BeginEvent(uint32_t /*color*/, const char* name) {
    Record(uint32_t(Call::BeginEvent), 0, 0, 0, 0, 0, nullptr, name ? name : "");
    ++m_eventDepth;
    HwBeginEvent(name ? name : "");
}

void DeviceCore::EndEvent() {
    Record(uint32_t(Call::EndEvent));
    // An end without a begin is recorded but not passed on, so the hook sees no more ends than
    // begins.
    if (m_eventDepth == 0)
        return;
    --m_eventDepth;
    HwEndEvent();
}

} // namespace detail

// Compares what each entry shows, not its raw value, so slightly different ramps count as
// identity. For level 128 both 128 * 257 = 32896 and 128 * 65535 / 256 = 32767 pass, since each
// shows as 128.
bool GammaRampIsIdentity(const GammaRamp& ramp) {
    for (uint32_t i = 0; i < 256; ++i)
        if (GammaLevel(ramp.red[i]) != i || GammaLevel(ramp.green[i]) != i || GammaLevel(ramp.blue[i]) != i)
            return false;
    return true;
}

} // namespace kyv::gfx
