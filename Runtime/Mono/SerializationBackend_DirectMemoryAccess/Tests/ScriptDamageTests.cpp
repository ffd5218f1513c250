// Random damage to serialized script fields and to JSON text: seeded
// truncations, bit flips and huge counts over data our own writers made. Every
// read must end without a crash, a sanitizer report or an unbounded allocation.
#include <gtest/gtest.h>

#include <random>

#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptSerializationTestSupport.h"
#include "Runtime/Scripting/ScriptingApi.h"

using namespace SerializeScriptTest;

namespace
{
// Takes valid output of the binary and JSON writers, damages it and feeds it to the sequential
// reader, the tolerant reader and the JSON utility. Sample supplies an object that reaches many
// kinds of field, and Damage changes a copy of its serialized bytes. The random rounds mostly
// check that reading ends properly, not which values come out; the last test instead plants one
// known huge count and expects an error. Fixed seeds make a failing round repeatable.
class ScriptDamageTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartScriptSerializationTests(); }
    // The samples' curves are native: their finalizers release them.
    void TearDown() override { CollectManagedGarbageAndFinalize(); }

    // Arrays get small non-zero lengths, so the data contains real counts to damage. Elements left
    // null, such as strings[0], and a node shared by first->next and second bring the null and
    // shared-reference paths into play.
    static Everything* Sample()
    {
        Everything* e = sr::New<Everything>();
        e->i = 3;
        e->s = sr::Str("sample text");
        e->ints = sr::Array<int32_t>::New(4);
        e->strings = sr::Array<System::String*>::New(2);
        (*e->strings)[1] = sr::Str("b");
        e->items = sr::New<List<Item*>>();
        e->items->Add(sr::New<Item>());
        e->inners = sr::Array<Inner>::New(3);
        e->points = sr::Array<Vector3>::New(2);
        e->curve = sr::New<SedgeEngine::AnimationCurve>(sr::Array<SedgeEngine::Keyframe>::New(3));
        e->curves = sr::Array<SedgeEngine::AnimationCurve*>::New(2);
        e->first = sr::New<Node>();
        e->first->next = sr::New<Node>();
        e->second = e->first->next;
        e->shape = sr::New<Square>();
        e->nodes = sr::Array<Node*>::New(2);
        (*e->nodes)[0] = e->first;
        e->receiver = sr::New<Receiver>();
        return e;
    }

    // Truncation, a few bit flips, or a 4-byte word made a huge count.
    static std::vector<uint8_t> Damage(const std::vector<uint8_t>& original, std::mt19937& random)
    {
        std::vector<uint8_t> bytes = original;
        switch (random() % 3)
        {
            case 0:
                // The new length runs from 0 up to the full size, so the result may be empty or
                // even undamaged.
                bytes.resize(random() % (bytes.size() + 1));
                break;
            case 1:
                // One to four flips; the emptiness test also prevents a modulo by zero. Two flips
                // may hit the same bit and cancel out.
                for (int flips = 1 + int(random() % 4); flips > 0 && !bytes.empty(); --flips)
                    bytes[random() % bytes.size()] ^= uint8_t(1u << (random() % 8));
                break;
            default:
                if (bytes.size() >= 4)
                {
                    // Picks an offset that is a multiple of 4, where the binary form places its
                    // counts: 10 bytes give 10 / 4 = 2 choices, offset 0 or 4. Data shorter than
                    // one word stays as it is.
                    const size_t at = (random() % (bytes.size() / 4)) * 4;
                    const int32_t huge[] = {0x7FFFFFFF, -1, 0x10000000, 0x40000};
                    std::memcpy(&bytes[at], &huge[random() % 4], 4);
                }
                break;
        }
        return bytes;
    }
};

TEST_F(ScriptDamageTest, DamagedBinaryFieldsReadSafely)
{
    Everything* source = Sample();
    dynamic_array<uint8_t> written(kMemTempAlloc);
    SequentialBinaryWrite writer(written, 0);
    TransferScriptObject(writer, source, source->GetClass());
    // The tree is built from the intact object and never damaged, so the tolerant reader follows a
    // correct layout over broken data.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterField("Base", "Everything", nullptr, 0);
    TransferScriptObject(builder, source, source->GetClass());
    builder.LeaveField();
    const std::vector<uint8_t> original(written.begin(), written.end());

    std::mt19937 random(1234);
    JSONLogCapture quiet;
    for (int round = 0; round < 300; ++round)
    {
        const std::vector<uint8_t> bytes = Damage(original, random);
        Everything* sequential = sr::New<Everything>();
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        TransferScriptObject(reader, sequential, sequential->GetClass());
        // Whatever a damaged count claims, the reader must not move past the end of its data.
        // Whether it reports an error is left open, since some damage still reads as valid.
        EXPECT_LE(reader.GetPosition(), bytes.size());

        Everything* tolerant = sr::New<Everything>();
        SafeBinaryRead safe;
        safe.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        // A result of zero or less means the root could not be entered, so there is nothing to
        // transfer or to leave.
        if (safe.EnterField("Base", "Everything", nullptr, kIgnoreTypeName) > 0)
        {
            TransferScriptObject(safe, tolerant, tolerant->GetClass());
            safe.LeaveField();
        }
    }
}

TEST_F(ScriptDamageTest, DamagedJsonTextFillsObjectsSafely)
{
    const std::string written = WriteJSON(Sample());
    const std::vector<uint8_t> original(written.begin(), written.end());
    std::mt19937 random(99);
    JSONLogCapture quiet;
    for (int round = 0; round < 300; ++round)
    {
        std::vector<uint8_t> bytes = Damage(original, random);
        // Now and then a member gets a value far bigger than its field.
        if (round % 7 == 0)
        {
            // Gives a number such as 12345e300, inserted at a random place that may also be the
            // very end. It can land inside a number or break the syntax.
            const std::string huge = std::to_string(random()) + "e300";
            const size_t at = random() % (bytes.size() + 1);
            bytes.insert(bytes.begin() + long(at), huge.begin(), huge.end());
        }
        std::string text(bytes.begin(), bytes.end());
        // A filled target each round makes the reader overwrite existing arrays, lists and
        // references, not only null fields.
        Everything* target = Sample();
        try
        {
            // The text is passed as a C string, so it ends at the first zero byte that the damage
            // produced.
            SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str(text.c_str()), target);
        }
        catch (const sr::ScriptException& e)
        {
            // Damaged text may be refused only with an ArgumentException; another script exception
            // type fails the test here.
            EXPECT_TRUE(e.Is<System::ArgumentException>());
        }
    }
}

TEST_F(ScriptDamageTest, HugeCountsAreRefusedBeforeAllocation)
{
    // An int array whose stored count claims far more than the data holds.
    Everything* source = sr::New<Everything>();
    // One element makes the stored count 1, the value the loop below searches for. The element
    // itself is 0 and is left alone.
    source->ints = sr::Array<int32_t>::New(1);
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, source, source->GetClass());
    std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
    // Every 4-byte word that holds 1 (the count) becomes 2^30.
    for (size_t at = 0; at + 4 <= damaged.size(); at += 4)
    {
        int32_t word;
        std::memcpy(&word, &damaged[at], 4);
        if (word == 1)
        {
            // 2^30 elements of 4 bytes would be 4 GiB, so the reader has to compare the count with
            // the remaining data before it allocates.
            const int32_t huge = 1 << 30;
            std::memcpy(&damaged[at], &huge, 4);
        }
    }
    Everything* copy = sr::New<Everything>();
    SequentialBinaryRead reader(damaged.data(), damaged.size(), 0);
    TransferScriptObject(reader, copy, copy->GetClass());
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE(copy->ints == nullptr || copy->ints->get_Length() == 0);
}
}
