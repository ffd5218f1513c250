#pragma once
#include <cstdint>

// The internal calls of SedgeEngine.Display (display surface sizes, the mouse
// position relative to a display) and of SedgeEngine.CullingGroup.
void RegisterBindings_SedgeEngine_Display();
void RegisterBindings_SedgeEngine_CullingGroup();

// The platform's sizes of a display handle it gave the scripts: false when the
// handle is not one of its displays. Without one, only the screen is read.
typedef bool (*DisplaySizeQuery)(const void* display, bool system, int* width, int* height);
void SetDisplaySizeQuery(DisplaySizeQuery query);

// The display a window position lies on and the position relative to it: the
// game's window shows on one display, so every position is on display 0 and
// relative to itself (behind "SedgeEngine.Display::RelativeMouseAtImpl").
int32_t SedgeRelativeMouseAt(int32_t x, int32_t y, int32_t* relativeX, int32_t* relativeY);
