// WebM clips our own writer made, with damage aimed where a reader trusts the
// file most: the size fields of its elements, and its end. The input is a list
// of edits of three bytes (which element, what to write in its size field, a
// value) and an optional last byte that cuts the file; the damaged clip goes
// through the container reader and through the VP8 clip media, every frame
// decoded. Each frame the reader keeps must lie within the bytes it came from,
// and every picture must be as large as the clip says.
#include <algorithm>
#include <vector>

#include "Classes/WebMReader.h"
#include "Fuzz/FuzzTarget.h"
#include "Fuzz/FuzzWebM.h"
#include "Tools/VideoClips/IntroClips.h"
#include "Tools/VideoClips/VideoClipWriter.h"

namespace
{
struct SizeField
{
    size_t offset; // of the size field
    int length;    // its bytes (1 to 8)
};

// The length of the variable-length integer starting with `first`; 0 when invalid.
int VintLength(uint8_t first)
{
    for (int n = 1; n <= 8; ++n)
        if (first & (0x80 >> (n - 1)))
            return n;
    return 0;
}

bool IsMaster(uint32_t id)
{
    switch (id)
    {
        case 0x1A45DFA3: // EBML header
        case 0x18538067: // Segment
        case 0x114D9B74: // SeekHead
        case 0x4DBB:     // Seek
        case 0x1549A966: // Info
        case 0x1654AE6B: // Tracks
        case 0xAE:       // TrackEntry
        case 0xE0:       // Video
        case 0xE1:       // Audio
        case 0x1F43B675: // Cluster
        case 0xA0:       // BlockGroup
        case 0x1C53BB6B: // Cues
        case 0xBB:       // CuePoint
        case 0xB7:       // CueTrackPositions
        case 0x1254C367: // Tags
        case 0x7373:     // Tag
            return true;
        default:
            return false;
    }
}

// Every element's size field in [begin, end), masters descended into.
void CollectSizes(const std::vector<uint8_t>& bytes, size_t begin, size_t end, std::vector<SizeField>& out, int depth)
{
    size_t at = begin;
    while (at < end && depth < 8)
    {
        const int idLength = VintLength(bytes[at]);
        if (idLength == 0 || idLength > 4 || at + size_t(idLength) >= end)
            return;
        uint32_t id = 0;
        for (int i = 0; i < idLength; ++i)
            id = id << 8 | bytes[at + size_t(i)];
        const size_t sizeAt = at + size_t(idLength);
        const int sizeLength = VintLength(bytes[sizeAt]);
        if (sizeLength == 0 || sizeAt + size_t(sizeLength) > end)
            return;
        uint64_t size = bytes[sizeAt] & (0xFF >> sizeLength);
        for (int i = 1; i < sizeLength; ++i)
            size = size << 8 | bytes[sizeAt + size_t(i)];
        out.push_back({ sizeAt, sizeLength });
        const size_t body = sizeAt + size_t(sizeLength);
        if (size > end - body)
            return;
        if (IsMaster(id))
            CollectSizes(bytes, body, body + size_t(size), out, depth + 1);
        at = body + size_t(size);
    }
}

const std::vector<uint8_t>& Clip()
{
    static const std::vector<uint8_t> s_Clip = [] {
        VideoClipFormat small;
        small.width = 32;
        small.height = 18;
        small.frames = 4;
        small.keyFrameInterval = 2;
        small.withAudioTrack = true;
        return WriteWebMClip(small, [&](int32_t frame, uint8_t* rgb) {
            PaintIntroFrame(IntroClipLanguages()[0], frame * 5, small.width, small.height, rgb);
        });
    }();
    return s_Clip;
}

const std::vector<SizeField>& Sizes()
{
    static const std::vector<SizeField> s_Sizes = [] {
        std::vector<SizeField> sizes;
        CollectSizes(Clip(), 0, Clip().size(), sizes, 0);
        return sizes;
    }();
    return s_Sizes;
}
} // namespace

SEDGE_FUZZ_INIT(WebMElementSizes)
{
    Sizes();
}

SEDGE_FUZZ_TARGET(WebMElementSizes)
{
    std::vector<uint8_t> clip = Clip();
    const std::vector<SizeField>& sizes = Sizes();
    if (sizes.empty())
        return 0;
    size_t at = 0;
    for (; at + 3 <= size; at += 3)
    {
        const SizeField& field = sizes[data[at] % sizes.size()];
        const uint8_t value = data[at + 2];
        // The field keeps its length: only its value changes.
        const uint64_t most = (uint64_t(1) << (7 * field.length)) - 1;
        uint64_t size = 0;
        switch (data[at + 1] % 6)
        {
            case 0: size = 0; break;
            case 1: size = most; break; // all ones: "unknown size"
            case 2: size = most - 1; break;
            case 3: size = std::min<uint64_t>(value, most); break;
            case 4: size = std::min<uint64_t>(uint64_t(value) << (7 * (field.length - 1)), most); break;
            default: size = (uint64_t(value) * 0x0101010101010101ull) & most; break;
        }
        for (int i = field.length - 1; i >= 0; --i, size >>= 8)
            clip[field.offset + size_t(i)] = uint8_t(size);
        clip[field.offset] = uint8_t((clip[field.offset] & (0xFF >> field.length)) | (0x80 >> (field.length - 1)));
    }
    if (at < size)
        clip.resize(clip.size() * data[at] / 256);

    std::unique_ptr<WebMSource> source = WebMMemorySource(clip);
    WebMContents contents;
    std::string error;
    std::vector<uint8_t> frame;
    if (ReadWebM(*source, contents, error))
        for (const WebMFrame& f : contents.videoFrames)
            if (f.offset + f.size > clip.size() || !source->Read(f.offset, f.size, frame))
                __builtin_trap();
    DecodeEveryWebMFrame(clip);
    return 0;
}

SEDGE_FUZZ_SEEDS(WebMElementSizes)
{
    // No edit (the clip as written), one size made unknown, one made huge, a cut.
    const uint8_t none[] = { 0 };
    write("as-written", none, 0);
    const uint8_t unknown[] = { 1, 1, 0 };
    write("segment-size-unknown", unknown, sizeof unknown);
    const uint8_t huge[] = { 9, 4, 0xff, 17, 0, 0 };
    write("two-sizes-edited", huge, sizeof huge);
    const uint8_t cut[] = { 200 };
    write("cut-at-78-percent", cut, sizeof cut);
}
