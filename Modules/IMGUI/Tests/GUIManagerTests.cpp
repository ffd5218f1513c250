// The OnGUI passes over stand-in behaviours: each records the event types its
// OnGUI saw and may use events, register windows or take control IDs.
#include <functional>
#include <map>

#include "Modules/IMGUI/GUIManager.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
struct FakeBehaviour
{
    BehaviourListNode node;
    int32_t instanceID = 0;
    // One bit per display: 1 means display 0, 2 means display 1.
    int32_t displayMask = 1;
    bool useLayout = true;
    // Handed to RunOnGUI on each pass, so a control keeps its ID from one event to the next.
    ControlIDList list;
    // Filled before onGUI runs, so an event that this behaviour uses is still recorded under its
    // original type.
    std::vector<int32_t> seen;
    std::function<void(GUIState&)> onGUI;
};

// Two ways back to a fake: by node for the access callbacks, by instance ID for resolve. Both hold
// plain pointers; the fixture's owned vector keeps the objects alive.
std::map<BehaviourListNode*, FakeBehaviour*> s_ByNode;
std::map<int32_t, FakeBehaviour*> s_ByID;
// The invokeOnGUI callback has no argument that tells the fakes apart, so doGUI leaves the current
// one here before it calls RunOnGUI.
FakeBehaviour* s_Running = nullptr;
bool s_CursorLocked = false;
// Keyed by window ID. A window without an entry still has its call recorded but runs no code.
std::map<int32_t, std::function<void(GUIState&)>> s_WindowFunctions;
std::vector<int32_t>* s_WindowCalls = nullptr;

// Uses at(), so an unregistered node throws instead of inserting a null entry that would then be
// dereferenced.
FakeBehaviour& Fake(BehaviourListNode& node) { return *s_ByNode.at(&node); }

// Joins a GUIManager to the fakes. The manager reaches a behaviour through the access table, doGUI
// runs the real RunOnGUI, and that comes back through invokeOnGUI, which records the event and
// runs the fake's onGUI. The callbacks capture nothing, which is why the state they share lives in
// statics that SetUp fills and TearDown resets.
class GUIManagerTest : public GUIStateTest
{
protected:
    static void SetUpTestSuite() { sr::Initialize(); }
    void SetUp() override
    {
        // The base set-up goes first, so the callbacks assigned below are the ones left in place.
        GUIStateTest::SetUp();
        GUIBehaviourAccess& a = manager.Access();
        a.displayMask = [](BehaviourListNode& n) { return Fake(n).displayMask; };
        a.useGUILayout = [](BehaviourListNode& n) { return Fake(n).useLayout; };
        a.instanceID = [](BehaviourListNode& n) { return Fake(n).instanceID; };
        a.controlIDList = [](BehaviourListNode& n) { return &Fake(n).list; };
        a.doGUI = [](BehaviourListNode& n, int32_t layoutType, int32_t skinMode, int32_t display) {
            FakeBehaviour& f = Fake(n);
            // Saved and put back, so that a pass started inside another pass leaves the outer
            // behaviour current again.
            FakeBehaviour* outer = s_Running;
            s_Running = &f;
            const bool used = RunOnGUI(display, f.list, layoutType, skinMode, nullptr, f.instanceID, nullptr);
            s_Running = outer;
            return used;
        };
        // Looks up with find because an unknown ID has to give null here, where at() would throw.
        a.resolve = [](int32_t id) -> BehaviourListNode* {
            auto it = s_ByID.find(id);
            return it != s_ByID.end() ? &it->second->node : nullptr;
        };
        a.cursorLocked = [] { return s_CursorLocked; };
        GUIScriptCallbacks& c = GetGUIScriptCallbacks();
        // The returned object stands for an exception thrown by the script; null means OnGUI
        // returned normally.
        c.invokeOnGUI = [](ScriptingObjectPtr, ScriptingMethodPtr) -> ScriptingObjectPtr {
            GUIState& s = GetGUIState();
            s_Running->seen.push_back(s.Event().type);
            if (s_Running->onGUI)
                s_Running->onGUI(s);
            return nullptr;
        };
        // Records the ID on each call, in layout passes too, so tests clear windowCalls first and
        // then look for an ID or at the last entry, not at a count.
        c.callWindowDelegate = [](ScriptingObjectPtr, int32_t id, int32_t, ScriptingObjectPtr, int32_t, float, float,
                                   ScriptingObjectPtr) -> ScriptingObjectPtr {
            if (s_WindowCalls != nullptr)
                s_WindowCalls->push_back(id);
            auto it = s_WindowFunctions.find(id);
            if (it != s_WindowFunctions.end())
                it->second(GetGUIState());
            return nullptr;
        };
        s_WindowCalls = &windowCalls;
        // The event queue is shared by the whole process, so it is emptied both before and after a
        // test.
        GetGUIEventManager().Clear();
    }
    void TearDown() override
    {
        // The maps point into fakes that die with the fixture, so they are emptied before its
        // members are destroyed.
        s_ByNode.clear();
        s_ByID.clear();
        s_WindowFunctions.clear();
        // Points at a member of this fixture and would dangle in the next test; the window
        // callback checks for null.
        s_WindowCalls = nullptr;
        s_CursorLocked = false;
        GetGUIEventManager().Clear();
        GUIStateTest::TearDown();
    }

    // Creates and registers a behaviour; behaviours get events in the order they were added. The
    // ID has to be new within the test, since a repeated one would replace the earlier entry in
    // s_ByID.
    FakeBehaviour& Add(int32_t id)
    {
        auto* f = new FakeBehaviour();
        owned.emplace_back(f);
        f->instanceID = id;
        // Both maps are filled before the manager learns of the node, so a callback can resolve it
        // from the first moment. The returned reference survives later calls, because the vector
        // moves pointers, not the fakes.
        s_ByNode[&f->node] = f;
        s_ByID[id] = f;
        manager.AddGUIBehaviour(f->node);
        return *f;
    }

    // Sends one event through the manager and returns the type it ends with: kEventUsed if
    // something consumed it, otherwise normally the type that was sent.
    int32_t Send(int32_t type, Vector2f position = Vector2f(0, 0), int32_t display = 0, int32_t character = 0,
        int32_t modifiers = 0)
    {
        GUIEvent e(display);
        e.type = type;
        e.mousePosition = position;
        e.character = int16_t(character);
        e.modifiers = modifiers;
        manager.DoGUIEvent(e, true);
        return e.type;
    }

    void Repaint(int32_t display = 0) { manager.RepaintDisplay(display); }

    // A window with its function; the callback object only has to be a live script object.
    static Rectf Window(GUIState& s, int32_t id, Rectf rect, bool modal = false)
    {
        GUIWindows::WindowArguments args;
        args.id = id;
        args.rect = rect;
        args.callback = sr::Str("window");
        // The conditional binds more loosely than the bitwise or, so an ordinary window gets 0,
        // not 1.
        args.flags = modal ? GUIWindows::kModalFlag | 1 : 0;
        // Gives back the window's current rectangle. A caller that passes it in again on the next
        // pass follows a window that is being dragged.
        return GUIWindows::DoWindow(s, args);
    }

    GUIManager manager;
    // Declared after manager, so the fakes and their nodes are destroyed while the manager still
    // exists.
    std::vector<std::unique_ptr<FakeBehaviour>> owned;
    std::vector<int32_t> windowCalls;
};

// Consumes an event by overwriting its type in place. The Layout pass that comes first is left
// alone because only a mouse down matches.
void UseMouseDown(GUIState& s)
{
    if (s.Event().type == kEventMouseDown)
        s.Event().type = kEventUsed;
}
}

TEST_F(GUIManagerTest, EventsReachBehavioursInOrderUntilUsed)
{
    FakeBehaviour& first = Add(1);
    FakeBehaviour& second = Add(2);
    FakeBehaviour& plain = Add(3);
    plain.useLayout = false;
    FakeBehaviour& otherDisplay = Add(4);
    // Bit 1 only, so the event sent to display 0 passes it by and the later one for display 1
    // reaches it.
    otherDisplay.displayMask = 2;
    first.onGUI = UseMouseDown;

    // The first behaviour uses the mouse down, so the second gets its Layout but not the event
    // itself.
    EXPECT_EQ(Send(kEventMouseDown), kEventUsed);
    EXPECT_EQ(first.seen, (std::vector<int32_t>{kEventLayout, kEventMouseDown}));
    EXPECT_EQ(second.seen, (std::vector<int32_t>{kEventLayout}));
    // Without layout: every event once, before the layout pass, never Layout itself.
    EXPECT_EQ(plain.seen, (std::vector<int32_t>{kEventMouseDown}));
    EXPECT_TRUE(otherDisplay.seen.empty());

    Send(kEventMouseDown, Vector2f(0, 0), 1);
    EXPECT_EQ(otherDisplay.seen, (std::vector<int32_t>{kEventLayout, kEventMouseDown}));
}

TEST_F(GUIManagerTest, AnUnusedMouseDownClearsTheKeyboardControl)
{
    Add(1);
    GUIState& s = State();
    // Keyboard focus is kept per display between events, whatever the state holds meanwhile.
    FakeBehaviour& b = *owned[0];
    b.onGUI = [](GUIState& st) {
        if (st.Event().type == kEventKeyDown)
            st.SetKeyboardControl(42);
    };
    Send(kEventKeyDown);
    s.keyboardControl = 0; // another display's event would swap its own focus in
    int32_t seen = -1;
    // Each pass overwrites seen, so after a Send it holds the focus from the last pass that ran.
    b.onGUI = [&](GUIState& st) { seen = st.keyboardControl; };
    Send(kEventKeyUp);
    EXPECT_EQ(seen, 42);
    // Nobody uses this mouse down, which drops the focus; the key up after it only serves to read
    // the value back.
    Send(kEventMouseDown);
    Send(kEventKeyUp);
    EXPECT_EQ(seen, 0);
}

TEST_F(GUIManagerTest, QueuedMouseMovesStayQueuedAndUsedEventsLeave)
{
    FakeBehaviour& b = Add(1);
    b.onGUI = UseMouseDown;
    GUIEvent move, down, up;
    move.type = kEventMouseMove;
    down.type = kEventMouseDown;
    up.type = kEventMouseUp;
    GetGUIEventManager().QueueEvent(move);
    GetGUIEventManager().QueueEvent(down);
    GetGUIEventManager().QueueEvent(up);
    // Three outcomes from one queue: the move is neither delivered nor removed, the mouse down is
    // used and removed, and the mouse up is delivered but stays because nobody used it. That
    // leaves two entries, in their old order.
    manager.SendQueuedEvents();
    EXPECT_EQ(b.seen, (std::vector<int32_t>{kEventLayout, kEventMouseDown, kEventLayout, kEventMouseUp}));
    ASSERT_EQ(GetGUIEventManager().GetCount(), 2u);
    EXPECT_EQ(GetGUIEventManager().GetAt(0).type, kEventMouseMove);
    EXPECT_EQ(GetGUIEventManager().GetAt(1).type, kEventMouseUp);
}

TEST_F(GUIManagerTest, LockedCursorHidesTheMouse)
{
    FakeBehaviour& b = Add(1);
    Vector2f seen;
    b.onGUI = [&](GUIState& s) { seen = s.Event().mousePosition; };
    s_CursorLocked = true;
    // Sent at (5, 5), but the behaviour has to read a position far away from anything it could
    // draw, so no control reacts to a hidden pointer.
    Send(kEventMouseDown, Vector2f(5, 5));
    EXPECT_EQ(seen, Vector2f(-10000, -10000));
}

TEST_F(GUIManagerTest, TabMovesKeyboardFocusBothWays)
{
    FakeBehaviour& a = Add(1);
    FakeBehaviour& b = Add(2);
    // In tab order: 0 and 1 belong to the first behaviour, 2 and 3 to the second. Each pass writes
    // them again, and the repaint in keyboard() leaves real IDs here before the comparison.
    std::vector<int32_t> ids(4);
    a.onGUI = [&](GUIState& s) {
        ids[0] = s.GetControlID(1, 1, Rectf(), true);
        ids[1] = s.GetControlID(2, 1, Rectf(), true);
    };
    b.onGUI = [&](GUIState& s) {
        ids[2] = s.GetControlID(1, 1, Rectf(), true);
        ids[3] = s.GetControlID(2, 1, Rectf(), true);
    };
    // Reads the focus from inside a pass, since between events it is stored with the display and
    // not in the state. The saved function still has to run, or the first behaviour's two controls
    // would be missing from that pass. It is put back before returning because the wrapper refers
    // to locals of this lambda.
    auto keyboard = [&] {
        int32_t k = -1;
        auto saved = a.onGUI;
        a.onGUI = [&](GUIState& s) { k = s.keyboardControl; saved(s); };
        Send(kEventRepaint);
        a.onGUI = saved;
        return k;
    };
    // With no focus yet, the first Tab lands on ids[0]. Two more go through ids[1] to ids[2], and
    // another two through ids[3] back to ids[0].
    Send(kEventKeyDown, Vector2f(0, 0), 0, '\t');
    EXPECT_EQ(keyboard(), ids[0]);
    Send(kEventKeyDown, Vector2f(0, 0), 0, '\t');
    Send(kEventKeyDown, Vector2f(0, 0), 0, '\t');
    EXPECT_EQ(keyboard(), ids[2]);
    Send(kEventKeyDown, Vector2f(0, 0), 0, '\t');
    Send(kEventKeyDown, Vector2f(0, 0), 0, '\t');
    EXPECT_EQ(keyboard(), ids[0]); // wraps
    Send(kEventKeyDown, Vector2f(0, 0), 0, '\t', 1);
    EXPECT_EQ(keyboard(), ids[3]); // shift-tab wraps backwards
}

TEST_F(GUIManagerTest, ModalWindowSwallowsMouseDown)
{
    FakeBehaviour& b = Add(1);
    // Covers 100 to 150 on both axes, so the click at (10, 10) falls outside it and the one at
    // (110, 110) inside.
    b.onGUI = [](GUIState& s) { Window(s, 7, Rectf(100, 100, 50, 50), true); };
    Repaint(); // registers the modal window in the layout pass
    // Drops what the registering repaint recorded, so the checks below see the click alone.
    b.seen.clear();
    windowCalls.clear();
    // Outside the modal window, everything behind it reads Ignore.
    Send(kEventMouseDown, Vector2f(10, 10));
    EXPECT_EQ(b.seen, (std::vector<int32_t>{kEventLayout, kEventIgnore}));
    // The window's own function still runs for a click that the behaviour behind it reads as
    // Ignore.
    EXPECT_NE(std::find(windowCalls.begin(), windowCalls.end(), 7), windowCalls.end());
    // The modal window is drawn last in repaint.
    windowCalls.clear();
    Repaint();
    ASSERT_FALSE(windowCalls.empty());
    EXPECT_EQ(windowCalls.back(), 7);
    // Window functions run between the behaviours' OnGUI calls yet inside the GUI pass.
    std::vector<int32_t> depths;
    s_WindowFunctions[7] = [&](GUIState& s) { depths.push_back(s.m_OnGUIDepth); };
    Repaint();
    Send(kEventMouseDown, Vector2f(110, 110));
    // Without this check the loop below would pass even if the window function had never run.
    ASSERT_FALSE(depths.empty());
    for (int32_t depth : depths)
        EXPECT_GT(depth, 0);
}

TEST_F(GUIManagerTest, WindowsFocusOnClickAndDisappearWhenNotRegistered)
{
    FakeBehaviour& b = Add(1);
    bool registerFirst = true;
    // Window 1 spans x from 0 to 50 and window 2 from 40 to 90, so a click at x = 45 lies in both
    // and one at x = 80 only in window 2.
    b.onGUI = [&](GUIState& s) {
        if (registerFirst)
            Window(s, 1, Rectf(0, 0, 50, 50));
        Window(s, 2, Rectf(40, 0, 50, 50));
    };
    Repaint();
    // Between events the set lives with the display's keyboard state.
    auto windows = [&]() -> GUIWindowSet& { return *manager.GetDisplayKeyboardState(0).windows; };
    // A click with the focused window and the front window expected after it. The cases form a
    // sequence: each starts from the focus and stacking order the one before it left, so they
    // can't be reordered.
    struct Case
    {
        Vector2f click;
        int32_t focused;
        int32_t front;
    };
    const Case cases[] = {
        {Vector2f(45, 10), 1, 1},    // both overlap: the front one (registered first) wins
        {Vector2f(80, 10), 2, 2},    // only window 2: it comes to the front
        {Vector2f(45, 10), 2, 2},    // now window 2 is in front at the overlap
        {Vector2f(200, 200), -1, 2}, // outside every window: focus cleared
    };
    for (const Case& c : cases)
    {
        Send(kEventMouseDown, c.click);
        EXPECT_EQ(windows().focusedWindow, c.focused) << c.click.x;
        EXPECT_EQ(windows().windows.front()->id, c.front) << c.click.x;
    }
    // Only window 1 covers this point. It takes the focus here so that its removal below has a
    // focus to clear.
    Send(kEventMouseDown, Vector2f(10, 10));
    EXPECT_EQ(windows().focusedWindow, 1);
    // A window lasts only while OnGUI keeps asking for it: one repaint without the call removes
    // window 1 and sets the focus to -1.
    registerFirst = false;
    Repaint();
    ASSERT_EQ(windows().windows.size(), 1u);
    EXPECT_EQ(windows().windows[0]->id, 2);
    EXPECT_EQ(windows().focusedWindow, -1);
}

TEST_F(GUIManagerTest, WindowMisuseIsReported)
{
    FakeBehaviour& b = Add(1);
    // Start values that neither call returns, so the checks below prove that both variables were
    // assigned.
    Rectf inner(1, 1, 1, 1), second(1, 1, 1, 1);
    s_WindowFunctions[1] = [&](GUIState& s) { inner = Window(s, 3, Rectf(0, 0, 5, 5)); };
    b.onGUI = [&](GUIState& s) {
        Window(s, 1, Rectf(0, 0, 50, 50), true);
        second = Window(s, 2, Rectf(60, 0, 20, 20), true);
    };
    LogCapture log;
    Repaint();
    Repaint(); // the modal window's function runs once the window exists
    // A window asked for inside another window's function is refused with an empty rectangle,
    // whereas the second modal window gets its own rectangle back unchanged.
    EXPECT_EQ(inner, Rectf(0, 0, 0, 0));
    EXPECT_TRUE(log.Contains("You called GUI.Window inside a another window's function"));
    EXPECT_EQ(second, Rectf(60, 0, 20, 20));
    EXPECT_TRUE(log.Contains("You cannot show two modal windows at once"));
}

TEST_F(GUIManagerTest, DraggingMovesTheWindowKeepingItsSize)
{
    FakeBehaviour& b = Add(1);
    Rectf rect(10, 10, 100, 50);
    s_WindowFunctions[1] = [](GUIState& s) { GUIWindows::DragWindow(s, Rectf(0, 0, 100, 20)); };
    // The result is the input of the next pass; with a constant rectangle the drag would be lost.
    b.onGUI = [&](GUIState& s) { rect = Window(s, 1, rect); };
    Repaint();
    // The window starts at (10, 10), so this press is at (10, 5) inside it, within the 100 by 20
    // drag strip. The pointer then moves by (30, 20), which takes the window to (40, 30) with its
    // size still 100 by 50.
    Send(kEventMouseDown, Vector2f(20, 15));
    EXPECT_NE(GetHotControl(), 0);
    Send(kEventMouseDrag, Vector2f(50, 35), 0);
    Send(kEventMouseUp, Vector2f(50, 35));
    Repaint();
    EXPECT_EQ(rect, Rectf(40, 30, 100, 50));
    EXPECT_EQ(GetHotControl(), 0);
}

TEST_F(GUIManagerTest, AThrowingOnGUIClosesTheStateAndIsLoggedUnlessHandled)
{
    // Static because the callbacks below capture nothing and can only reach variables of static
    // storage.
    static bool s_Handled = false;
    static int s_Logged = 0;
    GUIScriptCallbacks& c = GetGUIScriptCallbacks();
    c.invokeOnGUI = [](ScriptingObjectPtr, ScriptingMethodPtr) -> ScriptingObjectPtr {
        GUIState& s = GetGUIState();
        // Leaves a clip pushed, as a script does that throws halfway; RunOnGUI has to remove it.
        s.Clip().Push(s.currentEvent, Rectf(0, 0, 10, 10), Vector2f(0, 0), Vector2f(0, 0), false);
        return sr::Str("thrown");
    };
    // Returning true claims the exception as handled, which keeps it out of the log.
    c.endGUIFromException = [](ScriptingObjectPtr) { return s_Handled; };
    c.logException = [](ScriptingObjectPtr, int32_t) { ++s_Logged; };
    for (bool handled : {false, true})
    {
        s_Handled = handled;
        s_Logged = 0;
        ControlIDList list;
        GUIState& s = State();
        s.Event().type = kEventMouseDown;
        EXPECT_FALSE(RunOnGUI(0, list, 1, 0, nullptr, 1, nullptr));
        EXPECT_EQ(s_Logged, handled ? 0 : 1);
        // The depth, the current list and the clips have to be restored on both paths, or the next
        // pass would start inside the failed one.
        EXPECT_EQ(s.m_OnGUIDepth, 0);
        EXPECT_EQ(s.currentList, nullptr);
        EXPECT_TRUE(s.Clip().clips.empty());
    }
}

// The module interface script behaviours use, over the real script classes.
namespace
{
// Differs from ModulePlainScript only in the attribute added where the class is defined, so a
// different mask can only come from that attribute.
struct ModuleMaskedScript : System::Object
{
    void OnGUI() {}
};
struct ModulePlainScript : System::Object
{
    void OnGUI() {}
};

// Runs the real module against registered script classes. Each test gets a fresh module and may
// overwrite the process-wide callbacks, which are put back afterwards.
class IMGUIModuleInterfaceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        gameobject_test::EnsureEngine();
        sr::Initialize();
        SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
        SedgeEngine::RegisterTextRenderingModule(sr::GetOrCreateImage(SedgeEngine::kTextRenderingModuleAssembly));
        SedgeEngine::RegisterIMGUIModule(sr::GetOrCreateImage(SedgeEngine::kIMGUIModuleAssembly));
        // The module's script-class table looks its classes up in the loaded assemblies.
        SetTestAssemblies({{SedgeEngine::kCoreModuleAssembly, 0}, {SedgeEngine::kTextRenderingModuleAssembly, 4},
            {SedgeEngine::kIMGUIModuleAssembly, 4}});
        // The classes live in a process-wide image, so they are defined once even if the suite is
        // set up again.
        static bool s_Declared = false;
        if (!s_Declared)
        {
            s_Declared = true;
            sr::Image* image = sr::GetOrCreateImage("IMGUIModuleTests.dll");
            sr::DefineClass<ModuleMaskedScript, System::Object>(image, "IMGUIModuleTests", "ModuleMaskedScript")
                .Method<&ModuleMaskedScript::OnGUI>("OnGUI")
                .Attribute<SedgeEngine::GUITargetAttribute>(int32_t(2));
            sr::DefineClass<ModulePlainScript, System::Object>(image, "IMGUIModuleTests", "ModulePlainScript")
                .Method<&ModulePlainScript::OnGUI>("OnGUI");
        }
    }
    void SetUp() override
    {
        // Copied before the module starts, so that TearDown can undo both the module's changes and
        // those of a test.
        m_SavedCallbacks = GetGUIScriptCallbacks();
        InitializeIMGUIModule();
        ASSERT_NE(GetIMGUIModule(), nullptr);
    }
    void TearDown() override
    {
        CleanupIMGUIModule();
        GetGUIScriptCallbacks() = m_SavedCallbacks;
    }
    // Valid only between SetUp and TearDown; it dereferences the module without a check.
    IMGUIModule& Module() { return *GetIMGUIModule(); }

private:
    GUIScriptCallbacks m_SavedCallbacks;
};
}

TEST_F(IMGUIModuleInterfaceTest, DisplayMaskComesFromTheObjectsOnGUIAttribute)
{
    EXPECT_EQ(Module().GetOnGUIDisplayMask(sr::New<ModuleMaskedScript>()), 2);
    // No attribute (the script answers -1) and no object both mean display 0 only.
    EXPECT_EQ(Module().GetOnGUIDisplayMask(sr::New<ModulePlainScript>()), 1);
    EXPECT_EQ(Module().GetOnGUIDisplayMask(nullptr), 1);
}

TEST_F(IMGUIModuleInterfaceTest, StyleClassIsTheScriptGUIStyle)
{
    EXPECT_EQ(Module().GetGUIStyleClass(), sr::ClassOf<SedgeEngine::GUIStyle>());
}

TEST_F(IMGUIModuleInterfaceTest, OnGUIRunsOnItsDisplayAndReportsWhetherTheEventWasUsed)
{
    static std::vector<int32_t> s_Begin;
    static bool s_Use = false;
    GUIScriptCallbacks& c = GetGUIScriptCallbacks();
    // Receives the values in another order than DoOnGUI takes them: layout type 2, skin mode 3 and
    // instance 77 arrive here as 3, 77, 2.
    c.beginGUI = [](int32_t skinMode, int32_t instanceID, int32_t layoutType) {
        s_Begin = {skinMode, instanceID, layoutType};
    };
    c.endGUI = [](int32_t) {};
    c.invokeOnGUI = [](ScriptingObjectPtr, ScriptingMethodPtr) -> ScriptingObjectPtr {
        if (s_Use)
            GetGUIStateForDisplay(1).Event().type = kEventUsed;
        return nullptr;
    };
    struct Case
    {
        int32_t type;
        bool use;
        bool used;
    };
    const Case cases[] = {{kEventMouseDown, true, true}, {kEventMouseDown, false, false}, {kEventRepaint, false, false},
        {kEventKeyDown, true, true}};
    for (const Case& k : cases)
    {
        s_Use = k.use;
        s_Begin.clear();
        // The event is placed in the state of display 1, the display passed to DoOnGUI; the
        // callback marks it used in that same state.
        GetGUIStateForDisplay(1).Event().type = k.type;
        ControlIDList list;
        EXPECT_EQ(Module().DoOnGUI(1, list, 2, 3, nullptr, 77), k.used) << k.type << " " << k.use;
        EXPECT_EQ(s_Begin, (std::vector<int32_t>{3, 77, 2})) << "skin mode, instance ID, layout type";
        EXPECT_EQ(GetGUIStateForDisplay(1).m_OnGUIDepth, 0);
    }
}
