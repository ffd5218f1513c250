#pragma once
// SedgeEngine.GameObject: the script face of a scene-graph node.
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine
{
struct GameObject : Object
{
    // Bare wrapper: the engine binds it to an existing native game object.
    GameObject() {}
    // Script construction: creates the native game object with a Transform and
    // binds this wrapper to it (a null name gives "New Game Object").
    // `sr::New<GameObject>(nullptr)` is the unnamed form.
    explicit GameObject(System::String* name);
    // As above, then adds each type in order; a null array raises after the
    // game object exists.
    GameObject(System::String* name, sr::Array<System::Type*>* components);

    Component* AddComponent(System::Type* componentType);
    Component* GetComponent(System::Type* type);
    Component* GetComponentInChildren(System::Type* type, bool includeInactive);
    Component* GetComponentInParent(System::Type* type);
    void GetComponentFastPath(System::Type* type, void* oneFurtherThanResultValue);
    System::Array* GetComponentsInternal(System::Type* type, bool useSearchTypeAsArrayReturnType, bool recursive, bool includeInactive,
                                         bool reverse, System::Object* resultList);

    void SendMessage(System::String* methodName, SendMessageOptions options);
    void SendMessage(System::String* methodName, System::Object* value, SendMessageOptions options);
    void BroadcastMessage(System::String* methodName);
    void BroadcastMessage(System::String* methodName, SendMessageOptions options);
    void BroadcastMessage(System::String* methodName, System::Object* parameter, SendMessageOptions options);

    Transform* get_transform();
    int32_t get_layer();
    void set_layer(int32_t value);
    void SetActive(bool value);
    bool get_activeSelf();
    bool get_activeInHierarchy();
    void set_isStatic(bool value);
    GameObject* get_gameObject() { return this; }

    static GameObject* Find(System::String* name);

    static void Internal_CreateGameObject(GameObject* self, System::String* name);
    Component* Internal_AddComponentWithType(System::Type* componentType);
};
}
