#pragma once
// The built-in vectors camera-facing quads are oriented with
// ("sedge_BillboardNormal", "sedge_BillboardTangent", "sedge_BillboardCameraParams")
// and the keyword "BILLBOARD_FACE_CAMERA_POS", for the view being rendered; a
// scope keeps a temporary view's values (shadow maps) from outliving it.
#include <cstdint>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

struct ShaderKeywordSet;
struct BuiltinShaderParamValues;

struct BillboardVectors
{
    Vector3f tangent;
    Vector3f normal;
    float cameraAngle;  // [0, 2 pi)
};
BillboardVectors CalculateBillboardVectors(const Matrix4x4f& view);

int GetBillboardFaceCameraKeyword();

void SetBillboardShaderParams(ShaderKeywordSet& keywords, BuiltinShaderParamValues& builtins, bool faceCameraPosition,
    const Matrix4x4f& view, const Vector3f& cameraPosition);

class BillboardShaderParamsScope
{
public:
    BillboardShaderParamsScope(ShaderKeywordSet& keywords, BuiltinShaderParamValues& builtins);
    ~BillboardShaderParamsScope();
    void Set(bool faceCameraPosition, const Matrix4x4f& view, const Vector3f& cameraPosition);

private:
    ShaderKeywordSet& m_Keywords;
    BuiltinShaderParamValues& m_Builtins;
    Vector4f m_Tangent, m_Normal, m_CameraParams;
    bool m_Keyword;
    bool m_Active = false;
};

// The billboard batches' module, made at start-up and freed at shutdown: the
// vertex layout of a batch (position, a texture coordinate pair and a
// four-component one) and the batch property IDs.
class BillboardBatchManager
{
public:
    static void StaticInitialize(void* userData);
    static void StaticDestroy(void* userData);
    // Null before start-up and after shutdown.
    static BillboardBatchManager* Get();

    uint32_t GetVertexStride() const { return m_VertexStride; }
    uint32_t GetChannelMask() const { return m_ChannelMask; }
    int GetPropertyID(int which);
    enum { kTangent, kNormal, kCameraParams, kInfo, kSize, kImageTexCoords, kPropertyCount };

private:
    uint32_t m_VertexStride = 0;
    uint32_t m_ChannelMask = 0;
    FastPropertyName m_PropertyIDs[kPropertyCount];
};
