/*
 * Gathers most of the module's headers behind one include and declares the call that registers the
 * module. TextEditor.h is not among them, so code needing it includes it directly.
 */
#pragma once
// "SedgeEngine.IMGUIModule.dll": the script side of the immediate-mode GUI.
#include "ScriptAPI/IMGUIModule/Event.h"
#include "ScriptAPI/IMGUIModule/GUIContainers.h"
#include "ScriptAPI/IMGUIModule/GUIContent.h"
#include "ScriptAPI/IMGUIModule/GUILayout.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/GUISlider.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/LayoutEntry.h"
#include "ScriptAPI/IMGUIModule/LayoutUtility.h"

namespace SedgeEngine
{
void RegisterIMGUIModule(sr::Image* image);
}
