// Billboard vectors from the view, the face-camera keyword, and the scope that
// puts the camera's values back after a temporary view; the batch module start-up makes.
#include <gtest/gtest.h>

#include <cmath>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Billboard/BillboardShaderParams.h"
#include "Runtime/Shaders/Keywords/ShaderKeywordSet.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

TEST(BillboardShaderParams, VectorsFromTheView)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    // Looking straight down: the third row is parallel to up, the rows are used as they are.
    Matrix4x4f down;
    down.SetIdentity();
    down.Get(1, 1) = 0.0f;
    down.Get(1, 2) = -1.0f;
    down.Get(2, 1) = 1.0f;
    down.Get(2, 2) = 0.0f;
    struct Case
    {
        const Matrix4x4f* view;
        Vector3f tangent, normal;
        float angle;
    } cases[] = {
        {&identity, {-1, 0, 0}, {0, 0, 1}, 1.5707963f},
        {&down, {1, 0, 0}, {0, 0, -1}, 4.712389f},
    };
    for (const Case& c : cases)
    {
        const BillboardVectors v = CalculateBillboardVectors(*c.view);
        EXPECT_NEAR(c.tangent.x, v.tangent.x, 1e-5f);
        EXPECT_NEAR(c.tangent.z, v.tangent.z, 1e-5f);
        EXPECT_NEAR(c.normal.y, v.normal.y, 1e-5f);
        EXPECT_NEAR(c.normal.z, v.normal.z, 1e-5f);
        EXPECT_NEAR(c.angle, v.cameraAngle, 1e-5f);
        EXPECT_GE(v.cameraAngle, 0.0f);
    }
}

TEST(BillboardShaderParams, ScopeRestoresTheCameraValues)
{
    BuiltinShaderParamValues builtins;
    builtins.Reset();
    ShaderKeywordSet keywords;
    Matrix4x4f view;
    view.SetIdentity();
    SetBillboardShaderParams(keywords, builtins, true, view, Vector3f(1, 2, 3));
    const int camera = FastPropertyName("sedge_BillboardCameraParams").BuiltinIndex();
    EXPECT_EQ(3.0f, builtins.vectors[camera].z);
    EXPECT_TRUE(keywords.IsEnabled(GetBillboardFaceCameraKeyword()));
    {
        BillboardShaderParamsScope scope(keywords, builtins);
        Matrix4x4f other;
        other.SetIdentity();
        other.Get(2, 2) = -1.0f;
        scope.Set(false, other, Vector3f(9, 9, 9));
        EXPECT_EQ(9.0f, builtins.vectors[camera].z);
        EXPECT_FALSE(keywords.IsEnabled(GetBillboardFaceCameraKeyword()));
    }
    EXPECT_EQ(3.0f, builtins.vectors[camera].z);
    EXPECT_NEAR(1.5707963f, builtins.vectors[camera].w, 1e-5f);
    EXPECT_TRUE(keywords.IsEnabled(GetBillboardFaceCameraKeyword()));
}

// The engine's start-up makes the billboard batch module: its vertex layout and
// the batch property IDs.
TEST(BillboardBatchManager, MadeAtStartUpWithItsLayoutAndPropertyIDs)
{
    gameobject_test::EnsureEngine();
    BillboardBatchManager* manager = BillboardBatchManager::Get();
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(36u, manager->GetVertexStride());
    EXPECT_EQ(0x31u, manager->GetChannelMask());
    for (int i = 0; i < BillboardBatchManager::kPropertyCount; ++i)
        EXPECT_NE(-1, manager->GetPropertyID(i)) << i;
    EXPECT_EQ(FastPropertyName("sedge_BillboardSize").index, manager->GetPropertyID(BillboardBatchManager::kSize));
}
