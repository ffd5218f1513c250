/*
 * Decides from a clip's format or a path which kind of media a source is, then asks the playback
 * manager for the platform's playback if its factory can play that kind, or for the clip playback
 * otherwise. Releasing goes back through the same manager, which has to know which of the two
 * classes it is given. The frame steps and the release look the manager up without creating it, so
 * they do nothing before the first playback or after shutdown. A separate table of open functions
 * makes bare media without any playback; its caller owns the result.
 */
#include "Modules/Video/Public/Base/MediaComponent.h"

#include <cctype>
#include <cstdlib>

#include "Modules/Video/Public/Base/VideoClipMedia.h"
#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/Base/VideoMediaPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationVideoPlayback.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"

namespace
{
// The clip's frames are converted into a render texture on the device when one
// draws; without one, or with one that draws nothing (a headless run), they
// are written as RGBA.
bool ConvertsOnDevice(bool createsRenderTexture)
{
    return createsRenderTexture && HasMainGfxDevice() && MainGfxDevice().GetRenderer() != kGfxRendererNull;
}

bool EqualsIgnoringCase(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i] != 0; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together: "mp4" against "mp" leaves the loop at index 2 with a character still
    // unread, and is no match.
    return i == a.size() && b[i] == 0;
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i] != 0; ++i)
        if (i >= text.size() ||
            std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}
} // namespace

bool IsMediaURL(const std::string& path)
{
    size_t i = 0;
    while (i < path.size() && std::isalpha(static_cast<unsigned char>(path[i])))
        ++i;
    return i > 0 && path.compare(i, 3, "://") == 0;
}

MediaKind GetMediaKindForPath(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    std::string extension;
    // A dot before the last slash belongs to a directory: "media.v2/clip" has its dot at 5 and its
    // name at 9, so it gets no extension.
    if (dot != std::string::npos && dot >= nameStart)
        extension = path.substr(dot + 1);
    const size_t query = extension.find('?');
    if (query != std::string::npos)
        extension.resize(query);

    static const char* const kNative[] = {"mov", "dv", "mp4", "m4v", "mpg", "mpeg"};
    for (const char* e : kNative)
        if (EqualsIgnoringCase(extension, e))
            return kMediaKindNative;
    if (EqualsIgnoringCase(extension, "ogv"))
        return kMediaKindOggVideo;
    if (EqualsIgnoringCase(extension, "vp8") || EqualsIgnoringCase(extension, "webm") ||
        EqualsIgnoringCase(extension, "resource"))
        return kMediaKindWebMVP8;
    if (IsMediaURL(path) && !StartsWithIgnoringCase(path, "file://"))
        return kMediaKindNative;
    return kMediaKindUndecided;
}

MediaRational::MediaRational(int32_t n, uint32_t d) : numerator(n), denominator(d)
{
    // Returning here also keeps a zero denominator away from the reduction.
    if (d <= 1)
        return;
    // Euclid's algorithm. For -30/12 the pair goes 30, 12 then 12, 6 then 6, 0, so both parts are
    // divided by 6, giving -5/2. A numerator of 0 leaves the denominator itself as divisor: 0/5
    // becomes 0/1. Widening to 64 bits first matters because the lowest 32-bit value has no
    // positive counterpart in 32 bits.
    uint32_t a = uint32_t(std::abs(int64_t(n)));
    uint32_t b = d;
    while (b != 0)
    {
        const uint32_t r = a % b;
        a = b;
        b = r;
    }
    if (a > 1)
    {
        // The divisor is made signed so that a negative numerator keeps its sign; an unsigned
        // 64-bit one would turn it into a huge positive number.
        numerator = int32_t(int64_t(n) / int64_t(a));
        denominator = d / a;
    }
}

VideoClipPlayback* CreateClipPlayback(const VideoClip& clip, void (*endReached)(void*), void* argument)
{
    return GetVideoPlaybackMgr().CreatePlayback(clip, endReached, argument);
}

VideoPlayback* CreateClipPlayback(const VideoClip& clip, bool createsRenderTexture, void (*endReached)(void*),
    void (*error)(void*, const std::string&), void* argument)
{
    // The platform decodes the kinds it plays; the clip's own media the rest.
    const StreamedResource& resource = clip.m_ExternalResources;
    // A format stored in the clip wins over the path. Only an undecided format (7) with a source
    // consults the extension, so 7 with "a.webm" becomes 4, and 7 without a source stays 7.
    const int32_t kind = clip.m_Format != kMediaKindUndecided || resource.m_Source.empty()
        ? clip.m_Format
        : int32_t(GetMediaKindForPath(resource.m_Source.c_str()));
    VideoPlaybackMgr& manager = GetVideoPlaybackMgr();
    if (g_AVFoundationPlaybackFactory.CanPlay(kind, createsRenderTexture))
    {
        VirtualFileSystem* fileSystem = VirtualFileSystemInstance();
        // Without a file system the path is used as stored.
        const core::string path = fileSystem != nullptr ? fileSystem->MakeAbsolutePath(resource.m_Source.c_str()) : resource.m_Source;
        return manager.CreatePlayback(path.c_str(), resource.m_Offset, resource.m_Size, kind, createsRenderTexture,
            clip.m_HasSplitAlpha, error, nullptr, endReached, argument);
    }
    return manager.CreatePlayback(clip, endReached, argument, false, ConvertsOnDevice(createsRenderTexture));
}

VideoPlayback* CreateUrlPlayback(const std::string& url, bool createsRenderTexture, void (*error)(void*, const std::string&),
    void (*endReached)(void*), void* argument)
{
    // The kind is passed on even when undecided; VideoClipPlayback then works it out from the
    // source again.
    const int32_t kind = int32_t(GetMediaKindForPath(url));
    VideoPlaybackMgr& manager = GetVideoPlaybackMgr();
    if (g_AVFoundationPlaybackFactory.CanPlay(kind, createsRenderTexture))
        return manager.CreatePlayback(url, 0, 0, kind, createsRenderTexture, false, error, nullptr, endReached, argument);
    // The kinds this system decodes (a WebM URL) play as a clip does.
    return manager.CreatePlayback(url, kind, endReached, argument, false, ConvertsOnDevice(createsRenderTexture));
}

void ReleasePlayback(VideoPlayback* playback)
{
    if (playback == nullptr)
        return;
    // Without the manager (shut down) its playbacks are gone already.
    VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists();
    if (manager == nullptr)
        return;
    // The manager has a separate DestroyPlayback for each class, so the real type is tested first.
    // The static_cast in the other branch is unchecked and relies on every playback that is not
    // native being a VideoClipPlayback; a third class would need its own branch here.
    if (AVFoundationVideoPlayback* native = dynamic_cast<AVFoundationVideoPlayback*>(playback))
        manager->DestroyPlayback(native);
    else
        manager->DestroyPlayback(static_cast<VideoClipPlayback*>(playback));
}

void BeginPlaybackFrame()
{
    if (VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists())
        manager->SyncAll();
}

void EndPlaybackFrame()
{
    if (VideoPlaybackMgr* manager = GetVideoPlaybackMgrIfExists())
        manager->ScheduleAll();
}

void DestroyPlaybackManager() { DestroyVideoPlaybackMgr(); }

void DestroyMedia(VP8VideoMedia* media) { DestroyClipMedia(media); }

namespace
{
// Returns an owning raw pointer that is to be given back through DestroyMedia. On failure the
// smart pointer deletes the media and the error text is dropped, so the caller learns only that it
// got null.
VP8VideoMedia* OpenMedia(MediaKind kind, const char* path, char mode, const MediaAttributes* requested)
{
    ClipMediaPtr media = CreateClipMedia(kind);
    std::string error;
    // CreateClipMedia makes nothing for the native kind, so both native entries of the table end
    // here with null.
    if (!media || !media->OpenFile(path != nullptr ? path : "", mode, requested, error))
        return nullptr;
    return media.release();
}

// Kind and mode are template arguments so that each combination is a plain function matching the
// MediaOpenEntry signature. The requested attributes matter only for reading; a writer gets null
// instead.
template<MediaKind Kind, char Mode>
VP8VideoMedia* OpenMediaEntry(const char* path, const MediaAttributes* requested)
{
    return OpenMedia(Kind, path, Mode, Mode == 'r' ? requested : nullptr);
}
} // namespace

// Indexed by the kMediaOpen constants in the header, so the order must match theirs: native read,
// native write, clip read, clip write.
const MediaOpenEntry kMediaOpenEntries[kMediaOpenEntryCount] = {
    &OpenMediaEntry<kMediaKindNative, 'r'>,
    &OpenMediaEntry<kMediaKindNative, 'w'>,
    &OpenMediaEntry<kMediaKindWebMVP8, 'r'>,
    &OpenMediaEntry<kMediaKindWebMVP8, 'w'>,
};
