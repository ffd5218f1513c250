#pragma once
// The native side of SedgeEngine.Random, Matrix4x4, Vector3, Quaternion and Mathf:
// draws from the engine's generator and the engine's math routines.
void RegisterBindings_SedgeEngine_Random();
void RegisterBindings_SedgeEngine_Matrix4x4();
void RegisterBindings_SedgeEngine_Vector3();
void RegisterBindings_SedgeEngine_Quaternion();
void RegisterBindings_SedgeEngine_Mathf();
