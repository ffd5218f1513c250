// Glyphs of the current face rasterised into a caller's atlas texture: plain
// coverage, 1-bit bitmaps, and the two kinds of distance field. The atlas is
// written on the CPU side, one byte per texel, then uploaded once per call.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextCore/Native/FontEngine/FontEngineState.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Jobs/JobQueue.h"

namespace TextCore
{
namespace
{
enum OutputKind
{
    kOutputNone,
    kOutputBitmap,
    kOutputSampledField,
    kOutputAntiAliasedField,
};

struct ModeInfo
{
    OutputKind output = kOutputNone;
    FT_Int32 loadFlags = 0;
    int32_t factor = 1;
};

ModeInfo DescribeMode(int32_t mode)
{
    switch (mode)
    {
        case kRenderSmooth: return {kOutputBitmap, FT_LOAD_RENDER | FT_LOAD_NO_HINTING, 1};
        case kRenderSmoothHinted: return {kOutputBitmap, FT_LOAD_RENDER, 1};
        case kRenderRaster: return {kOutputBitmap, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER | FT_LOAD_NO_HINTING, 1};
        case kRenderRasterHinted: return {kOutputBitmap, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER, 1};
        case kRenderSDFAA: return {kOutputAntiAliasedField, FT_LOAD_RENDER | FT_LOAD_NO_HINTING, 1};
        case kRenderSDFAAHinted: return {kOutputAntiAliasedField, FT_LOAD_RENDER, 1};
        case kRenderSDF: return {kOutputSampledField, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER, 1};
        case kRenderSDF8: return {kOutputSampledField, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER, 8};
        case kRenderSDF16: return {kOutputSampledField, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER, 16};
        case kRenderSDF32: return {kOutputSampledField, FT_LOAD_TARGET_MONO | FT_LOAD_RENDER, 32};
        default: return {};
    }
}

// A private copy of the glyph slot's bitmap: one byte per texel, row pitch = width,
// 1-bit sources becoming 0 and 1; or, for the sampled fields, one bit per texel
// (set or clear), 64 to a word, `words` a row.
struct GlyphBitmap
{
    std::vector<uint8_t> pixels;
    // Not value-initialised: every word of a 1-bit source's rows is written (the
    // large upsampled glyphs would otherwise be cleared once for nothing).
    struct Words
    {
        std::unique_ptr<uint64_t[]> words;
        size_t count = 0;
        uint64_t* data() const { return words.get(); }
        bool empty() const { return count == 0; }
        void clear()
        {
            words.reset();
            count = 0;
        }
        void Allocate(size_t n)
        {
            words.reset(n != 0 ? new uint64_t[n] : nullptr);
            count = n;
        }
    } bits;
    int32_t width = 0;
    int32_t rows = 0;
    int32_t words = 0;
    bool oneBit = false;
};

// Each 1-bit source byte as its eight texels, the most significant bit first.
const std::array<std::array<uint8_t, 8>, 256> kUnpackedBits = [] {
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (int value = 0; value < 256; ++value)
        for (int bit = 0; bit < 8; ++bit)
            table[size_t(value)][size_t(bit)] = uint8_t((value >> (7 - bit)) & 1);
    return table;
}();

// Each byte of a word with its bits in the other order: a 1-bit source's first
// texel is its most significant bit, a word's is its least.
uint64_t ReverseBitsOfEachByte(uint64_t v)
{
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    return ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
}

// The bitmap as bits: the sampled fields read only whether a texel is set, and a
// 1-bit source is copied eight bytes at a time (its rows are long, the field
// rendered many times larger than it is drawn).
void TakeBits(const FT_Bitmap& b, GlyphBitmap& out)
{
    out.words = (out.width + 63) / 64;
    out.bits.Allocate(size_t(out.words) * size_t(out.rows));
    const size_t pitch = size_t(std::abs(b.pitch));
    const int32_t bytes = (out.width + 7) / 8, wholeWords = bytes / 8;
    // The bits past the width in a row's last word, which a pitch's padding may fill.
    const uint64_t lastWordMask = out.width % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (out.width % 64)) - 1;
    for (int32_t r = 0; r < out.rows; ++r)
    {
        const uint8_t* row = b.buffer + size_t(r) * pitch;
        uint64_t* dst = out.bits.data() + size_t(r) * size_t(out.words);
        if (out.oneBit)
        {
            for (int32_t w = 0; w < wholeWords; ++w)
            {
                uint64_t v;
                std::memcpy(&v, row + size_t(w) * 8, 8);
                dst[w] = ReverseBitsOfEachByte(v);
            }
            uint64_t tail = 0;
            for (int32_t i = wholeWords * 8; i < bytes; ++i)
                tail |= uint64_t(row[i]) << (8 * (i & 7));
            if (wholeWords < out.words)
                dst[wholeWords] = ReverseBitsOfEachByte(tail);
        }
        else
        {
            std::fill(dst, dst + out.words, uint64_t(0));
            for (int32_t c = 0; c < out.width; ++c)
                dst[c >> 6] |= uint64_t(row[c] != 0) << (c & 63);
        }
        dst[out.words - 1] &= lastWordMask;
    }
}

void TakeBitmap(FT_GlyphSlot slot, GlyphBitmap& out, bool asBits)
{
    const FT_Bitmap& b = slot->bitmap;
    out.width = out.rows = out.words = 0;
    out.pixels.clear();
    out.bits.clear();
    out.oneBit = b.pixel_mode == FT_PIXEL_MODE_MONO;
    if (b.buffer == nullptr || b.width == 0 || b.rows == 0)
        return;
    if (b.pixel_mode != FT_PIXEL_MODE_MONO && b.pixel_mode != FT_PIXEL_MODE_GRAY)
        return;
    out.width = int32_t(b.width);
    out.rows = int32_t(b.rows);
    if (asBits)
    {
        TakeBits(b, out);
        return;
    }
    out.pixels.resize(size_t(out.width) * size_t(out.rows));
    const size_t pitch = size_t(std::abs(b.pitch));
    for (int32_t r = 0; r < out.rows; ++r)
    {
        const uint8_t* row = b.buffer + size_t(r) * pitch;
        uint8_t* dst = out.pixels.data() + size_t(r) * size_t(out.width);
        if (out.oneBit)
        {
            // Whole bytes eight texels at a time (the upsampled fields make rows long), then the last bits.
            const int32_t whole = out.width & ~7;
            for (int32_t c = 0; c < whole; c += 8)
                std::memcpy(dst + c, kUnpackedBits[row[c >> 3]].data(), 8);
            for (int32_t c = whole; c < out.width; ++c)
                dst[c] = (row[c >> 3] >> (7 - (c & 7))) & 1;
        }
        else
            std::memcpy(dst, row, size_t(out.width));
    }
}

struct Atlas
{
    uint8_t* pixels = nullptr;
    int64_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// Only readable single-channel 8-bit textures with their CPU pixels are drawn into.
bool OpenAtlas(Texture2D* texture, Atlas& atlas)
{
    if (texture == nullptr)
        return false;
    const int32_t format = texture->GetFormat();
    if (format != kTexFormatAlpha8 && format != kTexFormatR8)
        return false;
    if (!texture->HasPixelData())
        return false;
    if (!texture->IsReadable())
        texture->SetIsReadable(true);
    atlas.width = texture->GetDataWidth();
    atlas.height = texture->GetDataHeight();
    atlas.pixels = texture->GetWritableImageData(0);
    const int64_t needed = int64_t(atlas.width) * atlas.height;
    if (atlas.pixels == nullptr || atlas.width <= 0 || atlas.height <= 0 || int64_t(texture->GetImageByteSize()) < needed)
        return false;
    atlas.size = needed;
    return true;
}

void Apply(Texture2D* texture)
{
    texture->UploadAsIs();
}

struct DrawJob
{
    Atlas atlas;
    GlyphRect rect;
    GlyphBitmap bitmap;
    OutputKind output = kOutputNone;
    int32_t factor = 1;
    int32_t padding = 0;
};

// Draws one glyph at its rectangle's origin; every texel outside the atlas is dropped.
void Draw(const DrawJob& job)
{
    const Atlas& a = job.atlas;
    const GlyphBitmap& b = job.bitmap;
    if (b.pixels.empty() && b.bits.empty())
        return;
    const int32_t x = job.rect.x, y = job.rect.y;
    switch (job.output)
    {
        case kOutputSampledField:
        {
            const int32_t columns = (b.width + job.factor - 1) / job.factor;
            const int32_t rows = (b.rows + job.factor - 1) / job.factor;
            FontEngine::GenerateSampledDistanceFieldFromBits(a.pixels, a.size, a.width, x, y, b.bits.data(), b.words, columns,
                rows, b.width, b.rows, job.factor, job.padding);
            break;
        }
        case kOutputAntiAliasedField:
            FontEngine::GenerateAntiAliasedDistanceField(a.pixels, a.size, a.width, x, y, b.pixels.data(), b.width,
                b.rows, job.padding);
            break;
        case kOutputBitmap:
        {
            const uint8_t multiplier = b.oneBit ? 255 : 1;
            for (int32_t i = 0; i < b.rows; ++i)
            {
                const int64_t ty = int64_t(y) + b.rows - 1 - i;
                if (ty < 0 || ty >= a.height)
                    continue;
                for (int32_t j = 0; j < b.width; ++j)
                {
                    const int64_t tx = int64_t(x) + j;
                    if (tx < 0 || tx >= a.width)
                        continue;
                    a.pixels[ty * a.width + tx] = uint8_t(b.pixels[size_t(i) * size_t(b.width) + size_t(j)] * multiplier);
                }
            }
            break;
        }
        default: break;
    }
}

void DrawJobFunction(void* userData)
{
    Draw(*static_cast<const DrawJob*>(userData));
}

// A sampled field is rasterised `factor` times larger than the glyph it gives, and
// no glyph beyond the largest font texture can be placed.
unsigned LargestRasterSide(const ModeInfo& mode)
{
    return kLargestGlyphBitmap * unsigned(std::max(1, mode.factor));
}

// Sets the face to the size the mode rasterises at; false (error recorded) on failure.
bool PrepareFace(const ModeInfo& mode)
{
    FontEngineState& s = GetFontEngineState();
    if (mode.factor == 1)
        return true;
    s.lastError = FT_Set_Pixel_Sizes(s.face, 0, FT_UInt(std::max(0, s.pointSize)) * FT_UInt(mode.factor));
    return s.lastError == 0;
}

// Loads and measures one glyph; false when the load failed (error code kept).
bool LoadGlyph(uint32_t index, const ModeInfo& mode, GlyphMarshallingStruct& glyph, GlyphBitmap& bitmap)
{
    FontEngineState& s = GetFontEngineState();
    s.lastError = LoadGlyphWithinBitmapBound(s.face, index, mode.loadFlags, LargestRasterSide(mode));
    if (s.lastError != 0)
        return false;
    TakeBitmap(s.face->glyph, bitmap, mode.output == kOutputSampledField);
    const FT_Glyph_Metrics& m = s.face->glyph->metrics;
    const float k = 64.0f * float(mode.factor);
    glyph.index = index;
    glyph.metrics = GlyphMetrics{float(m.width) / k, float(m.height) / k, float(m.horiBearingX) / k,
        float(m.horiBearingY) / k, float(m.horiAdvance) / k};
    int32_t columns = bitmap.width, rows = bitmap.rows;
    if (mode.output == kOutputSampledField)
    {
        columns = (bitmap.width + mode.factor - 1) / mode.factor;
        rows = (bitmap.rows + mode.factor - 1) / mode.factor;
    }
    glyph.glyphRect = GlyphRect{0, 0, columns, rows};
    glyph.scale = 1.0f;
    glyph.atlasIndex = 0;
    return true;
}
} // namespace

namespace FontEngine
{
int32_t RenderGlyphsToTexture(const GlyphMarshallingStruct* glyphs, int32_t count, int32_t padding,
    int32_t renderMode, Texture2D* texture)
{
    FontEngineState& s = GetFontEngineState();
    Atlas atlas;
    if (!OpenAtlas(texture, atlas))
        return kFontEngineNoFace;
    if (s.library == nullptr || s.face == nullptr)
        return kFontEngineNoFace;
    const ModeInfo mode = DescribeMode(renderMode);
    if (mode.output != kOutputNone && !PrepareFace(mode))
        return s.lastError;
    for (int32_t i = 0; i < count && glyphs != nullptr && mode.output != kOutputNone; ++i)
    {
        const GlyphMarshallingStruct& g = glyphs[i];
        if (g.glyphRect.width == 0 || g.glyphRect.height == 0)
            continue;
        DrawJob job;
        s.lastError = LoadGlyphWithinBitmapBound(s.face, g.index, mode.loadFlags, LargestRasterSide(mode));
        // A glyph that fails to load is not drawn; its error code stays.
        if (s.lastError != 0)
            continue;
        TakeBitmap(s.face->glyph, job.bitmap, mode.output == kOutputSampledField);
        job.atlas = atlas;
        job.rect = g.glyphRect;
        job.output = mode.output;
        job.factor = mode.factor;
        job.padding = padding;
        Draw(job);
        s.lastError = 0;
    }
    Apply(texture);
    return s.lastError;
}

bool TryAddGlyphToTexture(uint32_t index, int32_t padding, int32_t packingMode, GlyphRectList freeRects,
    GlyphRectList usedRects, int32_t renderMode, Texture2D* texture, GlyphMarshallingStruct& glyph)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr || s.face == nullptr)
        return false;
    const ModeInfo mode = DescribeMode(renderMode);
    if (mode.output == kOutputNone || !PrepareFace(mode))
        return false;
    Atlas atlas;
    if (!OpenAtlas(texture, atlas))
        return false;
    DrawJob job;
    bool result = LoadGlyph(index, mode, glyph, job.bitmap);
    if (result && glyph.glyphRect.width != 0 && glyph.glyphRect.height != 0)
    {
        result = TryPackGlyph(glyph, padding, packingMode, renderMode, atlas.width, atlas.height, freeRects, usedRects);
        if (result)
        {
            job.atlas = atlas;
            job.rect = glyph.glyphRect;
            job.output = mode.output;
            job.factor = mode.factor;
            job.padding = padding;
            Draw(job);
        }
    }
    Apply(texture);
    return result;
}

bool TryAddGlyphsToTexture(const uint32_t* indexes, int32_t padding, int32_t packingMode, GlyphRectList freeRects,
    GlyphRectList usedRects, int32_t renderMode, Texture2D* texture, GlyphMarshallingStruct* glyphs,
    int32_t glyphCapacity, int32_t& glyphCount)
{
    FontEngineState& s = GetFontEngineState();
    const int32_t requested = std::max(0, glyphCount);
    glyphCount = 0;
    if (s.library == nullptr || s.face == nullptr)
        return false;
    const ModeInfo mode = DescribeMode(renderMode);
    if (mode.output == kOutputNone || !PrepareFace(mode))
        return false;
    Atlas atlas;
    if (!OpenAtlas(texture, atlas))
        return false;
    // Each placed glyph is drawn by a job from its own bitmap copy, made here on the
    // main thread and freed here after the wait: no worker touches FreeType.
    std::vector<DrawJob> jobs(static_cast<size_t>(requested));
    std::array<JobFence, 124> stackFences;
    std::vector<JobFence> heapFences(requested > 124 ? size_t(requested) : 0);
    JobFence* fences = requested > 124 ? heapFences.data() : stackFences.data();
    int32_t scheduled = 0;
    bool allAdded = true;
    for (int32_t i = 0; i < requested && indexes != nullptr; ++i)
    {
        GlyphMarshallingStruct glyph;
        DrawJob& job = jobs[size_t(i)];
        if (!LoadGlyph(indexes[i], mode, glyph, job.bitmap))
        {
            allAdded = false;
            continue;
        }
        bool placed = true;
        if (glyph.glyphRect.width != 0 && glyph.glyphRect.height != 0)
        {
            placed = TryPackGlyph(glyph, padding, packingMode, renderMode, atlas.width, atlas.height, freeRects,
                usedRects);
            if (placed)
            {
                job.atlas = atlas;
                job.rect = glyph.glyphRect;
                job.output = mode.output;
                job.factor = mode.factor;
                job.padding = padding;
                fences[scheduled] = JobFence();
                ScheduleJob(fences[scheduled], &DrawJobFunction, &job);
                ++scheduled;
            }
        }
        if (!placed || glyphCount >= glyphCapacity || glyphs == nullptr)
        {
            allAdded = false;
            continue;
        }
        glyphs[glyphCount++] = glyph;
    }
    CompleteJobFences(fences, scheduled);
    Apply(texture);
    return allAdded;
}

void ResetAtlasTexture(Texture2D* texture)
{
    if (texture == nullptr || !texture->HasPixelData())
        return;
    uint8_t* pixels = texture->GetWritableImageData(0);
    if (pixels != nullptr)
        std::memset(pixels, 0, texture->GetImageByteSize());
}
} // namespace FontEngine
} // namespace TextCore
