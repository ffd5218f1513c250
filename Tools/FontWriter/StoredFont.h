/*
 * Describes a stored font as plain structs whose Transfer templates hand the fields to a transfer
 * object one by one. The sequence of calls is the layout, so the order of the fields and the
 * places of the Align calls must not change. A caller fills a StoredFont, sets its version and
 * then transfers it; the version decides which optional fields are included, and the characters
 * are nested elements with a version of their own.
 */
#pragma once
// Writes Font objects in the stored layouts of every version (1 to 5), for
// fixtures of the upgrade paths: version 1 stores the line spacing one lower,
// versions up to 4 have no descent, versions up to 3 carry the grid-font fields.
// Current fonts are written by the Font class's own transfer; this layout is
// the inverse of its tolerant reader.
#include <cstdint>
#include <vector>

#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/FontStoredTypes.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Rect.h"

namespace fontwriter
{
struct StoredCharacter
{
    uint32_t index = 0;
    Rectf uv;
    Rectf vert;
    float advance = 0.0f;
    bool flipped = false;
    // The stored type name, which differs from the name of this struct.
    static const char* GetTypeString() { return "CharacterInfo"; }
    template<class T>
    void Transfer(T& transfer)
    {
        // A transfer type without DeclareVersion skips this at compile time. The character's
        // version is 2 whatever the font's version is.
        if constexpr (requires { transfer.DeclareVersion(2); })
            transfer.DeclareVersion(2);
        transfer.Transfer(index, "index");
        transfer.Transfer(uv, "uv");
        transfer.Transfer(vert, "vert");
        transfer.Transfer(advance, "advance");
        transfer.Transfer(flipped, "flipped");
        // The bool before it takes a single byte, so padding is needed for the next element to
        // start aligned.
        transfer.Align();
    }
};

struct StoredFont
{
    // Picks the layout and has to be set before Transfer. It is handed to DeclareVersion and is
    // not a field of the layout itself.
    int32_t version = 5;
    core::string name = core::string("Font");
    // Stored exactly as given in every version; Transfer makes no adjustment for version 1.
    float lineSpacing = 16.0f;
    PPtr<Material> defaultMaterial;
    float fontSize = 16.0f;
    PPtr<Texture> texture;
    int32_t asciiStartOffset = 0;
    float tracking = 1.0f;
    int32_t characterSpacing = 0;
    int32_t characterPadding = 1;
    int32_t convertCase = 0;
    dynamic_array<StoredCharacter> characters = dynamic_array<StoredCharacter>(kMemTempAlloc);
    TextRendering::KerningMap kerning;
    float pixelScale = 0.1f;
    dynamic_array<char> fontData = dynamic_array<char>(kMemTempAlloc);
    float ascent = 0.0f;
    float descent = 0.0f;
    uint32_t defaultStyle = 0;
    dynamic_array<core::string> fontNames = dynamic_array<core::string>(kMemTempAlloc);
    dynamic_array<PPtr<TextRendering::Font>> fallbackFonts = dynamic_array<PPtr<TextRendering::Font>>(kMemTempAlloc);
    int32_t fontRenderingMode = 0;
    // Has an effect only up to version 3, where it also decides whether the two counts and the
    // per-character kerning are stored.
    bool gridFont = false;
    int32_t fontCountX = 0;
    int32_t fontCountY = 0;
    dynamic_array<TextRendering::GridKerningEntry> perCharacterKerning = dynamic_array<TextRendering::GridKerningEntry>(kMemTempAlloc);
    bool useLegacyBoundsCalculation = false;
    bool shouldRoundAdvanceValue = true;

    template<class T>
    void Transfer(T& transfer)
    {
        // The 1 in the condition only tests that such a call compiles; the version passed on is
        // the member's.
        if constexpr (requires { transfer.DeclareVersion(1); })
            transfer.DeclareVersion(version);
        transfer.Transfer(name, "m_Name");
        transfer.Transfer(lineSpacing, "m_LineSpacing");
        transfer.Transfer(defaultMaterial, "m_DefaultMaterial");
        transfer.Transfer(fontSize, "m_FontSize");
        transfer.Transfer(texture, "m_Texture");
        transfer.Align();
        transfer.Transfer(asciiStartOffset, "m_AsciiStartOffset");
        transfer.Transfer(tracking, "m_Tracking");
        transfer.Transfer(characterSpacing, "m_CharacterSpacing");
        transfer.Transfer(characterPadding, "m_CharacterPadding");
        transfer.Transfer(convertCase, "m_ConvertCase");
        transfer.Transfer(characters, "m_CharacterRects");
        transfer.Align();
        transfer.Transfer(kerning, "m_KerningValues");
        transfer.Transfer(pixelScale, "m_PixelScale");
        transfer.Align();
        transfer.Transfer(fontData, "m_FontData");
        // The font data can be of any length in bytes, so the padding brings the ascent back to an
        // aligned position.
        transfer.Align();
        transfer.Transfer(ascent, "m_Ascent");
        // In version 4 and below the default style follows the ascent directly.
        if (version >= 5)
            transfer.Transfer(descent, "m_Descent");
        transfer.Transfer(defaultStyle, "m_DefaultStyle");
        transfer.Transfer(fontNames, "m_FontNames");
        transfer.Align();
        transfer.Transfer(fallbackFonts, "m_FallbackFonts");
        transfer.Align();
        transfer.Transfer(fontRenderingMode, "m_FontRenderingMode");
        // Version 4 has neither this block nor the descent: version 3 stores the grid flag,
        // version 5 the descent.
        if (version <= 3)
        {
            transfer.Transfer(gridFont, "m_GridFont");
            // The flag goes first because it tells whether the next three fields exist. With it
            // false, counts set by the caller are left out.
            if (gridFont)
            {
                transfer.Transfer(fontCountX, "m_FontCountX");
                transfer.Transfer(fontCountY, "m_FontCountY");
                transfer.Transfer(perCharacterKerning, "m_PerCharacterKerning");
            }
        }
        transfer.Transfer(useLegacyBoundsCalculation, "m_UseLegacyBoundsCalculation");
        transfer.Transfer(shouldRoundAdvanceValue, "m_ShouldRoundAdvanceValue");
        // The two bools lie next to each other and share this one padding.
        transfer.Align();
    }
};
} // namespace fontwriter
