/*
 * Answers bounds queries by having the renderer refresh its transform information first, then
 * copying or converting the cached boxes, with the zero box as the result on failure.
 */
#include "Runtime/Graphics/RendererBounds.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Transform/Transform.h"

void GetRendererWorldBounds(Renderer* renderer, AABB& out)
{
    if (renderer == nullptr)
    {
        out = AABB::zero;
        return;
    }
    renderer->GetWorldBounds(out);
}

bool CalculateRendererLocalBounds(Renderer* renderer, AABB& out)
{
    if (renderer == nullptr)
    {
        out = AABB::zero;
        return false;
    }
    const TransformInfo& info = renderer->GetUpdatedTransformInfo();
    // Only a box with no size on all three axes is refused; a flat one passes.
    if (info.localAABB.GetExtent() == Vector3f(0.0f, 0.0f, 0.0f))
    {
        out = AABB::zero;
        return false;
    }
    Transform* transform = renderer->GetTransformForRendering();
    if (transform == nullptr)
    {
        out = AABB::zero;
        return false;
    }
    // Applied right to left: renderer space to world, then world into the Transform's space.
    const Matrix4x4f toTransformSpace = transform->GetWorldToLocalMatrix() * info.worldMatrix;
    TransformAABB(info.localAABB, toTransformSpace, out);
    return true;
}

bool GetLocalBoundsFromRenderer(const GameObject& go, AABB& out)
{
    Renderer* renderer = static_cast<Renderer*>(go.FindComponentOfType(Renderer::GetTypeStatic()));
    // Without a renderer the pointer is null, which the callee answers with false.
    return CalculateRendererLocalBounds(renderer, out);
}
