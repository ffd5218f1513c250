#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "Modules/Audio/Public/AudioClipMode.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
std::string g_Console;
int Capture(int, const char* format, va_list args)
{
    char buffer[2048];
    vsnprintf(buffer, sizeof(buffer), format, args);
    g_Console += buffer;
    return 1;
}
} // namespace

TEST(AudioClipMode, TableOfSettings)
{
    struct Case
    {
        const char* what;
        int format, channels;
        float length;
        int loadType;
        bool tracker, background;
        uint32_t mode, oneChannel;
    } cases[] = {
        { "format 5 decompressed", 5, 2, 3.0f, kDecompressOnLoad, false, false, 0x132, 0 },
        { "format 1 decompressed", 1, 2, 3.0f, kDecompressOnLoad, false, false, 0x152, 0 },
        { "short stereo stream", 1, 2, 0.3f, kStreaming, false, false, 0x252, 0 },
        { "long stereo stream", 1, 2, 3.0f, kStreaming, false, false, 0xD2, 1 },
        { "6 channels format 1 compressed", 1, 6, 3.0f, kCompressedInMemory, false, false, 0xD2, 1 },
        { "6 channels format 0 compressed", 0, 6, 3.0f, kCompressedInMemory, false, false, 0x252, 0 },
        { "background", 5, 2, 3.0f, kDecompressOnLoad, false, true, 0x10132, 0 },
        { "tracker compressed", 5, 2, 3.0f, kCompressedInMemory, true, false, 0x4232, 1 },
        { "unknown load type", 6, 2, 3.0f, 7, false, false, 0x52, 0 },
    };
    for (auto& c : cases)
    {
        SampleClipModeInput clip;
        clip.compressionFormat = c.format;
        clip.channels = c.channels;
        clip.length = c.length;
        clip.loadType = c.loadType;
        clip.isTrackerFormat = c.tracker;
        clip.loadInBackground = c.background;
        EXPECT_EQ(CalculateFMODMode(clip), c.mode) << c.what;
        EXPECT_EQ(IsOneChannelOnly(clip), c.oneChannel) << c.what;
    }
}

TEST(AudioClipMode, TrackerInBackgroundLoadsBlockingWithAnError)
{
    SampleClipModeInput clip;
    clip.compressionFormat = 5;
    clip.isTrackerFormat = true;
    clip.loadInBackground = true;
    g_Console.clear();
    SetConsoleHook(Capture);
    uint32_t mode = CalculateFMODMode(clip);
    SetConsoleHook(nullptr);
    EXPECT_EQ(mode & 0x10000u, 0u);
    EXPECT_NE(g_Console.find("At present background loading of tracked music files is not supported"), std::string::npos);
}
