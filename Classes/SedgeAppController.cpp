/*
 * Connects the platform's application lifecycle to the engine: ShellEngine's methods forward to
 * the entry layer, and SedgeAppController decides when to call them. Launch prepares the engine
 * without graphics, the first activation marks a start as pending, and the next display link tick
 * brings up graphics and the first scene. After that each tick runs queued main-thread steps, then
 * orientation, surface and keyboard work, then a frame. The flags engineReady, inactive and
 * m_Finished gate the lifecycle handlers and the tick. Engine callbacks reach the controller
 * through one file-level pointer.
 */
#include "Classes/SedgeAppController.h"

#include <algorithm>

#include "Classes/DisplayManager.h"
#include "Classes/DisplayServices.h"
#include "Classes/MoviePlayback.h"
#include "Classes/Notifications.h"
#include "Classes/ScreenState.h"
#include "Classes/ShellWindow.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/KeyboardShell.h"
#include "Classes/LibEntryPoint.h"
#include "Platform/Foundation/Foundation.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
// Set by the constructor and cleared by the destructor, so it is null before and after the
// controller's life. The free functions and callbacks below test it for that reason.
SedgeAppController* sharedAppController = nullptr;
}

// --- The defaults: the entry layer --------------------------------------------

void ShellEngine::StartEngineWithoutGraphics(const char* bundlePath) { SedgeStartEngineWithoutGraphics(bundlePath); }
void ShellEngine::selectRenderingAPI() { SedgeSelectRenderingAPI(); }
void ShellEngine::StartEngineGraphics() { SedgeStartEngineGraphics(); }
void ShellEngine::updateDisplayListCacheInSedge() { DisplayManager::Instance().updateDisplayListCacheInSedge(); }
void ShellEngine::StartFirstScene() { SedgeStartFirstScene(); }
bool ShellEngine::IsPaused() { return SedgeIsPaused(); }
void ShellEngine::SetPaused(bool paused) { SedgeSetPaused(paused); }
void ShellEngine::QueuePauseMessage() { SedgeQueuePauseMessage(); }
void ShellEngine::QueueResumeMessage() { SedgeQueueResumeMessage(); }
void ShellEngine::SetFocus(bool focused) { SedgeSetFocus(focused); }
void ShellEngine::LowMemory() { SedgeLowMemory(); }
void ShellEngine::TryResumeMovie() { SedgeResumeMovie(); }
bool ShellEngine::UsesCustomBackgroundBehavior()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    // Without settings the answer is false, so the controller pauses the player itself when the
    // application resigns.
    return settings != nullptr && settings->iosUseCustomAppBackgroundBehavior;
}
bool ShellEngine::RunsInBackground() { return GetRunInBackground(); }
void ShellEngine::ApplyScreenRequests() { SedgeApplyScreenRequests(); }
void ShellEngine::FrameStep() { ShellFrameStep(); }
void ShellEngine::ShutdownEngine() { SedgeShutdownEngine(); }

void ShellFrameStep()
{
    SedgeUpdateInputAndSensors();
    SedgeRunFrame();
}

bool SedgeViewControllerBase::prefersHomeIndicatorAutoHidden() const { return SedgeHideHomeButtonSetting(); }

uint32_t SedgeViewControllerBase::preferredScreenEdgesDeferringSystemGestures() const
{
    // Keeps the low four bits, one for each screen edge; a setting of 18 (binary 10010) comes out
    // as 2.
    return uint32_t(SedgeDeferSystemGesturesSetting()) & 15u;
}

// Packs the allowed orientations into bits 1 to 4; bit 0 stays clear. With portrait (1) and
// landscape left (3) allowed the result is 2 + 8 = 10. An orientation is tested against it with 1
// << orientation.
uint32_t SedgeAutorotationMask()
{
    uint32_t mask = 0;
    for (int32_t o = 1; o <= 4; ++o)
        if (SedgeIsAutorotationAllowed(o))
            mask |= 1u << o;
    return mask;
}

// The caller owns the new controller, and gets null for a number outside 1 to 4. The landscape
// names look crossed because ScreenState.h names 3 as the device is held, while
// UIInterfaceOrientation calls the same position landscape right.
SedgeViewControllerBase* createSedgeViewControllerForOrientation(int32_t orientation)
{
    switch (orientation)
    {
        case 1: return new SedgePortraitOnlyViewController();
        case 2: return new SedgePortraitUpsideDownOnlyViewController();
        case 3: return new SedgeLandscapeRightOnlyViewController();
        case 4: return new SedgeLandscapeLeftOnlyViewController();
        default: ErrorString("bad UIInterfaceOrientation provided"); return nullptr;
    }
}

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

// --- The controller -----------------------------------------------------------------

SedgeAppController::SedgeAppController(ShellEngine& engine) : m_Engine(engine)
{
    sharedAppController = this;
    // The callbacks capture nothing and look the controller up when they fire, so one that arrives
    // after the pointer is cleared does nothing.
    SedgeSetGfxInitedCallback([] {
        if (sharedAppController != nullptr)
            sharedAppController->callbackGfxInited();
    });
    SetTargetFrameRateChangedCallback(&SedgeNotifyTargetFrameRateChanged);
    SedgeSetPresentCallback([](const SedgeFrameStats& frameStats) {
        if (sharedAppController != nullptr)
            sharedAppController->callbackPresent(frameStats);
    });
}

SedgeViewControllerBase* SedgeGetRootViewController()
{
    return sharedAppController != nullptr ? sharedAppController->rootViewController() : nullptr;
}

SedgeView* SedgeGetMainView() { return sharedAppController != nullptr ? sharedAppController->sedgeView() : nullptr; }

// Falls back in steps: the view's orientation, then the screen manager's, then 1 (portrait) when
// neither exists.
int32_t SedgeGetContentOrientation()
{
    if (const SedgeView* view = SedgeGetMainView())
        return view->contentOrientation();
    // Headless there is no view: the screen's orientation is the content's.
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetScreenOrientation() : 1;
}

void SedgeNotifyHideHomeButton()
{
    if (sharedAppController != nullptr)
        sharedAppController->notifyHideHomeButtonChange();
}

void SedgeNotifyDeferSystemGestures()
{
    if (sharedAppController != nullptr)
        sharedAppController->notifyDeferSystemGesturesChange();
}

void SedgeNotifyTargetFrameRateChanged(int32_t fps)
{
    if (sharedAppController != nullptr)
        sharedAppController->callbackFramerateChange(fps);
}

// Order matters here. renderingReady must be set before recreateRenderingSurface, which otherwise
// returns at once, and the render delegate must be attached before it can be told of the main
// display. presentReady comes last, once the surface has been made.
void SedgeAppController::callbackGfxInited()
{
    m_Engine.callbackGfxInited();
    renderingReady = true;
    shouldAttachRenderDelegate();
    SedgeInitMainDisplayRendering();
    DisplayConnection* main = DisplayManager::Instance().mainDisplay();
    if (_renderDelegate != nullptr && main != nullptr)
    {
        _renderDelegate->mainDisplayInited(main->surfaceGLES());
        // The hook keeps the delegate as a raw pointer, so the destructor has to take it off
        // again.
        SetFrameResolvedHookGLES([](void* delegate) { static_cast<RenderPluginDelegate*>(delegate)->onFrameResolved(); }, _renderDelegate);
    }
    recreateRenderingSurface();
    if (main != nullptr)
        main->surfaceGLES()->presentReady = 1;
}

// Does nothing until graphics are up, so the view's hook, installed at launch, may fire early. The
// delegate is called on both sides of the engine's work and can let go of what it holds on the old
// surface, then pick up the new one.
void SedgeAppController::recreateRenderingSurface()
{
    if (!renderingReady)
        return;
    RenderingSurfaceParams params = SedgeMainDisplaySurfaceParams();
    if (_renderDelegate != nullptr)
        _renderDelegate->onBeforeMainDisplaySurfaceRecreate(&params);
    m_Engine.recreateRenderingSurface();
    if (_renderDelegate != nullptr)
        _renderDelegate->onAfterMainDisplaySurfaceRecreate();
}

SedgeAppController::~SedgeAppController()
{
    if (_renderDelegate != nullptr)
        SetFrameResolvedHookGLES(nullptr, nullptr);
    // A controller created later has taken over the pointer and the callbacks; in that case they
    // are left for it.
    if (sharedAppController == this)
    {
        sharedAppController = nullptr;
        SedgeSetGfxInitedCallback(nullptr);
        SedgeSetPresentCallback(nullptr);
        SetTargetFrameRateChangedCallback(nullptr);
    }
    // The slots own the controllers. _rootController merely points at one of them and must not be
    // deleted separately.
    for (SedgeViewControllerBase*& controller : _viewControllerForOrientation)
    {
        delete controller;
        controller = nullptr;
    }
}

SedgeAppController* SedgeAppController::Shared() { return sharedAppController; }
SedgeAppController* GetSharedAppController() { return sharedAppController; }

void SedgeAppController::Handle(ShellLifecycleEvent event)
{
    switch (event)
    {
        case ShellLifecycleEvent::kBecomeActive: applicationDidBecomeActive(); break;
        case ShellLifecycleEvent::kResignActive:
            // With running in the background allowed, only the focus is dropped: inactive stays
            // false, so ticks go on drawing, and no resign notification is posted.
            if (m_Engine.RunsInBackground())
                windowDidLoseFocus();
            else
                applicationWillResignActive();
            break;
        case ShellLifecycleEvent::kEnterBackground: applicationDidEnterBackground(); break;
        case ShellLifecycleEvent::kEnterForeground: applicationWillEnterForeground(); break;
        case ShellLifecycleEvent::kLowMemory: applicationDidReceiveMemoryWarning(); break;
        case ShellLifecycleEvent::kTerminate: applicationWillTerminate(); break;
        default: break;
    }
}

bool SedgeAppController::willFinishLaunchingWithOptions()
{
    NotificationCenter::Default().Post(kSedgeWillFinishLaunchingWithOptions);
    return true;
}

// Runs everything that needs no graphics. The view must exist before its hook is set and before
// createUI turns it. The graphics start waits for applicationDidBecomeActive and the tick after
// it.
void SedgeAppController::didFinishLaunchingWithOptions(const char* bundlePath)
{
    PrintConsole("-> applicationDidFinishLaunching()\n");
    m_Engine.StartEngineWithoutGraphics(bundlePath);
    m_Engine.selectRenderingAPI();
    m_Engine.createSedgeView();
    if (SedgeView* view = m_Engine.sedgeView())
        view->SetRecreateSurfaceHook([](void* self) { static_cast<SedgeAppController*>(self)->recreateRenderingSurface(); }, this);
    m_Engine.InitializeDisplays();
    createUI();
    preStartSedge();
    m_Engine.InitializeKeyboard();
    // The window system has no launch notification of its own: plug-ins hear it from here.
    NotificationCenter::Default().Post(UIApplicationDidFinishLaunchingNotification);
}

void SedgeAppController::createUI()
{
    _rootController = createRootViewController();
    m_Engine.showLaunchScreen();
    // Zero marks the auto-rotating controller, which has no fixed orientation to apply; a fixed
    // one turns the view at once.
    if (_rootController != nullptr && _rootController->AppearOrientation() != 0)
        updateAppOrientation(_rootController->AppearOrientation());
}

void SedgeAppController::updateAppOrientation(int32_t orientation)
{
    _curOrientation = orientation;
    if (SedgeView* view = sedgeView())
    {
        // The old orientation is passed as 0, unknown, since this sets a first orientation and
        // does not turn from an earlier one.
        view->willRotateToOrientation(orientation, 0);
        view->didRotate();
    }
}

void SedgeAppController::interfaceWillChangeOrientationTo(int32_t orientation)
{
    // Saved before _curOrientation is overwritten, because the view is told both where it turns to
    // and where it turns from.
    const int32_t old = _curOrientation;
    _curOrientation = orientation;
    if (SedgeView* view = sedgeView())
        view->willRotateToOrientation(orientation, old);
}

void SedgeAppController::interfaceDidChangeOrientationFrom(int32_t)
{
    if (SedgeView* view = sedgeView())
        view->didRotate();
}

void SedgeAppController::applicationDidBecomeActive()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationDidBecomeActive()\n");
    // Queued rather than done here, so it follows a snapshot step still waiting from the resign.
    // If both run after a quick return, the first sees inactive false and adds nothing, and this
    // one finds nothing to remove.
    OnMainQueue([](SedgeAppController& self) { self.removeSnapshotView(); });
    NotificationCenter::Default().Post(UIApplicationDidBecomeActiveNotification);
    if (engineReady)
    {
        // Resumed only when the shell paused it: a pause the scripts chose stays.
        if (m_Engine.IsPaused() && !wasPausedBeforeResign)
        {
            m_Engine.QueueResumeMessage();
            m_Engine.SetPaused(false);
        }
        // A movie the system stopped while the application was away plays on.
        if (wasPausedBeforeResign)
            m_Engine.TryResumeMovie();
        m_Engine.SetFocus(true);
    }
    else if (!startScheduled)
    {
        // startScheduled is not reset in the start itself, so becoming active twice before the
        // first tick schedules one start. m_StartPending is what the tick consumes.
        startScheduled = true;
        m_StartPending = true;
    }
    inactive = false;
}

// Called from the tick that finds m_StartPending. The flag is cleared first so that the next tick
// goes on to normal frames. Graphics come before the display list and the scene, and showGameUI
// needs renderingReady set by then, or no surface is made.
void SedgeAppController::startSedge()
{
    m_StartPending = false;
    if (engineReady)
        ErrorString("[SedgeAppController startSedge:] called after Sedge has been initialized");
    m_Engine.StartEngineGraphics();
    m_Engine.updateDisplayListCacheInSedge();
    m_Engine.StartFirstScene();
    showGameUI();
    m_Engine.createDisplayLink();
    // A value of zero or less makes the callback read the engine's current target rate, so the
    // pacing is set even if no rate change was ever reported.
    callbackFramerateChange(-1);
    m_Engine.SetFocus(true);
}

void SedgeAppController::callbackPresent(const SedgeFrameStats&)
{
    // A frame run outside the display link, or one while inactive, is not shown.
    if (suppressPresent || inactive)
        return;
    // Counts just the frames that are shown; suppressed and inactive ones have already returned.
    ++*m_Presents;
    DisplayManager::Instance().present();
}

void SedgeAppController::RunSuppressedFrame()
{
    // While this is set, callbackPresent drops the frame, so it is run but neither counted nor
    // presented. It is reset even when a paused or finished player skips the step.
    suppressPresent = true;
    if (!m_Engine.IsPaused() && !m_Finished)
    {
        ++m_FramesRun;
        m_Engine.FrameStep();
    }
    suppressPresent = false;
}

void SedgeAppController::showGameUI()
{
    // The orientation is settled before the surface is made, so the surface matches it.
    // engineReady is still false here, so a turn skips the wait for the GPU.
    checkOrientationRequest();
    recreateRenderingSurface();
    engineReady = true;
    // The first frame draws under the launch screen, which goes once it is there.
    RunSuppressedFrame();
    m_Engine.hideLaunchScreen();
}

// Pauses the player unless it was already paused or the settings choose custom background
// behaviour. The order carries the work: the earlier pause state is recorded first, the pause
// message is queued, one last frame delivers it, and only then is the player paused, since repaint
// skips the frame of a paused player.
void SedgeAppController::applicationWillResignActive()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationWillResignActive()\n");
    NotificationCenter::Default().Post(UIApplicationWillResignActiveNotification);
    if (engineReady)
    {
        m_Engine.SetFocus(false);
        wasPausedBeforeResign = m_Engine.IsPaused();
        if (!wasPausedBeforeResign && !m_Engine.UsesCustomBackgroundBehavior())
        {
            // The message goes out in one more frame, then the player pauses.
            m_Engine.QueuePauseMessage();
            repaint();
            m_Engine.SetPaused(true);
            // Runs at a later tick, after inactive has been set. It gives up if the application
            // has come back by then or a snapshot is already up.
            OnMainQueue([](SedgeAppController& self) {
                if (!self.inactive || self._snapshotView != nullptr)
                    return;
                self._snapshotView = self.createSnapshotView();
                if (self._snapshotView != nullptr)
                    self.m_Engine.addSubviewToRootView(self._snapshotView);
            });
        }
    }
    // Set last: callbackPresent refuses frames while inactive, so setting it earlier would keep
    // the final frame off the screen.
    inactive = true;
}

// Defers a step to the main queue, which repaintDisplayLink drains. The weak pointer expires with
// the controller, so a step left in the queue after its destruction is skipped instead of using a
// dead object. A step is a plain function and gets the controller as its argument.
void SedgeAppController::OnMainQueue(void (*step)(SedgeAppController&))
{
    std::weak_ptr<bool> alive = m_Alive;
    NSOperationQueue::mainQueue().addOperationWithBlock([this, alive, step] {
        if (!alive.expired())
            step(*this);
    });
}

void SedgeAppController::removeSnapshotView()
{
    if (_snapshotView == nullptr)
        return;
    m_Engine.removeFromSuperview(_snapshotView);
    _snapshotView = nullptr;
}

void SedgeAppController::windowDidLoseFocus()
{
    if (m_Finished)
        return;
    PrintConsole("-> the window lost the focus; the game runs on in the background\n");
    if (engineReady)
        m_Engine.SetFocus(false);
}

// Just tells listeners; the pause and the snapshot were already handled on resigning active.
void SedgeAppController::applicationDidEnterBackground()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationDidEnterBackground()\n");
    NotificationCenter::Default().Post(UIApplicationDidEnterBackgroundNotification);
}

void SedgeAppController::applicationWillEnterForeground()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationWillEnterForeground()\n");
    NotificationCenter::Default().Post(UIApplicationWillEnterForegroundNotification);
    // Before the engine is ready there is no surface to renew; showGameUI makes the first one.
    if (engineReady)
        m_Engine.recreateRenderingSurfaceIfNeeded();
}

void SedgeAppController::applicationDidReceiveMemoryWarning()
{
    if (m_Finished)
        return;
    PrintConsole("WARNING -> applicationDidReceiveMemoryWarning()\n");
    NotificationCenter::Default().Post(UIApplicationDidReceiveMemoryWarningNotification);
    if (engineReady)
        m_Engine.LowMemory();
}

// Listeners hear of the end while the engine still runs. Sensors are stopped even if the engine
// never became ready. m_Finished then turns later lifecycle events and ticks into no-ops, so the
// shutdown is not repeated.
void SedgeAppController::applicationWillTerminate()
{
    if (m_Finished)
        return;
    PrintConsole("-> applicationWillTerminate()\n");
    NotificationCenter::Default().Post(UIApplicationWillTerminateNotification);
    if (engineReady)
        m_Engine.ShutdownEngine();
    m_Engine.StopSensors();
    inactive = true;
    m_Finished = true;
}

// Ends ticks and lifecycle handling through the flags alone; it posts no notification and does not
// shut the engine down.
void SedgeAppController::QuitApplication()
{
    inactive = true;
    m_Finished = true;
}

// Orientation and surface come first so that the frame is drawn at the right shape. Everything
// before the frame step also runs while the player is paused, so the keyboard and screen requests
// are still served. A request raised during the frame waits for the next repaint.
void SedgeAppController::repaint()
{
    checkOrientationRequest();
    m_Engine.recreateRenderingSurfaceIfNeeded();
    m_Engine.processKeyboard();
    m_Engine.ApplyScreenRequests();
    if (!m_Engine.IsPaused() && !m_Finished)
    {
        ++m_FramesRun;
        m_Engine.FrameStep();
    }
}

// The queue is drained before the activity test, which lets the snapshot step queued on resigning
// run while the application is inactive. A tick that starts the engine returns straight away, as
// showGameUI has already run a frame.
void SedgeAppController::repaintDisplayLink()
{
    if (m_Finished)
        return;
    // The main run loop's pass before the tick: blocks the platform kits queued
    // for the main thread (their answers) run here.
    NSOperationQueue::mainQueue().RunPendingOperations();
    if (m_StartPending)
    {
        startSedge();
        return;
    }
    if (!engineReady || inactive)
        return;
    repaint();
    // inactive is tested again because the frame itself may have ended the application through
    // QuitApplication.
    if (!inactive && pumpInputAfterFrame)
        m_Engine.processTouchEvents();
}

void SedgeAppController::callbackFramerateChange(int32_t fps)
{
    // An unset maximum counts as 60.
    const int32_t max = m_MaximumFramesPerSecond > 0 ? m_MaximumFramesPerSecond : 60;
    if (fps <= 0)
        fps = SedgeTargetFrameRate();
    // Touches are pumped again after the frame when the target reaches the display's maximum on
    // more than one processor. With a maximum of 60, a target of 30 gives no pump and a preferred
    // rate of 30; a target of 120 gives the pump and is capped to 60.
    pumpInputAfterFrame = fps >= max && SedgeGetProcessorCount() > 1;
    m_PreferredFramesPerSecond = std::min(max, fps);
}

// --- View handling ---------------------------------------------------------------------

SedgeViewControllerBase* SedgeAppController::createRootViewControllerForOrientation(int32_t orientation)
{
    // Slot 0 belongs to the auto-rotating controller, so 0 is refused here too and portrait is
    // used instead.
    if (orientation < 1 || orientation > 4)
    {
        ErrorString("Bad UIInterfaceOrientation provided");
        orientation = 1;
    }
    // Made on first use and kept, so asking again returns the same pointer;
    // checkOrientationRequest relies on that when it compares controllers.
    if (_viewControllerForOrientation[orientation] == nullptr)
        _viewControllerForOrientation[orientation] = createSedgeViewControllerForOrientation(orientation);
    return _viewControllerForOrientation[orientation];
}

SedgeViewControllerBase* SedgeAppController::createSedgeViewControllerDefault() { return new SedgeDefaultViewController(); }

// Visits every controller made so far, not just the root, so one shown later has also been told of
// the change.
void SedgeAppController::executeForEveryViewController(const std::function<void(SedgeViewControllerBase*)>& block)
{
    for (SedgeViewControllerBase* controller : _viewControllerForOrientation)
        if (controller != nullptr)
            block(controller);
}

void SedgeAppController::notifyHideHomeButtonChange()
{
    executeForEveryViewController([](SedgeViewControllerBase* c) { c->setNeedsUpdateOfHomeIndicatorAutoHidden(); });
}

void SedgeAppController::notifyDeferSystemGesturesChange()
{
    executeForEveryViewController([](SedgeViewControllerBase* c) { c->setNeedsUpdateOfScreenEdgesDeferringSystemGestures(); });
}

// Chooses the controller for launch: slot 0 for automatic rotation, else the one for the effective
// orientation, with an unknown 0 treated as portrait. The slot keeps ownership.
SedgeViewControllerBase* SedgeAppController::createRootViewController()
{
    if (SedgeIsAutorotationRequested())
    {
        if (_viewControllerForOrientation[0] == nullptr)
            _viewControllerForOrientation[0] = createSedgeViewControllerDefault();
        return _viewControllerForOrientation[0];
    }
    const int32_t effective = SedgeEffectiveOrientation();
    return createRootViewControllerForOrientation(effective >= 1 && effective <= 4 ? effective : 1);
}

// A null controller leaves the current one in place. The will-step runs while _rootController is
// still the old one; the did-step runs after the switch.
void SedgeAppController::transitionToViewController(SedgeViewControllerBase* controller)
{
    if (controller == nullptr)
        return;
    willTransitionToViewController(controller, _rootController);
    _rootController = controller;
    ++m_Transitions;
    didTransitionToViewController(controller, _rootController);
}

void SedgeAppController::didTransitionToViewController(SedgeViewControllerBase* controller, SedgeViewControllerBase*)
{
    SedgeView* view = sedgeView();
    // The auto-rotating controller shows the view as its window's shape has it.
    int32_t orientation = controller->AppearOrientation();
    // Without a view the last known orientation is kept.
    if (orientation == 0)
        orientation = view != nullptr ? view->contentOrientation() : _curOrientation;
    if (view != nullptr)
    {
        view->willRotateToOrientation(orientation, view->contentOrientation());
        view->didRotate();
    }
    _curOrientation = orientation;
}

// Turns to a fixed orientation by switching controllers, with the keyboard's start and finish
// calls around the whole change. _curOrientation is already the new value during the transition,
// so the old one is held in a local.
void SedgeAppController::orientInterface(int32_t orientation)
{
    // The frame in flight finishes on the old surface before the turn.
    if (engineReady)
        SedgeWaitForGPU();
    KeyboardDelegate::StartReorientation();
    const int32_t old = _curOrientation;
    interfaceWillChangeOrientationTo(orientation);
    transitionToViewController(createRootViewControllerForOrientation(orientation));
    interfaceDidChangeOrientationFrom(old);
    KeyboardDelegate::FinishReorientation();
}

// Carries out a waiting orientation request or a change of the allowed set, at the start of each
// repaint and once before the first frame. A changed set matters only under automatic rotation;
// with a fixed orientation it is simply cleared.
void SedgeAppController::checkOrientationRequest()
{
    const bool pending = SedgeIsOrientationRequestPending();
    const bool changed = SedgeOrientationMaskChanged();
    const bool automatic = SedgeIsAutorotationRequested();
    if (!pending && !changed)
        return;
    bool carryOut = pending;
    if (changed && automatic)
    {
        // The controller can stay if it is the root and the current orientation is still allowed.
        // At orientation 3 the bit is 8: a mask of 10 (1 and 3) keeps it, while a mask of 18 (1
        // and 4) gives 0 and has it replaced.
        if (_rootController != nullptr && _rootController == _viewControllerForOrientation[0] &&
            (SedgeAutorotationMask() & (1u << _curOrientation)) != 0)
            ++m_RotationAttempts;
        else
        {
            // The auto-rotating controller cannot serve the current orientation: a new one.
            if (_viewControllerForOrientation[0] == _rootController)
                _rootController = nullptr;
            // _rootController was cleared first if it pointed here, so it does not dangle, and the
            // comparison further down sees a different controller and makes the transition.
            delete _viewControllerForOrientation[0];
            _viewControllerForOrientation[0] = createSedgeViewControllerDefault();
            carryOut = true;
        }
    }
    if (carryOut)
    {
        if (automatic)
        {
            if (_viewControllerForOrientation[0] == nullptr)
                _viewControllerForOrientation[0] = createSedgeViewControllerDefault();
            if (_rootController != _viewControllerForOrientation[0])
                transitionToViewController(_viewControllerForOrientation[0]);
            ++m_RotationAttempts;
        }
        else
        {
            // Gives the requested orientation because the request is still waiting. If its
            // controller is already the root, nothing turns.
            const int32_t o = SedgeEffectiveOrientation();
            if (o >= 1 && o <= 4 && _rootController != _viewControllerForOrientation[o])
                orientInterface(o);
        }
    }
    // Must come last: once the request is cleared, SedgeEffectiveOrientation answers with the
    // current orientation and the requested one is lost.
    SedgeClearOrientationRequest();
}
