/*
 * Plays WebM video (VP8 or VP9) against a nanosecond clock and hands the current picture out as a
 * texture or draws it. A load goes from a URL through an optional download to a worker thread that
 * parses the container; Update picks up the result, prepares the asset and later reports the end
 * of playback. Pictures are decoded on demand, when a caller asks for the current texture, by
 * reading frames until one lies past the clock. The player and its views share one parsed asset
 * but decode separately, and a serial number tells the views when the timeline has changed.
 */
#include "Classes/VideoPlayer.h"

#include <GLES3/gl3.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>

#include "Classes/DisplayServices.h"
#include "Classes/WebMReader.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Logging/LogAssert.h"

// Held by shared_ptr from the player and from the views that decode it, so the source and frame
// index outlive an unload until the last reader over them is gone.
struct VideoAsset
{
    std::string url;
    std::unique_ptr<WebMSource> source;
    WebMContents contents;
};

// One decoding position over an asset. kCompleted can return to kReading through a seek, while a
// cancelled reader stays where it is.
struct VideoReader
{
    enum Status { kReading = 1, kCompleted = 2, kFailed = 3, kCancelled = 4 };
    vpx_codec_ctx_t codec {};
    bool codecOpen = false;
    // Index into contents.videoFrames of the frame to read next, not of the one last shown.
    size_t next = 0;
    Status status = kReading;
    // Kept between frames so that the buffer can be reused from one read to the next.
    std::vector<uint8_t> frameBytes;

    ~VideoReader()
    {
        // A codec that failed to open was not set up by this reader, so it must not be destroyed
        // here.
        if (codecOpen)
            vpx_codec_destroy(&codec);
    }
};

// The body of a network video, kept whole for the reader. The announced length
// reserves at most kReserveLimit at once, and a body past kMaxBytes is refused
// (the transfer then ends in a write error) rather than held.
class VideoDownload : public DownloadHandler
{
public:
    static constexpr size_t kReserveLimit = size_t(64) << 20;
    static constexpr size_t kMaxBytes = size_t(1) << 30;

    // Takes a chunk whole or not at all. With 10 bytes of room left, a chunk of 10 is stored and
    // one of 11 returns 0 and adds nothing.
    size_t OnReceiveData(const uint8_t* data, size_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // Written as a subtraction so that a huge length cannot overflow a sum; it cannot wrap
        // because m_Bytes is never let past kMaxBytes.
        if (length > kMaxBytes - m_Bytes.size())
            return 0;
        m_Bytes.insert(m_Bytes.end(), data, data + length);
        m_ReceivedBytes = int64_t(m_Bytes.size());
        return length;
    }
    void OnReceiveContentLength(uint64_t length) override
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The minimum is taken in 64 bits before the cast, so a length beyond size_t is capped
        // rather than truncated on a 32-bit build.
        m_Bytes.reserve(size_t(std::min<uint64_t>(length, kReserveLimit)));
    }
    // Moves the body out without a copy, so it is meant to be called once, after the transfer has
    // ended.
    std::vector<uint8_t> Take()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return std::move(m_Bytes);
    }

private:
    std::mutex m_Lock;
    std::vector<uint8_t> m_Bytes;
};

// What a view decodes for itself: its own reader over the player's asset.
struct VideoViewOutput
{
    // Holding the asset also keeps its address from being reused, which makes the pointer
    // comparison in CurrentTexture a dependable test for a new asset.
    std::shared_ptr<VideoAsset> asset;
    std::unique_ptr<VideoReader> reader;
    VideoSampleBuffer sample;
    CMVideoSampling sampling;
    uint32_t serial = 0;
    // The clock value last decoded for; -1 matches no clock time, so it forces a decode on the
    // next call.
    int64_t curTime = -1;
    int64_t curFrameTimestamp = 0;
    int64_t lastFrameTimestamp = 0;
    // Time of the picture now in the texture, or -1 before the first upload. It stops the same
    // picture from being uploaded twice.
    int64_t shownTimestamp = -1;
    int32_t width = 0;
    int32_t height = 0;

    ~VideoViewOutput() { CMVideoSampling_Uninitialize(&sampling); }
};

namespace
{
VideoClockSource s_ClockSource = nullptr;
void* s_ClockUser = nullptr;
// Bumped by every audio-route change: a count, not a flag, so that each
// player acts on a change once.
std::atomic<uint32_t> audioRouteChanged {0};

// Only differences between two readings matter, so the origin is free. The steady clock is the
// fallback because changes to the wall time do not move it.
double ClockSeconds()
{
    if (s_ClockSource)
        return s_ClockSource(s_ClockUser);
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Returns -1 for a character that is no hex digit; the caller tests for that before it combines
// two digits.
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
        // Both digits must exist and be hex, or the percent sign is kept as it stands: "/a%20b"
        // becomes "/a b", but "/a%2" and "/a%zz" stay unchanged.
        if (rest[i] == '%' && i + 2 < rest.size() && HexValue(rest[i + 1]) >= 0 && HexValue(rest[i + 2]) >= 0)
        {
            const char c = char(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
            // A decoded NUL would cut the path short wherever it is read as a C string, so the
            // file opened could differ from the one named.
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

bool IsNetworkURL(const std::string& url)
{
    auto starts = [&](const char* scheme) {
        const size_t n = std::char_traits<char>::length(scheme);
        if (url.size() < n)
            return false;
        // The cast matters: tolower is undefined for a negative char, which a non-ASCII byte can
        // be.
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
                return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

uint8_t Clamp255(int32_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Limited-range BT.601 YUV to BGRA.
VideoPixelBufferRef ConvertImage(const vpx_image_t& img)
{
    // Refuses what the loop below cannot read: samples wider than 8 bits, empty or oversized
    // pictures, and chroma reduced by more than half. The caller treats the null result as a frame
    // without a picture.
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
        // Strides are signed and may be wider than the picture, so rows are found by stride and
        // not by width. A chroma row serves two luma rows when its shift is 1: rows 4 and 5 both
        // use chroma row 2.
        const uint8_t* yRow = img.planes[VPX_PLANE_Y] + ptrdiff_t(y) * img.stride[VPX_PLANE_Y];
        const uint8_t* uRow = img.planes[VPX_PLANE_U] + ptrdiff_t(y >> img.y_chroma_shift) * img.stride[VPX_PLANE_U];
        const uint8_t* vRow = img.planes[VPX_PLANE_V] + ptrdiff_t(y >> img.y_chroma_shift) * img.stride[VPX_PLANE_V];
        uint8_t* dst = out->bytes.data() + size_t(y) * out->bytesPerRow;
        for (uint32_t x = 0; x < img.d_w; ++x, dst += 4)
        {
            // Fixed-point arithmetic scaled by 256, where adding 128 rounds to nearest. With
            // neutral chroma, luma 235 gives c = 219 and (298 * 219 + 128) >> 8 = 255, and luma 16
            // gives 0. Values outside that range can leave 0 to 255, hence the clamp.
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

// A decoder for the asset's video track; null when the codec will not open.
std::unique_ptr<VideoReader> OpenVideoReader(const VideoAsset& asset)
{
    std::unique_ptr<VideoReader> reader = std::make_unique<VideoReader>();
    const WebMTrack* video = asset.contents.VideoTrack();
    // Whatever is not marked V_VP9 is opened as VP8. The asset must have a video track, since its
    // codec name and size are read here.
    vpx_codec_iface_t* iface = video->codec == "V_VP9" ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx();
    vpx_codec_dec_cfg_t cfg {};
    cfg.threads = 1;
    cfg.w = video->width;
    cfg.h = video->height;
    if (vpx_codec_dec_init(&reader->codec, iface, &cfg, 0) != VPX_CODEC_OK)
        return nullptr;
    // Set only after a successful init, because the destructor relies on it to decide whether
    // there is a codec to destroy.
    reader->codecOpen = true;
    return reader;
}

// The next picture in file order; false (the reader completed) when none is left.
bool NextVideoSample(VideoAsset& asset, VideoReader& reader, VideoSampleBuffer& sample)
{
    sample = VideoSampleBuffer();
    const std::vector<WebMFrame>& frames = asset.contents.videoFrames;
    while (reader.next < frames.size())
    {
        // The index moves on before the read, so a failing frame is not tried again and the loop
        // must come to an end.
        const WebMFrame& frame = frames[reader.next++];
        if (!asset.source->Read(frame.offset, frame.size, reader.frameBytes))
            continue;
        if (vpx_codec_decode(&reader.codec, reader.frameBytes.data(), unsigned(reader.frameBytes.size()), nullptr, 0) != VPX_CODEC_OK)
            continue;
        // A null iterator starts a fresh walk over the pictures of this one decode call. Should
        // there be several, the last one is kept.
        vpx_codec_iter_t iter = nullptr;
        VideoPixelBufferRef image;
        // A frame the codec keeps hidden (an alternate reference) gives no picture.
        while (const vpx_image_t* img = vpx_codec_get_frame(&reader.codec, &iter))
            image = ConvertImage(*img);
        if (!image)
            continue;
        sample.image = std::move(image);
        // The time comes from the container's frame entry, not from the codec.
        sample.time = frame.time;
        return true;
    }
    reader.status = VideoReader::kCompleted;
    return false;
}

// The reader goes back to the key frame at or before the time and decodes
// forward from there.
void SeekVideoReader(const VideoAsset& asset, VideoReader& reader, int64_t time)
{
    // A completed reader may be sought back into the file; a failed or cancelled one is left
    // alone.
    if (reader.status != VideoReader::kReading && reader.status != VideoReader::kCompleted)
        return;
    const std::vector<WebMFrame>& frames = asset.contents.videoFrames;
    size_t start = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        if (frames[i].time > time)
            break;
        if (frames[i].key)
            start = i;
    }
    reader.next = start;
    reader.status = VideoReader::kReading;
}

// Draws a texture of vw x vh by the gravity, centred in the bound draw
// framebuffer of width x height.
void DrawVideoTexture(uint64_t texture, int32_t vw, int32_t vh, int32_t width, int32_t height, MovieGravity gravity)
{
    if (texture == 0 || vw <= 0 || vh <= 0 || width <= 0 || height <= 0)
        return;
    float w = float(width), h = float(height);
    // kResize stretches to the full target. Otherwise one scale serves both sides: a 1280 x 720
    // picture in a 640 x 640 target has ratios 0.5 and 0.89, so kResizeAspect draws 640 x 360 with
    // bars, and the larger ratio fills the target and overhangs left and right.
    if (gravity != MovieGravity::kResize)
    {
        const float sx = float(width) / float(vw), sy = float(height) / float(vh);
        const float scale = gravity == MovieGravity::kResizeAspect ? std::min(sx, sy) : std::max(sx, sy);
        w = float(vw) * scale;
        h = float(vh) * scale;
    }
    // Negative when the scaled picture overhangs the target; the blit then clips the part outside.
    const int32_t x0 = int32_t((float(width) - w) * 0.5f), y0 = int32_t((float(height) - h) * 0.5f);
    GLint previousRead = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // A blit obeys the scissor rectangle, so one left on by the caller would cut the picture. It
    // is switched back on at the end, and the read framebuffer is put back too.
    glDisable(GL_SCISSOR_TEST);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLuint(texture), 0);
    // The picture's first row is its top; the framebuffer's is its bottom.
    glBlitFramebuffer(0, 0, vw, vh, x0, y0 + int32_t(h), x0 + int32_t(w), y0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glDeleteFramebuffers(1, &framebuffer);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}
}

// --- Sampling ---------------------------------------------------------------

void CMVideoSampling_Initialize(CMVideoSampling* sampling)
{
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvImageBuffer.reset();
    sampling->cvTextureCache = SedgeCreateTextureCache(SedgeMainDisplayContextGLES());
}

// The texture is released before the cache it was made from. Nulling both handles keeps a second
// call, such as an unload after an earlier cleanup, from releasing them twice.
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

// Replaces the sampled texture with one for the given picture and returns its native handle. The
// size is reported even when no texture results, and a null image just drops the old texture and
// gives 0.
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
        // The old texture goes back before the flush, so the cache can let go of it. A handle
        // returned by an earlier call should therefore not be used after this one.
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
        // Spells the format as its four characters, high byte first: 0x41424344 prints as 'ABCD'.
        const char code[5] = {char(f >> 24), char(f >> 16), char(f >> 8), char(f), 0};
        PrintConsole("CMVideoSampling_SampleBuffer: unexpected pixel format '%s'\n", code);
    }
    const uint64_t handle = SedgeCacheTextureNativeHandle(sampling->cvTextureCacheTexture);
    if (handle != 0 && GetSelectedRenderingAPI() != kShellRenderingAPIMetal)
    {
        // GL's default minifying filter expects mipmaps, and a texture without them would not
        // sample properly, so linear filtering is set here. The caller's texture binding is
        // restored afterwards.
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

// A null source returns to the steady clock. Readings from two sources cannot be compared, so the
// switch belongs at a time when no player is running.
void SetVideoClockSource(VideoClockSource source, void* user)
{
    s_ClockSource = source;
    s_ClockUser = user;
}

// Only counts the change; the restart happens when a player is next asked for curFrameTexture. The
// atomic lets the notice come from another thread.
void SedgeVideoAudioRouteChanged() { audioRouteChanged.fetch_add(1); }

// --- The player ---------------------------------------------------------------

VideoPlayer::VideoPlayer(VideoPlayerDelegate* delegate) : m_Delegate(delegate)
{
    // Starts from the present count, so route changes from before this player existed do not act
    // on it.
    m_RouteChangesSeen = audioRouteChanged.load();
}

VideoPlayer::~VideoPlayer()
{
    // The worker uses this object and must be joined before the members go. The download is
    // stopped first so that no new work is waiting.
    CancelDownload();
    JoinLoad();
    unloadPlayer();
    // SetPlayer(nullptr) calls back into DetachView, which removes the view from m_Views; that is
    // what makes this loop end.
    while (!m_Views.empty())
        m_Views.back()->SetPlayer(nullptr);
}

// Judges the form of the URL alone; the file itself is not looked for.
bool VideoPlayer::CanPlayToTexture(const std::string& url)
{
    std::string path;
    return FilePathOfURL(url, path);
}

bool VideoPlayer::CheckScalingModeAspectFill(float videoWidth, float videoHeight, float screenWidth, float screenHeight)
{
    // Written as negated comparisons so that NaN is turned away along with zero and negative
    // values, which keeps the divisions below well defined.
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

// True means that the load was taken on, not that the video can be played. The outcome arrives in
// a later Update through the delegate, and until then an asset already prepared stays in use.
bool VideoPlayer::LoadVideo(const std::string& url)
{
    if (url.empty())
        return false;
    CancelDownload();
    // The old worker must be finished before the results are cleared, or it could store its asset
    // as the outcome of the new load. StartParse also needs m_LoadThread free, as assigning over a
    // running std::thread ends the program.
    JoinLoad();
    {
        std::lock_guard<std::mutex> lock(m_LoadLock);
        m_LoadFinished = false;
        m_LoadedAsset.reset();
        m_LoadError.clear();
    }
    std::string path;
    if (FilePathOfURL(url, path))
    {
        StartParse(url, path, {});
        return true;
    }
    if (!IsNetworkURL(url))
    {
        std::lock_guard<std::mutex> lock(m_LoadLock);
        // Stored as a finished load, so the error reaches the delegate from Update like other load
        // errors and not from inside this call.
        m_LoadFinished = true;
        m_LoadError = "only local files and http(s) URLs can be played here";
        return true;
    }
    // Sent now, read once the whole body is in (Update watches it).
    m_DownloadUrl = url;
    m_Request = SedgeWebRequest::Create();
    // This reference, like the request's, is given up in CancelDownload.
    m_Download = new VideoDownload();
    m_Request->SetUrl(url);
    m_Request->SetDownloadHandler(m_Download);
    if (m_Request->Begin() >= 2 && !m_Request->IsDone())
        m_Request->Abort();
    return true;
}

// An empty path means that the video is in bytes. The asset is built entirely on the worker and
// handed over under m_LoadLock, so no other thread sees it half parsed. The buffers are moved in
// to spare a copy of a large body.
void VideoPlayer::StartParse(const std::string& url, std::string path, std::vector<uint8_t> bytes)
{
    m_LoadThread = std::thread([this, url, path = std::move(path), bytes = std::move(bytes)]() mutable {
        std::shared_ptr<VideoAsset> asset = std::make_shared<VideoAsset>();
        asset->url = url;
        std::string error;
        asset->source = path.empty() ? WebMMemorySource(std::move(bytes)) : OpenWebMFile(path, error);
        if (asset->source && !ReadWebM(*asset->source, asset->contents, error))
            asset->source.reset();
        std::lock_guard<std::mutex> lock(m_LoadLock);
        m_LoadFinished = true;
        if (asset->source)
            m_LoadedAsset = asset;
        else
            m_LoadError = error.empty() ? "Item cannot be played" : error;
    });
}

void VideoPlayer::FinishDownload()
{
    const uint32_t state = m_Request->GetState();
    const int64_t status = m_Request->GetResponseCode();
    std::string error;
    // Any state besides done and HTTP error is treated as a transport failure. For those two the
    // response code decides, so a 404 becomes "HTTP/1.1 404" followed by the status text if there
    // is one.
    if (state == SedgeWebRequest::kStateNetworkError || (state != SedgeWebRequest::kStateDone && state != SedgeWebRequest::kStateHttpError))
    {
        const char* text = GetWebErrorString(m_Request->GetError());
        error = text ? text : "Unknown Error";
    }
    else if (status < 200 || status > 299)
    {
        const char* text = GetHTTPStatusString(status);
        error = "HTTP/1.1 " + std::to_string(status) + (text ? std::string(" ") + text : std::string());
    }
    std::vector<uint8_t> bytes = error.empty() ? m_Download->Take() : std::vector<uint8_t>();
    // Body and URL are taken out first, because CancelDownload releases the handler and clears
    // m_DownloadUrl.
    const std::string url = m_DownloadUrl;
    CancelDownload();
    if (!error.empty())
    {
        std::lock_guard<std::mutex> lock(m_LoadLock);
        m_LoadFinished = true;
        m_LoadError = error;
        return;
    }
    StartParse(url, std::string(), std::move(bytes));
}

// Stops an unfinished transfer, drops both references and nulls the pointers, so it can be called
// with no download running or several times in a row.
void VideoPlayer::CancelDownload()
{
    if (m_Request)
    {
        if (!m_Request->IsDone())
            m_Request->Abort();
        m_Request->Release();
        m_Request = nullptr;
    }
    if (m_Download)
        m_Download->Release();
    m_Download = nullptr;
    m_DownloadUrl.clear();
}

// Has to be called regularly: finished downloads, load results and the end of playback are noticed
// nowhere else. A failed download is reported in the same call, since FinishDownload stores its
// error before the check below.
void VideoPlayer::Update()
{
    if (m_Request && m_Request->IsDone())
        FinishDownload();
    bool finished = false;
    std::shared_ptr<VideoAsset> asset;
    std::string error;
    {
        std::lock_guard<std::mutex> lock(m_LoadLock);
        if (m_LoadFinished)
        {
            finished = true;
            m_LoadFinished = false;
            // Results are moved out under the lock and used after it is released. The delegate may
            // start another LoadVideo from its callback, and that takes the same lock.
            asset = std::move(m_LoadedAsset);
            error = std::move(m_LoadError);
        }
    }
    if (finished)
    {
        // The worker has already stored its result, so this wait is short.
        JoinLoad();
        PrepareAsset(asset, error);
    }
    // The end of playback: the clock stops at the duration.
    if (_playerReady && m_Rate != 0.0f && CurrentTime() >= _duration)
    {
        // The player is stopped before the delegate is told, so a replay or seek made from the
        // callback is not undone here. m_EndReported limits the notice to once until a play, seek
        // or new asset clears it.
        m_ClockBase = _duration;
        m_Rate = 0.0f;
        if (!m_EndReported)
        {
            m_EndReported = true;
            if (m_Delegate)
                m_Delegate->onPlayerDidFinishPlayingVideo();
        }
    }
}

// A failed load returns before anything is torn down and leaves the current asset alone. A
// successful one drops the old reader, so playing to texture needs playToTexture again, and leaves
// the clock stopped at zero until a play call.
void VideoPlayer::PrepareAsset(std::shared_ptr<VideoAsset> asset, const std::string& error)
{
    if (!asset)
    {
        ReportError("prepareAsset", error);
        return;
    }
    cleanupAssetReader();
    cleanupCVTextureCache();
    m_Asset = std::move(asset);
    m_HasPlayer = true;
    m_Rate = 0.0f;
    m_ClockBase = 0;
    m_ClockStart = ClockSeconds();
    m_PausedByCaller = false;
    m_EndReported = false;
    // Views compare this number with their own and start decoding afresh when it differs.
    ++m_TimelineSerial;
    const WebMTrack* video = m_Asset->contents.VideoTrack();
    _videoSize.width = int32_t(video->width);
    _videoSize.height = int32_t(video->height);
    _duration = m_Asset->contents.duration;
    m_DurationValid = true;
    _playerReady = true;
    // Called last, when the size, duration and ready flag are set, so the delegate can start
    // playback straight away.
    if (m_Delegate)
        m_Delegate->onPlayerReady();
}

void VideoPlayer::ReportError(const char* category, const std::string& text)
{
    PrintConsole("[%s]Error: %s\n", category, text.c_str());
    if (m_Delegate)
        m_Delegate->OnPlayerError(text.c_str());
}

// Position in nanoseconds, worked out from the time passed since m_ClockStart. With a base of 2 s,
// a start reading of 10.0, a reading of 11.5 now and rate 1, it is 3.5 s. A clock that steps
// backwards holds at the base.
int64_t VideoPlayer::CurrentTime() const
{
    if (!m_HasPlayer)
        return 0;
    if (m_Rate == 0.0f)
        return m_ClockBase;
    const double elapsed = std::max(0.0, ClockSeconds() - m_ClockStart) * double(m_Rate);
    const double t = double(m_ClockBase) + elapsed * 1e9;
    // Compared as double before the cast, so a very long run cannot overflow int64_t; the result
    // stops at the duration.
    return t >= double(_duration) ? _duration : int64_t(t);
}

void VideoPlayer::SetRate(float rate)
{
    // The position must be taken while the old rate and start still apply. Pausing at 3.5 s stores
    // that as the base, and the stopped clock then stays there.
    m_ClockBase = CurrentTime();
    m_ClockStart = ClockSeconds();
    m_Rate = rate;
}

bool VideoPlayer::PlayWithPrepare(bool prepareReader, VideoPlayerView* view)
{
    if (!_playerReady || (prepareReader && !PrepareReader()))
        return false;
    // SetPlayer drops the output of a view that comes from another player; for a view already
    // attached it does nothing.
    if (view)
        view->SetPlayer(this);
    _curFrameTimestamp = _lastFrameTimestamp = 0;
    m_PausedByCaller = false;
    m_EndReported = false;
    // A player stopped at the end starts over from the beginning.
    if (CurrentTime() >= _duration)
        m_ClockBase = 0;
    ++m_TimelineSerial;
    SetRate(1.0f);
    return true;
}

bool VideoPlayer::playToTexture() { return PlayWithPrepare(true, nullptr); }
// No reader is prepared here, because a view opens its own over the asset. That is also why a
// network video can be shown in a view although PrepareReader refuses it.
bool VideoPlayer::PlayToView(VideoPlayerView* view) { return view != nullptr && PlayWithPrepare(false, view); }
bool VideoPlayer::playVideoPlayer() { return PlayWithPrepare(false, nullptr); }

bool VideoPlayer::IsPlaying() const { return _playerReady && m_Rate != 0.0f; }

void VideoPlayer::Pause()
{
    if (!IsPlaying())
        return;
    SetRate(0.0f);
    // Marks the stop as wanted, which keeps an audio-route change from restarting the player.
    // InterruptPlayback leaves the mark unset, so a player stopped that way does restart.
    m_PausedByCaller = true;
}

void VideoPlayer::Resume()
{
    if (!_playerReady || m_Rate != 0.0f)
        return;
    // Seeking to the present position sends the reader back to a key frame and makes the views
    // start afresh there.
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

// NaN and infinity leave the position as it is; the rounding needs a finite number.
void VideoPlayer::SeekTo(float seconds)
{
    // Kept to the nanosecond: a whole-second timescale would land 2.7 s on 2 s.
    if (!std::isfinite(seconds))
        return;
    SeekToTimestamp(int64_t(std::llround(double(seconds) * 1e9)));
}

// Moves the clock but keeps the rate, so a paused player stays paused. The time is held between
// zero and the duration.
void VideoPlayer::SeekToTimestamp(int64_t time)
{
    if (!m_HasPlayer)
        return;
    time = std::clamp<int64_t>(time, 0, _duration);
    m_ClockBase = time;
    m_ClockStart = ClockSeconds();
    m_EndReported = false;
    _curFrameTimestamp = _lastFrameTimestamp = time;
    // No clock time equals -1, so the next curFrameTexture decodes the picture at the new place
    // even while the clock stands still.
    _curTime = -1;
    ++m_TimelineSerial;
    if (_reader && m_Asset)
        SeekVideoReader(*m_Asset, *_reader, time);
}

bool VideoPlayer::SetAudioVolume(float volume)
{
    if (!_playerReady)
        return false;
    // Kept for the audio tracks' samples when the audio module takes them.
    m_AudioVolume = volume;
    return true;
}

// The reference points into the current asset and is good only until that asset is replaced or
// unloaded. Without an asset a static empty list stands in.
const std::vector<uint64_t>& VideoPlayer::GetAudioTracks() const
{
    static const std::vector<uint64_t> kNone;
    return m_Asset ? m_Asset->contents.audioTracks : kNone;
}

bool VideoPlayer::PrepareReader()
{
    if (!_playerReady)
        return false;
    // The old reader goes first, so a failure below leaves none and curFrameTexture returns 0.
    cleanupAssetReader();
    if (!CanPlayToTexture(m_Asset->url))
    {
        ReportError("prepareReader", "non-file url. no video to texture.");
        return false;
    }
    std::unique_ptr<VideoReader> reader = OpenVideoReader(*m_Asset);
    if (!reader)
    {
        ReportError("prepareReader", "canAddOutput returned false");
        return false;
    }
    _reader = std::move(reader);
    cleanupCVTextureCache();
    CMVideoSampling_Initialize(&_videoSampling);
    return true;
}

bool VideoPlayer::CopyNextSampleBuffer() { return NextVideoSample(*m_Asset, *_reader, _cmSampleBuffer); }

// Decodes up to the clock and returns the texture, or the earlier one when no new picture is due.
// With frames at 0, 40, 80 and 120 ms, a call at 0 ms shows the 40 ms frame, a call at 30 ms
// returns it again, and a call at 90 ms decodes on to 120 ms.
uint64_t VideoPlayer::curFrameTexture()
{
    if (!_reader)
        return 0;
    uint64_t result = CMVideoSampling_LastSampledTexture(&_videoSampling);
    const int64_t t = CurrentTime();
    // A changed audio route restarts a player the system stopped, once per
    // change; a player the caller paused stays paused.
    const uint32_t changes = audioRouteChanged.load();
    if (changes != m_RouteChangesSeen)
    {
        m_RouteChangesSeen = changes;
        // m_EndReported is checked too, so a video that has played out is not started again by a
        // route change.
        if (m_HasPlayer && m_Rate == 0.0f && !m_PausedByCaller && !m_EndReported)
            SetRate(1.0f);
    }
    if (t != _curTime && _reader->status == VideoReader::kReading)
    {
        _curTime = t;
        // Frames that are passed over still have to be decoded, since later ones build on them;
        // only the last is made into a texture.
        while (_reader->status == VideoReader::kReading && _curFrameTimestamp <= _curTime)
        {
            if (!CopyNextSampleBuffer())
            {
                // No frame is left, so the texture is dropped. A view behaves differently and
                // keeps its last picture.
                cleanupCVTextureCache();
                return 0;
            }
            _curFrameTimestamp = _cmSampleBuffer.time;
        }
        if (_lastFrameTimestamp < _curFrameTimestamp)
        {
            _lastFrameTimestamp = _curFrameTimestamp;
            int32_t w = 0, h = 0;
            result = CMVideoSampling_SampleBuffer(&_videoSampling, _cmSampleBuffer, &w, &h);
            // The decoded picture's size replaces the one from the track header, as the two may
            // differ.
            _videoSize.width = w;
            _videoSize.height = h;
            return result;
        }
    }
    return result;
}

void VideoPlayer::cleanupCVTextureCache()
{
    _cmSampleBuffer = VideoSampleBuffer();
    CMVideoSampling_Uninitialize(&_videoSampling);
}

void VideoPlayer::cleanupAssetReader()
{
    if (_reader)
        _reader->status = VideoReader::kCancelled;
    _reader.reset();
}

void VideoPlayer::cleanupPlayer()
{
    CancelDownload();
    m_Asset.reset();
    m_HasPlayer = false;
    m_Rate = 0.0f;
    m_ClockBase = 0;
}

// Returns the player to its state before a load. Attached views find the ready flag cleared at
// their next CurrentTexture and drop their outputs then.
void VideoPlayer::unloadPlayer()
{
    cleanupCVTextureCache();
    cleanupAssetReader();
    cleanupPlayer();
    _videoSize = VideoSize();
    _duration = 0;
    m_DurationValid = false;
    _curTime = -1;
    _curFrameTimestamp = _lastFrameTimestamp = 0;
    _playerReady = false;
}

// The list holds plain pointers without owning them; a view takes itself out in its destructor.
// The search keeps a view from being listed twice.
void VideoPlayer::AttachView(VideoPlayerView* view)
{
    if (std::find(m_Views.begin(), m_Views.end(), view) == m_Views.end())
        m_Views.push_back(view);
}

void VideoPlayer::DetachView(VideoPlayerView* view) { m_Views.erase(std::remove(m_Views.begin(), m_Views.end(), view), m_Views.end()); }

// --- The view -------------------------------------------------------------------

VideoPlayerView::VideoPlayerView() = default;

VideoPlayerView::~VideoPlayerView() { SetPlayer(nullptr); }

// Both sides of the link change here. The output is released because it decodes the old player's
// asset, and null simply detaches the view.
void VideoPlayerView::SetPlayer(VideoPlayer* player)
{
    if (player == m_Player)
        return;
    if (m_Player)
        m_Player->DetachView(this);
    ReleaseOutput();
    m_Player = player;
    if (m_Player)
        m_Player->AttachView(this);
}

void VideoPlayerView::ReleaseOutput() { m_Output.reset(); }

// Returns 0 and a size of 0 x 0 when there is nothing to show. It decodes like curFrameTexture but
// keeps its own position, so several views can follow one player.
uint64_t VideoPlayerView::CurrentTexture(int32_t* width, int32_t* height)
{
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!m_Player || !m_Player->_playerReady || !m_Player->m_Asset)
    {
        ReleaseOutput();
        return 0;
    }
    // A new asset or a seek: start over from the key frame before the clock.
    const int64_t t = m_Player->CurrentTime();
    if (!m_Output || m_Output->asset != m_Player->m_Asset || m_Output->serial != m_Player->m_TimelineSerial)
    {
        // Only a new asset needs a new decoder. After a seek the codec and texture are kept, so
        // the old picture stays up until the next one is ready.
        if (!m_Output || m_Output->asset != m_Player->m_Asset)
        {
            ReleaseOutput();
            std::unique_ptr<VideoViewOutput> output = std::make_unique<VideoViewOutput>();
            output->asset = m_Player->m_Asset;
            output->reader = OpenVideoReader(*output->asset);
            if (!output->reader)
                return 0;
            CMVideoSampling_Initialize(&output->sampling);
            // Stored only once the reader has opened; after a failure m_Output stays empty and the
            // next call tries again.
            m_Output = std::move(output);
        }
        m_Output->serial = m_Player->m_TimelineSerial;
        m_Output->curTime = -1;
        m_Output->curFrameTimestamp = m_Output->lastFrameTimestamp = t;
        SeekVideoReader(*m_Output->asset, *m_Output->reader, t);
    }
    VideoViewOutput& out = *m_Output;
    if (t != out.curTime && out.reader->status == VideoReader::kReading)
    {
        out.curTime = t;
        bool ended = false;
        while (out.reader->status == VideoReader::kReading && out.curFrameTimestamp <= out.curTime)
        {
            // Decoded into a local because NextVideoSample empties its argument at the end of the
            // file, which would lose the last picture.
            VideoSampleBuffer next;
            if (!NextVideoSample(*out.asset, *out.reader, next))
            {
                ended = true;
                break;
            }
            out.sample = std::move(next);
            out.curFrameTimestamp = out.sample.time;
        }
        // Past the last frame the view keeps showing that frame.
        if ((out.lastFrameTimestamp < out.curFrameTimestamp || ended) && out.sample.image && out.sample.time != out.shownTimestamp)
        {
            // After a seek close to the end the last picture may be older than the clock: sought
            // to 990 ms with a last frame at 960 ms, this stays at 990 instead of going back.
            out.lastFrameTimestamp = std::max(out.lastFrameTimestamp, out.curFrameTimestamp);
            out.shownTimestamp = out.sample.time;
            CMVideoSampling_SampleBuffer(&out.sampling, out.sample, &out.width, &out.height);
        }
    }
    const uint64_t texture = CMVideoSampling_LastSampledTexture(&out.sampling);
    if (texture != 0)
    {
        if (width)
            *width = out.width;
        if (height)
            *height = out.height;
    }
    return texture;
}

// The caller binds the target framebuffer first. With no picture available the texture is 0 and
// the target is left untouched.
void VideoPlayerView::Draw(int32_t width, int32_t height)
{
    int32_t vw = 0, vh = 0;
    const uint64_t texture = CurrentTexture(&vw, &vh);
    DrawVideoTexture(texture, vw, vh, width, height, m_Gravity);
}
