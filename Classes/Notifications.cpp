/*
 * Delivers named notifications to registered handlers and passes render plug-in calls on to a list
 * of delegates. Listeners are broken up into one observer per handler in the shared
 * NotificationCenter, and Post calls the handlers directly, before it returns. A
 * RenderPluginDelegate subscribes itself when it first learns of the main display and uses its own
 * address as the owner, which its destructor needs to take the subscriptions back.
 */
#include "Classes/Notifications.h"

// Created on the first call and shared by all callers.
NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter s_Center;
    return s_Center;
}

// Empty handlers are dropped here, which lets the listener functions below pass every field
// without checking it. Duplicates are kept: a handler added twice runs twice per post.
void NotificationCenter::AddObserver(const std::string& name, NotificationHandler handler, const void* owner)
{
    if (handler)
        m_Observers[name].push_back(Observer {std::move(handler), owner});
}

// Handlers run in the order they were added. Looking up with find keeps a name nobody observes
// from gaining an empty entry.
void NotificationCenter::Post(const std::string& name, const std::map<std::string, std::string>& userInfo)
{
    auto it = m_Observers.find(name);
    if (it == m_Observers.end())
        return;
    // Observers added while posting hear the next post, not this one.
    const std::vector<Observer> observers = it->second;
    // Built once, so every handler of this post receives the same object.
    const ShellNotification notification {name, userInfo};
    for (const Observer& observer : observers)
        observer.handler(notification);
}

size_t NotificationCenter::ObserverCount(const std::string& name) const
{
    auto it = m_Observers.find(name);
    return it == m_Observers.end() ? 0 : it->second.size();
}

void NotificationCenter::RemoveObserver(const void* owner)
{
    // Null marks observers without an owner; going on would remove all of those at once.
    if (owner == nullptr)
        return;
    // An owner may sit under several names, so each list is searched. Emptied lists stay in the
    // map and count as 0.
    for (auto& [name, observers] : m_Observers)
        std::erase_if(observers, [owner](const Observer& o) { return o.owner == owner; });
}

void NotificationCenter::RemoveAllObservers() { m_Observers.clear(); }

// Registers up to six observers, one for each handler that is set, all under the same owner.
void SedgeObserveLifecycle(const LifeCycleListener& l, const void* owner)
{
    NotificationCenter& c = NotificationCenter::Default();
    c.AddObserver(UIApplicationDidFinishLaunchingNotification, l.didFinishLaunching, owner);
    c.AddObserver(UIApplicationDidBecomeActiveNotification, l.didBecomeActive, owner);
    c.AddObserver(UIApplicationWillResignActiveNotification, l.willResignActive, owner);
    c.AddObserver(UIApplicationDidEnterBackgroundNotification, l.didEnterBackground, owner);
    c.AddObserver(UIApplicationWillEnterForegroundNotification, l.willEnterForeground, owner);
    c.AddObserver(UIApplicationWillTerminateNotification, l.willTerminate, owner);
}

void SedgeObserveAppDelegate(const AppDelegateListener& l)
{
    // No owner is passed here or below, so these subscriptions stay until RemoveAllObservers.
    SedgeObserveLifecycle(l);
    NotificationCenter& c = NotificationCenter::Default();
    c.AddObserver(kSedgeDidRegisterForRemoteNotificationsWithDeviceToken, l.didRegisterForRemoteNotificationsWithDeviceToken);
    c.AddObserver(kSedgeDidFailToRegisterForRemoteNotificationsWithError, l.didFailToRegisterForRemoteNotificationsWithError);
    c.AddObserver(kSedgeDidReceiveRemoteNotification, l.didReceiveRemoteNotification);
    c.AddObserver(kSedgeDidReceiveLocalNotification, l.didReceiveLocalNotification);
    c.AddObserver(kSedgeOnOpenURL, l.onOpenURL);
    c.AddObserver(UIApplicationDidReceiveMemoryWarningNotification, l.applicationDidReceiveMemoryWarning);
    c.AddObserver(UIApplicationSignificantTimeChangeNotification, l.applicationSignificantTimeChange);
    c.AddObserver(UIApplicationWillChangeStatusBarFrameNotification, l.applicationWillChangeStatusBarFrame);
    c.AddObserver(UIApplicationWillChangeStatusBarOrientationNotification, l.applicationWillChangeStatusBarOrientation);
    c.AddObserver(kSedgeWillFinishLaunchingWithOptions, l.applicationWillFinishLaunchingWithOptions);
    c.AddObserver(kSedgeHandleEventsForBackgroundURLSession, l.onHandleEventsForBackgroundURLSession);
}

// An absent key means the value was empty: with only a URL given, the dictionary has the single
// key "url". The notification is posted even when all three are empty.
void PostOpenURL(const std::string& url, const std::string& sourceApplication, const std::string& annotation)
{
    std::map<std::string, std::string> info;
    if (!url.empty())
        info["url"] = url;
    if (!sourceApplication.empty())
        info["sourceApplication"] = sourceApplication;
    if (!annotation.empty())
        info["annotation"] = annotation;
    NotificationCenter::Default().Post(kSedgeOnOpenURL, info);
}

RenderPluginDelegate::~RenderPluginDelegate()
{
    // The centre would otherwise call into a destroyed plug-in.
    if (m_Observing)
        NotificationCenter::Default().RemoveObserver(this);
}

void RenderPluginDelegate::mainDisplayInited(SedgeDisplaySurfaceBase* surface)
{
    // Updated on every call, while the subscription below is made only once; subscribing again
    // would make each handler run twice per notification.
    mainDisplaySurface = surface;
    if (m_Observing)
        return;
    m_Observing = true;
    LifeCycleListener self;
    // The lambdas call virtual methods, so a notification reaches the override of the derived
    // plug-in.
    self.didFinishLaunching = [this](const ShellNotification& n) { didFinishLaunching(n); };
    self.didBecomeActive = [this](const ShellNotification& n) { didBecomeActive(n); };
    self.willResignActive = [this](const ShellNotification& n) { willResignActive(n); };
    self.didEnterBackground = [this](const ShellNotification& n) { didEnterBackground(n); };
    self.willEnterForeground = [this](const ShellNotification& n) { willEnterForeground(n); };
    self.willTerminate = [this](const ShellNotification& n) { willTerminate(n); };
    // The owner must be the same pointer the destructor passes to RemoveObserver. Both are taken
    // in this class, so they match whatever the derived type is.
    SedgeObserveLifecycle(self, this);
}

// Runs call on each non-null delegate before returning, which is why the lambdas below may capture
// their arguments by reference. Only pointers are copied; the delegates themselves must stay alive
// during the round.
template<class Call>
void RenderPluginArrayDelegate::Forward(Call call)
{
    // A copy: a delegate that changes the array while it is called does not
    // change this round.
    const std::vector<RenderPluginDelegate*> delegates = delegateArray;
    for (RenderPluginDelegate* d : delegates)
        if (d)
            call(*d);
}

void RenderPluginArrayDelegate::mainDisplayInited(SedgeDisplaySurfaceBase* surface)
{
    // The base call stores the surface and subscribes the array itself before its delegates hear
    // of the display.
    RenderPluginDelegate::mainDisplayInited(surface);
    Forward([surface](RenderPluginDelegate& d) { d.mainDisplayInited(surface); });
}

void RenderPluginArrayDelegate::onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params)
{
    // Every delegate gets the same params pointer, so a change made by one is seen by those after
    // it.
    Forward([params](RenderPluginDelegate& d) { d.onBeforeMainDisplaySurfaceRecreate(params); });
}

void RenderPluginArrayDelegate::onAfterMainDisplaySurfaceRecreate()
{
    Forward([](RenderPluginDelegate& d) { d.onAfterMainDisplaySurfaceRecreate(); });
}

void RenderPluginArrayDelegate::onFrameResolved()
{
    Forward([](RenderPluginDelegate& d) { d.onFrameResolved(); });
}

// Reached from the handler that the base class subscribed; the same goes for the lifecycle
// overrides below.
void RenderPluginArrayDelegate::didBecomeActive(const ShellNotification& n)
{
    Forward([&n](RenderPluginDelegate& d) { d.didBecomeActive(n); });
}

void RenderPluginArrayDelegate::willResignActive(const ShellNotification& n)
{
    Forward([&n](RenderPluginDelegate& d) { d.willResignActive(n); });
}

void RenderPluginArrayDelegate::didEnterBackground(const ShellNotification& n)
{
    Forward([&n](RenderPluginDelegate& d) { d.didEnterBackground(n); });
}

void RenderPluginArrayDelegate::willEnterForeground(const ShellNotification& n)
{
    Forward([&n](RenderPluginDelegate& d) { d.willEnterForeground(n); });
}

void RenderPluginArrayDelegate::willTerminate(const ShellNotification& n)
{
    Forward([&n](RenderPluginDelegate& d) { d.willTerminate(n); });
}
