#pragma once
// The rules for adding components to game objects and for destroying objects.
// Every rule checks first and changes nothing on refusal.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Object;
class GameObject;
struct TypeRecord;
class MonoScript;
namespace Sedge { class Component; }
#include "Runtime/Core/ScriptingTypes.h"

// --- adding components

struct ComponentToAdd
{
    const TypeRecord* type;
    ScriptingClassPtr scriptClass;
};
typedef dynamic_array<ComponentToAdd> ComponentsToAdd;

// The created component of `type` (its requirements are added first), or null.
Sedge::Component* AddComponent(GameObject& go, const TypeRecord* type, ScriptingClassPtr scriptClass, core::string* error);
Sedge::Component* AddComponentByName(GameObject& go, const char* name, core::string* error);
bool CollectComponentsToAdd(GameObject& go, const TypeRecord* type, ScriptingClassPtr scriptClass, ComponentsToAdd& toAdd,
    ComponentsToAdd& pending, core::string* error);
// True when the script asset's class can be attached as a script component.
bool CheckScriptCanBeAdded(const MonoScript* script, core::string* error);
bool CanAddComponentOfType(GameObject& go, const TypeRecord* type);
Sedge::Component* FindConflictingComponent(GameObject& go, const TypeRecord* type);
int CountComponentsOfType(const GameObject& go, const TypeRecord* type);
// Creates one component and attaches it (a transform goes to the front).
Sedge::Component* AddComponentInternal(GameObject& go, const TypeRecord* type, ScriptingClassPtr scriptClass, core::string* error);

// A new, active game object with the named components (a Transform first when
// none is named), woken as created from code.
GameObject& CreateGameObject(const char* name, const char* const* componentNames = nullptr, size_t componentCount = 0);

// --- destroying objects

bool CanDestroyObjectImmediate(Object* object, bool skipDependencyCheck);
bool DestroyObjectImmediate(Object* object, bool skipDependencyCheck = false);
void DestroyObjectHighLevel(Object* object);
void QueueDelayedDestroy(Object* object, float delay);

// --- helpers over all game objects

struct MessageIdentifier;
struct MessageData;
// Sends one message to every game object that is active in the hierarchy.
void SendMessageToAllActiveGameObjects(const MessageIdentifier& message, MessageData& data);
