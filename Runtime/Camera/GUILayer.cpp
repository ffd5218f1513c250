/*
 * Draws the registered GUI elements for a camera in order of depth, and finds the topmost one
 * under a screen point. Both paths walk the shared registry's IDs, resolve each to a live element
 * and filter by layer mask. Only drawing applies the queued registry requests; hit testing reads
 * the set as it stands.
 */
#include "Runtime/Camera/GUILayer.h"

#include <algorithm>

#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/GUIElement.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Null when the ID no longer names an object or names one of another type, so stale IDs in the
// registry are skipped.
GUIElement* ResolveElement(int32_t instanceID)
{
    Object* object = Object::IDToPointer(instanceID);
    return object != nullptr && object->Is(GUIElement::GetTypeStatic()) ? static_cast<GUIElement*>(object) : nullptr;
}

float LocalDepth(GUIElement& element)
{
    GameObject* go = element.GetGameObjectPtr();
    Transform* transform = go != nullptr ? go->QueryTransform() : nullptr;
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

// With no game object the result is 0, which matches no mask, so the element is neither drawn nor
// hit.
uint32_t LayerBit(GUIElement& element)
{
    GameObject* go = element.GetGameObjectPtr();
    return go != nullptr ? go->GetLayerMask() : 0u;
}
}

IMPLEMENT_OBJECT_CLASS(GUILayer, kClassGUILayer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassGUILayer, &GUILayer::InitializeClass, nullptr, &GUILayer::CleanupClass)

void GUILayer::InitializeClass()
{
    GUIElementRegistry::Create();
}

void GUILayer::CleanupClass()
{
    GUIElementRegistry::Destroy();
}

GUILayer::GUILayer(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}

GUILayer::~GUILayer() = default;

template<class TransferFunction>
void GUILayer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(GUILayer)
INSTANTIATE_OBJECT_TRANSFER(GUILayer)

void GUILayer::RenderGUILayer(uint32_t cullingMask, ShaderPassContext& context, const Rectf& cameraRect)
{
    GUIElementRegistry* registry = GUIElementRegistry::Get();
    if (registry == nullptr)
        return;
    // Must come before the empty check, or the first element ever queued would not be drawn in
    // this call.
    registry->ApplyPending();
    if (registry->GetElements().empty())
        return;
    // Depth is read once per element, so the sort compares fixed values even if drawing later
    // moves a transform.
    struct Entry
    {
        float depth;
        int32_t instanceID;
    };
    dynamic_array<Entry> elements(kMemTempAlloc);
    elements.reserve(registry->GetElements().size());
    for (int32_t id : registry->GetElements())
        if (GUIElement* element = ResolveElement(id))
            elements.push_back(Entry{LocalDepth(*element), id});
    // Lower depth is drawn first and ends up underneath. Equal depths keep the set's ascending ID
    // order: IDs 3, 4 and 8 at depths 5, 5 and -1 are drawn as 8, 3, 4.
    std::stable_sort(elements.begin(), elements.end(), [](const Entry& a, const Entry& b) { return a.depth < b.depth; });
    for (const Entry& entry : elements)
    {
        // Resolved again: an element's drawing may destroy another element.
        GUIElement* element = ResolveElement(entry.instanceID);
        if (element != nullptr && (LayerBit(*element) & cullingMask) != 0)
            element->RenderGUIElement(cameraRect, context);
    }
}

// Returns null when nothing is hit, or when there is no registry or no camera on the same game
// object.
GUIElement* GUILayer::HitTest(const Vector2f& screenPosition)
{
    GUIElementRegistry* registry = GUIElementRegistry::Get();
    GameObject* go = GetGameObjectPtr();
    Camera* camera = go != nullptr ? go->QueryComponent<Camera>() : nullptr;
    if (registry == nullptr || camera == nullptr)
        return nullptr;
    const Rectf cameraRect = camera->GetPixelRect(true, true);
    const Vector3f viewport = camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, 0.0f));
    // Also false for NaN (an empty camera rectangle).
    if (!(viewport.x >= 0.0f && viewport.x < 1.0f && viewport.y >= 0.0f && viewport.y < 1.0f))
        return nullptr;
    ScreenManager* screen = GetScreenManagerPtr();
    const float width = screen != nullptr ? float(screen->GetWidth()) : cameraRect.width;
    const float height = screen != nullptr ? float(screen->GetHeight()) : cameraRect.height;
    // Viewport fractions become pixels: (0.5, 0.25) on an 800 x 600 screen gives (400, 150).
    const Vector2f p(viewport.x * width, viewport.y * height);
    // Clearing bit 2 keeps elements on that layer from being hit, even when the camera's culling
    // mask includes it.
    const uint32_t mask = camera->GetCullingMask() & ~(1u << 2);

    GUIElement* best = nullptr;
    float bestDepth = 0.0f;
    for (int32_t id : registry->GetElements())
    {
        GUIElement* element = ResolveElement(id);
        if (element == nullptr || (LayerBit(*element) & mask) == 0)
            continue;
        const Rectf r = element->GetScreenRect(cameraRect);
        // The left and bottom edges belong to the rectangle, the right and top do not: x = 100
        // with width 50 takes 100 but not 150. Adjoining elements therefore never share a point,
        // and an empty rectangle is never hit.
        if (!(r.x <= p.x && p.x < r.x + r.width && r.y <= p.y && p.y < r.y + r.height))
            continue;
        const float depth = LocalDepth(*element);
        // The greatest depth wins, as it is drawn last. On a tie the first one found stays, which
        // is the lower instance ID. Testing for null first lets elements with negative depth win
        // too.
        if (best == nullptr || depth > bestDepth)
        {
            best = element;
            bestDepth = depth;
        }
    }
    return best;
}
