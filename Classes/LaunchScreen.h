#pragma once
// The launch screen: from the window's first appearance until the first frame,
// the window shows the launch image that best matches the screen, found by name
// ("<name>.png") in the application's resource folder, scaled to the window,
// with an optional activity indicator over it.
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/ViewControllers.h"

class SedgeView;

struct OrientationMask
{
    bool portrait = false;
    bool portraitUpsideDown = false;
    bool landscapeLeft = false;
    bool landscapeRight = false;
};

// The orientations the bundle's "UISupportedInterfaceOrientations" lists (the
// system's names; its "LandscapeRight" is the device's landscape left). A
// bundle that lists none allows every one: a desktop window takes any shape.
OrientationMask OrientationMaskFromNames(const std::vector<std::string>& names, bool listed);
OrientationMask SedgeSupportedLaunchOrientations();

// The launch screen's controller: it allows what the bundle supports.
class SplashScreenController : public SedgeViewControllerBase
{
public:
    explicit SplashScreenController(const OrientationMask& supported) : _supportedOrientations(supported) {}
    uint32_t supportedInterfaceOrientations() const override;
    const OrientationMask& GetSupportedOrientations() const { return _supportedOrientations; }

private:
    OrientationMask _supportedOrientations;
};

// "-Portrait" or "-Landscape" for an orientation (1-4) under the allowed set.
const char* LaunchOrientationSuffix(int32_t orientation, const OrientationMask& mask);
// The launch image names to try, best first, for an idiom (0 phone, 1 pad), the
// allowed orientations, the screen's size in points, its orientation and scale.
std::vector<std::string> LaunchImageNames(int32_t idiom, const OrientationMask& mask, float width, float height,
    int32_t orientation, float scale);

// Draws the first candidate found in `folder` into the window (its GL context
// current on this thread) and presents it, under a SplashScreenController of
// the mask. False when no image was shown.
bool SedgeShowLaunchScreen(SedgeView& window, const std::string& folder, const OrientationMask& mask);
void SedgeHideLaunchScreen();
bool SedgeLaunchScreenShown();
// The shown launch screen's controller (null when none is shown).
const SplashScreenController* SedgeGetSplashScreenController();
// Draws the shown launch screen again (with the activity indicator at the
// animation time given in seconds) and presents it.
void SedgeRedrawLaunchScreen(double seconds);

// The spinning activity indicator over the launch screen while the engine
// starts: style 0 large white, 1 white, 2 gray; a negative style shows none.
class ActivityIndicator
{
public:
    ActivityIndicator(int32_t style, float scale);
    // Sits over the parent (the launch screen's window; null: drawn nowhere).
    void show(const SedgeView* parent);
    // Centred in the parent's bounds as they are now.
    void layoutSubviews();
    bool HasParent() const { return _parent != nullptr; }

    int32_t style = 0;
    int32_t side = 0; // pixels
    float centerX = 0.0f;
    float centerY = 0.0f; // from the window's top

private:
    const SedgeView* _parent = nullptr;
};
// False when the style is negative or an indicator is already shown.
bool SedgeShowActivityIndicator(int32_t style, float scale);
void SedgeHideActivityIndicator();
const ActivityIndicator* SedgeGetActivityIndicator();
