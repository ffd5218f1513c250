// An XR plug-in of our own for the tests: its pre-init entry registers a provider
// whose QueryValue answers how many times the entry has run.
#include <cstdint>

#include "Modules/XR/XRPreInit.h"
#include "Runtime/PluginInterface/PluginInterface.h"

namespace
{
uint64_t s_EntryCalls = 0;

bool QueryEntryCalls(void*, uint64_t* value)
{
    *value = s_EntryCalls;
    return true;
}

bool QuerySum(void*, uint64_t first, uint64_t second, uint64_t* value)
{
    *value = first + second;
    return true;
}
}

extern "C" __attribute__((visibility("default"))) void XRSDKPreInit(PluginInterfaceRegistry* registry)
{
    ++s_EntryCalls;
    auto* preInit = static_cast<XRPreInitPluginInterface*>(
        registry->GetInterfaceSplit(kXRPreInitInterfaceGUIDHigh, kXRPreInitInterfaceGUIDLow));
    if (preInit == nullptr)
        return;
    static const XRPreInitProvider provider = {nullptr, &QueryEntryCalls, &QuerySum, nullptr, nullptr};
    preInit->RegisterProvider(&provider);
}
