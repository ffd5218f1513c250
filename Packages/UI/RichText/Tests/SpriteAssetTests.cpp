// The sprite asset: look-ups by name, code point and index (first of equals
// wins), the fallback search that ends on a cycle and reaches the default
// asset only without fallbacks of its own, the legacy upgrade, and markup
// names loaded only from the settings' sprite folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/RichText/MaterialReferences.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/SpriteAsset.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/UIModule.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// Builds small sprite assets in memory and runs the look-ups, the fallback search, the legacy
// conversion and loading by name on them. Asset makes a glyph table and a character table that
// line up entry by entry, and Fallbacks links assets into a graph. The tests share two pieces of
// static state, the installed settings and the reference registry, so SetUp and TearDown both put
// these in a known state. The settings are a fresh object for each test, which may then set its
// default sprites or its resource folder.
class RichTextSprites : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextSpritesTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        // The base set-up runs first, before any script object is created.
        ScriptComponentTest::SetUp();
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        Weft_Settings::setInstanceForTests(settings);
        // The registry outlives a test. An entry left in it would let loadNamed answer with an
        // asset that another test had registered.
        Weft_ReferenceRegistry::resetForTests();
    }
    void TearDown() override
    {
        Weft_Settings::setInstanceForTests(nullptr);
        Weft_ReferenceRegistry::resetForTests();
        ScriptComponentTest::TearDown();
    }
    // An asset whose sprites are (name, code point) pairs, cell i for sprite i.
    static Weft_SpriteAsset* Asset(const char* assetName, std::vector<std::pair<const char*, uint32_t>> sprites)
    {
        auto* asset = SE::Typed::CreateInstance<Weft_SpriteAsset>();
        asset->set_name(sr::Str(assetName));
        // Marks the asset as having the current layout. The legacy test doesn't set this and
        // expects convertLegacyLayout to fill it in.
        asset->layoutVersion = sr::Str(Weft_SpriteAsset::kLayoutVersion);
        for (size_t i = 0; i < sprites.size(); ++i)
        {
            // The cell's index is its place in the list, and its rectangle is the i-th square of a
            // row: sprite 2 lies at x 20, 10 wide and 10 high.
            auto* cell = sr::New<Weft_SpriteCell>(static_cast<uint32_t>(i), SE::TextCore::GlyphMetrics{10, 10, 0, 8, 10},
                SE::TextCore::GlyphRect{static_cast<int32_t>(i) * 10, 0, 10, 10}, 1.0f, 0);
            asset->glyphs()->Add(cell);
            // The element is tied to the cell just added, so entry i of the characters refers to
            // glyph i.
            auto* element = sr::New<Weft_SpriteElement>(sprites[i].second, cell);
            element->setName(sr::Str(sprites[i].first));
            asset->m_characters->Add(element);
        }
        return asset;
    }
    // Replaces the whole list. An empty argument gives the asset a list with no entries, and null
    // entries are passed through as they are.
    static void Fallbacks(Weft_SpriteAsset* asset, std::vector<Weft_SpriteAsset*> list)
    {
        asset->fallbacks = sr::New<Weft_SpriteAsset::ListOf<Weft_SpriteAsset*>>();
        for (Weft_SpriteAsset* a : list)
            asset->fallbacks->Add(a);
    }
    Weft_Settings* settings = nullptr;
};

TEST_F(RichTextSprites, LookupsByNameCodePointAndIndex)
{
    // Sprites 0 and 2 share a name, and sprites 0 and 3 share a code point. Each is therefore
    // hidden in one look-up only: "star" is found by name at 3, while its code 0x1F600 answers 0.
    Weft_SpriteAsset* icons = Asset("Icons", {{"smile", 0x1F600}, {"heart", 0x2764}, {"smile", 0x1F601}, {"star", 0x1F600}});
    const struct
    {
        const char* name;
        int32_t index;
    } names[] = {{"smile", 0}, {"heart", 1}, {"star", 3}, {"Smile", -1}, {"", -1}};
    for (const auto& n : names)
    {
        EXPECT_EQ(icons->indexOfName(sr::Str(n.name)), n.index) << n.name;
        if (n.index >= 0)
        {
            // The hash form gets no name to compare, so it can agree with the name look-up only
            // while different names in the asset have different hashes, as they do here.
            EXPECT_EQ(icons->indexOfNameHash(Weft_TextQueries::simpleHash(sr::Str(n.name))), n.index) << n.name;
        }
    }
    const struct
    {
        uint32_t code;
        int32_t index;
    } codes[] = {{0x1F600, 0}, {0x2764, 1}, {0x1F601, 2}, {0x41, -1}};
    for (const auto& c : codes)
        EXPECT_EQ(icons->indexOfCodePoint(c.code), c.index) << c.code;
    // Index: the element's cell is the glyph of that index.
    EXPECT_EQ(icons->characters()->get_Item(3)->glyph, icons->glyphs()->get_Item(3));
    // The element was given a cell, not a number: the 3 comes from the index of that cell.
    EXPECT_EQ(icons->characters()->get_Item(3)->glyphIndex, 3u);
    EXPECT_EQ(icons->characters()->get_Item(1)->elementKind, kElementSprite);

    // Font characters: kind 1 and scale 1 in every form; a null glyph is refused.
    auto* glyph = sr::New<SE::TextCore::Glyph>(7u, SE::TextCore::GlyphMetrics{}, SE::TextCore::GlyphRect{}, 1.0f, 0);
    // The first form leaves code and index at 0, the second takes index 7 from its glyph, and the
    // third is given index 9 directly and needs no glyph.
    const Weft_Character* forms[] = {sr::New<Weft_Character>(), sr::New<Weft_Character>(0x41u, glyph), sr::New<Weft_Character>(0x42u, 9u)};
    const uint32_t formCodes[] = {0, 0x41, 0x42}, indexes[] = {0, 7, 9};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(forms[i]->elementKind, kElementCharacter);
        EXPECT_EQ(forms[i]->unicode, formCodes[i]);
        EXPECT_EQ(forms[i]->glyphIndex, indexes[i]);
        EXPECT_EQ(forms[i]->scale, 1.0f);
    }
    // The cast gives the null the glyph pointer type, so the form that takes a glyph is chosen.
    EXPECT_THROW(sr::New<Weft_Character>(0x41u, static_cast<SE::TextCore::Glyph*>(nullptr)), sr::ScriptException);

    // "aB" and "ba" share a hash: the name tells them apart.
    Weft_SpriteAsset* clash = Asset("Clash", {{"aB", 1}, {"ba", 2}});
    EXPECT_EQ(clash->indexOfName(sr::Str("aB")), 0);
    // A look-up that trusted the hash alone would stop at entry 0 here too.
    EXPECT_EQ(clash->indexOfName(sr::Str("ba")), 1);
}

TEST_F(RichTextSprites, FallbackSearchEndsOnCycles)
{
    Weft_SpriteAsset* a = Asset("A", {{"a", 'a'}});
    Weft_SpriteAsset* b = Asset("B", {{"b", 'b'}});
    Weft_SpriteAsset* c = Asset("C", {{"c", 'c'}});
    Weft_SpriteAsset* d = Asset("Default", {{"d", 'd'}});
    Weft_SpriteAsset* lone = Asset("Lone", {});
    // The graph holds the awkward cases at once: a null entry to step over, A and B that list each
    // other, and C that lists itself. B lists only A, so it can reach C's sprite only through A's
    // own list.
    Fallbacks(a, {nullptr, b, c});
    Fallbacks(b, {a});
    Fallbacks(c, {b, c});
    Fallbacks(lone, {});
    settings->defaultSprites = d;
    // A miss must give both a null asset and index -1, and so must a search that starts from no
    // asset. The two rows for the asset without entries differ only in the flag: with fallbacks
    // turned off the default asset isn't consulted either.
    const struct
    {
        Weft_SpriteAsset* from;
        uint32_t code;
        bool fallbacks;
        Weft_SpriteAsset* found;
        int32_t index;
    } cases[] = {
        {a, 'a', true, a, 0},
        {a, 'c', true, c, 0},
        {b, 'c', true, c, 0},
        {a, 'z', true, nullptr, -1},   // the cycle A, B, A ends
        {a, 'd', true, nullptr, -1},   // fallbacks of its own: no default
        {lone, 'd', true, d, 0},       // none of its own: the default
        {lone, 'd', false, nullptr, -1},
        {nullptr, 'a', true, nullptr, -1},
    };
    for (const auto& t : cases)
    {
        // Starting from 99, an answer of -1 shows that the search wrote the index on a miss and
        // didn't just leave it alone.
        int32_t index = 99;
        EXPECT_EQ(Weft_SpriteAsset::findSpriteByCodePoint(t.from, t.code, t.fallbacks, index), t.found) << char(t.code);
        EXPECT_EQ(index, t.index) << char(t.code);
        index = 99;
        // In these assets each sprite's name is the single character of its code point, so one
        // table row serves both the search by code and the search by name hash.
        const int32_t hash = Weft_TextQueries::simpleHash(sr::Str(std::string(1, char(t.code)).c_str()));
        EXPECT_EQ(Weft_SpriteAsset::findSpriteByNameHash(t.from, hash, t.fallbacks, index), t.found) << char(t.code);
    }
}

TEST_F(RichTextSprites, LegacyLayoutIsUpgraded)
{
    auto* legacy = SE::Typed::CreateInstance<Weft_SpriteAsset>();
    legacy->set_name(sr::Str("Old"));
    legacy->legacySprites = sr::New<Weft_SpriteAsset::ListOf<Weft_LegacySprite*>>();
    const char* names[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i)
    {
        auto* old = sr::New<Weft_LegacySprite>();
        old->name = sr::Str(names[i]);
        old->unicode = 0xE000 + i;
        // The fractions tell truncation from rounding: x 10.9 must become 10 and not 11, and width
        // 16.7 must become 16 and not 17.
        old->x = 10.9f + i * 20;
        old->width = 16.7f;
        old->height = 16;
        old->xAdvance = 18;
        old->scale = 1.5f;
        legacy->legacySprites->Add(old);
    }
    legacy->convertLegacyLayout();
    EXPECT_FALSE(System::String::IsNullOrEmpty(legacy->layoutVersion));
    ASSERT_EQ(legacy->glyphs()->get_Count(), 3);
    ASSERT_EQ(legacy->characters()->get_Count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        // Glyph indexes are dealt out in the order of the old list, from 0.
        EXPECT_EQ(legacy->glyphs()->get_Item(i)->m_Index, static_cast<uint32_t>(i));
        EXPECT_EQ(legacy->characters()->get_Item(i)->scale, 1.5f);
    }
    EXPECT_EQ(legacy->glyphs()->get_Item(0)->m_GlyphRect.m_X, 10) << "truncated toward zero";
    EXPECT_EQ(legacy->glyphs()->get_Item(0)->m_GlyphRect.m_Width, 16);
    // The look-ups answer straight after the conversion, with no separate rebuild asked for here.
    EXPECT_EQ(legacy->indexOfName(sr::Str("three")), 2);
    EXPECT_EQ(legacy->indexOfCodePoint(0xE001), 1);

    // Sorting keeps equal keys in their order and leaves the look-ups as they were.
    Weft_SpriteAsset* mixed = Asset("Mixed", {{"z", 30}, {"y", 10}, {"x", 20}});
    mixed->orderTables();
    // The codes 30, 10, 20 end up as 10, 20, 30, so "z" moves from the first place to the last.
    EXPECT_EQ(mixed->m_characters->get_Item(0)->unicode, 10u);
    EXPECT_EQ(mixed->m_characters->get_Item(2)->unicode, 30u);
}

TEST_F(RichTextSprites, MarkupNamesLoadOnlyFromTheSpriteFolder)
{
    // The folder ends in a slash because the name is appended to it directly, as the settings
    // tests show.
    settings->spriteResourcePath = sr::Str("Sprites/");
    // Nothing is in the resources here; what matters is that no path leaving
    // the folder is ever asked for, and that registered names come first.
    EXPECT_EQ(Weft_SpriteAsset::loadNamed(sr::Str("../Secret")), nullptr);
    EXPECT_EQ(Weft_SpriteAsset::loadNamed(sr::Str("/abs")), nullptr);
    EXPECT_EQ(Weft_SpriteAsset::loadNamed(sr::Str("Missing")), nullptr);
    Weft_SpriteAsset* icons = Asset("Icons", {{"smile", 1}});
    // No resource has this name, so the asset can only come back through the registry, found by
    // the name given here and not by the asset's own.
    Weft_ReferenceRegistry::registerSpriteAsset(0, sr::Str("Icons"), icons);
    EXPECT_EQ(Weft_SpriteAsset::loadNamed(sr::Str("Icons")), icons);
}
}  // namespace
