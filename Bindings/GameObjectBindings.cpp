#include "Bindings/GameObjectBindings.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// The native object behind a receiver; a null wrapper or one whose native
// object is gone raises the null-reference exception in the calling frame.
template<class T>
T& Self(ScriptingObjectPtr wrapper)
{
    void* native = wrapper != nullptr ? NativeFromManaged(wrapper) : nullptr;
    if (native == nullptr)
        RaiseDestroyedObjectException(wrapper, "Object");
    return *static_cast<T*>(static_cast<Object*>(native));
}

// The slot just before `oneFurther` receives the result.
void StoreBeforeAddress(void* oneFurther, ScriptingObjectPtr value)
{
    ScriptingObjectPtr* slot = static_cast<ScriptingObjectPtr*>(oneFurther) - 1;
    *reinterpret_cast<ScriptingObjectPtr volatile*>(slot) = value;
}

ScriptingObjectPtr Query(GameObject& go, System::Type* type, bool recursive, bool single, bool includeInactive,
    int32_t direction, bool typedArray, ScriptingObjectPtr list)
{
    ComponentQuery query;
    query.gameObject = &go;
    query.type = type;
    query.resultList = list;
    query.recursive = recursive;
    query.single = single;
    query.includeInactive = includeInactive;
    query.direction = direction;
    query.typedArray = typedArray;
    return GetComponentsOfType(query);
}

const TypeRecord* NativeRecordOf(const sr::Class* klass)
{
    return klass != nullptr ? static_cast<const TypeRecord*>(klass->userData) : nullptr;
}

// --- SedgeEngine.GameObject

void GameObject_Internal_CreateGameObject(ScriptingObjectPtr self, System::String* name)
{
    const core::string text = name != nullptr ? ManagedStringToNative(name) : core::string("New Game Object");
    GameObject& go = CreateGameObject(text.c_str());
    if (self != nullptr)
        AttachManagedWrapper(self, &go);
}

ScriptingObjectPtr GameObject_Internal_AddComponentWithType(ScriptingObjectPtr self, System::Type* type)
{
    GameObject& go = Self<GameObject>(self);
    sr::Class* klass = ManagedClassFromSystemType(type);
    if (klass == nullptr)
    {
        ErrorStringObject("AddComponent asking for invalid type", &go);
        return nullptr;
    }
    const TypeRecord* scriptHost = FindTypeRecordByName("MonoBehaviour");
    const TypeRecord* record = NativeRecordOf(klass);
    if (record != nullptr && record == scriptHost)
    {
        ErrorStringObject("AddComponent with MonoBehaviour is not allowed. Create a class that derives from MonoBehaviour and add it instead.", &go);
        return nullptr;
    }
    const MonoManager* manager = MonoManagerInstanceOrNull();
    sr::Class* scriptHostClass = manager != nullptr && scriptHost != nullptr ? manager->ScriptClassOfNativeType(scriptHost) : nullptr;
    const bool isScript = record == nullptr && scriptHostClass != nullptr && sr::HasParent(klass, scriptHostClass);
    if (record == nullptr && !isScript)
    {
        ErrorStringObject(FormatText("AddComponent asking for \"%s\" which is not a Sedge engine type.", ManagedClassName(klass)), &go);
        return nullptr;
    }
    core::string error;
    Sedge::Component* component = AddComponent(go, isScript ? scriptHost : record, isScript ? klass : nullptr, &error);
    if (!error.empty())
        ErrorStringObject(error, &go);
    if (component != nullptr && isScript && component->GetCachedScriptingObject() == nullptr)
    {
        // The host was made but no script instance came with it: an empty
        // script component would only linger on the game object.
        ErrorStringObject(FormatText("AddComponent could not create the script instance of class '%s'.", ManagedClassName(klass)), &go);
        DestroyObjectHighLevel(component);
        return nullptr;
    }
    return ManagedWrapperForObject(component);
}

ScriptingObjectPtr GameObject_GetComponent(ScriptingObjectPtr self, System::Type* type)
{
    return Query(Self<GameObject>(self), type, false, true, true, kQueryChildren, true, nullptr);
}

ScriptingObjectPtr GameObject_GetComponentInChildren(ScriptingObjectPtr self, System::Type* type, bool includeInactive)
{
    return Query(Self<GameObject>(self), type, true, true, includeInactive, kQueryChildren, true, nullptr);
}

ScriptingObjectPtr GameObject_GetComponentInParent(ScriptingObjectPtr self, System::Type* type)
{
    return Query(Self<GameObject>(self), type, true, true, false, kQueryParents, true, nullptr);
}

void GameObject_GetComponentFastPath(ScriptingObjectPtr self, System::Type* type, void* oneFurther)
{
    StoreBeforeAddress(oneFurther, GetComponentFastPath(Self<GameObject>(self), type));
}

ScriptingObjectPtr GameObject_GetComponentsInternal(ScriptingObjectPtr self, System::Type* type, bool useSearchTypeAsArrayType,
    bool recursive, bool includeInactive, bool reverse, ScriptingObjectPtr resultList)
{
    return Query(Self<GameObject>(self), type, recursive, false, includeInactive, reverse ? kQueryParents : kQueryChildren,
        useSearchTypeAsArrayType, resultList);
}

ScriptingObjectPtr GameObject_get_transform(ScriptingObjectPtr self)
{
    return ManagedWrapperForObject(Self<GameObject>(self).QueryTransform());
}

int32_t GameObject_get_layer(ScriptingObjectPtr self)
{
    return int32_t(Self<GameObject>(self).GetLayer());
}

void GameObject_set_layer(ScriptingObjectPtr self, int32_t layer)
{
    Self<GameObject>(self).SetLayer(layer);
}

void GameObject_SetActive(ScriptingObjectPtr self, bool value)
{
    Self<GameObject>(self).SetActive(value);
}

bool GameObject_get_activeSelf(ScriptingObjectPtr self)
{
    return Self<GameObject>(self).IsActive();
}

bool GameObject_get_activeInHierarchy(ScriptingObjectPtr self)
{
    return Self<GameObject>(self).IsActiveInHierarchy();
}

void GameObject_set_isStatic(ScriptingObjectPtr self, bool)
{
    Self<GameObject>(self);
}

ScriptingObjectPtr GameObject_Find(System::String* name)
{
    if (name == nullptr)
        return nullptr;
    Transform* found = FindActiveTransformWithPath(ManagedStringToNative(name).c_str());
    return found != nullptr ? ManagedWrapperForObject(found->GetGameObjectPtr()) : nullptr;
}

// --- SedgeEngine.Component

GameObject& OwnerOrRaise(Sedge::Component& component)
{
    GameObject* go = component.GetGameObjectPtr();
    if (go == nullptr)
        RaiseNullReferenceException("The component is not attached to any game object!");
    return *go;
}

ScriptingObjectPtr Component_get_transform(ScriptingObjectPtr self)
{
    return ManagedWrapperForObject(OwnerOrRaise(Self<Sedge::Component>(self)).QueryTransform());
}

ScriptingObjectPtr Component_get_gameObject(ScriptingObjectPtr self)
{
    return ManagedWrapperForObject(Self<Sedge::Component>(self).GetGameObjectPtr());
}

void Component_GetComponentFastPath(ScriptingObjectPtr self, System::Type* type, void* oneFurther)
{
    StoreBeforeAddress(oneFurther, GetComponentFastPath(OwnerOrRaise(Self<Sedge::Component>(self)), type));
}

void Component_GetComponentsForListInternal(ScriptingObjectPtr self, System::Type* type, ScriptingObjectPtr list)
{
    Query(OwnerOrRaise(Self<Sedge::Component>(self)), type, false, false, true, kQueryChildren, true, list);
}

// --- SedgeEngine.Behaviour

bool Behaviour_get_enabled(ScriptingObjectPtr self)
{
    return Self<Behaviour>(self).GetEnabled();
}

void Behaviour_set_enabled(ScriptingObjectPtr self, bool value)
{
    Self<Behaviour>(self).SetEnabled(value);
}

bool Behaviour_get_isActiveAndEnabled(ScriptingObjectPtr self)
{
    return Self<Behaviour>(self).IsAddedToManagers();
}

// --- SedgeEngine.Object

int32_t Object_GetOffsetOfInstanceIDInCPlusPlusObject()
{
    return int32_t(GetOffsetOfInstanceIDInCPlusPlusObject());
}

System::String* Object_GetName(ScriptingObjectPtr self)
{
    return NewManagedStringFromUtf8(Self<Object>(self).GetName());
}

void Object_SetName(ScriptingObjectPtr self, System::String* name)
{
    Object& object = Self<Object>(self);
    object.SetName(ManagedStringToNative(name).c_str());
}

int32_t Object_get_hideFlags(ScriptingObjectPtr self)
{
    return Self<Object>(self).GetHideFlags();
}

void Object_set_hideFlags(ScriptingObjectPtr self, int32_t flags)
{
    Self<Object>(self).SetHideFlags(flags);
}

System::String* Object_ToString(ScriptingObjectPtr self)
{
    Object* object = self != nullptr ? static_cast<Object*>(NativeFromManaged(self)) : nullptr;
    if (object == nullptr)
        return NewManagedStringFromUtf8("null");
    core::string typeName;
    if (object->IsScriptComponent() && ManagedObjectClass(self) != nullptr)
    {
        const sr::Class* klass = ManagedObjectClass(self);
        const char* ns = ManagedClassNamespace(klass);
        typeName = ns != nullptr && ns[0] != '\0' ? FormatText("%s.%s", ns, ManagedClassName(klass))
                                                 : core::string(ManagedClassName(klass));
    }
    else
    {
        typeName = FormatText("SedgeEngine.%s", object->GetClassName());
    }
    return NewManagedStringFromUtf8(FormatText("%s (%s)", object->GetName(), typeName.c_str()).c_str());
}

ScriptingObjectPtr Object_FindObjectFromInstanceID(int32_t instanceID)
{
    return ManagedWrapperForObject(Object::IDToPointer(instanceID));
}

ScriptingObjectPtr Object_Internal_CloneSingle(ScriptingObjectPtr source)
{
    return ManagedWrapperForObject(CloneObject(Self<Object>(source)));
}

ScriptingObjectPtr Object_Internal_InstantiateSingle_Injected(ScriptingObjectPtr source, const float* position, const float* rotation)
{
    Object& object = Self<Object>(source);
    const Vector3f p(position[0], position[1], position[2]);
    const Quaternionf q(rotation[0], rotation[1], rotation[2], rotation[3]);
    return ManagedWrapperForObject(InstantiateObject(object, p, q));
}
}

void RegisterGameObjectBindings()
{
    AddInternalCall("SedgeEngine.GameObject::Internal_CreateGameObject", &GameObject_Internal_CreateGameObject);
    AddInternalCall("SedgeEngine.GameObject::Internal_AddComponentWithType", &GameObject_Internal_AddComponentWithType);
    AddInternalCall("SedgeEngine.GameObject::GetComponent", &GameObject_GetComponent);
    AddInternalCall("SedgeEngine.GameObject::GetComponentInChildren", &GameObject_GetComponentInChildren);
    AddInternalCall("SedgeEngine.GameObject::GetComponentInParent", &GameObject_GetComponentInParent);
    AddInternalCall("SedgeEngine.GameObject::GetComponentFastPath", &GameObject_GetComponentFastPath);
    AddInternalCall("SedgeEngine.GameObject::GetComponentsInternal", &GameObject_GetComponentsInternal);
    AddInternalCall("SedgeEngine.GameObject::get_transform", &GameObject_get_transform);
    AddInternalCall("SedgeEngine.GameObject::get_layer", &GameObject_get_layer);
    AddInternalCall("SedgeEngine.GameObject::set_layer", &GameObject_set_layer);
    AddInternalCall("SedgeEngine.GameObject::SetActive", &GameObject_SetActive);
    AddInternalCall("SedgeEngine.GameObject::get_activeSelf", &GameObject_get_activeSelf);
    AddInternalCall("SedgeEngine.GameObject::get_activeInHierarchy", &GameObject_get_activeInHierarchy);
    AddInternalCall("SedgeEngine.GameObject::set_isStatic", &GameObject_set_isStatic);
    AddInternalCall("SedgeEngine.GameObject::Find", &GameObject_Find);

    AddInternalCall("SedgeEngine.Component::get_transform", &Component_get_transform);
    AddInternalCall("SedgeEngine.Component::get_gameObject", &Component_get_gameObject);
    AddInternalCall("SedgeEngine.Component::GetComponentFastPath", &Component_GetComponentFastPath);
    AddInternalCall("SedgeEngine.Component::GetComponentsForListInternal", &Component_GetComponentsForListInternal);

    AddInternalCall("SedgeEngine.Behaviour::get_enabled", &Behaviour_get_enabled);
    AddInternalCall("SedgeEngine.Behaviour::set_enabled", &Behaviour_set_enabled);
    AddInternalCall("SedgeEngine.Behaviour::get_isActiveAndEnabled", &Behaviour_get_isActiveAndEnabled);

    AddInternalCall("SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject", &Object_GetOffsetOfInstanceIDInCPlusPlusObject);
    AddInternalCall("SedgeEngine.Object::GetName", &Object_GetName);
    AddInternalCall("SedgeEngine.Object::SetName", &Object_SetName);
    AddInternalCall("SedgeEngine.Object::get_hideFlags", &Object_get_hideFlags);
    AddInternalCall("SedgeEngine.Object::set_hideFlags", &Object_set_hideFlags);
    AddInternalCall("SedgeEngine.Object::ToString", &Object_ToString);
    AddInternalCall("SedgeEngine.Object::FindObjectFromInstanceID", &Object_FindObjectFromInstanceID);
    AddInternalCall("SedgeEngine.Object::Internal_CloneSingle", &Object_Internal_CloneSingle);
    AddInternalCall("SedgeEngine.Object::Internal_InstantiateSingle_Injected", &Object_Internal_InstantiateSingle_Injected);
}
