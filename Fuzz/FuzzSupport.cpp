#include "Fuzz/FuzzTarget.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(SEDGE_FUZZ_ENTRY)
#include <gc/gc_mark.h>
#include <sanitizer/lsan_interface.h>
#endif

#include "Platform/ScriptRuntime/Runtime.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTreeCache.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"

std::vector<FuzzTargetInfo>& GetFuzzTargets()
{
    static std::vector<FuzzTargetInfo> s_Targets;
    return s_Targets;
}

static FuzzTargetInfo& FindOrAddTarget(const char* name)
{
    for (FuzzTargetInfo& t : GetFuzzTargets())
        if (std::strcmp(t.name, name) == 0)
            return t;
    GetFuzzTargets().push_back(FuzzTargetInfo{name, nullptr, nullptr, nullptr});
    return GetFuzzTargets().back();
}

FuzzTargetRegistration::FuzzTargetRegistration(const char* name, FuzzFunction function)
{
    FindOrAddTarget(name).function = function;
}

FuzzSeedRegistration::FuzzSeedRegistration(const char* name, FuzzSeedFunction seeds)
{
    FindOrAddTarget(name).seeds = seeds;
}

FuzzInitRegistration::FuzzInitRegistration(const char* name, FuzzInitFunction init)
{
    FindOrAddTarget(name).init = init;
}

static std::atomic<uint64_t> s_LoggedLines{0};

uint64_t GetFuzzLoggedLines()
{
    return s_LoggedLines.load(std::memory_order_relaxed);
}

void RunFirstAtFuzzEngineCleanup(void (*cleanup)(void*))
{
    // Started last, stopped first; a node per caller, for the whole process.
    static RuntimeInitializerNode s_Nodes[8];
    static size_t s_Used = 0;
    if (s_Used == std::size(s_Nodes))
        __builtin_trap();
    RegisterRuntimeInitializer(s_Nodes[s_Used++], nullptr, cleanup, INT32_MAX, nullptr);
    CallRuntimeInitializers();
}

void ShutdownFuzzEngine()
{
    CollectManagedGarbageAndFinalize();
    // Script objects the collector still sees as reachable (a stale word on the
    // stack is enough) would keep their native parts past the leak check.
    sr::RunAllFinalizers();
    CallRuntimeCleanups();
}

// Off when libFuzzer runs without its leak checks after inputs (-detect_leaks=0):
// the collection is there only for those checks, and costs more than most inputs.
static bool s_CollectAfterInputs = true;

// Leak checks LeakSanitizer has made in this process. libFuzzer checks after at
// most 1001 inputs and then turns its checks after inputs off for good, so from
// there on a collection after each input only costs (a third of a script
// target's time); the check at the process's end collects first anyway.
static std::atomic<int> s_LeakChecks{0};
constexpr int kLibFuzzerLeakChecks = 1001;

#if defined(SEDGE_FUZZ_ENTRY)
// LeakSanitizer asks this before each check it makes.
extern "C" int __lsan_is_turned_off()
{
    s_LeakChecks.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
#endif

void CollectFuzzScriptObjects()
{
    if (s_CollectAfterInputs && s_LeakChecks.load(std::memory_order_relaxed) < kLibFuzzerLeakChecks)
        CollectManagedGarbageAndFinalize();
    else
        sr::RunPendingFinalizers();
}

void EnsureFuzzEngine()
{
    static bool s_Started = false;
    if (s_Started)
        return;
    s_Started = true;
    static const char* s_Argv[] = {"sedge-fuzz", "-batchmode"};
    SetupArgv(2, s_Argv);
    // An audio manager in an input opens the kit's output: a device search and a
    // mixing thread per input, neither of which reads the input. The manual output
    // opens nothing and mixes only when pumped.
    setenv("SEDGE_AUDIO_OUTPUT", "manual", 0);
    // A fuzzing process is one core's work: the collector's parallel marking
    // wakes a marker thread per core at every collection, which on a busy machine
    // costs an input more than it saves.
    setenv("GC_MARKERS", "1", 0);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    CreateVirtualFileSystem();
    // Damaged inputs log errors by the thousand per second: counted, not printed,
    // and without stack-trace text built for each.
    SetConsoleHook([](int, const char*, va_list) -> int {
        s_LoggedLines.fetch_add(1, std::memory_order_relaxed);
        return 0;
    });
    SetStackTraceLogTypeForAll(kStackTraceLogNone);
    // A file may name build settings of an old engine: the player ends there on
    // purpose, but the reading goes on here so the rest of the input is tried.
    SetIncompatibleBuildSettingsHandler([] {});
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
}

#if defined(SEDGE_FUZZ_ENTRY)
// The coverage instrumentation's tables: program counters and counters, never a
// pointer into the collector's heap.
extern "C" char __start___sancov_pcs[] __attribute__((weak));
extern "C" char __stop___sancov_pcs[] __attribute__((weak));
extern "C" char __start___sancov_cntrs[] __attribute__((weak));
extern "C" char __stop___sancov_cntrs[] __attribute__((weak));

// The largest stretches of the program's writable data that hold only the data of
// the sanitizers and libFuzzer (the stack depots, the type-check cache, the
// instrumentation's records, named and unnamed), as address ranges: found by name
// in the program's own symbol table. A stretch runs from one such object to the
// next object of another kind (or its section's end), so the instrumentation's
// unnamed records between them go along; those make up most of the data.
static std::vector<std::pair<uintptr_t, uintptr_t>> FindSanitizerData(size_t most)
{
    std::vector<std::pair<uintptr_t, uintptr_t>> found;
    uintptr_t bias = 0;
    // The first object reported is the program itself.
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        *static_cast<uintptr_t*>(out) = info->dlpi_addr;
        return 1;
    }, &bias);
    const int file = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return found;
    struct stat info {};
    void* map = fstat(file, &info) == 0 && info.st_size > 0
        ? mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, file, 0) : MAP_FAILED;
    close(file);
    if (map == MAP_FAILED)
        return found;
    const size_t length = size_t(info.st_size);
    const char* bytes = static_cast<const char*>(map);
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    const auto inFile = [&](uint64_t offset, uint64_t size) { return offset <= length && size <= length - offset; };
    struct Symbol
    {
        uint64_t address;
        uint64_t sectionEnd;
        bool ours;
    };
    std::vector<Symbol> symbols;
    if (length >= sizeof(Elf64_Ehdr) && std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 &&
        header->e_ident[EI_CLASS] == ELFCLASS64 && inFile(header->e_shoff, uint64_t(header->e_shnum) * sizeof(Elf64_Shdr)))
    {
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
        static const char* const kPrefixes[] = {"_ZN11__sanitizer", "_ZN6__asan", "_ZN6__lsan", "_ZN7__ubsan", "_ZN6fuzzer",
            "__unnamed_"};
        for (unsigned i = 0; i < header->e_shnum; ++i)
        {
            const Elf64_Shdr& table = sections[i];
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= header->e_shnum || !inFile(table.sh_offset, table.sh_size))
                continue;
            const Elf64_Shdr& names = sections[table.sh_link];
            if (!inFile(names.sh_offset, names.sh_size) || names.sh_size == 0 || bytes[names.sh_offset + names.sh_size - 1] != 0)
                continue;
            const auto* entries = reinterpret_cast<const Elf64_Sym*>(bytes + table.sh_offset);
            for (size_t k = 0; k < table.sh_size / sizeof(Elf64_Sym); ++k)
            {
                const Elf64_Sym& symbol = entries[k];
                if (symbol.st_shndx == SHN_UNDEF || symbol.st_shndx >= header->e_shnum || symbol.st_name >= names.sh_size)
                    continue;
                const Elf64_Shdr& section = sections[symbol.st_shndx];
                const int type = ELF64_ST_TYPE(symbol.st_info);
                if ((section.sh_flags & SHF_WRITE) == 0 || (section.sh_flags & SHF_ALLOC) == 0 || (section.sh_flags & SHF_TLS) != 0 ||
                    type == STT_SECTION || type == STT_FILE)
                    continue;
                const char* name = bytes + names.sh_offset + symbol.st_name;
                // Any other symbol (of any type or size) ends a stretch: only what is surely ours is left out.
                bool ours = type == STT_OBJECT && std::strstr(name, "__ubsan") != nullptr;
                for (const char* prefix : kPrefixes)
                    ours = ours || (type == STT_OBJECT && std::strncmp(name, prefix, std::strlen(prefix)) == 0);
                symbols.push_back(Symbol{symbol.st_value, section.sh_addr + section.sh_size, ours});
            }
        }
    }
    munmap(map, length);
    std::sort(symbols.begin(), symbols.end(), [](const Symbol& a, const Symbol& b) {
        return a.address != b.address ? a.address < b.address : a.ours > b.ours;
    });
    for (size_t i = 0; i < symbols.size();)
    {
        if (!symbols[i].ours)
        {
            ++i;
            continue;
        }
        // Ours sort first among symbols at one address: one of another kind there empties the stretch.
        size_t j = i;
        while (j < symbols.size() && symbols[j].ours && symbols[j].sectionEnd == symbols[i].sectionEnd)
            ++j;
        const uint64_t end = j < symbols.size() ? std::min(symbols[j].address, symbols[i].sectionEnd) : symbols[i].sectionEnd;
        if (end > symbols[i].address)
            found.emplace_back(bias + symbols[i].address, bias + end);
        i = j;
    }
    // The collector keeps a short table of excluded ranges: the largest only.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second - a.first > b.second - b.first; });
    if (found.size() > most)
        found.resize(most);
    return found;
}

// The collector scans the program's writable data for pointers at every
// collection; the instrumented program's coverage tables and the sanitizers'
// own data make up most of it and hold none.
static void ExcludeCoverageTablesFromCollection()
{
    static bool s_Done = false;
    if (s_Done || !GC_is_init_called())
        return;
    s_Done = true;
    if (__start___sancov_pcs != nullptr && +__start___sancov_pcs < +__stop___sancov_pcs)
        GC_exclude_static_roots(__start___sancov_pcs, __stop___sancov_pcs);
    if (__start___sancov_cntrs != nullptr && +__start___sancov_cntrs < +__stop___sancov_cntrs)
        GC_exclude_static_roots(__start___sancov_cntrs, __stop___sancov_cntrs);
    const uintptr_t word = sizeof(void*);
    for (const auto& [from, to] : FindSanitizerData(128))
    {
        const uintptr_t begin = (from + word - 1) & ~(word - 1);
        const uintptr_t end = to & ~(word - 1);
        if (begin < end)
            GC_exclude_static_roots(reinterpret_cast<void*>(begin), reinterpret_cast<void*>(end));
    }
}

// Script objects live in the collector's heap, which the leak checker does not
// scan: native memory that only they point at would read as leaked. The heap's
// anonymous writable mappings become root regions (files mapped in between can
// fault when read past their end), renewed when the heap's range changes.
void FuzzInputDone()
{
    ExcludeCoverageTablesFromCollection();
    static char* s_Begin = nullptr;
    static char* s_End = nullptr;
    static std::vector<std::pair<uintptr_t, uintptr_t>> s_Regions;
    char* begin = static_cast<char*>(GC_least_plausible_heap_addr);
    char* end = static_cast<char*>(GC_greatest_plausible_heap_addr);
    if (begin == s_Begin && end == s_End)
        return;
    s_Begin = begin;
    s_End = end;
    for (const auto& region : s_Regions)
        __lsan_unregister_root_region(reinterpret_cast<void*>(region.first), region.second - region.first);
    s_Regions.clear();
    if (begin >= end)
        return;
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr)
        return;
    char line[512];
    while (std::fgets(line, sizeof(line), maps) != nullptr)
    {
        unsigned long from = 0, to = 0, inode = 0;
        char permissions[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %7s %*s %*s %lu %n", &from, &to, permissions, &inode, &pathAt) < 4)
            continue;
        const bool anonymous = inode == 0 && (line[pathAt] == '\n' || line[pathAt] == '\0');
        if (!anonymous || permissions[0] != 'r' || permissions[1] != 'w')
            continue;
        const uintptr_t a = std::max<uintptr_t>(from, reinterpret_cast<uintptr_t>(begin));
        const uintptr_t b = std::min<uintptr_t>(to, reinterpret_cast<uintptr_t>(end));
        if (a < b)
            s_Regions.emplace_back(a, b);
    }
    std::fclose(maps);
    for (const auto& region : s_Regions)
        __lsan_register_root_region(reinterpret_cast<void*>(region.first), region.second - region.first);
}

// fontconfig loses a block of its own while it parses its configuration (an
// intact start-up of the library alone shows it); ours to report are the others.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// The engine starts once, before the first input, not inside one: what it sets up
// is neither counted against an input's allocations nor its time.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::strcmp((*argv)[i], "-detect_leaks=0") == 0)
            s_CollectAfterInputs = false;
    EnsureFuzzEngine();
    for (const FuzzTargetInfo& target : GetFuzzTargets())
        if (target.init != nullptr)
            target.init();
    ExcludeCoverageTablesFromCollection();
    // libFuzzer ends the process with exit(): the engine shuts down there, so that
    // what its clean-ups free does not read as leaked.
    std::atexit([] {
        std::fprintf(stderr, "engine log lines: %llu, leak checks: %d\n", (unsigned long long)GetFuzzLoggedLines(),
            s_LeakChecks.load(std::memory_order_relaxed));
        ShutdownFuzzEngine();
    });
    return 0;
}
#endif

const char* WriteFuzzScratchFile(const char* name, const uint8_t* data, size_t size)
{
    static std::string s_Folder;
    if (s_Folder.empty())
    {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        s_Folder = std::string(base) + "/sedge-fuzz-" + std::to_string(getpid());
        mkdir(s_Folder.c_str(), 0700);
        std::atexit([] {
            const std::string command = "rm -rf '" + s_Folder + "'";
            if (std::system(command.c_str()) != 0)
                std::fprintf(stderr, "could not remove %s\n", s_Folder.c_str());
        });
    }
    static std::string s_Path;
    const size_t folderLength = s_Folder.size() + 1;
    if (s_Path.empty())
        s_Path = s_Folder + "/";
    s_Path.replace(folderLength, std::string::npos, name); // no allocation once the path has been this long
    // Plain system calls: no stream buffer allocated and freed per input.
    const int fd = open(s_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0)
    {
        for (size_t written = 0; written < size;)
        {
            const ssize_t n = write(fd, data + written, size - written);
            if (n <= 0)
                break;
            written += size_t(n);
        }
        close(fd);
    }
    return s_Path.c_str();
}

Object* ReadFuzzObject(const TypeRecord* type, int reader, const uint8_t* data, size_t size)
{
    if (type == nullptr || type->factory == nullptr)
        return nullptr;
    Object* object = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return nullptr;
    if (reader == 0)
    {
        SequentialBinaryRead in(data, size, 0);
        object->ReadBinary(in);
    }
    else
    {
        TypeTree tree;
        GenerateTypeTree(object, 0, tree);
        SafeBinaryRead in;
        in.Init(tree.Root(), data, size, reader == 2 ? uint32_t(kSwapEndianess) : 0u);
        object->ReadSafeBinary(in);
    }
    return object;
}

void WriteFuzzObjectSeed(const FuzzSeedWriter& write, const char* name, uint8_t selector, Object& object)
{
    // Written on its own: the writer aligns to the buffer's start, the reader to
    // the object's first byte (after the selector).
    dynamic_array<uint8_t> stored(kMemTempAlloc);
    SequentialBinaryWrite out(stored, 0);
    object.WriteBinary(out);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    bytes.push_back(selector);
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    write(name, bytes.data(), bytes.size());
}

void DestroyFuzzObjectsFromFiles(void (*destroyOther)(Object*))
{
    PersistentManager& pm = GetPersistentManager();
    pm.FinishLoading();
    dynamic_array<int32_t> live(kMemTempAlloc);
    Object::CollectInstanceIDsOfType(Object::GetTypeStatic(), live);
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t id : live)
        {
            GlobalObjectRef where;
            Object* o = Object::IDToPointer(id);
            if (o == nullptr || (pass == 0) != o->Is<GameObject>() || !pm.InstanceIDToObjectRef(id, where))
                continue;
            if (pass == 0)
                DestroyObjectImmediate(o, true);
            else
                destroyOther(o);
        }
    for (int32_t i = 0; i < pm.GetPathCount(); ++i)
        pm.CloseFile(pm.PathIndexToPath(i).c_str(), true);
}
