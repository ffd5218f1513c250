// Lens flares: fading, the viewport rule, texture layouts, record reuse and the
// cameras that keep visibility (those with an enabled flare layer).
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flares.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Transform/Transform.h"

// Speed 3 and a time step of 0.1 move the value by 0.3 per frame on the way up, with the last step
// cut short at 1. The way down runs at half that, 0.15 per frame: 0.85, 0.7, 0.55, 0.4, 0.25, 0.1,
// 0, which makes seven.
TEST(Flares, FadeInTakesFourFramesAndFadeOutSeven)
{
    std::vector<float> in, out;
    float v = 0.0f;
    // The cap of 20 ends the loop if the fade fails to reach its target. The second loop carries
    // on from the value this one leaves in v.
    while (v < 1.0f && in.size() < 20)
        in.push_back(v = FadeFlareVisibility(v, 1.0f, 3.0f, 0.1f));
    while (v > 0.0f && out.size() < 20)
        out.push_back(v = FadeFlareVisibility(v, 0.0f, 3.0f, 0.1f));
    // Must hold before the loop below reads four entries.
    ASSERT_EQ(4u, in.size());
    const float expected[] = {0.3f, 0.6f, 0.9f, 1.0f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(expected[i], in[i], 1e-5f);
    EXPECT_EQ(7u, out.size());
    EXPECT_EQ(0.5f, FadeFlareVisibility(0.5f, 0.5f, 3.0f, 0.1f)) << "at its target it stays";
}

// The point is in viewport coordinates with the depth in z, tested against a far plane of 100.
// Both bounds of the viewport are exclusive, so 0 and 1 already count as outside.
TEST(Flares, TargetVisibilityNeedsTheViewportInsideAndNoHit)
{
    const struct
    {
        Vector3f point;
        bool directional, blocked;
        float expected;
    } cases[] = {
        {{0.5f, 0.5f, 10.0f}, false, false, 1.0f},
        {{0.0f, 0.5f, 10.0f}, false, false, 0.0f},  // on the edge: hidden
        {{0.5f, 1.0f, 10.0f}, false, false, 0.0f},
        {{0.5f, 0.5f, 200.0f}, false, false, 0.0f},  // beyond the far plane
        {{0.5f, 0.5f, 200.0f}, true, false, 1.0f},  // directional flares have no depth limit
        {{0.5f, 0.5f, 10.0f}, false, true, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, FlareTargetVisibility(c.point, c.directional, 100.0f, c.blocked))
            << c.point.x << "," << c.point.y << "," << c.point.z << " dir " << c.directional;
}

TEST(Flares, ImageRectanglesOfTheTextureLayouts)
{
    // A zero half texel leaves the rectangles unshrunk, so the table can use exact fractions.
    const Vector2f none(0, 0);
    const struct
    {
        int32_t layout, image;
        Rectf expected;
    } cases[] = {
        {0, 0, Rectf(0, 0, 1, 0.5f)},
        {0, 1, Rectf(0, 0.5f, 0.5f, 0.25f)},
        {0, 4, Rectf(0.5f, 0.75f, 0.5f, 0.25f)},
        {1, 2, Rectf(0, 0.75f, 0.5f, 0.25f)},
        {1, 3, Rectf(0.5f, 0.5f, 0.25f, 0.125f)},
        {1, 6, Rectf(0.75f, 0.625f, 0.25f, 0.125f)},
        {2, 0, Rectf(0, 0, 1, 1)},
        {3, 3, Rectf(0.5f, 0.5f, 0.5f, 0.5f)},
        {5, 6, Rectf(0.5f, 0.25f, 0.25f, 0.25f)},
    };
    for (const auto& c : cases)
    {
        const Rectf r = FlareImageRect(c.layout, c.image, none);
        EXPECT_FLOAT_EQ(c.expected.x, r.x) << c.layout << "/" << c.image;
        EXPECT_FLOAT_EQ(c.expected.y, r.y) << c.layout << "/" << c.image;
        EXPECT_FLOAT_EQ(c.expected.width, r.width) << c.layout << "/" << c.image;
        EXPECT_FLOAT_EQ(c.expected.height, r.height) << c.layout << "/" << c.image;
    }
    // Half a texel comes off every side, except the kept lower-left edges of layout 1's first images.
    const Vector2f half(0.01f, 0.02f);
    const Rectf shrunk = FlareImageRect(2, 0, half);
    EXPECT_FLOAT_EQ(0.01f, shrunk.x);
    // Width loses the half texel on both sides: 1 - 2 x 0.01 = 0.98.
    EXPECT_FLOAT_EQ(0.98f, shrunk.width);
    const Rectf kept = FlareImageRect(1, 1, half);
    EXPECT_FLOAT_EQ(0.0f, kept.x);
    EXPECT_FLOAT_EQ(0.5f, kept.y);
    // Here just the right side gives way, so 0.5 - 0.01 = 0.49.
    EXPECT_FLOAT_EQ(0.49f, kept.width);
}

namespace
{
struct FlareCameraTest : texturetest::TextureDeviceTest
{
    Camera& MakeCamera(bool flareLayer)
    {
        std::vector<const char*> components = {"Transform", "Camera"};
        if (flareLayer)
            components.push_back("FlareLayer");
        GameObject& go = CreateGameObject("Eye", components.data(), components.size());
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<Camera>();
    }
};
}

// Follows one flare through a camera's state: fading in, being hidden by a ray hit, then release
// and reuse of its record. The camera without a layer gets the same update and must still have no
// state afterwards.
TEST_F(FlareCameraTest, OnlyCamerasWithAFlareLayerFadeTheirFlares)
{
    FlareManager* manager = GetFlareManagerPtr();
    ASSERT_NE(nullptr, manager);
    Camera& with = MakeCamera(true);
    Camera& without = MakeCamera(false);
    // A target gives the camera its pixel rectangle without a screen.
    RenderTexture* target = Make<RenderTexture>();
    target->SetWidth(64);
    target->SetHeight(64);
    with.SetTargetTexture(target);
    const int32_t index = manager->AddFlare(1);
    // A point flare straight ahead of the camera (which looks down +z).
    manager->UpdateFlare(index, 0, nullptr, false, ColorRGBAf(1, 1, 1, 1), -1, 0, 1.0f, 3.0f);
    const_cast<FlareRecord&>(manager->GetRecords()[size_t(index)]).positionOrDirection = Vector3f(0, 0, 10);
    // A camera's state is a list of visibilities indexed by flare record; a camera without the
    // layer yields null instead of an empty list.
    ASSERT_NE(nullptr, manager->GetCameraState(with));
    EXPECT_EQ(nullptr, manager->GetCameraState(without));
    // One step of 0.1 at speed 3 lifts the visibility from 0 to 0.3.
    manager->UpdateVisibility(with, 0.1f);
    manager->UpdateVisibility(without, 0.1f);

    EXPECT_NEAR(0.3f, (*manager->GetCameraState(with))[size_t(index)], 1e-5f);
    EXPECT_EQ(nullptr, manager->GetCameraState(without));

    // A blocking ray test hides it again, at half the speed.
    FlareManager::SetRaycastFunction([](const Vector3f&, const Vector3f&, float, int32_t) { return true; });
    manager->UpdateVisibility(with, 0.1f);
    // The ray test is installed on the class and not on one manager, so it is removed at once,
    // before any expectation is checked. The blocked step took 0.5 x 0.3 = 0.15 off the 0.3.
    FlareManager::SetRaycastFunction(nullptr);
    EXPECT_NEAR(0.15f, (*manager->GetCameraState(with))[size_t(index)], 1e-5f);

    // A released record is reused, its visibility starting over.
    manager->ReleaseFlare(index);
    EXPECT_EQ(index, manager->AddFlare(1));
    // The slot held 0.15 when the record was released; a new flare that inherited it would start
    // partly visible.
    EXPECT_EQ(0.0f, (*manager->GetCameraState(with))[size_t(index)]);
    // Leaves no record behind in the manager, which this test did not create.
    manager->ReleaseFlare(index);
}
