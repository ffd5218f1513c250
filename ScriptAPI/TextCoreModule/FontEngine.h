/*
 * Declares glyph data in two forms, and the static methods that move it between them. Glyph is a
 * script object that callers keep, while GlyphMarshallingStruct holds the same values in a fixed
 * layout that the engine reads and writes by address. FromGlyph converts one way and a Glyph
 * constructor the other. The methods share static buffers that are null until StaticConstructor
 * runs, and two of them return such a buffer directly, so a later call can change an array a
 * caller still holds.
 */
#pragma once
// "SedgeEngine.TextCoreModule.dll": the font engine for scripts (the static class
// SedgeEngine.TextCore.LowLevel.FontEngine) and its glyph value types. The
// wrappers turn glyph objects and lists into the flat arrays of the internal
// calls and keep static buffers that grow by powers of two, so that steady use
// allocates no new arrays.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Object.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"

namespace SedgeEngine
{
namespace TextCore
{
struct GlyphMetrics
{
    // These 20 bytes are part of the 48 asserted for GlyphMarshallingStruct, so a new or reordered
    // member changes what the engine reads.
    float m_Width, m_Height, m_HorizontalBearingX, m_HorizontalBearingY, m_HorizontalAdvance;
    float get_width() const { return m_Width; }
    float get_height() const { return m_Height; }
    float get_horizontalBearingX() const { return m_HorizontalBearingX; }
    float get_horizontalBearingY() const { return m_HorizontalBearingY; }
    float get_horizontalAdvance() const { return m_HorizontalAdvance; }
};

struct GlyphRect
{
    int32_t m_X, m_Y, m_Width, m_Height;
    int32_t get_x() const { return m_X; }
    int32_t get_y() const { return m_Y; }
    int32_t get_width() const { return m_Width; }
    int32_t get_height() const { return m_Height; }
    static GlyphRect get_zero() { return GlyphRect{0, 0, 0, 0}; }
};

namespace LowLevel
{
// Declared early so that the Glyph constructor can take it by reference; the full definition needs
// GlyphMetrics and GlyphRect and follows below.
struct GlyphMarshallingStruct;
}

struct Glyph : System::Object
{
    uint32_t m_Index;
    GlyphMetrics m_Metrics;
    GlyphRect m_GlyphRect;
    float m_Scale;
    int32_t m_AtlasIndex;

    // Scale starts at 1 and not 0, so a default glyph keeps its natural size; everything else is
    // zero.
    Glyph() : m_Index(0), m_Metrics{}, m_GlyphRect{}, m_Scale(1.0f), m_AtlasIndex(0) {}
    explicit Glyph(const LowLevel::GlyphMarshallingStruct& glyph);
    Glyph(uint32_t index, GlyphMetrics metrics, GlyphRect rect, float scale, int32_t atlasIndex)
        : m_Index(index), m_Metrics(metrics), m_GlyphRect(rect), m_Scale(scale), m_AtlasIndex(atlasIndex) {}

    uint32_t get_index() const { return m_Index; }
    void set_index(uint32_t v) { m_Index = v; }
    GlyphMetrics get_metrics() const { return m_Metrics; }
    void set_metrics(GlyphMetrics v) { m_Metrics = v; }
    GlyphRect get_glyphRect() const { return m_GlyphRect; }
    void set_glyphRect(GlyphRect v) { m_GlyphRect = v; }
    float get_scale() const { return m_Scale; }
    void set_scale(float v) { m_Scale = v; }
    int32_t get_atlasIndex() const { return m_AtlasIndex; }
    void set_atlasIndex(int32_t v) { m_AtlasIndex = v; }
};

namespace LowLevel
{
// Each value except 0 is a single bit, so flags can be combined: LOAD_NO_HINTING with LOAD_RENDER
// is 2 | 4 = 6. An enum class has no built-in | operator, so C++ code must cast to int32_t and
// back.
enum class GlyphLoadFlags : int32_t
{
    LOAD_DEFAULT = 0,
    LOAD_NO_SCALE = 1,
    LOAD_NO_HINTING = 2,
    LOAD_RENDER = 4,
    LOAD_NO_BITMAP = 8,
    LOAD_FORCE_AUTOHINT = 32,
    LOAD_MONOCHROME = 4096,
    LOAD_NO_AUTOHINT = 32768,
    LOAD_COMPUTE_METRICS = 2097152,
    LOAD_BITMAP_METRICS_ONLY = 4194304,
};

enum class GlyphPackingMode : int32_t
{
    BestShortSideFit = 0,
    BestLongSideFit = 1,
    BestAreaFit = 2,
    BottomLeftRule = 3,
    ContactPointRule = 4,
};

// The numbers are passed to the engine as they are and aren't consecutive, so they must not be
// renumbered or used as table indexes.
enum class GlyphRenderMode : int32_t
{
    SMOOTH_HINTED = 4121,
    SMOOTH = 4117,
    RASTER_HINTED = 4122,
    RASTER = 4118,
    SDF = 4138,
    SDF8 = 8234,
    SDF16 = 16426,
    SDF32 = 32810,
    SDFAA_HINTED = 4169,
    SDFAA = 4165,
};

struct GlyphMarshallingStruct
{
    uint32_t index;
    GlyphMetrics metrics;
    GlyphRect glyphRect;
    float scale;
    int32_t atlasIndex;
    static GlyphMarshallingStruct FromGlyph(Glyph* glyph);
};
// 4 for the index, 20 for the metrics, 16 for the rectangle, 4 for the scale and 4 for the atlas
// index make 48 with no padding. The check catches a change in size, but not two members of equal
// size trading places.
static_assert(sizeof(GlyphMarshallingStruct) == 48, "crosses to the engine by address");

struct GlyphValueRecord
{
    float m_XPlacement, m_YPlacement, m_XAdvance, m_YAdvance;
    float get_xPlacement() const { return m_XPlacement; }
    float get_yPlacement() const { return m_YPlacement; }
    float get_xAdvance() const { return m_XAdvance; }
    float get_yAdvance() const { return m_YAdvance; }
};

struct GlyphAdjustmentRecord
{
    uint32_t m_GlyphIndex;
    GlyphValueRecord m_GlyphValueRecord;
    uint32_t get_glyphIndex() const { return m_GlyphIndex; }
    GlyphValueRecord get_glyphValueRecord() const { return m_GlyphValueRecord; }
};

struct GlyphPairAdjustmentRecord
{
    GlyphAdjustmentRecord m_FirstAdjustmentRecord;
    GlyphAdjustmentRecord m_SecondAdjustmentRecord;
    GlyphAdjustmentRecord get_firstAdjustmentRecord() const { return m_FirstAdjustmentRecord; }
    GlyphAdjustmentRecord get_secondAdjustmentRecord() const { return m_SecondAdjustmentRecord; }
};
// Each half is a 4-byte glyph index and four floats, 20 bytes, so a pair takes 40.
static_assert(sizeof(GlyphPairAdjustmentRecord) == 40, "crosses to the engine by address");

using RectList = System::Collections::Generic::List<GlyphRect>;

// All state is static, so every caller works with the same buffers and calls must not overlap.
struct FontEngine : System::Object
{
    static inline sr::Array<uint32_t>* s_GlyphIndexes_MarshallingArray = nullptr;
    // Filled from Glyph objects for RenderGlyphsToTexture; the OUT array below is filled by the
    // engine for TryAddGlyphsToTexture.
    static inline sr::Array<GlyphMarshallingStruct>* s_GlyphMarshallingStruct_IN = nullptr;
    static inline sr::Array<GlyphMarshallingStruct>* s_GlyphMarshallingStruct_OUT = nullptr;
    static inline sr::Array<GlyphRect>* s_FreeGlyphRects = nullptr;
    static inline sr::Array<GlyphRect>* s_UsedGlyphRects = nullptr;
    // Kept longer than the number of glyphs returned, to leave a slot for the closing null.
    static inline sr::Array<Glyph*>* s_Glyphs = nullptr;
    static inline sr::Array<GlyphPairAdjustmentRecord>* s_GlyphPairAdjustmentRecords = nullptr;

    static void StaticConstructor();

    static int32_t InitializeFontEngine();
    static int32_t LoadFontFace(SedgeEngine::Object* font, int32_t pointSize);
    static SedgeEngine::TextCore::FaceInfo GetFaceInfo();
    static uint32_t GetGlyphIndex(uint32_t unicode);
    static bool TryGetGlyphWithUnicodeValue(uint32_t unicode, GlyphLoadFlags flags, sr::Out<Glyph*> glyph);
    static bool TryGetGlyphWithIndexValue(uint32_t index, GlyphLoadFlags flags, sr::Out<Glyph*> glyph);
    // On success updates the glyph's rectangle and both lists in place; neither list may be null.
    static bool TryPackGlyphInAtlas(Glyph* glyph, int32_t padding, GlyphPackingMode packingMode,
        GlyphRenderMode renderMode, int32_t width, int32_t height, RectList* freeRects, RectList* usedRects);
    static int32_t RenderGlyphsToTexture(System::Collections::Generic::List<Glyph*>* glyphs, int32_t padding,
        GlyphRenderMode renderMode, SedgeEngine::Object* texture);
    static bool TryAddGlyphToTexture(uint32_t index, int32_t padding, GlyphPackingMode packingMode, RectList* freeRects,
        RectList* usedRects, GlyphRenderMode renderMode, SedgeEngine::Object* texture, sr::Out<Glyph*> glyph);
    // glyphs receives a null-terminated shared array whose length is not the glyph count, or null
    // when there are no indexes. A false result can still come with glyphs that were placed.
    static bool TryAddGlyphsToTexture(System::Collections::Generic::List<uint32_t>* indexes, int32_t padding,
        GlyphPackingMode packingMode, RectList* freeRects, RectList* usedRects, GlyphRenderMode renderMode,
        SedgeEngine::Object* texture, sr::Out<sr::Array<Glyph*>*> glyphs);
    // The result can be longer than the square of the index count; unused records at its end are
    // zero.
    static sr::Array<GlyphPairAdjustmentRecord>* GetGlyphPairAdjustmentTable(sr::Array<uint32_t>* indexes);
    static void ResetAtlasTexture(SedgeEngine::Object* texture);
};
} // namespace LowLevel
} // namespace TextCore

void RegisterTextCoreFontEngine(sr::Image* image);
} // namespace SedgeEngine
