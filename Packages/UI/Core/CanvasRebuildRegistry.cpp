/*
 * Collects targets that need a layout or graphic rebuild and serves them together before the
 * canvases render. Targets wait in two duplicate-free queues; RunRebuilds drops the dead ones,
 * runs the layout stages from the shallowest target down, applies clipping and then runs the
 * graphic stages. Each pass ends by telling its targets that it is done and emptying its queue.
 * The pass flags decide what may be queued or removed in the meantime. Exceptions thrown by a
 * target's rebuild or completion call are logged, so one target does not stop the others.
 */
#include "Packages/UI/Core/CanvasRebuildRegistry.h"

#include <algorithm>

#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine::UI
{
namespace
{
// The queues store System::Object pointers, so targets are cast on the way in and back on the way
// out. Both casts give null for null or for an object of another kind.
System::Object* AsObject(IRebuildTarget* target) { return dynamic_cast<System::Object*>(target); }
IRebuildTarget* AsTarget(System::Object* o) { return dynamic_cast<IRebuildTarget*>(o); }

std::string Describe(IRebuildTarget* target)
{
    System::Object* o = AsObject(target);
    return o != nullptr ? sr::ToUtf8(o->ToString()) : "null";
}

void LogFromTarget(System::Exception* exception, IRebuildTarget* target)
{
    Transform* context = nullptr;
    // Asking the target for its transform can throw too. The context then stays null and the first
    // exception is still logged.
    try
    {
        context = target != nullptr ? target->get_targetTransform() : nullptr;
    }
    catch (const sr::ScriptException&)
    {
    }
    Debug::LogException(exception, context);
}
}  // namespace

// --- the indexed list ------------------------------------------------------------------

IndexedObjects::IndexedObjects()
{
    m_Items = sr::New<List<System::Object*>>();
    // Maps each item to its position in m_Items. The two must change together, as Remove relies on
    // the stored position.
    m_Index = sr::New<System::Collections::Generic::Dictionary<System::Object*, int32_t>>();
}

bool IndexedObjects::AddUnique(System::Object* item)
{
    if (item == nullptr || m_Index->ContainsKey(item))
        return false;
    // The count before the append is the position the item is about to get.
    m_Index->Add(item, m_Items->get_Count());
    m_Items->Add(item);
    return true;
}

bool IndexedObjects::Remove(System::Object* item)
{
    if (item == nullptr || !m_Index->ContainsKey(item))
        return false;
    RemoveAt(m_Index->get_Item(item));
    return true;
}

// Fills the gap with the last item instead of shifting the rest, so removal is cheap but order is
// not kept. Removing index 1 from A, B, C, D leaves A, D, C, with D now indexed at 1.
void IndexedObjects::RemoveAt(int32_t index)
{
    const int32_t last = m_Items->get_Count() - 1;
    System::Object* removed = m_Items->get_Item(index);
    if (removed != nullptr)
        m_Index->Remove(removed);
    // When the last item itself is removed, this must be skipped, or the item would be written
    // back into m_Index.
    if (index != last)
    {
        System::Object* moved = m_Items->get_Item(last);
        m_Items->set_Item(index, moved);
        if (moved != nullptr)
            m_Index->set_Item(moved, index);
    }
    m_Items->RemoveAt(last);
}

void IndexedObjects::Clear()
{
    m_Items->Clear();
    m_Index->Clear();
}

// --- the registry ---------------------------------------------------------------------

CanvasRebuildRegistry::CanvasRebuildRegistry()
{
    m_LayoutQueue = sr::New<IndexedObjects>();
    m_GraphicQueue = sr::New<IndexedObjects>();
}

CanvasRebuildRegistry* CanvasRebuildRegistry::get_Shared()
{
    if (s_Shared == nullptr)
    {
        // Set before the hook is added, since the hook reads s_Shared. Doing both in this branch
        // subscribes just once.
        s_Shared = sr::New<CanvasRebuildRegistry>();
        // Once per frame, before the canvases are batched; never unsubscribed.
        Canvas::add_beforeCanvasRender(Canvas::CanvasRenderHook::FromLambda([] { s_Shared->RunRebuilds(); }));
    }
    return s_Shared;
}

bool CanvasRebuildRegistry::TryQueueLayoutRebuild(IRebuildTarget* target)
{
    // Allowed during the layout pass: RunStages reads the count again on each step, so a target
    // added then still gets the current stage and the later ones, but not the stages already past.
    // Returns false for null or a target that is already queued.
    return get_Shared()->m_LayoutQueue->AddUnique(AsObject(target));
}

bool CanvasRebuildRegistry::TryQueueGraphicRebuild(IRebuildTarget* target)
{
    CanvasRebuildRegistry* r = get_Shared();
    // Refused during the graphic pass only. A graphic queued while layout runs is rebuilt later in
    // the same RunRebuilds call.
    if (r->m_GraphicPassRunning)
    {
        Debug::LogError(sr::Str(("Trying to add " + Describe(target) +
            " for graphic rebuild while we are already inside a graphic rebuild loop. This is not supported.").c_str()));
        return false;
    }
    return r->m_GraphicQueue->AddUnique(AsObject(target));
}

void CanvasRebuildRegistry::DequeueTarget(IRebuildTarget* target)
{
    if (target == nullptr)
        sr::Raise<System::ArgumentNullException>("target");
    CanvasRebuildRegistry* r = get_Shared();
    const std::string refused = "Trying to remove " + Describe(target) + " from rebuild list while we are already inside a rebuild loop. This is not supported.";
    // Removal moves the last item into the gap, so a loop walking the queue by index could miss
    // that item; hence the refusal. The two queues are judged apart: during the layout pass a
    // target still leaves the graphic queue.
    if (r->m_LayoutPassRunning)
        Debug::LogError(sr::Str(refused.c_str()));
    else
    {
        // Called whether or not the target was in the queue.
        target->OnLayoutStagesDone();
        r->m_LayoutQueue->Remove(AsObject(target));
    }
    if (r->m_GraphicPassRunning)
        Debug::LogError(sr::Str(refused.c_str()));
    else
    {
        target->OnGraphicStagesDone();
        r->m_GraphicQueue->Remove(AsObject(target));
    }
}

bool CanvasRebuildRegistry::IsTargetAlive(IRebuildTarget* target)
{
    System::Object* o = AsObject(target);
    if (o == nullptr)
        return false;
    // An engine object can be destroyed while its pointer is still non-null, so it gets the
    // engine's own test. Other objects count as alive when they are not null.
    if (auto* engineObject = dynamic_cast<SedgeEngine::Object*>(o))
        return SedgeEngine::Object::op_Implicit(engineObject);
    return true;
}

// Counts the ancestors: a root gives 0 and its grandchild 2. A null or destroyed transform also
// gives 0.
int32_t CanvasRebuildRegistry::HierarchyDepth(Transform* transform)
{
    if (!SedgeEngine::Object::op_Implicit(transform))
        return 0;
    int32_t depth = 0;
    for (Transform* t = transform->GetParent(); SedgeEngine::Object::op_Implicit(t); t = t->GetParent())
        ++depth;
    return depth;
}

// Negative when a is nearer the root: depths 1 and 3 give -2, so parents are laid out before their
// children. Neither argument may be null; PurgeInvalidTargets removes such entries before the
// sort.
int32_t CanvasRebuildRegistry::CompareByHierarchyDepth(IRebuildTarget* a, IRebuildTarget* b)
{
    return HierarchyDepth(a->get_targetTransform()) - HierarchyDepth(b->get_targetTransform());
}

void CanvasRebuildRegistry::PurgeInvalidTargets()
{
    for (IndexedObjects* queue : {m_LayoutQueue, m_GraphicQueue})
    {
        const bool layout = queue == m_LayoutQueue;
        // Runs backwards because RemoveAt moves the last item into slot i, and that item has
        // already been checked.
        for (int32_t i = queue->get_Count() - 1; i >= 0; --i)
        {
            IRebuildTarget* target = AsTarget(queue->get_Item(i));
            if (target == nullptr)
            {
                queue->RemoveAt(i);
                continue;
            }
            if (!target->HasBeenDestroyed())
                continue;
            // Taken out before the completion call, so the entry is gone even if that call throws.
            queue->RemoveAt(i);
            try
            {
                if (layout)
                    target->OnLayoutStagesDone();
                else
                    target->OnGraphicStagesDone();
            }
            catch (const sr::ScriptException& e)
            {
                LogFromTarget(e.Object(), target);
            }
        }
    }
}

void CanvasRebuildRegistry::RunStages(IndexedObjects* queue, RebuildStage first, RebuildStage last)
{
    // The whole queue finishes one stage before the next begins. Both ends are included, which
    // relies on the stages from first to last having consecutive values.
    for (int32_t stage = int32_t(first); stage <= int32_t(last); ++stage)
        for (int32_t j = 0; j < queue->get_Count(); ++j)
        {
            IRebuildTarget* target = AsTarget(queue->get_Item(j));
            try
            {
                // Checked again at each stage, since an earlier rebuild may have destroyed this
                // target. A null target fails the test too.
                if (IsTargetAlive(target))
                    target->PerformRebuild(RebuildStage(stage));
            }
            catch (const sr::ScriptException& e)
            {
                LogFromTarget(e.Object(), target);
            }
        }
}

void CanvasRebuildRegistry::FinishQueue(IndexedObjects* queue, bool layout)
{
    // A throwing completion call is logged: the queue is still cleared and the pass flag dropped.
    for (int32_t i = 0; i < queue->get_Count(); ++i)
    {
        IRebuildTarget* target = AsTarget(queue->get_Item(i));
        if (target == nullptr)
            continue;
        try
        {
            if (layout)
                target->OnLayoutStagesDone();
            else
                target->OnGraphicStagesDone();
        }
        catch (const sr::ScriptException& e)
        {
            LogFromTarget(e.Object(), target);
        }
    }
    // The flag drops only after the queue is empty, so DequeueTarget still refuses to remove from
    // this queue during the completion calls above.
    queue->Clear();
    (layout ? m_LayoutPassRunning : m_GraphicPassRunning) = false;
}

void CanvasRebuildRegistry::RunRebuilds()
{
    // Catches a target or listener that asks for a rebuild from inside one. It returns before
    // BeginSample, so no profiler sample is left open.
    if (m_Running)
    {
        Debug::LogError(sr::Str("A canvas rebuild was asked for while one is running; it is not run again."));
        return;
    }
    m_Running = true;
    UISystemProfilerApi::BeginSample(UISystemProfilerApi::SampleType::Layout);
    // Has to come before the sort, whose comparison uses each target without a null check.
    PurgeInvalidTargets();
    m_LayoutPassRunning = true;
    // Only the layout queue is sorted; graphics are rebuilt in queue order.
    m_LayoutQueue->Sort([](System::Object* a, System::Object* b) {
        return CompareByHierarchyDepth(AsTarget(a), AsTarget(b)) < 0;
    });
    RunStages(m_LayoutQueue, RebuildStage::LayoutPrepare, RebuildStage::LayoutFinish);
    FinishQueue(m_LayoutQueue, true);
    // Runs on finished layout and before the graphic flag is set, so graphic rebuilds requested
    // while clipping are accepted and served just below.
    ClipperList::get_Shared()->ClipAll();
    m_GraphicPassRunning = true;
    RunStages(m_GraphicQueue, RebuildStage::RenderPrepare, RebuildStage::RenderLate);
    FinishQueue(m_GraphicQueue, false);
    UISystemProfilerApi::EndSample(UISystemProfilerApi::SampleType::Layout);
    m_Running = false;
}

// --- clip sources ----------------------------------------------------------------------

ClipperList::ClipperList()
{
    m_Sources = sr::New<IndexedObjects>();
}

ClipperList* ClipperList::get_Shared()
{
    // Unlike the registry, this adds no render hook; RunRebuilds calls ClipAll.
    if (s_Shared == nullptr)
        s_Shared = sr::New<ClipperList>();
    return s_Shared;
}

void ClipperList::AddSource(IClipSource* source)
{
    // Null and repeated sources are ignored, so a source is clipped once per pass however often it
    // is added.
    if (source != nullptr)
        get_Shared()->m_Sources->AddUnique(dynamic_cast<System::Object*>(source));
}

void ClipperList::RemoveSource(IClipSource* source)
{
    if (source != nullptr)
        get_Shared()->m_Sources->Remove(dynamic_cast<System::Object*>(source));
}

void ClipperList::ClipAll()
{
    // Sources run in list order, which is no longer the order of adding once RemoveSource has
    // filled a gap.
    for (int32_t i = 0; i < m_Sources->get_Count(); ++i)
        if (auto* source = dynamic_cast<IClipSource*>(m_Sources->get_Item(i)))
            source->ApplyClipping();
}

void RegisterCanvasRebuildRegistry(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<RebuildStage>(image, ns, "RebuildStage")
        .EnumValue("LayoutPrepare", RebuildStage::LayoutPrepare)
        .EnumValue("LayoutMain", RebuildStage::LayoutMain)
        .EnumValue("LayoutFinish", RebuildStage::LayoutFinish)
        .EnumValue("RenderPrepare", RebuildStage::RenderPrepare)
        .EnumValue("RenderLate", RebuildStage::RenderLate);
    sr::DefineInterface<IRebuildTarget>(image, ns, "IRebuildTarget");
    sr::DefineInterface<IClipSource>(image, ns, "IClipSource");
    // Registered with its fields but no methods.
    sr::DefineClass<IndexedObjects, System::Object>(image, ns, "IndexedObjects")
        .Field("m_Items", &IndexedObjects::m_Items, sr::kFieldPrivate)
        .Field("m_Index", &IndexedObjects::m_Index, sr::kFieldPrivate);
    using R = CanvasRebuildRegistry;
    sr::DefineClass<R, System::Object>(image, ns, "CanvasRebuildRegistry")
        .Field("m_LayoutQueue", &R::m_LayoutQueue, sr::kFieldPrivate)
        .Field("m_GraphicQueue", &R::m_GraphicQueue, sr::kFieldPrivate)
        .Field("m_LayoutPassRunning", &R::m_LayoutPassRunning, sr::kFieldPrivate)
        .Field("m_GraphicPassRunning", &R::m_GraphicPassRunning, sr::kFieldPrivate)
        .StaticField("s_Shared", &R::s_Shared, sr::kFieldPrivate)
        .Method<&R::get_Shared>("get_Shared")
        .Method<&R::IsLayoutPassRunning>("IsLayoutPassRunning")
        .Method<&R::IsGraphicPassRunning>("IsGraphicPassRunning")
        .Method<&R::RunRebuilds>("RunRebuilds");
    sr::DefineClass<ClipperList, System::Object>(image, ns, "ClipperList")
        .Field("m_Sources", &ClipperList::m_Sources, sr::kFieldPrivate)
        .StaticField("s_Shared", &ClipperList::s_Shared, sr::kFieldPrivate)
        .Method<&ClipperList::get_Shared>("get_Shared")
        .Method<&ClipperList::ClipAll>("ClipAll");
}
}  // namespace SedgeEngine::UI
