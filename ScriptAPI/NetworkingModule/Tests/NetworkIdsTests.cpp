// Object and asset ids: their values, their texts, and their bytes on the wire.
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkIdsTests
{
namespace
{
using namespace SedgeEngine::Networking;

using NetworkIdsTest = NetworkingTests::NetworkingTest;

// Widens the sixteen bytes to int, so that a failed comparison prints them as numbers and not as
// characters.
std::vector<int> BytesOf(const NetworkAssetId& id) { return std::vector<int>(id.m_Bytes, id.m_Bytes + 16); }
}

TEST_F(NetworkIdsTest, AssetIdsReadTheirHexDigitsFromTheLeft)
{
    struct Case
    {
        const char* text;
        std::vector<int> bytes;
    };
    std::vector<int> zero(16, 0), last = zero, first = zero, counted(16);
    last[15] = 1;
    first[0] = 255;
    // 17 is 0x11, so byte i holds the digit i twice: byte 1 is 0x11, byte 10 is 170 or 0xaa, byte
    // 15 is 255 or 0xff. Any two bytes that change places show up. The patterns with a single 1
    // catch digits swapped inside a byte, which this one cannot.
    for (int i = 0; i < 16; ++i)
        counted[i] = i * 17;
    // A text shorter than 32 digits fills the id from its low end: "1" sets byte 15 to 1 and
    // leaves the other bytes 0, as if zeros stood before it.
    const Case cases[] = {
        {"1", last},
        {"", zero},
        {"ff000000000000000000000000000000", first},
        {"FF000000000000000000000000000000", first},
        {"00112233445566778899aabbccddeeff", counted},
        // Past 32 characters nothing is read; not a digit counts as 0.
        {"00112233445566778899AaBbCcDdEeFf12345678", counted},
        {"zz000000000000000000000000000001", last},
    };
    for (const Case& c : cases)
    {
        const NetworkAssetId id = NetworkAssetId::FromHex(sr::Str(c.text));
        EXPECT_EQ(BytesOf(id), c.bytes) << c.text;
        EXPECT_EQ(id.HasValue(), c.bytes != zero) << c.text;
    }
    EXPECT_FALSE(NetworkAssetId::FromHex(nullptr).HasValue());
    NetworkAssetId id = NetworkAssetId::FromHex(sr::Str("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(sr::ToUtf8(id.ToString()), "00112233445566778899aabbccddeeff");
    EXPECT_TRUE(NetworkAssetId::op_Equality(id, NetworkAssetId::FromHex(id.ToString())));
    id.Clear();
    EXPECT_FALSE(id.HasValue());
    // These characters sit just outside the digit ranges: '/' and ':' around 0 to 9, '@' and 'G'
    // around A to F, '`' and 'g' around a to f. A range check that is off by one would give one of
    // them a value.
    for (char16_t digit : {u'g', u'/', u':', u'@', u'G', u'`'})
        EXPECT_EQ(NetworkAssetId::HexDigitValue(digit), 0) << int(digit);
}

TEST_F(NetworkIdsTest, ObjectIdsCompareByValueAndOnlyWithTheirOwnType)
{
    const NetworkObjectId none = NetworkObjectId::Create(0);
    EXPECT_TRUE(none.IsUnassigned());
    EXPECT_TRUE(NetworkObjectId::op_Equality(none, NetworkObjectId::Unassigned));
    EXPECT_EQ(sr::ToUtf8(NetworkObjectId::InvalidId.ToString()), "4294967295");
    // The hash is the value's 32 bits read as a signed number, so 4294967295 becomes -1.
    EXPECT_EQ(NetworkObjectId::InvalidId.GetHashCode(), -1);
    const NetworkObjectId seven = NetworkObjectId::Create(7);
    EXPECT_TRUE(seven.Equals(sr::Box(NetworkObjectId::Create(7))));
    EXPECT_FALSE(seven.Equals(sr::Box(NetworkObjectId::Create(8))));
    // A boxed plain integer with the same number is not an id, so Equals has to check the type
    // before the value.
    EXPECT_FALSE(seven.Equals(sr::Box(uint32_t(7))));
    EXPECT_FALSE(seven.Equals(nullptr));
    EXPECT_TRUE(NetworkObjectId::op_Inequality(seven, none));
}

TEST_F(NetworkIdsTest, SceneObjectIdsAndSendSettingsHoldTheirValues)
{
    const NetworkSceneObjectId empty = NetworkSceneObjectId::Create(0);
    EXPECT_TRUE(empty.IsEmpty());
    const NetworkSceneObjectId seven = NetworkSceneObjectId::Create(7);
    EXPECT_TRUE(NetworkSceneObjectId::op_Equality(seven, NetworkSceneObjectId::Create(7)));
    EXPECT_TRUE(seven.Equals(sr::Box(NetworkSceneObjectId::Create(7))));
    // The same value as an object id is another type.
    EXPECT_FALSE(seven.Equals(sr::Box(NetworkObjectId::Create(7))));
    EXPECT_EQ(seven.GetHashCode(), 7);
    EXPECT_EQ(sr::ToUtf8(seven.ToString()), "7");
    auto* settings = sr::New<BehaviourSendSettings>();
    EXPECT_EQ(settings->m_Channel, 0);
    EXPECT_EQ(settings->m_SendInterval, 0.1f);
}

TEST_F(NetworkIdsTest, IdsTravelAsACompactIntegerAndSixteenBytes)
{
    NetworkWriter* writer = sr::New<NetworkWriter>();
    writer->WriteObjectId(NetworkObjectId::Create(300));
    writer->WriteObjectId(NetworkObjectId::InvalidId);
    const NetworkAssetId asset = NetworkAssetId::FromHex(sr::Str("0102030405060708090a0b0c0d0e0f10"));
    writer->WriteAssetId(asset);
    NetworkWriter::Bytes* bytes = writer->CopyWrittenBytes();
    const std::vector<int> wire(bytes->data(), bytes->data() + bytes->get_Length());
    // The id 300 takes two bytes, 241 and 60. InvalidId takes five, 251 and then its four bytes of
    // 255. The asset id follows as sixteen bytes without a length, which makes 23 bytes in all.
    std::vector<int> expected = {241, 60, 251, 255, 255, 255, 255};
    for (int i = 1; i <= 16; ++i)
        expected.push_back(i);
    EXPECT_EQ(wire, expected);
    // Nothing on the wire says which kind of id comes next, so the reads must follow the order of
    // the writes.
    NetworkReader* reader = sr::New<NetworkReader>(writer);
    EXPECT_EQ(reader->ReadObjectId().get_Value(), 300u);
    EXPECT_TRUE(NetworkObjectId::op_Equality(reader->ReadObjectId(), NetworkObjectId::InvalidId));
    EXPECT_TRUE(NetworkAssetId::op_Equality(reader->ReadAssetId(), asset));
}
}
