#pragma once
// The one video manager: the players that are active and enabled, driven once a
// frame by the video update of the player loop, and held while the application
// is paused.
#include <cstdint>
#include <vector>

#include "Modules/Video/Public/Base/VideoPresentationClock.h"

class VideoPlayer;

struct VideoReferenceClock
{
    uint32_t state = 2; // 1 holds the time
    double time = 0.0;
};

class VideoManager
{
public:
    void AddVideoPlayer(VideoPlayer* player);
    void RemoveVideoPlayer(VideoPlayer* player);
    const std::vector<VideoPlayer*>& GetPlayers() const { return m_Players; }

    // The video update with the time that passed since the last one.
    void UpdateVideo(double seconds);
    // The video update of the player loop, on the time manager's unscaled time.
    void UpdateVideo();
    void OnPauseChanged(bool paused);
    const VideoReferenceClock& GetReferenceClock() const { return m_ReferenceClock; }
    // The manager's clock as the time reference players can follow.
    const VideoTimeReference* GetTimeReference() const { return &m_TimeReference; }

private:
    std::vector<VideoPlayer*> m_Players;
    double m_LastRealtime = -1.0;
    VideoReferenceClock m_ReferenceClock;
    VideoTimeReference m_TimeReference;
    bool m_Paused = false;
};

// Null before the video player class is initialised and after its clean-up.
VideoManager* GetVideoManager();
void InitializeVideoManager();
void CleanupVideoManager();
