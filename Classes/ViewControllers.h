#pragma once
// The view controllers the game's view is shown under. Which one is the root
// decides the orientations the window may take: the auto-rotating controller
// when the engine asks for automatic rotation, else one that allows a single
// orientation. Orientation numbers: 1 portrait, 2 portrait upside down,
// 3 landscape right, 4 landscape left; an orientation's mask is 1 << number.
#include <cstdint>

#include "Platform/UIKit/UIKit.h"

class SedgeViewControllerBase : public UIViewController
{
public:
    virtual ~SedgeViewControllerBase() = default;
    virtual uint32_t supportedInterfaceOrientations() const = 0;
    // The orientation the view takes when it appears (0: the device's).
    virtual int32_t AppearOrientation() const { return 0; }
    bool shouldAutorotate() const { return true; }
    // The player settings' hide-home-indicator switch.
    bool prefersHomeIndicatorAutoHidden() const;
    // The edges whose system gestures wait for a second swipe, the settings'
    // mask bit for bit: 1 top, 2 left, 4 bottom, 8 right.
    uint32_t preferredScreenEdgesDeferringSystemGestures() const;
    // The window system is to read the two answers above again. A desktop
    // window has neither a home indicator nor edge gestures: the requests are
    // only counted.
    void setNeedsUpdateOfHomeIndicatorAutoHidden() { ++m_HomeIndicatorUpdates; }
    void setNeedsUpdateOfScreenEdgesDeferringSystemGestures() { ++m_SystemGestureUpdates; }
    int32_t GetHomeIndicatorUpdates() const { return m_HomeIndicatorUpdates; }
    int32_t GetSystemGestureUpdates() const { return m_SystemGestureUpdates; }
    bool Supports(int32_t orientation) const
    {
        return orientation >= 1 && orientation <= 4 && (supportedInterfaceOrientations() & (1u << orientation)) != 0;
    }

private:
    int32_t m_HomeIndicatorUpdates = 0;
    int32_t m_SystemGestureUpdates = 0;
};

// The union of the masks of the orientations the screen allows for automatic rotation.
uint32_t SedgeAutorotationMask();

class SedgeDefaultViewController : public SedgeViewControllerBase
{
public:
    uint32_t supportedInterfaceOrientations() const override { return SedgeAutorotationMask(); }
};

class SedgePortraitOnlyViewController : public SedgeViewControllerBase
{
public:
    uint32_t supportedInterfaceOrientations() const override { return 1u << 1; }
    int32_t AppearOrientation() const override { return 1; }
};

class SedgePortraitUpsideDownOnlyViewController : public SedgeViewControllerBase
{
public:
    uint32_t supportedInterfaceOrientations() const override { return 1u << 2; }
    int32_t AppearOrientation() const override { return 2; }
};

class SedgeLandscapeRightOnlyViewController : public SedgeViewControllerBase
{
public:
    uint32_t supportedInterfaceOrientations() const override { return 1u << 3; }
    int32_t AppearOrientation() const override { return 3; }
};

class SedgeLandscapeLeftOnlyViewController : public SedgeViewControllerBase
{
public:
    uint32_t supportedInterfaceOrientations() const override { return 1u << 4; }
    int32_t AppearOrientation() const override { return 4; }
};

// A fixed controller for orientation 1-4; null (with an error) for others.
SedgeViewControllerBase* createSedgeViewControllerForOrientation(int32_t orientation);
