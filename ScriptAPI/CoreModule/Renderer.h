#pragma once
// SedgeEngine.Renderer: the properties of the engine's renderer component that
// scripts read and set (bounds, enabling, shadows, sorting); SedgeEngine.SortingLayer.
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Geometry.h"

namespace SedgeEngine
{
namespace Rendering
{
enum class ShadowCastingMode : int32_t
{
    Off = 0,
    On = 1,
    TwoSided = 2,
    ShadowsOnly = 3,
};
}

struct Renderer : Component
{
    Bounds get_bounds();
    bool get_enabled();
    void set_enabled(bool value);
    void set_shadowCastingMode(Rendering::ShadowCastingMode value);
    void set_receiveShadows(bool value);
    int32_t get_sortingLayerID();
    void set_sortingLayerID(int32_t value);
    int32_t get_sortingOrder();
    void set_sortingOrder(int32_t value);
    // The material slots as they are (no instances made); empty slots are null.
    sr::Array<Object*>* get_sharedMaterials();
    // The first material slot (the list grows to one slot when empty); the same
    // operation for the shared and the instanced name.
    Object* get_sharedMaterial();
    void set_sharedMaterial(Object* value);
    void set_material(Object* value) { set_sharedMaterial(value); }
};

// SedgeEngine.SortingLayer: a sorting layer named by its unique ID.
struct SortingLayer
{
    int32_t m_Id;

    static constexpr bool kPointerFree = true;
    // The layer's position relative to the default layer; 0 for ID 0 and for an ID that names no layer.
    static int32_t GetLayerValueFromID(int32_t id);
};

void RegisterRenderer(sr::Image* image);
}
