#pragma once
// The internal calls of SedgeEngine.Mesh: creation from script, whole channels
// and index lists as script arrays, bounds, clearing and the readable flag; and
// SedgeEngine.MeshFilter's shared and own mesh.
void RegisterBindings_SedgeEngine_Mesh();
void RegisterBindings_SedgeEngine_MeshFilter();
