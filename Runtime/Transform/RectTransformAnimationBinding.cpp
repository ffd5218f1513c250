/*
 * Exposes a RectTransform's layout values to animation curves as named floats, each backed by a
 * getter and setter pair that takes a plain Object. The constructor fills a property table with
 * these pairs, and the binding's methods forward to that table to match a name, bind an object and
 * read or write a value. A write reads the whole vector, replaces one component and hands it to
 * the rect's setter; if that reports a change, driven layout properties are applied again. One
 * shared instance is registered with the animation module, so the module must be running before
 * the initialise call does anything.
 */
#include "Runtime/Transform/RectTransformAnimationBinding.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Transform/RectTransform.h"

namespace
{
RectTransformPropertyBinding* s_Binding = nullptr;

// An unchecked cast, valid because BindValue turns away every target that is not a RectTransform
// before an accessor can be bound to it.
UI::RectTransform& Rect(Object& target)
{
    return static_cast<UI::RectTransform&>(target);
}

// Layout users re-apply what they drive only after a real change.
template<bool (UI::RectTransform::*Set)(const Vector2f&)>
void SetAndReapply(UI::RectTransform& rect, const Vector2f& value)
{
    // The setters return false for a value within a few ULPs of the current one, so a curve
    // holding still does not message the script side on every sample.
    if ((rect.*Set)(value))
        rect.SendReapplyDrivenProperties();
}

float GetLocalPositionZ(Object& t) { return Rect(t).GetLocalPosition().z; }
void SetLocalPositionZ(Object& t, float v)
{
    // Goes through the Transform's own setter rather than a rect setter, so no driven properties
    // are re-applied. x and y are written back as they were read.
    Vector3f p = Rect(t).GetLocalPosition();
    p.z = v;
    Rect(t).SetLocalPosition(p);
}

float GetAnchoredPositionX(Object& t) { return Rect(t).GetAnchoredPosition().x; }
float GetAnchoredPositionY(Object& t) { return Rect(t).GetAnchoredPosition().y; }
void SetAnchoredPositionX(Object& t, float v)
{
    // This read first catches up pending transform moves. Without that, writing x would put back
    // an outdated y and undo a move made since the last rect read.
    Vector2f p = Rect(t).GetAnchoredPosition();
    p.x = v;
    SetAndReapply<&UI::RectTransform::SetAnchoredPosition>(Rect(t), p);
}
void SetAnchoredPositionY(Object& t, float v)
{
    Vector2f p = Rect(t).GetAnchoredPosition();
    p.y = v;
    SetAndReapply<&UI::RectTransform::SetAnchoredPosition>(Rect(t), p);
}

// The plain vector fields: read the field, write through its setter with the
// other component kept.
template<const Vector2f& (UI::RectTransform::*Get)() const, bool (UI::RectTransform::*Set)(const Vector2f&), int Axis>
float GetComponent(Object& t)
{
    const Vector2f& v = (Rect(t).*Get)();
    return Axis == 0 ? v.x : v.y;
}
template<const Vector2f& (UI::RectTransform::*Get)() const, bool (UI::RectTransform::*Set)(const Vector2f&), int Axis>
void SetComponent(Object& t, float value)
{
    // The getter returns a reference to the live field, so the edit is made on a copy. The field
    // keeps its old value until the setter compares the two.
    Vector2f v = (Rect(t).*Get)();
    (Axis == 0 ? v.x : v.y) = value;
    SetAndReapply<Set>(Rect(t), v);
}

template<const Vector2f& (UI::RectTransform::*Get)() const, bool (UI::RectTransform::*Set)(const Vector2f&)>
void AddVectorProperties(GenericPropertyBindingT<16>& properties, const char* x, const char* y,
    const TypeRecord* floatType)
{
    // Each instantiation is an ordinary function with getter, setter and axis fixed at compile
    // time, so a plain function pointer is enough and no per-property state is stored.
    properties.AddProperty(x, floatType, &GetComponent<Get, Set, 0>, &SetComponent<Get, Set, 0>);
    properties.AddProperty(y, floatType, &GetComponent<Get, Set, 1>, &SetComponent<Get, Set, 1>);
}
}

RectTransformPropertyBinding::RectTransformPropertyBinding()
{
    using UI::RectTransform;
    const TypeRecord* floatType = FindTypeRecordByClassID(kClassFloat);
    // Of the local position only z is offered; x and y follow from the anchored position, which
    // has its own two properties.
    m_Properties.AddProperty("m_LocalPosition.z", floatType, &GetLocalPositionZ, &SetLocalPositionZ);
    m_Properties.AddProperty("m_AnchoredPosition.x", floatType, &GetAnchoredPositionX, &SetAnchoredPositionX);
    m_Properties.AddProperty("m_AnchoredPosition.y", floatType, &GetAnchoredPositionY, &SetAnchoredPositionY);
    AddVectorProperties<&RectTransform::GetAnchorMin, &RectTransform::SetAnchorMin>(m_Properties, "m_AnchorMin.x",
        "m_AnchorMin.y", floatType);
    AddVectorProperties<&RectTransform::GetAnchorMax, &RectTransform::SetAnchorMax>(m_Properties, "m_AnchorMax.x",
        "m_AnchorMax.y", floatType);
    AddVectorProperties<&RectTransform::GetSizeDelta, &RectTransform::SetSizeDelta>(m_Properties, "m_SizeDelta.x",
        "m_SizeDelta.y", floatType);
    AddVectorProperties<&RectTransform::GetPivot, &RectTransform::SetPivot>(m_Properties, "m_Pivot.x", "m_Pivot.y",
        floatType);
}

float RectTransformPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    return m_Properties.GetFloatValue(bound);
}

void RectTransformPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    m_Properties.SetFloatValue(bound, value);
}

void RectTransformPropertyBinding::SetPPtrValue(const BoundCurve&, int32_t) const
{
}

// Every property here is a float, so there is no object reference to report, and writing one does
// nothing.
int32_t RectTransformPropertyBinding::GetPPtrValue(const BoundCurve&) const
{
    return 0;
}

bool RectTransformPropertyBinding::GenerateBinding(const core::string& attribute, bool pptrCurve,
    GenericBinding& binding) const
{
    return m_Properties.GenerateBinding(attribute, pptrCurve, binding);
}

const TypeRecord* RectTransformPropertyBinding::BindValue(Object& target, const GenericBinding& binding,
    BoundCurve& bound) const
{
    // The accessors treat the target as a RectTransform; nothing else binds.
    if (!target.Is<UI::RectTransform>())
        return nullptr;
    return m_Properties.BindValue(target, binding, bound);
}

void InitializeRectTransformAnimationBinding()
{
    IAnimation* animation = GetAnimationInterface();
    // A second call keeps the existing registration. Without the animation module nothing is
    // allocated, so a later call can still register.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = SEDGE_NEW(RectTransformPropertyBinding, kMemAnimation)();
    animation->RegisterAnimationBinding(UI::RectTransform::GetTypeStatic(), kRectTransformBinding, s_Binding);
}

void CleanupRectTransformAnimationBinding()
{
    if (s_Binding == nullptr)
        return;
    // The module must let go of the pointer before the object is freed. If the module has already
    // gone, only the freeing remains.
    if (IAnimation* animation = GetAnimationInterface())
        animation->UnregisterAnimationBinding(kRectTransformBinding, s_Binding);
    SEDGE_DELETE(s_Binding, kMemAnimation);
}
