#pragma once
// The internal call of SedgeEngine.Coroutine: the release of a coroutine record
// when its script-side handle is finalised.
void RegisterBindings_SedgeEngine_Coroutine();
