/*
 * Lets C++ code ask for components, objects and assets by template argument instead of by type
 * object. Results come back in three ways: through a checked cast, through a cast that yields null
 * on a mismatch (AddComponent), or through an unchecked static_cast where the engine was already
 * given the type to search for. The order of the sections matters: Typed uses
 * Resources::ToTypedArray, so Resources comes first, while the bodies of the Resources templates
 * use Typed::Cast and so follow Typed.
 */
#pragma once
// SedgeEngine.Resources (assets by path from the resources store), TextAsset
// and the typed lookups of components, objects and resources: each typed member
// turns T into its type object, calls the untyped member and converts back.
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/SedgeException.h"

namespace SedgeEngine
{
struct TextAsset : Object
{
    System::String* get_text();
    System::String* ToString() override { return get_text(); }
};

struct Resources : System::Object
{
    // The return type is spelled out in full because plain Object inside this class would name its
    // base, System::Object.
    static SedgeEngine::Object* Load(System::String* path);
    static SedgeEngine::Object* Load(System::String* path, System::Type* systemTypeInstance);
    static sr::Array<SedgeEngine::Object*>* LoadAll(System::String* path, System::Type* systemTypeInstance);
    static sr::Array<SedgeEngine::Object*>* FindObjectsOfTypeAll(System::Type* type);
    static SedgeEngine::Object* GetBuiltinResource(System::Type* type, System::String* path);

    // A T[] holding the elements cast to T (null stays null).
    template<class T>
    static sr::Array<T*>* ToTypedArray(sr::Array<SedgeEngine::Object*>* objects);

    template<class T>
    static T* Load(System::String* path);
    // The engine already filters by T. The copy is made so that the caller gets a real T[] and not
    // an array of the base type.
    template<class T>
    static sr::Array<T*>* LoadAll(System::String* path) { return ToTypedArray<T>(LoadAll(path, TypeOf<T>())); }
    template<class T>
    static sr::Array<T*>* FindObjectsOfTypeAll() { return ToTypedArray<T>(FindObjectsOfTypeAll(TypeOf<T>())); }
    template<class T>
    static T* GetBuiltinResource(System::String* path);

    template<class T>
    static System::Type* TypeOf() { return sr::TypeObjectOf(sr::ClassOf<T>()); }
};

// --- typed helpers of the classes declared elsewhere

namespace Typed
{
template<class T>
System::Type* TypeOf()
{
    return sr::TypeObjectOf(sr::ClassOf<T>());
}

// A null result stays null; anything else must be a T (invalid-cast otherwise).
template<class T>
T* Cast(System::Object* result)
{
    return sr::Cast<T>(result);
}

// Component lookups on a game object (first match on the object itself).
template<class T>
T* GetComponent(GameObject* go)
{
    // The engine call is given the address of slot[1], but the result is read from slot[0], the
    // pointer just before it. Both entries are needed, in this order and next to each other.
    // slot[0] starts as null, so it stays null when no component is written. The static_cast is
    // unchecked and relies on the search having been made for T.
    System::Object* slot[2] = {nullptr, nullptr};
    sr::Ref<GameObject>(go)->GetComponentFastPath(TypeOf<T>(), &slot[1]);
    return static_cast<T*>(slot[0]);
}
template<class T>
T* GetComponent(Component* component)
{
    System::Object* slot[2] = {nullptr, nullptr};
    System::Type* type = TypeOf<T>();
    sr::Ref<Component>(component)->GetComponentFastPath(type, &slot[1]);
    return static_cast<T*>(slot[0]);
}
template<class T>
T* GetComponentInChildren(GameObject* go, bool includeInactive = false)
{
    return Cast<T>(sr::Ref<GameObject>(go)->GetComponentInChildren(TypeOf<T>(), includeInactive));
}
template<class T>
T* GetComponentInChildren(Component* component, bool includeInactive = false)
{
    return Cast<T>(sr::Ref<Component>(component)->GetComponentInChildren(TypeOf<T>(), includeInactive));
}
template<class T>
T* GetComponentInParent(Component* component)
{
    return Cast<T>(sr::Ref<Component>(component)->GetComponentInParent(TypeOf<T>()));
}
template<class T>
sr::Array<T*>* GetComponentsArray(GameObject* go, bool recursive, bool includeInactive, bool reverse)
{
    // The true after the type goes with the cast to a T array, which is not checked here. The null
    // at the end means that no list is supplied, so the matches come back as the return value.
    return static_cast<sr::Array<T*>*>(sr::Ref<GameObject>(go)->GetComponentsInternal(TypeOf<T>(), true, recursive, includeInactive, reverse, nullptr));
}
template<class T>
sr::Array<T*>* GetComponents(GameObject* go) { return GetComponentsArray<T>(go, false, true, false); }
template<class T>
void GetComponents(GameObject* go, System::Collections::Generic::List<T*>* results)
{
    // The matches go into the caller's list and the return value is dropped. As in the array form,
    // the search is not recursive and includes inactive components.
    sr::Ref<GameObject>(go)->GetComponentsInternal(TypeOf<T>(), false, false, true, false, results);
}
template<class T>
sr::Array<T*>* GetComponentsInChildren(GameObject* go, bool includeInactive = false)
{
    return GetComponentsArray<T>(go, true, includeInactive, false);
}
template<class T>
void GetComponentsInChildren(GameObject* go, bool includeInactive, System::Collections::Generic::List<T*>* results)
{
    sr::Ref<GameObject>(go)->GetComponentsInternal(TypeOf<T>(), true, true, includeInactive, false, results);
}
template<class T>
sr::Array<T*>* GetComponentsInParent(GameObject* go, bool includeInactive = false)
{
    // A parent search is the recursive search with the last flag, reverse, set to true. With false
    // this would be the same call as GetComponentsInChildren.
    return GetComponentsArray<T>(go, true, includeInactive, true);
}
template<class T>
void GetComponentsInParent(GameObject* go, bool includeInactive, System::Collections::Generic::List<T*>* results)
{
    sr::Ref<GameObject>(go)->GetComponentsInternal(TypeOf<T>(), true, true, includeInactive, true, results);
}
// The array forms for a component go through its game object, so they find what the game object
// forms find.
template<class T>
sr::Array<T*>* GetComponents(Component* component) { return GetComponents<T>(sr::Ref<Component>(component)->get_gameObject()); }
template<class T>
void GetComponents(Component* component, System::Collections::Generic::List<T*>* results)
{
    // Unlike the array form, this asks the component directly and does not fetch the game object
    // first.
    sr::Ref<Component>(component)->GetComponentsForListInternal(TypeOf<T>(), results);
}
template<class T>
sr::Array<T*>* GetComponentsInChildren(Component* component, bool includeInactive = false)
{
    return GetComponentsInChildren<T>(sr::Ref<Component>(component)->get_gameObject(), includeInactive);
}
template<class T>
sr::Array<T*>* GetComponentsInParent(Component* component, bool includeInactive = false)
{
    return GetComponentsInParent<T>(sr::Ref<Component>(component)->get_gameObject(), includeInactive);
}

// A component the engine cannot add answers null, never an invalid cast.
template<class T>
T* AddComponent(GameObject* go)
{
    return sr::As<T>(sr::Ref<GameObject>(go)->Internal_AddComponentWithType(TypeOf<T>()));
}

template<class T>
T* Instantiate(T* original)
{
    // Tested before the engine is called, so a null original gives an argument error and no clone
    // is attempted.
    if (original == nullptr)
        sr::Raise<System::ArgumentException>("The Object you want to instantiate is null.");
    T* clone = Cast<T>(Object::Internal_CloneSingle(original));
    // The comparison uses op_Equality and not the bare pointer, because a clone destroyed while it
    // was being created can still have a non-null pointer and yet count as null.
    if (Object::op_Equality(clone, nullptr))
        sr::Raise(sr::New<SedgeException>(sr::Str("Instantiate failed because the clone was destroyed during creation. This can "
                                                   "happen if DestroyImmediate is called in MonoBehaviour.Awake.")));
    return clone;
}
template<class T>
T* Instantiate(T* original, Vector3 position, Quaternion rotation)
{
    // Null and destroyed clones are not tested here; the arguments go straight to the untyped
    // Instantiate.
    return Cast<T>(Object::Instantiate(original, position, rotation));
}
template<class T>
T* FindObjectOfType() { return Cast<T>(Object::FindObjectOfType(TypeOf<T>())); }
template<class T>
sr::Array<T*>* FindObjectsOfType() { return Resources::ToTypedArray<T>(Object::FindObjectsOfType(TypeOf<T>())); }
template<class T>
T* CreateInstance() { return Cast<T>(ScriptableObject::CreateInstance(TypeOf<T>())); }
}

template<class T>
sr::Array<T*>* Resources::ToTypedArray(sr::Array<SedgeEngine::Object*>* objects)
{
    if (objects == nullptr)
        return nullptr;
    // The result is a new array of the same length and order, so later writes to it do not reach
    // the source array. An element that is not a T raises in Cast and no array is returned; a null
    // element stays null.
    auto* typed = sr::Array<T*>::New(objects->get_Length());
    for (int32_t i = 0; i < objects->get_Length(); ++i)
        (*typed)[i] = Typed::Cast<T>((*objects)[i]);
    return typed;
}

template<class T>
T* Resources::Load(System::String* path)
{
    return Typed::Cast<T>(Load(path, TypeOf<T>()));
}

template<class T>
T* Resources::GetBuiltinResource(System::String* path)
{
    return Typed::Cast<T>(GetBuiltinResource(TypeOf<T>(), path));
}

void RegisterResources(sr::Image* image);
}
