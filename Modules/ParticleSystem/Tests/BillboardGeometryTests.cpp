// Billboard geometry: the corner offsets of 2D and 3D rotation with and without a
// pivot, and whole generator runs in the fixed vertex form: view, world, facing,
// velocity and horizontal quads, the size clamp, the collapse at the end of life,
// camera roll, and five particles written as two whole groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"
#include "Modules/ParticleSystem/ParticleGeometryJob.h"
#include "Modules/ParticleSystem/ParticleRenderNodes.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"

namespace
{
// Radians in one degree. The tables below state angles in degrees and multiply by this, because
// the rotation channel and the offset builder take radians.
constexpr float kDegree = 0.017453292f;

// The tolerance is absolute and applies to each axis by itself. EXPECT rather than ASSERT lets a
// wrong vector report all of its axes, each with the name of the table row.
void ExpectVector(const Vector3f& got, const Vector3f& want, const char* what, float tolerance = 1e-3f)
{
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(got[a], want[a], tolerance) << what << " axis " << a;
}

// n particles at the given position, size and age; seeds 1..n.
void Fill(ParticleSystemParticles& ps, size_t n, const Vector3f& at, float size, float age = 10.0f)
{
    // The resize comes first because the loop writes by index. Channels not written below, such as
    // the second size, the colour or the inverse lifetime, are set by the tests that need them,
    // after this call.
    ps.Resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        for (int a = 0; a < 3; ++a)
        {
            // Particles are spread ten units apart along x, so particle 4 of a fill at x = 1 sits
            // at 41. Tests that sort by distance set x back to zero, since this spread would
            // otherwise decide the order.
            ps.position[a][i] = at[a] + (a == 0 ? float(i) * 10.0f : 0.0f);
            ps.velocity[a][i] = 0.0f;
            ps.animatedVelocity[a][i] = 0.0f;
        }
        ps.rotation[2][i] = 0.0f;
        ps.startSize[0][i] = size;
        // Age counts in percent of the lifetime, not as a fraction: the default of 10 is early in
        // life, and from 100 on a quad collapses.
        ps.agePercent[i] = age;
        ps.randomSeed[i] = uint32_t(i + 1);
    }
}

// Bundles all the inputs of one generator run with its output bytes. A test fills the particles,
// changes the frame and settings, calls Generate once and only then reads corners; Corner and
// Offset index the output without a range check.
struct BillboardRun
{
    ParticleGeometryFrame frame;
    ParticleRenderSettings settings;
    ParticleSystemParticles ps;
    std::vector<uint8_t> out;

    // Selects the fixed vertex form. Corner and the byte offsets in the tests rely on its layout:
    // position at byte 0, normal at 12, colour at 24 and texture coordinates at 28.
    BillboardRun() { settings.m_UseCustomVertexStreams = 0; }
    void Generate()
    {
        // The generator writes whole groups of four particles, so the buffer is sized from the
        // rounded count: 5 particles need room for 8 quads, or 32 vertices. The 8 extra bytes keep
        // the 0xCD pattern unless a store runs past the end.
        out.assign(ParticleSystemParticles::RoundUp4(ps.GetParticleCount()) * 4 * kFixedBillboardVertexBytes + 8, 0xCD);
        BillboardGeometryInput in;
        in.frame = &frame;
        in.settings = &settings;
        in.particles = &ps;
        // The generator takes the cursor by reference and moves it past what it wrote, so its
        // distance from the start of the buffer is the byte count.
        uint8_t* cursor = out.data();
        GenerateBillboardGeometry(in, nullptr, cursor);
        written = size_t(cursor - out.data());
    }
    // World position of one corner (0 to 3) of a quad. Quads are numbered in the order they were
    // written, which equals the particle index only while no sorting is used.
    Vector3f Corner(size_t particle, int corner) const
    {
        float f[3];
        // The position is the first 12 bytes of a vertex. It is copied out with memcpy because the
        // buffer holds plain bytes, not floats.
        std::memcpy(f, out.data() + (particle * 4 + size_t(corner)) * kFixedBillboardVertexBytes, 12);
        return Vector3f(f[0], f[1], f[2]);
    }
    // Corner minus the particle's world centre.
    Vector3f Offset(size_t particle, int corner) const
    {
        // Particle positions are in the system's own space while the corners are in world space,
        // so the centre goes through localToWorld before the subtraction.
        const Vector3f p(ps.position[0][particle], ps.position[1][particle], ps.position[2][particle]);
        return Corner(particle, corner) - frame.localToWorld.MultiplyPoint3(p);
    }
    // Bytes produced by the last Generate, padding quads included; zero until it has run.
    size_t written = 0;
};
} // namespace

TEST(BillboardGeometry, CornerOffsetsTurnAndShiftWithTheQuad)
{
    const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), none(0, 0, 0);
    struct Case
    {
        const char* what;
        // Half sizes, so a quad of sizes (2, 4) passes 1 and 2. The pivot is passed already
        // multiplied by the size: (0.5, 0.25, 1) becomes (1, 1, 2).
        float hx, hy;
        Vector3f pivot, angles;
        bool rotation3D;
        int corner;
        Vector3f want;
    };
    // Unrotated, corner 0 is (-hx, hy), corner 1 (hx, hy) and corner 2 (hx, -hy). A clockwise turn
    // by 30 degrees takes (-1, 1) to (-0.866 + 0.5, 0.5 + 0.866) = (-0.366, 1.366). The pivot is
    // added to the corner: (-1, 2, 0) + (1, 1, 2) = (0, 3, 2). The last row holds the 3D path to
    // the 2D result when only z turns.
    const Case cases[] = {
        {"size 2, no rotation", 1, 1, none, none, false, 0, {-1, 1, 0}},
        {"size 2, no rotation, corner 2", 1, 1, none, none, false, 2, {1, -1, 0}},
        {"30 degrees turns clockwise", 1, 1, none, {0, 0, 30 * kDegree}, false, 0, {-0.366f, 1.366f, 0}},
        {"sizes (2, 4), pivot (0.5, 0.25, 1) x size", 1, 2, {1, 1, 2}, none, false, 0, {0, 3, 2}},
        {"sizes (2, 4), pivot, corner 2", 1, 2, {1, 1, 2}, none, false, 2, {2, -1, 2}},
        {"3D (90, 0, 0)", 1, 1, none, {90 * kDegree, 0, 0}, true, 0, {-1, 0, -1}},
        {"3D (0, 90, 0)", 1, 1, none, {0, 90 * kDegree, 0}, true, 0, {0, 1, -1}},
        {"3D (0, 0, 90)", 1, 1, none, {0, 0, 90 * kDegree}, true, 0, {1, 1, 0}},
        {"3D (30, 40, 50)", 1, 1, none, {30 * kDegree, 40 * kDegree, 50 * kDegree}, true, 0, {0.5472f, 1.2201f, -0.4604f}},
        {"3D (30, 40, 50), corner 1", 1, 1, none, {30 * kDegree, 40 * kDegree, 50 * kDegree}, true, 1,
            {1.0396f, -0.1067f, 0.9528f}},
        {"3D without x and y is the 2D turn", 1, 1, none, {0, 0, 30 * kDegree}, true, 0, {-0.366f, 1.366f, 0}},
    };
    for (const Case& c : cases)
    {
        Vector3f offsets[4];
        // All four corners come from one call with the world axes as the quad's right, up and
        // normal, so the expected offsets can be read directly as x, y and z.
        BuildQuadCornerOffsets(x, y, z, c.hx, c.hy, c.pivot, c.angles, c.rotation3D, offsets);
        ExpectVector(offsets[c.corner], c.want, c.what);
    }
}

TEST(BillboardGeometry, FiveParticlesFillTwoWholeGroupsInTheFixedForm)
{
    BillboardRun run;
    // Five particles do not fill two groups of four, which makes the generator pad three lanes.
    // Size 2 gives half sizes of 1, so corner 0 lies one unit left of and one above its particle.
    Fill(run.ps, 5, Vector3f(1, 2, 3), 2.0f);
    // With no bend every vertex should carry the base normal unchanged, which is the (0, 0, 1)
    // expected below.
    run.frame.normalBend = 0.0f;
    run.frame.baseNormal = Vector3f(0, 0, 1);
    run.Generate();
    // An ASSERT, because the checks after it read at the written size and at particles 4 and 7; a
    // wrong count would make those reads meaningless or send them out of the buffer.
    ASSERT_EQ(run.written, 8u * 4 * kFixedBillboardVertexBytes);
    // The first byte after the quads still has its fill pattern, so the padded groups end exactly
    // where the buffer's vertex part does.
    EXPECT_EQ(run.out[run.written], 0xCD);
    // Particle 4 (at (41, 2, 3)): the first vertex in full.
    const size_t v = 16 * kFixedBillboardVertexBytes;
    // Gathers the floats from both sides of the colour: bytes 0 to 23 hold position and normal,
    // bytes 28 to 35 the texture coordinates. The colour between them is read as an integer, since
    // its bits are not a float.
    float f[9];
    std::memcpy(f, run.out.data() + v, 24);
    std::memcpy(f + 6, run.out.data() + v + 28, 8);
    uint32_t color;
    std::memcpy(&color, run.out.data() + v + 24, 4);
    // Particle 4 is at x = 1 + 4 * 10 = 41, so its corner 0 is at (41 - 1, 2 + 1, 3). The normal
    // follows, then the texture coordinates (0, 1) of the upper left corner.
    const float want[] = {40, 3, 3, 0, 0, 1, 0, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(f[i], want[i]) << i;
    EXPECT_FLOAT_EQ(f[6], 0.0f);
    EXPECT_FLOAT_EQ(f[7], 1.0f);
    EXPECT_EQ(color, 0xFFFFFFFFu) << "white without a colour pass";
    // The padding lanes repeat particle 4.
    ExpectVector(run.Corner(7, 2), run.Corner(4, 2), "padding");
}

TEST(BillboardGeometry, AlignmentsPlaceTheCorners)
{
    struct Case
    {
        const char* what;
        int32_t alignment;
        Vector3f position, velocity, cameraRight, cameraUp, cameraForward, cameraPosition;
        int corner;
        Vector3f want;
    };
    const Vector3f x(1, 0, 0), y(0, 1, 0), z(0, 0, 1), o(0, 0, 0);
    // Corner 0 is minus right plus up in whichever axes the alignment picks. With right = z and up
    // = y the view row gives (0, 1, -1). For the facing row the direction from the camera is (5,
    // 0, 10), normalized (0.447, 0, 0.894), which makes right (0.894, 0, -0.447) and the corner
    // (-0.894, 1, 0.447). A particle at the camera or without velocity has no direction to use and
    // gets the plain (-1, 1, 0).
    const Case cases[] = {
        {"view follows the camera axes", kParticleRenderSpaceView, o, o, z, y, Vector3f(-1, 0, 0), o, 0, {0, 1, -1}},
        {"world ignores the camera", kParticleRenderSpaceWorld, o, o, z, y, Vector3f(-1, 0, 0), o, 0, {-1, 1, 0}},
        {"facing the camera position", kParticleRenderSpaceFacing, {5, 0, 0}, o, x, y, z, {0, 0, -10}, 0,
            {-0.894f, 1, 0.447f}},
        {"facing from the camera position itself", kParticleRenderSpaceFacing, {0, 0, -10}, o, x, y, z, {0, 0, -10}, 0,
            {-1, 1, 0}},
        {"across the velocity", kParticleRenderSpaceVelocity, o, {1, 0, 0}, x, y, z, o, 0, {0, -1, 1}},
        {"zero velocity falls back", kParticleRenderSpaceVelocity, o, o, x, y, z, o, 0, {-1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        BillboardRun run;
        Fill(run.ps, 1, c.position, 2.0f);
        // Written after Fill, which sets the velocities to zero.
        for (int a = 0; a < 3; ++a)
            run.ps.velocity[a][0] = c.velocity[a];
        run.settings.m_RenderAlignment = c.alignment;
        run.frame.cameraRight = c.cameraRight;
        run.frame.cameraUp = c.cameraUp;
        run.frame.cameraForward = c.cameraForward;
        run.frame.cameraPosition = c.cameraPosition;
        run.Generate();
        // Offsets rather than absolute corners, because the facing rows place their particle away
        // from the origin.
        ExpectVector(run.Offset(0, c.corner), c.want, c.what);
    }
}

TEST(BillboardGeometry, TheClampAndTheEndOfLifeShrinkQuadsButNotThePivot)
{
    struct Case
    {
        const char* what;
        float size, age, minExtent, maxExtent, pivotX;
        Vector3f corner0;
    };
    // Half of the clamped size is what shows: size 1 raised to 3 gives 1.5, size 10 lowered to 6
    // gives 3. The pivot is scaled by the size before the clamp, so 0.5 * 10 = 5 moves corner 0
    // from -3 to 2. A maximum of -1 means no limit. At 100 percent of life the half sizes are zero
    // but the pivot shift of 0.5 * 2 = 1 remains.
    const Case cases[] = {
        {"small grows to the minimum", 1, 10, 3, 6, 0, {-1.5f, 1.5f, 0}},
        {"big shrinks to the maximum", 10, 10, 3, 6, 0, {-3, 3, 0}},
        {"the pivot uses the unclamped size", 10, 10, 3, 6, 0.5f, {2, 3, 0}},
        {"no maximum", 10, 10, 0, -1, 0, {-5, 5, 0}},
        {"a negative minimum collapses", 2, 10, -1, -1, 0, {0, 0, 0}},
        {"at 100 percent the quad is its pivot point", 2, 100, 0, -1, 0.5f, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        BillboardRun run;
        Fill(run.ps, 1, Vector3f(0, 0, 0), c.size, c.age);
        // Only the constant parts of the limits are set. The slopes keep their defaults here and
        // get values in the comparison of the two generator forms at the end.
        run.frame.minSizeOffset = c.minExtent;
        run.frame.maxSizeOffset = c.maxExtent;
        run.settings.m_Pivot = Vector3f(c.pivotX, 0, 0);
        run.Generate();
        ExpectVector(run.Offset(0, 0), c.corner0, c.what);
    }
}

TEST(BillboardGeometry, HorizontalQuadsLieInThePlaneAxesAtFortyFiveDegreeSteps)
{
    struct Case
    {
        const char* what;
        float rotation;
        Vector3f right, up, forward, want, want1;
    };
    // The corners lie on a circle of half the size: 1 for size 2, at 45 and 135 degrees from the
    // first plane axis, hence 0.7071 and not 1. A rotation adds to those angles, so 30 degrees
    // puts corner 0 at 75, which is (cos, sin) = (0.2588, 0.9659), and corner 1 at 165.
    const Case cases[] = {
        {"camera axes = world axes", 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.7071f, 0, 0.7071f}, {-0.7071f, 0, 0.7071f}},
        {"rotated 30 degrees", 30 * kDegree, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.2588f, 0, 0.9659f},
            {-0.9659f, 0, 0.2588f}},
        {"other camera axes", 0, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0.7071f, 0.7071f}, {0, 0.7071f, -0.7071f}},
    };
    for (const Case& c : cases)
    {
        BillboardRun run;
        Fill(run.ps, 1, Vector3f(0, 0, 0), 2.0f);
        run.ps.rotation[2][0] = c.rotation;
        run.settings.m_RenderMode = kParticleRenderHorizontalBillboard;
        // The plane axes are given in the camera's frame and the camera axes carry them to the
        // world. In the last row U = x becomes the camera's right (0, 0, 1) and V = z its forward
        // (0, 1, 0), so corner 0 is (0, 0.7071, 0.7071).
        run.frame.planeAxisU = Vector3f(1, 0, 0);
        run.frame.planeAxisV = Vector3f(0, 0, 1);
        run.frame.cameraRight = c.right;
        run.frame.cameraUp = c.up;
        run.frame.cameraForward = c.forward;
        run.Generate();
        ExpectVector(run.Offset(0, 0), c.want, c.what);
        ExpectVector(run.Offset(0, 1), c.want1, c.what);
        // Without a pivot the quad is centred on its particle, so corner 2 is exactly opposite
        // corner 0.
        ExpectVector(run.Offset(0, 2), c.want * -1.0f, c.what);
    }
}

TEST(BillboardGeometry, WithoutRollViewQuadsTurnWithTheCamerasRoll)
{
    // A quaternion holds the sine and cosine of half the angle, hence 15 degrees for a turn of 30.
    Quaternionf rolled(0, 0, std::sin(15 * kDegree), std::cos(15 * kDegree)); // 30 degrees about +z
    EXPECT_NEAR(ComputeCameraRollAngle(rolled), 30 * kDegree, 1e-4f);
    EXPECT_NEAR(ComputeCameraRollAngle(Quaternionf::identity()), 0.0f, 1e-6f);
    struct Case
    {
        int32_t alignment;
        bool allowRoll;
        Vector3f want;
    };
    // The camera's 30 degrees reach the quad only for view alignment with roll not allowed, and
    // give the same (-0.366, 1.366) as a particle rotated by 30 degrees. World alignment ignores
    // the setting.
    const Case cases[] = {
        {kParticleRenderSpaceView, false, {-0.366f, 1.366f, 0}},
        {kParticleRenderSpaceView, true, {-1, 1, 0}},
        {kParticleRenderSpaceWorld, false, {-1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        BillboardRun run;
        Fill(run.ps, 1, Vector3f(0, 0, 0), 2.0f);
        // Only the rotation changes; the camera axes keep their defaults. The turn must therefore
        // come from the roll angle and not from turned axes.
        run.frame.cameraRotation = rolled;
        run.settings.m_RenderAlignment = c.alignment;
        run.settings.m_AllowRoll = c.allowRoll ? 1 : 0;
        run.Generate();
        ExpectVector(run.Offset(0, 0), c.want, c.allowRoll ? "roll allowed" : "no roll");
    }
}

TEST(BillboardGeometry, StreaksTrailBehindTheirVelocityAsTheCameraSeesIt)
{
    // The camera at (0, 0, -10) looks along +z.
    struct Case
    {
        const char* what;
        Vector3f position, velocity;
        float sizeX, sizeY, lengthScale, velocityScale, cameraScale, maxExtent;
        Vector3f systemScale, pivot, corner0, corner1, corner2;
    };
    const Vector3f one(1, 1, 1), none(0, 0, 0);
    // Corners 0 and 1 run from the particle back along its velocity, corner 2 is across from
    // corner 1. The length is size * length scale plus speed * velocity scale: 2 * 2 = 4, or 4 + 2
    // * 0.5 = 5. In the clamp row the larger size 4 is limited to 1, so the width shrinks by the
    // same quarter, 2 to 0.5, while the length stays 2 * 4 = 8. With system scale (3, 5, 7) the
    // length is 4 * 3 = 12 in either direction of movement. The pivot row moves all corners by (1,
    // -1, 0), and the pivot's z of 3 leaves no trace.
    const Case cases[] = {
        {"length 2 x size", {0, 0, 0}, {1, 0, 0}, 2, 2, 2, 0, 0, -1, one, none, {0, -1, 0}, {-4, -1, 0}, {-4, 1, 0}},
        {"speed adds to the length", {0, 0, 0}, {2, 0, 0}, 2, 2, 2, 0.5f, 0, -1, one, none, {0, -1, 0}, {-5, -1, 0},
            {-5, 1, 0}},
        {"towards the side and away", {0, 0, 0}, {0, 3, 4}, 2, 2, 2, 0, 0, -1, one, none, {1, 0, 0}, {1, -2.4f, -3.2f},
            {-1, -2.4f, -3.2f}},
        {"away from the camera, off centre", {5, 0, 0}, {0, 0, 1}, 2, 2, 2, 0, 0, -1, one, none, {5, 1, 0}, {5, 1, -4},
            {5, -1, -4}},
        {"the camera moving alike", {0, 0, 0}, {1, 0, 0}, 2, 2, 2, 0, 1, -1, one, none, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
        {"the clamp narrows, the length stays", {0, 0, 0}, {1, 0, 0}, 2, 4, 2, 0, 0, 1, one, none, {0, -0.25f, 0},
            {-8, -0.25f, 0}, {-8, 0.25f, 0}},
        {"scale: length by x, width by axis", {0, 0, 0}, {1, 0, 0}, 2, 2, 2, 0, 0, -1, {3, 5, 7}, none, {0, -5, 0},
            {-12, -5, 0}, {-12, 5, 0}},
        {"scale, moving along y", {0, 0, 0}, {0, 1, 0}, 2, 2, 2, 0, 0, -1, {3, 5, 7}, none, {3, 0, 0}, {3, -12, 0},
            {-3, -12, 0}},
        {"pivot forward and sideways", {0, 0, 0}, {1, 0, 0}, 2, 2, 2, 0, 0, -1, one, {0.5f, 0.25f, 3}, {1, -2, 0},
            {-3, -2, 0}, {-3, 0, 0}},
    };
    for (const Case& c : cases)
    {
        BillboardRun run;
        // The second size has a channel of its own, switched on before Fill and written after it.
        // Rows with equal sizes leave it off and so run with one size for both axes.
        if (c.sizeY != c.sizeX)
            run.ps.SwitchOnChannel(kParticleChannel3DSize);
        Fill(run.ps, 1, c.position, c.sizeX);
        if (c.sizeY != c.sizeX)
            run.ps.startSize[1][0] = c.sizeY;
        for (int a = 0; a < 3; ++a)
            run.ps.velocity[a][0] = c.velocity[a];
        run.settings.m_RenderMode = kParticleRenderStretch;
        run.settings.m_LengthScale = c.lengthScale;
        run.settings.m_VelocityScale = c.velocityScale;
        run.settings.m_CameraVelocityScale = c.cameraScale;
        run.settings.m_Pivot = c.pivot;
        run.frame.cameraPosition = Vector3f(0, 0, -10);
        // The forward axis points against the viewing direction, and the view matrix negates z to
        // match it. Both have to agree with the camera position for the widths to come out on the
        // expected sides.
        run.frame.cameraForward = Vector3f(0, 0, -1);
        run.frame.viewMatrix.SetIdentity();
        run.frame.viewMatrix.Get(2, 2) = -1.0f;
        // The same for every row, but it counts only through the camera velocity scale. With a
        // scale of 1 it cancels the particle's own (1, 0, 0), and the streak collapses to a point.
        run.frame.cameraVelocity = Vector3f(1, 0, 0);
        run.frame.systemScale = c.systemScale;
        run.frame.maxSizeOffset = c.maxExtent;
        run.Generate();
        // Lengths follow an estimate of the speed within 0.2 %.
        ExpectVector(run.Corner(0, 0), c.corner0, c.what, 0.02f);
        ExpectVector(run.Corner(0, 1), c.corner1, c.what, 0.02f);
        ExpectVector(run.Corner(0, 2), c.corner2, c.what, 0.02f);
    }
}

TEST(BillboardGeometry, TheJobsFramePartGivesPlaneAxesAndNormals)
{
    struct Case
    {
        const char* what;
        uint16_t mode;
        float normalDirection;
        Vector3f baseNormal;
        float bend;
        Vector3f u, v;
    };
    const Vector3f forward(0, 0, 1), none(0, 0, 0);
    // Only the vertical mode gets upright plane axes; the other modes listed get the horizontal
    // ones. The normal direction setting moves the result between the forward normal with no bend
    // (1) and no base normal with a bend of 0.7071 (0). The horizontal row's normal is straight up
    // and the vertical row's faces the camera.
    const Case cases[] = {
        {"billboard, flat", kParticleRenderBillboard, 1, forward, 0, {-1, 0, 0}, {0, 0, 1}},
        {"billboard, leaning", kParticleRenderBillboard, 0, none, 0.70710677f, {-1, 0, 0}, {0, 0, 1}},
        {"stretched, halfway", kParticleRenderStretch, 0.5f, forward * 0.70710677f, 0.70710677f, {-1, 0, 0}, {0, 0, 1}},
        {"horizontal: normals up", kParticleRenderHorizontalBillboard, 1, {0, 1, 0}, 0, {-1, 0, 0}, {0, 0, 1}},
        {"vertical: facing the camera", kParticleRenderVerticalBillboard, 1, {0, 0, 1}, 0, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases)
    {
        ParticleGeometryFrame frame;
        frame.cameraVelocity = Vector3f(1, 2, 3);
        ParticleRenderSettings settings;
        settings.m_RenderMode = c.mode;
        settings.m_NormalDirection = c.normalDirection;
        CompleteGeometryFrame(frame, settings);
        ExpectVector(frame.baseNormal, c.baseNormal, c.what, 1e-5f);
        EXPECT_NEAR(frame.normalBend, c.bend, 1e-6f) << c.what;
        ExpectVector(frame.planeAxisU, c.u, c.what, 1e-6f);
        ExpectVector(frame.planeAxisV, c.v, c.what, 1e-6f);
    }
    // A camera looking the other way turns the plane axes and the camera velocity into its frame.
    ParticleGeometryFrame frame;
    frame.viewMatrix.SetIdentity();
    // Negating x and z is a half turn about y. It takes U from (-1, 0, 0) to (1, 0, 0), V from (0,
    // 0, 1) to (0, 0, -1) and the velocity (1, 2, 3) to (-1, 2, -3).
    frame.viewMatrix.Get(0, 0) = -1.0f;
    frame.viewMatrix.Get(2, 2) = -1.0f;
    frame.cameraVelocity = Vector3f(1, 2, 3);
    ParticleRenderSettings settings;
    settings.m_RenderMode = kParticleRenderHorizontalBillboard;
    CompleteGeometryFrame(frame, settings);
    ExpectVector(frame.planeAxisU, {1, 0, 0}, "turned U", 1e-6f);
    ExpectVector(frame.planeAxisV, {0, 0, -1}, "turned V", 1e-6f);
    // The velocity is converted in place: the caller puts the world-space value into the frame and
    // finds the view-space one there afterwards.
    ExpectVector(frame.cameraVelocity, {-1, 2, -3}, "camera velocity in view space", 1e-6f);
}

TEST(BillboardGeometry, DrawOrderPutsTheFarthestOrTheOldestFirstAndPadsToGroups)
{
    struct Case
    {
        const char* what;
        uint16_t mode;
        bool orthographic;
        std::vector<float> z, age;
        std::vector<uint32_t> want;
    };
    // Larger keys are drawn first for distance and for oldest in front; youngest in front reverses
    // that. Ages 25, 75, 50 and 10 with an inverse lifetime of 0.5 give keys 150, 50, 100 and 180,
    // hence the order 3, 0, 2, 1. The last index drawn is repeated to fill the group, so three
    // particles give four entries and five give eight.
    const Case cases[] = {
        {"distance, perspective", kParticleSortDistance, false, {1, 5, 3}, {0, 0, 0}, {1, 2, 0, 0}},
        {"distance: a particle at the camera comes last", kParticleSortDistance, false, {2, 0, 4, 1, 3}, {0, 0, 0, 0, 0},
            {2, 4, 0, 3, 1, 1, 1, 1}},
        {"distance, orthographic", kParticleSortDistance, true, {-1, -5, -3}, {0, 0, 0}, {1, 2, 0, 0}},
        {"oldest in front: the most life left first", kParticleSortOldestInFront, false, {0, 0, 0, 0}, {25, 75, 50, 10},
            {3, 0, 2, 1}},
        {"youngest in front", kParticleSortYoungestInFront, false, {0, 0, 0, 0}, {25, 75, 50, 10}, {1, 2, 0, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemParticles ps;
        Fill(ps, c.z.size(), Vector3f(0, 0, 0), 1.0f);
        for (size_t i = 0; i < c.z.size(); ++i)
        {
            // Removes the spread along x that Fill adds, so that z alone decides the distance.
            ps.position[0][i] = 0.0f;
            ps.position[2][i] = c.z[i];
            ps.agePercent[i] = c.age[i];
            // The same lifetime for every particle, so the order by remaining life follows the
            // ages alone.
            ps.invStartLifetime[i] = 0.5f;
        }
        ParticleGeometryFrame frame;
        if (c.orthographic)
            frame.flags |= kGeometryOrthographic;
        frame.nearClipPlane = 0.3f;
        // Sized by the rounded count because the padding entries are written too; room for just
        // the particles would be overrun.
        std::vector<ParticleSortEntry> entries(ParticleSystemParticles::RoundUp4(c.z.size()));
        // The returned count includes the padding. It is asserted before the loop, which indexes
        // the entries by the expected length.
        ASSERT_EQ(BuildParticleDrawOrder(c.mode, frame, ps, entries.data()), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(entries[i].index, c.want[i]) << i;
    }
    // The age key: the remaining percent over the inverse start lifetime.
    ParticleSystemParticles ps;
    Fill(ps, 1, Vector3f(0, 0, 0), 1.0f, 25.0f);
    ps.invStartLifetime[0] = 0.5f;
    // Four entries for a single particle, since even one is padded to a whole group.
    ParticleSortEntry entries[4];
    BuildParticleDrawOrder(kParticleSortOldestInFront, ParticleGeometryFrame(), ps, entries);
    // (100 - 25) / 0.5 = 150. The key grows with the time left to live, not with the age.
    EXPECT_FLOAT_EQ(entries[0].key, 150.0f);
}

TEST(BillboardGeometry, ColoursGoToLinearSpaceChannelByChannel)
{
    const struct
    {
        uint8_t gamma, linear;
    } cases[] = {{0, 0}, {10, 1}, {128, 55}, {188, 128}, {255, 255}};
    // On the sRGB curve 10 comes to about 0.77 and 128 to about 55.04, so the expected 1 and 55
    // need rounding to the nearest value; truncation would turn 10 into 0. The cast to int makes a
    // failure print a number and not a character.
    for (const auto& c : cases)
        EXPECT_EQ(GammaToLinear8(c.gamma), c.linear) << int(c.gamma);
}

TEST(BillboardGeometry, AJobWritesItsParticlesInDrawOrderWithTheirColours)
{
    ParticleSystemGeometryJob job;
    ParticleSystemParticles ps;
    Fill(ps, 3, Vector3f(0, 0, 0), 1.0f);
    // A different colour per particle shows whether colours follow their particles through the
    // sort.
    const uint32_t colors[3] = {0x11111111u, 0x22222222u, 0x33333333u};
    const float z[3] = {1, 5, 3};
    for (size_t i = 0; i < 3; ++i)
    {
        ps.position[0][i] = 0.0f;
        ps.position[2][i] = z[i];
        ps.color[i] = colors[i];
    }
    job.particles = &ps;
    job.settings.m_UseCustomVertexStreams = 0;
    job.settings.m_SortMode = kParticleSortDistance;
    // The job carries its own stride, which has to match the vertex form chosen above, because the
    // byte count is computed from it.
    job.settings.vertexStride = kFixedBillboardVertexBytes;
    // Three particles round up to four quads, or 16 vertices. The check comes before the buffer is
    // allocated from the same function, so a wrong size stops the test before anything is written.
    ASSERT_EQ(ParticleGeometryVertexBytes(job), 16u * kFixedBillboardVertexBytes);
    std::vector<uint8_t> out(ParticleGeometryVertexBytes(job));
    GenerateParticleGeometry(job, out.data());
    // The depths 1, 5 and 3 are drawn farthest first, and the last one, particle 0, is repeated as
    // padding.
    const uint32_t order[4] = {1, 2, 0, 0};
    for (int k = 0; k < 4; ++k)
    {
        // Start of the k-th quad. Its first vertex is enough here: the quad faces along z, so all
        // its corners have the particle's depth.
        const size_t v = size_t(k) * 4 * kFixedBillboardVertexBytes;
        float position[3];
        uint32_t color;
        std::memcpy(position, out.data() + v, 12);
        std::memcpy(&color, out.data() + v + 24, 4);
        EXPECT_FLOAT_EQ(position[2], z[order[k]]) << k;
        EXPECT_EQ(color, colors[order[k]]) << k;
    }
    // Nothing for render mode None.
    job.settings.m_RenderMode = kParticleRenderNone;
    // The three particles are still there, so the zero comes from the mode and not from an empty
    // system.
    EXPECT_EQ(ParticleGeometryVertexBytes(job), 0u);
}

TEST(BillboardGeometry, JobsLieOneAfterTheOtherInTheSharedBuffers)
{
    using Request = ParticleSlotRequest;
    // The counts are chosen so that rounding to groups and aligning to strides both show: 3, 9 and
    // 5 particles become 16, 48 and 32 vertices, with strides of 36 and 40. The mesh request
    // states its vertex and index totals itself and is not rounded.
    Request billboard3, billboard9, billboard5, mesh32, none;
    billboard3.particleCount = 3;
    billboard3.vertexStride = 36;
    billboard9.particleCount = 9;
    billboard9.vertexStride = 40;
    billboard5.particleCount = 5;
    billboard5.vertexStride = 36;
    mesh32.renderMode = kParticleRenderMesh;
    mesh32.particleCount = 2;
    mesh32.vertexStride = 28;
    mesh32.meshVertexCount = 10;
    mesh32.meshIndexCount = 7;
    mesh32.indices32 = true;
    none.renderMode = kParticleRenderNone;
    none.particleCount = 4;
    none.vertexStride = 36;
    struct Case
    {
        const char* what;
        std::vector<Request> requests;
        // These hold entries only for the requests that take a slot. The mode None request has no
        // entry, so the lists can be shorter than the request list.
        std::vector<uint32_t> vertexCounts, vertexOffsets, indexOffsets;
        uint32_t quadIndices, vertexBytes, indexBytes;
    };
    // Each offset is rounded up to a multiple of the request's own stride, so it can be expressed
    // as a base vertex. After 16 * 36 = 576 bytes, stride 40 starts at 600 and stride 28 at 588;
    // 588 + 280 = 868 then goes up to 900 for stride 36. The 32-bit mesh indices take 7 * 4 = 28
    // bytes, and the quad block follows with 12 quads * 6 * 2 = 144 bytes.
    const Case cases[] = {
        {"five particles take two whole groups", {billboard5}, {32}, {0}, {0}, 48, 32 * 36, 96},
        {"two billboards share the index block, which reaches their quads together", {billboard3, billboard9}, {16, 48},
            {0, 600}, {0, 0}, 96, 600 + 48 * 40, 192},
        {"mesh indices first, four-byte aligned; the block after them", {billboard3, mesh32, billboard5, none},
            {16, 10, 32}, {0, 588, 900}, {28, 0, 28}, 72, 900 + 32 * 36, 28 + 144},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSlotLayout layout;
        LayoutParticleGeometrySlots(c.requests.data(), c.requests.size(), layout);
        // One slot more than the requests take: the last belongs to the shared quad indices.
        ASSERT_EQ(layout.slots.size(), c.vertexCounts.size() + 1);
        size_t taking = 0;
        for (size_t r = 0; r < c.requests.size(); ++r)
        {
            // A negative slot number marks a request that draws nothing. It must not advance the
            // position in the expected lists.
            if (layout.slotOf[r] < 0)
                continue;
            EXPECT_EQ(layout.slots[size_t(layout.slotOf[r])].vertexCount, c.vertexCounts[taking]) << r;
            EXPECT_EQ(layout.vertexOffset[r], c.vertexOffsets[taking]) << r;
            EXPECT_EQ(layout.indexOffset[r], c.indexOffsets[taking]) << r;
            ++taking;
        }
        // Catches a request left out by mistake, which the loop would otherwise skip without a
        // failure.
        EXPECT_EQ(taking, c.vertexCounts.size());
        ASSERT_EQ(layout.quadIndexSlot, int32_t(layout.slots.size() - 1));
        EXPECT_EQ(layout.slots.back().indexCount, c.quadIndices);
        EXPECT_EQ(layout.vertexBytes, c.vertexBytes);
        EXPECT_EQ(layout.indexBytes, c.indexBytes);
    }
    // The block covers at most 16,384 quads, so every index fits 16 bits.
    Request many;
    // More particles than one index block can address. The block stops at 16,384 quads because
    // their 65,536 vertices use every 16-bit index from 0 to 65,535; larger systems reuse it with
    // a higher base vertex.
    many.particleCount = 40000;
    many.vertexStride = 36;
    ParticleSlotLayout layout;
    LayoutParticleGeometrySlots(&many, 1, layout);
    EXPECT_EQ(layout.slots.back().indexCount, 6u * 16384u);
    std::vector<uint16_t> indices(12);
    // Each quad is two triangles, (0, 1, 2) and (0, 2, 3), sharing the diagonal from corner 0 to
    // corner 2. The next quad adds 4 to every index.
    WriteParticleQuadIndices(indices.data(), 2);
    EXPECT_EQ(indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
}

TEST(BillboardGeometry, DrawRangesBatchKeysAndClasses)
{
    struct Case
    {
        const char* what;
        uint32_t particles, vertexOffset, stride;
        std::vector<uint32_t> quads, baseVertices;
    };
    // 40,000 particles split into 16,384 + 16,384 + 7,232 quads, with the base vertex rising by 4
    // * 16,384 = 65,536. A byte offset of 100 is rounded up to 108, the next multiple of 36,
    // giving base vertex 3. Five particles draw five quads: the padding written to the buffer is
    // not drawn.
    const Case cases[] = {
        {"40,000 particles in three ranges", 40000, 0, 36, {16384, 16384, 7232}, {0, 65536, 131072}},
        {"an offset of 100 bytes at stride 36", 5, 100, 36, {5}, {3}},
        {"no particles, no range", 0, 0, 36, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<ParticleDrawRange> ranges;
        AppendBillboardDrawRanges(c.particles, c.vertexOffset, 24, c.stride, ranges);
        ASSERT_EQ(ranges.size(), c.quads.size());
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            EXPECT_EQ(ranges[i].indexCount, 6 * c.quads[i]) << i;
            EXPECT_EQ(ranges[i].vertexCount, 4 * c.quads[i]) << i;
            EXPECT_EQ(ranges[i].baseVertex, c.baseVertices[i]) << i;
            EXPECT_EQ(ranges[i].indexByteOffset, 24u) << "every range draws from the shared quad indices";
        }
    }
    // Sheet textures split batches; layouts and trail lighting too.
    const uint32_t key = ComputeParticleBatchKey(77, 0, 5);
    EXPECT_NE(key, ComputeParticleBatchKey(77, 0, 6));
    EXPECT_NE(key, ComputeParticleBatchKey(77, -1, 5));
    EXPECT_NE(key, ComputeParticleBatchKey(78, 0, 5));
    // Pins the exact mixing, in which each part is folded in by a multiplication with 33 and an
    // exclusive or. Here 77 * 33 = 2541, times 33 is 83,853, exclusive or 5 gives 83,848, and
    // times 33 the key is 2,766,984.
    EXPECT_EQ(key, ((((77u * 33u) ^ 0u) * 33u) ^ 5u) * 33u);
    const struct
    {
        uint16_t mode;
        bool indices32, instancing;
        // Meshes are split by index width, and instancing moves both classes up by 12. The
        // billboard and stretch rows give 1 whatever the two flags say.
        uint32_t batchClass;
    } classes[] = {{kParticleRenderMesh, true, true, 12}, {kParticleRenderMesh, false, true, 13},
        {kParticleRenderMesh, true, false, 0}, {kParticleRenderMesh, false, false, 1},
        {kParticleRenderBillboard, true, true, 1}, {kParticleRenderStretch, false, false, 1}};
    for (const auto& c : classes)
        EXPECT_EQ(ComputeParticleBatchClass(c.mode, c.indices32, c.instancing), c.batchClass)
            << c.mode << c.indices32 << c.instancing;
    // Instanced meshes with 3, 0 and 5 particles: two draws, from instances 0 and 3.
    const uint32_t counts[3] = {3, 0, 5};
    float base[3];
    // Each base is the number of instances before the system plus one half: 0.5 for the first and
    // 3 + 0 + 0.5 for the third. A system without particles gets -1 and adds nothing to the count.
    // Halves are exact in a float, so the values are compared for equality.
    ComputeInstancedBaseIDs(counts, 3, base);
    EXPECT_EQ(base[0], 0.5f);
    EXPECT_EQ(base[1], -1.0f);
    EXPECT_EQ(base[2], 3.5f);
}

TEST(BillboardGeometry, ChannelsThePassReadsAndTheParticlesLackFollowEachVertexAsConstants)
{
    // Mesh particles of a mesh without normals or texture coordinates: position and colour.
    VertexChannelsInfo written{};
    // Entries are stream, byte offset, format and component count. Three floats and four colour
    // bytes make the 16-byte vertex that the expected strides start from.
    written.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    written.channels[kShaderChannelColor] = {0, 12, VertexFormat::UNorm8, 4};
    const uint32_t position = 1u << kShaderChannelVertex, normal = 1u << kShaderChannelNormal,
                   tangent = 1u << kShaderChannelTangent, color = 1u << kShaderChannelColor,
                   uv0 = 1u << kShaderChannelTexCoord0, uv1 = 1u << kShaderChannelTexCoord1;
    struct Added
    {
        int channel;
        uint8_t offset, format, dimension;
    };
    // Added channels follow the particle's 16 bytes in channel order. For the lit pass the normal
    // is at 16, the tangent at 16 + 12 = 28, the first texture set at 28 + 16 = 44 and the second
    // at 52, which ends the vertex at 60. The constants are normal (0, 0, -1), tangent (1, 0, 0,
    // 1) and zero texture coordinates.
    const struct
    {
        const char* what;
        uint32_t requested;
        uint32_t stride;
        std::vector<Added> added;
        std::vector<float> tailFloats; // the constants after the particle's 16 bytes
    } cases[] = {
        {"a pass that reads what is there", position | color, 16, {}, {}},
        {"no request (the draws outside a pass)", 0, 16, {}, {}},
        {"a textured pass", position | color | uv0, 24, {{kShaderChannelTexCoord0, 16, VertexFormat::Float32, 2}}, {0, 0}},
        {"a lit pass with two texture sets", position | normal | tangent | uv0 | uv1, 60,
            {{kShaderChannelNormal, 16, VertexFormat::Float32, 3}, {kShaderChannelTangent, 28, VertexFormat::Float32, 4},
                {kShaderChannelTexCoord0, 44, VertexFormat::Float32, 2}, {kShaderChannelTexCoord1, 52, VertexFormat::Float32, 2}},
            {0, 0, -1, 1, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleDrawLayout layout;
        BuildParticleDrawLayout(written, 16, c.requested, layout);
        EXPECT_EQ(layout.stride, c.stride);
        // Starts from the written channels, so those the pass does not ask for must keep their
        // place. The lit row requests no colour, yet the colour stays at byte 12.
        VertexChannelsInfo want = written;
        for (const Added& a : c.added)
            want.channels[a.channel] = {0, a.offset, a.format, a.dimension};
        // Walks through all channels, so one added without being requested fails as well.
        for (int ch = 0; ch < kShaderChannelCount; ++ch)
        {
            EXPECT_EQ(layout.channels.channels[ch].offset, want.channels[ch].offset) << ch;
            EXPECT_EQ(layout.channels.channels[ch].format, want.channels[ch].format) << ch;
            EXPECT_EQ(layout.channels.channels[ch].dimension, want.channels[ch].dimension) << ch;
        }
        // Two vertices: each keeps its own bytes and gets the constants after them.
        uint8_t source[32];
        // Every source byte has a different value, which exposes a copy that is shifted or that
        // repeats the first vertex.
        for (int i = 0; i < 32; ++i)
            source[i] = uint8_t(i + 1);
        std::vector<uint8_t> out(2 * layout.stride, 0xCD);
        CopyParticleVertices(source, 2, layout, out.data());
        for (uint32_t v = 0; v < 2; ++v)
        {
            EXPECT_EQ(0, std::memcmp(out.data() + v * layout.stride, source + v * 16, 16)) << v;
            std::vector<float> tail(c.tailFloats.size());
            if (!tail.empty()) // an empty vector's data() may be null, which memcpy must not get
                std::memcpy(tail.data(), out.data() + v * layout.stride + 16, tail.size() * 4);
            EXPECT_EQ(tail, c.tailFloats) << v;
        }
    }
    // A missing colour is white.
    VertexChannelsInfo bare{};
    bare.channels[kShaderChannelVertex] = {0, 0, VertexFormat::Float32, 3};
    ParticleDrawLayout layout;
    BuildParticleDrawLayout(bare, 12, position | color, layout);
    ASSERT_EQ(layout.stride, 16u);
    const uint8_t white[4] = {255, 255, 255, 255};
    // The layout keeps the constants once, in its tail, and the copy puts them behind every
    // vertex. White takes four bytes after the 12 of the position, hence the stride of 16.
    EXPECT_EQ(0, std::memcmp(layout.tail, white, 4));
}

TEST(BillboardGeometry, MeshParticlesStopBeforeTheVertexLimit)
{
    struct Case
    {
        const char* what;
        size_t particles;
        std::vector<uint32_t> vertices, indices;
        std::vector<int32_t> meshIndex; // empty: one mesh
        uint32_t limit;
        size_t taken;
        uint32_t totalVertices, totalIndices;
        const char* warning;
    };
    // Counting stops at the first particle whose mesh would pass the limit: 65 * 1,000 = 65,000
    // fits and 66,000 does not. With mesh indices 1, 0, 1, 1 the sum is 30,000 + 10 + 30,000 =
    // 60,010 and the fourth particle no longer fits; the index total is 60 + 30 + 60 = 150. When
    // not even the first particle fits, the result is zero and no warning is expected.
    const Case cases[] = {
        {"1,000-vertex mesh, 16-bit limit", 100, {1000}, {3000}, {}, 0xFFFF, 65, 65000, 195000,
            "(100000 exceeds limit of 65535)"},
        {"under the limit", 10, {1000}, {3000}, {}, 0xFFFF, 10, 10000, 30000, nullptr},
        {"the first mesh alone is past the limit", 3, {70000}, {6}, {}, 0xFFFF, 0, 0, 0, nullptr},
        {"two meshes by the particles' indices", 4, {10, 30000}, {30, 60}, {1, 0, 1, 1}, 0xFFFF, 3, 60010, 150,
            "exceeds limit of 65535"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystemParticles ps;
        // Switched on before Fill and written after it. Rows without mesh indices leave the
        // channel off, and all their particles use the one mesh.
        if (!c.meshIndex.empty())
            ps.SwitchOnChannel(kParticleChannelMeshIndex);
        Fill(ps, c.particles, Vector3f(0, 0, 0), 1.0f);
        for (size_t i = 0; i < c.meshIndex.size(); ++i)
            ps.meshIndex[i] = c.meshIndex[i];
        // Has to exist before the count runs, since the warning is logged during that call.
        TestLogCapture log;
        const MeshParticleTotals t =
            CountMeshParticleGeometry(ps, int(c.vertices.size()), c.vertices.data(), c.indices.data(), c.limit);
        EXPECT_EQ(t.particles, c.taken);
        EXPECT_EQ(t.vertices, c.totalVertices);
        EXPECT_EQ(t.indices, c.totalIndices);
        if (c.warning != nullptr)
            EXPECT_TRUE(log.Contains(c.warning));
        else
            EXPECT_FALSE(log.Contains("too many vertices"));
    }
}

TEST(BillboardGeometry, ThePlainQuadsFormWritesTheBytesOfTheGeneralForm)
{
    // The generator takes a four-lane form for plain quads in one frame of axes;
    // for every setting, taken or not, its bytes must be the general form's.
    struct Case
    {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a run that is already filled, so it may loop over the particles.
        void (*set)(BillboardRun&);
    };
    const Case cases[] = {
        {"view", [](BillboardRun&) {}},
        {"turned particles and a rolled camera",
            [](BillboardRun& r) {
                r.frame.cameraRotation = Quaternionf(0, 0, std::sin(0.2f), std::cos(0.2f));
                r.settings.m_AllowRoll = 0;
                // Mixes zero, negative zero and real angles in a pattern of three, so groups of
                // four hold turned and unturned particles together in changing lanes.
                for (size_t i = 0; i < r.ps.GetParticleCount(); ++i)
                    r.ps.rotation[2][i] = i % 3 == 0 ? 0.0f : i % 3 == 1 ? -0.0f : float(i) * 0.7f;
            }},
        {"roll allowed", [](BillboardRun& r) {
             r.frame.cameraRotation = Quaternionf(0, 0, std::sin(0.2f), std::cos(0.2f));
             r.settings.m_AllowRoll = 1;
         }},
        {"world axes, moved and scaled system",
            [](BillboardRun& r) {
                r.settings.m_RenderAlignment = kParticleRenderSpaceWorld;
                r.frame.localToWorld.SetTRS(Vector3f(1, -2, 3), Quaternionf(0.1f, 0.2f, 0.3f, 0.927f), Vector3f(2, 1, 0.5f));
                r.frame.systemScale = Vector3f(2, 1, 0.5f);
            }},
        {"local axes of the system's rotation",
            [](BillboardRun& r) {
                r.settings.m_RenderAlignment = kParticleRenderSpaceLocal;
                r.frame.systemRotation = Quaternionf(0.3f, 0.0f, 0.0f, 0.954f);
            }},
        {"local axes from the matrix",
            [](BillboardRun& r) {
                r.settings.m_RenderAlignment = kParticleRenderSpaceLocal;
                r.frame.flags |= kGeometryLocalAxesFromMatrix;
                r.frame.localToWorld.SetTRS(Vector3f(0, 1, 0), Quaternionf(0, 0.6f, 0, 0.8f), Vector3f(1, 3, 1));
            }},
        {"size clamps by depth",
            [](BillboardRun& r) {
                r.frame.depthPlane = Vector4f(0.1f, 0.0f, 1.0f, 2.0f);
                // Gives the limits slopes as well as offsets, so with the plane above they can
                // differ between the lanes of one group.
                r.frame.minSizeOffset = 0.5f, r.frame.minSizeSlope = 0.1f;
                r.frame.maxSizeOffset = 1.5f, r.frame.maxSizeSlope = -0.05f;
            }},
        {"shadow caster with bias and bent normals",
            [](BillboardRun& r) {
                r.frame.flags |= kGeometryShadowCasterPass;
                r.settings.m_ShadowBias = 0.3f;
                r.frame.normalBend = 0.4f;
                r.frame.baseNormal = Vector3f(0, 0.6f, 0.8f);
            }},
        {"sorted order", [](BillboardRun&) {}},
        {"unbent normals off the axes", [](BillboardRun& r) { r.frame.baseNormal = Vector3f(-0.0f, 0.6f, -0.8f); }},
        {"more vertices than a core's cache share", [](BillboardRun&) {}},
        // Settings the four-lane form leaves to the general one.
        {"pivot", [](BillboardRun& r) { r.settings.m_Pivot = Vector3f(0.5f, 0.25f, 1); }},
        {"flip", [](BillboardRun& r) {
             r.frame.flags |= kGeometryHasFlip;
             r.settings.m_Flip = Vector3f(0.5f, 0.5f, 0);
         }},
        {"sheet", [](BillboardRun& r) { r.frame.flags |= kGeometryAnimatedUVs | (2u << kGeometryUVChannelShift) | 2u; }},
        {"facing", [](BillboardRun& r) { r.settings.m_RenderAlignment = kParticleRenderSpaceFacing; }},
        {"velocity", [](BillboardRun& r) { r.settings.m_RenderAlignment = kParticleRenderSpaceVelocity; }},
        {"stretched", [](BillboardRun& r) { r.settings.m_RenderMode = kParticleRenderStretch; }},
        {"horizontal", [](BillboardRun& r) { r.settings.m_RenderMode = kParticleRenderHorizontalBillboard; }},
    };
    // Includes zero, tiny, negative and NaN sizes, where comparisons and Min or Max are most
    // likely to differ between the two forms. Seven sizes and five ages share no factor with each
    // other or with the group of four, so the 23 particles all get different pairs and the values
    // wander through the lanes.
    const float sizes[] = {1.0f, 0.0f, 1e-9f, -0.5f, 2.5f, std::nanf(""), 0.75f};
    // Values on both sides of 100 percent, and exactly on it, test the collapse at the end of life
    // within one group.
    const float ages[] = {10.0f, 99.9f, 100.0f, 150.0f, 0.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BillboardRun run;
        // Five whole groups and three of a sixth; the large system's vertices
        // take the stores that go past the cache.
        const size_t n = std::strcmp(c.name, "more vertices than a core's cache share") == 0 ? 7283 : 23;
        Fill(run.ps, n, Vector3f(0.5f, -1.0f, 4.0f), 1.0f);
        std::vector<uint32_t> colors(ParticleSystemParticles::RoundUp4(n));
        std::vector<ParticleSortEntry> order(n);
        for (size_t i = 0; i < n; ++i)
        {
            run.ps.position[1][i] = float(i % 5) * 0.3f - 0.6f;
            run.ps.position[2][i] = float(i % 7) * 1.1f;
            run.ps.velocity[0][i] = float(i % 4) - 1.5f;
            run.ps.startSize[0][i] = sizes[i % 7];
            run.ps.agePercent[i] = ages[i % 5];
            // The product wraps around in 32 bits by design. It only has to differ between
            // particles, so that a colour written to the wrong lane is noticed.
            colors[i] = 0x01020304u * uint32_t(i + 1);
            // Steps of 5 around 23 particles visit each one exactly once, as 5 and 23 share no
            // factor: 0, 5, 10, 15, 20, 2 and so on.
            order[i] = ParticleSortEntry{uint32_t((i * 5) % n), 0.0f};
        }
        // Runs after the common values are written, so a case's own changes are not overwritten.
        c.set(run);
        BillboardGeometryInput in;
        in.frame = &run.frame;
        in.settings = &run.settings;
        in.particles = &run.ps;
        in.scratch.colors = colors.data();
        // The row is recognised by its name, as is the one with the large particle count. Renaming
        // either in the table without changing the comparison would quietly drop what it tests.
        if (std::strcmp(c.name, "sorted order") == 0)
            in.scratch.sortEntries = order.data();
        const size_t bytes = ParticleSystemParticles::RoundUp4(n) * 4 * kFixedBillboardVertexBytes;
        // Both buffers start with the same pattern, because the 16 bytes behind the quads are
        // compared between them like the rest.
        std::vector<uint8_t> general(bytes + 16, 0xCD), dispatched(bytes + 16, 0xCD);
        std::vector<uint8_t> staging(ParticleSystemParticles::RoundUp4(n) * 64);
        uint8_t* a = general.data();
        uint8_t* b = dispatched.data();
        // Both forms get the same input and the same staging memory, one after the other, and each
        // moves its own cursor. The general form is the reference.
        GenerateBillboardGeometryGeneral(in, staging.data(), a);
        GenerateBillboardGeometry(in, staging.data(), b);
        EXPECT_EQ(bytes, size_t(a - general.data()));
        EXPECT_EQ(bytes, size_t(b - dispatched.data()));
        // Colours bit for bit; every other float equal, NaN (of a NaN size) where
        // the general form has NaN; the bytes past the quads untouched.
        size_t at = 0;
        // Compares four bytes at a time and stops at the first difference. The position is
        // declared outside the loop, so afterwards it equals the buffer size on success and
        // otherwise tells the vertex and float that differ.
        for (; at < general.size(); at += 4)
        {
            float x, y;
            std::memcpy(&x, general.data() + at, 4);
            std::memcpy(&y, dispatched.data() + at, 4);
            // Float 6 of each vertex, at byte 24, is the colour. Its bits may form a NaN or a zero
            // of either sign, so it is compared as bytes, as is everything behind the quads. For
            // the other floats 0 and -0 count as equal.
            const bool bits = (at % kFixedBillboardVertexBytes) / 4 == 6 || at >= bytes;
            if (bits ? std::memcmp(&x, &y, 4) != 0 : !(x == y || (std::isnan(x) && std::isnan(y))))
                break;
        }
        EXPECT_EQ(general.size(), at) << "first difference at vertex " << at / kFixedBillboardVertexBytes << ", float "
                                      << (at % kFixedBillboardVertexBytes) / 4;
    }
}
