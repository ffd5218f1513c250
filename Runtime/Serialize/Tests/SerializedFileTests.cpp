/*
 * Exercises reading of serialized files from the byte level up: files come from
 * SerializedFileWriter or are put together by hand, are opened through SerializedFile, and their
 * objects are read into targets the tests made beforehand. Damage cases start from a valid byte
 * array, patch single fields in a copy and check both the result code and the log. Two test asset
 * classes with different field lists stand for two versions of one asset, which forces the
 * tolerant reader. Paths come from PathOf and most objects from Make, so that the base fixture can
 * close and destroy them; each SerializedFile made here is released by its test.
 */
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TypeTreeCache.h"

IMPLEMENT_OBJECT_CLASS_WITH_BASE(LoadTestAsset, kClassLoadTestAsset, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(LoadTestAsset)
IMPLEMENT_OBJECT_CLASS_WITH_BASE(LoadTestAssetV2, kClassLoadTestAssetV2, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(LoadTestAssetV2)

bool LoadTestAsset::s_DereferenceWhileReading = false;
// Compared with m_Value on every read of a LoadTestAsset. Assets default to 0, so -1 keeps the
// abort idle; an asset stored with -1 would ask the persistent manager to abort even with no test
// setting this.
int32_t LoadTestAsset::s_AbortLoadingAtValue = -1;
// Null means no hook: Transfer and Reset check before calling. These statics outlive the fixture
// object, so a test that sets one has to put it back itself.
void (*LoadTestAsset::s_OnRead)(int32_t) = nullptr;
void (*LoadTestAsset::s_OnReset)() = nullptr;
Object* LoadTestAsset::s_DereferenceResult = nullptr;

namespace
{
// Adds to the base fixture a ready-made pair of assets, an open that yields just the result code,
// and the two byte orders needed to patch a file: big-endian for header words, little-endian for
// metadata.
class SerializedFileTest : public SerializedFileTestBase
{
protected:
    // Two assets (path IDs 1 and 5) referencing each other, written to memory.
    void WriteTwoAssets(SerializedFileWriter& writer, dynamic_array<uint8_t>& bytes)
    {
        // Both objects must exist before either reference is set, because they point at each
        // other. Make records them, so the fixture destroys them at the end of the test.
        LoadTestAsset* a = Make<LoadTestAsset>("first");
        LoadTestAsset* b = Make<LoadTestAsset>("second");
        a->m_Value = 11;
        a->m_Text = "alpha";
        a->m_Numbers = {1, 2, 3};
        a->m_Ref = PPtr<Object>(b);
        b->m_Value = 22;
        b->m_Ref = PPtr<Object>(a);
        // Added as 5, then 1, while the listing test expects 1, then 5: the order in which objects
        // are added must not show in the file's object list.
        writer.AddObject(*b, 5);
        writer.AddObject(*a, 1);
        // A fatal assertion needs a function returning void, which is why the bytes leave through
        // a parameter. It ends this helper alone, not the test that called it.
        ASSERT_TRUE(writer.WriteToMemory(bytes));
    }

    // Opens bytes as a file; the result code of the open.
    int OpenBytes(const char* name, const uint8_t* data, size_t size)
    {
        // Going through PathOf registers the file with the fixture, which closes it in the
        // persistent manager at the end of the test.
        const std::string path = PathOf(name);
        WriteAll(path, data, size);
        SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
        const int result = file->Open(path.c_str(), 0);
        // The reference from the creation is dropped whether or not the open succeeded; a refused
        // file still has to be released.
        file->Release();
        return result;
    }

    // Writes a header word, most significant byte first, whatever the endianness of the metadata.
    // Format 21 at offset 8 becomes the bytes 0, 0, 0, 21. The array must already hold at + 4
    // bytes, as nothing is resized here.
    static void PutBigEndian(dynamic_array<uint8_t>& bytes, size_t at, uint32_t v)
    {
        bytes[at] = uint8_t(v >> 24);
        bytes[at + 1] = uint8_t(v >> 16);
        bytes[at + 2] = uint8_t(v >> 8);
        bytes[at + 3] = uint8_t(v);
    }
    // Copies the host's own byte order, so the result is little-endian on a little-endian host,
    // matching the metadata these tests write. The array must already reach at + 4.
    static void PutLittle(dynamic_array<uint8_t>& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
};

// Round trip through the newest format: what the writer was told must come back from the tables
// first, then from the object data.
TEST_F(SerializedFileTest, WrittenFileListsItsObjectsAndReadsThemSequentially)
{
    const std::string path = PathOf("assets");
    SerializedFileWriter writer(path.c_str());
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    WriteTwoAssets(writer, bytes);
    WriteAll(path, bytes.data(), bytes.size());

    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->Open(path.c_str(), 0), kSerializedFileOpenSuccess);
    EXPECT_EQ(file->GetFormatVersion(), kSerializedFileNewestFormat);
    EXPECT_TRUE(file->HasTypeTrees());
    EXPECT_FALSE(file->IsBigEndian());
    EXPECT_STREQ(file->GetEngineVersion(), SEDGE_SERIALIZED_FILE_ENGINE_VERSION);
    // The highest path ID, not the number of objects: there are two objects here, with IDs 1 and
    // 5.
    EXPECT_EQ(file->GetLastPathID(), 5);
    EXPECT_TRUE(file->HasObject(1));
    // IDs 2 and 3 fall in the gap between the stored ones, so a lookup must match exactly and not
    // settle for a neighbour.
    EXPECT_FALSE(file->HasObject(2));
    EXPECT_EQ(file->FindObjectType(5), LoadTestAsset::GetTypeStatic());
    EXPECT_EQ(file->FindObjectType(3), nullptr);
    dynamic_array<int64_t> ids(kMemTempAlloc);
    file->CollectProducibleObjects(ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(ids[1], 5);
    EXPECT_EQ(file->GetTypes().size(), 1u); // one entry per class
    EXPECT_TRUE(file->GetExternals().empty());

    LoadTestAsset* target = Make<LoadTestAsset>();
    const TypeTree* tree = nullptr;
    // Starts as true so that the check for false below proves that the read wrote the flag.
    bool changed = true;
    ASSERT_TRUE(file->ReadObjectData(1, 0, true, &tree, &changed, *target));
    EXPECT_FALSE(changed); // the stored tree equals the live one
    EXPECT_NE(tree, nullptr);
    EXPECT_EQ(file->GetTypes()[0].layoutVerdict, 0);
    EXPECT_TRUE(target->IsPersistent());
    EXPECT_STREQ(target->GetName(), "first");
    EXPECT_EQ(target->m_Value, 11);
    EXPECT_STREQ(target->m_Text.c_str(), "alpha");
    ASSERT_EQ(target->m_Numbers.size(), 3u);
    EXPECT_EQ(target->m_Numbers[2], 3);
    // An unknown path ID makes the read return false. Both out pointers may be null when the
    // caller does not want the tree or the flag.
    EXPECT_FALSE(file->ReadObjectData(2, 0, true, nullptr, nullptr, *target));
    file->Release();
}

// Each case damages one thing in an otherwise valid file, so a refusal can be traced to that
// field. The intact case guards the source bytes themselves: if it failed, the other refusals
// would prove nothing.
TEST_F(SerializedFileTest, CorruptHeadersAndTablesAreRefusedWithTheirMessages)
{
    const std::string path = PathOf("source");
    SerializedFileWriter writer(path.c_str());
    dynamic_array<uint8_t> good(kMemTempAlloc);
    WriteTwoAssets(writer, good);
    const size_t firstEntry = writer.GetObjectEntryOffset(0); // path ID, start, size, type index
    // An offset of 0 would make the entry patches below land in the header, and the cases would
    // then fail for the wrong reason.
    ASSERT_NE(firstEntry, 0u);
    // Where the cases below aim: the stored tree's root (level 0) and first field (level 1).
    ASSERT_EQ(good[20 + 48 + 2], 0);
    // Nodes start at byte 68: 20 of header, 40 of metadata before the tree, 8 for node count and
    // string size. The level is the third byte of a record, so the root's is byte 70 and, one
    // 32-byte record later, the first field's is byte 102. The 40 is made of version string 8,
    // build target 4, tree flag 1, type count 4, class ID 4, stripped flag 1, script index 2 and
    // hash 16; a version string of another length moves all these offsets.
    ASSERT_EQ(good[20 + 48 + 32 + 2], 1);

    struct Case
    {
        const char* name;
        // Gets its own copy of the valid bytes and may shrink it as well as patch it.
        std::function<void(dynamic_array<uint8_t>&)> mutate;
        int expected;
        // A part of the expected log text; null means that the open must log nothing at all.
        const char* message;
    };
    // Several values are picked to wrap in 32 bits. A start of 0xFFFFFFF0 plus a size of 16 gives
    // 0, and 0x10000000 nodes of 32 bytes also multiply to 0, so a check done in 32 bits would let
    // both pass. In the tree cases a level may rise by one at most from node to node, and a node
    // size of -1 is still legal while -8 is not.
    const Case cases[] = {
        {"intact", [](dynamic_array<uint8_t>&) {}, kSerializedFileOpenSuccess, nullptr},
        {"shorter than a header", [](dynamic_array<uint8_t>& b) { b.resize_uninitialized(12); }, -1, "Unknown error occurred while loading"},
        {"truncated data", [](dynamic_array<uint8_t>& b) { b.resize_uninitialized(b.size() - 4); }, -1, "Unknown error occurred"},
        {"newer format", [](dynamic_array<uint8_t>& b) { PutBigEndian(b, 8, 21); }, kSerializedFileNewerFormat,
            "because it was serialized with a newer version of Sedge"},
        {"format 1", [](dynamic_array<uint8_t>& b) { PutBigEndian(b, 8, 1); }, -1, "Unknown error occurred"},
        {"metadata size -1", [](dynamic_array<uint8_t>& b) { PutBigEndian(b, 0, 0xFFFFFFFFu); }, -1, "Unknown error"},
        {"metadata past the file", [](dynamic_array<uint8_t>& b) { PutBigEndian(b, 0, 0x7FFFFFF0u); }, -1, "Unknown error"},
        {"spare metadata byte", [](dynamic_array<uint8_t>& b)
            {
                // Puts the big-endian size back together and declares one byte more. The metadata
                // must be used up exactly: a byte left over after parsing is refused just like one
                // too few.
                const uint32_t size = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
                PutBigEndian(b, 0, size + 1);
            }, -1, "Unknown error"},
        {"endianness 2", [](dynamic_array<uint8_t>& b) { b[16] = 2; }, -1, "Unknown error"},
        {"build target", [](dynamic_array<uint8_t>& b) { PutLittle(b, 20 + sizeof(SEDGE_SERIALIZED_FILE_ENGINE_VERSION), 5); }, -1,
            "File's Build target is: 5"},
        {"object outside the data", [firstEntry](dynamic_array<uint8_t>& b) { PutLittle(b, firstEntry + 12, 0x00100000u); }, -1,
            "Unknown error"},
        {"object start overflows", [firstEntry](dynamic_array<uint8_t>& b) { PutLittle(b, firstEntry + 8, 0xFFFFFFF0u); }, -1,
            "Unknown error"},
        // The only stored tree begins 40 bytes into the metadata: node count, string size, nodes.
        {"tree nodes past the metadata", [](dynamic_array<uint8_t>& b) { PutLittle(b, 20 + 40, 0x10000000u); }, -1, "Unknown error"},
        {"tree root below level 0", [](dynamic_array<uint8_t>& b) { b[20 + 48 + 2] = 1; }, -1, "Unknown error"},
        {"tree node skipping a level", [](dynamic_array<uint8_t>& b) { b[20 + 48 + 32 + 2] = 3; }, -1, "Unknown error"},
        {"tree node size below -1", [](dynamic_array<uint8_t>& b) { PutLittle(b, 20 + 48 + 32 + 12, 0xFFFFFFF8u); }, -1,
            "Unknown error"},
        {"metadata size 0", [](dynamic_array<uint8_t>& b) { PutBigEndian(b, 0, 0); }, -1, "Unknown error"},
        {"type index out of range", [firstEntry](dynamic_array<uint8_t>& b) { PutLittle(b, firstEntry + 16, 7); }, -1,
            "Unknown error"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that damage does not add up from one case to the next.
        dynamic_array<uint8_t> bytes(good);
        c.mutate(bytes);
        // Created inside the loop and before the open, so that it holds the messages of this case
        // alone.
        LogCapture log;
        // Numbered names give each case a file of its own, so no case can meet a file left by an
        // earlier one.
        const std::string name = "case" + std::to_string(n++);
        EXPECT_EQ(OpenBytes(name.c_str(), bytes.data(), bytes.size()), c.expected);
        if (c.message != nullptr)
            EXPECT_TRUE(log.Contains(c.message));
        else
            EXPECT_TRUE(log.messages.empty());
    }
}

// Without a stored tree there is nothing to compare the layout with, so the version string has to
// vouch for it. Of the two forms with a line break, the number after the break decides: 2 opens
// and 3 is refused.
TEST_F(SerializedFileTest, FilesWithoutTypeTreesMustCarryThisEngineVersion)
{
    const struct
    {
        const char* version;
        int expected;
    } cases[] = {
        {SEDGE_SERIALIZED_FILE_ENGINE_VERSION, kSerializedFileOpenSuccess},
        {"build 44\n2", kSerializedFileOpenSuccess},
        {"6.1.0f1", -1},
        {"build 44\n3", -1},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        LoadTestAsset* a = Make<LoadTestAsset>("a");
        const std::string path = PathOf(("v" + std::to_string(n++)).c_str());
        SerializedFileWriter writer(path.c_str());
        // Tree flag and version are set before the write, since they end up in the metadata that
        // WriteToFile produces.
        writer.SetWriteTypeTrees(false);
        writer.SetEngineVersion(c.version);
        writer.AddObject(*a, 1);
        ASSERT_TRUE(writer.WriteToFile(path.c_str()));
        LogCapture log;
        SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
        EXPECT_EQ(file->Open(path.c_str(), 0), c.expected);
        // Compares two truth values: the message must appear when the file is refused and must be
        // absent when it opens. The expected version is spelled out here, so this text has to
        // follow a change of the engine version.
        EXPECT_EQ(log.Contains("Invalid serialized file version. File: \"" + path + "\". Expected version: 7.2.5f1."), c.expected != 0);
        if (c.expected == 0)
        {
            // Without a stored tree the sequential reader is the only choice.
            LoadTestAsset* target = Make<LoadTestAsset>();
            bool changed = true;
            EXPECT_TRUE(file->ReadObjectData(1, 0, true, nullptr, &changed, *target));
            EXPECT_FALSE(changed);
            EXPECT_STREQ(target->GetName(), "a");
        }
        file->Release();
    }
}

// Each object is stored under the class ID of the other class. The reader therefore finds a known
// class whose live tree differs from the stored one, and has to match the fields by name.
TEST_F(SerializedFileTest, StoredLayoutThatDiffersIsReadByName)
{
    // Stored as V2 with the first layout: m_Text is extra, m_Scale is missing.
    LoadTestAsset* old = Make<LoadTestAsset>("old layout");
    old->m_Value = 41;
    old->m_Text = "dropped";
    // The numbers are stored after m_Text, which the second class lacks. Getting 9 and 8 back
    // shows that the unknown text was stepped over by its stored length.
    old->m_Numbers = {9, 8};
    // And the reverse: the first class reading V2's layout (m_Text missing).
    LoadTestAssetV2* newer = Make<LoadTestAssetV2>("new layout");
    newer->m_Value = 42;
    newer->m_Scale = 3.0f;
    const std::string path = PathOf("layouts");
    SerializedFileWriter writer(path.c_str());
    // The third argument replaces just the class ID in the file; the bytes and the stored tree
    // remain those of the object passed in.
    writer.AddObject(*old, 1, kClassLoadTestAssetV2);
    writer.AddObject(*newer, 2, kClassLoadTestAsset);
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));

    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->Open(path.c_str(), 0), 0);
    EXPECT_EQ(file->FindObjectType(1), LoadTestAssetV2::GetTypeStatic());

    LoadTestAssetV2* v2 = Make<LoadTestAssetV2>();
    // Starts as false, the opposite of what is expected, so that the check shows the read set it.
    bool changed = false;
    LogCapture log;
    ASSERT_TRUE(file->ReadObjectData(1, 0, true, nullptr, &changed, *v2));
    EXPECT_TRUE(changed);
    EXPECT_STREQ(v2->GetName(), "old layout");
    EXPECT_EQ(v2->m_Value, 41);
    EXPECT_EQ(v2->m_Scale, 7.5f); // absent: keeps the value of its reset
    ASSERT_EQ(v2->m_Numbers.size(), 2u);
    EXPECT_EQ(v2->m_Numbers[1], 8);

    LoadTestAsset* v1 = Make<LoadTestAsset>();
    // Set before the read because the stored layout has no m_Text. LoadTestAsset's Reset does not
    // touch the field either, so the text must survive.
    v1->m_Text = "kept";
    ASSERT_TRUE(file->ReadObjectData(2, 0, true, nullptr, &changed, *v1));
    EXPECT_TRUE(changed);
    EXPECT_EQ(v1->m_Value, 42);
    EXPECT_STREQ(v1->m_Text.c_str(), "kept");
    // A layout difference is an ordinary case for the tolerant reader and must not log anything.
    EXPECT_TRUE(log.messages.empty());
    file->Release();
}

// Objects stored under a former class ID all move to one entry of the current
// class, not to one entry per object.
TEST_F(SerializedFileTest, ObjectsOfAFormerClassIDShareOneEntryOfTheCurrentClass)
{
    // Enough objects to tell the two outcomes apart: one entry per object would give 51 types, the
    // shared entry gives 2.
    enum { kCount = 50 };
    const std::string path = PathOf("aliased");
    SerializedFileWriter writer(path.c_str());
    for (int i = 0; i < kCount; ++i)
        writer.AddObject(*Make<LoadTestAsset>(("asset " + std::to_string(i)).c_str()), i + 1);
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));

    // Registered after the write, so the file holds the former ID, and before the open, which is
    // where the entries are mapped.
    RegisterClassIDAlias(kClassLoadTestAsset, kClassLoadTestAssetV2);
    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    const int opened = file->Open(path.c_str(), 0);
    // Cleared before the assertion, because a failing one would leave the test with the alias
    // still registered for later tests. The lookups below still find the current class, so the
    // mapping must have been stored during the open.
    ClearClassIDAliases();
    ASSERT_EQ(opened, 0);
    ASSERT_EQ(file->GetTypes().size(), 2u); // the stored entry and the current class's
    // The current class's entry is appended after the stored one, which keeps the indices of the
    // stored entries unchanged.
    EXPECT_EQ(file->GetTypes()[1].classID, kClassLoadTestAssetV2);
    for (int i = 0; i < kCount; ++i)
        EXPECT_EQ(file->FindObjectType(i + 1), LoadTestAssetV2::GetTypeStatic());
    file->Release();
}

// Equal layouts normally allow the sequential reader, but that one does not swap bytes. The file
// is opened directly for the header checks and then again through the persistent manager, which
// also resolves the reference.
TEST_F(SerializedFileTest, BigEndianFilesAlwaysGoThroughTheTolerantReader)
{
    LoadTestAsset* a = Make<LoadTestAsset>("big");
    LoadTestAsset* b = Make<LoadTestAsset>("other");
    // Four different bytes make a missing swap visible: the value would come back as 0x04030201.
    a->m_Value = 0x01020304;
    a->m_Text = "swapped";
    a->m_Numbers = {7, -8, 0x7FFFFFFF};
    a->m_Ref = PPtr<Object>(b);
    const std::string path = PathOf("big-endian");
    SerializedFileWriter writer(path.c_str());
    writer.SetBigEndian(true);
    writer.AddObject(*a, 1);
    // 300 needs two bytes (0x012C), so an unswapped path ID could not pass for the right one.
    writer.AddObject(*b, 300);
    ASSERT_TRUE(writer.WriteToFile(path.c_str()));

    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->Open(path.c_str(), 0), 0);
    EXPECT_TRUE(file->IsBigEndian());
    EXPECT_EQ(file->GetLastPathID(), 300);
    file->Release();

    // The originals have to go before the load, which must build the object from the file and not
    // hand back the one in memory.
    DestroyCreated();
    LoadTestAsset* loaded = Load<LoadTestAsset>(path, 1);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_Value, 0x01020304);
    EXPECT_STREQ(loaded->m_Text.c_str(), "swapped");
    ASSERT_EQ(loaded->m_Numbers.size(), 3u);
    EXPECT_EQ(loaded->m_Numbers[1], -8);
    EXPECT_EQ(loaded->m_Numbers[2], 0x7FFFFFFF);
    // The stored reference must resolve to the same instance ID that the manager gives for path ID
    // 300 in this file.
    EXPECT_EQ(loaded->m_Ref.GetInstanceID(), IDOf(path, 300));
    // The stored tree equals the live one, yet the bytes must be swapped.
    SerializedFile* open = GetPersistentManager().GetOpenFileByPath(path.c_str());
    // The manager keeps this file open; it is borrowed here and so not released by the test.
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->GetTypes()[0].layoutVerdict, 0);

    // Without a stored tree a big-endian object is not read at all.
    LoadTestAsset* c = Make<LoadTestAsset>("unreadable");
    const std::string bare = PathOf("big-endian-bare");
    SerializedFileWriter bareWriter(bare.c_str());
    bareWriter.SetBigEndian(true);
    bareWriter.SetWriteTypeTrees(false);
    bareWriter.AddObject(*c, 1);
    ASSERT_TRUE(bareWriter.WriteToFile(bare.c_str()));
    file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->Open(bare.c_str(), 0), 0);
    LoadTestAsset* target = Make<LoadTestAsset>();
    bool changed = true;
    // The call still returns true, so success does not mean that fields were filled in. The
    // target's empty name, given by Make, shows that nothing was read.
    EXPECT_TRUE(file->ReadObjectData(1, 0, true, nullptr, &changed, *target));
    EXPECT_FALSE(changed);
    EXPECT_STREQ(target->GetName(), "");
    file->Release();
}

// Patches the stored size of object 1 and leaves its bytes alone, so reader and table disagree by
// a known amount.
TEST_F(SerializedFileTest, ReadOfTheWrongSizeIsReported)
{
    // Each case stores object 1 claiming `delta` bytes more than were written.
    const struct
    {
        const char* name;
        bool typeTrees;
        int32_t storedAs; // another class: read by the tolerant reader
        // Added to the stored size: +8 makes the read end early, -4 makes it run past the declared
        // end.
        int delta;
        // The sequential reader reports a mismatch in both directions. The tolerant one accepts
        // bytes left over and reports a read beyond the declared size.
        bool reported;
    } cases[] = {
        {"sequential, shorter read", false, -1, 8, true},
        {"sequential, longer read", false, -1, -4, true},
        {"tolerant, shorter read", true, kClassLoadTestAssetV2, 8, false},
        {"tolerant, longer read", true, kClassLoadTestAssetV2, -4, true},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LoadTestAsset* a = Make<LoadTestAsset>("a");
        a->m_Numbers = {1, 2};
        LoadTestAsset* b = Make<LoadTestAsset>("b");
        const std::string path = PathOf(("sizes" + std::to_string(n++)).c_str());
        SerializedFileWriter writer(path.c_str());
        writer.SetWriteTypeTrees(c.typeTrees);
        writer.AddObject(*a, 1, c.storedAs);
        // The second object supplies the bytes that the enlarged first one claims. Without it, 8
        // bytes more would leave the data section and the open would refuse the file.
        writer.AddObject(*b, 2);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        ASSERT_TRUE(writer.WriteToMemory(bytes));
        uint32_t size = 0;
        std::memcpy(&size, &bytes[writer.GetObjectEntryOffset(0) + 12], 4);
        // The size lies 12 bytes into the entry, after the 8-byte path ID and the 4-byte start.
        // The sum is done in signed numbers so that -4 works: a written size of 40 would be stored
        // as 36.
        PutLittle(bytes, writer.GetObjectEntryOffset(0) + 12, uint32_t(int(size) + c.delta));
        WriteAll(path, bytes.data(), bytes.size());

        SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
        // The patched size still lies inside the data, so the open accepts the file and the
        // mismatch comes to light when the object is read.
        ASSERT_EQ(file->Open(path.c_str(), 0), 0);
        // The cast gives both branches a common type, as pointers to the two asset classes do not
        // convert to each other.
        Object* target = c.storedAs < 0 ? static_cast<Object*>(Make<LoadTestAsset>()) : Make<LoadTestAssetV2>();
        LogCapture log;
        EXPECT_TRUE(file->ReadObjectData(1, 0, true, nullptr, nullptr, *target));
        const char* className = c.storedAs < 0 ? "LoadTestAsset" : "LoadTestAssetV2";
        // The first number is what the reader used, which is the size really written; the second
        // is the patched size from the table.
        const std::string expected = std::string("Mismatched serialization in the builtin class '") + className + "'. (Read "
            + std::to_string(size) + " bytes but expected " + std::to_string(int(size) + c.delta) + " bytes)";
        EXPECT_EQ(log.Contains(expected), c.reported);
        // A sequential read past the object's bytes is stopped there, and says so.
        const bool stopped = !c.typeTrees && c.delta < 0;
        EXPECT_EQ(log.Contains("is corrupted! Remove it and launch sedge again!\n[Position out of bounds!]"), stopped);
        // Pins the exact count: one message for a plain mismatch, two for the sequential read that
        // was stopped, none for the tolerant read with bytes left over.
        EXPECT_EQ(log.messages.size(), (c.reported ? 1u : 0u) + (stopped ? 1u : 0u));
        EXPECT_STREQ(target->GetName(), "a"); // keeps what was read
        file->Release();
    }
}

// Format 8: type trees as nested records, objects keyed by class ID, and the
// metadata (after its endianness byte) at the end of the file.
TEST_F(SerializedFileTest, OldFormatKeepsItsMetadataAtTheEnd)
{
    // Object entries of this format keep 16-bit class IDs: an engine class.
    TextAsset* a = Make<TextAsset>("old a");
    a->SetScriptText(core::string("first text"));
    TextAsset* b = Make<TextAsset>("old b");
    b->SetScriptText(core::string("second"));
    dynamic_array<uint8_t> dataA(kMemTempAlloc), dataB(kMemTempAlloc);
    SequentialBinaryWrite wa(dataA, 0), wb(dataB, 0);
    a->WriteBinary(wa);
    b->WriteBinary(wb);
    TypeTree live;
    // One tree serves both objects because they are of the same class.
    GenerateTypeTree(a, 0, live);

    std::vector<uint8_t> meta;
    auto put = [&meta](const void* p, size_t n) { meta.insert(meta.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto put32 = [&put](int32_t v) { put(&v, 4); };
    // The length plus one takes the terminating zero along, which is what ends a string in the
    // metadata.
    auto putString = [&put](const char* t) { put(t, std::strlen(t) + 1); };
    // Each node: type, name, size, index, array flag, version, meta flags, children.
    std::function<size_t(size_t)> putNode = [&](size_t i) -> size_t
    {
        const TypeTreeNode& n = live.Nodes()[i];
        putString(live.At(int32_t(i)).GetTypeName());
        putString(live.At(int32_t(i)).GetName());
        put32(n.m_ByteSize);
        put32(n.m_Index);
        put32(n.IsArray() ? 1 : 0);
        put32(n.m_Version);
        put32(int32_t(n.m_MetaFlag));
        // Nodes lie in depth-first order, so the subtree of node i runs until the next node at its
        // own level or above, and its children are those exactly one level deeper. With levels 0,
        // 1, 2, 2, 1 the root has two children, nodes 1 and 4.
        int32_t children = 0;
        for (size_t j = i + 1; j < live.NodeCount() && live.Nodes()[j].m_Level > n.m_Level; ++j)
            children += live.Nodes()[j].m_Level == n.m_Level + 1;
        put32(children);
        // Each call returns the index just after its subtree, which is where the next sibling
        // starts. With the levels above, putNode(1) writes nodes 1 to 3 and returns 4.
        size_t next = i + 1;
        for (int32_t c = 0; c < children; ++c)
            next = putNode(next);
        return next;
    };
    putString(SEDGE_SERIALIZED_FILE_ENGINE_VERSION);
    put32(kSerializedFileBuildTarget);
    put32(1);                  // one type
    put32(kClassTextAsset);
    putNode(0);
    put32(0);                  // skipped word
    put32(2);                  // objects
    // In this format starts count from the beginning of the file, so the 20 header bytes are part
    // of them.
    const uint32_t startB = uint32_t(20 + dataA.size());
    for (int i = 0; i < 2; ++i)
    {
        put32(i + 1);
        put32(i == 0 ? 20 : int32_t(startB));
        put32(int32_t(i == 0 ? dataA.size() : dataB.size()));
        put32(kClassTextAsset); // the type's key
        const int16_t classID = int16_t(kClassTextAsset);
        put(&classID, 2);
    }
    put32(0);                  // externals
    putString("");             // user information

    const size_t metadataStart = 20 + dataA.size() + dataB.size();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    // Filled with zeros, so header bytes that are not set below have a known value.
    bytes.resize_initialized(metadataStart + 1 + meta.size(), 0);
    // The declared size includes the endianness byte in front of the metadata, hence the extra
    // one.
    PutBigEndian(bytes, 0, uint32_t(meta.size() + 1));
    PutBigEndian(bytes, 4, uint32_t(bytes.size()));
    PutBigEndian(bytes, 8, 8);
    std::memcpy(&bytes[20], dataA.data(), dataA.size());
    std::memcpy(&bytes[startB], dataB.data(), dataB.size());
    bytes[metadataStart] = 0; // little-endian
    std::memcpy(&bytes[metadataStart + 1], meta.data(), meta.size());
    const std::string path = PathOf("format8");
    WriteAll(path, bytes.data(), bytes.size());

    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->Open(path.c_str(), 0), 0);
    EXPECT_EQ(file->GetFormatVersion(), 8);
    ASSERT_EQ(file->GetObjects().size(), 2u);
    EXPECT_EQ(file->FindObjectType(1), TextAsset::GetTypeStatic());
    TextAsset* target = Make<TextAsset>();
    // Reads the second object because its start depends on the size of the first; a wrong base for
    // the starts would show here.
    ASSERT_TRUE(file->ReadObjectData(2, 0, true, nullptr, nullptr, *target));
    EXPECT_STREQ(target->GetName(), "old b");
    EXPECT_STREQ(target->GetScriptText().c_str(), "second");
    file->Release();

    // An object running into the metadata is refused.
    // The last entry ends: size, type key, class ID; then the external count and user information.
    PutLittle(bytes, metadataStart + 1 + meta.size() - (4 + 4 + 2 + 4 + 1), uint32_t(dataB.size() + 2));
    // The patched size word begins 15 bytes before the end of the metadata: size 4, type key 4,
    // class ID 2, external count 4 and the empty string's zero. Two bytes more make the second
    // object cover the endianness byte and the first metadata byte.
    EXPECT_EQ(OpenBytes("format8 overlapping", bytes.data(), bytes.size()), -1);
}

// Every older format the reader opens, written by hand after its layout: where
// the metadata lies, which fields each format has, the two type-tree forms and
// their record sizes, 32- or 64-bit path IDs. Two text assets read back from each.
TEST_F(SerializedFileTest, EveryOlderFormatOpensAndReadsItsObjects)
{
    TextAsset* a = Make<TextAsset>("older a");
    a->SetScriptText(core::string("first text"));
    TextAsset* b = Make<TextAsset>("older b");
    b->SetScriptText(core::string("second"));
    dynamic_array<uint8_t> dataA(kMemTempAlloc), dataB(kMemTempAlloc);
    SequentialBinaryWrite wa(dataA, 0), wb(dataB, 0);
    a->WriteBinary(wa);
    b->WriteBinary(wb);
    TypeTree live;
    GenerateTypeTree(a, 0, live);

    // Format 3 stored no meta flags, so no field was aligned: its objects were written packed.
    auto packed = [](const char* name, const char* text) {
        dynamic_array<uint8_t> out(kMemTempAlloc);
        for (const char* value : {name, text})
        {
            // A 4-byte length and then the characters, with no padding after them. "older a" takes
            // 11 bytes and "first text" 14, so the packed object is 25 bytes long.
            const int32_t length = int32_t(std::strlen(value));
            out.insert(out.end(), (const uint8_t*)&length, (const uint8_t*)&length + 4);
            out.insert(out.end(), (const uint8_t*)value, (const uint8_t*)value + length);
        }
        return out;
    };
    // Kept as copies because dataA and dataB are assigned anew for each format in the loop.
    const dynamic_array<uint8_t> alignedA = dataA, alignedB = dataB;
    const dynamic_array<uint8_t> packedA = packed("older a", "first text"), packedB = packed("older b", "second");

    // Stops before the newest format, which the tests using SerializedFileWriter cover.
    for (int32_t format = 2; format < kSerializedFileNewestFormat; ++format)
    {
        SCOPED_TRACE(testing::Message() << "format " << format);
        dataA = format == 3 ? packedA : alignedA;
        dataB = format == 3 ? packedB : alignedB;
        // 64-bit path IDs from format 14 on: the second one needs the high word.
        const int64_t pathIDs[2] = {3, format >= 14 ? (int64_t(5) << 32) + 9 : 9};
        std::vector<uint8_t> meta;
        auto put = [&meta](const void* p, size_t n) { meta.insert(meta.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
        auto put32 = [&put](int32_t v) { put(&v, 4); };
        auto put16 = [&put](int16_t v) { put(&v, 2); };
        auto putString = [&put](const char* t) { put(t, std::strlen(t) + 1); };
        // Aligns relative to the metadata, which equals alignment in the file because the metadata
        // of the formats that use this starts at byte 20, a multiple of 4.
        auto align = [&meta]() { while (meta.size() % 4) meta.push_back(0); };
        // The nested node form (format 2 has one word more, format 3 no index and flags).
        std::function<size_t(size_t)> putNode = [&](size_t i) -> size_t
        {
            const TypeTreeNode& n = live.Nodes()[i];
            putString(live.At(int32_t(i)).GetTypeName());
            putString(live.At(int32_t(i)).GetName());
            put32(n.m_ByteSize);
            if (format == 2)
                put32(0);
            if (format != 3)
                put32(n.m_Index);
            put32(n.IsArray() ? 1 : 0);
            put32(n.m_Version);
            if (format != 3)
                put32(int32_t(n.m_MetaFlag));
            int32_t children = 0;
            for (size_t j = i + 1; j < live.NodeCount() && live.Nodes()[j].m_Level > n.m_Level; ++j)
                children += live.Nodes()[j].m_Level == n.m_Level + 1;
            put32(children);
            size_t next = i + 1;
            for (int32_t c = 0; c < children; ++c)
                next = putNode(next);
            return next;
        };
        if (format >= 7)
            putString(SEDGE_SERIALIZED_FILE_ENGINE_VERSION);
        if (format >= 8)
            put32(kSerializedFileBuildTarget);
        if (format >= 13)
            meta.push_back(1);  // type trees
        put32(1);
        put32(kClassTextAsset);
        if (format >= 16)
            meta.push_back(0);  // stripped
        // From format 17 on the script-type index belongs to the type entry; formats 11 to 16 keep
        // it in each object entry instead, as written further down.
        if (format >= 17)
            put16(-1);          // script-type index
        if (format >= 13)
        {
            const uint32_t hash[4] = {0, 0, 0, 0};
            put(hash, sizeof(hash));
        }
        // The flat form appears in format 10, is absent in 11 and is back from 12 on, so a plain
        // "10 or later" would write format 11 wrongly.
        if (format == 10 || format >= 12)
        {
            // The node records and their strings, 24 bytes a record before format 18.
            const TypeTreeShareableData& d = *live.GetData();
            put32(int32_t(d.m_Nodes.size()));
            put32(int32_t(d.m_StringBuffer.size()));
            // The older 24-byte record is the beginning of the 32-byte one, so copying fewer bytes
            // of the live node is enough. This relies on TypeTreeNode having the same layout in
            // memory as in the file.
            for (const TypeTreeNode& node : d.m_Nodes)
                put(&node, format >= 18 ? 32 : 24);
            put(d.m_StringBuffer.data(), d.m_StringBuffer.size());
        }
        else
            putNode(0);
        if (format >= 7 && format <= 13)
            put32(0);           // the skipped word
        put32(2);
        // Formats below 9 start objects at the file's start, later ones at the data offset.
        const uint32_t base = format < 9 ? 20 : 0;
        // The second object starts at the next multiple of 8 after the first. For the 25 packed
        // bytes of format 3 that is 32, and with the base of 20 the stored start is 52.
        const uint32_t starts[2] = {base, uint32_t(base + ((dataA.size() + 7) & ~size_t(7)))};
        const dynamic_array<uint8_t>* data[2] = {&dataA, &dataB};
        for (int i = 0; i < 2; ++i)
        {
            // The 8-byte path ID is preceded by padding, as the entry before it, or the type data,
            // may end at an uneven offset.
            if (format >= 14)
            {
                align();
                put(&pathIDs[i], 8);
            }
            else
                put32(int32_t(pathIDs[i]));
            put32(int32_t(starts[i]));
            put32(int32_t(data[i]->size()));
            put32(format >= 16 ? 0 : kClassTextAsset);  // type index, or the type's key
            // Before format 16 an entry names its class twice: the key that finds the type, then a
            // 16-bit class ID. From 16 on a type index replaces both.
            if (format < 16)
                put16(int16_t(kClassTextAsset));
            if (format >= 11 && format <= 16)
                put16(-1);      // script-type index
            // Just these two formats store the stripped flag with each object; 16 has it in the
            // type entry as well.
            if (format == 15 || format == 16)
                meta.push_back(0);  // stripped
        }
        if (format >= 11)
            put32(0);           // script references
        put32(0);               // externals
        if (format >= 5)
            putString("");      // user information

        // Measured from the start of the first object, so it includes the padding between the two.
        const size_t dataSize = starts[1] - base + dataB.size();
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        size_t dataAt;
        // Before format 9 the data follows the header and the metadata comes last, led by its
        // endianness byte, which the declared size counts. From 9 on the metadata follows the
        // header, the endianness is a header byte left at zero here, and the word at offset 12
        // tells where the data begins.
        if (format < 9)
        {
            dataAt = 20;
            const size_t metadataStart = 20 + dataSize;
            bytes.resize_initialized(metadataStart + 1 + meta.size(), 0);
            PutBigEndian(bytes, 0, uint32_t(meta.size() + 1));
            bytes[metadataStart] = 0;  // little-endian
            std::memcpy(&bytes[metadataStart + 1], meta.data(), meta.size());
        }
        else
        {
            // Rounds the end of the metadata up to a multiple of 16: with 100 bytes of metadata,
            // 120 becomes 128.
            dataAt = (20 + meta.size() + 15) & ~size_t(15);
            bytes.resize_initialized(dataAt + dataSize, 0);
            PutBigEndian(bytes, 0, uint32_t(meta.size()));
            PutBigEndian(bytes, 12, uint32_t(dataAt));
            std::memcpy(&bytes[20], meta.data(), meta.size());
        }
        PutBigEndian(bytes, 4, uint32_t(bytes.size()));
        PutBigEndian(bytes, 8, uint32_t(format));
        std::memcpy(&bytes[dataAt], dataA.data(), dataA.size());
        // Taking the base off turns the stored start into a distance from the data, which fits
        // both file arrangements.
        std::memcpy(&bytes[dataAt + starts[1] - base], dataB.data(), dataB.size());
        const std::string path = PathOf(("format" + std::to_string(format)).c_str());
        WriteAll(path, bytes.data(), bytes.size());

        LogCapture log;
        SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
        ASSERT_EQ(file->Open(path.c_str(), 0), 0) << (log.messages.empty() ? "" : log.messages[0]);
        EXPECT_EQ(file->GetFormatVersion(), format);
        ASSERT_EQ(file->GetObjects().size(), 2u);
        ASSERT_TRUE(file->HasObject(pathIDs[1]));
        // Asks for the ID that a wrong width would produce. From format 14 on that is 9, the low
        // word of the stored ID; before that it is 9 with a high word that the file cannot hold.
        EXPECT_FALSE(file->HasObject(9 + (format >= 14 ? 0 : (int64_t(5) << 32))));
        EXPECT_EQ(file->FindObjectType(pathIDs[0]), TextAsset::GetTypeStatic());
        TextAsset* first = Make<TextAsset>();
        TextAsset* second = Make<TextAsset>();
        ASSERT_TRUE(file->ReadObjectData(pathIDs[0], 0, true, nullptr, nullptr, *first));
        ASSERT_TRUE(file->ReadObjectData(pathIDs[1], 0, true, nullptr, nullptr, *second));
        EXPECT_STREQ(first->GetName(), "older a");
        EXPECT_STREQ(first->GetScriptText().c_str(), "first text");
        EXPECT_STREQ(second->GetName(), "older b");
        EXPECT_STREQ(second->GetScriptText().c_str(), "second");
        file->Release();
    }
}

// Format 16 without type trees: an entry's stripped flag and script index come from
// its first object; a later object with another script index gets an entry of its
// own, one with another stripped flag makes the file invalid.
TEST_F(SerializedFileTest, Format16ObjectsSplitOrRejectTheirTypeEntry)
{
    TextAsset* text = Make<TextAsset>("text");
    dynamic_array<uint8_t> data(kMemTempAlloc);
    SequentialBinaryWrite w(data, 0);
    text->WriteBinary(w);

    // The fields of an object entry that vary in this test; start, size and type index are the
    // same for every object.
    struct Object16
    {
        int64_t pathID;
        int16_t scriptIndex;
        uint8_t stripped;
    };
    // Builds a complete format 16 file around one shared data block, so the files differ in
    // nothing but their object entries.
    auto build = [&](std::initializer_list<Object16> objects) {
        std::vector<uint8_t> meta;
        auto put = [&meta](const void* p, size_t n) { meta.insert(meta.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
        auto put32 = [&put](int32_t v) { put(&v, 4); };
        auto align = [&meta]() { while (meta.size() % 4) meta.push_back(0); };
        put(SEDGE_SERIALIZED_FILE_ENGINE_VERSION, sizeof(SEDGE_SERIALIZED_FILE_ENGINE_VERSION));
        put32(kSerializedFileBuildTarget);
        meta.push_back(0);        // no type trees
        put32(1);                 // one type: class ID, stripped, type hash
        put32(kClassTextAsset);
        meta.push_back(0);
        const uint32_t hash[4] = {0, 0, 0, 0};
        put(hash, sizeof(hash));
        put32(int32_t(objects.size()));
        for (const Object16& o : objects)
        {
            // An entry is 23 bytes long: 8, three times 4, 2 and 1. Each later one is therefore
            // preceded by one byte of padding.
            align();
            put(&o.pathID, 8);
            put32(0);                          // every object shares the same bytes
            put32(int32_t(data.size()));
            put32(0);                          // type index
            put(&o.scriptIndex, 2);
            put(&o.stripped, 1);
        }
        put32(0);                 // script references
        put32(0);                 // externals
        meta.push_back(0);        // user information
        const size_t dataOffset = (20 + meta.size() + 15) & ~size_t(15);
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.resize_initialized(dataOffset + data.size(), 0);
        PutBigEndian(bytes, 0, uint32_t(meta.size()));
        PutBigEndian(bytes, 4, uint32_t(bytes.size()));
        PutBigEndian(bytes, 8, 16);
        PutBigEndian(bytes, 12, uint32_t(dataOffset));
        std::memcpy(&bytes[20], meta.data(), meta.size());
        std::memcpy(&bytes[dataOffset], data.data(), data.size());
        return bytes;
    };

    // Object 1 settles entry 0 with script index -1, object 2 with index 3 gets a new entry 1, and
    // object 3 must find its way back to entry 0 and not open a third.
    dynamic_array<uint8_t> split = build({{1, -1, 0}, {2, 3, 0}, {3, -1, 0}});
    const std::string path = PathOf("format16");
    WriteAll(path, split.data(), split.size());
    SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
    ASSERT_EQ(file->Open(path.c_str(), 0), 0);
    ASSERT_EQ(file->GetTypes().size(), 2u);
    EXPECT_EQ(file->GetObjects()[0].typeIndex, 0u);
    EXPECT_EQ(file->GetObjects()[1].typeIndex, 1u);
    EXPECT_EQ(file->GetObjects()[2].typeIndex, 0u);
    EXPECT_EQ(file->GetTypes()[1].scriptTypeIndex, 3);
    EXPECT_EQ(file->FindObjectType(2), TextAsset::GetTypeStatic());
    TextAsset* target = Make<TextAsset>();
    ASSERT_TRUE(file->ReadObjectData(3, 0, true, nullptr, nullptr, *target));
    EXPECT_STREQ(target->GetName(), "text");
    file->Release();

    // The script indices agree and just the stripped flag differs, so the refusal can come from
    // nothing else.
    dynamic_array<uint8_t> mixed = build({{1, -1, 0}, {2, -1, 1}});
    LogCapture log;
    EXPECT_EQ(OpenBytes("format16 mixed", mixed.data(), mixed.size()), -1);
    EXPECT_TRUE(log.Contains("Invalid serialized file. File: \""));
}

// Files are outside input: damaged copies of a valid file either fail to open or
// read into objects without reading out of bounds (the sanitizer build checks that).
TEST_F(SerializedFileTest, DamagedFilesNeverReadOutOfBounds)
{
    LoadTestAsset* a = Make<LoadTestAsset>("first");
    a->m_Text = "some text to damage";
    a->m_Numbers = {1, 2, 3, 4, 5};
    // Brings an array of references and one of strings into the file, which gives the damage more
    // lengths and nested data to hit.
    PreloadData* preload = Make<PreloadData>("preload");
    preload->m_Assets.push_back(PPtr<Object>(a));
    preload->m_Dependencies.push_back(core::string("dependency"));
    const std::string path = PathOf("damaged");
    SerializedFileWriter writer(path.c_str());
    writer.AddObject(*a, 1);
    writer.AddObject(*preload, 2);
    dynamic_array<uint8_t> good(kMemTempAlloc);
    ASSERT_TRUE(writer.WriteToMemory(good));

    // References read meanwhile resolve within this file only.
    PersistentManager& pm = GetPersistentManager();
    pm.SetActiveFileIndex(pm.GetSerializedFileIndex(path.c_str(), true));
    // Swallows the console output, since the damaged files may log in any of the 300 rounds.
    SetConsoleHook([](int, const char*, va_list) -> int { return 0; });
    // A fixed seed with a generator whose sequence the standard defines, so a failing round can be
    // repeated.
    std::mt19937 random(12345);
    int opened = 0;
    for (int round = 0; round < 300; ++round)
    {
        dynamic_array<uint8_t> bytes(good);
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f)
        {
            // Mostly the metadata, sometimes the object data.
            const size_t at = (round % 3 == 2) ? random() % bytes.size() : 16 + random() % (bytes.size() / 2);
            // In two rounds of three the position starts at byte 16, which leaves the sizes,
            // format and data offset of the header intact and lets the damage get as far as the
            // tables. Every third round may hit any byte. The new value can equal the old one, so
            // a round may change nothing.
            bytes[at] = uint8_t(random());
        }
        WriteAll(path, bytes.data(), bytes.size());
        SerializedFile* file = SEDGE_NEW(SerializedFile, kMemSerialization)();
        // A refused file is a valid outcome here; the round then just releases it.
        if (file->Open(path.c_str(), 0) == 0)
        {
            ++opened;
            for (const ObjectTableEntry& entry : file->GetObjects())
            {
                // Damage can change a class ID, so the lookup may give null or some other class.
                // Objects are produced for the two classes of this test alone.
                const TypeRecord* type = file->FindObjectType(entry.pathID);
                if (type != LoadTestAsset::GetTypeStatic() && type != PreloadData::GetTypeStatic())
                    continue;
                Object* target = Object::Produce(type, type, 0, kMemBaseObject, kCreateObjectDefault);
                // The result is ignored on purpose: a read may fail or fill in odd values, as long
                // as it stays inside its buffers.
                file->ReadObjectData(entry.pathID, 0, false, nullptr, nullptr, *target);
                // Made with Produce and not with Make, so the fixture does not know this object
                // and it has to be deleted here.
                DeleteObjectAndUnregister(target);
            }
        }
        file->Release();
    }
    // The hook and the active file index are global and would carry over into later tests. There
    // is no fatal assertion in the test body after they are set, so these two lines are reached
    // even when a check fails.
    SetConsoleHook(nullptr);
    pm.SetActiveFileIndex(-1);
    // Guards the test itself: if every damaged file were refused, no object would have been read
    // and the loop would show nothing about reading.
    EXPECT_GT(opened, 0); // some damage only reaches values, not the layout
}
}
