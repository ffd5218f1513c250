#include <gtest/gtest.h>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/ComputeShader.h"

namespace
{
class ComputeShaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        m_Shader = Object::Produce<ComputeShader>();
        ComputeShaderVariant variant;
        variant.kernels.push_back(core::string("CSMain"));
        m_Shader->GetVariants().push_back(variant);
    }
    void TearDown() override { DestroyObjectImmediate(m_Shader); }

    void ExpectReleased()
    {
        EXPECT_EQ(m_Shader->GetKernels(), nullptr);
        EXPECT_EQ(m_Shader->GetKernelCount(), 0);
        EXPECT_EQ(m_Shader->GetConstantBufferStorage(), nullptr);
        EXPECT_EQ(m_Shader->GetConstantBufferTotalSize(), 0);
        EXPECT_EQ(m_Shader->GetConstantBufferMask(), 0u);
        EXPECT_TRUE(m_Shader->GetParameters().empty());
        EXPECT_TRUE(m_Shader->GetKernelBindings().empty());
        ASSERT_EQ(m_Shader->GetVariants().size(), 1u); // file data stays
        EXPECT_STREQ(m_Shader->GetVariants()[0].kernels[0].c_str(), "CSMain");
    }

    ComputeShader* m_Shader = nullptr;
};

TEST_F(ComputeShaderTest, ReleaseDropsBuiltDataAndKeepsVariants)
{
    const int32_t sizes[ComputeShader::kMaxConstantBuffers] = {16, 0, 32};
    m_Shader->CreateKernels(3, sizes, 0x5);
    m_Shader->GetParameters()[7] = 1;
    m_Shader->GetKernelBindings()[2][4] = 9;
    EXPECT_EQ(m_Shader->GetConstantBufferTotalSize(), 48);
    EXPECT_EQ(m_Shader->GetConstantBufferOffset(2), 16);
    const size_t capacity = m_Shader->GetKernelBindings().capacity();

    m_Shader->ReleaseKernelData();
    ExpectReleased();
    // The per-buffer offsets keep their values; the binding vector its storage.
    EXPECT_EQ(m_Shader->GetConstantBufferOffset(2), 16);
    EXPECT_EQ(m_Shader->GetKernelBindings().capacity(), capacity);

    m_Shader->ReleaseKernelData(); // a second release frees nothing twice
    ExpectReleased();
}

TEST_F(ComputeShaderTest, ReleaseWithoutKernelTable)
{
    const int32_t sizes[ComputeShader::kMaxConstantBuffers] = {64};
    m_Shader->CreateKernels(0, sizes, 0x1);
    m_Shader->GetParameters()[1] = 2;
    EXPECT_EQ(m_Shader->GetKernels(), nullptr);
    EXPECT_NE(m_Shader->GetConstantBufferStorage(), nullptr);
    m_Shader->ReleaseKernelData();
    ExpectReleased();

    // Loading releases whatever was built before.
    m_Shader->CreateKernels(2, sizes, 0x1);
    m_Shader->AwakeFromLoad(kDidLoadThreaded);
    ExpectReleased();
}
}
