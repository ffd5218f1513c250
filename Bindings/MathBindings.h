#pragma once
// The native side of SedgeEngine.Random, Matrix4x4, Vector3, Quaternion and Mathf:
// draws from the engine's generator and the engine's math routines.
void RegisterMathBindings();
