#pragma once
// Internal calls of the script-side canvas, canvas renderer, canvas group,
// rect-transform utility and UI profiler classes.
void RegisterBindings_SedgeEngine_CanvasGroup();
void RegisterBindings_SedgeEngine_CanvasRenderer();
void RegisterBindings_SedgeEngine_RectTransformUtility();
void RegisterBindings_SedgeEngine_Canvas();
void RegisterBindings_SedgeEngine_UISystemProfilerApi();
