#pragma once
// The one native query behind every script-side component lookup by type
// (GetComponent, GetComponents, InChildren, InParent, single or all, into a
// new array or a given list). The requested type may stand for an engine
// class, a script component class or an interface.
#include <cstdint>

#include "Runtime/Scripting/ManagedObjectHandle.h"

class GameObject;
namespace System
{
struct Exception;
struct Type;
}

enum ComponentQueryDirection : int32_t
{
    kQueryChildren = 0,
    kQueryParents = 1,
};

struct ComponentQuery
{
    GameObject* gameObject = nullptr;
    System::Type* type = nullptr;          // null is an error
    ScriptingObjectPtr resultList = nullptr; // a script List to fill instead of returning an array
    bool recursive = false;                // walk children or parents, not only the object
    bool single = false;                   // first match only
    bool includeInactive = false;
    int32_t direction = kQueryChildren;
    bool typedArray = false;               // array element class: the requested class, else Component
};

// A component wrapper (single), a new array (all) or null after filling the
// list. Raises the prepared exception into the calling script frame.
ScriptingObjectPtr GetComponentsOfType(const ComponentQuery& query);
// The same; the exception comes back through `exception` (null when none).
ScriptingObjectPtr GetComponentsOfTypeNoRaise(const ComponentQuery& query, System::Exception** exception);
// First component of the type on the game object alone (inactive included);
// engine classes are answered without building a query.
ScriptingObjectPtr GetComponentFastPath(GameObject& gameObject, System::Type* type);
