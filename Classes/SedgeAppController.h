#pragma once
// The application as the operating system sees it: launch, becoming active,
// resigning, background and foreground, low memory and termination, forwarded
// to the engine's entry points (LibEntryPoint.h), and the display-link tick that
// runs one frame. The window layer turns its events into these calls (focus
// gained = active, focus lost = resigned, minimised = background, close =
// terminate). Main thread only.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Classes/ViewControllers.h"

class RenderPluginDelegate;
class SedgeView;

// What the controller asks of the engine and of the window. Every call is one
// of the entry layer's stages or a step of the shell; the defaults call the
// entry layer, the player adds its window, tests record the order.
class ShellEngine
{
public:
    virtual ~ShellEngine() = default;
    // Launch.
    virtual void StartEngineWithoutGraphics(const char* bundlePath);
    virtual void selectRenderingAPI();
    // The window and the rendering view.
    virtual void createSedgeView() {}
    // The view the game draws into (null without a window).
    virtual SedgeView* sedgeView() { return nullptr; }
    // The display manager and the main display's connection.
    virtual void InitializeDisplays() {}
    // The launch screen and its activity indicator in the window.
    virtual void showLaunchScreen() {}
    virtual void InitializeKeyboard() {}
    // First becoming active.
    virtual void StartEngineGraphics();
    virtual void updateDisplayListCacheInSedge();
    virtual void StartFirstScene();
    virtual void hideLaunchScreen() {}
    virtual void createDisplayLink() {}
    // Pause and focus.
    virtual bool IsPaused();
    virtual void SetPaused(bool paused);
    virtual void QueuePauseMessage();
    virtual void QueueResumeMessage();
    virtual void SetFocus(bool focused);
    virtual void LowMemory();
    virtual void TryResumeMovie();
    // The scripts keep running in the background when the player settings say so.
    virtual bool UsesCustomBackgroundBehavior();
    // The player settings' run in background: a desktop window without the
    // focus is still on screen, and a game played across two windows (or
    // against a remote player) must keep its frames and its network going.
    virtual bool RunsInBackground();
    // Frames: the rendering surface when its size or settings changed, the
    // hardware keyboard's repeats, the screen manager's requests, the frame.
    // The graphics device is up: the shell's side of it (the main display's surface).
    virtual void callbackGfxInited() {}
    virtual void recreateRenderingSurfaceIfNeeded() {}
    virtual void recreateRenderingSurface() {}
    virtual void processKeyboard() {}
    virtual void ApplyScreenRequests();
    virtual void FrameStep();
    virtual void processTouchEvents() {}
    // Termination.
    virtual void ShutdownEngine();
    virtual void StopSensors() {}
    // A view shown over the game while the application is inactive: put over
    // the rendering view and taken off it again.
    virtual void addSubviewToRootView(SedgeView*) {}
    virtual void removeFromSuperview(SedgeView*) {}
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

struct SedgeFrameStats;

class SedgeAppController
{
public:
    explicit SedgeAppController(ShellEngine& engine);
    virtual ~SedgeAppController();
    static SedgeAppController* Shared();

    void Handle(ShellLifecycleEvent event);
    // Before launching: plug-ins hear of it first.
    bool willFinishLaunchingWithOptions();
    // The engine without graphics, the rendering API, the window and its view,
    // the displays and the launch screen.
    void didFinishLaunchingWithOptions(const char* bundlePath);
    void applicationDidBecomeActive();
    void applicationWillResignActive();
    // A window that loses the focus but runs in background: only the focus goes.
    void windowDidLoseFocus();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void applicationDidReceiveMemoryWarning();
    void applicationWillTerminate();

    // One display-link tick: the blocks waiting on the main queue, then a
    // scheduled start first (it runs on a later pass
    // of the loop than the event that asked for it), then, unless inactive,
    // repaint and the input drained after it.
    void repaintDisplayLink();
    // One frame with its preparations; the engine's frame unless paused.
    void repaint();
    // The engine quit: no more frames.
    void QuitApplication();
    // Called by the quit path instead of ending the process (a copy is kept).
    void setQuitHandler(std::function<void()> handler) { _quitHandler = std::move(handler); }
    const std::function<void()>& quitHandler() const { return _quitHandler; }

    bool IsEngineReady() const { return engineReady; }
    bool IsInactive() const { return inactive; }
    bool IsStartScheduled() const { return startScheduled; }
    // Terminated (closed) or quit: the loop ends.
    bool IsFinished() const { return m_Finished; }
    int64_t GetFramesRun() const { return m_FramesRun; }
    int32_t interfaceOrientation() const { return _curOrientation; }

    // The frame rate the display link runs at for a target rate (0 or less:
    // the scripts' target, else 30) and whether input is drained after frames.
    void callbackFramerateChange(int32_t fps);
    int32_t PreferredFramesPerSecond() const { return m_PreferredFramesPerSecond; }
    bool PumpInputAfterFrame() const { return pumpInputAfterFrame; }
    void SetMaximumFramesPerSecond(int32_t fps) { m_MaximumFramesPerSecond = fps; }

    // View handling: the controller of the wanted orientation becomes the root one.
    void checkOrientationRequest();
    SedgeViewControllerBase* rootViewController() { return _rootController; }
    // The auto-rotating controller, new.
    SedgeViewControllerBase* createSedgeViewControllerDefault();
    // The block with every controller made so far, auto-rotating one first.
    void executeForEveryViewController(const std::function<void(SedgeViewControllerBase*)>& block);
    // The settings behind the home indicator or the deferred edges changed:
    // every controller is to be asked again.
    void notifyHideHomeButtonChange();
    void notifyDeferSystemGesturesChange();
    // Around a change of the root controller: an empty hook, then the view's
    // content takes the new controller's orientation.
    virtual void willTransitionToViewController(SedgeViewControllerBase*, SedgeViewControllerBase*) {}
    void didTransitionToViewController(SedgeViewControllerBase* controller, SedgeViewControllerBase* from);
    SedgeView* sedgeView() { return m_Engine.sedgeView(); }
    // The interface takes orientation o: the view's content follows (from 0:
    // as it is), and a surface whose size changed meanwhile is rebuilt.
    void updateAppOrientation(int32_t orientation);
    void interfaceWillChangeOrientationTo(int32_t orientation);
    void interfaceDidChangeOrientationFrom(int32_t orientation);
    void orientSedge(int32_t orientation) { orientInterface(orientation); }
    int32_t GetTransitionCount() const { return m_Transitions; }
    int32_t GetRotationAttempts() const { return m_RotationAttempts; }

    // Run as the graphics device comes up (SedgeNotifyGfxInited): the shell's
    // surfaces, then the render delegate hears of the main display.
    void callbackGfxInited();
    // The device presents a frame (SedgeNotifyPresent): the displays present,
    // unless the frame runs outside the display link or the application is inactive.
    void callbackPresent(const SedgeFrameStats& frameStats);
    int64_t GetPresentCount() const { return *m_Presents; }
    // The main display's surface rebuilt, the render delegate around it.
    void recreateRenderingSurface();
    bool RenderingReady() const { return renderingReady; }
    // The view shown over the game while inactive; none in this program, a
    // derived shell may give one.
    virtual SedgeView* createSnapshotView() { return nullptr; }
    SedgeView* snapshotView() const { return _snapshotView; }
    // Empty hooks at fixed points of the start, for a derived shell.
    virtual void shouldAttachRenderDelegate() {}
    virtual void preStartSedge() {}
    void SetRenderDelegate(RenderPluginDelegate* renderDelegate) { _renderDelegate = renderDelegate; }
    RenderPluginDelegate* GetRenderDelegate() const { return _renderDelegate; }

private:
    void startSedge();
    void showGameUI();
    void createUI();
    // The frame the shell runs outside the display link: not presented.
    void RunSuppressedFrame();
    SedgeViewControllerBase* createRootViewController();
    SedgeViewControllerBase* createRootViewControllerForOrientation(int32_t orientation);
    void transitionToViewController(SedgeViewControllerBase* controller);
    void orientInterface(int32_t orientation);
    // A step of this controller on the main queue's next turn, dropped when the
    // controller is gone by then (the snapshot made while still inactive, or
    // taken away once active again).
    void OnMainQueue(void (*step)(SedgeAppController&));
    void removeSnapshotView();

    ShellEngine& m_Engine;
    bool engineReady = false;
    // Read by the present callback on the render thread as well.
    std::atomic<bool> inactive = false;
    bool wasPausedBeforeResign = false;
    bool startScheduled = false;
    bool m_StartPending = false;
    bool m_Finished = false;
    std::atomic<bool> suppressPresent = false;
    bool renderingReady = false;
    bool pumpInputAfterFrame = false;
    int32_t m_MaximumFramesPerSecond = 60;
    int32_t m_PreferredFramesPerSecond = 30;
    int64_t m_FramesRun = 0;
    // Counted by the presenting thread, so not inside the controller: the player
    // keeps it on the main thread's stack, which the script runtime's stack-trace
    // scan reads word by word.
    std::unique_ptr<std::atomic<int64_t>> m_Presents = std::make_unique<std::atomic<int64_t>>(0);
    int32_t _curOrientation = 1;
    int32_t m_Transitions = 0;
    int32_t m_RotationAttempts = 0;
    SedgeViewControllerBase* _rootController = nullptr;
    SedgeViewControllerBase* _viewControllerForOrientation[5] = {};
    RenderPluginDelegate* _renderDelegate = nullptr;
    SedgeView* _snapshotView = nullptr;
    std::function<void()> _quitHandler;
    std::shared_ptr<bool> m_Alive = std::make_shared<bool>(true);
};

// The controller the flat functions reach (the one alive), or null.
SedgeAppController* GetSharedAppController();

// The application controller as the engine reaches it (null without one).
SedgeViewControllerBase* SedgeGetRootViewController();
SedgeView* SedgeGetMainView();
// The main view's content orientation; the screen's without a view.
int32_t SedgeGetContentOrientation();
// Run by the shell's screen requests: the controllers hear of the change.
void SedgeNotifyHideHomeButton();
void SedgeNotifyDeferSystemGestures();
// The scripts set a target frame rate: the display link follows it.
void SedgeNotifyTargetFrameRateChanged(int32_t fps);
// One frame of the engine: the input step and the engine's frame.
void ShellFrameStep();
