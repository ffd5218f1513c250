/*
 * Provides process-wide services to the player, with their state in this file's statics.
 * End-of-frame callbacks go into one of two queues picked by a parity bit; the trigger drains the
 * current queue and flips the bit, which turns next-frame work into current work. Shared objects
 * have their ELF headers checked before the system loader maps them. Plug-in records sit in one
 * list, through which device and render events are forwarded in registration order. The queues may
 * be filled from several threads, but the plug-in list and renderer type have no lock.
 */
#include "Runtime/Player/RuntimeServices.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// The parity names the queue for the current frame. With parity 0, this-frame work goes to queue 0
// and next-frame work to queue 1; after the trigger flips it to 1, queue 1 is the one drained
// next.
struct EndOfFrameQueues
{
    std::atomic<int> parity{0};
    AtomicQueue* queues[2] = {CreateAtomicQueue(kMemThread), CreateAtomicQueue(kMemThread)};
};

std::atomic<EndOfFrameQueues*> s_EndOfFrame{nullptr};
std::mutex s_EndOfFrameCreate;

EndOfFrameQueues& Queues()
{
    // Fast path without the lock. The acquire pairs with the release store below, so a thread that
    // sees the pointer also sees the finished queues.
    EndOfFrameQueues* q = s_EndOfFrame.load(std::memory_order_acquire);
    if (q != nullptr)
        return *q;
    std::lock_guard<std::mutex> lock(s_EndOfFrameCreate);
    // Looked at again under the lock, since another thread may have created the queues while this
    // one waited.
    q = s_EndOfFrame.load(std::memory_order_acquire);
    if (q == nullptr)
    {
        q = SEDGE_NEW(EndOfFrameQueues, kMemThread)();
        s_EndOfFrame.store(q, std::memory_order_release);
    }
    return *q;
}

void RunQueue(AtomicQueue* queue)
{
    // Most frames queue nothing: a look at the dummy's link is cheaper than a dequeue.
    if (queue->IsEmpty())
        return;
    while (AtomicNode* node = queue->Dequeue())
    {
        // The pointer is read out before the node is freed, and the node is gone before the
        // callback runs. The callback object itself is not deleted here; it must stay alive until
        // it has been called.
        EndOfFrameCallback* callback = static_cast<EndOfFrameCallback*>(node->GetData(0));
        SEDGE_FREE(kMemThread, node);
        if (callback != nullptr)
            callback->Callback();
    }
}

std::vector<NativePluginRecord>& Plugins()
{
    static std::vector<NativePluginRecord> s_Plugins;
    return s_Plugins;
}
int32_t s_RendererType = -1;

// The position is the language number, so entries must keep their places: 10 is "en" and 41 is
// "zh-hant". The count is repeated in SystemLanguageCode's range test.
const char* const kLanguageCodes[42] = {"af", "ar", "eu", "be", "bg", "ca", "zh", "cs", "da", "nl", "en", "et", "fo",
    "fi", "fr", "de", "el", "he", "hu", "is", "id", "it", "ja", "ko", "lv", "lt", "no", "pl", "pt", "ro", "ru", "hr",
    "sk", "sl", "es", "sv", "th", "tr", "uk", "vi", "zh-hans", "zh-hant"};
}

void ScheduleEndOfFrameCallback(EndOfFrameCallback* callback, bool nextFrame)
{
    EndOfFrameQueues& q = Queues();
    AtomicNode* node = new (SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 8)) AtomicNode{};
    node->SetData(0, callback);
    // XOR with 1 selects the other queue: parity 1 with nextFrame gives queue 0.
    const int parity = q.parity.load(std::memory_order_acquire) ^ (nextFrame ? 1 : 0);
    q.queues[parity]->Enqueue(node);
}

void TriggerEndOfFrameCallbacks()
{
    EndOfFrameQueues& q = Queues();
    RunQueue(q.queues[q.parity.load(std::memory_order_acquire)]);
    // Flipped only after the drain, so a callback that schedules more work for this frame has it
    // run in the same pass. One that reschedules itself must pass nextFrame, or the drain would
    // not end.
    q.parity.fetch_xor(1, std::memory_order_acq_rel);
}

void DestroyEndOfFrameCallbacks()
{
    // Taking the pointer out first makes a second call return at once.
    EndOfFrameQueues* q = s_EndOfFrame.exchange(nullptr, std::memory_order_acq_rel);
    if (q == nullptr)
        return;
    // The current queue runs before the next frame's: with parity 1 the order is 1, then (1 + 1) &
    // 1 = 0.
    for (int i = 0; i < 2; ++i)
        RunQueue(q->queues[(q->parity.load() + i) & 1]);
    DestroyAtomicQueue(q->queues[0], kMemThread);
    DestroyAtomicQueue(q->queues[1], kMemThread);
    SEDGE_DELETE(q, kMemThread);
}

#if defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#else
constexpr uint16_t kMachine = EM_X86_64;
#endif

// The system loader trusts the file it maps: a cut-short or damaged one can crash it.
// The header and the segments it maps are checked first. Empty when the file is fit
// or cannot be read (the loader then reports why).
static const char* SharedObjectFault(const char* path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return nullptr;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0);
    Elf64_Ehdr header;
    if (size < static_cast<std::streamoff>(sizeof(header)) || !file.read(reinterpret_cast<char*>(&header), sizeof(header)))
        return "file too short";
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_type != ET_DYN || header.e_machine != kMachine ||
        header.e_ehsize != sizeof(Elf64_Ehdr))
        return "not a shared object of this machine";
    const uint64_t fileSize = static_cast<uint64_t>(size);
    // The offset is tested before the subtraction, which would otherwise wrap. Dividing avoids an
    // overflowing product: 1000 bytes with headers at 64 leave room for 936 / 56 = 16 entries, so
    // a count of 17 is refused.
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 || header.e_phnum > 64 ||
        header.e_phoff > fileSize || (fileSize - header.e_phoff) / sizeof(Elf64_Phdr) < header.e_phnum)
        return "damaged program headers";
    std::vector<Elf64_Phdr> segments(header.e_phnum);
    file.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!file.read(reinterpret_cast<char*>(segments.data()), static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
        return "damaged program headers";
    int loads = 0;
    for (const Elf64_Phdr& s : segments)
    {
        // Written as a subtraction because offset plus size could overflow. This holds for every
        // segment type, not just those that get loaded.
        if (s.p_offset > fileSize || s.p_filesz > fileSize - s.p_offset)
            return "a segment reaches past the end of the file";
        if (s.p_type != PT_LOAD)
            continue;
        ++loads;
        // A power of two shares no bits with itself minus one: 0x1000 passes, 0x1800 does not.
        // Zero is ruled out before the modulo. Address and offset must agree modulo the alignment,
        // since whole pages are mapped.
        if (s.p_filesz > s.p_memsz || s.p_align == 0 || (s.p_align & (s.p_align - 1)) != 0 ||
            (s.p_vaddr - s.p_offset) % s.p_align != 0)
            return "a damaged segment";
    }
    return loads == 0 ? "no segment to load" : nullptr;
}

void* LoadDynamicLibrary(const char* path, bool reportErrors)
{
    // Only a path with a slash names a definite file to check. A bare name goes straight to
    // dlopen, which searches the library directories itself.
    const char* fault = path != nullptr && std::strchr(path, '/') != nullptr ? SharedObjectFault(path) : nullptr;
    void* handle = path != nullptr && fault == nullptr ? dlopen(path, RTLD_NOW) : nullptr;
    if (handle == nullptr && reportErrors)
    {
        // After a fault dlopen was never called, so dlerror would have nothing to say about this
        // file. It may also return null, hence the fallback below.
        const char* error = fault != nullptr ? fault : dlerror();
        DebugStringToFile(FormatText("Plugins: Couldn't open %s, error: %s", path != nullptr ? path : "",
                              error != nullptr ? error : "").c_str(),
            "./Runtime/Misc/Plugins", 0, kScriptingWarning);
    }
    return handle;
}

void* GetLibrarySymbol(void* library, const char* name)
{
    // A null handle must not reach dlsym, which could take it as a request to search the global
    // scope.
    return library != nullptr && name != nullptr ? dlsym(library, name) : nullptr;
}

void UnloadDynamicLibrary(void* library)
{
    if (library != nullptr)
        dlclose(library);
}

core::string ResolvePluginPath(const char* dataFolder, const char* name)
{
    if (dataFolder == nullptr || name == nullptr || name[0] == '\0')
        return core::string();
    const core::string file(name);
    // Only a plain file name inside the plug-in directory: no separators, no "..".
    if (file.find('/') != core::string::npos || file.find('\\') != core::string::npos || file == "." || file == "..")
        return core::string();
    // For "/data" and "libfx.so" this gives "/data/Plugins/libfx.so". Refused names return an
    // empty string, so callers must test for that before loading.
    return JoinPath(JoinPath(dataFolder, "Plugins"), file);
}

void RegisterNativePlugin(const NativePluginRecord& record)
{
    Plugins().push_back(record);
}

void ClearNativePlugins()
{
    Plugins().clear();
}

size_t GetNativePluginCount()
{
    return Plugins().size();
}

int32_t GetNativePluginAudioEffects(size_t index, void*** definitions)
{
    if (index >= Plugins().size() || Plugins()[index].getAudioEffectDefinitions == nullptr)
        return 0;
    return Plugins()[index].getAudioEffectDefinitions(definitions);
}

void NotifyGraphicsDeviceEvent(void* context, int32_t deviceType, int32_t event)
{
    // Stored before the forwarding loop, so a handler that asks for the renderer type already gets
    // the new one. Other events leave the stored type as it was.
    if (event == 0)
        s_RendererType = deviceType;
    // The loop walks the live list, so a handler must not register or clear plug-ins.
    for (const NativePluginRecord& p : Plugins())
        if (p.graphicsDeviceEvent != nullptr)
            p.graphicsDeviceEvent(context, deviceType, event);
}

int32_t GetCurrentRendererType()
{
    return s_RendererType;
}

void IssueRenderEvent(int32_t eventID, bool deviceExists)
{
    if (!deviceExists)
        return;
    for (const NativePluginRecord& p : Plugins())
        if (p.renderEvent != nullptr)
            p.renderEvent(eventID);
}

int32_t GetApplicationPlatform()
{
    return 8;
}

const char* GetPlatformName()
{
    return "iPhonePlayer";
}

int32_t GetOperatingSystemFamily()
{
    return 0;
}

const char* SystemLanguageCode(int32_t language)
{
    return language >= 0 && language < 42 ? kLanguageCodes[language] : "";
}

bool IsInteractiveSession()
{
    // Worked out once, at the first call. The command line and batch mode must be settled by then,
    // because later changes are not seen.
    static const bool s_Interactive = !(IsBatchmode() || HasArgument("batchmode") || HasArgument("automated") ||
        HasArgument("runTests") || HasArgument("runEditorTests") || HasArgument("runNativeTests"));
    return s_Interactive;
}

int32_t PropertyIdFromScriptString(System::String* name)
{
    if (name == nullptr)
        return -1;
    // The temporary string lives until the end of the full expression, so its characters stay
    // valid throughout the lookup.
    return FastPropertyName::PropertyToID(MarshalledString(name).ToCore().c_str());
}
