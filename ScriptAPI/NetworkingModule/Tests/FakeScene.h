#pragma once
// A small fake scene for the package's tests: component i belongs to game
// object i; the engine calls that find owners and components, destroy and
// deactivate objects are answered from it. Objects outside it go to the
// bindings found before, so suites that run later in the same process see no
// change.
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"

namespace NetworkingTests::FakeScene
{
using ComponentList = System::Collections::Generic::List<SedgeEngine::Component*>;
using GameObjectList = System::Collections::Generic::List<SedgeEngine::GameObject*>;

// C++ statics, so collector roots.
inline ComponentList* s_Components = nullptr;
inline GameObjectList* s_Owners = nullptr;
inline GameObjectList* s_Destroyed = nullptr;
inline GameObjectList* s_Deactivated = nullptr;
// Objects whose hide flags read 61 (hidden and never saved).
inline GameObjectList* s_HiddenAndUnsaved = nullptr;
// While set, adding a component is refused, as the engine refuses a class it does not know.
inline bool s_RefuseAdd = false;
// Objects a refused add was asked of.
inline GameObjectList* s_Refused = nullptr;

using GetGameObjectFn = System::Object* (*)(System::Object*);
using GetComponentFn = System::Object* (*)(System::Object*, System::Type*);
using DestroyFn = void (*)(System::Object*, float);
inline GetGameObjectFn s_EarlierGetGameObject = nullptr;
inline GetComponentFn s_EarlierGetComponent = nullptr;
inline DestroyFn s_EarlierDestroy = nullptr;
using InstantiateFn = System::Object* (*)(System::Object*, SedgeEngine::Vector3*, SedgeEngine::Quaternion*);
inline InstantiateFn s_EarlierInstantiate = nullptr;

inline int32_t IndexOf(System::Object* component)
{
    for (int32_t i = 0; s_Components != nullptr && i < s_Components->get_Count(); ++i)
        if (s_Components->get_Item(i) == component)
            return i;
    return -1;
}

inline bool InScene(System::Object* gameObject)
{
    return s_Owners != nullptr && s_Owners->Contains(static_cast<SedgeEngine::GameObject*>(gameObject));
}

inline System::Object* OwnerOf(System::Object* component)
{
    const int32_t index = IndexOf(component);
    if (index >= 0)
        return s_Owners->get_Item(index);
    return s_EarlierGetGameObject != nullptr ? s_EarlierGetGameObject(component) : nullptr;
}

inline System::Object* FirstComponent(System::Object* gameObject, System::Type* type)
{
    if (!InScene(gameObject))
        return s_EarlierGetComponent != nullptr ? s_EarlierGetComponent(gameObject, type) : nullptr;
    sr::Class* wanted = sr::ClassFromTypeObject(type);
    for (int32_t i = 0; i < s_Components->get_Count(); ++i)
        if (s_Owners->get_Item(i) == gameObject && sr::IsAssignableFrom(wanted, s_Components->get_Item(i)->GetClass()))
            return s_Components->get_Item(i);
    return nullptr;
}

inline ComponentList* ComponentsOfObject(System::Object* owner, System::Type* type)
{
    auto* list = sr::New<ComponentList>();
    sr::Class* wanted = sr::ClassFromTypeObject(type);
    for (int32_t i = 0; s_Components != nullptr && i < s_Components->get_Count(); ++i)
        if (s_Owners->get_Item(i) == owner && sr::IsAssignableFrom(wanted, s_Components->get_Item(i)->GetClass()))
            list->Add(s_Components->get_Item(i));
    return list;
}

inline void ComponentsOf(System::Object* self, System::Type* type, System::Object* list)
{
    const int32_t index = IndexOf(self);
    if (index < 0)
        return;
    ComponentList* found = ComponentsOfObject(s_Owners->get_Item(index), type);
    for (int32_t i = 0; i < found->get_Count(); ++i)
        static_cast<ComponentList*>(list)->Add(found->get_Item(i));
}

// A fake object has no children: its own components.
inline System::Object* ComponentsArray(System::Object* self, System::Type* type, bool, bool, bool, bool, System::Object*)
{
    ComponentList* found = ComponentsOfObject(self, type);
    auto* array = sr::Array<SedgeEngine::Component*>::New(found->get_Count());
    for (int32_t i = 0; i < found->get_Count(); ++i)
        (*array)[i] = found->get_Item(i);
    return array;
}

inline System::Object* TransformOf(System::Object* gameObject)
{
    return FirstComponent(gameObject, sr::TypeObjectOf(sr::ClassOf<SedgeEngine::Transform>()));
}

// Destroyed at once: the object is let go by the fake engine.
inline void Destroy(System::Object* object, float delay)
{
    if (s_Refused != nullptr && s_Refused->Remove(static_cast<SedgeEngine::GameObject*>(object)))
    {
        s_Destroyed->Add(static_cast<SedgeEngine::GameObject*>(object));
        return;
    }
    if (!InScene(object))
    {
        if (s_EarlierDestroy != nullptr)
            s_EarlierDestroy(object, delay);
        return;
    }
    s_Destroyed->Add(static_cast<SedgeEngine::GameObject*>(object));
    CoreModuleTests::Unbind(static_cast<SedgeEngine::Object*>(object));
}

inline void SetActive(System::Object* gameObject, bool value)
{
    auto* object = static_cast<SedgeEngine::GameObject*>(gameObject);
    if (!value)
        s_Deactivated->Add(object);
    else
        while (s_Deactivated->Remove(object))
        {
        }
}

inline bool ActiveSelf(System::Object* gameObject) { return !s_Deactivated->Contains(static_cast<SedgeEngine::GameObject*>(gameObject)); }

inline int32_t HideFlagsOf(System::Object* object)
{
    return s_HiddenAndUnsaved != nullptr && s_HiddenAndUnsaved->Contains(static_cast<SedgeEngine::GameObject*>(object)) ? 61 : 0;
}

inline void SetHideFlags(System::Object* object, int32_t flags)
{
    auto* gameObject = static_cast<SedgeEngine::GameObject*>(object);
    while (s_HiddenAndUnsaved->Remove(gameObject))
    {
    }
    if (flags == 61)
        s_HiddenAndUnsaved->Add(gameObject);
}

// A new component of the type, in the scene on that object.
inline System::Object* AddComponentOf(System::Object* gameObject, System::Type* type)
{
    if (s_RefuseAdd)
    {
        s_Refused->Add(static_cast<SedgeEngine::GameObject*>(gameObject));
        return nullptr;
    }
    auto* component = static_cast<SedgeEngine::Component*>(sr::NewObject(sr::ClassFromTypeObject(type)));
    CoreModuleTests::Bind(component);
    s_Components->Add(component);
    s_Owners->Add(static_cast<SedgeEngine::GameObject*>(gameObject));
    return component;
}

// A copy of a scene object: a new object with a new component of each class.
inline System::Object* Instantiate(System::Object* original, SedgeEngine::Vector3* position, SedgeEngine::Quaternion* rotation)
{
    if (!InScene(original))
        return s_EarlierInstantiate != nullptr ? s_EarlierInstantiate(original, position, rotation) : nullptr;
    auto* copy = static_cast<SedgeEngine::GameObject*>(sr::NewObject(sr::ClassOf<SedgeEngine::GameObject>()));
    CoreModuleTests::Bind(copy, (sr::ToUtf8(static_cast<SedgeEngine::Object*>(original)->get_name()) + " copy").c_str());
    const int32_t count = s_Components->get_Count();
    for (int32_t i = 0; i < count; ++i)
        if (s_Owners->get_Item(i) == original)
        {
            auto* component = static_cast<SedgeEngine::Component*>(sr::NewObject(s_Components->get_Item(i)->GetClass()));
            CoreModuleTests::Bind(component);
            s_Components->Add(component);
            s_Owners->Add(copy);
        }
    return copy;
}

// Every component of the type in the scene, inactive objects' too.
inline System::Object* AllOfType(System::Type* type)
{
    auto* found = sr::New<ComponentList>();
    sr::Class* wanted = sr::ClassFromTypeObject(type);
    for (int32_t i = 0; s_Components != nullptr && i < s_Components->get_Count(); ++i)
        if (sr::IsAssignableFrom(wanted, s_Components->get_Item(i)->GetClass()))
            found->Add(s_Components->get_Item(i));
    auto* array = sr::Array<SedgeEngine::Object*>::New(found->get_Count());
    for (int32_t i = 0; i < found->get_Count(); ++i)
        (*array)[i] = found->get_Item(i);
    return array;
}

inline void Register()
{
    if (s_EarlierGetGameObject == nullptr)
    {
        s_EarlierGetGameObject = reinterpret_cast<GetGameObjectFn>(sr::ResolveInternalCall("SedgeEngine.Component::get_gameObject()"));
        s_EarlierGetComponent = reinterpret_cast<GetComponentFn>(sr::ResolveInternalCall("SedgeEngine.GameObject::GetComponent(System.Type)"));
        s_EarlierDestroy = reinterpret_cast<DestroyFn>(sr::ResolveInternalCall("SedgeEngine.Object::Destroy(SedgeEngine.Object,System.Single)"));
        s_EarlierInstantiate = reinterpret_cast<InstantiateFn>(sr::ResolveInternalCall(
            "SedgeEngine.Object::Internal_InstantiateSingle_Injected(SedgeEngine.Object,SedgeEngine.Vector3&,SedgeEngine.Quaternion&)"));
    }
    auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
    reg("SedgeEngine.Component::get_gameObject", &OwnerOf);
    reg("SedgeEngine.GameObject::GetComponent", &FirstComponent);
    reg("SedgeEngine.Component::GetComponentsForListInternal", &ComponentsOf);
    reg("SedgeEngine.GameObject::GetComponentsInternal", &ComponentsArray);
    reg("SedgeEngine.GameObject::get_transform", &TransformOf);
    reg("SedgeEngine.GameObject::SetActive", &SetActive);
    reg("SedgeEngine.GameObject::get_activeSelf", &ActiveSelf);
    reg("SedgeEngine.Object::Destroy", &Destroy);
    reg("SedgeEngine.Object::get_hideFlags", &HideFlagsOf);
    reg("SedgeEngine.Object::set_hideFlags", &SetHideFlags);
    reg("SedgeEngine.GameObject::Internal_AddComponentWithType", &AddComponentOf);
    reg("SedgeEngine.Object::Internal_InstantiateSingle_Injected", &Instantiate);
    reg("SedgeEngine.Resources::FindObjectsOfTypeAll", &AllOfType);
}

// An empty scene.
inline void Clear()
{
    s_Components = sr::New<ComponentList>();
    s_Owners = sr::New<GameObjectList>();
    s_Destroyed = sr::New<GameObjectList>();
    s_Refused = sr::New<GameObjectList>();
    s_RefuseAdd = false;
    s_Deactivated = sr::New<GameObjectList>();
    s_HiddenAndUnsaved = sr::New<GameObjectList>();
}

inline SedgeEngine::GameObject* NewObject(const char* name)
{
    auto* object = static_cast<SedgeEngine::GameObject*>(sr::NewObject(sr::ClassOf<SedgeEngine::GameObject>()));
    CoreModuleTests::Bind(object, name);
    return object;
}

template<class C>
C* Attach(SedgeEngine::GameObject* owner)
{
    C* component = sr::New<C>();
    CoreModuleTests::Bind(component);
    s_Components->Add(component);
    s_Owners->Add(owner);
    return component;
}

// Whether this process's engine calls reach the fake scene: a call slot keeps
// the binding it first resolved, so where another suite resolved them first
// the scene cannot be seen.
inline bool Seen()
{
    Clear();
    SedgeEngine::GameObject* probe = NewObject("probe");
    auto* component = Attach<SedgeEngine::Networking::NetworkBehaviour>(probe);
    const bool seen =
        component->get_gameObject() == probe && probe->GetComponent(sr::TypeObjectOf(sr::ClassOf<SedgeEngine::Networking::NetworkBehaviour>())) == component;
    Clear();
    return seen;
}

// A suite over the fake scene, on top of the fixture `Base`; it skips itself
// where the scene cannot be seen (its own test entry runs it).
template<class Base>
class SceneTest : public Base
{
protected:
    static void SetUpTestSuite()
    {
        Base::SetUpTestSuite();
        Register();
    }
    void SetUp() override
    {
        Base::SetUp();
        if (!Seen())
            GTEST_SKIP() << "the engine calls were bound before this suite; its own test entry runs it";
    }
};
}
