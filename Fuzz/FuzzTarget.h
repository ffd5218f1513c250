#pragma once
// One fuzz target per reader of outside data. A target's source is built two ways:
// - in the fuzz build (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer)
//   as its own program, the body being LLVMFuzzerTestOneInput;
// - in every other build into the replay driver, which feeds it the checked-in
//   inputs of Fuzz/corpus/<Name>/ under the CTest label "fuzz".
//
//     SEDGE_FUZZ_TARGET(BootConfig)
//     {
//         ... read (data, size) ...
//         return 0;
//     }
//
// A target whose first input would start something slow (the script runtime, the
// game) starts it beforehand, once, after the engine:
//     SEDGE_FUZZ_INIT(BootConfig) { ... }
//
// A target may also write seed inputs made by our own writers:
//     SEDGE_FUZZ_SEEDS(BootConfig) { writer("name", bytes, size); }
// ("SedgeFuzzReplay --seeds BootConfig <folder>" writes them).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef int (*FuzzFunction)(const uint8_t* data, size_t size);
typedef std::function<void(const char* name, const void* data, size_t size)> FuzzSeedWriter;
typedef void (*FuzzSeedFunction)(const FuzzSeedWriter& write);
typedef void (*FuzzInitFunction)();

struct FuzzTargetInfo
{
    const char* name;
    FuzzFunction function;
    FuzzSeedFunction seeds;
    FuzzInitFunction init;
};

// The targets linked into this program (the replay driver holds all of them).
std::vector<FuzzTargetInfo>& GetFuzzTargets();

struct FuzzTargetRegistration
{
    FuzzTargetRegistration(const char* name, FuzzFunction function);
};
struct FuzzSeedRegistration
{
    FuzzSeedRegistration(const char* name, FuzzSeedFunction seeds);
};
struct FuzzInitRegistration
{
    FuzzInitRegistration(const char* name, FuzzInitFunction init);
};

// Starts the core runtime and the engine without graphics once per process, with
// the log silenced (targets feed damaged data: errors are expected).
void EnsureFuzzEngine();
// Lines the engine logged since it started (the log goes nowhere else).
uint64_t GetFuzzLoggedLines();
// As the player shuts down: unreachable script objects release their native
// parts, then the runtime's clean-ups free what they keep. Call before main
// returns (after it, function-local statics may already be gone).
void ShutdownFuzzEngine();
// Has `cleanup` run first of the engine's clean-ups, while all it may touch
// (the script runtime among them) still runs: for what a target keeps from
// its start over all its inputs.
void RunFirstAtFuzzEngineCleanup(void (*cleanup)(void*));

// A scratch file of this process (in memory-backed storage when there is some),
// holding the given bytes; the path stays the same for the whole process.
const char* WriteFuzzScratchFile(const char* name, const uint8_t* data, size_t size);

class Object;
struct TypeRecord;
// A fresh object of the class with `data` read into it by reader 0 (sequential),
// 1 (tolerant, against the class's own tree) or 2 (tolerant, byte-swapped); null
// when the class cannot be made. The caller deletes it (DeleteObjectAndUnregister).
Object* ReadFuzzObject(const TypeRecord* type, int reader, const uint8_t* data, size_t size);
template<class T>
T* ReadFuzzObject(int reader, const uint8_t* data, size_t size)
{
    return static_cast<T*>(ReadFuzzObject(T::GetTypeStatic(), reader, data, size));
}
// A seed input: the selector byte, then the object's stored bytes.
void WriteFuzzObjectSeed(const FuzzSeedWriter& write, const char* name, uint8_t selector, Object& object);

// After each input of a fuzz program: keeps the leak checker's view of the
// script collector's heap current.
void FuzzInputDone();

// For targets that make script objects: a full collection, then the finalizers of
// what it found unreachable, so the native parts of an input's script objects are
// freed within the input. libFuzzer then counts as many frees as mallocs and runs
// its leak check (a scan of the whole collector heap) only where memory stayed.
// Without those checks (-detect_leaks=0) only the pending finalizers run: the
// collector's own collections free the rest. Call it after the function that
// held the input's objects has returned.
void CollectFuzzScriptObjects();

// Destroys every object that came from a file, game objects first (they take their
// components along), the rest through `destroyOther`, and closes the files.
void DestroyFuzzObjectsFromFiles(void (*destroyOther)(Object*));

// A target's own checks over large outputs (every pixel, every vertex): traced
// for coverage they cost more than the reader they check and guide nothing.
#if defined(SEDGE_FUZZ_ENTRY)
#define SEDGE_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define SEDGE_FUZZ_UNTRACED
#endif

#define SEDGE_FUZZ_CONCAT_(a, b) a##b
#define SEDGE_FUZZ_CONCAT(a, b) SEDGE_FUZZ_CONCAT_(a, b)

#if defined(SEDGE_FUZZ_ENTRY)
#define SEDGE_FUZZ_TARGET(Name) \
    static int SedgeFuzz_##Name(const uint8_t* data, size_t size); \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) \
    { \
        EnsureFuzzEngine(); \
        const int result = SedgeFuzz_##Name(data, size); \
        FuzzInputDone(); \
        return result; \
    } \
    static int SedgeFuzz_##Name(const uint8_t* data, size_t size)
#else
#define SEDGE_FUZZ_TARGET(Name) \
    static int SedgeFuzz_##Name(const uint8_t* data, size_t size); \
    static FuzzTargetRegistration SEDGE_FUZZ_CONCAT(s_FuzzTarget_, Name)(#Name, &SedgeFuzz_##Name); \
    static int SedgeFuzz_##Name(const uint8_t* data, size_t size)
#endif

#define SEDGE_FUZZ_INIT(Name) \
    static void SedgeFuzzInit_##Name(); \
    static FuzzInitRegistration SEDGE_FUZZ_CONCAT(s_FuzzInit_, Name)(#Name, &SedgeFuzzInit_##Name); \
    static void SedgeFuzzInit_##Name()

#define SEDGE_FUZZ_SEEDS(Name) \
    static void SedgeFuzzSeeds_##Name(const FuzzSeedWriter& write); \
    static FuzzSeedRegistration SEDGE_FUZZ_CONCAT(s_FuzzSeeds_, Name)(#Name, &SedgeFuzzSeeds_##Name); \
    static void SedgeFuzzSeeds_##Name(const FuzzSeedWriter& write)
