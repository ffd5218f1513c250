/*
 * Backs the script-side Renderer and SortingLayer calls with native ones. Each renderer function
 * turns the script wrapper into a Renderer reference through SelfOrRaise and then reads or writes
 * that object, so nothing is remembered here between calls. Material getters take one of two
 * routes: GetMaterialInstance, or the stored instance ID resolved by Object::IDToPointer. Material
 * setters hand instance IDs, not pointers, to the renderer. The two functions at the end bind the
 * script names to these functions.
 */
#include "Bindings/RendererBindings.h"

#include <algorithm>

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// The script layer may not declare Material: its arrays are then of Object.
sr::Class* MaterialClass()
{
    sr::Class* klass = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Material");
    return klass != nullptr ? klass : FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "Object");
}

// Asks the renderer for its instance of slot 0, whereas Renderer_GetSharedMaterial resolves the ID
// already stored in the slot.
ScriptingObjectPtr Renderer_GetMaterial(ScriptingObjectPtr self)
{
    return ScriptingWrapperFor(SelfOrRaise<Renderer>(self).GetMaterialInstance(0));
}

ScriptingObjectPtr Renderer_GetSharedMaterial(ScriptingObjectPtr self)
{
    Renderer& renderer = SelfOrRaise<Renderer>(self);
    // Slot 0 exists only when the count is at least 1, so a renderer without materials answers
    // null before any slot is read.
    if (renderer.GetMaterialCount() == 0)
        return nullptr;
    // The slot holds an instance ID, so the object is looked up on each call; the dynamic_cast
    // turns an object of another kind into null.
    return ScriptingWrapperFor(dynamic_cast<Material*>(Object::IDToPointer(renderer.GetMaterialID(0))));
}

void Renderer_SetMaterial(ScriptingObjectPtr self, ScriptingObjectPtr material)
{
    Renderer& renderer = SelfOrRaise<Renderer>(self);
    // Gives an empty renderer one slot so that index 0 can be written, and never asks for fewer
    // than it has: a count of 0 becomes 1, while 3 is passed back as 3 and the other slots are not
    // dropped.
    renderer.SetMaterialCount(std::max(renderer.GetMaterialCount(), 1));
    renderer.SetMaterial(InstanceIDOfArgument(material), 0);
}

System::Array* Renderer_GetMaterialArray(ScriptingObjectPtr self)
{
    Renderer& renderer = SelfOrRaise<Renderer>(self);
    dynamic_array<Object*> materials(kMemDynamicArray);
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        materials.push_back(renderer.GetMaterialInstance(i));
    return ScriptingArrayFromObjects(MaterialClass(), materials.data(), materials.size());
}

// The shared materials as they are, without making instances.
System::Array* Renderer_GetSharedMaterialArray(ScriptingObjectPtr self)
{
    Renderer& renderer = SelfOrRaise<Renderer>(self);
    dynamic_array<Object*> materials(kMemDynamicArray);
    // A slot that does not resolve to a Material still adds a null, which keeps array index and
    // slot number equal: with slot 1 of 3 unresolved, the list has 3 entries and null at index 1.
    for (int i = 0; i < renderer.GetMaterialCount(); ++i)
        materials.push_back(dynamic_cast<Material*>(Object::IDToPointer(renderer.GetMaterialID(i))));
    return ScriptingArrayFromObjects(MaterialClass(), materials.data(), materials.size());
}

void Renderer_SetMaterialArray(ScriptingObjectPtr self, System::Array* materials)
{
    Renderer& renderer = SelfOrRaise<Renderer>(self);
    MarshalledArray array(materials);
    const dynamic_array<ScriptingObjectPtr> elements = array.ToView<ScriptingObjectPtr>();
    // Takes the array's length exactly, unlike the single setter: 2 elements given to a renderer
    // with 4 slots leave 2. The count is set before the loop so that each index written there
    // exists.
    renderer.SetMaterialCount(int(elements.size()));
    for (size_t i = 0; i < elements.size(); ++i)
        renderer.SetMaterial(InstanceIDOfArgument(elements[i]), int(i));
}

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
    // The mask maps any int to 0 through 3: 4 becomes 0, 5 becomes 1 and -1 becomes 3.
    SelfOrRaise<Renderer>(self).SetCastShadows(mode & 3);
}

void Renderer_set_receiveShadows(ScriptingObjectPtr self, bool value)
{
    SelfOrRaise<Renderer>(self).SetReceiveShadows(value);
}

int32_t Renderer_get_sortingLayerID(ScriptingObjectPtr self)
{
    // Scripts see the unsigned native ID as a signed int. The casts here and in the setter keep
    // the bits, so 0xFFFFFFFF reads as -1 and is written back as 0xFFFFFFFF.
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
    // For example, 32767 is kept, 32768 arrives as -32768 and 65536 as 0.
    SelfOrRaise<Renderer>(self).SetSortingOrder(int16_t(order));
}

// Without tag settings no layer exists: every ID answers the default layer's 0.
int32_t SortingLayer_GetLayerValueFromID(int32_t id)
{
    const TagManager* tags = TagManagerInstancePtr();
    // The same cast as in the renderer's layer setter, so an ID read from a renderer can be passed
    // here unchanged, negative or not.
    return tags != nullptr ? tags->SortingLayerValueFromID(uint32_t(id)) : 0;
}
}

// Each string has to name the script method whose parameters and return type fit the function
// beside it, so a changed signature here needs the same change in the script declaration.
void RegisterBindings_SedgeEngine_Renderer()
{
    AddInternalCall("SedgeEngine.Renderer::get_bounds_Injected", &Renderer_get_bounds_Injected);
    AddInternalCall("SedgeEngine.Renderer::GetMaterial", &Renderer_GetMaterial);
    AddInternalCall("SedgeEngine.Renderer::GetSharedMaterial", &Renderer_GetSharedMaterial);
    AddInternalCall("SedgeEngine.Renderer::SetMaterial", &Renderer_SetMaterial);
    AddInternalCall("SedgeEngine.Renderer::GetMaterialArray", &Renderer_GetMaterialArray);
    AddInternalCall("SedgeEngine.Renderer::SetMaterialArray", &Renderer_SetMaterialArray);
    AddInternalCall("SedgeEngine.Renderer::GetSharedMaterialArray", &Renderer_GetSharedMaterialArray);
    AddInternalCall("SedgeEngine.Renderer::get_enabled", &Renderer_get_enabled);
    AddInternalCall("SedgeEngine.Renderer::set_enabled", &Renderer_set_enabled);
    AddInternalCall("SedgeEngine.Renderer::set_shadowCastingMode", &Renderer_set_shadowCastingMode);
    AddInternalCall("SedgeEngine.Renderer::set_receiveShadows", &Renderer_set_receiveShadows);
    AddInternalCall("SedgeEngine.Renderer::get_sortingLayerID", &Renderer_get_sortingLayerID);
    AddInternalCall("SedgeEngine.Renderer::set_sortingLayerID", &Renderer_set_sortingLayerID);
    AddInternalCall("SedgeEngine.Renderer::get_sortingOrder", &Renderer_get_sortingOrder);
    AddInternalCall("SedgeEngine.Renderer::set_sortingOrder", &Renderer_set_sortingOrder);
}

void RegisterBindings_SedgeEngine_SortingLayer()
{
    AddInternalCall("SedgeEngine.SortingLayer::GetLayerValueFromID", &SortingLayer_GetLayerValueFromID);
}
