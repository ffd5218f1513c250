#include "Bindings/RendererBindings.h"

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
void Renderer_get_bounds_Injected(ScriptingObjectPtr self, AABB* result)
{
    SelfOrRaise<Renderer>(self).GetWorldBounds(*result);
}

bool Renderer_get_enabled(ScriptingObjectPtr self)
{
    return SelfOrRaise<Renderer>(self).GetEnabled();
}

void Renderer_set_enabled(ScriptingObjectPtr self, bool value)
{
    SelfOrRaise<Renderer>(self).SetEnabled(value);
}

// Only the low two bits name a mode.
void Renderer_set_shadowCastingMode(ScriptingObjectPtr self, int32_t mode)
{
    SelfOrRaise<Renderer>(self).SetCastShadows(mode & 3);
}

void Renderer_set_receiveShadows(ScriptingObjectPtr self, bool value)
{
    SelfOrRaise<Renderer>(self).SetReceiveShadows(value);
}

int32_t Renderer_get_sortingLayerID(ScriptingObjectPtr self)
{
    return int32_t(SelfOrRaise<Renderer>(self).GetSortingLayerID());
}

void Renderer_set_sortingLayerID(ScriptingObjectPtr self, int32_t id)
{
    SelfOrRaise<Renderer>(self).SetSortingLayerID(uint32_t(id));
}

int32_t Renderer_get_sortingOrder(ScriptingObjectPtr self)
{
    return SelfOrRaise<Renderer>(self).GetSortingOrder();
}

// The order is stored in 16 bits: larger values wrap.
void Renderer_set_sortingOrder(ScriptingObjectPtr self, int32_t order)
{
    SelfOrRaise<Renderer>(self).SetSortingOrder(int16_t(order));
}
}

void RegisterBindings_SedgeEngine_Renderer()
{
    AddInternalCall("SedgeEngine.Renderer::get_bounds_Injected", &Renderer_get_bounds_Injected);
    AddInternalCall("SedgeEngine.Renderer::get_enabled", &Renderer_get_enabled);
    AddInternalCall("SedgeEngine.Renderer::set_enabled", &Renderer_set_enabled);
    AddInternalCall("SedgeEngine.Renderer::set_shadowCastingMode", &Renderer_set_shadowCastingMode);
    AddInternalCall("SedgeEngine.Renderer::set_receiveShadows", &Renderer_set_receiveShadows);
    AddInternalCall("SedgeEngine.Renderer::get_sortingLayerID", &Renderer_get_sortingLayerID);
    AddInternalCall("SedgeEngine.Renderer::set_sortingLayerID", &Renderer_set_sortingLayerID);
    AddInternalCall("SedgeEngine.Renderer::get_sortingOrder", &Renderer_get_sortingOrder);
    AddInternalCall("SedgeEngine.Renderer::set_sortingOrder", &Renderer_set_sortingOrder);
}
