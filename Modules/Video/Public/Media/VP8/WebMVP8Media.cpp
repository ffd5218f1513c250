#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include "Modules/Video/Public/Base/VideoYUVConversion.h"
#include "Runtime/Graphics/Image/ImageConversion.h"

struct WebMVP8Media::Codec
{
    vpx_codec_ctx_t context {};
    bool open = false;
    ~Codec()
    {
        if (open)
            vpx_codec_destroy(&context);
    }
};

WebMVP8Media::WebMVP8Media() = default;
WebMVP8Media::~WebMVP8Media() = default;

bool WebMVP8Media::Open(std::vector<uint8_t> bytes, std::string& error)
{
    m_Source = WebMMemorySource(std::move(bytes));
    m_Contents = WebMContents();
    if (!ReadWebM(*m_Source, m_Contents, error))
        return false;
    const WebMTrack* video = m_Contents.VideoTrack();
    if (video == nullptr || video->codec != "V_VP8")
    {
        error = "the file has no VP8 video track";
        return false;
    }
    if (m_Contents.videoFrames.empty())
    {
        error = "the video track has no frames";
        return false;
    }
    m_Width = video->width;
    m_Height = video->height;
    // The decoder takes frame buffers of the picture's size before any frame is checked:
    // a few bytes claiming a huge picture would cost seconds and gigabytes per frame.
    if (!IsDecodedSizeWithinBudget(m_Width, m_Height, m_Source->Size()))
    {
        error = "the video track's picture size " + std::to_string(m_Width) + " x " + std::to_string(m_Height) +
            " is beyond what the file can hold";
        return false;
    }
    m_Duration = m_Contents.duration > 0 ? m_Contents.duration : m_Contents.videoFrames.back().time;
    m_Codec = std::make_unique<Codec>();
    vpx_codec_dec_cfg_t cfg {};
    cfg.threads = 1;
    cfg.w = m_Width;
    cfg.h = m_Height;
    if (vpx_codec_dec_init(&m_Codec->context, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK)
    {
        error = "the VP8 decoder did not open";
        return false;
    }
    m_Codec->open = true;
    m_Next = 0;
    return true;
}

bool WebMVP8Media::DecodeNext(std::vector<ColorRGBA32>& pixels, std::string& error)
{
    if (!m_Codec || !m_Codec->open || m_Next >= m_Contents.videoFrames.size())
    {
        error = "no frame is left";
        return false;
    }
    const WebMFrame& frame = m_Contents.videoFrames[size_t(m_Next++)];
    if (!m_Source->Read(frame.offset, frame.size, m_FrameBytes))
    {
        error = "a frame lies outside the file";
        return false;
    }
    // A key frame sets the picture's size: one other than the track's is refused before
    // the decoder takes buffers of it.
    vpx_codec_stream_info_t info {};
    info.sz = sizeof(info);
    if (vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), m_FrameBytes.data(), unsigned(m_FrameBytes.size()), &info) ==
            VPX_CODEC_OK &&
        info.is_kf && (info.w != m_Width || info.h != m_Height))
    {
        error = "a VP8 key frame's size " + std::to_string(info.w) + " x " + std::to_string(info.h) +
            " differs from the track's";
        return false;
    }
    if (vpx_codec_decode(&m_Codec->context, m_FrameBytes.data(), unsigned(m_FrameBytes.size()), nullptr, 0) != VPX_CODEC_OK)
    {
        const char* detail = vpx_codec_error_detail(&m_Codec->context);
        error = std::string("a VP8 frame does not decode: ") + vpx_codec_error(&m_Codec->context) + (detail ? std::string(" (") + detail + ")" : std::string());
        return false;
    }
    vpx_codec_iter_t iter = nullptr;
    const vpx_image_t* shown = nullptr;
    while (const vpx_image_t* img = vpx_codec_get_frame(&m_Codec->context, &iter))
        shown = img;
    if (shown == nullptr)
        return true; // a hidden reference frame: the picture stays as it was
    // The stream's size may differ from the track header's; the header's size is kept.
    if (shown->fmt != VPX_IMG_FMT_I420 || shown->d_w != m_Width || shown->d_h != m_Height)
    {
        error = "a VP8 frame's size or format differs from the track's";
        return false;
    }
    pixels.resize(size_t(m_Width) * size_t(m_Height));
    ConvertI420ToRGBA32(shown->planes[VPX_PLANE_Y], shown->stride[VPX_PLANE_Y], shown->planes[VPX_PLANE_U],
        shown->stride[VPX_PLANE_U], shown->planes[VPX_PLANE_V], shown->stride[VPX_PLANE_V], int32_t(m_Width),
        int32_t(m_Height), pixels.data());
    return true;
}
