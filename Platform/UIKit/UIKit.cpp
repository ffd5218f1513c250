/*
 * Turns an image into PNG bytes and keeps track of which view controller is shown over another.
 * Nothing is drawn: presenting stores a shared pointer, tells the controller it appeared and runs
 * the completion, all before the call returns.
 */
#include "Platform/UIKit/UIKit.h"

#include <algorithm>

#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Graphics/Image/ImageDecoder.h"
#include "Runtime/Graphics/TextureFormat.h"

std::vector<uint8_t> UIImagePNGRepresentation(const UIImage& image)
{
    std::vector<uint8_t> png;
    const int32_t width = int32_t(image.width()), height = int32_t(image.height());
    // A pixel buffer that does not match the size, such as 60 bytes for 4 by 4 instead of 64,
    // gives an empty result, which keeps the row copies below in bounds.
    if (width <= 0 || height <= 0 || image.pixels().size() != size_t(width) * size_t(height) * 4)
        return png;
    // The encoder writes rows from the last stored one: store them bottom-up.
    std::vector<uint8_t> flipped(image.pixels().size());
    const size_t row = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(image.pixels().data() + size_t(y) * row, row, flipped.data() + size_t(height - 1 - y) * row);
    ImageReference reference(width, height, int32_t(row), kTexFormatRGBA32, flipped.data());
    const bool ok = EncodeImageToPNG(reference, &png, [](void* context, const void* data, size_t size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    });
    if (!ok)
        png.clear();
    return png;
}

void UIViewController::presentViewController(std::shared_ptr<UIViewController> controller, bool animated,
    std::function<void()> completion)
{
    // While one controller is shown, a second is ignored and its completion is not called.
    if (!controller || m_Presented)
        return;
    m_Presented = controller;
    controller->viewDidAppear(animated);
    if (completion)
        completion();
}

void UIViewController::dismissViewControllerAnimated(bool, std::function<void()> completion)
{
    m_Presented.reset();
    if (completion)
        completion();
}
