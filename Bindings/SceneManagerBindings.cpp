/*
 * Lets scripts query scenes by handle and load or unload them. Scenes cross to the script side as
 * integer handles, where 0 means no scene, and the scene manager resolves a handle again on each
 * call. Loading and asynchronous unloading yield an AsyncOperation, which WrapOperation puts into
 * a script object together with its reference; no operation means a null wrapper. Unloading first
 * settles on one scene in SceneToUnload, by build index or else by name or path.
 */
#include "Bindings/SceneManagerBindings.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// The script side's parameters, as laid out in its struct.
struct ScriptLoadSceneParameters
{
    // The script's struct is read directly through a pointer to this type, so field order and
    // 32-bit sizes must stay the same on both sides.
    int32_t loadSceneMode;
    int32_t localPhysicsMode;
};

// "Assets/<name>.sedge", keeping a prefix or suffix the name already has.
core::string ScenePathOf(const core::string& name)
{
    core::string path = name;
    // A name shorter than 7 characters simply compares as different, so "Town" becomes
    // "Assets/Town" here and "Assets/Town.sedge" below.
    if (path.compare(0, 7, "Assets/") != 0)
        path = "Assets/" + path;
    static const char kSuffix[] = ".sedge";
    // The length is tested first because size() - 6 is unsigned and would wrap for a shorter path.
    // A path that already ends in the suffix stays as it is.
    if (path.size() < 6 || path.compare(path.size() - 6, 6, kSuffix) != 0)
        path += kSuffix;
    return path;
}

// The script wrapper of an operation; it takes over the caller's reference,
// which the wrapper's finalizer gives back.
ScriptingObjectPtr WrapOperation(AsyncOperation* operation)
{
    if (operation == nullptr)
        return nullptr;
    sr::Class* klass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "AsyncOperation");
    if (klass == nullptr)
    {
        // Without a wrapper no finalizer will ever give the reference back, so it is released
        // here; otherwise the operation would leak.
        operation->Release();
        return nullptr;
    }
    ScriptingObjectPtr wrapper = NewManagedObject(klass);
    // The native pointer goes into the object's first field, so the script class must keep its
    // pointer field first.
    SetFirstFieldPointer(wrapper, operation);
    // Held until the operation has told the wrapper it completed.
    operation->SetScriptWrapper(wrapper);
    return wrapper;
}

System::String* Scene_GetNameInternal(int32_t handle)
{
    // Handle 0 is answered without a lookup and ends like a handle that finds no scene: with a
    // null name.
    SedgeScene* scene = handle != 0 ? GetSceneManager().GetSceneByHandle(handle) : nullptr;
    return scene != nullptr ? ScriptingStringFromCStr(scene->GetName()) : nullptr;
}

int32_t Scene_GetBuildIndexInternal(int32_t handle)
{
    SedgeScene* scene = handle != 0 ? GetSceneManager().GetSceneByHandle(handle) : nullptr;
    // -1 means no build index, the same value that makes SceneToUnload go by name.
    return scene != nullptr ? scene->GetBuildIndex() : -1;
}

int32_t SceneManager_get_sceneCount()
{
    return GetSceneManager().GetSceneCount();
}

void SceneManager_GetActiveScene_Injected(int32_t* ret)
{
    SedgeScene* scene = GetSceneManager().GetActiveScene();
    *ret = scene != nullptr ? scene->GetHandle() : 0;
}

void SceneManager_GetSceneAt_Injected(int32_t index, int32_t* ret)
{
    SedgeScene* scene = GetSceneManager().GetSceneAt(index);
    // A bad index raises and leaves ret unwritten, whereas a missing active scene is reported as
    // handle 0.
    if (scene == nullptr)
        RaiseSystemException("IndexOutOfRangeException", "Scene index \"%d\" is out of range.", index);
    *ret = scene->GetHandle();
}

// A scene that is not in the build list is refused by the scene manager, which
// logs why; the script then gets no operation.
ScriptingObjectPtr SceneManager_LoadSceneAsyncNameIndexInternal_Injected(System::String* sceneName, int32_t buildIndex,
    const ScriptLoadSceneParameters* scriptParameters, bool mustCompleteNextFrame)
{
    MarshalledString name(sceneName);
    LoadSceneParameters parameters;
    // A null pointer leaves both modes at the defaults of LoadSceneParameters.
    if (scriptParameters != nullptr)
    {
        parameters.mode = scriptParameters->loadSceneMode;
        parameters.localPhysicsMode = scriptParameters->localPhysicsMode;
    }
    // Comes as an argument of its own, so it applies with or without the script's struct.
    parameters.mustCompleteNextFrame = mustCompleteNextFrame;
    return WrapOperation(GetSceneManager().LoadSceneAsyncByNameOrIndex(name.ToCore().c_str(), buildIndex, parameters));
}

// Any index other than -1 decides alone and the name is ignored: 2 looks up build index 2, while
// -5 finds no scene. With -1 the name is used, and an empty one finds nothing.
SedgeScene* SceneToUnload(System::String* sceneName, int32_t buildIndex)
{
    RuntimeSceneManager& scenes = GetSceneManager();
    if (buildIndex != -1)
        return buildIndex >= 0 ? scenes.GetSceneByBuildIndex(buildIndex) : nullptr;
    MarshalledString name(sceneName);
    const core::string& text = name.ToCore();
    if (text.empty())
        return nullptr;
    // Text without a slash is a scene name. With one it is a path, tried as written and then in
    // full form: "Levels/Town" is tried again as "Assets/Levels/Town.sedge".
    if (std::strchr(text.c_str(), '/') == nullptr)
        return scenes.GetSceneByName(text.c_str());
    SedgeScene* scene = scenes.GetSceneByPath(text.c_str());
    return scene != nullptr ? scene : scenes.GetSceneByPath(ScenePathOf(text).c_str());
}

// The outcome is told in two ways. An immediate unload returns null and puts its result in
// outSuccess; an asynchronous one returns the operation, and outSuccess says whether there is one.
// The flag is cleared first, so it reads false when an invalid scene raises.
ScriptingObjectPtr SceneManager_UnloadSceneNameIndexInternal(System::String* sceneName, int32_t buildIndex, bool immediately,
    int32_t options, bool* outSuccess)
{
    *outSuccess = false;
    SedgeScene* scene = SceneToUnload(sceneName, buildIndex);
    if (scene == nullptr)
        RaiseArgumentException("Scene to unload is invalid");
    if (immediately)
    {
        *outSuccess = GetSceneManager().UnloadSceneImmediate(*scene, options);
        return nullptr;
    }
    // Success is judged by the operation itself and not by its wrapper, because WrapOperation can
    // also answer null when the script class is not found.
    AsyncOperation* operation = GetSceneManager().UnloadSceneAsync(*scene, options);
    *outSuccess = operation != nullptr;
    return WrapOperation(operation);
}
}

void RegisterBindings_SedgeEngine_SceneManagement_Scene()
{
    AddInternalCall("SedgeEngine.SceneManagement.Scene::GetNameInternal", &Scene_GetNameInternal);
    AddInternalCall("SedgeEngine.SceneManagement.Scene::GetBuildIndexInternal", &Scene_GetBuildIndexInternal);
}

// The _Injected entries pass structs by address: a scene result is a handle written through ret,
// and the load parameters are read through a const pointer.
void RegisterBindings_SedgeEngine_SceneManagement_SceneManager()
{
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::get_sceneCount", &SceneManager_get_sceneCount);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::GetActiveScene_Injected", &SceneManager_GetActiveScene_Injected);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::GetSceneAt_Injected", &SceneManager_GetSceneAt_Injected);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal_Injected",
        &SceneManager_LoadSceneAsyncNameIndexInternal_Injected);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal", &SceneManager_UnloadSceneNameIndexInternal);
}
