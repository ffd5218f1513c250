/*
 * Connects the engine to a replaceable reflection system and raises the reflection probe events.
 * One wrapper object, created by the settings class constructor, holds the current implementation;
 * the engine-facing tick goes through it and reports false when none is set. Replacing the
 * implementation disposes the previous one. The built-in implementation forwards its tick to the
 * engine, and the probe events pass their arguments on to subscribed delegates.
 */
#include "ScriptAPI/CoreModule/ReflectionSystem.h"

namespace SedgeEngine::Experimental::Rendering
{
namespace
{
sr::InternalCall<bool (*)()> s_BuiltinUpdate("SedgeEngine.Experimental.Rendering.BuiltinRuntimeReflectionSystem::BuiltinUpdate()");
sr::InternalCall<void (*)()> s_DirtyInstance(
    "SedgeEngine.Experimental.Rendering.ScriptableRuntimeReflectionSystemSettings::ScriptingDirtyReflectionSystemInstance()");
}

bool BuiltinRuntimeReflectionSystem::BuiltinUpdate() { return s_BuiltinUpdate()(); }
bool BuiltinRuntimeReflectionSystem::TickRealtimeProbes() { return BuiltinUpdate(); }

// Gives a caller without a constructor call of its own a new built-in system; it is not installed
// here, which takes the settings setter.
BuiltinRuntimeReflectionSystem* BuiltinRuntimeReflectionSystem::Internal_BuiltinRuntimeReflectionSystem_New()
{
    return sr::New<BuiltinRuntimeReflectionSystem>();
}

void ScriptableRuntimeReflectionSystemWrapper::Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(sr::Out<bool> result)
{
    IScriptableRuntimeReflectionSystem* implementation = get_implementation();
    // The null test comes first and short-circuits, so the out value is written in either case and
    // a missing implementation yields false.
    result = implementation != nullptr && implementation->TickRealtimeProbes();
}

// Creates the wrapper that both settings accessors use. They run it through RunClassConstructor
// before touching s_Instance.
void ScriptableRuntimeReflectionSystemSettings::StaticConstructor()
{
    s_Instance = sr::New<ScriptableRuntimeReflectionSystemWrapper>();
}

void ScriptableRuntimeReflectionSystemSettings::ScriptingDirtyReflectionSystemInstance() { s_DirtyInstance()(); }

// Installs a new system, or none when value is null. The old one is disposed before the new one is
// stored, so the two do not overlap as active systems.
void ScriptableRuntimeReflectionSystemSettings::set_Internal_ScriptableRuntimeReflectionSystemSettings_system(
    IScriptableRuntimeReflectionSystem* value)
{
    // Plain C++ access to a static field does not trigger the script class constructor, so it is
    // requested explicitly; otherwise s_Instance could still be null on the next line.
    sr::RunClassConstructor(sr::ClassOf<ScriptableRuntimeReflectionSystemSettings>());
    IScriptableRuntimeReflectionSystem* current = s_Instance->get_implementation();
    // Setting the system that is already installed must not dispose it, as it stays in use
    // afterwards.
    if (current != value && current != nullptr)
        current->Dispose();
    s_Instance->set_implementation(value);
}

ScriptableRuntimeReflectionSystemWrapper*
ScriptableRuntimeReflectionSystemSettings::get_Internal_ScriptableRuntimeReflectionSystemSettings_instance()
{
    // The getter may be the first use of the class, so it needs the same constructor request as
    // the setter.
    sr::RunClassConstructor(sr::ClassOf<ScriptableRuntimeReflectionSystemSettings>());
    return s_Instance;
}
}

namespace SedgeEngine
{
void ReflectionProbe::CallReflectionProbeEvent(ReflectionProbe* probe, int32_t probeEvent)
{
    // With no subscribers the field is null and the event is dropped. The probeEvent number is
    // passed on unchecked.
    if (ProbeEventHandler* handler = reflectionProbeChanged)
        handler->Invoke(probe, probeEvent);
}

void ReflectionProbe::CallSetDefaultReflection(Object* defaultReflectionCubemap)
{
    if (DefaultReflectionHandler* handler = defaultReflectionSet)
        handler->Invoke(defaultReflectionCubemap);
}

void RegisterReflectionSystem(sr::Image* image)
{
    using namespace Experimental::Rendering;
    const char* ns = "SedgeEngine.Experimental.Rendering";
    // Interface methods are registered as public, virtual and abstract, as the implementing
    // classes supply the bodies.
    constexpr uint32_t kAbstract = sr::kMethodPublic | sr::kMethodVirtual | sr::kMethodAbstract;
    sr::DefineInterface<IScriptableRuntimeReflectionSystem>(image, ns, "IScriptableRuntimeReflectionSystem")
        .Method<&IScriptableRuntimeReflectionSystem::TickRealtimeProbes>("TickRealtimeProbes", {}, kAbstract)
        .Method<&IScriptableRuntimeReflectionSystem::Dispose>("Dispose", {}, kAbstract);
    using B = BuiltinRuntimeReflectionSystem;
    // The interface is declared along with virtual methods of the same names, TickRealtimeProbes
    // and Dispose, that fulfil it. The cast picks the Dispose without parameters.
    sr::DefineClass<B, System::Object>(image, ns, "BuiltinRuntimeReflectionSystem")
        .Interface<IScriptableRuntimeReflectionSystem>()
        .VirtualMethod<&B::TickRealtimeProbes>("TickRealtimeProbes")
        .VirtualMethod<static_cast<void (B::*)()>(&B::Dispose)>("Dispose")
        .Method<&B::BuiltinUpdate>("BuiltinUpdate", {}, sr::kMethodPrivate)
        .Method<&B::Internal_BuiltinRuntimeReflectionSystem_New>("Internal_BuiltinRuntimeReflectionSystem_New", {}, sr::kMethodPrivate);
    using W = ScriptableRuntimeReflectionSystemWrapper;
    sr::DefineClass<W, System::Object>(image, ns, "ScriptableRuntimeReflectionSystemWrapper")
        .Field("m_Implementation", &W::m_Implementation, sr::kFieldPrivate)
        .Method<&W::get_implementation>("get_implementation")
        .Method<&W::set_implementation>("set_implementation", {"value"})
        .Method<&W::Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes>(
            "Internal_ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes", {"result"}, sr::kMethodPrivate);
    using S = ScriptableRuntimeReflectionSystemSettings;
    // ClassConstructor ties StaticConstructor to the class, which is what the RunClassConstructor
    // calls above depend on to fill s_Instance.
    sr::DefineClass<S, System::Object>(image, ns, "ScriptableRuntimeReflectionSystemSettings")
        .StaticField("s_Instance", &S::s_Instance, sr::kFieldPrivate)
        .Method<&S::ScriptingDirtyReflectionSystemInstance>("ScriptingDirtyReflectionSystemInstance", {}, sr::kMethodPrivate)
        .Method<&S::set_Internal_ScriptableRuntimeReflectionSystemSettings_system>(
            "set_Internal_ScriptableRuntimeReflectionSystemSettings_system", {"value"}, sr::kMethodPrivate)
        .Method<&S::get_Internal_ScriptableRuntimeReflectionSystemSettings_instance>(
            "get_Internal_ScriptableRuntimeReflectionSystemSettings_instance", {}, sr::kMethodPrivate)
        .ClassConstructor<&S::StaticConstructor>();

    using P = ReflectionProbe;
    sr::DefineClass<P, Behaviour>(image, "SedgeEngine", "ReflectionProbe")
        .StaticField("reflectionProbeChanged", &P::reflectionProbeChanged, sr::kFieldPrivate)
        .StaticField("defaultReflectionSet", &P::defaultReflectionSet, sr::kFieldPrivate)
        .Method<&P::add_reflectionProbeChanged>("add_reflectionProbeChanged", {"value"})
        .Method<&P::remove_reflectionProbeChanged>("remove_reflectionProbeChanged", {"value"})
        .Method<&P::add_defaultReflectionSet>("add_defaultReflectionSet", {"value"})
        .Method<&P::remove_defaultReflectionSet>("remove_defaultReflectionSet", {"value"})
        .Method<&P::CallReflectionProbeEvent>("CallReflectionProbeEvent", {"probe", "probeEvent"}, sr::kMethodPrivate)
        .Method<&P::CallSetDefaultReflection>("CallSetDefaultReflection", {"defaultReflectionCubemap"}, sr::kMethodPrivate);
    // Both delegate types are nested in ReflectionProbe, and their Invoke parameters match what
    // the two Call methods pass.
    sr::DefineClass<P::ProbeEventHandler, System::MulticastDelegate>(image, "SedgeEngine", "ProbeEventHandler")
        .NestedIn<P>()
        .Method<&P::ProbeEventHandler::Invoke>("Invoke", {"probe", "probeEvent"});
    sr::DefineClass<P::DefaultReflectionHandler, System::MulticastDelegate>(image, "SedgeEngine", "DefaultReflectionHandler")
        .NestedIn<P>()
        .Method<&P::DefaultReflectionHandler::Invoke>("Invoke", {"cubemap"});
}
}
