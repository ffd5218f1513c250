/*
 * Shows a launch image stretched over the window, with an optional spinning indicator on top,
 * until it is hidden. SedgeShowLaunchScreen derives candidate file names from the window's size,
 * scale and allowed orientations, keeps the first PNG that can be read and draws it at once.
 * SedgeRedrawLaunchScreen draws it again for a given time, which sets the indicator's phase. The
 * image, controller, indicator and shown flag are file-level state; the drawing needs a current GL
 * context.
 */
#include "Classes/LaunchScreen.h"

#include <GLES3/gl3.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "Classes/ApplicationFacts.h"
#include "Classes/ShellWindow.h"
#include "Platform/EGL/GLContextEGL.h"

namespace
{
bool s_Shown = false;

bool AllowsPortrait(const OrientationMask& m) { return m.portrait || m.portraitUpsideDown; }
bool AllowsLandscape(const OrientationMask& m) { return m.landscapeLeft || m.landscapeRight; }

std::string Format(const char* format, const char* a, const char* b = "", const char* c = "")
{
    // Results are cut at 127 characters. A format may use fewer than three strings, since printf
    // ignores surplus arguments.
    char buffer[128];
    std::snprintf(buffer, sizeof(buffer), format, a, b, c);
    return buffer;
}

// Reads a PNG as RGBA rows, top row first; bounded by the decoder's own checks.
bool ReadPNG(const std::string& path, std::vector<uint8_t>& pixels, int32_t& width, int32_t& height)
{
    png_image image;
    // The decoder requires the structure zeroed and its version set before the first call.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Asks the decoder to convert whatever the file holds to four bytes a pixel. At the largest
    // accepted size, 16384 by 16384, that makes 1 GiB, which still fits 32 bits.
    image.format = PNG_FORMAT_RGBA;
    // A launch image larger than any screen is refused before its pixels are allocated.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384)
    {
        png_image_free(&image);
        return false;
    }
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
    {
        png_image_free(&image);
        return false;
    }
    width = int32_t(image.width);
    height = int32_t(image.height);
    return true;
}
}

OrientationMask OrientationMaskFromNames(const std::vector<std::string>& names, bool listed)
{
    OrientationMask mask;
    // An absent list allows all four orientations, whereas a list that is present but empty allows
    // none.
    if (!listed)
    {
        mask.portrait = mask.portraitUpsideDown = mask.landscapeLeft = mask.landscapeRight = true;
        return mask;
    }
    auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
    mask.portrait = has("UIInterfaceOrientationPortrait");
    mask.portraitUpsideDown = has("UIInterfaceOrientationPortraitUpsideDown");
    // The system names landscape after the side the home button is on.
    mask.landscapeLeft = has("UIInterfaceOrientationLandscapeRight");
    mask.landscapeRight = has("UIInterfaceOrientationLandscapeLeft");
    return mask;
}

OrientationMask SedgeSupportedLaunchOrientations()
{
    const BundleInfo& info = SedgeGetBundleInfo();
    return OrientationMaskFromNames(info.supportedOrientations, info.listsOrientations);
}

uint32_t SplashScreenController::supportedInterfaceOrientations() const
{
    const OrientationMask& m = _supportedOrientations;
    // One bit for each orientation: both portraits give 2 + 4 = 6, and all four give 30.
    return (m.portrait ? 2u : 0u) | (m.portraitUpsideDown ? 4u : 0u) | (m.landscapeLeft ? 8u : 0u) | (m.landscapeRight ? 16u : 0u);
}

// The device's orientation counts only if the mask allows it. Orientation 1 with a landscape-only
// mask gives "-Landscape", orientation 3 with a portrait-only mask gives "-Portrait", and a mask
// that allows nothing gives "-Landscape".
const char* LaunchOrientationSuffix(int32_t orientation, const OrientationMask& mask)
{
    if ((orientation == 1 || orientation == 2) && AllowsPortrait(mask))
        return "-Portrait";
    if (((orientation == 3 || orientation == 4) && AllowsLandscape(mask)) || !AllowsPortrait(mask))
        return "-Landscape";
    return "-Portrait";
}

// The names come in order of preference, the most specific first and the plain "LaunchImage" last.
// For 414 by 736 points at scale 3 in portrait they are "LaunchImage-800-Portrait-736h@3x",
// "LaunchImage~736h", "LaunchImage@2x" and "LaunchImage".
std::vector<std::string> LaunchImageNames(int32_t idiom, const OrientationMask& mask, float width, float height,
    int32_t orientation, float scale)
{
    const char* suffix = LaunchOrientationSuffix(orientation, mask);
    std::vector<std::string> names;
    if (idiom == 1)
    {
        names.push_back(Format("LaunchImage%s%s%s~ipad", "-700", suffix, std::min(scale, 2.0f) <= 1.0f ? "" : "@2x"));
        names.push_back("LaunchImage");
        return names;
    }
    // The height decides first, then the width.
    float size = 0.0f;
    // The test for zero keeps the first match. A window 667 wide and 375 high finds nothing for
    // its height and then matches by width. Sizes must match exactly; others keep 0 and get just
    // the general names.
    for (float side : {height, width})
        for (float known : {568.0f, 667.0f, 736.0f, 812.0f})
            if (size == 0.0f && side == known)
                size = known;
    if (size == 568.0f)
    {
        names.push_back("LaunchImage-700-568h@2x");
        names.push_back("LaunchImage~568h");
    }
    else if (size == 667.0f)
    {
        if (scale < 2.0f)
            names.push_back("LaunchImage-800-667h");
        names.push_back("LaunchImage-800-667h@2x");
        names.push_back("LaunchImage~667h");
    }
    else if (size == 736.0f)
    {
        if (scale < 3.0f)
            names.push_back(Format("LaunchImage-800%s-736h", suffix));
        names.push_back(Format("LaunchImage-800%s-736h@3x", suffix));
        names.push_back("LaunchImage~736h");
    }
    else if (size == 812.0f)
    {
        if (scale < 3.0f)
            names.push_back(Format("LaunchImage-1100%s-2436h", suffix));
        names.push_back(Format("LaunchImage-1100%s-2436h@3x", suffix));
    }
    if (scale > 1.0f)
        names.push_back("LaunchImage@2x");
    names.push_back("LaunchImage");
    return names;
}

namespace
{
// What the launch screen shows until it is hidden: the image and its window.
struct SplashScreen
{
    struct ImageView
    {
        std::vector<uint8_t> image;
        int32_t width = 0;
        int32_t height = 0;
    };
    SedgeView* window = nullptr;
    ImageView m_ImageView;
    void FreeSubviews() { m_ImageView = ImageView(); }
};
SplashScreen s_View;
std::unique_ptr<SplashScreenController> s_Controller;
std::unique_ptr<ActivityIndicator> s_Indicator;

// Spokes of the indicator: squares around its centre, the lit one brightest.
void DrawIndicator(int32_t windowHeight, double seconds)
{
    if (s_Indicator == nullptr || !s_Indicator->HasParent())
        return;
    // Laid out again on every draw, so the indicator stays centred when the window changes size.
    s_Indicator->layoutSubviews();
    const ActivityIndicator& indicator = *s_Indicator;
    const float base = indicator.style == 2 ? 0.5f : 1.0f;
    // The sizes follow from the side in pixels: a side of 37 gives a radius of about 13 and
    // squares of 5, a side of 20 gives 7 and 2.
    const float radius = float(indicator.side) * 0.35f;
    const int32_t spoke = std::max(1, int32_t(float(indicator.side) * 0.14f));
    // Twelve steps a second, hence one turn a second: at 0.5 seconds spoke 6 is lit.
    const int32_t lit = int32_t(seconds * 12.0) % 12;
    glEnable(GL_SCISSOR_TEST);
    for (int32_t k = 0; k < 12; ++k)
    {
        // Spoke 0 is at the top and the numbers run clockwise, 30 degrees apart, with y growing
        // downwards.
        const float angle = float(k) * 3.14159265f / 6.0f;
        const float x = indicator.centerX + radius * std::sin(angle);
        const float y = indicator.centerY - radius * std::cos(angle);
        // Adding 12 keeps the remainder from going negative. With spoke 0 lit, spoke 0 has 1.0,
        // spoke 1 about 0.93 and spoke 11 about 0.27.
        const float fade = 1.0f - float((k - lit + 12) % 12) / 12.0f * 0.8f;
        const float c = base * fade;
        // The window's rows count from its bottom.
        glScissor(int32_t(x) - spoke / 2, windowHeight - int32_t(y) - spoke / 2, spoke, spoke);
        // A clear limited by the scissor box fills the square, so no shader or vertex data is
        // needed.
        glClearColor(c, c, c, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}
}

bool SedgeShowLaunchScreen(SedgeView& window, const std::string& folder, const OrientationMask& mask)
{
    if (!window.IsOpen() || SedgeCurrentContext() == kNoGLContext)
        return false;
    int32_t points[2] = {0, 0}, pixels[2] = {0, 0};
    window.GetSizeInPoints(points[0], points[1]);
    window.GetSizeInPixels(pixels[0], pixels[1]);
    if (pixels[0] <= 0 || pixels[1] <= 0)
        return false;
    // A square window counts as portrait.
    const int32_t orientation = points[1] >= points[0] ? 1 : 3;
    const std::vector<std::string> names =
        LaunchImageNames(0, mask, float(points[0]), float(points[1]), orientation, window.GetContentScale());

    // Built in a local first: if no image can be read, a launch screen already shown stays as it
    // was.
    SplashScreen view;
    SplashScreen::ImageView& image = view.m_ImageView;
    bool found = false;
    for (const std::string& name : names)
        if ((found = ReadPNG(folder + "/" + name + ".png", image.image, image.width, image.height)))
            break;
    if (!found)
        return false;
    view.window = &window;
    s_View = std::move(view);
    s_Controller = std::make_unique<SplashScreenController>(mask);
    // Must be set before the redraw, which returns at once while nothing is shown.
    s_Shown = true;
    SedgeRedrawLaunchScreen(0.0);
    return true;
}

void SedgeRedrawLaunchScreen(double seconds)
{
    if (!s_Shown || s_View.window == nullptr || !s_View.window->IsOpen())
        return;
    int32_t windowWidth = 0, windowHeight = 0;
    s_View.window->GetSizeInPixels(windowWidth, windowHeight);
    GLint previousRead = 0, previousDraw = 0, previousTexture = 0;
    GLfloat previousClear[4] = {0, 0, 0, 0};
    GLint previousScissor[4] = {0, 0, 0, 0};
    // The bindings, clear colour and scissor box are read before they are changed, and put back at
    // the end for whoever draws next in this context.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
    glGetIntegerv(GL_SCISSOR_BOX, previousScissor);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const SplashScreen::ImageView& image = s_View.m_ImageView;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.image.data());
    glGenFramebuffers(1, &framebuffer);
    // The image becomes the source of a blit, which scales it to the window without a shader. The
    // texture and framebuffer live for this one draw and are made again from the kept pixels next
    // time.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Remembered before DrawIndicator, which leaves the scissor test off. It is disabled here
    // because it would clip the blit too.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    // The image's first row is its top; the window's first row is its bottom.
    glBlitFramebuffer(0, 0, image.width, image.height, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    DrawIndicator(windowHeight, seconds);
    const ShellWindowGLES& hooks = s_View.window->GetGLESHooks();
    if (hooks.swap)
        hooks.swap(hooks.user);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    glScissor(previousScissor[0], previousScissor[1], previousScissor[2], previousScissor[3]);
    glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    // Deleted after the old bindings are back; deleting a bound object would reset its binding to
    // 0.
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
}

// Frees the pixels and forgets the window, after which redraws do nothing. The indicator is
// separate and is kept until SedgeHideActivityIndicator.
void SedgeHideLaunchScreen()
{
    s_Shown = false;
    s_View.FreeSubviews();
    s_View = SplashScreen();
    s_Controller.reset();
}

bool SedgeLaunchScreenShown() { return s_Shown; }
// Null while no launch screen is shown. The pointer lasts until the screen is hidden or another
// one is shown, which replaces the controller.
const SplashScreenController* SedgeGetSplashScreenController() { return s_Controller.get(); }

ActivityIndicator::ActivityIndicator(int32_t indicatorStyle, float scale) : style(indicatorStyle)
{
    // The side is in pixels: style 0 at scale 2 gives 74, another style at scale 1.5 gives 30. A
    // scale of zero or below counts as 1.
    side = int32_t(std::lround((style == 0 ? 37.0f : 20.0f) * (scale > 0.0f ? scale : 1.0f)));
}

void ActivityIndicator::show(const SedgeView* parent)
{
    _parent = parent;
    layoutSubviews();
}

void ActivityIndicator::layoutSubviews()
{
    // Without a parent there is nothing to centre in, and the old centre is kept.
    if (_parent == nullptr)
        return;
    int32_t width = 0, height = 0;
    _parent->GetSizeInPixels(width, height);
    centerX = float(width) * 0.5f;
    centerY = float(height) * 0.5f;
}

bool SedgeShowActivityIndicator(int32_t style, float scale)
{
    // There is one indicator at a time: a second request fails and leaves the first unchanged, so
    // a new style needs a hide first.
    if (style < 0 || s_Indicator != nullptr)
        return false;
    s_Indicator = std::make_unique<ActivityIndicator>(style, scale);
    // Its parent is the launch screen's view, when one is shown.
    const bool parented = s_Shown && s_View.window != nullptr;
    // With no launch screen the indicator exists without a parent; DrawIndicator skips it, yet the
    // call still answers true.
    s_Indicator->show(parented ? s_View.window : nullptr);
    if (parented)
        SedgeRedrawLaunchScreen(0.0);
    return true;
}

// Nothing is redrawn here, so spokes already on the window stay until it is next drawn.
void SedgeHideActivityIndicator() { s_Indicator.reset(); }

const ActivityIndicator* SedgeGetActivityIndicator() { return s_Indicator.get(); }
