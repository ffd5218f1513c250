#pragma once
// The internal calls of SedgeEngine.PhysicsScene2D, SedgeEngine.Physics2D and SedgeEngine.Rigidbody2D.
void RegisterBindings_SedgeEngine_PhysicsScene2D();
void RegisterBindings_SedgeEngine_Physics2D();
void RegisterBindings_SedgeEngine_Rigidbody2D();
