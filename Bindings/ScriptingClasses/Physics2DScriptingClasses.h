#pragma once
// The script classes and methods of "SedgeEngine.Physics2DModule.dll"
// that native code reaches, one slot each, in the module's declaration order:
// CLASS(field, Required|Optional, namespace, class) and
// METHOD(field, Required|Optional, namespace, class, method). A class name with
// a slash is a nested class; "`1" marks a generic class.
#include "Runtime/Scripting/ScriptingClassesTable.h"

#define SEDGE_PHYSICS2D_SCRIPTING_CLASSES(CLASS, METHOD) \
    CLASS(Collider2D, Optional, "SedgeEngine", "Collider2D") \
    CLASS(Collision2D, Required, "SedgeEngine", "Collision2D") \
    CLASS(ContactFilter2D, Optional, "SedgeEngine", "ContactFilter2D") \
    CLASS(ContactPoint2D, Required, "SedgeEngine", "ContactPoint2D") \
    CLASS(PhysicsJobOptions2D, Optional, "SedgeEngine", "PhysicsJobOptions2D") \
    CLASS(RaycastHit2D, Optional, "SedgeEngine", "RaycastHit2D")

SEDGE_DECLARE_SCRIPTING_CLASSES(Physics2D, SEDGE_PHYSICS2D_SCRIPTING_CLASSES)
