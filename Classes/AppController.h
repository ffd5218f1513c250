#pragma once
// The application as the operating system sees it: launch, becoming active,
// resigning, background and foreground, low memory and termination, forwarded
// to the engine's pause, focus, low-memory and shutdown entry points, and the
// tick that runs one frame. The window layer turns its events into these calls
// (focus gained = active, focus lost = resigned, minimised = background, close
// = terminate). Main thread only.
#include <cstdint>

// What the controller asks of the engine.
class ShellEngine
{
public:
    virtual ~ShellEngine() = default;
    virtual bool IsPaused() = 0;
    // "OnApplicationPause" to the scripts and the player's pause state.
    virtual void SetPaused(bool paused) = 0;
    // "OnApplicationFocus" when the focus changes.
    virtual void SetFocus(bool focused) = 0;
    virtual void LowMemory() = 0;
    // The scripts keep running in the background when the player settings say so.
    virtual bool UsesCustomBackgroundBehavior() = 0;
    // Graphics, the first scene; false ends the start (the process exits with 1).
    virtual bool Start() = 0;
    // One frame; true when the engine quit in it (a script's quit went through).
    virtual bool RunFrame() = 0;
    // Forced shutdown (the window was closed).
    virtual void Shutdown() = 0;
    // The rendering surface is rebuilt when its parameters changed.
    virtual void RecreateSurfaceIfNeeded() {}
};

enum class ShellLifecycleEvent : int32_t
{
    kNone,
    kBecomeActive,
    kResignActive,
    kEnterBackground,
    kEnterForeground,
    kLowMemory,
    kTerminate,
};
const char* LifecycleEventName(ShellLifecycleEvent event);

class AppController
{
public:
    explicit AppController(ShellEngine& engine) : m_Engine(engine) {}

    void Handle(ShellLifecycleEvent event);
    void DidBecomeActive();
    void WillResignActive();
    void DidEnterBackground();
    void WillEnterForeground();
    void DidReceiveMemoryWarning();
    void WillTerminate();

    // Runs a scheduled start; then one frame unless inactive or paused. The
    // start and the frames run from here so that they happen on a later pass
    // of the loop than the event that asked for them.
    void Tick();

    bool IsEngineReady() const { return m_EngineReady; }
    bool IsInactive() const { return m_Inactive; }
    bool IsStartScheduled() const { return m_StartScheduled; }
    // Terminated (closed) or quit: the loop ends.
    bool IsFinished() const { return m_Finished; }
    // The start failed.
    bool StartFailed() const { return m_StartFailed; }
    int64_t GetFramesRun() const { return m_FramesRun; }

private:
    void StartSedge();
    void QuitApplication();

    ShellEngine& m_Engine;
    bool m_EngineReady = false;
    bool m_Inactive = false;
    bool m_WasPausedBeforeResign = false;
    bool m_StartScheduled = false;
    bool m_StartPending = false;
    bool m_Finished = false;
    bool m_StartFailed = false;
    int64_t m_FramesRun = 0;
};
