#pragma once
// The internal calls of SedgeEngine.Renderer that stand without materials:
// bounds, enabling, shadows and sorting.
void RegisterBindings_SedgeEngine_Renderer();
void RegisterBindings_SedgeEngine_SortingLayer();
