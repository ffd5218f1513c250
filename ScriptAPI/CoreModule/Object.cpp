/*
 * Implements the script-side object wrapper mostly by forwarding to engine functions, each bound
 * by its full script signature. Members pass the wrapper itself to the engine, and returned
 * objects are converted back to script pointers. Equality and instance IDs are worked out here
 * from m_CachedPtr, the field the engine clears when the native object goes away. Instantiate adds
 * checks on both sides of its engine call.
 */
#include "ScriptAPI/CoreModule/Object.h"

#include <atomic>
#include <cstring>

#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/SedgeException.h"

namespace SedgeEngine
{
namespace
{
// The signature string selects the engine function and the template argument gives the type it is
// called through, so the two must change together.
sr::InternalCall<int32_t (*)()> s_GetOffsetOfInstanceID("SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()");
sr::InternalCall<System::String* (*)(ScriptObjectPtr)> s_GetName("SedgeEngine.Object::GetName(SedgeEngine.Object)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_SetName("SedgeEngine.Object::SetName(SedgeEngine.Object,System.String)");
// The string of an instance member lists no object parameter, yet the C++ type takes the wrapper
// first.
sr::InternalCall<HideFlags (*)(ScriptObjectPtr)> s_GetHideFlags("SedgeEngine.Object::get_hideFlags()");
sr::InternalCall<void (*)(ScriptObjectPtr, HideFlags)> s_SetHideFlags("SedgeEngine.Object::set_hideFlags(SedgeEngine.HideFlags)");
sr::InternalCall<System::String* (*)(ScriptObjectPtr)> s_ToString("SedgeEngine.Object::ToString(SedgeEngine.Object)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr, Vector3*, Quaternion*)> s_InstantiateSingle(
    "SedgeEngine.Object::Internal_InstantiateSingle_Injected(SedgeEngine.Object,SedgeEngine.Vector3&,SedgeEngine.Quaternion&)");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_CloneSingle("SedgeEngine.Object::Internal_CloneSingle(SedgeEngine.Object)");
sr::InternalCall<void (*)(ScriptObjectPtr, float)> s_Destroy("SedgeEngine.Object::Destroy(SedgeEngine.Object,System.Single)");
sr::InternalCall<void (*)(ScriptObjectPtr, bool)> s_DestroyImmediate("SedgeEngine.Object::DestroyImmediate(SedgeEngine.Object,System.Boolean)");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_DontDestroyOnLoad("SedgeEngine.Object::DontDestroyOnLoad(SedgeEngine.Object)");
sr::InternalCall<ScriptObjectPtr (*)(System::Type*)> s_FindObjectsOfType("SedgeEngine.Object::FindObjectsOfType(System.Type)");
sr::InternalCall<ScriptObjectPtr (*)(int32_t)> s_FindObjectFromInstanceID("SedgeEngine.Object::FindObjectFromInstanceID(System.Int32)");
}

// Not transitive: two different wrappers that have both lost their native objects each equal null,
// but they do not equal each other.
bool Object::ObjectsEqual(Object* lhs, Object* rhs)
{
    const bool lhsNull = lhs == nullptr;
    const bool rhsNull = rhs == nullptr;
    if (lhsNull && rhsNull)
        return true;
    if (!lhsNull && !rhsNull)
        return lhs == rhs;
    // One side is null: the other equals it once its native object is gone.
    return (lhsNull ? rhs : lhs)->m_CachedPtr == nullptr;
}

bool Object::HasNativeObject(Object* o)
{
    return sr::Ref<Object>(o)->m_CachedPtr != nullptr;
}

bool Object::Equals(System::Object* other)
{
    // The cast gives null for an object of another type as well as for null. Without the check
    // below, an unrelated object such as a string would be taken for null and equal a destroyed
    // wrapper.
    Object* otherAsObject = sr::As<Object>(other);
    if (other != nullptr && otherAsObject == nullptr)
        return false;
    return ObjectsEqual(this, otherAsObject);
}

System::String* Object::ToString()
{
    return s_ToString()(this);
}

int32_t Object::GetInstanceID()
{
    // A destroyed wrapper reports 0, and the read below never starts from a null address.
    if (m_CachedPtr == nullptr)
        return 0;
    // Every writer stores the same answer, so a plain relaxed cache will do.
    std::atomic_ref<int32_t> cache(OffsetOfInstanceIDInCPlusPlusObject);
    int32_t offset = cache.load(std::memory_order_relaxed);
    if (offset == -1)
    {
        offset = GetOffsetOfInstanceIDInCPlusPlusObject();
        cache.store(offset, std::memory_order_relaxed);
    }
    int32_t id;
    // With a native object at 0x1000 and an offset of 8, this reads the four bytes at 0x1008.
    // Copying bytes avoids any assumption about alignment or the native type.
    std::memcpy(&id, static_cast<const char*>(m_CachedPtr) + offset, sizeof(id));
    return id;
}

System::String* Object::get_name()
{
    return s_GetName()(this);
}

void Object::set_name(System::String* value)
{
    s_SetName()(this, value);
}

HideFlags Object::get_hideFlags()
{
    return s_GetHideFlags()(this);
}

void Object::set_hideFlags(HideFlags value)
{
    s_SetHideFlags()(this, value);
}

Object* Object::Instantiate(Object* original, Vector3 position, Quaternion rotation)
{
    // Only a plain null pointer stops here; a wrapper whose native object is gone goes on to the
    // engine call.
    EnsureArgumentNotNull(original, sr::Str("The Object you want to instantiate is null."));
    if (sr::Is<ScriptableObject>(original))
        sr::Raise<System::ArgumentException>("Cannot instantiate a ScriptableObject with a position and rotation");
    Object* clone = Internal_InstantiateSingle(original, position, rotation);
    // Engine-null equality is needed rather than a pointer test, because the clone's wrapper can
    // still exist after its native object was destroyed.
    if (op_Equality(clone, nullptr))
        sr::Raise<SedgeException>(
            "Instantiate failed because the clone was destroyed during creation. This can happen if DestroyImmediate is called in MonoBehaviour.Awake.");
    return clone;
}

Object* Object::Internal_InstantiateSingle(Object* data, Vector3 pos, Quaternion rot)
{
    return Internal_InstantiateSingle_Injected(data, pos, rot);
}

Object* Object::Internal_InstantiateSingle_Injected(Object* data, Vector3& pos, Quaternion& rot)
{
    // The addresses point at the caller's by-value copies, which live until the engine call
    // returns.
    return FromEngine<Object>(s_InstantiateSingle()(data, &pos, &rot));
}

Object* Object::Internal_CloneSingle(Object* data)
{
    return FromEngine<Object>(s_CloneSingle()(data));
}

void Object::EnsureArgumentNotNull(System::Object* arg, System::String* message)
{
    if (arg == nullptr)
        sr::Raise(sr::New<System::ArgumentException>(message));
}

void Object::Destroy(Object* obj, float t)
{
    s_Destroy()(obj, t);
}

void Object::DestroyImmediate(Object* obj, bool allowDestroyingAssets)
{
    s_DestroyImmediate()(obj, allowDestroyingAssets);
}

void Object::DontDestroyOnLoad(Object* target)
{
    s_DontDestroyOnLoad()(target);
}

sr::Array<Object*>* Object::FindObjectsOfType(System::Type* type)
{
    // The engine returns an untyped object; these static casts trust it to be an array of objects
    // and check nothing at run time.
    return static_cast<sr::Array<Object*>*>(static_cast<System::Array*>(s_FindObjectsOfType()(type)));
}

Object* Object::FindObjectOfType(System::Type* type)
{
    // No array means the engine refused the type (and logged why).
    sr::Ref<sr::Array<Object*>> objects = FindObjectsOfType(type);
    // The full array is built even though one element is used, so this costs as much as
    // FindObjectsOfType. An empty array gives null.
    return objects->get_Length() > 0 ? (*objects)[0] : nullptr;
}

Object* Object::FindObjectFromInstanceID(int32_t instanceID)
{
    return FromEngine<Object>(s_FindObjectFromInstanceID()(instanceID));
}

int32_t Object::GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return s_GetOffsetOfInstanceID()();
}
}
