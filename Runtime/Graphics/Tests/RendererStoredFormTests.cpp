// The stored form of a renderer: field names, types and order, and packed option
// bits surviving a write and both reads.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/Tests/StoredFormReadTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Builds renderers, writes them to bytes and reads them back, and compares the results field by
// field. MakeRenderer notes the instance ID of what it makes in m_Created, the list the fixture
// keeps of a test's objects. The first test walks the type tree that BuildTypeTree fills; the
// second sends one source object through WriteBinary and then through two readers. A stored form
// works only if tree, writer and reader agree on fields and order, so the second test hands the
// same kPerformObjectCopy flag to all of them. The last test compares whole objects through
// ExpectBothReadsAlike.
class RendererStoredFormTest : public EngineObjectTest
{
protected:
    SkinnedMeshRenderer* MakeRenderer()
    {
        SkinnedMeshRenderer* r = Object::Produce<SkinnedMeshRenderer>();
        m_Created.push_back(r->GetInstanceID());
        return r;
    }
};

TEST_F(RendererStoredFormTest, FieldsInStoredOrder)
{
    SkinnedMeshRenderer* r = MakeRenderer();
    TypeTree tree;
    {
        // The builder has its own scope, so it is destroyed before the tree is looked at.
        TypeTreeBuilder builder(tree, 0);
        r->BuildTypeTree(builder);
    }
    EXPECT_STREQ("SkinnedMeshRenderer", tree.Root().GetTypeName());
    struct Field
    {
        const char* name;
        const char* type;
    };
    const Field expected[] = {
        {"m_Enabled", "bool"}, {"m_CastShadows", "UInt8"}, {"m_ReceiveShadows", "UInt8"},
        {"m_DynamicOccludee", "UInt8"}, {"m_MotionVectors", "UInt8"}, {"m_LightProbeUsage", "UInt8"},
        {"m_ReflectionProbeUsage", "UInt8"}, {"m_RenderingLayerMask", "unsigned int"}, {"m_RendererPriority", "int"},
        {"m_LightmapIndex", "UInt16"}, {"m_LightmapIndexDynamic", "UInt16"}, {"m_LightmapTilingOffset", "Vector4f"},
        {"m_LightmapTilingOffsetDynamic", "Vector4f"}, {"m_Materials", "vector"}, {"m_StaticBatchInfo", "StaticBatchInfo"},
        {"m_StaticBatchRoot", "PPtr<Transform>"}, {"m_ProbeAnchor", "PPtr<Transform>"},
        {"m_LightProbeVolumeOverride", "PPtr<GameObject>"}, {"m_SortingLayerID", "int"}, {"m_SortingLayer", "SInt16"},
        {"m_SortingOrder", "SInt16"}, {"m_Mesh", "PPtr<Mesh>"}, {"m_Bones", "vector"}, {"m_RootBone", "PPtr<Transform>"},
        {"m_AABB", "AABB"},
    };
    // Whatever fields come before m_Enabled are skipped, not checked. If m_Enabled is missing, the
    // cursor ends up null and the first pass of the loop below fails with that name.
    TypeTreeCursor c = tree.Root().FirstChild();
    while (c && std::strcmp(c.GetName(), "m_Enabled") != 0)
        c = c.NextSibling();
    for (const Field& f : expected)
    {
        // An assertion, not an expectation, because the next lines would read through a null
        // cursor.
        ASSERT_FALSE(c.IsNull()) << f.name;
        EXPECT_STREQ(f.name, c.GetName());
        EXPECT_STREQ(f.type, c.GetTypeName()) << f.name;
        c = c.NextSibling();
    }
    // Nothing may follow m_AABB: a field added at the end of the stored form fails here until the
    // table above lists it.
    EXPECT_TRUE(c.IsNull());
    // The material slots are material references.
    TypeTreeCursor m = tree.Root().FirstChild();
    while (m && std::strcmp(m.GetName(), "m_Materials") != 0)
        m = m.NextSibling();
    ASSERT_FALSE(m.IsNull());
    // From the vector node the path goes down to its child, down again to that node's first child,
    // and one sibling across to the node with the element type.
    EXPECT_STREQ("PPtr<Material>", m.FirstChild().FirstChild().NextSibling().GetTypeName());
}

TEST_F(RendererStoredFormTest, OptionsSurviveWriteAndBothReads)
{
    SkinnedMeshRenderer* source = MakeRenderer();
    // 3 needs two bits, so a packing that kept just the lower one would bring back 1.
    source->SetCastShadows(3);
    source->SetReceiveShadows(false);
    // A negative order shows that the sign survives the 16-bit field.
    source->SetSortingOrder(-3);
    source->SetStaticBatchInfo(1, 2);
    source->SetMaterialCount(2);
    // The ID comes first and the slot second. Nothing here makes a material with ID 1234: the test
    // compares the number alone.
    source->SetMaterial(1234, 1);
    source->SetStoredLocalBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    source->SetEnabled(false);

    TypeTree tree;
    {
        // The tolerant reader finds its way through the bytes by this tree, so the tree is built
        // with the flag that the write uses.
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, kPerformObjectCopy);
        source->WriteBinary(w);
    }
    // The lambda refers to the source object, which has to stay alive and unchanged until both
    // checks are done. GetRendererFlags compares the packed word as a whole, besides the single
    // options.
    auto check = [&](SkinnedMeshRenderer& r) {
        EXPECT_EQ(3, r.GetCastShadows());
        EXPECT_FALSE(r.GetReceiveShadows());
        EXPECT_EQ(source->GetRendererFlags(), r.GetRendererFlags());
        EXPECT_EQ(-3, r.GetSortingOrder());
        EXPECT_EQ(1, r.GetStaticBatchInfo().firstSubMesh);
        EXPECT_EQ(2, r.GetStaticBatchInfo().subMeshCount);
        // Slot 1 is read next, so a wrong count stops here. The assertion leaves the lambda, not
        // the test.
        ASSERT_EQ(2, r.GetMaterialCount());
        EXPECT_EQ(1234, r.GetMaterialID(1));
        EXPECT_EQ(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)), r.GetStoredLocalBounds());
        EXPECT_FALSE(r.GetEnabled());
    };

    SkinnedMeshRenderer* sequential = MakeRenderer();
    {
        // This reader gets no tree: it takes the bytes in the order in which the fields are
        // transferred.
        SequentialBinaryRead reader(bytes.data(), bytes.size(), kPerformObjectCopy);
        sequential->ReadBinary(reader);
    }
    check(*sequential);

    SkinnedMeshRenderer* tolerant = MakeRenderer();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    tolerant->ReadSafeBinary(reader);
    check(*tolerant);
}

TEST_F(RendererStoredFormTest, ReadInPlaceAndFieldByFieldMakeTheSameObject)
{
    const char* components[] = {"Transform", "MeshRenderer"};
    GameObject& parent = CreateGameObject("a parent with a longer name", components, 2);
    m_Created.push_back(parent.GetInstanceID());
    // The count of 1 takes just "Transform" from the shared array, so the child has no renderer.
    GameObject& child = CreateGameObject("child", components, 1);
    child.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>());
    child.QueryComponent<Transform>()->SetLocalPosition(Vector3f(1.5f, -2.0f, 3.25f));
    MeshRenderer& renderer = *parent.QueryComponent<MeshRenderer>();
    renderer.SetMaterialCount(5);
    // Slots 0 to 4 get the IDs 1000 to 1004, all different, so a lost or swapped slot shows.
    for (int i = 0; i < 5; ++i)
        renderer.SetMaterial(1000 + i, i);
    renderer.SetCastShadows(2);
    renderer.SetReceiveShadows(false);
    renderer.SetStaticBatchInfo(3, 4);
    renderer.SetSortingOrder(-7);
    renderer.SetSortingLayerID(12345);
    renderer.SetEnabled(false);

    // The link between the two objects is stored in both transforms, so the parent's and the
    // child's are checked separately.
    ExpectBothReadsAlike(parent);
    ExpectBothReadsAlike(*parent.QueryComponent<Transform>());
    ExpectBothReadsAlike(*child.QueryComponent<Transform>());
    ExpectBothReadsAlike(renderer);
}
}
