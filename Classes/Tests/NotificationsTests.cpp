#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/SedgeAppController.h"
#include "Classes/DisplayManager.h"
#include "Classes/Notifications.h"

namespace
{
class QuietEngine : public ShellEngine
{
public:
    void StartEngineWithoutGraphics(const char*) override {}
    void selectRenderingAPI() override {}
    void StartEngineGraphics() override {}
    void updateDisplayListCacheInSedge() override {}
    void StartFirstScene() override {}
    bool IsPaused() override { return false; }
    void SetPaused(bool) override {}
    void QueuePauseMessage() override {}
    void QueueResumeMessage() override {}
    void SetFocus(bool) override {}
    void LowMemory() override {}
    void TryResumeMovie() override {}
    bool UsesCustomBackgroundBehavior() override { return false; }
    void ApplyScreenRequests() override {}
    void FrameStep() override {}
    void ShutdownEngine() override {}
};

TEST(ShellNotifications, AListenerHearsOnlyWhatItAnswers)
{
    NotificationCenter::Default().RemoveAllObservers();
    std::vector<std::string> heard;
    AppDelegateListener urlOnly;
    urlOnly.onOpenURL = [&](const ShellNotification& n) {
        heard.push_back(n.name + " " + std::to_string(n.userInfo.size()) + " " + n.userInfo.at("url"));
    };
    SedgeObserveAppDelegate(urlOnly);
    EXPECT_EQ(0u, NotificationCenter::Default().ObserverCount(kApplicationDidBecomeActive));

    QuietEngine engine;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    app.applicationWillResignActive();
    PostOpenURL("sedge://board", "", "");
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ("kSedgeOnOpenURL 1 sedge://board", heard[0]);

    LifeCycleListener life;
    life.didBecomeActive = [&](const ShellNotification& n) { heard.push_back(n.name); };
    life.willTerminate = [&](const ShellNotification& n) { heard.push_back(n.name); };
    SedgeObserveLifecycle(life);
    app.applicationDidBecomeActive();
    app.applicationWillTerminate();
    ASSERT_EQ(3u, heard.size());
    EXPECT_EQ(kApplicationDidBecomeActive, heard[1]);
    EXPECT_EQ(kApplicationWillTerminate, heard[2]);

    // A plug-in hears that launching is about to finish.
    AppDelegateListener launching;
    launching.applicationWillFinishLaunchingWithOptions = [&](const ShellNotification& n) { heard.push_back(n.name); };
    SedgeObserveAppDelegate(launching);
    SedgeAppController next(engine);
    EXPECT_TRUE(next.willFinishLaunchingWithOptions());
    ASSERT_EQ(4u, heard.size());
    EXPECT_EQ(kSedgeWillFinishLaunchingWithOptions, heard[3]);
    NotificationCenter::Default().RemoveAllObservers();
}

class CountingPlugin : public RenderPluginDelegate
{
public:
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* p) override { before += p ? 1 : 0; }
    void onFrameResolved() override { ++frames; }
    int before = 0;
    int frames = 0;
};

TEST(ShellNotifications, ArrayDelegateForwardsInOrderAndKeepsTheSurface)
{
    SedgeDisplaySurfaceBase surface;
    RenderPluginArrayDelegate empty;
    empty.mainDisplayInited(&surface);
    EXPECT_EQ(&surface, empty.GetMainDisplaySurface());
    empty.onFrameResolved();

    CountingPlugin a, b;
    RenderPluginArrayDelegate both;
    both.delegateArray = {&a, nullptr, &b};
    both.mainDisplayInited(&surface);
    RenderingSurfaceParams params;
    both.onBeforeMainDisplaySurfaceRecreate(&params);
    both.onFrameResolved();
    EXPECT_EQ(&surface, a.GetMainDisplaySurface());
    EXPECT_EQ(1, a.before);
    EXPECT_EQ(1, b.frames);
}
}
