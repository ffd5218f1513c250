// The reader against the writer's layout, and against bytes from anywhere.
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkReaderTests
{
namespace
{
using namespace SedgeEngine;
using SedgeEngine::Networking::NetworkReader;
using SedgeEngine::Networking::NetworkWriter;
using Bytes = NetworkReader::Bytes;
using Wire = std::vector<uint8_t>;

// Copies the bytes into a script array of exactly their size, so the reader's end is the end of
// the given bytes and one read too many raises.
NetworkReader* Over(const Wire& wire)
{
    Bytes* bytes = Bytes::New(intptr_t(wire.size()));
    std::copy(wire.begin(), wire.end(), bytes->data());
    return sr::New<NetworkReader>(bytes);
}

using NetworkReaderTest = NetworkingTests::NetworkingTest;
}

TEST_F(NetworkReaderTest, CompactIntegersReadByTheirLeadByte)
{
    struct Case
    {
        Wire bytes;
        uint32_t value;
    };
    // A lead up to 240 is the value itself. Leads 241 to 248 add one byte: 240 + 256 * (248 - 241)
    // + 255 = 2287. Lead 249 adds two, high byte first: 2288 + 256 * 1 + 2 = 2546. From 250 on the
    // bytes follow low byte first: 1 + 2 * 256 + 3 * 65536 = 197121. In the 32-bit form, leads
    // from 251 up to 255 take four bytes, whatever the lead would mean for 64 bits.
    const Case cases[] = {
        {{240}, 240},
        {{241, 0}, 240},
        {{248, 255}, 2287},
        {{249, 0, 0}, 2288},
        {{249, 1, 2}, 2546},
        {{250, 1, 2, 3}, 197121},
        {{251, 1, 0, 0, 0}, 1},
        {{255, 1, 0, 0, 0}, 1},
        {{252, 4, 3, 2, 1}, 0x01020304},
    };
    for (const Case& c : cases)
    {
        NetworkReader* reader = Over(c.bytes);
        EXPECT_EQ(reader->ReadCompactUInt32(), c.value) << int(c.bytes[0]);
        // The position shows how many bytes were taken; a wrong count would spoil whatever follows
        // in a message even if this value were right.
        EXPECT_EQ(reader->get_Position(), c.bytes.size()) << int(c.bytes[0]);
    }
    // The 64-bit form: lead 253 takes six bytes, 255 eight.
    NetworkReader* reader = Over({253, 1, 2, 3, 4, 5, 6, 255, 1, 2, 3, 4, 5, 6, 7, 8});
    // Both numbers share one reader, so the second comes out right only if the first took its lead
    // and six bytes and no more.
    EXPECT_EQ(reader->ReadCompactUInt64(), 0x060504030201ull);
    EXPECT_EQ(reader->ReadCompactUInt64(), 0x0807060504030201ull);
}

TEST_F(NetworkReaderTest, WhatTheWriterWroteReadsBackUnchanged)
{
    // A fixed seed, so each run goes through the same values.
    std::mt19937_64 random(130);
    // Values on both sides of the points where the compact form grows: 240 and 241, 2287 and 2288,
    // 67823 (2288 + 65535) and 67824, then the three-byte and four-byte limits.
    std::vector<uint64_t> values = {0, 240, 241, 2287, 2288, 67823, 67824, 16777215, 16777216, 0xFFFFFFFFull, 1ull << 32, ~0ull};
    // Shifting by the width leaves numbers of at most 64 down to 1 bits, so short and long forms
    // both get random values. The low bit is set to keep them from being 0.
    for (int width = 0; width < 64; ++width)
        values.push_back((random() >> width) | 1);
    // A low surrogate with no high one before it, which has no UTF-8 form of its own.
    const char16_t lone[] = {u'x', char16_t(0xDC00)};
    // Plain text, characters of three and four UTF-8 bytes, a string of the greatest length the
    // writer takes, and the broken pair.
    System::String* strings[] = {sr::Str("plain"), sr::Str("\xE2\x82\xAC and \xF0\x9F\x98\x80"),
        sr::Str(std::string(NetworkWriter::kMaxStringBytes, 'z').c_str()), sr::NewString(lone, 2)};
    Matrix4x4 matrix{};
    // Sixteen different values, all exact in a float, so an element that lands in the wrong place
    // shows up in an exact comparison.
    for (int i = 0; i < 16; ++i)
        (&matrix.m00)[i] = float(i) * 1.5f;

    NetworkWriter* writer = sr::New<NetworkWriter>();
    for (uint64_t value : values)
    {
        // The cast keeps the low 32 bits, so 1 << 32 goes out as 0 in this form and in full in the
        // next. The reading loop cuts the value the same way.
        writer->WriteCompactUInt32(uint32_t(value));
        writer->WriteCompactUInt64(value);
    }
    writer->WriteSByte(-100);
    writer->WriteBool(true);
    writer->WriteInt16(-12345);
    writer->WriteInt32(-123456789);
    writer->WriteInt64(-1234567890123ll);
    writer->WriteSingle(-0.15625f);
    writer->WriteDouble(3.141592653589793);
    for (System::String* text : strings)
        writer->WriteString(text);
    // 300 doesn't fit in one byte, so both bytes of the count matter.
    writer->WriteByteArray(Bytes::New(300));
    // No array and a count of 0: it comes back as an empty array, not as null.
    writer->WriteBytesWithCount(nullptr, 0);
    writer->WriteVector3(Vector3{1, -2, 3.5f});
    writer->WriteColor(Color{0.25f, 0.5f, 0.75f, 1});
    writer->WriteColor32(Color32{9, 8, 7, 6});
    writer->WriteQuaternion(Quaternion{0.5f, 0.5f, 0.5f, 0.5f});
    writer->WriteRect(Rect{1, 2, 3, 4});
    writer->WriteMatrix4x4(matrix);
    // The normal (0, 3, 4) has length 5 and reads back as (0, 0.6, 0.8), while the distance stays
    // 2 and is not scaled with it. The ray's direction (0, 0, -5) becomes (0, 0, -1).
    writer->WritePlane(Plane{Vector3{0, 3, 4}, 2});
    writer->WriteRay(Ray{Vector3{1, 1, 1}, Vector3{0, 0, -5}});

    NetworkReader* reader = sr::New<NetworkReader>(writer);
    // The reads have to follow the writes in the same order and with matching kinds, since the
    // bytes carry no type marks. The assertions stop at the first mismatch, after which every
    // later value would be read from the wrong place.
    for (uint64_t value : values)
    {
        ASSERT_EQ(reader->ReadCompactUInt32(), uint32_t(value)) << value;
        ASSERT_EQ(reader->ReadCompactUInt64(), value) << value;
    }
    EXPECT_EQ(reader->ReadSByte(), -100);
    EXPECT_TRUE(reader->ReadBool());
    EXPECT_EQ(reader->ReadInt16(), -12345);
    EXPECT_EQ(reader->ReadInt32(), -123456789);
    EXPECT_EQ(reader->ReadInt64(), -1234567890123ll);
    EXPECT_EQ(reader->ReadSingle(), -0.15625f);
    EXPECT_EQ(reader->ReadDouble(), 3.141592653589793);
    for (System::String* text : strings)
    {
        // Both sides are compared as UTF-8, where the original's lone surrogate turns into the
        // same replacement character.
        System::String* read = reader->ReadString();
        // The lone surrogate went as U+FFFD.
        EXPECT_EQ(sr::ToUtf8(read), sr::ToUtf8(text));
    }
    EXPECT_EQ(reader->ReadBytesWithCount()->get_Length(), 300);
    Bytes* none = reader->ReadBytesWithCount();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->get_Length(), 0);
    const Vector3 v = reader->ReadVector3();
    EXPECT_EQ(std::vector<float>({v.x, v.y, v.z}), std::vector<float>({1, -2, 3.5f}));
    const Color color = reader->ReadColor();
    EXPECT_EQ(color.b, 0.75f);
    const Color32 color32 = reader->ReadColor32();
    EXPECT_EQ(std::vector<int>({color32.r, color32.g, color32.b, color32.a}), std::vector<int>({9, 8, 7, 6}));
    EXPECT_EQ(reader->ReadQuaternion().w, 0.5f);
    EXPECT_EQ(reader->ReadRect().m_Height, 4);
    const Matrix4x4 read = reader->ReadMatrix4x4();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ((&read.m00)[i], (&matrix.m00)[i]) << i;
    // Planes and rays come back with a unit normal and direction.
    const Plane plane = reader->ReadPlane();
    EXPECT_NEAR(plane.m_Normal.y, 0.6f, 1e-6);
    EXPECT_NEAR(plane.m_Normal.z, 0.8f, 1e-6);
    EXPECT_EQ(plane.m_Distance, 2);
    EXPECT_NEAR(reader->ReadRay().m_Direction.z, -1.0f, 1e-6);
    // All read, nothing over.
    EXPECT_EQ(reader->get_Position(), reader->get_Length());
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { reader->ReadByte(); }));
}

TEST_F(NetworkReaderTest, OddCountsAndBytesAreReadAsTheirRulesSay)
{
    // Two zero bytes are a string count of 0, which gives an empty string rather than null. The
    // byte 2 that follows reads as false, so a bool is not simply any non-zero byte.
    NetworkReader* empty = Over({0, 0, 2});
    System::String* text = empty->ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->get_Length(), 0);
    EXPECT_FALSE(empty->ReadBool());

    // A string count with its top bit set raises before any text is read.
    Wire tooLong = {0x00, 0x80};
    // The count is 0x8000, low byte first, and all 32768 bytes of text are really there. The error
    // can therefore only come from the count, not from missing bytes.
    tooLong.resize(0x8002, 'a');
    NetworkReader* reader = Over(tooLong);
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>([&] { reader->ReadString(); }));
    // The two count bytes stay consumed after the error; the reader doesn't step back to where the
    // string began.
    EXPECT_EQ(reader->get_Position(), 2u);
    // A negative count is a bad argument and raises a different error from running out of bytes,
    // while a count of 0 is fine.
    EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentOutOfRangeException>([&] { reader->ReadBytes(-1); }));
    EXPECT_EQ(reader->ReadBytes(0)->get_Length(), 0);

    // A count naming more bytes than arrived.
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { Over({5, 0, 'a', 'b'})->ReadString(); }));
    // One byte short in each case: a count of 3 with two bytes behind it, lead 250 with two of its
    // three, lead 255 with seven of its eight.
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { Over({3, 0, 1, 2})->ReadBytesWithCount(); }));
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { Over({250, 1, 2})->ReadCompactUInt32(); }));
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { Over({255, 1, 2, 3, 4, 5, 6, 7})->ReadCompactUInt64(); }));

    // Over a writer: what it wrote, not the rest of its array; over a receive
    // buffer: the datagram's bytes only.
    NetworkWriter* writer = sr::New<NetworkWriter>();
    writer->WriteUInt16(7);
    writer->WriteByte(1);
    NetworkReader* fromWriter = sr::New<NetworkReader>(writer);
    EXPECT_EQ(fromWriter->get_Length(), 3u);
    EXPECT_EQ(fromWriter->ReadUInt16(), 7);
    EXPECT_EQ(fromWriter->ReadByte(), 1);
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { fromWriter->ReadByte(); }));
    Bytes* receiveBuffer = Bytes::New(1500);
    (*receiveBuffer)[0] = 1;
    (*receiveBuffer)[2] = 'A';
    // The array holds the count 1 and then 'A', but the reader is told of 2 bytes only. The count
    // can be read and the letter can't, though it lies in the same array.
    NetworkReader* datagram = sr::New<NetworkReader>(receiveBuffer, 2u);
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { datagram->ReadString(); }));
    // Replacing the bytes also starts again at the beginning: the same array, now with 3 bytes
    // allowed, gives the whole string.
    datagram->ReplaceBytes(receiveBuffer, 3);
    EXPECT_EQ(sr::ToUtf8(datagram->ReadString()), "A");
}

// A decimal goes as its four words, low, middle, high, flags, each an int32;
// a flags word no decimal has makes the read raise.
TEST_F(NetworkReaderTest, DecimalsTravelAsTheirFourWords)
{
    struct Case
    {
        const char* name;
        System::Decimal value;
    };
    // The flags word holds the sign in its top bit and the scale in bits 16 to 23, so 0x801C0000
    // is negative with 0x1C = 28 decimal places, the most a decimal can have.
    const Case cases[] = {
        {"zero", {}},
        {"max magnitude", {-1, -1, -1, 0}},
        {"negative", {12345, 0, 0, int32_t(0x80000000u)}},
        {"scale 28, negative", {1, 2, 3, int32_t(0x801C0000u)}},
    };
    for (const Case& c : cases)
    {
        NetworkWriter* writer = sr::New<NetworkWriter>();
        writer->WriteDecimal(c.value);
        Bytes* bytes = writer->CopyWrittenBytes();
        Wire expected;
        // Builds the expected bytes apart from the writer, each word low byte first: 12345 is
        // 0x3039 and goes as 39 30 00 00.
        for (int32_t word : {c.value.lo, c.value.mid, c.value.hi, c.value.flags})
            for (int shift = 0; shift < 32; shift += 8)
                expected.push_back(uint8_t(uint32_t(word) >> shift));
        EXPECT_EQ(Wire(bytes->data(), bytes->data() + bytes->get_Length()), expected) << c.name;
        NetworkReader* reader = sr::New<NetworkReader>(writer);
        EXPECT_EQ(reader->ReadDecimal(), c.value) << c.name;
        EXPECT_EQ(reader->get_Position(), 16u) << c.name;
    }
    // Scales of 29 and 255 are above 28, and the others set bits that a decimal keeps at zero, in
    // the low half or between scale and sign.
    for (uint32_t flags : {0x001D0000u, 0x00000001u, 0x01000000u, 0x40000000u, 0x00FF0000u})
    {
        NetworkWriter* writer = sr::New<NetworkWriter>();
        // The words are written one by one, which puts them on the wire without making a Decimal
        // of them first.
        for (int32_t word : {1, 0, 0, int32_t(flags)})
            writer->WriteInt32(word);
        NetworkReader* reader = sr::New<NetworkReader>(writer);
        EXPECT_TRUE(CoreModuleTests::Raises<System::ArgumentException>([&] { reader->ReadDecimal(); })) << std::hex << flags;
    }
    // Fourteen bytes cover three words and half of the fourth, so this fails for lack of bytes and
    // not because of the flags.
    EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { Over({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})->ReadDecimal(); }));

    // Scripts reach both through the classes' method tables.
    NetworkWriter* writer = sr::New<NetworkWriter>();
    // The value 7 with a scale of 2 and the sign set, that is -0.07, so every part of the flags
    // has something to lose on the way.
    System::Decimal sent(7, 0, 0, int32_t(0x80020000u));
    void* args[] = {&sent};
    System::Exception* exception = nullptr;
    const sr::Method* write = sr::FindMethod(writer->GetClass(), "WriteDecimal", 1);
    ASSERT_NE(write, nullptr);
    // An error inside the invoked method comes back through the last argument instead of being
    // thrown, hence the check after each call. The result of the read is boxed and has to be
    // unboxed.
    sr::Invoke(write, writer, args, &exception);
    ASSERT_EQ(exception, nullptr);
    NetworkReader* reader = sr::New<NetworkReader>(writer);
    const sr::Method* read = sr::FindMethod(reader->GetClass(), "ReadDecimal", 0);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(sr::Unbox<System::Decimal>(sr::Invoke(read, reader, nullptr, &exception)), sent);
    EXPECT_EQ(exception, nullptr);
}

// Bytes from a peer, whatever they hold, read in any order: each read gives a
// value or raises one of the reader's errors, and never reads past them.
TEST_F(NetworkReaderTest, RandomBytesReadAnyWayGiveValuesOrTheReadersErrors)
{
    // The seed is fixed, and a failing assertion prints round and step, so a failure can be
    // repeated.
    std::mt19937 random(1300);
    const std::function<void(NetworkReader*)> reads[] = {
        [](NetworkReader* r) { r->ReadByte(); },
        [](NetworkReader* r) { r->ReadUInt16(); },
        [](NetworkReader* r) { r->ReadUInt32(); },
        [](NetworkReader* r) { r->ReadUInt64(); },
        [](NetworkReader* r) { r->ReadCompactUInt32(); },
        [](NetworkReader* r) { r->ReadCompactUInt64(); },
        [](NetworkReader* r) { r->ReadString(); },
        [](NetworkReader* r) { r->ReadBytesWithCount(); },
        [](NetworkReader* r) { r->ReadMatrix4x4(); },
        [](NetworkReader* r) { r->ReadPlane(); },
        [](NetworkReader* r) { r->ReadRay(); },
        [](NetworkReader* r) { r->ReadColor32(); },
        [](NetworkReader* r) { r->ReadDecimal(); },
    };
    for (int round = 0; round < 3000; ++round)
    {
        const uint32_t length = random() % 96;
        // The array is up to 31 bytes longer than what the reader is told, as with a receive
        // buffer. Reading too far could then stay inside the array without an error, which is why
        // the position is checked against the length below.
        Bytes* storage = Bytes::New(intptr_t(length + random() % 32));
        for (int32_t i = 0; i < storage->get_Length(); ++i)
            (*storage)[i] = uint8_t(random());
        NetworkReader* reader = sr::New<NetworkReader>(storage, length);
        // The same reader goes on after an error, so reads from a half-consumed position are
        // covered too.
        for (int step = 0; step < 12; ++step)
        {
            const uint32_t before = reader->get_Position();
            bool known = true;
            try
            {
                reads[random() % std::size(reads)](reader);
            }
            catch (const sr::ScriptException& e)
            {
                // Any other script error leaves this false and fails the assertion after the
                // block.
                known = e.Is<System::IndexOutOfRangeException>() || e.Is<System::ArgumentOutOfRangeException>() ||
                        e.Is<System::ArgumentException>();
            }
            ASSERT_TRUE(known) << round << " " << step;
            // A failed read may have moved the cursor forward, but no read may move it back or
            // beyond the length.
            ASSERT_GE(reader->get_Position(), before);
            ASSERT_LE(reader->get_Position(), length) << round << " " << step;
        }
    }
}

// A reader over a writer reads as far as anything was written, wherever the
// writer's cursor went back to since; its own buffer reads no further either.
TEST_F(NetworkReaderTest, AReaderOverAWriterReadsAsFarAsAnythingWasWritten)
{
    using SedgeEngine::Networking::NetworkObjectId;
    struct Case
    {
        const char* name;
        std::function<void(NetworkWriter*)> write;
        // How many bytes a reader made from the writer should offer: the furthest point written,
        // which can lie beyond the cursor.
        uint32_t readable;
    };
    Bytes* twenty = Bytes::New(20);
    // Rewound: 8 + 2 = 10 bytes were written, and going back to write 2 leaves 10. The message
    // takes a head of 4 and 20 bytes, 24 in all, which the shorter second head doesn't reduce. Id
    // 70000 needs 4 compact bytes, so that head reaches 8. Id 5 takes 1 byte and 300 takes 2,
    // giving 4 + 1 + 2 = 7.
    const Case cases[] = {
        {"five bytes", [](NetworkWriter* w) { w->WriteByte(1); w->WriteUInt32(2); }, 5},
        {"rewound, then fewer", [](NetworkWriter* w) { w->WriteUInt64(1); w->WriteUInt16(2); w->Rewind(); w->WriteUInt16(3); }, 10},
        {"a state update's head after a longer message",
            [&](NetworkWriter* w) {
                w->BeginMessage(8);
                w->WriteBytes(twenty, 20);
                w->EndMessage();
                w->BeginMessageWithObjectId(8, NetworkObjectId{1000});
            },
            24},
        {"a longer head after a shorter message", [](NetworkWriter* w) { w->WriteUInt16(1); w->BeginMessageWithObjectId(8, NetworkObjectId{70000}); }, 8},
        {"a head, then its body", [](NetworkWriter* w) { w->BeginMessageWithObjectId(8, NetworkObjectId{5}); w->WriteCompactUInt32(300); }, 7},
        {"at an offset past the cursor", [&](NetworkWriter* w) { w->WriteByte(1); w->WriteBytesAt(twenty, 6, 2); }, 8},
        {"over a given array", [](NetworkWriter* w) { w->WriteUInt16(1); w->WriteByte(2); }, 3},
        {"nothing", [](NetworkWriter*) {}, 0},
    };
    for (const Case& c : cases)
    {
        // The case's name picks the constructor, so this text must stay the same as in the table;
        // otherwise the case would silently run on a default writer. Its array has room for 16
        // bytes, of which 3 are readable.
        NetworkWriter* writer = c.name == std::string("over a given array") ? sr::New<NetworkWriter>(Bytes::New(16)) : sr::New<NetworkWriter>();
        c.write(writer);
        NetworkReader* reader = sr::New<NetworkReader>(writer);
        EXPECT_EQ(reader->get_Length(), c.readable) << c.name;
        // Every byte up to the expected length must be readable, and the one after it must raise,
        // which tests the limit from both sides.
        for (uint32_t i = 0; i < c.readable; ++i)
            reader->ReadByte();
        EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { reader->ReadByte(); })) << c.name;
        // At the cursor nothing is left to read, and reading none of it is no error.
        SedgeEngine::Networking::NetworkBuffer* own = writer->m_Buffer;
        // Only where the cursor stands at the furthest written point. After a rewind it lies
        // before that point, at 2 of 10 for instance, and bytes would still be left to read.
        if (own->get_Position() == c.readable)
        {
            EXPECT_NE(own->Take(0), nullptr) << c.name;
            EXPECT_TRUE(CoreModuleTests::Raises<System::IndexOutOfRangeException>([&] { own->ReadByte(); })) << c.name;
        }
    }
}
}
