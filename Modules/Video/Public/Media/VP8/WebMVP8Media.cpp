/*
 * Plays a WebM clip through libvpx for VP8 pictures and libvorbis for sound. The Open overloads
 * end in OpenSource, which parses the whole container into m_Contents and then sets up the
 * decoders. Decoding is driven by pictures: m_Next walks the video frames, and fetching one first
 * decodes the audio blocks that lie before it in the file into per-track queues, which
 * ReadAudioSamples drains. Seeking and skipping decode pictures into a scratch image with audio
 * suspended, then reposition the audio cursor. No locking is done here, so calls on one object
 * must not overlap.
 */
#include "Modules/Video/Public/Media/VP8/WebMVP8Media.h"

#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Modules/Video/Public/Base/VideoDataProvider.h"
#include "Modules/Video/Public/Base/VideoYUV420Convert.h"
#include "Runtime/Graphics/Image/ImageConversion.h"
#include "Runtime/Logging/LogAssert.h"

// Owns one libvpx context. `open` is set only after vpx_codec_dec_init succeeds, so the destructor
// never destroys a context that was not initialised.
struct VP8VideoMedia::Codec
{
    vpx_codec_ctx_t context {};
    bool open = false;
    ~Codec()
    {
        if (open)
            vpx_codec_destroy(&context);
    }
};

// The Vorbis state of one audio track. dsp refers to info and block refers to dsp, so they are set
// up in that order and torn down in the reverse one; the two flags record how far the setup got.
struct VP8VideoMedia::AudioDecoder
{
    uint64_t trackNumber = 0;
    std::string language;
    // Raised before each packet is handed to libvorbis and not set back by a restart.
    int64_t packetCounter = 0;
    bool ok = false;
    bool enabled = true;
    std::vector<uint8_t> packet;
    // Decoded but unread sound, channels interleaved; its size counts floats, not sample frames.
    std::vector<float> samples;
    vorbis_info info {};
    vorbis_comment comment {};
    vorbis_dsp_state dsp {};
    vorbis_block block {};
    bool dspStarted = false;
    bool blockStarted = false;

    AudioDecoder()
    {
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
    }
    ~AudioDecoder()
    {
        if (blockStarted)
            vorbis_block_clear(&block);
        if (dspStarted)
            vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
};

// Frames per second from picture times in nanoseconds, looking at no more than 50 pictures and
// stopping after the first at or past one second. Leading zero times are left out. Times 0,
// 33333333, 66666667, 100000000 give firstMoving 1 and n 4, so two intervals over 66666667 ns: 30
// fps. A result of 0 means that the rate is unknown.
double EstimateFrameRate(const int64_t* times, size_t count)
{
    size_t n = 0;
    size_t firstMoving = count;
    for (; n < count && n < 50; ++n)
    {
        if (firstMoving == count && times[n] != 0)
            firstMoving = n;
        if (times[n] >= 1000000000)
        {
            ++n;
            break;
        }
    }
    // True for an empty list and for one whose times are all zero; t0 below would otherwise be
    // read past the pictures examined.
    if (firstMoving >= n)
        return 0.0;
    const int64_t t0 = times[firstMoving];
    const int64_t t1 = times[n - 1];
    // Pictures sharing one time say nothing of the rate: refused, not divided by zero.
    if (t1 <= t0)
        return 0.0;
    return double(n - firstMoving - 1) * 1e9 / double(t1 - t0);
}

// Cuts a track's private data into the three Vorbis headers: a byte of 2, one size byte for each
// of the first two headers, then the headers back to back. With sizes 30 and 45, header 0 is bytes
// 3 to 32, header 1 is bytes 33 to 77 and the third is the rest, so at least 79 bytes are needed.
bool SplitVorbisHeaders(const std::vector<uint8_t>& data, std::vector<uint8_t> (&headers)[3])
{
    if (data.size() < 3 || data[0] != 2)
        return false;
    const size_t first = data[1];
    const size_t second = data[2];
    // The sizes come from the file: they must leave a third header inside the data.
    if (first == 0 || second == 0 || 3 + first + second >= data.size())
        return false;
    headers[0].assign(data.begin() + 3, data.begin() + 3 + long(first));
    headers[1].assign(data.begin() + 3 + long(first), data.begin() + 3 + long(first + second));
    headers[2].assign(data.begin() + 3 + long(first + second), data.end());
    return true;
}

std::atomic<uint32_t> VP8VideoMedia::s_Alive {0};

VP8VideoMedia::VP8VideoMedia() { ++s_Alive; }
VP8VideoMedia::~VP8VideoMedia()
{
    Close();
    --s_Alive;
}

// Returns null when the track cannot be decoded. An unsupported codec is logged; malformed headers
// fail without a message. Either way the clip still opens, because OpenSource stores the null in
// the track's slot.
std::unique_ptr<VP8VideoMedia::AudioDecoder> VP8VideoMedia::CreateAudioTrackDecoder(const WebMTrack& track, size_t index)
{
    if (track.codec.rfind("A_VORBIS", 0) != 0)
    {
        // Drops the container's prefix for the message: "A_AAC" is reported as "AAC", while a name
        // without "A_" is shown whole.
        const std::string codec = track.codec.size() > 2 && track.codec.rfind("A_", 0) == 0 ? track.codec.substr(2) : track.codec;
        ErrorString("Error: Unsupported codec '" + codec + "' found in audio track " + std::to_string(index) + " of " + m_Path);
        return nullptr;
    }
    auto decoder = std::make_unique<AudioDecoder>();
    decoder->trackNumber = track.number;
    decoder->language = track.language;
    std::vector<uint8_t> headers[3];
    if (!SplitVorbisHeaders(track.codecPrivate, headers))
        return nullptr;
    // libvorbis takes the identification, comment and setup headers strictly in this order, and
    // only the first may be marked as the beginning of the stream.
    for (int i = 0; i < 3; ++i)
    {
        ogg_packet op {};
        op.packet = headers[i].data();
        op.bytes = long(headers[i].size());
        op.b_o_s = i == 0;
        op.packetno = i;
        if (i == 0 && vorbis_synthesis_idheader(&op) != 1)
            return nullptr;
        if (vorbis_synthesis_headerin(&decoder->info, &decoder->comment, &op) != 0)
            return nullptr;
    }
    // Synthesis can be initialised only after all three headers have been read into info. More
    // than 8 channels are refused, which is also the channel count that the queue bound in
    // DecodeAudioBlock is reckoned with.
    if (decoder->info.channels <= 0 || decoder->info.channels > 8 || vorbis_synthesis_init(&decoder->dsp, &decoder->info) != 0)
        return nullptr;
    decoder->dspStarted = true;
    if (vorbis_block_init(&decoder->dsp, &decoder->block) != 0)
        return nullptr;
    decoder->blockStarted = true;
    decoder->ok = true;
    return decoder;
}

// While a track is disabled, DecodeAudioBefore passes over its blocks without decoding them.
// Enabling it again therefore continues at the current file position, and samples queued earlier
// stay readable.
bool VP8VideoMedia::SetAudioTrackEnabled(uint16_t track, bool enabled)
{
    if (!HasAudioDecoder(track))
        return false;
    m_Audio[track]->enabled = enabled;
    return true;
}

// The size of `out` on entry is the number of floats wanted; an empty `out` asks for everything.
// With 4096 queued, asking for 1024 copies 1024 and leaves 3072; asking for 4000 next returns only
// those 3072, with `out` shrunk to fit. Callers must look at the size afterwards.
bool VP8VideoMedia::ReadAudioSamples(uint16_t track, std::vector<float>& out)
{
    if (!HasAudioDecoder(track))
        return false;
    std::vector<float>& queued = m_Audio[track]->samples;
    if (!out.empty() && out.size() < queued.size())
    {
        std::copy(queued.begin(), queued.begin() + long(out.size()), out.begin());
        queued.erase(queued.begin(), queued.begin() + long(out.size()));
    }
    else
    {
        // Swapping hands over the whole queue without copying, and the queue keeps the caller's
        // old storage for the next blocks.
        out.swap(queued);
        queued.clear();
    }
    return true;
}

// Audio blocks that lie before the next picture in the file, as the demuxer
// meets them on its way.
void VP8VideoMedia::DecodeAudioBefore(uint64_t offset)
{
    // Relies on audioFrames being in ascending file offset, since the walk stops at the first
    // block at or past `offset`. The cursor moves on even when a block is skipped or fails, so
    // each block is tried once until RestartAudioAt moves the cursor.
    for (; m_NextAudioFrame < m_Contents.audioFrames.size() && m_Contents.audioFrames[m_NextAudioFrame].offset < offset;
         ++m_NextAudioFrame)
    {
        const WebMContents::AudioFrame& frame = m_Contents.audioFrames[m_NextAudioFrame];
        // frame.track is an index into m_Contents.tracks, whereas audioTracks holds track numbers,
        // so the slot in m_Audio is found by comparing numbers.
        size_t index = 0;
        for (size_t t = 0; t < m_Contents.audioTracks.size(); ++t)
            if (m_Contents.audioTracks[t] == m_Contents.tracks[frame.track].number)
                index = t;
        if (index < m_Audio.size() && m_Audio[index] && m_Audio[index]->enabled)
            DecodeAudioBlock(*m_Audio[index], frame);
    }
}

// One block's Vorbis packet through the track's decoder into its queued samples.
void VP8VideoMedia::DecodeAudioBlock(AudioDecoder& d, const WebMContents::AudioFrame& frame)
{
    // A block that cannot be read or decoded is dropped, and the sound goes on with the next one;
    // picture decoding is not told.
    if (!m_Source->Read(frame.offset, frame.size, d.packet))
        return;
    ogg_packet op {};
    op.packet = d.packet.data();
    op.bytes = long(d.packet.size());
    // -1 tells libvorbis that the packet's end position is not known.
    op.granulepos = -1;
    op.packetno = ++d.packetCounter;
    if (vorbis_synthesis(&d.block, &op) != 0 || vorbis_synthesis_blockin(&d.dsp, &d.block) != 0)
        return;
    float** pcm = nullptr;
    const int channels = d.info.channels;
    int frames = 0;
    // One packet's output may come in several portions. Each must be acknowledged with
    // vorbis_synthesis_read, or pcmout would return the same samples again and the loop would not
    // end.
    while ((frames = vorbis_synthesis_pcmout(&d.dsp, &pcm)) > 0)
    {
        // A bound on what one clip may queue unread: about a minute of 8-channel 48 kHz.
        if (d.samples.size() + size_t(frames) * size_t(channels) > (size_t(1) << 25))
        {
            // At the bound of 33554432 floats (128 MiB) the new samples are discarded, but they
            // are still marked as read so that they do not linger in the decoder.
            vorbis_synthesis_read(&d.dsp, frames);
            break;
        }
        // libvorbis returns one array per channel; they are interleaved here, so stereo is queued
        // as left 0, right 0, left 1, right 1.
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                d.samples.push_back(pcm[c][i]);
        vorbis_synthesis_read(&d.dsp, frames);
    }
}

bool VP8VideoMedia::Open(std::vector<uint8_t> bytes, const MediaAttributes* requested, std::string& error)
{
    return Open("", std::move(bytes), requested, error);
}

namespace vpx_types
{
// The WebM reader's source over a data provider: a read succeeds only whole.
class SedgeVP8Reader : public WebMSource
{
public:
    // The provider must not be null and must already be initialised; the reader owns it from here
    // on.
    explicit SedgeVP8Reader(std::unique_ptr<VideoDataProvider> provider) : m_Provider(std::move(provider)) {}
    SedgeVP8Reader(const SedgeVP8Reader&) = delete;
    SedgeVP8Reader& operator=(const SedgeVP8Reader&) = delete;
    uint64_t Size() const override { return m_Provider->GetSize(); }
    bool Read(uint64_t offset, uint32_t size, std::vector<uint8_t>& out) override
    {
        // `out` is resized before the read, so after a failure it has the full size but no
        // meaningful content. A size of 0 succeeds without asking the provider.
        out.resize(size);
        return size == 0 || m_Provider->ReadAt(offset, size, out.data()) == size;
    }

private:
    std::unique_ptr<VideoDataProvider> m_Provider;
};
} // namespace vpx_types

bool VP8VideoMedia::Open(const std::string& path, std::shared_ptr<const std::vector<uint8_t>> bytes,
    const MediaAttributes* requested, std::string& error)
{
    if (!bytes)
    {
        error = "no source was given";
        return false;
    }
    return OpenSource(path, WebMMemorySource(std::move(bytes)), requested, error);
}

// Reads through a data provider instead of memory. When the provider cannot be made or
// initialised, this returns before OpenSource, so a clip that was already open is left as it was.
bool VP8VideoMedia::Open(const std::string& path, uint64_t offset, uint64_t size, const MediaAttributes* requested, std::string& error)
{
    std::unique_ptr<VideoDataProvider> provider = CreateVideoDataProvider(path.c_str());
    if (!provider)
    {
        error = "no source was given";
        return false;
    }
    if (!provider->Init(ConvertSourcePath(path).c_str(), offset, size))
    {
        // Only the web provider has an error text of its own; for the others the cast gives null
        // and the message ends with the path.
        const VideoDataWebProvider* web = dynamic_cast<const VideoDataWebProvider*>(provider.get());
        error = "Error: Unable to read movie header for " + path + (web && !web->GetError().empty() ? " (" + web->GetError() + ")" : std::string());
        return false;
    }
    return OpenSource(path, std::make_unique<vpx_types::SedgeVP8Reader>(std::move(provider)), requested, error);
}

// Reports through `error` alone. Unlike the overload without that parameter, it neither logs nor
// closes the media after a failure.
bool VP8VideoMedia::OpenFile(const std::string& path, char mode, const MediaAttributes* requested, std::string& error)
{
    if (mode != 'r')
    {
        error = "the media can only be read";
        return false;
    }
    return Open(path, 0, 0, requested, error);
}

bool VP8VideoMedia::OpenFile(const std::string& path, char mode, const MediaAttributes* requested)
{
    return Open(path, 0, 0, mode, requested);
}

// Keeps the message in m_ErrorMessage, logs it and closes the media after a failure, so that
// nothing from a half-finished OpenSource remains.
bool VP8VideoMedia::Open(const std::string& path, uint64_t offset, uint64_t size, char mode, const MediaAttributes* requested)
{
    // Another mode changes nothing.
    if (mode != 'r')
        return false;
    m_ErrorMessage.clear();
    if (Open(path, offset, size, requested, m_ErrorMessage))
        return true;
    ErrorString(m_ErrorMessage);
    Close();
    return false;
}

bool VP8VideoMedia::Close()
{
    // Both are tested because an open that failed early leaves a source but no codec, and that
    // still has to be cleared. Closing twice is harmless and also returns true.
    if (!m_ColourCodec && !m_Source)
        return true;
    m_ColourCodec.reset();
    m_AlphaCodec.reset();
    m_Audio.clear();
    m_Source.reset();
    m_Contents = WebMContents();
    m_Attributes = VP8MediaAttributes();
    m_NextAudioFrame = 0;
    m_Next = 0;
    return true;
}

bool VP8VideoMedia::Open(const std::string& path, std::vector<uint8_t> bytes, const MediaAttributes* requested, std::string& error)
{
    return OpenSource(path, WebMMemorySource(std::move(bytes)), requested, error);
}

// Takes the source over and replaces whatever was open before. A failure returns with the members
// set so far still in place; they stay until Close or the next open.
bool VP8VideoMedia::OpenSource(const std::string& path, std::unique_ptr<WebMSource> source, const MediaAttributes* requested, std::string& error)
{
    m_Path = path;
    m_Attributes = VP8MediaAttributes();
    m_ColourCodec.reset();
    m_AlphaCodec.reset();
    m_Audio.clear();
    m_NextAudioFrame = 0;
    m_FrameRate = 0.0;
    m_Source = std::move(source);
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
    // Nanoseconds. Without a duration in the header, the start time of the last picture stands in
    // for it.
    m_Duration = m_Contents.duration > 0 ? m_Contents.duration : m_Contents.videoFrames.back().time;
    // The rate is taken from the track, else from its default picture duration (33333333 ns gives
    // about 30 fps), else estimated from the picture times.
    m_FrameRate = video->frameRate;
    if (m_FrameRate == 0.0 && video->defaultDuration > 0)
        m_FrameRate = 1e9 / double(video->defaultDuration);
    // Written as a negation so that NaN fails it too. A default duration of 1000000 ns would mean
    // 1000 fps, so it is discarded and the rate is estimated instead.
    if (!(m_FrameRate > 0.0 && m_FrameRate <= 120.0))
    {
        std::vector<int64_t> times;
        for (size_t i = 0; i < m_Contents.videoFrames.size() && i < 50; ++i)
            times.push_back(m_Contents.videoFrames[i].time);
        // 0 when the times tell nothing: the frame count is then 0 too.
        m_FrameRate = EstimateFrameRate(times.data(), times.size());
    }
    for (uint64_t number : m_Contents.audioTracks)
        for (size_t t = 0; t < m_Contents.tracks.size(); ++t)
            if (m_Contents.tracks[t].number == number && m_Contents.tracks[t].type == 2)
            {
                // Pushed even when null, so that later tracks keep their index; users of m_Audio
                // have to check each slot.
                m_Audio.push_back(CreateAudioTrackDecoder(m_Contents.tracks[t], m_Audio.size()));
                break;
            }
    // Split alpha halves the picture unless the track carries its own alpha.
    const bool splitAlpha = requested != nullptr &&
        (requested->GetAlphaLayout() == kMediaAlphaInTrack || requested->GetAlphaLayout() == kMediaAlphaSplit) &&
        requested->GetSplitAlpha() == 1;
    // Adding half a frame's duration before truncating rounds to the nearest count: at 30 fps, 10
    // s plus 16666666 ns gives 300.49, hence 300 frames.
    const int64_t frameCount = m_FrameRate > 0.0 ? int64_t(m_FrameRate * (double(m_Duration) + std::floor(5e8 / m_FrameRate)) / 1e9) : 0;
    // Alpha carried by the track wins over a requested split. Only a split picture reports half
    // the width, so 1280 x 360 becomes 640 x 360.
    m_SplitPicture = splitAlpha && !video->alpha;
    m_Attributes.SetSize(m_SplitPicture ? m_Width / 2 : m_Width, m_Height);
    m_Attributes.SetFrameRate(float(m_FrameRate));
    m_Attributes.SetCode5(7);
    // Pixel aspect is (displayWidth / width) / (displayHeight / height), kept as whole numbers in
    // 64 bits so that the products cannot overflow. A 720 x 576 picture shown at 1024 x 576 gives
    // 589824 / 414720, reduced to 64:45. A zero size falls back to 1:1.
    const uint64_t an = uint64_t(m_Height) * video->displayWidth;
    const uint64_t ad = uint64_t(m_Width) * video->displayHeight;
    if (an == 0 || ad == 0)
        m_Attributes.SetPixelAspectRatio(1, 1);
    else
    {
        const uint64_t g = std::gcd(an, ad);
        m_Attributes.SetPixelAspectRatio(uint32_t(an / g), uint32_t(ad / g));
    }
    m_Attributes.SetFrameCount(frameCount);
    m_Attributes.SetAlphaLayout(splitAlpha ? requested->GetAlphaLayout() : uint32_t(video->alpha ? kMediaAlphaInTrack : kMediaAlphaNone));
    // Counts the tracks that have no decoder as well; the loop below leaves their channel count,
    // rate and language unset.
    m_Attributes.SetAudioTrackCount(uint16_t(m_Audio.size()));
    for (uint16_t t = 0; t < m_Audio.size(); ++t)
        if (m_Audio[t])
        {
            m_Attributes.SetAudioChannelCount(t, uint16_t(m_Audio[t]->info.channels));
            m_Attributes.SetAudioSampleRate(t, uint32_t(m_Audio[t]->info.rate));
            m_Attributes.SetAudioLanguage(t, m_Audio[t]->language);
        }
    m_ColourCodec = std::make_unique<Codec>();
    m_CodecConfig = CodecConfig {1, m_Width, m_Height};
    vpx_codec_dec_cfg_t cfg {};
    cfg.threads = m_CodecConfig.threads;
    cfg.w = m_CodecConfig.width;
    cfg.h = m_CodecConfig.height;
    if (vpx_codec_dec_init(&m_ColourCodec->context, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK)
    {
        error = "the VP8 decoder did not open";
        return false;
    }
    m_ColourCodec->open = true;
    // The alpha is a second VP8 stream with reference frames of its own, so it needs a separate
    // decoder of the same size.
    if (video->alpha)
    {
        m_AlphaCodec = std::make_unique<Codec>();
        if (vpx_codec_dec_init(&m_AlphaCodec->context, vpx_codec_vp8_dx(), &cfg, 0) != VPX_CODEC_OK)
        {
            m_AlphaCodec.reset();
            error = "the VP8 alpha decoder did not open";
            return false;
        }
        m_AlphaCodec->open = true;
    }
    m_Next = 0;
    return true;
}

bool VP8VideoMedia::DecodeNext(std::vector<ColorRGBA32>& pixels, std::string& error, bool* shown)
{
    return DecodePicture(&pixels, nullptr, error, shown);
}

// Returns 0 with the compressed picture in m_FrameData, 1 when no frame is left and -1 when the
// read fails. m_Next has already moved on in the -1 case, so the next call tries the following
// frame.
int VP8VideoMedia::ReadNextFrame()
{
    if (m_Next >= m_Contents.videoFrames.size())
        return 1;
    const WebMFrame& frame = m_Contents.videoFrames[size_t(m_Next++)];
    // The audio blocks the demuxer passes on its way to the picture.
    if (!m_AudioSuspended)
    {
        DecodeAudioBefore(frame.offset);
        // No later picture will fetch the sound behind the last one, so it is decoded now; the
        // largest offset lets every remaining block through.
        if (m_Next == m_Contents.videoFrames.size())
            DecodeAudioBefore(~uint64_t(0));
    }
    return m_Source->Read(frame.offset, frame.size, m_FrameData) ? 0 : -1;
}

// Decodes one frame and writes it to `planes` when that is given, otherwise to `pixels`, which
// must then not be null. A hidden frame returns true with `shown` false and leaves the output
// untouched.
bool VP8VideoMedia::DecodePicture(std::vector<ColorRGBA32>* pixels, std::vector<uint8_t>* const* planes, std::string& error, bool* shown)
{
    if (shown != nullptr)
        *shown = false;
    // A media that is not open is reported like one at its end.
    const int read = m_ColourCodec && m_ColourCodec->open ? ReadNextFrame() : 1;
    if (read != 0)
    {
        error = read > 0 ? "no frame is left" : "a frame lies outside the file";
        return false;
    }
    // ReadNextFrame has already advanced m_Next, so the frame being decoded is the one before it.
    const WebMFrame& frame = m_Contents.videoFrames[size_t(m_Next - 1)];
    const vpx_image_t* picture = nullptr;
    if (!DecodeCompressed(*m_ColourCodec, m_FrameData, "VP8", &picture, error))
        return false;
    // The alpha stream is decoded with every picture, shown or not, so that its
    // decoder stays in step with the colour's.
    const vpx_image_t* alpha = nullptr;
    if (m_AlphaCodec)
    {
        if (frame.alphaSize == 0)
        {
            error = "a picture of the alpha track has no alpha";
            return false;
        }
        if (!m_Source->Read(frame.alphaOffset, frame.alphaSize, m_AlphaData))
        {
            error = "a picture's alpha lies outside the file";
            return false;
        }
        if (!DecodeCompressed(*m_AlphaCodec, m_AlphaData, "VP8 alpha", &alpha, error))
            return false;
        if ((picture == nullptr) != (alpha == nullptr))
        {
            error = "a picture and its alpha differ in being shown";
            return false;
        }
    }
    if (picture == nullptr)
        return true; // a hidden reference frame: the picture stays as it was
    if (shown != nullptr)
        *shown = true;
    if (planes != nullptr)
    {
        // Without all three images the picture is decoded and nothing is copied.
        if (planes[0] == nullptr || planes[1] == nullptr || planes[2] == nullptr)
            return true;
        // Chroma planes have half the size, rounded up: a 5 x 3 picture has 3 x 2 chroma samples.
        const uint32_t sizes[3][2] = {{m_Width, m_Height}, {(m_Width + 1) / 2, (m_Height + 1) / 2}, {(m_Width + 1) / 2, (m_Height + 1) / 2}};
        const int sources[3] = {VPX_PLANE_Y, VPX_PLANE_U, VPX_PLANE_V};
        for (int p = 0; p < 3; ++p)
        {
            std::vector<uint8_t>& plane = *planes[p];
            // The alpha's luma goes beside the picture's: a Y row twice as wide.
            const uint32_t rowBytes = p == 0 && alpha != nullptr ? sizes[p][0] * 2 : sizes[p][0];
            // The output is tightly packed. With alpha, a 640 pixel wide picture has Y rows of
            // 1280 bytes: 0 to 639 luma, 640 to 1279 alpha.
            plane.resize(size_t(rowBytes) * sizes[p][1]);
            for (uint32_t row = 0; row < sizes[p][1]; ++row)
            {
                // Copied row by row because the decoder's stride may be larger than the visible
                // width.
                std::copy_n(picture->planes[sources[p]] + ptrdiff_t(row) * picture->stride[sources[p]], sizes[p][0],
                    plane.begin() + ptrdiff_t(row) * rowBytes);
                if (p == 0 && alpha != nullptr)
                    std::copy_n(alpha->planes[VPX_PLANE_Y] + ptrdiff_t(row) * alpha->stride[VPX_PLANE_Y], sizes[p][0],
                        plane.begin() + ptrdiff_t(row) * rowBytes + sizes[p][0]);
            }
        }
        return true;
    }
    std::vector<ColorRGBA32>& out = *pixels;
    // A split picture is converted to its colour half, the right half's luma its alpha.
    const uint32_t width = m_SplitPicture ? m_Width / 2 : m_Width;
    out.resize(size_t(width) * size_t(m_Height));
    YUV420Frame yuv;
    // These pointers lead into the decoder's own buffers, so the conversion has to finish before
    // the same codec decodes again.
    yuv.y = picture->planes[VPX_PLANE_Y];
    yuv.cb = picture->planes[VPX_PLANE_U];
    yuv.cr = picture->planes[VPX_PLANE_V];
    yuv.yStride = picture->stride[VPX_PLANE_Y];
    yuv.cbStride = picture->stride[VPX_PLANE_U];
    yuv.crStride = picture->stride[VPX_PLANE_V];
    if (alpha != nullptr)
    {
        yuv.a = alpha->planes[VPX_PLANE_Y];
        yuv.aStride = alpha->stride[VPX_PLANE_Y];
        yuv.hasAlpha = true;
        yuv.alphaInSeparatePlane = true;
    }
    else
        yuv.hasAlpha = m_SplitPicture;
    ConvertYUV420ToRGBA(yuv, ImageReference(int32_t(width), int32_t(m_Height), int32_t(width) * 4, kTexFormatRGBA32, out.data()));
    return true;
}

// Decodes one frame for the colour or the alpha codec. Success with a null `picture` means the
// frame is not to be shown. The image belongs to the codec and must not be freed or kept past its
// next decode.
bool VP8VideoMedia::DecodeCompressed(Codec& codec, const std::vector<uint8_t>& bytes, const char* what, const vpx_image** picture,
    std::string& error)
{
    *picture = nullptr;
    // A key frame sets the picture's size: one other than the track's is refused before
    // the decoder takes buffers of it.
    vpx_codec_stream_info_t info {};
    // libvpx checks this size and refuses the structure without it.
    info.sz = sizeof(info);
    // A failed peek is not treated as an error here; the decode below then decides about the data.
    if (vpx_codec_peek_stream_info(vpx_codec_vp8_dx(), bytes.data(), unsigned(bytes.size()), &info) == VPX_CODEC_OK &&
        info.is_kf && (info.w != m_Width || info.h != m_Height))
    {
        error = std::string("a ") + what + " key frame's size " + std::to_string(info.w) + " x " + std::to_string(info.h) +
            " differs from the track's";
        return false;
    }
    if (vpx_codec_decode(&codec.context, bytes.data(), unsigned(bytes.size()), nullptr, 0) != VPX_CODEC_OK)
    {
        const char* detail = vpx_codec_error_detail(&codec.context);
        error = std::string("a ") + what + " frame does not decode: " + vpx_codec_error(&codec.context) +
            (detail ? std::string(" (") + detail + ")" : std::string());
        return false;
    }
    vpx_codec_iter_t iter = nullptr;
    // The iterator is run to its end, and if it yields more than one image the last is used.
    while (const vpx_image_t* img = vpx_codec_get_frame(&codec.context, &iter))
        *picture = img;
    // The stream's size may differ from the track header's; the header's size is kept.
    if (*picture != nullptr && ((*picture)->fmt != VPX_IMG_FMT_I420 || (*picture)->d_w != m_Width || (*picture)->d_h != m_Height))
    {
        error = std::string("a ") + what + " frame's size or format differs from the track's";
        return false;
    }
    return true;
}

// With an alpha stream both frames must be key frames: starting where only the colour is one would
// leave the alpha decoder without its references. `frame` must be a valid index; it is not
// checked.
bool VP8VideoMedia::IsKeyFrame(size_t frame) const
{
    const WebMFrame& f = m_Contents.videoFrames[frame];
    return f.key && (!m_AlphaCodec || f.alphaKey);
}

bool VP8VideoMedia::DecodeWithInfo(std::vector<ColorRGBA32>* pixels, std::vector<uint8_t>* const* planes, VideoFrameInfo* info)
{
    // Taken before decoding, which advances m_Next.
    const uint64_t index = m_Next;
    bool shown = false;
    m_ErrorMessage.clear();
    if (!DecodePicture(pixels, planes, m_ErrorMessage, &shown))
        return false;
    if (info != nullptr)
    {
        // A hidden frame still succeeds and has a timestamp, but its index is -1, which tells the
        // caller that the image was not updated.
        info->frameIndex = shown ? int64_t(index) : -1;
        info->timestamp = GetFrameTime(index);
        info->timebase.ticks = 1000000000;
        info->timebase.seconds = 1;
    }
    return true;
}

bool VP8VideoMedia::DecodeNextFrame(std::vector<ColorRGBA32>& image, VideoFrameInfo* info)
{
    return DecodeWithInfo(&image, nullptr, info);
}

bool VP8VideoMedia::DecodeNextFrameYUV(std::vector<uint8_t>* y, std::vector<uint8_t>* u, std::vector<uint8_t>* v, VideoFrameInfo* info)
{
    std::vector<uint8_t>* const planes[3] = {y, u, v};
    return DecodeWithInfo(nullptr, planes, info);
}

// The pictures are really decoded, since later ones are predicted from them, and land in
// m_SeekPicture. Reaching the end early is not an error.
bool VP8VideoMedia::SkipFrames(uint64_t count)
{
    m_ErrorMessage.clear();
    SuspendAudio();
    bool ok = true;
    for (uint64_t i = 0; ok && i < count && m_Next < GetFrameCount(); ++i)
        ok = DecodeNext(m_SeekPicture, m_ErrorMessage);
    ResumeAudio();
    // The sound of the skipped stretch was not decoded, so audio resumes at the next picture's
    // place in the file; at the end the largest offset leaves no block to play. A count of 0 keeps
    // the queued samples.
    if (ok && count > 0)
        RestartAudioAt(m_Next < GetFrameCount() ? m_Contents.videoFrames[size_t(m_Next)].offset : ~uint64_t(0));
    return ok;
}

bool VP8VideoMedia::SeekToTime(double seconds, double speed)
{
    m_ErrorMessage.clear();
    return SeekToTime(seconds, speed, m_ErrorMessage);
}

// Rounds to the nearest frame: at 30 fps, 0.999 s is 29.97 and becomes frame 30. With an unknown
// rate every time maps to frame 0.
int64_t VP8VideoMedia::TimeToFrame(double seconds) const
{
    return m_FrameRate > 0.0 ? int64_t(std::floor(seconds * m_FrameRate + 0.5)) : 0;
}

double VP8VideoMedia::FrameToTime(int64_t frame) const { return m_FrameRate > 0.0 ? double(frame) / m_FrameRate : 0.0; }

// Only the cursors and the audio state go back; the codecs stay open, and the next decode reads
// frame 0 again.
bool VP8VideoMedia::RewindToStart()
{
    if (!m_ColourCodec || !m_ColourCodec->open)
        return false;
    m_Next = 0;
    RestartAudioAt(0);
    return true;
}

bool VP8VideoMedia::SeekToTime(double seconds, std::string& error)
{
    return SeekToTime(seconds, 0.0, error);
}

// On success m_Next is the target frame, which is not decoded yet: the caller's next decode
// delivers it. After a decoding failure m_Next stays where the decoding stopped and the audio is
// not restarted.
bool VP8VideoMedia::SeekToTime(double seconds, double speed, std::string& error)
{
    const std::vector<WebMFrame>& frames = m_Contents.videoFrames;
    // The media's frame for the time: the nearest frame start (a stored time may
    // lie a little off its frame's, the frame rate says which frame it is).
    const int64_t wanted = TimeToFrame(seconds);
    if (!m_ColourCodec || !m_ColourCodec->open || !(seconds >= 0.0) || frames.empty() || wanted < 0 ||
        wanted >= int64_t(frames.size()))
    {
        error = "the time lies outside the clip";
        return false;
    }
    size_t target = size_t(wanted);
    // Decoding can begin only at a key frame, so the search goes back from the target; frame 0 is
    // used when none before it is marked.
    size_t key = target;
    while (key > 0 && !IsKeyFrame(key))
        --key;
    // A catch-up seek of a playing clip (speed > 0) takes the playback's speed off
    // the target: the frames after that are decoded while the clock goes on. A key
    // frame within that reach of the target is landed on as it is.
    if (speed > 0.0)
    {
        // At 30 fps with a seek to 10 s and speed 1, frame 300 is wanted. A key frame at 280
        // reaches 310, so 280 becomes the target and nothing is decoded in advance. One at 200
        // reaches only 230, so the target is 270 and frames 200 to 269 are decoded here. The clamp
        // keeps the target from falling before the key frame.
        if (TimeToFrame(double(frames[key].time) / 1e9 + speed) >= wanted)
            target = key;
        else
            target = size_t(std::clamp<int64_t>(TimeToFrame(seconds - speed), int64_t(key), wanted));
    }
    // Going on from here is shorter when the next picture lies between the key frame and the target.
    if (!(m_Next > key && m_Next <= target))
        m_Next = key;
    // The pictures on the way serve only as references, so their sound must not reach the queues.
    SuspendAudio();
    bool ok = true;
    while (ok && m_Next < target)
        ok = DecodeNext(m_SeekPicture, error);
    ResumeAudio();
    if (!ok)
        return false;
    RestartAudioAt(frames[target].offset);
    return true;
}

// Audio starts over with the blocks from `offset` on.
void VP8VideoMedia::RestartAudioAt(uint64_t offset)
{
    // The restart drops the decoder's overlap from the old position, and clearing the queue keeps
    // unread old sound from playing after the jump.
    for (const std::unique_ptr<AudioDecoder>& d : m_Audio)
        if (d)
        {
            vorbis_synthesis_restart(&d->dsp);
            d->samples.clear();
        }
    // Searching from the beginning serves jumps in both directions. DecodeAudioBefore takes blocks
    // below a picture's offset, so after a seek the target picture itself brings no sound, and the
    // first blocks come with the picture after it.
    m_NextAudioFrame = 0;
    while (m_NextAudioFrame < m_Contents.audioFrames.size() && m_Contents.audioFrames[m_NextAudioFrame].offset < offset)
        ++m_NextAudioFrame;
}
