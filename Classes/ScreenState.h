#pragma once
// The screen as the shell reports it to the engine: the display's size and
// orientation, the safe area and cut-outs, the size the engine renders at,
// the requests and events the shell raises between frames for the engine to
// deliver at a fixed point of its frame, and the system facts the engine asks for.
// Main thread only.
#include <cstdint>
#include <string>

// Orientation numbers: 1 portrait, 2 portrait upside down, 3 landscape left,
// 4 landscape right, 0 unknown.

// Sets the display's size and orientation; an orientation that contradicts the
// display's shape is corrected (a portrait on a wide display becomes landscape).
// The screen the engine sees takes the requested rendering size, else the display's.
// Returns the orientation kept.
int32_t SedgeSetDisplayOrientation(uint32_t displayWidth, uint32_t displayHeight, int32_t orientation);
void SedgeSetSafeArea(float x, float y, float width, float height);
// Cut-outs in the display's pixels as the device holds it, turned to the engine's orientation.
void SedgeSetScreenCutouts(const float* x, const float* y, const float* width, const float* height, int32_t count);
void SedgeSetScreenSize(int32_t width, int32_t height);
// The main display's size in pixels, as last reported (whatever size was requested).
void SedgeGetDisplaySize(int32_t* width, int32_t* height);
// The requested orientation while a request waits, else the current one.
int32_t SedgeEffectiveOrientation();
// A script's rendering size; fitted to the shape of the effective orientation.
void SedgeSetRequestedScreenSize(int32_t width, int32_t height);
void SedgeGetRequestedScreenSize(int32_t* width, int32_t* height);
// A script's orientation request: automatic rotation (5) always, others only
// when the supported mask (bit 1 << orientation) has them; the requested size
// is fitted either way. True when the request was taken.
bool SedgeRequestScreenOrientation(int32_t orientation, uint32_t supportedMask);
bool SedgeIsOrientationRequestPending();
bool SedgeIsAutorotationRequested();
// The set of orientations allowed for automatic rotation changed.
bool SedgeOrientationMaskChanged();
// Orientation 1-4 is in the screen's automatic-rotation set.
bool SedgeIsAutorotationAllowed(int32_t orientation);
// The shell acted on the request: pending, the mask change and the requested
// orientation are cleared.
void SedgeClearOrientationRequest();
void ResetScreenStateForTests();

// What delivery reaches: set by the player.
struct ScreenEventTargets
{
    void (*displaysChanged)() = nullptr;
    void (*applicationPause)(bool paused) = nullptr;
    void (*showKeyboard)() = nullptr;
    void (*hideHomeButtonChanged)() = nullptr;
    void (*deferSystemGesturesChanged)() = nullptr;
};
void SetScreenEventTargets(const ScreenEventTargets& targets);

void SedgeQueueDisplaysChanged();
void SedgeQueuePauseEvent();
void SedgeQueueResumeEvent();
void SedgeQueueKeyboardShow();
void SedgeQueueHideHomeButtonChange();
void SedgeQueueDeferSystemGesturesChange();
bool SedgePauseEventQueued();
bool SedgeResumeEventQueued();
// In the engine's frame: displays changed (also when the display list changed),
// pause, resume. Each delivered flag is cleared.
void SedgeDeliverScreenEvents();
// In the shell's repaint: keyboard, home button, system gestures.
void SedgeApplyScreenRequests();

bool SedgeHideHomeButtonSetting();
int32_t SedgeDeferSystemGesturesSetting();

// System information.
std::string SedgeOperatingSystemString();
// Whether a loaded library other than the program has the name in its path.
bool SedgeFrameworkLinked(const char* name);
// "major.minor.patch" as major * 10000 + minor * 100 + patch; 0 when unreadable.
int32_t SedgeOSVersionNumberFrom(const char* version);
int32_t SedgeOSVersionNumber();
std::string SedgeProcessorType();
int32_t SedgeProcessorFrequency();
int32_t SedgePhysicalMemoryMB();
// The smallest power of two not below the physical memory, a quarter of it.
int32_t SedgeGraphicsMemoryMBFor(int32_t physicalMB);
int32_t SedgeGraphicsMemoryMB();
std::string SedgeSystemLanguage();
bool SedgeSupportsVibration();
bool SedgeSupportsFeature();
struct AdvertisingInfo
{
    std::string identifier;
    bool trackingEnabled = false;
};
void SedgeFillAdvertisingInfo(AdvertisingInfo& info);
// "<contents>/Frameworks/<name>.bundle" when it exists, else the name; a name
// that is a path or climbs out is returned as it is.
std::string SedgePluginBundlePathIn(const std::string& contents, const std::string& name);
std::string SedgePluginBundlePath(const std::string& name);
