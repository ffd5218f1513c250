// The rules every internal call is written with, exercised through small
// bindings registered and called by name as script code calls them: receivers
// (null, destroyed, of another class, owned values), arguments that must not be
// null, strings, arrays in and out, array results and the result slot.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"

namespace BindingTest
{
// An owned-value wrapper: the native value's address in its first field.
struct Owned : System::Object
{
    // Has to stay the first field: the tests set it through SetFirstFieldPointer, which knows
    // nothing of its name.
    void* m_Ptr;
};

void Register(sr::Image* image)
{
    // The names given here are those the tests pass to FindManagedClass, so they must change
    // together.
    sr::DefineClass<Owned, System::Object>(image, "BindingTest", "Owned").Field("m_Ptr", &Owned::m_Ptr);
}
}

namespace
{
// Raised by a probe after its receiver or argument was accepted; zero after a call proves that it
// was refused before any engine work.
int g_Reached = 0; // engine operations the probes got to

int32_t Probe_Layer(ScriptingObjectPtr self)
{
    // Raises for a null, destroyed or wrong-class receiver, so the lines below run with a live
    // object.
    GameObject& go = SelfOrRaise<GameObject>(self);
    ++g_Reached;
    return int32_t(go.GetLayer());
}

int32_t Probe_OwnedValue(ScriptingObjectPtr self)
{
    // Raises when the wrapper is null or holds no native address; otherwise the reference is to
    // the caller's own integer.
    int32_t& value = OwnedValueOrRaise<int32_t>(self);
    ++g_Reached;
    return value;
}

int32_t Probe_ChildCount(ScriptingObjectPtr source)
{
    // The text passed here is what script code sees as the parameter name of the exception.
    Transform& t = ArgumentOrRaise<Transform>(source, "source");
    ++g_Reached;
    return int32_t(t.GetChildrenCount());
}

// Text of a string argument as the engine receives it: "<null>" for a null pointer.
System::String* Probe_Echo(System::String* text)
{
    MarshalledString marshalled(text);
    const char* chars = marshalled.CStr();
    // Joins both forms the engine can ask for. Null gives "<null>|", because the pointer form
    // keeps null apart from empty while the string form turns both into empty text.
    const std::string seen = std::string(chars != nullptr ? chars : "<null>") + "|" + marshalled.ToCore().c_str();
    return ScriptingStringFromCStr(seen.c_str());
}

int32_t Probe_Sum(System::Array* values)
{
    MarshalledArray holder(values);
    // A null or empty array gives an empty view, so the sum is 0 without a special case.
    dynamic_array<int32_t> view = holder.ToView<int32_t>();
    int32_t sum = 0;
    for (int32_t v : view)
        sum += v;
    return sum;
}

// Looks the probes up by full signature, parameter types included, while SetUpTestSuite registers
// them by name alone. The function types must match the probes, since the text does not describe
// the return type.
struct ProbeCall
{
    sr::InternalCall<int32_t (*)(ScriptingObjectPtr)> layer{"BindingTest.Probe::Layer()"};
    sr::InternalCall<int32_t (*)(ScriptingObjectPtr)> owned{"BindingTest.Probe::OwnedValue()"};
    sr::InternalCall<int32_t (*)(ScriptingObjectPtr)> childCount{"BindingTest.Probe::ChildCount(SedgeEngine.Transform)"};
    sr::InternalCall<System::String* (*)(System::String*)> echo{"BindingTest.Probe::Echo(System.String)"};
    sr::InternalCall<int32_t (*)(System::Array*)> sum{"BindingTest.Probe::Sum(System.Int32[])"};
};

// What a call threw, copied into plain strings so that tests can compare it after the exception is
// gone.
struct Raised
{
    std::string className; // empty: nothing raised
    std::string message;
    std::string parameter;
};

// Catches script exceptions and no others, so a different C++ exception still fails the test. A
// call that returns normally gives three empty strings.
template<class F>
Raised RaisedBy(F&& call)
{
    try
    {
        call();
    }
    catch (const sr::ScriptException& e)
    {
        Raised r{e.Object()->GetClass()->name, sr::ExceptionMessage(e.Object()), ""};
        // Just argument exceptions have a parameter name; for others, such as a null reference,
        // the field stays empty.
        if (auto* argument = e.As<System::ArgumentException>())
            r.parameter = sr::ToUtf8(argument->get_ParamName());
        return r;
    }
    return {};
}

// Starts the script runtime with the test assembly once for the suite; the game objects belong to
// a single test and are destroyed after it.
class BindingConventionTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        // The class and the probes are registered inside the callback, where the assembly image is
        // available.
        ASSERT_TRUE(StartScriptingWithTestAssembly("BindingTest.dll", [](sr::Image* image) {
            BindingTest::Register(image);
            AddInternalCall("BindingTest.Probe::Layer", &Probe_Layer);
            AddInternalCall("BindingTest.Probe::OwnedValue", &Probe_OwnedValue);
            AddInternalCall("BindingTest.Probe::ChildCount", &Probe_ChildCount);
            AddInternalCall("BindingTest.Probe::Echo", &Probe_Echo);
            AddInternalCall("BindingTest.Probe::Sum", &Probe_Sum);
        }));
    }

    void TearDown() override
    {
        // Empty slots are objects that a test has already destroyed through Destroy.
        for (GameObject* go : m_Objects)
            if (go != nullptr)
                DestroyObjectHighLevel(go);
    }

    GameObject* Make(const char* name)
    {
        m_Objects.push_back(&CreateGameObject(name));
        return m_Objects.back();
    }
    void Destroy(GameObject* go)
    {
        // Clears the slot before destroying, so that TearDown does not destroy the same object a
        // second time.
        for (GameObject*& o : m_Objects)
            if (o == go)
                o = nullptr;
        DestroyObjectHighLevel(go);
    }

    ProbeCall call;
    std::vector<GameObject*> m_Objects;
};

TEST_F(BindingConventionTest, ReceiversAndArgumentsThatMustNotBeNull)
{
    GameObject* live = Make("Live");
    live->SetLayer(5);
    GameObject* doomed = Make("Doomed");
    ScriptingObjectPtr liveWrapper = ScriptingWrapperFor(live);
    // Must be fetched while the object lives; after Destroy it is a wrapper whose native pointer
    // has been cleared, which is the case under test.
    ScriptingObjectPtr deadWrapper = ScriptingWrapperFor(doomed);
    ScriptingObjectPtr transformWrapper = ScriptingWrapperFor(live->QueryTransform());
    Destroy(doomed);
    ASSERT_EQ(FirstFieldPointer(deadWrapper), nullptr);
    ASSERT_NE(transformWrapper, nullptr);
    ASSERT_EQ(FirstFieldPointer(transformWrapper), live->QueryTransform());

    // Lives on the stack of this test and is merely pointed at by the wrapper, so it has to
    // outlast the calls below.
    int32_t ownedValue = 42;
    auto* owned = sr::NewOfClass<BindingTest::Owned>(FindManagedClass("BindingTest.dll", "BindingTest", "Owned"));
    // Its pointer is never set, which stands for a wrapper whose native value was not created.
    auto* ownedEmpty = sr::NewOfClass<BindingTest::Owned>(FindManagedClass("BindingTest.dll", "BindingTest", "Owned"));
    SetFirstFieldPointer(owned, &ownedValue);

    // An empty expected class name means the call must succeed, and `result` is compared in that
    // case alone.
    struct Case
    {
        const char* what;
        std::function<int32_t()> run;
        Raised expected;
        int32_t result;
    } cases[] = {
        {"live receiver", [&] { return call.layer()(liveWrapper); }, {}, 5},
        {"null receiver", [&] { return call.layer()(nullptr); }, {"NullReferenceException", "", ""}, 0},
        {"destroyed receiver", [&] { return call.layer()(deadWrapper); }, {"NullReferenceException", "", ""}, 0},
        {"receiver of another class", [&] { return call.layer()(transformWrapper); }, {"NullReferenceException", "", ""}, 0},
        {"owned value", [&] { return call.owned()(owned); }, {}, 42},
        {"null owned-value receiver", [&] { return call.owned()(nullptr); }, {"ArgumentNullException", "", "_sedge_self"}, 0},
        {"owned value never created", [&] { return call.owned()(ownedEmpty); }, {"ArgumentNullException", "", "_sedge_self"}, 0},
        {"argument", [&] { return call.childCount()(transformWrapper); }, {}, 0},
        {"null argument", [&] { return call.childCount()(nullptr); }, {"ArgumentNullException", "", "source"}, 0},
        {"destroyed argument", [&] { return call.childCount()(deadWrapper); }, {"ArgumentNullException", "", "source"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_Reached = 0;
        // Starts at a value no case expects, so a call that never assigned it cannot pass for the
        // child count of 0.
        int32_t result = -1;
        const Raised raised = RaisedBy([&] { result = c.run(); });
        EXPECT_EQ(raised.className, c.expected.className);
        // A raising case is checked for class, parameter name and an untouched counter; it then
        // skips the result, which was never assigned.
        if (!c.expected.className.empty())
        {
            // Refused before the engine operation, with the message the rules give.
            EXPECT_EQ(g_Reached, 0);
            if (c.expected.className == "NullReferenceException")
            {
                EXPECT_EQ(raised.message, "");
            }
            EXPECT_EQ(raised.parameter, c.expected.parameter);
            continue;
        }
        EXPECT_EQ(g_Reached, 1);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(BindingConventionTest, StringArgumentsAndResults)
{
    // Null and empty input must stay distinguishable: "<null>|" against "|". The last case has
    // characters of two and four UTF-8 bytes. Its literals are split before the letter e, which
    // the hex escape would otherwise take in as another digit.
    struct Case
    {
        const char* script; // null: a null script string
        const char* engineSees;
    } cases[] = {
        {nullptr, "<null>|"},
        {"", "|"},
        {"Player 1", "Player 1|Player 1"},
        {"gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80|gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script != nullptr ? c.script : "(null)");
        // A null entry is passed as a null script string, not as an empty one.
        System::String* result = call.echo()(c.script != nullptr ? sr::Str(c.script) : nullptr);
        EXPECT_EQ(sr::ToUtf8(result), c.engineSees);
    }
    EXPECT_EQ(ScriptingStringFromCStr(nullptr), nullptr);
    // Engine strings keep embedded zero bytes: their length counts.
    const core::string withZero("a\0b", 3);
    EXPECT_EQ(ScriptingStringFromCore(withZero)->get_Length(), 3);
}

TEST_F(BindingConventionTest, ArrayArgumentsAreViewsOrCopiesOfTheScriptElements)
{
    auto* values = sr::Array<int32_t>::New(4);
    for (int i = 0; i < 4; ++i)
        (*values)[i] = i + 1;
    // The elements are 1, 2, 3 and 4, so the sum is 10; null and empty arrays both give 0.
    EXPECT_EQ(call.sum()(values), 10);
    EXPECT_EQ(call.sum()(nullptr), 0);
    EXPECT_EQ(call.sum()(sr::Array<int32_t>::New(0)), 0);
    // Elements of another size never reach a view of this element type.
    const Raised wrongSize = RaisedBy([&] { call.sum()(sr::Array<int64_t>::New(2)); });
    // Two 64-bit elements read as 32-bit ones would give wrong values, so the request raises
    // instead.
    EXPECT_EQ(wrongSize.className, "ArgumentException");

    MarshalledArray holder(values);
    {
        dynamic_array<int32_t> view = holder.ToView<int32_t>();
        // The same address shows that the view reads the script array itself; the copy below must
        // have storage of its own.
        EXPECT_EQ(view.data(), values->data()); // no copy
        EXPECT_FALSE(view.owns_data());
        dynamic_array<int32_t> copy = holder.ToCopy<int32_t>();
        EXPECT_NE(copy.data(), values->data());
        EXPECT_TRUE(copy.owns_data());
        (*values)[0] = 100;
        // After the script element is set to 100 the view shows 100, while the copy keeps the 1 it
        // was made with.
        EXPECT_EQ(view[0], 100);
        EXPECT_EQ(copy[0], 1);
    }
    EXPECT_EQ((*values)[3], 4); // destroying the view freed nothing

    // Element 1 is left null on purpose; it must become an empty engine string and keep its place
    // between the others.
    auto* strings = sr::Array<System::String*>::New(3);
    (*strings)[0] = sr::Str("a");
    (*strings)[2] = sr::Str("c");
    dynamic_array<core::string> texts = MarshalledArray(strings).ToStrings();
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "a");
    EXPECT_EQ(texts[1], "");
    EXPECT_EQ(texts[2], "c");
}

TEST_F(BindingConventionTest, ByteViewsPointIntoTheScriptArrayAndOwnNothing)
{
    auto* bytes = sr::Array<uint8_t>::New(5);
    for (int i = 0; i < 5; ++i)
        (*bytes)[i] = uint8_t(10 + i);
    // Null and zero-length arrays must behave alike, so both go through the same checks.
    for (System::Array* empty : {static_cast<System::Array*>(nullptr), static_cast<System::Array*>(sr::Array<uint8_t>::New(0))})
    {
        dynamic_array<uint8_t> view = MarshalledArray(empty).ToByteView();
        EXPECT_EQ(view.data(), nullptr);
        EXPECT_EQ(view.size(), 0u);
        // Filling from nothing leaves a target that holds data as it was.
        dynamic_array<uint8_t> target(3, uint8_t(7));
        MarshalledArray(empty).FillByteView(target);
        EXPECT_EQ(target.size(), 3u);
        EXPECT_TRUE(target.owns_data());
        EXPECT_EQ(target[2], 7);
    }
    // Starts with three elements it owns and ends as a view of the five script bytes, so size,
    // address and ownership all change.
    dynamic_array<uint8_t> target(3, uint8_t(7));
    MarshalledArray(bytes).FillByteView(target); // its own storage is freed first
    EXPECT_EQ(target.size(), 5u);
    EXPECT_EQ(target.data(), bytes->data());
    EXPECT_FALSE(target.owns_data());
    dynamic_array<uint8_t> view = MarshalledArray(bytes).ToByteView();
    EXPECT_EQ(view.size(), 5u);
    // The bytes run from 10 upwards, so the last of the five is 10 + 4 = 14.
    EXPECT_EQ(view[4], 14);
    EXPECT_FALSE(view.owns_data());
}

TEST_F(BindingConventionTest, OutputArraysAreCopiedBack)
{
    auto* values = sr::Array<float>::New(3);
    (*values)[0] = 1.5f;
    {
        // Works on a native copy: the script array keeps 1.5 after the write of 7 and takes the
        // new values at CopyBack.
        OutValueArray<float> out(values);
        ASSERT_EQ(out.Native().size(), 3u);
        EXPECT_EQ(out.Native()[0], 1.5f); // copied in
        out.Native()[0] = 7.0f;
        out.Native()[2] = -2.0f;
        EXPECT_EQ((*values)[0], 1.5f); // not before the copy-back
        out.CopyBack();
    }
    EXPECT_EQ((*values)[0], 7.0f);
    EXPECT_EQ((*values)[2], -2.0f);

    GameObject* a = Make("A");
    GameObject* b = Make("B");
    sr::Class* objectClass = FindManagedClass(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "Object");
    ASSERT_NE(objectClass, nullptr);
    System::Array* objects = NewManagedArray(objectClass, sizeof(void*), 4);
    // Puts a wrapper in the last slot, so the test can tell a cleared slot from one that was never
    // written.
    SetManagedArrayElementRef(objects, 3, ScriptingWrapperFor(b)); // stale content past the engine's count
    {
        OutObjectArray out(objects);
        ASSERT_EQ(out.Native().size(), 4u);
        // On the way in, wrappers are resolved to native objects, so slot 3 shows B itself.
        EXPECT_EQ(out.Native()[3], b);
        out.Native()[0] = a;
        out.Native()[1] = nullptr;
        out.Native()[2] = b;
        // Three results are reported for four slots. Slots 0 to 2 receive A, null and B; slot 3
        // still held B and must come back null.
        out.CopyBack(3);
    }
    // Reads the stored reference directly from the array's memory, so the checks do not depend on
    // the copy code under test.
    auto element = [&](int i) { return *static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(objects, i, sizeof(void*))); };
    EXPECT_EQ(element(0), ScriptingWrapperFor(a));
    EXPECT_EQ(element(1), nullptr);
    EXPECT_EQ(element(2), ScriptingWrapperFor(b));
    EXPECT_EQ(element(3), nullptr);
}

TEST_F(BindingConventionTest, ObjectResultsAreTheObjectsOneWrapper)
{
    GameObject* fresh = Make("Fresh");
    // A new game object has no wrapper yet; this has to be checked before the first request, which
    // creates one.
    EXPECT_FALSE(fresh->HasScriptingWrapper());
    ScriptingObjectPtr first = ScriptingWrapperFor(fresh); // made on first request
    ASSERT_NE(first, nullptr);
    // A second request must give the same wrapper, or script code would see two different
    // references for one object.
    EXPECT_EQ(ScriptingWrapperFor(fresh), first);
    EXPECT_EQ(ScriptingWrapperFor(nullptr), nullptr);
}

TEST_F(BindingConventionTest, ArrayResultsAndTheResultSlot)
{
    const int32_t data[] = {3, 1, 4};
    System::Array* numbers = ScriptingArrayFromValues(sr::ClassOf<int32_t>(), data, 3, sizeof(int32_t));
    ASSERT_EQ(ScriptingArrayLength(numbers), 3u);
    EXPECT_EQ(static_cast<sr::Array<int32_t>*>(numbers)->data()[2], 4);

    // This overload finds the element class by name; a missing class must raise rather than return
    // null.
    const Raised noClass = RaisedBy([&] { ScriptingArrayFromValues("BindingTest.dll", "BindingTest", "Missing", data, 3, 4); });
    EXPECT_EQ(noClass.className, "ArgumentException");
    EXPECT_EQ(noClass.message, "Cannot unmarshal. No scripting class type for element!");

    GameObject* go = Make("Listed");
    // The null entry must stay as a null element and not be dropped, so the result still has
    // length 2.
    Object* list[] = {go, nullptr};
    System::Array* wrappers = ScriptingArrayFromObjects(
        FindManagedClass(SedgeEngine::kCoreModuleAssembly, "SedgeEngine", "GameObject"), list, 2);
    ASSERT_EQ(ScriptingArrayLength(wrappers), 2u);
    EXPECT_EQ(static_cast<sr::Array<System::Object*>*>(wrappers)->data()[0], ScriptingWrapperFor(go));
    EXPECT_EQ(static_cast<sr::Array<System::Object*>*>(wrappers)->data()[1], nullptr);

    const core::string texts[] = {core::string("x"), core::string("")};
    auto* strings = static_cast<sr::Array<System::String*>*>(ScriptingArrayFromStrings(texts, 2));
    ASSERT_EQ(strings->get_Length(), 2);
    EXPECT_EQ(sr::ToUtf8((*strings)[0]), "x");
    EXPECT_EQ(sr::ToUtf8((*strings)[1]), "");

    // The caller's variable sits just before the address it hands over.
    ScriptingObjectPtr slots[2] = {nullptr, reinterpret_cast<ScriptingObjectPtr>(0x1)};
    // Hands over the address of slot 1 and expects the wrapper in slot 0. Slot 1 holds a marker
    // value that is never followed as a pointer and must come through unchanged.
    StoreResultBeforeAddress(&slots[1], ScriptingWrapperFor(go));
    EXPECT_EQ(slots[0], ScriptingWrapperFor(go));
    EXPECT_EQ(slots[1], reinterpret_cast<ScriptingObjectPtr>(0x1));
}
}
