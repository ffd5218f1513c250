#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"

namespace CoreModuleTests
{
using SedgeEngine::Object;

System::Object* g_Answer = nullptr;
System::Object* g_Seen = nullptr;

FakeEngine& Engine()
{
    static FakeEngine s_Engine;
    return s_Engine;
}

FakeNative* NewNative(const char* name)
{
    FakeNative& native = Engine().natives.emplace_back();
    native.instanceID = Engine().nextInstanceID;
    Engine().nextInstanceID -= 2;
    native.name = name;
    return &native;
}

void Bind(Object* wrapper, const char* name)
{
    wrapper->m_CachedPtr = NewNative(name);
}

namespace
{
// The engine's receiver test: a null or destroyed receiver raises.
FakeNative& Native(System::Object* self)
{
    auto* wrapper = static_cast<Object*>(self);
    if (wrapper == nullptr || wrapper->m_CachedPtr == nullptr)
        sr::Raise<System::NullReferenceException>("The object has been destroyed.");
    return *static_cast<FakeNative*>(wrapper->m_CachedPtr);
}

int32_t GetOffset()
{
    ++Engine().offsetQueries;
    return static_cast<int32_t>(offsetof(FakeNative, instanceID));
}
System::String* GetName(System::Object* self)
{
    return sr::Str(Native(self).name.c_str());
}
void SetName(System::Object* self, System::String* name)
{
    Native(self).name = sr::ToUtf8(name);
}
System::String* ToStringCall(System::Object* self)
{
    auto* o = static_cast<Object*>(self);
    if (o == nullptr || o->m_CachedPtr == nullptr)
        return sr::Str("null");
    return sr::Str((Native(self).name + " (" + self->GetClass()->FullName() + ")").c_str());
}
System::Object* Instantiate(System::Object* source, SedgeEngine::Vector3* position, SedgeEngine::Quaternion* rotation)
{
    Native(source);
    ++Engine().engineCalls;
    Engine().lastPosition = *position;
    Engine().lastRotation = *rotation;
    return g_Answer;
}
void Destroy(System::Object* obj, float delay)
{
    ++Engine().engineCalls;
    g_Seen = obj;
    Engine().lastTime = delay;
}
System::Object* FindObjectsOfType(System::Type*)
{
    return g_Answer;
}

// Game objects and components.
void CreateGameObject(System::Object* self, System::String* name)
{
    ++Engine().createCalls;
    Bind(static_cast<Object*>(self), name == nullptr ? "New Game Object" : sr::ToUtf8(name).c_str());
}
System::Object* AddComponent(System::Object* self, System::Type* type)
{
    Native(self);
    auto* component = static_cast<FakeComponent*>(sr::NewObject(sr::ClassFromTypeObject(type)));
    Bind(component);
    component->m_Owner = static_cast<SedgeEngine::GameObject*>(self);
    // Record the order of additions in the game object's name.
    Native(self).name += "+" + sr::ClassFromTypeObject(type)->name;
    return component;
}
System::Object* GameObjectGetComponent(System::Object* self, System::Type*)
{
    Native(self);
    ++Engine().engineCalls;
    return g_Answer;
}
int32_t GetLayer(System::Object* self)
{
    return Native(self).layer;
}
void SetLayer(System::Object* self, int32_t layer)
{
    if (layer >= 0 && layer <= 31)
        Native(self).layer = layer;
}
void GameObjectBroadcast(System::Object* self, System::String* name, System::Object* value, SedgeEngine::SendMessageOptions options)
{
    Native(self);
    Engine().lastMessage = sr::ToUtf8(name);
    g_Seen = value;
    Engine().lastOptions = static_cast<int32_t>(options);
}
System::Object* ComponentGetGameObject(System::Object* self)
{
    Native(self);
    return static_cast<FakeComponent*>(self)->m_Owner;
}
void ComponentSendMessage(System::Object* self, System::String* name, System::Object* value, SedgeEngine::SendMessageOptions options)
{
    GameObjectBroadcast(self, name, value, options);
}
bool GetEnabled(System::Object* self)
{
    return Native(self).enabled;
}
void SetEnabled(System::Object* self, bool value)
{
    Native(self).enabled = value;
}

// Script components.
void InvokeDelayed(System::Object* self, System::String* name, float time, float rate)
{
    Native(self);
    ++Engine().invokeCalls;
    Engine().lastMessage = sr::ToUtf8(name);
    Engine().lastTime = time;
    Engine().lastRate = rate;
}
bool IsObjectMonoBehaviour(System::Object* self)
{
    return Native(self).isScriptComponent;
}
System::Object* StartCoroutine2(System::Object* self, System::Object* enumerator)
{
    Native(self);
    ++Engine().engineCalls;
    g_Seen = enumerator;
    return g_Answer;
}
void CreateScriptableObject(System::Object* self)
{
    ++Engine().createCalls;
    if (static_cast<Object*>(self)->m_CachedPtr == nullptr)
        Bind(static_cast<Object*>(self));
}

// Yield instructions.
float Realtime()
{
    return Engine().realtime;
}
void ReleaseCoroutine(void* handle)
{
    Engine().lastHandle = handle;
    if (handle == reinterpret_cast<void*>(0xbad))
        sr::Raise<System::InvalidOperationException>("unknown coroutine");
}
}

sr::Image* CoreImage()
{
    return sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly);
}

sr::Image* TestImage()
{
    return sr::GetOrCreateImage("CoreModuleTests.dll");
}

void CoreModuleTest::SetUpTestSuite()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    sr::Initialize();
    SedgeEngine::RegisterCoreModule(CoreImage());
    sr::DefineClass<FakeComponent, SedgeEngine::MonoBehaviour>(TestImage(), "CoreModuleTests", "FakeComponent");
    sr::DefineClass<Mover, SedgeEngine::MonoBehaviour>(TestImage(), "CoreModuleTests", "Mover")
        .Field("updates", &Mover::updates)
        .Method<&Mover::Update>("Update")
        .Method<&Mover::OnDestroy>("OnDestroy");

    // The engine registers names without their parameter lists.
    auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
    reg("SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject", &GetOffset);
    reg("SedgeEngine.Object::GetName", &GetName);
    reg("SedgeEngine.Object::SetName", &SetName);
    reg("SedgeEngine.Object::ToString", &ToStringCall);
    reg("SedgeEngine.Object::Internal_InstantiateSingle_Injected", &Instantiate);
    reg("SedgeEngine.Object::Destroy", &Destroy);
    reg("SedgeEngine.Object::FindObjectsOfType", &FindObjectsOfType);
    reg("SedgeEngine.GameObject::Internal_CreateGameObject", &CreateGameObject);
    reg("SedgeEngine.GameObject::Internal_AddComponentWithType", &AddComponent);
    reg("SedgeEngine.GameObject::GetComponent", &GameObjectGetComponent);
    reg("SedgeEngine.GameObject::get_layer", &GetLayer);
    reg("SedgeEngine.GameObject::set_layer", &SetLayer);
    reg("SedgeEngine.GameObject::BroadcastMessage", &GameObjectBroadcast);
    reg("SedgeEngine.Component::get_gameObject", &ComponentGetGameObject);
    // A full-signature registration is found too.
    reg("SedgeEngine.Component::SendMessage(System.String,System.Object,SedgeEngine.SendMessageOptions)", &ComponentSendMessage);
    reg("SedgeEngine.Behaviour::get_enabled", &GetEnabled);
    reg("SedgeEngine.Behaviour::set_enabled", &SetEnabled);
    reg("SedgeEngine.MonoBehaviour::InvokeDelayed", &InvokeDelayed);
    reg("SedgeEngine.MonoBehaviour::IsObjectMonoBehaviour", &IsObjectMonoBehaviour);
    reg("SedgeEngine.MonoBehaviour::StartCoroutineManaged2", &StartCoroutine2);
    reg("SedgeEngine.ScriptableObject::CreateScriptableObject", &CreateScriptableObject);
    reg("SedgeEngine.Time::get_realtimeSinceStartup", &Realtime);
    reg("SedgeEngine.Coroutine::ReleaseCoroutine", &ReleaseCoroutine);
}

void CoreModuleTest::SetUp()
{
    Engine() = FakeEngine();
    g_Answer = nullptr;
    g_Seen = nullptr;
}

void CoreModuleTest::TearDown()
{
    g_Answer = nullptr;
    g_Seen = nullptr;
}
}
