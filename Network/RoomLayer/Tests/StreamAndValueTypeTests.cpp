/*
 * Exercises the room layer's value types, its serialization stream, its sample queue and its table
 * helpers through GoogleTest. The custom type and player tests box a value, run it through a
 * type-coded serializer into bytes and back, and rely on a fixture that registers the types first.
 * The stream tests write into an array and hand that array to a second stream in read mode, so
 * that both directions meet the same data. The queue tests go one layer up: samples are recorded,
 * flattened into a stream behind a two-value header and replayed. The log sink and the player
 * resolver are set through free functions, so whatever installs one has to clear or replace it
 * before the objects it captured are used again after they die.
 */
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/RoomValueHelpers.h"
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/RoomLayer/SerializationStream.h"
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <gtest/gtest.h>

using namespace RoomLayer;
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes Encode(const Value& value)
{
    // A new serializer and an empty stream on each call keep state of one encoding from reaching
    // the next. The true argument puts the type code in front, which Decode needs.
    Realtime::TypeCodedSerializer serializer;
    Realtime::ByteStream stream(0);
    serializer.WriteValue(stream, value, true);
    return stream.CopyBytes();
}

Value Decode(const Bytes& bytes)
{
    Realtime::TypeCodedSerializer serializer;
    Realtime::ByteStream stream(bytes);
    // The leading type code has to be consumed first, because ReadValue takes it as an argument
    // and continues with the bytes behind it.
    const uint8_t code = serializer.ReadUInt8(stream);
    return serializer.ReadValue(stream, code);
}

// Collects what the layer logs while a test runs.
struct LogCapture
{
    std::vector<std::pair<LogLevel, std::string>> lines;
    LogCapture()
    {
        // The sink holds a pointer to this object, so the capture must stay in place while it is
        // installed; a copy would not receive the lines.
        SetLogSink([this](LogLevel level, const std::string& text) { lines.emplace_back(level, text); });
    }
    // Clearing the sink here also covers a test that ends early on a fatal assertion, since a
    // later log call would otherwise write into a destroyed vector.
    ~LogCapture() { SetLogSink(nullptr); }
    int Count(LogLevel level) const
    {
        int n = 0;
        for (const auto& line : lines)
            n += line.first == level;
        return n;
    }
};

struct Registered : ::testing::Test
{
    // Runs before each test of the fixture, so registration has to report success on repeated
    // calls within one process too. A failure here skips the test body.
    void SetUp() override { ASSERT_TRUE(RegisterRoomValueTypes()); }
    // Runs even after a fatal assertion, so a resolver that captured a test's locals by reference
    // does not outlive them into the next test.
    void TearDown() override { SetPlayerResolver(nullptr); }
};
}

TEST_F(Registered, CustomTypesTravelAsTheirPayloads)
{
    struct Case
    {
        const char* name;
        Value value;
        uint8_t code;
        Bytes payload;
    };
    // Payloads are big-endian 32-bit floats: 1 is 3F 80 00 00, -2 is C0 00 00 00 and 0.5 is 3F 00
    // 00 00. The rotation is built as x, y, z, w but travels with w first, hence the leading 3F
    // 80.
    const Case cases[] = {
        {"identity rotation, w first", BoxRotation({0, 0, 0, 1}), 'Q',
            {0x3F, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"3D vector", BoxVector3({1, -2, 0}), 'V', {0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0}},
        {"2D vector", BoxVector2({0.5f, 2}), 'W', {0x3F, 0, 0, 0, 0x40, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Encode(c.value);
        // Guards the index and the iterator arithmetic below, which would leave the buffer if the
        // encoding came out too short.
        ASSERT_GE(bytes.size(), c.payload.size() + 2);
        EXPECT_EQ(bytes[1], c.code);
        // The payload is compared from the back, so the check does not depend on how many header
        // bytes precede it.
        EXPECT_EQ(Bytes(bytes.end() - static_cast<ptrdiff_t>(c.payload.size()), bytes.end()), c.payload)
            << Realtime::FormatBytes(bytes);
        const Value back = Decode(bytes);
        // The As functions give a null pointer for a value of another kind, so a case enters just
        // the branch of its own type.
        if (auto* q = AsRotation(c.value))
        {
            EXPECT_EQ(*AsRotation(back), *q);
        }
        if (auto* v = AsVector3(c.value))
        {
            EXPECT_EQ(*AsVector3(back), *v);
        }
        if (auto* v = AsVector2(c.value))
        {
            EXPECT_EQ(*AsVector2(back), *v);
        }
    }
}

// A payload announced shorter or longer than the type's fixed size is refused;
// reading the fixed size anyway would take the next value's bytes.
TEST_F(Registered, CustomPayloadOfTheWrongLengthIsRefused)
{
    // Three big-endian floats, 1, 2 and 3. Two copies follow the header below, 24 bytes in all,
    // which is more than the longest announced length of 16; a refusal therefore comes from the
    // length and not from running out of data.
    const Bytes twelve = {0x3F, 0x80, 0, 0, 0x40, 0, 0, 0, 0x40, 0x40, 0, 0};
    struct Case
    {
        uint8_t code;
        int16_t length;
    };
    for (const Case c : {Case{'V', 4}, Case{'V', 16}, Case{'W', 4}, Case{'Q', 12}, Case{'P', 2}, Case{'P', 8}})
    {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.code)) + " " + std::to_string(c.length));
        // Hand-built header: the custom type marker, the type's own code, then the length as two
        // bytes, high byte first. The fixed zero high byte works because the lengths in the table
        // stay below 256.
        Bytes bytes = {'c', c.code, 0, static_cast<uint8_t>(c.length)};
        bytes.insert(bytes.end(), twelve.begin(), twelve.end());
        bytes.insert(bytes.end(), twelve.begin(), twelve.end());
        EXPECT_THROW(Decode(bytes), Realtime::SerializerError);
    }
}

TEST_F(Registered, PlayersTravelAsActorNumbersAndComeBackOnlyWhileInTheRoom)
{
    auto two = std::make_shared<RoomPlayer>(false, 2, std::string());
    SetPlayerResolver([&](int32_t actor) { return actor == 2 ? two : nullptr; });
    const Bytes bytes = Encode(BoxPlayer(two));
    // Just the actor number travels, as four big-endian bytes at the end; the player object itself
    // is looked up again by the resolver on the receiving side.
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 2}));

    PlayerRef back;
    ASSERT_TRUE(AsPlayer(Decode(bytes), &back));
    EXPECT_EQ(back, two);

    // Actor 2 has left the room.
    SetPlayerResolver([](int32_t) { return PlayerRef(); });
    // The value still counts as a player although nobody resolves, so the call returns true and
    // yields null. As back held actor 2 until now, this also shows that the old reference is
    // overwritten.
    ASSERT_TRUE(AsPlayer(Decode(bytes), &back));
    EXPECT_EQ(back, nullptr);
}

TEST(SerializationStream, ModeFollowsTheFlagNotTheData)
{
    LogCapture log;
    SerializationStream reader(false);
    EXPECT_TRUE(reader.IsReadMode());
    EXPECT_EQ(reader.Count(), 0);
    // Appending in read mode is refused with one logged error and leaves the stream empty.
    reader.AppendValue(Value(int32_t(1)));
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(log.Count(LogLevel::Error), 1);

    SerializationStream writer(true);
    EXPECT_TRUE(writer.IsWriteMode());
    writer.AppendValue(Value());
    writer.AppendValue(Value(int32_t(7)));
    EXPECT_EQ(writer.Count(), 2);
    // The first stored item is itself null, so the null result alone would not tell a refusal from
    // a real read; the second logged error does.
    EXPECT_TRUE(writer.NextValue().IsNull());
    EXPECT_EQ(log.Count(LogLevel::Error), 2);
    EXPECT_EQ(writer.ToArray()->items.size(), 2u);
    writer.ResetForWriting();
    EXPECT_EQ(writer.Count(), 0);

    // Reading starts at index 3, the 9. Peeking leaves the position alone, so the next read
    // returns the same 9, and the one after that is past the end and throws.
    reader.AttachForReading(ArrayValue::Of(0, {Value(int32_t(0)), Value(int32_t(0)), Value(int32_t(0)), Value(int32_t(9))}), 3);
    EXPECT_EQ(reader.PeekValue(), Value(int32_t(9)));
    EXPECT_EQ(reader.NextValue(), Value(int32_t(9)));
    EXPECT_THROW(reader.NextValue(), std::out_of_range);
}

TEST(SerializationStream, TransferWritesThenReadsEveryKind)
{
    SerializationStream writer(true);
    bool flag = true;
    int32_t number = -5;
    int16_t small = 300;
    float ratio = 0.25f;
    std::optional<std::string> text = "hi", none;
    NetVector3 position{1, 2, 3};
    NetVector2 point{4, 5};
    NetRotation turn{0, 1, 0, 0};
    PlayerRef nobody;
    writer.Transfer(flag);
    writer.Transfer(number);
    writer.Transfer(small);
    writer.Transfer(ratio);
    writer.Transfer(text);
    writer.Transfer(none);
    writer.Transfer(position);
    writer.Transfer(point);
    writer.Transfer(turn);
    writer.Transfer(nobody);

    // Values carry no names, so the reader must transfer in the order the writer used.
    SerializationStream reader(false, writer.ToArray());
    bool flag2 = false;
    int32_t number2 = 0;
    int16_t small2 = 0;
    float ratio2 = 0;
    // The targets for the empty text and the null player start out filled, so the test would
    // notice if a transferred null left the variable as it was.
    std::optional<std::string> text2, none2 = "x";
    NetVector3 position2;
    NetVector2 point2;
    NetRotation turn2;
    PlayerRef nobody2 = std::make_shared<RoomPlayer>(true, 1, std::string());
    reader.Transfer(flag2);
    reader.Transfer(number2);
    reader.Transfer(small2);
    reader.Transfer(ratio2);
    reader.Transfer(text2);
    reader.Transfer(none2);
    reader.Transfer(position2);
    reader.Transfer(point2);
    reader.Transfer(turn2);
    reader.Transfer(nobody2);
    EXPECT_EQ(flag2, flag);
    EXPECT_EQ(number2, number);
    EXPECT_EQ(small2, small);
    EXPECT_EQ(ratio2, ratio);
    EXPECT_EQ(text2, text);
    EXPECT_FALSE(none2.has_value());
    EXPECT_EQ(position2, position);
    EXPECT_EQ(point2, point);
    EXPECT_EQ(turn2, turn);
    EXPECT_EQ(nobody2, nullptr);

    // Past the end the variable and the position stay.
    int32_t untouched = 42;
    reader.Transfer(untouched);
    EXPECT_EQ(untouched, 42);
    // Ten transfers moved the position to 10; the eleventh found nothing and did not count.
    // Transfer differs here from NextValue, which throws at the end.
    EXPECT_EQ(reader.ReadPosition(), 10);
}

TEST(SerializationStream, TransferRefusesOtherKindsAndNullScalars)
{
    SerializationStream reader(false, ArrayValue::Of(0, {Value(int16_t(1)), Value(), Value(int32_t(3))}));
    int32_t number = 0;
    // A 16-bit value is not widened to 32 bits. The position stays at 0 after the refusal, so the
    // matching transfer below can still take the value.
    EXPECT_THROW(reader.Transfer(number), StreamTypeError);
    EXPECT_EQ(reader.ReadPosition(), 0);
    int16_t small = 0;
    reader.Transfer(small);
    float ratio = 0;
    EXPECT_THROW(reader.Transfer(ratio), StreamNullError);
    // Steps over the null, which the refused transfer left in place. Had it been consumed, this
    // call would take the 3, and the transfers below would be past the end and not throw.
    reader.NextValue();
    NetVector3 position;
    EXPECT_THROW(reader.Transfer(position), StreamTypeError);
    std::optional<std::string> text;
    EXPECT_THROW(reader.Transfer(text), StreamTypeError);
}

namespace
{
struct FakeClock
{
    double now = 0;
    int32_t frame = 0;
    SampleClock Clock()
    {
        // Both functions read the fields through this object at call time, so a test moves time by
        // assigning them. The clock must outlive the queue that uses it.
        return {[this] { return now; }, [this] { return frame; }};
    }
};
}

TEST(StreamSampleQueue, RecordsOneSamplePerIntervalAndDropsTheFramesBetween)
{
    FakeClock clock;
    StreamSampleQueue queue(10, clock.Clock());
    // 60 frames a second for one second, two values a frame.
    for (int i = 0; i < 60; ++i)
    {
        // Frame and time are set before the appends, and both values of a frame see the same pair,
        // so they belong to one sample.
        clock.frame = i;
        clock.now = i / 60.0;
        queue.AppendValue(Value(int32_t(i)));
        queue.AppendValue(Value(int32_t(-i)));
    }
    // Of 120 appended values, 20 remain: ten samples for the second at a rate of 10, two values
    // each.
    EXPECT_EQ(queue.SampleCount(), 10);
    EXPECT_EQ(queue.ValueCount(), 20u);
    EXPECT_EQ(queue.ValuesPerSample(), 2);

    SerializationStream stream(true);
    queue.WriteTo(stream);
    // Two header values, the sample count and the values per sample, precede the 20 recorded ones.
    // Writing also empties the queue.
    EXPECT_EQ(stream.Count(), 22);
    EXPECT_EQ(queue.SampleCount(), 0);
    EXPECT_EQ(queue.ValueCount(), 0u);
}

TEST(StreamSampleQueue, ReplaysThenRepeatsTheLastSample)
{
    // The header says 3 samples of 2 values, so the six numbers form the pairs 1 2, 3 4 and 5 6.
    SerializationStream stream(false, ArrayValue::Of(0, {Value(int32_t(3)), Value(int32_t(2)), Value(int32_t(1)), Value(int32_t(2)),
                                                            Value(int32_t(3)), Value(int32_t(4)), Value(int32_t(5)), Value(int32_t(6))}));
    StreamSampleQueue queue(10);
    EXPECT_TRUE(queue.NextValue().IsNull());
    queue.ReadFrom(stream);
    ASSERT_TRUE(queue.HasValues());
    std::vector<int32_t> seen;
    for (int i = 0; i < 10; ++i)
        seen.push_back(queue.NextValue().Get<int32_t>());
    // Ten reads use up the six values and then repeat the last pair as a whole, 5 6, rather than
    // the last value alone.
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 5, 6, 5, 6}));
}

// The sample header comes from a peer: counts that announce more values than
// follow, or negative ones, are refused before anything is read.
TEST(StreamSampleQueue, RefusesAHeaderThatDoesNotFitTheStream)
{
    struct Case
    {
        int32_t samples, perSample;
    };
    // 3 times 3 asks for nine values where two follow. 0x10000 times 0x10000 is 2 to the 32nd,
    // which becomes 0 in 32-bit arithmetic and would then seem to fit.
    for (const Case c : {Case{3, 3}, Case{-1, 2}, Case{2, -1}, Case{0x10000, 0x10000}})
    {
        SCOPED_TRACE(std::to_string(c.samples) + "x" + std::to_string(c.perSample));
        SerializationStream stream(false, ArrayValue::Of(0, {Value(c.samples), Value(c.perSample), Value(int32_t(1)), Value(int32_t(2))}));
        StreamSampleQueue queue(10);
        EXPECT_THROW(queue.ReadFrom(stream), std::out_of_range);
        EXPECT_FALSE(queue.HasValues());
    }
    SerializationStream wrongKind(false, ArrayValue::Of(0, {Value("3"), Value(int32_t(1))}));
    StreamSampleQueue queue(10);
    // A count of the wrong kind gives a type error, distinct from the range error for a count that
    // does not fit.
    EXPECT_THROW(queue.ReadFrom(wrongKind), StreamTypeError);
}

// A queue that never sampled writes a header its own reader takes: no values.
TEST(StreamSampleQueue, AnEmptyQueueTravelsAndReadsBackEmpty)
{
    StreamSampleQueue sender(10);
    SerializationStream out(true);
    sender.WriteTo(out);
    SerializationStream in(false, out.ToArray());
    StreamSampleQueue receiver(10);
    EXPECT_NO_THROW(receiver.ReadFrom(in));
    EXPECT_FALSE(receiver.HasValues());
    // Both header values are consumed, so data written behind an empty queue would be read from
    // the right place.
    EXPECT_EQ(in.ReadPosition(), 2);
}

TEST(RoomValueHelpers, MergeStripAndText)
{
    KeyValueTable target;
    target.SetItem(Value("a"), Value(int32_t(1)));
    KeyValueTable added;
    added.SetItem(Value(uint8_t(255)), Value("nick"));
    added.SetItem(Value("a"), Value(int32_t(2)));
    added.SetItem(Value("b"), Value());

    MergeTextKeys(&target, &added);
    EXPECT_FALSE(target.ContainsKey(Value(uint8_t(255))));
    EXPECT_EQ(target.GetItem(Value("a")), Value(int32_t(2)));
    // The byte key is left out, while b counts although its value is null. A null table gives an
    // empty result and not a null one.
    EXPECT_EQ(TextKeysOnly(&added)->Count(), 2u);
    EXPECT_EQ(TextKeysOnly(nullptr)->Count(), 0u);

    DropNullValues(&target);
    EXPECT_EQ(target.Count(), 1u);
    KeyValueTable allNull;
    allNull.SetItem(Value("x"), Value());
    allNull.SetItem(Value(int32_t(3)), Value());
    // With all entries null, the table has to be emptied completely, which would catch a removal
    // loop that skips entries while erasing.
    DropNullValues(&allNull);
    EXPECT_EQ(allNull.Count(), 0u);

    // Merging a table into itself or merging null leaves it unchanged.
    MergeAll(&target, &target);
    MergeAll(&target, nullptr);
    EXPECT_EQ(target.Count(), 1u);
    MergeAll(&target, &added);
    // Unlike MergeTextKeys, this takes the byte key as well, and it keeps the null under b: a, b
    // and 255 make three.
    EXPECT_EQ(target.Count(), 3u);

    const std::vector<int32_t> numbers = {2, 5, 9};
    EXPECT_TRUE(ContainsInt(&numbers, 9));
    EXPECT_FALSE(ContainsInt(&numbers, 4));
    EXPECT_FALSE(ContainsInt(nullptr, 0));

    // The cast gives the null pointer the array type, so the call selects the array form of
    // FullText.
    EXPECT_EQ(FullText(static_cast<const ArrayValue*>(nullptr)), "null");
    EXPECT_NE(FullText(ArrayValue::Of(0, {Value(), Value(int32_t(1))}).get()).find("null"), std::string::npos);
}
