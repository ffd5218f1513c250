/*
 * Forwards renderer properties and the sorting layer lookup to engine functions, and registers
 * them for scripts. Each wrapper gets a function pointer from a static InternalCall object, built
 * from the function's full script signature, and calls it with the renderer as first argument. No
 * renderer state is cached here, so each read and write goes to the engine.
 */
#include "ScriptAPI/CoreModule/Renderer.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Adjacent string literals join into one name: get_enabled with "()" becomes
// "SedgeEngine.Renderer::get_enabled()". The text uses script type names and has to agree with the
// C++ pointer type beside it, since the compiler cannot compare the two.
#define SEDGE_RENDERER_CALL(name, signature) "SedgeEngine.Renderer::" name signature
// The bounds come back through a pointer, not as a return value, which is why the signature ends
// in a reference parameter.
sr::InternalCall<void (*)(Self, Bounds*)> s_GetBounds(SEDGE_RENDERER_CALL("get_bounds_Injected", "(SedgeEngine.Bounds&)"));
sr::InternalCall<bool (*)(Self)> s_GetEnabled(SEDGE_RENDERER_CALL("get_enabled", "()"));
sr::InternalCall<void (*)(Self, bool)> s_SetEnabled(SEDGE_RENDERER_CALL("set_enabled", "(System.Boolean)"));
sr::InternalCall<void (*)(Self, Rendering::ShadowCastingMode)> s_SetShadowCastingMode(
    SEDGE_RENDERER_CALL("set_shadowCastingMode", "(SedgeEngine.Rendering.ShadowCastingMode)"));
sr::InternalCall<void (*)(Self, bool)> s_SetReceiveShadows(SEDGE_RENDERER_CALL("set_receiveShadows", "(System.Boolean)"));
sr::InternalCall<int32_t (*)(Self)> s_GetSortingLayerID(SEDGE_RENDERER_CALL("get_sortingLayerID", "()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetSortingLayerID(SEDGE_RENDERER_CALL("set_sortingLayerID", "(System.Int32)"));
sr::InternalCall<int32_t (*)(Self)> s_GetSortingOrder(SEDGE_RENDERER_CALL("get_sortingOrder", "()"));
sr::InternalCall<void (*)(Self, int32_t)> s_SetSortingOrder(SEDGE_RENDERER_CALL("set_sortingOrder", "(System.Int32)"));
sr::InternalCall<System::Array* (*)(Self)> s_GetSharedMaterialArray(SEDGE_RENDERER_CALL("GetSharedMaterialArray", "()"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetSharedMaterial(SEDGE_RENDERER_CALL("GetSharedMaterial", "()"));
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetMaterial(SEDGE_RENDERER_CALL("SetMaterial", "(SedgeEngine.Material)"));
#undef SEDGE_RENDERER_CALL
// Static and on another class, so it has no renderer argument and spells out its full name.
sr::InternalCall<int32_t (*)(int32_t)> s_GetLayerValueFromID("SedgeEngine.SortingLayer::GetLayerValueFromID(System.Int32)");
}

Bounds Renderer::get_bounds()
{
    // Zeroed first, so the caller never sees indeterminate values, even if the engine function
    // leaves the result unwritten.
    Bounds result{};
    s_GetBounds()(this, &result);
    return result;
}
bool Renderer::get_enabled() { return s_GetEnabled()(this); }
void Renderer::set_enabled(bool value) { s_SetEnabled()(this, value); }
void Renderer::set_shadowCastingMode(Rendering::ShadowCastingMode value) { s_SetShadowCastingMode()(this, value); }
void Renderer::set_receiveShadows(bool value) { s_SetReceiveShadows()(this, value); }
int32_t Renderer::get_sortingLayerID() { return s_GetSortingLayerID()(this); }
void Renderer::set_sortingLayerID(int32_t value) { s_SetSortingLayerID()(this, value); }
int32_t Renderer::get_sortingOrder() { return s_GetSortingOrder()(this); }
void Renderer::set_sortingOrder(int32_t value) { s_SetSortingOrder()(this, value); }
sr::Array<Object*>* Renderer::get_sharedMaterials()
{
    // The engine function is declared as returning an untyped array. The cast is unchecked and
    // relies on its elements being engine object wrappers.
    return static_cast<sr::Array<Object*>*>(s_GetSharedMaterialArray()(this));
}
// Another unchecked downcast: the declared return type is the general script object pointer.
Object* Renderer::get_sharedMaterial() { return static_cast<Object*>(s_GetSharedMaterial()(this)); }
// The engine function behind this setter is named SetMaterial, without "Shared". The parameter is
// a plain Object, so C++ does not enforce that it is a material, although the bound signature
// expects one.
void Renderer::set_sharedMaterial(Object* value) { s_SetMaterial()(this, value); }
int32_t SortingLayer::GetLayerValueFromID(int32_t id) { return s_GetLayerValueFromID()(id); }

void RegisterRenderer(sr::Image* image)
{
    using Mode = Rendering::ShadowCastingMode;
    // The enum is defined under SedgeEngine.Rendering, the same name that the
    // set_shadowCastingMode signature above spells out.
    sr::DefineEnum<Mode>(image, "SedgeEngine.Rendering", "ShadowCastingMode")
        .EnumValue("Off", Mode::Off)
        .EnumValue("On", Mode::On)
        .EnumValue("TwoSided", Mode::TwoSided)
        .EnumValue("ShadowsOnly", Mode::ShadowsOnly);
    using R = Renderer;
    sr::DefineClass<R, Component>(image, "SedgeEngine", "Renderer")
        .Method<&R::get_bounds>("get_bounds")
        .Method<&R::get_sharedMaterials>("get_sharedMaterials")
        .Method<&R::get_sharedMaterial>("get_sharedMaterial")
        .Method<&R::set_sharedMaterial>("set_sharedMaterial", {"value"})
        .Method<&R::set_material>("set_material", {"value"})
        .Method<&R::get_enabled>("get_enabled")
        .Method<&R::set_enabled>("set_enabled", {"value"})
        .Method<&R::set_shadowCastingMode>("set_shadowCastingMode", {"value"})
        .Method<&R::set_receiveShadows>("set_receiveShadows", {"value"})
        .Method<&R::get_sortingLayerID>("get_sortingLayerID")
        .Method<&R::set_sortingLayerID>("set_sortingLayerID", {"value"})
        .Method<&R::get_sortingOrder>("get_sortingOrder")
        .Method<&R::set_sortingOrder>("set_sortingOrder", {"value"});
    using L = SortingLayer;
    // A value type whose id field is private to scripts; the lookup takes an id as its argument
    // and does not read m_Id.
    sr::DefineValueType<L>(image, "SedgeEngine", "SortingLayer")
        .Field("m_Id", &L::m_Id, sr::kFieldPrivate)
        .Method<&L::GetLayerValueFromID>("GetLayerValueFromID", {"id"});
}
}
