#include "Modules/Video/Public/Base/VideoClipPlayback.h"

#include "Modules/Video/Public/VideoClip.h"

namespace
{
constexpr size_t kDecodeAheadFrames = 4;
}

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
    if (!m_Media->Open(source, std::move(bytes), &requested, error))
        return false;
    m_PresentedIndex = -1;
    m_Output = std::make_unique<VideoMediaMemoryOutput>(*m_Media, m_Media->GetFrameRate(),
        double(m_Media->GetDuration()) / 1e9, kDecodeAheadFrames);
    return true;
}

void VideoClipPlayback::StartFallback(const std::string& error)
{
    m_Fallback = true;
    m_Error = error;
    m_Output.reset();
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
    DecodeDueFrames();
}

bool VideoClipPlayback::DecodeDueFrames()
{
    if (!m_Media || !m_Output)
        return true;
    const double now = m_Time;
    const int64_t nowNs = int64_t(m_Time * 1e9);
    VideoFramePool& pool = m_Output->GetPool();
    VideoMediaMemoryOutput::Playback playback;
    playback.frameRate = m_FrameRate;
    playback.frameCount = int64_t(m_FrameCount);
    playback.playing = m_Playing;
    // Every due frame is shown in turn: no frame is dropped for a seek ahead.
    playback.skipOnDrop = false;
    VideoClipImage* best = nullptr;
    uint64_t lastNext = ~uint64_t(0);
    for (;;)
    {
        // The jobs of the last step ran while the frame went on; what they made is settled now.
        m_Output->WaitForDecoding();
        const std::string error = m_Output->TakeDecodeError();
        if (!error.empty())
        {
            StartFallback(error);
            return false;
        }
        double seekAhead = -1.0;
        m_Output->SelectFrame(playback, best, now, seekAhead);
        const uint64_t next = m_Media->GetNextFrame();
        const bool nextIsDue = next < m_Media->GetFrameCount() && (next == 0 || m_Media->GetFrameTime(next) <= nowNs);
        if (!nextIsDue || next == lastNext)
            break;
        lastNext = next;
        // Frames later than what is ready are due: the ready ones are passed.
        if (best != nullptr)
            pool.ConsumeUpTo(best, false);
        m_Output->ScheduleDecode(playback);
    }
    int64_t index = -1;
    std::vector<ColorRGBA32> picture;
    if (best != nullptr && best->m_FrameIndex != m_PresentedIndex && m_Output->PresentFrame(best, true, picture, index))
    {
        m_Picture.swap(picture);
        m_PresentedIndex = index;
        m_FrameChanged = true;
    }
    // Decoding runs ahead on the job workers until the next step.
    if (m_Output->GetFramesToDecode() > 0 && m_Media->GetNextFrame() < m_Media->GetFrameCount())
        m_Output->ScheduleDecode(playback);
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
