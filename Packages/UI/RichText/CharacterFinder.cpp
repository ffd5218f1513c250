/*
 * Resolves a code point to a character by trying, per asset, the typeface for the weight or italic
 * style, the asset's own table, an on-demand addition if it is dynamic, and then its fallbacks by
 * recursion. The public searches reset a static set of visited ids before a fallback walk and hand
 * over to findInAsset, which shares that set through the recursion, so two searches cannot run at
 * the same time. The font-file look-ups bypass this chain and ask FontEngine directly once it is
 * initialised. The plain finder keeps a visited set of its own and only reads the tables.
 */
#include "Packages/UI/RichText/CharacterFinder.h"

#include "Packages/UI/RichText/RichTextComponent.h"

namespace RichText
{
using SedgeEngine::TextCore::Glyph;
using SedgeEngine::TextCore::LowLevel::FontEngine;
using SedgeEngine::TextCore::LowLevel::GlyphLoadFlags;

namespace
{
bool Alive(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// Takes the pointer by reference so that the first call can fill the static field; later calls
// clear and reuse the same dictionary instead of allocating one per search.
Weft_CharacterFinder::IdSet* EmptySet(Weft_CharacterFinder::IdSet*& set)
{
    if (set == nullptr)
        set = sr::New<Weft_CharacterFinder::IdSet>();
    else
        set->Clear();
    return set;
}

GlyphLoadFlags LoadFlagsFor(Weft_FontAsset* asset)
{
    return (asset->rasterMode & Weft_FontAsset::kHintedBit) != 0 ? GlyphLoadFlags::LOAD_RENDER
                                                                  : GlyphLoadFlags(6);
}

Weft_FontAsset::CharacterLookup* LookupOf(Weft_FontAsset* asset)
{
    return asset->characterLookup();
}
}  // namespace

void Weft_CharacterFinder::StaticConstructor() { instance = sr::New<Weft_CharacterFinder>(); }

void Weft_CharacterFinder::readyFontEngine()
{
    // The flag is set only on a result of 0, so a failed initialisation is tried again by the next
    // look-up.
    if (!fontEngineReady && FontEngine::InitializeFontEngine() == 0)
        fontEngineReady = true;
}

void Weft_CharacterFinder::startVisits() { EmptySet(visitedAssetIds); }

Weft_Character* Weft_CharacterFinder::findCharacter(uint32_t unicode, Weft_FontAsset* startAsset, bool withFallbacks,
    int32_t fontStyle, int32_t fontWeight, bool& usedTypeface, Weft_FontAsset*& fontAsset)
{
    // Only the fallback walk reads the visited ids, so a search without fallbacks leaves the set
    // alone.
    if (withFallbacks)
        startVisits();
    return findInAsset(unicode, startAsset, withFallbacks, fontStyle, fontWeight, usedTypeface, fontAsset);
}

Weft_Character* Weft_CharacterFinder::findInAsset(uint32_t unicode, Weft_FontAsset* asset, bool withFallbacks, int32_t fontStyle,
    int32_t fontWeight, bool& usedTypeface, Weft_FontAsset*& fontAsset)
{
    fontAsset = nullptr;
    usedTypeface = false;
    if (!Alive(asset))
        return nullptr;
    Weft_Character* character = nullptr;
    const bool italic = (fontStyle & kItalicStyle) != 0;
    // Upright text at weight 400 is drawn from the asset itself and skips the typeface table;
    // italic text consults it even at 400.
    if (italic || fontWeight != 400)
    {
        const int32_t entry = Weft_FontAsset::weightClassOf(fontWeight);
        Weft_FontAsset* typeface = nullptr;
        // A missing or too short table leaves typeface null, and the search goes on with the asset
        // itself.
        if (asset->weightTypefaces != nullptr && entry < asset->weightTypefaces->get_Length())
        {
            const Weft_FontWeightPair& pair = (*asset->weightTypefaces)[entry];
            typeface = italic ? pair.italicTypeface : pair.regularTypeface;
        }
        fontAsset = typeface;
        if (Alive(typeface))
        {
            if (typeface->characterLookup()->TryGetValue(unicode, character))
            {
                usedTypeface = true;
                return character;
            }
            // Tried only after the table has missed, because an addition changes the typeface
            // asset.
            if (typeface->isDynamic() && typeface->addOnDemand(unicode, character))
            {
                usedTypeface = true;
                return character;
            }
        }
    }
    // Reached with usedTypeface still false, which tells the caller that the character comes from
    // the asset and not from a weight or italic typeface. The order within the condition matters:
    // addOnDemand runs only for a dynamic asset whose table lacks the code point.
    if (asset->characterLookup()->TryGetValue(unicode, character) || (asset->isDynamic() && asset->addOnDemand(unicode, character)))
    {
        fontAsset = asset;
        return character;
    }
    if (!withFallbacks || asset->fallbacks == nullptr || asset->fallbacks->get_Count() == 0)
        return nullptr;
    const int32_t count = asset->fallbacks->get_Count();
    // The count is fixed at the start and checked again on each turn, so entries appended during
    // the walk are not followed and a list that shrinks is not read past its end.
    for (int32_t i = 0; i < count && i < asset->fallbacks->get_Count(); ++i)
    {
        Weft_FontAsset* next = asset->fallbacks->get_Item(i);
        if (!Alive(next))
            continue;
        const int32_t id = next->GetInstanceID();
        if (visitedAssetIds == nullptr)
            startVisits();
        // The id is entered before the recursion, which is what ends a cycle: if B and C name each
        // other, the second arrival at B fails here and is skipped. It also spares an asset shared
        // by several chains a second search.
        if (!visitedAssetIds->TryAdd(id, true))
            continue;
        character = findInAsset(unicode, next, true, fontStyle, fontWeight, usedTypeface, fontAsset);
        if (character != nullptr)
            return character;
    }
    return nullptr;
}

Weft_Character* Weft_CharacterFinder::findCharacterInList(uint32_t unicode, AssetList* fontAssets, bool withFallbacks,
    int32_t fontStyle, int32_t fontWeight, bool& usedTypeface, Weft_FontAsset*& fontAsset)
{
    usedTypeface = false;
    fontAsset = nullptr;
    if (fontAssets == nullptr || fontAssets->get_Count() == 0)
        return nullptr;
    // One reset serves the whole list, so a fallback shared by two of its assets is searched once.
    // The list's own entries are not checked against the set.
    if (withFallbacks)
        startVisits();
    for (int32_t i = 0; i < fontAssets->get_Count(); ++i)
    {
        Weft_FontAsset* asset = fontAssets->get_Item(i);
        if (!Alive(asset))
            continue;
        if (Weft_Character* c = findInAsset(unicode, asset, withFallbacks, fontStyle, fontWeight, usedTypeface, fontAsset))
            return c;
    }
    // A failed findInAsset may leave the typeface it tried in fontAsset; clearing it keeps a miss
    // from naming an asset.
    fontAsset = nullptr;
    return nullptr;
}

bool Weft_CharacterFinder::characterFromFontFile(uint32_t unicode, Weft_FontAsset* fontAsset, Weft_Character*& character)
{
    character = nullptr;
    if (fontAsset == nullptr)
        sr::RaiseNullReference();
    readyFontEngine();
    // GetGlyphIndex takes no font argument and works on the face loaded here, so the engine must
    // be ready and the face loaded before it is asked.
    FontEngine::LoadFontFace(fontAsset->sourceFont, fontAsset->faceInfo.m_PointSize);
    const uint32_t glyphIndex = FontEngine::GetGlyphIndex(unicode);
    Glyph* glyph = nullptr;
    // A glyph the asset already holds is reused; the engine is asked to load one only when the
    // table misses.
    if (!fontAsset->glyphLookup()->TryGetValue(glyphIndex, glyph) &&
        !FontEngine::TryGetGlyphWithUnicodeValue(unicode, LoadFlagsFor(fontAsset), glyph))
        return false;
    if (glyph == nullptr)
        return false;
    // Stores the new character in the asset, unlike glyphFromFontFile, which only hands the glyph
    // back.
    character = fontAsset->addCharacterFromGlyph(unicode, glyph);
    return character != nullptr;
}

bool Weft_CharacterFinder::glyphFromFontFile(uint32_t glyphIndex, Weft_FontAsset* fontAsset, Glyph*& glyph)
{
    glyph = nullptr;
    if (fontAsset == nullptr)
        sr::RaiseNullReference();
    readyFontEngine();
    FontEngine::LoadFontFace(fontAsset->sourceFont, fontAsset->faceInfo.m_PointSize);
    return FontEngine::TryGetGlyphWithIndexValue(glyphIndex, LoadFlagsFor(fontAsset), glyph);
}

// Returns the asset that holds the character, or null, going depth first through the fallbacks. A
// fallback is entered in visitedIdsPlain before it is searched, so the set must exist by then;
// both public overloads see to that.
Weft_FontAsset* Weft_PlainCharacterFinder::searchPlain(Weft_FontAsset* font, uint32_t unicode, Weft_Character*& character)
{
    character = nullptr;
    if (!Alive(font))
        return nullptr;
    if (LookupOf(font)->TryGetValue(unicode, character))
        return font;
    if (font->fallbacks == nullptr)
        return nullptr;
    for (int32_t i = 0; i < font->fallbacks->get_Count() && character == nullptr; ++i)
    {
        Weft_FontAsset* next = font->fallbacks->get_Item(i);
        if (!Alive(next) || !visitedIdsPlain->TryAdd(next->GetInstanceID(), true))
            continue;
        if (Weft_FontAsset* found = searchPlain(next, unicode, character))
            return found;
    }
    return nullptr;
}

Weft_FontAsset* Weft_PlainCharacterFinder::findCharacterPlain(Weft_FontAsset* font, uint32_t unicode, Weft_Character*& character)
{
    EmptySet(visitedIdsPlain);
    return searchPlain(font, unicode, character);
}

Weft_FontAsset* Weft_PlainCharacterFinder::findCharacterPlain(Weft_CharacterFinder::AssetList* fonts, uint32_t unicode,
    Weft_Character*& character)
{
    character = nullptr;
    if (fonts == nullptr)
        return nullptr;
    if (visitedIdsPlain == nullptr)
        visitedIdsPlain = sr::New<Weft_CharacterFinder::IdSet>();
    for (int32_t i = 0; i < fonts->get_Count(); ++i)
        if (Weft_FontAsset* found = searchPlain(fonts->get_Item(i), unicode, character))
            return found;
    return nullptr;
}

void RegisterCharacterFinder(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using F = Weft_CharacterFinder;
    sr::DefineClass<F, System::Object>(image, kNamespace, "Weft_CharacterFinder")
        .ClassConstructor<&F::StaticConstructor>()
        .StaticField("instance", &F::instance, sr::kFieldPrivate)
        .StaticField("visitedAssetIds", &F::visitedAssetIds, sr::kFieldPrivate)
        .StaticField("fontEngineReady", &F::fontEngineReady, sr::kFieldPrivate);
    using P = Weft_PlainCharacterFinder;
    sr::DefineClass<P, System::Object>(image, kNamespace, "Weft_PlainCharacterFinder")
        .StaticField("visitedIdsPlain", &P::visitedIdsPlain, sr::kFieldPrivate);
}
}  // namespace RichText
