// The internal calls of the script-side SedgeEngine.TextCore.LowLevel.FontEngine.
// Value types of the same layout cross by address; script arrays are viewed in
// place with their length as the bound no native list grows past; FaceInfo is
// converted because it holds strings; engine objects are reduced to the native
// objects behind their wrappers.
#include "Modules/TextCore/Native/FontEngine/FontEngineBindings.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
using namespace TextCore;

// A script array seen as elements of T: null or empty gives no elements.
template<class T>
struct ArrayView
{
    // Both members keep these defaults unless the constructor accepts the array, so a view is
    // either complete or empty. Callers can pass the length on as a bound without testing the
    // pointer first.
    T* data = nullptr;
    int32_t length = 0;
    explicit ArrayView(System::Array* array)
    {
        // The element size is checked along with the length: an array whose elements are not
        // sizeof(T) bytes wide is viewed as empty instead of being read with the wrong stride.
        if (array != nullptr && array->get_Length() > 0 && ScriptingArrayElementSize(array) == sizeof(T))
        {
            // This points into the script array's own storage, so whatever native code writes
            // through the view is seen by the script with no copy back.
            data = static_cast<T*>(array->Data());
            length = array->get_Length();
        }
    }
};

// The script-side FaceInfo: two strings, then seventeen numbers in one block.
struct ScriptFaceInfo
{
    // Both references are read on the way in and replaced on the way out by
    // FontEngine_GetFaceInfo_Internal, so they must stay ahead of the numbers, in the order the
    // script declares them.
    System::String* familyName;
    System::String* styleName;
    // Seventeen four-byte values make 68 bytes, the size both memcpy calls take from this array.
    int32_t numbers[17];
};

int32_t FontEngine_InitializeFontEngine_Internal()
{
    return FontEngine::InitFontEngine();
}

int32_t FontEngine_LoadFontFace_With_Size_FromFont_Internal(ScriptingObjectPtr font, int32_t pointSize)
{
    // The native error code goes back unchanged; the script-side wrapper is reduced to its native
    // Font here, so the engine proper handles no script objects.
    return FontEngine::LoadFontFace(NativeOrNull<TextRendering::Font>(font), pointSize);
}

// The struct is both input and output. Its present values are loaded into the native FaceInfo
// first, so a member that the engine leaves untouched returns to the script as it was.
int32_t FontEngine_GetFaceInfo_Internal(ScriptFaceInfo* script)
{
    FaceInfo info;
    info.familyName = MarshalledString(script->familyName).ToCore();
    info.styleName = MarshalledString(script->styleName).ToCore();
    // The copy starts at pointSize and runs on across the members behind it up to tabWidth. It
    // depends on their order matching the script's and on the layout asserted after this function.
    std::memcpy(&info.pointSize, script->numbers, sizeof(script->numbers));
    const int32_t error = FontEngine::GetFaceInfo(info);
    // Strings and numbers are written back whatever the error code is, so the script has to look
    // at the returned code and not at whether the struct was filled.
    script->familyName = ScriptingStringFromCore(info.familyName);
    script->styleName = ScriptingStringFromCore(info.styleName);
    std::memcpy(script->numbers, &info.pointSize, sizeof(script->numbers));
    return error;
}
// The seventeenth four-byte number starts 16 * 4 = 64 bytes after the first. Adding or removing a
// member between the two stops the build here instead of shifting values in GetFaceInfo; swapping
// two members of equal size is not detected.
static_assert(offsetof(FaceInfo, tabWidth) - offsetof(FaceInfo, pointSize) == 64, "seventeen contiguous numbers");

uint32_t FontEngine_GetGlyphIndex(uint32_t unicode)
{
    return FontEngine::GetGlyphIndex(unicode);
}

bool FontEngine_TryGetGlyphWithUnicodeValue_Internal(uint32_t unicode, int32_t flags, GlyphMarshallingStruct* glyph)
{
    // The script passes flags as a signed number; the cast keeps the bit pattern. The record is
    // handed on by reference, so its address must be valid.
    return FontEngine::TryGetGlyphWithUnicodeValue(unicode, uint32_t(flags), *glyph);
}

bool FontEngine_TryGetGlyphWithIndexValue_Internal(uint32_t index, int32_t flags, GlyphMarshallingStruct* glyph)
{
    return FontEngine::TryGetGlyphWithIndexValue(index, uint32_t(flags), *glyph);
}

bool FontEngine_TryPackGlyphInAtlas_Internal(GlyphMarshallingStruct* glyph, int32_t padding, int32_t packingMode,
    int32_t renderMode, int32_t width, int32_t height, System::Array* freeRects, int32_t* freeCount,
    System::Array* usedRects, int32_t* usedCount)
{
    // A null array becomes a list of capacity zero. With no free rectangles to choose from, the
    // packer then reports failure and leaves both counts alone.
    ArrayView<GlyphRect> free(freeRects), used(usedRects);
    return FontEngine::TryPackGlyph(*glyph, padding, packingMode, renderMode, width, height,
        GlyphRectList{free.data, freeCount, free.length}, GlyphRectList{used.data, usedCount, used.length});
}

int32_t FontEngine_RenderGlyphsToTexture_Internal(System::Array* glyphs, int32_t count, int32_t padding,
    int32_t renderMode, ScriptingObjectPtr texture)
{
    ArrayView<GlyphMarshallingStruct> view(glyphs);
    // A count of 10 with an array of 4 draws 4 glyphs, and a negative count draws none. The view's
    // length is at least zero, which keeps the clamp's limits in order.
    return FontEngine::RenderGlyphsToTexture(view.data, std::clamp(count, 0, view.length), padding, renderMode,
        NativeOrNull<Texture2D>(texture));
}

bool FontEngine_TryAddGlyphToTexture_Internal(uint32_t index, int32_t padding, int32_t packingMode,
    System::Array* freeRects, int32_t* freeCount, System::Array* usedRects, int32_t* usedCount, int32_t renderMode,
    ScriptingObjectPtr texture, GlyphMarshallingStruct* glyph)
{
    ArrayView<GlyphRect> free(freeRects), used(usedRects);
    *glyph = GlyphMarshallingStruct();
    // The record was reset above, so no old values survive. When the glyph loads but finds no
    // room, the call returns false with the metrics and size filled in and the position still 0,
    // 0.
    return FontEngine::TryAddGlyphToTexture(index, padding, packingMode, GlyphRectList{free.data, freeCount, free.length},
        GlyphRectList{used.data, usedCount, used.length}, renderMode, NativeOrNull<Texture2D>(texture), *glyph);
}

bool FontEngine_TryAddGlyphsToTexture_Internal(System::Array* indexes, int32_t padding, int32_t packingMode,
    System::Array* freeRects, int32_t* freeCount, System::Array* usedRects, int32_t* usedCount, int32_t renderMode,
    ScriptingObjectPtr texture, System::Array* glyphs, int32_t* glyphCount)
{
    // The input and output arrays are bounded separately: this length limits how many indexes are
    // read, while the output's length limits how many records are written.
    ArrayView<uint32_t> in(indexes);
    ArrayView<GlyphRect> free(freeRects), used(usedRects);
    ArrayView<GlyphMarshallingStruct> out(glyphs);
    // Never more indexes than the array holds, nor more records than the output has room for.
    int32_t count = std::clamp(*glyphCount, 0, in.length);
    // count enters as the number of indexes to process and returns as the number of records
    // written. If one of 5 glyphs fails to load, the result is false, count is 4 and the records
    // are packed to the front, so a record is matched to its glyph by its index member and not by
    // its position.
    const bool result = FontEngine::TryAddGlyphsToTexture(in.data, padding, packingMode,
        GlyphRectList{free.data, freeCount, free.length}, GlyphRectList{used.data, usedCount, used.length}, renderMode,
        NativeOrNull<Texture2D>(texture), out.data, out.length, count);
    *glyphCount = count;
    return result;
}

int32_t FontEngine_GetGlyphPairAdjustmentTable_Internal(System::Array* indexes, System::Array* records, int32_t* count)
{
    ArrayView<uint32_t> in(indexes);
    ArrayView<GlyphPairAdjustmentRecord> out(records);
    // The engine fills a list that can grow instead of the script array, because the number of
    // pairs is not known beforehand and may exceed the array's length.
    dynamic_array<GlyphPairAdjustmentRecord> table(kMemTempAlloc);
    // This value reaches the script only when an error is returned. On success the number of
    // copied records is reported instead: a table of 10 with an array of 6 gives 6.
    int32_t found = 0;
    const int32_t error = FontEngine::GetGlyphPairAdjustmentTable(in.data, in.length, table, found);
    // The copy back stops at the array's length.
    const int32_t copied = std::min(int32_t(table.size()), out.length);
    // The test also keeps memcpy away from the null pointer of an empty view, which it must not be
    // given even for zero bytes.
    if (copied > 0)
        std::memcpy(out.data, table.data(), size_t(copied) * sizeof(GlyphPairAdjustmentRecord));
    *count = error == 0 ? copied : found;
    return error;
}

void FontEngine_ResetAtlasTexture(ScriptingObjectPtr texture)
{
    // The native function zeroes the texture's CPU pixels and requests no upload; a null texture
    // is ignored.
    FontEngine::ResetAtlasTexture(NativeOrNull<Texture2D>(texture));
}
} // namespace

// Each string has to name the script method exactly, as the compiler does not tie it to the
// function beside it. GetGlyphIndex and ResetAtlasTexture are registered without the _Internal
// suffix the others carry.
void RegisterBindings_SedgeEngine_TextCore_LowLevel_FontEngine()
{
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::InitializeFontEngine_Internal", &FontEngine_InitializeFontEngine_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::LoadFontFace_With_Size_FromFont_Internal", &FontEngine_LoadFontFace_With_Size_FromFont_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::GetFaceInfo_Internal", &FontEngine_GetFaceInfo_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::GetGlyphIndex", &FontEngine_GetGlyphIndex);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::TryGetGlyphWithUnicodeValue_Internal", &FontEngine_TryGetGlyphWithUnicodeValue_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::TryGetGlyphWithIndexValue_Internal", &FontEngine_TryGetGlyphWithIndexValue_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::TryPackGlyphInAtlas_Internal", &FontEngine_TryPackGlyphInAtlas_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::RenderGlyphsToTexture_Internal", &FontEngine_RenderGlyphsToTexture_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::TryAddGlyphToTexture_Internal", &FontEngine_TryAddGlyphToTexture_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::TryAddGlyphsToTexture_Internal", &FontEngine_TryAddGlyphsToTexture_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::GetGlyphPairAdjustmentTable_Internal", &FontEngine_GetGlyphPairAdjustmentTable_Internal);
    AddInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::ResetAtlasTexture", &FontEngine_ResetAtlasTexture);
}
