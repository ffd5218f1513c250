#pragma once
// Registers the internal call of SedgeEngine.GUILayer (one): the hit test.
void RegisterBindings_SedgeEngine_GUILayer();
