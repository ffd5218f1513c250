// An element moved through its rect transform's anchored position (a tweened
// slide) takes its new place in the rebuilt batches at the next batching,
// though nothing else of it changed; scripts asking whether it moved see the
// move before the batching. Re-parenting, sibling reorders and canvas hierarchy
// changes reach canvases and renderers through their change systems; an animated
// canvas applies the fields that changed when woken.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/Tests/UITestSupport.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/RectTransform.h"

using namespace UI;

namespace
{
// The tests build small canvas trees, run the batching passes by hand and read the outcome from
// the renderers' slots in the canvas element lists. Objects from Make are recorded in `made`, and
// TearDown destroys whichever of them are left.
struct UIMovedRect : uitest::UIDeviceTest
{
    std::vector<GameObject*> made;
    Mesh* mesh = nullptr;

    void TearDown() override
    {
        // Cleared first, so messages sent while the objects are destroyed do not reach `received`.
        s_Received = nullptr;
        // Tests re-parent objects: one may already be gone with its new parent.
        std::vector<int32_t> ids;
        // The ids are read while every recorded object is still alive; afterwards only an id can
        // tell whether an object is gone. A test that destroys its objects itself must therefore
        // empty `made`, or this loop would read dead pointers.
        for (GameObject* go : made)
            ids.push_back(go->GetInstanceID());
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        // The mesh goes after the objects whose renderers draw it, and the base fixture is torn
        // down last.
        if (mesh != nullptr)
            DestroyObjectImmediate(mesh);
        UIDeviceTest::TearDown();
    }
    GameObject& Make(const char* name, GameObject* parent = nullptr)
    {
        const char* components[] = {"RectTransform"};
        GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(&go);
        if (parent)
            go.QueryTransform()->SetParent(parent->QueryTransform(), Transform::kLocalPositionStays);
        return go;
    }
    // Replaces `mesh`, the only pointer through which TearDown destroys it. Callers therefore ask
    // for a quad only while `mesh` is null, and all renderers of a test share one.
    Mesh* Quad()
    {
        mesh = uitest::MakeQuadMeshObject();
        return mesh;
    }
    Canvas* MakeCanvas(GameObject& go)
    {
        auto* canvas = static_cast<Canvas*>(AddComponent(go, Canvas::GetTypeStatic(), nullptr, nullptr));
        // The mode is written straight to the field, so the canvases are sorted explicitly
        // afterwards.
        canvas->m_RenderMode = kScreenSpaceOverlay;
        GetCanvasManager()->SortCanvases();
        return canvas;
    }
    CanvasRenderer* MakeRenderer(GameObject& go)
    {
        auto* r = static_cast<CanvasRenderer*>(AddComponent(go, CanvasRenderer::GetTypeStatic(), nullptr, nullptr));
        r->SetMesh(mesh != nullptr ? mesh : Quad());
        // The material count is set before the material, so that slot 0 exists when it is filled.
        r->SetMaterialCount(1);
        r->SetMaterial(materials[0], 0);
        return r;
    }
    // Every listed canvas's pass, as a frame runs it.
    void BatchAll()
    {
        // The order is that of a frame: canvas rectangles first, then the batches that depend on
        // them, then the wait. Without the wait a test could read batch data while jobs are still
        // writing it.
        CanvasManager* m = GetCanvasManager();
        m->UpdateCanvasRectTransforms();
        m->UpdateBatches();
        for (Canvas* c : m->GetCanvases())
            WaitForAll(*c);
    }
    static void WaitForAll(Canvas& c)
    {
        WaitForBatchJobs(c.GetBatchData());
        // A nested canvas is normally absent from the manager's list, so its jobs are reached only
        // through its parent.
        for (Canvas* child : c.GetChildCanvases())
            WaitForAll(*child);
    }
    // A component class whose objects record "OnRectTransformDimensionsChange".
    const TypeRecord* ListenForDimensionChanges()
    {
        const TypeRecord* type = gameobject_test::EnableTableClass<kClassAudioSource>();
        const MessageIdentifier* message = DimensionsMessage();
        // EXPECT is used because ASSERT returns without a value and can't be used in a function
        // that returns one. The null check below takes over its role of stopping the use of the
        // pointer.
        EXPECT_NE(message, nullptr);
        if (message != nullptr)
        {
            MessageHandler::Get().SetClassMessageCallback(type, *message, &RecordReceiver, nullptr);
            MessageHandler::Get().ResolveCallbacks();
        }
        s_Received = &received;
        return type;
    }
    // Counts messages to components on this one object, each match adding 1. The list holds raw
    // pointers and every entry is dereferenced, so it must be cleared after recorded receivers
    // were destroyed and before the next count.
    int Heard(GameObject& go) const
    {
        int n = 0;
        for (Object* o : received)
            n += o->Is<Sedge::Component>() && static_cast<Sedge::Component*>(o)->GetGameObjectPtr() == &go;
        return n;
    }
    static void RecordReceiver(Object* receiver, int, MessageData&)
    {
        if (s_Received)
            s_Received->push_back(receiver);
    }
    // Static because the message callback gets no fixture pointer. It stays null unless a test
    // calls ListenForDimensionChanges.
    static inline std::vector<Object*>* s_Received = nullptr;
    std::vector<Object*> received;

    // One batching pass: every filed renderer is synchronised and its dirty bits cleared.
    void Batch(Canvas* canvas)
    {
        // Unlike BatchAll this updates and waits for the given canvas alone, so it suits tests
        // without nested canvases.
        canvas->UpdateCanvasRectTransform(false);
        GetCanvasManager()->UpdateBatches();
        WaitForBatchJobs(canvas->GetBatchData());
    }
};

// The bits a move sets together. The tests compare the masked value with the whole mask, so a move
// that set only some of them would fail.
constexpr uint16_t kMovedBits = kDirtyWorldBounds | kDirtyTransform | kDirtyClip | kDirtyRebatch;

TEST_F(UIMovedRect, HasMovedSeesPendingTransformChangesAndNothingElse)
{
    GameObject& root = Make("root");
    Canvas* canvas = MakeCanvas(root);
    GameObject& panel = Make("panel", &root);
    GameObject& button = Make("button", &panel);
    CanvasRenderer* r = MakeRenderer(button);
    // New: it must be synchronised, which counts as moved.
    EXPECT_TRUE(r->HasMoved());
    // Takes in the new renderer's first synchronisation, so the cases below start from a renderer
    // at rest.
    Batch(canvas);
    ASSERT_TRUE(r->GetMainSlot().IsLinked());
    EXPECT_FALSE(r->HasMoved());

    Transform* own = button.QueryTransform();
    Transform* parent = panel.QueryTransform();
    // The cases run in order on the same objects, with a batching after each. Setting a position
    // to its present value must not count as a move, whereas a change to the parent alone must,
    // since it shifts the child in the world.
    const struct
    {
        const char* name;
        void (*change)(Transform* own, Transform* parent);
        bool moved;
    } cases[] = {
        {"nothing", [](Transform*, Transform*) {}, false},
        {"position set to the same value", [](Transform* t, Transform*) { t->SetLocalPosition(t->GetLocalPosition()); }, false},
        {"own position", [](Transform* t, Transform*) { t->SetLocalPosition(t->GetLocalPosition() + Vector3f(5, 0, 0)); }, true},
        {"own rotation", [](Transform* t, Transform*) { t->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), 0.5f)); }, true},
        {"own scale", [](Transform* t, Transform*) { t->SetLocalScale(Vector3f(2, 2, 1)); }, true},
        {"the parent's position", [](Transform*, Transform* p) { p->SetLocalPosition(p->GetLocalPosition() + Vector3f(0, 7, 0)); }, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change(own, parent);
        // HasMoved is asked before the dirty bits are read, so the bits checked are the ones the
        // question leaves behind.
        EXPECT_EQ(r->HasMoved(), c.moved);
        EXPECT_EQ(r->GetDirtyBits() & kMovedBits, c.moved ? kMovedBits : 0);
        // Asked twice, the answer stays until the batching takes the move.
        EXPECT_EQ(r->HasMoved(), c.moved);
        Batch(canvas);
        EXPECT_FALSE(r->HasMoved());
    }
    // A change that is no move keeps the answer false.
    r->SetColor(Vector4f(1, 0, 0, 1));
    // The colour change has not been batched yet, so the renderer has pending work here and still
    // must not report a move.
    EXPECT_FALSE(r->HasMoved());
}

TEST_F(UIMovedRect, AMoveJustBeforeDeactivatingIsKeptAndAnInactiveRendererHearsNoMoves)
{
    GameObject& root = Make("root");
    Canvas* canvas = MakeCanvas(root);
    GameObject& button = Make("button", &root);
    CanvasRenderer* r = MakeRenderer(button);
    Batch(canvas);
    ASSERT_TRUE(r->IsRegistered());
    ASSERT_EQ(r->GetDirtyBits(), 0);

    auto* rect = static_cast<RectTransform*>(button.QueryTransform());
    // No batching runs between the move and the deactivation. The renderer leaves the change
    // systems when it goes inactive, so the move has to be turned into dirty bits at that moment
    // or it would be lost.
    rect->SetAnchoredPosition(Vector2f(30, 0));
    button.SetActive(false);
    EXPECT_FALSE(r->IsRegistered());
    EXPECT_EQ(r->GetDirtyBits() & kMovedBits, kMovedBits);

    // While inactive the transform has left the change systems.
    Batch(canvas);
    rect->SetAnchoredPosition(Vector2f(60, 0));
    // The bits kept from before may still be set, so the test compares with their present value
    // and not with 0. Consuming the changes must add nothing for the move to 60.
    const uint16_t before = r->GetDirtyBits();
    CanvasRenderer::ConsumeTransformChanges();
    EXPECT_EQ(r->GetDirtyBits(), before);

    // Active again it joins them and hears the next move.
    button.SetActive(true);
    EXPECT_TRUE(r->IsRegistered());
    Batch(canvas);
    ASSERT_TRUE(r->GetMainSlot().IsLinked());
    EXPECT_FALSE(r->HasMoved());
    const UIRendererSlot& slot = r->GetMainSlot();
    // This place already includes the anchored position 60 that was set while inactive, because
    // the batching after the activation has run. The next move to 90 therefore shifts the element
    // by 30, not by 60.
    const float x = slot.list->elements[slot.elementIndex].matrix.GetPosition().x;
    rect->SetAnchoredPosition(Vector2f(90, 0));
    EXPECT_TRUE(r->HasMoved());
    Batch(canvas);
    EXPECT_FLOAT_EQ(r->GetMainSlot().list->elements[r->GetMainSlot().elementIndex].matrix.GetPosition().x, x + 30);
}

// Whether a list's renderer slots include the renderer's main slot.
bool ListHolds(Canvas* canvas, CanvasRenderer* r)
{
    // Compares the addresses of slots, not their contents: the list must point at the renderer's
    // own slot.
    for (UIRendererSlot* slot : canvas->GetElementList().slots)
        if (slot == &r->GetMainSlot())
            return true;
    return false;
}

TEST_F(UIMovedRect, ARendererReparentedJoinsItsNewCanvasAtTheNextUpdate)
{
    GameObject& a = Make("a");
    GameObject& b = Make("b");
    GameObject& n = Make("nested", &b);
    Canvas* first = MakeCanvas(a);
    Canvas* second = MakeCanvas(b);
    Canvas* nested = MakeCanvas(n);
    GameObject& button = Make("button", &a);
    CanvasRenderer* r = MakeRenderer(button);
    BatchAll();
    ASSERT_EQ(r->GetCanvas(), first);
    ASSERT_TRUE(ListHolds(first, r));

    // The cases form a chain, each starting from the parent the previous one left. That way every
    // step also checks that the old canvas lets go of the renderer.
    const struct
    {
        const char* name;
        GameObject* parent;
        Canvas* canvas;
    } cases[] = {
        {"under another canvas", &b, second},
        {"under a nested canvas", &n, nested},
        {"back under the first", &a, first},
        {"out of every canvas", nullptr, nullptr},
        {"under a canvas again", &b, second},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        button.QueryTransform()->SetParent(c.parent ? c.parent->QueryTransform() : nullptr, Transform::kLocalPositionStays);
        BatchAll();
        EXPECT_EQ(r->GetCanvas(), c.canvas);
        // All three canvases are looked at, so a renderer left behind in an old list, or filed in
        // the outer canvas as well as the nested one, would be noticed.
        for (Canvas* canvas : {first, second, nested})
            EXPECT_EQ(ListHolds(canvas, r), canvas == c.canvas) << canvas->GetGameObject().GetName();
        EXPECT_EQ(r->GetMainSlot().IsLinked(), c.canvas != nullptr);
        // Only a canvas's batching clears the bits, so nothing is asked of them when the renderer
        // is outside every canvas.
        if (c.canvas != nullptr)
        {
            EXPECT_EQ(r->GetDirtyBits(), 0);
        }
    }

    // Outside every canvas and never attached, a re-parented renderer keeps the move
    // for the canvas it reaches later.
    GameObject& loose = Make("loose");
    GameObject& holder = Make("holder");
    CanvasRenderer* outside = MakeRenderer(loose);
    ASSERT_EQ(outside->GetCanvas(), nullptr);
    // The clip bit is part of the moved bits. Finding it clear here shows that the full set
    // checked below came from the re-parenting and not from the creation.
    ASSERT_EQ(outside->GetDirtyBits() & kDirtyClip, 0);
    loose.QueryTransform()->SetParent(holder.QueryTransform(), Transform::kLocalPositionStays);
    EXPECT_EQ(outside->GetDirtyBits() & kMovedBits, kMovedBits);
}

TEST_F(UIMovedRect, ASiblingReorderChangesTheDrawingOrder)
{
    // Two children of a canvas, each drawing itself or, as nested canvases, a child:
    // renderers draw by depth, nested canvases in the order of their parent's children.
    for (bool nestedCanvases : {false, true})
    {
        SCOPED_TRACE(nestedCanvases ? "nested canvases" : "renderers");
        GameObject& root = Make("root");
        Canvas* canvas = MakeCanvas(root);
        CanvasRenderer* renderers[2] = {};
        Canvas* nested[2] = {};
        GameObject* children[2] = {};
        for (int i = 0; i < 2; ++i)
        {
            children[i] = &Make(i == 0 ? "first" : "second", &root);
            GameObject* drawn = children[i];
            if (nestedCanvases)
            {
                nested[i] = MakeCanvas(*children[i]);
                drawn = &Make("image", children[i]);
            }
            renderers[i] = MakeRenderer(*drawn);
        }
        // For nested canvases the parent's child list must hold exactly the two in this order. For
        // renderers the lower depth draws first, and the check for at least 0 keeps a negative
        // depth from passing as the lowest.
        auto drawnFirst = [&](int i) {
            if (nestedCanvases)
                return canvas->GetChildCanvases() == std::vector<Canvas*> {nested[i], nested[1 - i]};
            return renderers[i]->GetAbsoluteDepth() >= 0 &&
                renderers[i]->GetAbsoluteDepth() < renderers[1 - i]->GetAbsoluteDepth();
        };
        BatchAll();
        ASSERT_TRUE(drawnFirst(0));

        // Moving the second child to index 0 pushes the first to index 1. Index 1 further down
        // puts the original order back, so both directions are covered.
        children[1]->QueryTransform()->SetSiblingIndex(0);
        BatchAll();
        EXPECT_TRUE(drawnFirst(1));
        children[1]->QueryTransform()->SetSiblingIndex(1);
        BatchAll();
        EXPECT_TRUE(drawnFirst(0));
        // Destroying the root takes its children along, so `made` is emptied for the next round
        // and for TearDown, which reads every object in it.
        DestroyObjectImmediate(&root);
        made.clear();
    }
}

TEST_F(UIMovedRect, AMovedElementOfAPixelPerfectScreenCanvasHearsItsRectMayHaveChanged)
{
    const TypeRecord* listener = ListenForDimensionChanges();
    // Both conditions are needed for a message: the canvas snaps to pixels and it lies on the
    // screen. Each of the other two rows drops one of them.
    const struct
    {
        const char* name;
        int32_t mode;
        bool pixelPerfect;
        int heard;
    } cases[] = {
        {"pixel-perfect overlay", kScreenSpaceOverlay, true, 1},
        {"overlay", kScreenSpaceOverlay, false, 0},
        {"pixel-perfect world space", kWorldSpace, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GameObject& root = Make("root");
        Canvas* canvas = MakeCanvas(root);
        // Written after MakeCanvas, which sets the overlay mode itself, and before the first
        // batching.
        canvas->m_RenderMode = c.mode;
        canvas->m_PixelPerfect = c.pixelPerfect;
        GameObject& button = Make("button", &root);
        AddComponent(button, listener, nullptr, nullptr);
        MakeRenderer(button);
        BatchAll();
        // Drops what was heard while the objects were set up and first batched, so only the move
        // below is counted.
        received.clear();
        button.QueryTransform()->SetLocalPosition(Vector3f(3, 4, 0));
        BatchAll();
        EXPECT_EQ(Heard(button), c.heard);
        // Nothing moved: nothing heard.
        BatchAll();
        // The list was not cleared since the last check, so an equal count means that the second
        // pass sent nothing more.
        EXPECT_EQ(Heard(button), c.heard);
        DestroyObjectImmediate(&root);
        made.clear();
    }
}

TEST_F(UIMovedRect, ACanvasReparentedUnderAnotherBecomesNestedAndBackARoot)
{
    GameObject& outer = Make("outer");
    GameObject& inner = Make("inner");
    Canvas* outerCanvas = MakeCanvas(outer);
    Canvas* innerCanvas = MakeCanvas(inner);
    CanvasRenderer* r = MakeRenderer(Make("image", &inner));
    BatchAll();
    CanvasManager* m = GetCanvasManager();
    // For a canvas that is not in the list IndexOf gives a value not below the list's size, so the
    // comparison tells whether it is listed.
    auto listed = [&](Canvas* c) { return m->IndexOf(c) < int32_t(m->GetCanvases().size()); };
    // Counts the elements in the outer canvas's list that stand for a nested canvas; the flag adds
    // 0 or 1.
    auto nestedRecords = [&] {
        int n = 0;
        for (const UIElementRenderData& e : outerCanvas->GetElementList().elements)
            n += e.nestedCanvas;
        return n;
    };
    ASSERT_TRUE(listed(innerCanvas));

    // The parent link, the child list and the manager's list are checked before any batching, so
    // the re-parenting itself must update them. The element lists follow only in the pass after
    // that.
    inner.QueryTransform()->SetParent(outer.QueryTransform(), Transform::kLocalPositionStays);
    EXPECT_EQ(innerCanvas->GetParentCanvas(), outerCanvas);
    EXPECT_EQ(outerCanvas->GetChildCanvases(), std::vector<Canvas*> {innerCanvas});
    EXPECT_FALSE(listed(innerCanvas));
    BatchAll();
    EXPECT_EQ(nestedRecords(), 1);
    EXPECT_EQ(r->GetCanvas(), innerCanvas);
    EXPECT_TRUE(ListHolds(innerCanvas, r));

    // The way back is checked in the same two stages. The renderer belongs to the inner canvas
    // throughout, whether that canvas is nested or a root.
    inner.QueryTransform()->SetParent(nullptr, Transform::kLocalPositionStays);
    EXPECT_EQ(innerCanvas->GetParentCanvas(), nullptr);
    EXPECT_TRUE(outerCanvas->GetChildCanvases().empty());
    EXPECT_TRUE(listed(innerCanvas));
    BatchAll();
    EXPECT_EQ(nestedRecords(), 0);
    EXPECT_TRUE(ListHolds(innerCanvas, r));
}

TEST_F(UIMovedRect, AnElementMovedByItsAnchoredPositionTakesItsNewPlace)
{
    GameObject& root = Make("root");
    auto* canvas = static_cast<Canvas*>(AddComponent(root, Canvas::GetTypeStatic(), nullptr, nullptr));
    canvas->m_RenderMode = kScreenSpaceOverlay;
    GetCanvasManager()->SortCanvases();
    GameObject& parent = Make("panel", &root);
    GameObject& button = Make("button", &parent);
    GameObject& label = Make("label", &button);
    std::vector<CanvasRenderer*> renderers;
    // Only the button and its label draw. The label's own transform is never touched, so it shows
    // that a move reaches the elements below the one that moved.
    for (GameObject* go : {&button, &label})
    {
        auto* r = static_cast<CanvasRenderer*>(AddComponent(*go, CanvasRenderer::GetTypeStatic(), nullptr, nullptr));
        r->SetMesh(mesh != nullptr ? mesh : Quad());
        r->SetMaterialCount(1);
        r->SetMaterial(materials[0], 0);
        renderers.push_back(r);
    }
    CanvasManager* m = GetCanvasManager();
    canvas->UpdateCanvasRectTransform(false);
    m->UpdateBatches();
    WaitForBatchJobs(canvas->GetBatchData());
    // The places after the first batching are the reference for every step. An anchored position
    // is absolute, so each result is compared with the start and not with the previous frame.
    const Vector3f startCentre = canvas->GetBatchData().bounds.GetCenter();
    std::vector<Vector3f> start;
    for (CanvasRenderer* r : renderers)
    {
        ASSERT_TRUE(r->GetMainSlot().IsLinked());
        start.push_back(r->GetMainSlot().list->elements[r->GetMainSlot().elementIndex].matrix.GetPosition());
    }
    auto* rect = static_cast<RectTransform*>(button.QueryTransform());
    // A slide's frames: every step lands, the last one too.
    const Vector2f steps[] = {Vector2f(-300, 40), Vector2f(-120, 40), Vector2f(-3, 40), Vector2f(0, 40)};
    for (const Vector2f& step : steps)
    {
        rect->SetAnchoredPosition(step);
        canvas->UpdateCanvasRectTransform(false);
        m->UpdateBatches();
        WaitForBatchJobs(canvas->GetBatchData());
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            // Each element is found through its renderer's slot, which names the list and the
            // index within it, and the lookup is repeated after every pass.
            const UIRendererSlot& slot = renderers[i]->GetMainSlot();
            const Vector3f at = slot.list->elements[slot.elementIndex].matrix.GetPosition();
            EXPECT_FLOAT_EQ(at.x, start[i].x + step.x) << i;
            EXPECT_FLOAT_EQ(at.y, start[i].y + step.y) << i;
        }
        // The batches' geometry: both quads moved with the button.
        const Vector3f centre = canvas->GetBatchData().bounds.GetCenter();
        EXPECT_FLOAT_EQ(centre.x, startCentre.x + step.x);
        EXPECT_FLOAT_EQ(centre.y, startCentre.y + step.y);
    }
}
}  // namespace

namespace
{
TEST_F(UIMovedRect, ACanvasHierarchyChangeLetsTheRenderersBelowFindTheirCanvasAgain)
{
    GameObject& top = Make("top");
    GameObject& middle = Make("middle", &top);
    Canvas* parent = MakeCanvas(top);
    Canvas* nested = MakeCanvas(middle);
    CanvasRenderer* r = MakeRenderer(Make("image", &middle));
    BatchAll();
    ASSERT_EQ(r->GetCanvas(), nested);
    // The cases run in order and come in pairs that undo each other. While the nested canvas is
    // disabled its renderer belongs to the parent canvas, and enabling it brings the renderer
    // back.
    const struct
    {
        const char* name;
        void (*change)(Canvas* nested);
        Canvas* canvas;
    } cases[] = {
        {"override sorting on", [](Canvas* c) { c->SetOverrideSorting(true); }, nested},
        {"override sorting off", [](Canvas* c) { c->SetOverrideSorting(false); }, nested},
        {"nested canvas disabled", [](Canvas* c) { c->SetEnabled(false); }, parent},
        {"nested canvas enabled", [](Canvas* c) { c->SetEnabled(true); }, nested},
    };
    CanvasManager* m = GetCanvasManager();
    float red = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change(nested);
        // Let go of its canvas: a change made now files with no canvas it may have left.
        EXPECT_EQ(r->GetCanvas(), nullptr);
        // The red value grows with each case (0.25, 0.5, 0.75, 1), so SetColor always makes a real
        // change and an old colour can't pass for the new one.
        red += 0.25f;
        r->SetColor(Vector4f(red, 0, 0, 1));
        // With no canvas to file with, the change must not appear in either dirty list.
        EXPECT_EQ(m->GetDirtyCount(nested) + m->GetDirtyCount(parent), 0u);
        BatchAll();
        EXPECT_EQ(r->GetCanvas(), c.canvas);
        EXPECT_TRUE(ListHolds(c.canvas, r));
        EXPECT_FALSE(ListHolds(c.canvas == parent ? nested : parent, r));
        const UIRendererSlot& slot = r->GetMainSlot();
        ASSERT_TRUE(slot.IsLinked());
        // The colour set while the renderer had no canvas must still arrive in the list it joins.
        EXPECT_FLOAT_EQ(slot.list->elements[slot.elementIndex].color.x, red);
    }
}

TEST_F(UIMovedRect, ChangeSystemsAreRegisteredWithTheClassesAndGoneAfterTheirCleanup)
{
    TransformChangeDispatch* changes = GetTransformChangeDispatch();
    TransformHierarchyChangeDispatch* structure = GetTransformHierarchyChangeDispatch();
    ASSERT_NE(changes, nullptr);
    ASSERT_NE(structure, nullptr);
    struct Expected
    {
        // A function and not a stored handle, because the handles are read again after the cleanup
        // and after the new registration, when they may differ.
        TransformChangeSystemHandle (*handle)();
        const char* name;
    };
    const Expected transformSystems[] = {
        {&Canvas::GetTransformChangeSystem, "gTransformGlobalTRSChangeSystem"},
        {&Canvas::GetSiblingChangeSystem, "gSiblingHierarchyChangeSystem"},
        {&CanvasRenderer::GetTransformChangeSystem, "gCanvasRendererTransformGlobalTRSChangeSystem"},
        {&CanvasRenderer::GetSiblingChangeSystem, "gCanvasRendererSiblingHierarchyChangeSystem"},
    };
    const Expected hierarchySystems[] = {
        {&Canvas::GetParentHierarchyChangeSystem, "gParentHierarchyChangeSystem"},
        {&CanvasRenderer::GetParentHierarchyChangeSystem, "gCanvasRendererParentHierarchyChangeSystem"},
    };
    auto expectRegistered = [&] {
        for (const Expected& e : transformSystems)
        {
            // The handle must be in range before it is used to look up a name. A failing ASSERT
            // leaves only this lambda, and the test goes on after it.
            ASSERT_LT(e.handle(), uint32_t(kMaxTransformChangeSystems)) << e.name;
            EXPECT_STREQ(changes->GetSystemName(e.handle()).c_str(), e.name);
        }
        for (const Expected& e : hierarchySystems)
        {
            ASSERT_LT(e.handle(), uint32_t(kMaxTransformHierarchyChangeSystems)) << e.name;
            EXPECT_STREQ(structure->GetSystem(e.handle()).name.c_str(), e.name);
            EXPECT_EQ(structure->GetSystem(e.handle()).interestMask, uint32_t(kHierarchyEventParentChanged));
        }
    };
    expectRegistered();
    // Collects one bit for each handle, so handle 3 contributes 1 << 3 = 8. This has to happen
    // before the cleanup, which resets the handles to the invalid value.
    uint64_t held = 0;
    uint32_t heldHierarchy = 0;
    for (const Expected& e : transformSystems)
        held |= uint64_t(1) << e.handle();
    for (const Expected& e : hierarchySystems)
        heldHierarchy |= 1u << e.handle();
    CanvasRenderer::CleanupClass();
    Canvas::CleanupClass();
    for (const Expected* list : {transformSystems, hierarchySystems})
        for (const Expected* e = list; e != list + (list == transformSystems ? 4 : 2); ++e)
            EXPECT_EQ(e->handle(), kInvalidTransformChangeSystemHandle) << e->name;
    // The dispatches have the slots free again.
    EXPECT_EQ(changes->GetRegisteredSystems() & held, 0u);
    EXPECT_EQ(structure->GetRegisteredSystems() & heldHierarchy, 0u);
    // Registers the classes again, which this test needs for its last checks and later tests in
    // the same process need for their change systems.
    Canvas::InitializeClass();
    CanvasRenderer::InitializeClass();
    expectRegistered();
    // Registered twice, a class keeps its systems.
    const TransformChangeSystemHandle before = CanvasRenderer::GetSiblingChangeSystem();
    // A second registration without a cleanup must not replace the handle, or the old system would
    // stay in the dispatch with nobody holding it.
    CanvasRenderer::InitializeClass();
    EXPECT_EQ(CanvasRenderer::GetSiblingChangeSystem(), before);
}

TEST_F(UIMovedRect, AnAnimatedCanvasAppliesTheFieldsThatChangedWhenItWakes)
{
    const TypeRecord* listener = ListenForDimensionChanges();
    GameObject& eye = Make("eye");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    ASSERT_NE(camera, nullptr);
    GameObject& near = Make("near");
    GameObject& far = Make("far");
    GameObject& middle = Make("middle", &far);
    AddComponent(middle, listener, nullptr, nullptr);
    Canvas* nearCanvas = MakeCanvas(near);
    Canvas* farCanvas = MakeCanvas(far);
    Canvas* nested = MakeCanvas(middle);
    for (Canvas* c : {nearCanvas, farCanvas})
    {
        c->m_RenderMode = kScreenSpaceCamera;
        c->m_Camera = PPtr<Camera>(camera);
    }
    // The far canvas keeps the plane distance of a new canvas. It lies between 50 and 400, since
    // the near canvas sorts behind it at 50 and in front of it once moved to 400.
    nearCanvas->m_PlaneDistance = 50.0f;
    // Written by a load, then applied once.
    for (Canvas* c : {nearCanvas, farCanvas, nested})
        c->AwakeFromLoad(kDidLoadThreaded);
    CanvasManager* m = GetCanvasManager();
    m->SortCanvases();
    ASSERT_LT(m->IndexOf(farCanvas), m->IndexOf(nearCanvas));
    ASSERT_EQ(nested->GetParentCanvas(), farCanvas);
    auto listed = [&](Canvas* c) { return m->IndexOf(c) < int32_t(m->GetCanvases().size()); };

    // The changes add up from case to case, so `nearFirst` stays true after the plane distance was
    // changed. The last row writes 3 and expects 1, the upper end of the range.
    const struct
    {
        const char* name;
        void (*write)(Canvas* nearCanvas, Canvas* nested);
        Canvas* wakes;
        bool nearFirst, nestedListed;
        int heard;
        float bucket;
    } cases[] = {
        {"nothing changed", [](Canvas*, Canvas*) {}, nullptr, false, false, 0, 0.0f},
        {"plane distance", [](Canvas* n, Canvas*) { n->m_PlaneDistance = 400.0f; }, nullptr, true, false, 0, 0.0f},
        {"override sorting on", [](Canvas*, Canvas* c) { c->m_OverrideSorting = true; }, nullptr, true, true, 0, 0.0f},
        {"override sorting off", [](Canvas*, Canvas* c) { c->m_OverrideSorting = false; }, nullptr, true, false, 0, 0.0f},
        {"pixel perfect", [](Canvas*, Canvas* c) { c->m_PixelPerfect = true; }, nullptr, true, false, 1, 0.0f},
        {"bucket size out of range", [](Canvas*, Canvas* c) { c->m_SortingBucketNormalizedSize = 3.0f; }, nullptr, true, false, 0, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        received.clear();
        c.write(nearCanvas, nested);
        // Both canvases are woken though each case writes at most one of them, so an unchanged
        // canvas must take its wake without any effect.
        for (Canvas* canvas : {nearCanvas, nested})
            GenericAnimationBindingCache::AwakeAnimatedObject(*canvas);
        EXPECT_EQ(m->IndexOf(nearCanvas) < m->IndexOf(farCanvas), c.nearFirst);
        EXPECT_EQ(listed(nested), c.nestedListed);
        const std::vector<Canvas*>& children = farCanvas->GetChildCanvases();
        // A nested canvas is either a child of the far canvas or listed with the manager, never
        // both. Overriding the sorting moves it into the manager's list, and switching that off
        // moves it back.
        EXPECT_EQ(std::find(children.begin(), children.end(), nested) != children.end(), !c.nestedListed);
        EXPECT_EQ(Heard(middle), c.heard);
        EXPECT_FLOAT_EQ(nested->m_SortingBucketNormalizedSize, c.bucket);
        // Woken again with nothing new, nothing is applied twice.
        received.clear();
        // The first wake must have noted the values it applied, otherwise the pixel-perfect case
        // would send its message a second time.
        GenericAnimationBindingCache::AwakeAnimatedObject(*nested);
        EXPECT_EQ(Heard(middle), 0);
        EXPECT_EQ(listed(nested), c.nestedListed);
    }
}

TEST_F(UIMovedRect, TheConsistencyCheckGivesACanvasARectTransform)
{
    // Make would give the object a RectTransform, so this one is built by hand with the plain kind
    // and added to `made` for TearDown.
    const char* components[] = {"Transform"};
    GameObject& plain = CreateGameObject("plain", components, 1);
    made.push_back(&plain);
    // Loaded beside a plain transform, as data from before canvases laid out in rectangles.
    Canvas* canvas = Object::Produce<Canvas>();
    canvas->Reset();
    plain.AttachComponentNoAwake(canvas);
    ASSERT_FALSE(plain.QueryTransform()->Is<RectTransform>());
    canvas->CheckConsistency();
    // The transform is asked for again each time, as the check may have put a different object in
    // its place. The canvas must still be the same one.
    ASSERT_NE(plain.QueryTransform(), nullptr);
    EXPECT_TRUE(plain.QueryTransform()->Is<RectTransform>());
    EXPECT_EQ(plain.QueryComponent<Canvas>(), canvas);
}

TEST_F(UIMovedRect, ARenderersConsistencyCheckAndASiblingReorderJustBeforeDeactivatingRebuildItsList)
{
    GameObject& root = Make("root");
    Canvas* canvas = MakeCanvas(root);
    GameObject& first = Make("first", &root);
    GameObject& second = Make("second", &root);
    CanvasRenderer* r = MakeRenderer(first);
    MakeRenderer(second);
    BatchAll();
    // The reference is taken once and read again after each batching, which works because the
    // flags are those of the canvas's own list.
    CanvasElementList& list = canvas->GetElementList();
    ASSERT_EQ(list.flags & kListOrderDirty, 0);

    // The check must mark the list for a new ordering although no transform or sibling index
    // changed.
    r->CheckConsistency();
    EXPECT_NE(list.flags & kListOrderDirty, 0);
    BatchAll();
    ASSERT_EQ(list.flags & kListOrderDirty, 0);

    // No batching runs between the two calls, so the reorder is still pending when the renderer
    // goes inactive. The list must end up marked all the same.
    first.QueryTransform()->SetSiblingIndex(1);
    first.SetActive(false);
    EXPECT_NE(list.flags & kListOrderDirty, 0);
}
}  // namespace

namespace
{
TEST_F(UIMovedRect, OnlyAnEnabledCanvasAndAnActiveRendererFollowTheirChangeSystems)
{
    GameObject& root = Make("root");
    Canvas* canvas = MakeCanvas(root);
    GameObject& button = Make("button", &root);
    MakeRenderer(button);
    TransformChangeDispatch* changes = GetTransformChangeDispatch();
    TransformHierarchyChangeDispatch* structure = GetTransformHierarchyChangeDispatch();
    // Interested in none, some or all of a component's three systems.
    auto interest = [&](GameObject& go, TransformChangeSystemHandle moved, TransformChangeSystemHandle sibling,
                        TransformHierarchyChangeSystemHandle parent) {
        // The access is fetched on every call, so the question is put to the hierarchy and index
        // the transform has at that time.
        const TransformAccess a = go.QueryTransform()->GetTransformAccess();
        return int(changes->IsTransformInterested(*a.hierarchy, a.index, moved)) +
            int(changes->IsTransformInterested(*a.hierarchy, a.index, sibling)) +
            int(structure->IsTransformInterested(*a.hierarchy, a.index, parent));
    };
    auto canvasInterest = [&] {
        return interest(root, Canvas::GetTransformChangeSystem(), Canvas::GetSiblingChangeSystem(),
            Canvas::GetParentHierarchyChangeSystem());
    };
    auto rendererInterest = [&] {
        return interest(button, CanvasRenderer::GetTransformChangeSystem(), CanvasRenderer::GetSiblingChangeSystem(),
            CanvasRenderer::GetParentHierarchyChangeSystem());
    };
    // The sum is 3 when all three systems follow the transform and 0 when none does. A 1 or 2
    // would mean that a component joined or left only some of them.
    EXPECT_EQ(canvasInterest(), 3);
    EXPECT_EQ(rendererInterest(), 3);
    // Two different ways of stopping are covered: the canvas is disabled as a component while its
    // object stays active, and the renderer's whole object is deactivated.
    canvas->SetEnabled(false);
    button.SetActive(false);
    EXPECT_EQ(canvasInterest(), 0);
    EXPECT_EQ(rendererInterest(), 0);
    canvas->SetEnabled(true);
    button.SetActive(true);
    EXPECT_EQ(canvasInterest(), 3);
    EXPECT_EQ(rendererInterest(), 3);
}
}  // namespace

namespace
{
TEST_F(UIMovedRect, ACanvasReparentedToTheTopSortsAmongTheCameraCanvases)
{
    GameObject& eye = Make("eye");
    Camera* camera = static_cast<Camera*>(AddComponent(eye, Camera::GetTypeStatic(), nullptr, nullptr));
    ASSERT_NE(camera, nullptr);
    GameObject& holder = Make("holder");
    GameObject& moving = Make("farthest", &holder);
    GameObject& near = Make("near");
    Canvas* outer = MakeCanvas(holder);
    Canvas* farthest = MakeCanvas(moving);
    Canvas* nearCanvas = MakeCanvas(near);
    // In the order of the loop below: 100 for the outer canvas, 400 for the farthest and 50 for
    // the near one.
    const float distances[] = {100.0f, 400.0f, 50.0f};
    int i = 0;
    for (Canvas* c : {outer, farthest, nearCanvas})
    {
        c->m_RenderMode = kScreenSpaceCamera;
        c->m_Camera = PPtr<Camera>(camera);
        c->m_PlaneDistance = distances[i++];
    }
    CanvasManager* m = GetCanvasManager();
    m->SortCanvases();
    // While it is nested, the canvas with distance 400 is not yet sorted among the root canvases.
    ASSERT_EQ(farthest->GetParentCanvas(), outer);

    // SortCanvases is not called after this, so the re-parenting itself must put the canvas in its
    // place. The expected order is 400, 100, 50.
    moving.QueryTransform()->SetParent(nullptr, Transform::kLocalPositionStays);
    ASSERT_EQ(farthest->GetParentCanvas(), nullptr);
    // Farther camera canvases draw first.
    EXPECT_LT(m->IndexOf(farthest), m->IndexOf(outer));
    EXPECT_LT(m->IndexOf(outer), m->IndexOf(nearCanvas));
}
}  // namespace
