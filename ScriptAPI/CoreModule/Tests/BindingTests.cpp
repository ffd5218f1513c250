// Crossing into the engine: call slots resolved once by name, missing calls,
// reference checks around the crossing, by-address value types.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"

namespace CoreModuleTests
{
namespace
{
using namespace SedgeEngine;

int s_FirstCalls = 0;
int s_SecondCalls = 0;
void FirstDontDestroy(System::Object*)
{
    ++s_FirstCalls;
}
void SecondDontDestroy(System::Object*)
{
    ++s_SecondCalls;
}
bool s_IsStaticSet = false;
void SetIsStatic(System::Object*, bool value)
{
    s_IsStaticSet = value;
}

class BindingTest : public CoreModuleTest
{
};

TEST_F(BindingTest, SlotResolvesOnFirstCallAndKeepsTheAddress)
{
    auto* go = sr::New<GameObject>();
    Bind(go);
    sr::RegisterInternalCall("SedgeEngine.Object::DontDestroyOnLoad", reinterpret_cast<const void*>(&FirstDontDestroy));
    Object::DontDestroyOnLoad(go);
    // A later registration does not reach a slot that is already resolved.
    sr::RegisterInternalCall("SedgeEngine.Object::DontDestroyOnLoad", reinterpret_cast<const void*>(&SecondDontDestroy));
    Object::DontDestroyOnLoad(go);
    EXPECT_EQ(s_FirstCalls, 2);
    EXPECT_EQ(s_SecondCalls, 0);
}

TEST_F(BindingTest, MissingInternalCallRaisesOnEveryCallUntilRegistered)
{
    auto* go = sr::New<GameObject>();
    Bind(go);
    for (int i = 0; i < 2; ++i)
    {
        try
        {
            go->set_isStatic(true);
            ADD_FAILURE() << "no exception";
        }
        catch (const sr::ScriptException& e)
        {
            ASSERT_TRUE(e.Is<System::MissingMethodException>());
            EXPECT_NE(sr::ExceptionMessage(e.Object()).find("SedgeEngine.GameObject::set_isStatic(System.Boolean)"), std::string::npos);
        }
    }
    // The failed resolution left the slot empty, so registration still takes effect.
    sr::RegisterInternalCall("SedgeEngine.GameObject::set_isStatic", reinterpret_cast<const void*>(&SetIsStatic));
    go->set_isStatic(true);
    EXPECT_TRUE(s_IsStaticSet);
}

TEST_F(BindingTest, OverloadsShareOneCallAndFillDefaults)
{
    auto* go = sr::New<GameObject>();
    Bind(go);
    auto* component = sr::New<FakeComponent>();
    Bind(component);
    component->m_Owner = go;
    System::Object* value = sr::Box<int32_t>(7);

    component->SendMessage(sr::Str("A"));
    EXPECT_EQ(Engine().lastMessage, "A");
    EXPECT_EQ(g_Seen, nullptr);
    EXPECT_EQ(Engine().lastOptions, 0);
    component->SendMessage(sr::Str("B"), value);
    EXPECT_EQ(Engine().lastMessage, "B");
    EXPECT_EQ(g_Seen, value);
    EXPECT_EQ(Engine().lastOptions, 0);
    component->SendMessage(sr::Str("C"), nullptr, SendMessageOptions::DontRequireReceiver);
    EXPECT_EQ(Engine().lastOptions, 1);

    go->BroadcastMessage(sr::Str("D"));
    EXPECT_EQ(Engine().lastMessage, "D");
    EXPECT_EQ(Engine().lastOptions, 0);
    go->BroadcastMessage(sr::Str("E"), SendMessageOptions::DontRequireReceiver);
    EXPECT_EQ(g_Seen, nullptr);
    EXPECT_EQ(Engine().lastOptions, 1);
}

TEST_F(BindingTest, DestroyedReceiverRaisesFromTheEngineSide)
{
    auto* go = sr::New<GameObject>();
    Bind(go);
    go->set_layer(4);
    EXPECT_EQ(go->get_layer(), 4);
    Unbind(go);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { go->get_layer(); }));
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { go->get_name(); }));
}

TEST_F(BindingTest, ComponentLookupChecksTheGameObjectReferenceOnly)
{
    auto* component = sr::New<FakeComponent>();
    Bind(component);
    System::Type* type = sr::TypeObjectOf(sr::ClassOf<Behaviour>());

    // No game object: the script side raises before any game-object call.
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { component->GetComponent(type); }));
    EXPECT_EQ(Engine().engineCalls, 0);

    // A destroyed game object is still a reference: the engine side raises.
    auto* go = sr::New<GameObject>();
    component->m_Owner = go;
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { component->GetComponent(type); }));

    Bind(go);
    g_Answer = component;
    EXPECT_EQ(component->GetComponent(type), component);
    EXPECT_EQ(Engine().engineCalls, 1);
}

TEST_F(BindingTest, InjectedCallPassesValuesByAddress)
{
    auto* source = sr::New<GameObject>();
    Bind(source);
    auto* clone = sr::New<GameObject>();
    Bind(clone);
    g_Answer = clone;
    EXPECT_EQ(Object::Instantiate(source, Vector3{1, 2, 3}, Quaternion{0, 0, 0.5f, 1}), clone);
    EXPECT_EQ(Engine().lastPosition.z, 3.0f);
    EXPECT_EQ(Engine().lastRotation.z, 0.5f);
    EXPECT_EQ(Engine().lastRotation.w, 1.0f);
}
}
}
