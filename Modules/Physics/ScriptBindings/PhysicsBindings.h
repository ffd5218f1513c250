#pragma once
// The internal calls of the 3D physics classes.
void RegisterBindings_SedgeEngine_Physics();
void RegisterBindings_SedgeEngine_Collider();
void RegisterBindings_SedgeEngine_PhysicsScene();
void RegisterBindings_SedgeEngine_Rigidbody();
void RegisterBindings_SedgeEngine_SphereCollider();
void RegisterBindings_SedgeEngine_CharacterController();
void RegisterBindings_SedgeEngine_Joint();
void RegisterBindings_SedgeEngine_SpringJoint();
