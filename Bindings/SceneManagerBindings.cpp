#include "Bindings/SceneManagerBindings.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct LoadSceneParameters
{
    int32_t loadSceneMode;
    int32_t localPhysicsMode;
};

SedgeScene* SceneOfHandle(int32_t handle)
{
    if (handle == 0)
        return nullptr;
    for (SedgeScene* scene : GetSceneManager().GetLoadedScenes())
        if (scene != nullptr && scene->GetHandle() == handle)
            return scene;
    return nullptr;
}

SedgeScene* SceneOfName(const core::string& name)
{
    for (SedgeScene* scene : GetSceneManager().GetLoadedScenes())
        if (scene != nullptr && name == scene->GetName())
            return scene;
    return nullptr;
}

// "Assets/<name>.sedge", keeping a prefix or suffix the name already has.
core::string ScenePathOf(const core::string& name)
{
    core::string path = name;
    if (path.compare(0, 7, "Assets/") != 0)
        path = "Assets/" + path;
    static const char kSuffix[] = ".sedge";
    if (path.size() < 6 || path.compare(path.size() - 6, 6, kSuffix) != 0)
        path += kSuffix;
    return path;
}

// The script wrapper of a new operation; it holds the operation's first reference.
ScriptingObjectPtr WrapOperation(AsyncOperation* operation)
{
    sr::Class* klass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "AsyncOperation");
    if (klass == nullptr)
    {
        operation->Release();
        return nullptr;
    }
    ScriptingObjectPtr wrapper = NewManagedObject(klass);
    SetFirstFieldPointer(wrapper, operation);
    return wrapper;
}

// Unloading destroys the scene's game objects before the scene itself goes.
void UnloadSceneNow(SedgeScene* scene)
{
    dynamic_array<int32_t> roots(kMemTempAlloc);
    for (SceneRootNode* node = scene->FirstRoot(); node != nullptr; node = scene->NextRoot(node))
        if (node->transform != nullptr && node->transform->GetGameObjectPtr() != nullptr)
            roots.push_back(node->transform->GetGameObjectPtr()->GetInstanceID());
    for (int32_t id : roots)
        if (Object* go = Object::IDToPointer(id))
            DestroyObjectHighLevel(go);
    GetSceneManager().UnloadScene(scene);
}

System::String* Scene_GetNameInternal(int32_t handle)
{
    SedgeScene* scene = SceneOfHandle(handle);
    return scene != nullptr ? ScriptingStringFromCStr(scene->GetName()) : nullptr;
}

int32_t Scene_GetBuildIndexInternal(int32_t handle)
{
    // Scenes made at run time belong to no build list.
    (void)handle;
    return -1;
}

int32_t SceneManager_get_sceneCount()
{
    return int32_t(GetSceneManager().GetLoadedScenes().size());
}

void SceneManager_GetActiveScene_Injected(int32_t* ret)
{
    SedgeScene* scene = GetSceneManager().GetActiveScene();
    *ret = scene != nullptr ? scene->GetHandle() : 0;
}

void SceneManager_GetSceneAt_Injected(int32_t index, int32_t* ret)
{
    const dynamic_array<SedgeScene*>& scenes = GetSceneManager().GetLoadedScenes();
    if (index < 0 || size_t(index) >= scenes.size())
        RaiseSystemException("IndexOutOfRangeException", "Scene index \"%d\" is out of range.", index);
    *ret = scenes[size_t(index)]->GetHandle();
}

// This build has no list of built scenes yet: every request is refused with the
// reason the scene manager gives for a scene that is not in the build.
ScriptingObjectPtr SceneManager_LoadSceneAsyncNameIndexInternal_Injected(System::String* sceneName, int32_t buildIndex,
    const LoadSceneParameters*, bool)
{
    MarshalledString name(sceneName);
    if (!name.ToCore().empty())
        ErrorString(FormatText("Scene '%s' couldn't be loaded because it has not been added to the build settings or the "
                               "AssetBundle has not been loaded.\nTo add a scene to the build settings use the menu File->Build Settings...",
            name.ToCore().c_str()));
    else if (buildIndex >= 0)
        ErrorString(FormatText("Scene with build index: %d couldn't be loaded because it has not been added to the build "
                               "settings.\nTo add a scene to the build settings use the menu File->Build Settings...",
            buildIndex));
    else
        ErrorString(FormatText("Cannot load scene: Invalid scene name (empty string) and invalid build index %d", buildIndex));
    return nullptr;
}

ScriptingObjectPtr SceneManager_UnloadSceneNameIndexInternal(System::String* sceneName, int32_t buildIndex, bool immediately,
    int32_t, bool* outSuccess)
{
    *outSuccess = false;
    SedgeScene* scene = nullptr;
    if (buildIndex == -1)
    {
        MarshalledString name(sceneName);
        const core::string& text = name.ToCore();
        scene = std::strchr(text.c_str(), '/') == nullptr ? SceneOfName(text) : SceneOfName(ScenePathOf(text));
    }
    if (scene == nullptr)
        RaiseArgumentException("Scene to unload is invalid");
    UnloadSceneNow(scene);
    *outSuccess = true;
    if (immediately)
        return nullptr;
    AsyncOperation* operation = SEDGE_NEW(AsyncOperation, kMemDefault)();
    operation->Complete();
    return WrapOperation(operation);
}
}

void RegisterBindings_SedgeEngine_SceneManagement_Scene()
{
    AddInternalCall("SedgeEngine.SceneManagement.Scene::GetNameInternal", &Scene_GetNameInternal);
    AddInternalCall("SedgeEngine.SceneManagement.Scene::GetBuildIndexInternal", &Scene_GetBuildIndexInternal);
}

void RegisterBindings_SedgeEngine_SceneManagement_SceneManager()
{
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::get_sceneCount", &SceneManager_get_sceneCount);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::GetActiveScene_Injected", &SceneManager_GetActiveScene_Injected);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::GetSceneAt_Injected", &SceneManager_GetSceneAt_Injected);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal_Injected",
        &SceneManager_LoadSceneAsyncNameIndexInternal_Injected);
    AddInternalCall("SedgeEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal", &SceneManager_UnloadSceneNameIndexInternal);
}
