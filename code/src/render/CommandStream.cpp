// The render command stream: buffers, recorders, the swap and the executor,
// and the immediate draw of a material instance.
#include "render/CommandStream.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <utility>

#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "render/DebugDrawInternal.h"
#include "render/FrameCost.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderStats.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend {

// SetMaterialFloat4Array copies Vector4 rows straight into units and the executor reads them back
// through a cast, so both types must have the same size.
static_assert(sizeof(Vector4) == sizeof(CommandUnit), "a side unit holds one float4 row");
// PushMatrix reserves four units and copies sizeof matrix.m bytes into them; a larger matrix would
// run over the units that follow.
static_assert(sizeof(Matrix4) == 4 * sizeof(CommandUnit), "a matrix takes four side units");

namespace {

// A buffer grows past this many records or units only by a bug.
constexpr uint64_t kMaxBufferEntries = 1ull << 24;

// A growable block of heap memory without a destructor: the owner must call FreeEntries. Elements
// are moved with memcpy, and count stays at or below capacity.
template <class T> struct Array {
    T* data = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};

// Recorders fill the write pair while the executor runs the read pair, and SwapCommandBuffers
// exchanges them. Records refer to side units by index into the units of the same pair, so records
// and units must be swapped together.
struct StreamState {
    Array<RenderCommand> write;
    Array<CommandUnit> writeUnits;
    Array<RenderCommand> read;
    Array<CommandUnit> readUnits;
    // Number of records at the front of the write buffer that MoveMarkedCommandsToEnd will move
    // behind the rest; 0 means that nothing is to be moved.
    uint32_t mark = 0;
    // Records of the read buffer the executor has run. Their texture
    // references are gone; their instance references wait for the next swap
    // (main thread), since an instance is released where instances are made.
    uint32_t readRun = 0;
    // Render-state slots: the value that holds where no pass overrides the
    // slot, the slots a pass last set, and that pass.
    uint32_t base[kRenderStateSlotCount] = {};
    // Bit n stands for slot n, so an override of slot 3 is 0x8. While a bit is set, base[n] keeps
    // the value to put back once the pass no longer applies.
    uint16_t passOverride = 0;
    const Technique* currentPass = nullptr;
};
StreamState g_stream;
// Markers open in the run (render task); the frame cost names the stream's
// parts after the outermost ones.
uint32_t g_streamMarkerDepth = 0;
// Names the cost of whatever runs outside the markers: it is set when the run starts and again
// when the outermost marker closes.
constexpr const char* kStreamSectionName = "Command stream";

// The memory comes back uninitialised; AppendCommand clears each record as it hands it out, and
// the callers of AllocCommandData fill their units themselves.
template <class T> T* AllocEntries(uint64_t count) {
    MemoryHeap* heap = GetGlobalHeap();
    if (!heap || count == 0 || count > kMaxBufferEntries)
        return nullptr;
    return static_cast<T*>(KYV_HEAP_ALLOC(heap, size_t(count) * sizeof(T)));
}

// Takes the pointer by reference so that it ends up null even when the heap is already gone, which
// makes a second call harmless.
template <class T> void FreeEntries(T*& data) {
    if (data)
        if (MemoryHeap* heap = GetGlobalHeap())
            heap->Free(data);
    data = nullptr;
}

// Moves the array into a new one of the capacity; false (array unchanged)
// when the heap refuses.
template <class T> bool Regrow(Array<T>& array, uint64_t capacity) {
    // The new block is obtained before the old one is touched, so a refusal leaves the array and
    // its contents as they were.
    T* grown = AllocEntries<T>(capacity);
    if (!grown)
        return false;
    // An empty array may have no data pointer yet, as on the first allocation, and memcpy must not
    // be given null.
    if (array.count)
        std::memcpy(static_cast<void*>(grown), array.data, size_t(array.count) * sizeof(T));
    // From here on, pointers into the old block are dead. That covers what AppendCommand or
    // GetCommandData returned earlier, so callers must not keep such a pointer across another
    // append or unit request.
    FreeEntries(array.data);
    array.data = grown;
    // The narrowing loses nothing, because AllocEntries has refused anything above 2^24 entries.
    array.capacity = static_cast<uint32_t>(capacity);
    return true;
}

// Relaxed order is enough for taking a reference: the increment has to be atomic but publishes no
// other data. Null is accepted, since a texture parameter may be recorded without a texture.
void AddTextureRef(Texture* texture) {
    if (texture)
        texture->refs.fetch_add(1, std::memory_order_relaxed);
}

// Works on the raw operand word of a record. A word that holds null is skipped, matching
// AddTextureRef, which took no reference for it.
void DropTextureRef(uintptr_t word) {
    if (Texture* texture = RenderCommand::ToPointer<Texture>(word))
        ReleaseTexture(texture);
}

// Drops the texture references a command holds (it was not run).
void ReleaseCommandTextures(const RenderCommand& command) {
    // The operand that holds the texture depends on the opcode. An opcode that records a texture
    // reference needs a case here as well as a drop in ExecuteCommand; otherwise a frame that is
    // swapped in but not run would leak the reference.
    switch (command.opcode) {
    case uint32_t(RenderOp::SetTexture):
    case uint32_t(RenderOp::SetTextureAt):
        DropTextureRef(command.p3);
        break;
    case uint32_t(RenderOp::ResolveToTexture):
    case uint32_t(RenderOp::BeginRenderToTex):
    case uint32_t(RenderOp::DrawTexturedRect):
    case kDebugTexturedBoxOpcode:
    case kDebugTexture2DOpcode:
        DropTextureRef(command.p1);
        break;
    // A copy holds two references, the source in p1 and the target in p2. When both are the same
    // texture it was counted twice and is dropped twice.
    case uint32_t(RenderOp::CopyTexture):
        DropTextureRef(command.p1);
        DropTextureRef(command.p2);
        break;
    default:
        break;
    }
}

// The material instance a command holds a reference on (opcodes 0 to 7, and
// a draw retagged to write the gamma ramp), or null.
MaterialInstance* CommandInstance(const RenderCommand& command) {
    // Draws keep their geometry in p1 and so carry the instance in p2, while the commands that
    // change a parameter or a pin carry it in p1. An opcode missing here would leave its instance
    // referenced for good.
    switch (command.opcode) {
    case uint32_t(RenderOp::Draw):
    case uint32_t(RenderOp::DrawGammaRamp):
    case uint32_t(RenderOp::DrawPinned):
        return RenderCommand::ToPointer<MaterialInstance>(command.p2);
    case uint32_t(RenderOp::SetTexture):
    case uint32_t(RenderOp::SetTextureAt):
    case uint32_t(RenderOp::SetPin):
    case uint32_t(RenderOp::SetFloat):
    case uint32_t(RenderOp::SetFloat4):
    case uint32_t(RenderOp::SetFloat4Array):
        return RenderCommand::ToPointer<MaterialInstance>(command.p1);
    default:
        return nullptr;
    }
}

// Drops every reference a command still holds: its instance's always, its
// textures' unless the executor already dropped them. Main thread.
void ReleaseCommandRefs(const RenderCommand& command, bool run) {
    // The executor drops texture references as it runs a record, so dropping them again here would
    // release a texture that something else may still hold.
    if (!run)
        ReleaseCommandTextures(command);
    if (MaterialInstance* instance = CommandInstance(command))
        ReleaseInstance(instance);
}

// Lets go of everything the write buffer's records hold and empties it.
void DropWriteCommands() {
    StreamState& s = g_stream;
    for (uint32_t i = 0; i < s.write.count && s.write.data; ++i)
        ReleaseCommandRefs(s.write.data[i], false);
    // The side units are left alone here; callers reset or free those themselves. Once the count
    // is zero, a second call finds no references to drop.
    s.write.count = 0;
}

// The same for the read buffer, whose first readRun records were run.
void DropReadCommands() {
    StreamState& s = g_stream;
    // Records below readRun have lost their texture references to the executor, so those give up
    // just the instance. With readRun 3 and five records, records 3 and 4 release their textures
    // too.
    for (uint32_t i = 0; i < s.read.count && s.read.data; ++i)
        ReleaseCommandRefs(s.read.data[i], i < s.readRun);
    s.read.count = 0;
    s.readRun = 0;
}

} // namespace

// Gives the executor a range of units in the read buffer after checking that it lies inside. The
// pointer is good until the next swap, after which the same memory is recorded into again.
const CommandUnit* ReadUnits(uintptr_t first, uint64_t count, uint32_t opcode) {
    // The second test subtracts instead of adding, so a huge count cannot wrap round. With 12
    // units in use, first 10 and count 4 compare 4 with 2 and are refused; an empty range that
    // starts right at the end passes.
    if (first > g_stream.readUnits.count || count > g_stream.readUnits.count - first) {
        KYV_LOG_ERROR("CommandStream: opcode %u reads units %llu+%llu past %u", opcode,
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(count),
                      g_stream.readUnits.count);
        return nullptr;
    }
    return g_stream.readUnits.data + first;
}

namespace {

// The instance's slot a value command writes; null (with a WARNING line) when
// its pattern lacks the parameter.
MaterialParam* CommandSlot(const RenderCommand& command) {
    // A missing instance and a missing parameter end the same way, in a null slot and one warning,
    // so the callers have a single case to test.
    MaterialInstance* instance = RenderCommand::ToPointer<MaterialInstance>(command.p1);
    const uint32_t id = static_cast<uint32_t>(command.p2);
    MaterialParam* slot = instance ? MaterialInstance::FindParam(id, instance) : nullptr;
    if (!slot) {
        const char* pattern = instance && instance->pattern ? instance->pattern->name.c_str() : "(none)";
        KYV_LOG_WARNING("CommandStream: opcode %u skipped, pattern '%s' has no instance parameter %u", command.opcode,
                        pattern, id);
    }
    return slot;
}

// Takes the whole operand word, so that the range is tested before the caller narrows it to 32
// bits.
bool ValidSlot(uintptr_t slot, const char* what) {
    if (slot < kRenderStateSlotCount)
        return true;
    KYV_LOG_ERROR("CommandStream: %s of render-state slot %llu refused", what, static_cast<unsigned long long>(slot));
    return false;
}

// Type 0 is the whole screen and ignores the index. Types 1 and 2 have two halves each, picked by
// index 0 or 1. Any other combination gives null, which DrawObjectNow turns into no draw.
Geometry* ShapeGeometry(uint32_t index, uint32_t type) {
    switch (type) {
    case 0:
        return GetFullScreenRect();
    case 1:
    case 2:
        return index < 2 ? GetHalfRect(type, index) : nullptr;
    default:
        return nullptr;
    }
}

// The shader object of a pass's record; the material manager's default
// where the pass has no record or the record no shader object.
gfx::Shader* ShaderOfPass(const ShaderRecord* record, bool vertexStage) {
    // A pass may lack a record, or have one without a shader object; both cases fall through to
    // the default of the requested stage. The result is null when there is no manager or the
    // default has no shader object either.
    if (record && record->shader)
        return record->shader;
    MaterialManager* manager = GetMaterialManager();
    if (!manager)
        return nullptr;
    const ShaderRecord* fallback = vertexStage ? manager->DefaultVertexShader() : manager->DefaultPixelShader();
    return fallback ? fallback->shader : nullptr;
}

// Makes a technique pass the current one: its states and shaders, then its
// pattern-level parameters.
void BeginPass(const Technique* pass, const MaterialPattern* pattern) {
    // Makes this pass current, so DrawPasses skips BeginPass for as long as the same pass is drawn
    // again. Pattern-level values are therefore sent when the pass changes and not for every draw.
    ApplyTechniquePass(pass);
    // Entry j of the pattern's descriptions belongs to entry j of the pass's bindings, so the loop
    // stops at the shorter list. With 12 descriptions and 10 bindings the last two descriptions
    // are not sent.
    const uint32_t count = std::min<uint32_t>(pattern->descriptionCount, pass->bindingCount);
    for (uint32_t j = 0; j < count && j < pattern->descriptions.size(); ++j) {
        const MaterialParam* description = pattern->descriptions[j];
        if (description && description->storage == STORAGE_Pattern)
            MaterialParams::SetConstants(description, pass->bindings[j], 0);
    }
}

// The perMaterial and perInstance values of one draw.
void SetDrawParams(const Technique* pass, const MaterialInstance* instance) {
    // Runs for each pass drawn, even when the pass stays current, because the next instance or
    // material may hold other values. Pattern-level parameters are not looked at here; BeginPass
    // has sent them.
    const MaterialPattern* pattern = instance->pattern;
    const uint32_t count = std::min<uint32_t>(pattern->descriptionCount, pass->bindingCount);
    for (uint32_t j = 0; j < count && j < pattern->descriptions.size(); ++j) {
        const MaterialParam* description = pattern->descriptions[j];
        if (!description)
            continue;
        const MaterialParam* slot = nullptr;
        if (description->storage == STORAGE_PerMaterial) {
            // The pattern maps a parameter id to a position in the material's value list. A
            // position outside that list means there is no value to send.
            const uint8_t index = pattern->MaterialSlotOf(description->id);
            const Material* material = instance->material;
            if (material && index < material->values.size())
                slot = material->values[index];
        } else if (description->storage == STORAGE_PerInstance) {
            const uint8_t index = pattern->InstanceSlotOf(description->id);
            if (index < instance->values.size())
                slot = instance->values[index];
        }
        // Without a slot nothing is sent, and the constants bound for this parameter keep what an
        // earlier draw left in them.
        if (slot)
            MaterialParams::SetConstants(slot, pass->bindings[j], 0);
    }
}

// Runs one record. Cases that own texture references drop them on the way out, while instance
// references stay with the record until DropReadCommands. The draw results are not used, so a draw
// that cannot be made passes silently.
void ExecuteCommand(const RenderCommand& c) {
    switch (c.opcode) {
    case uint32_t(RenderOp::Draw): {
        const uint32_t none = 0;
        DrawObjectNow(RenderCommand::ToPointer<Geometry>(c.p1), RenderCommand::ToPointer<MaterialInstance>(c.p2),
                      uint32_t(c.p3), uint32_t(c.p4), kPrimOwn, none, none);
        break;
    }
    case uint32_t(RenderOp::DrawGammaRamp): {
        // The state goes off again at once: no later draw of the frame may
        // take the ramp as well.
        const uint32_t none = 0;
        // The ramp write is switched on through the device state rather than a render-state slot,
        // so neither the base values nor the pass overrides are involved.
        SetRenderStateCached(1, gfx::RS_GammaRampWrite);
        DrawObjectNow(RenderCommand::ToPointer<Geometry>(c.p1), RenderCommand::ToPointer<MaterialInstance>(c.p2),
                      uint32_t(c.p3), uint32_t(c.p4), kPrimOwn, none, none);
        SetRenderStateCached(0, gfx::RS_GammaRampWrite);
        break;
    }
    case uint32_t(RenderOp::DrawPinned): {
        const CommandUnit* unit = ReadUnits(c.p3, 1, c.opcode);
        if (!unit)
            break;
        // The unit holds first, count, pin values and pin mask in the order in which
        // DrawGeometryPinned wrote them.
        const uint32_t values = unit->u[2];
        const uint32_t mask = unit->u[3];
        DrawObjectNow(RenderCommand::ToPointer<Geometry>(c.p1), RenderCommand::ToPointer<MaterialInstance>(c.p2),
                      unit->u[0], unit->u[1], kPrimOwn, values, mask);
        break;
    }
    case uint32_t(RenderOp::SetTexture):
        if (MaterialParam* slot = CommandSlot(c))
            MaterialParam::SetTexture(RenderCommand::ToPointer<Texture>(c.p3), slot);
        // The drop stands outside the slot test, because the record's reference has to go even
        // when the instance lacks the parameter.
        DropTextureRef(c.p3);
        break;
    case uint32_t(RenderOp::SetTextureAt):
        if (MaterialParam* slot = CommandSlot(c))
            MaterialParam::SetTextureAt(slot, RenderCommand::ToPointer<Texture>(c.p3), uint32_t(c.p4));
        DropTextureRef(c.p3);
        break;
    case uint32_t(RenderOp::SetPin): {
        MaterialInstance* instance = RenderCommand::ToPointer<MaterialInstance>(c.p1);
        if (!instance)
            break;
        // The new pin value is worked out on a copy, so the techniques are selected again just
        // when a bit really changed. Setting a pin to the value it already has leaves the current
        // selection in place.
        uint32_t pins = instance->pins;
        SetPinBits(uint32_t(c.p3) & 0xFFu, uint32_t(c.p2), pins);
        if (pins != instance->pins) {
            instance->pins = pins;
            instance->generation = 0xFF; // select again at the next draw
        }
        break;
    }
    case uint32_t(RenderOp::SetFloat):
        if (MaterialParam* slot = CommandSlot(c))
            MaterialParam::SetFloat(RenderCommand::ToFloat(c.p3), slot);
        break;
    case uint32_t(RenderOp::SetFloat4): {
        const CommandUnit* unit = ReadUnits(c.p3, 1, c.opcode);
        // The slot is looked up after the units, so a bad range logs its one error without a
        // warning about the parameter as well.
        MaterialParam* slot = unit ? CommandSlot(c) : nullptr;
        if (slot)
            MaterialParam::SetFloat4(Vector4{unit->f[0], unit->f[1], unit->f[2], unit->f[3]}, slot);
        break;
    }
    case uint32_t(RenderOp::SetFloat4Array): {
        // The rows are copied into the slot's own storage: the read side
        // buffer becomes the write buffer at the next swap.
        const CommandUnit* units = ReadUnits(c.p3, c.p4, c.opcode);
        MaterialParam* slot = units ? CommandSlot(c) : nullptr;
        if (slot)
            MaterialParam::SetFloat4Array(uint32_t(c.p4), slot, reinterpret_cast<const Vector4*>(units));
        break;
    }
    case uint32_t(RenderOp::PushState):
        if (ValidSlot(c.p1, "push"))
            PushRenderState(uint32_t(c.p1), uint32_t(c.p2));
        break;
    case uint32_t(RenderOp::PopState):
        if (ValidSlot(c.p1, "pop"))
            PopRenderState(uint32_t(c.p1));
        break;
    case uint32_t(RenderOp::SetStateBase):
        // The base follows the slot when the state layer accepts the value; after a refusal the
        // old base stays, so a later restore does not bring back a value that was not set.
        if (ValidSlot(c.p1, "set") && SetRenderStateSlotNow(uint32_t(c.p1), uint32_t(c.p2)))
            g_stream.base[c.p1] = uint32_t(c.p2);
        break;
    case uint32_t(RenderOp::PushWorld):
    case uint32_t(RenderOp::PushViewProj): {
        const CommandUnit* units = ReadUnits(c.p1, 4, c.opcode);
        if (!units)
            break;
        Matrix4 matrix;
        // PushMatrix stored the rows with the same memcpy, so they come back in the same order.
        // The copy also frees the matrix functions from depending on side-buffer memory.
        std::memcpy(&matrix.m[0][0], units, sizeof matrix.m);
        if (c.opcode == uint32_t(RenderOp::PushWorld))
            PushWorldMatrixNow(matrix);
        else
            PushViewProjMatrixNow(matrix);
        break;
    }
    case uint32_t(RenderOp::PopWorld):
        PopWorldMatrixNow();
        break;
    case uint32_t(RenderOp::PopViewProj):
        PopViewProjMatrixNow();
        break;
    case uint32_t(RenderOp::ResolveToTexture):
        if (Texture* texture = RenderCommand::ToPointer<Texture>(c.p1))
            CopyRenderTargetToTexture(true, texture);
        DropTextureRef(c.p1);
        break;
    case uint32_t(RenderOp::BeginRenderToTex):
        if (Texture* texture = RenderCommand::ToPointer<Texture>(c.p1))
            RenderToTexStart(texture, c.p2 != 0, c.p3 != 0);
        DropTextureRef(c.p1);
        break;
    case uint32_t(RenderOp::EndRenderToTex):
    case uint32_t(RenderOp::EndRenderToTexAlt):
        // An end without a matching begin is ignored. Both end opcodes are handled alike.
        if (GetRenderToTexState().active)
            RenderToTexEnd();
        break;
    case uint32_t(RenderOp::CopyTexture): {
        Texture* source = RenderCommand::ToPointer<Texture>(c.p1);
        Texture* target = RenderCommand::ToPointer<Texture>(c.p2);
        // The copy needs a map on both sides; if either is missing nothing is copied, but both
        // references are still dropped below.
        if (source && target && source->map && target->map)
            TexMap::Copy(0, 0, target->map, source->map, 0);
        DropTextureRef(c.p1);
        DropTextureRef(c.p2);
        break;
    }
    case uint32_t(RenderOp::BeginEvent):
        // A measured frame gives each top-level marker of the stream a line.
        if (g_streamMarkerDepth++ == 0) FrameCostSection(RenderCommand::ToPointer<const char>(c.p1));
        if (gfx::Device* device = Globals().device)
            device->BeginEvent(uint32_t(c.p2), RenderCommand::ToPointer<const char>(c.p1));
        break;
    case uint32_t(RenderOp::EndEvent):
        if (gfx::Device* device = Globals().device)
            device->EndEvent();
        // The test for a depth above zero keeps a surplus end marker from wrapping the unsigned
        // counter, which would stop later top-level markers from being named.
        if (g_streamMarkerDepth > 0 && --g_streamMarkerDepth == 0) FrameCostSection(kStreamSectionName);
        break;
    case uint32_t(RenderOp::Clear):
        // The record holds the flag index in p1 and the colour in p2, whereas ClearNow takes the
        // colour first. Indices above 6 are skipped here just as Clear refuses to record them.
        if (c.p1 <= 6)
            ClearNow(uint32_t(c.p2), uint32_t(c.p1));
        break;
    case uint32_t(RenderOp::SetViewport): {
        const CommandUnit* units = ReadUnits(c.p1, 2, c.opcode);
        if (!units)
            break;
        gfx::Viewport viewport;
        // The position and size travel as integers in the first unit and the depth range as floats
        // in the second. This layout must stay in step with the SetViewport recorder.
        viewport.x = units[0].u[0];
        viewport.y = units[0].u[1];
        viewport.width = units[0].u[2];
        viewport.height = units[0].u[3];
        viewport.minZ = units[1].f[0];
        viewport.maxZ = units[1].f[1];
        ApplyViewport(viewport);
        break;
    }
    case uint32_t(RenderOp::DrawTexturedRect): {
        // The rectangle material is one shared instance, so its rectangle, tint and texture are
        // written right before its draw. A rectangle drawn later overwrites them.
        MaterialInstance* rect = GetRectMaterialInstance();
        if (rect) {
            const int16_t x0 = RenderCommand::LowShort(c.p2), y0 = RenderCommand::HighShort(c.p2);
            const int16_t x1 = RenderCommand::LowShort(c.p3), y1 = RenderCommand::HighShort(c.p3);
            // The corners become position and size: (100, 50) to (300, 150) is sent as 100, 50,
            // 200, 100. The size is kept in 16 bits too, so a span has to stay within 32767
            // pixels.
            const int16_t w = static_cast<int16_t>(x1 - x0), h = static_cast<int16_t>(y1 - y0);
            if (MaterialParam* slot = MaterialInstance::FindParam(PARAM_UserParam0_Float4 + 1, rect))
                MaterialParam::SetFloat4(Vector4{float(x0), float(y0), float(w), float(h)}, slot);
            if (MaterialParam* slot = MaterialInstance::FindParam(PARAM_UserParam0_Float4, rect))
                MaterialParam::SetFloat4(Vector4{1.0f, 1.0f, 1.0f, RenderCommand::ToFloat(c.p4)}, slot);
            if (MaterialParam* slot = MaterialInstance::FindParam(PARAM_DiffuseSampler, rect))
                MaterialParam::SetTexture(RenderCommand::ToPointer<Texture>(c.p1), slot);
            const uint32_t none = 0;
            DrawObjectNow(GetFullScreenRect(), rect, 0, 0, kPrimOwn, none, none);
        }
        DropTextureRef(c.p1);
        break;
    }
    case kDebugRect2DOpcode: {
        // The plain coloured rectangle (pixels from the top left): the white
        // texel through the rectangle material, tinted by the colour.
        MaterialInstance* rect = GetRectMaterialInstance();
        Texture* white = GetWhiteTexture();
        const CommandUnit* units = ReadUnits(c.p1, 1, c.opcode);
        // This record holds no texture reference, so leaving early has nothing to drop.
        if (!rect || !white || !units)
            break;
        const float x0 = units[0].f[0], y0 = units[0].f[1], x1 = units[0].f[2], y1 = units[0].f[3];
        const uint32_t argb = uint32_t(c.p2);
        if (MaterialParam* slot = MaterialInstance::FindParam(PARAM_UserParam0_Float4 + 1, rect))
            MaterialParam::SetFloat4(Vector4{x0, y0, x1 - x0, y1 - y0}, slot);
        if (MaterialParam* slot = MaterialInstance::FindParam(PARAM_UserParam0_Float4, rect))
            MaterialParam::SetFloat4(Vector4{float((argb >> 16) & 0xFFu) / 255.0f, float((argb >> 8) & 0xFFu) / 255.0f,
                                             float(argb & 0xFFu) / 255.0f, float(argb >> 24) / 255.0f},
                                     slot);
        if (MaterialParam* slot = MaterialInstance::FindParam(PARAM_DiffuseSampler, rect))
            MaterialParam::SetTexture(white, slot);
        const uint32_t none = 0;
        DrawObjectNow(GetFullScreenRect(), rect, 0, 0, kPrimOwn, none, none);
        break;
    }
    case kDebugTexturedBoxOpcode:
    case kDebugTexture2DOpcode:
        // The textured debug shapes are not drawn; their texture references go.
        DropTextureRef(c.p1);
        break;
    default:
        break;
    }
}

// Puts the slots that the last pass changed back to their base values, so that a pass's states do
// not leak into the next frame.
void OnFrameEnd() { ForgetCurrentPass(); }

void OnRestore(bool) {
    // The reset rewrote the device states: nothing of the pass is on it.
    g_stream.passOverride = 0;
    g_stream.currentPass = nullptr;
    // The bases are read back from the slots, because the values noted before the reset may no
    // longer be what the slots hold.
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        g_stream.base[slot] = GetRenderStateSlot(slot);
}

// Unlike ForgetCurrentPass this writes no states back: the pass is simply forgotten, and the next
// draw sets up its pass from the start.
void OnRelease() {
    g_stream.passOverride = 0;
    g_stream.currentPass = nullptr;
    ReleaseDebugShapeBuffer();
}

} // namespace

// ---------------------------------------------------------------------------
// Buffers

bool AllocCommandBuffers() {
    // Can be called again while the buffers exist: their contents are let go, the arrays keep the
    // capacity they have grown to, and only missing arrays are allocated.
    StreamState& s = g_stream;
    // Commands dropped here still hold their references.
    DropWriteCommands();
    DropReadCommands();
    ForgetDebugShapeRecords();
    // The records that referred to these units are gone by now, so the units can be handed out
    // again from index 0.
    s.writeUnits.count = s.readUnits.count = 0;
    s.mark = 0;
    s.passOverride = 0;
    s.currentPass = nullptr;
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        s.base[slot] = GetRenderStateSlot(slot);
    MarkGlobalParamsDirty(kAllGlobalsDirty);
    bool ok = true;
    // Regrow stands before the test of ok, so one failure does not keep the remaining arrays from
    // being tried. The function then reports false, and an array that could not be allocated stays
    // null.
    if (!s.write.data)
        ok = Regrow(s.write, kInitialCommandCapacity) && ok;
    if (!s.read.data)
        ok = Regrow(s.read, kInitialCommandCapacity) && ok;
    if (!s.writeUnits.data)
        ok = Regrow(s.writeUnits, kInitialCommandUnitCapacity) && ok;
    if (!s.readUnits.data)
        ok = Regrow(s.readUnits, kInitialCommandUnitCapacity) && ok;
    if (!ok)
        KYV_LOG_ERROR("CommandStream: cannot allocate the command buffers (%u records, %u units)",
                      kInitialCommandCapacity, kInitialCommandUnitCapacity);
    return ok;
}

void ReleaseCommandBuffers() {
    StreamState& s = g_stream;
    // Before the materials go: the instances' last references may be here. A
    // read buffer swapped in and never run also holds its textures'.
    DropWriteCommands();
    DropReadCommands();
    ForgetDebugShapeRecords();
    ReleaseDebugShapeBuffer();
    // The order matters: the records above had to be read to release their references, so their
    // memory goes last.
    FreeEntries(s.write.data);
    FreeEntries(s.read.data);
    FreeEntries(s.writeUnits.data);
    FreeEntries(s.readUnits.data);
    // Resetting the whole array also clears the capacity. A recorder called after this finds no
    // room, GrowCommandBuffer refuses because there is no data, and the command is dropped instead
    // of written through null.
    s.write = {};
    s.read = {};
    s.writeUnits = {};
    s.readUnits = {};
    s.mark = 0;
    s.passOverride = 0;
    s.currentPass = nullptr;
}

// Ties the stream to the device's life: overrides are put back at the end of a frame, forgotten at
// a release, bases are read again at a restore, and the buffers are freed at shutdown.
void RegisterCommandStreamClient() {
    DeviceClient client;
    client.name = "commands";
    client.order = kClientCommands;
    client.onFrameEnd = &OnFrameEnd;
    client.onRelease = &OnRelease;
    client.onRestore = &OnRestore;
    client.onShutdown = &ReleaseCommandBuffers;
    RegisterDeviceClient(client);
}

bool GrowCommandBuffer() {
    Array<RenderCommand>& write = g_stream.write;
    // Grows by half, so 1000 records become 1500. The product is formed in 64 bits so that it
    // cannot wrap before AllocEntries checks it against the limit.
    const uint64_t capacity = uint64_t(write.capacity) * 3 / 2;
    // The middle test catches a capacity too small to grow by this rule: 1 * 3 / 2 is 1 again,
    // which would leave no room for the record the caller wants to add.
    if (!write.data || capacity <= write.capacity || !Regrow(write, capacity)) {
        KYV_LOG_ERROR("CommandStream: cannot grow the command buffer past %u records", write.capacity);
        return false;
    }
    return true;
}

// Hands out the next record, cleared, with its opcode set. The pointer holds until the next
// append, since growth moves the array. Null means that the command is lost; the recorders take
// references after this call succeeds, so a lost command leaves no count behind.
RenderCommand* AppendCommand(uint32_t opcode) {
    Array<RenderCommand>& write = g_stream.write;
    if (write.count >= write.capacity && !GrowCommandBuffer())
        return nullptr;
    RenderCommand* command = &write.data[write.count++];
    *command = RenderCommand{};
    command->opcode = opcode;
    return command;
}

// Returns an index and not a pointer, because a later request may move the units while a record
// still refers to them. The caller fills the units through GetCommandData before asking for more.
uint32_t AllocCommandData(uint32_t n) {
    Array<CommandUnit>& units = g_stream.writeUnits;
    if (!units.data) {
        KYV_LOG_ERROR("CommandStream: side units requested (%u) before the buffers exist", n);
        return kNoCommandData;
    }
    const uint64_t needed = uint64_t(units.count) + n;
    // Equality grows as well, so a spare unit remains: with 10 units used of 16, a request for 6
    // needs 16 and already grows the buffer.
    if (needed >= units.capacity) {
        // One growth may not be enough for a large request: grow until it fits.
        uint64_t capacity = units.capacity;
        // From a capacity of 16, a need of 40 steps through 24 and 36 to 54. The second condition
        // ends the loop once the limit is passed, and the test below then refuses the request.
        while (needed >= capacity && capacity <= kMaxBufferEntries)
            capacity = capacity * 3 / 2;
        if (capacity > kMaxBufferEntries || !Regrow(units, capacity)) {
            KYV_LOG_ERROR("CommandStream: cannot grow the side buffer for %u units (%u used)", n, units.count);
            return kNoCommandData;
        }
    }
    // A request for zero units is legal and returns the current end, an index for which
    // GetCommandData gives null until more units are added.
    const uint32_t first = units.count;
    units.count += n;
    return first;
}

// Reaches the write buffer, in contrast to ReadUnits, which serves the executor from the read
// buffer. The pointer dies with the next AllocCommandData that grows the units, and at the swap.
CommandUnit* GetCommandData(uint32_t index) {
    const Array<CommandUnit>& units = g_stream.writeUnits;
    return index < units.count ? units.data + index : nullptr;
}

// Taking the current record count as the mark selects everything recorded so far; what is recorded
// afterwards will come first once MoveMarkedCommandsToEnd has run.
void SetCommandMark(uint32_t count) { g_stream.mark = count; }
uint32_t GetCommandMark() { return g_stream.mark; }

// Rotates the write buffer so that the marked records run last, with the order inside both groups
// kept. The references move along with the records and need no counting. Record indices taken
// before the call, such as one meant for WriteGammaRampInDraw, no longer fit afterwards.
void MoveMarkedCommandsToEnd() {
    StreamState& s = g_stream;
    const uint32_t mark = s.mark;
    if (mark == 0)
        return;
    // The mark is used up whatever happens below, so a failed move is not tried again on later
    // records. After a failure the records keep the order in which they were recorded.
    s.mark = 0;
    const uint32_t count = s.write.count;
    if (mark > count) {
        KYV_LOG_ERROR("CommandStream: mark %u past the %u recorded commands ignored", mark, count);
        return;
    }
    // With every record marked there is nothing to put in front of them.
    if (mark == count)
        return;
    // The space behind the records serves as scratch room, so the array must hold count + mark
    // records for a moment although the count itself does not change.
    if (uint64_t(count) + mark > s.write.capacity && !Regrow(s.write, uint64_t(count) + mark)) {
        KYV_LOG_ERROR("CommandStream: cannot grow the command buffer to move %u marked commands", mark);
        return;
    }
    RenderCommand* data = s.write.data;
    // With records A B C D E and mark 2, this first gives A B C D E A B. Moving five records down
    // by two then leaves C D E A B. The second step overlaps itself and so needs memmove.
    std::memcpy(static_cast<void*>(data + count), data, size_t(mark) * sizeof(RenderCommand));
    std::memmove(static_cast<void*>(data), data + mark, size_t(count) * sizeof(RenderCommand));
}

// Hands the recorded frame to the executor and gives the recorders the array that was run. It must
// not happen while ExecuteCommands is still running, since both use the read buffer.
void SwapCommandBuffers() {
    StreamState& s = g_stream;
    // The frame the render task ran lets go of its instances here, on the
    // main thread; a frame swapped in and never run lets go of all it holds.
    DropReadCommands();
    std::swap(s.write, s.read);
    std::swap(s.writeUnits, s.readUnits);
    // Zeroing the counts loses no references: what is now the write buffer was emptied by
    // DropReadCommands above. The capacities remain, so a steady frame load soon stops allocating.
    s.write.count = 0;
    s.writeUnits.count = 0;
    // The debug points go with their records: the next frame records into
    // the other array while the render task draws these.
    SwapDebugPoints();
    MarkGlobalParamsDirty(kAllGlobalsDirty);
}

// Runs what is pending in the read buffer between a save and a restore of the render-state slots,
// so that values set by the records do not stay behind in the slots. Instance references are left
// for the next swap to release.
void ExecuteCommands() {
    StreamState& s = g_stream;
    uint32_t saved[kRenderStateSlotCount];
    // The slots' present values serve twice: as the starting bases for this run and as the state
    // to return to when it ends.
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        saved[slot] = s.base[slot] = GetRenderStateSlot(slot);
    s.passOverride = 0;
    s.currentPass = nullptr;
    // Run once: the records are consumed, so that their texture references
    // are dropped exactly once; the instances stay held until the next swap.
    const uint32_t first = s.readRun;
    const uint32_t count = s.read.count;
    s.readRun = count;
    g_streamMarkerDepth = 0;
    FrameCostSection(kStreamSectionName);
    // Runs of debug shapes are gathered and drawn as one batch before the
    // next other record, so that the states and matrices the records set
    // around them apply.
    for (uint32_t i = first; i < count; ++i) {
        // A record taken into the batch is not passed to ExecuteCommand. Any other record first
        // flushes what has been gathered, which keeps the drawing order of the stream.
        if (QueueDebugShape(s.read.data[i])) continue;
        FlushDebugShapes();
        ExecuteCommand(s.read.data[i]);
    }
    // A stream that ends in debug shapes has no later record to trigger their flush, and they must
    // be drawn before the slots are restored.
    FlushDebugShapes();
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot) {
        SetRenderStateSlotNow(slot, saved[slot]);
        // The bases return together with the slots; otherwise a later pass change would put back a
        // value from the stream.
        s.base[slot] = saved[slot];
    }
    // The restored slots replaced the pass's states on the device: a later
    // draw of the same pass must set them again.
    s.passOverride = 0;
    s.currentPass = nullptr;
}

// A snapshot for reporting: its pointers lead straight into the live buffers and are valid until
// the write buffer grows or the buffers are swapped.
CommandStreamStats GetCommandStreamStats() {
    const StreamState& s = g_stream;
    CommandStreamStats stats;
    stats.writeCount = s.write.count;
    stats.writeCapacity = s.write.capacity;
    stats.writeUnitCount = s.writeUnits.count;
    stats.writeUnitCapacity = s.writeUnits.capacity;
    stats.readCount = s.read.count - s.readRun; // the records still to run
    stats.readCapacity = s.read.capacity;
    stats.readUnitCapacity = s.readUnits.capacity;
    stats.writeCommands = s.write.data;
    stats.readCommands = s.read.data ? s.read.data + s.readRun : nullptr;
    return stats;
}

// Gives the records of the read buffer that have not run yet. The count is written in either case,
// and the result is null exactly when it is 0, so after a run the caller sees nothing pending.
const RenderCommand* GetPendingReadCommands(uint32_t& count) {
    const StreamState& s = g_stream;
    count = s.read.data ? s.read.count - s.readRun : 0;
    return count != 0 ? s.read.data + s.readRun : nullptr;
}

// ---------------------------------------------------------------------------
// Recorders

void DrawGeometry(Geometry* geometry, MaterialInstance* instance, uint32_t first, uint32_t count) {
    // The record takes a reference on the instance but just a bare pointer to the geometry, so the
    // geometry has to live until the record has run. The reference is taken after the append, so a
    // refused command leaves nothing to undo.
    if (RenderCommand* c = AppendCommand(RenderOp::Draw)) {
        c->p1 = RenderCommand::FromPointer(geometry);
        c->p2 = RenderCommand::FromPointer(instance);
        c->p3 = first;
        c->p4 = count;
        AddRefInstance(instance);
    }
}

void DrawFullscreen(MaterialInstance* instance) { DrawGeometry(GetFullScreenRect(), instance, 0, 0); }

// Changing the opcode is enough, because both kinds of draw use the same operands and hold the
// same instance reference. The index counts from the start of the write buffer. A second call for
// the same record returns false, since it is no longer a plain draw.
bool WriteGammaRampInDraw(uint32_t index) {
    Array<RenderCommand>& write = g_stream.write;
    if (index >= write.count || write.data[index].opcode != uint32_t(RenderOp::Draw))
        return false;
    write.data[index].opcode = uint32_t(RenderOp::DrawGammaRamp);
    return true;
}

void DrawShape(MaterialInstance* instance, uint32_t index, uint32_t type) {
    // Combinations for which ShapeGeometry would return null are stopped here, so no record
    // without geometry enters the stream. Type 0 passes with any index.
    if (type > 2 || (type != 0 && index > 1))
        return;
    DrawGeometry(ShapeGeometry(index, type), instance, 0, 0);
}

void DrawGeometryPinned(Geometry* geometry, MaterialInstance* instance, uint32_t first, uint32_t count,
                        uint32_t pinValues, uint32_t pinMask) {
    // The call has six values and a record has four operands, so the range and the pins go into a
    // side unit. The unit is requested first; if the append then fails, it merely stays unused
    // until the next swap.
    const uint32_t unit = AllocCommandData(1);
    if (unit == kNoCommandData)
        return;
    CommandUnit* data = GetCommandData(unit);
    data->u[0] = first;
    data->u[1] = count;
    data->u[2] = pinValues;
    data->u[3] = pinMask;
    if (RenderCommand* c = AppendCommand(RenderOp::DrawPinned)) {
        c->p1 = RenderCommand::FromPointer(geometry);
        c->p2 = RenderCommand::FromPointer(instance);
        c->p3 = unit;
        AddRefInstance(instance);
    }
}

// The record holds its own references on texture and instance, so the caller may release its own
// right after the call although the value is applied later, when the stream runs. A null texture
// is recorded like any other value.
void SetMaterialTexture(MaterialInstance* instance, uint32_t paramId, Texture* texture) {
    if (RenderCommand* c = AppendCommand(RenderOp::SetTexture)) {
        c->p1 = RenderCommand::FromPointer(instance);
        c->p2 = paramId;
        c->p3 = RenderCommand::FromPointer(texture);
        AddTextureRef(texture);
        AddRefInstance(instance);
    }
}

void SetMaterialTextureAt(MaterialInstance* instance, uint32_t paramId, Texture* texture, uint32_t element) {
    if (RenderCommand* c = AppendCommand(RenderOp::SetTextureAt)) {
        c->p1 = RenderCommand::FromPointer(instance);
        c->p2 = paramId;
        c->p3 = RenderCommand::FromPointer(texture);
        // The element is not checked here; it goes to MaterialParam::SetTextureAt as recorded.
        c->p4 = element;
        AddTextureRef(texture);
        AddRefInstance(instance);
    }
}

void SetMaterialPin(MaterialInstance* instance, uint32_t pin, uint32_t value) {
    if (RenderCommand* c = AppendCommand(RenderOp::SetPin)) {
        c->p1 = RenderCommand::FromPointer(instance);
        c->p2 = pin;
        // The low eight bits are kept, so 0x1FF is recorded as 0xFF.
        c->p3 = value & 0xFFu;
        AddRefInstance(instance);
    }
}

void SetMaterialFloat(MaterialInstance* instance, uint32_t paramId, float value) {
    if (RenderCommand* c = AppendCommand(RenderOp::SetFloat)) {
        c->p1 = RenderCommand::FromPointer(instance);
        c->p2 = paramId;
        // The operands are integer words, so the float travels in its packed form and ToFloat
        // unpacks it when the record runs.
        c->p3 = RenderCommand::FromFloat(value);
        AddRefInstance(instance);
    }
}

void SetMaterialFloat4(MaterialInstance* instance, uint32_t paramId, const Vector4& value) {
    // Four floats do not fit beside the instance and the parameter id, so they take a side unit,
    // which the record names by index.
    const uint32_t unit = AllocCommandData(1);
    if (unit == kNoCommandData)
        return;
    CommandUnit* data = GetCommandData(unit);
    data->f[0] = value.x;
    data->f[1] = value.y;
    data->f[2] = value.z;
    data->f[3] = value.w;
    if (RenderCommand* c = AppendCommand(RenderOp::SetFloat4)) {
        c->p1 = RenderCommand::FromPointer(instance);
        c->p2 = paramId;
        c->p3 = unit;
        AddRefInstance(instance);
    }
}

void SetMaterialFloat4Array(MaterialInstance* instance, uint32_t paramId, const Vector4* values, uint32_t n) {
    // Null is accepted together with n = 0. Such a call still records a command, one that refers
    // to an empty range.
    if (n && !values)
        return;
    const uint32_t first = AllocCommandData(n);
    if (first == kNoCommandData)
        return;
    // The rows are copied now, so the caller's array may change or vanish as soon as the call
    // returns.
    if (n)
        std::memcpy(static_cast<void*>(GetCommandData(first)), values, size_t(n) * sizeof(Vector4));
    if (RenderCommand* c = AppendCommand(RenderOp::SetFloat4Array)) {
        c->p1 = RenderCommand::FromPointer(instance);
        c->p2 = paramId;
        c->p3 = first;
        c->p4 = n;
        AddRefInstance(instance);
    }
}

// A bad slot is dropped here without a message; the executor tests the slot again and logs, in
// case a record was written by other means.
void PushRenderStateCommand(uint32_t slot, uint32_t value) {
    if (slot >= kRenderStateSlotCount)
        return;
    if (RenderCommand* c = AppendCommand(RenderOp::PushState)) {
        c->p1 = slot;
        c->p2 = value;
    }
}

void PopRenderStateCommand(uint32_t slot) {
    if (slot >= kRenderStateSlotCount)
        return;
    if (RenderCommand* c = AppendCommand(RenderOp::PopState))
        c->p1 = slot;
}

// Sets the value without a push, so there is nothing to pop afterwards. The base then holds until
// the run ends, when ExecuteCommands puts back the values from before it.
void SetRenderStateBaseCommand(uint32_t slot, uint32_t value) {
    if (slot >= kRenderStateSlotCount)
        return;
    if (RenderCommand* c = AppendCommand(RenderOp::SetStateBase)) {
        c->p1 = slot;
        c->p2 = value;
    }
}

void PushBlendMode(uint32_t value) { PushRenderStateCommand(uint32_t(RenderStateSlot::Blend), value); }
void PushDepthState(uint32_t value) { PushRenderStateCommand(uint32_t(RenderStateSlot::ZbState), value); }
void PushMsaaState(uint32_t value) { PushRenderStateCommand(uint32_t(RenderStateSlot::MSAA), value); }
void PopBlendMode() { PopRenderStateCommand(uint32_t(RenderStateSlot::Blend)); }
void PopDepthState() { PopRenderStateCommand(uint32_t(RenderStateSlot::ZbState)); }
void PopMsaaState() { PopRenderStateCommand(uint32_t(RenderStateSlot::MSAA)); }

namespace {
// Shared by the world and the view-projection push, since both records have the same form: p1 is
// the first of four consecutive units. The matrix is copied at once and need not outlive the call.
void PushMatrix(RenderOp op, const Matrix4& matrix) {
    const uint32_t first = AllocCommandData(4);
    if (first == kNoCommandData)
        return;
    std::memcpy(static_cast<void*>(GetCommandData(first)), &matrix.m[0][0], sizeof matrix.m);
    if (RenderCommand* c = AppendCommand(op))
        c->p1 = first;
}
} // namespace

void PushWorldMatrix(const Matrix4& matrix) { PushMatrix(RenderOp::PushWorld, matrix); }
void PopWorldMatrix() { AppendCommand(RenderOp::PopWorld); }
void PushViewProjMatrix(const Matrix4& matrix) { PushMatrix(RenderOp::PushViewProj, matrix); }
void PopViewProjMatrix() { AppendCommand(RenderOp::PopViewProj); }

void ResolveToTexture(Texture* texture) {
    if (RenderCommand* c = AppendCommand(RenderOp::ResolveToTexture)) {
        c->p1 = RenderCommand::FromPointer(texture);
        // The reference keeps the texture alive until the resolve has run or the record is
        // dropped. The executor resolves nothing for a null texture.
        AddTextureRef(texture);
    }
}

void BeginRenderToTexture(Texture* texture) { BeginRenderToTextureWith(texture, false, false); }

void BeginRenderToTextureWith(Texture* texture, bool useDepth, bool keepDepth) {
    if (RenderCommand* c = AppendCommand(RenderOp::BeginRenderToTex)) {
        c->p1 = RenderCommand::FromPointer(texture);
        // The flags are stored as 0 or 1 and read back by comparing with 0.
        c->p2 = useDepth ? 1 : 0;
        c->p3 = keepDepth ? 1 : 0;
        AddTextureRef(texture);
    }
}

void FinishRenderToTexture() { AppendCommand(RenderOp::EndRenderToTex); }

void CopyTexture(Texture* target, Texture* source) {
    if (RenderCommand* c = AppendCommand(RenderOp::CopyTexture)) {
        // The parameters name the target first, but the record keeps the source in p1 and the
        // target in p2, as the executor expects.
        c->p1 = RenderCommand::FromPointer(source);
        c->p2 = RenderCommand::FromPointer(target);
        AddTextureRef(source);
        AddTextureRef(target);
    }
}

void BeginEventMarker(const char* name, uint32_t colour) {
    if (RenderCommand* c = AppendCommand(RenderOp::BeginEvent)) {
        // The name is stored as a pointer and not copied, so the text must still exist when the
        // stream runs; a string literal meets this, a temporary buffer does not.
        c->p1 = RenderCommand::FromPointer(name);
        c->p2 = colour;
    }
}

void EndEventMarker() { AppendCommand(RenderOp::EndEvent); }

void Clear(uint32_t flagIndex, uint32_t colour) {
    // The index is tested before anything is recorded, so 0 to 6 are the values that reach the
    // stream.
    if (flagIndex > 6)
        return;
    if (RenderCommand* c = AppendCommand(RenderOp::Clear)) {
        c->p1 = flagIndex;
        c->p2 = colour;
    }
}

void SetViewport(const gfx::Viewport& viewport) {
    const uint32_t first = AllocCommandData(2);
    if (first == kNoCommandData)
        return;
    CommandUnit* units = GetCommandData(first);
    units[0].u[0] = viewport.x;
    units[0].u[1] = viewport.y;
    units[0].u[2] = viewport.width;
    units[0].u[3] = viewport.height;
    units[1].f[0] = viewport.minZ;
    units[1].f[1] = viewport.maxZ;
    // The two spare floats are cleared because units are handed out without being initialised.
    units[1].f[2] = 0.0f;
    units[1].f[3] = 0.0f;
    if (RenderCommand* c = AppendCommand(RenderOp::SetViewport))
        c->p1 = first;
}

void RecordNop() { AppendCommand(RenderOp::Nop); }

void DrawTexturedRect(Texture* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1, float alpha) {
    if (RenderCommand* c = AppendCommand(RenderOp::DrawTexturedRect)) {
        c->p1 = RenderCommand::FromPointer(texture);
        // Each corner is packed into one word as two 16-bit halves, which the executor reads back
        // as signed shorts. Coordinates therefore have to lie between -32768 and 32767.
        c->p2 = RenderCommand::FromShorts(x0, y0);
        c->p3 = RenderCommand::FromShorts(x1, y1);
        c->p4 = RenderCommand::FromFloat(alpha);
        AddTextureRef(texture);
    }
}

// ---------------------------------------------------------------------------
// Immediate drawing

namespace {

// Carries the arguments of one geometry draw through the untyped context pointer of DrawPasses. It
// lives on the stack of DrawObjectNow, which is enough because the passes are drawn before that
// call returns.
struct GeometryDraw {
    Geometry* geometry;
    uint32_t primitiveType;
    uint32_t first;
    uint32_t count;
};

void DrawGeometryPass(void* context) {
    const GeometryDraw& draw = *static_cast<const GeometryDraw*>(context);
    draw.geometry->Draw(draw.primitiveType, draw.first, draw.count);
}

// The passes of an instance (all, or those the pin override selects), each
// set up and drawn by draw(context).
uint32_t DrawPasses(MaterialInstance* instance, const uint32_t& pinValues, const uint32_t& pinMask,
                    PassDrawFn draw, void* context) {
    // Has to come first: the technique list and count read below are what this call brings up to
    // date, for instance after SetPin has reset the generation.
    MaterialInstance::RefreshTechniques(instance);
    uint16_t passes[kMaxSelectedTechniques] = {};
    uint32_t passCount = 0;
    // Without a mask the instance's own selection is used. With one, the passes for this draw are
    // selected into the local array, and the code here does not write to the instance's stored
    // list.
    if (pinMask) {
        passCount = MaterialInstance::SelectTechniquesWith(pinMask, instance, passes, pinValues);
    } else {
        passCount = instance->techniqueCount;
        for (uint32_t i = 0; i < passCount && i < kMaxSelectedTechniques; ++i)
            passes[i] = instance->techniques[i];
    }
    // The count may exceed the local array; the surplus passes are left out so that the loop below
    // stays inside it.
    if (passCount > kMaxSelectedTechniques)
        passCount = kMaxSelectedTechniques;
    UpdateGlobalConstants();
    // Not a wrap copy: the queue's last object may have left its copy's
    // offset in the registers.
    ApplyWrapOffsetBlock(0);
    const MaterialPattern* pattern = instance->pattern;
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < passCount; ++i) {
        // A selection index without a technique behind it is skipped and not counted, so the
        // result is the number of passes really drawn.
        if (passes[i] >= pattern->techniques.size())
            continue;
        const Technique* pass = pattern->techniques[passes[i]];
        if (!pass)
            continue;
        // Two instances in a row with the same pass share its states, shaders and pattern values;
        // for the second one just SetDrawParams runs. Code that changes those states by other
        // means must call ForgetCurrentPass, or this test would skip setting them again.
        if (pass != g_stream.currentPass)
            BeginPass(pass, pattern);
        SetDrawParams(pass, instance);
        draw(context);
        ++drawn;
    }
    return drawn;
}

} // namespace

// Draws at once instead of recording. The result is the number of passes drawn, so 0 covers
// missing arguments as well as an instance with no pass to draw. A pin mask of 0 means that there
// is no override.
uint32_t DrawObjectNow(Geometry* geometry, MaterialInstance* instance, uint32_t first, uint32_t count,
                       uint32_t primitiveType, const uint32_t& pinValues, const uint32_t& pinMask) {
    if (!geometry || !instance || !instance->pattern)
        return 0;
    GeometryDraw draw{geometry, primitiveType, first, count};
    return DrawPasses(instance, pinValues, pinMask, &DrawGeometryPass, &draw);
}

// For callers that bring their own geometry: the callback runs once per pass, after the pass's
// states, shaders and parameters have been set, and gets the context back unchanged.
uint32_t DrawPassesNow(MaterialInstance* instance, PassDrawFn draw, void* context) {
    if (!instance || !instance->pattern || !draw)
        return 0;
    const uint32_t none = 0;
    return DrawPasses(instance, none, none, draw, context);
}

uint32_t DrawFullscreenNow(MaterialInstance* instance) {
    const uint32_t none = 0;
    return DrawObjectNow(GetFullScreenRect(), instance, 0, 0, kPrimOwn, none, none);
}

uint32_t DrawShapeNow(MaterialInstance* instance, uint32_t index, uint32_t type) {
    const uint32_t none = 0;
    // An invalid shape needs no test here, since its null geometry makes DrawObjectNow return 0.
    return DrawObjectNow(ShapeGeometry(index, type), instance, 0, 0, kPrimOwn, none, none);
}

bool PushRenderState(uint32_t slot, uint32_t value) {
    if (slot >= kRenderStateSlotCount) {
        KYV_LOG_ERROR("CommandStream: push of render-state slot %u refused", slot);
        return false;
    }
    const uint16_t bit = static_cast<uint16_t>(1u << slot);
    // The push has to start from the base value, not from the one a pass put there. With base 5
    // and a pass value of 9, the slot first returns to 5 before the new value is pushed. The
    // cleared bit records that the pass no longer holds this slot.
    if (g_stream.passOverride & bit) {
        SetRenderStateSlotNow(slot, g_stream.base[slot]);
        g_stream.passOverride = static_cast<uint16_t>(g_stream.passOverride & ~bit);
    }
    if (!PushRenderStateSlot(slot, value))
        return false;
    // The base is read back from the slot rather than taken from the argument, so it matches what
    // the slot holds after the push.
    g_stream.base[slot] = GetRenderStateSlot(slot);
    return true;
}

bool PopRenderState(uint32_t slot) {
    if (slot >= kRenderStateSlotCount) {
        KYV_LOG_ERROR("CommandStream: pop of render-state slot %u refused", slot);
        return false;
    }
    // When the pop is refused the base stays as it is. After a successful pop the value that has
    // come back becomes the new base.
    if (!PopRenderStateSlot(slot))
        return false;
    g_stream.base[slot] = GetRenderStateSlot(slot);
    return true;
}

// A slot out of range reads as 0, which a caller cannot tell from a base value of 0.
uint32_t GetRenderStateBase(uint32_t slot) { return slot < kRenderStateSlotCount ? g_stream.base[slot] : 0; }
uint16_t GetPassOverrideMask() { return g_stream.passOverride; }

void ApplyTechniquePass(const Technique* pass) {
    if (!pass)
        return;
    const uint16_t mask = static_cast<uint16_t>(pass->stateMask & 0xFFFFu);
    // Moves from the previous pass to this one by touching only slots that one of them sets. If
    // the old mask is 0011 and the new one 0101, slots 0 and 2 take the new pass's values, slot 1
    // returns to its base, and slot 3 is left alone.
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot) {
        const uint16_t bit = static_cast<uint16_t>(1u << slot);
        if (mask & bit)
            SetRenderStateSlotNow(slot, pass->states[slot].value);
        else if (g_stream.passOverride & bit)
            SetRenderStateSlotNow(slot, g_stream.base[slot]);
    }
    // Replaced after the loop, because the loop needs the old mask to know which slots to put
    // back.
    g_stream.passOverride = mask;
    // Without a device the shaders are skipped, yet the slots have been set and the pass still
    // becomes current.
    if (gfx::Device* device = Globals().device) {
        device->SetVertexShader(ShaderOfPass(pass->vertexShader, true));
        device->SetPixelShader(ShaderOfPass(pass->pixelShader, false));
        CountRenderSwitch(RenderSwitch::VertexShader);
        CountRenderSwitch(RenderSwitch::PixelShader);
    }
    g_stream.currentPass = pass;
}

void TakeRenderStateBases() {
    // The overridden slots must return to their bases first; otherwise a value set by the last
    // pass would be read below and kept as a base.
    ForgetCurrentPass();
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        g_stream.base[slot] = GetRenderStateSlot(slot);
}

void RestoreRenderStateBases() {
    // Writes every slot, even those no pass has changed, so that slots altered by other code
    // return to their bases too. ForgetCurrentPass restores just the overridden ones.
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        SetRenderStateSlotNow(slot, g_stream.base[slot]);
    g_stream.passOverride = 0;
    g_stream.currentPass = nullptr;
}

// Ends the current pass: its overridden slots get their base values back, and the next draw sets
// up its pass in full even if it is the same one. With no overrides outstanding no slot is
// written, so repeated calls cost little.
void ForgetCurrentPass() {
    for (uint32_t slot = 0; slot < kRenderStateSlotCount; ++slot)
        if (g_stream.passOverride & (1u << slot))
            SetRenderStateSlotNow(slot, g_stream.base[slot]);
    g_stream.passOverride = 0;
    g_stream.currentPass = nullptr;
}

} // namespace kyv::rend
