/*
 * Turns requests made in script terms, such as a method name, a managed type or an instance ID,
 * into work on native objects. A message resolves its name through FindMethodForCallByName and
 * runs through CallReceiver; a broadcast repeats that send down the transform tree. Script code
 * may destroy objects while it runs, so the loops that call into it hold instance IDs and look
 * them up again before use. Delayed invocations share one callback and carry the method name as
 * user data, and cancelling or querying matches on those. The object search maps a script class to
 * a native type, collects candidates, then narrows them by wrapper class.
 */
#include "Runtime/Scripting/ScriptingServices.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Scripting/ScriptCache.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Compares by exact text, case included. The assembly is not compared, so classes of the same full
// name in two assemblies both match.
bool ClassIsNamed(const sr::Class* klass, const char* nameSpace, const char* name)
{
    return std::strcmp(ManagedClassNamespace(klass), nameSpace) == 0 && std::strcmp(ManagedClassName(klass), name) == 0;
}

// The walk starts at `klass` itself, so a class counts as deriving from its own name. A null class
// gives false.
bool DerivesFromNamed(const sr::Class* klass, const char* nameSpace, const char* name)
{
    for (const sr::Class* c = klass; c != nullptr; c = ManagedClassParent(c))
        if (ClassIsNamed(c, nameSpace, name))
            return true;
    return false;
}

bool IsPublicInstanceMethod(const sr::Method* method)
{
    // The low three flag bits are read as one access value, so they are masked and compared for
    // equality; testing single bits would also accept other access levels.
    return (method->flags & 0x7u) == sr::kMethodPublic && ManagedMethodIsInstance(method);
}

// Whether the call passes the argument as it is. Otherwise the call would look
// the method up again by name through reflection, which an outside caller may
// not use to reach other overloads.
bool TakesArgumentDirectly(const sr::Method* method, ScriptingObjectPtr argument)
{
    // There is a type to check just when one parameter meets a real argument. Null arguments and
    // methods with no parameter or several pass here.
    if (ManagedMethodParameterCount(method) != 1 || argument == nullptr)
        return true;
    sr::Class* parameterClass = ManagedClassFromType(ManagedMethodParameterType(method, 0));
    sr::Class* argumentClass = ManagedObjectClass(argument);
    // A parameter type that resolves to no class cannot be compared, so the call is refused.
    if (parameterClass == nullptr)
        return false;
    // Value types get no widening: a boxed 32-bit integer is refused by a method that takes a
    // 64-bit one.
    if (ManagedClassIsValueType(parameterClass))
        return argumentClass == parameterClass; // a boxed value of exactly that type
    return ManagedClassIsSubclassOf(argumentClass, parameterClass);
}

// The receiver's call as a call that may start a coroutine, safe against a
// receiver that destroys its own behaviour: nothing of the behaviour is read
// after the call unless it still exists.
void CallReceiver(MonoBehaviour& behaviour, ScriptingMethodPtr method, ScriptingObjectPtr argument)
{
    // Taken before the call, because the behaviour may be gone when the log entry and the check
    // below need it.
    const int32_t id = behaviour.GetInstanceID();
    System::Exception* exception = nullptr;
    ScriptingObjectPtr returned = behaviour.CallMethodWithArgument(method, argument, &exception);
    // A call that threw is logged against the ID and never starts a coroutine.
    if (exception != nullptr)
    {
        LogManagedException(exception, id);
        return;
    }
    // The lookup must yield this very address before `behaviour` is touched again. A null return
    // value leaves nothing to start.
    if (returned != nullptr && Object::IDToPointer(id) == &behaviour)
        behaviour.TryStartCoroutine(method, returned);
}

const TypeRecord* MonoBehaviourType()
{
    return MonoBehaviour::GetTypeStatic();
}

// The behaviours a zero-delay destroy switches off: the object itself, or every
// behaviour of a game object and of its direct children.
void CollectBehavioursToDisable(Object& object, dynamic_array<int32_t>& out)
{
    // A lone behaviour lists just itself; its game object and sibling components are not added.
    if (object.Is<Behaviour>())
    {
        out.push_back(object.GetInstanceID());
        return;
    }
    // Objects that are neither behaviours nor game objects add nothing, so the caller's list stays
    // empty.
    if (!object.Is<GameObject>())
        return;
    GameObject& go = static_cast<GameObject&>(object);
    auto addBehavioursOf = [&out](const GameObject& owner) {
        for (int i = 0; i < owner.GetComponentCount(); ++i)
        {
            Sedge::Component* c = owner.GetComponentPtrAtIndex(i);
            if (c != nullptr && c->Is<Behaviour>())
                out.push_back(c->GetInstanceID());
        }
    };
    addBehavioursOf(go);
    // Not recursive: with A above B above C, passing A lists the behaviours of A and B but not
    // those of C.
    if (Transform* transform = go.QueryTransform())
        for (int i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                addBehavioursOf(*child);
}

GameObject* FindActiveGameObjectByName(const char* name)
{
    ActiveGameObjectLists& lists = GameObject::GetActiveGameObjectLists();
    // Tagged objects are searched first, so a tagged object wins over an untagged one of the same
    // name.
    for (GameObjectListNode* head : {&lists.tagged, &lists.untagged})
    {
        // A list head with a null `next` has no ring to follow, and the loop below would step onto
        // a null node.
        if (head->next == nullptr)
            continue;
        // The list is circular: the walk ends when it comes back to the head, which stands for no
        // object.
        for (GameObjectListNode* n = head->next; n != head; n = n->next)
            if (n->owner != nullptr && std::strcmp(n->owner->GetName(), name) == 0)
                return n->owner;
    }
    return nullptr;
}

// --- delayed invocation records: the user data is a heap copy of the name.
int InvokeDelayedCallback(Object* object, void* userData)
{
    if (object == nullptr || !object->Is<MonoBehaviour>())
        return 1;
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*object);
    const char* name = static_cast<const char*>(userData);
    // A null name is what InvokeDelayed stores when it was given none; such a call comes due
    // without doing anything.
    if (name != nullptr && behaviour.IsInstanceAlive())
        behaviour.GetScriptReference().CallScriptMethodByName(behaviour, name);
    return 1;
}

// Releases the name with free because InvokeDelayed made it with strdup; the two must stay paired.
void FreeInvokeName(void* userData)
{
    std::free(userData);
}

// `userData` is the name stored with the pending call, `predicateData` the one handed to
// CancelInvoke or IsInvoking.
bool InvokeNameEquals(void* userData, void* predicateData)
{
    const char* a = static_cast<const char*>(userData);
    const char* b = static_cast<const char*>(predicateData);
    // strcmp cannot take null, so nulls are settled first: null matches null and no real name.
    if (a == nullptr || b == nullptr)
        return a == b;
    return std::strcmp(a, b) == 0;
}
}

// --- calls by name

ScriptingMethodPtr FindMethodForCallByName(ScriptingClassPtr klass, const char* name, ScriptCallOrigin origin)
{
    if (klass == nullptr || name == nullptr)
        return nullptr;
    if (origin == kCallFromScript)
        return LazyFindMethod(klass, name);
    // Goes from the most derived class upwards, so the nearest public instance method wins. A
    // private or static method of the same name does not end the search: a private Hit in the
    // class lets a public Hit in its base be found.
    for (const sr::Class* c = klass; c != nullptr; c = ManagedClassParent(c))
    {
        // The iterator belongs to one class's method list and must restart at zero for the next
        // base.
        size_t iterator = 0;
        while (sr::Method* method = NextManagedClassMethod(c, iterator))
            if (IsPublicInstanceMethod(method) && std::strcmp(ManagedMethodName(method), name) == 0)
                return method;
    }
    return nullptr;
}

// --- messages

bool SendMessageToGameObject(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin)
{
    if (!gameObject.IsActiveInHierarchy())
        return false;
    // This warns without returning, so the message is still delivered.
    if (GetScriptCallRestrictions() & kScriptCallRestrictionAwakeFromLoad)
        WarningString("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate.");

    // Receivers may add, remove or destroy components: visit the script
    // components present now, each only while it is still on this object.
    const int32_t gameObjectID = gameObject.GetInstanceID();
    // Compared for equality with the component's type index below, which picks out script
    // components without touching other component types.
    const RuntimeTypeIndex scriptComponentType = MonoBehaviourType()->runtimeTypeIndex;
    dynamic_array<int32_t> receivers(kMemTempAlloc);
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        if (gameObject.GetComponentTypeIndexAtIndex(i) == scriptComponentType)
            receivers.push_back(gameObject.GetComponentPtrAtIndex(i)->GetInstanceID());

    bool found = false;
    for (int32_t id : receivers)
    {
        Object* object = Object::IDToPointer(id);
        if (object == nullptr || !object->Is<MonoBehaviour>())
            continue;
        MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*object);
        // An earlier receiver may have moved this component elsewhere or ended its script
        // instance; it is then passed over.
        if (behaviour.GetGameObjectPtr() != &gameObject || !behaviour.IsInstanceAlive())
            continue;
        ScriptingMethodPtr method = FindMethodForCallByName(behaviour.GetScriptClass(), methodName, origin);
        // For outside callers an argument of the wrong type counts as having no receiver, so
        // `found` stays as it was and the caller can report it.
        if (method == nullptr || (origin == kCallFromOutside && !TakesArgumentDirectly(method, argument)))
            continue;
        CallReceiver(behaviour, method, argument);
        found = true;
        // Once the game object is gone, `gameObject` refers to freed memory and the comparison in
        // the next round would be invalid, so the loop has to end here.
        if (Object::IDToPointer(gameObjectID) == nullptr)
            return true;
    }
    return found;
}

bool SendMessageToGameObject(GameObject& gameObject, const core::string& methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin)
{
    return SendMessageToGameObject(gameObject, methodName.c_str(), argument, origin);
}

bool BroadcastMessageToHierarchy(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin)
{
    // Kept because the first send may destroy the object; the reference may be used afterwards
    // just if this ID still resolves.
    const int32_t gameObjectID = gameObject.GetInstanceID();
    bool found = SendMessageToGameObject(gameObject, methodName, argument, origin);
    if (Object::IDToPointer(gameObjectID) == nullptr)
        return found;

    // Children are fixed before anything runs: receivers may change the hierarchy.
    dynamic_array<int32_t> children(kMemTempAlloc);
    if (Transform* transform = gameObject.QueryTransform())
        for (int i = 0; i < transform->GetChildrenCount(); ++i)
            if (GameObject* child = transform->GetChild(i).GetGameObjectPtr())
                children.push_back(child->GetInstanceID());
    for (int32_t id : children)
    {
        // Existence is what counts here: a child that a receiver moved to another parent still
        // gets the message, a destroyed one does not.
        Object* child = Object::IDToPointer(id);
        // The call stands on the right of |=, so it runs even when `found` is already true and
        // later children are not skipped.
        if (child != nullptr && child->Is<GameObject>())
            found |= BroadcastMessageToHierarchy(static_cast<GameObject&>(*child), methodName, argument, origin);
    }
    return found;
}

bool BroadcastMessageToHierarchy(GameObject& gameObject, const core::string& methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin)
{
    return BroadcastMessageToHierarchy(gameObject, methodName.c_str(), argument, origin);
}

void SendMessageFromNativePlugin(const char* objectName, const char* methodName, const char* message)
{
    // The name goes into strcmp and the log text, neither of which can take a null pointer; null
    // is searched for as the empty name.
    const char* name = objectName != nullptr ? objectName : "";
    GameObject* target = FindActiveGameObjectByName(name);
    if (target == nullptr)
    {
        ErrorString(FormatText("SendMessage: object %s not found!\n", name));
        return;
    }
    ScriptingObjectPtr argument = NewManagedStringFromUtf8(message != nullptr ? message : "");
    // False also covers a method that exists but is not public, or whose single parameter cannot
    // take a string. A null method name finds no method and ends up here too.
    if (!SendMessageToGameObject(*target, methodName, argument, kCallFromOutside))
        ErrorString(FormatText("SendMessage: object %s does not have receiver for function %s!\n", name,
            methodName != nullptr ? methodName : ""));
}

// --- destruction

void ScriptingDestroy(int32_t instanceID, float delay)
{
    if (!IsPlayModeActive())
    {
        ErrorString("Destroy may not be called from edit mode! Use DestroyImmediate instead.\n"
                    "Destroying an object in edit mode destroys it permanently.");
        return;
    }
    // An ID that no longer resolves is ignored without a log entry, so destroying something twice
    // is harmless to the caller.
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
        return;
    // A time that is not a number would never come due (and cannot be ordered
    // among the pending calls): it destroys as soon as possible instead.
    if (std::isnan(delay))
        delay = 0.0f;
    // Refused objects are left untouched, enabled state included.
    if (!IsObjectDestroyAllowed(object))
        return;

    // Negative delays take the same path as zero. With a delay of 2.5 this block is skipped and
    // nothing is disabled here.
    if (delay <= 0.0f)
    {
        // Switched off now so that nothing of it runs in the rest of the frame;
        // OnDisable handlers may destroy things, hence the IDs.
        dynamic_array<int32_t> behaviours(kMemTempAlloc);
        CollectBehavioursToDisable(*object, behaviours);
        for (int32_t id : behaviours)
            if (Object* b = Object::IDToPointer(id))
                static_cast<Behaviour*>(b)->SetEnabled(false);
        // Looked up again because the disabling above may have destroyed the object itself, which
        // would leave the old pointer dangling.
        object = Object::IDToPointer(instanceID);
        if (object == nullptr)
            return;
    }
    QueueDelayedDestroy(object, delay);
}

void ScriptingDestroyImmediate(Object* object, bool /*allowDestroyingAssets*/, System::Exception** exception)
{
    if (exception != nullptr)
        *exception = nullptr;
    // A refusal is silent: *exception stays null, so the caller cannot tell it from a completed
    // destroy.
    if (object == nullptr || !IsObjectDestroyAllowed(object))
        return;
    DestroyObjectImmediate(object, false);
}

// --- scriptable objects

ScriptingObjectPtr CreateScriptableObject(ScriptingObjectPtr scriptObject)
{
    // An object that already has a native side is returned as it is; binding it again would give
    // it a second host.
    if (scriptObject == nullptr || NativeFromManaged(scriptObject) != nullptr)
        return scriptObject;
    sr::Class* klass = ManagedObjectClass(scriptObject);
    const char* nameSpace = ManagedClassNamespace(klass);
    const char* name = ManagedClassName(klass);
    // The dot is printed just when there is a namespace: Game and Item give Game.Item, an empty
    // namespace gives Item.
    WarningString(FormatText("%s%s%s must be instantiated using the ScriptableObject.CreateInstance method instead of new %s.",
        nameSpace, nameSpace[0] != '\0' ? "." : "", name, name));

    MonoBehaviour* host = Object::Produce<MonoBehaviour>();
    if (host == nullptr)
        return scriptObject;
    // Passes the existing script object, so the host adopts the instance the constructor is
    // building instead of making another.
    host->GetScriptReference().SetScriptByClass(*host, klass, scriptObject);
    ResetAndAwakeNewObject(*host, true);
    return scriptObject;
}

ScriptingObjectPtr CreateScriptableObjectInstanceFromType(System::Type* systemType, bool applyDefaults)
{
    sr::Class* klass = ManagedClassFromSystemType(systemType);
    if (klass == nullptr)
        return nullptr;
    MonoBehaviour* host = Object::Produce<MonoBehaviour>();
    if (host == nullptr)
        return nullptr;
    // Saved before any script code runs, since waking the object may destroy the host.
    const int32_t id = host->GetInstanceID();
    // The null instance asks for a new one to be made for the class, unlike the call in
    // CreateScriptableObject.
    host->GetScriptReference().SetScriptByClass(*host, klass, nullptr);
    if (host->GetScriptInstance() == nullptr)
    {
        // No instance could be made for the class: the empty host is not kept.
        DestroyObjectHighLevel(host);
        return nullptr;
    }
    // Without defaults the object is returned without having been reset or awakened here.
    if (applyDefaults)
        ResetAndAwakeNewObject(*host, true);
    // If waking destroyed the object, the lookup fails and the caller gets null instead of a
    // wrapper for a dead object.
    Object* alive = Object::IDToPointer(id);
    return alive != nullptr ? alive->GetCachedScriptingObject() : nullptr;
}

// --- object search

const TypeRecord* NativeTypeOfScriptType(ScriptingClassPtr klass)
{
    if (klass == nullptr)
        return nullptr;
    // Tells whether instances live in a MonoBehaviour host; the native type found below must agree
    // with it.
    const bool scriptHosted = DerivesFromNamed(klass, "SedgeEngine", "MonoBehaviour") ||
                              DerivesFromNamed(klass, "SedgeEngine", "ScriptableObject");
    const TypeRecord* scriptComponent = MonoBehaviourType();
    // Climbs until a class name is also a native type name. A script class Enemy deriving from
    // MonoBehaviour normally has no record of its own, so the next step finds MonoBehaviour.
    for (const sr::Class* c = klass; c != nullptr && DerivesFromNamed(c, "SedgeEngine", "Object"); c = ManagedClassParent(c))
    {
        // Scriptable objects have MonoBehaviour as their native host, so that name is looked up in
        // place of their own.
        const char* name = ClassIsNamed(c, "SedgeEngine", "ScriptableObject") ? "MonoBehaviour" : ManagedClassName(c);
        const TypeRecord* record = FindTypeRecordByName(name, false);
        if (record == nullptr || !record->HasValidRuntimeTypeIndex())
            continue;
        // Guards against name clashes: a script component that happens to be called Transform
        // finds the native Transform record, but that is not script-hosted, so the climb goes on
        // to MonoBehaviour.
        if (record->IsDerivedFrom(scriptComponent) == scriptHosted)
            return record;
    }
    return nullptr;
}

ScriptingObjectPtr ScriptingFindObjectsOfType(System::Type* systemType, int mode)
{
    sr::Class* klass = ManagedClassFromSystemType(systemType);
    if (klass == nullptr)
    {
        ErrorString("FindAllObjectsOfType: Invalid Type");
        return nullptr;
    }
    const TypeRecord* nativeType = NativeTypeOfScriptType(klass);
    if (nativeType == nullptr)
    {
        ErrorString(FormatText("FindAllObjectsOfType: The type has to be derived from SedgeEngine.Object. Type is %s.",
            ManagedClassName(klass)));
        return nullptr;
    }

    dynamic_array<Object*> objects(kMemTempAlloc);
    Object::CollectObjectsOfType(nativeType, objects, true);

    // Every wrapper collected here is held by its native object's handle, so
    // plain memory may keep them until they are in the script array.
    enum { kStackCapacity = 249 };
    ScriptingObjectPtr stackBuffer[kStackCapacity];
    dynamic_array<ScriptingObjectPtr> heapBuffer(kMemTempAlloc);
    ScriptingObjectPtr* found = stackBuffer;
    // The candidate count bounds the matches, so neither buffer can overflow: 249 candidates fit
    // on the stack, 250 go to the heap.
    if (objects.size() > kStackCapacity)
    {
        heapBuffer.resize_uninitialized(objects.size());
        found = heapBuffer.data();
    }

    size_t count = 0;
    for (Object* object : objects)
    {
        if (mode != kFindAllObjects && HasExclusionHideFlag(object))
            continue;
        if (mode == kFindSceneObjects)
        {
            if (object->IsPersistent())
                continue;
            if (object->Is<GameObject>())
            {
                if (!static_cast<GameObject*>(object)->IsActiveInHierarchy())
                    continue;
            }
            else if (object->Is<Sedge::Component>())
            {
                // A scriptable object has no owning game object, so the owner test below would
                // wrongly drop it from a scene search.
                const bool standAlone = object->Is<MonoBehaviour>() &&
                    static_cast<MonoBehaviour*>(object)->GetScriptReference().GetKind() == kScriptKindScriptableObject;
                GameObject* owner = static_cast<Sedge::Component*>(object)->GetGameObjectPtr();
                if (!standAlone && (owner == nullptr || !owner->IsActiveInHierarchy()))
                    continue;
            }
        }
        // A script component offers the instance it already has, which may be null; other objects
        // get their wrapper through ManagedWrapperForObject.
        ScriptingObjectPtr wrapper =
            object->IsScriptComponent() ? object->GetCachedScriptingObject() : ManagedWrapperForObject(object);
        // The native type can be wider than the class asked for: a search for Enemy collects every
        // MonoBehaviour, and this test keeps the Enemy instances.
        if (wrapper == nullptr || !ManagedClassIsSubclassOf(ManagedObjectClass(wrapper), klass))
            continue;
        found[count++] = wrapper;
    }

    // Sized by the matches and not the candidates, so the array has no empty tail. No match gives
    // an empty array, not null.
    System::Array* result = NewManagedArray(klass, sizeof(ScriptingObjectPtr), count);
    for (size_t i = 0; i < count; ++i)
        SetManagedArrayElementRef(result, intptr_t(i), found[i]);
    return reinterpret_cast<ScriptingObjectPtr>(result);
}

// --- delayed invocation

void InvokeDelayed(MonoBehaviour& behaviour, const char* methodName, float delay, float repeatRate)
{
    DelayedCallManager* manager = GetDelayedCallManagerPtr();
    if (manager == nullptr)
        return;
    if (std::isnan(delay))
    {
        ErrorStringObject(FormatText("Invoke of %s needs a time that is a number.", methodName != nullptr ? methodName : "null"),
            &behaviour);
        return;
    }
    // The caller's text need not live until the call is due, so the record gets its own copy.
    char* name = methodName != nullptr ? strdup(methodName) : nullptr;
    // The manager refuses a repeat rate that is negative or not a number, and
    // frees the copy then.
    manager->CallDelayed(&InvokeDelayedCallback, behaviour.GetInstanceID(), name, &FreeInvokeName,
        kRunFixedFrameRate | kRunDynamicFrameRate, delay, repeatRate);
}

// Matches on behaviour, callback and name together, so the same method name pending on another
// behaviour stays queued.
void CancelInvoke(MonoBehaviour& behaviour, const char* methodName)
{
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(behaviour.GetInstanceID(), &InvokeDelayedCallback, &InvokeNameEquals,
            const_cast<char*>(methodName));
}

void CancelInvokeAll(MonoBehaviour& behaviour)
{
    // Without a predicate the name is not compared, but the callback still limits this to calls
    // queued by InvokeDelayed.
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
        manager->CancelCallDelayed(behaviour.GetInstanceID(), &InvokeDelayedCallback, nullptr, nullptr);
}

// Reports false when there is no manager, as nothing can be pending then.
bool IsInvoking(MonoBehaviour& behaviour, const char* methodName)
{
    const DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr &&
           manager->HasDelayedCall(behaviour.GetInstanceID(), &InvokeDelayedCallback, &InvokeNameEquals,
               const_cast<char*>(methodName));
}

bool IsInvokingAll(MonoBehaviour& behaviour)
{
    const DelayedCallManager* manager = GetDelayedCallManagerPtr();
    return manager != nullptr && manager->HasDelayedCall(behaviour.GetInstanceID(), &InvokeDelayedCallback, nullptr, nullptr);
}

// --- idle-time collection

bool IsIncrementalGCEnabled()
{
    return IsManagedGCIncremental();
}

bool CollectIncremental(uint64_t nanoseconds)
{
    if (!IsManagedGCIncremental())
        return false;
    // Each slice is charged at least a microsecond, so that a clock too coarse
    // to see a slice still ends the loop.
    enum : int64_t { kMinimumSliceCharge = 1000 };
    // The time slice is a collector-wide setting, so both ways out of the loop put the old value
    // back.
    const int64_t savedSlice = ManagedGCTimeSlice();
    // Values above the signed maximum are clamped; a plain cast would turn them negative and the
    // loop would never run.
    int64_t budget = nanoseconds > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(nanoseconds);
    // A budget of zero skips the loop and returns true without having collected anything.
    while (budget > 0)
    {
        const double start = GetTimeSinceStartup();
        SetManagedGCTimeSlice(budget);
        // False means the collector has nothing left to do, so the rest of the budget is not used.
        if (!CollectManagedGarbageSlice())
        {
            SetManagedGCTimeSlice(savedSlice);
            return false;
        }
        const int64_t elapsed = int64_t((GetTimeSinceStartup() - start) * 1e9);
        // A budget of 5000 with slices too short to measure is charged 1000 each time and ends
        // after five; a slice measured at 3000 is charged in full.
        budget -= elapsed > kMinimumSliceCharge ? elapsed : kMinimumSliceCharge;
    }
    SetManagedGCTimeSlice(savedSlice);
    return true;
}

// --- threads calling script code

ManagedCallScope::ManagedCallScope(sr::Domain* /*domain*/)
    : m_Attached(false)
{
    // The runtime has a single domain; every attached thread is in it.
    if (!IsMainThread() && !IsManagedThreadAttached())
        m_Attached = AttachManagedThread();
}

// Does not detach the thread. A later scope on the same thread finds it attached and reports false
// from AttachedThread. The temporary-memory member closes with the scope.
ManagedCallScope::~ManagedCallScope() = default;
