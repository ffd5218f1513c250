/*
 * Exposes the layout values of a rect transform to scripts. Each function resolves the managed
 * wrapper through Self, then calls one getter or setter on the native transform, so any work a
 * change requires stays in that class. Vectors and rectangles travel by address: getters write to
 * memory supplied by the caller, and setters read from it.
 */
#include "Bindings/RectTransformBindings.h"

#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Transform/RectTransform.h"

namespace
{
UI::RectTransform& Self(ScriptingObjectPtr self)
{
    // Returns a reference, so the accessors need no null test of their own; a wrapper that cannot
    // be resolved raises here, before ret is written or value is read.
    return SelfOrRaise<UI::RectTransform>(self);
}

// The rectangle is read-only for scripts: there is no matching setter, and its size and place are
// changed through the anchors, position, size delta and pivot below.
void RectTransform_get_rect_Injected(ScriptingObjectPtr self, Rectf* ret) { *ret = Self(self).GetRect(); }
void RectTransform_get_anchorMin_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = Self(self).GetAnchorMin(); }
// The vector is read during the call through a pointer that must not be null. Minimum and maximum
// anchors are set by separate calls, so a script that changes both passes through a state where
// just one is new.
void RectTransform_set_anchorMin_Injected(ScriptingObjectPtr self, const Vector2f* value) { Self(self).SetAnchorMin(*value); }
void RectTransform_get_anchorMax_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = Self(self).GetAnchorMax(); }
void RectTransform_set_anchorMax_Injected(ScriptingObjectPtr self, const Vector2f* value) { Self(self).SetAnchorMax(*value); }
void RectTransform_get_anchoredPosition_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = Self(self).GetAnchoredPosition(); }
void RectTransform_set_anchoredPosition_Injected(ScriptingObjectPtr self, const Vector2f* value)
{
    Self(self).SetAnchoredPosition(*value);
}
void RectTransform_get_sizeDelta_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = Self(self).GetSizeDelta(); }
void RectTransform_set_sizeDelta_Injected(ScriptingObjectPtr self, const Vector2f* value) { Self(self).SetSizeDelta(*value); }
void RectTransform_get_pivot_Injected(ScriptingObjectPtr self, Vector2f* ret) { *ret = Self(self).GetPivot(); }
void RectTransform_set_pivot_Injected(ScriptingObjectPtr self, const Vector2f* value) { Self(self).SetPivot(*value); }
}

void RegisterBindings_SedgeEngine_RectTransform()
{
    // The _Injected ending is part of the registered name, so the script declaration must carry it
    // too, with the same by-address parameters.
    AddInternalCall("SedgeEngine.RectTransform::get_rect_Injected", &RectTransform_get_rect_Injected);
    AddInternalCall("SedgeEngine.RectTransform::get_anchorMin_Injected", &RectTransform_get_anchorMin_Injected);
    AddInternalCall("SedgeEngine.RectTransform::set_anchorMin_Injected", &RectTransform_set_anchorMin_Injected);
    AddInternalCall("SedgeEngine.RectTransform::get_anchorMax_Injected", &RectTransform_get_anchorMax_Injected);
    AddInternalCall("SedgeEngine.RectTransform::set_anchorMax_Injected", &RectTransform_set_anchorMax_Injected);
    AddInternalCall("SedgeEngine.RectTransform::get_anchoredPosition_Injected", &RectTransform_get_anchoredPosition_Injected);
    AddInternalCall("SedgeEngine.RectTransform::set_anchoredPosition_Injected", &RectTransform_set_anchoredPosition_Injected);
    AddInternalCall("SedgeEngine.RectTransform::get_sizeDelta_Injected", &RectTransform_get_sizeDelta_Injected);
    AddInternalCall("SedgeEngine.RectTransform::set_sizeDelta_Injected", &RectTransform_set_sizeDelta_Injected);
    AddInternalCall("SedgeEngine.RectTransform::get_pivot_Injected", &RectTransform_get_pivot_Injected);
    AddInternalCall("SedgeEngine.RectTransform::set_pivot_Injected", &RectTransform_set_pivot_Injected);
}
