#include "Game/Screens/ScreenMotion.h"

#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace S = SedgeEngine;

namespace Screens
{
bool Exists(S::Object* object)
{
    return S::Object::op_Implicit(object);
}

S::RectTransform* RectOf(S::Component* component)
{
    auto* rect = S::Typed::GetComponent<S::RectTransform>(sr::Ref<S::Component>(component));
    return &*sr::Ref<S::RectTransform>(rect);
}

void SetAnchored(S::Component* component, float x, float y)
{
    RectOf(component)->set_anchoredPosition3D(S::Vector3{x, y, 0.0f});
}

void SetWhite(S::UI::Graphic* graphic, float alpha)
{
    sr::Ref<S::UI::Graphic>(graphic)->set_tint(S::Color{1.0f, 1.0f, 1.0f, alpha});
}

S::UI::Graphic* ImageOf(S::UI::Selectable* control)
{
    return Exists(control) ? control->get_stateImage() : nullptr;
}

LTDescr* FadeWhite(S::UI::Graphic* graphic, float from, float to, float seconds, int ease)
{
    return ValueTween(from, to, seconds, [graphic](float a) {
               if (Exists(graphic))
                   SetWhite(graphic, a);
           })
        ->setEase(ease);
}

LTDescr* FadeImage(S::UI::Selectable* control, float from, float to, float seconds, int ease)
{
    return ValueTween(from, to, seconds, [control](float a) {
               if (S::UI::Graphic* image = ImageOf(control); Exists(image))
                   SetWhite(image, a);
           })
        ->setEase(ease);
}
}
