// Links a damaged scene can make between game objects and transforms: the walks
// up the hierarchy and the load's repair must end, and leave a hierarchy every
// later walk can trust.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/LoadedObjectConsistency.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

using namespace gameobject_test;

namespace
{
// Runner with its child Arm, then Runner's transform also claims Arm (as one
// changed byte in a scene says): Arm lists it after its own transform, so the
// parent game object of Arm is Arm itself, while the transforms hold no loop.
struct ClaimedTransform
{
    ClaimedTransform()
    {
        EnsureEngine();
        const char* transform[] = {"Transform"};
        runner = &CreateGameObject("Runner", transform, 1);
        arm = &CreateGameObject("Arm", transform, 1);
        runnerTransform = runner->QueryComponent<Transform>();
        armTransform = arm->QueryComponent<Transform>();
        armTransform->SetParent(runnerTransform);
        arm->AttachComponentNoAwake(runnerTransform);
        // What a freshly read object knows of its activity: nothing.
        arm->AwakeFromLoad(kDidLoadThreaded);
        runner->AwakeFromLoad(kDidLoadThreaded);
    }
    // The repair a load runs on the batch before it is woken.
    void Repair()
    {
        repaired = true;
        dynamic_array<Object*> batch(kMemTempAlloc);
        for (Object* o : {static_cast<Object*>(runner), static_cast<Object*>(runnerTransform), static_cast<Object*>(arm),
                 static_cast<Object*>(armTransform)})
            batch.push_back(o);
        MakeLoadedObjectsConsistent(batch);
    }
    // Destroying needs a consistent hierarchy.
    ~ClaimedTransform()
    {
        if (!repaired)
            Repair();
        // By instance ID: a transform may go with its game object.
        const int32_t ids[] = {arm->GetInstanceID(), runner->GetInstanceID(), runnerTransform->GetInstanceID(),
            armTransform->GetInstanceID()};
        for (int32_t id : ids)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    }
    GameObject* runner = nullptr;
    GameObject* arm = nullptr;
    Transform* runnerTransform = nullptr;
    Transform* armTransform = nullptr;
    bool repaired = false;
};
}

TEST(LoadedObjectConsistency, WalksUpALoopOfGameObjectsEnd)
{
    ClaimedTransform scene;
    ASSERT_EQ(scene.arm->QueryTransform(), scene.armTransform);
    ASSERT_EQ(scene.runnerTransform->GetGameObjectPtr(), scene.arm);
    // No top to the hierarchy: not active, and nothing found above.
    EXPECT_FALSE(scene.arm->IsActiveInHierarchy());
    EXPECT_EQ(scene.arm->FindComponentInSelfOrParents(Behaviour::GetTypeStatic()), nullptr);
}

TEST(LoadedObjectConsistency, RepairOfATransformClaimingItsChildsGameObjectEnds)
{
    ClaimedTransform scene;
    LogCapture log;
    scene.Repair();
    EXPECT_FALSE(log.messages.empty());
    for (GameObject* go : {scene.runner, scene.arm})
    {
        SCOPED_TRACE(go->GetName());
        Transform* t = go->QueryTransform();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(&go->GetComponentAtIndex(0), t);
        EXPECT_EQ(t->GetGameObjectPtr(), go);
        int depth = 0;
        for (const Transform* p = t->GetParent(); p != nullptr && depth < 10; p = p->GetParent())
            ++depth;
        EXPECT_LT(depth, 10);
        go->AwakeFromLoad(kDidLoadThreaded);
        EXPECT_TRUE(go->IsActiveInHierarchy());
    }
    EXPECT_EQ(scene.arm->QueryTransform(), scene.armTransform);
}
