/*
 * Builds small WebM clips whose solid frame colours encode the frame number, so a decoded picture
 * can be traced back to its frame. MakeTestClip hands a per-frame painter to the writer, and
 * WriteTestClip saves the bytes unless there are none.
 */
#include "Classes/Tests/WebMTestClip.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "Tools/VideoClips/VideoClipWriter.h"

void TestClipColor(int32_t frame, uint8_t rgb[3])
{
    rgb[0] = uint8_t(12 + 7 * frame);
    rgb[1] = 100;
    rgb[2] = uint8_t(200 - 5 * frame);
}

int32_t TestClipFrameOfColor(const uint8_t rgb[3])
{
    // Decoding shifts colours, so red picks the nearest frame and blue confirms it: (49, 102, 172)
    // gives 37 / 7, frame 5, expected (47, 100, 175). Red wraps from frame 35 on.
    const int32_t frame = int32_t(std::lround((double(rgb[0]) - 12.0) / 7.0));
    uint8_t expected[3];
    TestClipColor(frame, expected);
    if (frame < 0 || std::abs(int(expected[0]) - int(rgb[0])) > 3 || std::abs(int(expected[2]) - int(rgb[2])) > 4)
        return -1;
    return frame;
}

std::vector<uint8_t> MakeTestClip(const TestClipOptions& o)
{
    VideoClipFormat format;
    format.width = o.width;
    format.height = o.height;
    format.framesPerSecond = o.framesPerSecond;
    format.frames = o.frames;
    format.keyFrameInterval = o.keyFrameInterval;
    format.vp9 = o.vp9;
    format.withAudioTrack = o.withAudioTrack;
    const size_t pixels = size_t(o.width) * size_t(o.height);
    return WriteWebMClip(format, [&](int32_t frame, uint8_t* rgb) {
        uint8_t color[3];
        TestClipColor(frame, color);
        for (size_t i = 0; i < pixels; ++i)
            std::memcpy(rgb + i * 3, color, 3);
    });
}

bool WriteTestClip(const std::string& path, const TestClipOptions& options)
{
    const std::vector<uint8_t> bytes = MakeTestClip(options);
    return !bytes.empty() && WriteBytesToFile(path, bytes);
}
