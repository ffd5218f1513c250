#pragma once
// The font asset: the face metrics of one font at one sampling size, its
// glyphs placed in atlas textures, the characters mapping code points to
// glyphs, the default material, fallbacks, typefaces per weight and the pair
// adjustments. A dynamic asset keeps its source font and asks the font engine
// for glyphs it lacks, packing and drawing them into the current atlas.
#include <cstdint>
#include <unordered_set>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontFeatures.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextCoreModule/FontEngine.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace RichText
{
// The face and glyph metrics under the names the layout uses (font units).
inline float lineStep(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_lineHeight(); }
inline float ascent(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_ascentLine(); }
inline float capHeight(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_capLine(); }
inline float descent(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_descentLine(); }
inline float superscriptScale(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_superscriptSize(); }
inline float subscriptScale(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_subscriptSize(); }
inline float superscriptShift(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_superscriptOffset(); }
inline float subscriptShift(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_subscriptOffset(); }
inline float underlinePosition(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_underlineOffset(); }
inline float underlineWeight(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_underlineThickness(); }
inline float strikethroughPosition(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_strikethroughOffset(); }
inline float tabAdvance(const SedgeEngine::TextCore::FaceInfo& f) { return f.get_tabWidth(); }
inline float bearingX(const SedgeEngine::TextCore::GlyphMetrics& m) { return m.get_horizontalBearingX(); }
inline float bearingY(const SedgeEngine::TextCore::GlyphMetrics& m) { return m.get_horizontalBearingY(); }
inline SedgeEngine::TextCore::GlyphRect atlasRect(const SedgeEngine::TextCore::Glyph& g) { return g.get_glyphRect(); }

enum class Weft_AtlasFillMode : int32_t
{
    Static = 0,
    Dynamic = 1,
};

struct Weft_FontWeightPair
{
    Weft_FontAsset* regularTypeface;
    Weft_FontAsset* italicTypeface;

    static constexpr bool kPointerFree = false;
};

struct Weft_FontAsset : Weft_Asset
{
    using Glyph = SedgeEngine::TextCore::Glyph;
    using GlyphRect = SedgeEngine::TextCore::GlyphRect;
    template<class T>
    using ListOf = System::Collections::Generic::List<T>;
    using GlyphLookup = System::Collections::Generic::Dictionary<uint32_t, Glyph*>;
    using CharacterLookup = System::Collections::Generic::Dictionary<uint32_t, Weft_Character*>;

    System::String* version;
    System::String* sourceFontGuid;
    SedgeEngine::Font* sourceFont;
    int32_t fillMode;
    SedgeEngine::TextCore::FaceInfo faceInfo;
    ListOf<Glyph*>* glyphs;
    GlyphLookup* glyphsByIndex;
    ListOf<Weft_Character*>* characters;
    CharacterLookup* charactersByCode;
    SedgeEngine::Texture2D* firstPageCache;
    sr::Array<SedgeEngine::Texture2D*>* atlasPages;
    int32_t activePage;
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t glyphPadding;
    int32_t rasterMode;
    ListOf<GlyphRect>* usedRegions;
    ListOf<GlyphRect>* freeRegions;
    Weft_LegacyFaceInfo fontInfo;
    SedgeEngine::Texture2D* legacyAtlas;
    ListOf<Weft_LegacyGlyph*>* legacyGlyphs;
    Weft_LegacyKerningTable* legacyKerning;
    Weft_PairAdjustmentTable* pairAdjustments;
    ListOf<Weft_FontAsset*>* legacyFallbacks;
    ListOf<Weft_FontAsset*>* fallbacks;
    Weft_GenerationSettings generationSettings;
    sr::Array<Weft_FontWeightPair>* weightTypefaces;
    sr::Array<Weft_FontWeightPair>* legacyWeights;
    float regularStyleWeight = 0;
    float regularStyleSpacing = 0;
    float boldStyleWeight = 0.75f;
    float boldStyleSpacing = 7;
    uint8_t italicStyleSlant = 35;
    uint8_t tabMultiple = 10;
    ListOf<Glyph*>* pendingPackGlyphs;
    ListOf<Glyph*>* packedGlyphs;
    ListOf<Glyph*>* pendingRenderGlyphs;
    ListOf<uint32_t>* knownGlyphIndexes;
    ListOf<Weft_Character*>* pendingCharacters;

    static inline sr::Array<uint32_t>* glyphIndexBuffer;
    static inline ListOf<uint32_t>* missingUnicodes;

    static constexpr char kVersion[] = "1.1.0";
    // Render-mode bits: hinted rasterisation, and a plain bitmap rather than a distance field.
    static constexpr int32_t kHintedBit = 0x08;
    static constexpr int32_t kBitmapBit = 0x10;
    static constexpr int32_t kDefaultRenderMode = 4165;
    // Single-channel 8-bit alpha.
    static constexpr int32_t kAtlasFormat = 1;

    Weft_FontAsset();

    static Weft_FontAsset* newFontAsset(SedgeEngine::Font* font);
    static Weft_FontAsset* newFontAsset(SedgeEngine::Font* font, int32_t samplingPointSize, int32_t glyphPadding,
        int32_t renderMode, int32_t pageWidth, int32_t pageHeight, Weft_AtlasFillMode populationMode);
    // The creation steps on an instance made elsewhere (the data builder's asset objects).
    // `page` stands for the empty atlas texture it would make (a tool without a graphics device makes its own).
    void makeNew(SedgeEngine::Font* font, int32_t samplingPointSize, int32_t glyphPadding, int32_t renderMode, int32_t pageWidth,
        int32_t pageHeight, Weft_AtlasFillMode populationMode, SedgeEngine::Texture2D* page = nullptr);
    void prepareFontAsset();
    void rebuildLookups();
    GlyphLookup* glyphLookup();
    CharacterLookup* characterLookup();
    SedgeEngine::Texture2D* firstPage();
    bool isDynamic() const { return fillMode == int32_t(Weft_AtlasFillMode::Dynamic); }

    bool holds(int32_t unicode);
    bool holds(char16_t c) { return holds(int32_t(c)); }
    bool holds(uint32_t unicode, bool searchFallbacks);
    // The lookup-only query of a fallback entry; an asset met twice in one walk answers no.
    bool fallbackHolds(uint32_t unicode, bool searchFallbacks);
    bool holdsAll(System::String* text, ListOf<char16_t>*& missing);
    bool holdsAll(System::String* text);
    static System::String* textOf(Weft_FontAsset* fontAsset);
    static sr::Array<int32_t>* codesOf(Weft_FontAsset* fontAsset);
    uint32_t glyphIndexOf(uint32_t unicode);

    bool addOnDemand(uint32_t unicode, Weft_Character*& character);
    bool addMany(sr::Array<uint32_t>* unicodes);
    bool addMany(sr::Array<uint32_t>* unicodes, sr::Array<uint32_t>*& missing);
    bool addMany(System::String* text);
    bool addMany(System::String* text, System::String*& missing);
    Weft_Character* addCharacterFromGlyph(uint32_t unicode, Glyph* glyph);
    bool addOne(uint32_t unicode);
    void renderQueuedGlyphs();
    void fetchPairAdjustments();
    void resetFontData(bool setAtlasSizeToZero);

    // The old layout (FontFeatures.cpp).
    void upgradeLegacyData();
    void convertLegacyKerning();
    void sortCharacters();
    void sortGlyphs();
    void sortTables();

    // The weight table entry for a weight: w / 100 for 100..900 in steps of 100, else 4.
    static int32_t weightClassOf(int32_t fontWeight);

private:
    bool fallbackHolds(uint32_t unicode, bool searchFallbacks, std::unordered_set<int32_t>& visited);
    void ensureTables();
    bool loadSourceFont();
    SedgeEngine::Texture2D* currentPage();
    // A 0 x 0 current page is sized to the page size and reset; false when it cannot be.
    bool sizeEmptyPage(bool checkReadable);
    int32_t packingInset() const { return (rasterMode & kBitmapBit) != 0 ? 0 : 1; }
    bool addSingle(uint32_t unicode, Weft_Character*& character, bool recordFeatures);
    void addSynthesized(uint32_t unicode, SedgeEngine::TextCore::GlyphMetrics metrics);
    void addSynthesized(uint32_t unicode, Glyph* glyph);
    template<class Missing>
    bool addCodes(const uint32_t* codes, int32_t count, Missing reportMissing);
};

void RegisterFontAsset(sr::Image* image);
}  // namespace RichText
