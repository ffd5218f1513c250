/*
 * Implements scene handles, scene loading and unloading, and the delivery of scene events on top
 * of the engine's scene manager. Loads by name and by build index, whether synchronous or not,
 * meet in LoadSceneAsyncNameIndexInternal, which makes the one engine call. The synchronous forms
 * then look up the resulting scene by its position in the scene list. In the other direction, the
 * engine calls the Internal_ methods, which pass the event on to the delegates held in
 * SceneManager's static fields. RegisterSceneManagement publishes the types under the names that
 * scripts use.
 */
#include "ScriptAPI/CoreModule/SceneManagement.h"

namespace SedgeEngine
{
namespace SceneManagement
{
namespace
{
using String = System::String;
// Scene data stays in the engine: these calls take the bare handle, so a Scene value can be copied
// freely and its name is fetched anew on each request.
sr::InternalCall<String* (*)(int32_t)> s_GetName("SedgeEngine.SceneManagement.Scene::GetNameInternal(System.Int32)");
sr::InternalCall<int32_t (*)(int32_t)> s_GetBuildIndex("SedgeEngine.SceneManagement.Scene::GetBuildIndexInternal(System.Int32)");
sr::InternalCall<int32_t (*)()> s_SceneCount("SedgeEngine.SceneManagement.SceneManager::get_sceneCount()");
// Structs cross this boundary by address: a Scene result is written through the pointer, and the
// load parameters are read through one.
sr::InternalCall<void (*)(Scene*)> s_GetActiveScene(
    "SedgeEngine.SceneManagement.SceneManager::GetActiveScene_Injected(SedgeEngine.SceneManagement.Scene&)");
sr::InternalCall<void (*)(int32_t, Scene*)> s_GetSceneAt(
    "SedgeEngine.SceneManagement.SceneManager::GetSceneAt_Injected(System.Int32,SedgeEngine.SceneManagement.Scene&)");
sr::InternalCall<ScriptObjectPtr (*)(String*, int32_t, LoadSceneParameters*, bool)> s_Load(
    "SedgeEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal_Injected(System.String,System.Int32,"
    "SedgeEngine.SceneManagement.LoadSceneParameters&,System.Boolean)");
sr::InternalCall<ScriptObjectPtr (*)(String*, int32_t, bool, UnloadSceneOptions, bool*)> s_Unload(
    "SedgeEngine.SceneManagement.SceneManager::UnloadSceneNameIndexInternal(System.String,System.Int32,System.Boolean,"
    "SedgeEngine.SceneManagement.UnloadSceneOptions,System.Boolean&)");
}

String* Scene::get_name() const { return s_GetName()(m_Handle); }
int32_t Scene::get_buildIndex() const { return s_GetBuildIndex()(m_Handle); }

// Compares a boxed object with this handle. The order of the tests matters: null is ruled out
// before the class is read, and the class is checked before the box is opened as a Scene. Anything
// other than a boxed Scene gives false and raises nothing.
bool Scene::Equals(System::Object* other) const
{
    return other != nullptr && other->GetClass() == sr::ClassOf<Scene>() && static_cast<const Scene*>(sr::UnboxAddress(other))->m_Handle == m_Handle;
}

int32_t SceneManager::get_sceneCount() { return s_SceneCount()(); }

Scene SceneManager::GetActiveScene()
{
    // Starts with handle 0, so the answer is an invalid scene if the engine writes nothing.
    Scene scene{};
    s_GetActiveScene()(&scene);
    return scene;
}

Scene SceneManager::GetSceneAt(int32_t index)
{
    Scene scene{};
    s_GetSceneAt()(index, &scene);
    return scene;
}

Scene SceneManager::LoadFirstScene(AsyncOperation* operation)
{
    // A refused load must not answer whatever scene happens to be open last.
    if (operation == nullptr)
        return Scene{0};
    // Takes the last entry of the scene list as the new one. If two scenes are open and the load
    // adds a third, the count is 3 and index 2 is returned. This has to run right after the
    // request, before another load can change the end of the list.
    return GetSceneAt(get_sceneCount() - 1);
}

Scene SceneManager::LoadScene(String* sceneName, LoadSceneParameters parameters)
{
    // The index -1 marks a request by name. The final true asks the engine to complete the load by
    // the next frame, which is what sets this apart from LoadSceneAsync.
    return LoadFirstScene(LoadSceneAsyncNameIndexInternal(sceneName, -1, parameters, true));
}

Scene SceneManager::LoadScene(int32_t sceneBuildIndex, LoadSceneParameters parameters)
{
    // A request by build index passes a null name, the reverse of the -1 used for a request by
    // name.
    return LoadFirstScene(LoadSceneAsyncNameIndexInternal(nullptr, sceneBuildIndex, parameters, true));
}

AsyncOperation* SceneManager::LoadSceneAsync(String* sceneName, LoadSceneParameters parameters)
{
    // The operation goes back to the caller as it is, so a refused load shows up here as null and
    // not as an invalid scene.
    return LoadSceneAsyncNameIndexInternal(sceneName, -1, parameters, false);
}

AsyncOperation* SceneManager::LoadSceneAsync(int32_t sceneBuildIndex, LoadSceneParameters parameters)
{
    return LoadSceneAsyncNameIndexInternal(nullptr, sceneBuildIndex, parameters, false);
}

AsyncOperation* SceneManager::UnloadSceneAsync(String* sceneName)
{
    // The engine call needs a place to write its success flag. The flag ends here, and the caller
    // gets the operation alone.
    bool success = false;
    return UnloadSceneNameIndexInternal(sceneName, -1, false, UnloadSceneOptions::None, success);
}

AsyncOperation* SceneManager::LoadSceneAsyncNameIndexInternal(String* sceneName, int32_t sceneBuildIndex,
    LoadSceneParameters parameters, bool mustCompleteNextFrame)
{
    // The parameters were taken by value, so the address points to this call's own copy. It is
    // valid only until this method returns.
    return FromEngine<AsyncOperation>(s_Load()(sceneName, sceneBuildIndex, &parameters, mustCompleteNextFrame));
}

AsyncOperation* SceneManager::UnloadSceneNameIndexInternal(String* sceneName, int32_t sceneBuildIndex, bool immediately,
    UnloadSceneOptions options, sr::Out<bool> outSuccess)
{
    // Out wraps the caller's bool, and its raw pointer is what the engine call takes.
    return FromEngine<AsyncOperation>(s_Unload()(sceneName, sceneBuildIndex, immediately, options, outSuccess.ptr));
}

void SceneManager::Internal_SceneLoaded(Scene scene, LoadSceneMode mode)
{
    // The field is null while nobody has subscribed. Reading it once into a local means the test
    // and the call use the same delegate, even if a handler changes the field while it runs.
    if (auto* handlers = sceneLoaded)
        handlers->Invoke(scene, mode);
}

void SceneManager::Internal_SceneUnloaded(Scene scene)
{
    if (auto* handlers = sceneUnloaded)
        handlers->Invoke(scene);
}

void SceneManager::Internal_ActiveSceneChanged(Scene previousActiveScene, Scene newActiveScene)
{
    // The previous scene goes first and the new one second, and handlers tell them apart by
    // position alone, since both have the same type.
    if (auto* handlers = activeSceneChanged)
        handlers->Invoke(previousActiveScene, newActiveScene);
}
}

void RegisterSceneManagement(sr::Image* image)
{
    using namespace SceneManagement;
    const char* ns = "SedgeEngine.SceneManagement";
    // The handle field is private to scripts, which read it through get_handle.
    sr::DefineValueType<Scene>(image, ns, "Scene")
        .Field("m_Handle", &Scene::m_Handle, sr::kFieldPrivate)
        .Method<&Scene::get_handle>("get_handle")
        .Method<&Scene::IsValid>("IsValid")
        .Method<&Scene::get_name>("get_name")
        .Method<&Scene::get_buildIndex>("get_buildIndex")
        .Method<&Scene::Equals>("Equals", {"other"})
        .Method<&Scene::GetHashCode>("GetHashCode");
    sr::DefineEnum<LoadSceneMode>(image, ns, "LoadSceneMode")
        .EnumValue("Single", LoadSceneMode::Single)
        .EnumValue("Additive", LoadSceneMode::Additive);
    sr::DefineEnum<LocalPhysicsMode>(image, ns, "LocalPhysicsMode").EnumValue("None", LocalPhysicsMode::None);
    sr::DefineEnum<UnloadSceneOptions>(image, ns, "UnloadSceneOptions").EnumValue("None", UnloadSceneOptions::None);
    // The script field names carry an m_ prefix that the C++ members lack. The string is the
    // script name and the member pointer supplies the storage, so they need not match.
    sr::DefineValueType<LoadSceneParameters>(image, ns, "LoadSceneParameters")
        .Field("m_LoadSceneMode", &LoadSceneParameters::loadSceneMode, sr::kFieldPrivate)
        .Field("m_LocalPhysicsMode", &LoadSceneParameters::localPhysicsMode, sr::kFieldPrivate);
    using M = SceneManager;
    using String = System::String;
    // The event fields are registered as private, and scripts subscribe through the add_ and
    // remove_ methods. The overloaded load methods need a cast to select one signature, while
    // UnloadSceneAsync has a single form and needs none. The Internal_ methods are private too,
    // but they still have to be registered because the engine calls them.
    sr::DefineClass<M, System::Object>(image, ns, "SceneManager")
        .StaticField("sceneLoaded", &M::sceneLoaded, sr::kFieldPrivate)
        .StaticField("sceneUnloaded", &M::sceneUnloaded, sr::kFieldPrivate)
        .StaticField("activeSceneChanged", &M::activeSceneChanged, sr::kFieldPrivate)
        .Method<&M::get_sceneCount>("get_sceneCount")
        .Method<&M::GetActiveScene>("GetActiveScene")
        .Method<&M::GetSceneAt>("GetSceneAt", {"index"})
        .Method<static_cast<Scene (*)(String*)>(&M::LoadScene)>("LoadScene", {"sceneName"})
        .Method<static_cast<Scene (*)(String*, LoadSceneParameters)>(&M::LoadScene)>("LoadScene", {"sceneName", "parameters"})
        .Method<static_cast<Scene (*)(int32_t)>(&M::LoadScene)>("LoadScene", {"sceneBuildIndex"})
        .Method<static_cast<Scene (*)(int32_t, LoadSceneParameters)>(&M::LoadScene)>("LoadScene", {"sceneBuildIndex", "parameters"})
        .Method<static_cast<AsyncOperation* (*)(String*)>(&M::LoadSceneAsync)>("LoadSceneAsync", {"sceneName"})
        .Method<static_cast<AsyncOperation* (*)(String*, LoadSceneMode)>(&M::LoadSceneAsync)>("LoadSceneAsync", {"sceneName", "mode"})
        .Method<static_cast<AsyncOperation* (*)(String*, LoadSceneParameters)>(&M::LoadSceneAsync)>("LoadSceneAsync",
            {"sceneName", "parameters"})
        .Method<static_cast<AsyncOperation* (*)(int32_t, LoadSceneMode)>(&M::LoadSceneAsync)>("LoadSceneAsync", {"sceneBuildIndex", "mode"})
        .Method<static_cast<AsyncOperation* (*)(int32_t, LoadSceneParameters)>(&M::LoadSceneAsync)>("LoadSceneAsync",
            {"sceneBuildIndex", "parameters"})
        .Method<&M::UnloadSceneAsync>("UnloadSceneAsync", {"sceneName"})
        .Method<&M::add_sceneLoaded>("add_sceneLoaded", {"value"})
        .Method<&M::remove_sceneLoaded>("remove_sceneLoaded", {"value"})
        .Method<&M::add_sceneUnloaded>("add_sceneUnloaded", {"value"})
        .Method<&M::remove_sceneUnloaded>("remove_sceneUnloaded", {"value"})
        .Method<&M::add_activeSceneChanged>("add_activeSceneChanged", {"value"})
        .Method<&M::remove_activeSceneChanged>("remove_activeSceneChanged", {"value"})
        .Method<&M::Internal_SceneLoaded>("Internal_SceneLoaded", {"scene", "mode"}, sr::kMethodPrivate)
        .Method<&M::Internal_SceneUnloaded>("Internal_SceneUnloaded", {"scene"}, sr::kMethodPrivate)
        .Method<&M::Internal_ActiveSceneChanged>("Internal_ActiveSceneChanged", {"previousActiveScene", "newActiveScene"},
            sr::kMethodPrivate);
}
}
