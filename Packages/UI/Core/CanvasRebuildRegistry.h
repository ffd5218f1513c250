#pragma once
// The once-per-frame rebuild of UI elements: targets queue themselves when
// they change, and the registry runs them through three layout stages, the
// clipping of every clip source, then two graphic stages.
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"

namespace SedgeEngine::UI
{
template<class T>
using List = System::Collections::Generic::List<T>;

enum class RebuildStage : int32_t
{
    LayoutPrepare = 0,
    LayoutMain = 1,
    LayoutFinish = 2,
    RenderPrepare = 3,
    RenderLate = 4,
};

struct IRebuildTarget
{
    virtual ~IRebuildTarget() = default;
    virtual void PerformRebuild(RebuildStage stage) = 0;
    virtual Transform* get_targetTransform() = 0;
    virtual void OnLayoutStagesDone() = 0;
    virtual void OnGraphicStagesDone() = 0;
    virtual bool HasBeenDestroyed() = 0;
};

struct IClipSource
{
    virtual ~IClipSource() = default;
    virtual void ApplyClipping() = 0;
};

// A list with an item-to-index map: constant-time membership, add-if-absent,
// and removal that moves the last item into the freed slot. Items are the
// script objects behind the interfaces, so the collector sees them.
struct IndexedObjects : System::Object
{
    List<System::Object*>* m_Items;
    System::Collections::Generic::Dictionary<System::Object*, int32_t>* m_Index;

    IndexedObjects();
    int32_t get_Count() { return m_Items->get_Count(); }
    System::Object* get_Item(int32_t i) { return m_Items->get_Item(i); }
    bool Contains(System::Object* item) { return item != nullptr && m_Index->ContainsKey(item); }
    bool AddUnique(System::Object* item);
    bool Remove(System::Object* item);
    void RemoveAt(int32_t index);
    void Clear();
    // Sorts by a comparison and rebuilds the map.
    template<class Less>
    void Sort(Less less);
};

struct CanvasRebuildRegistry : System::Object
{
    IndexedObjects* m_LayoutQueue;
    IndexedObjects* m_GraphicQueue;
    bool m_LayoutPassRunning;
    bool m_GraphicPassRunning;
    bool m_Running;

    static inline CanvasRebuildRegistry* s_Shared;

    CanvasRebuildRegistry();
    static CanvasRebuildRegistry* get_Shared();

    static void QueueLayoutRebuild(IRebuildTarget* target) { TryQueueLayoutRebuild(target); }
    static bool TryQueueLayoutRebuild(IRebuildTarget* target);
    static void QueueGraphicRebuild(IRebuildTarget* target) { TryQueueGraphicRebuild(target); }
    static bool TryQueueGraphicRebuild(IRebuildTarget* target);
    static void DequeueTarget(IRebuildTarget* target);
    static bool IsLayoutPassRunning() { return get_Shared()->m_LayoutPassRunning; }
    static bool IsGraphicPassRunning() { return get_Shared()->m_GraphicPassRunning; }
    static bool IsTargetAlive(IRebuildTarget* target);
    static int32_t HierarchyDepth(Transform* transform);
    static int32_t CompareByHierarchyDepth(IRebuildTarget* a, IRebuildTarget* b);

    // The frame's pass. A pass asked for from inside a running one is refused.
    void RunRebuilds();

private:
    void PurgeInvalidTargets();
    void RunStages(IndexedObjects* queue, RebuildStage first, RebuildStage last);
    void FinishQueue(IndexedObjects* queue, bool layout);
};

struct ClipperList : System::Object
{
    IndexedObjects* m_Sources;

    static inline ClipperList* s_Shared;

    ClipperList();
    static ClipperList* get_Shared();
    static void AddSource(IClipSource* source);
    static void RemoveSource(IClipSource* source);
    void ClipAll();
};

void RegisterCanvasRebuildRegistry(sr::Image* image);

template<class Less>
void IndexedObjects::Sort(Less less)
{
    System::Object** data = m_Items->_items->data();
    std::sort(data, data + m_Items->get_Count(), less);
    m_Index->Clear();
    for (int32_t i = 0; i < m_Items->get_Count(); ++i)
        m_Index->set_Item(m_Items->get_Item(i), i);
}
}  // namespace SedgeEngine::UI
