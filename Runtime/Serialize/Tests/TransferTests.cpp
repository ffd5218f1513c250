/*
 * Checks the binary serialization layer by writing objects and raw bytes into memory buffers,
 * reading them back and comparing fields, error state and reader position. The same Transfer
 * templates are also run with remap transfers, which replace or collect instance IDs instead of
 * moving bytes. Objects made through the fixture's Make are listed in created and deleted in
 * TearDown, so a test that deletes one itself has to take it off that list. The flags given to
 * writer and reader have to agree, because they decide how a reference is stored.
 */
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializationCaching/MemoryCacherReadBlocks.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// Adds no field of its own, so its stored form is what NamedObject writes and the size check on
// the name test needs no other bytes counted.
class TestNamedObject : public NamedObject
{
    DECLARE_OBJECT_CLASS(TestNamedObject, NamedObject)
public:
    TestNamedObject(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
};

// The defaults are the opposite of what the test's bytes should give, so a field that the read
// skipped would be noticed.
struct Flags
{
    bool first = false;
    bool second = true;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(first, "first");
        transfer.Transfer(second, "second");
    }
};

// Has a Transfer of its own, so an array of it is read element by element, and each element takes
// four stored bytes.
struct Wrapped
{
    int32_t value = 0;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(value, "value"); }
};

// Gives the remap transfer a structure to descend into whose single field is an ImmediatePtr.
struct ImmediateHolder
{
    ImmediatePtr<TestBaseObject> target;
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.Transfer(target, "target"); }
};
}

// Placed between two blocks of the unnamed namespace, at file scope; the class is still visible
// here because members of an unnamed namespace can be named from the enclosing scope.
IMPLEMENT_OBJECT_CLASS_WITH_BASE(TestNamedObject, 900004, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(TestNamedObject)

namespace
{
class TransferTest : public ObjectModelTest
{
protected:
    // googletest builds a new fixture object for each test, so the list is not cleared here. An
    // entry already deleted by a test would be deleted a second time.
    void TearDown() override
    {
        for (Object* o : created)
            DeleteObjectAndUnregister(o);
    }
    // The fixture keeps ownership: the pointer is recorded before it is returned, so the object is
    // deleted even when an ASSERT leaves the test early.
    template<class T>
    T* Make()
    {
        T* o = Object::Produce<T>();
        created.push_back(o);
        return o;
    }
    std::vector<Object*> created;
};

TEST_F(TransferTest, BinaryWriteAndReadRoundTrip)
{
    TestOtherObject* other = Make<TestOtherObject>();
    TestDerivedObject* source = Make<TestDerivedObject>();
    source->m_Value = -7;
    source->m_Text = "hello, transfer";
    // The referenced object has no file identity, and flags 0 leave out
    // kReadWriteFromSerializedFile, so the reference has to come back by way of the live object's
    // instance ID.
    source->m_Ref = PPtr<Object>(other);
    source->m_Numbers = {1, 2, 3};
    source->m_Extra = 2.5f;

    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    SequentialBinaryWrite writer(buffer, 0);
    source->WriteBinary(writer);
    // The text has 15 characters; with its 4-byte length it takes 19 bytes, and padding has to
    // bring that to 20.
    EXPECT_EQ(buffer.size() % 4, 0u);

    TestDerivedObject* copy = Make<TestDerivedObject>();
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    copy->ReadBinary(reader);
    EXPECT_FALSE(reader.HasError());
    // Stopping exactly at the end shows that reading consumed what writing produced; a field
    // handled on one side alone would shift this position.
    EXPECT_EQ(reader.GetPosition(), buffer.size());
    EXPECT_EQ(copy->m_Value, -7);
    EXPECT_STREQ(copy->m_Text.c_str(), "hello, transfer");
    EXPECT_EQ(copy->m_Ref.Get(), other);
    ASSERT_EQ(copy->m_Numbers.size(), 3u);
    EXPECT_EQ(copy->m_Numbers[2], 3);
    EXPECT_EQ(copy->m_Extra, 2.5f);
}

// A bool object may only hold 0 or 1: any other stored byte reads as true.
TEST_F(TransferTest, StoredBoolBytesReadAsZeroOrOne)
{
    // The two bools use the first two bytes, 2 and 0. The value 2 is the interesting one, since
    // copying it unchanged would leave a bool with an invalid representation.
    const uint8_t stored[] = {2, 0, 0, 0};
    Flags flags;
    SequentialBinaryRead reader(stored, sizeof(stored), 0);
    SerializeTraits<Flags>::Transfer(flags, reader);
    uint8_t bytes[2];
    // The bytes of the bools are inspected rather than their values: a bool holding 2 could still
    // pass a plain truth check, because the compiler may assume 0 or 1.
    std::memcpy(&bytes[0], &flags.first, 1);
    std::memcpy(&bytes[1], &flags.second, 1);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 0);
}

TEST_F(TransferTest, TruncatedOrCorruptInputFailsSafely)
{
    TestDerivedObject* source = Make<TestDerivedObject>();
    source->m_Text = "some text";
    source->m_Numbers = {4, 5, 6, 7};
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    SequentialBinaryWrite writer(buffer, 0);
    source->WriteBinary(writer);

    // The cuts cover no data at all, less than one 4-byte value, the middle, and a last field that
    // is one byte short. Each pass uses a new object and reader, so an error from one cut cannot
    // count for the next.
    for (size_t cut : {size_t(0), size_t(3), buffer.size() / 2, buffer.size() - 1})
    {
        TestDerivedObject* copy = Make<TestDerivedObject>();
        SequentialBinaryRead reader(buffer.data(), cut, 0);
        copy->ReadBinary(reader);
        EXPECT_TRUE(reader.HasError()) << cut;
    }

    // An array count larger than the data left.
    dynamic_array<uint8_t> bad(kMemTempAlloc);
    SequentialBinaryWrite w(bad, 0);
    // 2^30 elements of four bytes make 2^32 bytes, which is 0 in 32-bit arithmetic. A size check
    // done on a 32-bit product would let this count through.
    int32_t count = 1 << 30;
    w.TransferBasicData(count);
    dynamic_array<int32_t> numbers(kMemTempAlloc);
    SequentialBinaryRead r(bad.data(), bad.size(), 0);
    r.Transfer(numbers, "numbers");
    EXPECT_TRUE(r.HasError());
    EXPECT_TRUE(numbers.empty());

    // A count of structured elements that the bytes left allow at one byte each, but
    // the data holds two: the array ends at the element that reached the end.
    dynamic_array<uint8_t> lying(kMemTempAlloc);
    SequentialBinaryWrite lw(lying, 0);
    // The first value is the count, 8, and the other two are elements. Eight bytes remain after
    // the count, so one byte per element looks possible, although eight Wrapped values need 32.
    // Elements 0 and 1 read 11 and 22; element 2 finds no data, keeps 0 and ends the array at size
    // 3.
    for (int32_t value : {8, 11, 22})
        lw.TransferBasicData(value);
    dynamic_array<Wrapped> wrapped(kMemTempAlloc);
    SequentialBinaryRead lr(lying.data(), lying.size(), 0);
    lr.Transfer(wrapped, "wrapped");
    EXPECT_TRUE(lr.HasError());
    ASSERT_EQ(wrapped.size(), 3u);
    EXPECT_EQ(wrapped[0].value, 11);
    EXPECT_EQ(wrapped[1].value, 22);
    EXPECT_EQ(wrapped[2].value, 0);
}

// Strings read through 256-byte blocks: those inside a block are taken from it,
// those crossing a block's end go through the slow path; both read the same, with
// a reader of its own and with one kept from range to range.
TEST_F(TransferTest, StringsReadTheSameInsideABlockAndAcrossBlockEnds)
{
    // With a 4-byte length and padding to four, the 63-character string covers bytes 84 to 152 and
    // lies inside the first block, while the 200-character one covers 152 to 356 and crosses 256.
    // Those of 255, 256 and 300 characters do not fit in one block with their length, wherever
    // they start.
    const size_t lengths[] = {0, 1, 3, 15, 16, 17, 63, 200, 255, 256, 300, 5, 250, 7};
    std::vector<core::string> strings;
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    std::vector<size_t> starts;
    SequentialBinaryWrite writer(buffer, 0);
    for (size_t i = 0; i < sizeof(lengths) / sizeof(lengths[0]); ++i)
    {
        core::string s(kMemTempAlloc);
        // The letters depend on both the position and the string's index, so text from the wrong
        // string shows up. So does text that is one block off, because 256 is not a multiple of
        // 26.
        for (size_t c = 0; c < lengths[i]; ++c)
            s.push_back(char('a' + (c + i) % 26));
        starts.push_back(buffer.size());
        writer.Transfer(s, "s");
        strings.push_back(s);
    }
    // One more entry for the end lets starts[i + 1] - starts[i] give the stored size of the last
    // string too.
    starts.push_back(buffer.size());
    // Guards the premise of the test: with less data, few or no strings would cross a block end
    // and the slow path would go unchecked.
    ASSERT_GT(buffer.size(), 4u * MemoryCacheReader::kBlockSize);

    MemoryCacheReader blocks(buffer);
    {
        // One reader goes through all strings in sequence, so a wrong advance after one of them
        // spoils the next. Its scope ends before the lock count is checked.
        SequentialBinaryRead reader(blocks, 0, buffer.size(), 0);
        for (const core::string& expected : strings)
        {
            core::string s(kMemTempAlloc);
            reader.Transfer(s, "s");
            EXPECT_EQ(s, expected) << expected.size();
        }
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(reader.GetPosition(), buffer.size());
    }
    CachedReader kept;
    for (size_t i = 0; i < strings.size(); ++i)
    {
        // The range starts at an absolute offset in the cacher, and many start in the middle of a
        // block. The same CachedReader is passed to each new reader, so it arrives holding state
        // from the previous range.
        SequentialBinaryRead reader(kept, blocks, starts[i], starts[i + 1] - starts[i], 0);
        // Starts with text so that the zero-length string has to clear it; an empty start would
        // hide a read that leaves the target alone.
        core::string s("left over", kMemTempAlloc);
        reader.Transfer(s, "s");
        EXPECT_EQ(s, strings[i]) << strings[i].size();
        // EndRead gives the position in the whole buffer, not within the range, which is why it is
        // compared with the next start.
        EXPECT_EQ(reader.EndRead(), starts[i + 1]);
    }
    // The kept reader outlives the readers that used it and may still hold the last block, so it
    // has to let go before the count can be zero.
    kept.ReleaseBlock();
    EXPECT_EQ(blocks.GetLockCount(), 0);

    // A length that runs past the range: the empty string, and the reader latched.
    SequentialBinaryRead cut(blocks, starts[9], 100, 0);
    core::string s("left over", kMemTempAlloc);
    cut.Transfer(s, "s");
    EXPECT_TRUE(s.empty());
    EXPECT_TRUE(cut.HasError());
}

TEST_F(TransferTest, RemapReplacesReferencesInTheTableOnly)
{
    TestBaseObject* a = Make<TestBaseObject>();
    TestBaseObject* b = Make<TestBaseObject>();
    TestOtherObject* outside = Make<TestOtherObject>();
    TestBaseObject* holder = Make<TestBaseObject>();

    TempRemapTable table(kMemTempAlloc);
    // Keys are the old instance IDs and values the new ones, so a reference to a should become one
    // to b.
    table[a->GetInstanceID()] = b->GetInstanceID();
    RemapFunctorTempRemapTable functor(table);

    holder->m_Ref = PPtr<Object>(a);
    InstanceIDRemapTransfer remap(functor, true, kPerformObjectCopy | kSerializeGameRelease);
    holder->RemapInstanceIDs(remap);
    EXPECT_EQ(holder->m_Ref.GetInstanceID(), b->GetInstanceID());

    // This ID is not in the table and has to stay as it is, not turn into a null reference.
    holder->m_Ref = PPtr<Object>(outside);
    holder->RemapInstanceIDs(remap);
    EXPECT_EQ(holder->m_Ref.GetInstanceID(), outside->GetInstanceID());

    // Immediate references are resolved and class-tested as they are remapped.
    ImmediateHolder immediate;
    immediate.target = ImmediatePtr<TestBaseObject>(a);
    remap.Transfer(immediate, "holder");
    EXPECT_EQ(immediate.target.Get(), b);
    // The target is b by now, so the new entry leads to outside. That object is a TestOtherObject
    // and fails the class test for ImmediatePtr<TestBaseObject>, which leaves null.
    table[b->GetInstanceID()] = outside->GetInstanceID();
    remap.Transfer(immediate, "holder");
    EXPECT_EQ(immediate.target.Get(), nullptr);

    dynamic_array<int32_t> referenced(kMemTempAlloc);
    // The same RemapInstanceIDs walk serves to gather references: this functor records the IDs it
    // is shown. The holder still refers to outside from the step above, so one ID is expected.
    CollectInstanceIDsFunctor collect(referenced);
    InstanceIDRemapTransfer gather(collect, false, 0);
    holder->RemapInstanceIDs(gather);
    ASSERT_EQ(referenced.size(), 1u);
    EXPECT_EQ(referenced[0], outside->GetInstanceID());
}

TEST_F(TransferTest, FileReferencesRoundTripThroughThePersistentManager)
{
    TestBaseObject* target = Make<TestBaseObject>();
    GetPersistentManager().MakeObjectPersistent(target->GetInstanceID(), "test/level0", 42);
    EXPECT_TRUE(target->IsPersistent());
    // Both start at -1 so that the call has to write them. For the null ID further down they still
    // hold the nonzero results, which makes the two zeros meaningful.
    int32_t fileID = -1;
    int64_t pathID = -1;
    InstanceIDToFileIDAndPathID(target->GetInstanceID(), fileID, pathID);
    EXPECT_NE(fileID, 0);
    EXPECT_EQ(pathID, 42);
    EXPECT_EQ(FileIDAndPathIDToInstanceID(fileID, pathID), target->GetInstanceID());
    InstanceIDToFileIDAndPathID(0, fileID, pathID);
    EXPECT_EQ(fileID, 0);
    EXPECT_EQ(pathID, 0);

    TestBaseObject* holder = Make<TestBaseObject>();
    holder->m_Ref = PPtr<Object>(target);
    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    // With this flag a reference is stored as file ID and path ID instead of an instance ID, so
    // the reader below needs the same flag to turn the pair back into the target.
    SequentialBinaryWrite writer(buffer, kReadWriteFromSerializedFile);
    holder->WriteBinary(writer);
    TestBaseObject* copy = Make<TestBaseObject>();
    SequentialBinaryRead reader(buffer.data(), buffer.size(), kReadWriteFromSerializedFile);
    copy->ReadBinary(reader);
    EXPECT_EQ(copy->m_Ref.Get(), target);

    // A deleted persistent object is forgotten by the persistent manager.
    const int32_t id = target->GetInstanceID();
    // The object has to leave the fixture's list before it is deleted, or TearDown would delete it
    // again. Its ID was saved first because target dangles afterwards.
    created.erase(std::find(created.begin(), created.end(), target));
    DeleteObjectAndUnregister(target);
    GlobalObjectRef ident;
    EXPECT_FALSE(GetPersistentManager().InstanceIDToObjectRef(id, ident));
    // The reference is looked up when Get is called, so it gives null once the object is gone
    // instead of a stale pointer.
    EXPECT_EQ(copy->m_Ref.Get(), nullptr);
}

// A reference the reader was told before the read (a script component's
// script) reads as the plain read of the same bytes would: only the very
// reference, read from a file, takes the caller's object.
TEST_F(TransferTest, AKnownReferenceReadsAsThePlainReadOfTheSameBytes)
{
    TestBaseObject* target = Make<TestBaseObject>();
    TestBaseObject* other = Make<TestBaseObject>();
    // Both objects get path ID 42 but in different files, so a comparison of path IDs alone would
    // mistake one for the other.
    GetPersistentManager().MakeObjectPersistent(target->GetInstanceID(), "test/known0", 42);
    GetPersistentManager().MakeObjectPersistent(other->GetInstanceID(), "test/known1", 42);
    int32_t fileID = 0, otherFileID = 0;
    int64_t pathID = 0, otherPathID = 0;
    InstanceIDToFileIDAndPathID(target->GetInstanceID(), fileID, pathID);
    InstanceIDToFileIDAndPathID(other->GetInstanceID(), otherFileID, otherPathID);
    ASSERT_NE(fileID, otherFileID);
    struct Case
    {
        const char* what;
        int32_t storedFile;
        int64_t storedPath;
        bool fromFile;
        bool known;
    };
    // Each row after the first changes one thing about the known reference: the path ID becomes
    // 43, the file differs, both IDs are zero, or the bytes are the same but the flags do not say
    // that they come from a file.
    const Case cases[] = {
        {"the known reference", fileID, pathID, true, true},
        {"another object of its file", fileID, pathID + 1, true, false},
        {"the same path ID in another file", otherFileID, otherPathID, true, false},
        {"a null reference", 0, 0, true, false},
        {"the known bytes outside a file read", fileID, pathID, false, false},
    };
    for (const Case& c : cases)
    {
        // The stored form is a 4-byte file ID directly followed by an 8-byte path ID. A struct of
        // the two would usually have padding between them, so the parts are copied one by one.
        uint8_t bytes[12];
        std::memcpy(bytes, &c.storedFile, 4);
        std::memcpy(bytes + 4, &c.storedPath, 8);
        const uint32_t flags = c.fromFile ? uint32_t(kReadWriteFromSerializedFile) : 0u;
        // The plain read supplies the expected ID, so the test does not need to know what an
        // unknown pair such as path 43 resolves to.
        int32_t plainID = -1;
        {
            SequentialBinaryRead plain(bytes, sizeof(bytes), flags);
            plain.TransferPPtr(plainID);
        }
        SequentialBinaryRead reader(bytes, sizeof(bytes), flags);
        // The reader has to be told the pair, the instance ID and the object before the reference
        // is read.
        reader.SetKnownReference(fileID, pathID, target->GetInstanceID(), target);
        int32_t id = -1;
        // A null result says that the caller's object does not apply, not that the read failed;
        // the ID is set either way and compared below.
        Object* known = reader.TransferKnownPPtr(id);
        EXPECT_EQ(id, plainID) << c.what;
        EXPECT_EQ(known, c.known ? target : nullptr) << c.what;
        EXPECT_EQ(reader.GetPosition(), sizeof(bytes)) << c.what;
    }
}

TEST_F(TransferTest, NamedObjectKeepsAndSerialisesItsName)
{
    TestNamedObject* named = Make<TestNamedObject>();
    EXPECT_STREQ(named->GetName(), "");
    named->SetName("Crate");
    const char* first = named->GetName();
    named->SetName("Crate");
    // Compares addresses, not text: setting an equal name must keep the existing string, so a
    // pointer obtained earlier stays valid.
    EXPECT_EQ(named->GetName(), first);
    EXPECT_STREQ(named->GetName(), "Crate");

    dynamic_array<uint8_t> buffer(kMemTempAlloc);
    SequentialBinaryWrite writer(buffer, 0);
    named->WriteBinary(writer);
    EXPECT_EQ(buffer.size(), 12u); // length, five characters, padding to 4
    TestNamedObject* copy = Make<TestNamedObject>();
    SequentialBinaryRead reader(buffer.data(), buffer.size(), 0);
    copy->ReadBinary(reader);
    EXPECT_STREQ(copy->GetName(), "Crate");
}
}
