#pragma once
// The particle system's internal calls: play and clear (with or without the
// children), the three emissions, the collision-event query and its collider
// lookup, and the main and emission module values the scripts use. Each class's calls register through their own function, listed in
// the build's internal-call table.
void RegisterBindings_SedgeEngine_ParticleSystem();
void RegisterBindings_SedgeEngine_ParticleCollisionEvent();
void RegisterBindings_SedgeEngine_ParticleSystemRenderer();
void RegisterBindings_SedgeEngine_ParticleSystemExtensionsImpl();
void RegisterBindings_SedgeEngine_ParticleSystem_MainModule();
void RegisterBindings_SedgeEngine_ParticleSystem_EmissionModule();

class GameObject;
// Plays the system of go (unless a sub-emitter of a system met before) and, with
// the flag, those of its children, depth first.
void PlayParticleHierarchy(GameObject& go, bool withChildren);
void ClearParticleHierarchy(GameObject& go, bool withChildren);
