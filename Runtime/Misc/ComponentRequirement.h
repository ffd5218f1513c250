#pragma once
// The native component tables: which classes a component class requires, which
// it conflicts with, and which may occur more than once on one game object.
// Built on the first query from the core module's rows, then every registered
// module's rows (in registration order), the conflict rows and the
// multiple-allowed classes. A row for class C applies to C and every class
// derived from it. Main thread only.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class GameObject;
struct TypeRecord;
namespace Sedge { class Component; }

// A set of classes, each once, sorted by class identity.
typedef dynamic_array<const TypeRecord*> ComponentClassSet;

// The class's set: the requirements of its bases and its own.
const ComponentClassSet& GetRequiredComponents(const TypeRecord* type);
const ComponentClassSet& GetConflictingComponents(const TypeRecord* type);
// Exactly this class may occur more than once on one game object.
bool IsMultipleAllowed(const TypeRecord* type);

// Rows added after the tables are built (tests; modules registered late).
void RegisterRequiredComponent(const TypeRecord* type, const TypeRecord* required);
void RegisterConflictingComponent(const TypeRecord* type, const TypeRecord* conflicting);
void RegisterAllowsMultipleInstances(const TypeRecord* type);
// Empties the tables; the next query builds them again.
void ClearComponentRequirementTables();

// True for a non-abstract class; otherwise names the concrete subclasses in `error`.
bool RequiredTypeIsConcrete(GameObject& go, const TypeRecord* type, core::string* error);
// False for the game object's own Transform, for a component the game object
// does not hold, and when another component requires it and it is the only one
// of its kind. `replacementType`, when given, stands in for the removed
// component (a derived transform falling back to a plain one).
bool CanRemoveComponent(const Sedge::Component& component, const TypeRecord* replacementType, core::string* error);
