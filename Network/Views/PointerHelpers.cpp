/*
 * Recolours a graphic in answer to pointer and toggle events, switches a parent scroll view off
 * during a press, and draws marker shapes. The components look up what they act on in Start or
 * OnEnable and keep the reference. The event handlers test that reference again each time, so a
 * missing target leaves the colours and the scroll view untouched. The registration at the end is
 * what makes the three components known to the script runtime.
 */
#include "Network/Views/PointerHelpers.h"

#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Graphics.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace Rooms
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;
using S::EventSystems::PointerEventRecord;

void HoverTextColor::Start() { graphic = S::Typed::GetComponent<SUI::Graphic>(get_gameObject()); }

void HoverTextColor::ReceivePointerEnter(PointerEventRecord*)
{
    // The lookup in Start finds nothing when the object carries no graphic, so the reference is
    // tested before each use.
    if (S::Object::op_Implicit(graphic))
        graphic->set_tint(PointedColor);
}

void HoverTextColor::ReceivePointerExit(PointerEventRecord*)
{
    if (S::Object::op_Implicit(graphic))
        graphic->set_tint(IdleColor);
}

void ToggleTextColors::OnEnable()
{
    // The graphic is fetched before the toggle is checked, so pointer colours work even without a
    // toggle.
    graphic = S::Typed::GetComponent<SUI::Graphic>(get_gameObject());
    if (!S::Object::op_Implicit(toggle))
        return;
    // The action is built once and kept, because OnDisable has to hand RemoveListener the same
    // object that was added here. Later enables add that object again.
    if (valueChanged == nullptr)
        valueChanged = S::Events::EventAction<bool>::FromLambda([this](bool on) { OnValueChanged(on); }, this);
    toggle->get_onValueChanged()->AddListener(valueChanged);
}

void ToggleTextColors::OnDisable()
{
    if (S::Object::op_Implicit(toggle) && valueChanged != nullptr)
        toggle->get_onValueChanged()->RemoveListener(valueChanged);
}

void ToggleTextColors::Apply(bool on)
{
    if (!S::Object::op_Implicit(graphic))
        return;
    // The pointer picks the pair and the toggle picks within it: pointer inside with the toggle
    // off gives PointedOffColor, pointer outside with it on gives IdleOnColor.
    graphic->set_tint(pointerInside ? (on ? PointedOnColor : PointedOffColor) : (on ? IdleOnColor : IdleOffColor));
}

void ToggleTextColors::ReceivePointerEnter(PointerEventRecord*)
{
    pointerInside = true;
    // A missing toggle counts as off.
    Apply(S::Object::op_Implicit(toggle) && toggle->get_switchedOn());
}

void ToggleTextColors::ReceivePointerExit(PointerEventRecord*)
{
    pointerInside = false;
    Apply(S::Object::op_Implicit(toggle) && toggle->get_switchedOn());
}

void ToggleTextColors::OnValueChanged(bool on) { Apply(on); }

void PressSuspendsParent::Start()
{
    target = static_cast<SUI::ScrollRect*>(GetComponentInParent(S::Typed::TypeOf<SUI::ScrollRect>()));
}

void PressSuspendsParent::ReceivePointerDown(PointerEventRecord*)
{
    if (!S::Object::op_Implicit(target))
        return;
    target->StopMotion();
    target->set_enabled(false);
}

void PressSuspendsParent::ReceivePointerUp(PointerEventRecord*)
{
    // A scroll view that is already enabled is left as it is.
    if (S::Object::op_Implicit(target) && !target->get_enabled())
        target->set_enabled(true);
}

void GizmoShapes::Draw(int32_t shape, S::Vector3 position, S::Color color, float size)
{
    S::Gizmos::set_color(color);
    switch (shape)
    {
        // Spheres take a radius and cubes an edge, so size 2 gives a sphere of radius 1 and a cube
        // of edge 2, both equally wide.
        case 0: S::Gizmos::DrawWireSphere(position, size / 2); break;
        case 1: S::Gizmos::DrawSphere(position, size / 2); break;
        case 2: S::Gizmos::DrawWireCube(position, S::Vector3{size, size, size}); break;
        case 3: S::Gizmos::DrawCube(position, S::Vector3{size, size, size}); break;
        default: break;
    }
}

void RegisterPointerHelpers(sr::Image* image)
{
    namespace E = S::EventSystems;
    // The pointer handlers are not listed by name; they are reached through the interfaces
    // declared here, while Start is registered by its name.
    sr::DefineClass<HoverTextColor, S::MonoBehaviour>(image, "", "HoverTextColor")
        .Interface<E::IPointerEnterReceiver>()
        .Interface<E::IPointerExitReceiver>()
        .Field("IdleColor", &HoverTextColor::IdleColor)
        .Field("PointedColor", &HoverTextColor::PointedColor)
        .Field("graphic", &HoverTextColor::graphic)
        .Method<&HoverTextColor::Start>("Start");
    sr::DefineClass<ToggleTextColors, S::MonoBehaviour>(image, "", "ToggleTextColors")
        .Interface<E::IPointerEnterReceiver>()
        .Interface<E::IPointerExitReceiver>()
        .Field("toggle", &ToggleTextColors::toggle)
        .Field("IdleOnColor", &ToggleTextColors::IdleOnColor)
        .Field("IdleOffColor", &ToggleTextColors::IdleOffColor)
        .Field("PointedOnColor", &ToggleTextColors::PointedOnColor)
        .Field("PointedOffColor", &ToggleTextColors::PointedOffColor)
        .Field("graphic", &ToggleTextColors::graphic)
        .Field("valueChanged", &ToggleTextColors::valueChanged)
        .Method<&ToggleTextColors::OnEnable>("OnEnable")
        .Method<&ToggleTextColors::OnDisable>("OnDisable");
    sr::DefineClass<PressSuspendsParent, S::MonoBehaviour>(image, "", "PressSuspendsParent")
        .Interface<E::IPointerDownReceiver>()
        .Interface<E::IPointerUpReceiver>()
        .Field("target", &PressSuspendsParent::target)
        .Method<&PressSuspendsParent::Start>("Start");
}
}
