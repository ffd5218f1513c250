#include "Packages/UI/Layout/LayoutCore.h"

#include <climits>

#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
namespace
{
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }
}  // namespace

RectTransform* AsRect(Transform* transform)
{
    return dynamic_cast<RectTransform*>(transform);
}

// --- component lists -----------------------------------------------------------------------

bool LayoutLists::IsActiveBehaviour(Component* component)
{
    auto* behaviour = dynamic_cast<Behaviour*>(component);
    return behaviour != nullptr && behaviour->get_isActiveAndEnabled();
}

void LayoutLists::DropInactiveBehaviours(List<Component*>* list)
{
    for (int32_t i = list->get_Count() - 1; i >= 0; --i)
    {
        Component* c = list->get_Item(i);
        if (dynamic_cast<Behaviour*>(c) != nullptr && !IsActiveBehaviour(c))
            list->RemoveAt(i);
    }
}

// --- the element -----------------------------------------------------------------------------

void LayoutElement::MarkDirty()
{
    if (!IsOperational())
        return;
    LayoutRebuildJob::MarkForRebuild(AsRect(get_transform()));
}

void LayoutElement::OnEnable()
{
    UIComponentBase::OnEnable();
    MarkDirty();
}

void LayoutElement::OnDisable()
{
    // No longer operational here, so MarkDirty would ask for nothing; the
    // values stop counting, so the layout that used them is rebuilt.
    LayoutRebuildJob::MarkForRebuild(AsRect(get_transform()));
    UIComponentBase::OnDisable();
}

// --- queries ---------------------------------------------------------------------------------

float LayoutQueries::QueryMinimum(RectTransform* rect, int32_t axis)
{
    return axis == 0 ? QueryMinimumWidth(rect) : QueryMinimumHeight(rect);
}

float LayoutQueries::QueryPreferred(RectTransform* rect, int32_t axis)
{
    return axis == 0 ? QueryPreferredWidth(rect) : QueryPreferredHeight(rect);
}

float LayoutQueries::QueryFlexible(RectTransform* rect, int32_t axis)
{
    return axis == 0 ? QueryFlexibleWidth(rect) : QueryFlexibleHeight(rect);
}

float LayoutQueries::QueryMinimumWidth(RectTransform* rect)
{
    return QueryProperty(rect, &ILayoutSizeSource::get_widthMinimum, 0);
}

float LayoutQueries::QueryMinimumHeight(RectTransform* rect)
{
    return QueryProperty(rect, &ILayoutSizeSource::get_heightMinimum, 0);
}

float LayoutQueries::QueryPreferredWidth(RectTransform* rect)
{
    return std::max(QueryProperty(rect, &ILayoutSizeSource::get_widthMinimum, 0),
                    QueryProperty(rect, &ILayoutSizeSource::get_widthPreferred, 0));
}

float LayoutQueries::QueryPreferredHeight(RectTransform* rect)
{
    return std::max(QueryProperty(rect, &ILayoutSizeSource::get_heightMinimum, 0),
                    QueryProperty(rect, &ILayoutSizeSource::get_heightPreferred, 0));
}

float LayoutQueries::QueryFlexibleWidth(RectTransform* rect)
{
    return QueryProperty(rect, &ILayoutSizeSource::get_widthFlexible, 0);
}

float LayoutQueries::QueryFlexibleHeight(RectTransform* rect)
{
    return QueryProperty(rect, &ILayoutSizeSource::get_heightFlexible, 0);
}

float LayoutQueries::QueryProperty(RectTransform* rect, SizeSelector selector, float defaultValue)
{
    ILayoutSizeSource* source = nullptr;
    return QueryProperty(rect, selector, defaultValue, source);
}

float LayoutQueries::QueryProperty(RectTransform* rect, SizeSelector selector, float defaultValue, ILayoutSizeSource*& source)
{
    source = nullptr;
    if (!Live(rect))
        return 0;
    List<Component*>* sources = LayoutLists::Take();
    LayoutLists::Collect<ILayoutSizeSource>(rect, sources);
    float best = defaultValue;
    int32_t bestPriority = INT32_MIN;
    for (int32_t i = 0; i < sources->get_Count(); ++i)
    {
        Component* component = sources->get_Item(i);
        if (dynamic_cast<Behaviour*>(component) != nullptr && !LayoutLists::IsActiveBehaviour(component))
            continue;
        auto* candidate = dynamic_cast<ILayoutSizeSource*>(component);
        const int32_t priority = candidate->get_sizePriority();
        if (priority < bestPriority)
            continue;
        const float value = (candidate->*selector)();
        if (value < 0)
            continue;
        if (priority > bestPriority)
        {
            best = value;
            bestPriority = priority;
            source = candidate;
        }
        else if (value > best)
        {
            best = value;
            source = candidate;
        }
    }
    LayoutLists::GiveBack(sources);
    return best;
}

// --- the rebuild job -------------------------------------------------------------------------

void LayoutRebuildJob::EnsureStarted()
{
    if (s_Pool != nullptr)
        return;
    // A pooled job keeps no rect transform alive.
    s_Pool = sr::New<RecyclePool<LayoutRebuildJob>>(nullptr, System::Action<LayoutRebuildJob*>::FromLambda([](LayoutRebuildJob* job) {
        job->m_Root = nullptr;
        job->m_CachedHash = 0;
    }));
    s_ReapplyHandler = RectTransform::ReapplyDrivenProperties::FromLambda([](RectTransform* driven) { MarkForRebuild(driven); });
    RectTransform::add_reapplyDrivenProperties(s_ReapplyHandler);
}

LayoutRebuildJob* LayoutRebuildJob::Take()
{
    EnsureStarted();
    return s_Pool->Take();
}

void LayoutRebuildJob::GiveBack(LayoutRebuildJob* job)
{
    EnsureStarted();
    s_Pool->GiveBack(job);
}

void LayoutRebuildJob::Initialise(RectTransform* root)
{
    m_Root = root;
    m_CachedHash = root != nullptr ? root->GetHashCode() : 0;
}

bool LayoutRebuildJob::Equals(System::Object* other)
{
    auto* job = dynamic_cast<LayoutRebuildJob*>(other);
    if (job == nullptr || m_Root == nullptr || job->m_Root == nullptr)
        return job == this;
    return SedgeEngine::Object::op_Equality(m_Root, job->m_Root);
}

System::String* LayoutRebuildJob::ToString()
{
    const std::string root = Live(m_Root) ? sr::ToUtf8(m_Root->get_name()) : "none";
    return sr::Str(("(Layout Rebuilder for) " + root).c_str());
}

bool LayoutRebuildJob::HasActiveDriver(RectTransform* rect, List<Component*>* scratch)
{
    if (!Live(rect) || !Live(rect->get_gameObject()))
        return false;
    LayoutLists::Collect<ILayoutDriver>(rect, scratch);
    for (int32_t i = 0; i < scratch->get_Count(); ++i)
        if (LayoutLists::IsActiveBehaviour(scratch->get_Item(i)))
            return true;
    return false;
}

void LayoutRebuildJob::MarkForRebuild(RectTransform* rect)
{
    if (!Live(rect) || !Live(rect->get_gameObject()))
        return;
    List<Component*>* scratch = LayoutLists::Take();
    RectTransform* root = rect;
    RectTransform* parent = AsRect(rect->GetParent());
    while (Live(parent) && Live(parent->get_gameObject()))
    {
        LayoutLists::Collect<ILayoutChildDriver>(parent, scratch);
        bool enabled = false;
        for (int32_t i = 0; i < scratch->get_Count() && !enabled; ++i)
            enabled = LayoutLists::IsActiveBehaviour(scratch->get_Item(i));
        if (!enabled)
            break;
        root = parent;
        parent = AsRect(parent->GetParent());
    }
    if (root != rect || HasActiveDriver(root, scratch))
        QueueRoot(root);
    LayoutLists::GiveBack(scratch);
}

void LayoutRebuildJob::QueueRoot(RectTransform* root)
{
    if (!Live(root))
        return;
    LayoutRebuildJob* job = Take();
    job->Initialise(root);
    if (!CanvasRebuildRegistry::TryQueueLayoutRebuild(job))
        GiveBack(job);
}

void LayoutRebuildJob::RebuildNow(RectTransform* root)
{
    LayoutRebuildJob* job = Take();
    job->Initialise(root);
    job->PerformRebuild(RebuildStage::LayoutMain);
    GiveBack(job);
}

void LayoutRebuildJob::PerformRebuild(RebuildStage stage)
{
    if (stage != RebuildStage::LayoutMain)
        return;
    RunSizePass(m_Root, &ILayoutSizeSource::ComputeWidthInputs);
    RunDriverPass(m_Root, &ILayoutDriver::ApplyWidthLayout);
    RunSizePass(m_Root, &ILayoutSizeSource::ComputeHeightInputs);
    RunDriverPass(m_Root, &ILayoutDriver::ApplyHeightLayout);
}

void LayoutRebuildJob::RunSizePass(RectTransform* rect, void (ILayoutSizeSource::*operation)())
{
    if (!Live(rect))
        return;
    List<Component*>* sources = LayoutLists::Take();
    LayoutLists::Collect<ILayoutSizeSource>(rect, sources);
    LayoutLists::DropInactiveBehaviours(sources);
    bool visit = sources->get_Count() != 0;
    if (!visit)
    {
        List<Component*>* drivers = LayoutLists::Take();
        LayoutLists::Collect<ILayoutChildDriver>(rect, drivers);
        visit = drivers->get_Count() != 0;
        LayoutLists::GiveBack(drivers);
    }
    if (visit)
    {
        const int32_t children = rect->get_childCount();
        for (int32_t i = 0; i < children; ++i)
            RunSizePass(AsRect(rect->GetChild(i)), operation);
        for (int32_t i = 0; i < sources->get_Count(); ++i)
            (dynamic_cast<ILayoutSizeSource*>(sources->get_Item(i))->*operation)();
    }
    LayoutLists::GiveBack(sources);
}

void LayoutRebuildJob::RunDriverPass(RectTransform* rect, void (ILayoutDriver::*operation)())
{
    if (!Live(rect))
        return;
    List<Component*>* drivers = LayoutLists::Take();
    LayoutLists::Collect<ILayoutDriver>(rect, drivers);
    LayoutLists::DropInactiveBehaviours(drivers);
    if (drivers->get_Count() != 0)
    {
        for (int32_t i = 0; i < drivers->get_Count(); ++i)
            if (auto* self = dynamic_cast<ILayoutSelfDriver*>(drivers->get_Item(i)))
                (self->*operation)();
        for (int32_t i = 0; i < drivers->get_Count(); ++i)
            if (dynamic_cast<ILayoutSelfDriver*>(drivers->get_Item(i)) == nullptr)
                (dynamic_cast<ILayoutDriver*>(drivers->get_Item(i))->*operation)();
        const int32_t children = rect->get_childCount();
        for (int32_t i = 0; i < children; ++i)
            RunDriverPass(AsRect(rect->GetChild(i)), operation);
    }
    LayoutLists::GiveBack(drivers);
}

void RegisterLayoutCore(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineInterface<ILayoutSizeSource>(image, ns, "ILayoutSizeSource");
    sr::DefineInterface<ILayoutDriver>(image, ns, "ILayoutDriver");
    sr::DefineInterface<ILayoutChildDriver>(image, ns, "ILayoutChildDriver").Interface<ILayoutDriver>();
    sr::DefineInterface<ILayoutSelfDriver>(image, ns, "ILayoutSelfDriver").Interface<ILayoutDriver>();
    sr::DefineInterface<ILayoutExcludable>(image, ns, "ILayoutExcludable");
    using E = LayoutElement;
    sr::DefineClass<E, EventSystems::UIComponentBase>(image, ns, "LayoutElement")
        .Interface<ILayoutSizeSource>()
        .Interface<ILayoutExcludable>()
        .Field("m_Excluded", &E::m_Excluded, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_WidthMinimum", &E::m_WidthMinimum, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HeightMinimum", &E::m_HeightMinimum, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_WidthPreferred", &E::m_WidthPreferred, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HeightPreferred", &E::m_HeightPreferred, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_WidthFlexible", &E::m_WidthFlexible, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_HeightFlexible", &E::m_HeightFlexible, sr::kFieldPrivate).Attribute<SerializeField>()
        .Field("m_SizePriority", &E::m_SizePriority, sr::kFieldPrivate).Attribute<SerializeField>()
        .Method<&E::get_excludedFromLayout>("get_excludedFromLayout")
        .Method<&E::set_excludedFromLayout>("set_excludedFromLayout", {"value"})
        .Method<&E::get_widthMinimum>("get_widthMinimum")
        .Method<&E::set_widthMinimum>("set_widthMinimum", {"value"})
        .Method<&E::get_heightMinimum>("get_heightMinimum")
        .Method<&E::set_heightMinimum>("set_heightMinimum", {"value"})
        .Method<&E::get_widthPreferred>("get_widthPreferred")
        .Method<&E::set_widthPreferred>("set_widthPreferred", {"value"})
        .Method<&E::get_heightPreferred>("get_heightPreferred")
        .Method<&E::set_heightPreferred>("set_heightPreferred", {"value"})
        .Method<&E::get_widthFlexible>("get_widthFlexible")
        .Method<&E::set_widthFlexible>("set_widthFlexible", {"value"})
        .Method<&E::get_heightFlexible>("get_heightFlexible")
        .Method<&E::set_heightFlexible>("set_heightFlexible", {"value"})
        .Method<&E::get_sizePriority>("get_sizePriority")
        .Method<&E::set_sizePriority>("set_sizePriority", {"value"});
    sr::DefineClass<LayoutQueries, System::Object>(image, ns, "LayoutQueries")
        .Method<&LayoutQueries::QueryMinimum>("QueryMinimum", {"rect", "axis"})
        .Method<&LayoutQueries::QueryPreferred>("QueryPreferred", {"rect", "axis"})
        .Method<&LayoutQueries::QueryFlexible>("QueryFlexible", {"rect", "axis"});
    using J = LayoutRebuildJob;
    sr::DefineClass<J, System::Object>(image, ns, "LayoutRebuildJob")
        .Interface<IRebuildTarget>()
        .Field("m_Root", &J::m_Root, sr::kFieldPrivate)
        .Field("m_CachedHash", &J::m_CachedHash, sr::kFieldPrivate)
        .StaticField("s_Pool", &J::s_Pool, sr::kFieldPrivate)
        .StaticField("s_ReapplyHandler", &J::s_ReapplyHandler, sr::kFieldPrivate)
        .Method<&J::MarkForRebuild>("MarkForRebuild", {"rect"})
        .Method<&J::RebuildNow>("RebuildNow", {"root"});
}
}  // namespace SedgeEngine::UI
