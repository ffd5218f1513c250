/*
 * Plays one full-window movie at a time, driven by the shell's passes. SedgePlayFullScreenMovie
 * creates the playback but only schedules its start; the next SedgeUpdateMovie loads the video,
 * and onPlayerReady then attaches the player to the view that Draw paints. A movie's endings meet
 * in finish, which clears s_Current but leaves the object in s_Owned until SedgeUpdateMovie or a
 * new movie frees it.
 */
#include "Classes/MoviePlayback.h"

#include <GLES3/gl3.h>

#include <algorithm>

namespace
{
AVKitVideoPlayback* s_Current = nullptr;
std::unique_ptr<AVKitVideoPlayback> s_Owned;
}

AVKitVideoPlayback::~AVKitVideoPlayback()
{
    finish();
}

void AVKitVideoPlayback::initAndPlay(const std::string& url, const float backgroundColor[4], bool controls, MovieGravity gravity,
    bool cancel)
{
    m_Host.SetEnginePaused(true);
    m_Url = url;
    // A null colour keeps the default, opaque black.
    if (backgroundColor)
        std::copy(backgroundColor, backgroundColor + 4, bgColor);
    showControls = controls;
    m_View.SetVideoGravity(gravity);
    cancelOnTouch = cancel;
    m_Finished = false;
    m_StartScheduled = true;
}

void AVKitVideoPlayback::Tick()
{
    // The player that finish set aside may have been running its own call then; at the start of a
    // pass it can be freed.
    m_Retired.reset();
    if (m_StartScheduled)
    {
        m_StartScheduled = false;
        actuallyStartTheMovie();
    }
    // Tested afresh, because a failed load above has already emptied videoPlayer through finish.
    if (videoPlayer)
        videoPlayer->Update();
}

void AVKitVideoPlayback::actuallyStartTheMovie()
{
    videoPlayer = std::make_unique<VideoPlayer>(this);
    if (!videoPlayer->LoadVideo(m_Url))
        finish();
}

void AVKitVideoPlayback::onPlayerReady()
{
    int32_t width = 0, height = 0;
    m_Host.GetViewSize(width, height);
    // A picture of the window's own shape fills it.
    if (m_View.GetVideoGravity() == MovieGravity::kResizeAspect &&
        VideoPlayer::CheckScalingModeAspectFill(float(videoPlayer->GetVideoWidth()), float(videoPlayer->GetVideoHeight()), float(width), float(height)))
        m_View.SetVideoGravity(MovieGravity::kResizeAspectFill);
    // Shown through the view, so network movies play too.
    if (!videoPlayer->PlayToView(&m_View))
    {
        finish();
        return;
    }
    m_Presented = true;
}

void AVKitVideoPlayback::handleTap()
{
    if (cancelOnTouch && !m_Finished)
        finish();
}

void AVKitVideoPlayback::onPlayerTryResume()
{
    if (videoPlayer && videoPlayer->readyToPlay() && !videoPlayer->IsPlaying())
        videoPlayer->Resume();
}

void AVKitVideoPlayback::finish()
{
    std::lock_guard<std::recursive_mutex> lock(m_Lock);
    m_Presented = false;
    m_StartScheduled = false;
    // The view lets go before the player is unloaded, so it never holds an unloaded one.
    m_View.SetPlayer(nullptr);
    if (videoPlayer)
    {
        videoPlayer->unloadPlayer();
        m_Retired = std::move(videoPlayer);
    }
    if (s_Current == this)
        s_Current = nullptr;
    // Only the first finish resumes the engine; a repeat, such as the destructor's, must not undo
    // a later pause.
    if (!m_Finished && m_Host.IsEnginePaused())
        m_Host.SetEnginePaused(false);
    m_Finished = true;
}

void AVKitVideoPlayback::Draw(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return;
    GLfloat previousClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
    // glClear respects the scissor box, so the test is off while the background covers the whole
    // framebuffer; its state and the clear colour are put back afterwards.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(bgColor[0], bgColor[1], bgColor[2], bgColor[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    if (m_Presented)
        m_View.Draw(width, height);
}

AVKitVideoPlayback* SedgePlayFullScreenMovie(MovieHost& host, const std::string& url, const float backgroundColor[4], bool showControls,
    MovieGravity gravity, bool cancelOnTouch)
{
    // Ended first, so that its resume comes before the new movie's pause and not after it.
    if (s_Owned)
        s_Owned->finish();
    s_Owned = std::make_unique<AVKitVideoPlayback>(host);
    s_Current = s_Owned.get();
    s_Current->initAndPlay(url, backgroundColor, showControls, gravity, cancelOnTouch);
    return s_Current;
}

bool SedgeIsMoviePlaying() { return s_Current != nullptr; }

void SedgeResumeMovie()
{
    if (s_Current)
        s_Current->onPlayerTryResume();
}

AVKitVideoPlayback* SedgeCurrentMovie() { return s_Current; }

bool SedgeUpdateMovie()
{
    if (s_Current)
        s_Current->Tick();
    // Checked after Tick, because a movie that ends inside it clears s_Current.
    if (s_Current == nullptr)
        s_Owned.reset();
    return s_Current != nullptr;
}
