// Font files damaged in one table: the built-in font with edits aimed inside the
// table the input picks (its bytes, or its directory entry's length and offset,
// or the file cut inside it), then read as the font targets read every font
// (FuzzFonts.h). Byte 0 picks the size and render mode, byte 1 the table; then
// edits of four bytes each: what (the kind, and a fine offset), where (two bytes,
// a point of the table's length), the value.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Fuzz/FuzzFonts.h"

namespace
{
uint32_t Be32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void SetBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t TableCount(const std::vector<uint8_t>& font)
{
    return font.size() < 12 ? 0 : (uint32_t(font[4]) << 8) | font[5];
}

// The directory index of a table by its tag, or -1.
int32_t TableIndex(const std::vector<uint8_t>& font, const char* tag)
{
    for (uint32_t i = 0; i < TableCount(font) && 12 + 16 * (i + 1) <= font.size(); ++i)
        if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0)
            return int32_t(i);
    return -1;
}

enum Edit : uint8_t
{
    kSetByte,
    kFlipBits,
    kSet16,
    kSet32,
    kDirectoryLength,
    kDirectoryOffset,
    kCut,
    kFill,
};
}

SEDGE_FUZZ_INIT(FontTables)
{
    StartFuzzFonts();
}

SEDGE_FUZZ_TARGET(FontTables)
{
    const std::vector<uint8_t>& original = BuiltinFontFileBytes();
    const uint32_t tables = TableCount(original);
    if (size < 2 || tables == 0 || 12 + 16 * tables > original.size())
        return 0;
    std::vector<uint8_t> font = original;
    uint8_t* entry = &font[12 + 16 * (data[1] % tables)];
    const uint32_t offset = Be32(entry + 8), length = Be32(entry + 12);
    if (offset > font.size() || length == 0 || length > font.size() - offset)
        return 0;
    size_t kept = font.size();
    for (size_t i = 2; i + 4 <= size; i += 4)
    {
        const uint8_t what = data[i], value = data[i + 3];
        const uint64_t point = (uint64_t((data[i + 1] << 8) | data[i + 2]) * length) >> 16;
        const uint32_t at = uint32_t(std::min<uint64_t>(point + (what >> 3), length - 1));
        uint8_t* p = &font[offset + at];
        const uint32_t room = length - at;
        switch (Edit(what & 7))
        {
            case kSetByte:
                *p = value;
                break;
            case kFlipBits:
                *p ^= value | 1;
                break;
            case kSet16:
                if (room >= 2)
                    p[0] = value, p[1] = (value & 1) ? 0xFF : 0x00;
                break;
            case kSet32:
                if (room >= 4)
                    SetBe32(p, (value & 1) ? 0xFFFFFF00u | value : uint32_t(value) << (value & 0x18));
                break;
            case kDirectoryLength:
                // Shorter than the table, or reaching past it (and past the file).
                SetBe32(entry + 12, (value & 1) ? at : length + (uint32_t(value) << (value & 0x1E)));
                break;
            case kDirectoryOffset:
                SetBe32(entry + 8, offset + uint32_t(int32_t(int8_t(value)) * 4));
                break;
            case kCut:
                kept = std::min<size_t>(kept, offset + at);
                break;
            case kFill:
                std::memset(p, (value & 1) ? 0xFF : 0x00, std::min<uint32_t>(room, value));
                break;
        }
    }
    ExerciseFontBytes(data[0], font.data(), kept);
    return 0;
}

SEDGE_FUZZ_SEEDS(FontTables)
{
    const std::vector<uint8_t>& font = BuiltinFontFileBytes();
    struct Seed
    {
        const char* name;
        const char* tag;
        std::vector<uint8_t> edits;
    };
    // A fine offset goes in the kind's upper five bits (offset << 3 | kind).
    auto fine = [](uint8_t offsetInTable, Edit kind) { return uint8_t(offsetInTable << 3 | kind); };
    const Seed seeds[] = {
        {"head-as-shipped", "head", {}},
        {"head-units-per-em-zero", "head", {fine(18, kSet16), 0, 0, 0}},
        {"head-long-offsets-flag-flipped", "head", {fine(31, kFlipBits), 0, 19, 1}},
        {"maxp-glyph-count-huge", "maxp", {fine(4, kSet16), 0, 0, 0xFF}},
        {"hhea-metric-count-huge", "hhea", {fine(31, kSet16), 0, 3, 0xFF}},
        {"hmtx-length-halved", "hmtx", {kDirectoryLength, 0x80, 0, 1}},
        {"loca-offsets-past-glyf", "loca", {kSet32, 0x10, 0, 1, kSet32, 0x40, 0, 1, kSet32, 0x80, 0, 1}},
        {"glyf-cut-in-the-middle", "glyf", {kCut, 0x80, 0, 0}},
        {"glyf-contours-filled", "glyf", {kFill, 0x20, 0, 0xFF, kFill, 0x60, 0, 0xFE}},
        {"cmap-subtable-offset-huge", "cmap", {fine(8, kSet32), 0, 0, 1}},
        {"cmap-past-the-file", "cmap", {kDirectoryLength, 0, 0, 0x1C}},
        {"kern-moved", "kern", {kDirectoryOffset, 0, 0, 0x7F}},
        {"gpos-lookups-flipped", "GPOS", {kFlipBits, 0x10, 0, 0x5A, kFlipBits, 0x30, 0, 0xA5, kFlipBits, 0x50, 0, 0x3C}},
        {"name-cut", "name", {kCut, 0x40, 0, 0}},
        {"os2-sdf-mode", "OS/2", {fine(4, kSetByte), 0, 0, 0, fine(8, kSet16), 0, 0, 0xFF}},
    };
    for (const Seed& seed : seeds)
    {
        const int32_t index = TableIndex(font, seed.tag);
        if (index < 0)
            continue;
        std::vector<uint8_t> input = {uint8_t(seed.name[0] == 'o' ? 0xC0 | 24 : 16), uint8_t(index)};
        input.insert(input.end(), seed.edits.begin(), seed.edits.end());
        write(seed.name, input.data(), input.size());
    }
}
