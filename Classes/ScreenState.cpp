/*
 * Keeps one record of the display size, screen size and orientation, and passes changes on to the
 * screen manager and the cameras. A reported display change is checked against the display's
 * shape, combined with the size that scripts asked for, and then pushed out; cutouts are placed
 * using the size and orientation recorded by that step, so it has to come first. Orientation
 * requests stay pending in the same record until they are cleared. Events are queued as flags and
 * handed to the registered targets by two separate passes, one for display and pause events and
 * one for interface requests. The remaining functions answer questions about the device, the
 * system and plugin bundles, with fallbacks for missing values.
 */
#include "Classes/ScreenState.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "Classes/ApplicationFacts.h"
#include "Classes/DeviceServices.h"
#include "Classes/DisplayManager.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
struct ScreenState
{
    // The main display's size in pixels.
    struct
    {
        uint32_t width = 0;
        uint32_t height = 0;
    } displaySize;
    // Follows the requested size when there is one, otherwise the display size, so it can differ
    // from displaySize.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    float safeArea[4] = {0, 0, 0, 0};
    // 1 and 2 are portrait, 3 and 4 landscape, and 0 means no usable orientation was reported.
    int32_t currentOrientation = 0;
    // Zero or less in either dimension means no size was requested.
    int32_t requestedWidth = 0;
    int32_t requestedHeight = 0;
    // Takes 1 to 4, or 5 for autorotation. It counts only while orientationRequestPending is set.
    int32_t requestedOrientation = 0;
    bool autorotationRequested = false;
    bool orientationRequestPending = false;
};

// One flag per kind of event, so queueing the same kind twice before delivery gives one call, and
// the order of queueing is not kept.
struct QueuedEvents
{
    bool displaysChanged = false;
    bool pause = false;
    bool resume = false;
    bool keyboard = false;
    bool homeButton = false;
    bool systemGestures = false;
};

ScreenState s_Screen;
QueuedEvents s_Queued;
ScreenEventTargets s_Targets;

// Gives null both when there is no screen manager and when it is of another type, so callers test
// the result.
ScreenManagerIPhone* PlatformScreen() { return dynamic_cast<ScreenManagerIPhone*>(GetScreenManagerPtr()); }

// A requested size always has the shape of the orientation.
void FitRequestedSize(int32_t orientation)
{
    // These are references, so the swap below changes the stored request itself.
    int32_t& w = s_Screen.requestedWidth;
    int32_t& h = s_Screen.requestedHeight;
    if (w <= 0 || h <= 0)
        return;
    // Orientations 0 and 5 are neither portrait nor landscape and leave the size alone. A request
    // of 1920 by 1080 becomes 1080 by 1920 for orientation 1.
    const bool portrait = orientation == 1 || orientation == 2;
    const bool landscape = orientation == 3 || orientation == 4;
    if ((portrait && h < w) || (landscape && w < h))
        std::swap(w, h);
}

void PushScreenSize()
{
    // A size that is not positive is held back from the manager, but the cameras are still told.
    if (ScreenManagerIPhone* screen = PlatformScreen(); screen != nullptr && s_Screen.screenWidth > 0 && s_Screen.screenHeight > 0)
        screen->SetRenderingSize(s_Screen.screenWidth, s_Screen.screenHeight);
    // Cameras that follow the screen's shape take the new one.
    if (RenderManager* cameras = GetRenderManagerPtr())
        cameras->OnScreenResized();
}
}

int32_t SedgeSetDisplayOrientation(uint32_t w, uint32_t h, int32_t o)
{
    s_Screen.displaySize.width = w;
    s_Screen.displaySize.height = h;
    s_Screen.currentOrientation = o;
    // With no usable orientation the display size is recorded, while the screen size and the
    // managers keep what they had.
    if (o == 0)
        return 0;
    // The measured shape wins over the reported orientation: 1920 by 1080 reported as 1 is treated
    // as 3. A square display keeps the reported value.
    if (w > h && (o == 1 || o == 2))
        s_Screen.currentOrientation = o == 1 ? 3 : 4;
    else if (w < h && (o == 3 || o == 4))
        s_Screen.currentOrientation = o == 3 ? 2 : 1;
    // Must come before the screen size is chosen, so that a request made in the other shape is
    // turned first.
    FitRequestedSize(s_Screen.currentOrientation);
    s_Screen.screenWidth = s_Screen.requestedWidth > 0 ? s_Screen.requestedWidth : int32_t(w);
    s_Screen.screenHeight = s_Screen.requestedHeight > 0 ? s_Screen.requestedHeight : int32_t(h);
    if (ScreenManagerIPhone* screen = PlatformScreen())
    {
        // Density and refresh rate are read back and passed on again, because this call brings a
        // new size only.
        const ScreenResolution native = screen->GetDisplayResolution();
        screen->SetPhysicalScreen(int32_t(w), int32_t(h), screen->GetDPI(), native.refreshRate);
        screen->SetCurrentOrientation(s_Screen.currentOrientation);
    }
    PushScreenSize();
    return s_Screen.currentOrientation;
}

void SedgeSetSafeArea(float x, float y, float width, float height)
{
    s_Screen.safeArea[0] = x;
    s_Screen.safeArea[1] = y;
    s_Screen.safeArea[2] = width;
    s_Screen.safeArea[3] = height;
    if (ScreenManagerIPhone* screen = PlatformScreen())
        screen->SetPhysicalSafeArea(Rectf(x, y, width, height));
}

void SedgeSetScreenCutouts(const float* x, const float* y, const float* width, const float* height, int32_t count)
{
    std::vector<Rectf> cutouts;
    // Cutouts arrive in the frame of orientation 1 and are turned into the current one, using the
    // display size as already rotated.
    const float W = float(s_Screen.displaySize.width), H = float(s_Screen.displaySize.height);
    for (int32_t i = 0; i < count && x && y && width && height; ++i)
    {
        // Quarter turns swap width and height. On an 800 by 400 display, a cutout at (150, 0)
        // sized 100 by 30 becomes (770, 150) sized 30 by 100 for orientation 3, and (0, 150) with
        // that same size for orientation 4.
        switch (s_Screen.currentOrientation)
        {
            case 2: cutouts.emplace_back(W - x[i] - width[i], H - y[i] - height[i], width[i], height[i]); break;
            case 3: cutouts.emplace_back(W - y[i] - height[i], x[i], height[i], width[i]); break;
            case 4: cutouts.emplace_back(y[i], H - x[i] - width[i], height[i], width[i]); break;
            default: cutouts.emplace_back(x[i], y[i], width[i], height[i]); break;
        }
    }
    // Null arrays or a count of zero give an empty list, which is still passed on and so replaces
    // the earlier cutouts.
    if (ScreenManagerIPhone* screen = PlatformScreen())
        screen->SetCutouts(cutouts);
}

void SedgeGetDisplaySize(int32_t* width, int32_t* height)
{
    *width = int32_t(s_Screen.displaySize.width);
    *height = int32_t(s_Screen.displaySize.height);
}

void SedgeSetScreenSize(int32_t width, int32_t height)
{
    s_Screen.screenWidth = width;
    s_Screen.screenHeight = height;
    PushScreenSize();
}

int32_t SedgeEffectiveOrientation()
{
    // A pending request counts ahead of the present orientation, so a size set right after a
    // rotation request is shaped for the coming orientation.
    return s_Screen.orientationRequestPending ? s_Screen.requestedOrientation : s_Screen.currentOrientation;
}

void SedgeSetRequestedScreenSize(int32_t width, int32_t height)
{
    s_Screen.requestedWidth = width;
    s_Screen.requestedHeight = height;
    FitRequestedSize(SedgeEffectiveOrientation());
}

void SedgeGetRequestedScreenSize(int32_t* width, int32_t* height)
{
    *width = s_Screen.requestedWidth;
    *height = s_Screen.requestedHeight;
}

bool SedgeRequestScreenOrientation(int32_t orientation, uint32_t supportedMask)
{
    // The mask holds orientation n at bit n, so orientation 3 tests the value 8. Autorotation, 5,
    // is accepted whatever the mask says.
    const bool supported = orientation == 5 || (orientation >= 1 && orientation <= 4 && (supportedMask & (1u << orientation)) != 0);
    if (!supported)
    {
        // A refused request leaves any earlier pending one in place, and the size is fitted to
        // whichever orientation still applies.
        FitRequestedSize(SedgeEffectiveOrientation());
        return false;
    }
    s_Screen.requestedOrientation = orientation;
    s_Screen.autorotationRequested = orientation == 5;
    s_Screen.orientationRequestPending = true;
    FitRequestedSize(orientation);
    return true;
}

bool SedgeIsOrientationRequestPending() { return s_Screen.orientationRequestPending; }
bool SedgeIsAutorotationRequested() { return s_Screen.autorotationRequested; }
bool SedgeOrientationMaskChanged()
{
    ScreenManagerIPhone* screen = dynamic_cast<ScreenManagerIPhone*>(GetScreenManagerPtr());
    return screen != nullptr && screen->OrientationMaskChanged();
}

bool SedgeIsAutorotationAllowed(int32_t orientation)
{
    ScreenManager* screen = GetScreenManagerPtr();
    // Here orientation n sits at bit n - 1, unlike the mask in SedgeRequestScreenOrientation:
    // orientation 3 tests the value 4. The range check also keeps the shift count from going
    // negative.
    return screen != nullptr && orientation >= 1 && orientation <= 4 &&
        (screen->GetAllowedOrientations() & (1u << (orientation - 1))) != 0;
}

// Pending, changed and the requested orientation: a change acted on once is not acted on again.
void SedgeClearOrientationRequest()
{
    // autorotationRequested is left alone, so it goes on describing the last accepted request.
    s_Screen.orientationRequestPending = false;
    s_Screen.requestedOrientation = 0;
    if (ScreenManagerIPhone* screen = dynamic_cast<ScreenManagerIPhone*>(GetScreenManagerPtr()))
        screen->ClearOrientationMaskChanged();
}

void ResetScreenStateForTests()
{
    // The system version and memory size cached in function statics are not reset by this.
    s_Screen = ScreenState();
    s_Queued = QueuedEvents();
    s_Targets = ScreenEventTargets();
}

// --- Deferred requests and events ---------------------------------------------

void SetScreenEventTargets(const ScreenEventTargets& targets) { s_Targets = targets; }

void SedgeQueueDisplaysChanged() { s_Queued.displaysChanged = true; }
void SedgeQueuePauseEvent() { s_Queued.pause = true; }
void SedgeQueueResumeEvent() { s_Queued.resume = true; }
void SedgeQueueKeyboardShow() { s_Queued.keyboard = true; }
void SedgeQueueHideHomeButtonChange() { s_Queued.homeButton = true; }
void SedgeQueueDeferSystemGesturesChange() { s_Queued.systemGestures = true; }
bool SedgePauseEventQueued() { return s_Queued.pause; }
bool SedgeResumeEventQueued() { return s_Queued.resume; }

void SedgeDeliverScreenEvents()
{
    // The display list's own change counts as a queued one.
    if (SedgeTakeDisplaysChanged())
        s_Queued.displaysChanged = true;
    if (s_Queued.displaysChanged)
    {
        // Each flag is cleared before its target is called, so an event queued from inside the
        // callback is kept for a later check. An event with no target is dropped.
        s_Queued.displaysChanged = false;
        if (s_Targets.displaysChanged)
            s_Targets.displaysChanged();
    }
    // Pause goes before resume, so when both are queued the target sees true and then false,
    // ending in the resumed state.
    if (s_Queued.pause)
    {
        s_Queued.pause = false;
        if (s_Targets.applicationPause)
            s_Targets.applicationPause(true);
    }
    if (s_Queued.resume)
    {
        s_Queued.resume = false;
        if (s_Targets.applicationPause)
            s_Targets.applicationPause(false);
    }
}

void SedgeApplyScreenRequests()
{
    if (s_Queued.keyboard)
    {
        s_Queued.keyboard = false;
        if (s_Targets.showKeyboard)
            s_Targets.showKeyboard();
    }
    if (s_Queued.homeButton)
    {
        s_Queued.homeButton = false;
        if (s_Targets.hideHomeButtonChanged)
            s_Targets.hideHomeButtonChanged();
    }
    if (s_Queued.systemGestures)
    {
        s_Queued.systemGestures = false;
        if (s_Targets.deferSystemGesturesChanged)
            s_Targets.deferSystemGesturesChanged();
    }
}

bool SedgeHideHomeButtonSetting()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr && settings->hideHomeButton;
}

int32_t SedgeDeferSystemGesturesSetting()
{
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->deferSystemGesturesMode : 0;
}

// --- System information ---------------------------------------------------------

std::string SedgeOperatingSystemString()
{
    const char* name = SedgeGetSystemName();
    const char* version = SedgeGetSystemVersion();
    return std::string(name ? name : "") + " " + (version ? version : "");
}

bool SedgeFrameworkLinked(const char* name)
{
    if (name == nullptr || *name == 0)
        return false;
    // Matches the name anywhere in an image's path, so a part of a name is enough.
    for (const core::string& path : SedgeLoadedImagePaths())
        if (path.find(name) != core::string::npos)
            return true;
    return false;
}

int32_t SedgeOSVersionNumberFrom(const char* version)
{
    int major = 0, minor = 0, patch = 0;
    // One number is enough, and missing parts stay 0: "17" gives 170000 and "17.4.1" gives 170401.
    if (version == nullptr || std::sscanf(version, "%d.%d.%d", &major, &minor, &patch) < 1)
        return 0;
    // Two digits each for minor and patch keep the parts from running into each other, so results
    // compare in version order.
    if (major < 0 || major > 9999 || minor < 0 || minor > 99 || patch < 0 || patch > 99)
        return 0;
    return major * 10000 + minor * 100 + patch;
}

int32_t SedgeOSVersionNumber()
{
    // Worked out on the first call and kept, including a 0 from a version that could not be read.
    static const int32_t number = SedgeOSVersionNumberFrom(SedgeGetSystemVersion());
    return number;
}

std::string SedgeProcessorType()
{
    struct utsname names {};
    if (uname(&names) != 0 || names.machine[0] == 0)
        return "UNKNOWN";
    return names.machine;
}

int32_t SedgeProcessorFrequency() { return 0; }

int32_t SedgePhysicalMemoryMB()
{
    static const int32_t mb = GetPhysicalMemoryMB();
    return mb;
}

int32_t SedgeGraphicsMemoryMBFor(int32_t physicalMB)
{
    if (physicalMB <= 0)
        return 0;
    // Rounds up to a power of two and takes a quarter: 3000 gives 4096 and then 1024, while an
    // exact 2048 gives 512. The 64-bit type lets the doubling pass the 32-bit limit for very large
    // inputs.
    int64_t power = 1;
    while (power < physicalMB)
        power <<= 1;
    return int32_t(power / 4);
}

int32_t SedgeGraphicsMemoryMB() { return SedgeGraphicsMemoryMBFor(SedgePhysicalMemoryMB()); }

std::string SedgeSystemLanguage()
{
    const char* language = SedgeGetPreferredLanguage();
    return language ? language : "en";
}

bool SedgeSupportsVibration() { return IsPhoneModel(); }
bool SedgeSupportsFeature() { return true; }

void SedgeFillAdvertisingInfo(AdvertisingInfo& info)
{
    const char* identifier = SedgeGetAdvertisingIdentifier();
    info.identifier = identifier ? identifier : "";
    info.trackingEnabled = SedgeIsAdvertisingTrackingEnabled();
}

std::string SedgePluginBundlePathIn(const std::string& contents, const std::string& name)
{
    // Names that are empty, hold a slash or are dot entries are returned unchanged, so the lookup
    // stays directly inside the Frameworks folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return name;
    const std::string path = contents + "/Frameworks/" + name + ".bundle";
    struct stat st {};
    // The full path is given only if something exists there; otherwise the caller gets the bare
    // name back.
    return stat(path.c_str(), &st) == 0 ? path : name;
}

std::string SedgePluginBundlePath(const std::string& name)
{
    const char* bundle = GetBundlePath();
    return SedgePluginBundlePathIn(bundle ? bundle : "", name);
}
