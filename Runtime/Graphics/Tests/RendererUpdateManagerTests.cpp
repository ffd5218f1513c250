// The renderer update manager over the transform-change dispatcher: which
// callbacks run, in what order and with what job data, for registered and
// unregistered renderer types, batches and single renderers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Feeds a manager of its own with recording callbacks and compares the recorded calls with the
// expected list. Prepare, PrepareOne, Update and Finalize write their name and type number to
// g_Calls; Update also keeps the job data and the change masks it was given. These three vectors
// are global because plain function pointers carry no state of the test, and SetUp empties them. A
// test registers a type first, then adds renderers, then updates, since a renderer whose type is
// unregistered is left alone.
std::vector<std::string> g_Calls;
std::vector<RendererUpdateJobData> g_SeenJobData;
std::vector<uint64_t> g_SeenMasks;

// The callbacks are not told their type, so it is a template argument: each type number gets its
// own function.
template<int Type>
RendererUpdateJobData* Prepare(const RendererUpdateContext& context, MemLabelId label)
{
    g_Calls.push_back("prepare " + std::to_string(Type));
    // The data made here travels through the manager to Update as an untyped pointer and is freed
    // in Finalize.
    return RendererUpdateUtility::CreateJobData(context, label);
}

template<int Type>
RendererUpdateJobData* PrepareOne(const RendererUpdateContext& context, Renderer& renderer, MemLabelId label)
{
    g_Calls.push_back("prepareOne " + std::to_string(Type));
    return RendererUpdateUtility::CreateJobDataForRenderer(context, renderer, label);
}

template<int Type>
void Finalize(RendererUpdateJobData* data, MemLabelId label)
{
    g_Calls.push_back("finalize " + std::to_string(Type));
    RendererUpdateUtility::DestroyJobData(data, label);
}

template<int Type>
void Update(void* data, unsigned, const TransformAccess*, const uint64_t* masks, uint32_t count)
{
    g_Calls.push_back("update " + std::to_string(Type) + " x" + std::to_string(count));
    // Kept as a copy, because Finalize destroys the job data before the test can look at it.
    g_SeenJobData.push_back(*static_cast<RendererUpdateJobData*>(data));
    // There is one mask for each of the count transforms.
    for (uint32_t i = 0; i < count; ++i)
        g_SeenMasks.push_back(masks[i]);
}

void Optional(const RendererUpdateContext&, uint32_t counter) { g_Calls.push_back("optional " + std::to_string(counter)); }

struct RendererUpdateManagerTest : ::testing::Test
{
    RendererUpdateManager manager;
    std::vector<int32_t> created;
    RendererUpdateContext context;
    // Only the address matters: the tests compare it with the scene pointer in the job data.
    int sceneMarker = 0;

    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        context.scene = &sceneMarker;
        g_Calls.clear();
        g_SeenJobData.clear();
        g_SeenMasks.clear();
    }
    void TearDown() override
    {
        // The types go first, while the renderers and their transforms still exist.
        manager.UnregisterAllTypes();
        // Objects are looked up by ID, so one that a test has already destroyed is skipped.
        for (int32_t id : created)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectImmediate(o);
    }
    Renderer& MakeRenderer(const char* component)
    {
        const char* names[] = {component};
        GameObject& go = CreateGameObject("Drawn", names, 1);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<Renderer>();
    }
    // With single set to false the type has no prepare-one callback. A failed assertion leaves
    // this helper, not the test that calls it.
    template<int Type>
    void Register(bool single = true)
    {
        ASSERT_TRUE(manager.RegisterRendererType(Type, 0, &Update<Type>, &Prepare<Type>,
            single ? &PrepareOne<Type> : nullptr, &Finalize<Type>));
    }
};
} // namespace

TEST_F(RendererUpdateManagerTest, NothingRegisteredCallsNothing)
{
    Renderer& renderer = MakeRenderer("MeshRenderer");
    manager.AddRenderer(renderer);
    manager.UpdateAll(context);
    manager.UpdateType(context, kRendererMesh);
    manager.CallOptionalCallbacks(context);
    EXPECT_TRUE(g_Calls.empty());
    // An unregistered type is never up to date and is never updated alone.
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer));
    manager.UpdateRenderer(renderer, context);
    EXPECT_TRUE(g_Calls.empty());
}

TEST_F(RendererUpdateManagerTest, DirtyRendererIsUpdatedOnceThenUpToDate)
{
    Register<kRendererMesh>();
    Renderer& renderer = MakeRenderer("MeshRenderer");
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer)) << "not interested yet";
    manager.AddRenderer(renderer);
    // Adding counts as a change, so the first update has work to do.
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer));

    manager.SetCounter(41);
    manager.UpdateAll(context);
    // The number after the name is the type, 1 for mesh renderers, and x1 is the count of changed
    // transforms.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"prepare 1", "update 1 x1", "finalize 1"}));
    ASSERT_EQ(g_SeenJobData.size(), 1u);
    EXPECT_EQ(g_SeenJobData[0].scene, &sceneMarker);
    EXPECT_EQ(g_SeenJobData[0].counter, 41u);
    // The entry holds the index of the type's change system, and the job data holds the matching
    // bit: index 3 would give 8.
    const uint64_t systemBit = uint64_t(1) << manager.GetEntry(kRendererMesh).system;
    EXPECT_EQ(g_SeenJobData[0].systemBit, systemBit);
    EXPECT_TRUE(manager.IsRendererUpToDate(renderer));

    // Nothing changed: prepared and finalized, no update.
    g_Calls.clear();
    manager.UpdateAll(context);
    // Prepare and finalize run even when no transform has changed, so they must cope with job data
    // that no update uses.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"prepare 1", "finalize 1"}));

    // A move or an explicit mark makes it stale until its type updates.
    renderer.GetGameObject().QueryTransform()->SetPosition(Vector3f(1, 2, 3));
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer));
    // UpdateType consumes the change just as UpdateAll does, but for the one type.
    manager.UpdateType(context, kRendererMesh);
    EXPECT_TRUE(manager.IsRendererUpToDate(renderer));
    manager.MarkRendererDirty(renderer);
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer));

    // After removal the transform no longer reports to the type.
    manager.UpdateAll(context);
    // The update just before used up the explicit mark, so the renderer was up to date and the
    // stale answer below comes from the removal.
    manager.RemoveRenderer(renderer);
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer));
    g_Calls.clear();
    renderer.GetGameObject().QueryTransform()->SetPosition(Vector3f(4, 5, 6));
    manager.UpdateAll(context);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"prepare 1", "finalize 1"}));
}

TEST_F(RendererUpdateManagerTest, TwoTypesArePreparedDispatchedAndFinalizedInPasses)
{
    Register<kRendererMesh>();
    Register<kRendererSprite>();
    Renderer& mesh = MakeRenderer("MeshRenderer");
    Renderer& sprite = MakeRenderer("SpriteRenderer");
    // Makes sure that the 3 in the expected calls is the type this renderer really has.
    ASSERT_EQ(sprite.GetRendererType(), uint32_t(kRendererSprite));
    manager.AddRenderer(mesh);
    manager.AddRenderer(sprite);
    manager.UpdateAll(context);
    // The manager finishes one pass over the types before it starts the next, so the job data of
    // both types exists at the same time.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"prepare 1", "prepare 3", "update 1 x1", "update 3 x1", "finalize 1",
                           "finalize 3"}));
    EXPECT_TRUE(manager.IsRendererUpToDate(mesh));
    EXPECT_TRUE(manager.IsRendererUpToDate(sprite));

    // A second registration of a type is refused.
    gameobject_test::LogCapture log;
    EXPECT_FALSE(manager.RegisterRendererType(kRendererMesh, 0, &Update<9>, &Prepare<9>, nullptr, &Finalize<9>));
    // The refusal must leave a message, not just return false.
    EXPECT_FALSE(log.messages.empty());
}

TEST_F(RendererUpdateManagerTest, SingleRendererPathConsumesOnlyItsOwnChange)
{
    Register<kRendererMesh>();
    Renderer& renderer = MakeRenderer("MeshRenderer");
    Renderer& other = MakeRenderer("MeshRenderer");
    renderer.SetEnabled(false);  // out of the renderer scene: no scene node
    manager.AddRenderer(renderer);
    manager.AddRenderer(other);
    manager.SetCounter(7);

    manager.UpdateRenderer(renderer, context);
    // The same three steps as for a whole type, with PrepareOne in place of Prepare.
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"prepareOne 1", "update 1 x1", "finalize 1"}));
    ASSERT_EQ(g_SeenJobData.size(), 1u);
    EXPECT_EQ(g_SeenJobData[0].counter, 7u);
    EXPECT_EQ(g_SeenJobData[0].scene, nullptr) << "a renderer without a scene node clears the scene pointer";
    const uint64_t systemBit = uint64_t(1) << manager.GetEntry(kRendererMesh).system;
    ASSERT_EQ(g_SeenMasks.size(), 1u);
    // The mask may carry bits of other systems, so just the bit of this type is compared.
    EXPECT_EQ(g_SeenMasks[0] & systemBit, systemBit);
    EXPECT_TRUE(manager.IsRendererUpToDate(renderer));
    // The other renderer shares the type and the system bit, yet its change is still waiting.
    EXPECT_FALSE(manager.IsRendererUpToDate(other));

    // Up to date: nothing runs. With a scene node the scene pointer stays.
    g_Calls.clear();
    manager.UpdateRenderer(renderer, context);
    EXPECT_TRUE(g_Calls.empty());
    ASSERT_TRUE(other.IsInScene());  // enabled: it has its renderer-scene node
    g_SeenJobData.clear();
    manager.UpdateRenderer(other, context);
    ASSERT_EQ(g_SeenJobData.size(), 1u);
    EXPECT_EQ(g_SeenJobData[0].scene, &sceneMarker);

    // Without a prepare-one callback the single path does nothing.
    manager.UnregisterAllTypes();
    Register<kRendererMesh>(false);
    // The renderer is added again, because its earlier interest belonged to the registration that
    // has just been dropped.
    manager.AddRenderer(renderer);
    g_Calls.clear();
    manager.UpdateRenderer(renderer, context);
    EXPECT_TRUE(g_Calls.empty());
    // The renderer stays stale: with no callback run, its change has not been consumed.
    EXPECT_FALSE(manager.IsRendererUpToDate(renderer));
}

TEST_F(RendererUpdateManagerTest, OptionalCallbacksGetTheCounterAndDefaultJobDataIsNeutral)
{
    // No type is registered in this test, so the optional callbacks do not depend on registration.
    // Both types share one function, which gives two equal lines.
    manager.SetOptionalCallback(kRendererSprite, &Optional);
    manager.SetOptionalCallback(kRendererLine, &Optional);
    manager.SetCounter(5);
    manager.CallOptionalCallbacks(context);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"optional 5", "optional 5"}));

    RendererUpdateJobData* data = RendererUpdateUtility::CreateJobData(context, kMemTempAlloc);
    EXPECT_EQ(data->scene, &sceneMarker);
    // CreateJobData alone leaves this neutral counter and no system bit. The 41 and 7 that Update
    // sees in the other tests come through the manager.
    EXPECT_EQ(data->counter, 0xFFFFFFFFu);
    EXPECT_EQ(data->systemBit, 0u);
    RendererUpdateUtility::DestroyJobData(data, kMemTempAlloc);
    // The global manager is a different object from the fixture's own.
    ASSERT_NE(GetRendererUpdateManagerPtr(), nullptr) << "made by the runtime initializers";
}
