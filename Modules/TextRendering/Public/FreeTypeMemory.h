#pragma once
// FreeType over the engine allocator: every block FreeType allocates is taken
// under the fonts' memory label. The engine allocator is thread-safe, so the
// hooks may run on any thread.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYSTEM_H

void* FreeTypeAllocate(FT_Memory memory, long size);
void FreeTypeFree(FT_Memory memory, void* block);
void* FreeTypeReallocate(FT_Memory memory, long currentSize, long newSize, void* block);

// The engine's memory record for FreeType (user data null, the three hooks above).
const FT_MemoryRec_& GetEngineFreeTypeMemory();

// Creates a library over a copy of the given memory record and adds FreeType's
// default modules. Returns FreeType's error, or 7 when the copy cannot be made.
FT_Error CreateFreeTypeLibrary(FT_Library& library, const FT_MemoryRec_& memory);
// Destroys the library, then frees its memory record; 0.
FT_Error DestroyFreeTypeLibrary(FT_Library library);

// The side of the largest font texture: no glyph bitmap beyond it can be placed.
constexpr unsigned kLargestGlyphBitmap = 4096;
// Whether the slot holds an outline whose bitmap, as the load has sized it, is wider
// or taller than `largestSide`: a damaged outline or metrics table can ask for a
// bitmap of hundreds of megabytes, rendered for seconds.
bool GlyphBitmapBeyond(FT_GlyphSlot slot, unsigned largestSide);
// FT_Load_Glyph, except that a rendering load renders no outline beyond
// `largestSide`; such a glyph fails with FT_Err_Raster_Overflow, as one beyond
// FreeType's own bounds does.
FT_Error LoadGlyphWithinBitmapBound(FT_Face face, FT_UInt index, FT_Int32 flags, unsigned largestSide);
