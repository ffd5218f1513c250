#include "Classes/VideoPlayer.h"

#include <GLES3/gl3.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "Classes/WebMReader.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Logging/LogAssert.h"

struct VideoAsset
{
    std::string path;
    std::unique_ptr<WebMSource> source;
    WebMContents contents;
};

struct VideoReader
{
    enum Status { kReading = 1, kCompleted = 2, kFailed = 3, kCancelled = 4 };
    vpx_codec_ctx_t codec {};
    bool codecOpen = false;
    size_t next = 0;
    Status status = kReading;
    std::vector<uint8_t> frameBytes;

    ~VideoReader()
    {
        if (codecOpen)
            vpx_codec_destroy(&codec);
    }
};

namespace
{
VideoClockSource s_ClockSource = nullptr;
void* s_ClockUser = nullptr;
std::atomic<uint32_t> s_RouteChanges {0};

double ClockSeconds()
{
    if (s_ClockSource)
        return s_ClockSource(s_ClockUser);
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path of a "file:" URL (percent escapes decoded) or of a plain path; false for other URLs.
bool FilePathOfURL(const std::string& url, std::string& path)
{
    std::string rest;
    if (url.rfind("file://", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("file:", 0) == 0)
        rest = url.substr(5);
    else if (url.find("://") == std::string::npos && !url.empty())
    {
        path = url;
        return true;
    }
    else
        return false;
    // "file://host/path": only the local host is ours.
    if (!rest.empty() && rest[0] != '/')
    {
        const size_t slash = rest.find('/');
        if (slash == std::string::npos || rest.compare(0, slash, "localhost") != 0)
            return false;
        rest = rest.substr(slash);
    }
    path.clear();
    for (size_t i = 0; i < rest.size(); ++i)
    {
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0)
        {
            const char c = char(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            if (c == '\0')
                return false;
            path += c;
            i += 2;
        }
        else
            path += rest[i];
    }
    return !path.empty();
}

uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Limited-range BT.601 YUV to BGRA.
VideoPixelBufferRef ConvertImage(const vpx_image_t& img)
{
    if ((img.fmt & VPX_IMG_FMT_HIGHBITDEPTH) != 0 || img.d_w == 0 || img.d_h == 0 || img.d_w > kMaxVideoSide ||
        img.d_h > kMaxVideoSide || img.x_chroma_shift > 1 || img.y_chroma_shift > 1)
        return nullptr;
    VideoPixelBufferRef out = std::make_shared<VideoPixelBuffer>();
    out->format = kVideoPixelFormatBGRA;
    out->width = int32_t(img.d_w);
    out->height = int32_t(img.d_h);
    out->bytesPerRow = size_t(img.d_w) * 4;
    out->bytes.resize(out->bytesPerRow * img.d_h);
    for (uint32_t y = 0; y < img.d_h; ++y)
    {
        const uint8_t* yRow = img.planes[VPX_PLANE_Y] + ptrdiff_t(y) * img.stride[VPX_PLANE_Y];
        const uint8_t* uRow = img.planes[VPX_PLANE_U] + ptrdiff_t(y >> img.y_chroma_shift) * img.stride[VPX_PLANE_U];
        const uint8_t* vRow = img.planes[VPX_PLANE_V] + ptrdiff_t(y >> img.y_chroma_shift) * img.stride[VPX_PLANE_V];
        uint8_t* dst = out->bytes.data() + size_t(y) * out->bytesPerRow;
        for (uint32_t x = 0; x < img.d_w; ++x, dst += 4)
        {
            const int32_t c = int32_t(yRow[x]) - 16;
            const int32_t d = int32_t(uRow[x >> img.x_chroma_shift]) - 128;
            const int32_t e = int32_t(vRow[x >> img.x_chroma_shift]) - 128;
            dst[0] = Clamp255((298 * c + 516 * d + 128) >> 8);
            dst[1] = Clamp255((298 * c - 100 * d - 208 * e + 128) >> 8);
            dst[2] = Clamp255((298 * c + 409 * e + 128) >> 8);
            dst[3] = 255;
        }
    }
    return out;
}
}

// --- Sampling ---------------------------------------------------------------

void CMVideoSampling_Initialize(CMVideoSampling* sampling)
{
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvImageBuffer.reset();
    sampling->cvTextureCache = SedgeCreateTextureCache();
}

void CMVideoSampling_Uninitialize(CMVideoSampling* sampling)
{
    sampling->cvImageBuffer.reset();
    SedgeReleaseCacheTexture(sampling->cvTextureCacheTexture);
    sampling->cvTextureCacheTexture = nullptr;
    SedgeReleaseTextureCache(sampling->cvTextureCache);
    sampling->cvTextureCache = nullptr;
}

uint64_t CMVideoSampling_LastSampledTexture(const CMVideoSampling* sampling)
{
    return SedgeCacheTextureNativeHandle(sampling->cvTextureCacheTexture);
}

uint64_t CMVideoSampling_SampleImage(CMVideoSampling* sampling, const VideoPixelBufferRef& image, int32_t* width, int32_t* height)
{
    sampling->cvImageBuffer = image;
    const int32_t w = image ? image->width : 0;
    const int32_t h = image ? image->height : 0;
    if (width)
        *width = w;
    if (height)
        *height = h;
    if (sampling->cvTextureCacheTexture != nullptr)
    {
        SedgeReleaseCacheTexture(sampling->cvTextureCacheTexture);
        SedgeFlushTextureCache(sampling->cvTextureCache);
        sampling->cvTextureCacheTexture = nullptr;
    }
    if (!image)
        return 0;
    if (image->format == kVideoPixelFormatHalfDepth)
        sampling->cvTextureCacheTexture = SedgeCacheTextureHalfFloat(sampling->cvTextureCache, image, w, h);
    else if (image->format == kVideoPixelFormatBGRA)
        sampling->cvTextureCacheTexture = SedgeCacheTextureBGRA(sampling->cvTextureCache, image, w, h);
    else
    {
        const uint32_t f = image->format;
        const char code[5] = {char(f >> 24), char(f >> 16), char(f >> 8), char(f), 0};
        PrintConsole("CMVideoSampling_SampleBuffer: unexpected pixel format '%s'\n", code);
    }
    const uint64_t handle = SedgeCacheTextureNativeHandle(sampling->cvTextureCacheTexture);
    if (handle != 0 && GetSelectedRenderingAPI() != kShellRenderingAPIMetal)
    {
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        glBindTexture(GL_TEXTURE_2D, GLuint(handle));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    }
    return handle;
}

uint64_t CMVideoSampling_SampleBuffer(CMVideoSampling* sampling, const VideoSampleBuffer& buffer, int32_t* width, int32_t* height)
{
    return CMVideoSampling_SampleImage(sampling, buffer.image, width, height);
}

void SetVideoClockSource(VideoClockSource source, void* user)
{
    s_ClockSource = source;
    s_ClockUser = user;
}

void SedgeVideoAudioRouteChanged() { s_RouteChanges.fetch_add(1); }

// --- The player ---------------------------------------------------------------

VideoPlayer::VideoPlayer(VideoPlayerDelegate* delegate) : m_Delegate(delegate)
{
    m_RouteChangesSeen = s_RouteChanges.load();
}

VideoPlayer::~VideoPlayer()
{
    JoinLoad();
    UnloadPlayer();
}

bool VideoPlayer::CanPlayToTexture(const std::string& url)
{
    std::string path;
    return FilePathOfURL(url, path);
}

bool VideoPlayer::CheckScalingModeAspectFill(float videoWidth, float videoHeight, float screenWidth, float screenHeight)
{
    if (!(videoHeight > 0.0f) || !(screenHeight > 0.0f) || !(screenWidth > 0.0f))
        return false;
    const float r = videoWidth / videoHeight;
    const float c = screenWidth / screenHeight;
    return videoWidth == std::ceil(videoWidth * r / c) && videoHeight == std::ceil(videoHeight * r / c);
}

void VideoPlayer::JoinLoad()
{
    if (m_LoadThread.joinable())
        m_LoadThread.join();
}

bool VideoPlayer::LoadVideo(const std::string& url)
{
    if (url.empty())
        return false;
    JoinLoad();
    {
        std::lock_guard<std::mutex> lock(m_LoadLock);
        m_LoadFinished = false;
        m_LoadedAsset.reset();
        m_LoadError.clear();
    }
    m_LoadThread = std::thread([this, url]() {
        std::shared_ptr<VideoAsset> asset = std::make_shared<VideoAsset>();
        std::string error;
        if (!FilePathOfURL(url, asset->path))
            error = "only local files can be played here";
        else if ((asset->source = OpenWebMFile(asset->path, error)) && !ReadWebM(*asset->source, asset->contents, error))
            asset->source.reset();
        std::lock_guard<std::mutex> lock(m_LoadLock);
        m_LoadFinished = true;
        if (asset->source)
            m_LoadedAsset = asset;
        else
            m_LoadError = error.empty() ? "Item cannot be played" : error;
    });
    return true;
}

void VideoPlayer::Update()
{
    bool finished = false;
    std::shared_ptr<VideoAsset> asset;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(m_LoadLock);
        if (m_LoadFinished)
        {
            finished = true;
            m_LoadFinished = false;
            asset = std::move(m_LoadedAsset);
            error = std::move(m_LoadError);
        }
    }
    if (finished)
    {
        JoinLoad();
        PrepareAsset(asset, error);
    }
    // The end of playback: the clock stops at the duration.
    if (m_PlayerReady && m_Rate != 0.0f && CurrentTime() >= m_Duration)
    {
        m_ClockBase = m_Duration;
        m_Rate = 0.0f;
        if (!m_EndReported)
        {
            m_EndReported = true;
            if (m_Delegate)
                m_Delegate->OnPlayerDidFinishPlayingVideo();
        }
    }
}

void VideoPlayer::PrepareAsset(std::shared_ptr<VideoAsset> asset, const std::string& error)
{
    if (!asset)
    {
        ReportError("prepareAsset", error);
        return;
    }
    CleanupAssetReader();
    CleanupCVTextureCache();
    m_Asset = std::move(asset);
    m_HasPlayer = true;
    m_Rate = 0.0f;
    m_ClockBase = 0;
    m_ClockStart = ClockSeconds();
    m_PausedByCaller = false;
    m_EndReported = false;
    const WebMTrack* video = m_Asset->contents.VideoTrack();
    m_VideoWidth = int32_t(video->width);
    m_VideoHeight = int32_t(video->height);
    m_Duration = m_Asset->contents.duration;
    m_DurationValid = true;
    m_PlayerReady = true;
    if (m_Delegate)
        m_Delegate->OnPlayerReady();
}

void VideoPlayer::ReportError(const char* category, const std::string& text)
{
    PrintConsole("[%s]Error: %s\n", category, text.c_str());
    if (m_Delegate)
        m_Delegate->OnPlayerError(text.c_str());
}

int64_t VideoPlayer::CurrentTime() const
{
    if (!m_HasPlayer)
        return 0;
    if (m_Rate == 0.0f)
        return m_ClockBase;
    const double elapsed = std::max(0.0, ClockSeconds() - m_ClockStart) * double(m_Rate);
    const double t = double(m_ClockBase) + elapsed * 1e9;
    return t >= double(m_Duration) ? m_Duration : int64_t(t);
}

void VideoPlayer::SetRate(float rate)
{
    m_ClockBase = CurrentTime();
    m_ClockStart = ClockSeconds();
    m_Rate = rate;
}

bool VideoPlayer::PlayWithPrepare(bool prepareReader)
{
    if (!m_PlayerReady || (prepareReader && !PrepareReader()))
        return false;
    m_CurFrameTimestamp = m_LastFrameTimestamp = 0;
    m_PausedByCaller = false;
    m_EndReported = false;
    if (CurrentTime() >= m_Duration)
        m_ClockBase = 0;
    SetRate(1.0f);
    return true;
}

bool VideoPlayer::PlayToTexture() { return PlayWithPrepare(true); }
bool VideoPlayer::PlayVideoPlayer() { return PlayWithPrepare(false); }

bool VideoPlayer::IsPlaying() const { return m_PlayerReady && m_Rate != 0.0f; }

void VideoPlayer::Pause()
{
    if (!IsPlaying())
        return;
    SetRate(0.0f);
    m_PausedByCaller = true;
}

void VideoPlayer::Resume()
{
    if (!m_PlayerReady || m_Rate != 0.0f)
        return;
    SeekToTimestamp(CurrentTime());
    m_PausedByCaller = false;
    SetRate(1.0f);
}

void VideoPlayer::InterruptPlayback()
{
    if (IsPlaying())
        SetRate(0.0f);
}

void VideoPlayer::Rewind() { SeekToTimestamp(0); }

void VideoPlayer::SeekTo(float seconds)
{
    // Kept to the nanosecond: a whole-second timescale would land 2.7 s on 2 s.
    if (!std::isfinite(seconds))
        return;
    SeekToTimestamp(int64_t(std::llround(double(seconds) * 1e9)));
}

void VideoPlayer::SeekToTimestamp(int64_t time)
{
    if (!m_HasPlayer)
        return;
    time = std::clamp<int64_t>(time, 0, m_Duration);
    m_ClockBase = time;
    m_ClockStart = ClockSeconds();
    m_EndReported = false;
    m_CurFrameTimestamp = m_LastFrameTimestamp = time;
    m_CurTime = -1;
    // The reader goes back to the key frame at or before the time and decodes
    // forward from there.
    if (m_Reader && m_Asset && (m_Reader->status == VideoReader::kReading || m_Reader->status == VideoReader::kCompleted))
    {
        const std::vector<WebMFrame>& frames = m_Asset->contents.videoFrames;
        size_t start = 0;
        for (size_t i = 0; i < frames.size(); ++i)
        {
            if (frames[i].time > time)
                break;
            if (frames[i].key)
                start = i;
        }
        m_Reader->next = start;
        m_Reader->status = VideoReader::kReading;
    }
}

bool VideoPlayer::SetAudioVolume(float volume)
{
    if (!m_PlayerReady)
        return false;
    // Kept for the audio tracks' samples when the audio module takes them.
    m_AudioVolume = volume;
    return true;
}

const std::vector<uint64_t>& VideoPlayer::GetAudioTracks() const
{
    static const std::vector<uint64_t> kNone;
    return m_Asset ? m_Asset->contents.audioTracks : kNone;
}

bool VideoPlayer::PrepareReader()
{
    if (!m_PlayerReady)
        return false;
    CleanupAssetReader();
    if (!CanPlayToTexture(m_Asset->path))
    {
        ReportError("prepareReader", "non-file url. no video to texture.");
        return false;
    }
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    const WebMTrack* video = m_Asset->contents.VideoTrack();
    vpx_codec_iface_t* iface = video->codec == "V_VP9" ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx();
    vpx_codec_dec_cfg_t cfg {};
    cfg.threads = 1;
    cfg.w = video->width;
    cfg.h = video->height;
    if (vpx_codec_dec_init(&reader->codec, iface, &cfg, 0) != VPX_CODEC_OK)
    {
        ReportError("prepareReader", "canAddOutput returned false");
        return false;
    }
    reader->codecOpen = true;
    m_Reader = std::move(reader);
    CleanupCVTextureCache();
    CMVideoSampling_Initialize(&m_VideoSampling);
    return true;
}

bool VideoPlayer::CopyNextSampleBuffer()
{
    m_SampleBuffer = VideoSampleBuffer();
    const std::vector<WebMFrame>& frames = m_Asset->contents.videoFrames;
    while (m_Reader->next < frames.size())
    {
        const WebMFrame& frame = frames[m_Reader->next++];
        if (!m_Asset->source->Read(frame.offset, frame.size, m_Reader->frameBytes))
            continue;
        if (vpx_codec_decode(&m_Reader->codec, m_Reader->frameBytes.data(), unsigned(m_Reader->frameBytes.size()), nullptr, 0) != VPX_CODEC_OK)
            continue;
        vpx_codec_iter_t iter = nullptr;
        VideoPixelBufferRef image;
        // A frame the codec keeps hidden (an alternate reference) gives no picture.
        while (const vpx_image_t* img = vpx_codec_get_frame(&m_Reader->codec, &iter))
            image = ConvertImage(*img);
        if (!image)
            continue;
        m_SampleBuffer.image = std::move(image);
        m_SampleBuffer.time = frame.time;
        return true;
    }
    m_Reader->status = VideoReader::kCompleted;
    return false;
}

uint64_t VideoPlayer::CurFrameTexture()
{
    if (!m_Reader)
        return 0;
    uint64_t result = CMVideoSampling_LastSampledTexture(&m_VideoSampling);
    const int64_t t = CurrentTime();
    // A changed audio route restarts a player the system stopped, once per
    // change; a player the caller paused stays paused.
    const uint32_t changes = s_RouteChanges.load();
    if (changes != m_RouteChangesSeen)
    {
        m_RouteChangesSeen = changes;
        if (m_HasPlayer && m_Rate == 0.0f && !m_PausedByCaller && !m_EndReported)
            SetRate(1.0f);
    }
    if (t != m_CurTime && m_Reader->status == VideoReader::kReading)
    {
        m_CurTime = t;
        while (m_Reader->status == VideoReader::kReading && m_CurFrameTimestamp <= m_CurTime)
        {
            if (!CopyNextSampleBuffer())
            {
                CleanupCVTextureCache();
                return 0;
            }
            m_CurFrameTimestamp = m_SampleBuffer.time;
        }
        if (m_LastFrameTimestamp < m_CurFrameTimestamp)
        {
            m_LastFrameTimestamp = m_CurFrameTimestamp;
            int32_t w = 0, h = 0;
            result = CMVideoSampling_SampleBuffer(&m_VideoSampling, m_SampleBuffer, &w, &h);
            m_VideoWidth = w;
            m_VideoHeight = h;
            return result;
        }
    }
    return result;
}

void VideoPlayer::CleanupCVTextureCache()
{
    m_SampleBuffer = VideoSampleBuffer();
    CMVideoSampling_Uninitialize(&m_VideoSampling);
}

void VideoPlayer::CleanupAssetReader()
{
    if (m_Reader)
        m_Reader->status = VideoReader::kCancelled;
    m_Reader.reset();
}

void VideoPlayer::UnloadPlayer()
{
    CleanupCVTextureCache();
    CleanupAssetReader();
    m_Asset.reset();
    m_HasPlayer = false;
    m_Rate = 0.0f;
    m_ClockBase = 0;
    m_VideoWidth = m_VideoHeight = 0;
    m_Duration = 0;
    m_DurationValid = false;
    m_CurTime = -1;
    m_CurFrameTimestamp = m_LastFrameTimestamp = 0;
    m_PlayerReady = false;
}
