/*
 * Drives a GUIClipState with hand-made events and checks how pushed clips cut rectangles, move the
 * event's mouse position into local coordinates and put it back. In these tests BeginEvent comes
 * first, Push and Pop get the same event because they rewrite it in place, and EndEvent closes the
 * round. The repaint test replaces the shared device hooks to catch the projection matrix, and the
 * last test checks the clip texture matrix with no clip state at all.
 */
#include <cmath>
#include <limits>

#include "Modules/IMGUI/IMGUIResources.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"

namespace
{
GUIEvent MouseEvent(int32_t type, Vector2f position, Vector2f delta = Vector2f(0, 0))
{
    GUIEvent e;
    e.type = type;
    e.mousePosition = position;
    e.delta = delta;
    return e;
}

// The z factor is separate so that a test can pass 0 and get a matrix without an inverse.
Matrix4x4f Scale(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// Compares field by field with float tolerance, so a failure names the component that differs.
void ExpectRect(const Rectf& actual, const Rectf& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.width, expected.width);
    EXPECT_FLOAT_EQ(actual.height, expected.height);
}
}

TEST_F(GUIStateTest, NestedClipsIntersectAndMoveScrollOffsets)
{
    struct Case
    {
        Rectf parent, child;
        Rectf expectedRect;
        Vector2f expectedScroll;
    };
    // In the third case the child's top is 10 - 15 = -5. It moves down to the parent's top at 10,
    // the height shrinks from 20 to 5, and the lost 15 shows up as a scroll offset of -15.
    const Case cases[] = {
        // Starts at 10 + 90 and is cut at the parent's right edge at 110.
        {Rectf(10, 10, 100, 50), Rectf(90, 0, 50, 50), Rectf(100, 10, 10, 50), Vector2f(0, 0)},
        // A child left of its parent moves to the parent's edge; the difference goes into its scroll offset.
        {Rectf(10, 10, 100, 50), Rectf(-20, 5, 50, 20), Rectf(10, 15, 30, 20), Vector2f(-20, 0)},
        {Rectf(10, 10, 100, 50), Rectf(5, -15, 20, 20), Rectf(15, 10, 20, 5), Vector2f(0, -15)},
        // Entirely outside: an empty rect at the edge.
        {Rectf(10, 10, 100, 50), Rectf(200, 0, 20, 20), Rectf(210, 10, 0, 20), Vector2f(0, 0)},
    };
    for (const Case& c : cases)
    {
        GUIClipState clip;
        GUIEvent e = MouseEvent(kEventMouseDown, Vector2f(0, 0));
        clip.BeginEvent(e);
        clip.Push(&e, c.parent, Vector2f(0, 0), Vector2f(0, 0), false);
        clip.Push(&e, c.child, Vector2f(0, 0), Vector2f(0, 0), false);
        const GUIClipRecord& top = clip.Top();
        ExpectRect(top.rect, c.expectedRect);
        EXPECT_EQ(top.scrollOffset, c.expectedScroll);
        // The record also keeps the rectangle as it was passed in, uncut and relative to the
        // parent.
        EXPECT_EQ(top.requestedRect, c.child);
        clip.Pop(&e);
        clip.Pop(&e);
        clip.EndEvent(e);
    }
}

TEST_F(GUIStateTest, ClipConvertsMouseAndVisibleArea)
{
    GUIClipState clip;
    GUIEvent e = MouseEvent(kEventMouseDrag, Vector2f(30, 40), Vector2f(5, 5));
    clip.BeginEvent(e);
    clip.Push(&e, Rectf(10, 10, 100, 50), Vector2f(0, 0), Vector2f(0, 0), false);
    // The clip's origin is subtracted from the position: (30, 40) - (10, 10). The delta is a
    // difference between two positions, so moving the origin leaves it alone.
    EXPECT_EQ(e.mousePosition, Vector2f(20, 30));
    EXPECT_EQ(e.delta, Vector2f(5, 5));
    EXPECT_EQ(clip.mouseInside, -1);
    ExpectRect(clip.GetVisibleRect(), Rectf(0, 0, 100, 50));
    // Unclip goes the other way and adds the origin: (1, 2) + (10, 10).
    EXPECT_EQ(clip.Unclip(Vector2f(1, 2)), Vector2f(11, 12));

    // A clip of width 0 shows nothing.
    clip.Push(&e, Rectf(0, 0, 0, 10), Vector2f(0, 0), Vector2f(0, 0), false);
    ExpectRect(clip.GetVisibleRect(), Rectf(0, 0, 0, 0));
    EXPECT_EQ(clip.mouseInside, 0);
    clip.Pop(&e);
    clip.Pop(&e);
    clip.EndEvent(e);
    // After balanced pops the event holds its original position again, so code that runs later
    // sees unclipped coordinates.
    EXPECT_EQ(e.mousePosition, Vector2f(30, 40));
}

TEST_F(GUIStateTest, GUIMatrixScalesMouseAndRefusesSingularMatrices)
{
    GUIClipState clip;
    GUIEvent e = MouseEvent(kEventMouseDown, Vector2f(100, 100));
    clip.BeginEvent(e);
    ASSERT_TRUE(clip.SetMatrix(&e, Scale(2, 2, 1)));
    // The mouse goes through the inverse of the matrix: 100 / 2 = 50.
    EXPECT_EQ(e.mousePosition, Vector2f(50, 50));
    EXPECT_FLOAT_EQ(clip.GetScale(), 2.0f);

    LogCapture log;
    // A z scale of 0 makes the matrix singular, so the mouse could not be mapped back through it.
    // The call returns false and logs, and both the earlier matrix and the converted mouse
    // position stay in force.
    EXPECT_FALSE(clip.SetMatrix(&e, Scale(3, 3, 0)));
    EXPECT_TRUE(log.Contains("Ignoring invalid matrix assinged to GUI.matrix"));
    EXPECT_EQ(clip.GetUserMatrix(), Scale(2, 2, 1));
    EXPECT_EQ(e.mousePosition, Vector2f(50, 50));
    clip.EndEvent(e);
}

TEST_F(GUIStateTest, ScrollWheelKeepsItsDeltaAndUnbalancedClipsAreRepaired)
{
    GUIClipState clip;
    GUIEvent e = MouseEvent(kEventScrollWheel, Vector2f(50, 50), Vector2f(0, 3));
    clip.BeginEvent(e);
    clip.Push(&e, Rectf(10, 10, 100, 100), Vector2f(0, 0), Vector2f(0, 0), false);
    EXPECT_EQ(e.delta, Vector2f(0, 3));

    LogCapture log;
    // One clip is still open here. EndEvent logs the imbalance and empties the stack, so the Pop
    // that follows meets an empty stack and must log rather than fail.
    clip.EndEvent(e);
    EXPECT_TRUE(log.Contains("You are pushing more GUIClips than you are popping"));
    EXPECT_TRUE(clip.clips.empty());
    clip.Pop(&e);
    EXPECT_TRUE(log.Contains("Invalid GUIClip stack popping"));
}

TEST_F(GUIStateTest, RepaintLoadsAPixelProjectionForTheClip)
{
    // Static, so the lambda below can write to it without a capture.
    static Matrix4x4f s_Projection;
    GUIClipDeviceHooks& hooks = GetGUIClipDeviceHooks();
    // The hooks are shared by reference with other tests, so they are copied here and put back at
    // the end.
    const GUIClipDeviceHooks saved = hooks;
    hooks.getTargetSize = [](int32_t, float& w, float& h) {
        w = 200.0f;
        h = 100.0f;
    };
    hooks.loadProjection = [](float, float, const Matrix4x4f& m) { s_Projection = m; };

    GUIClipState clip;
    GUIEvent e = MouseEvent(kEventRepaint, Vector2f(0, 0));
    // BeginEvent itself must load a projection for a repaint, since the loop below reads the
    // matrix before any clip is pushed.
    clip.BeginEvent(e);
    struct Case
    {
        Vector2f point;
        float x, y;
    };
    // Top level: GUI points are pixels, y down.
    for (const Case& c : {Case{Vector2f(0, 0), -1, 1}, Case{Vector2f(200, 100), 1, -1}, Case{Vector2f(100, 50), 0, 0}})
    {
        const Vector3f p = s_Projection.MultiplyPoint3(Vector3f(c.point.x, c.point.y, 0));
        EXPECT_NEAR(p.x, c.x, 1e-4f);
        EXPECT_NEAR(p.y, c.y, 1e-4f);
    }
    // Inside a clip at (20, 10), local (0, 0) lands on the clip's corner.
    clip.Push(&e, Rectf(20, 10, 100, 50), Vector2f(0, 0), Vector2f(0, 0), false);
    const Vector3f corner = s_Projection.MultiplyPoint3(Vector3f(0, 0, 0));
    // On a 200 x 100 target, x = 20 gives 20 / 100 - 1 = -0.8 and y = 10 gives 1 - 10 / 50 = 0.8.
    EXPECT_NEAR(corner.x, 20.0f / 100.0f - 1.0f, 1e-4f);
    EXPECT_NEAR(corner.y, 1.0f - 10.0f / 50.0f, 1e-4f);
    clip.Pop(&e);
    clip.EndEvent(e);
    hooks = saved;
}

TEST(GUIClipTexture, MatrixMapsTheClipRectOntoTheOpaqueInside)
{
    const Matrix4x4f m = MakeGUIClipTextureMatrix(Rectf(10, 20, 100, 50));
    // The rect spans 14/16 = 0.875 of the texture: 0.875 / 100 = 0.00875 across and 0.875 / 50 =
    // 0.0175 down. The x offset is 1/16 - 10 * 0.00875 = -0.025.
    EXPECT_FLOAT_EQ(m.Get(0, 0), 0.00875f);
    EXPECT_FLOAT_EQ(m.Get(1, 1), 0.0175f);
    EXPECT_FLOAT_EQ(m.Get(0, 3), -0.025f);
    EXPECT_FLOAT_EQ(m.Get(1, 3), -0.2875f);
    EXPECT_FLOAT_EQ(m.Get(2, 2), 0.0f);
    EXPECT_FLOAT_EQ(m.Get(2, 3), 1.0f);
    // The rect's corners land on 1/16 and 15/16.
    EXPECT_FLOAT_EQ(m.Get(0, 0) * 110.0f + m.Get(0, 3), 0.9375f);
    EXPECT_FLOAT_EQ(m.Get(1, 1) * 20.0f + m.Get(1, 3), 0.0625f);

    // A width of 0 ends in a division by zero, and the infinite scale is the expected result.
    const Matrix4x4f empty = MakeGUIClipTextureMatrix(Rectf(0, 0, 0, 10));
    EXPECT_EQ(empty.Get(0, 0), std::numeric_limits<float>::infinity());
}
