#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

#include <set>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

bool StartScriptingForTests()
{
    InitializeEngineNoGraphics();
    InitializeEngineGraphics(); // runs the class post-registration steps
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
        return false;
    static bool s_CoreRegistered = false;
    if (!s_CoreRegistered)
    {
        s_CoreRegistered = true;
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        sr::GetOrCreateImage("SedgeEngine.dll");
    }
    return true;
}

void UseTestAssemblies(std::initializer_list<const char*> testAssemblies)
{
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> types;
    names.push_back(core::string("SedgeEngine.dll"));
    types.push_back(0);
    names.push_back(core::string(SedgeEngine::kCoreModuleAssembly));
    types.push_back(2);
    for (const char* name : testAssemblies)
    {
        names.push_back(core::string(name));
        types.push_back(2);
    }
    MonoManagerInstance().SetAssemblies(names, types);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
}

bool StartScriptingWithTestAssembly(const char* assembly, void (*registerOnce)(sr::Image* image))
{
    if (!StartScriptingForTests())
        return false;
    static std::set<std::string> s_Registered;
    if (s_Registered.insert(assembly).second)
        registerOnce(sr::GetOrCreateImage(assembly));
    UseTestAssemblies({assembly});
    return true;
}

namespace
{
void OnLogEntry(const void* self, const LogEntryData& e, LogType type, bool)
{
    const_cast<LogEntryCapture*>(static_cast<const LogEntryCapture*>(self))
        ->entries.push_back({e.message, e.alternateMessage, e.strippedStackTrace, e.stackTrace, e.mode, e.instanceID, type});
}
}

LogEntryCapture::LogEntryCapture()
{
    GetGlobalCallbacks().logMessage.Register(&OnLogEntry, this);
}

LogEntryCapture::~LogEntryCapture()
{
    GetGlobalCallbacks().logMessage.Unregister(&OnLogEntry, this);
}

const CapturedLogEntry* LogEntryCapture::Find(const std::string& text) const
{
    for (const CapturedLogEntry& e : entries)
        if (e.message.find(text) != std::string::npos)
            return &e;
    return nullptr;
}

bool LogEntryCapture::Has(const std::string& text, int32_t instanceID) const
{
    for (const CapturedLogEntry& e : entries)
        if (e.message.find(text) != std::string::npos && (instanceID == 0 || e.instanceID == instanceID))
            return true;
    return false;
}

int LogEntryCapture::Count(const std::string& text) const
{
    int n = 0;
    for (const CapturedLogEntry& e : entries)
        n += e.message.find(text) != std::string::npos ? 1 : 0;
    return n;
}
