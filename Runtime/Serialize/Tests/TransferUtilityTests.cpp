/*
 * Checks the helpers that serialize whole objects to memory: copying one object onto another,
 * reading from a buffer, and collecting strongly referenced objects. A copy writes the source to
 * bytes and reads those into the destination, so the tests look at what the destination holds when
 * either half is refused or fails. Failures are recognised by their log messages, which a
 * LogCapture created before the call picks up. The last test drives SequentialBinaryWrite directly
 * with sizes that it must refuse.
 */
#include <algorithm>
#include <set>
#include <vector>

#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/Tests/SerializedFileTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Transform/Transform.h"

// An asset that stores m_Size bytes: a negative size fails the write.
class SizedDataAsset : public NamedObject
{
    DECLARE_OBJECT_CLASS(SizedDataAsset, NamedObject)
public:
    SizedDataAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}

    // One template serves both directions. When writing, m_Size goes out with that many zero
    // bytes; when reading, the stored size comes in first and decides how large the byte buffer
    // must be.
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        transfer.Transfer(m_Value, "m_Value");
        // A local copy is handed over because a read overwrites it; the member takes the result at
        // the end.
        int32_t size = m_Size;
        transfer.TransferTypelessDataSize(size, "m_Bytes");
        // A negative size converted to size_t would ask for an enormous vector, so it is clamped
        // to 0 here. The unclamped value still goes to the transfer calls, which lets the writer
        // report the error.
        std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
        transfer.TransferTypelessDataBytes(size, bytes.data());
        m_Size = size;
    }

    int32_t m_Value = 0;
    int32_t m_Size = 0;
};

IMPLEMENT_OBJECT_CLASS_WITH_BASE(SizedDataAsset, 900213, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(SizedDataAsset)

namespace
{
class TransferUtilityTest : public SerializedFileTestBase
{
protected:
    // Gives the serialized state as bytes, so two objects can be compared without naming each
    // field. A later read of these bytes has to use the same kPerformObjectCopy flag.
    static dynamic_array<uint8_t> Bytes(Object& o)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        WriteObjectToMemory(o, bytes, kPerformObjectCopy);
        return bytes;
    }
};

TEST_F(TransferUtilityTest, CopyGivesTheSameSerializedStateAndReferences)
{
    LoadTestAsset* target = Make<LoadTestAsset>("target");
    LoadTestAsset* source = Make<LoadTestAsset>("source");
    source->m_Value = 42;
    source->m_Text = "copied text";
    source->m_Numbers = {5, 6, 7};
    source->m_Ref = PPtr<Object>(target);
    LoadTestAsset* copy = Make<LoadTestAsset>("copy");

    CopyObjectSerialized(*source, *copy);
    const dynamic_array<uint8_t> a = Bytes(*source);
    const dynamic_array<uint8_t> b = Bytes(*copy);
    // The sizes are compared first because std::equal with three iterators would otherwise read
    // past the end of a shorter b.
    EXPECT_TRUE(a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin()));
    EXPECT_EQ(copy->m_Ref.Get(), target);
    // The name changes along with the other fields, since NamedObject stores it as part of the
    // object.
    EXPECT_STREQ(copy->GetName(), "source");
    // Copying also runs the load callback on the destination, exactly once and in the default
    // mode, as for an object that was just loaded.
    EXPECT_EQ(copy->m_AwakeCount, 1);
    EXPECT_EQ(copy->m_LastAwakeMode, int(kDefaultAwakeFromLoad));

    // Another class: refused, nothing written.
    LoadTestAssetV2* other = Make<LoadTestAssetV2>("other");
    other->m_Value = 9;
    LogCapture log;
    CopyObjectSerialized(*source, *other);
    EXPECT_TRUE(log.Contains("Source and Destination Types do not match"));
    EXPECT_EQ(other->m_Value, 9);
    EXPECT_STREQ(other->GetName(), "other");
}

TEST_F(TransferUtilityTest, AFailedWriteCopiesNothing)
{
    SizedDataAsset* source = Make<SizedDataAsset>("source");
    source->m_Value = 42;
    // The name and m_Value are transferred before the size, so by the time the write fails, part
    // of the source is already in the buffer. The checks below show that this part does not reach
    // the copy.
    source->m_Size = -1;
    SizedDataAsset* copy = Make<SizedDataAsset>("copy");
    copy->m_Value = 9;
    copy->m_Size = 3;
    LogCapture log;
    CopyObjectSerialized(*source, *copy);
    EXPECT_TRUE(log.Contains("Error while writing serialized data."));
    EXPECT_STREQ(copy->GetName(), "copy");
    EXPECT_EQ(copy->m_Value, 9);
    EXPECT_EQ(copy->m_Size, 3);

    // The same pair copies once the size can be stored.
    source->m_Size = 5;
    // Neither object is left unusable by the failed attempt: the name, m_Value and m_Size now all
    // arrive.
    CopyObjectSerialized(*source, *copy);
    EXPECT_STREQ(copy->GetName(), "source");
    EXPECT_EQ(copy->m_Value, 42);
    EXPECT_EQ(copy->m_Size, 5);
}

TEST_F(TransferUtilityTest, ReadingPastTheBufferIsReported)
{
    LoadTestAsset* source = Make<LoadTestAsset>("a name long enough to be cut");
    dynamic_array<uint8_t> bytes = Bytes(*source);
    // Shrinking keeps the first half unchanged, so the only thing wrong with the data is that it
    // ends too early.
    bytes.resize_uninitialized(bytes.size() / 2);
    LoadTestAsset* copy = Make<LoadTestAsset>();
    LogCapture log;
    EXPECT_FALSE(ReadObjectFromMemory(*copy, bytes, kPerformObjectCopy));
    EXPECT_TRUE(log.Contains("Error while reading serialized data."));
}

TEST_F(TransferUtilityTest, StrongReferencesFollowOwningFieldsOnly)
{
    const char* transform[] = {"Transform"};
    GameObject& root = CreateGameObject("Root", transform, 1);
    GameObject& child = CreateGameObject("Child", transform, 1);
    // The child hangs on the root through the transforms alone, so collecting it means going from
    // the root to its Transform, on to the child's Transform, and from there to the child object.
    child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
    m_Created.push_back(&root);
    // An asset referenced without the owning flag (and referencing the root back).
    LoadTestAsset* asset = Make<LoadTestAsset>("asset");
    asset->m_Ref = PPtr<Object>(&root);

    std::set<int32_t> collected;
    CollectStrongReferences(root, collected);
    // The starting object belongs to its own result. The asset is absent, because a reference that
    // points to the root does not make it something the root owns.
    const std::set<int32_t> expected = {root.GetInstanceID(), root.QueryComponent<Transform>()->GetInstanceID(),
        child.GetInstanceID(), child.QueryComponent<Transform>()->GetInstanceID()};
    EXPECT_EQ(collected, expected);

    std::set<int32_t> fromAsset;
    CollectStrongReferences(*asset, fromAsset);
    // Here m_Ref does point to the root, but it is not an owning field, so the walk ends at the
    // asset itself.
    EXPECT_EQ(fromAsset, (std::set<int32_t>{asset->GetInstanceID()}));
}
}

namespace
{
// Sizes the stored 32-bit field cannot hold fail the write: read back they would
// be other sizes. A write that failed is not copied into another object.
TEST(SequentialBinaryWriteTest, SizesTheStoredFieldCannotHoldFailTheWrite)
{
    // The write step is a plain function pointer, which works because the lambdas in the table
    // capture nothing.
    struct Case
    {
        const char* what;
        void (*write)(SequentialBinaryWrite&);
        bool fails;
    };
    // The null pointer in the second row goes with a size that has to be refused before a byte is
    // copied. The last two rows guard the other side: three bytes and an empty string are valid
    // and must not set the error.
    const Case cases[] = {
        {"typeless size -1", [](SequentialBinaryWrite& w) { int32_t size = -1; w.TransferTypelessDataSize(size); }, true},
        {"typeless bytes -4", [](SequentialBinaryWrite& w) { w.TransferTypelessDataBytes(-4, nullptr); }, true},
        {"typeless 3 bytes", [](SequentialBinaryWrite& w) {
             const char bytes[3] = {1, 2, 3};
             int32_t size = 3;
             w.TransferTypelessDataSize(size);
             w.TransferTypelessDataBytes(size, bytes);
         }, false},
        {"empty string", [](SequentialBinaryWrite& w) { core::string s; w.TransferString(s); }, false},
    };
    for (const Case& c : cases)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, 0);
        c.write(writer);
        EXPECT_EQ(writer.HasError(), c.fails) << c.what;
        // A refused size must not leave part of a field in the buffer. Successful writes do leave
        // bytes, so this check applies to the failing rows.
        if (c.fails)
        {
            EXPECT_TRUE(bytes.empty()) << c.what;
        }
    }
}
}
