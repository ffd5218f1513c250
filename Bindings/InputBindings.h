#pragma once
// The native side of SedgeEngine.Input (the input manager's keys, buttons, axes,
// mouse and IME state and the platform's touches) and of
// SedgeEngine.CameraRaycastHelper (one camera ray into the physics worlds).
void RegisterBindings_SedgeEngine_Input();
void RegisterBindings_SedgeEngine_CameraRaycastHelper();
