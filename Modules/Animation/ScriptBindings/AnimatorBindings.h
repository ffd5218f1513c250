#pragma once
// The internal calls of SedgeEngine.Animator and SedgeEngine.RuntimeAnimatorController.
void RegisterBindings_SedgeEngine_Animator();
