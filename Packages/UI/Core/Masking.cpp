/*
 * Counts the working masks above a UI graphic and turns that depth into stencil materials, and
 * also ties graphics to a rectangular clip parent. A mask that changes sends RefreshStencil to the
 * active objects below it; a graphic then drops its test material, marks itself dirty and recounts
 * its depth on the next FilterMaterial call. Mask writes its own bit and hands the renderer a pop
 * material that removes it again. Both sides count with StencilDepthOf up to the same sort root
 * canvas, which keeps the bits written and the bits tested in step. Materials come from a shared
 * cache, so an Acquire needs a matching Release.
 */
#include "Packages/UI/Core/Masking.h"

#include <algorithm>

#include "Packages/UI/Core/RectClipping.h"

#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine::UI
{
namespace
{
using EventSystems::EventDispatch;

// Asks the engine object's own conversion to bool instead of comparing the pointer with null.
bool Live(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// Yields null when the object has no component of that type, since dynamic_cast passes a null
// through; callers check the result with Live.
template<class T>
T* FirstOn(Component* c)
{
    return dynamic_cast<T*>(c->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// Depth-first walk that refreshes stencil users on active objects. An inactive object ends the
// walk for its whole subtree, while `skip` loses just its own components and its children are
// still visited.
void NotifyBelow(Transform* t, Transform* skip)
{
    if (!t->get_gameObject()->get_activeInHierarchy())
        return;
    if (t != skip)
    {
        List<Component*>* components = EventDispatch::TakeComponentList();
        t->GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
        for (int32_t i = 0; i < components->get_Count(); ++i)
            if (auto* user = dynamic_cast<IStencilUser*>(components->get_Item(i)))
                user->RefreshStencil();
        // The borrowed list goes back before the recursion, so a deep hierarchy does not hold one
        // list per level.
        EventDispatch::GiveBack(components);
    }
    for (int32_t i = 0; i < t->get_childCount(); ++i)
        NotifyBelow(t->GetChild(i), skip);
}
}  // namespace

// --- hierarchy queries ---------------------------------------------------------------------

void MaskQueries::NotifyStencilChanged(Component* mask)
{
    NotifyBelow(mask->get_transform(), mask->get_transform());
}

// Climbs from `start` itself and returns null when no active canvas is found. StencilDepthOf then
// gets a null `stopAt` and counts up to the top of the hierarchy.
Transform* MaskQueries::FindSortRootCanvas(Transform* start)
{
    Canvas* outermost = nullptr;
    for (Transform* t = start; Live(t); t = t->GetParent())
    {
        if (!t->get_gameObject()->get_activeInHierarchy())
            continue;
        auto* canvas = FirstOn<Canvas>(t);
        if (!Live(canvas))
            continue;
        if (canvas->get_overrideSorting())
            return canvas->get_transform();
        // Overwritten at each canvas further up, so the last one kept is the outermost.
        outermost = canvas;
    }
    return outermost != nullptr ? outermost->get_transform() : nullptr;
}

// Masks on `transform` itself are not counted, which lets a mask use the result as the index of
// its own bit. With working masks on the parent and on `stopAt` two levels higher, the result is
// 2.
int32_t MaskQueries::StencilDepthOf(Transform* transform, Transform* stopAt)
{
    // Without this test the climb would start above `stopAt`, never meet it, and count masks
    // outside the sort root.
    if (SedgeEngine::Object::op_Equality(transform, stopAt))
        return 0;
    int32_t depth = 0;
    List<Component*>* masks = EventDispatch::TakeComponentList();
    for (Transform* t = transform->GetParent(); Live(t); t = t->GetParent())
    {
        t->GetComponents(sr::TypeObjectOf(sr::ClassOf<Mask>()), masks);
        for (int32_t i = 0; i < masks->get_Count(); ++i)
        {
            auto* mask = dynamic_cast<Mask*>(masks->get_Item(i));
            // IsMasking comes first because it proves the graphic is live before the graphic is
            // dereferenced. A mask whose graphic is not operational adds no level.
            if (mask != nullptr && mask->IsMasking() && mask->get_maskGraphic()->IsOperational())
            {
                ++depth;
                // One object adds at most one level, however many masks it holds.
                break;
            }
        }
        // Tested after counting, so a mask on `stopAt` is included. Leaving by break rather than
        // return lets the borrowed list be given back.
        if (SedgeEngine::Object::op_Equality(t, stopAt))
            break;
    }
    EventDispatch::GiveBack(masks);
    return depth;
}

bool MaskQueries::IsSelfOrAncestor(Transform* ancestor, Transform* child)
{
    if (!Live(ancestor) || !Live(child))
        return false;
    for (Transform* t = child; Live(t); t = t->GetParent())
        if (SedgeEngine::Object::op_Equality(t, ancestor))
            return true;
    return false;
}

// --- clippable graphic ---------------------------------------------------------------------

void ClippableGraphic::set_maskingEnabled(bool value)
{
    // FilterMaterial reads this flag only while m_RecomputeStencil is set, so a change has to
    // raise that as well as mark the material dirty.
    if (value == m_MaskingEnabled)
        return;
    m_MaskingEnabled = value;
    m_RecomputeStencil = true;
    MarkMaterialDirty();
}

bool ClippableGraphic::HasMaskHere()
{
    return Live(FirstOn<Mask>(this));
}

// Returns a material that draws only where the masks above have set their bits, or `baseMaterial`
// when there are none. The depth is cached, so whatever changes the hierarchy or a mask must set
// m_RecomputeStencil before the next call.
Material* ClippableGraphic::FilterMaterial(Material* baseMaterial)
{
    if (m_RecomputeStencil)
    {
        Transform* root = MaskQueries::FindSortRootCanvas(get_transform());
        m_StencilDepth = m_MaskingEnabled ? MaskQueries::StencilDepthOf(get_transform(), root) : 0;
        m_RecomputeStencil = false;
    }
    auto* ownMask = FirstOn<Mask>(this);
    // At depth 2, bits is (1 << 2) - 1 = 3, so a pixel passes when both low bits are set. A
    // graphic that carries an operational Mask is left out, because Mask::FilterMaterial does the
    // testing and the writing for it.
    if (m_StencilDepth > 0 && (!Live(ownMask) || !ownMask->IsOperational()))
    {
        // Test every bit of the masks above without writing any.
        const int32_t bits = (1 << m_StencilDepth) - 1;
        Material* test = StencilMaterialCache::Acquire(
            baseMaterial, bits, StencilOp::kKeep, StencilCompare::kEqual, ColorWrite::kAll, bits, 0);
        StencilMaterialCache::Release(m_StencilMaterial);
        m_StencilMaterial = test;
        return test;
    }
    // No longer masked: give back the test material so its variant does not outlive its use.
    StencilMaterialCache::Release(m_StencilMaterial);
    m_StencilMaterial = nullptr;
    return baseMaterial;
}

void ClippableGraphic::RefreshStencil()
{
    StencilMaterialCache::Release(m_StencilMaterial);
    m_StencilMaterial = nullptr;
    m_RecomputeStencil = true;
    MarkMaterialDirty();
}

void ClippableGraphic::ApplyClipRect(Rect clip, bool valid)
{
    CanvasRenderer* renderer = get_canvasRenderer();
    if (valid)
        renderer->EnableRectClipping(clip);
    else
        renderer->DisableRectClipping();
}

// An invalid clip rect culls the graphic outright. Otherwise the overlap test needs `clip` in root
// canvas space, the space RectInRootCanvas returns.
void ClippableGraphic::CullToClipRect(Rect clip, bool valid)
{
    SetCulled(!valid || !clip.Overlaps(RectInRootCanvas(), true));
}

ClippableGraphic::ClippableGraphic()
{
    m_OnCullChanged = sr::New<CullChangedEvent>();
}

void ClippableGraphic::SetCulled(bool cull)
{
    CanvasRenderer* renderer = get_canvasRenderer();
    // Stops here when nothing changes, so the event and the profiler marker mark real transitions.
    if (renderer->get_cull() == cull)
        return;
    renderer->set_cull(cull);
    UISystemProfilerApi::AddMarker(sr::Str("Graphic.OnCullingChanged"), this);
    // The constructor creates the event, but set_onCullChanged can replace it with null.
    if (m_OnCullChanged != nullptr)
        m_OnCullChanged->Invoke(cull);
    OnCullingChanged();
}

// Takes the smallest upright box around the four transformed corners, so a rotated graphic gives a
// box larger than itself. Without a live canvas the result stays in world space. The corner buffer
// is made once and overwritten on each call.
Rect ClippableGraphic::RectInRootCanvas()
{
    if (m_CornerBuffer == nullptr)
        m_CornerBuffer = sr::Array<Vector3>::New(4);
    get_rectTransform()->GetWorldCorners(m_CornerBuffer);
    Vector3* corners = m_CornerBuffer->data();
    if (Canvas* canvas = get_owningCanvas(); Live(canvas))
    {
        const Matrix4x4 toRoot = canvas->get_rootCanvas()->get_transform()->get_worldToLocalMatrix();
        for (int32_t i = 0; i < 4; ++i)
            corners[i] = toRoot.MultiplyPoint(corners[i]);
    }
    float xMin = corners[0].x, yMin = corners[0].y, xMax = xMin, yMax = yMin;
    for (int32_t i = 1; i < 4; ++i)
    {
        xMin = std::min(xMin, corners[i].x);
        yMin = std::min(yMin, corners[i].y);
        xMax = std::max(xMax, corners[i].x);
        yMax = std::max(yMax, corners[i].y);
    }
    return Rect::MinMaxRect(xMin, yMin, xMax, yMax);
}

// Moves this graphic from its old clip parent to the current one. With masking off or the graphic
// not operational the new parent is null, which only detaches.
void ClippableGraphic::SyncClipParent()
{
    RectMask2D* newParent = m_MaskingEnabled && IsOperational() ? ClipQueries::ClipParentFor(this) : nullptr;
    // A null `newParent` differs from a live m_ClipParent, so the first test succeeds and the null
    // is never dereferenced.
    if (Live(m_ClipParent) && (newParent != m_ClipParent || !newParent->IsOperational()))
    {
        m_ClipParent->RemoveClipTarget(this);
        // The old parent will no longer update the cull state, so a graphic it had culled would
        // stay hidden without this.
        SetCulled(false);
    }
    if (Live(newParent) && newParent->IsOperational())
        newParent->AddClipTarget(this);
    m_ClipParent = newParent;
}

void ClippableGraphic::OnEnable()
{
    Graphic::OnEnable();
    m_RecomputeStencil = true;
    SyncClipParent();
    MarkMaterialDirty();
    // StencilDepthOf counts a mask only while its graphic is operational, so enabling this graphic
    // can change the depth of everything below.
    if (HasMaskHere())
        MaskQueries::NotifyStencilChanged(this);
}

void ClippableGraphic::OnDisable()
{
    Graphic::OnDisable();
    m_RecomputeStencil = true;
    MarkMaterialDirty();
    SyncClipParent();
    // Gives back the test material and clears the pointer, so a later RefreshStencil or
    // FilterMaterial does not release it a second time.
    StencilMaterialCache::Release(m_StencilMaterial);
    m_StencilMaterial = nullptr;
    if (HasMaskHere())
        MaskQueries::NotifyStencilChanged(this);
}

void ClippableGraphic::OnTransformParentChanged()
{
    Graphic::OnTransformParentChanged();
    // A disabled graphic can skip this, since OnEnable performs the same three steps.
    if (!get_isActiveAndEnabled())
        return;
    m_RecomputeStencil = true;
    SyncClipParent();
    MarkMaterialDirty();
}

void ClippableGraphic::OnCanvasHierarchyChanged()
{
    Graphic::OnCanvasHierarchyChanged();
    if (!get_isActiveAndEnabled())
        return;
    m_RecomputeStencil = true;
    SyncClipParent();
    MarkMaterialDirty();
}

// --- mask ----------------------------------------------------------------------------------

RectTransform* Mask::get_rectTransform()
{
    if (m_CachedRectTransform == nullptr)
        m_CachedRectTransform = FirstOn<RectTransform>(this);
    return m_CachedRectTransform;
}

Graphic* Mask::get_maskGraphic()
{
    if (m_MaskGraphic == nullptr)
        m_MaskGraphic = FirstOn<Graphic>(this);
    return m_MaskGraphic;
}

void Mask::set_drawMaskGraphic(bool value)
{
    if (value == m_DrawMaskGraphic)
        return;
    m_DrawMaskGraphic = value;
    if (Live(get_maskGraphic()))
        get_maskGraphic()->MarkMaterialDirty();
}

bool Mask::IsMasking()
{
    return IsOperational() && Live(get_maskGraphic());
}

// A disabled mask accepts every point, so it does not block raycasts.
bool Mask::AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera)
{
    if (!get_isActiveAndEnabled())
        return true;
    return RectTransformUtility::RectangleContainsScreenPoint(get_rectTransform(), screenPoint, viewCamera);
}

// Builds a pair of materials: one sets this mask's bit while its graphic draws, the other, run as
// the pop material, takes the bit away again.
Material* Mask::FilterMaterial(Material* baseMaterial)
{
    if (!IsMasking())
        return baseMaterial;
    Transform* root = MaskQueries::FindSortRootCanvas(get_transform());
    const int32_t depth = MaskQueries::StencilDepthOf(get_transform(), root);
    // The deepest usable depth is 7, where the bit is 128 and the full reference value is 255.
    if (depth >= kMaxDepth)
    {
        Debug::LogWarning(sr::Str("Masks nest deeper than eight levels here; this one does not mask."), get_gameObject());
        return baseMaterial;
    }
    const int32_t bit = 1 << depth;
    // With colour writes off the graphic is invisible but still stamps its shape into the stencil.
    const int32_t colorMask = m_DrawMaskGraphic ? ColorWrite::kAll : ColorWrite::kNone;
    Material* write;
    Material* clear;
    CanvasRenderer* renderer = get_maskGraphic()->get_canvasRenderer();
    // With no mask above there is nothing to test, so the write always passes and the pop simply
    // zeroes.
    if (depth == 0)
    {
        write = StencilMaterialCache::Acquire(baseMaterial, 1, StencilOp::kReplace, StencilCompare::kAlways, colorMask);
        clear = StencilMaterialCache::Acquire(
            baseMaterial, 1, StencilOp::kZero, StencilCompare::kAlways, ColorWrite::kNone);
    }
    else
    {
        // At depth 2, bit is 4 and bit - 1 is 3. The write passes where the low bits equal 3 and
        // stores 7; the pop passes on the same low bits and stores 3, removing this level and
        // keeping its parents.
        write = StencilMaterialCache::Acquire(baseMaterial, bit | (bit - 1), StencilOp::kReplace,
            StencilCompare::kEqual, colorMask, bit - 1, bit | (bit - 1));
        renderer->set_hasPopInstruction(true);
        clear = StencilMaterialCache::Acquire(baseMaterial, bit - 1, StencilOp::kReplace, StencilCompare::kEqual,
            ColorWrite::kNone, bit - 1, bit | (bit - 1));
    }
    // Acquire before releasing, so an unchanged variant is not destroyed and made again.
    StencilMaterialCache::Release(m_WriteMaterial);
    m_WriteMaterial = write;
    StencilMaterialCache::Release(m_ClearMaterial);
    m_ClearMaterial = clear;
    renderer->set_popMaterialCount(1);
    renderer->SetPopMaterial(m_ClearMaterial, 0);
    return m_WriteMaterial;
}

void Mask::ReleaseMaterials()
{
    StencilMaterialCache::Release(m_WriteMaterial);
    m_WriteMaterial = nullptr;
    StencilMaterialCache::Release(m_ClearMaterial);
    m_ClearMaterial = nullptr;
}

void Mask::OnEnable()
{
    if (Graphic* graphic = get_maskGraphic(); Live(graphic))
    {
        graphic->get_canvasRenderer()->set_hasPopInstruction(true);
        graphic->MarkMaterialDirty();
    }
    MaskQueries::NotifyStencilChanged(this);
}

// The pop count drops to 0 before ReleaseMaterials gives back the clear material the renderer was
// using. The objects below are notified last, so they recount without this mask.
void Mask::OnDisable()
{
    if (Graphic* graphic = get_maskGraphic(); Live(graphic))
    {
        graphic->MarkMaterialDirty();
        graphic->get_canvasRenderer()->set_hasPopInstruction(false);
        graphic->get_canvasRenderer()->set_popMaterialCount(0);
    }
    ReleaseMaterials();
    MaskQueries::NotifyStencilChanged(this);
}

// The interface lists given here mirror the C++ base classes, so a change to one needs the same
// change in the other.
void RegisterMasking(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineInterface<IStencilUser>(image, ns, "IStencilUser");
    sr::DefineInterface<IClipTarget>(image, ns, "IClipTarget");
    sr::DefineClass<CullChangedEvent, Events::SedgeEvent<bool>>(image, ns, "CullChangedEvent");
    using C = ClippableGraphic;
    sr::DefineClass<C, Graphic>(image, ns, "ClippableGraphic")
        .Flags(sr::kClassAbstract)
        .Interface<IStencilUser>()
        .Interface<IMaterialFilter>()
        .Interface<IClipTarget>()
        .Field("m_RecomputeStencil", &C::m_RecomputeStencil, sr::kFieldPrivate)
        .Field("m_StencilMaterial", &C::m_StencilMaterial, sr::kFieldPrivate)
        .Field("m_MaskingEnabled", &C::m_MaskingEnabled, sr::kFieldPrivate)
        .Field("m_StencilDepth", &C::m_StencilDepth, sr::kFieldPrivate)
        .Field("m_ClipParent", &C::m_ClipParent, sr::kFieldPrivate)
        .Field("m_CornerBuffer", &C::m_CornerBuffer, sr::kFieldPrivate)
        .Field("m_OnCullChanged", &C::m_OnCullChanged, sr::kFieldPrivate)
        .Method<&C::get_onCullChanged>("get_onCullChanged")
        .Method<&C::set_onCullChanged>("set_onCullChanged", {"value"});
    sr::DefineClass<Mask, EventSystems::UIComponentBase>(image, ns, "Mask")
        .Interface<IRaycastGate>()
        .Interface<IMaterialFilter>()
        .Field("m_CachedRectTransform", &Mask::m_CachedRectTransform, sr::kFieldPrivate)
        .Field("m_DrawMaskGraphic", &Mask::m_DrawMaskGraphic, sr::kFieldPrivate)
        .Field("m_MaskGraphic", &Mask::m_MaskGraphic, sr::kFieldPrivate)
        .Field("m_WriteMaterial", &Mask::m_WriteMaterial, sr::kFieldPrivate)
        .Field("m_ClearMaterial", &Mask::m_ClearMaterial, sr::kFieldPrivate);
    sr::DefineClass<MaskQueries, System::Object>(image, ns, "MaskQueries");
}
}  // namespace SedgeEngine::UI
