/*
 * Stores small structs as a type tree plus bytes, then reads them back through SafeBinaryRead into
 * structs that may have other fields, orders, types, names or versions. A struct's single
 * templated Transfer serves both directions, so the field names and types it passes form the
 * stored layout on the way out and the lookup requests on the way in. Most tests go through Store
 * and ReadInto; where no struct can produce the wanted layout, the tree is built or patched by
 * hand. Corrupt input is made by overwriting or shortening the bytes while the tree stays as it
 * was. The last part does the same with engine objects, which write and read themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/Tests/StoredLayoutTestSupport.h"

namespace
{
using Stored = StoredLayout;

// Takes the value by non-const reference because Transfer is not a const method: the same member
// function writes the fields here and assigns them when reading. The type name becomes part of the
// layout, so a test passes the same name to ReadInto.
template<class T>
Stored Store(T& value, const char* typeName)
{
    Stored s;
    StoreLayout(s, value, typeName);
    return s;
}

// Init has to come first, since it hands the reader the tree and bytes that TransferRoot then
// walks. The caller owns the reader, so it can ask for HasReadError once the value has been
// filled.
template<class T>
SafeBinaryRead& ReadInto(SafeBinaryRead& reader, const Stored& s, T& value, const char* typeName, uint32_t flags = 0)
{
    reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), flags);
    reader.TransferRoot(value, typeName);
    return reader;
}

// Two floats with no padding make eight bytes per element, a size the array count checks in the
// corrupt data test depend on. GetTypeString supplies the type name where a Point is nested in
// another layout and no caller passes one.
struct Point
{
    float x = 0, y = 0;
    static const char* GetTypeString() { return "Point"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(x, "x"); t.Transfer(y, "y"); }
};

// The layout as it was written...
struct RecordV1
{
    // Being first, this field takes bytes 0 to 3, so the count of the text starts at byte 4. The
    // corrupt data test overwrites that count by its offset, so moving either field means changing
    // the offset there.
    int32_t a = 0;
    core::string text;
    bool flag = false;
    dynamic_array<core::string> names;
    dynamic_array<Point> points;
    int16_t retired = 0;
    float b = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(a, "a");
        t.Transfer(text, "text");
        t.Transfer(flag, "flag");
        // The flag is a single byte, so the stream is padded to the next multiple of four before
        // the names' count. The two-byte retired field is followed by an Align for the same
        // reason.
        t.Align();
        t.Transfer(names, "names");
        t.Transfer(points, "points");
        t.Transfer(retired, "retired");
        t.Align();
        t.Transfer(b, "b");
    }
};

// ... and as the code reads it today: other order, a new field, a dropped one.
struct RecordV2
{
    // Read first although it is stored last, so the lookup has to get past every other stored
    // field, variable-size ones included, and then find the earlier ones again. The defaults here
    // differ from the values in MakeV1, so a field that was not read shows up in the comparison.
    float b = -1;
    dynamic_array<Point> points;
    int32_t added = 77;
    dynamic_array<core::string> names;
    bool flag = false;
    core::string text;
    int32_t a = -1;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        t.Transfer(b, "b");
        t.Transfer(points, "points");
        t.Transfer(added, "added");
        t.Transfer(names, "names");
        t.Transfer(flag, "flag");
        t.Align();
        t.Transfer(text, "text");
        t.Transfer(a, "a");
    }
};

// Stored under the same type name as Without in the absent array test, so what differs between the
// two layouts is the field itself and not the name of the root.
struct WithArray
{
    dynamic_array<int32_t> values;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(values, "values"); }
};
struct Without
{
    int32_t other = 3;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(other, "other"); }
};

// The string in front of the values has a length known from its stored count alone. Reading this
// layout into OnlyValues makes the reader interpret that count just to find where the array
// begins.
struct Arrays
{
    core::string skipped;
    dynamic_array<uint16_t> values;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(skipped, "skipped"); t.Transfer(values, "values"); }
};
struct OnlyValues
{
    dynamic_array<uint16_t> values;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(values, "values"); }
};

// The renamed field is written second, so a reader that took the first int32 in the data would get
// m_Other, which is 0, and not the colour.
struct Old
{
    int32_t m_Color = 0;
    int32_t m_Other = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(m_Other, "m_Other"); t.Transfer(m_Color, "m_Color"); }
};
struct Current
{
    int32_t m_ColorFilter = -1;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(m_ColorFilter, "m_ColorFilter"); }
};

// Declares version 3 in code and records what the reader says about the stored version. The
// answers are kept in plain fields that are not transferred, so they don't alter the layout.
struct Versioned
{
    int32_t v = 0;
    bool current = false, isTwo = false, atMostThree = false, readV = false;
    template<class TransferFunction>
    void Transfer(TransferFunction& t)
    {
        // The requires test lets this one Transfer compile with transfer functions that have no
        // DeclareVersion; for those the call is dropped. The declaration comes before the version
        // queries, because IsCurrentVersion compares against the number declared here.
        if constexpr (requires { t.DeclareVersion(3); })
            t.DeclareVersion(3);
        // Decided at compile time, so a transfer function that writes or builds a tree need not
        // offer the version queries. In an object that was only stored, these three flags keep
        // their false defaults.
        if constexpr (TransferFunction::IsReading())
        {
            current = t.IsCurrentVersion();
            isTwo = t.StoredVersionIs(2);
            atMostThree = t.StoredVersionAtMost(3);
        }
        t.Transfer(v, "v");
        // Must directly follow the transfer of v, since the answer is about the most recent
        // property. Another transfer in between would change what it reports.
        readV = t.DidReadLastProperty();
    }
};

// Wraps one value of a chosen type as the field "v". The member has no initialiser, so callers
// brace-initialise it: with a starting value, or with an array that names its allocator.
template<class T>
struct Holder
{
    T v;
    template<class TransferFunction>
    void Transfer(TransferFunction& t) { t.Transfer(v, "v"); }
};

// The values cover the awkward cases: a string whose eight characters need no padding, an empty
// string between two others, "three!" whose six characters do need padding, and negative numbers.
// None of the scalar values equals its default in either record.
RecordV1 MakeV1()
{
    RecordV1 v;
    v.a = 123456;
    v.text = "tolerant";
    v.flag = true;
    v.names.push_back(core::string("one"));
    v.names.push_back(core::string(""));
    v.names.push_back(core::string("three!"));
    v.points.push_back(Point{1.5f, -2});
    v.points.push_back(Point{3, 4});
    v.retired = -5;
    v.b = 9.25f;
    return v;
}

TEST(SafeBinaryRead, SameLayoutReadsBackEveryField)
{
    RecordV1 source = MakeV1();
    Stored s = Store(source, "Record");
    RecordV1 copy;
    SafeBinaryRead reader;
    ReadInto(reader, s, copy, "Record");
    EXPECT_EQ(source.a, copy.a);
    EXPECT_EQ(source.text, copy.text);
    EXPECT_TRUE(copy.flag);
    ASSERT_EQ(3u, copy.names.size());
    EXPECT_EQ(core::string("three!"), copy.names[2]);
    ASSERT_EQ(2u, copy.points.size());
    EXPECT_EQ(-2.0f, copy.points[0].y);
    EXPECT_EQ(-5, copy.retired);
    EXPECT_EQ(9.25f, copy.b);
    EXPECT_FALSE(reader.HasReadError());
}

// Fields are matched by name, so the order of V2 does not matter. The stored "retired" has no
// taker and must be stepped over, while "added" has no stored counterpart and keeps its 77.
TEST(SafeBinaryRead, ReorderedAddedAndDroppedFields)
{
    RecordV1 source = MakeV1();
    Stored s = Store(source, "Record");
    RecordV2 target;
    SafeBinaryRead reader;
    ReadInto(reader, s, target, "Record");
    EXPECT_EQ(9.25f, target.b);
    EXPECT_EQ(77, target.added); // absent: untouched
    EXPECT_EQ(123456, target.a);
    EXPECT_EQ(core::string("tolerant"), target.text);
    EXPECT_TRUE(target.flag);
    ASSERT_EQ(3u, target.names.size());
    EXPECT_EQ(core::string("one"), target.names[0]);
    EXPECT_EQ(core::string(""), target.names[1]);
    EXPECT_EQ(core::string("three!"), target.names[2]);
    ASSERT_EQ(2u, target.points.size());
    EXPECT_EQ(1.5f, target.points[0].x);
    EXPECT_EQ(4.0f, target.points[1].y);
    EXPECT_FALSE(reader.HasReadError());
}

TEST(SafeBinaryRead, AbsentArrayIsKeptAndEmptyArrayClears)
{
    Without without;
    Stored absent = Store(without, "R");
    WithArray empty;
    Stored present = Store(empty, "R");

    // Both reads use the same target. The first layout has no "values", so the two elements
    // survive; the second has the field with a count of 0, which is real data and empties the
    // array.
    WithArray target;
    target.values.push_back(1);
    target.values.push_back(2);
    SafeBinaryRead r1;
    ReadInto(r1, absent, target, "R");
    EXPECT_EQ(2u, target.values.size());
    SafeBinaryRead r2;
    ReadInto(r2, present, target, "R");
    EXPECT_EQ(0u, target.values.size());
}

// A stored object with one field "v" of a given type and bytes.
Stored StoreOneField(const char* storedType, const std::vector<uint8_t>& value)
{
    Stored s;
    s.tree.Root().SetName("Base");
    s.tree.Root().SetTypeName("Holder");
    // The root has the field as its single child, so both nodes carry the same byte size.
    s.tree.Root().GetNodeMutable().m_ByteSize = int32_t(value.size());
    const TypeTreeCursor v = s.tree.At(s.tree.AddChild(0));
    v.SetName("v");
    v.SetTypeName(storedType);
    v.GetNodeMutable().m_ByteSize = int32_t(value.size());
    for (uint8_t b : value)
        s.bytes.push_back(b);
    return s;
}

// Copies the value in the machine's own byte order, which is what the reader expects when
// kSwapEndianess is not set.
template<class T>
std::vector<uint8_t> Bytes(T value)
{
    std::vector<uint8_t> out(sizeof(T));
    std::memcpy(out.data(), &value, sizeof(T));
    return out;
}

// The expected type is deduced from the initial value, so the literal's type matters: 0.0f asks
// for a float, 0.0 for a double. Where a conversion should happen, the initial value differs from
// the expected one; where none should, getting the initial value back is the proof.
template<class T>
T ReadOneField(const Stored& s, T initial, uint32_t flags = 0)
{
    Holder<T> holder{initial};
    SafeBinaryRead reader;
    ReadInto(reader, s, holder, "Holder", flags);
    return holder.v;
}

TEST(SafeBinaryRead, StoredTypesAreConverted)
{
    EXPECT_EQ(3.0f, ReadOneField(StoreOneField("int", Bytes(int32_t(3))), 0.0f));
    EXPECT_EQ(2.5, ReadOneField(StoreOneField("float", Bytes(2.5f)), 0.0));
    EXPECT_EQ(0.5f, ReadOneField(StoreOneField("double", Bytes(0.5)), 0.0f));
    EXPECT_TRUE(ReadOneField(StoreOneField("UInt8", Bytes(uint8_t(7))), false));
    EXPECT_FALSE(ReadOneField(StoreOneField("int", Bytes(int32_t(0))), true));
    // Sign extension by the stored type, truncation to the expected one.
    EXPECT_EQ(int64_t(-2), ReadOneField(StoreOneField("SInt16", Bytes(int16_t(-2))), int64_t(0)));
    // Holds the same bits, 0xFFFE, as the SInt16 case of -2 above. The stored type alone decides
    // between sign and zero extension: -2 there, 65534 here.
    EXPECT_EQ(int64_t(65534), ReadOneField(StoreOneField("UInt16", Bytes(uint16_t(65534))), int64_t(0)));
    // Narrowing keeps the low bits and does not clamp: 0x1234 becomes 0x34, and in the next case
    // 64 set bits become 32 set bits, which an int32 reads as -1.
    EXPECT_EQ(uint8_t(0x34), ReadOneField(StoreOneField("int", Bytes(int32_t(0x1234))), uint8_t(0)));
    EXPECT_EQ(int32_t(-1), ReadOneField(StoreOneField("UInt64", Bytes(uint64_t(~0ull))), int32_t(0)));
    // No converter from a string: the value is kept.
    EXPECT_EQ(42, ReadOneField(StoreOneField("string", Bytes(int32_t(0))), int32_t(42)));
    // Without a registered pair the field keeps its value too.
    EXPECT_EQ(1.25f, ReadOneField(StoreOneField("SInt64", Bytes(int64_t(9))), 1.25f));
}

// Steps into the fields by hand, so the converter that EnterField offers can be checked and called
// directly. A stored -1 means no type at either width, and the unsigned 0xFFFF counts as -1 too,
// not as class 65535.
TEST(SafeBinaryRead, ClassIDsConvertToTypeRecords)
{
    struct Case { const char* storedType; std::vector<uint8_t> bytes; bool expectNull; };
    const Case cases[] = {
        {"SInt16", Bytes(int16_t(-1)), true},
        {"UInt16", Bytes(uint16_t(0xFFFF)), true},
        {"int", Bytes(int32_t(-1)), true},
        {"int", Bytes(int32_t(kClassGameObject)), false},
        {"unsigned int", Bytes(uint32_t(kClassGameObject)), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.storedType);
        Stored s = StoreOneField(c.storedType, c.bytes);
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), s.bytes.size(), 0);
        ConversionFunction converter = nullptr;
        // The root must be entered before its child "v" can be looked up. The second call finds
        // the field by name but reports a type mismatch, and it is in that case that the converter
        // is filled in.
        ASSERT_EQ(kFieldFound, reader.EnterField("Base", "Holder", &converter, kIgnoreTypeName));
        ASSERT_EQ(kFieldTypeMismatch, reader.EnterField("v", "Type*", &converter, 0));
        ASSERT_NE(nullptr, converter);
        // Starts as a non-null pointer that is no type record, so a null result shows that the
        // converter wrote it. It is compared but not dereferenced in the null cases.
        const TypeRecord* record = reinterpret_cast<const TypeRecord*>(&reader);
        EXPECT_TRUE(converter(&record, reader));
        if (c.expectNull)
            EXPECT_EQ(nullptr, record);
        else
        {
            ASSERT_NE(nullptr, record);
            EXPECT_EQ(int32_t(kClassGameObject), record->classID);
        }
    }
}

TEST(SafeBinaryRead, ByteSwapping)
{
    // A big-endian float 1.0.
    EXPECT_EQ(1.0f, ReadOneField(StoreOneField("float", {0x3F, 0x80, 0x00, 0x00}), 0.0f, kSwapEndianess));
    // Swapped before conversion.
    EXPECT_EQ(258.0f, ReadOneField(StoreOneField("int", {0, 0, 1, 2}), 0.0f, kSwapEndianess));

    // Counts and elements of arrays, skipping over a swapped variable-size field.
    Arrays source;
    // Five characters make the string take 4 + 5 + 3 = 12 bytes, so the array count sits at byte
    // 12 and the two values at bytes 16 and 18. The swaps below use these offsets, so another
    // string length would move them.
    source.skipped = "abcde";
    source.values.push_back(0x0102);
    source.values.push_back(0x0304);
    Stored s = Store(source, "A");
    // Make the stream big-endian: the two counts and the two values.
    auto swap32 = [&](size_t at) { std::swap(s.bytes[at], s.bytes[at + 3]); std::swap(s.bytes[at + 1], s.bytes[at + 2]); };
    swap32(0);      // string length 5, then 5 bytes and 3 of padding
    swap32(12);     // array count
    std::swap(s.bytes[16], s.bytes[17]);
    std::swap(s.bytes[18], s.bytes[19]);
    OnlyValues target;
    SafeBinaryRead reader;
    ReadInto(reader, s, target, "A", kSwapEndianess);
    // Both values have two different bytes, so a missed swap would show: 0x0102 would come back as
    // 0x0201. A string count left unswapped would put the reader in the wrong place before it even
    // reached the array.
    ASSERT_EQ(2u, target.values.size());
    EXPECT_EQ(0x0102, target.values[0]);
    EXPECT_EQ(0x0304, target.values[1]);
}

TEST(SafeBinaryRead, RenamedFieldsAreFoundUnderTheirOldName)
{
    // Renames stay registered for the whole program: a type name of its own
    // per run keeps the test repeatable.
    static int s_Run = 0;
    const std::string light = "TestLightForRename" + std::to_string(++s_Run);
    Old old;
    old.m_Color = 0x00FF00;
    Stored s = Store(old, light.c_str());

    // Unknown rename: absent.
    Current before;
    SafeBinaryRead r0;
    ReadInto(r0, s, before, light.c_str());
    EXPECT_EQ(-1, before.m_ColorFilter);

    // Registered after the first read on purpose: the same stored data gives -1 before this call
    // and the colour after it, so the rename is what makes the difference.
    RegisterFieldRename(light.c_str(), "m_Color", "m_ColorFilter");
    Current after;
    SafeBinaryRead r1;
    ReadInto(r1, s, after, light.c_str());
    EXPECT_EQ(0x00FF00, after.m_ColorFilter);

    // The rename belongs to its type only.
    Stored other = Store(old, "SomeOtherTypeForRename");
    Current unrelated;
    SafeBinaryRead r2;
    ReadInto(r2, other, unrelated, "SomeOtherTypeForRename");
    EXPECT_EQ(-1, unrelated.m_ColorFilter);

    // A reader's own table is consulted as well.
    TransferNameConversions local;
    local.Add("SomeOtherTypeForRename", "m_Color", "m_ColorFilter");
    SafeBinaryRead r3;
    r3.Init(other.tree.Root(), other.bytes.data(), other.bytes.size(), 0);
    r3.SetNameConversions(&local);
    r3.TransferRoot(unrelated, "SomeOtherTypeForRename");
    EXPECT_EQ(0x00FF00, unrelated.m_ColorFilter);
}

TEST(SafeBinaryRead, CorruptDataIsReadSafely)
{
    RecordV1 source = MakeV1();
    Stored s = Store(source, "Record");
    {
        // A huge count for the first string: the string is left alone, reading goes on.
        Stored bad = s;
        // Goes over the count at byte 4, right behind the field a. The value is positive as an
        // int32 but far larger than the data, so the test is about the size limit and not about a
        // negative count.
        const int32_t huge = 0x7FFFFFF0;
        std::memcpy(bad.bytes.data() + 4, &huge, 4);
        RecordV1 target;
        target.text = "kept";
        SafeBinaryRead reader;
        LogCapture log;
        ReadInto(reader, bad, target, "Record");
        EXPECT_EQ(core::string("kept"), target.text);
        EXPECT_EQ(123456, target.a);
        EXPECT_TRUE(reader.HasReadError());
    }
    {
        // Cut short: what lies beyond the bytes reads as zero.
        RecordV1 target;
        // Eight bytes cover a and the count of the text, but none of its characters. The 5 turns
        // into 0, which sets truncation apart from a field missing in the tree: that one would
        // have kept its 5.
        target.b = 5;
        SafeBinaryRead reader;
        reader.Init(s.tree.Root(), s.bytes.data(), 8, 0);
        reader.TransferRoot(target, "Record");
        EXPECT_EQ(123456, target.a);
        EXPECT_EQ(0.0f, target.b);
        EXPECT_TRUE(reader.HasReadError());
    }
    {
        // A count of structured elements that the object's size allows, but the data
        // holds two: the array ends at the element that reached the end.
        Holder<dynamic_array<core::string>> names{dynamic_array<core::string>(kMemTempAlloc)};
        // Two characters plus padding make each string eight bytes, so the object is 4 + 8 + 8 =
        // 20 bytes long. With the count raised to 4, the third element starts exactly at the end
        // and reads as an empty string.
        names.v.push_back(core::string("ab"));
        names.v.push_back(core::string("cd"));
        Stored bad = Store(names, "Holder");
        const int32_t count = 4; // each string takes at least its count's four bytes: 16 fit
        std::memcpy(bad.bytes.data(), &count, 4);
        Holder<dynamic_array<core::string>> target{dynamic_array<core::string>(kMemTempAlloc)};
        SafeBinaryRead reader;
        ReadInto(reader, bad, target, "Holder");
        EXPECT_TRUE(reader.HasReadError());
        // A lower bound is enough to make the index 2 below valid; the exact length at which the
        // array stops is left open.
        ASSERT_GE(target.v.size(), 3u);
        EXPECT_EQ(core::string("cd"), target.v[1]);
        EXPECT_EQ(core::string(""), target.v[2]);
    }
    {
        // A count that the object's bytes cannot hold at the elements' fixed size
        // (a 20-byte object, points of 8 bytes: a count of 3 or of the object's
        // size): refused before any element is made.
        Holder<dynamic_array<Point>> points{dynamic_array<Point>(kMemTempAlloc)};
        points.v.push_back(Point{1, 2});
        points.v.push_back(Point{3, 4});
        const Stored stored = Store(points, "Holder");
        // After the count 16 bytes remain, room for two points. Three need 24 and are just over
        // the limit; 20 points need 160, yet a check of the count against the object's byte size
        // alone would let 20 through.
        for (int32_t count : {3, int32_t(stored.bytes.size())})
        {
            SCOPED_TRACE(count);
            Stored bad = stored;
            std::memcpy(bad.bytes.data(), &count, 4);
            Holder<dynamic_array<Point>> target{dynamic_array<Point>(kMemTempAlloc)};
            // One element put in beforehand shows that a refused count leaves the array as it was:
            // neither cleared nor resized.
            target.v.push_back(Point{7, 7});
            SafeBinaryRead reader;
            LogCapture log;
            ReadInto(reader, bad, target, "Holder");
            EXPECT_TRUE(reader.HasReadError());
            EXPECT_TRUE(log.Contains("Stored array size"));
            ASSERT_EQ(1u, target.v.size());
            EXPECT_EQ(7.0f, target.v[0].x);
        }
        // The same data with its true count of 2 fills the limit exactly, 2 * 8 = 16 bytes, and
        // must be accepted. This catches a check that is too strict by one.
        Holder<dynamic_array<Point>> target{dynamic_array<Point>(kMemTempAlloc)};
        SafeBinaryRead reader;
        ReadInto(reader, stored, target, "Holder");
        EXPECT_FALSE(reader.HasReadError());
        ASSERT_EQ(2u, target.v.size());
        EXPECT_EQ(4.0f, target.v[1].y);
    }
}

TEST(SafeBinaryRead, SkippingAnArrayOfEmptyElementsStopsAtOnce)
{
    // Before the known field "v", a stored field the reader does not know: an
    // array claiming 2^31 - 1 elements that hold no bytes, or whose element size
    // is negative (a step backwards on every element).
    struct Case { int32_t elementSize; uint32_t elementMeta; };
    const Case cases[] = {{-1, 0}, {-8, kAlignBytesFlag}, {INT32_MIN, kAlignBytesFlag}, {-2, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.elementSize);
        Stored s;
        s.tree.Root().SetName("Base");
        s.tree.Root().SetTypeName("Holder");
        s.tree.Root().GetNodeMutable().m_ByteSize = -1;
        auto add = [&](int32_t parent, const char* name, const char* type, int32_t byteSize) {
            const TypeTreeCursor n = s.tree.At(s.tree.AddChild(parent));
            n.SetName(name);
            n.SetTypeName(type);
            n.GetNodeMutable().m_ByteSize = byteSize;
            return n;
        };
        // Builds the nesting of a stored array: the field, an Array node carrying the array flag,
        // and under it the count followed by the element description. A byte size of -1 marks the
        // nodes whose length is not fixed.
        const TypeTreeCursor skipped = add(0, "skipped", "vector", -1);
        const TypeTreeCursor array = add(skipped.GetIndex(), "Array", "Array", -1);
        array.GetNodeMutable().m_TypeFlags = kTypeTreeNodeIsArray;
        add(array.GetIndex(), "size", "int", 4);
        add(array.GetIndex(), "data", "Empty", c.elementSize).GetNodeMutable().m_MetaFlag = c.elementMeta;
        add(0, "v", "int", 4);
        // The stream is just the claimed count and then the value of v. Reading 77 therefore
        // requires the skip to end at byte 4, directly behind the count, whatever the element size
        // says. Going through the elements one at a time would take over two thousand million
        // steps.
        for (int32_t word : {0x7FFFFFFF, 77})
        {
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&word);
            s.bytes.insert(s.bytes.end(), b, b + 4);
        }
        EXPECT_EQ(77, ReadOneField<int32_t>(s, 0));
    }
}

TEST(SafeBinaryRead, VersionsAndLastProperty)
{
    Versioned source;
    source.v = 8;
    Stored s = Store(source, "V");
    // Set on the tree after storing, so the data claims version 2 while Transfer declares 3. Hence
    // it is not current, it is version 2, and it is at most 3.
    s.tree.Root().GetNodeMutable().m_Version = 2;
    Versioned target;
    SafeBinaryRead reader;
    ReadInto(reader, s, target, "V");
    EXPECT_EQ(8, target.v);
    EXPECT_FALSE(target.current);
    EXPECT_TRUE(target.isTwo);
    EXPECT_TRUE(target.atMostThree);
    EXPECT_TRUE(target.readV);

    // Renaming the stored node leaves the bytes intact but makes the lookup of "v" fail, so
    // DidReadLastProperty has to answer false.
    s.tree.Root().FirstChild().SetName("w");
    Versioned missing;
    SafeBinaryRead r2;
    ReadInto(r2, s, missing, "V");
    EXPECT_FALSE(missing.readV);
}

// --- engine objects

class SafeBinaryReadObjectTest : public ObjectModelTest
{
};

// The tree and the bytes come from the same source object, so they describe each other, and the
// copy is then filled from these two alone. The reference is compared by instance ID, with the
// object it points to still alive.
TEST_F(SafeBinaryReadObjectTest, ObjectReadsWhatItsTreeDescribes)
{
    TestOtherObject* other = Object::Produce<TestOtherObject>();
    TestDerivedObject* source = Object::Produce<TestDerivedObject>();
    source->m_Value = -7;
    source->m_Text = "object text";
    source->m_Ref = PPtr<Object>(other);
    source->m_Numbers = {4, 5, 6, 7};
    source->m_Extra = 2.5f;

    TypeTree tree;
    TypeTreeBuilder builder(tree, 0, source, source->GetTypeRecord()->size);
    source->BuildTypeTree(builder);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);

    TestDerivedObject* copy = Object::Produce<TestDerivedObject>();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    copy->ReadSafeBinary(reader);
    EXPECT_EQ(-7, copy->m_Value);
    EXPECT_EQ(core::string("object text"), copy->m_Text);
    EXPECT_EQ(other->GetInstanceID(), copy->m_Ref.GetInstanceID());
    ASSERT_EQ(4u, copy->m_Numbers.size());
    EXPECT_EQ(7, copy->m_Numbers[3]);
    EXPECT_EQ(2.5f, copy->m_Extra);
    EXPECT_FALSE(reader.HasReadError());

    // A base-class object reads the fields it knows from the derived one's data.
    TestBaseObject* base = Object::Produce<TestBaseObject>();
    // A second reader starts over from the root on the same tree and bytes. The base object asks
    // for fewer fields, and what the derived class added is passed over by name, just like a
    // dropped field.
    SafeBinaryRead baseReader;
    baseReader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    base->ReadSafeBinary(baseReader);
    EXPECT_EQ(-7, base->m_Value);
    EXPECT_EQ(4u, base->m_Numbers.size());

    // The casts give the list one element type, which a braced list in a range-based for needs.
    // The objects are deleted after the last comparison, because the checks above still read from
    // them.
    for (Object* o : {static_cast<Object*>(copy), static_cast<Object*>(base), static_cast<Object*>(source),
             static_cast<Object*>(other)})
        DeleteObjectAndUnregister(o);
}
}
