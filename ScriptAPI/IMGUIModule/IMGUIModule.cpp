/*
 * Registers the module's script classes with an image, once per process: a static flag makes later
 * calls return at once, even when they pass a different image.
 */
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"

#include "ScriptAPI/IMGUIModule/TextEditor.h"

namespace SedgeEngine
{
void RegisterIMGUIModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    RegisterEvent(image);
    RegisterGUIContent(image);
    RegisterGUIStyle(image);
    RegisterGUISkin(image);
    RegisterGUIUtility(image);
    RegisterGUISlider(image);
    RegisterGUIContainers(image);
    RegisterTextEditor(image);
    RegisterLayoutEntries(image);
    RegisterLayoutUtility(image);
    RegisterGUILayout(image);
}
}
