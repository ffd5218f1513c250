#pragma once
// Layout's shared parts: the interfaces by which components report sizes and
// drive rect transforms, the size queries over them, the per-element override
// component, and the job that rebuilds one layout root in the registry's
// LayoutMain stage (width sizes, width drivers, height sizes, height drivers).
#include "Packages/UI/Core/CanvasRebuildRegistry.h"
#include "Packages/UI/Utility/PropertySetters.h"
#include "Packages/UI/Utility/RecyclePool.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace SedgeEngine::UI
{
struct ILayoutSizeSource
{
    virtual ~ILayoutSizeSource() = default;
    virtual void ComputeWidthInputs() = 0;
    virtual void ComputeHeightInputs() = 0;
    // A negative value: this source does not set the value.
    virtual float get_widthMinimum() = 0;
    virtual float get_widthPreferred() = 0;
    virtual float get_widthFlexible() = 0;
    virtual float get_heightMinimum() = 0;
    virtual float get_heightPreferred() = 0;
    virtual float get_heightFlexible() = 0;
    virtual int32_t get_sizePriority() = 0;
};

struct ILayoutDriver
{
    virtual ~ILayoutDriver() = default;
    virtual void ApplyWidthLayout() = 0;
    virtual void ApplyHeightLayout() = 0;
};

// Drivers that place their children; their rects are layout-root candidates.
struct ILayoutChildDriver : ILayoutDriver
{
};

// Drivers that size their own rect; they run before the others on one object.
struct ILayoutSelfDriver : ILayoutDriver
{
};

struct ILayoutExcludable
{
    virtual ~ILayoutExcludable() = default;
    virtual bool get_excludedFromLayout() = 0;
};

using SizeSelector = float (ILayoutSizeSource::*)();

// Stores `value` into `field` when it differs; true when it stored.
template<class T>
bool StoreIfChanged(T& field, T value)
{
    if constexpr (std::is_pointer_v<T>)
        return PropertySetters::ChangeReference(field, value);
    else
        return PropertySetters::ChangeValue(field, value);
}

// Component lists on one object, filtered to an interface.
struct LayoutLists
{
    static List<Component*>* Take() { return ListRecycler<Component*>::Take(); }
    static void GiveBack(List<Component*>* list) { ListRecycler<Component*>::GiveBack(list); }
    // Replaces the list's content with the components of `on` that implement K, in component order.
    template<class K>
    static void Collect(Component* on, List<Component*>* list)
    {
        list->Clear();
        on->GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), list);
        for (int32_t i = list->get_Count() - 1; i >= 0; --i)
            if (dynamic_cast<K*>(list->get_Item(i)) == nullptr)
                list->RemoveAt(i);
    }
    static bool IsActiveBehaviour(Component* component);
    // Removes every behaviour that is not active and enabled; other components stay.
    static void DropInactiveBehaviours(List<Component*>* list);
};

struct LayoutElement : EventSystems::UIComponentBase, ILayoutSizeSource, ILayoutExcludable
{
    bool m_Excluded = false;
    float m_WidthMinimum = -1;
    float m_HeightMinimum = -1;
    float m_WidthPreferred = -1;
    float m_HeightPreferred = -1;
    float m_WidthFlexible = -1;
    float m_HeightFlexible = -1;
    int32_t m_SizePriority = 1;

    bool get_excludedFromLayout() override { return m_Excluded; }
    void set_excludedFromLayout(bool value) { StoreAndMark(m_Excluded, value); }
    float get_widthMinimum() override { return m_WidthMinimum; }
    void set_widthMinimum(float value) { StoreAndMark(m_WidthMinimum, value); }
    float get_heightMinimum() override { return m_HeightMinimum; }
    void set_heightMinimum(float value) { StoreAndMark(m_HeightMinimum, value); }
    float get_widthPreferred() override { return m_WidthPreferred; }
    void set_widthPreferred(float value) { StoreAndMark(m_WidthPreferred, value); }
    float get_heightPreferred() override { return m_HeightPreferred; }
    void set_heightPreferred(float value) { StoreAndMark(m_HeightPreferred, value); }
    float get_widthFlexible() override { return m_WidthFlexible; }
    void set_widthFlexible(float value) { StoreAndMark(m_WidthFlexible, value); }
    float get_heightFlexible() override { return m_HeightFlexible; }
    void set_heightFlexible(float value) { StoreAndMark(m_HeightFlexible, value); }
    int32_t get_sizePriority() override { return m_SizePriority; }
    void set_sizePriority(int32_t value) { StoreAndMark(m_SizePriority, value); }
    void ComputeWidthInputs() override {}
    void ComputeHeightInputs() override {}

    void MarkDirty();
    void OnEnable() override;
    void OnDisable() override;
    void OnTransformParentChanged() override { MarkDirty(); }
    void OnBeforeTransformParentChanged() override { MarkDirty(); }
    void OnDidApplyAnimationProperties() override { MarkDirty(); }

private:
    template<class T>
    void StoreAndMark(T& field, T value)
    {
        if (StoreIfChanged(field, value))
            MarkDirty();
    }
};

struct LayoutQueries : System::Object
{
    static float QueryMinimum(RectTransform* rect, int32_t axis);
    static float QueryPreferred(RectTransform* rect, int32_t axis);
    static float QueryFlexible(RectTransform* rect, int32_t axis);
    static float QueryMinimumWidth(RectTransform* rect);
    static float QueryMinimumHeight(RectTransform* rect);
    static float QueryPreferredWidth(RectTransform* rect);
    static float QueryPreferredHeight(RectTransform* rect);
    static float QueryFlexibleWidth(RectTransform* rect);
    static float QueryFlexibleHeight(RectTransform* rect);
    static float QueryProperty(RectTransform* rect, SizeSelector selector, float defaultValue);
    // Highest priority wins; at equal priority the larger value; negative values do not count.
    static float QueryProperty(RectTransform* rect, SizeSelector selector, float defaultValue, ILayoutSizeSource*& source);
};

struct LayoutRebuildJob : System::Object, IRebuildTarget
{
    RectTransform* m_Root;
    int32_t m_CachedHash;

    static inline RecyclePool<LayoutRebuildJob>* s_Pool;
    static inline RectTransform::ReapplyDrivenProperties* s_ReapplyHandler;

    void Initialise(RectTransform* root);

    // Queues a rebuild of the layout root that contains `rect`.
    static void MarkForRebuild(RectTransform* rect);
    // Runs the four passes on `root` now, outside the registry.
    static void RebuildNow(RectTransform* root);

    void PerformRebuild(RebuildStage stage) override;
    Transform* get_targetTransform() override { return m_Root; }
    void OnLayoutStagesDone() override { GiveBack(this); }
    void OnGraphicStagesDone() override {}
    bool HasBeenDestroyed() override { return !SedgeEngine::Object::op_Implicit(m_Root); }

    // Jobs are equal when they rebuild the same root; an object that only
    // shares the root's hash code is not a job for it.
    bool Equals(System::Object* other) override;
    int32_t GetHashCode() override { return m_CachedHash; }
    System::String* ToString() override;

    static LayoutRebuildJob* Take();
    static void GiveBack(LayoutRebuildJob* job);
    static bool HasActiveDriver(RectTransform* rect, List<Component*>* scratch);
    static void QueueRoot(RectTransform* root);
    static void RunSizePass(RectTransform* rect, void (ILayoutSizeSource::*operation)());
    static void RunDriverPass(RectTransform* rect, void (ILayoutDriver::*operation)());

private:
    static void EnsureStarted();
};

RectTransform* AsRect(Transform* transform);

void RegisterLayoutCore(sr::Image* image);
}  // namespace SedgeEngine::UI
