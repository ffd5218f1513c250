#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <thread>

using namespace Realtime;

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes Encode(const Value& value, bool withCode = true)
{
    TypeCodedSerializer serializer;
    ByteStream stream(0);
    serializer.WriteValue(stream, value, withCode);
    return stream.CopyBytes();
}

Value Decode(const Bytes& bytes)
{
    TypeCodedSerializer serializer;
    ByteStream stream(bytes);
    const uint8_t code = serializer.ReadUInt8(stream);
    Value value = serializer.ReadValue(stream, code);
    EXPECT_EQ(stream.Position(), stream.Length()) << FormatBytes(bytes);
    return value;
}

Bytes Hex(const char* text)
{
    Bytes bytes;
    for (const char* p = text; *p;)
    {
        if (*p == ' ')
        {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

std::shared_ptr<DictionaryValue> Dictionary(uint8_t keyCode, uint8_t valueCode, std::vector<std::pair<Value, Value>> entries)
{
    auto dictionary = std::make_shared<DictionaryValue>();
    dictionary->keyCode = keyCode;
    dictionary->valueCode = valueCode;
    for (auto& entry : entries)
        dictionary->entries.Add(entry.first, entry.second);
    return dictionary;
}

struct Point
{
    uint8_t p, q, r;
};
}

TEST(RealtimeSerializer, GoldenBytesWrittenAndReadBack)
{
    auto table = std::make_shared<KeyValueTable>();
    table->SetItem(Value(uint8_t(1)), Value(true));
    struct Case
    {
        const char* name;
        Value value;
        const char* bytes;
    } cases[] = {
        {"null", Value(), "2A"},
        {"int32 1", Value(int32_t(1)), "69 00 00 00 01"},
        {"int16 -2", Value(int16_t(-2)), "6B FF FE"},
        {"byte", Value(uint8_t(200)), "62 C8"},
        {"bool", Value(true), "6F 01"},
        {"int64", Value(int64_t(-1)), "6C FF FF FF FF FF FF FF FF"},
        {"float 1", Value(1.0f), "66 3F 80 00 00"},
        {"double -2", Value(-2.0), "64 C0 00 00 00 00 00 00 00"},
        {"text abc", Value("abc"), "73 00 03 61 62 63"},
        {"empty text", Value(""), "73 00 00"},
        {"bytes", Value(Bytes{9, 8}), "78 00 00 00 02 09 08"},
        {"int32 array", Value(ArrayValue::Of('i', {Value(int32_t(1)), Value(int32_t(2))})), "79 00 02 69 00 00 00 01 00 00 00 02"},
        {"text array", Value(ArrayValue::Of('s', {Value("a")})), "79 00 01 73 00 01 61"},
        {"any-kind array", Value(ArrayValue::Of(0, {Value(int32_t(7)), Value()})), "7A 00 02 69 00 00 00 07 2A"},
        {"table", Value(table), "68 00 01 62 01 6F 01"},
        {"int32 to text dictionary", Value(Dictionary('i', 's', {{Value(int32_t(1)), Value("ab")}})),
            "44 69 73 00 01 00 00 00 01 00 02 61 62"},
        {"any to any dictionary", Value(Dictionary(0, 0, {{Value(uint8_t(1)), Value()}})), "44 00 00 00 01 62 01 2A"},
        {"array of byte arrays", Value(ArrayValue::Of('x', {Value(Bytes{5})})), "79 00 01 78 00 00 00 01 05"},
        {"array of arrays", Value(ArrayValue::Of('y', {Value(ArrayValue::Of('b', {Value(uint8_t(3))}))})), "79 00 01 79 00 01 62 03"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(FormatBytes(Encode(c.value)), FormatBytes(Hex(c.bytes))) << c.name;
        const Value back = Decode(Hex(c.bytes));
        EXPECT_EQ(FormatBytes(Encode(back)), FormatBytes(Hex(c.bytes))) << c.name;
        EXPECT_EQ(back.Kind(), c.value.Kind()) << c.name;
    }
    EXPECT_TRUE(Encode(Value(), false).empty());
    EXPECT_EQ(Decode(Hex("73 00 00")).Get<std::string>(), "");
    EXPECT_EQ(Decode(Hex("69 00 00 00 01")).Get<int32_t>(), 1);
    EXPECT_EQ(Decode(Hex("6B FF FE")).Get<int16_t>(), -2);
    EXPECT_EQ(Decode(Hex("00")).Kind(), ValueKind::Null);
}

TEST(RealtimeSerializer, ParameterTablesAndRecordBodies)
{
    TypeCodedSerializer serializer;
    ParameterTable params{{1, Value(true)}};
    ByteStream stream(0);
    serializer.WriteParameterTable(stream, &params);
    EXPECT_EQ(FormatBytes(stream.CopyBytes()), "00-01-01-6F-01");
    ByteStream empty(0);
    serializer.WriteParameterTable(empty, nullptr);
    EXPECT_EQ(FormatBytes(empty.CopyBytes()), "00-00");

    OpResponse response;
    response.OpCode = 7;
    response.AnswerCode = -3;
    response.AnswerText = "";
    response.Params.Set(4, Value(int32_t(9)));
    ByteStream written(0);
    serializer.WriteOpResponse(written, response, false);
    EXPECT_EQ(FormatBytes(written.CopyBytes()), "07-FF-FD-2A-00-01-04-69-00-00-00-09");
    written.SetPosition(0);
    const OpResponse back = serializer.ReadOpResponse(written);
    EXPECT_EQ(back.OpCode, 7);
    EXPECT_EQ(back.AnswerCode, -3);
    EXPECT_FALSE(back.AnswerText.has_value());
    EXPECT_EQ(back.GetParameter(4).Get<int32_t>(), 9);

    response.AnswerText = "no";
    auto nested = std::make_shared<OpResponse>(response);
    auto event = std::make_shared<EventRecord>();
    event->EventCode = 255;
    event->Params.Set(0, Value(nested));
    const Bytes eventBytes = Encode(Value(event));
    EXPECT_EQ(FormatBytes(eventBytes), "65-FF-00-01-00-70-07-FF-FD-73-00-02-6E-6F-00-01-04-69-00-00-00-09");
    const Value eventBack = Decode(eventBytes);
    const auto& inner = eventBack.Get<std::shared_ptr<EventRecord>>()->GetParameter(0).Get<std::shared_ptr<OpResponse>>();
    EXPECT_EQ(inner->AnswerText.value_or(""), "no");

    OpRequest request;
    request.OpCode = 230;
    request.Params.Set(1, Value("x"));
    ByteStream requestBytes(0);
    serializer.WriteOpRequest(requestBytes, request, true);
    EXPECT_EQ(FormatBytes(requestBytes.CopyBytes()), "71-E6-00-01-01-73-00-01-78");
}

TEST(RealtimeSerializer, TextAndArrayLimits)
{
    EXPECT_NO_THROW(Encode(Value(std::string(32767, 'a'))));
    EXPECT_THROW(Encode(Value(std::string(32768, 'a'))), NotSupportedError);
    // The limit counts bytes: 16384 two-byte characters are 32768 bytes.
    std::string wide;
    for (int i = 0; i < 16384; ++i)
        wide += "\xC3\xA9";
    EXPECT_THROW(Encode(Value(wide)), NotSupportedError);
    EXPECT_THROW(Encode(Value(ArrayValue::Of('b', std::vector<Value>(32768, Value(uint8_t(0)))))), NotSupportedError);
    // An element of another kind than the array's, or null in a typed array, would corrupt the stream.
    EXPECT_THROW(Encode(Value(ArrayValue::Of('i', {Value(int16_t(1))}))), SerializerError);
    EXPECT_THROW(Encode(Value(ArrayValue::Of('s', {Value()}))), SerializerError);
    EXPECT_THROW(Encode(Value(Dictionary('D', 0, {}))), SerializerError);
}

TEST(RealtimeSerializer, OtherArrayFormsAreRead)
{
    const Value ints = Decode(Hex("6E 00 00 00 02 00 00 00 05 FF FF FF FF"));
    const auto& intArray = *ints.Get<std::shared_ptr<ArrayValue>>();
    ASSERT_EQ(intArray.items.size(), 2u);
    EXPECT_EQ(intArray.items[1].Get<int32_t>(), -1);
    // Written back as the writer writes integer arrays.
    EXPECT_EQ(FormatBytes(Encode(ints)), "79-00-02-69-00-00-00-05-FF-FF-FF-FF");

    const Value texts = Decode(Hex("61 00 02 00 01 61 00 00"));
    const auto& textArray = *texts.Get<std::shared_ptr<ArrayValue>>();
    ASSERT_EQ(textArray.items.size(), 2u);
    EXPECT_EQ(textArray.items[0].Get<std::string>(), "a");
    EXPECT_EQ(textArray.items[1].Get<std::string>(), "");

    // 'D' with key code '*' reads per-entry key codes ...
    const Value starKeys = Decode(Hex("44 2A 73 00 01 69 00 00 00 01 00 01 61"));
    EXPECT_EQ(starKeys.Get<std::shared_ptr<DictionaryValue>>()->entries.GetItem(Value(int32_t(1))).Get<std::string>(), "a");
    // ... but in an array of dictionaries only 0 does: '*' reads every key as null, which no dictionary holds.
    EXPECT_THROW(Decode(Hex("79 00 01 44 2A 73 00 01 69 00 00 00 01 00 01 61")), SerializerError);
    const Value zeroKeys = Decode(Hex("79 00 01 44 00 73 00 01 69 00 00 00 01 00 01 61"));
    EXPECT_EQ(zeroKeys.Get<std::shared_ptr<ArrayValue>>()->items.size(), 1u);
    EXPECT_EQ(FormatBytes(Encode(zeroKeys)), "79-00-01-44-00-73-00-01-69-00-00-00-01-00-01-61");

    // A repeated key replaces in a table and fails in a dictionary.
    const Value table = Decode(Hex("68 00 02 62 01 62 05 62 01 62 06"));
    EXPECT_EQ(table.Get<std::shared_ptr<KeyValueTable>>()->GetItem(Value(uint8_t(1))).Get<uint8_t>(), 6);
    EXPECT_THROW(Decode(Hex("44 62 62 00 02 01 05 01 06")), SerializerError);
}

namespace
{
// An encoder that reports another length than it wrote.
struct Liar
{
};

// The registry is process-wide and has no removal: the test's types are registered
// once a process, so a repeated run finds the registry as the first run left it.
bool RegisterTestTypes()
{
    auto& registry = CustomTypeRegistry::Shared();
    const bool point = registry.Register<Point>(
        0x56,
        [](ByteStream& stream, const std::any& value) -> int16_t {
            const Point& p = std::any_cast<const Point&>(value);
            const uint8_t bytes[3] = {p.p, p.q, p.r};
            stream.Write(bytes, 3);
            return 3;
        },
        [](ByteStream& stream, int16_t) -> std::any {
            // Reads one byte too few: the reader puts the position right.
            Point p{};
            p.p = static_cast<uint8_t>(stream.ReadByte());
            p.q = static_cast<uint8_t>(stream.ReadByte());
            return p;
        });
    const bool liar = registry.Register<Liar>(
        0x58,
        [](ByteStream& stream, const std::any&) -> int16_t {
            stream.WriteByte(1);
            return 2;
        },
        [](ByteStream&, int16_t) -> std::any { return Liar{}; });
    return point && liar;
}
}

TEST(RealtimeSerializer, CustomTypes)
{
    auto& registry = CustomTypeRegistry::Shared();
    static const bool registered = RegisterTestTypes();
    ASSERT_TRUE(registered);
    EXPECT_FALSE(registry.Register<Point>(0x57, nullptr, nullptr));
    EXPECT_FALSE(registry.Register<int>(0x56, nullptr, nullptr));
    EXPECT_FALSE(registry.FindByCode(0x57, nullptr));

    const Bytes bytes = Encode(Value::Custom(Point{'P', 'Q', 'R'}));
    EXPECT_EQ(FormatBytes(bytes), "63-56-00-03-50-51-52");
    const Value back = Decode(bytes);
    EXPECT_EQ(std::any_cast<Point>(back.Get<std::shared_ptr<CustomValue>>()->value).q, 'Q');

    auto array = ArrayValue::Of('c', {Value::Custom(Point{1, 2, 3})});
    array->customCode = 0x56;
    EXPECT_EQ(FormatBytes(Encode(Value(array))), "79-00-01-63-56-00-03-01-02-03");

    // An unregistered code reads back as its payload's bytes; an unregistered type can't be written.
    EXPECT_EQ(Decode(Hex("63 20 00 02 0A 0B")).Get<Value::Bytes>(), (Value::Bytes{10, 11}));
    EXPECT_THROW(Encode(Value::Custom(3.5L)), SerializerError);

    // An encoder that reports another length than it wrote fails the write.
    EXPECT_THROW(Encode(Value::Custom(Liar{})), SerializerError);
}

TEST(RealtimeSerializer, UnknownCodesFailNamingTheBuffer)
{
    try
    {
        Decode(Hex("7A 00 01 21"));
        FAIL() << "no error";
    }
    catch (const SerializerError& error)
    {
        EXPECT_NE(std::string(error.what()).find("7A-00-01-21"), std::string::npos) << error.what();
    }
}

// Peer data is bounded: truncated, negative and oversized lengths and counts
// fail with an error and nothing is read past the end of the buffer.
TEST(RealtimeSerializer, ReadersRefuseTruncatedNegativeAndOversizedInput)
{
    const char* cases[] = {
        "69 00 00 01",             // int32 cut short
        "6C 00",                   // int64 cut short
        "64 00 00 00",             // double cut short
        "73 00 05 61 62",          // text longer than the rest
        "73 FF FF",                // negative text length
        "78 7F FF FF FF 00",       // byte array of 2 GiB
        "78 FF FF FF FE",          // negative byte array length
        "6E 40 00 00 00",          // integer array of 2^30 elements
        "6E 80 00 00 00",          // negative integer array count
        "61 7F FF",                // text array count beyond the rest
        "7A 7F FF 2A",             // object array count beyond the rest
        "68 FF FF",                // negative table count
        "68 00 01 2A 62 01",       // null key in a table
        "44 00 00 7F FF",          // dictionary count beyond the rest
        "44 21 00 00 00",          // dictionary of an unknown key code
        "79 7F FF 6C 00",          // typed array count beyond the rest
        "79 00 01 21",             // typed array of an unknown element code
        "79 00 01 00",             // typed array of element code 0
        "79 00 01 63 7E",          // array of an unregistered custom code
        "63 56 FF FF",             // negative custom payload length
        "63 56 00 10 01",          // custom payload beyond the rest
        "70 01 00",                // response cut short
        "65 01 00 05 01 2A",       // parameter count beyond the rest
        "",                        // no code at all
    };
    for (const char* c : cases)
    {
        const Bytes bytes = Hex(c);
        TypeCodedSerializer serializer;
        ByteStream stream(bytes);
        EXPECT_THROW(
            {
                const uint8_t code = serializer.ReadUInt8(stream);
                serializer.ReadValue(stream, code);
            },
            SerializerError)
            << c;
    }
}

TEST(RealtimeSerializer, NestingIsBounded)
{
    Bytes deep;
    for (int i = 0; i < 10000; ++i)
    {
        deep.push_back('z');
        deep.push_back(0);
        deep.push_back(1);
    }
    deep.push_back('*');
    EXPECT_THROW(Decode(deep), SerializerError);

    // A table that holds itself can't be written forever either.
    auto table = std::make_shared<KeyValueTable>();
    table->SetItem(Value(uint8_t(1)), Value(table));
    EXPECT_THROW(Encode(Value(table)), SerializerError);
    table->Clear();

    // The serializer is usable after an error.
    TypeCodedSerializer serializer;
    ByteStream bad(Hex("7A 00 01 21"));
    EXPECT_THROW(serializer.ReadValue(bad, serializer.ReadUInt8(bad)), SerializerError);
    ByteStream good(Hex("69 00 00 00 02"));
    EXPECT_EQ(serializer.ReadValue(good, serializer.ReadUInt8(good)).Get<int32_t>(), 2);
}

TEST(RealtimeSerializer, BigEndianHelpersRefuseOffsetsPastTheEnd)
{
    uint8_t buffer[6] = {};
    size_t offset = 0;
    WriteFloatAt(buffer, sizeof(buffer), 1.0f, offset);
    EXPECT_EQ(offset, 4u);
    EXPECT_EQ(FormatBytes(buffer, 4), "3F-80-00-00");
    WriteInt16At(buffer, sizeof(buffer), -2, offset);
    EXPECT_THROW(WriteInt16At(buffer, sizeof(buffer), 1, offset), std::out_of_range);
    offset = 0;
    EXPECT_EQ(ReadFloatAt(buffer, sizeof(buffer), offset), 1.0f);
    EXPECT_EQ(ReadInt16At(buffer, sizeof(buffer), offset), -2);
    EXPECT_THROW(ReadInt32At(buffer, sizeof(buffer), offset), std::out_of_range);
}

TEST(RealtimeSerializer, EncodeToBytesWritesTheTypedValue)
{
    TypeCodedSerializer serializer;
    EXPECT_EQ(FormatBytes(serializer.EncodeToBytes(Value(int32_t(1)))), "69-00-00-00-01");
    EXPECT_EQ(serializer.VersionBytes()[0], 1);
    EXPECT_EQ(serializer.VersionBytes()[1], 6);
}

// A value built straight in the format is written as its bytes, wherever it sits.
TEST(RealtimeSerializer, AnEncodedValueIsWrittenAsItsBytes)
{
    auto table = std::make_shared<KeyValueTable>();
    table->SetItem(Value(uint8_t(1)), Value("ab"));
    auto encodedTable = std::make_shared<EncodedValue>();
    encodedTable->bytes = Encode(Value(table));
    auto encodedInt = std::make_shared<EncodedValue>();
    encodedInt->bytes = Encode(Value(int32_t(-2)));
    struct Case
    {
        const char* name;
        Value encoded;
        Value plain;
    };
    const Case cases[] = {
        {"a table", Value(encodedTable), Value(table)},
        {"an integer", Value(encodedInt), Value(int32_t(-2))},
        {"inside an object array", Value(ArrayValue::Of(0, {Value(encodedInt), Value(encodedTable)})),
            Value(ArrayValue::Of(0, {Value(int32_t(-2)), Value(table)}))},
        {"nothing, as null", Value(std::make_shared<EncodedValue>()), Value()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatBytes(Encode(c.encoded)), FormatBytes(Encode(c.plain)));
        EXPECT_EQ(FormatBytes(Encode(c.encoded, false)), FormatBytes(Encode(c.plain, false)));
    }
    ParameterTable params;
    params.Set(245, Value(encodedTable));
    ParameterTable plain;
    plain.Set(245, Value(table));
    TypeCodedSerializer serializer;
    ByteStream a, b;
    serializer.WriteOpRequest(a, 253, &params, true);
    serializer.WriteOpRequest(b, 253, &plain, true);
    EXPECT_EQ(FormatBytes(a.CopyBytes()), FormatBytes(b.CopyBytes()));
}

// The one-pass writers and readers of fixed-width element arrays, the parameter
// reader's seen-key set and the table's append: each gives the bytes and values
// the element-by-element path gives.
TEST(RealtimeSerializer, ScalarArraysOfEveryWidth)
{
    struct Case
    {
        uint8_t code;
        std::vector<Value> items;
        const char* bytes;
    };
    const Case cases[] = {
        {'b', {Value(uint8_t(0)), Value(uint8_t(255))}, "79 00 02 62 00 FF"},
        {'o', {Value(true), Value(false)}, "79 00 02 6F 01 00"},
        {'k', {Value(int16_t(-2)), Value(int16_t(0x1234))}, "79 00 02 6B FF FE 12 34"},
        {'i', {Value(int32_t(-1)), Value(int32_t(0x01020304))}, "79 00 02 69 FF FF FF FF 01 02 03 04"},
        {'l', {Value(int64_t(0x0102030405060708)), Value(int64_t(-2))},
            "79 00 02 6C 01 02 03 04 05 06 07 08 FF FF FF FF FF FF FF FE"},
        {'f', {Value(1.0f), Value(-2.5f)}, "79 00 02 66 3F 80 00 00 C0 20 00 00"},
        {'d', {Value(1.0), Value(-0.5)}, "79 00 02 64 3F F0 00 00 00 00 00 00 BF E0 00 00 00 00 00 00"},
    };
    for (const Case& c : cases)
    {
        const Value array(ArrayValue::Of(c.code, c.items));
        const Bytes bytes = Encode(array);
        EXPECT_EQ(bytes, Hex(c.bytes)) << c.code;
        const Value back = Decode(bytes);
        const ArrayValue& read = *back.Get<std::shared_ptr<ArrayValue>>();
        EXPECT_EQ(read.elementCode, c.code);
        ASSERT_EQ(read.items.size(), c.items.size()) << c.code;
        for (size_t i = 0; i < c.items.size(); ++i)
            EXPECT_EQ(read.items[i], c.items[i]) << c.code << " element " << i;

        // One byte short of the last element: refused, nothing read past the end.
        Bytes cut = bytes;
        cut.pop_back();
        EXPECT_THROW(Decode(cut), SerializerError) << c.code;
        // An element of another kind can't be written into the array.
        std::vector<Value> mixed = c.items;
        mixed.push_back(c.code == 'i' ? Value(int16_t(1)) : Value(int32_t(1)));
        EXPECT_THROW(Encode(Value(ArrayValue::Of(c.code, mixed))), SerializerError) << c.code;
    }
    // A longer integer array, and the 'n' form, element by element.
    ArrayValue::Items many;
    for (int32_t i = 0; i < 300; ++i)
        many.emplace_back(i * 7919 - 100000);
    const Value longArray = Decode(Encode(Value(ArrayValue::Of('i', many))));
    EXPECT_EQ(longArray.Get<std::shared_ptr<ArrayValue>>()->items, many);
    const Value packed = Decode(Hex("6E 00 00 00 02 00 00 00 05 FF FF FF FF"));
    EXPECT_EQ(packed.Get<std::shared_ptr<ArrayValue>>()->items, (ArrayValue::Items{Value(int32_t(5)), Value(int32_t(-1))}));
}

TEST(RealtimeSerializer, RepeatedKeysAndLargeTablesReadAsTheTablesDo)
{
    TypeCodedSerializer serializer;
    // Key 1 twice, key 200 in the fourth word of the seen-key set: the later value wins, in the first one's place.
    ByteStream params(Hex("00 03 01 62 05 C8 62 06 01 62 07"));
    const ParameterTable table = serializer.ReadParameterTable(params);
    ASSERT_EQ(table.Count(), 2u);
    EXPECT_EQ(table.Get(1).Get<uint8_t>(), 7);
    EXPECT_EQ(table.Get(200).Get<uint8_t>(), 6);
    EXPECT_EQ(table.begin()->first, 1);

    // A table past the short linear search, with a repeated key: found by its index afterwards.
    Bytes bytes = Hex("68 00 0B");
    for (uint8_t key = 0; key < 10; ++key)
        bytes.insert(bytes.end(), {0x62, key, 0x69, 0, 0, 0, key});
    bytes.insert(bytes.end(), {0x62, 3, 0x73, 0, 1, 'x'});
    const Value read = Decode(bytes);
    const KeyValueTable& kv = *read.Get<std::shared_ptr<KeyValueTable>>();
    EXPECT_EQ(kv.Count(), 10u);
    EXPECT_EQ(kv.GetItem(Value(uint8_t(9))).Get<int32_t>(), 9);
    EXPECT_EQ(kv.GetItem(Value(uint8_t(3))).Get<std::string>(), "x");
    EXPECT_TRUE(kv.GetItem(Value(int32_t(9))).IsNull());
}

// Tables, arrays and byte arrays keep their storage in per-thread pools of size classes:
// values read on one thread and dropped on another, of every class and beyond the largest,
// read back whole when their blocks are handed out again.
TEST(RealtimeSerializer, ValuesReadOnOneThreadAndDroppedOnAnotherReadBackWhole)
{
    const size_t sizes[] = {0, 1, 63, 64, 65, 500, 2048, 2049, 5000};
    auto make = [](size_t size, uint8_t seed) {
        ParameterTable table;
        Value::Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i);
        ArrayValue::Items items;
        for (size_t i = 0; i < size / 8; ++i)
            items.emplace_back(static_cast<int32_t>(seed * 1000 + i));
        table.Set(1, Value(std::move(bytes)));
        table.Set(2, Value(ArrayValue::Of('i', std::move(items))));
        for (size_t key = 3; key < 3 + size / 40 && key < 250; ++key)
            table.Set(static_cast<uint8_t>(key), Value(static_cast<int16_t>(key + seed)));
        return table;
    };
    for (uint8_t round = 0; round < 3; ++round)
    {
        std::vector<ParameterTable> read;
        std::thread reader([&] {
            TypeCodedSerializer serializer;
            for (size_t size : sizes)
            {
                ByteStream stream;
                const ParameterTable written = make(size, round);
                serializer.WriteParameterTable(stream, &written);
                stream.SetPosition(0);
                read.push_back(serializer.ReadParameterTable(stream));
            }
        });
        reader.join();
        for (size_t i = 0; i < read.size(); ++i)
        {
            const ParameterTable expected = make(sizes[i], round);
            ASSERT_EQ(read[i].Count(), expected.Count()) << sizes[i];
            for (const auto& [key, value] : expected)
                if (key == 2)
                    EXPECT_EQ(read[i].Get(key).Get<std::shared_ptr<ArrayValue>>()->items, value.Get<std::shared_ptr<ArrayValue>>()->items)
                        << sizes[i];
                else
                    EXPECT_EQ(read[i].Get(key), value) << sizes[i] << " key " << int(key);
        }
        // Dropped here, on another thread than their reader: the next round reads into them.
        read.clear();
    }
    // A byte array converts to and from a plain byte vector.
    const std::vector<uint8_t> plain = {1, 2, 3};
    const Value fromPlain(plain);
    EXPECT_EQ(std::vector<uint8_t>(fromPlain.Get<Value::Bytes>()), plain);
}

// Values are made in their table's entries: a value that fails to read leaves no entry
// behind, in a parameter table the caller fills again or in a nested table.
TEST(RealtimeSerializer, AValueThatFailsToReadLeavesNoEntry)
{
    TypeCodedSerializer serializer;
    ParameterTable table;
    // Key 1 a byte, key 2 a text of 5 bytes with 2 there.
    ByteStream params(Hex("00 02 01 62 05 02 73 00 05 61 62"));
    EXPECT_THROW(serializer.ReadParameterTableInto(params, table), SerializerError);
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Get(1).Get<uint8_t>(), 5);
    EXPECT_FALSE(table.Contains(2));
    // The same table read again from good bytes holds only what those bytes hold.
    ByteStream good(Hex("00 01 02 73 00 01 61"));
    serializer.ReadParameterTableInto(good, table);
    ASSERT_EQ(table.Count(), 1u);
    EXPECT_EQ(table.Get(2).Get<std::string>(), "a");
    // A null key in a nested table is refused after its value, whose bytes are read.
    ByteStream nullKey(Hex("68 00 01 2A 62 01"));
    EXPECT_THROW(serializer.ReadValue(nullKey, serializer.ReadUInt8(nullKey)), SerializerError);
    EXPECT_EQ(nullKey.Position(), 6);
}

// A move hands the held value over whole and leaves the source null: what
// the source held ends once, with the value it moved into (shared kinds keep
// their one owner; moved-into-and-over values keep theirs).
TEST(RealtimeValue, AMoveLeavesTheSourceNullAndTheHeldValueOwnedOnce)
{
    auto array = ArrayValue::Of('i', {Value(int32_t(7))});
    const std::weak_ptr<ArrayValue> watched = array;
    const std::vector<Value> held = {Value("a text longer than the short-string buffer"), Value("short"), Value(Bytes(40, 9)),
        Value(std::move(array)), Value(std::make_shared<KeyValueTable>())};
    for (size_t i = 0; i < held.size(); ++i)
    {
        Value source = held[i];
        Value moved(std::move(source));
        EXPECT_TRUE(source.IsNull()) << i;
        EXPECT_EQ(moved, held[i]) << i;
        Value assigned(int32_t(3));
        assigned = std::move(moved);
        EXPECT_TRUE(moved.IsNull()) << i;
        EXPECT_EQ(assigned, held[i]) << i;
        // The moved-from value is usable again.
        moved = Value("again");
        EXPECT_EQ(moved.Get<std::string>(), "again") << i;
    }
    EXPECT_EQ(held[3].Get<std::shared_ptr<ArrayValue>>().use_count(), 1);
    ParameterTable table;
    table.AppendNew(1, Value(held[3]));
    table.Set(2, Value(held[0]));
    EXPECT_EQ(table.Get(2).Get<std::string>(), "a text longer than the short-string buffer");
    EXPECT_EQ(held[3].Get<std::shared_ptr<ArrayValue>>().use_count(), 2);
    table.Clear();
    EXPECT_EQ(held[3].Get<std::shared_ptr<ArrayValue>>().use_count(), 1);
    EXPECT_FALSE(watched.expired());
}

TEST(RealtimeValue, EveryKindCopiesMovesAndComparesByItsOwnRule)
{
    auto array = ArrayValue::Of('i', {Value(int32_t(1))});
    auto table = std::make_shared<KeyValueTable>();
    const std::vector<Value> values = {Value(), Value(true), Value(uint8_t(1)), Value(int16_t(1)), Value(int32_t(1)),
        Value(int64_t(1)), Value(1.0f), Value(1.0), Value("a text longer than the short-string buffer"),
        Value(Bytes{1, 2, 3}), Value(array), Value(table), Value::Custom(Point{1, 2, 3})};
    for (size_t i = 0; i < values.size(); ++i)
    {
        Value copy = values[i];
        EXPECT_EQ(copy, values[i]) << i;
        EXPECT_EQ(copy.Hash(), values[i].Hash()) << i;
        Value moved = std::move(copy);
        EXPECT_EQ(moved, values[i]) << i;
        Value assigned(int32_t(5));
        assigned = moved;
        EXPECT_EQ(assigned, values[i]) << i;
        assigned = Value("other");
        EXPECT_EQ(assigned.Get<std::string>(), "other");
        for (size_t j = 0; j < values.size(); ++j)
        {
            if (j != i)
            {
                EXPECT_NE(values[i], values[j]) << i << " vs " << j;
            }
        }
    }
    // Texts and bytes by content, shared kinds by identity.
    EXPECT_EQ(Value(Bytes{1, 2, 3}), values[9]);
    EXPECT_NE(Value(ArrayValue::Of('i', {Value(int32_t(1))})), values[10]);
    EXPECT_THROW(values[4].Get<int16_t>(), std::bad_variant_access);
    EXPECT_EQ(values[4].TryGet<int64_t>(), nullptr);
    EXPECT_TRUE(Value(std::shared_ptr<ArrayValue>()).IsNull());
}

// A record read again keeps its storage but nothing of the last message: each read
// into the same record equals a read into a new one.
TEST(TypeCodedSerializer, AKeptRecordReadAgainHoldsOnlyTheNewMessage)
{
    TypeCodedSerializer serializer;
    const auto response = [](uint8_t op, int16_t code, std::optional<std::string> text, ParameterTable params) {
        OpResponse r;
        r.OpCode = op;
        r.AnswerCode = code;
        r.AnswerText = std::move(text);
        r.Params = std::move(params);
        return r;
    };
    const OpResponse messages[] = {
        response(10, 0, "first", {{1, Value(Bytes(53, 0x42))}, {2, Value(int32_t(7))}, {3, Value("x")}}),
        response(11, -2, std::nullopt, {{1, Value(Bytes{1, 2, 3})}}),
        response(12, 5, "third", {{4, Value(Bytes{9})}, {1, Value(int16_t(1))}}),
        response(13, 0, std::nullopt, {}),
        response(14, 1, "fifth", {{1, Value(Bytes(60, 0x11))}, {2, Value(Bytes(2, 0x22))}}),
    };
    OpResponse kept;
    OpRequest keptRequest;
    for (const OpResponse& message : messages)
    {
        ByteStream written(0);
        serializer.WriteOpResponse(written, message, false);
        written.SetPosition(0);
        const OpResponse fresh = serializer.ReadOpResponse(written);
        written.SetPosition(0);
        serializer.ReadOpResponseInto(written, kept);
        EXPECT_EQ(kept.OpCode, fresh.OpCode);
        EXPECT_EQ(kept.AnswerCode, fresh.AnswerCode);
        EXPECT_EQ(kept.AnswerText, fresh.AnswerText);
        ASSERT_EQ(kept.Params.Count(), fresh.Params.Count()) << int(message.OpCode);
        for (const auto& [key, value] : fresh.Params)
            EXPECT_EQ(kept.Params.Get(key), value) << int(message.OpCode) << " key " << int(key);

        ByteStream request(0);
        serializer.WriteOpRequest(request, message.OpCode, &message.Params, false);
        request.SetPosition(0);
        serializer.ReadOpRequestInto(request, keptRequest);
        EXPECT_EQ(keptRequest.OpCode, message.OpCode);
        ASSERT_EQ(keptRequest.Params.Count(), message.Params.Count());
        for (const auto& [key, value] : message.Params)
            EXPECT_EQ(keptRequest.Params.Get(key), value) << int(message.OpCode) << " key " << int(key);
    }
}

TEST(TypeCodedSerializer, ArraysAndTablesReadAfterOthersWereDroppedHoldOnlyTheirOwnValues)
{
    // Read arrays and tables take blocks that earlier ones, dropped here or on another
    // thread, gave back.
    auto full = std::make_shared<KeyValueTable>();
    full->SetItem(Value("name"), Value("Player One"));
    full->SetItem(Value(uint8_t(1)), Value(ArrayValue::Of('i', {Value(int32_t(7)), Value(int32_t(-8))})));
    full->SetItem(Value(uint8_t(2)), Value(ArrayValue::Of(0, {Value("a"), Value(true)})));
    const Bytes fullBytes = Encode(Value(full));
    const Bytes emptyBytes = Encode(Value(std::make_shared<KeyValueTable>()));
    const Bytes emptyArrayBytes = Encode(Value(ArrayValue::Of('i')));
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        Value first = Decode(fullBytes);
        EXPECT_EQ(Encode(first), fullBytes);
        std::thread([dropped = std::move(first)] {}).join();
        Value table = Decode(emptyBytes);
        ASSERT_NE(table.TryGet<std::shared_ptr<KeyValueTable>>(), nullptr);
        EXPECT_EQ((*table.TryGet<std::shared_ptr<KeyValueTable>>())->Count(), 0u);
        Value array = Decode(emptyArrayBytes);
        ASSERT_NE(array.TryGet<std::shared_ptr<ArrayValue>>(), nullptr);
        EXPECT_TRUE((*array.TryGet<std::shared_ptr<ArrayValue>>())->items.empty());
        EXPECT_EQ(Encode(Decode(fullBytes)), fullBytes);
    }
}

// A table whose keys are all the same NaN was one entry per key, each compared with
// every other in one bucket: reading it took quadratic time. A NaN is one key now, and
// distinct NaNs (or crafted integers) spread over the keyed hash.
TEST(RealtimeSerializer, NanAndCraftedKeysReadInLinearTime)
{
    const auto tableOf = [](int32_t count, const std::function<void(Bytes&, int32_t)>& key) {
        Bytes bytes{'h', static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        for (int32_t i = 0; i < count; ++i)
        {
            key(bytes, i);
            bytes.push_back('b');
            bytes.push_back(1);
        }
        return bytes;
    };
    TypeCodedSerializer serializer;
    const auto read = [&](const Bytes& bytes) {
        ByteStream stream(bytes.data(), static_cast<int32_t>(bytes.size()));
        const uint8_t code = serializer.ReadUInt8(stream);
        return serializer.ReadValue(stream, code).Get<std::shared_ptr<KeyValueTable>>()->Count();
    };
    const Bytes sameNan = tableOf(30000, [](Bytes& out, int32_t) { out.insert(out.end(), {'f', 0x7F, 0xC0, 0x00, 0x01}); });
    EXPECT_EQ(read(sameNan), 1u);
    const Bytes distinctNans = tableOf(30000, [](Bytes& out, int32_t i) {
        out.insert(out.end(), {'f', 0x7F, static_cast<uint8_t>(0x80 | (i >> 16)), static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i | 1)});
    });
    EXPECT_GT(read(distinctNans), 10000u);
    // Integers that an identity hash sends to one bucket of any prime-sized table.
    const Bytes crafted = tableOf(30000, [](Bytes& out, int32_t i) {
        const uint32_t value = static_cast<uint32_t>(i) * 40009u * 12289u;
        out.insert(out.end(), {'i', static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value)});
    });
    EXPECT_EQ(read(crafted), 30000u);
    EXPECT_EQ(Value(std::nanf("1")), Value(std::nanf("1")));
    EXPECT_EQ(Value(0.0f).Hash(), Value(-0.0f).Hash());
}

namespace
{
// Reads a typed value and writes it back; empty when the reader refused it.
// A value that reads must write, and what it writes must read back to itself.
std::string WriteBack(const Bytes& bytes, bool& refused)
{
    refused = false;
    Value value;
    try
    {
        value = Decode(bytes);
    }
    catch (const SerializerError&)
    {
        refused = true;
        return {};
    }
    Bytes written;
    try
    {
        written = Encode(value);
    }
    catch (const SerializerError& error)
    {
        return std::string("read but not written: ") + error.what();
    }
    const Bytes again = Encode(Decode(written));
    return again == written ? std::string() : "written as " + FormatBytes(written) + " and again as " + FormatBytes(again);
}
}

// The kinds of values the reader once took and the writer refused, and so could
// not be passed on: each now writes back, or is refused where it is read.
TEST(RealtimeSerializer, WhatReadsWritesBack)
{
    // Registered by whichever test of the process comes first.
    RegisterTestTypes();
    ASSERT_TRUE(CustomTypeRegistry::Shared().FindByCode(0x56, nullptr));
    const struct
    {
        const char* what;
        const char* hex;
        bool reads;
    } kinds[] = {
        {"an array of text arrays", "79 00 01 61 00 02 00 01 61 00 00", true},
        {"an array of integer arrays", "79 00 01 6E 00 00 00 01 00 00 00 05", true},
        {"a dictionary of text-array values", "44 62 61 00 01 01 00 01 00 01 61", true},
        {"a dictionary of integer-array values", "44 62 6E 00 01 01 00 00 00 01 00 00 00 07", true},
        {"a dictionary keyed by text arrays", "44 61 62 00 01 00 01 00 01 61 05", true},
        {"a dictionary keyed by integer arrays", "44 6E 62 00 01 00 00 00 01 00 00 00 02 05", true},
        {"a dictionary keyed by custom values", "44 63 62 00 01 56 00 03 01 02 03 09", true},
        {"a dictionary of custom values of no registered type", "44 62 63 00 01 01 20 00 01 0A", false},
        {"an array of arrays of nulls", "79 00 01 79 00 01 2A", false},
        {"a dictionary of arrays of nulls", "44 62 79 00 01 01 00 01 2A", false},
        {"a dictionary keyed by dictionaries", "44 44 62 00 01 62 62 00 01 01 02 03", false},
        {"an array of dictionaries of null values", "79 00 01 44 62 2A 00 01 01", false},
        {"an array of dictionaries keyed by dictionaries", "79 00 01 44 44 62 00 00", false},
    };
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.what);
        bool refused = false;
        EXPECT_EQ("", WriteBack(Hex(kind.hex), refused));
        EXPECT_EQ(!kind.reads, refused);
    }
    // The text and integer arrays keep their values through the write.
    const Value texts = Decode(Encode(Decode(Hex("79 00 01 61 00 02 00 01 61 00 00"))));
    const auto& inner = *texts.Get<std::shared_ptr<ArrayValue>>()->items.at(0).Get<std::shared_ptr<ArrayValue>>();
    ASSERT_EQ(2u, inner.items.size());
    EXPECT_EQ("a", inner.items[0].Get<std::string>());

    // Every declared code of an empty container, one at a time: what reads writes back.
    for (int code = 0; code < 256; ++code)
    {
        bool refused = false;
        EXPECT_EQ("", WriteBack({'y', 0, 0, uint8_t(code)}, refused)) << "elements of code " << code;
        for (int other : {0, int('*'), int('b'), int('D'), int('a'), int('c'), int('y')})
        {
            EXPECT_EQ("", WriteBack({'D', uint8_t(code), uint8_t(other), 0, 0}, refused)) << code << " keys, " << other << " values";
            EXPECT_EQ("", WriteBack({'D', uint8_t(other), uint8_t(code), 0, 0}, refused)) << other << " keys, " << code << " values";
            EXPECT_EQ("", WriteBack({'y', 0, 1, 'D', uint8_t(code), uint8_t(other), 0, 0}, refused)) << code << " keys in an array";
            EXPECT_EQ("", WriteBack({'y', 0, 1, 'D', uint8_t(other), uint8_t(code), 0, 0}, refused)) << code << " values in an array";
        }
    }
}
