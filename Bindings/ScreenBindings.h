#pragma once
// The internal calls of SedgeEngine.Screen and SedgeEngine.Cursor (the screen
// manager) and of SedgeEngine.QualitySettings.
void RegisterBindings_SedgeEngine_Screen();
void RegisterBindings_SedgeEngine_Cursor();
void RegisterBindings_SedgeEngine_QualitySettings();
void RegisterBindings_SedgeEngine_Rendering_GraphicsSettings();
