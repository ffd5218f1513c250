// The script components of the player's own scenes: a runner that reports its
// life, frame times and fixed steps, and a keeper that survives scene loads,
// loads the second scene asynchronously in Single mode, reports the load's
// progress and quits the player when the run is over.
//
// The script-side API for logging, scene loading and quitting is not in place
// yet, so these components reach the engine directly until it is.
#include "Data/Player/Scripts/SceneRun.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SceneRun
{
namespace
{
::MonoBehaviour* Native(SedgeEngine::Object* self)
{
    return static_cast<::MonoBehaviour*>(self->m_CachedPtr);
}

const char* ObjectName(SedgeEngine::Object* self)
{
    ::MonoBehaviour* native = Native(self);
    GameObject* go = native != nullptr ? native->GetGameObjectPtr() : nullptr;
    return go != nullptr ? go->GetName() : "?";
}

const char* ActiveSceneName()
{
    SedgeScene* scene = GetSceneManager().GetActiveScene();
    return scene != nullptr ? scene->GetName() : "none";
}
}

// Reports its life and the first frames' times and fixed steps.
struct SceneRunner : SedgeEngine::MonoBehaviour
{
    int32_t frames;
    int32_t fixedSteps;

    void Awake() { PrintConsole("%s: Awake in scene %s\n", ObjectName(this), ActiveSceneName()); }
    void Start() { PrintConsole("%s: Start\n", ObjectName(this)); }
    void FixedUpdate() { ++fixedSteps; }
    void Update()
    {
        ++frames;
        if (frames > 4)
            return;
        const TimeManager& time = GetTimeManager();
        PrintConsole("%s: Update frame %d time %.4f deltaTime %.4f fixed steps %d\n", ObjectName(this),
            int(time.GetFrameCount()), time.GetCurTime(), double(time.GetDeltaTime()), int(fixedSteps));
    }
    void OnDestroy() { PrintConsole("%s: destroyed\n", ObjectName(this)); }
};

// Survives the scene loads, loads the second scene and ends the run.
struct Keeper : SedgeEngine::MonoBehaviour
{
    AsyncOperation* load;
    float reported;
    int32_t frames;
    int32_t framesAfterLoad;

    void Awake()
    {
        reported = -1.0f;
        if (::MonoBehaviour* native = Native(this))
            GetSceneManager().DontDestroyOnLoad(*native);
        PrintConsole("%s: Awake, kept across scene loads\n", ObjectName(this));
    }

    void Update()
    {
        ++frames;
        if (frames == 3 && load == nullptr)
        {
            PrintConsole("%s: loading scene Second in Single mode\n", ObjectName(this));
            LoadSceneParameters parameters;
            parameters.mode = kLoadSceneSingle;
            load = GetSceneManager().LoadSceneAsyncByNameOrIndex("Second", -1, parameters);
        }
        if (load == nullptr)
            return;
        const float progress = load->GetProgress();
        if (progress != reported)
        {
            PrintConsole("%s: load progress %.1f\n", ObjectName(this), double(progress));
            reported = progress;
        }
        if (!load->IsDone())
            return;
        if (++framesAfterLoad == 1)
            PrintConsole("%s: survived the load; active scene %s\n", ObjectName(this), ActiveSceneName());
        if (framesAfterLoad == 3)
        {
            PrintConsole("%s: quitting\n", ObjectName(this));
            GetInputManager().QuitApplication(0);
        }
    }

    void OnDestroy()
    {
        if (load != nullptr)
            load->Release();
        load = nullptr;
    }
};

void RegisterSceneRunScripts(sr::Image* image)
{
    sr::DefineClass<SceneRunner, SedgeEngine::MonoBehaviour>(image, "SceneRun", "SceneRunner")
        .Method<&SceneRunner::Awake>("Awake")
        .Method<&SceneRunner::Start>("Start")
        .Method<&SceneRunner::FixedUpdate>("FixedUpdate")
        .Method<&SceneRunner::Update>("Update")
        .Method<&SceneRunner::OnDestroy>("OnDestroy");
    sr::DefineClass<Keeper, SedgeEngine::MonoBehaviour>(image, "SceneRun", "Keeper")
        .Method<&Keeper::Awake>("Awake")
        .Method<&Keeper::Update>("Update")
        .Method<&Keeper::OnDestroy>("OnDestroy");
}
}
