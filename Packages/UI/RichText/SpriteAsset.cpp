/*
 * Keeps a sprite asset's characters and glyph cells, finds sprites by name or code point, and
 * loads sprite assets by name. The lookup tables map keys to list positions; rebuildLookups fills
 * them on first use and must run again after the lists change. Data without a layout version is
 * first converted from the legacy list, so callers see the current form. Searches try the asset
 * itself, then its fallbacks depth first, or the default sprites when it has no fallbacks. They
 * report the owning asset together with the index, and null with -1 on a miss.
 */
#include "Packages/UI/RichText/SpriteAsset.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "Packages/UI/RichText/MaterialReferences.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace RichText
{
using SedgeEngine::TextCore::Glyph;

namespace
{
// One set shared by all searches: a fallback met twice is skipped, so cycles end.
std::unordered_set<int32_t>& VisitedAssetIds()
{
    // Search empties the set when it starts on the fallbacks, so two searches must not overlap, be
    // it nested or on several threads.
    static std::unordered_set<int32_t> visitedAssetIds;
    return visitedAssetIds;
}

// Declared ahead because SearchOne and SearchList call each other.
template<class Find>
Weft_SpriteAsset* SearchOne(Weft_SpriteAsset* asset, bool includeFallbacks, int32_t& index, Find find);

// Goes depth first: an asset's own fallbacks are tried before the next entry of the list.
// Destroyed or null entries are skipped.
template<class Find>
Weft_SpriteAsset* SearchList(Weft_SpriteAsset::ListOf<Weft_SpriteAsset*>* list, bool includeFallbacks, int32_t& index, Find find)
{
    for (int32_t i = 0; i < list->get_Count(); ++i)
    {
        Weft_SpriteAsset* next = list->get_Item(i);
        if (!SedgeEngine::Object::op_Implicit(next))
            continue;
        // Marked before the descent, so a fallback that leads back to this asset finds it already
        // visited.
        if (!VisitedAssetIds().insert(next->GetInstanceID()).second)
            continue;
        if (Weft_SpriteAsset* found = SearchOne(next, includeFallbacks, index, find))
            return found;
    }
    index = -1;
    return nullptr;
}

template<class Find>
Weft_SpriteAsset* SearchOne(Weft_SpriteAsset* asset, bool includeFallbacks, int32_t& index, Find find)
{
    index = find(asset);
    if (index != -1)
        return asset;
    if (includeFallbacks && asset->fallbacks != nullptr && asset->fallbacks->get_Count() > 0)
        return SearchList(asset->fallbacks, includeFallbacks, index, find);
    index = -1;
    return nullptr;
}

template<class Find>
Weft_SpriteAsset* Search(Weft_SpriteAsset* asset, bool includeFallbacks, int32_t& index, Find find)
{
    if (asset == nullptr)
    {
        index = -1;
        return nullptr;
    }
    // The asset's own sprites are tried before the visited set is touched, so a direct hit costs
    // one lookup.
    index = find(asset);
    if (index != -1)
        return asset;
    VisitedAssetIds().clear();
    VisitedAssetIds().insert(asset->GetInstanceID());
    if (includeFallbacks)
    {
        // An asset with fallbacks of its own ends the search with them. The default sprites are
        // consulted just for an asset whose list is null or empty.
        if (asset->fallbacks != nullptr && asset->fallbacks->get_Count() > 0)
            return SearchList(asset->fallbacks, includeFallbacks, index, find);
        Weft_SpriteAsset* fallback = Weft_Settings::getDefaultSprites();
        if (fallback != nullptr)
            return SearchOne(fallback, includeFallbacks, index, find);
    }
    index = -1;
    return nullptr;
}

bool Unversioned(System::String* version) { return System::String::IsNullOrEmpty(version); }

template<class T>
void RaiseOnNull(T* p)
{
    if (p == nullptr)
        sr::RaiseNullReference();
}
}  // namespace

Weft_Character::Weft_Character(uint32_t codePoint, Glyph* characterGlyph)
{
    elementKind = kElementCharacter;
    unicode = codePoint;
    RaiseOnNull(characterGlyph);
    glyph = characterGlyph;
    glyphIndex = characterGlyph->m_Index;
}

Weft_SpriteElement::Weft_SpriteElement(uint32_t codePoint, Weft_SpriteCell* cell)
{
    elementKind = kElementSprite;
    unicode = codePoint;
    RaiseOnNull(cell);
    glyph = cell;
    // The index is stored beside the pointer so that rebuildLookups can join the element to its
    // cell again.
    glyphIndex = cell->m_Index;
    scale = 1.0f;
}

// Keeps the hash in step with the name. The asset's name table still holds the old hash until
// rebuildLookups runs.
void Weft_SpriteElement::setName(System::String* value)
{
    if (System::String::Equals(m_name, value))
        return;
    m_name = value;
    nameHash = Weft_TextQueries::simpleHash(value);
}

Weft_SpriteAsset::Weft_SpriteAsset()
{
    m_characters = sr::New<ListOf<Weft_SpriteElement*>>();
    m_glyphs = sr::New<ListOf<Weft_SpriteCell*>>();
}

Weft_SpriteAsset::ListOf<Weft_SpriteElement*>* Weft_SpriteAsset::characters()
{
    // The first access builds the tables, which may also convert legacy data; reading m_characters
    // directly would skip that.
    if (byGlyphIndex == nullptr)
        rebuildLookups();
    return m_characters;
}

void Weft_SpriteAsset::Awake()
{
    if (material != nullptr && Unversioned(layoutVersion))
        convertLegacyLayout();
}

void Weft_SpriteAsset::rebuildLookups()
{
    // The conversion ends by calling this method again. That inner call finds a version set and
    // does not convert, and the outer one then fills the tables once more with the same result.
    if (material != nullptr && Unversioned(layoutVersion))
        convertLegacyLayout();
    if (byGlyphIndex == nullptr)
        byGlyphIndex = sr::New<IndexBy<uint32_t>>();
    byGlyphIndex->Clear();
    for (int32_t i = 0; i < m_glyphs->get_Count(); ++i)
    {
        Weft_SpriteCell* cell = m_glyphs->get_Item(i);
        RaiseOnNull(cell);
        // TryAdd keeps the first entry on a duplicate: if cells 2 and 5 share an index, it maps to
        // 2. Names and code points below follow the same rule.
        byGlyphIndex->TryAdd(cell->m_Index, i);
    }
    if (byNameHash == nullptr)
        byNameHash = sr::New<IndexBy<int32_t>>();
    if (byCodePoint == nullptr)
        byCodePoint = sr::New<IndexBy<uint32_t>>();
    byNameHash->Clear();
    byCodePoint->Clear();
    for (int32_t i = 0; i < m_characters->get_Count(); ++i)
    {
        Weft_SpriteElement* element = m_characters->get_Item(i);
        RaiseOnNull(element);
        byNameHash->TryAdd(element->nameHash, i);
        byCodePoint->TryAdd(element->unicode, i);
        int32_t cellIndex = 0;
        // Needs the glyph table filled above. An element whose index matches no cell keeps the
        // glyph it had.
        if (byGlyphIndex->TryGetValue(element->glyphIndex, cellIndex))
            element->glyph = m_glyphs->get_Item(cellIndex);
    }
    lookupsDirty = false;
}

int32_t Weft_SpriteAsset::indexOfNameHash(int32_t hashCode)
{
    if (byNameHash == nullptr)
        rebuildLookups();
    int32_t index = -1;
    // A failed TryGetValue may overwrite the index with 0, a valid position, so its return value
    // decides and not the index.
    return byNameHash->TryGetValue(hashCode, index) ? index : -1;
}

int32_t Weft_SpriteAsset::indexOfCodePoint(uint32_t codePoint)
{
    if (byCodePoint == nullptr)
        rebuildLookups();
    int32_t index = -1;
    return byCodePoint->TryGetValue(codePoint, index) ? index : -1;
}

int32_t Weft_SpriteAsset::indexOfName(System::String* name)
{
    if (byNameHash == nullptr)
        rebuildLookups();
    // The table holds one position per hash. If names at 0 and 3 share a hash, looking up the
    // second yields 0, the names differ, and the scan below finds 3. A hash that is missing
    // altogether gives -1 without a scan.
    const int32_t index = indexOfNameHash(Weft_TextQueries::simpleHash(name));
    // A name that only shares the hash is not this sprite.
    if (index != -1 && !System::String::Equals(m_characters->get_Item(index)->m_name, name))
    {
        for (int32_t i = 0; i < m_characters->get_Count(); ++i)
            if (System::String::Equals(m_characters->get_Item(i)->m_name, name))
                return i;
        return -1;
    }
    return index;
}

// The index belongs to the returned asset, which may be a fallback and not the one passed in.
Weft_SpriteAsset* Weft_SpriteAsset::findSpriteByCodePoint(Weft_SpriteAsset* asset, uint32_t codePoint, bool includeFallbacks, int32_t& index)
{
    return Search(asset, includeFallbacks, index, [codePoint](Weft_SpriteAsset* a) { return a->indexOfCodePoint(codePoint); });
}

Weft_SpriteAsset* Weft_SpriteAsset::findSpriteByNameHash(Weft_SpriteAsset* asset, int32_t hashCode, bool includeFallbacks, int32_t& index)
{
    return Search(asset, includeFallbacks, index, [hashCode](Weft_SpriteAsset* a) { return a->indexOfNameHash(hashCode); });
}

SedgeEngine::Material* Weft_SpriteAsset::createSheetMaterial()
{
    // Without this the texture id could still be 0 and the sheet would be set on the wrong
    // property.
    Weft_ShaderProperties::resolvePropertyIds();
    SedgeEngine::Shader* shader = SedgeEngine::Shader::Find(sr::Str(kSpriteShaderName));
    auto* m = sr::New<SedgeEngine::Material>(shader);
    m->SetTexture(Weft_ShaderProperties::idMainTexture, sheetTexture);
    m->set_hideFlags(static_cast<SedgeEngine::HideFlags>(1));
    return m;
}

void Weft_SpriteAsset::orderGlyphsByIndex()
{
    if (m_glyphs->get_Count() == 0)
        return;
    // Copies just the used part of the list, as its backing array can be longer than the count.
    // The comparison reads the cells, so none may be null.
    std::vector<Weft_SpriteCell*> cells(m_glyphs->_items->data(), m_glyphs->_items->data() + m_glyphs->get_Count());
    std::stable_sort(cells.begin(), cells.end(), [](Weft_SpriteCell* a, Weft_SpriteCell* b) { return a->m_Index < b->m_Index; });
    auto* ordered = sr::New<ListOf<Weft_SpriteCell*>>(static_cast<int32_t>(cells.size()));
    for (Weft_SpriteCell* c : cells)
        ordered->Add(c);
    // The list is replaced, not sorted in place. Pointers to the old list do not see the new
    // order, and the tables keep the old positions until rebuildLookups runs.
    m_glyphs = ordered;
}

void Weft_SpriteAsset::orderCharactersByCodePoint()
{
    if (m_characters->get_Count() == 0)
        return;
    std::vector<Weft_SpriteElement*> elements(m_characters->_items->data(), m_characters->_items->data() + m_characters->get_Count());
    // The stable sort keeps equal code points in their order, so a rebuild still maps a duplicate
    // to the same element: 9, 3, 9 becomes 3, 9, 9 with the first 9 ahead.
    std::stable_sort(elements.begin(), elements.end(), [](Weft_SpriteElement* a, Weft_SpriteElement* b) { return a->unicode < b->unicode; });
    auto* ordered = sr::New<ListOf<Weft_SpriteElement*>>(static_cast<int32_t>(elements.size()));
    for (Weft_SpriteElement* e : elements)
        ordered->Add(e);
    m_characters = ordered;
}

void Weft_SpriteAsset::orderTables()
{
    orderGlyphsByIndex();
    orderCharactersByCodePoint();
}

void Weft_SpriteAsset::convertLegacyLayout()
{
    // Set before anything else, because rebuildLookups at the end would otherwise start the
    // conversion again.
    layoutVersion = sr::Str(kLayoutVersion);
    SedgeEngine::Debug::Log(System::String::Concat(sr::Str("Sprite asset upgraded to layout "), layoutVersion,
                                System::String::Concat(sr::Str(": "), get_name())),
        this);
    // The legacy list is the sole source, so whatever the new lists held is dropped; a null legacy
    // list leaves them empty.
    m_characters->Clear();
    m_glyphs->Clear();
    const int32_t count = legacySprites == nullptr ? 0 : legacySprites->get_Count();
    for (int32_t i = 0; i < count; ++i)
    {
        Weft_LegacySprite* old = legacySprites->get_Item(i);
        RaiseOnNull(old);
        SedgeEngine::TextCore::GlyphMetrics metrics{old->width, old->height, old->xOffset, old->yOffset, old->xAdvance};
        // The atlas rectangle is in whole texels and the casts cut the fraction, so a width of
        // 31.9 becomes 31 here while the metrics keep 31.9.
        SedgeEngine::TextCore::GlyphRect rect{static_cast<int32_t>(old->x), static_cast<int32_t>(old->y),
            static_cast<int32_t>(old->width), static_cast<int32_t>(old->height)};
        // The position in the legacy list becomes the glyph index, which makes the indices unique.
        auto* cell = sr::New<Weft_SpriteCell>(static_cast<uint32_t>(i), metrics, rect, 1.0f, 0, old->sprite);
        m_glyphs->Add(cell);
        auto* element = sr::New<Weft_SpriteElement>(static_cast<uint32_t>(old->unicode), cell);
        // Computes the hash anew; the one stored in the legacy record is not used.
        element->setName(old->name);
        element->scale = old->scale;
        m_characters->Add(element);
    }
    rebuildLookups();
}

Weft_SpriteAsset* Weft_SpriteAsset::loadNamed(System::String* name)
{
    Weft_SpriteAsset* found = nullptr;
    if (Weft_ReferenceRegistry::lookupSpriteAsset(name, found))
        return found;
    Weft_Settings* settings = Weft_Settings::getSettings();
    if (settings == nullptr)
        return nullptr;
    // A name that would leave the sprite folder yields null here and is not loaded.
    System::String* path = Weft_Settings::resourcePathFor(settings->spriteResourcePath, name);
    if (path == nullptr)
        return nullptr;
    found = SedgeEngine::Resources::Load<Weft_SpriteAsset>(path);
    // A loaded asset is registered so that the next request ends at the lookup above. A miss is
    // not recorded, and asking again tries the resources again.
    if (found != nullptr)
        Weft_ReferenceRegistry::registerSpriteAsset(Weft_TextQueries::simpleHash(name), name, found);
    return found;
}

void RegisterSpriteAsset(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    using E = Weft_TextElement;
    // The base class is defined before the two element classes that derive from it.
    sr::DefineClass<E, System::Object>(image, kNamespace, "Weft_TextElement")
        .Flags(sr::kClassSerializable)
        .Field("elementKind", &E::elementKind)
        .Field("unicode", &E::unicode)
        .Field("glyph", &E::glyph)
        .Field("glyphIndex", &E::glyphIndex)
        .Field("scale", &E::scale);
    sr::DefineClass<Weft_Character, E>(image, kNamespace, "Weft_Character").Flags(sr::kClassSerializable);
    sr::DefineClass<Weft_SpriteCell, Glyph>(image, kNamespace, "Weft_SpriteCell")
        .Flags(sr::kClassSerializable)
        .Field("engineSprite", &Weft_SpriteCell::engineSprite);
    using SE = Weft_SpriteElement;
    sr::DefineClass<SE, E>(image, kNamespace, "Weft_SpriteElement")
        .Flags(sr::kClassSerializable)
        .Field("name", &SE::m_name).Field("nameHash", &SE::nameHash);
    using L = Weft_LegacySprite;
    sr::DefineClass<L, System::Object>(image, kNamespace, "Weft_LegacySprite")
        .Flags(sr::kClassSerializable)
        .Field("id", &L::id)
        .Field("name", &L::name)
        .Field("hashCode", &L::hashCode)
        .Field("unicode", &L::unicode)
        .Field("x", &L::x)
        .Field("y", &L::y)
        .Field("width", &L::width)
        .Field("height", &L::height)
        .Field("xOffset", &L::xOffset)
        .Field("yOffset", &L::yOffset)
        .Field("xAdvance", &L::xAdvance)
        .Field("scale", &L::scale)
        .Field("sprite", &L::sprite);
    using A = Weft_SpriteAsset;
    // The tables and the dirty flag are left out of the stored data, since they can be rebuilt
    // from the lists. The two lists are registered under names without the member prefix.
    sr::DefineClass<A, Weft_Asset>(image, kNamespace, "Weft_SpriteAsset")
        .Field("byCodePoint", &A::byCodePoint, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("byNameHash", &A::byNameHash, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("byGlyphIndex", &A::byGlyphIndex, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Field("layoutVersion", &A::layoutVersion)
        .Field("sheetTexture", &A::sheetTexture)
        .Field("characters", &A::m_characters)
        .Field("glyphs", &A::m_glyphs)
        .Field("legacySprites", &A::legacySprites)
        .Field("fallbacks", &A::fallbacks)
        .Field("lookupsDirty", &A::lookupsDirty, sr::kFieldPrivate | sr::kFieldNotSerialized)
        .Method<&A::Awake>("Awake");
}
}  // namespace RichText
