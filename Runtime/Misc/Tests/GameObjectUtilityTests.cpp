/*
 * Builds small game objects, calls the engine's functions for adding and destroying, and compares
 * the resulting component list, error text, captured log or liveness with what the rules demand.
 * The add tests register requirements and conflicts in tables shared between tests, which the
 * fixture clears after its host is gone. The destroy tests reuse that fixture and hang callbacks
 * on test components, so that a destroy arrives in the middle of a wake, a deactivation or another
 * destroy. Messages are matched literally, in whole or in part, so rewording one in the engine
 * means changing it here.
 */
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/BatchDelete.h"
#include "Runtime/Misc/ComponentRequirement.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace gameobject_test;

namespace
{
// Fixture with a host that holds no component at first, and the type records the tests pass
// around. Collider and Transform are looked up but not enabled like the others; Collider serves as
// the abstract class in the refusal tests.
class AddComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureEngine();
        m_MeshFilter = EnableTableClass<kClassMeshFilter>();
        m_MeshRenderer = EnableTableClass<kClassMeshRenderer>();
        m_Rigidbody = EnableTableClass<kClassRigidbody>();
        m_BoxCollider = EnableTableClass<kClassBoxCollider>();
        m_SphereCollider = EnableTableClass<kClassSphereCollider>();
        m_Collider = FindTypeRecordByClassID(kClassCollider);
        m_Transform = FindTypeRecordByClassID(kClassTransform);
        m_Go = NewGameObject("Host");
    }
    void TearDown() override
    {
        // The host goes first, while the rules it was built under still stand; clearing the tables
        // then keeps one test's registrations from reaching the next.
        DestroyObjectHighLevel(m_Go);
        ClearComponentRequirementTables();
    }
    // Lists the component types in slot order, so a single comparison checks presence, count and
    // order.
    std::vector<const TypeRecord*> Classes() const
    {
        std::vector<const TypeRecord*> out;
        for (int i = 0; i < m_Go->GetComponentCount(); ++i)
            out.push_back(m_Go->GetComponentPtrAtIndex(i)->GetTypeRecord());
        return out;
    }

    const TypeRecord *m_MeshFilter, *m_MeshRenderer, *m_Rigidbody, *m_BoxCollider, *m_SphereCollider, *m_Collider, *m_Transform;
    GameObject* m_Go = nullptr;
};

TEST_F(AddComponentTest, RequiredComponentsComeFirst)
{
    RegisterRequiredComponent(m_MeshRenderer, m_MeshFilter);
    Sedge::Component* c = AddComponent(*m_Go, m_MeshRenderer, nullptr, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTypeRecord(), m_MeshRenderer);
    // Both require a Transform, which goes to the front.
    EXPECT_EQ(Classes(), (std::vector<const TypeRecord*>{m_Transform, m_MeshFilter, m_MeshRenderer}));
    EXPECT_EQ(c->GetGameObjectPtr(), m_Go);
}

TEST_F(AddComponentTest, RefusalsCreateNothing)
{
    core::string error;
    // Abstract requirement without a concrete one present.
    RegisterRequiredComponent(m_Rigidbody, m_Collider);
    // The requirement cannot be met by creating a Collider, so the call fails and the message
    // offers a concrete derived class by name.
    EXPECT_EQ(AddComponent(*m_Go, m_Rigidbody, nullptr, &error), nullptr);
    EXPECT_NE(error.find("Adding component failed. Add required component of type"), core::string::npos);
    EXPECT_NE(error.find("'BoxCollider'"), core::string::npos);
    EXPECT_TRUE(Classes().empty());

    // Abstract class itself.
    error.clear();
    EXPECT_EQ(AddComponent(*m_Go, m_Collider, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Cannot add component of type 'Collider' because it is abstract. Add component of type that is derived from 'Collider' instead.");

    // A second instance.
    ASSERT_NE(AddComponent(*m_Go, m_MeshFilter, nullptr, nullptr), nullptr);
    error.clear();
    EXPECT_EQ(AddComponent(*m_Go, m_MeshFilter, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add component 'MeshFilter' to Host because such a component is already added to the game object!");
    RegisterAllowsMultipleInstances(m_MeshFilter);
    EXPECT_NE(AddComponent(*m_Go, m_MeshFilter, nullptr, nullptr), nullptr);

    // Conflicts.
    RegisterConflictingComponent(m_SphereCollider, m_MeshFilter);
    error.clear();
    EXPECT_EQ(AddComponent(*m_Go, m_SphereCollider, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add component 'SphereCollider' to Host because it conflicts with the existing 'MeshFilter' derived component!");

    // Being destroyed.
    GameObject* dying = NewGameObject("Dying");
    dying->WillDestroyGameObject();
    error.clear();
    EXPECT_EQ(AddComponent(*dying, m_MeshFilter, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add component to object that is being destroyed.");
    EXPECT_EQ(dying->GetComponentCount(), 0);
    DestroyObjectHighLevel(dying);
}

TEST_F(AddComponentTest, ConflictWithPendingRequirement)
{
    // Adding a Rigidbody needs a BoxCollider, which needs a MeshFilter, which conflicts with the
    // Rigidbody that is not on the host yet. The check has to weigh pending components as well as
    // present ones, and a failure must leave nothing of the chain behind.
    RegisterRequiredComponent(m_Rigidbody, m_BoxCollider);
    RegisterRequiredComponent(m_BoxCollider, m_MeshFilter);
    RegisterConflictingComponent(m_MeshFilter, m_Rigidbody);
    core::string error;
    EXPECT_EQ(AddComponent(*m_Go, m_Rigidbody, nullptr, &error), nullptr);
    EXPECT_EQ(error, "Can't add component 'MeshFilter' to Host because it conflicts with the 'Rigidbody' derived component!");
    EXPECT_TRUE(Classes().empty());
}

TEST_F(AddComponentTest, ByName)
{
    core::string error;
    Sedge::Component* c = AddComponentByName(*m_Go, "SedgeEngine.Rigidbody", &error);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetTypeRecord(), m_Rigidbody);
    // The error string is not cleared between these calls: a failure has to replace the text left
    // by the one before.
    EXPECT_EQ(AddComponentByName(*m_Go, "Material", &error), nullptr);
    EXPECT_EQ(error, "Can't add component because 'Material' is not derived from Component.");
    EXPECT_EQ(AddComponentByName(*m_Go, "NoSuchThing", &error), nullptr);
    EXPECT_EQ(error, "Can't add component because class 'NoSuchThing' doesn't exist!");
}

class DestroyTest : public AddComponentTest
{
};

// What a new mesh filter does as it wakes, for the test that sets it.
std::function<void(TableComponent&)> s_Wake;
// Factory put in place of the filter's usual one. It hooks the component's wake to s_Wake, which
// is read when the wake runs, so the test can set a new function for each case after installing
// the factory.
Object* ProduceWaking(MemLabelId label, ObjectCreationMode mode)
{
    auto* component = static_cast<TableComponent*>(ProduceTableComponent<kClassMeshFilter>(label, mode));
    component->onAwake = [component] { s_Wake(*component); };
    return component;
}

// A wake that destroys its game object or itself while it is being added (a
// second instance of a singleton does): the caller still holds both, so they
// are freed only once AddComponent returns, which says nothing was added.
TEST_F(DestroyTest, AWakeDestroyingItsOwnerOrItselfDuringAddComponent)
{
    const_cast<TypeRecord*>(m_MeshFilter)->factory = &ProduceWaking;
    std::vector<std::string> deleted;
    TableComponent::s_DeleteLog = &deleted;
    const struct
    {
        const char* name;
        bool owner;
    } cases[] = {{"its game object", true}, {"itself", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        deleted.clear();
        GameObject* host = NewGameObject("Doomed");
        const int32_t hostID = host->GetInstanceID();
        // Starts as true so that a wake that never ran fails the check below.
        bool freedDuringWake = true;
        s_Wake = [&](TableComponent& self) {
            self.label = "woken";
            DestroyObjectHighLevel(c.owner ? static_cast<Object*>(self.GetGameObjectPtr()) : &self);
            // An entry in the log at this point would mean the component was freed inside its own
            // wake; the write to value after it needs the memory to be there still.
            freedDuringWake = !deleted.empty();
            self.value = 1;
        };
        EXPECT_EQ(nullptr, AddComponent(*host, m_MeshFilter, nullptr, nullptr));
        // Frees may still be under way when AddComponent returns, so the log and the host's ID are
        // read after the wait.
        WaitForBatchDeletes();
        EXPECT_FALSE(freedDuringWake);
        EXPECT_EQ(deleted, std::vector<std::string>{"woken"});
        EXPECT_EQ(c.owner, !IsAlive(hostID));
        if (!c.owner)
        {
            EXPECT_EQ(nullptr, host->FindComponentExact(m_MeshFilter));
            DestroyObjectHighLevel(host);
        }
    }
    TableComponent::s_DeleteLog = nullptr;
    s_Wake = nullptr;
    // s_Wake is empty from here on, and calling an empty std::function throws, so the class is
    // enabled anew to stop using ProduceWaking.
    EnableTableClass<kClassMeshFilter>();
}

TEST_F(DestroyTest, ComponentRules)
{
    RegisterRequiredComponent(m_MeshRenderer, m_MeshFilter);
    Sedge::Component* renderer = AddComponent(*m_Go, m_MeshRenderer, nullptr, nullptr);
    Sedge::Component* filter = m_Go->FindComponentExact(m_MeshFilter);
    ASSERT_NE(filter, nullptr);
    const int32_t filterID = filter->GetInstanceID();
    {
        LogCapture logs;
        EXPECT_FALSE(DestroyObjectImmediate(filter));
        EXPECT_TRUE(logs.Contains("Can't remove MeshFilter because MeshRenderer depends on it"));
        EXPECT_TRUE(IsAlive(filterID));
    }
    {
        LogCapture logs;
        // The old restrictions go back right after the two calls, so that the destroy further down
        // is not refused as well.
        const uint32_t old = SetScriptCallRestrictions(kScriptCallRestrictionNoImmediateDestroy);
        EXPECT_FALSE(DestroyObjectImmediate(renderer));
        EXPECT_FALSE(DestroyObjectImmediate(m_Go));
        SetScriptCallRestrictions(old);
        EXPECT_TRUE(logs.Contains("Destroying components immediately is not permitted"));
        EXPECT_TRUE(logs.Contains("Destroying GameObjects immediately is not permitted"));
    }
    // The second argument lets the destroy through although the renderer still requires the
    // filter, which leaves the renderer on its own beside the Transform.
    EXPECT_TRUE(DestroyObjectImmediate(filter, true));
    EXPECT_FALSE(IsAlive(filterID));
    EXPECT_EQ(Classes(), (std::vector<const TypeRecord*>{m_Transform, m_MeshRenderer}));
}

TEST_F(DestroyTest, ComponentDeactivateThenWillDestroyThenRemoval)
{
    std::vector<std::string> log;
    TestBehaviour* b = NewBehaviour("b", &log);
    m_Go->AppendComponent(b);
    // Drops what appending the behaviour wrote, so that the log holds the destroy alone.
    log.clear();
    EXPECT_TRUE(DestroyObjectImmediate(b));
    EXPECT_EQ(log, (std::vector<std::string>{"b:Deactivate", "b:WillDestroy"}));
    EXPECT_EQ(m_Go->GetComponentCount(), 0);
}

TEST_F(DestroyTest, GameObjectDestroyNotifiesAndRefusesReentry)
{
    std::vector<std::string> log;
    TestBehaviour* b = NewBehaviour("b", &log);
    GameObject* go = NewGameObject("Victim");
    go->AppendComponent(b);
    const int32_t goID = go->GetInstanceID();
    const int32_t bID = b->GetInstanceID();
    // Both callbacks run inside the outer destroy of go and try to destroy it again. The first
    // meets the guard for activation changes, the second the guard for an object already being
    // destroyed, hence two different messages.
    b->onDeactivate = [go]() { EXPECT_FALSE(DestroyObjectImmediate(go)); };
    b->onWillDestroy = [go]() { EXPECT_FALSE(DestroyObjectImmediate(go)); };
    LogCapture logs;
    log.clear();
    EXPECT_TRUE(DestroyObjectImmediate(go));
    EXPECT_TRUE(logs.Contains("Cannot destroy GameObject while it is being activated or deactivated."));
    EXPECT_TRUE(logs.Contains("Destroying object multiple times."));
    // One pair of entries: the refused inner calls did not notify the behaviour again.
    EXPECT_EQ(log, (std::vector<std::string>{"b:Deactivate", "b:WillDestroy"}));
    EXPECT_FALSE(IsAlive(goID));
    EXPECT_FALSE(IsAlive(bID));
}

TEST_F(DestroyTest, DestroyFromOwnActivationIsRefusedWhole)
{
    TestBehaviour* b = NewBehaviour("b");
    GameObject* go = NewGameObject("Busy");
    go->AppendComponent(b);
    const int32_t goID = go->GetInstanceID();
    bool refused = false;
    // SetActive(false) below calls this while go is changing state. The log capture lives inside
    // the callback, so its answer is copied to refused before it ends.
    b->onDeactivate = [&]() {
        LogCapture logs;
        DestroyObjectHighLevel(go); // no rules: the busy game object must not be freed
        refused = logs.Contains("Cannot destroy GameObject while it is being activated or deactivated.");
    };
    go->SetActive(false);
    EXPECT_TRUE(refused);
    EXPECT_TRUE(IsAlive(goID));
    EXPECT_EQ(go->GetComponentCount(), 1);
    b->onDeactivate = nullptr;
    DestroyObjectHighLevel(go);
    EXPECT_FALSE(IsAlive(goID));
}
}

#include "Runtime/Transform/Transform.h"

namespace
{
TEST_F(DestroyTest, HierarchyIsDeletedChildrenFirst)
{
    std::vector<std::string> deleted;
    TableComponent::s_DeleteLog = &deleted;
    GameObject& parent = CreateGameObject("P");
    GameObject* kids[2] = {&CreateGameObject("A"), &CreateGameObject("B")};
    // Adds two labelled components, "A" giving "A.1" and "A.2", so that the delete log shows the
    // order between objects and within one.
    auto addTwo = [&](GameObject& go, const std::string& name) {
        TableComponent* x = static_cast<TableComponent*>(AddComponent(go, m_MeshFilter, nullptr, nullptr));
        TableComponent* y = static_cast<TableComponent*>(AddComponent(go, m_Rigidbody, nullptr, nullptr));
        x->label = name + ".1";
        y->label = name + ".2";
    };
    addTwo(parent, "P");
    for (int i = 0; i < 2; ++i)
    {
        kids[i]->QueryTransform()->SetParent(parent.QueryTransform());
        addTwo(*kids[i], kids[i]->GetName());
    }
    const int32_t ids[3] = {parent.GetInstanceID(), kids[0]->GetInstanceID(), kids[1]->GetInstanceID()};
    EXPECT_TRUE(DestroyObjectImmediate(&parent));
    TableComponent::s_DeleteLog = nullptr;
    // A and B are finished in sibling order before P begins, and within an object the components
    // go in slot order. The labelled table components appear here; the transforms leave no entry.
    EXPECT_EQ(deleted, (std::vector<std::string>{"A.1", "A.2", "B.1", "B.2", "P.1", "P.2"}));
    for (int32_t id : ids)
        EXPECT_FALSE(IsAlive(id));
}

TEST_F(DestroyTest, ParentDestroyedFromChildDeactivationIsRefusedWhole)
{
    GameObject& parent = CreateGameObject("Parent");
    GameObject& child = CreateGameObject("Child");
    child.QueryTransform()->SetParent(parent.QueryTransform());
    TestBehaviour* b = NewBehaviour("b");
    child.AppendComponent(b);
    GameObject* p = &parent;
    bool refused = false;
    // The child is the busy one, yet the destroy is aimed at its parent: the refusal depends on
    // looking through the subtree before anything is taken apart.
    b->onDeactivate = [&]() {
        LogCapture logs;
        DestroyObjectHighLevel(p); // the rules are bypassed: the child is mid-deactivation
        refused = logs.Contains("Cannot destroy GameObject while it is being activated or deactivated.");
    };
    child.SetActive(false);
    EXPECT_TRUE(refused);
    // Nothing was freed: the child still hangs under a live parent.
    EXPECT_TRUE(IsAlive(parent.GetInstanceID()));
    EXPECT_EQ(child.QueryTransform()->GetParent(), parent.QueryTransform());
    EXPECT_EQ(parent.GetComponentCount(), 1);
    b->onDeactivate = nullptr;
    const int32_t childID = child.GetInstanceID();
    EXPECT_TRUE(DestroyObjectImmediate(&parent));
    EXPECT_FALSE(IsAlive(childID));
}
}
