// The resource reports: the loaded textures (console summary and log), the
// vertex and index buffer pools, and the render queue of one frame. Every log
// opens with the same six-line header. Main thread, except the queue dump,
// which runs on the thread that draws while the main thread waits.
#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "platform/crash/CrashReporter.h"
#include "render/Buffers.h"
#include "render/FrameCost.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialPattern.h"
#include "render/RenderQueue.h"
#include "render/RenderStats.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexFormats.h"

namespace kyv::rend {

namespace {

// Writes plain-text reports on textures, buffer pools, frame cost and the render queue. Each
// report gathers or receives its data, opens a LogFile, writes the shared header and tables
// through Printf, and ends with Finish, whose result tells whether the whole file was written. A
// failed write silences the rest of that log, so the writers check for success at the end and not
// after each line. Texture and buffer data are collected as plain pointers and records without
// taking references, so the resources must not be released while a report runs. The texture
// summary goes to the console instead of a file.
constexpr const char* kHeaderRule =
    "-==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==-\n";
constexpr const char* kDashRule =
    "------------------------------------------------------------------------------------------------\n";
constexpr const char* kEqualsRule =
    "================================================================================================\n";
constexpr double kKb = 1024.0;
constexpr double kMb = 1048576.0;
// Bytes the report counts for the bookkeeping of one batch of a static pool.
constexpr uint64_t kBatchOverhead = 16;
// Slots for kind values 0 to 8, including the unused one; a larger value goes into
// TextureGroups::others.
constexpr uint32_t kTextureKindCount = 9;

// Room for one formatted size text.
struct SizeText {
    // Returned by value so that several sizes can be formatted within one Printf call without
    // sharing a buffer. The text pointer of such a temporary is good until the end of that
    // statement. The longest text, for a full 64-bit count in BufferSize, has 71 characters.
    char text[96];
};

// "%12d b (%7.2f Kb / %5.2f Mb)": buffer sizes.
SizeText BufferSize(uint64_t bytes) {
    SizeText out;
    // For example, 1572864 bytes read as 1536.00 Kb and 1.50 Mb. The fixed widths keep the columns
    // of the buffer logs aligned.
    std::snprintf(out.text, sizeof out.text, "%12" PRIu64 " b (%7.2f Kb / %5.2f Mb)", bytes, double(bytes) / kKb,
                  double(bytes) / kMb);
    return out;
}

// "%d (%.2f Kb / %.2f Mb)": texture totals.
SizeText TotalSize(uint64_t bytes) {
    SizeText out;
    std::snprintf(out.text, sizeof out.text, "%" PRIu64 " (%.2f Kb / %.2f Mb)", bytes, double(bytes) / kKb,
                  double(bytes) / kMb);
    return out;
}

// "%8d (%5.2f Kb)": one texture.
SizeText TextureSize(uint64_t bytes) {
    SizeText out;
    std::snprintf(out.text, sizeof out.text, "%8" PRIu64 " (%5.2f Kb)", bytes, double(bytes) / kKb);
    return out;
}

double Percent(uint64_t part, uint64_t whole) {
    // An empty whole gives 0 instead of a division by zero; 256 of 1024 gives 25.
    return whole ? double(part) / double(whole) * 100.0 : 0.0;
}

const char* TextureKindName(uint32_t kind) {
    switch (kind) {
    case TEXKIND_File2D: return "2D textures";
    case TEXKIND_Dynamic2D: return "2D dynamic textures";
    case TEXKIND_Target2D: return "2D render target textures";
    case TEXKIND_FileCube: return "Cube maps";
    case TEXKIND_DynamicCube: return "Dynamic cube maps";
    case TEXKIND_TargetCube: return "Cube map render targets";
    case TEXKIND_FileVolume: return "Volume textures";
    case TEXKIND_DynamicVolume: return "Dynamic volume textures";
    // Also reached on purpose: callers pass ~0u to title the group of maps outside the table.
    default: return "What is that???";
    }
}

const char* MipSettingName(uint32_t flags) {
    // Looks at the two lowest flag bits and ignores the rest. A value other than none or point
    // reads as trilinear.
    switch (flags & 3u) {
    case kMipNone: return "None";
    case kMipPoint: return "Point";
    default: return "Trilinear";
    }
}

// A log file being written: remembers whether every write was taken.
class LogFile {
public:
    explicit LogFile(const char* path) {
        // Without a path the file stays closed and m_ok stays false, so Printf does nothing and
        // Finish reports failure.
        if (!path || !path[0]) return;
        m_out = GetFileServer()->Open(path, 1);
        m_ok = m_out.IsOpen();
    }
    // Covers early exits. After Finish the writer is closed a second time here, so its Close has
    // to accept that.
    ~LogFile() { m_out.Close(); }
    // Copying is ruled out because two objects would then write to and close the same file.
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    bool IsOpen() const { return m_out.IsOpen(); }
    // The format attribute counts the hidden this pointer as argument 1, so the format string is 2
    // and the values start at 3. It lets the compiler check the values against the format.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        // Once a write has failed m_ok stays false, so later lines are dropped and cannot hide the
        // failure.
        if (!m_ok) return;
        char line[TextFileWriter::kPrintfSize];
        va_list args;
        va_start(args, format);
        // Returns the length the whole text needs, even when it was cut to fit the buffer; a
        // negative value means a formatting error.
        const int length = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (length < 0) {
            m_ok = false;
            return;
        }
        // A line longer than the buffer is written in full from a second one.
        if (size_t(length) >= sizeof line) {
            std::vector<char> longLine(size_t(length) + 1);
            // The first formatting used up the argument list, so it has to be started again before
            // the second pass.
            va_start(args, format);
            std::vsnprintf(longLine.data(), longLine.size(), format, args);
            va_end(args);
            m_ok = m_out.Write(longLine.data(), uint32_t(length)) == uint32_t(length);
            return;
        }
        // Fewer bytes taken than offered counts as a failed write. The terminating zero is not
        // written.
        m_ok = m_out.Write(line, uint32_t(length)) == uint32_t(length);
    }
    void Header(const char* category) {
        // Passed as a value and not as the format, so the text is copied out unchanged.
        Printf("%s", kHeaderRule);
        Printf("-==\n");
        Printf("-== Log category  : %s\n", category);
        Printf("-== Build         : %s\n", crash::GetBuildText());
        Printf("-==\n");
        // The rule has its own line break; the one added here leaves a blank line under the
        // header.
        Printf("%s\n", kHeaderRule);
    }
    // Closes the file; false when it did not open or a write was refused.
    bool Finish() {
        // Taken before closing, so the result speaks for the opening and the writes.
        const bool ok = m_ok;
        m_out.Close();
        return ok;
    }

private:
    TextFileWriter m_out;
    bool m_ok = false;
};

// ---------------------------------------------------------------------------
// Textures

struct TextureGroups {
    // Indexed directly by the map's kind. The pointers are borrowed from the texture manager's
    // list.
    std::vector<const TexMap*> kinds[kTextureKindCount];
    std::vector<const TexMap*> others; // kinds outside the table
};

TextureGroups GatherTextures() {
    TextureGroups groups;
    const uint32_t count = GetTexMapCount();
    for (uint32_t i = 0; i < count; ++i) {
        const TexMap* map = GetTexMapAt(i);
        // A map without a device texture is left out of both the counts and the size totals.
        if (!map || !map->texture) continue;
        if (map->kind < kTextureKindCount) groups.kinds[map->kind].push_back(map);
        else groups.others.push_back(map);
    }
    return groups;
}

uint64_t ApproxSize(const TexMap* map) {
    return TexMap::EstimateSize(map);
}

uint64_t GroupSize(const std::vector<const TexMap*>& group) {
    uint64_t total = 0;
    for (const TexMap* map : group) total += ApproxSize(map);
    return total;
}

uint64_t TexelCount(const TexMap* map) {
    // Widened before multiplying, because 65536 x 65536 would wrap to 0 in 32 bits. The result
    // serves as a sort key: mip levels and cube faces are not counted, so it is no measure of
    // memory.
    uint64_t texels = uint64_t(map->desc.width) * map->desc.height;
    if (IsVolumeKind(map->kind)) texels *= map->desc.depth;
    return texels;
}

// The kinds the log reports, in this order; others only when present.
constexpr uint32_t kLoggedKinds[] = {TEXKIND_File2D,     TEXKIND_Dynamic2D,   TEXKIND_Target2D,
                                     TEXKIND_FileCube,   TEXKIND_DynamicCube, TEXKIND_TargetCube,
                                     TEXKIND_FileVolume, TEXKIND_DynamicVolume};

void WriteTextureGroup(LogFile& log, const char* name, bool volume, std::vector<const TexMap*>& group) {
    // Sorts the caller's list in place by format code and then from small to large. Being stable,
    // it leaves maps with equal keys in the order they were gathered.
    std::stable_sort(group.begin(), group.end(), [](const TexMap* a, const TexMap* b) {
        if (a->desc.format != b->desc.format) return uint32_t(a->desc.format) < uint32_t(b->desc.format);
        return TexelCount(a) < TexelCount(b);
    });
    log.Printf("** %s ( %d entries ) **\n", name, int(group.size()));
    if (volume) log.Printf("   Format       Resolution              ApproxSize          File\n");
    else log.Printf("   Format       Resolution           ApproxSize          Mips     File\n");
    log.Printf("%s", kDashRule);
    for (const TexMap* map : group) {
        // Three 32-bit numbers of ten digits with two separators need 32 characters, so 48 is
        // enough.
        char resolution[48];
        const SizeText size = TextureSize(ApproxSize(map));
        // Volume rows show the depth and have no mip column. This must agree with the heading
        // chosen above.
        if (volume) {
            std::snprintf(resolution, sizeof resolution, "%ux%ux%u", map->desc.width, map->desc.height,
                          map->desc.depth);
            log.Printf("%10s    %12s    %22s    %s\n", FormatName(map->desc.format), resolution, size.text,
                       map->name.c_str());
        } else {
            std::snprintf(resolution, sizeof resolution, "%ux%u", map->desc.width, map->desc.height);
            log.Printf("%10s    %9s    %22s    %9s    %s\n", FormatName(map->desc.format), resolution, size.text,
                       MipSettingName(map->flags), map->name.c_str());
        }
    }
    if (group.empty()) log.Printf("nothing\n");
    log.Printf("%s", kDashRule);
    log.Printf("Total ApproxSize for %s: %s\n", name, TotalSize(GroupSize(group)).text);
    log.Printf("\n");
}

// ---------------------------------------------------------------------------
// Buffer pools

// Who holds a range: the device stream it is bound to and its format.
struct RangeOwner {
    // Stays false for a range that no listed geometry owns; GatherBufferPools then leaves the
    // batch's binding and type name at their defaults.
    bool known = false;
    int32_t binding = -1;
    uint32_t formatCode = 0;
};

// The owners of every range held by a listed geometry; borrowed streams and
// shared indices belong to the geometry that made them.
std::vector<RangeOwner> FindRangeOwners() {
    // One entry per possible range number, so a range number taken from a geometry or from the
    // manager indexes it directly.
    std::vector<RangeOwner> owners(kMaxBufferRanges);
    const uint32_t count = GeometryCount();
    for (uint32_t g = 0; g < count; ++g) {
        const Geometry* geometry = GetGeometryAt(g);
        if (!geometry) continue;
        for (uint32_t stream = 0; stream < geometry->StreamCount(); ++stream) {
            // Flag bit n marks stream n as borrowed. The test against 32 comes first because
            // shifting a 32-bit value that far is undefined; a stream beyond the flags counts as
            // the geometry's own.
            if (stream < 32 && (geometry->Flags() & (1u << stream)) != 0) continue; // borrowed
            const uint16_t range = geometry->StreamRange(stream);
            // A number outside the table stands for no usable range and must not index the vector.
            if (range >= kMaxBufferRanges) continue;
            RangeOwner& owner = owners[range];
            owner.known = true;
            owner.formatCode = geometry->StreamFormat(stream);
            // Binding 0 is the answer when no part uses this stream. Otherwise the lowest-numbered
            // part that reads from it wins.
            owner.binding = 0;
            for (uint32_t part = 0; part < kMaxVertexStreams; ++part)
                if (geometry->StreamOfPart(part) == stream) {
                    owner.binding = int32_t(part);
                    break;
                }
        }
        const uint16_t indices = geometry->IndexRange();
        // An index range is just marked as known: its binding stays -1 and its format code 0,
        // since neither applies to indices.
        if (indices < kMaxBufferRanges && (geometry->Flags() & Geometry::kSharedIndices) == 0)
            owners[indices].known = true;
    }
    return owners;
}

uint64_t PoolBytes(const BufferPoolInfo& pool) {
    // Widened first so that a large pool does not overflow 32 bits.
    return uint64_t(pool.capacity) * pool.stride;
}

struct PoolTotals {
    // Summed over the static pools by WriteStaticPool, except dynamicBytes, which WriteBufferLog
    // adds up itself.
    uint64_t staticBytes = 0, usedBytes = 0, unusedBytes = 0, dynamicBytes = 0;
    uint64_t batches = 0;
};

// One static pool's batch table and its used/unused line.
void WriteStaticPool(LogFile& log, const BufferPoolInfo& pool, bool index, PoolTotals& totals) {
    uint64_t used = 0, unused = 0;
    for (const BufferBatchInfo& batch : pool.batches) {
        // Batch start and count are in elements, so the stride turns a count into bytes: 250
        // vertices of 32 bytes make 8000.
        const uint64_t bytes = uint64_t(batch.count) * pool.stride;
        // A free batch is still listed, with -1 and "--" in place of binding and type, so gaps
        // between used batches show up in the table.
        if (!batch.used) {
            unused += bytes;
            if (index) log.Printf("    %5u       %5u  %12s\n", batch.start, batch.count, "false");
            else
                log.Printf("%2d %11s        %5u       %5u       %8" PRIu64 "    %12s\n", -1, "--", batch.start,
                           batch.count, bytes, "false");
            continue;
        }
        used += bytes;
        // The %s conversion needs a real string, so a missing name becomes an empty one.
        const char* owner = batch.ownerName ? batch.ownerName : "";
        if (index)
            log.Printf("    %5u       %5u  %12s  %24s\n", batch.start, batch.count, "true", owner);
        else
            log.Printf("%2d %11s        %5u       %5u       %8" PRIu64 "    %12s  %24s\n", batch.binding,
                       batch.typeName ? batch.typeName : "--", batch.start, batch.count, bytes, "true", owner);
    }
    // The share is of the pool's full capacity and not of the listed batches. In a pool of 1000
    // vertices of 32 bytes, free batches holding 250 vertices give 25 percent; space that belongs
    // to no batch counts as neither used nor unused.
    log.Printf("used %s, unused %s,\nwaste - %2.3f%%\n", BufferSize(used).text, BufferSize(unused).text,
               Percent(unused, PoolBytes(pool)));
    totals.staticBytes += PoolBytes(pool);
    totals.usedBytes += used;
    totals.unusedBytes += unused;
    // Counts used and free batches alike, as both have a record that goes into the overhead
    // estimate.
    totals.batches += pool.batches.size();
}

} // namespace

// ---------------------------------------------------------------------------
// Texture reports

void ShowTexturesStats() {
    const TextureGroups groups = GatherTextures();
    uint64_t total = 0;
    // Walks every slot of the table, so the unused kind gets a line too, under the fallback name.
    for (uint32_t kind = 0; kind < kTextureKindCount; ++kind) {
        const uint64_t size = GroupSize(groups.kinds[kind]);
        total += size;
        ConsolePrint("^2%-25s ^7( %d entries ): ^3%40s", TextureKindName(kind), int(groups.kinds[kind].size()),
                     TotalSize(size).text);
    }
    if (!groups.others.empty()) {
        const uint64_t size = GroupSize(groups.others);
        total += size;
        ConsolePrint("^2%-25s ^7( %d entries ): ^3%40s", TextureKindName(~0u), int(groups.others.size()),
                     TotalSize(size).text);
    }
    // Prints the first 80 characters of the rule, which also leaves off its line break.
    ConsolePrint("^6%.*s", 80, kEqualsRule);
    ConsolePrint("^6Total ApproxSize for all textures: %s\n", TotalSize(total).text);
}

bool DumpTexturesLog(const char* path) {
    LogFile log(path);
    if (!log.IsOpen()) return false;
    // Not const, because WriteTextureGroup sorts the lists in place.
    TextureGroups groups = GatherTextures();
    log.Header("Loaded textures info");
    log.Printf("** General stats **\n");
    log.Printf("2D textures: %d\n", int(groups.kinds[TEXKIND_File2D].size()));
    log.Printf("Dynamic 2D textures: %d\n", int(groups.kinds[TEXKIND_Dynamic2D].size()));
    log.Printf("2D render targets: %d\n", int(groups.kinds[TEXKIND_Target2D].size()));
    log.Printf("Cube maps: %d\n", int(groups.kinds[TEXKIND_FileCube].size()));
    log.Printf("Dynamic cube maps: %d\n", int(groups.kinds[TEXKIND_DynamicCube].size()));
    log.Printf("Cube map render targets: %d\n", int(groups.kinds[TEXKIND_TargetCube].size()));
    log.Printf("Volume textures: %d\n", int(groups.kinds[TEXKIND_FileVolume].size()));
    log.Printf("Dynamic volume textures: %d\n\n", int(groups.kinds[TEXKIND_DynamicVolume].size()));
    uint64_t total = 0;
    // Each group's size goes into the grand total here; WriteTextureGroup works out the same sum
    // again for its own footer.
    for (uint32_t kind : kLoggedKinds) {
        total += GroupSize(groups.kinds[kind]);
        WriteTextureGroup(log, TextureKindName(kind), IsVolumeKind(kind), groups.kinds[kind]);
    }
    // A map of a kind outside the table (only the unused kind 3 can be one).
    std::vector<const TexMap*> others = groups.kinds[TEXKIND_Unused];
    others.insert(others.end(), groups.others.begin(), groups.others.end());
    if (!others.empty()) {
        total += GroupSize(others);
        WriteTextureGroup(log, TextureKindName(~0u), false, others);
    }
    log.Printf("%s", kEqualsRule);
    log.Printf("\n\n");
    log.Printf("Total ApproxSize for all textures: %s\n", TotalSize(total).text);
    return log.Finish();
}

// ---------------------------------------------------------------------------
// Buffer reports

std::vector<BufferPoolInfo> GatherBufferPools(bool index) {
    std::vector<BufferPoolInfo> pools;
    const BuffersManager* manager = GetBuffersManager();
    // Without a manager the list is empty, and the log still comes out with zero counts.
    if (!manager) return pools;
    // Runs parallel to pools: entry i here is the buffer described by pools[i]. The two must be
    // extended together, and neither may be reordered before the batches are handed out.
    std::vector<const DeviceBuffer*> buffers; // the buffer of each pool
    const uint32_t slots = index ? manager->IndexBufferSlots() : manager->VertexBufferSlots();
    for (uint32_t slot = 0; slot < slots; ++slot) {
        const DeviceBuffer* buffer = index ? manager->IndexBufferAt(slot) : manager->VertexBufferAt(slot);
        // A slot can be empty, so pool numbers in the result need not match slot numbers.
        if (!buffer) continue;
        BufferPoolInfo pool;
        pool.stride = buffer->Stride();
        pool.capacity = buffer->Capacity();
        pool.dynamic = buffer->IsDynamic();
        pools.push_back(pool);
        buffers.push_back(buffer);
    }
    // One walk over the range records fills every pool's batches.
    const std::vector<RangeOwner> owners = FindRangeOwners();
    // Range numbers are passed as 16-bit values, so kMaxBufferRanges must not exceed 65536.
    for (uint32_t h = 0; h < kMaxBufferRanges; ++h) {
        const BufferRange* record = manager->Range(uint16_t(h));
        if (!record || !record->buffer) continue;
        const auto at = std::find(buffers.begin(), buffers.end(), record->buffer);
        // Ranges of the other buffer type end here: their buffer is not among those collected
        // above.
        if (at == buffers.end()) continue;
        BufferBatchInfo batch;
        batch.start = record->start;
        batch.count = record->size;
        batch.used = record->free == 0;
        const RangeOwner& owner = owners[h];
        // Owner details are attached to used ranges alone, so a free one keeps the default binding
        // and type name.
        if (batch.used && owner.known) {
            batch.binding = owner.binding;
            if (!index) batch.typeName = VertexFormatOf(owner.formatCode).name;
        }
        // The distance from the start of buffers is the pool's index, thanks to the matching
        // order.
        pools[size_t(at - buffers.begin())].batches.push_back(batch);
    }
    // The walk above went by range number, which says nothing about position, so the batches are
    // put in the order they lie in the buffer. Equal starts keep their range order.
    for (BufferPoolInfo& pool : pools)
        std::stable_sort(pool.batches.begin(), pool.batches.end(),
                         [](const BufferBatchInfo& a, const BufferBatchInfo& b) { return a.start < b.start; });
    return pools;
}

bool WriteBufferLog(const char* path, bool index, std::vector<BufferPoolInfo> pools) {
    LogFile log(path);
    if (!log.IsOpen()) return false;
    log.Header(index ? "Existing index buffers info" : "Existing vertex buffers info");
    std::vector<const BufferPoolInfo*> statics, dynamics;
    // The lists point into pools, which this function owns as its by-value copy. Adding to or
    // sorting pools after this line would leave the pointers wrong.
    for (const BufferPoolInfo& pool : pools) (pool.dynamic ? dynamics : statics).push_back(&pool);
    if (!index) {
        // Vertex pools are grouped by vertex size, and the #N numbers in the log follow that
        // order. Index pools keep their slot order.
        const auto byStride = [](const BufferPoolInfo* a, const BufferPoolInfo* b) { return a->stride < b->stride; };
        std::stable_sort(statics.begin(), statics.end(), byStride);
        std::stable_sort(dynamics.begin(), dynamics.end(), byStride);
    }

    log.Printf("** General stats **\n");
    log.Printf(index ? "Index Buffers count: %d\n\tincuding:\n" : "Vertex Buffers count: %d\n\tincuding:\n",
               int(statics.size() + dynamics.size()));
    log.Printf("\t\tstatic: %d\n", int(statics.size()));
    log.Printf("\t\tdynamic: %d\n", int(dynamics.size()));
    log.Printf("\n\n");

    PoolTotals totals;
    log.Printf(index ? "==========================STATIC INDEX BUFFERS==========================\n"
                     : "======================STATIC VERTEX BUFFERS=======================\n");
    log.Printf("%s", kDashRule);
    for (size_t i = 0; i < statics.size(); ++i) {
        const BufferPoolInfo& pool = *statics[i];
        if (index)
            log.Printf("Static ib #%d: indices - %u,\n\t\tsize - %s, batches - %d\n", int(i), pool.capacity,
                       BufferSize(PoolBytes(pool)).text, int(pool.batches.size()));
        else
            log.Printf("Static vb #%d: vertex size - %u, vertices - %u,\n\t\tsize - %s, batches - %d\n", int(i),
                       pool.stride, pool.capacity, BufferSize(PoolBytes(pool)).text, int(pool.batches.size()));
        log.Printf("%s", kDashRule);
        log.Printf(index ? "   Offset     NumIndices      Used                Description\n"
                         : " Bind  VertexType      Offset     NumVerts      Size,b            Used              "
                           "Description\n");
        log.Printf("%s", kDashRule);
        // Prints the batches and also adds this pool to totals, so the summary below is complete
        // only after this loop.
        WriteStaticPool(log, pool, index, totals);
    }

    log.Printf(index ? "======================DYNAMIC INDEX BUFFERS=============================\n"
                     : "=================================DYNAMIC VERTEX "
                       "BUFFERS=========================================\n");
    for (size_t i = 0; i < dynamics.size(); ++i) {
        const BufferPoolInfo& pool = *dynamics[i];
        // The lowest batch speaks for the whole dynamic pool, giving its binding, type and name.
        // An empty pool uses a default record.
        const BufferBatchInfo batch = pool.batches.empty() ? BufferBatchInfo{} : pool.batches.front();
        const char* owner = batch.ownerName ? batch.ownerName : "";
        totals.dynamicBytes += PoolBytes(pool);
        if (index)
            log.Printf("Dynamic ib #%d: indices - %u,\n\t\tsize - %s,\n\t\tname - %-16s\n", int(i), pool.capacity,
                       BufferSize(PoolBytes(pool)).text, owner);
        else
            log.Printf("Dynamic vb #%d: vertex size - %u, vertices - %u,\n\t\tsize - %s,\n\t\tstream bind - "
                       "%d\n\t\tvertex type - %s\n\t\tgeom name - %-16s\n",
                       int(i), pool.stride, pool.capacity, BufferSize(PoolBytes(pool)).text, batch.binding,
                       batch.typeName ? batch.typeName : "--", owner);
    }

    const double wasted = Percent(totals.unusedBytes, totals.staticBytes);
    // An estimate from the static pools' batches: 100 batches count as 1600 bytes. Batches of
    // dynamic pools are not included.
    const uint64_t overhead = totals.batches * kBatchOverhead;
    if (index) {
        log.Printf("=============================SUMMARY====================================\n");
        log.Printf("Static ib size - %40s\n", BufferSize(totals.staticBytes).text);
        log.Printf("\t  used - %40s\n\tunused - %40s\n\twasted -        %2.3f%%\n\n",
                   BufferSize(totals.usedBytes).text, BufferSize(totals.unusedBytes).text, wasted);
        log.Printf("Dynamic ib size - %40s\nTotal size -      %40s\n\n", BufferSize(totals.dynamicBytes).text,
                   BufferSize(totals.staticBytes + totals.dynamicBytes).text);
        log.Printf("Batches overhead   - %37s\n", BufferSize(overhead).text);
    } else {
        log.Printf("===========================================SUMMARY=========================================="
                   "====\n");
        log.Printf("Static vb size - %50s\n", BufferSize(totals.staticBytes).text);
        log.Printf("\t  used - %50s\n\tunused - %50s\n\twasted -        %2.3f%%\n\n",
                   BufferSize(totals.usedBytes).text, BufferSize(totals.unusedBytes).text, wasted);
        log.Printf("Dynamic vb size - %50s\nTotal size -      %50s\n\n", BufferSize(totals.dynamicBytes).text,
                   BufferSize(totals.staticBytes + totals.dynamicBytes).text);
        log.Printf("BufferItems overhead   - %37s\n", BufferSize(overhead).text);
    }
    return log.Finish();
}

bool DumpVbStats(const char* path) {
    return WriteBufferLog(path, false, GatherBufferPools(false));
}

bool DumpIbStats(const char* path) {
    return WriteBufferLog(path, true, GatherBufferPools(true));
}

// ---------------------------------------------------------------------------
// Frame cost

bool WriteFrameCostLog(const char* path, const FrameCostReport& report) {
    LogFile log(path);
    if (!log.IsOpen()) {
        // A null path also ends up here, since LogFile does not open it, so it is replaced before
        // reaching %s.
        ConsolePrint(kMsgDumpFailed, path ? path : "");
        return false;
    }
    log.Header("Frame cost");
    log.Printf("Frame %" PRIu64 ", viewport %u x %u\n", report.frame, report.width, report.height);
    // A negative time marks a recording that was not measured.
    if (report.recordMs >= 0.0)
        log.Printf("Recording on the main thread: %.3f ms\n", report.recordMs);
    else
        log.Printf("Recording on the main thread: not measured\n");
    log.Printf("ms: wall time on the drawing thread, the device drained at each boundary\n");
    log.Printf("cpu ms: CPU time of the drawing thread\n");
    log.Printf("device ms: %s\n", report.deviceClock ? "the device's timestamps" : "- (the device keeps no timestamps)");
    log.Printf("samples: written by the part's draws (per sample when multisampled); - where not counted\n");
    if (report.dropped) log.Printf("More parts than lines: the last line holds the rest\n");
    log.Printf("%s", kEqualsRule);
    log.Printf("%-40s %5s %7s %10s %12s %10s %10s %10s\n", "Part", "runs", "draws", "tris", "samples", "ms",
               "cpu ms", "device ms");
    log.Printf("%s", kDashRule);
    FrameCostLine total;
    // The total's device column follows the report's clock and not the single lines, so it shows a
    // number even if some lines have none.
    total.deviceKnown = report.deviceClock;
    // The second limit keeps the index inside the lines array should count be larger.
    for (uint32_t i = 0; i < report.count && i < kMaxFrameCostLines; ++i) {
        const FrameCostLine& line = report.lines[i];
        // The dash stays when the value was not counted, which keeps an unknown apart from a true
        // 0.
        char samples[24] = "-";
        if (line.samplesKnown) std::snprintf(samples, sizeof samples, "%" PRIu64, line.samples);
        char device[24] = "-";
        if (line.deviceKnown) std::snprintf(device, sizeof device, "%.3f", line.deviceMs);
        log.Printf("%-40s %5u %7u %10u %12s %10.3f %10.3f %10s\n", line.name, line.runs, line.draws,
                   line.primitives, samples, line.ms, line.cpuMs, device);
        total.runs += line.runs;
        total.draws += line.draws;
        total.primitives += line.primitives;
        // Unknown values add 0, so the total covers just the parts that were counted.
        total.samples += line.samplesKnown ? line.samples : 0;
        total.ms += line.ms;
        total.cpuMs += line.cpuMs;
        total.deviceMs += line.deviceKnown ? line.deviceMs : 0.0;
    }
    log.Printf("%s", kDashRule);
    char device[24] = "-";
    if (total.deviceKnown) std::snprintf(device, sizeof device, "%.3f", total.deviceMs);
    log.Printf("%-40s %5u %7u %10u %12" PRIu64 " %10.3f %10.3f %10s\n", "Total", total.runs, total.draws,
               total.primitives, total.samples, total.ms, total.cpuMs, device);
    // Refused writes show up here, so the message of success has to wait for Finish. The path is
    // not null at this point because the file did open.
    if (!log.Finish()) {
        ConsolePrint(kMsgDumpFailed, path);
        return false;
    }
    ConsolePrint("%s", kMsgDumpComplete);
    return true;
}

// ---------------------------------------------------------------------------
// Render queue

bool DumpRenderQueue(const char* path) {
    LogFile log(path);
    if (!log.IsOpen()) {
        ConsolePrint(kMsgDumpFailed, path ? path : "");
        return false;
    }
    log.Header("Render queue dumping");
    log.Printf("%s", kEqualsRule);
    log.Printf("       Sort key (G|T|Ml|Mh)         Dist    Geometry name                    Material name       "
               "        Technique name\n");
    log.Printf("%s", kEqualsRule);
    uint32_t total = 0;
    // Both view sets: the second holds objects only in split screen.
    for (uint32_t viewSet = 0; viewSet < kViewSetCount; ++viewSet) {
        for (uint32_t pass = 0; pass < PASS_Count; ++pass) {
            for (uint32_t subPass = 0; subPass < PassSubPassCount(pass); ++subPass) {
                const uint32_t list = PassListIndex(pass, subPass, viewSet);
                // The index is checked before it is used to fetch the list, and empty lists get no
                // heading.
                if (list >= kPassListCount || GetPassList(list).count == 0) continue;
                // Sorted before the view is fetched, so that the rows follow the sorted order.
                SortQueuedPassList(list);
                const PassListView view = GetPassList(list);
                const char* passName = RenderPassName(pass);
                log.Printf("Pass - %s; subpass - %u \n", passName ? passName : "", subPass);
                log.Printf("%s", kDashRule);
                uint32_t listed = 0;
                for (uint32_t i = 0; i < view.count; ++i) {
                    const uint32_t index = view.indices[i];
                    const RenderObject* object = GetRenderObject(index);
                    const SortKey* key = GetRenderObjectKey(index);
                    // Entries without an object or key are passed over and not counted, so the
                    // figure printed for a pass can be lower than the list's own count.
                    if (!object || !key) continue;
                    const MaterialInstance* instance = object->instance;
                    const char* material = "";
                    // Each link may be null, and the name stays empty if one is.
                    if (instance && instance->material && instance->material->pattern)
                        material = instance->material->pattern->name.c_str();
                    // Each part is printed as eight hex digits, with the two key halves joined
                    // into one 64-bit number, high half first. Fixed widths make the keys
                    // comparable by eye down the column.
                    log.Printf("%08x-%08x-%08x%08x ", key->geometry, key->technique, key->keyHigh, key->keyLow);
                    log.Printf("%05.2f %-32s %-32s %-32s\n", double(GetRenderObjectDistance(index)), "", material, "");
                    ++listed;
                }
                log.Printf("%s", kDashRule);
                log.Printf("Render objects in pass: %u\n", listed);
                log.Printf("%s", kEqualsRule);
                total += listed;
            }
        }
    }
    log.Printf("Total render objects: %u\n", total);
    log.Printf("%s", kDashRule);
    if (!log.Finish()) {
        ConsolePrint(kMsgDumpFailed, path);
        return false;
    }
    ConsolePrint("%s", kMsgDumpComplete);
    return true;
}

void InstallRenderQueueDumpWriter() {
    // The result is dropped because DumpRenderQueue has already told the console whether it
    // worked.
    SetRenderQueueDumpWriter([](const char* path) { DumpRenderQueue(path); });
}

} // namespace kyv::rend
