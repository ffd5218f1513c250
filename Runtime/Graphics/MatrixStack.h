#pragma once
// A fixed-depth stack of matrices: the save and restore behind the script GL
// class's PushMatrix and PopMatrix keeps the device's matrices on nine of them.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"

class MatrixStack
{
public:
    enum { kMaxDepth = 16 };

    MatrixStack() { Reset(); }
    // Depth 1 with the identity in slot 0.
    void Reset();
    // Stores the matrix in the slot GetMatrix returns after the matching Pop.
    void Push(const Matrix4x4f& matrix);
    void Pop();
    const Matrix4x4f& GetMatrix() const { return m_Matrices[m_Depth - 1]; }
    int32_t GetDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Matrices[kMaxDepth];
    int32_t m_Depth;
};

// The stacks the GL matrix calls use.
enum GLMatrixStackIndex
{
    kGLWorldStack,
    kGLViewStack,
    kGLProjectionStack,
    // Then one stack per eye (0, 1) for each stereo kind 0, 1 and 4.
    kGLFirstStereoStack,
    kGLMatrixStackCount = kGLFirstStereoStack + 6
};
MatrixStack& GetGLMatrixStack(int32_t index);

class GfxDevice;
struct Rectf;

// The native bodies of the GL class's matrix calls, on the given device.
void GLPushMatrix(GfxDevice& device);
void GLPopMatrix(GfxDevice& device);
// Projection = the orthographic matrix over the rectangle (near -1, far 100), identity view.
void GLLoad2DMatrix(GfxDevice& device, const Rectf& rect);
void GLLoadIdentity(GfxDevice& device);
void GLLoadProjectionMatrix(GfxDevice& device, const Matrix4x4f& matrix);
