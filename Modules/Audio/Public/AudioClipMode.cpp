/*
 * Turns a clip's settings into the kit's mode flags, and derives from those flags whether its
 * sound serves a single channel. Neither function keeps state; the one side effect is the error
 * logged for a tracker clip set to load in the background, which both can raise because the second
 * runs the first.
 */
#include "Modules/Audio/Public/AudioClipMode.h"

#include "Platform/SoundKit/SoundKit.h"
#include "Runtime/Logging/LogAssert.h"

using namespace SoundKit;

uint32_t CalculateFMODMode(const SampleClipModeInput& clip)
{
    const int format = clip.compressionFormat;
    uint32_t mode = (format == 4 || format == 5 || format == 8)
        ? uint32_t(kModeLoopNormal | kMode3D | kModeHardware)
        : uint32_t(kModeLoopNormal | kMode3D | kModeSoftware);
    if (clip.isTrackerFormat)
    {
        mode |= kModeAccurateTime;
        if (clip.loadInBackground)
            ErrorStringObject("At present background loading of tracked music files is not supported and will therefore block the system. Consider changing the load type of the AudioClip such that it is loaded when the scene is initialized.", clip.instanceID);
    }
    else if (clip.loadInBackground)
        mode |= kModeNonBlocking;

    // Adjusted in a local copy, so the clip's setting stays. A stereo streaming clip of 0.3 s
    // becomes compressed in memory; one of 0.5 s still streams, as does a six-channel clip of 0.3
    // s.
    int loadType = clip.loadType;
    if (clip.channels >= 3)
    {
        if (loadType == kCompressedInMemory && format != 0)
            loadType = kStreaming;
    }
    else if (loadType == kStreaming && clip.length < 0.5f)
        loadType = kCompressedInMemory;

    if (loadType == kStreaming)
        mode |= kModeCreateStream;
    else if (loadType == kCompressedInMemory)
        mode |= kModeCreateCompressedSample;
    else if (loadType == kDecompressOnLoad)
        mode |= kModeCreateSample;
    return mode;
}

uint32_t IsOneChannelOnly(const SampleClipModeInput& clip)
{
    const uint32_t mode = CalculateFMODMode(clip);
    if (clip.isTrackerFormat)
        return ((mode & kModeCreateStream) || clip.loadType == kCompressedInMemory) ? 1u : 0u;
    return (mode & kModeCreateStream) ? 1u : 0u;
}
