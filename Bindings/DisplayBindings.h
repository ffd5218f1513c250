#pragma once
// The internal calls of SedgeEngine.Display (display surface sizes, the mouse
// position relative to a display) and of SedgeEngine.CullingGroup.
void RegisterBindings_SedgeEngine_Display();
void RegisterBindings_SedgeEngine_CullingGroup();

// The platform's sizes of a display handle it gave the scripts: false when the
// handle is not one of its displays. Without one, only the screen is read.
typedef bool (*DisplaySizeQuery)(const void* display, bool system, int* width, int* height);
void SetDisplaySizeQuery(DisplaySizeQuery query);
