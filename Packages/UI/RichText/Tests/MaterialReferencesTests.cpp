// Material entries numbered by first use, refused past the last entry instead
// of written past it; the registry keeping two assets whose name hashes
// collide apart, and a sprite asset without a hash taking the one it is
// registered under.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/CharUtilities.h"
#include "Packages/UI/RichText/MaterialReferences.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "Packages/UI/RichText/SmallRecords.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Packages/UI/RichText/Tests/RichTextTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/Shader.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "Tools/Common/HeadlessTool.h"

namespace SE = SedgeEngine;
using namespace RichText;

namespace
{
// Checks how materials get entry numbers within one text and how assets are found by name across
// texts. Entries live in a fixed array paired with a lookup from material to index, both passed in
// by the caller, so those tests share nothing. The registry is static instead and is reset before
// and after each test. Fonts, sprites and gradients are built in memory with just the fields a
// test needs. Small value records, such as bounds and callback lists, are checked at the end.
class RichTextReferences : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextReferencesTest.dll", &RegisterRichTextForTests)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        // Assets registered by an earlier test would otherwise answer lookups here or make a
        // registration clash.
        Weft_ReferenceRegistry::resetForTests();
        s_Shader = HeadlessTool::PackShader(objects, SEDGE_TEXT_SHADERS_DIR, "RichText-Bitmap.shader", "RichText/Bitmap");
        ASSERT_NE(s_Shader, nullptr);
    }
    void TearDown() override
    {
        // Emptied before the shaders are destroyed, so the registry holds no materials whose
        // shader is already gone.
        Weft_ReferenceRegistry::resetForTests();
        objects.Destroy();
        ScriptComponentTest::TearDown();
    }
    // Static so that it can be called without a fixture object, which is why the shader it reads
    // is static as well.
    static SE::Material* NewMaterial(const char* name)
    {
        auto* m = sr::New<SE::Material>(static_cast<SE::Shader*>(ScriptingWrapperFor(s_Shader)));
        m->set_name(sr::Str(name));
        return m;
    }
    HeadlessTool::Objects objects;
    // Packed anew in each SetUp and destroyed in TearDown, so it is valid only while a test runs.
    static inline Shader* s_Shader;

    template<class T>
    static T* NewAsset(const char* name, SE::Material* material)
    {
        // Name and material are the only fields set. The name hash stays at its initial value, and
        // a test that depends on it must assign it.
        T* asset = SE::Typed::CreateInstance<T>();
        asset->set_name(sr::Str(name));
        asset->material = material;
        return asset;
    }
};

// Follows five additions: sans takes 0, gothic takes 1 and keeps it when met again, sans with
// another material takes 2, and the sprite takes 3. The number depends on the material, not on the
// font.
TEST_F(RichTextReferences, EntriesByFirstUse)
{
    SE::Material* primary = NewMaterial("Sans Material");
    SE::Material* other = NewMaterial("Sans Outline");
    auto* sans = NewAsset<Weft_FontAsset>("Sans", primary);
    auto* gothic = NewAsset<Weft_FontAsset>("Gothic", NewMaterial("Gothic Material"));
    auto* icons = NewAsset<Weft_SpriteAsset>("Icons", NewMaterial("Icons Material"));
    auto* entries = MaterialReference::newEntries();
    auto* lookup = sr::New<MaterialReference::Lookup>();
    EXPECT_FALSE(MaterialReference::containsFontAsset(entries, sans));

    EXPECT_EQ(MaterialReference::addFontEntry(primary, sans, entries, lookup), 0);
    EXPECT_EQ(MaterialReference::addFontEntry(gothic->material, gothic, entries, lookup), 1);
    EXPECT_EQ(MaterialReference::addFontEntry(gothic->material, gothic, entries, lookup), 1) << "met again: reused";
    EXPECT_EQ(MaterialReference::addFontEntry(other, sans, entries, lookup), 2);
    EXPECT_EQ(MaterialReference::addSpriteEntry(icons->material, icons, entries, lookup), 3);
    const struct
    {
        int32_t index;
        Weft_FontAsset* font;
        bool primary;
    } expected[] = {{0, sans, true}, {1, gothic, true}, {2, sans, false}, {3, sans, true}};
    // Entry 2 is not primary because its material differs from the one sans itself holds. The
    // sprite entry carries a font as well, sans, next to its sprite asset.
    for (const auto& e : expected)
    {
        const MaterialReference& r = entries->data()[e.index];
        EXPECT_EQ(r.entryIndex, e.index);
        EXPECT_EQ(r.fontAsset, e.font) << e.index;
        EXPECT_EQ(r.isPrimaryMaterial, e.primary) << e.index;
    }
    EXPECT_EQ(entries->data()[3].spriteAsset, icons);
    EXPECT_TRUE(MaterialReference::containsFontAsset(entries, gothic));

    // An empty first entry ends the scan, whatever follows.
    auto* gap = MaterialReference::newEntries();
    // Entry 0 stays empty on purpose, so gothic in entry 1 is not reached. Entries must therefore
    // be filled from the front without gaps.
    gap->data()[1].fontAsset = gothic;
    EXPECT_FALSE(MaterialReference::containsFontAsset(gap, gothic));

    // `other` is not the material of sans, so the primary flag comes out false; it is derived from
    // the two arguments, not passed in.
    const MaterialReference made = MaterialReference::make(4, sans, nullptr, other, 2.5f);
    EXPECT_FALSE(made.isPrimaryMaterial);
    EXPECT_EQ(made.padding, 2.5f);
}

// Fills the array to its limit and then checks that both kinds of addition throw and leave the
// array and the lookup as they were.
TEST_F(RichTextReferences, MoreMaterialsThanEntriesAreRefused)
{
    auto* font = NewAsset<Weft_FontAsset>("Sans", NewMaterial("Sans Material"));
    auto* entries = MaterialReference::newEntries();
    auto* lookup = sr::New<MaterialReference::Lookup>();
    // The materials all share one name and one font but are separate objects, so each takes a new
    // entry: identity counts, not the name.
    for (int32_t i = 0; i < MaterialReference::kMaxEntries; ++i)
        ASSERT_EQ(MaterialReference::addFontEntry(NewMaterial("m"), font, entries, lookup), i);
    EXPECT_EQ(entries->get_Length(), 32);
    EXPECT_THROW(MaterialReference::addFontEntry(NewMaterial("one too many"), font, entries, lookup), sr::ScriptException);
    EXPECT_THROW(MaterialReference::addSpriteEntry(NewMaterial("sprite too many"), nullptr, entries, lookup), sr::ScriptException);
    // Were the refused material left in the lookup, a later call with it would find an index of 32
    // or more, past the end of the array.
    EXPECT_EQ(lookup->get_Count(), 32) << "a refused material leaves no entry number behind";
    EXPECT_EQ(entries->get_Length(), 32);
}

// Two fonts share a hash, so finding the right one needs a comparison of names as well. The later
// steps cover clashing material names and the hash given to sprite assets.
TEST_F(RichTextReferences, RegistryKeepsCollidingNamesApart)
{
    // "aB" and "ba" share one case-sensitive hash.
    ASSERT_EQ(Weft_CharUtilities::caseSensitiveHash(u"aB"), Weft_CharUtilities::caseSensitiveHash(u"ba"));
    auto* first = NewAsset<Weft_FontAsset>("aB", NewMaterial("aB Material"));
    auto* second = NewAsset<Weft_FontAsset>("ba", NewMaterial("ba Material"));
    // Assigned by hand, because NewAsset leaves the hash alone and both fonts must carry the same
    // one for the clash to occur.
    first->nameHash = second->nameHash = Weft_CharUtilities::caseSensitiveHash(u"aB");
    Weft_ReferenceRegistry::registerFontAsset(first);
    Weft_ReferenceRegistry::registerFontAsset(second);
    Weft_ReferenceRegistry::registerFontAsset(second);  // twice: nothing changes
    Weft_FontAsset* found = nullptr;
    EXPECT_TRUE(Weft_ReferenceRegistry::lookupFontAsset(sr::Str("aB"), found));
    EXPECT_EQ(found, first);
    // `found` still points at the first font here, so the check below also shows that the lookup
    // overwrites it.
    EXPECT_TRUE(Weft_ReferenceRegistry::lookupFontAsset(sr::Str("ba"), found));
    EXPECT_EQ(found, second);
    // A miss clears the output as well as returning false, so a caller cannot go on with the
    // result of an earlier lookup.
    EXPECT_FALSE(Weft_ReferenceRegistry::lookupFontAsset(sr::Str("Ba"), found));
    EXPECT_EQ(found, nullptr);
    SE::Material* material = nullptr;
    // Nothing registered this material directly; it came in with its font and is found under its
    // own name.
    EXPECT_TRUE(Weft_ReferenceRegistry::lookupMaterial(sr::Str("ba Material"), material));
    EXPECT_EQ(material, second->material);
    EXPECT_TRUE(Weft_ReferenceRegistry::hasFontAsset(first));

    // A second asset bringing another material under a taken name is refused whole.
    auto* clash = NewAsset<Weft_FontAsset>("clash", NewMaterial("aB Material"));
    // The clash is between material names, not font names: \"aB Material\" already belongs to the
    // first font. The font must not stay registered after the throw, or it would be known without
    // its material.
    EXPECT_THROW(Weft_ReferenceRegistry::registerFontAsset(clash), sr::ScriptException);
    EXPECT_FALSE(Weft_ReferenceRegistry::hasFontAsset(clash));

    auto* icons = NewAsset<Weft_SpriteAsset>("Icons", NewMaterial("Icons Material"));
    // This asset has no hash yet, so it takes 77. The next one already has 5 and keeps it although
    // it is registered under 88, and both it and its material are still found by name.
    Weft_ReferenceRegistry::registerSpriteAsset(77, sr::Str("Icons"), icons);
    EXPECT_EQ(icons->nameHash, 77);
    auto* hashed = NewAsset<Weft_SpriteAsset>("Emoji", NewMaterial("Emoji Material"));
    hashed->nameHash = 5;
    Weft_ReferenceRegistry::registerSpriteAsset(88, sr::Str("Emoji"), hashed);
    EXPECT_EQ(hashed->nameHash, 5);
    Weft_SpriteAsset* sprite = nullptr;
    EXPECT_TRUE(Weft_ReferenceRegistry::lookupSpriteAsset(sr::Str("Emoji"), sprite));
    EXPECT_TRUE(Weft_ReferenceRegistry::lookupMaterial(sr::Str("Emoji"), material));
    EXPECT_EQ(material, hashed->material);
    Weft_ColorGradient* gradient = nullptr;
    EXPECT_FALSE(Weft_ReferenceRegistry::lookupColorGradient(sr::Str("none"), gradient));
}
// Covers the three ways to create a gradient, the rule that a registered gradient name is not
// replaced, and a few small helpers with edge cases of their own.
TEST_F(RichTextReferences, GradientsAndSmallRecords)
{
    const SE::Color red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, clear{0, 0, 0, 0};
    const struct
    {
        const char* name;
        Weft_ColorGradient* gradient;
        SE::Color corners[4];
    } cases[] = {
        {"white", Weft_ColorGradient::create(), {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}}},
        {"one colour", Weft_ColorGradient::create(red), {red, red, red, red}},
        {"four corners", Weft_ColorGradient::create(red, green, blue, clear), {red, green, blue, clear}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.gradient, nullptr);
        EXPECT_EQ(c.gradient->gradientMode, 3);
        // Read in the order create takes its four colours: top left, top right, bottom left,
        // bottom right.
        const SE::Color got[4] = {c.gradient->cornerTopLeft, c.gradient->cornerTopRight, c.gradient->cornerBottomLeft,
            c.gradient->cornerBottomRight};
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(got[i].r, c.corners[i].r) << i;
            EXPECT_EQ(got[i].b, c.corners[i].b) << i;
            EXPECT_EQ(got[i].a, c.corners[i].a) << i;
        }
    }
    Weft_ReferenceRegistry::registerColorGradient(sr::Str("warm"), cases[1].gradient);
    Weft_ReferenceRegistry::registerColorGradient(sr::Str("warm"), cases[2].gradient);  // first one stays
    Weft_ColorGradient* found = nullptr;
    EXPECT_TRUE(Weft_ReferenceRegistry::lookupColorGradient(sr::Str("warm"), found));
    EXPECT_EQ(found, cases[1].gradient);

    SE::Color stored = red;
    // Returns whether the value was stored as new, so an equal colour gives false and leaves it
    // untouched.
    EXPECT_FALSE(setColorIfChanged(stored, red));
    EXPECT_TRUE(setColorIfChanged(stored, green));
    const SE::Color nan{std::nanf(""), 0, 0, 1};
    // Storing a NaN colour does not settle it: the same colour passed again still counts as a
    // change, so a caller that redraws on true would redraw each time.
    EXPECT_TRUE(setColorIfChanged(stored, nan));
    EXPECT_TRUE(setColorIfChanged(stored, nan)) << "a NaN channel never compares equal";

    EXPECT_EQ(Weft_Bounds2D({-1, 2.5f}, {3, 4}).toString(), "Min (-1.00, 2.50)  Max (3.00, 4.00)");
    Weft_ActionList actions;
    int calls = 0;
    // The leading plus turns the lambda into a plain function pointer. State reaches it through
    // `target`, so `calls` has to outlive the invoke.
    auto count = Weft_Callback<>::of(+[](void* n) { ++*static_cast<int*>(n); });
    count.target = &calls;
    actions.add(count);
    // Same function and same target, so the second add is dropped and the counter ends at 1.
    actions.add(count);
    actions.invoke();
    EXPECT_EQ(calls, 1);
}
}  // namespace
