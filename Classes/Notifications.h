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

// Names the shell posts (the application's life, then the reposted callbacks).
inline constexpr char kApplicationDidFinishLaunching[] = "ApplicationDidFinishLaunching";
inline constexpr char kApplicationDidBecomeActive[] = "ApplicationDidBecomeActive";
inline constexpr char kApplicationWillResignActive[] = "ApplicationWillResignActive";
inline constexpr char kApplicationDidEnterBackground[] = "ApplicationDidEnterBackground";
inline constexpr char kApplicationWillEnterForeground[] = "ApplicationWillEnterForeground";
inline constexpr char kApplicationWillTerminate[] = "ApplicationWillTerminate";
inline constexpr char kApplicationDidReceiveMemoryWarning[] = "ApplicationDidReceiveMemoryWarning";
inline constexpr char kSedgeWillFinishLaunchingWithOptions[] = "kSedgeWillFinishLaunchingWithOptions";
inline constexpr char kSedgeDidReceiveLocalNotification[] = "kSedgeDidReceiveLocalNotification";
inline constexpr char kSedgeOnOpenURL[] = "kSedgeOnOpenURL";
inline constexpr char kSedgeHandleEventsForBackgroundURLSession[] = "kSedgeHandleEventsForBackgroundURLSession";
inline constexpr char kSedgeDidRegisterForRemoteNotificationsWithDeviceToken[] = "kSedgeDidRegisterForRemoteNotificationsWithDeviceToken";
inline constexpr char kSedgeDidFailToRegisterForRemoteNotificationsWithError[] = "kSedgeDidFailToRegisterForRemoteNotificationsWithError";
inline constexpr char kSedgeDidReceiveRemoteNotification[] = "kSedgeDidReceiveRemoteNotification";

class NotificationCenter
{
public:
    static NotificationCenter& Default();
    void AddObserver(const std::string& name, NotificationHandler handler);
    void Post(const std::string& name, const std::map<std::string, std::string>& userInfo = {});
    size_t ObserverCount(const std::string& name) const;
    void RemoveAllObservers();

private:
    std::map<std::string, std::vector<NotificationHandler>> m_Observers;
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
        onHandleEventsForBackgroundURLSession, applicationDidReceiveMemoryWarning;
};
void SedgeObserveLifecycle(const LifeCycleListener& listener);
void SedgeObserveAppDelegate(const AppDelegateListener& listener);

// The posting side of the controller: the URL dictionary holds only what is given.
void PostOpenURL(const std::string& url, const std::string& sourceApplication, const std::string& annotation);

struct SedgeDisplaySurfaceBase;
struct RenderingSurfaceParams;

// A render plug-in: the main display's surface once graphics start, and every rebuild.
class RenderPluginDelegate
{
public:
    virtual ~RenderPluginDelegate() = default;
    virtual void mainDisplayInited(SedgeDisplaySurfaceBase* surface) { mainDisplaySurface = surface; }
    virtual void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams*) {}
    virtual void onAfterMainDisplaySurfaceRecreate() {}
    virtual void onFrameResolved() {}
    SedgeDisplaySurfaceBase* GetMainDisplaySurface() const { return mainDisplaySurface; }

private:
    SedgeDisplaySurfaceBase* mainDisplaySurface = nullptr;
};

// Forwards every call to its delegates, in order.
class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    std::vector<RenderPluginDelegate*> delegateArray;
    void mainDisplayInited(SedgeDisplaySurfaceBase* surface) override;
    void onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override;
    void onAfterMainDisplaySurfaceRecreate() override;
    void onFrameResolved() override;
};
