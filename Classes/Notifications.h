#pragma once
// Notifications for plug-ins: the application's life and the delegate callbacks
// the shell reposts under fixed names, delivered on the main thread to the
// observers registered for a name; and the render plug-in delegate that hears
// about the main display's surface and its rebuilds.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct ShellNotification
{
    std::string name;
    std::map<std::string, std::string> userInfo;
};
typedef std::function<void(const ShellNotification&)> NotificationHandler;

// Names the shell posts: the application's life (the window system's events,
// under the names UIKit gives them), then the reposted delegate callbacks.
inline constexpr char UIApplicationDidFinishLaunchingNotification[] = "ApplicationDidFinishLaunching";
inline constexpr char UIApplicationDidBecomeActiveNotification[] = "ApplicationDidBecomeActive";
inline constexpr char UIApplicationWillResignActiveNotification[] = "ApplicationWillResignActive";
inline constexpr char UIApplicationDidEnterBackgroundNotification[] = "ApplicationDidEnterBackground";
inline constexpr char UIApplicationWillEnterForegroundNotification[] = "ApplicationWillEnterForeground";
inline constexpr char UIApplicationWillTerminateNotification[] = "ApplicationWillTerminate";
inline constexpr char UIApplicationDidReceiveMemoryWarningNotification[] = "ApplicationDidReceiveMemoryWarning";
// A desktop window has no status bar and no carrier clock: nothing posts these three.
inline constexpr char UIApplicationSignificantTimeChangeNotification[] = "ApplicationSignificantTimeChange";
inline constexpr char UIApplicationWillChangeStatusBarFrameNotification[] = "ApplicationWillChangeStatusBarFrame";
inline constexpr char UIApplicationWillChangeStatusBarOrientationNotification[] = "ApplicationWillChangeStatusBarOrientation";
inline constexpr char kSedgeWillFinishLaunchingWithOptions[] = "kSedgeWillFinishLaunchingWithOptions";
inline constexpr char kSedgeDidReceiveLocalNotification[] = "kSedgeDidReceiveLocalNotification";
inline constexpr char kSedgeOnOpenURL[] = "kSedgeOnOpenURL";
inline constexpr char kSedgeHandleEventsForBackgroundURLSession[] = "kSedgeHandleEventsForBackgroundURLSession";
inline constexpr char kSedgeDidRegisterForRemoteNotificationsWithDeviceToken[] = "kSedgeDidRegisterForRemoteNotificationsWithDeviceToken";
inline constexpr char kSedgeDidFailToRegisterForRemoteNotificationsWithError[] = "kSedgeDidFailToRegisterForRemoteNotificationsWithError";
inline constexpr char kSedgeDidReceiveRemoteNotification[] = "kSedgeDidReceiveRemoteNotification";
// Posted by the view controllers around their layout and appearance.
inline constexpr char kSedgeViewWillLayoutSubviews[] = "kSedgeViewWillLayoutSubviews";
inline constexpr char kSedgeViewDidLayoutSubviews[] = "kSedgeViewDidLayoutSubviews";
inline constexpr char kSedgeViewWillDisappear[] = "kSedgeViewWillDisappear";
inline constexpr char kSedgeViewDidDisappear[] = "kSedgeViewDidDisappear";
inline constexpr char kSedgeViewWillAppear[] = "kSedgeViewWillAppear";
inline constexpr char kSedgeViewDidAppear[] = "kSedgeViewDidAppear";

class NotificationCenter
{
public:
    static NotificationCenter& Default();
    // `owner` names the observer for RemoveObserver (null: kept for good).
    void AddObserver(const std::string& name, NotificationHandler handler, const void* owner = nullptr);
    void Post(const std::string& name, const std::map<std::string, std::string>& userInfo = {});
    size_t ObserverCount(const std::string& name) const;
    void RemoveObserver(const void* owner);
    void RemoveAllObservers();

private:
    struct Observer
    {
        NotificationHandler handler;
        const void* owner;
    };
    std::map<std::string, std::vector<Observer>> m_Observers;
};

// A listener answers the notifications whose handlers it sets; an empty handler
// means it does not answer that one and is not subscribed to it.
struct LifeCycleListener
{
    NotificationHandler didFinishLaunching, didBecomeActive, willResignActive, didEnterBackground, willEnterForeground,
        willTerminate;
};
struct AppDelegateListener : LifeCycleListener
{
    NotificationHandler didRegisterForRemoteNotificationsWithDeviceToken, didFailToRegisterForRemoteNotificationsWithError,
        didReceiveRemoteNotification, didReceiveLocalNotification, onOpenURL, applicationWillFinishLaunchingWithOptions,
        onHandleEventsForBackgroundURLSession, applicationDidReceiveMemoryWarning, applicationSignificantTimeChange,
        applicationWillChangeStatusBarFrame, applicationWillChangeStatusBarOrientation;
};
// `owner`, when given, lets NotificationCenter::RemoveObserver take the subscriptions back.
void SedgeObserveLifecycle(const LifeCycleListener& listener, const void* owner = nullptr);
void SedgeObserveAppDelegate(const AppDelegateListener& listener);

// The posting side of the controller: the URL dictionary holds only what is given.
void PostOpenURL(const std::string& url, const std::string& sourceApplication, const std::string& annotation);

struct SedgeDisplaySurfaceBase;
struct RenderingSurfaceParams;

// A render plug-in: the main display's surface once graphics start, and every
// rebuild. It is a lifecycle listener too: once it knows the main display it
// hears the application's life through the notification centre (its
// subscriptions go with it when it is destroyed).
class RenderPluginDelegate
{
public:
    virtual ~RenderPluginDelegate();
    // Keeps the surface and subscribes to the lifecycle notifications (once).
    virtual void mainDisplayInited(SedgeDisplaySurfaceBase* surface);
    virtual void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams*) {}
    virtual void onAfterMainDisplaySurfaceRecreate() {}
    virtual void onFrameResolved() {}
    virtual void didFinishLaunching(const ShellNotification&) {}
    virtual void didBecomeActive(const ShellNotification&) {}
    virtual void willResignActive(const ShellNotification&) {}
    virtual void didEnterBackground(const ShellNotification&) {}
    virtual void willEnterForeground(const ShellNotification&) {}
    virtual void willTerminate(const ShellNotification&) {}
    SedgeDisplaySurfaceBase* GetMainDisplaySurface() const { return mainDisplaySurface; }

private:
    SedgeDisplaySurfaceBase* mainDisplaySurface = nullptr;
    bool m_Observing = false;
};

// Forwards every call to its delegates, in array order.
class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    std::vector<RenderPluginDelegate*> delegateArray;
    void mainDisplayInited(SedgeDisplaySurfaceBase* surface) override;
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override;
    void onAfterMainDisplaySurfaceRecreate() override;
    void onFrameResolved() override;
    void didBecomeActive(const ShellNotification& n) override;
    void willResignActive(const ShellNotification& n) override;
    void didEnterBackground(const ShellNotification& n) override;
    void willEnterForeground(const ShellNotification& n) override;
    void willTerminate(const ShellNotification& n) override;

private:
    template<class Call>
    void Forward(Call call);
};
