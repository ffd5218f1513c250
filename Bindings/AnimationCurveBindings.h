#pragma once
// The internal calls of SedgeEngine.Gradient and SedgeEngine.AnimationCurve, each
// script object owning one native gradient or curve.
void RegisterBindings_SedgeEngine_Gradient();
void RegisterBindings_SedgeEngine_AnimationCurve();
