// Reading every file of a 200 MB data set from a package (with and without
// the unpack thread) against reading the same files from a directory, in the
// same run. The data set is generated under /tmp on first use and removed at
// exit.
#include "core/Package.h"
#include "core/PackageWriter.h"
#include "core/ReadBuffers.h"
#include "core/Stream.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kTotalBytes = 200ull << 20;

// The names are relative to folder and serve as the package's entry names too, so both kinds of
// run read the same files. The flag ok stays false until the package has been written, and the
// benchmarks skip themselves without it.
struct DataSet {
    std::string folder;
    std::string package;
    std::vector<std::string> names;
    uint32_t largest = 0;
    uint64_t bytes = 0;
    bool ok = false;
};

// Game-like data: mostly compressible text and tables, some noise.
std::vector<uint8_t> MakeFile(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    const char* words = "vehicle wheel engine track armour turret boost mesh bone skin ";
    // Seed 0 starts from 7, because xorshift would stay at zero forever.
    uint32_t x = seed * 2654435761u + 7;
    // Files 0, 5, 10 and so on are pure noise, which barely compresses.
    const bool noisy = seed % 5 == 0;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // In the other files about one byte in eight is noise. The rest come from the 62
        // characters of words, at a position nudged forward by 0 to 3 so that the text does not
        // repeat exactly.
        data[i] = (noisy || (x & 7) == 0) ? uint8_t(x >> 24) : uint8_t(words[(i + (x & 3)) % 62]);
    }
    return data;
}

void RemoveDataSet();

// Builds the set on the first call and returns the same object afterwards. The made flag is set
// before the work starts, so a failed build is not retried and the exit handler's call cannot
// start a new one.
DataSet& GetDataSet() {
    static DataSet set;
    static bool made = false;
    if (made) return set;
    made = true;
    kyv::ReadBuffers::Create();
    kyv::StartUnpackThread();
    // mkdtemp overwrites the X's in place, so this has to be a writable array.
    char pattern[] = "/tmp/kyv_package_bench_XXXXXX";
    if (!mkdtemp(pattern)) return set;
    set.folder = std::string(pattern) + "/data";
    set.package = std::string(pattern) + "/data.pak";
    // Registered before any file is written, so a build that stops halfway is still removed. The
    // handler runs before set is destroyed, because set was constructed first.
    std::atexit(RemoveDataSet);

    const size_t sizes[] = {16 << 10, 200 << 10, 1 << 20, (5 << 20) / 2, 600 << 10, 3000};
    kyv::PackageWriter writer;
    // Stops at the first file that reaches the total. The six sizes add up to 4,508,600 bytes, so
    // 46 rounds and four more files make 280 files and 211,286,800 bytes.
    for (uint32_t i = 0; set.bytes < kTotalBytes; ++i) {
        const size_t size = sizes[i % 6];
        const std::string name = "dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
        const std::string path = set.folder + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        const std::vector<uint8_t> data = MakeFile(size, i);
        // The temporary stream closes at the end of this statement, so the data is flushed before
        // the writer gets the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
        if (!writer.AddDiskFile(name.c_str(), path.c_str())) return set;
        set.names.push_back(name);
        set.bytes += size;
        if (size > set.largest) set.largest = uint32_t(size);
    }
    set.ok = writer.Write(set.package.c_str());
    if (!set.ok) std::fprintf(stderr, "package bench: %s\n", writer.GetError().c_str());
    return set;
}

void RemoveDataSet() {
    DataSet& set = GetDataSet();
    // The parent of folder is the temporary directory, so the package beside it goes as well.
    if (!set.folder.empty()) std::filesystem::remove_all(std::filesystem::path(set.folder).parent_path());
}

void ReadPackage(benchmark::State& state, bool threaded) {
    DataSet& set = GetDataSet();
    if (!set.ok) {
        state.SkipWithError("no data set");
        return;
    }
    if (threaded)
        kyv::StartUnpackThread();
    else
        kyv::StopUnpackThread();
    kyv::Package package;
    if (!package.Open(set.package.c_str())) {
        state.SkipWithError("package does not open");
        return;
    }
    std::vector<uint8_t> buffer(set.largest);
    // The package is opened once, outside the timed loop, while the directory run opens each file
    // inside its loop.
    for (auto _ : state) {
        for (uint32_t i = 0; i < package.GetEntryCount(); ++i) {
            if (!package.ReadEntry(buffer.data(), int32_t(i), uint32_t(buffer.size()))) {
                state.SkipWithError("entry does not read");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    // Counts unpacked bytes, which keeps the rate comparable with the directory's.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.bytes));
    kyv::StartUnpackThread();
}

void BM_PackageWithUnpackThread(benchmark::State& state) {
    ReadPackage(state, true);
}
void BM_PackageInflatedByReader(benchmark::State& state) {
    ReadPackage(state, false);
}

// As the file server reads a directory file: a mapped disk stream, read whole.
void BM_Directory(benchmark::State& state) {
    DataSet& set = GetDataSet();
    if (!set.ok) {
        state.SkipWithError("no data set");
        return;
    }
    std::vector<uint8_t> buffer(set.largest);
    for (auto _ : state) {
        for (const std::string& name : set.names) {
            const std::string path = set.folder + "/" + name;
            kyv::DiskFileStream* stream = kyv::CreateDiskFileStream(path.c_str(), kyv::STREAM_READ);
            // The order matters: the stream is tested for null before it is used, and a short read
            // counts as a failure.
            if (!stream || stream->HasError() ||
                stream->Read(buffer.data(), stream->GetSize()) != stream->GetSize()) {
                if (stream) stream->Release();
                state.SkipWithError("file does not read");
                return;
            }
            stream->Release();
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.bytes));
}

// Wall-clock time is needed because the default CPU time covers only the benchmark's own thread
// and would miss work done on the unpack thread.
BENCHMARK(BM_PackageWithUnpackThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PackageInflatedByReader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Directory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
