#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/RuntimeServices.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Recorder : EndOfFrameCallback
{
    explicit Recorder(std::vector<int>& log, int id) : m_Log(log), m_ID(id) {}
    void Callback() override { m_Log.push_back(m_ID); }
    std::vector<int>& m_Log;
    int m_ID;
};

TEST(EndOfFrameCallbacks, ThisFrameAndNextFrame)
{
    std::vector<int> log;
    Recorder now(log, 1), next(log, 2), later(log, 3);
    ScheduleEndOfFrameCallback(&now, false);
    ScheduleEndOfFrameCallback(&next, true);
    TriggerEndOfFrameCallbacks(); // frame N
    EXPECT_EQ(log, std::vector<int>{1});
    ScheduleEndOfFrameCallback(&later, false);
    TriggerEndOfFrameCallbacks(); // frame N+1
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3}));
    TriggerEndOfFrameCallbacks();
    EXPECT_EQ(log.size(), 3u);
}

TEST(RuntimeServices, PluginsLoadOnlyFromTheDataFolder)
{
    struct Case
    {
        const char* name;
        const char* path;
    };
    const Case cases[] = {{"libxr.so", "/data/Plugins/libxr.so"}, {"../libxr.so", ""}, {"/usr/lib/libxr.so", ""},
        {"sub/libxr.so", ""}, {"..", ""}, {"", ""}, {"a\\\\b.so", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePluginPath("/data", c.name), c.path) << c.name;
    LogCapture log;
    EXPECT_EQ(LoadDynamicLibrary("/nonexistent/libnothing.so", false), nullptr);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_EQ(LoadDynamicLibrary("/nonexistent/libnothing.so", true), nullptr);
    EXPECT_TRUE(log.Contains("Plugins: Couldn't open /nonexistent/libnothing.so"));
}

TEST(RuntimeServices, QueriesAnswerAsThePlatformDoes)
{
    EXPECT_EQ(GetApplicationPlatform(), 8);
    EXPECT_STREQ(GetPlatformName(), "iPhonePlayer");
    EXPECT_STREQ(SystemLanguageCode(10), "en");
    EXPECT_STREQ(SystemLanguageCode(41), "zh-hant");
    EXPECT_STREQ(SystemLanguageCode(42), "");
    EXPECT_STREQ(SystemLanguageCode(-1), "");
}

class GameObjectHelpersTest : public ObjectModelTest
{
};

TEST_F(GameObjectHelpersTest, PathsTagsAndComponentsInChildren)
{
    GameObject& root = CreateGameObject("Root");
    GameObject& child = CreateGameObject("Child");
    GameObject& grandchild = CreateGameObject("Grandchild");
    child.QueryTransform()->SetParent(root.QueryTransform());
    grandchild.QueryTransform()->SetParent(child.QueryTransform());
    child.SetTag(7);
    EXPECT_EQ(GetHierarchyPath(grandchild.QueryTransform()), "Root/Child/Grandchild");
    EXPECT_EQ(HierarchyPathForLog(&child), "Scene hierarchy path \"Root/Child\"");
    EXPECT_EQ(GetHierarchyPath(nullptr), "");
    EXPECT_EQ(ObjectToString(&root), "Root (SedgeEngine.GameObject)");
    EXPECT_EQ(ObjectToString(nullptr), "null");

    dynamic_array<GameObject*> tagged(kMemTempAlloc);
    FindGameObjectsWithTag(7, tagged);
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged[0], &child);

    dynamic_array<Sedge::Component*> found(kMemTempAlloc);
    GetComponentsInChildren(root, false, Transform::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), 3u);
    child.SetActive(false);
    found.clear();
    GetComponentsInChildren(root, false, Transform::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), 1u);
    found.clear();
    GetComponentsInChildren(root, true, Transform::GetTypeStatic(), found);
    EXPECT_EQ(found.size(), 3u);
    tagged.clear();
    FindGameObjectsWithTag(7, tagged);
    EXPECT_TRUE(tagged.empty());

    GameObject& inactive = CreateGameObjectWithHideFlags("Hidden", false, 1);
    EXPECT_FALSE(inactive.IsActive());
    EXPECT_NE(inactive.QueryTransform(), nullptr);
    EXPECT_EQ(inactive.GetHideFlags(), 1);
    DestroyObjectImmediate(&inactive);
    DestroyObjectImmediate(&root);
}
}
