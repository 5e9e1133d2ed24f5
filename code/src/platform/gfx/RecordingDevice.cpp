/*
 * Stands in for a graphics adapter in tests, reporting fixed capabilities and modes and keeping a
 * list of the calls made on its devices. CreateRecordingObject gives the adapter object, its
 * CreateDevice builds and starts a device, and AsRecording turns that device into the interface
 * that reads the list and scripts results. The device class leaves the ordinary work to
 * DeviceCore, which is handed a pointer to the list, and overrides the points where a test can
 * force an answer. Failures are armed beforehand and used up by later create calls.
 */
#include "platform/gfx/RecordingDevice.h"

#include <algorithm>

#include "platform/gfx/GfxDeviceCore.h"

namespace kyv::gfx {

const char* CallName(Call call) {
    // Indexed by the numeric value of Call, so the names must stay in the enumerator order of the
    // header. A name left out in the middle would shift every later one.
    static const char* const kNames[] = {
        "TestCooperativeLevel", "BeginScene", "EndScene", "Present", "Reset", "EvictManagedResources",
        "SetRenderState", "SetSamplerState", "SetTexture", "SetVertexShader", "SetPixelShader",
        "SetVertexShaderConstantF", "SetVertexShaderConstantI", "SetVertexShaderConstantB",
        "SetPixelShaderConstantF", "SetPixelShaderConstantI", "SetPixelShaderConstantB", "SetVertexDeclaration",
        "SetStreamSource", "SetIndices", "DrawPrimitive", "DrawIndexedPrimitive", "SetViewport", "SetScissorRect",
        "Clear", "SetRenderTarget", "SetDepthStencilSurface", "StretchRect", "GetRenderTargetData",
        "CreateTexture", "CreateCubeTexture", "CreateVolumeTexture", "CreateRenderTarget",
        "CreateDepthStencilSurface", "CreateOffscreenPlainSurface", "CreateVertexBuffer", "CreateIndexBuffer",
        "CreateVertexDeclaration", "CreateVertexShader", "CreatePixelShader", "CreateQuery", "SetGammaRamp",
        "GetFrontBufferData", "SetCursorProperties", "SetCursorPosition", "BeginEvent", "EndEvent",
    };
    uint32_t i = uint32_t(call);
    // A value past the end of the table gives "?" instead of reading out of bounds; so does a new
    // enumerator appended without a name here.
    return i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "?";
}

namespace detail {

namespace {

// Capabilities of a shader-model-3 class adapter.
Caps RecordingCaps() {
    // Both the device constructor and GetDeviceCaps take their values from here, so the caps asked
    // for before creation match those the device holds. A field not set below keeps the default of
    // Caps.
    Caps c;
    c.maxTextureWidth = c.maxTextureHeight = 8192;
    c.maxVolumeExtent = 2048;
    c.maxTextureBlendStages = 8;
    c.maxSimultaneousTextures = 16;
    c.maxActiveLights = 8;
    c.maxUserClipPlanes = 6;
    c.vertexShaderVersion = 0x300;
    c.pixelShaderVersion = 0x300;
    c.maxVertexShaderConst = 256;
    c.maxPointSize = 64.0f;
    c.maxPrimitiveCount = 0xFFFFFF;
    c.maxVertexIndex = 0xFFFFFF;
    c.maxStreams = 16;
    c.maxStreamStride = 255;
    c.maxAnisotropy = 16;
    c.numSimultaneousRenderTargets = 4;
    c.hwRasterization = c.hwTransformAndLight = c.pureDevice = true;
    c.depthBias = c.slopeScaleDepthBias = c.scissorTest = c.anisotropy = true;
    c.cubeMap = c.volumeMap = c.projected = c.mipMap = true;
    c.addressWrap = c.addressClamp = c.addressBorder = c.addressMirror = true;
    c.colorWriteEnable = c.maskZ = c.blendOp = c.separateAlphaBlend = c.independentWriteMasks = true;
    c.twoSidedStencil = c.srgbWrite = c.srgbTexture = c.s3tcTextures = true;
    c.colorCursor = true;
    return c;
}

// DeviceCore is the first base and RecordingDevice the second, so a pointer to one is not
// interchangeable with the other without a cast that knows this class; see AsRecording.
class RecordingDeviceImpl final : public DeviceCore, public RecordingDevice {
public:
    explicit RecordingDeviceImpl(const PresentParams& p) : DeviceCore(DeviceKind::Recording, p, RecordingCaps()) {
        // Set in the body because m_calls is a member of this class and does not exist yet while
        // the DeviceCore constructor runs.
        m_record = &m_calls;
    }
    // At this point m_calls and the overrides of this class are still alive; both are gone by the
    // time the DeviceCore destructor runs.
    ~RecordingDeviceImpl() override { DetachAll(); }

    Result Start() {
        // Each side gets its default on its own: 0 x 720 becomes 640 x 720. CreateDevice copies
        // the filled values back to its caller.
        if (m_params.backBufferWidth == 0)
            m_params.backBufferWidth = 640;
        if (m_params.backBufferHeight == 0)
            m_params.backBufferHeight = 480;
        ResetStates();
        return CreateDefaultTargets();
    }

    // This is the live list, not a copy: further recorded calls may move its elements, and
    // ClearCalls empties it, so do not hold references to entries across device calls.
    const std::vector<RecordedCall>& Calls() const override { return m_calls; }
    void ClearCalls() override { m_calls.clear(); }
    size_t CountCalls(Call call) const override {
        return size_t(std::count_if(m_calls.begin(), m_calls.end(), [call](const RecordedCall& c) { return c.call == call; }));
    }
    void SetCooperativeLevel(Result result) override { m_coop = result; }
    void SetOcclusionResult(uint32_t samples) override { m_samples = samples; }
    void FailRenderTargets(uint32_t count, Result result) override {
        // Replaces what was left of an earlier count instead of adding to it; a count of 0 disarms
        // the failures.
        m_targetFailures = count;
        m_targetFailure = result;
    }

    void FailNextCreate(Result result) override {
        // A flag, not a counter: arming twice before a create call still fails one call, with the
        // later result.
        m_failNext = true;
        m_nextFailure = result;
    }
    // True (and the pointer cleared) when the armed failure is spent on this call.
    template <class T>
    bool TakeFailure(T** out) {
        if (!m_failNext)
            return false;
        // Disarmed before returning, so a caller that retries at once gets through to DeviceCore.
        // m_nextFailure keeps its value, which the create methods read after this returns true.
        m_failNext = false;
        if (out)
            *out = nullptr;
        Keep(m_nextFailure);
        return true;
    }

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, Format format, Pool pool,
                         Texture** texture) override {
        if (TakeFailure(texture)) {
            // A forced failure never reaches DeviceCore::CreateTexture, so the attempt is recorded
            // here with the arguments in the order given beside Call. The other create overrides
            // follow the same pattern.
            Record(uint32_t(Call::CreateTexture), width, height, levels, uint32_t(format), usage);
            return m_nextFailure;
        }
        return DeviceCore::CreateTexture(width, height, levels, usage, format, pool, texture);
    }
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, Format format, Pool pool,
                             CubeTexture** texture) override {
        if (TakeFailure(texture)) {
            // The single edge fills both the width and height slots, which keeps the layout of
            // CreateTexture.
            Record(uint32_t(Call::CreateCubeTexture), edge, edge, levels, uint32_t(format), usage);
            return m_nextFailure;
        }
        return DeviceCore::CreateCubeTexture(edge, levels, usage, format, pool, texture);
    }
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               Format format, Pool pool, VolumeTexture** texture) override {
        if (TakeFailure(texture)) {
            // The depth is not among the recorded arguments; the slots follow CreateTexture.
            Record(uint32_t(Call::CreateVolumeTexture), width, height, levels, uint32_t(format), usage);
            return m_nextFailure;
        }
        return DeviceCore::CreateVolumeTexture(width, height, depth, levels, usage, format, pool, texture);
    }
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                                     uint32_t quality, bool discard, Surface** surface) override {
        if (TakeFailure(surface)) {
            // For surfaces the third slot holds the sample type and the fifth the quality, where
            // textures have levels and usage.
            Record(uint32_t(Call::CreateDepthStencilSurface), width, height, multiSample, uint32_t(format), quality);
            return m_nextFailure;
        }
        return DeviceCore::CreateDepthStencilSurface(width, height, format, multiSample, quality, discard, surface);
    }
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, Pool pool, VertexBuffer** vb) override {
        if (TakeFailure(vb)) {
            Record(uint32_t(Call::CreateVertexBuffer), length, usage);
            return m_nextFailure;
        }
        return DeviceCore::CreateVertexBuffer(length, usage, pool, vb);
    }
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, Format format, Pool pool, IndexBuffer** ib) override {
        if (TakeFailure(ib)) {
            Record(uint32_t(Call::CreateIndexBuffer), length, usage, uint32_t(format));
            return m_nextFailure;
        }
        return DeviceCore::CreateIndexBuffer(length, usage, format, pool, ib);
    }

    Result CreateRenderTarget(uint32_t width, uint32_t height, Format format, uint32_t multiSample,
                              uint32_t quality, bool lockable, Surface** surface) override {
        // The one-shot failure is tested first and does not use up a counted one. With
        // FailNextCreate and FailRenderTargets(2) both armed, the first call gives the one-shot
        // result, the next two the counted result, and the fourth reaches DeviceCore.
        if (TakeFailure(surface)) {
            Record(uint32_t(Call::CreateRenderTarget), width, height, multiSample, uint32_t(format), quality);
            return m_nextFailure;
        }
        if (m_targetFailures == 0)
            return DeviceCore::CreateRenderTarget(width, height, format, multiSample, quality, lockable, surface);
        --m_targetFailures;
        Record(uint32_t(Call::CreateRenderTarget), width, height, multiSample, uint32_t(format), quality);
        if (surface)
            *surface = nullptr;
        return Keep(m_targetFailure);
    }

    Result TestCooperativeLevel() override {
        // The base result is dropped; the answer is the one the test scripted.
        DeviceCore::TestCooperativeLevel();
        return m_coop;
    }
    Result HwReset(const PresentParams& p) override {
        // A device scripted as lost refuses the reset and stays lost until SetCooperativeLevel
        // changes it. Any other scripted result is cleared to kOk.
        if (m_coop == kErrDeviceLost)
            return kErrDeviceLost;
        (void)p;
        m_coop = kOk;
        return kOk;
    }
    // Occlusion queries give the scripted sample count, read when the data is fetched, so a change
    // made after the query was issued still shows. Other types give the result stored in the
    // query.
    Result HwQueryData(QueryImpl& q, uint64_t* value, bool) override {
        *value = q.type == QueryType::Occlusion ? m_samples : q.result;
        return kOk;
    }

private:
    std::vector<RecordedCall> m_calls;
    Result m_coop = kOk;
    uint32_t m_samples = 0;
    uint32_t m_targetFailures = 0;
    Result m_targetFailure = kErrOutOfVideoMemory;
    // Guards m_nextFailure, whose initial value is not returned until FailNextCreate has set both.
    bool m_failNext = false;
    Result m_nextFailure = kErrOutOfVideoMemory;
};

// The adapter's display modes, one narrower than the resolution chooser takes.
constexpr DisplayMode kModes[] = {{800, 600, 60, Format::X8R8G8B8},
                                  {1024, 768, 60, Format::X8R8G8B8},
                                  {1280, 720, 60, Format::X8R8G8B8},
                                  {1920, 1080, 60, Format::X8R8G8B8}};
constexpr uint32_t kModeCount = sizeof kModes / sizeof kModes[0];

class RecordingObject final : public Object {
public:
    DeviceKind Kind() const override { return DeviceKind::Recording; }
    Result CheckDeviceType(Format display, Format backBuffer, bool) override {
        // The display format must be X8R8G8B8, while the back buffer may also carry alpha.
        return display == Format::X8R8G8B8 && (backBuffer == Format::X8R8G8B8 || backBuffer == Format::A8R8G8B8)
                   ? kOk
                   : kErrNotAvailable;
    }
    Result CheckDeviceFormat(Format, uint32_t, ResourceType, Format format) override {
        // A format counts as supported when the format table gives it a size; adapter format,
        // usage and resource type play no part.
        return GetFormatInfo(format).bitsPerPixel ? kOk : kErrNotAvailable;
    }
    Result CheckDeviceMultiSampleType(Format, bool, uint32_t samples, uint32_t* quality) override {
        if (samples > 16 || (samples > 1 && samples != 2 && samples != 4 && samples != 8)) {
            // The quality pointer is optional. A refused count such as 3 writes 0 levels, an
            // accepted one such as 4 writes 1.
            if (quality)
                *quality = 0;
            return kErrNotAvailable;
        }
        if (quality)
            *quality = 1;
        return kOk;
    }
    Result GetDeviceCaps(Caps* caps) override {
        if (!caps)
            return kErrInvalidCall;
        *caps = RecordingCaps();
        return kOk;
    }
    Result GetAdapterIdentifier(AdapterIdentifier* id) override {
        if (!id)
            return kErrInvalidCall;
        *id = AdapterIdentifier{};
        snprintf(id->description, sizeof id->description, "%s", "Recording device");
        snprintf(id->driver, sizeof id->driver, "%s", "recording");
        return kOk;
    }
    // Must agree with EnumAdapterModes, which accepts indices below this count for the same single
    // format: 0 to 3 with the four modes above.
    uint32_t GetAdapterModeCount(Format format) override { return format == Format::X8R8G8B8 ? kModeCount : 0; }
    Result EnumAdapterModes(Format format, uint32_t index, DisplayMode* mode) override {
        if (!mode || format != Format::X8R8G8B8 || index >= kModeCount)
            return kErrInvalidCall;
        *mode = kModes[index];
        return kOk;
    }

    Result CreateDevice(void* window, uint32_t, PresentParams* params, Device** device) override {
        if (!params || !device)
            return kErrInvalidCall;
        // Works on a copy, so a failed creation leaves the caller's parameters and device pointer
        // untouched.
        PresentParams p = *params;
        if (!p.deviceWindow)
            p.deviceWindow = window;
        auto* d = new RecordingDeviceImpl(p);
        // Start is separate from the constructor because it can fail, and a constructor has no
        // Result to return. On failure the reference is released here and the caller gets only the
        // error.
        Result r = d->Start();
        if (Failed(r)) {
            d->Release();
            return r;
        }
        *params = d->m_params;
        *device = d;
        return kOk;
    }
};

} // namespace

// Each call allocates a new object, which the caller then owns.
Object* CreateRecordingObject() { return new RecordingObject; }

} // namespace detail

RecordingDevice* AsRecording(Device* device) {
    if (!device || device->Kind() != DeviceKind::Recording)
        return nullptr;
    // The Kind check above is what makes this downcast valid, so no other class may report
    // Recording. The cast goes down through DeviceCore to the full class, and the return then
    // adjusts the pointer to the RecordingDevice base.
    return static_cast<detail::RecordingDeviceImpl*>(static_cast<detail::DeviceCore*>(device));
}

} // namespace kyv::gfx
