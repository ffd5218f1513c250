#pragma once
// The internal calls of SedgeEngine.Physics, SedgeEngine.Collider and SedgeEngine.BoxCollider.
void RegisterBindings_SedgeEngine_Physics();
void RegisterBindings_SedgeEngine_Collider();
void RegisterBindings_SedgeEngine_BoxCollider();
