// SedgeEngine.MonoBehaviour and ScriptableObject: script-side checks, the
// crossings, and messages found by name.
#include <cmath>

#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/CoreModule/SedgeException.h"

namespace CoreModuleTests
{
namespace
{
using namespace SedgeEngine;

class MonoBehaviourTest : public CoreModuleTest
{
protected:
    // The object is created through its runtime class, as the engine would do it, not with
    // sr::New. Bind has to come before the flag is set, because the flag lives in the fake native
    // object that m_CachedPtr points to.
    Mover* NewMover()
    {
        auto* mover = static_cast<Mover*>(sr::NewObject(sr::ClassOf<Mover>()));
        Bind(mover);
        static_cast<FakeNative*>(mover->m_CachedPtr)->isScriptComponent = true;
        return mover;
    }
};

sr::Iterator Steps(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        co_yield nullptr;
}

TEST_F(MonoBehaviourTest, MessagesAreFoundByNameOnTheDerivedClassOnly)
{
    // The base class must expose none of these names, so that a hit on a derived class means that
    // class declared the message itself.
    for (const char* message : {"Awake", "Start", "Update", "OnDestroy"})
        EXPECT_EQ(sr::FindMethod(sr::ClassOf<MonoBehaviour>(), message, 0), nullptr) << message;

    Mover* mover = NewMover();
    const sr::Method* update = sr::FindMethod(mover->GetClass(), "Update", 0);
    ASSERT_NE(update, nullptr);
    System::Exception* exception = nullptr;
    sr::Invoke(update, mover, nullptr, &exception);
    sr::Invoke(update, mover, nullptr, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(mover->updates, 2);
    EXPECT_EQ(sr::FindMethod(mover->GetClass(), "FixedUpdate", 0), nullptr);
}

TEST_F(MonoBehaviourTest, InvokeRepeatingRateGuard)
{
    Mover* mover = NewMover();
    struct Case
    {
        float rate;
        bool raises;
    };
    // The guard accepts exactly 0 and anything above 1e-5. 1e-5 itself raises while 0.0000101
    // passes, and NaN has to land on the raising side although it compares false with everything.
    const Case cases[] = {{0.0f, false}, {1e-5f, true}, {0.0000101f, false}, {-1.0f, true}, {-INFINITY, true}, {NAN, true}, {0.5f, false}};
    for (const Case& c : cases)
    {
        // The counter runs on through all cases, so each case looks at the difference: 0 when the
        // script-side guard raised, 1 when the call reached the engine.
        const int before = Engine().invokeCalls;
        const bool raised = Raises<SedgeException>([&] { mover->InvokeRepeating(sr::Str("Tick"), 1.0f, c.rate); });
        EXPECT_EQ(raised, c.raises) << c.rate;
        EXPECT_EQ(Engine().invokeCalls - before, c.raises ? 0 : 1) << c.rate;
        if (!c.raises)
        {
            EXPECT_EQ(Engine().lastRate, c.rate);
        }
    }
    // The last case above left a rate of 0.5, so the 0 read below was written by this call.
    mover->Invoke(sr::Str("Once"), 2.0f);
    EXPECT_EQ(Engine().lastMessage, "Once");
    EXPECT_EQ(Engine().lastTime, 2.0f);
    EXPECT_EQ(Engine().lastRate, 0.0f);
}

TEST_F(MonoBehaviourTest, CoroutineChecksComeBeforeTheEngine)
{
    Mover* mover = NewMover();
    // The casts choose between the overloads, since a bare nullptr would fit more than one.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { mover->StartCoroutine(static_cast<System::Collections::IEnumerator*>(nullptr)); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { mover->StartCoroutine(sr::Str("")); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { mover->StopCoroutine(static_cast<Coroutine*>(nullptr)); }));
    EXPECT_EQ(Engine().engineCalls, 0);

    // Not a script component on the engine side.
    auto* other = sr::New<FakeComponent>();
    // The script-component flag is left unset here, which is the one difference from NewMover.
    Bind(other);
    // The same routine goes to both refused calls and to the accepted one, so only the receiver
    // decides the outcome.
    System::Collections::IEnumerator* routine = Steps(1);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { other->StartCoroutine(routine); }));
    // Destroyed: the engine's null-reference from the script-component check.
    Unbind(other);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { other->StartCoroutine(routine); }));
    EXPECT_EQ(Engine().engineCalls, 0);

    auto* handle = sr::New<Coroutine>();
    // g_Answer is what the fake engine returns, and g_Seen records the object it was given.
    g_Answer = handle;
    EXPECT_EQ(mover->StartCoroutine(routine), handle);
    EXPECT_EQ(g_Seen, sr::AsObject(routine));
}

TEST_F(MonoBehaviourTest, ScriptableObjectConstructors)
{
    // Engine path: the constructor leaves binding to the engine.
    auto* byEngine = static_cast<ScriptableObject*>(sr::NewObject(sr::ClassOf<ScriptableObject>()));
    EXPECT_EQ(byEngine->m_CachedPtr, nullptr);
    EXPECT_EQ(Engine().createCalls, 0);
    // Script path: the engine creates and binds a native object.
    auto* byScript = sr::New<ScriptableObject>(ScriptConstruct{});
    // The count is still 0 after the engine path, so this one creation belongs to the script path.
    EXPECT_EQ(Engine().createCalls, 1);
    EXPECT_TRUE(Object::op_Implicit(byScript));
}
}
}
