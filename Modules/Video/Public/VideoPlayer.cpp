/*
 * Runs a playback object from opening to release, sending its picture to a texture and its audio
 * tracks to their outputs. Prepare makes the playback from the clip or the URL; once it is ready,
 * at once or in a later FrameUpdate, OnPrepareCompleted hands over the settings, a held seek and a
 * held play. FrameUpdate then advances the clock, presents the frame and sends the queued events
 * last. Playback starts when three play conditions hold together, and Stop releases the playback
 * and resets the state that belongs to it. The playback's callbacks queue events for the next
 * sending instead of calling script code themselves.
 */
#include "Modules/Video/Public/VideoPlayer.h"

#include <cmath>

#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Video/Public/Base/VideoClipPlayback.h"
#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/UI/UIJobs.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Utilities/Word.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Modules/Video/Public/VideoManager.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// Shared by the players. While it is null, FrameUpdate still empties the queue, so events from
// that time are dropped and not sent later.
VideoPlayer::EventSender s_EventSender = nullptr;
}

void VideoPlayer::SetEventSender(EventSender sender) { s_EventSender = sender; }

VideoPlayer::VideoPlayer(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}

// Does nothing after CleanupBeforeDestroy, whose Stop has already released the playback and nulled
// the pointer.
VideoPlayer::~VideoPlayer() { ReleasePlayback(); }

// The order of these calls is the layout of the stored data, so a field moved here no longer
// matches data written before. A transfer that remaps references visits the clip, camera, texture,
// renderer and audio sources; the plain values sit behind the constexpr tests and are skipped.
template<class TransferFunction>
void VideoPlayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_VideoClip, "m_VideoClip");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        transfer.Transfer(m_DataSource, "m_DataSource");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_TargetCameraAlpha, "m_TargetCameraAlpha");
        transfer.Transfer(m_TargetCamera3DLayout, "m_TargetCamera3DLayout");
    }
    transfer.Transfer(m_TargetCamera, "m_TargetCamera");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    transfer.Transfer(m_TargetMaterialRenderer, "m_TargetMaterialRenderer");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        // Held as a property id, written as its name.
        const core::string before = m_TargetMaterialProperty.IsValid() ? m_TargetMaterialProperty.GetName() : "";
        core::string property = before;
        transfer.Transfer(property, "m_TargetMaterialProperty");
        transfer.Align();
        // Differs when a read has replaced the string. A write leaves it equal, and the id is not
        // touched. An empty name goes back to the unset id instead of becoming a property with an
        // empty name.
        if (property != before)
        {
            if (property.empty())
                m_TargetMaterialProperty = FastPropertyName();
            else
                m_TargetMaterialProperty.SetName(property.c_str());
        }
        transfer.Transfer(m_RenderMode, "m_RenderMode");
        transfer.Transfer(m_AspectRatio, "m_AspectRatio");
        transfer.Transfer(m_TimeReference, "m_TimeReference");
        transfer.Transfer(m_PlaybackSpeed, "m_PlaybackSpeed");
        transfer.Transfer(m_AudioOutputMode, "m_AudioOutputMode");
    }
    transfer.Transfer(m_TargetAudioSources, "m_TargetAudioSources");
    transfer.Align();
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_DirectAudioVolumes, "m_DirectAudioVolumes");
        transfer.Align();
        transfer.Transfer(m_Url, "m_Url");
        transfer.Align();
        transfer.Transfer(m_EnabledAudioTracks, "m_EnabledAudioTracks");
        transfer.Align();
        transfer.Transfer(m_DirectAudioMutes, "m_DirectAudioMutes");
        transfer.Align();
        transfer.Transfer(m_ControlledAudioTrackCount, "m_ControlledAudioTrackCount");
        transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake");
        transfer.Transfer(m_SkipOnDrop, "m_SkipOnDrop");
        transfer.Transfer(m_Looping, "m_Looping");
        transfer.Transfer(m_WaitForFirstFrame, "m_WaitForFirstFrame");
        transfer.Transfer(m_FrameReadyEventEnabled, "m_FrameReadyEventEnabled");
        // The two-byte track count and the five flags run on without padding between them, so the
        // padding comes once, here.
        transfer.Align();
    }
}

void VideoPlayer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Comes before the targets are applied, so that loaded values are brought into range first.
    CheckConsistency();
    ApplyCameraTarget(m_RenderMode);
    ApplyMaterialTarget(m_RenderMode);
}

void VideoPlayer::CleanupBeforeDestroy()
{
    // Stop takes the picture off the material and the cameras, so the texture released next is no
    // longer in use there.
    Stop();
    ReleaseTexture();
    if (m_QuadBuffers != nullptr)
        UI::ReleaseMeshBuffers(m_QuadBuffers);
    m_QuadBuffers = nullptr;
    Super::CleanupBeforeDestroy();
}

// Fits the four per-track arrays to one track count. Entries that exist keep their values, and
// added ones start unmuted, enabled and at full volume: going from 1 track to 3 fills entries 1
// and 2 and leaves entry 0 alone.
void VideoPlayer::CheckConsistency()
{
    m_Url = TrimString(m_Url.c_str(), " \t");
    // The audio arrays cover the clip's tracks.
    VideoClip* clip = m_VideoClip;
    // A set clip decides the count even when the URL is the source; without a clip the stored
    // count stands.
    const size_t tracks = clip ? clip->m_AudioChannelCount.size() : size_t(m_ControlledAudioTrackCount);
    // At most 64 tracks are controlled: a clip with 70 gives 64, and its last 6 get no entries in
    // the arrays.
    m_ControlledAudioTrackCount = uint16_t(tracks > 64 ? 64 : tracks);
    const size_t old = m_DirectAudioMutes.size();
    m_DirectAudioMutes.resize(m_ControlledAudioTrackCount);
    for (size_t i = old; i < m_DirectAudioMutes.size(); ++i)
        m_DirectAudioMutes[i] = 0;
    const size_t oldEnabled = m_EnabledAudioTracks.size();
    m_EnabledAudioTracks.resize(m_ControlledAudioTrackCount);
    for (size_t i = oldEnabled; i < m_EnabledAudioTracks.size(); ++i)
        m_EnabledAudioTracks[i] = 1;
    m_TargetAudioSources.resize(m_ControlledAudioTrackCount);
    const size_t oldVolumes = m_DirectAudioVolumes.size();
    m_DirectAudioVolumes.resize(m_ControlledAudioTrackCount);
    for (size_t i = oldVolumes; i < m_DirectAudioVolumes.size(); ++i)
        m_DirectAudioVolumes[i] = 1.0f;
}

void VideoPlayer::JoinUpdateManagers()
{
    if (VideoManager* manager = GetVideoManager())
        manager->AddVideoPlayer(this);
    // Only the camera and render-texture modes draw with the conversion's materials.
    if (m_RenderMode <= kVideoRenderRenderTexture && HasMainGfxDevice())
        PrepareVideoDecodeMaterials();
    // Counts as the script's own request, so it goes through Prepare and the play conditions like
    // a scripted Play.
    if (m_PlayOnAwake && ShouldRunBehaviours())
        Play(2);
}

void VideoPlayer::LeaveUpdateManagers()
{
    // Also clears the script's request, so a player that is enabled again starts by itself only
    // through m_PlayOnAwake.
    Stop();
    if (VideoManager* manager = GetVideoManager())
        manager->RemoveVideoPlayer(this);
}

void VideoPlayer::SetClip(VideoClip* clip)
{
    // Compared by instance id, with null as 0, so setting the same clip again does not interrupt
    // its playback.
    if (m_VideoClip.GetInstanceID() == (clip ? clip->GetInstanceID() : 0))
        return;
    m_VideoClip = clip;
    // A real clip switches the source back from the URL. Clearing the clip leaves the source as it
    // was.
    if (clip != nullptr && m_DataSource != 0)
        m_DataSource = 0;
    Refresh(true);
    CheckConsistency();
}

// A playback that already exists goes on with its old address; the new one is used when Prepare
// next makes a playback.
void VideoPlayer::SetUrl(const core::string& url)
{
    m_Url = url;
    CheckConsistency();
}

void VideoPlayer::Refresh(bool stopFirst)
{
    if (stopFirst)
        Stop();
    if (ShouldRunBehaviours() && m_PlayOnAwake && IsAddedToManagers())
        Play(2);
}

// Makes the playback and sets it up. With a playback in place the call returns at once, so Play
// can call it freely; a changed source needs Stop first.
void VideoPlayer::Prepare()
{
    if (!IsAddedToManagers())
    {
        WarningStringObject("Cannot Prepare a disabled VideoPlayer", this);
        return;
    }
    if (m_Playback)
        return;
    VideoClip* clip = m_VideoClip;
    // No clip and no URL: nothing to prepare.
    if (clip == nullptr && m_Url.empty())
        return;
    m_Preparing = true;
    // Source 0 with a clip plays the clip, and other cases fall to the URL. Source 0 without a
    // clip therefore plays a URL if one is set, while source 1 with a clip and an empty URL makes
    // no playback and ends in the error report below.
    if (clip != nullptr && m_DataSource == 0)
    {
        // The two create functions take the loop and error callbacks in opposite order.
        m_Playback = CreateClipPlayback(*clip, m_CreatesRenderTexture, &VideoPlayer::OnLoopPointReached,
            &VideoPlayer::OnPlaybackError, this);
        if (m_Playback != nullptr)
            m_Playback->SetIsSRGB(clip->m_sRGB);
    }
    else if (!m_Url.empty())
        m_Playback = CreateUrlPlayback(m_Url.c_str(), m_CreatesRenderTexture, &VideoPlayer::OnPlaybackError,
            &VideoPlayer::OnLoopPointReached, this);
    if (m_Playback == nullptr)
    {
        m_Preparing = false;
        ReportError(0);
        return;
    }
    m_Playback->SetFrameDroppedCallback(&VideoPlayer::OnFrameDropped, this);
    ApplyCameraTarget(m_RenderMode);
    m_Playback->SetLoop(m_Looping);
    m_Playback->SetSkipOnDrop(m_SkipOnDrop);
    // Read back because the playback may refuse the setting, and GetTime picks its way of telling
    // the time by this field.
    m_SkipOnDrop = m_Playback->GetSkipOnDrop();
    // A playback that keeps its own setting is taken as skipping.
    if (!m_SkipOnDrop && !m_Playback->CanSetSkipOnDrop())
        m_SkipOnDrop = true;
    ApplyTimeReference();
    // Before the open completes: the tracks are set up as it does.
    ApplyAudioOutput();
    m_Prepared = false;
    m_FirstFramePresented = false;
    m_PlayAfterPrepare = false;
    // The clip's open is waited for (it runs on the background queue); a URL's
    // (a download) and a platform playback get ready on a later frame.
    if (clip != nullptr && m_DataSource == 0)
        m_Playback->WaitUntilPrepared();
    // m_Prepared stays false here, which is how FrameUpdate knows that it still has to complete
    // the preparation.
    if (!m_Playback->IsReady())
        return;
    // Set before completing, so FrameUpdate does not see a newly ready playback and complete it a
    // second time.
    m_Prepared = true;
    OnPrepareCompleted();
    PresentFrame();
}

// Builds the message from the source and the code. Code 2 adds "Cannot read file.", codes 3 and 10
// add the unexpected-code text with their number, and code 0 adds nothing.
void VideoPlayer::ReportError(uint32_t code)
{
    std::string message = "VideoPlayer cannot play ";
    VideoClip* clip = m_VideoClip;
    if (clip != nullptr && m_DataSource == 0)
        message += "clip : " + std::string(clip->m_OriginalPath.c_str());
    else
        message += "url : " + std::string(m_Url.c_str());
    if (code != 0)
    {
        // Code 3 has no text of its own.
        static const char* const kTexts[] = {nullptr, "Out of memory.", "Cannot read file.", nullptr, "Bad parameters.",
            "No data.", "Bad permissions.", "Device not available.", "Resource not availble.", "Network error."};
        if (code < sizeof(kTexts) / sizeof(kTexts[0]) && kTexts[code] != nullptr)
            message += std::string("\n\n") + kTexts[code];
        else
            message += "\n\nUnexpected error code (" + std::to_string(code) + ").";
    }
    VideoPlayerEventArgs args;
    args.message = message;
    Queue(kVideoErrorReceived, args);
}

// Runs once for a playback, from Prepare if it is ready there, else from FrameUpdate.
void VideoPlayer::OnPrepareCompleted()
{
    // Must be cleared before the held play below: Play would otherwise find the preparation still
    // running and hold itself again.
    m_Preparing = false;
    EnsureTexture();
    m_Playback->SetPlaybackSpeed(m_PlaybackSpeed);
    for (uint16_t i = 0; i < m_DirectAudioVolumes.size(); ++i)
    {
        m_Playback->SetDirectAudioVolume(i, m_DirectAudioVolumes[i]);
        m_Playback->SetDirectAudioMute(i, i < m_DirectAudioMutes.size() && m_DirectAudioMutes[i] != 0);
    }
    // A clip whose data does not play is still shown (its still picture) and
    // ends on time; script code hears of the failure.
    if (m_Playback->IsFallback())
        Queue(kVideoErrorReceived);
    // Comes before the held play, so that playback begins from the sought position.
    ApplyPendingSeek();
    // Script code hears of the preparation before the held play's start.
    Queue(kVideoPrepareCompleted);
    if (m_PlayAfterPrepare)
    {
        m_PlayAfterPrepare = false;
        Play(2);
    }
}

// Sets one of the three conditions and starts the playback if all of them now hold. Conditions 0
// and 1 begin true, so on a new player Play(2) is enough. A value outside 0 to 2 sets nothing and
// just checks again.
void VideoPlayer::Play(int32_t condition)
{
    if (!IsAddedToManagers())
    {
        WarningStringObject("Cannot Play a disabled VideoPlayer", this);
        return;
    }
    if (condition >= 0 && condition <= 2)
    {
        m_PlayConditions[condition] = true;
        if (condition == 2)
            Prepare();
    }
    // With one condition missing the request is still remembered: a Play(2) while condition 1 is
    // off prepares the playback but keeps it paused, and a later Play(1) starts it.
    if (!m_PlayConditions[0] || !m_PlayConditions[1] || !m_PlayConditions[2])
    {
        if (m_Playback)
            m_Playback->Pause();
        return;
    }
    // Already playing means no second Started event.
    if (!m_Playback || m_Playback->IsPlaying())
        return;
    // Held until the first frame is ready.
    if (m_Preparing && m_WaitForFirstFrame)
    {
        m_PlayAfterPrepare = true;
        return;
    }
    // A clip that stands on its last frame starts over. With 100 frames at 25 a second, time 3.96
    // rounds to frame 99, which reaches 100 - 1, so it seeks to 0; time 3.92 gives frame 98 and
    // playback resumes there. A frame count of 0 skips the test.
    if (!m_Looping && GetFrameCount() > 0 &&
        double(GetFrameCount()) - 1.0 <= std::floor(GetTime() * GetFrameRate() + 0.5))
        m_Playback->SeekToTime(0.0);
    m_Playback->Play();
    Queue(kVideoStarted);
}

// Safe to repeat, also without a playback. m_Texture is kept and can serve the next playback if
// its size and kind still fit, and events already queued are still sent.
void VideoPlayer::Stop()
{
    m_PlayConditions[2] = false;
    m_FramesOnGPU = false;
    // The targets are detached by passing the mode in, so m_RenderMode keeps its value for the
    // next playback.
    ApplyMaterialTarget(kVideoRenderNone);
    ApplyCameraTarget(kVideoRenderNone);
    ReleasePlayback();
    m_PendingSeekTime = -1.0;
    m_Prepared = false;
    m_Preparing = false;
    m_PlayAfterPrepare = false;
    m_FirstFramePresented = false;
}

// Setting a condition here does not start anything; Play with the same index does. Clearing one
// pauses at once.
void VideoPlayer::SetPlayCondition(int32_t condition, bool set)
{
    if (condition < 0 || condition > 2)
        return;
    m_PlayConditions[condition] = set;
    if (!set && m_Playback)
        m_Playback->Pause();
}

bool VideoPlayer::IsPlaying() const { return m_Playback && m_Playback->IsPlaying(); }

bool VideoPlayer::IsShowingStillPicture() const { return m_Playback && m_Playback->IsFallback(); }

void VideoPlayer::ApplyAudioOutput()
{
    if (m_Playback == nullptr || m_AudioOutputMode == kVideoAudioOutputNone)
        return;
    const AudioManager* audio = GetAudioManagerPtr();
    // The clip playback can always set a direct output's volume.
    const bool direct = audio == nullptr || !audio->IsAudioDisabled();
    for (uint16_t i = 0; i < m_ControlledAudioTrackCount; ++i)
    {
        const bool wanted = i < m_EnabledAudioTracks.size() && m_EnabledAudioTracks[i] != 0;
        AudioSource* source = nullptr;
        bool output = false;
        // With audio disabled the audio-source mode goes to the else branch, where both tests fail
        // and the track is not output.
        if (m_AudioOutputMode == kVideoAudioOutputAudioSource && direct)
        {
            // The track's source; without one the track is not output.
            source = i < m_TargetAudioSources.size() ? static_cast<AudioSource*>(m_TargetAudioSources[i]) : nullptr;
            output = source != nullptr;
        }
        else
            output = m_AudioOutputMode == kVideoAudioOutputAPIOnly || (m_AudioOutputMode != kVideoAudioOutputAudioSource && direct);
        output = output && wanted;
        // Called for tracks that are off as well, so the playback is told about each controlled
        // track. The source is passed only with a track that is output.
        m_Playback->SetAudioTrackOutput(i, output, m_AudioOutputMode == kVideoAudioOutputAPIOnly, output ? source : nullptr);
    }
    if (m_AudioOutputMode == kVideoAudioOutputDirect && m_ControlledAudioTrackCount > 0 && !direct)
        WarningStringObject("Direct audio output mode not yet supported for this VideoPlayer backend. Use the AudioSource output mode instead.", this);
}

void VideoPlayer::SetPlaybackSpeed(float speed)
{
    // Stored even without a playback; OnPrepareCompleted passes it to the next one. The direct
    // mute and volume setters work the same way.
    m_PlaybackSpeed = speed;
    if (m_Playback)
        m_Playback->SetPlaybackSpeed(speed);
}

void VideoPlayer::SetDirectAudioMute(uint16_t track, bool mute)
{
    if (track >= m_DirectAudioMutes.size())
        return;
    m_DirectAudioMutes[track] = mute ? 1 : 0;
    if (m_Playback)
        m_Playback->SetDirectAudioMute(track, mute);
}

void VideoPlayer::SetDirectAudioVolume(uint16_t track, float volume)
{
    if (track >= m_DirectAudioVolumes.size())
        return;
    m_DirectAudioVolumes[track] = volume;
    if (m_Playback)
        m_Playback->SetDirectAudioVolume(track, volume);
}

float VideoPlayer::GetDirectAudioVolume(uint16_t track) const
{
    // A track out of range reads as volume 0, while GetDirectAudioMute reports it as not muted.
    return track < m_DirectAudioVolumes.size() ? m_DirectAudioVolumes[track] : 0.0f;
}

bool VideoPlayer::GetDirectAudioMute(uint16_t track) const
{
    return track < m_DirectAudioMutes.size() && m_DirectAudioMutes[track] != 0;
}

double VideoPlayer::GetTime() const
{
    if (!m_Playback)
        return 0.0;
    if (m_SkipOnDrop)
        return m_Playback->GetTime();
    // Not skipping, the picture may trail the clock: the time is the shown frame's.
    const double rate = m_Playback->GetFrameRate();
    // Frame 50 at 25 frames a second gives 2.0. An unknown rate gives 0, and the next line turns a
    // negative frame index into 0.
    const double t = rate > 0.0 ? double(m_Playback->GetPresentedFrameIndex()) / rate : 0.0;
    return t > 0.0 ? t : 0.0;
}

void VideoPlayer::SeekToTime(double seconds)
{
    if (m_Playback == nullptr)
    {
        // One seek is held at a time, so a later one replaces it. Stop discards it.
        m_PendingSeekTime = seconds;
        m_PendingSeekIsTime = true;
        return;
    }
    m_Playback->BeginSeekToTime(seconds, &VideoPlayer::OnSeekCompleted, this);
    m_PendingSeekTime = -1.0;
}

void VideoPlayer::ApplyPendingSeek()
{
    // -1.0 is assigned as the mark for no seek and never computed, so the exact comparison holds.
    if (m_PendingSeekTime == -1.0 || m_Playback == nullptr)
        return;
    if (m_PendingSeekIsTime)
        SeekToTime(m_PendingSeekTime);
    else
    {
        // No callback is passed, so a held seek to a frame number queues no SeekCompleted event.
        m_Playback->BeginSeekToFrame(int64_t(m_PendingSeekTime), nullptr, nullptr);
        m_PendingSeekTime = -1.0;
    }
}

// The pointer is the player that SeekToTime passed along with this callback.
void VideoPlayer::OnSeekCompleted(void* player)
{
    static_cast<VideoPlayer*>(player)->Queue(kVideoSeekCompleted);
}

// Before there is a playback the clip's own value answers, or 0 without a clip. GetFrameCount
// falls back the same way.
float VideoPlayer::GetFrameRate() const
{
    if (m_Playback)
        return float(m_Playback->GetFrameRate());
    VideoClip* clip = m_VideoClip;
    return clip ? float(clip->m_FrameRate) : 0.0f;
}

uint64_t VideoPlayer::GetFrameCount() const
{
    if (m_Playback)
        return m_Playback->GetFrameCount();
    VideoClip* clip = m_VideoClip;
    return clip ? clip->m_FrameCount : 0;
}

// Makes m_Texture fit the playback's frame size and conversion path, and keeps it if it already
// does. Called for each presented frame, so a change of video size, target or render mode is
// picked up here.
bool VideoPlayer::EnsureTexture()
{
    if (!m_Playback || !m_Playback->IsPrepared())
        return false;
    const int32_t width = int32_t(m_Playback->GetWidth());
    const int32_t height = int32_t(m_Playback->GetHeight());
    if (width <= 0 || height <= 0)
        return false;
    // A texture destroyed behind the player's back is gone.
    if (m_Texture != nullptr && Object::IDToPointer(m_TextureID) != m_Texture)
    {
        // Forgotten without a release: the id no longer leads to this object, so the pointer must
        // not be used.
        m_Texture = nullptr;
        m_TextureID = 0;
        m_TextureIsTemporary = false;
    }
    RenderTexture* target = m_TargetTexture;
    // The user's render texture can take frames directly only in render-texture mode and at
    // exactly the video's size.
    const bool sameSize = m_RenderMode == kVideoRenderRenderTexture && target != nullptr &&
        target->GetDataWidth() == width && target->GetDataHeight() == height;
    if (m_Playback->ConvertsOnGPU())
    {
        // Converted on the device: into the user's render texture of the video's
        // size, else into a temporary one of that size.
        if (sameSize)
        {
            if (m_Texture != target)
            {
                // Gives back the former texture before its pointer and id are overwritten, or it
                // would be lost.
                ReleaseTexture();
                m_Texture = target;
                m_TextureID = target->GetInstanceID();
            }
            m_UsesTargetTexture = true;
            return true;
        }
        // The temporary flag is set and cleared together with m_Texture, so it being true means
        // the pointer is not null.
        if (m_TextureIsTemporary && m_Texture->GetDataWidth() == width && m_Texture->GetDataHeight() == height)
            return true;
        ReleaseTexture();
        m_UsesTargetTexture = false;
        const int32_t format = GetGraphicsCaps().GetDefaultGraphicsFormat(0);
        RenderTexture* texture = GetRenderBufferManager()->GetTextures().GetTempBufferBySize(width, height, 0,
            format != 0 ? uint32_t(format) : 8u, 0, 1);
        if (texture == nullptr)
            return false;
        // The active target is remembered and put back, so that the clear does not redirect
        // drawing that follows. The clear itself keeps old contents of the buffer from showing
        // before the first frame.
        RenderTexture* active = RenderTexture::GetActive();
        RenderTexture::SetActive(texture);
        const float clear[4] = {0, 0, 0, 0};
        MainGfxDevice().Clear(kGfxClearAll, clear, 1.0f, 0);
        RenderTexture::SetActive(active);
        m_Texture = texture;
        m_TextureID = texture->GetInstanceID();
        m_TextureIsTemporary = true;
        return true;
    }
    m_UsesTargetTexture = sameSize;
    // The type test matters when the last playback converted on the device: m_Texture may then be
    // a render texture of the right size that the CPU path cannot write to.
    if (m_Texture == nullptr || dynamic_cast<Texture2D*>(m_Texture) == nullptr || m_Texture->GetDataWidth() != width ||
        m_Texture->GetDataHeight() != height)
    {
        ReleaseTexture();
        Texture2D* texture = Object::Produce<Texture2D>();
        if (!texture->CreatePixelStorage(width, height, kTexFormatRGBA32, Texture2D::kDontInitializePixels, 1, 1))
        {
            // m_Texture is already null from the release above, so a failure leaves no half-made
            // texture behind and the next call tries again.
            DeleteObjectAndUnregister(texture);
            return false;
        }
        m_Texture = texture;
        m_TextureID = m_Texture->GetInstanceID();
    }
    return true;
}

void VideoPlayer::PresentFrame()
{
    // EnsureTexture comes first because it also returns false without a playback, which guards the
    // call after it.
    if (!EnsureTexture() || !m_Playback->IsStarted())
        return;
    // The playback writes the frame its clock says into the texture.
    const int64_t last = m_Playback->GetPresentedFrameIndex();
    int64_t index = -1;
    // A frame the playback converts straight into the user's render texture on
    // the GPU is not converted into the player's own texture as well.
    RenderTexture* target = m_TargetTexture;
    m_FramesOnGPU = m_UsesTargetTexture && target != nullptr && m_Playback->CanBlitToRenderTexture();
    if (!m_Playback->UpdateTexture(m_FramesOnGPU ? nullptr : m_Texture, &index))
        return;
    CopyToTargetTexture();
    if (!m_FirstFramePresented)
    {
        m_FirstFramePresented = true;
        // Stop removed the material override, so a new playback's first frame sets it again. The
        // flag keeps this to once for each playback.
        ApplyMaterialTarget(m_RenderMode);
    }
    // A frame shown again sends nothing: with frame 12 presented before, 12 is silent and 13
    // queues an event with index 13.
    if (m_FrameReadyEventEnabled && index != last && index >= 0)
    {
        VideoPlayerEventArgs args;
        args.frameIndex = index;
        Queue(kVideoFrameReady, args);
    }
}

void VideoPlayer::ApplyTimeReference()
{
    if (m_Playback == nullptr)
        return;
    // Stays null for free running, and also in manager mode while there is no manager.
    const VideoTimeReference* reference = nullptr;
    if (m_TimeReference == kVideoTimeManagerClock)
    {
        if (VideoManager* manager = GetVideoManager())
            reference = manager->GetTimeReference();
    }
    else if (m_TimeReference == kVideoTimeExternalClock)
        reference = &m_ExternalClock;
    m_Playback->SetTimeReference(reference, &VideoPlayer::OnClockResync, this);
}

void VideoPlayer::OnClockResync(void* player, double time)
{
    VideoPlayerEventArgs args;
    args.time = time;
    static_cast<VideoPlayer*>(player)->Queue(kVideoClockResyncOccurred, args);
}

// The scope operator in the call picks the free function, as the plain name would find this
// method. Nulling the pointer makes a repeated release do nothing.
void VideoPlayer::ReleasePlayback()
{
    if (m_Playback == nullptr)
        return;
    ::ReleasePlayback(m_Playback);
    m_Playback = nullptr;
}

Texture* VideoPlayer::GetFrameTexture() const
{
    if (m_FramesOnGPU && m_Texture != nullptr)
        if (RenderTexture* target = m_TargetTexture)
            return target;
    return m_Texture;
}

// Null while m_Texture is a render texture, since the cast then fails.
Texture2D* VideoPlayer::GetTexture() const { return dynamic_cast<Texture2D*>(m_Texture); }

void VideoPlayer::ReleaseTexture()
{
    m_FramesOnGPU = false;
    // Three kinds of ownership end here: a temporary goes back to its pool, the player's own
    // Texture2D is deleted, and the user's render texture fails the Texture2D cast and is merely
    // forgotten. Looking them up by id skips one that has already been destroyed.
    if (m_TextureIsTemporary)
    {
        if (RenderTexture* texture = dynamic_cast<RenderTexture*>(Object::IDToPointer(m_TextureID)))
            GetRenderBufferManager()->GetTextures().ReleaseTempBuffer(texture);
    }
    else if (Texture2D* own = dynamic_cast<Texture2D*>(Object::IDToPointer(m_TextureID)))
        DeleteObjectAndUnregister(own);
    // The user's render texture is theirs.
    m_Texture = nullptr;
    m_TextureID = 0;
    m_TextureIsTemporary = false;
}

void VideoPlayer::OnLoopPointReached(void* player)
{
    VideoPlayer& self = *static_cast<VideoPlayer*>(player);
    // An ended clip is no longer asked for: the application's return from a
    // pause must not start it over.
    if (!self.m_Looping)
    {
        // The playback is paused and not released, so the last picture stays, and a new Play finds
        // the end and starts over.
        self.m_PlayConditions[2] = false;
        if (self.m_Playback)
            self.m_Playback->Pause();
        self.m_PlayAfterPrepare = false;
    }
    self.Queue(kVideoLoopPointReached);
}

void VideoPlayer::OnPlaybackError(void* player, const std::string& message)
{
    VideoPlayerEventArgs args;
    args.message = message;
    static_cast<VideoPlayer*>(player)->Queue(kVideoErrorReceived, args);
}

VideoClipPlayback* VideoPlayer::GetClipPlayback() const { return dynamic_cast<VideoClipPlayback*>(m_Playback); }

void VideoPlayer::OnFrameDropped(void* player, int64_t)
{
    static_cast<VideoPlayer*>(player)->Queue(kVideoFrameDropped);
}

void VideoPlayer::FrameUpdate(double seconds)
{
    if (m_Playback)
    {
        // A looping clip goes on across its end on its own.
        m_Playback->SetLoop(m_Looping);
        m_Playback->AdvanceClock(seconds);
        // A platform playback gets ready on its own: the preparation completes here.
        const bool preparedNow = !m_Prepared && m_Playback->IsReady();
        if (preparedNow)
            m_Prepared = true;
        // A playback that failed goes; script code hears why.
        if (const uint32_t status = m_Playback->GetStatus(); status != 0)
        {
            ReportError(status);
            // Releases the playback, which is why m_Playback is tested again below. The error just
            // queued survives and is sent in this same update.
            Stop();
        }
        else if (preparedNow)
            OnPrepareCompleted();
        else
            PresentFrame();
        if (m_Playback)
            m_Playback->Update();
    }
    // Sending may run script code that stops or destroys players: take the list first.
    std::vector<PendingEvent> events;
    // After the swap the member list is empty, so events queued while sending wait for the next
    // FrameUpdate and cannot disturb this loop.
    events.swap(m_PendingEvents);
    if (s_EventSender != nullptr)
        for (const PendingEvent& pending : events)
            s_EventSender(*this, pending.event, pending.args);
}

namespace
{
// Registered as class callbacks below, these tie the manager's lifetime to the class. Outside it
// GetVideoManager gives null, which its callers in this class test for.
void InitializeVideoPlayerClass() { InitializeVideoManager(); }
void CleanupVideoPlayerClass() { CleanupVideoManager(); }
}

IMPLEMENT_OBJECT_CLASS(VideoPlayer, kClassVideoPlayer)
IMPLEMENT_OBJECT_SERIALIZE(VideoPlayer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassVideoPlayer, &InitializeVideoPlayerClass, nullptr, &CleanupVideoPlayerClass)
