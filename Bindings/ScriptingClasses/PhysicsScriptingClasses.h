#pragma once
// The script classes and methods of "SedgeEngine.PhysicsModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_PHYSICS_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(BoxCollider, Required, "SedgeEngine", "BoxCollider") \
    CLASS(CapsuleCollider, Required, "SedgeEngine", "CapsuleCollider") \
    CLASS(Collider, Required, "SedgeEngine", "Collider") \
    CLASS(Collision, Required, "SedgeEngine", "Collision") \
    CLASS(ContactPoint, Optional, "SedgeEngine", "ContactPoint") \
    CLASS(ControllerColliderHit, Required, "SedgeEngine", "ControllerColliderHit") \
    CLASS(MeshCollider, Required, "SedgeEngine", "MeshCollider") \
    CLASS(RaycastHit, Optional, "SedgeEngine", "RaycastHit") \
    CLASS(SphereCollider, Required, "SedgeEngine", "SphereCollider")

SEDGE_DECLARE_SCRIPTING_CLASSES(Physics, SEDGE_PHYSICS_SCRIPTING_CLASSES)
