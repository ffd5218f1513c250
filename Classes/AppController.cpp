/*
 * Turns shell lifecycle events into engine calls and runs the engine's frames. Events arrive
 * through Handle or the individual methods; the first activation only schedules the start, and
 * Tick carries it out and then drives the frames. The flags shared by these methods decide what
 * may run: no frame runs before the engine is ready or while the application is inactive, and once
 * m_Finished is set, events and ticks do nothing.
 */
#include "Classes/AppController.h"

#include "Classes/MoviePlayback.h"
#include "Classes/Notifications.h"
#include "Runtime/Logging/LogAssert.h"

// Returns string literals, so the caller never frees them; kNone and unknown values give "none".
const char* LifecycleEventName(ShellLifecycleEvent event)
{
    switch (event)
    {
        case ShellLifecycleEvent::kBecomeActive: return "become active";
        case ShellLifecycleEvent::kResignActive: return "resign active";
        case ShellLifecycleEvent::kEnterBackground: return "enter background";
        case ShellLifecycleEvent::kEnterForeground: return "enter foreground";
        case ShellLifecycleEvent::kLowMemory: return "low memory";
        case ShellLifecycleEvent::kTerminate: return "terminate";
        default: return "none";
    }
}

void AppController::Handle(ShellLifecycleEvent event)
{
    switch (event)
    {
        case ShellLifecycleEvent::kBecomeActive: DidBecomeActive(); break;
        case ShellLifecycleEvent::kResignActive: WillResignActive(); break;
        case ShellLifecycleEvent::kEnterBackground: DidEnterBackground(); break;
        case ShellLifecycleEvent::kEnterForeground: WillEnterForeground(); break;
        case ShellLifecycleEvent::kLowMemory: DidReceiveMemoryWarning(); break;
        case ShellLifecycleEvent::kTerminate: WillTerminate(); break;
        default: break;
    }
}

void AppController::DidBecomeActive()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationDidBecomeActive()\n");
    NotificationCenter::Default().Post(kApplicationDidBecomeActive);
    // A movie the system stopped while the application was away plays on.
    SedgeResumeMovie();
    if (m_EngineReady)
    {
        // Resumed only when the shell paused it: a pause the scripts chose stays.
        if (m_Engine.IsPaused() && !m_WasPausedBeforeResign)
            m_Engine.SetPaused(false);
        // Focus returns after the pause is lifted, the reverse of the order in WillResignActive.
        m_Engine.SetFocus(true);
    }
    else if (!m_StartScheduled)
    {
        // This flag is never cleared, so a second activation before the start has run can't
        // schedule another one.
        m_StartScheduled = true;
        m_StartPending = true;
    }
    m_Inactive = false;
}

void AppController::WillResignActive()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationWillResignActive()\n");
    NotificationCenter::Default().Post(kApplicationWillResignActive);
    if (m_EngineReady)
    {
        m_Engine.SetFocus(false);
        // Read before the controller's own SetPaused(true), which would otherwise look like a
        // pause the scripts chose and keep the engine paused on return.
        m_WasPausedBeforeResign = m_Engine.IsPaused();
        if (!m_WasPausedBeforeResign && !m_Engine.UsesCustomBackgroundBehavior())
            m_Engine.SetPaused(true);
    }
    m_Inactive = true;
}

void AppController::DidEnterBackground()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationDidEnterBackground()\n");
    NotificationCenter::Default().Post(kApplicationDidEnterBackground);
}

void AppController::WillEnterForeground()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationWillEnterForeground()\n");
    NotificationCenter::Default().Post(kApplicationWillEnterForeground);
    if (m_EngineReady)
        m_Engine.RecreateSurfaceIfNeeded();
}

void AppController::DidReceiveMemoryWarning()
{
    if (m_Finished)
        return;
    PrintConsole("WARNING -> applicationDidReceiveMemoryWarning()\n");
    NotificationCenter::Default().Post(kApplicationDidReceiveMemoryWarning);
    if (m_EngineReady)
        m_Engine.LowMemory();
}

void AppController::WillTerminate()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationWillTerminate()\n");
    NotificationCenter::Default().Post(kApplicationWillTerminate);
    if (m_EngineReady)
        m_Engine.Shutdown();
    // The flags are set last, after the observers and the engine have been told.
    m_Inactive = true;
    m_Finished = true;
}

void AppController::StartSedge()
{
    // Cleared before the attempt, so a failed start isn't repeated.
    m_StartPending = false;
    if (!m_Engine.Start())
    {
        m_StartFailed = true;
        m_Finished = true;
        return;
    }
    m_EngineReady = true;
    // The activation that scheduled the start found no ready engine and skipped its focus call, so
    // it is made here.
    m_Engine.SetFocus(true);
}

void AppController::QuitApplication()
{
    m_Inactive = true;
    m_Finished = true;
}

void AppController::Tick()
{
    if (m_Finished)
        return;
    // Comes before the inactive test, so a scheduled start runs even if the application has
    // resigned meanwhile.
    if (m_StartPending)
    {
        StartSedge();
        if (m_Finished)
            return;
    }
    if (!m_EngineReady || m_Inactive || m_Engine.IsPaused())
        return;
    // Counted before the frame runs, so the frame in which the engine quits is included.
    ++m_FramesRun;
    if (m_Engine.RunFrame())
        QuitApplication();
}
