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
