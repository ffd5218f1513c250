// The typed helpers, resources and text assets, animation curves and gradients,
// and the attribute questions the engine asks, through the script API.
#include <gtest/gtest.h>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Scripting/TextAsset.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "ScriptAPI/CoreModule/AnimationCurve.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/EngineTypes.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace CoreHelpersTest
{
namespace S = SedgeEngine;

// Tests the script API's helpers by calling them as scripts or the engine would and checking their
// answers, exceptions and logs. The suite starts scripting once with the classes that Register
// defines, and each test gets a fresh fixture whose TearDown destroys the objects gathered in
// m_Created. The component classes are empty because their attributes and inheritance carry the
// test data. The stream and moved-type classes join the same assembly later, from the one test
// that uses them.
struct Mover : S::MonoBehaviour
{
};
struct Marked : S::MonoBehaviour
{
};
struct MarkedChild : Marked
{
};
struct NeedsTwo : S::MonoBehaviour
{
};
struct NeedsMore : NeedsTwo
{
};
struct Settings : S::ScriptableObject
{
};

// Runs once, while the suite starts the test assembly. Each base is defined before the class
// deriving from it, and each test type before an attribute names it.
void Register(sr::Image* image)
{
    sr::DefineClass<Mover, S::MonoBehaviour>(image, "CoreHelpersTest", "Mover");
    sr::DefineClass<Marked, S::MonoBehaviour>(image, "CoreHelpersTest", "Marked")
        .Attribute<S::DisallowMultipleComponent>()
        .Attribute<S::ExecuteInEditMode>()
        .Attribute<S::DefaultExecutionOrder>(-5);
    // Repeats DisallowMultipleComponent so that the lookup has two carriers to choose from, and
    // leaves out the execution order so that -5 can come only from Marked.
    sr::DefineClass<MarkedChild, Marked>(image, "CoreHelpersTest", "MarkedChild")
        .Attribute<S::DisallowMultipleComponent>()
        .Attribute<S::ExecuteAlways>();
    sr::DefineClass<NeedsTwo, S::MonoBehaviour>(image, "CoreHelpersTest", "NeedsTwo")
        .Attribute<S::RequireComponent>(S::TypeOf<Mover>());
    // Two requirements of its own plus the one on NeedsTwo give three in all, which the attribute
    // test counts.
    sr::DefineClass<NeedsMore, NeedsTwo>(image, "CoreHelpersTest", "NeedsMore")
        .Attribute<S::RequireComponent>(S::TypeOf<Marked>(), S::TypeOf<S::Transform>());
    sr::DefineClass<Settings, S::ScriptableObject>(image, "CoreHelpersTest", "Settings");
}

class CoreHelpersScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("CoreHelpersTest.dll", &Register)); }
    // Also runs after a failed ASSERT, so whatever was queued before the failure is still
    // destroyed.
    void TearDown() override
    {
        for (S::Object* o : m_Created)
            S::Object::DestroyImmediate(o);
    }
    // Queues the object before handing it out, so a test cannot forget it.
    S::GameObject* Make(const char* name)
    {
        auto* go = sr::New<S::GameObject>(sr::Str(name));
        m_Created.push_back(go);
        return go;
    }
    // Objects that TearDown destroys. Anything created without Make, such as a clone or an asset,
    // has to be pushed here by the test itself.
    std::vector<S::Object*> m_Created;
};

TEST_F(CoreHelpersScriptTest, TypedLookupsAddsAndClones)
{
    S::GameObject* go = Make("Typed");
    EXPECT_EQ(S::Typed::GetComponent<Mover>(go), nullptr);
    Mover* mover = S::Typed::AddComponent<Mover>(go);
    ASSERT_NE(mover, nullptr);
    EXPECT_EQ(S::Typed::GetComponent<Mover>(go), mover);
    // A lookup that starts from a component searches the game object it sits on, so the Mover
    // leads to the Transform of go.
    EXPECT_EQ(S::Typed::GetComponent<S::Transform>(mover), go->get_transform());
    EXPECT_EQ(S::Typed::GetComponents<Mover>(go)->get_Length(), 1);
    // This overload fills a list the caller supplies instead of returning a new array.
    auto* list = sr::New<System::Collections::Generic::List<Mover*>>();
    S::Typed::GetComponents<Mover>(mover, list);
    EXPECT_EQ(list->get_Count(), 1);
    // A type the engine cannot add answers null rather than raising.
    {
        // Adding MonoBehaviour itself logs an error, so the log is captured while it is refused.
        LogEntryCapture log;
        EXPECT_EQ(S::Typed::AddComponent<S::MonoBehaviour>(go), nullptr);
    }
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::Typed::Instantiate<S::GameObject>(nullptr); }));
    S::GameObject* copy = S::Typed::Instantiate(go);
    // The clone does not come from Make, so it is queued by hand.
    m_Created.push_back(copy);
    EXPECT_EQ(sr::ToUtf8(copy->get_name()), "Typed(Clone)");
    EXPECT_NE(S::Typed::GetComponent<Mover>(copy), mover);
    // Checked before any Settings is created here. The same call finds the instance at the end of
    // the test, so a Settings left alive by another test would break this line.
    EXPECT_EQ(S::Typed::FindObjectOfType<Settings>(), nullptr);

    // Slot 1 stays empty at first: a null element converts to null. Once it holds a Mover, which
    // is a component and no GameObject, the whole conversion raises.
    auto* mixed = sr::Array<S::Object*>::New(3);
    (*mixed)[0] = go;
    (*mixed)[2] = copy;
    sr::Array<S::GameObject*>* typed = S::Resources::ToTypedArray<S::GameObject>(mixed);
    EXPECT_EQ((*typed)[1], nullptr);
    EXPECT_EQ((*typed)[2], copy);
    (*mixed)[1] = mover;
    EXPECT_TRUE(Raises<System::InvalidCastException>([&] { S::Resources::ToTypedArray<S::GameObject>(mixed); }));

    Settings* settings = S::Typed::CreateInstance<Settings>();
    ASSERT_NE(settings, nullptr);
    m_Created.push_back(settings);
    EXPECT_EQ(S::Typed::FindObjectOfType<Settings>(), settings);
}

TEST_F(CoreHelpersScriptTest, ResourcesAndTextAssets)
{
    // The path is valid here, so the exception can come only from the missing type. The next two
    // calls leave out the path and the bundle in turn.
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { S::Resources::Load(sr::Str("x"), nullptr); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { S::Resources::LoadAll(nullptr, S::Resources::TypeOf<S::Object>()); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([] { S::Resources::GetBuiltinResource(nullptr, sr::Str("x")); }));
    // Finding nothing gives an array of length 0, not null.
    EXPECT_EQ(S::Resources::LoadAll<S::TextAsset>(sr::Str(""))->get_Length(), 0);

    // The asset is made on the engine side and wrapped afterwards, so the text read below has
    // crossed from native to script.
    TextAsset* native = Object::Produce<TextAsset>();
    native->SetScriptText(core::string("board 9x9\n", 10));
    auto* text = sr::Cast<S::TextAsset>(ScriptingWrapperFor(native));
    m_Created.push_back(text);
    EXPECT_EQ(sr::ToUtf8(text->get_text()), "board 9x9\n");
    // Other text assets may be loaded too, so the test looks for its own one and does not check
    // the count.
    sr::Array<S::TextAsset*>* all = S::Resources::FindObjectsOfTypeAll<S::TextAsset>();
    bool found = false;
    for (S::TextAsset* t : *all)
        found = found || t == text;
    EXPECT_TRUE(found);
}

TEST_F(CoreHelpersScriptTest, CurvesAndGradientsLiveInTheEngine)
{
    // Two keys, (0, 0) and (1, 2). Both curves are built from this one array, so they have equal
    // keys but separate handles.
    auto* keys = sr::Array<S::Keyframe>::New(2);
    (*keys)[0] = S::Keyframe::Create(0, 0);
    (*keys)[1] = S::Keyframe::Create(1, 2);
    auto* a = sr::New<S::AnimationCurve>(keys);
    auto* b = sr::New<S::AnimationCurve>(keys);
    EXPECT_EQ(a->get_length(), 2);
    EXPECT_FLOAT_EQ(a->Evaluate(1.0f), 2.0f);
    EXPECT_TRUE(a->Equals(b)); // equal keys, different handles
    EXPECT_FALSE(a->Equals(static_cast<System::Object*>(nullptr)));
    sr::Array<S::Keyframe>* copy = a->get_keys();
    (*copy)[1].m_Value = 9;
    EXPECT_FLOAT_EQ(a->GetKey(1).get_value(), 2.0f); // a copy
    // Written out as try and catch because the message is checked as well as the type.
    try
    {
        // With two keys the valid indices are 0 and 1, so 2 is the first one out of range.
        a->GetKey(2);
        ADD_FAILURE() << "no exception";
    }
    catch (const sr::ScriptException& e)
    {
        EXPECT_TRUE(e.Is<System::IndexOutOfRangeException>());
        EXPECT_EQ(sr::ExceptionMessage(e.Object()), "GetKey");
    }
    auto* empty = sr::New<S::AnimationCurve>();
    EXPECT_EQ(empty->get_length(), 0);
    EXPECT_EQ(empty->GetKeys()->get_Length(), 0);
    EXPECT_FALSE(empty->Equals(a));
    // What the collector does, run now; suppressed, so the collector does not run it again.
    for (S::AnimationCurve* curve : {a, b, empty})
    {
        curve->Finalize();
        sr::SuppressFinalize(curve);
    }

    auto* g1 = sr::New<S::Gradient>();
    auto* g2 = sr::New<S::Gradient>();
    EXPECT_TRUE(g1->Equals(g2));
    g1->Finalize();
    sr::SuppressFinalize(g1);
    // Cleared by hand so that Cleanup meets a null handle and raises. Left set, it would pass on a
    // handle that Finalize has already dealt with.
    g1->nativePtr = nullptr;
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { g1->Cleanup(); }));
    g2->Finalize();
    sr::SuppressFinalize(g2);
}

TEST_F(CoreHelpersScriptTest, AttributeQuestionsOfTheEngine)
{
    using H = S::AttributeHelperEngine;
    // Both MarkedChild and Marked carry the attribute, and the answer is the base, not the type
    // asked about.
    EXPECT_EQ(H::GetParentTypeDisallowingMultipleInclusion(S::Typed::TypeOf<MarkedChild>()), S::Typed::TypeOf<Marked>());
    EXPECT_EQ(H::GetParentTypeDisallowingMultipleInclusion(S::Typed::TypeOf<Mover>()), nullptr);
    // The answers are 2 for ExecuteAlways, 1 for ExecuteInEditMode and 0 for neither. The child's
    // own attribute wins over the one on its base.
    EXPECT_EQ(H::CheckIsEditorScript(S::Typed::TypeOf<MarkedChild>()), 2);
    EXPECT_EQ(H::CheckIsEditorScript(S::Typed::TypeOf<Marked>()), 1);
    EXPECT_EQ(H::CheckIsEditorScript(S::Typed::TypeOf<Mover>()), 0);
    EXPECT_EQ(H::GetDefaultExecutionOrderFor(S::Typed::TypeOf<MarkedChild>()), -5); // inherited
    EXPECT_EQ(H::GetDefaultExecutionOrderFor(S::Typed::TypeOf<Mover>()), 0);

    sr::Array<System::Type*>* direct = H::GetRequiredComponents(S::Typed::TypeOf<NeedsTwo>());
    ASSERT_NE(direct, nullptr);
    // A single attribute with nothing inherited gives its three slots as they are: Mover, then
    // nulls for the unused ones. Callers have to skip the nulls.
    ASSERT_EQ(direct->get_Length(), 3);
    EXPECT_EQ((*direct)[0], S::Typed::TypeOf<Mover>());
    EXPECT_EQ((*direct)[1], nullptr);
    sr::Array<System::Type*>* deeper = H::GetRequiredComponents(S::Typed::TypeOf<NeedsMore>());
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->get_Length(), 3); // Marked, Transform, then the base's Mover; no nulls
    // No requirements gives null, not an empty array, so callers must test for it before reading
    // the length.
    EXPECT_EQ(H::GetRequiredComponents(S::Typed::TypeOf<Mover>()), nullptr);
    EXPECT_EQ(H::GetRequiredComponents(nullptr), nullptr);
}
}

#include "Runtime/Allocator/MemoryMacros.h"
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/LowLevel.h"

namespace CoreHelpersTest
{
TEST_F(CoreHelpersScriptTest, NativeArraysAndUnsafeUtilities)
{
    using namespace Sedge::Collections;
    using LowLevel::Unsafe::UnsafeUtility;
    int32_t engineOwned[3] = {1, 2, 3};
    // Allocator::None makes this a view that does not own its memory. Writes go straight through
    // to engineOwned.
    NativeArray<int32_t> view = LowLevel::Unsafe::NativeArrayUtility::WrapExistingData<int32_t>(engineOwned, 3, Allocator::None);
    EXPECT_EQ(view.get_Item(2), 3);
    view.set_Item(0, 7);
    EXPECT_EQ(engineOwned[0], 7);
    // The nearest indices outside the valid range 0 to 2, one on each side.
    for (int32_t bad : {-1, 3})
        EXPECT_TRUE(Raises<System::IndexOutOfRangeException>([&] { view.get_Item(bad); })) << bad;
    auto steps = view.GetEnumerator();
    int n = 0;
    while (steps.MoveNext())
        ++n;
    EXPECT_EQ(n, 3);
    // Differs from view only in its allocator, so equality and hash must rest on the buffer and
    // length alone.
    NativeArray<int32_t> sameMemory{engineOwned, 3, Allocator::Invalid};
    EXPECT_TRUE(view.Equals(sameMemory));
    EXPECT_EQ(view.GetHashCode(), sameMemory.GetHashCode());
    // A view over engine memory frees nothing when disposed.
    view.Dispose();
    EXPECT_EQ(view.m_Buffer, nullptr);
    EXPECT_EQ(view.get_Length(), 0);
    EXPECT_EQ(engineOwned[1], 2);
    // The length is 0 by now, yet the error is about disposal and not the index, so the disposed
    // check comes first.
    EXPECT_TRUE(Raises<System::ObjectDisposedException>([&] { view.get_Item(0); }));
    // An owning view hands its block back to its allocator.
    void* block = AllocateWithLabel(16, 16, kMemNativeArray, kAllocateOptionNone, __FILE__, __LINE__);
    // The 16 bytes hold four int32_t values. Dispose is the only release of the block, so it must
    // not be freed again afterwards.
    NativeArray<int32_t> owned{block, 4, Allocator::Persistent};
    owned.Dispose();
    UnsafeUtility::Free(engineOwned, Allocator::Temp); // owns nothing: left alone
    UnsafeUtility::Free(nullptr, Allocator::Persistent);

    EXPECT_EQ(UnsafeUtility::SizeOf(S::Typed::TypeOf<S::Vector3>()), 12);
    EXPECT_EQ(UnsafeUtility::SizeOf(S::Typed::TypeOf<int32_t>()), 4);
    EXPECT_TRUE(UnsafeUtility::IsBlittableValueType(S::Typed::TypeOf<S::Color>()));
    EXPECT_FALSE(UnsafeUtility::IsBlittableValueType(S::Typed::TypeOf<S::GameObject>()));
    EXPECT_TRUE(UnsafeUtility::IsArrayOfBlittableValues(sr::Array<S::Vector3>::New(2)));
    // Goes from int to LayerMask and back, and the bits must survive both conversions.
    EXPECT_EQ(S::LayerMask::op_Implicit(S::LayerMask::op_Implicit(0x1234)), 0x1234);
}
}

#include "Platform/ScriptRuntime/System/Services.h"
#include "ScriptAPI/CoreModule/EngineHelpers.h"

namespace CoreHelpersTest
{
// A stream that answers what it is told to, truthful or not.
struct ScriptedStream : System::IO::Stream
{
    bool seekable;
    // The byte count ReadBytes reports, whatever it really wrote. Setting it above the requested
    // count plays a stream that lies.
    int32_t claimed;
    bool get_CanRead() override { return true; }
    bool get_CanSeek() override { return seekable; }
    int64_t get_Length() override { return 40; }
    // Ignores the origin and answers one more than the offset, so a caller that merely echoed its
    // input would be caught: 5 must come back as 6.
    int64_t Seek(int64_t offset, System::IO::SeekOrigin) override { return offset + 1; }
    int32_t ReadBytes(uint8_t* destination, int32_t count) override
    {
        std::memset(destination, 0xab, size_t(count));
        return claimed;
    }
};

struct Old : System::Object
{
};
struct Moved : System::Object
{
};
struct Twice : System::Object
{
};

// The redirection follows the arrow in the obsolete message: an optional assembly in brackets,
// then the namespace and name. Old spells out all of it, while Moved gives a bare name. Twice has
// two MovedFrom attributes and no obsolete message.
void RegisterStreamClasses(sr::Image* image)
{
    sr::DefineClass<ScriptedStream, System::IO::Stream>(image, "CoreHelpersTest", "ScriptedStream");
    sr::DefineClass<Old, System::Object>(image, "CoreHelpersTest", "Old")
        .Attribute<System::ObsoleteAttribute>("Old has been deprecated. Use New instead (SedgeUpgradable) -> [Other.Assembly] Fresh.Space.New");
    sr::DefineClass<Moved, System::Object>(image, "CoreHelpersTest", "Moved")
        .Attribute<System::ObsoleteAttribute>("Use Bare (SedgeUpgradable) -> Bare")
        .Attribute<S::MovedFromAttribute>("Earlier.Place");
    sr::DefineClass<Twice, System::Object>(image, "CoreHelpersTest", "Twice")
        .Attribute<S::MovedFromAttribute>("A")
        .Attribute<S::MovedFromAttribute>("B");
}

TEST_F(CoreHelpersScriptTest, StreamsTheEngineReadsAndMovedTypes)
{
    // Static, so the classes are defined only once even when the test is repeated in one process.
    static bool s_Registered = false;
    if (!s_Registered)
    {
        RegisterStreamClasses(sr::GetOrCreateImage("CoreHelpersTest.dll"));
        s_Registered = true;
    }
    using H = S::ManagedStreamHelpers;
    auto* stream = sr::New<ScriptedStream>();
    stream->seekable = true;
    stream->claimed = 4;
    auto* buffer = sr::Array<uint8_t>::New(8);
    int32_t read = -1;
    // Reads 4 bytes to offset 2, which fills indices 2 to 5 of the 8.
    H::ManagedStreamRead(buffer, 2, 4, stream, &read);
    EXPECT_EQ(read, 4);
    EXPECT_EQ((*buffer)[2], 0xab);
    int64_t position = 0;
    H::ManagedStreamSeek(5, 1, stream, &position);
    EXPECT_EQ(position, 6);
    int64_t length = 0;
    H::ManagedStreamLength(stream, &length);
    EXPECT_EQ(length, 40);

    EXPECT_TRUE(Raises<System::ArgumentException>([&] { H::ManagedStreamRead(buffer, 0, 4, nullptr, nullptr); }));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { H::ManagedStreamLength(nullptr, &length); }));
    // Offset 6 plus 4 bytes ends at 10, past the 8 the buffer holds.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { H::ManagedStreamRead(buffer, 6, 4, stream, &read); }));
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { H::ManagedStreamRead(buffer, -1, 2, stream, &read); }));
    // Claims 9 bytes when 4 were asked for. Passing that on would make the engine take bytes as
    // read that never were.
    stream->claimed = 9;
    EXPECT_TRUE(Raises<System::IO::IOException>([&] { H::ManagedStreamRead(buffer, 0, 4, stream, &read); }));
    stream->seekable = false;
    // A marker value: the refused seek must leave the caller's position untouched.
    position = -7;
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { H::ManagedStreamSeek(5, 0, stream, &position); }));
    EXPECT_EQ(position, -7);

    using U = S::_Scripting::APIUpdating::APIUpdaterRuntimeHelpers;
    System::String *assembly = nullptr, *ns = nullptr, *name = nullptr;
    ASSERT_TRUE(U::GetObsoleteTypeRedirection(S::Typed::TypeOf<Old>(), assembly, ns, name));
    EXPECT_EQ(sr::ToUtf8(assembly), "Other.Assembly");
    EXPECT_EQ(sr::ToUtf8(ns), "Fresh.Space");
    EXPECT_EQ(sr::ToUtf8(name), "New");
    // Bare has no assembly or namespace of its own, so both are filled in from the type being
    // asked about.
    ASSERT_TRUE(U::GetObsoleteTypeRedirection(S::Typed::TypeOf<Moved>(), assembly, ns, name));
    EXPECT_EQ(sr::ToUtf8(assembly), "CoreHelpersTest");
    EXPECT_EQ(sr::ToUtf8(ns), "CoreHelpersTest");
    EXPECT_EQ(sr::ToUtf8(name), "Bare");
    EXPECT_FALSE(U::GetObsoleteTypeRedirection(S::Typed::TypeOf<Twice>(), assembly, ns, name));
    ASSERT_TRUE(U::GetMovedFromAttributeDataForType(S::Typed::TypeOf<Moved>(), assembly, ns, name));
    EXPECT_EQ(sr::ToUtf8(ns), "Earlier.Place");
    // The attribute gave only a namespace. The variable still held "Bare" from the earlier call,
    // so null shows that it was overwritten.
    EXPECT_EQ(name, nullptr);
    // Two MovedFrom attributes give no single answer, so the call reports false.
    EXPECT_FALSE(U::GetMovedFromAttributeDataForType(S::Typed::TypeOf<Twice>(), assembly, ns, name));
}

TEST_F(CoreHelpersScriptTest, TheEngineFindsThePlayerLoopTypesAndMarkers)
{
    // Every system of the default loop gets its own type, also where two phases
    // use one name.
    PlayerLoopSystemTable table = {};
    InitializePlayerLoopSystemTypes(table);
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        EXPECT_NE(table.systemTypes[i], nullptr) << GetPlayerLoopSystemClassName(i);
    // The phase before the slash tells apart the two systems named ClearLines.
    const int early = FindPlayerLoopSystemIndex("EarlyUpdate/ClearLines");
    const int fixed = FindPlayerLoopSystemIndex("FixedUpdate/ClearLines");
    // Stops the test before a negative index could reach the table.
    ASSERT_GE(early, 0);
    ASSERT_GE(fixed, 0);
    EXPECT_NE(table.systemTypes[early], table.systemTypes[fixed]);

    const CoreScriptingClasses* core = GetCoreScriptingClasses();
    EXPECT_NE(core->NativeContainerAttribute, nullptr);
    EXPECT_NE(core->ReadOnlyAttribute, nullptr);
    EXPECT_NE(core->SerializeReference, nullptr);
    EXPECT_NE(core->SerializePrivateVariables, nullptr);
    EXPECT_NE(core->ResourceRequest, nullptr);
    EXPECT_NE(core->PlayerLoopSystemInternal, nullptr);

    const S::Resolution mode{1920, 1080, 60};
    EXPECT_EQ(sr::ToUtf8(mode.ToString()), "1920 x 1080 @ 60Hz");
}
}
