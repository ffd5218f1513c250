/*
 * Declares the stream record as an interface of getters and setters, with a plain implementation
 * that keeps the values in fields and a variant that differs only in the kind it reports and the
 * class it clones to. Code that receives a record works through the interface, so CopyFrom can
 * take its values from any implementation. The fields are independent except for two ties: a new
 * size resets the display rectangle, and the number of audio tracks decides which track indices
 * the per-track calls accept. Nothing here locks, so a record shared between threads needs
 * ordering from its users.
 */
#pragma once
// What a video stream is: picture size and display rectangle, pixel aspect, frame
// rate and count, alpha layout and the audio tracks. A media fills its own record
// when it opens; a playback hands a second one in to say what it asks for.
#include <cstdint>
#include <memory>
#include <string>

#include "Modules/Video/Public/Base/MediaComponent.h"
#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/Containers/dynamic_array.h"

// Alpha layouts: in a requesting record 3 split alpha, 2 frames into a render
// texture; in a media's own record 1 when the track carries alpha.
enum MediaAlphaLayout
{
    kMediaAlphaNone = 0,
    kMediaAlphaInTrack = 1,
    // VideoClipPlayback asks for this only when frames are converted on the device and the clip
    // has no split alpha; split alpha takes precedence.
    kMediaAlphaRenderTexture = 2,
    kMediaAlphaSplit = 3,
};

// The destructor is virtual because Clone hands records out as pointers to this base.
class MediaAttributes
{
public:
    virtual ~MediaAttributes() = default;
    virtual void CopyFrom(const MediaAttributes& other) = 0;
    // The caller owns the result, a separate record: later changes to one do not show in the
    // other.
    virtual std::unique_ptr<MediaAttributes> Clone(MemLabelId label) const = 0;
    virtual uint32_t GetCode() const = 0;
    virtual void SetCode(uint32_t code) = 0;
    virtual void GetSize(uint32_t& width, uint32_t& height) const = 0;
    // In SimpleMediaAttributes this also resets the rectangle to 0, 0, width, height, so call
    // SetRect after it, not before.
    virtual void SetSize(uint32_t width, uint32_t height) = 0;
    virtual void GetRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const = 0;
    virtual void SetRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void GetPixelAspectRatio(uint32_t& numerator, uint32_t& denominator) const = 0;
    virtual void SetPixelAspectRatio(uint32_t numerator, uint32_t denominator) = 0;
    virtual float GetFrameRate() const = 0;
    virtual void SetFrameRate(float rate) = 0;
    // Has no setter: the kind belongs to the implementing class, so copying values between records
    // never changes it.
    virtual MediaKind GetMediaKind() const = 0;
    virtual uint32_t GetCode2() const = 0;
    virtual void SetCode2(uint32_t code) = 0;
    virtual int64_t GetFrameCount() const = 0;
    virtual void SetFrameCount(int64_t count) = 0;
    virtual uint32_t GetAlphaLayout() const = 0;
    virtual void SetAlphaLayout(uint32_t layout) = 0;
    virtual void SetSplitAlpha(uint32_t split) = 0;
    virtual uint32_t GetSplitAlpha() const = 0;
    virtual uint32_t GetCode3() const = 0;
    virtual void SetCode3(uint32_t code) = 0;
    virtual uint32_t GetCode4() const = 0;
    virtual void SetCode4(uint32_t code) = 0;
    // Call this before the per-track setters, which in SimpleMediaAttributes drop values for a
    // track that is not counted yet.
    virtual void SetAudioTrackCount(uint16_t count) = 0;
    virtual uint16_t GetAudioTrackCount() const = 0;
    virtual void SetAudioChannelCount(uint16_t track, uint16_t channels) = 0;
    virtual uint16_t GetAudioChannelCount(uint16_t track) const = 0;
    virtual void SetAudioSampleRate(uint16_t track, uint32_t rate) = 0;
    virtual uint32_t GetAudioSampleRate(uint16_t track) const = 0;
    virtual void SetAudioLanguage(uint16_t track, const std::string& language) = 0;
    virtual std::string GetAudioLanguage(uint16_t track) const = 0;
    virtual void SetCode5(uint32_t code) = 0;
    virtual uint32_t GetCode5() const = 0;
};

// Setters store what they are given without checking it against other fields. VideoClipPlayback
// creates one directly as the requesting record, sets just the alpha layout and leaves the rest at
// the defaults below.
class SimpleMediaAttributes : public MediaAttributes
{
public:
    struct AudioTrack
    {
        uint16_t channelCount = 0;
        uint32_t sampleRate = 0;
        std::string language;
    };

    void CopyFrom(const MediaAttributes& other) override;
    std::unique_ptr<MediaAttributes> Clone(MemLabelId label) const override;
    uint32_t GetCode() const override { return m_Code; }
    void SetCode(uint32_t code) override { m_Code = code; }
    void GetSize(uint32_t& width, uint32_t& height) const override { width = m_Width; height = m_Height; }
    void SetSize(uint32_t width, uint32_t height) override;
    void GetRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const override;
    void SetRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void GetPixelAspectRatio(uint32_t& numerator, uint32_t& denominator) const override;
    void SetPixelAspectRatio(uint32_t numerator, uint32_t denominator) override;
    float GetFrameRate() const override { return m_FrameRate; }
    void SetFrameRate(float rate) override { m_FrameRate = rate; }
    // A plain record belongs to no particular decoder; a subclass for a real media overrides this.
    MediaKind GetMediaKind() const override { return kMediaKindUndecided; }
    uint32_t GetCode2() const override { return m_Code2; }
    void SetCode2(uint32_t code) override { m_Code2 = code; }
    int64_t GetFrameCount() const override { return m_FrameCount; }
    void SetFrameCount(int64_t count) override { m_FrameCount = count; }
    uint32_t GetAlphaLayout() const override { return m_AlphaLayout; }
    void SetAlphaLayout(uint32_t layout) override { m_AlphaLayout = layout; }
    void SetSplitAlpha(uint32_t split) override { m_SplitAlpha = split; }
    uint32_t GetSplitAlpha() const override { return m_SplitAlpha; }
    uint32_t GetCode3() const override { return m_Code3; }
    void SetCode3(uint32_t code) override { m_Code3 = code; }
    uint32_t GetCode4() const override { return m_Code4; }
    void SetCode4(uint32_t code) override { m_Code4 = code; }
    // Tracks added by a larger count start with 0 channels, a rate of 0 and an empty language, so
    // they read as nothing to decode until they are filled in.
    void SetAudioTrackCount(uint16_t count) override { m_AudioTracks.resize_initialized(count, AudioTrack()); }
    // The cast loses nothing, because the list is resized only by SetAudioTrackCount, whose count
    // is already 16 bits wide.
    uint16_t GetAudioTrackCount() const override { return uint16_t(m_AudioTracks.size()); }
    void SetAudioChannelCount(uint16_t track, uint16_t channels) override;
    uint16_t GetAudioChannelCount(uint16_t track) const override;
    void SetAudioSampleRate(uint16_t track, uint32_t rate) override;
    uint32_t GetAudioSampleRate(uint16_t track) const override;
    void SetAudioLanguage(uint16_t track, const std::string& language) override;
    std::string GetAudioLanguage(uint16_t track) const override;
    void SetCode5(uint32_t code) override { m_Code5 = code; }
    uint32_t GetCode5() const override { return m_Code5; }

private:
    uint32_t m_Code = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    // All four stay at -1 until SetSize or SetRect runs, which tells an unset rectangle from an
    // empty one at 0, 0. CopyFrom preserves this: its SetSize call writes zeros for an unset
    // source, then SetRect puts the -1 values back.
    int32_t m_RectX = -1;
    int32_t m_RectY = -1;
    int32_t m_RectWidth = -1;
    int32_t m_RectHeight = -1;
    // 1 to 1 means square pixels, so a record nobody filled in describes an unstretched picture.
    uint32_t m_PixelAspectNumerator = 1;
    uint32_t m_PixelAspectDenominator = 1;
    float m_FrameRate = 0.0f;
    uint32_t m_Code2 = 0;
    int64_t m_FrameCount = 0;
    uint32_t m_AlphaLayout = 0;
    // This default and some of those below are not zero, so a fresh record is not the same as a
    // zeroed one.
    uint32_t m_SplitAlpha = 1;
    uint32_t m_Code3 = 1;
    uint32_t m_Code4 = 2;
    dynamic_array<AudioTrack> m_AudioTracks {kMemVideo};
    uint32_t m_Code5 = 9;
};

// The WebM/VP8 media's record.
class VP8MediaAttributes : public SimpleMediaAttributes
{
public:
    // Needed along with the kind override: the inherited Clone would build a
    // SimpleMediaAttributes, whose kind is undecided.
    std::unique_ptr<MediaAttributes> Clone(MemLabelId label) const override;
    MediaKind GetMediaKind() const override { return kMediaKindWebMVP8; }
};
