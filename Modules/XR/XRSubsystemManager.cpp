/*
 * Owns native XR objects through raw pointers and releases them when the manager is destroyed. The
 * destructor asks once whether scripting runs and hands the answer to both teardown steps,
 * instances first and descriptors second. The manager itself is created by the first
 * GetXRSubsystemManager call, while XRSubsystemManagerStatic returns its holder without creating
 * it.
 */
#include "Modules/XR/XRSubsystemManager.h"

#include "Bindings/ScriptingClasses/XRScriptingClasses.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Mono/MonoManager.h"
#include "ScriptAPI/XRModule/XR.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
RuntimeStatic<XRSubsystemManager> s_Manager(kMemVR, 16, "VR", "XRSubsystemManager");

// The script layer mirrors descriptors and instances only while it runs with the
// XR assembly loaded; the XR table is looked up on first use, as no other XR call
// may have needed it yet.
bool ScriptingRuns()
{
    const MonoManager* scripts = MonoManagerInstanceOrNull();
    return sr::IsInitialized() && scripts != nullptr && scripts->FindAssemblyIndex(SedgeEngine::XR::kXRModuleAssembly) >= 0;
}
}

XRSubsystemManager::XRSubsystemManager() = default;

XRSubsystemManager::~XRSubsystemManager()
{
    const bool scripting = ScriptingRuns();
    DestroyInstances(scripting);
    DestroyDescriptors(scripting);
    for (XRSubsystemObject* object : m_LateObjects)
        SEDGE_DELETE(object, kMemVR);
    // Untyped pointers that the manager does not own: they are forgotten, not deleted.
    m_PendingInstances.clear();
}

void XRSubsystemManager::DestroyInstances(bool scripting)
{
    // The script mirrors go first, while the native instances they stand for still exist.
    if (scripting)
        XRScriptingClassesInvoker::Internal_SubsystemInstances_Internal_ClearManagedInstances();
    // A separate pass stops every instance before one is deleted, so a Stop that reaches another
    // instance still finds it alive.
    for (XRSubsystemInstance* instance : m_Instances)
        if (instance != nullptr)
            instance->Stop();
    for (XRSubsystemInstance* instance : m_Instances)
    {
        if (instance == nullptr)
            continue;
        // The owner's record is reached through the instance, so it has to be cleared before the
        // delete.
        if (instance->registration != nullptr)
            *instance->registration = XRSubsystemRegistration{};
        SEDGE_DELETE(instance, kMemVR);
    }
    m_Instances.clear();
}

void XRSubsystemManager::DestroyDescriptors(bool scripting)
{
    // Cleared before the listeners run, so one that asks IsStarted gets false. Descriptors and
    // their objects are still alive during those calls.
    m_Started = false;
    for (IXRSubsystemShutdownListener* listener : m_ShutdownListeners)
        listener->OnSubsystemManagerShutdown();
    for (XRSubsystemDescriptorRecord* descriptor : m_Descriptors)
        SEDGE_DELETE(descriptor, kMemVR);
    m_Descriptors.clear();
    for (XRSubsystemObject* object : m_DescriptorObjects)
        SEDGE_DELETE(object, kMemVR);
    m_DescriptorObjects.clear();
    m_ShutdownListeners.clear();
    m_Pending.clear();
    if (scripting)
        XRScriptingClassesInvoker::Internal_SubsystemDescriptors_Internal_ClearManagedDescriptors();
}

XRSubsystemManager& GetXRSubsystemManager()
{
    if (s_Manager.Get() == nullptr)
        s_Manager.Initialize();
    return *s_Manager;
}

RuntimeStatic<XRSubsystemManager>& XRSubsystemManagerStatic()
{
    return s_Manager;
}
