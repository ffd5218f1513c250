/*
 * Carries script calls on fonts and glyphs to the engine's internal calls and registers the types
 * involved with the script runtime. Glyph objects and lists are flattened into static arrays, the
 * engine reads and rewrites those arrays and the counts passed by address, and the results become
 * Glyph objects and list entries again. The buffers must exist before use, so the methods that
 * need them call EnsureBuffers first. Since the calls share these buffers, one call must be done
 * with them before the next one starts. The registration function at the end ties the C++ members
 * to the names scripts use.
 */
#include "ScriptAPI/TextCoreModule/FontEngine.h"

#include <algorithm>

namespace SedgeEngine
{
namespace TextCore
{
namespace LowLevel
{
namespace
{
// Each entry pairs a C++ function type with the signature string of an internal call. The two must
// agree parameter by parameter: a & in the string is a pointer here, and an array is a
// System::Array*. The first () on an entry yields the function and the second calls it, hence
// s_Initialize()().
sr::InternalCall<int32_t (*)()> s_Initialize("SedgeEngine.TextCore.LowLevel.FontEngine::InitializeFontEngine_Internal()");
sr::InternalCall<int32_t (*)(System::Object*, int32_t)> s_LoadFontFace(
    "SedgeEngine.TextCore.LowLevel.FontEngine::LoadFontFace_With_Size_FromFont_Internal(SedgeEngine.Font,System.Int32)");
sr::InternalCall<int32_t (*)(FaceInfo*)> s_GetFaceInfo(
    "SedgeEngine.TextCore.LowLevel.FontEngine::GetFaceInfo_Internal(SedgeEngine.TextCore.FaceInfo&)");
sr::InternalCall<uint32_t (*)(uint32_t)> s_GetGlyphIndex("SedgeEngine.TextCore.LowLevel.FontEngine::GetGlyphIndex(System.UInt32)");
sr::InternalCall<bool (*)(uint32_t, GlyphLoadFlags, GlyphMarshallingStruct*)> s_TryGetGlyphWithUnicodeValue(
    "SedgeEngine.TextCore.LowLevel.FontEngine::TryGetGlyphWithUnicodeValue_Internal(System.UInt32,"
    "SedgeEngine.TextCore.LowLevel.GlyphLoadFlags,SedgeEngine.TextCore.LowLevel.GlyphMarshallingStruct&)");
sr::InternalCall<bool (*)(uint32_t, GlyphLoadFlags, GlyphMarshallingStruct*)> s_TryGetGlyphWithIndexValue(
    "SedgeEngine.TextCore.LowLevel.FontEngine::TryGetGlyphWithIndexValue_Internal(System.UInt32,"
    "SedgeEngine.TextCore.LowLevel.GlyphLoadFlags,SedgeEngine.TextCore.LowLevel.GlyphMarshallingStruct&)");
// Both int32_t pointers are in-out counts: each goes in as the number of valid rectangles in the
// array before it and comes out as the new number.
sr::InternalCall<bool (*)(GlyphMarshallingStruct*, int32_t, GlyphPackingMode, GlyphRenderMode, int32_t, int32_t,
    System::Array*, int32_t*, System::Array*, int32_t*)>
    s_TryPackGlyph("SedgeEngine.TextCore.LowLevel.FontEngine::TryPackGlyphInAtlas_Internal("
                   "SedgeEngine.TextCore.LowLevel.GlyphMarshallingStruct&,System.Int32,"
                   "SedgeEngine.TextCore.LowLevel.GlyphPackingMode,SedgeEngine.TextCore.LowLevel.GlyphRenderMode,"
                   "System.Int32,System.Int32,SedgeEngine.TextCore.GlyphRect[],System.Int32&,"
                   "SedgeEngine.TextCore.GlyphRect[],System.Int32&)");
// The first int32_t is the number of glyphs to read, which the array's length can't tell because
// the buffer may be longer. The second is the padding.
sr::InternalCall<int32_t (*)(System::Array*, int32_t, int32_t, GlyphRenderMode, System::Object*)> s_RenderGlyphs(
    "SedgeEngine.TextCore.LowLevel.FontEngine::RenderGlyphsToTexture_Internal("
    "SedgeEngine.TextCore.LowLevel.GlyphMarshallingStruct[],System.Int32,System.Int32,"
    "SedgeEngine.TextCore.LowLevel.GlyphRenderMode,SedgeEngine.Texture2D)");
sr::InternalCall<bool (*)(uint32_t, int32_t, GlyphPackingMode, System::Array*, int32_t*, System::Array*, int32_t*,
    GlyphRenderMode, System::Object*, GlyphMarshallingStruct*)>
    s_TryAddGlyph("SedgeEngine.TextCore.LowLevel.FontEngine::TryAddGlyphToTexture_Internal(System.UInt32,System.Int32,"
                  "SedgeEngine.TextCore.LowLevel.GlyphPackingMode,SedgeEngine.TextCore.GlyphRect[],System.Int32&,"
                  "SedgeEngine.TextCore.GlyphRect[],System.Int32&,SedgeEngine.TextCore.LowLevel.GlyphRenderMode,"
                  "SedgeEngine.Texture2D,SedgeEngine.TextCore.LowLevel.GlyphMarshallingStruct&)");
// Three counts go in and come out: free rectangles, used rectangles and, last, glyphs. The last
// one holds the number of indexes on entry and the number of filled output structs on return.
sr::InternalCall<bool (*)(System::Array*, int32_t, GlyphPackingMode, System::Array*, int32_t*, System::Array*,
    int32_t*, GlyphRenderMode, System::Object*, System::Array*, int32_t*)>
    s_TryAddGlyphs("SedgeEngine.TextCore.LowLevel.FontEngine::TryAddGlyphsToTexture_Internal(System.UInt32[],"
                   "System.Int32,SedgeEngine.TextCore.LowLevel.GlyphPackingMode,SedgeEngine.TextCore.GlyphRect[],"
                   "System.Int32&,SedgeEngine.TextCore.GlyphRect[],System.Int32&,"
                   "SedgeEngine.TextCore.LowLevel.GlyphRenderMode,SedgeEngine.Texture2D,"
                   "SedgeEngine.TextCore.LowLevel.GlyphMarshallingStruct[],System.Int32&)");
// A result of 0 means success to GetGlyphPairAdjustmentTable; the last pointer receives the number
// of records written.
sr::InternalCall<int32_t (*)(System::Array*, System::Array*, int32_t*)> s_GetPairTable(
    "SedgeEngine.TextCore.LowLevel.FontEngine::GetGlyphPairAdjustmentTable_Internal(System.UInt32[],"
    "SedgeEngine.TextCore.LowLevel.GlyphPairAdjustmentRecord[],System.Int32&)");
sr::InternalCall<void (*)(System::Object*)> s_ResetAtlas(
    "SedgeEngine.TextCore.LowLevel.FontEngine::ResetAtlasTexture(SedgeEngine.Texture2D)");

// The smallest power of two not below v.
int32_t NextPowerOfTwo(int32_t v)
{
    int32_t p = 1;
    // The second test stops at 1 << 30, since one more shift would overflow int32_t. Values of 1
    // or less give 1, 16 gives 16 and 17 gives 32.
    while (p < v && p < (1 << 30))
        p <<= 1;
    return p;
}

// Raises the script runtime's null reference error for a null pointer and otherwise hands the
// pointer back, so the check can sit inside an expression such as NotNull(list)->get_Count().
template<class T>
T* NotNull(T* reference)
{
    if (reference == nullptr)
        sr::RaiseNullReference();
    return reference;
}

// The class constructor's buffers, made on first use when called from native code.
void EnsureBuffers()
{
    // s_Glyphs stands for the whole set: StaticConstructor assigns it after the other arrays it
    // allocates, so a non-null value means those exist too. The test matters because a second run
    // would swap grown buffers for ones of 16 and drop the pair table.
    if (FontEngine::s_Glyphs == nullptr)
        FontEngine::StaticConstructor();
}

// Both rectangle buffers hold F + U + extra rectangles at least.
void CopyListsIn(RectList* freeRects, RectList* usedRects, int32_t extra)
{
    // Both lists are checked before a buffer is touched, which is why the callers can use them
    // unchecked afterwards.
    const int32_t F = NotNull(freeRects)->get_Count(), U = NotNull(usedRects)->get_Count();
    const int32_t needed = F + U + extra;
    // If either buffer is short, both are replaced, which keeps their lengths equal. The old
    // contents need no copying, because the lists are the source and are written in below.
    if (FontEngine::s_FreeGlyphRects->get_Length() < needed || FontEngine::s_UsedGlyphRects->get_Length() < needed)
    {
        // With 3 free, 5 used and 20 extra, needed is 28 and the new length is 32. The + 1 leaves
        // at least one spare slot, so a needed of 32 gives 64.
        const int32_t length = NextPowerOfTwo(needed + 1);
        FontEngine::s_FreeGlyphRects = sr::Array<GlyphRect>::New(length);
        FontEngine::s_UsedGlyphRects = sr::Array<GlyphRect>::New(length);
    }
    // One pass serves both lists, so i is tested against each count. Slots past F and U keep
    // whatever an earlier call left there, so the counts must travel with the arrays.
    for (int32_t i = 0; i < std::max(F, U); ++i)
    {
        if (i < F)
            FontEngine::s_FreeGlyphRects->data()[i] = freeRects->get_Item(i);
        if (i < U)
            FontEngine::s_UsedGlyphRects->data()[i] = usedRects->get_Item(i);
    }
}

// Replaces the contents of both lists with the first F free and the first U used rectangles of the
// buffers. F and U are the counts as the engine left them, which can differ from the lists' own.
// The pointers aren't checked here because CopyListsIn has already done so.
void CopyListsOut(RectList* freeRects, RectList* usedRects, int32_t F, int32_t U)
{
    freeRects->Clear();
    usedRects->Clear();
    for (int32_t i = 0; i < std::max(F, U); ++i)
    {
        if (i < F)
            freeRects->Add(FontEngine::s_FreeGlyphRects->data()[i]);
        if (i < U)
            usedRects->Add(FontEngine::s_UsedGlyphRects->data()[i]);
    }
}
} // namespace

// Flattens a Glyph into the struct that the engine reads; a null glyph raises the null reference
// error. The braces fill members by position, so their order must follow the declaration of
// GlyphMarshallingStruct. The Glyph constructor that takes this struct does the reverse.
GlyphMarshallingStruct GlyphMarshallingStruct::FromGlyph(Glyph* glyph)
{
    NotNull(glyph);
    return GlyphMarshallingStruct{glyph->m_Index, glyph->m_Metrics, glyph->m_GlyphRect, glyph->m_Scale, glyph->m_AtlasIndex};
}

// Puts fresh arrays of 16 in place of the current ones, whatever size those had grown to. An array
// handed to a caller earlier is then no longer the shared buffer.
void FontEngine::StaticConstructor()
{
    s_GlyphIndexes_MarshallingArray = sr::Array<uint32_t>::New(16);
    s_GlyphMarshallingStruct_IN = sr::Array<GlyphMarshallingStruct>::New(16);
    s_GlyphMarshallingStruct_OUT = sr::Array<GlyphMarshallingStruct>::New(16);
    s_FreeGlyphRects = sr::Array<GlyphRect>::New(16);
    s_UsedGlyphRects = sr::Array<GlyphRect>::New(16);
    s_Glyphs = sr::Array<Glyph*>::New(16);
    // The pair table starts as null because its size depends on the square of the index count;
    // GetGlyphPairAdjustmentTable allocates it on demand.
    s_GlyphPairAdjustmentRecords = nullptr;
}

int32_t FontEngine::InitializeFontEngine()
{
    return s_Initialize()();
}

// No face handle comes back, only the engine's int32_t result. GetFaceInfo and the glyph lookups
// take no font argument, so the font they answer for is state held by the engine.
int32_t FontEngine::LoadFontFace(SedgeEngine::Object* font, int32_t pointSize)
{
    return s_LoadFontFace()(font, pointSize);
}

FaceInfo FontEngine::GetFaceInfo()
{
    // The engine fills this local through its address, and the caller gets a copy. The int32_t
    // result of the call is not passed on.
    FaceInfo info{};
    s_GetFaceInfo()(&info);
    return info;
}

uint32_t FontEngine::GetGlyphIndex(uint32_t unicode)
{
    return s_GetGlyphIndex()(unicode);
}

// The engine fills a local struct, and a Glyph object is made only when it reports success. The
// out parameter is assigned on both paths, so its old value never survives the call.
bool FontEngine::TryGetGlyphWithUnicodeValue(uint32_t unicode, GlyphLoadFlags flags, sr::Out<Glyph*> glyph)
{
    GlyphMarshallingStruct g{};
    if (s_TryGetGlyphWithUnicodeValue()(unicode, flags, &g))
    {
        glyph = sr::New<Glyph>(g);
        return true;
    }
    glyph = nullptr;
    return false;
}

// Takes the same path as TryGetGlyphWithUnicodeValue, but looks the glyph up by its index in the
// font instead of by character code.
bool FontEngine::TryGetGlyphWithIndexValue(uint32_t index, GlyphLoadFlags flags, sr::Out<Glyph*> glyph)
{
    GlyphMarshallingStruct g{};
    if (s_TryGetGlyphWithIndexValue()(index, flags, &g))
    {
        glyph = sr::New<Glyph>(g);
        return true;
    }
    glyph = nullptr;
    return false;
}

// Asks the engine to place one existing glyph, working on copies of the glyph and of both lists.
// When the engine returns false, the early return leaves the caller's glyph and lists as they
// were.
bool FontEngine::TryPackGlyphInAtlas(Glyph* glyph, int32_t padding, GlyphPackingMode packingMode,
    GlyphRenderMode renderMode, int32_t width, int32_t height, RectList* freeRects, RectList* usedRects)
{
    EnsureBuffers();
    GlyphMarshallingStruct g = GlyphMarshallingStruct::FromGlyph(glyph);
    CopyListsIn(freeRects, usedRects, 0);
    // These locals are passed by address and changed by the engine, so after the call they count
    // the rectangles in the buffers and not those in the lists.
    int32_t F = freeRects->get_Count(), U = usedRects->get_Count();
    if (!s_TryPackGlyph()(&g, padding, packingMode, renderMode, width, height, s_FreeGlyphRects, &F, s_UsedGlyphRects, &U))
        return false;
    // Only the rectangle is taken back from g. The glyph keeps its index, metrics, scale and atlas
    // index.
    glyph->m_GlyphRect = g.glyphRect;
    CopyListsOut(freeRects, usedRects, F, U);
    return true;
}

// Sends a whole list of glyphs to be drawn in one internal call and returns the engine's int32_t
// unchanged. The structs are input only: nothing is copied back into the Glyph objects.
int32_t FontEngine::RenderGlyphsToTexture(System::Collections::Generic::List<Glyph*>* glyphs, int32_t padding,
    GlyphRenderMode renderMode, SedgeEngine::Object* texture)
{
    EnsureBuffers();
    const int32_t n = NotNull(glyphs)->get_Count();
    // Up to 16 glyphs fit the first buffer; 17 make one of 32. Old contents can be dropped because
    // the first n slots are filled again below.
    if (s_GlyphMarshallingStruct_IN->get_Length() < n)
        s_GlyphMarshallingStruct_IN = sr::Array<GlyphMarshallingStruct>::New(NextPowerOfTwo(n + 1));
    // A null entry raises the null reference error inside FromGlyph, before the engine is called,
    // so no part of the list is drawn in that case.
    for (int32_t i = 0; i < n; ++i)
        s_GlyphMarshallingStruct_IN->data()[i] = GlyphMarshallingStruct::FromGlyph(glyphs->get_Item(i));
    return s_RenderGlyphs()(s_GlyphMarshallingStruct_IN, n, padding, renderMode, texture);
}

// Adds one glyph by index and returns it as a new object. The rectangle lists are rewritten only
// on success; on failure the out parameter is null and the lists keep their contents.
bool FontEngine::TryAddGlyphToTexture(uint32_t index, int32_t padding, GlyphPackingMode packingMode,
    RectList* freeRects, RectList* usedRects, GlyphRenderMode renderMode, SedgeEngine::Object* texture,
    sr::Out<Glyph*> glyph)
{
    EnsureBuffers();
    CopyListsIn(freeRects, usedRects, 0);
    int32_t F = freeRects->get_Count(), U = usedRects->get_Count();
    GlyphMarshallingStruct g{};
    if (!s_TryAddGlyph()(index, padding, packingMode, s_FreeGlyphRects, &F, s_UsedGlyphRects, &U, renderMode, texture, &g))
    {
        glyph = nullptr;
        return false;
    }
    glyph = sr::New<Glyph>(g);
    CopyListsOut(freeRects, usedRects, F, U);
    return true;
}

// Adds many glyphs in one call. Unlike the single-glyph version it rewrites the rectangle lists
// even when the result is false, because some of the glyphs may have been placed, and the caller
// has to keep those rectangles.
bool FontEngine::TryAddGlyphsToTexture(System::Collections::Generic::List<uint32_t>* indexes, int32_t padding,
    GlyphPackingMode packingMode, RectList* freeRects, RectList* usedRects, GlyphRenderMode renderMode,
    SedgeEngine::Object* texture, sr::Out<sr::Array<Glyph*>*> glyphs)
{
    EnsureBuffers();
    // Set before the checks, so the early return below hands back null and not an array from an
    // earlier call.
    glyphs = nullptr;
    if (indexes == nullptr || indexes->get_Count() == 0)
        return false;
    const int32_t G = indexes->get_Count();
    if (s_GlyphIndexes_MarshallingArray->get_Length() < G)
        s_GlyphIndexes_MarshallingArray = sr::Array<uint32_t>::New(NextPowerOfTwo(G + 1));
    // A null or empty index list has already returned false by now, so null rectangle lists raise
    // an error only when there is something to add.
    const int32_t F = NotNull(freeRects)->get_Count(), U = NotNull(usedRects)->get_Count();
    // Passing G as extra leaves room for the engine to append a rectangle for each glyph it
    // places.
    CopyListsIn(freeRects, usedRects, G);
    if (s_GlyphMarshallingStruct_OUT->get_Length() < G)
        s_GlyphMarshallingStruct_OUT = sr::Array<GlyphMarshallingStruct>::New(NextPowerOfTwo(G + 1));
    for (int32_t i = 0; i < G; ++i)
        s_GlyphIndexes_MarshallingArray->data()[i] = indexes->get_Item(i);
    // The engine overwrites these three. count goes in as the number of indexes and comes out as
    // the number of glyphs placed: 4 indexes with room for 3 glyphs would come back as 3.
    int32_t freeCount = F, usedCount = U, count = G;
    const bool result = s_TryAddGlyphs()(s_GlyphIndexes_MarshallingArray, padding, packingMode, s_FreeGlyphRects,
        &freeCount, s_UsedGlyphRects, &usedCount, renderMode, texture, s_GlyphMarshallingStruct_OUT, &count);
    // The comparison is <= because the terminator needs slot count as well: 15 glyphs fit an array
    // of 16, while 16 glyphs make a new one of 32.
    if (s_Glyphs->get_Length() <= count)
        s_Glyphs = sr::Array<Glyph*>::New(NextPowerOfTwo(count + 1));
    // The array is reused and usually longer than count, so this null marks the end. Slots after
    // it may still hold glyphs from an earlier, larger call.
    s_Glyphs->data()[count] = nullptr;
    freeRects->Clear();
    usedRects->Clear();
    // Runs to the largest of the three counts and tests each one, so a single pass makes the Glyph
    // objects and refills both lists.
    for (int32_t i = 0; i < std::max({freeCount, usedCount, count}); ++i)
    {
        if (i < count)
            s_Glyphs->data()[i] = sr::New<Glyph>(s_GlyphMarshallingStruct_OUT->data()[i]);
        if (i < freeCount)
            freeRects->Add(s_FreeGlyphRects->data()[i]);
        if (i < usedCount)
            usedRects->Add(s_UsedGlyphRects->data()[i]);
    }
    // The caller gets the shared buffer itself and not a copy. The next call that adds glyphs may
    // overwrite it, so the entries should be read or copied before then.
    glyphs = s_Glyphs;
    return result;
}

// Returns the shared table of pair records for the given glyph indexes, or null when the engine
// reports an error. A null index array raises the null reference error.
sr::Array<GlyphPairAdjustmentRecord>* FontEngine::GetGlyphPairAdjustmentTable(sr::Array<uint32_t>* indexes)
{
    EnsureBuffers();
    const int32_t n = NotNull(indexes)->get_Length();
    // There is one slot for each ordered pair, so 3 indexes need 9 records. This buffer grows to
    // exactly n * n and never shrinks: a later call with 2 indexes reuses the 9 records and
    // returns an array of 9.
    if (s_GlyphPairAdjustmentRecords == nullptr || s_GlyphPairAdjustmentRecords->get_Length() < n * n)
        s_GlyphPairAdjustmentRecords = sr::Array<GlyphPairAdjustmentRecord>::New(n * n);
    int32_t count = 0;
    if (s_GetPairTable()(indexes, s_GlyphPairAdjustmentRecords, &count) != 0)
        return nullptr;
    // The engine writes only the first count records, and the rest may date from an earlier call.
    // Clearing up to the full length, beyond n * n if the buffer is longer, lets a caller take a
    // zero record as unused. The max keeps a negative count from indexing before the array.
    for (int32_t i = std::max(count, 0); i < s_GlyphPairAdjustmentRecords->get_Length(); ++i)
        s_GlyphPairAdjustmentRecords->data()[i] = GlyphPairAdjustmentRecord{};
    return s_GlyphPairAdjustmentRecords;
}

// Passes only the texture on. The static buffers and the rectangle lists held by callers are
// untouched, so those lists have to be reset separately.
void FontEngine::ResetAtlasTexture(SedgeEngine::Object* texture)
{
    s_ResetAtlas()(texture);
}
} // namespace LowLevel

// Copies the struct member by member into a new script object. It is defined here because the
// header declares Glyph while GlyphMarshallingStruct is still an incomplete type.
Glyph::Glyph(const LowLevel::GlyphMarshallingStruct& g)
    : m_Index(g.index), m_Metrics(g.metrics), m_GlyphRect(g.glyphRect), m_Scale(g.scale), m_AtlasIndex(g.atlasIndex)
{
}
} // namespace TextCore

// Describes the types above to the script runtime. The strings are the names seen from scripts and
// must match the type names inside the internal call signatures, so renaming a C++ member leaves
// scripts unaffected as long as its string stays.
void RegisterTextCoreFontEngine(sr::Image* image)
{
    using namespace TextCore;
    using namespace TextCore::LowLevel;
    sr::DefineValueType<GlyphMetrics>(image, "SedgeEngine.TextCore", "GlyphMetrics")
        .Flags(sr::kClassSerializable)
        .Field("m_Width", &GlyphMetrics::m_Width)
        .Field("m_Height", &GlyphMetrics::m_Height)
        .Field("m_HorizontalBearingX", &GlyphMetrics::m_HorizontalBearingX)
        .Field("m_HorizontalBearingY", &GlyphMetrics::m_HorizontalBearingY)
        .Field("m_HorizontalAdvance", &GlyphMetrics::m_HorizontalAdvance)
        .Method<&GlyphMetrics::get_width>("get_width")
        .Method<&GlyphMetrics::get_height>("get_height")
        .Method<&GlyphMetrics::get_horizontalBearingX>("get_horizontalBearingX")
        .Method<&GlyphMetrics::get_horizontalBearingY>("get_horizontalBearingY")
        .Method<&GlyphMetrics::get_horizontalAdvance>("get_horizontalAdvance");
    sr::DefineValueType<GlyphRect>(image, "SedgeEngine.TextCore", "GlyphRect")
        .Flags(sr::kClassSerializable)
        .Field("m_X", &GlyphRect::m_X)
        .Field("m_Y", &GlyphRect::m_Y)
        .Field("m_Width", &GlyphRect::m_Width)
        .Field("m_Height", &GlyphRect::m_Height)
        .Method<&GlyphRect::get_x>("get_x")
        .Method<&GlyphRect::get_y>("get_y")
        .Method<&GlyphRect::get_width>("get_width")
        .Method<&GlyphRect::get_height>("get_height")
        .Method<&GlyphRect::get_zero>("get_zero");
    sr::DefineClass<Glyph, System::Object>(image, "SedgeEngine.TextCore", "Glyph")
        .Flags(sr::kClassSerializable)
        .Field("m_Index", &Glyph::m_Index)
        .Field("m_Metrics", &Glyph::m_Metrics)
        .Field("m_GlyphRect", &Glyph::m_GlyphRect)
        .Field("m_Scale", &Glyph::m_Scale)
        .Field("m_AtlasIndex", &Glyph::m_AtlasIndex)
        .Method<&Glyph::get_index>("get_index")
        .Method<&Glyph::set_index>("set_index")
        .Method<&Glyph::get_metrics>("get_metrics")
        .Method<&Glyph::set_metrics>("set_metrics")
        .Method<&Glyph::get_glyphRect>("get_glyphRect")
        .Method<&Glyph::set_glyphRect>("set_glyphRect")
        .Method<&Glyph::get_scale>("get_scale")
        .Method<&Glyph::set_scale>("set_scale")
        .Method<&Glyph::get_atlasIndex>("get_atlasIndex")
        .Method<&Glyph::set_atlasIndex>("set_atlasIndex");
    // Only the flags listed here get a script name; the C++ enum has more values than these four.
    sr::DefineEnum<GlyphLoadFlags>(image, "SedgeEngine.TextCore.LowLevel", "GlyphLoadFlags")
        .EnumValue("LOAD_DEFAULT", GlyphLoadFlags::LOAD_DEFAULT)
        .EnumValue("LOAD_NO_HINTING", GlyphLoadFlags::LOAD_NO_HINTING)
        .EnumValue("LOAD_RENDER", GlyphLoadFlags::LOAD_RENDER)
        .EnumValue("LOAD_COMPUTE_METRICS", GlyphLoadFlags::LOAD_COMPUTE_METRICS);
    sr::DefineEnum<GlyphPackingMode>(image, "SedgeEngine.TextCore.LowLevel", "GlyphPackingMode")
        .EnumValue("BestShortSideFit", GlyphPackingMode::BestShortSideFit)
        .EnumValue("BestLongSideFit", GlyphPackingMode::BestLongSideFit)
        .EnumValue("BestAreaFit", GlyphPackingMode::BestAreaFit)
        .EnumValue("BottomLeftRule", GlyphPackingMode::BottomLeftRule)
        .EnumValue("ContactPointRule", GlyphPackingMode::ContactPointRule);
    sr::DefineEnum<GlyphRenderMode>(image, "SedgeEngine.TextCore.LowLevel", "GlyphRenderMode")
        .EnumValue("SMOOTH_HINTED", GlyphRenderMode::SMOOTH_HINTED)
        .EnumValue("SMOOTH", GlyphRenderMode::SMOOTH)
        .EnumValue("RASTER_HINTED", GlyphRenderMode::RASTER_HINTED)
        .EnumValue("RASTER", GlyphRenderMode::RASTER)
        .EnumValue("SDF", GlyphRenderMode::SDF)
        .EnumValue("SDF8", GlyphRenderMode::SDF8)
        .EnumValue("SDF16", GlyphRenderMode::SDF16)
        .EnumValue("SDF32", GlyphRenderMode::SDF32)
        .EnumValue("SDFAA_HINTED", GlyphRenderMode::SDFAA_HINTED)
        .EnumValue("SDFAA", GlyphRenderMode::SDFAA);
    // This and the three record types below are registered with their fields alone, without
    // accessor methods.
    sr::DefineValueType<GlyphMarshallingStruct>(image, "SedgeEngine.TextCore.LowLevel", "GlyphMarshallingStruct")
        .Field("index", &GlyphMarshallingStruct::index)
        .Field("metrics", &GlyphMarshallingStruct::metrics)
        .Field("glyphRect", &GlyphMarshallingStruct::glyphRect)
        .Field("scale", &GlyphMarshallingStruct::scale)
        .Field("atlasIndex", &GlyphMarshallingStruct::atlasIndex);
    sr::DefineValueType<GlyphValueRecord>(image, "SedgeEngine.TextCore.LowLevel", "GlyphValueRecord")
        .Field("m_XPlacement", &GlyphValueRecord::m_XPlacement)
        .Field("m_YPlacement", &GlyphValueRecord::m_YPlacement)
        .Field("m_XAdvance", &GlyphValueRecord::m_XAdvance)
        .Field("m_YAdvance", &GlyphValueRecord::m_YAdvance);
    sr::DefineValueType<GlyphAdjustmentRecord>(image, "SedgeEngine.TextCore.LowLevel", "GlyphAdjustmentRecord")
        .Field("m_GlyphIndex", &GlyphAdjustmentRecord::m_GlyphIndex)
        .Field("m_GlyphValueRecord", &GlyphAdjustmentRecord::m_GlyphValueRecord);
    sr::DefineValueType<GlyphPairAdjustmentRecord>(image, "SedgeEngine.TextCore.LowLevel", "GlyphPairAdjustmentRecord")
        .Field("m_FirstAdjustmentRecord", &GlyphPairAdjustmentRecord::m_FirstAdjustmentRecord)
        .Field("m_SecondAdjustmentRecord", &GlyphPairAdjustmentRecord::m_SecondAdjustmentRecord);
    // Registering the class constructor lets the runtime create the buffers for script callers,
    // while EnsureBuffers covers native ones. The names in braces are the script parameter names
    // and follow the order of the C++ parameters, though they may be spelled differently, as with
    // glyphIndex for index.
    sr::DefineClass<FontEngine, System::Object>(image, "SedgeEngine.TextCore.LowLevel", "FontEngine")
        .ClassConstructor<&FontEngine::StaticConstructor>()
        .Method<&FontEngine::InitializeFontEngine>("InitializeFontEngine")
        .Method<&FontEngine::LoadFontFace>("LoadFontFace", {"font", "pointSize"})
        .Method<&FontEngine::GetFaceInfo>("GetFaceInfo")
        .Method<&FontEngine::GetGlyphIndex>("GetGlyphIndex", {"unicode"})
        .Method<&FontEngine::TryGetGlyphWithUnicodeValue>("TryGetGlyphWithUnicodeValue", {"unicode", "flags", "glyph"})
        .Method<&FontEngine::TryGetGlyphWithIndexValue>("TryGetGlyphWithIndexValue", {"glyphIndex", "flags", "glyph"})
        .Method<&FontEngine::TryPackGlyphInAtlas>("TryPackGlyphInAtlas",
            {"glyph", "padding", "packingMode", "renderMode", "width", "height", "freeGlyphRects", "usedGlyphRects"})
        .Method<&FontEngine::RenderGlyphsToTexture>("RenderGlyphsToTexture", {"glyphs", "padding", "renderMode", "texture"})
        .Method<&FontEngine::TryAddGlyphToTexture>("TryAddGlyphToTexture",
            {"glyphIndex", "padding", "packingMode", "freeGlyphRects", "usedGlyphRects", "renderMode", "texture", "glyph"})
        .Method<&FontEngine::TryAddGlyphsToTexture>("TryAddGlyphsToTexture",
            {"glyphIndexes", "padding", "packingMode", "freeGlyphRects", "usedGlyphRects", "renderMode", "texture", "glyphs"})
        .Method<&FontEngine::GetGlyphPairAdjustmentTable>("GetGlyphPairAdjustmentTable", {"glyphIndexes"})
        .Method<&FontEngine::ResetAtlasTexture>("ResetAtlasTexture", {"texture"});
}
} // namespace SedgeEngine
