// Serializable script events on real engine objects: the calling order of
// persistent and runtime listeners, destroyed targets, changes during an
// invocation, the typed calls and their argument checks, and the persistent
// listeners' method search.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace ScriptEventTest
{
using SedgeEngine::GameObject;
using SedgeEngine::MonoBehaviour;
using namespace SedgeEngine::Events;

// The listeners and the logging actions append here, and SetUp empties it before each test. The
// expectations compare the whole vector, so they check the order of calls and the absence of extra
// ones at once.
std::vector<std::string> s_Log;

struct EventListener : MonoBehaviour
{
    void OnPing() { s_Log.push_back("ping"); }
    void OnValue(int32_t v) { s_Log.push_back("value " + std::to_string(v)); }
    void OnGameObject(GameObject* go) { s_Log.push_back(go == nullptr ? "object null" : "object " + sr::ToUtf8(go->get_name())); }
};

// Base and Derived both have a Take, with different parameter types and on different levels. That
// lets the method search test tell from the declaring class which of the two was chosen.
struct Base : System::Object
{
    void Take(int32_t) { s_Log.push_back("base int"); }
};
struct Derived : Base
{
    void Take(System::Object*) { s_Log.push_back("derived object"); }
};

// The names given here are the strings that AddPersistent stores and that GetValidMethodInfo looks
// up, so a method renamed here must be renamed in the tests too.
void Register(sr::Image* image)
{
    sr::DefineClass<EventListener, MonoBehaviour>(image, "ScriptEventTest", "EventListener")
        .Method<&EventListener::OnPing>("OnPing")
        .Method<&EventListener::OnValue>("OnValue", {"v"})
        .Method<&EventListener::OnGameObject>("OnGameObject", {"go"});
    sr::DefineClass<Base, System::Object>(image, "ScriptEventTest", "Base").Method<&Base::Take>("Take", {"value"});
    sr::DefineClass<Derived, Base>(image, "ScriptEventTest", "Derived").Method<&Derived::Take>("Take", {"value"});
}

class ScriptEventTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("ScriptEventTest.dll", &Register)); }
    void SetUp() override { s_Log.clear(); }

    static EventListener* NewListener(const char* name)
    {
        auto* go = sr::New<GameObject>(sr::Str(name));
        return static_cast<EventListener*>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<EventListener>())));
    }
    // A persistent listener as the serializer leaves it, then the event told it was read.
    static PersistentListener* AddPersistent(SedgeEventBase* e, SedgeEngine::Object* target, const char* method, ListenerMode mode)
    {
        auto* listener = sr::New<PersistentListener>();
        listener->m_Target = target;
        listener->m_MethodName = sr::Str(method);
        listener->m_Mode = mode;
        // The listener goes straight into the stored list, past the event's own methods, so the
        // event has to be told through OnAfterDeserialize. Arguments may still be set on the
        // returned listener as long as that happens before the next Invoke, as the typed test does
        // with 42.
        e->m_PersistentCalls->m_Calls->Add(listener);
        e->OnAfterDeserialize();
        return listener;
    }
    // T gives the action its signature and the values themselves are dropped. The lambda captures
    // the pointer and not the characters, so the text must outlive the action; the tests pass
    // literals.
    template<class... T>
    static EventAction<T...>* Logging(const char* text)
    {
        return EventAction<T...>::FromLambda([text](T...) { s_Log.push_back(text); });
    }
};

TEST_F(ScriptEventTest, PersistentListenersRunFirstAndDestroyedTargetsAreSkipped)
{
    auto* e = sr::New<SedgeEvent<>>();
    e->Invoke(); // no listeners: nothing happens
    e->AddListener(Logging<>("runtime"));
    EventListener* listener = NewListener("first");
    AddPersistent(e, listener, "OnPing", ListenerMode::Void);
    EventListener* doomed = NewListener("doomed");
    // If the destroyed target were still called, a second "ping" would stand in the log. The
    // single "ping" expected below belongs to the persistent listener, which runs before "runtime"
    // although it was added after it.
    e->AddListener(EventAction<>::New<&EventListener::OnPing>(doomed));
    SedgeEngine::Object::DestroyImmediate(doomed);
    e->Invoke();
    EXPECT_EQ(s_Log, (std::vector<std::string>{"ping", "runtime"}));

    // Runtime listeners go; persistent ones stay.
    s_Log.clear();
    e->RemoveAllListeners();
    e->Invoke();
    EXPECT_EQ(s_Log, (std::vector<std::string>{"ping"}));
}

// The lambda in the next test captures nothing and reaches the event and the late action through
// these two globals. The test sets them to null when it ends.
EventAction<>* s_Late;
SedgeEvent<>* s_Event;

TEST_F(ScriptEventTest, ListenersChangedDuringAnInvocation)
{
    s_Event = sr::New<SedgeEvent<>>();
    s_Late = Logging<>("late");
    // The first listener adds one (next invocation) and removes the late one (still called now).
    s_Event->AddListener(EventAction<>::FromLambda([] {
        s_Log.push_back("first");
        s_Event->AddListener(EventAction<>::FromLambda([] { s_Log.push_back("added"); }));
        s_Event->RemoveListener(s_Late);
    }));
    s_Event->AddListener(s_Late);
    s_Event->Invoke();
    EXPECT_EQ(s_Log, (std::vector<std::string>{"first", "late"}));
    s_Log.clear();
    // The event still holds the listeners of the first half, among them the one that logs "added",
    // so the second half starts by emptying it.
    s_Event->RemoveAllListeners();
    s_Event->AddListener(Logging<>("again"));
    s_Event->AddListener(s_Late);
    s_Event->AddListener(s_Late);
    s_Event->RemoveListener(s_Late); // both registrations go
    s_Event->Invoke();
    EXPECT_EQ(s_Log, (std::vector<std::string>{"again"}));

    // A null action is accepted; invoking stops at it with the null-reference exception.
    s_Log.clear();
    s_Event->RemoveAllListeners();
    s_Event->AddListener(nullptr);
    s_Event->AddListener(Logging<>("never"));
    // "never" is registered behind the null action. The empty log shows that the invocation ended
    // at the null and did not step over it.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { s_Event->Invoke(); }));
    EXPECT_TRUE(s_Log.empty());
    s_Event = nullptr;
    s_Late = nullptr;
}

TEST_F(ScriptEventTest, TypedEventsAndTheirCalls)
{
    auto* e = sr::New<SedgeEvent<int32_t>>();
    EventListener* listener = NewListener("typed");
    e->AddListener(EventAction<int32_t>::New<&EventListener::OnValue>(listener));
    // Int mode passes the value stored with the listener, so this call logs 42 whatever Invoke is
    // given.
    PersistentListener* cached = AddPersistent(e, listener, "OnValue", ListenerMode::Int);
    cached->m_Arguments->m_IntArgument = 42;
    AddPersistent(e, listener, "OnPing", ListenerMode::Void);
    AddPersistent(e, listener, "OnValue", ListenerMode::EventDefined);
    // With 7 passed in, the persistent listeners run in the order they were added: 42 from the
    // stored argument, "ping" without an argument, then 7 handed through by EventDefined. The
    // runtime listener logs the last 7 although it was added first.
    e->Invoke(7);
    EXPECT_EQ(s_Log, (std::vector<std::string>{"value 42", "ping", "value 7", "value 7"}));

    // The argument-array path: its length, then each element's type, then the target.
    auto* call = sr::New<EventCall<int32_t>>(EventAction<int32_t>::New<&EventListener::OnValue>(listener));
    // The three arrays fail at different points: none has the wrong length, wrongType holds a
    // string where an int is due, and nullValue passes the type check but cannot be converted to
    // an int.
    auto* none = sr::Array<System::Object*>::New(0);
    auto* wrongType = sr::Array<System::Object*>::New(1);
    (*wrongType)[0] = sr::Str("seven");
    auto* nullValue = sr::Array<System::Object*>::New(1);
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { call->Invoke(none); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { call->Invoke(wrongType); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { call->Invoke(nullValue); }));
    const sr::Method* onValue = sr::FindMethod(listener->GetClass(), "OnValue", 1);
    // The value 5 is fixed when the call is made, which is why an empty array that the plain call
    // rejects is accepted by this one.
    auto* cachedCall = sr::New<CachedEventCall<int32_t>>(listener, onValue, 5);
    s_Log.clear();
    cachedCall->Invoke(none); // the array is ignored
    EXPECT_EQ(s_Log, (std::vector<std::string>{"value 5"}));
    SedgeEngine::Object::DestroyImmediate(listener);
    // The type check comes before the look at the target, so a wrong argument still raises after
    // the listener is destroyed.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { call->Invoke(wrongType); }));
    call->Invoke(nullValue); // the target is gone: skipped before converting
}

TEST_F(ScriptEventTest, ObjectModeArgumentsOfTheWrongTypeArriveAsNull)
{
    auto* e = sr::New<SedgeEvent<>>();
    EventListener* listener = NewListener("receiver");
    PersistentListener* p = AddPersistent(e, listener, "OnGameObject", ListenerMode::Object);
    p->m_Arguments->m_ObjectArgumentAssemblyTypeName = sr::Str("SedgeEngine.GameObject, SedgeEngine.CoreModule, Version=0.0.0.0");
    // Tidying cuts the version and also shortens the module assembly name to SedgeEngine, as the
    // next expectation shows.
    p->m_Arguments->TidyTypeName();
    EXPECT_EQ(sr::ToUtf8(p->m_Arguments->m_ObjectArgumentAssemblyTypeName), "SedgeEngine.GameObject, SedgeEngine");
    p->m_Arguments->m_ObjectArgument = listener->get_gameObject();
    e->Invoke();
    p->m_Arguments->m_ObjectArgument = listener; // a component where a game object is expected
    // The first Invoke has already worked with the old argument, so the event is told of the
    // change before the second one.
    e->DirtyPersistentCalls();
    e->Invoke();
    EXPECT_EQ(s_Log, (std::vector<std::string>{"object receiver", "object null"}));
}

TEST_F(ScriptEventTest, MethodSearchWalksBaseTypesAndKeepsPrimitivesApart)
{
    auto* target = sr::New<Derived>();
    // Builds the one-element parameter list that the search compares with a method's signature.
    auto types = [](sr::Class* klass) {
        auto* array = sr::Array<System::Type*>::New(1);
        (*array)[0] = sr::TypeObjectOf(klass);
        return array;
    };
    // Derived::Take is nearer but takes an object, and an int does not count as a match for it.
    // The search therefore goes on to the base type and finds Take(int32_t) there.
    const sr::Method* byInt = SedgeEventBase::GetValidMethodInfo(target, sr::Str("Take"), types(sr::ClassOf<int32_t>()));
    ASSERT_NE(byInt, nullptr);
    EXPECT_EQ(byInt->declaringClass, sr::ClassOf<Base>());
    // A string is an object, so here the nearer Derived::Take fits and the search does not reach
    // Base.
    const sr::Method* byObject = SedgeEventBase::GetValidMethodInfo(target, sr::Str("Take"), types(sr::ClassOf<System::String>()));
    ASSERT_NE(byObject, nullptr);
    EXPECT_EQ(byObject->declaringClass, sr::ClassOf<Derived>());
    // An unknown name gives null without an exception, whereas a null target in the next check
    // raises.
    EXPECT_EQ(SedgeEventBase::GetValidMethodInfo(target, sr::Str("Missing"), types(sr::ClassOf<int32_t>())), nullptr);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { SedgeEventBase::GetValidMethodInfo(nullptr, sr::Str("Take"), types(sr::ClassOf<int32_t>())); }));
}
}
