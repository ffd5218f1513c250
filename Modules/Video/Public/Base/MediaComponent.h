#pragma once
// Which kind of media decodes a source, and the reduced rational used for frame
// rates and time bases.
#include <cstdint>
#include <string>

enum MediaKind
{
    kMediaKindNative = 0,    // the platform's playback
    kMediaKindOggVideo = 3,  // no decoder here
    kMediaKindWebMVP8 = 4,   // the clip media
    kMediaKindUndecided = 7, // the path decides
};

// From the path's extension (a query string after it ignored), else whether it
// is a remote URL.
MediaKind GetMediaKindForPath(const std::string& path);
// Letters, a colon and two slashes.
bool IsMediaURL(const std::string& path);

struct MediaRational
{
    int32_t numerator = 0;
    uint32_t denominator = 1;

    MediaRational() = default;
    // Reduced when the denominator is above 1; kept as given otherwise.
    MediaRational(int32_t n, uint32_t d);
};

// Timestamps of the video media are nanoseconds.
inline MediaRational VideoMediaTimeBase() { return MediaRational(1000000000, 1); }
