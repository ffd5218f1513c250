/*
 * Loads resources for scripts by path or by folder, finds objects by type and reads text assets.
 * Load and LoadAll share one route: the path is normalised, the resource manager gives a range of
 * entries, LoadedWrapper loads an entry with its dependencies, and MatchOf decides whether the
 * object or one of its components fits the requested type. An exception from a component query is
 * held in a ScriptingExceptionSlot, which Load checks after each entry and LoadAll after its whole
 * loop. Built-in resources take another route, by native type and name.
 */
#include "Bindings/ResourcesBindings.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ComponentQueries.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Scripting/TextAsset.h"

namespace
{
// Makes '/' the one separator, which IsInFolder relies on: UI\Icons becomes UI/Icons. Case and
// trailing separators are left as they are.
core::string ResourcePath(System::String* path)
{
    MarshalledString text(path);
    core::string result = text.ToCore();
    for (char& c : result)
        if (c == '\\')
            c = '/';
    return result;
}

// The wrapper of an object loaded for scripts: its dependencies first, so the
// asset is whole when the script sees it.
ScriptingObjectPtr LoadedWrapper(const PPtr<Object>& entry)
{
    Object* object = entry.Get();
    if (object == nullptr)
        return nullptr;
    // Without a resource manager the wrapper is still returned, only without the preloading.
    if (ResourceManager* resources = GetResourceManagerPtr())
        resources->PreloadDependencies(object->GetInstanceID());
    return ScriptingWrapperFor(object);
}

// The object itself when its class is the requested one or derives from it;
// else, for a game object, its first component of that type (inactive included).
ScriptingObjectPtr MatchOf(ScriptingObjectPtr wrapper, System::Type* type, sr::Class* klass, ScriptingExceptionSlot& failure)
{
    if (wrapper == nullptr)
        return nullptr;
    // The object's own class is tried first, so asking for a game object's class or a base of it
    // gives the object itself and never searches its components.
    if (ManagedClassIsSubclassOf(ManagedObjectClass(wrapper), klass))
        return wrapper;
    // Only a game object has components to search; any other asset of the wrong class is no match.
    GameObject* go = NativeOrNull<GameObject>(wrapper);
    if (go == nullptr)
        return nullptr;
    ComponentQuery query;
    query.gameObject = go;
    query.type = type;
    query.single = true;
    query.includeInactive = true;
    query.typedArray = true;
    // An exception lands in the caller's slot instead of being raised here, so the caller has to
    // look at the slot before it relies on the returned pointer.
    return GetComponentsOfTypeNoRaise(query, failure.Address());
}

// Walks the entries found for the path in order and returns the first that fits, so the type picks
// between resources that share a path. If a texture and then a text asset are stored as "UI/Logo",
// asking for TextAsset passes over the first, which has been loaded by then, and returns the
// second.
ScriptingObjectPtr Resources_Load(System::String* path, System::Type* systemTypeInstance)
{
    NotNullOrRaise(systemTypeInstance, "systemTypeInstance");
    const ResourceManager* resources = GetResourceManagerPtr();
    sr::Class* klass = ClassOfTypeArgument(systemTypeInstance);
    // Only a null type argument raises; a type without a class, or a missing resource manager, is
    // answered with null.
    if (resources == nullptr || klass == nullptr)
        return nullptr;
    const ResourceManager::Range range = resources->FindResources(ResourcePath(path));
    for (auto it = range.first; it != range.second; ++it)
    {
        // A new slot for each entry, checked before the match is used, so a failed query ends the
        // search instead of passing for "no match".
        ScriptingExceptionSlot failure;
        ScriptingObjectPtr match = MatchOf(LoadedWrapper(it->second), systemTypeInstance, klass, failure);
        failure.RaiseIfSet();
        if (match != nullptr)
            return match;
    }
    return nullptr;
}

// Folds only A to Z and ignores the locale: 'Q' becomes 'q', while digits, '/' and the bytes of
// multi-byte characters pass through.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether a resource key lies in the folder (or is the folder's own asset):
// ASCII case and a trailing separator on either side are ignored.
bool IsInFolder(const core::string& key, const core::string& folder)
{
    size_t folderLength = folder.size();
    while (folderLength > 0 && folder[folderLength - 1] == '/')
        --folderLength;
    // An empty folder, or one made only of slashes, is the root and takes every key.
    if (folderLength == 0)
        return true;
    size_t keyLength = key.size();
    while (keyLength > 0 && key[keyLength - 1] == '/')
        --keyLength;
    if (keyLength < folderLength)
        return false;
    for (size_t i = 0; i < folderLength; ++i)
        if (LowerAscii(key[i]) != LowerAscii(folder[i]))
            return false;
    // The prefix must end at a path boundary. For the folder "UI/Icons" (8 characters),
    // "ui/icons/Star" has '/' at index 8 and lies inside, "UI/Icons" matches by equal length, and
    // "UI/IconsOld" is refused because index 8 holds 'O'.
    return keyLength == folderLength || key[folderLength] == '/';
}

// Goes through the whole resource table, as the folder is matched key by key. The array's element
// class is Object, whatever type was asked for.
System::Array* Resources_LoadAll(System::String* path, System::Type* systemTypeInstance)
{
    NotNullOrRaise(path, "path");
    NotNullOrRaise(systemTypeInstance, "systemTypeInstance");
    sr::Class* objectClass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object");
    const ResourceManager* resources = GetResourceManagerPtr();
    sr::Class* klass = ClassOfTypeArgument(systemTypeInstance);
    if (resources == nullptr || klass == nullptr)
        return ScriptingArrayFromObjects(objectClass, nullptr, 0);

    // Instance IDs, not pointers: a later load may destroy an earlier find.
    const core::string folder = ResourcePath(path);
    dynamic_array<int32_t> found(kMemTempAlloc);
    ScriptingExceptionSlot failure;
    const ResourceManager::Range all = resources->GetAllResources();
    for (auto it = all.first; it != all.second; ++it)
    {
        // Tested before LoadedWrapper, so assets outside the folder are not loaded by this call.
        if (!IsInFolder(it->first, folder))
            continue;
        ScriptingExceptionSlot queryFailure;
        ScriptingObjectPtr match = MatchOf(LoadedWrapper(it->second), systemTypeInstance, klass, queryFailure);
        // Keeps the first exception and goes on with the other entries. It is raised after the
        // loop and before the array is built, so one failed query costs the script the whole
        // result.
        if (queryFailure.exception != nullptr && failure.exception == nullptr)
            failure.exception = queryFailure.exception;
        if (Object* native = match != nullptr ? NativeOrNull<Object>(match) : nullptr)
            found.push_back(native->GetInstanceID());
    }
    failure.RaiseIfSet();
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.reserve(found.size());
    // IDs become pointers only after the last load, and in the order in which the entries were
    // found.
    for (int32_t id : found)
        objects.push_back(Object::IDToPointer(id));
    return ScriptingArrayFromObjects(objectClass, objects.data(), objects.size());
}

// Every live object of the type, assets and inactive objects included.
ScriptingObjectPtr Resources_FindObjectsOfTypeAll(System::Type* type)
{
    return ScriptingFindObjectsOfType(type, kFindAllObjects);
}

// The built-in resource of the native type behind the script class, when the
// resource's own script class is that class or derives from it.
ScriptingObjectPtr Resources_GetBuiltinResource(System::Type* type, System::String* path)
{
    NotNullOrRaise(type, "type");
    MarshalledString name(path);
    // An empty name is an error for the script, whereas a resource that cannot be found is
    // answered with null further down.
    if (name.ToCore().empty())
        RaiseArgumentException("Invalid path");
    sr::Class* klass = ClassOfTypeArgument(type);
    // A script class with no native type behind it gives the lookup nothing to go by, hence null
    // and no exception.
    const TypeRecord* native = klass != nullptr ? NativeTypeOfScriptType(klass) : nullptr;
    if (native == nullptr)
        return nullptr;
    ScriptingObjectPtr wrapper = ScriptingWrapperFor(BuiltinResourcesInstance().GetResource(native, name.ToCore().c_str()));
    // The lookup went by native type alone, so the script class is checked before the wrapper is
    // handed out.
    return wrapper != nullptr && ManagedClassIsSubclassOf(ManagedObjectClass(wrapper), klass) ? wrapper : nullptr;
}

System::String* TextAsset_get_text(ScriptingObjectPtr self)
{
    return ScriptingStringFromCore(SelfOrRaise<TextAsset>(self).GetScriptText());
}
}

void RegisterBindings_SedgeEngine_Resources()
{
    AddInternalCall("SedgeEngine.Resources::Load", &Resources_Load);
    AddInternalCall("SedgeEngine.Resources::LoadAll", &Resources_LoadAll);
    AddInternalCall("SedgeEngine.Resources::FindObjectsOfTypeAll", &Resources_FindObjectsOfTypeAll);
    AddInternalCall("SedgeEngine.Resources::GetBuiltinResource", &Resources_GetBuiltinResource);
}

void RegisterBindings_SedgeEngine_TextAsset()
{
    AddInternalCall("SedgeEngine.TextAsset::get_text", &TextAsset_get_text);
}
