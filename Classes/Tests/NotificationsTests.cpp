/*
 * Walks an application controller by hand through launch, activation and termination, and checks
 * which listeners and render plug-ins hear of it, and when. The controller runs on an engine that
 * does nothing and posts to one notification centre shared by the process; observers write what
 * they hear into a vector that the test compares. Because the centre outlives a test, the tests
 * that build a controller clear its observers first and last. Render plug-ins join in later than
 * plain listeners, once they have been given the main display.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/SedgeAppController.h"
#include "Classes/DisplayManager.h"
#include "Classes/LibEntryPoint.h"
#include "Classes/Notifications.h"

namespace
{
// Lets the controller run without a real engine: calls do nothing, and it always says that it is
// not paused and has no background behaviour of its own. It holds no state, so one instance can
// serve two controllers.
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
    // The handler is filled in before the listener is registered, since a callback left empty gets
    // no subscription. The observer count of 0 below shows that.
    urlOnly.onOpenURL = [&](const ShellNotification& n) {
        heard.push_back(n.name + " " + std::to_string(n.userInfo.size()) + " " + n.userInfo.at("url"));
    };
    SedgeObserveAppDelegate(urlOnly);
    EXPECT_EQ(0u, NotificationCenter::Default().ObserverCount(UIApplicationDidBecomeActiveNotification));

    QuietEngine engine;
    SedgeAppController app(engine);
    app.applicationDidBecomeActive();
    app.repaintDisplayLink();
    app.applicationWillResignActive();
    // The two empty arguments add no entries, so userInfo holds the url alone and the expected
    // string contains a 1.
    PostOpenURL("sedge://board", "", "");
    ASSERT_EQ(1u, heard.size());
    EXPECT_EQ("kSedgeOnOpenURL 1 sedge://board", heard[0]);

    LifeCycleListener life;
    life.didBecomeActive = [&](const ShellNotification& n) { heard.push_back(n.name); };
    life.willTerminate = [&](const ShellNotification& n) { heard.push_back(n.name); };
    // The first listener stays subscribed and heard is not cleared, so the new names follow at
    // index 1 and 2.
    SedgeObserveLifecycle(life);
    app.applicationDidBecomeActive();
    app.applicationWillTerminate();
    ASSERT_EQ(3u, heard.size());
    EXPECT_EQ(UIApplicationDidBecomeActiveNotification, heard[1]);
    EXPECT_EQ(UIApplicationWillTerminateNotification, heard[2]);

    // A plug-in hears that launching is about to finish.
    AppDelegateListener launching;
    launching.applicationWillFinishLaunchingWithOptions = [&](const ShellNotification& n) { heard.push_back(n.name); };
    SedgeObserveAppDelegate(launching);
    SedgeAppController next(engine);
    EXPECT_TRUE(next.willFinishLaunchingWithOptions());
    ASSERT_EQ(4u, heard.size());
    EXPECT_EQ(kSedgeWillFinishLaunchingWithOptions, heard[3]);
    // The handlers refer to heard, a local of this test, so they must not stay registered after it
    // returns.
    NotificationCenter::Default().RemoveAllObservers();
}

class CountingPlugin : public RenderPluginDelegate
{
public:
    // Counts non-null parameters alone, so a count of 1 shows that the pointer itself was passed
    // on.
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* p) override { before += p ? 1 : 0; }
    void onFrameResolved() override { ++frames; }
    int before = 0;
    int frames = 0;
};

TEST(ShellNotifications, ArrayDelegateForwardsInOrderAndKeepsTheSurface)
{
    SedgeDisplaySurfaceBase surface;
    // With no plug-ins to forward to, the array delegate still remembers the surface, and a frame
    // call does nothing harmful.
    RenderPluginArrayDelegate empty;
    empty.mainDisplayInited(&surface);
    EXPECT_EQ(&surface, empty.GetMainDisplaySurface());
    empty.onFrameResolved();

    CountingPlugin a, b;
    RenderPluginArrayDelegate both;
    // Holds plain pointers it does not own, and the null in the middle is skipped. The plug-ins
    // are declared before the array, so they outlive it.
    both.delegateArray = {&a, nullptr, &b};
    both.mainDisplayInited(&surface);
    RenderingSurfaceParams params;
    both.onBeforeMainDisplaySurfaceRecreate(&params);
    both.onFrameResolved();
    EXPECT_EQ(&surface, a.GetMainDisplaySurface());
    EXPECT_EQ(1, a.before);
    EXPECT_EQ(1, b.frames);
}

// A plug-in that writes down its lifecycle calls.
class LifecyclePlugin : public RenderPluginDelegate
{
public:
    // Keeps a reference, so the vector must outlive the plug-in.
    explicit LifecyclePlugin(std::vector<std::string>& log) : m_Log(log) {}
    void mainDisplayInited(SedgeDisplaySurfaceBase* surface) override
    {
        // The base class stores the surface and subscribes the plug-in to the application's life.
        // Without this call the plug-in would have no surface and would hear none of the later
        // notifications.
        RenderPluginDelegate::mainDisplayInited(surface);
        m_Log.push_back("inited");
    }
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams*) override { m_Log.push_back("before"); }
    void onAfterMainDisplaySurfaceRecreate() override { m_Log.push_back("after"); }
    void didFinishLaunching(const ShellNotification&) override { m_Log.push_back("launched"); }
    void didBecomeActive(const ShellNotification&) override { m_Log.push_back("active"); }
    void willResignActive(const ShellNotification&) override { m_Log.push_back("resign"); }
    void didEnterBackground(const ShellNotification&) override { m_Log.push_back("background"); }
    void willEnterForeground(const ShellNotification&) override { m_Log.push_back("foreground"); }
    void willTerminate(const ShellNotification&) override { m_Log.push_back("terminate"); }

private:
    std::vector<std::string>& m_Log;
};

// The controller posts the end of launching; the render plug-in it holds learns the main
// display when graphics come up, hears every surface rebuild around it and from then on the
// application's life; a destroyed plug-in hears nothing more.
TEST(ShellNotifications, LaunchingEndsWithItsNotificationAndTheRenderPluginHearsTheLifecycle)
{
    NotificationCenter::Default().RemoveAllObservers();
    // The display list is process-wide too, so it is emptied and given one known display before
    // graphics start.
    ResetDisplayListForTests();
    DisplayManager::Instance().Initialize({1}, 1);
    std::vector<std::string> heard;
    LifeCycleListener launch;
    launch.didFinishLaunching = [&](const ShellNotification& n) { heard.push_back(n.name); };
    SedgeObserveLifecycle(launch);

    QuietEngine engine;
    std::vector<std::string> calls;
    // Held by pointer so that the test can destroy it at a chosen moment, after the controller,
    // which was given just a plain pointer.
    auto plugin = std::make_unique<LifecyclePlugin>(calls);
    {
        SedgeAppController app(engine);
        app.SetRenderDelegate(plugin.get());
        app.didFinishLaunchingWithOptions("bundle");
        EXPECT_EQ(heard, (std::vector<std::string>{"ApplicationDidFinishLaunching"}));
        // Launching has ended before the plug-in subscribes, so "launched" never enters its log.
        EXPECT_TRUE(calls.empty()) << "the plug-in does not know the display yet";

        app.callbackGfxInited();
        app.applicationWillResignActive();
        app.applicationDidEnterBackground();
        app.applicationWillEnterForeground();
        app.applicationDidBecomeActive();
        // "before" and "after" come from the surface being built during graphics start, ahead of
        // the life calls.
        EXPECT_EQ(calls, (std::vector<std::string>{"inited", "before", "after", "resign", "background", "foreground", "active"}));
        EXPECT_NE(nullptr, plugin->GetMainDisplaySurface());

        // A second display start does not subscribe it twice.
        plugin->mainDisplayInited(plugin->GetMainDisplaySurface());
        // The repeated start logs "inited" again, so the log is cleared first. A double
        // subscription would then show as two "resign" entries.
        calls.clear();
        app.applicationWillResignActive();
        EXPECT_EQ(calls, (std::vector<std::string>{"resign"}));
    }
    plugin.reset();
    calls.clear();
    // Posted straight to the centre, as the controller is already gone. A subscription left behind
    // would call into a destroyed plug-in.
    NotificationCenter::Default().Post(UIApplicationDidBecomeActiveNotification);
    EXPECT_TRUE(calls.empty()) << "its subscriptions went with it";
    NotificationCenter::Default().RemoveAllObservers();
    DisplayManager::Instance().Reset();
    ResetDisplayListForTests();
}
}
