#pragma once
// Internal calls of SedgeEngine.Shader and SedgeEngine.Material: property ids,
// materials made from scripts, applying a pass for immediate drawing, copying
// properties and keywords.

void RegisterBindings_SedgeEngine_Shader();
void RegisterBindings_SedgeEngine_Material();
void RegisterBindings_SedgeEngine_Experimental_Rendering_BuiltinRuntimeReflectionSystem();
void RegisterBindings_SedgeEngine_Experimental_Rendering_ScriptableRuntimeReflectionSystemSettings();
void RegisterBindings_SedgeEngine_RenderSettings();
