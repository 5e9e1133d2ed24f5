// Render statistics: the frame counters, the counts records and the stamp
// clock of the report names. The reports themselves are in ResourceLogs.cpp.
#include "render/RenderStats.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "render/Buffers.h"
#include "render/Geometry.h"
#include "render/MaterialManager.h"
#include "render/Texture.h"

namespace kyv::rend {

namespace {

// Draw hooks add to a running set of counters without a lock. At the frame end that set is copied
// under lastLock to the finished frame's set and zeroed, so other threads read a whole frame and
// not a half-counted one. The resource records keep no state: each call walks the texture maps,
// buffer slots and material manager afresh. Report names are built from a stamp whose clock sits
// beside the counters and can be replaced.
struct CounterState {
    RenderCounters running; // thread that holds the device
    std::mutex lastLock;
    RenderCounters last;
    StampClock clock = nullptr;
};

CounterState& Counters() {
    // Built on the first call, so a hook that runs during static initialisation still finds the
    // state ready.
    static CounterState state;
    return state;
}

} // namespace

void CountDraw(uint32_t primitives, bool indexed) {
    RenderCounters& running = Counters().running;
    if (indexed) ++running.indexedDraws;
    else ++running.plainDraws;
    running.primitives += primitives;
}

void CountRenderObject() {
    ++Counters().running.objects;
}

void CountRenderSwitch(RenderSwitch which) {
    const uint32_t index = uint32_t(which);
    // Keeps Count (17) and larger cast values from writing past the array.
    if (index >= kRenderSwitchCount) return;
    ++Counters().running.switches[index];
}

void EndFrameCounters() {
    CounterState& state = Counters();
    {
        // Guards only the copy into last; running belongs to the thread holding the device, which
        // must also be the caller here.
        std::lock_guard<std::mutex> lock(state.lastLock);
        state.last = state.running;
    }
    state.running = RenderCounters{};
}

RenderCounters GetFrameCounters() {
    CounterState& state = Counters();
    std::lock_guard<std::mutex> lock(state.lastLock);
    // The copy is made before the lock is released, so EndFrameCounters cannot change it midway.
    return state.last;
}

RenderCounters GetRunningCounters() {
    return Counters().running;
}

void ResetRenderCounters() {
    CounterState& state = Counters();
    // The lock covers last alone, so no thread may be counting into running during the reset.
    std::lock_guard<std::mutex> lock(state.lastLock);
    state.last = RenderCounters{};
    state.running = RenderCounters{};
}

void GetStructStats(StructStats& stats) {
    stats = StructStats{};
    stats.textureHandles = GetTextureCount();
    const uint32_t maps = GetTexMapCount();
    for (uint32_t i = 0; i < maps; ++i) {
        const TexMap* map = GetTexMapAt(i);
        if (map && map->texture) ++stats.deviceTextures;
    }
    stats.geometries = GeometryCount();
    if (const BuffersManager* buffers = GetBuffersManager()) {
        // Slots may be empty, so the walk covers the whole slot range and skips null entries.
        for (uint32_t slot = 0; slot < buffers->VertexBufferSlots(); ++slot)
            if (const DeviceBuffer* b = buffers->VertexBufferAt(slot))
                ++(b->IsDynamic() ? stats.dynamicBuffers : stats.staticBufferPools);
        for (uint32_t slot = 0; slot < buffers->IndexBufferSlots(); ++slot)
            if (const DeviceBuffer* b = buffers->IndexBufferAt(slot))
                ++(b->IsDynamic() ? stats.dynamicBuffers : stats.staticBufferPools);
    }
    if (const MaterialManager* materials = GetMaterialManager()) {
        const MaterialManager::Stats counts = materials->GetStats();
        stats.patterns = materials->PatternCount();
        stats.cacheEntries = materials->CacheEntryCount();
        stats.pixelShadersMade = counts.pixelEntries;
        stats.vertexShadersMade = counts.vertexEntries;
        stats.pixelShaderNames = counts.pixelNames;
        stats.vertexShaderNames = counts.vertexNames;
        stats.techniques = counts.techniques;
        stats.materials = counts.materials;
        // The sum is signed; without the clamp, -1 would become 4294967295 in the unsigned field.
        stats.materialInstances = uint32_t(std::max<int32_t>(counts.extraMaterialRefs, 0));
    }
}

void GetRenderMemoryStats(RenderMemoryStats& stats) {
    stats = RenderMemoryStats{};
    const uint32_t maps = GetTexMapCount();
    for (uint32_t i = 0; i < maps; ++i) {
        const TexMap* map = GetTexMapAt(i);
        if (!map || !map->texture) continue;
        // Only these three kinds count as static; a kind added later falls under dynamic unless it
        // is listed here.
        const bool fromFile =
            map->kind == TEXKIND_File2D || map->kind == TEXKIND_FileCube || map->kind == TEXKIND_FileVolume;
        ++(fromFile ? stats.staticTextures : stats.dynamicTextures);
    }
    const BuffersManager* buffers = GetBuffersManager();
    // The texture counts gathered above stay valid; the buffer fields remain 0.
    if (!buffers) return;
    for (uint32_t slot = 0; slot < buffers->VertexBufferSlots(); ++slot) {
        const DeviceBuffer* b = buffers->VertexBufferAt(slot);
        if (!b) continue;
        // Size of the whole allocation, used or not: 65536 elements of 32 bytes give 2097152. The
        // cast comes first so that the product is formed in 64 bits.
        const uint64_t bytes = uint64_t(b->Capacity()) * b->Stride();
        if (b->IsDynamic()) {
            ++stats.dynamicVertexBuffers;
            stats.dynamicVertexBytes += bytes;
        } else {
            ++stats.staticVertexBuffers;
            stats.staticVertexBytes += bytes;
        }
    }
    for (uint32_t slot = 0; slot < buffers->IndexBufferSlots(); ++slot) {
        const DeviceBuffer* b = buffers->IndexBufferAt(slot);
        if (!b) continue;
        const uint64_t bytes = uint64_t(b->Capacity()) * b->Stride();
        if (b->IsDynamic()) {
            ++stats.dynamicIndexBuffers;
            stats.dynamicIndexBytes += bytes;
        } else {
            ++stats.staticIndexBuffers;
            stats.staticIndexBytes += bytes;
        }
    }
}

void SetStampClock(StampClock clock) {
    Counters().clock = clock;
}

StampTime GetStampTime() {
    if (StampClock clock = Counters().clock) return clock();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    StampTime stamp;
    // On failure the default stamp goes out, which prints as "00.01-00.00".
    if (!localtime_r(&now, &local)) return stamp;
    // tm_mon already counts from 0, so 9 March at 14:05 gives "02.09-14.05".
    stamp.month = local.tm_mon;
    stamp.day = local.tm_mday;
    stamp.hour = local.tm_hour;
    stamp.minute = local.tm_min;
    return stamp;
}

bool FormatStampedName(char* out, size_t size, const char* typed, const char* base) {
    if (!out || size == 0) return false;
    // Cleared before the name checks, so a null name also leaves an empty string.
    out[0] = '\0';
    if (!typed || !base) return false;
    const StampTime stamp = GetStampTime();
    const int written = std::snprintf(out, size, "%s %s-%02d.%02d-%02d.%02d.log", typed, base, stamp.month,
                                      stamp.day, stamp.hour, stamp.minute);
    // snprintf has already written a cut-off name when it does not fit, so the buffer is emptied
    // again.
    if (written < 0 || size_t(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

bool FormatDumpStamp(char* out, size_t size) {
    if (!out || size == 0) return false;
    const StampTime stamp = GetStampTime();
    const int written =
        std::snprintf(out, size, "%02d.%02d-%02d.%02d", stamp.month, stamp.day, stamp.hour, stamp.minute);
    // The returned length leaves out the terminator: an 11-character stamp passes with size 12 and
    // fails with size 11.
    if (written < 0 || size_t(written) >= size) {
        out[0] = '\0';
        return false;
    }
    return true;
}

} // namespace kyv::rend
