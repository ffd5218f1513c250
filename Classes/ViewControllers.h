#pragma once
// The view controllers the game's view is shown under. Which one is the root
// decides the orientations the window may take: the auto-rotating controller
// when the engine asks for automatic rotation, else one that allows a single
// orientation. Orientation numbers: 1 portrait, 2 portrait upside down,
// 3 landscape right, 4 landscape left; an orientation's mask is 1 << number.
#include <cstdint>

class SedgeViewControllerBase
{
public:
    virtual ~SedgeViewControllerBase() = default;
    virtual uint32_t supportedInterfaceOrientations() const = 0;
    // The orientation the view takes when it appears (0: the device's).
    virtual int32_t AppearOrientation() const { return 0; }
    bool shouldAutorotate() const { return true; }
    bool Supports(int32_t orientation) const
    {
        return orientation >= 1 && orientation <= 4 && (supportedInterfaceOrientations() & (1u << orientation)) != 0;
    }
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
