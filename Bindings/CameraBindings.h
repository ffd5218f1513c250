#pragma once
// The internal calls of SedgeEngine.Camera: its properties, matrices, the
// conversions between world, screen and viewport space, the main camera and
// the list of cameras.
void RegisterBindings_SedgeEngine_Camera();
