#pragma once
// Test clips made at run time: solid-colour frames through the clip writer
// (libvpx and our Matroska writer).
#include <cstdint>
#include <string>
#include <vector>

struct TestClipOptions
{
    int32_t width = 64;
    int32_t height = 48;
    int32_t framesPerSecond = 10;
    int32_t frames = 32;
    int32_t keyFrameInterval = 10;
    bool vp9 = false;
    bool withAudioTrack = false;
};

// The colour of frame i (R, G, B): red climbs by 7 per frame, blue falls by 5.
void TestClipColor(int32_t frame, uint8_t rgb[3]);
// The frame a decoded colour came from, -1 when it matches none.
int32_t TestClipFrameOfColor(const uint8_t rgb[3]);

std::vector<uint8_t> MakeTestClip(const TestClipOptions& options);
bool WriteTestClip(const std::string& path, const TestClipOptions& options);
