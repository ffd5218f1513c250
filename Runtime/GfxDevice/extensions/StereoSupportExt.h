#pragma once
// Stereo rendering support every device carries: per-eye matrices kept twice
// (for reading back and as two constant-buffer images the shaders read), per-eye
// viewports and scissor rectangles, the eye being rendered, and the interface
// through which an API device receives all of it.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Matrix4x4.h"

class GfxDevice;
class VertexDeclaration;

enum StereoMatrixType : int32_t
{
    kStereoMatrixProjection = 0,
    kStereoMatrixView = 1,
    kStereoMatrixInvView = 2,
    kStereoMatrixViewProj = 3,
    kStereoMatrixWorldToCamera = 4,
    kStereoMatrixCameraToWorld = 5,
    kStereoMatrixCameraProjection = 16,
    kStereoMatrixCameraInvProjection = 17,
};

enum SinglePassStereoMode : int32_t
{
    kSinglePassStereoNone = 0,
    kSinglePassStereoSideBySide = 1,
    kSinglePassStereoInstancing = 2,
    kSinglePassStereoMultiview = 3,
};

enum StereoEye : int32_t { kStereoEyeLeft = 0, kStereoEyeRight = 1, kStereoEyeBoth = 2 };

// What an API device receives of stereo rendering.
class ISinglePassStereoImpl
{
public:
    virtual ~ISinglePassStereoImpl() {}
    virtual void ApplyStereoViewport(const RectInt& rect) = 0;
    virtual void SetStereoScissorRects(const RectInt rects[2]) = 0;
    virtual void ApplyStereoScissorRect(const RectInt& rect) = 0;
    virtual void SetActiveEye(int32_t eye, bool switching) = 0;
    virtual void CreateStereoConstantBuffer(int32_t image, int32_t nameId, uint32_t size, const void* data, float scale, float offset) = 0;
    virtual void UploadStereoConstantBuffer(int32_t image, const void* data) = 0;
    virtual void SetStereoConstantBufferMatrix(int32_t image, uint32_t offset, const Matrix4x4f& matrix) = 0;
    virtual void SetStereoConstantBufferVector(int32_t image, uint32_t offset, const float vector[4]) = 0;
    virtual void DrawBuffersStereo(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
        int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration,
        bool doubleInstances) = 0;

    bool supportsEyeIndexArrays = false;
};

// The receiver of devices that do nothing with stereo data.
class DefaultGfxDeviceImpl : public ISinglePassStereoImpl
{
public:
    void ApplyStereoViewport(const RectInt&) override {}
    void SetStereoScissorRects(const RectInt[2]) override {}
    void ApplyStereoScissorRect(const RectInt&) override {}
    void SetActiveEye(int32_t, bool) override {}
    void CreateStereoConstantBuffer(int32_t, int32_t, uint32_t, const void*, float, float) override {}
    void UploadStereoConstantBuffer(int32_t, const void*) override {}
    void SetStereoConstantBufferMatrix(int32_t, uint32_t, const Matrix4x4f&) override {}
    void SetStereoConstantBufferVector(int32_t, uint32_t, const float[4]) override {}
    void DrawBuffersStereo(GfxBuffer*, GfxBuffer* const*, const uint32_t*, int32_t, const DrawBuffersRange*, int32_t,
        VertexDeclaration*, bool) override {}
    static DefaultGfxDeviceImpl& Instance();
};

struct StereoSupportExt
{
    enum : uint32_t
    {
        kImageSize = 1088,
        kOffsetGpuProjection = 0,
        kOffsetView = 128,
        kOffsetInvView = 256,
        kOffsetViewProj = 384,
        kOffsetCameraProjection = 512,
        kOffsetCameraInvProjection = 640,
        kOffsetWorldToCamera = 768,
        kOffsetCameraToWorld = 896,
        kOffsetCameraPosition = 1024,
        kOffsetEyeScaleOffset = 1056,
    };
    struct Image
    {
        alignas(16) uint8_t bytes[kImageSize];
    };
    // One matrix of each kind per eye (left first).
    struct EyeMatrices
    {
        Matrix4x4f gpuProjection[2];
        Matrix4x4f view[2];
        Matrix4x4f viewProjection[2];
        Matrix4x4f cameraProjection[2];
        Matrix4x4f cameraInvProjection[2];
        Matrix4x4f worldToCamera[2];
        Matrix4x4f cameraToWorld[2];
        Matrix4x4f projection[2];
    };

    Image images[2] = {};
    dynamic_array<Image> savedImages;
    RectInt eyeRects[4];  // viewport of eye 0, of eye 1, scissor of eye 0, of eye 1
    EyeMatrices matrices;
    int32_t currentEye = kStereoEyeBoth;
    ISinglePassStereoImpl* impl = nullptr;
    GfxDevice* device = nullptr;
    bool stereoActive = false;
    bool doubleInstances = true;

    void WriteMatrix(int32_t image, uint32_t offset, const Matrix4x4f& m);
    void WriteVector(int32_t image, uint32_t offset, const float v[4]);
    Matrix4x4f ReadMatrix(int32_t image, uint32_t offset) const;
};

// Name ids of the stereo constant buffers (looked up once).
struct StereoConstantBufferNames
{
    int32_t globals, globalsLeftRight, eyeIndex, eyeIndexLeft, eyeIndexRight, eyeIndices, eyeIndicesLeftRight, drawCallInfo;
    static const StereoConstantBufferNames& Get();
};

// The constant-buffer key of a named buffer: size in the high half, name id in the low.
inline uint64_t ConstantBufferKey(int32_t nameId, uint32_t size)
{
    return (uint64_t(size) << 32) | uint32_t(nameId);
}
