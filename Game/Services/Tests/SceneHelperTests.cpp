// The small scene components: the image hit filter's alpha test inside a
// sprite packed into a larger texture (0.1 is not a hit, 0.2 is), its start-up
// reports, and the press logger.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Game/Services/SceneHelpers.h"
#include "Game/Services/Tests/ServicesTestStart.h"
#include "Packages/UI/Core/Image.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

constexpr int32_t kRGBA32 = 4;

class SceneHelperTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // The textures below are RGBA8, which the graphics caps must let a texture take.
        m_SavedCaps = GetGraphicsCaps();
        GetGraphicsCaps().formatUsage[4] = GetGraphicsCaps().formatUsage[8] = 0xFFFFFFFFu; // RGBA8, both colour spaces
    }
    void TearDown() override
    {
        ServicesTest::TearDown();
        for (S::Object* o : m_Assets)
            if (S::Object::op_Implicit(o))
                S::Object::DestroyImmediate(o);
        GetGraphicsCaps() = m_SavedCaps;
    }
    GraphicsCaps m_SavedCaps;
    std::vector<S::Object*> m_Assets; // textures and sprites made by the test
    // An image of 8 x 8 units at the origin showing the right half of a 64 x 8
    // texture: four texel columns per unit, unit x of alpha alphas[x], and alpha 1
    // outside the sprite (so a sample taken outside it would show).
    AlphaHitFilter* MakeFilter(const float (&alphas)[8], bool readable = true)
    {
        auto* texture = sr::New<S::Texture2D>(64, 8, kRGBA32, false);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 64; ++x)
                texture->SetPixel(x, y, S::Color{1.0f, 1.0f, 1.0f, x < 32 ? 1.0f : alphas[(x - 32) / 4]});
        texture->Apply(false, !readable);
        // As an asset brings one (the build has no call that makes sprites).
        ::Sprite* made = ::Object::Produce<::Sprite>();
        made->SetRect(Rectf(32.0f, 0.0f, 32.0f, 8.0f));
        made->SetPivot(Vector2f(0.0f, 0.0f));
        made->SetPixelsToUnits(100.0f);
        made->SetIsPolygon(false);
        made->GetRenderData().texture = PPtr<::Texture2D>(NativeOrNull<::Texture2D>(texture));
        made->PrepareRenderData(false);
        made->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        auto* sprite = static_cast<S::Sprite*>(ScriptingWrapperFor(made));
        m_Assets.push_back(sprite);
        m_Assets.push_back(texture);
        S::GameObject* go = MakeObject("Button", {"RectTransform", "CanvasRenderer"});
        auto* rect = S::Typed::GetComponent<S::RectTransform>(go);
        rect->set_sizeDelta(S::Vector2{8.0f, 8.0f});
        rect->set_pivot(S::Vector2{0.0f, 0.0f});
        rect->get_transform()->set_position(S::Vector3{0.0f, 0.0f, 0.0f});
        auto* image = Add<SUI::Image>(go);
        image->set_sprite(sprite);
        auto* filter = Add<AlphaHitFilter>(go);
        filter->Start();
        return filter;
    }
};

TEST_F(SceneHelperTest, TheHitFilterCountsOnlyPointsAboveATenthAlphaInsideTheSprite)
{
    // Eight-bit alphas: 25/255 lies just under a tenth, 26/255 just over it, 51/255 is 0.2.
    const float alphas[8] = {0.0f, 25 / 255.0f, 51 / 255.0f, 1.0f, 0.0f, 0.5f, 26 / 255.0f, 25 / 255.0f};
    AlphaHitFilter* filter = MakeFilter(alphas);
    EXPECT_TRUE(services.errors.empty());
    for (int32_t x = 0; x < 8; ++x)
        EXPECT_EQ(filter->IsRaycastLocationValid(S::Vector2{x + 0.375f, 3.5f}, nullptr), alphas[x] > 0.1f) << x << " alpha " << alphas[x];
}

TEST_F(SceneHelperTest, AnUnreadableTextureIsReportedAtStart)
{
    const float alphas[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    MakeFilter(alphas, false);
    ASSERT_EQ(services.errors.size(), 2u);
    EXPECT_EQ(services.errors[1], AlphaHitFilter::kUnreadable);
}

TEST_F(SceneHelperTest, ThePressLoggerWritesALine)
{
    auto* logger = Add<PressLogger>(MakeObject("Logger"));
    services.logLines.clear();
    logger->Press();
    ASSERT_EQ(services.logLines.size(), 1u);
    EXPECT_EQ(services.logLines[0], PressLogger::kText);
}
}
