#pragma once
// The UIKit pieces the platform kits hand to the shell: images (pixels in
// memory, readable as PNG) and view controllers presenting one another. A
// desktop window shows no platform controller: presenting one records it and
// tells it it appeared, so that the kit behind it can finish its work.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class UIImage
{
public:
    // Rows from the top, four bytes a pixel (RGBA).
    UIImage(int32_t width, int32_t height, std::vector<uint8_t> rgba)
        : m_Width(width), m_Height(height), m_Pixels(std::move(rgba))
    {
    }
    double width() const { return m_Width; }
    double height() const { return m_Height; }
    const std::vector<uint8_t>& pixels() const { return m_Pixels; }

private:
    int32_t m_Width;
    int32_t m_Height;
    std::vector<uint8_t> m_Pixels;
};
typedef std::shared_ptr<const UIImage> UIImagePtr;

// The image as PNG bytes; empty when it has no pixels or cannot be encoded.
std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image);

class UIViewController
{
public:
    virtual ~UIViewController() = default;

    // The controller this one shows over itself, until dismissed.
    void presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
        std::function<void()> completion = nullptr);
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    UIViewController* presentedViewController() const { return m_Presented.get(); }

protected:
    virtual void viewDidAppear(bool) {}

private:
    std::shared_ptr<UIViewController> m_Presented;
};
