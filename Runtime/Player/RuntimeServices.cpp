#include "Runtime/Player/RuntimeServices.h"

#include <dlfcn.h>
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
struct EndOfFrameQueues
{
    std::atomic<int> parity{0};
    AtomicQueue* queues[2] = {CreateAtomicQueue(kMemThread), CreateAtomicQueue(kMemThread)};
};

std::atomic<EndOfFrameQueues*> s_EndOfFrame{nullptr};
std::mutex s_EndOfFrameCreate;

EndOfFrameQueues& Queues()
{
    EndOfFrameQueues* q = s_EndOfFrame.load(std::memory_order_acquire);
    if (q != nullptr)
        return *q;
    std::lock_guard<std::mutex> lock(s_EndOfFrameCreate);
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
    while (AtomicNode* node = queue->Dequeue())
    {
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

const char* const kLanguageCodes[42] = {"af", "ar", "eu", "be", "bg", "ca", "zh", "cs", "da", "nl", "en", "et", "fo",
    "fi", "fr", "de", "el", "he", "hu", "is", "id", "it", "ja", "ko", "lv", "lt", "no", "pl", "pt", "ro", "ru", "hr",
    "sk", "sl", "es", "sv", "th", "tr", "uk", "vi", "zh-hans", "zh-hant"};
}

void ScheduleEndOfFrameCallback(EndOfFrameCallback* callback, bool nextFrame)
{
    EndOfFrameQueues& q = Queues();
    AtomicNode* node = new (SEDGE_MALLOC_ALIGNED(kMemThread, sizeof(AtomicNode), 8)) AtomicNode{};
    node->SetData(0, callback);
    const int parity = q.parity.load(std::memory_order_acquire) ^ (nextFrame ? 1 : 0);
    q.queues[parity]->Enqueue(node);
}

void TriggerEndOfFrameCallbacks()
{
    EndOfFrameQueues& q = Queues();
    RunQueue(q.queues[q.parity.load(std::memory_order_acquire)]);
    q.parity.fetch_xor(1, std::memory_order_acq_rel);
}

void DestroyEndOfFrameCallbacks()
{
    EndOfFrameQueues* q = s_EndOfFrame.exchange(nullptr, std::memory_order_acq_rel);
    if (q == nullptr)
        return;
    for (int i = 0; i < 2; ++i)
        RunQueue(q->queues[(q->parity.load() + i) & 1]);
    DestroyAtomicQueue(q->queues[0], kMemThread);
    DestroyAtomicQueue(q->queues[1], kMemThread);
    SEDGE_DELETE(q, kMemThread);
}

void* LoadDynamicLibrary(const char* path, bool reportErrors)
{
    void* handle = path != nullptr ? dlopen(path, RTLD_NOW) : nullptr;
    if (handle == nullptr && reportErrors)
    {
        const char* error = dlerror();
        DebugStringToFile(FormatText("Plugins: Couldn't open %s, error: %s", path != nullptr ? path : "",
                              error != nullptr ? error : "").c_str(),
            "./Runtime/Misc/Plugins", 0, kScriptingWarning);
    }
    return handle;
}

void* GetLibrarySymbol(void* library, const char* name)
{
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
    if (event == 0)
        s_RendererType = deviceType;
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
    static const bool s_Interactive = !(IsBatchmode() || HasArgument("batchmode") || HasArgument("automated") ||
        HasArgument("runTests") || HasArgument("runEditorTests") || HasArgument("runNativeTests"));
    return s_Interactive;
}

int32_t PropertyIdFromScriptString(System::String* name)
{
    if (name == nullptr)
        return -1;
    return FastPropertyName::PropertyToID(MarshalledString(name).ToCore().c_str());
}
