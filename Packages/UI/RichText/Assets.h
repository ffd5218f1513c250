#pragma once
// The package's assets: the base every named asset shares (its name hashes
// and material), the font and sprite assets that markup names, and the colour
// gradient preset. Each grows with the parts that fill it.
#include <cstdint>

#include "ScriptAPI/CoreModule/Material.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace RichText
{
struct Weft_Asset : SedgeEngine::ScriptableObject
{
    int32_t instanceId;
    // Case-sensitive hashes of the asset's name and of its material's name.
    int32_t nameHash;
    int32_t materialNameHash;
    SedgeEngine::Material* material;

    // The full name the registry keys by; hashes alone can collide.
    System::String* assetName() { return get_name(); }
    // The material's own name, or the empty string without one.
    System::String* materialName();
};

// The font asset (FontAsset.h).
struct Weft_FontAsset;

struct Weft_SpriteElement;
struct Weft_SpriteCell;
struct Weft_LegacySprite;

// The sprite sheet behind inline sprites: cells (rectangles with metrics),
// elements (a code point and a name mapped to a cell) and fallback assets.
struct Weft_SpriteAsset : Weft_Asset
{
    template<class K>
    using IndexBy = System::Collections::Generic::Dictionary<K, int32_t>;
    template<class T>
    using ListOf = System::Collections::Generic::List<T>;

    IndexBy<uint32_t>* byCodePoint;
    IndexBy<int32_t>* byNameHash;
    IndexBy<uint32_t>* byGlyphIndex;
    System::String* layoutVersion;
    SedgeEngine::Object* sheetTexture;
    ListOf<Weft_SpriteElement*>* m_characters;
    ListOf<Weft_SpriteCell*>* m_glyphs;
    ListOf<Weft_LegacySprite*>* legacySprites;
    ListOf<Weft_SpriteAsset*>* fallbacks;
    bool lookupsDirty;

    static constexpr char kLayoutVersion[] = "1.1.0";
    // The shader sprite sheets are drawn with.
    static constexpr char kSpriteShaderName[] = "RichText/Sprite";

    Weft_SpriteAsset();

    ListOf<Weft_SpriteElement*>* characters();
    ListOf<Weft_SpriteCell*>* glyphs() { return m_glyphs; }
    void Awake();
    void rebuildLookups();
    int32_t indexOfNameHash(int32_t hashCode);
    int32_t indexOfCodePoint(uint32_t codePoint);
    int32_t indexOfName(System::String* name);
    static Weft_SpriteAsset* findSpriteByCodePoint(Weft_SpriteAsset* asset, uint32_t codePoint, bool includeFallbacks, int32_t& index);
    static Weft_SpriteAsset* findSpriteByNameHash(Weft_SpriteAsset* asset, int32_t hashCode, bool includeFallbacks, int32_t& index);
    SedgeEngine::Material* createSheetMaterial();
    void orderGlyphsByIndex();
    void orderCharactersByCodePoint();
    void orderTables();
    void convertLegacyLayout();
    // A sprite asset named in markup: from the registry, else loaded from the
    // settings' sprite folder (never from outside it) and registered under its name.
    static Weft_SpriteAsset* loadNamed(System::String* name);
};

// Four corner colours that markup can name for a run of text.
struct Weft_ColorGradient : SedgeEngine::ScriptableObject
{
    static constexpr int32_t kFourCornersGradient = 3;
    static constexpr SedgeEngine::Color defaultCornerColor{1, 1, 1, 1};

    int32_t gradientMode = kFourCornersGradient;
    SedgeEngine::Color cornerTopLeft = defaultCornerColor;
    SedgeEngine::Color cornerTopRight = defaultCornerColor;
    SedgeEngine::Color cornerBottomLeft = defaultCornerColor;
    SedgeEngine::Color cornerBottomRight = defaultCornerColor;

    // New gradient assets: all corners white, all one colour, or four corners.
    static Weft_ColorGradient* create();
    static Weft_ColorGradient* create(SedgeEngine::Color color);
    static Weft_ColorGradient* create(SedgeEngine::Color topLeft, SedgeEngine::Color topRight, SedgeEngine::Color bottomLeft,
        SedgeEngine::Color bottomRight);
};

// Registers the asset classes once, into the UI framework's image.
void RegisterRichTextAssets(sr::Image* image);
}  // namespace RichText
