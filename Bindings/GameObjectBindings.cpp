/*
 * Backs the script class GameObject: calls resolve the script object to its native one, work on
 * that and wrap any object result for the script. Component lookups other than the fast path are
 * packed into a ComponentQuery by Query, so they differ only in their flags. Adding a component
 * takes the longest path: the script class decides between a script component and an engine type,
 * and a refusal comes back as null with its reason in the log, not as an exception.
 */
#include "Bindings/GameObjectBindings.h"

#include "Bindings/ScriptingServicesBindings.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Transform/Transform.h"

namespace
{
const char kGameObjectExportFile[] = "./Runtime/Export/Scripting/GameObjectExport";

// The flags recursive, single and includeInactive are neighbouring bools, so a swapped pair at a
// call still builds; check their order whenever a call changes.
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

void LogAddComponent(const char* message, uint32_t mode, const GameObject& go)
{
    DebugStringToFile(message, kGameObjectExportFile, -1, mode, go.GetInstanceID());
}

// The rules of AddComponent for a System.Type: the script class decides between
// a script component, an engine type of that name, or a logged refusal.
Sedge::Component* AddComponentFromScripting(GameObject& go, sr::Class* klass)
{
    if (klass == nullptr)
    {
        LogAddComponent("AddComponent asking for invalid type", kScriptingWarning, go);
        return nullptr;
    }
    const TypeRecord* scriptHost = MonoBehaviour::GetTypeStatic();
    const MonoManager* manager = MonoManagerInstanceOrNull();
    // The script class that stands for MonoBehaviour. Without a manager it is null, isScript below
    // stays false, and the class is looked up as an engine type.
    sr::Class* scriptBase = manager != nullptr ? manager->ScriptClassOfNativeType(scriptHost) : nullptr;
    // klass is not null at this point, so a null scriptBase cannot match here.
    if (klass == scriptBase)
    {
        LogAddComponent(
            "AddComponent with MonoBehaviour is not allowed. Create a class that derives from MonoBehaviour and add it instead.",
            kError, go);
        return nullptr;
    }
    const bool isScript = scriptBase != nullptr && ManagedClassIsSubclassOf(klass, scriptBase);
    const TypeRecord* type = scriptHost;
    if (!isScript)
    {
        // Engine types are found by class name: a class named Camera looks for the type record
        // "Camera".
        type = FindTypeRecordByName(ManagedClassName(klass));
        if (type == nullptr)
        {
            LogAddComponent(FormatText("AddComponent asking for \"%s\" which is not a Sedge engine type.",
                                ManagedClassName(klass)).c_str(), kScriptingWarning, go);
            return nullptr;
        }
    }
    // The ID is taken before the component is added, because adding it may run code that destroys
    // the game object. Afterwards the ID can still be looked up without touching go.
    const int32_t goID = go.GetInstanceID();
    core::string error;
    // The script class is passed only for script components; an engine type is fully described by
    // its type record.
    Sedge::Component* component = AddComponent(go, type, isScript ? klass : nullptr, &error);
    // The entry names the game object only if its ID still resolves, otherwise it carries 0. A
    // failure with an empty error text adds no entry here.
    if (component == nullptr && !error.empty())
        DebugStringToFile(error.c_str(), kGameObjectExportFile, -1, kLog, Object::IDToPointer(goID) != nullptr ? goID : 0);
    if (component != nullptr && isScript && component->GetCachedScriptingObject() == nullptr)
    {
        // The host was made but its script instance was not (its constructor
        // threw): an empty script component would only linger on the object.
        LogAddComponent(FormatText("AddComponent could not create the script instance of class '%s'.",
                            ManagedClassName(klass)).c_str(), kError, go);
        DestroyObjectHighLevel(component);
        return nullptr;
    }
    return component;
}

// A script's new game object: active, with its Transform; unnamed ones get the default name.
GameObject& CreateGameObjectWithName(const char* name)
{
    // Only null selects the default; an empty string is kept as the name.
    return CreateGameObject(name != nullptr ? name : "New Game Object");
}

void GameObject_Internal_CreateGameObject(ScriptingObjectPtr self, System::String* name)
{
    MarshalledString text(name);
    GameObject& go = CreateGameObjectWithName(text.IsNull() ? nullptr : text.CStr());
    // The script object already exists when this runs, so the native object is attached to it
    // instead of getting a new wrapper.
    AttachManagedWrapper(self, &go);
}

ScriptingObjectPtr GameObject_Internal_AddComponentWithType(ScriptingObjectPtr self, System::Type* type)
{
    GameObject& go = SelfOrRaise<GameObject>(self);
    // A refused component arrives here as null; the script learns the reason only from the log.
    return ScriptingWrapperFor(AddComponentFromScripting(go, ClassOfTypeArgument(type)));
}

ScriptingObjectPtr GameObject_GetComponent(ScriptingObjectPtr self, System::Type* type)
{
    // Looks at this object alone and wants one match. Inactive is allowed, so a component on an
    // inactive object is found too.
    return Query(SelfOrRaise<GameObject>(self), type, false, true, true, kQueryChildren, true, nullptr);
}

void GameObject_GetComponentFastPath(ScriptingObjectPtr self, System::Type* type, void* oneFurther)
{
    StoreResultBeforeAddress(oneFurther, GetComponentFastPath(SelfOrRaise<GameObject>(self), type));
}

ScriptingObjectPtr GameObject_GetComponentInChildren(ScriptingObjectPtr self, System::Type* type, bool includeInactive)
{
    return Query(SelfOrRaise<GameObject>(self), type, true, true, includeInactive, kQueryChildren, true, nullptr);
}

ScriptingObjectPtr GameObject_GetComponentInParent(ScriptingObjectPtr self, System::Type* type)
{
    // Searches upwards and asks for active objects only; unlike the search in children, the script
    // has no flag to change that.
    return Query(SelfOrRaise<GameObject>(self), type, true, true, false, kQueryParents, true, nullptr);
}

ScriptingObjectPtr GameObject_GetComponentsInternal(ScriptingObjectPtr self, System::Type* type, bool useSearchTypeAsArrayType,
    bool recursive, bool includeInactive, bool reverse, ScriptingObjectPtr resultList)
{
    // Here reverse selects the direction of the search, not the order of the results: true goes
    // through the parents, false through the children. With single false, the query is for all
    // matches.
    return Query(SelfOrRaise<GameObject>(self), type, recursive, false, includeInactive, reverse ? kQueryParents : kQueryChildren,
        useSearchTypeAsArrayType, resultList);
}

ScriptingObjectPtr GameObject_get_transform(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(SelfOrRaise<GameObject>(self).QueryTransform());
}

int32_t GameObject_get_layer(ScriptingObjectPtr self)
{
    return int32_t(SelfOrRaise<GameObject>(self).GetLayer());
}

void GameObject_set_layer(ScriptingObjectPtr self, int32_t layer)
{
    // The layer is passed on as the script gave it; no range is checked at this level.
    SelfOrRaise<GameObject>(self).SetLayer(layer);
}

void GameObject_SetActive(ScriptingObjectPtr self, bool value)
{
    SelfOrRaise<GameObject>(self).SetActive(value);
}

bool GameObject_get_activeSelf(ScriptingObjectPtr self)
{
    return SelfOrRaise<GameObject>(self).IsActive();
}

bool GameObject_get_activeInHierarchy(ScriptingObjectPtr self)
{
    // Takes the parents into account, so it can be false while activeSelf is true.
    return SelfOrRaise<GameObject>(self).IsActiveInHierarchy();
}

void GameObject_set_isStatic(ScriptingObjectPtr self, bool)
{
    // The static flag is not stored. The call still resolves self, so an object without a native
    // side is treated as in the other setters.
    SelfOrRaise<GameObject>(self);
}

// The last parameter is unnamed and unused, so the option a script passes changes nothing; the
// same holds for BroadcastMessage.
void GameObject_SendMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t)
{
    ScriptingSendMessage(SelfOrRaise<GameObject>(self), methodName, value);
}

void GameObject_BroadcastMessage(ScriptingObjectPtr self, System::String* methodName, ScriptingObjectPtr value, int32_t)
{
    ScriptingBroadcastMessage(SelfOrRaise<GameObject>(self), methodName, value);
}

ScriptingObjectPtr GameObject_Find(System::String* name)
{
    MarshalledString path(name);
    // A null name finds nothing and returns null without searching.
    if (path.IsNull())
        return nullptr;
    // Paths are resolved through transforms, and only active ones are searched, so an inactive
    // object comes back as null.
    Transform* found = FindActiveTransformWithPath(path.CStr());
    return found != nullptr ? ScriptingWrapperFor(found->GetGameObjectPtr()) : nullptr;
}
}

void RegisterBindings_SedgeEngine_GameObject()
{
    // The string alone links a script declaration to its function. It carries no parameter types,
    // so a changed parameter list must be changed on the script side as well.
    AddInternalCall("SedgeEngine.GameObject::Internal_CreateGameObject", &GameObject_Internal_CreateGameObject);
    AddInternalCall("SedgeEngine.GameObject::Internal_AddComponentWithType", &GameObject_Internal_AddComponentWithType);
    AddInternalCall("SedgeEngine.GameObject::GetComponent", &GameObject_GetComponent);
    AddInternalCall("SedgeEngine.GameObject::GetComponentFastPath", &GameObject_GetComponentFastPath);
    AddInternalCall("SedgeEngine.GameObject::GetComponentInChildren", &GameObject_GetComponentInChildren);
    AddInternalCall("SedgeEngine.GameObject::GetComponentInParent", &GameObject_GetComponentInParent);
    AddInternalCall("SedgeEngine.GameObject::GetComponentsInternal", &GameObject_GetComponentsInternal);
    AddInternalCall("SedgeEngine.GameObject::get_transform", &GameObject_get_transform);
    AddInternalCall("SedgeEngine.GameObject::get_layer", &GameObject_get_layer);
    AddInternalCall("SedgeEngine.GameObject::set_layer", &GameObject_set_layer);
    AddInternalCall("SedgeEngine.GameObject::SetActive", &GameObject_SetActive);
    AddInternalCall("SedgeEngine.GameObject::get_activeSelf", &GameObject_get_activeSelf);
    AddInternalCall("SedgeEngine.GameObject::get_activeInHierarchy", &GameObject_get_activeInHierarchy);
    AddInternalCall("SedgeEngine.GameObject::set_isStatic", &GameObject_set_isStatic);
    AddInternalCall("SedgeEngine.GameObject::SendMessage", &GameObject_SendMessage);
    AddInternalCall("SedgeEngine.GameObject::BroadcastMessage", &GameObject_BroadcastMessage);
    AddInternalCall("SedgeEngine.GameObject::Find", &GameObject_Find);
}
