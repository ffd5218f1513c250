/*
 * Declares the script-facing side of the application, whose shared state is a set of static event
 * fields, one delegate chain per event. Script code reaches the chains through the add_ and
 * remove_ pairs; apart from the two log events, those pairs pass the field itself to
 * CombineIntoEvent or RemoveFromEvent, which swap the new chain in by compare-and-exchange.
 * Control comes back the other way through the engine-called methods near the end of Application.
 * Callbacks before rendering are kept apart from these fields, in a list of ordered blocks that
 * BeforeRenderHelper holds.
 */
#pragma once
// SedgeEngine.Application: the running application's values, quitting, URLs,
// the frame rate, and the application events the engine raises in script code
// (low memory, log messages, focus, deep links, the quit request, quitting,
// the moment before rendering). Also SedgeEngine.BootConfigData.
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Events.h"

namespace SedgeEngine
{
enum class RuntimePlatform : int32_t
{
    IPhonePlayer = 8,
};

// Zero alone stands for no connection, so one comparison with NotReachable covers both kinds of
// network.
enum class NetworkReachability : int32_t
{
    NotReachable = 0,
    ReachableViaCarrierDataNetwork = 1,
    ReachableViaLocalAreaNetwork = 2,
};

struct Application : System::Object
{
    struct LowMemoryHandler : sr::TypedDelegate<LowMemoryHandler, void>
    {
    };
    // Handlers take the text, the stack trace and the type. The invokedOnMainThread flag of
    // CallLogCallback is not in this signature, so a handler cannot learn from its arguments which
    // thread it runs on.
    struct LogMessageHandler : sr::TypedDelegate<LogMessageHandler, void, System::String*, System::String*, LogType>
    {
    };
    struct AdvertisingIdentifierCallback : sr::TypedDelegate<AdvertisingIdentifierCallback, void, System::String*, bool, System::String*>
    {
    };

    // The events, in the order the engine's records list them.
    static inline LowMemoryHandler* lowMemory;
    static inline LogMessageHandler* s_LogMessageHandler;
    static inline LogMessageHandler* s_LogMessageHandlerAnyThread;
    static inline System::Action<bool>* focusChanged;
    static inline System::Action<System::String*>* deepLinkActivated;
    // The one event whose delegate returns a value; its bool matches the bool result of
    // Internal_ApplicationWantsToQuit.
    static inline System::Func<bool>* wantsToQuit;
    static inline System::Action<>* quitting;

    static void Quit(int32_t exitCode);
    static void Quit() { Quit(0); }
    static bool get_isPlaying();
    // A constant that needs no engine call, so script branches that depend on running in the
    // editor are not taken.
    static bool get_isEditor() { return false; }
    static RuntimePlatform get_platform();
    static bool get_runInBackground();
    static void set_runInBackground(bool value);
    static System::String* get_dataPath();
    static System::String* get_streamingAssetsPath();
    static System::String* get_persistentDataPath();
    static System::String* get_sedgeVersion();
    static System::String* get_version();
    static System::String* get_productName();
    static System::String* get_companyName();
    static System::String* get_cloudProjectId();
    static bool RequestAdvertisingIdentifierAsync(AdvertisingIdentifierCallback* delegateMethod);
    static void OpenURL(System::String* url);
    static int32_t get_targetFrameRate();
    static void set_targetFrameRate(int32_t value);
    static int32_t get_systemLanguage();
    static void SetLogCallbackDefined(bool defined);
    static NetworkReachability get_internetReachability();

    static void add_logMessageReceived(LogMessageHandler* handler);
    static void remove_logMessageReceived(LogMessageHandler* handler);
    static void add_logMessageReceivedAnyThread(LogMessageHandler* handler);
    static void remove_logMessageReceivedAnyThread(LogMessageHandler* handler);
    // The field goes in by reference because the exchange must hit the static itself. If the field
    // holds A while two threads add B and C, the slower one sees A+B come back from its exchange,
    // combines again and stores A+B+C, so neither handler is lost.
    static void add_lowMemory(LowMemoryHandler* handler) { CombineIntoEvent(lowMemory, handler); }
    static void remove_lowMemory(LowMemoryHandler* handler) { RemoveFromEvent(lowMemory, handler); }
    static void add_focusChanged(System::Action<bool>* handler) { CombineIntoEvent(focusChanged, handler); }
    static void remove_focusChanged(System::Action<bool>* handler) { RemoveFromEvent(focusChanged, handler); }
    static void add_deepLinkActivated(System::Action<System::String*>* handler) { CombineIntoEvent(deepLinkActivated, handler); }
    static void remove_deepLinkActivated(System::Action<System::String*>* handler) { RemoveFromEvent(deepLinkActivated, handler); }
    static void add_wantsToQuit(System::Func<bool>* handler) { CombineIntoEvent(wantsToQuit, handler); }
    static void remove_wantsToQuit(System::Func<bool>* handler) { RemoveFromEvent(wantsToQuit, handler); }
    static void add_quitting(System::Action<>* handler) { CombineIntoEvent(quitting, handler); }
    static void remove_quitting(System::Action<>* handler) { RemoveFromEvent(quitting, handler); }

    // Engine-called.
    static void CallLowMemory();
    static void CallLogCallback(System::String* logString, System::String* stackTrace, LogType type, bool invokedOnMainThread);
    static bool Internal_ApplicationWantsToQuit();
    static void Internal_ApplicationQuit();
    static void InvokeFocusChanged(bool focus);
    static void InvokeDeepLinkActivated(System::String* url);
    static void InvokeOnBeforeRender();
};

// The callbacks run just before rendering, in their order (the engine's own
// modules add to it; scripts do not).
struct BeforeRenderHelper : System::Object
{
    struct OrderBlock
    {
        int32_t order;
        Events::EventAction<>* callback;
        // False because callback is a script object reference; it has to stay false for as long as
        // the block holds one.
        static constexpr bool kPointerFree = false;
    };
    // Null until something assigns it, as a static pointer without an initializer starts out as
    // null.
    static inline System::Collections::Generic::List<OrderBlock>* s_OrderBlocks;

    static void StaticConstructor();
    static void Invoke();
};

struct BootConfigData : System::Object
{
    void* nativePtr;

    // Being explicit, it keeps a bare void* from turning silently into a wrapper object.
    explicit BootConfigData(void* handle);
    static BootConfigData* WrapBootConfigData(void* nativeHandle);
};

void RegisterApplication(sr::Image* image);
}
