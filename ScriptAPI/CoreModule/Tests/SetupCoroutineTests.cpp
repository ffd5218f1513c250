// The engine-called coroutine stepping helper and call-by-name helper.
#include "ScriptAPI/CoreModule/SetupCoroutine.h"
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"

namespace CoreModuleTests
{
namespace
{
using SedgeEngine::SetupCoroutine;

struct Target : System::Object
{
    int32_t calls;
    int32_t last;
    System::Object* seen;

    System::Object* Ping()
    {
        ++calls;
        return sr::Str("ping");
    }
    void Take(int32_t value)
    {
        ++calls;
        last = value;
    }
    void TakeObject(System::Object* value)
    {
        ++calls;
        seen = value;
    }
    // Leaves calls alone and marks last instead, so the count of 3 checked below covers just the
    // three public methods.
    void Hidden() { last = -7; }
};

// Two yields mean that MoveNext returns true twice and false on the third call.
sr::Iterator TwoSteps()
{
    co_yield nullptr;
    co_yield nullptr;
}

class SetupCoroutineTest : public CoreModuleTest
{
protected:
    // This static hides the one in the base fixture, so the base setup has to be called
    // explicitly, and first.
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        SedgeEngine::RegisterSetupCoroutine(CoreImage());
        // ClassOf gives null until the class is defined. The check keeps a repeated suite setup in
        // the same process from defining it twice.
        if (sr::ClassOf<Target>() == nullptr)
            sr::DefineClass<Target, System::Object>(TestImage(), "CoreModuleTests", "InvokeTarget")
                .Method<&Target::Ping>("Ping")
                .Method<&Target::Take>("Take", {"value"})
                .Method<&Target::TakeObject>("TakeObject", {"value"})
                .Method<&Target::Hidden>("Hidden", {}, sr::kMethodPrivate);
    }
};

TEST_F(SetupCoroutineTest, InvokeMoveNextWritesOneByteAndChecksTheAddressFirst)
{
    EXPECT_NE(sr::FindMethod(sr::FindClass(CoreImage(), "SedgeEngine", "SetupCoroutine"), "InvokeMoveNext", 2), nullptr);
    System::Collections::IEnumerator* e = TwoSteps();
    // The second byte is a sentinel: a write wider than one byte would overwrite its 0xAA.
    uint8_t result[2] = {0xAA, 0xAA};
    SetupCoroutine::InvokeMoveNext(e, &result[0]);
    EXPECT_EQ(result[0], 1);
    EXPECT_EQ(result[1], 0xAA);
    SetupCoroutine::InvokeMoveNext(e, &result[0]);
    // The second step writes 1 again and only this third one writes 0.
    SetupCoroutine::InvokeMoveNext(e, &result[0]);
    EXPECT_EQ(result[0], 0); // finished

    // A zero address is refused before the enumerator is looked at.
    EXPECT_TRUE(Raises<System::ArgumentException>([] { SetupCoroutine::InvokeMoveNext(nullptr, nullptr); }));
    // With a valid address the call gets as far as the enumerator, and the exception type changes
    // accordingly.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { SetupCoroutine::InvokeMoveNext(nullptr, &result[0]); }));
}

TEST_F(SetupCoroutineTest, InvokeMemberFindsTheMethodByNameAndArgument)
{
    auto* target = sr::New<Target>();
    // A null value means a call without arguments, so the method looked for takes none.
    System::Object* result = SetupCoroutine::InvokeMember(target, sr::Str("Ping"), nullptr);
    EXPECT_EQ(sr::ToUtf8(sr::Cast<System::String>(result)), "ping");

    // The boxed integer has to arrive unboxed in the int32_t parameter.
    SetupCoroutine::InvokeMember(target, sr::Str("Take"), sr::Box(int32_t(41)));
    EXPECT_EQ(target->last, 41);
    auto* text = sr::Str("x");
    SetupCoroutine::InvokeMember(target, sr::Str("TakeObject"), text);
    EXPECT_EQ(target->seen, text);
    // Ping, Take and TakeObject each counted once.
    EXPECT_EQ(target->calls, 3);
    SetupCoroutine::InvokeMember(target, sr::Str("Hidden"), nullptr); // non-public
    EXPECT_EQ(target->last, -7);

    // Missing names, wrong argument counts or types, and a null target raise.
    EXPECT_TRUE(Raises<System::MissingMethodException>([&] { SetupCoroutine::InvokeMember(target, sr::Str("Nope"), nullptr); }));
    // Null is read as no argument, so the one-parameter Take does not match.
    EXPECT_TRUE(Raises<System::MissingMethodException>([&] { SetupCoroutine::InvokeMember(target, sr::Str("Take"), nullptr); }));
    // The argument type has to fit: the text "1" is not converted to an integer.
    EXPECT_TRUE(Raises<System::MissingMethodException>([&] { SetupCoroutine::InvokeMember(target, sr::Str("Take"), sr::Str("1")); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { SetupCoroutine::InvokeMember(nullptr, sr::Str("Ping"), nullptr); }));
    // The count has not moved, so none of the failed lookups ran a method.
    EXPECT_EQ(target->calls, 3);
}
}
}
