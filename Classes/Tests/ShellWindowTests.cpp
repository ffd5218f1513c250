/*
 * Opens real SDL windows, draws with OpenGL ES and checks the pixels just before they are swapped
 * to the screen. A test names a display, opens a SedgeView, installs its hooks and only then
 * creates the master context, since the context presents through those hooks. A before-swap
 * callback copies the window into a Readback that the expectations index. Hooks, context, graphics
 * device and display list are process-wide, so tests take them down again, context before window.
 * Other tests cover window fitting, closing, resizing, the launch screen with its activity
 * indicator, and the mouse as a touch.
 */
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/DisplayManager.h"
#include "Classes/LaunchScreen.h"
#include "Classes/ShellInput.h"
#include "Classes/Tests/ShellTestEvents.h"
#include "Classes/ShellWindow.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Without a display the window goes to SDL's offscreen driver; under Xvfb it is an X11 window.
void NameADisplay()
{
    // An empty DISPLAY counts as unset, while the other two variables count as soon as they exist.
    // SDL reads the driver name when its video part starts, so this has to run before the first
    // question about a display.
    const char* x11 = std::getenv("DISPLAY");
    if (!(x11 && *x11) && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

// The size must be filled in before the callback runs. The pixels stay empty until a present, then
// hold four bytes each, with the bottom row first as OpenGL returns them.
struct Readback
{
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;
};

void ReadWindow(void* user)
{
    Readback* r = static_cast<Readback*>(user);
    GLint previous = 0;
    // The read binding is saved and put back, because this runs in the middle of a present that
    // may still rely on it.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    // Framebuffer 0 is the window's own back buffer. Its content is undefined after a swap, which
    // is why the copy is taken before it.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // A 64 x 48 window needs 64 x 48 x 4 = 12288 bytes. The factors are widened first so the
    // product is computed in size_t.
    r->pixels.assign(size_t(r->width) * size_t(r->height) * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, r->width, r->height, GL_RGBA, GL_UNSIGNED_BYTE, r->pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
}

// A 64 x 48 window whose context's display framebuffer is presented into it, and
// the window's pixels as they are just before the swap.
struct PresentedWindow
{
    // Open() gives the window pointers into this object, so it must stay where it is while the
    // window is open.
    SedgeView window;
    int32_t width = 0;
    int32_t height = 0;
    Readback readback;
    ::testing::AssertionResult Open(const char* title)
    {
        NameADisplay();
        // Failures come back as a result instead of ending the test here, so the caller's
        // ASSERT_TRUE shows SDL's message and stops the test.
        if (!SedgeView::DisplayAvailable() || !window.Open(title, 64, 48, true))
            return ::testing::AssertionFailure() << SDL_GetError();
        // On a dense display the drawable has more pixels than the 64 x 48 asked for, so tests use
        // these members and not the requested numbers.
        window.GetSizeInPixels(width, height);
        // Must come before the context, which is created for the window these hooks describe.
        SetShellWindowGLES(&window.GetGLESHooks());
        if (width <= 0 || !CreateMasterGraphicsContext(kShellRenderingAPIGLES3))
            return ::testing::AssertionFailure() << "no context for a " << width << " x " << height << " window";
        readback.width = width;
        readback.height = height;
        window.SetBeforeSwapCallback(&ReadWindow, &readback);
        return ::testing::AssertionSuccess();
    }
    // y counts from the bottom row. In a window 64 pixels wide, (1, 1) is byte (1 x 64 + 1) x 4 =
    // 260. Valid only after a present has filled the readback.
    const uint8_t* At(int32_t x, int32_t y) const { return &readback.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
    // Runs also when an assertion leaves the test early or Open() stopped halfway. The callback
    // goes first because it points into this object, and the window closes last because the
    // context still belongs to it until destroyed.
    ~PresentedWindow()
    {
        window.SetBeforeSwapCallback(nullptr, nullptr);
        DestroyMasterGraphicsContext();
        SetShellWindowGLES(nullptr);
        window.Close();
    }
};

TEST(ShellWindow, PresentShowsTheDisplayFramebufferInTheWindow)
{
    PresentedWindow presented;
    ASSERT_TRUE(presented.Open("test"));
    SedgeView& window = presented.window;
    const int32_t width = presented.width, height = presented.height;
    EXPECT_GE(window.GetContentScale(), 1.0f);
    EXPECT_GT(window.GetRefreshRate(), 0);
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    EXPECT_EQ(width, display.width);
    EXPECT_EQ(height, display.height);

    glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The display framebuffer is unbound before the present, which therefore has to find its
    // source by itself.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SedgePresentFrameGLES(FrameStatisticsGLES());
    // Shows that the callback ran, and guards the indexing that follows.
    ASSERT_EQ(size_t(width) * size_t(height) * 4, presented.readback.pixels.size());
    const uint8_t* center = presented.At(width / 2, height / 2);
    EXPECT_EQ(255, center[0]);
    // 0.5 lies between two byte values, 127 and 128, so either rounding is accepted.
    EXPECT_NEAR(128, center[1], 1);
    EXPECT_EQ(0, center[2]);
    // The context can be released and made current again (the render thread's hand-over).
    ReleaseGraphicsContext();
    EXPECT_TRUE(MakeMasterGraphicsContextCurrent());
    // Being current again is not enough: it has to be the master context and not some other one.
    EXPECT_EQ(GetMasterGraphicsContext(), SedgeCurrentContext());
}

// The engine renders at half the window's size: present blits the frame onto the
// whole window, scaled, its left and right halves where they were.
TEST(ShellWindow, ARenderingSizeBelowTheWindowsIsBlitScaledOntoTheWholeWindow)
{
    PresentedWindow presented;
    ASSERT_TRUE(presented.Open("scaled"));
    const int32_t width = presented.width, height = presented.height;
    // In a 64 x 48 window the engine now draws 32 x 24 pixels, so each drawn pixel covers 2 x 2 in
    // the window.
    ASSERT_TRUE(ResizeDisplayFramebufferGLES(width / 2, height / 2));
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    ASSERT_EQ(width / 2, display.width);

    glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
    // A clear obeys the scissor, which makes it a way to fill the left half red and the right half
    // green without a shader.
    glEnable(GL_SCISSOR_TEST);
    const struct { int32_t x; float red, green; } halves[] = {{0, 1.0f, 0.0f}, {display.width / 2, 0.0f, 1.0f}};
    for (const auto& half : halves)
    {
        glScissor(half.x, 0, display.width / 2, display.height);
        glClearColor(half.red, half.green, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // A small box is left switched on. A blit is clipped by the scissor too, so a present that
    // ignored this state would change only 5 x 6 pixels of the window. The checks at the end
    // require the box to be back afterwards.
    glScissor(3, 4, 5, 6);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    SedgePresentFrameGLES(FrameStatisticsGLES());
    ASSERT_EQ(size_t(width) * size_t(height) * 4, presented.readback.pixels.size());
    // window pixel -> red, green
    const struct { int32_t x, y; uint8_t red, green; } cases[] = {
        {width / 4, height / 2, 255, 0}, {1, 1, 255, 0}, {3 * width / 4, height / 2, 0, 255}, {width - 1, height - 1, 0, 255},
    };
    // The points lie in the middle of each half and next to two opposite corners, so a blit that
    // covered only part of the window or swapped the sides would miss at least one.
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.red, presented.At(c.x, c.y)[0]) << c.x << "," << c.y;
        EXPECT_EQ(c.green, presented.At(c.x, c.y)[1]) << c.x << "," << c.y;
    }
    // The device's scissor is as it was.
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(3, box[0]);
    glDisable(GL_SCISSOR_TEST);
}

// Builds a program that paints white wherever it draws. The caller owns it and deletes it while
// the context is still current.
GLuint WhiteProgram()
{
    const char* vertex = "#version 300 es\nin vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    const char* fragment = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    auto compile = [](GLenum kind, const char* text) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        return shader;
    };
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    // Attribute locations take effect at link time, so this has to stand before glLinkProgram().
    // The drawing code feeds its corners to location 0.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    return program;
}

// Pixels strictly between black and white along the drawn triangle's diagonal edge.
int32_t BlendedEdgePixels(const Readback& r)
{
    // Looks at the red byte of each pixel only, which is enough for a white shape on black. The
    // margins of 8 at both ends keep slightly inexact black and white from counting as blended.
    int32_t blended = 0;
    for (size_t i = 0; i < r.pixels.size(); i += 4)
        if (r.pixels[i] > 8 && r.pixels[i] < 247)
            ++blended;
    return blended;
}

TEST(ShellWindow, AMultisampledDisplayIsResolvedBeforeItIsShownAndWritten)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable()) << SDL_GetError();
    SedgeView window;
    ASSERT_TRUE(window.Open("msaa", 64, 48, true));
    // The sample count is process-wide, so it is set to a known value before the display
    // framebuffer is made.
    SetDisplaySampleCountGLES(1);
    SetShellWindowGLES(&window.GetGLESHooks());
    ASSERT_TRUE(CreateMasterGraphicsContext(kShellRenderingAPIGLES3));
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    // Kept to compare later: code that holds the framebuffer's name must still be right after the
    // sample count changes.
    const uint32_t framebuffer = display.framebuffer;
    const GLuint program = WhiteProgram();
    Readback readback;
    readback.width = display.width;
    readback.height = display.height;
    window.SetBeforeSwapCallback(&ReadWindow, &readback);
    // A triangle over the lower left half: its hypotenuse crosses pixels.
    auto drawFrame = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
        glViewport(0, 0, display.width, display.height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f};
        glUseProgram(program);
        // With no array buffer bound, the attribute pointer refers to the corners in client
        // memory. They are read at the draw call, so the array only has to live until then.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        SedgePresentFrameGLES(FrameStatisticsGLES());
    };
    drawFrame();
    // The control case: with one sample a pixel is either inside or outside, so no grey may
    // appear.
    EXPECT_EQ(0, BlendedEdgePixels(readback));

    // Four samples from the next frame on, under the same framebuffer name.
    SetDisplaySampleCountGLES(4);
    // The new count is picked up by a present, so one is made before the display's record is
    // checked.
    SedgePresentFrameGLES(FrameStatisticsGLES());
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    if (maxSamples < 2)
        GTEST_SKIP() << "the context offers no multisampling";
    EXPECT_EQ(framebuffer, display.framebuffer);
    // The context may offer fewer than four samples, in which case its maximum is used.
    EXPECT_EQ(std::min<GLint>(4, maxSamples), display.sampleCount);
    EXPECT_NE(0u, display.resolveFramebuffer);
    // Asks OpenGL for the renderbuffer's real sample count, so the record is not just compared
    // with itself.
    GLint samples = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, display.colorRenderbuffer);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_SAMPLES, &samples);
    EXPECT_EQ(display.sampleCount, samples);
    // An unset or empty variable falls back to /tmp. The process ID in the name keeps test runs at
    // the same time from writing the same file.
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string image = std::string(base && *base ? base : "/tmp") + "/msaa-present-" + std::to_string(getpid()) + ".png";
    SetPresentImagePathGLES(image.c_str());
    int32_t resolved = 0;
    // The lambda captures nothing, so it converts to the plain function pointer the hook takes,
    // and the counter travels as the user pointer. The hook is removed right after the frame
    // because the counter is a local.
    SetFrameResolvedHookGLES([](void* count) { ++*static_cast<int32_t*>(count); }, &resolved);
    drawFrame();
    SetFrameResolvedHookGLES(nullptr, nullptr);
    SetPresentImagePathGLES("");
    // The window and the image file both need the resolved frame, but it must be resolved only
    // once.
    EXPECT_EQ(1, resolved);
    // The window shows the resolved frame: the edge is blended, the inside white.
    EXPECT_GT(BlendedEdgePixels(readback), 0);
    // Pixel (2, 2) from the lower left corner lies well inside the triangle, away from the blended
    // edge.
    const uint8_t* inside = &readback.pixels[(size_t(2) * size_t(readback.width) + 2) * 4];
    EXPECT_EQ(255, inside[0]);
    // Catches an invalid resolve, for instance a blit between buffers whose sample counts do not
    // fit together.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    FILE* written = std::fopen(image.c_str(), "rb");
    ASSERT_NE(nullptr, written);
    // Seeking to the end makes ftell() return the file's size; the image's content is not checked.
    std::fseek(written, 0, SEEK_END);
    EXPECT_GT(std::ftell(written), 0);
    std::fclose(written);
    std::remove(image.c_str());

    // Back to one sample: the resolve buffers go.
    SetDisplaySampleCountGLES(1);
    // The present at the end of this frame makes the change, so the edge is only checked after a
    // second frame, which is drawn with one sample from the start.
    drawFrame();
    EXPECT_EQ(1, display.sampleCount);
    EXPECT_EQ(0u, display.resolveFramebuffer);
    drawFrame();
    EXPECT_EQ(0, BlendedEdgePixels(readback));
    glDeleteProgram(program);
    DestroyMasterGraphicsContext();
    SetShellWindowGLES(nullptr);
    window.Close();
}

// The window takes the phone's 9:16 shape at the largest size the area holds.
TEST(ShellWindow, ThePortraitShapeIsTheLargestThatTheAreaHolds)
{
    struct Case
    {
        int32_t width, height, fittedWidth, fittedHeight;
    };
    const Case cases[] = {
        {1280, 720, 405, 720},   // a landscape screen: the height decides
        {1920, 1080, 607, 1080}, // 1080 x 9 / 16 = 607.5, never wider than the area holds
        {450, 1000, 450, 800},   // a tall narrow area: the width decides
        {1080, 1920, 1080, 1920},
        {0, 0, 1, 1},            // no area at all still gives a window
    };
    for (const Case& c : cases)
    {
        // Both results are set to 0 first, so a call that wrote nothing would fail even the row
        // without an area, which expects 1 x 1.
        int32_t w = 0, h = 0;
        SedgeView::FitPortrait(c.width, c.height, w, h);
        EXPECT_EQ(w, c.fittedWidth) << c.width << " x " << c.height;
        EXPECT_EQ(h, c.fittedHeight) << c.width << " x " << c.height;
    }
}

// Opened, and again after it was made larger than its display, the window lies
// inside the display's usable area at the portrait shape that area holds.
TEST(ShellWindow, TheWindowFitsTheUsableAreaOfItsDisplay)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable());
    SedgeView window;
    ASSERT_TRUE(window.OpenPortrait("test"));
    SDL_Rect area {};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window.Handle()), &area), 0) << SDL_GetError();
    int top = 0, left = 0, bottom = 0, right = 0;
    // Where the window system cannot tell the borders, the window is treated as having none.
    if (SDL_GetWindowBordersSize(window.Handle(), &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    // The largest size left for the window's content once its borders are taken off the usable
    // area.
    const int32_t room[2] = {area.w - left - right, area.h - top - bottom};
    // The body ends by spoiling the window's place and size and refitting it, so the second pass
    // checks the refitted window with the same expectations.
    for (const char* when : {"opened", "refitted"})
    {
        SCOPED_TRACE(when);
        int32_t x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(window.Handle(), &x, &y);
        window.GetSizeInPoints(w, h);
        // SDL's position is that of the content, so the border is taken off at the left and top
        // and added at the right and bottom.
        EXPECT_GE(x - left, area.x);
        EXPECT_GE(y - top, area.y);
        EXPECT_LE(x + w + right, area.x + area.w);
        EXPECT_LE(y + h + bottom, area.y + area.h);
        // 9:16 to the pixel, and as large as the area holds: it fills its height or its width.
        EXPECT_LE(std::abs(w * 16 - h * 9), 16);
        EXPECT_TRUE(h == room[1] || w == room[0]) << w << " x " << h << " in " << room[0] << " x " << room[1];
        // Twice the area's size and 40 points beyond its corner, so refitting has to correct both
        // the size and the position.
        SDL_SetWindowSize(window.Handle(), area.w * 2, area.h * 2);
        SDL_SetWindowPosition(window.Handle(), area.x - 40, area.y - 40);
        window.FitToDisplay();
    }
    window.Close();
    // A window with a tallest size (a screenshot's) keeps it where the area holds it, refitted too.
    SedgeView shot;
    ASSERT_TRUE(shot.OpenPortrait("shot", 320));
    for (int pass = 0; pass < 2; ++pass)
    {
        int32_t w = 0, h = 0;
        shot.GetSizeInPoints(w, h);
        // With room for 320 the window is 180 x 320; in a lower area the area's height decides
        // instead.
        EXPECT_EQ(h, std::min(320, room[1])) << pass;
        EXPECT_EQ(w, h * 9 / 16) << pass;
        // Neither the right shape nor the right size, so the second pass shows that the tallest
        // size is remembered after opening.
        SDL_SetWindowSize(shot.Handle(), 100, 100);
        shot.FitToDisplay();
    }
    shot.Close();
}

TEST(ShellWindow, ClosingTheWindowArrivesAsTerminate)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable());
    SedgeView window;
    ASSERT_TRUE(window.Open("test", 32, 32, true));
    SDL_Event close {};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The event names the window it is for, as one from the window system would.
    close.window.windowID = window.WindowID();
    SDL_PushEvent(&close);
    SDL_Event e;
    bool terminated = false;
    // Opening a window can queue events of its own, so the whole queue is drained and a terminate
    // anywhere in it counts.
    while (SDL_PollEvent(&e))
        terminated |= LifecycleEventForSDLEvent(e) == ShellLifecycleEvent::kTerminate;
    EXPECT_TRUE(terminated);
    window.Close();
}

TEST(ShellInput, TheMouseIsFingerZeroWhileAButtonIsHeld)
{
    FixedScreen screen;
    // Installed before the input starts and taken out at the end, because the screen is a local
    // object.
    SetScreenManagerForTests(&screen);
    // The view is 50 x 100 points on a screen of 100 x 200 pixels, so touch positions are doubled.
    SetTouchViewBounds(50.0f, 100.0f);
    InitInput();
    ShellInput input;
    input.HandleEvent(Mouse(SDL_MOUSEMOTION, 10, 10)); // hover: no touch
    UpdateTouchesForFrame();
    EXPECT_EQ(0, GetTouchCount());
    float hx = 0, hy = 0;
    // The hover position stays in window points: 10 remains 10, without the doubling.
    ASSERT_TRUE(input.GetHoverPosition(hx, hy));
    EXPECT_FLOAT_EQ(10.0f, hx);

    // x becomes 25 x 2 = 50. y is doubled and counted from the bottom: 200 - 50 = 150.
    input.HandleEvent(Mouse(SDL_MOUSEBUTTONDOWN, 25, 25));
    UpdateTouchesForFrame();
    TouchRecord touch;
    ASSERT_EQ(1, GetTouchCount());
    ASSERT_TRUE(GetTouchRecord(0, touch));
    EXPECT_EQ(0, touch.fingerId);
    EXPECT_EQ(kTouchBegan, touch.phase);
    EXPECT_FLOAT_EQ(50.0f, touch.position.x);
    EXPECT_FLOAT_EQ(150.0f, touch.position.y);
    // Five points to the right are ten pixels of movement. An update follows each event because
    // one update stands for one frame, and the phases are only visible frame by frame.
    input.HandleEvent(Mouse(SDL_MOUSEMOTION, 30, 25));
    UpdateTouchesForFrame();
    ASSERT_TRUE(GetTouchRecord(0, touch));
    EXPECT_EQ(kTouchMoved, touch.phase);
    EXPECT_FLOAT_EQ(10.0f, touch.deltaPosition.x);
    input.HandleEvent(Mouse(SDL_MOUSEBUTTONUP, 30, 25));
    // The ended touch stays readable for this one frame and is gone after the next update.
    UpdateTouchesForFrame();
    ASSERT_TRUE(GetTouchRecord(0, touch));
    EXPECT_EQ(kTouchEnded, touch.phase);
    UpdateTouchesForFrame();
    EXPECT_EQ(0, GetTouchCount());
    ShutdownInput();
    SetScreenManagerForTests(nullptr);
}

TEST(ShellWindowLaunchScreen, TheLaunchImageFillsTheWindowTopSideUp)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable()) << SDL_GetError();
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = std::string(base && *base ? base : "/tmp") + "/launch-" + std::to_string(getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    // 4 x 4: the top half red, the bottom half blue.
    std::vector<uint8_t> rgba(4 * 4 * 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // PNG rows run from the top, so rows 0 and 1 are the upper, red half.
            uint8_t* p = &rgba[size_t(y * 4 + x) * 4];
            p[0] = y < 2 ? 255 : 0, p[1] = 0, p[2] = y < 2 ? 0 : 255, p[3] = 255;
        }
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 4;
    image.format = PNG_FORMAT_RGBA;
    // A row stride of 0 tells libpng that the rows follow each other without gaps.
    ASSERT_TRUE(png_image_write_to_file(&image, (folder + "/LaunchImage.png").c_str(), 0, rgba.data(), 0, nullptr));

    SedgeView window;
    ASSERT_TRUE(window.Open("launch", 64, 48, true));
    SetShellWindowGLES(&window.GetGLESHooks());
    ASSERT_TRUE(CreateMasterGraphicsContext(kShellRenderingAPIGLES3));
    OrientationMask mask;
    mask.landscapeLeft = mask.landscapeRight = true;
    // A folder without an image must fail and leave the launch screen unshown, so the successful
    // call below starts from a clean state.
    EXPECT_FALSE(SedgeShowLaunchScreen(window, folder + "/missing", mask));
    EXPECT_FALSE(SedgeLaunchScreenShown());

    Readback r;
    window.GetSizeInPixels(r.width, r.height);
    // Set before the call, because showing the launch screen presents a frame at once and the
    // readback comes from it.
    window.SetBeforeSwapCallback(&ReadWindow, &r);
    ASSERT_TRUE(SedgeShowLaunchScreen(window, folder, mask));
    EXPECT_TRUE(SedgeLaunchScreenShown());
    ASSERT_EQ(size_t(r.width) * size_t(r.height) * 4, r.pixels.size());
    // The readback starts at the bottom, so the window's top row is row height - 1. An image drawn
    // upside down would swap the two colors.
    const uint8_t* top = &r.pixels[(size_t(r.height - 1) * size_t(r.width) + size_t(r.width / 2)) * 4];
    const uint8_t* bottom = &r.pixels[size_t(r.width / 2) * 4];
    EXPECT_EQ(255, top[0]);
    EXPECT_EQ(0, top[2]);
    EXPECT_EQ(0, bottom[0]);
    EXPECT_EQ(255, bottom[2]);
    SedgeHideLaunchScreen();
    EXPECT_FALSE(SedgeLaunchScreenShown());
    window.SetBeforeSwapCallback(nullptr, nullptr);
    DestroyMasterGraphicsContext();
    SetShellWindowGLES(nullptr);
}
}

// Resizing the window: the device's next present gives the display framebuffer
// and the back buffer the window's new size.
TEST(ShellWindowResize, TheBackBufferFollowsTheWindowsSize)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable()) << SDL_GetError();
    SedgeView window;
    ASSERT_TRUE(window.Open("resize", 64, 48, true));
    SetShellWindowGLES(&window.GetGLESHooks());
    // The rendering API is chosen and the device type registered before the device is created,
    // which sets up the context itself; this test never creates one by hand.
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    SetPresentImagePathGLES("");
    RegisterGfxDeviceGLES();
    SetGfxThreadingMode(0);
    GfxDevice* device = CreateGfxDeviceForRenderer(kGfxRendererOpenGLES3x, 0);
    ASSERT_NE(nullptr, device);
    SetMainGfxDevice(device);
    int32_t width = 0, height = 0;
    window.GetSizeInPixels(width, height);
    ASSERT_EQ(width, device->GetBackBufferColorSurface()->width);

    SDL_SetWindowSize(window.Handle(), width + 40, height + 30);
    // A window system may apply the new size later, so events are pumped for up to 100 rounds of 5
    // ms, about half a second, until it arrives.
    for (int i = 0; i < 100; ++i)
    {
        SDL_PumpEvents();
        int32_t w = 0, h = 0;
        window.GetSizeInPixels(w, h);
        if (w == width + 40 && h == height + 30)
            break;
        SDL_Delay(5);
    }
    int32_t newWidth = 0, newHeight = 0;
    window.GetSizeInPixels(newWidth, newHeight);
    ASSERT_EQ(width + 40, newWidth);
    // Until a present the display keeps its size; after it the back buffer has the new one.
    EXPECT_EQ(width, GetDisplayFramebufferGLES().width);
    device->PresentFrame();
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    EXPECT_EQ(newWidth, display.width);
    EXPECT_EQ(newHeight, display.height);
    EXPECT_EQ(newWidth, device->GetBackBufferColorSurface()->width);
    EXPECT_EQ(newHeight, device->GetBackBufferColorSurface()->height);
    EXPECT_EQ(newHeight, device->GetBackBufferDepthSurface()->height);
    // The far corner, outside the old size, holds what is drawn there.
    glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
    EXPECT_EQ(GLenum(GL_FRAMEBUFFER_COMPLETE), glCheckFramebufferStatus(GL_FRAMEBUFFER));
    glDisable(GL_SCISSOR_TEST);
    // Viewport and scissor are reset because the device may have left its own. The pixel read
    // below lies outside the old size, so it can only turn green if the storage really grew.
    glViewport(0, 0, newWidth, newHeight);
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    uint8_t corner[4] = {};
    glReadPixels(newWidth - 1, newHeight - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    EXPECT_EQ(255, corner[1]);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The main display's record names the device's back buffers as what the
    // engine draws into; the window's own buffer has no engine surface.
    ResetDisplayListForTests();
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({1}, 1);
    displays.mainDisplay()->createWithWindow(&window);
    displays.mainDisplay()->recreateSurface(RenderingSurfaceParams());
    const SedgeDisplaySurfaceGLES& record = displays.mainDisplay()->surface();
    EXPECT_EQ(device->GetBackBufferColorSurface(), record.renderColorSurface);
    EXPECT_EQ(device->GetBackBufferDepthSurface(), record.renderDepthSurface);
    EXPECT_EQ(nullptr, record.systemColorBuffer);
    EXPECT_EQ(&window, record.eaglLayer);
    // The record points at surfaces the device owns, so it is released before the device shuts
    // down.
    displays.ReleaseRenderSurfaces();
    displays.Reset();
    ResetDisplayListForTests();

    ShutdownGfxDevice();
    // These settings outlive the device, so they are put back for the tests that follow.
    SetApiGfxDevice(nullptr);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    SetShellWindowGLES(nullptr);
    window.Close();
}

// The main display shows the window: each rebuild of its surface takes the
// window's drawable as the display's size, with no one setting it by hand.
TEST(ShellWindowResize, TheMainDisplaysSurfaceTakesTheWindowsSizeAtEachRebuild)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable()) << SDL_GetError();
    SedgeView window;
    ASSERT_TRUE(window.Open("display", 64, 48, true));
    SetSelectedRenderingAPI(kShellRenderingAPIGLES3);
    ResetDisplayListForTests();
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({1}, 1);
    DisplayConnection* main = displays.mainDisplay();
    ASSERT_NE(nullptr, main);
    // No graphics context exists in this test: the size has to come from the window alone.
    main->createWithWindow(&window);
    int32_t width = 0, height = 0;
    window.GetSizeInPixels(width, height);
    EXPECT_EQ(width, main->screenSize().width);
    main->recreateSurface(RenderingSurfaceParams());
    EXPECT_EQ(uint32_t(width), main->surface().displayWidth);

    SDL_SetWindowSize(window.Handle(), width + 40, height + 20);
    int32_t newWidth = 0, newHeight = 0;
    // Waits for the width only, and the assertion after the loop stops the test if it never
    // arrives.
    for (int i = 0; i < 100 && newWidth != width + 40; ++i)
    {
        SDL_PumpEvents();
        window.GetSizeInPixels(newWidth, newHeight);
        SDL_Delay(5);
    }
    ASSERT_EQ(width + 40, newWidth);
    // The changed size must show up in the plan as a rebuild of the display's buffers, and in both
    // the display size and the rendering size of the record.
    const SurfaceRebuildPlan plan = main->recreateSurface(RenderingSurfaceParams());
    EXPECT_TRUE(plan.displayBuffers);
    EXPECT_EQ(uint32_t(newWidth), main->surface().displayWidth);
    EXPECT_EQ(uint32_t(newHeight), main->surface().renderHeight);
    EXPECT_EQ(apiOpenGLES3, main->surface().api);
    displays.Reset();
    ResetDisplayListForTests();
    window.Close();
}

TEST(ShellWindowLaunchScreen, TheActivityIndicatorSpinsOverTheLaunchImageOnly)
{
    NameADisplay();
    ASSERT_TRUE(SedgeView::DisplayAvailable()) << SDL_GetError();
    const char* base = std::getenv("SEDGE_TEST_TMP");
    const std::string folder = std::string(base && *base ? base : "/tmp") + "/indicator-" + std::to_string(getpid());
    std::system(("mkdir -p '" + folder + "'").c_str());
    // An opaque black image: only alpha is set to 255, so a bright pixel can only come from the
    // indicator.
    std::vector<uint8_t> black(4 * 4 * 4, 0);
    for (size_t i = 3; i < black.size(); i += 4)
        black[i] = 255;
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 4;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, (folder + "/LaunchImage.png").c_str(), 0, black.data(), 0, nullptr));
    SedgeView window;
    ASSERT_TRUE(window.Open("indicator", 120, 100, true));
    SetShellWindowGLES(&window.GetGLESHooks());
    ASSERT_TRUE(CreateMasterGraphicsContext(kShellRenderingAPIGLES3));
    int32_t width = 0, height = 0;
    window.GetSizeInPixels(width, height);

    // Without a launch screen the indicator exists but is drawn nowhere; no style, no indicator.
    EXPECT_FALSE(SedgeShowActivityIndicator(-1, 1.0f));
    EXPECT_EQ(nullptr, SedgeGetActivityIndicator());
    ASSERT_TRUE(SedgeShowActivityIndicator(1, 1.0f));
    ASSERT_NE(nullptr, SedgeGetActivityIndicator());
    EXPECT_FALSE(SedgeGetActivityIndicator()->HasParent());
    // The indicator has to go first, because showing one while another exists is refused, as the
    // second call further down confirms.
    SedgeHideActivityIndicator();

    OrientationMask mask;
    mask.landscapeLeft = mask.landscapeRight = true;
    ASSERT_TRUE(SedgeShowLaunchScreen(window, folder, mask));
    Readback readback;
    readback.width = width;
    readback.height = height;
    // Set after the launch image was presented, so a filled readback proves that showing the
    // indicator presents a frame of its own.
    window.SetBeforeSwapCallback(&ReadWindow, &readback);
    ASSERT_TRUE(SedgeShowActivityIndicator(0, 1.0f));
    EXPECT_FALSE(SedgeShowActivityIndicator(2, 1.0f));
    const ActivityIndicator* indicator = SedgeGetActivityIndicator();
    ASSERT_NE(nullptr, indicator);
    EXPECT_TRUE(indicator->HasParent());
    EXPECT_EQ(37, indicator->side);
    EXPECT_FLOAT_EQ(float(width) / 2.0f, indicator->centerX);
    EXPECT_FLOAT_EQ(float(height) / 2.0f, indicator->centerY);
    ASSERT_EQ(size_t(width) * size_t(height) * 4, readback.pixels.size());
    // The lit spoke sits straight above the centre at time 0; the corner keeps the image.
    auto pixel = [&](int32_t x, int32_t yFromTop) {
        // Turns a row counted from the top into the readback's, which counts from the bottom: row
        // 0 becomes height - 1.
        return &readback.pixels[(size_t(height - 1 - yFromTop) * size_t(width) + size_t(x)) * 4];
    };
    // 37 x 0.35 is 12.95, cut to 12 pixels above the centre. The centre itself must stay black,
    // since the spokes leave it open.
    EXPECT_EQ(255, pixel(width / 2, height / 2 - int32_t(37 * 0.35f))[0]);
    EXPECT_EQ(0, pixel(2, 2)[0]);
    EXPECT_EQ(0, pixel(width / 2, height / 2)[0]);
    // The launch screen's controller allows what it was shown with.
    ASSERT_NE(nullptr, SedgeGetSplashScreenController());
    // The two landscape flags of the mask combine to 24, with no portrait flag among them.
    EXPECT_EQ(8u | 16u, SedgeGetSplashScreenController()->supportedInterfaceOrientations());
    // A window that changes size keeps the indicator at its centre.
    SDL_SetWindowSize(window.Handle(), width + 40, height + 20);
    int32_t newWidth = 0, newHeight = 0;
    for (int i = 0; i < 100 && newWidth != width + 40; ++i)
    {
        SDL_PumpEvents();
        window.GetSizeInPixels(newWidth, newHeight);
        SDL_Delay(5);
    }
    ASSERT_EQ(width + 40, newWidth);
    // The centre is worked out again when the launch screen is redrawn, not when the window
    // changes. A width of 160 pixels puts it at 80.
    SedgeRedrawLaunchScreen(0.5);
    EXPECT_FLOAT_EQ(float(newWidth) / 2.0f, SedgeGetActivityIndicator()->centerX);
    EXPECT_FLOAT_EQ(float(newHeight) / 2.0f, SedgeGetActivityIndicator()->centerY);
    SedgeHideActivityIndicator();
    EXPECT_EQ(nullptr, SedgeGetActivityIndicator());
    SedgeHideLaunchScreen();
    // The controller lives only as long as the launch screen is shown.
    EXPECT_EQ(nullptr, SedgeGetSplashScreenController());
    window.SetBeforeSwapCallback(nullptr, nullptr);
    DestroyMasterGraphicsContext();
    SetShellWindowGLES(nullptr);
    window.Close();
}
