#pragma once
// A device without a GPU: it checks arguments, keeps every state, constant
// and binding exactly as the OpenGL device does, keeps resource memory, and
// appends each call with its arguments to a list that tests read back.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gfx/GfxDevice.h"

namespace kyv::gfx {

enum class Call : uint32_t {
    TestCooperativeLevel,
    BeginScene,
    EndScene,
    Present,
    Reset,
    EvictManagedResources,
    SetRenderState,      // a state, b value
    SetSamplerState,     // a sampler, b type, c value
    SetTexture,          // a sampler, object texture
    SetVertexShader,     // object
    SetPixelShader,      // object
    SetVertexShaderConstantF, // a start, b count4
    SetVertexShaderConstantI,
    SetVertexShaderConstantB,
    SetPixelShaderConstantF,
    SetPixelShaderConstantI,
    SetPixelShaderConstantB,
    SetVertexDeclaration, // object
    SetStreamSource,      // a stream, b offset, c stride, object
    SetIndices,           // object
    DrawPrimitive,        // a type, b start vertex, c primitives
    DrawIndexedPrimitive, // a type, b base vertex, c min index, d vertices, e start index (primitives in count)
    SetViewport,          // a x, b y, c width, d height
    SetScissorRect,       // a left, b top, c right, d bottom
    Clear,                // a rect count, b flags, c colour, d stencil, e z bits
    SetRenderTarget,      // a index, object
    SetDepthStencilSurface, // object
    StretchRect,          // a filter, object source
    GetRenderTargetData,  // object source
    CreateTexture,        // a width, b height, c levels, d format, e usage
    CreateCubeTexture,
    CreateVolumeTexture,
    CreateRenderTarget,
    CreateDepthStencilSurface,
    CreateOffscreenPlainSurface,
    CreateVertexBuffer,   // a length, b usage
    CreateIndexBuffer,    // a length, b usage, c format
    CreateVertexDeclaration,
    CreateVertexShader,
    CreatePixelShader,
    CreateQuery,
    SetGammaRamp,
    GetFrontBufferData,   // a swap chain, object destination
    SetCursorProperties,  // a hot x, b hot y
    SetCursorPosition,    // a x, b y
    BeginEvent,           // text name
    EndEvent,
};

const char* CallName(Call call);

struct RecordedCall {
    Call call;
    uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    uint32_t count = 0;
    const void* object = nullptr;
    std::string text;
};

// The recording device's extra interface (the device itself is a Device of
// kind Recording).
class RecordingDevice {
public:
    virtual const std::vector<RecordedCall>& Calls() const = 0;
    virtual void ClearCalls() = 0;
    // The number of recorded calls of one kind.
    virtual size_t CountCalls(Call call) const = 0;
    // What TestCooperativeLevel answers next (to drive lost-device paths);
    // Reset brings it back to kOk.
    virtual void SetCooperativeLevel(Result result) = 0;
    // What occlusion queries answer (samples passed).
    virtual void SetOcclusionResult(uint32_t samples) = 0;
    // The next count CreateRenderTarget calls answer result (to drive
    // out-of-memory paths); the device's own back buffer is not affected.
    virtual void FailRenderTargets(uint32_t count, Result result) = 0;
    // The next resource creation (texture, cube, volume, render target, depth
    // surface, vertex or index buffer) answers result once, to drive the
    // retry and fall-back paths of its callers.
    virtual void FailNextCreate(Result result) = 0;

protected:
    ~RecordingDevice() = default;
};

// The recording device from a device of kind Recording (null otherwise).
RecordingDevice* AsRecording(Device* device);

} // namespace kyv::gfx
