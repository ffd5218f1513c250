#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/GarbageCollectSharedAssets.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/TextAsset.h"

namespace
{
class UnloadUnusedAssetsTest : public ObjectModelTest
{
protected:
    template<class T>
    int32_t MakeAsset(const char* name, int hideFlags = 0)
    {
        T* o = Object::Produce<T>();
        o->SetName(name);
        o->SetHideFlags(hideFlags);
        return o->GetInstanceID();
    }
    static bool Alive(int32_t id) { return Object::IDToPointer(id) != nullptr; }
};

TEST_F(UnloadUnusedAssetsTest, UnreferencedAssetsGoAndReferencedOnesStay)
{
    const int32_t unused = MakeAsset<TextAsset>("unused");
    const int32_t kept = MakeAsset<TextAsset>("kept by flag", kHideFlagsDontUnloadUnusedAsset);
    const int32_t used = MakeAsset<Sprite>("used");
    const int32_t referencedAsset = MakeAsset<Sprite>("unreferenced sprite");
    // A run-time renderer (a component, so a root) refers to one sprite.
    const char* components[] = {"SpriteRenderer"};
    GameObject& go = CreateGameObject("Renderer", components, 1);
    go.QueryComponent<SpriteRenderer>()->SetSprite(used);
    const int32_t goID = go.GetInstanceID();

    UnloadUnusedAssets(false, false);
    EXPECT_FALSE(Alive(unused));
    EXPECT_FALSE(Alive(referencedAsset));
    EXPECT_TRUE(Alive(kept));
    EXPECT_TRUE(Alive(used));
    EXPECT_TRUE(Alive(goID)); // game objects are never candidates

    // With run-time objects as roots nothing of this test goes.
    const int32_t another = MakeAsset<TextAsset>("another");
    UnloadUnusedAssets(false, true);
    EXPECT_TRUE(Alive(another));

    // An asset with a counted reference stays until the reference is released.
    RetainAssetReference(another);
    UnloadUnusedAssets(false, false);
    EXPECT_TRUE(Alive(another));
    ReleaseAssetReference(another);
    UnloadUnusedAssets(false, false);
    EXPECT_FALSE(Alive(another));

    DestroyObjectImmediate(&go);
    UnloadUnusedAssets(false, false);
    EXPECT_FALSE(Alive(used));
    DestroyObjectHighLevel(Object::IDToPointer(kept));
}
// UnloadAllObjects destroys the generated textures with every other object:
// nothing may still name them when the engine starts again in the same process,
// render settings made before the textures are built again included. In a child
// process, since it unloads every object of this one.
TEST_F(UnloadUnusedAssetsTest, ASecondStartUpAfterUnloadingEverythingReadsNoFreedTexture)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            BuildGeneratedTextures();
            RenderSettings* settings = Object::Produce<RenderSettings>();
            settings->Reset();
            SetManagerInstance(kRenderSettings, settings);
            settings->ApplyRenderSettings();
            const bool built = GetWhiteTexture() != nullptr && GetBuiltinTexture(0) == GetWhiteTexture();
            UnloadAllObjects();
            const bool forgotten = GetWhiteTexture() == nullptr && GetAttenuationTexture() == nullptr &&
                GetHaloTexture() == nullptr && GetBuiltinTexture(0) == nullptr && GetDefaultTexture(2) == nullptr;
            // The second start-up: the settings wake (and bind their textures) before the build.
            InitializeEngineNoGraphics();
            InitializeEngineGraphics();
            RenderSettings* again = Object::Produce<RenderSettings>();
            again->Reset();
            SetManagerInstance(kRenderSettings, again);
            again->AwakeFromLoad(kDefaultAwakeFromLoad);
            BuildGeneratedTextures();
            Texture2D* white = GetWhiteTexture();
            const bool rebuilt = white != nullptr && Object::IDToPointer(white->GetInstanceID()) == white;
            UnloadAllObjects();
            std::_Exit(built && forgotten && rebuilt ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
}
