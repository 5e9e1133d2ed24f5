#pragma once
// The part of a device that does not depend on the GPU: argument checks, the
// state tables, the constant registers, the bindings and the memory of every
// resource. The OpenGL device and the recording device derive from it and
// fill in the hardware hooks.
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/GfxFormat.h"

namespace kyv::gfx {

struct RecordedCall;

namespace detail {

class DeviceCore;

// Something a device made; detached (hardware objects freed) when the device
// goes first.
class DeviceChild {
public:
    virtual ~DeviceChild() = default;
    DeviceCore* device = nullptr;
};

// The memory and hardware names of one texture, cube, volume or standalone
// surface.
struct ImageStore : DeviceChild {
    ResourceType type = ResourceType::Texture;
    Format format = Format::Unknown;
    uint32_t width = 0, height = 0, depth = 1, levels = 1, faces = 1;
    uint32_t usage = 0;
    Pool pool = Pool::Managed;
    uint32_t multiSample = 0, multiSampleQuality = 0;
    bool lockable = true;
    bool standalone = false; // a surface made by CreateRenderTarget & co.
    // Per sub-resource (face * levels + level).
    std::vector<std::vector<uint8_t>> data;
    std::vector<uint32_t> lockFlags; // 0: not locked; else flags | 0x80000000
    // Hardware.
    uint32_t glName = 0;
    uint32_t glTarget = 0;
    bool renderbuffer = false;
    uint32_t samplerHash = 0;

    uint32_t Sub(uint32_t face, uint32_t level) const { return face * levels + level; }
    uint32_t W(uint32_t level) const { return std::max(1u, width >> level); }
    uint32_t H(uint32_t level) const { return std::max(1u, height >> level); }
    uint32_t D(uint32_t level) const { return std::max(1u, depth >> level); }
    size_t SubSize(uint32_t level) const { return LevelSize(format, W(level), H(level)) * D(level); }
    bool IsTarget() const { return (usage & (kUsageRenderTarget | kUsageDepthStencil)) != 0; }
    bool IsDepth() const { return GetFormatInfo(format).depth; }
    // Whether the layer keeps the pixels in memory (everything but targets).
    bool HasMemory() const { return !IsTarget(); }
    ~ImageStore() override;
};

struct BufferStore : DeviceChild {
    ResourceType type = ResourceType::VertexBuffer;
    Format format = Format::VertexData;
    uint32_t usage = 0;
    Pool pool = Pool::Managed;
    std::vector<uint8_t> data;
    bool locked = false;
    uint32_t lockOffset = 0, lockSize = 0, lockFlags = 0;
    uint32_t glName = 0;
    ~BufferStore() override;
};

class TextureImpl final : public Texture {
public:
    ImageStore store;
    ResourceType GetType() const override { return ResourceType::Texture; }
    uint32_t GetLevelCount() const override { return store.levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const override;
    Result GetSurfaceLevel(uint32_t level, Surface** surface) override;
    Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t level) override;
};

class CubeTextureImpl final : public CubeTexture {
public:
    ImageStore store;
    ResourceType GetType() const override { return ResourceType::CubeTexture; }
    uint32_t GetLevelCount() const override { return store.levels; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const override;
    Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) override;
    Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(CubeFace face, uint32_t level) override;
};

class VolumeTextureImpl final : public VolumeTexture {
public:
    ImageStore store;
    ResourceType GetType() const override { return ResourceType::VolumeTexture; }
    uint32_t GetLevelCount() const override { return store.levels; }
    Result GetLevelDesc(uint32_t level, VolumeDesc* desc) const override;
    Result GetVolumeLevel(uint32_t level, Volume** volume) override;
    Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) override;
    Result UnlockBox(uint32_t level) override;
};

// A level of a texture (holding a reference to it) or a standalone surface
// (owning its store).
class SurfaceImpl final : public Surface {
public:
    SurfaceImpl(RefCounted* owner, ImageStore* store, uint32_t face, uint32_t level);
    explicit SurfaceImpl(std::unique_ptr<ImageStore> own);
    ~SurfaceImpl() override;
    Result GetDesc(SurfaceDesc* desc) const override;
    Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;

    ImageStore* store;
    uint32_t face, level;
    RefCounted* owner;
    std::unique_ptr<ImageStore> own;
};

class VolumeImpl final : public Volume {
public:
    VolumeImpl(RefCounted* owner, ImageStore* store, uint32_t level);
    ~VolumeImpl() override;
    Result GetDesc(VolumeDesc* desc) const override;
    Result LockBox(LockedBox* locked, const Box* box, uint32_t flags) override;
    Result UnlockBox() override;

    ImageStore* store;
    uint32_t level;
    RefCounted* owner;
};

class VertexBufferImpl final : public VertexBuffer {
public:
    BufferStore store;
    Result GetDesc(BufferDesc* desc) const override;
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
};

class IndexBufferImpl final : public IndexBuffer {
public:
    BufferStore store;
    Result GetDesc(BufferDesc* desc) const override;
    Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) override;
    Result Unlock() override;
};

class DeclarationImpl final : public VertexDeclaration, public DeviceChild {
public:
    std::vector<VertexElement> elements;
    uint32_t serial = 0;
    const std::vector<VertexElement>& Elements() const override { return elements; }
    ~DeclarationImpl() override;
};

class ShaderImpl final : public Shader, public DeviceChild {
public:
    ShaderCode code;
    uint32_t glName = 0;
    uint32_t serial = 0;
    ShaderStage Stage() const override { return code.stage; }
    const std::vector<ShaderConstant>& Constants() const override { return code.constants; }
    ~ShaderImpl() override;
};

class QueryImpl final : public Query, public DeviceChild {
public:
    QueryType type = QueryType::Occlusion;
    uint32_t glName = 0;
    void* sync = nullptr; // an Event query's GL fence
    bool begun = false, issued = false;
    uint64_t result = 0;
    QueryType GetType() const override { return type; }
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;
    ~QueryImpl() override;
};

ImageStore* StoreOf(BaseTexture* texture);
SurfaceImpl* SurfaceOf(Surface* surface);

constexpr uint32_t kVertexFloatRegs = 256;
constexpr uint32_t kPixelFloatRegs = 224;
constexpr uint32_t kIntRegs = 16;
constexpr uint32_t kBoolRegs = 16;
constexpr uint32_t kMaxRenderTargets = 4;

// Dirty bits of the state groups.
enum : uint32_t {
    DIRTY_Blend = 1u << 0,
    DIRTY_Depth = 1u << 1,
    DIRTY_Stencil = 1u << 2,
    DIRTY_Raster = 1u << 3,
    DIRTY_ColorMask = 1u << 4,
    DIRTY_AlphaTest = 1u << 5,
    DIRTY_Srgb = 1u << 6,
    DIRTY_Viewport = 1u << 7,
    DIRTY_Scissor = 1u << 8,
    DIRTY_Targets = 1u << 9,
    DIRTY_Vertex = 1u << 10,
    DIRTY_Program = 1u << 11,
    DIRTY_VsConst = 1u << 12,
    DIRTY_PsConst = 1u << 13,
    DIRTY_All = 0xFFFFFFFFu,
};
uint32_t StateGroup(uint32_t state);
// The value every render state has after creation and reset (0 for ids
// that have no meaning).
uint32_t DefaultRenderState(uint32_t state);
uint32_t DefaultSamplerState(uint32_t type);
// Vertex count of primitiveCount primitives; 0 for bad types.
uint32_t VertexCount(PrimitiveType type, uint32_t primitiveCount);

class DeviceCore : public Device {
public:
    DeviceCore(DeviceKind kind, const PresentParams& params, const Caps& caps);
    ~DeviceCore() override;

    DeviceKind Kind() const override { return m_kind; }
    Result LastResult() const override { return m_last; }

    Result TestCooperativeLevel() override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Present() override;
    Result Reset(PresentParams* params) override;
    Result GetPresentParams(PresentParams* params) const override;
    Result EvictManagedResources() override;
    // A device without a context of its own serves any thread.
    bool BindToCurrentThread() override { return true; }
    void ReleaseFromCurrentThread() override {}
    Result GetDeviceCaps(Caps* caps) const override;

    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result GetRenderState(uint32_t state, uint32_t* value) const override;
    Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) override;
    Result GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const override;
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override;
    Result GetTexture(uint32_t sampler, BaseTexture** texture) override;

    Result CreateVertexShader(const void* code, size_t size, Shader** shader) override;
    Result CreatePixelShader(const void* code, size_t size, Shader** shader) override;
    Result SetVertexShader(Shader* shader) override;
    Result SetPixelShader(Shader* shader) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) override;
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) override;
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count4) const override;
    Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count4) const override;

    Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** vb) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib) override;
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) override;
    Result SetVertexDeclaration(VertexDeclaration* decl) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) override;
    Result SetIndices(IndexBuffer* ib) override;
    Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex, uint32_t numVertices,
                                uint32_t startIndex, uint32_t primitiveCount) override;

    Result SetViewport(const Viewport& viewport) override;
    Result GetViewport(Viewport* viewport) const override;
    Result SetScissorRect(const Rect& rect) override;
    Result GetScissorRect(Rect* rect) const override;
    Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;

    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                              uint32_t quality, bool lockable, Surface** surface) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** surface) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                       Surface** surface) override;
    Result GetBackBuffer(Surface** surface) override;
    Result GetRenderTarget(uint32_t index, Surface** surface) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result GetDepthStencilSurface(Surface** surface) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       uint32_t filter) override;
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Texture** texture) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** texture) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, VolumeTexture** texture) override;
    Result CreateQuery(QueryType type, Query** query) override;
    // CreateTexture with the pixels of every level given (data[level], each
    // of the level's size in tight rows): the texture takes the vectors over
    // and the hardware texture is filled from them, as a lock and unlock of
    // each level would leave it, without the zero fill and the copy. On
    // failure (kErrInvalidCall when the levels or their sizes do not match)
    // data is left as it was.
    Result CreateTextureWithLevels(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format,
                                   Pool pool, std::vector<std::vector<uint8_t>>& data, Texture** texture);

    Result SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp) override;
    Result GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) const override;
    Result GetFrontBufferData(uint32_t swapChain, Surface* dest) override;
    Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) override;
    void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) override;
    bool ShowCursor(bool show) override;
    void BeginEvent(uint32_t color, const char* name) override;
    void EndEvent() override;

    // Resource plumbing used by the resource classes.
    Result LockImage(ImageStore& s, uint32_t face, uint32_t level, const Box* box, uint32_t flags, void** bits,
                     int32_t* rowPitch, int32_t* slicePitch);
    Result UnlockImage(ImageStore& s, uint32_t face, uint32_t level);
    Result LockBuffer(BufferStore& b, uint32_t offset, uint32_t size, void** data, uint32_t flags);
    Result UnlockBuffer(BufferStore& b);
    void ForgetChild(DeviceChild* child);
    Result QueryIssue(QueryImpl& q, uint32_t flags);
    Result QueryGetData(QueryImpl& q, void* data, uint32_t size, uint32_t flags);

    // Hardware hooks.
    virtual Result HwCreateImage(ImageStore&) { return kOk; }
    // The hardware image of a store whose memory already holds its pixels,
    // as HwCreateImage and an upload of every sub-resource would make it.
    virtual Result HwCreateFilledImage(ImageStore& s);
    virtual void HwDestroyImage(ImageStore&) {}
    virtual void HwUploadImage(ImageStore&, uint32_t /*face*/, uint32_t /*level*/) {}
    virtual Result HwReadImage(ImageStore&, uint32_t /*face*/, uint32_t /*level*/) { return kOk; }
    virtual Result HwCreateBuffer(BufferStore&) { return kOk; }
    virtual void HwDestroyBuffer(BufferStore&) {}
    virtual void HwUploadBuffer(BufferStore&, uint32_t /*offset*/, uint32_t /*size*/, bool /*discard*/) {}
    virtual Result HwCreateShader(ShaderImpl&) { return kOk; }
    virtual void HwDestroyShader(ShaderImpl&) {}
    // Whether the device answers queries of the type. The base answers every
    // type: it has nothing in flight, so an event is done at once and a
    // timestamp is the monotonic clock (nanoseconds) when it was issued.
    virtual bool HwSupportsQuery(QueryType) { return true; }
    virtual Result HwCreateQuery(QueryImpl&) { return kOk; }
    virtual void HwDestroyQuery(QueryImpl&) {}
    virtual Result HwIssueQuery(QueryImpl& q, uint32_t flags);
    virtual Result HwQueryData(QueryImpl& q, uint64_t* value, bool /*flush*/) {
        *value = q.result;
        return kOk;
    }
    virtual Result HwDraw(PrimitiveType, uint32_t /*count*/, bool /*indexed*/, int32_t /*baseVertex*/,
                          uint32_t /*first*/) {
        return kOk;
    }
    virtual Result HwClear(uint32_t, const Rect*, uint32_t, uint32_t, float, uint32_t) { return kOk; }
    virtual Result HwPresent() { return kOk; }
    virtual Result HwReset(const PresentParams&) { return kOk; }
    virtual Result HwStretchRect(SurfaceImpl&, const Rect&, SurfaceImpl&, const Rect&, uint32_t) { return kOk; }
    virtual Result HwGetRenderTargetData(SurfaceImpl&, SurfaceImpl&) { return kOk; }
    virtual void HwSetGammaRamp(const GammaRamp&) {}
    virtual Result HwGetFrontBufferData(SurfaceImpl&) { return kErrNotAvailable; }
    virtual Result HwSetCursor(uint32_t, uint32_t, const uint8_t* /*bgra*/, uint32_t, uint32_t) { return kOk; }
    virtual void HwCursorPosition(int32_t, int32_t) {}
    virtual void HwShowCursor(bool) {}
    virtual void HwBeginEvent(const char*) {}
    virtual void HwEndEvent() {}

protected:
    Result Keep(Result r) { return m_last = r; }
    template <class T>
    Result SetConstants(uint32_t call, T* file, uint32_t fileRegs, uint32_t width, uint32_t dirty, uint32_t start,
                        const T* data, uint32_t count);
    void Record(uint32_t call, uint64_t a = 0, uint64_t b = 0, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0,
                const void* object = nullptr, const char* text = nullptr, uint32_t count = 0);
    // Creates the back buffer and depth surface of the presentation parameters.
    Result CreateDefaultTargets();
    void ReleaseDefaultTargets();
    void ResetStates();
    void Register(DeviceChild* child);
    // levelData, when given, holds the pixels of every sub-resource, which
    // the image takes over instead of zeroed memory.
    Result NewImage(ResourceType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                    uint32_t faces, uint32_t usage, Format format, Pool pool, ImageStore& s,
                    std::vector<std::vector<uint8_t>>* levelData = nullptr);
    Result NewSurface(uint32_t width, uint32_t height, Format format, uint32_t usage, Pool pool,
                      uint32_t multiSample, uint32_t quality, bool lockable, Surface** surface);
    Result CreateShader(ShaderStage stage, const void* code, size_t size, Shader** shader);
    void DetachAll();

private:
    Result BindShader(ShaderStage stage, Shader* shader, ShaderImpl*& slot);
    template <class Impl, class Out>
    Result NewBuffer(ResourceType type, Format format, uint32_t length, uint32_t usage, Pool pool, Out** out);

public:
    // Current state, read by the hardware hooks and by tests.
    DeviceKind m_kind;
    PresentParams m_params;
    Caps m_caps;
    Result m_last = kOk;
    bool m_inScene = false;
    uint32_t m_rs[256] = {};
    uint32_t m_ss[kSamplerSlotCount][kSamplerStateCount] = {};
    BaseTexture* m_textures[kSamplerSlotCount] = {};
    uint32_t m_dirty = DIRTY_All;
    uint32_t m_dirtySamplers = 0xFFFFFFFFu; // bit per sampler slot: states or texture changed
    ShaderImpl* m_vs = nullptr;
    ShaderImpl* m_ps = nullptr;
    DeclarationImpl* m_decl = nullptr;
    struct Stream {
        VertexBufferImpl* vb = nullptr;
        uint32_t offset = 0, stride = 0;
    } m_streams[kMaxStreams];
    IndexBufferImpl* m_ib = nullptr;
    float m_vc[kVertexFloatRegs * 4] = {};
    float m_pc[kPixelFloatRegs * 4] = {};
    int32_t m_vi[kIntRegs * 4] = {};
    int32_t m_pi[kIntRegs * 4] = {};
    int32_t m_vb[kBoolRegs] = {};
    int32_t m_pb[kBoolRegs] = {};
    uint32_t m_constSerial = 1; // bumped by every constant write
    Viewport m_viewport;
    Rect m_scissor;
    SurfaceImpl* m_rt[kMaxRenderTargets] = {};
    SurfaceImpl* m_ds = nullptr;
    SurfaceImpl* m_backBuffer = nullptr;
    SurfaceImpl* m_autoDepth = nullptr;
    GammaRamp m_gamma;
    int32_t m_cursorX = 0, m_cursorY = 0;
    bool m_cursorShown = false;
    uint32_t m_eventDepth = 0;
    std::vector<RecordedCall>* m_record = nullptr;
    std::unordered_set<DeviceChild*> m_children;
    uint32_t m_serial = 1;
};

// Whether an OpenGL renderer name (GL_RENDERER) is a driver that rasterises
// on the CPU.
bool IsSoftwareRenderer(const std::string& renderer);

} // namespace detail
} // namespace kyv::gfx
