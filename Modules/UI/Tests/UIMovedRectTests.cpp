// An element moved through its rect transform's anchored position (a tweened
// slide) takes its new place in the rebuilt batches at the next batching,
// though nothing else of it changed.
#include <gtest/gtest.h>

#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/Tests/UITestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/RectTransform.h"

using namespace UI;

namespace
{
struct UIMovedRect : uitest::UIDeviceTest
{
    std::vector<GameObject*> made;
    Mesh* mesh = nullptr;

    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectImmediate(*it);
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
    Mesh* Quad()
    {
        mesh = Object::Produce<Mesh>();
        const Vector3f p[4] = {Vector3f(0, 0, 0), Vector3f(0, 10, 0), Vector3f(10, 10, 0), Vector3f(10, 0, 0)};
        mesh->SetVertices(p, 4);
        const uint32_t idx[6] = {0, 1, 2, 2, 3, 0};
        mesh->SetSubMeshCount(1, false);
        mesh->SetIndices(idx, 6, 0, kPrimitiveTriangles, true, 0);
        return mesh;
    }
};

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
