/*
 * Saves and restores a device's world, view, projection and per-eye stereo matrices for the GL
 * matrix calls, and loads replacements for them. GLPushMatrix copies the device's matrices onto
 * stacks shared by the whole process and GLPopMatrix sends them back, so the two must be paired.
 * The load functions write straight to the device and leave the stacks alone, so a later pop
 * undoes them.
 */
#include "Runtime/Graphics/MatrixStack.h"

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Rect.h"

void MatrixStack::Reset()
{
    m_Depth = 1;
    m_Matrices[0].SetIdentity();
}

void MatrixStack::Push(const Matrix4x4f& matrix)
{
    // Depth starts at 1, so 15 nested pushes fit; a push past that is reported and its matrix
    // dropped.
    if (m_Depth >= kMaxDepth)
    {
        ErrorString("Matrix stack full depth reached");
        return;
    }
    m_Matrices[m_Depth - 1] = matrix;
    ++m_Depth;
}

void MatrixStack::Pop()
{
    // Depth stays at least 1, because GetMatrix reads slot m_Depth - 1.
    if (m_Depth <= 1)
    {
        ErrorString("Matrix stack empty");
        return;
    }
    --m_Depth;
}

MatrixStack& GetGLMatrixStack(int32_t index)
{
    // One set serves all devices, built with identities on the first call; the index must be 0 to
    // 8.
    static MatrixStack stacks[kGLMatrixStackCount];
    return stacks[index];
}

namespace
{
const int32_t kStereoKinds[3] = {0, 1, 4};

MatrixStack& StereoStack(int32_t eye, int32_t kindSlot)
{
    // Eye 1 with slot 2 gives 3 + 3 + 2 = 8, the last stack.
    return GetGLMatrixStack(kGLFirstStereoStack + eye * 3 + kindSlot);
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

// A new view resets the device's world matrix; these loads leave the world as it is.
void SetViewKeepingWorld(GfxDevice& device, const Matrix4x4f& view)
{
    const Matrix4x4f world = device.GetWorldMatrix();
    device.SetViewMatrix(view);
    device.SetWorldMatrix(world);
}
}

void GLPushMatrix(GfxDevice& device)
{
    GetGLMatrixStack(kGLViewStack).Push(device.GetViewMatrix());
    GetGLMatrixStack(kGLWorldStack).Push(device.GetWorldMatrix());
    GetGLMatrixStack(kGLProjectionStack).Push(device.GetProjectionMatrix());
    // The stereo stacks move just while stereo is active, so that state must be the same at a push
    // and its matching pop.
    if (!device.IsStereoActive())
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t k = 0; k < 3; ++k)
        {
            Matrix4x4f m;
            device.GetStereoMatrix(eye, kStereoKinds[k], m);
            StereoStack(eye, k).Push(m);
        }
}

void GLPopMatrix(GfxDevice& device)
{
    MatrixStack& world = GetGLMatrixStack(kGLWorldStack);
    MatrixStack& view = GetGLMatrixStack(kGLViewStack);
    MatrixStack& projection = GetGLMatrixStack(kGLProjectionStack);
    world.Pop();
    view.Pop();
    projection.Pop();
    device.SetProjectionMatrix(projection.GetMatrix());
    // View before world: setting the view resets the world matrix and would undo the restored one.
    device.SetViewMatrix(view.GetMatrix());
    device.SetWorldMatrix(world.GetMatrix());
    if (!device.IsStereoActive())
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
        for (int32_t k = 0; k < 3; ++k)
        {
            StereoStack(eye, k).Pop();
            device.SetStereoMatrix(eye, kStereoKinds[k], StereoStack(eye, k).GetMatrix());
        }
}

void GLLoad2DMatrix(GfxDevice& device, const Rectf& rect)
{
    Matrix4x4f projection;
    projection.SetOrtho(rect.x, rect.x + rect.width, rect.y, rect.y + rect.height, -1.0f, 100.0f);
    device.SetProjectionMatrix(projection);
    SetViewKeepingWorld(device, Identity());
    if (!device.IsStereoActive())
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        device.SetStereoMatrix(eye, 0, device.GetProjectionMatrix());
        device.SetStereoMatrix(eye, 1, Identity());
        device.SetStereoMatrix(eye, 4, Identity());
    }
}

void GLLoadIdentity(GfxDevice& device)
{
    SetViewKeepingWorld(device, Identity());
    if (!device.IsStereoActive())
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        device.SetStereoMatrix(eye, 1, Identity());
        device.SetStereoMatrix(eye, 4, Identity());
    }
}

void GLLoadProjectionMatrix(GfxDevice& device, const Matrix4x4f& matrix)
{
    device.SetProjectionMatrix(matrix);
    device.UpdateViewProjectionMatrix();
    if (!device.IsStereoActive())
        return;
    for (int32_t eye = 0; eye < 2; ++eye)
    {
        device.SetStereoMatrix(eye, 0, matrix);
        device.UpdateStereoViewProjection(eye);
    }
}
