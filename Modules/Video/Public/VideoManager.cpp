/*
 * Drives all registered video players from one step of the player loop. Initialization creates the
 * single manager and puts the step into its slot; each step measures the time passed, advances the
 * reference clock, updates the players, then their render targets, between the begin and end of a
 * playback frame. Cleanup takes the step out before it deletes the manager and shuts down the
 * decoding and playback parts.
 */
#include "Modules/Video/Public/VideoManager.h"

#include <algorithm>

#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Modules/Video/Public/Platform/VideoFileRangeLoader.h"
#include "Platform/AVFoundation/AVFoundation.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Modules/Video/Public/VideoPlayer.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
VideoManager* s_VideoManager = nullptr;

void UpdateVideoStep()
{
    if (s_VideoManager != nullptr)
        s_VideoManager->UpdateVideo();
}
}

VideoManager* GetVideoManager() { return s_VideoManager; }

void InitializeVideoManager()
{
    if (s_VideoManager == nullptr)
        s_VideoManager = new VideoManager();
    InitializeVideoDecodeModule();
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreUpdate/UpdateVideo"))
        *slot = &UpdateVideoStep;
}

void CleanupVideoManager()
{
    // Cleared just when it still holds this module's step, so a function put there by others
    // stays.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreUpdate/UpdateVideo"); slot && *slot == &UpdateVideoStep)
        *slot = nullptr;
    delete s_VideoManager;
    s_VideoManager = nullptr;
    ReleaseVideoDecodeMaterials();
    CleanupVideoDecodeModule();
    DestroyPlaybackManager();
    // The platform's thread and the read buffers' trim timer end with the module.
    AVFoundationShutdown();
    CleanupReadBufferPool();
}

void VideoManager::AddVideoPlayer(VideoPlayer* player)
{
    if (player == nullptr || std::find(m_Players.begin(), m_Players.end(), player) != m_Players.end())
    {
        WarningString("VideoManager::AddVideoPlayer() : Invalid VideoPlayer");
        return;
    }
    // Condition 1 carries the manager's pause state, so a player added during a pause starts out
    // held back.
    player->SetPlayCondition(1, !m_Paused);
    m_Players.push_back(player);
}

void VideoManager::RemoveVideoPlayer(VideoPlayer* player)
{
    auto it = std::find(m_Players.begin(), m_Players.end(), player);
    if (it != m_Players.end())
        m_Players.erase(it);
}

void VideoManager::UpdateVideo()
{
    const double now = GetTimeManager().GetUnscaledTime();
    // A negative value means no update has run yet; the first one then gets a delta of 0 instead
    // of the whole time since startup.
    if (m_LastRealtime < 0.0)
        m_LastRealtime = now;
    const double delta = now - m_LastRealtime;
    m_LastRealtime = now;
    UpdateVideo(delta);
}

void VideoManager::UpdateVideo(double seconds)
{
    // The clock stands still in state 1. `m_Paused` does not stop it; a pause just makes the
    // players below get 0 seconds.
    if (m_ReferenceClock.state != 1)
        m_ReferenceClock.time += seconds;
    m_TimeReference.time = m_ReferenceClock.time;
    BeginPlaybackFrame();
    // A player's events may remove players: walk a copy, skipping those gone.
    const std::vector<VideoPlayer*> players = m_Players;
    for (VideoPlayer* player : players)
        if (std::find(m_Players.begin(), m_Players.end(), player) != m_Players.end())
            player->FrameUpdate(m_Paused ? 0.0 : seconds);
    // A second pass with a fresh copy, since the first may have added or removed players. Render
    // targets are updated after every player has had its frame update.
    if (HasMainGfxDevice())
        for (VideoPlayer* player : std::vector<VideoPlayer*>(m_Players))
            if (std::find(m_Players.begin(), m_Players.end(), player) != m_Players.end())
                player->UpdateRenderTarget();
    // Decoding ahead for what the players showed, and deletion of destroyed playbacks.
    EndPlaybackFrame();
}

void VideoManager::OnPauseChanged(bool paused)
{
    for (VideoPlayer* player : m_Players)
    {
        if (paused)
            player->SetPlayCondition(1, false);
        else
            player->Play(1);
    }
    // Kept for players added later and for the time step that UpdateVideo hands out.
    m_Paused = paused;
}
