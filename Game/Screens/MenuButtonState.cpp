/*
 * Enable and Disable both go through Apply, which finds the button and its label anew, sets the
 * interactable flag and then the label's tint, and keeps no state between calls.
 */
#include "Game/Screens/MenuButtonState.h"

#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Core/Graphic.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace S = SedgeEngine;

void MenuButtonState::Enable()
{
    Apply(true);
}

void MenuButtonState::Disable()
{
    Apply(false);
}

void MenuButtonState::Apply(bool available)
{
    // The flag changes first: a label without a graphic fails after it.
    sr::Ref<S::UI::Selectable>(S::Typed::GetComponent<S::UI::Selectable>(this))->set_acceptsInput(available);
    auto* label = S::Typed::GetComponent<S::UI::Graphic>(get_transform()->GetChild(0));
    sr::Ref<S::UI::Graphic>(label)->set_tint(available ? kAvailable : kUnavailable);
}

void RegisterMenuButtonState(sr::Image* image)
{
    // Enable and Disable are registered by name; Apply stays a plain C++ helper.
    sr::DefineClass<MenuButtonState, S::MonoBehaviour>(image, "", "MenuButtonState")
        .Method<&MenuButtonState::Enable>("Enable")
        .Method<&MenuButtonState::Disable>("Disable");
}
