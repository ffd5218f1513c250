#pragma once
// The clip media: a media a clip playback opens and closes, and the factory
// that makes one for a media kind.
#include <atomic>
#include <memory>

#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Base/VideoMedia.h"

class RenderTexture;

class VideoClipMedia : public VideoMedia
{
public:
    using VideoMedia::DecodeNextFrame;
    virtual bool OpenFile(const std::string& path, char mode, const MediaAttributes* requested) = 0;
    virtual bool Open(const std::string& path, uint64_t offset, uint64_t size, char mode, const MediaAttributes* requested)
    {
        (void)path, (void)offset, (void)size, (void)mode, (void)requested;
        return false;
    }
    // `originalPath` (the clip's original file) is not needed to open it.
    virtual bool OpenFor(const std::string& path, const std::string& originalPath, uint64_t offset, uint64_t size, char mode,
        const MediaAttributes* requested)
    {
        (void)originalPath;
        return Open(path, offset, size, mode, requested);
    }
    virtual bool FinishOpen() { return true; }
    virtual bool Close() = 0;
    virtual bool DecodeNextFrame(std::vector<ColorRGBA32>& image, VideoFrameInfo* info) = 0;
    virtual bool DecodeNextFrameYUV(std::vector<uint8_t>* y, std::vector<uint8_t>* u, std::vector<uint8_t>* v, VideoFrameInfo* info)
    {
        (void)y, (void)u, (void)v, (void)info;
        return false;
    }
    virtual bool SkipFrames(uint64_t count)
    {
        (void)count;
        return false;
    }
    virtual bool RewindToStart() { return false; }
    // Asked for by the main thread while a job opens the media.
    virtual void RequestAbort() { m_Abort = true; }
    virtual bool WasAborted() const { return m_Abort; }
    virtual bool HasSeparateChromaPlanes() const { return true; }
    virtual bool RendersToTexture() const { return false; }
    virtual void Shutdown() = 0;

    // A media that renders into textures itself (RendersToTexture) offers the
    // index of the frame it shows next, a step on to it (false when it takes
    // none now), its frame at a time drawn into a target, and its own buffering.
    virtual bool GetNextFrameIndex(int64_t& index)
    {
        (void)index;
        return false;
    }
    virtual bool StepFrame() { return false; }
    virtual bool RenderFrame(RenderTexture* target, double seconds)
    {
        (void)target, (void)seconds;
        return false;
    }
    virtual void SetIsSRGB(bool srgb) { (void)srgb; }
    virtual bool IsBufferedInTextures() { return false; }
    virtual bool CanAdvanceInTextures() { return false; }
    virtual uint32_t CountFramesInTextures() { return 0; }
    virtual int32_t GetTexturePixelFormat() const { return 0; }

protected:
    std::atomic<bool> m_Abort {false};
};

class VP8VideoMedia;

struct ClipMediaDeleter
{
    void operator()(VP8VideoMedia* media) const;
};
typedef std::unique_ptr<VP8VideoMedia, ClipMediaDeleter> ClipMediaPtr;

// A WebM/VP8 media for kind 4; none for any other kind.
ClipMediaPtr CreateClipMedia(MediaKind kind);
void DestroyClipMedia(VP8VideoMedia* media);
