#pragma once
// The script runtime started as the player starts it, for the suites that run
// the multiplayer package over the real transport.
#include <chrono>
#include <functional>
#include <thread>

#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/VNETModule/VNETModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

inline bool StartEngineAsPlayer()
{
    const bool started = StartScriptRuntimeForTests([] {
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        // The package's panels draw with the immediate-mode GUI, as in the player.
        SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
        SedgeEngine::RegisterIMGUIModule(sr::GetOrCreateImage(SedgeEngine::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    });
    // As in the player: the scripting manager knows the core module's
    // classes, so the package's components are script components.
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 2}, {SedgeEngine::kTextRenderingModuleAssembly, 4},
        {SedgeEngine::kIMGUIModuleAssembly, 4}});
    return started;
}

// The engine's frames until `done`, bounded.
inline bool FramesUntil(const std::function<bool()>& done, int seconds = 3)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until)
    {
        GetBehaviourManager().Update();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Everything a manager suite started stopped, the objects it made gone.
inline void StopManagerSuite(std::initializer_list<SedgeEngine::GameObject*> made)
{
    namespace N = SedgeEngine::Networking;
    N::NetworkManager::ShutdownManager();
    N::NetworkServer::Shutdown();
    N::NetworkClient::ShutdownAll();
    N::ClientSpawnRegistry::ResetAll();
    N::ClientSpawnRegistry::ClearSpawners();
    for (SedgeEngine::GameObject* object : made)
        if (SedgeEngine::Object::op_Implicit(object))
            SedgeEngine::Object::DestroyImmediate(object, false);
    if (SedgeEngine::Object::op_Implicit(N::NetworkUpdateDriver::s_Placed))
        SedgeEngine::Object::DestroyImmediate(N::NetworkUpdateDriver::s_Placed->get_gameObject(), false);
    N::NetworkTransport::Shutdown();
}
