#include "Modules/Video/Public/Base/VideoClipPlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/Logging/LogAssert.h"
#include "Modules/Video/Public/Base/VideoMediaPlayback.h"
#include "Modules/Video/Public/VideoClip.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"

std::atomic<uint32_t> VideoClipPlayback::s_Alive {0};

// What the open job works on, and what it found, for the main thread to take up.
struct VideoClipPlayback::OpenRecord
{
    VideoClipPlayback* playback;
    std::string source;
    std::vector<uint8_t> bytes;
    // The bytes come from the source through its data provider.
    bool bySource = false;
    bool splitAlpha = false;
    bool opened = false;
    std::string error;
};

VideoClipPlayback::VideoClipPlayback(const VideoClip& clip, VideoPlaybackMgr* manager, uint32_t poolSize,
    LoopPointCallback loopPoint, void* loopPointArgument, bool gpuConversion)
    : m_Clip(&clip), m_GPUConversion(gpuConversion), m_Manager(manager), m_LoopPointCallback(loopPoint),
      m_LoopPointArgument(loopPointArgument), m_PoolSize(poolSize == 0 ? 1 : poolSize)
{
    ++s_Alive;
    // Paused at 0 until played: a seek or a step before the start moves it.
    m_Clock.SetSourceClock(&m_SourceClock);
    m_Clock.Pause();
    m_FrameRate = clip.m_FrameRate;
    m_FrameCount = clip.m_FrameCount;
    m_Length = clip.GetLength();
    auto record = std::make_unique<OpenRecord>();
    record->playback = this;
    if (!m_Clip->ReadEncodedData(record->bytes))
    {
        StartFallback("the clip's data cannot be read");
        m_Prepared = true;
        return;
    }
    // A clip's data lives in its resource file; the path's kind picks the media.
    record->source = m_Clip->m_ExternalResources.m_Source.c_str();
    m_Media = CreateClipMedia(record->source.empty() ? kMediaKindWebMVP8 : GetMediaKindForPath(record->source));
    if (!m_Media)
    {
        StartFallback("no media decodes " + record->source);
        m_Prepared = true;
        return;
    }
    record->splitAlpha = m_Clip->m_HasSplitAlpha;
    ScheduleOpen(std::move(record));
}

VideoClipPlayback::VideoClipPlayback(const std::string& source, int32_t mediaKind, VideoPlaybackMgr* manager,
    uint32_t poolSize, LoopPointCallback loopPoint, void* loopPointArgument, bool gpuConversion)
    : m_Clip(nullptr), m_Source(source), m_GPUConversion(gpuConversion), m_Manager(manager),
      m_LoopPointCallback(loopPoint), m_LoopPointArgument(loopPointArgument), m_PoolSize(poolSize == 0 ? 1 : poolSize)
{
    ++s_Alive;
    m_Clock.SetSourceClock(&m_SourceClock);
    m_Clock.Pause();
    m_Media = CreateClipMedia(mediaKind == kMediaKindUndecided ? GetMediaKindForPath(source) : MediaKind(mediaKind));
    if (!m_Media)
    {
        m_Status = 2;
        m_Error = "no media decodes " + source;
        m_Prepared = true;
        return;
    }
    auto record = std::make_unique<OpenRecord>();
    record->playback = this;
    record->source = source;
    record->bySource = true;
    ScheduleOpen(std::move(record));
}

void VideoClipPlayback::ScheduleOpen(std::unique_ptr<OpenRecord> record)
{
    // Reading the container (a download for a URL) and starting the codec take long: not on the main thread.
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        m_OpenFence = queue->ScheduleJob(RunOpenJob, record.release(), JobFence(), JobQueue::kImmediateMode);
    else
        RunOpenJob(record.release());
}

VideoClipPlayback::~VideoClipPlayback()
{
    // The output's jobs use the media: it goes first.
    m_Output.reset();
    m_Media.reset();
    ReleaseAudioTrackOutputs();
    delete m_OpenRecord.exchange(nullptr);
    --s_Alive;
}

void VideoClipPlayback::RunOpenJob(void* data)
{
    OpenRecord* record = static_cast<OpenRecord*>(data);
    VideoClipPlayback& playback = *record->playback;
    if (playback.m_Media->WasAborted())
        record->error = "the open was abandoned";
    else
    {
        SimpleMediaAttributes requested;
        requested.SetAlphaLayout(record->splitAlpha ? kMediaAlphaSplit
                : playback.m_GPUConversion                 ? kMediaAlphaRenderTexture
                                                           : kMediaAlphaNone);
        record->opened = record->bySource
            ? playback.m_Media->Open(record->source, 0, 0, &requested, record->error)
            : playback.m_Media->Open(record->source, std::move(record->bytes), &requested, record->error);
        if (record->opened)
            playback.CreateOutput();
    }
    playback.m_OpenRecord.store(record);
}

void VideoClipPlayback::CompleteOpen()
{
    if (m_Prepared)
        return;
    std::unique_ptr<OpenRecord> record(m_OpenRecord.exchange(nullptr));
    if (!record)
        return;
    // The open job is over: nothing needs to wait for it any more.
    m_OpenFence = JobFence();
    m_Prepared = true;
    if (m_DestroyRequested)
    {
        if (m_Manager != nullptr)
            m_Manager->DestroyPlayback(this);
        return;
    }
    if (!record->opened)
    {
        StartFallback(record->error);
        return;
    }
    if (!m_Media->FinishOpen())
    {
        StartFallback("the media did not finish opening");
        return;
    }
    // The colour's size: half a picture whose right half is the alpha.
    m_Media->GetAttributes().GetSize(m_Width, m_Height);
    m_Media->GetAttributes().GetPixelAspectRatio(m_PixelAspectNumerator, m_PixelAspectDenominator);
    if (m_Length <= 0.0)
        m_Length = double(m_Media->GetDurationNanoseconds()) / 1e9;
    if (m_FrameCount == 0)
        m_FrameCount = m_Media->GetFrameCount();
    if (m_FrameRate <= 0.0 && m_Length > 0.0)
        m_FrameRate = double(m_FrameCount) / m_Length;
    // The plane textures and the conversion: without its shaders the clip cannot be shown.
    if (!CreateResources())
        return;
    m_AudioTrackSettings.assign(m_Media->GetAttributes().GetAudioTrackCount(), AudioTrackSettings());
    // Before the first decoding job: the jobs read the tracks' routing unguarded.
    for (uint16_t track = 0; track < m_AudioTrackSettings.size(); ++track)
        EnableAudioTrack(track);
    m_PresentedIndex = -1;
    m_SoughtFrameTime = -1.0;
    DecodeDueFrames(m_Clock.GetTime());
}

void VideoClipPlayback::OnAudioTrackProviderReady(uint16_t track, AudioSampleProvider* provider)
{
    if (m_Output)
        m_Output->SetAudioTrackProvider(track, provider);
}

uint16_t VideoClipPlayback::GetAudioTrackCount() const
{
    return m_Media && m_Prepared ? m_Media->GetAttributes().GetAudioTrackCount() : 0;
}

float VideoClipPlayback::GetDirectAudioVolume(uint16_t track) const
{
    return track < m_AudioTrackSettings.size() ? m_AudioTrackSettings[track].volume : 0.0f;
}

void VideoClipPlayback::SetDirectAudioVolume(uint16_t track, float volume)
{
    if (track < m_AudioTrackSettings.size())
        m_AudioTrackSettings[track].volume = volume;
}

bool VideoClipPlayback::GetDirectAudioMute(uint16_t track) const
{
    return track < m_AudioTrackSettings.size() && m_AudioTrackSettings[track].mute != 0;
}

void VideoClipPlayback::SetDirectAudioMute(uint16_t track, bool mute)
{
    if (track < m_AudioTrackSettings.size())
        m_AudioTrackSettings[track].mute = mute ? 1 : 0;
}

bool VideoClipPlayback::EnableAudioTrack(uint16_t track)
{
    if (!m_Media)
        return false;
    const MediaAttributes& attributes = m_Media->GetAttributes();
    const uint16_t channels = attributes.GetAudioChannelCount(track);
    const uint32_t rate = attributes.GetAudioSampleRate(track);
    // A track nobody takes is not decoded: its samples would pile up in the media.
    const bool enabled = channels != 0 && rate != 0 && IsAudioTrackEnabled(track);
    const bool taken = m_Media->SetAudioTrackEnabled(track, enabled);
    if (enabled)
        return SetupAudioTrackOutput(track, channels, rate);
    return taken;
}

void VideoClipPlayback::WaitUntilPrepared()
{
    if (m_Prepared)
        return;
    // Without helping: another background job picked up here could wait for the main thread.
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue(); queue != nullptr && !m_OpenFence.IsEmpty())
        queue->GetJobQueue()->WaitForJobGroup(m_OpenFence.group, m_OpenFence.tag, JobQueue::kWaitNoHelp);
    CompleteOpen();
}

void VideoClipPlayback::Stop()
{
    Pause();
    m_Clock.Stop();
    ++m_Generation;
    if (m_Output)
        m_Output->BumpGeneration();
}

void VideoClipPlayback::RunSeekJob(void* data)
{
    std::unique_ptr<SeekJob> job(static_cast<SeekJob*>(data));
    // A later seek or the playback's destruction makes this one void.
    if (job->generation != job->current->load())
        return;
    const auto start = std::chrono::steady_clock::now();
    // A failed seek leaves the media where it was; the clock still goes to the target.
    job->media->SeekToTime(job->target, job->speed);
    UpdateAverage(job->media->m_AverageSeekTime, uint64_t((std::chrono::steady_clock::now() - start).count()));
}

void VideoClipPlayback::RunRewindJob(void* media)
{
    static_cast<VP8VideoMedia*>(media)->RewindToStart();
}

void VideoClipPlayback::RunFlushJob(void* data)
{
    static_cast<VideoMediaOutput*>(data)->FreeFrames();
}

void VideoClipPlayback::SeekToTime(double t, SeekCallback callback, void* argument)
{
    if (!m_Media || !m_Prepared || m_Fallback)
        return;
    const int64_t last = std::max<int64_t>(0, int64_t(m_Media->GetFrameCount()) - 1);
    t = std::max(0.0, std::min(t, m_Media->FrameToTime(last)));
    const int64_t current = m_PresentedIndex;
    const int64_t target = m_Media->TimeToFrame(t);
    m_SkipSeek = false;
    m_EndReached = false;
    // The frame shown: only the clock moves. The next one: a step, no seek job.
    if (!IsSeekPending() && current >= 0 && (target == current || target == current + 1))
    {
        if (target == current + 1)
        {
            DiscardQueuedAudio();
            StepForward();
        }
        // Frames decoded after a wrap carry the loops played so far.
        m_Clock.SetTime(CompletedLoops() * m_Length + t);
        if (callback != nullptr)
            callback(argument);
        return;
    }
    DiscardQueuedAudio();
    ++m_Generation;
    // The time reads as the target at once; the pictures follow when the seek job is done.
    m_Clock.SetTime(t);
    m_SeekCallback = callback;
    m_SeekArgument = argument;
    m_PendingSeekTime = t;
}

void VideoClipPlayback::SeekToFrame(int64_t frame, SeekCallback callback, void* argument)
{
    if (!m_Media)
        return;
    SeekToTime(m_Media->FrameToTime(frame), callback, argument);
}

double VideoClipPlayback::CompletedLoops() const
{
    return m_Loop && m_Length > 0.0 ? std::floor(m_Clock.GetTime() / m_Length) : 0.0;
}

double VideoClipPlayback::GetTime() const
{
    if (m_Loop && m_Length > 0.0)
        return std::fmod(m_Clock.GetTime(), m_Length);
    return m_Clock.GetTime();
}

void VideoClipPlayback::StepForward()
{
    if (!m_Prepared || !m_Media || !m_Output || m_Fallback || IsSeekPending())
        return;
    const double rate = m_Media->GetFrameRate();
    const int64_t next = int64_t(GetTime() * rate + 0.5) + 1;
    if (next >= int64_t(m_Media->GetFrameCount()))
        return;
    const double now = m_Clock.GetTime();
    const double t = now + (rate > 0.0 ? 1.0 / rate : 0.0);
    m_Output->SkipTo(now, t);
    m_Clock.SetTime(t);
    m_EndReached = false;
    // Paused too: the stepped-to frame is shown now.
    DecodeDueFrames(t);
}

void VideoClipPlayback::CompleteSeeks()
{
    size_t done = 0;
    while (done < m_PendingSeeks.size() && IsJobFenceDone(m_PendingSeeks[done].fence))
        ++done;
    if (done == 0)
        return;
    if (m_PendingSeeks[done - 1].target != -1.0)
    {
        const double target = m_PendingSeeks[done - 1].target;
        const int64_t frame = m_Media ? m_Media->TimeToFrame(target) : -1;
        m_SoughtFrameTime = frame >= 0 && uint64_t(frame) < m_Media->GetFrameCount() ? double(m_Media->GetFrameTime(uint64_t(frame))) / 1e9 : -1.0;
        m_Clock.SetTime(target);
        m_ResyncFrame = true;
        m_LastPosition = -1.0;
        m_PresentedIndex = -1;
        m_FrameIndexUnknown = true;
        m_EndReached = false;
    }
    std::vector<PendingSeek> completed(m_PendingSeeks.begin(), m_PendingSeeks.begin() + std::ptrdiff_t(done));
    m_PendingSeeks.erase(m_PendingSeeks.begin(), m_PendingSeeks.begin() + std::ptrdiff_t(done));
    for (const PendingSeek& seek : completed)
        if (seek.callback != nullptr)
            seek.callback(seek.argument);
}

bool VideoClipPlayback::NeedsWork()
{
    if (m_Prepared && m_PendingSeekTime >= 0.0)
        return true;
    // Reading the media's place is safe only while none of the playback's jobs runs.
    if (!m_Prepared || m_Fallback || !m_Media || !m_Output || !IsJobFenceDone(m_LastJobFence))
        return false;
    return m_Output->GetFramesToDecode() > 0 && m_Media->GetNextFrame() < m_Media->GetFrameCount();
}

bool VideoClipPlayback::OpenMedia(std::string& error)
{
    if (m_Clip == nullptr)
    {
        m_Media = CreateClipMedia(GetMediaKindForPath(m_Source));
        if (!m_Media || !m_Media->Open(m_Source, 0, 0, nullptr, error))
            return false;
    }
    else
    {
        std::vector<uint8_t> bytes;
        if (!m_Clip->ReadEncodedData(bytes))
        {
            error = "the clip's data cannot be read";
            return false;
        }
        const std::string source = m_Clip->m_ExternalResources.m_Source.c_str();
        m_Media = CreateClipMedia(source.empty() ? kMediaKindWebMVP8 : GetMediaKindForPath(source));
        if (!m_Media)
        {
            error = "no media decodes " + source;
            return false;
        }
        SimpleMediaAttributes requested;
        requested.SetAlphaLayout(m_Clip->m_HasSplitAlpha ? kMediaAlphaSplit : kMediaAlphaNone);
        if (!m_Media->Open(source, std::move(bytes), &requested, error))
            return false;
    }
    m_PresentedIndex = -1;
    m_SoughtFrameTime = -1.0;
    CreateOutput();
    return CreateResources();
}

void VideoClipPlayback::CreateOutput()
{
    // The VP8 media decodes into memory (it does not render into textures
    // itself, which would take the texture output): the memory output.
    m_Output = std::make_unique<VideoMediaMemoryOutput>(*m_Media, m_Media->GetFrameRate(),
        double(m_Media->GetDurationNanoseconds()) / 1e9, m_PoolSize, m_GPUConversion);
}

bool VideoClipPlayback::CreateResources()
{
    m_Output->CreateResources();
    if (m_Output->GetStatus() == 0)
        return true;
    m_Status = 2;
    m_Error = "the video conversion shaders are missing";
    m_Output.reset();
    m_Media.reset();
    return false;
}

void VideoClipPlayback::StartFallback(const std::string& error)
{
    m_Fallback = true;
    m_Error = error;
    m_Output.reset();
    m_Media.reset();
    // A source without a clip has no still picture: it fails.
    if (m_Clip == nullptr)
    {
        m_Status = 2;
        m_Picture.clear();
        m_Width = m_Height = 0;
        return;
    }
    m_Picture = m_Clip->GetStillPicture();
    m_Width = m_Picture.empty() ? 0 : m_Clip->m_ProxyWidth;
    m_Height = m_Picture.empty() ? 0 : m_Clip->m_ProxyHeight;
    m_FrameChanged = !m_Picture.empty();
}

void VideoClipPlayback::SeekToStart()
{
    m_Clock.SetTime(0.0);
    m_EndReached = false;
    m_ResyncFrame = true;
    m_LastPosition = -1.0;
    m_FrameIndexUnknown = true;
    if (m_Fallback || !m_Prepared)
        return;
    // The queued decoding stops, the frames go, and the media starts over at its first (key) frame.
    if (m_Output)
        m_Output->Flush();
    if (!m_Media || !m_Media->RewindToStart())
    {
        std::string error;
        m_Output.reset();
        if (!OpenMedia(error))
        {
            StartFallback(error);
            return;
        }
    }
    m_PresentedIndex = -1;
    m_SoughtFrameTime = -1.0;
    DecodeDueFrames(m_Clock.GetTime());
}

bool VideoClipPlayback::IsClockHeld() const
{
    if (m_PendingSeekTime >= 0.0 && !m_SkipSeek)
        return true;
    for (const PendingSeek& seek : m_PendingSeeks)
        if (seek.target != -1.0)
            return true;
    return false;
}

bool VideoClipPlayback::DecodeDueFrames(double now)
{
    if (!m_Media || !m_Output)
        return true;
    // The media is the seek job's until it completes.
    if (IsSeekPending())
        return true;
    VideoMediaMemoryOutput& output = MemoryOutput();
    // The first frame after a seek is the media's frame for the time sought, which
    // may start a little after it (up to half a frame, or a stored time rounded up).
    // The first frame after a seek is the media's frame for the time sought, which
    // may start a little after it (up to half a frame, or a stored time rounded up).
    // (A seek starts the pool's loop offset over: its frames carry none.)
    if (m_SoughtFrameTime >= 0.0 && m_PresentedIndex < 0)
        now = std::max(now, m_SoughtFrameTime);
    const int64_t nowNs = int64_t(now * 1e9);
    VideoMediaOutput::Playback playback;
    playback.frameRate = m_FrameRate;
    playback.frameCount = int64_t(m_FrameCount);
    playback.playing = IsPlaying();
    playback.speed = m_Clock.GetRate();
    // A seek starts the pool's loop offset over, which a looping clock past its
    // first loop would not match: looping clips decode every frame.
    playback.skipOnDrop = m_SkipOnDrop && !m_Loop;
    playback.loop = m_Loop;
    playback.loopLength = m_Length;
    VideoClipImage* best = nullptr;
    uint64_t lastNext = ~uint64_t(0);
    for (;;)
    {
        // The jobs of the last step ran while the frame went on; what they made is settled now.
        m_Output->WaitForDecoding();
        const std::string error = output.TakeDecodeError();
        if (!error.empty())
        {
            StartFallback(error);
            return false;
        }
        double seekAhead = -1.0;
        output.SelectFrame(playback, best, now, seekAhead);
        // Far behind the clock: a seek ahead instead of decoding every frame passed.
        // (Ready frames ahead of the clock are what a catch-up seek leaves: no seek.)
        if (seekAhead >= 0.0 && best != nullptr)
        {
            ++m_Generation;
            m_SkipSeek = true;
            m_PendingSeekTime = seekAhead;
            m_SeekCallback = nullptr;
            m_SeekArgument = nullptr;
            break;
        }
        const uint64_t next = m_Media->GetNextFrame();
        // Frames after a wrap are presented a loop later.
        const int64_t offsetNs = int64_t(output.GetPool().GetTimeOffset() * 1e9);
        const bool nextIsDue = next < m_Media->GetFrameCount() &&
            ((next == 0 && offsetNs == 0) || m_Media->GetFrameTime(next) + offsetNs <= nowNs);
        if (!nextIsDue || next == lastNext)
            break;
        lastNext = next;
        // Frames later than what is ready are due: the ready ones are passed.
        if (best != nullptr)
            output.GetPool().ConsumeUpTo(best, false);
        m_Output->ScheduleDecode(playback);
    }
    int64_t index = -1;
    // The picture shown before is handed to the pool for the next decode.
    const bool planes = output.IsYUV();
    if (best != nullptr && best->m_FrameIndex != m_PresentedIndex &&
        (planes ? output.PresentFrame(best, true, m_SparePlanes, index)
                : output.PresentFrame(best, true, m_SparePicture, index)))
    {
        if (planes)
            std::swap(m_PresentedPlanes, m_SparePlanes);
        else
            m_Picture.swap(m_SparePicture);
        m_PresentedIndex = index;
        m_FrameChanged = true;
        m_SoughtFrameTime = -1.0;
        NotePresentedFrame(index);
    }
    // Decoding ahead on the job workers is the playback manager's, after every player's step.
    return true;
}

void VideoClipPlayback::AdvanceClock(double seconds)
{
    if (!m_Prepared && m_OpenRecord.load() != nullptr)
        CompleteOpen();
    if (!m_Prepared || m_DestroyRequested)
        return;
    UpdateAudioRouting();
    CompleteSeeks();
    // The media is the seek job's until it completes; the clock waits for a seek
    // the owner asked for.
    if (IsClockHeld() || m_EndReached)
        return;
    m_SourceClock.Advance(seconds);
}

bool VideoClipPlayback::UpdateTexture(Texture* target, int64_t* frameIndex)
{
    int64_t local = -1;
    int64_t& index = frameIndex != nullptr ? *frameIndex : local;
    if (!m_Prepared || m_DestroyRequested)
        return false;
    if (m_Fallback)
        return WritePicture(target);
    return GetSkipOnDrop() ? PresentAtClock(target, index) : PresentStepped(target, index);
}

bool VideoClipPlayback::PresentAtClock(Texture* target, int64_t& frameIndex)
{
    return PresentAt(m_Clock.GetTime(), target, frameIndex);
}

bool VideoClipPlayback::PresentStepped(Texture* target, int64_t& frameIndex)
{
    if (!m_Prepared || IsSeekPending())
        return false;
    // A frame a step or the open's completion presented is this step's.
    if (m_FrameChanged && m_PresentedIndex >= 0)
    {
        frameIndex = m_PresentedIndex;
        m_ResyncFrame = false;
        WritePicture(target);
        return true;
    }
    double t = 0.0;
    if (!IsPlaying())
    {
        if (m_ResyncFrame)
        {
            if (!NextFrameTime(t) && !(CanAdvance() && NextFrameTime(t)))
                return false;
        }
        else
            t = m_FrameRate > 0.0 ? double(std::max<int64_t>(m_PresentedIndex, 0)) / m_FrameRate : 0.0;
    }
    else
    {
        double next = 0.0;
        if (!NextFrameTime(next) && !(CanAdvance() && NextFrameTime(next)))
            return false;
        // One frame a step, never ahead of the clock.
        t = std::min(next, m_Clock.GetTime());
    }
    if (!PresentAt(t, target, frameIndex))
        return false;
    m_ResyncFrame = false;
    return true;
}

bool VideoClipPlayback::PresentAt(double t, Texture* target, int64_t& frameIndex)
{
    if (IsSeekPending() && !m_SkipSeek)
        return false;
    DecodeDueFrames(t);
    // Frames presented by a step or the open's completion are written here too.
    if (!m_FrameChanged || m_PresentedIndex < 0)
        return false;
    frameIndex = m_PresentedIndex;
    WritePicture(target);
    return true;
}

bool VideoClipPlayback::NextFrameTime(double& t)
{
    if (!m_Output)
        return false;
    // The earliest ready frame is the next, once the queued jobs have settled.
    m_Output->WaitForDecoding();
    return m_Output->GetNextFrameTime(t);
}

bool VideoClipPlayback::CanAdvance()
{
    if (!m_Media || !m_Output || IsSeekPending())
        return false;
    if (m_Media->GetNextFrame() >= m_Media->GetFrameCount() && !m_Loop)
        return false;
    VideoMediaOutput::Playback playback;
    playback.frameRate = m_FrameRate;
    playback.frameCount = int64_t(m_FrameCount);
    playback.playing = IsPlaying();
    playback.skipOnDrop = false;
    playback.loop = m_Loop;
    playback.loopLength = m_Length;
    m_Output->ScheduleDecode(playback);
    m_Output->WaitForDecoding();
    return true;
}

bool VideoClipPlayback::WritePicture(Texture* texture)
{
    // A target of the other kind (the conversion just changed: the still
    // picture after a failed decode) keeps the picture for the owner's next one.
    RenderTexture* renderTarget = dynamic_cast<RenderTexture*>(texture);
    if (!m_FrameChanged || (texture != nullptr && (renderTarget != nullptr) != ConvertsOnGPU()))
        return false;
    m_FrameChanged = false;
    if (ConvertsOnGPU())
    {
        RenderTexture* target = renderTarget;
        if (target == nullptr)
            return true;
        if (target->GetDataWidth() != int32_t(m_Width) || target->GetDataHeight() != int32_t(m_Height))
            return false;
        // Colour is made linear only for a target that stores sRGB: the device
        // encodes it again on writing. Into a plain target it stays as decoded.
        return MemoryOutput().ConvertInto(m_PresentedPlanes, target, GetIsSRGB() && target->IsSRGBColorFormat());
    }
    Texture2D* target = dynamic_cast<Texture2D*>(texture);
    if (target == nullptr || m_Picture.empty() || target->GetDataWidth() != int32_t(m_Width) ||
        target->GetDataHeight() != int32_t(m_Height) || size_t(m_Width) * size_t(m_Height) != m_Picture.size())
        return texture == nullptr;
    // Textures are stored bottom row first; the buffer is kept from frame to frame.
    m_FlippedPicture.resize(m_Picture.size());
    for (uint32_t row = 0; row < m_Height; ++row)
        std::copy_n(m_Picture.data() + size_t(m_Height - 1 - row) * size_t(m_Width), size_t(m_Width),
            m_FlippedPicture.data() + size_t(row) * size_t(m_Width));
    target->SetPixels32(0, m_FlippedPicture.data(), m_FlippedPicture.size());
    target->UploadAsIs();
    return true;
}

bool VideoClipPlayback::Update()
{
    if (!m_Prepared || m_DestroyRequested || IsClockHeld() || !IsPlaying() || m_EndReached)
        return false;
    // Not skipping, the picture may trail the clock: the end is the last frame's showing.
    const bool skip = m_SkipOnDrop || m_Fallback;
    const double rate = m_FrameRate;
    const double position = skip ? GetTime() : std::max(rate > 0.0 ? double(m_PresentedIndex) / rate : 0.0, 0.0);
    // Skipping, the end is the clip's length; else the last frame's showing.
    double end = m_Length - 2.220446049250313e-16;
    if (!skip && rate > 0.0)
        end = (std::trunc(end * rate + 0.5) - 1.0) / rate;
    if (m_Loop && m_Length > 0.0)
    {
        const bool across = !m_Output || m_Output->DecodesAcrossLoop();
        const bool wrapped = ((skip || across) && m_LastPosition >= 0.0 && position < m_LastPosition) ||
            (!skip && !across && !(position < end) && position != m_LastPosition);
        m_LastPosition = position;
        if (!wrapped)
            return false;
        if (!across)
        {
            m_Output->AddTimeOffset(m_Length);
            m_FlushPending.store(1, std::memory_order_release);
        }
        if (m_LoopPointCallback != nullptr)
            m_LoopPointCallback(m_LoopPointArgument);
        return true;
    }
    const double last = m_LastPosition;
    m_LastPosition = position;
    if (position < end || position == last)
        return false;
    Pause();
    if (skip)
        m_Clock.SetTime(m_Length);
    m_EndReached = true;
    if (m_LoopPointCallback != nullptr)
        m_LoopPointCallback(m_LoopPointArgument);
    return true;
}

bool VideoClipPlayback::Update(double seconds)
{
    AdvanceClock(seconds);
    UpdateTexture(nullptr, nullptr);
    return Update();
}

void VideoClipPlayback::SetPlaybackSpeedImpl(float speed)
{
    SetProvidersRate(speed);
    // The output is the open job's until the open is taken up.
    if (m_Prepared && m_Output)
        m_Output->ResetTimeOffset();
    m_Clock.SetTime(GetTime());
    m_Clock.SetRate(speed);
}

bool VideoClipPlayback::TakeFrameChanged()
{
    const bool changed = m_FrameChanged;
    m_FrameChanged = false;
    return changed;
}
