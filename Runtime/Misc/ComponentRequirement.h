#pragma once
// The native component tables: which classes a component class requires, which
// it conflicts with, and which may occur more than once on one game object.
// Modules fill them when their classes are registered.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class GameObject;
struct TypeRecord;
namespace Sedge { class Component; }

void RegisterRequiredComponent(const TypeRecord* type, const TypeRecord* required);
void RegisterConflictingComponent(const TypeRecord* type, const TypeRecord* conflicting);
void RegisterAllowsMultipleInstances(const TypeRecord* type);
void ClearComponentRequirementTables();

// The classes `type` itself lists (not those of its base classes), in registration order.
const dynamic_array<const TypeRecord*>& FindRequiredComponentsForComponent(const TypeRecord* type);
const dynamic_array<const TypeRecord*>& FindConflictingComponentsForComponent(const TypeRecord* type);
bool AllowsMultipleInstances(const TypeRecord* type);

// True for a non-abstract class; otherwise reports the concrete subclasses.
bool CheckRequiredClassIsConcrete(GameObject& go, const TypeRecord* type, core::string* error);
// False when another component of the game object requires it, and for a transform.
bool CanRemoveComponent(const Sedge::Component& component, const TypeRecord* transformType, core::string* error);
