/*
 * Fills the script images with the classes of the UI framework, one register call per group of
 * classes. Three engine modules go into images of their own first, then the event, graphic,
 * control and layout classes go into the caller's image. The calls run in a fixed order, and a
 * flag kept for the life of the process lets the whole sequence run once.
 */
#include "Packages/UI/UIModule.h"

#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Dropdown.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Packages/UI/Controls/Tweens.h"
#include "Packages/UI/Core/CanvasRebuildRegistry.h"
#include "Packages/UI/Core/CanvasScriptAPI.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/Core/RectClipping.h"
#include "Packages/UI/Core/StencilMaterialCache.h"
#include "Packages/UI/Core/VertexHelper.h"
#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/EventSystem/EventTrigger.h"
#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/Core/Image.h"
#include "Packages/UI/Core/Text.h"
#include "Packages/UI/Core/RawImage.h"
#include "Packages/UI/EventSystem/PhysicsQueryCache.h"
#include "Packages/UI/Layout/Fitters.h"
#include "Packages/UI/Layout/LayoutCore.h"
#include "Packages/UI/Layout/LayoutGroups.h"
#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/EventSystem/InputModules.h"
#include "Packages/UI/EventSystem/PhysicsRaycaster.h"
#include "Packages/UI/Controls/InputField.h"
#include "Packages/UI/Controls/ControlFactory.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"

namespace SedgeEngine::UI
{
void RegisterUIModule(sr::Image* image)
{
    // One flag serves all images: after the first call, a call with a different image returns here
    // and adds nothing to it.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a nested call made from one of the registrations below
    // returns at once instead of running the sequence again.
    s_Registered = true;
    // These modules are found or created by assembly name; the image parameter is not used for
    // them.
    RegisterUIModuleScriptAPI(sr::GetOrCreateImage(kUIModuleAssembly));
    RegisterInputLegacyModule(sr::GetOrCreateImage(kInputLegacyModuleAssembly));
    // Input fields keep a GUI event of their own from construction.
    RegisterIMGUIModule(sr::GetOrCreateImage(kIMGUIModuleAssembly));
    EventSystems::RegisterEventSystem(image);
    RegisterCanvasRebuildRegistry(image);
    RegisterVertexHelper(image);
    RegisterGraphic(image);
    RegisterStencilMaterialCache(image);
    RegisterMasking(image);
    RegisterRectClipping(image);
    RegisterTweens(image);
    // Selectable goes in ahead of the button, toggle, slider, input field and dropdown.
    RegisterSelectable(image);
    RegisterButton(image);
    RegisterToggle(image);
    RegisterSlider(image);
    EventSystems::RegisterEventTrigger(image);
    EventSystems::RegisterPhysicsQueryCache(image);
    RegisterGraphicRaycaster(image);
    // Images and texts report layout sizes: the interface comes first.
    RegisterLayoutCore(image);
    RegisterImage(image);
    RegisterText(image);
    RegisterRawImage(image);
    RegisterLayoutGroups(image);
    RegisterFitters(image);
    RegisterScrollRect(image);
    EventSystems::RegisterInputModules(image);
    EventSystems::RegisterPhysicsRaycasters(image);
    RegisterInputField(image);
    RegisterDropdown(image);
    RegisterControlFactory(image);
}
}  // namespace SedgeEngine::UI
