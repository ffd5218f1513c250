#pragma once
// A movie played over the whole window: the engine is paused while it plays
// and resumed when it ends (its end, an error, a touch when it cancels on
// touch, or its dismissal). One movie is current at a time. Main thread only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Classes/VideoPlayer.h"

// What a movie asks of the application.
class MovieHost
{
public:
    virtual ~MovieHost() = default;
    virtual bool IsEnginePaused() = 0;
    virtual void SetEnginePaused(bool paused) = 0;
    // The window's size in pixels.
    virtual void GetViewSize(int32_t& width, int32_t& height) = 0;
};

class AVKitVideoPlayback : public VideoPlayerDelegate
{
public:
    explicit AVKitVideoPlayback(MovieHost& host) : m_Host(host) {}
    ~AVKitVideoPlayback() override;
    AVKitVideoPlayback(const AVKitVideoPlayback&) = delete;
    AVKitVideoPlayback& operator=(const AVKitVideoPlayback&) = delete;

    // Pauses the engine; the movie starts on the shell's next pass.
    void initAndPlay(const std::string& url, const float backgroundColor[4], bool controls, MovieGravity gravity, bool cancel);
    // One pass of the shell: a scheduled start, then the player's turn.
    void Tick();
    // A touch began over the movie.
    void handleTap();
    // The movie's frame over its background, into the bound draw framebuffer
    // of the given size (its GL context current).
    void Draw(int32_t width, int32_t height);
    // Ends the movie: it leaves the window, its player is unloaded, the engine
    // resumes when paused. Running it again finds nothing to do.
    void finish();
    // On becoming active: a player that stopped plays on.
    void onPlayerTryResume();

    bool IsPresented() const { return m_Presented; }
    bool IsFinished() const { return m_Finished; }
    MovieGravity videoGravity() const { return m_View.GetVideoGravity(); }
    // Without controls nothing but the movie is shown.
    bool prefersStatusBarHidden() const { return !showControls; }
    VideoPlayer* GetPlayer() { return videoPlayer.get(); }
    VideoPlayerView& GetView() { return m_View; }

    void onPlayerReady() override;
    void onPlayerDidFinishPlayingVideo() override { finish(); }
    void OnPlayerError(const char*) override { finish(); }

private:
    void actuallyStartTheMovie();

    MovieHost& m_Host;
    std::recursive_mutex m_Lock;
    // Declared before the players: a player freed first lets go of it.
    VideoPlayerView m_View;
    std::unique_ptr<VideoPlayer> videoPlayer;
    // A player finished from inside its own call is freed on the next pass.
    std::unique_ptr<VideoPlayer> m_Retired;
    std::string m_Url;
    float bgColor[4] = {0, 0, 0, 1};
    bool showControls = false;
    bool cancelOnTouch = false;
    bool m_StartScheduled = false;
    bool m_Presented = false;
    bool m_Finished = false;
};

// Starts a movie as the current one (a current movie ends first).
AVKitVideoPlayback* SedgePlayFullScreenMovie(MovieHost& host, const std::string& url, const float backgroundColor[4], bool showControls,
    MovieGravity gravity, bool cancelOnTouch);
bool SedgeIsMoviePlaying();
void SedgeResumeMovie();
AVKitVideoPlayback* SedgeCurrentMovie();
// The shell's pass: the current movie's turn; a finished one is freed. True
// while a movie is current (the shell then draws it).
bool SedgeUpdateMovie();
