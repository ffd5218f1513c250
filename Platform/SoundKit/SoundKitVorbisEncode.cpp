/*
 * Compresses interleaved float samples into a complete Ogg Vorbis stream in memory. Samples pass
 * through the analysis buffer into blocks, then packets, then Ogg pages, which are appended to the
 * returned vector. Rejected parameters or a failed encoder setup give an empty vector.
 */
#include "Platform/SoundKit/SoundKit.h"

#include <vorbis/vorbisenc.h>

#include <cstdlib>
#include <cstring>

namespace SoundKit
{
namespace
{
void AppendPage(std::vector<uint8_t>& out, const ogg_page& page)
{
    // The page only points into memory owned by the stream state, so its bytes must be copied
    // before the next call on that stream.
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
}
} // namespace

std::vector<uint8_t> EncodeVorbis(const float* samples, unsigned frames, int channels, int rate, float quality)
{
    std::vector<uint8_t> out;
    if (channels < 1 || channels > 8 || rate < 1000)
        return out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0)
    {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x5345); // fixed serial: the same input gives the same file
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    // Flushing forces out partly filled pages, so audio begins on a fresh page as the Vorbis
    // mapping requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        AppendPage(out, page);

    const unsigned chunk = 1024;
    unsigned done = 0;
    bool eos = false;
    while (!eos)
    {
        // With 2500 frames, n runs 1024, 1024, 452, then 0; that last pass marks the end of input.
        unsigned n = frames - done < chunk ? frames - done : chunk;
        if (n == 0)
            vorbis_analysis_wrote(&dsp, 0);
        else
        {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            // Splits interleaved input into one array per channel: in stereo, frame 3 of channel 1
            // is samples[7].
            for (unsigned i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[size_t(done + i) * channels + c];
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1)
        {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet))
            {
                ogg_stream_packetin(&stream, &packet);
                while (!eos && ogg_stream_pageout(&stream, &page) != 0)
                {
                    AppendPage(out, page);
                    if (ogg_page_eos(&page))
                        eos = true;
                }
            }
        }
        // Without this exit, n would stay 0 and the loop would never finish if no page carried the
        // end flag.
        if (n == 0 && !eos)
        {
            while (ogg_stream_flush(&stream, &page) != 0)
                AppendPage(out, page);
            eos = true;
        }
    }
    // The block and dsp state refer to info, so info is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
} // namespace SoundKit
