#pragma once
// Internal calls of SedgeEngine.Rendering.AsyncGPUReadback (a script's request
// for a texture's pixels, with the delegate called when they arrive) and of the
// request value the delegate receives (state and data).

void RegisterBindings_SedgeEngine_Rendering_AsyncGPUReadback();
void RegisterBindings_SedgeEngine_Rendering_AsyncGPUReadbackRequest();
