// Playable handles and assets through the script API: the null values and
// handle comparison, the engine asking assets for playables and durations, and
// the validity and type queries of handles.
#include <gtest/gtest.h>

#include <cmath>

#include "Bindings/PlayableBindings.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Playables.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace PlayableTest
{
namespace S = SedgeEngine;
namespace P = SedgeEngine::Playables;

// An asset that makes a playable on the graph's own node.
struct GraphAsset : P::PlayableAsset
{
    // The result reuses the graph's pointer and adds 2 to its version, so a test can tell that the
    // graph argument arrived intact: version 6 must come back as 8. The owner is ignored.
    P::Playable CreatePlayable(P::PlayableGraph graph, S::GameObject*) override
    {
        return P::Playable{P::PlayableHandle{graph.m_Handle, graph.m_Version + 2}};
    }
    double get_duration() override { return 2.5; }
};
// An asset with the base behaviour.
struct PlainAsset : P::PlayableAsset
{
};
// The field gives the cloning test a value to follow, and the class doubles as the script type of
// a node in the handle test.
struct Counter : P::PlayableBehaviour
{
    int32_t count = 0;
};

// Defines the test classes in the script assembly. GraphAsset lists its two overrides as virtual
// methods, while PlainAsset lists none and so shows what the base class answers.
void Register(sr::Image* image)
{
    sr::DefineClass<GraphAsset, P::PlayableAsset>(image, "PlayableTest", "GraphAsset")
        .VirtualMethod<&GraphAsset::CreatePlayable>("CreatePlayable", {"graph", "owner"})
        .VirtualMethod<&GraphAsset::get_duration>("get_duration");
    sr::DefineClass<PlainAsset, P::PlayableAsset>(image, "PlayableTest", "PlainAsset");
    sr::DefineClass<Counter, P::PlayableBehaviour>(image, "PlayableTest", "Counter").Field("count", &Counter::count);
}

// Assets made through Make are recorded in m_Created and destroyed in TearDown, so a test may
// destroy one early or leave it alone.
class PlayableScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("PlayableTest.dll", &Register)); }
    void TearDown() override
    {
        // The conversion is false for an asset the test has already destroyed, which keeps it from
        // being destroyed twice.
        for (S::Object* o : m_Created)
            if (S::Object::op_Implicit(o))
                S::Object::DestroyImmediate(o);
    }
    template<class T>
    T* Make()
    {
        T* asset = S::Typed::CreateInstance<T>();
        m_Created.push_back(asset);
        return asset;
    }
    // What the engine does to make an asset's playable: the 16-byte result.
    static P::Playable AskForPlayable(P::PlayableAsset* asset, P::PlayableGraph graph, System::Exception** exception = nullptr)
    {
        // The result starts with a junk pointer and version. A null playable coming back therefore
        // proves that the call wrote it, even for a destroyed asset.
        P::Playable result{P::PlayableHandle{reinterpret_cast<void*>(0xdead), 99}};
        ScriptingInvocation invocation(GetCoreScriptingClasses()->PlayableAsset_Internal_CreatePlayable);
        // The arguments go in by position: asset, graph, owner, then the address that receives the
        // result. The playable comes back through that address and not as a return value.
        invocation.AddObject(asset);
        invocation.AddStructPointer(&graph);
        invocation.AddObject(nullptr);
        invocation.AddIntPtr(&result);
        // Any exception is handed to the caller through `raised`, so it need not be logged as
        // well.
        invocation.SetLogException(false);
        System::Exception* raised = nullptr;
        invocation.Invoke(&raised);
        // The out value is written even when nothing was raised, which resets a pointer the caller
        // reuses over several calls.
        if (exception != nullptr)
            *exception = raised;
        EXPECT_EQ(raised, nullptr);
        return result;
    }
    static double AskForDuration(P::PlayableAsset* asset, System::Exception** exception)
    {
        // -1 is neither of the durations the tests expect, so a call that wrote nothing cannot
        // pass for a result.
        double duration = -1.0;
        ScriptingInvocation invocation(GetCoreScriptingClasses()->PlayableAsset_Internal_GetPlayableAssetDuration);
        invocation.AddObject(asset);
        invocation.AddIntPtr(&duration);
        invocation.SetLogException(false);
        // Unlike AskForPlayable, this makes no check of its own, because one caller expects an
        // exception.
        invocation.Invoke(exception);
        return duration;
    }
    std::vector<S::Object*> m_Created;
};

TEST_F(PlayableScriptTest, NullValuesAndHandleComparison)
{
    const P::Playable none = P::Playable::get_Null();
    EXPECT_TRUE(none.Equals(none));
    EXPECT_EQ(none.GetHandle().m_Handle, nullptr);
    EXPECT_TRUE(P::PlayableHandle::op_Equality(none.GetHandle(), P::PlayableHandle::get_Null()));
    EXPECT_TRUE(P::PlayableOutput::get_Null().Equals(P::PlayableOutput{P::PlayableOutputHandle::get_Null()}));

    // Only the address of this int matters. The handles below are compared by pointer and version.
    int node = 0;
    const P::PlayableHandle a{&node, 2};
    const P::PlayableHandle b{&node, 4};
    // The same node with versions 2 and 4 gives two different playables.
    EXPECT_FALSE(P::Playable{a}.Equals(P::Playable{b}));
    EXPECT_TRUE(P::PlayableHandle::op_Inequality(a, b));
    EXPECT_TRUE(a.Equals(P::PlayableHandle{&node, 2}));
    // Equals(object): only a boxed handle of exactly this type.
    EXPECT_TRUE(a.EqualsObject(sr::Box(P::PlayableHandle{&node, 2})));
    // Pointer and version match here too, so only the boxed type can make the result false.
    EXPECT_FALSE(a.EqualsObject(sr::Box(P::PlayableOutputHandle{&node, 2})));
    EXPECT_FALSE(a.EqualsObject(nullptr));
    const P::PlayableHandle same{&node, 2};
    // Equal handles must have equal hash codes, or hashed collections would fail to find them.
    EXPECT_EQ(a.GetHashCode(), same.GetHashCode());
}

TEST_F(PlayableScriptTest, TheEngineAsksAssetsForPlayablesAndDurations)
{
    int node = 0;
    const P::PlayableGraph graph{&node, 6};
    GraphAsset* asset = Make<GraphAsset>();
    ASSERT_NE(asset, nullptr);
    const P::Playable made = AskForPlayable(asset, graph);
    EXPECT_EQ(made.GetHandle().m_Handle, &node);
    EXPECT_EQ(made.GetHandle().m_Version, 8u);

    // A destroyed asset, or none, gives the null playable, not an exception.
    S::Object::DestroyImmediate(asset);
    System::Exception* exception = nullptr;
    EXPECT_TRUE(AskForPlayable(asset, graph, &exception).Equals(P::Playable::get_Null()));
    EXPECT_EQ(exception, nullptr);
    EXPECT_TRUE(AskForPlayable(nullptr, graph, &exception).Equals(P::Playable::get_Null()));
    EXPECT_EQ(exception, nullptr);

    // Durations: the asset's own, +infinity by default; no asset raises.
    EXPECT_EQ(AskForDuration(Make<GraphAsset>(), &exception), 2.5);
    PlainAsset* plain = Make<PlainAsset>();
    const double infinite = AskForDuration(plain, &exception);
    // isinf accepts either sign, so the second test rules out minus infinity.
    EXPECT_TRUE(std::isinf(infinite) && infinite > 0);
    // The base class gives an empty array and not null, so callers can read its length without a
    // check.
    EXPECT_EQ(plain->get_outputs()->get_Length(), 0);
    EXPECT_TRUE(plain->CreatePlayable(graph, nullptr).Equals(P::Playable::get_Null()));
    // The returned duration is dropped because only the exception matters here.
    AskForDuration(nullptr, &exception);
    ASSERT_NE(exception, nullptr);
    EXPECT_TRUE(sr::Is<System::NullReferenceException>(exception));
}

TEST_F(PlayableScriptTest, HandlesAreValidForTheirNodesCurrentVersion)
{
    // A real node this time, since validity depends on the version the node holds now.
    PlayableNode node;
    node.version = 4;
    node.scriptClass = sr::ClassOf<Counter>();
    // With bit 0 left out, 5 (binary 101) matches the node's 4 (100), while 2 (010) does not.
    const struct
    {
        P::PlayableHandle handle;
        bool valid;
    } cases[] = {
        {{&node, 4}, true},
        {{&node, 5}, true}, // bit 0 of the handle's version is not compared
        {{&node, 2}, false}, // the node moved on since the handle was made
        {{nullptr, 4}, false},
    };
    for (const auto& c : cases)
    {
        P::PlayableHandle handle = c.handle;
        EXPECT_EQ(handle.IsValid(), c.valid) << handle.m_Version;
    }

    P::PlayableHandle valid{&node, 4};
    // The type comes from the node's scriptClass, set above to Counter.
    EXPECT_EQ(valid.GetPlayableType(), S::Resources::TypeOf<Counter>());
    P::PlayableHandle stale{&node, 2};
    // A stale handle still has a pointer, so it raises the general argument error and not the null
    // one used below.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { stale.GetPlayableType(); }));
    P::PlayableHandle none = P::PlayableHandle::get_Null();
    EXPECT_TRUE(RaisesArgumentNull([&] { none.GetPlayableType(); }, "The Playable is null."));
    const HPlayable engineNull = GetNullPlayableHandle();
    // The engine has its own null handle. Carried over into a script handle, it must be reported
    // as null and not as stale.
    P::PlayableHandle fixedNull{engineNull.node, engineNull.version};
    EXPECT_TRUE(RaisesArgumentNull([&] { fixedNull.GetPlayableType(); }, "The Playable is null."));
}

TEST_F(PlayableScriptTest, ABehaviourClonesShallowly)
{
    auto* behaviour = sr::New<Counter>();
    behaviour->count = 7;
    System::Object* copy = behaviour->Clone();
    ASSERT_NE(copy, behaviour);
    // Clone returns a plain System::Object, so the class is compared to show that the copy kept
    // its derived type. The cast below relies on that.
    EXPECT_EQ(copy->GetClass(), sr::ClassOf<Counter>());
    EXPECT_EQ(static_cast<Counter*>(copy)->count, 7);
}
}
