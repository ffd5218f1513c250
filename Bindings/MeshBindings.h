#pragma once
// The internal calls of SedgeEngine.Mesh: creation from script, whole channels
// and index lists as script arrays, bounds, clearing and the readable flag.
void RegisterBindings_SedgeEngine_Mesh();
