/*
 * Routes FreeType's heap use through the engine allocator and ties each library created here to
 * its own copy of a memory record. CreateFreeTypeLibrary files that copy in a mutex-guarded map
 * keyed by library, and DestroyFreeTypeLibrary takes it out and frees it last. Glyph loading is
 * split into load, size check and render, so an oversized outline is refused before it is
 * rasterised.
 */
#include "Modules/TextRendering/Public/FreeTypeMemory.h"

#include FT_MODULE_H

#include <map>
#include <mutex>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Logging/LogAssert.h"

void* FreeTypeAllocate(FT_Memory, long size)
{
    if (size <= 0)
        return nullptr;
    return SEDGE_MALLOC_ALIGNED(kMemFont, size_t(size), 16);
}

void FreeTypeFree(FT_Memory, void* block)
{
    if (block != nullptr)
        SEDGE_FREE(kMemFont, block);
}

void* FreeTypeReallocate(FT_Memory, long, long newSize, void* block)
{
    return SEDGE_REALLOC_ALIGNED(kMemFont, block, size_t(newSize), 16);
}

namespace
{
// The memory record each library was made over, freed with the library.
std::mutex& RecordsMutex()
{
    static std::mutex m;
    return m;
}
std::map<FT_Library, FT_Memory>& Records()
{
    static std::map<FT_Library, FT_Memory> records;
    return records;
}
} // namespace

const FT_MemoryRec_& GetEngineFreeTypeMemory()
{
    static const FT_MemoryRec_ memory = {nullptr, &FreeTypeAllocate, &FreeTypeFree, &FreeTypeReallocate};
    return memory;
}

FT_Error CreateFreeTypeLibrary(FT_Library& library, const FT_MemoryRec_& memory)
{
    library = nullptr;
    // FreeType keeps this pointer for the library's whole life instead of copying the record, so
    // it needs its own heap block.
    FT_Memory copy = static_cast<FT_Memory>(SEDGE_MALLOC_NULL(kMemFont, sizeof(FT_MemoryRec_), 16));
    if (copy == nullptr)
    {
        ErrorString("FT_Init_FreeType: cannot allocate memory manager");
        return 7;
    }
    *copy = memory;
    const FT_Error error = FT_New_Library(copy, &library);
    if (error != 0)
    {
        SEDGE_FREE(kMemFont, copy);
        library = nullptr;
        return error;
    }
    FT_Add_Default_Modules(library);
    std::lock_guard<std::mutex> lock(RecordsMutex());
    Records()[library] = copy;
    return 0;
}

FT_Error DestroyFreeTypeLibrary(FT_Library library)
{
    if (library == nullptr)
        return 0;
    FT_Memory memory = nullptr;
    {
        std::lock_guard<std::mutex> lock(RecordsMutex());
        auto it = Records().find(library);
        if (it != Records().end())
        {
            memory = it->second;
            // Erased before the library is freed: another thread could then create one at the same
            // address, and its new entry must survive.
            Records().erase(it);
        }
    }
    // FreeType releases its blocks through the hooks in the record, so the record must outlive
    // this call.
    FT_Done_Library(library);
    if (memory != nullptr)
        SEDGE_FREE(kMemFont, memory);
    return 0;
}

bool GlyphBitmapBeyond(FT_GlyphSlot slot, unsigned largestSide)
{
    // A side equal to the limit passes: with 4096, 4096 is accepted and 4097 is not.
    return slot->format == FT_GLYPH_FORMAT_OUTLINE && (slot->bitmap.width > largestSide || slot->bitmap.rows > largestSide);
}

FT_Error LoadGlyphWithinBitmapBound(FT_Face face, FT_UInt index, FT_Int32 flags, unsigned largestSide)
{
    if (!(flags & FT_LOAD_RENDER))
        return FT_Load_Glyph(face, index, flags);
    // Loaded unrendered, the slot has its bitmap's size as the renderer will make it.
    if (const FT_Error error = FT_Load_Glyph(face, index, flags & ~FT_Int32(FT_LOAD_RENDER)))
        return error;
    FT_GlyphSlot slot = face->glyph;
    if (GlyphBitmapBeyond(slot, largestSide))
        return FT_Err_Raster_Overflow;
    // FT_Load_Glyph leaves these glyphs unrendered too, even with FT_LOAD_RENDER set.
    if (slot->format == FT_GLYPH_FORMAT_BITMAP || slot->format == FT_GLYPH_FORMAT_COMPOSITE || (flags & FT_LOAD_NO_SCALE))
        return 0;
    // The monochrome flag changes only the normal target; any other requested mode is kept.
    FT_Render_Mode mode = FT_Render_Mode(FT_LOAD_TARGET_MODE(flags));
    if (mode == FT_RENDER_MODE_NORMAL && (flags & FT_LOAD_MONOCHROME))
        mode = FT_RENDER_MODE_MONO;
    return FT_Render_Glyph(slot, mode);
}
