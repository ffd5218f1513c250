// The script components of the player's own scenes: a runner that reports its
// life, frame times and fixed steps, a sun turner (the real-time GI room's light
// swings over to the other side at one game second), and a keeper that survives scene loads,
// loads the second scene asynchronously in Single mode (holding its activation
// for a few frames), reports the scene events and quits the player when the run
// is over. They reach the engine only through the script API, apart from the
// load's progress, the scene's data file, the player's arguments and whether it
// runs in a window, which the script API does not expose. A windowed run plays
// until its window closes; batch and headless runs quit when the run is over. "-quitcode N" makes the keeper quit with exit code
// N; "-refusequit" makes it refuse every quit request (only a second quit signal
// ends that run).
#include "Data/Player/Scripts/SceneRun.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Utilities/Argv.h"

namespace SceneRun
{
namespace
{
using SedgeEngine::Debug;
using SedgeEngine::SceneManagement::LoadSceneMode;
using SedgeEngine::SceneManagement::Scene;
using SedgeEngine::SceneManagement::SceneManager;

// Debug.Log of "<object name>: <formatted text>".
[[gnu::format(printf, 2, 3)]] void Report(SedgeEngine::Object* self, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    Debug::Log(sr::Str((sr::ToUtf8(self->get_name()) + ": " + text).c_str()));
}

std::string SceneName(Scene scene)
{
    return scene.IsValid() ? sr::ToUtf8(scene.get_name()) : std::string("none");
}

// The player data file a build scene is read from.
std::string SceneFile(Scene scene)
{
    const BuildSettings* settings = GetBuildSettings();
    const core::string file =
        settings && scene.IsValid() ? settings->GetLevelFileName(scene.get_buildIndex()) : core::string();
    return file.empty() ? std::string("no file") : std::string(file.c_str());
}

float LoadProgress(SedgeEngine::AsyncOperation* load)
{
    const auto* operation = static_cast<const ::AsyncOperation*>(load->nativePtr);
    return operation ? operation->GetProgress() : 1.0f;
}
}

// Reports its life and the first frames' times and fixed steps.
struct SceneRunner : SedgeEngine::MonoBehaviour
{
    int32_t frames;
    int32_t fixedSteps;

    void Awake() { Report(this, "Awake in scene %s", SceneName(SceneManager::GetActiveScene()).c_str()); }
    void Start() { Report(this, "Start"); }
    void FixedUpdate() { ++fixedSteps; }
    void Update()
    {
        using SedgeEngine::Time;
        if (++frames > 4)
            return;
        Report(this, "Update frame %d time %.4f deltaTime %.4f fixed steps %d", int(Time::get_frameCount()), double(Time::get_time()),
            double(Time::get_deltaTime()), int(fixedSteps));
    }
    void OnDestroy() { Report(this, "destroyed"); }
};

// Survives the scene loads, loads the second scene and ends the run.
struct Keeper : SedgeEngine::MonoBehaviour
{
    static constexpr int32_t kHeldFrames = 3;

    SedgeEngine::AsyncOperation* load;
    SedgeEngine::Events::EventAction<Scene, LoadSceneMode>* onLoaded;
    int32_t frames;
    int32_t heldFrames;
    int32_t framesAfterLoad;
    float lastProgress;

    void Awake()
    {
        SedgeEngine::Object::DontDestroyOnLoad(get_gameObject());
        Report(this, "Awake, kept across scene loads");
        onLoaded = SedgeEngine::Events::EventAction<Scene, LoadSceneMode>::FromLambda(
            [](Scene scene, LoadSceneMode mode) {
                Debug::Log(sr::Str(("Keeper: scene " + SceneName(scene) + " (" + SceneFile(scene) + ") loaded in " +
                                       (mode == LoadSceneMode::Additive ? "Additive" : "Single") + " mode")
                                       .c_str()));
            },
            this);
        SceneManager::add_sceneLoaded(onLoaded);
        if (HasArgument("refusequit"))
            SedgeEngine::Application::add_wantsToQuit(System::Func<bool>::FromLambda(
                [] {
                    Debug::Log(sr::Str("Keeper: refusing to quit"));
                    return false;
                },
                this));
    }

    void Update()
    {
        if (++frames == 3 && load == nullptr)
        {
            Report(this, "loading scene Second in Single mode");
            load = SceneManager::LoadSceneAsync(sr::Str("Second"), LoadSceneMode::Single);
            if (load != nullptr)
                load->set_allowSceneActivation(false);
        }
        if (load == nullptr)
            return;
        const float progress = LoadProgress(load);
        if (progress != lastProgress)
        {
            Report(this, "load progress %.1f", double(progress));
            lastProgress = progress;
        }
        if (!load->get_isDone())
        {
            if (++heldFrames == kHeldFrames)
            {
                Report(this, "held the activation of scene Second for %d frames, allowing it", int(kHeldFrames));
                load->set_allowSceneActivation(true);
            }
            return;
        }
        if (++framesAfterLoad == 1)
            Report(this, "survived the load; active scene %s", SceneName(SceneManager::GetActiveScene()).c_str());
        if (framesAfterLoad == 3 && IsPlayerWindowed())
            Report(this, "playing until the window is closed");
        if (framesAfterLoad == 3 && !IsPlayerWindowed())
        {
            const core::string code = GetFirstValueForArgument("quitcode");
            Report(this, "quitting");
            SedgeEngine::Application::Quit(code.empty() ? 0 : std::atoi(code.c_str()));
        }
    }

    void OnDestroy()
    {
        SceneManager::remove_sceneLoaded(onLoaded);
        load = nullptr;
    }
};

// Turns its object (the GI room's sun) from the right side of the room to the
// left at one game second, once.
struct SunTurner : SedgeEngine::MonoBehaviour
{
    bool turned;

    void Update()
    {
        if (turned || SedgeEngine::Time::get_time() < 1.0f)
            return;
        turned = true;
        get_transform()->set_rotation(SedgeEngine::Quaternion::Euler(SedgeEngine::Vector3 {35.0f, 70.0f, 0.0f}));
        SedgeEngine::Debug::Log(sr::Str("SunTurner: the sun turned to the left side"));
    }
};

void RegisterSceneRunScripts(sr::Image* image)
{
    sr::DefineClass<SunTurner, SedgeEngine::MonoBehaviour>(image, "SceneRun", "SunTurner")
        .Method<&SunTurner::Update>("Update");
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
