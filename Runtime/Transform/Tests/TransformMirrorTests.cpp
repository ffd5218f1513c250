// World rotations and directions carried into a transform's space from the root
// down, and how negative scales mirror them on the way: a rotation by every
// level's scale sign bits (-0 included), a direction by the ancestors' strictly
// negative scale components only (-0 and NaN excluded, the transform's own
// scale only when asked).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kHalfSqrt2 = 0.70710678f;

struct Level
{
    Quaternionf rotation;
    Vector3f scale;
};

const Level kIdentity = {Quaternionf(0, 0, 0, 1), Vector3f(1, 1, 1)};

class TransformMirrorTest : public EngineObjectTest
{
protected:
    // A root with one child; their local rotation and scale written straight into
    // the hierarchy, so that any sign and NaN reach the helpers.
    TransformAccess MakeChild(const Level& root, const Level& child)
    {
        GameObject& parentObject = CreateGameObject("Root");
        GameObject& childObject = CreateGameObject("Child");
        m_Created.push_back(parentObject.GetInstanceID());
        m_Created.push_back(childObject.GetInstanceID());
        childObject.QueryTransform()->SetParent(parentObject.QueryTransform());
        const TransformAccess a = childObject.QueryTransform()->GetTransformAccess();
        const int32_t parent = a.hierarchy->parentIndices[a.index];
        EXPECT_EQ(parent, 0);
        a.hierarchy->localTransforms[parent].rotation = root.rotation;
        a.hierarchy->localTransforms[parent].scale = root.scale;
        a.hierarchy->localTransforms[a.index].rotation = child.rotation;
        a.hierarchy->localTransforms[a.index].scale = child.scale;
        return a;
    }
};

void ExpectNear(const Vector4f& actual, const Vector4f& expected)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << "lane " << i;
}

TEST_F(TransformMirrorTest, RotationsAreMirroredByEveryLevelsScaleSigns)
{
    const Quaternionf q(0.1f, 0.2f, 0.3f, 0.927362f);
    struct Case
    {
        const char* what;
        Level root, child;
        bool intoChild; // else into the root
        Quaternionf expected;
    } cases[] = {
        {"identity", kIdentity, kIdentity, true, q},
        {"root mirrored in x", {kIdentity.rotation, Vector3f(-1, 1, 1)}, kIdentity, true, Quaternionf(q.x, -q.y, -q.z, q.w)},
        {"-0 counts as negative", {kIdentity.rotation, Vector3f(-0.0f, 1, 1)}, kIdentity, true, Quaternionf(q.x, -q.y, -q.z, q.w)},
        {"two negative axes", {kIdentity.rotation, Vector3f(-1, -1, 1)}, kIdentity, true, Quaternionf(-q.x, -q.y, q.z, q.w)},
        {"three negative axes", {kIdentity.rotation, Vector3f(-1, -1, -1)}, kIdentity, true, q},
        {"the transform's own scale", kIdentity, {kIdentity.rotation, Vector3f(1, -1, 1)}, true, Quaternionf(-q.x, q.y, -q.z, q.w)},
        {"mirrors cancel over two levels", {kIdentity.rotation, Vector3f(-1, 1, 1)}, {kIdentity.rotation, Vector3f(-1, 1, 1)}, true, q},
        {"the root alone", {kIdentity.rotation, Vector3f(1, 1, -2)}, {kIdentity.rotation, Vector3f(-1, 1, 1)}, false,
            Quaternionf(-q.x, -q.y, q.z, q.w)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TransformAccess a = MakeChild(c.root, c.child);
        if (!c.intoChild)
            a.index = 0;
        Quaternionf r = q;
        TransformHierarchy::InverseTransformRotation(&a, &r);
        ExpectNear(Vector4f(r.x, r.y, r.z, r.w), Vector4f(c.expected.x, c.expected.y, c.expected.z, c.expected.w));
    }

    // The inverse of the world rotation: the root's own rotation comes out as identity.
    const Quaternionf turned(0, kHalfSqrt2, 0, kHalfSqrt2);
    const TransformAccess a = MakeChild({turned, Vector3f(1, 1, 1)}, kIdentity);
    Quaternionf r = turned;
    TransformHierarchy::InverseTransformRotation(&a, &r);
    ExpectNear(Vector4f(r.x, r.y, r.z, r.w), Vector4f(0, 0, 0, 1));
}

TEST_F(TransformMirrorTest, DirectionsAreMirroredByTheAncestorsNegativeScales)
{
    const Vector4f v(1.0f, 2.0f, 3.0f, 7.0f); // the fourth lane passes through
    struct Case
    {
        const char* what;
        Level root, child;
        int32_t mirror;
        Vector4f expected;
    } cases[] = {
        {"identity", kIdentity, kIdentity, 0, v},
        {"parent mirrored in x", {kIdentity.rotation, Vector3f(-1, 1, 1)}, kIdentity, 0, Vector4f(-1, 2, 3, 7)},
        {"the transform's own scale does not mirror", kIdentity, {kIdentity.rotation, Vector3f(-1, 1, 1)}, 0, v},
        {"unless asked", kIdentity, {kIdentity.rotation, Vector3f(-1, 1, -1)}, 1, Vector4f(-1, 2, -3, 7)},
        {"-0 is not negative here", {kIdentity.rotation, Vector3f(-0.0f, 1, 1)}, kIdentity, 0, v},
        {"nor is NaN", {kIdentity.rotation, Vector3f(kNaN, 1, 1)}, kIdentity, 0, v},
        {"scale size does not matter", {kIdentity.rotation, Vector3f(2, -0.5f, 4)}, kIdentity, 0, Vector4f(1, -2, 3, 7)},
        // A root turned 90 degrees about z: world x is the child's -y.
        {"root rotated", {Quaternionf(0, 0, kHalfSqrt2, kHalfSqrt2), Vector3f(1, 1, 1)}, kIdentity, 0, Vector4f(2, -1, 3, 7)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TransformAccess a = MakeChild(c.root, c.child);
        ExpectNear(TransformHierarchy::InverseTransformDirection(*a.hierarchy, a.index, &v, c.mirror), c.expected);
    }

    // The transform's own operation: the hierarchy's helper with mirror 0.
    const TransformAccess a = MakeChild({kIdentity.rotation, Vector3f(-1, 1, 1)}, {kIdentity.rotation, Vector3f(1, -1, 1)});
    const Vector3f d = a.hierarchy->transforms[a.index]->InverseTransformDirection(Vector3f(1, 2, 3));
    EXPECT_NEAR(d.x, -1.0f, 1e-6f);
    EXPECT_NEAR(d.y, 2.0f, 1e-6f);
    EXPECT_NEAR(d.z, 3.0f, 1e-6f);
}
}
