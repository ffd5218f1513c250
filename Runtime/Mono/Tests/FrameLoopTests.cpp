// Script components driven by a headless frame loop: delayed-call passes, fixed,
// dynamic and late updates and the end of frame, in the engine's order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace FrameLoopScripts
{
// Script messages are recorded here as "Class:Message" in the order in which they arrive, so
// comparing the whole vector checks order, number and absence at once.
std::vector<std::string> g_Log;

// Stands in the test assembly as SedgeEngine.Object. The field is registered as "m_CachedPtr" and
// holds the address of the native object while that object lives; the last test reads it before
// and after destruction.
struct EObject : System::Object
{
    void* m_CachedPtr;
};
struct EBehaviour : EObject
{
};

// FRAMELOOP_RECORD(Life, Awake) defines a method Awake that records "Life:Awake". The first
// argument is only turned into text, so nothing checks it against the struct around it.
#define FRAMELOOP_RECORD(Class, Message) \
    void Message() { g_Log.push_back(#Class ":" #Message); }

struct Life : EBehaviour
{
    FRAMELOOP_RECORD(Life, Awake)
    FRAMELOOP_RECORD(Life, OnEnable)
    FRAMELOOP_RECORD(Life, Start)
    FRAMELOOP_RECORD(Life, FixedUpdate)
    FRAMELOOP_RECORD(Life, Update)
    FRAMELOOP_RECORD(Life, LateUpdate)
    FRAMELOOP_RECORD(Life, OnDisable)
    FRAMELOOP_RECORD(Life, OnDestroy)
};
struct First : EBehaviour
{
    FRAMELOOP_RECORD(First, Update)
};
struct Second : EBehaviour
{
    FRAMELOOP_RECORD(Second, Update)
};
// Notes nothing itself, so g_Log shows only whether the other scripts still ran.
struct Thrower : EBehaviour
{
    void Update() { sr::Raise<System::InvalidOperationException>("update failed"); }
};

void Register(sr::Image* image)
{
    // The definitions go from base to derived, as each one names its parent class.
    sr::DefineClass<EObject, System::Object>(image, "SedgeEngine", "Object").Field("m_CachedPtr", &EObject::m_CachedPtr);
    sr::DefineClass<EBehaviour, EObject>(image, "SedgeEngine", "MonoBehaviour");
    sr::DefineClass<Life, EBehaviour>(image, "FrameLoopTest", "Life")
        .Method<&Life::Awake>("Awake")
        .Method<&Life::OnEnable>("OnEnable")
        .Method<&Life::Start>("Start")
        .Method<&Life::FixedUpdate>("FixedUpdate")
        .Method<&Life::Update>("Update")
        .Method<&Life::LateUpdate>("LateUpdate")
        .Method<&Life::OnDisable>("OnDisable")
        .Method<&Life::OnDestroy>("OnDestroy");
    sr::DefineClass<First, EBehaviour>(image, "FrameLoopTest", "First").Method<&First::Update>("Update");
    sr::DefineClass<Second, EBehaviour>(image, "FrameLoopTest", "Second").Method<&Second::Update>("Update");
    sr::DefineClass<Thrower, EBehaviour>(image, "FrameLoopTest", "Thrower").Method<&Thrower::Update>("Update");
}
}

namespace
{
using FrameLoopScripts::g_Log;

using EntryCapture = LogEntryCapture;

class FrameLoopTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("FrameLoopTest.dll", [](sr::Image* image) {
            FrameLoopScripts::Register(image);
        }));
    }
    void SetUp() override
    {
        // Frame advances the real time manager here, so a clock override left in place would hide
        // that time from the delayed calls.
        SetDelayedCallClocksOverride(nullptr);
        InstallDelayedCallManager();
        g_Log.clear();
    }
    void TearDown() override
    {
        // Script assets are objects of their own and do not go away with the game object that used
        // them, so AddScript collects them for this loop.
        for (MonoScript* script : m_Scripts)
            DestroyObjectHighLevel(script);
        RestoreDelayedCallManager();
    }

    // One frame in player-loop order.
    void Frame()
    {
        // Time moves by 0.02, but the fixed manager is called directly and once, so each frame
        // brings exactly one FixedUpdate however much time has passed. Apart from the start-up
        // pass, each delayed-call pass comes after the behaviours of its kind have been updated.
        GetTimeManager().NextFrame(0.02);
        m_Calls->Update(kRunStartupFrame);
        GetFixedBehaviourManager().Update();
        m_Calls->Update(kRunFixedFrameRate);
        GetBehaviourManager().Update();
        m_Calls->Update(kRunDynamicFrameRate);
        GetLateBehaviourManager().Update();
        m_Calls->Update(kEndOfFrame);
    }

    // A script component whose script asset carries `order`.
    MonoBehaviour* AddScript(GameObject& go, const char* className, int32_t order = 0, bool enabled = true)
    {
        // Every call creates a new script asset, even for a class used before. The order is set
        // before the behaviour is bound and woken, so it is known by the time the behaviour is
        // first updated.
        MonoScript* script = CreateMonoScriptForClass(sr::FindClass(sr::FindImage("FrameLoopTest.dll"), "FrameLoopTest", className));
        script->SetExecutionOrder(order);
        m_Scripts.push_back(script);
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        if (!enabled)
            behaviour->SetEnabled(false);
        go.AppendComponent(behaviour);
        int32_t id = script->GetInstanceID();
        behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return behaviour;
    }

    std::vector<MonoScript*> m_Scripts;
};

TEST_F(FrameLoopTest, LifecycleMessagesArriveInOrder)
{
    GameObject* go = NewGameObject("player");
    MonoBehaviour* behaviour = AddScript(*go, "Life");
    Frame();
    // The first frame must bring Start and the three updates, the second the three updates alone.
    // With Awake and OnEnable in front that makes nine entries, and Start appears once.
    Frame();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Life:Awake", "Life:OnEnable", "Life:Start", "Life:FixedUpdate",
                         "Life:Update", "Life:LateUpdate", "Life:FixedUpdate", "Life:Update", "Life:LateUpdate"}));
    EXPECT_TRUE(behaviour->IsStartCalled());

    g_Log.clear();
    DestroyObjectHighLevel(go);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Life:OnDisable", "Life:OnDestroy"}));
    g_Log.clear();
    // A frame after destruction shows that no manager still calls the behaviour.
    Frame();
    EXPECT_TRUE(g_Log.empty());
}

TEST_F(FrameLoopTest, BehaviourEnabledLaterStartsBeforeItsFirstUpdate)
{
    GameObject* go = NewGameObject("player");
    MonoBehaviour* behaviour = AddScript(*go, "Life", 0, false);
    Frame();
    // Awake arrives although the component is disabled; OnEnable, Start and the updates are held
    // back until it is enabled.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Life:Awake"}));
    g_Log.clear();
    behaviour->SetEnabled(true);
    Frame();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Life:OnEnable", "Life:Start", "Life:FixedUpdate", "Life:Update", "Life:LateUpdate"}));
    DestroyObjectHighLevel(go);
}

TEST_F(FrameLoopTest, ExecutionOrderReordersClasses)
{
    GameObject* go = NewGameObject("player");
    // First is added first but has the higher order, so the expected log follows the values, -100
    // before 100, and not the order of adding.
    AddScript(*go, "First", 100);
    AddScript(*go, "Second", -100);
    Frame();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Second:Update", "First:Update"}));
    DestroyObjectHighLevel(go);
}

TEST_F(FrameLoopTest, ExceptionInUpdateIsLoggedAndTheFrameGoesOn)
{
    GameObject* go = NewGameObject("player");
    // The order -10 puts the thrower ahead of First. With the orders swapped, First would run
    // before the exception and its entry would prove nothing about the frame going on.
    MonoBehaviour* thrower = AddScript(*go, "Thrower", -10);
    AddScript(*go, "First", 10);
    EntryCapture log;
    Frame();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"First:Update"}));
    auto found = std::find_if(log.entries.begin(), log.entries.end(),
        [](const CapturedLogEntry& e) { return e.message.find("update failed") != std::string::npos; });
    // Must be fatal, since the lines below read through the iterator.
    ASSERT_NE(found, log.entries.end());
    EXPECT_EQ(found->instanceID, thrower->GetInstanceID());
    EXPECT_NE(found->stripped.find("FrameLoopTest.Thrower:Update ()"), std::string::npos) << found->stripped;
    EXPECT_TRUE(thrower->GetEnabled()); // only Awake failures disable
    DestroyObjectHighLevel(go);
}

TEST_F(FrameLoopTest, WrapperReadsAsNullAfterItsObjectIsDestroyed)
{
    GameObject* go = NewGameObject("player");
    MonoBehaviour* behaviour = AddScript(*go, "First");
    auto* wrapper = static_cast<FrameLoopScripts::EObject*>(static_cast<System::Object*>(behaviour->GetScriptInstance()));
    ASSERT_NE(wrapper, nullptr);
    // The field holds an untyped address, so the behaviour is cast to Object first and the
    // comparison is made on the address of that base.
    EXPECT_EQ(wrapper->m_CachedPtr, static_cast<Object*>(behaviour));
    DestroyObjectHighLevel(go);
    // The script object outlives the native one and can still be read. Destruction clears its
    // field, and so the lookup below yields null and not a stale pointer.
    EXPECT_EQ(wrapper->m_CachedPtr, nullptr);
    EXPECT_EQ(NativeFromManaged(wrapper), nullptr);
}
}
