#pragma once
// SedgeEngine.Object: the script-side wrapper of an engine object. A wrapper
// whose native object is gone (m_CachedPtr zero) still exists as a script
// object but compares equal to null and is false in a truth test.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/MathTypes.h"

namespace SedgeEngine
{
enum class HideFlags : int32_t
{
    None = 0,
    HideInHierarchy = 1,
    HideInInspector = 2,
    DontSaveInEditor = 4,
    NotEditable = 8,
    DontSaveInBuild = 16,
    DontUnloadUnusedAsset = 32,
    DontSave = 52,
    HideAndDontSave = 61,
};

struct Object : System::Object
{
    // Address of the native object; written only by the engine.
    void* m_CachedPtr;

    // Byte offset of the instance ID inside native objects; -1 until asked.
    static inline int32_t OffsetOfInstanceIDInCPlusPlusObject = -1;

    // Does nothing: the engine creates and binds wrappers with this constructor.
    Object() {}

    // Engine-null semantics; never cross into the engine.
    static bool op_Equality(Object* x, Object* y) { return ObjectsEqual(x, y); }
    static bool op_Inequality(Object* x, Object* y) { return !ObjectsEqual(x, y); }
    static bool op_Implicit(Object* exists) { return !ObjectsEqual(exists, nullptr); }
    static bool ObjectsEqual(Object* lhs, Object* rhs);
    static bool HasNativeObject(Object* o);

    bool Equals(System::Object* other) override;
    int32_t GetHashCode() override { return System::Object::GetHashCode(); }
    System::String* ToString() override;
    void* GetCachedPtr() { return m_CachedPtr; }

    int32_t GetInstanceID();
    System::String* get_name();
    void set_name(System::String* value);
    HideFlags get_hideFlags();
    void set_hideFlags(HideFlags value);

    static Object* Instantiate(Object* original, Vector3 position, Quaternion rotation);
    static Object* Internal_InstantiateSingle(Object* data, Vector3 pos, Quaternion rot);
    static Object* Internal_InstantiateSingle_Injected(Object* data, Vector3& pos, Quaternion& rot);
    static Object* Internal_CloneSingle(Object* data);
    static void EnsureArgumentNotNull(System::Object* arg, System::String* message);
    static void Destroy(Object* obj, float t);
    static void Destroy(Object* obj) { Destroy(obj, 0.0f); }
    static void DestroyImmediate(Object* obj, bool allowDestroyingAssets);
    static void DestroyImmediate(Object* obj) { DestroyImmediate(obj, false); }
    static void DontDestroyOnLoad(Object* target);
    static sr::Array<Object*>* FindObjectsOfType(System::Type* type);
    static Object* FindObjectOfType(System::Type* type);
    static Object* FindObjectFromInstanceID(int32_t instanceID);
    static int32_t GetOffsetOfInstanceIDInCPlusPlusObject();
};
}
