// Why a device cannot run the content: linear colour space without linear
// rendering, or a driver version below what the context level needs.
#include <gtest/gtest.h>

#include "Runtime/Shaders/GraphicsCaps.h"

TEST(GraphicsRequirement, MessagesByRendererLevelAndVersion)
{
    struct Case
    {
        int32_t renderer;
        int32_t level;
        int32_t major, minor;
        bool linearSupported, linearProject;
        const char* expected;
    };
    const Case cases[] = {
        {11, 2, 3, 2, true, true, ""},
        {11, 2, 3, 2, false, true, "Your GPU (TestGPU) or driver doesn't support linear rendering"},
        {4, 2, 0, 0, false, true, ""},  // the null device draws nothing
        {11, 2, 3, 2, false, false, ""},
        {8, 1, 1, 1, true, false, "OpenGL ES 2.0 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 1.1"},
        {11, 2, 0, 0, true, false, "Your GPU (TestGPU) or driver doesn't support OpenGL ES 3"},
        {11, 2, 2, 0, true, false, "OpenGL ES 3.0 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 2.0"},
        {11, 3, 3, 0, true, false, "OpenGL ES 3.1 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 3.0"},
        {11, 4, 3, 1, true, false, ""},
        {11, 5, 3, 1, true, false, "OpenGL ES 3.2 is required. Your GPU (TestGPU) or OpenGL ES drivers only supports OpenGL 3.1"},
        {11, 9, 1, 0, true, false, ""},
        {17, 0, 3, 1, true, false, "OpenGL 3.2 is required. Your GPU (TestGPU) or OpenGL drivers only supports OpenGL 3.1"},
        {16, 0, 0, 0, true, false, ""},
    };
    GraphicsCaps& caps = GetGraphicsCaps();
    const GraphicsCaps saved = caps;
    for (const Case& c : cases)
    {
        caps.rendererString = "TestGPU";
        caps.openGLESLevel = c.level;
        caps.glMajorVersion = c.major;
        caps.glMinorVersion = c.minor;
        caps.supportsLinearRendering = c.linearSupported;
        EXPECT_EQ(c.expected, std::string(GetGraphicsRequirementMessage(c.renderer, c.linearProject).c_str()))
            << c.renderer << " level " << c.level << " " << c.major << "." << c.minor;
    }
    caps = saved;
}
