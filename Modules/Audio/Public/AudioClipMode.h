#pragma once
// The kit mode a clip's sound is created with, and whether that sound may serve
// only one channel, from the clip's settings. AudioClip answers both through these.
#include <cstdint>

enum AudioClipLoadType
{
    kDecompressOnLoad = 0,
    kCompressedInMemory = 1,
    kStreaming = 2,
};

struct SampleClipModeInput
{
    int compressionFormat = 0;
    bool isTrackerFormat = false;
    bool loadInBackground = false;
    int channels = 0;
    float length = 0;      // seconds
    int loadType = kDecompressOnLoad;
    int32_t instanceID = 0; // context of the message
};

uint32_t CalculateFMODMode(const SampleClipModeInput& clip);
uint32_t IsOneChannelOnly(const SampleClipModeInput& clip);
