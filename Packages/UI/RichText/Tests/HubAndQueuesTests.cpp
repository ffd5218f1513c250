// The event hub's raises reaching each subscriber once, and the world rebuild
// queue drained from the camera pre-cull hook: duplicates refused, a
// component re-registering during its own rebuild refused, the update list kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/RichText/EventHub.h"
#include "Packages/UI/RichText/RebuildQueues.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Camera.h"
#include "ScriptAPI/CoreModule/RenderPipeline.h"

using namespace RichText;

namespace
{
// Calls the static event hub and the static world rebuild queue directly and checks which calls
// come back and in what order. Both hold state that outlives a single test, so the fixture resets
// them in SetUp. The hub test counts handler calls. The queue test uses a fake target that writes
// a line to a shared log for each update and rebuild stage, then compares the whole log after the
// camera hook or a direct drain has run.
void RegisterNothing(sr::Image*) { SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly)); }

class RichTextQueues : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("RichTextQueuesTest.dll", &RegisterNothing)); }
    void SetUp() override
    {
        ScriptComponentTest::SetUp();
        Weft_WorldRebuildQueue::resetForTests();
        Weft_EventHub::resetForTests();
    }
};

struct Counter
{
    int calls = 0;
    void Changed(SedgeEngine::Object*) { ++calls; }
    void Signal() { ++calls; }
};

TEST_F(RichTextQueues, EventHubRaisesReachEachSubscriberOnce)
{
    Weft_EventHub::raiseTextChanged(nullptr);  // no subscribers: nothing happens
    Counter a, b;
    Weft_EventHub::textChangedEvent.add(Weft_Callback<SedgeEngine::Object*>::of<&Counter::Changed>(&a));
    // Adding an equal callback twice leaves one subscription: the single raise below brings
    // a.calls to 1, not 2.
    Weft_EventHub::textChangedEvent.add(Weft_Callback<SedgeEngine::Object*>::of<&Counter::Changed>(&a));
    Weft_EventHub::signalEventB.add(Weft_Callback<>::of<&Counter::Signal>(&b));
    Weft_EventHub::raiseTextChanged(nullptr);
    Weft_EventHub::raiseSignalA();
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 0);
    Weft_EventHub::raiseSignalB();
    EXPECT_EQ(b.calls, 1);
    // The callback is built afresh here and still removes the earlier one, so subscriptions match
    // by object and method.
    Weft_EventHub::textChangedEvent.remove(Weft_Callback<SedgeEngine::Object*>::of<&Counter::Changed>(&a));
    Weft_EventHub::raiseTextChanged(nullptr);
    EXPECT_EQ(a.calls, 1);
}

// The log is borrowed and must outlive the target. Both switches act in the LayoutPrepare stage,
// that is, while the queue is calling this object from its own drain.
struct FakeText : Weft_WorldRebuildTarget
{
    int32_t id;
    std::vector<std::string>* log;
    bool requeueLayout = false;
    bool requeueAnswer = true;
    FakeText* enrolOther = nullptr;

    FakeText(int32_t i, std::vector<std::string>* l) : id(i), log(l) {}
    void perFrameCheck() override { log->push_back("update " + std::to_string(id)); }
    void rebuildStage(Weft_RebuildStage stage) override
    {
        log->push_back("stage " + std::to_string(static_cast<int>(stage)) + " " + std::to_string(id));
        if (requeueLayout && stage == Weft_RebuildStage::LayoutPrepare)
            requeueAnswer = Weft_WorldRebuildQueue::queueLayoutRebuild(this);
        if (enrolOther != nullptr && stage == Weft_RebuildStage::LayoutPrepare)
        {
            Weft_WorldRebuildQueue::queueLayoutRebuild(enrolOther);
            // Cleared after one use, so a later drain does not enrol the other target again.
            enrolOther = nullptr;
        }
    }
    int32_t rebuildId() override { return id; }
};

TEST_F(RichTextQueues, WorldQueueDrainsFromThePreCullHook)
{
    std::vector<std::string> log;
    FakeText a(1, &log), b(2, &log), c(3, &log);
    Weft_WorldRebuildQueue::enrolForUpdate(&a);
    Weft_WorldRebuildQueue::enrolForUpdate(&a);
    EXPECT_TRUE(Weft_WorldRebuildQueue::queueGraphicRebuild(&b));
    EXPECT_FALSE(Weft_WorldRebuildQueue::queueGraphicRebuild(&b));
    EXPECT_TRUE(Weft_WorldRebuildQueue::queueLayoutRebuild(&a));
    a.requeueLayout = true;  // refused while its id is still queued
    a.enrolOther = &c;       // a new one joins the drain in progress
    // Withdrawing null or a target that was not enrolled must leave the queues as they are; the
    // log expected below still has every entry.
    Weft_WorldRebuildQueue::withdrawAll(nullptr);
    FakeText never(9, &log);
    Weft_WorldRebuildQueue::withdrawAll(&never);

    SedgeEngine::Camera::FireOnPreCull(nullptr);
    // Updates come first, then layout, then graphics, although b was queued before a. Target 3 was
    // enrolled during stage 0 of target 1 and is still handled in the same drain.
    EXPECT_EQ(log, (std::vector<std::string>{"update 1", "stage 0 1", "stage 0 3", "stage 3 2"}));
    EXPECT_FALSE(a.requeueAnswer);
    Weft_WorldRebuildQueue& q = Weft_WorldRebuildQueue::instance();
    EXPECT_EQ(q.layoutQueueLength(), 0);
    EXPECT_EQ(q.graphicQueueLength(), 0);
    // The drain empties both queues but keeps the update list, where the two enrolments of a count
    // as one.
    EXPECT_EQ(q.updateListLength(), 1);

    // A second camera's hook in the same frame only runs the updates again.
    log.clear();
    a.requeueLayout = false;
    SedgeEngine::Camera::FireOnPreCull(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"update 1"}));

    // Withdrawn components are neither updated nor rebuilt.
    log.clear();
    Weft_WorldRebuildQueue::queueLayoutRebuild(&b);
    // This takes a off the update list and b, below, off the layout queue, so the direct drain
    // finds nothing to call.
    Weft_WorldRebuildQueue::withdrawAll(&a);
    Weft_WorldRebuildQueue::withdrawAll(&b);
    Weft_WorldRebuildQueue::instance().drainQueues();
    EXPECT_TRUE(log.empty());
}
}  // namespace
