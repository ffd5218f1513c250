#pragma once
// The one owner of every clip playback: creates them, decides each frame which
// of them get decoding jobs and in which order, and deletes a playback only
// after its last jobs (and its open) have finished.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class AVFoundationVideoPlayback;
class VideoClip;
class VideoClipPlayback;

class VideoPlaybackMgr
{
public:
    VideoPlaybackMgr() = default;
    virtual ~VideoPlaybackMgr();
    VideoPlaybackMgr(const VideoPlaybackMgr&) = delete;
    VideoPlaybackMgr& operator=(const VideoPlaybackMgr&) = delete;

    // The clip's playback, opening on the background queue; with the
    // managed-update flag the manager updates it itself every frame.
    // With `gpuConversion` its frames are converted into a render texture on the device.
    VideoClipPlayback* CreatePlayback(const VideoClip& clip, void (*loopPoint)(void*) = nullptr,
        void* loopPointArgument = nullptr, bool managedUpdate = false, bool gpuConversion = false);
    // A source given by its path or URL that this system decodes (the platform
    // does not): its playback, opening on the background queue; null when no
    // media decodes its kind.
    VideoClipPlayback* CreatePlayback(const std::string& source, int32_t mediaKind, void (*loopPoint)(void*),
        void* loopPointArgument, bool managedUpdate = false, bool gpuConversion = false);
    // A source the platform decodes (the kind and the GPU-conversion flag say
    // whether it can): its playback, or null when the platform cannot play it
    // or its creation reports an error. A byte range (offset or size) of a file
    // is read through the platform's resource loader; else `path` is a URL.
    typedef void (*ErrorCallback)(void* target, const std::string& message);
    typedef void (*TargetCallback)(void* target);
    AVFoundationVideoPlayback* CreatePlayback(const std::string& path, uint64_t offset, uint64_t size, int32_t mediaKind,
        bool createsRenderTexture, bool hasSplitAlpha, ErrorCallback error, TargetCallback ready, TargetCallback reachedEnd,
        void* target, bool managedUpdate = false);
    // A playback still opening is destroyed once its open completes.
    void DestroyPlayback(VideoClipPlayback* playback);
    void DestroyPlayback(AVFoundationVideoPlayback* playback);
    const std::vector<AVFoundationVideoPlayback*>& GetNativePlaybacks() const { return m_NativePlaybacks; }
    // After the players' update: decoding jobs for the playbacks that need
    // them, the update list, and the deletion of playbacks whose jobs are done.
    void ScheduleAll();
    // Before the players' update: every playback seeks back into step with its
    // time reference when it drifted from it.
    void SyncAll();

    const std::vector<VideoClipPlayback*>& GetClipPlaybacks() const { return m_ClipPlaybacks; }
    size_t GetServiceHistorySize() const { return m_ServiceHistory.size(); }
    // The next playback to serve, or null; records the choice in the history.
    VideoClipPlayback* PickNext();
    uint32_t GetPoolSize() const { return m_PoolSize; }

private:
    struct Deleter;
    static void HandToDeleterOnBackground(void* data);
    static void HandToDeleter(void* data);
    static void ReleaseDeleter(void* data);
    void ScheduleJobs(VideoClipPlayback& playback);
    void ScheduleDeletion(VideoClipPlayback* playback);
    void Forget(VideoClipPlayback* playback);
    // The playback is the manager's from now on.
    VideoClipPlayback* Keep(VideoClipPlayback* playback, bool managedUpdate);

    std::vector<VideoClipPlayback*> m_ClipPlaybacks;
    std::vector<VideoClipPlayback*> m_ServiceHistory; // newest first
    std::vector<VideoClipPlayback*> m_UpdateList;
    std::vector<AVFoundationVideoPlayback*> m_NativePlaybacks;
    std::vector<AVFoundationVideoPlayback*> m_NativeUpdateList;
    uint32_t m_PoolSize = 16;
    Deleter* m_Deleter = nullptr;
};

// Created on first use; null after DestroyVideoPlaybackMgr.
VideoPlaybackMgr& GetVideoPlaybackMgr();
VideoPlaybackMgr* GetVideoPlaybackMgrIfExists();
void DestroyVideoPlaybackMgr();
