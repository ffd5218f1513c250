#pragma once
// Helpers over game objects that native code and the script API share: finding
// game objects by tag, components in a hierarchy, and describing where an object
// sits for log messages.
#include <cstddef>
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"

class Object;
class Behaviour;
class GameObject;
class Transform;
struct TypeRecord;
namespace Sedge { class Component; }

// A new game object with the named components; left inactive (and without
// activation messages) when `active` is false.
GameObject& CreateGameObjectWithHideFlags(const char* name, bool active, int hideFlags,
    const char* const* componentNames = nullptr, size_t componentCount = 0);
enum : uint16_t { kMainCameraTag = 5 };

// Every active game object with that tag, in the order of the active lists.
void FindGameObjectsWithTag(uint16_t tag, dynamic_array<GameObject*>& out);
// The first enabled camera on an active game object tagged kMainCameraTag, or
// null. Cameras belong to the rendering module: none while it is absent.
Behaviour* FindMainCamera();
// The components of the class in the game object and, depth first, its children;
// inactive game objects (and everything below them) only when asked for.
void GetComponentsInChildren(GameObject& go, bool includeInactive, const TypeRecord* type,
    dynamic_array<Sedge::Component*>& out);
// "root/child/object" for a game object or a component; "" for anything else.
core::string GetHierarchyPath(const Object* object);
// "Scene hierarchy path \"...\"" when there is a path, else "".
core::string HierarchyPathForLog(const Object* object);
Transform* GetTransformOf(Object* object);
// "null", or "<name> (<class>)" with the script's full class name for script
// components and "SedgeEngine.<class>" for engine classes.
core::string ObjectToString(const Object* object);
