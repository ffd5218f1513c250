// The rebuild registry's pass over targets that record each call: stage order,
// depth sort, targets queued during the pass, refusals, exceptions, destroyed
// targets and clip sources.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/UI/CanvasManager.h"
#include "Packages/UI/Core/CanvasRebuildRegistry.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace SUI = SedgeEngine::UI;

namespace UIRebuildTest
{
std::vector<std::string> g_Log;

// A component target that records its calls; a test can make one stage throw,
// queue another target, or queue itself for graphics while the graphic stages run.
struct Probe : SedgeEngine::EventSystems::UIComponentBase, SUI::IRebuildTarget
{
    int32_t throwAt;
    Probe* queueInMain;
    bool requeueGraphic;
    bool throwWhenDone;

    std::string Tag() { return sr::ToUtf8(get_gameObject()->get_name()); }
    void PerformRebuild(SUI::RebuildStage stage) override
    {
        g_Log.push_back(Tag() + " " + std::to_string(int32_t(stage)));
        if (int32_t(stage) == throwAt - 1)
            sr::Raise<System::InvalidOperationException>("rebuild failed");
        if (stage == SUI::RebuildStage::LayoutMain && queueInMain != nullptr)
            SUI::CanvasRebuildRegistry::QueueLayoutRebuild(queueInMain);
        if (stage == SUI::RebuildStage::RenderPrepare && requeueGraphic)
            g_Log.push_back(SUI::CanvasRebuildRegistry::TryQueueGraphicRebuild(this) ? "requeued" : "refused");
    }
    SedgeEngine::Transform* get_targetTransform() override { return get_transform(); }
    void OnLayoutStagesDone() override
    {
        g_Log.push_back(Tag() + " layout done");
        if (throwWhenDone)
            sr::Raise<System::InvalidOperationException>("completion failed");
    }
    void OnGraphicStagesDone() override { g_Log.push_back(Tag() + " graphic done"); }
    bool HasBeenDestroyed() override { return UIComponentBase::HasBeenDestroyed(); }
};

// A clip source that records when it clips.
struct Clipper : System::Object, SUI::IClipSource
{
    void ApplyClipping() override { g_Log.push_back("clip"); }
};

void Register(sr::Image* image)
{
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Probe, SedgeEngine::EventSystems::UIComponentBase>(image, "UIRebuildTest", "Probe")
        .Interface<SUI::IRebuildTarget>()
        .Field("queueInMain", &Probe::queueInMain);
    sr::DefineClass<Clipper, System::Object>(image, "UIRebuildTest", "Clipper").Interface<SUI::IClipSource>();
}
}  // namespace UIRebuildTest

namespace
{
using UIRebuildTest::g_Log;
using UIRebuildTest::Probe;

class CanvasRebuildTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIRebuildTest.dll", &UIRebuildTest::Register)); }
    void SetUp() override { g_Log.clear(); }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
    }
    // A probe on a new object `depth` levels below a new root.
    Probe* MakeProbe(const char* name, int depth = 0)
    {
        const char* components[] = {"Transform"};
        GameObject* parent = nullptr;
        for (int i = 0; i <= depth; ++i)
        {
            GameObject& go = CreateGameObject(i == depth ? name : "level", components, 1);
            made.push_back(go.GetInstanceID());
            if (parent != nullptr)
                go.QueryTransform()->SetParent(parent->QueryTransform(), Transform::kLocalPositionStays);
            parent = &go;
        }
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(
            *behaviour, sr::FindClass(sr::FindImage("UIRebuildTest.dll"), "UIRebuildTest", "Probe"), nullptr);
        parent->AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<Probe*>(behaviour->GetScriptInstance());
    }
    static void Run() { SUI::CanvasRebuildRegistry::get_Shared()->RunRebuilds(); }

    std::vector<int32_t> made;
};
}  // namespace

TEST_F(CanvasRebuildTest, StagesRunShallowFirstAndTargetsQueuedDuringAStageJoinIt)
{
    Probe* deep = MakeProbe("deep", 3);
    Probe* shallow = MakeProbe("shallow", 1);
    Probe* late = MakeProbe("late");
    EXPECT_TRUE(SUI::CanvasRebuildRegistry::TryQueueLayoutRebuild(deep));
    EXPECT_FALSE(SUI::CanvasRebuildRegistry::TryQueueLayoutRebuild(deep)) << "already queued";
    SUI::CanvasRebuildRegistry::QueueLayoutRebuild(shallow);
    shallow->queueInMain = late;
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(late);
    // The canvases' render event runs the pass.
    SedgeEngine::Canvas::SendWillRenderCanvases();
    const std::vector<std::string> expected = {
        "shallow 0", "deep 0",
        "shallow 1", "deep 1", "late 1",  // queued in LayoutMain: reached in the same stage
        "shallow 2", "deep 2", "late 2",
        "shallow layout done", "deep layout done", "late layout done",
        "late 3", "late 4", "late graphic done",
    };
    EXPECT_EQ(g_Log, expected);
    g_Log.clear();
    Run();
    EXPECT_TRUE(g_Log.empty()) << "the queues are empty after a pass";
}

// A frame's canvas pass asks the UI scripts to rebuild: nothing happens, frame
// after frame, while the UI module's scripts are not loaded; once they are, the
// next pass runs the queued rebuild, and after they are gone again none runs.
TEST_F(CanvasRebuildTest, TheCanvasPassRebuildsWhileTheUIScriptsAreLoaded)
{
    const bool ownsManager = UI::GetCanvasManager() == nullptr;
    if (ownsManager)
        UI::CreateCanvasManager();
    Probe* probe = MakeProbe("probe");
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(probe);
    for (int frame = 0; frame < 3; ++frame)
        UI::GetCanvasManager()->UpdateBatches();
    EXPECT_TRUE(g_Log.empty()) << "without the UI scripts";

    UseTestAssemblies({"UIRebuildTest.dll", SedgeEngine::kUIModuleAssembly});
    UI::GetCanvasManager()->UpdateBatches();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"probe 3", "probe 4", "probe graphic done"}));

    g_Log.clear();
    {
        // The table made for them is made again without them, as any table whose
        // assembly is missing, and says so.
        LogEntryCapture log;
        UseTestAssemblies({"UIRebuildTest.dll"});
        EXPECT_TRUE(log.Has("Unable to find method SendWillRenderCanvases"));
    }
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(probe);
    for (int frame = 0; frame < 2; ++frame)
        UI::GetCanvasManager()->UpdateBatches();
    EXPECT_TRUE(g_Log.empty()) << "the UI scripts unloaded";
    Run();
    if (ownsManager)
        UI::DestroyCanvasManager();
}

TEST_F(CanvasRebuildTest, ThrowsAreLoggedAndTheOtherStagesAndTargetsStillRun)
{
    Probe* failing = MakeProbe("failing");
    Probe* other = MakeProbe("other");
    failing->throwAt = 1 + int32_t(SUI::RebuildStage::LayoutPrepare);
    failing->throwWhenDone = true;
    SUI::CanvasRebuildRegistry::QueueLayoutRebuild(failing);
    SUI::CanvasRebuildRegistry::QueueLayoutRebuild(other);
    LogEntryCapture log;
    Run();
    EXPECT_EQ(log.Count("rebuild failed"), 1);
    EXPECT_EQ(log.Count("completion failed"), 1);
    for (const char* line : {"failing 1", "failing 2", "other 0", "other layout done"})
        EXPECT_NE(std::find(g_Log.begin(), g_Log.end(), line), g_Log.end()) << line;
    EXPECT_FALSE(SUI::CanvasRebuildRegistry::IsLayoutPassRunning()) << "a throwing completion call leaves no pass flag set";
    failing->throwWhenDone = false;
}

TEST_F(CanvasRebuildTest, GraphicQueueingDuringTheGraphicStagesAndNestedPassesAreRefused)
{
    Probe* probe = MakeProbe("probe");
    probe->requeueGraphic = true;
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(probe);
    LogEntryCapture log;
    Run();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"probe 3", "refused", "probe 4", "probe graphic done"}));
    EXPECT_TRUE(log.Has("already inside a graphic rebuild loop"));
    g_Log.clear();
    Run();
    EXPECT_TRUE(g_Log.empty()) << "the refused request is not carried over";

    // A pass asked for from inside a pass does not run over the same queues.
    probe->requeueGraphic = false;
    SUI::CanvasRebuildRegistry::get_Shared()->m_Running = true;
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(probe);
    Run();
    EXPECT_TRUE(g_Log.empty());
    EXPECT_TRUE(log.Has("while one is running"));
    SUI::CanvasRebuildRegistry::get_Shared()->m_Running = false;
    Run();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"probe 3", "probe 4", "probe graphic done"}));
}

TEST_F(CanvasRebuildTest, DestroyedTargetsLeaveBeforeTheStagesWithTheirCompletionCall)
{
    Probe* gone = MakeProbe("gone");
    SUI::CanvasRebuildRegistry::QueueLayoutRebuild(gone);
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(gone);
    GameObject* go = static_cast<GameObject*>(Object::IDToPointer(gone->get_gameObject()->GetInstanceID()));
    ASSERT_NE(go, nullptr);
    DestroyObjectHighLevel(go);
    g_Log.clear();
    Run();
    // The name can no longer be read: only the completion calls may have been made, and no stage.
    for (const std::string& line : g_Log)
        EXPECT_EQ(line.find(" 0"), std::string::npos) << line;
    EXPECT_EQ(SUI::CanvasRebuildRegistry::get_Shared()->m_LayoutQueue->get_Count(), 0);
    EXPECT_EQ(SUI::CanvasRebuildRegistry::get_Shared()->m_GraphicQueue->get_Count(), 0);

    // Dequeueing outside a pass makes both completion calls.
    Probe* probe = MakeProbe("probe");
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(probe);
    g_Log.clear();
    SUI::CanvasRebuildRegistry::DequeueTarget(probe);
    EXPECT_EQ(g_Log, (std::vector<std::string>{"probe layout done", "probe graphic done"}));
    EXPECT_EQ(SUI::CanvasRebuildRegistry::get_Shared()->m_GraphicQueue->get_Count(), 0);
}

TEST_F(CanvasRebuildTest, ClipSourcesRunBetweenTheLayoutAndGraphicStages)
{
    auto* clipper = sr::New<UIRebuildTest::Clipper>();
    SUI::ClipperList::AddSource(clipper);
    SUI::ClipperList::AddSource(clipper);
    Probe* probe = MakeProbe("probe");
    SUI::CanvasRebuildRegistry::QueueLayoutRebuild(probe);
    SUI::CanvasRebuildRegistry::QueueGraphicRebuild(probe);
    Run();
    EXPECT_EQ(g_Log, (std::vector<std::string>{"probe 0", "probe 1", "probe 2", "probe layout done", "clip", "probe 3",
                         "probe 4", "probe graphic done"}));
    SUI::ClipperList::RemoveSource(clipper);
    g_Log.clear();
    Run();
    EXPECT_TRUE(g_Log.empty());
}
