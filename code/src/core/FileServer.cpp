/*
 * Maps relative file names to folders on disk and to package files, and loads, opens or lists them
 * by name. Init reads a list of sources; a folder becomes a root whose files are scanned into one
 * index, a package adds its own names, and sorting the index drops duplicate names. A request
 * passes through ParseName, which classifies and normalises the name, then Lookup, and the sign of
 * the entry's source sends it to a disk root or to a package. The tables share one lock that
 * nested calls take again, so it has to be re-entrant. Names handed out point into the pool or
 * into a package and die when those are moved or freed.
 */
#include "core/FileServer.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "core/ConsoleCommand.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "core/Package.h"
#include "core/ReadBuffers.h"
#include "core/StringUtils.h"

namespace kyv {

namespace {

constexpr size_t kDiskPathSize = 1024; // disk paths: root plus relative name

std::atomic<FileAccessLogFn> g_fileAccessLog{nullptr};

// The hook is loaded once into a local, so it cannot turn null between the test and the call. The
// acquire load pairs with the release store in SetFileAccessLog: what the installing thread
// prepared beforehand is visible to the hook.
void ReportFileAccess(bool write, const char* name) {
    if (FileAccessLogFn log = g_fileAccessLog.load(std::memory_order_acquire)) log(write, name);
}

// Without a global heap this returns null, so callers handle that case through the same path as
// running out of memory.
void* HeapAlloc(size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? KYV_HEAP_ALLOC(heap, size) : nullptr;
}

void* HeapRealloc(void* block, size_t size) {
    MemoryHeap* heap = GetGlobalHeap();
    return heap ? heap->Realloc(block, size) : nullptr;
}

void HeapFree(void* block) {
    if (!block) return;
    if (MemoryHeap* heap = GetGlobalHeap()) heap->Free(block);
}

void NoOpCommand(const CommandArgs&) {}

// The text must end at `length`, since the comparison runs on to the terminator, and minimumLength
// must be at least 4 or the subtraction would wrap. The callers pass 5, which accepts "a.pak" but
// not the bare text ".pak".
bool EndsWithPak(const char* text, size_t length, size_t minimumLength) {
    return length >= minimumLength && StrIEqual(text + length - 4, ".pak");
}

// Copies text into out (capacity bytes); false when it does not fit.
bool CopyBounded(char* out, size_t capacity, const char* text) {
    const size_t length = std::strlen(text);
    // The extra character is the terminator. Nothing is written on failure, so a caller that drops
    // the result must know that its text fits.
    if (length + 1 > capacity) return false;
    std::memcpy(out, text, length + 1);
    return true;
}

void BackslashesToSlashes(char* text) {
    for (; *text; ++text) {
        if (*text == '\\') *text = '/';
    }
}

// The hash of the look-up table: eight bytes at a time, then a final mix.
uint32_t HashBytes(const char* text, size_t length) {
    // The length goes into the seed because the tail below is padded with zero bytes; without it,
    // texts that differ just in trailing zero bytes would start from the same state.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    while (length >= 8) {
        uint64_t word;
        // memcpy reads the word whatever the alignment of the text.
        std::memcpy(&word, text, 8);
        h = (h ^ word) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 32;
        text += 8;
        length -= 8;
    }
    // Takes the 0 to 7 bytes the loop left over. A name of 10 characters goes through one full
    // round and leaves a tail of 2.
    uint64_t tail = 0;
    std::memcpy(&tail, text, length);
    h = (h ^ tail) * 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return uint32_t(h);
}

// Blanks that may surround a name. Other control characters stay part of
// it: the command checks that run before the file server trim these two.
bool IsNameBlank(char c) { return c == ' ' || c == '\t'; }

// Finds the range to keep from both ends. The second loop stops at `end`, so a text made up of
// spaces gives an empty range and ends up empty; ReadDataSources then skips the line.
void TrimBlanks(PathString& text) {
    const char* chars = text.c_str();
    uint32_t end = text.Length();
    while (end > 0 && chars[end - 1] == ' ') --end;
    uint32_t begin = 0;
    while (begin < end && chars[begin] == ' ') ++begin;
    text.Assign(chars + begin, chars + end);
}

// Folds "." and ".." parts of a relative path with the given separators (no empty
// parts inside) in place. Only whole parts count, so "a..b" is an ordinary
// name. False when a ".." would climb above the start.
bool FoldDotParts(char* chars, uint32_t& length, char separator) {
    // The first pass just looks for a whole part that is "." or "..". A name like "a/.cfg", which
    // ParseName sends here because one part starts with a dot, returns unchanged without a copy.
    bool any = false;
    for (uint32_t start = 0; start < length && !any;) {
        uint32_t end = start;
        while (end < length && chars[end] != separator) ++end;
        const uint32_t part = end - start;
        any = (part == 1 && chars[start] == '.') || (part == 2 && chars[start] == '.' && chars[start + 1] == '.');
        start = end + 1;
    }
    if (!any) return true;

    char folded[PathString::kCapacity + 1];
    // Kept parts are written with their separator behind them, so `out` stands at 0 or just after
    // a separator when a new part begins. For "a/b/../c" the buffer holds "a/b/" when ".."
    // arrives; stepping back over "b/" leaves "a/", and the last part makes it "a/c".
    uint32_t out = 0;
    for (uint32_t start = 0; start < length;) {
        uint32_t end = start;
        while (end < length && chars[end] != separator) ++end;
        const uint32_t part = end - start;
        const bool last = end >= length;
        if (part == 1 && chars[start] == '.') {
            // dropped
        } else if (part == 2 && chars[start] == '.' && chars[start + 1] == '.') {
            // Nothing is left to climb out of: in "a/../../b" the first ".." uses up "a/" and the
            // second one is refused.
            if (out == 0) return false;
            // Drop the separator that ends the kept text, then the part before it.
            --out;
            while (out > 0 && folded[out - 1] != separator) --out;
        } else {
            std::memcpy(folded + out, chars + start, part);
            out += part;
            if (!last) folded[out++] = separator;
        }
        start = end + 1;
    }
    // A dropped last part leaves the separator before it behind.
    if (out > 0 && folded[out - 1] == separator && chars[length - 1] != separator) --out;
    // Folding only removes text, so the result fits back into the caller's buffer. "a/b/.." has
    // become "a", while "a/./" keeps the separator it was written with. "a/.." leaves an empty
    // text, which is still a success here; ParseName handles that case.
    std::memcpy(chars, folded, out);
    chars[out] = 0;
    length = out;
    return true;
}

// Joins root (ending with '/') and a relative '/'-separated path into out.
// A part that the disk does not hold as written is matched against the
// folder's entries without regard to case, so that "Saves/A.txt" reaches
// "saves/a.txt". Returns 1 when the whole path exists, 0 when it does not
// (the missing parts are kept as written), -1 when it does not fit.
int ResolveUnder(const char* root, const char* relative, char* out, size_t capacity) {
    size_t length = std::strlen(root);
    if (length + 1 > capacity) return -1;
    std::memcpy(out, root, length + 1);
    // Stays true while the path built so far is on disk. Once a part is missing, nothing below it
    // can exist, so the remaining parts are appended without further folder searches.
    bool exists = os::GetPathKind(out) != os::PathKind::Missing;
    const char* p = relative;
    while (*p) {
        const char* end = std::strchr(p, '/');
        if (!end) end = p + std::strlen(p);
        const size_t part = size_t(end - p);
        // Room for this part, for the separator that may follow it and for the terminator.
        if (length + part + 2 > capacity) return -1;
        if (part > 0) {
            std::memcpy(out + length, p, part);
            out[length + part] = 0;
            // The spelling as given is tried first; the folder is read through just when that
            // fails.
            if (exists && os::GetPathKind(out) == os::PathKind::Missing) {
                // Cuts the path back to its folder so that it can be searched. Both copies below
                // write over this terminator, and the one at length + part is still in place, so
                // the path is whole again afterwards.
                out[length] = 0;
                bool found = false;
                os::FolderSearch search;
                if (search.Begin(length > 0 ? out : ".", "*")) {
                    os::FolderEntry entry;
                    while (search.Next(&entry)) {
                        // Equal length is required as well as equal letters, so that a longer
                        // entry with the same beginning does not match and the entry's own
                        // spelling replaces the part without moving anything. If two entries
                        // differ in case alone, the first one the search returns is taken.
                        if (std::strlen(entry.name) == part && StrNICmp(entry.name, part, p) == 0) {
                            std::memcpy(out + length, entry.name, part);
                            found = true;
                            break;
                        }
                    }
                }
                if (!found) {
                    std::memcpy(out + length, p, part);
                    exists = false;
                }
            }
            length += part;
        }
        if (*end == '/') {
            // Adds no second separator after a root that ends in one or after an empty part, so
            // repeated slashes collapse.
            if (length == 0 || out[length - 1] != '/') out[length++] = '/';
            p = end + 1;
        } else {
            p = end;
        }
        out[length] = 0;
    }
    return exists ? 1 : 0;
}

// Package access. The file server reaches packages only through these calls.
Package* OpenPackage(const char* path) {
    // The caller owns the result and hands it back through ClosePackage. A package that fails to
    // open is deleted here, so null leaves nothing to clean up.
    auto* package = new (std::nothrow) Package;
    if (!package) {
        KYV_LOG_ERROR("FileServer: out of memory for package '%s'", path);
        return nullptr;
    }
    if (!package->Open(path)) { // its messages are the package reader's
        delete package;
        return nullptr;
    }
    return package;
}
void ClosePackage(Package* package) {
    package->Close();
    delete package;
}
void SetPackageOwner(Package* package, int32_t ownerValue) { package->SetOwnerValue(ownerValue); }
uint32_t PackageEntryCount(const Package* package) { return package->GetEntryCount(); }
const char* PackageEntryName(const Package* package, uint32_t entryIndex) {
    // The package takes a signed index; a larger value would turn negative in the cast.
    return entryIndex <= uint32_t(INT32_MAX) ? package->GetEntryName(int32_t(entryIndex)) : nullptr;
}
int32_t PackageFindEntry(const Package* package, const char* name) { return package->FindEntry(name); }
bool PackageEntryInfo(const Package* package, int32_t entryIndex, uint32_t* size, uint64_t* time) {
    const PackageEntry* entry = package->GetEntry(entryIndex);
    if (!entry) return false;
    *size = entry->unpackedSize;
    *time = entry->GetTime();
    return true;
}
bool PackageReadEntry(Package* package, void* destination, int32_t entryIndex, uint32_t capacity) {
    return package->ReadEntry(destination, entryIndex, capacity);
}
void* PackageReadEntryAlloc(Package* package, int32_t entryIndex, uint32_t* size, uint64_t* time) {
    return package->ReadEntryAlloc(entryIndex, size, time);
}
void StartPackageUnpacking() {
    if (!StartUnpackThread()) KYV_LOG_ERROR("FileServer: the unpack thread did not start; entries inflate on the reading thread");
}
void StopPackageUnpacking() { StopUnpackThread(); }

} // namespace

// ---- Names --------------------------------------------------------------------

FileServer::NameKind FileServer::ParseName(const char* name, ParsedName& out) {
    // The kind stays Invalid through the early returns for a null, blank or overlong name. The
    // lengths of key and disk and the hash are filled in at the very end, so they count for
    // Relative, Absolute and ForeignAbsolute results but not for Invalid or Refused ones.
    out.kind = NameKind::Invalid;
    if (!name) return out.kind;
    // Blanks around the name do not count, for the checks below as for the
    // look-up, so that " /abs" is absolute wherever it is asked.
    const char* first = name;
    while (IsNameBlank(*first)) ++first;
    // Bounds the first measurement. The full length is taken just for a text over the limit, since
    // trailing blanks do not count and trimming them may bring it back within the capacity.
    size_t length = ::strnlen(first, PathString::kCapacity + 1);
    if (length > PathString::kCapacity) length = std::strlen(first); // perhaps only trailing blanks
    while (length > 0 && IsNameBlank(first[length - 1])) --length;
    if (length > PathString::kCapacity) return out.kind;
    // One pass as PathString::NormalizePath would go (separators to
    // backslashes, runs of them collapsed from the second character on), which
    // writes the lower-case key and the disk form (case kept, '/').
    char* key = out.key.text;
    char* disk = out.disk.text;
    uint32_t count = 0;
    char previous = 0;
    bool hasDotPart = false;
    for (size_t i = 0; i < length; ++i) {
        const char c = first[i];
        if (c == '/' || c == '\\') {
            // The first two characters are exempt, so a name that begins with two separators keeps
            // both, which AddFile needs to recognise a network share. In "a//B/C" the second slash
            // is dropped, giving the key "a\b\c" and the disk form "a/B/C".
            if (count >= 2 && previous == '\\') continue;
            key[count] = '\\';
            disk[count] = '/';
            previous = '\\';
            ++count;
            continue;
        }
        // A part that starts with a dot may be "." or "..".
        hasDotPart |= c == '.' && (count == 0 || previous == '\\');
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        key[count] = lower;
        disk[count] = c;
        previous = lower;
        ++count;
    }
    key[count] = 0;
    disk[count] = 0;
    if (count == 0) return out.kind;

    // Tested on the typed text, because the key no longer tells '/' from '\'. "/abs" is therefore
    // Absolute, while a name starting with a backslash goes on to the tests below.
    if (first[0] == '/') {
        out.kind = NameKind::Absolute;
    } else if (detail::IsAbsolutePath(key, count)) {
        // The foreign forms keep their backslashes.
        out.kind = NameKind::ForeignAbsolute;
        for (uint32_t i = 0; i < count; ++i) {
            if (disk[i] == '/') disk[i] = '\\';
        }
    } else if (key[0] == '\\') {
        out.kind = NameKind::Refused;
        return out.kind;
    } else {
        // Relative: no empty parts inside (runs were collapsed), "." and ".." folded.
        if (hasDotPart) {
            uint32_t diskCount = count;
            // Both forms have their separators at the same positions, so folding shortens them
            // equally and diskCount ends up equal to count. That lets one count serve as the
            // length of both, and lets AddFile use an offset found in the key on the disk form.
            if (!FoldDotParts(key, count, '\\') || !FoldDotParts(disk, diskCount, '/')) {
                out.kind = NameKind::Refused;
                return out.kind;
            }
        }
        // Folding can use up the whole name, as in "a/.."; the kind is still Invalid at this
        // point.
        if (count == 0) return out.kind;
        out.kind = NameKind::Relative;
    }
    out.key.length = count;
    out.disk.length = count;
    // Taken from the finished key. BuildHash hashes index names through the same function, so a
    // stored name must be in exactly this form to be found.
    out.hash = HashBytes(key, count);
    return out.kind;
}

// Judges the form of the name alone. There is no look-up, so a name that no source holds can still
// give true.
bool FileServer::IsDataName(const char* name) {
    ParsedName parsed;
    return ParseName(name, parsed) == NameKind::Relative;
}

uint32_t FileServer::HashName(const char* key) { return HashBytes(key, std::strlen(key)); }

void FileServer::LogRefused(const char* name) {
    KYV_LOG_ERROR("FileServer: refused name '%s' (outside the data folders)", name);
}

// A name in the pool is stored as its key, a terminator, its disk form and another terminator;
// this steps past the first text to the second. It is valid just for entries with a source of 0 or
// more, because package names have no second text behind them.
const char* FileServer::DiskNameOf(const char* name) { return name + std::strlen(name) + 1; }

// ---- Pool, index, roots -------------------------------------------------------

bool FileServer::ReservePool(size_t bytes) {
    if (m_poolCapacity - m_poolUsed >= bytes) return true;
    // At least the fixed step, and half the pool again so that large data sets
    // are not copied over and over while they are scanned.
    const size_t capacity = std::max({m_poolUsed + bytes, m_poolCapacity + kPoolGrowth, m_poolCapacity + m_poolCapacity / 2});
    char* pool = static_cast<char*>(HeapAlloc(capacity));
    if (!pool) {
        KYV_LOG_ERROR("FileServer: out of memory for the name pool (%zu bytes)", capacity);
        return false;
    }
    // Move every name of the old pool, in index order and then the roots, and
    // re-point them; names held by packages stay where they are.
    const char* oldBase = m_pool;
    const char* oldEnd = m_pool ? m_pool + m_poolUsed : nullptr;
    auto inOldPool = [&](const char* text) { return text && oldBase && text >= oldBase && text < oldEnd; };
    // Copying through the index also compacts the pool: names that SortIndex dropped as duplicates
    // are no longer referenced, so they are left behind and the used size may shrink.
    size_t used = 0;
    for (uint32_t i = 0; i < m_indexCount; ++i) {
        const char* name = m_index[i].m_name;
        if (!inOldPool(name)) continue;
        const size_t nameBytes = std::strlen(name) + 1;
        // The key and the disk form behind it move as one block, or DiskNameOf would read past the
        // key into another name.
        const size_t bytesWithDisk = nameBytes + std::strlen(name + nameBytes) + 1;
        std::memcpy(pool + used, name, bytesWithDisk);
        m_index[i].m_name = pool + used;
        used += bytesWithDisk;
    }
    for (uint32_t i = 0; i < m_rootCount; ++i) {
        const char* root = m_roots[i];
        if (!inOldPool(root)) continue;
        const size_t bytes = std::strlen(root) + 1;
        std::memcpy(pool + used, root, bytes);
        m_roots[i] = pool + used;
        used += bytes;
    }
    // Pointers into the old pool that are kept elsewhere dangle from here on. That is why
    // AddSource and ReadDataSources copy a root's path into a local buffer before scanning:
    // storing the names found may bring the scan here.
    HeapFree(m_pool);
    m_pool = pool;
    m_poolUsed = used;
    InvalidateHash(); // it holds name pointers
    m_poolCapacity = capacity;
    return m_poolCapacity - m_poolUsed >= bytes;
}

// Stores one text for a root, or a key and its disk form side by side for an index entry:
// "a\b.txt" with "A/b.txt" takes 7 + 1 + 7 + 1 = 16 bytes. The texts passed in must not lie in the
// pool themselves, since making room may free it before they are copied. Null when out of memory,
// with nothing stored.
const char* FileServer::PoolStore(const char* first, size_t firstLength, const char* second, size_t secondLength) {
    const size_t bytes = firstLength + 1 + (second ? secondLength + 1 : 0);
    if (!ReservePool(bytes)) return nullptr;
    char* stored = m_pool + m_poolUsed;
    std::memcpy(stored, first, firstLength);
    stored[firstLength] = 0;
    if (second) {
        std::memcpy(stored + firstLength + 1, second, secondLength);
        stored[firstLength + 1 + secondLength] = 0;
    }
    m_poolUsed += bytes;
    return stored;
}

bool FileServer::GrowIndex(uint64_t needed) {
    if (needed <= m_indexCapacity) return true;
    // Half as much again is reserved, so 100 needed names give room for 150 and adding files one
    // at a time does not reallocate on every call. The 64-bit arithmetic keeps the sum from
    // wrapping before the limit is tested.
    const uint64_t capacity = needed + needed / 2;
    if (capacity > UINT32_MAX / sizeof(FileIndexEntry)) {
        KYV_LOG_ERROR("FileServer: the index cannot hold %llu names", static_cast<unsigned long long>(needed));
        return false;
    }
    // The result goes into a local first, so a failure leaves the old table and its capacity in
    // use.
    auto* index = static_cast<FileIndexEntry*>(HeapRealloc(m_index, size_t(capacity) * sizeof(FileIndexEntry)));
    if (!index) {
        KYV_LOG_ERROR("FileServer: out of memory for the index (%llu names)", static_cast<unsigned long long>(capacity));
        return false;
    }
    m_index = index;
    m_indexCapacity = uint32_t(capacity);
    return true;
}

bool FileServer::GrowRoots(uint64_t needed) {
    if (needed <= m_rootCapacity) return true;
    // Three spare places: the first root makes room for 4, the fifth for 8.
    const uint64_t capacity = needed + 3;
    if (capacity > INT32_MAX / sizeof(const char*)) return false;
    auto* roots = static_cast<const char**>(HeapRealloc(m_roots, size_t(capacity) * sizeof(const char*)));
    if (!roots) {
        KYV_LOG_ERROR("FileServer: out of memory for the root table");
        return false;
    }
    m_roots = roots;
    m_rootCapacity = uint32_t(capacity);
    return true;
}

bool FileServer::GrowPackages(uint64_t needed) {
    if (needed <= m_packageCapacity) return true;
    const uint64_t capacity = needed + 3;
    if (capacity > INT32_MAX / sizeof(Package*)) return false;
    auto* packages = static_cast<Package**>(HeapRealloc(m_packages, size_t(capacity) * sizeof(Package*)));
    if (!packages) {
        KYV_LOG_ERROR("FileServer: out of memory for the package table");
        return false;
    }
    m_packages = packages;
    m_packageCapacity = uint32_t(capacity);
    return true;
}

// The name is stored as it comes, so it must already be in key form. The entry is appended without
// a check for duplicates and out of order; the caller has to run SortIndex before the binary
// search can be relied on. Without a disk name, the key with forward slashes stands in for it.
bool FileServer::AddIndexEntry(const char* name, int32_t source, const char* diskName) {
    if (!name) return false;
    os::ScopedLock lock(m_lock);
    if (!GrowIndex(uint64_t(m_indexCount) + 1)) return false;
    const size_t nameLength = std::strlen(name);
    PathString derived;
    if (!diskName) {
        derived.Assign(name);
        BackslashesToSlashes(derived.Data());
        diskName = derived.c_str();
    }
    const char* stored = PoolStore(name, nameLength, diskName, std::strlen(diskName));
    if (!stored) return false;
    // The count rises only after both texts are stored, so a failure above adds no half-made
    // entry.
    m_index[m_indexCount++] = FileIndexEntry{stored, source};
    InvalidateHash();
    return true;
}

int32_t FileServer::AddRoot(const char* path) {
    if (!path) return -1;
    os::ScopedLock lock(m_lock);
    char copy[kDiskPathSize];
    if (!CopyBounded(copy, sizeof(copy), path)) {
        KYV_LOG_ERROR("FileServer: data folder path too long (%.64s...)", path);
        return -1;
    }
    BackslashesToSlashes(copy);
    size_t length = std::strlen(copy);
    // A closing slash is cut before the path is made absolute and added again below, so "data" and
    // "data/" give the same root. The length test keeps the root folder "/" itself.
    if (length > 1 && copy[length - 1] == '/') copy[--length] = 0;
    char absolute[kDiskPathSize];
    // One byte of the buffer is held back for the slash that may be added below.
    if (length == 0 || !os::GetAbsolutePath(copy, absolute, sizeof(absolute) - 1)) {
        KYV_LOG_ERROR("FileServer: cannot make a data folder of '%s'", path);
        return -1;
    }
    length = std::strlen(absolute);
    if (length == 0 || absolute[length - 1] != '/') {
        absolute[length++] = '/';
        absolute[length] = 0;
    }

    uint32_t slot = 0;
    while (slot < m_rootCount && m_roots[slot] != nullptr) ++slot;
    if (slot == m_rootCount) {
        if (!GrowRoots(uint64_t(m_rootCount) + 1)) return -1;
        // The new place is counted while still null. If storing the path then fails, the table is
        // consistent and the next call reuses the place; the pool's move and the look-ups skip
        // null roots.
        m_roots[m_rootCount++] = nullptr;
    }
    const char* stored = PoolStore(absolute, length, nullptr, 0);
    if (!stored) return -1;
    m_roots[slot] = stored;
    // The slot doubles as the source value of the files below this root, so the order in which
    // roots are added decides which of them wins for equal names.
    return int32_t(slot);
}

// The pointer refers to the pool or to the m_writeFolder buffer, so it is good just until the pool
// moves or the buffer is rewritten. Null means that the folder is unknown; Open then uses the name
// as it is, relative to the current folder.
const char* FileServer::WriteFolder() {
    if (m_executableRoot >= 0 && uint32_t(m_executableRoot) < m_rootCount && m_roots[m_executableRoot]) {
        return m_roots[m_executableRoot];
    }
    if (m_executableFolder[0] == 0) return nullptr;
    // Before the index is built: the folder Init will index, as a root path.
    const size_t length = std::strlen(m_executableFolder);
    if (length + 2 > sizeof(m_writeFolder)) return nullptr;
    std::memcpy(m_writeFolder, m_executableFolder, length + 1);
    if (m_writeFolder[length - 1] != '/') {
        m_writeFolder[length] = '/';
        m_writeFolder[length + 1] = 0;
    }
    return m_writeFolder;
}

int32_t FileServer::FirstRoot() const {
    for (uint32_t i = 0; i < m_rootCount; ++i) {
        if (m_roots[i]) return int32_t(i);
    }
    return -1;
}

// Roots are stored with a closing slash, so joining is plain copying: "/data/" and "a/b.txt" need
// 6 + 7 + 1 = 14 bytes. On false, out is left untouched.
bool FileServer::RootPath(int32_t slot, const char* relative, char* out, size_t capacity) const {
    if (slot < 0 || uint32_t(slot) >= m_rootCount || !m_roots[slot]) return false;
    const size_t rootLength = std::strlen(m_roots[slot]);
    const size_t relativeLength = std::strlen(relative);
    if (rootLength + relativeLength + 1 > capacity) return false;
    std::memcpy(out, m_roots[slot], rootLength);
    std::memcpy(out + rootLength, relative, relativeLength + 1);
    return true;
}

// The path comes in key form, so the root is converted character by character to match. Since a
// root ends in a separator, "/data/" does not match "/database/x". The first match in slot order
// wins, not the longest, and restOffset is written just when there is one.
int32_t FileServer::RootOfAbsolute(const char* normalizedPath, uint32_t* restOffset) const {
    const size_t pathLength = std::strlen(normalizedPath);
    for (uint32_t i = 0; i < m_rootCount; ++i) {
        const char* root = m_roots[i];
        if (!root) continue;
        const size_t rootLength = std::strlen(root);
        if (rootLength > pathLength) continue;
        bool match = true;
        for (size_t c = 0; c < rootLength && match; ++c) {
            char r = root[c];
            if (r == '/') r = '\\';
            if (r >= 'A' && r <= 'Z') r = char(r - 'A' + 'a');
            match = r == normalizedPath[c];
        }
        if (match) {
            *restOffset = uint32_t(rootLength);
            return int32_t(i);
        }
    }
    return -1;
}

bool FileServer::BuildHash() {
    // The slot count is a power of two, so that masking replaces a division, and at least twice
    // the number of names. For 100 names it grows from 16 to 256. At least half the slots
    // therefore stay empty, which is what ends the probe loops here and in Lookup.
    uint64_t slots = 16;
    while (slots < uint64_t(m_indexCount) * 2) slots *= 2;
    if (slots > (uint64_t(1) << 31)) return false;
    // The table is reallocated just when its size changes. Its old content does not matter, as it
    // is cleared next; a zeroed slot has a null name, which marks it as empty.
    if (slots != uint64_t(m_hashMask) + 1 || !m_hash) {
        auto* table = static_cast<HashSlot*>(HeapRealloc(m_hash, size_t(slots) * sizeof(HashSlot)));
        if (!table) return false; // the binary search answers instead
        m_hash = table;
        m_hashMask = uint32_t(slots - 1);
    }
    std::memset(static_cast<void*>(m_hash), 0, size_t(slots) * sizeof(HashSlot));
    for (uint32_t i = 0; i < m_indexCount; ++i) {
        const char* name = m_index[i].m_name;
        const uint32_t hash = HashName(name);
        uint32_t slot = hash & m_hashMask;
        bool duplicate = false;
        while (m_hash[slot].name != nullptr && !duplicate) {
            duplicate = m_hash[slot].hash == hash && std::strcmp(m_hash[slot].name, name) == 0;
            slot = (slot + 1) & m_hashMask;
        }
        // Of equal names the first one in the index answers, as the binary search would after sorting.
        if (!duplicate) m_hash[slot] = HashSlot{name, hash, i};
    }
    m_hashValid = true;
    return true;
}

int64_t FileServer::Lookup(const char* key) { return Lookup(key, HashName(key)); }

// The key must be in the form ParseName writes. The result is a position in m_index, or -1, and
// holds only until the index is next sorted or cleared. The signed 64-bit type leaves room for -1
// beside the full 32-bit range.
int64_t FileServer::Lookup(const char* key, uint32_t hash) {
    if (m_indexCount == 0) return -1;
    if (m_hashValid || BuildHash()) {
        for (uint32_t slot = hash & m_hashMask;; slot = (slot + 1) & m_hashMask) {
            const HashSlot& entry = m_hash[slot];
            // Collisions were placed in the next free slots, so the first empty one proves that
            // the name is absent.
            if (entry.name == nullptr) return -1;
            if (entry.hash == hash && std::strcmp(entry.name, key) == 0) return entry.position;
        }
    }
    // Lower-bound binary search over the sorted index.
    const FileIndexEntry* begin = m_index;
    const FileIndexEntry* end = m_index + m_indexCount;
    // Reached when the hash table could not be built. It needs the index in strcmp order, the
    // order SortIndex sets up.
    const FileIndexEntry* found = std::lower_bound(
        begin, end, key, [](const FileIndexEntry& entry, const char* text) { return std::strcmp(entry.m_name, text) < 0; });
    if (found == end || std::strcmp(found->m_name, key) != 0) return -1;
    return found - begin;
}

void FileServer::SortIndex(bool removeDuplicates) {
    InvalidateHash();
    if (m_indexCount < 2) return;
    std::sort(m_index, m_index + m_indexCount, [](const FileIndexEntry& a, const FileIndexEntry& b) {
        const int c = std::strcmp(a.m_name, b.m_name);
        // Among equal names the lowest source comes first and survives. Package slot 2 has source
        // -3, slot 0 has -1 and the first root has 0, so packages win over folders, a later
        // package over an earlier one, and an earlier root over a later one.
        return c != 0 ? c < 0 : a.m_source < b.m_source;
    });
    if (!removeDuplicates) return;
    // `kept` counts the survivors and is also where the next one goes. Equal names stand next to
    // each other after sorting, so comparing with the last survivor is enough.
    uint32_t kept = 1;
    for (uint32_t i = 1; i < m_indexCount; ++i) {
        if (std::strcmp(m_index[i].m_name, m_index[kept - 1].m_name) != 0) m_index[kept++] = m_index[i];
    }
    m_indexCount = kept;
}

void FileServer::FreePackages() {
    for (uint32_t i = 0; i < m_packageCount; ++i) {
        if (m_packages[i]) ClosePackage(m_packages[i]);
    }
    HeapFree(m_packages);
    m_packages = nullptr;
    m_packageCount = 0;
    m_packageCapacity = 0;
    m_lastPackage = 0;
}

// ---- Life cycle -----------------------------------------------------------------

FileServer::~FileServer() {
    m_profileSearch.End();
    ClearIndex();
}

void FileServer::SetExecutableFolder(const char* folder) {
    os::ScopedLock lock(m_lock);
    // Init asks the system for the folder just when this text is empty, so a folder set earlier
    // takes precedence. A null or overlong one clears it and brings back the system's answer.
    if (!folder || !CopyBounded(m_executableFolder, sizeof(m_executableFolder), folder)) m_executableFolder[0] = 0;
}

bool FileServer::Init(const char* dataSourceFile) {
    os::ScopedLock lock(m_lock);
    ReadBuffers::Create();
    if (m_executableFolder[0] == 0 && !os::GetExecutableFolder(m_executableFolder, sizeof(m_executableFolder))) {
        m_executableFolder[0] = 0;
        KYV_LOG_ERROR("FileServer: the executable's folder is unknown");
    }
    // From here on relative disk paths are relative to the executable's folder.
    if (m_executableFolder[0] != 0 && !os::SetCurrentFolder(m_executableFolder)) {
        KYV_LOG_ERROR("FileServer: cannot change to the folder '%s'", m_executableFolder);
    }
    InitDiskStreamPool();
    InitMemoryStreamPool();
    StartPackageUnpacking();
    // A function-local static runs its initialiser once per program, so a second Init, or a second
    // server, does not register the command again.
    static const bool s_commandRegistered = [] {
        RegisterCommand("file_logNumOpens", NoOpCommand);
        return true;
    }();
    (void)s_commandRegistered;

    if (m_indexCount > 0 || m_rootCount > 0 || m_packageCount > 0) ClearIndex();
    // Set before the list is read and not taken back when that fails; the return value alone tells
    // whether the sources were usable.
    m_initialized = true;
    if (!dataSourceFile) dataSourceFile = kDefaultDataSources;
    // The name is kept in a PathString for Rescan, so one over its capacity is refused rather than
    // stored cut short.
    if (std::strlen(dataSourceFile) > PathString::kCapacity) {
        KYV_LOG_ERROR("FileServer: data-source file name too long (%.64s...)", dataSourceFile);
        return false;
    }
    m_dataSourceFile = dataSourceFile;
    return ReadDataSources();
}

bool FileServer::Rescan() {
    os::ScopedLock lock(m_lock);
    // Frees the pool and closes the packages, so file names and root paths that callers still hold
    // are invalid after this.
    ClearIndex();
    return ReadDataSources();
}

void FileServer::ClearIndex() {
    os::ScopedLock lock(m_lock);
    HeapFree(m_index);
    m_index = nullptr;
    m_indexCount = 0;
    m_indexCapacity = 0;
    HeapFree(m_hash);
    m_hash = nullptr;
    m_hashMask = 0;
    m_hashValid = false;
    // Entries of packaged files point at names inside their packages, so the index and the hash
    // table are dropped before the packages close. The root table likewise goes before the pool it
    // points into.
    FreePackages();
    HeapFree(m_roots);
    m_roots = nullptr;
    m_rootCount = 0;
    m_rootCapacity = 0;
    m_executableRoot = -1;
    HeapFree(m_pool);
    m_pool = nullptr;
    m_poolUsed = 0;
    m_poolCapacity = 0;
    // A running index search has nothing left to walk.
    m_searchPattern.Clear();
    m_searchPosition = 0;
}

void FileServer::Shutdown() {
    os::ScopedLock lock(m_lock);
    m_initialized = false;
    // The packages are closed while the stream pools and the unpack thread that Init started are
    // still there. The read buffers, which Init created first, go last.
    ClearIndex();
    m_profileSearch.End();
    m_profileListing = false;
    FreeDiskStreamPool();
    FreeMemoryStreamPool();
    StopPackageUnpacking();
    ReadBuffers::FreeAll();
}

// ---- Building the index -----------------------------------------------------------

bool FileServer::ReadDataSources() {
    os::ScopedLock lock(m_lock);
    // Makes room in advance so that the pool moves less often during the scan. The result may be
    // ignored because PoolStore reserves space again for each text.
    ReservePool(kPoolReserve);

    char listPath[kDiskPathSize];
    CopyBounded(listPath, sizeof(listPath), m_dataSourceFile.c_str());
    BackslashesToSlashes(listPath);
    DiskFileStream* stream = CreateDiskFileStream(listPath, STREAM_READ);
    bool result = false;

    if (!stream || stream->HasError()) {
        // No list: the folder "data" beside it.
        char* slash = std::strrchr(listPath, '/');
        if (slash) {
            // Keeps the folder and drops the file name, so "cfg/list.txt" becomes "cfg/data"; a
            // bare file name becomes "data".
            slash[1] = 0;
        } else {
            listPath[0] = 0;
        }
        std::strcat(listPath, "data");
        m_dataSourceFile = listPath;
        if (!AddSource(listPath)) {
            KYV_LOG_ERROR("Directory 'data' is absent");
            // A stream can exist and still carry an error, so it has to be released on this path
            // too.
            if (stream) stream->Release();
            return false;
        }
        result = true;
    } else {
        const uint32_t size = stream->GetSize();
        char local[1024];
        // Lists of up to 1024 bytes use the stack buffer. Comparing the pointer with `local` later
        // decides whether there is a heap block to free.
        char* text = size <= sizeof(local) ? local : static_cast<char*>(HeapAlloc(size));
        if (!text || stream->Read(text, size) != size) {
            if (text != local) HeapFree(text);
            stream->Release();
            return false;
        }
        LexanSource source;
        if (source.InitFromMemory(text, size, listPath, 0)) {
            PathString line;
            while (!source.IsAtEnd()) {
                const char* lineStart = source.m_pos;
                source.ReadLine(line);
                // The length is measured in the source text because `line` has a fixed capacity
                // and cannot show that a line was longer. The line break does not count.
                size_t rawLength = size_t(source.m_pos - lineStart);
                if (rawLength > 0 && lineStart[rawLength - 1] == '\n') --rawLength;
                if (rawLength > PathString::kCapacity) {
                    KYV_LOG_ERROR("FileServer: data-source line too long, skipped (%.64s...)", line.c_str());
                    continue;
                }
                TrimBlanks(line);
                if (line.IsEmpty()) continue;
                if (!AddSource(line.c_str())) {
                    KYV_LOG_ERROR("File pack or directory '%s' from datasource file is absent", line.c_str());
                } else if (!(line == ".")) {
                    // True once at least one source other than a bare "." has been added. A source
                    // that fails is logged and the rest of the list is still read.
                    result = true;
                }
            }
        }
        if (text != local) HeapFree(text);
    }

    // The executable's folder last, without its sub-folders.
    const int32_t root = AddRoot(m_executableFolder[0] != 0 ? m_executableFolder : ".");
    m_executableRoot = root;
    if (root >= 0) {
        char folder[kDiskPathSize];
        CopyBounded(folder, sizeof(folder), m_roots[root]);
        ScanDirectory(folder, "*.*", false, uint32_t(std::strlen(folder)), root);
    }

    // Scanning and mounting just append entries; this one sort settles which source wins for a
    // name held more than once.
    SortIndex(true);
    if (stream) stream->Release();
    return result;
}

bool FileServer::AddSource(const char* path) {
    if (!path || !*path) return false;
    os::ScopedLock lock(m_lock);
    char disk[kDiskPathSize];
    if (!CopyBounded(disk, sizeof(disk), path)) return false;
    BackslashesToSlashes(disk);
    const os::PathKind kind = os::GetPathKind(disk);
    if (kind == os::PathKind::Missing) {
        AddRoot(disk); // keeps its place among the roots
        return false;
    }
    if (kind != os::PathKind::Folder) {
        // The owner value -1 says that the package was listed directly. One found while scanning a
        // folder gets that folder's root slot instead.
        if (EndsWithPak(disk, std::strlen(disk), 5)) return MountPackage(disk, -1);
        KYV_LOG_ERROR("FileServer do not accept direct file in Datasource.txt now (%s)", path);
        return false;
    }
    const int32_t root = AddRoot(disk);
    if (root < 0) return false;
    char folder[kDiskPathSize];
    CopyBounded(folder, sizeof(folder), m_roots[root]);
    // The root's length is passed as the prefix to cut, so names come out relative to the root:
    // with "/g/data/", 8 characters, "/g/data/Tex/A.dds" is entered as "Tex/A.dds".
    return ScanDirectory(folder, "*.*", true, uint32_t(std::strlen(folder)), root);
}

bool FileServer::ScanDirectory(const char* folder, const char* pattern, bool recurse, uint32_t prefixLength,
                               int32_t source) {
    if (!folder || !pattern) return false;
    os::ScopedLock lock(m_lock);
    return ScanLevel(folder, pattern, recurse, prefixLength, source, 0, nullptr);
}

bool FileServer::ScanLevel(const char* folder, const char* pattern, bool recurse, uint32_t prefixLength,
                           int32_t source, uint32_t depth, const ScanPath* up) {
    char base[kDiskPathSize];
    size_t baseLength = 0;
    if (folder[0] == '.' && (folder[1] == 0 || std::strlen(folder) < 2)) {
        base[0] = 0; // the current directory, with an empty prefix
    } else {
        // One byte is held back for the slash added below. Returning true after a skip lets the
        // caller go on with the neighbouring folders; false ends the whole scan.
        if (!CopyBounded(base, sizeof(base) - 1, folder)) {
            KYV_LOG_WARNING("FileServer: folder path too long, skipped (%.64s...)", folder);
            return true;
        }
        BackslashesToSlashes(base);
        baseLength = std::strlen(base);
        if (baseLength == 0 || base[baseLength - 1] != '/') {
            base[baseLength++] = '/';
            base[baseLength] = 0;
            // The prefix was counted without the added slash, which must be cut as well: folder
            // "d" with prefix 1 becomes "d/" with prefix 2, so "d/a" is entered as "a". A prefix
            // of 0 means that the folder stays part of the name.
            if (prefixLength != 0) ++prefixLength;
        }
    }

    // One search object per level; levels recurse, so it lives on the heap.
    auto* search = new os::FolderSearch;
    if (!search) {
        KYV_LOG_ERROR("FileServer: out of memory scanning '%s'", folder);
        return false;
    }
    // A folder that cannot be identified keeps the id {0, 0}, which no folder
    // entry has, and is still scanned.
    ScanPath here{up, os::FileId{0, 0}};
    os::GetFileId(baseLength > 0 ? base : ".", &here.id);
    bool ok = true;
    if (search->Begin(baseLength > 0 ? base : ".", pattern)) {
        os::FolderEntry entry;
        char full[kDiskPathSize];
        while (ok && search->Next(&entry)) {
            if (StrIEqual(entry.name, ".svn")) continue;
            const size_t nameLength = std::strlen(entry.name);
            // Two extra bytes: one for the slash appended when the entry is a folder, one for the
            // terminator.
            if (baseLength + nameLength + 2 > sizeof(full)) {
                KYV_LOG_WARNING("FileServer: path too long, skipped (%s%.64s...)", base, entry.name);
                continue;
            }
            std::memcpy(full, base, baseLength);
            std::memcpy(full + baseLength, entry.name, nameLength + 1);
            const size_t fullLength = baseLength + nameLength;

            if (entry.kind == os::PathKind::Folder) {
                if (!recurse) continue; // only files are names
                if (depth + 1 > kMaxScanDepth) {
                    KYV_LOG_WARNING("FileServer: folders nested too deeply, skipped (%s)", full);
                    continue;
                }
                // A link back to a folder on the way down would be scanned
                // below itself again and again; two such links double the
                // scan at every level.
                bool loops = false;
                for (const ScanPath* p = &here; p && !loops; p = p->up) loops = p->id == entry.id;
                if (loops) {
                    KYV_LOG_WARNING("FileServer: folder leads back to one above it, skipped (%s)", full);
                    continue;
                }
                full[fullLength] = '/';
                full[fullLength + 1] = 0;
                ok = ScanLevel(full, pattern, recurse, prefixLength, source, depth + 1, &here);
            } else if (entry.kind != os::PathKind::File) {
                continue;
            } else if (EndsWithPak(full, fullLength, 5)) {
                // A package that cannot be mounted is skipped; the scan goes on.
                MountPackage(full, source);
            } else {
                if (prefixLength > fullLength) continue;
                const char* relative = full + prefixLength;
                const size_t relativeLength = fullLength - prefixLength;
                if (relativeLength > PathString::kCapacity) {
                    KYV_LOG_WARNING("FileServer: name too long, skipped (%.64s...)", relative);
                    continue;
                }
                PathString name(relative);
                name.NormalizePath();
                if (name.IsEmpty()) continue;
                // The normalised name becomes the key, while `relative` keeps the spelling found
                // on disk, which a case-sensitive file system needs to open the file. A failure
                // here ends the scan.
                ok = AddIndexEntry(name.c_str(), source, relative);
            }
        }
    }
    delete search;
    return ok;
}

bool FileServer::MountPackage(const char* path, int32_t ownerValue) {
    if (!path) return false;
    os::ScopedLock lock(m_lock);
    Package* package = OpenPackage(path);
    if (!package) return false;
    uint32_t slot = 0;
    while (slot < m_packageCount && m_packages[slot] != nullptr) ++slot;
    if (slot == m_packageCount) {
        if (!GrowPackages(uint64_t(m_packageCount) + 1)) {
            ClosePackage(package);
            return false;
        }
        m_packages[m_packageCount++] = nullptr;
    }
    // From here the table owns the package, so a later failure must close it and empty the slot as
    // well.
    m_packages[slot] = package;
    SetPackageOwner(package, ownerValue);
    const uint32_t count = PackageEntryCount(package);
    // Room for the whole package is made before the first name is entered, so the loop below
    // cannot fail halfway and leave part of a package in the index.
    if (!GrowIndex(uint64_t(m_indexCount) + count)) {
        ClosePackage(package);
        m_packages[slot] = nullptr;
        return false;
    }
    // Packages use the negative sources: slot 0 becomes -1 and slot 2 becomes -3. The same
    // formula, -1 - source, turns the value back into the slot when a file is read.
    const int32_t source = -1 - int32_t(slot);
    InvalidateHash();
    for (uint32_t i = 0; i < count; ++i) {
        // The name is not copied into the pool; the entry points at the package's own text, so the
        // package must stay open as long as the entry exists.
        if (const char* name = PackageEntryName(package, i)) m_index[m_indexCount++] = FileIndexEntry{name, source};
    }
    return true;
}

bool FileServer::FindInPackages(const char* name, int32_t packageSlot, int32_t* foundSlot, int32_t* entryIndex) {
    if (!name) return false;
    os::ScopedLock lock(m_lock);
    // The package the index entry names is the one that wins for this name;
    // another package holding the same name must not answer for it.
    if (packageSlot < 0 || uint32_t(packageSlot) >= m_packageCount || !m_packages[packageSlot]) return false;
    // The index records just the package, not the position inside it, so the package searches its
    // own names for the entry.
    const int32_t entry = PackageFindEntry(m_packages[packageSlot], name);
    if (entry < 0) return false;
    m_lastPackage = packageSlot;
    if (foundSlot) *foundSlot = packageSlot;
    if (entryIndex) *entryIndex = entry;
    return true;
}

// ---- Lookups and reads ------------------------------------------------------------------

bool FileServer::Exists(const char* name) {
    ParsedName parsed;
    switch (ParseName(name, parsed)) {
    case NameKind::Absolute:
        // An absolute path is tested on the disk itself, and a folder counts as existing too.
        return os::GetPathKind(parsed.disk.c_str()) != os::PathKind::Missing;
    case NameKind::Relative: {
        os::ScopedLock lock(m_lock);
        // A relative name is answered from the index alone. A file put on disk after the scan
        // stays unknown until AddFile or Rescan enters it.
        return Lookup(parsed.key.c_str(), parsed.hash) >= 0;
    }
    case NameKind::Refused:
        LogRefused(name);
        return false;
    default:
        return false;
    }
}

// On success the caller receives a block taken from ReadBuffers. The size and time pointers may be
// null, and on failure none of the outputs is written.
bool FileServer::LoadFile(const char* name, void** buffer, uint32_t* size, uint64_t* time) {
    if (!name || !buffer) return false;
    ParsedName parsed;
    const NameKind kind = ParseName(name, parsed);
    if (kind == NameKind::Refused) LogRefused(name);
    if (kind != NameKind::Relative && kind != NameKind::Absolute) return false;
    // Reported before the look-up and outside the lock, so requests for files that turn out to be
    // missing are reported as well.
    ReportFileAccess(false, name);

    os::ScopedLock lock(m_lock);
    char diskPath[kDiskPathSize];
    if (kind == NameKind::Relative) {
        const int64_t at = Lookup(parsed.key.c_str(), parsed.hash);
        if (at < 0) return false;
        const FileIndexEntry& entry = m_index[at];
        if (entry.m_source < 0) {
            int32_t slot = 0;
            int32_t entryIndex = 0;
            uint32_t entrySize = 0;
            uint64_t entryTime = 0;
            if (!FindInPackages(entry.m_name, -1 - entry.m_source, &slot, &entryIndex)) return false;
            if (!PackageEntryInfo(m_packages[slot], entryIndex, &entrySize, &entryTime)) return false;
            // An empty entry still gets a block of one byte, so a successful load hands out a real
            // block while the size says 0.
            void* block = ReadBuffers::Alloc(entrySize > 0 ? entrySize : 1);
            if (!block) return false;
            if (!PackageReadEntry(m_packages[slot], block, entryIndex, entrySize)) {
                ReadBuffers::Free(block);
                return false;
            }
            *buffer = block;
            if (size) *size = entrySize;
            if (time) *time = entryTime;
            return true;
        }
        if (!RootPath(entry.m_source, DiskNameOf(entry.m_name), diskPath, sizeof(diskPath))) return false;
    } else {
        CopyBounded(diskPath, sizeof(diskPath), parsed.disk.c_str());
    }

    // A whole file is read straight into its block: a mapped stream would
    // fault each page in, copy it and unmap it again.
    const os::FileHandle file = os::OpenFileHandle(diskPath, os::FileOpenMode::Read);
    if (file == os::kInvalidFileHandle) return false;
    bool ok = false;
    uint64_t bytes = 0;
    // Sizes are 32-bit, as the streams' are.
    if (os::GetFileHandleSize(file, &bytes) && bytes <= UINT32_MAX) {
        const uint32_t fileSize = uint32_t(bytes);
        void* block = ReadBuffers::Alloc(fileSize > 0 ? fileSize : 1);
        // A file cut short since its size was taken reads fewer bytes: refused.
        if (block && os::ReadFileHandle(file, block, fileSize) == int64_t(fileSize)) {
            *buffer = block;
            if (size) *size = fileSize;
            if (time && !os::GetFileHandleTime(file, time)) *time = 0;
            ok = true;
        } else {
            ReadBuffers::Free(block);
        }
    }
    os::CloseFileHandle(file);
    return ok;
}

// A failure gives back an empty writer rather than an error code. Reading follows the index to a
// package or a root; writing goes to the indexed disk file if there is one and otherwise below
// WriteFolder.
TextFileWriter FileServer::Open(const char* name, int mode) {
    if (!name || mode < STREAM_READ || mode > STREAM_APPEND) return TextFileWriter();
    ParsedName parsed;
    const NameKind kind = ParseName(name, parsed);
    if (kind == NameKind::Refused) LogRefused(name);
    if (kind != NameKind::Relative && kind != NameKind::Absolute) return TextFileWriter();
    ReportFileAccess(mode != STREAM_READ, name);

    os::ScopedLock lock(m_lock);
    char diskPath[kDiskPathSize];
    if (kind == NameKind::Absolute) {
        CopyBounded(diskPath, sizeof(diskPath), parsed.disk.c_str());
    } else {
        const int64_t at = Lookup(parsed.key.c_str(), parsed.hash);
        if (at >= 0 && m_index[at].m_source < 0 && mode == STREAM_READ) {
            const FileIndexEntry& entry = m_index[at];
            int32_t slot = 0;
            int32_t entryIndex = 0;
            if (!FindInPackages(entry.m_name, -1 - entry.m_source, &slot, &entryIndex)) return TextFileWriter();
            uint32_t entrySize = 0;
            uint64_t entryTime = 0;
            // The entry is unpacked whole into memory, and the stream then reads from that block.
            void* block = PackageReadEntryAlloc(m_packages[slot], entryIndex, &entrySize, &entryTime);
            if (!block) return TextFileWriter();
            MemoryStream* stream = CreateMemoryStream(block, entrySize, entryTime, true);
            if (!stream) {
                // Without a stream nothing has taken over the block, so it is freed here.
                HeapFree(block);
                return TextFileWriter();
            }
            return TextFileWriter(stream, name);
        }
        // A name already indexed on disk is opened where it was found, for writing as well as for
        // reading.
        if (at >= 0 && m_index[at].m_source >= 0) {
            const FileIndexEntry& entry = m_index[at];
            if (!RootPath(entry.m_source, DiskNameOf(entry.m_name), diskPath, sizeof(diskPath))) return TextFileWriter();
        } else if (mode == STREAM_READ) {
            return TextFileWriter();
        } else {
            // A name no data folder holds (or only a package does) is written in
            // the executable's folder, never into a data folder.
            const char* folder = WriteFolder();
            if (folder) {
                // Matches folders and files that exist in another spelling, so that writing
                // "Saves/A.txt" reuses "saves/a.txt" instead of creating a second file beside it.
                if (ResolveUnder(folder, parsed.disk.c_str(), diskPath, sizeof(diskPath)) < 0) {
                    return TextFileWriter();
                }
                // Already on disk but not yet indexed: enter it now.
                if (os::GetPathKind(diskPath) == os::PathKind::File) AddFile(diskPath);
            } else {
                CopyBounded(diskPath, sizeof(diskPath), parsed.disk.c_str());
            }
        }
    }

    DiskFileStream* stream = CreateDiskFileStream(diskPath, mode);
    if (!stream) return TextFileWriter();
    if (stream->HasError()) {
        // The stream object exists even though the file did not open, so it must be given back.
        stream->Release();
        return TextFileWriter();
    }
    return TextFileWriter(stream, name);
}

bool FileServer::AddFile(const char* path) {
    ParsedName parsed;
    const NameKind kind = ParseName(path, parsed);
    switch (kind) {
    case NameKind::ForeignAbsolute:
        // A network share is accepted as it is; a drive path has no disk here.
        return parsed.key[0] == '\\' && parsed.key[1] == '\\';
    case NameKind::Refused:
        LogRefused(path);
        return false;
    case NameKind::Invalid:
        return false;
    default:
        break;
    }

    os::ScopedLock lock(m_lock);
    PathString name;
    char resolved[kDiskPathSize];
    const char* diskName = nullptr;
    int32_t slot = -1;
    if (kind == NameKind::Absolute) {
        if (os::GetPathKind(parsed.disk.c_str()) == os::PathKind::Missing) return false;
        uint32_t rest = 0;
        slot = RootOfAbsolute(parsed.key.c_str(), &rest);
        // `rest` reaching the length means that the path names the root itself, which has no name
        // to enter either.
        if (slot < 0 || rest >= parsed.key.Length()) return true; // outside every root: nothing to enter
        name.Assign(parsed.key.c_str() + rest);
        // The offset was found in the key but fits the disk form, as both have the same length.
        // With the root "/data/" the offset is 6, so "/data/Tex/A.dds" gives the name "tex\a.dds"
        // and the disk name "Tex/A.dds".
        CopyBounded(resolved, sizeof(resolved), parsed.disk.c_str() + rest);
        diskName = resolved;
    } else {
        // The first root, in root order, whose folder holds the file.
        for (uint32_t i = 0; i < m_rootCount && slot < 0; ++i) {
            if (!m_roots[i]) continue;
            if (ResolveUnder(m_roots[i], parsed.disk.c_str(), resolved, sizeof(resolved)) == 1 &&
                os::GetPathKind(resolved) == os::PathKind::File) {
                slot = int32_t(i);
                // Points behind the root inside `resolved`, which holds the spelling found on
                // disk. The loop ends as soon as a slot is set, so the buffer is not overwritten
                // before AddIndexEntry copies the text.
                diskName = resolved + std::strlen(m_roots[i]);
            }
        }
        if (slot < 0) return false;
        name = parsed.key.c_str();
    }
    // A name that is known already keeps its entry, even when that entry belongs to a package or
    // another root.
    if (Lookup(name.c_str()) >= 0) return true;
    if (!AddIndexEntry(name.c_str(), slot, diskName)) return false;
    // The look-up has just shown the name to be new, so there are no duplicates to remove; sorting
    // alone puts the appended entry in its place.
    SortIndex(false);
    return true;
}

bool FileServer::GetFullPath(const char* name, PathString& out) {
    // True means that a path could be formed, not that a file is there: an absolute name is
    // returned without looking at the disk. On false, out stays empty.
    out.Clear();
    ParsedName parsed;
    const NameKind kind = ParseName(name, parsed);
    switch (kind) {
    case NameKind::Absolute:
    case NameKind::ForeignAbsolute:
        out = parsed.disk.c_str();
        return true;
    case NameKind::Refused:
        LogRefused(name);
        return false;
    case NameKind::Invalid:
        return false;
    default:
        break;
    }

    os::ScopedLock lock(m_lock);
    char full[kDiskPathSize];
    const int64_t at = Lookup(parsed.key.c_str(), parsed.hash);
    if (at >= 0 && m_index[at].m_source >= 0 &&
        RootPath(m_index[at].m_source, DiskNameOf(m_index[at].m_name), full, sizeof(full)) &&
        os::GetPathKind(full) != os::PathKind::Missing) {
        // Checked first, so that a path too long for the PathString fails instead of coming back
        // cut short.
        if (std::strlen(full) > PathString::kCapacity) return false;
        out = full;
        return true;
    }
    // Unknown, packaged or missing on disk: new files go to the first root.
    const int32_t first = FirstRoot();
    if (first >= 0) {
        if (ResolveUnder(m_roots[first], parsed.disk.c_str(), full, sizeof(full)) < 0) return false;
    } else if (!os::GetAbsolutePath(parsed.disk.c_str(), full, sizeof(full))) {
        return false;
    }
    if (std::strlen(full) > PathString::kCapacity) return false;
    out = full;
    return true;
}

bool FileServer::FindSourceOfPath(const char* path, PathString& out) {
    out.Clear();
    ParsedName parsed;
    const NameKind kind = ParseName(path, parsed);
    if (kind == NameKind::Refused) LogRefused(path);
    if (kind == NameKind::Invalid || kind == NameKind::Refused) return false;
    // Set before the path is matched against the roots. An absolute path outside them gives false,
    // yet out then holds its whole normalised form rather than being empty.
    out = parsed.key.c_str();
    if (kind == NameKind::Relative) return true;
    if (kind != NameKind::Absolute) return false;
    os::ScopedLock lock(m_lock);
    uint32_t rest = 0;
    if (RootOfAbsolute(parsed.key.c_str(), &rest) < 0) return false;
    out.Assign(parsed.key.c_str() + rest);
    return true;
}

// ---- Searches --------------------------------------------------------------------------

const char* FileServer::FindFirst(const char* pattern) {
    // The server holds one pattern and one position, so starting a search replaces the one before
    // it, whoever started it. The names returned belong to the index and must be copied if they
    // are to outlive a change to it.
    os::ScopedLock lock(m_lock);
    m_searchPattern = pattern;
    m_searchPattern.NormalizePath();
    m_searchPosition = 0;
    m_profileListing = false;
    return FindNext();
}

const char* FileServer::FindNext() {
    os::ScopedLock lock(m_lock);
    if (m_searchPattern.IsEmpty()) return nullptr;
    while (m_searchPosition < m_indexCount) {
        // The position moves on before the match is tested, so the next call resumes behind the
        // name returned here.
        const char* name = m_index[m_searchPosition++].m_name;
        if (StrMatchWildcard(m_searchPattern.c_str(), name)) return name;
    }
    return nullptr;
}

const char* FileServer::FindProfilesFirst(const char* folder) {
    os::ScopedLock lock(m_lock);
    // Ended before the folder is checked, so that after a refused folder FindProfilesNext finds no
    // active search and returns null. The listing reads the disk rather than the index, so new
    // profiles show up without a rescan.
    m_profileSearch.End();
    m_profileListing = true;
    m_profileFolder[0] = 0;
    ParsedName parsed;
    const NameKind kind = ParseName(folder, parsed);
    if (kind == NameKind::Refused) LogRefused(folder);
    if (kind != NameKind::Relative && kind != NameKind::Absolute) return nullptr;
    size_t length = parsed.disk.Length();
    std::memcpy(m_profileFolder, parsed.disk.c_str(), length);
    // Leaves the prefix ready for joining: the folder "Saves" becomes "Saves/", and a file a.prfl
    // in it is returned as "Saves/a.prfl".
    if (length == 0 || m_profileFolder[length - 1] != '/') m_profileFolder[length++] = '/';
    m_profileFolder[length] = 0;
    if (!m_profileSearch.Begin(m_profileFolder, "*.prfl")) return nullptr;
    return FindProfilesNext();
}

const char* FileServer::FindProfilesNext() {
    os::ScopedLock lock(m_lock);
    if (!m_profileSearch.IsActive()) return nullptr;
    os::FolderEntry entry;
    while (m_profileSearch.Next(&entry)) {
        if (entry.kind == os::PathKind::File) return FormatTemp("%s%s", m_profileFolder, entry.name);
    }
    m_profileSearch.End();
    return nullptr;
}

bool FileServer::CreateDirectoryTree(const char* path) {
    if (!path || !*path) return false;
    char copy[kDiskPathSize];
    if (!CopyBounded(copy, sizeof(copy), path)) return false;
    BackslashesToSlashes(copy);
    // The quick way, which is enough when the parent folder is there already. If the path exists,
    // it may still be a file, so its kind decides the result.
    if (::mkdir(copy, 0777) == 0) return true;
    if (errno == EEXIST) return os::GetPathKind(copy) == os::PathKind::Folder;
    // Create every level from the top down; levels that exist already are fine.
    bool ok = true;
    const size_t length = std::strlen(copy);
    // Runs up to the terminator so that the last part is created too. For "a/b" it creates "a" at
    // the slash and "a/b" at the end.
    for (size_t i = 1; i <= length; ++i) {
        if (i < length && copy[i] != '/') continue;
        // Passes over repeated and trailing slashes, where there is no new part to create.
        if (copy[i - 1] == '/') continue;
        const char saved = copy[i];
        copy[i] = 0;
        if (::mkdir(copy, 0777) != 0 && errno != EEXIST) ok = false;
        copy[i] = saved;
    }
    // The final test catches a plain file that already has the wanted name, since the loop accepts
    // EEXIST without looking at what exists.
    return ok && os::GetPathKind(copy) == os::PathKind::Folder;
}

// ---- Queries ------------------------------------------------------------------------------

uint32_t FileServer::GetIndexCount() {
    os::ScopedLock lock(m_lock);
    return m_indexCount;
}

bool FileServer::FindEntry(const char* name, FileIndexEntry* entry) {
    if (!name) return false;
    os::ScopedLock lock(m_lock);
    // The name goes to the look-up without ParseName, so it must already be in key form: lower
    // case with backslashes.
    const int64_t at = Lookup(name);
    if (at < 0) return false;
    if (entry) *entry = m_index[at];
    return true;
}

uint32_t FileServer::GetRootCount() {
    os::ScopedLock lock(m_lock);
    // Counts empty places as well, so a slot below this number can still have a null path.
    return m_rootCount;
}

const char* FileServer::GetRootPath(int32_t slot) {
    os::ScopedLock lock(m_lock);
    if (slot < 0 || uint32_t(slot) >= m_rootCount) return nullptr;
    // The text lies in the pool, so the pointer ends with the next pool growth or with ClearIndex;
    // copy it to keep it.
    return m_roots[slot];
}

uint32_t FileServer::GetPackageCount() {
    os::ScopedLock lock(m_lock);
    return m_packageCount;
}

// ---- The program's server --------------------------------------------------------------

void SetFileAccessLog(FileAccessLogFn log) { g_fileAccessLog.store(log, std::memory_order_release); }

FileServer* GetFileServer() {
    // Built on first use and never destroyed, so that no exit-time destructor
    // of another object can find it gone; the application shuts it down.
    alignas(FileServer) static unsigned char s_storage[sizeof(FileServer)];
    // The language initialises a function-local static once, even when several threads arrive
    // together. Placement into raw storage means that no destructor is registered, so releasing
    // the tables is left to Shutdown.
    static FileServer* s_server = new (s_storage) FileServer();
    return s_server;
}

const char* FindProfilesFirst(const char* folder) { return GetFileServer()->FindProfilesFirst(folder); }
const char* FindProfilesNext() { return GetFileServer()->FindProfilesNext(); }
bool CreateDirectoryTree(const char* path) { return FileServer::CreateDirectoryTree(path); }

} // namespace kyv
