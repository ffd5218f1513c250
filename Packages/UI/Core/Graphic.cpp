/*
 * Turns UI elements into a mesh, a material and a texture on their canvas renderer, doing the work
 * in the rebuild pass instead of at the moment of change. Setters and engine messages set dirty
 * flags and queue the element; the registry later calls PerformRebuild, which pushes just the
 * flagged parts. Mesh building goes through one static mesh and one static vertex helper shared by
 * all elements, so their contents last only until the next build. A table files each element under
 * its canvas, and the enable, disable and hierarchy handlers keep that table in step with the
 * cached canvas. Raycast gating and tint fades work apart from the rebuild.
 */
#include "Packages/UI/Core/Graphic.h"

#include "ScriptAPI/CoreModule/Attributes.h"

namespace SedgeEngine::UI
{
namespace
{
// The engine's own object test, used before dereferencing engine objects and to decide whether a
// cached one has to be fetched again.
bool Live(Object* o) { return Object::op_Implicit(o); }

template<class T>
T* FirstOn(Component* c)
{
    // The lookup is made with T's own class, which is what justifies the unchecked cast.
    return static_cast<T*>(c->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// A delegate with no subscribers is null, so it cannot be invoked directly.
void InvokeListeners(System::Action<>* listeners)
{
    if (listeners != nullptr)
        listeners->Invoke();
}
}  // namespace

// A new element is opaque white, receives raycasts and builds through BuildMeshDirect.
Graphic::Graphic()
{
    m_Tint = Color {1, 1, 1, 1};
    m_ReceivesRaycasts = true;
    m_FillsMeshDirectly = true;
    m_TintFader = sr::New<TweenDriver<ColorTween>>();
    // The fader is bound to its owner here, before FadeTintTo can run it.
    m_TintFader->Bind(this);
}

Material* Graphic::SharedDefaultMaterial()
{
    // Tested for liveness on each call, so a material that has gone is fetched again.
    if (!Live(s_SharedDefaultMaterial))
        s_SharedDefaultMaterial = Canvas::GetDefaultCanvasMaterial();
    return s_SharedDefaultMaterial;
}

// One helper serves every element, so it may still hold the previous element's vertices; whoever
// fills it has to clear it first.
VertexHelper* Graphic::SharedVertexHelper()
{
    if (s_SharedVertexHelper == nullptr)
        s_SharedVertexHelper = sr::New<VertexHelper>();
    return s_SharedVertexHelper;
}

// A scratch mesh, recreated if it is no longer live. An element fills it and hands it to its
// renderer straight away, because the next element overwrites it.
Mesh* Graphic::SharedWorkMesh()
{
    if (!Live(s_SharedWorkMesh))
    {
        s_SharedWorkMesh = sr::New<Mesh>(ScriptConstruct {});
        s_SharedWorkMesh->set_name(sr::Str("Shared UI Mesh"));
        // Keeps the scratch mesh out of saved scenes, as no scene owns it.
        s_SharedWorkMesh->set_hideFlags(HideFlags::HideAndDontSave);
    }
    return s_SharedWorkMesh;
}

void Graphic::set_tint(Color value)
{
    // An exact comparison, so assigning the same colour costs no rebuild.
    if (value.r == m_Tint.r && value.g == m_Tint.g && value.b == m_Tint.b && value.a == m_Tint.a)
        return;
    m_Tint = value;
    // The tint is written into vertex colours by OnPopulateMesh, so it is the geometry that needs
    // rebuilding, not the material.
    MarkGeometryDirty();
}

void Graphic::MarkAllDirty()
{
    // The skip flags work once: the call that finds one set clears it and skips that part, and the
    // next call marks it as usual. Geometry has no such flag.
    if (m_SkipLayoutDirtyOnce)
        m_SkipLayoutDirtyOnce = false;
    else
        MarkLayoutDirty();
    if (m_SkipMaterialDirtyOnce)
        m_SkipMaterialDirtyOnce = false;
    else
        MarkMaterialDirty();
    MarkGeometryDirty();
}

// Only tells the listeners; unlike the two marks below, it sets no flag and queues nothing.
void Graphic::MarkLayoutDirty()
{
    if (!IsOperational())
        return;
    InvokeListeners(m_LayoutDirtyListeners);
}

void Graphic::MarkGeometryDirty()
{
    // A change made while the element is not operational is not recorded. OnEnable makes up for it
    // by marking everything.
    if (!IsOperational())
        return;
    // The flag tells PerformRebuild what to push, since geometry and material share the same
    // queue.
    m_GeometryDirty = true;
    CanvasRebuildRegistry::QueueGraphicRebuild(this);
    InvokeListeners(m_GeometryDirtyListeners);
}

void Graphic::MarkMaterialDirty()
{
    if (!IsOperational())
        return;
    m_MaterialDirty = true;
    CanvasRebuildRegistry::QueueGraphicRebuild(this);
    InvokeListeners(m_MaterialDirtyListeners);
}

Material* Graphic::get_baseMaterial()
{
    // The custom material wins while it is live; otherwise the fallback is used.
    return Live(m_CustomMaterial) ? m_CustomMaterial : get_fallbackMaterial();
}

void Graphic::set_baseMaterial(Material* value)
{
    if (Object::op_Equality(value, m_CustomMaterial))
        return;
    m_CustomMaterial = value;
    MarkMaterialDirty();
}

// Passes the base material through each filter on this object in component order, so a later
// filter receives the result of the earlier one.
Material* Graphic::get_renderMaterial()
{
    Material* material = get_baseMaterial();
    // The list is borrowed and has to be returned with GiveBack on every path out.
    List<Component*>* components = EventSystems::EventDispatch::TakeComponentList();
    GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
    for (int32_t i = 0; i < components->get_Count(); ++i)
        if (auto* filter = dynamic_cast<IMaterialFilter*>(components->get_Item(i)))
            material = filter->FilterMaterial(material);
    EventSystems::EventDispatch::GiveBack(components);
    return material;
}

// PerformRebuild leaves a culled element's dirty flags set, and its turn in the queue is then
// spent. Queueing it again when it becomes visible gets the pending work done.
void Graphic::OnCullingChanged()
{
    CanvasRenderer* renderer = get_canvasRenderer();
    if (Live(renderer) && !renderer->get_cull() && (m_GeometryDirty || m_MaterialDirty))
        CanvasRebuildRegistry::QueueGraphicRebuild(this);
}

void Graphic::PerformRebuild(RebuildStage stage)
{
    CanvasRenderer* renderer = get_canvasRenderer();
    // Only RenderPrepare does work; the layout stages and RenderLate fall through here. Returning
    // before the flags are touched is what keeps the work pending for a culled element.
    if (!Live(renderer) || renderer->get_cull() || stage != RebuildStage::RenderPrepare)
        return;
    if (m_GeometryDirty)
    {
        PushGeometry();
        // Cleared only once the push has returned, so an interrupted push stays pending.
        m_GeometryDirty = false;
    }
    if (m_MaterialDirty)
    {
        PushMaterial();
        m_MaterialDirty = false;
    }
}

void Graphic::PushMaterial()
{
    if (!IsOperational())
        return;
    CanvasRenderer* renderer = get_canvasRenderer();
    // Slot 0 has to exist before it is assigned. The count is forced to exactly 1, whereas the
    // renderer's material-and-texture overload keeps a larger count.
    renderer->set_materialCount(1);
    renderer->SetMaterial(get_renderMaterial(), 0);
    renderer->SetTexture(get_drawTexture());
}

void Graphic::PushGeometry()
{
    if (m_FillsMeshDirectly)
        BuildMeshDirect();
    else
        BuildMeshViaHelper();
}

namespace
{
bool HasDrawableRect(RectTransform* rect)
{
    if (!Object::op_Implicit(rect))
        return false;
    const Rect r = rect->get_rect();
    // Zero sizes pass and give a flat quad; a negative width or height makes the builders produce
    // an empty mesh.
    return r.m_Width >= 0 && r.m_Height >= 0;
}
}  // namespace

// Modifiers edit the vertex helper here, and the mesh is written once afterwards.
void Graphic::BuildMeshViaHelper()
{
    VertexHelper* helper = SharedVertexHelper();
    if (HasDrawableRect(get_rectTransform()))
        OnPopulateMesh(helper);
    else
        helper->ClearStreams();
    // Modifiers run even if the helper was just emptied, so they have to cope with zero vertices.
    List<Component*>* components = EventSystems::EventDispatch::TakeComponentList();
    GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
    for (int32_t i = 0; i < components->get_Count(); ++i)
        if (auto* modifier = dynamic_cast<IMeshModifier*>(components->get_Item(i)))
            modifier->ModifyMesh(helper);
    EventSystems::EventDispatch::GiveBack(components);
    helper->CopyToMesh(SharedWorkMesh());
    get_canvasRenderer()->SetMesh(SharedWorkMesh());
}

// Fills the mesh first and lets the modifiers edit the mesh itself, where BuildMeshViaHelper has
// them edit the helper.
void Graphic::BuildMeshDirect()
{
    Mesh* mesh = SharedWorkMesh();
    if (HasDrawableRect(get_rectTransform()))
        OnPopulateMesh(mesh);
    else
        mesh->Clear();
    List<Component*>* components = EventSystems::EventDispatch::TakeComponentList();
    // Asks for modifiers by their interface, so each entry is expected to convert and a failed
    // cast is an error, not something to skip.
    GetComponents(sr::TypeObjectOf(sr::ClassOf<IMeshModifier>()), components);
    for (int32_t i = 0; i < components->get_Count(); ++i)
    {
        auto* modifier = dynamic_cast<IMeshModifier*>(components->get_Item(i));
        if (modifier == nullptr)
        {
            // Returned before raising, because control does not come back to the GiveBack after
            // the loop.
            EventSystems::EventDispatch::GiveBack(components);
            sr::Raise<System::InvalidCastException>("Specified cast is not valid.");
        }
        modifier->ModifyMesh(mesh);
    }
    EventSystems::EventDispatch::GiveBack(components);
    get_canvasRenderer()->SetMesh(mesh);
}

// Adapts the mesh form to the helper form, so a type that overrides only the helper form still
// works with BuildMeshDirect.
void Graphic::OnPopulateMesh(Mesh* mesh)
{
    OnPopulateMesh(SharedVertexHelper());
    SharedVertexHelper()->CopyToMesh(mesh);
}

// Builds one quad over the rect. With x min -50, y min -25, width 100 and height 50, the corners
// are (-50, -25), (-50, 25), (50, 25) and (50, -25), with texture coordinates running from 0 to 1.
void Graphic::OnPopulateMesh(VertexHelper* helper)
{
    const Rect r = PixelSnappedRect();
    const float left = r.m_XMin, bottom = r.m_YMin, right = r.m_XMin + r.m_Width, top = r.m_YMin + r.m_Height;
    const Color32 c = Color32::op_Implicit(get_tint());
    // Drops whatever the previous user of the shared helper left; without it the indices 0 to 3
    // below would point at old vertices.
    helper->ClearStreams();
    helper->PushVertex(Vector3 {left, bottom, 0}, c, Vector2 {0, 0});
    helper->PushVertex(Vector3 {left, top, 0}, c, Vector2 {0, 1});
    helper->PushVertex(Vector3 {right, top, 0}, c, Vector2 {1, 1});
    helper->PushVertex(Vector3 {right, bottom, 0}, c, Vector2 {1, 0});
    // The two triangles share the diagonal from vertex 0 to vertex 2 and wind the same way.
    helper->PushTriangle(0, 1, 2);
    helper->PushTriangle(2, 3, 0);
}

int32_t Graphic::get_drawDepth()
{
    CanvasRenderer* renderer = get_canvasRenderer();
    // -1 stands for having no live renderer.
    return Live(renderer) ? renderer->get_absoluteDepth() : -1;
}

RectTransform* Graphic::get_rectTransform()
{
    // A failed lookup leaves the cache null, so it is tried again on the next call.
    if (m_CachedRectTransform == nullptr)
        m_CachedRectTransform = dynamic_cast<RectTransform*>(GetComponent(sr::TypeObjectOf(sr::ClassOf<RectTransform>())));
    return m_CachedRectTransform;
}

CanvasRenderer* Graphic::get_canvasRenderer()
{
    // A plain pointer test: a cached renderer is kept even when it is no longer live, which is why
    // callers check the result with Live.
    if (m_CachedCanvasRenderer == nullptr)
        m_CachedCanvasRenderer = FirstOn<CanvasRenderer>(this);
    return m_CachedCanvasRenderer;
}

Canvas* Graphic::get_owningCanvas()
{
    if (!Live(m_CachedCanvas))
        FindOwningCanvas();
    return m_CachedCanvas;
}

// Walks up from this object and takes the nearest enabled canvas, passing over inactive objects.
// If canvases were met but none was enabled, the cache keeps its earlier value; it is cleared only
// when no canvas was met at all. Callers that need a fresh answer null the cache first.
void Graphic::FindOwningCanvas()
{
    bool any = false;
    for (Transform* t = get_transform(); Live(t); t = t->GetParent())
    {
        if (!t->get_gameObject()->get_activeInHierarchy())
            continue;
        auto* canvas = FirstOn<Canvas>(t);
        if (!Live(canvas))
            continue;
        any = true;
        if (canvas->get_isActiveAndEnabled())
        {
            m_CachedCanvas = canvas;
            return;
        }
    }
    if (!any)
        m_CachedCanvas = nullptr;
}

// Needs a live canvas that is not in world space, has a non-zero scale and asks for pixel-perfect
// drawing.
bool Graphic::SnapsToPixels()
{
    Canvas* canvas = get_owningCanvas();
    constexpr int32_t kWorldSpace = 2;
    return Live(canvas) && canvas->get_renderMode() != kWorldSpace && canvas->get_scaleFactor() != 0 &&
        canvas->get_pixelPerfect();
}

Rect Graphic::PixelSnappedRect()
{
    if (SnapsToPixels())
        return RectTransformUtility::PixelAdjustRect(get_rectTransform(), get_owningCanvas());
    return get_rectTransform()->get_rect();
}

Vector2 Graphic::SnapPointToPixels(Vector2 point)
{
    if (SnapsToPixels())
        return RectTransformUtility::PixelAdjustPoint(point, get_transform(), get_owningCanvas());
    return point;
}

// Walks from this object up through its parents and fails at the first component that refuses the
// point. A disabled or inactive element fails at once.
bool Graphic::PassesRaycastGates(Vector2 screenPoint, Camera* viewCamera)
{
    if (!get_isActiveAndEnabled())
        return false;
    bool continueUp = true;
    bool ignoreParentGroups = false;
    List<Component*>* components = EventSystems::EventDispatch::TakeComponentList();
    for (Transform* t = get_transform(); Live(t); t = continueUp ? t->GetParent() : nullptr)
    {
        t->GetComponents(sr::TypeObjectOf(sr::ClassOf<Component>()), components);
        for (int32_t i = 0; i < components->get_Count(); ++i)
        {
            Component* component = components->get_Item(i);
            // A canvas with its own sorting ends the walk, but only after the remaining components
            // on this object have been asked.
            if (auto* canvas = dynamic_cast<Canvas*>(component); canvas != nullptr && canvas->get_overrideSorting())
                continueUp = false;
            bool accepts = true;
            if (auto* group = dynamic_cast<CanvasGroup*>(component))
            {
                // The first group that ignores its parents is the last one asked.
                if (!ignoreParentGroups)
                {
                    // Read before the group is asked, so the ignoring group still has its say.
                    // With groups A, B and C going upwards and B ignoring its parents, A and B are
                    // asked and C is not; raycast gates further up still are.
                    ignoreParentGroups = group->get_ignoreParentGroups();
                    accepts = group->AcceptsRaycastAt(screenPoint, viewCamera);
                }
            }
            else if (auto* gate = dynamic_cast<IRaycastGate*>(component))
                accepts = gate->AcceptsRaycastAt(screenPoint, viewCamera);
            if (!accepts)
            {
                EventSystems::EventDispatch::GiveBack(components);
                return false;
            }
        }
    }
    EventSystems::EventDispatch::GiveBack(components);
    return true;
}

void Graphic::OnEnable()
{
    // The canvas has to be found first, since the table files the element under it.
    FindOwningCanvas();
    CanvasGraphicTable::AddGraphic(get_owningCanvas(), this);
    if (s_FallbackTexture == nullptr)
        s_FallbackTexture = Texture2D::get_whiteTexture();
    // Comes last and covers any changes dropped while the element was not operational.
    MarkAllDirty();
}

// Undoes OnEnable: leaves the table, leaves the rebuild queue and empties the renderer so that
// nothing stays drawn.
void Graphic::OnDisable()
{
    CanvasGraphicTable::RemoveGraphic(get_owningCanvas(), this);
    CanvasRebuildRegistry::DequeueTarget(this);
    if (Live(get_canvasRenderer()))
        get_canvasRenderer()->Clear();
}

void Graphic::OnRectTransformDimensionsChange()
{
    if (!get_gameObject()->get_activeInHierarchy())
        return;
    MarkGeometryDirty();
    // Size changes made by the layout pass need new geometry, but reporting them as layout changes
    // would ask for layout again from inside it.
    if (!CanvasRebuildRegistry::IsLayoutPassRunning())
        MarkLayoutDirty();
}

// Must happen before the move, while the owning canvas is still the one this element is filed
// under.
void Graphic::OnBeforeTransformParentChanged()
{
    CanvasGraphicTable::RemoveGraphic(get_owningCanvas(), this);
}

void Graphic::OnTransformParentChanged()
{
    // Nulled first because FindOwningCanvas can leave an old value in place.
    m_CachedCanvas = nullptr;
    if (!IsOperational())
        return;
    FindOwningCanvas();
    CanvasGraphicTable::AddGraphic(get_owningCanvas(), this);
    MarkAllDirty();
}

void Graphic::OnCanvasHierarchyChanged()
{
    // Remembered so the element can be taken out of the old canvas's list after the cache has
    // moved on. If the canvas turns out to be the same, the table is left alone.
    Canvas* remembered = m_CachedCanvas;
    m_CachedCanvas = nullptr;
    if (!IsOperational())
        return;
    FindOwningCanvas();
    if (Object::op_Inequality(m_CachedCanvas, remembered))
    {
        CanvasGraphicTable::RemoveGraphic(remembered, this);
        if (IsOperational())
            CanvasGraphicTable::AddGraphic(get_owningCanvas(), this);
    }
}

// --- the table ----------------------------------------------------------------------------

CanvasGraphicTable::CanvasGraphicTable()
{
    m_ByCanvas = sr::New<System::Collections::Generic::Dictionary<Canvas*, IndexedObjects*>>();
}

CanvasGraphicTable* CanvasGraphicTable::get_Shared()
{
    // Both statics are created together, so s_NoGraphics is valid only after a call to this
    // method.
    if (s_Shared == nullptr)
    {
        s_Shared = sr::New<CanvasGraphicTable>();
        s_NoGraphics = sr::New<IndexedObjects>();
    }
    return s_Shared;
}

// Does nothing without a live canvas. Adding the same element twice keeps one entry, so the enable
// and parent-change handlers can both call it.
void CanvasGraphicTable::AddGraphic(Canvas* canvas, Graphic* graphic)
{
    if (!SedgeEngine::Object::op_Implicit(canvas))
        return;
    auto* map = get_Shared()->m_ByCanvas;
    // Tested with ContainsKey first, because reading a missing key from the dictionary raises an
    // exception.
    IndexedObjects* list = map->ContainsKey(canvas) ? map->get_Item(canvas) : nullptr;
    if (list == nullptr)
    {
        list = sr::New<IndexedObjects>();
        map->set_Item(canvas, list);
    }
    list->AddUnique(graphic);
}

void CanvasGraphicTable::RemoveGraphic(Canvas* canvas, Graphic* graphic)
{
    if (!SedgeEngine::Object::op_Implicit(canvas))
        return;
    auto* map = get_Shared()->m_ByCanvas;
    if (!map->ContainsKey(canvas))
        return;
    IndexedObjects* list = map->get_Item(canvas);
    list->Remove(graphic);
    // An emptied list is dropped together with its key, so the map does not keep holding canvases
    // without elements.
    if (list->get_Count() == 0)
        map->Remove(canvas);
}

// Returns the table's own list, not a copy, so it changes as elements come and go. A canvas
// without elements gets the one shared empty list, which callers must not add to.
IndexedObjects* CanvasGraphicTable::GraphicsOf(Canvas* canvas)
{
    auto* map = get_Shared()->m_ByCanvas;
    return canvas != nullptr && map->ContainsKey(canvas) ? map->get_Item(canvas) : s_NoGraphics;
}

// Fades the renderer's colour and leaves m_Tint alone, so no geometry rebuild is needed. With
// neither channel group selected there is nothing to fade.
void Graphic::FadeTintTo(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB)
{
    CanvasRenderer* renderer = get_canvasRenderer();
    if (!Object::op_Implicit(renderer) || (!useRGB && !useAlpha))
        return;
    const Color current = renderer->GetColor();
    // Compares all four channels even when only some are to be faded. Already being at the target
    // also stops a fade that is still running.
    if (current.r == target.r && current.g == target.g && current.b == target.b && current.a == target.a)
    {
        m_TintFader->Halt();
        return;
    }
    ColorTween tween {};
    tween.m_Seconds = duration;
    // Starts from the colour currently shown, so a new fade replacing one halfway through does not
    // jump.
    tween.m_From = current;
    tween.m_To = target;
    tween.Listen(Events::EventAction<Color>::New<&CanvasRenderer::SetColor>(renderer));
    tween.m_RealTime = ignoreTimeScale;
    // Both false was ruled out above, so the last branch means alpha alone.
    tween.m_Channels = useRGB && useAlpha ? ColorTweenChannels::AllChannels
        : useRGB                          ? ColorTweenChannels::ColourChannels
                                          : ColorTweenChannels::AlphaChannel;
    m_TintFader->Run(tween);
}

void RegisterGraphic(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineInterface<IMaterialFilter>(image, ns, "IMaterialFilter");
    sr::DefineInterface<IRaycastGate>(image, ns, "IRaycastGate");
    using G = Graphic;
    // Attributes apply to the field named just before them. The material, tint and raycast flag
    // are serialized, so their field names are part of saved data; the material is also accepted
    // under "m_Mat". The remaining fields are caches, listeners and the fader, rebuilt or attached
    // at run time.
    sr::DefineClass<G, EventSystems::UIComponentBase>(image, ns, "Graphic")
        .Flags(sr::kClassAbstract)
        .Interface<IRebuildTarget>()
        .Field("m_CustomMaterial", &G::m_CustomMaterial, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("m_Mat")
        .Field("m_Tint", &G::m_Tint, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_ReceivesRaycasts", &G::m_ReceivesRaycasts, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_CachedRectTransform", &G::m_CachedRectTransform, sr::kFieldPrivate)
        .Field("m_CachedCanvasRenderer", &G::m_CachedCanvasRenderer, sr::kFieldPrivate)
        .Field("m_CachedCanvas", &G::m_CachedCanvas, sr::kFieldPrivate)
        .Field("m_LayoutDirtyListeners", &G::m_LayoutDirtyListeners, sr::kFieldPrivate)
        .Field("m_GeometryDirtyListeners", &G::m_GeometryDirtyListeners, sr::kFieldPrivate)
        .Field("m_MaterialDirtyListeners", &G::m_MaterialDirtyListeners, sr::kFieldPrivate)
        .Field("m_TintFader", &G::m_TintFader, sr::kFieldPrivate)
        .StaticField("s_SharedDefaultMaterial", &G::s_SharedDefaultMaterial, sr::kFieldPrivate)
        .StaticField("s_FallbackTexture", &G::s_FallbackTexture, sr::kFieldPrivate)
        .StaticField("s_SharedWorkMesh", &G::s_SharedWorkMesh, sr::kFieldPrivate)
        .StaticField("s_SharedVertexHelper", &G::s_SharedVertexHelper, sr::kFieldPrivate);
    sr::DefineClass<CanvasGraphicTable, System::Object>(image, ns, "CanvasGraphicTable")
        .Field("m_ByCanvas", &CanvasGraphicTable::m_ByCanvas, sr::kFieldPrivate)
        .StaticField("s_Shared", &CanvasGraphicTable::s_Shared, sr::kFieldPrivate)
        .StaticField("s_NoGraphics", &CanvasGraphicTable::s_NoGraphics, sr::kFieldPrivate);
}
}  // namespace SedgeEngine::UI
