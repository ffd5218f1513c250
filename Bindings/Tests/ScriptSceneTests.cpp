// A script component that builds a small scene through the script API alone:
// every member it uses crosses into the engine by a registered internal call
// (an unregistered one would raise MissingMethodException here), the text asset
// it loads among them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Bindings/Tests/WrittenResources.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/PlayerPrefs.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace SceneTest
{
namespace S = SedgeEngine;
using System::Collections::IEnumerator;

int32_t g_Pings = 0;
int32_t g_Steps = 0;

sr::Iterator Steps(int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        ++g_Steps;
        co_yield nullptr;
    }
}

struct Cell : S::MonoBehaviour
{
    void Ping() { ++g_Pings; }
    IEnumerator* Walk() { return Steps(3); }
};

// What the builder made, for the test to look at.
struct Built
{
    S::GameObject* board;
    S::GameObject* cell;
    Cell* component;
    S::GameObject* foundByPath;
    S::Transform* foundBelowBoard;
    int32_t storedScore;
    System::String* rules;
};

struct Builder : S::MonoBehaviour
{
    Built Build()
    {
        Built b = {};
        b.board = sr::New<S::GameObject>(sr::Str("Board"));
        b.cell = sr::New<S::GameObject>(sr::Str("Cell"));
        b.cell->get_transform()->SetParent(b.board->get_transform());
        b.component = sr::Cast<Cell>(b.cell->AddComponent(S::Typed::TypeOf<Cell>()));
        b.foundByPath = S::GameObject::Find(sr::Str("Board/Cell"));
        b.foundBelowBoard = b.board->get_transform()->Find(sr::Str("Cell"));
        b.board->BroadcastMessage(sr::Str("Ping"));
        b.component->StartCoroutine(sr::Str("Walk"));
        S::PlayerPrefs::SetInt(sr::Str("scene.score"), 42);
        b.storedScore = S::PlayerPrefs::GetInt(sr::Str("scene.score"), 0);
        S::PlayerPrefs::DeleteKey(sr::Str("scene.score"));
        if (auto* rules = S::Resources::Load<S::TextAsset>(sr::Str("Texts/Rules")))
            b.rules = rules->get_text();
        S::Object::Destroy(b.cell);
        return b;
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<Cell, S::MonoBehaviour>(image, "SceneTest", "Cell").Method<&Cell::Ping>("Ping").Method<&Cell::Walk>("Walk");
    sr::DefineClass<Builder, S::MonoBehaviour>(image, "SceneTest", "Builder");
}
}

namespace
{
namespace S = SedgeEngine;

class ScriptSceneTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        // The preferences store binds its file to the folder of its first use:
        // the folder the preferences tests use.
        const char* root = std::getenv("SEDGE_TEST_TMP");
        setenv("XDG_CONFIG_HOME", (std::string(root != nullptr ? root : "/tmp") + "/prefs-script").c_str(), 1);
        ResetPlatformFolderCacheForTests();
        ASSERT_TRUE(StartScriptingWithTestAssembly("SceneTest.dll", &SceneTest::Register));
    }
    void SetUp() override { InstallDelayedCallManager(); }
    void TearDown() override { RestoreDelayedCallManager(); }
};

TEST_F(ScriptSceneTest, AScriptComponentBuildsASceneThroughTheScriptAPI)
{
    SceneTest::g_Pings = SceneTest::g_Steps = 0;
    auto* host = sr::New<S::GameObject>(sr::Str("Host"));
    auto* builder = sr::Cast<SceneTest::Builder>(host->AddComponent(S::Typed::TypeOf<SceneTest::Builder>()));
    ASSERT_NE(builder, nullptr);

    SceneTest::Built built;
    {
        WrittenResources store({{"Texts/Rules", "Rules", "Five in a row wins."}}, {});
        built = builder->Build();
    }
    ASSERT_NE(built.component, nullptr);
    EXPECT_EQ(built.foundByPath, built.cell);
    ASSERT_NE(built.foundBelowBoard, nullptr);
    EXPECT_EQ(built.foundBelowBoard->get_gameObject(), built.cell);
    EXPECT_EQ(SceneTest::g_Pings, 1);
    EXPECT_EQ(SceneTest::g_Steps, 1); // the coroutine ran to its first yield
    EXPECT_EQ(built.storedScore, 42);
    EXPECT_EQ(sr::ToUtf8(built.rules), "Five in a row wins.");

    // Destroyed at the next point where delayed calls run, not inside the call.
    auto* cell = static_cast<GameObject*>(built.cell->m_CachedPtr);
    ASSERT_NE(cell, nullptr);
    const int32_t cellID = cell->GetInstanceID();
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Object::IDToPointer(cellID), nullptr);
    EXPECT_TRUE(S::Object::op_Equality(built.cell, nullptr));
    EXPECT_FALSE(S::Object::op_Equality(built.board, nullptr));

    S::Object::DestroyImmediate(built.board);
    S::Object::DestroyImmediate(host);
    EXPECT_TRUE(S::Object::op_Equality(host, nullptr));
    // What the collector does for the coroutine handle the builder dropped: it
    // gives back its hold on the engine's coroutine.
    sr::CollectGarbage();
    sr::RunPendingFinalizers();
}
}
