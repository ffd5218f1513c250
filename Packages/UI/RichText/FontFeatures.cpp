/*
 * Sorts and searches the pair adjustment and legacy kerning tables, and moves a font asset from
 * its old layout to the current one. upgradeLegacyData fills the face metrics, atlas page, glyphs
 * and characters from the legacy fields and ends in prepareFontAsset. convertLegacyKerning depends
 * on the character lookup being filled, because it turns code points into glyph indexes. The
 * adjustment table keeps a list for edits and sorting, plus a dictionary that find reads, so a
 * change to the list reaches find only after rebuildLookup. Sorting puts a new list in place of
 * the old one. RegisterFontFeatures describes the data types to the script runtime.
 */
#include "Packages/UI/RichText/FontFeatures.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
using SedgeEngine::TextCore::Glyph;
using SedgeEngine::TextCore::GlyphMetrics;
using SedgeEngine::TextCore::GlyphRect;

namespace
{
// A stable sort of a script list, into a new list.
template<class T, class Less>
System::Collections::Generic::List<T>* SortedCopy(System::Collections::Generic::List<T>* list, Less less)
{
    // The backing array can be longer than the list, so the copy is bounded by the count and not
    // by the array's length.
    std::vector<T> items(list->_items->data(), list->_items->data() + list->get_Count());
    // Stability matters for entries with equal keys: they keep their relative order, so the first
    // of two duplicates is still first afterwards.
    std::stable_sort(items.begin(), items.end(), less);
    auto* sorted = sr::New<System::Collections::Generic::List<T>>(int32_t(items.size()));
    for (T& item : items)
        sorted->Add(item);
    // The source list is left as it was, so callers must store the result, and a list pointer
    // taken earlier still shows the old order.
    return sorted;
}

// The four values are passed by position, so their order here has to match the field order of
// Weft_GlyphOffsets.
Weft_GlyphAdjustment FromRecord(const SedgeEngine::TextCore::LowLevel::GlyphAdjustmentRecord& r)
{
    const auto& v = r.m_GlyphValueRecord;
    return Weft_GlyphAdjustment{r.m_GlyphIndex, Weft_GlyphOffsets{v.m_XPlacement, v.m_YPlacement, v.m_XAdvance, v.m_YAdvance}};
}

// Builds a log line with the asset name in quotes. The tail is joined on without a space, so it
// has to bring its own, as in: Upgrading the data of font asset "Body" from version "1.0.0".
System::String* AssetLine(const char* text, SedgeEngine::Object* asset, System::String* tail = nullptr)
{
    std::string line = text;
    line += " \"" + sr::ToUtf8(asset->get_name()) + "\"";
    if (tail != nullptr)
        line += sr::ToUtf8(tail);
    return sr::Str(line.c_str());
}
}  // namespace

// Takes over only the two glyph adjustments; lookupFlags is not set from the record here.
Weft_PairAdjustment::Weft_PairAdjustment(const SedgeEngine::TextCore::LowLevel::GlyphPairAdjustmentRecord& record)
    : first(FromRecord(record.m_FirstAdjustmentRecord)), second(FromRecord(record.m_SecondAdjustmentRecord))
{
}

Weft_PairAdjustmentTable::Weft_PairAdjustmentTable()
{
    records = sr::New<Records>();
    recordsByPair = sr::New<ByPair>();
}

// Orders by first glyph, then by second. The comparison reads through both pointers, so the list
// must hold no null entries. The dictionary stays usable because the record objects themselves are
// kept and only the list around them is new.
void Weft_PairAdjustmentTable::sortRecords()
{
    if (records == nullptr || records->get_Count() == 0)
        return;
    records = SortedCopy(records, [](Weft_PairAdjustment* a, Weft_PairAdjustment* b) {
        if (a->first.glyphIndex != b->first.glyphIndex)
            return a->first.glyphIndex < b->first.glyphIndex;
        return a->second.glyphIndex < b->second.glyphIndex;
    });
}

// Brings the dictionary in line with records, creating whichever of the two is null. Call it after
// adding, removing or replacing records.
void Weft_PairAdjustmentTable::rebuildLookup()
{
    if (records == nullptr)
        records = sr::New<Records>();
    if (recordsByPair == nullptr)
        recordsByPair = sr::New<ByPair>();
    // Without the clear, pairs since removed from records would still be found, and TryAdd would
    // keep old objects in place of their replacements.
    recordsByPair->Clear();
    for (int32_t i = 0; i < records->get_Count(); ++i)
    {
        Weft_PairAdjustment* r = records->get_Item(i);
        if (r == nullptr)
            sr::RaiseNullReference();
        // TryAdd keeps the entry already there, so when two records share a pair the earlier one
        // in the list wins and the later one is ignored by find.
        recordsByPair->TryAdd(r->key(), r);
    }
}

// Returns null both when the dictionary has not been created and when the pair is absent. The
// order of the arguments counts: (34, 55) and (55, 34) are different pairs.
Weft_PairAdjustment* Weft_PairAdjustmentTable::find(uint32_t first, uint32_t second)
{
    Weft_PairAdjustment* found = nullptr;
    if (recordsByPair != nullptr)
        recordsByPair->TryGetValue(PairKey(first, second), found);
    return found;
}

Weft_LegacyKerningTable::Weft_LegacyKerningTable()
{
    pairs = sr::New<System::Collections::Generic::List<Weft_LegacyKerningPair*>>();
}

// A linear scan over the list, so each checked append costs time in proportion to the table's
// size. Null entries are skipped.
bool Weft_LegacyKerningTable::holdsPair(uint32_t first, uint32_t second)
{
    for (int32_t i = 0; i < pairs->get_Count(); ++i)
    {
        Weft_LegacyKerningPair* p = pairs->get_Item(i);
        if (p != nullptr && p->leftCode == first && p->rightCode == second)
            return true;
    }
    return false;
}

// Adds a row without asking holdsPair, so it can create duplicates. An empty table gets a pair of
// zeros; otherwise the codes and xOffset of the last pair are repeated, so a table ending in (65,
// 86, -2) ends in two such rows.
void Weft_LegacyKerningTable::appendPair()
{
    if (pairs->get_Count() == 0)
    {
        pairs->Add(sr::New<Weft_LegacyKerningPair>(0u, 0u, 0.0f));
        return;
    }
    Weft_LegacyKerningPair* last = pairs->get_Item(pairs->get_Count() - 1);
    pairs->Add(sr::New<Weft_LegacyKerningPair>(last->leftCode, last->rightCode, last->xOffset));
}

// Returns 0 when the pair was added and -1 when it already exists, in which case the stored offset
// is left unchanged.
int32_t Weft_LegacyKerningTable::appendPair(uint32_t first, uint32_t second, float offset)
{
    if (holdsPair(first, second))
        return -1;
    pairs->Add(sr::New<Weft_LegacyKerningPair>(first, second, offset));
    return 0;
}

// Follows the same 0 or -1 result as the single-offset form, but stores a full set of offsets for
// each side.
int32_t Weft_LegacyKerningTable::appendPairWithOffsets(uint32_t first, Weft_GlyphOffsets firstAdjustments, uint32_t second,
    Weft_GlyphOffsets secondAdjustments)
{
    if (holdsPair(first, second))
        return -1;
    pairs->Add(sr::New<Weft_LegacyKerningPair>(first, firstAdjustments, second, secondAdjustments));
    return 0;
}

void Weft_LegacyKerningTable::removePair(uint32_t left, uint32_t right)
{
    for (int32_t i = 0; i < pairs->get_Count(); ++i)
    {
        Weft_LegacyKerningPair* p = pairs->get_Item(i);
        if (p != nullptr && p->leftCode == left && p->rightCode == right)
        {
            // Returning at once means the shifted indexes are never walked. Only the first match
            // goes, so a duplicate further on stays.
            pairs->RemoveAt(i);
            return;
        }
    }
}

void Weft_LegacyKerningTable::removePair(int32_t index) { pairs->RemoveAt(index); }

// Sorts by left code, then right code: (66, 65), (65, 86), (65, 84) becomes (65, 84), (65, 86),
// (66, 65). Null entries are not allowed here, though the scans above skip them.
void Weft_LegacyKerningTable::sortPairs()
{
    if (pairs->get_Count() == 0)
        return;
    pairs = SortedCopy(pairs, [](Weft_LegacyKerningPair* a, Weft_LegacyKerningPair* b) {
        if (a->leftCode != b->leftCode)
            return a->leftCode < b->leftCode;
        return a->rightCode < b->rightCode;
    });
}

// Copies field by field into a new object, so a field added to Weft_LegacyGlyph must be added here
// too. A null source raises a null reference.
Weft_LegacyGlyph* Weft_LegacyGlyph::clone(Weft_LegacyGlyph* source)
{
    if (source == nullptr)
        sr::RaiseNullReference();
    auto* copy = sr::New<Weft_LegacyGlyph>();
    copy->id = source->id;
    copy->x = source->x;
    copy->y = source->y;
    copy->width = source->width;
    copy->height = source->height;
    copy->xOffset = source->xOffset;
    copy->yOffset = source->yOffset;
    copy->xAdvance = source->xAdvance;
    copy->scale = source->scale;
    return copy;
}

// A null or empty list is left alone. Otherwise the characters member points to a new list of the
// same objects, in code point order.
void Weft_FontAsset::sortCharacters()
{
    if (characters != nullptr && characters->get_Count() > 0)
        characters = SortedCopy(characters, [](Weft_Character* a, Weft_Character* b) { return a->unicode < b->unicode; });
}

void Weft_FontAsset::sortGlyphs()
{
    if (glyphs != nullptr && glyphs->get_Count() > 0)
        glyphs = SortedCopy(glyphs, [](Glyph* a, Glyph* b) { return a->m_Index < b->m_Index; });
}

void Weft_FontAsset::sortTables()
{
    sortGlyphs();
    sortCharacters();
}

// Rewrites kerning pairs keyed by code point as adjustments keyed by glyph index. Both
// legacyKerning with its pairs and charactersByCode must be non-null on entry, and since
// legacyKerning is null at the end, a caller has to test it before calling again.
void Weft_FontAsset::convertLegacyKerning()
{
    SedgeEngine::Debug::Log(AssetLine("Converting the kerning pairs of font asset", this), this);
    if (pairAdjustments == nullptr)
        pairAdjustments = sr::New<Weft_PairAdjustmentTable>();
    const int32_t count = legacyKerning->pairs->get_Count();
    // Replaces any records already present instead of adding to them. The dictionary is not
    // touched here, so rebuildLookup must run before find can return the new records.
    pairAdjustments->records = sr::New<Weft_PairAdjustmentTable::Records>(count);
    for (int32_t i = 0; i < count; ++i)
    {
        Weft_LegacyKerningPair* pair = legacyKerning->pairs->get_Item(i);
        if (pair == nullptr)
            continue;
        Weft_Character* c = nullptr;
        // If code 65 maps to a character with glyph 34 and code 86 to one with glyph 55, the pair
        // (65, 86) becomes (34, 55). The variable c is read only after a successful lookup, so
        // sharing it between both lines does no harm.
        const uint32_t first = charactersByCode->TryGetValue(pair->leftCode, c) ? c->glyphIndex : 0;
        const uint32_t second = charactersByCode->TryGetValue(pair->rightCode, c) ? c->glyphIndex : 0;
        pairAdjustments->records->Add(sr::New<Weft_PairAdjustment>(Weft_GlyphAdjustment{first, pair->leftOffsets},
            Weft_GlyphAdjustment{second, pair->rightOffsets}));
    }
    legacyKerning->pairs = nullptr;
    legacyKerning = nullptr;
}

void Weft_FontAsset::upgradeLegacyData()
{
    // Saved first because the next line overwrites version, and the log message still needs the
    // old value.
    System::String* previous = version;
    version = sr::Str(kVersion);
    SedgeEngine::Debug::Log(AssetLine("Upgrading the data of font asset", this,
                                System::String::Concat(sr::Str(" from version \""), previous == nullptr ? sr::EmptyString() : previous,
                                    sr::Str("\""))),
        this);
    const Weft_LegacyFaceInfo& old = fontInfo;
    faceInfo.m_FamilyName = old.name;
    faceInfo.m_StyleName = sr::EmptyString();
    // The cast drops the fraction, so 36.7 becomes 36.
    faceInfo.m_PointSize = int32_t(old.pointSize);
    faceInfo.m_Scale = old.scale;
    faceInfo.m_LineHeight = old.lineHeight;
    faceInfo.m_AscentLine = old.ascender;
    faceInfo.m_CapLine = old.capHeight;
    faceInfo.m_MeanLine = old.centerLine;
    faceInfo.m_Baseline = old.baseline;
    faceInfo.m_DescentLine = old.descender;
    faceInfo.m_SuperscriptOffset = old.superscriptOffset;
    // The old layout has a single size for both scripts, so subSize feeds the superscript and the
    // subscript alike.
    faceInfo.m_SuperscriptSize = old.subSize;
    faceInfo.m_SubscriptOffset = old.subscriptOffset;
    faceInfo.m_SubscriptSize = old.subSize;
    faceInfo.m_UnderlineOffset = old.underline;
    faceInfo.m_UnderlineThickness = old.underlineThickness;
    faceInfo.m_StrikethroughOffset = old.strikethrough;
    faceInfo.m_StrikethroughThickness = old.strikethroughThickness;
    faceInfo.m_TabWidth = old.tabWidth;

    // The old single atlas becomes page 0 only if the asset has no pages yet; existing pages are
    // kept.
    if (atlasPages == nullptr || atlasPages->get_Length() == 0)
    {
        atlasPages = sr::Array<SedgeEngine::Texture2D*>::New(1);
        (*atlasPages)[0] = legacyAtlas;
    }
    // The page height has to be set before the glyph loop below, which measures each rectangle
    // against it.
    pageWidth = int32_t(old.atlasWidth);
    pageHeight = int32_t(old.atlasHeight);
    glyphPadding = int32_t(old.padding);
    // Maps the old render mode numbers to the current ones; any other number leaves rasterMode as
    // it was. The values for 0 to 3 contain kBitmapBit, which makes packingInset 0, while those
    // for 6 and 7 lack it and give 1.
    switch (generationSettings.renderMode)
    {
    case 0: rasterMode = 4121; break;
    case 1: rasterMode = 4117; break;
    case 2: rasterMode = 4122; break;
    case 3: rasterMode = 4118; break;
    case 6: rasterMode = 16426; break;
    case 7: rasterMode = 32810; break;
    default: break;
    }
    // Weight classes run up to 9 (900 / 100), so the table needs ten entries. It is grown before
    // entries 4 and 7, for weights 400 and 700, are written below.
    if (weightTypefaces == nullptr || weightTypefaces->get_Length() < 10)
        weightTypefaces = CopyResized(weightTypefaces, 10);
    if (legacyWeights != nullptr && legacyWeights->get_Length() > 4)
        (*weightTypefaces)[4] = (*legacyWeights)[4];
    if (legacyWeights != nullptr && legacyWeights->get_Length() > 7)
        (*weightTypefaces)[7] = (*legacyWeights)[7];
    if (legacyFallbacks != nullptr && legacyFallbacks->get_Count() > 0)
    {
        if (fallbacks == nullptr)
            fallbacks = sr::New<ListOf<Weft_FontAsset*>>(legacyFallbacks->get_Count());
        // Old fallbacks are appended after those already listed, so existing ones keep their place
        // in front.
        fallbacks->AddRange(legacyFallbacks);
    }
    if (!System::String::IsNullOrEmpty(generationSettings.sourceFontFileGUID))
        sourceFontGuid = generationSettings.sourceFontFileGUID;
    else
        SedgeEngine::Debug::LogWarning(AssetLine("No source font is recorded for font asset", this), this);

    ensureTables();
    // The upgrade rebuilds both lists from the legacy glyphs, so whatever they held before is
    // dropped.
    glyphs->Clear();
    characters->Clear();
    bool haveSpace = false;
    const int32_t count = legacyGlyphs == nullptr ? 0 : legacyGlyphs->get_Count();
    for (int32_t i = 0; i < count; ++i)
    {
        Weft_LegacyGlyph* g = legacyGlyphs->get_Item(i);
        // A null glyph stops the upgrade with a null reference, whereas convertLegacyKerning
        // passes over null pairs.
        if (g == nullptr)
            sr::RaiseNullReference();
        // The vertical position is flipped to count from the opposite edge of the page, and sizes
        // are rounded to whole pixels. With a page height of 512, y 10 and height 20.3, the end is
        // int(30.8) = 30, so the rectangle starts at 482 and is int(20.8) = 20 high.
        GlyphRect rect{int32_t(g->x), pageHeight - int32_t(g->y + g->height + 0.5f), int32_t(g->width + 0.5f),
            int32_t(g->height + 0.5f)};
        // Indexes follow list position starting from 1, so three legacy glyphs get 1, 2 and 3, and
        // 0 stays free for the space added below.
        auto* glyph = sr::New<Glyph>(uint32_t(i + 1), GlyphMetrics{g->width, g->height, g->xOffset, g->yOffset, g->xAdvance},
            rect, g->scale, 0);
        glyphs->Add(glyph);
        characters->Add(sr::New<Weft_Character>(uint32_t(g->id), glyph));
        // Code 32 is the space character.
        haveSpace = haveSpace || g->id == 32;
    }
    if (!haveSpace)
    {
        SedgeEngine::Debug::Log(AssetLine("Adding the missing space to font asset", this), this);
        // The added space has an empty rectangle and draws nothing; only its advance counts. That
        // is a fifth of the ascent line, so an ascent of 90 gives 18, which is why the face must
        // be converted first.
        auto* space = sr::New<Glyph>(0u, GlyphMetrics{0, 0, 0, 0, faceInfo.m_AscentLine / 5}, GlyphRect::get_zero(), 1.0f, 0);
        glyphs->Add(space);
        characters->Add(sr::New<Weft_Character>(32u, space));
    }
    // Comes last, when the face, page size, glyphs and characters all hold their converted values.
    prepareFontAsset();
}

// Only the first call has an effect; later ones return at once, even if given another image. The
// strings are the names the runtime is given, and some differ from the C++ members, such as
// AscII_Left for leftCode, so renaming a member leaves the registered name unchanged.
void RegisterFontFeatures(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using O = Weft_GlyphOffsets;
    sr::DefineValueType<O>(image, kNamespace, "Weft_GlyphOffsets")
        .Flags(sr::kClassSerializable)
        .Field("xPlacement", &O::xPlacement)
        .Field("yPlacement", &O::yPlacement)
        .Field("xAdvance", &O::xAdvance)
        .Field("yAdvance", &O::yAdvance);
    using J = Weft_GlyphAdjustment;
    sr::DefineValueType<J>(image, kNamespace, "Weft_GlyphAdjustment")
        .Flags(sr::kClassSerializable)
        .Field("glyphIndex", &J::glyphIndex)
        .Field("offsets", &J::offsets);
    using GP = Weft_GlyphPair;
    // Unlike the other types registered here, this one does not carry the serializable flag.
    sr::DefineValueType<GP>(image, kNamespace, "Weft_GlyphPair")
        .Field("firstGlyphIndex", &GP::firstGlyphIndex)
        .Field("secondGlyphIndex", &GP::secondGlyphIndex)
        .Field("key", &GP::key);
    using PA = Weft_PairAdjustment;
    sr::DefineClass<PA, System::Object>(image, kNamespace, "Weft_PairAdjustment")
        .Flags(sr::kClassSerializable)
        .Field("first", &PA::first)
        .Field("second", &PA::second)
        .Field("lookupFlags", &PA::lookupFlags);
    using PT = Weft_PairAdjustmentTable;
    // The records are the lasting data. The dictionary is marked as not serialized, so it has to
    // be refilled from them by rebuildLookup.
    sr::DefineClass<PT, System::Object>(image, kNamespace, "Weft_PairAdjustmentTable")
        .Flags(sr::kClassSerializable)
        .Field("records", &PT::records)
        .Field("recordsByPair", &PT::recordsByPair, sr::kFieldPrivate | sr::kFieldNotSerialized);
    using KP = Weft_LegacyKerningPair;
    sr::DefineClass<KP, System::Object>(image, kNamespace, "Weft_LegacyKerningPair")
        .Flags(sr::kClassSerializable)
        .Field("AscII_Left", &KP::leftCode)
        .Field("leftOffsets", &KP::leftOffsets)
        .Field("AscII_Right", &KP::rightCode)
        .Field("rightOffsets", &KP::rightOffsets)
        .Field("XadvanceOffset", &KP::xOffset)
        .Field("ignoresSpacing", &KP::ignoresSpacing)
        .StaticField("emptyPair", &KP::emptyPair, sr::kFieldPrivate);
    using KT = Weft_LegacyKerningTable;
    sr::DefineClass<KT, System::Object>(image, kNamespace, "Weft_LegacyKerningTable")
        .Flags(sr::kClassSerializable)
        .Field("pairs", &KT::pairs);
    using LG = Weft_LegacyGlyph;
    sr::DefineClass<LG, System::Object>(image, kNamespace, "Weft_LegacyGlyph")
        .Flags(sr::kClassSerializable)
        .Field("id", &LG::id)
        .Field("x", &LG::x)
        .Field("y", &LG::y)
        .Field("width", &LG::width)
        .Field("height", &LG::height)
        .Field("xOffset", &LG::xOffset)
        .Field("yOffset", &LG::yOffset)
        .Field("xAdvance", &LG::xAdvance)
        .Field("scale", &LG::scale);
    using LF = Weft_LegacyFaceInfo;
    sr::DefineValueType<LF>(image, kNamespace, "Weft_LegacyFaceInfo")
        .Flags(sr::kClassSerializable)
        .Field("Name", &LF::name)
        .Field("PointSize", &LF::pointSize)
        .Field("Scale", &LF::scale)
        .Field("CharacterCount", &LF::characterCount)
        .Field("LineHeight", &LF::lineHeight)
        .Field("Baseline", &LF::baseline)
        .Field("Ascender", &LF::ascender)
        .Field("CapHeight", &LF::capHeight)
        .Field("Descender", &LF::descender)
        .Field("CenterLine", &LF::centerLine)
        .Field("SuperscriptOffset", &LF::superscriptOffset)
        .Field("SubscriptOffset", &LF::subscriptOffset)
        .Field("SubSize", &LF::subSize)
        .Field("Underline", &LF::underline)
        .Field("UnderlineThickness", &LF::underlineThickness)
        .Field("strikethrough", &LF::strikethrough)
        .Field("strikethroughThickness", &LF::strikethroughThickness)
        .Field("TabWidth", &LF::tabWidth)
        .Field("Padding", &LF::padding)
        .Field("AtlasWidth", &LF::atlasWidth)
        .Field("AtlasHeight", &LF::atlasHeight);
    using GS = Weft_GenerationSettings;
    // Of these settings, upgradeLegacyData uses only renderMode and sourceFontFileGUID.
    sr::DefineValueType<GS>(image, kNamespace, "Weft_GenerationSettings")
        .Flags(sr::kClassSerializable)
        .Field("sourceFontFileGUID", &GS::sourceFontFileGUID)
        .Field("pointSizeSamplingMode", &GS::pointSizeSamplingMode)
        .Field("pointSize", &GS::pointSize)
        .Field("padding", &GS::padding)
        .Field("packingMode", &GS::packingMode)
        .Field("atlasWidth", &GS::atlasWidth)
        .Field("atlasHeight", &GS::atlasHeight)
        .Field("characterSetSelectionMode", &GS::characterSetSelectionMode)
        .Field("characterSequence", &GS::characterSequence)
        .Field("referencedFontAssetGUID", &GS::referencedFontAssetGUID)
        .Field("referencedTextAssetGUID", &GS::referencedTextAssetGUID)
        .Field("fontStyle", &GS::fontStyle)
        .Field("fontStyleModifier", &GS::fontStyleModifier)
        .Field("renderMode", &GS::renderMode)
        .Field("includeFontFeatures", &GS::includeFontFeatures);
}
}  // namespace RichText
