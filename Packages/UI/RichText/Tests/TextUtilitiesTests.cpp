// The package's small helpers: both name hashes and the case tables at known
// values, hex digits of markup colours, colour and vector comparisons, the
// style-tag counters, the array growth policy and the handler list's add and
// remove while it is being called.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Packages/UI/RichText/CharUtilities.h"
#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/HandlerList.h"
#include "Packages/UI/RichText/TextHelpers.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

using namespace RichText;

namespace
{
// The image passed in is ignored: the UI module is registered on the image for the UI assembly,
// which is fetched or created here.
void RegisterNothing(sr::Image*) { SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly)); }

// Fixture for the tests that create script arrays, strings and lists. The plain TEST cases below
// work on C++ values and do without it.
class RichTextUtilities : public ScriptComponentTest
{
protected:
    // GoogleTest calls this once before the first test of the suite, so its tests share one
    // started runtime.
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextUtilitiesTest.dll", &RegisterNothing)); }
};

// The hashes step as h = h * 33 ^ unit. The first three start at 0 and simpleHashLowercase starts
// at 5381, which is why empty text gives 5381 there and 0 elsewhere. For "ab" the case-sensitive
// form goes 97, then 97 * 33 = 3201, and 3201 ^ 98 = 3299.
TEST(RichTextHashes, KnownValues)
{
    struct Case
    {
        std::u16string text;
        // Letters are folded to upper case before hashing, so "a" and "A" both give 65.
        int32_t insensitive;
        int32_t sensitive;
        int32_t simple;
        // Folds the other way, to lower case: "A" contributes 97, not 65.
        uint32_t simpleLower;
    };
    const Case cases[] = {
        {u"", 0, 0, 0, 5381u},
        {u"a", 65, 97, 97, 5381u * 33u ^ 97u},
        {u"A", 65, 65, 65, 5381u * 33u ^ 97u},
        {u"ab", 65 * 33 ^ 66, 97 * 33 ^ 98, 3299, (5381u * 33u ^ 97u) * 33u ^ 98u},
        {u"Ab", 65 * 33 ^ 66, 65 * 33 ^ 98, 65 * 33 ^ 98, (5381u * 33u ^ 97u) * 33u ^ 98u},
        // Outside the tables a unit hashes as itself in both forms.
        {u"\u00e9", 0xE9, 0xE9, 0xE9, 5381u * 33u ^ 0xE9u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(Weft_CharUtilities::caseInsensitiveHash(c.text), c.insensitive);
        EXPECT_EQ(Weft_CharUtilities::caseSensitiveHash(c.text), c.sensitive);
        EXPECT_EQ(Weft_TextQueries::simpleHash(c.text), c.simple);
        EXPECT_EQ(Weft_TextQueries::simpleHashLowercase(c.text), c.simpleLower);
    }
    // Long names wrap in 32 bits rather than overflow.
    std::u16string longName(40, u'z');
    // The reference value is built in unsigned arithmetic, where wrapping is defined, and
    // converted to signed only for the comparison. A signed accumulator would overflow within the
    // 40 steps.
    uint32_t h = 0;
    for (char16_t u : longName)
        h = h * 33u ^ u;
    EXPECT_EQ(Weft_CharUtilities::caseSensitiveHash(longName), static_cast<int32_t>(h));
    // Repeated calls must hand back the same object, so the addresses are compared.
    EXPECT_EQ(&Weft_CharUtilities::instance(), &Weft_CharUtilities::instance());
}

// The inputs sit on the edges of the letter ranges: '[' follows 'Z', '`' precedes 'a' and '{'
// follows 'z', so a range that is one too wide fails here.
TEST(RichTextCaseTables, AsciiLettersOnly)
{
    struct Case
    {
        uint32_t in;
        uint32_t upper;
        uint32_t lower;
    };
    const Case cases[] = {
        {'a', 'A', 'a'}, {'z', 'Z', 'z'}, {'A', 'A', 'a'}, {'Z', 'Z', 'z'}, {'0', '0', '0'}, {'[', '[', '['},
        {'`', '`', '`'}, {'{', '{', '{'}, {0, 0, 0}, {127, 127, 127},
        // Past the tables: unchanged, even where the letter has a case.
        {0xE9, 0xE9, 0xE9}, {0xC9, 0xC9, 0xC9}, {0x3B1, 0x3B1, 0x3B1}, {0x1F600, 0x1F600, 0x1F600}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(Weft_CharUtilities::upperCaseOf(c.in), c.upper);
        EXPECT_EQ(Weft_CharUtilities::lowerCaseOf(c.in), c.lower);
        // The 16-bit overloads are tried only with values that fit. Without the check 0x1F600
        // would be cut to 0xF600 and test a different character.
        if (c.in <= 0xFFFF)
        {
            const char16_t u = static_cast<char16_t>(c.in);
            EXPECT_EQ(Weft_CharUtilities::upperCaseOf(u), static_cast<char16_t>(c.upper));
            EXPECT_EQ(Weft_CharUtilities::lowerCaseOf(u), static_cast<char16_t>(c.lower));
            EXPECT_EQ(Weft_TextQueries::upperViaTable(u), static_cast<char16_t>(c.upper));
            EXPECT_EQ(Weft_TextQueries::lowerViaTable(u), static_cast<char16_t>(c.lower));
        }
    }
    // Both classes must offer the same lowercase table, or text folded through one would not match
    // text folded through the other.
    EXPECT_EQ(Weft_TextQueries::lowerCaseTable(), Weft_CharUtilities::lowerTable());
}

TEST(RichTextSurrogates, Ranges)
{
    // Each range is probed at its first and last value and just outside. 0x1D800 has the low 16
    // bits of a lead surrogate, so it fails if the argument is narrowed before the comparison.
    const struct
    {
        uint32_t c;
        bool lead;
        bool trail;
    } cases[] = {{0xD7FF, false, false}, {0xD800, true, false}, {0xDBFF, true, false}, {0xDC00, false, true},
        {0xDFFF, false, true}, {0xE000, false, false}, {0x1D800, false, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(Weft_CharUtilities::isLeadSurrogate(c.c), c.lead) << c.c;
        EXPECT_EQ(Weft_CharUtilities::isTrailSurrogate(c.c), c.trail) << c.c;
    }
}

TEST(RichTextHex, DigitsAndStrings)
{
    // A character that is not a hex digit counts as 15, the same as 'F', rather than being
    // reported as an error. '/' is the neighbour just below '0', and 'G' and 'g' are those just
    // above the letter digits.
    const struct
    {
        char16_t c;
        int32_t value;
    } digits[] = {{u'0', 0}, {u'9', 9}, {u'A', 10}, {u'F', 15}, {u'a', 10}, {u'f', 15}, {u'g', 15}, {u' ', 15},
        {u'G', 15}, {u'/', 15}, {u'\u4e16', 15}};
    for (const auto& d : digits)
        EXPECT_EQ(Weft_TextQueries::hexDigitValue(d.c), d.value) << static_cast<int>(d.c);
    // Digits are read most significant first: "1A" is 1 * 16 + 10 = 26. Empty text gives 0, and
    // eight digits still fit a signed result up to 7FFFFFFF.
    const struct
    {
        std::u16string text;
        int32_t value;
    } strings[] = {{u"", 0}, {u"FF", 255}, {u"1A", 26}, {u"ff", 255}, {u"FF8000", 0xFF8000}, {u"7FFFFFFF", 0x7FFFFFFF},
        {u"80", 128}};
    for (const auto& s : strings)
        EXPECT_EQ(Weft_TextQueries::hexStringValue(s.text), s.value);
    // Far too many digits: a value, not undefined behaviour.
    (void)Weft_TextQueries::hexStringValue(std::u16string(64, u'F'));
}

TEST(RichTextExtensions, ComparisonsAndTints)
{
    using SedgeEngine::Color;
    using SedgeEngine::Color32;
    EXPECT_TRUE(Weft_Extensions::sameColor(Color32{1, 2, 3, 4}, Color32{1, 2, 3, 4}));
    EXPECT_FALSE(Weft_Extensions::sameColor(Color32{1, 2, 3, 4}, Color32{1, 2, 3, 5}));
    // Alpha differs here, 4 against 5, and sameRgb must not look at it.
    EXPECT_TRUE(Weft_Extensions::sameRgb(Color32{1, 2, 3, 4}, Color32{1, 2, 3, 5}));
    EXPECT_FALSE(Weft_Extensions::sameRgb(Color{1, 0, 0, 1}, Color{1, 0.5f, 0, 1}));
    EXPECT_TRUE(Weft_Extensions::sameColor(Color{1, 0.5f, 0, 1}, Color{1, 0.5f, 0, 1}));
    // Channels multiply as fractions of 255: green is 128 * 255 / 255 = 128, and alpha is 255 *
    // 128 / 255 = 128.
    const Color32 m = Weft_Extensions::multiplyColors(Color32{255, 128, 0, 255}, Color32{255, 255, 255, 128});
    EXPECT_EQ(m.r, 255);
    EXPECT_EQ(m.g, 128);
    EXPECT_EQ(m.b, 0);
    EXPECT_EQ(m.a, 128);
    // Tinted channels are clamped: red would be 200 * 2 = 400 and stops at 255, while green
    // reaches 200 unclamped. A negative tint stops at 0.
    const Color32 t = Weft_Extensions::tintColor(Color32{200, 100, 0, 255}, 2.0f);
    EXPECT_EQ(t.r, 255);
    EXPECT_EQ(t.g, 200);
    EXPECT_EQ(t.a, 255);
    EXPECT_EQ(Weft_Extensions::tintColor(Color32{200, 100, 0, 255}, -1.0f).r, 0);
    // The last argument sets how fine the comparison is. At 100, differences of 0.003 and 0.009
    // are overlooked, while 0.02 in the next check is not.
    EXPECT_TRUE(Weft_Extensions::sameVector({1.0f, 2.004f, -0.5f}, {1.0f, 2.001f, -0.509f}, 100));
    EXPECT_FALSE(Weft_Extensions::sameVector({1.0f, 2.0f, 0.0f}, {1.0f, 2.02f, 0.0f}, 100));
    EXPECT_TRUE(Weft_Extensions::sameRotation({0, 0, 0, 1}, {0.0001f, 0, 0, 1}, 1000));
}

TEST(RichTextStyleCounters, PushAndPop)
{
    // The braces zero the counters, which the first expected result of 1 relies on.
    Weft_StyleCounters counters{};
    // The steps share one set of counters, so their order matters. Both push and pop return the
    // count after the change, and a pop at zero stays at zero instead of wrapping the unsigned
    // byte to 255.
    const struct
    {
        bool push;
        int32_t style;
        uint8_t result;
    } steps[] = {
        {true, kStyleBold, 1}, {true, kStyleBold, 2}, {false, kStyleBold, 1}, {false, kStyleBold, 0}, {false, kStyleBold, 0},
        {true, kStyleItalic, 1}, {true, kStyleUnderline, 1}, {true, kStyleStrikethrough, 1}, {true, kStyleHighlight, 1},
        {true, kStyleSuperscript, 1}, {true, kStyleSubscript, 1}, {true, kStyleSubscript, 2},
        // Case and unknown flags are not counted here.
        {true, kStyleUpperCase, 0}, {true, kStyleSmallCaps, 0}, {true, 3, 0}, {false, 3, 0},
    };
    for (const auto& s : steps)
        EXPECT_EQ(s.push ? counters.push(s.style) : counters.pop(s.style), s.result) << s.style;
    // The two subscript pushes were never popped, so there is something left for clear to reset.
    EXPECT_EQ(counters.subscript, 2);
    counters.clear();
    EXPECT_EQ(counters.subscript, 0);
    EXPECT_EQ(counters.italic, 0);
}

TEST_F(RichTextUtilities, StringsFromUnitsAndCodes)
{
    auto* units = sr::Array<char16_t>::New(4);
    // A new array is filled with zeros and conversion ends at the first zero unit, so four empty
    // slots give an empty string. With two filled, the result is "hi" without trailing zeros.
    EXPECT_EQ(sr::ToUtf8(Weft_Extensions::unitsToString(units)), "");
    units->data()[0] = u'h';
    units->data()[1] = u'i';
    EXPECT_EQ(sr::ToUtf8(Weft_Extensions::unitsToString(units)), "hi");
    auto* codes = sr::Array<int32_t>::New(3);
    codes->data()[0] = 'a';
    codes->data()[1] = 0x10062;  // truncated to 16 bits: 'b'
    codes->data()[2] = 'c';
    EXPECT_EQ(sr::ToUtf8(Weft_Extensions::codesToString(codes)), "abc");
    // The arguments are start and count. A count past the end is cut to what remains, here two
    // codes, and a start past the end gives an empty string.
    EXPECT_EQ(sr::ToUtf8(Weft_Extensions::codesToString(codes, 1, 10)), "bc");
    EXPECT_EQ(sr::ToUtf8(Weft_Extensions::codesToString(codes, 5, 1)), "");
    // Adding start and count would overflow here, so the limit must be worked out without that
    // sum.
    EXPECT_EQ(sr::ToUtf8(Weft_Extensions::codesToString(codes, 1, std::numeric_limits<int32_t>::max())), "bc");
}

TEST_F(RichTextUtilities, ArrayGrowthPolicy)
{
    // Up to 1024 the length is rounded up to a power of two. Above that it is the size plus 256:
    // 1025 gives 1281 and 2000 gives 2256.
    const struct
    {
        int32_t size;
        int32_t length;
    } fits[] = {{0, SedgeEngine::Mathf::NextPowerOfTwo(0)}, {1, 1}, {3, 4}, {1024, 1024}, {1025, 1281}, {2000, 2256}};
    for (const auto& f : fits)
    {
        // growToFit takes the pointer by reference and must create the array when it is null.
        sr::Array<int32_t>* a = nullptr;
        growToFit(a, f.size);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->get_Length(), f.length) << f.size;
    }
    auto* a = sr::Array<int32_t>::New(8);
    a->data()[7] = 42;
    // One more than 8 is rounded up to 16. The pointer is redirected to the longer array, with old
    // elements kept and new slots zero.
    growByOne(a);
    EXPECT_EQ(a->get_Length(), 16);
    EXPECT_EQ(a->data()[7], 42);
    EXPECT_EQ(a->data()[8], 0);
    auto* empty = sr::Array<int32_t>::New(0);
    growByOne(empty);
    EXPECT_EQ(empty->get_Length(), 1);

    sr::Array<int32_t>* same = a;
    resizeArray(a, 16, false);
    EXPECT_EQ(a, same) << "an unchanged size keeps the array";
    resizeArray(a, 5, false);
    EXPECT_EQ(a->get_Length(), 5);
    // The length is already 5, but with rounding requested the target becomes 8, so the array is
    // still replaced.
    resizeArray(a, 5, true);
    EXPECT_EQ(a->get_Length(), 8);

    float stored = 0.0f;
    // Zero and negative zero compare equal, so nothing is written and the stored sign stays
    // positive.
    EXPECT_FALSE(setIfChanged(stored, -0.0f));
    EXPECT_FALSE(std::signbit(stored));
    float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is unequal to itself under ==, so a plain comparison would report a change on every
    // call. Two NaNs must count as unchanged.
    EXPECT_FALSE(setIfChanged(nan, std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(setIfChanged(stored, 1.5f));
    System::String* none = nullptr;
    EXPECT_FALSE(setIfChanged(none, static_cast<System::String*>(nullptr)));
}

TEST_F(RichTextUtilities, SharedListsComeBackEmpty)
{
    auto* list = Weft_SharedListPool<int32_t>::take();
    list->Add(3);
    // After this the list belongs to the pool again. The next take returns the same object, and it
    // must arrive without the 3 added above.
    Weft_SharedListPool<int32_t>::giveBack(list);
    auto* again = Weft_SharedListPool<int32_t>::take();
    EXPECT_EQ(again, list);
    EXPECT_EQ(again->get_Count(), 0);
    Weft_SharedListPool<int32_t>::giveBack(again);
}

// Subscribers that record their calls and change the list while it is called.
struct Subscriber
{
    // Not owned: the log, the list and the other subscriber must outlive the calls made through
    // this object.
    std::vector<int>* log;
    int id;
    Weft_HandlerList<int>* list = nullptr;
    enum Action
    {
        kNothing,
        kRemoveSelf,
        kRemoveNext,
        kAddLate
    } action = kNothing;
    Subscriber* other = nullptr;

    void On(int value)
    {
        // Logged before the list is changed, so a subscriber that removes itself still shows up.
        // Subscriber 2 called with 1 records 201.
        log->push_back(id * 100 + value);
        if (action == kRemoveSelf)
            list->remove(Weft_Callback<int>::of<&Subscriber::On>(this));
        else if (action == kRemoveNext)
            list->remove(Weft_Callback<int>::of<&Subscriber::On>(other));
        else if (action == kAddLate)
            list->add(Weft_Callback<int>::of<&Subscriber::On>(other));
        // Each action runs once, so the second call shows the list as the first call left it.
        action = kNothing;
    }
};

TEST(RichTextHandlerList, AddAndRemoveDuringCall)
{
    // Changes take effect within the running call: a later subscriber removed by the first is
    // skipped at once, and one added during the call is reached before it ends, giving 401.
    struct Case
    {
        const char* name;
        Subscriber::Action firstAction;
        int otherIndex;  // which subscriber the first one acts on
        std::vector<int> firstCall;
        std::vector<int> secondCall;
    };
    const Case cases[] = {
        {"plain", Subscriber::kNothing, 0, {101, 201, 301}, {102, 202, 302}},
        // A subscriber leaving during the call does not silence the ones after it.
        {"remove self", Subscriber::kRemoveSelf, 0, {101, 201, 301}, {202, 302}},
        {"remove a later one", Subscriber::kRemoveNext, 1, {101, 301}, {102, 302}},
        {"add during call", Subscriber::kAddLate, 3, {101, 201, 301, 401}, {102, 202, 302, 402}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<int> log;
        Weft_HandlerList<int> list;
        // Four subscribers exist but only three are added below. The fourth is held back for the
        // case that adds during the call.
        Subscriber subs[4] = {{&log, 1}, {&log, 2}, {&log, 3}, {&log, 4}};
        for (Subscriber& s : subs)
            s.list = &list;
        subs[0].action = c.firstAction;
        subs[0].other = &subs[c.otherIndex];
        for (int i = 0; i < 3; ++i)
            list.add(Weft_Callback<int>::of<&Subscriber::On>(&subs[i]));
        list.call(1);
        EXPECT_EQ(log, c.firstCall);
        // Cleared so that the second call is compared on its own.
        log.clear();
        list.call(2);
        EXPECT_EQ(log, c.secondCall);
    }
}

TEST(RichTextHandlerList, DuplicatesAndOrder)
{
    std::vector<int> log;
    Weft_HandlerList<int> list;
    Subscriber a{&log, 1}, b{&log, 2};
    auto ca = Weft_Callback<int>::of<&Subscriber::On>(&a);
    auto cb = Weft_Callback<int>::of<&Subscriber::On>(&b);
    list.add(ca);
    // Adding a callback that is already present has no effect, so the count below is 2, not 3.
    list.add(ca);
    list.add(cb);
    list.remove(Weft_Callback<int>::of<&Subscriber::On>(reinterpret_cast<Subscriber*>(&log)));  // never added
    EXPECT_EQ(list.count(), 2);
    // Removal matches by object and method. Taking the entry out first is what lets the next add
    // place it after the other one, so the call logs 200 before 100.
    list.remove(ca);
    list.add(ca);  // moves to the end
    list.call(0);
    EXPECT_EQ(log, (std::vector<int>{200, 100}));
}
}  // namespace
