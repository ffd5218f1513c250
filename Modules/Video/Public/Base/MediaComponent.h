#pragma once
// Which kind of media decodes a source, and the reduced rational used for frame
// rates and time bases.
#include <cstdint>
#include <string>

class MediaAttributes;
class VideoClip;
class VideoClipPlayback;
class VideoPlayback;
class VP8VideoMedia;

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

// Playbacks for the video player, all through the one playback manager (made on
// the first request). The clip's own fields name its data, offset, size and
// split-alpha layout. `endReached` (with `argument`) is called from the
// playback's update at the clip's end. Null when the manager cannot make one.
VideoClipPlayback* CreateClipPlayback(const VideoClip& clip, void (*endReached)(void*) = nullptr, void* argument = nullptr);
// The player's form: a clip of a kind the platform plays, with frames going to a
// render texture, gets the platform's playback of its byte range (its errors
// reported through `error`); any other the clip playback.
VideoPlayback* CreateClipPlayback(const VideoClip& clip, bool createsRenderTexture, void (*endReached)(void*),
    void (*error)(void*, const std::string&), void* argument);
// A URL's (or path's) playback; its extension picks the media kind. Null when
// no playback of this system plays that kind.
VideoPlayback* CreateUrlPlayback(const std::string& url, bool createsRenderTexture, void (*error)(void*, const std::string&),
    void (*endReached)(void*), void* argument);
// Hands a finished playback to the manager; nothing for null or without a manager.
void ReleasePlayback(VideoPlayback* playback);
// The manager's steps around the players' update; nothing before the first playback.
void BeginPlaybackFrame();
void EndPlaybackFrame();
void DestroyPlaybackManager();

void DestroyMedia(VP8VideoMedia* media);
// Opens a media of a kind for reading (with the requested attributes) or writing;
// null when the kind has no media or the open fails.
typedef VP8VideoMedia* (*MediaOpenEntry)(const char* path, const MediaAttributes* requested);
enum
{
    kMediaOpenNativeRead,
    kMediaOpenNativeWrite,
    kMediaOpenClipRead,
    kMediaOpenClipWrite,
    kMediaOpenEntryCount,
};
extern const MediaOpenEntry kMediaOpenEntries[kMediaOpenEntryCount];
