#pragma once
// The text core's font engine: faces opened from a font asset's font data, one
// current face at one current point size, face information, glyph lookup, the
// kerning table, atlas packing, glyph rendering into atlas textures and
// distance fields. Failures are 32-bit error codes (0 success, FreeType's own
// codes passed through) or false; nothing is logged.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Texture2D;
namespace TextRendering
{
class Font;
}

namespace TextCore
{
struct FaceInfo
{
    core::string familyName;
    core::string styleName;
    int32_t pointSize = 0;
    float scale = 0.0f;
    float lineHeight = 0.0f;
    float ascentLine = 0.0f;
    float capLine = 0.0f;
    float meanLine = 0.0f;
    float baseline = 0.0f;
    float descentLine = 0.0f;
    float superscriptOffset = 0.0f;
    float superscriptSize = 0.0f;
    float subscriptOffset = 0.0f;
    float subscriptSize = 0.0f;
    float underlineOffset = 0.0f;
    float underlineThickness = 0.0f;
    float strikethroughOffset = 0.0f;
    float strikethroughThickness = 0.0f;
    float tabWidth = 0.0f;
};

struct GlyphMetrics
{
    float width = 0.0f;
    float height = 0.0f;
    float horizontalBearingX = 0.0f;
    float horizontalBearingY = 0.0f;
    float horizontalAdvance = 0.0f;
};

struct GlyphRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

struct GlyphMarshallingStruct
{
    uint32_t index = 0;
    GlyphMetrics metrics;
    GlyphRect glyphRect;
    float scale = 0.0f;
    int32_t atlasIndex = 0;
};
static_assert(sizeof(GlyphMarshallingStruct) == 48, "the glyph record crosses to scripts by address");

struct GlyphValueRecord
{
    float xPlacement = 0.0f;
    float yPlacement = 0.0f;
    float xAdvance = 0.0f;
    float yAdvance = 0.0f;
};

struct GlyphAdjustmentRecord
{
    uint32_t glyphIndex = 0;
    GlyphValueRecord glyphValueRecord;
};

struct GlyphPairAdjustmentRecord
{
    GlyphAdjustmentRecord firstAdjustmentRecord;
    GlyphAdjustmentRecord secondAdjustmentRecord;
};
static_assert(sizeof(GlyphPairAdjustmentRecord) == 40, "pair records cross to scripts by address");

enum GlyphPackingMode : int32_t
{
    kPackBestShortSideFit = 0,
    kPackBestLongSideFit = 1,
    kPackBestAreaFit = 2,
    kPackBottomLeftRule = 3,
    kPackContactPointRule = 4,
};

enum GlyphRenderMode : int32_t
{
    kRenderSmoothHinted = 4121,
    kRenderSmooth = 4117,
    kRenderRasterHinted = 4122,
    kRenderRaster = 4118,
    kRenderSDF = 4138,
    kRenderSDF8 = 8234,
    kRenderSDF16 = 16426,
    kRenderSDF32 = 32810,
    kRenderSDFAAHinted = 4169,
    kRenderSDFAA = 4165,
};

enum FontEngineError : int32_t
{
    kFontEngineSuccess = 0,
    kFontEngineNoFont = 4,
    kFontEngineNoKerning = 8,
    kFontEngineLibraryFailed = 33,
    kFontEngineEmptyCacheEntry = 35,
    kFontEngineNoFace = 41,
};

// A caller's rectangle list: its array, the number of rectangles in use and the
// array's length, which no placement writes past.
struct GlyphRectList
{
    GlyphRect* rects = nullptr;
    int32_t* count = nullptr;
    int32_t capacity = 0;
};

namespace FontEngine
{
int32_t InitFontEngine();
int32_t LoadFontFace(TextRendering::Font* font, int32_t pointSize);
// Closes the face cached for a font as the font is destroyed: no later call can
// name that font again, and its face and data copy would stay to the end.
void ReleaseFontFace(int32_t fontInstanceID);
int32_t GetFaceInfo(FaceInfo& info);
uint32_t GetGlyphIndex(uint32_t unicode);
bool TryGetGlyphWithUnicodeValue(uint32_t unicode, uint32_t loadFlags, GlyphMarshallingStruct& glyph);
bool TryGetGlyphWithIndexValue(uint32_t index, uint32_t loadFlags, GlyphMarshallingStruct& glyph);
int32_t GetGlyphPairAdjustmentTable(const uint32_t* indexes, int32_t indexCount,
    dynamic_array<GlyphPairAdjustmentRecord>& records, int32_t& count);

bool TryPackGlyph(GlyphMarshallingStruct& glyph, int32_t padding, int32_t packingMode, int32_t renderMode,
    int32_t atlasWidth, int32_t atlasHeight, GlyphRectList freeRects, GlyphRectList usedRects);

int32_t RenderGlyphsToTexture(const GlyphMarshallingStruct* glyphs, int32_t count, int32_t padding,
    int32_t renderMode, Texture2D* texture);
bool TryAddGlyphToTexture(uint32_t index, int32_t padding, int32_t packingMode, GlyphRectList freeRects,
    GlyphRectList usedRects, int32_t renderMode, Texture2D* texture, GlyphMarshallingStruct& glyph);
bool TryAddGlyphsToTexture(const uint32_t* indexes, int32_t padding, int32_t packingMode, GlyphRectList freeRects,
    GlyphRectList usedRects, int32_t renderMode, Texture2D* texture, GlyphMarshallingStruct* glyphs,
    int32_t glyphCapacity, int32_t& glyphCount);
void ResetAtlasTexture(Texture2D* texture);

// Distance fields written into an atlas of `atlasWidth` bytes per row.
void GenerateSampledDistanceField(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int32_t x, int32_t y,
    const uint8_t* source, int32_t columns, int32_t rows, int32_t sourceWidth, int32_t sourceRows, int32_t factor,
    int32_t padding);
// The same from a 1-bit source of `wordsPerRow` words a row: texel l of row k is bit
// (l % 64) of word k * wordsPerRow + l / 64.
void GenerateSampledDistanceFieldFromBits(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int32_t x, int32_t y,
    const uint64_t* bits, int32_t wordsPerRow, int32_t columns, int32_t rows, int32_t sourceWidth, int32_t sourceRows,
    int32_t factor, int32_t padding);
void GenerateAntiAliasedDistanceField(uint8_t* atlas, int64_t atlasSize, int32_t atlasWidth, int32_t x, int32_t y,
    const uint8_t* coverage, int32_t width, int32_t rows, int32_t padding);
float EdgeDistance(float gx, float gy, float a);

// The last error code and the current point size (for tests and the tools).
int32_t GetLastErrorCode();
int32_t GetCurrentPointSize();
} // namespace FontEngine
} // namespace TextCore
