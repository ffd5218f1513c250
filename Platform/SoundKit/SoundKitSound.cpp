// Sounds: creation from files, memory, raw data and user callbacks; locking;
// the WAV, Ogg Vorbis and sound-bank readers.
#include "Platform/SoundKit/SoundKit.h"

#include <chrono>
#include <thread>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace SoundKit
{
namespace
{
// Damaged data must not make us allocate without bound: no sound decodes to more
// samples than this, nor do all the subsounds of one bank together.
const size_t kMaxDecodedSamples = size_t(1) << 27;
// A stream decoded whole at load costs its decoded size at once, so it may hold
// no more samples than its bytes can honestly carry: the lowest bitrates Vorbis
// encodes keep to about a third of this many per byte, while digital silence
// packs thousands. Small files may always hold a few seconds.
const size_t kDecodedSamplesPerByte = 64;
const size_t kSmallFileSamples = size_t(1) << 20;

size_t WholeDecodeBudget(size_t bytes)
{
    const size_t carried = bytes > kMaxDecodedSamples / kDecodedSamplesPerByte ? kMaxDecodedSamples : bytes * kDecodedSamplesPerByte;
    return std::min(kMaxDecodedSamples, std::max(kSmallFileSamples, carried));
}

int BytesPerValue(SoundFormat format)
{
    switch (format)
    {
    case kFormatPCM8: return 1;
    case kFormatPCM16: return 2;
    case kFormatPCM24: return 3;
    case kFormatPCM32:
    case kFormatPCMFloat: return 4;
    default: return 0;
    }
}

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t ReadU64(const uint8_t* p) { return uint64_t(ReadU32(p)) | uint64_t(ReadU32(p + 4)) << 32; }
void PutU32(std::vector<uint8_t>& v, uint32_t x) { for (int i = 0; i < 4; ++i) v.push_back(uint8_t(x >> (8 * i))); }
void PutU16(std::vector<uint8_t>& v, uint16_t x) { v.push_back(uint8_t(x)); v.push_back(uint8_t(x >> 8)); }
void PutU64(std::vector<uint8_t>& v, uint64_t x) { PutU32(v, uint32_t(x)); PutU32(v, uint32_t(x >> 32)); }

struct MemoryReader
{
    const uint8_t* data;
    size_t size;
    size_t pos;
};

size_t VorbisRead(void* ptr, size_t size, size_t count, void* source)
{
    auto* r = static_cast<MemoryReader*>(source);
    if (size == 0)
        return 0;
    size_t want = size * count;
    size_t left = r->size - r->pos;
    size_t n = std::min(want, left) / size * size;
    std::memcpy(ptr, r->data + r->pos, n);
    r->pos += n;
    return n / size;
}

int VorbisSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* r = static_cast<MemoryReader*>(source);
    long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (long long)r->pos : (long long)r->size;
    long long target = base + offset;
    if (target < 0 || target > (long long)r->size)
        return -1;
    r->pos = size_t(target);
    return 0;
}

long VorbisTell(void* source) { return long(static_cast<MemoryReader*>(source)->pos); }

// The bytes of a stream's first link: up to the first page that opens a new
// logical stream after pages of the link's own. A sound is its file's first link.
// Opened whole, a chained file has libvorbisfile find and read every link's
// headers, and it keeps what it read of the links before one whose headers fail:
// each open of such a damaged file would leak that.
size_t FirstLinkSize(const uint8_t* data, size_t size)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    size_t fed = 0;          // bytes handed to the page reader
    size_t at = 0;           // where the next page (or skipped garbage) starts
    bool pastOpening = false; // a page that opens no stream was seen
    size_t end = size;
    for (;;)
    {
        ogg_page page;
        const long n = ogg_sync_pageseek(&sync, &page);
        if (n < 0)
        {
            at += size_t(-n);
            continue;
        }
        if (n == 0)
        {
            if (fed == size)
                break;
            const size_t chunk = std::min<size_t>(size - fed, 65536);
            char* buffer = ogg_sync_buffer(&sync, long(chunk));
            if (buffer == nullptr)
                break;
            std::memcpy(buffer, data + fed, chunk);
            ogg_sync_wrote(&sync, long(chunk));
            fed += chunk;
            continue;
        }
        if (!ogg_page_bos(&page))
            pastOpening = true;
        else if (pastOpening)
        {
            end = at;
            break;
        }
        at += size_t(n);
    }
    ogg_sync_clear(&sync);
    return end;
}

// Opens a Vorbis stream held in memory and checks what it says it holds: at most
// `maxFrames` frames of `expectedChannels` (0: any) and no more than `maxSamples`
// samples. The stream's own frame count, from its last page, costs nothing to
// read; `total` is -1 when the stream gives none.
Result OpenVorbis(MemoryReader& reader, OggVorbis_File& file, size_t maxFrames, size_t maxSamples, int expectedChannels,
    size_t& maxOut, ogg_int64_t& total)
{
    if (!reader.data || reader.size < 4 || std::memcmp(reader.data, "OggS", 4) != 0)
        return kErrFormat;
    reader.size = FirstLinkSize(reader.data, reader.size);
    ov_callbacks callbacks{ VorbisRead, VorbisSeek, nullptr, VorbisTell };
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0)
        return kErrFormat;
    vorbis_info* info = ov_info(&file, -1);
    if (!info || info->channels < 1 || info->channels > 8 || info->rate < 1000 || info->rate > 384000
        || (expectedChannels != 0 && info->channels != expectedChannels))
    {
        ov_clear(&file);
        return kErrFormat;
    }
    maxOut = std::min(maxFrames, maxSamples / size_t(info->channels));
    total = ov_pcm_total(&file, -1);
    if (total == OV_EINVAL)
        total = -1;
    else if (total < 0 || uint64_t(total) > maxOut)
    {
        ov_clear(&file);
        return kErrFormat;
    }
    return kOK;
}

// Decodes at most `maxFrames` frames of `expectedChannels` (0: any), and no more
// samples than the stream's bytes can carry: either as floats (`out.floats`) or,
// for a sound decompressed on load, straight to 16-bit PCM (`out.data`) so that no
// float copy of the whole sound is ever held. A stream that says, or turns out,
// to hold more than that is refused before or as soon as it goes past.
Result DecodeVorbisBounded(const uint8_t* data, size_t size, size_t maxFrames, int expectedChannels, bool toPCM16, DecodedAudio& out)
{
    MemoryReader reader{ data, size, 0 };
    OggVorbis_File file;
    ogg_int64_t total = 0;
    Result opened = OpenVorbis(reader, file, maxFrames, WholeDecodeBudget(size), expectedChannels, maxFrames, total);
    if (opened != kOK)
        return opened;
    vorbis_info* info = ov_info(&file, -1);
    const int channels = info->channels;
    out.format = kFormatVorbis;
    out.channels = channels;
    out.rate = int(info->rate);
    out.floats.clear();
    out.data.clear();
    size_t frames = 0;
    int section = 0;
    for (;;)
    {
        float** pcm = nullptr;
        long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n == OV_HOLE)
            continue;
        if (n <= 0)
            break;
        if (ov_info(&file, -1)->channels != channels)
            break; // a chained stream with another layout ends the sound
        if (frames + size_t(n) > maxFrames)
        {
            ov_clear(&file);
            out.floats.clear();
            out.data.clear();
            return kErrFormat;
        }
        if (toPCM16)
        {
            const size_t at = out.data.size();
            out.data.resize(at + size_t(n) * size_t(channels) * 2);
            uint8_t* p = out.data.data() + at;
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c, p += 2)
                {
                    float x = std::max(-1.0f, std::min(pcm[c][i], 32767.0f / 32768.0f));
                    int16_t v = int16_t(std::lrint(x * 32768.0f));
                    std::memcpy(p, &v, 2);
                }
        }
        else
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    out.floats.push_back(pcm[c][i]);
        frames += size_t(n);
    }
    ov_clear(&file);
    if (toPCM16)
        out.format = kFormatPCM16;
    out.frames = unsigned(frames);
    return kOK;
}
} // namespace

// A compressed sound's decoder and its last decoded frames. The mixer reads a
// sound's frames mostly in order: a read just past the window decodes on, one
// before it or far past it (a long loop's start, a channel set to a position, a
// second channel on the sound) seeks there first.
struct VorbisCursor : KitObject
{
    MemoryReader reader{};
    OggVorbis_File file{};
    int channels = 1;
    unsigned frames = 0;   // what the sound holds
    unsigned start = 0;    // the window's first frame
    unsigned next = 0;     // the frame the decoder gives next
    bool ended = false;    // the stream gave out before `frames`: silence from `next` on
    bool open = false;     // `file` is to be cleared
    KitBuffer<float, kMemoryStreamDecode> window; // interleaved frames [start, next)

    ~VorbisCursor()
    {
        if (open)
            ov_clear(&file);
    }

    float At(unsigned frame, int channel)
    {
        if (frame >= frames || channel < 0 || channel >= channels)
            return 0.0f;
        if (frame < start || frame >= next)
            Reach(frame);
        if (frame < start || frame >= next)
            return 0.0f;
        return window[size_t(frame - start) * size_t(channels) + size_t(channel)];
    }

private:
    // Frames the window holds at most: a loop this short stays in it once decoded.
    static constexpr unsigned kWindowFrames = 16384;
    // How far past the window a read still decodes on (or, past the stream's end,
    // stays silent) rather than seeks.
    static constexpr unsigned kDecodeOn = 8192;

    void Reach(unsigned frame)
    {
        if (frame < start || frame >= next + kDecodeOn)
        {
            // A stream that cannot seek there is silent there, up to the next seek.
            window.clear();
            start = next = frame;
            ended = ov_pcm_seek(&file, ogg_int64_t(frame)) != 0;
        }
        // Past where the stream gave out, reads are silent without trying again: a
        // damaged stream costs at most one seek per kDecodeOn frames played.
        while (!ended && next <= frame)
        {
            float** pcm = nullptr;
            int section = 0;
            long n = ov_read_float(&file, &pcm, 4096, &section);
            if (n == OV_HOLE)
                continue;
            vorbis_info* info = n > 0 ? ov_info(&file, -1) : nullptr;
            if (n <= 0 || !info || info->channels != channels)
            {
                ended = true; // its end, damage, or a chained stream of another layout
                break;
            }
            const unsigned take = unsigned(std::min<size_t>(size_t(n), frames - next));
            const size_t at = window.size();
            window.resize(at + size_t(take) * size_t(channels));
            float* p = window.data() + at;
            for (unsigned i = 0; i < take; ++i)
                for (int c = 0; c < channels; ++c)
                    *p++ = pcm[c][i];
            next += take;
            if (next >= frames)
                ended = true;
        }
        if (next - start > kWindowFrames)
        {
            const unsigned drop = next - start - kWindowFrames;
            window.erase(window.begin(), window.begin() + ptrdiff_t(size_t(drop) * size_t(channels)));
            start += drop;
        }
    }
};

namespace
{
// Keeps a compressed sound's bytes and opens its decoder: nothing is decoded
// until the sound is played. The stream's own frame count is its length; one
// that gives none is refused, as is one past `maxFrames`.
Result OpenLazily(Sound& sound, KitBuffer<uint8_t, kMemorySampleData>&& bytes, size_t maxFrames, int expectedChannels)
{
    sound.m_Compressed = std::move(bytes);
    std::unique_ptr<VorbisCursor> cursor(new VorbisCursor());
    cursor->reader = MemoryReader{ sound.m_Compressed.data(), sound.m_Compressed.size(), 0 };
    ogg_int64_t total = 0;
    size_t limit = 0;
    Result r = OpenVorbis(cursor->reader, cursor->file, maxFrames, kMaxDecodedSamples, expectedChannels, limit, total);
    cursor->open = r == kOK;
    if (r != kOK || total < 0)
    {
        sound.m_Compressed.clear();
        return kErrFormat;
    }
    vorbis_info* info = ov_info(&cursor->file, -1);
    cursor->channels = info->channels;
    cursor->frames = unsigned(total);
    sound.m_Format = kFormatVorbis;
    sound.m_Channels = info->channels;
    sound.m_Frequency = float(info->rate);
    sound.m_Frames = unsigned(total);
    sound.m_LoopStart = 0;
    sound.m_LoopEnd = sound.m_Frames;
    sound.m_Cursor = std::move(cursor);
    return kOK;
}
} // namespace

Result DecodeWav(const uint8_t* data, size_t size, DecodedAudio& out)
{
    if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        return kErrFormat;
    size_t pos = 12;
    bool haveFormat = false;
    int tag = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    while (pos + 8 <= size)
    {
        const uint8_t* chunk = data + pos;
        uint64_t length = ReadU32(chunk + 4);
        size_t body = pos + 8;
        size_t available = size - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            if (length < 16 || length > available)
                return kErrFormat;
            tag = ReadU16(data + body);
            channels = ReadU16(data + body + 2);
            rate = ReadU32(data + body + 4);
            bits = ReadU16(data + body + 14);
            if (tag == 0xFFFE)
            {
                if (length < 26)
                    return kErrFormat;
                tag = ReadU16(data + body + 24);
            }
            haveFormat = true;
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (!haveFormat)
                return kErrFormat;
            if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
                return kErrFormat;
            if (tag == 1 && bits == 8)
                out.format = kFormatPCM8;
            else if (tag == 1 && bits == 16)
                out.format = kFormatPCM16;
            else if (tag == 1 && bits == 24)
                out.format = kFormatPCM24;
            else if (tag == 3 && bits == 32)
                out.format = kFormatPCMFloat;
            else
                return kErrFormat;
            // A truncated data chunk keeps the whole frames that are there.
            size_t bytes = size_t(std::min<uint64_t>(length, available));
            size_t frameBytes = size_t(channels) * size_t(bits / 8);
            size_t frames = bytes / frameBytes;
            if (frames * channels > kMaxDecodedSamples)
                return kErrFormat;
            out.channels = channels;
            out.rate = int(rate);
            out.frames = unsigned(frames);
            out.data.assign(data + body, data + body + frames * frameBytes);
            if (out.format == kFormatPCM8)
                for (auto& b : out.data)
                    b = uint8_t(b ^ 0x80); // unsigned on disk, signed in memory
            out.floats.clear();
            return kOK;
        }
        if (length > available)
            return kErrFormat;
        pos = body + size_t(length) + (length & 1);
    }
    return kErrFormat;
}

Result DecodeVorbis(const uint8_t* data, size_t size, DecodedAudio& out)
{
    return DecodeVorbisBounded(data, size, kMaxDecodedSamples, 0, false, out);
}

std::vector<uint8_t> WriteWav(const DecodedAudio& audio)
{
    int bytes = BytesPerValue(audio.format);
    std::vector<uint8_t> v;
    std::vector<uint8_t> body = audio.data;
    if (audio.format == kFormatPCM8)
        for (auto& b : body)
            b = uint8_t(b ^ 0x80);
    v.insert(v.end(), { 'R', 'I', 'F', 'F' });
    PutU32(v, uint32_t(36 + body.size()));
    v.insert(v.end(), { 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ' });
    PutU32(v, 16);
    PutU16(v, audio.format == kFormatPCMFloat ? 3 : 1);
    PutU16(v, uint16_t(audio.channels));
    PutU32(v, uint32_t(audio.rate));
    PutU32(v, uint32_t(audio.rate * audio.channels * bytes));
    PutU16(v, uint16_t(audio.channels * bytes));
    PutU16(v, uint16_t(bytes * 8));
    v.insert(v.end(), { 'd', 'a', 't', 'a' });
    PutU32(v, uint32_t(body.size()));
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

std::vector<uint8_t> WriteBank(const std::vector<BankEntry>& entries)
{
    // Made with its magic rather than inserted into an empty vector, which
    // gcc 12's release build misreads as an overflow.
    std::vector<uint8_t> header = { 'S', 'K', 'B', 'K' };
    PutU32(header, 1);
    PutU32(header, uint32_t(entries.size()));
    size_t headerSize = header.size();
    for (const auto& e : entries)
        headerSize += 4 + e.name.size() + 4 * 5 + 16;
    std::vector<uint8_t> payload;
    for (const auto& e : entries)
    {
        const std::vector<uint8_t>& bytes = e.compression == 1 ? e.vorbis : e.audio.data;
        PutU32(header, uint32_t(e.name.size()));
        header.insert(header.end(), e.name.begin(), e.name.end());
        PutU32(header, uint32_t(e.compression));
        PutU32(header, uint32_t(e.audio.format));
        PutU32(header, uint32_t(e.audio.channels));
        PutU32(header, uint32_t(e.audio.rate));
        PutU32(header, e.audio.frames);
        PutU64(header, headerSize + payload.size());
        PutU64(header, bytes.size());
        payload.insert(payload.end(), bytes.begin(), bytes.end());
    }
    header.insert(header.end(), payload.begin(), payload.end());
    return header;
}

Result ReadBank(const uint8_t* data, size_t size, std::vector<BankEntry>& out)
{
    out.clear();
    if (!data || size < 12 || std::memcmp(data, "SKBK", 4) != 0)
        return kErrFormat;
    if (ReadU32(data + 4) != 1)
        return kErrFormat;
    uint32_t count = ReadU32(data + 8);
    // Each header takes at least 40 bytes: a count beyond that cannot be real.
    if (count > (size - 12) / 40)
        return kErrFormat;
    size_t pos = 12;
    // What the entries can honestly hold: no byte of the file twice over, and no
    // more samples in all than one sound may have.
    uint64_t bytesNamed = 0, samplesClaimed = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (size - pos < 4)
            return kErrFormat;
        uint32_t nameLength = ReadU32(data + pos);
        pos += 4;
        if (nameLength > 1024 || size - pos < size_t(nameLength) + 36)
            return kErrFormat;
        BankEntry e;
        e.name.assign(reinterpret_cast<const char*>(data + pos), nameLength);
        pos += nameLength;
        e.compression = int(ReadU32(data + pos));
        int format = int(ReadU32(data + pos + 4));
        int channels = int(ReadU32(data + pos + 8));
        int rate = int(ReadU32(data + pos + 12));
        uint32_t frames = ReadU32(data + pos + 16);
        uint64_t offset = ReadU64(data + pos + 20);
        uint64_t length = ReadU64(data + pos + 28);
        pos += 36;
        if (offset > size || length > size - offset)
            return kErrFormat;
        if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000)
            return kErrFormat;
        bytesNamed += length;
        samplesClaimed += uint64_t(frames) * uint64_t(channels);
        if (bytesNamed > size || samplesClaimed > kMaxDecodedSamples)
            return kErrFormat;
        const uint8_t* bytes = data + offset;
        if (e.compression == 0)
        {
            int bpv = BytesPerValue(SoundFormat(format));
            if (bpv == 0 || format == kFormatPCM32)
                return kErrFormat;
            if (uint64_t(frames) * uint64_t(channels) * uint64_t(bpv) != length)
                return kErrFormat;
            e.audio.format = SoundFormat(format);
            e.audio.channels = channels;
            e.audio.rate = rate;
            e.audio.frames = frames;
            e.audio.data.assign(bytes, bytes + length);
        }
        else if (e.compression == 1)
        {
            e.audio.format = kFormatVorbis;
            e.audio.channels = channels;
            e.audio.rate = rate;
            e.audio.frames = frames;
            e.vorbis.assign(bytes, bytes + length);
        }
        else
            return kErrFormat;
        out.push_back(std::move(e));
    }
    return kOK;
}

// ---------------------------------------------------------------- Sound

Sound::Sound() = default;
Sound::~Sound() = default;

float Sound::SampleAt(unsigned frame, int channel) const
{
    if (frame >= m_Frames)
        return 0.0f;
    if (m_Cursor)
        return m_Cursor->At(frame, channel);
    size_t index = size_t(frame) * size_t(m_Channels) + size_t(channel);
    const uint8_t* p = m_Data.data();
    switch (m_Format)
    {
    case kFormatPCM8:
        return int8_t(p[index]) * (1.0f / 128.0f);
    case kFormatPCM16:
    {
        int16_t v;
        std::memcpy(&v, p + index * 2, 2);
        return v * (1.0f / 32768.0f);
    }
    case kFormatPCM24:
    {
        const uint8_t* b = p + index * 3;
        int32_t v = int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(int32_t(int8_t(b[2]))) << 16);
        return float(v) * (1.0f / 8388608.0f);
    }
    case kFormatPCMFloat:
    {
        float v;
        std::memcpy(&v, p + index * 4, 4);
        return v;
    }
    default:
        return 0.0f;
    }
}

Result System::ReadFileBytes(const char* name, std::vector<uint8_t>& bytes, const CreateSoundExInfo* exinfo)
{
    bytes.clear();
    // A sound's own file callbacks come before the system's.
    const bool own = exinfo && exinfo->userOpen && exinfo->userRead && exinfo->userClose;
    FileOpenCallback open = own ? exinfo->userOpen : m_FileOpen;
    FileReadCallback read = own ? exinfo->userRead : m_FileRead;
    FileCloseCallback close = own ? exinfo->userClose : m_FileClose;
    if (open && read && close)
    {
        unsigned size = 0;
        void* handle = nullptr;
        void* userData = nullptr;
        Result r = open(name, 0, &size, &handle, &userData);
        if (r != kOK)
            return r;
        bytes.resize(size);
        size_t have = 0;
        // Bytes still on their way ("not ready") are waited for, up to a bound.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (have < size)
        {
            unsigned got = 0;
            r = read(handle, bytes.data() + have, unsigned(size - have), &got, userData);
            have += std::min<size_t>(got, size - have);
            if (r == kErrNotReady && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            if (r != kOK || got == 0)
                break;
        }
        close(handle, userData);
        if (r != kOK && r != kErrFileEOF)
            return r;
        bytes.resize(have);
        return kOK;
    }
    FILE* f = std::fopen(name, "rb");
    if (!f)
        return kErrFileNotFound;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    return bad ? kErrFileBad : kOK;
}

namespace
{
// PCM, read or decompressed on load: what lock can reach.
void FillFromDecoded(Sound& sound, DecodedAudio&& audio)
{
    sound.m_Channels = audio.channels;
    sound.m_Frequency = float(audio.rate);
    sound.m_Frames = audio.frames;
    sound.m_Format = audio.format;
    sound.m_Data = std::move(audio.data);
    sound.m_LoopStart = 0;
    sound.m_LoopEnd = sound.m_Frames;
}

// Whether a compressed sound is kept compressed and decoded as it plays rather
// than decompressed on load to 16-bit PCM.
bool DecodesAsItPlays(uint32_t mode) { return (mode & (kModeCreateCompressedSample | kModeCreateStream)) != 0; }

Result LoadAny(Sound& sound, const uint8_t* data, size_t size, uint32_t mode)
{
    DecodedAudio audio;
    Result r = kErrFormat;
    if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0)
        r = DecodeWav(data, size, audio);
    else if (size >= 4 && std::memcmp(data, "OggS", 4) == 0)
    {
        if (DecodesAsItPlays(mode))
            return OpenLazily(sound, KitBuffer<uint8_t, kMemorySampleData>(data, data + size), kMaxDecodedSamples, 0);
        r = DecodeVorbisBounded(data, size, kMaxDecodedSamples, 0, true, audio);
    }
    // MP3, AAC, tracker modules and anything else are not ours to read.
    if (r == kOK)
        FillFromDecoded(sound, std::move(audio));
    return r;
}
} // namespace

Result System::LoadSoundData(Sound& sound, const char* nameOrData, uint32_t mode, const CreateSoundExInfo* exinfo)
{
    if (mode & kModeOpenUser)
    {
        if (!exinfo || exinfo->numChannels < 1 || exinfo->numChannels > 8 || exinfo->defaultFrequency <= 0)
            return kErrInvalidParam;
        int bpv = BytesPerValue(exinfo->format);
        if (bpv == 0 || exinfo->format == kFormatPCM32)
            return kErrFormat;
        sound.m_Format = exinfo->format;
        sound.m_Channels = exinfo->numChannels;
        sound.m_Frequency = float(exinfo->defaultFrequency);
        size_t frameBytes = size_t(bpv) * size_t(exinfo->numChannels);
        sound.m_Frames = unsigned(exinfo->length / frameBytes);
        sound.m_PCMRead = exinfo->pcmReadCallback;
        sound.m_PCMSetPos = exinfo->pcmSetPosCallback;
        if (mode & kModeCreateStream)
            return kOK;
        if (size_t(sound.m_Frames) * sound.m_Channels > kMaxDecodedSamples)
            return kErrMemory;
        sound.m_Data.assign(size_t(sound.m_Frames) * frameBytes, 0);
        if (sound.m_PCMRead && !sound.m_Data.empty())
        {
            // A sample fed by the reader is read whole, in decode-buffer pieces.
            size_t piece = std::max<size_t>(frameBytes, (exinfo->decodeBufferSize ? exinfo->decodeBufferSize : 16384) * frameBytes);
            for (size_t at = 0; at < sound.m_Data.size(); at += piece)
                sound.m_PCMRead(&sound, sound.m_Data.data() + at, unsigned(std::min(piece, sound.m_Data.size() - at)));
        }
        sound.m_LoopEnd = sound.m_Frames;
        return kOK;
    }
    std::vector<uint8_t> owned;
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    if (mode & (kModeOpenMemory | kModeOpenMemoryPoint))
    {
        if (!nameOrData || !exinfo)
            return kErrInvalidParam;
        bytes = reinterpret_cast<const uint8_t*>(nameOrData) + exinfo->fileOffset;
        size = exinfo->length > exinfo->fileOffset ? exinfo->length - exinfo->fileOffset : 0;
    }
    else
    {
        if (!nameOrData)
            return kErrInvalidParam;
        Result r = ReadFileBytes(nameOrData, owned, exinfo);
        if (r != kOK)
            return r;
        size_t offset = exinfo ? exinfo->fileOffset : 0;
        if (offset > owned.size())
            return kErrFileEOF;
        bytes = owned.data() + offset;
        size = owned.size() - offset;
        if (exinfo && exinfo->length && exinfo->length < size)
            size = exinfo->length;
    }
    if (mode & kModeOpenRaw)
    {
        if (!exinfo)
            return kErrInvalidParam;
        int bpv = BytesPerValue(exinfo->format);
        if (bpv == 0 || exinfo->numChannels < 1 || exinfo->numChannels > 8 || exinfo->defaultFrequency <= 0)
            return kErrFormat;
        DecodedAudio audio;
        audio.format = exinfo->format;
        audio.channels = exinfo->numChannels;
        audio.rate = exinfo->defaultFrequency;
        audio.frames = unsigned(size / (size_t(bpv) * audio.channels));
        audio.data.assign(bytes, bytes + size_t(audio.frames) * bpv * audio.channels);
        FillFromDecoded(sound, std::move(audio));
        return kOK;
    }
    if (size >= 4 && std::memcmp(bytes, "SKBK", 4) == 0)
    {
        std::vector<BankEntry> entries;
        Result r = ReadBank(bytes, size, entries);
        if (r != kOK)
            return r;
        sound.m_Frames = 0;
        sound.m_Channels = entries.empty() ? 1 : entries[0].audio.channels;
        sound.m_Frequency = entries.empty() ? 44100.0f : float(entries[0].audio.rate);
        for (auto& e : entries)
        {
            auto* sub = new Sound();
            sub->m_System = this;
            sub->m_Name = e.name;
            sub->m_Mode = mode & ~kModeNonBlocking;
            sub->m_Parent = &sound;
            sound.m_SubSounds.push_back(sub);
            if (e.compression == 1)
            {
                // No more than the entry says it holds: its frames were counted
                // against the bank's budget when it was read.
                if (DecodesAsItPlays(mode))
                    r = OpenLazily(*sub, KitBuffer<uint8_t, kMemorySampleData>(e.vorbis.begin(), e.vorbis.end()), e.audio.frames,
                        e.audio.channels);
                else
                {
                    DecodedAudio audio;
                    r = DecodeVorbisBounded(e.vorbis.data(), e.vorbis.size(), e.audio.frames, e.audio.channels, true, audio);
                    if (r == kOK)
                        FillFromDecoded(*sub, std::move(audio));
                }
                std::vector<uint8_t>().swap(e.vorbis);
                if (r != kOK)
                    break;
            }
            else
                FillFromDecoded(*sub, std::move(e.audio));
        }
        if (r != kOK)
        {
            for (Sound* sub : sound.m_SubSounds)
                delete sub;
            sound.m_SubSounds.clear();
            return r;
        }
        std::lock_guard<std::recursive_mutex> lock(m_Mutex);
        for (Sound* sub : sound.m_SubSounds)
            m_Sounds.push_back(sub);
        return kOK;
    }
    return LoadAny(sound, bytes, size, mode);
}

Result System::createSound(const char* nameOrData, uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound)
{
    if (!sound)
        return kErrInvalidParam;
    *sound = nullptr;
    Result injected;
    if (CheckInjected("createSound", &injected))
        return injected;
    if (!m_Initialized)
        return kErrUnsupported;
    auto* created = new Sound();
    created->m_System = this;
    created->m_Mode = mode;
    if (exinfo)
    {
        created->m_UserData = exinfo->userData;
        created->m_Type = exinfo->suggestedSoundType;
    }
    if (nameOrData && !(mode & (kModeOpenMemory | kModeOpenMemoryPoint | kModeOpenUser)))
        created->m_Name = nameOrData;
    if (mode & kModeNonBlocking)
    {
        // Loads on its own thread; "not ready" until it is done.
        created->m_OpenState = kOpenStateLoading;
        std::string name = nameOrData && !(mode & (kModeOpenMemory | kModeOpenMemoryPoint)) ? nameOrData : "";
        CreateSoundExInfo info = exinfo ? *exinfo : CreateSoundExInfo();
        bool hasInfo = exinfo != nullptr;
        const char* source = name.empty() ? nameOrData : nullptr;
        created->m_Loader = std::thread([this, created, name, info, hasInfo, source, mode]() {
            Result r = LoadSoundData(*created, source ? source : name.c_str(), mode, hasInfo ? &info : nullptr);
            created->m_OpenState = r == kOK ? kOpenStateReady : kOpenStateError;
        });
    }
    else
    {
        Result r = LoadSoundData(*created, nameOrData, mode, exinfo);
        if (r != kOK)
        {
            delete created;
            return r;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_Mutex);
    m_Sounds.push_back(created);
    *sound = created;
    return kOK;
}

Result System::createStream(const char* nameOrData, uint32_t mode, CreateSoundExInfo* exinfo, Sound** sound)
{
    return createSound(nameOrData, mode | kModeCreateStream, exinfo, sound);
}

Result Sound::release()
{
    if (m_Loader.joinable())
        m_Loader.join();
    std::lock_guard<std::recursive_mutex> lock(m_System->m_Mutex);
    if (m_Parent)
        return kErrInvalidParam; // subsounds go with their bank
    for (auto& c : m_System->m_Channels)
        if (c->m_InUse && (c->m_Sound == this || (c->m_Sound && c->m_Sound->m_Parent == this)))
            c->stop();
    for (Sound* sub : m_SubSounds)
    {
        auto& all = m_System->m_Sounds;
        all.erase(std::remove(all.begin(), all.end(), sub), all.end());
        delete sub;
    }
    auto& all = m_System->m_Sounds;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    delete this;
    return kOK;
}

#define SK_SOUND_READY \
    if (m_OpenState.load() != kOpenStateReady) return kErrNotReady; \
    std::lock_guard<std::recursive_mutex> lock_(m_System->m_Mutex)

Result Sound::getFormat(int* type, SoundFormat* format, int* channels, int* bits)
{
    SK_SOUND_READY;
    if (type) *type = m_Type;
    if (format) *format = m_Format;
    if (channels) *channels = m_Channels;
    if (bits) *bits = m_Format == kFormatVorbis ? 16 : BytesPerValue(m_Format) * 8;
    return kOK;
}

Result Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority)
{
    SK_SOUND_READY;
    if (frequency) *frequency = m_Frequency;
    if (volume) *volume = m_DefaultVolume;
    if (pan) *pan = m_DefaultPan;
    if (priority) *priority = m_DefaultPriority;
    return kOK;
}

Result Sound::setDefaults(float frequency, float volume, float pan, int priority)
{
    SK_SOUND_READY;
    if (frequency > 0) m_Frequency = frequency;
    m_DefaultVolume = volume;
    m_DefaultPan = pan;
    m_DefaultPriority = priority;
    return kOK;
}

Result Sound::getLength(unsigned* length, TimeUnit unit)
{
    SK_SOUND_READY;
    if (!length)
        return kErrInvalidParam;
    switch (unit)
    {
    case kTimeUnitPCM: *length = m_Frames; return kOK;
    case kTimeUnitMS: *length = m_Frequency > 0 ? unsigned(double(m_Frames) * 1000.0 / m_Frequency) : 0; return kOK;
    case kTimeUnitPCMBytes:
        *length = unsigned(uint64_t(m_Frames) * m_Channels * (m_Format == kFormatVorbis ? 2 : BytesPerValue(m_Format)));
        return kOK;
    default: return kErrUnsupported;
    }
}

Result Sound::getOpenState(OpenState* state, unsigned* percentBuffered, bool* starving)
{
    if (state) *state = OpenState(m_OpenState.load());
    if (percentBuffered) *percentBuffered = m_OpenState.load() == kOpenStateReady ? 100 : 0;
    if (starving) *starving = false;
    return m_OpenState.load() == kOpenStateError ? kErrFormat : kOK;
}

Result Sound::lock(unsigned offset, unsigned length, void** ptr1, void** ptr2, unsigned* len1, unsigned* len2)
{
    SK_SOUND_READY;
    if (!ptr1 || !ptr2 || !len1 || !len2)
        return kErrInvalidParam;
    if (m_Locked)
        return kErrInvalidParam; // the earlier regions stay with their caller
    *ptr1 = *ptr2 = nullptr;
    *len1 = *len2 = 0;
    if ((m_Mode & kModeCreateStream) || BytesPerValue(m_Format) == 0)
        return kErrUnsupported;
    size_t size = m_Data.size();
    if (offset >= size || length == 0)
        return kErrInvalidParam;
    // A range past the end continues at the start, as a second region.
    size_t first = std::min<size_t>(length, size - offset);
    size_t second = std::min<size_t>(length - first, offset);
    *ptr1 = m_Data.data() + offset;
    *len1 = unsigned(first);
    if (second)
    {
        *ptr2 = m_Data.data();
        *len2 = unsigned(second);
    }
    m_Locked = true;
    return kOK;
}

Result Sound::unlock(void* ptr1, void*, unsigned, unsigned)
{
    std::lock_guard<std::recursive_mutex> lock_(m_System->m_Mutex);
    if (!m_Locked || !ptr1)
        return kErrInvalidParam;
    m_Locked = false;
    Result injected;
    if (m_System->CheckInjected("unlock", &injected))
        return injected;
    return kOK;
}

Result Sound::setMode(uint32_t mode) { SK_SOUND_READY; m_Mode = (m_Mode & ~uint32_t(0x1f)) | (mode & 0x1f); return kOK; }
Result Sound::getMode(uint32_t* mode) { SK_SOUND_READY; if (mode) *mode = m_Mode; return kOK; }

Result Sound::setLoopPoints(unsigned start, TimeUnit startUnit, unsigned end, TimeUnit endUnit)
{
    SK_SOUND_READY;
    if (startUnit != kTimeUnitPCM || endUnit != kTimeUnitPCM)
        return kErrUnsupported;
    if (start >= end || end >= std::max(m_Frames, 1u))
        return kErrInvalidParam;
    m_LoopStart = start;
    m_LoopEnd = end + 1;
    return kOK;
}

Result Sound::getNumSubSounds(int* count) { SK_SOUND_READY; if (count) *count = int(m_SubSounds.size()); return kOK; }
Result Sound::getSubSound(int index, Sound** sound)
{
    SK_SOUND_READY;
    if (index < 0 || size_t(index) >= m_SubSounds.size() || !sound)
        return kErrInvalidParam;
    *sound = m_SubSounds[size_t(index)];
    return kOK;
}
Result Sound::setUserData(void* userData) { m_UserData = userData; return kOK; }
Result Sound::getUserData(void** userData) { if (userData) *userData = m_UserData; return kOK; }
Result Sound::getName(char* name, int length)
{
    if (name && length > 0)
        snprintf(name, size_t(length), "%s", m_Name.c_str());
    return kOK;
}
Result Sound::getSystemObject(System** system) { if (system) *system = m_System; return kOK; }
} // namespace SoundKit
