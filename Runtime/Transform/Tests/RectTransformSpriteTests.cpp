// A RectTransform added beside a sprite renderer takes its size and pivot from
// the renderer's sprite.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/RectTransform.h"

namespace
{
class RectTransformSpriteTest : public EngineObjectTest
{
protected:
    Sprite* MakeSprite(const Rectf& rect, const Vector2f& offset, float ppu)
    {
        Sprite* sprite = Object::Produce<Sprite>();
        m_Created.push_back(sprite->GetInstanceID());
        sprite->SetRect(rect);
        sprite->SetOffset(offset);
        sprite->SetPixelsToUnits(ppu);
        return sprite;
    }
    // A game object with a sprite renderer showing sprite (none when null), then a RectTransform added.
    UI::RectTransform* AddRectTransformBeside(Sprite* sprite, bool withRenderer = true)
    {
        GameObject* go = Object::Produce<GameObject>();
        m_Created.push_back(go->GetInstanceID());
        go->Reset();
        if (withRenderer)
        {
            SpriteRenderer* renderer =
                static_cast<SpriteRenderer*>(AddComponent(*go, SpriteRenderer::GetTypeStatic(), nullptr, nullptr));
            EXPECT_NE(nullptr, renderer);
            if (renderer != nullptr && sprite != nullptr)
                renderer->SetSprite(sprite->GetInstanceID());
        }
        AddComponent(*go, UI::RectTransform::GetTypeStatic(), nullptr, nullptr);
        Transform* t = go->QueryTransform();
        EXPECT_TRUE(t != nullptr && t->Is<UI::RectTransform>());
        return static_cast<UI::RectTransform*>(t);
    }

};

TEST_F(RectTransformSpriteTest, SizeAndPivotComeFromTheSprite)
{
    // 200 x 100 pixels at 100 per unit, pivot 50 pixels right of the centre:
    // bounds x -1.5 .. 0.5, y -0.5 .. 0.5.
    UI::RectTransform* t = AddRectTransformBeside(MakeSprite(Rectf(0, 0, 200, 100), Vector2f(50, 0), 100.0f));
    EXPECT_EQ(Vector2f(2, 1), t->GetSizeDelta());
    EXPECT_FLOAT_EQ(0.75f, t->GetPivot().x);
    EXPECT_FLOAT_EQ(0.5f, t->GetPivot().y);

    // The layout reset goes back to the sprite's values too.
    t->SetSizeDelta(Vector2f(7, 7));
    t->SetPivot(Vector2f(0, 0));
    t->ResetLayoutToDefaults();
    EXPECT_EQ(Vector2f(2, 1), t->GetSizeDelta());
    EXPECT_FLOAT_EQ(0.75f, t->GetPivot().x);
}

TEST_F(RectTransformSpriteTest, DegenerateOrMissingSprite)
{
    // A sprite without width sets the size but keeps the default pivot.
    UI::RectTransform* flat = AddRectTransformBeside(MakeSprite(Rectf(0, 0, 0, 50), Vector2f(0, 0), 100.0f));
    EXPECT_EQ(Vector2f(0, 0.5f), flat->GetSizeDelta());
    EXPECT_EQ(Vector2f(0.5f, 0.5f), flat->GetPivot());

    UI::RectTransform* empty = AddRectTransformBeside(nullptr);
    EXPECT_EQ(Vector2f(1, 1), empty->GetSizeDelta());

    UI::RectTransform* plain = AddRectTransformBeside(nullptr, false);
    EXPECT_EQ(Vector2f(100, 100), plain->GetSizeDelta());
}
} // namespace
