// Font assets over the real font engine (DejaVu Sans, IPA Gothic) on the
// OpenGL ES device: dynamic additions into the atlas, the synthesized
// characters, pair adjustments, clearing the font data; the character search
// through typefaces and fallback chains (cycles end); the old data layout's
// upgrade; and the stored asset read back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/ShaderProperties.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Packages/UI/UIModule.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/TransferScriptObject.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Shaders/Shader.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
using namespace RichText;
using SE::TextCore::Glyph;
using SE::TextCore::GlyphMetrics;
using SE::TextCore::GlyphRect;

namespace
{
constexpr char kSansPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kGothicPath[] = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// A file that can't be opened gives an empty vector, not an error; SourceFont turns that into a
// test failure that names the path.
std::vector<uint8_t> FileBytes(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every test gets its own settings object, graphics device and packed shaders, while the scripting
// assembly is started once for the suite. The helpers build two kinds of asset: dynamic ones over
// a real font file, which draw glyphs on demand, and fixed ones with made-up glyphs, for tests
// that only care which asset answers.
class RichTextFonts : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextFontsTest.dll", &RegisterRichTextForTests));
        // Stored assets carry the UI assembly's and the text core's classes.
        UseTestAssemblies({SE::UI::kUIAssembly, SE::kTextCoreModuleAssembly});
    }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        // Reset here and again in TearDown, so that nothing resolved against one test's packed
        // shaders is carried into another test.
        Weft_ShaderProperties::resetForTests();
        ASSERT_NE(HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-DistanceField.shader", "RichText/Distance Field"), nullptr);
        ASSERT_NE(HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Bitmap.shader", "RichText/Bitmap"), nullptr);
        gles = std::make_unique<glestest::DeviceFixture>(3, 8, 8);
        SetTextureGfxDevice(gles->device);
        // The font library outlives the single test: TearDown leaves it running, so only the first
        // test to find none starts it.
        if (TextRendering::GetDynamicFontLibrary() == nullptr)
            TextRendering::InitializeDynamicFonts();
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        Weft_Settings::setInstanceForTests(settings);
    }
    void TearDown() override
    {
        // The order matters: the settings are detached first, then the made objects and the packed
        // ones are destroyed while the graphics device still exists.
        Weft_Settings::setInstanceForTests(nullptr);
        RichTextMadeObjects::destroyMade();
        objects.Destroy();
        // The global device pointer is cleared before the fixture that owns the device goes, so it
        // never points to a destroyed device.
        SetTextureGfxDevice(nullptr);
        gles.reset();
        Weft_ShaderProperties::resetForTests();
        ScriptComponentTest::TearDown();
    }

    SE::Font* SourceFont(const char* path, const char* family)
    {
        // Both files are read once per process and kept, so the bytes handed to the font engine
        // stay valid for as long as any font made from them.
        static std::vector<uint8_t> sans = FileBytes(kSansPath), gothic = FileBytes(kGothicPath);
        // This compares addresses, not text: callers must pass kSansPath itself to get the sans
        // bytes, and any other pointer selects the Gothic ones.
        const std::vector<uint8_t>& bytes = path == kSansPath ? sans : gothic;
        EXPECT_FALSE(bytes.empty()) << path;
        auto* font = objects.Make<TextRendering::Font>();
        font->SetName(family);
        objects.Keep(TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), family, 16));
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return static_cast<SE::Font*>(ScriptingWrapperFor(font));
    }
    Weft_FontAsset* Sans(int32_t size = 256)
    {
        Weft_FontAsset* a = Weft_FontAsset::newFontAsset(SourceFont(kSansPath, "DejaVu Sans"), 36, 5, Weft_FontAsset::kDefaultRenderMode,
            size, size, Weft_AtlasFillMode::Dynamic);
        a->set_name(sr::Str("DejaVu Sans SDF"));
        return a;
    }
    Weft_FontAsset* Gothic()
    {
        Weft_FontAsset* a = Weft_FontAsset::newFontAsset(SourceFont(kGothicPath, "IPAGothic"), 36, 5, Weft_FontAsset::kDefaultRenderMode,
            256, 256, Weft_AtlasFillMode::Dynamic);
        a->set_name(sr::Str("IPA Gothic SDF"));
        return a;
    }
    // A static asset holding `codes`, each with a glyph of its own index.
    static Weft_FontAsset* Fixed(const char* name, std::initializer_list<uint32_t> codes)
    {
        auto* a = SE::Typed::CreateInstance<Weft_FontAsset>();
        a->set_name(sr::Str(name));
        // With the current version stored, preparing the asset does not take it for the old layout
        // and leaves the tables filled below alone.
        a->version = sr::Str(Weft_FontAsset::kVersion);
        a->material = sr::New<SE::Material>(Weft_ShaderProperties::bitmapShader());
        for (uint32_t c : codes)
        {
            // The code point doubles as the glyph index, so every character of a fixed asset has a
            // glyph that no other code shares.
            auto* g = sr::New<Glyph>(c, GlyphMetrics{1, 1, 0, 1, 2}, GlyphRect{0, 0, 1, 1}, 1.0f, 0);
            a->glyphs->Add(g);
            a->characters->Add(sr::New<Weft_Character>(c, g));
        }
        return a;
    }
    // Replaces the whole fallback list instead of appending, so a test can call it again on the
    // same asset to start a new arrangement. Null entries are allowed and are entered as they are.
    static void Fall(Weft_FontAsset* from, std::initializer_list<Weft_FontAsset*> to)
    {
        from->fallbacks = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
        for (Weft_FontAsset* a : to)
            from->fallbacks->Add(a);
    }

    HeadlessTool::Objects objects;
    std::unique_ptr<glestest::DeviceFixture> gles;
    Weft_Settings* settings = nullptr;
};

// Follows one asset from empty to filled: first only synthesized characters, then a single
// addition, a refused one, a glyph shared by two code points, and at last bulk additions. Later
// expectations count on the characters added earlier, so the steps can't be reordered.
TEST_F(RichTextFonts, DynamicAssetGrowsItsAtlasOnDemand)
{
    Weft_FontAsset* sans = Sans();
    SE::Texture2D* page = sans->firstPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->get_width(), 0) << "a new asset's atlas waits for its first glyph";
    EXPECT_EQ(sans->characters->get_Count(), 0);
    EXPECT_EQ(sans->faceInfo.m_PointSize, 36);
    EXPECT_EQ(sans->material->GetFloat(Weft_ShaderProperties::idSdfScale), 6.0f);

    // The synthesized characters are in the lookup only.
    Weft_Character* tab = nullptr;
    ASSERT_TRUE(sans->charactersByCode->TryGetValue(9, tab));
    EXPECT_FLOAT_EQ(tab->glyph->m_Metrics.m_HorizontalAdvance, sans->faceInfo.m_TabWidth * 10);
    EXPECT_EQ(tab->recordKind(), kElementCharacter);
    for (uint32_t u : {10u, 13u, 0x200Bu, 0x2060u})
        EXPECT_TRUE(sans->holds(int32_t(u))) << u;
    // Line feed and carriage return are separate characters in the lookup but point to one glyph
    // object.
    EXPECT_EQ(sans->charactersByCode->get_Item(10)->glyph, sans->charactersByCode->get_Item(13)->glyph);

    // This query also adds: the character list was empty before it and holds 'A' after it, and the
    // page goes from width 0 to its full 256.
    EXPECT_TRUE(sans->holds(uint32_t('A'), false));
    EXPECT_EQ(page->get_width(), 256);
    EXPECT_EQ(sans->characters->get_Count(), 1);
    Glyph* a = sans->charactersByCode->get_Item('A')->glyph;
    EXPECT_GT(a->m_GlyphRect.m_Width, 0);
    EXPECT_GT(sans->usedRegions->get_Count(), 0);

    // A code point the font lacks adds nothing.
    EXPECT_FALSE(sans->holds(0x4E16u, false));
    EXPECT_EQ(sans->characters->get_Count(), 1);
    EXPECT_EQ(sans->glyphs->get_Count(), 1);

    // Two code points of one glyph (the Ohm sign is drawn with Omega): the second shares it.
    // Two code points of one glyph (IPA Gothic draws the em dash and the horizontal bar alike): the second shares it.
    Weft_FontAsset* gothic = Gothic();
    // The rest of this step means something only if the font file maps both code points to one
    // glyph index, so a different font stops the test here.
    ASSERT_EQ(gothic->glyphIndexOf(0x2014), gothic->glyphIndexOf(0x2015));
    Weft_Character* dash = nullptr;
    Weft_Character* bar = nullptr;
    ASSERT_TRUE(gothic->addOnDemand(0x2014, dash));
    // Counted between the two additions, so that an equal count afterwards shows the second one
    // packed no new rectangle.
    const int32_t regions = gothic->usedRegions->get_Count();
    ASSERT_TRUE(gothic->addOnDemand(0x2015, bar));
    EXPECT_EQ(dash->glyph, bar->glyph);
    EXPECT_EQ(gothic->usedRegions->get_Count(), regions) << "the atlas is not touched";
    EXPECT_EQ(gothic->glyphs->get_Count(), 1);
    EXPECT_EQ(gothic->characters->get_Count(), 2);

    EXPECT_TRUE(sans->addMany(sr::Str("Hello")));
    EXPECT_TRUE(sans->holdsAll(sr::Str("Hello")));
    EXPECT_FALSE(sans->holdsAll(sr::Str("Hello!")));
    // The text follows the order of addition without repeats: 'A' from the single addition above,
    // then H, e, l and o, the second l being there already.
    EXPECT_EQ(sr::ToUtf8(Weft_FontAsset::textOf(sans)), "AHelo");

    // Only code points already there: false, the whole input reported missing.
    auto* present = sr::Array<uint32_t>::New(2);
    (*present)[0] = 'H';
    (*present)[1] = 'A';
    sr::Array<uint32_t>* missing = nullptr;
    EXPECT_FALSE(sans->addMany(present, missing));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->get_Length(), 2);
}

TEST_F(RichTextFonts, BulkAdditionsReportWhatTheyCouldNotAdd)
{
    Weft_FontAsset* sans = Sans();
    // The code point that can't be added stands in the middle, so finding 'y' afterwards shows
    // that a miss does not stop the rest of the batch.
    auto* codes = sr::Array<uint32_t>::New(3);
    (*codes)[0] = 'x';
    (*codes)[1] = 0x4E16;  // not in DejaVu
    (*codes)[2] = 'y';
    sr::Array<uint32_t>* missing = nullptr;
    EXPECT_FALSE(sans->addMany(codes, missing)) << "a code point without a glyph makes the answer false";
    EXPECT_TRUE(sans->holds(int32_t('x')));
    EXPECT_TRUE(sans->holds(int32_t('y')));

    // A static asset takes nothing, says so, and reports everything missing.
    Weft_FontAsset* fixed = Fixed("Fixed", {'a'});
    fixed->prepareFontAsset();
    // Capturing starts after the preparation, so the message checked below comes from the refused
    // addition and not from setting up the asset.
    TestLogCapture log;
    System::String* notAdded = nullptr;
    EXPECT_FALSE(fixed->addMany(sr::Str("bc"), notAdded));
    EXPECT_EQ(sr::ToUtf8(notAdded), "bc");
    EXPECT_TRUE(log.Contains("static font asset \"Fixed\""));
}

TEST_F(RichTextFonts, PairAdjustmentsOfAV)
{
    // Has to be on before glyphs are added, because the pairs expected below are fetched in the
    // course of an addition.
    settings->fetchFontFeaturesAtRuntime = true;
    Weft_FontAsset* sans = Sans();
    ASSERT_TRUE(sans->addMany(sr::Str("AV")));
    Weft_Character* a = nullptr;
    Weft_Character* v = nullptr;
    // Both characters are present since the bulk addition; these calls only hand back their
    // records, whose glyph indexes the pair search needs.
    ASSERT_TRUE(sans->addOnDemand('A', a));
    ASSERT_TRUE(sans->addOnDemand('V', v));
    // The bulk addition leaves knownGlyphIndexes as its work list; the single addition's fetch covers the asset.
    Weft_Character* w = nullptr;
    ASSERT_TRUE(sans->addOnDemand('W', w));
    // The pair is searched by glyph indexes, not code points, and in reading order: left glyph
    // first.
    Weft_PairAdjustment* av = sans->pairAdjustments->find(a->glyphIndex, v->glyphIndex);
    ASSERT_NE(av, nullptr) << "DejaVu Sans kerns A and V";
    // A negative advance on the left glyph draws the V closer to the A.
    EXPECT_LT(av->first.offsets.xAdvance, 0.0f);
    const int32_t count = sans->pairAdjustments->records->get_Count();
    sans->fetchPairAdjustments();
    EXPECT_EQ(sans->pairAdjustments->records->get_Count(), count) << "each pair is entered once";
}

TEST_F(RichTextFonts, ResetFontDataKeepsOnlyAnEmptiedFirstPage)
{
    Weft_FontAsset* sans = Sans(128);
    ASSERT_TRUE(sans->addMany(sr::Str("Sedge")));
    // The two extra pages are put in by hand, since so short a text does not need them; they stand
    // for an atlas that has grown to several pages.
    auto* pages = sr::Array<SE::Texture2D*>::New(3);
    (*pages)[0] = sans->firstPage();
    (*pages)[1] = sr::New<SE::Texture2D>(16, 16, Weft_FontAsset::kAtlasFormat, false);
    (*pages)[2] = sr::New<SE::Texture2D>(16, 16, Weft_FontAsset::kAtlasFormat, false);
    sans->atlasPages = pages;
    // Kept apart from the asset, because after the reset its page array has one entry and no
    // longer leads to these two.
    SE::Texture2D* second = (*pages)[1];
    SE::Texture2D* third = (*pages)[2];

    sans->resetFontData(true);
    // The script wrappers can still be referenced, but the conversion to bool gives false once the
    // engine object behind them is destroyed.
    EXPECT_FALSE(SE::Object::op_Implicit(second));
    EXPECT_FALSE(SE::Object::op_Implicit(third));
    EXPECT_EQ(sans->atlasPages->get_Length(), 1);
    EXPECT_EQ(sans->firstPage()->get_width(), 0);
    EXPECT_EQ(sans->characters->get_Count(), 0);
    EXPECT_EQ(sans->glyphs->get_Count(), 0);
    EXPECT_EQ(sans->usedRegions->get_Count(), 0);
    ASSERT_EQ(sans->freeRegions->get_Count(), 1);
    // The free region is one less than the page in each direction: 128 gives 127.
    EXPECT_EQ(sans->freeRegions->get_Item(0).m_Width, 127);
    EXPECT_TRUE(sans->holds(int32_t(9))) << "the definition pass ran again";

    // An emptied page is still usable: the next glyph brings it back to the asset's page size of
    // 128 by 128.
    EXPECT_TRUE(sans->holds(uint32_t('S'), false));
    EXPECT_EQ(sans->firstPage()->get_width(), 128);
    EXPECT_EQ(sans->firstPage()->get_height(), 128);
}

TEST_F(RichTextFonts, AStoredPageSizeOfAnyValueGivesAFreeRegionThatIsNeverNegative)
{
    // A damaged asset's page size: the free region neither overflows nor goes below 0.
    Weft_FontAsset* sans = Sans(128);
    // The region is the size less one, but at least 0. So 1 gives 0 exactly, 0 and -1 would give
    // -1 and -2 without the lower limit, and INT32_MIN less one does not fit in 32 bits.
    for (int32_t size : {INT32_MIN, -1, 0, 1})
    {
        sans->pageWidth = size;
        sans->pageHeight = size;
        sans->resetFontData(true);
        ASSERT_EQ(sans->freeRegions->get_Count(), 1) << size;
        EXPECT_EQ(sans->freeRegions->get_Item(0).m_Width, 0) << size;
        EXPECT_EQ(sans->freeRegions->get_Item(0).m_Height, 0) << size;
    }
}

// The arguments after the asset are whether fallbacks are searched, the style bits (2 is italic
// here) and the weight. Besides the character, the search reports the asset that answered and
// whether a typeface from the weight table did. All fixed assets hold different letters unless a
// step needs an overlap.
TEST_F(RichTextFonts, SearchThroughTypefacesAndFallbacks)
{
    // Starts as true, so the false expected further down has to be written by the search.
    bool usedTypeface = true;
    Weft_FontAsset* found = nullptr;
    // A -> B -> A: the search visits A, B, A once more, and ends.
    Weft_FontAsset* a = Fixed("A", {'a'});
    Weft_FontAsset* b = Fixed("B", {'b'});
    Fall(a, {b});
    Fall(b, {a});
    EXPECT_EQ(Weft_CharacterFinder::findCharacter('z', a, true, 0, 400, usedTypeface, found), nullptr);
    EXPECT_EQ(found, nullptr);
    Weft_Character* c = Weft_CharacterFinder::findCharacter('b', a, true, 0, 400, usedTypeface, found);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(found, b);
    EXPECT_FALSE(usedTypeface);
    EXPECT_EQ(Weft_CharacterFinder::findCharacter('b', a, false, 0, 400, usedTypeface, found), nullptr) << "without fallbacks";
    Weft_Character* plain = nullptr;
    // The plain finder returns the asset and passes the character through the last argument, the
    // other way round from findCharacter.
    EXPECT_EQ(Weft_PlainCharacterFinder::findCharacterPlain(a, 'z', plain), nullptr);
    EXPECT_EQ(Weft_PlainCharacterFinder::findCharacterPlain(a, 'b', plain), b);

    // A null entry is skipped; later entries are still searched.
    Weft_FontAsset* d = Fixed("D", {'d'});
    Fall(a, {nullptr, d});
    EXPECT_NE(Weft_CharacterFinder::findCharacter('d', a, true, 0, 400, usedTypeface, found), nullptr);
    EXPECT_EQ(found, d);

    // Weight 550 italic reads entry 4's italic typeface; one lacking the character leaves the source asset to answer.
    Weft_FontAsset* italic = Fixed("Italic", {'i'});
    (*a->weightTypefaces)[4].italicTypeface = italic;
    // The entry is not simply the weight divided by 100: 550 is answered from entry 4, while 700
    // below is answered from entry 7.
    c = Weft_CharacterFinder::findCharacter('i', a, true, 2, 550, usedTypeface, found);
    EXPECT_NE(c, nullptr);
    EXPECT_TRUE(usedTypeface);
    EXPECT_EQ(found, italic);
    c = Weft_CharacterFinder::findCharacter('a', a, true, 2, 550, usedTypeface, found);
    EXPECT_NE(c, nullptr);
    EXPECT_FALSE(usedTypeface);
    EXPECT_EQ(found, a);
    // Neither the italic typeface nor A holds 'q', and fallbacks are off. The result is null while
    // the reported asset is not, so a caller must test the character and not the asset to learn
    // whether the search succeeded.
    EXPECT_EQ(Weft_CharacterFinder::findCharacter('q', a, false, 2, 550, usedTypeface, found), nullptr);
    EXPECT_EQ(found, italic) << "the typeface stays the answer's asset when nothing holds the character";
    // Bold (700) reads entry 7, regular 400 never reads the table.
    Weft_FontAsset* bold = Fixed("Bold", {'a'});
    (*a->weightTypefaces)[7].regularTypeface = bold;
    // Both A and Bold hold 'a', so the character alone would not tell them apart; the reported
    // asset does.
    Weft_CharacterFinder::findCharacter('a', a, true, 0, 700, usedTypeface, found);
    EXPECT_EQ(found, bold);
    Weft_CharacterFinder::findCharacter('a', a, true, 0, 400, usedTypeface, found);
    EXPECT_EQ(found, a);

    auto* list = sr::New<Weft_CharacterFinder::AssetList>();
    list->Add(nullptr);
    list->Add(d);
    EXPECT_NE(Weft_CharacterFinder::findCharacterInList('d', list, true, 0, 400, usedTypeface, found), nullptr);
    EXPECT_EQ(found, d);
    // Unlike the miss with a typeface above, a miss through a list leaves no asset reported.
    EXPECT_EQ(Weft_CharacterFinder::findCharacterInList('z', list, true, 0, 400, usedTypeface, found), nullptr);
    EXPECT_EQ(found, nullptr);
}

// This query asks the asset, its local fallbacks, the global list and the default font. Each asset
// holds one letter of its own, so every answer shows which of these stages was reached.
TEST_F(RichTextFonts, FallbackQueryReachesGlobalListAndDefaultFont)
{
    Weft_FontAsset* start = Fixed("Start", {'s'});
    Weft_FontAsset* behindNull = Fixed("Behind", {'b'});
    // The null comes first on purpose: this query stops there, whereas findCharacter skips a null
    // entry and goes on to the next.
    Fall(start, {nullptr, behindNull});
    Weft_FontAsset* global = Fixed("Global", {'g'});
    Weft_FontAsset* last = Fixed("Default", {'d'});
    settings->globalFallbackFonts = sr::New<Weft_FontAsset::ListOf<Weft_FontAsset*>>();
    settings->globalFallbackFonts->Add(global);
    settings->defaultFont = last;
    start->prepareFontAsset();
    EXPECT_FALSE(start->holds('b', true)) << "the local list ends at its first absent entry";
    EXPECT_TRUE(start->holds('g', true));
    EXPECT_TRUE(start->holds('d', true));
    // With false as the second argument the global list is not asked, though it holds the letter.
    EXPECT_FALSE(start->holds('g', false));

    // Fallback lists that lead back to each other end the query instead of recursing without end.
    Weft_FontAsset* a = Fixed("A", {'a'});
    Weft_FontAsset* b = Fixed("B", {'b'});
    Fall(a, {b});
    Fall(b, {a});
    // Takes the place of the list with the null entry. The chain is now Start, A, B and back to A,
    // so 'b' is found two steps down and 'z' has to go round the loop before it fails.
    Fall(start, {a});
    EXPECT_TRUE(start->holds('b', true));
    EXPECT_FALSE(start->holds('z', true));
    EXPECT_TRUE(start->holds('d', true)) << "the default font is still asked after the cycle";
}

TEST_F(RichTextFonts, DynamicFallbackAddsTheGlyphItFinds)
{
    Weft_FontAsset* sans = Sans();
    Weft_FontAsset* gothic = Gothic();
    Fall(sans, {gothic});
    bool usedTypeface = false;
    Weft_FontAsset* found = nullptr;
    // DejaVu Sans has no glyph for this code point, so the search has to go on to the Gothic
    // asset.
    Weft_Character* c = Weft_CharacterFinder::findCharacter(0x4E16, sans, true, 0, 400, usedTypeface, found);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(found, gothic);
    EXPECT_EQ(gothic->firstPage()->get_width(), 256) << "the search drew the glyph into the fallback's atlas";
    // The character is stored in the asset whose font draws it; the asset that was asked gets no
    // entry for it.
    EXPECT_EQ(sans->characters->get_Count(), 0);

    // The font-file path: a glyph fetched by code point, packed and drawn into the atlas.
    Weft_Character* fromFile = nullptr;
    ASSERT_TRUE(Weft_CharacterFinder::characterFromFontFile('Q', sans, fromFile));
    EXPECT_EQ(fromFile->unicode, uint32_t('Q'));
    EXPECT_TRUE(sans->holds(int32_t('Q')));
    Glyph* byIndex = nullptr;
    // The glyph is asked for again, now by its index; the answer must carry the same index as the
    // one fetched by code point.
    EXPECT_TRUE(Weft_CharacterFinder::glyphFromFontFile(fromFile->glyphIndex, sans, byIndex));
    ASSERT_NE(byIndex, nullptr);
    EXPECT_EQ(byIndex->m_Index, fromFile->glyphIndex);
}

// Builds an asset as the old layout stored it, with no version set, and checks that preparing it
// moves the face data, glyphs and kerning into the current tables. The odd values are there to
// show the conversions: 42.7 points become 42, and a width of 12.4 becomes 12.
TEST_F(RichTextFonts, OldLayoutIsUpgradedOnce)
{
    auto* old = SE::Typed::CreateInstance<Weft_FontAsset>();
    old->set_name(sr::Str("Old"));
    old->material = sr::New<SE::Material>(Weft_ShaderProperties::distanceFieldShader());
    old->fontInfo.name = sr::Str("Old Sans");
    old->fontInfo.pointSize = 42.7f;
    old->fontInfo.ascender = 40;
    old->fontInfo.atlasWidth = 512;
    old->fontInfo.atlasHeight = 512;
    old->fontInfo.padding = 5;
    // One old size serves for both superscript and subscript in the new face data.
    old->fontInfo.subSize = 0.5f;
    old->rasterMode = 4165;
    old->generationSettings.renderMode = 5;
    old->legacyGlyphs = sr::New<Weft_FontAsset::ListOf<Weft_LegacyGlyph*>>();
    for (int32_t id : {'A', 'V'})
    {
        auto* g = sr::New<Weft_LegacyGlyph>();
        g->id = id;
        g->x = 3;
        g->y = 10;
        g->width = 12.4f;
        g->height = 20;
        g->xAdvance = 14;
        g->scale = 1;
        old->legacyGlyphs->Add(g);
    }
    // appendPair answers 0 when the pair is entered and -1 when it exists already; the refused
    // call leaves the first value, -2, in place.
    EXPECT_EQ(old->legacyKerning->appendPair('A', 'V', -2.0f), 0);
    EXPECT_EQ(old->legacyKerning->appendPair('A', 'V', -3.0f), -1) << "a pair is entered once";
    // appendPair puts its value in the pair's offset; it is moved to the advance, where the
    // upgraded pair is expected to have it.
    old->legacyKerning->pairs->get_Item(0)->moveOffsetToAdvance();
    TestLogCapture log;
    old->prepareFontAsset();

    EXPECT_EQ(sr::ToUtf8(old->version), Weft_FontAsset::kVersion);
    EXPECT_EQ(old->faceInfo.m_PointSize, 42);
    EXPECT_EQ(old->faceInfo.m_SuperscriptSize, 0.5f);
    EXPECT_EQ(old->faceInfo.m_SubscriptSize, 0.5f);
    EXPECT_EQ(old->rasterMode, 4165) << "render-mode index 5 leaves the mode";
    EXPECT_EQ(old->pageHeight, 512);
    EXPECT_EQ(old->glyphPadding, 5);
    Weft_Character* a = old->charactersByCode->get_Item('A');
    // The old y is measured from the top and the new one from the bottom: 512 - 10 - 20 = 482.
    EXPECT_EQ(a->glyph->m_GlyphRect.m_Y, 482);
    EXPECT_EQ(a->glyph->m_GlyphRect.m_Width, 12);
    // The old ids are code points. The upgrade numbers the glyphs from 1 in list order, so 'A'
    // becomes 1 and 'V' becomes 2.
    EXPECT_EQ(a->glyphIndex, 1u);
    Weft_Character* space = old->charactersByCode->get_Item(' ');
    // The old glyph list has no space, so the upgrade makes one: the ascender of 40 divided by 5
    // gives an advance of 8.
    EXPECT_FLOAT_EQ(space->glyph->m_Metrics.m_HorizontalAdvance, 8.0f) << "a fifth of the ascent";
    EXPECT_EQ(old->legacyKerning, nullptr);
    // The pair entered as 'A' and 'V' is now keyed by the new glyph indexes.
    Weft_PairAdjustment* av = old->pairAdjustments->find(1, 2);
    ASSERT_NE(av, nullptr);
    EXPECT_EQ(av->first.offsets.xAdvance, -2.0f);
    EXPECT_TRUE(log.Contains("No source font is recorded for font asset \"Old\""));

    // Once only: the version is stored, so the next pass keeps the tables.
    old->characters->Add(sr::New<Weft_Character>(uint32_t('Z'), a->glyph));
    old->prepareFontAsset();
    EXPECT_TRUE(old->holds(int32_t('Z')));
}

TEST_F(RichTextFonts, TablesSortStably)
{
    auto* table = sr::New<Weft_PairAdjustmentTable>();
    // The third number is the input position, carried in lookupFlags. Sorting by first and then
    // second glyph gives (1,9), (1,9), (5,1), (5,2); the equal pairs must keep their order, 1
    // before 3, hence 1, 3, 2, 0.
    const uint32_t pairs[][3] = {{5, 2, 0}, {1, 9, 1}, {5, 1, 2}, {1, 9, 3}};
    for (const auto& p : pairs)
    {
        auto* r = sr::New<Weft_PairAdjustment>(Weft_GlyphAdjustment{p[0], {}}, Weft_GlyphAdjustment{p[1], {}});
        r->lookupFlags = int32_t(p[2]);
        table->records->Add(r);
    }
    table->sortRecords();
    const int32_t order[] = {1, 3, 2, 0};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(table->records->get_Item(i)->lookupFlags, order[i]) << i;

    auto* kerning = sr::New<Weft_LegacyKerningTable>();
    // With no last pair to repeat, an empty append enters a pair of zeros, which sorts to the
    // front below.
    kerning->appendPair();
    kerning->appendPair('b', 'a', 1);
    kerning->appendPair('a', 'c', 2);
    kerning->appendPair();
    EXPECT_EQ(kerning->pairs->get_Item(3)->xOffset, 2.0f) << "an empty append repeats the last pair";
    kerning->sortPairs();
    EXPECT_EQ(kerning->pairs->get_Item(0)->leftCode, 0u);
    EXPECT_EQ(kerning->pairs->get_Item(1)->leftCode, uint32_t('a'));
    // The list holds this pair twice, once from the repeat; one removal takes out a single entry,
    // so four become three.
    kerning->removePair('a', 'c');
    EXPECT_EQ(kerning->pairs->get_Count(), 3);
}

// Writes a filled asset to bytes and reads them into a new one. Values are compared instead of
// pointers, since the copy has glyph objects of its own.
TEST_F(RichTextFonts, StoredAssetReadsBack)
{
    Weft_FontAsset* sans = Sans();
    ASSERT_TRUE(sans->addMany(sr::Str("AV")));
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    sr::Class* klass = sr::ClassOf<Weft_FontAsset>();
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, sans, klass);

    auto* copy = SE::Typed::CreateInstance<Weft_FontAsset>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    TransferScriptObject(reader, copy, klass);
    // Reading fills only the stored fields; the lookup by code point used below is built by this
    // pass.
    copy->prepareFontAsset();
    EXPECT_EQ(copy->faceInfo.m_PointSize, 36);
    EXPECT_EQ(sr::ToUtf8(copy->faceInfo.m_FamilyName), sr::ToUtf8(sans->faceInfo.m_FamilyName));
    ASSERT_EQ(copy->characters->get_Count(), 2);
    Weft_Character* a = copy->charactersByCode->get_Item('A');
    Glyph* original = sans->charactersByCode->get_Item('A')->glyph;
    ASSERT_NE(a->glyph, nullptr);
    EXPECT_EQ(a->glyph->m_Index, original->m_Index);
    EXPECT_EQ(a->glyph->m_GlyphRect.m_X, original->m_GlyphRect.m_X);
    EXPECT_EQ(a->glyph->m_Metrics.m_HorizontalAdvance, original->m_Metrics.m_HorizontalAdvance);
    // The free regions are stored with the asset, so the copy knows which parts of the atlas are
    // still open.
    EXPECT_EQ(copy->freeRegions->get_Count(), sans->freeRegions->get_Count());
    EXPECT_EQ(copy->weightTypefaces->get_Length(), 10);
}
}  // namespace
