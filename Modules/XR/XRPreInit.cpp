#include "Modules/XR/XRPreInit.h"

#include "Modules/XR/VRInputSubsystem.h"
#include "Modules/XR/XRInputProvider.h"
#include "Modules/XR/XRDisconnectedDeviceInfo.h"
#include "Modules/XR/XRFrameCallbacks.h"
#include "Modules/XR/XRInputDevices.h"
#include "Modules/XR/XRInputManager.h"
#include "Modules/XR/XRInputToISX.h"
#include "Modules/XR/XRInputSubsystemDescriptors.h"
#include "Modules/XR/XRInputSubsystemRegistry.h"
#include "Modules/XR/XRInputTracking.h"
#include "Modules/XR/XRStats.h"
#include "Modules/XR/XRSubsystemManager.h"
#include "Modules/XR/XRTrace.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Player/RuntimeServices.h"

namespace
{
RuntimeStatic<XRPreInit> s_XRPreInit(kMemVR, 16, "VR", "XRPreInit");
BootConfig::Parameter<const char*> s_PreInitLibrary("xrsdk-pre-init-library", nullptr);
core::string s_PluginFolder;
// The player reaches the module through this file only: these references keep the
// module's other singletons, and their runtime initialisers, in the link.
[[gnu::used]] void* const s_ModuleObjects[] = {reinterpret_cast<void*>(&GetXRFrameCallbacks), reinterpret_cast<void*>(&XRTraceStatic),
    reinterpret_cast<void*>(&GetXRStatsPluginInterface), reinterpret_cast<void*>(&GetXRSubsystemManager),
    reinterpret_cast<void*>(&XRInputSubsystemRegistryStatic), reinterpret_cast<void*>(&XRDisconnectedDeviceInfoStatic),
    reinterpret_cast<void*>(&XRInputDevicesStatic), reinterpret_cast<void*>(&XRInputTrackingStatic),
    reinterpret_cast<void*>(&XRInputManagerStatic), reinterpret_cast<void*>(&XRInputToISXStatic),
    reinterpret_cast<void*>(&VRInputSubsystemStatic), reinterpret_cast<void*>(&XRInputSubsystemDescriptorRegistryStatic)};

void RegisterProviderEntry(const XRPreInitProvider* provider)
{
    if (provider != nullptr)
        GetXRPreInit().RegisterProvider(*provider);
}

// One table for every registration: registering it again replaces nothing but
// itself, and nothing leaks per device creation.
const XRPreInitPluginInterface s_Interface = {&RegisterProviderEntry};

// The interfaces a plug-in finds at start-up, named in the start log.
struct NamedInterface
{
    const char* name;
    uint64_t high, low;
};
const NamedInterface kAnnouncedInterfaces[] = {{"pre-init", kXRPreInitInterfaceGUIDHigh, kXRPreInitInterfaceGUIDLow},
    {"stats", kXRStatsInterfaceGUIDHigh, kXRStatsInterfaceGUIDLow},
    {"trace", kXRTraceInterfaceGUIDHigh, kXRTraceInterfaceGUIDLow},
    {"input subsystem", kXRInputSubsystemGUIDHigh, kXRInputSubsystemGUIDLow},
    {"input provider", kXRInputProviderGUIDHigh, kXRInputProviderGUIDLow}};
void AnnounceInterfaces()
{
    core::string names;
    for (const NamedInterface& i : kAnnouncedInterfaces)
        if (PluginInterfaceRegistryInstance()->GetInterfaceSplit(i.high, i.low) != nullptr)
        {
            if (!names.empty())
                names += ", ";
            names += i.name;
        }
    LogStringMsg("XR interfaces registered: %s", names.empty() ? "none" : names.c_str());
}

bool EmptyNameList(uint32_t capacity, uint32_t* count, char* buffer)
{
    const bool room = capacity != 0 && buffer != nullptr;
    if (room)
        buffer[0] = '\0';
    if (count != nullptr)
        *count = room ? 1 : 0;
    return true;
}
}

XRPreInit::XRPreInit()
{
    CallbackArray<>& beforeDevice = GetGlobalCallbacks().beforeGraphicsDeviceCreated;
    if (!beforeDevice.IsRegistered(&XRPreInitializationStep))
        beforeDevice.Register(&XRPreInitializationStep);
    SetXRPreInitInterface(this);
}

XRPreInit::~XRPreInit()
{
    SetXRPreInitInterface(nullptr);
    void* library = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        // The provider's functions live in the library: forgotten before it goes.
        m_Provider = XRPreInitProvider{};
        library = m_Library;
        m_Library = nullptr;
    }
    UnloadDynamicLibrary(library);
}

bool XRPreInit::QueryValue(uint64_t* value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Provider.QueryValue != nullptr)
        return m_Provider.QueryValue(m_Provider.userData, value);
    if (value != nullptr)
        *value = 0;
    return true;
}

bool XRPreInit::QueryValueFor(uint64_t first, uint64_t second, uint64_t* value)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Provider.QueryValueFor != nullptr)
        return m_Provider.QueryValueFor(m_Provider.userData, first, second, value);
    if (value != nullptr)
        *value = 0;
    return false;
}

bool XRPreInit::QueryNameList1(uint32_t capacity, uint32_t* count, char* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Provider.QueryNameList1 != nullptr)
        return m_Provider.QueryNameList1(m_Provider.userData, capacity, count, buffer);
    return EmptyNameList(capacity, count, buffer);
}

bool XRPreInit::QueryNameList2(uint32_t capacity, uint32_t* count, char* buffer)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    if (m_Provider.QueryNameList2 != nullptr)
        return m_Provider.QueryNameList2(m_Provider.userData, capacity, count, buffer);
    return EmptyNameList(capacity, count, buffer);
}

void XRPreInit::RegisterProvider(const XRPreInitProvider& provider)
{
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Provider = provider;
}

void XRPreInit::LoadLibraryOnce(const char* path)
{
    if (m_Library != nullptr)
        return;
    void* library = LoadDynamicLibrary(path, true);
    if (library == nullptr)
        return;
    m_Library = library;
    if (void* entry = GetLibrarySymbol(library, "XRSDKPreInit"))
        reinterpret_cast<void (*)(PluginInterfaceRegistry*)>(entry)(PluginInterfaceRegistryInstance());
}

RuntimeStatic<XRPreInit>& XRPreInitStatic()
{
    return s_XRPreInit;
}

XRPreInit& GetXRPreInit()
{
    if (s_XRPreInit.Get() == nullptr)
        s_XRPreInit.Initialize();
    return *s_XRPreInit;
}

void SetXRPluginFolder(const char* folder)
{
    s_PluginFolder = folder != nullptr ? folder : "";
}

void XRPreInitializationStep()
{
    XRPreInit& preInit = GetXRPreInit();
    PluginInterfaceRegistryInstance()->RegisterInterfaceSplit(kXRPreInitInterfaceGUIDHigh, kXRPreInitInterfaceGUIDLow,
        const_cast<XRPreInitPluginInterface*>(&s_Interface));
    AnnounceInterfaces();
    const char* name = s_PreInitLibrary.Get();
    if (name == nullptr || name[0] == '\0')
        return;
    // Only a file of the Plugins folder, never a path the configuration or command line names.
    const core::string path = ResolvePluginPath(s_PluginFolder.c_str(), name);
    if (path.empty())
    {
        WarningString("xrsdk-pre-init-library names no file of the data folder's Plugins directory; not loaded");
        return;
    }
    preInit.LoadLibraryOnce(path.c_str());
}
