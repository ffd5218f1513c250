#pragma once
// Start-up of the script runtime for tests that bring their own script images
// (header-only: the object model's tests use it too).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Mono/MonoManager.h"

// The engine without graphics and the script runtime, each started once; then,
// once per program, `registerOnce` (a suite's images, classes and bindings).
// False when the runtime did not start.
inline bool StartScriptRuntimeForTests(void (*registerOnce)() = nullptr)
{
    InitializeEngineNoGraphics();
    if (!sr::IsInitialized() && !InitializeScriptingRuntime("Data/Managed", "Data/Managed", 0, nullptr))
        return false;
    static std::set<void (*)()> s_Registered;
    if (registerOnce != nullptr && s_Registered.insert(registerOnce).second)
        registerOnce();
    return true;
}

// An assembly as the scripting manager lists it: its file name and its kind
// (0 engine, 2 script, 4 engine module).
struct TestAssembly
{
    const char* name;
    int32_t kind;
};

// The scripting manager (made when missing) knows these assemblies, in order,
// and rebuilds its class maps.
inline void SetTestAssemblies(const TestAssembly* assemblies, size_t count)
{
    if (MonoManagerInstanceOrNull() == nullptr)
        SetManagerInstance(kMonoManager, Object::Produce<MonoManager>());
    dynamic_array<core::string> names;
    dynamic_array<int32_t> kinds;
    for (size_t i = 0; i < count; ++i)
    {
        names.push_back(core::string(assemblies[i].name));
        kinds.push_back(assemblies[i].kind);
    }
    MonoManagerInstance().SetAssemblies(names, kinds);
    MonoManagerInstance().AwakeFromLoad(kDefaultAwakeFromLoad);
}

inline void SetTestAssemblies(std::initializer_list<TestAssembly> assemblies)
{
    SetTestAssemblies(assemblies.begin(), assemblies.size());
}
