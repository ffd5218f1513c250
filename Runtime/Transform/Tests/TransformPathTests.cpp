// Finding transforms by path, relative to a transform and from the active game
// objects, and building the path between a transform and an ancestor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

namespace
{
class TransformPathTest : public EngineObjectTest
{
protected:
    Transform* Make(const char* name, Transform* parent = nullptr)
    {
        GameObject& go = CreateGameObject(name);
        m_Created.push_back(go.GetInstanceID());
        Transform* t = go.QueryTransform();
        EXPECT_NE(nullptr, t);
        if (parent != nullptr)
        {
            EXPECT_TRUE(t->SetParent(parent, Transform::kLocalPositionStays));
        }
        return t;
    }
};

TEST_F(TransformPathTest, RelativePaths)
{
    // PathRoot
    //   A        (no child named C)
    //     B
    //   B
    //   A
    //     C
    //   Hidden   (inactive)
    //   ..x
    Transform* root = Make("PathRoot");
    Transform* a1 = Make("A", root);
    Transform* b1 = Make("B", a1);
    Transform* b = Make("B", root);
    Transform* a2 = Make("A", root);
    Transform* c = Make("C", a2);
    Transform* hidden = Make("Hidden", root);
    Transform* dots = Make("..x", root);
    hidden->GetGameObject().SetActive(false);

    struct Case
    {
        Transform* from;
        const char* path;
        bool activeOnly;
        Transform* expected;
    };
    const Case cases[] = {
        {root, "", false, root},
        {b1, "..", false, a1},
        {b1, "../..", false, root},
        {a1, "../B", false, b},
        {root, "A/B", false, b1},
        {root, "A/C", false, c},        // the first A has no C: the next A is tried
        {root, "A/", false, a1},
        {root, "Ax", false, nullptr},   // a longer name does not match
        {root, "PathRoo", false, nullptr},
        {root, "P", false, nullptr},
        {root, "..", false, nullptr},   // a root has no parent
        {root, "../A", false, nullptr},
        {root, "..x", false, dots},     // ".." followed by more is a name
        {root, "Hidden", false, hidden},
        {root, "Hidden", true, nullptr},
        {root, "A/B/Missing", false, nullptr},
        {a1, "/PathRoot/B", false, b},  // a leading "/" searches from the roots
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.expected, k.from->FindRelativeTransformWithPath(k.path, k.activeOnly))
            << "'" << k.path << "' active only " << k.activeOnly;
}

TEST_F(TransformPathTest, DeeplyNestedPathsGiveNull)
{
    Transform* root = Make("NestRoot");
    Make("A", root);
    // Every "A/.." pair nests the search two levels deeper.
    auto repeat = [](int n) {
        std::string path;
        for (int i = 0; i < n; ++i)
            path += "A/../";
        return path;
    };
    EXPECT_EQ(root, root->FindRelativeTransformWithPath(repeat(900).c_str()));
    EXPECT_EQ(nullptr, root->FindRelativeTransformWithPath(repeat(1100).c_str()));
    // The guard unwinds: ordinary searches still work afterwards.
    EXPECT_EQ(root, root->FindRelativeTransformWithPath(""));
}

TEST_F(TransformPathTest, GlobalSearchFromActiveGameObjects)
{
    Transform* holder = Make("GlobalHolder");
    Transform* nested = Make("GlobalDup", holder);
    Transform* rootDup = Make("GlobalDup");
    Transform* leaf = Make("Leaf", rootDup);
    Transform* taggedRoot = Make("GlobalTagged");
    Transform* laterTagged = Make("GlobalTagged");
    Transform* inactive = Make("GlobalInactive");
    inactive->GetGameObject().SetActive(false);
    laterTagged->GetGameObject().SetTag(6);

    struct Case
    {
        const char* path;
        Transform* expected;
    };
    const Case cases[] = {
        {"GlobalDup", nested},         // earliest linked first, root or not
        {"/GlobalDup", rootDup},       // absolute: roots only
        {"/GlobalDup/Leaf", leaf},
        {"GlobalDup/Leaf", leaf},      // the nested one has no Leaf: the search goes on
        {"/GlobalHolder/GlobalDup", nested},
        {"GlobalDu", nullptr},
        {"GlobalDupX", nullptr},
        {"GlobalTagged", laterTagged}, // the tagged list comes first
        {"GlobalInactive", nullptr},
        {"/", nullptr},
        {"", nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.expected, FindActiveTransformWithPath(k.path)) << "'" << k.path << "'";
    (void)taggedRoot;
}

TEST_F(TransformPathTest, PathFromAncestorAndNameSearch)
{
    Transform* root = Make("Top");
    Transform* a = Make("Mid", root);
    Transform* b = Make("Low", a);
    Transform* other = Make("Low", root);

    EXPECT_STREQ("Mid/Low", b->BuildPathFrom(root).c_str());
    EXPECT_STREQ("Low", b->BuildPathFrom(a).c_str());
    EXPECT_STREQ("", b->BuildPathFrom(b).c_str());
    EXPECT_STREQ("Top/Mid/Low", b->BuildPathFrom(nullptr).c_str());
    // The path found again from the ancestor leads back to the transform.
    EXPECT_EQ(b, root->FindRelativeTransformWithPath(b->BuildPathFrom(root).c_str()));

    EXPECT_EQ(b, root->FindDescendantByName("Low")); // pre-order: Mid's subtree before the later sibling
    EXPECT_EQ(other, other->FindDescendantByName("Low"));
    EXPECT_EQ(root, root->FindDescendantByName("Top"));
    EXPECT_EQ(nullptr, a->FindDescendantByName("Top"));

    core::string path;
    AppendPathComponent(path, "x");
    AppendPathComponent(path, "y");
    EXPECT_STREQ("x/y", path.c_str());
}
} // namespace
