#pragma once
// The font asset's pair adjustments (kerning and placement offsets for a pair
// of glyphs, looked up by pair key), and the records of the old data layout
// that the definition pass upgrades once: legacy face info, glyphs, kerning
// pairs, and the settings the asset was generated with.
#include <cstdint>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/TextCoreModule/FontEngine.h"

namespace RichText
{
struct Weft_GlyphOffsets
{
    float xPlacement, yPlacement, xAdvance, yAdvance;

    static constexpr bool kPointerFree = true;
    Weft_GlyphOffsets operator+(const Weft_GlyphOffsets& o) const
    {
        return {xPlacement + o.xPlacement, yPlacement + o.yPlacement, xAdvance + o.xAdvance, yAdvance + o.yAdvance};
    }
};

struct Weft_GlyphAdjustment
{
    uint32_t glyphIndex;
    Weft_GlyphOffsets offsets;

    static constexpr bool kPointerFree = true;
};

// The key of a pair: the second glyph in the high half, the first in the low.
inline uint64_t PairKey(uint32_t first, uint32_t second) { return (uint64_t(second) << 32) | first; }

struct Weft_GlyphPair
{
    uint32_t firstGlyphIndex, secondGlyphIndex;
    uint64_t key;

    static constexpr bool kPointerFree = true;
    static Weft_GlyphPair of(uint32_t first, uint32_t second) { return {first, second, PairKey(first, second)}; }
};

struct Weft_PairAdjustment : System::Object
{
    Weft_GlyphAdjustment first;
    Weft_GlyphAdjustment second;
    int32_t lookupFlags;

    Weft_PairAdjustment() = default;
    Weft_PairAdjustment(Weft_GlyphAdjustment a, Weft_GlyphAdjustment b) : first(a), second(b) {}
    explicit Weft_PairAdjustment(const SedgeEngine::TextCore::LowLevel::GlyphPairAdjustmentRecord& record);
    uint64_t key() const { return PairKey(first.glyphIndex, second.glyphIndex); }
};

struct Weft_PairAdjustmentTable : System::Object
{
    using Records = System::Collections::Generic::List<Weft_PairAdjustment*>;
    using ByPair = System::Collections::Generic::Dictionary<uint64_t, Weft_PairAdjustment*>;
    Records* records;
    ByPair* recordsByPair;

    Weft_PairAdjustmentTable();
    // Stable: by first glyph, then by second.
    void sortRecords();
    // Enters every record under its key; a key stored twice keeps its first record.
    void rebuildLookup();
    // The record of a pair, or null.
    Weft_PairAdjustment* find(uint32_t first, uint32_t second);
};

struct Weft_LegacyKerningPair : System::Object
{
    uint32_t leftCode;
    Weft_GlyphOffsets leftOffsets;
    uint32_t rightCode;
    Weft_GlyphOffsets rightOffsets;
    float xOffset;
    bool ignoresSpacing;

    static inline Weft_LegacyKerningPair* emptyPair;

    Weft_LegacyKerningPair() = default;
    Weft_LegacyKerningPair(uint32_t left, uint32_t right, float offset) : leftCode(left), rightCode(right), xOffset(offset) {}
    Weft_LegacyKerningPair(uint32_t left, Weft_GlyphOffsets l, uint32_t right, Weft_GlyphOffsets r)
        : leftCode(left), leftOffsets(l), rightCode(right), rightOffsets(r)
    {
    }
    void moveOffsetToAdvance() { leftOffsets.xAdvance = xOffset; }
};

struct Weft_LegacyKerningTable : System::Object
{
    System::Collections::Generic::List<Weft_LegacyKerningPair*>* pairs;

    Weft_LegacyKerningTable();
    void appendPair();
    int32_t appendPair(uint32_t first, uint32_t second, float offset);
    int32_t appendPairWithOffsets(uint32_t first, Weft_GlyphOffsets firstAdjustments, uint32_t second,
        Weft_GlyphOffsets secondAdjustments);
    void removePair(uint32_t left, uint32_t right);
    void removePair(int32_t index);
    void sortPairs();

private:
    bool holdsPair(uint32_t first, uint32_t second);
};

// A glyph of the old layout; y is measured from the top of the atlas.
struct Weft_LegacyGlyph : System::Object
{
    int32_t id;
    float x, y, width, height, xOffset, yOffset, xAdvance;
    float scale;

    static Weft_LegacyGlyph* clone(Weft_LegacyGlyph* source);
};

// The face metrics of the old layout.
struct Weft_LegacyFaceInfo
{
    System::String* name;
    float pointSize, scale;
    int32_t characterCount;
    float lineHeight, baseline, ascender, capHeight, descender, centerLine, superscriptOffset, subscriptOffset,
        subSize, underline, underlineThickness, strikethrough, strikethroughThickness, tabWidth, padding, atlasWidth,
        atlasHeight;

    static constexpr bool kPointerFree = false;
};

// What the asset was generated with; the upgrade reads the source font and the render mode.
struct Weft_GenerationSettings
{
    System::String* sourceFontFileGUID;
    int32_t pointSizeSamplingMode, pointSize, padding, packingMode, atlasWidth, atlasHeight, characterSetSelectionMode;
    System::String* characterSequence;
    System::String* referencedFontAssetGUID;
    System::String* referencedTextAssetGUID;
    int32_t fontStyle;
    float fontStyleModifier;
    int32_t renderMode;
    bool includeFontFeatures;

    static constexpr bool kPointerFree = false;
};

void RegisterFontFeatures(sr::Image* image);
}  // namespace RichText
