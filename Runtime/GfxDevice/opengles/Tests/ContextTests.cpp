// The device's context handling: its main context, switches it is told of, and
// present on the display's own context whatever context is current.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>
#include <png.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"

using glestest::DeviceFixture;

namespace
{
std::vector<uint8_t> ReadPNG(const std::string& path, int32_t* width, int32_t* height)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    std::vector<uint8_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return pixels;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        pixels.clear();
    *width = int32_t(image.width);
    *height = int32_t(image.height);
    return pixels;
}

TEST(GLESContext, TheDeviceHoldsTheMainContextAndHearsOfSwitches)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3, 16, 16);
    ASSERT_NE(nullptr, fixture.device);
    const uint64_t main = SedgeMainContextGLES();
    ASSERT_NE(kNoGLContext, main);
    EXPECT_EQ(GetMasterGraphicsContext(), main);
    EXPECT_EQ(main, SedgeCurrentContext());
    EXPECT_EQ(main, fixture.Api().GetCurrentContext());

    const uint64_t other = SedgeCreateDisplayContext(kNoGLContext, kShellRenderingAPIGLES3);
    ASSERT_NE(kNoGLContext, other);
    {
        GLESContextScope scope(other);
        EXPECT_EQ(other, SedgeCurrentContext());
        EXPECT_EQ(other, fixture.Api().GetCurrentContext());
    }
    EXPECT_EQ(main, SedgeCurrentContext());
    EXPECT_EQ(main, fixture.Api().GetCurrentContext());

    // The "no context" handle is never recorded; a scope on the current context switches nothing.
    EXPECT_EQ(0, SedgeSetCurrentContextGLES(kNoGLContext));
    EXPECT_EQ(main, fixture.Api().GetCurrentContext());
    {
        GLESContextScope same(main);
        GLESContextScope none(kNoGLContext);
        EXPECT_EQ(main, SedgeCurrentContext());
    }
    EXPECT_EQ(main, SedgeCurrentContext());

    // Thread ownership gives the rendering context up and takes it back.
    // A display context shares the main context's objects: its renderbuffers are there.
    const uint64_t shared = SedgeCreateDisplayContext(main, kShellRenderingAPIGLES2);
    ASSERT_NE(kNoGLContext, shared);
    {
        GLESContextScope scope(shared);
        EXPECT_EQ(GL_TRUE, glIsRenderbuffer(GetDisplayFramebufferGLES().colorRenderbuffer));
        EXPECT_EQ('3', reinterpret_cast<const char*>(glGetString(GL_VERSION))[10]); // "OpenGL ES 3.x": the main context's API
    }
    SedgeDestroyDisplayContext(shared);

    fixture.device->ReleaseThreadOwnership();
    EXPECT_EQ(kNoGLContext, SedgeCurrentContext());
    fixture.device->AcquireThreadOwnership();
    EXPECT_EQ(main, SedgeCurrentContext());
    EXPECT_TRUE(fixture.device->IsValidState());
    SedgeDestroyDisplayContext(other);
}

// Present reads the display framebuffer of the main context: with another
// context current it still shows (here: writes) the main context's frame, and
// the other context is current again afterwards.
TEST(GLESContext, PresentRunsOnTheDisplaysContextAndPutsThePreviousBack)
{
    DeviceFixture fixture(kShellRenderingAPIGLES3, 8, 8);
    ASSERT_NE(nullptr, fixture.device);
    const uint64_t main = SedgeMainContextGLES();
    const DisplayFramebufferGLES& display = GetDisplayFramebufferGLES();
    ASSERT_NE(0u, display.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, display.framebuffer);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();

    // A context sharing nothing: the display's framebuffer name means nothing there.
    const uint64_t other = SedgeCreateDisplayContext(kNoGLContext, kShellRenderingAPIGLES3);
    ASSERT_NE(kNoGLContext, other);
    ASSERT_TRUE(SedgeSetCurrentContext(other));
    EXPECT_EQ(1, SedgeSetCurrentContextGLES(other));

    const std::string path = ::testing::TempDir() + "present-context-" + std::to_string(getpid()) + ".png";
    SetPresentImagePathGLES(path.c_str());
    SedgePresentFrameGLES(FrameStatisticsGLES());
    SetPresentImagePathGLES("");
    EXPECT_EQ(other, SedgeCurrentContext());
    EXPECT_EQ(other, fixture.Api().GetCurrentContext());

    int32_t width = 0, height = 0;
    const std::vector<uint8_t> pixels = ReadPNG(path, &width, &height);
    std::remove(path.c_str());
    ASSERT_EQ(8, width);
    ASSERT_EQ(size_t(8 * 8 * 4), pixels.size());
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        ASSERT_EQ(255, pixels[i]) << i;
        ASSERT_EQ(0, pixels[i + 1]) << i;
    }

    ASSERT_TRUE(SedgeSetCurrentContext(main));
    SedgeSetCurrentContextGLES(main);
    SedgeDestroyDisplayContext(other);
}
}
