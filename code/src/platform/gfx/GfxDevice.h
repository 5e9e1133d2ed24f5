#pragma once
// The graphics device layer: one object per adapter, one device per window,
// and the resources the device creates. Two implementations sit behind these
// interfaces: the OpenGL 3.3 core one and a recording one without a GPU that
// keeps the calls it was given (RecordingDevice.h).
//
// Conventions at this boundary:
// - clip space is left-handed with depth 0..1; the vertex stage writes
//   kyv_outPosition in that space (see GfxShader.h);
// - row 0 of every surface, texture level, render target and read-back is the
//   top of the picture; viewport and scissor rectangles count from the top;
// - a pixel's centre lies on integer window coordinates (a vertex at
//   clip x = -1 lies on the centre of column 0); the layer shifts positions by
//   half a pixel so that shaders written for that rule line up;
// - with cull mode CULL_Ccw, triangles that are clockwise on screen are drawn;
// - A8R8G8B8 pixels are the bytes B, G, R, A in memory;
// - every call returns a Result, negative on failure; the device keeps the
//   last failing or succeeding result for messages (LastResult).
//
// Reference counting: whatever a call hands out (Create*, Get*) carries one
// reference that the caller gives back with Release. Objects are used by one
// thread at a time.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/gfx/GfxShader.h"
#include "platform/gfx/GfxTypes.h"

namespace kyv::gfx {

class RefCounted {
public:
    uint32_t AddRef() { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint32_t Release() {
        uint32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }
    uint32_t RefCount() const { return m_refs.load(std::memory_order_relaxed); }

    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

protected:
    RefCounted() = default;
    virtual ~RefCounted() = default;

private:
    std::atomic<uint32_t> m_refs{1};
};

// Releases the object (when there is one) and clears the pointer.
template <class T>
void SafeRelease(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

class Surface : public RefCounted {
public:
    virtual Result GetDesc(SurfaceDesc* desc) const = 0;
    // rect null: the whole surface. Render targets and depth surfaces lock
    // only for reading (kLockReadOnly), which reads the surface back.
    virtual Result LockRect(LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;
};

class Volume : public RefCounted {
public:
    virtual Result GetDesc(VolumeDesc* desc) const = 0;
    virtual Result LockBox(LockedBox* locked, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox() = 0;
};

class BaseTexture : public RefCounted {
public:
    virtual ResourceType GetType() const = 0;
    virtual uint32_t GetLevelCount() const = 0;
};

class Texture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const = 0;
    virtual Result GetSurfaceLevel(uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(uint32_t level, LockedRect* locked, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* desc) const = 0;
    virtual Result GetCubeMapSurface(CubeFace face, uint32_t level, Surface** surface) = 0;
    virtual Result LockRect(CubeFace face, uint32_t level, LockedRect* locked, const Rect* rect,
                            uint32_t flags) = 0;
    virtual Result UnlockRect(CubeFace face, uint32_t level) = 0;
};

class VolumeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, VolumeDesc* desc) const = 0;
    virtual Result GetVolumeLevel(uint32_t level, Volume** volume) = 0;
    virtual Result LockBox(uint32_t level, LockedBox* locked, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;
};

// Vertex and index buffers. Lock (0, 0) locks everything. kLockDiscard gives
// fresh storage (contents undefined); kLockNoOverwrite promises not to touch
// data a pending draw uses.
class VertexBuffer : public RefCounted {
public:
    virtual Result GetDesc(BufferDesc* desc) const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class IndexBuffer : public RefCounted {
public:
    virtual Result GetDesc(BufferDesc* desc) const = 0;
    virtual Result Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual Result Unlock() = 0;
};

class VertexDeclaration : public RefCounted {
public:
    // The elements without the closing kDeclEnd.
    virtual const std::vector<VertexElement>& Elements() const = 0;
};

class Shader : public RefCounted {
public:
    virtual ShaderStage Stage() const = 0;
    // The constant table of the shader's code.
    virtual const std::vector<ShaderConstant>& Constants() const = 0;
};

class Query : public RefCounted {
public:
    virtual QueryType GetType() const = 0;
    virtual Result Issue(uint32_t flags) = 0;
    // The answer of the type (see QueryType): kOk when it is there (copied
    // into data when data is not null), kFalse while it is pending (with
    // kGetDataFlush the device is asked to get on with its work),
    // kErrInvalidCall before the query was ended or when size is smaller
    // than the answer.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;
};

// A block of bytes (shader code, saved files).
class Blob : public RefCounted {
public:
    explicit Blob(size_t size) : m_data(size) {}
    void* Data() { return m_data.data(); }
    const void* Data() const { return m_data.data(); }
    size_t Size() const { return m_data.size(); }

private:
    std::vector<uint8_t> m_data;
};

enum class DeviceKind : uint32_t { OpenGL = 0, Recording = 1 };

class Device : public RefCounted {
public:
    virtual DeviceKind Kind() const = 0;
    virtual Result LastResult() const = 0;

    // Frame.
    // kOk while usable; the OpenGL device never loses itself.
    virtual Result TestCooperativeLevel() = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Shows the whole back buffer in the window.
    virtual Result Present() = 0;
    // Applies new presentation parameters (back buffer size, window mode,
    // multisampling, interval); every state returns to its default value.
    // Resources survive a reset.
    virtual Result Reset(PresentParams* params) = 0;
    virtual Result GetPresentParams(PresentParams* params) const = 0;
    virtual Result EvictManagedResources() = 0;

    // The device draws from one thread at a time: the thread that calls
    // BindToCurrentThread until it calls ReleaseFromCurrentThread. Binding
    // fails while another thread holds the device.
    virtual bool BindToCurrentThread() = 0;
    virtual void ReleaseFromCurrentThread() = 0;
    virtual Result GetDeviceCaps(Caps* caps) const = 0;

    // States: the numeric ids and values of GfxTypes.h.
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result GetRenderState(uint32_t state, uint32_t* value) const = 0;
    // sampler: 0..15, or kVertexSampler0 + 0..3.
    virtual Result SetSamplerState(uint32_t sampler, uint32_t type, uint32_t value) = 0;
    virtual Result GetSamplerState(uint32_t sampler, uint32_t type, uint32_t* value) const = 0;
    virtual Result SetTexture(uint32_t sampler, BaseTexture* texture) = 0;
    virtual Result GetTexture(uint32_t sampler, BaseTexture** texture) = 0;

    // Shaders and their constant registers (float4, int4, bool).
    virtual Result CreateVertexShader(const void* code, size_t size, Shader** shader) = 0;
    virtual Result CreatePixelShader(const void* code, size_t size, Shader** shader) = 0;
    virtual Result SetVertexShader(Shader* shader) = 0;
    virtual Result SetPixelShader(Shader* shader) = 0;
    virtual Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result GetVertexShaderConstantF(uint32_t start, float* data, uint32_t count4) const = 0;
    virtual Result GetPixelShaderConstantF(uint32_t start, float* data, uint32_t count4) const = 0;

    // Geometry.
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** vb) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool,
                                     IndexBuffer** ib) = 0;
    // elements: closed by kDeclEnd.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** decl) = 0;
    virtual Result SetVertexDeclaration(VertexDeclaration* decl) = 0;
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* vb, uint32_t offset, uint32_t stride) = 0;
    virtual Result SetIndices(IndexBuffer* ib) = 0;
    virtual Result DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t numVertices, uint32_t startIndex,
                                        uint32_t primitiveCount) = 0;

    // Viewport, scissor, clear. A clear fills the viewport, cut by the scissor
    // rectangle while scissor testing is on, and by rects when given.
    virtual Result SetViewport(const Viewport& viewport) = 0;
    virtual Result GetViewport(Viewport* viewport) const = 0;
    virtual Result SetScissorRect(const Rect& rect) = 0;
    virtual Result GetScissorRect(Rect* rect) const = 0;
    virtual Result Clear(uint32_t rectCount, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;

    // Targets. Setting render target 0 sets the viewport to the whole target.
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                      uint32_t quality, bool lockable, Surface** surface) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                             uint32_t multiSample, uint32_t quality, bool discard,
                                             Surface** surface) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, Format format, Pool pool,
                                               Surface** surface) = 0;
    virtual Result GetBackBuffer(Surface** surface) = 0;
    virtual Result GetRenderTarget(uint32_t index, Surface** surface) = 0;
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result GetDepthStencilSurface(Surface** surface) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    // Copies between render targets, textures that are render targets and
    // default-pool surfaces, scaling with filter (TEXF_None/Point: nearest).
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               uint32_t filter) = 0;
    // Reads a render target into a system-memory surface of its size and format.
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* dest) = 0;

    // Textures. levels 0: the full chain down to 1x1.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                 Format format, Pool pool, Texture** texture) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format,
                                     Pool pool, CubeTexture** texture) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, Format format, Pool pool,
                                       VolumeTexture** texture) = 0;

    virtual Result CreateQuery(QueryType type, Query** query) = 0;

    // The gamma ramp of swap chain 0 applies to what Present shows, in a
    // window and in full screen: a channel value v of the back buffer shows
    // as GammaLevel(ramp.<channel>[v]). A ramp for which GammaRampIsIdentity
    // holds leaves the picture as it is and costs nothing.
    //
    // The ramp costs a pass over the window at Present, unless the last
    // full-screen pass of the frame writes it: a draw made with
    // RS_GammaRampWrite on that covers the back buffer whole as drawn
    // (render target 0 the back buffer and no other, a viewport of its full
    // size, no scissor, blend, alpha, depth or stencil test, no sRGB write,
    // solid fill, red, green and blue written, and geometry that covers the
    // viewport, which the caller vouches for) writes each channel as the
    // ramp shows it. The back buffer then holds the picture as the window
    // shows it, and Present of that frame shows it as it is: what is drawn
    // into the back buffer after that draw is shown without the ramp, and a
    // read-back of the back buffer has the ramp in it. A draw that does not
    // qualify ignores the state.
    virtual Result SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp& ramp) = 0;
    virtual Result GetGammaRamp(uint32_t swapChain, GammaRamp* ramp) const = 0;
    // Copies what the window shows since the last Present (gamma included)
    // into dest: a system-memory A8R8G8B8 surface of the window's pixel size.
    // kErrInvalidCall for any other surface; kErrNotAvailable on a device
    // without a window picture (the recording device).
    virtual Result GetFrontBufferData(uint32_t swapChain, Surface* dest) = 0;

    // The mouse cursor: an A8R8G8B8 or X8R8G8B8 surface with its hot spot, the
    // position in back-buffer pixels (scaled to the window).
    virtual Result SetCursorProperties(uint32_t hotX, uint32_t hotY, Surface* image) = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y, uint32_t flags) = 0;
    virtual bool ShowCursor(bool show) = 0;

    // Markers for frame debuggers (debug groups); no-ops where unsupported.
    virtual void BeginEvent(uint32_t color, const char* name) = 0;
    virtual void EndEvent() = 0;
};

// The 8-bit level a gamma ramp entry shows: the entry's high byte, rounded so
// that both i * 257 and i * 65535 / 256 show level i.
inline uint8_t GammaLevel(uint16_t entry) {
    const uint32_t level = (uint32_t(entry) + 1) >> 8;
    return uint8_t(level > 255 ? 255 : level);
}
// True when every entry of every channel shows its own level.
bool GammaRampIsIdentity(const GammaRamp& ramp);

// The adapter: capabilities, formats and modes, and device creation.
class Object : public RefCounted {
public:
    virtual DeviceKind Kind() const = 0;
    // kOk when the display and back-buffer formats can be used in that mode.
    virtual Result CheckDeviceType(Format displayFormat, Format backBufferFormat, bool windowed) = 0;
    // kOk when format can be created with usage as resource type.
    virtual Result CheckDeviceFormat(Format adapterFormat, uint32_t usage, ResourceType type, Format format) = 0;
    // kOk when samples (MultisampleType or a count) work for format; the number
    // of quality levels goes to qualityLevels (when given).
    virtual Result CheckDeviceMultiSampleType(Format format, bool windowed, uint32_t samples,
                                              uint32_t* qualityLevels) = 0;
    virtual Result GetDeviceCaps(Caps* caps) = 0;
    virtual Result GetAdapterIdentifier(AdapterIdentifier* id) = 0;
    virtual uint32_t GetAdapterModeCount(Format format) = 0;
    virtual Result EnumAdapterModes(Format format, uint32_t index, DisplayMode* mode) = 0;
    // window: an SDL_Window* created with SDL_WINDOW_OPENGL, or null for a
    // hidden window of the back buffer's size.
    virtual Result CreateDevice(void* window, uint32_t behaviourFlags, PresentParams* params,
                                Device** device) = 0;
};

// Messages of the layer that no result code carries (a refused image file
// and why, a context or shader the driver refuses) go to the platform log
// (platform/os/PlatformLog.h), which the core joins to its log.

// The layer's interface version; CreateObject refuses any other.
constexpr uint32_t kLayerVersion = 32;

// The object of the given kind, or null when the version differs or the
// implementation cannot start (no video or no OpenGL 3.3 core).
Object* CreateObject(DeviceKind kind, uint32_t version = kLayerVersion);

} // namespace kyv::gfx
