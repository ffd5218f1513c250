// The JSON reader's conversions and value forms, the writer's output, and the
// parse errors of the JSON utility.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Modules/JSONSerialize/Public/JSONRead.h"
#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/JSONSerialize/Public/JSONWrite.h"
#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/ScriptValueTypes.h"
#include "Runtime/Serialize/FieldRename.h"

namespace
{
// Reads member "v" of `{"v": <value>}` into a field that held `initial`.
template<class T>
T ReadAs(const std::string& value, T initial = T(), uint32_t metaFlags = 0)
{
    // The value is pasted in raw, so it must be spelled as JSON: a string brings its own quotes,
    // and `1, "v": 2` makes an object that names v twice.
    const std::string text = "{\"v\": " + value + "}";
    JSONRead reader(text.c_str(), 0, 0);
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so fit
    // only void functions. After a parse error the read below still runs.
    EXPECT_FALSE(reader.GetParseResult().IsError()) << text;
    // The by-value parameter is itself the field read into, so a conversion that keeps the old
    // value shows up as `initial` coming back.
    reader.Transfer(initial, "v", metaFlags);
    return initial;
}

// The counterpart of ReadAs: writes one field "v" into a root object and returns the compact text.
// The value is a by-value parameter because Transfer takes its data by non-const reference;
// WriteAs(uint8_t(2)) gives {"v":2}.
template<class T>
std::string WriteAs(T value, uint32_t metaFlags = 0, uint32_t transferFlags = 0)
{
    // Transfer flags belong to the whole writer, meta flags to the field. A field is left out only
    // when both agree: transfer flag 0x2 and kJSONSkipWithTransferFlag make Transfer return before
    // BeginMember, and the text stays "{}".
    JSONWrite writer(transferFlags);
    writer.Transfer(value, "v", metaFlags);
    core::string out;
    writer.OutputToString(out);
    return std::string(out.c_str());
}

// One row of a conversion table. A double holds each 32-bit integer exactly, signed or unsigned,
// so one type serves all the narrow fields; 64-bit limits would be rounded and are therefore
// checked one by one with numeric_limits.
struct ScalarCase
{
    const char* json;
    double expected;
};

TEST(JSONRead, IntegerConversionsFollowTheTableAndClampOutOfRangeDoubles)
{
    // Through the double a value out of the field's range is clamped to it.
    const ScalarCase intCases[] = {{"-3", -3}, {"-3.7", -3}, {"4294967296.0", 2147483647}, {"-1e30", -2147483648.0},
        {"\"12abc\"", 12}, {"true", 0}, {"null", 0}, {"[1]", 0}, {"2.9", 2}, {"\"-7\"", -7}};
    // The field starts at 99, which no row expects, so a conversion that leaves the field alone
    // fails. Booleans, null and arrays thus have to store 0 in a 32-bit integer.
    for (const ScalarCase& c : intCases)
        EXPECT_EQ(ReadAs<int32_t>(c.json, 99), int32_t(c.expected)) << c.json;

    const ScalarCase unsignedCases[] = {{"4294967295", 4294967295.0}, {"-5", 0}, {"1e20", 4294967295.0}, {"\"17\"", 17},
        {"3.5", 3}, {"false", 0}};
    for (const ScalarCase& c : unsignedCases)
        EXPECT_EQ(ReadAs<uint32_t>(c.json, 99), uint32_t(c.expected)) << c.json;

    const ScalarCase shortCases[] = {{"70000.0", 32767}, {"-70000.0", -32768}, {"12", 12}};
    for (const ScalarCase& c : shortCases)
        EXPECT_EQ(ReadAs<int16_t>(c.json, 99), int16_t(c.expected)) << c.json;
    // Clamping differs from cutting to the low byte here: 300 would wrap to 44, but 255 is
    // expected.
    EXPECT_EQ(ReadAs<uint8_t>("300.0", uint8_t(7)), 255);
    EXPECT_EQ(ReadAs<uint8_t>("-1.5", uint8_t(7)), 0);

    // 64-bit fields: null keeps the value; numbers beyond the range clamp.
    EXPECT_EQ(ReadAs<int64_t>("null", 5), 5);
    EXPECT_EQ(ReadAs<int64_t>("\"123\"", 5), 123);
    // 1e20 lies beyond 2^63 - 1, about 9.22e18. Casting such a double straight to int64_t is
    // undefined in C++, so the range has to be tested before the cast.
    EXPECT_EQ(ReadAs<int64_t>("1e20", 5), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(ReadAs<int64_t>("-1e20", 5), std::numeric_limits<int64_t>::min());
    // This token fits uint64_t and must arrive as an integer: a double has 53 mantissa bits and
    // would round it up to 2^64.
    EXPECT_EQ(ReadAs<uint64_t>("18446744073709551615", 5), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(ReadAs<uint64_t>("1e30", 5), std::numeric_limits<uint64_t>::max());
}

TEST(JSONRead, BooleanFloatAndStringConversions)
{
    const struct
    {
        const char* json;
        bool expected;
    } boolCases[] = {{"\"TRUE\"", true}, {"\"yes\"", false}, {"0.5", true}, {"0", false}, {"null", false}, {"true", true}};
    // Each field starts as the opposite of what is expected, so a row passes only if the reader
    // really stored something.
    for (const auto& c : boolCases)
        EXPECT_EQ(ReadAs<bool>(c.json, !c.expected), c.expected) << c.json;

    // A Boolean byte reads JSON booleans and "true"/"false"; a plain byte does not.
    EXPECT_EQ(ReadAs<uint8_t>("true", uint8_t(9), kJSONBooleanByte), 1);
    EXPECT_EQ(ReadAs<uint8_t>("\"false\"", uint8_t(9), kJSONBooleanByte), 0);
    // Without the flag the byte follows the integer table, where true becomes 0. The next line
    // shows that the flag changes nothing for a wider field: a uint32_t still reads true as 0.
    EXPECT_EQ(ReadAs<uint8_t>("true", uint8_t(9)), 0);
    EXPECT_EQ(ReadAs<uint32_t>("true", 9u, kJSONBooleanByte), 0u);

    EXPECT_FLOAT_EQ(ReadAs<float>("\"2.5\"", 1.0f), 2.5f);
    // Null sets a float to 0, unlike the 64-bit integers above, which keep their value on null.
    EXPECT_FLOAT_EQ(ReadAs<float>("null", 1.0f), 0.0f);
    EXPECT_DOUBLE_EQ(ReadAs<double>("1e300", 1.0), 1e300);

    const struct
    {
        const char* json;
        const char* expected;
    } stringCases[] = {{"12", "12"}, {"1.5", "1.500000"}, {"false", "false"}, {"{}", ""}, {"\"a\\u0041\"", "aA"},
        {"-4294967296", "-4294967296"}, {"18446744073709551615", "18446744073709551615"}};
    for (const auto& c : stringCases)
        EXPECT_STREQ(ReadAs<core::string>(c.json, core::string("old")).c_str(), c.expected) << c.json;
}

TEST(JSONRead, HexInt64IsSixteenDigitsLeastSignificantByteFirst)
{
    // The first pair of digits is the lowest byte: 01 followed by zeros is 1. In the next line
    // seven ff bytes come first and 7f is the top byte, which gives 0x7fffffffffffffff.
    EXPECT_EQ(ReadAs<int64_t>("\"0100000000000000\"", 5, kJSONHexInt64), 1);
    EXPECT_EQ(ReadAs<uint64_t>("\"ffffffffffffff7f\"", 5, kJSONHexInt64), 0x7fffffffffffffffull);
    // Shorter or non-hexadecimal text is an error and keeps the value (no read past the text).
    JSONLogCapture log;
    EXPECT_EQ(ReadAs<int64_t>("\"0100\"", 5, kJSONHexInt64), 5);
    EXPECT_EQ(ReadAs<uint64_t>("\"01000000000000zz\"", 5, kJSONHexInt64), 5u);
    // One message for each refused text: "0100" has only 4 digits, and the other has 16 characters
    // but ends in zz.
    EXPECT_EQ(log.Count("16 hexadecimal digits"), 2);
    // The writer uses the same byte order as the reader, so the value 1 starts with 01.
    EXPECT_EQ(WriteAs<int64_t>(1, kJSONHexInt64), "{\"v\":\"0100000000000000\"}");
}

TEST(JSONRead, ValueTypesReadMemberByMember)
{
    ScriptVector3 v{9, 9, 9};
    // The current v goes in as the start value, so z, which the text does not name, comes back as
    // 9. Members convert like single fields: the string "2.5" is read into y as a number.
    v = ReadAs<ScriptVector3>("{\"x\": 1, \"y\": \"2.5\"}", v);
    EXPECT_EQ(v.x, 1.0f);
    EXPECT_EQ(v.y, 2.5f);
    EXPECT_EQ(v.z, 9.0f);

    ScriptMatrix4x4 m{};
    m = ReadAs<ScriptMatrix4x4>("{\"e01\": 7}", m);
    // The elements lie column by column, so row r, column c is at r + 4 * c; e01 is 0 + 4 * 1 = 4.
    EXPECT_EQ(m.m[4], 7.0f); // row 0, column 1

    // A layer mask of the first version kept "everything" in 16 bits.
    EXPECT_EQ(ReadAs<ScriptBitField>("{\"m_Bits\": 32}").bits, 0xFFFF0020u);
    // With version 2 the bits are taken as they are. Without a version, 32 gets the upper half
    // set: 0x20 | 0xFFFF0000 = 0xFFFF0020. The version is a string here, as DeclareVersion writes
    // it.
    EXPECT_EQ(ReadAs<ScriptBitField>("{\"serializedVersion\": \"2\", \"m_Bits\": 32}").bits, 32u);

    // Old-form gradient keys are bytes; absent channels keep their values.
    ScriptGradient gradient = ReadAs<ScriptGradient>(
        "{\"serializedVersion\": 1, \"key0\": {\"r\": 255, \"g\": 0, \"b\": 0, \"a\": 255}, \"key1\": {\"g\": 51}}");
    // Byte channels are scaled by 1/255: 255 becomes 1.0 and 51 becomes 0.2. The latter has no
    // exact float, hence the FLOAT_EQ for it.
    EXPECT_EQ(gradient.value.m_Keys[0].r, 1.0f);
    EXPECT_EQ(gradient.value.m_Keys[0].g, 0.0f);
    EXPECT_EQ(gradient.value.m_Keys[0].a, 1.0f);
    EXPECT_FLOAT_EQ(gradient.value.m_Keys[1].g, 0.2f);
    EXPECT_EQ(gradient.value.m_Keys[1].r, 1.0f); // the default white key's red
    // Key counts index the key arrays: kept within 2..8.
    gradient = ReadAs<ScriptGradient>("{\"m_NumColorKeys\": 200, \"m_NumAlphaKeys\": 0}");
    EXPECT_EQ(gradient.value.m_NumColorKeys, 8);
    EXPECT_EQ(gradient.value.m_NumAlphaKeys, 2);

    // Members named twice: the first wins.
    EXPECT_EQ(ReadAs<int32_t>("1, \"v\": 2"), 1);
}

TEST(JSONRead, ContainersResizeAndReportOtherNodes)
{
    dynamic_array<int32_t> values(kMemTempAlloc);
    values.push_back(5);
    values.push_back(6);
    JSONLogCapture log;
    // A string where an array is expected is reported once and leaves both old elements in place.
    // Null, further down, is different: it empties the array.
    values = ReadAs("\"x\"", values);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(log.Count("Unexpected node type."), 1);
    // The array grows from 2 to 4 and each element converts like a single int32_t field: "2" to 2,
    // null to 0, 2.9 to 2.
    values = ReadAs("[1, \"2\", null, 2.9]", values);
    // ASSERT ends the test on a wrong size, so the element checks below cannot index past the end.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], 2);
    values = ReadAs("null", values);
    EXPECT_TRUE(values.empty());

    // New elements of value types start as zeros; absent members stay zero.
    dynamic_array<ScriptVector3> points(kMemTempAlloc);
    // The number 5 is no object, yet it still takes up an element: the size is 2 and the members
    // of the second point stay at zero.
    points = ReadAs("[{\"x\": 1}, 5]", points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 1.0f);
    EXPECT_EQ(points[0].y, 0.0f);
    EXPECT_EQ(points[1].z, 0.0f);
}

TEST(JSONRead, SkippedFieldsRenamesAndEscapedNames)
{
    const char* text = "{\"hp\": 5, \"old\": 3, \"new\": 4, \"only\": 9, \"a\\u0062c\": 1}";
    JSONRead reader(text, 0x2, 0);
    int32_t hp = 1;
    // The text does hold "hp": 5, but transfer flag 0x2 together with the field's meta flag skips
    // it, so hp stays 1 and the reader reports that nothing was read.
    reader.Transfer(hp, "hp", kJSONSkipWithTransferFlag);
    EXPECT_EQ(hp, 1);
    EXPECT_FALSE(reader.DidReadLastProperty());

    RegisterFieldRename("JsonRenameOwner", "old", "new");
    RegisterFieldRename("JsonRenameOwner", "only", "renamed");
    // Renames are registered under an owner's name. Setting the same node again with that name
    // ties the lookups below to "JsonRenameOwner"; the node itself does not change.
    reader.SetCurrentNode(reader.GetCurrentNode(), "JsonRenameOwner");
    int32_t value = 0;
    reader.Transfer(value, "new"); // the new name wins when both are present
    EXPECT_EQ(value, 4);
    // The text has no "renamed", so the lookup falls back to the registered old name "only" and
    // finds 9.
    reader.Transfer(value, "renamed");
    EXPECT_EQ(value, 9);
    reader.Transfer(value, "abc"); // escapes are decoded before lookups
    EXPECT_EQ(value, 1);
}

// A field finds the first member spelled exactly as its name: not one that
// starts or ends the same, nor one with a NUL after the same letters.
TEST(JSONRead, MembersMatchTheWholeName)
{
    // The names are near misses of one another: a prefix, a longer name, one of the same length,
    // one with a NUL after the same letter, an empty one and a duplicate. Each has its own number,
    // so a wrong match tells which member was taken.
    const char* text = "{\"valu\": 1, \"values\": 2, \"vb\": 3, \"v\\u0000\": 4, \"value\": 5, \"value\": 6, \"\": 7, \"v\": 8}";
    JSONRead reader(text, 0, 0);
    ASSERT_FALSE(reader.GetParseResult().IsError());
    struct Case
    {
        const char* name;
        // -1 stands for "not found". No member of the text holds -1, so it serves both as the
        // start value and as the mark of a field left alone.
        int32_t expected;
    } cases[] = {{"value", 5}, {"valu", 1}, {"values", 2}, {"vb", 3}, {"v", 8}, {"", 7}, {"val", -1}, {"valuex", -1}};
    for (const Case& c : cases)
    {
        int32_t value = -1;
        reader.Transfer(value, c.name);
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(reader.DidReadLastProperty(), c.expected != -1) << c.name;
    }
}

TEST(JSONRead, NestingBeyondTheLimitIsRefused)
{
    std::string deep(kMaxJSONDepth + 1, '[');
    deep += std::string(kMaxJSONDepth + 1, ']');
    JSONRead refused(deep.c_str(), 0, 0);
    // The text is well formed, with each bracket closed, so the error is a termination of the
    // parse and not a syntax error. Exactly kMaxJSONDepth levels, below, still parse.
    EXPECT_EQ(refused.GetParseResult().Code(), rapidjson::kParseErrorTermination);
    std::string fits(kMaxJSONDepth, '[');
    fits += std::string(kMaxJSONDepth, ']');
    JSONRead accepted(fits.c_str(), 0, 0);
    EXPECT_FALSE(accepted.GetParseResult().IsError());
}

TEST(JSONWrite, GoldenStrings)
{
    // A float is widened to double before it is printed, so 0.1f shows the digits of its nearest
    // double, 0.10000000149011612. A char16-sized number stays a number: 'A' is written as 65.
    // With the Boolean flag a byte of 2 becomes true, without it 2.
    struct Case
    {
        std::string written, expected;
    } cases[] = {
        {WriteAs(0.1f), "{\"v\":0.10000000149011612}"},
        {WriteAs(1.0f), "{\"v\":1.0}"},
        {WriteAs(0.0), "{\"v\":0.0}"},
        {WriteAs(1e21), "{\"v\":1e21}"},
        {WriteAs(1e-7f), "{\"v\":1.0000000116860974e-7}"},
        {WriteAs(std::numeric_limits<double>::quiet_NaN()), "{\"v\":NaN}"},
        {WriteAs(-std::numeric_limits<float>::infinity()), "{\"v\":-Infinity}"},
        {WriteAs(4294967295u), "{\"v\":4294967295}"},
        {WriteAs(uint8_t(2), kJSONBooleanByte), "{\"v\":true}"},
        {WriteAs(uint8_t(2)), "{\"v\":2}"},
        {WriteAs(uint16_t('A')), "{\"v\":65}"},
        {WriteAs(ScriptRect{1, 2, 3, 4}), "{\"v\":{\"serializedVersion\":\"2\",\"x\":1.0,\"y\":2.0,\"width\":3.0,\"height\":4.0}}"},
        {WriteAs(ScriptBitField{5}), "{\"v\":{\"serializedVersion\":\"2\",\"m_Bits\":5}}"},
        {WriteAs(ScriptColor32{1, 2, 3, 4}), "{\"v\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4}}"},
        {WriteAs(int32_t(7), kJSONSkipWithTransferFlag, 0x2), "{}"},
        {WriteAs(int32_t(7), kJSONSkipWithTransferFlag, 0), "{\"v\":7}"},
        {WriteAs(dynamic_array<int32_t>(kMemTempAlloc)), "{\"v\":[]}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.written, c.expected);

    ScriptMatrix4x4 m{};
    m.m[4] = 7;
    // Only the member's text is searched for, since its place among the sixteen elements does not
    // matter here.
    EXPECT_NE(WriteAs(m).find("\"e01\":7.0"), std::string::npos);
    ScriptGradient gradient;
    const std::string g = WriteAs(gradient);
    EXPECT_NE(g.find("\"key7\""), std::string::npos);
    EXPECT_NE(g.find("\"atime7\""), std::string::npos);
    // The prefix {"v":{ is 6 characters long, so a match at offset 6 means that the version is the
    // very first member of the gradient.
    EXPECT_EQ(g.find("\"serializedVersion\":\"2\""), 6u);
}

TEST(JSONWrite, NodesVersionsAndPrettyOutput)
{
    // The root is an object from the start, so a writer without fields already prints "{}".
    JSONWrite empty(0);
    core::string out;
    empty.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "{}");

    JSONWrite versioned(0);
    versioned.DeclareVersion(2);
    versioned.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "{\"serializedVersion\":\"2\"}");

    // Nesting is not limited by the reserved stack.
    JSONWrite nested(0);
    // The outermost node gets no name and is written with an empty one, as a member of an object
    // needs some name.
    for (int i = 0; i < 70; ++i)
        nested.BeginNode(i == 0 ? nullptr : "n");
    for (int i = 0; i < 70; ++i)
        nested.EndNode();
    nested.OutputToString(out);
    EXPECT_EQ(std::string(out.c_str()).find("{\"\":{\"n\":"), 0u);
    // 70 nodes and the root object give 71 opening braces.
    EXPECT_EQ(std::count(out.begin(), out.end(), '{'), 71);

    JSONWrite pretty(0);
    int32_t one = 1;
    pretty.Transfer(one, "a");
    pretty.OutputToString(out, 1);
    EXPECT_STREQ(out.c_str(), "{\n    \"a\": 1\n}");

    // Adding to a string node is refused, each time, and changes nothing.
    JSONLogCapture log;
    JSONWrite writer(0);
    // The root itself becomes a string. BeginMember then finds a scalar level and returns false
    // before it puts a comma or a name, so both transfers below cost one message each and no text.
    writer.SetCurrentString("text");
    int32_t value = 3;
    writer.Transfer(value, "x");
    writer.Transfer(value, "y");
    EXPECT_EQ(log.Count("Unexpected node type."), 2);
    writer.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "\"text\"");
}

TEST(JSONRead, NumbersAreCorrectlyRounded)
{
    // Halfway cases, long mantissas and the ends of the range, against the C library.
    const char* cases[] = {"0.1", "2.2250738585072011e-308", "2.2250738585072012e-308", "1.7976931348623157e308",
        "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324", "123456789012345678901234567890",
        "1.00000000000000011102230246251565404236316680908203125", "1.00000000000000011102230246251565404236316680908203126",
        "9007199254740993.0", "7.2057594037927933e16", "-0.0", "1e23", "8.98846567431158e307", "3.5e38",
        "0.30000000000000004", "-1.8e308", "1.8e308",
        // Both sides of the short-decimal path: 53-bit mantissas with powers of ten up to 22, and just past them.
        "9007199254740991e22", "9007199254740991e-22", "9007199254740992.5", "4503599627370497.5", "1e22", "1e-22",
        "1e-23", "123456789.123456789", "1234567890123456789e-19", "3.14159e+5", "1.5E-7", "-2.25", "0.000001",
        "-0.0000000000000000000000001e22",
        // Integer parts at the 19 digits read unchecked, and past them.
        "18446744073709551615", "18446744073709551616", "1234567890123456789.5", "123456789012345678.5",
        "0.1234567890123456789", "0.12345678901234567891", "100000000000000000000e-2", "-9223372036854775809",
        // Plain decimals around the one-pass path's bounds: 19 digits, 22 fraction digits, 53-bit mantissas.
        "900719925474099.2", "900719925474099.3", "9007199254740993.5", "1.234567890123456789", "12345678.90123456789",
        "0.0000000000000000000001", "0.000000000000000000001", "0.05", "-0.5", "-9999999999999999999", "9999999999999999999.5"};
    for (const char* text : cases)
    {
        // For 1.8e308 strtod overflows to infinity, and the reader must give infinity as well
        // rather than a parse error. strtod takes its decimal point from the current C locale, so
        // the comparison needs a locale that uses a dot.
        const double expected = std::strtod(text, nullptr);
        const double read = ReadAs<double>(text, 7.0);
        // The bytes are compared because == treats -0.0 and 0.0 as equal, and the sign of "-0.0"
        // has to survive.
        EXPECT_EQ(std::memcmp(&read, &expected, sizeof(double)), 0) << text << ": " << read << " vs " << expected;
        // The in-place parse reads the same.
        std::string inPlace = std::string("{\"v\": [") + text + "]}";
        // The in-place parse works on the text itself, so it gets the writable data() of a string
        // that is declared before the reader and therefore outlives it.
        JSONRead reader(inPlace.data(), 0, 0, true);
        ASSERT_FALSE(reader.GetParseResult().IsError()) << text;
        // Taken from the document, with no field conversion in between, so a difference can only
        // come from the parse.
        const double first = reader.GetDocument()["v"][0].GetDouble();
        EXPECT_EQ(std::memcmp(&first, &expected, sizeof(double)), 0) << text;
    }
}

// Integers take the smallest kinds that hold them, as the parser's own number
// reading gives them; a fraction or an exponent makes a double. The kinds decide
// what each field type's conversion sees.
TEST(JSONRead, NumbersKeepTheParsersKinds)
{
    const char* cases[] = {"0", "-0", "7", "-7", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
        "4294967296", "-9223372036854775808", "-9223372036854775809", "9223372036854775808", "9999999999999999999",
        "-9999999999999999999", "18446744073709551615", "18446744073709551616", "1.0", "-0.0", "1e2", "-3.25"};
    // Packs the five kind tests into one number, so that all are compared at once. A small
    // positive integer such as 7 is of all four integer kinds, 1 + 2 + 4 + 8 = 15; -7 is only Int
    // and Int64, 5; 1.0 is 16.
    auto kinds = [](const auto& v) {
        return (v.IsInt() ? 1 : 0) | (v.IsUint() ? 2 : 0) | (v.IsInt64() ? 4 : 0) | (v.IsUint64() ? 8 : 0) | (v.IsDouble() ? 16 : 0);
    };
    for (const char* c : cases)
    {
        std::string text = std::string("[") + c + "]";
        rapidjson::Document plain;
        // The plain document has to parse first: it reads through c_str() and leaves the text as
        // it is, while the in-place reader below may write into it.
        plain.Parse(text.c_str());
        JSONRead reader(text.data(), 0, 0, true);
        ASSERT_FALSE(reader.GetParseResult().IsError()) << c;
        EXPECT_EQ(kinds(reader.GetDocument()[0]), kinds(plain[0])) << c;
    }
}

TEST(JSONRead, SixtyFourBitIntegersAtTheirDigitBoundsReadExactly)
{
    // Nineteen nines are above the int64_t maximum but below 2^64. As a double they would round to
    // 1e19, so equality proves that the integer path was taken.
    EXPECT_EQ(ReadAs<uint64_t>("9999999999999999999"), 9999999999999999999ull);
    EXPECT_EQ(ReadAs<uint64_t>("18446744073709551615"), 18446744073709551615ull);
    EXPECT_EQ(ReadAs<uint64_t>("0", uint64_t(5)), 0ull);
    EXPECT_EQ(ReadAs<int64_t>("-9223372036854775808"), std::numeric_limits<int64_t>::min());
    // Eighteen digits are already more than a double holds: through one this would become
    // -1000000000000000000.
    EXPECT_EQ(ReadAs<int64_t>("-999999999999999999"), -999999999999999999ll);
    // One past the largest: a double, clamped to the type.
    EXPECT_EQ(ReadAs<uint64_t>("18446744073709551616"), std::numeric_limits<uint64_t>::max());
}

TEST(JSONUtility, NestingPastTheLimitSaysHowDeep)
{
    // The object is level 1, so the 256th bracket opens level 257. It stands at offset 5 + 255 =
    // 260, as {"a": takes 5 characters. With brackets alone level 257 is at offset 256. The last
    // text has one array fewer, reaches exactly 256 levels and must be accepted.
    const struct
    {
        std::string text;
        const char* error;
    } cases[] = {
        {"{\"a\":" + std::string(kMaxJSONDepth, '[') + std::string(kMaxJSONDepth, ']') + "}",
            "JSON parse error: The nesting is too deep: depth 257 at offset 260 is past the limit of 256."},
        {std::string(kMaxJSONDepth + 40, '['), "JSON parse error: The nesting is too deep: depth 257 at offset 256 is past the limit of 256."},
        {"{\"a\":" + std::string(kMaxJSONDepth - 1, '[') + "1" + std::string(kMaxJSONDepth - 1, ']') + "}", nullptr},
    };
    for (const auto& c : cases)
    {
        // A copy of its own, because the table is const and CreateReader is given writable text.
        std::string text = c.text;
        core::string error;
        JSONRead* reader = JSONUtility::CreateReader(text.data(), error, 0);
        if (c.error == nullptr)
            EXPECT_NE(reader, nullptr) << error.c_str();
        else
            EXPECT_STREQ(error.c_str(), c.error);
        JSONUtility::DestroyReader(reader);
    }
}

TEST(JSONRead, BooleanBytesHoldZeroOrOne)
{
    // The test for zero has to come before any narrowing: 256 cut to a byte would be 0, and so
    // would 0.5 cut to an integer, yet both must give 1.
    const struct
    {
        const char* json;
        int expected;
    } cases[] = {{"2", 1}, {"256", 1}, {"255", 1}, {"-1", 1}, {"0.5", 1}, {"1e300", 1}, {"0", 0}, {"-0.0", 0},
        {"\"5\"", 1}, {"\"0\"", 0}, {"\"TRUE\"", 1}, {"\"no\"", 0}, {"null", 0}, {"[1]", 0}, {"false", 0}, {"true", 1}};
    // 9 is neither of the two results, so a field left alone fails. The cast to int makes a
    // failure print a number and not a character.
    for (const auto& c : cases)
        EXPECT_EQ(int(ReadAs<uint8_t>(c.json, uint8_t(9), kJSONBooleanByte)), c.expected) << c.json;
    // Elements of a Boolean array inherit the flag.
    dynamic_array<uint8_t> flags(kMemTempAlloc);
    flags = ReadAs("[7, 0, 300]", flags, kJSONBooleanByte);
    ASSERT_EQ(flags.size(), 3u);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(flags[2], 1);
    // A plain byte keeps its number.
    EXPECT_EQ(ReadAs<uint8_t>("2", uint8_t(9)), 2);
}

TEST(JSONRead, OutOfRangeIntegersClampWhateverTheirSpelling)
{
    // Integer tokens, fractions and strings out of the field's range all clamp to it.
    const ScalarCase u16[] = {{"70000", 65535}, {"70000.0", 65535}, {"\"70000\"", 65535}, {"-5", 0}, {"-0.5", 0},
        {"4294967296", 65535}, {"65535", 65535}, {"\"-3\"", 0}};
    // A wrap would show here: 70000 cut to 16 bits is 4464, not 65535.
    for (const ScalarCase& c : u16)
        EXPECT_EQ(ReadAs<uint16_t>(c.json, 99), uint16_t(c.expected)) << c.json;
    const ScalarCase i8[] = {{"200", 127}, {"-200", -128}, {"200.5", 127}, {"\"-300\"", -128}, {"-128", -128}};
    for (const ScalarCase& c : i8)
        EXPECT_EQ(ReadAs<int8_t>(c.json, 9), int8_t(c.expected)) << c.json;
    // 3000000000 does not fit int32_t either. Narrowed in two steps it would turn negative on the
    // way, so it has to be clamped from the wide value.
    const ScalarCase i16[] = {{"40000", 32767}, {"-40000", -32768}, {"3000000000", 32767}};
    for (const ScalarCase& c : i16)
        EXPECT_EQ(ReadAs<int16_t>(c.json, 9), int16_t(c.expected)) << c.json;
    // The low 32 bits of 9223372036854775807 are all ones, so a plain cut would give -1 instead of
    // the maximum.
    const ScalarCase i32[] = {{"3000000000", 2147483647}, {"-3000000000", -2147483648.0}, {"9223372036854775807", 2147483647}};
    for (const ScalarCase& c : i32)
        EXPECT_EQ(ReadAs<int32_t>(c.json, 9), int32_t(c.expected)) << c.json;
    const ScalarCase u32[] = {{"5000000000", 4294967295.0}, {"-1", 0}, {"\"-1\"", 0}};
    for (const ScalarCase& c : u32)
        EXPECT_EQ(ReadAs<uint32_t>(c.json, 9u), uint32_t(c.expected)) << c.json;
    EXPECT_EQ(ReadAs<uint8_t>("256", uint8_t(7)), 255);
    EXPECT_EQ(ReadAs<uint8_t>("-1", uint8_t(7)), 0);
}

TEST(JSONRead, WhatTheWriterSpellsReadsBack)
{
    // Infinity and NaN, also a float field that a large number overflowed.
    const float overflowed = ReadAs<float>("3.5e38", 1.0f);
    // 3.5e38 is a valid double but above the float maximum of about 3.4e38, so narrowing makes it
    // infinity. That value is the first one written below.
    EXPECT_TRUE(std::isinf(overflowed) && overflowed > 0);
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{double(overflowed), "{\"v\":Infinity}"}, {-std::numeric_limits<double>::infinity(), "{\"v\":-Infinity}"},
        {std::numeric_limits<double>::quiet_NaN(), "{\"v\":NaN}"}, {-0.0, "{\"v\":-0.0}"}, {5e-324, "{\"v\":5e-324}"},
        {1.7976931348623157e308, "{\"v\":1.7976931348623157e308}"}, {0.1f, "{\"v\":0.10000000149011612}"}};
    for (const auto& c : cases)
    {
        const std::string text = WriteAs(c.value);
        EXPECT_EQ(text, c.text);
        JSONRead reader(text.c_str(), 0, 0);
        ASSERT_FALSE(reader.GetParseResult().IsError()) << text;
        double back = 1.0;
        reader.Transfer(back, "v");
        // Bytes are compared so that -0.0 keeps its sign. NaN has many bit patterns and need not
        // return with the same one, hence the second condition.
        EXPECT_TRUE(std::memcmp(&back, &c.value, sizeof(double)) == 0 || (std::isnan(back) && std::isnan(c.value))) << text;
    }
    std::string text = "{\"a\": Infinity, \"b\": -Infinity, \"c\": NaN}";
    core::string error;
    // The same tokens must also pass through JSONUtility, whose reader is created separately from
    // the JSONRead objects above.
    JSONRead* reader = JSONUtility::CreateReader(text.data(), error, 0);
    EXPECT_NE(reader, nullptr) << error.c_str();
    JSONUtility::DestroyReader(reader);
}

// The text a document of the same calls prints (RapidJSON's DOM and writers).
std::string DocumentText(const std::string& compact, bool pretty)
{
    rapidjson::Document document;
    // Infinity is not standard JSON and needs the NaN-and-Inf flag. Full precision makes each
    // number parse to the nearest double, so the shortest digits printed from it are those that
    // were read.
    document.Parse<rapidjson::kParseNanAndInfFlag | rapidjson::kParseFullPrecisionFlag>(compact.c_str());
    EXPECT_FALSE(document.HasParseError()) << compact;
    rapidjson::StringBuffer buffer;
    if (pretty)
    {
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        // The same 4 blanks per level as OutputToString, so the two texts can be compared
        // character by character.
        writer.SetIndent(' ', 4);
        document.Accept(writer);
    }
    else
    {
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
    }
    return buffer.GetString();
}

TEST(JSONWrite, StreamedTextIsTheDocumentsText)
{
    JSONWrite writer(0);
    ScriptRect rect{1, 2.5f, -3, 1e-7f};
    writer.Transfer(rect, "rect");
    dynamic_array<ScriptVector3> points(kMemTempAlloc);
    points.push_back(ScriptVector3{1, 2, 3});
    points.push_back(ScriptVector3{0.1f, -0.0f, std::numeric_limits<float>::infinity()});
    writer.Transfer(points, "points");
    dynamic_array<int32_t> none(kMemTempAlloc);
    writer.Transfer(none, "none");
    core::string text("quote \" back \\ tab \t bell \x07 \xc3\xa9", kMemTempAlloc);
    // The quotes in the name take BeginMember off its short path: the one-pass copy breaks off
    // before Commit, so nothing of it stays, CopyUnescaped returns null too, and RapidJSON's
    // string writer escapes the name after the comma has been put.
    writer.Transfer(text, "text \"key\"");
    writer.BeginNode("node");
    // Beyond 32 bits, so the number must take the 64-bit writer.
    int64_t big = -9000000000;
    writer.Transfer(big, "big");
    // An unnamed node inside an object becomes a member with an empty name, and closed at once it
    // prints as "":{}.
    writer.BeginNode();
    writer.EndNode();
    writer.EndNode();
    // The low byte 02 comes first, then 01: "0201000000000000".
    uint64_t hex = 0x0102;
    writer.Transfer(hex, "hex", kJSONHexInt64);
    ScriptColor32 color{1, 2, 3, 4};
    writer.Transfer(color, "color");
    core::string compact, pretty;
    writer.OutputToString(compact);
    writer.OutputToString(pretty, 1);
    const std::string expected =
        "{\"rect\":{\"serializedVersion\":\"2\",\"x\":1.0,\"y\":2.5,\"width\":-3.0,\"height\":1.0000000116860974e-7},"
        "\"points\":[{\"x\":1.0,\"y\":2.0,\"z\":3.0},{\"x\":0.10000000149011612,\"y\":-0.0,\"z\":Infinity}],\"none\":[],"
        "\"text \\\"key\\\"\":\"quote \\\" back \\\\ tab \\t bell \\u0007 \xc3\xa9\","
        "\"node\":{\"big\":-9000000000,\"\":{}},\"hex\":\"0201000000000000\",\"color\":{\"r\":1,\"g\":2,\"b\":3,\"a\":4}}";
    EXPECT_EQ(std::string(compact.c_str()), expected);
    // The literal is also parsed and printed again by RapidJSON, which shows that it is what a
    // document would print and not just what the writer happens to give.
    EXPECT_EQ(std::string(compact.c_str()), DocumentText(expected, false));
    EXPECT_EQ(std::string(pretty.c_str()), DocumentText(expected, true));
    EXPECT_NE(std::string(pretty.c_str()).find("\n    \"points\": [\n        {\n            \"x\": 1.0,"), std::string::npos);
}

TEST(JSONWrite, ReplacedAndRefusedValuesLeaveNoText)
{
    JSONLogCapture log;
    // A value written and then replaced: only the last value is in the text.
    JSONWrite replaced(0);
    int32_t one = 1;
    replaced.Transfer(one, "a");
    replaced.BeginNode("n");
    replaced.Transfer(one, "inner");
    // The node "n" already holds "inner". Its text from the opening brace on gives way to the
    // string, while the name "n" and the comma before it stay.
    replaced.SetCurrentString("now a string");
    replaced.Transfer(one, "refused");
    // Refused with one message, since the level now holds a scalar. Such a level is closed without
    // a bracket, and "b" then follows as the third member of the root.
    replaced.EndNode();
    replaced.Transfer(one, "b");
    core::string out;
    replaced.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "{\"a\":1,\"n\":\"now a string\",\"b\":1}");
    EXPECT_EQ(log.Count("Unexpected node type."), 1);

    // A structured member of a string node is cut with everything in it.
    JSONWrite root(0);
    root.SetCurrentString("s");
    // OpenValue finds a scalar parent and marks the new level as dropped. "deep" is then written
    // normally inside it, with no message, and closing the node cuts the whole member and reports
    // once.
    root.BeginNode("x");
    root.Transfer(one, "deep");
    root.EndNode();
    ScriptVector3 v{1, 2, 3};
    root.Transfer(v, "v");
    root.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "\"s\"");
    // The count runs on from the 1 above: one more for "x" and one for the vector, whose own
    // members add none.
    EXPECT_EQ(log.Count("Unexpected node type."), 3);

    // Nodes still open are not part of the text.
    JSONWrite open(0);
    open.Transfer(one, "a");
    open.BeginNode("open");
    open.Transfer(one, "b");
    // The cut falls before the open member's comma and name, so no trailing comma is left.
    // Printing does not alter the writer, and after EndNode the same call shows the whole node.
    open.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "{\"a\":1}");
    open.EndNode();
    open.OutputToString(out);
    EXPECT_STREQ(out.c_str(), "{\"a\":1,\"open\":{\"b\":1}}");
    open.OutputToString(out, 1);
    EXPECT_STREQ(out.c_str(), "{\n    \"a\": 1,\n    \"open\": {\n        \"b\": 1\n    }\n}");
}

TEST(JSONUtility, ParseErrorsAndRootKinds)
{
    // The last three texts are valid JSON with a root that is no object. They are refused after
    // the parse, so their message lacks the "JSON parse error:" prefix.
    struct Case
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"  ", "JSON parse error: The document is empty."},
        {"{} x", "JSON parse error: The document root must not follow by other values."},
        {"{\"a\": 1,}", "JSON parse error: Missing a name for object member."},
        {"{'a': 1}", "JSON parse error: Missing a name for object member."},
        {"{\"a\" 1}", "JSON parse error: Missing a colon after a name of object member."},
        {"{\"a\": 1 \"b\": 2}", "JSON parse error: Missing a comma or '}' after an object member."},
        {"{\"a\": [1 2]}", "JSON parse error: Missing a comma or ']' after an array element."},
        {"{\"a\": \"\\u12G4\"}", "JSON parse error: Incorrect hex digit after \\u escape in string."},
        {"{\"a\": \"\\uD800x\"}", "JSON parse error: The surrogate pair in string is invalid."},
        {"{\"a\": \"\\q\"}", "JSON parse error: Invalid escape character in string."},
        {"{\"a\": \"abc", "JSON parse error: Missing a closing quotation mark in string."},
        {"{\"a\": 1e999}", "JSON parse error: Number too big to be stored in double."},
        {"{\"a\": 1.}", "JSON parse error: Miss fraction part in number."},
        {"{\"a\": 1e}", "JSON parse error: Miss exponent in number."},
        {"{\"a\": nul}", "JSON parse error: Invalid value."},
        {"[1, 2]", "JSON must represent an object type."},
        {"\"text\"", "JSON must represent an object type."},
        {"null", "JSON must represent an object type."},
    };
    for (const Case& c : cases)
    {
        std::string text = c.text;
        core::string error;
        JSONRead* reader = JSONUtility::CreateReader(text.data(), error, 0);
        EXPECT_EQ(reader, nullptr) << c.text;
        EXPECT_STREQ(error.c_str(), c.error) << c.text;
        // The reader is null in these cases and is handed to DestroyReader all the same.
        JSONUtility::DestroyReader(reader);
    }
    // 99 is no RapidJSON error code and must get the general message.
    EXPECT_STREQ(JSONUtility::ParseErrorMessage(99), "Unknown error.");
    std::string good = "{\"a\": 1}";
    core::string error;
    JSONRead* reader = JSONUtility::CreateReader(good.data(), error, 0);
    EXPECT_NE(reader, nullptr);
    // On success the error text stays empty, so a caller can test either the reader or the text.
    EXPECT_TRUE(error.empty());
    JSONUtility::DestroyReader(reader);
}
}

namespace
{
// An array read into storage that held other values: the elements it adds are
// all zeros (as new script value types are), never the bytes left there.
template<class T>
void ExpectNewElementsZero(const char* what)
{
    dynamic_array<T> values(kMemTempAlloc);
    T filled;
    std::memset(&filled, 0x5A, sizeof(filled));
    // Four filled elements, more than the three read below, so that each new element lands on
    // bytes of 0x5A.
    values.resize_initialized(4, filled);
    values.resize_uninitialized(0); // the storage keeps the old bytes
    // The empty objects name no members, so nothing but the array's own zeroing can clear the old
    // bytes.
    JSONRead reader("{\"v\": [{}, {}, {}]}", 0, 0);
    reader.Transfer(values, "v");
    ASSERT_EQ(values.size(), 3u) << what;
    const T zero{};
    // Whole elements are compared byte by byte, which also catches a member left over that no
    // field check would name.
    for (const T& value : values)
        EXPECT_EQ(std::memcmp(&value, &zero, sizeof(T)), 0) << what;
}
}

TEST(JSONRead, NewVectorColourBoundsAndMatrixElementsAreZero)
{
    // One instantiation per type, since each has its own element type to start from zero; the text
    // names the type when a check fails.
    ExpectNewElementsZero<ScriptVector2>("Vector2");
    ExpectNewElementsZero<ScriptVector3>("Vector3");
    ExpectNewElementsZero<ScriptVector4>("Vector4");
    ExpectNewElementsZero<ScriptColor>("Color");
    ExpectNewElementsZero<ScriptBounds>("Bounds");
    ExpectNewElementsZero<ScriptMatrix4x4>("Matrix4x4");
}
