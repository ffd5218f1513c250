#pragma once
// Engine services that script code reaches by name or through internal calls:
// messages to the script components of a game object, delayed destruction,
// scriptable-object creation, the search for loaded objects of a script type,
// delayed invocation by method name, idle-time garbage collection, and the
// scope that readies a thread for calls into script code.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Scripting/ManagedTempMemScope.h"

class Object;
class GameObject;
class MonoBehaviour;
struct TypeRecord;
namespace System
{
struct Exception;
struct Type;
}
namespace sr
{
struct Domain;
}

// Who asks for a call by name. Script code may reach any method of the
// receiver's class, as it can itself; native code outside the script layer
// (plug-ins, platform callbacks) reaches only public methods.
enum ScriptCallOrigin
{
    kCallFromScript = 0,
    kCallFromOutside = 1,
};

// The method a call by name reaches on instances of `klass` (searching its
// bases too), or null.
ScriptingMethodPtr FindMethodForCallByName(ScriptingClassPtr klass, const char* name, ScriptCallOrigin origin);

// --- messages
// True when any script component of the object had the method. Stops at once
// (true) when a receiver destroyed the game object.
bool SendMessageToGameObject(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin = kCallFromScript);
bool SendMessageToGameObject(GameObject& gameObject, const core::string& methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin = kCallFromScript);
// The object first, then every child game object, recursively.
bool BroadcastMessageToHierarchy(GameObject& gameObject, const char* methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin = kCallFromScript);
bool BroadcastMessageToHierarchy(GameObject& gameObject, const core::string& methodName, ScriptingObjectPtr argument,
    ScriptCallOrigin origin = kCallFromScript);
// The entry point for native code outside the script layer: finds the game
// object by name and sends `message` as a string argument, public methods only.
// Logs when the object or the receiver is missing.
void SendMessageFromNativePlugin(const char* objectName, const char* methodName, const char* message);

// --- destruction
// Disables at once (a behaviour, or the behaviours of a game object and of its
// direct children) when `delay` <= 0, then destroys after `delay` seconds.
void ScriptingDestroy(int32_t instanceID, float delay);
// Clears *exception; destroys the object now when the object model allows it
// (assets included: the flag is not used).
void ScriptingDestroyImmediate(Object* object, bool allowDestroyingAssets, System::Exception** exception);

// --- scriptable objects
// The constructor path of a scriptable object made with a plain constructor
// call: warns, then creates and binds a native object. Returns the script object.
ScriptingObjectPtr CreateScriptableObject(ScriptingObjectPtr scriptObject);
// A new scriptable object of the type's class bound to a new native object, or null.
ScriptingObjectPtr CreateScriptableObjectInstanceFromType(System::Type* systemType, bool applyDefaults);

// --- object search
// The native type that instances of a script class are, or null.
const TypeRecord* NativeTypeOfScriptType(ScriptingClassPtr klass);
enum FindObjectsMode
{
    kFindAllExceptDontSave = 0,
    kFindSceneObjects = 1,
    kFindAllObjects = 2,
};
// An array of the type's class holding the wrappers of the matching live
// objects in instance-ID order; null (logged) for a type that is not an engine
// object type.
ScriptingObjectPtr ScriptingFindObjectsOfType(System::Type* systemType, int mode);

// --- delayed invocation by method name (the behaviour's own method, called
// with no argument when due)
void InvokeDelayed(MonoBehaviour& behaviour, const char* methodName, float delay, float repeatRate);
void CancelInvoke(MonoBehaviour& behaviour, const char* methodName);
void CancelInvokeAll(MonoBehaviour& behaviour);
bool IsInvoking(MonoBehaviour& behaviour, const char* methodName);
bool IsInvokingAll(MonoBehaviour& behaviour);

// --- idle-time collection
bool IsIncrementalGCEnabled();
// Collects in slices until `nanoseconds` are spent; true when work remains.
bool CollectIncremental(uint64_t nanoseconds);

// Makes the calling thread ready to call script code for the scope's lifetime
// (a thread attached here stays attached), with a managed temporary-memory
// scope open for the script work.
class ManagedCallScope
{
public:
    explicit ManagedCallScope(sr::Domain* domain = nullptr);
    ~ManagedCallScope();
    ManagedCallScope(const ManagedCallScope&) = delete;
    ManagedCallScope& operator=(const ManagedCallScope&) = delete;

    bool AttachedThread() const { return m_Attached; }

private:
    bool m_Attached;
    ManagedTempMemScope m_TempMem;
};
