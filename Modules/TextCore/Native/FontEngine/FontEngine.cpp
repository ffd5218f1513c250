/*
 * Opens font faces from memory through FreeType and answers questions about the current one: face
 * metrics, glyph lookup and kerning. LoadFontFace chooses the current face and size, and the
 * queries read both from the one shared FontEngineState, so a load must succeed before they return
 * anything useful. Faces stay open in a cache keyed by font instance ID, which makes switching
 * back to a font cheap, until ReleaseFontFace closes them. Glyph queries load into the face's
 * single glyph slot and copy the result out, so each one replaces the slot's previous contents.
 */
#include "Modules/TextCore/Native/FontEngine/FontEngine.h"

#include <unordered_map>

#include "Modules/TextCore/Native/FontEngine/FontEngineState.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/FreeTypeMemory.h"

namespace TextCore
{
namespace
{
// An open face together with the bytes it reads from. FT_New_Memory_Face does not copy its buffer,
// so fontData must stay alive and unchanged until FT_Done_Face.
struct FaceCacheEntry
{
    FT_Face face = nullptr;
    dynamic_array<uint8_t> fontData = dynamic_array<uint8_t>(kMemDynamicArray);
};

std::unordered_map<int32_t, FaceCacheEntry>& FaceCache()
{
    static std::unordered_map<int32_t, FaceCacheEntry> cache;
    return cache;
}

// Copies the glyph last loaded into the face's slot. FreeType's scaled metrics are in 1/64 pixel,
// so a width of 640 becomes 10.0.
void FillGlyph(FT_Face face, uint32_t index, GlyphMarshallingStruct& glyph)
{
    const FT_GlyphSlot slot = face->glyph;
    glyph.index = index;
    glyph.metrics.width = float(slot->metrics.width) / 64.0f;
    glyph.metrics.height = float(slot->metrics.height) / 64.0f;
    glyph.metrics.horizontalBearingX = float(slot->metrics.horiBearingX) / 64.0f;
    glyph.metrics.horizontalBearingY = float(slot->metrics.horiBearingY) / 64.0f;
    glyph.metrics.horizontalAdvance = float(slot->metrics.horiAdvance) / 64.0f;
    // Only the size is known here; the position stays 0, 0.
    glyph.glyphRect = GlyphRect{0, 0, int32_t(slot->bitmap.width), int32_t(slot->bitmap.rows)};
    glyph.scale = 1.0f;
    glyph.atlasIndex = 0;
}
} // namespace

FontEngineState& GetFontEngineState()
{
    static FontEngineState state;
    return state;
}

namespace FontEngine
{
int32_t InitFontEngine()
{
    FontEngineState& s = GetFontEngineState();
    s.lastError = 0;
    if (s.library == nullptr)
    {
        s.lastError = CreateFreeTypeLibrary(s.library, GetEngineFreeTypeMemory());
        if (s.lastError != 0)
        {
            // A null library marks it as not created, so the next InitFontEngine or LoadFontFace
            // tries again.
            s.library = nullptr;
            return s.lastError;
        }
    }
    return 0;
}

// Makes the font's face current at the given size, opening it only on the first request for its
// instance ID. Creating the library here as well means InitFontEngine need not have run first.
int32_t LoadFontFace(TextRendering::Font* font, int32_t pointSize)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr)
    {
        s.lastError = 0;
        s.lastError = CreateFreeTypeLibrary(s.library, GetEngineFreeTypeMemory());
        if (s.lastError != 0)
        {
            s.library = nullptr;
            return kFontEngineLibraryFailed;
        }
    }
    if (font == nullptr)
        return kFontEngineNoFont;
    // A negative size is no size FreeType can take; it counts as 0 (1 pixel).
    const FT_UInt pixels = FT_UInt(pointSize < 0 ? 0 : pointSize);
    // A hit reuses the bytes copied at first load; changed font data is picked up only after
    // ReleaseFontFace.
    auto found = FaceCache().find(font->GetInstanceID());
    if (found != FaceCache().end())
    {
        s.face = found->second.face;
        if (s.face == nullptr)
            return kFontEngineEmptyCacheEntry;
        // Skips resizing when the face already has this size. A request for 0 never matches, since
        // FreeType raises it to 1, and so sets the size again.
        if (s.face->size != nullptr && s.face->size->metrics.x_ppem == pixels)
        {
            s.pointSize = pointSize;
            return 0;
        }
        s.lastError = FT_Set_Pixel_Sizes(s.face, 0, pixels);
        if (s.lastError != 0)
            return s.lastError;
        s.pointSize = pointSize;
        return 0;
    }
    FaceCacheEntry& entry = FaceCache()[font->GetInstanceID()];
    // The data is copied into the map entry before the face opens, because the face keeps pointing
    // into that buffer. Map entries do not move when others are added.
    entry.fontData = font->GetFontData();
    FT_Face face = nullptr;
    s.lastError = FT_New_Memory_Face(s.library, entry.fontData.data(), FT_Long(entry.fontData.size()), 0, &face);
    if (s.lastError != 0 || face == nullptr)
    {
        // Dropping the entry lets a later load start afresh instead of finding a cached null face.
        FaceCache().erase(font->GetInstanceID());
        s.face = nullptr;
        return s.lastError != 0 ? s.lastError : kFontEngineNoFace;
    }
    s.face = face;
    entry.face = face;
    // FreeType selects a Unicode charmap by itself when there is one. Without any selected
    // charmap, every character lookup would give index 0, so the first available map is used.
    if (face->charmap == nullptr && face->num_charmaps > 0)
        FT_Set_Charmap(face, face->charmaps[0]);
    s.lastError = FT_Set_Pixel_Sizes(face, 0, pixels);
    if (s.lastError != 0)
        return s.lastError;
    s.pointSize = pointSize;
    return 0;
}

void ReleaseFontFace(int32_t fontInstanceID)
{
    auto found = FaceCache().find(fontInstanceID);
    if (found == FaceCache().end())
        return;
    FontEngineState& s = GetFontEngineState();
    if (found->second.face != nullptr)
    {
        // The shared state must not keep a pointer to a face about to be closed; queries then
        // report no face until the next load.
        if (s.face == found->second.face)
            s.face = nullptr;
        // The face closes before the erase frees the bytes it reads from.
        FT_Done_Face(found->second.face);
    }
    FaceCache().erase(found);
}

int32_t GetFaceInfo(FaceInfo& info)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr || s.face == nullptr)
        return kFontEngineNoFace;
    FT_Face face = s.face;
    info.familyName = core::string(face->family_name != nullptr ? face->family_name : "");
    info.styleName = core::string(face->style_name != nullptr ? face->style_name : "");
    const float ppem = face->size != nullptr ? float(face->size->metrics.x_ppem) : 0.0f;
    info.pointSize = int32_t(ppem);
    info.scale = 1.0f;
    const float yppem = face->size != nullptr ? float(face->size->metrics.y_ppem) : 0.0f;
    // Design units per pixel; bitmap-only faces have no units and report 0.
    const float unitsPerPixel = yppem > 0.0f && face->units_per_EM != 0 ? float(face->units_per_EM) / yppem : 0.0f;
    // For example, 2048 units per EM at 32 pixels is 64 units per pixel, so an ascender of 1900
    // becomes 29.6875.
    auto scaled = [&](float v) { return unitsPerPixel > 0.0f ? v / unitsPerPixel : 0.0f; };
    info.lineHeight = scaled(float(face->height));
    info.baseline = 0.0f;
    info.ascentLine = scaled(float(face->ascender));
    GlyphMarshallingStruct scratch;
    // Glyph metrics are already in pixels and bypass scaled(). If the font lacks the character,
    // the field keeps the value the caller passed in; the same holds for meanLine and tabWidth
    // below.
    if (TryGetGlyphWithUnicodeValue('H', FT_LOAD_COMPUTE_METRICS, scratch))
        info.capLine = scratch.metrics.horizontalBearingY;
    if (TryGetGlyphWithUnicodeValue('x', FT_LOAD_COMPUTE_METRICS, scratch))
        info.meanLine = scratch.metrics.horizontalBearingY;
    info.descentLine = scaled(float(face->descender));
    info.underlineOffset = scaled(float(face->underline_position));
    info.underlineThickness = scaled(float(face->underline_thickness));
    info.superscriptOffset = info.ascentLine;
    info.superscriptSize = 0.5f;
    info.subscriptOffset = info.descentLine;
    info.subscriptSize = 0.5f;
    info.strikethroughOffset = info.meanLine / 2.5f;
    info.strikethroughThickness = info.underlineThickness;
    if (TryGetGlyphWithUnicodeValue(' ', FT_LOAD_COMPUTE_METRICS, scratch))
        info.tabWidth = scratch.metrics.horizontalAdvance;
    return 0;
}

// Returns 0 both when no face is current and when the face has no glyph for the character.
uint32_t GetGlyphIndex(uint32_t unicode)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr || s.face == nullptr)
        return 0;
    return FT_Get_Char_Index(s.face, unicode);
}

bool TryGetGlyphWithUnicodeValue(uint32_t unicode, uint32_t loadFlags, GlyphMarshallingStruct& glyph)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr || s.face == nullptr)
        return false;
    const uint32_t index = FT_Get_Char_Index(s.face, unicode);
    s.lastError = LoadGlyphWithinBitmapBound(s.face, index, FT_Int32(loadFlags), kLargestGlyphBitmap);
    if (s.lastError != 0)
        return false;
    FillGlyph(s.face, index, glyph);
    // Index 0 is the font's missing-glyph shape, so it counts as not found, except for U+25A1, the
    // white square. The glyph record has been filled even when this returns false.
    return index != 0 || unicode == 0x25A1;
}

// Unlike the Unicode lookup, this accepts index 0 as an ordinary glyph.
bool TryGetGlyphWithIndexValue(uint32_t index, uint32_t loadFlags, GlyphMarshallingStruct& glyph)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr || s.face == nullptr)
        return false;
    s.lastError = LoadGlyphWithinBitmapBound(s.face, index, FT_Int32(loadFlags), kLargestGlyphBitmap);
    if (s.lastError != 0)
        return false;
    FillGlyph(s.face, index, glyph);
    return true;
}

int32_t GetGlyphPairAdjustmentTable(const uint32_t* indexes, int32_t indexCount,
    dynamic_array<GlyphPairAdjustmentRecord>& records, int32_t& count)
{
    FontEngineState& s = GetFontEngineState();
    if (s.library == nullptr || s.face == nullptr)
        return kFontEngineNoFace;
    // Cleared before the kerning check, so a font without kerning yields an empty table rather
    // than stale records.
    records.clear();
    count = 0;
    if (!FT_HAS_KERNING(s.face))
        return kFontEngineNoKerning;
    // At point size 0 (FreeType's 1 pixel) the ratio is taken as 1, never a division by zero.
    const int32_t ppem = s.face->size != nullptr ? int32_t(s.face->size->metrics.x_ppem) : 0;
    // Integer division drops the fraction: 72 pixels at point size 36 gives 2, while 40 at 32
    // gives 1.
    int32_t ratio = s.pointSize > 0 ? ppem / s.pointSize : 1;
    if (ratio <= 0)
        ratio = 1;
    // Order matters in kerning, so both (A, V) and (V, A) are looked up, as is each glyph with
    // itself. The cost is quadratic: 100 indexes mean 10,000 lookups.
    for (int32_t i = 0; i < indexCount; ++i)
        for (int32_t j = 0; j < indexCount; ++j)
        {
            FT_Vector kerning = {0, 0};
            if (FT_Get_Kerning(s.face, indexes[i], indexes[j], FT_KERNING_UNFITTED, &kerning) != 0)
                continue;
            if (kerning.x == 0 && kerning.y == 0)
                continue;
            GlyphPairAdjustmentRecord r;
            r.firstAdjustmentRecord.glyphIndex = indexes[i];
            // Unfitted kerning is in 1/64 pixel without rounding to whole pixels; -96 at ratio 1
            // becomes -1.5.
            r.firstAdjustmentRecord.glyphValueRecord.xAdvance = float(kerning.x) / 64.0f / float(ratio);
            r.firstAdjustmentRecord.glyphValueRecord.yAdvance = float(kerning.y) / 64.0f / float(ratio);
            // The whole adjustment sits on the first glyph; the second record's values stay zero.
            r.secondAdjustmentRecord.glyphIndex = indexes[j];
            records.push_back(r);
        }
    count = int32_t(records.size());
    return 0;
}

// Codes such as kFontEngineNoFace are returned by the functions above without being stored here.
int32_t GetLastErrorCode()
{
    return GetFontEngineState().lastError;
}

// Gives the size as requested, not as clamped: after a successful load at -5 this is -5.
int32_t GetCurrentPointSize()
{
    return GetFontEngineState().pointSize;
}
} // namespace FontEngine
} // namespace TextCore
