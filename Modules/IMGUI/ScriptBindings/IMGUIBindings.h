#pragma once
// The internal calls through which the script-side immediate-mode GUI reaches
// the native GUI state, styles, windows and clip stack.
#include <cstddef>

#include "Runtime/Core/Containers/String.h"

void RegisterBindings_SedgeEngine_Event();
void RegisterBindings_SedgeEngine_GUISettings();
void RegisterBindings_SedgeEngine_GUIStyleState();
void RegisterBindings_SedgeEngine_GUIStyle();
void RegisterBindings_SedgeEngine_GUI();
void RegisterBindings_SedgeEngine_GUIClip();
void RegisterBindings_SedgeEngine_GUILayoutUtility();
void RegisterBindings_SedgeEngine_GUIUtility();

// Native records of events and styles that script finalisers release: freed at
// once on the main thread, else queued until the main thread runs the queue.
void RunQueuedGUINativeFrees();
size_t GetQueuedGUINativeFreeCount();

// The system copy buffer; the shell installs its clipboard. Without one a
// process-local text serves, so reading never fails.
struct GUICopyBufferHooks
{
    core::string (*get)() = nullptr;
    void (*set)(const core::string& text) = nullptr;
};
GUICopyBufferHooks& GetGUICopyBufferHooks();
core::string GetGUICopyBuffer();
void SetGUICopyBuffer(const core::string& text);
