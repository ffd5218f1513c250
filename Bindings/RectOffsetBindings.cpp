/*
 * Gives scripts a native offset record that they create, read, change and destroy through internal
 * calls. InternalCreate returns a raw address for the script object to keep, and the accessors
 * find the record again from that object through Self. The record has no other owner here, so
 * InternalDestroy must be called to release it, and no accessor may use it afterwards.
 */
#include "Bindings/RectOffsetBindings.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Modules/IMGUI/RectOffset.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
RectOffset& Self(ScriptingObjectPtr self)
{
    return OwnedValueOrRaise<RectOffset>(self);
}

void* RectOffset_InternalCreate()
{
    void* memory = AllocateWithLabel(sizeof(RectOffset), alignof(RectOffset), kMemDefault, kAllocateOptionNone,
        "Modules/IMGUI/GUIStyle", __LINE__);
    // Allocation and construction are separate steps: the labelled allocator supplies raw memory
    // and placement new constructs the record in it.
    return new(memory) RectOffset();
}

void RectOffset_InternalDestroy(void* offset)
{
    // Uses the same label as the allocation, and the two must stay in step. No destructor runs, so
    // RectOffset must not gain members that need one. A null address is ignored.
    if (offset != nullptr)
        FreeWithLabel(offset, kMemDefault);
}

int32_t RectOffset_get_left(ScriptingObjectPtr self) { return Self(self).left; }
void RectOffset_set_left(ScriptingObjectPtr self, int32_t value) { Self(self).left = value; }
int32_t RectOffset_get_right(ScriptingObjectPtr self) { return Self(self).right; }
void RectOffset_set_right(ScriptingObjectPtr self, int32_t value) { Self(self).right = value; }
int32_t RectOffset_get_top(ScriptingObjectPtr self) { return Self(self).top; }
void RectOffset_set_top(ScriptingObjectPtr self, int32_t value) { Self(self).top = value; }
int32_t RectOffset_get_bottom(ScriptingObjectPtr self) { return Self(self).bottom; }
void RectOffset_set_bottom(ScriptingObjectPtr self, int32_t value) { Self(self).bottom = value; }
// Horizontal and vertical are computed by the record from its sides, so they have getters but no
// setters.
int32_t RectOffset_get_horizontal(ScriptingObjectPtr self) { return Self(self).GetHorizontal(); }
int32_t RectOffset_get_vertical(ScriptingObjectPtr self) { return Self(self).GetVertical(); }
// The rectangle comes in by address and the result goes out through ret; neither is tested for
// null. The record itself is not changed.
void RectOffset_Add_Injected(ScriptingObjectPtr self, const Rectf* rect, Rectf* ret) { *ret = Self(self).Add(*rect); }
void RectOffset_Remove_Injected(ScriptingObjectPtr self, const Rectf* rect, Rectf* ret) { *ret = Self(self).Remove(*rect); }
}

void RegisterBindings_SedgeEngine_RectOffset()
{
    AddInternalCall("SedgeEngine.RectOffset::InternalCreate", &RectOffset_InternalCreate);
    AddInternalCall("SedgeEngine.RectOffset::InternalDestroy", &RectOffset_InternalDestroy);
    AddInternalCall("SedgeEngine.RectOffset::get_left", &RectOffset_get_left);
    AddInternalCall("SedgeEngine.RectOffset::set_left", &RectOffset_set_left);
    AddInternalCall("SedgeEngine.RectOffset::get_right", &RectOffset_get_right);
    AddInternalCall("SedgeEngine.RectOffset::set_right", &RectOffset_set_right);
    AddInternalCall("SedgeEngine.RectOffset::get_top", &RectOffset_get_top);
    AddInternalCall("SedgeEngine.RectOffset::set_top", &RectOffset_set_top);
    AddInternalCall("SedgeEngine.RectOffset::get_bottom", &RectOffset_get_bottom);
    AddInternalCall("SedgeEngine.RectOffset::set_bottom", &RectOffset_set_bottom);
    AddInternalCall("SedgeEngine.RectOffset::get_horizontal", &RectOffset_get_horizontal);
    AddInternalCall("SedgeEngine.RectOffset::get_vertical", &RectOffset_get_vertical);
    AddInternalCall("SedgeEngine.RectOffset::Add_Injected", &RectOffset_Add_Injected);
    AddInternalCall("SedgeEngine.RectOffset::Remove_Injected", &RectOffset_Remove_Injected);
}
