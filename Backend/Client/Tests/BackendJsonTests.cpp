/*
 * Checks the JSON reader and writer, the plain and the model strategy, and a few small helpers by
 * comparing results with fixed texts or with a second way of getting the same answer. Most tests
 * send text through BackendJson or BackendJsonService to objects and back, so one comparison
 * covers reading and writing. JSON objects are run side by side with a Dictionary, and short
 * decimals against the full number reader. The sample types must be known to the script runtime
 * before they are read or written, which the fixture's SetUp sees to. The tests at the end need no
 * fixture.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Backend/Client/BackendHelpers.h"
#include "Backend/Client/BackendJson.h"
#include "Backend/Client/BackendModels.h"
#include "Backend/Client/BackendUtil.h"
#include "Backend/Client/Tests/BackendTestSupport.h"
#include "Platform/ScriptRuntime/Declare.h"
#include "Platform/ScriptRuntime/Tests/TestSupport.h"
#include "Platform/ScriptRuntime/System/BaseTypes.h"

namespace Backend::Client
{
namespace
{
// Zero has no name here, so a colour that was not read, which stays 0, cannot pass for Red or
// Green.
enum class Colour : int32_t
{
    Red = 1,
    Green = 2,
};

struct Inner : Object
{
    int32_t value;
};

// Has one member for each kind of conversion: text, number, flag, enumeration, nested object,
// list, identifier and time span. The last two members carry attributes that change their name or
// their null handling.
struct Sample : Object
{
    String* name;
    int32_t count;
    bool flag;
    double ratio;
    Colour colour;
    Inner* inner;
    System::Collections::Generic::List<String*>* tags;
    System::Guid id;
    System::TimeSpan span;
    String* renamed;
    String* optional;
};

// Can point at itself, which makes the smallest cycle through a class member.
struct Loop : Object
{
    Loop* next;
};

// Holds both 64-bit kinds, for numbers at the edges of their ranges.
struct Wide : Object
{
    uint64_t big;
    int64_t signedBig;
};

// Runs its body once per process; later tests find the flag set and return.
void Register()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    sr::Image* image = EnsureBackendClientRuntime();
    sr::DefineEnum<Colour>(image, "Tests", "Colour").EnumValue("Red", Colour::Red).EnumValue("Green", Colour::Green);
    sr::DefineClass<Inner, Object>(image, "Tests", "Inner").Field("value", &Inner::value);
    // The order of the Field calls is the order in which members are written, so the expected
    // texts depend on it. An Attribute belongs to the Field just before it: renamed goes by
    // "other" in JSON, and optional is left out while it is null.
    sr::DefineClass<Sample, Object>(image, "Tests", "Sample")
        .Field("name", &Sample::name)
        .Field("count", &Sample::count)
        .Field("flag", &Sample::flag)
        .Field("ratio", &Sample::ratio)
        .Field("colour", &Sample::colour)
        .Field("inner", &Sample::inner)
        .Field("tags", &Sample::tags)
        .Field("id", &Sample::id)
        .Field("span", &Sample::span)
        .Field("renamed", &Sample::renamed)
        .Attribute<BackendJsonMember>("other", 0)
        .Field("optional", &Sample::optional)
        .Attribute<BackendJsonMember>("", 1);
    sr::DefineClass<Loop, Object>(image, "Tests", "Loop").Field("next", &Loop::next);
    sr::DefineClass<Wide, Object>(image, "Tests", "Wide").Field("big", &Wide::big).Field("signedBig", &Wide::signedBig);
}

class BackendJsonTest : public ::testing::Test
{
protected:
    void SetUp() override { Register(); }
};

// The marker keeps a null string apart from an empty one in comparisons.
std::string Text(String* s) { return s != nullptr ? sr::ToUtf8(s) : std::string("<null>"); }

// Parsed and written back compactly; "<fail>" when the parser refuses.
std::string RoundTrip(const char* json)
{
    // Written JSON cannot begin with an angle bracket, so the failure marker does not collide with
    // a real result.
    Object* value = nullptr;
    if (!BackendJson::TryDeserialize(sr::Str(json), value))
        return "<fail>";
    return Text(BackendJson::Serialize(value));
}

// The reader is lenient about commas: they may be missing, doubled or trailing. A missing colon,
// value or closing bracket still fails. Text after the first complete value is ignored at the top
// level, so "123abc" gives 123, but inside an array "[nullx]" fails. A repeated key keeps its
// first place and takes the last value: a:1, b:3, a:2 becomes a:2, b:3.
TEST_F(BackendJsonTest, ParserLeniencyAndLimits)
{
    struct Case
    {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"{}", "{}"},
        {"[]", "[]"},
        {" [ 1 ,\t2 ]\n", "[1,2]"},
        {"[1 2]", "[1,2]"},
        {"[,1,,2,]", "[1,2]"},
        {"{\"a\":1 \"b\":2,}", "{\"a\":1,\"b\":2}"},
        {"{\"a\":1,\"b\":3,\"a\":2}", "{\"a\":2,\"b\":3}"},
        {"{\"a\" 1}", "<fail>"},
        {"{\"a\":}", "<fail>"},
        {"{\"a\":1", "<fail>"},
        {"[1,2", "<fail>"},
        {"", "<fail>"},
        {"   ", "<fail>"},
        {"123abc", "123"},
        {"truex", "true"},
        {"tru", "<fail>"},
        {"True", "<fail>"},
        {"-", "<fail>"},
        {"01", "1"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "<fail>"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "<fail>"},
        // Doubles past the integer kinds are written so that they read back as doubles.
        {"18446744073709551615.", "1.8446744073709552e+19"},
        {"-1e19", "-1e+19"},
        {"1e300", "1e+300"},
        {"1E2", "100"},
        {"5-", "-5"},
        {"[123456789012345678,1234567890123456789,123456789012345678-,7]",
            "[123456789012345678,1234567890123456789,-123456789012345678,7]"},
        // Plain decimals read as the full reader reads them, whatever their length.
        {"1234.560000", "1234.56"},
        {"[0.1,-0.5,0.3,2.675,-0.0,00.25]", "[0.1,-0.5,0.3,2.675,-0,0.25]"},
        {"12345678901234.5", "12345678901234.5"},
        {"1234567890123.45", "1234567890123.45"},
        {"123456789012345.6", "123456789012345.6"},
        {"9007199254740993.0", "9007199254740992"},
        {"0.000000000000001", "1e-15"},
        {"1.", "1"},
        {"-1.5-", "<fail>"},
        {"[1.5e3,-7.25,12.5,-12,4-]", "[1500,-7.25,12.5,-12,-4]"},
        {"0.5-", "<fail>"},
        {"1.2.3", "<fail>"},
        {"\"\\u00e9\"", "\"\xc3\xa9\""},
        {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
        {"\"\\ud83d\"", "<fail>"},
        {"\"\\u12\"", "<fail>"},
        {"\"\\q\"", "\"\""},
        {"\"abc", "<fail>"},
        {"\"a\nb\"", "\"a\\nb\""},
        {"null", "null"},
        {"{\"a\":true,\"b\":false,\"c\":null,\"d\":[false,null,true]}", "{\"a\":true,\"b\":false,\"c\":null,\"d\":[false,null,true]}"},
        {"[nullx]", "<fail>"},
        {"[nul]", "<fail>"},
        {"[\"k\",\"k\",\"k\"]", "[\"k\",\"k\",\"k\"]"},
        // Quotes and escapes on either side of eight-character steps; texts ending inside a string.
        {"\"abcdefg\"", "\"abcdefg\""},
        {"\"abcdefgh\"", "\"abcdefgh\""},
        {"\"abcdefghijklmnopq\"", "\"abcdefghijklmnopq\""},
        {"\"abcdefgh\\\"ijklmno\\\\p\\tq\"", "\"abcdefgh\\\"ijklmno\\\\p\\tq\""},
        {"\"abcdefg\\u00e9hijklmnop\"", "\"abcdefg\xc3\xa9hijklmnop\""},
        {"\"abcdefghijklmnop", "<fail>"},
        {"\"abcdefghijklmno\\", "<fail>"},
        {"{\"abcdefghijklmnopqrstuvwxyz0123\":\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"}",
            "{\"abcdefghijklmnopqrstuvwxyz0123\":\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"}"},
        // Members and elements after blanks, commas and words; a key not opened by a quote.
        {"{ \"a\" :\t[ {\"b\":[ ]} ,true, null ,\"c\" ] , }", "{\"a\":[{\"b\":[]},true,null,\"c\"]}"},
        {"{,\"a\":1}", "{\"a\":1}"},
        {"[{},[],\"\"]", "[{},[],\"\"]"},
        {"{1a\":1}", "{\"a\":1}"},
        {"{x\":1}", "<fail>"},
        {"{@:1}", "<fail>"},
        {"[@]", "<fail>"},
        {"{\"a\"", "<fail>"},
        {"{\"a\":1,", "<fail>"},
        {"0.00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000015", "1.5e-97"},
        // A row's keys are compared with the row before's first: a key that differs,
        // is a prefix of the other, is cut off or holds an escape reads as its own text.
        {"[{\"id\":1,\"idx\":2},{\"idx\":3,\"id\":4},{\"i\":5}]", "[{\"id\":1,\"idx\":2},{\"idx\":3,\"id\":4},{\"i\":5}]"},
        {"[{\"a\":1, \"b\":2},{ \"a\":3,\"b\" :4,\"c\":5},{\"b\":6}]", "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4,\"c\":5},{\"b\":6}]"},
        {"[{\"\":1},{\"\":2}]", "[{\"\":1},{\"\":2}]"},
        {"[{\"a\\\\\":1},{\"a\\\\\":2},{\"a\\\"b\":3}]", "[{\"a\\\\\":1},{\"a\\\\\":2},{\"a\\\"b\":3}]"},
        {"[{\"a\\\"\":1},{\"a\"\":2}]", "<fail>"},
        {"[{\"abc\":1},{\"abc\"", "<fail>"},
        {"[{\"abc\":1},{\"ab", "<fail>"},
        {"[{\"x\":{\"y\":1}},{\"x\":{\"z\":2,\"y\":3}}]", "[{\"x\":{\"y\":1}},{\"x\":{\"z\":2,\"y\":3}}]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundTrip(c.input), c.expected) << c.input;

    // Numbers keep their kind: unsigned, signed, double.
    EXPECT_TRUE(sr::Is<uint64_t>(BackendJson::Deserialize(sr::Str("7"))));
    EXPECT_TRUE(sr::Is<int64_t>(BackendJson::Deserialize(sr::Str("-7"))));
    // A point or an exponent makes a double even when the value is whole.
    EXPECT_TRUE(sr::Is<double>(BackendJson::Deserialize(sr::Str("7.0"))));
    EXPECT_TRUE(sr::Is<double>(BackendJson::Deserialize(sr::Str("7e0"))));
    // Starts as a boxed number so that the check below proves the result was overwritten. A null
    // text succeeds with a null value, whereas an empty text fails.
    Object* none = sr::Box(1);
    EXPECT_TRUE(BackendJson::TryDeserialize(nullptr, none));
    EXPECT_EQ(none, nullptr);
}

TEST_F(BackendJsonTest, MembersOfManyRowsAreFoundByKeysMadeAfresh)
{
    // Rows sharing forty keys, with short values and repeated keys among them:
    // the reader shares one string per repeated text, and a value taking a key's
    // place there must not leave the key's members unfindable.
    std::string text = "[";
    // Values run from v0 to v11999 and are all different, so a value taken from the wrong row or
    // key shows up.
    for (int row = 0; row < 300; ++row)
    {
        text += row > 0 ? ",{" : "{";
        for (int k = 0; k < 40; ++k)
            text += (k > 0 ? ",\"k" : "\"k") + std::to_string(k) + "\":\"v" + std::to_string(row * 40 + k) + "\"";
        // Repeats one of the row's own keys: row 41 repeats k1, so its k1 must read "again" while
        // its k2 reads v1642, from 41 * 40 + 2.
        text += ",\"k" + std::to_string(row % 40) + "\":\"again\"}";
    }
    text += "]";
    auto* rows = sr::Cast<BackendJsonArray>(BackendJson::Deserialize(sr::Str(text.c_str())));
    ASSERT_EQ(rows->get_Count(), 300);
    for (int row = 0; row < 300; ++row)
    {
        auto* object = sr::Cast<BackendJsonObject>(rows->get_Item(row));
        // The repeated key replaces a value and adds no member.
        ASSERT_EQ(object->get_Count(), 40) << row;
        for (int k = 0; k < 40; ++k)
        {
            Object* value = nullptr;
            // The key is a new string object, so the lookup has to succeed by content and not by
            // sharing the reader's string.
            ASSERT_TRUE(object->TryGetValue(sr::Str(("k" + std::to_string(k)).c_str()), value)) << row << " k" << k;
            EXPECT_EQ(Text(sr::Cast<String>(value)), k == row % 40 ? "again" : "v" + std::to_string(row * 40 + k)) << row;
        }
    }
}

TEST_F(BackendJsonTest, PlainDecimalsReadAsTheFullReaderReadsThem)
{
    // A decimal with an exponent always takes the full reader: "e0" beside the
    // short form must give the same double, bit for bit.
    std::mt19937_64 random(20261230);
    for (int i = 0; i < 20000; ++i)
    {
        // Gives 1 to 9 digits before the point and 1 to 15 after it. The longest texts have 24
        // digits, more than a double can hold, so rounding is tested too.
        const int whole = int(random() % 9) + 1, fraction = int(random() % 15) + 1;
        std::string text = random() % 2 ? "-" : "";
        for (int d = 0; d < whole + fraction; ++d)
        {
            // Both parts have at least one digit, so the point is never first or last.
            if (d == whole)
                text += '.';
            text += char('0' + random() % 10);
        }
        Object* shortForm = BackendJson::Deserialize(sr::Str(text.c_str()));
        Object* fullForm = BackendJson::Deserialize(sr::Str((text + "e0").c_str()));
        ASSERT_TRUE(sr::Is<double>(shortForm)) << text;
        const double a = sr::Unbox<double>(shortForm), b = sr::Unbox<double>(fullForm);
        // Compares bytes because == would accept 0.0 for -0.0, and a text of zeros with a minus
        // can come up.
        ASSERT_EQ(std::memcmp(&a, &b, sizeof(a)), 0) << text;
    }
}

// The same escape is fine as the second half of a pair, as in the parser table; alone it forms no
// character.
TEST_F(BackendJsonTest, LoneLowSurrogateRaises)
{
    EXPECT_THROW(BackendJson::Deserialize(sr::Str("\"\\ude00\"")), sr::ScriptException);
}

TEST_F(BackendJsonTest, NestingBeyondTheLimitFails)
{
    // Depth at the limit reads; one more fails, however deep the text goes.
    for (int depth : {kJsonMaxDepth, kJsonMaxDepth + 1, 100000})
    {
        // The brackets are balanced, so depth is the one reason for failing.
        std::string text(depth, '[');
        text += std::string(depth, ']');
        Object* value = nullptr;
        EXPECT_EQ(BackendJson::TryDeserialize(sr::Str(text.c_str()), value), depth <= kJsonMaxDepth) << depth;
    }
    // Shallow but unclosed: where TryDeserialize returns false, Deserialize raises.
    EXPECT_THROW(BackendJson::Deserialize(sr::Str("[[")), sr::ScriptException);
}

TEST_F(BackendJsonTest, ObjectOperations)
{
    auto* object = sr::New<BackendJsonObject>();
    Object* one = sr::Box(uint64_t(1));
    object->Add(sr::Str("a"), one);
    object->Add(sr::Str("b"), sr::Box(uint64_t(2)));
    object->Add(sr::Str("c"), sr::Box(uint64_t(3)));
    // Setting an existing key keeps its place, so a is still written first.
    object->set_Item(sr::Str("a"), sr::Str("x"));
    EXPECT_EQ(Text(object->ToString()), "{\"a\":\"x\",\"b\":2,\"c\":3}");
    // A refused Add must leave the object as it was, hence the count check after it.
    EXPECT_THROW(object->Add(sr::Str("b"), nullptr), sr::ScriptException);
    EXPECT_EQ(object->get_Count(), 3);
    EXPECT_EQ(sr::Unbox<uint64_t>(object->ValueAt(2)), 3u);
    EXPECT_THROW(object->ValueAt(3), sr::ScriptException);
    // The two ends differ: an index past the last member raises, while -1 gives null.
    EXPECT_EQ(object->ValueAt(-1), nullptr);
    Object* two = object->get_Item(sr::Str("b"));
    EXPECT_TRUE(object->ContainsPair(sr::Str("b"), two));
    // Pairs are compared by object identity: another box holding the same 2 does not match.
    EXPECT_FALSE(object->ContainsPair(sr::Str("b"), sr::Box(uint64_t(2))));
    // Goes by the key alone: null is passed here although b holds a value.
    EXPECT_TRUE(object->RemovePair(sr::Str("b"), nullptr));
    EXPECT_FALSE(object->ContainsKey(sr::Str("b")));
    EXPECT_THROW(object->get_Item(sr::Str("zz")), sr::ScriptException);
    EXPECT_THROW(sr::New<BackendJsonObject>()->ValueAt(0), sr::ScriptException);
    EXPECT_EQ(Text(sr::New<BackendJsonArray>()->ToString()), "[]");
    // A negative capacity is refused on construction.
    EXPECT_THROW(sr::New<BackendJsonArray>(-1), sr::ScriptException);
}

// The members of an object, as its enumeration gives them.
std::string MembersOf(BackendJsonObject* object)
{
    // Writes each member as "key=value " in enumeration order, so one text comparison covers keys,
    // values and places. The values have to be strings.
    std::string text;
    object->ForEachMember([&](String* key, Object* value) { text += Text(key) + "=" + Text(sr::Cast<String>(value)) + " "; });
    return text;
}

// Uses the same format as the overload above, so the two texts can be compared directly.
std::string MembersOf(System::Collections::Generic::Dictionary<String*, Object*>* map)
{
    std::string text;
    for (auto& pair : *map)
        text += Text(pair.key) + "=" + Text(sr::Cast<String>(pair.value)) + " ";
    return text;
}

TEST_F(BackendJsonTest, ObjectsKeepADictionarysOrderWhetherFewOrManyMembers)
{
    // The same additions, overwrites, removals and clearing on an object and on a
    // dictionary: "+k" adds, "=k" sets, "-k" removes, "c" clears. Few members sit
    // in the object's array, many or removed ones in its map; either way a key's
    // place, a removed key's slot and the lookups stay a dictionary's.
    std::string many, manyThenRemoved;
    for (int k = 0; k < 20; ++k)
        many += "+k" + std::to_string(k) + " ";
    // Adds after two removals, so new keys meet freed slots, and k3 comes back through a set
    // instead of an add.
    manyThenRemoved = many + "-k3 -k11 +x =k3 +y +z =k0";
    std::string full;
    // Fills the array exactly to its limit. The "+over" case then adds the first member that no
    // longer fits.
    for (int k = 0; k < kJsonFlatMembers; ++k)
        full += "+k" + std::to_string(k) + " ";
    // Removal is the delicate part, since a later key may take the freed slot. After "+a +b +c -b
    // +d", object and dictionary must agree on where d stands, not merely that it is there.
    const std::string cases[] = {
        "+a +b +c =a",
        "+a +b +c -b +d",
        "+a +b +c -a -c +d +e +f",
        "+a +b c +c =a",
        "+a -zz +b",
        full,
        full + "=k5 +over",
        full + "-k0 +k0 +again",
        many,
        manyThenRemoved,
        many + "c +a +b",
    };
    for (const std::string& ops : cases)
    {
        // The starting capacity must not show in the results, so each case runs below, at and just
        // past the array's limit.
        for (int capacity : {0, 3, kJsonFlatMembers, kJsonFlatMembers + 1})
        {
            auto* object = sr::New<BackendJsonObject>(capacity);
            auto* map = sr::New<System::Collections::Generic::Dictionary<String*, Object*>>();
            // Remembers removed and cleared keys as well, so the lookups below also cover keys
            // that must be gone.
            std::vector<std::string> keys;
            size_t at = 0;
            // The step number goes into the value, which shows which operation wrote it: after "+a
            // +b +c =a", a holds v3 and b still holds v1.
            for (int step = 0; at < ops.size(); ++step)
            {
                // The last operation may have no blank after it; its end is then the end of the
                // text, and the next position lies past it, which stops the loop.
                size_t end = ops.find(' ', at);
                if (end == std::string::npos)
                    end = ops.size();
                const std::string op = ops.substr(at, end - at);
                at = end + 1;
                if (op.empty())
                    continue;
                String* key = sr::Str(op.substr(1).c_str());
                String* value = sr::Str(("v" + std::to_string(step)).c_str());
                keys.push_back(op.substr(1));
                switch (op[0])
                {
                case '+': object->Add(key, value); map->Add(key, value); break;
                case '=': object->set_Item(key, value); map->set_Item(key, value); break;
                // The return values are compared too: "-zz" names a key that was not added, and
                // both sides must say so alike.
                case '-': EXPECT_EQ(object->Remove(key), map->Remove(key)) << ops; break;
                default: object->Clear(); map->Clear(); break;
                }
            }
            ASSERT_EQ(MembersOf(object), MembersOf(map)) << ops << " capacity " << capacity;
            ASSERT_EQ(object->get_Count(), map->get_Count()) << ops;
            for (const std::string& name : keys)
            {
                String* key = sr::Str(name.c_str());
                Object* found = nullptr;
                EXPECT_EQ(object->TryGetValue(key, found), map->ContainsKey(key)) << ops << " " << name;
                EXPECT_EQ(object->ContainsKey(key), map->ContainsKey(key)) << ops << " " << name;
                if (map->ContainsKey(key))
                {
                    // Both containers were given the same string object, so this compares pointers
                    // and not just text.
                    EXPECT_EQ(found, map->get_Item(key)) << ops << " " << name;
                }
                else
                {
                    EXPECT_THROW(object->get_Item(key), sr::ScriptException) << ops << " " << name;
                }
            }
            if (object->get_Count() > 0)
            {
                // Checks that access by position counts members the way the dictionary's value
                // list does, even when removals came before.
                EXPECT_EQ(object->ValueAt(object->get_Count() - 1), map->get_Values()->get_Item(map->get_Count() - 1)) << ops;
            }
            EXPECT_EQ(object->get_Keys()->get_Count(), map->get_Count()) << ops;
        }
    }
}

// For three members a row reads k0:0, k1:1, k2:2, k0:100, k2:200 and must come back as k0:100,
// k1:1, k2:200. Sizes just below, at and above the array's limit make the repeats fall on both
// sides of the move to the map.
TEST_F(BackendJsonTest, RepeatedKeysOfLargeObjectsKeepTheirFirstPlace)
{
    // Objects of a few and of many members, with a key repeated before and after
    // the point where the members move to a map; each row of a list alike, so
    // the later rows read through the reader's guesses of their keys.
    for (int members : {3, kJsonFlatMembers - 1, kJsonFlatMembers, kJsonFlatMembers + 1, 40})
    {
        std::string row = "{", expected = "{";
        for (int k = 0; k < members; ++k)
        {
            row += (k > 0 ? ",\"k" : "\"k") + std::to_string(k) + "\":" + std::to_string(k);
            expected += (k > 0 ? ",\"k" : "\"k") + std::to_string(k) + "\":" + (k == 0 ? "100" : k == members - 1 ? "200" : std::to_string(k));
        }
        row += ",\"k0\":100,\"k" + std::to_string(members - 1) + "\":200}";
        expected += "}";
        EXPECT_EQ(RoundTrip(("[" + row + "," + row + "," + row + "]").c_str()), "[" + expected + "," + expected + "," + expected + "]")
            << members;
    }
}

TEST_F(BackendJsonTest, WriterEscapesAndKinds)
{
    struct Case
    {
        Object* value;
        const char* expected;
    };
    // Ordinary script lists and dictionaries are written as arrays and objects, just like the JSON
    // types.
    auto* list = sr::New<System::Collections::Generic::List<Object*>>();
    list->Add(sr::Str("s"));
    list->Add(sr::Box(true));
    list->Add(sr::Box(uint64_t(3)));
    list->Add(nullptr);
    auto* map = sr::New<System::Collections::Generic::Dictionary<String*, Object*>>();
    map->Add(sr::Str("k"), sr::Box(int32_t(-4)));
    // Quote, backslash and tab are escaped, while other control characters, the slash and
    // non-ASCII text pass through unchanged. 1e20 keeps its exponent because its plain digits
    // would be read as a whole number too large for 64 bits and refused. -2^63 still fits, so it
    // may be written in digits.
    const Case cases[] = {
        {nullptr, "null"},
        {sr::Str("q\"b\\t\t"), "\"q\\\"b\\\\t\\t\""},
        {sr::Str("\x01\x1f/\xc3\xa9"), "\"\x01\x1f/\xc3\xa9\""},
        {list, "[\"s\",true,3,null]"},
        {map, "{\"k\":-4}"},
        {sr::Box(0.1), "0.1"},
        {sr::Box(1.5f), "1.5"},
        {sr::Box(int8_t(-8)), "-8"},
        {sr::Box(uint16_t(65535)), "65535"},
        {sr::Box(1e18), "1e+18"},
        {sr::Box(1e20), "1e+20"},
        {sr::Box(-9223372036854775808.0), "-9223372036854775808"},
        {sr::Box(-1e19), "-1e+19"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(BackendJson::Serialize(c.value)), c.expected) << c.expected;
}

// Following references blindly would recurse without end here, so the writer has to notice the
// cycle, whether it runs through a class member or through an array.
TEST_F(BackendJsonTest, CyclicValuesRaiseInsteadOfRunningForEver)
{
    auto* loop = sr::New<Loop>();
    loop->next = loop;
    EXPECT_THROW(BackendJson::Serialize(loop), sr::ScriptException);
    auto* array = sr::New<BackendJsonArray>();
    array->Add(array);
    EXPECT_THROW(BackendJson::Serialize(array), sr::ScriptException);
    // A value met twice side by side is no cycle.
    auto* inner = sr::New<Inner>();
    // The same object under one parent twice is written twice. A check that merely remembered what
    // it had seen would refuse this; what counts is whether the value is still being written.
    auto* pair = sr::New<BackendJsonArray>();
    pair->Add(inner);
    pair->Add(inner);
    EXPECT_EQ(Text(BackendJson::Serialize(pair)), "[{\"value\":0},{\"value\":0}]");
}

// The members set here are all non-zero, so one that gets lost in writing or reading differs from
// its default. Optional is left null on purpose and must not appear in the text.
Sample* MakeSample()
{
    auto* sample = sr::New<Sample>();
    sample->name = sr::Str("Ann");
    sample->count = 7;
    sample->flag = true;
    sample->ratio = 0.25;
    sample->colour = Colour::Green;
    sample->inner = sr::New<Inner>();
    sample->inner->value = 3;
    sample->tags = sr::New<System::Collections::Generic::List<String*>>();
    sample->tags->Add(sr::Str("t"));
    sample->id = System::Guid::Parse(sr::Str("01234567-89ab-cdef-0123-456789abcdef"));
    // A tick is 100 nanoseconds, so 15000000 ticks are 1.5 seconds, the number written for span.
    sample->span = System::TimeSpan::FromTicks(15000000);
    sample->renamed = sr::Str("r");
    return sample;
}

// Writes a sample, compares the text, reads it back, checks the members and writes it again; the
// second text must equal the first. The model strategy writes the colour by name and renamed under
// "other".
TEST_F(BackendJsonTest, ModelsWrittenAndReadByBothStrategies)
{
    Sample* sample = MakeSample();
    const char* expectedModel =
        "{\"name\":\"Ann\",\"count\":7,\"flag\":true,\"ratio\":0.25,\"colour\":\"Green\",\"inner\":{\"value\":3},"
        "\"tags\":[\"t\"],\"id\":\"01234567-89ab-cdef-0123-456789abcdef\",\"span\":1.5,\"other\":\"r\"}";
    String* modelText = BackendJsonService::Serialize(sample);
    EXPECT_EQ(Text(modelText), expectedModel);
    // The plain strategy writes an enumeration as its number.
    EXPECT_EQ(Text(BackendJson::Serialize(sr::Box(Colour::Green))), "2");
    // Reading accepts the number as well as the name, so 1 becomes Red.
    EXPECT_EQ(sr::Unbox<Colour>(BackendJson::DeserializeAs(sr::Str("1"), sr::ClassOf<Colour>())), Colour::Red);

    Sample* back = BackendJsonService::Deserialize<Sample>(modelText);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Text(back->name), "Ann");
    EXPECT_EQ(back->count, 7);
    EXPECT_TRUE(back->flag);
    EXPECT_EQ(back->ratio, 0.25);
    EXPECT_EQ(back->colour, Colour::Green);
    EXPECT_EQ(back->inner->value, 3);
    ASSERT_EQ(back->tags->get_Count(), 1);
    EXPECT_EQ(Text(back->tags->get_Item(0)), "t");
    EXPECT_EQ(Text(back->id.ToString()), "01234567-89ab-cdef-0123-456789abcdef");
    // A time span written as a number of seconds reads back.
    EXPECT_EQ(back->span.get_Ticks(), 15000000);
    EXPECT_EQ(Text(back->renamed), "r");
    EXPECT_EQ(Text(BackendJsonService::Serialize(back)), expectedModel);
}

// A collection alone may leave a freed object's bytes intact, and a dangling reference would still
// look right. Allocating many strings between collections gives that memory new contents, so such
// a reference is likely to show.
void CollectAndOverwrite()
{
    OnOtherThread([] {
        for (int round = 0; round < 3; ++round)
        {
            sr::CollectGarbage();
            for (int i = 0; i < 20000; ++i)
                sr::Str("overwritten memory");
        }
        sr::CollectGarbage();
    });
}

TEST_F(BackendJsonTest, ATreeAndWhatIsKeptOfItSurviveCollections)
{
    // Enough rows that the tree spans many of the reader's blocks; kept: the
    // whole tree, one row's string and number, and a model read from the text.
    std::string text = "{\"rows\":[";
    // The text must be exactly what the writer produces, without blanks and with members in this
    // order, because the whole of it is compared later. Row 1 is
    // {"id":"p1","rank":1,"ratio":1.5,"tags":[true,null,-1]}.
    for (int row = 1; row <= 4000; ++row)
        text += (row > 1 ? ",{\"id\":\"p" : "{\"id\":\"p") + std::to_string(row) + "\",\"rank\":" + std::to_string(row) +
                ",\"ratio\":" + std::to_string(row) + ".5,\"tags\":[true,null,-" + std::to_string(row) + "]}";
    text += "]}";
    // Copied into a std::string, which lies outside the collected heap.
    const std::string modelText = Text(BackendJsonService::Serialize(MakeSample()));
    sr::GCHandle tree = sr::kInvalidHandle, id = sr::kInvalidHandle, rank = sr::kInvalidHandle, model = sr::kInvalidHandle;
    // The objects are made and used in lambdas on another thread, so this test's own locals hold
    // handles and no pointers to them. What survives is then owed to the handles.
    OnOtherThread([&] {
        Object* parsed = BackendJson::Deserialize(sr::Str(text.c_str()));
        // Index 2500 counts from zero while the ids count from one, so this row is p2501.
        auto* row = sr::Cast<BackendJsonObject>(sr::Cast<BackendJsonArray>(sr::Cast<BackendJsonObject>(parsed)->get_Item(sr::Str("rows")))->get_Item(2500));
        tree = sr::NewStrongHandle(parsed);
        id = sr::NewStrongHandle(row->get_Item(sr::Str("id")));
        rank = sr::NewStrongHandle(row->get_Item(sr::Str("rank")));
        model = sr::NewStrongHandle(BackendJsonService::Deserialize<Sample>(sr::Str(modelText.c_str())));
    });
    CollectAndOverwrite();
    OnOtherThread([&] {
        EXPECT_EQ(Text(BackendJson::Serialize(sr::HandleTarget(tree))), text);
    });
    // From here the id and the rank are held by their own handles alone. They came out of the same
    // parse as the tree, so letting go of the tree must not take them along.
    sr::FreeHandle(tree);
    CollectAndOverwrite();
    OnOtherThread([&] {
        EXPECT_EQ(Text(sr::Cast<String>(sr::HandleTarget(id))), "p2501");
        EXPECT_EQ(sr::Unbox<uint64_t>(sr::HandleTarget(rank)), 2501u);
        EXPECT_EQ(Text(BackendJsonService::Serialize(sr::HandleTarget(model))), modelText);
    });
    // A strong handle keeps its object alive until it is freed.
    sr::FreeHandle(id);
    sr::FreeHandle(rank);
    sr::FreeHandle(model);
}

TEST_F(BackendJsonTest, MemberConversions)
{
    struct Case
    {
        const char* json;
        const char* expected; // the model strategy's text of the read sample, or "<throws>"
    };
    // Only the members named change; the rest keep the constructor's zero values.
    const Case cases[] = {
        {"{\"count\":4294967296}", "<throws>"},
        {"{\"count\":-1}", "count=-1"},
        {"{\"flag\":0}", "flag=0"},
        {"{\"flag\":2}", "flag=1"},
        {"{\"name\":5}", "name=<null>"},
        {"{\"colour\":\"red\"}", "colour=1"},
        {"{\"colour\":\"Blue\"}", "<throws>"},
        {"{\"colour\":2}", "colour=2"},
        {"{\"id\":7}", "id=00000000-0000-0000-0000-000000000000"},
        {"{\"id\":\"\"}", "id=00000000-0000-0000-0000-000000000000"},
        {"{\"id\":\"nonsense\"}", "<throws>"},
        {"{\"span\":\"1.5\"}", "span=15000000"},
        {"{\"unknown\":1,\"count\":3}", "count=3"},
        {"{\"other\":\"x\"}", "renamed=x"},
        {"{\"renamed\":\"x\"}", "renamed=<null>"},
    };
    for (const Case& c : cases)
    {
        std::string got;
        try
        {
            Sample* s = BackendJsonService::Deserialize<Sample>(sr::Str(c.json));
            // The part before '=' chooses the member to print. "<throws>" has no '=', so no branch
            // matches and got stays empty: such a row passes if the read raises, and not
            // otherwise.
            const std::string key = std::string(c.expected).substr(0, std::string(c.expected).find('='));
            if (key == "count")
                got = "count=" + std::to_string(s->count);
            else if (key == "flag")
                got = "flag=" + std::to_string(s->flag);
            else if (key == "name")
                got = "name=" + Text(s->name);
            else if (key == "colour")
                got = "colour=" + std::to_string(static_cast<int>(s->colour));
            else if (key == "id")
                got = "id=" + Text(s->id.ToString());
            else if (key == "span")
                got = "span=" + std::to_string(s->span.get_Ticks());
            else if (key == "renamed")
                got = "renamed=" + Text(s->renamed);
        }
        catch (const sr::ScriptException&)
        {
            got = "<throws>";
        }
        EXPECT_EQ(got, c.expected) << c.json;
    }
    // Fractional numbers at the 64-bit edges: 2^64 and 2^63 are one past the largest
    // value, though a double cannot tell the largest from them.
    const struct
    {
        const char* json;
        const char* expected;
    } wide[] = {
        {"{\"big\":1.8446744073709552e19}", "<throws>"},
        {"{\"big\":1.8446744073709550e19}", "big=18446744073709549568"},
        {"{\"signedBig\":9.223372036854775807e18}", "<throws>"},
        {"{\"signedBig\":-9.223372036854775808e18}", "signedBig=-9223372036854775808"},
    };
    // 1.8446744073709552e19 becomes 2^64 as a double and must raise. The next double below is 2^64
    // - 2048, or 18446744073709549568, and fits. On the signed side 9.223372036854775807e18 rounds
    // up to 2^63 and raises, while -2^63 is itself the smallest value and is accepted.
    for (const auto& c : wide)
    {
        std::string got;
        try
        {
            Wide* w = BackendJsonService::Deserialize<Wide>(sr::Str(c.json));
            // Index 2 is the first letter of the key, after the brace and the quote: b for big, s
            // for signedBig.
            got = c.json[2] == 'b' ? "big=" + std::to_string(w->big) : "signedBig=" + std::to_string(w->signedBig);
        }
        catch (const sr::ScriptException&)
        {
            got = "<throws>";
        }
        EXPECT_EQ(got, c.expected) << c.json;
    }
    // The requested type is the parsed object's own: returned as it is.
    Object* tree = BackendJsonService::Deserialize<BackendJsonObject>(sr::Str("{\"a\":1}"));
    EXPECT_TRUE(sr::Is<BackendJsonObject>(tree));
}

// Leaving out is tied to the value and not to the member: once set, it appears under its own name.
TEST_F(BackendJsonTest, NullHandlingOmitsNullMember)
{
    Sample* sample = MakeSample();
    EXPECT_EQ(Text(BackendJsonService::Serialize(sample)).find("optional"), std::string::npos);
    sample->optional = sr::Str("o");
    EXPECT_NE(Text(BackendJsonService::Serialize(sample)).find("\"optional\":\"o\""), std::string::npos);
}

// Null members are written as null unless an attribute on the member says otherwise, as it does
// for Sample's optional.
TEST_F(BackendJsonTest, EmptyRequestWritesEveryField)
{
    // No constructor adds defaults: every field is present, zero or null.
    EXPECT_EQ(Text(BackendJsonService::Serialize(sr::New<RankingRequest>())),
              "{\"maxCount\":null,\"profileConstraints\":null,\"startPosition\":0,\"statistic\":null,\"version\":null}");
    EXPECT_EQ(Text(BackendJsonService::Serialize(sr::New<StatsUpdateResult>())), "{\"request\":null,\"customData\":null}");
}

// A nullable that holds 0 or false must stay different from one that holds nothing, through
// writing and reading.
TEST_F(BackendJsonTest, NullableFieldsPresentZeroDiffersFromUnset)
{
    auto* request = sr::New<StatsUpdateRequest>();
    request->statistics = sr::New<List<StatEntry*>>();
    auto* entry = sr::New<StatEntry>();
    entry->name = sr::Str("Rating");
    entry->value = 100;
    // Set to zero on purpose: the text must say "version":0 and not null.
    entry->version = Nullable<int32_t>::Of(0);
    request->statistics->Add(entry);
    String* text = BackendJsonService::Serialize(request);
    EXPECT_EQ(Text(text), "{\"statistics\":[{\"name\":\"Rating\",\"value\":100,\"version\":0}]}");
    auto* back = BackendJsonService::Deserialize<StatsUpdateRequest>(text);
    ASSERT_EQ(back->statistics->get_Count(), 1);
    EXPECT_TRUE(back->statistics->get_Item(0)->version.hasValue);
    EXPECT_EQ(back->statistics->get_Item(0)->version.value, 0);
    auto* unset = BackendJsonService::Deserialize<StatEntry>(sr::Str("{\"version\":null}"));
    EXPECT_FALSE(unset->version.hasValue);

    auto* registration = sr::New<RegistrationRequest>();
    registration->requireBoth = Nullable<bool>::Of(true);
    registration->withEmail = Nullable<bool>::Of(false);
    auto* read = BackendJsonService::Deserialize<RegistrationRequest>(BackendJsonService::Serialize(registration));
    EXPECT_TRUE(read->requireBoth.hasValue && read->requireBoth.value);
    // A false that was set comes back with hasValue true.
    EXPECT_TRUE(read->withEmail.hasValue && !read->withEmail.value);
}

TEST_F(BackendJsonTest, EnvelopeAndSignInResultRead)
{
    const char* body = "{\"Code\":200,\"Status\":\"OK\",\"Data\":{\"playerId\":\"P1\",\"sessionKey\":\"S\","
                       "\"accessToken\":{\"token\":\"T\"},\"attribution\":{\"needsDeviceReport\":true},"
                       "\"lastSignIn\":\"2026-12-28T10:11:12.345Z\",\"request\":{}}}";
    auto* envelope = BackendJsonService::Deserialize<ResponseEnvelope>(sr::Str(body));
    EXPECT_EQ(envelope->Code, 200);
    // Data has no type of its own when the envelope is read, so it is written out again and read a
    // second time as the result type the caller wants.
    auto* result = BackendJsonService::Deserialize<SignInResult>(BackendJsonService::Serialize(envelope->Data));
    EXPECT_EQ(Text(result->playerId), "P1");
    EXPECT_EQ(Text(result->sessionKey), "S");
    EXPECT_EQ(Text(result->accessToken->token), "T");
    EXPECT_TRUE(result->attribution->needsDeviceReport);
    // The fraction of the second has to survive both readings.
    EXPECT_EQ(result->lastSignIn.get_Millisecond(), 345);
    EXPECT_EQ(result->lastSignIn.get_Hour(), 10);
    // A member of the wrong kind is a clear error, not a crash.
    EXPECT_THROW(BackendJsonService::Deserialize<SignInResult>(sr::Str("{\"request\":\"x\"}")), sr::ScriptException);
}

TEST_F(BackendJsonTest, DatesWrittenAndReadInTheCLocale)
{
    const System::DateTime date = System::DateTime::Create(2026, 12, 28, 10, 11, 12, 345, System::DateTimeKind::Utc);
    // The model strategy writes the client's pattern unconverted; the plain one the first base pattern.
    EXPECT_EQ(Text(BackendJsonService::Serialize(sr::Box(date))), "\"2026-12-28T10:11:12.345Z\"");
    EXPECT_EQ(Text(BackendJson::Serialize(sr::Box(date))), "\"2026-12-28T10:11:12.345Z\"");
    struct Case
    {
        const char* text;
        bool model; // read by the model strategy, else the plain one
        int64_t ticks; // -1: a format error
    };
    // Has no milliseconds, so the rows can add or take away from a whole second.
    const int64_t base = System::DateTime::Create(2026, 12, 28, 10, 11, 12, 0, System::DateTimeKind::Utc).get_Ticks();
    // One millisecond is 10000 ticks, so .345 adds 3450000. The bare date means midnight, which
    // lies 10 h 11 min 12 s before base. The model strategy accepts several patterns; the plain
    // one refuses the form with a blank that the model one reads, and a day that does not exist,
    // 30 February, is refused too.
    const Case cases[] = {
        {"2026-12-28T10:11:12.345Z", true, base + 3450000},
        {"2026-12-28T10:11:12Z", true, base},
        {"2026-12-28 10:11:12", true, base},
        {"20261228T101112Z", true, base},
        {"2026-12-28", true, base - (10 * 3600 + 11 * 60 + 12) * 10000000ll},
        {"2026-12-28T10:11:12.345Z", false, base + 3450000},
        {"2026-12-28 10:11:12", false, -1},
        {"2026-02-30T10:11:12Z", false, -1},
        {"28.12.2026", true, -1},
    };
    for (const Case& c : cases)
    {
        // Stays -1 when reading raises, which is how the table marks a format error; the empty
        // handler below relies on that.
        int64_t got = -1;
        try
        {
            BackendJsonStrategy* strategy = c.model ? static_cast<BackendJsonStrategy*>(BackendDefaultJsonSerializer::ModelStrategy())
                                                    : BackendJson::get_DefaultStrategy();
            got = sr::Unbox<System::DateTime>(strategy->FromJson(sr::Str(c.text), sr::ClassOf<System::DateTime>())).get_Ticks();
        }
        catch (const sr::ScriptException&)
        {
        }
        EXPECT_EQ(got, c.ticks) << c.text;
    }
    // Valid indexes end one below the count, so the count itself must raise.
    EXPECT_THROW(BackendUtil::DateFormat(BackendUtil::kDateFormatCount), sr::ScriptException);
}

// The two array helpers: a row-major copy of rows by columns, and an in-place
// shuffle that keeps every element and reaches every order of a small array.
TEST(BackendArrayHelpers, CopyAndShuffle)
{
    // Six values serve as a flat table: 2 by 2 takes the first four, 2 by 3 takes them all, and 3
    // by 3 would need nine and raises. Zero rows or columns give an empty copy.
    const std::vector<int> source = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Copy2DArray(source, 2, 2));
    EXPECT_EQ(source, Copy2DArray(source, 2, 3));
    EXPECT_TRUE(Copy2DArray(source, 0, 3).empty());
    EXPECT_TRUE(Copy2DArray(source, 3, 0).empty());
    EXPECT_THROW(Copy2DArray(source, 3, 3), sr::ScriptException);

    // A typed null, so that the element type can be deduced from the argument.
    sr::Array<int32_t>* none = nullptr;
    EXPECT_THROW(ArrayShuffle(none), sr::ScriptException);
    auto* one = sr::Array<int32_t>::New(1);
    (*one)[0] = 7;
    ArrayShuffle(one);
    EXPECT_EQ(7, (*one)[0]);
    std::set<std::vector<int32_t>> orders;
    // Were the six orders equally likely, the chance of missing one in 400 rounds would be about 6
    // * (5/6)^400, roughly 10^-31, so a missing order points to the shuffle and not to bad luck.
    for (int round = 0; round < 400; ++round)
    {
        auto* three = sr::Array<int32_t>::New(3);
        for (int32_t i = 0; i < 3; ++i)
            (*three)[i] = i;
        ArrayShuffle(three);
        std::vector<int32_t> order = {(*three)[0], (*three)[1], (*three)[2]};
        // Sorting a copy shows that no element was lost or doubled, while order keeps the shuffled
        // sequence for the set.
        std::vector<int32_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), sorted);
        orders.insert(order);
    }
    EXPECT_EQ(6u, orders.size()) << "every order of three comes up";
}

// ContainsKey just looks and computes nothing. TryGetValue computes a missing value, stores it and
// returns true, so 3 gives 6. The later Get finds it stored, which the count of one call proves.
TEST(BackendCopyOnWriteMap, ComputesOnceAndKeeps)
{
    int calls = 0;
    CopyOnWriteMap<int, int> map([&](const int& key) { ++calls; return key * 2; });
    EXPECT_FALSE(map.ContainsKey(3));
    int value = 0;
    EXPECT_TRUE(map.TryGetValue(3, value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(map.ContainsKey(3));
    EXPECT_EQ(map.Get(3), 6);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(map.Count(), 1u);
}
}
}
