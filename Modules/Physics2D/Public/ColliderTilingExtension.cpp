/*
 * Keeps a collider's copy of the sprite tiling description current by two paths. A pushed change
 * calls OnTilingChanged itself when auto tiling is on; a pull from the GameObject's SpriteRenderer
 * only reports the change and leaves the rebuild to its caller. Both compare with the stored copy
 * first, so an unchanged description triggers nothing.
 */
#include "Modules/Physics2D/Public/ColliderTilingExtension.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RendererBounds.h"

void ColliderTilingExtension::SetSpriteTilingProperty(const SpriteTilingProperty& property)
{
    if (property == m_SpriteTilingProperty)
        return;
    // Stored before the callback, so OnTilingChanged reads the new description, and stored even
    // with auto tiling off.
    m_SpriteTilingProperty = property;
    if (m_AutoTiling)
        OnTilingChanged();
}

bool ColliderTilingExtension::UpdateFromRenderer(const Sedge::Component& collider)
{
    GameObject* go = collider.GetGameObjectPtr();
    const SpriteRenderer* renderer = go != nullptr ? go->QueryComponent<SpriteRenderer>() : nullptr;
    if (renderer == nullptr)
        return false;
    SpriteTilingProperty property;
    renderer->GetTilingProperty(property);
    if (property == m_SpriteTilingProperty)
        return false;
    m_SpriteTilingProperty = property;
    return true;
}

bool ColliderTilingExtension::GetRendererBounds(const Sedge::Component& collider, AABB& bounds)
{
    GameObject* go = collider.GetGameObjectPtr();
    if (go == nullptr)
        return false;
    // A renderer with nothing to draw has empty bounds: nothing to fit to.
    if (const SpriteRenderer* renderer = go->QueryComponent<SpriteRenderer>())
    {
        bounds = renderer->GetLocalBounds();
        if (bounds.GetExtent() != Vector3f(0.0f, 0.0f, 0.0f))
            return true;
    }
    return GetLocalBoundsFromRenderer(*go, bounds);
}
