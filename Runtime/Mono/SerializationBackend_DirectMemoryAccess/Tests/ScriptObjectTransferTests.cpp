// Script objects through every visitor: binary write and read, the type tree
// with the tolerant reader, the reference remapper, and JSON through the JSON
// utility, including managed references and serialization callbacks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Modules/JSONSerialize/Public/JSONUtility.h"
#include "Modules/JSONSerialize/Tests/JSONTestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/SerializationCache.h"
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/ScriptSerializationTestSupport.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"

using namespace SerializeScriptTest;

namespace
{
class ScriptObjectTransferTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { StartScriptSerializationTests(); }

    void TearDown() override
    {
        if (m_Target != nullptr)
            DestroyObjectImmediate(m_Target, true);
        m_Target = nullptr;
    }

    SedgeEngine::Object* TargetWrapper()
    {
        if (m_Target == nullptr)
        {
            const char* transform[] = {"Transform"};
            m_Target = &CreateGameObject("Target", transform, 1);
        }
        return static_cast<SedgeEngine::Object*>(ScriptingWrapperFor(m_Target));
    }

    // Every field set to a value that differs from the default.
    Everything* Filled()
    {
        Everything* e = sr::New<Everything>();
        e->i = -7;
        e->flag = true;
        e->f = 0.1f;
        e->s = sr::Str("text \"quoted\"");
        e->v3 = {1, 2, 3};
        e->v2 = {4, 5};
        e->q = {0, 0, 0, 1};
        e->c = {0.5f, 0.25f, 1, 1};
        e->bounds.m_Center = {1, 1, 1};
        e->bounds.m_Extents = {2, 2, 2};
        e->b8 = 200;
        e->i16 = -300;
        e->i64 = -5000000000ll;
        e->ch = u'A';
        e->v4 = {1, 2, 3, 4};
        e->rect = {1, 2, 3, 4};
        e->m.m00 = 1;
        e->m.m01 = 7;
        e->m.m33 = 1;
        e->c32 = {1, 2, 3, 4};
        e->mask.m_Mask = 0x30;
        auto* keys = sr::Array<SedgeEngine::Keyframe>::New(2);
        (*keys)[0] = SedgeEngine::Keyframe::Create(0, 1);
        (*keys)[1] = SedgeEngine::Keyframe::Create(1, 3);
        e->curve = sr::New<SedgeEngine::AnimationCurve>(keys);
        e->gradient = sr::New<SedgeEngine::Gradient>();
        e->offset = sr::New<SedgeEngine::RectOffset>(1, 2, 3, 4);
        e->sb = -8;
        e->u16 = 65000;
        e->u32 = 4000000000u;
        e->u64 = 18000000000000000000ull;
        e->d = 1e300;
        e->ints = sr::Array<int32_t>::New(3);
        for (int32_t k = 0; k < 3; ++k)
            (*e->ints)[k] = 10 + k;
        e->strings = sr::Array<System::String*>::New(2);
        (*e->strings)[0] = sr::Str("a");
        e->items = sr::New<List<Item*>>();
        Item* item = sr::New<Item>();
        item->count = 3;
        item->name = sr::Str("sword");
        item->inner = {1, 2.5f, {1, 2, 3}};
        e->items->Add(item);
        e->items->Add(nullptr);
        e->inners = sr::Array<Inner>::New(2);
        (*e->inners)[1] = {5, 6, {7, 8, 9}};
        e->intList = sr::New<List<int32_t>>();
        e->intList->Add(99);
        e->item = item;
        e->inner = {2, 3, {4, 5, 6}};
        e->packet.data.FixedElementField = 1;
        e->packet.data.rest[2] = 4;
        e->packet.weight = 2;
        e->points = sr::Array<Vector3>::New(1);
        (*e->points)[0] = {9, 8, 7};
        e->curves = sr::Array<SedgeEngine::AnimationCurve*>::New(2);
        (*e->curves)[0] = sr::New<SedgeEngine::AnimationCurve>(keys);
        e->target = TargetWrapper();
        e->targets = sr::Array<SedgeEngine::Object*>::New(2);
        (*e->targets)[1] = TargetWrapper();
        Node* shared = sr::New<Node>();
        shared->value = 1;
        Node* tail = sr::New<Node>();
        tail->value = 2;
        shared->next = tail;
        e->first = shared;
        e->second = shared;
        Square* square = sr::New<Square>();
        square->side = 5;
        e->shape = square;
        e->nodes = sr::Array<Node*>::New(3);
        (*e->nodes)[0] = tail;
        (*e->nodes)[2] = shared;
        e->receiver = sr::New<Receiver>();
        e->receiver->value = 11;
        return e;
    }

    template<class Read, class Write>
    Everything* RoundTrip(Everything* source, uint32_t flags = 0)
    {
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        SequentialBinaryWrite writer(bytes, flags);
        TransferScriptObject(writer, source, source->GetClass());
        Everything* copy = sr::New<Everything>();
        SequentialBinaryRead reader(bytes.data(), bytes.size(), flags);
        TransferScriptObject(reader, copy, copy->GetClass());
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(reader.GetPosition(), bytes.size());
        return copy;
    }

    // Reads the bytes with the tolerant reader along the tree (null on a read error).
    static Everything* ReadTolerant(const TypeTree& tree, const dynamic_array<uint8_t>& bytes)
    {
        Everything* copy = sr::New<Everything>();
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        if (reader.EnterField("Base", "Everything", nullptr, kIgnoreTypeName) <= 0)
            return nullptr;
        TransferScriptObject(reader, copy, copy->GetClass());
        reader.LeaveField();
        return reader.HasReadError() ? nullptr : copy;
    }

    static System::Object* FromJson(const char* text, sr::Class* klass)
    {
        return SedgeEngine::JsonUtility::FromJson(sr::Str(text), sr::TypeObjectOf(klass));
    }
    static std::string ScriptError(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const sr::ScriptException& e)
        {
            return e.Is<System::ArgumentException>() ? sr::ExceptionMessage(e.Object()) : "not an argument exception";
        }
        return "";
    }

    GameObject* m_Target = nullptr;
};

TEST_F(ScriptObjectTransferTest, BinaryRoundTripKeepsEveryFieldAndSharedReferences)
{
    Everything* source = Filled();
    Everything* copy = RoundTrip<SequentialBinaryRead, SequentialBinaryWrite>(source);
    EXPECT_EQ(WriteJSON(copy), WriteJSON(source));
    // One object for both fields and the array element; its constructor did not run.
    ASSERT_NE(copy->first, nullptr);
    EXPECT_EQ(copy->first, copy->second);
    EXPECT_EQ((*copy->nodes)[2], copy->first);
    EXPECT_EQ((*copy->nodes)[0], copy->first->next);
    EXPECT_EQ((*copy->nodes)[1], nullptr);
    EXPECT_EQ(static_cast<Square*>(copy->shape)->side, 5);
    // A null element of a class-typed list is written as a new instance.
    EXPECT_NE((*source->items)[1], nullptr);
    EXPECT_EQ(copy->target, source->target);
}

TEST_F(ScriptObjectTransferTest, BinaryFormOfSmallFields)
{
    struct Case
    {
        const char* json;
        std::vector<uint8_t> bytes;
    };
    // Field by field from a fresh object: a bool takes 1 byte then pads to 4; a
    // string is its length, bytes and padding.
    Everything* e = sr::New<Everything>();
    e->i = 0x01020304;
    e->flag = true;
    e->s = sr::Str("abc");
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, e, e->GetClass());
    const uint8_t expected[] = {4, 3, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c', 0};
    ASSERT_GE(bytes.size(), sizeof(expected));
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof(expected)), 0);
}

TEST_F(ScriptObjectTransferTest, TypeTreeDescribesTheBinaryFormForTheTolerantReader)
{
    Everything* source = Filled();
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterField("Base", "Everything", nullptr, 0);
    TransferScriptObject(builder, source, source->GetClass());
    builder.LeaveField();

    // The type names and versions of the kinds.
    auto child = [&](const char* name) {
        for (TypeTreeCursor c = tree.Root().FirstChild(); !c.IsNull(); c = c.NextSibling())
            if (std::strcmp(c.GetName(), name) == 0)
                return c;
        return TypeTreeCursor();
    };
    struct Expected
    {
        const char* field;
        const char* type;
        int version;
    } kinds[] = {{"i", "int", 1}, {"flag", "UInt8", 1}, {"s", "string", 1}, {"v3", "Vector3f", 1}, {"rect", "Rectf", 2},
        {"c32", "ColorRGBA", 2}, {"mask", "BitField", 2}, {"curve", "AnimationCurve", 2}, {"gradient", "Gradient", 2},
        {"ints", "vector", 1}, {"items", "Item", 1}, {"item", "Item", 1}, {"target", "PPtr<$Object>", 1},
        {"first", "managedReference", 1}, {"nodes", "Node", 1}, {"references", "ManagedReferencesRegistry", 1}};
    for (const Expected& k : kinds)
    {
        TypeTreeCursor c = child(k.field);
        ASSERT_FALSE(c.IsNull()) << k.field;
        EXPECT_STREQ(c.GetTypeName(), k.type) << k.field;
        EXPECT_EQ(c.GetNode().m_Version, k.version) << k.field;
    }
    EXPECT_EQ(child("flag").GetNode().m_MetaFlag & 0x100u, 0x100u);
    EXPECT_EQ(child("first").GetNode().m_TypeFlags & 0x02, 0x02);
    EXPECT_EQ(child("nodes").GetNode().m_TypeFlags & 0x08, 0x08);
    EXPECT_EQ(child("references").GetNode().m_TypeFlags & 0x04, 0x04);
    EXPECT_STREQ(tree.Root().FirstChild().LastSibling().GetName(), "references");

    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, source, source->GetClass());
    Everything* copy = ReadTolerant(tree, bytes);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(WriteJSON(copy), WriteJSON(source));
}

TEST_F(ScriptObjectTransferTest, RemapVisitsEveryEngineReferenceAndRewritesFields)
{
    Everything* source = Filled();
    dynamic_array<int32_t> seen(kMemTempAlloc);
    CollectInstanceIDsFunctor collect(seen);
    InstanceIDRemapTransfer collecting(collect, false, kReadWriteFromSerializedFile);
    TransferScriptObject(collecting, source, source->GetClass());
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], m_Target->GetInstanceID());
    EXPECT_EQ(seen[1], m_Target->GetInstanceID());

    // Pointing the reference at another object rewrites the field and the element.
    const char* transform[] = {"Transform"};
    GameObject& other = CreateGameObject("Other", transform, 1);
    TempRemapTable table;
    table[m_Target->GetInstanceID()] = other.GetInstanceID();
    RemapFunctorTempRemapTable remap(table);
    InstanceIDRemapTransfer remapping(remap, true, kReadWriteFromSerializedFile);
    TransferScriptObject(remapping, source, source->GetClass());
    EXPECT_EQ(InstanceIDOfManagedObject(source->target), other.GetInstanceID());
    EXPECT_EQ(InstanceIDOfManagedObject((*source->targets)[1]), other.GetInstanceID());
    DestroyObjectImmediate(&other, true);
}

// Stored entries naming a class that is not known: the tolerant reader steps
// over its data by the stored tree and goes on; the binary form has no sizes,
// so its reader stops at that entry (what follows keeps its value).
TEST_F(ScriptObjectTransferTest, UnknownReferencedClassIsSkippedOrEndsTheBinaryRead)
{
    Everything* source = sr::New<Everything>();
    Node* node = sr::New<Node>();
    node->value = 3;
    source->first = node;
    Square* square = sr::New<Square>();
    square->side = 6;
    source->shape = square;

    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterField("Base", "Everything", nullptr, 0);
    TransferScriptObject(builder, source, source->GetClass());
    builder.LeaveField();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, source, source->GetClass());
    // "Node" becomes "Nodf", a class of no assembly.
    const char kName[] = {4, 0, 0, 0, 'N', 'o', 'd', 'e'};
    uint8_t* at = std::search(bytes.begin(), bytes.end(), kName, kName + sizeof(kName));
    ASSERT_NE(at, bytes.end());
    at[7] = 'f';

    {
        Everything* copy = ReadTolerant(tree, bytes);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->first, nullptr);
        ASSERT_NE(copy->shape, nullptr);
        EXPECT_EQ(static_cast<Square*>(copy->shape)->side, 6);
    }
    {
        JSONLogCapture log;
        Everything* copy = sr::New<Everything>();
        SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
        TransferScriptObject(reader, copy, copy->GetClass());
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(copy->first, nullptr);
        EXPECT_EQ(copy->shape, nullptr);
        EXPECT_EQ(log.Count("'Nodf' of managed reference 0 is not known"), 1);
    }
}

// The remap's managed-object callback sees every referenced object once, with
// the field flag of the registry; a writing-back remap that recorded no places
// does not offer them again.
TEST_F(ScriptObjectTransferTest, RemapOffersReferencedObjectsToItsCallback)
{
    struct Seen : ManagedObjectRemapCallback
    {
        void OnManagedObject(ScriptingObjectPtr object, uint32_t fieldFlags) override
        {
            objects.push_back(object);
            flags.push_back(fieldFlags);
        }
        std::vector<ScriptingObjectPtr> objects;
        std::vector<uint32_t> flags;
    };
    Everything* source = Filled();
    for (bool writeBack : {false, true})
    {
        Seen seen;
        TempRemapTable none;
        RemapFunctorTempRemapTable remap(none);
        InstanceIDRemapTransfer remapping(remap, writeBack, kReadWriteFromSerializedFile);
        remapping.SetManagedObjectCallback(&seen);
        TransferScriptObject(remapping, source, source->GetClass());
        // In ID order: the shared node, the square, the tail (null is not offered).
        const std::vector<ScriptingObjectPtr> expected = {source->first, static_cast<Square*>(source->shape), source->first->next};
        EXPECT_EQ(seen.objects, expected) << writeBack;
        for (uint32_t f : seen.flags)
            EXPECT_EQ(f & 1u, 1u);
    }
}

TEST_F(ScriptObjectTransferTest, CallbacksRunAroundTheirTransfersUnlessSuppressed)
{
    Everything* source = Filled();
    Receiver* receiver = source->receiver;
    Everything* copy = RoundTrip<SequentialBinaryRead, SequentialBinaryWrite>(source);
    EXPECT_EQ(receiver->before, 1);
    EXPECT_EQ(receiver->after, 0);
    EXPECT_EQ(copy->receiver->after, 1);
    EXPECT_EQ(copy->receiver->valueSeenAfter, 11); // after its fields were read
    EXPECT_EQ(copy->receiver->before, 0);

    Everything* quiet = RoundTrip<SequentialBinaryRead, SequentialBinaryWrite>(source, kSerializeGameRelease);
    EXPECT_EQ(receiver->before, 1);
    EXPECT_EQ(quiet->receiver->after, 0);
}

TEST_F(ScriptObjectTransferTest, JsonRoundTripAndTheWriterForm)
{
    Everything* source = Filled();
    const std::string written = WriteJSON(source);
    System::Object* read = FromJson(written.c_str(), TestClass("Everything"));
    EXPECT_EQ(WriteJSON(read), written);

    Item* item = sr::New<Item>();
    item->count = 2;
    item->inner.b = 0.5f;
    EXPECT_EQ(WriteJSON(item),
        "{\"count\":2,\"name\":\"\",\"inner\":{\"a\":0,\"b\":0.5,\"v\":{\"x\":0.0,\"y\":0.0,\"z\":0.0}}}");

    // Null values take their default forms and stay null.
    Everything* empty = sr::New<Everything>();
    const std::string defaults = WriteJSON(empty);
    for (const char* expected : {"\"s\":\"\"", "\"ints\":[]", "\"intList\":[]", "\"target\":{\"m_FileID\":0,\"m_PathID\":0}",
             "\"item\":{\"count\":0,", "\"first\":{\"id\":0}", "\"second\":{\"id\":0}", "\"flag\":false", "\"ch\":0",
             "\"curve\":{\"serializedVersion\":\"2\",\"m_Curve\":[],\"m_PreInfinity\":2",
             "\"references\":{\"00000000\":{\"type\":{\"class\":\"\",\"ns\":\"\",\"asm\":\"\"}},\"EndOfObjectListMarker\":"
             "{\"type\":{\"class\":\"Terminus\",\"ns\":\"SedgeEngine.DMAT\",\"asm\":\"FAKE_ASM\"}}}"})
        EXPECT_NE(defaults.find(expected), std::string::npos) << expected;
    EXPECT_EQ(empty->item, nullptr);
    EXPECT_EQ(empty->curve, nullptr);
    EXPECT_EQ(empty->ints, nullptr);
}

// A string field is written from its UTF-16 characters as its UTF-8 form would
// be: escapes where JSON needs them, other characters as UTF-8, an unpaired
// surrogate as U+FFFD, and nothing from the first NUL on.
TEST_F(ScriptObjectTransferTest, JsonStringFieldsAsTheirUtf8Text)
{
    const struct
    {
        std::u16string text;
        const char* written;
    } cases[] = {
        {u"plain", "\"plain\""},
        {u"", "\"\""},
        {u"quote \" and \\ back", "\"quote \\\" and \\\\ back\""},
        {u"line\nfeed\ttab\x01", "\"line\\nfeed\\ttab\\u0001\""},
        {u"caf\u00e9 \u4e2d", "\"caf\xc3\xa9 \xe4\xb8\xad\""},
        {u"smile \U0001F600", "\"smile \xf0\x9f\x98\x80\""},
        {u"lone \xd800 high", "\"lone \xef\xbf\xbd high\""},
        {std::u16string(u"cut\0after", 9), "\"cut\""},
        {std::u16string(u"\xe9\0\"", 3), "\"\xc3\xa9\""},
    };
    for (const auto& c : cases)
    {
        Item* item = sr::New<Item>();
        item->name = sr::NewString(c.text.data(), int32_t(c.text.size()));
        const std::string written = WriteJSON(item);
        const std::string expected = std::string("{\"count\":0,\"name\":") + c.written + ",";
        EXPECT_EQ(written.compare(0, expected.size(), expected), 0) << written;
    }
}

TEST_F(ScriptObjectTransferTest, JsonStringFieldsReadEveryKindOfValue)
{
    const struct
    {
        const char* json;
        const char* expected;
    } cases[] = {
        {"{\"s\": \"plain\"}", "plain"},
        {"{\"s\": \"caf\\u00e9 \\\"q\\\"\"}", "caf\xc3\xa9 \"q\""},
        {"{\"s\": \"cut\\u0000after\"}", "cut"},
        {"{\"s\": \"\"}", ""},
        {"{\"s\": 12}", "12"},
        {"{\"s\": 1.5}", "1.500000"},
        {"{\"s\": false}", "false"},
        {"{\"s\": [1]}", ""},
        {"{\"s\": null}", ""},
        {"{\"other\": \"x\"}", "text \"quoted\""}, // absent: the field keeps its text
    };
    for (const auto& c : cases)
    {
        Everything* target = Filled();
        SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str(c.json), target);
        EXPECT_STREQ(sr::ToUtf8(target->s).c_str(), c.expected) << c.json;
    }
}

TEST_F(ScriptObjectTransferTest, FromJsonFillsNewAndExistingObjects)
{
    sr::Class* klass = TestClass("Everything");
    auto* e = static_cast<Everything*>(FromJson("{\"i\": 5, \"flag\": true, \"b8\": true, \"v3\": {\"y\": 7}, \"c\": {}}", klass));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->i, 5);
    EXPECT_TRUE(e->flag);
    EXPECT_EQ(e->b8, 0); // a Byte does not read a JSON boolean
    EXPECT_EQ(e->v3.y, 7.0f);
    // Absent members: a null class field gets a new instance, a null list an
    // empty list, a null array stays null.
    EXPECT_NE(e->item, nullptr);
    ASSERT_NE(e->intList, nullptr);
    EXPECT_EQ(e->intList->get_Count(), 0);
    EXPECT_EQ(e->ints, nullptr);

    // Overwriting: the same-length array keeps its object, another length replaces it,
    // a wrong kind empties it (reported).
    Everything* target = Filled();
    sr::Array<int32_t>* ints = target->ints;
    SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str("{\"ints\": [4, 5, 6], \"s\": null}"), target);
    EXPECT_EQ(target->ints, ints);
    EXPECT_EQ((*ints)[2], 6);
    EXPECT_STREQ(sr::ToUtf8(target->s).c_str(), "");
    // A kept array is read over whole: elements of no number kind become 0.
    SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str("{\"ints\": [7, null, true]}"), target);
    EXPECT_EQ(target->ints, ints);
    EXPECT_EQ((*ints)[0], 7);
    EXPECT_EQ((*ints)[1], 0);
    EXPECT_EQ((*ints)[2], 0);
    SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str("{\"ints\": [4]}"), target);
    EXPECT_NE(target->ints, ints);
    EXPECT_EQ(target->ints->get_Length(), 1);
    JSONLogCapture log;
    SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str("{\"ints\": \"x\", \"points\": 3}"), target);
    EXPECT_EQ(target->ints->get_Length(), 0);
    EXPECT_EQ(log.Count("Unexpected node type."), 2);

    // A fixed buffer takes what fits and keeps the rest.
    SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str("{\"packet\": {\"data\": [9, 8]}}"), target);
    EXPECT_EQ(target->packet.data.FixedElementField, 9);
    EXPECT_EQ(target->packet.data.rest[0], 8);
    EXPECT_EQ(target->packet.data.rest[2], 4);

    // An empty text changes nothing and creates nothing.
    EXPECT_EQ(FromJson("", klass), nullptr);
}

TEST_F(ScriptObjectTransferTest, FromJsonErrorsAreArgumentExceptions)
{
    sr::Class* klass = TestClass("Everything");
    EXPECT_EQ(ScriptError([&] { FromJson("{\"i\": 1,}", klass); }), "JSON parse error: Missing a name for object member.");
    EXPECT_EQ(ScriptError([&] { FromJson("[1, 2]", klass); }), "JSON must represent an object type.");
    EXPECT_EQ(ScriptError([&] { FromJson(" ", klass); }), "JSON parse error: The document is empty.");
    Everything* target = Filled();
    const std::string before = WriteJSON(target);
    EXPECT_EQ(ScriptError([&] { SedgeEngine::JsonUtility::FromJsonOverwrite(sr::Str("{\"i\": 1"), target); }),
        "JSON parse error: Missing a comma or '}' after an object member.");
    EXPECT_EQ(WriteJSON(target), before);
    EXPECT_NE(ScriptError([&] { SedgeEngine::JsonUtility::FromJson(sr::Str("{}"), nullptr); }), "");
    // The typed form casts its result.
    Item* item = SedgeEngine::JsonUtility::FromJson<Item>(sr::Str("{\"count\": 4}"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->count, 4);
    EXPECT_EQ(SedgeEngine::JsonUtility::FromJson<Item>(sr::Str("")), nullptr);
}

TEST_F(ScriptObjectTransferTest, ManagedReferencesFromJsonAreCheckedAgainstTheirFields)
{
    sr::Class* klass = TestClass("Everything");
    const char* text = R"({
        "first": {"id": 0}, "second": {"id": 0}, "shape": {"id": 1},
        "nodes": [{"reference": {"id": 2}}, {"reference": {}}, {"reference": {"id": 3}}],
        "references": {
            "00000000": {"type": {"class": "Node", "ns": "SerializeScriptTest", "asm": "SerializeScriptTest"}, "data": {"value": 8}},
            "00000001": {"type": {"class": "Node", "ns": "SerializeScriptTest", "asm": "SerializeScriptTest"}, "data": {}},
            "00000002": {"type": {"class": "Plain", "ns": "SerializeScriptTest", "asm": "SerializeScriptTest"}, "data": {"x": 1}},
            "00000003": {"type": {"class": "Terminus", "ns": "SedgeEngine.DMAT", "asm": "FAKE_ASM"}}
        }})";
    JSONLogCapture log;
    auto* e = static_cast<Everything*>(FromJson(text, klass));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->first, nullptr);
    EXPECT_EQ(e->first, e->second);
    EXPECT_EQ(e->first->value, 8);
    // A Node is no IShape; a class not marked serializable is never made; the
    // end marker gives null; an element without "id" is skipped.
    EXPECT_EQ(e->shape, nullptr);
    ASSERT_NE(e->nodes, nullptr);
    EXPECT_EQ(e->nodes->get_Length(), 3);
    EXPECT_EQ((*e->nodes)[0], nullptr);
    EXPECT_EQ((*e->nodes)[1], nullptr);
    EXPECT_EQ((*e->nodes)[2], nullptr);
    EXPECT_EQ(log.Count("cannot be stored where"), 1);
    EXPECT_EQ(log.Count("cannot be held by reference"), 1);
    EXPECT_EQ(log.Count("has no \"id\""), 1);
}

TEST_F(ScriptObjectTransferTest, CommandListsAreBuiltOncePerClassForEverySlot)
{
    sr::Class* klass = TestClass("Everything");
    SerializationCache::CacheEntry* entry = GetSerializationCacheEntry(klass);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(GetSerializationCacheEntry(klass), entry);
    for (CommandListKey key : {CommandListKey(1), CommandListKey(3), CommandListKey(5), CommandListKey(6), CommandListKey(0x0107),
             CommandListKey(0x0007), CommandListKey(9), CommandListKey(8)})
        EXPECT_NE(FindCommandList(entry, key), nullptr) << key;
    // The remap list for flag 0x1 clear keeps only what can hold engine references
    // and ends with the after-read callback... of a class that has one.
    const SerializationCommandList* selective = FindCommandList(entry, 0x0107);
    for (const SerializationCommand& c : selective->commands)
        EXPECT_STRNE(c.fieldName != nullptr ? c.fieldName : "", "i");
    const SerializationCommandList* full = FindCommandList(FindCommandList(entry, 0x0007) ? entry : nullptr, 0x0007);
    bool hasInt = false;
    for (const SerializationCommand& c : full->commands)
        hasInt |= c.fieldName != nullptr && std::strcmp(c.fieldName, "i") == 0;
    EXPECT_TRUE(hasInt);
    SerializationCache::CacheEntry* receiver = GetSerializationCacheEntry(TestClass("Receiver"));
    EXPECT_EQ(FindCommandList(receiver, 0x0107)->commands.back().afterDeserialize, 1);
    EXPECT_EQ(FindCommandList(receiver, 0x0007)->commands.back().afterDeserialize, 0);
    EXPECT_EQ(FindCommandList(receiver, 1)->commands.front().beforeSerialize, 1);
}
}

TEST_F(ScriptObjectTransferTest, TolerantReaderKeepsArraysOfTheStoredLengthAndLeavesAbsentFields)
{
    Everything* source = Filled();
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterField("Base", "Everything", nullptr, 0);
    TransferScriptObject(builder, source, source->GetClass());
    builder.LeaveField();
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    SequentialBinaryWrite writer(bytes, 0);
    TransferScriptObject(writer, source, source->GetClass());

    // Stored arrays of the length the field holds are read into the same array;
    // other lengths give a new one.
    Everything* target = Filled();
    sr::Array<Inner>* inners = target->inners;
    sr::Array<Node*>* nodes = target->nodes;
    sr::Array<SedgeEngine::Object*>* targets = target->targets;
    target->points = sr::Array<Vector3>::New(4);
    sr::Array<Vector3>* points = target->points;
    {
        SafeBinaryRead reader;
        reader.Init(tree.Root(), bytes.data(), bytes.size(), 0);
        ASSERT_GT(reader.EnterField("Base", "Everything", nullptr, kIgnoreTypeName), 0);
        TransferScriptObject(reader, target, target->GetClass());
        reader.LeaveField();
        EXPECT_FALSE(reader.HasReadError());
    }
    EXPECT_EQ(inners, target->inners);
    EXPECT_EQ(nodes, target->nodes);
    EXPECT_EQ(targets, target->targets);
    EXPECT_NE(points, target->points);
    ASSERT_EQ(1, target->points->get_Length());
    // Object-reference elements: 0 gives null, the stored object its wrapper.
    EXPECT_EQ(nullptr, (*target->targets)[0]);
    EXPECT_EQ(source->target, (*target->targets)[1]);
    EXPECT_EQ(target->first, (*target->nodes)[2]);
    EXPECT_EQ(WriteJSON(source), WriteJSON(target));

    // A tree without these fields leaves every field as it was, null ones null.
    Everything* untouched = Filled();
    untouched->strings = nullptr;
    sr::Array<Node*>* keptNodes = untouched->nodes;
    const std::string before = WriteJSON(untouched);
    TypeTree other;
    TypeTreeBuilder otherBuilder(other, 0);
    otherBuilder.EnterField("Base", "Everything", nullptr, 0);
    int32_t unrelated = 0;
    otherBuilder.Transfer(unrelated, "unrelated");
    otherBuilder.LeaveField();
    dynamic_array<uint8_t> four(kMemTempAlloc);
    four.resize_initialized(4, 0);
    SafeBinaryRead reader;
    reader.Init(other.Root(), four.data(), four.size(), 0);
    ASSERT_GT(reader.EnterField("Base", "Everything", nullptr, kIgnoreTypeName), 0);
    TransferScriptObject(reader, untouched, untouched->GetClass());
    reader.LeaveField();
    EXPECT_EQ(keptNodes, untouched->nodes);
    EXPECT_EQ(nullptr, untouched->strings);
    EXPECT_EQ(before, WriteJSON(untouched));
}

TEST_F(ScriptObjectTransferTest, TypeTreeNodesOfReferencesAndNestedArrays)
{
    Everything* source = Filled();
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.EnterField("Base", "Everything", nullptr, 0);
    TransferScriptObject(builder, source, source->GetClass());
    builder.LeaveField();
    auto child = [](TypeTreeCursor parent, const char* name) {
        for (TypeTreeCursor c = parent.FirstChild(); !c.IsNull(); c = c.NextSibling())
            if (std::strcmp(c.GetName(), name) == 0)
                return c;
        return TypeTreeCursor();
    };
    // Path of names from the root to the node, and its type name.
    struct Case
    {
        std::vector<const char*> path;
        const char* type;
    };
    const Case cases[] = {
        {{"target", "m_FileID"}, "int"},
        {{"targets", "Array", "data"}, "PPtr<$Object>"},
        {{"targets", "Array", "data", "m_PathID"}, "SInt64"},
        {{"items", "Array", "data"}, "Item"},
        {{"items", "Array", "data", "inner", "v"}, "Vector3f"},
        {{"nodes", "Array", "data"}, "ManagedRefArrayItem"},
        {{"nodes", "Array", "data", "reference"}, "managedReference"},
        {{"nodes", "Array", "data", "reference", "id"}, "int"},
        {{"first", "id"}, "int"},
    };
    for (const Case& c : cases)
    {
        TypeTreeCursor node = tree.Root();
        std::string where;
        for (const char* name : c.path)
        {
            where += std::string("/") + name;
            node = child(node, name);
            ASSERT_FALSE(node.IsNull()) << where;
        }
        EXPECT_STREQ(c.type, node.GetTypeName()) << where;
    }
    EXPECT_EQ(4, child(child(tree.Root(), "first"), "id").GetNode().m_ByteSize);
    EXPECT_EQ(0x02, child(child(child(child(tree.Root(), "nodes"), "Array"), "data"), "reference").GetNode().m_TypeFlags & 0x02);
}

// A load asks for one class's entry object after object; once the cache is
// flushed (classes changed) the next ask builds the entry again.
TEST_F(ScriptObjectTransferTest, AFlushedEntryIsBuiltAgainOnTheNextAsk)
{
    sr::Class* klass = TestClass("Everything");
    ASSERT_NE(GetSerializationCacheEntry(klass), nullptr);
    ASSERT_NE(GetSerializationCacheEntry(klass), nullptr);
    FlushSerializationCache();
    EXPECT_EQ(SerializationCache::GetEntryCount(), 0u);
    SerializationCache::CacheEntry* again = GetSerializationCacheEntry(klass);
    EXPECT_EQ(SerializationCache::GetEntryCount(), 1u);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(FindCommandList(again, kSlotSequentialBinaryRead), nullptr);
}

// The script manager announces a load at every wake, also one that finds the
// classes unchanged (each data folder's manager, while a loading thread may be
// reading objects with the lists): the lists stay and a load reads on with them.
TEST_F(ScriptObjectTransferTest, AWakeOverTheSameClassesKeepsTheBuiltEntries)
{
    sr::Class* klass = TestClass("Everything");
    SerializationCache::CacheEntry* entry = GetSerializationCacheEntry(klass);
    ASSERT_NE(entry, nullptr);
    const size_t count = SerializationCache::GetEntryCount();
    SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {kAssembly, 2}});
    EXPECT_EQ(SerializationCache::GetEntryCount(), count);
    EXPECT_EQ(GetSerializationCacheEntry(klass), entry);
    const std::string written = WriteJSON(Filled());
    EXPECT_EQ(WriteJSON(FromJson(written.c_str(), klass)), written);
}

namespace
{
std::atomic<int> s_BuildStep {0};

// Holds the build of one entry (the map's mutex with it) until the test lets it on.
void HoldingBuilder(sr::Class*, SerializationCache::CacheEntry*, uint8_t*)
{
    s_BuildStep.store(1);
    while (s_BuildStep.load() != 2)
        std::this_thread::yield();
}
}

// A flush while another thread builds an entry: the entry is either freed by the
// flush or kept in the map, never dropped from it unfreed (the leak checker of
// the sanitizer build sees the rest), and the class's entry is found afterwards.
TEST_F(ScriptObjectTransferTest, AFlushDuringABuildLosesNoEntry)
{
    sr::Class* klass = TestClass("Node");
    FlushSerializationCache();
    RegisterCommandListBuilder(&HoldingBuilder);
    s_BuildStep.store(0);
    std::thread building([klass] { GetSerializationCacheEntry(klass); });
    while (s_BuildStep.load() != 1)
        std::this_thread::yield();
    std::thread flushing([] { FlushSerializationCache(); });
    // The flush reaches the map while the build holds it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s_BuildStep.store(2);
    building.join();
    flushing.join();
    UnregisterCommandListBuilder(&HoldingBuilder);
    EXPECT_LE(SerializationCache::GetEntryCount(), 1u);
    SerializationCache::CacheEntry* entry = GetSerializationCacheEntry(klass);
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(FindCommandList(entry, kSlotSequentialBinaryRead), nullptr);
}
