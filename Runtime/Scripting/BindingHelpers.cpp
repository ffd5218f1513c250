#include "Runtime/Scripting/BindingHelpers.h"

#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Serialize/PersistentManager.h"

ScriptingObjectPtr* StoreManagedRef(ScriptingObjectPtr* slot, ScriptingObjectPtr object)
{
    ScriptingObjectPtr temporary;
    ManagedRefStore(&temporary, object);
    ManagedRefStore(slot, temporary);
    return slot;
}

ScriptingObjectPtr* CopyManagedRef(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source)
{
    ManagedRefStore(destination, *source);
    return destination;
}

ScriptingObjectPtr* CopyManagedRefThroughTemporary(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source)
{
    ScriptingObjectPtr temporary;
    ManagedRefStore(&temporary, *source);
    ManagedRefStore(destination, nullptr);
    ManagedRefStore(destination, temporary);
    return destination;
}

MarshalledString::MarshalledString(System::String* string) : converted(0), text(kMemString), scriptString(nullptr)
{
    ManagedRefStore(&scriptString, reinterpret_cast<ScriptingObjectPtr>(string));
}

void MarshalledString::EnsureConverted()
{
    if (scriptString == nullptr || converted)
        return;
    converted = 1;
    text = ManagedStringToNative(reinterpret_cast<const System::String*>(scriptString));
}

ScriptingObjectPtr InstanceIDToManagedObject(int32_t instanceID, uint32_t transferFlags)
{
    if (instanceID == 0)
        return nullptr;
    if ((transferFlags & kTransferFlagThreadedLoad) == 0)
        return ManagedWrapperForInstanceID(instanceID);

    // On a loading thread: never the main-thread resolve, which may load and
    // awake objects; only the map, else the objects being loaded or the file.
    Object* object = Object::IDToPointer(instanceID);
    if (object == nullptr)
    {
        if (PersistentManager* manager = GetPersistentManagerPtr())
        {
            object = manager->FindObjectBeingLoaded(instanceID);
            if (object == nullptr)
                object = LoadObjectByInstanceID(instanceID);
        }
    }
    return object != nullptr ? ManagedWrapperForObject(object) : nullptr;
}

void* NativeFromManagedOrRaise(ScriptingObjectPtr const* slot)
{
    ScriptingObjectPtr wrapper = slot != nullptr ? *slot : nullptr;
    void* native = wrapper != nullptr ? NativeFromManaged(wrapper) : nullptr;
    if (native == nullptr)
        RaiseEmptyNullReferenceException();
    return native;
}

void RaiseDestroyedObjectException(ScriptingObjectPtr wrapper, const char* typeName)
{
    RaiseNullReferenceException("The object of type '%s' has been destroyed but you are still trying to access it.",
        wrapper != nullptr ? ManagedClassName(ManagedObjectClass(wrapper)) : typeName);
}
