// The scripting services against real script components: messages by name,
// delayed invocation, delayed destruction, scriptable objects and the search
// for loaded objects of a script type.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace ServicesTest
{
// What the script methods did, in order.
std::vector<std::string> g_Calls;
// Run by Receiver::Ping after recording (a receiver that destroys things).
std::function<void()> g_OnPing;

// Each method appends one entry to g_Calls, so a test can compare both which methods ran and in
// what order. Arguments go into the entry as the method received them, which makes conversions
// visible.
struct Receiver : SedgeEngine::MonoBehaviour
{
    // Tells several receivers on one object apart in the entries of Ping, and identifies the
    // objects a search returns.
    int32_t tag;
    // Records before it runs the hook, so the hook can look at g_Calls.back() to learn which
    // receiver is calling it.
    void Ping()
    {
        g_Calls.push_back("Ping" + std::to_string(tag));
        // A copy runs: the hook may clear itself.
        if (std::function<void()> hook = g_OnPing)
            hook();
    }
    void Hit(float value) { g_Calls.push_back("Hit " + std::to_string(value)); }
    void Open(System::String* text) { g_Calls.push_back("Open " + sr::ToUtf8(text)); }
    // Registered as private, unlike Open, so the same kind of call can be tried against both
    // visibilities.
    void Hidden(System::String* text) { g_Calls.push_back("Hidden " + sr::ToUtf8(text)); }
    // Both and BothText are registered under the one script name "Both", the private int overload
    // first and the public string overload second. Distinct C++ names let each be given as a
    // template argument without choosing between overloads.
    void Both(int32_t value) { g_Calls.push_back("Both(int) " + std::to_string(value)); }
    void BothText(System::String* text) { g_Calls.push_back("Both(string) " + sr::ToUtf8(text)); }
    // The reverse of Both: under the script name "Count" the int overload is public and the string
    // overload private. A string sent from outside therefore has no public method that takes it.
    void Count(int32_t value) { g_Calls.push_back("Count(int) " + std::to_string(value)); }
    void CountText(System::String* text) { g_Calls.push_back("Count(string) " + sr::ToUtf8(text)); }
    void A() { g_Calls.push_back("A"); }
    void B() { g_Calls.push_back("B"); }
};

// Shares a native class's name; still a script component.
struct Transform : SedgeEngine::MonoBehaviour
{
};

// Stands for script objects that live without a game object, in contrast to Receiver.
struct Asset : SedgeEngine::ScriptableObject
{
    int32_t value;
};

// The order of the Method calls matters for "Both": a lookup from script code is expected to give
// the first overload defined, whose parameter is "value". Swapping the two would change that
// result.
void Register(sr::Image* image)
{
    sr::DefineClass<Receiver, SedgeEngine::MonoBehaviour>(image, "ServicesTest", "Receiver")
        .Field("tag", &Receiver::tag)
        .Method<&Receiver::Ping>("Ping")
        .Method<&Receiver::Hit>("Hit", {"value"})
        .Method<&Receiver::Open>("Open", {"text"})
        .Method<&Receiver::Hidden>("Hidden", {"text"}, sr::kMethodPrivate)
        .Method<&Receiver::Both>("Both", {"value"}, sr::kMethodPrivate)
        .Method<&Receiver::BothText>("Both", {"text"})
        .Method<&Receiver::Count>("Count", {"value"})
        .Method<&Receiver::CountText>("Count", {"text"}, sr::kMethodPrivate)
        .Method<&Receiver::A>("A")
        .Method<&Receiver::B>("B");
    sr::DefineClass<Transform, SedgeEngine::MonoBehaviour>(image, "ServicesTest", "Transform");
    sr::DefineClass<Asset, SedgeEngine::ScriptableObject>(image, "ServicesTest", "Asset").Field("value", &Asset::value);
}
}

namespace
{
using gameobject_test::LogCapture;
using ServicesTest::g_Calls;
using Calls = std::vector<std::string>;

sr::Class* ReceiverClass() { return sr::ClassOf<ServicesTest::Receiver>(); }

// Gives each test its own delayed call manager and a clock that stands still until SetClock moves
// it. Delays can thus be tested exactly, without waiting, and calls scheduled by one test do not
// run in the next.
class ScriptingServicesTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite. The lambda captures nothing because the helper
    // takes a plain function pointer; the helper runs it a single time per assembly name, so the
    // classes are not defined twice.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("ServicesTest.dll", [](sr::Image* image) {
            ServicesTest::Register(image);
            RegisterBuildInternalCalls();
        }));
    }

    void SetUp() override
    {
        g_Calls.clear();
        ServicesTest::g_OnPing = nullptr;
        // The installed manager is kept so that TearDown can put it back.
        m_Previous = ManagerInstanceAt(kDelayedCallManager);
        m_Manager = Object::Produce<DelayedCallManager>();
        SetManagerInstance(kDelayedCallManager, m_Manager);
        // Every test starts at time 0, so a delay given before the first SetClock is also the
        // absolute time at which the call is due.
        SetClock(0.0);
    }
    void TearDown() override
    {
        // A hook may hold references to locals of the test body, which has ended by now, so it is
        // dropped before any object is destroyed.
        ServicesTest::g_OnPing = nullptr;
        for (int32_t id : m_Created)
        {
            // Game objects take their components along; stand-alone objects go alone.
            Object* o = Object::IDToPointer(id);
            // Skips IDs whose object a test has already destroyed, and components that still
            // belong to a game object. A scriptable object's native side is a component without a
            // game object, so it passes the check and is destroyed here.
            if (o != nullptr && (!o->Is<Sedge::Component>() || static_cast<Sedge::Component*>(o)->GetGameObjectPtr() == nullptr))
                DestroyObjectHighLevel(o);
        }
        // The slot gets the previous manager back before this test's manager is destroyed, so it
        // does not refer to a destroyed object in between.
        SetManagerInstance(kDelayedCallManager, m_Previous);
        DestroyObjectHighLevel(m_Manager);
        // Null removes the override, so later suites do not run on this fixture's frozen time.
        SetDelayedCallClocksOverride(nullptr);
    }

    // All three times get the same value, so a test need not care which of them a scheduled call
    // is measured against.
    void SetClock(double time, int frame = 0)
    {
        DelayedCallClocks clocks = {time, time, time, frame};
        SetDelayedCallClocksOverride(&clocks);
    }

    // Records the ID for TearDown, so tests may destroy the object themselves or leave it. With a
    // parent given, the new object is attached below it in the transform hierarchy.
    GameObject& NewGameObject(const char* name, GameObject* parent = nullptr)
    {
        GameObject& go = CreateGameObject(name);
        m_Created.push_back(go.GetInstanceID());
        if (parent != nullptr)
            go.QueryTransform()->SetParent(parent->QueryTransform());
        return go;
    }

    // A script component of the class on the object, woken as one added from code.
    MonoBehaviour& AddScript(GameObject& go, sr::Class* klass, int32_t tag = 0)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        go.AppendComponent(behaviour);
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, klass, nullptr);
        // The cast to Receiver is valid only for that class, hence the check of klass; a tag given
        // with another class is ignored. The tag is written before the component is woken, so code
        // run on waking already sees it.
        if (ScriptingObjectPtr instance = behaviour->GetScriptInstance(); instance != nullptr && klass == ReceiverClass())
            static_cast<ServicesTest::Receiver*>(instance)->tag = tag;
        ResetAndAwakeNewObject(*behaviour, true);
        return *behaviour;
    }

    // The cast is unchecked: T has to be the class that was passed to AddScript for this
    // behaviour.
    template<class T>
    static T* Instance(MonoBehaviour& behaviour)
    {
        return static_cast<T*>(behaviour.GetScriptInstance());
    }

    Object* m_Previous = nullptr;
    DelayedCallManager* m_Manager = nullptr;
    // Holds IDs rather than pointers, because many tests destroy their objects: a stale ID
    // resolves to null, while a stale pointer could not be recognised.
    std::vector<int32_t> m_Created;
};

TEST_F(ScriptingServicesTest, SendMessageConvertsArgumentAndVisitsScriptComponentsInOrder)
{
    GameObject& go = NewGameObject("Holder");
    AddScript(go, ReceiverClass(), 1);
    AddScript(go, ReceiverClass(), 2);

    // The boxed int 3 has to become the float that Hit takes. Since std::to_string writes a float
    // with six decimals, each of the two receivers records "Hit 3.000000".
    EXPECT_TRUE(SendMessageToGameObject(go, "Hit", sr::Box<int32_t>(3)));
    EXPECT_EQ(g_Calls, (Calls{"Hit 3.000000", "Hit 3.000000"}));

    g_Calls.clear();
    // Passes the name as a core::string where the other calls give a literal, so both forms are
    // covered.
    EXPECT_TRUE(SendMessageToGameObject(go, core::string("Ping"), nullptr));
    // No receiver has the method, so the result is false and nothing is added: the list below
    // still holds just the two pings.
    EXPECT_FALSE(SendMessageToGameObject(go, "NoSuchMethod", nullptr));
    EXPECT_EQ(g_Calls, (Calls{"Ping1", "Ping2"}));
}

TEST_F(ScriptingServicesTest, SendMessageToInactiveObjectCallsNothingAndRestrictedPhaseOnlyWarns)
{
    GameObject& go = NewGameObject("Holder");
    AddScript(go, ReceiverClass(), 1);
    // Sending to an inactive object reports false, the same result as for a missing method,
    // although the receiver does have Ping.
    go.SetActive(false);
    EXPECT_FALSE(SendMessageToGameObject(go, "Ping", nullptr));
    EXPECT_TRUE(g_Calls.empty());

    go.SetActive(true);
    LogCapture log;
    // Puts the thread of calls into the restricted phase for a single send. The old value is
    // restored before the checks, so nothing after the send runs restricted.
    const uint32_t previous = SetScriptCallRestrictions(kScriptCallRestrictionAwakeFromLoad);
    const bool sent = SendMessageToGameObject(go, "Ping", nullptr);
    SetScriptCallRestrictions(previous);
    EXPECT_TRUE(sent);
    EXPECT_EQ(g_Calls, (Calls{"Ping1"}));
    EXPECT_TRUE(log.Contains("SendMessage cannot be called during Awake, CheckConsistency, or OnValidate."));
}

TEST_F(ScriptingServicesTest, SendMessageStopsWhenAReceiverDestroysTheObjectAndSkipsDestroyedReceivers)
{
    // Each case sends Ping to four receivers, tagged 1 to 4, and the second one destroys
    // something. If the object goes, 3 and 4 are not called; if only the third goes, the call
    // passes over it and still reaches 4.
    struct Case
    {
        const char* what;
        bool destroyObject; // else the third receiver alone is destroyed
        bool raiseAfter;    // the destroying receiver then throws
        Calls expected;
    } cases[] = {
        {"object destroyed", true, false, {"Ping1", "Ping2"}},
        {"object destroyed, then a throw", true, true, {"Ping1", "Ping2"}},
        {"later receiver destroyed", false, false, {"Ping1", "Ping2", "Ping4"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_Calls.clear();
        GameObject& go = NewGameObject("Holder");
        // Taken now because the reference may be dangling after the send; the ID can still be
        // looked up then.
        const int32_t goID = go.GetInstanceID();
        AddScript(go, ReceiverClass(), 1);
        MonoBehaviour& killer = AddScript(go, ReceiverClass(), 2);
        MonoBehaviour& third = AddScript(go, ReceiverClass(), 3);
        AddScript(go, ReceiverClass(), 4);
        const int32_t killerID = killer.GetInstanceID();
        // The casts give both branches the common type Object*, which the conditional operator
        // needs.
        Object* victim = c.destroyObject ? static_cast<Object*>(&go) : static_cast<Object*>(&third);
        const bool raiseAfter = c.raiseAfter;
        // The hook runs inside the second receiver's Ping, that is, in the middle of the send
        // being tested.
        ServicesTest::g_OnPing = [&, killerID, victim, raiseAfter]() {
            // Only the second receiver destroys, once.
            if (g_Calls.back() == "Ping2" && Object::IDToPointer(killerID) != nullptr)
            {
                // Cleared first, so that the destruction happens once per case. The running hook
                // survives this because Ping calls a copy.
                ServicesTest::g_OnPing = nullptr;
                DestroyObjectImmediate(victim);
                if (raiseAfter)
                    sr::Raise<System::InvalidOperationException>("after destroy");
            }
        };
        LogCapture log;
        // The result is true even when the object is gone at the end, because receivers had been
        // called by then.
        EXPECT_TRUE(SendMessageToGameObject(go, "Ping", nullptr));
        // A throw from a receiver does not leave the send; it ends up in the log. The cases
        // without a throw must not log that text.
        EXPECT_EQ(log.Contains("after destroy"), c.raiseAfter);
        EXPECT_EQ(g_Calls, c.expected);
        EXPECT_EQ(Object::IDToPointer(goID) == nullptr, c.destroyObject);
    }
}

TEST_F(ScriptingServicesTest, BroadcastReachesDescendantsCollectedBeforeCalling)
{
    GameObject& root = NewGameObject("Root");
    GameObject& child = NewGameObject("Child", &root);
    GameObject& grandchild = NewGameObject("Grandchild", &child);
    AddScript(root, ReceiverClass(), 1);
    AddScript(child, ReceiverClass(), 2);
    AddScript(grandchild, ReceiverClass(), 3);
    // The child's receiver adds a child to the root while the broadcast runs:
    // the root's children were collected before, so it is not visited.
    ServicesTest::g_OnPing = [&]() {
        // Ping1 comes from the root and is let through, so the late child is added while the
        // child's receiver runs.
        if (g_Calls.back() != "Ping2")
            return;
        ServicesTest::g_OnPing = nullptr;
        // Were the late object visited, its receiver would add "Ping9" to the calls.
        AddScript(NewGameObject("Late", &root), ReceiverClass(), 9);
    };
    EXPECT_TRUE(BroadcastMessageToHierarchy(root, "Ping", nullptr));
    EXPECT_EQ(g_Calls, (Calls{"Ping1", "Ping2", "Ping3"}));
    // A broadcast in which no receiver of the subtree has the method reports false, as a plain
    // send does.
    EXPECT_FALSE(BroadcastMessageToHierarchy(child, "NoSuchMethod", nullptr));
}

TEST_F(ScriptingServicesTest, ScriptBindingsLeaveAMissingReceiverUnreportedWhateverTheOptions)
{
    // Script code decides itself what a missing receiver means; the options are not used.
    GameObject& go = NewGameObject("Holder");
    auto* receiver = Instance<ServicesTest::Receiver>(AddScript(go, ReceiverClass(), 1));
    using Options = SedgeEngine::SendMessageOptions;
    // The cases vary the option and the way of sending for a method that does not exist; the last
    // one uses an existing method as a contrast.
    struct Case
    {
        const char* method;
        Options options;
        bool broadcast;
    } cases[] = {
        {"Missing", Options::RequireReceiver, false},
        {"Missing", Options::DontRequireReceiver, false},
        {"Missing", Options::RequireReceiver, true},
        {"Ping", Options::RequireReceiver, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.method) + (c.broadcast ? " broadcast" : " send") + " options " +
                     std::to_string(int(c.options)));
        // Made anew in each round, so a message logged in one case cannot be counted against
        // another.
        LogCapture log;
        if (c.broadcast)
            receiver->BroadcastMessage(sr::Str(c.method), nullptr, c.options);
        else
            receiver->SendMessage(sr::Str(c.method), nullptr, c.options);
        EXPECT_FALSE(log.Contains("does not have receiver"));
    }
    // Checked after the loop: of the four cases only the last names a method the receiver has,
    // hence one entry.
    EXPECT_EQ(g_Calls, (Calls{"Ping1"}));
}

TEST_F(ScriptingServicesTest, OutsideCallersReachPublicMethodsOnly)
{
    sr::Class* klass = ReceiverClass();
    // The same names are looked up from script code and from outside. "Both" shows that a private
    // overload does not hide a public one: script code gets the first defined, with parameter
    // "value", while an outside caller gets the one with "text".
    struct Case
    {
        const char* name;
        ScriptCallOrigin origin;
        bool found;
        const char* firstParameter; // checked when given
    } cases[] = {
        {"Open", kCallFromScript, true, "text"},
        {"Open", kCallFromOutside, true, "text"},
        {"Hidden", kCallFromScript, true, "text"},
        {"Hidden", kCallFromOutside, false, nullptr},
        {"Both", kCallFromScript, true, "value"}, // the first of the name, private
        {"Both", kCallFromOutside, true, "text"}, // the public overload
        {"GetInstanceID", kCallFromOutside, true, nullptr}, // public, in a base class
        {"NoSuchMethod", kCallFromScript, false, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " origin " + std::to_string(int(c.origin)));
        ScriptingMethodPtr method = FindMethodForCallByName(klass, c.name, c.origin);
        // Has to be an ASSERT: the parameter check below dereferences the method, which is null if
        // an expected one was not found.
        ASSERT_EQ(method != nullptr, c.found);
        if (c.firstParameter != nullptr)
        {
            EXPECT_EQ(method->parameters.at(0).name, c.firstParameter);
        }
    }

    GameObject& go = NewGameObject("PluginTarget");
    AddScript(go, ReceiverClass(), 1);
    LogCapture log;
    // Finds the object by its name. Of the four sends this is the only one that reaches a method;
    // the other three each leave a log line instead.
    SendMessageFromNativePlugin("PluginTarget", "Open", "hello");
    // From outside, a private method is reported in the same words as one that does not exist.
    SendMessageFromNativePlugin("PluginTarget", "Hidden", "secret");
    // The public overload does not take a string; the private one is not
    // reached through a conversion by name either.
    SendMessageFromNativePlugin("PluginTarget", "Count", "7");
    SendMessageFromNativePlugin("Nobody", "Open", "x");
    EXPECT_EQ(g_Calls, (Calls{"Open hello"}));
    EXPECT_TRUE(log.Contains("SendMessage: object PluginTarget does not have receiver for function Count!\n"));
    EXPECT_TRUE(log.Contains("SendMessage: object PluginTarget does not have receiver for function Hidden!\n"));
    EXPECT_TRUE(log.Contains("SendMessage: object Nobody not found!\n"));

    // Script code keeps its reach.
    g_Calls.clear();
    // The method refused to the plugin call above is reached here, which shows that the limit
    // depends on the caller's origin and not on the method alone.
    EXPECT_TRUE(SendMessageToGameObject(go, "Hidden", sr::Str("inside")));
    EXPECT_EQ(g_Calls, (Calls{"Hidden inside"}));
}

TEST_F(ScriptingServicesTest, InvokeAndInvokeRepeatingFireAtTheirPassesUntilCancelled)
{
    GameObject& go = NewGameObject("Invoker");
    MonoBehaviour& behaviour = AddScript(go, ReceiverClass());
    auto* receiver = Instance<ServicesTest::Receiver>(behaviour);
    // Scheduled at time 0: A is due once at 1.0, and B at 0.5 and then every second, so at 1.5,
    // 2.5 and so on.
    receiver->Invoke(sr::Str("A"), 1.0f);
    receiver->InvokeRepeating(sr::Str("B"), 0.5f, 1.0f);
    EXPECT_TRUE(receiver->IsInvoking());
    EXPECT_TRUE(receiver->IsInvoking(sr::Str("A")));
    EXPECT_FALSE(receiver->IsInvoking(sr::Str("C")));

    // The steps build on each other, since g_Calls is not cleared between them. At 0.5 two kinds
    // of pass leave the due B alone and the fixed-rate pass runs it; at 1.0 only A is due; at 1.5
    // B comes round again.
    struct Step
    {
        double time;
        uint32_t pass;
        Calls expected; // all calls so far
    } steps[] = {
        {0.4, kRunDynamicFrameRate, {}},
        {0.5, kEndOfFrame, {}},               // not a pass of invocations
        {0.5, kRunStartupFrame, {}},
        {0.5, kRunFixedFrameRate, {"B"}},
        {1.0, kRunDynamicFrameRate, {"B", "A"}},
        {1.5, kRunDynamicFrameRate, {"B", "A", "B"}},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.time);
        SetClock(s.time);
        m_Manager->Update(s.pass);
        EXPECT_EQ(g_Calls, s.expected);
    }
    // A one-shot call no longer counts as pending once it has fired, while the repeating one does.
    EXPECT_FALSE(receiver->IsInvoking(sr::Str("A"))); // one-shot done
    EXPECT_TRUE(receiver->IsInvoking(sr::Str("B")));

    // Cancelling one name leaves the others.
    receiver->Invoke(sr::Str("A"), 0.1f);
    receiver->CancelInvoke(sr::Str("B"));
    EXPECT_FALSE(receiver->IsInvoking(sr::Str("B")));
    EXPECT_TRUE(receiver->IsInvoking(sr::Str("A")));
    // A was scheduled at 1.5 with a delay of 0.1 and is due at 1.6; B would have been due at 2.5.
    // At 3.0 both times have passed, so a B that survived its cancelling would show up here.
    SetClock(3.0);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(g_Calls, (Calls{"B", "A", "B", "A"}));

    receiver->InvokeRepeating(sr::Str("B"), 0.0f, 1.0f);
    // Without a name, every pending call of the behaviour is cancelled. The count of 0 shows that
    // the manager keeps no entries behind, neither cancelled nor fired ones.
    receiver->CancelInvoke();
    EXPECT_FALSE(receiver->IsInvoking());
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(ScriptingServicesTest, InvokeRefusesBadTimesAndNeverReachesADestroyedBehaviour)
{
    GameObject& go = NewGameObject("Invoker");
    MonoBehaviour& behaviour = AddScript(go, ReceiverClass());
    {
        LogCapture log;
        // The third argument is the delay and the fourth the repeat interval. A negative interval,
        // a NaN interval and a NaN delay are each refused with one message, which gives the count
        // of 3.
        InvokeDelayed(behaviour, "B", 0.0f, -1.0f);
        InvokeDelayed(behaviour, "B", 0.0f, std::nanf(""));
        InvokeDelayed(behaviour, "B", std::nanf(""), 0.0f);
        EXPECT_FALSE(IsInvokingAll(behaviour));
        EXPECT_EQ(log.messages.size(), 3u);
    }
    // A name the class lacks schedules, then does nothing when due.
    InvokeDelayed(behaviour, "Missing", 0.0f, 0.0f);
    // Due at 0.5, so the pass at time 0 runs "Missing" and leaves this one pending.
    InvokeDelayed(behaviour, "A", 0.5f, 0.0f);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(g_Calls.empty());
    EXPECT_TRUE(IsInvoking(behaviour, "A"));

    // Destroyed while A is still pending. The clock then moves past 0.5, so a call that outlived
    // its behaviour would fire in the next pass.
    DestroyObjectImmediate(&behaviour);
    SetClock(1.0);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(g_Calls.empty());
    // The pending call is gone from the manager, not merely passed over.
    EXPECT_EQ(m_Manager->GetCallCount(), 0u);
}

TEST_F(ScriptingServicesTest, DestroyWithoutDelayDisablesNowAndDestroysAtTheNextPass)
{
    GameObject& root = NewGameObject("Root");
    GameObject& child = NewGameObject("Child", &root);
    GameObject& grandchild = NewGameObject("Grandchild", &child);
    MonoBehaviour& own = AddScript(root, ReceiverClass());
    MonoBehaviour& childBehaviour = AddScript(child, ReceiverClass());
    MonoBehaviour& grandchildBehaviour = AddScript(grandchild, ReceiverClass());
    GameObject& other = NewGameObject("Other");
    MonoBehaviour& single = AddScript(other, ReceiverClass());
    // IDs are read before the update, because the references are dangling once the objects are
    // destroyed.
    const int32_t rootID = root.GetInstanceID();
    const int32_t singleID = single.GetInstanceID();

    // Through the script side: null and destroyed objects are ignored.
    SedgeEngine::Object::Destroy(Instance<ServicesTest::Receiver>(single));
    SedgeEngine::Object::Destroy(nullptr);
    SedgeEngine::Object::DestroyImmediate(nullptr);
    // Disabling reaches the object's own scripts and those of its direct children, but no deeper:
    // root and child go off at once, and the grandchild's script stays enabled until the hierarchy
    // is destroyed.
    ScriptingDestroy(rootID, 0.0f);
    EXPECT_FALSE(single.GetEnabled());
    EXPECT_FALSE(own.GetEnabled());
    EXPECT_FALSE(childBehaviour.GetEnabled());
    EXPECT_TRUE(grandchildBehaviour.GetEnabled());
    // Until the next pass the object still exists and can be looked up by ID.
    EXPECT_NE(Object::IDToPointer(rootID), nullptr);

    // The clock still stands at 0: a destruction without delay needs a pass, not the passing of
    // time.
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::IDToPointer(rootID), nullptr);
    EXPECT_EQ(Object::IDToPointer(singleID), nullptr);
    // Destroying a component leaves its game object alive.
    EXPECT_NE(Object::IDToPointer(other.GetInstanceID()), nullptr);
}

TEST_F(ScriptingServicesTest, DestroyWithDelayOrRefusalLeavesTheObjectAlone)
{
    GameObject& later = NewGameObject("Later");
    MonoBehaviour& laterBehaviour = AddScript(later, ReceiverClass());
    GameObject& kept = NewGameObject("Kept");
    MonoBehaviour& keptBehaviour = AddScript(kept, ReceiverClass());
    // With these flags set on the component, both the delayed and the immediate destruction below
    // are refused. The message names the game object, "Kept".
    keptBehaviour.SetHideFlags(64);
    GameObject& nan = NewGameObject("NotANumber");

    LogCapture log;
    // With a delay the behaviour stays enabled until it is destroyed, unlike in the case without
    // delay.
    ScriptingDestroy(laterBehaviour.GetInstanceID(), 2.0f);
    ScriptingDestroy(keptBehaviour.GetInstanceID(), 0.0f);
    // A NaN delay is not refused here as it is by InvokeDelayed: it acts like no delay, and the
    // object is gone after the pass at time 0.
    ScriptingDestroy(nan.GetInstanceID(), std::nanf(""));
    // ID 0 belongs to no object, so the call has nothing to do.
    ScriptingDestroy(0, 0.0f);
    EXPECT_TRUE(laterBehaviour.GetEnabled());
    EXPECT_TRUE(keptBehaviour.GetEnabled());
    EXPECT_TRUE(log.Contains("Destroying object \"Kept\" is not allowed at this time."));

    const int32_t laterID = laterBehaviour.GetInstanceID();
    const int32_t nanID = nan.GetInstanceID();
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_NE(Object::IDToPointer(laterID), nullptr);
    EXPECT_EQ(Object::IDToPointer(nanID), nullptr);
    // The delay of 2.0 counts from time 0, so this pass is the first in which the destruction is
    // due.
    SetClock(2.0);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::IDToPointer(laterID), nullptr);
    EXPECT_NE(Object::IDToPointer(keptBehaviour.GetInstanceID()), nullptr);

    // Starts out non-null to show that the call clears the out parameter itself, even when it
    // refuses to destroy the object.
    System::Exception* exception = MakeArgumentException("stale");
    ScriptingDestroyImmediate(&keptBehaviour, false, &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_NE(Object::IDToPointer(keptBehaviour.GetInstanceID()), nullptr);
    // With the flags cleared, the same call goes through, so the flags alone caused the refusal.
    keptBehaviour.SetHideFlags(0);
    const int32_t keptID = keptBehaviour.GetInstanceID();
    ScriptingDestroyImmediate(&keptBehaviour, false, &exception);
    EXPECT_EQ(Object::IDToPointer(keptID), nullptr);
}

TEST_F(ScriptingServicesTest, ScriptableObjectMadeWithNewWarnsOnceAndWorks)
{
    // Made directly, so there is no native object yet; the first CreateScriptableObject call below
    // provides it.
    ServicesTest::Asset* asset = sr::New<ServicesTest::Asset>();
    LogCapture log;
    EXPECT_EQ(CreateScriptableObject(asset), asset);
    EXPECT_EQ(CreateScriptableObject(asset), asset); // bound now: nothing happens
    // One message for two calls. The ASSERT also guards the access to messages[0].
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0],
        "ServicesTest.Asset must be instantiated using the ScriptableObject.CreateInstance method instead of new Asset.");
    Object* native = static_cast<Object*>(NativeFromManaged(asset));
    ASSERT_NE(native, nullptr);
    // The native object has no game object that would take it along, so TearDown has to be told
    // about it.
    m_Created.push_back(native->GetInstanceID());
    ASSERT_TRUE(native->Is<MonoBehaviour>());
    EXPECT_EQ(static_cast<MonoBehaviour*>(native)->GetScriptInstance(), asset);
    EXPECT_TRUE(static_cast<MonoBehaviour*>(native)->IsScriptableObjectScript());

    // The capture goes on collecting, so it is emptied to show that the regular way of creating
    // gives no warning.
    log.messages.clear();
    ScriptingObjectPtr made = CreateScriptableObjectInstanceFromType(sr::TypeObjectOf(sr::ClassOf<ServicesTest::Asset>()), true);
    ASSERT_NE(made, nullptr);
    m_Created.push_back(InstanceIDOfManagedObject(made));
    EXPECT_EQ(ManagedObjectClass(made), sr::ClassOf<ServicesTest::Asset>());
    EXPECT_NE(NativeFromManaged(made), nullptr);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(CreateScriptableObjectInstanceFromType(nullptr, true), nullptr);
}

TEST_F(ScriptingServicesTest, NativeTypeOfScriptTypeFollowsTheScriptKind)
{
    const TypeRecord* scriptComponent = MonoBehaviour::GetTypeStatic();
    // Script-defined classes map to the native type of script components, scriptable objects
    // included, whereas engine classes map to their own native type. A class that is no engine
    // object, or null, gives null.
    struct Case
    {
        sr::Class* klass;
        const TypeRecord* expected;
    } cases[] = {
        {ReceiverClass(), scriptComponent},
        {sr::ClassOf<ServicesTest::Transform>(), scriptComponent}, // not the native Transform
        {sr::ClassOf<ServicesTest::Asset>(), scriptComponent},
        {sr::ClassOf<SedgeEngine::GameObject>(), GameObject::GetTypeStatic()},
        {sr::ClassOf<SedgeEngine::Transform>(), FindTypeRecordByName("Transform")},
        {sr::ClassOf<System::String>(), nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.klass != nullptr ? c.klass->name : std::string("null"));
        EXPECT_EQ(NativeTypeOfScriptType(c.klass), c.expected);
    }
}

TEST_F(ScriptingServicesTest, FindObjectsOfTypeFiltersByModeInInstanceIDOrder)
{
    GameObject& active = NewGameObject("Active");
    AddScript(active, ReceiverClass(), 1);
    GameObject& inactive = NewGameObject("Inactive");
    AddScript(inactive, ReceiverClass(), 2);
    inactive.SetActive(false);
    GameObject& asset = NewGameObject("Asset");
    MonoBehaviour& stored = AddScript(asset, ReceiverClass(), 3);
    // Marks this component as a stored one: the scene search leaves it out, and the two wider
    // modes include it.
    stored.SetIsPersistent(true);
    GameObject& excluded = NewGameObject("Excluded");
    MonoBehaviour& dontSave = AddScript(excluded, ReceiverClass(), 4);
    dontSave.SetHideFlags(kHideFlagsDontSave);
    // Added last, but to the first object. Its place ahead of tag 1 in the results shows that the
    // order follows the IDs of the components, not their game objects.
    AddScript(active, ReceiverClass(), 5);

    // Reads the receivers' tags out of a managed array. The elements are references, so the stride
    // is the size of a pointer.
    auto tags = [](ScriptingObjectPtr array) {
        std::vector<int32_t> out;
        auto* a = reinterpret_cast<System::Array*>(array);
        for (intptr_t i = 0; i < ManagedArrayLength(a); ++i)
            out.push_back(static_cast<ServicesTest::Receiver*>(
                *static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(a, i, sizeof(void*))))->tag);
        return out;
    };
    // Run-time instance IDs count down: the newest object comes first.
    System::Type* type = sr::TypeObjectOf(ReceiverClass());
    // The modes widen step by step: first the active scene components 5 and 1, then also the
    // stored 3 and the inactive 2, and finally the don't-save 4.
    EXPECT_EQ(tags(reinterpret_cast<ScriptingObjectPtr>(SedgeEngine::Object::FindObjectsOfType(type))), (std::vector<int32_t>{5, 1}));
    EXPECT_EQ(tags(ScriptingFindObjectsOfType(type, kFindAllExceptDontSave)), (std::vector<int32_t>{5, 3, 2, 1}));
    EXPECT_EQ(tags(ScriptingFindObjectsOfType(type, kFindAllObjects)), (std::vector<int32_t>{5, 4, 3, 2, 1}));

    // A script type matches its subclasses' objects only: the engine type of a
    // game object finds game objects, and the array has the requested class.
    ScriptingObjectPtr wrapper = ManagedWrapperForObject(&active);
    ASSERT_NE(wrapper, nullptr);
    sr::Class* gameObjectClass = ManagedObjectClass(wrapper);
    ScriptingObjectPtr gameObjects = ScriptingFindObjectsOfType(sr::TypeObjectOf(gameObjectClass), kFindSceneObjects);
    ASSERT_NE(gameObjects, nullptr);
    // The array is typed by the class asked for, so script code can use it as an array of that
    // class.
    EXPECT_EQ(ManagedObjectClass(gameObjects), ManagedArrayClassOf(gameObjectClass, 1));
    bool sawActive = false, sawInactive = false;
    auto* list = reinterpret_cast<System::Array*>(gameObjects);
    for (intptr_t i = 0; i < ManagedArrayLength(list); ++i)
    {
        ScriptingObjectPtr element = *static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(list, i, sizeof(void*)));
        // Compares managed pointers: the search has to return the wrapper the object already has,
        // not a second one.
        sawActive |= element == wrapper;
        sawInactive |= NativeFromManaged(element) == &inactive;
    }
    EXPECT_TRUE(sawActive);
    EXPECT_FALSE(sawInactive);

    // Scriptable objects have no game object and are always scene objects.
    ScriptingObjectPtr made = CreateScriptableObjectInstanceFromType(sr::TypeObjectOf(sr::ClassOf<ServicesTest::Asset>()), true);
    m_Created.push_back(InstanceIDOfManagedObject(made));
    ScriptingObjectPtr assets = ScriptingFindObjectsOfType(sr::TypeObjectOf(sr::ClassOf<ServicesTest::Asset>()), kFindSceneObjects);
    // The count of 1 relies on TearDown having destroyed the assets of earlier tests; one left
    // alive would be found as well.
    ASSERT_EQ(ManagedArrayLength(reinterpret_cast<System::Array*>(assets)), 1);
    EXPECT_EQ(*static_cast<ScriptingObjectPtr*>(ManagedArrayElementAddress(reinterpret_cast<System::Array*>(assets), 0, sizeof(void*))),
        made);
}

TEST_F(ScriptingServicesTest, FindObjectsOfTypeRefusesTypesThatAreNotEngineObjects)
{
    LogCapture log;
    EXPECT_EQ(ScriptingFindObjectsOfType(nullptr, kFindSceneObjects), nullptr);
    EXPECT_EQ(ScriptingFindObjectsOfType(sr::TypeObjectOf(sr::ClassOf<System::String>()), kFindSceneObjects), nullptr);
    // Each refusal logs one message. The ASSERT keeps the indexing below within range.
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0], "FindAllObjectsOfType: Invalid Type");
    EXPECT_EQ(log.messages[1], "FindAllObjectsOfType: The type has to be derived from SedgeEngine.Object. Type is String.");
}

// Incremental mode cannot be switched off again: it is tried in a child process.
TEST_F(ScriptingServicesTest, IncrementalCollectionEndsWhenDoneAndRestoresTheSlice)
{
    // In this style the child process runs the test binary anew instead of only forking, which
    // suits a process that may already have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result: 2 if incremental mode did not come on, 1 if a check
    // failed, 0 if all held. std::_Exit ends the child at once, without running destructors of
    // static objects.
    EXPECT_EXIT(
        {
            sr::EnableIncrementalCollection();
            if (!IsIncrementalGCEnabled())
                std::_Exit(2);
            SetManagedGCTimeSlice(123456);
            for (int i = 0; i < 20000; ++i)
                sr::New<ServicesTest::Asset>();
            CollectIncremental(1); // one slice, whatever remains
            const bool sliceKept = ManagedGCTimeSlice() == 123456;
            const bool remains = CollectIncremental(uint64_t(30) * 1000000000u);
            std::_Exit(sliceKept && !remains && ManagedGCTimeSlice() == 123456 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ScriptingServicesTest, IdleCollectionAndCallScope)
{
    // Without incremental mode there is nothing to do in slices, so the call reports that no work
    // remains.
    if (!IsIncrementalGCEnabled())
    {
        EXPECT_FALSE(CollectIncremental(5000000));
    }

    // The main thread is attached already, so the scope has nothing to attach and says so.
    ManagedCallScope mainScope;
    EXPECT_FALSE(mainScope.AttachedThread());
    bool attachedInside = false, attachedAfter = false, scopeAttached = false;
    // A new thread starts unattached, so here the scope has to do the attaching.
    std::thread worker([&]() {
        {
            ManagedCallScope scope;
            scopeAttached = scope.AttachedThread();
            attachedInside = IsManagedThreadAttached();
        }
        // Read after the scope has ended: the thread stays attached, which is why it detaches
        // itself before it finishes.
        attachedAfter = IsManagedThreadAttached();
        sr::DetachThread();
    });
    // The flags are plain bools written by the worker, so they may be read only after the join.
    worker.join();
    EXPECT_TRUE(scopeAttached);
    EXPECT_TRUE(attachedInside);
    EXPECT_TRUE(attachedAfter);
}
}
