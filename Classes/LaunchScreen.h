#pragma once
// The launch screen: from the window's first appearance until the first frame,
// the window shows the launch image that best matches the screen, found by name
// ("<name>.png") in the application's resource folder, scaled to the window,
// with an optional activity indicator over it.
#include <cstdint>
#include <string>
#include <vector>

class SedgeView;

struct LaunchOrientationMask
{
    bool portrait = false;
    bool portraitUpsideDown = false;
    bool landscapeLeft = false;
    bool landscapeRight = false;
};

// "-Portrait" or "-Landscape" for an orientation (1-4) under the allowed set.
const char* LaunchOrientationSuffix(int32_t orientation, const LaunchOrientationMask& mask);
// The launch image names to try, best first, for an idiom (0 phone, 1 pad), the
// allowed orientations, the screen's size in points, its orientation and scale.
std::vector<std::string> LaunchImageNames(int32_t idiom, const LaunchOrientationMask& mask, float width, float height,
    int32_t orientation, float scale);

// Draws the first candidate found in `folder` into the window (its GL context
// current on this thread) and presents it. False when no image was shown.
bool SedgeShowLaunchScreen(SedgeView& window, const std::string& folder, const LaunchOrientationMask& mask);
void SedgeHideLaunchScreen();
bool SedgeLaunchScreenShown();
// Draws the shown launch screen again (with the activity indicator at the
// animation time given in seconds) and presents it.
void SedgeRedrawLaunchScreen(double seconds);

// The spinning activity indicator over the launch screen while the engine
// starts: style 0 large white, 1 white, 2 gray; a negative style shows none.
struct ActivityIndicatorState
{
    bool shown = false;
    bool hasParent = false; // drawn only over a shown launch screen
    int32_t style = 0;
    int32_t side = 0; // pixels
    float centerX = 0.0f;
    float centerY = 0.0f; // from the window's top
};
// False when the style is negative or an indicator is already shown.
bool SedgeShowActivityIndicator(int32_t style, float scale);
void SedgeHideActivityIndicator();
const ActivityIndicatorState* SedgeGetActivityIndicator();
