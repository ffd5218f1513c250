// Loading a large serialized file of many small objects (opened, every object read,
// integrated and woken through the persistent manager) against two baselines in
// the same run: one read of the same bytes from the file (the share of the
// disk-read bandwidth the loader keeps), and a plain C++ loader that reads the
// same file in the same byte layout into `new`-ed objects with their names and
// texts, their IDs in a std::vector indexed by path ID. Goal: our load at most 2x
// the plain loader's time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

namespace
{
const size_t kTargetBytes = 50u << 20;
const size_t kTextBytes = 64;
std::string s_Path;
size_t s_FileBytes = 0;
size_t s_ObjectCount = 0;

void WriteBenchFile()
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    s_Path = std::string(folder) + "/sedge-bench-" + std::to_string(getpid()) + ".assets";
    // One object stores a name, a 64-byte text and their lengths: about 100 bytes.
    const size_t count = kTargetBytes / (kTextBytes + 40);
    SerializedFileWriter writer(s_Path.c_str());
    dynamic_array<TextAsset*> objects(kMemTempAlloc);
    core::string text(kTextBytes, 'x');
    for (size_t i = 0; i < count; ++i)
    {
        TextAsset* t = Object::Produce<TextAsset>();
        t->SetName(("text " + std::to_string(i)).c_str());
        t->SetScriptText(text);
        writer.AddObject(*t, int64_t(i) + 1);
        objects.push_back(t);
    }
    if (!writer.WriteToFile(s_Path.c_str()))
        std::abort();
    for (TextAsset* t : objects)
    {
        GetPersistentManager().MakeObjectUnpersistent(t->GetInstanceID(), kDontDestroyFromFile);
        DeleteObjectAndUnregister(t);
    }
    GetPersistentManager().CloseFile(s_Path.c_str(), true);
    s_ObjectCount = count;
    FILE* f = std::fopen(s_Path.c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    s_FileBytes = size_t(std::ftell(f));
    std::fclose(f);
}

// The baseline: the file's bytes in one read.
void ReadBytes(benchmark::State& state)
{
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    // Touched before timing: the first-touch page faults of a fresh 50 MB buffer
    // would otherwise swing the baseline by a factor of thirty between runs.
    buffer.resize_initialized(s_FileBytes, 0);
    for (auto _ : state)
    {
        FILE* f = std::fopen(s_Path.c_str(), "rb");
        const size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
        std::fclose(f);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_FileBytes));
}

void LoadWholeFile(benchmark::State& state)
{
    PersistentManager& pm = GetPersistentManager();
    for (auto _ : state)
    {
        if (!pm.LoadFileCompletely(s_Path.c_str()))
            state.SkipWithError("load failed");
        state.PauseTiming();
        dynamic_array<Object*> loaded(kMemTempAlloc);
        Object::CollectObjectsOfType(TextAsset::GetTypeStatic(), loaded);
        if (loaded.size() != s_ObjectCount)
            state.SkipWithError("not every object loaded");
        for (Object* o : loaded)
            DeleteObjectAndUnregister(o);
        pm.CloseFile(s_Path.c_str(), true);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_FileBytes));
    state.counters["objects"] = double(s_ObjectCount);
}

// --- the plain loader

struct PlainObject
{
    virtual ~PlainObject() = default;
    virtual void Awake() {}
    int32_t instanceID = 0;
    std::string name;
};
struct PlainTextAsset : PlainObject
{
    void Awake() override { awake = true; }
    std::string text;
    bool awake = false;
};

uint32_t BigEndian32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

template<class T>
T Get(const uint8_t*& p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    p += sizeof(T);
    return v;
}

// A length-prefixed string, then alignment to 4 from the object's start.
std::string GetAlignedString(const uint8_t* begin, const uint8_t*& p)
{
    const uint32_t n = Get<uint32_t>(p);
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    p = begin + ((p - begin + 3) & ~ptrdiff_t(3));
    return s;
}

// Reads the file (little-endian, every object a TextAsset) into `new`-ed objects;
// ids[pathID] is the object's ID. False on a file it does not understand.
bool PlainLoad(const char* path, std::vector<uint8_t>& bytes, std::vector<int32_t>& ids,
    std::vector<PlainObject*>& objects)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    bytes.resize(s_FileBytes);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    if (n != bytes.size() || bytes[16] != 0)
        return false;
    const uint32_t dataOffset = BigEndian32(bytes.data() + 12);
    const uint8_t* meta = bytes.data() + kSerializedFileHeaderSize;
    const uint8_t* p = meta;
    p += std::strlen(reinterpret_cast<const char*>(p)) + 1; // engine version
    Get<int32_t>(p);                                        // build target
    const bool trees = Get<uint8_t>(p) != 0;
    const int32_t typeCount = Get<int32_t>(p);
    for (int32_t t = 0; t < typeCount; ++t)
    {
        const int32_t classID = Get<int32_t>(p);
        p += 1 + 2 + 16 + (classID == -1 || classID == kClassMonoBehaviour ? 16 : 0);
        if (trees)
        {
            const uint32_t nodes = Get<uint32_t>(p);
            const uint32_t strings = Get<uint32_t>(p);
            p += size_t(nodes) * sizeof(TypeTreeNode) + strings;
        }
    }
    const int32_t objectCount = Get<int32_t>(p);
    ids.assign(size_t(objectCount) + 1, 0);
    objects.reserve(size_t(objectCount));
    int32_t nextID = 0;
    for (int32_t i = 0; i < objectCount; ++i)
    {
        p = meta + ((p - meta + 3) & ~ptrdiff_t(3));
        const int64_t pathID = Get<int64_t>(p);
        const uint32_t start = Get<uint32_t>(p);
        const uint32_t size = Get<uint32_t>(p);
        Get<uint32_t>(p); // type index
        if (pathID < 0 || uint64_t(pathID) >= ids.size() || uint64_t(dataOffset) + start + size > bytes.size())
            return false;
        const uint8_t* object = bytes.data() + dataOffset + start;
        const uint8_t* q = object;
        PlainTextAsset* asset = new PlainTextAsset;
        asset->name = GetAlignedString(object, q);
        asset->text = GetAlignedString(object, q);
        if (q != object + size)
        {
            delete asset;
            return false;
        }
        asset->instanceID = nextID += 2;
        ids[size_t(pathID)] = asset->instanceID;
        objects.push_back(asset);
    }
    for (PlainObject* o : objects)
        o->Awake();
    return true;
}

void PlainLoader(benchmark::State& state)
{
    std::vector<uint8_t> bytes;
    bytes.resize(s_FileBytes); // touched before timing, as for ReadBytes
    std::memset(bytes.data(), 0, bytes.size());
    for (auto _ : state)
    {
        std::vector<int32_t> ids;
        std::vector<PlainObject*> objects;
        if (!PlainLoad(s_Path.c_str(), bytes, ids, objects) || objects.size() != s_ObjectCount)
            state.SkipWithError("plain load failed");
        state.PauseTiming();
        for (PlainObject* o : objects)
            delete o;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s_FileBytes));
    state.counters["objects"] = double(s_ObjectCount);
}

BENCHMARK(ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LoadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
}

int main(int argc, char** argv)
{
    static const char* args[] = {"bench-serialize", "-batchmode"};
    SetupArgv(2, args);
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    WriteBenchFile();

    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double read = reporter.RealTimeNs("ReadBytes"), load = reporter.RealTimeNs("LoadWholeFile"), plain = reporter.RealTimeNs("PlainLoader");
    std::printf("\nLoading %zu objects (%.1f MB) against one read of the file's bytes "
                "(ratio = read time / load time: the share of the read bandwidth kept)\n",
        s_ObjectCount, double(s_FileBytes) / (1 << 20));
    if (read > 0 && load > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.3f\n", "whole-file load", load / 1e6, read / 1e6, read / load);
    std::printf("\nAgainst the plain C++ loader (ratio = our time / its time; goal at most 2)\n");
    if (plain > 0 && load > 0)
        std::printf("%-28s %9.2f ms %9.2f ms %8.2f   (%.0f ns / %.0f ns per object)\n", "whole-file load",
            load / 1e6, plain / 1e6, load / plain, load / double(s_ObjectCount), plain / double(s_ObjectCount));
    std::remove(s_Path.c_str());
    return 0;
}
