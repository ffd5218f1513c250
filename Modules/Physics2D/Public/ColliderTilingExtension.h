#pragma once
// A second base of the box and polygon colliders: the tiling description of
// the sprite renderer on the same GameObject, last seen, and whether the
// collider follows it. The collider rebuilds its shape when it changes.
#include "Runtime/2D/SpriteTiling/TilingShapeGenerator.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"

struct AABB;
namespace Sedge { class Component; }

class ColliderTilingExtension
{
public:
    virtual ~ColliderTilingExtension() = default;

    void ResetTiling() { m_AutoTiling = false; }
    // Stores a changed description and, with auto tiling on, has the collider rebuild.
    void SetSpriteTilingProperty(const SpriteTilingProperty& property);
    // Takes the tiling description of the SpriteRenderer on the collider's
    // GameObject; true when it differs from the stored one (and is now stored).
    bool UpdateFromRenderer(const Sedge::Component& collider);
    // The local bounds of the GameObject's SpriteRenderer, else of its renderer.
    static bool GetRendererBounds(const Sedge::Component& collider, AABB& bounds);
    bool IsTilingActive() const { return m_AutoTiling && m_SpriteTilingProperty.drawMode != 0; }
    const SpriteTilingProperty& GetSpriteTilingProperty() const { return m_SpriteTilingProperty; }
    virtual void OnTilingChanged() = 0;

    // The stored form, written by the owning collider after its base fields.
    template<class TransferFunction>
    void TransferTiling(TransferFunction& transfer);

    bool m_AutoTiling = false;
    SpriteTilingProperty m_SpriteTilingProperty;
};

// Routes the sprite renderer's tiling message of the GameObject to the collider.
template<class Collider>
void RegisterSpriteTilingMessage()
{
    MessageHandler::Get().SetClassMessageCallback(Collider::GetTypeStatic(), kSpriteTilingPropertyChange,
        [](Object* receiver, int, MessageData& data) {
            if (const SpriteTilingProperty* property = data.GetData<const SpriteTilingProperty*>())
                static_cast<Collider*>(receiver)->SetSpriteTilingProperty(*property);
        },
        nullptr);
}

// The stored form of the tiling description (a node of its own in type trees).
struct StoredSpriteTilingProperty
{
    SpriteTilingProperty& p;
    static const char* GetTypeString() { return "SpriteTilingProperty"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(p.border, "border");
        transfer.Transfer(p.pivot, "pivot");
        transfer.Transfer(p.oldSize, "oldSize");
        transfer.Transfer(p.newSize, "newSize");
        transfer.Transfer(p.adaptiveTilingThreshold, "adaptiveTilingThreshold");
        transfer.Transfer(p.drawMode, "drawMode");
        bool adaptive = p.adaptiveTiling != 0;
        transfer.Transfer(adaptive, "adaptiveTiling");
        p.adaptiveTiling = adaptive ? 1 : 0;
        transfer.Align();
    }
};

template<class TransferFunction>
void ColliderTilingExtension::TransferTiling(TransferFunction& transfer)
{
    StoredSpriteTilingProperty stored{m_SpriteTilingProperty};
    transfer.Transfer(stored, "m_SpriteTilingProperty");
    transfer.Transfer(m_AutoTiling, "m_AutoTiling", 0x800000);
    transfer.Align();
}
