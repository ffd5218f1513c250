// The style sheet: the active sheet from the settings, look-ups by name hash
// (first of equal names wins), hashes shared by two names told apart by name,
// code arrays unit by unit, and renaming and reloading.
#include <gtest/gtest.h>

#include <string>

#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/StyleSheet.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/UIModule.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// Puts a hand-made style sheet into the settings and follows it through loading, look-up, renaming
// and reloading. The sheet in use is static state, separate from the settings field it is loaded
// from, so a change to the field shows only after a reload. SetUp and TearDown reset both the
// active sheet and the installed settings. Style and Sheet only build input, and the order in
// which styles are passed decides which of two equal hashes is found.
class RichTextStyles : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextStylesTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        // Drops any sheet that was made active earlier. Otherwise the test's first check, that no
        // sheet is active, would depend on what ran before.
        Weft_StyleSheet::resetForTests();
        settings = SE::Typed::CreateInstance<Weft_Settings>();
        Weft_Settings::setInstanceForTests(settings);
    }
    void TearDown() override
    {
        Weft_StyleSheet::resetForTests();
        Weft_Settings::setInstanceForTests(nullptr);
        ScriptComponentTest::TearDown();
    }
    static Weft_NamedStyle* Style(const char* name, const char* open, const char* close)
    {
        // Only the three texts are written here. The name hash and the code arrays are not set by
        // this helper.
        auto* s = sr::New<Weft_NamedStyle>();
        s->m_name = sr::Str(name);
        s->m_openingMarkup = sr::Str(open);
        s->m_closingMarkup = sr::Str(close);
        return s;
    }
    static Weft_StyleSheet* Sheet(std::initializer_list<Weft_NamedStyle*> styles)
    {
        auto* sheet = SE::Typed::CreateInstance<Weft_StyleSheet>();
        for (Weft_NamedStyle* s : styles)
            sheet->styles->Add(s);
        return sheet;
    }
    static int32_t Hash(const char* name) { return Weft_TextQueries::simpleHash(sr::Str(name)); }
    Weft_Settings* settings = nullptr;
};

TEST_F(RichTextStyles, LookupsOfTheActiveSheet)
{
    EXPECT_EQ(Weft_StyleSheet::getActiveSheet(), nullptr);
    // The settings are installed but name no sheet yet. Asking for the active sheet then gives
    // null, while looking up a style throws.
    EXPECT_THROW(Weft_StyleSheet::findStyle(Hash("H1")), sr::ScriptException);

    Weft_NamedStyle* h1 = Style("H1", "<size=2em><b>", "</b></size>");
    Weft_NamedStyle* h1Again = Style("H1", "<i>", "</i>");
    Weft_NamedStyle* first = Style("aB", "<u>", "</u>");
    Weft_NamedStyle* second = Style("ba", "<s>", "</s>");  // same hash as "aB"
    Weft_NamedStyle* smile = Style("Smile", "\xF0\x9F\x98\x80", "");
    settings->defaultStyles = Sheet({h1, h1Again, first, second, smile});
    EXPECT_EQ(Weft_StyleSheet::ensureLoaded(), settings->defaultStyles);
    // The "ba" row below has a meaning only if the two hashes are equal, so the test stops here if
    // they are not.
    ASSERT_EQ(Hash("aB"), Hash("ba"));

    // With the hash alone "ba" gives the style "aB", which comes first in the sheet. With the name
    // as well it gives its own style. Names are case-sensitive: "h1" finds nothing though "H1" is
    // there.
    const struct
    {
        const char* name;
        Weft_NamedStyle* byHash;
        Weft_NamedStyle* byName;
    } cases[] = {
        {"H1", h1, h1},
        {"aB", first, first},
        {"ba", first, second},
        {"Smile", smile, smile},
        {"h1", nullptr, nullptr},
        {"missing", nullptr, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Weft_StyleSheet::findStyle(Hash(c.name)), c.byHash);
        EXPECT_EQ(Weft_StyleSheet::findStyle(Hash(c.name), sr::Str(c.name)), c.byName);
    }
    // "<size=2em>" is 10 units and "<b>" is 3, which makes 13.
    ASSERT_EQ(h1->openingCodes()->get_Length(), 13);
    EXPECT_EQ(h1->openingCodes()->data()[0], '<');
    ASSERT_EQ(smile->openingCodes()->get_Length(), 2) << "a surrogate pair is two code elements";
    EXPECT_EQ(smile->openingCodes()->data()[0], 0xD83D);
    // Empty markup compiles to an array of length 0, not to null.
    EXPECT_EQ(smile->closingCodes()->get_Length(), 0);

    // A name changed without compiling is still found under its old hash.
    h1->setName(sr::Str("Title"));
    EXPECT_EQ(Weft_StyleSheet::findStyle(Hash("H1")), h1);
    EXPECT_EQ(Weft_StyleSheet::findStyle(Hash("Title")), nullptr);
    // Moves the entry from the old hash to the new one, so the old hash finds nothing afterwards.
    settings->defaultStyles->renameStyleKey(Hash("H1"), Hash("Title"));
    EXPECT_EQ(Weft_StyleSheet::findStyle(Hash("Title")), h1);
    EXPECT_EQ(Weft_StyleSheet::findStyle(Hash("H1")), nullptr);
    // An unknown old hash is ignored: an exception here would fail the test.
    settings->defaultStyles->renameStyleKey(Hash("never"), Hash("other"));

    // Reloading makes the settings' new sheet active.
    Weft_NamedStyle* quote = Style("Quote", "<i>", "</i>");
    settings->defaultStyles = Sheet({quote});
    // The first sheet is still the active one, and it has no "Quote".
    EXPECT_EQ(Weft_StyleSheet::findStyle(Hash("Quote")), nullptr);
    Weft_StyleSheet::reloadActiveSheet();
    EXPECT_EQ(Weft_StyleSheet::findStyle(Hash("Quote")), quote);

    // A style without markup stops the rebuild with a clear error.
    settings->defaultStyles->styles->Add(Style("Broken", "<b>", "</b>"));
    // Entry 1 is "Broken", added after "Quote". Null markup is an error, unlike the empty closing
    // markup of "Smile" above.
    settings->defaultStyles->styles->get_Item(1)->m_closingMarkup = nullptr;
    EXPECT_THROW(settings->defaultStyles->rebuildDictionary(), sr::ScriptException);
}
}  // namespace
