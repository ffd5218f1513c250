#include "Modules/Video/Public/Base/VideoMediaPlayback.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/AVFoundationVideoPlayback.h"
#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/JobQueue.h"

namespace
{
VideoPlaybackMgr* s_PlaybackMgr = nullptr;
// Entries of the service history per clip playback.
constexpr size_t kServiceHistoryPerPlayback = 60;

template<class T>
void EraseAll(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}
}

// Playbacks whose jobs are over, shared with the background jobs that hand them over.
struct VideoPlaybackMgr::Deleter
{
    std::mutex lock;
    std::vector<VideoClipPlayback*> ready;
    uint32_t pending = 0;

    void DeleteReady()
    {
        std::vector<VideoClipPlayback*> gone;
        {
            std::lock_guard<std::mutex> hold(lock);
            gone.swap(ready);
        }
        for (VideoClipPlayback* playback : gone)
            delete playback;
    }
};

namespace
{
struct DeletionRecord
{
    void* deleter;
    VideoClipPlayback* playback;
};
}

VideoPlaybackMgr& GetVideoPlaybackMgr()
{
    if (s_PlaybackMgr == nullptr)
        s_PlaybackMgr = new VideoPlaybackMgr();
    return *s_PlaybackMgr;
}

VideoPlaybackMgr* GetVideoPlaybackMgrIfExists() { return s_PlaybackMgr; }

void DestroyVideoPlaybackMgr()
{
    delete s_PlaybackMgr;
    s_PlaybackMgr = nullptr;
}

VideoClipPlayback* VideoPlaybackMgr::Keep(VideoClipPlayback* playback, bool managedUpdate)
{
    if (m_Deleter == nullptr)
        m_Deleter = new Deleter();
    m_ClipPlaybacks.push_back(playback);
    if (managedUpdate)
        m_UpdateList.push_back(playback);
    return playback;
}

VideoClipPlayback* VideoPlaybackMgr::CreatePlayback(const VideoClip& clip, void (*loopPoint)(void*),
    void* loopPointArgument, bool managedUpdate, bool gpuConversion)
{
    return Keep(new VideoClipPlayback(clip, this, m_PoolSize, loopPoint, loopPointArgument, gpuConversion), managedUpdate);
}

VideoClipPlayback* VideoPlaybackMgr::CreatePlayback(const std::string& source, int32_t mediaKind, void (*loopPoint)(void*),
    void* loopPointArgument, bool managedUpdate, bool gpuConversion)
{
    if (source.empty())
        return nullptr;
    auto playback = std::make_unique<VideoClipPlayback>(source, mediaKind, this, m_PoolSize, loopPoint, loopPointArgument,
        gpuConversion);
    // Without a media nothing was scheduled for it: it can go at once.
    if (playback->GetMedia() == nullptr || playback->GetStatus() != 0)
        return nullptr;
    return Keep(playback.release(), managedUpdate);
}

AVFoundationVideoPlayback* VideoPlaybackMgr::CreatePlayback(const std::string& path, uint64_t offset, uint64_t size,
    int32_t mediaKind, bool createsRenderTexture, bool hasSplitAlpha, ErrorCallback error, TargetCallback ready,
    TargetCallback reachedEnd, void* target, bool managedUpdate)
{
    if (path.empty() || !g_AVFoundationPlaybackFactory.CanPlay(mediaKind, createsRenderTexture))
        return nullptr;
    AVFoundationVideoPlayback* playback = g_AVFoundationPlaybackFactory.Create(path, offset, size, m_PoolSize, mediaKind,
        createsRenderTexture, hasSplitAlpha, error, ready, reachedEnd, target);
    if (playback == nullptr)
        return nullptr;
    if (playback->GetStatus() != 0)
    {
        delete playback;
        return nullptr;
    }
    m_NativePlaybacks.push_back(playback);
    if (managedUpdate)
        m_NativeUpdateList.push_back(playback);
    return playback;
}

void VideoPlaybackMgr::DestroyPlayback(AVFoundationVideoPlayback* playback)
{
    if (playback == nullptr)
        return;
    playback->Stop();
    EraseAll(m_NativePlaybacks, playback);
    EraseAll(m_NativeUpdateList, playback);
    delete playback;
}

void VideoPlaybackMgr::Forget(VideoClipPlayback* playback)
{
    EraseAll(m_UpdateList, playback);
    EraseAll(m_ClipPlaybacks, playback);
    EraseAll(m_ServiceHistory, playback);
    playback->m_ServiceCount = 0;
}

void VideoPlaybackMgr::DestroyPlayback(VideoClipPlayback* playback)
{
    if (playback == nullptr)
        return;
    // Its owner is going: nothing more is told to it.
    playback->m_LoopPointCallback = nullptr;
    playback->m_FrameDroppedCallback = nullptr;
    if (!playback->CanDestroy())
    {
        // Its open job still uses it: the open's completion calls back here.
        playback->RequestDestroy();
        if (std::find(m_UpdateList.begin(), m_UpdateList.end(), playback) == m_UpdateList.end())
            m_UpdateList.push_back(playback);
        return;
    }
    playback->Stop();
    Forget(playback);
    ScheduleDeletion(playback);
}

void VideoPlaybackMgr::ScheduleDeletion(VideoClipPlayback* playback)
{
    {
        std::lock_guard<std::mutex> hold(m_Deleter->lock);
        ++m_Deleter->pending;
    }
    ++playback->m_Generation;
    DeletionRecord* record = new DeletionRecord {m_Deleter, playback};
    // After the playback's job chain, then after its open on the background queue.
    if (GetJobQueue() != nullptr)
    {
        JobFence fence;
        ScheduleJobDepends(fence, HandToDeleterOnBackground, record, playback->m_LastJobFence);
        playback->m_LastJobFence = fence;
    }
    else
        HandToDeleterOnBackground(record);
}

void VideoPlaybackMgr::HandToDeleterOnBackground(void* data)
{
    DeletionRecord* record = static_cast<DeletionRecord*>(data);
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleJob(HandToDeleter, record, record->playback->m_OpenFence, JobQueue::kImmediateMode);
    else
        HandToDeleter(record);
}

void VideoPlaybackMgr::HandToDeleter(void* data)
{
    DeletionRecord* record = static_cast<DeletionRecord*>(data);
    VideoClipPlayback* playback = record->playback;
    Deleter* deleter = static_cast<Deleter*>(record->deleter);
    delete record;
    if (playback->m_Media)
        playback->m_Media->RequestAbort();
    if (playback->m_Output)
        playback->m_Output->BumpGeneration();
    std::lock_guard<std::mutex> hold(deleter->lock);
    --deleter->pending;
    deleter->ready.push_back(playback);
}

VideoClipPlayback* VideoPlaybackMgr::PickNext()
{
    std::vector<VideoClipPlayback*> candidates;
    for (VideoClipPlayback* playback : m_ClipPlaybacks)
        if (playback->NeedsWork() && playback->IsPlaying())
            candidates.push_back(playback);
    // Paused clips are served when no playing one needs work.
    if (candidates.empty())
        for (VideoClipPlayback* playback : m_ClipPlaybacks)
            if (playback->NeedsWork())
                candidates.push_back(playback);
    if (candidates.empty())
        return nullptr;

    std::vector<float> weight(candidates.size()), buffered(candidates.size());
    float most = 1.0f;
    float services = 0.0f;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        VideoClipPlayback& playback = *candidates[i];
        weight[i] = playback.m_Priority;
        const double rate = playback.m_Media->GetFrameRate();
        buffered[i] = rate > 0.0 ? float(playback.m_Output->CountReadyFrames() / rate) : 0.0f;
        most = std::max(most, buffered[i]);
        services += float(playback.m_ServiceCount);
    }
    services = std::max(1.0f, services);
    float total = 0.0f;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // The emptier the buffer, the heavier the claim.
        weight[i] *= (2.0f * most - buffered[i]) / (2.0f * most);
        total += weight[i];
    }
    VideoClipPlayback* picked = nullptr;
    float best = -1.0f;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const float share = float(candidates[i]->m_ServiceCount) / services;
        const float score = (total > 0.0f ? weight[i] / total : 0.0f) - share;
        if (score > best)
        {
            best = score;
            picked = candidates[i];
        }
    }
    if (picked != nullptr && m_ClipPlaybacks.size() > 1)
    {
        m_ServiceHistory.insert(m_ServiceHistory.begin(), picked);
        ++picked->m_ServiceCount;
        while (m_ServiceHistory.size() > kServiceHistoryPerPlayback * m_ClipPlaybacks.size())
        {
            --m_ServiceHistory.back()->m_ServiceCount;
            m_ServiceHistory.pop_back();
        }
    }
    return picked;
}

void VideoPlaybackMgr::ScheduleJobs(VideoClipPlayback& playback)
{
    if (!playback.IsPrepared() || !playback.m_Output)
        return;
    VideoMediaOutput& output = *playback.m_Output;
    if (playback.m_FlushPending.exchange(0, std::memory_order_acq_rel) != 0)
    {
        // The media goes back to its first frame after the jobs queued before.
        ScheduleJobDepends(playback.m_FlushFence, VideoClipPlayback::RunRewindJob, playback.m_Media.get(),
            playback.m_LastJobFence);
        playback.m_LastJobFence = playback.m_FlushFence;
    }
    const bool seek = playback.m_PendingSeekTime >= 0.0;
    if (seek)
    {
        // Queued decoding is void; the frames go once it has finished.
        output.BumpGeneration();
        JobFence flushed;
        ScheduleJobDepends(flushed, VideoClipPlayback::RunFlushJob, &output, playback.m_LastJobFence);
        const uint32_t generation = ++playback.m_Generation;
        auto* job = new VideoClipPlayback::SeekJob {playback.m_Media.get(), playback.m_PendingSeekTime, generation, &playback.m_Generation,
            playback.m_SkipSeek ? double(playback.GetPlaybackSpeed()) : 0.0};
        JobFence sought;
        ScheduleJobDepends(sought, VideoClipPlayback::RunSeekJob, job, flushed);
        playback.m_PendingSeeks.push_back({sought, playback.m_SeekCallback, playback.m_SeekArgument,
            playback.m_SkipSeek ? -1.0 : playback.m_PendingSeekTime});
        playback.m_LastJobFence = sought;
        playback.m_SkipSeek = false;
        playback.m_PendingSeekTime = -1.0;
        playback.m_SeekCallback = nullptr;
        playback.m_SeekArgument = nullptr;
    }
    else if (output.GetFramesToDecode() == 0)
        return;
    VideoMediaOutput::Playback settings;
    settings.frameRate = playback.m_FrameRate;
    settings.frameCount = int64_t(playback.m_FrameCount);
    settings.playing = playback.IsPlaying();
    settings.skipOnDrop = false;
    settings.loop = playback.m_Loop;
    settings.loopLength = playback.m_Length;
    // Decoding goes on from where the seek left the media.
    playback.m_LastJobFence = output.ScheduleDecode(settings, seek ? playback.m_LastJobFence : JobFence());
}

void VideoPlaybackMgr::SyncAll()
{
    for (AVFoundationVideoPlayback* playback : m_NativePlaybacks)
        playback->SyncToTimeReference();
    for (VideoClipPlayback* playback : m_ClipPlaybacks)
        if (!playback->m_DestroyRequested)
            playback->SyncToTimeReference();
}

void VideoPlaybackMgr::ScheduleAll()
{
    // Each pick's jobs make it need no more work this frame: at most one round each.
    for (size_t round = 0; round < m_ClipPlaybacks.size(); ++round)
    {
        VideoClipPlayback* playback = PickNext();
        if (playback == nullptr)
            break;
        ScheduleJobs(*playback);
    }
    // Updating may complete an open and destroy the playback: walk a copy.
    const std::vector<VideoClipPlayback*> updates = m_UpdateList;
    for (VideoClipPlayback* playback : updates)
        if (std::find(m_UpdateList.begin(), m_UpdateList.end(), playback) != m_UpdateList.end())
            playback->Update(0.0);
    for (AVFoundationVideoPlayback* playback : std::vector<AVFoundationVideoPlayback*>(m_NativeUpdateList))
        if (std::find(m_NativeUpdateList.begin(), m_NativeUpdateList.end(), playback) != m_NativeUpdateList.end())
            playback->Update();
    // Pixel buffers the GPU is done with are let go.
    PollTextureCaches();
    if (m_Deleter != nullptr)
        m_Deleter->DeleteReady();
}

void VideoPlaybackMgr::ReleaseDeleter(void* data)
{
    Deleter* deleter = static_cast<Deleter*>(data);
    // Taken with the count under one lock: a playback handed over between the two
    // would otherwise be lost with the deleter.
    std::vector<VideoClipPlayback*> gone;
    bool pending;
    {
        std::lock_guard<std::mutex> hold(deleter->lock);
        gone.swap(deleter->ready);
        pending = deleter->pending != 0;
    }
    for (VideoClipPlayback* playback : gone)
        delete playback;
    if (!pending)
    {
        delete deleter;
        return;
    }
    // Jobs of deleted playbacks still run: try again on a later frame.
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ScheduleMainThreadJob(ReleaseDeleter, deleter);
}

VideoPlaybackMgr::~VideoPlaybackMgr()
{
    const std::vector<VideoClipPlayback*> playbacks = m_ClipPlaybacks;
    for (VideoClipPlayback* playback : playbacks)
    {
        if (playback->CanDestroy())
        {
            DestroyPlayback(playback);
            continue;
        }
        // Still opening (its output is the open job's until then): the open may
        // never be taken up now, and waiting for it could hang the shutdown. It is abandoned to the deleter, which deletes
        // it once the open job is over.
        if (playback->m_Media)
            playback->m_Media->RequestAbort();
        playback->m_Manager = nullptr;
        Forget(playback);
        ScheduleDeletion(playback);
    }
    for (AVFoundationVideoPlayback* playback : std::vector<AVFoundationVideoPlayback*>(m_NativePlaybacks))
        DestroyPlayback(playback);
    if (m_Deleter == nullptr)
        return;
    // At shutdown main-thread jobs may not run again: deletions whose jobs are
    // about to end are given a moment; the rest are left to the release step.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;)
    {
        {
            std::lock_guard<std::mutex> hold(m_Deleter->lock);
            if (m_Deleter->pending == 0)
                break;
        }
        if (std::chrono::steady_clock::now() >= until)
            break;
        m_Deleter->DeleteReady();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ReleaseDeleter(m_Deleter);
}
