#pragma once
// The script classes and methods of "SedgeEngine.ParticleSystemModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_PARTICLE_SYSTEM_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(ParticleCollisionEvent, Optional, "SedgeEngine", "ParticleCollisionEvent") \
    CLASS(ParticleSystem, Optional, "SedgeEngine", "ParticleSystem") \
    CLASS(ParticleSystem_Particle, Optional, "SedgeEngine", "ParticleSystem/Particle") \
    METHOD(ParticleSystemRenderer_GetMeshes, Required, "SedgeEngine", "ParticleSystemRenderer", "GetMeshes") \
    CLASS(ParticleSystemVertexStream, Optional, "SedgeEngine", "ParticleSystemVertexStream")

SEDGE_DECLARE_SCRIPTING_CLASSES(ParticleSystem, SEDGE_PARTICLE_SYSTEM_SCRIPTING_CLASSES)
