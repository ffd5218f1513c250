// The script component's lifecycle edge cases, calls with one argument and
// engine messages, against small script classes in a test image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/Tests/StoredFormReadTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/SetupCoroutine.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace MBTest
{
// Drives real script components through waking, enabling, messaging, saving, cloning and
// destruction, and checks which script methods ran and in what order. Script classes defined in
// C++ append a string to this shared vector when the engine calls them, and tests compare the
// whole vector, so an extra, missing or reordered call fails. The classes are put into a test
// image once for the suite, the fixture adds components of them to game objects, and fake modules
// take the GUI, camera and audio requests. The vector outlives a test, so SetUp clears it, and
// tests clear it again just before the step they measure.
std::vector<std::string> g_Log;

// Root of the script-side classes. It holds the pointer from a script instance back to its native
// component, which Register exposes to the runtime as a field.
struct EObject : System::Object
{
    void* m_CachedPtr;
    // A static_cast from void* checks nothing, so this is right only for a wrapper whose native
    // side really is a MonoBehaviour. A null pointer stays null.
    MonoBehaviour* Native() { return static_cast<MonoBehaviour*>(m_CachedPtr); }
};
// This base and EScriptable are empty: they exist so that Register can give script classes two
// different ancestors. Classes below this one are used on game objects, while Data, below
// EScriptable, is expected to be treated as a scriptable object and refused on a component that
// sits on a game object.
struct EBehaviour : EObject
{
};
struct EScriptable : EObject
{
};

// Defines a method that logs its own name. MBTEST_RECORD(Full, Awake) becomes void Awake() pushing
// "Full" ":" "Awake", which the compiler joins into "Full:Awake". The class name is passed by
// hand, so it has to match the enclosing struct or the expected strings will not.
#define MBTEST_RECORD(Class, Message) \
    void Message() { g_Log.push_back(#Class ":" #Message); }

// Records the ordinary lifecycle plus two custom messages. The two pings differ just in the
// options of their identifiers below, which lets one disabled component show both outcomes.
struct Full : EBehaviour
{
    MBTEST_RECORD(Full, Awake)
    MBTEST_RECORD(Full, OnEnable)
    MBTEST_RECORD(Full, Start)
    MBTEST_RECORD(Full, Update)
    MBTEST_RECORD(Full, OnDisable)
    MBTEST_RECORD(Full, OnDestroy)
    MBTEST_RECORD(Full, OnMBTestPing)
    MBTEST_RECORD(Full, OnMBTestPingEnabled)
};
struct SelfDisabling : EBehaviour
{
    // Calls back into the native component while that component is still inside its own wake-up,
    // so the enabled state changes between Awake and the point where OnEnable would follow.
    void Awake()
    {
        g_Log.push_back("SelfDisabling:Awake");
        Native()->SetEnabled(false);
    }
    MBTEST_RECORD(SelfDisabling, OnEnable)
    MBTEST_RECORD(SelfDisabling, Start)
};
struct Throwing : EBehaviour
{
    // Raises before anything is logged, so the evidence that it ran is the reported error and not
    // an entry in g_Log.
    void Awake() { sr::Raise<System::InvalidOperationException>("awake failed"); }
    MBTEST_RECORD(Throwing, OnEnable)
};
// Has one update message and no Start, which shows both that a component joins just the managers
// it has messages for and that its start is marked without a Start method.
struct FixedOnly : EBehaviour
{
    MBTEST_RECORD(FixedOnly, FixedUpdate)
};
struct Data : EScriptable
{
    MBTEST_RECORD(Data, Awake)
    MBTEST_RECORD(Data, OnEnable)
    MBTEST_RECORD(Data, OnDisable)
    MBTEST_RECORD(Data, OnDestroy)
};
struct Hooks : EBehaviour
{
    // Some of these methods matter by being defined at all: the presence of OnGUI and
    // OnAudioFilterRead makes the component ask the GUI and audio modules for service, which is
    // why the audio method can have an empty body.
    MBTEST_RECORD(Hooks, Start)
    MBTEST_RECORD(Hooks, OnGUI)
    void OnAudioFilterRead(sr::Array<float>*, int32_t) {}
    MBTEST_RECORD(Hooks, OnMBTestNotify)
};
// Nothing in the C++ type makes it abstract; the flag passed in Register does.
struct Abstract : EBehaviour
{
};
struct Painter : EBehaviour
{
    MBTEST_RECORD(Painter, Start)
    MBTEST_RECORD(Painter, OnRenderObject)
    void OnRenderImage(System::Object* source, System::Object* destination)
    {
        // Logs whether each argument arrived, not which object it was, so a call with a source and
        // no destination reads "Painter:OnRenderImage:source,null".
        g_Log.push_back(std::string("Painter:OnRenderImage:") + (source != nullptr ? "source" : "null") + ","
            + (destination != nullptr ? "destination" : "null"));
    }
};
// The name is a raw pointer that is read again after the yield, possibly a frame later, so it has
// to outlive the coroutine. The callers pass string literals, which do.
sr::Iterator Steps(const char* name)
{
    g_Log.push_back(std::string(name) + ":1");
    co_yield nullptr;
    g_Log.push_back(std::string(name) + ":2");
}
// Its methods return an enumerator instead of void, and that return value is what the engine is
// expected to run on as a coroutine.
struct Stepper : EBehaviour
{
    System::Collections::IEnumerator* Start() { return Steps("Start"); }
    System::Collections::IEnumerator* OnMBTestPing() { return Steps("Ping"); }
};
// Carries two plain fields of different types, so that a stored script component has script data
// to compare as well as native data.
struct Stored : EBehaviour
{
    float speed;
    int32_t turns;
};
// Each method logs the type it was declared with, so the entry shows both which method ran and
// what value it received after conversion. std::to_string prints six decimals for floating-point
// values, so 3 arrives as "float:3.000000".
struct Receiver : EBehaviour
{
    void TakeFloat(float value) { g_Log.push_back("float:" + std::to_string(value)); }
    void TakeDouble(double value) { g_Log.push_back("double:" + std::to_string(value)); }
    void TakeInt(int32_t value) { g_Log.push_back("int:" + std::to_string(value)); }
    void TakeTwo(int32_t, int32_t) { g_Log.push_back("two"); }
    void TakeObject(System::Object*) { g_Log.push_back("object"); }
    void TakeNothing() { g_Log.push_back("nothing"); }
    void OnMBTestHit(System::Object* other) { g_Log.push_back(other != nullptr ? "hit" : "hit:null"); }
};

// Describes the structs above to the script runtime. C++ has no reflection, so a method or field
// added to a struct stays unknown to the scripts until it is listed here too. Parents are defined
// ahead of the classes that name them, so a new class goes below its base.
void Register(sr::Image* image)
{
    sr::DefineClass<EObject, System::Object>(image, "SedgeEngine", "Object").Field("m_CachedPtr", &EObject::m_CachedPtr);
    sr::DefineClass<EBehaviour, EObject>(image, "SedgeEngine", "MonoBehaviour");
    sr::DefineClass<EScriptable, EObject>(image, "SedgeEngine", "ScriptableObject");
    // The strings are the names that messages and lookups go by. "OnMBTestPing" has to equal the
    // name given to s_Ping, or the message would find no method.
    sr::DefineClass<Full, EBehaviour>(image, "MBTest", "Full")
        .Method<&Full::Awake>("Awake")
        .Method<&Full::OnEnable>("OnEnable")
        .Method<&Full::Start>("Start")
        .Method<&Full::Update>("Update")
        .Method<&Full::OnDisable>("OnDisable")
        .Method<&Full::OnDestroy>("OnDestroy")
        .Method<&Full::OnMBTestPing>("OnMBTestPing")
        .Method<&Full::OnMBTestPingEnabled>("OnMBTestPingEnabled");
    sr::DefineClass<SelfDisabling, EBehaviour>(image, "MBTest", "SelfDisabling")
        .Method<&SelfDisabling::Awake>("Awake")
        .Method<&SelfDisabling::OnEnable>("OnEnable")
        .Method<&SelfDisabling::Start>("Start");
    sr::DefineClass<Throwing, EBehaviour>(image, "MBTest", "Throwing")
        .Method<&Throwing::Awake>("Awake")
        .Method<&Throwing::OnEnable>("OnEnable");
    sr::DefineClass<FixedOnly, EBehaviour>(image, "MBTest", "FixedOnly").Method<&FixedOnly::FixedUpdate>("FixedUpdate");
    sr::DefineClass<Data, EScriptable>(image, "MBTest", "Data")
        .Method<&Data::Awake>("Awake")
        .Method<&Data::OnEnable>("OnEnable")
        .Method<&Data::OnDisable>("OnDisable")
        .Method<&Data::OnDestroy>("OnDestroy");
    sr::DefineClass<Hooks, EBehaviour>(image, "MBTest", "Hooks")
        .Method<&Hooks::Start>("Start")
        .Method<&Hooks::OnGUI>("OnGUI")
        .Method<&Hooks::OnAudioFilterRead>("OnAudioFilterRead", {"data", "channels"})
        .Method<&Hooks::OnMBTestNotify>("OnMBTestNotify");
    sr::DefineClass<Abstract, EBehaviour>(image, "MBTest", "Abstract").Flags(sr::kClassAbstract);
    sr::DefineClass<Painter, EBehaviour>(image, "MBTest", "Painter")
        .Method<&Painter::Start>("Start")
        .Method<&Painter::OnRenderObject>("OnRenderObject")
        .Method<&Painter::OnRenderImage>("OnRenderImage", {"source", "destination"});
    sr::DefineClass<Stepper, EBehaviour>(image, "MBTest", "Stepper")
        .Method<&Stepper::Start>("Start")
        .Method<&Stepper::OnMBTestPing>("OnMBTestPing");
    // These names describe script data, so they are needed for the values set in the read
    // comparison test to take part in it.
    sr::DefineClass<Stored, EBehaviour>(image, "MBTest", "Stored")
        .Field("speed", &Stored::speed)
        .Field("turns", &Stored::turns);
    sr::DefineClass<Receiver, EBehaviour>(image, "MBTest", "Receiver")
        .Method<&Receiver::TakeFloat>("TakeFloat", {"value"})
        .Method<&Receiver::TakeDouble>("TakeDouble", {"value"})
        .Method<&Receiver::TakeInt>("TakeInt", {"value"})
        .Method<&Receiver::TakeTwo>("TakeTwo", {"a", "b"})
        .Method<&Receiver::TakeObject>("TakeObject", {"value"})
        .Method<&Receiver::TakeNothing>("TakeNothing")
        .Method<&Receiver::OnMBTestHit>("OnMBTestHit", {"other"});
}
}

namespace
{
using MBTest::g_Log;

// The identifiers are namespace-scope objects, so they normally exist before main runs and before
// the suite starts scripting. This one carries no option about disabled receivers, and a disabled
// component is expected to get it.
MessageIdentifier s_Ping("OnMBTestPing", MessageIdentifier::kSendToScripts);
// Same kind of message with the option that leaves out disabled components; sent next to s_Ping it
// isolates the effect of that option.
MessageIdentifier s_PingEnabled("OnMBTestPingEnabled", MessageIdentifier::kSendToScriptsDontSendToDisabled);
// Declares that the message carries an engine object. The sender has to fill MessageData with the
// same type, as the hit test does.
MessageIdentifier s_Hit("OnMBTestHit", MessageIdentifier::kSendToScripts, Object::GetTypeStatic());
// The one identifier here that uses the notification manager, so of the test classes only Hooks is
// expected to contribute a bit to the supported-messages mask.
MessageIdentifier s_Notify("OnMBTestNotify", MessageIdentifier::kSendToScripts | MessageIdentifier::kUseNotificationManager);

// Plain console output while alive.
class ConsoleCapture
{
public:
    // Use one capture at a time: the hook and s_Text are shared, and the destructor sets both to
    // null instead of restoring an earlier capture. The hook goes in before s_Text is set, so for
    // a moment it can run with no target.
    ConsoleCapture() { SetConsoleHook(&Hook); s_Text = &text; }
    ~ConsoleCapture() { SetConsoleHook(nullptr); s_Text = nullptr; }
    std::string text;

private:
    // Has to be static because it is installed as a plain function pointer, which is why it
    // reaches the text through s_Text.
    static int Hook(int, const char* format, va_list args)
    {
        char buffer[1024];
        // vsnprintf never writes past the buffer: a longer message is cut to 1023 characters plus
        // the terminator.
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        // Covers output that arrives between installing the hook and setting the target.
        if (s_Text != nullptr)
            *s_Text += buffer;
        return 1;
    }
    static inline std::string* s_Text = nullptr;
};

// Modules that record what script components ask of them.
struct FakeGUIModule : IMGUIModule
{
    // An arbitrary value that the GUI test expects to read back from the component.
    int32_t GetOnGUIDisplayMask(ScriptingObjectPtr) override { return 6; }
    // Inserting before the sentinel puts the node at the tail of the ring, so joining order is
    // kept and the first to join is list.next.
    void AddGUIBehaviour(BehaviourListNode& node) override { node.InsertBefore(list); }
    // Here "list" is the parameter, hiding the member ring of the same name. The script method is
    // not invoked, so "Hooks:OnGUI" does not reach the log through this fake; it just records its
    // arguments and returns the answer the test has chosen.
    bool DoOnGUI(int displayIndex, ControlIDList& list, int layoutType, int skinMode, ScriptingMethodPtr,
        int32_t instanceID) override
    {
        lastState = &list;
        lastInstanceID = instanceID;
        lastArguments = {displayIndex, layoutType, skinMode};
        return used;
    }
    ControlIDList* CreateControlIDList() override
    {
        ++created;
        // The address of an int serves as an opaque handle. It is good for comparing identity and
        // must not be dereferenced as a ControlIDList.
        return reinterpret_cast<ControlIDList*>(&storage);
    }
    void DestroyControlIDList(ControlIDList*) override { ++destroyed; }

    // An empty ring is a sentinel linked to itself, so "nobody registered" is tested as list.next
    // == &list. Without this the first insertion would follow null links.
    FakeGUIModule() { list.prev = list.next = &list; }
    BehaviourListNode list;
    int created = 0, destroyed = 0;
    ControlIDList* lastState = nullptr;
    int32_t lastInstanceID = 0;
    std::vector<int> lastArguments; // display index, layout type, skin mode
    bool used = false;
    int storage = 0;
};

// Every game object named "camera" has a camera: its first component.
struct FakeRenderingModule : IRenderingModule
{
    Sedge::Component* FindCamera(GameObject& gameObject) override
    {
        // The count is checked first so that index 0 is not asked of an object without components.
        return std::string(gameObject.GetName()) == "camera" && gameObject.GetComponentCount() > 0
            ? gameObject.GetComponentPtrAtIndex(0)
            : nullptr;
    }
    void AddImageFilter(Sedge::Component&, const ImageFilter& filter) override { filters.push_back(filter); }
    void RemoveImageFilter(Sedge::Component&, Object* behaviour) override
    {
        for (size_t i = 0; i < filters.size(); ++i)
            if (filters[i].behaviour == behaviour)
                filters.erase(filters.begin() + long(i));
    }
    BehaviourListNode& GetRenderObjectList() override { return list; }

    // Links the sentinel to itself, making an empty ring as in the GUI fake.
    FakeRenderingModule() { list.prev = list.next = &list; }
    BehaviourListNode list;
    std::vector<ImageFilter> filters;
};

// Counts filters made and released and keeps the history of bypass changes. As in the GUI fake,
// the pointers it hands out are addresses of ints, useful just for identity.
struct FakeAudioModule : IAudioModule
{
    AudioCustomFilter* CreateAudioCustomFilter(MonoBehaviour&) override
    {
        ++created;
        return reinterpret_cast<AudioCustomFilter*>(&filter);
    }
    void* GetAudioCustomFilterDSP(AudioCustomFilter*, bool) override { return &dsp; }
    void SetDSPBypass(void*, bool value) override { bypass.push_back(value); }
    void ReleaseAudioCustomFilter(AudioCustomFilter*) override { ++released; }

    int filter = 0, dsp = 0, created = 0, released = 0;
    std::vector<bool> bypass;
};

using EntryCapture = LogEntryCapture;

// Fixture that supplies a component in the state it has after being added from code, and a way to
// run pending starts without running a frame's updates.
class MonoBehaviourTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        // Google Test calls this once before the first test of the suite, so the script classes
        // are shared by all the tests while components and the log are per test.
        ASSERT_TRUE(StartScriptingWithTestAssembly("MBTest.dll", [](sr::Image* image) {
            MBTest::Register(image);
        }));
    }
    void SetUp() override
    {
        SetDelayedCallClocksOverride(nullptr);
        // Each test gets its own queue of delayed calls, since pending starts and coroutine
        // resumes go through it. TearDown undoes this, and Google Test runs TearDown even when an
        // ASSERT ends the test body early.
        InstallDelayedCallManager();
        g_Log.clear();
    }
    void TearDown() override
    {
        RestoreDelayedCallManager();
    }

    static sr::Class* Klass(const char* name) { return sr::FindClass(sr::FindImage("MBTest.dll"), "MBTest", name); }
    static sr::Image* CoreImage() { return sr::ClassOf<SedgeEngine::Coroutine>()->image; }

    // Adds a script component of the class, the way adding a component from code does.
    static MonoBehaviour* AddScript(GameObject& go, const char* className, bool enabled = true)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        // The script comes first, so that the script instance exists when the component is woken.
        // Setting it by class leaves no script asset behind: the script instance ID is expected to
        // stay 0.
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, Klass(className), nullptr);
        // Disabling has to precede AwakeFromLoad, because OnEnable is sent from there and could
        // not be taken back afterwards.
        if (!enabled)
            behaviour->SetEnabled(false);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        // Awake, and OnEnable if enabled, run inside this call, so their entries are already in
        // g_Log when AddScript returns. Start is not among them; it waits for a start pass or is
        // forced by a first update.
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return behaviour;
    }
    // Runs just the delayed calls marked for the startup frame, which is where a newly enabled
    // component's Start waits.
    void RunStartPass() { m_Calls->Update(kRunStartupFrame); }
};

TEST_F(MonoBehaviourTest, DisabledBehaviourWakesButEnablesAndStartsOnlyWhenEnabled)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "Full", false);
    RunStartPass();
    // Awake does not depend on the enabled flag, while the start pass above must find nothing to
    // do for a disabled component.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:Awake"}));
    EXPECT_FALSE(behaviour->IsStartCalled());

    g_Log.clear();
    behaviour->SetEnabled(true);
    // Checked before the start pass on purpose: OnEnable is expected inside SetEnabled itself, and
    // Start only later.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:OnEnable"}));
    RunStartPass();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:OnEnable", "Full:Start"}));
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, AwakeThatDisablesOrThrowsSkipsOnEnable)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* disabling = AddScript(*go, "SelfDisabling");
    EXPECT_FALSE(disabling->GetEnabled());

    // Capturing has to begin before AddScript, because the exception is raised and reported inside
    // it.
    EntryCapture log;
    MonoBehaviour* throwing = AddScript(*go, "Throwing");
    EXPECT_FALSE(throwing->GetEnabled());
    EXPECT_TRUE(log.Has("awake failed", throwing->GetInstanceID()));
    RunStartPass();
    // Throwing leaves no entry at all, and the start pass adds none, so neither component got
    // OnEnable or Start.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"SelfDisabling:Awake"}));
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, DisablingBeforeTheFirstFrameCancelsStartAndStartRunsOnce)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "Full");
    behaviour->SetEnabled(false);
    RunStartPass();
    EXPECT_FALSE(behaviour->IsStartCalled());
    // Toggling on, off and on again could leave more than one start request behind. The second
    // start pass below would then show a second Start.
    behaviour->SetEnabled(true);
    behaviour->SetEnabled(false);
    behaviour->SetEnabled(true);
    RunStartPass();
    RunStartPass();
    int starts = 0;
    for (const std::string& entry : g_Log)
        starts += entry == "Full:Start";
    EXPECT_EQ(starts, 1);
    // An empty queue shows that the cancelled requests were removed and are not merely ignored
    // when they run.
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, UpdateManagersJoinedOnlyForDefinedMessages)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* fixed = AddScript(*go, "FixedOnly");
    AddScript(*go, "Receiver"); // no update message at all
    g_Log.clear();
    // The regular and late managers run first and must produce nothing, so the single entry that
    // follows can come only from the fixed manager.
    GetBehaviourManager().Update();
    GetLateBehaviourManager().Update();
    EXPECT_TRUE(g_Log.empty());
    GetFixedBehaviourManager().Update();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"FixedOnly:FixedUpdate"}));
    // FixedOnly has no Start method and no start pass was run, so the flag is the evidence here,
    // not the log.
    EXPECT_TRUE(fixed->IsStartCalled()); // forced before the first update call
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, ScriptableObjectGetsLoadAndDestroyMessages)
{
    MonoBehaviour* data = Object::Produce<MonoBehaviour>();
    // This component has no game object, so AddScript is not used. The name is kept by the
    // component itself.
    data->GetScriptReference().SetScriptByClass(*data, Klass("Data"), nullptr);
    data->SetName("settings");
    EXPECT_STREQ(data->GetName(), "settings");
    EXPECT_TRUE(data->IsScriptableObjectScript());
    data->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Data:Awake", "Data:OnEnable"}));
    g_Log.clear();
    DestroyObjectHighLevel(data);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Data:OnDisable", "Data:OnDestroy"}));
}

TEST_F(MonoBehaviourTest, DestroyWithoutAwakeCallsNothingAndSecondDestroyIsRefused)
{
    MonoBehaviour* sleeper = Object::Produce<MonoBehaviour>();
    sleeper->GetScriptReference().SetScriptByClass(*sleeper, Klass("Full"), nullptr);
    // The script instance already exists but AwakeFromLoad never ran. Destroying it must therefore
    // send neither OnDisable nor OnDestroy, since these pair with messages it never got.
    EXPECT_TRUE(sleeper->IsInstanceAlive());
    DestroyObjectHighLevel(sleeper);
    EXPECT_TRUE(g_Log.empty());

    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "Full");
    EntryCapture log;
    // Called directly, so the component is still there for a second call. That call has to be
    // refused with the message below instead of sending OnDestroy again.
    behaviour->WillDestroy();
    behaviour->WillDestroy();
    EXPECT_TRUE(log.Has("DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour"));
    int destroys = 0;
    // Counted before the game object is destroyed, so the total covers just the two direct calls.
    for (const std::string& entry : g_Log)
        destroys += entry == "Full:OnDestroy";
    EXPECT_EQ(destroys, 1);
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, CallWithArgumentConvertsNumbers)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* receiver = AddScript(*go, "Receiver");
    // Numbers are converted to the parameter's type, and fractions are cut toward zero: -2.9
    // becomes -2, where rounding down would give -3.
    struct Case
    {
        const char* method;
        ScriptingObjectPtr argument;
        const char* expected;
    } cases[] = {
        {"TakeFloat", sr::Box(int32_t(3)), "float:3.000000"},
        {"TakeFloat", sr::Box(2.5), "float:2.500000"},
        {"TakeDouble", sr::Box(1.5f), "double:1.500000"},
        {"TakeInt", sr::Box(2.9), "int:2"},
        {"TakeInt", sr::Box(-2.9), "int:-2"},
        {"TakeInt", sr::Box(-7.9f), "int:-7"},
        {"TakeInt", sr::Box(int32_t(5)), "int:5"},
        {"TakeObject", sr::Box(int32_t(5)), "object"},
        {"TakeNothing", sr::Box(int32_t(5)), "nothing"}, // the argument is ignored
    };
    for (const Case& c : cases)
    {
        g_Log.clear();
        // Declared inside the loop so that an exception from one case cannot be mistaken for one
        // from the next.
        System::Exception* exception = nullptr;
        receiver->CallMethodWithArgument(FindManagedMethod(Klass("Receiver"), c.method), c.argument, &exception);
        EXPECT_EQ(exception, nullptr) << c.method;
        EXPECT_EQ(g_Log, (std::vector<std::string>{c.expected})) << c.method;
    }
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, CallWithWrongArgumentCountIsRefused)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* receiver = AddScript(*go, "Receiver");
    g_Log.clear();
    EntryCapture log;
    System::Exception* exception = nullptr;
    // A null argument counts as passing no parameter, which is why the message says "with no
    // parameters" and not that the value is null.
    receiver->CallMethodWithArgument(FindManagedMethod(Klass("Receiver"), "TakeInt"), nullptr, &exception);
    EXPECT_TRUE(log.Has("Failed to call function TakeInt of class Receiver\n"
                        "Calling function TakeInt with no parameters but the function requires 1.",
        receiver->GetInstanceID()));
    receiver->CallMethodWithArgument(FindManagedMethod(Klass("Receiver"), "TakeTwo"), sr::Box(int32_t(1)), &exception);
    EXPECT_TRUE(log.Has("Failed to call function TakeTwo of class Receiver\n"
                        "Calling function TakeTwo with 1 parameter but the function requires 2."));
    EXPECT_TRUE(g_Log.empty());
    // The refusal is reported in the log only; the caller gets no exception to look at.
    EXPECT_EQ(exception, nullptr);
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, EngineMessagesToDisabledBehaviourFollowTheOption)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "Full");
    EXPECT_TRUE(go->WillHandleMessage(s_Ping));
    behaviour->SetEnabled(false);
    g_Log.clear();
    MessageData none;
    // Both messages go to the same disabled component, and just the one without the option
    // arrives.
    go->SendMessageAny(s_Ping, none);
    go->SendMessageAny(s_PingEnabled, none);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:OnMBTestPing"}));
    behaviour->SetEnabled(true);
    g_Log.clear();
    go->SendMessageAny(s_PingEnabled, none);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:OnMBTestPingEnabled"}));
    // Engine messages do not force Start.
    EXPECT_FALSE(behaviour->IsStartCalled());

    // An engine object travels as its script wrapper.
    AddScript(*go, "Receiver");
    g_Log.clear();
    MessageData hit;
    // Of the two scripts on the object only Receiver defines OnMBTestHit, so one entry is
    // expected. "hit" rather than "hit:null" shows that the native pointer was turned into a
    // script object.
    hit.SetData<Object*>(behaviour, Object::GetTypeStatic());
    go->SendMessageAny(s_Hit, hit);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"hit"}));
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, ScriptReferenceRefusesTheWrongKindAndRejoinsAcrossARebuild)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "FixedOnly");
    MonoScript* dataScript = CreateMonoScriptForClass(Klass("Data"));
    int32_t id = dataScript->GetInstanceID();
    // Data descends from the scriptable base and cannot serve a component on a game object. The
    // reference ends up with ID 0, while the earlier class and its instance stay in use.
    behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
    EXPECT_EQ(behaviour->GetScriptReference().GetScriptInstanceID(), 0);
    EXPECT_EQ(behaviour->GetScriptClass(), Klass("FixedOnly"));
    EXPECT_TRUE(behaviour->IsInstanceAlive());

    MonoScript* fullScript = CreateMonoScriptForClass(Klass("Full"));
    id = fullScript->GetInstanceID();
    // Replacing the script on a live component rebuilds its instance, and the component must then
    // follow the new class's messages.
    behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
    EXPECT_EQ(behaviour->GetScriptReference().GetScriptInstanceID(), fullScript->GetInstanceID());
    EXPECT_TRUE(behaviour->IsInstanceAlive());
    // Drops what the rebuild logged. No start pass follows, so the Start in the expected log is
    // the one forced ahead of the first Update.
    g_Log.clear();
    GetFixedBehaviourManager().Update();
    GetBehaviourManager().Update();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:Start", "Full:Update"}));
    DestroyObjectHighLevel(go);
    DestroyObjectHighLevel(dataScript);
    DestroyObjectHighLevel(fullScript);
}

TEST_F(MonoBehaviourTest, StoredScriptAndNameSurviveARoundTrip)
{
    MonoScript* script = CreateMonoScriptForClass(Klass("Data"));
    MonoBehaviour* source = Object::Produce<MonoBehaviour>();
    int32_t id = script->GetInstanceID();
    source->GetScriptReference().SetScript(*source, id, nullptr);
    source->SetName("settings");
    dynamic_array<uint8_t> bytes;
    SequentialBinaryWrite writer(bytes, 0);
    source->WriteBinary(writer);

    MonoBehaviour* copy = Object::Produce<MonoBehaviour>();
    SequentialBinaryRead reader(bytes.data(), bytes.size(), 0);
    // The bytes hold a reference to the script, not the class itself, so the script object has to
    // be alive here. That is why it is destroyed last.
    copy->ReadBinary(reader);
    EXPECT_STREQ(copy->GetName(), "settings");
    EXPECT_EQ(copy->GetScriptReference().GetScriptInstanceID(), script->GetInstanceID());
    EXPECT_EQ(copy->GetScriptClass(), Klass("Data"));
    EXPECT_TRUE(copy->IsInstanceAlive());
    ScriptingObjectPtr instance = copy->GetScriptInstance();
    // The same script again keeps the instance.
    SequentialBinaryRead again(bytes.data(), bytes.size(), 0);
    // A fresh reader is needed because the first has consumed its input. Rebuilding the instance
    // on an unchanged script would throw away its state.
    copy->ReadBinary(again);
    EXPECT_EQ(copy->GetScriptInstance(), instance);

    // The type tree describes the same layout, and the tolerant reader follows it.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0, source, source->GetTypeRecord()->size);
    source->BuildTypeTree(builder);
    std::vector<std::string> fields;
    for (TypeTreeCursor c = tree.Root().FirstChild(); c; c = c.NextSibling())
        fields.push_back(std::string(c.GetName()) + ":" + c.GetTypeName());
    // Must stop the test on failure: the next line steps back three from the end, which is invalid
    // for a shorter vector. Fields ahead of the last three are not compared.
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(fields.end() - 3, fields.end()),
        (std::vector<std::string>{"m_Enabled:UInt8", "m_Script:PPtr<MonoScript>", "m_Name:string"}));
    MonoBehaviour* tolerant = Object::Produce<MonoBehaviour>();
    SafeBinaryRead safe;
    // The reader is given the tree built from the source, so it finds the fields by that
    // description instead of assuming the order.
    safe.Init(tree.Root(), bytes.data(), bytes.size(), 0);
    tolerant->ReadSafeBinary(safe);
    EXPECT_FALSE(safe.HasReadError());
    EXPECT_STREQ(tolerant->GetName(), "settings");
    EXPECT_EQ(tolerant->GetScriptClass(), Klass("Data"));

    DestroyObjectHighLevel(source);
    DestroyObjectHighLevel(copy);
    DestroyObjectHighLevel(tolerant);
    DestroyObjectHighLevel(script);
}

TEST_F(MonoBehaviourTest, ReadInPlaceAndFieldByFieldMakeTheSameObject)
{
    MonoScript* script = CreateMonoScriptForClass(Klass("Stored"));
    MonoBehaviour* source = Object::Produce<MonoBehaviour>();
    int32_t id = script->GetInstanceID();
    source->GetScriptReference().SetScript(*source, id, nullptr);
    source->SetName("a stored script component");
    // The flag, the name and both script fields get distinctive values, so that a read which skips
    // one of them shows up as a difference.
    source->SetEnabled(false);
    auto* stored = static_cast<MBTest::Stored*>(source->GetScriptInstance());
    ASSERT_NE(stored, nullptr);
    stored->speed = 2.5f;
    stored->turns = -3;

    // The callback is how the helper gets rid of the copies it makes, since destroying a component
    // goes through DestroyObjectHighLevel.
    ExpectBothReadsAlike(*source, [](Object* copy) { DestroyObjectHighLevel(copy); });
    DestroyObjectHighLevel(source);
    DestroyObjectHighLevel(script);
}

TEST_F(MonoBehaviourTest, UnusableScriptsLeaveTheComponentWithoutInstance)
{
    MonoScript* missing = Object::Produce<MonoScript>();
    missing->Reset();
    // Names a class that Register does not define in the test image, so the script object is valid
    // but leads to no class.
    missing->SetClassIdentity(core::string("Gone"), core::string("MBTest"), core::string("MBTest.dll"));
    missing->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    MonoScript* abstract = CreateMonoScriptForClass(Klass("Abstract"));
    struct Case
    {
        MonoScript* script;
        std::vector<std::string> warnings;
    } cases[] = {
        {missing, {"The referenced script (MBTest.Gone) on this Behaviour is missing!",
                      "The referenced script on this Behaviour (Game Object 'holder') is missing!"}},
        {abstract, {"The class named 'MBTest.Abstract' is abstract. The script class can't be abstract!"}},
    };
    for (const Case& c : cases)
    {
        GameObject* go = NewGameObject("holder");
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        go->AppendComponent(behaviour);
        // Starts before SetScript, which is where the warnings come from, and is new for each case
        // so that one case's warnings cannot satisfy the other.
        EntryCapture log;
        int32_t id = c.script->GetInstanceID();
        behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
        for (const std::string& warning : c.warnings)
            EXPECT_TRUE(log.Has(warning, behaviour->GetInstanceID())) << warning;
        EXPECT_EQ(behaviour->GetScriptInstance(), nullptr);
        // Waking and updating a component without an instance must pass quietly: no script
        // message, no exception and no supported messages.
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        GetBehaviourManager().Update();
        EXPECT_TRUE(g_Log.empty());
        EXPECT_EQ(behaviour->SupportedMessagesMask(), 0u);
        DestroyObjectHighLevel(go);
    }
    DestroyObjectHighLevel(missing);
    DestroyObjectHighLevel(abstract);
}

TEST_F(MonoBehaviourTest, SupportedMessagesCoverNotifiedScriptMessagesOnly)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* hooks = AddScript(*go, "Hooks");
    MonoBehaviour* full = AddScript(*go, "Full");
    // A negative ID turned into an unsigned number would still select some bit, so the test stops
    // here instead of comparing against a meaningless mask.
    ASSERT_GE(s_Notify.messageID, 0);
    // The mask has 32 bits and the ID is wrapped into them: an ID of 37 gives 37 % 32 = 5, so bit
    // 5, value 32. Messages whose IDs differ by 32 share a bit, so a set bit means "may handle"
    // and not "does handle".
    EXPECT_EQ(hooks->SupportedMessagesMask(), 1u << (uint32_t(s_Notify.messageID) % 32u));
    EXPECT_EQ(full->SupportedMessagesMask(), 0u); // its messages are not notified ones
    EXPECT_NE(go->GetSupportedMessages() & hooks->SupportedMessagesMask(), 0u);
    DestroyObjectHighLevel(go);
}

// The mask is worked out once per script class and kept with the class: each
// class keeps its own, on every ask, in any order.
TEST_F(MonoBehaviourTest, SupportedMessagesStayEachClassesOwnOnEveryAsk)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* hooks = AddScript(*go, "Hooks");
    MonoBehaviour* full = AddScript(*go, "Full");
    MonoBehaviour* second = AddScript(*go, "Hooks");
    ASSERT_GE(s_Notify.messageID, 0);
    const uint32_t notified = 1u << (uint32_t(s_Notify.messageID) % 32u);
    // The first round may have to work the masks out and the second reads what was kept. Asking
    // for Full between two Hooks components would expose a value carried over from the class asked
    // before.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(hooks->SupportedMessagesMask(), notified) << round;
        EXPECT_EQ(full->SupportedMessagesMask(), 0u) << round;
        EXPECT_EQ(second->SupportedMessagesMask(), notified) << round;
    }
    EXPECT_EQ(go->GetSupportedMessages() & notified, notified);
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, GUIHooksUseTheModuleOrReportItStripped)
{
    // The build's own module stands aside while the test plays both cases.
    IMGUIModule* const builtModule = GetIMGUIModule();
    // With no module set, the component has to report the unused OnGUI and answer its GUI calls
    // with false and null.
    SetIMGUIModule(nullptr);
    GameObject* go = NewGameObject("host");
    {
        ConsoleCapture console;
        MonoBehaviour* behaviour = AddScript(*go, "Hooks");
        behaviour->SetEnabled(false);
        behaviour->SetEnabled(true);
        const std::string line = "OnGUI function detected on MonoBehaviour, but not called, because IMGUI module is stripped.\n";
        // The line is expected twice, once when AddScript enables the component and once when it
        // is enabled again; disabling prints nothing.
        EXPECT_EQ(console.text, line + line);
        EXPECT_FALSE(behaviour->DoGUI(0, 0, 0));
        EXPECT_EQ(behaviour->GetControlIDList(), nullptr);
    }

    FakeGUIModule gui;
    SetIMGUIModule(&gui);
    // A second component on the same object, added once the module is present. The first one stays
    // enabled but did not join the module's list.
    MonoBehaviour* behaviour = AddScript(*go, "Hooks");
    EXPECT_EQ(behaviour->GetGUITargetMask(), 6);
    EXPECT_EQ(gui.list.next->behaviour, behaviour);
    g_Log.clear();
    gui.used = true;
    EXPECT_TRUE(behaviour->DoGUI(1, 2, 3));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Hooks:Start"})); // forced before the first OnGUI
    // DoGUI takes layout type, skin mode and display index, while the module takes the display
    // index first. DoGUI(1, 2, 3) is therefore recorded as {3, 1, 2}.
    EXPECT_EQ(gui.lastArguments, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(gui.lastInstanceID, behaviour->GetInstanceID());
    EXPECT_EQ(gui.lastState, behaviour->GetControlIDList());
    gui.used = false;
    EXPECT_FALSE(behaviour->DoGUI(0, 0, 0));
    // Two DoGUI calls share one control ID list: it is made at most once per component and then
    // kept.
    EXPECT_EQ(gui.created, 1);
    behaviour->SetEnabled(false);
    EXPECT_EQ(gui.list.next, &gui.list);
    // The objects go while the fake is still set, because destroying the component hands its
    // control ID list back to the module. The build's module returns afterwards, before the fake
    // on the stack ends.
    DestroyObjectHighLevel(go);
    EXPECT_EQ(gui.destroyed, 1);
    SetIMGUIModule(builtModule);
}

TEST_F(MonoBehaviourTest, AudioFilterFollowsEnableAndNeedsAnActiveObject)
{
    FakeAudioModule audio;
    SetAudioModule(&audio);
    GameObject* inactive = NewGameObject("inactive");
    // Deactivated before the script is added, so the component is enabled at no point while its
    // object is active.
    inactive->SetActive(false);
    MonoBehaviour* sleeping = AddScript(*inactive, "Hooks");
    sleeping->SetEnabled(false);
    sleeping->SetEnabled(true);
    // Even an outright request yields no filter on an inactive object, so toggling the component
    // cannot create one by a side route.
    EXPECT_EQ(sleeping->GetOrCreateAudioFilter(), nullptr);
    EXPECT_EQ(audio.created, 0);

    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "Hooks");
    EXPECT_EQ(audio.created, 1);
    EXPECT_EQ(behaviour->GetAudioFilter(), &audio.dsp);
    behaviour->SetEnabled(false);
    // Enabling lifts the bypass and disabling sets it, giving {false, true}. The filter itself is
    // kept while disabled and released with the component.
    EXPECT_EQ(audio.bypass, (std::vector<bool>{false, true}));
    DestroyObjectHighLevel(go);
    EXPECT_EQ(audio.released, 1);
    DestroyObjectHighLevel(inactive);
    SetAudioModule(nullptr);
}

TEST_F(MonoBehaviourTest, BindingsReadTheNativeBehaviour)
{
    RegisterBuildInternalCalls();
    // The lookup returns an untyped address, so the function type written here has to match the
    // binding exactly; the compiler cannot check it. The string has to match too, including any
    // parameter types in its parentheses.
    auto getLayout = reinterpret_cast<bool (*)(ScriptingObjectPtr)>(
        const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.MonoBehaviour::get_useGUILayout()")));
    auto setLayout = reinterpret_cast<void (*)(ScriptingObjectPtr, bool)>(
        const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.MonoBehaviour::set_useGUILayout(System.Boolean)")));
    auto isBehaviour = reinterpret_cast<bool (*)(ScriptingObjectPtr)>(
        const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.MonoBehaviour::IsObjectMonoBehaviour(SedgeEngine.Object)")));
    auto className = reinterpret_cast<System::String* (*)(ScriptingObjectPtr)>(
        const_cast<void*>(sr::ResolveInternalCall("SedgeEngine.MonoBehaviour::GetScriptClassName()")));
    // Stops the test if a binding is not found, since calling through a null function pointer
    // would crash the whole run.
    ASSERT_TRUE(getLayout != nullptr && setLayout != nullptr && isBehaviour != nullptr && className != nullptr);

    GameObject* go = NewGameObject("host");
    MonoBehaviour* behaviour = AddScript(*go, "Receiver");
    // Taken now because it is needed after the component has been destroyed, to show how the
    // bindings treat a wrapper that has lost its native object.
    ScriptingObjectPtr self = behaviour->GetScriptInstance();
    EXPECT_TRUE(getLayout(self));
    setLayout(self, false);
    EXPECT_FALSE(behaviour->GetUseGUILayout());
    EXPECT_TRUE(isBehaviour(self));
    EXPECT_EQ(ManagedStringToNative(className(self)), core::string("Receiver"));

    DestroyObjectHighLevel(go);
    // The wrapper outlives its native object: every call raises.
    EXPECT_THROW(getLayout(self), sr::ScriptException);
    EXPECT_THROW(isBehaviour(self), sr::ScriptException);
    EXPECT_THROW(isBehaviour(nullptr), sr::ScriptException);
}

TEST_F(MonoBehaviourTest, RenderingHooksRegisterWithTheCameraAndForceStart)
{
    FakeRenderingModule rendering;
    SetRenderingModule(&rendering);
    GameObject* plain = NewGameObject("plain");
    AddScript(*plain, "Painter");
    EXPECT_TRUE(rendering.filters.empty()); // no camera, no filter

    GameObject* camera = NewGameObject("camera");
    MonoBehaviour* painter = AddScript(*camera, "Painter");
    ASSERT_EQ(rendering.filters.size(), 1u);
    EXPECT_EQ(rendering.filters[0].behaviour, painter);
    EXPECT_EQ(rendering.filters[0].kind, int(kImageFilterDefault));

    g_Log.clear();
    // Calls the registered function the way a camera would, with the painter itself as the source
    // because it already has a script wrapper. The null destination has to reach the script as
    // null. No start pass ran, so Start is forced first.
    rendering.filters[0].function(painter, painter, nullptr); // a source with a script wrapper
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Painter:Start", "Painter:OnRenderImage:source,null"}));
    // Both behaviours joined the render-object list, in order.
    ASSERT_NE(rendering.list.next, &rendering.list);
    EXPECT_EQ(rendering.list.prev->behaviour, painter);
    g_Log.clear();
    // Start has already run through the image filter, so this time only the render message is
    // logged.
    painter->CallRenderObject();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Painter:OnRenderObject"}));

    painter->SetEnabled(false);
    EXPECT_TRUE(rendering.filters.empty());
    // The painter on the plain object is still in the list, so the tail changes owner instead of
    // the ring becoming empty.
    EXPECT_NE(rendering.list.prev->behaviour, painter);
    DestroyObjectHighLevel(camera);
    DestroyObjectHighLevel(plain);
    EXPECT_EQ(rendering.list.next, &rendering.list);
    SetRenderingModule(nullptr);
}

TEST_F(MonoBehaviourTest, StartAndMessageHandlersMayBeCoroutines)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* stepper = AddScript(*go, "Stepper");
    RunStartPass();
    // The start pass runs the coroutine as far as its first yield; the rest waits in the delayed
    // calls.
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Start:1"}));
    EXPECT_NE(stepper->GetActiveCoroutines(), nullptr);
    g_Log.clear();
    MessageData none;
    go->SendMessageAny(s_Ping, none);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Ping:1"}));
    GetTimeManager().NextFrame(0.1); // a yielded null resumes in the next frame
    m_Calls->Update(kRunDynamicFrameRate);
    // The two coroutines resume in the same frame, and the test does not fix their order. Sorting
    // makes the comparison independent of it.
    std::sort(g_Log.begin(), g_Log.end());
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Ping:1", "Ping:2", "Start:2"}));
    EXPECT_EQ(stepper->GetActiveCoroutines(), nullptr);
    DestroyObjectHighLevel(go);
}

TEST_F(MonoBehaviourTest, UnconvertibleArgumentGoesThroughTheReflectiveCall)
{
    GameObject* go = NewGameObject("host");
    MonoBehaviour* receiver = AddScript(*go, "Receiver");
    g_Log.clear();
    // A string for an int parameter: the script side's rules decide (here: no matching method).
    System::Exception* exception = nullptr;
    // No number conversion applies to a string, so the call must end in an exception with TakeInt
    // not entered.
    receiver->CallMethodWithArgument(FindManagedMethod(Klass("Receiver"), "TakeInt"), sr::Str("12"), &exception);
    EXPECT_NE(exception, nullptr);
    // A double beyond the int range is not truncated into an arbitrary value.
    exception = nullptr;
    // 1e20 is far above 2147483647, the largest int32_t, and converting such a double in C++ is
    // undefined. The call has to report an exception instead.
    receiver->CallMethodWithArgument(FindManagedMethod(Klass("Receiver"), "TakeInt"), sr::Box(1e20), &exception);
    EXPECT_NE(exception, nullptr);
    EXPECT_TRUE(g_Log.empty());
    // A boolean for an object parameter is passed as it is.
    exception = nullptr;
    receiver->CallMethodWithArgument(FindManagedMethod(Klass("Receiver"), "TakeObject"), sr::Box(true), &exception);
    EXPECT_EQ(exception, nullptr);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"object"}));
    DestroyObjectHighLevel(go);
}

// A script component added from code has no script asset: its clone keeps the
// script class (its own instance, woken as usual) and nothing reports it missing.
TEST_F(MonoBehaviourTest, CloneOfACodeAddedScriptComponentKeepsItsScript)
{
    GameObject* go = NewGameObject("spawner");
    MonoBehaviour* behaviour = AddScript(*go, "Full");
    // These two conditions are what the test is about: with an ID of 0 the clone cannot find its
    // script through an asset, so the class has to be carried over directly.
    ASSERT_EQ(behaviour->GetScriptReference().GetScriptInstanceID(), 0);
    ASSERT_TRUE(behaviour->IsInstanceAlive());
    g_Log.clear();

    EntryCapture log;
    GameObject* clone = static_cast<GameObject*>(CloneObject(*go));
    ASSERT_NE(clone, nullptr);
    MonoBehaviour* copy = clone->QueryComponent<MonoBehaviour>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetScriptReference().GetScriptClass(), Klass("Full"));
    EXPECT_TRUE(copy->IsInstanceAlive());
    // The clone needs an instance of its own; sharing one would tie both components to the same
    // script state.
    EXPECT_NE(copy->GetScriptInstance(), behaviour->GetScriptInstance());
    EXPECT_EQ(log.Count("missing"), 0);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:Awake", "Full:OnEnable"}));
    DestroyObjectHighLevel(clone);
    DestroyObjectHighLevel(go);
}

// root -> child -> grandchild in one live hierarchy, the script component on
// one of them: wherever it is, its clone takes the script before the data copy.
TEST_F(MonoBehaviourTest, AScriptComponentAnywhereInAnInstantiatedTreeTakesItsScript)
{
    // Moves the script from the root (0) to the child (1) and the grandchild (2), building a fresh
    // hierarchy each time.
    for (int at = 0; at < 3; ++at)
    {
        Transform* t[3];
        for (int i = 0; i < 3; ++i)
        {
            t[i] = CreateGameObject(i == 0 ? "root" : "part").QueryTransform();
            if (i > 0)
            {
                ASSERT_TRUE(t[i]->SetParent(t[i - 1], Transform::kLocalPositionStays));
            }
        }
        MonoBehaviour* behaviour = AddScript(t[at]->GetGameObject(), "Full");
        g_Log.clear();
        Object* result = InstantiateObject(t[0]->GetGameObject(), Vector3f(1.0f, 2.0f, 3.0f), Quaternionf::identity());
        ASSERT_NE(result, nullptr) << at;
        Transform* c = static_cast<GameObject*>(result)->QueryTransform();
        // Follows the first child as many times as the script is deep: for at = 2, two steps lead
        // from the cloned root to the cloned grandchild.
        for (int i = 0; i < at; ++i)
            c = &c->GetChild(0);
        MonoBehaviour* copy = c->GetGameObject().QueryComponent<MonoBehaviour>();
        ASSERT_NE(copy, nullptr) << at;
        EXPECT_EQ(copy->GetScriptReference().GetScriptClass(), Klass("Full")) << at;
        EXPECT_TRUE(copy->IsInstanceAlive()) << at;
        EXPECT_NE(copy->GetScriptInstance(), behaviour->GetScriptInstance()) << at;
        // One Awake and one OnEnable are expected for the whole tree, wherever the script sits.
        EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:Awake", "Full:OnEnable"})) << at;
        DestroyObjectHighLevel(result);
        DestroyObjectHighLevel(&t[0]->GetGameObject());
    }
}

TEST_F(MonoBehaviourTest, ClonedGameObjectGetsItsOwnScriptInstance)
{
    MonoScript* script = CreateMonoScriptForClass(Klass("Full"));
    GameObject* go = NewGameObject("original");
    // Built by hand because AddScript sets the script by class. Here the component has to refer to
    // a script asset, so that the clone can be checked for carrying the same script ID.
    MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
    go->AppendComponent(behaviour);
    int32_t id = script->GetInstanceID();
    behaviour->GetScriptReference().SetScript(*behaviour, id, nullptr);
    behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    g_Log.clear();

    GameObject* clone = static_cast<GameObject*>(CloneObject(*go));
    ASSERT_NE(clone, nullptr);
    MonoBehaviour* copy = clone->QueryComponent<MonoBehaviour>();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetScriptReference().GetScriptInstanceID(), script->GetInstanceID());
    EXPECT_TRUE(copy->IsInstanceAlive());
    EXPECT_NE(copy->GetScriptInstance(), behaviour->GetScriptInstance());
    EXPECT_EQ(g_Log, (std::vector<std::string>{"Full:Awake", "Full:OnEnable"}));
    DestroyObjectHighLevel(clone);
    DestroyObjectHighLevel(go);
    // Destroyed last, since both the original and the clone refer to it.
    DestroyObjectHighLevel(script);
}
}
