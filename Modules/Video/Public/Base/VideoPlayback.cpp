/*
 * Runs the playback logic that does not depend on the decoder. Play, Pause and Stop call the
 * derived class first, then bring the audio providers and the presentation clock into line.
 * Presented frames go from UpdateTexture to NotePresentedFrame, which finds skipped ones; begun
 * seeks and drift seeks mark the clock pending and end in static callbacks. For audio,
 * SetAudioTrackOutput must first say where a track goes, SetupAudioTrackOutput then creates its
 * provider and channel, and Update keeps the routing current.
 */
#include "Modules/Video/Public/Base/VideoPlayback.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Runtime/Logging/LogAssert.h"

VideoPlayback::~VideoPlayback() { ReleaseAudioTrackOutputs(); }

bool VideoPlayback::Update()
{
    UpdateAudioRouting();
    return false;
}

void VideoPlayback::Play()
{
    // PlayImpl still sees the clock's earlier state; the clock starts last, so time spent in here
    // does not count as played.
    PlayImpl();
    SetProvidersActive(true);
    GetPresentationClock().Start();
}

void VideoPlayback::Pause()
{
    PauseImpl();
    SetProvidersActive(false);
    GetPresentationClock().Pause();
}

void VideoPlayback::Stop()
{
    StopImpl();
    SetProvidersActive(false);
    GetPresentationClock().Stop();
}

bool VideoPlayback::UpdateTexture(Texture* target, int64_t* frameIndex)
{
    int64_t local = -1;
    int64_t& index = frameIndex != nullptr ? *frameIndex : local;
    if (!(GetSkipOnDrop() ? PresentAtClock(target, index) : PresentStepped(target, index)))
        return false;
    // While a seek is pending the picture may still be of the old place; noting it would make the
    // first frame after the seek look like a drop or a wrap.
    if (GetPresentationClock().IsSeekPending())
        return true;
    NotePresentedFrame(index);
    return true;
}

void VideoPlayback::SetPlaybackSpeed(float speed)
{
    // The old speed is read before the change and the new one read back after it, because the
    // implementation may settle on another value than `speed`.
    const double old = GetPlaybackSpeedImpl();
    SetPlaybackSpeedImpl(speed);
    GetPresentationClock().RateChanged(old, GetPlaybackSpeedImpl());
}

void VideoPlayback::BeginSeekToTime(double seconds, SeekCallback callback, void* argument)
{
    // The pending mark and the callback are stored first, so a seek that completes inside the
    // SeekToTime call still finds them.
    GetPresentationClock().MarkSeekPending();
    m_BegunSeekCallback = callback;
    m_BegunSeekArgument = argument;
    SeekToTime(seconds, &VideoPlayback::CompleteBegunSeek, this);
    m_FrameIndexUnknown = true;
}

void VideoPlayback::BeginSeekToFrame(int64_t frame, SeekCallback callback, void* argument)
{
    GetPresentationClock().MarkSeekPending();
    m_BegunSeekCallback = callback;
    m_BegunSeekArgument = argument;
    SeekToFrame(frame, &VideoPlayback::CompleteBegunSeek, this);
    m_FrameIndexUnknown = true;
}

void VideoPlayback::CompleteBegunSeek(void* playback)
{
    VideoPlayback& self = *static_cast<VideoPlayback*>(playback);
    // Setting the clock to its own time ends its seek-pending state.
    VideoPresentationClock& clock = self.GetPresentationClock();
    clock.SetTime(clock.GetTime());
    // The slot is emptied before the call, so a callback that begins another seek does not get its
    // new callback wiped.
    const SeekCallback callback = self.m_BegunSeekCallback;
    void* const argument = self.m_BegunSeekArgument;
    self.m_BegunSeekCallback = nullptr;
    self.m_BegunSeekArgument = nullptr;
    if (callback != nullptr)
        callback(argument);
}

void VideoPlayback::SetTimeReference(const VideoTimeReference* reference, TimeReferenceCallback resync, void* argument)
{
    GetPresentationClock().SetTimeReference(reference);
    m_TimeReferenceCallback = resync;
    m_TimeReferenceArgument = argument;
}

void VideoPlayback::SyncToTimeReference()
{
    // Nothing to seek before the media is ready, nor in a still picture.
    if (!CanSetTime() || !IsReady() || IsFallback() || !IsPlaying() || GetPlaybackSpeed() == 0.0f)
        return;
    VideoPresentationClock& clock = GetPresentationClock();
    const double duration = GetDuration();
    double drift = 0.0;
    if (!clock.ComputeDrift(GetLoop(), drift, duration))
        return;
    // At 30 frames a second the drift is cut to 0.667 s either way and up to 0.167 s is tolerated;
    // media without a frame rate count as 30.
    const double rate = GetFrameRate() > 0.0 ? GetFrameRate() : 30.0;
    drift = std::max(-20.0 / rate, std::min(drift, 20.0 / rate));
    if (std::fabs(drift) <= 5.0 / rate)
    {
        m_SyncGain = 0.5;
        return;
    }
    if (drift < 0.0)
        m_SyncGain = 0.5;
    // The seek aims ahead of the reference. At reference 10 s and drift 0.4 s the first target is
    // 10.2 s; if the picture is still behind next time, the gain has grown to 0.75 and the lead to
    // 0.3 s. A picture ahead of the reference puts the gain back to 0.5.
    double t = clock.GetReferenceTime() + std::fabs(drift) * m_SyncGain;
    if (GetLoop() && duration > 0.0)
    {
        if (t >= duration)
            t = std::fmod(t, duration);
        else if (t < 0.0)
            t = duration + t;
    }
    t = std::max(0.0, std::min(t, duration));
    if (drift > 0.0)
        m_SyncGain *= 1.5;
    // Marked before the seek: until it completes ComputeDrift declines, so no second drift seek
    // piles up, and SetTime leaves the reference anchor where it is.
    clock.MarkSyncSeekPending(true);
    SeekToTime(t, &VideoPlayback::OnSyncSeekCompleted, this);
}

void VideoPlayback::OnSyncSeekCompleted(void* data)
{
    VideoPlayback& self = *static_cast<VideoPlayback*>(data);
    self.GetPresentationClock().MarkSyncSeekPending(false);
    if (self.m_TimeReferenceCallback != nullptr)
        self.m_TimeReferenceCallback(self.m_TimeReferenceArgument, self.GetTime());
}

void VideoPlayback::NotePresentedFrame(int64_t index)
{
    if (!m_FrameIndexUnknown && IsPlaying())
    {
        // Back to an earlier frame while playing: the clip wrapped.
        const int64_t wrap = m_LastFrameIndex >= index ? int64_t(GetFrameCount()) : 0;
        // With 100 frames, going from 98 to 1 gives 1 + 100 - 98 - 1 = 2 dropped, frames 99 and 0;
        // going from 99 to 0 gives none.
        if (index + wrap - 1 != m_LastFrameIndex && m_FrameDroppedCallback != nullptr)
            m_FrameDroppedCallback(m_FrameDroppedArgument, index + wrap - m_LastFrameIndex - 1);
    }
    m_LastFrameIndex = index;
    m_FrameIndexUnknown = index == -1;
}

void VideoPlayback::UpdateAverage(TimeAverage& average, uint64_t ticks)
{
    // Ticks of the monotonic clock.
    using Period = std::chrono::steady_clock::period;
    const float seconds = float(double(ticks) * double(Period::num) / double(Period::den));
    const float weight = std::max(0.0f, std::min(average.weight, 1.0f));
    float expected = 0.0f;
    // The first measure is the average; later ones move it by the weight.
    average.average.compare_exchange_strong(expected, seconds);
    // A first measure mixed with itself does not change. A failed exchange reloads `expected`, so
    // the mix starts again from what another thread stored; at weight 0.9, an average of 0.010 and
    // a new 0.020 give 0.019.
    expected = average.average.load();
    while (!average.average.compare_exchange_weak(expected, (1.0f - weight) * expected + weight * seconds))
    {
    }
}

void VideoPlayback::SetProvidersActive(bool active)
{
    for (AudioTrack& t : m_AudioTracks)
        if (t.provider != nullptr)
            t.provider->SetActive(active);
}

void VideoPlayback::SetProvidersRate(float rate)
{
    for (AudioTrack& t : m_AudioTracks)
        if (t.provider != nullptr && rate >= 0.0f)
            t.provider->SetRateFactor(rate);
}

void VideoPlayback::SetAudioTrackOutput(uint16_t track, bool enabled, bool apiOnly, AudioSource* source)
{
    // Tracks cut off lose their outputs and providers.
    for (size_t i = size_t(track) + 1; i < m_AudioTracks.size(); ++i)
        ReleaseAudioTrackOutput(m_AudioTracks[i]);
    // Releasing comes before this because resizing drops entries without freeing what they own;
    // the reference below is taken after it, as resizing may move the table.
    m_AudioTracks.resize(size_t(track) + 1);
    AudioTrack& t = m_AudioTracks[track];
    t.enabled = enabled;
    t.apiOnly = apiOnly;
    t.audioSourceID = source != nullptr ? source->GetInstanceID() : 0;
    t.hasAudioSource = source != nullptr;
}

void VideoPlayback::ReleaseAudioTrackOutput(AudioTrack& t)
{
    if (t.output != nullptr)
    {
        // The source is looked up again by its ID, since it may be gone by now; if it exists, it
        // gives up the channel before the channel is destroyed.
        if (AudioSource* source = t.hasAudioSource ? PPtr<AudioSource>::FromInstanceID(t.audioSourceID).Get() : nullptr)
            source->RemoveExternalChannel(GetProviderSoundChannel(t.output));
        DestroyProviderChannel(t.output);
        t.output = nullptr;
    }
    if (t.provider != nullptr)
    {
        t.provider->Release();
        AudioSampleProvider::Destroy(t.providerID);
        t.provider = nullptr;
    }
}

uint32_t VideoPlayback::GetAudioTrackSampleProviderID(uint16_t track) const
{
    return track < m_AudioTracks.size() && m_AudioTracks[track].ready ? m_AudioTracks[track].providerID : 0;
}

AudioSampleProvider* VideoPlayback::GetAudioTrackSampleProvider(uint16_t track) const
{
    return track < m_AudioTracks.size() && m_AudioTracks[track].ready ? m_AudioTracks[track].provider : nullptr;
}

bool VideoPlayback::SetupAudioTrackOutput(uint16_t track, uint16_t channels, uint32_t sampleRate)
{
    if (channels == 0 || sampleRate == 0)
        return true;
    if (!IsAudioTrackEnabled(track))
        return false;
    AudioTrack& t = m_AudioTracks[track];
    const uint32_t id = AudioSampleProvider::Create(channels, sampleRate);
    AudioSampleProvider* provider = id != 0 ? AudioSampleProvider::Acquire(id) : nullptr;
    if (provider == nullptr)
    {
        t.ready = false;
        return false;
    }
    t.providerID = id;
    t.provider = provider;
    // A provider made in the middle of playback takes on the present state and speed, since
    // earlier SetProvidersActive calls could not reach it.
    provider->SetActive(IsPlaying());
    if (GetPlaybackSpeedImpl() >= 0.0f)
        provider->SetRateFactor(GetPlaybackSpeedImpl());
    bool result = true;
    if (t.hasAudioSource)
    {
        AudioSource* source = PPtr<AudioSource>::FromInstanceID(t.audioSourceID).Get();
        // Failure is assumed until the channel is attached: a missing or persistent source leaves
        // the track not ready, while its provider stays until released. An API-only track without
        // a source succeeds with no output.
        result = false;
        if (source != nullptr && source->IsPersistent())
            WarningString("Invalid AudioSource for VideoPlayback. Use an instance of an AudioSource in the scene.");
        else if (source != nullptr && (t.output = CreateProviderChannel(id)) != nullptr)
        {
            source->AddExternalChannel(GetProviderSoundChannel(t.output));
            result = true;
        }
    }
    else if (!t.apiOnly)
    {
        t.output = CreateProviderChannel(id);
        result = t.output != nullptr;
    }
    t.ready = result;
    if (result)
        OnAudioTrackProviderReady(track, provider);
    return result;
}

void VideoPlayback::ReleaseAudioTrackOutputs()
{
    for (AudioTrack& t : m_AudioTracks)
        ReleaseAudioTrackOutput(t);
    m_AudioTracks.clear();
}

void VideoPlayback::UpdateAudioRouting()
{
    for (size_t track = 0; track < m_AudioTracks.size(); ++track)
    {
        AudioTrack& t = m_AudioTracks[track];
        if (t.output == nullptr || !t.ready)
            continue;
        // A track played by an audio source goes with it; the source sets its volume.
        if (t.hasAudioSource)
        {
            if (PPtr<AudioSource>::FromInstanceID(t.audioSourceID).Get() == nullptr)
            {
                // The source no longer exists, so there is nothing to detach from. Clearing
                // `ready` also hides the provider from the getters, though the table holds it
                // until release.
                DestroyProviderChannel(t.output);
                t.output = nullptr;
                t.ready = false;
            }
            continue;
        }
        SetProviderChannelVolume(t.output, GetDirectAudioMute(uint16_t(track)) ? 0.0f : GetDirectAudioVolume(uint16_t(track)));
    }
}

void VideoPlayback::DiscardQueuedAudio()
{
    for (AudioTrack& t : m_AudioTracks)
        if (t.provider != nullptr && t.ready)
            t.provider->SkipAllFrames();
}
