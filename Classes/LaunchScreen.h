#pragma once
// The launch screen: from the window's first appearance until the first frame,
// the window shows the launch image that best matches the screen, found by name
// ("<name>.png") in the application's resource folder, scaled to the window.
#include <cstdint>
#include <string>
#include <vector>

class ShellWindow;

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
bool SedgeShowLaunchScreen(ShellWindow& window, const std::string& folder, const LaunchOrientationMask& mask);
void SedgeHideLaunchScreen();
bool SedgeLaunchScreenShown();
