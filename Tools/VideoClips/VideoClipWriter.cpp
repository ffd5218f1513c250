/*
 * Encodes painted pictures with libvpx, and on request a tone with libvorbis, and wraps both into
 * a WebM file held in memory. A painter fills an RGB buffer, FillImage turns it into the encoder's
 * I420 image, and Encoder collects the compressed frames; alpha goes the same way through a second
 * encoder. The frames and audio packets are then merged by time and cut into clusters of one
 * second. Elements are built from the inside out, because the size in front of a payload is known
 * only once the payload is complete.
 */
#include "Tools/VideoClips/VideoClipWriter.h"

#include <vpx/vp8cx.h>
#include <vpx/vpx_encoder.h>
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// The ids already carry their EBML length marker, so they are written as they stand without
// leading zero bytes: 0x42F7 becomes 42 F7, and 0xA3 a single byte.
void PutId(std::vector<uint8_t>& out, uint32_t id)
{
    int bytes = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(uint8_t(id >> (8 * i)));
}

// An element with an eight-byte size field.
std::vector<uint8_t> Element(uint32_t id, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> out;
    PutId(out, id);
    // 0x01 is the marker of an eight-byte EBML size and leaves seven bytes for the length, high
    // byte first: a payload of 300 bytes gives 01 00 00 00 00 00 01 2C.
    out.push_back(0x01);
    for (int i = 6; i >= 0; --i)
        out.push_back(uint8_t(uint64_t(payload.size()) >> (8 * i)));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Keeps the leading zeros, so the value is eight bytes wide whatever its size. Int relies on this
// width to keep the sign of negative numbers.
std::vector<uint8_t> Uint(uint32_t id, uint64_t value)
{
    std::vector<uint8_t> payload;
    for (int i = 7; i >= 0; --i)
        payload.push_back(uint8_t(value >> (8 * i)));
    return Element(id, payload);
}

std::vector<uint8_t> Float(uint32_t id, double value)
{
    // Copies the bit pattern of the double; the shifts below then put the high byte first whatever
    // the byte order of the machine.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    return Element(id, std::vector<uint8_t>{uint8_t(bits >> 56), uint8_t(bits >> 48), uint8_t(bits >> 40),
        uint8_t(bits >> 32), uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)});
}

// The terminating zero is not written, as the element's size already ends the string.
std::vector<uint8_t> Text(uint32_t id, const char* text)
{
    return Element(id, std::vector<uint8_t>(text, text + std::strlen(text)));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// The limits are tested before rounding, so the result of lround fits a byte.
uint8_t Clamp(double v) { return uint8_t(v < 0.0 ? 0 : v > 255.0 ? 255 : std::lround(v)); }

struct EncodedFrame
{
    std::vector<uint8_t> data;
    // Counted in frames, not milliseconds, because Encoder::Open makes one tick of the time base
    // one frame.
    int64_t pts = 0;
    bool key = false;
};

struct VorbisTrack
{
    std::vector<uint8_t> codecPrivate; // the three headers, Xiph-laced
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> packets; // milliseconds, bytes
};

// Xiph lacing: a run of 255s, ended by a byte below 255. 600 becomes 255 255 90, and exactly 255
// becomes 255 0, since the reader needs that smaller byte to stop.
void PutXiphSize(std::vector<uint8_t>& out, size_t size)
{
    for (; size >= 255; size -= 255)
        out.push_back(255);
    out.push_back(uint8_t(size));
}

// A 440 Hz tone for `ms` milliseconds.
bool EncodeVorbisTone(int32_t rate, int64_t ms, VorbisTrack& track)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.3f) != 0)
    {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_packet h0, h1, h2;
    vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
    // The leading 2 is the number of packets less one. Only the first two sizes follow, because
    // the third header is whatever remains of the data.
    track.codecPrivate = {2};
    PutXiphSize(track.codecPrivate, size_t(h0.bytes));
    PutXiphSize(track.codecPrivate, size_t(h1.bytes));
    for (const ogg_packet* h : {&h0, &h1, &h2})
        track.codecPrivate.insert(track.codecPrivate.end(), h->packet, h->packet + h->bytes);
    const int64_t total = int64_t(rate) * ms / 1000;
    int64_t written = 0;
    int64_t lastGranule = 0;
    bool ended = false;
    while (!ended)
    {
        // The last chunk is cut to what is left: 144000 samples make 140 chunks of 1024 and one of
        // 640. After that chunk is 0 and the end is signalled.
        const int64_t chunk = std::min<int64_t>(1024, total - written);
        if (chunk > 0)
        {
            float** buffer = vorbis_analysis_buffer(&vd, int(chunk));
            for (int64_t i = 0; i < chunk; ++i)
                buffer[0][i] = 0.25f * float(std::sin(2.0 * M_PI * 440.0 * double(written + i) / double(rate)));
            vorbis_analysis_wrote(&vd, int(chunk));
            written += chunk;
        }
        else
        {
            // Zero samples tell libvorbis that the stream ends, so the inner loop below can still
            // draw out the blocks it was holding back.
            vorbis_analysis_wrote(&vd, 0);
            ended = true;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1)
        {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op) == 1)
            {
                // A packet's granule position is the sample count at its end, so the position of
                // the packet before gives its start time. The bytes are copied because the library
                // owns op.packet.
                track.packets.emplace_back(lastGranule * 1000 / rate, std::vector<uint8_t>(op.packet, op.packet + op.bytes));
                if (op.granulepos >= 0)
                    lastGranule = op.granulepos;
            }
        }
    }
    // Torn down in reverse order of setup, as the block refers to the DSP state and that to the
    // info.
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

// RGB to video-range BT.601 I420; chroma from the top-left pixel of each 2 x 2 block.
void FillImage(const std::vector<uint8_t>& rgb, int32_t width, int32_t height, vpx_image_t& img)
{
    // Luma is written for every pixel, chroma only at even rows and columns, stepping by the
    // image's strides, which may exceed the width. White gives luma 235, black 16, and greys give
    // chroma 128.
    for (int32_t row = 0; row < height; ++row)
        for (int32_t col = 0; col < width; ++col)
        {
            const uint8_t* p = &rgb[(size_t(row) * size_t(width) + size_t(col)) * 3];
            const double r = p[0], g = p[1], b = p[2];
            img.planes[0][row * img.stride[0] + col] = Clamp(16.0 + 0.2568 * r + 0.5041 * g + 0.0979 * b);
            if (row % 2 == 0 && col % 2 == 0)
            {
                img.planes[1][(row / 2) * img.stride[1] + col / 2] = Clamp(128.0 - 0.1482 * r - 0.2910 * g + 0.4392 * b);
                img.planes[2][(row / 2) * img.stride[2] + col / 2] = Clamp(128.0 + 0.4392 * r - 0.3678 * g - 0.0714 * b);
            }
        }
}
}

namespace
{
// Owns a codec context and the one image that is refilled for each frame. The two flags record how
// far Open got, so that the destructor releases only what exists.
struct Encoder
{
    vpx_codec_ctx_t codec {};
    vpx_image_t img {};
    bool open = false;
    bool allocated = false;
    ~Encoder()
    {
        if (allocated)
            vpx_img_free(&img);
        if (open)
            vpx_codec_destroy(&codec);
    }
    bool Open(const VideoClipFormat& o, int32_t keyFrameInterval)
    {
        vpx_codec_iface_t* iface = o.vp9 ? vpx_codec_vp9_cx() : vpx_codec_vp8_cx();
        vpx_codec_enc_cfg_t cfg;
        if (vpx_codec_enc_config_default(iface, &cfg, 0) != VPX_CODEC_OK)
            return false;
        cfg.g_w = unsigned(o.width);
        cfg.g_h = unsigned(o.height);
        // One tick lasts one frame, so frame numbers serve directly as time stamps: a rate of
        // 30000/1001 gives ticks of 1001/30000 seconds.
        cfg.g_timebase.num = o.frameRateDenominator;
        cfg.g_timebase.den = o.framesPerSecond;
        cfg.rc_target_bitrate = 2000;
        // Without lag a picture's packet comes out of the same Encode call. WriteWebMClip depends
        // on this to learn whether the picture became a key frame before it encodes the alpha.
        cfg.g_lag_in_frames = 0;
        cfg.g_threads = 1;
        cfg.kf_mode = VPX_KF_AUTO;
        // Equal minimum and maximum distances ask for key frames at a fixed interval.
        cfg.kf_min_dist = cfg.kf_max_dist = unsigned(keyFrameInterval);
        cfg.rc_min_quantizer = 0;
        cfg.rc_max_quantizer = unsigned(o.maxQuantizer);
        if (vpx_codec_enc_init(&codec, iface, &cfg, 0) != VPX_CODEC_OK)
            return false;
        // Set before the image is allocated, so the codec is destroyed even if that allocation
        // fails.
        open = true;
        allocated = vpx_img_alloc(&img, VPX_IMG_FMT_I420, unsigned(o.width), unsigned(o.height), 16) != nullptr;
        return allocated;
    }
    // A null image flushes the encoder. The packets are appended to frames as copies, because the
    // codec's buffer is valid only until it is used again.
    void Encode(const vpx_image_t* image, vpx_codec_pts_t pts, vpx_enc_frame_flags_t flags, const VideoClipFormat& o,
        std::vector<EncodedFrame>& frames)
    {
        vpx_codec_encode(&codec, image, pts, 1, flags, VPX_DL_GOOD_QUALITY);
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_codec_cx_pkt_t* pkt = vpx_codec_get_cx_data(&codec, &iter))
        {
            if (pkt->kind != VPX_CODEC_CX_FRAME_PKT)
                continue;
            EncodedFrame f;
            const uint8_t* bytes = static_cast<const uint8_t*>(pkt->data.frame.buf);
            f.data.assign(bytes, bytes + pkt->data.frame.sz);
            f.pts = pkt->data.frame.pts;
            f.key = (pkt->data.frame.flags & VPX_FRAME_IS_KEY) != 0;
            // Zeroes up to ten leading bytes of the frames from damagedFrom on; a negative value
            // turns this off. The key flag and the time stay as encoded, and alpha frames are
            // treated alike since they pass through here too.
            if (o.damagedFrom >= 0 && f.pts >= o.damagedFrom)
                std::fill(f.data.begin(), f.data.begin() + long(std::min<size_t>(f.data.size(), 10)), uint8_t(0));
            frames.push_back(std::move(f));
        }
    }
};

// The alpha as a grey picture: its value in the luma, neutral chroma.
void FillAlphaImage(const std::vector<uint8_t>& alpha, int32_t width, int32_t height, vpx_image_t& img)
{
    for (int32_t row = 0; row < height; ++row)
    {
        // Copied row by row because the source is tightly packed and the image rows may be padded.
        // The values go in unscaled, unlike the luma in FillImage.
        std::memcpy(img.planes[0] + row * img.stride[0], &alpha[size_t(row) * size_t(width)], size_t(width));
        if (row % 2 == 0)
        {
            // Rounds up for odd widths: 5 pixels need 3 chroma samples.
            std::memset(img.planes[1] + (row / 2) * img.stride[1], 128, size_t(width + 1) / 2);
            std::memset(img.planes[2] + (row / 2) * img.stride[2], 128, size_t(width + 1) / 2);
        }
    }
}

// A signed integer element (two's complement, eight bytes).
std::vector<uint8_t> Int(uint32_t id, int64_t value) { return Uint(id, uint64_t(value)); }
} // namespace

// Returns an empty vector for sizes, rates or frame counts that are not positive, for alpha
// combined with VP9, and when an encoder cannot be set up.
std::vector<uint8_t> WriteWebMClip(const VideoClipFormat& o, const VideoClipPainter& paint, const VideoClipAlphaPainter& paintAlpha)
{
    if (o.width <= 0 || o.height <= 0 || o.framesPerSecond <= 0 || o.frameRateDenominator <= 0 || o.frames <= 0)
        return {};
    const bool withAlpha = paintAlpha != nullptr;
    if (withAlpha && o.vp9)
        return {};
    Encoder colour;
    Encoder alphaEncoder;
    const bool ownAlphaKeys = o.alphaKeyFrameInterval > 0;
    if (!colour.Open(o, o.keyFrameInterval) || (withAlpha && !alphaEncoder.Open(o, ownAlphaKeys ? o.alphaKeyFrameInterval : o.keyFrameInterval)))
        return {};
    std::vector<EncodedFrame> frames;
    std::vector<EncodedFrame> alphaFrames;
    std::vector<uint8_t> rgb(size_t(o.width) * size_t(o.height) * 3);
    std::vector<uint8_t> alpha(withAlpha ? size_t(o.width) * size_t(o.height) : 0);
    for (int32_t i = 0; i < o.frames; ++i)
    {
        paint(i, rgb.data());
        FillImage(rgb, o.width, o.height, colour.img);
        // Shows whether this picture produced a packet at all; otherwise frames.back() would be
        // the picture before it.
        const size_t before = frames.size();
        colour.Encode(&colour.img, i, 0, o, frames);
        if (withAlpha)
        {
            // No lag: the picture's packet is out, and its alpha is a key frame when it is.
            const bool key = !ownAlphaKeys && frames.size() > before && frames.back().key;
            paintAlpha(i, alpha.data());
            FillAlphaImage(alpha, o.width, o.height, alphaEncoder.img);
            alphaEncoder.Encode(&alphaEncoder.img, i, key ? VPX_EFLAG_FORCE_KF : 0, o, alphaFrames);
        }
    }
    colour.Encode(nullptr, -1, 0, o, frames);
    if (withAlpha)
        alphaEncoder.Encode(nullptr, -1, 0, o, alphaFrames);
    // Each picture's alpha by its time.
    std::vector<const std::vector<uint8_t>*> alphaOf(frames.size(), nullptr);
    // Matched by time stamp rather than by index, so the two lists need not line up. A picture
    // without a match keeps null and is written as a simple block.
    for (size_t f = 0; f < frames.size(); ++f)
        for (const EncodedFrame& a : alphaFrames)
            if (a.pts == frames[f].pts)
                alphaOf[f] = &a.data;

    // Times in milliseconds (the default timecode scale): cut to the millisecond
    // for a whole rate, rounded to the nearest one otherwise (as muxers do, so that
    // a picture's stored time can lie a little after its frame's).
    const bool wholeRate = o.frameRateDenominator == 1;
    const int64_t ticksPerSecond = 1000;
    auto frameMs = [&](int64_t pts) { return pts * 1000 * o.frameRateDenominator / o.framesPerSecond; };
    auto frameTicks = [&](int64_t pts) {
        const int64_t scaled = pts * ticksPerSecond * o.frameRateDenominator;
        // Adding half the divisor rounds to the nearest: at 30000/1001 frame 2 lies at 66.73 ms
        // and gives 67. At 15 frames per second frame 1 lies at 66.67 ms and is cut to 66.
        return wholeRate ? scaled / o.framesPerSecond : (2 * scaled + o.framesPerSecond) / (2 * o.framesPerSecond);
    };
    std::vector<uint8_t> out;
    std::vector<uint8_t> ebml;
    Append(ebml, Uint(0x4286, 1));
    Append(ebml, Uint(0x42F7, 1));
    // The longest id is 4 bytes and the longest size field 8, the most that PutId and Element
    // write.
    Append(ebml, Uint(0x42F2, 4));
    Append(ebml, Uint(0x42F3, 8));
    Append(ebml, Text(0x4282, "webm"));
    Append(ebml, Uint(0x4287, 2));
    Append(ebml, Uint(0x4285, 2));
    Append(out, Element(0x1A45DFA3, ebml));

    std::vector<uint8_t> segment;
    std::vector<uint8_t> info;
    // Nanoseconds per tick, here 1000000. The duration after it is in these ticks: 45 frames at 15
    // per second give 3000.
    Append(info, Uint(0x2AD7B1, uint64_t(1000000000 / ticksPerSecond)));
    Append(info, Float(0x4489, double(frameTicks(o.frames))));
    Append(segment, Element(0x1549A966, info));
    std::vector<uint8_t> tracks;
    std::vector<uint8_t> video;
    Append(video, Uint(0xD7, 1));
    Append(video, Uint(0x73C5, 1));
    Append(video, Uint(0x83, 1));
    Append(video, Text(0x86, o.vp9 ? "V_VP9" : "V_VP8"));
    std::vector<uint8_t> size;
    Append(size, Uint(0xB0, uint64_t(o.width)));
    Append(size, Uint(0xBA, uint64_t(o.height)));
    if (withAlpha)
        Append(size, Uint(0x53C0, 1));
    if (!wholeRate)
        Append(size, Float(0x2383E3, double(o.framesPerSecond) / double(o.frameRateDenominator)));
    Append(video, Element(0xE0, size));
    // The highest block addition id in use; it must cover the id 1 written with each alpha block
    // below.
    if (withAlpha)
        Append(video, Uint(0x55EE, 1));
    Append(tracks, Element(0xAE, video));
    if (o.withAudioTrack)
    {
        std::vector<uint8_t> audio;
        Append(audio, Uint(0xD7, 2));
        Append(audio, Uint(0x73C5, 2));
        Append(audio, Uint(0x83, 2));
        Append(audio, Text(0x86, "A_OPUS"));
        Append(tracks, Element(0xAE, audio));
    }
    // Vorbis tracks are numbered 2, 3, ... after the video track.
    std::vector<VorbisTrack> vorbisTracks(o.vorbisSampleRate > 0 ? size_t(std::max(1, o.vorbisTracks)) : 0);
    for (size_t t = 0; t < vorbisTracks.size(); ++t)
    {
        VorbisTrack& vorbis = vorbisTracks[t];
        if (!EncodeVorbisTone(o.vorbisSampleRate, frameMs(o.frames), vorbis))
            return {};
        std::vector<uint8_t> audio;
        // The track number must equal the one audioBefore puts in this track's blocks.
        Append(audio, Uint(0xD7, 2 + t));
        Append(audio, Uint(0x73C5, 2 + t));
        Append(audio, Uint(0x83, 2));
        Append(audio, Text(0x86, "A_VORBIS"));
        Append(audio, Text(0x22B59C, "eng"));
        Append(audio, Element(0x63A2, vorbis.codecPrivate));
        std::vector<uint8_t> format;
        Append(format, Float(0xB5, double(o.vorbisSampleRate)));
        Append(format, Uint(0x9F, 1));
        Append(audio, Element(0xE1, format));
        Append(tracks, Element(0xAE, audio));
    }
    Append(segment, Element(0x1654AE6B, tracks));
    // Video frames and audio packets by time (video first at equal times).
    struct Block
    {
        int64_t ticks;
        uint8_t track;
        bool key;
        // Both pointers borrow from the frame lists and Vorbis tracks above, which must not grow
        // or shrink until the clusters are written.
        const std::vector<uint8_t>* data;
        const std::vector<uint8_t>* alpha;
    };
    std::vector<Block> blocks;
    std::vector<size_t> next(vorbisTracks.size(), 0);
    // Queues the packets that start strictly before ticks, so one at the same tick as a picture
    // waits for the next call and lands behind it. next remembers how far each track has got, and
    // only the newly added blocks are sorted.
    const auto audioBefore = [&](int64_t ticks) {
        const size_t first = blocks.size();
        for (size_t t = 0; t < vorbisTracks.size(); ++t)
            for (const auto& packets = vorbisTracks[t].packets;
                 next[t] < packets.size() && packets[next[t]].first * ticksPerSecond / 1000 < ticks; ++next[t])
                blocks.push_back({packets[next[t]].first * ticksPerSecond / 1000, uint8_t(2 + t), true, &packets[next[t]].second, nullptr});
        // A cluster's blocks go forward in time.
        std::stable_sort(blocks.begin() + long(first), blocks.end(), [](const Block& a, const Block& b) { return a.ticks < b.ticks; });
    };
    for (size_t f = 0; f < frames.size(); ++f)
    {
        audioBefore(frameTicks(frames[f].pts));
        blocks.push_back({frameTicks(frames[f].pts), 1, frames[f].key, &frames[f].data, alphaOf[f]});
    }
    // Takes in the audio left after the last picture.
    audioBefore(INT64_MAX);
    size_t i = 0;
    int64_t previousVideoTicks = 0;
    while (i < blocks.size())
    {
        // Rounded down to a whole second: a block at 2133 opens the cluster at 2000 with relative
        // time 133. Relative times thus stay below 1000 and fit the signed 16 bits of a block
        // header.
        const int64_t clusterTicks = blocks[i].ticks / ticksPerSecond * ticksPerSecond;
        std::vector<uint8_t> cluster;
        Append(cluster, Uint(0xE7, uint64_t(clusterTicks)));
        for (; i < blocks.size() && blocks[i].ticks < clusterTicks + ticksPerSecond; ++i)
        {
            const int64_t relative = blocks[i].ticks - clusterTicks;
            const bool grouped = blocks[i].alpha != nullptr;
            // Track number with its length marker, relative time high byte first, then flags. The
            // key flag exists only in simple blocks; in a group, a missing reference marks the key
            // frame.
            std::vector<uint8_t> block = {uint8_t(0x80 | blocks[i].track), uint8_t(relative >> 8), uint8_t(relative),
                uint8_t(blocks[i].key && !grouped ? 0x80 : 0x00)};
            Append(block, *blocks[i].data);
            if (!grouped)
            {
                Append(cluster, Element(0xA3, block));
                continue;
            }
            // A block group: the block, its alpha addition, and a reference to the
            // picture before when it is not a key frame.
            std::vector<uint8_t> group = Element(0xA1, block);
            std::vector<uint8_t> more = Uint(0xEE, 1);
            Append(more, Element(0xA5, *blocks[i].alpha));
            Append(group, Element(0x75A1, Element(0xA6, more)));
            // The reference is relative to this block, hence negative: 66 before 133 gives -67.
            if (!blocks[i].key)
                Append(group, Int(0xFB, previousVideoTicks - blocks[i].ticks));
            Append(cluster, Element(0xA0, group));
            previousVideoTicks = blocks[i].ticks;
        }
        Append(segment, Element(0x1F43B675, cluster));
    }
    Append(out, Element(0x18538067, segment));
    return out;
}

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, since buffered bytes may fail only then.
    return std::fclose(f) == 0 && ok;
}
