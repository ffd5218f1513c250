// The engine's start as the shell runs its stages, each case in a process of its
// own (a started engine is started for good): the graphics stage starts the motion
// sensors, unless the player settings turn the old input manager's support off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/LibEntryPoint.h"
#include "Classes/Sensors.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Player/PlayerSettings.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace
{
// A machine whose sensors the test counts opening.
class CountedSensors : public MotionSensorSource
{
public:
    bool Open() override
    {
        ++opens;
        return true;
    }
    void Close() override { ++closes; }
    bool IsAccelerometerAvailable() override { return true; }
    bool IsGyroAvailable() override { return false; }
    bool ReadAccelerometer(float*, double&) override { return false; }
    bool ReadGyroscope(float*, double&) override { return false; }
    int opens = 0;
    int closes = 0;
};

bool s_DisableOldInputManagerSupport = false;

// Run as the loaded settings come in, before the graphics stage reads them.
void SetOldInputManagerSupport()
{
    if (PlayerSettings* settings = GetPlayerSettingsPtr())
        settings->disableOldInputManagerSupport = s_DisableOldInputManagerSupport;
}

int StartAndCountSensorOpens(bool disableOldInputManagerSupport)
{
    CountedSensors sensors;
    SetMotionSensorSource(&sensors);
    s_DisableOldInputManagerSupport = disableOldInputManagerSupport;
    GetGlobalCallbacks().didInitializeGraphicsDevice.Register(&SetOldInputManagerSupport);
    SedgeSetScriptModuleRegistration(
        [] { SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly)); });
    std::vector<std::string> arguments = {"SedgeShellTests", "-headless", "-datafolder", SEDGE_SCENE_RUN_DATA};
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    SedgeStartEngineRuntime(int(arguments.size()), argv.data());
    SedgeStartEngineWithoutGraphics(SedgeGetBundlePath());
    SedgeSelectRenderingAPI();
    SedgeStartEngineGraphics();
    const int opens = sensors.opens;
    SedgeStopSensors();
    SedgeShutdownEngine();
    GetGlobalCallbacks().didInitializeGraphicsDevice.Unregister(&SetOldInputManagerSupport);
    SetMotionSensorSource(nullptr);
    return opens;
}
}

TEST(ShellStartup, TheGraphicsStageStartsTheSensors)
{
    EXPECT_EQ(StartAndCountSensorOpens(false), 1);
    EXPECT_TRUE(SedgeEngineShutDown());
}

TEST(ShellStartup, WithoutTheOldInputManagersSupportTheSensorsStayOff)
{
    EXPECT_EQ(StartAndCountSensorOpens(true), 0);
}
