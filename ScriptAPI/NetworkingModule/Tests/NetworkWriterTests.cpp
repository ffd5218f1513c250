// What the writer puts on the wire, byte for byte.
#include <functional>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkWriterTests
{
namespace
{
using namespace SedgeEngine;
using SedgeEngine::Networking::NetworkWriter;
using Bytes = NetworkWriter::Bytes;
using Wire = std::vector<uint8_t>;

Wire Written(NetworkWriter* writer)
{
    Bytes* bytes = writer->CopyWrittenBytes();
    return Wire(bytes->data(), bytes->data() + bytes->get_Length());
}

Wire Write(const std::function<void(NetworkWriter*)>& body)
{
    NetworkWriter* writer = sr::New<NetworkWriter>();
    body(writer);
    return Written(writer);
}

Bytes* Filled(int32_t count)
{
    Bytes* bytes = Bytes::New(count);
    for (int32_t i = 0; i < count; ++i)
        (*bytes)[i] = uint8_t(i);
    return bytes;
}

using NetworkWriterTest = NetworkingTests::NetworkingTest;
using NetworkingTests::ErrorLines;
}

TEST_F(NetworkWriterTest, CompactIntegersTakeTheFormTheirRangeGives)
{
    struct Case
    {
        uint64_t value;
        Wire bytes;
    };
    const Case cases[] = {
        {0, {0}},
        {240, {240}},
        {241, {241, 1}},
        {2287, {248, 255}},
        {2288, {249, 0, 0}},
        {2289, {249, 0, 1}},
        {67823, {249, 255, 255}},
        {67824, {250, 240, 8, 1}},
        {16777215, {250, 255, 255, 255}},
        {16777216, {251, 0, 0, 0, 1}},
        {0xFFFFFFFFull, {251, 255, 255, 255, 255}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Write([&](NetworkWriter* w) { w->WriteCompactUInt32(uint32_t(c.value)); }), c.bytes) << c.value;
        // The 64-bit form agrees wherever the value fits 32 bits.
        EXPECT_EQ(Write([&](NetworkWriter* w) { w->WriteCompactUInt64(c.value); }), c.bytes) << c.value;
    }
    const Case wide[] = {
        {1ull << 32, {252, 0, 0, 0, 0, 1}},
        {(1ull << 40) - 1, {252, 255, 255, 255, 255, 255}},
        {1ull << 40, {253, 0, 0, 0, 0, 0, 1}},
        {1ull << 48, {254, 0, 0, 0, 0, 0, 0, 1}},
        {1ull << 56, {255, 0, 0, 0, 0, 0, 0, 0, 1}},
        {~0ull, {255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : wide)
        EXPECT_EQ(Write([&](NetworkWriter* w) { w->WriteCompactUInt64(c.value); }), c.bytes) << c.value;
}

TEST_F(NetworkWriterTest, FixedWidthValuesGoLeastSignificantByteFirst)
{
    struct Case
    {
        const char* name;
        std::function<void(NetworkWriter*)> write;
        Wire bytes;
    };
    Matrix4x4 matrix{};
    float* elements = &matrix.m00;
    for (int i = 0; i < 16; ++i)
        elements[i] = float(i);
    // Row by row: m00 m01 ... is index 0, 4, 8, 12, then 1, 5, ...
    Wire rows;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
        {
            const Wire one = Write([&](NetworkWriter* w) { w->WriteSingle(float(row + 4 * column)); });
            rows.insert(rows.end(), one.begin(), one.end());
        }
    const Case cases[] = {
        {"byte", [](NetworkWriter* w) { w->WriteByte(0xAB); }, {0xAB}},
        {"sbyte", [](NetworkWriter* w) { w->WriteSByte(-2); }, {0xFE}},
        {"char above 255", [](NetworkWriter* w) { w->WriteChar(u'\x1234'); }, {0x34}},
        {"bools", [](NetworkWriter* w) { w->WriteBool(true); w->WriteBool(false); }, {1, 0}},
        {"int16", [](NetworkWriter* w) { w->WriteInt16(-2); }, {0xFE, 0xFF}},
        {"uint16", [](NetworkWriter* w) { w->WriteUInt16(0x1234); }, {0x34, 0x12}},
        {"int32", [](NetworkWriter* w) { w->WriteInt32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"uint32", [](NetworkWriter* w) { w->WriteUInt32(0x01020304); }, {4, 3, 2, 1}},
        {"int64", [](NetworkWriter* w) { w->WriteInt64(0x0102030405060708ll); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"uint64", [](NetworkWriter* w) { w->WriteUInt64(~0ull); }, Wire(8, 0xFF)},
        {"single", [](NetworkWriter* w) { w->WriteSingle(1.0f); }, {0, 0, 0x80, 0x3F}},
        {"double", [](NetworkWriter* w) { w->WriteDouble(-2.0); }, {0, 0, 0, 0, 0, 0, 0, 0xC0}},
        {"color32", [](NetworkWriter* w) { w->WriteColor32(Color32{1, 2, 3, 4}); }, {1, 2, 3, 4}},
        {"vector2", [](NetworkWriter* w) { w->WriteVector2(Vector2{1.0f, -2.0f}); }, {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {"plane", [](NetworkWriter* w) { w->WritePlane(Plane{Vector3{0, 0, 1.0f}, -2.0f}); },
            {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {"matrix", [&](NetworkWriter* w) { w->WriteMatrix4x4(matrix); }, rows},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write(c.write), c.bytes) << c.name;
    EXPECT_EQ(Write([](NetworkWriter* w) { w->WriteRay(Ray{Vector3{1, 2, 3}, Vector3{4, 5, 6}}); }).size(), 24u);
    EXPECT_EQ(Write([](NetworkWriter* w) { w->WriteQuaternion(Quaternion{0, 0, 0, 1}); }).size(), 16u);
}

TEST_F(NetworkWriterTest, StringsGoAsTheirUtf8BytesBehindACount)
{
    const char16_t lone[] = {u'a', char16_t(0xD800), u'b'};
    struct Case
    {
        System::String* text;
        Wire bytes;
    };
    const Case cases[] = {
        {nullptr, {0, 0}},
        {sr::Str(""), {0, 0}},
        {sr::Str("hi"), {2, 0, 'h', 'i'}},
        {sr::Str("\xC3\xA9"), {2, 0, 0xC3, 0xA9}},
        // An unpaired surrogate is replaced, never an error.
        {sr::NewString(lone, 3), {5, 0, 'a', 0xEF, 0xBF, 0xBD, 'b'}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Write([&](NetworkWriter* w) { w->WriteString(c.text); }), c.bytes);

    NetworkWriter* writer = sr::New<NetworkWriter>();
    writer->WriteString(sr::Str(std::string(NetworkWriter::kMaxStringBytes, 'x').c_str()));
    EXPECT_EQ(writer->get_Position(), int16_t(32769));
    writer->Rewind();
    writer->WriteByte(7);
    // 10,923 three-byte characters: 32,769 bytes, one past the limit.
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>(
        [&] { writer->WriteString(sr::Str([] { std::string s; for (int i = 0; i < 10923; ++i) s += "\xE2\x82\xAC"; return s; }().c_str())); }));
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>(
        [&] { writer->WriteString(sr::Str(std::string(32768, 'y').c_str())); }));
    EXPECT_EQ(Written(writer), Wire{7});
}

TEST_F(NetworkWriterTest, BlocksTooLargeForTheirCountAreLeftOutAndMarkTheWriter)
{
    struct Case
    {
        const char* name;
        std::function<void(NetworkWriter*)> write;
        Wire bytes;
        // The count the error line names; none when all was written.
        std::string logged;
    };
    Bytes* three = Filled(3);
    Bytes* huge = Filled(65536);
    const Case cases[] = {
        {"count of null", [](NetworkWriter* w) { w->WriteBytesWithCount(nullptr, 5); }, {0, 0}, ""},
        {"count 0", [&](NetworkWriter* w) { w->WriteBytesWithCount(three, 0); }, {0, 0}, ""},
        {"count 2 of 3", [&](NetworkWriter* w) { w->WriteBytesWithCount(three, 2); }, {2, 0, 0, 1}, ""},
        {"whole array", [&](NetworkWriter* w) { w->WriteByteArray(three); }, {3, 0, 0, 1, 2}, ""},
        {"null array", [](NetworkWriter* w) { w->WriteByteArray(nullptr); }, {0, 0}, ""},
        {"bare bytes", [&](NetworkWriter* w) { w->WriteBytes(three, 3); }, {0, 1, 2}, ""},
        {"at an offset", [&](NetworkWriter* w) { w->WriteByte(9); w->WriteBytesAt(three, 3, 2); }, {9, 0, 0, 0, 1}, ""},
        {"65,536 bare", [&](NetworkWriter* w) { w->WriteByte(9); w->WriteBytes(huge, 65536); }, {9}, "65536"},
        {"65,536 counted", [&](NetworkWriter* w) { w->WriteBytesWithCount(huge, 65536); }, {}, "65536"},
        {"65,536 array", [&](NetworkWriter* w) { w->WriteByteArray(huge); }, {}, "65536"},
        {"negative count", [&](NetworkWriter* w) { w->WriteBytes(three, -1); }, {}, "-1"},
        {"65,536 at an offset", [&](NetworkWriter* w) { w->WriteBytesAt(huge, 0, 65536); }, {}, "65536"},
    };
    for (const Case& c : cases)
    {
        ErrorLines().clear();
        NetworkWriter* writer = sr::New<NetworkWriter>();
        c.write(writer);
        EXPECT_EQ(Written(writer), c.bytes) << c.name;
        EXPECT_EQ(writer->get_Overflowed(), !c.logged.empty()) << c.name;
        if (c.logged.empty())
            EXPECT_TRUE(ErrorLines().empty()) << c.name;
        else
            EXPECT_TRUE(ErrorLines().size() == 1 && ErrorLines()[0].find("(" + c.logged + ")") != std::string::npos) << c.name;
        // A new message starts unmarked.
        writer->BeginMessage(1);
        EXPECT_FALSE(writer->get_Overflowed()) << c.name;
    }
    NetworkWriter* writer = sr::New<NetworkWriter>();
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentException>([&] { writer->WriteBytesWithCount(three, 4); }));
}

TEST_F(NetworkWriterTest, AMessageIsFramedByItsLengthAndType)
{
    NetworkWriter* writer = sr::New<NetworkWriter>();
    writer->WriteUInt32(0xDEADBEEF);
    writer->BeginMessage(0x1234);
    writer->WriteBytes(Filled(10), 10);
    writer->EndMessage();
    EXPECT_EQ(writer->get_Position(), 14);
    EXPECT_EQ(Written(writer), (Wire{10, 0, 0x34, 0x12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(writer->get_Overflowed());

    // Past 32,767 the position reads negative; past 65,535 payload bytes the frame cannot say its length.
    writer->BeginMessage(5);
    for (int i = 0; i < 5; ++i)
        writer->WriteBytes(Filled(8000), 8000);
    EXPECT_LT(writer->get_Position(), 0);
    for (int i = 0; i < 4; ++i)
        writer->WriteBytes(Filled(8000), 8000);
    writer->EndMessage();
    EXPECT_TRUE(writer->get_Overflowed());
    EXPECT_EQ(ErrorLines().size(), 1u);
    writer->BeginMessage(5);
    writer->WriteBytes(Filled(65531), 65531);
    writer->EndMessage();
    EXPECT_FALSE(writer->get_Overflowed());
    EXPECT_EQ((*writer->BackingArray())[0], 0xFB);
    EXPECT_EQ((*writer->BackingArray())[1], 0xFF);

    // Over a given array: written from its start, replaced when it grows.
    Bytes* given = Bytes::New(8);
    NetworkWriter* over = sr::New<NetworkWriter>(given);
    over->WriteUInt16(0x0201);
    EXPECT_EQ(over->BackingArray(), given);
    EXPECT_EQ((*given)[0], 1);
    over->WriteUInt64(0);
    EXPECT_NE(over->BackingArray(), given);
    EXPECT_EQ(Written(over).size(), 10u);
}

// A state update's head in one go writes what the two calls write, over any
// storage: the bytes, the position, how far a reader over the writer may read.
TEST_F(NetworkWriterTest, AMessageBegunWithItsObjectIdIsTheMessageAndTheIdWritten)
{
    using SedgeEngine::Networking::NetworkObjectId;
    struct Storage
    {
        const char* name;
        std::function<NetworkWriter*()> make;
    };
    const Storage storages[] = {
        {"a new writer", [] { return sr::New<NetworkWriter>(); }},
        {"six bytes, too few for a two-byte id", [] { return sr::New<NetworkWriter>(Bytes::New(6)); }},
        {"seven bytes", [] { return sr::New<NetworkWriter>(Bytes::New(7)); }},
        {"after a longer message, overflowed", [] {
             NetworkWriter* writer = sr::New<NetworkWriter>();
             writer->BeginMessage(3);
             writer->WriteBytes(Filled(40), 40);
             writer->Overflow("left out");
             return writer;
         }},
    };
    const uint32_t ids[] = {0, 1, 240, 241, 1000, 2287, 2288, 67823, 67824, 0xFFFFFFFFu};
    for (const Storage& storage : storages)
        for (uint32_t id : ids)
        {
            NetworkWriter* together = storage.make();
            NetworkWriter* apart = storage.make();
            together->BeginMessageWithObjectId(0x0108, NetworkObjectId{id});
            apart->BeginMessage(0x0108);
            apart->WriteObjectId(NetworkObjectId{id});
            const std::string name = std::string(storage.name) + ", id " + std::to_string(id);
            EXPECT_EQ(Written(together), Written(apart)) << name;
            EXPECT_EQ(together->m_Buffer->get_End(), apart->m_Buffer->get_End()) << name;
            EXPECT_EQ(together->BackingArray()->get_Length(), apart->BackingArray()->get_Length()) << name;
            EXPECT_FALSE(together->get_Overflowed()) << name;
        }
    ErrorLines().clear();
}
}
