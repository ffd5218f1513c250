/*
 * Builds game objects with hide flags, searches them by tag, component type or main camera, and
 * turns them into text for logs. The searches append to the caller's array without clearing it, so
 * results of several calls can be gathered. The text helpers rest on one step that maps a game
 * object or component to its transform, then climb the parents; an object without a transform
 * gives an empty path.
 */
#include "Runtime/Misc/GameObjectHelpers.h"

#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderingModule.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Transform/Transform.h"

GameObject& CreateGameObjectWithHideFlags(const char* name, bool active, int hideFlags,
    const char* const* componentNames, size_t componentCount)
{
    if (active)
    {
        GameObject& go = CreateGameObject(name, componentNames, componentCount);
        // CreateGameObject has already woken and activated the object here, so the flags arrive
        // after the components' wake.
        go.SetHideFlags(hideFlags);
        return go;
    }
    GameObject* go = Object::Produce<GameObject>();
    go->SetHideFlags(hideFlags);
    go->Reset();
    go->SetName(name);
    // Switched off before it is woken and before components are attached, so that they join an
    // inactive game object.
    go->SetActive(false);
    go->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const char* transform = "Transform";
    // An empty name list still yields a Transform.
    const char* const* names = componentCount != 0 ? componentNames : &transform;
    const size_t count = componentCount != 0 ? componentCount : 1;
    for (size_t i = 0; i < count; ++i)
    {
        core::string error;
        if (AddComponentByName(*go, names[i], &error) == nullptr && !error.empty())
            ErrorString(error);
    }
    return *go;
}

void FindGameObjectsWithTag(uint16_t tag, dynamic_array<GameObject*>& out)
{
    // Active game objects sit in one of two lists: tagged ones and untagged ones.
    ActiveGameObjectLists& lists = GameObject::GetActiveGameObjectLists();
    GameObjectListNode& head = tag != 0 ? lists.tagged : lists.untagged;
    // The list is a ring that ends at its own head; a null next means there is no ring to walk,
    // and the loop below would not find its end.
    if (head.next == nullptr)
        return;
    for (GameObjectListNode* n = head.next; n != &head; n = n->next)
        if (n->owner != nullptr && n->owner->GetTag() == tag)
            out.push_back(n->owner);
}

Behaviour* FindMainCamera()
{
    IRenderingModule* rendering = GetRenderingModule();
    if (rendering == nullptr)
        return nullptr;
    dynamic_array<GameObject*> tagged(kMemTempAlloc);
    FindGameObjectsWithTag(kMainCameraTag, tagged);
    for (GameObject* go : tagged)
    {
        // Only the rendering module knows the camera class, so the result comes as a plain
        // component and is checked to be a Behaviour before the cast.
        Sedge::Component* camera = rendering->FindCamera(*go);
        if (camera != nullptr && camera->Is<Behaviour>() && static_cast<Behaviour*>(camera)->GetEnabled())
            return static_cast<Behaviour*>(camera);
    }
    return nullptr;
}

void GetComponentsInChildren(GameObject& go, bool includeInactive, const TypeRecord* type,
    dynamic_array<Sedge::Component*>& out)
{
    if (!includeInactive && !go.IsActiveInHierarchy())
        return; // everything below is inactive in the hierarchy too
    // The object's own matches go in before those of its children.
    for (int i = 0; i < go.GetComponentCount(); ++i)
        if (Sedge::Component* c = go.GetComponentPtrAtIndex(i); c != nullptr && c->Is(type))
            out.push_back(c);
    if (Transform* t = go.QueryTransform())
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            if (GameObject* child = t->GetChild(i).GetGameObjectPtr())
                GetComponentsInChildren(*child, includeInactive, type, out);
}

Transform* GetTransformOf(Object* object)
{
    if (object == nullptr)
        return nullptr;
    if (object->Is<GameObject>())
        return static_cast<GameObject*>(object)->QueryTransform();
    if (object->Is<Sedge::Component>())
    {
        GameObject* go = static_cast<Sedge::Component*>(object)->GetGameObjectPtr();
        return go != nullptr ? go->QueryTransform() : nullptr;
    }
    return nullptr;
}

core::string GetHierarchyPath(const Object* object)
{
    Transform* t = GetTransformOf(const_cast<Object*>(object));
    core::string path(kMemTempAlloc);
    for (; t != nullptr; t = t->GetParent())
    {
        const GameObject* go = t->GetGameObjectPtr();
        const core::string name = go != nullptr ? go->GetName() : "";
        // Built from the leaf upwards: for c under b under a the path grows from "c" to "b/c" to
        // "a/b/c".
        path = path.empty() ? name : name + "/" + path;
    }
    return path;
}

core::string HierarchyPathForLog(const Object* object)
{
    const core::string path = GetHierarchyPath(object);
    return path.empty() ? core::string() : core::string("Scene hierarchy path \"") + path + "\"";
}

core::string ObjectToString(const Object* object)
{
    if (object == nullptr)
        return core::string("null");
    core::string klass;
    if (object->Is<MonoBehaviour>())
        if (sr::Class* script = static_cast<const MonoBehaviour*>(object)->GetScriptClass())
        {
            const core::string nameSpace = ManagedClassNamespace(script);
            klass = nameSpace.empty() ? core::string(ManagedClassName(script))
                                      : nameSpace + "." + ManagedClassName(script);
        }
    // Reached with an empty name by engine objects and also by script components that have no
    // script class.
    if (klass.empty())
        klass = core::string("SedgeEngine.") + object->GetClassName();
    return FormatText("%s (%s)", object->GetName(), klass.c_str());
}
