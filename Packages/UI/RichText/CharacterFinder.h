#pragma once
// Finding the font character of a code point across font assets: the search
// the text components run (typefaces per weight and italic, dynamic additions,
// fallback chains walked depth first, each asset visited once per search), two
// direct font-file look-ups, and a plainer search without typefaces or additions.
#include <cstdint>

#include "Packages/UI/RichText/FontAsset.h"

namespace RichText
{
struct Weft_CharacterFinder : System::Object
{
    using AssetList = System::Collections::Generic::List<Weft_FontAsset*>;
    // Instance ids as keys: the runtime has no set class.
    using IdSet = System::Collections::Generic::Dictionary<int32_t, bool>;

    static inline Weft_CharacterFinder* instance;
    static inline IdSet* visitedAssetIds;
    static inline bool fontEngineReady;

    // The italic flag of a font style.
    static constexpr int32_t kItalicStyle = 2;

    static void StaticConstructor();

    static Weft_Character* findCharacter(uint32_t unicode, Weft_FontAsset* startAsset, bool withFallbacks, int32_t fontStyle,
        int32_t fontWeight, bool& usedTypeface, Weft_FontAsset*& fontAsset);
    static Weft_Character* findCharacterInList(uint32_t unicode, AssetList* fontAssets, bool withFallbacks, int32_t fontStyle,
        int32_t fontWeight, bool& usedTypeface, Weft_FontAsset*& fontAsset);
    static bool characterFromFontFile(uint32_t unicode, Weft_FontAsset* fontAsset, Weft_Character*& character);
    static bool glyphFromFontFile(uint32_t glyphIndex, Weft_FontAsset* fontAsset, SedgeEngine::TextCore::Glyph*& glyph);

private:
    static Weft_Character* findInAsset(uint32_t unicode, Weft_FontAsset* asset, bool withFallbacks, int32_t fontStyle,
        int32_t fontWeight, bool& usedTypeface, Weft_FontAsset*& fontAsset);
    static void readyFontEngine();
    static void startVisits();
};

struct Weft_PlainCharacterFinder : System::Object
{
    static inline Weft_CharacterFinder::IdSet* visitedIdsPlain;

    static Weft_FontAsset* findCharacterPlain(Weft_FontAsset* font, uint32_t unicode, Weft_Character*& character);
    static Weft_FontAsset* findCharacterPlain(Weft_CharacterFinder::AssetList* fonts, uint32_t unicode, Weft_Character*& character);

private:
    static Weft_FontAsset* searchPlain(Weft_FontAsset* font, uint32_t unicode, Weft_Character*& character);
};

void RegisterCharacterFinder(sr::Image* image);
}  // namespace RichText
