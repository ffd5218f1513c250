#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Misc/TagManager.h"

using namespace gameobject_test;

namespace
{
class InstantiateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        m_MeshFilter = EnableTableClass<kClassMeshFilter>();
        m_Rigidbody = EnableTableClass<kClassRigidbody>();
        m_Asset = Object::Produce<TagManager>(); // any object outside the game object
        m_Source = NewGameObject("Enemy");
        m_Filter = static_cast<TableComponent*>(AddComponent(*m_Source, m_MeshFilter, nullptr, nullptr));
        m_Body = static_cast<TableComponent*>(AddComponent(*m_Source, m_Rigidbody, nullptr, nullptr));
        m_Filter->ref = PPtr<Object>(m_Body);   // inside the cloned set
        m_Filter->value = 17;
        m_Body->ref = PPtr<Object>(m_Asset);    // outside it
        m_Source->SetHideFlags(2);
    }
    void TearDown() override
    {
        for (int32_t id : m_Clones)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
        DestroyObjectHighLevel(m_Source);
        DestroyObjectHighLevel(m_Asset);
    }
    GameObject* Clone(Object& source)
    {
        Object* result = CloneObject(source);
        if (result == nullptr)
            return nullptr;
        GameObject* go = result->Is<GameObject>() ? static_cast<GameObject*>(result)
                                                  : static_cast<Sedge::Component*>(result)->GetGameObjectPtr();
        m_Clones.push_back(go->GetInstanceID());
        return go;
    }

    const TypeRecord *m_MeshFilter, *m_Rigidbody;
    Object* m_Asset;
    GameObject* m_Source;
    TableComponent *m_Filter, *m_Body;
    std::vector<int32_t> m_Clones;
};

TEST_F(InstantiateTest, GameObjectCloneRemapsInternalReferencesOnly)
{
    GameObject* clone = Clone(*m_Source);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, m_Source);
    EXPECT_STREQ(clone->GetName(), "Enemy(Clone)");
    EXPECT_STREQ(m_Source->GetName(), "Enemy");
    EXPECT_EQ(clone->GetHideFlags(), 0);
    ASSERT_EQ(clone->GetComponentCount(), 2);
    TableComponent* filter = static_cast<TableComponent*>(clone->GetComponentPtrAtIndex(0));
    TableComponent* body = static_cast<TableComponent*>(clone->GetComponentPtrAtIndex(1));
    EXPECT_EQ(filter->GetTypeRecord(), m_MeshFilter);
    EXPECT_EQ(filter->GetGameObjectPtr(), clone);
    EXPECT_EQ(filter->value, 17);
    EXPECT_EQ(filter->ref.GetInstanceID(), body->GetInstanceID());
    EXPECT_EQ(body->ref.GetInstanceID(), m_Asset->GetInstanceID());
    EXPECT_EQ(filter->lastAwake, int(kInstantiateOrCreateFromCodeAwakeFromLoad));
    EXPECT_TRUE(clone->IsActiveInHierarchy());

    GameObject* again = Clone(*clone);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetName(), "Enemy(Clone)(Clone)");
}

TEST_F(InstantiateTest, ComponentCloneCopiesWholeGameObject)
{
    Object* result = CloneObject(*m_Body);
    ASSERT_NE(result, nullptr);
    TableComponent* body = static_cast<TableComponent*>(result);
    GameObject* go = body->GetGameObjectPtr();
    m_Clones.push_back(go->GetInstanceID());
    EXPECT_EQ(body->GetTypeRecord(), m_Rigidbody);
    EXPECT_NE(body, m_Body);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_STREQ(go->GetName(), "Enemy(Clone)");
}

TEST_F(InstantiateTest, LoneObjectIsClonedAlone)
{
    const size_t before = Object::GetLiveObjectCount();
    Object* asset = CloneObject(*m_Asset);
    ASSERT_NE(asset, nullptr);
    EXPECT_NE(asset, m_Asset);
    EXPECT_EQ(asset->GetTypeRecord(), m_Asset->GetTypeRecord());
    EXPECT_EQ(Object::GetLiveObjectCount(), before + 1);
    DestroyObjectHighLevel(asset);
}
}

#include "Runtime/Transform/Transform.h"

namespace
{
TEST_F(InstantiateTest, InstantiatePlacesTheCloneInTheWorld)
{
    GameObject& parent = CreateGameObject("Parent");
    GameObject& kid = CreateGameObject("Kid");
    kid.QueryTransform()->SetParent(parent.QueryTransform(), Transform::kLocalPositionStays);
    kid.QueryTransform()->SetLocalPosition(Vector3f(0, 1, 0));
    Object* result = InstantiateObject(parent, Vector3f(5, 0, 0), Quaternionf::identity());
    ASSERT_NE(result, nullptr);
    GameObject* clone = static_cast<GameObject*>(result);
    m_Clones.push_back(clone->GetInstanceID());
    const Vector3f p = clone->QueryTransform()->GetChild(0).GetPosition();
    EXPECT_NEAR(p.x, 5.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    DestroyObjectImmediate(&parent);
}
}
