// Layout queries by priority, the marking walk to the layout root, one queue
// entry per root, and the order and cut-offs of the four rebuild passes.
#include <string>

#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Layout/Tests/LayoutTestSupport.h"

namespace UILayoutCoreTest
{
// One log shared by both recorders, so the order of calls across different objects and component
// kinds can be compared as a single list. SetUp empties it, and tests empty it again after steps
// whose calls should not count.
std::vector<std::string> g_Log;

std::string NameOf(SE::Component* c) { return sr::ToUtf8(c->get_gameObject()->get_name()); }

// A size source that places its children: records every layout call.
struct Recorder : SE::EventSystems::UIComponentBase, SUI::ILayoutSizeSource, SUI::ILayoutChildDriver
{
    // Writes the object's name and the call, such as "a1 size-w". The name is looked up at the
    // time of the call, so objects in one test need distinct names.
    void Note(const char* what) { g_Log.push_back(NameOf(this) + " " + what); }
    void ComputeWidthInputs() override { Note("size-w"); }
    void ComputeHeightInputs() override { Note("size-h"); }
    // All sizes are -1, meaning not set, so a recorder is visited by the size passes without
    // influencing any result.
    float get_widthMinimum() override { return -1; }
    float get_widthPreferred() override { return -1; }
    float get_widthFlexible() override { return -1; }
    float get_heightMinimum() override { return -1; }
    float get_heightPreferred() override { return -1; }
    float get_heightFlexible() override { return -1; }
    int32_t get_sizePriority() override { return 0; }
    void ApplyWidthLayout() override { Note("drive-w"); }
    void ApplyHeightLayout() override { Note("drive-h"); }
};

// A driver of its own rect.
struct SelfRecorder : SE::EventSystems::UIComponentBase, SUI::ILayoutSelfDriver
{
    // Not a size source, so it appears in the log only during the two driver passes.
    void ApplyWidthLayout() override { g_Log.push_back(NameOf(this) + " self-w"); }
    void ApplyHeightLayout() override { g_Log.push_back(NameOf(this) + " self-h"); }
};

// A rebuild target that shares a hash code with whatever it is told to.
struct HashTwin : System::Object, SUI::IRebuildTarget
{
    // Set by the test after creation, which makes a hash collision certain instead of a matter of
    // luck.
    int32_t hash;
    int32_t GetHashCode() override { return hash; }
    void PerformRebuild(SUI::RebuildStage) override {}
    SE::Transform* get_targetTransform() override { return nullptr; }
    void OnLayoutStagesDone() override {}
    void OnGraphicStagesDone() override {}
    bool HasBeenDestroyed() override { return false; }
};

// A graphic that draws the default quad.
struct Plain : SUI::Graphic
{
};

void Register(sr::Image* image)
{
    // The engine and UI modules are registered ahead of the test classes, which derive from the
    // UI's types.
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    // Interfaces are listed one by one, including ILayoutDriver, which the C++ struct gets only by
    // way of ILayoutChildDriver.
    sr::DefineClass<Recorder, SE::EventSystems::UIComponentBase>(image, "UILayoutCoreTest", "Recorder")
        .Interface<SUI::ILayoutSizeSource>()
        .Interface<SUI::ILayoutDriver>()
        .Interface<SUI::ILayoutChildDriver>();
    sr::DefineClass<SelfRecorder, SE::EventSystems::UIComponentBase>(image, "UILayoutCoreTest", "SelfRecorder")
        .Interface<SUI::ILayoutDriver>()
        .Interface<SUI::ILayoutSelfDriver>();
    sr::DefineClass<HashTwin, System::Object>(image, "UILayoutCoreTest", "HashTwin").Interface<SUI::IRebuildTarget>();
    sr::DefineClass<Plain, SUI::Graphic>(image, "UILayoutCoreTest", "Plain");
}
}  // namespace UILayoutCoreTest

namespace
{
using UILayoutCoreTest::g_Log;

class LayoutCoreTest : public LayoutFixture
{
protected:
    static void SetUpTestSuite() { StartWith("UILayoutCoreTest.dll", &UILayoutCoreTest::Register); }
    void SetUp() override
    {
        UseTestAssemblies({"UILayoutCoreTest.dll", SUI::kUIAssembly, SE::kUIModuleAssembly});
        LayoutFixture::SetUp();
        // Emptied after the fixture is up, so each test starts with no entries from the one
        // before.
        g_Log.clear();
    }
    // Adds a component from this test's own assembly. The name must match the one given to
    // DefineClass in Register, and T must be the same type.
    template<class T>
    T* AddTest(SE::RectTransform* on, const char* name)
    {
        return Add<T>(on, "UILayoutCoreTest.dll", "UILayoutCoreTest", name);
    }
};
}  // namespace

TEST_F(LayoutCoreTest, SizeQueriesTakeTheHighestPriorityThenTheLargestValueOfSourcesThatSetIt)
{
    struct Source
    {
        float minimum, preferred;
        int32_t priority;
        bool enabled;
    };
    struct Row
    {
        const char* what;
        std::vector<Source> sources;
        float expected;
        int winner;  // index of the source reported, -1 none
    };
    // In the first row 10 at priority 2 beats 50 at priority 1; size decides only between equal
    // priorities. In the fourth row the -1 at priority 2 must not block the 80 below it. With a
    // minimum of 30 and a preferred of 10 the width is 30, the larger of the two.
    const Row rows[] = {
        {"priority wins over size", {{-1, 50, 1, true}, {-1, 10, 2, true}}, 10, 1},
        {"the same the other way round", {{-1, 10, 2, true}, {-1, 50, 1, true}}, 10, 0},
        {"equal priorities: the larger value", {{-1, 10, 1, true}, {-1, 50, 1, true}}, 50, 1},
        {"a source that sets nothing raises no bar", {{-1, -1, 2, true}, {-1, 80, 1, true}}, 80, 1},
        {"preferred is never below the minimum", {{30, 10, 1, true}}, 30, 0},
        {"nothing set: the default 0 and no source", {{-1, -1, 1, true}, {-1, -1, 3, true}}, 0, -1},
        {"a disabled element does not count", {{-1, 50, 1, true}, {-1, 10, 2, false}}, 50, 0},
    };
    for (const Row& row : rows)
    {
        SE::RectTransform* rect = MakeRect("sources", nullptr, 10, 10);
        std::vector<SUI::LayoutElement*> elements;
        for (const Source& s : row.sources)
        {
            SUI::LayoutElement* e = AddElement(rect, s.minimum, s.preferred, -1, s.priority);
            // Switched off only after it has been added, so the element is present on the object
            // but must be passed over.
            e->set_enabled(s.enabled);
            elements.push_back(e);
        }
        EXPECT_FLOAT_EQ(SUI::LayoutQueries::QueryPreferredWidth(rect), row.expected) << row.what;
        SUI::ILayoutSizeSource* source = nullptr;
        // Asks for the preferred width alone, without the minimum, and gets back which source
        // supplied it. When nothing is set, the source must stay null.
        SUI::LayoutQueries::QueryProperty(rect, &SUI::ILayoutSizeSource::get_widthPreferred, 0, source);
        SUI::ILayoutSizeSource* winner = row.winner < 0 ? nullptr : elements[size_t(row.winner)];
        EXPECT_EQ(source, winner) << row.what;
    }
    EXPECT_EQ(SUI::LayoutQueries::QueryPreferredWidth(nullptr), 0) << "a null rect yields 0";
    // The default of 7 shows the difference: a null rect ends the query before the default
    // applies, whereas a rect with no set value returns the default.
    EXPECT_EQ(SUI::LayoutQueries::QueryProperty(nullptr, &SUI::ILayoutSizeSource::get_widthPreferred, 7), 0)
        << "not the default";
}

TEST_F(LayoutCoreTest, PassesRunWidthThenHeightSizesBottomUpAndDriversTopDownWithTheirCutOffs)
{
    // root: Recorder then SelfRecorder; a: Recorder -> a1: Recorder;
    // b: nothing -> b1: Recorder (cut off from both passes).
    SE::RectTransform* root = MakeRect("root", nullptr, 100, 100);
    SE::RectTransform* a = MakeRect("a", root, 10, 10);
    SE::RectTransform* a1 = MakeRect("a1", a, 10, 10);
    SE::RectTransform* b = MakeRect("b", root, 10, 10);
    SE::RectTransform* b1 = MakeRect("b1", b, 10, 10);
    // The order of the two components on root is deliberate input for the check: the plain
    // recorder is first, yet the self driver must run before it, because children have to be
    // placed in the size their parent ends up with.
    AddTest<UILayoutCoreTest::Recorder>(root, "Recorder");
    AddTest<UILayoutCoreTest::SelfRecorder>(root, "SelfRecorder");
    AddTest<UILayoutCoreTest::Recorder>(a, "Recorder");
    AddTest<UILayoutCoreTest::Recorder>(a1, "Recorder");
    // b has no component of its own, so neither the size pass nor the driver pass goes below it,
    // and b1 must be missing from the log even though it has a recorder.
    AddTest<UILayoutCoreTest::Recorder>(b1, "Recorder");
    // Sizes run from the deepest rect up, since a parent adds up its children, and drivers run
    // from the root down, since a child is laid out in the rect its parent gave it. All of the
    // width comes before any height, so a height may depend on a final width.
    const std::vector<std::string> expected = {
        "a1 size-w", "a size-w", "root size-w",
        "root self-w", "root drive-w", "a drive-w", "a1 drive-w",
        "a1 size-h", "a size-h", "root size-h",
        "root self-h", "root drive-h", "a drive-h", "a1 drive-h",
    };
    SUI::LayoutRebuildJob::RebuildNow(root);
    EXPECT_EQ(g_Log, expected) << "rebuilt at once";
    EXPECT_EQ(QueuedLayoutTargets(), 0) << "nothing queued";

    // Marking the deepest rect finds the root through its enabled child drivers;
    // marking a sibling in the same frame adds nothing.
    g_Log.clear();
    // From a1 the walk passes a and ends at root; from a it ends at root too. Both marks ask for
    // the same root, so the second finds it queued already.
    SUI::LayoutRebuildJob::MarkForRebuild(a1);
    SUI::LayoutRebuildJob::MarkForRebuild(a);
    EXPECT_EQ(QueuedLayoutTargets(), 1);
    // The queue is worked off when the canvases are about to render; this sends that signal by
    // hand.
    SE::Canvas::SendWillRenderCanvases();
    EXPECT_EQ(g_Log, expected) << "rebuilt by the registry";
    (void)b1;
}

TEST_F(LayoutCoreTest, MarkingQueuesOnlyWhereADriverWorksAndStopsAtADisabledChildDriver)
{
    SE::RectTransform* top = MakeRect("top", nullptr, 100, 100);
    SE::RectTransform* mid = MakeRect("mid", top, 50, 50);
    SE::RectTransform* leaf = MakeRect("leaf", mid, 10, 10);
    SUI::LayoutRebuildJob::MarkForRebuild(leaf);
    EXPECT_EQ(QueuedLayoutTargets(), 0) << "no driver of its own and none above";

    auto* topDriver = AddTest<UILayoutCoreTest::Recorder>(top, "Recorder");
    auto* midDriver = AddTest<UILayoutCoreTest::Recorder>(mid, "Recorder");
    // Works off anything queued so far, so the count below starts from zero.
    Flush();
    // Only the middle driver goes off, and the one on top stays on. A walk from leaf looks at mid
    // first, finds no enabled driver there and gives up, so it does not reach top.
    midDriver->set_enabled(false);
    g_Log.clear();
    SUI::LayoutRebuildJob::MarkForRebuild(leaf);
    EXPECT_EQ(QueuedLayoutTargets(), 0) << "the walk stops below a disabled child driver";
    // Starting at mid, the walk asks its parent, and the disabled driver on mid itself does not
    // stand in the way.
    SUI::LayoutRebuildJob::MarkForRebuild(mid);
    Flush();
    // The deepest recorder logs first, so "mid size-w" would be in front if the disabled one still
    // took part.
    EXPECT_EQ(g_Log.front(), "top size-w") << "mid's parent holds an enabled child driver: top is the root";
    (void)topDriver;
}

TEST_F(LayoutCoreTest, AJobEqualsOnlyAJobForTheSameRootNotAnObjectWithTheRootsHashCode)
{
    SE::RectTransform* root = MakeRect("root", nullptr, 100, 100);
    AddTest<UILayoutCoreTest::Recorder>(root, "Recorder");
    // Clears the queue before the mark, so the count of 1 comes from that mark alone.
    Flush();
    SUI::LayoutRebuildJob::MarkForRebuild(root);
    // Has to hold before going on: without a queued job for root, the twin would have nothing to
    // collide with.
    ASSERT_EQ(QueuedLayoutTargets(), 1);
    auto* twin = sr::New<UILayoutCoreTest::HashTwin>();
    // The job for root answers with the root's hash code, so the twin now collides with the job
    // that is already queued.
    twin->hash = root->GetHashCode();
    // A queue that compared hash codes alone would take the twin for a duplicate and drop its
    // rebuild.
    EXPECT_TRUE(SUI::CanvasRebuildRegistry::TryQueueLayoutRebuild(twin)) << "an unrelated target is not refused";

    SUI::LayoutRebuildJob* a = SUI::LayoutRebuildJob::Take();
    SUI::LayoutRebuildJob* b = SUI::LayoutRebuildJob::Take();
    // Two separate jobs with the same root must count as equal, since that is what keeps a root
    // from being queued twice.
    a->Initialise(root);
    b->Initialise(root);
    EXPECT_TRUE(a->Equals(b));
    // The hash codes agree here too, so equality has to look at the other object's type and not
    // just at the number.
    EXPECT_FALSE(a->Equals(root)) << "the root itself has the cached hash";
    EXPECT_FALSE(a->Equals(twin));
    // Handing a job back must also let go of its rect, or the pool would keep a reference to it.
    // The pointer is read once more below only to check this.
    SUI::LayoutRebuildJob::GiveBack(a);
    SUI::LayoutRebuildJob::GiveBack(b);
    EXPECT_EQ(a->m_Root, nullptr) << "a pooled job holds no rect";
}

TEST_F(LayoutCoreTest, AGraphicWhoseLayoutChangedRebuildsTheRootAboveIt)
{
    SE::RectTransform* root = MakeRect("root", nullptr, 100, 100);
    SE::RectTransform* leaf = MakeRect("leaf", root, 10, 10);
    AddTest<UILayoutCoreTest::Recorder>(root, "Recorder");
    auto* graphic = AddTest<UILayoutCoreTest::Plain>(leaf, "Plain");
    // Works off what creating the components queued, so the marks below are counted by themselves.
    Flush();
    g_Log.clear();
    // The graphic's own rect has no driver, so the mark has to travel up to the recorder on root.
    graphic->MarkLayoutDirty();
    EXPECT_EQ(QueuedLayoutTargets(), 1);
    Flush();
    // The leaf carries no recorder, so the first entry comes from root and shows that the rebuild
    // started there.
    EXPECT_EQ(g_Log.front(), "root size-w");
    graphic->set_enabled(false);
    graphic->MarkLayoutDirty();
    EXPECT_EQ(QueuedLayoutTargets(), 0) << "a disabled graphic marks nothing";
}
