// Transforms, rect transforms and rect offsets through the script API and
// the engine's bindings: moved, rotated, reparented and found by path.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/RectTransform.h"
#include "ScriptAPI/CoreModule/SedgeException.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;
using S::Vector2;
using S::Vector3;

// Compares each component within 1e-4, because rotations leave small rounding errors that an exact
// comparison would reject. A failure is reported at the lines in here, not at the caller's.
void ExpectNear(Vector3 actual, Vector3 expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-4f);
    EXPECT_NEAR(actual.y, expected.y, 1e-4f);
    EXPECT_NEAR(actual.z, expected.z, 1e-4f);
}

// Keeps the game objects that tests make and destroys them in order of creation. A parent
// therefore goes before its child, and an object may already be gone when its turn comes.
class TransformScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override
    {
        for (S::GameObject* go : m_Created)
            S::Object::DestroyImmediate(go);
    }
    // Registers the game object and hands back only its transform, which is what the tests work
    // with.
    S::Transform* Make(const char* name)
    {
        auto* go = sr::New<S::GameObject>(sr::Str(name));
        m_Created.push_back(go);
        return go->get_transform();
    }
    // A game object with a rect transform.
    S::RectTransform* MakeRect(const char* name)
    {
        // The engine builds the object from component names, so it gets a RectTransform as its
        // transform. Both wrappers are then fetched from the engine objects.
        const char* components[] = {"RectTransform"};
        GameObject& go = CreateGameObject(name, components, 1);
        m_Created.push_back(static_cast<S::GameObject*>(ScriptingWrapperFor(&go)));
        return sr::Cast<S::RectTransform>(ScriptingWrapperFor(go.QueryTransform()));
    }
    std::vector<S::GameObject*> m_Created;
};

TEST_F(TransformScriptTest, MovedRotatedReparentedAndFoundByPath)
{
    S::Transform* root = Make("Root");
    S::Transform* child = Make("Child");
    S::Transform* grand = Make("Grand");
    child->SetParent(root);
    grand->set_parent(child);
    root->set_position(Vector3{1, 2, 3});
    child->set_localPosition(Vector3{1, 0, 0});
    ExpectNear(child->get_position(), Vector3{2, 2, 3});
    // A quarter turn about y carries the local x axis to world -z, so the child at offset (1, 0,
    // 0) moves from (2, 2, 3) to (1, 2, 3 - 1). Forward turns to world +x.
    root->Rotate(0, 90, 0);
    ExpectNear(child->get_position(), Vector3{1, 2, 2});
    ExpectNear(root->get_eulerAngles(), Vector3{0, 90, 0});
    ExpectNear(root->get_forward(), Vector3{1, 0, 0});
    // Translate moves along the transform's own axes unless told otherwise.
    root->Translate(Vector3{0, 0, 1});
    ExpectNear(root->get_position(), Vector3{2, 2, 3});
    // Local z now points along world x, so the first Translate raised x from 1 to 2. In world
    // space the same vector raises z from 3 to 4.
    root->Translate(Vector3{0, 0, 1}, S::Space::World);
    ExpectNear(root->get_position(), Vector3{2, 2, 4});
    ExpectNear(root->InverseTransformPoint(root->TransformPoint(Vector3{4, 5, 6})), Vector3{4, 5, 6});

    EXPECT_EQ(root->Find(sr::Str("Child/Grand")), grand);
    // An empty path means the transform itself, and ".." its parent. A name that is not found
    // gives null, while a null path raises.
    EXPECT_EQ(root->Find(sr::Str("")), root);
    EXPECT_EQ(grand->Find(sr::Str("..")), child);
    EXPECT_EQ(root->Find(sr::Str("Nobody")), nullptr);
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { root->Find(nullptr); }));

    EXPECT_EQ(root->get_childCount(), 1);
    EXPECT_EQ(root->GetChild(0), child);
    // The only valid index is 0, so these are the nearest bad ones on either side.
    for (int32_t bad : {-1, 1})
        EXPECT_TRUE(Raises<S::SedgeException>([&] { root->GetChild(bad); })) << bad;
    auto* children = root->GetEnumerator();
    EXPECT_TRUE(children->MoveNext());
    EXPECT_EQ(children->get_Current(), child);
    EXPECT_FALSE(children->MoveNext());
    EXPECT_TRUE(grand->IsChildOf(root));
    // A transform counts as a child of itself.
    EXPECT_TRUE(root->IsChildOf(root));
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { root->IsChildOf(nullptr); }));

    // Reparenting keeps the world pose, or with the flag false the local values.
    const Vector3 world = grand->get_position();
    grand->SetParent(nullptr);
    EXPECT_EQ(grand->get_parent(), nullptr);
    ExpectNear(grand->get_position(), world);
    grand->set_localPosition(Vector3{0, 1, 0});
    // The flag false keeps the local position (0, 1, 0) and lets the world position change, the
    // reverse of the detaching above.
    grand->SetParent(child, false);
    ExpectNear(grand->get_localPosition(), Vector3{0, 1, 0});
    child->DetachChildren();
    EXPECT_EQ(child->get_childCount(), 0);
}

TEST_F(TransformScriptTest, RotationHelpersLookAtAndDeadTransforms)
{
    S::Transform* t = Make("Mover");
    t->set_position(Vector3{1, 0, 0});
    // Turns the position about the origin and the transform's own rotation by the same 90 degrees.
    t->RotateAround(Vector3{}, Vector3{0, 1, 0}, 90.0f);
    ExpectNear(t->get_position(), Vector3{0, 0, -1});
    ExpectNear(t->get_eulerAngles(), Vector3{0, 90, 0});

    S::Transform* a = Make("A");
    S::Transform* b = Make("B");
    // From no rotation, world and local axes coincide, so both calls agree. Once the two are
    // tilted, the same 45 degrees about y gives different results.
    a->Rotate(Vector3{10, 20, 30}, S::Space::World);
    b->Rotate(Vector3{10, 20, 30}, S::Space::Self);
    EXPECT_TRUE(a->get_rotation() == b->get_rotation());
    a->Rotate(Vector3{0, 45, 0}, S::Space::World);
    b->Rotate(Vector3{0, 45, 0}, S::Space::Self);
    EXPECT_FALSE(a->get_rotation() == b->get_rotation());

    S::Transform* target = Make("Target");
    target->set_position(Vector3{0, 0, -5});
    t->set_position(Vector3{});
    t->LookAt(target);
    ExpectNear(t->get_forward(), Vector3{0, 0, -1});
    const S::Quaternion before = t->get_rotation();
    // The direction to its own position is zero, so the rotation is left as it was.
    t->LookAt(t->get_position()); // nothing to look at
    EXPECT_TRUE(t->get_rotation().Equals(before));

    S::GameObject* go = target->get_gameObject();
    // The script wrapper outlives its engine object. LookAt ignores such a target, but calling a
    // member on it raises.
    S::Object::DestroyImmediate(go);
    t->LookAt(target); // a destroyed target is ignored
    EXPECT_TRUE(Raises<System::NullReferenceException>([&] { target->get_position(); }));
    t->set_hasChanged(false);
    // Any change counts for the flag, not only a move. Without a parent, the lossy scale equals
    // the local one.
    t->set_localScale(Vector3{2, 2, 2});
    EXPECT_TRUE(t->get_hasChanged());
    ExpectNear(t->get_lossyScale(), Vector3{2, 2, 2});
}

TEST_F(TransformScriptTest, RectTransformLayoutAndCorners)
{
    S::RectTransform* parent = MakeRect("Panel");
    S::RectTransform* rect = MakeRect("Button");
    {
        LogEntryCapture log;
        // Setting the parent property on a rect transform logs a message, yet the parent is still
        // changed.
        rect->set_parent(parent);
        EXPECT_EQ(log.Count("Parent of RectTransform is being set with parent property"), 1);
    }
    EXPECT_EQ(rect->get_parent(), parent);

    parent->set_sizeDelta(Vector2{100, 50});
    rect->set_anchorMin(Vector2{0, 0});
    rect->set_anchorMax(Vector2{1, 1});
    // Anchors from 0 to 1 already span the parent's width of 100, so a width of 100 needs a size
    // delta of 100 - 100 = 0.
    rect->SetSizeWithCurrentAnchors(S::RectTransform::Axis::Horizontal, 100.0f);
    EXPECT_EQ(rect->get_sizeDelta().x, 0.0f);

    S::RectTransform* lone = MakeRect("Lone");
    // With no parent there is nothing for the anchors to span, so the size delta is the whole
    // size.
    lone->SetSizeWithCurrentAnchors(S::RectTransform::Axis::Vertical, 37.0f);
    EXPECT_EQ(lone->get_sizeDelta().y, 37.0f);
    lone->set_pivot(Vector2{0.5f, 0.5f});
    lone->set_sizeDelta(Vector2{100, 50});
    auto* corners = sr::Array<Vector3>::New(4);
    // With a centred pivot, the 100 x 50 rect reaches 50 and 25 to each side. The corners run from
    // bottom left by way of top left and top right to bottom right.
    lone->GetLocalCorners(corners);
    ExpectNear((*corners)[0], Vector3{-50, -25, 0});
    ExpectNear((*corners)[1], Vector3{-50, 25, 0});
    ExpectNear((*corners)[2], Vector3{50, 25, 0});
    ExpectNear((*corners)[3], Vector3{50, -25, 0});
    {
        LogEntryCapture log;
        // Too short by one. Both bad arrays are only logged, and nothing is written to the short
        // one.
        auto* small = sr::Array<Vector3>::New(3);
        lone->GetWorldCorners(small);
        lone->GetLocalCorners(nullptr);
        EXPECT_EQ(log.Count("with an array that is null or has less than 4 elements"), 2);
        EXPECT_TRUE((*small)[0].Equals(Vector3{}));
    }

    const Vector2 size = lone->get_sizeDelta();
    const Vector2 anchored = lone->get_anchoredPosition();
    // Each offset is derived from size and position, so writing back the value just read must
    // change neither.
    lone->set_offsetMin(lone->get_offsetMin());
    EXPECT_TRUE(lone->get_sizeDelta() == size);
    EXPECT_TRUE(lone->get_anchoredPosition() == anchored);
    // Moving the upper right corner out by 10 widens the rect from 100 to 110.
    lone->set_offsetMax(lone->get_offsetMax() + Vector2{10, 0});
    EXPECT_NEAR(lone->get_sizeDelta().x, 110.0f, 1e-4f);

    lone->set_anchoredPosition3D(Vector3{3, 4, 5});
    ExpectNear(lone->get_anchoredPosition3D(), Vector3{3, 4, 5});
}

TEST_F(TransformScriptTest, RectOffsetsGrowAndShrinkRects)
{
    auto* offset = sr::New<S::RectOffset>();
    EXPECT_EQ(offset->get_left() + offset->get_right() + offset->get_top() + offset->get_bottom(), 0);
    // Left 2, right 3, top 1 and bottom 4, so both sums are 5.
    auto* margins = sr::New<S::RectOffset>(2, 3, 1, 4);
    EXPECT_EQ(margins->get_horizontal(), 5);
    EXPECT_EQ(margins->get_vertical(), 5);
    // The corner moves by left and top to (10 - 2, 10 - 1), and the size grows by the two sums to
    // 105 x 55. Remove undoes exactly that.
    const S::Rect grown = margins->Add(S::Rect{10, 10, 100, 50});
    EXPECT_TRUE(grown.Equals(S::Rect{8, 9, 105, 55}));
    EXPECT_TRUE(margins->Remove(grown).Equals(S::Rect{10, 10, 100, 50}));
    auto* big = sr::New<S::RectOffset>(60, 60, 0, 0);
    // 100 - 60 - 60 = -20: the width is not held at zero.
    EXPECT_LT(big->Remove(S::Rect{0, 0, 100, 10}).get_width(), 0.0f);
    big->Destroy();

    // Destroy also clears the pointer, which is why a later getter raises and a second Destroy
    // finds nothing to free.
    margins->Destroy();
    EXPECT_EQ(margins->nativePtr, nullptr);
    EXPECT_TRUE(Raises<System::ArgumentNullException>([&] { margins->get_left(); }));
    margins->Destroy(); // already freed: nothing
    // A borrowed block belongs to its style and outlives the offset.
    auto* borrowed = sr::New<S::RectOffset>(offset, offset->nativePtr);
    // Both objects share one block, so the 9 written here is read through offset after borrowed
    // has been finalised.
    borrowed->set_left(9);
    borrowed->Finalize();
    // Finalize was called by hand, so the collector is told not to run it again.
    sr::SuppressFinalize(borrowed);
    EXPECT_EQ(offset->get_left(), 9);
    // The owner goes last, because its block is still read just above.
    offset->Finalize();
    sr::SuppressFinalize(offset);
}
}
