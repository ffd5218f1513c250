// Sprite-swap animation: only an object-reference curve on "m_Sprite" binds, and
// it sets the renderer's sprite through the renderer.
#include <gtest/gtest.h>

#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Animation/GenericAnimationBindingCache.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Mesh/SpriteRendererAnimationBinding.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// Adds a helper to the texture device fixture that makes a new game object with a sprite renderer
// on each call and records the object's ID in the fixture's list.
struct SpriteAnimationBindingTest : texturetest::TextureDeviceTest
{
    SpriteRenderer* Renderer()
    {
        const char* components[] = {"SpriteRenderer"};
        GameObject& go = CreateGameObject("Animated", components, 1);
        created.push_back(go.GetInstanceID());
        return go.QueryComponent<SpriteRenderer>();
    }
};
} // namespace

TEST_F(SpriteAnimationBindingTest, OnlyTheSpriteReferenceBinds)
{
    SpriteRendererAnimationBinding binding;
    GenericBinding generic;
    // The right name with a false reference flag is refused, and so is a true flag with another
    // name: both conditions must hold.
    EXPECT_FALSE(binding.GenerateBinding(core::string("m_Sprite"), false, generic));
    EXPECT_FALSE(binding.GenerateBinding(core::string("m_Color.r"), true, generic));
    // A value other than 0 first, so the check below proves that the call wrote the attribute.
    generic.attribute = 99;
    ASSERT_TRUE(binding.GenerateBinding(core::string("m_Sprite"), true, generic));
    EXPECT_EQ(generic.attribute, 0u);

    SpriteRenderer* renderer = Renderer();
    BoundCurve bound;
    // The target must be the renderer itself; its game object gives null. The later calls all use
    // what the next line puts in bound.
    EXPECT_EQ(binding.BindValue(*renderer->GetGameObjectPtr(), generic, bound), nullptr);
    ASSERT_EQ(binding.BindValue(*renderer, generic, bound), Sprite::GetTypeStatic());

    Sprite* sprite = Make<Sprite>();
    // 200 x 100 pixels at 100 pixels per unit gives the 2 x 1 size expected below.
    sprite->SetRect(Rectf(0, 0, 200, 100));
    binding.SetPPtrValue(bound, sprite->GetInstanceID());
    EXPECT_EQ(renderer->GetSprite(), sprite);
    EXPECT_EQ(binding.GetPPtrValue(bound), sprite->GetInstanceID());
    // The first sprite sizes the renderer; animating to it again changes nothing.
    EXPECT_EQ(renderer->GetSize(), Vector2f(2, 1));
    // Differs from the sprite's 2 x 1, so a repeated set that resized the renderer would show.
    renderer->SetSize(Vector2f(5, 5));
    binding.SetPPtrValue(bound, sprite->GetInstanceID());
    EXPECT_EQ(renderer->GetSize(), Vector2f(5, 5));
    EXPECT_EQ(binding.GetFloatValue(bound), 0.0f);
}

TEST_F(SpriteAnimationBindingTest, RegisteredWhileTheAnimationModuleRuns)
{
    GenericAnimationBindingCache& cache = GetGenericAnimationBindingCache();
    ASSERT_NE(GetAnimationInterface(), nullptr);
    EXPECT_NE(cache.GetIAnimationBinding(kSpriteRendererBinding), nullptr);
    CleanupSpriteRendererAnimationBinding();
    EXPECT_EQ(cache.GetIAnimationBinding(kSpriteRendererBinding), nullptr);
    // Registers the binding again, so the cache is left as the test found it.
    InitializeSpriteRendererAnimationBinding();
    EXPECT_NE(cache.GetIAnimationBinding(kSpriteRendererBinding), nullptr);
}
