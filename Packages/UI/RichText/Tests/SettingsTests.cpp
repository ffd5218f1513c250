// The settings: value getters refuse without an asset while the get* forms
// answer null, the missing-glyph default, line-breaking character sets, and
// markup names kept inside their resource folder.
#include <gtest/gtest.h>

#include <string>

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/UIModule.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// Tests the static calls of Weft_Settings with no asset installed, with a fresh one, and on path
// building alone. They all work on the one current instance that setInstanceForTests installs, so
// that instance is the state the tests share. Scripting is started once for the suite, and
// TearDown takes the instance out before the base class cleans up, so the next test doesn't see
// it.
class RichTextSettings : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextSettingsTest.dll", &RegisterRichTextForTests)); }
    void TearDown() override
    {
        Weft_Settings::setInstanceForTests(nullptr);
        ScriptComponentTest::TearDown();
    }
};

TEST_F(RichTextSettings, WithoutAnAsset)
{
    // No TearDown of this suite has run before its first test, so the missing asset is set up here
    // rather than assumed.
    Weft_Settings::setInstanceForTests(nullptr);
    EXPECT_EQ(Weft_Settings::getSettings(), nullptr);
    EXPECT_EQ(Weft_Settings::loadDefaultSettings(), nullptr);
    EXPECT_EQ(Weft_Settings::getDefaultFont(), nullptr);
    EXPECT_EQ(Weft_Settings::getDefaultSprites(), nullptr);
    EXPECT_EQ(Weft_Settings::getDefaultStyles(), nullptr);
    EXPECT_THROW(Weft_Settings::missingGlyphCodePoint(), sr::ScriptException);
    // With no asset this returns quietly. With an asset that lacks its character files the same
    // call throws, as the next test shows.
    EXPECT_NO_THROW(Weft_Settings::loadLineBreakingRules());
}

TEST_F(RichTextSettings, ValuesOfAnInstalledAsset)
{
    auto* settings = SE::Typed::CreateInstance<Weft_Settings>();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->raycastTargetDefault);
    EXPECT_TRUE(settings->fetchFontFeaturesAtRuntime);
    Weft_Settings::setInstanceForTests(settings);
    EXPECT_EQ(Weft_Settings::missingGlyphCodePoint(), 0x25A1);
    Weft_Settings::setMissingGlyphCodePoint('?');
    EXPECT_EQ(Weft_Settings::missingGlyphCodePoint(), '?');
    Weft_Settings::setIntegerOption(7);
    EXPECT_EQ(Weft_Settings::integerOption(), 7);
    // Both character files are needed for the rules.
    EXPECT_THROW(Weft_Settings::loadLineBreakingRules(), sr::ScriptException);

    // Four characters go in and the first and third are equal, so filling the set must tolerate a
    // repeat. The keys are character codes: 0x3001 is the last character of the string.
    auto* set = Weft_Settings::characterSetOf(sr::Str("「（「、"));
    EXPECT_EQ(set->get_Count(), 3) << "a repeated character is one entry";
    EXPECT_TRUE(set->ContainsKey(0x3001));
}

TEST_F(RichTextSettings, MarkupNamesStayInTheirFolder)
{
    // An accepted name is appended to the folder unchanged. Refusal goes by the form of the name,
    // not by where it would lead: "./Emoji" and "Icons//x" would stay inside the folder and still
    // give null.
    const struct
    {
        const char* name;
        const char* path;  // null: refused
    } cases[] = {
        {"Emoji", "Sprites/Emoji"},
        {"Icons/Small", "Sprites/Icons/Small"},
        {"Liberation Sans", "Sprites/Liberation Sans"},
        {"../Secrets", nullptr},
        {"Icons/../../x", nullptr},
        {"..", nullptr},
        {"./Emoji", nullptr},
        {"/etc/passwd", nullptr},
        {"C:Emoji", nullptr},
        {"Icons\\..\\x", nullptr},
        {"Icons//x", nullptr},
        {"Icons/", nullptr},
        {"", nullptr},
        {"a\tb", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        System::String* got = Weft_Settings::resourcePathFor(sr::Str("Sprites/"), sr::Str(c.name));
        if (c.path == nullptr)
            EXPECT_EQ(got, nullptr);
        else
            EXPECT_EQ(sr::ToUtf8(got), c.path);
    }
    // A null name is answered like an empty one, with null and no exception.
    EXPECT_EQ(Weft_Settings::resourcePathFor(sr::Str("Sprites/"), nullptr), nullptr);
}
}  // namespace
