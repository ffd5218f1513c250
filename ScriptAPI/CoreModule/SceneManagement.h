/*
 * Represents a scene as a plain integer handle and offers short and full forms of the load calls.
 * The short forms fill in default parameters and end in the forms that take LoadSceneParameters,
 * so behaviour shared by all loads belongs in those. The three event fields are static state
 * shared by the whole program: subscribers change them through the add_ and remove_ methods, and
 * the Internal_ methods read them when the engine reports a change.
 */
#pragma once
// SedgeEngine.SceneManagement: the Scene handle value and the static
// SceneManager that loads, unloads and lists scenes through the engine's scene
// manager, and raises the scene events the engine reports.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

namespace SedgeEngine
{
namespace SceneManagement
{
struct Scene
{
    int32_t m_Handle; // 0: no scene

    // Holds because the single field is an integer; a member that refers to an object would make
    // it false.
    static constexpr bool kPointerFree = true;

    int32_t get_handle() const { return m_Handle; }
    bool IsValid() const { return m_Handle != 0; }
    System::String* get_name() const;
    int32_t get_buildIndex() const;
    bool Equals(System::Object* other) const;
    bool operator==(const Scene& other) const { return m_Handle == other.m_Handle; }
    // The handle is its own hash, so scenes that compare equal also hash equal.
    int32_t GetHashCode() const { return m_Handle; }
};

enum class LoadSceneMode : int32_t
{
    Single = 0,
    Additive = 1,
};

enum class LocalPhysicsMode : int32_t
{
    None = 0,
};

enum class UnloadSceneOptions : int32_t
{
    None = 0,
};

// Value-initialised parameters mean Single and None, because both enumerators are 0. The short
// LoadScene forms rely on this, so renumbering either enum would change their default.
struct LoadSceneParameters
{
    LoadSceneMode loadSceneMode;
    LocalPhysicsMode localPhysicsMode;

    static constexpr bool kPointerFree = true;
};

struct SceneManager : System::Object
{
    // Null until the first handler is added, so code that raises an event has to test for null
    // first.
    static inline Events::EventAction<Scene, LoadSceneMode>* sceneLoaded;
    static inline Events::EventAction<Scene>* sceneUnloaded;
    static inline Events::EventAction<Scene, Scene>* activeSceneChanged;

    static int32_t get_sceneCount();
    static Scene GetActiveScene();
    static Scene GetSceneAt(int32_t index);

    // Synchronous loads answer the scene the request placed last; a load the
    // engine refused answers an invalid scene (the engine logged why).
    static Scene LoadScene(System::String* sceneName) { return LoadScene(sceneName, LoadSceneParameters{}); }
    static Scene LoadScene(System::String* sceneName, LoadSceneParameters parameters);
    static Scene LoadScene(int32_t sceneBuildIndex) { return LoadScene(sceneBuildIndex, LoadSceneParameters{}); }
    static Scene LoadScene(int32_t sceneBuildIndex, LoadSceneParameters parameters);
    static AsyncOperation* LoadSceneAsync(System::String* sceneName) { return LoadSceneAsync(sceneName, LoadSceneMode::Single); }
    static AsyncOperation* LoadSceneAsync(System::String* sceneName, LoadSceneMode mode)
    {
        return LoadSceneAsync(sceneName, LoadSceneParameters{mode, LocalPhysicsMode::None});
    }
    static AsyncOperation* LoadSceneAsync(System::String* sceneName, LoadSceneParameters parameters);
    static AsyncOperation* LoadSceneAsync(int32_t sceneBuildIndex, LoadSceneMode mode)
    {
        return LoadSceneAsync(sceneBuildIndex, LoadSceneParameters{mode, LocalPhysicsMode::None});
    }
    static AsyncOperation* LoadSceneAsync(int32_t sceneBuildIndex, LoadSceneParameters parameters);
    static AsyncOperation* UnloadSceneAsync(System::String* sceneName);

    // The request names its scene by one of two arguments: a name with index -1, or a build index
    // with a null name. The result is null when the engine refuses the load.
    static AsyncOperation* LoadSceneAsyncNameIndexInternal(System::String* sceneName, int32_t sceneBuildIndex,
        LoadSceneParameters parameters, bool mustCompleteNextFrame);
    static AsyncOperation* UnloadSceneNameIndexInternal(System::String* sceneName, int32_t sceneBuildIndex, bool immediately,
        UnloadSceneOptions options, sr::Out<bool> outSuccess);

    // The field itself is handed to the helper, which updates it in place; handlers added earlier
    // are kept.
    static void add_sceneLoaded(Events::EventAction<Scene, LoadSceneMode>* value) { CombineIntoEvent(sceneLoaded, value); }
    static void remove_sceneLoaded(Events::EventAction<Scene, LoadSceneMode>* value) { RemoveFromEvent(sceneLoaded, value); }
    static void add_sceneUnloaded(Events::EventAction<Scene>* value) { CombineIntoEvent(sceneUnloaded, value); }
    static void remove_sceneUnloaded(Events::EventAction<Scene>* value) { RemoveFromEvent(sceneUnloaded, value); }
    static void add_activeSceneChanged(Events::EventAction<Scene, Scene>* value) { CombineIntoEvent(activeSceneChanged, value); }
    static void remove_activeSceneChanged(Events::EventAction<Scene, Scene>* value) { RemoveFromEvent(activeSceneChanged, value); }

    // Engine-called.
    static void Internal_SceneLoaded(Scene scene, LoadSceneMode mode);
    static void Internal_SceneUnloaded(Scene scene);
    static void Internal_ActiveSceneChanged(Scene previousActiveScene, Scene newActiveScene);

private:
    static Scene LoadFirstScene(AsyncOperation* operation);
};
}

void RegisterSceneManagement(sr::Image* image);
}
