/*
 * Copies and clones the stream record and holds its setters for size, rectangle, aspect and audio
 * tracks. Clone makes an empty record of its own class and passes it to CopyFrom, which reads the
 * source through its getters and writes through its own setters. The order there matters: setting
 * the size resets the rectangle, and the track count must be in place before a track's values,
 * because the track setters ignore an index past the end.
 */
#include "Modules/Video/Public/Base/MediaAttributes.h"

void SimpleMediaAttributes::CopyFrom(const MediaAttributes& other)
{
    // Through the other's getters, so any record copies in.
    SetCode(other.GetCode());
    uint32_t w = 0, h = 0;
    other.GetSize(w, h);
    // Has to come before SetRect, since SetSize overwrites the rectangle with the full picture. A
    // 640x480 source whose rectangle is 0, 0, 320, 480 would otherwise end up with 0, 0, 640, 480.
    SetSize(w, h);
    int32_t x = 0, y = 0, rw = 0, rh = 0;
    other.GetRect(x, y, rw, rh);
    SetRect(x, y, rw, rh);
    uint32_t num = 1, den = 1;
    other.GetPixelAspectRatio(num, den);
    SetPixelAspectRatio(num, den);
    SetFrameRate(other.GetFrameRate());
    SetCode2(other.GetCode2());
    SetFrameCount(other.GetFrameCount());
    SetAlphaLayout(other.GetAlphaLayout());
    SetSplitAlpha(other.GetSplitAlpha());
    SetCode3(other.GetCode3());
    SetCode4(other.GetCode4());
    SetCode5(other.GetCode5());
    const uint16_t tracks = other.GetAudioTrackCount();
    // Gives the loop below exactly the entries it writes; with 0 tracks the loop does nothing.
    SetAudioTrackCount(tracks);
    for (uint16_t t = 0; t < tracks; ++t)
    {
        SetAudioChannelCount(t, other.GetAudioChannelCount(t));
        SetAudioSampleRate(t, other.GetAudioSampleRate(t));
        SetAudioLanguage(t, other.GetAudioLanguage(t));
    }
}

std::unique_ptr<MediaAttributes> SimpleMediaAttributes::Clone(MemLabelId) const
{
    auto copy = std::make_unique<SimpleMediaAttributes>();
    copy->CopyFrom(*this);
    return copy;
}

// Overridden so that the copy still reports the WebM/VP8 kind: the kind comes from the class, and
// CopyFrom does not carry it over.
std::unique_ptr<MediaAttributes> VP8MediaAttributes::Clone(MemLabelId) const
{
    auto copy = std::make_unique<VP8MediaAttributes>();
    copy->CopyFrom(*this);
    return copy;
}

void SimpleMediaAttributes::SetSize(uint32_t width, uint32_t height)
{
    m_Width = width;
    m_Height = height;
    SetRect(0, 0, int32_t(width), int32_t(height));
}

void SimpleMediaAttributes::GetRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const
{
    x = m_RectX;
    y = m_RectY;
    width = m_RectWidth;
    height = m_RectHeight;
}

void SimpleMediaAttributes::SetRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_RectX = x;
    m_RectY = y;
    m_RectWidth = width;
    m_RectHeight = height;
}

void SimpleMediaAttributes::GetPixelAspectRatio(uint32_t& numerator, uint32_t& denominator) const
{
    numerator = m_PixelAspectNumerator;
    denominator = m_PixelAspectDenominator;
}

void SimpleMediaAttributes::SetPixelAspectRatio(uint32_t numerator, uint32_t denominator)
{
    m_PixelAspectNumerator = numerator;
    m_PixelAspectDenominator = denominator;
}

void SimpleMediaAttributes::SetAudioChannelCount(uint16_t track, uint16_t channels)
{
    if (track < m_AudioTracks.size())
        m_AudioTracks[track].channelCount = channels;
}

uint16_t SimpleMediaAttributes::GetAudioChannelCount(uint16_t track) const
{
    // An index past the end reads as 0 channels, which VideoClipPlayback::EnableAudioTrack takes
    // as a track not to decode.
    return track < m_AudioTracks.size() ? m_AudioTracks[track].channelCount : 0;
}

void SimpleMediaAttributes::SetAudioSampleRate(uint16_t track, uint32_t rate)
{
    if (track < m_AudioTracks.size())
        m_AudioTracks[track].sampleRate = rate;
}

uint32_t SimpleMediaAttributes::GetAudioSampleRate(uint16_t track) const
{
    return track < m_AudioTracks.size() ? m_AudioTracks[track].sampleRate : 0;
}

void SimpleMediaAttributes::SetAudioLanguage(uint16_t track, const std::string& language)
{
    if (track < m_AudioTracks.size())
        m_AudioTracks[track].language = language;
}

std::string SimpleMediaAttributes::GetAudioLanguage(uint16_t track) const
{
    return track < m_AudioTracks.size() ? m_AudioTracks[track].language : std::string();
}
