/*
 * Keeps serialized tables of managed start-up methods and invokes them when engine callbacks fire.
 * The tables are joined by index: an execution list names a method entry, that entry names a class
 * entry, and the class entry names an assembly and a namespace. InitializeClass hooks the free
 * functions of the unnamed namespace to the global callbacks; they look the manager up at each
 * call and hand a load point to ExecuteInitializeOnLoad, which feeds its lists to ExecuteList.
 * Nothing runs while the manager is absent or its lists are empty.
 */
#include "Runtime/Player/RuntimeInitializeOnLoadManager.h"

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/AwakeFromLoadQueue.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(RuntimeInitializeOnLoadManager, kClassRuntimeInitializeOnLoadManager)
IMPLEMENT_OBJECT_SERIALIZE(RuntimeInitializeOnLoadManager)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRuntimeInitializeOnLoadManager, &RuntimeInitializeOnLoadManager::InitializeClass,
    nullptr, &RuntimeInitializeOnLoadManager::CleanupClass)

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::ClassInfo::Transfer(TransferFunction& transfer)
{
    // Both indices point into the manager's shared name arrays, so classes of one assembly need
    // only one stored name. They are taken as read here; ExecuteList checks their range before
    // use.
    transfer.Transfer(m_AssemblyNameIndex, "m_AssemblyNameIndex");
    transfer.Transfer(m_NamespaceIndex, "m_NamespaceIndex");
    transfer.Transfer(m_ClassName, "m_ClassName");
    transfer.Transfer(m_NumOfMethods, "m_NumOfMethods");
    transfer.Transfer(m_MethodIndex, "m_MethodIndex");
    transfer.Transfer(m_IsSedgeClass, "m_IsSedgeClass");
    // The record ends in a lone bool, so aligning here keeps the next element's leading integer on
    // an aligned offset. Dropping the call would shift whatever follows the first record.
    transfer.Align();
}

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::ClassMethodInfo::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_ClassIndex, "m_ClassIndex");
    transfer.Transfer(m_MethodName, "m_MethodName");
    // Travels with the entry, but ExecuteList does not consult it: the position in an execution
    // list alone decides when a method runs.
    transfer.Transfer(m_OrderNumber, "m_OrderNumber");
}

// Each array allocates under the object's own memory label. All of them start empty, so running a
// load point before the data is read does nothing.
RuntimeInitializeOnLoadManager::RuntimeInitializeOnLoadManager(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_AssemblyNames(label), m_NamespaceNames(label), m_ClassInfos(label), m_ClassMethodInfos(label)
    , m_BeforeSedgeMethodExecutionOrders(label), m_AfterSedgeMethodExecutionOrders(label)
    , m_BeforeMethodExecutionOrders(label), m_AfterMethodExecutionOrders(label)
    , m_AfterAssembliesLoadedSedgeMethodExecutionOrders(label), m_AfterAssembliesLoadedMethodExecutionOrders(label)
    , m_BeforeSplashScreenSedgeMethodExecutionOrders(label), m_BeforeSplashScreenMethodExecutionOrders(label)
    , m_SubsystemRegistrationSedgeMethodExecutionOrders(label), m_SubsystemRegistrationMethodExecutionOrders(label)
{
}

template<class TransferFunction>
void RuntimeInitializeOnLoadManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // This pass deals with object references, and the fields below hold only strings, integers and
    // a flag. The else branch matters: it keeps the field transfers from being instantiated for
    // that transfer type at all.
    if constexpr (TransferFunction::IsRemapPPtrTransfer())
        return;
    else
    {
        // The order and the name strings below are the stored layout. Moving, renaming or removing
        // a line changes the type tree and how existing data is read.
        transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
        transfer.Transfer(m_NamespaceNames, "m_NamespaceNames");
        transfer.Transfer(m_ClassInfos, "m_ClassInfos");
        transfer.Transfer(m_ClassMethodInfos, "m_ClassMethodInfos");
        transfer.Transfer(m_BeforeSedgeMethodExecutionOrders, "m_BeforeSedgeMethodExecutionOrders");
        transfer.Transfer(m_AfterSedgeMethodExecutionOrders, "m_AfterSedgeMethodExecutionOrders");
        transfer.Transfer(m_BeforeMethodExecutionOrders, "m_BeforeMethodExecutionOrders");
        transfer.Transfer(m_AfterMethodExecutionOrders, "m_AfterMethodExecutionOrders");
        transfer.Transfer(m_AfterAssembliesLoadedSedgeMethodExecutionOrders, "m_AfterAssembliesLoadedSedgeMethodExecutionOrders");
        transfer.Transfer(m_AfterAssembliesLoadedMethodExecutionOrders, "m_AfterAssembliesLoadedMethodExecutionOrders");
        transfer.Transfer(m_BeforeSplashScreenSedgeMethodExecutionOrders, "m_BeforeSplashScreenSedgeMethodExecutionOrders");
        transfer.Transfer(m_BeforeSplashScreenMethodExecutionOrders, "m_BeforeSplashScreenMethodExecutionOrders");
        transfer.Transfer(m_SubsystemRegistrationSedgeMethodExecutionOrders, "m_SubsystemRegistrationSedgeMethodExecutionOrders");
        transfer.Transfer(m_SubsystemRegistrationMethodExecutionOrders, "m_SubsystemRegistrationMethodExecutionOrders");
    }
}

void RuntimeInitializeOnLoadManager::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void RuntimeInitializeOnLoadManager::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

// Resolves each index through the tables and invokes the method found. With three method entries
// and the list {2, 9}, index 2 leads to its class entry and then to the assembly and namespace
// names, while 9 fails the range check and is skipped. A bad entry never stops the ones after it.
void RuntimeInitializeOnLoadManager::ExecuteList(const dynamic_array<int32_t>& list)
{
    for (int32_t index : list)
    {
        // Indices come from the data: one outside its list skips the entry.
        if (index < 0 || size_t(index) >= m_ClassMethodInfos.size())
            continue;
        const ClassMethodInfo& method = m_ClassMethodInfos[size_t(index)];
        if (method.m_ClassIndex < 0 || size_t(method.m_ClassIndex) >= m_ClassInfos.size())
            continue;
        const ClassInfo& info = m_ClassInfos[size_t(method.m_ClassIndex)];
        if (info.m_AssemblyNameIndex < 0 || size_t(info.m_AssemblyNameIndex) >= m_AssemblyNames.size() ||
            info.m_NamespaceIndex < 0 || size_t(info.m_NamespaceIndex) >= m_NamespaceNames.size())
            continue;
        // The class is looked up by its three names on every run, with no cached pointer. One that
        // is not found is passed over without a message.
        sr::Class* klass = FindManagedClassInAssembly(m_AssemblyNames[size_t(info.m_AssemblyNameIndex)].c_str(),
            m_NamespaceNames[size_t(info.m_NamespaceIndex)].c_str(), info.m_ClassName.c_str());
        if (klass == nullptr)
            continue;
        const sr::Method* found = FindManagedMethod(klass, method.m_MethodName.c_str(), -1);
        if (found == nullptr)
            continue;
        ScriptingInvocation invocation(found);
        // Set before the call so that an exception thrown by the script method gets logged. The
        // outcome of Invoke is not examined, and the loop moves on to the next index.
        invocation.SetLogException(true);
        invocation.Invoke();
    }
}

void RuntimeInitializeOnLoadManager::ExecuteInitializeOnLoad(int32_t point)
{
    // In every case the Sedge list comes first, so project methods can count on the engine's own
    // methods for that point having run.
    switch (point)
    {
        case kAfterSceneLoad:
            ExecuteList(m_AfterSedgeMethodExecutionOrders);
            ExecuteList(m_AfterMethodExecutionOrders);
            break;
        case kBeforeSceneLoad:
            ExecuteList(m_BeforeSedgeMethodExecutionOrders);
            ExecuteList(m_BeforeMethodExecutionOrders);
            break;
        case kAfterAssembliesLoaded:
            ExecuteList(m_AfterAssembliesLoadedSedgeMethodExecutionOrders);
            ExecuteList(m_AfterAssembliesLoadedMethodExecutionOrders);
            break;
        case kBeforeSplashScreen:
            ExecuteList(m_BeforeSplashScreenSedgeMethodExecutionOrders);
            ExecuteList(m_BeforeSplashScreenMethodExecutionOrders);
            break;
        case kSubsystemRegistration:
            ExecuteList(m_SubsystemRegistrationSedgeMethodExecutionOrders);
            ExecuteList(m_SubsystemRegistrationMethodExecutionOrders);
            break;
        default:
            break;
    }
}

RuntimeInitializeOnLoadManager* GetRuntimeInitializeOnLoadManagerPtr()
{
    // The type test has to come before the static_cast: an empty slot, or one holding another kind
    // of object, gives null, and the callers here treat that as nothing to run.
    Object* o = ManagerInstanceAt(kRuntimeInitializeOnLoadManager);
    return o != nullptr && o->Is<RuntimeInitializeOnLoadManager>() ? static_cast<RuntimeInitializeOnLoadManager*>(o) : nullptr;
}

namespace
{
// Fetches the manager at each call instead of keeping a pointer, so a manager replaced or
// destroyed between two callbacks is not reached through a stale address.
void Run(int32_t point)
{
    if (RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManagerPtr())
        manager->ExecuteInitializeOnLoad(point);
}
void RunSubsystemRegistration() { Run(kSubsystemRegistration); }
void RunAfterAssembliesLoaded() { Run(kAfterAssembliesLoaded); }
// The scene argument is there only to fit the callback's signature; the methods run the same way
// for any scene.
void RunBeforeSplashScreen(SedgeScene*) { Run(kBeforeSplashScreen); }

// Runs the before-scene-load methods while the loaded objects are still waiting in the awake
// queue. Only modes 2 and 4 get past the first test; mode 4 also repeats subsystem registration.
void OnSceneObjectsAwakening(int32_t, AwakeFromLoadQueue& queue, int32_t mode)
{
    if (mode != 2 && mode != 4)
        return;
    RuntimeInitializeOnLoadManager* manager = GetRuntimeInitializeOnLoadManagerPtr();
    if (manager == nullptr)
        return;
    // Project methods see usable transforms: loaded roots get their hierarchies first.
    if (!manager->m_BeforeMethodExecutionOrders.empty())
        for (int row = 0; row < AwakeFromLoadQueue::kMaxQueues; ++row)
            for (const AwakeFromLoadQueue::Item& item : queue.GetItems(row))
                if (item.object != nullptr && item.object->Is<Transform>())
                {
                    // The Is test above makes this cast valid. Only a root without a hierarchy is
                    // rebuilt: a transform with a parent is left to its root, and one that already
                    // has a hierarchy keeps it. The whole walk is skipped when the project has no
                    // before-scene-load methods.
                    Transform& t = *static_cast<Transform*>(item.object);
                    if (t.GetParent() == nullptr && t.PeekTransformAccess().hierarchy == nullptr)
                        t.RebuildHierarchyForRoot();
                }
    // Subsystem registration must precede the scene-load methods, which may use what it sets up.
    // In mode 2 this step is skipped and only the scene-load lists run.
    if (mode == 4)
        manager->ExecuteInitializeOnLoad(kSubsystemRegistration);
    manager->ExecuteInitializeOnLoad(kBeforeSceneLoad);
}
}

void RuntimeInitializeOnLoadManager::InitializeClass()
{
    // Player graphics ready: subsystem registration, then after assemblies loaded.
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    // These two share one callback, so the order of the Register calls carries the order of the
    // two load points.
    callbacks.didInitializeGraphicsDevice.Register(&RunSubsystemRegistration);
    callbacks.didInitializeGraphicsDevice.Register(&RunAfterAssembliesLoaded);
    callbacks.initializedEngineWithActiveScene.Register(&RunBeforeSplashScreen);
    callbacks.sceneObjectsAwakening.Register(&OnSceneObjectsAwakening);
}

void RuntimeInitializeOnLoadManager::CleanupClass()
{
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    // Takes the same function pointers as InitializeClass. A callback added there needs its match
    // here, or it stays registered after the class is cleaned up.
    callbacks.didInitializeGraphicsDevice.Unregister(&RunSubsystemRegistration);
    callbacks.didInitializeGraphicsDevice.Unregister(&RunAfterAssembliesLoaded);
    callbacks.initializedEngineWithActiveScene.Unregister(&RunBeforeSplashScreen);
    callbacks.sceneObjectsAwakening.Unregister(&OnSceneObjectsAwakening);
}
