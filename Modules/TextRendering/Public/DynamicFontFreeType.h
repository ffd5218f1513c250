#pragma once
// The FreeType side of dynamic fonts: the library, faces opened from a font's own
// data or from installed font files, the face that has a character, glyph
// rendering with synthetic bold and italic, and face metrics.
#include <vector>

#include "Modules/TextRendering/Public/Font.h"

struct FT_LibraryRec_;

namespace TextRendering
{
void InitializeDynamicFonts();
void CleanupDynamicFonts();
FT_LibraryRec_* GetDynamicFontLibrary();

const std::vector<core::string>& GetFallbackFontNames();
// The first face in the font's lookup order with the character; the glyph index
// goes to glyphIndex when known on the way, else 0 is stored there.
FT_FaceRec_* FindFaceForCharacter(FontImpl& font, int32_t style, uint32_t character, uint32_t* glyphIndex = nullptr);
// 8-bit coverage rows of the glyph (null when no face has it or it is empty),
// with its size, pitch, quad rectangle and advance divided by the scale. Given
// `waiting`, an antialiased outline glyph at least as tall as wide may instead
// be only loaded: null is returned with its size, quad and advance, *waiting
// is set, and DrawWaitingGlyph draws it before the next glyph is rendered.
const uint8_t* RenderGlyph(FontImpl& font, int32_t& width, int32_t& rows, int32_t& pitch, Rectf& vert,
    float& advance, uint32_t character, int32_t size, float scale, int32_t style, bool* waiting = nullptr);
// Draws the waiting glyph into `target` (rows `targetPitch` apart, its texels
// zero beforehand) exactly as FreeType renders it and returns `target`; with no
// target FreeType renders it into its own rows, which are returned. Null when
// nothing waits or drawing fails.
const uint8_t* DrawWaitingGlyph(uint8_t* target, int32_t targetPitch, int32_t& pitch);
bool GetFaceMetrics(FontImpl& font, const dynamic_array<core::string>& names, int32_t size, float& ascent,
    float& lineSpacing);

// The script side's texture-rebuilt event for the font (nothing without a script object).
void NotifyFontScripts(Font& font);

// Forgets the system font table (tests with their own font lists).
void ResetSystemFontTable();
} // namespace TextRendering
