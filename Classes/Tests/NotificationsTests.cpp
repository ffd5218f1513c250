#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Classes/AppController.h"
#include "Classes/DisplayManager.h"
#include "Classes/Notifications.h"

namespace
{
class QuietEngine : public ShellEngine
{
public:
    bool IsPaused() override { return false; }
    void SetPaused(bool) override {}
    void SetFocus(bool) override {}
    void LowMemory() override {}
    bool UsesCustomBackgroundBehavior() override { return false; }
    bool Start() override { return true; }
    bool RunFrame() override { return false; }
    void Shutdown() override {}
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
    AppController app(engine);
    app.DidBecomeActive();
    app.Tick();
    app.WillResignActive();
    PostOpenURL("sedge://board", "", "");
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ("kSedgeOnOpenURL 1 sedge://board", heard[0]);

    LifeCycleListener life;
    life.didBecomeActive = [&](const ShellNotification& n) { heard.push_back(n.name); };
    life.willTerminate = [&](const ShellNotification& n) { heard.push_back(n.name); };
    SedgeObserveLifecycle(life);
    app.DidBecomeActive();
    app.WillTerminate();
    ASSERT_EQ(3u, heard.size());
    EXPECT_EQ(kApplicationDidBecomeActive, heard[1]);
    EXPECT_EQ(kApplicationWillTerminate, heard[2]);
    NotificationCenter::Default().RemoveAllObservers();
}

class CountingPlugin : public RenderPluginDelegate
{
public:
    void OnBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* p) override { before += p ? 1 : 0; }
    void OnFrameResolved() override { ++frames; }
    int before = 0;
    int frames = 0;
};

TEST(ShellNotifications, ArrayDelegateForwardsInOrderAndKeepsTheSurface)
{
    DisplaySurfaceRecord surface;
    RenderPluginArrayDelegate empty;
    empty.MainDisplayInited(&surface);
    EXPECT_EQ(&surface, empty.GetMainDisplaySurface());
    empty.OnFrameResolved();

    CountingPlugin a, b;
    RenderPluginArrayDelegate both;
    both.delegates = {&a, nullptr, &b};
    both.MainDisplayInited(&surface);
    RenderingSurfaceParams params;
    both.OnBeforeMainDisplaySurfaceRecreate(&params);
    both.OnFrameResolved();
    EXPECT_EQ(&surface, a.GetMainDisplaySurface());
    EXPECT_EQ(1, a.before);
    EXPECT_EQ(1, b.frames);
}
}
