// The component tables as the system's own rows build them: requirements,
// conflicts and multiple-allowed classes applied through the add and remove
// rules, with the texts the refusals give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/RectTransform.h"
#include "Runtime/Transform/Transform.h"

using namespace gameobject_test;

namespace
{
// Clears the requirement tables before and after each test, so a row that one test registers
// itself, such as Rigidbody needing BoxCollider, can't change the results of another.
class ComponentTablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        ClearComponentRequirementTables();
        EnableTableClass<kClassCamera>();
        EnableTableClass<kClassFlareLayer>();
        EnableTableClass<kClassMeshFilter>();
        EnableTableClass<kClassMeshRenderer>();
        EnableTableClass<kClassRigidbody>();
        EnableTableClass<kClassRigidbody2D>();
        EnableTableClass<kClassBoxCollider>();
        EnableTableClass<kClassCircleCollider2D>();
        EnableTableClass<kClassCharacterController>();
        EnableTableClass<kClassAudioSource>();
        EnableTableClass<kClassTextMesh>();
        EnableTableClass<kClassCanvas>();
    }
    void TearDown() override
    {
        // By ID: destroying a parent has taken its children with it.
        for (int32_t id : m_Made)
            DestroyObjectHighLevel(Object::IDToPointer(id));
        ClearComponentRequirementTables();
    }
    static const TypeRecord* Type(int32_t classID) { return FindTypeRecordByClassID(classID); }
    // Adds the classes in the given order and records the object's ID for TearDown. A failed add
    // is reported with its class name but doesn't stop the test, since the fatal ASSERT macros
    // can't be used in a function that returns a value.
    GameObject& Host(std::initializer_list<int32_t> classes)
    {
        GameObject* go = NewGameObject("Host");
        m_Made.push_back(go->GetInstanceID());
        for (int32_t classID : classes)
            EXPECT_NE(AddComponent(*go, Type(classID), nullptr, nullptr), nullptr) << Type(classID)->className;
        return *go;
    }
    // Keeps component order, so comparing two lists also shows where an add placed the classes it
    // pulled in.
    static std::vector<std::string> ClassNames(const GameObject& go)
    {
        std::vector<std::string> out;
        for (int i = 0; i < go.GetComponentCount(); ++i)
            out.push_back(go.GetComponentPtrAtIndex(i)->GetClassName());
        return out;
    }

    std::vector<int32_t> m_Made;
};

TEST_F(ComponentTablesTest, AddsFollowTheConflictMultipleAndRequirementRows)
{
    // One add on a fresh object. The classes in present go on first, in order, and each of those
    // adds must succeed. An empty after can stand for a refusal because an accepted add leaves at
    // least the added component in the list.
    struct Case
    {
        std::vector<int32_t> present;
        int32_t added;
        std::vector<std::string> after; // empty: refused, nothing changes
    };
    // Conflicts are tried from both sides: MeshFilter is refused beside SpriteRenderer, and
    // SpriteRenderer beside MeshRenderer. In the requirement cases the order matters as well:
    // TextMesh on a bare Transform must give Transform, MeshRenderer, TextMesh. The last case
    // starts with no components at all, so even the Transform has to be pulled in.
    const Case cases[] = {
        // conflicts
        {{kClassTransform, kClassSpriteRenderer}, kClassMeshFilter, {}},
        {{kClassTransform, kClassMeshRenderer}, kClassSpriteRenderer, {}},
        {{kClassTransform, kClassBoxCollider}, kClassRigidbody2D, {}},
        {{kClassTransform, kClassCircleCollider2D}, kClassRigidbody, {}},
        {{kClassTransform, kClassTextMesh}, kClassMeshFilter, {}},
        // more than one of a class
        {{kClassTransform, kClassBoxCollider}, kClassBoxCollider, {"Transform", "BoxCollider", "BoxCollider"}},
        {{kClassTransform, kClassAudioSource}, kClassAudioSource, {"Transform", "AudioSource", "AudioSource"}},
        {{kClassTransform, kClassRigidbody}, kClassRigidbody, {}},
        {{kClassTransform, kClassCamera}, kClassCamera, {}},
        {{kClassTransform, kClassCharacterController}, kClassCharacterController, {}},
        // required classes come first
        {{kClassTransform}, kClassFlareLayer, {"Transform", "Camera", "FlareLayer"}},
        {{kClassTransform}, kClassTextMesh, {"Transform", "MeshRenderer", "TextMesh"}},
        {{}, kClassMeshFilter, {"Transform", "MeshFilter"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(Type(c.added)->className) + " added to " + std::to_string(c.present.size()) + " components");
        GameObject* go = NewGameObject("Host");
        m_Made.push_back(go->GetInstanceID());
        for (int32_t classID : c.present)
            ASSERT_NE(AddComponent(*go, Type(classID), nullptr, nullptr), nullptr);
        // Read from the object and not copied from c.present, because the preparing adds can bring
        // in required classes. Listing Transform and TextMesh leaves three components, with
        // MeshRenderer between them.
        const std::vector<std::string> before = ClassNames(*go);
        core::string error;
        Sedge::Component* added = AddComponent(*go, Type(c.added), nullptr, &error);
        if (c.after.empty())
        {
            EXPECT_EQ(added, nullptr);
            EXPECT_FALSE(error.empty());
            // A refusal has to be complete: no required class may stay behind from an add that
            // failed.
            EXPECT_EQ(ClassNames(*go), before);
        }
        else
        {
            EXPECT_NE(added, nullptr) << error.c_str();
            EXPECT_EQ(ClassNames(*go), c.after);
        }
    }
}

TEST_F(ComponentTablesTest, SetsHoldTheRowsOfTheClassAndItsBases)
{
    const ComponentClassSet& textMesh = GetRequiredComponents(Type(kClassTextMesh));
    ASSERT_EQ(textMesh.size(), 2u);
    // The sets are kept sorted, which the std::binary_search on the conflict set below depends on.
    EXPECT_TRUE(std::is_sorted(textMesh.begin(), textMesh.end()));
    // MeshRenderer inherits Renderer's row, which adds nothing new.
    EXPECT_EQ(GetRequiredComponents(Type(kClassMeshRenderer)), ComponentClassSet{Type(kClassTransform)});
    // Exactly one class each: whatever Camera or Rigidbody may need themselves is not folded into
    // the set of the class that requires them.
    EXPECT_EQ(GetRequiredComponents(Type(kClassFlareLayer)), ComponentClassSet{Type(kClassCamera)});
    EXPECT_EQ(GetRequiredComponents(Type(kClassSpringJoint)), ComponentClassSet{Type(kClassRigidbody)});
    // The conflicts of Collider reach BoxCollider.
    const ComponentClassSet& box = GetConflictingComponents(Type(kClassBoxCollider));
    EXPECT_TRUE(std::binary_search(box.begin(), box.end(), Type(kClassRigidbody2D)));
    EXPECT_TRUE(GetRequiredComponents(Type(kClassGameObject)).empty());
    // Multiple-allowed is tested on the exact class.
    EXPECT_TRUE(IsMultipleAllowed(Type(kClassBoxCollider)));
    EXPECT_FALSE(IsMultipleAllowed(Type(kClassCollider)));
    EXPECT_TRUE(IsMultipleAllowed(Type(kClassMonoBehaviour)));

    core::string error;
    // Collider can't be added itself, so the refusal offers the concrete classes derived from it.
    // They are listed in alphabetical order and include classes that this fixture doesn't enable,
    // such as CapsuleCollider.
    GameObject& go = Host({kClassTransform});
    EXPECT_FALSE(RequiredTypeIsConcrete(go, Type(kClassCollider), &error));
    EXPECT_EQ(std::string(error.c_str()), "Adding component failed. Add required component of type 'BoxCollider' or "
                                          "'CapsuleCollider' or 'CharacterController' or 'MeshCollider' or 'SphereCollider' to the game object "
                                          "'Host' first.");
}

TEST_F(ComponentTablesTest, RemovalsRefusedWhileAnotherComponentDependsOnTheOnlyOne)
{
    // MeshRenderer isn't listed because adding TextMesh brings it in. That makes it the only
    // renderer TextMesh can depend on.
    GameObject& text = Host({kClassTransform, kClassTextMesh});
    core::string error;
    Sedge::Component* renderer = text.FindComponentExact(Type(kClassMeshRenderer));
    ASSERT_NE(renderer, nullptr);
    EXPECT_FALSE(CanRemoveComponent(*renderer, nullptr, &error));
    EXPECT_EQ(error, "Can't remove MeshRenderer because TextMesh depends on it");
    // The Transform gets its own refusal text, which names the game object and not a dependent
    // component.
    EXPECT_FALSE(CanRemoveComponent(*text.QueryTransform(), nullptr, &error));
    EXPECT_EQ(error, "Can't destroy Transform component of 'Host'. If you want to destroy the game object, please call "
                     "'Destroy' on the game object instead. Destroying the transform component is not allowed.");
    EXPECT_TRUE(CanRemoveComponent(*text.FindComponentExact(Type(kClassTextMesh)), nullptr, &error));
    // The string still held the Transform refusal before this call, so a permitted removal must
    // also clear the error.
    EXPECT_TRUE(error.empty());

    // Two of a kind: either may go while the other stays.
    RegisterRequiredComponent(Type(kClassRigidbody), Type(kClassBoxCollider));
    // Index 0 is the Transform, 1 and 2 are the box colliders and 3 is the Rigidbody, which needs
    // a BoxCollider through the row just registered.
    GameObject& body = Host({kClassTransform, kClassBoxCollider, kClassBoxCollider, kClassRigidbody});
    Sedge::Component* first = body.GetComponentPtrAtIndex(1);
    EXPECT_TRUE(CanRemoveComponent(*first, nullptr, &error));
    // Really removes the first collider. The one left is then the last to meet the Rigidbody's
    // requirement, so the same question now gets the opposite answer.
    ASSERT_TRUE(DestroyObjectImmediate(first));
    EXPECT_FALSE(CanRemoveComponent(*body.FindComponentExact(Type(kClassBoxCollider)), nullptr, &error));
    EXPECT_EQ(error, "Can't remove BoxCollider because Rigidbody depends on it");
}

// Puts the object in the middle of a three-level chain, so the replacement has to carry over both
// the link to the parent and the link to the child.
TEST_F(ComponentTablesTest, ACanvasReplacesThePlainTransformWithARectTransform)
{
    GameObject& parent = Host({kClassTransform});
    GameObject& go = Host({kClassTransform});
    GameObject& child = Host({kClassTransform});
    go.QueryTransform()->SetParent(parent.QueryTransform());
    child.QueryTransform()->SetParent(go.QueryTransform());
    go.QueryTransform()->SetLocalPosition(Vector3f(1, 2, 3));
    // Taken before the add, because the old transform is destroyed and not converted. Its ID is
    // then the way to show that it's gone.
    const int32_t oldID = go.QueryTransform()->GetInstanceID();

    ASSERT_NE(AddComponent(go, Type(kClassCanvas), nullptr, nullptr), nullptr);
    EXPECT_EQ(ClassNames(go), (std::vector<std::string>{"RectTransform", "Canvas"}));
    // Queried again, since the pointer from before the add would refer to the destroyed transform.
    Transform* rect = go.QueryTransform();
    EXPECT_TRUE(rect->Is<UI::RectTransform>());
    EXPECT_FALSE(IsAlive(oldID));
    EXPECT_EQ(rect->GetParent(), parent.QueryTransform());
    ASSERT_EQ(rect->GetChildrenCount(), 1);
    EXPECT_EQ(&rect->GetChild(0), child.QueryTransform());
    EXPECT_EQ(child.QueryTransform()->GetParent(), rect);
    // Still one child: the new transform took the old one's place in the parent's list and wasn't
    // added beside it.
    EXPECT_EQ(parent.QueryTransform()->GetChildrenCount(), 1);

    // The canvas depends on the rect transform even when a plain transform would replace it.
    core::string error;
    // The second argument names the class that would take the component's place. Plain Transform
    // doesn't satisfy Canvas, so the removal stays refused.
    EXPECT_FALSE(CanRemoveComponent(*rect, Type(kClassTransform), &error));
    EXPECT_EQ(error, "Can't remove RectTransform because Canvas depends on it");
}
}
