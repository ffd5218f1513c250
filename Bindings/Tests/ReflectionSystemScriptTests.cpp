// The reflection-system hooks as the engine calls them: the built-in system
// made by the script layer, the settings' current system (the previous one
// disposed) and the tick of real-time probes through the wrapper.
#include <gtest/gtest.h>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/ReflectionSystem.h"

namespace ReflectionTest
{
namespace R = SedgeEngine::Experimental::Rendering;

struct CountingSystem : System::Object, R::IScriptableRuntimeReflectionSystem
{
    int ticks = 0;
    int disposals = 0;
    bool TickRealtimeProbes() override { return ++ticks > 0; }
    void Dispose() override { ++disposals; }
};

void Register(sr::Image* image)
{
    sr::DefineClass<CountingSystem, System::Object>(image, "ReflectionTest", "CountingSystem")
        .Interface<R::IScriptableRuntimeReflectionSystem>();
}

class ReflectionSystemScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("ReflectionTest.dll", &Register)); }
};

TEST_F(ReflectionSystemScriptTest, TheEngineInstallsAndTicksTheCurrentSystem)
{
    namespace Invoker = CoreScriptingClassesInvoker;
    ScriptingObjectPtr builtIn = Invoker::BuiltinRuntimeReflectionSystem_New();
    ASSERT_NE(builtIn, nullptr);
    ScriptingObjectPtr wrapper = Invoker::ScriptableRuntimeReflectionSystemSettings_get_instance();
    ASSERT_NE(wrapper, nullptr);

    // No system yet: the tick reports false.
    Invoker::ScriptableRuntimeReflectionSystemSettings_set_system(nullptr);
    bool changed = true;
    Invoker::ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(wrapper, &changed);
    EXPECT_FALSE(changed);

    auto* first = sr::New<CountingSystem>();
    auto* second = sr::New<CountingSystem>();
    Invoker::ScriptableRuntimeReflectionSystemSettings_set_system(first);
    Invoker::ScriptableRuntimeReflectionSystemSettings_set_system(first); // the same one: kept
    EXPECT_EQ(first->disposals, 0);
    Invoker::ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(wrapper, &changed);
    EXPECT_TRUE(changed);
    EXPECT_EQ(first->ticks, 1);
    Invoker::ScriptableRuntimeReflectionSystemSettings_set_system(second);
    EXPECT_EQ(first->disposals, 1);
    EXPECT_EQ(second->disposals, 0);

    // The built-in system has no real-time probes to report.
    Invoker::ScriptableRuntimeReflectionSystemSettings_set_system(builtIn);
    changed = true;
    Invoker::ScriptableRuntimeReflectionSystemWrapper_TickRealtimeProbes(wrapper, &changed);
    EXPECT_FALSE(changed);
    Invoker::ScriptableRuntimeReflectionSystemSettings_set_system(nullptr);
}

// The engine's own path: a loaded script runtime gets the built-in system, the
// render manager ticks the system in the slot before the offscreen cameras, and
// a script marking the instance dirty makes the next tick fetch it again.
TEST_F(ReflectionSystemScriptTest, TheRuntimeLoadInstallsTheBuiltInSystemAndTheRenderManagerTicksTheSlot)
{
    ReflectionProbes::Initialize();
    const bool ownsRenderManager = GetRenderManagerPtr() == nullptr;
    if (ownsRenderManager)
        InitializeRenderManager();
    R::ScriptableRuntimeReflectionSystemWrapper* wrapper =
        R::ScriptableRuntimeReflectionSystemSettings::get_Internal_ScriptableRuntimeReflectionSystemSettings_instance();
    R::ScriptableRuntimeReflectionSystemSettings::set_Internal_ScriptableRuntimeReflectionSystemSettings_system(nullptr);
    EXPECT_FALSE(TickRealtimeProbes(GetRuntimeReflectionSystemInstance()));

    GetGlobalCallbacks().scriptingRuntimeLoaded.Invoke();
    EXPECT_NE(dynamic_cast<R::BuiltinRuntimeReflectionSystem*>(wrapper->get_implementation()), nullptr);

    auto* counting = sr::New<CountingSystem>();
    R::ScriptableRuntimeReflectionSystemSettings::set_Internal_ScriptableRuntimeReflectionSystemSettings_system(counting);
    R::ScriptableRuntimeReflectionSystemSettings::ScriptingDirtyReflectionSystemInstance();
    EXPECT_EQ(GetRuntimeReflectionSystemInstance().Target(), static_cast<ScriptingObjectPtr>(wrapper));
    GetRenderManager().RenderOffscreenCameras();
    GetRenderManager().RenderOffscreenCameras();
    EXPECT_EQ(counting->ticks, 2);
    R::ScriptableRuntimeReflectionSystemSettings::set_Internal_ScriptableRuntimeReflectionSystemSettings_system(nullptr);
    if (ownsRenderManager)
        CleanupRenderManager();
}
}
