#pragma once
// The records of a sprite asset: the text-element base shared with font
// characters, sprite elements, sprite cells over the font engine's glyph
// record, and the flat sprite records of the legacy layout.
#include <cstdint>

#include "Packages/UI/RichText/Assets.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/TextCoreModule/FontEngine.h"

namespace RichText
{
enum Weft_TextElementKind : int32_t
{
    kElementCharacter = 1,
    kElementSprite = 2,
};

struct Weft_TextElement : System::Object
{
    int32_t elementKind;
    uint32_t unicode;
    SedgeEngine::TextCore::Glyph* glyph;
    uint32_t glyphIndex;
    float scale = 1.0f;

    // What the record is (character or sprite); set by its constructor only.
    int32_t recordKind() const { return elementKind; }
};

// A font character: a code point and the glyph that draws it.
struct Weft_Character : Weft_TextElement
{
    Weft_Character() { elementKind = kElementCharacter; }
    // A null glyph is refused: its index is read.
    Weft_Character(uint32_t codePoint, SedgeEngine::TextCore::Glyph* characterGlyph);
    Weft_Character(uint32_t codePoint, uint32_t index)
    {
        elementKind = kElementCharacter;
        unicode = codePoint;
        glyphIndex = index;
    }
};

struct Weft_SpriteCell : SedgeEngine::TextCore::Glyph
{
    SedgeEngine::Sprite* engineSprite = nullptr;

    Weft_SpriteCell() = default;
    Weft_SpriteCell(uint32_t index, SedgeEngine::TextCore::GlyphMetrics metrics, SedgeEngine::TextCore::GlyphRect rect,
        float cellScale, int32_t atlasIndex, SedgeEngine::Sprite* sprite = nullptr)
        : Glyph(index, metrics, rect, cellScale, atlasIndex), engineSprite(sprite)
    {
    }
};

struct Weft_SpriteElement : Weft_TextElement
{
    System::String* m_name;
    int32_t nameHash;

    Weft_SpriteElement() { elementKind = kElementSprite; }
    Weft_SpriteElement(uint32_t codePoint, Weft_SpriteCell* cell);

    System::String* name() { return m_name; }
    // A different name also sets its hash.
    void setName(System::String* value);
};

struct Weft_LegacySprite : System::Object
{
    int32_t id;
    System::String* name;
    int32_t hashCode;
    int32_t unicode;
    float x, y, width, height, xOffset, yOffset, xAdvance;
    float scale = 1.0f;
    SedgeEngine::Sprite* sprite;
};

void RegisterSpriteAsset(sr::Image* image);
}  // namespace RichText
