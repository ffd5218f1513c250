#include "ScriptAPI/CoreModule/Application.h"

namespace SedgeEngine
{
namespace
{
using A = Application;
using String = System::String;
sr::InternalCall<void (*)(int32_t)> s_Quit("SedgeEngine.Application::Quit(System.Int32)");
sr::InternalCall<bool (*)()> s_IsPlaying("SedgeEngine.Application::get_isPlaying()");
sr::InternalCall<RuntimePlatform (*)()> s_Platform("SedgeEngine.Application::get_platform()");
sr::InternalCall<bool (*)()> s_GetRunInBackground("SedgeEngine.Application::get_runInBackground()");
sr::InternalCall<void (*)(bool)> s_SetRunInBackground("SedgeEngine.Application::set_runInBackground(System.Boolean)");
sr::InternalCall<String* (*)()> s_DataPath("SedgeEngine.Application::get_dataPath()");
sr::InternalCall<String* (*)()> s_StreamingAssetsPath("SedgeEngine.Application::get_streamingAssetsPath()");
sr::InternalCall<String* (*)()> s_PersistentDataPath("SedgeEngine.Application::get_persistentDataPath()");
sr::InternalCall<String* (*)()> s_SedgeVersion("SedgeEngine.Application::get_sedgeVersion()");
sr::InternalCall<String* (*)()> s_Version("SedgeEngine.Application::get_version()");
sr::InternalCall<String* (*)()> s_ProductName("SedgeEngine.Application::get_productName()");
sr::InternalCall<String* (*)()> s_CompanyName("SedgeEngine.Application::get_companyName()");
sr::InternalCall<String* (*)()> s_CloudProjectId("SedgeEngine.Application::get_cloudProjectId()");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_RequestAdvertisingIdentifier(
    "SedgeEngine.Application::RequestAdvertisingIdentifierAsync(SedgeEngine.Application/AdvertisingIdentifierCallback)");
sr::InternalCall<void (*)(String*)> s_OpenURL("SedgeEngine.Application::OpenURL(System.String)");
sr::InternalCall<int32_t (*)()> s_GetTargetFrameRate("SedgeEngine.Application::get_targetFrameRate()");
sr::InternalCall<void (*)(int32_t)> s_SetTargetFrameRate("SedgeEngine.Application::set_targetFrameRate(System.Int32)");
sr::InternalCall<int32_t (*)()> s_SystemLanguage("SedgeEngine.Application::get_systemLanguage()");
sr::InternalCall<void (*)(bool)> s_SetLogCallbackDefined("SedgeEngine.Application::SetLogCallbackDefined(System.Boolean)");
sr::InternalCall<NetworkReachability (*)()> s_InternetReachability("SedgeEngine.Application::get_internetReachability()");

template<class D>
void InvokeIfSet(D* handler)
{
    if (handler != nullptr)
        handler->Invoke();
}
}

void Application::Quit(int32_t exitCode) { s_Quit()(exitCode); }
bool Application::get_isPlaying() { return s_IsPlaying()(); }
RuntimePlatform Application::get_platform() { return s_Platform()(); }
bool Application::get_runInBackground() { return s_GetRunInBackground()(); }
void Application::set_runInBackground(bool value) { s_SetRunInBackground()(value); }
String* Application::get_dataPath() { return s_DataPath()(); }
String* Application::get_streamingAssetsPath() { return s_StreamingAssetsPath()(); }
String* Application::get_persistentDataPath() { return s_PersistentDataPath()(); }
String* Application::get_sedgeVersion() { return s_SedgeVersion()(); }
String* Application::get_version() { return s_Version()(); }
String* Application::get_productName() { return s_ProductName()(); }
String* Application::get_companyName() { return s_CompanyName()(); }
String* Application::get_cloudProjectId() { return s_CloudProjectId()(); }
bool Application::RequestAdvertisingIdentifierAsync(AdvertisingIdentifierCallback* delegateMethod)
{
    return s_RequestAdvertisingIdentifier()(delegateMethod);
}
void Application::OpenURL(String* url) { s_OpenURL()(url); }
int32_t Application::get_targetFrameRate() { return s_GetTargetFrameRate()(); }
void Application::set_targetFrameRate(int32_t value) { s_SetTargetFrameRate()(value); }
int32_t Application::get_systemLanguage() { return s_SystemLanguage()(); }
void Application::SetLogCallbackDefined(bool defined) { s_SetLogCallbackDefined()(defined); }
NetworkReachability Application::get_internetReachability() { return s_InternetReachability()(); }

// Adding always announces the listener to the engine again; removing never
// withdraws it (the engine then reports to no handler).
void Application::add_logMessageReceived(LogMessageHandler* handler)
{
    CombineIntoEvent(s_LogMessageHandler, handler);
    SetLogCallbackDefined(true);
}

void Application::remove_logMessageReceived(LogMessageHandler* handler)
{
    RemoveFromEvent(s_LogMessageHandler, handler);
}

void Application::add_logMessageReceivedAnyThread(LogMessageHandler* handler)
{
    CombineIntoEvent(s_LogMessageHandlerAnyThread, handler);
    SetLogCallbackDefined(true);
}

void Application::remove_logMessageReceivedAnyThread(LogMessageHandler* handler)
{
    RemoveFromEvent(s_LogMessageHandlerAnyThread, handler);
}

void Application::CallLowMemory()
{
    InvokeIfSet(lowMemory);
}

void Application::CallLogCallback(String* logString, String* stackTrace, LogType type, bool invokedOnMainThread)
{
    if (invokedOnMainThread)
        if (LogMessageHandler* handler = s_LogMessageHandler)
            handler->Invoke(logString, stackTrace, type);
    if (LogMessageHandler* handler = s_LogMessageHandlerAnyThread)
        handler->Invoke(logString, stackTrace, type);
}

bool Application::Internal_ApplicationWantsToQuit()
{
    System::Func<bool>* handlers = wantsToQuit;
    if (handlers == nullptr)
        return true;
    sr::Array<System::Delegate*>* entries = handlers->GetInvocationList();
    for (int32_t i = 0; i < entries->get_Length(); ++i)
    {
        // A delegate of another type is a caller's bug: the cast error propagates.
        System::Func<bool>* entry = sr::Cast<System::Func<bool>>((*entries)[i]);
        bool goAhead = true;
        try
        {
            goAhead = sr::Ref<System::Func<bool>>(entry)->Invoke();
        }
        catch (const sr::ScriptException& e)
        {
            if (!e.Is<System::Exception>())
                throw;
            // A failing handler is logged and counts as consent.
            Debug::LogException(e.Object());
            continue;
        }
        if (!goAhead)
            return false;
    }
    return true;
}

void Application::Internal_ApplicationQuit()
{
    InvokeIfSet(quitting);
}

void Application::InvokeFocusChanged(bool focus)
{
    if (System::Action<bool>* handler = focusChanged)
        handler->Invoke(focus);
}

void Application::InvokeDeepLinkActivated(String* url)
{
    if (System::Action<String*>* handler = deepLinkActivated)
        handler->Invoke(url);
}

void Application::InvokeOnBeforeRender()
{
    BeforeRenderHelper::Invoke();
}

void BeforeRenderHelper::StaticConstructor()
{
    s_OrderBlocks = sr::New<System::Collections::Generic::List<OrderBlock>>();
}

void BeforeRenderHelper::Invoke()
{
    sr::RunClassConstructor(sr::ClassOf<BeforeRenderHelper>());
    System::Threading::LockScope lock(s_OrderBlocks);
    for (int32_t i = 0; i < s_OrderBlocks->get_Count(); ++i)
        if (Events::EventAction<>* callback = s_OrderBlocks->get_Item(i).callback)
            callback->Invoke();
}

BootConfigData::BootConfigData(void* handle)
{
    if (handle == nullptr)
        sr::Raise<System::ArgumentException>("BootConfigData consumes an IntPtr that must be non-zero.", "nativeHandle");
    nativePtr = handle;
}

BootConfigData* BootConfigData::WrapBootConfigData(void* nativeHandle)
{
    return sr::New<BootConfigData>(nativeHandle);
}

namespace
{
template<class D>
void DefineNestedDelegate(sr::Image* image, const char* name, std::initializer_list<const char*> parameters)
{
    sr::DefineClass<D, System::MulticastDelegate>(image, "SedgeEngine", name)
        .template NestedIn<Application>()
        .template Method<&D::Invoke>("Invoke", parameters);
}
}

void RegisterApplication(sr::Image* image)
{
    sr::DefineEnum<RuntimePlatform>(image, "SedgeEngine", "RuntimePlatform").EnumValue("IPhonePlayer", RuntimePlatform::IPhonePlayer);
    sr::DefineEnum<NetworkReachability>(image, "SedgeEngine", "NetworkReachability")
        .EnumValue("NotReachable", NetworkReachability::NotReachable)
        .EnumValue("ReachableViaCarrierDataNetwork", NetworkReachability::ReachableViaCarrierDataNetwork)
        .EnumValue("ReachableViaLocalAreaNetwork", NetworkReachability::ReachableViaLocalAreaNetwork);
    sr::DefineClass<A, System::Object>(image, "SedgeEngine", "Application")
        .StaticField("lowMemory", &A::lowMemory, sr::kFieldPrivate)
        .StaticField("s_LogMessageHandler", &A::s_LogMessageHandler, sr::kFieldPrivate)
        .StaticField("s_LogMessageHandlerAnyThread", &A::s_LogMessageHandlerAnyThread, sr::kFieldPrivate)
        .StaticField("focusChanged", &A::focusChanged, sr::kFieldPrivate)
        .StaticField("deepLinkActivated", &A::deepLinkActivated, sr::kFieldPrivate)
        .StaticField("wantsToQuit", &A::wantsToQuit, sr::kFieldPrivate)
        .StaticField("quitting", &A::quitting, sr::kFieldPrivate)
        .Method<static_cast<void (*)(int32_t)>(&A::Quit)>("Quit", {"exitCode"})
        .Method<static_cast<void (*)()>(&A::Quit)>("Quit")
        .Method<&A::get_isPlaying>("get_isPlaying")
        .Method<&A::get_isEditor>("get_isEditor")
        .Method<&A::get_platform>("get_platform")
        .Method<&A::get_runInBackground>("get_runInBackground")
        .Method<&A::set_runInBackground>("set_runInBackground", {"value"})
        .Method<&A::get_dataPath>("get_dataPath")
        .Method<&A::get_streamingAssetsPath>("get_streamingAssetsPath")
        .Method<&A::get_persistentDataPath>("get_persistentDataPath")
        .Method<&A::get_sedgeVersion>("get_sedgeVersion")
        .Method<&A::get_version>("get_version")
        .Method<&A::get_productName>("get_productName")
        .Method<&A::get_companyName>("get_companyName")
        .Method<&A::get_cloudProjectId>("get_cloudProjectId")
        .Method<&A::RequestAdvertisingIdentifierAsync>("RequestAdvertisingIdentifierAsync", {"delegateMethod"})
        .Method<&A::OpenURL>("OpenURL", {"url"})
        .Method<&A::get_targetFrameRate>("get_targetFrameRate")
        .Method<&A::set_targetFrameRate>("set_targetFrameRate", {"value"})
        .Method<&A::get_systemLanguage>("get_systemLanguage")
        .Method<&A::SetLogCallbackDefined>("SetLogCallbackDefined", {"defined"}, sr::kMethodPrivate)
        .Method<&A::get_internetReachability>("get_internetReachability")
        .Method<&A::add_logMessageReceived>("add_logMessageReceived", {"value"})
        .Method<&A::remove_logMessageReceived>("remove_logMessageReceived", {"value"})
        .Method<&A::add_logMessageReceivedAnyThread>("add_logMessageReceivedAnyThread", {"value"})
        .Method<&A::remove_logMessageReceivedAnyThread>("remove_logMessageReceivedAnyThread", {"value"})
        .Method<&A::CallLowMemory>("CallLowMemory", {}, sr::kMethodPrivate)
        .Method<&A::CallLogCallback>("CallLogCallback", {"logString", "stackTrace", "type", "invokedOnMainThread"}, sr::kMethodPrivate)
        .Method<&A::Internal_ApplicationWantsToQuit>("Internal_ApplicationWantsToQuit", {}, sr::kMethodPrivate)
        .Method<&A::Internal_ApplicationQuit>("Internal_ApplicationQuit", {}, sr::kMethodPrivate)
        .Method<&A::InvokeFocusChanged>("InvokeFocusChanged", {"focus"}, sr::kMethodPrivate)
        .Method<&A::InvokeDeepLinkActivated>("InvokeDeepLinkActivated", {"url"}, sr::kMethodPrivate)
        .Method<&A::InvokeOnBeforeRender>("InvokeOnBeforeRender", {}, sr::kMethodPrivate);
    DefineNestedDelegate<A::LowMemoryHandler>(image, "LowMemoryHandler", {});
    DefineNestedDelegate<A::LogMessageHandler>(image, "LogMessageHandler", {"condition", "stackTrace", "type"});
    DefineNestedDelegate<A::AdvertisingIdentifierCallback>(image, "AdvertisingIdentifierCallback",
        {"advertisingId", "trackingEnabled", "errorMsg"});
    sr::DefineClass<BeforeRenderHelper, System::Object>(image, "SedgeEngine", "BeforeRenderHelper")
        .StaticField("s_OrderBlocks", &BeforeRenderHelper::s_OrderBlocks, sr::kFieldPrivate)
        .Method<&BeforeRenderHelper::Invoke>("Invoke")
        .ClassConstructor<&BeforeRenderHelper::StaticConstructor>();
    sr::DefineValueType<BeforeRenderHelper::OrderBlock>(image, "SedgeEngine", "OrderBlock")
        .NestedIn<BeforeRenderHelper>()
        .Field("order", &BeforeRenderHelper::OrderBlock::order)
        .Field("callback", &BeforeRenderHelper::OrderBlock::callback);
    sr::DefineClass<BootConfigData, System::Object>(image, "SedgeEngine", "BootConfigData")
        .Field("nativePtr", &BootConfigData::nativePtr, sr::kFieldPrivate)
        .Method<&BootConfigData::WrapBootConfigData>("WrapBootConfigData", {"nativeHandle"}, sr::kMethodPrivate);
}
}
