// Reading an LZ4 archive through the file system (the archive file system over
// the archive storage reader, opened and read like any file) against liblz4
// decompressing the same blocks in a loop from memory. The summary prints the
// bandwidth of both and the ratio (baseline time / our time; the goal is 0.8 or more).
#include <benchmark/benchmark.h>

#include <lz4.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/ArchiveFileSystem/ArchiveFileSystem.h"
#include "Runtime/VirtualFileSystem/FileAccessor.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Tools/ArchiveWriter/ArchiveWriter.h"

namespace
{
// Writes a temporary archive of generated data, mounts it, and times reading its nodes with three
// read sizes against decoding the same stored blocks from memory. One fixture owns the folder, the
// mounted file system and the baseline's copies of the blocks, and every benchmark reaches it
// through a global pointer. The reporter keeps median times, from which main prints bandwidths and
// ratios. The fixture must be created after the virtual file system and deleted before it.
const size_t kNodeSize = 16u << 20;   // four nodes of 16 MiB
const int kNodeCount = 4;
const uint32_t kBlockSize = 128u << 10;

// Data that LZ4 compresses about as well as serialized assets: runs, repeated
// records and noise.
std::vector<uint8_t> MakeData(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    uint32_t record[16];
    for (size_t i = 0; i < size;)
    {
        const uint32_t r = random();
        // About one draw in four replaces the 64-byte record; the others repeat it, which gives
        // LZ4 its matches.
        if ((r & 3) == 0)
        {
            // The mask zeroes two bytes of every four, leaving short regular gaps in the new
            // record.
            for (uint32_t& word : record)
                word = random() & 0x00ff00ffu;
        }
        // The last copy is cut to the space left, so a size that is not a multiple of 64 stays in
        // bounds.
        const size_t n = std::min(sizeof(record), size - i);
        memcpy(bytes.data() + i, record, n);
        // One byte per copy is disturbed by the top bits of r, which are separate from the two
        // bits that chose the record.
        bytes[i] ^= uint8_t(r >> 24);
        i += n;
    }
    return bytes;
}

// Holds everything the benchmarks read; the constructor ends the process if the archive cannot be
// written or mounted.
struct Fixture
{
    std::string folder;
    std::string archivePath;
    uint64_t totalBytes = 0;
    // The baseline's input: every stored block with its decoded size.
    std::vector<std::vector<char>> blocks;
    std::vector<int> blockSizes;
    ArchiveFileSystem* fileSystem = nullptr;

    Fixture()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
        char pattern[] = "/tmp/sedge-bench-archive-XXXXXX";
        folder = mkdtemp(pattern);
        archivePath = folder + "/data.sedge3d";
        std::vector<archive_writer::ArchiveEntry> entries;
        for (int i = 0; i < kNodeCount; ++i)
        {
            archive_writer::ArchiveEntry entry;
            // ReadThroughFileSystem builds the same names, level0 to level3, under the folder
            // given to the file system.
            entry.path = "level" + std::to_string(i);
            entry.data = MakeData(kNodeSize, uint32_t(i + 1));
            totalBytes += entry.data.size();
            entries.push_back(std::move(entry));
        }
        archive_writer::ArchiveWriteOptions options;
        options.blockCompression = archive_writer::kBlockLz4HC;
        options.blockSize = kBlockSize;
        std::vector<uint8_t> bytes;
        archive_writer::ArchiveLayout layout;
        if (!archive_writer::WriteArchive(entries, options, bytes, nullptr, &layout) ||
            !archive_writer::WriteBytesToFile(archivePath, bytes))
        {
            fprintf(stderr, "cannot write %s\n", archivePath.c_str());
            exit(1);
        }
        // Stored blocks lie end to end from dataStart, so each begins where the previous one
        // stopped: with stored sizes 50000 and 60000, the second covers dataStart + 50000 up to
        // dataStart + 110000.
        uint64_t at = layout.dataStart;
        for (const archive_writer::ArchiveBlockRecord& block : layout.blocks)
        {
            blocks.emplace_back(bytes.begin() + long(at), bytes.begin() + long(at + block.storedSize));
            blockSizes.push_back(int(block.uncompressedSize));
            at += block.storedSize;
        }
        fileSystem = new ArchiveFileSystem(kMemFile, folder.c_str());
        if (!fileSystem->MountArchive(archivePath.c_str(), nullptr))
        {
            fprintf(stderr, "cannot mount %s\n", archivePath.c_str());
            exit(1);
        }
        VirtualFileSystemInstance()->Mount(fileSystem);
    }

    // Undoes the constructor in order: the file system is unmounted before it is deleted, and the
    // file is removed before its folder, since rmdir needs an empty one.
    ~Fixture()
    {
        VirtualFileSystemInstance()->Unmount(fileSystem);
        delete fileSystem;
        unlink(archivePath.c_str());
        rmdir(folder.c_str());
    }
};

Fixture* g_Fixture = nullptr;

// The median real and CPU times of each benchmark. On a busy machine the CPU
// time (the process's own work) is the steadier measure of the two.
class ArchiveReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median")
                continue;
            std::string name = run.benchmark_name();
            // Run names look like BM_Lz4Loop/repeats:5_median, and main looks up the part before
            // the slash. The slash comes from Repetitions on each registration; without one, find
            // returns npos and resize throws.
            name.resize(name.find('/'));
            // Dividing by units per second gives seconds: 12.5 ms / 1000 = 0.0125.
            const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
            times[name] = { run.GetAdjustedRealTime() / unit, run.GetAdjustedCPUTime() / unit };
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> times; // seconds: real, CPU
};

// Every node opened and read in pieces of `chunk` bytes through a FileAccessor.
void ReadThroughFileSystem(benchmark::State& state, uint64_t chunk)
{
    std::vector<uint8_t> buffer(chunk);
    for (auto _ : state)
    {
        uint64_t total = 0;
        for (int i = 0; i < kNodeCount; ++i)
        {
            // Declared inside the loop, so the cost of opening each node is part of the measured
            // time.
            FileAccessor file;
            const std::string path = g_Fixture->folder + "/level" + std::to_string(i);
            if (!file.Open(path.c_str(), kReadPermission))
            {
                state.SkipWithError("open failed");
                return;
            }
            uint64_t got = 0;
            // Steps by the bytes actually read, so short reads are fine. With pieces of 100000 a
            // node takes 167 full reads and a last one that yields 77216 bytes.
            for (uint64_t offset = 0; offset < kNodeSize; offset += got)
            {
                // A read of zero bytes counts as a failure, because offset would stop moving and
                // the loop would never end.
                if (!file.ReadAt(offset, chunk, buffer.data(), got) || got == 0)
                {
                    state.SkipWithError("read failed");
                    return;
                }
                total += got;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_Fixture->totalBytes));
}

// One block per read, decoded straight into the caller's buffer, as the baseline does.
void BM_FileSystemWholeBlocks(benchmark::State& state)
{
    ReadThroughFileSystem(state, kBlockSize);
}

// Eight blocks per read: the destination no longer stays in the cache between blocks.
void BM_FileSystemLargeReads(benchmark::State& state)
{
    ReadThroughFileSystem(state, 1u << 20);
}

// 100000 does not divide the 131072-byte block, so many reads cross a block boundary: the second
// covers 100000 to 199999 and passes 131072.
void BM_FileSystemOddPieces(benchmark::State& state)
{
    ReadThroughFileSystem(state, 100000);
}

void BM_Lz4Loop(benchmark::State& state)
{
    // Every block is decoded over the previous one in this single block-sized buffer.
    std::vector<char> buffer(kBlockSize);
    for (auto _ : state)
    {
        for (size_t i = 0; i < g_Fixture->blocks.size(); ++i)
        {
            const std::vector<char>& block = g_Fixture->blocks[i];
            // Equal stored and decoded sizes mark a block kept uncompressed, which must be copied
            // because it is not an LZ4 stream.
            if (int(block.size()) == g_Fixture->blockSizes[i])
                memcpy(buffer.data(), block.data(), block.size()); // stored raw
            else if (LZ4_decompress_safe(block.data(), buffer.data(), int(block.size()), g_Fixture->blockSizes[i]) <= 0)
            {
                state.SkipWithError("decode failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_Fixture->totalBytes));
}

// The reporter depends on these settings: five repetitions produce the median it collects and the
// name suffix it cuts off.
BENCHMARK(BM_FileSystemWholeBlocks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FileSystemLargeReads)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FileSystemOddPieces)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Lz4Loop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    // The constructor mounts into the virtual file system, so it runs after the setup calls above
    // and before any benchmark.
    g_Fixture = new Fixture();

    ArchiveReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double mb = double(g_Fixture->totalBytes) / (1024.0 * 1024.0);
    uint64_t stored = 0;
    for (const std::vector<char>& block : g_Fixture->blocks)
        stored += block.size();
    std::printf("\n%.0f MiB in %zu LZ4 blocks of %u KiB, %.1f MiB stored (read from the file by ours, in memory for the baseline)\n",
        mb, g_Fixture->blocks.size(), kBlockSize >> 10, double(stored) / (1024.0 * 1024.0));
    // A benchmark that did not run gets a zero pair from operator[], which the check in the loop
    // turns into a skipped row.
    const auto baseline = reporter.times["BM_Lz4Loop"];
    for (const char* name : { "BM_FileSystemWholeBlocks", "BM_FileSystemLargeReads", "BM_FileSystemOddPieces" })
    {
        const auto ours = reporter.times[name];
        if (ours.first <= 0.0 || baseline.first <= 0.0)
            continue;
        // Times are per pass over all 64 MiB: 0.020 s is 3200 MiB/s, and a baseline of 0.016 s is
        // 4000 MiB/s, giving a ratio of 0.80. Higher is better for the file system.
        std::printf("%-26s %6.0f MiB/s (liblz4 loop %6.0f MiB/s): ratio %.2f real, %.2f CPU (goal 0.80)\n", name,
            mb / ours.first, mb / baseline.first, baseline.first / ours.first, baseline.second / ours.second);
    }

    // The destructor still calls VirtualFileSystemInstance to unmount, so it has to run before the
    // next line.
    delete g_Fixture;
    DestroyVirtualFileSystem();
    CallRuntimeCleanups();
    benchmark::Shutdown();
    return 0;
}
