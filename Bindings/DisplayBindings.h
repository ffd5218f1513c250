#pragma once
// The internal calls of SedgeEngine.Display (display surface sizes, the mouse
// position relative to a display) and of SedgeEngine.CullingGroup.
void RegisterBindings_SedgeEngine_Display();
void RegisterBindings_SedgeEngine_CullingGroup();
