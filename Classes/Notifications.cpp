#include "Classes/Notifications.h"

NotificationCenter& NotificationCenter::Default()
{
    static NotificationCenter s_Center;
    return s_Center;
}

void NotificationCenter::AddObserver(const std::string& name, NotificationHandler handler)
{
    if (handler)
        m_Observers[name].push_back(std::move(handler));
}

void NotificationCenter::Post(const std::string& name, const std::map<std::string, std::string>& userInfo)
{
    auto it = m_Observers.find(name);
    if (it == m_Observers.end())
        return;
    // Observers added while posting hear the next post, not this one.
    const std::vector<NotificationHandler> handlers = it->second;
    const ShellNotification notification {name, userInfo};
    for (const NotificationHandler& handler : handlers)
        handler(notification);
}

size_t NotificationCenter::ObserverCount(const std::string& name) const
{
    auto it = m_Observers.find(name);
    return it == m_Observers.end() ? 0 : it->second.size();
}

void NotificationCenter::RemoveAllObservers() { m_Observers.clear(); }

void SedgeObserveLifecycle(const LifeCycleListener& l)
{
    NotificationCenter& c = NotificationCenter::Default();
    c.AddObserver(kApplicationDidFinishLaunching, l.didFinishLaunching);
    c.AddObserver(kApplicationDidBecomeActive, l.didBecomeActive);
    c.AddObserver(kApplicationWillResignActive, l.willResignActive);
    c.AddObserver(kApplicationDidEnterBackground, l.didEnterBackground);
    c.AddObserver(kApplicationWillEnterForeground, l.willEnterForeground);
    c.AddObserver(kApplicationWillTerminate, l.willTerminate);
}

void SedgeObserveAppDelegate(const AppDelegateListener& l)
{
    SedgeObserveLifecycle(l);
    NotificationCenter& c = NotificationCenter::Default();
    c.AddObserver(kSedgeDidRegisterForRemoteNotificationsWithDeviceToken, l.didRegisterForRemoteNotificationsWithDeviceToken);
    c.AddObserver(kSedgeDidFailToRegisterForRemoteNotificationsWithError, l.didFailToRegisterForRemoteNotificationsWithError);
    c.AddObserver(kSedgeDidReceiveRemoteNotification, l.didReceiveRemoteNotification);
    c.AddObserver(kSedgeDidReceiveLocalNotification, l.didReceiveLocalNotification);
    c.AddObserver(kSedgeOnOpenURL, l.onOpenURL);
    c.AddObserver(kApplicationDidReceiveMemoryWarning, l.applicationDidReceiveMemoryWarning);
    c.AddObserver(kSedgeWillFinishLaunchingWithOptions, l.applicationWillFinishLaunchingWithOptions);
    c.AddObserver(kSedgeHandleEventsForBackgroundURLSession, l.onHandleEventsForBackgroundURLSession);
}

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

void RenderPluginArrayDelegate::mainDisplayInited(SedgeDisplaySurfaceBase* surface)
{
    RenderPluginDelegate::mainDisplayInited(surface);
    for (RenderPluginDelegate* d : delegateArray)
        if (d)
            d->mainDisplayInited(surface);
}

void RenderPluginArrayDelegate::onBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params)
{
    for (RenderPluginDelegate* d : delegateArray)
        if (d)
            d->onBeforeMainDisplaySurfaceRecreate(params);
}

void RenderPluginArrayDelegate::onAfterMainDisplaySurfaceRecreate()
{
    for (RenderPluginDelegate* d : delegateArray)
        if (d)
            d->onAfterMainDisplaySurfaceRecreate();
}

void RenderPluginArrayDelegate::onFrameResolved()
{
    for (RenderPluginDelegate* d : delegateArray)
        if (d)
            d->onFrameResolved();
}
