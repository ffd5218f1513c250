#include "Modules/Video/Public/Base/VideoClipPlayback.h"

#include "Modules/Video/Public/VideoClip.h"

VideoClipPlayback::VideoClipPlayback(const VideoClip& clip) : m_Clip(&clip)
{
    m_FrameRate = clip.m_FrameRate;
    m_FrameCount = clip.m_FrameCount;
    m_Length = clip.GetLength();
    std::string error;
    if (!OpenMedia(error))
    {
        StartFallback(error);
        return;
    }
    m_Width = m_Media->GetWidth();
    m_Height = m_Media->GetHeight();
    if (m_Length <= 0.0)
        m_Length = double(m_Media->GetDuration()) / 1e9;
    if (m_FrameCount == 0)
        m_FrameCount = m_Media->GetFrameCount();
    if (m_FrameRate <= 0.0 && m_Length > 0.0)
        m_FrameRate = double(m_FrameCount) / m_Length;
    DecodeDueFrames();
}

bool VideoClipPlayback::OpenMedia(std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!m_Clip->ReadEncodedData(bytes))
    {
        error = "the clip's data cannot be read";
        return false;
    }
    // A clip's data lives in its resource file; the path's kind picks the media.
    const std::string source = m_Clip->m_ExternalResources.m_Source.c_str();
    m_Media = CreateClipMedia(source.empty() ? kMediaKindWebMVP8 : GetMediaKindForPath(source));
    if (!m_Media)
    {
        error = "no media decodes " + source;
        return false;
    }
    SimpleMediaAttributes requested;
    requested.SetAlphaLayout(m_Clip->m_HasSplitAlpha ? kMediaAlphaSplit : kMediaAlphaNone);
    return m_Media->Open(source, std::move(bytes), &requested, error);
}

void VideoClipPlayback::StartFallback(const std::string& error)
{
    m_Fallback = true;
    m_Error = error;
    m_Media.reset();
    m_Picture = m_Clip->GetStillPicture();
    m_Width = m_Picture.empty() ? 0 : m_Clip->m_ProxyWidth;
    m_Height = m_Picture.empty() ? 0 : m_Clip->m_ProxyHeight;
    m_FrameChanged = !m_Picture.empty();
}

void VideoClipPlayback::SeekToStart()
{
    m_Time = 0.0;
    m_EndReached = false;
    if (m_Fallback)
        return;
    // The decoder starts over from the first (key) frame.
    std::string error;
    if (!OpenMedia(error))
    {
        StartFallback(error);
        return;
    }
    DecodeDueFrames();
}

bool VideoClipPlayback::DecodeDueFrames()
{
    const int64_t now = int64_t(m_Time * 1e9);
    std::string error;
    while (m_Media && m_Media->GetNextFrame() < m_Media->GetFrameCount() &&
           (m_Media->GetNextFrame() == 0 || m_Media->GetFrameTime(m_Media->GetNextFrame()) <= now))
    {
        if (!m_Media->DecodeNext(m_Picture, error))
        {
            StartFallback(error);
            return false;
        }
        m_FrameChanged = true;
    }
    return true;
}

bool VideoClipPlayback::Update(double seconds)
{
    if (!m_Playing || m_EndReached)
        return false;
    if (seconds > 0.0)
        m_Time += seconds;
    DecodeDueFrames();
    if (m_Time < m_Length)
        return false;
    m_Time = m_Length;
    m_EndReached = true;
    m_Playing = false;
    return true;
}

bool VideoClipPlayback::TakeFrameChanged()
{
    const bool changed = m_FrameChanged;
    m_FrameChanged = false;
    return changed;
}
