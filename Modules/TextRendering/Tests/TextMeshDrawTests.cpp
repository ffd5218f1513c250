// Drawing a cached generator on the recording device: the first draw copies the
// quads through the dynamic vertex buffer, later draws use the generator's own
// static buffers, which die with the generator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"

using namespace TextRendering;
using texttest::U16;

namespace
{
constexpr uint32_t kTextChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);

struct TextMeshDrawTest : texttest::TextTest
{
    TextMeshGenerator& Get(const char* text)
    {
        const std::vector<uint16_t> chars = U16(text);
        return GetTextMeshGenerator(chars.data(), chars.size(), font->GetImpl(), 0, 0, true, false,
            ColorRGBA32(255, 255, 255, 255), 0, 0.0f, 4.0f, 1.0f, 1.0f, 0, 5);
    }
    static int Count(const std::vector<std::string>& log, const char* prefix)
    {
        int n = 0;
        for (const std::string& line : log)
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    GfxDeviceRecording device;
};

TEST_F(TextMeshDrawTest, SecondDrawUsesStaticBuffersThatDieWithTheGenerator)
{
    TextMeshGenerator& g = Get("ABC");
    ASSERT_EQ(g.quadCounts.size(), 1u);
    ASSERT_EQ(g.quadCounts[0], 3);

    // No such material, or none of its quads: nothing reaches the device.
    device.ClearLog();
    DrawTextMeshGenerator(g, device, kTextChannels, 1);
    DrawTextMeshGenerator(g, device, kTextChannels, -1);
    EXPECT_TRUE(device.GetLog().empty()) << device.GetLogText();

    DrawTextMeshGenerator(g, device, kTextChannels, 0);
    EXPECT_TRUE(g.drawnBefore);
    EXPECT_EQ(g.vertexBuffer, nullptr);
    EXPECT_EQ(Count(device.GetLog(), "DrawBuffers"), 1) << device.GetLogText();
    // The device's own dynamic and quad index buffers exist from here on.
    const size_t buffersBefore = device.GetLiveBufferCount();

    device.ClearLog();
    DrawTextMeshGenerator(g, device, kTextChannels, 0);
    ASSERT_NE(g.vertexBuffer, nullptr);
    ASSERT_NE(g.indexBuffer, nullptr);
    EXPECT_EQ(device.GetLiveBufferCount(), buffersBefore + 2);
    EXPECT_EQ(std::memcmp(device.GetBufferData(g.vertexBuffer), g.vertices.data(), g.vertices.size() * sizeof(TextVertex)), 0);
    const uint16_t firstQuad[6] = {1, 2, 0, 2, 3, 0};
    EXPECT_EQ(std::memcmp(device.GetBufferData(g.indexBuffer), firstQuad, sizeof(firstQuad)), 0);
    const std::vector<std::string> log = device.GetLog();
    ASSERT_EQ(Count(log, "DrawBuffers"), 1) << device.GetLogText();
    for (const std::string& line : log)
    {
        if (line.rfind("DrawBuffers", 0) == 0)
        {
            EXPECT_NE(line.find("count=18"), std::string::npos) << line;
        }
    }

    // A third draw makes no new buffers.
    DrawTextMeshGenerator(g, device, kTextChannels, 0);
    EXPECT_EQ(device.GetLiveBufferCount(), buffersBefore + 2);

    FlushTextMeshGenerators();
    EXPECT_EQ(device.GetLiveBufferCount(), buffersBefore);
}

TEST_F(TextMeshDrawTest, EachMaterialDrawsItsOwnQuads)
{
    TextMeshGenerator& g = Get("AB");
    // Two materials of one quad each, as a text with a quad tag would make.
    g.quadCounts.assign(2, 1);
    DrawTextMeshGenerator(g, device, kTextChannels, 0);
    DrawTextMeshGenerator(g, device, kTextChannels, 1);
    device.ClearLog();
    DrawTextMeshGenerator(g, device, kTextChannels, 1);
    bool seen = false;
    for (const std::string& line : device.GetLog())
        if (line.rfind("DrawBuffers", 0) == 0)
        {
            seen = true;
            // Material 1 starts after one quad: index byte 12, vertices 4..7.
            EXPECT_NE(line.find("first=12 count=6"), std::string::npos) << line;
            EXPECT_NE(line.find("vfirst=4 vcount=4"), std::string::npos) << line;
        }
    EXPECT_TRUE(seen) << device.GetLogText();
    // Counts that claim more quads than were laid out draw nothing.
    g.quadCounts.assign(1, 40);
    device.ClearLog();
    DrawTextMeshGenerator(g, device, kTextChannels, 0);
    EXPECT_EQ(Count(device.GetLog(), "DrawBuffers"), 0);
    FlushTextMeshGenerators();
}
}
