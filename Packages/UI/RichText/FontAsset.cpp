/*
 * Keeps a font's glyphs and characters, answers whether a code point can be shown, and draws
 * further glyphs into an atlas page when the asset is dynamic. The glyphs and characters lists are
 * the stored data; the two lookups are derived from them by prepareFontAsset, and a null lookup
 * means that this has not happened yet. Additions first load the source font into FontEngine, then
 * look up glyph indexes, have the glyphs packed and rendered, and enter the results in both lists
 * and lookups. The lists and lookups must change together, or a rebuild will lose or revive
 * entries.
 */
#include "Packages/UI/RichText/FontAsset.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "Packages/UI/RichText/CharUtilities.h"
#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Mathf.h"

namespace RichText
{
using SedgeEngine::Texture2D;
using SedgeEngine::TextCore::Glyph;
using SedgeEngine::TextCore::GlyphMetrics;
using SedgeEngine::TextCore::GlyphRect;
using SedgeEngine::TextCore::LowLevel::FontEngine;
using SedgeEngine::TextCore::LowLevel::GlyphLoadFlags;
using SedgeEngine::TextCore::LowLevel::GlyphPackingMode;
using SedgeEngine::TextCore::LowLevel::GlyphRenderMode;

namespace
{
// Asks the engine's own conversion to bool instead of comparing the pointer with null, so the
// engine decides whether the object still counts as present.
bool Alive(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

template<class T>
T* MakeIfNull(T*& p)
{
    // The pointer is taken by reference, so the new object lands in the caller's field and can be
    // used in the same expression, as in MakeIfNull(usedRegions)->Clear().
    if (p == nullptr)
        p = sr::New<T>();
    return p;
}

System::String* Named(const char* text, SedgeEngine::Object* a, SedgeEngine::Object* b = nullptr)
{
    // Builds a warning of the form: text "asset", texture "page". A null first object leaves empty
    // quotes, and a null second one drops the texture part.
    std::string line = text;
    line += " \"";
    line += a == nullptr ? std::string() : sr::ToUtf8(a->get_name());
    line += "\"";
    if (b != nullptr)
    {
        line += ", texture \"";
        line += sr::ToUtf8(b->get_name());
        line += "\"";
    }
    return sr::Str(line.c_str());
}

Glyph* ZeroGlyph(GlyphMetrics metrics)
{
    // The glyph has index 0 and an empty rectangle, so it carries metrics for layout but refers to
    // no area of the atlas.
    return sr::New<Glyph>(0u, metrics, GlyphRect::get_zero(), 1.0f, 0);
}
}  // namespace

Weft_FontAsset::Weft_FontAsset()
{
    glyphs = sr::New<ListOf<Glyph*>>();
    characters = sr::New<ListOf<Weft_Character*>>();
    legacyKerning = sr::New<Weft_LegacyKerningTable>();
    pairAdjustments = sr::New<Weft_PairAdjustmentTable>();
    // weightClassOf yields 1 to 9, so ten entries let its result be used as an index directly.
    // ensureTables must create the same length.
    weightTypefaces = sr::Array<Weft_FontWeightPair>::New(10);
    pendingPackGlyphs = sr::New<ListOf<Glyph*>>();
    packedGlyphs = sr::New<ListOf<Glyph*>>();
    pendingRenderGlyphs = sr::New<ListOf<Glyph*>>();
    knownGlyphIndexes = sr::New<ListOf<uint32_t>>();
    pendingCharacters = sr::New<ListOf<Weft_Character*>>();
}

Weft_FontAsset* Weft_FontAsset::newFontAsset(SedgeEngine::Font* font)
{
    // Defaults: sampling at 90 points, a padding of 9, and a page of 1024 by 1024 that is filled
    // on demand.
    return newFontAsset(font, 90, 9, kDefaultRenderMode, 1024, 1024, Weft_AtlasFillMode::Dynamic);
}

Weft_FontAsset* Weft_FontAsset::newFontAsset(SedgeEngine::Font* font, int32_t samplingPointSize, int32_t padding,
    int32_t renderMode, int32_t width, int32_t height, Weft_AtlasFillMode populationMode)
{
    auto* asset = SedgeEngine::Typed::CreateInstance<Weft_FontAsset>();
    asset->makeNew(font, samplingPointSize, padding, renderMode, width, height, populationMode);
    return asset;
}

void Weft_FontAsset::makeNew(SedgeEngine::Font* font, int32_t samplingPointSize, int32_t padding, int32_t renderMode, int32_t width,
    int32_t height, Weft_AtlasFillMode populationMode, Texture2D* page)
{
    Weft_FontAsset* asset = this;
    asset->ensureTables();
    asset->version = sr::Str(kVersion);
    FontEngine::InitializeFontEngine();
    FontEngine::LoadFontFace(font, samplingPointSize);
    // Describes the face loaded by the call before, so these two calls must stay in this order.
    asset->faceInfo = FontEngine::GetFaceInfo();
    // Just a dynamic asset keeps the font, because loadSourceFont needs it for later additions.
    if (populationMode == Weft_AtlasFillMode::Dynamic)
        asset->sourceFont = font;
    asset->fillMode = int32_t(populationMode);
    asset->pageWidth = width;
    asset->pageHeight = height;
    asset->glyphPadding = padding;
    asset->rasterMode = renderMode;
    // The default page starts at 0 by 0 and costs no pixels until the first addition, when
    // sizeEmptyPage gives it pageWidth by pageHeight. The material below is told the full size
    // from the start.
    if (page == nullptr)
        page = sr::New<Texture2D>(0, 0, kAtlasFormat, false);
    asset->atlasPages = sr::Array<Texture2D*>::New(1);
    (*asset->atlasPages)[0] = page;

    Weft_ShaderProperties::resolvePropertyIds();
    // One bit of the render mode decides the shader; the scale and weight properties below are set
    // for the distance field shader alone.
    const bool bitmap = (renderMode & kBitmapBit) != 0;
    SedgeEngine::Shader* shader = bitmap ? Weft_ShaderProperties::bitmapShader() : Weft_ShaderProperties::distanceFieldShader();
    auto* material = sr::New<SedgeEngine::Material>(shader);
    material->SetTexture(Weft_ShaderProperties::idMainTexture, page);
    material->SetFloat(Weft_ShaderProperties::idAtlasWidth, float(width));
    material->SetFloat(Weft_ShaderProperties::idAtlasHeight, float(height));
    if (!bitmap)
    {
        // Stored as padding plus one. prepareFontAsset relies on this relation to recover a
        // padding that is zero, so both places must change together.
        material->SetFloat(Weft_ShaderProperties::idSdfScale, float(padding + 1));
        material->SetFloat(Weft_ShaderProperties::idWeightRegular, asset->regularStyleWeight);
        material->SetFloat(Weft_ShaderProperties::idWeightBold, asset->boldStyleWeight);
    }
    asset->material = material;
    const int32_t inset = asset->packingInset();
    asset->freeRegions = sr::New<ListOf<GlyphRect>>();
    // A new page is one free rectangle, shortened on both sides by the packing inset, with no used
    // rectangles. resetFontData restores the same starting state.
    asset->freeRegions->Add(GlyphRect{0, 0, width - inset, height - inset});
    asset->usedRegions = sr::New<ListOf<GlyphRect>>();
    // Comes last because it reads the face info and the material set above, and raises when the
    // material is null.
    asset->prepareFontAsset();
}

void Weft_FontAsset::prepareFontAsset()
{
    // An empty version string marks old data. It is upgraded before the lookups are built, so that
    // they are made from the result.
    if (material != nullptr && System::String::IsNullOrEmpty(version))
        upgradeLegacyData();
    rebuildLookups();

    // Characters every text needs, entered in the lookup only.
    GlyphMetrics tab{0, 0, 0, 0, faceInfo.m_TabWidth * float(tabMultiple)};
    // The tab draws nothing and has the tab width times tabMultiple as its last metric: a width of
    // 8 and a multiple of 10 give 80. A tab already present among the stored characters is kept
    // instead.
    addSynthesized(9, tab);
    // Line feed and carriage return share one glyph object, and both are entered when line feed is
    // absent.
    if (!charactersByCode->ContainsKey(10))
    {
        Glyph* lineFeed = ZeroGlyph(GlyphMetrics{10, 0, 0, 0, 0});
        addSynthesized(10, lineFeed);
        addSynthesized(13, lineFeed);
    }
    // Zero width space and word joiner get metrics that are all zero, so they take no room in a
    // line.
    addSynthesized(0x200B, GlyphMetrics{});
    addSynthesized(0x2060, GlyphMetrics{});
    Weft_Character* hyphen = nullptr;
    // The non-breaking hyphen borrows the glyph of the ordinary hyphen when the font has no entry
    // of its own. If the ordinary one is absent too, nothing is entered.
    if (!charactersByCode->ContainsKey(0x2011) && charactersByCode->TryGetValue(0x2D, hyphen))
        charactersByCode->Add(0x2011, sr::New<Weft_Character>(0x2011u, hyphen->glyph));

    Weft_Character* capital = nullptr;
    // A cap line of zero counts as unset and is taken from the top bearing of the letter H. This
    // has to precede the strikethrough offset, which is derived from it.
    if (faceInfo.m_CapLine == 0 && charactersByCode->TryGetValue(0x48, capital))
    {
        Glyph* g = nullptr;
        if (glyphsByIndex->TryGetValue(capital->glyphIndex, g))
            faceInfo.m_CapLine = g->m_Metrics.m_HorizontalBearingY;
    }
    if (faceInfo.m_Scale == 0)
        faceInfo.m_Scale = 1;
    // Places the line at two fifths of the cap height: a cap line of 50 gives an offset of 20.
    if (faceInfo.m_StrikethroughOffset == 0)
        faceInfo.m_StrikethroughOffset = faceInfo.m_CapLine / 2.5f;
    // Recovers the padding from the material, where it is kept one higher: a stored value of 10
    // gives 9. A shader without the property leaves the padding at zero.
    if (glyphPadding == 0 && material != nullptr)
    {
        Weft_ShaderProperties::resolvePropertyIds();
        if (material->HasProperty(Weft_ShaderProperties::idSdfScale))
            glyphPadding = int32_t(material->GetFloat(Weft_ShaderProperties::idSdfScale)) - 1;
    }
    // Both hashes are taken from the names as they are now, so this function has to run again to
    // pick up a later rename.
    nameHash = Weft_TextQueries::simpleHash(get_name());
    // An asset without its material cannot be drawn.
    if (material == nullptr)
        sr::RaiseNullReference();
    materialNameHash = Weft_TextQueries::simpleHash(material->get_name());
}

void Weft_FontAsset::addSynthesized(uint32_t unicode, GlyphMetrics metrics)
{
    // Checked here as well as in the overload below, so that no glyph is allocated for a code
    // point that is already present.
    if (!charactersByCode->ContainsKey(unicode))
        addSynthesized(unicode, ZeroGlyph(metrics));
}

void Weft_FontAsset::addSynthesized(uint32_t unicode, Glyph* glyph)
{
    // The entry never reaches the characters list, so rebuildLookups, which clears the lookup,
    // drops it. That is why prepareFontAsset enters these characters again after each rebuild.
    if (!charactersByCode->ContainsKey(unicode))
        charactersByCode->Add(unicode, sr::New<Weft_Character>(unicode, glyph));
}

// Leaves the two lookups alone on purpose of order: their being null is what tells other methods
// to call prepareFontAsset.
void Weft_FontAsset::ensureTables()
{
    // Stored assets bring only their stored tables; the work lists are made here.
    MakeIfNull(glyphs);
    MakeIfNull(characters);
    MakeIfNull(pendingPackGlyphs);
    MakeIfNull(packedGlyphs);
    MakeIfNull(pendingRenderGlyphs);
    MakeIfNull(knownGlyphIndexes);
    MakeIfNull(pendingCharacters);
    MakeIfNull(pairAdjustments);
    if (weightTypefaces == nullptr)
        weightTypefaces = sr::Array<Weft_FontWeightPair>::New(10);
}

// Rebuilds the derived tables from the stored lists. Glyphs go first, because a character finds
// its glyph through the finished index lookup.
void Weft_FontAsset::rebuildLookups()
{
    ensureTables();
    MakeIfNull(glyphsByIndex)->Clear();
    knownGlyphIndexes->Clear();
    for (int32_t i = 0; i < glyphs->get_Count(); ++i)
    {
        Glyph* g = glyphs->get_Item(i);
        if (g == nullptr)
            sr::RaiseNullReference();
        // With two stored glyphs of the same index the first one wins, and the index is recorded
        // once.
        if (glyphsByIndex->TryAdd(g->m_Index, g))
            knownGlyphIndexes->Add(g->m_Index);
    }
    MakeIfNull(charactersByCode)->Clear();
    for (int32_t i = 0; i < characters->get_Count(); ++i)
    {
        Weft_Character* c = characters->get_Item(i);
        if (c == nullptr)
            sr::RaiseNullReference();
        // As with glyphs, the first character stored for a code point wins; later ones stay in the
        // list but cannot be looked up.
        charactersByCode->TryAdd(c->unicode, c);
        Glyph* g = nullptr;
        // Reconnects the character to the glyph object by its index. When the index is unknown,
        // the glyph pointer stays as it was.
        if (glyphsByIndex->TryGetValue(c->glyphIndex, g))
            c->glyph = g;
    }
    // Old kerning pairs are converted before the pair lookup is rebuilt, so the lookup is made
    // after the conversion has finished.
    if (legacyKerning != nullptr && legacyKerning->pairs != nullptr && legacyKerning->pairs->get_Count() > 0)
        convertLegacyKerning();
    pairAdjustments->rebuildLookup();
}

Weft_FontAsset::GlyphLookup* Weft_FontAsset::glyphLookup()
{
    // Prepares the asset on first use. Code that reads glyphsByIndex directly has to be sure that
    // this, or another preparing call, has already happened.
    if (glyphsByIndex == nullptr)
        prepareFontAsset();
    return glyphsByIndex;
}

Weft_FontAsset::CharacterLookup* Weft_FontAsset::characterLookup()
{
    if (charactersByCode == nullptr)
        prepareFontAsset();
    return charactersByCode;
}

Texture2D* Weft_FontAsset::firstPage()
{
    // The cached page is tested for being alive, not merely set, so a destroyed page is replaced
    // by the first entry of atlasPages.
    if (Alive(firstPageCache))
        return firstPageCache;
    if (atlasPages == nullptr || atlasPages->get_Length() == 0)
        return nullptr;
    firstPageCache = (*atlasPages)[0];
    return firstPageCache;
}

bool Weft_FontAsset::holds(int32_t unicode)
{
    // Neither prepares the asset nor adds anything: before the lookup exists the answer is false.
    // The overload with searchFallbacks does both.
    return charactersByCode != nullptr && charactersByCode->ContainsKey(uint32_t(unicode));
}

bool Weft_FontAsset::fallbackHolds(uint32_t unicode, bool searchFallbacks)
{
    // A fresh set for each search started from outside; the recursion below passes the same set
    // on.
    std::unordered_set<int32_t> visited;
    return fallbackHolds(unicode, searchFallbacks, visited);
}

// Searches depth first: this asset's own table, then its fallbacks with their fallbacks. It may
// prepare an asset but does not add characters to it, unlike holds.
bool Weft_FontAsset::fallbackHolds(uint32_t unicode, bool searchFallbacks, std::unordered_set<int32_t>& visited)
{
    // Stored fallback lists may lead back to an asset already asked: it answers no again.
    if (!visited.insert(GetInstanceID()).second)
        return false;
    if (charactersByCode == nullptr)
        prepareFontAsset();
    if (charactersByCode == nullptr)
        return false;
    if (charactersByCode->ContainsKey(unicode))
        return true;
    if (!searchFallbacks || fallbacks == nullptr)
        return false;
    for (int32_t i = 0; i < fallbacks->get_Count(); ++i)
    {
        Weft_FontAsset* next = fallbacks->get_Item(i);
        // A dead entry ends the search of this list, so the entries after it are not asked.
        if (!Alive(next))
            return false;
        if (next->fallbackHolds(unicode, true, visited))
            return true;
    }
    return false;
}

// Asks in order of nearness: the asset's own table, an addition on demand, its own fallbacks, the
// global fallbacks from the settings, and finally the default font. Asking can therefore change
// this asset, while the fallbacks are merely searched. Without searchFallbacks it stops after the
// first two.
bool Weft_FontAsset::holds(uint32_t unicode, bool searchFallbacks)
{
    if (charactersByCode == nullptr)
        prepareFontAsset();
    if (charactersByCode == nullptr)
        return false;
    Weft_Character* added = nullptr;
    // The addition is tried just for a code point that is absent and an asset that is dynamic,
    // since it loads the font and may draw.
    if (charactersByCode->ContainsKey(unicode) || (isDynamic() && addOnDemand(unicode, added)))
        return true;
    if (!searchFallbacks)
        return false;
    if (fallbacks != nullptr)
        for (int32_t i = 0; i < fallbacks->get_Count(); ++i)
        {
            Weft_FontAsset* next = fallbacks->get_Item(i);
            if (!Alive(next))
                break;
            if (next->fallbackHolds(unicode, true))
                return true;
        }
    Weft_Settings* settings = Weft_Settings::getSettings();
    if (settings != nullptr && settings->globalFallbackFonts != nullptr)
        for (int32_t i = 0; i < settings->globalFallbackFonts->get_Count(); ++i)
        {
            Weft_FontAsset* next = settings->globalFallbackFonts->get_Item(i);
            if (!Alive(next))
                break;
            if (next->charactersByCode == nullptr)
                next->prepareFontAsset();
            if (next->charactersByCode != nullptr && next->fallbackHolds(unicode, true))
                return true;
        }
    Weft_FontAsset* last = Weft_Settings::getDefaultFont();
    if (!Alive(last))
        return false;
    if (last->charactersByCode == nullptr)
        last->prepareFontAsset();
    return last->charactersByCode != nullptr && last->fallbackHolds(unicode, true);
}

bool Weft_FontAsset::holdsAll(System::String* text, ListOf<char16_t>*& missing)
{
    // A null list together with false means the lookup was not built and nothing was checked.
    // Otherwise the list is set, and is empty on success. A unit that is absent and occurs twice
    // in the text is listed twice.
    missing = nullptr;
    if (charactersByCode == nullptr)
        return false;
    missing = sr::New<ListOf<char16_t>>();
    for (char16_t u : UnitsOf(text))
        if (!charactersByCode->ContainsKey(u))
            missing->Add(u);
    return missing->get_Count() == 0;
}

bool Weft_FontAsset::holdsAll(System::String* text)
{
    // Stops at the first absent unit. Empty text gives true, provided the lookup has been built.
    if (charactersByCode == nullptr)
        return false;
    for (char16_t u : UnitsOf(text))
        if (!charactersByCode->ContainsKey(u))
            return false;
    return true;
}

// Reads the stored list, so characters that exist in the lookup alone, such as a synthesized tab,
// do not appear in the text.
System::String* Weft_FontAsset::textOf(Weft_FontAsset* fontAsset)
{
    if (fontAsset == nullptr)
        sr::RaiseNullReference();
    std::u16string text;
    for (int32_t i = 0; i < fontAsset->characters->get_Count(); ++i)
        text.push_back(char16_t(fontAsset->characters->get_Item(i)->unicode));
    return sr::NewString(text.data(), int32_t(text.size()));
}

sr::Array<int32_t>* Weft_FontAsset::codesOf(Weft_FontAsset* fontAsset)
{
    if (fontAsset == nullptr)
        sr::RaiseNullReference();
    const int32_t count = fontAsset->characters->get_Count();
    // The array has exactly one code per stored character, in list order, so positions match those
    // in the characters list.
    auto* codes = sr::Array<int32_t>::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*codes)[i] = int32_t(fontAsset->characters->get_Item(i)->unicode);
    return codes;
}

bool Weft_FontAsset::loadSourceFont()
{
    // Zero is the engine's success code. The later engine calls name no font and work on the face
    // loaded here, so this must precede them. Using the asset's own point size keeps new glyphs at
    // the scale of those already in the atlas.
    return FontEngine::LoadFontFace(sourceFont, faceInfo.m_PointSize) == 0;
}

uint32_t Weft_FontAsset::glyphIndexOf(uint32_t unicode)
{
    // Zero stands both for a font that could not be loaded and for a code point without a glyph;
    // the caller cannot tell them apart.
    return loadSourceFont() ? FontEngine::GetGlyphIndex(unicode) : 0;
}

Texture2D* Weft_FontAsset::currentPage()
{
    // activePage is a stored field, so it is checked against the array before use, and an index
    // out of range yields null.
    if (atlasPages == nullptr || activePage < 0 || activePage >= atlasPages->get_Length())
        return nullptr;
    return (*atlasPages)[activePage];
}

// Makes the current page ready to draw into. A page that already has a size passes at once; a 0 by
// 0 page is resized and then reset before a glyph is rendered into it. An unreadable empty page
// gives false, and checkReadable merely decides whether a warning is logged as well.
bool Weft_FontAsset::sizeEmptyPage(bool checkReadable)
{
    Texture2D* page = currentPage();
    // No page to draw into: the addition cannot be made.
    if (!Alive(page))
        return false;
    if (page->get_width() != 0 && page->get_height() != 0)
        return true;
    if (checkReadable && !page->get_isReadable())
    {
        SedgeEngine::Debug::LogWarning(Named("Cannot add glyphs to the unreadable atlas of font asset", this, page), page);
        return false;
    }
    if (!page->get_isReadable())
        return false;
    page->Resize(pageWidth, pageHeight);
    FontEngine::ResetAtlasTexture(page);
    return true;
}

// Adds one code point that must not be in the lookup yet, because Add does not accept a key twice;
// both callers check this first. With recordFeatures it also warns about an unreadable page,
// records the new glyph index and, if the settings ask for it, fetches kerning pairs.
bool Weft_FontAsset::addSingle(uint32_t unicode, Weft_Character*& character, bool recordFeatures)
{
    character = nullptr;
    if (!loadSourceFont())
        return false;
    const uint32_t glyphIndex = FontEngine::GetGlyphIndex(unicode);
    if (glyphIndex == 0)
        return false;
    const bool fetchFeatures = recordFeatures && Weft_Settings::getSettings() != nullptr &&
                               Weft_Settings::getSettings()->fetchFontFeaturesAtRuntime;
    // Several code points can map to one glyph. If that glyph is already in the atlas, a new
    // character pointing to it is enough and no atlas space is used.
    Glyph* shared = nullptr;
    if (glyphLookup()->TryGetValue(glyphIndex, shared))
    {
        character = sr::New<Weft_Character>(unicode, shared);
        characters->Add(character);
        charactersByCode->Add(unicode, character);
        if (fetchFeatures)
            fetchPairAdjustments();
        return true;
    }
    if (!sizeEmptyPage(recordFeatures))
        return false;
    // The engine packs and renders in one call. Nothing has been entered in the tables by now, so
    // a failure leaves the lists and lookups as they were.
    Glyph* glyph = nullptr;
    if (!FontEngine::TryAddGlyphToTexture(glyphIndex, glyphPadding, GlyphPackingMode::BestShortSideFit, MakeIfNull(freeRegions),
            MakeIfNull(usedRegions), GlyphRenderMode(rasterMode), currentPage(), glyph) ||
        glyph == nullptr)
        return false;
    // Remembers the page the glyph was drawn on, since activePage may differ later.
    glyph->m_AtlasIndex = activePage;
    glyphs->Add(glyph);
    glyphsByIndex->TryAdd(glyphIndex, glyph);
    character = sr::New<Weft_Character>(unicode, glyph);
    characters->Add(character);
    charactersByCode->Add(unicode, character);
    if (recordFeatures)
    {
        // Recorded before the fetch below, which sends the contents of this list to the engine;
        // otherwise the new glyph's pairs would not be asked for.
        knownGlyphIndexes->Add(glyphIndex);
        if (fetchFeatures)
            fetchPairAdjustments();
    }
    return true;
}

bool Weft_FontAsset::addOnDemand(uint32_t unicode, Weft_Character*& character)
{
    // A known character is handed back through the reference without loading the font.
    if (characterLookup()->TryGetValue(unicode, character))
        return true;
    return addSingle(unicode, character, true);
}

bool Weft_FontAsset::addOne(uint32_t unicode)
{
    Weft_Character* character = nullptr;
    if (characterLookup()->ContainsKey(unicode))
        return true;
    // Passing false makes this the quiet variant: no warning for an unreadable page, no recorded
    // index and no kerning pairs.
    return addSingle(unicode, character, false);
}

// Adds many code points with a single engine call, and expects the caller to have loaded the
// source font. It first sorts the codes into present, missing, sharing a known glyph, or waiting;
// then it sends the waiting glyph indexes as one batch; then it completes the waiting characters.
// For example, codes 65, 65, 66 with unknown glyphs 36 and 37 give a batch of 36 and 37 and two
// waiting characters.
template<class Missing>
bool Weft_FontAsset::addCodes(const uint32_t* codes, int32_t count, Missing reportMissing)
{
    knownGlyphIndexes->Clear();
    pendingCharacters->Clear();
    bool isMissingCharacters = false;
    CharacterLookup* lookup = characterLookup();
    // A code point given twice is added once.
    std::unordered_set<uint32_t> pendingCodes;
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t u = codes[i];
        // Waiting codes are not in the lookup until the batch is done, so they need a set of their
        // own to catch repeats.
        if (lookup->ContainsKey(u) || pendingCodes.count(u) != 0)
            continue;
        const uint32_t glyphIndex = FontEngine::GetGlyphIndex(u);
        if (glyphIndex == 0)
        {
            // A code the font has no glyph for turns the final answer to false but does not stop
            // the others from being added.
            isMissingCharacters = true;
            continue;
        }
        auto* character = sr::New<Weft_Character>(u, glyphIndex);
        Glyph* shared = nullptr;
        // The glyph is already in the atlas, so this character is finished at once and does not
        // wait for the batch.
        if (glyphsByIndex->TryGetValue(glyphIndex, shared))
        {
            character->glyph = shared;
            characters->Add(character);
            lookup->Add(u, character);
        }
        else
        {
            // Two code points of one glyph wait for the same entry; the index goes to the engine once.
            if (!knownGlyphIndexes->Contains(glyphIndex))
                knownGlyphIndexes->Add(glyphIndex);
            pendingCharacters->Add(character);
            pendingCodes.insert(u);
        }
    }
    if (knownGlyphIndexes->get_Count() == 0)
        return false;
    sizeEmptyPage(false);
    sr::Array<Glyph*>* added = nullptr;
    const bool success = FontEngine::TryAddGlyphsToTexture(knownGlyphIndexes, glyphPadding, GlyphPackingMode::BestShortSideFit,
        MakeIfNull(freeRegions), MakeIfNull(usedRegions), GlyphRenderMode(rasterMode), currentPage(), added);
    // The returned array may be longer than the number of glyphs placed, so a null entry ends the
    // loop as well as the length.
    for (int32_t i = 0; added != nullptr && i < added->get_Length() && (*added)[i] != nullptr; ++i)
    {
        Glyph* g = (*added)[i];
        g->m_AtlasIndex = activePage;
        // A glyph goes into the stored list just when its index is new to the lookup, which keeps
        // the two in step.
        if (glyphsByIndex->TryAdd(g->m_Index, g))
            glyphs->Add(g);
    }
    // Completes the characters whose glyph is now in the lookup and reports those whose glyph was
    // not placed. Some may therefore have been added even when the answer is false.
    for (int32_t i = 0; i < pendingCharacters->get_Count(); ++i)
    {
        Weft_Character* c = pendingCharacters->get_Item(i);
        Glyph* g = nullptr;
        if (glyphsByIndex->TryGetValue(c->glyphIndex, g))
        {
            c->glyph = g;
            characters->Add(c);
            lookup->TryAdd(c->unicode, c);
        }
        else
            reportMissing(c->unicode);
    }
    return success && !isMissingCharacters;
}

bool Weft_FontAsset::addMany(sr::Array<uint32_t>* unicodes)
{
    sr::Array<uint32_t>* missing = nullptr;
    return addMany(unicodes, missing);
}

bool Weft_FontAsset::addMany(sr::Array<uint32_t>* unicodes, sr::Array<uint32_t>*& missing)
{
    // The list is static and so shared by all font assets. It is emptied before use and copied out
    // at the end, so the caller never holds the shared list itself.
    MakeIfNull(missingUnicodes)->Clear();
    // Used by the failing paths: the caller receives an array of its own with the full input, or
    // null for null input, and false as the answer.
    auto copyOfInput = [&] {
        missing = unicodes == nullptr ? nullptr : CopyResized(unicodes, unicodes->get_Length());
        return false;
    };
    if (unicodes == nullptr || unicodes->get_Length() == 0 || !isDynamic())
    {
        SedgeEngine::Debug::LogWarning(
            Named(isDynamic() ? "No characters to add to font asset" : "Cannot add characters to the static font asset", this), this);
        return copyOfInput();
    }
    if (!loadSourceFont())
        return copyOfInput();
    const bool answer = addCodes(unicodes->data(), unicodes->get_Length(), [](uint32_t u) { missingUnicodes->Add(u); });
    // An empty batch list means that the engine was asked for no glyph; this path reports the full
    // input.
    if (knownGlyphIndexes->get_Count() == 0)
        return copyOfInput();
    // Null, not an empty array, when nothing was reported missing. The string overload answers
    // with an empty string instead.
    missing = missingUnicodes->get_Count() > 0 ? missingUnicodes->ToArray() : nullptr;
    return answer;
}

bool Weft_FontAsset::addMany(System::String* text)
{
    System::String* missing = nullptr;
    return addMany(text, missing);
}

bool Weft_FontAsset::addMany(System::String* text, System::String*& missing)
{
    // Set first, so that the early returns below report the whole text as not added.
    missing = text;
    if (System::String::IsNullOrEmpty(text) || !isDynamic())
    {
        SedgeEngine::Debug::LogWarning(
            Named(isDynamic() ? "No characters to add to font asset" : "Cannot add characters to the static font asset", this), this);
        return false;
    }
    if (!loadSourceFont())
        return false;
    const std::u16string_view units = UnitsOf(text);
    // Widens each UTF-16 unit to one code, since addCodes works on 32-bit values.
    std::vector<uint32_t> codes(units.begin(), units.end());
    std::u16string notAdded;
    const bool answer = addCodes(codes.data(), int32_t(codes.size()), [&](uint32_t u) { notAdded.push_back(char16_t(u)); });
    if (knownGlyphIndexes->get_Count() == 0)
        return false;
    missing = sr::NewString(notAdded.data(), int32_t(notAdded.size()));
    return answer;
}

// Registers a character for a glyph supplied by the caller. A code point that is already known
// returns its existing character and ignores the given glyph. Null is returned when the atlas has
// no place for it, and no character is entered in that case.
Weft_Character* Weft_FontAsset::addCharacterFromGlyph(uint32_t unicode, Glyph* glyph)
{
    Weft_Character* found = nullptr;
    if (characterLookup()->TryGetValue(unicode, found))
        return found;
    if (glyph == nullptr)
        sr::RaiseNullReference();
    sizeEmptyPage(false);
    if (!glyphsByIndex->ContainsKey(glyph->m_Index))
    {
        // A glyph with an empty rectangle, as a space has, needs no atlas area and is neither
        // packed nor rendered.
        if (glyph->m_GlyphRect.m_Width == 0 || glyph->m_GlyphRect.m_Height == 0)
            glyphs->Add(glyph);
        else
        {
            if (!FontEngine::TryPackGlyphInAtlas(glyph, glyphPadding, GlyphPackingMode::ContactPointRule, GlyphRenderMode(rasterMode),
                    pageWidth, pageHeight, MakeIfNull(freeRegions), MakeIfNull(usedRegions)))
                return nullptr;
            // Packing has merely reserved a place. The glyph enters the glyph list and lookup in
            // renderQueuedGlyphs, which runs at the end of this method.
            pendingRenderGlyphs->Add(glyph);
        }
    }
    auto* character = sr::New<Weft_Character>(unicode, glyph);
    characters->Add(character);
    charactersByCode->Add(unicode, character);
    renderQueuedGlyphs();
    return character;
}

// Draws the queued glyphs in one engine call, applies the page, and then enters them in the list
// and lookup. The glyphs must have been packed before they are queued.
void Weft_FontAsset::renderQueuedGlyphs()
{
    if (pendingRenderGlyphs->get_Count() == 0)
        return;
    sizeEmptyPage(false);
    Texture2D* page = currentPage();
    FontEngine::RenderGlyphsToTexture(pendingRenderGlyphs, glyphPadding, GlyphRenderMode(rasterMode), page);
    // The pixels are changed on the readable copy, and Apply is what brings them to the texture
    // that is drawn.
    if (Alive(page) && page->get_isReadable())
        page->Apply(false, false);
    for (int32_t i = 0; i < pendingRenderGlyphs->get_Count(); ++i)
    {
        Glyph* g = pendingRenderGlyphs->get_Item(i);
        g->m_AtlasIndex = activePage;
        glyphs->Add(g);
        glyphsByIndex->TryAdd(g->m_Index, g);
    }
    packedGlyphs->Clear();
    // The queue must be emptied here, or the next call would render these glyphs again and add
    // them to the list twice.
    pendingRenderGlyphs->Clear();
}

// Asks the engine for the kerning of the recorded glyph indexes and adds the pairs that are new.
// The index buffer is static, so it is shared by all font assets and reused between calls.
void Weft_FontAsset::fetchPairAdjustments()
{
    const int32_t count = knownGlyphIndexes->get_Count();
    if (glyphIndexBuffer == nullptr)
        glyphIndexBuffer = sr::Array<uint32_t>::New(16);
    // Grows already when the count equals the length, so at least one zero always follows the
    // indexes: 15 fit into 16 entries, while 16 lead to a buffer of 32.
    if (count >= glyphIndexBuffer->get_Length())
        glyphIndexBuffer = sr::Array<uint32_t>::New(SedgeEngine::Mathf::NextPowerOfTwo(count + 1));
    // The tail is overwritten with zeros, since it may still hold indexes from a longer list or
    // from another asset.
    for (int32_t i = 0; i < glyphIndexBuffer->get_Length(); ++i)
        (*glyphIndexBuffer)[i] = i < count ? knownGlyphIndexes->get_Item(i) : 0;
    auto* records = FontEngine::GetGlyphPairAdjustmentTable(glyphIndexBuffer);
    if (records == nullptr)
        return;
    Weft_PairAdjustmentTable* table = MakeIfNull(pairAdjustments);
    for (int32_t i = 0; i < records->get_Length(); ++i)
    {
        const auto& record = (*records)[i];
        // A first glyph index of zero marks the end of the filled records.
        if (record.m_FirstAdjustmentRecord.m_GlyphIndex == 0)
            break;
        const uint64_t key = PairKey(record.m_FirstAdjustmentRecord.m_GlyphIndex, record.m_SecondAdjustmentRecord.m_GlyphIndex);
        // A pair already in the table keeps its values, so repeated fetches neither duplicate nor
        // overwrite it.
        if (table->recordsByPair->ContainsKey(key))
            continue;
        auto* adjustment = sr::New<Weft_PairAdjustment>(record);
        table->records->Add(adjustment);
        table->recordsByPair->Add(key, adjustment);
    }
}

// Empties the asset but keeps its first page: stored tables are cleared, the page becomes one free
// rectangle again, and further pages are destroyed. With setAtlasSizeToZero the page shrinks to 0
// by 0, and sizeEmptyPage enlarges it at the next addition.
void Weft_FontAsset::resetFontData(bool setAtlasSizeToZero)
{
    ensureTables();
    glyphs->Clear();
    characters->Clear();
    MakeIfNull(usedRegions)->Clear();
    if (freeRegions != nullptr)
    {
        // A damaged asset may store any page size: the region is never negative
        // nor made by an overflowing subtraction (nothing then fits).
        const int64_t inset = packingInset();
        // Calculates in 64 bits and stops at zero. With an inset of 10, a size of 1024 gives 1014,
        // and a size of 4 gives 0 instead of -6.
        const auto side = [inset](int32_t size) { return static_cast<int32_t>(std::max<int64_t>(0, int64_t(size) - inset)); };
        freeRegions = sr::New<ListOf<GlyphRect>>();
        freeRegions->Add(GlyphRect{0, 0, side(pageWidth), side(pageHeight)});
    }
    pendingPackGlyphs->Clear();
    packedGlyphs->Clear();
    pairAdjustments->records->Clear();
    activePage = 0;
    for (int32_t i = 0; atlasPages != nullptr && i < atlasPages->get_Length(); ++i)
    {
        Texture2D* page = (*atlasPages)[i];
        if (i > 0 && Alive(page))
            SedgeEngine::Object::DestroyImmediate(page, true);
        if (!Alive(page) || i > 0)
            continue;
        // The unreadable first page keeps its pixels and size, but the loop goes on so that the
        // further pages are still destroyed.
        if (!page->get_isReadable())
        {
            SedgeEngine::Debug::LogWarning(Named("Cannot clear the unreadable atlas of font asset", this, page), page);
            continue;
        }
        if (setAtlasSizeToZero)
            page->Resize(0, 0, kAtlasFormat, false);
        else if (page->get_width() != pageWidth || page->get_height() != pageHeight)
            page->Resize(pageWidth, pageHeight, kAtlasFormat, false);
        FontEngine::ResetAtlasTexture(page);
        page->Apply(false, false);
        firstPageCache = page;
        (*atlasPages)[0] = page;
    }
    // Only the first page survives.
    if (atlasPages != nullptr && atlasPages->get_Length() > 1)
        atlasPages = CopyResized(atlasPages, 1);
    // Until this call the lookups still point to the removed glyphs. It rebuilds them and enters
    // the tab, line feed and similar characters again.
    prepareFontAsset();
}

int32_t Weft_FontAsset::weightClassOf(int32_t fontWeight)
{
    // Full hundreds from 100 to 900 become 1 to 9, so 700 gives 7. Any other value, such as 650 or
    // 1000, counts as regular weight and gives 4.
    return fontWeight >= 100 && fontWeight <= 900 && fontWeight % 100 == 0 ? fontWeight / 100 : 4;
}

void RegisterFontAsset(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a repeated or nested call returns at once and no type is
    // defined twice.
    s_Registered = true;
    RegisterFontFeatures(image);
    sr::DefineEnum<Weft_AtlasFillMode>(image, kNamespace, "Weft_AtlasFillMode")
        .EnumValue("Static", Weft_AtlasFillMode::Static)
        .EnumValue("Dynamic", Weft_AtlasFillMode::Dynamic);
    using P = Weft_FontWeightPair;
    sr::DefineValueType<P>(image, kNamespace, "Weft_FontWeightPair")
        .Flags(sr::kClassSerializable)
        .Field("regularTypeface", &P::regularTypeface)
        .Field("italicTypeface", &P::italicTypeface);
    using A = Weft_FontAsset;
    // Marks lookups, caches and work lists as not stored; after loading they are made again by
    // ensureTables, by rebuildLookups or on first use. A new field of derived data needs this flag
    // too.
    constexpr uint32_t kWork = sr::kFieldPrivate | sr::kFieldNotSerialized;
    sr::DefineClass<A, Weft_Asset>(image, kNamespace, "Weft_FontAsset")
        .Field("version", &A::version)
        .Field("sourceFontGuid", &A::sourceFontGuid)
        .Field("sourceFont", &A::sourceFont)
        .Field("fillMode", &A::fillMode)
        .Field("faceInfo", &A::faceInfo)
        .Field("glyphs", &A::glyphs)
        .Field("glyphsByIndex", &A::glyphsByIndex, kWork)
        .Field("characters", &A::characters)
        .Field("charactersByCode", &A::charactersByCode, kWork)
        .Field("firstPageCache", &A::firstPageCache, kWork)
        .Field("atlasPages", &A::atlasPages)
        .Field("activePage", &A::activePage)
        .Field("pageWidth", &A::pageWidth)
        .Field("pageHeight", &A::pageHeight)
        .Field("glyphPadding", &A::glyphPadding)
        .Field("rasterMode", &A::rasterMode)
        .Field("usedRegions", &A::usedRegions)
        .Field("freeRegions", &A::freeRegions)
        .Field("fontInfo", &A::fontInfo)
        .Field("legacyAtlas", &A::legacyAtlas)
        .Field("legacyGlyphs", &A::legacyGlyphs)
        .Field("m_kerningInfo", &A::legacyKerning)
        .Field("pairAdjustments", &A::pairAdjustments)
        .Field("legacyFallbacks", &A::legacyFallbacks)
        .Field("fallbacks", &A::fallbacks)
        .Field("generationSettings", &A::generationSettings)
        .Field("weightTypefaces", &A::weightTypefaces)
        .Field("legacyWeights", &A::legacyWeights)
        .Field("regularStyleWeight", &A::regularStyleWeight)
        .Field("regularStyleSpacing", &A::regularStyleSpacing)
        .Field("boldStyleWeight", &A::boldStyleWeight)
        .Field("boldStyleSpacing", &A::boldStyleSpacing)
        .Field("italicStyleSlant", &A::italicStyleSlant)
        .Field("tabMultiple", &A::tabMultiple)
        .Field("pendingPackGlyphs", &A::pendingPackGlyphs, kWork)
        .Field("packedGlyphs", &A::packedGlyphs, kWork)
        .Field("pendingRenderGlyphs", &A::pendingRenderGlyphs, kWork)
        .Field("knownGlyphIndexes", &A::knownGlyphIndexes, kWork)
        .Field("pendingCharacters", &A::pendingCharacters, kWork)
        .StaticField("glyphIndexBuffer", &A::glyphIndexBuffer, sr::kFieldPrivate)
        .StaticField("missingUnicodes", &A::missingUnicodes, sr::kFieldPrivate);
}
}  // namespace RichText
