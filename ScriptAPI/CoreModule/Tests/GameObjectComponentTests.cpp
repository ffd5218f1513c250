// SedgeEngine.GameObject, Component and Behaviour through stand-in internal calls.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"

namespace CoreModuleTests
{
namespace
{
using namespace SedgeEngine;

class GameObjectTest : public CoreModuleTest
{
};

TEST_F(GameObjectTest, EngineWrapperConstructionDoesNotCross)
{
    // The engine makes wrappers of existing objects through the class's constructor.
    auto* wrapper = static_cast<GameObject*>(sr::NewObject(sr::ClassOf<GameObject>()));
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->m_CachedPtr, nullptr);
    EXPECT_EQ(Engine().createCalls, 0);
}

TEST_F(GameObjectTest, ScriptConstructionCreatesAndBindsTheNativeObject)
{
    auto* unnamed = sr::New<GameObject>(nullptr);
    EXPECT_TRUE(Object::op_Implicit(unnamed));
    EXPECT_EQ(sr::ToUtf8(unnamed->get_name()), "New Game Object");
    auto* named = sr::New<GameObject>(sr::Str("Board"));
    EXPECT_EQ(sr::ToUtf8(named->get_name()), "Board");
    EXPECT_EQ(named->get_gameObject(), named);
    EXPECT_EQ(Engine().createCalls, 2);
}

TEST_F(GameObjectTest, ConstructionAddsComponentsInOrder)
{
    auto* types = sr::Array<System::Type*>::New(2);
    (*types)[0] = sr::TypeObjectOf(sr::ClassOf<Mover>());
    (*types)[1] = sr::TypeObjectOf(sr::ClassOf<FakeComponent>());
    auto* go = sr::New<GameObject>(sr::Str("Piece"), types);
    EXPECT_EQ(sr::ToUtf8(go->get_name()), "Piece+Mover+FakeComponent");

    // A null array raises once the game object already exists.
    EXPECT_TRUE(Raises<System::NullReferenceException>([] { sr::New<GameObject>(sr::Str("Lost"), nullptr); }));
    EXPECT_EQ(Engine().createCalls, 2);
}

TEST_F(GameObjectTest, AddedComponentKnowsItsGameObject)
{
    auto* go = sr::New<GameObject>(sr::Str("Piece"));
    Component* added = go->AddComponent(sr::TypeObjectOf(sr::ClassOf<FakeComponent>()));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->get_gameObject(), go);
    g_Answer = added;
    EXPECT_EQ(added->GetComponent(sr::TypeObjectOf(sr::ClassOf<Behaviour>())), added);
}

TEST_F(GameObjectTest, LayerStaysWhenOutOfRange)
{
    auto* go = sr::New<GameObject>(sr::Str("Piece"));
    go->set_layer(5);
    go->set_layer(32);
    EXPECT_EQ(go->get_layer(), 5);
}

TEST_F(GameObjectTest, BehaviourEnabledFlag)
{
    auto* behaviour = sr::New<FakeComponent>();
    Bind(behaviour);
    EXPECT_TRUE(behaviour->get_enabled());
    behaviour->set_enabled(false);
    behaviour->set_enabled(false);
    EXPECT_FALSE(behaviour->get_enabled());
    Unbind(behaviour);
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { behaviour->set_enabled(true); }));
}
}
}
