#pragma once
// VideoClip: an imported video. The encoded data sits in a separate resource
// (path, byte offset, byte size); the asset keeps the picture size, the frame
// rate and count, and a still picture (the first frame, proxy size) shown when
// the data cannot be played.
#include <cstdint>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/File/StreamedResource.h"
#include "Runtime/Math/Color.h"

class VideoClip : public NamedObject
{
    DECLARE_OBJECT_CLASS(VideoClip, NamedObject)
public:
    VideoClip(MemLabelId label, ObjectCreationMode mode);
    ~VideoClip() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Seconds: frame count over frame rate (0 without a rate).
    double GetLength() const { return m_FrameRate > 0.0 ? double(m_FrameCount) / m_FrameRate : 0.0; }
    // The still picture as m_ProxyWidth x m_ProxyHeight opaque pixels, top row
    // first; empty when the stored picture does not match its size.
    std::vector<ColorRGBA32> GetStillPicture() const;
    // The encoded bytes of the external resource; false when they cannot be read.
    bool ReadEncodedData(std::vector<uint8_t>& out) const;

    static int32_t GetLiveCount();

    core::string m_OriginalPath;
    uint32_t m_ProxyWidth = 0;
    uint32_t m_ProxyHeight = 0;
    uint32_t m_Width = 0;
    uint32_t m_Height = 0;
    uint32_t m_PixelAspecRatioNum = 1;
    uint32_t m_PixelAspecRatioDen = 1;
    double m_FrameRate = 0.0;
    uint64_t m_FrameCount = 0;
    int32_t m_Format = 7;
    dynamic_array<uint16_t> m_AudioChannelCount;
    dynamic_array<uint32_t> m_AudioSampleRate;
    StreamedResource m_ExternalResources;
    bool m_HasSplitAlpha = false;
    bool m_sRGB = true;
    // RGB bytes of the still picture, row after row.
    dynamic_array<uint8_t> m_ProxyPicture;
};
