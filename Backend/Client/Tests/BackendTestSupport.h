#pragma once
// The runtime, the core module and the backend client, once per test program.
#include "Backend/Client/BackendHttp.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace Backend::Client
{
inline sr::Image* EnsureBackendClientRuntime()
{
    sr::Initialize();
    SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
    sr::Image* image = sr::GetOrCreateImage(kBackendClientAssembly);
    RegisterBackendClient(image);
    return image;
}
}
