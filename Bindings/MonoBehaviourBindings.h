#pragma once
// The internal calls behind script components (SedgeEngine.MonoBehaviour) and
// script assets without a game object (SedgeEngine.ScriptableObject): delayed
// invocations by method name, coroutines, the GUI-layout flag, the script class
// name and creating scriptable objects.
void RegisterBindings_SedgeEngine_MonoBehaviour();
void RegisterBindings_SedgeEngine_ScriptableObject();
