#pragma once
// The reflection-system hooks the engine calls by name: the built-in runtime
// reflection system, the settings that hold the current one and the wrapper
// that ticks real-time probes; and SedgeEngine.ReflectionProbe's events.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine::Experimental::Rendering
{
struct IScriptableRuntimeReflectionSystem
{
    virtual bool TickRealtimeProbes() = 0;
    virtual void Dispose() = 0;
};

struct BuiltinRuntimeReflectionSystem : System::Object, IScriptableRuntimeReflectionSystem
{
    bool TickRealtimeProbes() override;
    void Dispose() override {}
    void Dispose(bool) {}

    static bool BuiltinUpdate();
    // Engine-called.
    static BuiltinRuntimeReflectionSystem* Internal_BuiltinRuntimeReflectionSystem_New();
};

struct ScriptableRuntimeReflectionSystemWrapper : System::Object
{
    // Kept as the script object, so the collector sees the reference.
    System::Object* m_Implementation = nullptr;

    IScriptableRuntimeReflectionSystem* get_implementation()
    {
        return dynamic_cast<IScriptableRuntimeReflectionSystem*>(m_Implementation);
    }
    void set_implementation(IScriptableRuntimeReflectionSystem* value) { m_Implementation = sr::AsObject(value); }
    // Engine-called: false without an implementation.
    void Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(sr::Out<bool> result);
};

struct ScriptableRuntimeReflectionSystemSettings : System::Object
{
    static inline ScriptableRuntimeReflectionSystemWrapper* s_Instance;

    static void StaticConstructor();
    static void ScriptingDirtyReflectionSystemInstance();
    // Engine-called.
    static void set_Internal_ScriptableRuntimeReflectionSystemSettings_system(IScriptableRuntimeReflectionSystem* value);
    static ScriptableRuntimeReflectionSystemWrapper* get_Internal_ScriptableRuntimeReflectionSystemSettings_instance();
};
}

namespace SedgeEngine
{
struct ReflectionProbe : Behaviour
{
    struct ProbeEventHandler : sr::TypedDelegate<ProbeEventHandler, void, ReflectionProbe*, int32_t>
    {
    };
    // The cubemap is a SedgeEngine.Cubemap wrapper.
    struct DefaultReflectionHandler : sr::TypedDelegate<DefaultReflectionHandler, void, Object*>
    {
    };
    static inline ProbeEventHandler* reflectionProbeChanged;
    static inline DefaultReflectionHandler* defaultReflectionSet;

    static void add_reflectionProbeChanged(ProbeEventHandler* value) { CombineIntoEvent(reflectionProbeChanged, value); }
    static void remove_reflectionProbeChanged(ProbeEventHandler* value) { RemoveFromEvent(reflectionProbeChanged, value); }
    static void add_defaultReflectionSet(DefaultReflectionHandler* value) { CombineIntoEvent(defaultReflectionSet, value); }
    static void remove_defaultReflectionSet(DefaultReflectionHandler* value) { RemoveFromEvent(defaultReflectionSet, value); }

    // Engine-called: 0 when a probe joins the registry, 1 when it leaves.
    static void CallReflectionProbeEvent(ReflectionProbe* probe, int32_t probeEvent);
    static void CallSetDefaultReflection(Object* defaultReflectionCubemap);
};

void RegisterReflectionSystem(sr::Image* image);
}
