/*
 * Tests fonts from glyph rendering to the stored form, mostly on a dynamic Liberation Sans font.
 * The usual path is a character request, which fills the font's character table and its texture;
 * the tests then read both back and compare them with a separate rendering, an earlier copy or a
 * device that mirrors uploads. Helper functions turn texture coordinates back into texels for
 * this. Further tests cover bitmap and grid fonts, shared fallback faces, upgrades of old stored
 * versions and damaged data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/Tests/StoredLayoutTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"
#include "Tools/FontWriter/StoredFont.h"

#include <ft2build.h>
#include FT_FREETYPE_H

using namespace TextRendering;
using texttest::U16;

namespace
{
// Adds shortcuts to the fixture's font. A size of 0 asks for the font's own size, and style is a
// set of bits in which 1 is bold and 2 is italic.
struct FontTest : texttest::TextTest
{
    FontImpl& Impl() { return *font->GetImpl(); }
    bool Request(const char* text, int32_t size = 0, int32_t style = 0, float scale = 1.0f)
    {
        const std::vector<uint16_t> chars = U16(text);
        return Impl().RequestCharactersInTexture(chars.data(), chars.size(), size, style, nullptr, scale);
    }
    // Returns the first entry with this index whatever its size or style, so it is only
    // unambiguous while one size is cached. The pointer goes into the character table and must not
    // be kept across a request that adds glyphs.
    const CharacterInfo* Cached(uint16_t c)
    {
        for (const CharacterInfo& info : Impl().m_CharacterRects)
            if (info.index == c)
                return &info;
        return nullptr;
    }
    Texture2D* FontTexture() { return static_cast<Texture2D*>(Object::IDToPointer(font->GetTexture())); }
};

TEST_F(FontTest, DynamicFontLoadsItsFaceAndMetrics)
{
    EXPECT_TRUE(font->IsDynamic());
    ASSERT_FALSE(Impl().m_FontNames.empty());
    EXPECT_STREQ(Impl().m_FontNames[0].c_str(), "Liberation Sans");
    // The ascent in font units is scaled from the em of 2048 units to the font size of 16: 1854 *
    // 16 / 2048 is about 14.48.
    EXPECT_NEAR(Impl().m_Ascent, 1854.0f * 16.0f / 2048.0f, 0.01f);
    EXPECT_GT(font->m_LineSpacing, 16.0f);
    EXPECT_EQ(Impl().m_Packing.cellSize, 128u);
    EXPECT_TRUE(font->HasCharacter('A'));
    EXPECT_FALSE(font->HasCharacter('\n'));
}

// A font whose glyph read from a damaged location table asks for a bitmap far
// beyond the largest font texture: it is left out before it is rendered, instead
// of a bitmap of hundreds of megabytes; the font's other glyphs still come.
TEST_F(FontTest, AGlyphBeyondTheLargestTextureIsLeftOutBeforeItIsRendered)
{
    const std::vector<uint8_t> bytes = texttest::LiberationSansWithShiftedGlyphLocations();
    Font* damaged = Object::Produce<Font>();
    created.push_back(damaged->GetInstanceID());
    damaged->Reset();
    Texture2D* texture = MakeDynamicFont(*damaged, bytes.data(), bytes.size(), "Damaged Sans", 4);
    created.push_back(texture->GetInstanceID());
    damaged->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    BaseAllocator* allocator = GetMemoryManager().GetAllocator(kMemFont);
    ASSERT_NE(allocator, nullptr);
    // The peak counter may already lie above the present use, so the limit is the larger of the
    // old peak and the present use plus 64 MB. With a peak of 80 MB and 10 MB in use it is 80 MB.
    // It must be read before the request.
    const size_t before = std::max(allocator->GetPeakAllocatedMemorySize(), allocator->GetAllocatedMemorySize() + (size_t(64) << 20));
    const uint16_t chars[] = {'A', 'V', 'g', 'j', ' ', 0x25A1, 0xE9, '_', 'W'};
    // The result is not checked, because the request includes glyphs that may be left out. What
    // counts is the memory peak and that the font still answers for 'A'.
    damaged->GetImpl()->RequestCharactersInTexture(chars, 9, 0, 0, nullptr, 1.0f);
    EXPECT_LE(allocator->GetPeakAllocatedMemorySize(), before) << "a glyph's bitmap took more than 64 MB";
    EXPECT_TRUE(damaged->HasCharacter('A'));
}

TEST_F(FontTest, FirstGlyphTakesThePaddedSlotAtTheOrigin)
{
    ASSERT_TRUE(Request("H"));
    ASSERT_EQ(Impl().m_CharacterRects.size(), 1u);
    const CharacterInfo& h = Impl().m_CharacterRects[0];
    EXPECT_FLOAT_EQ(h.uv.x, 0.0f);
    // The width check below multiplies by 256 because the texture still has its starting width.
    // Both rectangles include the padding, so one texel corresponds to one unit of the quad.
    EXPECT_FALSE(h.flipped);
    // Width plus one texel of padding on each side.
    const float texels = h.uv.width * 256.0f;
    EXPECT_FLOAT_EQ(texels, std::round(h.vert.width) + 0.0f);
    // The height is stored negative: uv.y is the edge with the higher row number and the rectangle
    // runs back from it to lower rows. TexelsOf depends on this.
    EXPECT_LT(h.uv.height, 0.0f);
    EXPECT_GT(h.advance, 0.0f);
    EXPECT_EQ(h.advance, std::round(h.advance));
    // The glyph's texels are in the texture, inside its slot.
    Texture2D* t = FontTexture();
    ASSERT_NE(t, nullptr);
    const uint8_t* pixels = t->GetWritableImageData(0);
    int inked = 0;
    // The first slot starts at the origin, so a 16-pixel glyph lies within this block. Rows are
    // 256 bytes apart, and only clearly covered texels are counted, so an empty slot fails.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            inked += pixels[y * 256 + x] > 128;
    EXPECT_GT(inked, 10);
}

// A glyph's slot in texels and the texels inside its padding.
struct GlyphTexels
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    std::vector<uint8_t> texels;
};

// Turns a table entry back into whole texels and copies its slot, padding included, row by row.
// Being a copy, it can still be compared after the texture has grown or been rebuilt.
GlyphTexels TexelsOf(const CharacterInfo& c, Texture2D& t)
{
    GlyphTexels g;
    const float tw = float(t.GetDataWidth()), th = float(t.GetDataHeight());
    // Rounding undoes the small error of dividing by the texture size and multiplying again; plain
    // truncation could lose a texel.
    g.width = int32_t(std::lround(c.uv.width * tw));
    g.height = int32_t(std::lround(-c.uv.height * th));
    g.x = int32_t(std::lround(c.uv.x * tw));
    // uv.y marks the far edge, so the height is taken off to reach the first row. An edge at texel
    // 20 with height 20 starts at row 0.
    g.y = int32_t(std::lround(c.uv.y * th)) - g.height;
    const uint8_t* image = t.GetWritableImageData(0);
    for (int32_t r = 0; r < g.height; ++r)
        for (int32_t col = 0; col < g.width; ++col)
            g.texels.push_back(image[size_t(g.y + r) * size_t(t.GetDataWidth()) + size_t(g.x + col)]);
    return g;
}

TEST_F(FontTest, WideGlyphIsStoredOnItsSide)
{
    ASSERT_TRUE(Request("_"));
    const CharacterInfo* u = Cached('_');
    ASSERT_NE(u, nullptr);
    EXPECT_TRUE(u->flipped);
    // The texture rectangle is taller than wide although the glyph is wide.
    EXPECT_GT(-u->uv.height * 256.0f, u->uv.width * 256.0f);
    EXPECT_GT(u->vert.width, -u->vert.height);
    // Its texels are the rendered glyph turned: slot row r, column c holds the
    // glyph's texel at row rows - 1 - c, column width - 1 - r.
    int32_t width = 0, rows = 0, pitch = 0;
    Rectf vert;
    float advance = 0.0f;
    const uint8_t* glyph = RenderGlyph(Impl(), width, rows, pitch, vert, advance, '_', font->m_FontSize, 1.0f, 0);
    ASSERT_NE(glyph, nullptr);
    const GlyphTexels slot = TexelsOf(*u, *FontTexture());
    const int32_t pad = Impl().m_CharacterPadding;
    // Width and height change places and the padding is added on both sides: a glyph 11 wide and 2
    // tall with padding 1 takes a slot 4 wide and 13 tall.
    ASSERT_EQ(slot.width, rows + 2 * pad);
    ASSERT_EQ(slot.height, width + 2 * pad);
    int32_t inked = 0;
    for (int32_t r = 0; r < width; ++r)
        for (int32_t c = 0; c < rows; ++c)
        {
            // For a glyph 11 wide and 2 tall, slot texel (0, 0) inside the padding comes from row
            // 1, column 10, the glyph's last texel.
            const uint8_t expected = glyph[size_t(rows - 1 - c) * size_t(pitch) + size_t(width - 1 - r)];
            EXPECT_EQ(slot.texels[size_t(pad + r) * size_t(slot.width) + size_t(pad + c)], expected) << r << "," << c;
            inked += expected > 128;
        }
    // Without this, an empty rendering compared with an empty slot would pass the loop above.
    EXPECT_GT(inked, 4);
}

// Every glyph the requests placed, through the texture's growths, holds in its
// slot exactly what FreeType renders for it (turned when wider than tall, the
// padding clear), with FreeType's quad and advance: whichever way the cache
// had the glyph drawn.
TEST_F(FontTest, EveryPlacedGlyphHoldsFreeTypesOwnRendering)
{
    // Pairs a font rendering mode and style with the FreeType load flags expected to give the same
    // bitmaps.
    struct Case
    {
        int32_t renderingMode, style;
        FT_Int32 loadFlags;
    };
    const Case cases[] = {
        {0, 0, FT_LOAD_NO_HINTING},
        {0, 2, FT_LOAD_NO_HINTING},
        {1, 0, FT_LOAD_DEFAULT},
        {3, 2, FT_LOAD_NO_HINTING},
    };
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    // FreeType reads from these bytes for as long as the face is open and makes no copy, so they
    // have to outlive it.
    ASSERT_EQ(FT_New_Memory_Face(library, texttest::LiberationSansBytes().data(),
                  FT_Long(texttest::LiberationSansBytes().size()), 0, &face),
        0);
    std::string all;
    for (char c = 32; c < 127; ++c)
        all.push_back(c);
    const int32_t pad = Impl().m_CharacterPadding;
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << k.renderingMode << " style " << k.style);
        Impl().m_FontRenderingMode = k.renderingMode;
        // Shrinks the packing to its starting size again so that each case goes through the
        // growths. The reset that follows is needed for the new numbers to take effect on an empty
        // table.
        Impl().m_Packing.textureWidth = Impl().m_Packing.textureHeight = 256;
        Impl().m_Packing.cellSize = 1;
        ASSERT_TRUE(Impl().ResetCachedTexture());
        for (int32_t size : {12, 24, 48})
            ASSERT_TRUE(Request(all.c_str(), size, k.style));
        Texture2D* t = FontTexture();
        // Makes sure the three requests really outgrew the starting texture; otherwise the case
        // would not cover glyphs carried through a growth.
        ASSERT_GT(t->GetDataWidth() * t->GetDataHeight(), 256 * 256);
        ASSERT_EQ(Impl().m_CharacterRects.size(), 95u * 3u);
        // The matrix is in 16.16 fixed point, so 0x10000 is 1 and 0x4000 is 0.25: italic moves
        // each point right by a quarter of its height. The transform stays on the face, so upright
        // cases have to set the identity again.
        FT_Matrix shear = {0x10000, k.style & 2 ? 0x4000 : 0, 0, 0x10000};
        FT_Set_Transform(face, &shear, nullptr);
        for (const CharacterInfo& c : Impl().m_CharacterRects)
        {
            // Table entries hold the character less the font's start offset; FreeType needs the
            // character itself.
            const uint32_t code = uint32_t(int64_t(c.index) + Impl().m_AsciiStartOffset);
            // Sizes are in 64ths of a point, and at 72 dots per inch a point is one pixel, so size
            // 24 is passed as 1536. The width of 0 means the same as the height.
            ASSERT_EQ(FT_Set_Char_Size(face, 0, FT_F26Dot6(c.size) * 64, 72, 72), 0);
            ASSERT_EQ(FT_Load_Char(face, code, k.loadFlags | FT_LOAD_RENDER), 0) << code;
            const FT_Bitmap& b = face->glyph->bitmap;
            // FreeType's pitch carries the direction of the rows in its sign; only the distance
            // between rows is wanted here.
            const int32_t width = int32_t(b.width), rows = int32_t(b.rows), pitch = std::abs(b.pitch);
            const bool turned = rows < width;
            EXPECT_EQ(c.flipped, turned) << code;
            // The quad grows by the padding on every side. A bitmap 8 by 12 at left 1, top 12 with
            // padding 1 gives (0, 13, 10, -14), the height being negative because the quad runs
            // downwards.
            EXPECT_EQ(c.vert, Rectf(float(face->glyph->bitmap_left - pad), float(face->glyph->bitmap_top + pad),
                                  float(width + 2 * pad), -float(rows + 2 * pad)))
                << code << " size " << c.size;
            // The advance is also in 64ths and is rounded to whole pixels: 570 / 64 is 8.9 and
            // becomes 9.
            EXPECT_EQ(c.advance, std::floor(float(face->glyph->metrics.horiAdvance) / 64.0f + 0.5f)) << code;
            const GlyphTexels slot = TexelsOf(c, *t);
            // A glyph without texels, such as the space, still has a slot, made of padding alone,
            // so both measures are 0 before the padding is added.
            const int32_t across = width * rows == 0 ? 0 : turned ? rows : width;
            const int32_t down = width * rows == 0 ? 0 : turned ? width : rows;
            ASSERT_EQ(slot.width, across + 2 * pad) << code;
            ASSERT_EQ(slot.height, down + 2 * pad) << code;
            int32_t wrong = 0;
            for (int32_t r = 0; r < slot.height; ++r)
                for (int32_t col = 0; col < slot.width; ++col)
                {
                    // Coordinates inside the padding. Outside the glyph the expected texel stays
                    // 0, which also checks that no neighbour has written into the padding.
                    const int32_t gr = r - pad, gc = col - pad;
                    uint8_t expected = 0;
                    if (gr >= 0 && gc >= 0 && gr < down && gc < across)
                        expected = turned ? b.buffer[size_t(rows - 1 - gc) * size_t(pitch) + size_t(width - 1 - gr)]
                                          : b.buffer[size_t(gr) * size_t(pitch) + size_t(gc)];
                    // Mismatches are counted and reported once per glyph, so one bad glyph does
                    // not print hundreds of lines.
                    wrong += slot.texels[size_t(r) * size_t(slot.width) + size_t(col)] != expected;
                }
            EXPECT_EQ(wrong, 0) << "character " << code << " size " << c.size;
        }
    }
    // The face goes before the library that owns it; after FT_Done_FreeType the face would no
    // longer be valid.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

// A recording device that keeps the font texture's texels as its uploads leave them.
struct MirrorDevice : GfxDeviceRecording
{
    TextureID watched = 0;
    int32_t width = 0, height = 0;
    std::vector<uint8_t> texels;
    int32_t whole = 0, parts = 0;
    void UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t w, int32_t h,
        int32_t format, int32_t mipCount, uint32_t uploadFlags) override
    {
        GfxDeviceRecording::UploadTexture2D(id, dimension, data, dataSize, w, h, format, mipCount, uploadFlags);
        // The mirror holds one byte per texel, so an upload with fewer bytes than texels is not
        // taken, nor is one for another texture.
        if (id != watched || data == nullptr || dataSize < w * h)
            return;
        ++whole;
        width = w;
        height = h;
        texels.assign(data, data + size_t(w) * size_t(h));
    }
    void UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x, int32_t y,
        int32_t w, int32_t h, int32_t format) override
    {
        GfxDeviceRecording::UploadTextureSubData2D(id, data, dataSize, mip, x, y, w, h, format);
        if (id != watched)
            return;
        ++parts;
        ASSERT_GE(dataSize, w * h);
        // A part is only meaningful inside the last whole image, so a whole upload must come
        // first. Checking here also keeps the copy below within the mirror's buffer.
        ASSERT_TRUE(x >= 0 && y >= 0 && x + w <= width && y + h <= height);
        // Source rows lie directly after one another, w bytes each, while the mirror's rows are a
        // full texture width apart.
        for (int32_t r = 0; r < h; ++r)
            std::memcpy(texels.data() + size_t(y + r) * size_t(width) + size_t(x), data + size_t(r) * size_t(w), size_t(w));
    }
};

struct FontDeviceTest : FontTest
{
    void SetUp() override
    {
        // The font is made before the mirror becomes the texture device, so a test has to upload
        // the texture itself before the mirror holds anything.
        FontTest::SetUp();
        mirror = new MirrorDevice();
        SetTextureGfxDevice(mirror);
    }
    void TearDown() override
    {
        // The fixture cleans up while the mirror is still the texture device. Only then is the
        // device unset and deleted, so textures are not left with a deleted device.
        FontTest::TearDown();
        SetTextureGfxDevice(nullptr);
        delete mirror;
    }
    MirrorDevice* mirror = nullptr;
};

// Through requests that fill the texture, grow it twice and find their glyphs
// cached: after each one the device's texels are the image's, every texel,
// from at most one upload: the whole image when the texture grew, else the
// block the new glyphs cover, and none when nothing was added.
TEST_F(FontDeviceTest, AfterEveryRequestTheDeviceHoldsTheImageFromOneUploadAtMost)
{
    Texture2D* t = FontTexture();
    // The texture's device ID is settled by its first upload.
    t->UploadAsIs();
    // Set between the two uploads: the first settles the ID, and the second is the one the mirror
    // sees and copies, which is why the count is exactly 1.
    mirror->watched = t->GetTextureID();
    t->UploadAsIs();
    ASSERT_EQ(mirror->whole, 1);
    std::string all;
    for (char c = 32; c < 127; ++c)
        all.push_back(c);
    int32_t grown = 0;
    // The second 48 finds its glyphs cached and must cause no upload at all. The closing 20 comes
    // after larger sizes and adds glyphs again.
    for (int32_t size : {12, 16, 24, 32, 48, 48, 20})
    {
        SCOPED_TRACE(testing::Message() << "size " << size);
        const int32_t width = t->GetDataWidth(), height = t->GetDataHeight();
        const size_t cached = Impl().m_CharacterRects.size();
        // Only the counters start again for each request. The mirrored texels carry over, so a
        // part missed in an earlier round still shows up in a later comparison.
        mirror->whole = mirror->parts = 0;
        ASSERT_TRUE(Request(all.c_str(), size));
        const bool grew = t->GetDataWidth() != width || t->GetDataHeight() != height;
        grown += grew;
        EXPECT_EQ(mirror->whole, grew ? 1 : 0);
        // A growth already sends the whole image, so a part is expected only when glyphs were
        // added to a texture that kept its size.
        EXPECT_EQ(mirror->parts, !grew && Impl().m_CharacterRects.size() > cached ? 1 : 0);
        ASSERT_EQ(mirror->width, t->GetDataWidth());
        ASSERT_EQ(mirror->height, t->GetDataHeight());
        const uint8_t* image = t->GetWritableImageData(0);
        size_t wrong = 0;
        for (size_t i = 0; i < mirror->texels.size(); ++i)
            wrong += mirror->texels[i] != image[i];
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_EQ(grown, 2);
}

TEST_F(FontTest, ControlCharactersAreNeverRasterised)
{
    // The request still succeeds: characters without a glyph to place are not a failure, they just
    // add no entry.
    ASSERT_TRUE(Request("\n\t"));
    EXPECT_TRUE(Impl().m_CharacterRects.empty());
}

TEST_F(FontTest, FullTextureRebuildsLargerAndKeepsEveryGlyph)
{
    std::string all;
    for (char c = 33; c < 127; ++c)
        all.push_back(c);
    ASSERT_TRUE(Request(all.c_str(), 64));
    EXPECT_GT(uint64_t(Impl().m_Packing.textureWidth) * Impl().m_Packing.textureHeight, 256u * 256u);
    // Asks for each glyph at size 64, so an entry that was lost in the rebuild is noticed even
    // though the request itself reported success.
    for (char c : all)
        EXPECT_TRUE(Impl().IsCharacterInTexture(uint8_t(c), 64, 0, nullptr, 1.0f)) << c;
    Texture2D* t = FontTexture();
    EXPECT_EQ(uint32_t(t->GetDataWidth()), Impl().m_Packing.textureWidth);
    EXPECT_EQ(uint32_t(t->GetDataHeight()), Impl().m_Packing.textureHeight);
}

// Where every glyph lands, through the two growths that printable ASCII at
// five sizes asks for (one request per size, as a screen's texts come): the
// packer's corner list, the request's key order and the cells a growth adds
// all decide it, and the atlases the text tests and screens compare are made
// by it. The digest is of the placements this packer makes with this
// machine's FreeType; a new packing rule changes it on purpose only.
TEST_F(FontTest, GlyphPlacementsThroughGrowthsKeepTheirPackingOrder)
{
    std::string all;
    for (char c = 32; c < 127; ++c)
        all.push_back(c);
    // One request per size on purpose: joining them or changing their order changes the order of
    // placement and with it the digest.
    for (int32_t size : {12, 16, 24, 32, 48})
        ASSERT_TRUE(Request(all.c_str(), size));
    // A later request between the others' keys, and a style.
    ASSERT_TRUE(Request("Sedge 0123", 20, 1));
    const TexturePacking& p = Impl().m_Packing;
    uint64_t digest = 14695981039346656037ull;
    // Each value is mixed by an xor and a multiplication, so the digest depends on the order of
    // the values as well as on the values themselves. Swapping two glyphs in the table changes it.
    auto mix = [&](int64_t v) {
        digest ^= uint64_t(v);
        digest *= 1099511628211ull;
    };
    mix(p.textureWidth);
    mix(p.textureHeight);
    mix(p.cellSize);
    for (const CharacterInfo& c : Impl().m_CharacterRects)
    {
        mix(c.index);
        mix(c.size);
        mix(c.style);
        // Coordinates go in as whole texels, so a rounding difference in the stored fractions does
        // not change the digest.
        mix(std::lround(c.uv.x * float(p.textureWidth)));
        mix(std::lround(c.uv.y * float(p.textureHeight)));
        mix(std::lround(c.uv.width * float(p.textureWidth)));
        mix(std::lround(c.uv.height * float(p.textureHeight)));
        mix(c.flipped ? 1 : 0);
    }
    // The last request has ten characters but 'e' occurs twice, so it adds 9 entries to the 95
    // glyphs at each of five sizes: 484 in all.
    EXPECT_EQ(Impl().m_CharacterRects.size(), 95u * 5u + 9u);
    EXPECT_EQ(digest, 8003062523305747313ull) << std::hex << digest << " " << p.textureWidth << "x" << p.textureHeight;
}

TEST_F(FontTest, AGrowingTextureKeepsEveryPlacedGlyphWhereItIs)
{
    std::string all;
    for (char c = 32; c < 127; ++c)
        all.push_back(c);
    ASSERT_TRUE(Request(all.c_str(), 16));
    Texture2D* t = FontTexture();
    const uint32_t firstWidth = Impl().m_Packing.textureWidth, firstHeight = Impl().m_Packing.textureHeight;
    std::vector<GlyphTexels> before;
    // The slots are copied now, since the later requests change the image and the texture's size,
    // and with it the fractions in the table.
    for (const CharacterInfo& c : Impl().m_CharacterRects)
        before.push_back(TexelsOf(c, *t));
    const size_t placedFirst = before.size();
    for (int32_t size : {24, 32, 48})
        ASSERT_TRUE(Request(all.c_str(), size));
    ASSERT_GT(uint64_t(Impl().m_Packing.textureWidth) * Impl().m_Packing.textureHeight, uint64_t(firstWidth) * firstHeight);
    ASSERT_EQ(uint32_t(t->GetDataWidth()), Impl().m_Packing.textureWidth);
    ASSERT_EQ(uint32_t(t->GetDataHeight()), Impl().m_Packing.textureHeight);
    // The first glyphs stay in the table in their order, at the same texels with the same contents.
    ASSERT_EQ(Impl().m_CharacterRects.size(), 95u * 4u);
    // Entry i can be compared with copy i only because a growth appends to the table and does not
    // reorder it.
    for (size_t i = 0; i < placedFirst; ++i)
    {
        const CharacterInfo& c = Impl().m_CharacterRects[i];
        const GlyphTexels now = TexelsOf(c, *t);
        EXPECT_EQ(now.x, before[i].x) << c.index;
        EXPECT_EQ(now.y, before[i].y) << c.index;
        EXPECT_EQ(now.texels, before[i].texels) << c.index;
        // The lookup answers with the same rectangle as the table.
        Rectf vert, uv;
        bool flipped = false;
        Impl().GetCharacterRenderInfo(c.index, c.size, c.style, nullptr, vert, uv, flipped, 1.0f);
        EXPECT_EQ(uv, c.uv) << c.index;
    }
    // No two slots share a texel, and every slot lies inside the texture.
    std::vector<uint8_t> owner(size_t(t->GetDataWidth()) * size_t(t->GetDataHeight()), 0);
    for (const CharacterInfo& c : Impl().m_CharacterRects)
    {
        const GlyphTexels g = TexelsOf(c, *t);
        ASSERT_GE(g.x, 0);
        ASSERT_GE(g.y, 0);
        ASSERT_LE(g.x + g.width, t->GetDataWidth());
        ASSERT_LE(g.y + g.height, t->GetDataHeight());
        for (int32_t r = 0; r < g.height; ++r)
            for (int32_t col = 0; col < g.width; ++col)
            {
                // Each slot marks its texels, padding included; a texel already marked belongs to
                // two glyphs.
                uint8_t& o = owner[size_t(g.y + r) * size_t(t->GetDataWidth()) + size_t(g.x + col)];
                EXPECT_EQ(o, 0) << "glyph " << c.index << " size " << c.size << " overlaps at " << g.x + col << "," << g.y + r;
                o = 1;
            }
    }
}

// A rebuild drops only glyphs no text used this frame: one added in an earlier
// frame and used again in this one stays, and the glyphs kept are copied over
// texel for texel, turned ones too.
TEST_F(FontTest, ARebuildKeepsThisFramesGlyphsWithTheirTexelsAndDropsTheRest)
{
    TimeManager& time = GetTimeManager();
    ASSERT_TRUE(Request("AB_", 16));
    Texture2D* t = FontTexture();
    // Both helpers copy the texels out at once, because the rebuild further down moves slots and
    // replaces table entries.
    const GlyphTexels a = TexelsOf(*Cached('A'), *t), underscore = TexelsOf(*Cached('_'), *t);
    ASSERT_TRUE(Cached('_')->flipped);
    // From here the three glyphs count as used in an earlier frame. The next request uses 'A' and
    // '_' again and so marks them for this frame, leaving only 'B' behind.
    time.NextFrame(0.02);
    ASSERT_TRUE(Request("A_", 16));
    // This frame's text overflows the texture while B, from the last frame, is still in it.
    std::string all;
    for (char c = 33; c < 127; ++c)
        all.push_back(c);
    ASSERT_TRUE(Request(all.c_str(), 64));
    EXPECT_TRUE(Impl().IsCharacterInTexture('A', 16, 0, nullptr, 1.0f));
    EXPECT_TRUE(Impl().IsCharacterInTexture('_', 16, 0, nullptr, 1.0f));
    // Size is compared too, because the large request has put a 'B' of size 64 into the table.
    bool bKept = false;
    for (const CharacterInfo& c : Impl().m_CharacterRects)
        bKept = bKept || (c.index == 'B' && c.size == 16);
    EXPECT_FALSE(bKept);
    const CharacterInfo* a16 = nullptr;
    const CharacterInfo* u16 = nullptr;
    for (const CharacterInfo& c : Impl().m_CharacterRects)
    {
        if (c.size == 16 && c.index == 'A')
            a16 = &c;
        if (c.size == 16 && c.index == '_')
            u16 = &c;
    }
    ASSERT_NE(a16, nullptr);
    ASSERT_NE(u16, nullptr);
    EXPECT_TRUE(u16->flipped);
    // Only the contents are compared, not the positions, since a rebuild is free to place a kept
    // glyph elsewhere.
    EXPECT_EQ(TexelsOf(*a16, *t).texels, a.texels);
    EXPECT_EQ(TexelsOf(*u16, *t).texels, underscore.texels);
}

TEST_F(FontTest, PastTheLargestTextureReportsAndTheNextGlyphLandsInside)
{
    gameobject_test::LogCapture log;
    // Size 500 at scale 3 asks for glyphs of about 1500 pixels, and 26 capitals of that size need
    // more room than 4096 by 4096 texels.
    EXPECT_FALSE(Request("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 500, 0, 3.0f));
    EXPECT_TRUE(log.Contains("all the needed characters do not fit onto a single texture (max size 4096)"));
    EXPECT_LE(Impl().m_Packing.textureWidth, 4096u);
    EXPECT_LE(Impl().m_Packing.textureHeight, 4096u);
    // A later request resets first, so every glyph sits inside the real texture.
    ASSERT_TRUE(Request("xyz", 16));
    Texture2D* t = FontTexture();
    for (const CharacterInfo& c : Impl().m_CharacterRects)
    {
        EXPECT_GE(c.uv.x, 0.0f);
        // Compares the right edge, scaled by the packer's width, with the width of the real
        // texture. It fails if the packer's size and the texture's drift apart after the failed
        // request.
        EXPECT_LE((c.uv.x + c.uv.width) * Impl().m_Packing.textureWidth, float(t->GetDataWidth()));
        // uv.y is already the far edge, so it needs no height added.
        EXPECT_LE(c.uv.y * Impl().m_Packing.textureHeight, float(t->GetDataHeight()));
    }
}

TEST_F(FontTest, TextureThatIsNotATexture2DIsRefused)
{
    Texture3D* volume = Make<Texture3D>();
    font->m_Texture = volume;
    EXPECT_FALSE(Request("A"));
    // The direct call is tested as well as the request, so the refusal does not rest on the
    // request's own check alone.
    EXPECT_FALSE(Impl().AddCharacterToTexture('B', 16, 0, 1.0f));
    EXPECT_TRUE(Impl().m_CharacterRects.empty());
}

TEST_F(FontTest, SyntheticBoldAndItalic)
{
    int32_t w0, r0, p0, w1, r1, p1, w2, r2, p2;
    Rectf v0, v1, v2;
    float a0, a1, a2;
    ASSERT_NE(RenderGlyph(Impl(), w0, r0, p0, v0, a0, 'l', 32, 1.0f, 0), nullptr);
    ASSERT_NE(RenderGlyph(Impl(), w1, r1, p1, v1, a1, 'l', 32, 1.0f, 1), nullptr);
    // Bold adds at least one pixel to the width and lifts the top by at least one.
    EXPECT_GE(w1, w0 + 1);
    EXPECT_GE(v1.y, v0.y + 1.0f);
    ASSERT_NE(RenderGlyph(Impl(), w2, r2, p2, v2, a2, 'l', 32, 1.0f, 2), nullptr);
    // The shear leans the stem by a quarter of its height.
    EXPECT_GE(w2, w0 + int32_t(0.25f * float(r0)) - 2);
}

TEST_F(FontTest, MonochromeRenderingGivesOnlyFullAndEmptyTexels)
{
    Impl().m_FontRenderingMode = 2;
    int32_t w, r, p;
    Rectf v;
    float a;
    const uint8_t* bits = RenderGlyph(Impl(), w, r, p, v, a, 'S', 24, 1.0f, 0);
    ASSERT_NE(bits, nullptr);
    // Rows are p bytes apart, which may be more than w, so only the first w bytes of a row are
    // checked.
    for (int32_t y = 0; y < r; ++y)
        for (int32_t x = 0; x < w; ++x)
            EXPECT_TRUE(bits[y * p + x] == 0 || bits[y * p + x] == 255);
}

TEST_F(FontTest, BoldSuffixNameFindsThePlainFamily)
{
    Impl().m_FontNames.clear();
    Impl().m_FontNames.push_back(core::string("Liberation Sans Bold"));
    // The only name given ends in a style word, so the face can be found only by dropping it and
    // looking for the rest as the family name.
    FT_Face face = FindFaceForCharacter(Impl(), 0, 'A');
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->family_name, "Liberation Sans");
}

// Fonts that fall back to one installed face share it; it outlives the font that
// opened it and is closed at the fonts' clean-up.
TEST_F(FontTest, FontsFallingBackToOneInstalledFaceShareIt)
{
    Font* first = MakeFont(16);
    Font* second = MakeFont(20);
    for (Font* f : {first, second})
    {
        f->GetImpl()->m_FontNames.clear();
        f->GetImpl()->m_FontNames.push_back(core::string("DejaVu Sans"));
    }
    FT_Face face = FindFaceForCharacter(*first->GetImpl(), 0, 'A');
    // Whether this family is installed depends on the machine, and another face may come back in
    // its place, so the name is checked and the test skipped if it differs.
    if (face == nullptr || std::strcmp(face->family_name, "DejaVu Sans") != 0)
        GTEST_SKIP() << "no installed DejaVu Sans";
    EXPECT_EQ(FindFaceForCharacter(*second->GetImpl(), 0, 'A'), face);
    int32_t w = 0, r = 0, p = 0;
    Rectf v;
    float a = 0.0f;
    ASSERT_NE(RenderGlyph(*first->GetImpl(), w, r, p, v, a, 'A', 32, 1.0f, 0), nullptr);
    const int32_t firstWidth = w;
    // The second font goes on rendering with the shared face below, so destroying the first must
    // not close it.
    DestroyObjectImmediate(first);
    // The size the first font set stays its own: the second sets its own again.
    ASSERT_NE(RenderGlyph(*second->GetImpl(), w, r, p, v, a, 'A', 16, 1.0f, 0), nullptr);
    EXPECT_LT(w, firstWidth);
    // Back at 32 the width must equal the first font's again, which shows that the size is set for
    // each rendering and not left over from the 16 before.
    ASSERT_NE(RenderGlyph(*second->GetImpl(), w, r, p, v, a, 'A', 32, 1.0f, 0), nullptr);
    EXPECT_EQ(w, firstWidth);
    Font* third = MakeFont(16);
    third->GetImpl()->m_FontNames.clear();
    third->GetImpl()->m_FontNames.push_back(core::string("DejaVu Sans"));
    EXPECT_EQ(FindFaceForCharacter(*third->GetImpl(), 0, 'A'), face);
}

TEST_F(FontTest, BitmapFontServesItsOwnSizeAndReports)
{
    Font* bitmap = Make<Font>();
    bitmap->m_FontSize = 16;
    CharacterInfo a;
    a.index = 'a';
    a.uv = Rectf(0, 0, 0.1f, 0.1f);
    a.vert = Rectf(0, 0, 8, -16);
    a.advance = 9;
    bitmap->GetImpl()->m_CharacterRects.push_back(a);
    bitmap->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    uint32_t report = 0;
    Rectf vert, uv;
    // Starts as true so that the false expected below shows the call really wrote it.
    bool flipped = true;
    bitmap->GetImpl()->GetCharacterRenderInfo('a', 20, 1, &report, vert, uv, flipped, 1.0f);
    // Asked for size 20 and bold, a font made for size 16 and plain style reports both differences
    // but still hands out its one glyph unscaled.
    EXPECT_EQ(report, kFontReportSize | kFontReportStyle);
    EXPECT_EQ(vert, a.vert);
    EXPECT_FALSE(flipped);
    EXPECT_FLOAT_EQ(bitmap->GetImpl()->GetCharacterAdvance('a', 20, 0, nullptr, 1.0f), 9.0f);
    EXPECT_TRUE(bitmap->HasCharacter('a'));
    EXPECT_FALSE(bitmap->HasCharacter('b'));
}

TEST_F(FontTest, CaseConversionFoldsToTheTableIndex)
{
    struct Case
    {
        int32_t mode;
        uint32_t character;
        int32_t index;
    };
    // In mode 1 the character 0x161 ends at the entry of 'A', as 'a' does: its low byte is 0x61,
    // the code of 'a'. Mode 0 leaves it whole, so its index is 353 - 32 = 321.
    const Case cases[] = {{1, 'a', 'A' - 32}, {1, 0x161, 'A' - 32}, {2, 'A', 'a' - 32}, {0, 0x161, 0x161 - 32}};
    for (const Case& c : cases)
    {
        Impl().m_ConvertCase = c.mode;
        Impl().m_AsciiStartOffset = 32;
        EXPECT_EQ(Impl().CharacterIndex(c.character), c.index) << c.mode;
    }
    // Puts back the values the dynamic font started with, since both fields change how later
    // characters are looked up.
    Impl().m_ConvertCase = -2;
    Impl().m_AsciiStartOffset = 0;
}

TEST_F(FontTest, CharacterIndexAtOffset)
{
    const std::vector<uint16_t> text = U16("iii");
    // The glyph is requested first so that its advance is read from the filled table; the offsets
    // below are multiples of it.
    const float i = [&] {
        Request("i");
        return Impl().GetCharacterAdvance('i', 0, 0, nullptr, 1.0f);
    }();
    ASSERT_GT(i, 0.0f);
    // Half an advance lies in the first character and one and a half in the second. An offset past
    // the end gives the text's length, 3, not the last index.
    EXPECT_EQ(Impl().CharacterIndexAtOffset(text.data(), text.size(), 0, 0, 0.5f * i), 0);
    EXPECT_EQ(Impl().CharacterIndexAtOffset(text.data(), text.size(), 0, 0, 1.5f * i), 1);
    EXPECT_EQ(Impl().CharacterIndexAtOffset(text.data(), text.size(), 0, 0, 100.0f * i), 3);
}

// --- Stored form -----------------------------------------------------------

struct FontStoredTest : FontTest
{
    // Reads a font from an old layout and wakes it. The texture is set between the two steps
    // because the grid table built afterwards takes its cell size from it.
    Font* ReadOld(fontwriter::StoredFont& stored, Texture2D* texture = nullptr)
    {
        Font* f = Make<Font>();
        storedlayouttest::ReadOldLayout(stored, "Font", *f);
        if (texture != nullptr)
            f->m_Texture = texture;
        f->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return f;
    }
};

TEST_F(FontStoredTest, OldVersionsUpgrade)
{
    fontwriter::StoredFont v1;
    v1.version = 1;
    v1.lineSpacing = 9.0f;
    // A version 1 font has its line spacing raised by 1 on upgrade, here from 9 to 10.
    EXPECT_FLOAT_EQ(ReadOld(v1)->m_LineSpacing, 10.0f);

    fontwriter::StoredFont v4;
    v4.version = 4;
    v4.ascent = 12.0f;
    v4.lineSpacing = 15.0f;
    Font* f4 = ReadOld(v4);
    // The descent is not taken from a version 4 font but worked out as ascent less line spacing:
    // 12 - 15 = -3. The line spacing itself stays as stored.
    EXPECT_FLOAT_EQ(f4->GetImpl()->m_Descent, -3.0f);
    EXPECT_FLOAT_EQ(f4->m_LineSpacing, 15.0f);

    fontwriter::StoredFont v5;
    v5.descent = -4.5f;
    EXPECT_FLOAT_EQ(ReadOld(v5)->GetImpl()->m_Descent, -4.5f);
}

TEST_F(FontStoredTest, GridFontBuildsItsCharacterTable)
{
    fontwriter::StoredFont v3;
    v3.version = 3;
    v3.gridFont = true;
    v3.fontCountX = 16;
    v3.fontCountY = 16;
    v3.asciiStartOffset = 32;
    v3.lineSpacing = 1.0f;
    // The entry is keyed by character, so 32 + 33 lands at index 33 once the start offset is taken
    // off. Its 0.5 is a share of the 16-pixel cell and gives an advance of 8; index 34 has no
    // entry and gets the full 16.
    v3.perCharacterKerning.push_back(GridKerningEntry{32 + 33, 0.5f});
    Texture2D* texture = Make<Texture2D>();
    texture->CreatePixelStorage(256, 256, 1, 0, 1, 1);
    Font* f = ReadOld(v3, texture);
    FontImpl& impl = *f->GetImpl();
    EXPECT_FLOAT_EQ(impl.m_PixelScale, 1.0f / 16.0f);
    ASSERT_EQ(impl.m_CharacterRects.size(), 256u);
    EXPECT_EQ(impl.m_CharacterRects[17].vert, Rectf(0, 0, 16, -16));
    // Entry 17 is column 1 of row 1 in a grid of 16. Rows are counted from the top but texture
    // coordinates from the bottom, so the lower edge of row 1 is 1 - 2/16.
    EXPECT_EQ(impl.m_CharacterRects[17].uv, Rectf(1.0f / 16, 1.0f - 2.0f / 16, 1.0f / 16, 1.0f / 16));
    EXPECT_FLOAT_EQ(impl.m_CharacterRects[33].advance, 8.0f);
    EXPECT_FLOAT_EQ(impl.m_CharacterRects[34].advance, 16.0f);
    // The stored spacing counts cells and becomes pixels: 1 * 16.
    EXPECT_FLOAT_EQ(f->m_LineSpacing, 16.0f);
}

TEST_F(FontStoredTest, DynamicFontStoresNoCharacterTableAndReadsBack)
{
    // Fills the character table first, so the empty table in the copy shows that it was not stored
    // and not that there was nothing to store.
    Request("Hello");
    ASSERT_FALSE(Impl().m_CharacterRects.empty());
    Impl().m_KerningValues.push_back(KerningPair{'A', 'V', -2.0f});
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*font);
    Font* copy = Make<Font>();
    texturetest::ReadStored(*copy, bytes.data(), bytes.size());
    FontImpl& c = *copy->GetImpl();
    EXPECT_TRUE(c.m_CharacterRects.empty());
    EXPECT_EQ(c.m_FontData.size(), texttest::LiberationSansBytes().size());
    ASSERT_EQ(c.m_KerningValues.size(), 1u);
    EXPECT_EQ(c.m_KerningValues[0].right, uint16_t('V'));
    EXPECT_EQ(c.m_ConvertCase, -2);
    EXPECT_EQ(copy->m_FontSize, 16);
}

TEST_F(FontStoredTest, RandomDamageNeverCrashes)
{
    Impl().m_KerningValues.push_back(KerningPair{'A', 'V', -2.0f});
    Impl().m_FontData.resize_uninitialized(512); // keep the rounds quick: a truncated font file
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*font);
    // Describes the font's present layout once, before the rounds; every damaged read is given the
    // same tree.
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        font->BuildTypeTree(builder);
    }
    const std::vector<uint8_t> valid(bytes.begin(), bytes.end());
    gameobject_test::LogCapture log;
    for (uint32_t round = 0; round < 200; ++round)
    {
        // The seed depends only on the round number, so a round that fails can be run again with
        // the same damage.
        const std::vector<uint8_t> damaged = storage_tests::Damage(valid, 977 + round);
        Font* f = Make<Font>();
        storedlayouttest::ReadStoredByRound(round, *f, damaged.data(), damaged.size(), tree);
        f->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        const std::vector<uint16_t> text = U16("Damage AV");
        // No result is checked in these rounds. They pass if reading, waking and placing glyphs
        // come through, whatever the damaged font holds.
        f->GetImpl()->RequestCharactersInTexture(text.data(), text.size(), 0, 0, nullptr, 1.0f);
        DestroyObjectImmediate(f);
    }
}
} // namespace
